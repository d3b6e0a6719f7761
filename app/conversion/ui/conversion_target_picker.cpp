/*
 * Builds a single row that shows the source format and lets the user pick a conversion by its
 * target format. The constructor lays out the widgets and gives the select its items, labels and
 * callback; colours, fonts and the arrow's picture are left to restyle(), which runs once at the
 * end of construction and again whenever the theme hub reports a change. A pick goes straight to
 * the caller's callback, and the row keeps no copy of it.
 */
#include "conversion/ui/conversion_target_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "model/pipeline_kinds.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

namespace fenwa {

ConversionTargetPicker::ConversionTargetPicker(const QString& sourceFormat, ConversionOp selected,
                                               QList<ConversionOp> offered,
                                               std::function<void(ConversionOp)> onChanged, QWidget* parent)
    : QWidget(parent), source_(sourceFormat) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* from = new QLabel(QStringLiteral("From"));
    chip_ = new QWidget;
    chip_->setObjectName(QStringLiteral("formatChip"));
    auto* chipRow = new QHBoxLayout(chip_);
    chipRow->setContentsMargins(8, 3, 8, 3);
    chipRow->setSpacing(6);
    auto* dot = new QLabel;
    dot->setObjectName(QStringLiteral("formatDot"));
    dot->setFixedSize(7, 7);
    chipText_ = new QLabel(sourceFormat.toUpper());
    chipText_->setAccessibleName(QStringLiteral("From ") + sourceFormat.toUpper());
    chipRow->addWidget(dot);
    chipRow->addWidget(chipText_);
    arrow_ = new QLabel;
    auto* to = new QLabel(QStringLiteral("To"));
    captions_ = {from, to};

    SearchableSelect<ConversionOp>::Config config;
    config.items = std::vector<ConversionOp>(offered.begin(), offered.end());
    // The label is the target format alone, so two offered kinds with the same target would read
    // alike in the list.
    config.labelOf = [](const ConversionOp& op) { return targetFormatOf(op).toUpper(); };
    config.value = selected;
    // Calling an empty std::function throws, so a picker made without a callback drops the pick
    // here.
    config.onChanged = [onChanged](const ConversionOp& op) {
        if (onChanged) onChanged(op);
    };
    config.options.width = 160;
    select_ = new SearchableSelect<ConversionOp>(std::move(config));
    select_->setAccessibleName(QStringLiteral("Target format"));

    row->addWidget(from);
    chip_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);  // as tall as its text, not the row
    row->addWidget(chip_, 0, Qt::AlignVCenter);
    row->addWidget(arrow_);
    row->addWidget(to);
    row->addWidget(select_);
    row->addStretch();
    // Reads captions_, chip_, chipText_ and arrow_, so it has to come after all four are set.
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &ConversionTargetPicker::restyle);
}

void ConversionTargetPicker::restyle() {
    const AppTheme& t = currentTheme();
    for (QWidget* caption : captions_) styleText(caption, t.text.labelMedium, t.mutedText());
    const QColor accent = t.scheme.tertiary;
    // The rules name the two objects because a plain QWidget rule on the chip would also paint the
    // label inside it.
    chip_->setStyleSheet(
        QStringLiteral("QWidget#formatChip { background: %1; border-radius: 9px; } QLabel#formatDot { background: %2; "
                       "border-radius: 3px; }")
            .arg(cssColor(withAlpha(accent, t.dark ? 0.2 : 0.12)), cssColor(accent)));
    TextStyle chipStyle = t.text.labelMedium;
    chipStyle.weight = 700;
    styleText(chipText_, chipStyle, t.scheme.onSurface);
    // The colour is drawn into the pixmap, so a theme change needs a new one.
    arrow_->setPixmap(iconPixmap(icons::solid(0xF061), 12, t.mutedText(), devicePixelRatioF()));
}

}  // namespace fenwa
