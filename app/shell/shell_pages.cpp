/*
 * Turns a ShellPage value into a widget. A factory listed in shellPagesProvider is used first;
 * without one, a full page gets a placeholder with its title, while the two small update
 * components get nothing.
 */
#include "shell/shell_pages.h"

#include <QLabel>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "theme/icons.h"

namespace fenwa {
namespace {

// A centred icon over a title, held in the middle by equal stretches above and below.
class PlaceholderPage : public QWidget {
public:
    PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("placeholderPage"));
        auto* column = new QVBoxLayout(this);
        column->addStretch();
        icon_ = new QLabel(this);
        icon_->setAlignment(Qt::AlignCenter);
        label_ = new QLabel(title, this);
        label_->setAlignment(Qt::AlignCenter);
        column->addWidget(icon_);
        column->addSpacing(8);
        column->addWidget(label_);
        column->addStretch();
        // Runs once now and again at each theme change, because the pixmap and the label style
        // have their colours fixed in them. Connecting with this as context ends the calls when
        // the page is destroyed.
        auto restyle = [this] {
            const AppTheme& t = currentTheme();
            icon_->setPixmap(iconPixmap(icons::regular(0xF15B), 36, withAlpha(t.mutedText(), 0.6), devicePixelRatioF()));
            styleText(label_, t.text.titleMedium, t.mutedText());
        };
        restyle();
        connect(&ThemeHub::instance(), &ThemeHub::changed, this, restyle);
    }

private:
    QLabel* icon_;
    QLabel* label_;
};

}  // namespace

QString shellPageTitle(ShellPage page) {
    switch (page) {
        case ShellPage::pipeline: return QStringLiteral("Pipeline");
        case ShellPage::batch: return QStringLiteral("Batch");
        case ShellPage::watchFolders: return QStringLiteral("Watch Folders");
        case ShellPage::history: return QStringLiteral("History");
        case ShellPage::decompress: return QStringLiteral("Decompress");
        case ShellPage::settings: return QStringLiteral("Settings");
        case ShellPage::profiles: return QStringLiteral("Profiles");
        case ShellPage::cloud: return QStringLiteral("Cloud");
        case ShellPage::mcp: return QStringLiteral("MCP");
        case ShellPage::cli: return QStringLiteral("CLI");
        case ShellPage::about: return QStringLiteral("About Fenwa");
        case ShellPage::features: return QStringLiteral("Features");
        case ShellPage::faq: return QStringLiteral("FAQ");
        // These never get a placeholder, so they need no title and fall through to the empty
        // string.
        case ShellPage::updateChip:
        case ShellPage::updateIndicator: break;
    }
    return QString();
}

QWidget* createShellPage(ShellPage page, ProviderContainer& container, QWidget* parent) {
    const ShellPages& pages = container.read(shellPagesProvider);
    auto it = pages.find(page);
    // An entry whose function is empty counts as not listed; calling it would throw.
    if (it != pages.end() && it->second) return it->second(container, parent);
    // Callers must be ready for null for these two values, and only for them unless a factory
    // itself returns null.
    if (page == ShellPage::updateChip || page == ShellPage::updateIndicator) return nullptr;
    return new PlaceholderPage(shellPageTitle(page), parent);
}

}  // namespace fenwa
