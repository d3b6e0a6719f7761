/*
 * Answers standard icon requests from a hash, so a listed icon goes through the base style once
 * for each icon theme and text direction. standardIcon() fills the hash as icons are asked for,
 * and makeFileDialogIcons() fills it ahead of time by making the same call. Installing the style
 * swaps it in for the application's current one and then starts that chain of turns.
 */
#include "theme/icon_cache_style.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleFactory>

#include "core/later_turn.h"

namespace fenwa {
namespace {

// Icons made from the icon theme or Qt's own images alone, the same for every widget.
bool kept(QStyle::StandardPixmap icon) {
    // An icon may be listed here if it doesn't depend on the widget or option that asks for it.
    // One left out is passed to the base style on each call, so making it ahead of time would gain
    // nothing.
    switch (icon) {
    case QStyle::SP_DirIcon:
    case QStyle::SP_DirOpenIcon:
    case QStyle::SP_DirClosedIcon:
    case QStyle::SP_DirLinkIcon:
    case QStyle::SP_DirLinkOpenIcon:
    case QStyle::SP_DirHomeIcon:
    case QStyle::SP_FileIcon:
    case QStyle::SP_FileLinkIcon:
    case QStyle::SP_ComputerIcon:
    case QStyle::SP_DesktopIcon:
    case QStyle::SP_TrashIcon:
    case QStyle::SP_DriveHDIcon:
    case QStyle::SP_DriveFDIcon:
    case QStyle::SP_DriveCDIcon:
    case QStyle::SP_DriveDVDIcon:
    case QStyle::SP_DriveNetIcon:
    case QStyle::SP_ArrowBack:
    case QStyle::SP_ArrowForward:
    case QStyle::SP_FileDialogToParent:
    case QStyle::SP_FileDialogNewFolder:
    case QStyle::SP_FileDialogListView:
    case QStyle::SP_FileDialogDetailedView:
    case QStyle::SP_FileDialogStart:
    case QStyle::SP_FileDialogEnd:
    case QStyle::SP_FileDialogInfoView:
    case QStyle::SP_FileDialogContentsView:
    case QStyle::SP_FileDialogBack:
    case QStyle::SP_DialogOkButton:
    case QStyle::SP_DialogCancelButton:
    case QStyle::SP_DialogOpenButton:
    case QStyle::SP_DialogSaveButton:
        return true;
    default:
        return false;
    }
}

}  // namespace

IconCacheStyle::IconCacheStyle(QStyle* base) : QProxyStyle(base) {}

const QList<QStyle::StandardPixmap>& IconCacheStyle::fileDialogIcons() {
    static const QList<StandardPixmap> icons{
        SP_DialogOkButton,     SP_DialogCancelButton,  SP_DriveHDIcon,         SP_DirHomeIcon,
        SP_ComputerIcon,       SP_DirIcon,             SP_ArrowBack,           SP_ArrowForward,
        SP_FileDialogToParent, SP_FileDialogListView,  SP_FileDialogDetailedView, SP_FileDialogNewFolder,
        SP_DialogOpenButton,   SP_DialogSaveButton,    SP_FileIcon,            SP_DirLinkIcon,
        SP_FileLinkIcon,
    };
    return icons;
}

// The theme and direction are part of the key: either changes which icon Qt makes.
QString IconCacheStyle::key(StandardPixmap icon) const {
    // The direction mark also separates the name from the number: a theme called "abc" read left
    // to right gives "abc>" and then the icon's number. Entries of an earlier theme stay in the
    // hash and are found again if it returns.
    return QIcon::themeName() + QLatin1Char(QGuiApplication::isRightToLeft() ? '<' : '>') + QString::number(int(icon));
}

void IconCacheStyle::makeFileDialogIcons(qsizetype from) {
    if (from >= fileDialogIcons().size()) return;
    inLaterTurn(this, [this, from] {
        // The result is dropped because the call is made for its side effect on icons_.
        standardIcon(fileDialogIcons()[from]);
        makeFileDialogIcons(from + 1);
    });
}

bool IconCacheStyle::holds(StandardPixmap icon) const { return icons_.contains(key(icon)); }

// The widget isn't part of the key, so whichever caller comes first decides what later ones
// receive; kept() is what makes that acceptable.
QIcon IconCacheStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    // An option may carry another direction or palette: those calls are answered afresh.
    if (option != nullptr || !kept(icon)) return QProxyStyle::standardIcon(icon, option, widget);
    const QString k = key(icon);
    if (auto found = icons_.constFind(k); found != icons_.constEnd()) return *found;
    QIcon made = QProxyStyle::standardIcon(icon, option, widget);
    icons_.insert(k, made);
    return made;
}

void installIconCacheStyle() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    static bool installed = false;
    if (app == nullptr || installed) return;
    // A new instance of the same style, because the proxy takes ownership of its base and the
    // current style belongs to the application.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (base == nullptr) return;
    // Set after the base exists, so a failed creation leaves a later call free to try again.
    installed = true;
    auto* style = new IconCacheStyle(base);
    QApplication::setStyle(style);
    style->makeFileDialogIcons(0);
}

}  // namespace fenwa
