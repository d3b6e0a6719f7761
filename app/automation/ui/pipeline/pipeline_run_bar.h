#pragma once

// The strip below the Pipeline page's cards: what a run will do, the compress switch, the
// default cloud destination, the run button, the run's error, and "Start Fresh" after a run.
// It keeps no state; the page hands it the steps' flags and it watches the chain itself.

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <set>

#include "automation/pipeline_notifier.h"
#include "core/providers.h"
#include "model/active_operation.h"
#include "model/enums.h"
#include "model/settings_notifiers.h"
#include "widgets/tap_control.h"

class QHBoxLayout;
class QLabel;

namespace fenwa {

class CloudProviderPicker;
class StatusRing;

// What the page hands the bar.
struct RunBarInputs {
    bool hasConversion = false;
    bool conversionRunning = false;
    bool hasCompression = false;
    bool compressionRunning = false;
    bool hasUpload = false;
    bool uploading = false;
    std::set<CloudProviderType> configuredProviders;
    bool operator==(const RunBarInputs&) const = default;
};

// "Convert  →  Compress  →  Upload", "Upload" for an upload source alone, "" for nothing.
QString pipelineRunLabel(bool hasConversion, bool hasCompression, bool hasUpload, bool pipeToCompression,
                         bool defaultConfigured);

// Whether the default provider is set and configured.
bool defaultCloudConfigured(const AppSettings& settings, const std::set<CloudProviderType>& configured);

// The run button's text and icon colour on the accent: dark above a relative luminance of 0.3,
// else white.
QColor runButtonForeground(const QColor& accent);

// Everything the bar derives, from its inputs and what it watches.
struct RunBarFace {
    bool somethingToRun = false;
    bool busy = false;
    bool finished = false;
    bool compressPlanned = false;
    bool defaultConfigured = false;
    QString runText;
    std::optional<QString> error;    // shown in the banner
    std::optional<QString> blocked;  // another operation holds what the run needs: Run waits, saying why
    bool runEnabled = false;
    bool operator==(const RunBarFace&) const = default;
};
// `active` is the one-operation marker; a conversion or compression step cannot start while
// another operation holds it.
RunBarFace runBarFace(const RunBarInputs& inputs, const OrchState& orch, const AppSettings& settings,
                      bool pipeToCompression, bool anyStepDone,
                      const std::optional<ActiveOperation>& active = std::nullopt);

// A stage's label chip; active chips take the colour.
class StageChip : public TapControl {
    Q_OBJECT
public:
    StageChip(QString label, QWidget* parent = nullptr);
    void setFace(bool active, bool fixedDot, const QColor& colour, bool tappable);
    bool active() const { return active_; }
    bool fixedDot() const { return dot_; }
    bool tappable() const { return bool(onTapWhenAllowed) && tappable_; }
    std::function<void()> onTapWhenAllowed;
    QSize sizeHint() const override;

protected:
    bool takesFocus() const override { return tappable(); }

private:
    void paintChip(QPainter& p, const QRectF& r) const;
    QString label_;
    bool active_ = false, dot_ = false, tappable_ = false;
    QColor colour_;
    double mix_ = 0;  // 0 inactive, 1 active, animated over 120 ms
    QVariantAnimation anim_;
};

// A small "→", lit or faint.
class StageArrow : public QWidget {
public:
    explicit StageArrow(QWidget* parent = nullptr);
    void setLit(bool lit);
    bool lit() const { return lit_; }
    QSize sizeHint() const override { return {16, 20}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool lit_ = false;
};

// The run button: filled with the accent, a play icon or a spinning ring.
class PipelineRunButton : public QPushButton {
    Q_OBJECT
public:
    explicit PipelineRunButton(QWidget* parent = nullptr);
    void setFace(const QString& text, bool busy, bool enabled);
    bool busy() const { return busy_; }

private:
    void restyle();
    bool busy_ = false;
    StatusRing* ring_;
};

class PipelineRunBar : public QWidget {
    Q_OBJECT
public:
    explicit PipelineRunBar(ProviderContainer& container, QWidget* parent = nullptr);
    void setInputs(const RunBarInputs& inputs);
    const RunBarFace& face() const { return face_; }
    PipelineRunButton* runButton() const { return run_; }
    // "<operation> is running — please wait" while another operation keeps Run from starting.
    QLabel* blockedLine() const { return blocked_; }
    StageChip* compressChip() const { return compress_; }

    // Empties the three steps and the chain's state.
    void startFresh();

private:
    void refresh();
    void keepFocus(const RunBarFace& face, bool showStages);
    void restyle();
    ProviderContainer& container_;
    RunBarInputs inputs_;
    RunBarFace face_;
    QWidget* banner_;
    QLabel* bannerText_;
    QWidget* stages_;
    StageChip* convert_;
    StageArrow* convertArrow_;
    StageChip* compress_;
    StageArrow* compressArrow_;
    CloudProviderPicker* picker_;
    QWidget* divider_;
    QLabel* blocked_;
    QWidget* runHolder_;
    PipelineRunButton* run_;
    QPushButton* fresh_;
};

}  // namespace fenwa
