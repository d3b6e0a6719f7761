/*
 * Turns a pipeline configuration into a short list of tags and paints them as a row of coloured
 * boxes. workflowStageTags() picks the texts and kinds, TagStrip measures and paints them, and the
 * scroll area around the strip clips and scrolls the row. The tags are computed once at
 * construction, so a changed configuration needs a new widget. On a theme change the strip
 * repaints and the scroll area resizes it and adopts its new height.
 */
#include "automation/ui/workflow_stage_tags.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

#include "automation/batch_state.h"
#include "automation/ui/stage_colors.h"
#include "cloud/accounts/cloud_providers.h"
#include "model/pipeline_kinds.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

namespace fenwa {

QString providerShortName(CloudProviderType provider) { return cloudProvider(provider).shortName; }

QList<StageTag> workflowStageTags(const PipelineConfig& config) {
    QList<StageTag> tags;
    if (config.needsConversion())
        tags.push_back({sourceFormatOf(config.conversionOp).toUpper() + QStringLiteral("→") +
                            targetFormatOf(config.conversionOp).toUpper(),
                        StageTagKind::convert});
    // Decompression is tested first, so a mode adds at most one compress tag. A CSV to Parquet
    // conversion that is then compressed and uploaded to S3 gives "CSV→PARQUET", ".zl", "S3".
    if (modeDecompresses(config.mode))
        tags.push_back({QStringLiteral("DECOMP"), StageTagKind::compress});
    else if (modeCompresses(config.mode))
        tags.push_back({QStringLiteral(".zl"), StageTagKind::compress});
    // A cloud step may have no provider chosen yet; the generic text covers that case, so the
    // empty optional is not read.
    if (hasCloudStep(config.mode))
        tags.push_back({config.cloudProviderType ? providerShortName(*config.cloudProviderType) : QStringLiteral("CLOUD"),
                        StageTagKind::cloud});
    return tags;
}

namespace {

constexpr int kTagPadding = 6;
constexpr int kChevronWidth = 14;

QFont tagFont() {
    QFont f = currentTheme().text.labelSmall.font();
    f.setPixelSize(10);
    f.setWeight(QFont::Bold);
    return f;
}

QColor tagColor(StageTagKind kind) {
    switch (kind) {
    case StageTagKind::convert: return convertStageColor();
    case StageTagKind::compress: return compressStageColor();
    case StageTagKind::cloud: return cloudStageColor();
    }
    // Reached only by a value outside the enum; the function must still return a colour.
    return compressStageColor();
}

// The painted tags; the scroll area around it clips and scrolls them.
class TagStrip : public QWidget {
public:
    explicit TagStrip(QList<StageTag> tags) : tags_(std::move(tags)) {
        // Mouse events pass through to the scroll area's viewport as if the strip were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] {
            updateGeometry();
            update();
        });
    }
    QSize sizeHint() const override {
        if (tags_.isEmpty()) return {0, 0};
        const QFontMetrics fm(tagFont());
        // Must add up the same widths as paintEvent(), or the last tag is cut. Text widths 40, 20
        // and 12 give boxes of 52, 32 and 24, plus two chevrons of 14: 136 pixels.
        int width = 0;
        for (const StageTag& tag : tags_) width += fm.horizontalAdvance(tag.text) + 2 * kTagPadding;
        return {width + kChevronWidth * int(tags_.size() - 1), fm.height() + 4};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (tags_.isEmpty()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = tagFont();
        const QFontMetrics fm(font);
        p.setFont(font);
        const int h = fm.height() + 4;
        const QColor chevron = withAlpha(currentTheme().mutedText(), 0.7);
        int x = 0;
        for (int i = 0; i < tags_.size(); ++i) {
            if (i > 0) {
                const QPixmap glyph = iconPixmap(icons::solid(0xF054), 8, chevron, devicePixelRatioF());
                p.drawPixmap(x + (kChevronWidth - 8) / 2, (h - 8) / 2, glyph);
                x += kChevronWidth;
            }
            const QRect box(x, 0, fm.horizontalAdvance(tags_[i].text) + 2 * kTagPadding, h);
            p.setPen(Qt::NoPen);
            p.setBrush(tagColor(tags_[i].kind));
            p.drawRoundedRect(box, 4, 4);
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignCenter, tags_[i].text);
            // QRect::right() is x + width - 1, so a box of width 52 at 0 ends at 51 and the next
            // chevron's slot starts at 52.
            x = box.right() + 1;
        }
    }

private:
    QList<StageTag> tags_;
};

}  // namespace

WorkflowStageTags::WorkflowStageTags(const PipelineConfig& config, QWidget* parent)
    : QScrollArea(parent), tags_(workflowStageTags(config)) {
    setObjectName(QStringLiteral("workflowStageTags"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    auto* strip = new TagStrip(tags_);
    setWidget(strip);
    // The strip keeps its full width so that it can be scrolled. The scroll area will not resize
    // it, which is why adjustSize() is called here and after each theme change.
    setWidgetResizable(false);
    strip->adjustSize();
    setFixedHeight(strip->sizeHint().height());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QStringList texts;
    for (const StageTag& tag : tags_) texts << tag.text;
    setAccessibleName(texts.join(QStringLiteral(", ")));
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this, strip] {
        strip->adjustSize();
        setFixedHeight(strip->sizeHint().height());
    });
}

void WorkflowStageTags::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // Equal amounts count as upright: (0, 120) and (60, 60) are ignored and travel on to the
    // parent, while (120, 30) scrolls the tags.
    if (std::abs(delta.x()) <= std::abs(delta.y())) {
        event->ignore();
        return;
    }
    QScrollArea::wheelEvent(event);
}

}  // namespace fenwa
