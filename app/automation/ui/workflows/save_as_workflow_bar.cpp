/*
 * Offers to store a finished batch's configuration under a name and shows the progress of that
 * save. Enter in the field and the Save button both lead to save(), which hands the trimmed name
 * to the caller's callback and waits for its answer. Three flags, saving_, saved_ and dismissed_,
 * hold the whole state; whoever changes one calls present() afterwards to bring the widgets in
 * line.
 */
#include "automation/ui/workflows/save_as_workflow_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include "automation/batch_state.h"
#include "model/pipeline_kinds.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/screen_parts.h"
#include "widgets/status_ring.h"

namespace fenwa {

QString suggestedWorkflowName(const PipelineConfig& config) {
    QStringList parts;
    const QString arrow = QStringLiteral(" → ");
    // section() keeps what stands before the first arrow, so "CSV → Parquet" gives "CSV"; a label
    // without an arrow is kept whole.
    if (config.needsConversion()) parts << label(config.conversionOp).section(arrow, 0, 0);
    if (modeCompresses(config.mode)) parts << QStringLiteral(".zl");
    if (hasCloudStep(config.mode))
        parts << (config.cloudProviderType ? enumName(*config.cloudProviderType).toUpper() : QStringLiteral("Cloud"));
    // With none of the three steps the result is empty, and save() then does nothing until a name
    // is typed.
    return parts.join(arrow);
}

SaveAsWorkflowBar::SaveAsWorkflowBar(const QString& suggestedName, std::function<QCoro::Task<bool>(QString)> onSave,
                                     QWidget* parent)
    : QFrame(parent), onSave_(std::move(onSave)) {
    setObjectName(QStringLiteral("saveAsWorkflowBar"));
    const AppTheme& t = currentTheme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 10, 8);
    row->setSpacing(10);
    row->addWidget(iconLabel(icons::solid(0xF02E), t.colors.accent, 14));
    TextStyle caption = t.text.bodyMedium;
    caption.weight = 600;
    row->addWidget(textLabel(QStringLiteral("Save as workflow:"), caption, t.scheme.onSurface));
    name_ = new QLineEdit(suggestedName);
    name_->setAccessibleName(QStringLiteral("Workflow name"));
    connect(name_, &QLineEdit::returnPressed, this, [this] { save(); });
    row->addWidget(name_, 1);
    save_ = new QPushButton(QStringLiteral("Save"));
    save_->setObjectName(QStringLiteral("saveWorkflowButton"));
    save_->setAccessibleName(QStringLiteral("Save"));
    save_->setProperty("kind", QStringLiteral("filled"));
    save_->setAutoDefault(false);
    // The caption is removed while saving; the minimum width leaves room for the ring.
    save_->setMinimumWidth(72);
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    // The ring is a child of the button outside any layout, so present() has to centre it by hand.
    ring_ = new StatusRing(16, 2, t.scheme.onPrimary, save_);
    ring_->hide();
    row->addWidget(save_);
    dismiss_ = textButton(QStringLiteral("Dismiss"), [this] { dismiss(); });
    dismiss_->setAutoDefault(false);
    row->addWidget(dismiss_);
    present();
}

QCoro::Task<void> SaveAsWorkflowBar::save() {
    if (saving_ || saved_ || dismissed_) co_return;
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) co_return;
    // The bar can be deleted while the save is pending. After the co_await no member may be
    // touched before this pointer has been checked.
    QPointer<SaveAsWorkflowBar> self(this);
    // Set before the first suspension, so a second Enter or click during the save returns at the
    // guard above.
    saving_ = true;
    present();
    auto saving = onSave_(name);
    const bool stored = co_await saving;
    if (!self) co_return;
    saving_ = false;
    // A failed save leaves saved_ false: the bar stays, with the typed name intact and Save
    // enabled again.
    saved_ = stored;
    present();
}

void SaveAsWorkflowBar::dismiss() {
    // Refused during a save, so the bar is still there to show a failure.
    if (saving_) return;
    dismissed_ = true;
    present();
}

void SaveAsWorkflowBar::present() {
    // Once saved or dismissed the bar draws nothing.
    setVisible(!saved_ && !dismissed_);
    save_->setEnabled(!saving_);
    save_->setText(saving_ ? QString() : QStringLiteral("Save"));
    name_->setReadOnly(saving_);
    ring_->move((save_->width() - ring_->width()) / 2, (save_->height() - ring_->height()) / 2);
    ring_->setVisible(saving_);
}

void SaveAsWorkflowBar::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(t.colors.accent, 0.3), 1));
    p.setBrush(withAlpha(t.colors.accent, t.dark ? 0.12 : 0.07));
    // The half-pixel inset keeps the one-pixel border inside the widget and on pixel centres, so
    // it is drawn sharp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace fenwa
