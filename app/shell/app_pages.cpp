// Every page of the app, one line each: a subsystem's screens come from its ui/ library. A page
// missing here shows a placeholder with its title.
#include "shell/shell_pages.h"

namespace fenwa {

ShellPages appPages() {
    // A line reads: {ShellPage::history, [](ProviderContainer& c) -> QWidget* { return new HistoryScreen(c); }},
    return {
    };
}

}  // namespace fenwa
