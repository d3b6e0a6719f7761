#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <map>

#include "core/providers.h"

namespace fenwa {

// The pages the shell shows, by name. A subsystem's screens register their page here; until one is
// registered the shell shows a plain placeholder with the page's title.
enum class ShellPage {
    pipeline, batch, watchFolders, history, decompress,
    settings, profiles, cloud, mcp, cli,
    about, features, faq,
    updateChip, updateIndicator,  // small components; none registered means nothing is shown
};

using PageFactory = std::function<QWidget*(ProviderContainer&)>;
void registerShellPage(ShellPage page, PageFactory factory);
// The registered page, a placeholder, or nullptr for an unregistered small component.
QWidget* createShellPage(ShellPage page, ProviderContainer& container);
QString shellPageTitle(ShellPage page);

}  // namespace fenwa
