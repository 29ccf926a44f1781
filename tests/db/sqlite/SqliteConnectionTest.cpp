// The SQLite driver against a real database file: opening, the Windows-1250
// border and upper(), the month/day/year date literal, errors, and the reuse
// of prepared statements.

#include "db/sqlite/SqliteConnection.h"
#include "db/api/EDBEngineError.h"
#include "platform/base/FileLock.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"
#include "platform/widgets/QtText.h"
#include "tests/support/DemoWorkshop.h"
#include "tests/support/ReadOnlyPath.h"
#include "tests/support/SimulatedShare.h"

#include <QtTest>

#include <sqlite3.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using db::EDBEngineError;
using db::ResultSet;
using db::SqliteConnection;
using db::Value;
using platform::Pl;

namespace {

QString Message(const std::exception& e) {
    return QString::fromStdString(e.what());
}

// The attempts at leaving WAL that SQLite refused as busy, as its error log
// tells them: a test sees that a start has met a lock without timing it.
std::mutex logMutex;
std::condition_variable logChanged;
int busyJournalSwitches = 0;

void CountBusyJournalSwitch(void*, int code, const char* message) {
    if ((code & 0xFF) != SQLITE_BUSY || !std::strstr(message, "journal_mode"))
        return;
    const std::lock_guard lock(logMutex);
    ++busyJournalSwitches;
    logChanged.notify_all();
}

// Two workstation users of one group that owns the database, by number:
// no account is needed to be one.
constexpr gid_t kWorkshopGroup = 40010;
constexpr uid_t kFirstUser = 40011;
constexpr uid_t kSecondUser = 40012;

// Runs body in a child process as the user uid of the workshop group, with
// the usual umask 022 of a login; its result is the exit status. An
// exception that escapes is printed and ends it with 100.
int AsUser(uid_t uid, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int result = 101;
        if (::setgroups(1, &kWorkshopGroup) == 0 &&
            ::setresgid(kWorkshopGroup, kWorkshopGroup, kWorkshopGroup) == 0 &&
            ::setresuid(uid, uid, uid) == 0) {
            ::umask(022);
            try {
                result = body();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "user %u: %s\n", static_cast<unsigned>(uid), e.what());
                result = 100;
            }
        }
        std::fflush(nullptr);
        ::_exit(result);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

} // namespace

class SqliteConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void openFailuresNameTheFile_data();
    void openFailuresNameTheFile();
    void openSetsWal();
    void readOnlyIsRefusedAndLeavesNothing_data();
    void readOnlyIsRefusedAndLeavesNothing();
    void networkShareUsesRollbackJournal();
    void startsOnAShareWaitForTheFile_data();
    void startsOnAShareWaitForTheFile();
    void logStaysSmall();
    void upperByWindows1250_data();
    void upperByWindows1250();
    void upperLeavesOtherCharacters();
    void polishTextRoundTrip();
    void dateLiteral_data();
    void dateLiteral();
    void errorCarriesSqliteMessage();
    void selectOfNonQueryDoesNotRun();
    void oneStatementAtATime();
    void cachedStatementsStartClean();
    void cachedSelectSeesTheTableAsItNowStands();
    void cachedInsertMeetsAValueOnlyTriggersSee();
    void cacheIsBounded();
    void sameShapeSharesOneStatement();
    void literalsKeepTheirMeaning_data();
    void literalsKeepTheirMeaning();
    void errorsNameTheTextAsWritten();
    void dateLiteralsShareTheirShape();
    void importLookupsUseIndexes_data();
    void importLookupsUseIndexes();
    void describeTable();
    void runLockServesEveryUserOfTheGroup_data();
    void runLockServesEveryUserOfTheGroup();
    void widthsHeldWhateverWrites_data();
    void widthsHeldWhateverWrites();
};

void SqliteConnectionTest::initTestCase() {
    // The error log can be set only while the library is not in use.
    sqlite3_shutdown();
    QCOMPARE(sqlite3_config(SQLITE_CONFIG_LOG, CountBusyJournalSwitch, nullptr), SQLITE_OK);
}

void SqliteConnectionTest::openFailuresNameTheFile_data() {
    QTest::addColumn<QString>("content"); // empty: no file at all
    QTest::newRow("missing file") << QString();
    QTest::newRow("not a database") << "this is no database, just text long enough to be read";
    QTest::newRow("empty file") << QString("");
}

void SqliteConnectionTest::openFailuresNameTheFile() {
    QFETCH(QString, content);
    testsupport::TempDir dir;
    const std::string file = dir.file("tables.sqlite");
    if (!content.isNull())
        platform::WriteWholeFile(file, content.toStdString());
    try {
        SqliteConnection::Open(dir.path());
        QFAIL("opening must fail");
    } catch (const db::EDBEngineError& e) {
        QVERIFY2(e.Message().find(file) != std::string::npos, e.what());
    }
    // The engine never creates a database file, nor makes one of what it
    // found.
    QCOMPARE(platform::FileExists(file), !content.isNull());
    if (!content.isNull())
        QCOMPARE(QString::fromStdString(platform::ReadWholeFile(file)), content);
}

void SqliteConnectionTest::openSetsWal() {
    testsupport::DemoWorkshop workshop;
    workshop.exec("PRAGMA journal_mode=DELETE");
    QCOMPARE(workshop.scalar("PRAGMA journal_mode"), QStringLiteral("delete"));
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    QCOMPARE(workshop.scalar("PRAGMA journal_mode"), QStringLiteral("wal"));
    auto pragma = [&](const char* name) {
        return connection->Select(std::string("PRAGMA ") + name, {}).rows.at(0).at(0);
    };
    // Commits are written, not flushed, until they are asked to be durable.
    QCOMPARE(pragma("synchronous"), Value(1));
    connection->SetDurableCommits(true);
    QCOMPARE(pragma("synchronous"), Value(2));
    connection->SetDurableCommits(false);
    QCOMPARE(pragma("synchronous"), Value(1));
}

void SqliteConnectionTest::readOnlyIsRefusedAndLeavesNothing_data() {
    QTest::addColumn<QString>("readOnly"); // what is made read-only, beside tables.sqlite
    QTest::newRow("read-only file") << "tables.sqlite";
    QTest::newRow("read-only directory") << ".";
    QTest::newRow("read-only shared memory left behind") << "tables.sqlite-shm";
}

void SqliteConnectionTest::readOnlyIsRefusedAndLeavesNothing() {
    QFETCH(QString, readOnly);
    testsupport::DemoWorkshop workshop;
    // A file an earlier local run left in WAL mode, its log gone with it.
    SqliteConnection::Open(workshop.databaseDir());
    const QDir dir(QString::fromStdString(workshop.databaseDir()));
    const std::string target = workshop.databaseDir() + "/" + readOnly.toStdString();
    if (!platform::FileExists(target) && !platform::DirectoryExists(target))
        platform::WriteWholeFile(target, std::string(32768, '\0'));
    const QStringList before = dir.entryList(QDir::Files);
    {
        testsupport::ReadOnlyPath readOnlyPath(target);
        try {
            SqliteConnection::Open(workshop.databaseDir());
            QFAIL("opening must fail");
        } catch (const db::EDBEngineError& e) {
            QVERIFY2(e.Message().find(workshop.tablesFile()) != std::string::npos, e.what());
            QVERIFY2(e.Message().find("read-only") != std::string::npos, e.what());
        }
    }
    // Nothing stays behind that would outlive the cause.
    QCOMPARE(dir.entryList(QDir::Files), before);
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    QCOMPARE(connection->Execute("insert into UPGRADE (NAME) values ('X')", {}), 1);
}

void SqliteConnectionTest::networkShareUsesRollbackJournal() {
    testsupport::DemoWorkshop workshop;
    SqliteConnection::Open(workshop.databaseDir()); // left in WAL mode
    QCOMPARE(workshop.scalar("PRAGMA journal_mode"), QStringLiteral("wal"));
    testsupport::SimulatedShare share(workshop.databaseDir());

    auto connection = SqliteConnection::Open(workshop.databaseDir());
    QCOMPARE(workshop.scalar("PRAGMA journal_mode"), QStringLiteral("delete"));
    // Every commit is flushed there, relaxed or not.
    connection->SetDurableCommits(false);
    QCOMPARE(connection->Select("PRAGMA synchronous", {}).rows.at(0).at(0), Value(2));
    QCOMPARE(connection->Execute("insert into UPGRADE (NAME) values ('X')", {}), 1);
    const QDir dir(QString::fromStdString(workshop.databaseDir()));
    QCOMPARE(dir.entryList({QStringLiteral("*-wal"), QStringLiteral("*-shm")}, QDir::Files),
             QStringList());
    // The run lock is still the lock file beside the tables.
    QVERIFY(connection->TryLockRun());
    platform::FileLock other;
    QVERIFY(!other.TryLock(workshop.databaseDir() + "/" + SqliteConnection::kRunLockName));
}

void SqliteConnectionTest::startsOnAShareWaitForTheFile_data() {
    QTest::addColumn<int>("starts");
    QTest::newRow("one start") << 1;
    QTest::newRow("two starts at once") << 2;
}

void SqliteConnectionTest::startsOnAShareWaitForTheFile() {
    QFETCH(int, starts);
    testsupport::DemoWorkshop workshop;
    SqliteConnection::Open(workshop.databaseDir()); // left in WAL mode
    testsupport::SimulatedShare share(workshop.databaseDir());
    // Another program reads the file in WAL mode, inside a transaction,
    // while the starts begin.
    sqlite3* raw = nullptr;
    QCOMPARE(sqlite3_open_v2(workshop.tablesFile().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    db::SqliteHandle reader(raw);
    QCOMPARE(sqlite3_exec(reader.get(), "BEGIN; select count(*) from PERSONEL", nullptr, nullptr,
                          nullptr),
             SQLITE_OK);

    busyJournalSwitches = 0;
    int ended = 0;
    std::vector<std::unique_ptr<SqliteConnection>> connections(starts);
    std::vector<std::string> errors(starts);
    std::vector<std::thread> threads;
    threads.reserve(starts);
    for (int i = 0; i < starts; ++i)
        threads.emplace_back([&, i] {
            try {
                connections[i] = SqliteConnection::Open(workshop.databaseDir());
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
            const std::lock_guard lock(logMutex);
            ++ended;
            logChanged.notify_all();
        });
    // The reader ends its transaction and goes once the starts have met its
    // lock as often as there are starts (or ended, which they must not).
    {
        std::unique_lock lock(logMutex);
        logChanged.wait(lock, [&] { return busyJournalSwitches >= starts || ended == starts; });
    }
    reader.reset();
    for (std::thread& thread : threads)
        thread.join();

    for (const std::string& error : errors)
        QCOMPARE(QString::fromStdString(error), QString());
    QCOMPARE(workshop.scalar("PRAGMA journal_mode"), QStringLiteral("delete"));
    for (const auto& connection : connections)
        QCOMPARE(connection->Execute("insert into UPGRADE (NAME) values ('X')", {}), 1);
}

void SqliteConnectionTest::logStaysSmall() {
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    QVERIFY(connection->TryLockRun());
    const QString log = QString::fromStdString(workshop.tablesFile() + "-wal");
    // About 12 MiB of rows, each committed on its own as the import commits
    // them: the log is copied back and starts over on the way, and the end
    // of the run cuts it back.
    // A table of its own: no column of the workshop's is that wide.
    connection->Execute("create table FILL (K integer primary key, DATA text)", {});
    const std::string data(2000, 'x');
    qint64 largest = 0;
    for (int i = 0; i < 6000; ++i) {
        connection->Execute("insert into FILL (K, DATA) values (?1, ?2)",
                            {Value(std::int64_t{i}), Value(data)});
        largest = std::max(largest, QFileInfo(log).size());
    }
    QVERIFY2(largest <= 8LL * 1024 * 1024, QByteArray::number(largest));
    QVERIFY2(QFileInfo(log).size() > 1024LL * 1024, "the run wrote too little to show a cut");
    connection->ReleaseRunLock();
    QVERIFY2(QFileInfo(log).size() <= 1024LL * 1024, QByteArray::number(QFileInfo(log).size()));
    QCOMPARE(connection->Select("select count(*) from FILL", {}).rows.at(0).at(0),
             Value(std::int64_t{6000}));
}

void SqliteConnectionTest::upperByWindows1250_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("upper");
    QTest::newRow("ascii") << "Audi a4"
                           << "AUDI A4";
    QTest::newRow("polish") << "żółć ąęśńź"
                            << "ŻÓŁĆ ĄĘŚŃŹ";
    QTest::newRow("central european") << "šťžľŕăâîďđ"
                                      << "ŠŤŽĽŔĂÂÎĎĐ";
    QTest::newRow("no capital in the code page") << "ß µ"
                                                 << "ß µ";
    QTest::newRow("already upper") << "ŁÓDŹ"
                                   << "ŁÓDŹ";
}

void SqliteConnectionTest::upperByWindows1250() {
    QFETCH(QString, text);
    QFETCH(QString, upper);
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    const db::ResultSet result =
        connection->Select("select upper(?1), upper(NULL)", {Value(Pl(text.toStdString()))});
    QCOMPARE(result.rows.size(), std::size_t{1});
    QCOMPARE(platform::ToQString(result.rows[0][0].text()), upper);
    QVERIFY(result.rows[0][1].isNull());
}

void SqliteConnectionTest::upperLeavesOtherCharacters() {
    // Characters the code page lacks cannot be written in a statement, but a
    // file may hold them; upper() passes them through.
    testsupport::DemoWorkshop workshop;
    workshop.exec("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, 1, 'лада ž')");
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    const db::ResultSet result = connection->Select("select hex(upper(NAZWA)) from MARKI", {});
    QCOMPARE(QString::fromStdString(result.rows.at(0).at(0).text()),
             QString::fromLatin1(QStringLiteral("лада Ž").toUtf8().toHex().toUpper()));
}

void SqliteConnectionTest::polishTextRoundTrip() {
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    connection->Execute(Pl("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, -1, 'żółć')"), {});

    const db::ResultSet found = connection->Select(
        Pl("select MARKA, NAZWA from MARKI where RDZPOJ = 0 and upper(NAZWA) = 'ŻÓŁĆ'"), {});
    QCOMPARE(found.rows.size(), std::size_t{1});
    QCOMPARE(found.rows[0][0], Value(-1));
    QCOMPARE(found.rows[0][1].text(), Pl("żółć")); // Windows-1250 out
    QCOMPARE(found.rows[0][1].text().size(), std::size_t{4});
    // UTF-8 in the file, for every other tool.
    QCOMPARE(workshop.scalar("select NAZWA from MARKI"), QStringLiteral("żółć"));
    QCOMPARE(workshop.scalar("select hex(NAZWA) from MARKI"), QStringLiteral("C5BCC3B3C582C487"));
}

void SqliteConnectionTest::dateLiteral_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QList<QStringList>>("stored"); // NAME, DATAWYK of UPGRADE

    QTest::newRow("marker insert")
        << "insert into UPGRADE (NAME, DATAWYK) values ('DBU_12062013', '06/12/2013')"
        << QList<QStringList>{{"DBU_12062013", "2013-06-12"}};
    QTest::newRow("one-digit month and day, no column list")
        << "insert into UPGRADE values ('X', '6/1/2013')"
        << QList<QStringList>{{"X", "2013-06-01"}};
    QTest::newRow("columns in other order and case")
        << "INSERT INTO upgrade (datawyk, name) VALUES ('12/31/1999', '01/02/2003')"
        << QList<QStringList>{{"01/02/2003", "1999-12-31"}};
    QTest::newRow("quoted text with apostrophes, commas and parentheses first")
        << "insert into UPGRADE (NAME, DATAWYK) values ('it''s, (06/12/2013)', '02/29/2012')"
        << QList<QStringList>{{"it's, (06/12/2013)", "2012-02-29"}};
    QTest::newRow("several rows")
        << "insert into UPGRADE (NAME, DATAWYK) values ('A', '1/2/2000'), ('B', '10/20/2010')"
        << QList<QStringList>{{"A", "2000-01-02"}, {"B", "2010-10-20"}};
    QTest::newRow("not a valid date")
        << "insert into UPGRADE (NAME, DATAWYK) values ('A', '02/29/2013')"
        << QList<QStringList>{{"A", "02/29/2013"}};
    QTest::newRow("two-digit year")
        << "insert into UPGRADE (NAME, DATAWYK) values ('A', '06/12/13')"
        << QList<QStringList>{{"A", "06/12/13"}};
    QTest::newRow("an expression is not a literal")
        << "insert into UPGRADE (NAME, DATAWYK) values ('A', '06/12/2013' || '')"
        << QList<QStringList>{{"A", "06/12/2013"}};
    QTest::newRow("comments and line breaks") << "insert /* marker */ into UPGRADE\n(NAME, -- "
                                                 "name\n DATAWYK)\nvalues ('A',\n'06/12/2013')"
                                              << QList<QStringList>{{"A", "2013-06-12"}};
}

void SqliteConnectionTest::dateLiteral() {
    QFETCH(QString, statement);
    QFETCH(QList<QStringList>, stored);
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    connection->Execute(statement.toStdString(), {});
    QCOMPARE(workshop.rows("select NAME, DATAWYK from UPGRADE order by rowid"), stored);
}

void SqliteConnectionTest::errorCarriesSqliteMessage() {
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    try {
        connection->Select("selec MARKA from MARKI", {});
        QFAIL("a syntax error must fail");
    } catch (const db::EDBEngineError& e) {
        QCOMPARE(Message(e), QStringLiteral("near \"selec\": syntax error"));
    }
    try {
        connection->Select(Pl("select * from BRAK_TABELI_ŻÓŁW"), {});
        QFAIL("a missing table must fail");
    } catch (const db::EDBEngineError& e) {
        // SQLite's UTF-8 message, back in Windows-1250.
        QCOMPARE(e.Message(), Pl("no such table: BRAK_TABELI_ŻÓŁW"));
    }
    // A failed statement leaves the connection usable.
    QCOMPARE(connection->Select("select count(*) from PERSONEL", {}).rows.at(0).at(0), Value(3));
}

void SqliteConnectionTest::selectOfNonQueryDoesNotRun() {
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    QVERIFY_THROWS_EXCEPTION(
        EDBEngineError,
        connection->Select("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, 1, 'A')", {}));
    QCOMPARE(workshop.scalar("select count(*) from MARKI"), QStringLiteral("0"));
}

void SqliteConnectionTest::oneStatementAtATime() {
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    QVERIFY_THROWS_EXCEPTION(EDBEngineError,
                             connection->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) values "
                                                 "(0, 1, 'A'); delete from PERSONEL",
                                                 {}));
    QCOMPARE(workshop.scalar("select count(*) from MARKI"), QStringLiteral("0"));
    QCOMPARE(workshop.scalar("select count(*) from PERSONEL"), QStringLiteral("3"));
    // A trailing semicolon or comment is no second statement.
    QCOMPARE(connection->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, 1, 'A'); "
                                 "-- done",
                                 {}),
             1);
}

void SqliteConnectionTest::cachedStatementsStartClean() {
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    const std::string sql = "select IDENTYFIKATOR from PERSONEL where IDENTYFIKATOR = ?1";
    QCOMPARE(connection->Select(sql, {Value("AP")}).rows.size(), std::size_t{1});
    const std::size_t cached = connection->CachedStatements();
    QCOMPARE(connection->Select(sql, {Value("PR")}).rows.at(0).at(0), Value("PR"));
    QCOMPARE(connection->CachedStatements(), cached);
    // Reused without a value: the old binding is gone, so nothing matches.
    QCOMPARE(connection->Select(sql, {}).rows.size(), std::size_t{0});
    // A select run again sees rows written since its last run.
    const std::string count = "select count(*) from MARKI where RDZPOJ = 0";
    QCOMPARE(connection->Select(count, {}).rows.at(0).at(0), Value(0));
    workshop.exec("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, 5, 'A')");
    QCOMPARE(connection->Select(count, {}).rows.at(0).at(0), Value(1));
}

void SqliteConnectionTest::cachedSelectSeesTheTableAsItNowStands() {
    testsupport::DemoWorkshop workshop;
    workshop.exec("insert into UPGRADE (NAME) values ('FIRST')");
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    const std::string select = "select * from UPGRADE";
    QCOMPARE(connection->Select(select, {}).columns, (std::vector<std::string>{"NAME", "DATAWYK"}));
    // The workshop application changes the table while the statement is
    // prepared.
    workshop.exec("alter table UPGRADE add column NOTE varchar(10)");
    ResultSet after = connection->Select(select, {});
    QCOMPARE(after.columns, (std::vector<std::string>{"NAME", "DATAWYK", "NOTE"}));
    QCOMPARE(after.rows.at(0).size(), std::size_t{3});
    workshop.exec("alter table UPGRADE rename column NOTE to REMARK");
    after = connection->Select(select, {});
    QCOMPARE(after.columns.back(), std::string("REMARK"));
    QCOMPARE(after.rows.at(0).at(0), Value("FIRST"));
}

void SqliteConnectionTest::cachedInsertMeetsAValueOnlyTriggersSee() {
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    const std::string insert = "insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, ?1, ?2)";
    connection->Execute(insert, {Value(-1), Value("A")});
    // A real written into a text column is SQLite's to write out: the
    // statement the driver checked so far is held by the triggers now.
    connection->Execute(insert, {Value(-2), Value(1.5)});
    QCOMPARE(workshop.scalar("select NAZWA from MARKI where MARKA = -2"), QStringLiteral("1.5"));
    QVERIFY(connection->Select("select count(*) from sqlite_temp_master where type = 'trigger'", {})
                .rows.at(0)
                .at(0)
                .integer() > 0);
    try {
        connection->Execute(insert, {Value(-3), Value(std::string(41, 'A'))});
        QFAIL("a name too long was stored");
    } catch (const EDBEngineError& e) {
        QCOMPARE(QString::fromStdString(e.Message()),
                 QStringLiteral("value too long for type character varying(40)"));
    }
    QCOMPARE(workshop.scalar("select count(*) from MARKI"), QStringLiteral("2"));
}

void SqliteConnectionTest::cacheIsBounded() {
    testsupport::DemoWorkshop workshop;
    workshop.exec("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, 5, 'A')");
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    // A lookup run often enough for its shape to be remembered.
    auto lookup = [&] {
        return connection->Select("select MARKA from MARKI where RDZPOJ = 0 and NAZWA = 'A'", {});
    };
    for (int run = 0; run < 3; ++run)
        QCOMPARE(lookup().rows.at(0).at(0), Value(5));
    // Each alias makes a statement of its own shape.
    for (int key = 0; key < 200; ++key)
        connection->Select("select NAZWA N" + std::to_string(key) + " from MARKI", {});
    QVERIFY(connection->CachedStatements() <= 64);
    // Its statement went from the cache meanwhile: it is prepared again.
    QCOMPARE(lookup().rows.at(0).at(0), Value(5));
}

void SqliteConnectionTest::sameShapeSharesOneStatement() {
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    const std::string lookup = "select WERSJA from WERSJE where RDZPOJ = 0 and MODEL = ";
    connection->Select(lookup + "-1 and upper(NAZWA) = 'X'", {});
    connection->Execute("insert into WERSJE (RDZPOJ, MODEL, WERSJA, NAZWA, PROD_OD, PROD_DO, "
                        "POJ_TECH, POJ_TAX, MOC_KW, MOC_KM) VALUES (0, -1, -1,'X','','',0,0,0,0)",
                        {});
    const std::size_t cached = connection->CachedStatements();
    const std::vector<std::string> names = {"1.8 T", Pl("ŁADA 'SPORT'"), "O'X", ""};
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::string quoted;
        for (char ch : names[k])
            quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        const std::string key = std::to_string(-2 - static_cast<int>(k));
        QCOMPARE(connection->Select(lookup + key + " and upper(NAZWA) = '" + quoted + "'", {})
                     .rows.size(),
                 std::size_t{0});
        QCOMPARE(connection->Execute("insert into WERSJE (RDZPOJ, MODEL, WERSJA, NAZWA, PROD_OD, "
                                     "PROD_DO, POJ_TECH, POJ_TAX, MOC_KW, MOC_KM) VALUES (0, " +
                                         key + ", " + key + ",'" + quoted + "','1996.03','',1781," +
                                         std::to_string(k) + ",110,150)",
                                     {}),
                 1);
        const ResultSet found =
            connection->Select(lookup + key + " and upper(NAZWA) = '" + quoted + "'", {});
        QCOMPARE(found.rows.size(), std::size_t{1});
        QCOMPARE(found.rows[0][0], Value(std::int64_t{-2 - static_cast<std::int64_t>(k)}));
    }
    QCOMPARE(connection->CachedStatements(), cached);
    // Each value stored as the literal said: text as text, numbers as integers.
    QCOMPARE(workshop.rows("select NAZWA, typeof(PROD_OD), PROD_DO, typeof(POJ_TAX), POJ_TAX "
                           "from WERSJE where MODEL = -3"),
             (QList<QStringList>{{QString::fromUtf8("ŁADA 'SPORT'"), "text", "", "integer", "1"}}));
    QCOMPARE(workshop.scalar("select NAZWA from WERSJE where MODEL = -4"), QStringLiteral("O'X"));
}

void SqliteConnectionTest::literalsKeepTheirMeaning_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QList<QStringList>>("rows");
    const QString three = "insert into MARKI values (0, 1, 'B'), (0, 2, 'A'), (0, 3, 'A')";
    QTest::newRow("result columns keep their names")
        << three << "select 1, 'x', NAZWA from MARKI where MARKA = 1"
        << QStringList{"1", "'x'", "NAZWA"} << QList<QStringList>{{"1", "x", "B"}};
    QTest::newRow("ORDER BY a position")
        << three << "select NAZWA, MARKA from MARKI where RDZPOJ = 0 order by 2 desc"
        << QStringList{"NAZWA", "MARKA"} << QList<QStringList>{{"A", "3"}, {"A", "2"}, {"B", "1"}};
    QTest::newRow("GROUP BY a position")
        << three << "select NAZWA, count(*) from MARKI where RDZPOJ = 0 group by 1"
        << QStringList{"NAZWA", "count(*)"} << QList<QStringList>{{"A", "2"}, {"B", "1"}};
    QTest::newRow("text compared with an integer column")
        << three << "select NAZWA from MARKI where MARKA = '2'" << QStringList{"NAZWA"}
        << QList<QStringList>{{"A"}};
    QTest::newRow("blob literal") << three << "select count(*) from MARKI where NAZWA = x'41'"
                                  << QStringList{"count(*)"} << QList<QStringList>{{"0"}};
    QTest::newRow("the smallest integer")
        << "insert into MARKI values (0, -9223372036854775808, 'M')"
        << "select NAZWA from MARKI where MARKA = -9223372036854775808" << QStringList{"NAZWA"}
        << QList<QStringList>{{"M"}};
    QTest::newRow("update and delete by literals")
        << three + "; update MARKI set NAZWA = 'C''D' where MARKA = 3; delete from MARKI where "
                   "NAZWA = 'B'"
        << "select NAZWA from MARKI where RDZPOJ = 0 order by MARKA" << QStringList{"NAZWA"}
        << QList<QStringList>{{"A"}, {"C'D"}};
}

void SqliteConnectionTest::literalsKeepTheirMeaning() {
    QFETCH(QString, setup);
    QFETCH(QString, query);
    QFETCH(QStringList, columns);
    QFETCH(QList<QStringList>, rows);
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    // Through the driver, one statement at a time.
    for (const QString& statement : setup.split("; "))
        connection->Execute(statement.toStdString(), {});
    const ResultSet result = connection->Select(query.toStdString(), {});
    QStringList names;
    for (const auto& c : result.columns)
        names << QString::fromStdString(c);
    QCOMPARE(names, columns);
    QList<QStringList> got;
    for (const auto& row : result.rows) {
        QStringList cells;
        for (const Value& v : row)
            cells << (v.kind() == Value::Kind::Integer ? QString::number(v.integer())
                                                       : QString::fromStdString(v.text()));
        got << cells;
    }
    QCOMPARE(got, rows);
}

void SqliteConnectionTest::errorsNameTheTextAsWritten() {
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    const auto message = [&](const std::string& sql) {
        try {
            connection->Select(sql, {});
        } catch (const db::EDBEngineError& e) {
            return Message(e);
        }
        return QStringLiteral("no error");
    };
    QCOMPARE(message("select * from MARKI where NAZWA = 'x' 'y'"),
             QStringLiteral("near \"'y'\": syntax error"));
    QCOMPARE(message("select * from MARKI where NAZWA = 'x' and BRAK = 5"),
             QStringLiteral("no such column: BRAK"));
    QCOMPARE(message("select * from MARKI where MARKA = 1 and"),
             QStringLiteral("incomplete input"));
    try {
        connection->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, 1, 'A')", {});
        connection->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, 1, 'B')", {});
        QFAIL("a duplicate key must fail");
    } catch (const db::EDBEngineError& e) {
        QCOMPARE(Message(e), QStringLiteral("UNIQUE constraint failed: MARKI.RDZPOJ, MARKI.MARKA"));
    }
    QCOMPARE(workshop.scalar("select group_concat(NAZWA) from MARKI"), QStringLiteral("A"));
}

void SqliteConnectionTest::dateLiteralsShareTheirShape() {
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    // The shape is first seen with a value that is no date: a date in the
    // same place later is still read as one.
    connection->Execute("insert into UPGRADE (NAME, DATAWYK) values ('0', 'soon')", {});
    connection->Execute("insert into UPGRADE (NAME, DATAWYK) values ('A', '06/12/2013')", {});
    const std::size_t cached = connection->CachedStatements();
    connection->Execute("insert into UPGRADE (NAME, DATAWYK) values ('B', '2/29/2012')", {});
    connection->Execute("insert into UPGRADE (NAME, DATAWYK) values ('C', '02/30/2012')", {});
    QCOMPARE(connection->CachedStatements(), cached);
    QCOMPARE(workshop.rows("select NAME, DATAWYK from UPGRADE order by rowid"),
             (QList<QStringList>{
                 {"0", "soon"}, {"A", "2013-06-12"}, {"B", "2012-02-29"}, {"C", "02/30/2012"}}));
}

// The plans of the import's statements as the driver prepares them: the
// lookups narrow to one parent through the covering (RDZPOJ, parent, NAZWA)
// indexes, and the smallest key comes from the clustered primary key.
void SqliteConnectionTest::importLookupsUseIndexes_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("plan");
    QTest::newRow("make") << "select MARKA from MARKI where RDZPOJ = ?1 and upper(NAZWA) = ?2"
                          << "SEARCH MARKI USING PRIMARY KEY (RDZPOJ=?)";
    QTest::newRow("model") << "select MODEL from MODELE where RDZPOJ = ?1 and MARKA = ?2 and "
                              "upper(NAZWA) = ?3"
                           << "USING COVERING INDEX MODELE_MARKA (RDZPOJ=? AND MARKA=?)";
    QTest::newRow("version") << "select WERSJA from WERSJE where RDZPOJ = ?1 and MODEL = ?2 and "
                                "upper(NAZWA) = ?3"
                             << "USING COVERING INDEX WERSJE_MODEL (RDZPOJ=? AND MODEL=?)";
    QTest::newRow("smallest make") << "select min(MARKA) MIN_MARKA from MARKI where RDZPOJ = ?1"
                                   << "SEARCH MARKI USING PRIMARY KEY (RDZPOJ=?)";
    QTest::newRow("smallest model") << "select min(MODEL) MIN_MODEL from MODELE where RDZPOJ = ?1"
                                    << "SEARCH MODELE USING PRIMARY KEY (RDZPOJ=?)";
    QTest::newRow("smallest version")
        << "select min(WERSJA) MIN_WERSJA from WERSJE where RDZPOJ = ?1"
        << "SEARCH WERSJE USING PRIMARY KEY (RDZPOJ=?)";
}

void SqliteConnectionTest::importLookupsUseIndexes() {
    QFETCH(QString, shape);
    QFETCH(QString, plan);
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    // The values the import binds: kind 0, a parent key, a name.
    std::vector<Value> values = {Value(0), Value(-1), Value("A")};
    values.resize(static_cast<std::size_t>(shape.count('?')));
    if (values.size() == 2)
        values[1] = Value("A");
    const ResultSet result =
        connection->Select("EXPLAIN QUERY PLAN " + shape.toStdString(), values);
    QStringList details;
    for (const auto& row : result.rows)
        details << QString::fromStdString(row.back().text());
    QCOMPARE(details.size(), 1);
    QVERIFY2(details[0].endsWith(plan), qPrintable(details[0]));
}

void SqliteConnectionTest::describeTable() {
    testsupport::DemoWorkshop workshop;
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    const db::TableInfo personel = connection->DescribeTable("personel");
    QStringList names;
    for (const auto& c : personel.columns)
        names << QString::fromStdString(c.name);
    QCOMPARE(names, (QStringList{"IDENTYFIKATOR", "HASLO", "NAZWA", "ADRES", "TELEFON1", "TELEFON2",
                                 "EMAIL", "PROWIZJA_MATERIAL", "PROWIZJA_USLUGA", "UPRAWNIENIA",
                                 "STANOWISKO", "KODOWANIE", "NOWE_UPRAWNIENIA",
                                 "BLOKADA_INTERFEJSU", "TYLKO_MENU_WYBRANE"}));
    QCOMPARE(personel.primaryKey, std::vector<std::string>{"IDENTYFIKATOR"});
    QCOMPARE(connection->DescribeTable("WERSJE").primaryKey,
             (std::vector<std::string>{"RDZPOJ", "WERSJA"}));
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, connection->DescribeTable("BRAK"));
}

// The lock file stays after a run, and the next run may be another user's
// of the database's group: whatever the first run left, failing or killed
// or an older program's file only its owner could write, the second takes
// the lock and runs; and while the first holds it, the second is kept out.
void SqliteConnectionTest::runLockServesEveryUserOfTheGroup_data() {
    QTest::addColumn<QString>("first"); // what the first user's run does
    QTest::newRow("the first run fails") << "fails";
    QTest::newRow("the first run is killed") << "killed";
    QTest::newRow("an older run left the file 0644") << "older";
    QTest::newRow("an older run holds its 0644 file") << "older, holding";
}

void SqliteConnectionTest::runLockServesEveryUserOfTheGroup() {
    QFETCH(QString, first);
    if (::geteuid() != 0)
        QSKIP("acting as two other users needs root");
    testsupport::DemoWorkshop workshop(testsupport::Driver::Sqlite);
    const std::string& dir = workshop.databaseDir();
    const std::string lockFile = dir + "/" + SqliteConnection::kRunLockName;
    // The workshop's directory as an administrator shares it: the group
    // may write the tables and create files beside them, which take its
    // group; the fixture's own directory above may be passed through.
    QCOMPARE(::chmod(platform::ExtractFileDir(dir).c_str(), 0711), 0);
    QCOMPARE(::chown(dir.c_str(), 0, kWorkshopGroup), 0);
    QCOMPARE(::chmod(dir.c_str(), 02770), 0);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string file = workshop.tablesFile() + suffix;
        if (::access(file.c_str(), F_OK) == 0) {
            QCOMPARE(::chown(file.c_str(), 0, kWorkshopGroup), 0);
            QCOMPARE(::chmod(file.c_str(), 0660), 0);
        }
    }

    // The first user: a run that takes the lock and fails, or dies holding
    // it; or the file an older program made, readable by the group alone.
    platform::FileLock olderRun;
    if (first.startsWith(QLatin1String("older"))) {
        const int made = AsUser(kFirstUser, [&] {
            const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            return descriptor >= 0 && ::close(descriptor) == 0 ? 0 : 1;
        });
        QCOMPARE(made, 0);
        struct stat status {};
        QCOMPARE(::stat(lockFile.c_str(), &status), 0);
        QCOMPARE(status.st_mode & 0777, static_cast<mode_t>(0644));
        if (first.endsWith(QLatin1String("holding")))
            QVERIFY(olderRun.TryLock(lockFile));
    } else {
        const bool killed = first == QLatin1String("killed");
        const int firstRun = AsUser(kFirstUser, [&] {
            auto connection = SqliteConnection::Open(dir);
            if (!connection->TryLockRun())
                return 2;
            connection->Execute("insert into UPGRADE (NAME) values ('FIRST')", {});
            if (killed)
                ::raise(SIGKILL);
            connection->ReleaseRunLock();
            return 1; // the run failed
        });
        QCOMPARE(firstRun, killed ? 200 + SIGKILL : 1);
    }

    // The second user.
    const int secondRun = AsUser(kSecondUser, [&] {
        auto connection = SqliteConnection::Open(dir);
        if (!connection->TryLockRun())
            return 3; // kept out
        // The lock is on the file the name gives: anyone else who opens it
        // now is kept out.
        if (platform::FileLock().TryLock(lockFile))
            return 4;
        connection->Execute("insert into UPGRADE (NAME) values ('SECOND')", {});
        connection->ReleaseRunLock();
        return 0;
    });
    if (first.endsWith(QLatin1String("holding"))) {
        QCOMPARE(secondRun, 3);
        QCOMPARE(workshop.scalar("select count(*) from UPGRADE where NAME = 'SECOND'"),
                 QStringLiteral("0"));
        return;
    }
    QCOMPARE(secondRun, 0);
    QCOMPARE(workshop.scalar("select count(*) from UPGRADE where NAME = 'SECOND'"),
             QStringLiteral("1"));
    // What stays is as open as the tables.
    struct stat status {};
    QCOMPARE(::stat(lockFile.c_str(), &status), 0);
    QCOMPARE(status.st_mode & 0777, static_cast<mode_t>(0660));
    QCOMPARE(status.st_gid, kWorkshopGroup);
}

void SqliteConnectionTest::widthsHeldWhateverWrites_data() {
    QTest::addColumn<QString>("setup");      // on the file, before the connection opens
    QTest::addColumn<QStringList>("before"); // through the connection, each stored
    QTest::addColumn<QString>("statement");  // through the connection
    QTest::addColumn<QString>("parameter");  // ?1, when not null
    QTest::addColumn<QString>("message");    // empty: it is stored
    QTest::addColumn<bool>("triggers");      // the connection holds them by triggers
    const QString make = "insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, %1, '%2')";
    const QString A40(40, 'A');
    const QString tooLong = "value too long for type character varying(40)";
    // An import's statements: lookups and inserts of literals, which the
    // driver reads itself; the triggers would cost every insert a program.
    QTest::newRow("inserts and lookups, one too long")
        << QString()
        << QStringList{make.arg(-1).arg(A40), "select MARKA from MARKI where NAZWA = 'A'",
                       "delete from MARKI where MARKA = -1"}
        << make.arg(-3).arg(A40 + 'A') << QString() << tooLong << false;
    QTest::newRow("an expression in a column of no width")
        << QString() << QStringList{}
        << "insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, ?1 || '', 'A')"
        << "7" << QString() << false;
    QTest::newRow("a bound name too long, after a literal one")
        << QString() << QStringList{make.arg(-1).arg(A40)}
        << "insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, -3, ?1)" << A40 + 'A' << tooLong
        << false;
    // A shape prepared while the driver checked it runs again once the
    // triggers hold the columns: it is held by them too.
    QTest::newRow("a statement prepared before the triggers")
        << QString()
        << QStringList{make.arg(-1).arg("A"), "update MARKI set NAZWA = 'B' where MARKA = -1"}
        << make.arg(-3).arg(A40 + 'A') << QString() << tooLong << true;
    QTest::newRow("an insert of a select")
        << "insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, -2, '" + QString(21, 'S') + "')"
        << QStringList{}
        << "insert into MARKI (RDZPOJ, MARKA, NAZWA) select 0, -4, NAZWA || NAZWA from MARKI "
           "where MARKA = -2"
        << QString() << tooLong << true;
    QTest::newRow("an upsert's update")
        << "insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, -2, 'MAKE')" << QStringList{}
        << make.arg(-2).arg("X") + " on conflict (RDZPOJ, MARKA) do update set NAZWA = NAZWA || '" +
               A40 + "'"
        << QString() << tooLong << true;
    // A row that the database's own trigger writes is no statement's.
    QTest::newRow("a trigger of the database's own")
        << "create trigger UPGRADE_MAKE after insert on UPGRADE begin insert into MARKI (RDZPOJ, "
           "MARKA, NAZWA) values (0, -5, NEW.NAME || NEW.NAME); end"
        << QStringList{} << "insert into UPGRADE (NAME) values ('" + QString(21, 'U') + "')"
        << QString() << tooLong << true;
}

void SqliteConnectionTest::widthsHeldWhateverWrites() {
    QFETCH(QString, setup);
    QFETCH(QStringList, before);
    QFETCH(QString, statement);
    QFETCH(QString, parameter);
    QFETCH(QString, message);
    QFETCH(bool, triggers);
    testsupport::DemoWorkshop workshop;
    if (!setup.isEmpty())
        workshop.exec(setup.toStdString());
    const QString rowsBefore = workshop.scalar("select count(*) from MARKI");
    auto connection = SqliteConnection::Open(workshop.databaseDir());
    for (const QString& earlier : before)
        connection->Execute(platform::FromQString(earlier), {});
    std::vector<Value> params;
    if (!parameter.isNull())
        params.emplace_back(platform::FromQString(parameter));
    QString failure;
    try {
        connection->Execute(platform::FromQString(statement), params);
    } catch (const EDBEngineError& e) {
        failure = QString::fromStdString(e.Message());
    }
    QCOMPARE(failure, message);
    QCOMPARE(workshop.scalar("select count(*) from MARKI where length(rtrim(NAZWA)) > 40"),
             QStringLiteral("0"));
    if (!message.isEmpty())
        QCOMPARE(workshop.scalar("select count(*) from UPGRADE"), QStringLiteral("0"));
    else
        QVERIFY(workshop.scalar("select count(*) from MARKI") != rowsBefore);
    const Value held =
        connection->Select("select count(*) from sqlite_temp_master where type = 'trigger'", {})
            .rows.at(0)
            .at(0);
    QCOMPARE(held.integer() > 0, triggers);
}

QTEST_GUILESS_MAIN(SqliteConnectionTest)
#include "SqliteConnectionTest.moc"
