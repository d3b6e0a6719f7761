/*
 * Creates provider instances on first request, keeps them for the container's lifetime and
 * destroys them in reverse order.
 */
#include "core/providers.h"

#include <algorithm>

namespace fenwa {

namespace {
ProviderContainer* g_current = nullptr;
}

NotifierBase::~NotifierBase() { clearDependencies(); }

void NotifierBase::clearDependencies() {
    // Dropping the old connections before a recompute keeps each watch from being connected twice.
    for (auto& c : dependencies_) QObject::disconnect(c);
    dependencies_.clear();
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides) {
    // If a provider is overridden twice, the last entry wins.
    for (auto& o : overrides) overrides_[o.provider] = std::move(o.create);
}

ProviderContainer::~ProviderContainer() {
    // An instance requested during another's init is stored first. If A reads B while building,
    // the order is B, A, so A is destroyed while B still exists.
    while (!order_.empty()) {
        auto last = std::move(order_.back());
        order_.pop_back();
        last.reset();
    }
    instances_.clear();
    if (g_current == this) g_current = nullptr;
}

NotifierBase& ProviderContainer::instance(const ProviderBase* p,
                                          const std::function<std::unique_ptr<NotifierBase>()>& create) {
    if (auto it = instances_.find(p); it != instances_.end()) return *it->second;
    // Instances are registered only after init, so a provider requested again while still being
    // built shows up here as a cycle.
    if (std::find(creating_.begin(), creating_.end(), p) != creating_.end())
        throw Exception(QStringLiteral("Provider depends on itself: ") + QString::fromUtf8(p->name()));
    creating_.push_back(p);
    std::unique_ptr<NotifierBase> created;
    try {
        auto o = overrides_.find(p);
        created = o != overrides_.end() ? o->second() : create();
        // Must precede init, whose build may already use container().
        created->container_ = this;
        created->init();
    } catch (...) {
        // Nothing has been registered yet, so a later request tries the creation again.
        creating_.pop_back();
        throw;
    }
    creating_.pop_back();
    NotifierBase& ref = *created;
    instances_[p] = created.get();
    order_.push_back(std::move(created));
    return ref;
}

ProviderContainer* ProviderContainer::current() { return g_current; }
void ProviderContainer::setCurrent(ProviderContainer* container) { g_current = container; }

}  // namespace fenwa
