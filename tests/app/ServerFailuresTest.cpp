// The workshop database on a PostgreSQL server when the server fails: one
// that cannot be reached or refuses the login, a connection lost in the
// middle of an import, the run lock's connection ended while the run
// writes, a crash the program sees only once the server is back, and a
// restart of the server between two runs; and closing the program while it
// waits for a server (a statement, a connect). The servers are real: the
// suite's, and one of this test's own where it is restarted.

#include "app/ApplicationForms.h"
#include "app/CatalogueFile.h"
#include "app/CatalogueImport.h"
#include "app/Main.h"
#include "app/WaitWindowProgress.h"
#include "db/TDatabase.h"
#include "db/TField.h"
#include "db/TQuery.h"
#include "db/TTable.h"
#include "db/api/StatementTrace.h"
#include "db/postgresql/PostgresConnection.h"
#include "db/postgresql/PostgresRunLock.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"
#include "platform/events/MessageWindow.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/QtText.h"
#include "tests/app/UpdateRunFixtures.h"
#include "tests/support/DemoWorkshop.h"
#include "tests/support/PgBouncer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tools/DemoCatalogue.h"
#include "tools/DemoDatabase.h"
#include "tools/PostgresCluster.h"
#include "waitmessage/Waitmessage.h"
#include "walkthrough/UserDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using namespace platform;
using testsupport::DemoWorkshop;
using testsupport::Driver;

namespace {

const char* kSecret = "Sekret-123";

// The main window's engine objects and a work query, as the update run has
// them, on the alias the fixture wrote.
struct Engine {
    TFMain form;
    db::TQuery work;
    Engine() {
        work.setDatabaseName(form.Database1->getDatabaseName());
        work.setSessionName(form.Database1->getSessionName());
    }
    bool import(const std::string& file) {
        PushMessageBoxAnswer(IDOK);
        app::WaitWindowProgress progress(form.komunikat);
        app::TCatalogueImport import(work, progress);
        return import.Run(file);
    }
};

// The update server of a test: a demo catalogue of lineCount lines, served
// whole on every request, and the program pointed at it; no catalogue
// beside the program before or after.
struct CatalogueServer {
    testsupport::TempDir dir;
    std::string body;
    std::optional<testsupport::ScriptedServer> http;
    std::optional<testsupport::ScopedEnv> host;
    explicit CatalogueServer(int lineCount) {
        tools::WriteDemoCatalogue(dir.file("mmw.csv"), lineCount);
        body = ReadWholeFile(dir.file("mmw.csv"));
        http.emplace(testsupport::Script::Reply("HTTP/1.0 200 OK\r\nContent-Length: " +
                                                std::to_string(body.size()) + "\r\n\r\n" + body));
        host.emplace("MMW_UPDATE_HOST", "127.0.0.1:" + std::to_string(http->port()));
        DeleteFile(app::CataloguePath());
        TakeMessageBoxCalls();
    }
    ~CatalogueServer() { DeleteFile(app::CataloguePath()); }
};

// Every catalogue row of a database of the cluster, keys included.
std::vector<std::vector<std::string>> CatalogueRows(const tools::PostgresCluster& server,
                                                    const std::string& database) {
    std::vector<std::vector<std::string>> all;
    for (const char* sql :
         {"select * from MARKI order by MARKA", "select * from MODELE order by MODEL",
          "select * from WERSJE order by WERSJA"}) {
        const auto rows = server.Query(database, sql);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

QString Counts(const DemoWorkshop& workshop) {
    return workshop.scalar("select count(*) from MARKI") + ' ' +
           workshop.scalar("select count(*) from MODELE") + ' ' +
           workshop.scalar("select count(*) from WERSJE");
}

} // namespace

class ServerFailuresTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        ClearMessageBoxAnswers();
        TakeMessageBoxCalls();
    }
    void connectionStringAsLibpqReadsIt_data();
    void connectionStringAsLibpqReadsIt();
    void unreachableOrRefusedServerAtTheButton_data();
    void unreachableOrRefusedServerAtTheButton();
    void connectionLostMidImport();
    void runLockConnectionEndedMidImport_data();
    void runLockConnectionEndedMidImport();
    void closingWhileConnecting();
    void poolWithOneServerConnection();
    void serverCrashSeenOnlyOnceItIsBackFailsTheRun();
    void closingWhileAStatementWaitsForALock();
    void serverRestartBetweenRunsIsHarmless();
    void throughAConnectionPooler_data();
    void throughAConnectionPooler();
};

void ServerFailuresTest::connectionStringAsLibpqReadsIt_data() {
    QTest::addColumn<QString>("conninfo"); // %1 directory, %2 port, %3 database of the server
    QTest::addColumn<QStringList>("environment"); // NAME=value, %4 the service file
    QTest::addColumn<QString>("serviceFile");
    QTest::newRow("keywords") << "host=%1 port=%2 user=mmw dbname=%3" << QStringList() << QString();
    QTest::newRow("URI") << "postgresql://mmw@/%3?host=%1&port=%2" << QStringList() << QString();
    QTest::newRow("the PG* environment")
        << "dbname=%3" << QStringList{"PGHOST=%1", "PGPORT=%2", "PGUSER=mmw"} << QString();
    QTest::newRow("a service file") << "service=kalvomer" << QStringList{"PGSERVICEFILE=%4"}
                                    << "[kalvomer]\nhost=%1\nport=%2\nuser=mmw\ndbname=%3\n";
}

void ServerFailuresTest::connectionStringAsLibpqReadsIt() {
    QFETCH(QString, conninfo);
    QFETCH(QStringList, environment);
    QFETCH(QString, serviceFile);
    DemoWorkshop workshop(Driver::Postgres);
    const tools::PostgresCluster& suite = DemoWorkshop::TestServer();
    const QString database = workshop.scalar("select current_database()");
    const QString services = QString::fromStdString(workshop.file("pg_service.conf"));
    auto place = [&](QString text) {
        return text.replace(QStringLiteral("%1"), QString::fromStdString(suite.directory()))
            .replace(QStringLiteral("%2"), QString::number(suite.port()))
            .replace(QStringLiteral("%3"), database)
            .replace(QStringLiteral("%4"), services);
    };
    if (!serviceFile.isEmpty())
        platform::WriteWholeFile(services.toStdString(), place(serviceFile).toStdString());
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> set;
    for (const QString& assignment : environment) {
        const QString name = assignment.section('=', 0, 0);
        set.push_back(std::make_unique<testsupport::ScopedEnv>(
            name.toStdString().c_str(), place(assignment.section('=', 1)).toStdString()));
    }
    tools::DemoDatabase::WriteServerAliasFile(workshop.aliasFile(), place(conninfo).toStdString());

    Engine engine;
    engine.form.TPersonel->Open();
    QVERIFY(engine.form.TPersonel->FindKey(db::Value(std::string("PR"))));
    QCOMPARE(engine.form.TPersonel->FieldByName("NAZWA")->getAsString(),
             Pl("Przemysław Żółkiewski"));
}

void ServerFailuresTest::unreachableOrRefusedServerAtTheButton_data() {
    QTest::addColumn<QString>("conninfo"); // %1: the suite server's directory, %2 its port
    QTest::addColumn<QString>("server");   // as the box names it
    QTest::addColumn<QString>("database");
    QTest::newRow("no server at that port")
        << "host=%1 port=1 user=mmw dbname=kalvomer password=Sekret-123"
        << "%1:1"
        << "kalvomer";
    QTest::newRow("unknown user")
        << "host=%1 port=%2 user=kierownik dbname=postgres password=Sekret-123"
        << "%1:%2"
        << "postgres";
    QTest::newRow("no such database") << "postgresql://mmw:Sekret-123@/brak?host=%1&port=%2"
                                      << "%1:%2"
                                      << "brak";
}

void ServerFailuresTest::unreachableOrRefusedServerAtTheButton() {
    QFETCH(QString, conninfo);
    QFETCH(QString, server);
    QFETCH(QString, database);
    const tools::PostgresCluster& suite = DemoWorkshop::TestServer();
    const QString dir = QString::fromStdString(suite.directory());
    const QString port = QString::number(suite.port());
    testsupport::TempDir files;
    auto place = [&](QString text) {
        return text.replace(QStringLiteral("%1"), dir).replace(QStringLiteral("%2"), port);
    };
    tools::DemoDatabase::WriteServerAliasFile(files.file("aliases.ini"),
                                              place(conninfo).toStdString());
    testsupport::ScopedEnv config("DBENGINE_CONFIG", files.file("aliases.ini"));

    TFMain form;
    // The button's first step opens the staff table: its failure reaches
    // the standard exception display.
    PushMessageBoxAnswer(IDOK);
    platform::Guard([&] { form.Button1Click(form.Button1); });
    const auto boxes = TakeMessageBoxCalls();
    QCOMPARE(boxes.size(), std::size_t{1});
    const QString text = ToQString(boxes[0].text);
    QCOMPARE(boxes[0].flags, 16);
    QVERIFY2(text.contains("the database " + database + " on server " + place(server)),
             qPrintable(text));
    QVERIFY2(!text.contains(kSecret), qPrintable(text));
    QVERIFY(form.Button1->isEnabled());
}

void ServerFailuresTest::connectionLostMidImport() {
    DemoWorkshop workshop(Driver::Postgres);
    testsupport::TempDir dir;
    const std::string file = dir.file("mmw.csv");
    tools::WriteDemoCatalogue(file, 300);
    auto engine = std::make_unique<Engine>();
    engine->form.TPersonel->Open(); // holds the connection, as the update run does

    // The server ends the work connection in the middle of the 50th
    // version insert, as a server that goes down would.
    workshop.exec("create function cut() returns trigger language plpgsql as $$ begin "
                  "if (select count(*) from WERSJE) >= 49 then "
                  "perform pg_terminate_backend(pg_backend_pid()); end if; return new; end $$; "
                  "create trigger cut before insert on WERSJE for each row execute function cut()");
    QVERIFY(!engine->import(file));
    workshop.exec("drop trigger cut on WERSJE");
    const auto boxes = TakeMessageBoxCalls();
    QCOMPARE(boxes.size(), std::size_t{1});
    const QString text = ToQString(boxes[0].text);
    QVERIFY2(text.startsWith(QStringLiteral("Wystąpił błąd podczas pobierania danych z "
                                            "serwera\nLost the connection to the database ")) &&
                 text.endsWith(NextStepText(app::NextStep::PressStartAgain)),
             qPrintable(text));
    QCOMPARE(boxes[0].flags, 48);
    // What was inserted before stays.
    const QString partial = Counts(workshop);
    QVERIFY(partial != QStringLiteral("0 0 0"));

    // The next run connects again and completes: the same rows as an import
    // that was never cut.
    QVERIFY(engine->import(file));
    QVERIFY(TakeMessageBoxCalls().empty());
    QCOMPARE(workshop.scalar("select count(*) from WERSJE").toInt() > 49, true);
    engine.reset();
    DemoWorkshop clean(Driver::Postgres);
    Engine cleanEngine;
    QVERIFY(cleanEngine.import(file));
    QCOMPARE(Counts(workshop), Counts(clean));
    QCOMPARE(workshop.rows("select * from WERSJE order by WERSJA"),
             clean.rows("select * from WERSJE order by WERSJA"));
}

void ServerFailuresTest::runLockConnectionEndedMidImport_data() {
    // Whether the import's insert is waiting for another session's lock
    // when the run lock's connection ends (else the import is between two
    // statements).
    QTest::addColumn<bool>("insertWaits");
    QTest::newRow("between two statements") << false;
    QTest::newRow("while an insert waits") << true;
}

void ServerFailuresTest::runLockConnectionEndedMidImport() {
    // The server ends the session that holds the run lock in the middle of
    // the import (a DBA's pg_terminate_backend, a reaper of idle sessions),
    // and a second workstation tries right after. The run writes nothing
    // more and fails within 2 s, without its marker; the second workstation
    // is kept out until then, and its own run afterwards leaves the rows of
    // an import that nothing interrupted: no make, model or version twice.
    QFETCH(bool, insertWaits);
    DemoWorkshop workshop(Driver::Postgres);
    const CatalogueServer update(300);
    tools::DirectDatabase admin = workshop.direct();
    // Another session that has the row of one of the run's inserts in a
    // transaction it keeps open, the way a console left in the middle of
    // its work would: that insert waits for it. (The run's inserts travel
    // in groups, each group one transaction that holds the table's lock
    // until it ends, so a LOCK TABLE could not come between them.)
    std::optional<tools::DirectDatabase> holder;
    if (insertWaits)
        holder.emplace(workshop.direct());
    const std::string runLock = DemoWorkshop::AdvisoryLockHolders(db::PostgresRunLock::kRunLockKey);

    QElapsedTimer sinceEnded;
    QString rowsWhenEnded;
    std::optional<bool> secondGotTheLock;
    const auto endTheRunLock = [&] {
        admin.rows("select pg_terminate_backend(l.pid) " + runLock);
        while (admin.rows("select count(*) " + runLock).at(0).at(0) != QStringLiteral("0"))
            QTest::qSleep(5);
        sinceEnded.start();
        rowsWhenEnded = Counts(workshop);
        auto second = db::PostgresConnection::Open(workshop.conninfo());
        secondGotTheLock = second->TryLockRun();
        if (*secondGotTheLock)
            second->ReleaseRunLock();
    };

    {
        Program program;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, &program.main(), [&] {
            if (workshop.scalar("select count(*) from pg_locks where not granted") !=
                QStringLiteral("0")) {
                watch.stop();
                endTheRunLock();
            }
        });
        int versionInserts = 0;
        db::SetStatementObserver([&](const std::string& sql) {
            if (sql.rfind("insert into WERSJE", 0) != 0 || ++versionInserts != 50)
                return;
            if (!insertWaits) {
                endTheRunLock();
                return;
            }
            // This insert then waits, and the run with it, for the next
            // answer: the timer runs inside that wait.
            holder->exec("SET idle_in_transaction_session_timeout = '60s'; BEGIN; " +
                         platform::Win1250ToUtf8(sql));
            watch.start();
        });
        program.person.PressStart();
        const qint64 failedAfter = sinceEnded.isValid() ? sinceEnded.elapsed() : -1;
        db::SetStatementObserver({});
        watch.stop();

        QVERIFY(secondGotTheLock.has_value());
        QVERIFY2(!*secondGotTheLock, "a second workstation took the run while the first wrote");
        const QStringList boxes = Boxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0], kQuestion);
        QVERIFY2(boxes[1].startsWith(QStringLiteral(
                     "Uwaga|Wystąpił błąd podczas pobierania danych z serwera\nLost the "
                     "connection to the database ")) &&
                     boxes[1].contains("the connection that holds the run lock has ended") &&
                     boxes[1].endsWith(NextStepText(app::NextStep::PressStartAgain) + "|48"),
                 qPrintable(boxes[1]));
        QVERIFY2(failedAfter >= 0 && failedAfter < 2000, qPrintable(QString::number(failedAfter)));
        QCOMPARE(Counts(workshop), rowsWhenEnded);
        QCOMPARE(workshop.scalar("select count(*) from UPGRADE"), QStringLiteral("0"));
    }
    if (holder) {
        // The insert that waited was given up, not left to land later.
        holder->exec("ROLLBACK");
        QTest::qWait(300);
        QCOMPARE(Counts(workshop), rowsWhenEnded);
    }

    // The second workstation's run, now that the first has stopped.
    {
        Program second;
        second.person.PressStart();
        QCOMPARE(Boxes(), (QStringList{kQuestion, kSuccess}));
    }
    QCOMPARE(workshop.scalar("select count(*) from UPGRADE"), QStringLiteral("1"));
    const QList<QStringList> versions = workshop.rows("select * from WERSJE order by WERSJA");
    const QList<QStringList> models = workshop.rows("select * from MODELE order by MODEL");
    DemoWorkshop clean(Driver::Postgres);
    Engine cleanEngine;
    QVERIFY(cleanEngine.import(update.dir.file("mmw.csv")));
    QCOMPARE(models, clean.rows("select * from MODELE order by MODEL"));
    QCOMPARE(versions, clean.rows("select * from WERSJE order by WERSJA"));
}

void ServerFailuresTest::closingWhileConnecting() {
    // A server address where something accepts the connection and never
    // answers (a stuck server, a firewall's tarpit): the connect waits up
    // to its time limit. Closing the window meanwhile ends the program at
    // once, with nothing shown after it.
    testsupport::ScriptedServer silent(testsupport::Script().silence());
    testsupport::TempDir dir;
    tools::DemoDatabase::WriteServerAliasFile(
        dir.file("aliases.ini"),
        "host=127.0.0.1 port=" + std::to_string(silent.port()) + " user=mmw dbname=kalvomer");
    testsupport::ScopedEnv config("DBENGINE_CONFIG", dir.file("aliases.ini"));

    Program program;
    QElapsedTimer clock;
    qint64 closedAt = -1;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, &program.main(), [&] {
        if (silent.connectionCount() > 0) {
            watch.stop();
            closedAt = clock.elapsed();
            program.main().close();
        }
    });
    watch.start();
    QTimer::singleShot(0, &program.main(), [&] { program.person.PressStart(); });
    QTimer::singleShot(120000, [] { QCoreApplication::exit(1); });
    clock.start();
    QCOMPARE(QApplication::exec(), 0);
    const qint64 endedAt = clock.elapsed();
    watch.stop();

    QVERIFY(platform::Terminated());
    // The close came while the connect waited, and ended the program.
    QVERIFY2(closedAt >= 0 && closedAt < 1000, qPrintable(QString::number(closedAt)));
    QVERIFY2(endedAt - closedAt < 2000, qPrintable(QString::number(endedAt - closedAt)));
    QCOMPARE(Boxes(), QStringList());
    ClearTerminated();
}

void ServerFailuresTest::poolWithOneServerConnection() {
    // A pooler that gives a workstation one server connection: the run
    // needs two at once (its work and its lock), and the second never
    // comes. The run says so, and what to change, after its wait, during
    // which the windows live; nothing has been written.
    DemoWorkshop workshop(Driver::Postgres);
    const std::string database = workshop.scalar("select current_database()").toStdString();
    testsupport::PgBouncer pool(DemoWorkshop::TestServer(), "session", {}, 1);
    tools::DemoDatabase::WriteServerAliasFile(workshop.aliasFile(), pool.Conninfo(database));
    const CatalogueServer update(50);

    Program program;
    int ticks = 0;
    QTimer clock;
    clock.setInterval(100);
    connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start();
    QElapsedTimer pressed;
    pressed.start();
    program.person.PressStart();
    const qint64 took = pressed.elapsed();
    clock.stop();

    const QStringList boxes = Boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].contains("Each workstation needs two server connections") &&
                 boxes[0].contains("default_pool_size") &&
                 boxes[0].contains("The update has changed nothing"),
             qPrintable(boxes[0]));
    // The timer kept running through the wait: about one tick in 100 ms.
    QVERIFY2(ticks >= took / 100 / 2,
             qPrintable(QString("%1 ticks in %2 ms").arg(ticks).arg(took)));
    QCOMPARE(Counts(workshop), QStringLiteral("0 0 0"));
    QCOMPARE(workshop.scalar("select count(*) from UPGRADE"), QStringLiteral("0"));
    QCOMPARE(update.http->connectionCount(), 0);
    QVERIFY(program.main().Button1->isEnabled());
}

void ServerFailuresTest::serverCrashSeenOnlyOnceItIsBackFailsTheRun() {
    // A server of this test's own, crashed in the middle of the import and
    // started again before the program's next statement, as when the
    // workstation was stopped or cut off meanwhile: the relaxed commits of
    // the last rows may be gone, while the import still holds their keys
    // (on the server the inserts since the import last looked ahead are one
    // transaction, committed together: the crash comes after the first of
    // them has ended).
    tools::PostgresCluster server(tools::PostgresCluster::Options{});
    server.Admin("CREATE DATABASE kalvomer");
    server.Admin("CREATE DATABASE clean");
    tools::DemoDatabase::CreateOnServer(server.Conninfo("kalvomer"));
    tools::DemoDatabase::CreateOnServer(server.Conninfo("clean"));
    testsupport::TempDir dir;
    tools::DemoDatabase::WriteServerAliasFile(dir.file("aliases.ini"), server.Conninfo("kalvomer"));
    tools::DemoDatabase::WriteServerAliasFile(dir.file("clean.ini"), server.Conninfo("clean"));
    std::optional<testsupport::ScopedEnv> config;
    config.emplace("DBENGINE_CONFIG", dir.file("aliases.ini"));
    const CatalogueServer update(300);
    {
        Program program;
        int inserts = 0;
        db::SetStatementObserver([&](const std::string& sql) {
            if (sql.rfind("insert into WERSJE", 0) == 0 && ++inserts == 220) {
                // What was committed by then is on disk, the rest is not.
                server.Admin("CHECKPOINT");
                server.CrashAndRestart();
            }
        });
        program.person.PressStart();
        db::SetStatementObserver({});
        const QStringList boxes = Boxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0], kQuestion);
        QVERIFY2(
            boxes[1].startsWith(QStringLiteral("Uwaga|Wystąpił błąd podczas pobierania danych z "
                                               "serwera\nLost the connection to the database "
                                               "kalvomer")) &&
                // and says that the next press finishes the update
                boxes[1].endsWith(NextStepText(app::NextStep::PressStartAgain) + "|48"),
            qPrintable(boxes[1]));
        QCOMPARE(server.Query("kalvomer", "select count(*) from UPGRADE")[0][0], std::string("0"));
        QVERIFY(server.Query("kalvomer", "select count(*) from WERSJE")[0][0] != "0");

        // The next press connects again and completes.
        program.person.PressStart();
        QCOMPARE(Boxes(), (QStringList{kQuestion, kSuccess}));
        QCOMPARE(server.Query("kalvomer", "select count(*) from UPGRADE")[0][0], std::string("1"));
    }
    // The same rows, keys included, as a run that nothing interrupted.
    config.emplace("DBENGINE_CONFIG", dir.file("clean.ini"));
    {
        Program program;
        program.person.PressStart();
        QCOMPARE(Boxes(), (QStringList{kQuestion, kSuccess}));
    }
    QCOMPARE(CatalogueRows(server, "kalvomer"), CatalogueRows(server, "clean"));
}

void ServerFailuresTest::closingWhileAStatementWaitsForALock() {
    DemoWorkshop workshop(Driver::Postgres);
    // Another session holds the versions' table, as a forgotten LOCK TABLE
    // in someone's console would; it lets go by itself only after a minute.
    tools::DirectDatabase holder = workshop.direct();
    holder.exec("SET idle_in_transaction_session_timeout = '60s'; BEGIN; "
                "LOCK TABLE WERSJE IN ACCESS EXCLUSIVE MODE");
    const CatalogueServer update(50);
    const char* kWaiting = "select count(*) from pg_locks where not granted";

    Program program;
    // The person closes the window once the import waits for the lock: the
    // timer runs only if the wait keeps the program's messages flowing.
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, &program.forms.Main(), [&] {
        if (workshop.scalar(kWaiting) != QStringLiteral("0"))
            program.forms.Main().close();
    });
    watch.start();
    QTimer::singleShot(0, &program.forms.Main(), [&] { program.person.PressStart(); });
    QTimer::singleShot(120000, [] { QCoreApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
    watch.stop();

    QVERIFY(platform::Terminated());
    // The program ended while the lock was still held, and the statement
    // it waited with is cancelled on the server, not left in the queue.
    holder.exec("select 1");
    for (int k = 0; k < 100 && workshop.scalar(kWaiting) != QStringLiteral("0"); ++k)
        QTest::qSleep(50);
    QCOMPARE(workshop.scalar(kWaiting), QStringLiteral("0"));
    QCOMPARE(Boxes().size(), 1); // the question, and nothing after the close
    QCOMPARE(workshop.scalar("select count(*) from UPGRADE"), QStringLiteral("0"));
    holder.exec("COMMIT");
    ClearTerminated();
}

void ServerFailuresTest::serverRestartBetweenRunsIsHarmless() {
    // A server of this test's own: the suite's serves other tests meanwhile.
    tools::PostgresCluster server(tools::PostgresCluster::Options{});
    server.Admin("CREATE DATABASE kalvomer");
    tools::DemoDatabase::CreateOnServer(server.Conninfo("kalvomer"));
    testsupport::TempDir dir;
    tools::DemoDatabase::WriteServerAliasFile(dir.file("aliases.ini"), server.Conninfo("kalvomer"));
    testsupport::ScopedEnv config("DBENGINE_CONFIG", dir.file("aliases.ini"));
    const std::string file = dir.file("mmw.csv");
    tools::WriteDemoCatalogue(file, 150);

    Engine engine;
    engine.form.TPersonel->Open();
    QVERIFY(engine.form.Database1->TryLockRun());
    engine.form.Database1->ReleaseRunLock();
    server.Restart();

    // The next run: the login's lookup, the run lock and the import all
    // work on a connection opened afresh.
    QVERIFY(engine.form.TPersonel->FindKey(db::Value(std::string("AD"))));
    QCOMPARE(engine.form.TPersonel->FieldByName("HASLO")->getAsString(), std::string("efhbikab"));
    QVERIFY(engine.form.Database1->TryLockRun());
    QVERIFY(engine.import(file));
    const auto boxes = TakeMessageBoxCalls();
    QVERIFY2(boxes.empty(), boxes.empty() ? "" : boxes[0].text.c_str());
    engine.form.Database1->ReleaseRunLock();
}

void ServerFailuresTest::throughAConnectionPooler_data() {
    QTest::addColumn<QString>("poolMode");
    QTest::addColumn<bool>("runs"); // else refused before anything is written
    QTest::newRow("session pooling") << QStringLiteral("session") << true;
    QTest::newRow("transaction pooling") << QStringLiteral("transaction") << false;
}

void ServerFailuresTest::throughAConnectionPooler() {
    QFETCH(QString, poolMode);
    QFETCH(bool, runs);
    DemoWorkshop workshop(Driver::Postgres);
    const std::string database = workshop.scalar("select current_database()").toStdString();
    testsupport::PgBouncer pool(DemoWorkshop::TestServer(), poolMode.toStdString());
    tools::DemoDatabase::WriteServerAliasFile(workshop.aliasFile(), pool.Conninfo(database));
    const CatalogueServer update(50);

    Program program;
    program.person.PressStart();
    const QStringList boxes = Boxes();
    if (runs) {
        QCOMPARE(boxes, (QStringList{kQuestion, kSuccess}));
        QCOMPARE(workshop.scalar("select count(*) from UPGRADE"), QStringLiteral("1"));
    } else {
        // The standard exception display, before the question: nothing
        // was downloaded, and nothing written.
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains("pool_mode = transaction") &&
                     boxes[0].contains("has changed nothing") &&
                     boxes[0].contains("Connect directly to the database server") &&
                     boxes[0].contains("pool_mode = session"),
                 qPrintable(boxes[0]));
        QCOMPARE(Counts(workshop), QStringLiteral("0 0 0"));
        QCOMPARE(workshop.scalar("select count(*) from UPGRADE"), QStringLiteral("0"));
        QCOMPARE(update.http->connectionCount(), 0);
    }
    // No server connection of the pool keeps the run lock.
    tools::DirectDatabase tool = workshop.direct();
    QCOMPARE(tool.rows("select pg_try_advisory_lock(" +
                       std::to_string(db::PostgresRunLock::kRunLockKey) + ")")
                 .at(0)
                 .at(0),
             QStringLiteral("t"));
    QVERIFY(program.main().Button1->isEnabled());
}

QTEST_MAIN(ServerFailuresTest)
#include "ServerFailuresTest.moc"
