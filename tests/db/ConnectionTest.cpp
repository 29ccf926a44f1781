// What every driver must do alike, run against each (the suite's driver):
// upper() by the Windows-1250 table on every byte, the month/day/year date
// literal whatever the server's own date order, the widths of text columns,
// the run lock between two connections, and durable commits.

#include "db/api/Connection.h"
#include "db/api/EDBEngineError.h"
#include "db/config/EngineConfig.h"
#include "db/drivers/OpenConnection.h"
#include "platform/base/Win1250.h"
#include "platform/widgets/QtText.h"
#include "tests/support/DemoWorkshop.h"

#include <QtTest>

using db::Value;
using testsupport::DemoWorkshop;

namespace {

std::unique_ptr<db::Connection> Connect() {
    return db::OpenConnection(DemoWorkshop::kAliasName,
                              db::EngineConfig::AliasParams(DemoWorkshop::kAliasName));
}

std::string Literal(const std::string& text) {
    std::string out = "'";
    for (char ch : text)
        out += ch == '\'' ? std::string("''") : std::string(1, ch);
    return out + "'";
}

} // namespace

class ConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void upperOnEveryByte_data();
    void upperOnEveryByte();
    void dateLiteralWhateverTheServerOrder_data();
    void dateLiteralWhateverTheServerOrder();
    void textLongerThanItsColumnIsRefused_data();
    void textLongerThanItsColumnIsRefused();
    void widthsHoldAfterARolledBackTransaction();
    void runLockBetweenConnections();
    void durableCommits();
};

void ConnectionTest::upperOnEveryByte_data() {
    QTest::addColumn<QString>("locale"); // of the server database; empty: the server's (C)
    QTest::newRow("C") << QString();
    QTest::newRow("C.UTF-8") << "C.UTF-8";
}

void ConnectionTest::upperOnEveryByte() {
    QFETCH(QString, locale);
    DemoWorkshop workshop(DemoWorkshop::SuiteDriver(), locale.toStdString());
    auto connection = Connect();
    // Every byte but 0 (which ends a text), as a name of its own, through a
    // literal as the import writes it.
    for (int byte = 1; byte < 256; ++byte)
        connection->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, " +
                                std::to_string(byte) + ", " +
                                Literal(std::string(1, static_cast<char>(byte)) + "x") + ")",
                            {});
    const db::ResultSet result =
        connection->Select("select MARKA, upper(NAZWA), NAZWA from MARKI where RDZPOJ = 0", {});
    QCOMPARE(result.rows.size(), std::size_t{255});
    for (const auto& row : result.rows) {
        const auto byte = static_cast<unsigned char>(row[0].integer());
        const std::string stored(1, static_cast<char>(byte));
        QCOMPARE(row[2].text(), stored + "x");
        const std::string upper(1, static_cast<char>(platform::AnsiUpperChar(byte)));
        QVERIFY2(row[1].text() == upper + "X", qPrintable(QString::number(byte)));
        // And a lookup by the upper-cased name finds it.
        const db::ResultSet found = connection->Select(
            "select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = " + Literal(upper + "X"),
            {});
        QVERIFY2(!found.rows.empty(), qPrintable(QString::number(byte)));
    }
    // A name that is no column is upper-cased as well.
    const db::ResultSet nothing = connection->Select("select upper(null) U from MARKI", {});
    QCOMPARE(nothing.rows[0][0].kind(), Value::Kind::Null);
}

void ConnectionTest::dateLiteralWhateverTheServerOrder_data() {
    QTest::addColumn<QString>("dateStyle"); // the server database's own setting
    QTest::newRow("ISO, MDY") << "ISO, MDY";
    QTest::newRow("SQL, DMY") << "SQL, DMY";
    QTest::newRow("German") << "German, DMY";
    QTest::newRow("ISO, YMD") << "ISO, YMD";
}

void ConnectionTest::dateLiteralWhateverTheServerOrder() {
    QFETCH(QString, dateStyle);
    DemoWorkshop workshop;
    if (workshop.onServer())
        workshop.exec("ALTER DATABASE " +
                      workshop.scalar("select current_database()").toStdString() +
                      " SET DateStyle = '" + dateStyle.toStdString() + "'");
    auto connection = Connect();
    connection->Execute("insert into UPGRADE (NAME, DATAWYK) values ('DBU_12062013', '06/12/2013')",
                        {});
    QCOMPARE(workshop.scalar("select DATAWYK from UPGRADE"), QStringLiteral("2013-06-12"));
    // Read back through the engine in the same form.
    QCOMPARE(connection->Select("select DATAWYK from UPGRADE", {}).rows.at(0).at(0),
             Value("2013-06-12"));
}

void ConnectionTest::textLongerThanItsColumnIsRefused_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("parameter"); // ?1, when not null
    QTest::addColumn<QString>("message");   // empty: it is stored
    QTest::addColumn<int>("added");         // rows it adds when stored
    const QString make = "insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, -1, '%1')";
    const QString A40(40, 'A');
    const QString tooLong = "value too long for type character varying(40)";
    QTest::newRow("as wide as its column") << make.arg(A40) << QString() << QString() << 1;
    QTest::newRow("one letter more") << make.arg(A40 + 'A') << QString() << tooLong << 1;
    QTest::newRow("letters of the code page count one each")
        << make.arg(QString(40, QChar(0x0141))) << QString() << QString() << 1;
    QTest::newRow("blanks beyond the width are no letters")
        << make.arg(A40 + "  ") << QString() << QString() << 1;
    QTest::newRow("no column list")
        << "insert into UPGRADE values ('" + QString(31, 'N') + "', NULL)" << QString()
        << "value too long for type character varying(30)" << 1;
    QTest::newRow("a model's production month")
        << "insert into MODELE (RDZPOJ, MARKA, MODEL, NAZWA, PROD_OD, PROD_DO) VALUES (0, -1, "
           "-1,'A4','1994.110','')"
        << QString() << "value too long for type character varying(7)" << 1;
    // Whatever gives the value, it is held to its column.
    QTest::newRow("a bound parameter")
        << "insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, -1, ?1)" << A40 + 'A' << tooLong
        << 1;
    QTest::newRow("an expression") << "insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, -1, '" +
                                          QString(20, 'A') + "' || '" + QString(21, 'A') + "')"
                                   << QString() << tooLong << 1;
    QTest::newRow("after a comment")
        << "/* a new make */ " + make.arg(A40 + 'A') << QString() << tooLong << 1;
    QTest::newRow("an update") << "update MARKI set NAZWA = NAZWA || '" + A40 + "' where MARKA = -2"
                               << QString() << tooLong << 0;
    QTest::newRow("an update within the width")
        << "update MARKI set NAZWA = 'B' where MARKA = -2" << QString() << QString() << 0;
}

void ConnectionTest::textLongerThanItsColumnIsRefused() {
    QFETCH(QString, statement);
    QFETCH(QString, parameter);
    QFETCH(QString, message);
    QFETCH(int, added);
    DemoWorkshop workshop;
    workshop.exec("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, -2, 'MAKE')");
    auto connection = Connect();
    std::vector<Value> params;
    if (!parameter.isNull())
        params.emplace_back(platform::FromQString(parameter));
    QString failure;
    db::EngineFailure kind = db::EngineFailure::Other;
    try {
        connection->Execute(platform::FromQString(statement), params);
    } catch (const db::EDBEngineError& e) {
        failure = QString::fromStdString(e.Message());
        kind = e.Kind();
    }
    QCOMPARE(failure, message);
    // Told apart from other failures by its kind, not its words.
    QCOMPARE(kind == db::EngineFailure::ValueTooLong, !message.isEmpty());
    // Nothing longer than its column is stored, however it was written.
    QCOMPARE(workshop.scalar("select count(*) from MARKI where length(rtrim(NAZWA)) > 40"),
             QStringLiteral("0"));
    QCOMPARE(workshop.scalar("select NAZWA from MARKI where MARKA = -2"),
             message.isEmpty() && statement.contains("'B'") ? QStringLiteral("B")
                                                            : QStringLiteral("MAKE"));
    const int stored = workshop.scalar("select count(*) from MARKI").toInt() - 1 +
                       workshop.scalar("select count(*) from MODELE").toInt() +
                       workshop.scalar("select count(*) from UPGRADE").toInt();
    QCOMPARE(stored, message.isEmpty() ? added : 0);
}

// A transaction that is rolled back takes its rows with it, and the widths
// hold after it as before, though what held them may have been made inside.
void ConnectionTest::widthsHoldAfterARolledBackTransaction() {
    DemoWorkshop workshop;
    workshop.exec("insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, -2, 'MAKE')");
    auto connection = Connect();
    connection->Execute("begin", {});
    connection->Execute("update MARKI set NAZWA = NAZWA || 'B' where MARKA = -2", {});
    connection->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, -3, 'NEW')", {});
    connection->Execute("rollback", {});
    QCOMPARE(workshop.rows("select MARKA, NAZWA from MARKI"), (QList<QStringList>{{"-2", "MAKE"}}));
    QString failure;
    try {
        connection->Execute("insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, -1, '" +
                                std::string(20, 'A') + "' || '" + std::string(21, 'A') + "')",
                            {});
    } catch (const db::EDBEngineError& e) {
        failure = QString::fromStdString(e.Message());
    }
    QCOMPARE(failure, QStringLiteral("value too long for type character varying(40)"));
    QCOMPARE(workshop.scalar("select count(*) from MARKI"), QStringLiteral("1"));
}

void ConnectionTest::runLockBetweenConnections() {
    DemoWorkshop workshop;
    auto first = Connect();
    auto second = Connect();
    QVERIFY(first->TryLockRun());
    QVERIFY(first->TryLockRun()); // held already
    QVERIFY(!second->TryLockRun());
    first->ReleaseRunLock();
    QVERIFY(second->TryLockRun());
    // A holder that goes, however it goes, takes the lock with it: at once
    // on a file, as soon as the server has seen the session end.
    second.reset();
    QTRY_VERIFY_WITH_TIMEOUT(first->TryLockRun(), 30000);
}

void ConnectionTest::durableCommits() {
    DemoWorkshop workshop;
    auto connection = Connect();
    const std::string setting =
        workshop.onServer() ? "select current_setting('synchronous_commit')" : "PRAGMA synchronous";
    const Value relaxed = workshop.onServer() ? Value("off") : Value(1);
    const Value durable = workshop.onServer() ? Value("on") : Value(2);
    QCOMPARE(connection->Select(setting, {}).rows.at(0).at(0), relaxed);
    connection->SetDurableCommits(true);
    QCOMPARE(connection->Select(setting, {}).rows.at(0).at(0), durable);
    QCOMPARE(connection->Execute("insert into UPGRADE (NAME) values ('X')", {}), 1);
    connection->SetDurableCommits(false);
    QCOMPARE(connection->Select(setting, {}).rows.at(0).at(0), relaxed);
}

QTEST_GUILESS_MAIN(ConnectionTest)
#include "ConnectionTest.moc"
