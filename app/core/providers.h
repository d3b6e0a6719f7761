#pragma once

// State layer.
//
// A provider is a global descriptor ("what"), a container holds the live instances ("where"):
//
//   // a notifier publishes an immutable state object as a whole
//   class CounterNotifier : public Notifier<int> {
//   protected:
//       int build() override { return 0; }          // initial state, published at once
//   public:
//       void increment() { setState(state() + 1); }
//   };
//   inline const NotifierProvider<CounterNotifier> counterProvider("counter");
//
//   ProviderContainer container;                       // one per process; tests make their own
//   container.read(counterProvider);                   // state (creates the notifier lazily)
//   container.notifier(counterProvider).increment();   // call methods on the notifier
//   auto sub = container.listen(counterProvider, [](const int& previous, const int& next) {});
//   watch(widget, container, counterProvider, [widget](const int& s) { ... });  // ends with the widget
//
// Plain providers compute a value once (services) or from other providers with ref.watch (the
// value is recomputed when those change). Async notifiers build their state with a coroutine and
// publish AsyncValue<T>: loading, then data or error.
//
// Overrides replace a provider's factory in one container:
//   ProviderContainer c({overrideWith(repoProvider, [] { return std::make_shared<FakeRepo>(); })});
//
// The one pattern for state and runs, whole (the marker is model/active_operation.h):
//
//   #define FENWA_EXPORT_STATE_FIELDS(F, C, J, K)          // its rows joined by backslashes
//       F(std::optional<QString>, output)
//       F(RunState, status, RunState::idle)
//       C(std::optional<QString>, error, clearError)      // a clear flag: the field can be emptied
//   struct ExportState {                                  // a value, published whole
//       FENWA_STATE_FIELDS(ExportState, FENWA_EXPORT_STATE_FIELDS)  // core/state_fields.h:
//   };                                                    // members, Changes and copyWith
//
//   class ExportNotifier : public Notifier<ExportState> {
//   public:
//       QCoro::Task<void> run(QString output) {
//           auto lease = container().notifier(activeOperationProvider).tryLease(AppOp::pipeline, "Export");
//           if (!lease) co_return;                        // another long operation runs
//           const RunGuard run = runs_.begin(this, std::move(*lease));
//           publish({.status = RunState::running, .clearError = true});  // designated initializers
//           try {
//               StagedOutput staged(output);              // beside the output; removed unless landed
//               auto writing = writeOnWorker(staged.path());
//               co_await writing;
//               if (!run) co_return;                      // owner gone or reset: drop everything
//               staged.land();
//               publish({.output = output, .status = RunState::done});
//           } catch (...) {
//               if (run) publish({.status = RunState::error, .error = sentenceFor(std::current_exception())});
//           }
//       }                                                 // the lease clears the marker here
//       void reset() {
//           const OperationLease ended = runs_.invalidate();   // the run is stale from now on
//           setState({});                                 // a whole state only to start over
//       }                                                 // ... and its marker clears here
//   private:
//       RunCounter runs_;
//   };
//
// Callbacks that outlive a step (progress) capture run.check(). State owned by a dialog or a page
// is a LocalNotifier<S> (core/local_notifier.h); a list screen shows a vector of a state through
// StateListModel (core/list_model.h).
//
// A coroutine lambda keeps its captures in the closure object: keep the closure alive (a named
// variable or a member) until the coroutine ends, or pass what it needs as parameters.
//
// g++ 12 destroys a temporary closure twice when a lambda with captures is built inside a co_await
// operand: name the awaitable first (`auto f = runOnWorker([s] {...}); T v = co_await f;`).
//
// Everything here runs on the main thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <any>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/run_guard.h"
#include "core/signal_wait.h"

namespace fenwa {

class ProviderContainer;
class ProviderBase;

// Base of every live provider instance: it announces each new state with changed().
class NotifierBase : public QObject {
    Q_OBJECT
public:
    ~NotifierBase() override;
    ProviderContainer& container() const { return *container_; }

signals:
    void changed();

protected:
    NotifierBase() = default;
    // Called once, right after the instance is attached to its container.
    virtual void init() = 0;
    // A provider this one watches has published a new state.
    virtual void dependencyChanged() {}
    void clearDependencies();

private:
    friend class ProviderContainer;
    friend class Ref;
    ProviderContainer* container_ = nullptr;
    std::vector<QMetaObject::Connection> dependencies_;
};

// Removes its callback when destroyed.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(QMetaObject::Connection c) : connection_(std::move(c)) {}
    Subscription(Subscription&& o) noexcept : connection_(std::exchange(o.connection_, {})) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            cancel();
            connection_ = std::exchange(o.connection_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }
    void cancel() { QObject::disconnect(connection_); }

private:
    QMetaObject::Connection connection_;
};

// Holds an immutable state S. build() gives the first state; setState publishes a new one.
template <class S>
class Notifier : public NotifierBase {
public:
    using State = S;
    const S& state() const { return *state_; }
    const S& previousState() const { return previous_ ? *previous_ : *state_; }

protected:
    virtual S build() = 0;
    // The first state of a notifier that lives outside a container (see LocalNotifier).
    void startWith(S first) { state_ = std::make_shared<const S>(std::move(first)); }
    void setState(S next) {
        previous_ = std::move(state_);
        state_ = std::make_shared<const S>(std::move(next));
        emit changed();
    }
    // The state with the fields given changed, for a record with a field list (core/state_fields.h).
    template <class R = S>
    void publish(const typename R::Changes& changes) {
        setState(state().copyWith(changes));
    }

private:
    void init() override { state_ = std::make_shared<const S>(build()); }
    std::shared_ptr<const S> state_;
    std::shared_ptr<const S> previous_;
};

// loading, data or error of an asynchronously built value.
template <class T>
class AsyncValue {
public:
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.value_ = std::move(value);
        return v;
    }
    static AsyncValue error(QString message) {
        AsyncValue v;
        v.error_ = std::move(message);
        return v;
    }
    bool isLoading() const { return !value_ && !error_; }
    bool hasValue() const { return value_.has_value(); }
    bool hasError() const { return error_.has_value(); }
    const T& value() const { return *value_; }
    // The value, or the fallback while loading or failed.
    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
    const T* valueOrNull() const { return value_ ? &*value_ : nullptr; }
    QString errorText() const { return error_.value_or(QString()); }

private:
    AsyncValue() = default;
    std::optional<T> value_;
    std::optional<QString> error_;
};

// A notifier whose first state comes from a coroutine: loading until it completes.
template <class T>
class AsyncNotifier : public Notifier<AsyncValue<T>> {
public:
    // Resolves with true once the first build has finished (at once when it already has), or with
    // false, from the event loop, when the notifier is destroyed first.
    QCoro::Task<bool> ready() {
        while (this->state().isLoading()) {
            SignalWait changed(SignalWait::endsWithSender, this, &NotifierBase::changed);
            if (!co_await changed) co_return false;
        }
        co_return true;
    }

protected:
    virtual QCoro::Task<T> buildAsync() = 0;
    void setData(T value) { this->setState(AsyncValue<T>::data(std::move(value))); }

private:
    AsyncValue<T> build() final {
        started_ = startBuild();
        return AsyncValue<T>::loading();
    }
    QCoro::Task<void> startBuild() {
        QPointer<NotifierBase> self(this);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));  // let init() publish loading first
        if (!self) co_return;
        try {
            T value = co_await buildAsync();
            if (self && this->state().isLoading()) this->setState(AsyncValue<T>::data(std::move(value)));
        } catch (...) {
            if (self && this->state().isLoading())
                this->setState(AsyncValue<T>::error(stripExceptionPrefix(errorText(std::current_exception()))));
        }
    }
    std::optional<QCoro::Task<void>> started_;
};

// Identity of a provider; instances are keyed by its address.
class ProviderBase {
public:
    explicit ProviderBase(const char* name) : name_(name) {}
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;
    const char* name() const { return name_; }

private:
    const char* name_;
};

// Provides notifier N (created with its default constructor unless a factory is given).
template <class N>
class NotifierProvider : public ProviderBase {
public:
    using NotifierType = N;
    using State = typename N::State;
    using Factory = std::function<std::unique_ptr<N>()>;
    explicit NotifierProvider(const char* name, Factory factory = {}) : ProviderBase(name), factory_(std::move(factory)) {}
    std::unique_ptr<N> create() const { return factory_ ? factory_() : std::make_unique<N>(); }

private:
    Factory factory_;
};

class Ref;

// A value computed from the container; ref.watch makes it recompute when a dependency changes.
template <class T>
class Provider : public ProviderBase {
public:
    using State = T;
    using Factory = std::function<T(Ref&)>;
    Provider(const char* name, Factory factory) : ProviderBase(name), factory_(std::move(factory)) {}
    const Factory& factory() const { return factory_; }

private:
    Factory factory_;
};

// Replaces the factory of one provider in one container.
struct Override {
    const ProviderBase* provider;
    std::function<std::unique_ptr<NotifierBase>()> create;
};

template <class N, class F>
Override overrideWith(const NotifierProvider<N>& provider, F factory) {
    return {&provider, [factory] { return std::unique_ptr<NotifierBase>(factory()); }};
}

template <class T>
class ValueNotifier;

template <class T, class F>
Override overrideWith(const Provider<T>& provider, F factory);

template <class T>
Override overrideWithValue(const Provider<T>& provider, T value);

class ProviderContainer {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    template <class N>
    N& notifier(const NotifierProvider<N>& p) {
        return static_cast<N&>(instance(&p, [&p] { return std::unique_ptr<NotifierBase>(p.create()); }));
    }
    template <class N>
    const typename N::State& read(const NotifierProvider<N>& p) {
        return notifier(p).state();
    }
    template <class T>
    const T& read(const Provider<T>& p);

    template <class P, class F>
    Subscription listen(const P& p, F callback) {
        auto& n = holder(p);
        using S = std::decay_t<decltype(n.state())>;
        return Subscription(QObject::connect(&n, &NotifierBase::changed, &n, [&n, callback] {
            callback(static_cast<const S&>(n.previousState()), static_cast<const S&>(n.state()));
        }));
    }

    // The container the running application (or a test) uses.
    static ProviderContainer* current();
    static void setCurrent(ProviderContainer* container);

    template <class N>
    N& holder(const NotifierProvider<N>& p) {
        return notifier(p);
    }
    template <class T>
    ValueNotifier<T>& holder(const Provider<T>& p);

private:
    friend class Ref;
    NotifierBase& instance(const ProviderBase* p, const std::function<std::unique_ptr<NotifierBase>()>& create);
    std::vector<const ProviderBase*> creating_;

    std::map<const ProviderBase*, std::function<std::unique_ptr<NotifierBase>()>> overrides_;
    std::map<const ProviderBase*, NotifierBase*> instances_;
    std::vector<std::unique_ptr<NotifierBase>> order_;  // creation order; destroyed in reverse
};

// What a plain provider's factory sees: read other providers, or watch them to recompute.
class Ref {
public:
    Ref(ProviderContainer& container, NotifierBase& self) : container_(container), self_(self) {}
    ProviderContainer& container() { return container_; }
    template <class P>
    decltype(auto) read(const P& p) {
        return container_.read(p);
    }
    template <class P>
    decltype(auto) watch(const P& p);
    template <class N>
    N& notifier(const NotifierProvider<N>& p) {
        return container_.notifier(p);
    }

private:
    ProviderContainer& container_;
    NotifierBase& self_;
};

// The live instance of a Provider<T>.
template <class T>
class ValueNotifier : public Notifier<T> {
public:
    explicit ValueNotifier(typename Provider<T>::Factory factory) : factory_(std::move(factory)) {}

protected:
    T build() override {
        Ref ref(this->container(), *this);
        return factory_(ref);
    }
    void dependencyChanged() override {
        this->clearDependencies();
        this->setState(build());
    }

private:
    typename Provider<T>::Factory factory_;
};

template <class T>
ValueNotifier<T>& ProviderContainer::holder(const Provider<T>& p) {
    return static_cast<ValueNotifier<T>&>(
        instance(&p, [&p] { return std::unique_ptr<NotifierBase>(new ValueNotifier<T>(p.factory())); }));
}

template <class T>
const T& ProviderContainer::read(const Provider<T>& p) {
    return holder(p).state();
}

template <class P>
decltype(auto) Ref::watch(const P& p) {
    auto& dependency = container_.holder(p);
    NotifierBase* self = &self_;
    self_.dependencies_.push_back(
        QObject::connect(&dependency, &NotifierBase::changed, self, [self] { self->dependencyChanged(); }));
    return dependency.state();
}

template <class T, class F>
Override overrideWith(const Provider<T>& provider, F factory) {
    return {&provider, [factory] {
                return std::unique_ptr<NotifierBase>(new ValueNotifier<T>([factory](Ref& ref) { return factory(ref); }));
            }};
}

template <class T>
Override overrideWithValue(const Provider<T>& provider, T value) {
    return {&provider, [value] { return std::unique_ptr<NotifierBase>(new ValueNotifier<T>([value](Ref&) { return value; })); }};
}

// Calls onChange(state) now and after every change, until the context object is destroyed.
template <class P, class F>
void watch(QObject* context, ProviderContainer& container, const P& p, F onChange) {
    auto& n = container.holder(p);
    onChange(n.state());
    QObject::connect(&n, &NotifierBase::changed, context, [&n, onChange] { onChange(n.state()); });
}

// The same for a notifier at hand (a local notifier of a dialog or page).
template <class S, class F>
void watch(QObject* context, Notifier<S>& n, F onChange) {
    onChange(n.state());
    QObject::connect(&n, &NotifierBase::changed, context, [&n, onChange] { onChange(n.state()); });
}

}  // namespace fenwa
