#include "shell/shell_deps.h"

namespace fenwa::deps {

ShellHooks& shellHooks() {
    static ShellHooks hooks;
    return hooks;
}

}  // namespace fenwa::deps
