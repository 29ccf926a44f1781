// The HTTP client against the scripted server on 127.0.0.1: the exact
// request of every command, where the reply lands, URL forms, redirections,
// the proxy and Basic credentials, and the failures raised before and during
// a transaction.

#include "net/HttpClient.h"
#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"
#include "platform/events/WinSock.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <map>
#include <string>

using net::CmdType;
using net::EAbortError;
using net::ESockError;
using net::THeaderInfo;
using net::THttpClient;

using testsupport::Script;
using testsupport::ScriptedServer;

namespace {

// Two Accept lines that each request built by Request() carries right after Host; the proxy test
// expects them too, with nothing between them and the content type.
constexpr char kAccept[] = "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
                           "Accept: image/x-rgb, image/x-xbm, image/gif, */*, "
                           "application/postscript\r\n";
// Every expected request carries this content type, including bodiless commands such as GET and
// HEAD.
constexpr char kContentType[] = "Content-type: application/x-www-form-urlencoded\r\n";
// A minimal 200 reply header with no body. Rows that append text after it use that text as the
// body the client should report.
constexpr char kOk[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

// The server's Host header value: its port is never HTTP's own.
std::string HostOf(const ScriptedServer& server) {
    return "127.0.0.1:" + std::to_string(server.port());
}

std::string Base(const ScriptedServer& server) {
    return "http://" + HostOf(server);
}

// A request as the client builds it: the request line, Host, the two Accept
// lines, the lines in between, the content type, the lines after it.
std::string Request(const std::string& requestLine, const std::string& host,
                    const std::string& middle = "", const std::string& tail = "") {
    // Lines in middle go after the Accept lines and before Content-type: User-Agent, From, Cookie,
    // Referer and Authorization in headerInfo, or the redirected Cookie. Tail lines go after it:
    // Content-Length, URI-header or Link. The final "\r\n" is the empty line ending the header, so
    // a body is appended by the caller.
    return requestLine + "\r\nHost: " + host + "\r\n" + kAccept + middle + kContentType + tail +
           "\r\n";
}

// Converts using the explicit size, so embedded NUL bytes such as the one in the PUT data survive.
// QCOMPARE on QByteArray also prints a readable difference when a comparison fails.
QByteArray Qb(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// The reverse of Qb, also size based, so NULs and bytes above 127 pass unchanged into Script and
// Request.
std::string Bytes(const QByteArray& a) {
    return std::string(a.constData(), static_cast<std::size_t>(a.size()));
}

// What a transaction told its handlers, in order.
struct Events {
    // Each handler appends one entry. Success and Failure carry the command number, so a GET
    // records "Success 0".
    QStringList seen;
    // The lambdas capture this, so an Events object must outlive every call on the client it is
    // attached to. The tests keep both on the same stack frame.
    void attach(THttpClient& http) {
        http.OnAboutToSend = [this](QObject*) { seen << "AboutToSend"; };
        http.OnSuccess = [this](CmdType cmd) { seen << QString("Success %1").arg(int(cmd)); };
        http.OnFailure = [this](CmdType cmd) { seen << QString("Failure %1").arg(int(cmd)); };
        // Only records the call and leaves the flag untouched. Tests that need the client to stop
        // on a redirection install their own handler after attach.
        http.OnRedirect = [this](bool&) { seen << "Redirect"; };
        http.OnAuthenticationNeeded = [this](QObject*) { seen << "AuthenticationNeeded"; };
    }
};

} // namespace

// Every private slot is one test. A slot ending in _data fills the rows for the test of the same
// name. Each test starts its own ScriptedServer, which follows one Script per connection. The test
// then compares the server's received bytes against Request() and checks the client's public
// fields, its events or the exception it throws.
class HttpClientTest : public QObject {
    Q_OBJECT
private slots:
    // The one road the update run takes: a GET into a file.
    void downloadRequest() {
        // The body is two CSV lines; the header part of the reply must not reach the file.
        const std::string reply = std::string(kOk) + "AUDI;A4;B8\r\nBMW;E46;320d\r\n";
        ScriptedServer server(Script::Reply(reply));
        testsupport::TempDir dir;
        const std::string body = dir.file("mmw.csv");
        {
            // The client lives in an inner scope, so the file is read back only after the client
            // has been destroyed.
            THttpClient http;
            // With InputFileMode on, setBody names the file that receives the reply body rather
            // than giving the body text.
            http.setInputFileMode(true);
            http.setBody(body);
            http.Get(Base(server) + "/.kalvomer/.kalvomer.3.4/mmw.csv");
            QCOMPARE(http.ReplyCode, 200);
            QCOMPARE(Qb(http.getHeader()), QByteArray(kOk));
            QVERIFY(!http.IsConnected);
        }
        // The path is sent as given, dots and all, after the host part of the URL is removed.
        QCOMPARE(Qb(server.request()),
                 Qb(Request("GET /.kalvomer/.kalvomer.3.4/mmw.csv HTTP/1.0", HostOf(server))));
        // The file holds only the bytes after the empty line, e.g. 26 bytes here, not the header
        // that getHeader returned.
        QCOMPARE(Qb(platform::ReadWholeFile(body)), QByteArray("AUDI;A4;B8\r\nBMW;E46;320d\r\n"));
    }

    // Each row gives the raw reply, whether the body goes to a file, and the expected code,
    // header, body and event list. A 4xx or 5xx code is reported through OnFailure, while the
    // other codes in these rows, including 0, go through OnSuccess.
    void replyBody_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("intoFile");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("events");
        const QByteArray page = "<html><body><h1>Not Found</h1></body></html>\n";
        const QByteArray notFound = "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n";
        QTest::newRow("404 into the file") << notFound + page << true << 404 << notFound << page
                                           << QStringList{"AboutToSend", "Failure 0"};
        QTest::newRow("404 into the text") << notFound + page << false << 404 << notFound << page
                                           << QStringList{"AboutToSend", "Failure 0"};
        // A server that closes before sending anything yields code 0, an empty header and body,
        // and still a success event rather than an exception.
        QTest::newRow("closed without a byte, file")
            << QByteArray() << true << 0 << QByteArray() << QByteArray()
            << QStringList{"AboutToSend", "Success 0"};
        QTest::newRow("closed without a byte, text")
            << QByteArray() << false << 0 << QByteArray() << QByteArray()
            << QStringList{"AboutToSend", "Success 0"};
        // The header ends at a bare "\n\n" as well as at "\r\n\r\n". The header text keeps the LFs
        // exactly as received.
        QTest::newRow("bare LF line ends, body of one byte")
            << QByteArray("HTTP/1.0 200 OK\nServer: x\n\nZ") << true << 200
            << QByteArray("HTTP/1.0 200 OK\nServer: x\n\n") << QByteArray("Z")
            << QStringList{"AboutToSend", "Success 0"};
        QTest::newRow("status line without a reason")
            << QByteArray("HTTP/1.0 500\r\n\r\nx") << false << 500
            << QByteArray("HTTP/1.0 500\r\n\r\n") << QByteArray("x")
            << QStringList{"AboutToSend", "Failure 0"};
        // When the status line has no number, ReplyCode stays 0 and the command counts as a
        // success; the header and body are still split at the empty line.
        QTest::newRow("no number in the status line")
            << QByteArray("garbage here\r\n\r\nx") << false << 0
            << QByteArray("garbage here\r\n\r\n") << QByteArray("x")
            << QStringList{"AboutToSend", "Success 0"};
        // If the connection closes before the empty line arrives, everything received is header,
        // the body is empty, and the code is still parsed from the status line.
        QTest::newRow("header ended by the close")
            << QByteArray("HTTP/1.0 200 OK\r\nServer: x\r\n") << true << 200
            << QByteArray("HTTP/1.0 200 OK\r\nServer: x\r\n") << QByteArray()
            << QStringList{"AboutToSend", "Success 0"};
        // A 401 fires OnFailure first and then OnAuthenticationNeeded, and the body is still
        // delivered.
        QTest::newRow("401 asks for authentication")
            << QByteArray("HTTP/1.0 401 Unauthorized\r\n\r\nno") << false << 401
            << QByteArray("HTTP/1.0 401 Unauthorized\r\n\r\n") << QByteArray("no")
            << QStringList{"AboutToSend", "Failure 0", "AuthenticationNeeded"};
    }
    void replyBody() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, intoFile);
        QFETCH(int, code);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, events);
        // Script::Reply serves one connection: it reads the request, sends these bytes and closes.
        ScriptedServer server(Script::Reply(Bytes(reply)));
        testsupport::TempDir dir;
        THttpClient http;
        Events seen;
        seen.attach(http);
        http.setInputFileMode(intoFile);
        // In text mode no file is named, and the body is read back through getBody.
        if (intoFile)
            http.setBody(dir.file("body.html"));
        http.Get(Base(server) + "/missing.html");
        // ReplyCode is cast for the comparison with the int column.
        QCOMPARE(int(http.ReplyCode), code);
        QCOMPARE(Qb(http.getHeader()), header);
        QCOMPARE(Qb(intoFile ? platform::ReadWholeFile(dir.file("body.html")) : http.getBody()),
                 body);
        QCOMPARE(seen.seen, events);
        // Each row makes exactly one connection; none of these codes leads to a second pass.
        QCOMPARE(server.connectionCount(), 1);
    }

    void urlForms_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("currentUrl");
        // The %1 in the expected URL is filled with the server's port. An empty path is sent as
        // "/" and also stored as "/" in CurrentUrl.
        QTest::newRow("no path") << "127.0.0.1"
                                 << ""
                                 << "/"
                                 << "http://127.0.0.1:%1/";
        // A URL that ends with the slash after the host gives the same request as one with no
        // path.
        QTest::newRow("ends in the slash after the host") << "127.0.0.1"
                                                          << "/"
                                                          << "/"
                                                          << "http://127.0.0.1:%1/";
        QTest::newRow("path and query") << "127.0.0.1"
                                        << "/a/b.csv?x=1"
                                        << "/a/b.csv?x=1"
                                        << "http://127.0.0.1:%1/a/b.csv?x=1";
        // A host name goes through the resolver. Host header, getHost and CurrentUrl all keep the
        // name as written, not the address it resolves to.
        QTest::newRow("host name looked up") << "localhost"
                                             << "/file"
                                             << "/file"
                                             << "http://localhost:%1/file";
    }
    void urlForms() {
        QFETCH(QString, host);
        QFETCH(QString, rest);
        QFETCH(QString, target);
        QFETCH(QString, currentUrl);
        ScriptedServer server(Script::Reply(kOk));
        THttpClient http;
        const std::string url = "http://" + host.toStdString() + ":" +
                                std::to_string(server.port()) + rest.toStdString();
        http.Get(url);
        QCOMPARE(http.ReplyCode, 200);
        // CurrentUrl always spells out the port, because the server's port is never 80.
        QCOMPARE(QString::fromStdString(http.CurrentUrl), currentUrl.arg(server.port()));
        QCOMPARE(http.getHost(), host.toStdString());
        QCOMPARE(http.getPort(), int(server.port()));
        QCOMPARE(Qb(server.request()),
                 Qb(Request("GET " + target.toStdString() + " HTTP/1.0",
                            host.toStdString() + ":" + std::to_string(server.port()))));
    }

    // Every command entry: its request line, the lines it adds, and the body
    // that follows the empty line.
    void commands_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("GET") << "GET" << QByteArray() << QByteArray();
        QTest::newRow("HEAD") << "HEAD" << QByteArray() << QByteArray();
        QTest::newRow("OPTIONS") << "OPTIONS" << QByteArray() << QByteArray();
        QTest::newRow("DELETE") << "DELETE" << QByteArray() << QByteArray();
        // Post form-encodes its data before sending. From "a=1&b=\xB9 \xE6." it produces "=" as
        // %3D, "&" as %26, the blank as "+", "." as %2E, and each byte above 127 as %XX. Counting
        // gives a=1 (5) plus %26 (8), b%3D (12), %B9 (15), + (16), %E6 (19), %2E (22), which
        // matches Content-Length: 22.
        QTest::newRow("POST, form-encoded") << "POST" << QByteArray("Content-Length: 22\r\n")
                                            << QByteArray("a%3D1%26b%3D%B9+%E6%2E");
        // Put, Patch and Trace send their data unencoded, including the NUL, and the length counts
        // all 9 bytes.
        QTest::newRow("PUT, as given, NUL included")
            << "PUT" << QByteArray("Content-Length: 9\r\n") << QByteArray("a=1&\0b=\xB9 ", 9);
        QTest::newRow("PATCH") << "PATCH" << QByteArray("Content-Length: 9\r\n")
                               << QByteArray("a=1&\0b=\xB9 ", 9);
        QTest::newRow("TRACE") << "TRACE" << QByteArray("Content-Length: 9\r\n")
                               << QByteArray("a=1&\0b=\xB9 ", 9);
        // Copy and Move put their second argument in a URI-header line and send no body or
        // Content-Length.
        QTest::newRow("COPY") << "COPY" << QByteArray("URI-header: /copy/target\r\n")
                              << QByteArray();
        QTest::newRow("MOVE") << "MOVE" << QByteArray("URI-header: /copy/target\r\n")
                              << QByteArray();
        // Link and Unlink send the target in a Link line, also with no body.
        QTest::newRow("LINK, no body, no length")
            << "LINK" << QByteArray("Link: /copy/target\r\n") << QByteArray();
        QTest::newRow("UNLINK, no body, no length")
            << "UNLINK" << QByteArray("Link: /copy/target\r\n") << QByteArray();
    }
    void commands() {
        QFETCH(QString, command);
        QFETCH(QByteArray, tail);
        QFETCH(QByteArray, body);
        ScriptedServer server(Script::Reply(kOk));
        THttpClient http;
        Events seen;
        seen.attach(http);
        const std::string url = Base(server) + "/doc";
        // The length argument keeps the NUL at index 4. Without it, construction from a C string
        // would stop at four bytes.
        const std::string data("a=1&\0b=\xB9 ", 9);
        // Form data with two bytes above 127 and a dot, to show which characters Post escapes.
        const std::string postData = "a=1&b=\xB9 \xE6.";
        const std::string target = "/copy/target";
        // Maps each row's command name to the client call that issues it. Every lambda captures by
        // reference the client, the URL and the data declared above.
        const std::map<QString, std::function<void()>> entries{
            {"GET", [&] { http.Get(url); }},
            {"HEAD", [&] { http.Head(url); }},
            {"OPTIONS", [&] { http.Options(url); }},
            {"DELETE", [&] { http.Delete(url); }},
            {"POST", [&] { http.Post(url, postData); }},
            {"PUT", [&] { http.Put(url, data); }},
            {"PATCH", [&] { http.Patch(url, data); }},
            {"TRACE", [&] { http.Trace(url, data); }},
            {"COPY", [&] { http.Copy(url, target); }},
            {"MOVE", [&] { http.Move(url, target); }},
            {"LINK", [&] { http.Link(url, target); }},
            {"UNLINK", [&] { http.Unlink(url, target); }},
        };
        // at() throws if a row names a command that is missing from the map, so a typo in a row
        // cannot pass silently.
        entries.at(command)();
        const std::string expected =
            Request(command.toStdString() + " /doc HTTP/1.0", HostOf(server), "", Bytes(tail)) +
            Bytes(body);
        // Waits up to ten seconds for one connection to finish, so the comparison below sees the
        // whole request including its body.
        QVERIFY(server.waitForFinished(1, std::chrono::seconds(10)));
        QCOMPARE(Qb(server.request()), Qb(expected));
        // The list order is the CmdType order: a command's index is the value of Command and the
        // number in its Success event, e.g. POST is 3 and TRACE is 11.
        const int word = QStringList{"GET",  "OPTIONS", "HEAD",   "POST", "PUT",    "PATCH",
                                     "COPY", "MOVE",    "DELETE", "LINK", "UNLINK", "TRACE"}
                             .indexOf(command);
        QCOMPARE(int(http.Command), word);
        QCOMPARE(seen.seen, (QStringList{"AboutToSend", QString("Success %1").arg(word)}));
    }

    // OutputFileMode: the file named by SendData is the body, the reply
    // header goes into the file named by Header.
    void fileModes() {
        testsupport::TempDir dir;
        // 70,000 bytes, more than one 16-bit length can count, filled with a repeating non-zero
        // pattern rather than zeros.
        std::string content(70000, '\0');
        // Each byte is the low 8 bits of i*7, e.g. i = 37 gives 259, which wraps to 3.
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 7);
        platform::WriteWholeFile(dir.file("send.bin"), content);
        const std::string header = "HTTP/1.0 201 Created\r\nX-A: 1\r\n\r\n";
        // The server waits 300 ms after the request before replying, and then closes.
        ScriptedServer server(Script().awaitRequest().pause(300).send(header + "done").close());
        THttpClient http;
        // With OutputFileMode on, Put's second argument names the file whose contents are sent,
        // and setHeader names the file that receives the reply header.
        http.setOutputFileMode(true);
        http.setHeader(dir.file("head.txt"));
        // The body sent is the file's 70,000 bytes, matching the Content-Length line expected
        // below.
        http.Put(Base(server) + "/up", dir.file("send.bin"));
        QCOMPARE(http.ReplyCode, 201);
        QCOMPARE(Qb(platform::ReadWholeFile(dir.file("head.txt"))), Qb(header));
        // Only the header goes to a file in this mode; the reply body "done" stays in memory.
        QCOMPARE(Qb(http.getBody()), QByteArray("done"));
        QCOMPARE(Qb(server.request()),
                 Qb(Request("PUT /up HTTP/1.0", HostOf(server), "", "Content-Length: 70000\r\n") +
                    content));
    }

    // Header values of the reply; the body is read to the close whatever
    // Content-Length says.
    void replyHeaderValues_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("contentLength");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("cookie");
        QTest::addColumn<int>("bodySize"); // of the 2,000 bytes the server sends
        // A Content-Length that fits stops the body there: 1,234 of the 2,000 bytes sent are kept.
        QTest::newRow("Content-Length 1234: the body ends there")
            << QByteArray("Content-Length: 1234\r\n") << 1234 << QByteArray() << QByteArray()
            << 1234;
        QTest::newRow("names in any case, values kept as sent")
            << QByteArray("LOCATION: /Next?a=B\r\nset-cookie: ID=Ab; path=/\r\n"
                          "content-LENGTH: 77\r\n")
            << 77 << QByteArray("/Next?a=B") << QByteArray("ID=Ab; path=/") << 77;
        // 5,000,000,000 does not fit in 32 bits. ContentLength is held at INT32_MAX, and all 2,000
        // bytes arrive before the close.
        QTest::newRow("length beyond 32 bits held at the largest")
            << QByteArray("Content-Length: 5000000000\r\n") << INT32_MAX << QByteArray()
            << QByteArray() << 2000;
        QTest::newRow("no blank after the colon, blanks around the value")
            << QByteArray("Location:/x\r\nContent-Length:12 \r\n") << 12 << QByteArray("/x")
            << QByteArray() << 12;
        QTest::newRow("bare LF line ends") << QByteArray("Location: /lf\nSet-Cookie: c=1\n") << 0
                                           << QByteArray("/lf") << QByteArray("c=1") << 2000;
        // "/" followed by 2,000 L's, i.e. 2,001 characters, which must come back unshortened.
        const QByteArray longLocation = "/" + QByteArray(2000, 'L');
        QTest::newRow("a Location of 2,001 characters is kept whole")
            << "Location: " + longLocation + "\r\n"
            << 0 << longLocation << QByteArray() << 2000;
    }
    void replyHeaderValues() {
        QFETCH(QByteArray, lines);
        QFETCH(int, contentLength);
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, cookie);
        QFETCH(int, bodySize);
        // The body is sent as two 1,000-byte blocks, 200 ms apart, so a length limit has to hold
        // across more than one write.
        const std::string block(1000, 'b');
        ScriptedServer server(Script()
                                  .awaitRequest()
                                  .send("HTTP/1.0 200 OK\r\n" + Bytes(lines) + "\r\n" + block)
                                  .pause(200)
                                  .send(block)
                                  .close());
        THttpClient http;
        // Set before the call; rows without a Set-Cookie line expect it to be empty afterwards, so
        // each reply replaces it.
        http.ReplyCookie = "left over";
        http.Get(Base(server) + "/");
        QCOMPARE(http.ContentLength, contentLength);
        QCOMPARE(Qb(http.ReplyLocation), location);
        QCOMPARE(Qb(http.ReplyCookie), cookie);
        QCOMPARE(int(http.getBody().size()), bodySize);
        // BodyReceived counts the same bytes that getBody returns.
        QCOMPARE(int(http.BodyReceived), bodySize);
        QCOMPARE(Qb(http.getHeader()), "HTTP/1.0 200 OK\r\n" + lines + "\r\n");
    }

    // A header that no web server sends fails the command before a byte of
    // the body is written; the bounds are curl's.
    void replyHeaderRefused_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("message");
        QTest::newRow("a length that is no number")
            << QByteArray("Content-Length: none\r\n")
            << "the reply's Content-Length 'none' is not the length of one body";
        // With two differing values, the message quotes the second value, '20'.
        QTest::newRow("two different lengths")
            << QByteArray("Content-Length: 10\r\nContent-Length: 20\r\n")
            << "the reply's Content-Length '20' is not the length of one body";
        QTest::newRow("a transfer coding other than chunked")
            << QByteArray("Transfer-Encoding: gzip, chunked\r\n")
            << "the reply is sent in the transfer coding 'gzip, chunked', which the program "
               "cannot decode";
        // "X-Long: " plus 102,400 a's makes 102,408 bytes, just over the 102,400 bytes of 100 KiB.
        QTest::newRow("a line over 100 KiB")
            << "X-Long: " + QByteArray(qsizetype{100} * 1024, 'a') + "\r\n"
            << "the reply's header has a line longer than 100 KiB: it is no reply of a web server";
        // Each line is 8 + 1,000 + 2 = 1,010 bytes. Times 310, that is 313,100 bytes, above 300
        // KiB = 307,200, while each line stays far under 100 KiB.
        QTest::newRow("a header over 300 KiB")
            << ("X-Many: " + QByteArray(1000, 'm') + "\r\n").repeated(310)
            << "the reply's header is larger than 300 KiB: it is no reply of a web server";
    }
    void replyHeaderRefused() {
        QFETCH(QByteArray, lines);
        QFETCH(QString, message);
        ScriptedServer server(Script::Reply("HTTP/1.0 200 OK\r\n" + Bytes(lines) + "\r\nbody"));
        testsupport::TempDir dir;
        THttpClient http;
        http.setInputFileMode(true);
        http.setBody(dir.file("body"));
        http.setTimeOut(10000);
        // An ESockError fails the row, so only the platform::Exception branch checks the message
        // and the row can only pass by reaching it.
        try {
            http.Get(Base(server) + "/");
            QFAIL("the header was taken");
        } catch (const ESockError& e) {
            QFAIL(e.what());
        } catch (const platform::Exception& e) {
            QCOMPARE(QString::fromStdString(e.Message()), message);
        }
        // The body file is never created, because the header is refused before any body byte is
        // written.
        QVERIFY(!platform::FileExists(dir.file("body")));
        QVERIFY(!http.IsConnected);
    }

    // Where a body ends. The server sends the reply and then keeps the
    // connection open without a word: a body that ends only with the
    // connection would wait for the time-out.
    void bodyEnds_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("head");
        // Rows for failures put "!" in front of the expected message; the test strips it with
        // mid(1).
        QTest::addColumn<QByteArray>("body"); // what arrives; "!" + message for a failure
        const QByteArray ok = "HTTP/1.0 200 OK\r\n";
        // Five bytes of Content-Length end the body, even though the connection stays open.
        QTest::newRow("after its length")
            << ok + "Content-Length: 5\r\n\r\nhello" << false << QByteArray("hello");
        QTest::newRow("length 0") << ok + "Content-Length: 0\r\n\r\n" << false << QByteArray();
        // Chunk sizes are hexadecimal and may carry ";ext" extensions or end in a bare LF: 5
        // "hello", 6 " world", A = 10 "abcdefghij". The 0 chunk and the trailer line end the body,
        // which comes to 21 bytes.
        QTest::newRow("chunked, extensions and a trailer")
            << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=\"1\"\r\n world"
                    "\r\nA\nabcdefghij\n0\r\nX-Trailer: y\r\n\r\n"
            << false << QByteArray("hello worldabcdefghij");
        // "Chunked" in any case takes precedence, and the Content-Length of 99 is ignored.
        QTest::newRow("chunked wins over a length")
            << ok + "Content-Length: 99\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"
            << false << QByteArray("ok");
        // A HEAD reply has no body, so a length of 500 does not make the client wait.
        QTest::newRow("HEAD: no body whatever the length") << ok + "Content-Length: 500\r\n\r\n"
                                                           << true << QByteArray();
        QTest::newRow("204: no body")
            << QByteArray("HTTP/1.0 204 No Content\r\n\r\n") << false << QByteArray();
        // "zz" is not a hexadecimal size, so the command fails with this message.
        QTest::newRow("a chunk size that is no number")
            << ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"
            << false
            << QByteArray("!the reply's chunked body is damaged (a chunk without its size)");
        // Size 2 followed by "hello" leaves data where the chunk's CRLF should be.
        QTest::newRow("a chunk longer than its size")
            << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhello\r\n0\r\n\r\n"
            << false
            << QByteArray("!the reply's chunked body is damaged (a chunk longer than its size)");
    }
    void bodyEnds() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, head);
        QFETCH(QByteArray, body);
        // silence() leaves the connection open after the reply, so only the client's own
        // end-of-body rule can finish the call.
        ScriptedServer server(Script().awaitRequest().send(Bytes(reply)).silence());
        THttpClient http;
        // The fault this guards against waits for the time-out instead.
        http.setTimeOut(5000);
        try {
            if (head)
                http.Head(Base(server) + "/");
            else
                http.Get(Base(server) + "/");
            QCOMPARE(Qb(http.getBody()), body);
        } catch (const ESockError& e) {
            QFAIL(e.what());
        } catch (const platform::Exception& e) {
            // The message is compared against the expected text after its leading "!".
            QCOMPARE(Qb(e.Message()), body.mid(1));
        }
        QVERIFY(!http.IsConnected);
    }

    // The chunked body that the connection's end cuts off is no body.
    void chunkedBodyCutOff() {
        // Script::Reply closes after these bytes, cutting the second chunk after 3 of its 6 bytes.
        ScriptedServer server(Script::Reply(
            "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n wo"));
        THttpClient http;
        try {
            http.Get(Base(server) + "/");
            QFAIL("a cut chunked body was taken");
        } catch (const platform::Exception& e) {
            QCOMPARE(e.Message(),
                     std::string("the reply's chunked body ended before its last chunk"));
        }
        // The failed call still keeps what arrived: "hello" plus the 3 bytes " wo".
        QCOMPARE(Qb(http.getBody()), QByteArray("hello wo"));
    }

    void redirection_data() {
        QTest::addColumn<QByteArray>("status");
        // Rows containing %1 make the second request go to the other server; the others stay on
        // the first server.
        QTest::addColumn<QString>("location"); // %1: the other server's base URL
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("ends"); // the reply is the last one
        QTest::addColumn<QString>("secondTarget");
        QTest::newRow("302 to a path on the same host")
            << QByteArray("302 Found") << "/second/file.csv" << false << false
            << "/second/file.csv";
        QTest::newRow("301 to another server's URL")
            << QByteArray("301 Moved") << "%1/abs" << false << false << "/abs";
        QTest::newRow("303 follows its Location")
            << QByteArray("303 See Other") << "/second/file.csv" << false << false
            << "/second/file.csv";
        QTest::newRow("307 follows its Location")
            << QByteArray("307 Temporary Redirect") << "%1/abs" << false << false << "/abs";
        QTest::newRow("308 follows its Location")
            << QByteArray("308 Permanent Redirect") << "/second/file.csv" << false << false
            << "/second/file.csv";
        // A relative Location resolves against the current path "/first", so "file.csv?v=2"
        // becomes "/file.csv?v=2".
        QTest::newRow("relative to the current path")
            << QByteArray("302 Found") << "file.csv?v=2" << false << false << "/file.csv?v=2";
        QTest::newRow("dot segments removed")
            << QByteArray("302 Found") << "/a/b/../c/./d.csv" << false << false << "/a/c/d.csv";
        // ".." segments cannot go above the root: two of them from "/first" still give "/up.csv".
        QTest::newRow("relative above the root")
            << QByteArray("302 Found") << "../../up.csv" << false << false << "/up.csv";
        // Blanks become %20, and characters beyond ASCII become the %XX of their UTF-8 bytes.
        QTest::newRow("blanks and letters beyond ASCII encoded")
            << QByteArray("302 Found") << QString::fromUtf8("/dane 1/Łódź.csv") << false << false
            << "/dane%201/%C5%81%C3%B3d%C5%BA.csv";
        const QString signedPath = "/bucket/mmw.csv?X-Signature=" + QString(600, 'S');
        QTest::newRow("a signed URL of 640 characters")
            << QByteArray("307 Temporary Redirect") << "%1" + signedPath << false << false
            << signedPath;
        // A handler that sets its flag stops the client at the redirection reply, so code and body
        // are those of the redirection itself.
        QTest::newRow("handled redirection ends it")
            << QByteArray("302 Found") << "/second/file.csv" << true << true << "";
        // A 305 still fires OnRedirect but is not followed; the client ends the command with that
        // reply.
        QTest::newRow("305 is no redirection: it ends it")
            << QByteArray("305 Use Proxy") << "/second/file.csv" << false << true << "";
    }
    void redirection() {
        QFETCH(QByteArray, status);
        QFETCH(QString, location);
        QFETCH(bool, handled);
        QFETCH(bool, ends);
        QFETCH(QString, secondTarget);
        const std::string secondReply = std::string(kOk) + "second body";
        ScriptedServer other(Script::Reply(secondReply));
        // The other server's base replaces %1, so a row's Location can name an absolute URL on a
        // different port.
        const bool otherServer = location.contains("%1");
        const std::string target =
            otherServer ? location.arg(QString::fromStdString(Base(other))).toStdString()
                        : location.toStdString();
        const std::string moved = "HTTP/1.0 " + Bytes(status) +
                                  "\r\nSet-Cookie: id=42; path=/\r\nLocation: " + target +
                                  "\r\n\r\nmoved";
        // Two scripts: the first connection gets the redirection, and a second connection to the
        // same server gets the final reply.
        ScriptedServer server({Script::Reply(moved), Script::Reply(secondReply)});
        THttpClient http;
        Events seen;
        seen.attach(http);
        // Replaces the handler that attach installed, and records the entry itself so the event
        // list keeps the same shape.
        if (handled)
            http.OnRedirect = [&](bool& h) {
                seen.seen << "Redirect";
                h = true;
            };
        const std::string url = Base(server) + "/first";
        http.Get(url);

        // ReplyLocation keeps the Location exactly as sent, before it is resolved or encoded.
        QCOMPARE(Qb(http.ReplyLocation), Qb(target));
        QCOMPARE(http.getHeaderInfo()->getCookie(), std::string("id=42; path=/"));
        // When the redirection is not followed, there is neither a Success nor a Failure event,
        // and only one connection is made.
        if (ends) {
            QCOMPARE(int(http.ReplyCode), status.left(3).toInt());
            QCOMPARE(Qb(http.getBody()), QByteArray("moved"));
            QCOMPARE(seen.seen, (QStringList{"AboutToSend", "Redirect"}));
            QCOMPARE(server.connectionCount(), 1);
            return;
        }
        QCOMPARE(http.ReplyCode, 200);
        QCOMPARE(Qb(http.getBody()), QByteArray("second body"));
        QCOMPARE(seen.seen, (QStringList{"AboutToSend", "Redirect", "AboutToSend", "Success 0"}));
        const ScriptedServer& secondServer = otherServer ? other : server;
        QCOMPARE(http.CurrentUrl, Base(secondServer) + secondTarget.toStdString());
        // A redirection to the other server opens no second connection on the first one.
        QCOMPARE(server.connectionCount(), otherServer ? 1 : 2);
        QCOMPARE(other.connectionCount(), otherServer ? 1 : 0);
        // For a same-server redirection, the second request is the server's second one, at index
        // 1.
        const std::string second = otherServer ? other.request() : server.requests().at(1);
        QCOMPARE(Qb(second), Qb(Request("GET " + secondTarget.toStdString() + " HTTP/1.0",
                                        HostOf(secondServer), "Cookie: id=42; path=/\r\n")));
    }

    void redirectionLoop() {
        // Every connection gets the same redirection to /loop, so only the client's pass limit can
        // end the command.
        ScriptedServer server(Script::Reply("HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n"));
        THttpClient http;
        int redirects = 0;
        http.OnRedirect = [&](bool&) { ++redirects; };
        try {
            http.Get(Base(server) + "/start");
            QFAIL("no exception");
        } catch (const ESockError& e) {
            QFAIL(e.what());
        } catch (const platform::Exception& e) {
            QCOMPARE(e.Message(), std::string("Too many redirections"));
        }
        // Each of the MaxPasses passes makes one connection and one OnRedirect call before the
        // exception is thrown.
        QCOMPARE(redirects, THttpClient::MaxPasses);
        QCOMPARE(server.connectionCount(), THttpClient::MaxPasses);
        QVERIFY(!http.IsConnected);
    }

    void proxy_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        // Through a proxy, the request line carries the absolute URL, and the Host line names the
        // target, not the proxy.
        QTest::newRow("plain") << "http://update.example.invalid/k/mmw.csv"
                               << "update.example.invalid";
        QTest::newRow("port in the URL") << "http://update.example.invalid:8080/k/mmw.csv"
                                         << "update.example.invalid:8080";
        // An explicit :80 is dropped from both the Host line and the request line.
        QTest::newRow("HTTP's own port named") << "http://update.example.invalid:80/k/mmw.csv"
                                               << "update.example.invalid";
        QTest::newRow("IPv6 address") << "http://[2001:db8::1]/k/mmw.csv"
                                      << "[2001:db8::1]";
        QTest::newRow("IPv6 address and port") << "http://[2001:db8::1]:8080/k/mmw.csv"
                                               << "[2001:db8::1]:8080";
    }
    void proxy() {
        QFETCH(QString, url);
        QFETCH(QString, host);
        ScriptedServer server(Script::Reply(kOk));
        THttpClient http;
        http.setProxy("127.0.0.1");
        http.setProxyPort(server.port());
        http.Get(url.toStdString());
        QCOMPARE(http.ReplyCode, 200);
        const std::string absolute =
            "http://" + host.toStdString() + url.toStdString().substr(url.indexOf("/k/"));
        // With a proxy, Proxy-Connection: close comes before Host, and no other lines come between
        // the Accept lines and the content type.
        QCOMPARE(Qb(server.request()),
                 Qb("GET " + absolute + " HTTP/1.0\r\nProxy-Connection: close\r\n" +
                    "Host: " + host.toStdString() + "\r\n" + kAccept + kContentType + "\r\n"));
    }

    void headerInfo_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("cookie");
        QTest::addColumn<QString>("referer");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("lines");
        // Builds the expected line from "user:password" in Base64, e.g. "u:p" for the last row.
        const auto basic = [](const char* credentials) {
            return "Authorization: Basic " + QByteArray(credentials).toBase64() + "\r\n";
        };
        QTest::newRow("short credentials") << ""
                                           << ""
                                           << ""
                                           << ""
                                           << "admin"
                                           << "tajne" << basic("admin:tajne");
        const QString longUser = "administrator.of.the.workshop";
        const QString longPassword = "a-password-that-goes-well-beyond-one-line-of-the-encoder";
        // The Base64 of these 86 characters must stay on a single line with no line breaks.
        QTest::newRow("long credentials, one line")
            << ""
            << ""
            << ""
            << "" << longUser << longPassword
            << basic((longUser + ":" + longPassword).toLatin1().constData());
        // A user without a password produces no Authorization line; the empty QByteArray leaves
        // the middle lines empty.
        QTest::newRow("user without password sends none") << ""
                                                          << ""
                                                          << ""
                                                          << ""
                                                          << "admin"
                                                          << "" << QByteArray();
        // The lines appear in the order User-Agent, From, Cookie, Referer and Authorization, all
        // placed before Content-type.
        QTest::newRow("every value")
            << "mmw/1.0"
            << "serwis@example.invalid"
            << "s=1"
            << "http://example.invalid/"
            << "u"
            << "p"
            << "User-Agent: mmw/1.0\r\nFrom: serwis@example.invalid\r\nCookie: s=1\r\n"
               "Referer: http://example.invalid/\r\n" +
                   basic("u:p");
    }
    void headerInfo() {
        QFETCH(QString, program);
        QFETCH(QString, mail);
        QFETCH(QString, cookie);
        QFETCH(QString, referer);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, lines);
        ScriptedServer server(Script::Reply(kOk));
        THttpClient http;
        THeaderInfo& info = *http.getHeaderInfo();
        info.setLocalProgram(program.toStdString());
        info.setLocalMailAddress(mail.toStdString());
        info.setCookie(cookie.toStdString());
        info.setReferer(referer.toStdString());
        info.setUserId(user.toStdString());
        info.setPassword(password.toStdString());
        http.Get(Base(server) + "/");
        // Each set value adds its line to the middle part of the request, and empty values add
        // none.
        QCOMPARE(Qb(server.request()), Qb(Request("GET / HTTP/1.0", HostOf(server), Bytes(lines))));
    }

    void failuresBeforeSending_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("convertError");
        // A failure that happens before a connection is made ends the call with the exception
        // listed in the row.
        QTest::newRow("empty URL") << ""
                                   << "Empty URL" << false;
        // https in any case gets as far as the connection attempt and fails there, like a plain
        // refused port.
        QTest::newRow("https, refused port") << "https://127.0.0.1:%1/x"
                                             << "Connection Failed" << false;
        QTest::newRow("HTTPS in capitals, refused port") << "HTTPS://127.0.0.1:%1/x"
                                                         << "Connection Failed" << false;
        QTest::newRow("IPv6 address without its end")
            << "http://[::1/x"
            << "Invalid IPv6 address in URL: [::1" << false;
        // The only row expected to throw EConvertError: the port text "80x" does not parse as an
        // integer.
        QTest::newRow("port not a number") << "http://127.0.0.1:80x/a"
                                           << "'80x' is not a valid integer value" << true;
        QTest::newRow("unknown host") << "http://no-such-host.invalid/mmw.csv"
                                      << "Null Remote Address" << false;
        QTest::newRow("refused port") << "http://127.0.0.1:%1/mmw.csv"
                                      << "Connection Failed" << false;
    }
    void failuresBeforeSending() {
        QFETCH(QString, url);
        QFETCH(QString, message);
        QFETCH(bool, convertError);
        // The port is bound but nothing listens on it, so connections to it are refused. %1 in a
        // row is replaced by this port.
        const testsupport::PlainSocket closed(false); // bound, never listening
        const int closedPort = closed.port();
        testsupport::TempDir dir;
        const std::string body = dir.file("mmw.csv");
        // The file's old contents must survive each failure, so a failed call never truncates the
        // body file.
        platform::WriteWholeFile(body, "old catalogue");
        THttpClient http;
        http.setInputFileMode(true);
        http.setBody(body);
        std::string caught;
        bool wasConvertError = false;
        try {
            // Rows without %1 are used as written.
            http.Get(url.contains("%1") ? url.arg(closedPort).toStdString() : url.toStdString());
        } catch (const platform::Exception& e) {
            caught = e.Message();
            // Records whether the exception is of the EConvertError kind, which is compared with
            // the row's flag.
            wasConvertError = dynamic_cast<const platform::EConvertError*>(&e) != nullptr;
        }
        QCOMPARE(QString::fromStdString(caught), message);
        QCOMPARE(wasConvertError, convertError);
        QVERIFY(!http.IsConnected);
        // The target file still holds "old catalogue" after every failure before sending.
        QCOMPARE(platform::ReadWholeFile(body), std::string("old catalogue"));
    }

    // A name's addresses are tried in the resolver's order until one takes
    // the connection: one that refuses moves on to the next. The machine's
    // own resolver gives one address for localhost, so the handler puts
    // refusing ones before it, as a resolver with more would.
    void everyAddressInTurn_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<bool>("serverListens");
        QTest::newRow("IPv6 loopback refuses, IPv4 connects") << QStringList{"::1"} << true;
        QTest::newRow("two refuse, the third connects") << QStringList{"::1", "127.0.0.2"} << true;
        QTest::newRow("every one refuses") << QStringList{"::1", "127.0.0.2"} << false;
        // 127.0.0.3 takes no connection: a broken route, as an AAAA record
        // over broken IPv6 gives. The next address is tried a quarter of a
        // second later, long before the time-out.
        QTest::newRow("the first never answers") << QStringList{"127.0.0.3"} << true;
        QTest::newRow("the first two never answer")
            << QStringList{"127.0.0.3", "127.0.0.3"} << true;
    }
    void everyAddressInTurn() {
        QFETCH(QStringList, before);
        QFETCH(bool, serverListens);
        ScriptedServer server(Script::Reply(std::string(kOk) + "body"));
        const testsupport::PlainSocket closed(false);
        // When serverListens is false, every address is given the refused port, including the real
        // localhost address.
        const int port = serverListens ? server.port() : closed.port();
        testsupport::PlainSocket silent(true, "127.0.0.3", port);
        silent.FillQueue();
        THttpClient http;
        // Attempts one after the other would spend it all on the silent one.
        http.setTimeOut(5000);
        int failed = 0;
        http.OnConnectionFailed = [&](QObject*) { ++failed; };
        // Runs after the resolver has filled RemoteAddresses. It builds one address per row entry:
        // IPv6 when the text contains ':', IPv4 otherwise.
        http.OnHostResolved = [&](QObject*) {
            std::vector<sockaddr_storage> first;
            for (const QString& text : before) {
                sockaddr_storage address{};
                if (text.contains(':')) {
                    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
                    v6.sin6_family = AF_INET6;
                    inet_pton(AF_INET6, text.toLatin1().constData(), &v6.sin6_addr);
                } else {
                    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
                    v4.sin_family = AF_INET;
                    inet_pton(AF_INET, text.toLatin1().constData(), &v4.sin_addr);
                }
                first.push_back(address);
            }
            // Inserted at the front, in row order, so they are tried before the resolver's own
            // address.
            http.RemoteAddresses.insert(http.RemoteAddresses.begin(), first.begin(), first.end());
        };
        std::string caught;
        try {
            http.Get("http://localhost:" + std::to_string(port) + "/mmw.csv");
        } catch (const ESockError& e) {
            caught = e.Message();
        }
        QVERIFY(!http.IsConnected);
        // When every address refuses, the call throws "Connection Failed" once. OnConnectionFailed
        // fires once for the whole call, not once per address.
        if (!serverListens) {
            QCOMPARE(caught, std::string("Connection Failed"));
            // LastErrorCode holds the refusal of the last address tried.
            QCOMPARE(http.LastErrorCode, platform::WSAECONNREFUSED);
            QCOMPARE(failed, 1);
            return;
        }
        QCOMPARE(caught, std::string());
        QCOMPARE(http.getBody(), std::string("body"));
        QCOMPARE(failed, 0);
        QCOMPARE(server.connectionCount(), 1);
        // The address that succeeded is the IPv4 loopback, reached after the inserted ones were
        // skipped.
        QCOMPARE(http.RemoteAddress.ss_family, sa_family_t(AF_INET));
    }

    // Abort from a window event or a handler ends the running wait with the
    // abort of that step, and the pass still disconnects.
    void abort_data() {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("intoFile");
        QTest::addColumn<QString>("message");
        QTest::newRow("waiting for the status line") << "timer" << true << "Socket readln aborted";
        QTest::newRow("body into the text") << "packet" << false << "Socket capture aborted";
        QTest::newRow("body into the file") << "packet" << true << "Socket send aborted";
    }
    void abort() {
        QFETCH(QString, when);
        QFETCH(bool, intoFile);
        QFETCH(QString, message);
        Script script;
        // The timer row gets no reply, so the client is still waiting for the status line when it
        // aborts.
        if (when == "timer")
            script.awaitRequest().silence();
        else
            script.awaitRequest().send(std::string(kOk) + "first").pause(5000).send("late").close();
        ScriptedServer server(script);
        testsupport::TempDir dir;
        THttpClient http;
        http.setInputFileMode(intoFile);
        http.setBody(dir.file("mmw.csv"));
        // Abort is called from a timer after 200 ms, or from the first OnPacketRecvd, depending on
        // the row.
        if (when == "timer")
            QTimer::singleShot(200, [&] { http.Abort(); });
        else
            http.OnPacketRecvd = [&](QObject*) { http.Abort(); };
        QElapsedTimer elapsed;
        elapsed.start();
        std::string caught;
        try {
            http.Get(Base(server) + "/mmw.csv");
        } catch (const EAbortError& e) {
            caught = e.Message();
        }
        QCOMPARE(QString::fromStdString(caught), message);
        // Under 4 seconds shows that the abort ended the wait well before the server's 5,000 ms
        // pause.
        QVERIFY(elapsed.elapsed() < 4000);
        QVERIFY(!http.IsConnected);
        // Cancelled is clear again once Get has returned, so the next command starts without an
        // abort pending.
        QVERIFY(!http.Cancelled);
        if (when == "packet")
            QCOMPARE(intoFile ? platform::ReadWholeFile(dir.file("mmw.csv")) : http.getBody(),
                     std::string("first"));
    }

    // A reset in the middle of the body: the socket error goes out of Get,
    // the file keeps what arrived, and the component is ready again.
    void resetDuringBody() {
        // The first connection sends part of a body and is then reset; the second connection
        // serves a full reply.
        ScriptedServer server(
            {Script().awaitRequest().send(std::string(kOk) + "first part").pause(300).reset(),
             Script::Reply(std::string(kOk) + "again")});
        testsupport::TempDir dir;
        THttpClient http;
        http.setInputFileMode(true);
        http.setBody(dir.file("mmw.csv"));
        // The reset propagates out of Get as an ESockError.
        QVERIFY_THROWS_EXCEPTION(ESockError, http.Get(Base(server) + "/mmw.csv"));
        QVERIFY(!http.IsConnected);
        QCOMPARE(platform::ReadWholeFile(dir.file("mmw.csv")), std::string("first part"));
        // The same client works again after the error, and the new body replaces the file's old
        // contents instead of being appended.
        http.Get(Base(server) + "/mmw.csv");
        QCOMPARE(platform::ReadWholeFile(dir.file("mmw.csv")), std::string("again"));
    }
};

// Runs the private slots in declaration order; each test runs once per row of its _data slot.
QTEST_MAIN(HttpClientTest)
#include "HttpClientTest.moc"
