/*
 * Turns the cloud state into one status display and swaps the widgets when that display changes.
 * Each state from cloudNotifierProvider goes to UploadStatusLine::rebuild, which drops it if
 * nothing visible differs, passes new figures to an existing progress card, or clears the layout
 * and builds the display picked by uploadDisplayFor. The progress card is kept between updates so
 * that its elapsed time is not restarted. shown_ holds the last state handled and progressCard_ is
 * set only while the progress display is up.
 */
#include "cloud/ui/upload_status_line.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "cloud/accounts/cloud_notifier.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/elapsed_ticker.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/formatters.h"
#include "widgets/screen_parts.h"
#include "widgets/stat_chip.h"
#include "widgets/svg_picture.h"

namespace fenwa {

namespace {

// Small monospace text on one line, cut with an ellipsis.
ElidedLabel* monoLine(const QString& text) {
    auto* label = new ElidedLabel(text);
    styleText(label, monospaceFontFamily(), 11, 400, currentTheme().scheme.onSurfaceVariant);
    return label;
}

// Icon and caption in the muted colour.
QWidget* iconCaption(IconGlyph glyph, const QString& caption) {
    const AppTheme& t = currentTheme();
    TextStyle style = t.text.bodyMedium;
    // Only the size departs from bodyMedium; the style is a copy, so the theme is left alone.
    style.size = 13;
    return rowOf({iconLabel(glyph, withAlpha(t.mutedText(), 0.35), 15),
                  textLabel(caption, style, withAlpha(t.mutedText(), 0.50))},
                 true, 6);
}

}  // namespace

// Without a selected provider the answer is nothing, whatever the status says. When idle,
// credentials are checked before the source, so "Credentials needed" appears even if no file has
// been chosen, and ready needs both.
UploadDisplay uploadDisplayFor(const CloudState& s) {
    if (!s.selectedProvider) return UploadDisplay::nothing;
    switch (s.status) {
    case CloudUploadState::idle:
        if (!s.hasVerifiedProfile()) return UploadDisplay::credentialsNeeded;
        return s.sourcePath ? UploadDisplay::ready : UploadDisplay::nothing;
    case CloudUploadState::testing: return UploadDisplay::testing;
    case CloudUploadState::uploading: return UploadDisplay::progress;
    case CloudUploadState::done: return UploadDisplay::done;
    case CloudUploadState::error: return UploadDisplay::error;
    }
    return UploadDisplay::nothing;
}

QString uploadProgressLine(bool folder, int fileCount, int filesDone, double progress) {
    // Truncated rather than rounded, so 0.999 reads 99% and 100% has to wait for a progress of 1.
    const int percent = int(progress * 100);
    if (folder)
        return QStringLiteral("File %1 / %2 · %3%").arg(filesDone + 1).arg(fileCount).arg(percent);
    return QString::number(percent) + QStringLiteral("%  uploading…");
}

QString uploadDoneLine(const UploadResult& result) {
    // A set fileCount is what marks a folder upload; a single file shows its bare path, which can
    // then be copied as it stands.
    if (result.fileCount) return QString::number(*result.fileCount) + QStringLiteral(" files → ") + result.remotePath;
    return result.remotePath;
}

UploadProgressCard::UploadProgressCard(bool folder, int fileCount, int filesDone, double progress, QWidget* parent)
    : QWidget(parent) {
    const AppTheme& t = currentTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SvgPicture(QStringLiteral("animation_svg/file_to_cloud_upload.svg"), QSize(96, 64)), 0,
                      Qt::AlignHCenter);
    bar_ = new QProgressBar;
    // A thousand steps move the bar by tenths of a percent: 0.505 is 505 here, while the text says
    // 50%.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(7);
    bar_->setAccessibleName(QStringLiteral("Upload progress"));
    column->addWidget(bar_);
    // Starts empty, since setProgress below writes the first text; both bar_ and line_ have to
    // exist before setProgress and restyle run.
    line_ = monoLine(QString());
    column->addWidget(line_);
    column->addWidget(new ElapsedTicker(t.colors.secondary, QStringLiteral("uploading")));
    setProgress(folder, fileCount, filesDone, progress);
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &UploadProgressCard::restyle);
}

// Touches only the bar and the line. The ticker made in the constructor is left alone, which is
// why the same card has to be reused during an upload.
void UploadProgressCard::setProgress(bool folder, int fileCount, int filesDone, double progress) {
    // Clamped so a fraction outside 0 to 1 stays within the bar's range.
    setBarValue(bar_, int(std::clamp(progress, 0.0, 1.0) * 1000));
    line_->setFullText(uploadProgressLine(folder, fileCount, filesDone, progress));
}

QString UploadProgressCard::line() const { return line_->fullText(); }

int UploadProgressCard::barValue() const { return bar_->value(); }

// Runs once from the constructor and again on each theme change, because the colours are baked
// into the style sheet string.
void UploadProgressCard::restyle() {
    const AppTheme& t = currentTheme();
    styleText(line_, monospaceFontFamily(), 11, 400, t.scheme.onSurfaceVariant);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; max-height: 7px; }"
                                       "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                            .arg(cssColor(t.scheme.surfaceContainerHighest), cssColor(t.colors.secondary)));
}

UploadDoneCard::UploadDoneCard(const std::optional<UploadResult>& result, QWidget* parent) : QWidget(parent) {
    const AppTheme& t = currentTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SvgPicture(QStringLiteral("animation_svg/cloud_upload_done.svg"), QSize(96, 64)), 0,
                      Qt::AlignHCenter);
    // Without a result the card is just the picture.
    if (!result) return;
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(monoLine(uploadDoneLine(*result)), 1);
    // For a folder the line also holds the file count, so the button to copy a path is offered
    // only for a single file.
    if (!result->fileCount) {
        auto* copy = new QToolButton;
        copy->setIcon(makeIcon(icons::regular(0xF0C5), 13, t.mutedText()));
        copy->setToolTip(QStringLiteral("Copy path"));
        copy->setAccessibleName(QStringLiteral("Copy path"));
        copy->setAutoRaise(true);
        // A copy for the lambda to keep, as result is only a reference to the caller's value.
        const QString path = result->remotePath;
        connect(copy, &QToolButton::clicked, this, [path] { QApplication::clipboard()->setText(path); });
        pathRow->addWidget(copy);
    }
    column->addLayout(pathRow);
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(result->duration).count();
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 8);
    flow->addWidget(new StatChip(QStringLiteral("speed"),
                                 QString::number(result->throughputMbps(), 'f', 1) + QStringLiteral(" MB/s"),
                                 t.colors.secondary));
    flow->addWidget(new StatChip(QStringLiteral("time"), formatDurationMs(ms), t.colors.secondary));
    column->addWidget(chips);
}

UploadStatusLine::UploadStatusLine(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Both this callback and the theme handler use container by reference later on, so it has to
    // outlive this widget.
    watch(this, container, cloudNotifierProvider, [this](const CloudState& s) { rebuild(s); });
    // Faces built with the old colours are built again; the progress card restyles itself.
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this, &container] {
        if (progressCard_) return;
        // The state has not changed, only the colours; without the reset, rebuild would find the
        // same state and return early.
        shown_.reset();
        rebuild(container.read(cloudNotifierProvider));
    });
}

// Moving from 25% to 50% keeps the card and sets its bar from 250 to 500. Moving on to done
// removes the card and builds an UploadDoneCard.
void UploadStatusLine::rebuild(const CloudState& s) {
    // Only the fields this area shows; the profile lists and the remote path change nothing here.
    auto same = [&](const CloudState& o) {
        // The order matters for the results: has_value() is compared first, so s.result is
        // dereferenced only when both states hold one. For the source only its presence counts,
        // since the display never shows the path. A newly displayed field has to be added here, or
        // its changes will be skipped.
        return o.selectedProvider == s.selectedProvider && o.status == s.status &&
               o.hasVerifiedProfile() == s.hasVerifiedProfile() && o.sourcePath.has_value() == s.sourcePath.has_value() &&
               o.progress == s.progress && o.result.has_value() == s.result.has_value() &&
               (!o.result || (o.result->remotePath == s.result->remotePath && o.result->bytes == s.result->bytes)) &&
               o.errorMessage == s.errorMessage && o.sourceIsFolder == s.sourceIsFolder && o.fileCount == s.fileCount &&
               o.filesDone == s.filesDone;
    };
    if (shown_ && same(*shown_)) return;
    shown_ = s;
    // display_ needs no update on this path, because a progress card exists only while it is
    // already progress.
    if (progressCard_ && uploadDisplayFor(s) == UploadDisplay::progress) {
        progressCard_->setProgress(s.sourceIsFolder, s.fileCount, s.filesDone, s.progress);
        return;
    }
    // Cleared before the layout gives up its widgets, so progressCard() and the theme handler
    // never see a card that is due for deletion.
    progressCard_ = nullptr;
    clearLayout(layout_, TakenWidgets::hideAndDeleteLater);
    const AppTheme& t = currentTheme();
    display_ = uploadDisplayFor(s);
    switch (display_) {
    case UploadDisplay::nothing: break;
    case UploadDisplay::credentialsNeeded:
        layout_->addWidget(iconCaption(icons::solid(0xF023), QStringLiteral("Credentials needed")));
        break;
    case UploadDisplay::ready:
        layout_->addWidget(iconCaption(icons::regular(0xF058), QStringLiteral("Ready to upload")));
        break;
    case UploadDisplay::testing:
        layout_->addWidget(new ElapsedTicker(t.colors.secondary, QStringLiteral("Testing…")));
        break;
    case UploadDisplay::progress:
        progressCard_ = new UploadProgressCard(s.sourceIsFolder, s.fileCount, s.filesDone, s.progress);
        layout_->addWidget(progressCard_);
        break;
    case UploadDisplay::done: layout_->addWidget(new UploadDoneCard(s.result)); break;
    case UploadDisplay::error: {
        // A missing message and an empty one both fall back to the general text.
        const QString text = s.errorMessage && !s.errorMessage->isEmpty() ? *s.errorMessage : QStringLiteral("Upload failed");
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(iconLabel(icons::solid(0xF06A), t.scheme.error, 14), 0, Qt::AlignTop);
        // Cut after three lines, so a long message cannot stretch the status area.
        auto* message = new ElidedLabel(text, 3);
        styleText(message, t.text.bodySmall, t.scheme.error);
        h->addWidget(message, 1);
        layout_->addWidget(row);
        break;
    }
    }
}

}  // namespace fenwa
