// The address race on its own: the order of the attempts, and how the race
// ends when no address answers, or when it is given up on.

#include "net/AddressConnector.h"
#include "tests/support/PlainSocket.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// Builds a socket address from numeric text: any colon makes it IPv6, anything else IPv4. The port
// goes through htons into network byte order, and the rest of the storage stays zeroed.
sockaddr_storage Address(const QString& text, int port = 0) {
    sockaddr_storage address{};
    if (text.contains(':')) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET6, text.toLatin1().constData(), &v6.sin6_addr);
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, text.toLatin1().constData(), &v4.sin_addr);
    }
    return address;
}

// Turns an address back into numeric text, so the attempt order can be compared as strings.
// INET6_ADDRSTRLEN is large enough for either family, and any family other than AF_INET6 is read
// as IPv4.
QString Text(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
                  sizeof text);
    else
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                  sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

class AddressConnectorTest : public QObject {
    Q_OBJECT
private slots:
    void interleaved_data() {
        QTest::addColumn<QStringList>("resolved");
        QTest::addColumn<QStringList>("attempts");
        QTest::newRow("IPv6 first, families in turn")
            << QStringList{"::1", "::2", "::3", "10.0.0.1", "10.0.0.2"}
            << QStringList{"::1", "10.0.0.1", "::2", "10.0.0.2", "::3"};
        QTest::newRow("IPv4 first") << QStringList{"10.0.0.1", "10.0.0.2", "::1"}
                                    << QStringList{"10.0.0.1", "::1", "10.0.0.2"};
        QTest::newRow("one family")
            << QStringList{"10.0.0.2", "10.0.0.1"} << QStringList{"10.0.0.2", "10.0.0.1"};
        QTest::newRow("none") << QStringList{} << QStringList{};
    }
    void interleaved() {
        QFETCH(QStringList, resolved);
        QFETCH(QStringList, attempts);
        std::vector<sockaddr_storage> addresses;
        for (const QString& text : resolved)
            addresses.push_back(Address(text));
        QStringList ordered;
        // Interleaved only orders the addresses and opens nothing, so this row needs no listener.
        for (const sockaddr_storage& address : net::AddressConnector::Interleaved(addresses))
            ordered << Text(address);
        QCOMPARE(ordered, attempts);
    }

    // Every address refuses: the last refusal is the outcome.
    void everyAddressRefuses() {
        // Both ports are expected to refuse, so each attempt in the race fails quickly.
        const testsupport::PlainSocket first(false), second(false);
        const auto outcome = net::AddressConnector::Connect(
            {Address("127.0.0.1", first.port()), Address("127.0.0.1", second.port())}, {});
        // With no connection, descriptor is -1 and error carries the errno of the refusal.
        QCOMPARE(outcome.descriptor, -1);
        QCOMPARE(outcome.error, ECONNREFUSED);
    }

    // Silent addresses only: the race ends when it is given up on, not
    // before, and leaves nothing open.
    void givenUp() {
        // The listener's queue is filled so that attempts to its port get no answer. The same
        // address is raced twice, so both attempts stay pending.
        testsupport::PlainSocket silent(true, "127.0.0.3");
        silent.FillQueue();
        QElapsedTimer elapsed;
        elapsed.start();
        // Connect consults the give-up callback, which turns true only after 600 ms, so the race
        // must run at least that long.
        const auto outcome = net::AddressConnector::Connect(
            {Address("127.0.0.3", silent.port()), Address("127.0.0.3", silent.port())},
            [&] { return elapsed.elapsed() >= 600; });
        QCOMPARE(outcome.descriptor, -1);
        // Error 0 marks a race that was given up on, as against a refusal that reports
        // ECONNREFUSED.
        QCOMPARE(outcome.error, 0);
        QVERIFY(elapsed.elapsed() >= 600);
    }
};

QTEST_GUILESS_MAIN(AddressConnectorTest)
#include "AddressConnectorTest.moc"
