// Every page of the app, one line each: a subsystem's screens come from its ui/ library. A page
// missing here shows a placeholder with its title.
#include "shell/shell_pages.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "cloud/ui/cloud_settings_tab.h"
#include "automation/ui/batch_page.h"
#include "compression/ui/compress_card.h"
#include "compression/ui/about_page.h"
#include "compression/ui/decompress_page.h"
#include "compression/ui/profiles_page.h"
#include "conversion/ui/convert_step_page.h"
#include "shell/doc_pages.h"
#include "shell/help_pages.h"
#include "shell/history_page.h"
#include "shell/settings_page.h"
#include "shell/update_widgets.h"

namespace fenwa {

namespace {

// The convert step and the compress card in one column, until the pipeline page exists.
QWidget* interimPipelinePage(ProviderContainer& c) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("interimPipelinePage"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 0, 24, 24);
    layout->setSpacing(0);
    auto* convert = new ConvertStepPage(c);
    convert->layout()->setContentsMargins(24, 24, 24, 16);
    layout->addWidget(convert);
    layout->addWidget(new CompressCard(c), 0, Qt::AlignTop);  // as wide as there is room for, centred
    layout->addStretch();
    scroll->setWidget(column);
    return scroll;
}

}  // namespace

ShellPages appPages() {
    return {
        {ShellPage::pipeline, interimPipelinePage},
        {ShellPage::cloud, [](ProviderContainer& c) -> QWidget* { return new CloudSettingsTab(c); }},
        {ShellPage::decompress, [](ProviderContainer& c) -> QWidget* { return new DecompressPage(c); }},
        {ShellPage::profiles, [](ProviderContainer& c) -> QWidget* { return new ProfilesPage(c); }},
        {ShellPage::about, [](ProviderContainer& c) -> QWidget* { return new AboutPage(c); }},
        {ShellPage::history, [](ProviderContainer& c) -> QWidget* { return new HistoryPage(c); }},
        {ShellPage::batch, [](ProviderContainer& c) -> QWidget* { return new BatchPage(c); }},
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
