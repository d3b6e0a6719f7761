#pragma once

#include <QPointer>
#include <QWidget>

#include "engine/engine_export.h"

namespace fenwa::engine {

// The widget the application renders into. It reports its first frame one event-loop turn
// after the application installed its root widget.
class FENWA_ENGINE_EXPORT EngineView : public QWidget {
    Q_OBJECT
public:
    explicit EngineView(QWidget* parent = nullptr);
    void setRootWidget(QWidget* root);
    QWidget* rootWidget() const { return root_; }
    bool hasRenderedFirstFrame() const { return firstFrameDone_; }
    void forceRedraw();

signals:
    void firstFrame();

private:
    QPointer<QWidget> root_;
    bool firstFrameDone_ = false;
    bool firstFramePending_ = false;
};

}  // namespace fenwa::engine
