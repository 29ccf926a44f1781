// The engine's objects as the program uses them: a session "Kalvomer", the
// database KALVOMER on the workshop alias, the staff table with its declared
// fields, and queries.

#include "app/WorkshopTables.h"
#include "db/TDatabase.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "db/TTable.h"
#include "db/api/EDBEngineError.h"
#include "db/sqlite/ScratchDirectory.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"
#include "tests/support/DemoWorkshop.h"

#include <QtTest>

#include <memory>

using namespace db;
using platform::Pl;

namespace {

// Drives the engine's session, database, table and query objects the way the program wires them,
// against a demo workshop database prepared by DemoWorkshop. Workshop builds a session, a database
// on the workshop alias and the Personel.DB table with declared fields, all parented to one
// QObject, and hands out unowned queries that reach the database only by name. The tests change
// data behind the objects' backs through files.exec, read it back through FindKey, FieldByName and
// the query cursor, and check when sessions activate and connections open and close. Failure
// captures exact error texts, and kClosed is the text expected from a closed data set.
constexpr const char* kClosed = "Cannot perform this operation on a closed dataset";

// The main window's engine objects, owned by one parent as there.
struct Workshop {
    // Builds the objects in dependency order: the Kalvomer session, then a database that names it,
    // then the table that names both. keepConnection decides whether the database stays connected
    // once nothing of it is open.
    explicit Workshop(bool keepConnection = false) {
        session = new TSession(&owner);
        session->setSessionName("Kalvomer");
        session->setKeepConnections(false);
        database = new TDatabase(&owner);
        database->setAliasName(testsupport::DemoWorkshop::kAliasName);
        database->setDatabaseName("KALVOMER");
        database->setSessionName("Kalvomer");
        database->setKeepConnection(keepConnection);
        database->setLoginPrompt(false);
        database->setTransIsolation(tiDirtyRead);
        personel = new TTable(&owner);
        personel->setTableName("Personel.DB");
        personel->setDatabaseName("KALVOMER");
        personel->setSessionName("Kalvomer");
        // The declared fields become the table's only fields; opening fails if the database lacks
        // one of them.
        db::DeclarePersonelFields(*personel);
    }

    // A query as the update run makes it: the database's names, no owner.
    std::unique_ptr<TQuery> query(const std::string& sql) const {
        // The query gets no parent, so the returned unique_ptr is its sole owner; it is tied to
        // the database only by the copied database and session names, resolved when it opens.
        auto q = std::make_unique<TQuery>();
        q->setDatabaseName(database->getDatabaseName());
        q->setSessionName(database->getSessionName());
        q->setSQL(Pl(sql));
        return q;
    }

    testsupport::DemoWorkshop files;
    // Members are destroyed in reverse order, so owner goes before files: the engine objects it
    // parents are torn down while the demo database still exists.
    QObject owner;
    TSession* session;
    TDatabase* database;
    TTable* personel;
};

// Runs the operation and returns the message of the platform::Exception it throws, or an empty
// string when it returns normally; exceptions of other types pass through.
template <typename F> QString Failure(F&& operation) {
    try {
        operation();
    } catch (const platform::Exception& e) {
        return QString::fromStdString(e.Message());
    }
    return QString();
}

} // namespace

class ComponentsTest : public QObject {
    Q_OBJECT
private slots:
    void findKey_data();
    void findKey();
    void findKeyMissKeepsPosition();
    void findKeyAsksTheDatabase();
    void declaredFieldsAreTheFields();
    void declaredFieldMissingFailsOpen();
    void findFieldAndFieldByName();
    void nullMinimumReadsZero();
    void recordCountOfClosedQuery();
    void asInteger_data();
    void asInteger();
    void openOfInsertFailsWithoutRunning();
    void sessionDirectoriesOnlyWhileInactive_data();
    void sessionDirectoriesOnlyWhileInactive();
    void privateDirIsScratchDirectory();
    void namesWithoutCase_data();
    void namesWithoutCase();
    void unknownNames_data();
    void unknownNames();
    void queryFindsWhatTheNamesNowName();
    void reopenedQueryHoldsOnlyItsOwnAnswer();
    void keepConnectionFalse();
    void keepConnectionTrue();
    void failingStatementReleasesIdleDatabase();
    void duplicateNamesRefused();
    void ownerDestroysOpenObjects();
};

// AD, AP and PR are the demo table's three identifiers, and the other columns give what is stored
// for each. FindKey matches with case, an empty key finds nothing, and A' must simply miss, so the
// quote is taken as part of the value.
void ComponentsTest::findKey_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("haslo");
    QTest::addColumn<int>("uprawnienia");
    QTest::addColumn<int>("kodowanie");
    QTest::newRow("enciphered administrator") << "AD" << true << "efhbikab" << 1 << 1;
    QTest::newRow("plain administrator") << "AP" << true << "ADMIN" << 1 << 0;
    QTest::newRow("staff") << "PR" << true << "PRAC" << 2 << 0;
    QTest::newRow("lower case is another key") << "ad" << false << "" << 0 << 0;
    QTest::newRow("empty identifier") << "" << false << "" << 0 << 0;
    QTest::newRow("apostrophe is data") << "A'" << false << "" << 0 << 0;
}

void ComponentsTest::findKey() {
    QFETCH(QString, key);
    QFETCH(bool, found);
    Workshop w;
    w.personel->Open();
    QCOMPARE(w.personel->FindKey(key.toStdString()), found);
    // On a miss the row's columns are not checked here; where the table stands afterwards is
    // covered by findKeyMissKeepsPosition.
    if (!found)
        return;
    QFETCH(QString, haslo);
    QFETCH(int, uprawnienia);
    QFETCH(int, kodowanie);
    QCOMPARE(w.personel->FieldByName("IDENTYFIKATOR")->getAsString(), key.toStdString());
    QCOMPARE(w.personel->FieldByName("HASLO")->getAsString(), haslo.toStdString());
    QCOMPARE(w.personel->FieldByName("UPRAWNIENIA")->getAsInteger(), uprawnienia);
    QCOMPARE(w.personel->FieldByName("KODOWANIE")->getAsInteger(), kodowanie);
}

void ComponentsTest::findKeyMissKeepsPosition() {
    Workshop w;
    w.personel->Open();
    QVERIFY(w.personel->FindKey("PR"));
    // The failed search for XX must leave the table on PR, the row the previous FindKey found.
    QVERIFY(!w.personel->FindKey("XX"));
    QCOMPARE(w.personel->FieldByName("IDENTYFIKATOR")->getAsString(), std::string("PR"));
    // The names keep their letters through the Windows-1250 border.
    QCOMPARE(w.personel->FieldByName("NAZWA")->getAsString(), Pl("Przemysław Żółkiewski"));
}

void ComponentsTest::findKeyAsksTheDatabase() {
    Workshop w;
    w.personel->Open();
    QCOMPARE(w.personel->getRecordCount(), 3);
    // Rows are inserted, changed and deleted through files.exec after the open, yet FindKey sees
    // each change, so it looks the key up in the database rather than in rows loaded at open.
    w.files.exec("insert into PERSONEL (IDENTYFIKATOR, HASLO, UPRAWNIENIA, KODOWANIE) "
                 "values ('NW', 'NOWY', 3, 0)");
    w.files.exec("update PERSONEL set HASLO = 'ZMIANA' where IDENTYFIKATOR = 'AP'");
    QVERIFY(w.personel->FindKey("NW"));
    QCOMPARE(w.personel->FieldByName("HASLO")->getAsString(), std::string("NOWY"));
    QVERIFY(w.personel->FindKey("AP"));
    QCOMPARE(w.personel->FieldByName("HASLO")->getAsString(), std::string("ZMIANA"));
    w.files.exec("delete from PERSONEL where IDENTYFIKATOR = 'PR'");
    QVERIFY(!w.personel->FindKey("PR"));
    // The miss on the deleted PR leaves the table on AP, the last row found.
    QCOMPARE(w.personel->FieldByName("IDENTYFIKATOR")->getAsString(), std::string("AP"));
}

void ComponentsTest::declaredFieldsAreTheFields() {
    Workshop w;
    TTable table;
    table.setDatabaseName("KALVOMER");
    table.setSessionName("Kalvomer");
    table.setTableName("Personel.DB");
    table.AddField("IDENTYFIKATOR", ftString, 2);
    table.AddField("HASLO", ftString, 8);
    table.Open();
    // Only the two declared fields exist, so NAZWA is not found although the database table has
    // it, and field names match without case.
    QCOMPARE(table.getFieldCount(), 2);
    QCOMPARE(table.FindField("NAZWA"), nullptr);
    QCOMPARE(table.FieldByName("haslo")->getAsString(), std::string("efhbikab")); // AD first
    table.Close();
    // Declared fields outlive the open; adding one needs a closed table.
    QVERIFY(table.FindField("HASLO"));
    w.personel->Open();
    QCOMPARE(Failure([&] { w.personel->AddField("X", ftString, 1); }),
             QStringLiteral("Cannot perform this operation on an open dataset"));
}

void ComponentsTest::declaredFieldMissingFailsOpen() {
    Workshop w;
    // KODOWANIE is one of the declared fields; with it gone from the database, Open must fail
    // naming it and leave the table inactive and the database disconnected.
    w.files.exec("alter table PERSONEL drop column KODOWANIE");
    const QString failure = Failure([&] { w.personel->Open(); });
    QVERIFY2(failure.contains("KODOWANIE"), qPrintable(failure));
    QVERIFY(!w.personel->getActive());
    QVERIFY(!w.database->getConnected());
}

void ComponentsTest::findFieldAndFieldByName() {
    Workshop w;
    auto q = w.query("select IDENTYFIKATOR, NAZWA as IMIE from PERSONEL order by 1");
    q->Open();
    // The select's alias IMIE replaces NAZWA as the field name; FindField answers nullptr for an
    // unknown name, while FieldByName throws.
    QCOMPARE(q->FindField("NAZWA"), nullptr);
    QVERIFY(q->FindField("imie"));
    QCOMPARE(q->FindField("IMIE")->getAsString(), Pl("Adam Dąbrowski"));
    QCOMPARE(Failure([&] { q->FieldByName("KODOWANIE"); }),
             QStringLiteral("Field 'KODOWANIE' not found"));
    // Ordered by identifier the rows are AD, AP, PR, so two Next calls land on PR, and Eof turns
    // true only after a Next past the last row.
    q->Next();
    q->Next();
    QCOMPARE(q->FieldByName("IDENTYFIKATOR")->getAsString(), std::string("PR"));
    QVERIFY(!q->getEof());
    q->Next();
    QVERIFY(q->getEof());
}

void ComponentsTest::nullMinimumReadsZero() {
    Workshop w;
    // An aggregate over no rows still yields one row, whose NULL reads as 0 through getAsInteger
    // and as an empty string.
    auto q = w.query("select min(MARKA) MIN_MARKA from MARKI where RDZPOJ = 0");
    q->Open();
    QCOMPARE(q->getRecordCount(), 1);
    QVERIFY(q->FieldByName("MIN_MARKA")->getIsNull());
    QCOMPARE(q->FieldByName("MIN_MARKA")->getAsInteger(), 0);
    QCOMPARE(q->FieldByName("MIN_MARKA")->getAsString(), std::string());

    // Of the new rows only 7 and -3 have RDZPOJ 0, so after the reopen reruns the select the
    // minimum is -3; the -90 row belongs to RDZPOJ 1.
    w.files.exec("insert into MARKI values (0, 7, 'A'), (0, -3, 'B'), (1, -90, 'C')");
    q->Close();
    q->Open();
    QCOMPARE(q->FieldByName("MIN_MARKA")->getAsInteger(), -3);
}

void ComponentsTest::recordCountOfClosedQuery() {
    Workshop w;
    auto q = w.query("select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = 'AUDI'");
    // Asking a closed query for its row count throws; an open one with no matching row reports 0.
    QCOMPARE(Failure([&] { q->getRecordCount(); }), QString(kClosed));
    q->Open();
    QCOMPARE(q->getRecordCount(), 0);
    q->Close();
    QCOMPARE(Failure([&] { q->getRecordCount(); }), QString(kClosed));

    // A select that fails leaves the query closed: asking it for its rows
    // then fails with the closed data set's text.
    q->setSQL("select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = 'A");
    QVERIFY(!Failure([&] { q->Open(); }).isEmpty());
    QCOMPARE(Failure([&] { q->getRecordCount(); }), QString(kClosed));
    // After the failed open the fields are gone too, so FieldByName reports the field as not found
    // rather than the closed data set.
    QCOMPARE(Failure([&] { q->FieldByName("MARKA"); }), QStringLiteral("Field 'MARKA' not found"));
}

// The range is exactly that of a 32-bit signed int. Text must be a whole signed integer, and a
// real passes only without a fraction. NULL reads 0. Failing rows must throw a message naming 'V'.
void ComponentsTest::asInteger_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expected");
    QTest::newRow("integer") << "-12" << true << -12;
    QTest::newRow("smallest 32-bit") << "-2147483648" << true << INT_MIN;
    QTest::newRow("largest 32-bit") << "2147483647" << true << INT_MAX;
    QTest::newRow("beyond 32 bits") << "2147483648" << false << 0;
    QTest::newRow("below 32 bits") << "-2147483649" << false << 0;
    QTest::newRow("whole text") << "'150'" << true << 150;
    QTest::newRow("signed text") << "'-7'" << true << -7;
    QTest::newRow("text not a number") << "'15a'" << false << 0;
    QTest::newRow("empty text") << "''" << false << 0;
    QTest::newRow("text beyond 32 bits") << "'99999999999'" << false << 0;
    QTest::newRow("whole real") << "3.0" << true << 3;
    QTest::newRow("fraction") << "2.5" << false << 0;
    QTest::newRow("null") << "NULL" << true << 0;
}

void ComponentsTest::asInteger() {
    QFETCH(QString, expression);
    QFETCH(bool, valid);
    QFETCH(int, expected);
    Workshop w;
    // The expression is spliced into the select text, so each row's expression must be valid SQL
    // on its own.
    auto q = w.query("select " + expression.toStdString() + " as V");
    q->Open();
    TField* field = q->FieldByName("V");
    if (valid) {
        QCOMPARE(field->getAsInteger(), expected);
    } else {
        const QString failure = Failure([&] { field->getAsInteger(); });
        QVERIFY2(failure.contains("'V'"), qPrintable(failure));
    }
}

void ComponentsTest::openOfInsertFailsWithoutRunning() {
    Workshop w;
    auto q = w.query("insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, -1, 'AUDI')");
    // Open refuses a statement that returns no rows, and the count of 0 shows the attempt did not
    // run the insert. ExecSQL then runs it and returns 1 for the one row inserted.
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, q->Open());
    QVERIFY(!q->getActive());
    QCOMPARE(w.files.scalar("select count(*) from MARKI"), QStringLiteral("0"));
    QCOMPARE(q->ExecSQL(), 1);
    QCOMPARE(w.files.scalar("select NAZWA from MARKI where MARKA = -1"), QStringLiteral("AUDI"));
    // Replacing the text closes the query.
    q->setSQL("select * from MARKI");
    q->Open();
    q->setSQL("select * from MODELE");
    QVERIFY(!q->getActive());
}

void ComponentsTest::sessionDirectoriesOnlyWhileInactive_data() {
    QTest::addColumn<bool>("privateDir");
    QTest::newRow("NetFileDir") << false;
    QTest::newRow("PrivateDir") << true;
}

void ComponentsTest::sessionDirectoriesOnlyWhileInactive() {
    QFETCH(bool, privateDir);
    Workshop w;
    auto set = [&](const std::string& dir) {
        if (privateDir)
            w.session->setPrivateDir(dir);
        else
            w.session->setNetFileDir(dir);
    };
    auto get = [&] { return privateDir ? w.session->getPrivateDir() : w.session->getNetFileDir(); };
    // PrivateDir reads ./ in both rows, before either directory is set.
    QCOMPARE(w.session->getPrivateDir(), std::string("./"));
    set(w.files.file("one"));
    QVERIFY(!w.session->getActive());
    w.personel->Open(); // the first open activates the session
    QVERIFY(w.session->getActive());
    // While the session is active the setter throws, and the value set earlier stays in place.
    QCOMPARE(Failure([&] { set(w.files.file("two")); }),
             QStringLiteral("Cannot perform this operation on an active session"));
    QCOMPARE(get(), w.files.file("one"));
    // Deactivating the session is what allows the change that follows.
    w.session->setActive(false);
    QVERIFY(!w.personel->getActive()); // closing the session closed its data sets
    set(w.files.file("two"));
    QCOMPARE(get(), w.files.file("two"));
}

void ComponentsTest::privateDirIsScratchDirectory() {
    Workshop w;
    const std::string scratch = w.files.file("mmw");
    QVERIFY(platform::CreateDir(scratch));
    w.session->setPrivateDir(scratch);
    w.personel->Open();
    // After the open, SQLite's scratch directory is the session's PrivateDir, which must already
    // exist.
    QCOMPARE(db::SqliteScratchDirectory(), scratch);

    // A directory that is not there is not handed to SQLite.
    w.session->Close();
    // The session is closed first, since directories can be set only while it is inactive; after
    // the reopen, SQLite still has the earlier directory.
    w.session->setPrivateDir(w.files.file("missing"));
    w.personel->Open();
    QCOMPARE(db::SqliteScratchDirectory(), scratch);
}

// Each row differs from the registered KALVOMER and Kalvomer only in case, and each must resolve
// to the Workshop's database, whose staff table holds 3 rows.
void ComponentsTest::namesWithoutCase_data() {
    QTest::addColumn<QString>("databaseName");
    QTest::addColumn<QString>("sessionName");
    QTest::newRow("as the database names itself") << "KALVOMER"
                                                  << "Kalvomer";
    QTest::newRow("as the main query names it") << "Kalvomer"
                                                << "Kalvomer";
    QTest::newRow("lower case") << "kalvomer"
                                << "KALVOMER";
}

void ComponentsTest::namesWithoutCase() {
    QFETCH(QString, databaseName);
    QFETCH(QString, sessionName);
    Workshop w;
    TQuery q;
    q.setDatabaseName(databaseName.toStdString());
    q.setSessionName(sessionName.toStdString());
    q.setSQL("select count(*) N from PERSONEL");
    q.Open();
    QCOMPARE(q.getDatabase(), w.database);
    QCOMPARE(q.FieldByName("N")->getAsInteger(), 3);
}

void ComponentsTest::unknownNames_data() {
    QTest::addColumn<QString>("databaseName");
    QTest::addColumn<QString>("sessionName");
    QTest::addColumn<QString>("failure");
    QTest::newRow("database") << "KALVOMER2"
                              << "Kalvomer"
                              << "Unknown database: KALVOMER2";
    // An empty session name does not reach the KALVOMER database, which is registered under the
    // Kalvomer session.
    QTest::newRow("database of another session") << "KALVOMER"
                                                 << ""
                                                 << "Unknown database: KALVOMER";
    QTest::newRow("session") << "KALVOMER"
                             << "Inna"
                             << "Unknown session: Inna";
}

void ComponentsTest::unknownNames() {
    QFETCH(QString, databaseName);
    QFETCH(QString, sessionName);
    QFETCH(QString, failure);
    Workshop w;
    TQuery q;
    q.setDatabaseName(databaseName.toStdString());
    q.setSessionName(sessionName.toStdString());
    q.setSQL("select 1");
    // Open and ExecSQL resolve the names the same way and fail with the same text.
    QCOMPARE(Failure([&] { q.Open(); }), failure);
    QCOMPARE(Failure([&] { q.ExecSQL(); }), failure);
}

void ComponentsTest::keepConnectionFalse() {
    Workshop w(false);
    // With keepConnection false, the database connects on the first open and disconnects when no
    // data set or statement of it remains open.
    QVERIFY(!w.database->getConnected());
    w.personel->Open();
    QVERIFY(w.database->getConnected());
    auto q = w.query("insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, -1, 'AUDI')");
    q->ExecSQL();
    QVERIFY(w.database->getConnected()); // the table still needs it
    w.personel->Close();
    QVERIFY(!w.database->getConnected());

    // The first insert ran while the table held the connection; this one runs alone and connects
    // only around itself. Together the two inserts give the 2 rows counted below.
    q->setSQL("insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, -2, 'BMW')");
    q->ExecSQL();
    QVERIFY(!w.database->getConnected()); // nothing open after the statement
    QCOMPARE(w.files.scalar("select count(*) from MARKI"), QStringLiteral("2"));

    q->setSQL("select * from MARKI");
    q->Open();
    QVERIFY(w.database->getConnected());
    q.reset(); // a data set that goes away closes
    QVERIFY(!w.database->getConnected());

    // The run lock lives in the connection: it stays while the lock is
    // held, however many statements come and go.
    QVERIFY(w.database->TryLockRun());
    // The temporary query is destroyed at the end of this statement, yet the connection stays
    // because the run lock holds it until ReleaseRunLock.
    w.query("delete from MARKI where MARKA = -2")->ExecSQL();
    QVERIFY(w.database->getConnected());
    w.database->ReleaseRunLock();
    QVERIFY(!w.database->getConnected());
}

void ComponentsTest::keepConnectionTrue() {
    Workshop w(true);
    w.personel->Open();
    w.personel->Close();
    // With keepConnection true, the connection outlives the last closed data set and goes only
    // when disconnected explicitly.
    QVERIFY(w.database->getConnected());
    w.database->setConnected(false);
    QVERIFY(!w.database->getConnected());
    // Closing the database closes its data sets.
    w.personel->Open();
    w.database->Close();
    QVERIFY(!w.personel->getActive());
}

void ComponentsTest::failingStatementReleasesIdleDatabase() {
    Workshop w(false);
    // Each driver in its own words.
    const QString missing = w.files.onServer() ? QStringLiteral("relation \"brak\" does not exist")
                                               : QStringLiteral("no such table: BRAK");
    // The statement fails on a missing table, and the message is the driver's own; the server's
    // message shows the unquoted name in lower case.
    auto q = w.query("insert into BRAK (X) values (1)");
    QCOMPARE(Failure([&] { q->ExecSQL(); }), missing);
    // A failed ExecSQL or Open must not leave the idle database connected.
    QVERIFY(!w.database->getConnected());
    q->setSQL("select * from BRAK");
    QCOMPARE(Failure([&] { q->Open(); }), missing);
    QVERIFY(!w.database->getConnected());
}

void ComponentsTest::duplicateNamesRefused() {
    Workshop w;
    TSession other;
    // Session names clash without case, and the message repeats the name as given. A duplicate
    // session is refused as soon as it is named, a duplicate database only when it opens.
    QCOMPARE(Failure([&] { other.setSessionName("KALVOMER"); }),
             QStringLiteral("Duplicate session name 'KALVOMER'"));
    TDatabase twin;
    twin.setAliasName(testsupport::DemoWorkshop::kAliasName);
    twin.setDatabaseName("Kalvomer");
    twin.setSessionName("Kalvomer");
    QCOMPARE(Failure([&] { twin.Open(); }), QStringLiteral("Duplicate database name 'Kalvomer'"));
}

void ComponentsTest::ownerDestroysOpenObjects() {
    // The owner deletes its children in creation order: session, database,
    // then the open table, whose database has gone before it.
    auto w = std::make_unique<Workshop>();
    w->personel->Open();
    auto q = w->query("select * from MARKI");
    q->Open();
    TDatabase* database = w->database;
    QVERIFY(database->getConnected());
    // The query has no owner and outlives the Workshop; destroying the Workshop must close the
    // query and unregister the Kalvomer session.
    w.reset();
    QVERIFY(!q->getActive());
    QVERIFY(!TSession::FindSession("Kalvomer"));
}

// A query keeps the database it found between its opens; a database that
// went, was renamed or was made anew under the name is found again.
void ComponentsTest::queryFindsWhatTheNamesNowName() {
    Workshop w;
    auto q = w.query("select count(*) N from PERSONEL");
    q->Open();
    QCOMPARE(q->getDatabase(), w.database);
    q->Close();

    // Renaming the database hides it from the query, which still asks for KALVOMER; giving the
    // name back makes it found again.
    w.database->setDatabaseName("OTHER");
    QCOMPARE(Failure([&] { q->Open(); }), QStringLiteral("Unknown database: KALVOMER"));
    w.database->setDatabaseName("KALVOMER");
    q->Open();
    q->Close();

    // Once deleted, the database is gone from the name lookup. A new one registered as KALVOMER in
    // the same session is found on the next open without being opened itself.
    delete w.database;
    QCOMPARE(Failure([&] { q->Open(); }), QStringLiteral("Unknown database: KALVOMER"));
    auto* again = new TDatabase(&w.owner);
    again->setAliasName(testsupport::DemoWorkshop::kAliasName);
    again->setDatabaseName("KALVOMER");
    again->setSessionName("Kalvomer");
    again->setLoginPrompt(false);
    q->Open();
    QCOMPARE(q->getDatabase(), again);
    QVERIFY(q->FieldByName("N")->getAsInteger() > 0);
}

// Reopened with another select, a query holds that select's rows and
// columns alone, however many the one before had.
void ComponentsTest::reopenedQueryHoldsOnlyItsOwnAnswer() {
    Workshop w;
    auto q = w.query("select IDENTYFIKATOR, NAZWA, UPRAWNIENIA from PERSONEL order by 1");
    q->Open();
    const int staff = q->getRecordCount();
    QVERIFY(staff >= 3);
    const std::string first = q->FieldByName("NAZWA")->getAsString();

    // The new select replaces both rows and columns, so the earlier IDENTYFIKATOR field is no
    // longer found.
    q->setSQL("select 'X' as NAZWA");
    q->Open();
    QCOMPARE(q->getRecordCount(), 1);
    QCOMPARE(q->getFieldCount(), 1);
    QCOMPARE(q->FieldByName("NAZWA")->getAsString(), std::string("X"));
    QCOMPARE(Failure([&] { q->FieldByName("IDENTYFIKATOR"); }),
             QStringLiteral("Field 'IDENTYFIKATOR' not found"));

    // A select with no rows still defines its fields, which then read as null.
    q->setSQL("select NAZWA, IDENTYFIKATOR from PERSONEL where 1 = 0");
    q->Open();
    QCOMPARE(q->getRecordCount(), 0);
    QVERIFY(q->FieldByName("NAZWA")->getIsNull());

    // Back on the first select, the count, the field order and the first row match the first open;
    // Fields counts from 0, so Fields(1) is NAZWA.
    q->setSQL("select IDENTYFIKATOR, NAZWA, UPRAWNIENIA from PERSONEL order by 1");
    q->Open();
    QCOMPARE(q->getRecordCount(), staff);
    QCOMPARE(q->getFieldCount(), 3);
    QCOMPARE(q->Fields(1)->getFieldName(), std::string("NAZWA"));
    QCOMPARE(q->FieldByName("NAZWA")->getAsString(), first);
}

QTEST_GUILESS_MAIN(ComponentsTest)
#include "ComponentsTest.moc"
