// The check of a downloaded body as the catalogue: a table of bodies, each
// fed whole, byte by byte and split at every place in two, so that a line
// end or a field that straddles two reads of the network is judged alike.

#include "app/CatalogueCheck.h"
#include "platform/base/Exception.h"

#include <QtTest>

#include <functional>

namespace {

// The bound every check in this file is made with. The "over the bound" row exceeds it: its line
// is 55 bytes, 57 with CR LF, and 80 of them make 4560 bytes, more than 4096.
constexpr std::uint64_t kMaxBytes = 4096;

// Feeds body through a fresh check in the pieces that split gives, and
// returns its verdict: "" for a catalogue, else the refusal's text.
QString Verdict(const QByteArray& body, const std::function<qsizetype(qsizetype)>& pieceAt) {
    // A fresh check for each feeding, so nothing one split leaves behind can change the verdict of
    // the next.
    app::CatalogueCheck check(kMaxBytes);
    try {
        // pieceAt is asked for the size of the piece that starts at offset at, and std::min cuts
        // that size to what is left of the body. Asking for the whole body therefore feeds it
        // once, and asking for 1 feeds it byte by byte.
        for (qsizetype at = 0; at < body.size();) {
            const qsizetype size = std::min(pieceAt(at), body.size() - at);
            check.Take(body.constData() + at, static_cast<std::size_t>(size));
            at += size;
        }
        // The refusals of an empty body and of a last line cut short can only come from here: an
        // empty body makes no call to Take at all.
        check.Finish();
        return {};
    } catch (const platform::Exception& e) {
        // The refusals in the table are plain ASCII, so reading the message as Latin-1 compares
        // them character for character.
        return QString::fromLatin1(e.Message());
    }
}

} // namespace

// Every body in the table is judged in three ways, and each must give the same verdict: whole, one
// byte at a time, and split in two at every offset.
class CatalogueCheckTest : public QObject {
    Q_OBJECT
private slots:
    // The first four rows must be accepted. The rest give the exact refusal, and that refusal
    // names the line number and the count of fields found, which is the count of ';' on that line.
    void verdict_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("refusal");

        const QByteArray line = "Fiat;Punto;09.93-09.99;1.1 55;09.93-09.99;54/40;B;1108;";
        // Line ends of every kind, and a last line with no line end, all count as whole lines.
        QTest::newRow("CR LF lines") << line + "\r\n" + line + "\r\n" << QString();
        QTest::newRow("LF, CR and no break at the end")
            << line + "\n" + line + "\r" + line << QString();
        // Lines of blanks and tabs are not judged. A line with more than eight separators passes.
        QTest::newRow("blank lines and text after the eighth field")
            << "\r\n \t\r\n" + line + "extra;text\r\n\r\n" + line + "\r\n   " << QString();
        // Eight separators with nothing between them still make eight fields.
        QTest::newRow("exactly eight separators, empty fields")
            << QByteArray(";;;;;;;;") << QString();

        // The quoted line is cut short and ends in "...", so a long page of text gives a refusal
        // of bounded length.
        QTest::newRow("captive portal")
            << QByteArray("Please log in; your access to the network has expired. Ask at the "
                          "desk.\r\n")
            << QStringLiteral("line 1 is not a catalogue line (1 of 8 fields): Please log in; "
                              "your access to the network has expired. Ask a...");
        QTest::newRow("a single separator")
            << QByteArray(";")
            << QStringLiteral("line 1 is not a catalogue line (1 of 8 fields): ;");
        // line.left(20) is "Fiat;Punto;09.93-09.", which holds two separators: hence "2 of 8".
        QTest::newRow("cut inside the last line")
            << line + "\r\n" + line + "\r\n" + line.left(20)
            << QStringLiteral(
                   "line 3 is not a catalogue line (2 of 8 fields): Fiat;Punto;09.93-09.");
        QTest::newRow("CR LF counted as one line end")
            << line + "\r\n\r\n" + line + "\r\nx;y\r\n"
            << QStringLiteral("line 4 is not a catalogue line (1 of 8 fields): x;y");
        QTest::newRow("seven fields")
            << QByteArray("a;b;c;d;e;f;g;\n")
            << QStringLiteral("line 1 is not a catalogue line (7 of 8 fields): a;b;c;d;e;f;g;");
        QTest::newRow("empty") << QByteArray()
                               << QStringLiteral("the reply is empty, not the catalogue");
        // A NUL anywhere refuses the body, even inside a line that would otherwise pass.
        QTest::newRow("NUL byte")
            << line + '\0' + "\r\n"
            << QStringLiteral("the reply holds a NUL byte: it is no text, not the catalogue");
        QTest::newRow("over the bound")
            << (line + "\r\n").repeated(80)
            << QStringLiteral("the reply is larger than 4096 bytes, far more than any catalogue");
    }

    void verdict() {
        QFETCH(QByteArray, body);
        QFETCH(QString, refusal);
        // The same body is fed whole, then byte by byte, then below in two pieces: the first piece
        // runs up to split, and the second holds the rest.
        QCOMPARE(Verdict(body, [&](qsizetype) { return body.size(); }), refusal);
        QCOMPARE(Verdict(body, [](qsizetype) { return 1; }), refusal);
        for (qsizetype split = 1; split < body.size(); ++split)
            QCOMPARE(Verdict(body, [&](qsizetype at) { return at == 0 ? split : body.size(); }),
                     refusal);
    }

    // CheckType judges the content type alone. The rows show that the comparison ignores case
    // ("Application/XHTML+xml") and that parameters after ';' are allowed. An empty type passes.
    void htmlTypeIsNoCatalogue_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("refused");
        QTest::newRow("text/html") << "text/html; charset=utf-8" << true;
        QTest::newRow("XHTML") << "Application/XHTML+xml" << true;
        QTest::newRow("text/plain") << "text/plain" << false;
        QTest::newRow("csv") << "text/csv; header=absent" << false;
        QTest::newRow("none") << "" << false;
    }

    void htmlTypeIsNoCatalogue() {
        QFETCH(QString, type);
        QFETCH(bool, refused);
        bool raised = false;
        try {
            // A refusal is known only by the exception thrown; a return counts as acceptance.
            app::CatalogueCheck::CheckType(type.toStdString());
        } catch (const platform::Exception&) {
            raised = true;
        }
        QCOMPARE(raised, refused);
    }
};

// No application object is built, since the check itself needs none.
QTEST_APPLESS_MAIN(CatalogueCheckTest)
#include "CatalogueCheckTest.moc"
