#pragma once

// "Train New Profile": names a profile, picks its type and samples, runs the training and shows
// its progress and result. The dialog draws its TrainingSession and forwards its buttons.

#include <QDialog>

#include <optional>

#include "compression/profile_presets.h"
#include "compression/training_session.h"
#include "core/providers.h"
#include "widgets/face_panel.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace fenwa {

// "42s", "1m 15s" (no leading zeros).
QString trainingElapsedText(int seconds);
// "CSV · JSON · Parquet  ·  Expected 5–9×"
QString presetSummaryText(const BuiltInProfilePreset& preset);

class TrainingView : public StateFacePanel<TrainingState> {
    Q_OBJECT
public:
    TrainingView(TrainingSession& session, std::optional<BuiltInProfilePreset> preset, QDialog* dialog);

protected:
    void fill(QVBoxLayout* body, const TrainingState& state) override;
    void refresh(const TrainingState& state) override;

private:
    void fillSetup(QVBoxLayout* body, const TrainingState& state);
    void fillRunning(QVBoxLayout* body, const TrainingState& state);
    void fillDone(QVBoxLayout* body, const TrainingState& state);
    void pickFiles();
    void pickFolder();
    void reportWhenDone(QCoro::Task<int> adding);
    void report(int skipped);

    TrainingSession& session_;
    std::optional<BuiltInProfilePreset> preset_;
    QDialog* dialog_;
    QLineEdit* name_ = nullptr;
    QPushButton* train_ = nullptr;
    QLabel* typeDescription_ = nullptr;
    QLabel* elapsed_ = nullptr;
};

class TrainProfileDialog : public QDialog {
    Q_OBJECT
public:
    TrainProfileDialog(ProviderContainer& container, std::optional<BuiltInProfilePreset> preset,
                       QWidget* parent = nullptr, TrainingSession::Trainer trainer = {});
    ~TrainProfileDialog() override;
    TrainingSession& session() { return *session_; }

protected:
    void done(int result) override;

private:
    TrainingSession* session_;
};

// Opens the dialog (window-modal) and relists the trained profiles when it closes, whatever its outcome.
void showTrainProfileDialog(ProviderContainer& container, std::optional<BuiltInProfilePreset> preset, QWidget* parent);

}  // namespace fenwa
