#pragma once
// The one way the server driver waits for a connection of its own: for an
// answer, for a step of a connect, for a statement of the run lock. An
// answer from a server nearby comes within milliseconds, so the wait first
// looks for it a short while without touching the program's messages (a
// handler that ran in the middle of every statement would cost more than
// the statement); past that it waits as the network does, with the windows
// painting, and closing the program raises ETerminated, which the caller
// lets through after giving up what it waited for.

#include "platform/events/MessageWindow.h"

#include <initializer_list>

namespace db {

// The index of a ready descriptor of watched (the first when several are),
// or -1 once timeoutMs has passed (negative: no limit).
int AwaitReady(std::initializer_list<platform::Readiness> watched, int timeoutMs = -1);

} // namespace db
