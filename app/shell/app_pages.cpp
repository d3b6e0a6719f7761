// Every page of the app, one line each: a subsystem's screens come from its ui/ library. A page
// missing here shows a placeholder with its title.
#include "shell/shell_pages.h"

#include "conversion/ui/convert_step_page.h"

namespace fenwa {

ShellPages appPages() {
    return {
        // The convert step stands in for the pipeline page until that page exists.
        {ShellPage::pipeline, [](ProviderContainer& c) -> QWidget* { return new ConvertStepPage(c); }},
    };
}

}  // namespace fenwa
