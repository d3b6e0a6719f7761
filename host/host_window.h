#pragma once

#include <QWidget>

#include <memory>

#include "engine.h"

namespace fenwa::host {

// The one top-level window: created hidden, holds the engine view as its only child, shows
// itself at the engine's first frame.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(engine::EngineProject project);
    ~HostWindow() override;
    bool create();
    engine::Engine* engine() const { return engine_.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace fenwa::host
