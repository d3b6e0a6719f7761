#include "automation/ui/batch/batch_file_list.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "automation/ui/stage_colors.h"
#include "model/pipeline_kinds.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/formatters.h"

namespace fenwa {

namespace {

constexpr int rowRole = Qt::UserRole + 1;

QString fileNameOf(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString conversionKeys(ConversionOp op) {
    return sourceFormatOf(op).toUpper() + QStringLiteral("→") + targetFormatOf(op).toUpper();
}

RowPiece stepPiece(const std::optional<QString>& step, ConversionOp op) {
    const QString s = step.value_or(QString());
    if (s == QLatin1String("convert")) return {conversionKeys(op) + QStringLiteral("…"), RowTone::convert};
    if (s == QLatin1String("compress")) return {QStringLiteral("Compressing…"), RowTone::compress};
    if (s == QLatin1String("verifying")) return {QStringLiteral("Verifying…"), RowTone::compress};
    if (s == QLatin1String("decompress")) return {QStringLiteral("Decompressing…"), RowTone::convert};
    if (s == QLatin1String("upload")) return {QStringLiteral("Uploading…"), RowTone::cloud};
    return {QStringLiteral("Processing…"), RowTone::accent};
}

std::vector<RowPiece> outcome(const BatchItem& item, const PipelineConfig& config) {
    using M = BatchPipelineMode;
    const M mode = config.mode;
    if (mode == M::compressOnly && item.compressionResult) {
        const CompressionResult& r = *item.compressionResult;
        return {{batchRatioText(r) + QStringLiteral(" · ") + formatBytes(r.inputBytes) + QStringLiteral(" → ") +
                     formatBytes(r.compressedBytes),
                 RowTone::accent}};
    }
    if (mode == M::decompressOnly && item.compressionResult) {
        const CompressionResult& r = *item.compressionResult;
        return {{formatBytes(r.compressedBytes) + QStringLiteral(" → ") + formatBytes(r.inputBytes), RowTone::accent}};
    }
    if (mode == M::convertOnly && item.conversionResult) {
        const ConversionResult& r = *item.conversionResult;
        return {{r.sourceFormat.toUpper() + QStringLiteral(" → ") + r.targetFormat.toUpper() + QStringLiteral(" · ") +
                     QString::number(r.rows) + QStringLiteral(" rows"),
                 RowTone::accent}};
    }
    if (mode == M::cloudOnly && item.uploadResult) {
        return {{QStringLiteral("↑ ") + formatBytes(item.uploadResult->bytes) + QStringLiteral(" · ") +
                     QString::number(std::llround(item.uploadResult->throughputMbps())) + QStringLiteral(" MB/s"),
                 RowTone::accent}};
    }
    std::vector<RowPiece> badges;
    if (mode == M::compressOnly || mode == M::decompressOnly || mode == M::convertOnly || mode == M::cloudOnly)
        return badges;
    if (item.conversionResult) badges.push_back({QStringLiteral("CONV"), RowTone::convert, true});
    if (item.compressionResult) {
        if (modeDecompresses(mode)) badges.push_back({QStringLiteral("DECOMP"), RowTone::convert, true});
        else badges.push_back({QStringLiteral("COMP"), RowTone::compress, true});
    }
    if (item.uploadResult) badges.push_back({QStringLiteral("↑ CLOUD"), RowTone::cloud, true});
    return badges;
}

}  // namespace

QString batchRatioText(const CompressionResult& r) {
    const double ratio = r.compressedBytes < 1 ? 1.0 : double(r.inputBytes) / double(r.compressedBytes);
    return QString::number(ratio, 'f', 1) + QStringLiteral("×");
}

int batchSavedPercent(const CompressionResult& r) {
    if (r.inputBytes < 1) return 0;
    const double share = double(r.inputBytes - r.compressedBytes) / double(r.inputBytes) * 100.0;
    return int(std::lround(std::clamp(share, 0.0, 100.0)));
}

std::vector<RowPiece> batchItemDetail(const BatchItem& item, const PipelineConfig& config, BatchRunState runState) {
    switch (item.status) {
    case BatchItemStatus::running: {
        std::vector<RowPiece> pieces;
        const QString step = item.step.value_or(QString());
        if (item.conversionResult && step != QLatin1String("convert")) {
            pieces.push_back({conversionKeys(config.conversionOp), RowTone::convert});
            pieces.push_back({formatRowCount(item.conversionResult->rows), RowTone::convert});
        }
        if (item.compressionResult && step != QLatin1String("compress")) {
            pieces.push_back({batchRatioText(*item.compressionResult), RowTone::compress});
            pieces.push_back({QString::number(batchSavedPercent(*item.compressionResult)) + QStringLiteral("% smaller"),
                              RowTone::compress});
        }
        pieces.push_back(stepPiece(item.step, config.conversionOp));
        return pieces;
    }
    case BatchItemStatus::done: return outcome(item, config);
    case BatchItemStatus::skipped:
        return {{item.error.value_or(QStringLiteral("Skipped")), RowTone::muted}};
    case BatchItemStatus::error:
        return {{item.error.value_or(QStringLiteral("Unknown error")), RowTone::error}};
    case BatchItemStatus::cancelled: return {{QStringLiteral("Cancelled"), RowTone::muted}};
    case BatchItemStatus::pending:
        if (runState == BatchRunState::cancelled) return {{QStringLiteral("Not run"), RowTone::muted}};
        break;
    }
    return {};
}

bool batchItemHasErrorWarning(const BatchItem& item) {
    return std::any_of(item.warnings.begin(), item.warnings.end(),
                       [](const ValidationWarning& w) { return w.severity == WarningSeverity::error; });
}

QString batchItemWarningText(const BatchItem& item) {
    if (item.status != BatchItemStatus::pending) return {};
    QStringList labels;
    for (const ValidationWarning& w : item.warnings) labels << w.label;
    return labels.join(QStringLiteral(" · "));
}

QColor rowToneColor(RowTone tone) {
    const AppTheme& t = currentTheme();
    switch (tone) {
    case RowTone::text: return t.scheme.onSurface;
    case RowTone::muted: return t.mutedText();
    case RowTone::accent: return t.colors.accent;
    case RowTone::success: return t.colors.success;
    case RowTone::error: return t.scheme.error;
    case RowTone::amber: return QColor(0xFFA000);
    case RowTone::convert: return convertStageColor();
    case RowTone::compress: return compressStageColor();
    case RowTone::cloud: return cloudStageColor();
    }
    return t.scheme.onSurface;
}

BatchFileModel::BatchFileModel(BatchNotifier& notifier, QObject* parent)
    : StateListModel<BatchState, BatchFileRowData>(
          notifier,
          [](const BatchState& s) {
              std::vector<BatchFileRowData> rows;
              rows.reserve(s.items.size());
              for (const BatchItem& item : s.items) rows.push_back({item, s.config, s.runState});
              return rows;
          },
          [](const BatchFileRowData& r) { return r.item.path; },
          [](const BatchFileRowData& r, int role) -> QVariant {
              if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
                  QStringList parts{fileNameOf(r.item.path)};
                  if (const QString w = batchItemWarningText(r.item); !w.isEmpty()) parts << w;
                  for (const RowPiece& p : batchItemDetail(r.item, r.config, r.runState)) parts << p.text;
                  return parts.join(QStringLiteral("  "));
              }
              if (role == rowRole) return QVariant::fromValue(static_cast<const void*>(&r));
              return {};
          },
          parent) {}

namespace {

constexpr int rowHeight = 44;
constexpr int warningRowHeight = 62;

struct StatusLook {
    IconGlyph glyph;
    RowTone tone;
};

StatusLook statusLook(const BatchItem& item) {
    switch (item.status) {
    case BatchItemStatus::pending:
        return batchItemHasErrorWarning(item) ? StatusLook{icons::solid(0xF071), RowTone::amber}
                                              : StatusLook{icons::regular(0xF111), RowTone::muted};
    case BatchItemStatus::running: return {icons::solid(0xF021), RowTone::accent};
    case BatchItemStatus::done: return {icons::solid(0xF058), RowTone::success};
    case BatchItemStatus::error: return {icons::solid(0xF057), RowTone::error};
    case BatchItemStatus::skipped: return {icons::solid(0xF051), RowTone::muted};
    case BatchItemStatus::cancelled: return {icons::solid(0xF28D), RowTone::muted};  // a stop in a circle
    }
    return {icons::regular(0xF111), RowTone::muted};
}

}  // namespace

QSize BatchFileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* row = static_cast<const BatchFileRowData*>(index.data(rowRole).value<const void*>());
    const bool warnings = row && !batchItemWarningText(row->item).isEmpty();
    // A row is as wide as the list shows: never wider, which would scroll the row's right part
    // (its detail) out of view, and laid out again when the list's width changes.
    const auto* view = qobject_cast<const QAbstractItemView*>(parent());
    const int width = view ? view->viewport()->width() : option.rect.width();
    return {width, warnings ? warningRowHeight : rowHeight};
}

qint64 BatchFileDelegate::elapsedSeconds(const QString& path) const {
    const auto it = runningSince_.constFind(path);
    return it == runningSince_.constEnd() ? 0 : it->elapsed() / 1000;
}

void BatchFileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* row = static_cast<const BatchFileRowData*>(index.data(rowRole).value<const void*>());
    if (!row) return;
    const BatchItem& item = row->item;
    const AppTheme& t = currentTheme();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    const QRect r = option.rect;
    if (index.row() > 0) {
        p->setPen(QPen(withAlpha(t.colors.divider, 0.3), 1));
        p->drawLine(r.left(), r.top(), r.right(), r.top());
    }

    const StatusLook look = statusLook(item);
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QPixmap icon = iconPixmap(look.glyph, 16, rowToneColor(look.tone), dpr);
    const int top = r.top() + (rowHeight - 16) / 2;
    p->drawPixmap(QRect(r.left() + 12, top, 16, 16), icon);

    // The detail first: it takes its width from the right; the name gets the rest.
    std::vector<RowPiece> pieces = batchItemDetail(item, row->config, row->runState);
    if (item.status == BatchItemStatus::running) {
        if (!runningSince_.contains(item.path)) runningSince_[item.path].start();
        pieces.back().text += QStringLiteral(" ") + formatElapsedSeconds(elapsedSeconds(item.path));
    } else {
        runningSince_.remove(item.path);
    }
    const QFont mono = appFont(monospaceFontFamily(), 11, 700);
    const QFont badgeFont = appFont(textFontFamily(), 9, 700, 0.6);
    const QFont detailFont = item.status == BatchItemStatus::done || item.status == BatchItemStatus::running
                                 ? mono
                                 : appFont(textFontFamily(), 12, 500);
    const int nameLeft = r.left() + 40;
    int x = r.right() - 12;
    const int maxDetail = std::max(80, (r.width() - 52) / 2);
    const int textMid = r.top() + rowHeight / 2;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        const QFont& f = it->badge ? badgeFont : detailFont;
        const QFontMetrics fm(f);
        const QColor c = rowToneColor(it->tone);
        int w = fm.horizontalAdvance(it->text);
        QString text = it->text;
        if (w > maxDetail && pieces.size() == 1) {
            text = fm.elidedText(text, Qt::ElideRight, maxDetail);
            w = fm.horizontalAdvance(text);
        }
        if (it->badge) {
            const QRect box(x - w - 10, textMid - 9, w + 10, 18);
            p->setPen(Qt::NoPen);
            p->setBrush(withAlpha(c, 0.12));
            p->drawRoundedRect(box, 3, 3);
            p->setFont(f);
            p->setPen(c);
            p->drawText(box, Qt::AlignCenter, text);
            x = box.left() - 3;
        } else {
            p->setFont(f);
            p->setPen(c);
            p->drawText(QRect(x - w, r.top(), w, rowHeight), Qt::AlignVCenter | Qt::AlignLeft, text);
            x -= w;
            if (it + 1 != pieces.rend()) {
                const QString dot = QStringLiteral(" · ");
                p->setPen(withAlpha(t.mutedText(), 0.5));
                const int dw = fm.horizontalAdvance(dot);
                p->drawText(QRect(x - dw, r.top(), dw, rowHeight), Qt::AlignVCenter, dot);
                x -= dw;
            }
        }
    }

    const QFont nameFont = appFont(monospaceFontFamily(), 12, 500);
    p->setFont(nameFont);
    const bool notRun = item.status == BatchItemStatus::skipped || item.status == BatchItemStatus::cancelled ||
                        (item.status == BatchItemStatus::pending && row->runState == BatchRunState::cancelled);
    p->setPen(notRun ? t.mutedText() : t.scheme.onSurface);
    const int nameWidth = std::max(20, x - 12 - nameLeft);
    const QString name = QFontMetrics(nameFont).elidedText(fileNameOf(item.path), Qt::ElideRight, nameWidth);
    p->drawText(QRect(nameLeft, r.top(), nameWidth, rowHeight), Qt::AlignVCenter | Qt::AlignLeft, name);

    if (const QString warnings = batchItemWarningText(item); !warnings.isEmpty()) {
        const QFont small = appFont(textFontFamily(), 11, 500);
        p->setFont(small);
        p->setPen(batchItemHasErrorWarning(item) ? t.scheme.error : rowToneColor(RowTone::amber));
        const QRect box(nameLeft, r.top() + rowHeight - 12, r.right() - 12 - nameLeft, warningRowHeight - rowHeight + 10);
        p->drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                    QFontMetrics(small).elidedText(warnings, Qt::ElideRight, box.width() * 2));
    }
    p->restore();
}

BatchFileList::BatchFileList(BatchNotifier& notifier, QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("batchFileList"));
    setAccessibleName(QStringLiteral("Batch files"));
    model_ = new BatchFileModel(notifier, this);
    setModel(model_);
    setItemDelegate(new BatchFileDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setProperty("transparent", true);
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    connect(&notifier, &NotifierBase::changed, this, [this, &notifier] {
        // A cancel lets the item it caught finish its step: its time keeps counting until then.
        const auto& items = notifier.state().items;
        const bool running = std::any_of(items.begin(), items.end(),
                                         [](const BatchItem& i) { return i.status == BatchItemStatus::running; });
        if (running && !ticker_.isActive()) ticker_.start();
        if (!running) ticker_.stop();
    });
}

}  // namespace fenwa
