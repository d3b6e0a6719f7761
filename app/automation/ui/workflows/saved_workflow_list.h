#pragma once

// The saved workflows of the batch page: a header with "New", a "Matching" section for the loaded
// batch's format and an "All" section, one card per workflow. Everything shown comes from the
// inputs; the list keeps no state of its own.

#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "cloud/accounts/cloud_profile.h"
#include "model/workflows_notifier.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace fenwa {

// The format key a workflow reads ("csv"), or none when it does not convert.
std::optional<QString> workflowSourceFormat(const SavedWorkflow& workflow);
// True for a workflow that reads any input, or one that reads the batch's format.
bool matchesBatchFormat(const SavedWorkflow& workflow, const std::optional<QString>& batchFormat);
// True when the workflow uploads but its provider or its chosen profile has no verified profile.
bool workflowNeedsCloudFix(const SavedWorkflow& workflow, const ProfilesByProvider& profiles);
bool canApplyWorkflow(const SavedWorkflow& workflow, const std::optional<QString>& batchFormat, bool needsCloudFix);

struct WorkflowListActions {
    std::function<void(const SavedWorkflow&)> apply = {};
    std::function<void(const SavedWorkflow&)> edit = {};
    std::function<void(const QString&)> remove = {};
    std::function<void()> create = {};
};

struct WorkflowListInputs {
    WorkflowList workflows = {};
    std::optional<QString> batchFormat = std::nullopt;
    std::optional<QString> appliedId = std::nullopt;
    ProfilesByProvider profiles = {};
    bool applyAllowed = true;  // false while a batch run or its uploads are alive
    // Why the stored list is not shown (it could not be read), above the cards; none when it was read.
    std::optional<QString> unreadableNote = std::nullopt;
    bool operator==(const WorkflowListInputs&) const = default;
};

struct WorkflowCardFlags {
    bool applied = false;
    bool needsCloudFix = false;
    bool matching = false;
};

// One workflow: name and actions menu, stage tags, mode, remote prefix, the cloud warning, and
// the action line of an applied or matching card.
class SavedWorkflowCard : public QFrame {
    Q_OBJECT
public:
    SavedWorkflowCard(const SavedWorkflow& workflow, const std::optional<QString>& batchFormat, WorkflowCardFlags flags,
                      bool applyAllowed, const WorkflowListActions& actions, QWidget* parent = nullptr);
    const WorkflowCardFlags& flags() const { return flags_; }
    const SavedWorkflow& workflow() const { return workflow_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SavedWorkflow workflow_;
    WorkflowCardFlags flags_;
};

class SavedWorkflowList : public QWidget {
    Q_OBJECT
public:
    explicit SavedWorkflowList(WorkflowListActions actions, QWidget* parent = nullptr);
    // Redraws when the inputs differ from the shown ones.
    void setInputs(WorkflowListInputs inputs);
    const WorkflowListInputs& inputs() const { return inputs_; }
    // The cards in display order ("Matching" first).
    QList<SavedWorkflowCard*> cards() const;
    // Opacity of the "All" section: 1 without a batch format, 0.38 with one.
    double allSectionOpacity() const { return allOpacity_; }
    bool compactHeader() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void layoutHeader();

    WorkflowListActions actions_;
    WorkflowListInputs inputs_;
    bool built_ = false;
    double allOpacity_ = 1;
    QLabel* title_;
    QPushButton* newButton_;
    QToolButton* newIcon_;
    QVBoxLayout* bodyHolder_;
    QWidget* body_ = nullptr;
};

}  // namespace fenwa
