/*
 * Describes displays as plain values and separates the queries from the channel that answers them,
 * so callers can work with another source.
 */
#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

namespace fenwa::engine {
class MethodChannel;
}

namespace fenwa {

// Filled by position in braces, so reordering the members changes what such initialisers mean.
struct DisplayInfo {
    QString name;
    QRect geometry;         // logical pixels
    QRect visibleGeometry;  // without panels and docks
    // A default display therefore scales nothing.
    double scaleFactor = 1.0;
};

// Display information (the "screen_retriever" channel).
class ScreenInfo : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QFuture<DisplayInfo> primaryDisplay() = 0;
    virtual QFuture<QList<DisplayInfo>> allDisplays() = 0;
};

class ChannelScreenInfo : public ScreenInfo {
    Q_OBJECT
public:
    explicit ChannelScreenInfo(engine::MethodChannel* channel, QObject* parent = nullptr)
        : ScreenInfo(parent), channel_(channel) {}
    QFuture<DisplayInfo> primaryDisplay() override;
    QFuture<QList<DisplayInfo>> allDisplays() override;

private:
    // Not deleted here; it must stay valid for as long as queries are made.
    engine::MethodChannel* channel_;
};

}  // namespace fenwa
