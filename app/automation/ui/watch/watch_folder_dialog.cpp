/*
 * Collects the settings of one watch folder, checks them and hands the result to the notifier
 * behind watchFoldersProvider. form() copies the widgets' text into a plain WatchFolderForm, whose
 * validate() and toFolder() touch no widget; save() runs both, adds the checks that need the other
 * folders or the workflow list, then waits for the notifier. The chosen workflow lives in
 * workflowId_, apart from the drop-down, because the list can change under it. Saving, browsing
 * and the output check are coroutines that can outlive the dialog, so they test a QPointer before
 * touching it again. Two free functions open a dialog, await its closing and delete it.
 */
#include "automation/ui/watch/watch_folder_dialog.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/app_log.h"
#include "core/errors.h"
#include "core/signal_wait.h"
#include "model/workflows_notifier.h"
#include "theme/app_theme.h"
#include "widgets/file_manager.h"
#include "widgets/screen_parts.h"
#include "widgets/searchable_select.h"

namespace fenwa {

namespace {

const QString kFullPathRequired = QStringLiteral("Must be a full path, starting with /");

// low also covers text that is empty or no number at all, so validate() needs just two messages
// for a number field.
enum class Bound { ok, low, high };

// Digits only; a number too long for a 64-bit integer is above any bound.
Bound checkBound(const QString& text, qint64 low, qint64 high) {
    const QString t = text.trimmed();
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // toLongLong fails both for text that is no number and for one that overflows; the pattern
    // tells them apart. With bounds 1 to 3600, "5" is ok, an empty field is low, "3601" is high by
    // comparison, and twenty nines overflow and are high by their digits.
    if (!ok) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        return digits.match(t).hasMatch() ? Bound::high : Bound::low;
    }
    if (v < low) return Bound::low;
    if (v > high) return Bound::high;
    return Bound::ok;
}

// Text that is empty, no number or too large for an int gives the fallback. save() builds the
// folder before it looks at the errors, so this has to cope with input that validate() refuses.
int numberOr(const QString& text, int fallback) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

QLabel* fieldLabel(const QString& text) {
    const AppTheme& t = currentTheme();
    // A copy, so the heavier weight does not reach the shared theme.
    TextStyle s = t.text.labelMedium;
    s.weight = 600;
    return textLabel(text, s, t.scheme.onSurface);
}

QLabel* errorLabel() {
    const AppTheme& t = currentTheme();
    auto* l = textLabel(QString(), t.text.bodySmall, t.scheme.error);
    // A hidden widget takes no room in its layout, and shownErrors() reads this same flag to tell
    // which messages are in force.
    l->hide();
    return l;
}

QLineEdit* textField(const QString& accessibleName, const QString& hint, const QString& text) {
    auto* f = new QLineEdit(text);
    f->setPlaceholderText(hint);
    f->setAccessibleName(accessibleName);
    f->setMinimumHeight(34);
    return f;
}

QLineEdit* numberField(const QString& accessibleName, const QString& text) {
    auto* f = textField(accessibleName, QString(), text);
    // The validator filters what the user enters, but it lets the field be empty and does not
    // filter text set by code, so the range is left to checkBound().
    f->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), f));
    f->setInputMethodHints(Qt::ImhDigitsOnly);
    return f;
}

// The dialog's title, as window title, accessible name and bold heading of its column.
QVBoxLayout* titledColumn(QDialog* dialog, const QString& title) {
    const AppTheme& t = currentTheme();
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    TextStyle heading = t.text.titleMedium;
    heading.weight = 700;
    column->addWidget(textLabel(title, heading, t.scheme.onSurface));
    return column;
}

// A label, the field (and what stands beside it) and the field's message, one under the other.
QWidget* fieldBlock(const QString& label, QWidget* field, QLabel* error) {
    // The block owns its layout, which lets a caller append one more line under the message, as
    // the constructor does with workflowNote_ and outputNote_.
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(fieldLabel(label));
    column->addWidget(field);
    column->addWidget(error);
    return block;
}

}  // namespace

// The numbers become text because the form mirrors the line edits; toFolder() parses them back.
WatchFolderForm WatchFolderForm::of(const WatchFolder& folder) {
    return {.name = folder.name,
            .watchPath = folder.watchPath,
            .workflowId = folder.workflowId,
            .debounceSecs = QString::number(folder.debounceSecs),
            .maxRetries = QString::number(folder.maxRetries),
            .outputPath = folder.outputPath};
}

bool WatchFolderForm::Errors::any() const {
    return !(name.isEmpty() && watchPath.isEmpty() && workflow.isEmpty() && debounceSecs.isEmpty() &&
             maxRetries.isEmpty() && outputPath.isEmpty());
}

// Checks each field by itself, so one call can report several messages. A watch path of "inbox"
// gives kFullPathRequired, and "11" retries give "Max 10". Rules that depend on other data, a
// directory already watched or a workflow that cannot run, are added by save().
WatchFolderForm::Errors WatchFolderForm::validate() const {
    Errors e;
    if (name.trimmed().isEmpty()) e.name = QStringLiteral("Name is required");
    if (watchPath.trimmed().isEmpty()) e.watchPath = QStringLiteral("Watch directory is required");
    else if (!QDir::isAbsolutePath(watchPath.trimmed())) e.watchPath = kFullPathRequired;
    if (workflowId.isEmpty()) e.workflow = QStringLiteral("Please select a workflow");
    switch (checkBound(debounceSecs, kMinDebounceSecs, kMaxDebounceSecs)) {
    case Bound::low: e.debounceSecs = QStringLiteral("Min 1 second"); break;
    case Bound::high: e.debounceSecs = QStringLiteral("Max %1 seconds").arg(kMaxDebounceSecs); break;
    case Bound::ok: break;
    }
    switch (checkBound(maxRetries, kMinRetries, kMaxRetries)) {
    case Bound::low: e.maxRetries = QStringLiteral("Min 0"); break;
    case Bound::high: e.maxRetries = QStringLiteral("Max %1").arg(kMaxRetries); break;
    case Bound::ok: break;
    }
    if (outputPath.trimmed().isEmpty()) e.outputPath = QStringLiteral("Output directory is required");
    else if (!QDir::isAbsolutePath(outputPath.trimmed())) e.outputPath = kFullPathRequired;
    return e;
}

// Does not validate: numbers that cannot be read become 5 and 3, the same values an empty form
// starts with. The result is fit to be stored only if validate() reported nothing for the same
// form.
WatchFolder WatchFolderForm::toFolder(const std::optional<WatchFolder>& existing) const {
    const QString n = name.trimmed();
    const QString watch = watchPath.trimmed();
    const QString out = outputPath.trimmed();
    const int debounce = numberOr(debounceSecs, 5);
    const int retries = numberOr(maxRetries, 3);
    if (!existing) return WatchFolder::create(n, watch, workflowId, out, debounce, retries);
    return existing->copyWith({.name = n,
                               .watchPath = watch,
                               .workflowId = workflowId,
                               .outputPath = out,
                               .debounceSecs = debounce,
                               .maxRetries = retries});
}

// folder_ fixes the mode for the dialog's whole life: without a value it adds, with one it edits
// that folder. picker_ starts as pickFolderWithDialog and is read at each press of Browse, so
// setFolderPicker() may replace it after construction.
WatchFolderDialog::WatchFolderDialog(ProviderContainer& container, std::optional<WatchFolder> folder, QWidget* parent)
    : QDialog(parent), container_(container), folder_(std::move(folder)), picker_(pickFolderWithDialog) {
    const AppTheme& t = currentTheme();
    const bool editing = folder_.has_value();
    const QString title = editing ? QStringLiteral("Edit Watch Folder") : QStringLiteral("Add Watch Folder");
    const WatchFolderForm initial = editing ? WatchFolderForm::of(*folder_) : WatchFolderForm{};
    workflowId_ = initial.workflowId;
    setObjectName(QStringLiteral("watchFolderDialog"));
    setFixedWidth(480);

    QVBoxLayout* column = titledColumn(this, title);

    name_ = textField(QStringLiteral("Name"), QStringLiteral("e.g. Reports inbox"), initial.name);
    nameError_ = errorLabel();
    column->addWidget(fieldBlock(QStringLiteral("Name"), name_, nameError_));

    watch_ = textField(QStringLiteral("Watch directory"), QStringLiteral("/Users/you/inbox"), initial.watchPath);
    // The task that browse() returns is dropped here. A QCoro task starts when it is called and
    // runs on without its task object.
    browseWatch_ = textButton(QStringLiteral("Browse"), [this] { browse(watch_, QStringLiteral("Select watch directory")); });
    browseWatch_->setAccessibleName(QStringLiteral("Browse watch directory"));
    browseWatch_->setToolTip(QStringLiteral("Select watch directory"));
    watchError_ = errorLabel();
    column->addWidget(fieldBlock(QStringLiteral("Watch directory"), rowOf({watch_, browseWatch_}, false), watchError_));

    SearchableSelect<QString>::Config select;
    // The name is looked up at each call, so it follows the hash that fillWorkflows() refills. An
    // id that is not in the hash gives an empty label.
    select.labelOf = [this](const QString& id) { return workflowNames_.value(id); };
    select.value = workflowId_.isEmpty() ? std::nullopt : std::optional<QString>(workflowId_);
    select.onChanged = [this](const QString& id) { chooseWorkflow(id); };
    select.options.placeholder = QStringLiteral("Select a saved workflow");
    workflow_ = new SearchableSelect<QString>(std::move(select));
    workflow_->setAccessibleName(QStringLiteral("Workflow"));
    workflowError_ = errorLabel();
    workflowError_->setWordWrap(true);
    QWidget* workflowBlock = fieldBlock(QStringLiteral("Workflow"), workflow_, workflowError_);
    workflowNote_ = textLabel(QStringLiteral("Workflows with an Excel conversion run on the Pipeline page only and are "
                                             "not listed."),
                              t.text.bodySmall, t.mutedText());
    workflowNote_->setObjectName(QStringLiteral("watchWorkflowNote"));
    workflowNote_->setWordWrap(true);
    workflowNote_->hide();
    workflowBlock->layout()->addWidget(workflowNote_);
    column->addWidget(workflowBlock);

    debounce_ = numberField(QStringLiteral("Debounce (secs)"), initial.debounceSecs);
    retries_ = numberField(QStringLiteral("Max retries"), initial.maxRetries);
    debounceError_ = errorLabel();
    retriesError_ = errorLabel();
    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(12);
    numbers->addWidget(fieldBlock(QStringLiteral("Debounce (secs)"), debounce_, debounceError_), 1);
    numbers->addWidget(fieldBlock(QStringLiteral("Max retries"), retries_, retriesError_), 1);
    column->addLayout(numbers);

    output_ = textField(QStringLiteral("Output directory"), QStringLiteral("/Users/you/output"), initial.outputPath);
    browseOutput_ = textButton(QStringLiteral("Browse"), [this] { browse(output_, QStringLiteral("Select output directory")); });
    browseOutput_->setAccessibleName(QStringLiteral("Browse output directory"));
    browseOutput_->setToolTip(QStringLiteral("Select output directory"));
    outputError_ = errorLabel();
    QWidget* outputBlock = fieldBlock(QStringLiteral("Output directory"), rowOf({output_, browseOutput_}, false), outputError_);
    outputNote_ = textLabel(QString(), t.text.bodySmall, t.mutedText());
    outputNote_->setObjectName(QStringLiteral("watchOutputNote"));
    outputNote_->setWordWrap(true);
    outputNote_->hide();
    outputBlock->layout()->addWidget(outputNote_);
    column->addWidget(outputBlock);
    // Starting a running timer restarts it, so a lookup happens only after a pause in typing: five
    // keys 100 ms apart cause one lookup, 250 ms after the last.
    outputCheck_.setSingleShot(true);
    outputCheck_.setInterval(250);
    connect(&outputCheck_, &QTimer::timeout, this, [this] {
        auto checking = describeOutputFolder(output_->text().trimmed());
        (void)checking;  // shows its own outcome
    });
    connect(output_, &QLineEdit::textChanged, this, [this] {
        // The note speaks of the previous path, so it goes at once instead of standing there until
        // the new answer arrives.
        outputNote_->hide();
        outputCheck_.start();
    });
    // The line edit got its first text before the signal was connected, so the path of an edited
    // folder has to start its own check.
    if (!initial.outputPath.isEmpty()) outputCheck_.start();

    saveError_ = errorLabel();
    saveError_->setObjectName(QStringLiteral("watchSaveError"));
    saveError_->setWordWrap(true);
    column->addWidget(saveError_);

    cancel_ = textButton(QStringLiteral("Cancel"), [this] { reject(); });
    const QString saveLabel = editing ? QStringLiteral("Save") : QStringLiteral("Add");
    save_ = filledButton(saveLabel, std::nullopt, t.colors.accent, [this] { save(); });
    save_->setAccessibleName(saveLabel);
    save_->setDefault(true);
    // setSaving() empties the button's text to make room for the spinner; the minimum width keeps
    // the button from shrinking then.
    save_->setMinimumWidth(88);
    spinner_ = thinProgressBar(3, QStringLiteral("Saving"));
    // The spinner lies on top of the button and belongs to no layout, so setSaving() has to place
    // it by hand.
    spinner_->setParent(save_);
    spinner_->hide();
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 8, 0, 0);
    actions->addStretch();
    actions->addWidget(cancel_);
    actions->addWidget(save_);
    column->addLayout(actions);

    // Stands last because fillWorkflows() uses workflow_ and workflowNote_, which must exist
    // whenever the callback runs.
    watch(this, container_, workflowsProvider, [this](const WorkflowList& list) { fillWorkflows(list); });
}

// A workflow that no longer exists, or that a watch folder cannot run, stays the value without
// being shown.
void WatchFolderDialog::fillWorkflows(const std::vector<SavedWorkflow>& workflows) {
    // Both hashes are refilled from the whole list, so a workflow whose config changed moves from
    // one to the other. Names are entered before setItems() because the select gets its labels
    // from them. workflowId_ is left alone, and save() looks it up among the refused ones.
    std::vector<QString> ids;
    workflowNames_.clear();
    refusedWorkflows_.clear();
    for (const SavedWorkflow& w : workflows) {
        if (const std::optional<QString> refusal = runnerRefusal(w.config)) {
            refusedWorkflows_.insert(w.id, *refusal);
            continue;
        }
        ids.push_back(w.id);
        workflowNames_.insert(w.id, w.name);
    }
    workflowNote_->setVisible(!refusedWorkflows_.isEmpty());
    workflow_->setItems(std::move(ids));
}

// form() reads workflowId_ and not the select, so the two must change together; otherwise the
// dialog would show one workflow and save another.
void WatchFolderDialog::chooseWorkflow(const QString& id) {
    workflowId_ = id;
    workflow_->setValue(id);
}

WatchFolderForm WatchFolderDialog::form() const {
    return {.name = name_->text(),
            .watchPath = watch_->text(),
            .workflowId = workflowId_,
            .debounceSecs = debounce_->text(),
            .maxRetries = retries_->text(),
            .outputPath = output_->text()};
}

QStringList WatchFolderDialog::shownErrors() const {
    QStringList out;
    // isHidden() reads the label's own flag. isVisible() would also be false while the dialog
    // itself is not on screen, and the messages would be missed.
    for (QLabel* l : {nameError_, watchError_, workflowError_, debounceError_, retriesError_, outputError_})
        if (!l->isHidden()) out << l->text();
    return out;
}

void WatchFolderDialog::showErrors(const WatchFolderForm::Errors& e) {
    // All six labels are written on every call, so the message of a field that has since been
    // corrected disappears with the next save.
    const std::pair<QLabel*, QString> shown[] = {{nameError_, e.name},         {watchError_, e.watchPath},
                                                 {workflowError_, e.workflow}, {debounceError_, e.debounceSecs},
                                                 {retriesError_, e.maxRetries}, {outputError_, e.outputPath}};
    for (const auto& [label, text] : shown) {
        label->setText(text);
        label->setAccessibleName(text);
        label->setVisible(!text.isEmpty());
    }
}

// Locks both buttons and swaps the save button's text for the spinner, or undoes this. The bar is
// centred from the button's current size: on a button 88 wide it starts at x = (88 - 36) / 2 = 26.
void WatchFolderDialog::setSaving(bool saving) {
    saving_ = saving;
    cancel_->setEnabled(!saving);
    save_->setEnabled(!saving);
    save_->setText(saving ? QString() : (folder_ ? QStringLiteral("Save") : QStringLiteral("Add")));
    if (saving) {
        const int w = 36;
        spinner_->setGeometry((save_->width() - w) / 2, (save_->height() - 3) / 2, w, 3);
    }
    spinner_->setVisible(saving);
}

// Checks the form, then adds or updates through the notifier and closes only on success. Locals
// such as the folder and the failure text live in the coroutine frame, so they stay valid across
// the wait even if the dialog does not.
QCoro::Task<void> WatchFolderDialog::save() {
    if (saving_) co_return;
    const WatchFolderForm f = form();
    WatchFolderForm::Errors errors = f.validate();
    auto& folders = container_.notifier(watchFoldersProvider);
    // Built before the errors are judged because the duplicate check needs its trimmed path and
    // its id. If any field failed, it is simply discarded.
    const WatchFolder folder = f.toFolder(folder_);
    if (errors.watchPath.isEmpty())
        if (const std::optional<WatchFolder> other = folderWatching(folder.watchPath, folders.currentFolders(), folder.id))
            errors.watchPath = QStringLiteral("Already watched by \u201C") + other->name + QStringLiteral("\u201D");
    // Runs only when validate() had no message for this field. It catches an edited folder whose
    // stored workflow is one that the drop-down no longer offers.
    if (errors.workflow.isEmpty() && refusedWorkflows_.contains(f.workflowId))
        errors.workflow = refusedWorkflows_.value(f.workflowId);
    showErrors(errors);
    saveError_->hide();
    if (errors.any()) co_return;
    // Set before the first wait, so that a second press during the wait finds saving_ true and
    // returns.
    setSaving(true);
    QPointer<WatchFolderDialog> self(this);
    std::optional<QString> failure;
    try {
        if (folder_) {
            auto updating = folders.update(folder);
            co_await updating;
        } else {
            auto adding = folders.add(folder);
            co_await adding;
        }
    } catch (...) {
        // Carried out of the handler in a local, so the failure is logged even when the dialog has
        // gone by now; the widgets are touched only after the check below.
        failure = stripExceptionPrefix(errorText(std::current_exception()));
        appLog(QStringLiteral("WatchFolder"), QStringLiteral("Saving the folder failed: ") + *failure);
    }
    if (!self) co_return;
    setSaving(false);
    if (!failure) {
        accept();
        co_return;
    }
    // The dialog stays open with the user's input and says why.
    saveError_->setText(QStringLiteral("Not saved: ") + *failure);
    saveError_->setAccessibleName(saveError_->text());
    saveError_->show();
}

// Purely informative: save() does not ask for the result. The path is taken by value because the
// coroutine goes on after the caller's temporary string has gone. An empty or relative path
// returns early and leaves the note as it is.
QCoro::Task<void> WatchFolderDialog::describeOutputFolder(QString path) {
    QPointer<WatchFolderDialog> self(this);
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) co_return;
    auto looking = container_.notifier(watchFoldersProvider).folderPresence(path);
    const FolderPresence presence = co_await looking;
    // Drops a late answer. If "/a" was asked about and the field now holds "/ab", the answer for
    // "/a" must not be shown under it.
    if (!self || output_->text().trimmed() != path) co_return;
    const AppTheme& t = currentTheme();
    switch (presence) {
    case FolderPresence::folder: outputNote_->hide(); co_return;
    case FolderPresence::missing:
        // The style is set in both cases because the label is reused: without this, the error
        // colour of an earlier answer would stay.
        styleText(outputNote_, t.text.bodySmall, t.mutedText());
        outputNote_->setText(QStringLiteral("This folder does not exist yet; it will be created when the first file is processed."));
        break;
    case FolderPresence::notAFolder:
        styleText(outputNote_, t.text.bodySmall, t.scheme.error);
        outputNote_->setText(QStringLiteral("This is a file, not a folder: nothing can be written into it."));
        break;
    }
    outputNote_->setAccessibleName(outputNote_->text());
    outputNote_->show();
}

// The guards are needed because the picker may stay open for long, and the dialog can be closed or
// destroyed meanwhile. Setting the text emits textChanged, so a directory picked for output_ goes
// through the same delayed check as a typed one.
QCoro::Task<void> WatchFolderDialog::browse(QLineEdit* field, QString title) {
    QPointer<WatchFolderDialog> self(this);
    QPointer<QLineEdit> target(field);
    auto picking = picker_(this, title);
    const std::optional<QString> chosen = co_await picking;
    if (!self || !target || !chosen || !isVisible()) co_return;
    target->setText(*chosen);
}

QCoro::Task<void> showWatchFolderDialog(QWidget* parent, ProviderContainer& container, std::optional<WatchFolder> folder) {
    auto* dialog = new WatchFolderDialog(container, std::move(folder), parent ? parent->window() : nullptr);
    // The wait is set up before open() so that the signal cannot be missed. open() itself returns
    // at once, unlike exec(), and blocks only the parent window.
    SignalWait finished(dialog, &QDialog::finished);
    dialog->open();
    co_await finished;
    // Deleted later and not here, since this code may be resumed from inside the dialog's own
    // finished signal.
    dialog->deleteLater();
}

// Takes the folder by value because the coroutine outlives the call. Closing the dialog by Escape
// or its window button counts as a rejection and gives false.
QCoro::Task<bool> confirmDeleteWatchFolder(QWidget* parent, WatchFolder folder) {
    const AppTheme& t = currentTheme();
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    QVBoxLayout* column = titledColumn(dialog, QStringLiteral("Delete Watch Folder"));
    const QString text = QStringLiteral("Remove \"") + folder.name +
                         QStringLiteral("\"?\n\nThe watched directory is not deleted — only this configuration.");
    auto* body = textLabel(text, t.text.bodyMedium, t.scheme.onSurface);
    body->setWordWrap(true);
    body->setMaximumWidth(400);
    body->setAccessibleName(text);
    column->addWidget(body);
    auto* cancel = textButton(QStringLiteral("Cancel"), [dialog] { dialog->reject(); });
    auto* remove = filledButton(QStringLiteral("Delete"), std::nullopt, t.scheme.error, [dialog] { dialog->accept(); });
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(cancel);
    actions->addWidget(remove);
    column->addLayout(actions);
    // The harmless choice has the focus, so a stray press of the space bar does not delete.
    cancel->setFocus();

    SignalWait finished(dialog, &QDialog::finished);
    dialog->open();
    co_await finished;
    dialog->deleteLater();
    // Still valid after deleteLater(): the object is destroyed only once control is back in the
    // event loop.
    co_return dialog->result() == QDialog::Accepted;
}

}  // namespace fenwa
