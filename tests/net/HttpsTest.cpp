// The HTTP client over TLS and IPv6, against Debian's nginx with a
// certificate of a throwaway authority that SSL_CERT_FILE names as the only
// trusted one: https, a redirection from http to https as web servers are
// set up to send it, a server on the IPv6 loopback only, the certificates
// that must be refused, and a handshake that the time-out ends.

#include "net/HttpClient.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

#include <QElapsedTimer>
#include <QtTest>

#include <openssl/ssl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using net::EAbortError;
using net::ESockError;
using net::THttpClient;

using testsupport::NginxServer;
using testsupport::ScopedEnv;
using testsupport::TestCertificates;

namespace {

constexpr char kCatalogue[] = "AUDI;A4;B8\nBMW;E46;320d\n";

// Whether a socket can be bound on the IPv6 loopback of this machine.
bool HasIpv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

void PutCatalogue(const NginxServer& server) {
    std::ofstream(server.root() + "/mmw.csv") << kCatalogue;
}

// A TLS server for one connection that sends reply and closes the socket
// without the TLS close_notify, as some servers and their load balancers
// do. No web server of Debian's can be made to end that way.
class TlsWithoutCloseNotify {
public:
    TlsWithoutCloseNotify(const TestCertificates& certificates, std::string reply)
        : FListener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(FListener, 1) != 0 ||
            ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on the loopback");
        FPort = ntohs(address.sin_port);
        FContext = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_chain_file(FContext, certificates.certificate().c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(FContext, certificates.key().c_str(), SSL_FILETYPE_PEM) !=
                1)
            throw std::runtime_error("cannot load the test certificate");
        FThread = std::thread([this, reply = std::move(reply)] { Serve(reply); });
    }
    ~TlsWithoutCloseNotify() {
        ::shutdown(FListener, SHUT_RDWR);
        FThread.join();
        ::close(FListener);
        SSL_CTX_free(FContext);
    }
    int port() const { return FPort; }

private:
    void Serve(const std::string& reply) {
        const int fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        SSL* ssl = SSL_new(FContext);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            // The request, up to its blank line.
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        }
        // No SSL_shutdown: the connection just ends.
        SSL_free(ssl);
        ::close(fd);
    }

    int FListener;
    int FPort = 0;
    SSL_CTX* FContext = nullptr;
    std::thread FThread;
};

} // namespace

class HttpsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        FCertificates = std::make_unique<TestCertificates>(
            std::vector<std::string>{"DNS:catalogue.mmw.test", "IP:127.0.0.1", "IP:::1"});
        FOtherAuthority = std::make_unique<TestCertificates>(
            std::vector<std::string>{"DNS:catalogue.mmw.test", "IP:127.0.0.1", "IP:::1"});
    }
    void cleanupTestCase() {
        FCertificates.reset();
        FOtherAuthority.reset();
    }

    // The catalogue comes whole, over TLS or over IPv6, however reached.
    void fetch_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>(
            "redirected"); // from a plain nginx that sends every request to https
        QTest::newRow("https") << "127.0.0.1" << true << false;
        QTest::newRow("http redirected to https") << "127.0.0.1" << true << true;
        QTest::newRow("http on the IPv6 loopback only") << "::1" << false << false;
        QTest::newRow("https on the IPv6 loopback only") << "::1" << true << false;
    }
    void fetch() {
        QFETCH(QString, address);
        QFETCH(bool, tls);
        QFETCH(bool, redirected);
        if (address.contains(':') && !HasIpv6Loopback())
            QSKIP("this machine's loopback has no IPv6 address (::1)");
        const ScopedEnv trust("SSL_CERT_FILE", FCertificates->authority());
        NginxServer::Options options;
        options.address = address.toStdString();
        if (tls) {
            options.certificate = FCertificates->certificate();
            options.key = FCertificates->key();
        }
        NginxServer server("", options);
        PutCatalogue(server);
        std::unique_ptr<NginxServer> redirector;
        std::string url = server.Url("/mmw.csv");
        if (redirected) {
            // nginx's own recipe for sending a site to https.
            redirector = std::make_unique<NginxServer>(
                "        return 301 https://$host:" + std::to_string(server.port()) +
                "$request_uri;\n");
            url = redirector->Url("/mmw.csv");
        }
        testsupport::TempDir dir;
        THttpClient http;
        http.setTimeOut(20000);
        http.setInputFileMode(true);
        http.setBody(dir.file("mmw.csv"));
        http.Get(url);
        QCOMPARE(http.ReplyCode, 200);
        QCOMPARE(http.CurrentUrl, server.Url("/mmw.csv"));
        QCOMPARE(http.Secure, tls);
        std::ifstream body(dir.file("mmw.csv"));
        QCOMPARE(std::string(std::istreambuf_iterator<char>(body), {}), std::string(kCatalogue));
        QVERIFY(!http.IsConnected);
        QVERIFY(!http.TlsActive());
    }

    // A server that ends the connection without close_notify: after the
    // whole declared length that is the end of the body, as curl takes it;
    // without a length it could be a cut, and stays a failure.
    void closeWithoutCloseNotify_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("whole Content-Length")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 24\r\n\r\n") + kCatalogue
            << QString();
        QTest::newRow("whole chunked body")
            << QByteArray("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n18\r\n") +
                   kCatalogue + "\r\n0\r\n\r\n"
            << QString();
        QTest::newRow("no length") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") + kCatalogue
                                   << "TLS Receive Failed: unexpected eof while reading";
    }
    void closeWithoutCloseNotify() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        const ScopedEnv trust("SSL_CERT_FILE", FCertificates->authority());
        TlsWithoutCloseNotify server(*FCertificates, reply.toStdString());
        THttpClient http;
        http.setTimeOut(20000);
        QString caught;
        try {
            http.Get("https://127.0.0.1:" + std::to_string(server.port()) + "/mmw.csv");
        } catch (const ESockError& e) {
            caught = QString::fromStdString(e.Message());
        }
        QCOMPARE(caught, failure);
        if (failure.isEmpty())
            QCOMPARE(http.getBody(), std::string(kCatalogue));
        QVERIFY(!http.IsConnected);
    }

    // A certificate that fails verification fails the command, saying why.
    void refusedCertificate_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trustOther");
        QTest::addColumn<QString>("reason");
        QTest::newRow("authority not trusted")
            << "127.0.0.1" << true
            << "certificate verify failed: unable to get local issuer certificate";
        QTest::newRow("certificate for another name")
            << "localhost" << false << "certificate verify failed: hostname mismatch";
    }
    void refusedCertificate() {
        QFETCH(QString, host);
        QFETCH(bool, trustOther);
        QFETCH(QString, reason);
        const TestCertificates& trusted = trustOther ? *FOtherAuthority : *FCertificates;
        const ScopedEnv trust("SSL_CERT_FILE", trusted.authority());
        NginxServer::Options options;
        options.certificate = FCertificates->certificate();
        options.key = FCertificates->key();
        NginxServer server("", options);
        PutCatalogue(server);
        testsupport::TempDir dir;
        THttpClient http;
        http.setTimeOut(20000);
        http.setInputFileMode(true);
        http.setBody(dir.file("mmw.csv"));
        std::string caught;
        try {
            http.Get("https://" + host.toStdString() + ":" + std::to_string(server.port()) +
                     "/mmw.csv");
        } catch (const ESockError& e) {
            caught = e.Message();
        }
        QCOMPARE(caught, std::string("TLS Handshake Failed"));
        QCOMPARE(QString::fromStdString(http.TlsErrorText), reason);
        QVERIFY(!http.IsConnected);
        QVERIFY(!std::filesystem::exists(dir.file("mmw.csv")));
    }

    // A server that takes the connection and never answers the handshake:
    // the time-out ends it, as it ends a plain read.
    void silentHandshakeTimesOut() {
        testsupport::ScriptedServer server(testsupport::Script().silence());
        THttpClient http;
        http.setTimeOut(1000);
        QElapsedTimer elapsed;
        elapsed.start();
        std::string caught;
        try {
            http.Get("https://127.0.0.1:" + std::to_string(server.port()) + "/mmw.csv");
        } catch (const ESockError& e) {
            caught = e.Message();
        }
        QCOMPARE(caught, std::string("TLS Handshake Timed out"));
        QVERIFY(http.TimedOut);
        QVERIFY(elapsed.elapsed() < 10000);
        QVERIFY(!http.IsConnected);
    }

    // Abort from a handler in the middle of a TLS body ends it as it ends a
    // plain one.
    void abortDuringBody() {
        const ScopedEnv trust("SSL_CERT_FILE", FCertificates->authority());
        NginxServer::Options options;
        options.certificate = FCertificates->certificate();
        options.key = FCertificates->key();
        NginxServer server("", options);
        std::ofstream(server.root() + "/big.csv") << std::string(4 << 20, 'x');
        testsupport::TempDir dir;
        THttpClient http;
        http.setTimeOut(20000);
        http.setInputFileMode(true);
        http.setBody(dir.file("big.csv"));
        http.OnPacketRecvd = [&](QObject*) { http.Abort(); };
        std::string caught;
        try {
            http.Get(server.Url("/big.csv"));
        } catch (const EAbortError& e) {
            caught = e.Message();
        }
        QCOMPARE(caught, std::string("Socket send aborted"));
        QVERIFY(!http.IsConnected);
        QVERIFY(std::filesystem::file_size(dir.file("big.csv")) < (4u << 20));
    }

private:
    std::unique_ptr<TestCertificates> FCertificates;
    std::unique_ptr<TestCertificates> FOtherAuthority; // the same names, another authority
};

QTEST_MAIN(HttpsTest)
#include "HttpsTest.moc"
