/*
 * Starts Xvfb and then openbox as children that die with this process, waiting for each through a
 * file it writes once ready. Xvfb writes its chosen display number to one file, and that number
 * becomes FName. openbox gets that display and a private home, and its start-up command writes the
 * ready file. Only after both have answered does the constructor point this process's DISPLAY and
 * Qt platform at the new server. The destructor stops the two in reverse order.
 */
#include "tests/support/XDisplay.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <sys/prctl.h>

namespace testsupport {

namespace {

constexpr int kStartMs = 20000;

// Waits until the file holds a whole line, or the process ends, or time is
// up; returns the line, empty when none came.
QByteArray AwaitLine(QProcess& process, const std::string& file) {
    const QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired()) {
        QFile signal(QString::fromStdString(file));
        if (signal.open(QIODevice::ReadOnly)) {
            const QByteArray text = signal.readAll();
            // Only a complete line counts, so a number caught half written is not taken; "99\n"
            // returns "99".
            if (text.endsWith('\n'))
                return text.trimmed();
        }
        // The 50 ms wait is the pause between reads; once the process has ended the loop stops,
        // and the result is empty.
        if (process.waitForFinished(50) || process.state() == QProcess::NotRunning)
            break;
    }
    return {};
}

void Start(QProcess& process, const QString& program, const QStringList& arguments) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted())
        throw std::runtime_error("cannot start " + program.toStdString() + ": " +
                                 process.errorString().toStdString());
}

} // namespace

XDisplay::XDisplay() {
    // The server picks a free display itself and writes its number on
    // descriptor 3: no guess can collide with another test's server.
    const std::string number = FDir.file("display");
    // exec replaces the shell with Xvfb, so FServer's pid is the server itself; the file path
    // arrives as $0 for the 3> redirection.
    Start(FServer, QStringLiteral("/bin/sh"),
          {QStringLiteral("-c"),
           QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>\"$0\""),
           QString::fromStdString(number)});
    const QByteArray display = AwaitLine(FServer, number);
    if (display.isEmpty())
        throw std::runtime_error("Xvfb did not start: " + FServer.readAll().toStdString());
    FName = ":" + display.toStdString();

    // openbox runs its start-up command once it manages the screen.
    const std::string ready = FDir.file("ready");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(FName));
    // HOME and the XDG directories point into FDir, so openbox's configuration and cache stay
    // inside the fixture.
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(FDir.path()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QString::fromStdString(FDir.file("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                       QString::fromStdString(FDir.file("cache")));
    FWindowManager.setProcessEnvironment(environment);
    Start(FWindowManager, QStringLiteral("openbox"),
          {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
           QStringLiteral("sh -c 'echo ready > \"%1\"'").arg(QString::fromStdString(ready))});
    if (AwaitLine(FWindowManager, ready).isEmpty())
        throw std::runtime_error("openbox did not start: " +
                                 FWindowManager.readAll().toStdString());
    ::setenv("DISPLAY", FName.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

XDisplay::~XDisplay() {
    // The window manager stops before the X server it is attached to; each gets 5 seconds after
    // SIGTERM before it is killed.
    for (QProcess* process : {&FWindowManager, &FServer}) {
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished();
    }
}

} // namespace testsupport
