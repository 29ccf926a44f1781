#pragma once
// A server the tests start from Debian's package (nginx, squid, pgbouncer):
// run as this process's child, and waited for until it listens.

#include <QProcess>
#include <QStringList>

#include <functional>
#include <string>

namespace testsupport {

// Starts binary with arguments in process, as this process's child: the
// server goes with it should a test die before it is stopped, and its
// output is merged. Returns once it accepts connections at address (IPv4 or
// IPv6, without brackets) and port. Raises std::runtime_error naming the
// server (name) with what log gives when it cannot start, ends, or does not
// listen within startMs; stopping it is the caller's.
void StartServerProcess(QProcess& process, const char* name, const char* binary,
                        const QStringList& arguments, const std::string& address, int port,
                        int startMs, const std::function<std::string()>& log);

} // namespace testsupport
