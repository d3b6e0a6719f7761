#include "automation/ui/workflows/workflow_sidebar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "automation/batch_notifier.h"
#include "automation/ui/stage_colors.h"
#include "automation/ui/workflows/workflow_dialogs.h"
#include "cloud/accounts/cloud_notifier.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/animations.h"
#include "widgets/elided_label.h"
#include "widgets/screen_parts.h"

namespace fenwa {

namespace {

QFont stripNameFont() {
    QFont f = currentTheme().text.labelSmall.font();
    f.setPixelSize(11);
    f.setWeight(QFont::Bold);
    return f;
}

std::vector<QColor> stageDots(BatchPipelineMode mode) {
    std::vector<QColor> dots;
    if (modeConverts(mode)) dots.push_back(convertStageColor());
    if (modeCompresses(mode) || modeDecompresses(mode)) dots.push_back(compressStageColor());
    if (modeUploads(mode)) dots.push_back(cloudStageColor());
    return dots;
}

}  // namespace

// ---- strip ----

WorkflowStripItem::WorkflowStripItem(const SavedWorkflow& workflow, bool applied, QWidget* parent)
    : QWidget(parent), workflow_(workflow), applied_(applied) {
    setToolTip(batchModeLabel(workflow.config.mode));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int WorkflowStripItem::nameWidth() { return kWorkflowStripWidth - 12 - 8; }

QFont WorkflowStripItem::nameFont() { return stripNameFont(); }

QStringList WorkflowStripItem::nameLines() const { return wrappedLines(workflow_.name, stripNameFont(), nameWidth()); }

QSize WorkflowStripItem::sizeHint() const {
    const int lines = std::max(1, int(nameLines().size()));
    return {kWorkflowStripWidth - 12, lines * QFontMetrics(stripNameFont()).height() + 22};
}

void WorkflowStripItem::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    const QColor accent = t.colors.accent;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (applied_) {
        p.setPen(QPen(accent, 1.5));
        p.setBrush(withAlpha(accent, t.dark ? 0.2 : 0.1));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(t.scheme.surfaceContainerLow);
    }
    p.drawRoundedRect(box, 8, 8);
    const QFont font = stripNameFont();
    const QFontMetrics fm(font);
    p.setFont(font);
    p.setPen(applied_ ? accent : t.scheme.onSurface);
    const QStringList lines = nameLines();
    const QRect nameRect(4, 5, width() - 8, std::max(1, int(lines.size())) * fm.height());
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRect(nameRect.left(), nameRect.top() + i * fm.height(), nameRect.width(), fm.height()), Qt::AlignCenter,
                   lines[i]);
    const std::vector<QColor> dots = stageDots(workflow_.config.mode);
    const int d = 6, gap = 4;
    const int total = int(dots.size()) * d + std::max(0, int(dots.size()) - 1) * gap;
    int x = (width() - total) / 2;
    const int y = nameRect.bottom() + 6;
    p.setPen(Qt::NoPen);
    for (const QColor& c : dots) {
        p.setBrush(c);
        p.drawEllipse(QRectF(x, y, d, d));
        x += d + gap;
    }
}

WorkflowStrip::WorkflowStrip(QWidget* parent) : TapControl(parent) {
    setObjectName(QStringLiteral("workflowStrip"));
    setAccessibleName(QStringLiteral("Workflows"));
    setCursor(Qt::PointingHandCursor);
    onTap = [] {};
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 12, 6, 8);
    column->setSpacing(2);
    work_ = new QLabel(QStringLiteral("Work"));
    flows_ = new QLabel(QStringLiteral("Flows"));
    badge_ = new QLabel;
    badge_->setObjectName(QStringLiteral("workflowCountBadge"));
    badge_->setAlignment(Qt::AlignCenter);
    work_->setAlignment(Qt::AlignCenter);
    column->addWidget(work_);
    auto* flowsRow = new QHBoxLayout;
    flowsRow->setContentsMargins(0, 0, 0, 0);
    flowsRow->setSpacing(3);
    flowsRow->addStretch();
    flowsRow->addWidget(flows_);
    flowsRow->addWidget(badge_);
    flowsRow->addStretch();
    column->addLayout(flowsRow);
    column->addSpacing(8);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->viewport()->installEventFilter(this);
    column->addWidget(scroll_, 1);
    for (QLabel* l : {work_, flows_, badge_}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    rebuild();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &WorkflowStrip::rebuild);
}

void WorkflowStrip::setInputs(const WorkflowList& workflows, const std::optional<QString>& appliedId) {
    if (built_ && workflows == workflows_ && appliedId == appliedId_) return;
    workflows_ = workflows;
    appliedId_ = appliedId;
    rebuild();
}

QList<WorkflowStripItem*> WorkflowStrip::items() const {
    return body_ ? body_->findChildren<WorkflowStripItem*>() : QList<WorkflowStripItem*>{};
}

void WorkflowStrip::rebuild() {
    built_ = true;
    const AppTheme& t = currentTheme();
    TextStyle head = t.text.labelMedium;
    head.weight = 700;
    styleText(work_, head, t.scheme.onSurface);
    styleText(flows_, head, t.scheme.onSurface);
    TextStyle small = t.text.labelSmall;
    small.weight = 700;
    styleText(badge_, small, t.scheme.onPrimary);
    badge_->setStyleSheet(badge_->styleSheet() + QStringLiteral(" background: %1; border-radius: 7px; padding: 0px 4px;")
                                                     .arg(cssColor(t.colors.accent)));
    badge_->setMinimumSize(14, 14);
    badge_->setText(QString::number(workflows_.size()));
    if (body_) body_->deleteLater();
    body_ = new QWidget;
    body_->setAutoFillBackground(false);
    body_->installEventFilter(this);
    auto* v = new QVBoxLayout(body_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    for (const SavedWorkflow& w : workflows_) {
        auto* item = new WorkflowStripItem(w, appliedId_ && *appliedId_ == w.id);
        item->installEventFilter(this);
        v->addWidget(item);
    }
    v->addStretch(1);
    scroll_->setWidget(body_);
    update();
}

bool WorkflowStrip::eventFilter(QObject* watched, QEvent* event) {
    // The items have no taps of their own: a click anywhere in the strip is the strip's.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        tap();
        return true;
    }
    return TapControl::eventFilter(watched, event);
}

// ---- dialog placement ----

WorkflowListDialog::WorkflowListDialog(ProviderContainer& container, WorkflowListInputs inputs, QWidget* window)
    : QDialog(window), container_(container), dialogs_(std::make_shared<WorkflowScreenDialogs>(container, this)) {
    setWindowTitle(QStringLiteral("Workflows"));
    setAccessibleName(QStringLiteral("Workflows"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // New and delete close the list first; their dialogs open over the window.
    auto pageDialogs = std::make_shared<WorkflowScreenDialogs>(container, window);
    const QPointer<QWidget> over(window ? window : this);
    auto* self = this;
    list_ = new SavedWorkflowList({
        .apply =
            [self, &container](const SavedWorkflow& w) {
                container.notifier(batchProvider).applyWorkflow(w);
                self->accept();
            },
        .edit =
            [self, &container, over](const SavedWorkflow& w) {
                auto saying = sayWhenWorkflowNotWritten(
                    over, editWorkflowViaEditor(container.notifier(workflowsProvider), self->dialogs_, w));
                (void)saying;  // says its own failure
            },
        .remove =
            [self, &container, pageDialogs, over](const QString& id) {
                self->accept();
                auto saying = sayWhenWorkflowNotWritten(
                    over, confirmAndDeleteWorkflow(container.notifier(workflowsProvider), pageDialogs, id));
                (void)saying;
            },
        .create =
            [self, &container, pageDialogs, over] {
                self->accept();
                auto saying =
                    sayWhenWorkflowNotWritten(over, addWorkflowViaEditor(container.notifier(workflowsProvider), pageDialogs));
                (void)saying;
            },
    });
    list_->setInputs(std::move(inputs));
    column->addWidget(list_);
    const int height = window ? int(window->height() * 0.6) : 480;
    resize(320, height);
    setFixedHeight(height);
}

WorkflowListDialog::~WorkflowListDialog() = default;

// ---- sidebar ----

WorkflowSidebar::WorkflowSidebar(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), dialogs_(std::make_shared<WorkflowScreenDialogs>(container, this)) {
    setObjectName(QStringLiteral("workflowSidebar"));
    auto& workflows = container.notifier(workflowsProvider);
    // Each change is awaited: a failed write is said over the window.
    auto say = [this](QCoro::Task<void> change) {
        auto saying = sayWhenWorkflowNotWritten(QPointer<QWidget>(window()), std::move(change));
        (void)saying;  // says its own failure
    };
    list_ = new SavedWorkflowList(
        {
            .apply = [this](const SavedWorkflow& w) { container_.notifier(batchProvider).applyWorkflow(w); },
            .edit = [this, &workflows, say](const SavedWorkflow& w) { say(editWorkflowViaEditor(workflows, dialogs_, w)); },
            .remove = [this, &workflows, say](const QString& id) { say(confirmAndDeleteWorkflow(workflows, dialogs_, id)); },
            .create = [this, &workflows, say] { say(addWorkflowViaEditor(workflows, dialogs_)); },
        },
        this);
    strip_ = new WorkflowStrip(this);
    strip_->onTap = [this] {
        if (wide()) {
            expanded_ = true;
            layoutContent();
        } else {
            openListDialog();
        }
    };
    handle_ = new TapControl(parent ? parent : this);
    handle_->setObjectName(QStringLiteral("workflowSidebarHandle"));
    handle_->setCursor(Qt::PointingHandCursor);
    handle_->setFixedSize(16, 44);
    handle_->onTap = [this] { toggle(); };
    handle_->painter = [this](QPainter& p, const QRectF& r) {
        const AppTheme& t = currentTheme();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.colors.border, 1));
        p.setBrush(t.scheme.surfaceContainerHigh);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        // Points right while the list is shown, half a turn otherwise.
        const QPixmap chevron = iconPixmap(icons::solid(showsList() ? 0xF054 : 0xF053), 9, t.mutedText(),
                                           handle_->devicePixelRatioF());
        p.drawPixmap(QPointF((r.width() - 9) / 2, (r.height() - 9) / 2), chevron);
    };

    widthAnim_.setDuration(200);
    widthAnim_.setEasingCurve(easeInOutCurve());
    connect(&widthAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shownWidth_ = v.toDouble();
        setFixedWidth(int(std::lround(shownWidth_)));
    });
    setFixedWidth(kWorkflowSidebarWidth);

    watch(this, container_, workflowsProvider, [this](const WorkflowList&) { refresh(); });
    watch(this, container_, batchProvider, [this](const BatchState&) { refresh(); });
    watch(this, container_, cloudNotifierProvider, [this](const CloudState&) { refresh(); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, qOverload<>(&QWidget::update));
    refresh();
    layoutContent();
}

WorkflowSidebar::~WorkflowSidebar() {
    if (handle_ && handle_->parent() != this) delete handle_.data();
}

bool WorkflowSidebar::wide() const {
    const QWidget* w = window();
    return w && w != this && w->width() >= kWideWindowWidth;
}

void WorkflowSidebar::setApplyAllowed(bool allowed) {
    if (applyAllowed_ == allowed) return;
    applyAllowed_ = allowed;
    refresh();
}

WorkflowListInputs WorkflowSidebar::currentInputs() const {
    const BatchState& batch = container_.read(batchProvider);
    const std::optional<UnreadableStore>& unreadable = container_.notifier(workflowsProvider).unreadable();
    return {.workflows = container_.read(workflowsProvider),
            .batchFormat = batchInputFormat(batch),
            .appliedId = batch.appliedWorkflowId,
            .profiles = container_.read(cloudNotifierProvider).profilesByProvider,
            .applyAllowed = applyAllowed_,
            .unreadableNote = unreadable ? std::optional<QString>(unreadableWorkflowsSentence(*unreadable)) : std::nullopt};
}

void WorkflowSidebar::refresh() {
    WorkflowListInputs inputs = currentInputs();
    strip_->setInputs(inputs.workflows, inputs.appliedId);
    list_->setInputs(std::move(inputs));
}

void WorkflowSidebar::toggle() {
    if (wide()) {
        expanded_ = !expanded_;
        layoutContent();
    } else {
        openListDialog();
    }
}

void WorkflowSidebar::openListDialog() {
    if (dialog_) return;
    QWidget* w = window();
    dialog_ = new WorkflowListDialog(container_, currentInputs(), w);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->open();
}

void WorkflowSidebar::layoutContent() {
    const bool list = showsList();
    list_->setVisible(list);
    strip_->setVisible(!list);
    const int target = targetWidth();
    if (target != lastTarget_) {
        lastTarget_ = target;
        if (isVisible()) animateValue(widthAnim_, shownWidth_, target, this);
        else widthAnim_.stop();
        if (widthAnim_.state() != QAbstractAnimation::Running) {
            shownWidth_ = target;
            setFixedWidth(target);
        }
    }
    placeHandle();
    handle_->setAccessibleName(list ? QStringLiteral("Hide workflows") : QStringLiteral("Show workflows"));
    handle_->update();
}

void WorkflowSidebar::placeHandle() {
    // The handle sits across the left edge, so it belongs to the widget beside the sidebar.
    QWidget* host = parentWidget();
    if (!host) return;
    if (handle_->parentWidget() != host) {
        handle_->setParent(host);
        handle_->setVisible(isVisible());
    }
    handle_->move(geometry().left() - handle_->width() / 2, geometry().top() + (height() - handle_->height()) / 2);
    handle_->raise();
}

void WorkflowSidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* w = window();
    if (w != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = w;
        if (w && w != this) w->installEventFilter(this);
    }
    handle_->show();
    layoutContent();
}

void WorkflowSidebar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    handle_->hide();
}

void WorkflowSidebar::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeHandle();
}

bool WorkflowSidebar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) layoutContent();
    return QWidget::eventFilter(watched, event);
}

void WorkflowSidebar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    list_->setGeometry(1, 0, kWorkflowSidebarWidth - 1, height());
    strip_->setGeometry(1, 0, kWorkflowStripWidth - 1, height());
    placeHandle();
}

void WorkflowSidebar::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.fillRect(rect(), t.scheme.surface);
    p.setPen(t.colors.divider);
    p.drawLine(0, 0, 0, height());
}

}  // namespace fenwa
