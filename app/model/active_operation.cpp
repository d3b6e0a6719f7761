/*
 * Holds one optional marker of the running operation and ties it to a numbered token, so a lease
 * from tryLease() clears the marker on release only while its own token still holds it.
 */
#include "model/active_operation.h"

#include <QPointer>

namespace fenwa {

QString refusalText(const ActiveOperation& operation) {
    return operation.label + QStringLiteral(" is running — please wait");
}

OperationToken ActiveOperationNotifier::begin(AppOp op, const QString& label) {
    holder_ = ++lastToken_;
    setState(ActiveOperation{op, label});
    return holder_;
}

std::optional<OperationToken> ActiveOperationNotifier::tryBegin(AppOp op, const QString& label) {
    if (isSet()) return std::nullopt;
    return begin(op, label);
}

std::optional<OperationLease> ActiveOperationNotifier::tryLease(AppOp op, const QString& label) {
    const auto token = tryBegin(op, label);
    if (!token) return std::nullopt;
    // The weak pointer lets a lease outlive the notifier; its release then does nothing.
    return OperationLease([marker = QPointer<ActiveOperationNotifier>(this), token = *token] {
        if (marker) marker->clear(token);
    });
}

void ActiveOperationNotifier::clear(OperationToken token) {
    // holder_ is 0 when nothing is set, so without the first test clear(0) would match and publish
    // again.
    if (token == 0 || token != holder_) return;
    holder_ = 0;
    setState(std::nullopt);
}

}  // namespace fenwa
