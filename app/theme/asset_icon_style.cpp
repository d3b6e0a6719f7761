/*
 * Replaces many of Qt's standard icons, such as those of the file dialog, with glyphs from the
 * icon font. A proxy style looks up a glyph for each requested icon and wraps it in an icon engine
 * that draws it as text in a palette colour; icons without a glyph come from the base style. The
 * installer puts the proxy around a fresh instance of the current style, once per process.
 */
#include "theme/asset_icon_style.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>

namespace fenwa {
namespace {

// A glyph in the colour the palette gives text of the icon's mode at the time it is painted, so
// a change of theme needs no new icons.
class GlyphIconEngine : public QIconEngine {
public:
    explicit GlyphIconEngine(IconGlyph glyph) : glyph_(glyph) {}

    // Normal and active icons share the window text colour; disabled and selected ones have their
    // own. The on or off state makes no difference.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QPalette palette = QGuiApplication::palette();
        QColor color = palette.color(QPalette::Active, QPalette::WindowText);
        if (mode == QIcon::Disabled) color = palette.color(QPalette::Disabled, QPalette::WindowText);
        else if (mode == QIcon::Selected) color = palette.color(QPalette::Active, QPalette::HighlightedText);
        // The shorter side sets the glyph size, so it fits a rectangle that is not square;
        // drawText then centres it. At 0.86, a box of 40 by 24 gives a font of 20.64 px.
        const int side = qMin(rect.width(), rect.height());
        // The painter belongs to the caller, so its pen, font and hints are put back afterwards.
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setPen(color);
        painter->setFont(iconFont(glyph_.solid, side * 0.86));
        painter->drawText(QRectF(rect), Qt::AlignCenter, iconText(glyph_));
        painter->restore();
    }

    // A pixmap keeps the colours of the moment it is made, unlike an icon painted directly.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Allocates size times scale but paints in unscaled coordinates: 16 by 16 at scale 2 makes 32
    // by 32 device pixels, and the ratio maps the 16 px rectangle onto all of them.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        // A new pixmap has undefined content, so it must be cleared before the glyph is drawn.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // QIcon clones its engine when a shared icon is about to change; the glyph is all there is to
    // copy.
    QIconEngine* clone() const override { return new GlyphIconEngine(glyph_); }
    QString key() const override { return QStringLiteral("fenwa-glyph"); }

private:
    IconGlyph glyph_;
};

}  // namespace

// QProxyStyle takes ownership of the base style.
AssetIconStyle::AssetIconStyle(QStyle* base) : QProxyStyle(base) {}

// An empty result means that the base style supplies the icon. Related icons share a glyph, and
// links to folders use the outlined folder to differ from real ones.
std::optional<IconGlyph> AssetIconStyle::glyphFor(StandardPixmap icon) {
    switch (icon) {
    case SP_DirIcon:
    case SP_DirClosedIcon: return icons::solid(0xF07B);             // folder
    case SP_DirOpenIcon: return icons::solid(0xF07C);               // folder-open
    case SP_DirLinkIcon:
    case SP_DirLinkOpenIcon: return icons::regular(0xF07B);         // folder, outlined
    case SP_DirHomeIcon: return icons::solid(0xF015);               // house
    case SP_FileIcon: return icons::regular(0xF15B);                // file
    case SP_FileLinkIcon: return icons::regular(0xF15C);            // file-lines
    case SP_ComputerIcon:
    case SP_DesktopIcon: return icons::solid(0xF390);               // desktop
    case SP_TrashIcon: return icons::solid(0xF2ED);                 // trash-can
    case SP_DriveHDIcon: return icons::solid(0xF0A0);               // hard-drive
    case SP_DriveFDIcon: return icons::solid(0xF0C7);               // floppy-disk
    case SP_DriveCDIcon:
    case SP_DriveDVDIcon: return icons::solid(0xF51F);              // compact-disc
    case SP_DriveNetIcon: return icons::solid(0xF6FF);              // network-wired
    case SP_ArrowBack:
    case SP_FileDialogBack: return icons::solid(0xF060);            // arrow-left
    case SP_ArrowForward: return icons::solid(0xF061);              // arrow-right
    case SP_FileDialogToParent: return icons::solid(0xF062);        // arrow-up
    case SP_FileDialogNewFolder: return icons::solid(0xF65E);       // folder-plus
    case SP_FileDialogListView: return icons::solid(0xF03A);        // list
    case SP_FileDialogDetailedView: return icons::solid(0xF00B);    // table-list
    case SP_FileDialogStart: return icons::solid(0xF048);           // backward-step
    case SP_FileDialogEnd: return icons::solid(0xF051);             // forward-step
    case SP_FileDialogInfoView: return icons::solid(0xF05A);        // circle-info
    case SP_FileDialogContentsView: return icons::solid(0xF00A);    // table-cells
    case SP_DialogOkButton: return icons::solid(0xF00C);            // check
    case SP_DialogCancelButton: return icons::solid(0xF00D);        // xmark
    case SP_DialogOpenButton: return icons::solid(0xF07C);          // folder-open
    case SP_DialogSaveButton: return icons::solid(0xF0C7);          // floppy-disk
    default: return std::nullopt;
    }
}

QIcon AssetIconStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    // QIcon takes ownership of the engine. The option and the widget matter only to the base
    // style.
    if (const std::optional<IconGlyph> glyph = glyphFor(icon)) return QIcon(new GlyphIconEngine(*glyph));
    return QProxyStyle::standardIcon(icon, option, widget);
}

// The flag is set only once a base style exists, so a call made before the application is created
// does not block a later one.
void installAssetIconStyle() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    static bool installed = false;
    if (app == nullptr || installed) return;
    // A new instance by name, because the proxy will own its base while the application owns, and
    // on setStyle deletes, the style in use.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (base == nullptr) return;
    installed = true;
    QApplication::setStyle(new AssetIconStyle(base));
}

}  // namespace fenwa
