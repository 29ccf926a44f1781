#pragma once
// Hidden windows with numbered messages and window timers, as far as the
// socket component needs them: a window class registered once per process,
// per-window owner data in the window's extra bytes, a window procedure that
// receives posted messages and WM_TIMER, and a call that waits for the next
// message. Windows are Qt objects of the thread that creates them; their
// messages are delivered when that thread's event loop runs.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform {

class HiddenWindow;
using HWND = HiddenWindow*;

using UINT = unsigned int;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LONG_PTR = std::intptr_t;
using ATOM = std::uint16_t;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

constexpr std::uint32_t WS_POPUP = 0x80000000u;
constexpr std::uint32_t WS_EX_TOOLWINDOW = 0x00000080u;

// The shortest and longest timer periods; SetTimer clamps to them.
constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

struct WNDCLASSA {
    WNDPROC lpfnWndProc = nullptr;
    int cbWndExtra = 0; // bytes of owner data per window, read and written by index
    const char* lpszClassName = nullptr;
};

inline std::uint16_t LOWORD(LPARAM value) {
    return static_cast<std::uint16_t>(static_cast<std::uintptr_t>(value) & 0xFFFF);
}
inline std::uint16_t HIWORD(LPARAM value) {
    return static_cast<std::uint16_t>((static_cast<std::uintptr_t>(value) >> 16) & 0xFFFF);
}
inline LPARAM MAKELONG(std::uint16_t low, std::uint16_t high) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(high) << 16) | low);
}

// Registers a window class; 0 when the name is missing, the procedure is
// missing or a class of that name exists already.
ATOM RegisterClassA(const WNDCLASSA& windowClass);
// Whether a class of that name is registered; fills *windowClass when given.
bool GetClassInfoA(const char* className, WNDCLASSA* windowClass);

// Creates a window of a registered class in the calling thread; null when
// the class is unknown. Position, size, styles and title are kept only for
// what they are: these windows are never shown.
HWND CreateWindowExA(std::uint32_t exStyle, const char* className, const char* windowName,
                     std::uint32_t style, int x, int y, int width, int height, HWND parent);
// Kills the window's timers and drops its undelivered messages.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);

// The owner data of a window: index is a byte offset into its extra bytes,
// and index + sizeof(LONG_PTR) must not exceed them (0 otherwise).
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The hidden window of a component: registers the class with the procedure
// and room for one pointer the first time the class is needed, then creates
// a zero-size tool-window popup without title or parent whose owner data
// (at index 0) is owner. nullptr when registering or creating fails.
HWND AllocateHiddenWindow(const char* className, WNDPROC procedure, void* owner);

// Queues a message for the window; safe from any thread. False when the
// window does not exist (any more).
bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once, in the calling thread.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Timer id on the window: WM_TIMER with wParam = id every elapse
// milliseconds while the calling thread's loop runs. Setting an id again
// restarts it with the new period. Returns id, or 0 on failure.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse);
bool KillTimer(HWND window, UINT_PTR id);

// Processes the events that are pending now, once, and returns. Once the
// application is terminated it processes nothing and raises ETerminated: a
// long step that pumps messages stops at its next pumping point.
void ProcessMessages();

// Ends the program, as closing its main window does: the message loop
// returns as soon as control gets back to it, every modal loop running
// inside it ends, every later pumping point (ProcessMessages, WaitMessage)
// raises ETerminated and no message box is shown any more. There is no way
// back for the process.
void Terminate();
bool Terminated();

// A test process plays the program many times: the next one starts afresh.
void ClearTerminated();

// The one guard around every event handler: no exception crosses the event
// loop; whatever escapes goes to the exception display, a thrown value that
// is no exception as one with an empty message. The display is the
// application's standard one (platform/widgets' ShowException) wherever that
// is linked in, and the standard error stream before.
void Guard(const std::function<void()>& handler);
using ExceptionDisplay = void (*)(const std::string& message);
void SetExceptionDisplay(ExceptionDisplay display);

// Blocks until at least one event (a message, a socket notification, a
// timer, user input) has arrived and handles what is there, then returns.
// Waiting this way costs no processor time. In a terminated application it
// raises ETerminated (see Terminate), so that no wait outlives the program.
void WaitMessage();

// Waits as WaitMessage does, message after message, until the descriptor
// is readable (or has failed: the next read tells). Windows keep painting
// and answering meanwhile; in a terminated application it raises
// ETerminated, so the caller can give up what it waits for. Without an
// application object (a tool, a benchmark) it simply sleeps until then.
void WaitReadable(int descriptor);

// One descriptor a wait watches: for reading (or its failure), or for
// writing (a connect under way).
struct Readiness {
    int descriptor = -1;
    bool write = false;
};
// Waits as WaitReadable does until one of the descriptors is ready, or
// until timeoutMs has passed (negative: no limit). Returns the index of a
// ready descriptor, the first in the list when several are; -1 at the
// time-out. Raises ETerminated as WaitReadable does.
int WaitReady(std::initializer_list<Readiness> watched, int timeoutMs = -1);
// The same for a list made at run time; the wait also ends, with -1, once
// giveUp (asked after every message handled) says so.
int WaitReady(const std::vector<Readiness>& watched, int timeoutMs,
              const std::function<bool()>& giveUp);

} // namespace platform
