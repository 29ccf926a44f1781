#include "app/CatalogueDownload.h"

#include "app/CatalogueCheck.h"
#include "net/HttpClient.h"
#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"

#include <QRandomGenerator>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#ifndef MMW_DEFAULT_UPDATE_HOST
#error "MMW_DEFAULT_UPDATE_HOST must name the update server"
#endif

namespace app {
namespace {

// ".mmw.csv.part-XXXXXX": a name that says what it is, and that no file a
// person keeps beside the catalogue ("mmw.csv.backup", "mmw.csv.2013ab")
// can have.
constexpr const char* kPartInfix = ".part-";
constexpr std::size_t kPartSuffixLength = 6;
constexpr const char kPartSuffixCharacters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// A part file younger than this may belong to a download running beside
// this one; an older one was left by a download that was killed.
constexpr auto kStalePartAge = std::chrono::hours(1);

// The part files' names for the file named fileName, before the suffix:
// ".mmw.csv.part-". Appended piece by piece, as g++ 12 misreads a
// concatenation that starts with a literal as an overlapping copy.
std::string PartPrefix(const std::string& fileName) {
    std::string prefix(".");
    prefix += fileName;
    prefix += kPartInfix;
    return prefix;
}

bool IsPartSuffixCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Removes the stale part files of target. Best effort: what cannot be read
// or removed stays, and the download goes on.
void RemoveStaleParts(const std::string& target) {
    namespace fs = std::filesystem;
    const fs::path targetPath(target);
    const std::string prefix = PartPrefix(targetPath.filename().string());
    const fs::path directory =
        targetPath.has_parent_path() ? targetPath.parent_path() : fs::path(".");
    const auto staleBefore = fs::file_time_type::clock::now() - kStalePartAge;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + kPartSuffixLength ||
            name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         IsPartSuffixCharacter))
            continue;
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || it->is_symlink(entryError))
            continue;
        const auto changed = it->last_write_time(entryError);
        if (entryError || changed >= staleBefore)
            continue;
        fs::remove(it->path(), entryError);
    }
}

// The temporary file of one download: deleted unless it was put in place.
class PartFile {
public:
    // Made with 0666 for the umask to narrow, as every file the program
    // writes; mkstemp would give 0600, and another user of the program's
    // directory could not read the catalogue once it is in place.
    explicit PartFile(const std::string& target) {
        RemoveStaleParts(target);
        constexpr int kAttempts = 100;
        std::string path;
        const std::string directory = platform::ExtractFileDir(target);
        const std::string prefix = (directory.empty() ? std::string() : directory + "/") +
                                   PartPrefix(platform::ExtractFileName(target));
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            path = prefix;
            for (std::size_t i = 0; i < kPartSuffixLength; ++i)
                path += kPartSuffixCharacters[QRandomGenerator::global()->bounded(
                    static_cast<quint32>(sizeof kPartSuffixCharacters - 1))];
            const int descriptor =
                platform::FileOpen(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor >= 0) {
                ::close(descriptor);
                FPath = path;
                return;
            }
            if (errno != EEXIST)
                break;
        }
        throw platform::EFileError("Cannot create file " + platform::ShownPath(path) + ": " +
                                   std::strerror(errno));
    }
    ~PartFile() {
        if (!FPath.empty())
            platform::DeleteFile(FPath);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const std::string& Path() const { return FPath; }

    // Flushes the file and renames it over target, then flushes the
    // directory, so that after a power cut target is either the old file or
    // the whole new one.
    void Replace(const std::string& target) {
        Sync(FPath, O_RDONLY);
        if (!platform::RenameFile(FPath, target))
            throw platform::EFileError("Cannot rename " + platform::ShownPath(FPath) + " to " +
                                       platform::ShownPath(target) + ": " + std::strerror(errno));
        FPath.clear();
        Sync(platform::ExtractFileDir(target), O_RDONLY | O_DIRECTORY);
    }

private:
    static void Sync(const std::string& path, int flags) {
        const int descriptor = platform::FileOpen(path, flags | O_CLOEXEC);
        if (descriptor < 0 || ::fsync(descriptor) != 0) {
            const int error = errno;
            if (descriptor >= 0)
                ::close(descriptor);
            throw platform::EFileError("Cannot flush " + platform::ShownPath(path) + ": " +
                                       std::strerror(error));
        }
        ::close(descriptor);
    }

    std::string FPath;
};

// host:port, the host in brackets when it is an IPv6 address.
std::string HostAndPort(const std::string& host, int port) {
    // Piece by piece, as in PartPrefix.
    std::string text;
    if (host.find(':') != std::string::npos) {
        text += '[';
        text += host;
        text += ']';
    } else {
        text = host;
    }
    text += ':';
    text += std::to_string(port);
    return text;
}

// The status line of a reply header, without its line end.
std::string StatusLine(const std::string& header) {
    std::string line = header.substr(0, header.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// What a proxy that wants credentials (407) needs, for the box: the
// proxy's address in the proxy variable carries them.
std::string ProxyCredentials(const net::THttpClient& c) {
    const std::string proxy = "the proxy " + HostAndPort(c.getProxy(), c.getProxyPort());
    if (c.getProxyUserId().empty())
        return proxy +
               " wants a user name and a password: give them in the proxy's address, "
               "http://user:password@" +
               HostAndPort(c.getProxy(), c.getProxyPort());
    return proxy + " refused the user name and password of the proxy's address";
}

// The component's words, with the server they are about (the proxy, when
// the connection went there) and, where the system or the TLS library gave
// one, its reason: "Connection Failed (127.0.0.1:8080: 10061:Connection
// refused)", "TLS Handshake Failed (host:443: certificate verify failed:
// ...)". A failure of another kind keeps its words.
net::ESockError Explained(const net::ESockError& e, const net::THttpClient& c) {
    const bool viaProxy = !c.getProxy().empty();
    const std::string& host = viaProxy ? c.getProxy() : c.getHost();
    const int port = viaProxy ? c.getProxyPort() : c.getPort();
    const std::string proxy = viaProxy ? "proxy " : "";
    switch (e.Kind()) {
    case net::Failure::HostNotFound:
        return net::ESockError("Host Lookup Failed (" + proxy + host + ")", e.Kind());
    case net::Failure::TunnelRefused:
        return c.ProxyReplyCode == 407
                   ? net::ESockError(e.Message() + " (" + ProxyCredentials(c) + ")", e.Kind())
                   : e;
    case net::Failure::ConnectFailed:
    case net::Failure::ConnectTimedOut:
    case net::Failure::TlsHandshakeFailed:
    case net::Failure::TlsHandshakeTimedOut:
        break;
    default:
        return e;
    }
    const bool tls = e.Kind() == net::Failure::TlsHandshakeFailed;
    // The handshake is with the server, also through a proxy's tunnel, but
    // for the one with an https proxy itself.
    const bool withServer =
        (tls || e.Kind() == net::Failure::TlsHandshakeTimedOut) && !c.HandshakeWithProxy;
    const std::string where =
        withServer ? HostAndPort(c.getHost(), c.getPort()) : proxy + HostAndPort(host, port);
    std::string reason;
    if (tls && !c.TlsErrorText.empty())
        reason = ": " + c.TlsErrorText;
    else if ((tls || e.Kind() == net::Failure::ConnectFailed) && c.LastErrorCode != 0)
        reason = ": " + net::SocketErrorText(c.LastErrorCode);
    return net::ESockError(e.Message() + " (" + where + reason + ")", e.Kind());
}

} // namespace

std::string UpdateHost() {
    const QByteArray host = qgetenv("MMW_UPDATE_HOST");
    return host.isEmpty() ? std::string(MMW_DEFAULT_UPDATE_HOST) : host.toStdString();
}

std::string UpdateAddress() {
    std::string host = UpdateHost();
    if (host.find("://") == std::string::npos)
        return "http://" + host + kUpdatePath;
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host + kUpdatePath;
}

void DownloadCatalogue(const std::string& url, const std::string& target,
                       const DownloadLimits& limits) {
    DownloadReport report;
    DownloadCatalogue(url, target, report, limits);
}

CatalogueProbe ProbeCatalogue(const std::string& url, const DownloadLimits& limits) {
    auto client = std::make_unique<net::THttpClient>(nullptr);
    client->setTimeOut(limits.timeOutMs);
    client->setRateWindow(limits.rateWindowMs);
    client->setMinRate(limits.minRate);
    client->setProxyEnvironment(net::TProxyEnvironment::FromEnvironment());
    CatalogueProbe probe;
    try {
        client->Head(url);
    } catch (const net::ESockError& e) {
        throw Explained(e, *client);
    }
    probe.url = client->CurrentUrl;
    probe.statusLine = StatusLine(client->getHeader());
    probe.length = client->DeclaredBodyLength;
    return probe;
}

void DownloadCatalogue(const std::string& url, const std::string& target, DownloadReport& report,
                       const DownloadLimits& limits) {
    report = DownloadReport{url, {}, {}};
    PartFile part(target);
    {
        auto client = std::make_unique<net::THttpClient>(nullptr);
        // The body of a redirection or an error status goes into the part
        // file, which goes with the failure; a successful one through the
        // check below.
        client->setInputFileMode(true);
        client->setBody(part.Path());
        client->setTimeOut(limits.timeOutMs);
        client->setRateWindow(limits.rateWindowMs);
        client->setMinRate(limits.minRate);
        // http_proxy, https_proxy and no_proxy, as curl and apt read them.
        client->setProxyEnvironment(net::TProxyEnvironment::FromEnvironment());
        // However it is coded, a reply that outgrows any catalogue is not
        // read to its end.
        net::THttpClient* c = client.get();
        client->OnPacketRecvd = [c, &limits](QObject*) {
            if (static_cast<std::uint64_t>(c->ReceivedCount) > limits.maxBytes)
                throw ENotTheCatalogue(CatalogueCheck::TooLarge(limits.maxBytes));
        };
        CatalogueCheck reply(limits.maxBytes);
        platform::FileStream file;
        client->BodySink = [&](const char* bytes, std::size_t size) {
            if (!file) {
                CatalogueCheck::CheckType(c->ReplyContentType);
                file.reset(platform::FileOpenStream(part.Path(), "wb"));
                if (!file)
                    throw platform::EFileError("Cannot create file " +
                                               platform::ShownPath(part.Path()));
            }
            reply.Take(bytes, size);
            if (std::fwrite(bytes, 1, size, file.get()) != size)
                throw platform::EFileError("Stream write error");
        };
        struct Reported {
            DownloadReport& report;
            const net::THttpClient& client;
            ~Reported() {
                report.url = client.CurrentUrl;
                report.statusLine = StatusLine(client.getHeader());
            }
        } reported{report, *c};
        try {
            client->Get(url);
        } catch (const net::ESockError& e) {
            throw Explained(e, *c);
        }
        // Only 200 (and 203, the same body through a transforming proxy)
        // carries the whole catalogue: a 206 is part of it, and every other
        // 2xx something else. The program never asks for a range.
        const int status = client->ReplyCode;
        if (status != 200 && status != 203) {
            const std::string line = StatusLine(client->getHeader());
            if (line.empty())
                throw platform::Exception("the update server sent no status line");
            // A proxy on the way to a plain http server answers for itself.
            if (status == 407 && !client->getProxy().empty())
                throw EReplyRefused(line + " (" + ProxyCredentials(*client) + ")");
            throw EReplyRefused(line);
        }
        CatalogueCheck::CheckType(client->ReplyContentType);
        if (client->DeclaredBodyLength && client->BodyReceived != *client->DeclaredBodyLength)
            throw platform::Exception("The reply ended after " +
                                      std::to_string(client->BodyReceived) + " of " +
                                      std::to_string(*client->DeclaredBodyLength) + " bytes");
        reply.Finish();
        if (file && std::fclose(file.release()) != 0)
            throw platform::EFileError("Stream write error");
    }
    part.Replace(target);
    std::error_code error;
    if (const std::uintmax_t size = std::filesystem::file_size(target, error); !error)
        report.bytes = size;
}

} // namespace app
