#pragma once

// Step 2 of the batch page: the stage toggles, the conversion picker and the cloud column. The
// card keeps no state; every change goes to its callback as a new configuration.

#include <QColor>
#include <QList>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

#include "automation/batch_state.h"
#include "cloud/accounts/cloud_state.h"
#include "theme/icons.h"
#include "widgets/searchable_select.h"

namespace fenwa {

class ProviderContainer;

enum class BatchStage { conv, comp, decomp, cloud };

// The mode after tapping a stage; none when that would switch the last stage off.
std::optional<BatchPipelineMode> deriveBatchMode(BatchPipelineMode current, BatchStage tapped);

// The conversion kinds the runner can run on the batch's input format (none for no format or "zl";
// none for workbooks, whose kinds write a file per worksheet).
QList<ConversionOp> offeredBatchConversions(const std::optional<QString>& inputFormat);

// The configuration a run of this batch uses: a conversion kind the input does not offer is
// replaced by the first one it does, which is also what the picker shows.
PipelineConfig runnableBatchConfig(const BatchState& state);

// A flat chip for one stage: active, inactive or disabled.
class StageToggle : public QPushButton {
    Q_OBJECT
public:
    StageToggle(const QString& label, IconGlyph icon, QColor color, bool active, bool enabled,
                std::function<void()> onTap, QWidget* parent = nullptr);
    bool isActive() const { return active_; }

private:
    void restyle();
    IconGlyph icon_;
    QColor color_;
    bool active_;
};

// A select of the offered conversion kinds by their labels.
class ConversionOpPicker : public QWidget {
    Q_OBJECT
public:
    ConversionOpPicker(QList<ConversionOp> offered, ConversionOp shown, std::function<void(ConversionOp)> onChoose,
                       QWidget* parent = nullptr);
    SearchableSelect<ConversionOp>* select() const { return select_; }

private:
    SearchableSelect<ConversionOp>* select_;
};

class BatchPipelineCard : public QWidget {
    Q_OBJECT
public:
    // The cloud column offers the providers with a verified profile; without any, its set-up banner.
    BatchPipelineCard(const BatchState& state, const CloudState& cloud, ProviderContainer& container,
                      std::function<void(PipelineConfig)> onChange, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace fenwa
