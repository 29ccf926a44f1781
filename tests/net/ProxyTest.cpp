// The proxies of the environment: the rules read from the variables, the
// download through Debian's squid in a network without a direct route
// (the origin's name resolves only in squid's hosts file), plain and through
// a CONNECT tunnel, no_proxy, and the proxy's credentials, which go out as
// Proxy-Authorization and never into a message.

#include "net/HttpClient.h"
#include "net/ProxyEnvironment.h"
#include "platform/base/Exception.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/SquidProxy.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

#include <QByteArray>
#include <QtTest>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

using net::THttpClient;
using net::TProxyEnvironment;
using net::TProxyServer;

using testsupport::NginxServer;
using testsupport::ScopedEnv;
using testsupport::Script;
using testsupport::ScriptedServer;

namespace {

constexpr char kOrigin[] = "catalogue.mmw.test"; // known to squid's hosts file alone
constexpr char kCatalogue[] = "AUDI;A4;B8\nBMW;E46;320d\n";

// The proxy variables of a case, every other one unset, for as long as it lives.
class ProxyVariables {
public:
    ProxyVariables(const QString& http, const QString& https, const QString& noProxy,
                   const QString& all, bool capitals = false) {
        const auto value = [](const QString& v) {
            return v.isEmpty() ? std::nullopt : std::optional<std::string>(v.toStdString());
        };
        const auto none = std::optional<std::string>();
        FVars.emplace_back(
            std::make_unique<ScopedEnv>("http_proxy", capitals ? none : value(http)));
        FVars.emplace_back(
            std::make_unique<ScopedEnv>("HTTP_PROXY", capitals ? value(http) : none));
        FVars.emplace_back(
            std::make_unique<ScopedEnv>("https_proxy", capitals ? none : value(https)));
        FVars.emplace_back(
            std::make_unique<ScopedEnv>("HTTPS_PROXY", capitals ? value(https) : none));
        FVars.emplace_back(
            std::make_unique<ScopedEnv>("no_proxy", capitals ? none : value(noProxy)));
        FVars.emplace_back(
            std::make_unique<ScopedEnv>("NO_PROXY", capitals ? value(noProxy) : none));
        FVars.emplace_back(std::make_unique<ScopedEnv>("all_proxy", capitals ? none : value(all)));
        FVars.emplace_back(std::make_unique<ScopedEnv>("ALL_PROXY", capitals ? value(all) : none));
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> FVars;
};

std::string Described(const TProxyServer& proxy) {
    if (proxy.Host.empty())
        return "direct";
    return proxy.Host + " " + std::to_string(proxy.Port) +
           (proxy.UserId.empty() ? "" : " " + proxy.UserId + ":" + proxy.Password) +
           (proxy.Secure ? " tls" : "");
}

} // namespace

class ProxyTest : public QObject {
    Q_OBJECT
private slots:
    // Which proxy a URL goes through, as curl reads the variables.
    void rules_data() {
        QTest::addColumn<QString>("http");
        QTest::addColumn<QString>("https");
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<QString>("all");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        const QString squid = "http://proxy.lan:3128";
        QTest::newRow("http URL, http_proxy") << squid << ""
                                              << ""
                                              << "" << false << "a.example"
                                              << "proxy.lan 3128";
        QTest::newRow("https URL, no https_proxy") << squid << ""
                                                   << ""
                                                   << "" << true << "a.example"
                                                   << "direct";
        QTest::newRow("https URL, https_proxy") << ""
                                                << "proxy.lan:8080"
                                                << ""
                                                << "" << true << "a.example"
                                                << "proxy.lan 8080";
        QTest::newRow("no scheme, no port: 1080") << "proxy.lan"
                                                  << ""
                                                  << ""
                                                  << "" << false << "a.example"
                                                  << "proxy.lan 1080";
        QTest::newRow("credentials, percent-encoded") << "http://mmw:p%40ss%3Aw@proxy.lan:3128/"
                                                      << ""
                                                      << ""
                                                      << "" << false << "a.example"
                                                      << "proxy.lan 3128 mmw:p@ss:w";
        QTest::newRow("IPv6 proxy") << "http://[::1]:3128"
                                    << ""
                                    << ""
                                    << "" << false << "a.example"
                                    << "::1 3128";
        QTest::newRow("no_proxy: the host") << squid << ""
                                            << "a.example"
                                            << "" << false << "a.example"
                                            << "direct";
        QTest::newRow("no_proxy: a domain suffix") << squid << ""
                                                   << "example,other"
                                                   << "" << false << "www.a.example"
                                                   << "direct";
        QTest::newRow("no_proxy: with its dot") << squid << ""
                                                << ".example"
                                                << "" << false << "a.example"
                                                << "direct";
        QTest::newRow("no_proxy: not a part of a name") << squid << ""
                                                        << "example"
                                                        << "" << false << "anexample"
                                                        << "proxy.lan 3128";
        QTest::newRow("no_proxy: any case, blanks") << squid << ""
                                                    << " x.lan , A.Example "
                                                    << "" << false << "a.example"
                                                    << "direct";
        QTest::newRow("no_proxy: *") << squid << ""
                                     << "*"
                                     << "" << false << "a.example"
                                     << "direct";
        QTest::newRow("no_proxy: an address") << squid << ""
                                              << "127.0.0.1"
                                              << "" << false << "127.0.0.1"
                                              << "direct";
        QTest::newRow("no_proxy: an IPv6 address") << squid << ""
                                                   << "::1"
                                                   << "" << false << "[::1]"
                                                   << "direct";
        QTest::newRow("no_proxy: an IPv4 range") << squid << ""
                                                 << "10.0.0.0/8, 127.0.0.0/8"
                                                 << "" << false << "127.3.2.1"
                                                 << "direct";
        QTest::newRow("no_proxy: outside the IPv4 range") << squid << ""
                                                          << "127.0.0.0/8"
                                                          << "" << false << "128.0.0.1"
                                                          << "proxy.lan 3128";
        QTest::newRow("no_proxy: a range of odd length") << squid << ""
                                                         << "192.168.4.0/22"
                                                         << "" << false << "192.168.7.255"
                                                         << "direct";
        QTest::newRow("no_proxy: an IPv6 range") << squid << ""
                                                 << "fd00::/8"
                                                 << "" << false << "[fd12::1]"
                                                 << "direct";
        QTest::newRow("no_proxy: a name with a slash is no range")
            << squid << ""
            << "proxy.lan:3128/"
            << "" << false << "proxy.lan:3128/"
            << "direct";
        QTest::newRow("no_proxy: a host written as the range itself") << squid << ""
                                                                      << "::1/2"
                                                                      << "" << false << "::1/2"
                                                                      << "direct";
        QTest::newRow("no_proxy: a range is no name") << squid << ""
                                                      << "127.0.0.0/8"
                                                      << "" << false << "localhost"
                                                      << "proxy.lan 3128";
        QTest::newRow("all_proxy when its own is unset") << ""
                                                         << ""
                                                         << ""
                                                         << "proxy.lan:3128" << true << "a.example"
                                                         << "proxy.lan 3128";
        QTest::newRow("its own before all_proxy") << squid << ""
                                                  << ""
                                                  << "other.lan:8080" << false << "a.example"
                                                  << "proxy.lan 3128";
        QTest::newRow("https proxy: TLS to it, port 443") << "https://proxy.lan"
                                                          << ""
                                                          << ""
                                                          << "" << false << "a.example"
                                                          << "proxy.lan 443 tls";
    }
    void rules() {
        QFETCH(QString, http);
        QFETCH(QString, https);
        QFETCH(QString, noProxy);
        QFETCH(QString, all);
        QFETCH(bool, secure);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        const TProxyEnvironment rules(http.toStdString(), https.toStdString(),
                                      noProxy.toStdString(), all.toStdString());
        QCOMPARE(QString::fromStdString(Described(rules.For(secure, host.toStdString()))),
                 expected);
        // The variables themselves, in capitals as well: but HTTP_PROXY,
        // which a CGI environment takes from a request, is not obeyed.
        for (const bool capitals : {false, true}) {
            const ProxyVariables variables(http, https, noProxy, all, capitals);
            // HTTP_PROXY counts for nothing: as if http were unset.
            const QString expectedHere =
                capitals ? QString::fromStdString(
                               Described(TProxyEnvironment("", https.toStdString(),
                                                           noProxy.toStdString(), all.toStdString())
                                             .For(secure, host.toStdString())))
                         : expected;
            QCOMPARE(QString::fromStdString(Described(
                         TProxyEnvironment::FromEnvironment().For(secure, host.toStdString()))),
                     expectedHere);
        }
    }

    // A proxy that cannot be used is said so, without its password.
    void unusableProxy_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("another kind")
            << "socks5://u:secret@proxy.lan:1080"
            << "The proxy in http_proxy is of the kind \"socks5\", which the program cannot use";
        QTest::newRow("port not a number") << "http://u:secret@proxy.lan:31x8"
                                           << "The proxy in http_proxy has no valid port number";
        QTest::newRow("no host") << "http://u:secret@:3128"
                                 << "The proxy in http_proxy names no host";
        // Found by fuzz/ProxyEnvironmentFuzz: what stands before a "://" in
        // the password is no kind of proxy.
        QTest::newRow("a password holding ://")
            << "u:sec://ret@proxy.lan:3128"
            << "The proxy in http_proxy has no valid port number";
    }
    void unusableProxy() {
        QFETCH(QString, value);
        QFETCH(QString, message);
        std::string caught;
        try {
            TProxyEnvironment rules(value.toStdString(), "", "");
        } catch (const platform::Exception& e) {
            caught = e.Message();
        }
        QCOMPARE(QString::fromStdString(caught), message);
        QVERIFY(caught.find("secret") == std::string::npos);
    }

    // The origin is reachable only through squid: the download works only
    // if it went there, and squid's log says how.
    void throughSquid_data() {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("capitals");
        QTest::addColumn<QString>("logged"); // what squid's access log holds, "" for nothing
        QTest::addColumn<bool>("tlsProxy");  // the proxy is reached over TLS
        QTest::newRow("http") << false << false << "GET http://catalogue.mmw.test:%1/mmw.csv"
                              << false;
        QTest::newRow("https through a CONNECT tunnel")
            << true << false << "CONNECT catalogue.mmw.test:%1" << false;
        QTest::newRow("HTTPS_PROXY in capitals")
            << true << true << "CONNECT catalogue.mmw.test:%1" << false;
        QTest::newRow("http through an https proxy")
            << false << false << "GET http://catalogue.mmw.test:%1/mmw.csv" << true;
        QTest::newRow("https through an https proxy's tunnel")
            << true << false << "CONNECT catalogue.mmw.test:%1" << true;
    }
    void throughSquid() {
        QFETCH(bool, tls);
        QFETCH(bool, capitals);
        QFETCH(QString, logged);
        QFETCH(bool, tlsProxy);
        // One authority for the origin and the proxy, which is reached by
        // its address.
        const testsupport::TestCertificates certificates(
            {std::string("DNS:") + kOrigin, "IP:127.0.0.1"});
        const ScopedEnv trust("SSL_CERT_FILE", certificates.authority());
        NginxServer::Options options;
        if (tls) {
            options.certificate = certificates.certificate();
            options.key = certificates.key();
        }
        NginxServer origin("", options);
        std::ofstream(origin.root() + "/mmw.csv") << kCatalogue;
        testsupport::SquidProxy squid(std::string("127.0.0.1 ") + kOrigin,
                                      tlsProxy ? certificates.certificate() : "",
                                      tlsProxy ? certificates.key() : "");
        const QString proxy = QString::fromStdString(tlsProxy ? squid.TlsUrl() : squid.Url());
        const ProxyVariables variables(tls ? "" : proxy, tls ? proxy : "", "localhost", "",
                                       capitals);

        testsupport::TempDir dir;
        THttpClient http;
        http.setTimeOut(20000);
        http.setInputFileMode(true);
        http.setBody(dir.file("mmw.csv"));
        http.setProxyEnvironment(TProxyEnvironment::FromEnvironment());
        http.Get(std::string(tls ? "https://" : "http://") + kOrigin + ":" +
                 std::to_string(origin.port()) + "/mmw.csv");
        QCOMPARE(http.ReplyCode, 200);
        std::ifstream body(dir.file("mmw.csv"));
        QCOMPARE(std::string(std::istreambuf_iterator<char>(body), {}), std::string(kCatalogue));
        // Squid logs a tunnel once it has seen its end.
        QTRY_VERIFY2_WITH_TIMEOUT(
            QString::fromStdString(squid.AccessLog()).contains(logged.arg(origin.port())),
            squid.AccessLog().c_str(), 10000);
    }

    // no_proxy sends a host past the proxy, straight to the server.
    void noProxyGoesDirect() {
        NginxServer origin;
        std::ofstream(origin.root() + "/mmw.csv") << kCatalogue;
        testsupport::SquidProxy squid(std::string("127.0.0.1 ") + kOrigin);
        const ProxyVariables variables(QString::fromStdString(squid.Url()), "",
                                       "localhost,127.0.0.1", "");
        THttpClient http;
        http.setTimeOut(20000);
        http.setProxyEnvironment(TProxyEnvironment::FromEnvironment());
        http.Get(origin.Url("/mmw.csv"));
        QCOMPARE(http.ReplyCode, 200);
        QCOMPARE(http.getBody(), std::string(kCatalogue));
        // (The start-up probe's connection may stand there, no request.)
        QVERIFY2(squid.AccessLog().find("mmw.csv") == std::string::npos, squid.AccessLog().c_str());
    }

    // The proxy's credentials go out as Proxy-Authorization: Basic, for a
    // plain request and for a tunnel; a refusal never shows the password.
    void credentials_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https, CONNECT") << true;
    }
    void credentials() {
        QFETCH(bool, tls);
        const std::string password = "t@jne:hasło";
        const std::string refusal =
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
            "realm=\"lan\"\r\nContent-Length: 0\r\n\r\n";
        ScriptedServer proxy(Script::Reply(refusal));
        const ProxyVariables variables(
            tls ? "" : QString("http://serwis:t%40jne%3Ahas%C5%82o@127.0.0.1:%1").arg(proxy.port()),
            tls ? QString("http://serwis:t%40jne%3Ahas%C5%82o@127.0.0.1:%1").arg(proxy.port()) : "",
            "", "");
        THttpClient http;
        http.setTimeOut(20000);
        http.setProxyEnvironment(TProxyEnvironment::FromEnvironment());
        std::string caught;
        try {
            http.Get(std::string(tls ? "https://" : "http://") + kOrigin + "/mmw.csv");
        } catch (const platform::Exception& e) {
            caught = e.Message();
        }
        const QByteArray basic =
            "Proxy-Authorization: Basic " +
            QByteArray("serwis:" + QByteArray::fromStdString(password)).toBase64() + "\r\n";
        const QByteArray request = QByteArray::fromStdString(proxy.request());
        QVERIFY2(request.contains(basic), request.constData());
        if (tls) {
            QVERIFY2(
                request.startsWith(
                    "CONNECT catalogue.mmw.test:443 HTTP/1.1\r\nHost: catalogue.mmw.test:443\r\n"),
                request.constData());
            QCOMPARE(caught,
                     std::string("The proxy did not open a tunnel to catalogue.mmw.test:443: "
                                 "HTTP/1.1 407 Proxy Authentication Required"));
        } else {
            QVERIFY2(request.startsWith("GET http://catalogue.mmw.test/mmw.csv HTTP/1.0\r\n"),
                     request.constData());
            QCOMPARE(caught, std::string());
            QCOMPARE(int(http.ReplyCode), 407);
            QVERIFY(http.getHeader().find("has") == std::string::npos);
        }
        QVERIFY(caught.find("t@jne") == std::string::npos);
        QVERIFY(!http.IsConnected);
    }
};

QTEST_MAIN(ProxyTest)
#include "ProxyTest.moc"
