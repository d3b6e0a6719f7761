#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "engine/engine_export.h"
#include "engine/method_channel.h"

class QEvent;
class QWidget;

namespace fenwa::engine {

class EngineView;

// Hands each plug-in its channel, the top-level window and its view, and remembers the order of
// registration. Plug-ins may hook the window's events: a hook that returns true has handled the
// event, and neither later hooks nor the window see it.
class FENWA_ENGINE_EXPORT PluginRegistrar {
public:
    using EventHook = std::function<bool(QEvent* event)>;

    explicit PluginRegistrar(ChannelHub* hub) : hub_(hub) {}
    MethodChannel* registerPlugin(const QString& channelName);
    const QStringList& registeredPlugins() const { return order_; }
    ChannelHub* hub() const { return hub_; }

    void setWindow(QWidget* window, EngineView* view) {
        window_ = window;
        view_ = view;
    }
    QWidget* window() const { return window_; }
    EngineView* view() const { return view_; }

    void addTopLevelEventHook(EventHook hook) { hooks_.push_back(std::move(hook)); }
    // Offers the event to every hook in registration order; true when one handled it.
    bool handleTopLevelEvent(QEvent* event) const;

private:
    ChannelHub* hub_;
    QStringList order_;
    QWidget* window_ = nullptr;
    EngineView* view_ = nullptr;
    std::vector<EventHook> hooks_;
};

}  // namespace fenwa::engine
