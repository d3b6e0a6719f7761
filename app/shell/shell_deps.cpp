/*
 * Holds one process-wide, replaceable set of hooks, created on first use; only the compression
 * hooks are filled in, and calling an empty std::function throws.
 */
#include "shell/shell_deps.h"

#include "compression/compression_notifier.h"

namespace fenwa::deps {

ShellHooks defaultShellHooks() {
    ShellHooks hooks;
    hooks.compressionRunning = [](ProviderContainer& c) {
        return c.read(compressionProvider).status == PipelineRunState::running;
    };
    hooks.resetCompression = [](ProviderContainer& c) { c.notifier(compressionProvider).reset(); };
    return hooks;
}

ShellHooks& shellHooks() {
    static ShellHooks hooks = defaultShellHooks();
    return hooks;
}

}  // namespace fenwa::deps
