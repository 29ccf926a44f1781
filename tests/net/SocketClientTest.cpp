// The socket component against real sockets on 127.0.0.1: error texts,
// start-up, look-up, connect, reconnect, line reads, captures, sends, time-outs,
// cancellation and resets.

#include "net/SocketClient.h"
#include "platform/base/FileServices.h"
#include "platform/events/WinSock.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using net::EAbortError;
using net::ESockError;
using net::TSocketClient;

using testsupport::Script;
using testsupport::ScriptedServer;

namespace {

// A host name that can never resolve: the .invalid domain is reserved.
constexpr const char* kUnknownHost = "no-such-host.invalid";

// A component aimed at the loopback port; it records the events it fires.
struct Client {
    // Report level 8 is the level at which statusReportsByLevel sees the most statuses. Of all
    // statuses, only "Resolve Host" is kept, so events holds each look-up attempt next to the
    // handler events, in the order they fired.
    explicit Client(int port, const std::string& host = "127.0.0.1") {
        socket.setHost(host);
        socket.setPort(port);
        socket.setReportLevel(8);
        // Filtering to one status lets unknownHost count look-up attempts directly. For example, a
        // handler that asks once more gives two "Resolve Host" entries.
        socket.OnStatus = [this](QObject*, const std::string& status) {
            if (status == "Resolve Host")
                events.push_back(status);
        };
        // Each handler appends its own name, so refusedPort and raisingConnectLeavesNoConnection
        // can compare the whole sequence and not just counts.
        socket.OnConnect = [this](QObject*) { events.push_back("OnConnect"); };
        socket.OnDisconnect = [this](QObject*) { events.push_back("OnDisconnect"); };
        socket.OnConnectionFailed = [this](QObject*) { events.push_back("OnConnectionFailed"); };
        socket.OnHostResolved = [this](QObject*) { events.push_back("OnHostResolved"); };
    }
    // Counts exact matches of the name. For example, after two successful connects,
    // count("OnConnect") is 2.
    int count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
    // The handlers set in the constructor capture this and write into this object's events vector.
    TSocketClient socket;
    std::vector<std::string> events;
};

// The message of the exception that f raised; empty when none was raised.
template <class E, class F> std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return {};
}

// Shared data for the two capture tests, so each one runs once with CaptureFile and once with
// CaptureString.
void CaptureTargets() {
    QTest::addColumn<bool>("toFile");
    QTest::newRow("file") << true;
    QTest::newRow("string") << false;
}

// Builds deterministic lowercase text. i*7 alone repeats every 26 bytes; the i/251 term shifts
// that cycle every 251 bytes, so a dropped or misplaced chunk shows in a comparison. For example,
// i=1 gives 'h' and i=4 gives 'c' (28 % 26 = 2). At i=251 the result is 'q' where it would be 'p'
// without the shift.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

} // namespace

// Qt Test runs each private slot as a test function. A slot ending in _data supplies rows for the
// slot of the same name, which reads them with QFETCH.
class SocketClientTest : public QObject {
    Q_OBJECT
private slots:
    void errorText_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // A code found in the table comes back as "code:text". A code not found gives the "Unknown
        // Error No." form, and 0 gives an empty string.
        QTest::newRow("in the table") << 10061 << "10061:Connection refused";
        QTest::newRow("look-up code") << 11001 << "11001:Host not found";
        QTest::newRow("not in the table") << 12345 << "Unknown Error No. 12345";
        QTest::newRow("none") << 0 << "";
    }
    void errorText() {
        QFETCH(int, code);
        QFETCH(QString, text);
        // A component that was never connected is enough, since ErrorText depends only on the
        // code.
        TSocketClient client;
        QCOMPARE(QString::fromStdString(client.ErrorText(code)), text);
    }

    void oneStartUpForTwoComponents() {
        // LiveSocketCount must be 0 here, so every component created by earlier slots must already
        // be destroyed.
        QCOMPARE(TSocketClient::LiveSocketCount(), 0);
        auto first = std::make_unique<TSocketClient>();
        auto second = std::make_unique<TSocketClient>();
        QCOMPARE(TSocketClient::LiveSocketCount(), 2);
        // Only the component that brings the live count from zero fills the six WinsockInfo lines;
        // the second one's list stays empty.
        QCOMPARE(first->WinsockInfo.size(), std::size_t(6));
        QCOMPARE(first->WinsockInfo[0], std::string("Version= 1.1"));
        QCOMPARE(first->WinsockInfo[1], std::string("High Version= 1.1"));
        QVERIFY(first->WinsockInfo[2].rfind("Description= ", 0) == 0);
        QVERIFY(first->WinsockInfo[3].rfind("System= ", 0) == 0);
        QVERIFY(first->WinsockInfo[4].rfind("Max Sockets= ", 0) == 0);
        QVERIFY(first->WinsockInfo[5].rfind("Max Udp pack size= ", 0) == 0);
        QVERIFY(second->WinsockInfo.empty());
        // Each component gets its own socket handle at construction, before any Connect.
        QVERIFY(first->SocketHandle != TSocketClient::NoSocket);
        QVERIFY(second->SocketHandle != first->SocketHandle);

        // Windows Sockets stay up while the second lives: it can still work.
        first.reset();
        // With one component still alive the count is 1, and the real connect and read that follow
        // show that it still works.
        QCOMPARE(TSocketClient::LiveSocketCount(), 1);
        ScriptedServer server(Script().send("hello\n").close());
        second->setHost("127.0.0.1");
        second->setPort(server.port());
        second->Connect();
        QCOMPARE(second->ReadLn(), std::string("hello\n"));
        second.reset();
        // Back at zero, the next component counts as a first again and refills the six lines.
        QCOMPARE(TSocketClient::LiveSocketCount(), 0);

        // Started afresh, the next first component fills the facts again.
        TSocketClient again;
        QCOMPARE(again.WinsockInfo.size(), std::size_t(6));
    }

    void connectByAddressOrName_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("lookups");
        // A dotted address connects without a look-up, so OnHostResolved never fires. A name costs
        // exactly one look-up.
        QTest::newRow("dotted address") << "127.0.0.1" << 0;
        QTest::newRow("name") << "localhost" << 1;
    }
    void connectByAddressOrName() {
        QFETCH(QString, host);
        QFETCH(int, lookups);
        ScriptedServer server(Script().silence());
        Client client(server.port(), host.toStdString());
        client.socket.Connect();
        QVERIFY(client.socket.IsConnected);
        QCOMPARE(client.count("OnHostResolved"), lookups);
        QCOMPARE(client.count("OnConnect"), 1);
        const auto& remote = reinterpret_cast<const sockaddr_in&>(client.socket.RemoteAddress);
        QCOMPARE(remote.sin_family, sa_family_t(AF_INET));
        QCOMPARE(ntohl(remote.sin_addr.s_addr), std::uint32_t(0x7F000001));
        QCOMPARE(ntohs(remote.sin_port), server.port());
        // A second Connect on a live connection raises instead of reconnecting.
        QCOMPARE(MessageOf<ESockError>([&] { client.socket.Connect(); }),
                 std::string("Already connected"));
    }

    void unknownHost_data() {
        QTest::addColumn<int>("handler"); // 0 none, 1 declines, 2 asks again
        QTest::addColumn<int>("lookups");
        // Row "handler asks once more" sets handled to true, so Connect looks the name up a second
        // time. That look-up fails too, and the handler is still asked only once: asked is 1 while
        // lookups is 2.
        QTest::newRow("no handler") << 0 << 1;
        QTest::newRow("handler declines") << 1 << 1;
        QTest::newRow("handler asks once more") << 2 << 2;
    }
    void unknownHost() {
        QFETCH(int, handler);
        QFETCH(int, lookups);
        // Port 80 is never contacted, because the reserved name cannot resolve.
        Client client(80, kUnknownHost);
        int asked = 0;
        if (handler)
            client.socket.OnInvalidHost = [&](bool& handled) {
                ++asked;
                handled = handler == 2;
            };
        QCOMPARE(MessageOf<ESockError>([&] { client.socket.Connect(); }),
                 std::string("Null Remote Address"));
        QCOMPARE(client.count("Resolve Host"), lookups);
        QCOMPARE(asked, handler ? 1 : 0);
        QCOMPARE(client.count("OnHostResolved"), 0);
        QVERIFY(!client.socket.IsConnected);
    }

    // The handler repairs the host before setting handled, so the second look-up resolves and
    // Connect succeeds after two "Resolve Host" reports.
    void invalidHostHandlerMendsTheName() {
        ScriptedServer server(Script().silence());
        Client client(server.port(), kUnknownHost);
        client.socket.OnInvalidHost = [&](bool& handled) {
            client.socket.setHost("localhost");
            handled = true;
        };
        client.socket.Connect();
        QVERIFY(client.socket.IsConnected);
        QCOMPARE(client.count("Resolve Host"), 2);
    }

    void refusedPort() {
        testsupport::PlainSocket closed(false); // bound, never listening: connecting is refused
        Client client(closed.port());
        QCOMPARE(MessageOf<ESockError>([&] { client.socket.Connect(); }),
                 std::string("Connection Failed"));
        // "Resolve Host" is reported even though the host is a dotted address. A refused connect
        // fires only OnConnectionFailed, with no OnConnect or OnDisconnect.
        QCOMPARE(client.events, (std::vector<std::string>{"Resolve Host", "OnConnectionFailed"}));
        QVERIFY(!client.socket.IsConnected);
        // TimedOut stays false, which separates a refusal from a time-out.
        QVERIFY(!client.socket.TimedOut);
    }

    // A connection that comes up while Connect is being given up on: the
    // raising Connect closes it, and the next Connect starts afresh.
    void raisingConnectLeavesNoConnection_data() {
        // true gives a 50 ms time-out and a handler that waits for it; false gives a time-out of 0
        // and a handler that calls Abort.
        QTest::addColumn<bool>("timeOut"); // else Abort inside OnConnect
        QTest::addColumn<QString>("message");
        QTest::newRow("abort inside OnConnect") << false << "Connection Canceled";
        QTest::newRow("time-out during OnConnect") << true << "Connection Timed out";
    }
    void raisingConnectLeavesNoConnection() {
        QFETCH(bool, timeOut);
        QFETCH(QString, message);
        // One script per incoming connection. The first stays silent; only the second sends
        // "next\n", so reading it proves the retry made a new connection.
        ScriptedServer server({Script().silence(), Script().send("next\n").silence()});
        Client client(server.port());
        client.socket.setTimeOut(timeOut ? 50 : 0);
        // This replaces Client's recording handler, so it records OnConnect itself to keep the
        // expected sequence.
        client.socket.OnConnect = [&](QObject*) {
            client.events.push_back("OnConnect");
            if (!timeOut) {
                client.socket.Abort();
                return;
            }
            // The handler runs the message loop (as a box would) until the
            // connect's time-out has fired behind the notification.
            for (int i = 0; i < 1000 && !client.socket.TimedOut; ++i)
                QTest::qWait(10);
        };
        QCOMPARE(QString::fromStdString(MessageOf<ESockError>([&] { client.socket.Connect(); })),
                 message);
        QVERIFY(!client.socket.IsConnected);
        // Even though OnConnect ran, the raising Connect closes the connection and fires
        // OnDisconnect before OnConnectionFailed.
        QCOMPARE(client.events, (std::vector<std::string>{"Resolve Host", "OnConnect",
                                                          "OnDisconnect", "OnConnectionFailed"}));

        // The retry drops the aborting handler and gets a long time-out, so the 50 ms setting from
        // the time-out row cannot end it.
        client.socket.OnConnect = nullptr;
        client.socket.setTimeOut(10000);
        client.socket.Connect();
        QVERIFY(client.socket.IsConnected);
        QCOMPARE(client.socket.ReadLn(), std::string("next\n"));
    }

    void reconnectAfterDisconnect() {
        ScriptedServer server({Script().send("one\n").silence(), Script().send("two\n").silence()});
        Client client(server.port());
        client.socket.Connect();
        QCOMPARE(client.socket.ReadLn(), std::string("one\n"));
        client.socket.Disconnect();
        QVERIFY(!client.socket.IsConnected);
        // Disconnect keeps a valid handle, which is what lets the same component connect again;
        // the server sees two connections.
        QVERIFY(client.socket.SocketHandle != TSocketClient::NoSocket);
        QCOMPARE(client.count("OnDisconnect"), 1);
        client.socket.Connect();
        QCOMPARE(client.socket.ReadLn(), std::string("two\n"));
        QCOMPARE(client.count("OnConnect"), 2);
        QCOMPARE(server.connectionCount(), 2);
    }

    void readLn_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QList<QByteArray>>("lines");
        // Each ReadLn returns one line with its own terminator, LF or CR LF. After the peer
        // closes, ReadLn returns an empty string.
        QTest::newRow("LF and CR LF")
            << QByteArray("HTTP/1.0 200 OK\r\nA: b\nC: d\r\n\r\n")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\n", "A: b\n", "C: d\r\n", "\r\n", ""};
        // The unterminated "no end" is never returned: the ReadLn after "done\n" gives an empty
        // string.
        QTest::newRow("partial line at the close")
            << QByteArray("done\nno end") << QList<QByteArray>{"done\n", ""};
        QTest::newRow("nothing") << QByteArray() << QList<QByteArray>{""};
        // 65535 'x' plus the newline make 65536 bytes, which is still returned as one line.
        QTest::newRow("line filling the buffer")
            << QByteArray(65535, 'x') + "\n"
            << QList<QByteArray>{QByteArray(65535, 'x') + "\n"};
    }
    void readLn() {
        QFETCH(QByteArray, sent);
        QFETCH(QList<QByteArray>, lines);
        ScriptedServer server(Script().send(sent.toStdString()).close());
        Client client(server.port());
        client.socket.Connect();
        for (const QByteArray& line : lines)
            QCOMPARE(QByteArray::fromStdString(client.socket.ReadLn()), line);
    }

    void readLnKeepsTheBodyInTheSocket() {
        // ReadLn takes only up to each line end. The blank line ends the headers, and the rest
        // stays in the socket for CaptureString, where -1 reads until the close.
        ScriptedServer server(Script().send("Header: 1\r\n\r\nbody\nbytes").close());
        Client client(server.port());
        client.socket.Connect();
        QCOMPARE(client.socket.ReadLn(), std::string("Header: 1\r\n"));
        QCOMPARE(client.socket.ReadLn(), std::string("\r\n"));
        std::string body;
        client.socket.CaptureString(body, -1);
        QCOMPARE(body, std::string("body\nbytes"));
    }

    void lineBeyondTheBuffer() {
        // Sent in slices, so the line is taken in several peeks.
        Script script;
        // Seven slices of 10000 bytes make 70000 bytes with no newline, more than the 65536-byte
        // line that readLn accepts. The 20 ms pauses make the data arrive in parts.
        for (int i = 0; i < 7; ++i)
            script.send(std::string(10000, 'h')).pause(20);
        ScriptedServer server(script.silence());
        Client client(server.port());
        // A long time-out so that the range error, and not a time-out, ends the read.
        client.socket.setTimeOut(10000);
        client.socket.Connect();
        QCOMPARE(MessageOf<platform::ERangeError>([&] { client.socket.ReadLn(); }),
                 std::string("Range check error"));
    }

    void silentServerTimesOut() {
        ScriptedServer server(Script().silence());
        Client client(server.port());
        // With a 1000 ms time-out, the bounds of 800 to 3000 ms leave room for timer slack either
        // way.
        client.socket.setTimeOut(1000);
        client.socket.Connect();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(MessageOf<EAbortError>([&] { client.socket.ReadLn(); }),
                 std::string("Socket readln aborted"));
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 800 && elapsed <= 3000, qPrintable(QString::number(elapsed)));
        // A time-out sets TimedOut but not Cancelled.
        QVERIFY(client.socket.TimedOut);
        QVERIFY(!client.socket.Cancelled);
    }

    void abortFromAWindowEvent() {
        // No time-out: only the event that runs inside the wait ends it.
        ScriptedServer server(Script().silence());
        Client client(server.port());
        client.socket.Connect();
        // ReadLn runs the event loop while it waits, so this timer fires inside it. The read ends
        // with the same message as a time-out, but TimedOut stays false.
        QTimer::singleShot(300, &client.socket, [&] { client.socket.Abort(); });
        QCOMPARE(MessageOf<EAbortError>([&] { client.socket.ReadLn(); }),
                 std::string("Socket readln aborted"));
        QVERIFY(!client.socket.TimedOut);
        QVERIFY(!client.socket.Cancelled);
    }

    void slowSteadyCaptureArrivesWhole() {
        QFETCH(bool, toFile);
        // Twelve blocks 60 ms apart: three times the time-out in all, but
        // never a whole time-out without data.
        const std::string block = Pattern(3000);
        Script script;
        // 12 blocks of 3000 bytes make 36000 bytes over about 720 ms, three times the 240 ms
        // time-out. The time-out measures silence, not the total time.
        for (int i = 0; i < 12; ++i)
            script.send(block).pause(60);
        ScriptedServer server(script.close());
        Client client(server.port());
        client.socket.setTimeOut(240);
        client.socket.Connect();
        int packets = 0;
        client.socket.OnPacketRecvd = [&](QObject*) { ++packets; };
        std::string received;
        testsupport::TempDir dir;
        if (toFile) {
            // The file is read back only after CaptureFile returns, so both rows are checked
            // against the same string.
            client.socket.CaptureFile(dir.file("body"));
            received = platform::ReadWholeFile(dir.file("body"));
        } else {
            client.socket.CaptureString(received, -1);
        }
        // Comparing sizes first makes a mismatch report the sizes; the full comparison follows.
        QCOMPARE(received.size(), block.size() * 12);
        QVERIFY(received == [&] {
            std::string all;
            for (int i = 0; i < 12; ++i)
                all += block;
            return all;
        }());
        QCOMPARE(client.socket.ReceivedCount, std::int32_t(received.size()));
        // At least one OnPacketRecvd per block sent, and ReceivedCount equals the bytes captured.
        QVERIFY(packets >= 12);
        QVERIFY(!client.socket.TimedOut);
    }
    void slowSteadyCaptureArrivesWhole_data() { CaptureTargets(); }

    void resetInTheMiddleOfACapture() {
        QFETCH(bool, toFile);
        const std::string sent = Pattern(200000);
        // 200000 bytes followed by a 300 ms pause and a reset, so part of the data arrives before
        // the error.
        ScriptedServer server(Script().send(sent).pause(300).reset());
        Client client(server.port());
        client.socket.Connect();
        testsupport::TempDir dir;
        std::string received;
        const std::string message = MessageOf<ESockError>([&] {
            if (toFile)
                client.socket.CaptureFile(dir.file("body"));
            else
                client.socket.CaptureString(received, -1);
        });
        // The message has the same "code:text" form as ErrorText gives for a code in its table.
        QCOMPARE(message, std::string("10054:Connection reset by peer"));
        if (toFile)
            received = platform::ReadWholeFile(dir.file("body"));
        QVERIFY(!received.empty());
        // Whatever arrived before the reset is kept, in either target, and it is a prefix of what
        // was sent.
        QVERIFY(sent.compare(0, received.size(), received) == 0);
        QCOMPARE(client.socket.ReceivedCount, std::int32_t(received.size()));
    }
    void resetInTheMiddleOfACapture_data() { CaptureTargets(); }

    void captureStringKeepsASingleByteBlock_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("no limit") << -1 << QByteArray("xy");
        QTest::newRow("limit reached by the first block") << 1 << QByteArray("x");
    }
    void captureStringKeepsASingleByteBlock() {
        QFETCH(int, limit);
        QFETCH(QByteArray, expected);
        ScriptedServer server(Script().send("x").pause(200).send("y").close());
        Client client(server.port());
        client.socket.Connect();
        // Starting from "old" shows that CaptureString replaces the string and does not append to
        // it.
        std::string text = "old";
        // With limit 1, the one-byte first block reaches the limit, so "y" is never read. With -1,
        // the capture goes on until the close.
        client.socket.CaptureString(text, limit);
        QCOMPARE(QByteArray::fromStdString(text), expected);
        QCOMPARE(client.socket.ReceivedCount, std::int32_t(expected.size()));
    }

    void sendsArriveWhole() {
        testsupport::TempDir dir;
        // 3 MiB plus 17 is 3145745 bytes. Split into blocks of at most 65536 bytes, 48 full blocks
        // make 3145728 and the 17 left need a 49th, which matches the packets bound below.
        const std::string content = Pattern(3 * 1024 * 1024 + 17);
        platform::WriteWholeFile(dir.file("upload"), content);
        // The server waits 300 ms before reading, so the sends fill buffers first.
        ScriptedServer server(Script().pause(300).silence());
        Client client(server.port());
        client.socket.Connect();
        int packets = 0;
        client.socket.OnPacketSent = [&](QObject*) { ++packets; };
        client.socket.Writeln("HELLO");
        client.socket.Write(std::string("up to\0here", 10));
        client.socket.SendFile(dir.file("upload"));
        // SentCount equals the file's size alone, without the bytes written by Writeln and Write
        // before it.
        QCOMPARE(client.socket.SentCount, std::int32_t(content.size()));
        QVERIFY(packets >= 49);
        // Closing resets the connection at once, so wait until all is there.
        const std::string expected = "HELLO\r\nup to" + content;
        // QTRY polls for up to 10 s until the server holds everything, before the connection is
        // closed.
        QTRY_VERIFY_WITH_TIMEOUT(server.request().size() >= expected.size(), 10000);
        QVERIFY(server.request() == expected);
    }

    void textLimits() {
        ScriptedServer server(Script().silence());
        Client client(server.port());
        client.socket.Connect();
        // 65536 bytes is refused, so 65535 is the largest text Write accepts, the size the later
        // send test uses.
        QCOMPARE(
            MessageOf<platform::ERangeError>([&] { client.socket.Write(std::string(65536, 'w')); }),
            std::string("Range check error"));
        // A negative time-out, a negative minimum rate and a zero rate window are each refused
        // with a range error.
        QCOMPARE(MessageOf<platform::ERangeError>([&] { client.socket.setTimeOut(-1); }),
                 std::string("Range check error"));
        QCOMPARE(MessageOf<platform::ERangeError>([&] { client.socket.setMinRate(-1); }),
                 std::string("Range check error"));
        QCOMPARE(MessageOf<platform::ERangeError>([&] { client.socket.setRateWindow(0); }),
                 std::string("Range check error"));
        // A missing file raises a file error that names the path.
        QCOMPARE(MessageOf<platform::EFileError>([&] { client.socket.SendFile("/nonexistent"); }),
                 std::string("Cannot open file /nonexistent"));
    }

    void sendToAPeerThatNeverReadsTimesOut() {
        // The peer's kernel accepts the connection but nobody reads: the send
        // buffers fill, the send waits for room, and the time-out ends it.
        testsupport::PlainSocket listener(true);
        Client client(listener.port());
        client.socket.setTimeOut(250);
        client.socket.Connect();
        const std::string block(65535, 's');
        std::string message;
        // Each successful Write returns an empty message, so the loop keeps writing 65535-byte
        // blocks until one raises. The 2000-step bound stops it if none ever does.
        for (int i = 0; i < 2000 && message.empty(); ++i)
            message = MessageOf<EAbortError>([&] { client.socket.Write(block); });
        QCOMPARE(message, std::string("Socket send aborted"));
        // The send ended by time-out, not by cancellation.
        QVERIFY(client.socket.TimedOut);
        QVERIFY(!client.socket.Cancelled);
    }

    // The minimum rate judges the time spent in sends and receives: a
    // connection left idle between them for longer than the window, at no
    // rate at all, is no slow transfer.
    void minimumRateSparesAnIdleConnection() {
        ScriptedServer server(Script().send("one\ntwo\n").silence());
        Client client(server.port());
        // The window is short compared to the 250 ms idle wait, which spans five windows with no
        // transfer at all.
        client.socket.setMinRate(64);
        client.socket.setRateWindow(50);
        client.socket.Connect();
        QCOMPARE(client.socket.ReadLn(), std::string("one\n"));
        QTest::qWait(250);
        // The second line was already sent with the first, so this read only has to survive the
        // idle gap.
        QCOMPARE(client.socket.ReadLn(), std::string("two\n"));
        QVERIFY(!client.socket.TimedOut);
    }

    void transaction_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("code");
        // ReplyCode comes from the leading digits. With no digits, or no reply at all, it is 0.
        QTest::newRow("code") << QByteArray("220 ready\r\n") << 220;
        QTest::newRow("no digits") << QByteArray("ready\r\n") << 0;
        QTest::newRow("closed") << QByteArray() << 0;
    }
    void transaction() {
        QFETCH(QByteArray, reply);
        QFETCH(int, code);
        // The 100 ms pause makes Transaction wait for a reply that comes after its command.
        ScriptedServer server(Script().pause(100).send(reply.toStdString()).close());
        Client client(server.port());
        client.socket.Connect();
        QCOMPARE(QByteArray::fromStdString(client.socket.Transaction("HELO x")), reply);
        QCOMPARE(int(client.socket.ReplyCode), code);
        // LastReply keeps the same text that Transaction returned, CR LF included.
        QCOMPARE(QByteArray::fromStdString(client.socket.LastReply), reply);
        client.socket.Disconnect();
        // The server must finish with its one connection before request() is read; Transaction
        // sent its command with CR LF added.
        QVERIFY(server.waitForFinished(1, std::chrono::seconds(10)));
        QCOMPARE(server.request(), std::string("HELO x\r\n"));
    }

    void transactionCodeOutOfRange() {
        // A leading number of 40000 is refused with a range error, not stored as ReplyCode.
        ScriptedServer server(Script().send("40000 too big\r\n").close());
        Client client(server.port());
        client.socket.Connect();
        QCOMPARE(MessageOf<platform::ERangeError>([&] { client.socket.Transaction("X"); }),
                 std::string("Range check error"));
    }

    void acceptAnIncomingConnection() {
        TSocketClient client;
        // The zero-filled address has port 0, so bind picks a free port, and getsockname then
        // writes it into address for the peer's connect.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(platform::bind(client.SocketHandle, reinterpret_cast<sockaddr*>(&address),
                                sizeof address),
                 0);
        socklen_t length = sizeof address;
        ::getsockname(client.SocketHandle, reinterpret_cast<sockaddr*>(&address), &length);
        // A backlog of 1 is enough for the single peer.
        QCOMPARE(platform::listen(client.SocketHandle, 1), 0);
        bool ready = false;
        client.OnAcceptReady = [&](QObject*) { ready = true; };

        const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
        // A loopback connect to a listening socket completes right away, so the connection is
        // already pending when Accept is called.
        QCOMPARE(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        sockaddr_in peerAddress{};
        length = sizeof peerAddress;
        ::getsockname(peer, reinterpret_cast<sockaddr*>(&peerAddress), &length);

        // Accept fires OnAcceptReady, marks the component connected and stores the peer's address.
        // Both port values are in network order, so they are compared raw.
        const platform::SOCKET accepted = client.Accept();
        QVERIFY(accepted != platform::INVALID_SOCKET);
        QVERIFY(ready);
        QVERIFY(client.IsConnected);
        QCOMPARE(reinterpret_cast<const sockaddr_in&>(client.RemoteAddress).sin_port,
                 peerAddress.sin_port);
        QCOMPARE(::send(peer, "z", 1, 0), ssize_t(1));
        char byte = 0;
        bool got = false; // the condition is evaluated more than once
        QTRY_VERIFY(got || (got = platform::recv(accepted, &byte, 1, 0) == 1));
        QCOMPARE(byte, 'z');
        // The accepted socket and the peer belong to the test, so it closes them itself.
        platform::closesocket(accepted);
        ::close(peer);
    }

    // A look-up that failed earlier leaves AsyncDone set; Accept still waits
    // for the connection that comes while it waits.
    void acceptWaitsAfterAFailedLookUp() {
        TSocketClient client;
        client.setHost(kUnknownHost);
        client.setPort(80);
        QCOMPARE(MessageOf<ESockError>([&] { client.Connect(); }),
                 std::string("Null Remote Address"));
        // The failed Connect leaves the component's handle usable for binding and listening.
        QVERIFY(client.AsyncDone);

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(platform::bind(client.SocketHandle, reinterpret_cast<sockaddr*>(&address),
                                sizeof address),
                 0);
        socklen_t length = sizeof address;
        ::getsockname(client.SocketHandle, reinterpret_cast<sockaddr*>(&address), &length);
        QCOMPARE(platform::listen(client.SocketHandle, 1), 0);

        // The peer comes only once Accept runs the message loop.
        const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
        int connected = -1;
        // This connect can run only from inside Accept's event loop. connected being 0 after
        // Accept returns shows that it ran there.
        QTimer::singleShot(100, &client, [&] {
            connected = ::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address);
        });
        const platform::SOCKET accepted = client.Accept();
        QCOMPARE(connected, 0);
        QVERIFY(accepted != platform::INVALID_SOCKET);
        QVERIFY(client.IsConnected);
        platform::closesocket(accepted);
        ::close(peer);
    }

    void statusReportsByLevel_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("reported");
        // Disconnect on a never-connected component reports nothing at level 0, "Request Close
        // Socket" at level 4, and "Disconnecting" before it at level 8.
        QTest::newRow("0") << 0 << QStringList{};
        QTest::newRow("4") << 4 << QStringList{"Request Close Socket"};
        QTest::newRow("8") << 8 << QStringList{"Disconnecting", "Request Close Socket"};
    }
    void statusReportsByLevel() {
        QFETCH(int, level);
        QFETCH(QStringList, reported);
        TSocketClient client;
        client.setReportLevel(level);
        QStringList statuses;
        client.OnStatus = [&](QObject* sender, const std::string& status) {
            // Every status is reported with the component itself as the sender.
            QCOMPARE(sender, &client);
            statuses << QString::fromStdString(status);
        };
        client.Disconnect();
        QCOMPARE(statuses, reported);
        // StatusText holds the last reported status. At level 0 no status is reported, so
        // value(-1) yields an empty string, which StatusText must also be.
        QCOMPARE(QString::fromStdString(client.StatusText), reported.value(reported.size() - 1));
    }
};

// Creates the application and runs every slot. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(SocketClientTest)
#include "SocketClientTest.moc"
