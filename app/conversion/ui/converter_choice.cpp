/*
 * Builds a row that shows the source format as a coloured chip and offers target formats in a
 * select. The constructor creates the widgets, calls restyle() once, and then leaves it to
 * ThemeHub's change signal to call it again. The dot and the chip both take their colour from
 * formatDotColour(), so they agree under each theme. A pick in the select goes straight to the
 * caller's callback; the row keeps no copy of the chosen kind.
 */
#include "conversion/ui/converter_choice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "model/pipeline_kinds.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

namespace fenwa {

namespace {

// A round dot of one colour.
class FormatDot : public QWidget {
public:
    FormatDot(QString format, int size) : format_(std::move(format)) { setFixedSize(size, size); }

protected:
    // The colour is looked up on each paint rather than stored, so after a theme change a repaint
    // is enough.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(formatDotColour(format_));
        p.drawEllipse(QRectF(rect()));
    }

private:
    QString format_;
};

}  // namespace

// Matching ignores case, so "JSON" and "json" give the same colour; an unknown or empty format
// falls through to neutral.
QColor formatDotColour(const QString& format) {
    const AppColors& c = appColors();
    const QString key = format.toLower();
    if (key == QLatin1String("parquet")) return c.accent;
    if (key == QLatin1String("json")) return c.info;
    if (key == QLatin1String("csv")) return c.success;
    if (key == QLatin1String("tsv")) return c.teal;
    if (key == QLatin1String("ndjson")) return c.purple;
    return c.neutral;
}

ConverterChoice::ConverterChoice(const QString& sourceFormat, ConversionOp selected, QList<ConversionOp> offered,
                                 std::function<void(ConversionOp)> onChanged, QWidget* parent)
    : QWidget(parent), source_(sourceFormat) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* from = new QLabel(QStringLiteral("From"));
    chip_ = new QWidget;
    chip_->setObjectName(QStringLiteral("formatChip"));
    chip_->setAttribute(Qt::WA_StyledBackground);
    auto* chipRow = new QHBoxLayout(chip_);
    chipRow->setContentsMargins(8, 3, 8, 3);
    chipRow->setSpacing(6);
    chipText_ = new QLabel(sourceFormat.toUpper());
    chipText_->setAccessibleName(QStringLiteral("From ") + sourceFormat.toUpper());
    chipRow->addWidget(new FormatDot(sourceFormat, 8));
    chipRow->addWidget(chipText_);
    arrow_ = new QLabel;
    auto* to = new QLabel(QStringLiteral("To"));
    // Kept so that restyle() can recolour both captions; this must be filled before the restyle()
    // call below.
    captions_ = {from, to};

    SearchableSelect<ConversionOp>::Config config;
    config.items = std::vector<ConversionOp>(offered.begin(), offered.end());
    config.labelOf = [](const ConversionOp& op) { return targetFormatOf(op).toUpper(); };
    config.value = selected;
    // The callback may be empty, and calling an empty std::function would throw, hence the check.
    config.onChanged = [onChanged](const ConversionOp& op) {
        if (onChanged) onChanged(op);
    };
    config.options.width = 116;
    select_ = new SearchableSelect<ConversionOp>(std::move(config));
    select_->setAccessibleName(QStringLiteral("Target format"));

    row->addWidget(from);
    chip_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);  // as tall as its text, not the row
    row->addWidget(chip_, 0, Qt::AlignVCenter);
    row->addWidget(arrow_);
    row->addWidget(to);
    row->addWidget(select_);
    row->addStretch();
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &ConverterChoice::restyle);
}

void ConverterChoice::restyle() {
    const AppTheme& t = currentTheme();
    for (QWidget* caption : captions_) styleText(caption, t.text.labelMedium, t.mutedText());
    const QColor colour = formatDotColour(source_);
    // The selector names the chip's object name so that the background and radius don't spread to
    // the labels inside it.
    chip_->setStyleSheet(QStringLiteral("QWidget#formatChip { background: %1; border-radius: 9px; }")
                             .arg(cssColor(withAlpha(colour, t.dark ? 0.2 : 0.12))));
    TextStyle chipStyle = t.text.labelMedium;
    chipStyle.weight = 700;
    styleText(chipText_, chipStyle, colour);
    // A pixmap has its colour and resolution baked in, so the arrow is drawn anew on each restyle.
    arrow_->setPixmap(iconPixmap(icons::solid(0xF061), 12, t.mutedText(), devicePixelRatioF()));
}

}  // namespace fenwa
