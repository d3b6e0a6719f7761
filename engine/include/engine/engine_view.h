#pragma once

#include <QPointer>
#include <QWidget>

#include "engine/engine_export.h"

namespace fenwa::engine {

// The widget the application renders into. It reports its first frame one event-loop turn
// after the application installed its root widget, and its first paint on screen once that is done.
class FENWA_ENGINE_EXPORT EngineView : public QWidget {
    Q_OBJECT
public:
    explicit EngineView(QWidget* parent = nullptr);
    void setRootWidget(QWidget* root);
    QWidget* rootWidget() const { return root_; }
    bool hasRenderedFirstFrame() const { return firstFrameDone_; }
    bool hasPainted() const { return painted_; }
    void forceRedraw();

signals:
    void firstFrame();
    // In the turn after the window's first picture reached the screen.
    void firstPainted();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> root_;
    bool firstFrameDone_ = false;
    bool firstFramePending_ = false;
    bool painted_ = false;
};

}  // namespace fenwa::engine
