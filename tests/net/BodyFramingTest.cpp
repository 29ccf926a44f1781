// Where a reply body ends, and what a chunked body holds: a table of raw
// bodies, each fed whole, byte by byte and split in two at every place, so
// that the network's splitting never changes the outcome.

#include "net/BodyFraming.h"
#include "platform/base/Exception.h"

#include <QtTest>

#include <functional>
#include <optional>

// Registers the optional length so QTest can use it as a column type.
Q_DECLARE_METATYPE(std::optional<std::uint64_t>)

namespace {

// The body that framing gives for raw, in the pieces that pieceAt gives,
// with "|complete" when it saw the end, or "!" and the failure.
QByteArray Outcome(const QByteArray& raw, std::optional<std::uint64_t> length, bool chunked,
                   const std::function<qsizetype(qsizetype)>& pieceAt) {
    // The length is the declared body size (none when there is none), and chunked selects chunk
    // decoding.
    net::BodyFraming framing(length, chunked);
    QByteArray body;
    try {
        // Feeding stops at the end of raw or as soon as framing reports Complete, so bytes after
        // the body's end are never offered. The "after" in the chunked row is one example.
        for (qsizetype at = 0; at < raw.size() && !framing.Complete();) {
            // pieceAt picks the size of the next piece, clipped to what remains of raw.
            const qsizetype size = std::min(pieceAt(at), raw.size() - at);
            // Take passes on only body bytes, with chunk size lines, extensions and trailers
            // removed, so the callback may get fewer bytes than it was given.
            framing.Take(raw.constData() + at, static_cast<std::size_t>(size),
                         [&](const char* bytes, std::size_t n) {
                             body.append(bytes, static_cast<qsizetype>(n));
                         });
            at += size;
        }
        // BodyBytes must equal what was delivered, or the outcome is "!count differs" whatever the
        // row expects.
        if (framing.BodyBytes() != static_cast<std::uint64_t>(body.size()))
            return "!count differs";
        if (framing.Complete())
            return body + "|complete";
        // Reached when raw ran out before the end was seen. For chunked rows Finish throws (the
        // "cut" rows); for a body read to the connection's end or an unreached length, the rows
        // expect it to return, and the partial body is the outcome without "|complete".
        framing.Finish();
        return body;
    } catch (const platform::Exception& e) {
        return "!" + QByteArray::fromStdString(e.Message());
    }
}

} // namespace

class BodyFramingTest : public QObject {
    Q_OBJECT
private slots:
    void outcome_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<std::optional<std::uint64_t>>("length");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QByteArray>("outcome");
        const std::optional<std::uint64_t> none;
        QTest::newRow("to the connection's end")
            << QByteArray("abc") << none << false << QByteArray("abc");
        // A length of 5 takes "hello", then Complete ends the loop before ", and more".
        QTest::newRow("length: the rest ignored")
            << QByteArray("hello, and more") << std::optional<std::uint64_t>(5) << false
            << QByteArray("hello|complete");
        QTest::newRow("length not reached")
            << QByteArray("hel") << std::optional<std::uint64_t>(5) << false << QByteArray("hel");
        // Sizes 3, a (10) and B (11) show hex digits in both cases; ";x=y" is skipped, the trailer
        // line runs up to the blank line, and "after" is never read.
        QTest::newRow("chunks, hex sizes in both cases, extension, trailer")
            << QByteArray(
                   "3\r\nabc\r\na;x=y\r\n0123456789\r\nB\r\nABCDEFGHIJK\r\n0\r\nT: 1\r\n\r\nafter")
            << none << true << QByteArray("abc0123456789ABCDEFGHIJK|complete");
        QTest::newRow("bare LF line ends")
            << QByteArray("2\nab\n0\n\n") << none << true << QByteArray("ab|complete");
        QTest::newRow("cut before the last chunk")
            << QByteArray("3\r\nabc\r\n") << none << true
            << QByteArray("!the reply's chunked body ended before its last chunk");
        QTest::newRow("cut inside the trailer")
            << QByteArray("0\r\nT: 1\r\n") << none << true
            << QByteArray("!the reply's chunked body ended before its last chunk");
        QTest::newRow("size missing") << QByteArray(";x\r\n") << none << true
                                      << QByteArray("!the reply's chunked body is damaged (a "
                                                    "chunk without its size)");
        QTest::newRow("size not hexadecimal")
            << QByteArray("1g\r\n") << none << true
            << QByteArray("!the reply's chunked body is damaged (a chunk size that is no "
                          "hexadecimal number)");
        // Seventeen hex digits exceed 64 bits; the size is refused by its digit count.
        QTest::newRow("size beyond 64 bits")
            << QByteArray("10000000000000000\r\n") << none << true
            << QByteArray("!the reply's chunked body is damaged (a chunk size of more than 15 "
                          "digits)");
        // After 2 bytes of data a line end must follow, so the third byte "c" is a failure.
        QTest::newRow("data longer than its size")
            << QByteArray("2\r\nabc\r\n") << none << true
            << QByteArray("!the reply's chunked body is damaged (a chunk longer than its size)");
        QTest::newRow("CR inside the size line")
            << QByteArray("2\rx\n") << none << true
            << QByteArray("!the reply's chunked body is damaged (a CR inside a chunk's size line)");
    }
    // Each row is fed whole, one byte at a time, and split in two at every place 1..size-1, first
    // split bytes and then the rest. For "abc" that gives splits at 1 and 2, and every run must
    // give the same outcome.
    void outcome() {
        QFETCH(QByteArray, raw);
        QFETCH(std::optional<std::uint64_t>, length);
        QFETCH(bool, chunked);
        QFETCH(QByteArray, outcome);
        QCOMPARE(Outcome(raw, length, chunked, [&](qsizetype) { return raw.size(); }), outcome);
        QCOMPARE(Outcome(raw, length, chunked, [](qsizetype) { return 1; }), outcome);
        for (qsizetype split = 1; split < raw.size(); ++split)
            QCOMPARE(Outcome(raw, length, chunked,
                             [&](qsizetype at) { return at == 0 ? split : raw.size(); }),
                     outcome);
    }
};

QTEST_APPLESS_MAIN(BodyFramingTest)
#include "BodyFramingTest.moc"
