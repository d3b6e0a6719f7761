#pragma once

#include <QString>
#include <QStringList>

namespace fenwa::engine {

class ChannelHub;
class EngineView;

// What the engine hands to the application's entry point.
struct AppContext {
    QStringList arguments;
    QString assetsPath;
    EngineView* view = nullptr;
    ChannelHub* channels = nullptr;
};

}  // namespace fenwa::engine

// The application's one C entry point, resolved by name from data/app.so.
extern "C" {
typedef int (*FenwaAppMain)(const fenwa::engine::AppContext* context);
}
#define FENWA_APP_MAIN_SYMBOL "fenwa_app_main"
