#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <map>

#include "core/providers.h"

namespace fenwa {

// The pages the shell shows, by name. Each subsystem's screens reach the shell through one list,
// app_pages.cpp; a page that is not listed shows a plain placeholder with its title.
enum class ShellPage {
    pipeline, batch, watchFolders, history, decompress,
    settings, profiles, cloud, mcp, cli,
    about, features, faq,
    updateChip, updateIndicator,  // small components; none registered means nothing is shown
};

// A page is made inside its parent: a built page moved into a styled window restyles every
// widget in it again.
using PageFactory = std::function<QWidget*(ProviderContainer&, QWidget* parent)>;
using ShellPages = std::map<ShellPage, PageFactory>;

// Every page of the app (app_pages.cpp). Tests override it with the pages they need.
ShellPages appPages();
inline const Provider<ShellPages> shellPagesProvider("shellPages", [](Ref&) { return appPages(); });

// The listed page, a placeholder, or nullptr for a small component that is not listed.
QWidget* createShellPage(ShellPage page, ProviderContainer& container, QWidget* parent = nullptr);
QString shellPageTitle(ShellPage page);

}  // namespace fenwa
