#pragma once

// A panel that shows one body per face of a state, built anew when what the body reads changes.

#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/providers.h"
#include "theme/app_theme.h"

namespace fenwa {

class FacePanel : public QWidget {
public:
    explicit FacePanel(QWidget* parent = nullptr);

protected:
    // Replaces the body by one that `fill` builds; keyboard focus in the old body moves to the new
    // body's first control.
    void rebuildBody(const std::function<void(QVBoxLayout*)>& fill);

private:
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
};

template <class S>
class StateFacePanel : public FacePanel {
public:
    using FacePanel::FacePanel;

protected:
    // Whether two states show the same body; a state that only differs otherwise goes to refresh().
    using Same = bool (*)(const S&, const S&);

    template <class P>
    void follow(ProviderContainer& container, const P& provider, Same same) {
        watch(this, container, provider, [this, same](const S& s) { take(s, same); });
        followTheme();
    }
    // The same for a notifier at hand (a local notifier of a dialog or page).
    void follow(Notifier<S>& notifier, Same same) {
        watch(this, notifier, [this, same](const S& s) { take(s, same); });
        followTheme();
    }
    virtual void fill(QVBoxLayout* body, const S& state) = 0;
    virtual void refresh(const S&) {}
    // Builds the body again for the state shown, when something else it reads changed.
    void showAgain() {
        if (shown_) show(*shown_);
    }

private:
    void take(const S& s, Same same) {
        if (shown_ && same(*shown_, s)) {
            shown_ = s;
            refresh(s);
            return;
        }
        show(s);
    }
    void followTheme() {
        connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] { showAgain(); });
    }
    void show(const S& s) {
        shown_ = s;
        rebuildBody([this, &s](QVBoxLayout* body) { fill(body, s); });
    }
    std::optional<S> shown_;
};

}  // namespace fenwa
