#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>
#include <memory>

#include "engine/engine.h"

namespace fenwa::host {

// The one top-level window: created hidden, holds the engine view as its only child, registers
// the platform plug-ins, gives every top-level event to them first and shows itself at the
// engine's first frame unless the application has shown or hidden it explicitly by then.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(engine::EngineProject project);
    ~HostWindow() override;
    // Title, origin and size in logical pixels. False when the engine or its view cannot be made.
    bool create(const QString& title, QPoint origin, QSize size, QString* error = nullptr);
    engine::Engine* engine() const { return engine_.get(); }
    // The application's window icon, made and set once the window has painted for the first time
    // (call after create): decoding it and handing every size to the window server do not hold up
    // the first picture.
    void setIconAfterFirstPaint(std::function<QIcon()> icon);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace fenwa::host
