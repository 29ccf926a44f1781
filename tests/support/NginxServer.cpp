#include "tests/support/NginxServer.h"

#include "tests/support/PlainSocket.h"
#include "tests/support/ServerProcess.h"

#include <QStringList>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {
namespace {

constexpr const char* kBinary = "/usr/sbin/nginx";
constexpr int kStartMs = 30000;

bool IsIpv6(const std::string& host) {
    return host.find(':') != std::string::npos;
}

// The address as a URL or nginx's listen names it: an IPv6 one in brackets
// (appended piece by piece, which g++ 12 does not misread as an overlap).
std::string UrlHost(const std::string& host) {
    if (!IsIpv6(host))
        return host;
    std::string bracketed(1, '[');
    bracketed += host;
    bracketed += ']';
    return bracketed;
}

// A free port on the address: bound a moment to learn one, then let go.
int FreePort(const std::string& host) {
    if (!IsIpv6(host)) {
        const PlainSocket probe(false);
        return probe.port();
    }
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    socklen_t length = sizeof address;
    if (fd < 0 || ::inet_pton(AF_INET6, host.c_str(), &address.sin6_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot find a free port on " + host);
    }
    ::close(fd);
    return ntohs(address.sin6_port);
}

// Run as root, nginx switches its workers to "nobody", who cannot enter the
// fixture's private directory; they keep the invoking user instead. Under
// any other user nginx cannot switch and warns about the directive.
std::string UserDirective() {
    if (::geteuid() != 0)
        return {};
    const passwd* user = ::getpwuid(::geteuid());
    const group* grp = ::getgrgid(::getegid());
    if (!user || !grp)
        throw std::runtime_error("cannot name the user to run nginx's workers as");
    return std::string("user ") + user->pw_name + ' ' + grp->gr_name + ";\n";
}

} // namespace

NginxServer::NginxServer(const std::string& serverDirectives)
    : NginxServer(serverDirectives, Options()) {}

NginxServer::NginxServer(const std::string& serverDirectives, const Options& options)
    : FOptions(options), FRoot(FDir.file("www")) {
    std::filesystem::create_directory(FRoot);
    // Free when asked; nginx binds it a moment later.
    FPort = FreePort(FOptions.address);
    const bool tls = !FOptions.certificate.empty() && !FOptions.key.empty();
    const std::string listen =
        UrlHost(FOptions.address) + ":" + std::to_string(FPort) + (tls ? " ssl" : "");
    const std::string certificate = tls ? "        ssl_certificate " + FOptions.certificate +
                                              ";\n        ssl_certificate_key " + FOptions.key +
                                              ";\n"
                                        : std::string();
    const std::string& dir = FDir.path();
    std::ofstream conf(FDir.file("nginx.conf"));
    conf << "# The throwaway nginx of mmw's tests\n"
         << UserDirective() << "daemon off;\n"
         << "worker_processes 1;\n"
         << "pid " << dir << "/nginx.pid;\n"
         << "error_log " << dir << "/error.log;\n"
         << "events {\n    worker_connections 64;\n}\n"
         << "http {\n"
         << "    access_log " << dir << "/access.log;\n"
         << "    client_body_temp_path " << dir << "/client_body;\n"
         << "    proxy_temp_path " << dir << "/proxy;\n"
         << "    fastcgi_temp_path " << dir << "/fastcgi;\n"
         << "    uwsgi_temp_path " << dir << "/uwsgi;\n"
         << "    scgi_temp_path " << dir << "/scgi;\n"
         << "    default_type text/plain;\n"
         << "    server {\n"
         << "        listen " << listen << ";\n"
         << certificate << "        root " << FRoot << ";\n"
         << serverDirectives << "\n"
         << "    }\n"
         << "}\n";
    conf.close();
    if (!conf)
        throw std::runtime_error("cannot write the test nginx's configuration");

    // -e: what nginx says before it has read error_log goes there too.
    try {
        StartServerProcess(FProcess, "nginx", kBinary,
                           {QStringLiteral("-c"), QString::fromStdString(FDir.file("nginx.conf")),
                            QStringLiteral("-p"), QString::fromStdString(dir + "/"),
                            QStringLiteral("-e"), QString::fromStdString(FDir.file("error.log"))},
                           FOptions.address, FPort, kStartMs, [this] { return Log(); });
    } catch (...) {
        Stop();
        throw;
    }
}

NginxServer::~NginxServer() {
    Stop();
}

std::string NginxServer::Url(const std::string& path) const {
    const bool tls = !FOptions.certificate.empty() && !FOptions.key.empty();
    const std::string host = UrlHost(FOptions.address);
    return (tls ? "https://" : "http://") + host + ":" + std::to_string(FPort) + path;
}

void NginxServer::Stop() {
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.terminate(); // SIGTERM: nginx's fast shutdown, its workers with it
    if (!FProcess.waitForFinished(kStartMs)) {
        FProcess.kill();
        FProcess.waitForFinished();
    }
}

std::string NginxServer::Log() {
    std::ifstream log(FDir.file("error.log"));
    return std::string(std::istreambuf_iterator<char>(log), {}) + FProcess.readAll().toStdString();
}

} // namespace testsupport
