/*
 * Launches a server binary as a child whose life is tied to this process, then polls its port
 * until it accepts connections. It fails early when the child exits, or when the deadline passes.
 */
#include "tests/support/ServerProcess.h"

#include "tests/support/PlainSocket.h"

#include <QDeadlineTimer>

#include <csignal>
#include <stdexcept>

#include <sys/prctl.h>

namespace testsupport {

void StartServerProcess(QProcess& process, const char* name, const char* binary,
                        const QStringList& arguments, const std::string& address, int port,
                        int startMs, const std::function<std::string()>& log) {
    // PR_SET_PDEATHSIG is set inside the child before exec, so the kernel sends the server SIGTERM
    // if this process dies first.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromLatin1(binary), arguments);
    if (!process.waitForStarted())
        throw std::runtime_error(std::string("cannot start ") + binary + ": " +
                                 process.errorString().toStdString());
    // startMs counts from here, after the start succeeded; 30000 allows up to about 600 tries at
    // 50 ms each.
    const QDeadlineTimer deadline(startMs);
    while (!PlainSocket::Accepts(address, port)) {
        // Doubles as the pause between tries, and notices a server that gave up.
        if (process.waitForFinished(50) || process.state() == QProcess::NotRunning)
            throw std::runtime_error(std::string(name) + " did not start: " + log());
        if (deadline.hasExpired())
            throw std::runtime_error(std::string(name) + " did not listen on port " +
                                     std::to_string(port) + ": " + log());
    }
}

} // namespace testsupport
