#pragma once

// The batch page's right-hand column: the saved-workflow list in wide windows while expanded,
// else the narrow strip of workflow names; a handle on its left edge switches them, and in
// narrow windows the handle and the strip open the list in a dialog instead.

#include <QDialog>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>

#include "automation/ui/workflows/saved_workflow_list.h"
#include "core/providers.h"
#include "widgets/tap_control.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace fenwa {

class WorkflowScreenDialogs;

inline constexpr int kWideWindowWidth = 1100;
inline constexpr int kWorkflowSidebarWidth = 210;
inline constexpr int kWorkflowStripWidth = 78;

// One workflow in the strip: its name and a dot per stage; its tooltip is the mode.
class WorkflowStripItem : public QWidget {
    Q_OBJECT
public:
    WorkflowStripItem(const SavedWorkflow& workflow, bool applied, QWidget* parent = nullptr);
    bool applied() const { return applied_; }
    // As high as its name needs on the lines of the strip's width.
    QSize sizeHint() const override;
    // The name as drawn: whole, broken at spaces (or inside a word too long for a line).
    QStringList nameLines() const;
    // The width of a line of the name, and its font.
    static int nameWidth();
    static QFont nameFont();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SavedWorkflow workflow_;
    bool applied_;
};

// "Work", "Flows" with the number of workflows, and one item per workflow. The whole strip is
// one tap target.
class WorkflowStrip : public TapControl {
    Q_OBJECT
public:
    explicit WorkflowStrip(QWidget* parent = nullptr);
    void setInputs(const WorkflowList& workflows, const std::optional<QString>& appliedId);
    QList<WorkflowStripItem*> items() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    WorkflowList workflows_;
    std::optional<QString> appliedId_;
    bool built_ = false;
    QLabel* work_;
    QLabel* flows_;
    QLabel* badge_;
    QScrollArea* scroll_;
    QWidget* body_ = nullptr;
};

// The list in a dialog 60 % of the window's height tall, with the inputs of the moment it opened.
class WorkflowListDialog : public QDialog {
    Q_OBJECT
public:
    WorkflowListDialog(ProviderContainer& container, WorkflowListInputs inputs, QWidget* window);
    ~WorkflowListDialog() override;
    SavedWorkflowList* list() const { return list_; }

private:
    ProviderContainer& container_;
    std::shared_ptr<WorkflowScreenDialogs> dialogs_;
    SavedWorkflowList* list_;
};

class WorkflowSidebar : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowSidebar(ProviderContainer& container, QWidget* parent = nullptr);
    ~WorkflowSidebar() override;

    bool expanded() const { return expanded_; }
    // The window is at least 1100 pixels wide.
    bool wide() const;
    // The list is shown (wide and expanded); else the strip.
    bool showsList() const { return wide() && expanded_; }
    // 210 with the list, 78 with the strip; the shown width animates towards it.
    int targetWidth() const { return showsList() ? kWorkflowSidebarWidth : kWorkflowStripWidth; }
    // Whether the apply buttons may be used (not while the batch's run or uploads are alive).
    void setApplyAllowed(bool allowed);

    SavedWorkflowList* list() const { return list_; }
    WorkflowStrip* strip() const { return strip_; }
    TapControl* handle() const { return handle_; }
    // The dialog the handle or the strip opened in a narrow window, while it is open.
    WorkflowListDialog* listDialog() const { return dialog_; }

    // What a tap on the handle does: toggle in a wide window, the dialog in a narrow one.
    void toggle();
    void openListDialog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    WorkflowListInputs currentInputs() const;
    void refresh();
    void layoutContent();
    void placeHandle();

    ProviderContainer& container_;
    std::shared_ptr<WorkflowScreenDialogs> dialogs_;
    bool expanded_ = true;
    bool applyAllowed_ = true;
    QPointer<QWidget> watchedWindow_;
    SavedWorkflowList* list_;
    WorkflowStrip* strip_;
    QPointer<TapControl> handle_;  // a child of the widget beside the sidebar
    QPointer<WorkflowListDialog> dialog_;
    QVariantAnimation widthAnim_;
    double shownWidth_ = kWorkflowSidebarWidth;
    int lastTarget_ = kWorkflowSidebarWidth;
};

}  // namespace fenwa
