/*
 * Runs pgbouncer as a child process on a free loopback port, in front of every database of a given
 * PostgreSQL cluster. The constructor picks the port, prepares for running as root if needed,
 * writes the auth file and the configuration, and then starts the process. If startup fails it
 * stops the process before rethrowing. Conninfo builds the client's connection string, and Stop
 * ends the process with SIGTERM, falling back to SIGKILL.
 */
#include "tests/support/PgBouncer.h"

#include "tests/support/PlainSocket.h"
#include "tests/support/ServerProcess.h"

#include <QStringList>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <pwd.h>
#include <unistd.h>

namespace testsupport {
namespace {

constexpr const char* kBinary = "/usr/sbin/pgbouncer";
constexpr const char* kRootWorker = "nobody"; // pgbouncer refuses to run as root
constexpr const char* kUser = "mmw";          // the test server's superuser
constexpr int kStartMs = 30000;

} // namespace

PgBouncer::PgBouncer(const tools::PostgresCluster& server, const std::string& poolMode,
                     const std::string& password, int poolSize) {
    namespace fs = std::filesystem;
    {
        // The probe only learns a free port; it is closed when this block ends so that pgbouncer
        // can bind the port itself.
        const PlainSocket probe(false);
        FPort = probe.port();
    }
    QStringList arguments;
    // As root, the workers run as nobody, so the temporary directory is opened to others for
    // reading and traversal, letting nobody reach the files below.
    if (::geteuid() == 0) {
        if (!::getpwnam(kRootWorker))
            throw std::runtime_error("pgbouncer needs the user nobody to work as, run as root");
        arguments << QStringLiteral("-u") << QString::fromLatin1(kRootWorker);
        fs::permissions(FDir.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    }
    {
        std::ofstream users(FDir.file("users.txt"));
        // One line per user, both fields quoted; it is written even for trust authentication,
        // which still names the file.
        users << '"' << kUser << "\" \"" << password << "\"\n";
    }
    std::ofstream conf(FDir.file("pgbouncer.ini"));
    // The * entry sends any database name to the cluster's socket directory and port; the empty
    // unix_socket_dir leaves TCP as the only way in.
    conf << "; The throwaway pgbouncer of mmw's tests\n"
         << "[databases]\n"
         << "* = host=" << server.directory() << " port=" << server.port() << "\n"
         << "[pgbouncer]\n"
         << "listen_addr = 127.0.0.1\n"
         << "listen_port = " << FPort << "\n"
         << "unix_socket_dir =\n"
         << "auth_type = " << (password.empty() ? "trust" : "md5") << "\n"
         << "auth_file = " << FDir.file("users.txt") << "\n"
         << "pool_mode = " << poolMode << "\n"
         << "default_pool_size = " << poolSize << "\n"
         << "max_client_conn = 100\n";
    // The stream is closed before it is checked, so a write error that only shows up on flush
    // still fails the constructor.
    conf.close();
    if (!conf)
        throw std::runtime_error("cannot write the test pgbouncer's configuration");
    // Read access for others lets a nobody worker read both files.
    fs::permissions(FDir.file("users.txt"), fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::group_read | fs::perms::others_read);
    fs::permissions(FDir.file("pgbouncer.ini"), fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::others_read);

    // In the foreground, as this process's child; its log on the output.
    arguments << QString::fromStdString(FDir.file("pgbouncer.ini"));
    try {
        StartServerProcess(FProcess, "pgbouncer", kBinary, arguments, "127.0.0.1", FPort, kStartMs,
                           [this] { return FProcess.readAll().toStdString(); });
    } catch (...) {
        // The destructor does not run when a constructor throws, so a half-started process is
        // stopped here.
        Stop();
        throw;
    }
}

PgBouncer::~PgBouncer() {
    Stop();
}

std::string PgBouncer::Conninfo(const std::string& database) const {
    // The string carries no password; when one is set, the client has to supply it separately.
    return "host=127.0.0.1 port=" + std::to_string(FPort) + " user=" + kUser +
           " dbname=" + database;
}

void PgBouncer::Stop() {
    if (FProcess.state() == QProcess::NotRunning)
        return;
    // SIGTERM: an immediate shutdown, every client and server connection closed.
    FProcess.terminate();
    // Waits up to kStartMs (30 s) for a clean exit before SIGKILL.
    if (!FProcess.waitForFinished(kStartMs)) {
        FProcess.kill();
        FProcess.waitForFinished();
    }
}

} // namespace testsupport
