#pragma once

// Adds a watch folder or edits one: name, watched directory, workflow, debounce, retries and the
// output directory, checked when the filled button is pressed and saved through the notifier.
// Directories must be full paths and a directory is watched by one folder only; a save that fails
// keeps the dialog open and says why; under the output directory it says whether it will be created.

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "automation/watch_folder_notifier.h"
#include "core/providers.h"
#include "widgets/searchable_select.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QProgressBar;

namespace fenwa {

inline constexpr int kMinDebounceSecs = 1;
inline constexpr int kMaxDebounceSecs = 3600;
inline constexpr int kMinRetries = 0;
inline constexpr int kMaxRetries = 10;

// The dialog's text fields and chosen workflow.
struct WatchFolderForm {
    QString name = QString();
    QString watchPath = QString();
    QString workflowId = QString();  // empty: none chosen
    QString debounceSecs = QStringLiteral("5");
    QString maxRetries = QStringLiteral("3");
    QString outputPath = QString();

    static WatchFolderForm of(const WatchFolder& folder);

    // The message of each failing field; all empty when the form can be saved.
    struct Errors {
        QString name = QString();
        QString watchPath = QString();
        QString workflow = QString();
        QString debounceSecs = QString();
        QString maxRetries = QString();
        QString outputPath = QString();
        bool any() const;
        bool operator==(const Errors&) const = default;
    };
    Errors validate() const;

    // The new folder, or `existing` with the form's six values; fields trimmed.
    WatchFolder toFolder(const std::optional<WatchFolder>& existing) const;
};

class WatchFolderDialog : public QDialog {
    Q_OBJECT
public:
    WatchFolderDialog(ProviderContainer& container, std::optional<WatchFolder> folder, QWidget* parent = nullptr);

    // The folder picker behind "Browse": resolves to the chosen folder, or none.
    using FolderPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString title)>;
    void setFolderPicker(FolderPicker picker) { picker_ = std::move(picker); }

    WatchFolderForm form() const;
    bool isSaving() const { return saving_; }
    QLineEdit* nameInput() const { return name_; }
    QLineEdit* watchInput() const { return watch_; }
    SearchableSelect<QString>* workflowSelect() const { return workflow_; }
    // As a choice in the drop-down.
    void chooseWorkflow(const QString& id);
    QLineEdit* debounceInput() const { return debounce_; }
    QLineEdit* retriesInput() const { return retries_; }
    QLineEdit* outputInput() const { return output_; }
    QPushButton* browseWatchButton() const { return browseWatch_; }
    QPushButton* browseOutputButton() const { return browseOutput_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The messages shown under the fields, in form order.
    QStringList shownErrors() const;
    // Under the output directory: whether the folder exists or will be created; hidden when it exists.
    QLabel* outputNote() const { return outputNote_; }
    // Says that workflows a watch folder cannot run are not listed; hidden when there are none.
    QLabel* workflowNote() const { return workflowNote_; }
    // Why the last save failed; hidden otherwise.
    QLabel* saveError() const { return saveError_; }

    QCoro::Task<void> save();

private:
    void fillWorkflows(const std::vector<SavedWorkflow>& workflows);
    void showErrors(const WatchFolderForm::Errors& errors);
    void setSaving(bool saving);
    QCoro::Task<void> browse(QLineEdit* field, QString title);
    QCoro::Task<void> describeOutputFolder(QString path);

    ProviderContainer& container_;
    std::optional<WatchFolder> folder_;
    QString workflowId_;
    FolderPicker picker_;
    bool saving_ = false;
    QLineEdit* name_;
    QLineEdit* watch_;
    SearchableSelect<QString>* workflow_;
    QHash<QString, QString> workflowNames_;
    QHash<QString, QString> refusedWorkflows_;  // id -> why a watch folder cannot run it
    QLabel* workflowNote_;
    QLineEdit* debounce_;
    QLineEdit* retries_;
    QLineEdit* output_;
    QPushButton* browseWatch_;
    QPushButton* browseOutput_;
    QPushButton* cancel_;
    QPushButton* save_;
    QProgressBar* spinner_;
    QLabel* nameError_;
    QLabel* watchError_;
    QLabel* workflowError_;
    QLabel* debounceError_;
    QLabel* retriesError_;
    QLabel* outputError_;
    QLabel* outputNote_;
    QLabel* saveError_;
    QTimer outputCheck_;
};

// Opens the dialog modally over `parent`; completes when it closes.
QCoro::Task<void> showWatchFolderDialog(QWidget* parent, ProviderContainer& container, std::optional<WatchFolder> folder);

// "Delete Watch Folder": true only when "Delete" is pressed.
QCoro::Task<bool> confirmDeleteWatchFolder(QWidget* parent, WatchFolder folder);

}  // namespace fenwa
