/*
 * Runs the modal dialog in which a user gathers sample files, trains a compression profile from
 * them and sees the result. The dialog owns a TrainingSession; its view follows that session and
 * shows one of three faces according to the phase: set-up, running or done. Clicks and typing go
 * into the session, and the changed state comes back to the view, which either builds a new face
 * or updates a few widgets in place. Every way of closing passes through the dialog's done(),
 * which stops a running training and closes the session before Qt reports the dialog as finished.
 */
#include "compression/ui/train_profile_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <cmath>

#include "compression/profile_trainer.h"
#include "compression/trained_profiles.h"
#include "core/later_turn.h"
#include "core/units.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/file_drop_zone.h"
#include "widgets/floating_message.h"
#include "widgets/screen_parts.h"
#include "widgets/stat_chip.h"
#include "widgets/status_ring.h"
#include "widgets/svg_picture.h"

namespace fenwa {

namespace {

// One row of the "How training works" box. The texts are UTF-8 char strings and have to be read
// with fromUtf8, since some hold dashes and multiplication signs.
struct Step {
    char32_t icon;
    const char* title;
    const char* text;
};

// Table order is display order: fillSetup numbers the rows as it walks them, so moving an entry
// also changes its badge.
const Step kSteps[] = {
    {0xF07C, "Add sample files", "Pick files that represent your typical data. More samples = better learned patterns."},
    {0xF201, "Compress & analyze",
     "Fenwa runs each file through OpenZL to measure structure, entropy, and repetition. Your raw data is never stored."},
    {0xF0C7, "Save a profile",
     "A compact dictionary (~50–200 KB) is written to your Profiles folder. The original sample files are untouched."},
    {0xF135, "Auto-applied on next compress",
     "When you drop a similar file, the profile loads automatically → typical improvement of 1.5–3× over generic "
     "compression."},
};

// The views differ by phase; within set-up by the samples and the error, so typing keeps the field.
bool sameView(const TrainingState& a, const TrainingState& b) {
    if (a.phase != b.phase) return false;
    // Name and profile type are left out on purpose: both change through widgets of this same
    // face, and a rebuild at each keystroke would replace the field being typed in. refresh()
    // brings what depends on them up to date.
    if (a.phase == TrainPhase::setup) return a.samples == b.samples && a.errorText == b.errorText;
    // The elapsed seconds are not compared, so a clock tick alone goes to refresh() and changes
    // one label instead of the whole face.
    return a.samples == b.samples && a.errorText == b.errorText && a.overallProgress == b.overallProgress;
}

// A bordered frame without a parent; the layout it is added to takes ownership. The radius is in
// pixels.
QFrame* box(const QColor& fill, const QColor& border, int radius = 12) {
    auto* frame = new QFrame;
    // The style rule selects by this name, so the border and background stay on the frame itself;
    // a plain QFrame rule would also reach the labels inside, as QLabel derives from QFrame.
    frame->setObjectName(QStringLiteral("trainBox"));
    frame->setStyleSheet(QStringLiteral("QFrame#trainBox { background: %1; border: 1px solid %2; border-radius: %3px; }")
                             .arg(cssColor(fill), cssColor(border))
                             .arg(radius));
    return frame;
}

// A small rounded label whose background is its own text colour at 14% opacity, so one colour
// argument gives a matching pair.
QLabel* tag(const QString& text, const QColor& color) {
    const AppTheme& t = currentTheme();
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 4px; padding: 1px 6px; %2 color: %3; }")
                             .arg(cssColor(withAlpha(color, 0.14)),
                                  fontCss(textFontFamily(), t.text.labelSmall.size, 600),
                                  cssColor(color)));
    // Fixed in both directions, so a wide row cannot stretch the coloured background beyond the
    // text.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// One decimal place, so 2.34 becomes "2.3 MB" and a file of a few bytes reads "0.0 MB".
QString mbText(qint64 bytes) { return QString::number(toMb(bytes), 'f', 1) + QStringLiteral(" MB"); }

}  // namespace

// Whole minutes and the remainder, without hours or zero padding: 59 gives "59s", 60 gives "1m
// 0s", 125 gives "2m 5s" and 3725 gives "62m 5s".
QString trainingElapsedText(int seconds) {
    if (seconds < 60) return QString::number(seconds) + QStringLiteral("s");
    return QString::number(seconds / 60) + QStringLiteral("m ") + QString::number(seconds % 60) + QStringLiteral("s");
}

// Joins the formats and appends the ratio text exactly as the preset holds it: formats A and B
// with ratio R give "A · B  ·  Expected R".
QString presetSummaryText(const BuiltInProfilePreset& preset) {
    return preset.formats.join(QStringLiteral(" · ")) + QStringLiteral("  ·  Expected ") + preset.expectedRatio;
}

// Keeps a reference to the session, not a copy, and takes its own copy of the preset for the hint
// on the set-up face. The dialog pointer is there for the buttons that close it.
TrainingView::TrainingView(TrainingSession& session, std::optional<BuiltInProfilePreset> preset, QDialog* dialog)
    : StateFacePanel(dialog), session_(session), preset_(std::move(preset)), dialog_(dialog) {
    follow(session_, sameView);
}

// Builds the face for the current phase from scratch, so anything that must survive a rebuild has
// to be in the session's state and not just in a widget.
void TrainingView::fill(QVBoxLayout* body, const TrainingState& s) {
    // Each face sets only some of these pointers: set-up the first three, running the last, done
    // none. Clearing them first keeps refresh() from touching a widget that belonged to the
    // previous face.
    name_ = nullptr;
    train_ = nullptr;
    typeDescription_ = nullptr;
    elapsed_ = nullptr;
    body->setSpacing(14);
    switch (s.phase) {
    case TrainPhase::setup: fillSetup(body, s); break;
    case TrainPhase::running: fillRunning(body, s); break;
    case TrainPhase::done: fillDone(body, s); break;
    }
}

// Updates the current face in place for changes that sameView ignores. The null checks pick out
// the widgets this face has. The name field is not written back, because the typed text comes from
// there and setting it would move the cursor.
void TrainingView::refresh(const TrainingState& s) {
    if (train_) train_->setEnabled(session_.canTrain());
    if (typeDescription_) typeDescription_->setText(description(s.profileType));
    if (elapsed_) elapsed_->setText(trainingElapsedText(s.elapsedSeconds));
}

// Rebuilt whenever the samples or the error change. The name, type and sample list are therefore
// read from the state again, which is how a half-typed name outlives adding a file.
void TrainingView::fillSetup(QVBoxLayout* body, const TrainingState& s) {
    const AppTheme& t = currentTheme();
    TextStyle bold = t.text.titleMedium;
    bold.weight = 700;

    auto* close = new QToolButton;
    close->setIcon(makeIcon(icons::solid(0xF00D), 16, t.mutedText()));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAutoRaise(true);
    // reject() leads to the dialog's done() override, so the close button gets the same session
    // clean-up as Cancel.
    connect(close, &QToolButton::clicked, dialog_, &QDialog::reject);
    auto* header = rowOf({iconLabel(icons::solid(0xF5DC), t.colors.accent, 20),
                          textLabel(QStringLiteral("Train New Profile"), bold, t.scheme.onSurface)});
    // The cast relies on rowOf laying its widget out with a QHBoxLayout; it is unchecked, so a
    // change to that helper must be followed here and at the other casts of this kind.
    static_cast<QHBoxLayout*>(header->layout())->addWidget(close);
    body->addWidget(header);

    // How training works.
    auto* how = box(withAlpha(t.colors.accent, t.dark ? 0.08 : 0.05), withAlpha(t.colors.accent, 0.25));
    auto* howColumn = new QVBoxLayout(how);
    howColumn->setContentsMargins(14, 12, 14, 12);
    howColumn->setSpacing(8);
    howColumn->addWidget(rowOf({iconLabel(icons::solid(0xF05A), t.colors.accent, 14),
                                textLabel(QStringLiteral("How training works"), t.text.labelLarge, t.scheme.onSurface)}));
    int number = 1;
    for (const Step& step : kSteps) {
        auto* badge = new QLabel(QString::number(number++));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(20, 20);
        // The radius is half of the fixed 20 pixel size, which turns the square label into a
        // circle.
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; %2 color: %3; }")
                                 .arg(cssColor(t.colors.accent), fontCss(textFontFamily(), t.text.labelSmall.size, 700),
                                      cssColor(t.scheme.onPrimary)));
        auto* text = textLabel(QString::fromUtf8(step.text), t.text.bodySmall, t.mutedText());
        text->setWordWrap(true);
        auto* texts = columnOf({textLabel(QString::fromUtf8(step.title), t.text.labelLarge, t.scheme.onSurface), text}, 2);
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        layout->addWidget(badge, 0, Qt::AlignTop);
        layout->addWidget(iconLabel(icons::solid(step.icon), t.colors.accent, 14), 0, Qt::AlignTop);
        layout->addWidget(texts, 1);
        howColumn->addWidget(row);
    }
    body->addWidget(how);

    // The hint appears when the dialog was opened from a preset. Its colour tints the fill at 10%
    // and the border at 35%, while the icon takes the colour unchanged.
    if (preset_) {
        const QColor color = QColor::fromRgba(preset_->color);
        auto* tinted = box(withAlpha(color, 0.10), withAlpha(color, 0.35), 10);
        auto* layout = new QHBoxLayout(tinted);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->addWidget(iconLabel({preset_->icon, preset_->iconSolid}, color, 16));
        layout->addWidget(textLabel(presetSummaryText(*preset_), t.text.bodySmall, t.scheme.onSurface), 1);
        body->addWidget(tinted);
    }

    body->addWidget(textLabel(QStringLiteral("Profile name"), t.text.labelLarge, t.scheme.onSurface));
    name_ = new QLineEdit(s.name);
    name_->setPlaceholderText(QStringLiteral("e.g. my-json-logs"));
    name_->setAccessibleName(QStringLiteral("Profile name"));
    // Each edit goes straight to the session. The resulting state has the same samples and error,
    // so sameView holds, this field stays, and refresh() asks canTrain() again for the Train
    // button.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) { session_.setName(text); });
    body->addWidget(name_);

    body->addWidget(textLabel(QStringLiteral("Training type"), t.text.labelLarge, t.scheme.onSurface));
    // The order must match the numeric values of ProfileType: the selected segment is the enum
    // cast to int, while a click maps the index back through this array. With a different order
    // the highlighted segment and the stored type would disagree.
    const ProfileType types[] = {ProfileType::generic, ProfileType::ace, ProfileType::sddl};
    // The lambda captures the array by value, so its copy is still valid for clicks that come long
    // after this method has returned.
    auto* segments = segmentedButtons({label(types[0]), label(types[1]), label(types[2])}, int(s.profileType),
                                      [this, types](int i) { session_.setProfileType(types[i]); });
    body->addWidget(segments);
    typeDescription_ = textLabel(description(s.profileType), t.text.bodySmall, t.mutedText());
    typeDescription_->setWordWrap(true);
    body->addWidget(typeDescription_);

    // Samples.
    auto* files = textButton(QStringLiteral("Files"), [this] { inLaterTurn(this, [this] { pickFiles(); }); });
    files->setIcon(makeIcon(icons::regular(0xF15B), 14, t.scheme.primary));
    auto* folder = textButton(QStringLiteral("Folder"), [this] { inLaterTurn(this, [this] { pickFolder(); }); });
    folder->setIcon(makeIcon(icons::regular(0xF07C), 14, t.scheme.primary));
    auto* samplesHeader = new QWidget;
    auto* headerRow = new QHBoxLayout(samplesHeader);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(textLabel(QStringLiteral("Sample files"), t.text.labelLarge, t.scheme.onSurface));
    if (!s.samples.empty()) headerRow->addWidget(tag(QString::number(s.samples.size()), t.colors.accent));
    headerRow->addStretch();
    headerRow->addWidget(files);
    headerRow->addWidget(folder);
    body->addWidget(samplesHeader);

    if (s.samples.empty()) {
        auto* empty = box(t.scheme.surfaceContainerLowest, t.scheme.outlineVariant, 10);
        empty->setFixedHeight(72);
        auto* layout = new QVBoxLayout(empty);
        auto* text = textLabel(QStringLiteral("Pick files or a folder of representative sample data"), t.text.bodySmall,
                               t.mutedText());
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        body->addWidget(empty);
    } else {
        auto* list = new QWidget;
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(8, 6, 8, 6);
        column->setSpacing(4);
        for (int i = 0; i < int(s.samples.size()); ++i) {
            const TrainingSample& sample = s.samples[size_t(i)];
            const QString name = QFileInfo(sample.path).fileName();
            auto* nameLabel = textLabel(name, t.text.bodySmall, t.scheme.onSurface);
            // Ignoring the text's own width lets a long file name be cut off instead of pushing
            // the row, and the list with it, wider than the dialog.
            nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            auto* texts = columnOf({nameLabel, textLabel(mbText(sample.sizeBytes), t.text.labelSmall, t.mutedText())});
            auto* remove = new QToolButton;
            remove->setIcon(makeIcon(icons::solid(0xF00D), 12, t.mutedText()));
            remove->setToolTip(QStringLiteral("Remove"));
            remove->setAccessibleName(QStringLiteral("Remove ") + name);
            remove->setAutoRaise(true);
            // The captured index refers to the list as shown here. It stays right because a change
            // to the samples makes sameView fail and builds all rows again: after removing row 1
            // of three, the former row 2 is rebuilt with index 1.
            connect(remove, &QToolButton::clicked, this, [this, i] { session_.removeSample(i); });
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(tag(sample.formatCode, t.colors.accent));
            layout->addWidget(texts, 1);
            layout->addWidget(remove);
            column->addWidget(row);
        }
        // Takes up spare height so that a few rows stay together at the top.
        column->addStretch();
        auto* scroll = new QScrollArea;
        scroll->setWidget(list);
        scroll->setWidgetResizable(true);
        scroll->setMaximumHeight(160);
        // Grows with the list up to the maximum height: one sample gives 54, three give 134, and
        // four would give 174 but are held at 160, after which the list scrolls.
        scroll->setMinimumHeight(std::min(160, int(s.samples.size()) * 40 + 14));
        scroll->setStyleSheet(QStringLiteral("QScrollArea { border: 1px solid %1; border-radius: 10px; background: %2; }")
                                  .arg(cssColor(t.scheme.outlineVariant), cssColor(t.scheme.surfaceContainerLowest)));
        body->addWidget(scroll);
    }

    if (s.errorText) body->addWidget(wrappedLabel(*s.errorText, 3, t.text.bodySmall, t.scheme.error));

    auto* cancel = textButton(QStringLiteral("Cancel"), [this] { dialog_->reject(); });
    train_ = textButton(QStringLiteral("Train"), [this] { session_.startTraining(); });
    train_->setIcon(makeIcon(icons::solid(0xF04B), 12, t.scheme.primary));
    // Makes Enter start the training while the button is enabled.
    train_->setDefault(true);
    // A rebuilt button starts out enabled, so the state has to be set here as well as in
    // refresh().
    train_->setEnabled(session_.canTrain());
    auto* bottom = new QWidget;
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(0, 6, 0, 0);
    bottomRow->addStretch();
    bottomRow->addWidget(cancel);
    bottomRow->addWidget(train_);
    body->addWidget(bottom);
}

// Built anew when progress, a sample or the error changes; between those, a tick of the clock only
// passes through refresh(). An error during training is shown on this face, above the Cancel
// button.
void TrainingView::fillRunning(QVBoxLayout* body, const TrainingState& s) {
    const AppTheme& t = currentTheme();
    TextStyle bold = t.text.titleSmall;
    bold.weight = 700;
    auto* title = textLabel(QStringLiteral("Training \"") + s.name.trimmed() + QStringLiteral("\""), bold, t.scheme.onSurface);
    // The name comes from the user and can be long, so its width must not set the width of the
    // dialog.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    // The ring signals ongoing work, so it is dropped once an error is shown.
    if (!s.errorText) headerRow->addWidget(new StatusRing(16, 2, t.colors.accent));
    headerRow->addWidget(title, 1);
    body->addWidget(header);
    body->addWidget(new SvgPicture(QStringLiteral("animation_svg/training_in_progress.svg"), {200, 90}), 0, Qt::AlignHCenter);

    // Rounds down so that 100% is not shown early: 0.999 gives 99.9 and reads "99%".
    const QString percent = QString::number(int(std::floor(s.overallProgress * 100))) + QStringLiteral("%");
    auto* overall = rowOf({textLabel(QStringLiteral("Overall"), t.text.labelMedium, t.mutedText())});
    static_cast<QHBoxLayout*>(overall->layout())->addWidget(textLabel(percent, t.text.labelMedium, t.scheme.onSurface));
    body->addWidget(overall);
    auto* bar = thinProgressBar(6, QStringLiteral("Overall progress"));
    setBarFraction(bar, s.overallProgress > 0 ? s.overallProgress : 0.0001);
    if (s.overallProgress <= 0) setBarValue(bar, 0);
    body->addWidget(bar);

    for (size_t i = 0; i < s.samples.size(); ++i) {
        const TrainingSample& sample = s.samples[i];
        const bool active = i == 0 && !sample.done && !sample.failed;
        // These defaults are the look of a waiting sample: a clock, muted colour, empty bar and no
        // text at the end of the row.
        IconGlyph glyph = icons::regular(0xF017);  // clock
        QColor color = t.mutedText();
        double value = 0;
        QString extra;
        // Failure is checked before completion, so a sample with both flags shows as an error. Its
        // bar stays at 0, whatever progress it had reached.
        if (sample.failed) {
            glyph = icons::solid(0xF06A);
            color = t.scheme.error;
            extra = QStringLiteral("error");
        } else if (sample.done) {
            glyph = icons::solid(0xF058);
            color = t.colors.accent;
            value = 1.0;
            extra = QString::number(sample.ratio, 'f', 1) + QStringLiteral("×");
        } else if (active) {
            glyph = icons::solid(0xF021);  // rotating arrows
            value = sample.progress;
        }
        TextStyle nameStyle = t.text.bodySmall;
        if (active) nameStyle.weight = 600;
        auto* name = textLabel(QFileInfo(sample.path).fileName(), nameStyle, t.scheme.onSurface);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(iconLabel(glyph, color, 14));
        layout->addWidget(name, 1);
        if (!extra.isEmpty()) layout->addWidget(textLabel(extra, t.text.labelSmall, color));
        body->addWidget(row);
        auto* sampleBar = thinProgressBar(3, QFileInfo(sample.path).fileName());
        // A thousand steps let the bar move in tenths of a percent: progress 0.456 becomes 456,
        // and a finished sample becomes 1000.
        sampleBar->setRange(0, 1000);
        setBarValue(sampleBar, int(std::lround(value * 1000)));
        body->addWidget(sampleBar);
    }

    if (s.errorText) {
        auto* error = box(withAlpha(t.scheme.error, 0.08), withAlpha(t.scheme.error, 0.4), 10);
        auto* layout = new QHBoxLayout(error);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->addWidget(iconLabel(icons::solid(0xF06A), t.scheme.error, 14), 0, Qt::AlignTop);
        layout->addWidget(wrappedLabel(*s.errorText, 4, t.text.bodySmall, t.scheme.error), 1);
        body->addWidget(error);
    }

    // Kept in a member because the seconds change without a rebuild; refresh() writes later values
    // into this same label.
    elapsed_ = textLabel(trainingElapsedText(s.elapsedSeconds), t.text.labelMedium, t.mutedText());
    // The session is cancelled before the dialog closes. reject() then reaches done(), which
    // checks cancelled() and so does not cancel a second time.
    auto* cancel = textButton(QStringLiteral("Cancel"), [this] {
        session_.cancel();
        dialog_->reject();
    });
    auto* bottom = rowOf({iconLabel(icons::solid(0xF2F2), t.mutedText(), 14), elapsed_});
    static_cast<QHBoxLayout*>(bottom->layout())->addWidget(cancel);
    body->addWidget(bottom);
}

// Shows the result from the final state. Nothing here is stored for refresh(), so later updates in
// place leave this face unchanged.
void TrainingView::fillDone(QVBoxLayout* body, const TrainingState& s) {
    const AppTheme& t = currentTheme();
    body->addWidget(new SvgPicture(QStringLiteral("animation_svg/training_success.svg"), {160, 90}), 0, Qt::AlignHCenter);
    // Capturing by reference is fine here because the lambda is called within this method and is
    // not kept. Its parameter hides the label() function inside the body only; the call for the
    // profile type further down still reaches the function.
    auto centred = [&](QLabel* label) {
        label->setAlignment(Qt::AlignCenter);
        body->addWidget(label);
    };
    centred(textLabel(QStringLiteral("Profile Ready"), t.text.labelLarge, t.colors.success));
    TextStyle big = t.text.headlineSmall;
    big.weight = 800;
    centred(textLabel(s.name.trimmed(), big, t.scheme.onSurface));
    centred(textLabel(label(s.profileType) + QStringLiteral(" · saved to profiles"), t.text.bodySmall, t.mutedText()));

    auto* tiles = new QWidget;
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->addWidget(new StatChip(QStringLiteral("Avg ratio"), QString::number(0.0, 'f', 1) + QStringLiteral("×")), 1);
    tileRow->addWidget(new StatChip(QStringLiteral("Files trained"), QString::number(s.sampleCount)), 1);
    tileRow->addWidget(new StatChip(QStringLiteral("Avg speed"), QString::number(0.0, 'f', 0) + QStringLiteral(" MB/s")), 1);
    body->addWidget(tiles);

    qint64 total = 0;
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    for (const TrainingSample& sample : s.samples) {
        // Added before the check below, so the total covers all samples in the list, while chips
        // with a ratio appear just for the finished ones.
        total += sample.sizeBytes;
        if (!sample.done) continue;
        chipRow->addWidget(textLabel(QFileInfo(sample.path).fileName(), t.text.labelSmall, t.scheme.onSurface));
        chipRow->addWidget(tag(QString::number(sample.ratio, 'f', 1) + QStringLiteral("×"), t.colors.accent));
    }
    chipRow->addStretch();
    body->addWidget(chips);
    centred(textLabel(mbText(total) + QStringLiteral(" of training data"), t.text.bodySmall, t.mutedText()));
    // accept() also runs through the dialog's done(), so the session is closed on success too.
    auto* done = textButton(QStringLiteral("Done"), [this] { dialog_->accept(); });
    done->setDefault(true);
    body->addWidget(done);
}

// Blocks in the system picker, then hands the chosen paths to the session. Cancelling the picker
// gives an empty list and changes nothing.
void TrainingView::pickFiles() {
    QPointer<TrainingView> self(this);
    const QStringList chosen = QFileDialog::getOpenFileNames(this, QString(), QString(),
                                                             FileDropZone::dialogFilter(sampleFileExtensions()));
    if (!self || chosen.isEmpty()) return;  // the picker runs its own loop: the dialog may be gone
    // The task is made first and then passed on, so the adding itself belongs to the session and
    // this view just waits for the count of skipped files.
    auto adding = session_.addFiles(chosen);
    reportWhenDone(std::move(adding));
}

// Works like pickFiles, with the same guard after the picker returns; an empty string means that
// no folder was chosen.
void TrainingView::pickFolder() {
    QPointer<TrainingView> self(this);
    const QString folder = QFileDialog::getExistingDirectory(this);
    if (!self || folder.isEmpty()) return;
    auto adding = session_.addFolder(folder);
    reportWhenDone(std::move(adding));
}

// Reports the skipped files once the session has added the rest; the session and this view may be
// gone by then (their task ends early and nothing is reported).
void TrainingView::reportWhenDone(QCoro::Task<int> adding) {
    // The lambda captures nothing and takes the view and the task as parameters. Parameters are
    // moved into the coroutine's frame and live across the co_await, whereas captures would die
    // with the lambda object when reportWhenDone returns.
    auto report = [](QPointer<TrainingView> view, QCoro::Task<int> task) -> QCoro::Task<void> {
        const int skipped = co_await task;
        // The QPointer turns null when the view is destroyed, so it has to be tested after the
        // wait, not before.
        if (view) view->report(skipped);
    };
    // The returned task is dropped deliberately: a QCoro task starts at once and runs on without
    // its handle, so the user interface does not wait for the files.
    report(QPointer<TrainingView>(this), std::move(adding));
}

// Stays silent when nothing was skipped, so a message means that at least one chosen file was left
// out.
void TrainingView::report(int skipped) {
    if (skipped > 0) showFloatingMessage(this, skippedSamplesMessage(skipped), 4000);
}

// Creates the session first, then the view that follows it, inside a scroll area so that a long
// set-up face still fits a small window. An empty trainer selects trainWithBridge; passing another
// replaces the training step without changing the dialog.
TrainProfileDialog::TrainProfileDialog(ProviderContainer& container, std::optional<BuiltInProfilePreset> preset,
                                       QWidget* parent, TrainingSession::Trainer trainer)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Train New Profile"));
    setModal(true);
    // The preset is read here for the starting type and name, and moved into the view further
    // down. Moving it any earlier would leave its title empty at this point. Without a preset,
    // training starts as generic with no name.
    session_ = new TrainingSession(container, trainer ? std::move(trainer) : TrainingSession::Trainer(trainWithBridge),
                                   preset ? preset->type : ProfileType::generic, preset ? preset->title : QString(), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content has to fit the available width, which is why the labels holding file and profile
    // names ignore their own text width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 20, 22, 20);
    column->addWidget(new TrainingView(*session_, std::move(preset), this));
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);
    setMinimumWidth(440);
    setMaximumWidth(560);
    resize(520, 640);
}

// Covers a dialog destroyed without being closed, for example together with its parent. After a
// normal close this is the second call, so close() must tolerate being repeated.
TrainProfileDialog::~TrainProfileDialog() { session_->close(); }

// The single exit for accept(), reject() and the window's own close button, all of which QDialog
// routes through here.
void TrainProfileDialog::done(int result) {
    // However it closes, a running training writes nothing more into this dialog.
    if (session_->phase() == TrainPhase::running && !session_->cancelled()) session_->cancel();
    // Has to come before QDialog::done, which emits finished: whoever listens to that signal then
    // finds the session already closed.
    session_->close();
    QDialog::done(result);
}

// Returns at once, since open() shows the dialog without waiting for it. The result reaches the
// rest of the program through the refreshed profile list, not through a return value.
void showTrainProfileDialog(ProviderContainer& container, std::optional<BuiltInProfilePreset> preset, QWidget* parent) {
    auto* dialog = new TrainProfileDialog(container, std::move(preset), parent);
    // Nobody keeps the pointer, so the dialog has to delete itself; otherwise each one opened
    // would stay in memory until its parent goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* profiles = &container.notifier(trainedProfilesProvider);
    // finished fires for every result, so the list is also reloaded after a cancel. Using the
    // notifier as context object drops the connection if it is destroyed first, which keeps the
    // captured pointer from being used afterwards.
    QObject::connect(dialog, &QDialog::finished, profiles, [profiles] { profiles->refresh(); });
    dialog->open();
}

}  // namespace fenwa
