/*
 * Builds a private squid setup in a temporary directory, picks free loopback ports and starts
 * squid through StartServerProcess, waiting on the plain port. The constructor writes the run
 * directory, the hosts file and squid.conf in that order, all before launch. Stop is shared by a
 * failing constructor and the destructor: it ends the process and deletes the shared memory files
 * whose names start with FService. Log and AccessLog read what squid writes into FRun.
 */
#include "tests/support/SquidProxy.h"

#include "tests/support/PlainSocket.h"
#include "tests/support/ServerProcess.h"

#include <QStringList>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <pwd.h>
#include <unistd.h>

namespace testsupport {
namespace {

constexpr const char* kBinary = "/usr/sbin/squid";
constexpr const char* kRootWorker = "nobody"; // squid refuses to work as root
constexpr int kStartMs = 30000;

// Counts the proxies made in this process, so two proxies within one pid still get different
// service names: pid 4242 gives mmwtest4242x1, then mmwtest4242x2.
std::atomic<int> gInstances{0};

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    // A missing or unreadable file yields an empty string rather than an error.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace

// FRun is initialised from FDir, which works only because FDir is declared before FRun in the
// class.
SquidProxy::SquidProxy(const std::string& hosts, const std::string& certificate,
                       const std::string& key)
    : FRun(FDir.file("run")) {
    namespace fs = std::filesystem;
    fs::create_directory(FRun);
    // Squid names its shared memory segments after the service: one name per
    // instance, so that two proxies (or a leftover) never meet.
    // (Letters and digits only.)
    FService = "mmwtest" + std::to_string(::getpid()) + "x" + std::to_string(++gInstances);
    std::string user;
    // As root, the run directory goes to nobody. The temporary directory gets execute for group
    // and others, so the worker can pass through to FRun without being able to list it.
    if (::geteuid() == 0) {
        const passwd* worker = ::getpwnam(kRootWorker);
        if (!worker)
            throw std::runtime_error("squid needs the user nobody to work as, run as root");
        user = std::string("cache_effective_user ") + kRootWorker + "\n";
        if (::chown(FRun.c_str(), worker->pw_uid, worker->pw_gid) != 0)
            throw std::runtime_error("cannot hand squid's directory to nobody");
        fs::permissions(FDir.path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    {
        // The probe is scoped to this block, so it is destroyed before squid is started on its
        // port.
        const PlainSocket probe(false);
        FPort = probe.port();
    }
    std::string tls;
    if (!certificate.empty()) {
        // Squid reads them when it has become its worker: copies of its own.
        fs::copy_file(certificate, FRun + "/proxy.pem");
        fs::copy_file(key, FRun + "/proxy.key");
        // The second probe lives only until the end of this if block, well before squid starts.
        const PlainSocket probe(false);
        FTlsPort = probe.port();
        tls = "https_port 127.0.0.1:" + std::to_string(FTlsPort) + " tls-cert=" + FRun +
              "/proxy.pem tls-key=" + FRun + "/proxy.key\n";
    }
    {
        std::ofstream file(FDir.file("hosts"));
        file << hosts << "\n";
    }
    std::ofstream conf(FDir.file("squid.conf"));
    conf << "# The throwaway squid of mmw's tests\n"
         << user << "http_port 127.0.0.1:" << FPort << "\n"
         << tls << "pid_filename " << FRun << "/squid.pid\n"
         << "cache_log " << FRun << "/cache.log\n"
         << "access_log stdio:" << FRun << "/access.log\n"
         << "coredump_dir " << FRun << "\n"
         << "cache_store_log none\n"
         << "cache deny all\n"
         << "cache_mem 4 MB\n"
         << "hosts_file " << FDir.file("hosts")
         << "\n"
         // Only the hosts file answers: no name server is asked.
         << "dns_nameservers 127.0.0.1\n"
         << "acl CONNECT method CONNECT\n"
         << "acl tunnel_ports port 1-65535\n"
         << "http_access deny CONNECT !tunnel_ports\n"
         << "http_access allow localhost\n"
         << "http_access deny all\n"
         << "shutdown_lifetime 0 seconds\n";
    // Closing flushes the stream, so the check below also catches a write that failed during the
    // flush.
    conf.close();
    if (!conf)
        throw std::runtime_error("cannot write the test squid's configuration");

    // -N: in the foreground, as this process's child; -d 1: its start-up
    // troubles on the output as well.
    try {
        // The log lambda captures this: each error message carries cache.log and the merged output
        // as they stand at that moment.
        StartServerProcess(FProcess, "squid", kBinary,
                           {QStringLiteral("-N"), QStringLiteral("-d"), QStringLiteral("1"),
                            QStringLiteral("-n"), QString::fromStdString(FService),
                            QStringLiteral("-f"), QString::fromStdString(FDir.file("squid.conf"))},
                           "127.0.0.1", FPort, kStartMs, [this] { return Log(); });
    } catch (...) {
        // A throwing constructor gets no destructor call, so Stop runs here to end squid and clear
        // its shared memory before the error propagates.
        Stop();
        throw;
    }
}

SquidProxy::~SquidProxy() {
    Stop();
}

std::string SquidProxy::Url() const {
    return "http://127.0.0.1:" + std::to_string(FPort);
}

std::string SquidProxy::TlsUrl() const {
    return "https://127.0.0.1:" + std::to_string(FTlsPort);
}

std::string SquidProxy::AccessLog() const {
    return ReadFile(FRun + "/access.log");
}

void SquidProxy::Stop() {
    // Skipped when squid never started or has already ended; the /dev/shm sweep below runs either
    // way.
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.terminate();
        // kStartMs doubles as the grace period after SIGTERM; squid is killed only when that runs
        // out.
        if (!FProcess.waitForFinished(kStartMs)) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }
    // What squid leaves in /dev/shm, whichever way it ended.
    std::error_code error;
    // The error_code overloads make a missing /dev/shm, or an entry that vanishes, end the sweep
    // quietly instead of throwing from the destructor.
    for (std::filesystem::directory_iterator it("/dev/shm", error), end; !error && it != end;
         it.increment(error))
        if (it->path().filename().string().rfind(FService + "-", 0) == 0)
            std::filesystem::remove(it->path(), error);
}

std::string SquidProxy::Log() {
    // cache.log comes first, then whatever squid has printed on its merged channel since the last
    // read.
    return ReadFile(FRun + "/cache.log") + FProcess.readAll().toStdString();
}

} // namespace testsupport
