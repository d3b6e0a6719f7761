#pragma once

#include <QObject>

#include <functional>

namespace fenwa {

// Runs `f` in a later turn of the event loop while `context` lives, after the timers, input and
// painting already due. A zero QTimer::singleShot is a queued call instead, run in the same pass
// as the calls queued with it, so a chain of them holds the loop as one long turn.
void inLaterTurn(QObject* context, std::function<void()> f);

}  // namespace fenwa
