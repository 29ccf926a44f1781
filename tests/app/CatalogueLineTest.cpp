// The catalogue file: line splitting, the column parser and the date rule.

#include "app/CatalogueLine.h"
#include "app/CatalogueFile.h"
#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"
#include "tests/support/TempDir.h"

#include <QtTest>

using app::CatalogueLine;

Q_DECLARE_METATYPE(CatalogueLine)

namespace {
// Builds the expected line from up to eleven texts, in the column order listed in parse_data.
// resize(11) pads missing trailing fields with empty strings and drops any text past the eleventh,
// so Make({}) is a line with every field empty.
CatalogueLine Make(std::initializer_list<const char*> f) {
    std::vector<std::string> v(f.begin(), f.end());
    v.resize(11);
    // The braced list fills the fields by position, so v[7] through v[10] are KM, kW, column 7 and
    // capacity, as the parse rows give them.
    return CatalogueLine{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]};
}
} // namespace

class CatalogueLineTest : public QObject {
    Q_OBJECT
private slots:
    // The file's eight semicolon-ended columns become eleven fields. Each date range splits into
    // from and to, and the power column splits at its first slash into KM and kW. Dates arrive as
    // MM.YY and come out as YYYY.MM, so "11.94-10.01" gives 1994.11 and 2001.10.
    void parse_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<CatalogueLine>("expected");
        // make, model, model from, to, version, from, to, KM, kW, column 7, capacity
        QTest::newRow("example") << QByteArray(
                                        "AUDI;A4;11.94-10.01;1.8 T;03.96-10.01;150/110;x;1781;")
                                 << Make({"AUDI", "A4", "1994.11", "2001.10", "1.8 T", "1996.03",
                                          "2001.10", "150", "110", "x", "1781"});
        // Spaces, tabs and control bytes such as \x01, \x1F and \r are trimmed from each field and
        // from around a range's dash, while letter case is left as written.
        QTest::newRow("trimmed, case kept")
            << QByteArray(" Audi ;\tA4 ; 03.98 - 11.04 ;\x01v\x1F;;; ;\r;")
            << Make({"Audi", "A4", "1998.03", "2004.11", "v"});
        // A column only counts once a semicolon follows it: "1600" has none, so the capacity stays
        // empty. A power without a slash lands in kW, not KM.
        QTest::newRow("ends after seventh") << QByteArray("A;B;;C;;75;z;1600")
                                            << Make({"A", "B", "", "", "C", "", "", "", "75", "z"});
        // With no semicolon at all even the make is not taken, so every field stays empty.
        QTest::newRow("no separator") << QByteArray("AUDI") << Make({});
        QTest::newRow("empty") << QByteArray("") << Make({});
        // Only eight columns are read; text after the eighth semicolon is dropped.
        QTest::newRow("after eighth ignored")
            << QByteArray("A;B;;C;;;;1;extra;more;")
            << Make({"A", "B", "", "", "C", "", "", "", "", "", "1"});
        QTest::newRow("apostrophes kept as written")
            << QByteArray("O'X;A'B'C;;V'1;;;;;") << Make({"O'X", "A'B'C", "", "", "V'1"});
        // A range that ends in its dash leaves the to date empty. Version dates follow the same
        // century cut as model dates, so 20 and 21 become 1920 and 1921.
        QTest::newRow("open range") << QByteArray("A;B;05.19-;C;05.20-05.21;;;;")
                                    << Make({"A", "B", "2019.05", "", "C", "1920.05", "1921.05"});
        // A range with no dash is not an error: both of its dates stay empty, as they do for the
        // version's "x".
        QTest::newRow("range without dash")
            << QByteArray("A;B;1998;C;x;;;;") << Make({"A", "B", "", "", "C"});
        // The from part "03.98x" has six characters and still converts to 1998.03; the extra
        // character is ignored.
        QTest::newRow("six characters")
            << QByteArray("A;B;03.98x-;C;;;;;") << Make({"A", "B", "1998.03", "", "C"});
        // Only the first slash splits the power: "1/2/3" gives KM 1 and kW "2/3".
        QTest::newRow("power split only at first slash")
            << QByteArray("A;B;;C;;1/2/3;;;") << Make({"A", "B", "", "", "C", "", "", "1", "2/3"});
        // A leading slash leaves KM empty.
        QTest::newRow("power slash first")
            << QByteArray("A;B;;C;;/90;;;") << Make({"A", "B", "", "", "C", "", "", "", "90"});
        // Bytes above 0x7F pass through as they are, with no trimming and no conversion.
        QTest::newRow("polish bytes") << QByteArray("\xA3\xD3\xAF;\xB3\xF3\xBF;;;;;;;")
                                      << Make({"\xA3\xD3\xAF", "\xB3\xF3\xBF"});
    }
    // Compares field by field so that a failure names the column, then checks the two-argument
    // overload against the same result.
    void parse() {
        QFETCH(QByteArray, line);
        QFETCH(CatalogueLine, expected);
        const CatalogueLine got = app::ParseCatalogueLine(line.toStdString());
        QCOMPARE(got.MakeName, expected.MakeName);
        QCOMPARE(got.ModelName, expected.ModelName);
        QCOMPARE(got.ModelFrom, expected.ModelFrom);
        QCOMPARE(got.ModelTo, expected.ModelTo);
        QCOMPARE(got.VersionName, expected.VersionName);
        QCOMPARE(got.VersionFrom, expected.VersionFrom);
        QCOMPARE(got.VersionTo, expected.VersionTo);
        QCOMPARE(got.PowerKM, expected.PowerKM);
        QCOMPARE(got.PowerKW, expected.PowerKW);
        QCOMPARE(got.Column7, expected.Column7);
        QCOMPARE(got.Capacity, expected.Capacity);

        // Parsed over a line that filled every column, as the import
        // parses each line over the one before, it reads the same.
        CatalogueLine over = app::ParseCatalogueLine("M;N;01.99-02.05;V;03.00-04.01;90/66;7;1900;");
        // The two-argument form writes into an existing line. over == got holds only if it clears
        // every field the new line leaves empty, rather than keeping the values of the filled
        // line.
        app::ParseCatalogueLine(line.toStdString(), over);
        QVERIFY(over == got);
    }

    // Each row has a dash with a side that cannot be used: an empty or four-character from, a
    // three-character to, or a version range that is a dash alone.
    void badRangesFail_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("empty from") << QByteArray("A;B;-11.04;C;;;;;");
        QTest::newRow("four-character from") << QByteArray("A;B;2005-2010;C;;;;;");
        QTest::newRow("short to") << QByteArray("A;B;01.99-1.0;C;;;;;");
        QTest::newRow("version range") << QByteArray("A;B;;C;-;;;;");
    }
    // A platform::Exception with any other message fails the compare, no throw at all reaches
    // QFAIL, and other exception types escape the slot.
    void badRangesFail() {
        QFETCH(QByteArray, line);
        try {
            app::ParseCatalogueLine(line.toStdString());
            QFAIL("the range was accepted");
        } catch (const platform::Exception& e) {
            QCOMPARE(e.Message(), std::string("Range check error"));
        }
    }

    // Two-digit years 00 to 19 get century 20 and years 20 to 99 get century 19, so 19 is the last
    // year read as 2019 and 20 the first read as 1920. The separator may be a dot or a slash.
    void dateCentury_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("date");
        QTest::newRow("00") << QByteArray("01.00") << QByteArray("2000.01");
        QTest::newRow("19") << QByteArray("12.19") << QByteArray("2019.12");
        QTest::newRow("20") << QByteArray("12.20") << QByteArray("1920.12");
        QTest::newRow("99") << QByteArray("06/99") << QByteArray("1999.06");
    }
    void dateCentury() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, date);
        QCOMPARE(QByteArray::fromStdString(app::ConvertProductionDate(text.toStdString())), date);
    }

    // CR, LF and CRLF each end one line, while LF followed by CR counts as two breaks. A break at
    // the very end adds no empty line, but empty lines between breaks are kept, and a lone break
    // yields one empty line.
    void splitLines_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("no final break") << QByteArray("a\nb") << QStringList{"a", "b"};
        QTest::newRow("final break") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("CR, LF, CRLF")
            << QByteArray("a\rb\nc\r\nd") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("CR only") << QByteArray("a\rb\rc\r") << QStringList{"a", "b", "c"};
        QTest::newRow("LF only, CRLF last")
            << QByteArray("a\nb\nc\r\nd") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("empty lines kept")
            << QByteArray("a\n\n\r\rb") << QStringList{"a", "", "", "", "b"};
        QTest::newRow("lone break") << QByteArray("\n") << QStringList{""};
        QTest::newRow("empty") << QByteArray("") << QStringList{};
        // The explicit length 7 keeps the NUL and the bytes after it in the array. SplitLines
        // stops at the NUL, so "c" and "d" never appear.
        QTest::newRow("NUL ends the text") << QByteArray("a\nb\0c\nd", 7) << QStringList{"a", "b"};
    }
    void splitLines() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, lines);
        QStringList got;
        // The view carries its size, so an embedded NUL reaches SplitLines instead of ending the
        // text early; fromLatin1 turns each byte into one character.
        for (const auto& line : app::SplitLines(std::string_view(text.constData(), text.size())))
            got << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
        QCOMPARE(got, lines);
    }

    // The CRLF between the two lines is stripped, the byte \xB3 comes back as written, and the
    // last line is returned even though no break ends it.
    void readsTheFileWhole() {
        testsupport::TempDir dir;
        const std::string path = dir.file("mmw.csv");
        platform::WriteWholeFile(path, "AUDI;A4;;\xB3;;;;;\r\nBMW;E36;;;;;;;");
        const app::CatalogueText text = app::ReadCatalogue(path);
        QCOMPARE(text.lines().size(), std::size_t(2));
        QCOMPARE(std::string(text.lines()[0]), std::string("AUDI;A4;;\xB3;;;;;"));
        QCOMPARE(std::string(text.lines()[1]), std::string("BMW;E36;;;;;;;"));
        try {
            // A missing file throws, with its path in the message.
            app::ReadCatalogue(dir.file("none.csv"));
            QFAIL("a missing file was read");
        } catch (const platform::Exception& e) {
            QCOMPARE(e.Message(), "Cannot open file " + dir.file("none.csv"));
        }
    }

    void pathIsBesideTheExecutable() {
        // The catalogue name is joined to the executable's directory with a slash; the second
        // check expects the test binary to sit under a bin directory.
        QCOMPARE(app::CataloguePath(), platform::ExtractFileDir(platform::ExeName()) + "/mmw.csv");
        QVERIFY(app::CataloguePath().find("/bin/mmw.csv") != std::string::npos);
    }

    void target_data() {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("program's directory writable") << true << "/opt/mmw/mmw.csv";
        QTest::newRow("installed read-only") << false << "/home/ela/.cache/mmw/mmw.csv";
    }
    // CatalogueTarget(directory, writable, cache base) keeps the catalogue in the program's
    // directory when that directory is writable, and otherwise puts it under mmw in the cache
    // base.
    void target() {
        QFETCH(bool, writable);
        QFETCH(QString, expected);
        QCOMPARE(app::CatalogueTarget("/opt/mmw", writable, "/home/ela/.cache"),
                 expected.toStdString());
    }

    void thisProgramsTarget() {
        // The tests' own directory is writable: the catalogue stays beside
        // the program, and no cache directory is made.
        testsupport::TempDir home;
        // The no-argument form takes its cache base from XDG_CACHE_HOME, which is set here to a
        // path that has not been created.
        testsupport::ScopedEnv cache("XDG_CACHE_HOME", home.file("cache"));
        QCOMPARE(app::CatalogueTarget(), app::CataloguePath());
        QVERIFY(!platform::DirectoryExists(home.file("cache")));
    }

    // Only one row picks the file beside the program: the target is in the cache, the download
    // failed, and a shipped file stands beside the program. That file then wins even over an
    // earlier download in the cache. When the target is the beside path itself, every row returns
    // it.
    void fileToImport_data() {
        QTest::addColumn<bool>("inCache");     // the target lies in the cache
        QTest::addColumn<bool>("downloaded");  // the download succeeded
        QTest::addColumn<bool>("besideFile");  // a file stands beside the program
        QTest::addColumn<bool>("cacheFile");   // an earlier download stands in the cache
        QTest::addColumn<QString>("expected"); // "target" or "beside"
        QTest::newRow("beside: downloaded") << false << true << true << false << "target";
        QTest::newRow("beside: failed, earlier file")
            << false << false << true << false << "target";
        QTest::newRow("beside: failed, no file") << false << false << false << false << "target";
        QTest::newRow("cache: downloaded") << true << true << true << true << "target";
        QTest::newRow("cache: failed, shipped file") << true << false << true << true << "beside";
        QTest::newRow("cache: failed, earlier download")
            << true << false << false << true << "target";
        QTest::newRow("cache: failed, nothing") << true << false << false << false << "target";
    }
    void fileToImport() {
        QFETCH(bool, inCache);
        QFETCH(bool, downloaded);
        QFETCH(bool, besideFile);
        QFETCH(bool, cacheFile);
        QFETCH(QString, expected);
        testsupport::TempDir dir;
        QVERIFY(platform::CreateDir(dir.file("bin")));
        const std::string beside = dir.file("bin/mmw.csv");
        // Passing writable as false forces the cache target; passing true with an empty cache base
        // keeps the target in bin.
        const std::string target =
            inCache ? app::CatalogueTarget(dir.file("bin"), false, dir.file("cache"))
                    : app::CatalogueTarget(dir.file("bin"), true, {});
        QCOMPARE(target, inCache ? dir.file("cache/mmw/mmw.csv") : beside);
        if (besideFile)
            platform::WriteWholeFile(beside, "BESIDE;;;;;;;;");
        if (cacheFile) {
            // ForceDirectories makes both cache and cache/mmw before the earlier download is
            // written to the target.
            QVERIFY(platform::ForceDirectories(dir.file("cache/mmw")));
            platform::WriteWholeFile(target, "CACHE;;;;;;;;");
        }
        QCOMPARE(app::CatalogueToImport(target, downloaded, beside),
                 expected == "beside" ? beside : target);
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application; the moc include supplies the
// Q_OBJECT code for a class declared in this .cpp.
QTEST_GUILESS_MAIN(CatalogueLineTest)
#include "CatalogueLineTest.moc"
