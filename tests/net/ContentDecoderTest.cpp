// The content decoder of the HTTP client: gzip and deflate bodies, as a
// server compresses them, come out as the bytes that went in, whatever the
// blocks they arrive in; damaged or cut-off data and unknown codings fail.
// The coded data is made here by zlib's own encoder.

#include "net/ContentDecoder.h"
#include "platform/base/Exception.h"
#include "tests/support/Compressed.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QtTest>

#include <string>

using net::TContentDecoder;

namespace {

using testsupport::Compressed;

// Feeds coded to a decoder in blocks of the given size (0: whole); the
// decoded bytes, or "error: " and the message.
QByteArray Decoded(const QString& coding, const QByteArray& coded, int block) {
    QByteArray out;
    try {
        TContentDecoder decoder(coding.toStdString(), [&](const char* bytes, std::size_t size) {
            out.append(bytes, static_cast<qsizetype>(size));
        });
        const int step = block > 0 ? block : static_cast<int>(coded.size()) + 1;
        for (qsizetype i = 0; i < coded.size(); i += step)
            decoder.Write(coded.constData() + i,
                          static_cast<std::size_t>(std::min<qsizetype>(step, coded.size() - i)));
        decoder.Finish();
    } catch (const platform::Exception& e) {
        return "error: " + QByteArray::fromStdString(e.Message());
    }
    return out;
}

// A catalogue of some size, with enough variety not to compress to nothing.
QByteArray Catalogue() {
    QByteArray text;
    QRandomGenerator random(7);
    for (int i = 0; i < 20000; ++i)
        text += "MAKE" + QByteArray::number(random.bounded(40)) + ";MODEL" +
                QByteArray::number(random.bounded(1500)) + ";01.01-;V" + QByteArray::number(i) +
                ";01.01-;1/1;B;1;\r\n";
    return text;
}

} // namespace

class ContentDecoderTest : public QObject {
    Q_OBJECT
private slots:
    void decodesToTheSameBytes_data() {
        QTest::addColumn<QString>("coding");
        QTest::addColumn<QByteArray>("coded");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray text = Catalogue();
        QTest::newRow("no coding") << QString() << text << text;
        QTest::newRow("identity") << "identity" << text << text;
        QTest::newRow("gzip") << "gzip" << Compressed(text, 31) << text;
        QTest::newRow("x-gzip, any case, blanks") << " X-Gzip " << Compressed(text, 31) << text;
        QTest::newRow("gzip of two members")
            << "gzip" << Compressed(text.left(1000), 31) + Compressed(text.mid(1000), 31) << text;
        QTest::newRow("deflate in the zlib format") << "deflate" << Compressed(text, 15) << text;
        QTest::newRow("deflate as bare data") << "deflate" << Compressed(text, -15) << text;
        QTest::newRow("gzip of an empty body") << "gzip" << Compressed({}, 31) << QByteArray();
    }
    void decodesToTheSameBytes() {
        QFETCH(QString, coding);
        QFETCH(QByteArray, coded);
        QFETCH(QByteArray, expected);
        // Whole, in blocks as the socket hands them, and byte by byte.
        for (const int block : {0, 65536, 1371, 1}) {
            if (block == 1 && coded.size() > 200000)
                continue;
            const QByteArray out = Decoded(coding, coded, block);
            QVERIFY2(out == expected, qPrintable(QStringLiteral("block %1: %2")
                                                     .arg(block)
                                                     .arg(QString::fromLatin1(out.left(120)))));
        }
    }

    void refusesWhatItCannotDecode_data() {
        QTest::addColumn<QString>("coding");
        QTest::addColumn<QByteArray>("coded");
        QTest::addColumn<QString>("error");
        const QByteArray text = Catalogue();
        const QByteArray gzip = Compressed(text, 31);
        QByteArray flipped = gzip;
        flipped[gzip.size() / 2] = static_cast<char>(flipped[gzip.size() / 2] ^ 0x55);
        QTest::newRow("an unknown coding")
            << "br" << text
            << "the reply is sent in the content encoding 'br', which the program cannot decode";
        QTest::newRow("two codings") << "gzip, br" << gzip
                                     << "the reply is sent in the content encoding 'gzip, br', "
                                        "which the program cannot decode";
        QTest::newRow("plain text said to be gzip")
            << "gzip" << text << "the compressed reply is damaged (incorrect header check)";
        QTest::newRow("gzip cut short")
            << "gzip" << gzip.left(gzip.size() / 2) << "the compressed reply ends before its end";
        QTest::newRow("an empty gzip body")
            << "gzip" << QByteArray() << "the compressed reply ends before its end";
        QTest::newRow("a damaged byte") << "gzip" << flipped << "damaged";
    }
    void refusesWhatItCannotDecode() {
        QFETCH(QString, coding);
        QFETCH(QByteArray, coded);
        QFETCH(QString, error);
        for (const int block : {0, 4096}) {
            const QByteArray out = Decoded(coding, coded, block);
            QVERIFY2(out.startsWith("error: ") && QString::fromLatin1(out).contains(error),
                     qPrintable(QString::fromLatin1(out.left(200))));
        }
    }

    void memoryStaysWithinABlock() {
        // 64 MiB of zeros compress to some 64 KiB: the decoder hands them on
        // block by block, never more than its own block at a time.
        const QByteArray coded = Compressed(QByteArray(64 << 20, '\0'), 31);
        QVERIFY(coded.size() < (1 << 20));
        std::size_t total = 0, largest = 0;
        TContentDecoder decoder("gzip", [&](const char*, std::size_t size) {
            total += size;
            largest = std::max(largest, size);
        });
        for (qsizetype i = 0; i < coded.size(); i += 16384)
            decoder.Write(coded.constData() + i,
                          static_cast<std::size_t>(std::min<qsizetype>(16384, coded.size() - i)));
        decoder.Finish();
        QCOMPARE(total, std::size_t{64} << 20);
        QVERIFY(largest <= 65536);
    }
};

QTEST_GUILESS_MAIN(ContentDecoderTest)
#include "ContentDecoderTest.moc"
