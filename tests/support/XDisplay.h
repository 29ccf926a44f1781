#pragma once
// A real X server (Xvfb) with a real window manager (openbox) for tests that
// depend on how windows are stacked, placed and focused, which Qt's
// offscreen platform only pretends: both are this process's children and go
// with it. Start it before the QApplication, which then runs on xcb on its
// display.

#include "tests/support/TempDir.h"

#include <QProcess>

#include <string>

namespace testsupport {

class XDisplay {
public:
    // Starts the server and the window manager and sets DISPLAY and
    // QT_QPA_PLATFORM=xcb for this process. Throws std::runtime_error with
    // what they said when either does not come up within 20 seconds.
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":N"
    const std::string& name() const { return FName; }

private:
    TempDir FDir; // the window manager's home, and the start-up signals
    QProcess FServer;
    QProcess FWindowManager;
    std::string FName;
};

} // namespace testsupport
