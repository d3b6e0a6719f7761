#include "cloud/ui/bucket_picker_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/screen_parts.h"

namespace fenwa {

QStringList filterNames(const QStringList& names, const QString& filter) {
    if (filter.isEmpty()) return names;
    const QString needle = filter.toLower();
    QStringList kept;
    for (const QString& name : names)
        if (name.toLower().contains(needle)) kept << name;
    return kept;
}

QString bucketPickerTitle(int count, const QString& noun) {
    return QString::number(count) + QStringLiteral(" accessible ") + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

BucketPickerDialog::BucketPickerDialog(QStringList names, QString noun, QWidget* parent)
    : QDialog(parent), names_(std::move(names)), noun_(std::move(noun)) {
    const AppTheme& t = currentTheme();
    const QString title = bucketPickerTitle(int(names_.size()), noun_);
    setWindowTitle(title);
    setModal(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(12);
    QLabel* heading = textLabel(title, t.text.titleMedium, t.scheme.onSurface);
    heading->setAccessibleName(title);
    column->addWidget(rowOf({iconLabel(icons::solid(0xF1C0), t.scheme.primary, 16), heading}));

    auto* content = new QWidget;
    content->setFixedSize(380, 360);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(8);
    filter_ = new QLineEdit;
    filter_->setPlaceholderText(QStringLiteral("Filter ") + noun_ + QStringLiteral("s…"));
    filter_->setAccessibleName(filter_->placeholderText());
    filter_->setClearButtonEnabled(true);
    filter_->addAction(makeIcon(icons::solid(0xF002), 13, t.mutedText()), QLineEdit::LeadingPosition);
    contentLayout->addWidget(filter_);

    auto* bodyHost = new QWidget;
    body_ = new QStackedLayout(bodyHost);
    list_ = new QListWidget;
    list_->setAccessibleName(title);
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setIconSize(QSize(14, 14));
    empty_ = new QLabel;
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(QStringLiteral("color: %1;").arg(t.mutedText().name()));
    body_->addWidget(list_);
    body_->addWidget(empty_);
    contentLayout->addWidget(bodyHost, 1);
    column->addWidget(content);

    auto* buttons = new QDialogButtonBox;
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    auto take = [this](QListWidgetItem* item) {
        if (!item) return;
        chosen_ = item->text();
        accept();
    };
    connect(list_, &QListWidget::itemClicked, this, take);
    connect(list_, &QListWidget::itemActivated, this, take);
    connect(filter_, &QLineEdit::textChanged, this, &BucketPickerDialog::applyFilter);
    // Enter in the filter takes the selected name, else the first one shown.
    connect(filter_, &QLineEdit::returnPressed, this, [this, take] {
        if (list_->count() == 0) return;
        const QList<QListWidgetItem*> selected = list_->selectedItems();
        take(!selected.isEmpty() ? selected.first() : list_->currentItem() ? list_->currentItem() : list_->item(0));
    });
    applyFilter(QString());
    filter_->setFocus();
}

void BucketPickerDialog::applyFilter(const QString& text) {
    const QStringList shown = filterNames(names_, text);
    const QIcon icon = makeIcon(icons::solid(noun_ == u"container" ? 0xF466 : 0xF1C0), 14, currentTheme().mutedText());
    list_->clear();
    for (const QString& name : shown) list_->addItem(new QListWidgetItem(icon, name));
    if (!shown.isEmpty()) list_->setCurrentRow(0);
    empty_->setText(shown.isEmpty() ? QStringLiteral("No ") + noun_ + QStringLiteral("s match") : QString());
    body_->setCurrentWidget(shown.isEmpty() ? static_cast<QWidget*>(empty_) : list_);
}

QStringList BucketPickerDialog::shownNames() const {
    QStringList names;
    for (int i = 0; i < list_->count(); ++i) names << list_->item(i)->text();
    return names;
}

QString BucketPickerDialog::emptyText() const { return empty_->text(); }

}  // namespace fenwa
