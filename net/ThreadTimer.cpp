/*
 * Each timer makes its own hidden window, which holds a pointer back to the timer, and drives
 * window timer 1 on it. Ticks arrive as WM_TIMER messages on the thread that made the timer and
 * call OnTimer inside platform::Guard. Every setter and Restart goes through UpdateTimer, which
 * kills timer 1 and sets it again only when the interval, Enabled and the handler all allow it.
 */
#include "net/ThreadTimer.h"

#include "platform/base/Exception.h"
#include "platform/events/MessageWindow.h"

namespace net {

namespace {

constexpr const char* kWindowClass = "TmrWindowClass";
constexpr platform::UINT_PTR kTimerId = 1;

} // namespace

TThreadTimer::TThreadTimer(QObject* owner) : QObject(owner) {
    using namespace platform;
    TimerWindow = AllocateHiddenWindow(kWindowClass, &TThreadTimer::WndProc, this);
}

TThreadTimer::~TThreadTimer() {
    // Disabled: the timer is killed and never set again.
    FEnabled = false;
    if (TimerWindow) {
        platform::KillTimer(TimerWindow, kTimerId);
        platform::DestroyWindow(TimerWindow);
    }
}

void TThreadTimer::setEnabled(bool value) {
    if (value == FEnabled)
        return;
    FEnabled = value;
    UpdateTimer();
}

void TThreadTimer::setInterval(unsigned value) {
    if (value == FInterval)
        return;
    FInterval = value;
    UpdateTimer();
}

void TThreadTimer::setOnTimer(TNotifyEvent value) {
    FOnTimer = std::move(value);
    UpdateTimer();
}

// Restart skips the equality checks that the setters make, so the countdown starts afresh even
// when the values are unchanged.
void TThreadTimer::Restart(unsigned interval) {
    FInterval = interval;
    FEnabled = true;
    UpdateTimer();
}

void TThreadTimer::UpdateTimer() {
    // Killing first makes any new SetTimer count a full interval. If a condition fails, the timer
    // stays stopped: setInterval(0) stops the ticks.
    if (TimerWindow)
        platform::KillTimer(TimerWindow, kTimerId);
    if (FInterval != 0 && FEnabled && FOnTimer) {
        if (platform::SetTimer(TimerWindow, kTimerId, FInterval) == 0)
            throw platform::Exception("No Timer");
    }
}

platform::LRESULT TThreadTimer::WndProc(platform::HWND window, platform::UINT message,
                                        platform::WPARAM wParam, platform::LPARAM lParam) {
    auto* timer = reinterpret_cast<TThreadTimer*>(platform::GetWindowLongPtrA(window, 0));
    // When the window holds no timer pointer, the message gets the default handling.
    if (!timer)
        return platform::DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case platform::WM_TIMER:
        platform::Guard([timer] {
            if (timer->FOnTimer)
                timer->FOnTimer(timer);
        });
        return 0;
    case platform::WM_ACTIVATEAPP:
        return 0;
    default:
        return platform::DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace net
