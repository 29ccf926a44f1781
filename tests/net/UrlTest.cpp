// URL references resolved as RFC 3986 resolves them: its own examples of
// section 5.4 (the fragments left out, as a request never carries one),
// and the encoding of a request target.

#include "net/Url.h"

#include <QtTest>

class UrlTest : public QObject {
    Q_OBJECT
private slots:
    void resolve_data() {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("target");
        // Section 5.4.1, normal examples, against http://a/b/c/d;p?q.
        const char* const normal[][2] = {
            {"g:h", "g:h"},
            {"g", "http://a/b/c/g"},
            {"./g", "http://a/b/c/g"},
            {"g/", "http://a/b/c/g/"},
            {"/g", "http://a/g"},
            {"//g", "http://g"},
            {"?y", "http://a/b/c/d;p?y"},
            {"g?y", "http://a/b/c/g?y"},
            {"#s", "http://a/b/c/d;p?q"},
            {"g#s", "http://a/b/c/g"},
            {"g?y#s", "http://a/b/c/g?y"},
            {";x", "http://a/b/c/;x"},
            {"g;x", "http://a/b/c/g;x"},
            {"", "http://a/b/c/d;p?q"},
            {".", "http://a/b/c/"},
            {"./", "http://a/b/c/"},
            {"..", "http://a/b/"},
            {"../", "http://a/b/"},
            {"../g", "http://a/b/g"},
            {"../..", "http://a/"},
            {"../../", "http://a/"},
            {"../../g", "http://a/g"},
            // Section 5.4.2, abnormal examples.
            {"../../../g", "http://a/g"},
            {"../../../../g", "http://a/g"},
            {"/./g", "http://a/g"},
            {"/../g", "http://a/g"},
            {"g.", "http://a/b/c/g."},
            {".g", "http://a/b/c/.g"},
            {"g..", "http://a/b/c/g.."},
            {"..g", "http://a/b/c/..g"},
            {"./../g", "http://a/b/g"},
            {"./g/.", "http://a/b/c/g/"},
            {"g/./h", "http://a/b/c/g/h"},
            {"g/../h", "http://a/b/c/h"},
            {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
            {"g;x=1/../y", "http://a/b/c/y"},
            {"g?y/./x", "http://a/b/c/g?y/./x"},
            {"g?y/../x", "http://a/b/c/g?y/../x"},
            {"http:g", "http:g"},
        };
        // Structured bindings give the two C strings of each pair. A row name must not be empty,
        // so the empty reference, whose first character is the terminator, gets the name "(empty)"
        // instead.
        for (const auto& [reference, target] : normal)
            QTest::newRow(*reference ? reference : "(empty)") << reference << target;
        // An absolute reference ignores the base but still has its dot segments removed:
        // /x/../y.csv becomes /y.csv, and the scheme, host and port stay as written.
        QTest::newRow("absolute with dot segments") << "https://other:8443/x/../y.csv"
                                                    << "https://other:8443/y.csv";
    }
    void resolve() {
        QFETCH(QString, reference);
        QFETCH(QString, target);
        // Both sides go through std::string as UTF-8 by way of QString. Every case here is ASCII,
        // so the conversion leaves the bytes unchanged.
        QCOMPARE(QString::fromStdString(
                     net::ResolveReference("http://a/b/c/d;p?q", reference.toStdString())),
                 target);
    }

    // Without an authority, a path that comes out as "//c" would read as the
    // host c once written: it keeps a "/." in front, which means the same.
    void pathThatWouldReadAsAHost() {
        const std::string target = net::ResolveReference("http:/a/b", "..//c");
        QCOMPARE(target, std::string("http:/.//c"));
        // Resolving the empty reference against the result must give the result back. That only
        // holds if the "/." keeps "//c" from being parsed as an authority on the second reading.
        QCOMPARE(net::ResolveReference(target, ""), target);
    }

    void encodeTarget_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("nothing to encode")
            << QByteArray("/a/b.csv?x=1&y=%20") << QByteArray("/a/b.csv?x=1&y=%20");
        QTest::newRow("blank, tab, DEL") << QByteArray("/a b\t\x7F") << QByteArray("/a%20b%09%7F");
        QTest::newRow("Windows-1250 and UTF-8 bytes")
            << QByteArray("/\xA3\xC3\xB3") << QByteArray("/%A3%C3%B3");
        // Each byte is percent-encoded as uppercase hex. The "%" in the first row is left alone,
        // so a target that is already encoded is not encoded a second time.
        QTest::newRow("characters a request line may not hold")
            << QByteArray("/\"<>\\^`{|}") << QByteArray("/%22%3C%3E%5C%5E%60%7B%7C%7D");
    }
    void encodeTarget() {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, encoded);
        QCOMPARE(QByteArray::fromStdString(net::EncodeTarget(target.toStdString())), encoded);
    }
};

QTEST_APPLESS_MAIN(UrlTest)
#include "UrlTest.moc"
