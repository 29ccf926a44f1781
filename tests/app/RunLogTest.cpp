// The record of every run: the block of a run, the file's bound, and the
// block a run from the windows leaves.

#include "app/RunLog.h"
#include "app/CatalogueFile.h"
#include "app/UpdateRun.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"
#include "tests/app/UpdateRunFixtures.h"
#include "tests/support/DemoWorkshop.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QtTest>

#include <string>
#include <vector>

namespace {

// Builds a report with every field set, as the block and line tests expect to read it back: makes
// get keys -2 and -3 and versions -7, so the block shows "2 wiersze, klucze -3..-2" (count, then
// lowest..highest) and the untouched models show "0 wierszy".
app::RunReport SampleReport() {
    app::RunReport report;
    report.kind = "--run";
    report.staffId = "AD";
    report.database = "ZIRKONAL_KALVOMER_3, SQLite: /srv/dane/tables.sqlite";
    report.url = "http://127.0.0.1:8080/.kalvomer/.kalvomer.3.4/mmw.csv";
    report.statusLine = "HTTP/1.0 200 OK";
    report.bytes = 1234;
    report.catalogue = "/opt/mmw/mmw.csv";
    report.catalogueSha256 = std::string(64, 'a');
    app::ImportedRows rows;
    rows.makes.Add(-2);
    rows.makes.Add(-3);
    rows.versions.Add(-7);
    report.inserted = rows;
    report.outcome = app::RunOutcome::ImportFailed;
    // The message goes in as Win1250 through Pl, with an inner line break and a trailing one, so
    // the test can check that the block re-indents the second line and still ends the field
    // cleanly.
    report.message = platform::Pl("Wystąpił błąd podczas pobierania danych z serwera\nline 3\n");
    return report;
}

} // namespace

class RunLogTest : public QObject {
    Q_OBJECT
private slots:
    void logBlockHoldsTheRunButNoPassword() {
        const std::string block = app::RunLog::Block(SampleReport(), 0, "jan");
        // Block's result is UTF-8: the expected lines below hold Polish letters in UTF-8 though
        // the message went in as Win1250.
        const QString text = QString::fromUtf8(block.c_str());
        for (const char* line :
             {"Uruchomienie: --run\n", "Użytkownik systemu: jan\n", "Identyfikator: AD\n",
              "Baza danych: ZIRKONAL_KALVOMER_3, SQLite: /srv/dane/tables.sqlite\n",
              "Adres: http://127.0.0.1:8080/.kalvomer/.kalvomer.3.4/mmw.csv\n",
              "Odpowiedź: HTTP/1.0 200 OK\n", "Bajty: 1234\n", "Plik: /opt/mmw/mmw.csv\n",
              "MARKI: 2 wiersze, klucze -3..-2\n", "MODELE: 0 wierszy\n",
              "WERSJE: 1 wiersz, klucze -7..-7\n", "Wynik: błąd wczytywania\n",
              // A message of several lines stays inside its field.
              "Komunikat: Wystąpił błąd podczas pobierania danych z serwera\n  line 3\n\n"})
            QVERIFY2(text.contains(QString::fromUtf8(line)), line);
        QVERIFY(text.startsWith("Czas: "));
        // Sixty-four characters, the length of a hex SHA-256, must appear unchanged after
        // "SHA-256: ".
        QVERIFY(text.contains("SHA-256: " + QString(64, 'a') + "\n"));
        // One block: no empty line before its end.
        QCOMPARE(text.indexOf("\n\n"), text.size() - 2);
        // SampleReport leaves copyPath empty, so the block has no copy field until withCopy sets
        // one.
        QVERIFY(!text.contains("Kopia:")); // no copy taken
        app::RunReport withCopy = SampleReport();
        withCopy.copyPath = "/home/jan/.local/state/mmw/kopia-DBU_12062013-20261213-142501.sqlite";
        QVERIFY(
            app::RunLog::Block(withCopy, 0, "jan")
                .find("Kopia: "
                      "/home/jan/.local/state/mmw/kopia-DBU_12062013-20261213-142501.sqlite\n") !=
            std::string::npos);
        // Line is the one-line form: no newline, and the counts read makes/models/versions, here
        // 2/0/1.
        const std::string line = app::RunLog::Line(SampleReport());
        QVERIFY(line.find('\n') == std::string::npos);
        QVERIFY(line.find("staff AD") != std::string::npos);
        QVERIFY(line.find("inserted 2/0/1") != std::string::npos);
    }

    // The file stays under its bound: the oldest blocks go, whole, and the
    // newest is always there.
    void logDropsTheOldestBlocks() {
        testsupport::TempDir dir;
        const std::string path = dir.file("mmw.log");
        constexpr std::size_t kLimit = 1000;
        std::vector<std::string> blocks;
        for (int i = 0; i < 40; ++i) {
            std::string block = "Czas: " + std::to_string(i) + "\n";
            // Messages run from 20 to 80 x's (i % 7 * 10 added), so the blocks differ in size and
            // the cut falls at varying counts; for i = 3 the block is 6 + 1 + 1 + 11 + 50 + 2 = 71
            // bytes.
            block += "Komunikat: " + std::string(static_cast<std::size_t>(20 + i % 7 * 10), 'x');
            block += "\n\n";
            blocks.push_back(block);
            app::RunLog::AppendTo(path, block, kLimit);
            const std::string text = platform::ReadWholeFile(path);
            QVERIFY(text.size() <= kLimit);
            // The file is the newest blocks, whole, in order.
            std::string expected;
            // Expected text is rebuilt by walking back from the newest block while the total still
            // fits the bound, which is the rule AppendTo must keep: the oldest blocks go, each one
            // whole.
            std::size_t first = blocks.size();
            while (first > 0 && expected.size() + blocks[first - 1].size() <= kLimit)
                expected.insert(0, blocks[--first]);
            QCOMPARE(text, expected);
        }
        // A block larger than the bound is written all the same, alone.
        const std::string huge = "Czas: x\nKomunikat: " + std::string(2 * kLimit, 'y') + "\n\n";
        // A block twice the bound replaces the whole file rather than being cut, so the newest run
        // is kept even past the limit.
        app::RunLog::AppendTo(path, huge, kLimit);
        QCOMPARE(platform::ReadWholeFile(path), huge);
    }

    // The success box's added line: what was inserted, and where the copy
    // taken before the first write is; none without a copy.
    void successTextNamesTheCopy_data() {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<int>("makes");
        QTest::addColumn<int>("models");
        QTest::addColumn<int>("versions");
        QTest::addColumn<QString>("line");
        // An empty copy path gives no added line, only the first sentence, whatever the counts.
        QTest::newRow("no copy") << "" << 40 << 750 << 9950 << "";
        QTest::newRow("many") << "/s/kopia.sqlite" << 40 << 750 << 9950
                              << "Dodano: 40 marek, 750 modeli, 9950 wersji. Kopia danych sprzed "
                                 "aktualizacji: /s/kopia.sqlite";
        QTest::newRow("one") << "/k" << 1 << 1 << 1
                             << "Dodano: 1 markę, 1 model, 1 wersję. Kopia "
                                "danych sprzed aktualizacji: /k";
        // The nouns follow Polish plural rules: 1 takes markę/model/wersję, 2 to 4 and 24 take
        // marki/modele/wersje, while 0, 12 and 114 take marek/modeli/wersji.
        QTest::newRow("few") << "/k" << 2 << 3 << 24
                             << "Dodano: 2 marki, 3 modele, 24 wersje. Kopia danych sprzed "
                                "aktualizacji: /k";
        QTest::newRow("teens and none") << "/k" << 12 << 0 << 114
                                        << "Dodano: 12 marek, 0 modeli, 114 wersji. Kopia danych "
                                           "sprzed aktualizacji: /k";
    }
    void successTextNamesTheCopy() {
        QFETCH(QString, copy);
        QFETCH(int, makes);
        QFETCH(int, models);
        QFETCH(int, versions);
        QFETCH(QString, line);
        const QString text = platform::ToQString(
            app::UpdateRun::SuccessText(copy.toStdString(), makes, models, versions));
        QCOMPARE(text, line.isEmpty() ? QString("Operacja została przeprowadzona pomyślnie")
                                      : "Operacja została przeprowadzona pomyślnie\n" + line);
    }

    // A run from the windows leaves its block, and so does the next press
    // that stops at the marker.
    void windowsRunLeavesItsBlock() {
        // The line ends in CRLF, and the logged hash is taken over these exact bytes, so the log
        // hashes the file as served.
        const QByteArray catalogue = "Fiat;Punto;09.93-09.99;1.1 55;09.93-09.99;54/40;B;1108;\r\n";
        testsupport::DemoWorkshop workshop;
        testsupport::TempDir state;
        // The state directory is redirected here, so both the copy and the log land under
        // state/mmw.
        testsupport::ScopedEnv stateHome("XDG_STATE_HOME", state.path());
        const std::string target = app::CatalogueTarget();
        // The target is cleared before the run and again after it, so no file from another test is
        // read and none is left behind.
        platform::DeleteFile(target);
        // The server answers once, with a Content-Length equal to the catalogue's size.
        testsupport::ScriptedServer server(testsupport::Script::Reply(
            ("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(catalogue.size()) +
             "\r\n\r\n" + catalogue)
                .toStdString()));
        testsupport::ScopedEnv host("MMW_UPDATE_HOST",
                                    "127.0.0.1:" + std::to_string(server.port()));
        platform::ClearMessageBoxAnswers();
        // Earlier answers and recorded boxes are cleared, so the calls taken below hold this press
        // alone.
        platform::TakeMessageBoxCalls();
        {
            Program program;
            program.person.PressStart();
            // The success box adds what was inserted and where the copy of
            // the tables from before the run is.
            const auto calls = platform::TakeMessageBoxCalls();
            QCOMPARE(calls.size(), std::size_t{2});
            const QString success = platform::ToQString(calls[1].text);
            const QString prefix = QStringLiteral(
                "Operacja została przeprowadzona pomyślnie\nDodano: 1 markę, 1 model, 1 wersję. "
                "Kopia danych sprzed aktualizacji: ");
            QVERIFY2(success.startsWith(prefix), qPrintable(success));
            // The copy path is whatever follows the fixed prefix of the success text.
            const QString copy = success.mid(prefix.size());
            QVERIFY2(copy.startsWith(QString::fromStdString(state.file("mmw/kopia-DBU_12062013-"))),
                     qPrintable(copy));
            QVERIFY(QFileInfo::exists(copy));
            // A second press finds the marker left by the first run and stops there; it still
            // writes the second block, which reads "już wykonano wcześniej".
            program.person.PressStart();
        }
        platform::DeleteFile(target);
        const QString log =
            QString::fromUtf8(platform::ReadWholeFile(state.file("mmw/mmw.log")).c_str());
        // Each block ends in one blank line, so splitting on it yields one entry for each press.
        const QStringList blocks = log.split("\n\n", Qt::SkipEmptyParts);
        QCOMPARE(blocks.size(), 2);
        for (const QString& line :
             {QString("Uruchomienie: okna\n"), QString("Identyfikator: AD\n"),
              "Plik: " + QString::fromStdString(target) + "\n",
              "SHA-256: " +
                  QString::fromLatin1(
                      QCryptographicHash::hash(catalogue, QCryptographicHash::Sha256).toHex()) +
                  "\n",
              QString("MARKI: 1 wiersz, klucze -1..-1\n"), QString("Wynik: wykonano\n")})
            QVERIFY2(blocks[0].contains(line), qPrintable(line + "\n---\n" + blocks[0]));
        QVERIFY(blocks[1].contains("Wynik: już wykonano wcześniej\n"));
        QVERIFY(!log.contains("1234"));
    }
};

QTEST_MAIN(RunLogTest)
#include "RunLogTest.moc"
