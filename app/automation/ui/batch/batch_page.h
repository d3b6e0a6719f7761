#pragma once

// The batch tab: the source panel (step 1), the summary, progress, result card and file list,
// the bottom bar with the pipeline card (step 2) and the run actions, the save-as-workflow bar
// after a run, and the workflow sidebar on the right. Everything it shows comes from the
// notifiers; it keeps only the drag flag of its source panel and the sidebar's expanded flag.

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "automation/batch_inputs.h"
#include "automation/batch_notifier.h"
#include "cloud/accounts/cloud_state.h"
#include "core/providers.h"
#include "model/active_operation.h"

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace fenwa {

class BatchFileList;
class BatchResultCard;
class SaveAsWorkflowBar;
class WorkflowSidebar;

// Which controls of the page may be used.
struct BatchControls {
    bool inputs = true;  // pick files, pick folder, drop, "Change", "Start fresh"
    bool run = true;     // the Run button
    bool operator==(const BatchControls&) const = default;
};
// While the batch's run or one of its uploads is alive no input changes; another operation
// blocks the Run button.
BatchControls batchControls(const BatchState& state, bool runAlive, const std::optional<ActiveOperation>& active);

// "<label> is running — please wait" while another operation runs, else empty.
QString batchRunBlockedText(const std::optional<ActiveOperation>& active);
// The bold line above the file list; a cancelled batch whose run is still alive is finishing the
// step it was in.
QString batchSummaryText(const BatchState& state, bool runAlive);
// currentIndex over the item count, 0..1.
double batchProgress(const BatchState& state);
// "Run Compress on 3 files"
QString batchRunLabel(const BatchState& state);
// "CSV", "Excel", "OpenZL", any other key as it is.
QString batchFormatName(const QString& key);

// The "Run batch?" dialog: the plan of the batch; accepted with the configuration to run.
class BatchPlanPanel : public QDialog {
    Q_OBJECT
public:
    BatchPlanPanel(const BatchState& state, const CloudState& cloud, QWidget* parent = nullptr);
    PipelineConfig config() const { return config_; }

private:
    QWidget* plan(const BatchState& state, const CloudState& cloud);
    void addUpload(QBoxLayout* body, const CloudState& cloud);
    void addLocalCopies(QBoxLayout* body, const QString& target);
    PipelineConfig config_;
};

// The page's file and folder dialogs and its message bar; once the page is gone they open
// nothing and say it is not shown.
class BatchPageDialogs : public BatchInputDialogs {
public:
    explicit BatchPageDialogs(QWidget* page) : page_(page) {}
    QCoro::Task<QStringList> pickFiles(QStringList extensions) override;
    QCoro::Task<std::optional<QString>> pickFolder(QString title) override;
    QCoro::Task<std::optional<QString>> chooseFileType(std::vector<std::pair<QString, QStringList>> groups) override;
    void showMessage(QString text, int seconds) override;
    bool pageShown() const override;

private:
    QPointer<QWidget> page_;
};

// Step 1: pick buttons or the chosen source, and a drop target in both states.
class BatchSourcePanel : public QFrame {
    Q_OBJECT
public:
    BatchSourcePanel(QWidget* parent = nullptr);
    bool dragOver() const { return dragOver_; }
    std::function<void()> onPickFiles, onPickFolder;
    std::function<void(QStringList)> onDrop;
    void show(const BatchState& state, bool inputsEnabled);

protected:
    void paintEvent(QPaintEvent*) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    std::optional<BatchState> state_;
    bool enabled_ = true;
    bool dragOver_ = false;
};

class BatchPage : public QWidget {
    Q_OBJECT
public:
    explicit BatchPage(ProviderContainer& container, QWidget* parent = nullptr);
    ~BatchPage() override;
    BatchControls controls() const { return controls_; }
    BatchFileList* fileList() const { return list_; }
    WorkflowSidebar* workflowSidebar() const { return sidebar_; }
    SaveAsWorkflowBar* saveAsWorkflowBar() const { return saveBar_; }

    // Opens the plan dialog; on its run button sets the configuration and starts the run.
    QCoro::Task<void> confirmAndRunBatch();

private:
    void refresh();
    void rebuildBottom(const BatchState& state, bool otherRunning);
    void rebuildResult(const BatchState& state);
    void updateSaveBar(const BatchState& state);
    QCoro::Task<bool> saveAsWorkflow(QString name);
    BatchNotifier& batch() const;

    ProviderContainer& container_;
    std::shared_ptr<BatchPageDialogs> dialogs_;
    BatchControls controls_;
    BatchSourcePanel* source_;
    QWidget* middle_;
    QLabel* summary_;
    QProgressBar* progress_;
    QVBoxLayout* resultHolder_;
    BatchResultCard* result_ = nullptr;
    BatchFileList* list_;
    WorkflowSidebar* sidebar_;
    QVBoxLayout* saveBarHolder_;
    SaveAsWorkflowBar* saveBar_ = nullptr;
    QWidget* bottom_;
    QVBoxLayout* bottomColumn_;
    QWidget* bottomBody_ = nullptr;
    struct BottomKey {
        PipelineConfig config;
        std::optional<QString> format;
        BatchRunState runState;
        size_t count;
        BatchControls controls;
        QString blocked;
        std::map<CloudProviderType, std::vector<CloudProfile>> profiles;
        bool operator==(const BottomKey&) const = default;
    };
    std::optional<BottomKey> bottomKey_;
    std::optional<QString> typedPrefix_;  // the remote folder as last typed into the shown field
};

}  // namespace fenwa
