// The catalogue import against a real demo database, through the same
// components the update run uses: the main window's connection and a work
// query bound to its database and session names.

#include "app/CatalogueImport.h"
#include "app/Main.h"
#include "app/NextStep.h"
#include "app/WaitWindowProgress.h"
#include "db/TDatabase.h"
#include "db/TQuery.h"
#include "db/TTable.h"
#include "db/api/StatementTrace.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"
#include "platform/widgets/Application.h"
#include "tests/support/DemoWorkshop.h"
#include "waitmessage/Waitmessage.h"

#include <QtTest>

#include <memory>

// Lets app::NextStep serve as a QTest column and be fetched with QFETCH in
// failuresEndTheImportWithTheirMessage.
Q_DECLARE_METATYPE(app::NextStep)

using namespace platform;

namespace {

// One import run's surroundings, and every statement it sends.
struct Run {
    // The demo database, which supplies the directory for mmw.csv and the queries each test checks
    // its rows with.
    testsupport::DemoWorkshop workshop;
    TFMain form;
    // The query the import works through. It is bound in the constructor to the names of the
    // form's database.
    db::TQuery work;
    std::vector<std::string> statements;
    // Kept index for index with statements: messages[i] is the wait text at the moment
    // statements[i] was sent.
    std::vector<std::string> messages; // the wait window's text at each statement
    // Copied from the import after each run, so it stays readable once that import has gone.
    app::ImportedRows inserted;        // as the last import counted them
    // The observer that was in place before this Run; the destructor puts it back.
    db::StatementObserver previous;

    // TPersonel is opened before anything else, so the database connection is already held while
    // the import runs. The wait window is then given the base text that progressEveryHundredLines
    // strips off again.
    Run() {
        form.TPersonel->Open(); // holds the connection, as the update run does
        work.setDatabaseName(form.Database1->getDatabaseName());
        work.setSessionName(form.Database1->getSessionName());
        form.komunikat->setMessage(Pl("Wczytuje marki, modele i werjse\n"));
        // The lambda captures this. That is why the destructor must restore the previous observer,
        // before the vectors it writes to go away.
        previous = db::SetStatementObserver([this](const std::string& sql) {
            statements.push_back(sql);
            messages.push_back(form.komunikat->getMessage());
        });
    }
    ~Run() { db::SetStatementObserver(previous); }

    // Writes csv to the workshop's mmw.csv and forgets the last run's statements. It then builds a
    // fresh progress and a fresh import on the same work query. A lookahead of 0 is the
    // statement-by-statement reference that lookaheadKeepsRowsAndKeys compares against.
    bool import(const std::string& csv, std::size_t lookahead = app::TCatalogueImport::kLookahead) {
        WriteWholeFile(workshop.file("mmw.csv"), csv);
        statements.clear();
        messages.clear();
        app::WaitWindowProgress progress(form.komunikat);
        app::TCatalogueImport import(work, progress);
        import.SetLookahead(lookahead);
        const bool completed = import.Run(workshop.file("mmw.csv"));
        inserted = import.Inserted();
        return completed;
    }
    // rfind(prefix, 0) == 0 tests whether a statement starts with prefix. With "select MARKA "
    // that counts the make lookups but not "select min(MARKA)…".
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& s : statements)
            n += s.rfind(prefix, 0) == 0;
        return n;
    }
    int rows(const char* table) const {
        return workshop.scalar(std::string("select count(*) from ") + table).toInt();
    }
};

} // namespace

class CatalogueImportTest : public QObject {
    Q_OBJECT
private slots:
    // Clears the queued answers and the recorded calls, so a box left from one test is not counted
    // in the next.
    void cleanup() {
        ClearMessageBoxAnswers();
        TakeMessageBoxCalls();
    }

    // The worked line gives these values. "11.94-10.01" becomes the model's PROD_OD '1994.11' and
    // PROD_DO '2001.10'. Field 5 gives the version's dates. "150/110" gives MOC_KM 150 and MOC_KW
    // 110. 1781 goes to both POJ_TECH and POJ_TAX, and field 7 is ignored. Each table is empty, so
    // its min is null and the first new key comes out as -1.
    void workedStatementsForTheExampleLine() {
        Run run;
        QVERIFY(run.import("AUDI;A4;11.94-10.01;1.8 T;03.96-10.01;150/110;x;1781;\r\n"));
        const std::vector<std::string> expected = {
            "select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = 'AUDI'",
            "select min(MARKA) MIN_MARKA from MARKI where RDZPOJ = 0",
            "insert into MARKI (RDZPOJ, MARKA, NAZWA) VALUES (0, -1, 'AUDI')",
            "select MODEL from MODELE where RDZPOJ = 0 and MARKA = -1 and upper(NAZWA) = 'A4'",
            "select min(MODEL) MIN_MODEL from MODELE where RDZPOJ = 0",
            // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement over two lines
            "insert into MODELE (RDZPOJ, MARKA, MODEL, NAZWA, PROD_OD, PROD_DO) VALUES (0, -1, "
            "-1,'A4','1994.11','2001.10')",
            "select WERSJA from WERSJE where RDZPOJ = 0 and MODEL = -1 and upper(NAZWA) = '1.8 T'",
            "select min(WERSJA) MIN_WERSJA from WERSJE where RDZPOJ = 0",
            "insert into WERSJE (RDZPOJ, MODEL, WERSJA, NAZWA, PROD_OD, PROD_DO, POJ_TECH, "
            "POJ_TAX, MOC_KW, MOC_KM) VALUES (0, -1, -1,'1.8 T','1996.03','2001.10',1781,1781,"
            "110,150)",
        };
        QCOMPARE(run.statements, expected);
        QCOMPARE(run.workshop.rows("select MODEL, WERSJA, NAZWA, PROD_OD, PROD_DO, POJ_TECH, "
                                   "POJ_TAX, MOC_KW, MOC_KM from WERSJE"),
                 (QList<QStringList>{
                     {"-1", "-1", "1.8 T", "1996.03", "2001.10", "1781", "1781", "110", "150"}}));
        // A run that succeeds shows no message box.
        QVERIFY(TakeMessageBoxCalls().empty());
    }

    void progressEveryHundredLines_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QStringList>("progress");
        QTest::newRow("250") << 250 << QStringList{"100 z 250", "200 z 250"};
        QTest::newRow("99") << 99 << QStringList{};
    }
    void progressEveryHundredLines() {
        QFETCH(int, lines);
        QFETCH(QStringList, progress);
        std::string csv;
        // Each line names a different version, V1 to Vn, under the same make and model. That way
        // the version lookup sent for a line names that line's number.
        for (int i = 1; i <= lines; ++i)
            csv += "AUDI;A4;;V" + std::to_string(i) + ";;;;;\n";
        Run run;
        QVERIFY(run.import(csv));
        const std::string base = Pl("Wczytuje marki, modele i werjse\n");
        QStringList seen;
        for (std::size_t i = 0; i < run.messages.size(); ++i) {
            const std::string& m = run.messages[i];
            // Only the first statement after the text changes is checked; statements sent under
            // the base text, or under an unchanged text, are skipped.
            if (m == base || (i > 0 && m == run.messages[i - 1]))
                continue;
            QCOMPARE(m.substr(0, base.size()), base);
            seen << QString::fromStdString(m.substr(base.size()));
            // Shown before its line is merged: the next statement is that
            // line's version lookup.
            const std::string line = std::to_string(std::stoi(m.substr(base.size())));
            QVERIFY(run.statements[i].find("'V" + line + "'") != std::string::npos);
        }
        QCOMPARE(seen, progress);
    }

    void importMemory_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("csv");
        // The three counts of lookups show which names the import remembered from the line before
        // and so did not look up again.
        QTest::addColumn<QList<int>>("lookups"); // make, model, version selects
        QTest::addColumn<QList<int>>("rows");    // MARKI, MODELE, WERSJE
        QTest::newRow("one make and model, three versions")
            << ""
            << "AUDI;A4;;1.8;;;;;\nAUDI;A4;;1.9;;;;;\nAUDI;A4;;2.0;;;;;\n"
            << QList<int>{1, 1, 3} << QList<int>{1, 1, 3};
        // A line that repeats the one before it sends no lookup, because every name was
        // remembered.
        QTest::newRow("repeated line runs nothing") << ""
                                                    << "AUDI;A4;;1.8;;;;;\nAUDI;A4;;1.8;;;;;\n"
                                                    << QList<int>{1, 1, 1} << QList<int>{1, 1, 1};
        // The names are remembered as written, so "AUDI" after "Audi" is looked up again. The
        // lookup's upper() finds the same row, so no second row is made.
        QTest::newRow("Audi then AUDI") << ""
                                        << "Audi;A4;;1.8;;;;;\nAUDI;A4;;1.8;;;;;\n"
                                        << QList<int>{2, 2, 2} << QList<int>{1, 1, 1};
        // The make is remembered. A new model clears the remembered version, so "1.8" is looked up
        // again and stored again under A6.
        QTest::newRow("A4 then A6 clears the version")
            << ""
            << "AUDI;A4;;1.8;;;;;\nAUDI;A6;;1.8;;;;;\n"
            << QList<int>{1, 2, 2} << QList<int>{1, 2, 2};
        // BMW already exists with key 7. A change of make clears the remembered model even though
        // it has the same name, X1, so the model and the version are looked up again.
        QTest::newRow("found make clears the model") << "insert into MARKI values (0, 7, 'BMW')"
                                                     << "AUDI;X1;;V;;;;;\nBMW;X1;;V;;;;;\n"
                                                     << QList<int>{2, 2, 2} << QList<int>{2, 2, 2};
        // The stored names are lower case, and upper(NAZWA) still finds them, so nothing is
        // inserted.
        QTest::newRow("lower-case rows are found")
            << "insert into MARKI values (0, 7, 'Audi'); insert into MODELE values (0, 7, 3, "
               "'a4', '', ''); insert into WERSJE values (0, 3, 9, '1.8 t', '', '', 0, 0, 0, 0)"
            << "AUDI;A4;;1.8 T;;;;;\n"
            << QList<int>{1, 1, 1} << QList<int>{1, 1, 1};
        // The lookups and the key search look only at RDZPOJ = 0, so the kind-1 AUDI is not found
        // and a second MARKI row appears.
        QTest::newRow("rows of another kind are not found")
            << "insert into MARKI values (1, 7, 'AUDI')"
            << "AUDI;A4;;1.8;;;;;\n"
            << QList<int>{1, 1, 1} << QList<int>{2, 1, 1};
        // An empty line and a line with an empty make send nothing. The blank line between the two
        // AUDI lines does not clear the memory either: the second of them sends no lookup.
        QTest::newRow("lines without a make are skipped")
            << ""
            << "\n;A4;;1.8;;;;;\nAUDI;A4;;1.8;;;;;\n\nAUDI;A4;;1.8;;;;;\n"
            << QList<int>{1, 1, 1} << QList<int>{1, 1, 1};
    }
    void importMemory() {
        QFETCH(QString, setup);
        QFETCH(QString, csv);
        QFETCH(QList<int>, lookups);
        QFETCH(QList<int>, rows);
        Run run;
        if (!setup.isEmpty())
            run.workshop.exec(setup.toStdString());
        QVERIFY(run.import(csv.toStdString()));
        // The prefixes end in a space, so the min() selects of the key search are not counted.
        QCOMPARE((QList<int>{run.count("select MARKA "), run.count("select MODEL "),
                             run.count("select WERSJA ")}),
                 lookups);
        QCOMPARE((QList<int>{run.rows("MARKI"), run.rows("MODELE"), run.rows("WERSJE")}), rows);
    }

    // On the server the import sends the lookups of the lines ahead
    // before the inserts of the lines before them have run, and corrects
    // their answers from its own inserts: rows and keys come out as one
    // statement after the other gives them, on both drivers alike.
    void lookaheadKeepsRowsAndKeys_data() {
        // The lists are compared in the order of the queries below: each lists keys then names,
        // newest key first for the generated keys.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QStringList>("makes");    // MARKA NAZWA
        QTest::addColumn<QStringList>("models");   // MARKA MODEL NAZWA
        QTest::addColumn<QStringList>("versions"); // MODEL WERSJA NAZWA
        // The third line's "Audi" finds AUDI (-1), and its A6 gets model -3 under that make. The
        // fourth line finds BMW and E36 (-2), and its 320 gets version -4.
        QTest::newRow("a make inserted, then found by a later line")
            << ""
            << "AUDI;A4;;1.8;;;;;\nBMW;E36;;318;;;;;\nAudi;A6;;2.0;;;;;\nBMW;E36;;320;;;;;\n"
            << QStringList{"-1 AUDI", "-2 BMW"} << QStringList{"-1 -1 A4", "-2 -2 E36", "-1 -3 A6"}
            << QStringList{"-1 -1 1.8", "-2 -2 318", "-3 -3 2.0", "-2 -4 320"};
        QTest::newRow("a model name under two makes")
            << ""
            << "AUDI;A4;;1.8;;;;;\nBMW;A4;;1.8;;;;;\nAUDI;A4;;2.0;;;;;\nBMW;A4;;1.8;;;;;\n"
            << QStringList{"-1 AUDI", "-2 BMW"} << QStringList{"-1 -1 A4", "-2 -2 A4"}
            << QStringList{"-1 -1 1.8", "-2 -2 1.8", "-1 -3 2.0"};
        // New keys are one below the smallest key of kind 0, line after line. The makes go FIAT 4,
        // FORD 3, SEAT 2, and OPEL is found at 5. The models run 6, 5, 4 below ASTRA's 7. The
        // versions run 8, 7, 6, 5 below 9, counted over the whole table, so ASTRA's new 1.8 gets
        // 6. The kind-1 X (-9) is ignored and sorts last.
        QTest::newRow("smallest keys lowered line after line")
            << "insert into MARKI values (0, 5, 'OPEL'); insert into MARKI values (1, -9, 'X'); "
               "insert into MODELE values (0, 5, 7, 'ASTRA', '', ''); insert into WERSJE "
               "values (0, 7, 9, '1.6', '', '', 0, 0, 0, 0)"
            << "FIAT;PUNTO;;1.2;;;;;\nFORD;KA;;1.3;;;;;\nOPEL;ASTRA;;1.8;;;;;\nSEAT;IBIZA;;1.4;;;;;"
               "\n"
            << QStringList{"5 OPEL", "4 FIAT", "3 FORD", "2 SEAT", "-9 X"}
            << QStringList{"5 7 ASTRA", "4 6 PUNTO", "3 5 KA", "2 4 IBIZA"}
            << QStringList{"7 9 1.6", "6 8 1.2", "5 7 1.3", "7 6 1.8", "4 5 1.4"};
    }
    void lookaheadKeepsRowsAndKeys() {
        QFETCH(QString, setup);
        QFETCH(QString, csv);
        QFETCH(QStringList, makes);
        QFETCH(QStringList, models);
        QFETCH(QStringList, versions);
        const auto joined = [](const QList<QStringList>& rows) {
            QStringList out;
            for (const QStringList& row : rows)
                out << row.join(' ');
            return out;
        };
        std::vector<std::string> statements;
        {
            Run run;
            if (!setup.isEmpty())
                run.workshop.exec(setup.toStdString());
            QVERIFY(run.import(csv.toStdString()));
            // The queries sort by RDZPOJ and then by key descending, so the kind-1 row comes after
            // every kind-0 row.
            QCOMPARE(joined(run.workshop.rows("select MARKA, NAZWA from MARKI order by RDZPOJ, "
                                              "MARKA desc")),
                     makes);
            QCOMPARE(joined(run.workshop.rows("select MARKA, MODEL, NAZWA from MODELE order by "
                                              "MODEL desc")),
                     models);
            QCOMPARE(joined(run.workshop.rows("select MODEL, WERSJA, NAZWA from WERSJE order by "
                                              "WERSJA desc")),
                     versions);
            statements = run.statements;
        }
        // The same statements, in the same order, as without looking ahead.
        Run plain;
        if (!setup.isEmpty())
            plain.workshop.exec(setup.toStdString());
        // A lookahead of 0 gives the reference. Equal lists show that looking ahead changes only
        // when statements go out, not which statements are sent or in what order.
        QVERIFY(plain.import(csv.toStdString(), 0));
        QCOMPARE(statements, plain.statements);
    }

    void lineWithoutAModelOrVersionMergesOnlyWhatItNames_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("csv");
        // Each string is a path of names: make, make/model or make/model/version. A "?" would mark
        // a parent that is missing.
        QTest::addColumn<QStringList>("tree"); // make/model/version, make/model, make
        // BMW is inserted, but 320i, which has no model, is neither stored nor hung under AUDI's
        // A4.
        QTest::newRow("after another make's model")
            << ""
            << "AUDI;A4;;1.8 T;;;;;\nBMW;;;320i;01.01-;;;;\n"
            << QStringList{"AUDI", "AUDI/A4", "AUDI/A4/1.8 T", "BMW"};
        // A line without a model does not put its version under model key 0, even though the
        // database has such a model.
        QTest::newRow("against model 0 of the database")
            << "insert into MARKI values (0, 1, 'VW'); insert into MODELE values (0, 1, 0, "
               "'PASSAT', '', '')"
            << "AUDI;;;1.8;01.96-;;;;\n"
            << QStringList{"AUDI", "VW", "VW/PASSAT"};
        // A line without a model does not reuse the model remembered from the line before, even
        // under the same make.
        QTest::newRow("same make, after its model")
            << ""
            << "AUDI;A4;;1.8;;;;;\nAUDI;;;2.0;;;;;\n"
            << QStringList{"AUDI", "AUDI/A4", "AUDI/A4/1.8"};
        // A line without a model before a line that has one leaves nothing behind. The later line
        // alone makes A4 and its 1.8.
        QTest::newRow("before a line with the model")
            << ""
            << "AUDI;;;1.8;;;;;\nAUDI;A4;;1.8;;;;;\n"
            << QStringList{"AUDI", "AUDI/A4", "AUDI/A4/1.8"};
        // A model named without a version, after a line with one of its
        // versions: the model, and no version without a name.
        QTest::newRow("a model without a version, after its version")
            << ""
            << "AUDI;A4;;1.8;;;;;\nAUDI;A4;;;;;;;\nAUDI;A6;;;;;;;\n"
            << QStringList{"AUDI", "AUDI/A4", "AUDI/A4/1.8", "AUDI/A6"};
    }
    void lineWithoutAModelOrVersionMergesOnlyWhatItNames() {
        QFETCH(QString, setup);
        QFETCH(QString, csv);
        QFETCH(QStringList, tree);
        Run run;
        if (!setup.isEmpty())
            run.workshop.exec(setup.toStdString());
        QVERIFY(run.import(csv.toStdString()));
        // Every row with the names of its parents; a parent that is missing
        // shows as "?".
        QStringList seen;
        // The left joins keep a row whose parent key is not found. Its path then shows "?", which
        // the expected lists rule out.
        const auto rows = run.workshop.rows(
            "select NAZWA from MARKI where RDZPOJ = 0 union all "
            "select coalesce(k.NAZWA, '?') || '/' || m.NAZWA from MODELE m left join MARKI k "
            "on k.RDZPOJ = 0 and k.MARKA = m.MARKA where m.RDZPOJ = 0 union all "
            "select coalesce(k.NAZWA, '?') || '/' || coalesce(m.NAZWA, '?') || '/' || w.NAZWA "
            "from WERSJE w left join MODELE m on m.RDZPOJ = 0 and m.MODEL = w.MODEL "
            "left join MARKI k on k.RDZPOJ = 0 and k.MARKA = m.MARKA where w.RDZPOJ = 0");
        for (const auto& row : rows)
            seen << row.value(0);
        seen.sort();
        QCOMPARE(seen, tree);
    }

    // The makes 1 to 50 put the smallest key of kind 0 at 1, so NEW1 gets 0 and NEW2 gets -1. The
    // models' smallest key is X's -7 under make 50, so A gets -8 and B gets -9.
    void newKeysBelowTheSmallestOfKindZero() {
        Run run;
        std::string setup;
        for (int key = 1; key <= 50; ++key)
            setup += "insert into MARKI values (0, " + std::to_string(key) + ", 'M" +
                     std::to_string(key) + "');";
        // Another kind's keys do not count; the smallest model key is taken
        // over the whole table, not under the model's make.
        setup += "insert into MARKI values (1, -100, 'OTHER');"
                 "insert into MODELE values (0, 50, -7, 'X', '', '');";
        run.workshop.exec(setup);
        QVERIFY(run.import("NEW1;A;;V;;;;;\nNEW2;B;;W;;;;;\n"));
        QCOMPARE(run.workshop.rows("select MARKA, NAZWA from MARKI where MARKA <= 0 and RDZPOJ = 0 "
                                   "order by MARKA desc"),
                 (QList<QStringList>{{"0", "NEW1"}, {"-1", "NEW2"}}));
        QCOMPARE(run.workshop.rows("select MARKA, MODEL from MODELE where NAZWA <> 'X' order by "
                                   "MODEL desc"),
                 (QList<QStringList>{{"0", "-8"}, {"-1", "-9"}}));
    }

    // The line's dates and numbers differ from the stored rows. Even so, nothing is inserted and
    // every column keeps its old value.
    void existingRowsAreNeverChanged() {
        Run run;
        run.workshop.exec("insert into MARKI values (0, 5, 'AUDI');"
                          "insert into MODELE values (0, 5, 6, 'A4', '1990.01', '');"
                          "insert into WERSJE values (0, 6, 7, '1.8', '1991.01', '', 1, 2, 3, 4)");
        QVERIFY(run.import("AUDI;A4;11.94-10.01;1.8;03.96-10.01;150/110;x;1781;\n"));
        QCOMPARE(run.count("insert"), 0);
        QCOMPARE(run.workshop.rows("select * from MODELE"),
                 (QList<QStringList>{{"0", "5", "6", "A4", "1990.01", ""}}));
        QCOMPARE(run.workshop.rows("select * from WERSJE"),
                 (QList<QStringList>{{"0", "6", "7", "1.8", "1991.01", "", "1", "2", "3", "4"}}));
    }

    void apostrophesAndPolishLettersStoredAsWritten() {
        Run run;
        // The apostrophes must be doubled inside the literals, as in 'CEE''D'. The lower-case
        // Polish letters are stored upper-cased: žuk becomes ŽUK, and ł'ó becomes Ł'Ó.
        const std::string csv = Pl("O'X;CEE'D;;V'1'2;;;;;\nžuk;A'B'C;;ł'ó;;;;;\n");
        QVERIFY(run.import(csv));
        QVERIFY(std::find(run.statements.begin(), run.statements.end(),
                          "select MODEL from MODELE where RDZPOJ = 0 and MARKA = -1 and "
                          "upper(NAZWA) = 'CEE''D'") != run.statements.end());
        QCOMPARE(run.workshop.rows("select NAZWA from MARKI order by MARKA desc"),
                 (QList<QStringList>{{"O'X"}, {"ŽUK"}}));
        QCOMPARE(run.workshop.rows("select NAZWA from MODELE order by MODEL desc"),
                 (QList<QStringList>{{"CEE'D"}, {"A'B'C"}}));
        QCOMPARE(run.workshop.rows("select NAZWA from WERSJE order by WERSJA desc"),
                 (QList<QStringList>{{"V'1'2"}, {"Ł'Ó"}}));
        // A second import finds every one of them.
        QVERIFY(run.import(csv));
        QCOMPARE(run.count("insert"), 0);
    }

    void craftedNamesStayInsideTheirLiterals() {
        // Unquoted, this make would find BMW and the model would find any
        // model; quoted, each is a name like any other.
        Run run;
        run.workshop.exec("insert into MARKI values (0, 7, 'BMW');"
                          "insert into MODELE values (0, -1, 3, 'Z3', '', '')");
        // The make gets key 6, one below BMW's 7. The model does not match Z3. The production
        // field "03.'8-" turns into PROD_OD "19'8.03", quote and all.
        QVERIFY(run.import("X') or ('1'='1;M' or 'a'='a;03.'8-;V;;;;;\n"));
        QCOMPARE(run.workshop.rows("select MARKA, NAZWA from MARKI order by MARKA"),
                 (QList<QStringList>{{"6", "X') OR ('1'='1"}, {"7", "BMW"}}));
        QCOMPARE(run.workshop.rows("select NAZWA, PROD_OD from MODELE order by MODEL"),
                 (QList<QStringList>{{"M' OR 'A'='A", "19'8.03"}, {"Z3", ""}}));
    }

    // Each row is the text of fields 6 to 8. A part that is not a whole number in int range is
    // stored as 0. A value with no slash is taken as kW only. After a slash the first part is KM
    // and the second kW; the capacity goes to both POJ columns.
    void powerAndCapacityNumbers_data() {
        QTest::addColumn<QString>("columns");    // power;column 7;capacity
        QTest::addColumn<QStringList>("stored"); // POJ_TECH, POJ_TAX, MOC_KW, MOC_KM
        QTest::newRow("both parts")
            << "150/110;x;1781" << QStringList{"1781", "1781", "110", "150"};
        QTest::newRow("empty") << ";;" << QStringList{"0", "0", "0", "0"};
        QTest::newRow("no slash") << "75;;abc" << QStringList{"0", "0", "75", "0"};
        QTest::newRow("not whole numbers") << "1.5/9x;;1e3" << QStringList{"0", "0", "0", "0"};
        QTest::newRow("signed") << "-5/+7;;-1" << QStringList{"-1", "-1", "7", "-5"};
        QTest::newRow("second sign") << "+-5/-+7;;+-1" << QStringList{"0", "0", "0", "0"};
        // 99999999999 is out of range, so MOC_KM is stored as 0. 2147483647 is the largest value
        // that fits.
        QTest::newRow("too large")
            << "99999999999/1;;2147483647" << QStringList{"2147483647", "2147483647", "1", "0"};
        // -2147483648 fits, so MOC_KW keeps it. 2147483648 and -2147483649 lie just outside the
        // range and become 0.
        QTest::newRow("the ends of the range")
            << "2147483648/-2147483648;;-2147483649" << QStringList{"0", "0", "-2147483648", "0"};
        QTest::newRow("leading zeros, lone signs")
            << "+/000000000042;;-" << QStringList{"0", "0", "42", "0"};
    }
    void powerAndCapacityNumbers() {
        QFETCH(QString, columns);
        QFETCH(QStringList, stored);
        Run run;
        // The fields are A, B, an empty model date, C, an empty version date, then the three
        // tested fields.
        QVERIFY(run.import("A;B;;C;;" + columns.toStdString() + ";\n"));
        QCOMPARE(run.workshop.rows("select POJ_TECH, POJ_TAX, MOC_KW, MOC_KM from WERSJE"),
                 (QList<QStringList>{stored}));
    }

    void failureKeepsEarlierRowsAndRerunInsertsNothingTwice() {
        Run run;
        const std::string good = "AUDI;A4;;1.8;;;;;\n";
        const std::string third = "BMW;E36;;318;;;;;\n";
        PushMessageBoxAnswer(IDOK);
        // The second line's model date "2005-2010" ends the run with "Range check error". The
        // first line's rows stay, and the third line is never reached.
        QVERIFY(!run.import(good + "AUDI;A6;2005-2010;2.0;;;;;\n" + third));
        auto calls = TakeMessageBoxCalls();
        QCOMPARE(calls.size(), std::size_t(1));
        // A line the catalogue's maker got wrong: running again reads it again.
        QCOMPARE(calls[0].text, Pl("Wystąpił błąd podczas pobierania danych z serwera\n") +
                                    "Range check error\n" +
                                    app::NextStepLine(app::NextStep::CallTheItService));
        QCOMPARE(calls[0].caption, std::string("Uwaga"));
        // The exact flags of the message box call, compared as a number.
        QCOMPARE(calls[0].flags, 48);
        QCOMPARE((QList<int>{run.rows("MARKI"), run.rows("MODELE"), run.rows("WERSJE")}),
                 (QList<int>{1, 1, 1}));

        // In the rerun the first line is found and inserts nothing. A6 with 2.0 and BMW with E36
        // and 318 are added, giving 2, 3 and 3 rows.
        QVERIFY(run.import(good + "AUDI;A6;05.05-;2.0;;;;;\n" + third));
        QCOMPARE((QList<int>{run.rows("MARKI"), run.rows("MODELE"), run.rows("WERSJE")}),
                 (QList<int>{2, 3, 3}));
    }

    void failuresEndTheImportWithTheirMessage_data() {
        QTest::addColumn<QString>("sabotage");
        QTest::addColumn<QString>("message");
        // Left null where both drivers give the same message; the test then keeps message.
        QTest::addColumn<QString>("serverMessage"); // the PostgreSQL driver's, where it differs
        QTest::addColumn<app::NextStep>("step");    // the line under the box
        QTest::newRow("missing file")
            << "rm"
            << "Cannot open file " << QString() << app::NextStep::CallTheItService;
        QTest::newRow("make lookup fails") << "drop table MARKI"
                                           << "Cannot perform this operation on a closed dataset"
                                           << QString() << app::NextStep::PressStartAgain;
        QTest::newRow("engine error")
            << "drop table WERSJE"
            << "no such table: WERSJE"
            << "relation \"wersje\" does not exist" << app::NextStep::PressStartAgain;
        // Running again meets the same name: only the catalogue's maker mends it.
        QTest::newRow("long make") << "long make"
                                   << "value too long for type character varying(40)" << QString()
                                   << app::NextStep::CatalogueDoesNotFit;
    }
    // The box's text must contain the message and end with the line of the expected next step.
    void failuresEndTheImportWithTheirMessage() {
        QFETCH(QString, sabotage);
        QFETCH(QString, message);
        QFETCH(QString, serverMessage);
        QFETCH(app::NextStep, step);
        Run run;
        // On the server, the PostgreSQL text replaces the expected message.
        if (run.workshop.onServer() && !serverMessage.isNull())
            message = serverMessage;
        // A make of 41 letters, after one that fits: the import stops at
        // its line, and keeps what came before.
        WriteWholeFile(run.workshop.file("mmw.csv"),
                       sabotage == "long make"
                           ? "BMW;3;;316;;;;;\n" + std::string(41, 'W') + ";A4;;1.8;;;;;\n"
                           : std::string("AUDI;A4;;1.8;;;;;\n"));
        if (sabotage == "rm")
            std::remove(run.workshop.file("mmw.csv").c_str());
        else if (sabotage != "long make")
            run.workshop.exec(sabotage.toStdString());
        // The import is built here instead of through run.import, which would write mmw.csv again
        // and undo the removed file.
        app::WaitWindowProgress progress(run.form.komunikat);
        app::TCatalogueImport import(run.work, progress);
        PushMessageBoxAnswer(IDOK);
        QVERIFY(!import.Run(run.workshop.file("mmw.csv")));
        const auto calls = TakeMessageBoxCalls();
        QCOMPARE(calls.size(), std::size_t(1));
        QVERIFY2(calls[0].text.find(message.toStdString()) != std::string::npos,
                 calls[0].text.c_str());
        const std::string line = app::NextStepLine(step);
        // The length check keeps compare's start offset from going below zero, and it requires
        // text before the next-step line.
        QVERIFY2(calls[0].text.size() > line.size() &&
                     calls[0].text.compare(calls[0].text.size() - line.size(), line.size(), line) ==
                         0,
                 calls[0].text.c_str());
        // The import stops at the long make, and the BMW row from the line before it stays.
        if (sabotage == "long make")
            QCOMPARE(run.workshop.rows("select NAZWA from MARKI"), (QList<QStringList>{{"BMW"}}));
    }

    // An insert the database refuses, whatever statement comes after it
    // (on the server its answer comes back with that statement's): the
    // import ends with its own message, in the import's box, and nothing
    // after it is written.
    void refusedInsertEndsTheImportWithItsOwnMessage_data() {
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QString>("table");
        // The count of inserts up to and including the refused one. The first line makes three, so
        // 4 means the refused insert comes next.
        QTest::addColumn<int>("inserts"); // the refused one last
        const QString first = QStringLiteral("AUDI;A4;;1.8;;;;;\n");
        QTest::newRow("a version, then a new make's lookup")
            << first + "AUDI;A4;;BAD;;;;;\nBMW;E36;;318;;;;;\n"
            << "WERSJE" << 4;
        QTest::newRow("a version, then lines of new makes")
            << first + "AUDI;A4;;BAD;;;;;\nBMW;E36;;318;;;;;\nFIAT;PUNTO;;1.2;;;;;\n"
                       "FORD;KA;;1.3;;;;;\nAUDI;A6;;2.0;;;;;\n"
            << "WERSJE" << 4;
        QTest::newRow("a version, then a version found")
            << first + "AUDI;A4;;BAD;;;;;\nAUDI;A4;;1.8;;;;;\n"
            << "WERSJE" << 4;
        QTest::newRow("a version on the last line") << first + "AUDI;A4;;BAD;;;;;\n"
                                                    << "WERSJE" << 4;
        QTest::newRow("a make, then its model's lookup")
            << first + "BAD;A6;;2.0;;;;;\nBMW;E36;;318;;;;;\n"
            << "MARKI" << 4;
        QTest::newRow("a model, then its version's lookup") << first + "AUDI;BAD;;2.0;;;;;\n"
                                                            << "MODELE" << 4;
    }
    void refusedInsertEndsTheImportWithItsOwnMessage() {
        QFETCH(QString, csv);
        QFETCH(QString, table);
        QFETCH(int, inserts);
        Run run;
        const std::string t = table.toStdString();
        // Both triggers raise "BAD is refused" for a row named BAD. The first is written in
        // PL/pgSQL for the server, the second in SQLite's trigger syntax.
        if (run.workshop.onServer())
            run.workshop.exec("create function refuse_bad() returns trigger language plpgsql as "
                              "$$ begin if NEW.NAZWA = 'BAD' then raise exception 'BAD is "
                              "refused'; end if; return NEW; end $$; create trigger refuse "
                              "before insert on " +
                              t +
                              " for each row execute function "
                              "refuse_bad()");
        else
            run.workshop.exec("create trigger refuse before insert on " + t +
                              " when new.NAZWA = 'BAD' begin select raise(abort, 'BAD is "
                              "refused'); end");
        PushMessageBoxAnswer(IDOK);
        QVERIFY(!run.import(csv.toStdString()));
        const auto calls = TakeMessageBoxCalls();
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(calls[0].text, Pl("Wystąpił błąd podczas pobierania danych z serwera\n") +
                                    "BAD is refused\n" +
                                    app::NextStepLine(app::NextStep::PressStartAgain));
        QCOMPARE(calls[0].flags, 48);
        // The rows counted end at the refused insert (counted on the
        // server, whose answer was on its way), and the first line's rows
        // are all there is. On the server, inserts of the lines
        // after it may have gone out before its answer came back: they
        // shared its sync, and the server skipped them.
        std::vector<std::string> sent;
        // The inserts in the order they were sent, refused ones included.
        for (const std::string& statement : run.statements)
            if (statement.rfind("insert", 0) == 0)
                sent.push_back(statement);
        QVERIFY(static_cast<int>(sent.size()) >= inserts);
        // Without the server, no insert goes out after the refused one.
        if (!run.workshop.onServer())
            QCOMPARE(static_cast<int>(sent.size()), inserts);
        // The insert at position inserts - 1 must be the one that names BAD.
        QVERIFY2(sent[static_cast<std::size_t>(inserts - 1)].find("'BAD'") != std::string::npos,
                 sent[static_cast<std::size_t>(inserts - 1)].c_str());
        // On the server the refused insert is already counted when its answer arrives; without the
        // server it is not, so the count is one less.
        QCOMPARE(run.inserted.makes.rows + run.inserted.models.rows + run.inserted.versions.rows,
                 run.workshop.onServer() ? inserts : inserts - 1);
        // Only the first line's rows are written, whatever was sent after the refused insert.
        QCOMPARE((QList<int>{run.rows("MARKI"), run.rows("MODELE"), run.rows("WERSJE")}),
                 (QList<int>{1, 1, 1}));
    }

    // An empty file counts as a completed run: no statement is sent and no box is shown.
    void emptyFileCompletesWithoutStatements() {
        Run run;
        QVERIFY(run.import(""));
        QVERIFY(run.statements.empty());
        QVERIFY(TakeMessageBoxCalls().empty());
    }
};

// QTEST_MAIN builds an application object, which the form and its wait window need.
QTEST_MAIN(CatalogueImportTest)
#include "CatalogueImportTest.moc"
