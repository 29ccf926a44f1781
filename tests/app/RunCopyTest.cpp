// The copy a run takes before its first write and the undo that goes back
// with it, on a real demo database and a real catalogue import, as the
// update run does them: the copy under the run lock, the import through a
// work query, the marker, the record of the inserted rows.

#include "app/RunCopy.h"
#include "app/CatalogueImport.h"
#include "app/Main.h"
#include "app/RunUndo.h"
#include "app/TablePages.h"
#include "app/UpdateRun.h"
#include "db/TDatabase.h"
#include "db/TQuery.h"
#include "db/TTable.h"
#include "platform/base/Exception.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"
#include "tests/support/DemoWorkshop.h"
#include "tests/support/ReadOnlyPath.h"
#include "tests/support/TempDir.h"
#include "tools/DirectDatabase.h"

#include <QDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <optional>

#include <sys/resource.h>

using platform::Pl;

namespace {

// A catalogue of three lines that find what the workshop has (AUDI) and
// insert the rest: two makes, three models, four versions.
const char* const kCatalogue = "AUDI;A4;11.94-10.01;1.8 T;03.96-10.01;150/110;x;1781;\n"
                               "AUDI;A6;;2.5 TDI;;;;;\n"
                               "AUDI;A6;;3.0;;;;;\n"
                               "ŁADA;NIVA;;1.7;;80/59;;1690;\n";

// The workshop's own catalogue before the run: rows of kind 0 and of other
// kinds (keys of other kinds may lie where the run's keys go), and an
// earlier modification.
const char* const kWorkshopRows =
    "insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, 5, 'AUDI'), (0, 9, 'Fiat'), "
    "(1, 4, 'WŁASNA'), (1, -3, 'INNA');"
    "insert into MODELE (RDZPOJ, MARKA, MODEL, NAZWA, PROD_OD, PROD_DO) values "
    "(0, 5, 7, 'A3', '1996.09', ''), (2, 5, 6, 'PRYWATNY', NULL, NULL);"
    "insert into WERSJE (RDZPOJ, MODEL, WERSJA, NAZWA, PROD_OD, PROD_DO, POJ_TECH, POJ_TAX, "
    "MOC_KW, MOC_KM) values (0, 7, 11, '1.6', '1996.09', '2000.01', 1595, 1595, 74, 101), "
    "(1, 7, 10, 'STARA', NULL, NULL, NULL, NULL, NULL, NULL);"
    "insert into UPGRADE (NAME, DATAWYK) values ('DBU_01022010', '2010-02-01')";

struct Failure : app::ImportProgress {
    void Progress(const std::string&) override {}
    void Pump() override {}
    void Failed(const std::exception& e) override { failure = e.what(); }
    std::string failure;
};

// One workshop with the main window's engine objects, holding the run lock
// as a run does while the test works.
struct Workshop {
    testsupport::DemoWorkshop workshop;
    testsupport::TempDir state; // the user's state directory
    TFMain form;
    db::TQuery work;

    Workshop() {
        workshop.exec(kWorkshopRows);
        form.TPersonel->Open();
        work.setDatabaseName(form.Database1->getDatabaseName());
        work.setSessionName(form.Database1->getSessionName());
        lock();
    }
    db::TDatabase& database() { return *form.Database1; }
    void lock() {
        QVERIFY(database().TryLockRun());
        database().SetDurableCommits(false);
    }

    // Every column of every row of the four tables, as the database holds them.
    QList<QList<QStringList>> tables() const {
        QList<QList<QStringList>> all;
        for (const char* sql : {"select * from MARKI order by RDZPOJ, MARKA",
                                "select * from MODELE order by RDZPOJ, MODEL",
                                "select * from WERSJE order by RDZPOJ, WERSJA",
                                "select * from UPGRADE order by NAME"})
            all << workshop.rows(sql);
        return all;
    }

    // The import and the marker, as the update run has them.
    bool import(const std::string& csv) {
        platform::WriteWholeFile(workshop.file("mmw.csv"), Pl(csv));
        Failure progress;
        if (!app::TCatalogueImport(work, progress).Run(workshop.file("mmw.csv")))
            return false;
        work.setActive(false);
        work.setSQL(std::string("insert into UPGRADE (NAME, DATAWYK) values ('") +
                    TFMain::kMarkerName + "', '" + TFMain::kMarkerDate + "')");
        database().SetDurableCommits(true);
        work.ExecSQL();
        return true;
    }

    // A whole run: copy, import, marker, record.
    std::string run(app::InsertedCounts* counts = nullptr) {
        app::RunCopy copy = app::RunCopy::Take(database(), state.path());
        if (!import(kCatalogue))
            return {};
        const app::InsertedCounts inserted = copy.RecordInserted(database());
        if (counts)
            *counts = inserted;
        return copy.Path();
    }

    int count(const char* table) const {
        return workshop.scalar(std::string("select count(*) from ") + table).toInt();
    }
};

QString Text(const std::string& win1250) {
    return QString::fromStdString(platform::Win1250ToUtf8(win1250));
}

} // namespace

class RunCopyTest : public QObject {
    Q_OBJECT
private slots:
    void runUndoAndRunAgain() {
        Workshop w;
        const auto before = w.tables();
        app::InsertedCounts counts;
        const std::string copyPath = w.run(&counts);
        QVERIFY(!copyPath.empty());
        QCOMPARE(QFileInfo(QString::fromStdString(copyPath)).dir().absolutePath(),
                 QDir(QString::fromStdString(w.state.path())).absolutePath());
        QVERIFY(QFileInfo(QString::fromStdString(copyPath))
                    .fileName()
                    .contains(QRegularExpression("^kopia-DBU_12062013-\\d{8}-\\d{6}\\.sqlite$")));
        const auto after = w.tables();

        // What the run inserted, counted by the record: the rows that
        // were not there before.
        QCOMPARE(counts.makes, w.count("MARKI") - static_cast<int>(before[0].size()));
        QCOMPARE(counts.models, w.count("MODELE") - static_cast<int>(before[1].size()));
        QCOMPARE(counts.versions, w.count("WERSJE") - static_cast<int>(before[2].size()));
        QCOMPARE(counts.makes, 1);
        QCOMPARE(counts.models, 3);
        QCOMPARE(counts.versions, 4);
        QCOMPARE(counts.makeKeys.lowest, 4);
        QCOMPARE(counts.makeKeys.highest, 4);
        QCOMPARE(counts.modelKeys.lowest, 4);
        QCOMPARE(counts.modelKeys.highest, 6);
        QCOMPARE(counts.versionKeys.lowest, 7);
        QCOMPARE(counts.versionKeys.highest, 10);

        // The copy holds the four tables as they were, every column, in
        // UTF-8 for any tool.
        tools::DirectDatabase copy = tools::DirectDatabase::OpenFile(copyPath);
        QCOMPARE(copy.rows("select * from MARKI order by RDZPOJ, MARKA"), before[0]);
        QCOMPARE(copy.rows("select * from MODELE order by RDZPOJ, MODEL"), before[1]);
        QCOMPARE(copy.rows("select * from WERSJE order by RDZPOJ, WERSJA"), before[2]);
        QCOMPARE(copy.rows("select * from UPGRADE order by NAME"), before[3]);
        QCOMPARE(copy.rows("select NAZWA from DODANE_MARKI"), (QList<QStringList>{{"ŁADA"}}));

        const app::UndoPlan plan = app::PlanUndo(w.database(), copyPath);
        QVERIFY2(!plan.refused, plan.reason.c_str());
        QVERIFY(plan.marker);
        QCOMPARE(plan.counts.versions, 4);
        QCOMPARE(plan.rows.size(), std::size_t(8));
        QCOMPARE(Text(plan.rows.front().table + " " + plan.rows.front().name), "MARKI ŁADA");
        QCOMPARE(w.tables(), after); // planning only reads

        app::ApplyUndo(w.database(), copyPath);
        QCOMPARE(w.tables(), before);
        // The undo gave back the lock it took only when nobody held it.
        QVERIFY(w.database().getRunLocked());

        // The update runs again, and leaves what the first run left.
        QVERIFY(!w.run().empty());
        QCOMPARE(w.tables(), after);
    }

    void summary_data() {
        QTest::addColumn<QList<int>>("counts"); // makes, models, versions
        QTest::addColumn<QString>("line");
        QTest::newRow("example") << QList<int>{40, 750, 9950}
                                 << "Dodano: 40 marek, 750 modeli, 9950 wersji.";
        QTest::newRow("one") << QList<int>{1, 1, 1} << "Dodano: 1 markę, 1 model, 1 wersję.";
        QTest::newRow("a few") << QList<int>{2, 23, 104}
                               << "Dodano: 2 marki, 23 modele, 104 wersje.";
        QTest::newRow("teens and none")
            << QList<int>{12, 0, 114} << "Dodano: 12 marek, 0 modeli, 114 wersji.";
    }
    void summary() {
        QFETCH(QList<int>, counts);
        QFETCH(QString, line);
        Workshop w;
        app::RunCopy copy = app::RunCopy::Take(w.database(), w.state.path());
        app::InsertedCounts inserted;
        inserted.makes = counts[0];
        inserted.models = counts[1];
        inserted.versions = counts[2];
        QCOMPARE(Text(app::UpdateRun::SuccessText(copy.Path(), inserted.makes, inserted.models,
                                                  inserted.versions)),
                 "Operacja została przeprowadzona pomyślnie\n" + line +
                     " Kopia danych sprzed aktualizacji: " + QString::fromStdString(copy.Path()));
    }

    // A catalogue larger than one page of the copy's reads: the record,
    // the comparison and the undo go through every page, and a row of a
    // later page is compared as well as one of the first.
    void moreRowsThanAPage() {
        Workshop w;
        const auto before = w.tables();
        std::string csv;
        for (int i = 1; i <= app::TablePages::kPageRows + 100; ++i)
            // A hundred versions a model: the import compares a model's
            // version names one by one.
            csv += "AUDI;M" + std::to_string(i / 100) + ";;V" + std::to_string(i) + ";;;;;\n";
        app::RunCopy copy = app::RunCopy::Take(w.database(), w.state.path());
        QVERIFY(w.import(csv));
        const app::InsertedCounts counts = copy.RecordInserted(w.database());
        QCOMPARE(counts.versions, app::TablePages::kPageRows + 100);
        QCOMPARE(counts.versionKeys.highest, 10);
        QCOMPARE(counts.versionKeys.lowest, 10 - app::TablePages::kPageRows - 99);
        // The lowest key of the second page, read upward from the lowest.
        const std::string secondPage =
            std::to_string(counts.versionKeys.lowest + app::TablePages::kPageRows);
        w.workshop.exec("update WERSJE set MOC_KW = 1 where WERSJA = " + secondPage);
        const app::UndoPlan changed = app::PlanUndo(w.database(), copy.Path());
        QVERIFY(changed.refused);
        QVERIFY2(Text(changed.reason)
                     .contains("o kluczu " + QString::fromStdString(secondPage) + " dodany"),
                 changed.reason.c_str());
        w.workshop.exec("update WERSJE set MOC_KW = 0 where WERSJA = " + secondPage);
        const app::UndoPlan plan = app::PlanUndo(w.database(), copy.Path());
        QVERIFY2(!plan.refused, plan.reason.c_str());
        QCOMPARE(plan.counts.versions, counts.versions);
        QCOMPARE(plan.rows.back().key, counts.versionKeys.lowest); // the last one inserted
        app::ApplyUndo(w.database(), copy.Path());
        QCOMPARE(w.tables(), before);
    }

    // An import that failed at a line keeps the rows of the lines before it
    // and writes no marker; its record undoes those rows alone.
    void undoOfAFailedImport() {
        Workshop w;
        const auto before = w.tables();
        app::RunCopy copy = app::RunCopy::Take(w.database(), w.state.path());
        QVERIFY(!w.import(std::string(kCatalogue) + std::string(41, 'X') + ";A;;B;;;;;\n"));
        const app::InsertedCounts counts = copy.RecordInserted(w.database());
        QCOMPARE(counts.versions, 4);
        const app::UndoPlan plan = app::PlanUndo(w.database(), copy.Path());
        QVERIFY2(!plan.refused, plan.reason.c_str());
        QVERIFY(!plan.marker);
        app::ApplyUndo(w.database(), copy.Path());
        QCOMPARE(w.tables(), before);
    }

    void refusals_data() {
        QTest::addColumn<QString>("change"); // UTF-8 SQL run after the run
        QTest::addColumn<QString>("reason");
        QTest::newRow("an inserted version renamed")
            << "update WERSJE set NAZWA = '1.8 T QUATTRO' where WERSJA = 10"
            << "Wiersz tabeli WERSJE o kluczu 10 dodany przez aktualizację został od tego "
               "czasu zmieniony.";
        QTest::newRow("an inserted model's dates changed")
            << "update MODELE set PROD_DO = '2002.01' where MODEL = 6"
            << "Wiersz tabeli MODELE o kluczu 6 dodany przez aktualizację został od tego czasu "
               "zmieniony.";
        QTest::newRow("an inserted version removed")
            << "delete from WERSJE where WERSJA = 9"
            << "Wiersz tabeli WERSJE o kluczu 9 dodany przez aktualizację został od tego czasu "
               "usunięty.";
        QTest::newRow("a make added among the run's keys")
            << "insert into MARKI (RDZPOJ, MARKA, NAZWA) values (0, 3, 'DACIA')"
            << "Wiersz tabeli MARKI o kluczu 3 nie został dodany przez tę aktualizację";
        QTest::newRow("everything already removed")
            << "delete from WERSJE where WERSJA < 11 and RDZPOJ = 0; delete from MODELE where "
               "MODEL < 7 and RDZPOJ = 0; delete from MARKI where MARKA < 5 and RDZPOJ = 0; "
               "delete from UPGRADE where NAME = 'DBU_12062013'"
            << "już cofnięto";
    }
    void refusals() {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        Workshop w;
        const std::string copyPath = w.run();
        w.workshop.exec(change.toStdString());
        const auto changed = w.tables();
        const app::UndoPlan plan = app::PlanUndo(w.database(), copyPath);
        QVERIFY(plan.refused);
        QVERIFY2(Text(plan.reason).contains(reason), plan.reason.c_str());
        try {
            app::ApplyUndo(w.database(), copyPath);
            QFAIL("the undo went ahead");
        } catch (const app::EUndoRefused& e) {
            QCOMPARE(e.what(), plan.reason);
        }
        QCOMPARE(w.tables(), changed);
    }

    // The deletes are one transaction: the makes' delete fails last, after
    // the versions' and the models', and nothing is gone.
    void anUndoThatFailsRemovesNothing() {
        Workshop w;
        const std::string copyPath = w.run();
        if (w.workshop.onServer())
            w.workshop.exec("create function refuse_delete() returns trigger language plpgsql as "
                            "$$ begin raise exception 'makes stay'; end $$; create trigger "
                            "refuse_delete before delete on MARKI for each row execute function "
                            "refuse_delete()");
        else
            w.workshop.exec("create trigger refuse_delete before delete on MARKI begin select "
                            "raise(abort, 'makes stay'); end");
        const auto after = w.tables();
        QVERIFY(!app::PlanUndo(w.database(), copyPath).refused);
        try {
            app::ApplyUndo(w.database(), copyPath);
            QFAIL("the undo went through");
        } catch (const app::EUndoRefused&) {
            QFAIL("the undo was refused");
        } catch (const std::exception& e) {
            QVERIFY2(std::string(e.what()).find("makes stay") != std::string::npos, e.what());
        }
        QCOMPARE(w.tables(), after);
        // The connection goes on: the undo works once the rule is gone.
        w.workshop.exec("drop trigger refuse_delete" +
                        std::string(w.workshop.onServer() ? " on MARKI" : ""));
        app::ApplyUndo(w.database(), copyPath);
        QCOMPARE(w.count("WERSJE"), 2);
    }

    void refusesACopyOfARunThatDidNotEnd() {
        Workshop w;
        app::RunCopy copy = app::RunCopy::Take(w.database(), w.state.path());
        QVERIFY(w.import(kCatalogue));
        const app::UndoPlan plan = app::PlanUndo(w.database(), copy.Path());
        QVERIFY(plan.refused);
        QVERIFY2(Text(plan.reason).contains("nie dobiegła końca"), plan.reason.c_str());
    }

    void refusesACopyOfAnotherDatabase() {
        Workshop w;
        const std::string copyPath = w.run();
        w.database().ReleaseRunLock();
        w.database().Close();
        // The alias now names another workshop database, of the same rows.
        testsupport::DemoWorkshop other;
        other.exec(kWorkshopRows);
        const auto before = other.rows("select * from MARKI");
        const app::UndoPlan plan = app::PlanUndo(w.database(), copyPath);
        QVERIFY(plan.refused);
        QVERIFY2(Text(plan.reason).contains("należy do innej bazy danych"), plan.reason.c_str());
        QVERIFY_THROWS_EXCEPTION(app::EUndoRefused, app::ApplyUndo(w.database(), copyPath));
        QCOMPARE(other.rows("select * from MARKI"), before);
        QVERIFY(!w.database().getRunLocked());
    }

    void refusesWhatIsNoCopy_data() {
        QTest::addColumn<QString>("content"); // nothing: no file at all
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QString() << "Nie ma pliku kopii";
        QTest::newRow("empty file") << ""
                                    << "nie jest kopią danych sprzed aktualizacji";
        QTest::newRow("a text file") << "AUDI;A4;;;;;;;\n"
                                     << "Nie można odczytać kopii";
    }
    void refusesWhatIsNoCopy() {
        QFETCH(QString, content);
        QFETCH(QString, reason);
        Workshop w;
        const std::string path = w.state.file("kopia.sqlite");
        if (!content.isNull())
            platform::WriteWholeFile(path, content.toStdString());
        const app::UndoPlan plan = app::PlanUndo(w.database(), path);
        QVERIFY(plan.refused);
        QVERIFY2(Text(plan.reason).contains(reason), plan.reason.c_str());
    }

    void refusesADamagedCopy_data() {
        QTest::addColumn<QString>("damage"); // SQL on the copy file
        QTest::newRow("inserted versions gone") << "drop table DODANE_WERSJE";
        QTest::newRow("inserted makes without their key")
            << "alter table DODANE_MARKI drop column MARKA";
        QTest::newRow("models gone") << "drop table MODELE";
    }
    void refusesADamagedCopy() {
        QFETCH(QString, damage);
        Workshop w;
        const std::string copyPath = w.run();
        tools::DirectDatabase::OpenFile(copyPath).exec(damage.toStdString());
        const app::UndoPlan plan = app::PlanUndo(w.database(), copyPath);
        QVERIFY(plan.refused);
        QVERIFY2(Text(plan.reason).contains(" jest uszkodzona: "), plan.reason.c_str());
    }

    // A copy that cannot be written stops the run before its first write:
    // the message says where and why, no file is left (not even one cut
    // short), nothing changed.
    void aCopyThatCannotBeWritten_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QStringList>("reasons"); // one of them
        QTest::newRow("read-only directory")
            << true << QStringList{"Read-only file system", "Permission denied"};
        // The file is made, and its writes fail part of the way, as on a
        // full disk.
        QTest::newRow("writes refused part of the way") << false << QStringList{"disk I/O error"};
    }
    void aCopyThatCannotBeWritten() {
        QFETCH(bool, readOnly);
        QFETCH(QStringList, reasons);
        Workshop w;
        const auto before = w.tables();
        const std::string directory = w.state.file("mmw");
        platform::ForceDirectories(directory);
        std::optional<testsupport::ReadOnlyPath> readOnlyPath;
        if (readOnly)
            readOnlyPath.emplace(directory);
        // Every file of the process is held to a few pages; the database
        // is only read meanwhile.
        rlimit oldLimit{};
        ::getrlimit(RLIMIT_FSIZE, &oldLimit);
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = oldLimit;
        limit.rlim_cur = readOnly ? oldLimit.rlim_cur : 8192;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::optional<std::string> failure;
        try {
            app::RunCopy::Take(w.database(), directory);
        } catch (const platform::Exception& e) {
            failure = e.what();
        }
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldSignal);
        if (readOnlyPath)
            readOnlyPath->Restore();
        QVERIFY2(failure, "a copy was taken");
        const QString message = Text(*failure);
        QVERIFY2(message.startsWith("Nie udało się zapisać kopii danych sprzed aktualizacji "
                                    "w katalogu " +
                                    QString::fromStdString(directory) + ":\n"),
                 failure->c_str());
        QVERIFY2(std::any_of(reasons.begin(), reasons.end(),
                             [&](const QString& reason) { return message.contains(reason); }),
                 failure->c_str());
        QVERIFY2(message.contains("Baza danych nie została zmieniona."), failure->c_str());
        QVERIFY(QDir(QString::fromStdString(directory)).isEmpty());
        QCOMPARE(w.tables(), before);
    }

    // The state directory is made when it is missing, with the ones above.
    void makesTheDirectory() {
        Workshop w;
        const std::string directory = w.state.file("state/mmw");
        app::RunCopy copy = app::RunCopy::Take(w.database(), directory);
        QVERIFY(platform::FileExists(copy.Path()));
        // A second copy within the same second keeps a file of its own.
        app::RunCopy second = app::RunCopy::Take(w.database(), directory);
        QVERIFY(second.Path() != copy.Path());
        QVERIFY(platform::FileExists(copy.Path()));
    }
};

QTEST_MAIN(RunCopyTest)
#include "RunCopyTest.moc"
