// The run lock on a server, reached directly and through a pgbouncer of
// Debian's in each pool mode: two runs never both hold it, a run that ends
// without letting it go (a killed program) leaves it free, a run one of
// whose two connections the server ends writes nothing more and keeps the
// next run out until it has let go, and a pool that shares server sessions
// between clients is refused before anything runs.

#include "db/postgresql/PostgresRunLock.h"
#include "db/api/EDBEngineError.h"
#include "db/postgresql/PostgresConnection.h"
#include "tests/support/DemoWorkshop.h"
#include "tests/support/PgBouncer.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

using testsupport::DemoWorkshop;
using testsupport::Driver;

namespace {

const std::string kToolLock =
    "select pg_try_advisory_lock(" + std::to_string(db::PostgresRunLock::kRunLockKey) + ")";
const std::string kToolUnlock =
    "select pg_advisory_unlock(" + std::to_string(db::PostgresRunLock::kRunLockKey) + ")";

// Whether a tool that keeps out of a run (a session lock of the key, on a
// connection of its own straight to the server) finds the lock free.
bool FreeForATool(const DemoWorkshop& workshop) {
    tools::DirectDatabase tool = workshop.direct();
    if (tool.rows(kToolLock).at(0).at(0) != QStringLiteral("t"))
        return false;
    tool.rows(kToolUnlock);
    return true;
}

} // namespace

class PostgresRunLockTest : public QObject {
    Q_OBJECT
private slots:
    void oneRunAtATime_data();
    void oneRunAtATime();
    void oneOfTheRunsConnectionsEnded_data();
    void oneOfTheRunsConnectionsEnded();
    void sharedSessionsRefused_data();
    void sharedSessionsRefused();
};

void PostgresRunLockTest::oneRunAtATime_data() {
    QTest::addColumn<QString>("poolMode"); // empty: straight to the server
    QTest::newRow("direct") << QString();
    QTest::newRow("session pooling") << QStringLiteral("session");
}

void PostgresRunLockTest::oneRunAtATime() {
    QFETCH(QString, poolMode);
    DemoWorkshop workshop(Driver::Postgres);
    const std::string database = workshop.scalar("select current_database()").toStdString();
    std::optional<testsupport::PgBouncer> pool;
    if (!poolMode.isEmpty())
        pool.emplace(DemoWorkshop::TestServer(), poolMode.toStdString());
    const std::string conninfo = pool ? pool->Conninfo(database) : workshop.conninfo();

    auto first = db::PostgresConnection::Open(conninfo);
    auto second = db::PostgresConnection::Open(conninfo);
    QVERIFY(first->TryLockRun());
    QVERIFY(!second->TryLockRun());
    QVERIFY(!FreeForATool(workshop));
    // The run writes as usual meanwhile, and reaches its durable step.
    first->SetDurableCommits(false);
    QCOMPARE(first->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, -1, 'A')", {}), 1);
    first->SetDurableCommits(true);
    QVERIFY(!second->TryLockRun());
    first->ReleaseRunLock();
    QVERIFY(FreeForATool(workshop));

    // A tool's lock keeps a run out too.
    {
        tools::DirectDatabase tool = workshop.direct();
        QCOMPARE(tool.rows(kToolLock).at(0).at(0), QStringLiteral("t"));
        QVERIFY(!second->TryLockRun());
        tool.rows(kToolUnlock);
    }

    // A run that ends without letting go, as a killed program does: the
    // lock goes with its connection.
    QVERIFY(second->TryLockRun());
    second.reset();
    QTRY_VERIFY_WITH_TIMEOUT(FreeForATool(workshop), 10000);
    QVERIFY(first->TryLockRun());
    first->ReleaseRunLock();
}

void PostgresRunLockTest::oneOfTheRunsConnectionsEnded_data() {
    QTest::addColumn<bool>("lockConnection"); // else the connection that writes
    QTest::newRow("the run lock's connection") << true;
    QTest::newRow("the writing connection") << false;
}

void PostgresRunLockTest::oneOfTheRunsConnectionsEnded() {
    // The server ends one of the run's two sessions in the middle of the
    // run (an administrator, a reaper of idle sessions, a pooler's time-out).
    // The run writes nothing more, and reaches no durable step; the one that
    // is left keeps a second workstation out until the run has let go.
    QFETCH(bool, lockConnection);
    DemoWorkshop workshop(Driver::Postgres);
    auto run = db::PostgresConnection::Open(workshop.conninfo());
    auto other = db::PostgresConnection::Open(workshop.conninfo());
    QVERIFY(run->TryLockRun());
    run->SetDurableCommits(false);
    QCOMPARE(run->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, -1, 'A')", {}), 1);
    const std::string holders = DemoWorkshop::AdvisoryLockHolders(
        lockConnection ? db::PostgresRunLock::kRunLockKey : db::PostgresConnection::kWriterLockKey);
    QCOMPARE(workshop.scalar("select count(pg_terminate_backend(l.pid)) " + holders),
             QStringLiteral("1"));
    QTRY_COMPARE_WITH_TIMEOUT(workshop.scalar("select count(*) " + holders), QStringLiteral("0"),
                              10000);

    // A second workstation finds the run still there.
    QVERIFY(!other->TryLockRun());
    for (const auto& step : std::vector<std::function<void()>>{
             [&] {
                 run->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, -2, 'B')", {});
             },
             [&] { run->SetDurableCommits(true); }}) {
        try {
            step();
            QFAIL("the run went on without one of its connections");
        } catch (const db::EDBEngineError& e) {
            const QString text = QString::fromLatin1(e.what());
            QVERIFY2(text.startsWith("Lost the connection to the database "), e.what());
            if (lockConnection)
                QVERIFY2(text.endsWith("the connection that holds the run lock has ended"),
                         e.what());
        }
    }
    QCOMPARE(workshop.scalar("select count(*) from MARKI"), QStringLiteral("1"));
    // Having stopped, the run gave its writing connection up, and its
    // writer's lock went with it; a run lock that is left stays until the
    // run ends.
    if (!lockConnection)
        QVERIFY(!other->TryLockRun());

    // Once the run has let go, the next one runs; and the first workstation
    // connects again for a run after that.
    run->ReleaseRunLock();
    QTRY_VERIFY_WITH_TIMEOUT(other->TryLockRun(), 10000);
    QCOMPARE(other->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, -2, 'B')", {}), 1);
    QVERIFY(!run->TryLockRun());
    other->ReleaseRunLock();
    QVERIFY(run->TryLockRun());
    run->ReleaseRunLock();
    QVERIFY(FreeForATool(workshop));
}

void PostgresRunLockTest::sharedSessionsRefused_data() {
    QTest::addColumn<QString>("poolMode");
    QTest::addColumn<bool>("busyPool"); // other clients sending short selects meanwhile
    QTest::newRow("transaction pooling, quiet") << QStringLiteral("transaction") << false;
    QTest::newRow("transaction pooling, busy") << QStringLiteral("transaction") << true;
    QTest::newRow("statement pooling") << QStringLiteral("statement") << false;
}

void PostgresRunLockTest::sharedSessionsRefused() {
    QFETCH(QString, poolMode);
    QFETCH(bool, busyPool);
    DemoWorkshop workshop(Driver::Postgres);
    const std::string database = workshop.scalar("select current_database()").toStdString();
    testsupport::PgBouncer pool(DemoWorkshop::TestServer(), poolMode.toStdString());
    std::vector<tools::DirectDatabase> others;
    QTimer traffic;
    if (busyPool) {
        for (int k = 0; k < 3; ++k)
            others.push_back(tools::DirectDatabase::Connect(pool.Conninfo(database)));
        connect(&traffic, &QTimer::timeout, [&] {
            for (tools::DirectDatabase& other : others)
                other.rows("select count(*) from MARKI");
        });
        traffic.start(1);
    }

    auto first = db::PostgresConnection::Open(pool.Conninfo(database));
    auto second = db::PostgresConnection::Open(pool.Conninfo(database));
    for (auto* connection : {first.get(), second.get()}) {
        QTest::qWait(5);
        try {
            connection->TryLockRun();
            QFAIL("a run passed the lock behind transaction pooling");
        } catch (const db::EDBEngineError& e) {
            const QString text = QString::fromLatin1(e.what());
            QVERIFY2(text.contains("pool_mode = transaction") &&
                         text.contains("Connect directly to the database server") &&
                         text.contains("pool_mode = session"),
                     e.what());
        }
    }
    traffic.stop();
    // Nothing holds the lock: not the refused runs, nor a server connection
    // of the pool after they have gone.
    QVERIFY(FreeForATool(workshop));
    first.reset();
    second.reset();
    QVERIFY(FreeForATool(workshop));
    QCOMPARE(workshop.scalar("select count(*) from MARKI"), QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(PostgresRunLockTest)
#include "PostgresRunLockTest.moc"
