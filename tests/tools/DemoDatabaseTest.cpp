// The demo database builder and its command: what the database holds, that
// an existing one is never overwritten, and how the alias file is written.

#include "tools/DemoDatabase.h"
#include "db/config/EngineConfig.h"
#include "db/sqlite/SqliteConnection.h"
#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"
#include "tests/support/DemoWorkshop.h"
#include "tests/support/SimulatedShare.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::Exception;
using tools::DemoDatabase;

// Slots with a _data twin run once per row added there by QTest::newRow, and read that row through
// QFETCH.
class DemoDatabaseTest : public QObject {
    Q_OBJECT
private slots:
    void staffRows();
    void emptyCatalogue();
    void refusesExistingDatabase();
    void journalByFileSystem_data();
    void journalByFileSystem();
    void aliasFileKeepsOtherAliases();
    void serverAliasFileWithPasswordIsPrivate_data();
    void serverAliasFileWithPasswordIsPrivate();
    void command_data();
    void command();
    void serverCommandNeverOverwrites_data();
    void serverCommandNeverOverwrites();
};

void DemoDatabaseTest::staffRows() {
    testsupport::DemoWorkshop workshop;
    const QList<QStringList> expected{
        {"AD", "efhbikab", "1", "1", "Adam Dąbrowski"},
        {"AP", "ADMIN", "1", "0", "Agnieszka Półtorak"},
        {"PR", "PRAC", "2", "0", "Przemysław Żółkiewski"},
    };
    // Each row holds the five columns as text, so numbers compare as strings such as "1", and the
    // Polish letters must come back intact.
    QCOMPARE(workshop.rows("select IDENTYFIKATOR, HASLO, UPRAWNIENIA, KODOWANIE, NAZWA "
                           "from PERSONEL order by IDENTYFIKATOR"),
             expected);
    QCOMPARE(workshop.scalar("PRAGMA journal_mode"), QStringLiteral("wal"));
}

void DemoDatabaseTest::emptyCatalogue() {
    testsupport::DemoWorkshop workshop;
    // The four catalogue tables exist but start empty.
    for (const char* table : {"MARKI", "MODELE", "WERSJE", "UPGRADE"})
        QCOMPARE(workshop.scalar(std::string("select count(*) from ") + table),
                 QStringLiteral("0"));
    // Plain column indexes serve the import's lookups.
    QCOMPARE(workshop.rows("select name from sqlite_master where type = 'index' and sql is not "
                           "null order by name"),
             (QList<QStringList>{{"MODELE_MARKA"}, {"WERSJE_MODEL"}}));
}

// Create must throw on a directory that already holds a database. The deleted PR row proves
// nothing was rebuilt: a rebuild would bring the count back to three.
void DemoDatabaseTest::refusesExistingDatabase() {
    testsupport::DemoWorkshop workshop;
    workshop.exec("delete from PERSONEL where IDENTYFIKATOR = 'PR'");
    QVERIFY_THROWS_EXCEPTION(Exception, DemoDatabase::Create(workshop.databaseDir()));
    QCOMPARE(workshop.scalar("select count(*) from PERSONEL"), QStringLiteral("2"));
}

void DemoDatabaseTest::journalByFileSystem_data() {
    QTest::addColumn<bool>("share");
    QTest::addColumn<QString>("journal");
    // The share row expects SQLite's rollback journal "delete" where local disk gets "wal".
    QTest::newRow("local disk") << false << "wal";
    QTest::newRow("network share") << true << "delete";
}

void DemoDatabaseTest::journalByFileSystem() {
    QFETCH(bool, share);
    QFETCH(QString, journal);
    testsupport::TempDir dir;
    const std::string databaseDir = dir.file("dane");
    // The SimulatedShare must exist before Create so the driver's probe sees databaseDir as a
    // share; the optional leaves it out for the local row.
    std::optional<testsupport::SimulatedShare> simulated;
    if (share)
        simulated.emplace(databaseDir);
    DemoDatabase::Create(databaseDir);
    sqlite3* raw = nullptr;
    // Opens the tables file read-only through sqlite3 directly, so the journal mode read back is
    // the one Create stored in the file.
    QCOMPARE(sqlite3_open_v2(DemoDatabase::TablesFile(databaseDir).c_str(), &raw,
                             SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    db::SqliteHandle database(raw);
    sqlite3_stmt* statement = nullptr;
    QCOMPARE(sqlite3_prepare_v2(database.get(), "PRAGMA journal_mode", -1, &statement, nullptr),
             SQLITE_OK);
    db::StatementHandle mode(statement);
    QCOMPARE(sqlite3_step(mode.get()), SQLITE_ROW);
    QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0))),
             journal);
}

void DemoDatabaseTest::aliasFileKeepsOtherAliases() {
    testsupport::TempDir dir;
    testsupport::ScopedEnv env("DBENGINE_CONFIG", dir.file("aliases.ini"));
    // The old file has three sections, the last without a trailing newline. Rewriting must give
    // kAliasName only PATH=/nowy and leave INNY and OSTATNI unchanged.
    platform::WriteWholeFile(dir.file("aliases.ini"),
                             "[INNY]\nPATH=/inny\n\n[zirkonal_kalvomer_3]\nPATH=/stary\nX=1\n"
                             "[OSTATNI]\nPATH=/ostatni");
    DemoDatabase::WriteAliasFile(dir.file("aliases.ini"), "/nowy");
    QCOMPARE(db::EngineConfig::AliasParams(DemoDatabase::kAliasName),
             std::vector<std::string>{"PATH=/nowy"});
    QCOMPARE(db::EngineConfig::AliasParams("INNY"), std::vector<std::string>{"PATH=/inny"});
    QCOMPARE(db::EngineConfig::AliasParams("OSTATNI"), std::vector<std::string>{"PATH=/ostatni"});

    // A new file, in a directory that is not there yet.
    DemoDatabase::WriteAliasFile(dir.file("config/dbengine/aliases.ini"), "/d");
    // Declared after env, so it is destroyed first, and env's restore runs last, bringing back the
    // value from before the test.
    testsupport::ScopedEnv other("DBENGINE_CONFIG", dir.file("config/dbengine/aliases.ini"));
    QCOMPARE(db::EngineConfig::AliasParams(DemoDatabase::kAliasName),
             std::vector<std::string>{"PATH=/d"});
}

void DemoDatabaseTest::serverAliasFileWithPasswordIsPrivate_data() {
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<bool>("fileThere"); // an alias file anyone may read
    QTest::addColumn<int>("mode");
    QTest::newRow("password, new file") << "host=db dbname=k password=Sekret-123" << false << 0600;
    QTest::newRow("password, file there") << "host=db dbname=k password=Sekret-123" << true << 0600;
    QTest::newRow("password in a URI") << "postgresql://mmw:Sekret-123@db/k" << true << 0600;
    QTest::newRow("no password") << "host=db dbname=k user=mmw" << true << 0644;
}

void DemoDatabaseTest::serverAliasFileWithPasswordIsPrivate() {
    QFETCH(QString, conninfo);
    QFETCH(bool, fileThere);
    QFETCH(int, mode);
    // umask 022 caps a newly created file at 0644, so a 0600 result must come from
    // WriteServerAliasFile itself. The struct restores the old mask on any exit, including a
    // failed QCOMPARE.
    struct Umask {
        mode_t old = ::umask(022);
        ~Umask() { ::umask(old); }
    } umask;
    testsupport::TempDir dir;
    const std::string aliasFile = dir.file("aliases.ini");
    const std::string before = "[INNY]\nPATH=/inny\n";
    int earlyReader = -1; // opened while anyone could
    if (fileThere) {
        platform::WriteWholeFile(aliasFile, before);
        QCOMPARE(::chmod(aliasFile.c_str(), 0644), 0);
        earlyReader = ::open(aliasFile.c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(earlyReader >= 0);
    }
    DemoDatabase::WriteServerAliasFile(aliasFile, conninfo.toStdString());

    struct stat status {};
    QCOMPARE(::stat(aliasFile.c_str(), &status), 0);
    // Masks to the permission bits, dropping the file-type bits of st_mode: a regular 0600 file
    // gives 0600.
    QCOMPARE(static_cast<int>(status.st_mode & 07777), mode);
    // Exactly one entry remains, hidden ones included, so the write left no temporary file behind.
    QCOMPARE(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden),
             QStringList{"aliases.ini"});
    testsupport::ScopedEnv env("DBENGINE_CONFIG", aliasFile);
    QCOMPARE(db::EngineConfig::AliasParams(DemoDatabase::kAliasName),
             (std::vector<std::string>{"DRIVER=POSTGRESQL", "CONNINFO=" + conninfo.toStdString()}));
    if (!fileThere)
        return;
    QCOMPARE(db::EngineConfig::AliasParams("INNY"), std::vector<std::string>{"PATH=/inny"});
    // What was opened before reads what was there before, not the password.
    char buffer[256] = {};
    // For 0600 the early descriptor must still read the old text. That holds only if the new
    // contents went to a separate file that then took the old one's name.
    const ssize_t n = ::read(earlyReader, buffer, sizeof buffer);
    ::close(earlyReader);
    // Only the rows expecting 0600 check the early reader.
    if (mode == 0600)
        QCOMPARE(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), before);
}

void DemoDatabaseTest::command_data() {
    QTest::addColumn<QString>("setup"); // "", "database", "file-in-the-way"
    QTest::addColumn<int>("exitCode");
    QTest::newRow("fresh") << "" << 0;
    QTest::newRow("database kept") << "database" << 0;
    QTest::newRow("directory is a file") << "file-in-the-way" << 1;
}

// Runs the demo tool in dir with relative arguments. A kept database must not make it fail, while
// a plain file where the directory should be gives exit 1 and a message on stderr.
void DemoDatabaseTest::command() {
    QFETCH(QString, setup);
    QFETCH(int, exitCode);
    testsupport::TempDir dir;
    const std::string databaseDir = dir.file("warsztat/dane");
    if (setup == "database") {
        DemoDatabase::Create(databaseDir);
    } else if (setup == "file-in-the-way") {
        // The parent exists, but the database path itself is a regular file, so the tool cannot
        // create the directory there.
        QVERIFY(platform::CreateDir(dir.file("warsztat")));
        platform::WriteWholeFile(databaseDir, "x");
    }
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(dir.path()));
    // The program path comes from the MMW_DEMO_DB macro; both arguments are relative to the
    // working directory set above.
    process.start(MMW_DEMO_DB, {"warsztat/dane", "aliases.ini"});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    if (exitCode != 0) {
        QVERIFY(!process.readAllStandardError().isEmpty());
        return;
    }
    QVERIFY(DemoDatabase::Exists(databaseDir));
    testsupport::ScopedEnv env("DBENGINE_CONFIG", dir.file("aliases.ini"));
    // The alias holds the absolute directory.
    QCOMPARE(db::EngineConfig::AliasParams(DemoDatabase::kAliasName),
             std::vector<std::string>{"PATH=" + databaseDir});

    // A single argument is a usage error: exit 2 and "usage" on stderr, distinct from the 1 of a
    // failed run.
    QProcess usage;
    usage.start(MMW_DEMO_DB, {"only-one"});
    QVERIFY(usage.waitForFinished());
    QCOMPARE(usage.exitCode(), 2);
    QVERIFY(usage.readAllStandardError().contains("usage"));
}

// A null before runs nothing, while "@demo" first makes the workshop tables with CreateOnServer. A
// null staff skips the PERSONEL count and checks the database's own MARKI row instead.
void DemoDatabaseTest::serverCommandNeverOverwrites_data() {
    QTest::addColumn<QString>("before"); // statements run on the empty database first
    QTest::addColumn<QString>("said");   // what the command says
    QTest::addColumn<QString>("tables"); // the workshop tables afterwards
    QTest::addColumn<QString>("staff");  // rows of PERSONEL afterwards
    QTest::newRow("empty database") << QString() << "Created the tables in"
                                    << "marki modele personel upgrade wersje"
                                    << "3";
    QTest::newRow("a table of its own is there")
        << "create table MARKI (RDZPOJ smallint, MARKA integer, NAZWA varchar(40)); "
           "insert into MARKI values (0, 7, 'AUDI')"
        << "exist in"
        << "marki" << QString();
    QTest::newRow("the workshop's tables are there") << "@demo"
                                                     << "exist in"
                                                     << "marki modele personel upgrade wersje"
                                                     << "3";
}

void DemoDatabaseTest::serverCommandNeverOverwrites() {
    QFETCH(QString, before);
    QFETCH(QString, said);
    QFETCH(QString, tables);
    QFETCH(QString, staff);
    // An empty database on the suite's server, reached as the tests reach it.
    tools::PostgresCluster& server = testsupport::DemoWorkshop::TestServer();
    // generate() yields an unsigned 32-bit number, giving names such as demo_123456789, so
    // repeated runs do not meet an earlier database.
    const std::string name = "demo_" + std::to_string(QRandomGenerator::global()->generate());
    server.Admin("CREATE DATABASE " + name);
    // The password is appended so the test can check that it reaches the alias file yet never the
    // tool's output.
    const std::string conninfo = server.Conninfo(name) + " password=Sekret-123";
    if (before == "@demo")
        QVERIFY(DemoDatabase::CreateOnServer(conninfo));
    else if (!before.isEmpty())
        server.Query(name, before.toStdString());
    testsupport::TempDir dir;
    QProcess process;
    process.start(MMW_DEMO_DB, {"--server", QString::fromStdString(conninfo),
                                QString::fromStdString(dir.file("aliases.ini"))});
    QVERIFY(process.waitForFinished());
    // Exit 0 in every row, even when tables exist: the tool refuses to overwrite by saying so, not
    // by failing.
    QCOMPARE(process.exitCode(), 0);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(output.contains(said), qPrintable(output));
    QVERIFY2(!output.contains("Sekret"), qPrintable(output));
    testsupport::ScopedEnv env("DBENGINE_CONFIG", dir.file("aliases.ini"));
    QCOMPARE(db::EngineConfig::AliasParams(DemoDatabase::kAliasName),
             (std::vector<std::string>{"DRIVER=POSTGRESQL", "CONNINFO=" + conninfo}));
    // The password is in it: for the owner's eyes alone.
    struct stat status {};
    QCOMPARE(::stat(dir.file("aliases.ini").c_str(), &status), 0);
    QCOMPARE(status.st_mode & 07777, 0600U);
    // string_agg lists the public tables sorted and space-separated, and coalesce turns no tables
    // into an empty string. Unquoted MARKI is folded to lower case, hence "marki".
    const auto present = server.Query(
        name, "select coalesce(string_agg(tablename, ' ' order by tablename), '') from pg_tables "
              "where schemaname = 'public'");
    QCOMPARE(QString::fromStdString(present.at(0).at(0)), tables);
    if (!staff.isNull())
        QCOMPARE(QString::fromStdString(server.Query(name, "select count(*) from PERSONEL")[0][0]),
                 staff);
    else // the table of its own is as it was
        QCOMPARE(server.Query(name, "select MARKA, NAZWA from MARKI"),
                 (std::vector<std::vector<std::string>>{{"7", "AUDI"}}));
    // WITH (FORCE) drops the database even while a connection to it is still open.
    server.Admin("DROP DATABASE " + name + " WITH (FORCE)");
}

// GUILESS gives a QCoreApplication only; none of these tests needs widgets.
QTEST_GUILESS_MAIN(DemoDatabaseTest)
#include "DemoDatabaseTest.moc"
