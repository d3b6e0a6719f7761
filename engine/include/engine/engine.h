#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include "engine/app_entry.h"
#include "engine/engine_export.h"
#include "engine/engine_project.h"
#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

namespace fenwa::engine {

class EngineView;

// Loads the application library, owns the channels and the view, and runs the application's
// entry point on the event loop. The application library is never unloaded.
class FENWA_ENGINE_EXPORT Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(EngineProject project, QObject* parent = nullptr);
    ~Engine() override;

    // Opens app.so and resolves the entry point; false with a reason when either fails.
    bool load(QString* error = nullptr);
    EngineView* createView(QWidget* parent, QSize size);
    // Queues the entry point; it runs on the next event-loop turn.
    void run();
    // The system's fonts changed: redraw with the new ones.
    void reloadSystemFonts();

    const EngineProject& project() const { return project_; }
    ChannelHub* channels() const { return hub_; }
    PluginRegistrar* registrar() { return &registrar_; }
    EngineView* view() const { return view_; }

signals:
    void applicationExited(int code);

private:
    EngineProject project_;
    ChannelHub* hub_;
    PluginRegistrar registrar_;
    EngineView* view_ = nullptr;
    FenwaAppMain entry_ = nullptr;
    AppContext context_;
};

}  // namespace fenwa::engine
