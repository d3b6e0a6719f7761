// Every page of the app, one line each: a subsystem's screens come from its ui/ library. A page
// missing here shows a placeholder with its title.
#include "shell/shell_pages.h"

#include "cloud/ui/cloud_settings_tab.h"
#include "automation/ui/batch/batch_page.h"
#include "automation/ui/pipeline/pipeline_page.h"
#include "automation/ui/watch/watch_folders_panel.h"
#include "compression/ui/about_page.h"
#include "compression/ui/decompress_page.h"
#include "compression/ui/profiles_page.h"
#include "shell/doc_pages.h"
#include "shell/help_pages.h"
#include "shell/history_page.h"
#include "shell/settings_page.h"
#include "shell/update_widgets.h"

namespace fenwa {

// Builds no page itself: each entry pairs a page id with a function that makes a new widget when
// called, with the given parent as its Qt owner. The section switcher asks for History and
// Decompress this way every time their section is shown and deletes the page on leaving. Ctrl+2,
// for example, selects the history section, which ends in a new HistoryPage under the switcher.
// What must outlast a visit therefore belongs in the provider container, not in the widget.
ShellPages appPages() {
    // The MCP, features and FAQ entries leave the container unused, as their widgets take only a
    // parent. The last two entries are small update widgets rather than full pages, made through
    // the same table.
    return {
        {ShellPage::pipeline, [](ProviderContainer& c, QWidget* p) -> QWidget* { return new PipelinePage(c, p); }},
        {ShellPage::cloud, [](ProviderContainer& c, QWidget* p) -> QWidget* { return new CloudSettingsTab(c, p); }},
        {ShellPage::decompress, [](ProviderContainer& c, QWidget* p) -> QWidget* { return new DecompressPage(c, p); }},
        {ShellPage::profiles, [](ProviderContainer& c, QWidget* p) -> QWidget* { return new ProfilesPage(c, p); }},
        {ShellPage::about, [](ProviderContainer& c, QWidget* p) -> QWidget* { return new AboutPage(c, p); }},
        {ShellPage::history, [](ProviderContainer& c, QWidget* p) -> QWidget* { return new HistoryPage(c, p); }},
        {ShellPage::batch, [](ProviderContainer& c, QWidget* p) -> QWidget* { return new BatchPage(c, p); }},
        {ShellPage::watchFolders, [](ProviderContainer& c, QWidget* p) -> QWidget* { return new WatchFoldersPanel(c, p); }},
        {ShellPage::settings, [](ProviderContainer& c, QWidget* p) -> QWidget* { return new SettingsPage(c, p); }},
        {ShellPage::mcp, [](ProviderContainer&, QWidget* p) -> QWidget* { return new McpSetupPage(p); }},
        {ShellPage::cli, [](ProviderContainer& c, QWidget* p) -> QWidget* { return new CliDocsPage(c, p); }},
        {ShellPage::features, [](ProviderContainer&, QWidget* p) { return createFeaturesTab(p); }},
        {ShellPage::faq, [](ProviderContainer&, QWidget* p) { return createFaqTab(p); }},
        {ShellPage::updateChip, [](ProviderContainer& c, QWidget* p) -> QWidget* { return new UpdateChip(c, p); }},
        {ShellPage::updateIndicator, [](ProviderContainer& c, QWidget* p) -> QWidget* { return new UpdateIndicator(c, p); }},
    };
}

}  // namespace fenwa
