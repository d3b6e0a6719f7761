/*
 * Draws the batch page and turns its clicks into calls on the batch notifier, which owns the
 * BatchState. Watched changes of the batch, the active operation or the cloud profiles lead to
 * BatchPage::refresh(), which recomputes controls_ and then updates the source panel, save bar,
 * summary, result card and bottom bar from it. Picking, dropping and running are coroutines that
 * wait on dialogs, so they check after each wait that the dialog and the page still exist. The
 * free functions at the top derive texts and permissions from a state alone, without touching
 * widgets.
 */
#include "automation/ui/batch/batch_page.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "automation/ui/batch/batch_file_list.h"
#include "automation/ui/batch/batch_file_type_dialog.h"
#include "automation/ui/batch/batch_pipeline_card.h"
#include "automation/ui/result_cards.h"
#include "automation/ui/stage_colors.h"
#include "automation/ui/workflows/save_as_workflow_bar.h"
#include "automation/ui/workflows/workflow_dialogs.h"
#include "automation/ui/workflows/workflow_sidebar.h"
#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/cloud_providers.h"
#include "core/errors.h"
#include "core/signal_wait.h"
#include "model/pipeline_kinds.h"
#include "model/workflows_notifier.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/box_layout.h"
#include "widgets/file_manager.h"
#include "widgets/floating_message.h"
#include "widgets/formatters.h"
#include "widgets/screen_parts.h"

namespace fenwa {

namespace {

// Accepts both separators, so a Windows path works on any platform. Trailing separators go first,
// or a folder path would yield an empty name: "C:\data\in\" becomes "C:\data\in", the last cut is
// before "in", and "in" is returned. A path without separators comes back whole, as lastIndexOf
// gives -1 for both.
QString lastSegment(const QString& path) {
    QString p = path;
    while (p.size() > 1 && (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\')))) p.chop(1);
    const qsizetype cut = std::max(p.lastIndexOf(QLatin1Char('\\')), p.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? p : p.mid(cut + 1);
}

// A circle drawn by the style sheet: the radius of 10 is half the fixed 20 pixel side, so size and
// radius must change together.
QWidget* stepBadge(const QString& number) {
    const AppTheme& t = currentTheme();
    auto* badge = textLabel(number, t.text.labelSmall, t.scheme.onPrimary);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(20, 20);
    // setStyleSheet replaces the whole sheet, so the new rules are appended to what textLabel has
    // already set on the label.
    badge->setStyleSheet(badge->styleSheet() +
                         QStringLiteral(" background: %1; border-radius: 10px;").arg(cssColor(t.colors.accent)));
    return badge;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(currentTheme().colors.divider)));
    return line;
}

// A named profile the store no longer has.
QWidget* missingProfileWarning() {
    const AppTheme& t = currentTheme();
    const QColor amber = t.colors.warning;
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("missingProfileWarning"));
    // The selector names this one object because QLabel derives from QFrame: a plain QFrame rule
    // would also draw the border and background around the icon and texts inside.
    box->setStyleSheet(QStringLiteral("QFrame#missingProfileWarning { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(cssColor(withAlpha(amber, 0.06)), cssColor(withAlpha(amber, 0.2))));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    row->addWidget(iconLabel(icons::solid(0xF071), amber, 14), 0, Qt::AlignTop);
    TextStyle title = t.text.bodyMedium;
    title.weight = 700;
    auto* texts = columnOf({textLabel(QStringLiteral("Cloud profile no longer exists"), title, amber),
                            wrappedLabel(QStringLiteral("Update the cloud configuration before running, or the batch will fail."),
                                         2, t.text.bodySmall, t.mutedText())},
                           2);
    row->addWidget(texts, 1);
    return box;
}

// A compact checkbox, its label and a muted line under it; a tap anywhere on the row toggles it.
class LocalCopyCheckbox : public QWidget {
public:
    LocalCopyCheckbox(const QString& text, bool checked, std::function<void(bool)> onChange) {
        const AppTheme& t = currentTheme();
        box_ = new QCheckBox(text);
        box_->setChecked(checked);
        styleText(box_, textFontFamily(), 13, 500, t.scheme.onSurface);
        // Listens to toggled rather than clicked, so a change made through toggle() in
        // mouseReleaseEvent reaches onChange as well. The initial setChecked comes before the
        // connection and therefore reports nothing.
        QObject::connect(box_, &QCheckBox::toggled, this, [onChange = std::move(onChange)](bool on) { onChange(on); });
        auto* sub = textLabel(QStringLiteral("Uncheck to remove local copies after upload"), t.text.bodySmall, t.mutedText());
        sub->setContentsMargins(24, 0, 0, 0);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(box_);
        column->addWidget(sub);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Handles releases that the checkbox does not take itself, such as one on the muted line below
    // it. The rect() test drops a press that was dragged off the row before release, as an
    // ordinary button would.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) box_->toggle();
    }

private:
    QCheckBox* box_;
};

}  // namespace

// The inputs stay locked while the run is alive, even if the state has already left running: a
// cancelled batch whose run is still winding down gives inputs false and run false. Another
// operation blocks only the run, so files and settings can still be prepared meanwhile. A run also
// needs the idle state and at least one item, so a done or cancelled batch has to leave those
// states first.
BatchControls batchControls(const BatchState& state, bool runAlive, const std::optional<ActiveOperation>& active) {
    const bool busy = runAlive || state.runState == BatchRunState::running;
    const bool other = active && active->op != AppOp::batch;
    return {.inputs = !busy, .run = !busy && !other && state.runState == BatchRunState::idle && !state.items.empty()};
}

// Empty means not blocked, and callers test for that. The batch's own operation does not count as
// a blocker.
QString batchRunBlockedText(const std::optional<ActiveOperation>& active) {
    if (!active || active->op == AppOp::batch) return {};
    return active->label + QStringLiteral(" is running — please wait");
}

QString batchSummaryText(const BatchState& s, bool runAlive) {
    const int n = int(s.items.size());
    switch (s.runState) {
    case BatchRunState::running:
        // currentIndex is zero-based, hence the + 1, and the cap keeps the text in range once the
        // index has passed the last file: with 5 files, index 4 gives "Processing 5 of 5", and so
        // does index 5.
        return QStringLiteral("Processing %1 of %2…").arg(std::min(s.currentIndex + 1, n)).arg(n);
    case BatchRunState::done: {
        const BatchCounts c = batchCounts(s);
        return QStringLiteral("%1 done · %2 errors · %3 skipped").arg(c.done).arg(c.errors).arg(c.skipped);
    }
    case BatchRunState::cancelled: {
        // The state turns cancelled before the run has ended. Until runAlive is false the counts
        // may still move, so they are not shown yet.
        if (runAlive) return QStringLiteral("Cancelling…");
        const BatchCounts c = batchCounts(s);
        QString text = QStringLiteral("Batch cancelled · %1 of %2 files done").arg(c.done).arg(n);
        if (c.errors > 0) text += QStringLiteral(" · %1 failed").arg(c.errors);
        if (c.skipped > 0) text += QStringLiteral(" · %1 skipped").arg(c.skipped);
        return text;
    }
    case BatchRunState::idle: break;
    }
    QString text = QString::number(n) + QStringLiteral(" files · ") + batchModeLabel(s.config.mode);
    // Counts files that have warnings, not warnings: one file with three of them adds 1.
    const int warned = int(std::count_if(s.items.begin(), s.items.end(), [](const BatchItem& i) { return !i.warnings.isEmpty(); }));
    if (warned >= 1) text += QStringLiteral(" · ") + QString::number(warned) + QStringLiteral(" with warnings");
    return text;
}

// The fraction of files already passed, so the file being worked on does not count: index 2 of 8
// gives 0.25, and while the last of 5 files is processed the bar stands at 0.8. An empty batch
// returns early to avoid dividing by zero.
double batchProgress(const BatchState& s) {
    if (s.items.empty()) return 0;
    return std::clamp(double(s.currentIndex) / double(s.items.size()), 0.0, 1.0);
}

QString batchRunLabel(const BatchState& s) {
    return QStringLiteral("Run ") + batchModeLabel(s.config.mode) + QStringLiteral(" on ") +
           QString::number(s.items.size()) + QStringLiteral(" files");
}

// A key missing from the table is returned unchanged, so a new format still shows something
// readable before it gets an entry here. The lookup is case-sensitive and expects lower-case keys.
QString batchFormatName(const QString& key) {
    static const QHash<QString, QString> names{{"csv", "CSV"},         {"json", "JSON"},   {"tsv", "TSV"},
                                               {"ndjson", "NDJSON"},   {"parquet", "Parquet"}, {"xlsx", "Excel"},
                                               {"xml", "XML"},         {"avro", "Avro"},   {"arrow", "Arrow"},
                                               {"bson", "BSON"},       {"zl", "OpenZL"}};
    return names.value(key, key);
}

// ---- plan dialog ----

namespace {

// A stage's word in a pill of its colour.
QLabel* stageChip(const QString& word, const QColor& c) {
    TextStyle s = currentTheme().text.labelSmall;
    s.weight = 600;
    auto* l = textLabel(word, s, c);
    l->setStyleSheet(l->styleSheet() + QStringLiteral(" background: %1; border: 1px solid %2; border-radius: 10px; "
                                                      "padding: 2px 10px;")
                                           .arg(cssColor(withAlpha(c, 0.15)), cssColor(withAlpha(c, 0.5))));
    return l;
}

// The stages the mode runs, in order, an arrow between two.
QWidget* stageChips(BatchPipelineMode mode) {
    // The order of these tests is the order shown, so it has to match the order in which the
    // stages run. Decompression shares the conversion colour.
    QList<QLabel*> chips;
    if (modeConverts(mode)) chips << stageChip(QStringLiteral("CONVERT"), convertStageColor());
    if (modeCompresses(mode)) chips << stageChip(QStringLiteral("COMPRESS"), compressStageColor());
    if (modeDecompresses(mode)) chips << stageChip(QStringLiteral("DECOMPRESS"), convertStageColor());
    if (modeUploads(mode)) chips << stageChip(QStringLiteral("CLOUD"), cloudStageColor());
    const Box line = row({}).margins(0).spacing(6);
    // The first chip gets nullptr in place of an arrow, so three chips are joined by two arrows
    // and a single chip has none.
    for (int i = 0; i < chips.size(); ++i)
        append(line.layout(), {i > 0 ? iconLabel(icons::solid(0xF061), currentTheme().mutedText(), 11) : nullptr, chips[i]});
    append(line.layout(), {stretch()});
    return line.widget();
}

// One step of the plan: its icon beside up to two lines of text.
QWidget* planLine(IconGlyph icon, const QColor& c, const QString& text, bool secondary = false) {
    const AppTheme& t = currentTheme();
    auto* label = wrappedLabel(text, 2, t.text.bodyMedium, secondary ? t.mutedText() : t.scheme.onSurface);
    // Expanding lets the label take the width left beside the icon, which gives the wrapped text
    // its room.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return rowOf({iconLabel(icon, c, 14), label}, false);
}

}  // namespace

// config_ is the dialog's own copy. The checkboxes edit that copy, and the batch sees the edits
// only if the plan is accepted and confirmAndRunBatch writes config() back; after Cancel they are
// simply dropped. It is initialised before plan() runs, which reads the mode and the initial check
// marks from it.
BatchPlanPanel::BatchPlanPanel(const BatchState& state, const CloudState& cloud, QWidget* parent)
    : QDialog(parent), config_(runnableBatchConfig(state)) {
    setWindowTitle(QStringLiteral("Run batch?"));
    setAccessibleName(QStringLiteral("Run batch?"));
    const int n = int(state.items.size());
    QWidget* content = plan(state, cloud);
    // A fixed width settles where the wrapped lines break, so the dialog's height follows from its
    // content.
    content->setFixedWidth(420);
    auto* cancel = textButton(QStringLiteral("Cancel"), [this] { reject(); });
    auto* run = filledButton(QStringLiteral("Run %1 %2").arg(n).arg(n == 1 ? QStringLiteral("file") : QStringLiteral("files")),
                             icons::solid(0xF04B), currentTheme().colors.accent, [this] { accept(); });
    // The default button makes Enter start the run; Escape rejects, as in any QDialog.
    run->setDefault(true);
    column({content, row({stretch(), cancel, run}).margins(0, 8, 0, 0).widget()}).margins(24, 20, 24, 16).spacing(12).on(this);
}

// The files and their stages, then one line per step, then the copies an upload can keep.
QWidget* BatchPlanPanel::plan(const BatchState& state, const CloudState& cloud) {
    const AppTheme& t = currentTheme();
    const int n = int(state.items.size());
    const QString file = n == 1 ? QStringLiteral("file") : QStringLiteral("files");
    const std::optional<QString> format = batchInputFormat(state);
    // The question mark stands in when the inputs yield no single format, so the badge and the
    // convert line keep their shape.
    const QString fmt = format ? format->toUpper() : QStringLiteral("?");
    const BatchPipelineMode mode = config_.mode;
    TextStyle bold = t.text.labelLarge;
    bold.weight = 700;
    auto* badge = textLabel(fmt, bold, t.colors.accent);
    badge->setStyleSheet(badge->styleSheet() + QStringLiteral(" background: %1; border-radius: 6px; padding: 2px 8px;")
                                                   .arg(cssColor(withAlpha(t.colors.accent, 0.12))));
    const QString target = targetFormatOf(config_.conversionOp).toUpper();
    // Steps that the mode leaves out are passed as nullptr, which keeps the lines in stage order
    // within one list. Upload and local copies are appended afterwards because each needs several
    // widgets.
    const Box body =
        column({rowOf({badge, textLabel(QString::number(n) + QStringLiteral(" ") + file, t.text.bodyMedium),
                       textLabel(QStringLiteral("· ") + formatBytes(state.totalBytes), t.text.bodyMedium, t.mutedText())}),
                stageChips(mode), divider(),
                modeConverts(mode) ? planLine(icons::solid(0xF362), convertStageColor(),
                                              QStringLiteral("Convert %1 %2 %3 → %4  (%5)")
                                                  .arg(n)
                                                  .arg(fmt, file, target, label(config_.conversionOp)))
                                   : nullptr,
                modeCompresses(mode)
                    ? planLine(icons::solid(0xF066), compressStageColor(), QStringLiteral("Compress each file with OpenZL → .zl"))
                    : nullptr,
                modeCompresses(mode) ? planLine(icons::solid(0xF3ED), withAlpha(compressStageColor(), 0.5),
                                                QStringLiteral("Integrity verified before upload (SHA-256 round-trip)"), true)
                                     : nullptr,
                modeDecompresses(mode) ? planLine(icons::solid(0xF065), convertStageColor(),
                                                  QStringLiteral("Decompress %1 OpenZL %2 to original format").arg(n).arg(file))
                                       : nullptr})
            .margins(0)
            .spacing(10);
    if (modeUploads(mode)) addUpload(body.layout(), cloud);
    // Keeping a copy is a question only for files this run produces and then uploads. Decompress
    // with upload, or a mode without upload, shows no checkboxes.
    if (modeUploads(mode) && (modeConverts(mode) || modeCompresses(mode))) addLocalCopies(body.layout(), target);
    return body.widget();
}

// Where the files go, after a warning when the chosen profile is gone.
void BatchPlanPanel::addUpload(QBoxLayout* body, const CloudState& cloud) {
    // A profile is matched by id within the chosen provider. Without a provider nothing can match,
    // so a profile id set on its own also leads to the warning.
    std::optional<CloudProfile> matched;
    if (config_.cloudProviderType && config_.cloudProfileId)
        for (const CloudProfile& p : cloud.profilesOf(*config_.cloudProviderType))
            if (p.id == *config_.cloudProfileId) matched = p;
    QStringList parts{QStringLiteral("Upload to ") +
                      (config_.cloudProviderType ? label(*config_.cloudProviderType) : QStringLiteral("cloud"))};
    if (matched) parts << QStringLiteral("· ") + matched->name;
    if (!config_.cloudRemotePrefix.isEmpty()) parts << QStringLiteral("· prefix: ") + config_.cloudRemotePrefix;
    // The warning needs an id that was not found. When no profile is chosen at all the upload line
    // stands alone, without a profile name.
    append(body, {config_.cloudProfileId && !matched ? missingProfileWarning() : nullptr,
                  planLine(icons::solid(0xF0EE), cloudStageColor(), parts.join(QStringLiteral("  ")))});
}

// Whether the converted and the compressed files stay on the disk once uploaded.
void BatchPlanPanel::addLocalCopies(QBoxLayout* body, const QString& target) {
    const AppTheme& t = currentTheme();
    TextStyle header = t.text.bodyMedium;
    header.weight = 600;
    const BatchPipelineMode mode = config_.mode;
    // The lambdas write straight into config_ through this. That holds because the checkboxes are
    // children of the dialog and go away with it.
    append(body, {divider(),
                  rowOf({iconLabel(icons::solid(0xF0C7), t.mutedText(), 13),
                         textLabel(QStringLiteral("Save to local disk after upload"), header)}),
                  modeConverts(mode) ? new LocalCopyCheckbox(QStringLiteral("Save converted ") + target + QStringLiteral(" files"),
                                                             config_.saveConvertedLocally,
                                                             [this](bool on) { config_.saveConvertedLocally = on; })
                                     : nullptr,
                  modeCompresses(mode) ? new LocalCopyCheckbox(QStringLiteral("Save compressed .zl files"),
                                                               config_.saveCompressedLocally,
                                                               [this](bool on) { config_.saveCompressedLocally = on; })
                                       : nullptr});
}

// ---- dialogs ----

QCoro::Task<QStringList> BatchPageDialogs::pickFiles(QStringList extensions) {
    // There is no window to open a dialog on once the page is gone. An empty list is also what
    // cancelling returns, so callers handle both the same way.
    if (!page_) co_return {};
    QStringList patterns;
    for (const QString& e : extensions) patterns << QStringLiteral("*.") + e;
    auto* dialog = new QFileDialog(page_->window(), QStringLiteral("Pick files"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // The extensions {"csv", "json"} give the filter "Data files (*.csv *.json)". With no
    // extensions the filter is left unset and the dialog lists everything.
    if (!patterns.isEmpty()) dialog->setNameFilter(QStringLiteral("Data files (") + patterns.join(' ') + QStringLiteral(")"));
    // The dialog belongs to the page's window and can be destroyed with it while this coroutine is
    // suspended. The guard turns null then, whereas the raw pointer would dangle.
    QPointer<QFileDialog> guard(dialog);
    SignalWait finished(dialog, &QDialog::finished);
    dialog->open();
    co_await finished;
    if (!guard) co_return {};
    // Deletion waits for the event loop, so the result and the selected files can still be read
    // below, as long as no co_await comes in between.
    guard->deleteLater();
    if (guard->result() != QDialog::Accepted) co_return {};
    co_return guard->selectedFiles();
}

// The title is taken by value, so it lives in the coroutine frame for as long as the folder dialog
// is open.
QCoro::Task<std::optional<QString>> BatchPageDialogs::pickFolder(QString title) {
    if (!page_) co_return std::nullopt;
    auto picking = pickFolderWithDialog(page_->window(), title);
    co_return co_await picking;
}

// Asks which group of a mixed selection to keep and returns that group's extension. No groups, a
// page that is gone, and a dialog closed without a tap all give none.
QCoro::Task<std::optional<QString>> BatchPageDialogs::chooseFileType(std::vector<std::pair<QString, QStringList>> groups) {
    if (!page_ || groups.empty()) co_return std::nullopt;
    auto* dialog = new BatchFileTypeDialog(std::move(groups), page_->window());
    QPointer<BatchFileTypeDialog> guard(dialog);
    SignalWait finished(dialog, &QDialog::finished);
    dialog->open();
    co_await finished;
    if (!guard) co_return std::nullopt;
    guard->deleteLater();
    // chosen() is read rather than result(): it stays empty unless an entry was tapped, so every
    // other way of closing needs no case of its own.
    co_return guard->chosen();
}

// The message API takes milliseconds: 4 seconds are passed on as 4000. With the page gone the
// message is dropped.
void BatchPageDialogs::showMessage(QString text, int seconds) {
    if (page_) showFloatingMessage(page_, text, seconds * 1000);
}

bool BatchPageDialogs::pageShown() const { return page_ && page_->isVisible(); }

// ---- source panel ----

BatchSourcePanel::BatchSourcePanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("batchSourcePanel"));
    setAcceptDrops(true);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 12, 16, 12);
    // Colours are baked into style sheets and icons when the body is built, so a theme change
    // needs a new body. Before the first show() rebuild() has no state and returns at once.
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &BatchSourcePanel::rebuild);
}

// Called on every refresh of the page, including each progress step of a run. It rebuilds the body
// only if the selection looks different or there is no body yet; otherwise the existing widgets
// stay and at most their enabled state changes.
void BatchSourcePanel::show(const BatchState& state, bool inputsEnabled) {
    const bool same = state_ && state_->items.size() == state.items.size() &&
                      state_->sourcePath == state.sourcePath && state_->totalBytes == state.totalBytes &&
                      batchInputFormat(*state_) == batchInputFormat(state) &&
                      (state.items.empty() || state_->items.front().path == state.items.front().path);
    const bool enabledChanged = enabled_ != inputsEnabled;
    state_ = state;
    enabled_ = inputsEnabled;
    if (!same || !body_) {
        rebuild();
    } else if (enabledChanged) {
        // Every button of the body follows the inputs' state: a run's start and end only flip them.
        for (auto* button : body_->findChildren<QAbstractButton*>()) button->setEnabled(enabled_);
    }
}

// Builds the body from state_, enabled_ and dragOver_, so those must be set before the call. There
// are two layouts: the pick and drop prompt while the batch is empty, and a single line naming the
// source once it has items.
void BatchSourcePanel::rebuild() {
    if (!state_) return;
    const AppTheme& t = currentTheme();
    if (body_) {
        body_->hide();
        body_->deleteLater();  // a press in the old body may still be on the stack
    }
    body_ = new QWidget;
    auto* v = new QVBoxLayout(body_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    TextStyle titleStyle = t.text.titleSmall;
    titleStyle.weight = 600;
    const BatchState& s = *state_;
    if (s.items.empty()) {
        setMinimumHeight(110);
        v->addWidget(rowOf({stepBadge(QStringLiteral("1")), textLabel(QStringLiteral("Select files"), titleStyle)}));
        auto* files = filledButton(QStringLiteral("Pick files"), icons::solid(0xF15B), t.colors.accent, [this] {
            if (onPickFiles) onPickFiles();
        });
        auto* folder = new QPushButton(makeIcon(icons::solid(0xF07C), 14, t.colors.accent), QStringLiteral("Pick folder"));
        folder->setCursor(Qt::PointingHandCursor);
        folder->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                                             "border-radius: 8px; padding: 7px 16px; %3 }")
                                  .arg(cssColor(t.colors.accent), cssColor(withAlpha(t.colors.accent, 0.6)),
                                       fontCss(textFontFamily(), 13, 600)));
        connect(folder, &QPushButton::clicked, this, [this] {
            if (onPickFolder) onPickFolder();
        });
        files->setEnabled(enabled_);
        folder->setEnabled(enabled_);
        TextStyle dropStyle = t.text.bodyMedium;
        if (dragOver_) dropStyle.weight = 600;
        auto* drop = textLabel(QStringLiteral("or drop files here"), dropStyle, dragOver_ ? t.colors.accent : t.mutedText());
        v->addWidget(rowOf({files, folder, drop}, true, 10));
        // These limits are only text in this panel, so a change to the real ones has to be
        // repeated here by hand.
        v->addWidget(textLabel(QStringLiteral("Files must be the same format  ·  Max 500 files  ·  Max 50 GB total"),
                               t.text.bodySmall, t.mutedText()));
    } else {
        setMinimumHeight(0);
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(stepBadge(QStringLiteral("1")));
        if (const auto format = batchInputFormat(s)) {
            TextStyle b = t.text.labelMedium;
            b.weight = 700;
            auto* badge = textLabel(batchFormatName(*format), b, t.colors.accent);
            badge->setStyleSheet(badge->styleSheet() + QStringLiteral(" background: %1; border-radius: 6px; padding: 2px 8px;")
                                                           .arg(cssColor(withAlpha(t.colors.accent, 0.12))));
            row->addWidget(badge);
        }
        // A batch taken from a folder shows the folder's last segment. Without a source path it
        // shows a count instead, such as "3 individual files".
        const QString source = s.sourcePath ? lastSegment(*s.sourcePath)
                                            : QString::number(s.items.size()) + QStringLiteral(" individual files");
        auto* name = new QLabel;
        styleText(name, monospaceFontFamily(), 13, 500, t.scheme.onSurface);
        name->setText(source);
        name->setAccessibleName(source);
        name->setMinimumWidth(40);
        // Ignored makes the layout disregard the text's own width, so a long folder name is cut
        // off instead of widening the page. The minimum of 40 keeps part of it visible.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(name, 1);
        row->addWidget(textLabel(QString::number(s.items.size()) + QStringLiteral(" files · ") + formatBytes(s.totalBytes),
                                 t.text.bodyMedium, t.mutedText()));
        auto* change = textButton(QStringLiteral("Change"), [this] {
            if (onPickFolder) onPickFolder();
        });
        change->setIcon(makeIcon(icons::solid(0xF07C), 14, t.colors.accent));
        change->setEnabled(enabled_);
        row->addWidget(change);
        v->addWidget(line);
    }
    column_->addWidget(body_);
    body_->show();
    // The frame and fill come from paintEvent, which also depends on dragOver_ and the theme, so
    // the panel itself has to repaint along with the new body.
    update();
}

void BatchSourcePanel::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double width = dragOver_ ? 2.0 : 1.0;
    p.setPen(QPen(dragOver_ ? t.colors.accent : t.colors.borderSubtle, width));
    p.setBrush(dragOver_ ? withAlpha(t.colors.accent, 0.06) : t.scheme.surfaceContainerLow);
    // A pen is centred on its path, so the rectangle is drawn in by half the line width to keep
    // the stroke inside the widget: 1 pixel for the 2 pixel drag outline, half a pixel for the
    // normal one.
    p.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 12, 12);
}

void BatchSourcePanel::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends the later drag and drop events only to a widget that accepted the enter event.
    // Returning here therefore refuses the drag altogether while inputs are locked or when it
    // carries no URLs.
    if (!event->mimeData()->hasUrls() || !enabled_) return;
    event->acceptProposedAction();
    dragOver_ = true;
    rebuild();
}

void BatchSourcePanel::dragLeaveEvent(QDragLeaveEvent*) {
    dragOver_ = false;
    rebuild();
}

void BatchSourcePanel::dropEvent(QDropEvent* event) {
    dragOver_ = false;
    QStringList paths;
    // Web links and other non-local URLs are skipped. If nothing local remains, onDrop is not
    // called.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    rebuild();
    // enabled_ is tested again because a run can start between the drag entering and the drop.
    if (enabled_ && onDrop && !paths.isEmpty()) onDrop(paths);
    event->acceptProposedAction();
}

// ---- page ----

BatchPage::BatchPage(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), dialogs_(std::make_shared<BatchPageDialogs>(this)) {
    setObjectName(QStringLiteral("batchPage"));
    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    auto* mainArea = new QWidget;
    frame->addWidget(mainArea, 1);
    sidebar_ = new WorkflowSidebar(container_, this);
    frame->addWidget(sidebar_);
    auto* column = new QVBoxLayout(mainArea);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);

    source_ = new BatchSourcePanel;
    // The flows share the dialogs: they outlive the page and say when it is gone.
    source_->onPickFiles = [this] {
        // A QCoro task starts at once and carries on to its end even when the Task object is
        // dropped, so these handlers need not keep or await it.
        auto picking = pickBatchFiles(batch(), dialogs_);
        (void)picking;  // tells its outcome on the page
    };
    source_->onPickFolder = [this] {
        auto picking = pickBatchFolder(batch(), dialogs_);
        (void)picking;
    };
    source_->onDrop = [this](QStringList paths) {
        auto adding = addDroppedBatchFiles(batch(), dialogs_, std::move(paths));
        (void)adding;
    };
    column->addWidget(source_);

    middle_ = new QWidget;
    auto* mid = new QVBoxLayout(middle_);
    mid->setContentsMargins(0, 0, 0, 0);
    mid->setSpacing(8);
    summary_ = new QLabel;
    summary_->setObjectName(QStringLiteral("batchSummary"));
    auto* summaryIcon = new QLabel;
    summaryIcon->setObjectName(QStringLiteral("batchSummaryIcon"));
    mid->addWidget(rowOf({summaryIcon, summary_}));
    progress_ = thinProgressBar(6, QStringLiteral("Batch progress"));
    mid->addWidget(progress_);
    // An empty layout that holds the place between progress bar and list, so a result card created
    // later lands there without disturbing its neighbours.
    resultHolder_ = new QVBoxLayout;
    resultHolder_->setContentsMargins(0, 0, 0, 0);
    mid->addLayout(resultHolder_);
    list_ = new BatchFileList(batch());
    mid->addWidget(list_, 1);
    column->addWidget(middle_, 1);

    bottom_ = new QFrame;
    bottom_->setObjectName(QStringLiteral("batchBottomBar"));
    bottomColumn_ = new QVBoxLayout(bottom_);
    bottomColumn_->setContentsMargins(0, 10, 0, 0);
    column->addWidget(bottom_);
    saveBarHolder_ = new QVBoxLayout;
    saveBarHolder_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(saveBarHolder_);
    column->addStretch(0);

    // All three sources feed the same refresh(), which reads everything afresh, so it does not
    // matter which one changed or in what order they arrive.
    watch(this, container_, batchProvider, [this](const BatchState&) { refresh(); });
    watch(this, container_, activeOperationProvider, [this](const std::optional<ActiveOperation>&) { refresh(); });
    watch(this, container_, cloudNotifierProvider, [this](const CloudState&) { refresh(); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] {
        // The key knows nothing about colours. Without this reset rebuildBottom would find an
        // equal key and keep the bar in the old theme.
        bottomKey_.reset();
        refresh();
    });
}

BatchPage::~BatchPage() = default;

BatchNotifier& BatchPage::batch() const { return container_.notifier(batchProvider); }

// Brings the whole page in line with the current providers and may be called at any time, since
// each part compares before it rebuilds.
void BatchPage::refresh() {
    const BatchState& s = container_.read(batchProvider);
    const std::optional<ActiveOperation>& active = container_.read(activeOperationProvider);
    // Computed first because the steps below use it: the panel and sidebar take their lock from
    // it, rebuildBottom puts it in its key, and confirmAndRunBatch checks it on a click.
    controls_ = batchControls(s, batch().isRunAlive(), active);
    source_->show(s, controls_.inputs);
    sidebar_->setApplyAllowed(controls_.inputs);
    updateSaveBar(s);

    const AppTheme& t = currentTheme();
    const bool hasItems = !s.items.empty();
    middle_->setVisible(hasItems);
    bottom_->setVisible(hasItems);
    if (!hasItems) {
        // The remaining parts are hidden with an empty batch, but the result card is still
        // removed, so an old result does not return with the next files.
        rebuildResult(s);
        return;
    }
    TextStyle bold = t.text.titleSmall;
    bold.weight = 700;
    styleText(summary_, bold);
    summary_->setText(batchSummaryText(s, batch().isRunAlive()));
    if (auto* icon = middle_->findChild<QLabel*>(QStringLiteral("batchSummaryIcon")))
        icon->setPixmap(iconPixmap(icons::solid(0xF03A), 14, t.mutedText(), devicePixelRatioF()));
    progress_->setVisible(s.runState == BatchRunState::running);
    // The lower bound keeps the fraction just above zero, at 0.001, while the first file is still
    // being processed.
    setBarFraction(progress_, std::max(batchProgress(s), 0.001));
    rebuildResult(s);
    rebuildBottom(s, active && active->op != AppOp::batch);
}

// The card exists exactly while the batch is done and has items: it is created on entering that
// state, updated in place while it lasts, and dropped on leaving it.
void BatchPage::rebuildResult(const BatchState& s) {
    const bool done = s.runState == BatchRunState::done && !s.items.empty();
    if (!done) {
        if (result_) {
            result_->hide();
            result_->deleteLater();
        }
        // Cleared at once although the widget is deleted later, so the next finished run builds a
        // new card instead of updating one that is about to go.
        result_ = nullptr;
        return;
    }
    if (result_) {
        result_->setState(s);
        return;
    }
    // Built inside its holder: a card styled and then moved in would be styled again.
    result_ = new BatchResultCard(s, resultHolder_->parentWidget());
    resultHolder_->addWidget(result_);
    result_->show();
}

void BatchPage::rebuildBottom(const BatchState& s, bool otherRunning) {
    const QString blocked = batchRunBlockedText(container_.read(activeOperationProvider));
    const CloudState& cloud = container_.read(cloudNotifierProvider);
    // The key gathers what the bar is built from. Anything new that the bar shows must be added
    // here as well, or the bar will go stale when only that value changes.
    BottomKey key{s.config, batchInputFormat(s), s.runState, s.items.size(), controls_, blocked, cloud.profilesByProvider};
    if (bottomKey_ && bottomBody_) {
        // A remote folder being typed keeps its field: only the typed prefix differs.
        BottomKey typed = *bottomKey_;
        // The old key is given the new prefix, so the comparison below ignores that one field and
        // shows whether anything else differs.
        typed.config.cloudRemotePrefix = s.config.cloudRemotePrefix;
        // A changed prefix keeps the bar only if it came from the bar's own field. Typing "dat"
        // after "da" sets typedPrefix_ to "dat", the keys match otherwise, and the field keeps its
        // focus and cursor. If something else sets the prefix to "logs", typedPrefix_ does not
        // match and the bar is rebuilt to show it.
        if (typed == key && (bottomKey_->config.cloudRemotePrefix == s.config.cloudRemotePrefix ||
                             typedPrefix_ == s.config.cloudRemotePrefix)) {
            bottomKey_ = key;
            return;
        }
    }
    bottomKey_ = key;
    // The new card starts from the state's prefix, so what was typed into the old one no longer
    // counts.
    typedPrefix_.reset();
    if (bottomBody_) {
        bottomBody_->hide();
        bottomBody_->deleteLater();  // its button may be the one being pressed
    }
    const AppTheme& t = currentTheme();
    // Built hidden inside the bar, its parts inside it: each is styled once.
    bottomBody_ = new QWidget(bottom_);
    auto* v = new QVBoxLayout(bottomBody_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    v->addWidget(divider());
    // The settings show before a run and after a cancelled one. While running or done only the
    // actions row is built.
    if (s.runState == BatchRunState::idle || s.runState == BatchRunState::cancelled) {
        auto* card = new BatchPipelineCard(
            s, cloud, container_,
            [this](PipelineConfig config) {
                // Noted before setConfig, so that the refresh this change sets off already finds
                // the prefix marked as typed.
                if (config.cloudRemotePrefix != batch().state().config.cloudRemotePrefix)
                    typedPrefix_ = config.cloudRemotePrefix;
                batch().setConfig(std::move(config));
            },
            bottomBody_);
        card->setEnabled(controls_.inputs);
        v->addWidget(card);
    }
    auto* actions = new QWidget(bottomBody_);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto reset = [this] { batch().reset(); };
    switch (s.runState) {
    case BatchRunState::running: {
        row->addStretch();
        row->addWidget(filledButton(QStringLiteral("Cancel"), icons::solid(0xF04D), t.scheme.error, [this] { batch().cancel(); }));
        row->addStretch();
        break;
    }
    case BatchRunState::done:
    case BatchRunState::cancelled: {
        row->addStretch();
        auto* fresh = filledButton(QStringLiteral("Start fresh"), icons::solid(0xF2EA), t.colors.accent, reset);
        // While a cancelled run is still winding down the inputs are locked, so the batch cannot
        // be reset under it. The key contains controls_, so the button is rebuilt as enabled once
        // the run has ended.
        fresh->setEnabled(controls_.inputs);
        row->addWidget(fresh);
        break;
    }
    case BatchRunState::idle: {
        row->addStretch();
        auto* run = filledButton(batchRunLabel(s), icons::solid(0xF04B), t.colors.accent, [this] { confirmAndRunBatch(); });
        run->setObjectName(QStringLiteral("batchRunButton"));
        run->setEnabled(controls_.run && !otherRunning);
        // A disabled button shows no tooltip of its own: the row it sits in carries the text.
        auto* holder = new QWidget(actions);
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(run);
        holder->setToolTip(blocked);
        run->setToolTip(blocked);
        row->addWidget(holder);
        auto* fresh = textButton(QStringLiteral("Start fresh"), reset);
        fresh->setIcon(makeIcon(icons::solid(0xF2F1), 13, t.mutedText()));
        fresh->setEnabled(controls_.inputs);
        row->addWidget(fresh);
        row->addStretch();
        break;
    }
    }
    v->addWidget(actions);
    bottomColumn_->addWidget(bottomBody_);
    bottomBody_->show();
}

void BatchPage::updateSaveBar(const BatchState& s) {
    // A fresh bar each time a run finishes; none after a run of an applied workflow.
    const bool offered = s.runState == BatchRunState::done && !s.appliedWorkflowId && !s.items.empty();
    // Nothing to do when the bar's presence already matches. The bar thus survives repeated
    // refreshes of one finished batch, and any name being typed with it, and goes once the state
    // is no longer done.
    if (offered == (saveBar_ != nullptr)) return;
    if (saveBar_) {
        saveBar_->hide();
        saveBar_->deleteLater();
        saveBar_ = nullptr;
        return;
    }
    saveBar_ = new SaveAsWorkflowBar(suggestedWorkflowName(s.config), [this](QString name) { return saveAsWorkflow(name); },
                                     saveBarHolder_->parentWidget());
    saveBarHolder_->addWidget(saveBar_);
}

QCoro::Task<bool> BatchPage::saveAsWorkflow(QString name) {
    WorkflowsNotifier& workflows = container_.notifier(workflowsProvider);
    // A copy rather than a reference: the batch may change or be reset while the save is pending,
    // and the workflow should hold the settings as they were when saving began.
    const PipelineConfig config = container_.read(batchProvider).config;
    // The page is passed as a QPointer because it may be destroyed before the write finishes.
    auto saving = sayWhenWorkflowNotWritten(QPointer<QWidget>(this), saveConfigAsWorkflow(workflows, config, name));
    co_return co_await saving;
}

// Shows the plan for the current batch and runs it once accepted. The conditions are checked
// before the dialog and again after it, since the page, its visibility and other operations can
// change while it is open.
QCoro::Task<void> BatchPage::confirmAndRunBatch() {
    if (!isVisible() || !controls_.run) co_return;
    QPointer<BatchPage> self(this);
    auto* dialog = new BatchPlanPanel(container_.read(batchProvider), container_.read(cloudNotifierProvider), window());
    QPointer<BatchPlanPanel> guard(dialog);
    SignalWait finished(dialog, &QDialog::finished);
    dialog->open();
    co_await finished;
    if (!guard) co_return;
    guard->deleteLater();
    // self is tested first, and the rest of the function relies on it: container_ and dialogs_ are
    // members, so they may be read only once the page is known to exist.
    if (!self || guard->result() != QDialog::Accepted || !self->isVisible()) co_return;
    // Another operation may have started while the plan was open: the run would not start.
    if (const QString blocked = batchRunBlockedText(container_.read(activeOperationProvider)); !blocked.isEmpty()) {
        dialogs_->showMessage(blocked, 4);
        co_return;
    }
    BatchNotifier& notifier = self->batch();
    // Hands the batch the plan's configuration, including the local copy choices. guard must be
    // read before the next co_await, because its deletion is already scheduled.
    notifier.setConfig(guard->config());
    // The task starts running on this call. Awaiting it is left until after the refresh below, so
    // the page can lock first.
    QCoro::Task<void> running = notifier.run();
    // The run is alive from here; the page locks its inputs before the first published state.
    self->refresh();
    co_await running;
    // Whether the run is alive is asked of the notifier and is not part of the state, so the page
    // is refreshed once more at the end. This unlocks the inputs and turns "Cancelling…" into the
    // final counts. The page may have closed during the run, hence the test.
    if (self) self->refresh();
}

}  // namespace fenwa
