#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "conversion/conversion_notifier.h"
#include "core/providers.h"
#include "widgets/face_panel.h"

class QLabel;
class QVBoxLayout;

namespace fenwa {

// Which face a panel shows for a conversion state; a panel rebuilds when its face's inputs change.
enum class ConvertFace { dropZone, reading, chosen, running, done, failed };
ConvertFace convertInputFace(const ConversionState& state);

// "rows", "ratio" and "time" of one result: "x.xx×" is inputBytes / outputBytes (1.00× when a size is below 1).
QString conversionRatioText(qint64 inputBytes, qint64 outputBytes);

// A panel that shows one body per face of the conversion state.
class ConversionFacePanel : public StateFacePanel<ConversionState> {
public:
    using StateFacePanel::StateFacePanel;
};

// Where the source is chosen and the target kind picked, and the run's progress and outcome controls.
class ConvertInputPanel : public ConversionFacePanel {
    Q_OBJECT
public:
    explicit ConvertInputPanel(ProviderContainer& container, QWidget* parent = nullptr);
    ConvertFace face() const { return face_; }
    // A dropped or picked file: refused with a floating message, or taken as the new source.
    void takeFile(const QString& path);

protected:
    void fill(QVBoxLayout* body, const ConversionState& state) override;

private:
    ProviderContainer& container_;
    ConvertFace face_ = ConvertFace::dropZone;
};

// What was found in the file and how the run ended.
class ConvertResultPanel : public ConversionFacePanel {
    Q_OBJECT
public:
    explicit ConvertResultPanel(ProviderContainer& container, QWidget* parent = nullptr);

protected:
    void fill(QVBoxLayout* body, const ConversionState& state) override;
    void refresh(const ConversionState& state) override;

private:
    QPointer<QLabel> rowsSoFar_;  // while a large source is counted
};

}  // namespace fenwa
