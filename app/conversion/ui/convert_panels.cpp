/*
 * Turns the conversion state into two panel bodies: one holds the controls for choosing a source,
 * picking a target and leaving a finished run, the other shows what was found and how the run
 * ended. Both panels follow the same provider. A difference seen by sameInputFace or
 * sameResultFace leads to fill(), which builds the body anew from the state, while a growing row
 * count only needs refresh(). The controls do not edit the bodies themselves: they call the
 * notifier, and the state it publishes brings the next face.
 */
#include "conversion/ui/convert_panels.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <numeric>

#include "cloud/accounts/cloud_notifier.h"
#include "compression/compression_notifier.h"
#include "conversion/ui/converter_choice.h"
#include "conversion/ui/preview_table.h"
#include "conversion/ui/unsupported_input.h"
#include "model/preflight.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/elapsed_ticker.h"
#include "widgets/file_drop_zone.h"
#include "widgets/floating_message.h"
#include "widgets/formatters.h"
#include "widgets/save_copy_button.h"
#include "widgets/screen_parts.h"
#include "widgets/stat_chip.h"
#include "widgets/status_ring.h"

namespace fenwa {

namespace {

// The fields a face of the input panel reads.
bool sameInputFace(const ConversionState& a, const ConversionState& b) {
    // rowsCounted, warnings and error are absent because fill() does not read them, so a rising
    // row count leaves the input panel alone. A field that fill() starts to read must be added
    // here, or the panel keeps its old body when only that field changes.
    return a.status == b.status && a.sourcePath == b.sourcePath && a.sourceBytes == b.sourceBytes &&
           a.sourceFormat == b.sourceFormat && a.op == b.op && a.preview == b.preview && a.result == b.result &&
           a.sheetResults == b.sheetResults;
}

QString rowsSoFarText(qint64 rows) { return QString::number(rows) + QStringLiteral(" rows so far"); }

// The preview table takes its place one turn after the summary above it: made with the rest of
// the body, its style sheet and header measuring would hold the loop that shows the whole result.
QWidget* deferredPreviewTable(const FilePreview& preview) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("previewTableHolder"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // The holder is the timer's context object: if the body is replaced before the timer fires,
    // the holder's destruction cancels the call and the layout pointer is not used. The preview is
    // captured by value because the state it came from may have changed by then.
    QTimer::singleShot(1, holder, [holder, layout, preview] {
        // Made inside its holder in the body: its sheet styles the table's parts once, where they stay.
        auto* table = new PreviewTable(preview, holder);
        layout->addWidget(table);
        table->show();  // now, not a turn later as a layout shows what joins a shown widget
    });
    return holder;
}

// Two fields are compared by presence only. For sourcePath, fill() asks no more than whether there
// is one. For rowsCounted, going from none to 1000 is a new face, since the label has to be made,
// but 1000 to 2000 is the same face and refresh() rewrites the label's text. Comparing the values
// would rebuild the panel at every count.
bool sameResultFace(const ConversionState& a, const ConversionState& b) {
    return a.status == b.status && a.sourcePath.has_value() == b.sourcePath.has_value() &&
           a.warnings == b.warnings && a.preview == b.preview && a.rowsCounted.has_value() == b.rowsCounted.has_value() &&
           a.result == b.result && a.sheetResults == b.sheetResults && a.error == b.error;
}

}  // namespace

// The status alone decides, except when idle, where a source path tells a chosen file from the
// empty drop zone. The switch has no default label, so a compiler that checks enum switches can
// point here when a status is added.
ConvertFace convertInputFace(const ConversionState& s) {
    switch (s.status) {
    case ConversionRunState::previewing: return ConvertFace::reading;
    case ConversionRunState::running: return ConvertFace::running;
    case ConversionRunState::done: return ConvertFace::done;
    case ConversionRunState::error: return ConvertFace::failed;
    case ConversionRunState::idle: break;
    }
    return s.sourcePath ? ConvertFace::chosen : ConvertFace::dropZone;
}

QString conversionRatioText(qint64 inputBytes, qint64 outputBytes) {
    // The size test also keeps the division from meeting a zero. 3,000,000 bytes in and 1,000,000
    // out give "3.00×"; an output twice the input's size gives "0.50×", so values below one mean
    // the file grew.
    const double ratio = inputBytes < 1 || outputBytes < 1 ? 1.0 : double(inputBytes) / double(outputBytes);
    return QString::number(ratio, 'f', 2) + QStringLiteral("×");
}

ConvertInputPanel::ConvertInputPanel(ProviderContainer& container, QWidget* parent)
    : ConversionFacePanel(parent), container_(container) {
    setObjectName(QStringLiteral("convertInputPanel"));
    follow(container_, conversionProvider, sameInputFace);
}

void ConvertInputPanel::takeFile(const QString& path) {
    // A refused file returns before the resets below, so the current source and the earlier
    // results stay as they are.
    if (const auto refusal = unsupportedInputMessage(path)) {
        showFloatingMessage(this, *refusal, 4000);
        return;
    }
    container_.notifier(compressionProvider).reset();
    container_.notifier(cloudNotifierProvider).resetUpload();  // no earlier upload result stays shown
    // The selection runs on by itself; the notifier's state reports how it ends.
    container_.notifier(conversionProvider).selectConversionSource(path);
}

void ConvertInputPanel::fill(QVBoxLayout* column, const ConversionState& s) {
    // Stored before the body is built, so face() names the body that the switch below is about to
    // make.
    face_ = convertInputFace(s);
    const AppTheme& t = currentTheme();
    auto& notifier = container_.notifier(conversionProvider);
    // The buttons keep this reference to the notifier after fill() has returned, so the notifier
    // must live at least as long as the body. Change, New file and Try again all share it.
    auto reset = [&notifier] { notifier.reset(); };

    switch (face_) {
    case ConvertFace::dropZone: {
        FileDropZoneOptions options;
        options.onFile = [this](const QString& path) { takeFile(path); };
        options.title = QStringLiteral("Drop file or browse");
        options.subtitle = QStringLiteral("CSV · TSV · JSON  · Parquet · More");
        options.allowedExtensions = convertibleExtensions();
        options.compact = true;
        auto* zone = new FileDropZone(container_, std::move(options));
        zone->setFixedHeight(72);
        column->addWidget(zone);
        break;
    }
    case ConvertFace::reading:
        column->addWidget(rowOf({new StatusRing(14, 1.8), textLabel(QStringLiteral("Reading file…"), t.text.bodyMedium,
                                                                    t.mutedText())}));
        break;
    case ConvertFace::chosen: {
        auto* chip = new FileChip(QFileInfo(*s.sourcePath).fileName(), s.sourceBytes);
        chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* change = textButton(QStringLiteral("Change"), reset);
        column->addWidget(rowOf({chip, change}, false));
        const QString format = conversionSourceFormat(s);
        // The op is one of the fields sameInputFace compares, so a pick that changes it rebuilds
        // this face, with the picker made again from the new state.
        auto* picker = new ConverterChoice(format, conversionOpToRun(s), conversionsFrom(format),
                                                  [&notifier](ConversionOp op) { notifier.setOp(op); });
        column->addWidget(picker);
        break;
    }
    case ConvertFace::running: {
        column->addWidget(thinProgressBar(7, QStringLiteral("Converting")));
        column->addWidget(textLabel(QStringLiteral("Converting…"), t.text.bodySmall, t.mutedText()));
        break;
    }
    case ConvertFace::done: {
        // The chip and its save button stand for one output path. When sheetResults is set, even
        // with a single sheet in it, this face offers only New file and the result panel names the
        // outputs.
        if (s.result && !s.sheetResults) {
            auto* chip = new FileChip(QFileInfo(s.result->outputPath).fileName(), std::nullopt);
            chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            column->addWidget(rowOf({chip, new SaveCopyButton(container_, s.result->outputPath)}, false));
        }
        column->addWidget(rowOf({textButton(QStringLiteral("New file"), reset)}));
        break;
    }
    case ConvertFace::failed:
        column->addWidget(rowOf({textButton(QStringLiteral("Try again"), reset)}));
        break;
    }
}

ConvertResultPanel::ConvertResultPanel(ProviderContainer& container, QWidget* parent) : ConversionFacePanel(parent) {
    setObjectName(QStringLiteral("convertResultPanel"));
    follow(container, conversionProvider, sameResultFace);
}

void ConvertResultPanel::refresh(const ConversionState& s) {
    // The label exists only on the previewing face once a count has arrived; on other faces the
    // pointer is null and there is nothing to update.
    if (rowsSoFar_ && s.rowsCounted) rowsSoFar_->setText(rowsSoFarText(*s.rowsCounted));
}

void ConvertResultPanel::fill(QVBoxLayout* column, const ConversionState& s) {
    // A QPointer clears itself only when its label is destroyed. Clearing it here keeps refresh()
    // from writing to a label of the previous body if that one is still alive.
    rowsSoFar_ = nullptr;
    const AppTheme& t = currentTheme();
    auto caption = [&](IconGlyph glyph, const QString& text) {
        column->addWidget(rowOf({iconLabel(glyph, t.mutedText()), textLabel(text, t.text.bodyMedium, t.mutedText())}));
    };
    // Adds nothing without a preview. The row figure is the preview's own rowCount, not the number
    // of rows it holds for the table, and a preview with no rows gets the line of counts without a
    // table.
    auto summary = [&] {
        if (!s.preview) return;
        TextStyle bold = t.text.labelLarge;
        bold.weight = 700;
        column->addWidget(rowOf({iconLabel(icons::regular(0xF15B), t.scheme.primary),
                                 textLabel(s.preview->format.toUpper(), bold, t.scheme.onSurface),
                                 textLabel(QString::number(s.preview->rowCount) + QStringLiteral(" rows"),
                                           t.text.bodySmall, t.mutedText()),
                                 textLabel(QString::number(s.preview->columns.size()) + QStringLiteral(" columns"),
                                           t.text.bodySmall, t.mutedText())}));
        if (!s.preview->rows.empty()) column->addWidget(deferredPreviewTable(*s.preview));
    };
    // An icon and a sentence of at most two lines (the whole of it as the tooltip when cut).
    auto notice = [&](IconGlyph glyph, const QColor& color, const QString& text) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // Top alignment keeps the icon beside the first line when the sentence wraps, and the
        // stretch of 1 gives the sentence the width the icon leaves.
        layout->addWidget(iconLabel(glyph, color, 14), 0, Qt::AlignTop);
        layout->addWidget(wrappedLabel(text, 2, t.text.bodySmall, t.scheme.onSurface), 1);
        column->addWidget(row);
    };
    const IconGlyph infoGlyph = icons::solid(0xF05A);  // circle info

    switch (s.status) {
    case ConversionRunState::idle:
        // Idle with no source leaves the panel empty; the input panel shows its drop zone for the
        // same state.
        if (!s.sourcePath) break;
        // Warnings come first in the choice, so "Ready" appears only when there is neither a
        // warning nor a preview. With warnings but no preview, summary() adds nothing and the
        // notices stand alone.
        if (!s.warnings.isEmpty()) {
            summary();
            for (const ValidationWarning& w : s.warnings) {
                // The info look is the starting point, and a severity other than error or warning
                // keeps it.
                IconGlyph glyph = infoGlyph;
                QColor color = t.scheme.primary;
                if (w.severity == WarningSeverity::error) {
                    glyph = icons::solid(0xF06A);
                    color = t.scheme.error;
                } else if (w.severity == WarningSeverity::warning) {
                    glyph = icons::solid(0xF071);
                    color = appColors().warning;
                }
                notice(glyph, color, w.message);
            }
        } else if (s.preview) {
            summary();
        } else {
            caption(icons::regular(0xF058), QStringLiteral("Ready"));
        }
        break;
    case ConversionRunState::previewing:
        caption(icons::solid(0xF002), QStringLiteral("Scanning…"));
        // The first count makes sameResultFace report a difference, which brings the rebuild that
        // creates this label; later counts go through refresh().
        if (s.rowsCounted) {
            rowsSoFar_ = textLabel(rowsSoFarText(*s.rowsCounted), t.text.bodySmall, t.mutedText());
            column->addWidget(rowsSoFar_);
        }
        break;
    case ConversionRunState::running: column->addWidget(new ElapsedTicker(t.mutedText(), QStringLiteral("Converting…"))); break;
    case ConversionRunState::done:
        // Tested before the single result, so a state that holds both is shown by its sheets.
        if (s.sheetResults) {
            const auto& sheets = *s.sheetResults;
            // One sheet is titled with its file name, three with "3 sheets exported". An empty
            // list takes the second form too, so front() is called only when there is an element.
            const QString title = sheets.size() == 1 ? QFileInfo(sheets.front().outputPath).fileName()
                                                     : QString::number(sheets.size()) + QStringLiteral(" sheets exported");
            TextStyle bold = t.text.titleSmall;
            bold.weight = 700;
            column->addWidget(rowOf({iconLabel(icons::solid(0xF058), appColors().success),
                                     textLabel(title, bold, t.scheme.onSurface)}));
            // The starting value fixes the type of the sum. With a plain 0 it would be held as
            // int, and two sheets of 1,500,000,000 rows, 3,000,000,000 together, would not fit in
            // 32 bits.
            const qint64 rows = std::accumulate(sheets.begin(), sheets.end(), qint64(0),
                                                [](qint64 sum, const ConversionResult& r) { return sum + r.rows; });
            auto* chips = new QWidget;
            auto* layout = new QHBoxLayout(chips);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new StatChip(QStringLiteral("rows"), QString::number(rows)));
            if (sheets.size() > 1)
                layout->addWidget(new StatChip(QStringLiteral("sheets"), QString::number(sheets.size())));
            // front() on an empty vector is undefined, so an empty list gets no time chip.
            if (!sheets.empty()) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sheets.front().duration).count();
                layout->addWidget(new StatChip(QStringLiteral("time"), formatDurationMs(ms)));
            }
            layout->addStretch();
            column->addWidget(chips);
            // What a conversion changed on the way; with several sheets, each says which file it is about.
            for (const ConversionResult& sheet : sheets) {
                const QString file = QFileInfo(sheet.outputPath).fileName();
                for (const QString& note : sheet.notes)
                    notice(infoGlyph, t.scheme.primary, sheets.size() > 1 ? file + QStringLiteral(": ") + note : note);
            }
        } else if (s.result) {
            const ConversionResult& r = *s.result;
            auto* chips = new QWidget;
            auto* layout = new QHBoxLayout(chips);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new StatChip(QStringLiteral("rows"), QString::number(r.rows)));
            layout->addWidget(new StatChip(QStringLiteral("ratio"), conversionRatioText(r.inputBytes, r.outputBytes)));
            // duration_cast drops the fraction instead of rounding, so 1.9 ms counts as 1.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.duration).count();
            layout->addWidget(new StatChip(QStringLiteral("time"), formatDurationMs(ms)));
            layout->addStretch();
            column->addWidget(chips);
            for (const QString& note : r.notes) notice(infoGlyph, t.scheme.primary, note);
        }
        break;
    case ConversionRunState::error: {
        // A missing message and an empty one both fall back to the general sentence, so the error
        // icon does not stand beside a blank label.
        const QString text = s.error && !s.error->isEmpty() ? *s.error : QStringLiteral("Conversion failed");
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(iconLabel(icons::solid(0xF06A), t.scheme.error), 0, Qt::AlignTop);
        layout->addWidget(wrappedLabel(text, 3, t.text.bodyMedium, t.scheme.error), 1);
        column->addWidget(row);
        break;
    }
    }
}

}  // namespace fenwa
