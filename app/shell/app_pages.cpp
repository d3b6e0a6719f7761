// Every page of the app, one line each: a subsystem's screens come from its ui/ library. A page
// missing here shows a placeholder with its title.
#include "shell/shell_pages.h"

#include "cloud/ui/cloud_settings_tab.h"
#include "automation/ui/batch_page.h"
#include "automation/ui/pipeline_page.h"
#include "automation/ui/watch_folders_panel.h"
#include "compression/ui/about_page.h"
#include "compression/ui/decompress_page.h"
#include "compression/ui/profiles_page.h"
#include "shell/doc_pages.h"
#include "shell/help_pages.h"
#include "shell/history_page.h"
#include "shell/settings_page.h"
#include "shell/update_widgets.h"

namespace fenwa {

ShellPages appPages() {
    return {
        {ShellPage::pipeline, [](ProviderContainer& c) -> QWidget* { return new PipelinePage(c); }},
        {ShellPage::cloud, [](ProviderContainer& c) -> QWidget* { return new CloudSettingsTab(c); }},
        {ShellPage::decompress, [](ProviderContainer& c) -> QWidget* { return new DecompressPage(c); }},
        {ShellPage::profiles, [](ProviderContainer& c) -> QWidget* { return new ProfilesPage(c); }},
        {ShellPage::about, [](ProviderContainer& c) -> QWidget* { return new AboutPage(c); }},
        {ShellPage::history, [](ProviderContainer& c) -> QWidget* { return new HistoryPage(c); }},
        {ShellPage::batch, [](ProviderContainer& c) -> QWidget* { return new BatchPage(c); }},
        {ShellPage::watchFolders, [](ProviderContainer& c) -> QWidget* { return new WatchFoldersPanel(c); }},
        {ShellPage::settings, [](ProviderContainer& c) -> QWidget* { return new SettingsPage(c); }},
        {ShellPage::mcp, [](ProviderContainer&) -> QWidget* { return new McpSetupPage; }},
        {ShellPage::cli, [](ProviderContainer& c) -> QWidget* { return new CliDocsPage(c); }},
        {ShellPage::features, [](ProviderContainer&) { return createFeaturesTab(); }},
        {ShellPage::faq, [](ProviderContainer&) { return createFaqTab(); }},
        {ShellPage::updateChip, [](ProviderContainer& c) -> QWidget* { return new UpdateChip(c); }},
        {ShellPage::updateIndicator, [](ProviderContainer& c) -> QWidget* { return new UpdateIndicator(c); }},
    };
}

}  // namespace fenwa
