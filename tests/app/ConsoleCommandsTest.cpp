// The command line end to end: the real mmw executable in a process of its
// own, against a demo workshop database (on either driver) and a scripted
// update server on loopback, as an operator or a script would run it.

#include "app/RunEngine.h"
#include "db/TDatabase.h"
#include "platform/base/FileServices.h"
#include "tests/support/DemoWorkshop.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <optional>

using testsupport::Script;
using testsupport::ScriptedServer;

namespace {

// Two makes, two models, three versions; Polish letters in Windows-1250.
const QByteArray kCatalogue = "Fiat;Punto;09.93-09.99;1.1 55;09.93-09.99;54/40;B;1108;\r\n"
                              "Fiat;Punto;09.93-09.99;1.2 60;09.93-09.99;60/44;B;1242;\r\n"
                              "\x8Cwiat;\xA3o\x9C;01.80-;1.5;01.80-;75/55;B;1500;\r\n";
// One line holding one make, one model and one version, so importing it leaves counts of 1 1 1;
// the dry run lists its model upper-cased.
const QByteArray kEarlierCatalogue = "Earlier;Model;01.01-;V;01.01-;1/1;B;1;\r\n";

// A whole HTTP/1.0 response whose Content-Length is the catalogue's byte count; the status output
// and the log read that count back.
Script CatalogueReply() {
    return Script::Reply(("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                          QByteArray::number(kCatalogue.size()) + "\r\n\r\n" + kCatalogue)
                             .toStdString());
}

// Replies points the program at the scripted server. Refuses points it at a socket that is bound
// but not listening, so the connection is refused.
enum class Server { Replies, Refuses };
// Each value is one case of the switch in exitCodes, which prepares the state before the program
// starts.
enum class Setup { None, Marker, Locked, EarlierFile, RefuseInserts, NoAlias };

// code stays -1 when the process does not start, does not finish in time or ends abnormally, so
// the exit-code check fails and shows the output.
struct Result {
    int code = -1;
    QString out;
    QString err;
};

// One test's world: a demo workshop, a state directory of its own, the
// catalogue's place beside the program cleared, an update server.
struct Console {
    testsupport::DemoWorkshop workshop;
    testsupport::TempDir state;
    // The same path beside the executable that CataloguePath gives. The constructor and destructor
    // delete it so that no test sees another test's file.
    std::string catalogue = platform::ExtractFileDir(platform::ExeName()) + "/mmw.csv";
    // The scripted server is started even when the program is pointed at the refusing socket, so
    // server->port() is valid for the log check.
    std::optional<ScriptedServer> server;
    testsupport::PlainSocket refusing{false}; // bound, never listening
    // A copy of this process's environment. The test cases change it, and each child that mmw
    // starts gets it as it stands at that moment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    // XDG_STATE_HOME sends the log and the undo copies into this test's own directory, and
    // MMW_STAFF is removed so that an inherited identifier cannot reach the login.
    explicit Console(Server kind = Server::Replies) {
        platform::DeleteFile(catalogue);
        server.emplace(CatalogueReply());
        const int port = kind == Server::Refuses ? refusing.port() : server->port();
        environment.insert("MMW_UPDATE_HOST", "127.0.0.1:" + QString::number(port));
        environment.insert("XDG_STATE_HOME", QString::fromStdString(state.path()));
        environment.remove("MMW_STAFF");
    }
    ~Console() { platform::DeleteFile(catalogue); }

    // Runs the mmw executable from the test binary's directory with the given arguments and
    // standard input.
    Result mmw(const QStringList& arguments, const QByteArray& input = {}) const {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(
            QString::fromStdString(platform::ExtractFileDir(platform::ExeName()) + "/mmw"),
            arguments);
        Result result;
        if (!process.waitForStarted(30000))
            return result;
        // Closing the write channel after the input gives the program end of input. A password
        // without a line end is still read that way, and empty input means no password at all.
        process.write(input);
        process.closeWriteChannel();
        // Waits up to two minutes for the process to finish; a timeout or a crash leaves code at
        // -1.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return result;
        result.code = process.exitCode();
        // Both streams are decoded as UTF-8, the encoding in which the expected Polish messages
        // are written.
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    // Sets MMW_STAFF and leaves it set, so later mmw calls on the same console log in as the same
    // staff member.
    Result run(const QString& staff, const QByteArray& passwordLine, const QStringList& more = {}) {
        environment.insert("MMW_STAFF", staff);
        return mmw(QStringList{"--run"} + more, passwordLine);
    }

    // Gives the counts of makes, models and versions in the form of the rows column, for example
    // "2 2 3" after the catalogue is imported.
    QString rows() const {
        return QStringLiteral("%1 %2 %3")
            .arg(workshop.scalar("select count(*) from MARKI"),
                 workshop.scalar("select count(*) from MODELE"),
                 workshop.scalar("select count(*) from WERSJE"));
    }
    // True when UPGRADE holds the marker row that a successful run inserts and a confirmed undo
    // removes.
    bool marker() const {
        return !workshop.scalar("select NAME from UPGRADE where NAME = 'DBU_12062013'").isNull();
    }
    // Every row of the catalogue tables and UPGRADE, as text.
    QString contents() const {
        QString text;
        // Each query is ordered by its key, so two snapshots compare equal only when the same rows
        // hold the same values.
        for (const char* sql :
             {"select RDZPOJ, MARKA, NAZWA from MARKI order by MARKA",
              "select RDZPOJ, MARKA, MODEL, NAZWA, PROD_OD, PROD_DO from MODELE order by MODEL",
              "select * from WERSJE order by WERSJA", "select * from UPGRADE order by NAME"})
            for (const QStringList& row : workshop.rows(sql))
                text += row.join('|') + '\n';
        return text;
    }
    QString log() const {
        // Before the program has written anything the file is absent, and the result is an empty
        // string.
        const std::string path = state.file("mmw/mmw.log");
        return platform::FileExists(path) ? QString::fromUtf8(platform::ReadWholeFile(path).c_str())
                                          : QString();
    }
};

// The hex form of the hash, the form the log's SHA-256 line carries.
QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

// Registered so that the enums can be used as QTest data columns.
Q_DECLARE_METATYPE(Server)
Q_DECLARE_METATYPE(Setup)

class ConsoleCommandsTest : public QObject {
    Q_OBJECT
private slots:
    // Every command and its exit code, from the state the case sets up.
    void exitCodes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Server>("server");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("staff");    // MMW_STAFF, unset when empty
        QTest::addColumn<QByteArray>("input"); // standard input
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says"); // in standard output
        QTest::addColumn<QString>("rows"); // makes models versions after it

        const QStringList run{"--run"};
        const QStringList dry{"--dry-run"};
        const QStringList status{"--status"};
        const QByteArray pass = "1234\n";
        // The demo workshop's catalogue tables start empty, so "0 0 0" means nothing was written.
        const QString none = "0 0 0";
        // The exit codes follow the usage text: for instance 0 success, 2 database, 3 already
        // done, 5 download, 7 another workstation.
        QTest::newRow("status, ready")
            << status << Server::Replies << Setup::None << "" << QByteArray() << 0
            << "Blokada aktualizacji: wolna" << none;
        QTest::newRow("status, server answers")
            << status << Server::Replies << Setup::None << "" << QByteArray() << 0
            << QString("HTTP/1.0 200 OK, długość katalogu: %1 B").arg(kCatalogue.size()) << none;
        QTest::newRow("status, done") << status << Server::Replies << Setup::Marker << ""
                                      << QByteArray() << 3 << "DBU_12062013: jest" << none;
        QTest::newRow("status, locked")
            << status << Server::Replies << Setup::Locked << "" << QByteArray() << 7
            << "Blokada aktualizacji: zajęta" << none;
        QTest::newRow("status, server down")
            << status << Server::Refuses << Setup::None << "" << QByteArray() << 5
            << "nie odpowiada: Connection Failed" << none;
        QTest::newRow("status, no database")
            << status << Server::Replies << Setup::NoAlias << "" << QByteArray() << 2
            << "Baza danych niedostępna" << none;

        // A successful run imports the whole catalogue: two makes, two models and three versions.
        QTest::newRow("run") << run << Server::Replies << Setup::None << "AD" << pass << 0
                             << "Operacja została przeprowadzona pomyślnie"
                             << "2 2 3";
        // The identifier and the password are accepted in small letters; the log later shows the
        // identifier upper-cased.
        QTest::newRow("run, typed in small letters, as the boxes take it")
            << run << Server::Replies << Setup::None << "ap" << QByteArray("admin\n") << 0
            << "Operacja została przeprowadzona pomyślnie"
            << "2 2 3";
        QTest::newRow("run, password without a line end")
            << run << Server::Replies << Setup::None << "AD" << QByteArray("1234") << 0
            << "Operacja została przeprowadzona pomyślnie"
            << "2 2 3";
        QTest::newRow("run, wrong password")
            << run << Server::Replies << Setup::None << "AD" << QByteArray("4321\n") << 4
            << "Niepoprawne hasło" << none;
        QTest::newRow("run, unknown staff") << run << Server::Replies << Setup::None << "XY" << pass
                                            << 4 << "Niepoprawny identyfikator" << none;
        QTest::newRow("run, no administrator")
            << run << Server::Replies << Setup::None << "PR" << QByteArray("PRAC\n") << 4
            << "Wybrana osoba musi mieć prawa administraotra" << none;
        // An empty staff column leaves MMW_STAFF unset, and the message names the variable.
        QTest::newRow("run, no staff identifier")
            << run << Server::Replies << Setup::None << "" << pass << 4 << "MMW_STAFF" << none;
        // Empty standard input means no password at all.
        QTest::newRow("run, no password") << run << Server::Replies << Setup::None << "AD"
                                          << QByteArray() << 4 << "Brak hasła" << none;
        QTest::newRow("run, done")
            << run << Server::Replies << Setup::Marker << "AD" << pass << 3
            << "Modyfikację danych można przeprowadzić tylko jeden raz." << none;
        QTest::newRow("run, locked")
            << run << Server::Replies << Setup::Locked << "AD" << pass << 7
            << "Aktualizacja jest już wykonywana na innym stanowisku." << none;
        QTest::newRow("run, download fails, no file")
            << run << Server::Refuses << Setup::None << "AD" << pass << 5
            << "Wystąpił błąd podczas pobierania danych z serwera\nConnection Failed" << none;
        // When the download fails and a catalogue already stands beside the program, the run still
        // ends with 5; that file is only imported when --use-earlier-file is given.
        QTest::newRow("run, download fails, earlier file stands")
            << run << Server::Refuses << Setup::EarlierFile << "AD" << pass << 5
            << "Nie (wcześniejszy plik wczytuje tylko --use-earlier-file)" << none;
        QTest::newRow("run, download fails, earlier file taken")
            << QStringList{"--run", "--use-earlier-file"} << Server::Refuses << Setup::EarlierFile
            << "AD" << pass << 0 << "Operacja została przeprowadzona pomyślnie"
            << "1 1 1";
        // Versions are refused; the one make and one model inserted before the failure stay, so
        // the counts read 1 1 0.
        QTest::newRow("run, import fails")
            << run << Server::Replies << Setup::RefuseInserts << "AD" << pass << 6
            << "Wystąpił błąd podczas pobierania danych z serwera\n"
            << "1 1 0";
        // The expected text is empty, and rows are not compared in the NoAlias case.
        QTest::newRow("run, no database")
            << run << Server::Replies << Setup::NoAlias << "AD" << pass << 2 << "" << none;

        QTest::newRow("dry run") << dry << Server::Replies << Setup::None << "" << QByteArray() << 0
                                 << "WERSJE: 3" << none;
        QTest::newRow("dry run, done") << dry << Server::Replies << Setup::Marker << ""
                                       << QByteArray() << 3 << "tylko jeden raz" << none;
        QTest::newRow("dry run, locked") << dry << Server::Replies << Setup::Locked << ""
                                         << QByteArray() << 7 << "innym stanowisku" << none;
        QTest::newRow("dry run, download fails")
            << dry << Server::Refuses << Setup::None << "" << QByteArray() << 5
            << "Connection Failed" << none;
        // The dry run lists new models indented and upper-cased.
        QTest::newRow("dry run, earlier file taken")
            << QStringList{"--dry-run", "--use-earlier-file"} << Server::Refuses
            << Setup::EarlierFile << "" << QByteArray() << 0 << "  EARLIER MODEL" << none;
        // Unlike the run, a dry run whose inserts fail leaves every table empty.
        QTest::newRow("dry run, import fails")
            << dry << Server::Replies << Setup::RefuseInserts << "" << QByteArray() << 6
            << "nic nie zapisano" << none;

        // A usage error exits with 1 before any table is touched.
        QTest::newRow("wrong usage") << QStringList{"--frobnicate"} << Server::Replies
                                     << Setup::None << "" << QByteArray() << 1 << "" << none;
        QTest::newRow("undo, no such copy")
            << QStringList{"--undo", "/nonexistent/kopia.sqlite"} << Server::Replies << Setup::None
            << "AD" << pass << 8 << "Nie ma pliku kopii" << none;
        QTest::newRow("help") << QStringList{"--help"} << Server::Replies << Setup::None << ""
                              << QByteArray() << 0 << "--undo KOPIA [--yes]" << none;
    }
    void exitCodes() {
        QFETCH(QStringList, arguments);
        QFETCH(Server, server);
        QFETCH(Setup, setup);
        QFETCH(QString, staff);
        QFETCH(QByteArray, input);
        QFETCH(int, code);
        QFETCH(QString, says);
        QFETCH(QString, rows);

        Console console(server);
        std::unique_ptr<app::RunEngine> holder; // another workstation's run
        switch (setup) {
        case Setup::None:
            break;
        case Setup::Marker:
            // A marker row already in UPGRADE makes every command report the update as done, with
            // code 3.
            console.workshop.exec(
                "insert into UPGRADE (NAME, DATAWYK) values ('DBU_12062013', '2013-06-12')");
            break;
        case Setup::Locked:
            // The lock is taken in this process before the child starts and is held until holder
            // is destroyed at the end of the slot, so the child finds it taken and exits with 7.
            holder = std::make_unique<app::RunEngine>();
            QVERIFY(holder->Database().TryLockRun());
            break;
        case Setup::EarlierFile:
            // Written beside the program after the constructor cleared that path; it only comes
            // into play when the download fails.
            platform::WriteWholeFile(console.catalogue, kEarlierCatalogue.toStdString());
            break;
        case Setup::RefuseInserts:
            console.workshop.refuseInserts("WERSJE", "no versions here");
            break;
        case Setup::NoAlias:
            // DBENGINE_CONFIG points at an ini file that does not exist, so the program cannot
            // open its database and exits with 2.
            console.environment.insert("DBENGINE_CONFIG",
                                       QString::fromStdString(console.state.file("none.ini")));
            break;
        }
        if (!staff.isEmpty())
            console.environment.insert("MMW_STAFF", staff);
        const Result result = console.mmw(arguments, input);
        QVERIFY2(result.code == code, qPrintable(QString("exit %1, expected %2\n%3\n%4")
                                                     .arg(result.code)
                                                     .arg(code)
                                                     .arg(result.out, result.err)));
        QVERIFY2(result.out.contains(says), qPrintable(result.out + "\n" + result.err));
        // The tables are not compared in the NoAlias case. The marker check below also skips
        // Marker, whose row the setup inserted.
        if (setup != Setup::NoAlias)
            QCOMPARE(console.rows(), rows);
        // The marker must exist exactly when a --run ended with 0; status, dry runs and failed
        // runs leave none.
        if (setup != Setup::Marker && setup != Setup::NoAlias)
            QCOMPARE(console.marker(), code == 0 && arguments.contains("--run"));
        // The password never shows.
        QVERIFY(!result.out.contains("4321") && !result.err.contains("4321"));
    }

    // The way back through the command line: a run, the undo that only
    // says what it would remove, the undo with --yes, the tables as they
    // were before the run, and the update again. A copy of another
    // database is refused.
    void undoGoesBackToBeforeTheRun() {
        Console console;
        const QString before = console.contents();
        QCOMPARE(console.run("AD", "1234\n").code, 0);
        // A successful run leaves exactly one copy in the state directory's mmw folder, and that
        // path is what --undo takes.
        const QStringList copies =
            QDir(QString::fromStdString(console.state.file("mmw")))
                .entryList(QStringList{"kopia-DBU_12062013-*.sqlite"}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        const QString copy = QString::fromStdString(console.state.file("mmw/")) + copies.first();
        const QString after = console.contents();
        QVERIFY(after != before);

        console.environment.insert("MMW_STAFF", "AD");
        // Without --yes, undo exits with 0, reports what it would remove (such as the MARKI line)
        // and leaves the tables unchanged.
        const Result shown = console.mmw({"--undo", copy}, "1234\n");
        QCOMPARE(shown.code, 0);
        QVERIFY2(shown.out.contains("Nic nie usunięto"), qPrintable(shown.out));
        QVERIFY2(shown.out.contains("MARKI -1 "), qPrintable(shown.out));
        QCOMPARE(console.contents(), after);

        // With --yes the tables match the snapshot from before the run and the marker row is gone,
        // so the update can run again.
        const Result undone = console.mmw({"--undo", copy, "--yes"}, "1234\n");
        QCOMPARE(undone.code, 0);
        QVERIFY2(undone.out.contains("Usunięto"), qPrintable(undone.out));
        QCOMPARE(console.contents(), before);
        QVERIFY(!console.marker());
        // Undone once, the copy has nothing left to take back.
        QCOMPARE(console.mmw({"--undo", copy, "--yes"}, "1234\n").code, 8);

        // Run again, the update assigns the same keys, so the snapshot equals the one taken after
        // the first run.
        QCOMPARE(console.run("AD", "1234\n").code, 0);
        QCOMPARE(console.contents(), after); // the same rows under the same keys

        // A copy made from the first console's database is refused here with 8, and the refusal is
        // logged in the second console's own state directory.
        Console other;
        other.environment.insert("MMW_STAFF", "AD");
        const Result refused = other.mmw({"--undo", copy, "--yes"}, "1234\n");
        QCOMPARE(refused.code, 8);
        QVERIFY(!refused.out.isEmpty());
        QVERIFY(other.log().contains("--undo"));
    }

    void versionNamesAddressAndDrivers() {
        Console console;
        // --version prints exactly three non-empty lines: the program version, the update address
        // and the database drivers.
        const Result result = console.mmw({"--version"});
        QCOMPARE(result.code, 0);
        const QStringList lines = result.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith("mmw 1."), qPrintable(lines[0]));
        QCOMPARE(lines[1], "Adres aktualizacji: " +
                               console.environment.value("MMW_UPDATE_HOST").prepend("http://") +
                               "/.kalvomer/.kalvomer.3.4/mmw.csv");
        // Both drivers are named with their library versions, whichever one the workshop runs on.
        QVERIFY2(lines[2].contains("SQLite 3.") && lines[2].contains("PostgreSQL (libpq "),
                 qPrintable(lines[2]));
    }

    // The dry run says what the run then does, and changes nothing: not a
    // row, not a byte of the SQLite file; no marker, no lock left.
    void dryRunLeavesTheDatabaseAsItWas() {
        Console console;
        // FIAT is already present under key 100, so the dry run counts only one new make and gives
        // it key 99.
        console.workshop.exec("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, 100, 'FIAT')");
        const QString before = console.contents();
        QByteArray fileBefore;
        // On SQLite the tables file is hashed as well, to show that not one byte changed; a
        // workshop on a server has no such file.
        if (!console.workshop.onServer())
            fileBefore = Sha256(
                QByteArray::fromStdString(platform::ReadWholeFile(console.workshop.tablesFile())));

        // The dry run prints each table's count and key span, then the new makes and the new
        // models by name.
        const Result dry = console.mmw({"--dry-run"});
        QCOMPARE(dry.code, 0);
        // FIAT is there already: one new make, two new models.
        for (const char* line : {"MARKI: 1 (klucze 99..99)\n", "MODELE: 2 (klucze -2..-1)\n",
                                 "WERSJE: 3 (klucze -3..-1)\n", "Nowe marki:\n  ŚWIAT\n",
                                 "Nowe modele:\n  FIAT PUNTO\n  ŚWIAT ŁOŚ\n"})
            QVERIFY2(dry.out.contains(QString::fromUtf8(line)), qPrintable(dry.out));
        QCOMPARE(console.contents(), before);
        if (!console.workshop.onServer())
            QCOMPARE(Sha256(QByteArray::fromStdString(
                         platform::ReadWholeFile(console.workshop.tablesFile()))),
                     fileBefore);
        {
            // The block ends this engine before the run, and ReleaseRunLock frees the lock right
            // after the check, so the child meets no held lock.
            app::RunEngine other; // the lock is free again
            QVERIFY(other.Database().TryLockRun());
            other.Database().ReleaseRunLock();
        }
        // The run then inserts what the dry run said, under the same keys.
        const Result run = console.run("AD", "1234\n");
        QCOMPARE(run.code, 0);
        // Two makes: the FIAT row inserted by this test plus the one new make. Two models and
        // three versions are added as well.
        QCOMPARE(console.rows(), QString("2 2 3"));
        // The keys are the ones the dry run announced: versions down to -3 and the new make at 99.
        QCOMPARE(console.workshop.scalar("select min(WERSJA) from WERSJE"), QString("-3"));
        QCOMPARE(console.workshop.scalar("select NAZWA from MARKI where MARKA = 99"),
                 QString("ŚWIAT"));
    }

    // Every run leaves a block: who, where, what was downloaded and
    // imported, how it ended; never the password.
    void everyRunLeavesItsBlock() {
        // Three runs give three blocks separated by blank lines: the dry run, the successful run
        // as AP, and a second run stopped with 3 because the update is already done.
        Console console;
        QCOMPARE(console.mmw({"--dry-run"}).code, 0);
        QCOMPARE(console.run("ap", "admin\n").code, 0);
        QCOMPARE(console.run("ap", "admin\n").code, 3);
        const QString log = console.log();
        const QStringList blocks = log.split("\n\n", Qt::SkipEmptyParts);
        QCOMPARE(blocks.size(), 3);
        QVERIFY(blocks[0].contains("Uruchomienie: --dry-run\n"));
        QVERIFY(blocks[0].contains("Wynik: wykonano\n"));
        const QString& run = blocks[1];
        // The run block names who ran it, the address, the server's status line, the byte count
        // and SHA-256 of the download, each table's rows and keys, the result and the message.
        for (const QString& line :
             {QString("Uruchomienie: --run\n"), QString("Identyfikator: AP\n"),
              "Adres: http://127.0.0.1:" + QString::number(console.server->port()) +
                  "/.kalvomer/.kalvomer.3.4/mmw.csv\n",
              QString("Odpowiedź: HTTP/1.0 200 OK\n"),
              "Bajty: " + QString::number(kCatalogue.size()) + "\n",
              "SHA-256: " + QString::fromLatin1(Sha256(kCatalogue)) + "\n",
              QString("MARKI: 2 wiersze, klucze -2..-1\n"),
              QString("WERSJE: 3 wiersze, klucze -3..-1\n"), QString("Wynik: wykonano\n"),
              QString("Komunikat: Operacja została przeprowadzona pomyślnie")})
            QVERIFY2(run.contains(line), qPrintable(line + "\n---\n" + run));
        // The database line names the driver the workshop runs on.
        QVERIFY2(run.contains(console.workshop.onServer() ? "Baza danych: ZIRKONAL_KALVOMER_3, "
                                                            "PostgreSQL: "
                                                          : "Baza danych: ZIRKONAL_KALVOMER_3, "
                                                            "SQLite: "),
                 qPrintable(run));
        QVERIFY(blocks[2].contains("Wynik: już wykonano wcześniej\n"));
        // The password "admin" appears in no case anywhere in the log.
        QVERIFY(!log.contains("ADMIN", Qt::CaseInsensitive));
    }

    // A failed import is recorded with the message its box gave, and what
    // it inserted before it stopped.
    void failedImportIsRecordedWithItsMessage() {
        Console console;
        // Inserts into WERSJE are refused with the given message.
        console.workshop.refuseInserts("WERSJE", "no versions here");
        QCOMPARE(console.run("AD", "1234\n").code, 6);
        const QString log = console.log();
        QVERIFY2(log.contains("Wynik: błąd wczytywania\n"), qPrintable(log));
        // The box's message is followed by the database's own error, on the next line, indented by
        // two spaces.
        QVERIFY2(log.contains("Komunikat: Wystąpił błąd podczas pobierania danych z serwera\n  "),
                 qPrintable(log));
        QVERIFY2(log.contains("no versions here"), qPrintable(log));
        // What was inserted before the stop is recorded too: one make, under key -1.
        QVERIFY2(log.contains("MARKI: 1 wiersz, klucze -1..-1\n"), qPrintable(log));
    }
};

// Runs the slots without a GUI application; the moc include supplies the Q_OBJECT code for this
// class.
QTEST_GUILESS_MAIN(ConsoleCommandsTest)
#include "ConsoleCommandsTest.moc"
