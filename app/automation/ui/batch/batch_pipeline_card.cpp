/*
 * Builds the stage card from one batch state and turns each tap or choice on it into a whole new
 * PipelineConfig for the onChange callback. A toggle does not change its own look when tapped; the
 * new look comes with a card built from the new state. The stage and conversion callbacks share
 * one configuration, which takes over the remote folder as it is typed, so a later tap on the same
 * card still carries that text. Free functions settle the mode after a tap, the conversions on
 * offer and the kind a run would use, and the picker shows the result of the last of these.
 */
#include "automation/ui/batch/batch_pipeline_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <memory>

#include "automation/ui/batch/cloud_destination_panel.h"
#include "automation/ui/stage_colors.h"
#include "cloud/ui/cloud_setup_banner.h"
#include "model/enums.h"
#include "model/pipeline_kinds.h"
#include "model/preflight.h"
#include "theme/app_theme.h"
#include "widgets/screen_parts.h"

namespace fenwa {

// Splits the mode into four stage flags, flips the tapped one, clears what cannot go with it and
// puts a mode together again. From convertThenCompress, a tap on comp leaves only conv and gives
// convertOnly.
std::optional<BatchPipelineMode> deriveBatchMode(BatchPipelineMode current, BatchStage tapped) {
    bool conv = modeConverts(current), comp = modeCompresses(current), decomp = modeDecompresses(current),
         cloud = modeUploads(current);
    switch (tapped) {
    // Switching a stage on clears its opposite, because no mode holds decompression together with
    // conversion or compression. Switching one off leaves the other flags as they were, and cloud
    // goes with any of them.
    case BatchStage::conv: conv = !conv; if (conv) decomp = false; break;
    case BatchStage::comp: comp = !comp; if (comp) decomp = false; break;
    case BatchStage::decomp: decomp = !decomp; if (decomp) conv = comp = false; break;
    case BatchStage::cloud: cloud = !cloud; break;
    }
    using M = BatchPipelineMode;
    // The order matters: the test for conv and comp together has to come before the single ones,
    // or a batch that does both would end up as compressOnly and lose its conversion.
    if (decomp) return cloud ? M::decompressThenCloud : M::decompressOnly;
    if (conv && comp) return cloud ? M::fullPipeline : M::convertThenCompress;
    if (comp) return cloud ? M::compressThenCloud : M::compressOnly;
    if (conv) return cloud ? M::convertThenCloud : M::convertOnly;
    if (cloud) return M::cloudOnly;
    // Reached when every flag is off, as after tapping comp in compressOnly. The card's tap
    // handler sends nothing in that case, so one stage stays on.
    return std::nullopt;
}

QList<ConversionOp> offeredBatchConversions(const std::optional<QString>& inputFormat) {
    if (!inputFormat || *inputFormat == QStringLiteral("zl")) return {};
    return runnerConversionsFrom(*inputFormat);
}

PipelineConfig runnableBatchConfig(const BatchState& state) {
    PipelineConfig config = state.config;
    const QList<ConversionOp> offered = offeredBatchConversions(batchInputFormat(state));
    // With an empty offer the stored kind is left alone, which also keeps front() from being
    // called on an empty list.
    if (!offered.isEmpty() && !offered.contains(config.conversionOp)) config.conversionOp = offered.front();
    return config;
}

StageToggle::StageToggle(const QString& label, IconGlyph icon, QColor color, bool active, bool enabled,
                         std::function<void()> onTap, QWidget* parent)
    : QPushButton(label, parent), icon_(icon), color_(color), active_(active) {
    setCheckable(true);
    setChecked(active);
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setMinimumWidth(120);
    // The toggle's look follows the state the card was built from, not the click; a click, a key
    // or the accessible toggle action all arrive here.
    connect(this, &QPushButton::toggled, this, [this, onTap = std::move(onTap)](bool checked) {
        // The restore below always puts the button back to active_, so a user's click arrives here
        // with the opposite value and counts as one tap.
        if (checked == active_) return;
        {
            // Without the blocker the restore would emit toggled a second time for the same click.
            const QSignalBlocker quiet(this);
            setChecked(active_);
        }
        // The callback runs last, after the button is back in its old state, so no member is
        // touched after it even if the owner replaces the card in response.
        if (onTap) onTap();
    });
    // Has to follow setEnabled, since restyle() picks its colours by isEnabled().
    restyle();
}

void StageToggle::restyle() {
    const AppTheme& t = currentTheme();
    QColor fg = t.mutedText(), border = t.colors.divider, fill = Qt::transparent;
    // Disabled is tested first, so a toggle that is both active and disabled gets the dimmed
    // colours, not the stage colour.
    if (!isEnabled()) {
        fg = withAlpha(t.mutedText(), 0.4);
        border = withAlpha(t.colors.divider, 0.4);
    } else if (active_) {
        fg = color_;
        border = withAlpha(color_, 0.5);
        fill = withAlpha(color_, 0.12);
    }
    setIcon(makeIcon(icon_, 14, fg));
    setStyleSheet(QStringLiteral("QPushButton { %1 background: %2; border: 1px solid %3; border-radius: 8px; "
                                 "padding: 7px 14px; }")
                      .arg(fontCss(t.text.labelMedium.font().family(), 12, 700, 0.4) + QStringLiteral(" color: ") +
                               cssColor(fg) + QStringLiteral(";"),
                           cssColor(fill), cssColor(border)));
}

ConversionOpPicker::ConversionOpPicker(QList<ConversionOp> offered, ConversionOp shown,
                                       std::function<void(ConversionOp)> onChoose, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    SearchableSelect<ConversionOp>::Config config;
    config.items = std::vector<ConversionOp>(offered.begin(), offered.end());
    config.labelOf = [](const ConversionOp& op) { return label(op); };
    config.value = shown;
    config.onChanged = [onChoose = std::move(onChoose)](const ConversionOp& op) {
        if (onChoose) onChoose(op);
    };
    select_ = new SearchableSelect<ConversionOp>(std::move(config));
    select_->setAccessibleName(QStringLiteral("Conversion"));
    row->addWidget(select_);
}

namespace {

QLabel* connector() {
    return iconLabel(icons::solid(0xF061), withAlpha(appColors().accent, 0.4), 12);
}

}  // namespace

BatchPipelineCard::BatchPipelineCard(const BatchState& state, const CloudState& cloud, ProviderContainer& container,
                                     std::function<void(PipelineConfig)> onChange, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("batchPipelineCard"));
    const AppTheme& t = currentTheme();
    const PipelineConfig config = state.config;
    const std::optional<QString> format = batchInputFormat(state);
    const QList<ConversionOp> offered = offeredBatchConversions(format);
    // The configuration the card was built from, with the remote folder as last typed: the page
    // keeps the card while that field is edited, and the changes after it keep the text.
    auto current = std::make_shared<PipelineConfig>(config);
    // The lambdas built here live on in child widgets after the constructor returns, so they hold
    // copies of the callback and a shared pointer, not references to arguments.
    auto change = [onChange](PipelineConfig next) {
        if (onChange) onChange(std::move(next));
    };
    // Handles every change from the destination panel, but takes only the folder text into the
    // shared configuration. If "daily/" is typed and COMPRESS is tapped next, the tap copies from
    // current and so sends the new mode together with "daily/".
    auto typed = [current, change](PipelineConfig next) {
        current->cloudRemotePrefix = next.cloudRemotePrefix;
        change(std::move(next));
    };
    // The mode is read when the tap happens, not when the handler is made.
    auto tap = [current, change](BatchStage stage) {
        return [current, change, stage] {
            if (const auto mode = deriveBatchMode(current->mode, stage)) change(current->copyWith({.mode = *mode}));
        };
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    // Every part is built inside its final parent, and the scroll area holds the stage row before
    // it is filled: a styled subtree moved in later would be styled again.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    auto* badge = new QLabel(QStringLiteral("2"), header);
    styleText(badge, t.text.labelSmall, t.scheme.onPrimary);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(20, 20);
    // setStyleSheet replaces the whole sheet, so the existing text is put in front to keep it. The
    // radius of 10 is half the fixed size of 20, which makes the badge round.
    badge->setStyleSheet(badge->styleSheet() + QStringLiteral(" background: %1; border-radius: 10px;").arg(cssColor(t.colors.accent)));
    TextStyle titleStyle = t.text.titleSmall;
    titleStyle.weight = 600;
    auto* title = new QLabel(QStringLiteral("Configure pipeline"), header);
    styleText(title, titleStyle);
    headerRow->addWidget(badge);
    headerRow->addWidget(title);
    if (config.mode == BatchPipelineMode::fullPipeline) {
        auto* tag = new QLabel(QStringLiteral("flagship"), header);
        styleText(tag, t.text.labelSmall, t.colors.accent);
        tag->setStyleSheet(tag->styleSheet() + QStringLiteral(" background: %1; border-radius: 6px; padding: 1px 6px;")
                                                   .arg(cssColor(withAlpha(t.colors.accent, 0.12))));
        headerRow->addWidget(tag);
    }
    headerRow->addStretch();
    column->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no vertical bar, content taller than the area could not be reached, so the minimum
    // height is set from the finished row at the end of the constructor.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* stages = new QWidget;
    scroll->setWidget(stages);
    auto* row = new QHBoxLayout(stages);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Together with the stretch added after the last column, this centres the stages when the card
    // is wider than they are.
    row->addStretch();
    auto newColumn = [row, stages] {
        auto* col = new QWidget(stages);
        auto* v = new QVBoxLayout(col);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(8);
        row->addWidget(col, 0, Qt::AlignTop);
        return col;
    };
    // The cast holds because newColumn() gives each column a QVBoxLayout. The closing stretch
    // keeps the toggle at the top.
    auto fillColumn = [](QWidget* col, StageToggle* toggle, QWidget* under) {
        auto* v = static_cast<QVBoxLayout*>(col->layout());
        v->addWidget(toggle);
        if (under) v->addWidget(under);
        v->addStretch();
    };
    // Level with the toggles, whatever panel hangs under them.
    const int toggleHeight = StageToggle(QStringLiteral("X"), icons::solid(0xF066), QColor(), false, true, {}).sizeHint().height();
    // The arrow gets a toggle's height and sits at the top, so it lines up with the toggles even
    // when a tall panel makes the row higher.
    auto addConnector = [row, toggleHeight] {
        QLabel* arrow = connector();
        arrow->setFixedHeight(toggleHeight);
        arrow->setAlignment(Qt::AlignCenter);
        row->addWidget(arrow, 0, Qt::AlignTop);
    };

    // False when the batch has no format yet. The offer is then empty too, so the row starts with
    // COMPRESS and has no CONVERT column.
    const bool zl = format == QStringLiteral("zl");
    if (!zl && !offered.isEmpty()) {
        // The toggle first, then what hangs under it: the order keyboard focus follows.
        QWidget* col = newColumn();
        auto* toggle = new StageToggle(QStringLiteral("CONVERT"), icons::solid(0xF362), convertStageColor(),
                                       modeConverts(config.mode), true, tap(BatchStage::conv), col);
        QWidget* picker = nullptr;
        if (modeConverts(config.mode)) {
            // Shows the kind a run would use, which may differ from the stored one. Showing it
            // sends no change; the stored kind changes only when the user picks.
            const ConversionOp shown = runnableBatchConfig(state).conversionOp;
            picker = new ConversionOpPicker(
                offered, shown, [current, change](ConversionOp op) { change(current->copyWith({.conversionOp = op})); },
                col);
        }
        fillColumn(col, toggle, picker);
        addConnector();
    }
    // DECOMPRESS takes the place of COMPRESS here. If the mode is still compressOnly, the toggle
    // shows as off, and tapping it gives decompressOnly, because deriveBatchMode() clears the
    // compress flag.
    if (zl) {
        QWidget* col = newColumn();
        fillColumn(col,
                   new StageToggle(QStringLiteral("DECOMPRESS"), icons::solid(0xF065), compressStageColor(),
                                   modeDecompresses(config.mode), true, tap(BatchStage::decomp), col),
                   nullptr);
    } else {
        QWidget* col = newColumn();
        fillColumn(col,
                   new StageToggle(QStringLiteral("COMPRESS"), icons::solid(0xF066), compressStageColor(),
                                   modeCompresses(config.mode), true, tap(BatchStage::comp), col),
                   nullptr);
    }
    addConnector();
    const QList<CloudProviderType> providers = offeredBatchProviders(cloud);
    const bool uploads = modeUploads(config.mode);
    QWidget* col = newColumn();
    if (!providers.isEmpty()) {
        auto* toggle = new StageToggle(QStringLiteral("CLOUD"), icons::solid(0xF0EE), cloudStageColor(), uploads, true,
                                       tap(BatchStage::cloud), col);
        QWidget* destination = nullptr;
        if (uploads) {
            destination = new CloudDestinationPanel(config, providers, cloud, typed, col);
            destination->setMinimumWidth(280);
        }
        fillColumn(col, toggle, destination);
    } else {
        auto* toggle = new StageToggle(QStringLiteral("CLOUD"), icons::solid(0xF0EE), cloudStageColor(), false, false, {}, col);
        toggle->setToolTip(QStringLiteral("Add and verify a cloud provider in the Cloud tab first"));
        QWidget* banner = nullptr;
        // The mode can still contain the upload while no provider is on offer. The toggle is then
        // off and disabled, and the banner below it leads to the set-up.
        if (uploads) {
            banner = new CloudSetupBanner(container, col);
            banner->setMinimumWidth(280);
        }
        fillColumn(col, toggle, banner);
    }
    row->addStretch();
    // Measured only after all columns are filled; earlier, the hint would miss the panels under
    // the toggles.
    scroll->setMinimumHeight(stages->sizeHint().height() + 4);
    column->addWidget(scroll);
}

void BatchPipelineCard::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.colors.borderSubtle, 1));
    p.setBrush(t.scheme.surfaceContainerLow);
    // The half-pixel inset centres the 1 px pen on whole pixels and keeps the outline inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace fenwa
