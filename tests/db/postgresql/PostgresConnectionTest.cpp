// What only the PostgreSQL driver does: a lookup sent ahead of its turn
// answers its select, as the server saw it when it ran; deferred writes
// travel in groups, and one that fails leaves those before it and nothing
// after it; upper() keeps to the code page in a database that is not UTF-8;
// the session's limits on waiting for locks and on a vanished peer; a
// password file libpq skips is named in the message, with libpq's reason;
// the connect's time limit holds for each server it tries, as libpq's own.

#include "db/postgresql/PostgresConnection.h"
#include "db/api/Connection.h"
#include "db/api/EDBEngineError.h"
#include "db/api/EEarlierStatementError.h"
#include "db/config/EngineConfig.h"
#include "db/drivers/OpenConnection.h"
#include "platform/base/Win1250.h"
#include "tests/support/DemoWorkshop.h"
#include "tests/support/PgBouncer.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

#include <QtTest>

#include <fstream>
#include <memory>
#include <optional>

#include <sys/stat.h>

using testsupport::DemoWorkshop;
using testsupport::Driver;

namespace {

std::unique_ptr<db::PostgresConnection> Connect() {
    std::unique_ptr<db::Connection> connection = db::OpenConnection(
        DemoWorkshop::kAliasName, db::EngineConfig::AliasParams(DemoWorkshop::kAliasName));
    if (!dynamic_cast<db::PostgresConnection*>(connection.get()))
        throw std::runtime_error("the alias does not name the server");
    return std::unique_ptr<db::PostgresConnection>(
        static_cast<db::PostgresConnection*>(connection.release()));
}

// The import's three statements for one make: its lookup, the smallest key
// when it is missing, the insert under the key below. The key inserted.
std::int64_t MergeMake(db::Connection& connection, const std::string& name) {
    const db::ResultSet found = connection.Select(
        "select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = '" + name + "'", {});
    if (!found.rows.empty())
        return found.rows[0][0].integer();
    const db::ResultSet smallest =
        connection.Select("select min(MARKA) MIN_MARKA from MARKI where RDZPOJ = 0", {});
    const db::Value& min = smallest.rows[0][0];
    const std::int64_t key = (min.kind() == db::Value::Kind::Null ? 0 : min.integer()) - 1;
    connection.Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, " +
                           std::to_string(key) + ", '" + name + "')",
                       {});
    return key;
}

} // namespace

class PostgresConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void answerSentAhead();
    void onlyLookupsGoAhead_data();
    void onlyLookupsGoAhead();
    void connectionLostWithAnAnswerOnTheWay_data();
    void connectionLostWithAnAnswerOnTheWay();
    void upperInADatabaseThatIsNotUtf8_data();
    void upperInADatabaseThatIsNotUtf8();
    void sessionLimits_data();
    void sessionLimits();
    void deferredInsertsWaitForNoAnswer_data();
    void deferredInsertsWaitForNoAnswer();
    void failedWriteInAGroup_data();
    void failedWriteInAGroup();
    void passwordFileThatOthersMayRead_data();
    void passwordFileThatOthersMayRead();
    void connectTimeLimitForEachServer_data();
    void connectTimeLimitForEachServer();
};

void PostgresConnectionTest::answerSentAhead() {
    DemoWorkshop workshop(Driver::Postgres);
    auto connection = Connect();
    const std::string lookup = "select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = 'NEW'";
    const std::string smallest = "select min(MARKA) MIN_MARKA from MARKI where RDZPOJ = 0";
    connection->SetWritesDeferred(true);
    QVERIFY(connection->SendAhead(lookup));
    QVERIFY(connection->SendAhead(smallest));
    QVERIFY(connection->SendAhead(lookup));
    connection->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, -500, 'NEW')", {});
    // Both lookups went out before the insert, and answer as the server
    // saw it then, read ahead or at their turn; each answers one select.
    QVERIFY(connection->ReadAhead(lookup).rows.empty());
    QVERIFY(connection->Select(lookup, {}).rows.empty());
    QVERIFY(connection->Select(lookup, {}).rows.empty());
    // The next one runs at its turn and sees the insert.
    const db::ResultSet found = connection->Select(lookup, {});
    QCOMPARE(found.rows.size(), std::size_t(1));
    QCOMPARE(found.rows[0][0].integer(), -500);
    QVERIFY(connection->Select(smallest, {}).rows[0][0].isNull());
    QCOMPARE(connection->Select(smallest, {}).rows[0][0].integer(), -500);
    // Any other call drops the answers still kept.
    QVERIFY(connection->SendAhead(smallest));
    connection->SetWritesDeferred(false);
    QVERIFY_THROWS_EXCEPTION(db::EDBEngineError, connection->ReadAhead(smallest));

    // Lookups sent ahead travel together: reading forty costs one round
    // trip, once their statement is prepared.
    connection->Select(lookup + " and MARKA < 100", {});
    const std::size_t before = connection->Waits();
    for (int k = 0; k < 40; ++k)
        QVERIFY(connection->SendAhead(lookup + " and MARKA < " + std::to_string(k)));
    for (int k = 0; k < 40; ++k)
        QCOMPARE(connection->Select(lookup + " and MARKA < " + std::to_string(k), {}).rows.size(),
                 std::size_t(1));
    QVERIFY2(connection->Waits() - before <= 1,
             qPrintable(QString::number(connection->Waits() - before)));
}

void PostgresConnectionTest::onlyLookupsGoAhead_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("sent");
    QTest::newRow("lookup") << "select NAZWA from MARKI where MARKA = 1" << true;
    QTest::newRow("smallest key") << "select min(MARKA) M from MARKI where RDZPOJ = 0" << true;
    QTest::newRow("locks rows") << "select NAZWA from MARKI where MARKA = 1 for update" << false;
    QTest::newRow("other function") << "select random() from MARKI where MARKA = 1" << false;
}

void PostgresConnectionTest::onlyLookupsGoAhead() {
    QFETCH(QString, sql);
    QFETCH(bool, sent);
    DemoWorkshop workshop(Driver::Postgres);
    auto connection = Connect();
    QCOMPARE(connection->SendAhead(sql.toStdString()), sent);
    if (!sent)
        QVERIFY_THROWS_EXCEPTION(db::EDBEngineError, connection->ReadAhead(sql.toStdString()));
}

void PostgresConnectionTest::connectionLostWithAnAnswerOnTheWay_data() {
    QTest::addColumn<bool>("duringTheLookup");
    QTest::newRow("between statements") << false;
    QTest::newRow("during the lookup") << true;
}

void PostgresConnectionTest::connectionLostWithAnAnswerOnTheWay() {
    QFETCH(bool, duringTheLookup);
    DemoWorkshop workshop(Driver::Postgres);
    const std::string clerk = workshop.scalar("select current_database()").toStdString() + "_clerk";
    if (duringTheLookup) {
        // A row the lookup reads ends the session that reads it, once: a
        // policy on the table, which binds every role but the superuser
        // the tests connect as; so the driver connects as a clerk.
        workshop.exec(
            "create role " + clerk +
            " login; "
            "grant all on all tables in schema public to " +
            clerk +
            "; "
            "create sequence once; grant all on sequence once to " +
            clerk +
            "; "
            "create function end_session(name text) returns boolean language plpgsql as $$ "
            "begin if name = 'END' and nextval('once') = 1 then "
            "perform pg_terminate_backend(pg_backend_pid()); end if; return true; end $$; "
            "create policy ends on marki using (end_session(nazwa)); "
            "alter table marki enable row level security");
        tools::DemoDatabase::WriteServerAliasFile(workshop.aliasFile(),
                                                  workshop.conninfo() + " user=" + clerk);
    }
    auto connection = Connect();
    for (int k = 1; k <= 4; ++k)
        MergeMake(*connection, "MAKE" + std::to_string(k));
    // The server ends the session: the lookup sent ahead next, or the one
    // at its turn, meets a closed connection or loses it on the way, runs
    // again on a new one, and the rows come out as without the loss.
    if (duringTheLookup) {
        workshop.exec("insert into marki (rdzpoj, marka, nazwa) values (0, 100, 'END')");
    } else {
        // The driver's session (named so by libpq's fallback), gone.
        const std::string driver = " from pg_stat_activity where datname = current_database() "
                                   "and application_name = 'mmw'";
        workshop.exec("select pg_terminate_backend(pid)" + driver);
        QTRY_COMPARE(workshop.scalar("select count(*)" + driver), QString("0"));
    }
    QVERIFY(connection->SendAhead(
        "select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = 'MAKE5'"));
    QVERIFY(connection->SendAhead("select min(MARKA) MIN_MARKA from MARKI where RDZPOJ = 0"));
    QCOMPARE(MergeMake(*connection, "MAKE5"), -5);
    QCOMPARE(MergeMake(*connection, "MAKE6"), -6);
    QCOMPARE(MergeMake(*connection, "MAKE3"), -3);
    // And on the new session, answers sent ahead serve again.
    const std::string smallest = "select min(MARKA) MIN_MARKA from MARKI where RDZPOJ = 0";
    QVERIFY(connection->SendAhead(smallest));
    QCOMPARE(connection->Select(smallest, {}).rows[0][0].integer(), -6);
    QCOMPARE(workshop.scalar("select count(*) from marki where marka < 0").toInt(), 6);
    if (duringTheLookup) {
        // The session did end, and the clerk goes with the database.
        QVERIFY(workshop.scalar("select last_value from once").toInt() >= 2);
        connection.reset();
        workshop.exec("drop owned by " + clerk + "; drop role " + clerk);
    }
}

void PostgresConnectionTest::upperInADatabaseThatIsNotUtf8_data() {
    QTest::addColumn<QString>("encoding");
    // The code page itself: the five bytes it leaves undefined cannot be
    // stored there.
    QTest::newRow("WIN1250") << "WIN1250";
    // No encoding at all: the server takes each byte of a letter's UTF-8
    // for a character, and a letter list would upper-case the second byte
    // of one letter as if it were part of another ('ĄCKI' became 'ăCKI').
    QTest::newRow("SQL_ASCII") << "SQL_ASCII";
}

void PostgresConnectionTest::upperInADatabaseThatIsNotUtf8() {
    // Every byte that the database can hold upper-cases by the table, and
    // a lookup by the upper-cased name finds it.
    QFETCH(QString, encoding);
    DemoWorkshop workshop(Driver::Postgres, "C", encoding.toStdString());
    auto connection = Connect();
    std::vector<int> bytes;
    for (int byte = 1; byte < 256; ++byte)
        if (platform::UnicodeToWin1250(
                platform::Win1250ToUnicode(static_cast<unsigned char>(byte))) == byte &&
            !(byte >= 0x80 && byte < 0xA0 && platform::Win1250ToUnicode(byte) == char32_t(byte)))
            bytes.push_back(byte);
    for (int byte : bytes) {
        const std::string name =
            byte == '\'' ? "''x" : std::string(1, static_cast<char>(byte)) + "x";
        connection->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, " +
                                std::to_string(byte) + ", '" + name + "')",
                            {});
    }
    const db::ResultSet result =
        connection->Select("select MARKA, upper(NAZWA) from MARKI where RDZPOJ = 0", {});
    QCOMPARE(result.rows.size(), bytes.size());
    for (const auto& row : result.rows) {
        const auto byte = static_cast<unsigned char>(row[0].integer());
        const std::string upper(1, static_cast<char>(platform::AnsiUpperChar(byte)));
        QVERIFY2(row[1].text() == upper + "X", qPrintable(QString::number(byte)));
        const std::string literal = upper == "'" ? "''X" : upper + "X";
        QVERIFY2(!connection
                      ->Select("select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = '" +
                                   literal + "'",
                               {})
                      .rows.empty(),
                 qPrintable(QString::number(byte)));
    }
}

void PostgresConnectionTest::sessionLimits_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("pgoptions");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected");
    // A statement queued behind another session's lock gives up; a value
    // the administrator chose stays.
    QTest::newRow("lock_timeout") << false << QString() << "lock_timeout"
                                  << "30s";
    QTest::newRow("lock_timeout of PGOPTIONS") << false << "-c lock_timeout=2s"
                                               << "lock_timeout"
                                               << "2s";
    // The server notices a vanished workstation within about 90 seconds:
    // its keepalives, and a limit on data left unacknowledged. They mean
    // something only over TCP.
    QTest::newRow("a vanished workstation")
        << true << QString()
        << "tcp_keepalives_idle,tcp_keepalives_interval,tcp_keepalives_count,tcp_user_timeout"
        << "30,10,6,90000";
}

void PostgresConnectionTest::sessionLimits() {
    QFETCH(bool, tcp);
    QFETCH(QString, pgoptions);
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    std::optional<tools::PostgresCluster> own;
    if (tcp) {
        own.emplace(tools::PostgresCluster::Options{true, false});
        own->Admin("CREATE DATABASE kalvomer");
        tools::DemoDatabase::CreateOnServer(own->TcpConninfo("kalvomer"));
    }
    DemoWorkshop workshop(Driver::Postgres);
    if (own)
        tools::DemoDatabase::WriteServerAliasFile(workshop.aliasFile(),
                                                  own->TcpConninfo("kalvomer"));
    testsupport::ScopedEnv options(
        "PGOPTIONS", pgoptions.isEmpty() ? std::nullopt : std::optional(pgoptions.toStdString()));
    auto connection = Connect();
    QStringList shown;
    for (const QString& name : setting.split(','))
        shown << QString::fromStdString(
            connection->Select("select current_setting('" + name.toStdString() + "') S", {})
                .rows.at(0)
                .at(0)
                .text());
    QCOMPARE(shown.join(','), expected);
}

void PostgresConnectionTest::deferredInsertsWaitForNoAnswer_data() {
    // The round trips a new make costs at their turn: its lookup, the
    // smallest key, and the insert's unless it is deferred.
    QTest::addColumn<bool>("deferred");
    QTest::addColumn<double>("most");
    QTest::addColumn<double>("least");
    QTest::newRow("deferred") << true << 2.05 << 1.9;
    QTest::newRow("waited for") << false << 3.05 << 2.9;
}

void PostgresConnectionTest::deferredInsertsWaitForNoAnswer() {
    QFETCH(bool, deferred);
    QFETCH(double, most);
    QFETCH(double, least);
    DemoWorkshop workshop(Driver::Postgres);
    auto connection = Connect();
    connection->SetWritesDeferred(deferred);
    for (int k = 1; k <= 5; ++k)
        MergeMake(*connection, "MAKE" + std::to_string(k));
    constexpr int kMakes = 40;
    const std::size_t before = connection->Waits();
    for (int k = 6; k < 6 + kMakes; ++k)
        QCOMPARE(MergeMake(*connection, "MAKE" + std::to_string(k)), -k);
    const double perRow = static_cast<double>(connection->Waits() - before) / kMakes;
    connection->SetWritesDeferred(false);
    QVERIFY2(perRow <= most && perRow >= least, qPrintable(QString::number(perRow)));
    QCOMPARE(workshop.scalar("select count(*) from MARKI"), QString::number(5 + kMakes));
}

void PostgresConnectionTest::failedWriteInAGroup_data() {
    // Which of four deferred inserts fails (a key taken already), and what
    // collects its failure.
    QTest::addColumn<int>("failing");
    QTest::addColumn<bool>("byASelect");
    QTest::addColumn<bool>("inTransaction"); // of the caller's, as a dry run has it
    QTest::newRow("first, by a select") << 0 << true << false;
    QTest::newRow("third, by a select") << 2 << true << false;
    QTest::newRow("last, by a select") << 3 << true << false;
    QTest::newRow("third, by the end of deferring") << 2 << false << false;
    QTest::newRow("third, in a transaction") << 2 << true << true;
}

void PostgresConnectionTest::failedWriteInAGroup() {
    QFETCH(int, failing);
    QFETCH(bool, byASelect);
    QFETCH(bool, inTransaction);
    DemoWorkshop workshop(Driver::Postgres);
    workshop.exec("insert into marki (rdzpoj, marka, nazwa) values (0, -100, 'TAKEN')");
    auto connection = Connect();
    if (inTransaction)
        connection->Execute("begin", {});
    connection->SetWritesDeferred(true);
    // Sent ahead between the writes: it does not join their group.
    QVERIFY(connection->SendAhead("select count(*) N from MARKI where RDZPOJ = 0"));
    for (int k = 0; k < 4; ++k)
        connection->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, " +
                                std::to_string(k == failing ? -100 : -1 - k) + ", 'M" +
                                std::to_string(k) + "')",
                            {});
    try {
        if (byASelect)
            connection->Select("select count(*) N from MARKI where RDZPOJ = 1", {});
        else
            connection->SetWritesDeferred(false);
        QFAIL("the failure was not raised");
    } catch (const db::EEarlierStatementError& e) {
        QVERIFY2(std::string(e.what()).find("duplicate key") != std::string::npos, e.what());
    }
    // The writes before the failed one stay, none after it is written; in
    // a transaction, the failure ends it, and it undoes them all.
    if (inTransaction)
        connection->Execute("rollback", {});
    QCOMPARE(workshop.scalar("select string_agg(nazwa, ' ' order by marka desc) from marki "
                             "where marka between -10 and -1"),
             failing == 0 || inTransaction ? QString()
             : failing == 2                ? QString("M0 M1")
                                           : QString("M0 M1 M2"));
    connection->SetWritesDeferred(false);
    QCOMPARE(connection->Select("select count(*) N from MARKI", {}).rows[0][0].integer(),
             1 + (inTransaction ? 0 : failing));
}

void PostgresConnectionTest::passwordFileThatOthersMayRead_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("reason"); // empty: the login succeeds
    QTest::newRow("0600") << 0600 << QString();
    QTest::newRow("0640") << 0640 << QStringLiteral("has group or world access");
    QTest::newRow("0644") << 0644 << QStringLiteral("has group or world access");
}

void PostgresConnectionTest::passwordFileThatOthersMayRead() {
    QFETCH(int, mode);
    QFETCH(QString, reason);
    DemoWorkshop workshop(Driver::Postgres);
    const std::string database = workshop.scalar("select current_database()").toStdString();
    // The server's door asks for a password, which only the file holds.
    testsupport::PgBouncer pool(DemoWorkshop::TestServer(), "session", "s3cret");
    testsupport::TempDir dir;
    const std::string passfile = dir.file("pgpass");
    {
        std::ofstream file(passfile);
        file << "127.0.0.1:" << pool.port() << ":*:mmw:s3cret\n";
    }
    QVERIFY(::chmod(passfile.c_str(), static_cast<mode_t>(mode)) == 0);
    testsupport::ScopedEnv named("PGPASSFILE", passfile);
    try {
        auto connection = db::PostgresConnection::Open(pool.Conninfo(database));
        QVERIFY2(reason.isEmpty(), "logged in with a password file libpq skips");
        QCOMPARE(connection->Select("select 1 as ONE", {}).rows.size(), std::size_t{1});
    } catch (const db::EDBEngineError& e) {
        const QString text = QString::fromLatin1(e.what());
        QVERIFY2(!reason.isEmpty(), e.what());
        QVERIFY2(text.contains("no password supplied") &&
                     text.contains(QString::fromStdString(passfile)) && text.contains(reason),
                 e.what());
        QVERIFY2(!text.contains("s3cret"), e.what());
    }
}

void PostgresConnectionTest::connectTimeLimitForEachServer_data() {
    QTest::addColumn<bool>("takesTheConnection"); // else it never answers the connect itself
    QTest::addColumn<bool>("thenTheServer");      // a second host in the string: the suite's server
    QTest::newRow("a host that never answers") << false << false;
    QTest::newRow("a host that never answers, then the server") << false << true;
    QTest::newRow("a server that takes the connection and stays silent") << true << false;
}

void PostgresConnectionTest::connectTimeLimitForEachServer() {
    // A host that is down (its SYN unanswered), or a server that takes the
    // connection and never says a word: the connect gives it up after
    // connect_timeout, goes on to the next host of the string as libpq's
    // own connect does, and with none left says why.
    QFETCH(bool, takesTheConnection);
    QFETCH(bool, thenTheServer);
    DemoWorkshop workshop(Driver::Postgres);
    const std::string database = workshop.scalar("select current_database()").toStdString();
    std::optional<testsupport::ScriptedServer> silent;
    std::optional<testsupport::PlainSocket> down;
    int port = 0;
    if (takesTheConnection) {
        silent.emplace(testsupport::Script().silence());
        port = silent->port();
    } else {
        down.emplace(true);
        down->FillQueue();
        port = down->port();
    }
    const tools::PostgresCluster& suite = DemoWorkshop::TestServer();
    const std::string hosts = thenTheServer ? "host=127.0.0.1," + suite.directory() +
                                                  " port=" + std::to_string(port) + "," +
                                                  std::to_string(suite.port())
                                            : "host=127.0.0.1 port=" + std::to_string(port);
    try {
        auto connection =
            db::PostgresConnection::Open(hosts + " connect_timeout=2 user=mmw dbname=" + database);
        QVERIFY(thenTheServer);
        QCOMPARE(connection->Select("select 1 as ONE", {}).rows.at(0).at(0).integer(), 1);
    } catch (const db::EDBEngineError& e) {
        QVERIFY2(!thenTheServer, e.what());
        QVERIFY2(QString::fromLatin1(e.what()).contains(
                     "on server 127.0.0.1:" + QString::number(port) + ": timeout expired"),
                 e.what());
    }
    if (silent)
        QCOMPARE(silent->connectionCount(), 1);
}

QTEST_GUILESS_MAIN(PostgresConnectionTest)
#include "PostgresConnectionTest.moc"
