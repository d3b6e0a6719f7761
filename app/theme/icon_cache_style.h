#pragma once

#include <QHash>
#include <QIcon>
#include <QProxyStyle>

namespace fenwa {

// The application's style, keeping the standard icons of files, folders and dialog buttons once
// made. Qt looks each one up in the icon theme on every call, probing every folder the theme lists
// when the theme has no usable cache (10-20 ms an icon); Qt's own file dialog asks for about twenty
// of them each time it opens.
class IconCacheStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit IconCacheStyle(QStyle* base);
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    // Whether `icon` is kept for the current icon theme and direction.
    bool holds(StandardPixmap icon) const;
    // The icons Qt's file dialog asks for, in the order it asks.
    static const QList<StandardPixmap>& fileDialogIcons();
    // Makes the file dialog's icons from `from` on, one per event-loop turn.
    void makeFileDialogIcons(qsizetype from);

private:
    QString key(StandardPixmap icon) const;
    mutable QHash<QString, QIcon> icons_;
};

// Wraps the application's style in an IconCacheStyle (once), then makes the file dialog's icons one
// per event-loop turn, so the first file dialog opens as quickly as the next ones.
void installIconCacheStyle();

}  // namespace fenwa
