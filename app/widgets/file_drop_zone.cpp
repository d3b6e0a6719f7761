/*
 * Takes files by drop, click, key or accessible press and hands their paths to the owner's
 * callbacks. Drops pass through localPaths() and deliver(); the other ways meet in pickFiles(),
 * which opens the picker read from the container and then makes the same choice between one file
 * and several. A drag over the zone animates progress_ towards 1, and paintEvent() blends border,
 * fill and text colours by that value. The compact option selects a second layout, icon beside
 * text, with its own sizes and fonts.
 */
#include "widgets/file_drop_zone.h"


#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QUrl>

#include "core/later_turn.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/control_accessible.h"
#include "widgets/tap_control.h"

namespace fenwa {
namespace {

constexpr double kRadius = 20;

// Keeps the URLs that name local files and drops other links, so the result may be empty though
// the drag had URLs.
QStringList localPaths(const QMimeData* mime) {
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths << url.toLocalFile();
    return paths;
}

}  // namespace

void paintDashedBorder(QPainter& painter, const QRectF& rect, const QColor& color, double w) {
    // Stroking a dashed, antialiased outline takes milliseconds at a drop zone's size, and the zone
    // is painted again with everything around it: the outline is drawn once per size, colour and
    // width, and kept.
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // In device pixels: 360 by 158 at a ratio of 2 gives a 720 by 316 pixmap. An empty one could
    // not be painted on, hence the return.
    const QSize pixels = (rect.size() * dpr).toSize();
    if (pixels.isEmpty()) return;
    // Whatever changes the pixels must be in the key, or a zone would get another's outline. The
    // position is left out, as the outline is drawn from its own origin, and kRadius because it is
    // a constant.
    const QString key = QStringLiteral("fenwa-dashed:%1x%2:%3:%4:%5")
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(color.rgba())
                            .arg(QString::number(w, 'f', 3), QString::number(dpr, 'f', 3));
    QPixmap outline;
    if (!QPixmapCache::find(key, &outline)) {
        outline = QPixmap(pixels);
        outline.setDevicePixelRatio(dpr);
        outline.fill(Qt::transparent);
        QPainter p(&outline);
        p.setRenderHint(QPainter::Antialiasing);
        // Dash 5, gap 4 along the outline, dash first; Qt measures dash patterns in pen widths.
        QPen pen(color, w);
        pen.setCapStyle(Qt::RoundCap);
        // At a width of 1.5 these are 3.33 and 2.67 pen widths, which come to 5 and 4 units again.
        pen.setDashPattern({5.0 / w, 4.0 / w});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF local(QPointF(0, 0), rect.size());
        // Inset by half the stroke, so that its outer edge is not clipped by the pixmap.
        p.drawRoundedRect(local.adjusted(w / 2, w / 2, -w / 2, -w / 2), kRadius, kRadius);
        p.end();
        QPixmapCache::insert(key, outline);
    }
    painter.drawPixmap(rect.topLeft(), outline);
}

FileDropZone::FileDropZone(ProviderContainer& container, FileDropZoneOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), pick_(container.read(fileDialogsProvider).pickFiles) {
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    // Pressed, it opens the file picker, as a click does; after the press has been answered, as the
    // picker's dialog runs its own loop.
    setAccessibleControl(this, {.role = [] { return QAccessible::Button; },
                                .press = [this] { inLaterTurn(this, [this] { pickFiles(); }); }});
    // Kept after setAccessibleControl(), which has to be called before the name is set.
    setAccessibleName(options_.title + QStringLiteral(". ") + options_.subtitle);
    if (!hintLine().isEmpty()) setAccessibleDescription(hintLine());
    setFocusPolicy(Qt::StrongFocus);
    anim_.setDuration(150);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        update();
    });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, qOverload<>(&QWidget::update));
}

// Turns "pdf" and "png" into "Files (*.pdf *.png)"; the extensions are expected without a dot. No
// extensions give an empty filter, which sets no restriction.
QString FileDropZone::dialogFilter(const std::optional<QStringList>& extensions) {
    if (!extensions || extensions->isEmpty()) return QString();
    QStringList patterns;
    for (const QString& e : *extensions) patterns << QStringLiteral("*.") + e;
    return QStringLiteral("Files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Joins the non-empty ones of tapHint and note, so a lone part gets no separator. The text serves
// as the accessible description and is drawn just in the compact layout.
QString FileDropZone::hintLine() const {
    QStringList parts;
    for (const QString& p : {options_.tapHint, options_.note})
        if (!p.isEmpty()) parts << p;
    return parts.join(QStringLiteral(" · "));
}

QSize FileDropZone::sizeHint() const {
    if (options_.compact) return {320, 64};
    // Padding 24, icon 64, gap 8, title 18, gap 4, subtitle 16, padding 24: 158 in all, following
    // the order in paintEvent().
    return {360, 24 + 64 + 8 + 18 + 4 + 16 + 24};
}

QSize FileDropZone::minimumSizeHint() const { return {120, options_.compact ? 44 : 80}; }

void FileDropZone::setDragOver(bool value) {
    // Without this, a repeated call would start the animation again. The animation is given the
    // current progress_ as its start, so a drag that leaves halfway fades back from there.
    if (dragOver_ == value) return;
    dragOver_ = value;
    animateValue(anim_, progress_, value ? 1.0 : 0.0, this);
}

void FileDropZone::dragEnterEvent(QDragEnterEvent* event) {
    // A URL of any kind is enough to accept the drag; whether it names a local file is settled at
    // the drop.
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    setDragOver(true);
}

void FileDropZone::dragLeaveEvent(QDragLeaveEvent*) { setDragOver(false); }

void FileDropZone::dropEvent(QDropEvent* event) {
    const QStringList paths = localPaths(event->mimeData());
    // Qt ends the drag session with the drop and sends no leave event.
    setDragOver(false);
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    deliver(paths);
}

void FileDropZone::deliver(const QStringList& paths) {
    if (paths.isEmpty()) return;
    // onFiles is called with no check here, so deliversSeveral() has to imply that it is set.
    // Otherwise the first path alone is delivered, and the rest are ignored.
    if (deliversSeveral()) {
        options_.onFiles(paths);
    } else if (options_.onFile) {
        options_.onFile(paths.first());
    }
}

void FileDropZone::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is dragged out of the zone and released there does not open the picker.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) pickFiles();
}

void FileDropZone::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        pickFiles();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FileDropZone::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void FileDropZone::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void FileDropZone::pickFiles() {
    const QString filter = dialogFilter(options_.allowedExtensions);
    const bool several = deliversSeveral();
    QStringList chosen = pick_(this, filter, several);
    // Empty paths go first, so a picker that answers a cancel with an empty string counts as
    // nothing chosen.
    chosen.removeAll(QString());
    if (chosen.isEmpty()) return;
    if (several) {
        options_.onFiles(chosen);
    } else if (options_.onFile) {
        options_.onFile(chosen.first());
    }
}

void FileDropZone::paintEvent(QPaintEvent*) {
    const AppTheme& theme = currentTheme();
    const AppColors& c = theme.colors;
    const double t = progress_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    // Halfway, at 0.5, the stroke is 1.75, the rest fill has alpha 0.5 and the tint 0.04.
    const double stroke = 1.5 + 0.5 * t;
    paintDashedBorder(p, r, lerpColor(c.border, c.highlight, t), stroke);
    // The card's fill over the outline: opaque at rest (hiding it), an 8 % accent tint while dragged over.
    QColor tint = c.accent;
    tint.setAlphaF(0.08f);
    const QColor rest = theme.scheme.surfaceContainerLowest;
    p.setPen(Qt::NoPen);
    if (t < 1.0) {
        QColor restFill = rest;
        restFill.setAlphaF(static_cast<float>(1.0 - t));
        p.setBrush(restFill);
        p.drawRoundedRect(r, kRadius, kRadius);
    }
    if (t > 0) {
        QColor tintFill = tint;
        tintFill.setAlphaF(static_cast<float>(0.08 * t));
        p.setBrush(tintFill);
        p.drawRoundedRect(r, kRadius, kRadius);
    }

    if (hasFocus()) drawFocusRing(p, r.adjusted(1, 1, -1, -1), kRadius - 1);

    const QColor iconColor = lerpColor(c.border, c.highlight, t);
    const QColor titleColor = lerpColor(theme.scheme.onSurface, c.highlight, t);
    const QColor muted = theme.mutedText();
    const TextStyle& titleStyle = options_.compact ? theme.text.bodyMedium : theme.text.bodySmall;
    const TextStyle& subStyle = options_.compact ? theme.text.labelMedium : theme.text.labelSmall;
    QFont titleFont = appFont(textFontFamily(), titleStyle.size, options_.compact ? 600 : 500);
    QFont subFont = subStyle.font();
    const QFontMetricsF tm(titleFont), sm(subFont);

    // Content scaled down (never up) to fit.
    if (!options_.compact) {
        const double contentH = 64 + 8 + tm.height() + 4 + sm.height();
        const double contentW = std::max({64.0, tm.horizontalAdvance(options_.title), sm.horizontalAdvance(options_.subtitle)});
        // 24 is kept free on each side. With content 110 high, a zone of 158 gives 1 and one of 80
        // gives about 0.29; at a height of 48 or less the result is not positive, which the floor
        // of 0.1 below catches.
        const double scale = std::min({1.0, (r.height() - 48) / contentH, (r.width() - 48) / contentW});
        p.save();
        p.translate(r.center());
        p.scale(std::max(scale, 0.1), std::max(scale, 0.1));
        double y = -contentH / 2;
        p.setPen(iconColor);
        p.setFont(iconFont(options_.icon.solid, 64 * 0.86));
        p.drawText(QRectF(-32, y, 64, 64), Qt::AlignCenter, iconText(options_.icon));
        y += 64 + 8;
        p.setPen(titleColor);
        p.setFont(titleFont);
        p.drawText(QRectF(-contentW / 2, y, contentW, tm.height()), Qt::AlignCenter, options_.title);
        y += tm.height() + 4;
        p.setPen(muted);
        p.setFont(subFont);
        p.drawText(QRectF(-contentW / 2, y, contentW, sm.height()), Qt::AlignCenter, options_.subtitle);
        p.restore();
    } else {
        const QRectF inner = r.adjusted(12, 8, -12, -8);
        const QString hint = hintLine();
        QFont hintFont = theme.text.labelSmall.font();
        const QFontMetricsF hm(hintFont);
        const double hintH = hint.isEmpty() ? 0.0 : 2 + hm.height();
        const double textH = tm.height() + 2 + sm.height() + hintH;
        const double contentH = std::max(28.0, textH);
        // Only the height sets the scale here; too wide a text is elided instead.
        const double scale = std::min(1.0, inner.height() / contentH);
        p.save();
        p.translate(inner.left(), inner.center().y());
        p.scale(scale, scale);
        p.setPen(iconColor);
        p.setFont(iconFont(options_.icon.solid, 28 * 0.86));
        p.drawText(QRectF(0, -14, 28, 28), Qt::AlignCenter, iconText(options_.icon));
        const double x = 28 + 8;
        // Divided by the scale because the painter now works in scaled units: 296 wide at 0.5 is
        // 592 units, and 36 less for icon and gap leaves 556.
        const double w = inner.width() / scale - x;
        p.setPen(titleColor);
        p.setFont(titleFont);
        // The text block is centred on the same midline as the icon, with or without the hint
        // line.
        p.drawText(QRectF(x, -textH / 2, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(options_.title, Qt::ElideRight, w));
        p.setPen(muted);
        p.setFont(subFont);
        p.drawText(QRectF(x, -textH / 2 + tm.height() + 2, w, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   sm.elidedText(options_.subtitle, Qt::ElideRight, w));
        if (!hint.isEmpty()) {
            p.setFont(hintFont);
            p.drawText(QRectF(x, -textH / 2 + tm.height() + 2 + sm.height() + 2, w, hm.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, hm.elidedText(hint, Qt::ElideRight, w));
        }
        p.restore();
    }
}

}  // namespace fenwa
