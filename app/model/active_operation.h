#pragma once

// The marker of the one long operation that may run at a time.
//
//   auto lease = container.notifier(activeOperationProvider).tryLease(AppOp::conversion, "Conversion");
//   if (!lease) return;                     // another operation runs: do nothing
//   RunGuard run = runs_.begin(this, std::move(*lease));   // cleared when the run ends or goes stale
//
// A run overtaken by a reset or by a newer run holds a stale token: its clear changes nothing.

#include <QString>
#include <QtGlobal>

#include <optional>

#include "core/operation_lease.h"
#include "core/providers.h"
#include "model/enums.h"

namespace fenwa {

struct ActiveOperation {
    AppOp op;
    QString label;
    bool operator==(const ActiveOperation&) const = default;
};

// "<label> is running — please wait"
QString refusalText(const ActiveOperation& operation);

// Identifies one begin(); 0 is never handed out.
using OperationToken = quint64;

class ActiveOperationNotifier : public Notifier<std::optional<ActiveOperation>> {
public:
    // Publishes {op, label}, whatever was set before, and returns the token that clears it.
    OperationToken begin(AppOp op, const QString& label);
    // begin() when no operation is set; none (and no change) otherwise.
    std::optional<OperationToken> tryBegin(AppOp op, const QString& label);
    // tryBegin() as a lease that clears the marker with its token when released.
    std::optional<OperationLease> tryLease(AppOp op, const QString& label);
    // Publishes no operation when the marker is still the one that `token` set; otherwise does nothing.
    void clear(OperationToken token);
    bool isSet() const { return state().has_value(); }

protected:
    std::optional<ActiveOperation> build() override { return std::nullopt; }

private:
    OperationToken lastToken_ = 0;
    OperationToken holder_ = 0;  // token of the marker now set, 0 when none
};

inline const NotifierProvider<ActiveOperationNotifier> activeOperationProvider("activeOperation");

}  // namespace fenwa
