/*
 * Provides tabbed section pages made of a controller, a bar of painted tab buttons and a stack of
 * pages built on demand. A tap goes to the controller, whose indexChanged signal switches the page
 * and the selected button at once, while settled follows when the index has come to rest. The
 * compress section writes the settled index to its provider and also follows that provider; the
 * settings section only follows its own, and the help section uses none. The controller's length
 * and the number of tabs must agree, since the index is used directly on the tab vectors.
 */
#include "shell/section_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "model/navigation_state.h"
#include "shell/shell_pages.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/floating_message.h"
#include "widgets/tap_control.h"

namespace fenwa {

// An initial index outside the range is pulled to the nearest end: with length 3, a stored 7
// starts on tab 2. No signal is sent for the starting index, so users of the controller read it
// with index().
TabController::TabController(int length, int initialIndex, QObject* parent)
    : QObject(parent), length_(length), index_(std::clamp(initialIndex, 0, length - 1)) {
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(300);
    connect(&settleTimer_, &QTimer::timeout, this, [this] { emit settled(index_); });
}

void TabController::animateTo(int index) {
    index = std::clamp(index, 0, length_ - 1);
    // Asking for the current tab does nothing at rest. During an animation it passes, sends
    // indexChanged again and restarts the wait.
    if (index == index_ && !settleTimer_.isActive()) return;
    // The index is stored before the signal, so listeners that call index() already see the new
    // value.
    index_ = index;
    emit indexChanged(index_);
    if (reducedMotion()) {
        // With reduced motion there is no wait: settled is sent before animateTo returns. A timer
        // left from an earlier change is stopped so that it cannot report a second time.
        settleTimer_.stop();
        emit settled(index_);
    } else {
        // Starting a running timer restarts it. A change to 1 at 0 ms and to 2 at 100 ms gives a
        // single settled(2) at about 400 ms.
        settleTimer_.start();
    }
}

namespace {

// One tab of the bar: a title (and subtitle), the selection mark and an optional badge.
class TabButton : public TapControl {
public:
    TabButton(SectionTabs::Look look, QString title, QString subtitle, std::function<void()> onClick)
        : look_(look), title_(std::move(title)), subtitle_(std::move(subtitle)) {
        setCursor(Qt::PointingHandCursor);
        // Makes the widget repaint when the pointer enters or leaves, which the underMouse() test
        // in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        setAccessibleName(title_);
        setRole(QAccessible::PageTab);
        onTap = std::move(onClick);
        describe();
    }
    void setBadge(int v) {
        badge_ = v;
        describe();
        // The badge changes the size hint, so the layout has to be told as well as the painting.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics tm(titleFont()), sm(subFont());
        // Title and subtitle are stacked, so the wider one sets the width.
        int w = std::max(tm.horizontalAdvance(title_), subtitle_.isEmpty() ? 0 : sm.horizontalAdvance(subtitle_));
        // A 6 px gap and a badge of at least 18 px: a number 7 px wide needs 17, is raised to 18
        // and adds 24 in all. paintEvent repeats this sum, and the two must stay equal or the
        // content no longer fits the hint.
        if (badge_ > 0) w += 6 + std::max(18, sm.horizontalAdvance(QString::number(badge_)) + 10);
        if (look_ == SectionTabs::Look::underlined) return {w + 24, 44};
        // A title of 80 px over a subtitle of 100 px without a badge gives 132 x 48.
        return {w + 32, subtitle_.isEmpty() ? 40 : 48};
    }

protected:
    QFont titleFont() const {
        // The weight depends on the selection here, so the text width does too; measure with this
        // font again instead of keeping a width.
        if (look_ == SectionTabs::Look::underlined) return appFont(textFontFamily(), 13, isSelected() ? 600 : 500);
        return appFont(textFontFamily(), 13, 600);
    }
    QFont subFont() const { return appFont(textFontFamily(), 10.5, 400); }
    void paintEvent(QPaintEvent*) override {
        const AppTheme& t = currentTheme();
        const ColorScheme& s = t.scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        const QFontMetricsF tm(titleFont());
        double badgeW = 0;
        if (badge_ > 0) badgeW = 6 + std::max(18.0, QFontMetricsF(subFont()).horizontalAdvance(QString::number(badge_)) + 10);
        if (look_ == SectionTabs::Look::outlinedPills) {
            // The pill is inset from the widget's edge, which leaves room for the focus ring drawn
            // one pixel outside it.
            const QRectF pill = r.adjusted(3, 4, -3, -4);
            if (hasFocus()) {
                p.setPen(QPen(withAlpha(s.primary, 0.8), 1.5));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(pill.adjusted(-1, -1, 1, 1), 11, 11);
            }
            if (isSelected()) {
                p.setPen(QPen(withAlpha(s.primary, 0.35), 1));
                p.setBrush(withAlpha(s.primary, 0.10));
                p.drawRoundedRect(pill, 10, 10);
            } else if (underMouse()) {
                p.setPen(Qt::NoPen);
                p.setBrush(withAlpha(s.onSurface, 0.05));
                p.drawRoundedRect(pill, 10, 10);
            }
            const double textW = std::max(tm.horizontalAdvance(title_),
                                          subtitle_.isEmpty() ? 0.0 : QFontMetricsF(subFont()).horizontalAdvance(subtitle_));
            // Text and badge are centred as one group: 200 px wide with text 100 and badge part 24
            // gives x = 38, the badge runs from 144 to 162, and 38 px remain on the right.
            const double x = (r.width() - textW - badgeW) / 2;
            const double titleH = tm.height();
            const double subH = subtitle_.isEmpty() ? 0 : QFontMetricsF(subFont()).height();
            const double top = (r.height() - titleH - subH) / 2;
            p.setFont(titleFont());
            p.setPen(isSelected() ? s.primary : s.onSurface);
            p.drawText(QRectF(x, top, textW, titleH), Qt::AlignCenter, title_);
            if (!subtitle_.isEmpty()) {
                p.setFont(subFont());
                p.setPen(t.mutedText());
                p.drawText(QRectF(x, top + titleH, textW, subH), Qt::AlignCenter, subtitle_);
            }
            if (badge_ > 0) {
                const QRectF b(x + textW + 6, top + 1, badgeW - 6, 16);
                p.setPen(Qt::NoPen);
                p.setBrush(t.colors.highlight);
                p.drawRoundedRect(b, 8, 8);
                p.setFont(appFont(textFontFamily(), 10, 700));
                p.setPen(QColor(Qt::white));
                p.drawText(b, Qt::AlignCenter, QString::number(badge_));
            }
        } else {
            p.setFont(titleFont());
            p.setPen(isSelected() ? s.primary : t.mutedText());
            if (hasFocus()) {
                // The focus ring needs its own pen; save and restore bring back the title's colour
                // for the text below.
                p.save();
                p.setPen(QPen(withAlpha(s.primary, 0.8), 1.5));
                p.drawRoundedRect(r.adjusted(4, 6, -4, -6), 8, 8);
                p.restore();
            }
            p.drawText(r, Qt::AlignCenter, title_);
            if (isSelected()) {
                const double w = tm.horizontalAdvance(title_);
                QPainterPath line;
                const QRectF u((r.width() - w) / 2, r.height() - 2, w, 2);
                // The rounded shape reaches 2 px below the visible strip and the clip cuts that
                // part off, so only the upper corners of the line look round.
                line.addRoundedRect(u.adjusted(0, 0, 0, 2), 2, 2);
                p.setClipRect(u);
                p.fillPath(line, s.primary);
            }
        }
    }

private:
    // The subtitle and the badge's count, for assistive technology.
    void describe() {
        // Rebuilt from the subtitle each time, so old counts do not pile up: "Multiple files" with
        // a badge of 3 reads "Multiple files, 3 new", and without a subtitle just "3 new".
        QString text = subtitle_;
        if (badge_ > 0) text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + QString::number(badge_) + QStringLiteral(" new");
        setAccessibleDescription(text);
    }
    SectionTabs::Look look_;
    QString title_, subtitle_;
    int badge_ = 0;
};

}  // namespace

SectionTabs::SectionTabs(Look look, std::vector<Tab> tabs, TabController* controller, QWidget* parent)
    : QWidget(parent), look_(look), tabs_(std::move(tabs)), controller_(controller) {
    badges_.assign(tabs_.size(), 0);
    // A null entry marks a page that has not been made yet; page() relies on it.
    pages_.assign(tabs_.size(), nullptr);
    // Every part is made inside its parent and styled before its children come: the pages are
    // made inside their holders.
    if (look == Look::outlinedPills) {
        // A bordered strip at the top that scrolls horizontally when narrow, starting at the left.
        barScroll_ = new QScrollArea(this);
        barScroll_->setObjectName(QStringLiteral("tabStrip"));
        bar_ = new QWidget(barScroll_->viewport());
    } else {
        // The pages fill the section; the bar lies over their top edge.
        bar_ = new QWidget(this);
        bar_->setObjectName(QStringLiteral("tabOverlay"));
        bar_->setAttribute(Qt::WA_StyledBackground);
    }
    // Runs before any button exists, so only the bar is styled here; the buttons read the theme
    // when they paint.
    restyle();
    stack_ = new QStackedWidget(this);
    for (size_t i = 0; i < tabs_.size(); ++i) {
        auto* holder = new QWidget(stack_);
        auto* column = new QVBoxLayout(holder);
        // Underlined: the bar lies over the pages' top edge; each page starts below it.
        column->setContentsMargins(0, look == Look::underlined ? 44 : 0, 0, 0);
        // Holders are added in tab order, so a tab's index is also its index in the stack.
        holders_.push_back(holder);
        stack_->addWidget(holder);
    }
    auto* barRow = new QHBoxLayout(bar_);
    barRow->setSpacing(look == Look::outlinedPills ? 4 : 0);
    for (int i = 0; i < static_cast<int>(tabs_.size()); ++i) {
        // The button does not select itself. It only asks the controller, and the selection comes
        // back through indexChanged and showIndex, the same way as for a change made in code.
        auto* button = new TabButton(look, tabs_[i].title, tabs_[i].subtitle, [this, i] { controller_->animateTo(i); });
        buttons_.push_back(button);
        barRow->addWidget(button, look == Look::underlined ? 1 : 0);
    }
    if (look == Look::outlinedPills) {
        barRow->setContentsMargins(12, 6, 12, 6);
        barRow->addStretch();
        barScroll_->setWidget(bar_);
        barScroll_->setWidgetResizable(true);
        barScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        barScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Measured once, so the buttons and margins must already be in the row: tabs 48 high with
        // margins of 6 and 6 give 60, and the strip becomes 62.
        barScroll_->setFixedHeight(bar_->sizeHint().height() + 2);
        barScroll_->setFocusPolicy(Qt::NoFocus);  // the tabs take focus themselves
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(barScroll_);
        column->addWidget(stack_, 1);
    } else {
        barRow->setContentsMargins(8, 0, 8, 0);
        // The stack was made after the bar and would otherwise cover it.
        bar_->raise();
    }
    connect(controller_, &TabController::indexChanged, this, &SectionTabs::showIndex);
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &SectionTabs::restyle);
    // The controller sends nothing for its starting index, so the first page is made and its tab
    // marked here.
    showIndex(controller_->index());
}

void SectionTabs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The underlined look has no layout on the section itself, because bar and pages overlap; both
    // are placed by hand. The 44 must match the top margin of the page holders and the height of
    // the tab buttons.
    if (look_ == Look::underlined) {
        stack_->setGeometry(rect());
        bar_->setGeometry(0, 0, width(), 44);
    }
}

void SectionTabs::restyle() {
    const AppTheme& t = currentTheme();
    // barScroll_ is set only for the outlined look, so it tells the two looks apart.
    if (barScroll_) {
        barScroll_->setStyleSheet(QStringLiteral("QScrollArea#tabStrip { background: %1; border: none; border-bottom: 1px solid %2; }")
                                      .arg(cssColor(t.scheme.surface), cssColor(t.scheme.outlineVariant)));
    } else {
        bar_->setStyleSheet(QStringLiteral("QWidget#tabOverlay { background: %1; }").arg(cssColor(withAlpha(t.scheme.surface, 0.75))));
    }
    for (QWidget* b : buttons_) b->update();
}

// Makes the page on the first request and returns the same widget from then on. The tab index is
// not checked, so it must lie within the tabs given to the constructor.
QWidget* SectionTabs::page(int tab) {
    if (!pages_[size_t(tab)]) {
        pages_[size_t(tab)] = tabs_[size_t(tab)].makePage(holders_[size_t(tab)]);
        holders_[size_t(tab)]->layout()->addWidget(pages_[size_t(tab)]);
    }
    return pages_[size_t(tab)];
}

void SectionTabs::showIndex(int index) {
    // The page is made before its holder becomes current, so an empty holder is not shown first.
    page(index);
    stack_->setCurrentIndex(index);
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) static_cast<TabButton*>(buttons_[i])->setSelected(i == index);
}

void SectionTabs::setBadge(int tab, int value) {
    // Kept here for badge() and handed on to the button, which paints its own copy.
    badges_[tab] = value;
    static_cast<TabButton*>(buttons_[tab])->setBadge(value);
}

int SectionTabs::badge(int tab) const { return badges_[tab]; }

// --- Compress section ------------------------------------------------------------------------

QString PipelineSection::watchRunMessage(const WatchRunSummary& s) {
    QString text = QStringLiteral("'") + s.folderName + QStringLiteral("' processed ") + QString::number(s.processed) +
                   QStringLiteral(" file(s)");
    // The failed part is left out when nothing failed: three files without a failure end at
    // "processed 3 file(s)".
    if (s.failed >= 1) text += QStringLiteral(", ") + QString::number(s.failed) + QStringLiteral(" failed");
    return text;
}

PipelineSection::PipelineSection(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    // Opens on the tab held by the provider, so a rebuilt section returns to the last settled one.
    controller_ = new TabController(3, container.read(pipelineTabProvider), this);
    tabs_ = new SectionTabs(SectionTabs::Look::outlinedPills,
                            {{QStringLiteral("Pipeline"), QStringLiteral("Single file"), [&container](QWidget* parent) { return createShellPage(ShellPage::pipeline, container, parent); }},
                             {QStringLiteral("Batch"), QStringLiteral("Multiple files"), [&container](QWidget* parent) { return createShellPage(ShellPage::batch, container, parent); }},
                             {QStringLiteral("Watch Folders"), QStringLiteral("Auto-process new files"),
                              [&container](QWidget* parent) { return createShellPage(ShellPage::watchFolders, container, parent); }}},
                            controller_, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tabs_);
    // Connected to settled rather than indexChanged, so tabs merely passed through are not written
    // to the provider.
    connect(controller_, &TabController::settled, this, &PipelineSection::onPipelineTabChanged);
    subscriptions_.push_back(container.listen(pipelineTabProvider, [this](const int&, const int& next) { syncPipelineTab(next); }));
    subscriptions_.push_back(container.listen(
        lastWatchRunProvider,
        [this](const std::optional<WatchRunSummary>&, const std::optional<WatchRunSummary>& next) {
            showWatchRunMessage(next);
        }));
    // Tab 2 is Watch Folders; the number is tied to the order of the list above and appears again
    // in the two methods that test for this tab.
    watch(this, container, watchUnseenTotalProvider, [this](const int& total) { tabs_->setBadge(2, total); });
}

void PipelineSection::onPipelineTabChanged(int index) {
    container_.notifier(pipelineTabProvider).set(index);
    // The unseen count is cleared once the tabs come to rest on Watch Folders. Going to 2 and on
    // to 0 within the 300 ms settles only on 0 and leaves the count alone.
    if (index == 2) container_.notifier(watchUnseenTotalProvider).clearUnseen();
}

void PipelineSection::syncPipelineTab(int value) {
    // Ends the circle between provider and tabs: when a settled index is written back, the
    // controller already holds it and no new animation starts.
    if (value != controller_->index()) controller_->animateTo(value);
}

void PipelineSection::showWatchRunMessage(const std::optional<WatchRunSummary>& summary) {
    // No message without a summary, while the section is hidden, or when the Watch Folders tab is
    // already selected.
    if (!summary || !isVisible() || controller_->index() == 2) return;
    showFloatingMessage(this, watchRunMessage(*summary), 5000);
}

// --- Settings section ------------------------------------------------------------------------

SettingsSection::SettingsSection(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    // The provider gives only the starting tab; a value outside 0 to 4 is clamped by the
    // controller.
    controller_ = new TabController(5, container.read(settingsTabProvider), this);
    tabs_ = new SectionTabs(SectionTabs::Look::underlined,
                            {{QStringLiteral("Settings"), {}, [&container](QWidget* parent) { return createShellPage(ShellPage::settings, container, parent); }},
                             {QStringLiteral("Profiles"), {}, [&container](QWidget* parent) { return createShellPage(ShellPage::profiles, container, parent); }},
                             {QStringLiteral("Cloud"), {}, [&container](QWidget* parent) { return createShellPage(ShellPage::cloud, container, parent); }},
                             {QStringLiteral("MCP"), {}, [&container](QWidget* parent) { return createShellPage(ShellPage::mcp, container, parent); }},
                             {QStringLiteral("CLI"), {}, [&container](QWidget* parent) { return createShellPage(ShellPage::cli, container, parent); }}},
                            controller_, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tabs_);
    // Choosing a tab by hand does not write the provider; code that sets it moves the tabs.
    subscription_ = container.listen(settingsTabProvider, [this](const int&, const int& next) {
        // The provider can lag behind the tabs, so the comparison is with the controller: after a
        // tap on tab 3, code that sets 3 starts no second animation, while setting 2 moves the
        // tabs.
        if (next != controller_->index()) controller_->animateTo(next);
    });
}

// --- Help section ----------------------------------------------------------------------------

HelpSection::HelpSection(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    // The starting index is fixed and settled is not connected, so the chosen tab lives only as
    // long as this widget.
    controller_ = new TabController(3, 0, this);
    tabs_ = new SectionTabs(SectionTabs::Look::underlined,
                            {{QStringLiteral("About Fenwa"), {}, [&container](QWidget* parent) { return createShellPage(ShellPage::about, container, parent); }},
                             {QStringLiteral("Features"), {}, [&container](QWidget* parent) { return createShellPage(ShellPage::features, container, parent); }},
                             {QStringLiteral("FAQ"), {}, [&container](QWidget* parent) { return createShellPage(ShellPage::faq, container, parent); }}},
                            controller_, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tabs_);
}

}  // namespace fenwa
