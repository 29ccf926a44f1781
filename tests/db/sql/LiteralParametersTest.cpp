// Which literals of a statement become parameters, and which statements are
// left exactly as written.

#include "db/sql/LiteralParameters.h"
#include "db/sql/ShapeMemo.h"

#include <QtTest>

using db::LiteralParameters;
using db::Value;

namespace {

// The values as text: an integer as its digits, a string in apostrophes.
QStringList Describe(const std::vector<Value>& values) {
    // Each value becomes one entry, in order, so comparing with the expected list checks the
    // count, the order and the content at once; a string shows its decoded text, so the literal
    // '1.8 ''T''' shows as '1.8 'T''.
    QStringList out;
    for (const Value& v : values)
        out << (v.kind() == Value::Kind::Integer ? QString::number(v.integer())
                                                 : "'" + QString::fromStdString(v.text()) + "'");
    return out;
}

} // namespace

// The rows of shape_data each pair a statement with the text and values that
// LiteralParameters::Shape should give. The memo slots check that db::ShapeMemo gives the same
// result as the tokenizer, that a reused StatementShape is fully overwritten, and that a full memo
// drops its least recently used entry.
class LiteralParametersTest : public QObject {
    Q_OBJECT
private slots:
    // The rows up to the declaration of none expect a shape. The rows after it expect Shape to
    // return nothing.
    void shape_data() {
        QTest::addColumn<QString>("sql");
        // A null QString, not an empty one, marks a statement left as written, because shape()
        // tests isNull.
        QTest::addColumn<QString>("shape"); // null: left as written
        QTest::addColumn<QStringList>("values");

        // Placeholders are numbered ?1, ?2 in the order their literals appear, and the expected
        // values follow that same order.
        QTest::newRow("make lookup")
            << "select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = 'AUDI'"
            << "select MARKA from MARKI where RDZPOJ = ?1 and upper(NAZWA) = ?2"
            << QStringList{"0", "'AUDI'"};
        QTest::newRow("smallest key")
            << "select min(MARKA) MIN_MARKA from MARKI where RDZPOJ = 0"
            << "select min(MARKA) MIN_MARKA from MARKI where RDZPOJ = ?1" << QStringList{"0"};
        // A minus sign stays in the text ahead of its placeholder, so -1 becomes -?2 with value 1.
        // The empty string '' becomes its own value, shown as ''.
        QTest::newRow("version insert, negative keys, doubled apostrophe")
            << "insert into WERSJE (RDZPOJ, MODEL, WERSJA, NAZWA, PROD_OD, PROD_DO, POJ_TECH, "
               "POJ_TAX, MOC_KW, MOC_KM) VALUES (0, -1, -12,'1.8 ''T''','1996.03','',1781,1781,"
               "110,150)"
            << "insert into WERSJE (RDZPOJ, MODEL, WERSJA, NAZWA, PROD_OD, PROD_DO, POJ_TECH, "
               "POJ_TAX, MOC_KW, MOC_KM) VALUES (?1, -?2, -?3,?4,?5,?6,?7,?8,?9,?10)"
            << QStringList{"0",  "1",    "12",   "'1.8 'T''", "'1996.03'",
                           "''", "1781", "1781", "110",       "150"};
        // Numbering runs on across the rows of a multi-row insert: the second row's literals are
        // ?4 to ?6.
        QTest::newRow("several rows") << "insert into MARKI values (0, 1, 'A'), (0, 2, 'B')"
                                      << "insert into MARKI values (?1, ?2, ?3), (?4, ?5, ?6)"
                                      << QStringList{"0", "1", "'A'", "0", "2", "'B'"};
        // The column names being set stay as written, a parenthesised list included; only the
        // values assigned to them become parameters.
        QTest::newRow("update: names of SET stay")
            << "update MARKI set NAZWA = 'X', (MARKA) = (5) where RDZPOJ = 0"
            << "update MARKI set NAZWA = ?1, (MARKA) = (?2) where RDZPOJ = ?3"
            << QStringList{"'X'", "5", "0"};
        // A quoted name on the left of SET is kept even though it looks like a string literal.
        QTest::newRow("update set with a quoted name")
            << "update MARKI set 'NAZWA' = 'X'"
            << "update MARKI set 'NAZWA' = ?1" << QStringList{"'X'"};
        QTest::newRow("delete") << "delete from MARKI where MARKA < -5"
                                << "delete from MARKI where MARKA < -?1" << QStringList{"5"};
        // A single trailing semicolon and a comment after it stay in the text and do not count as
        // a second statement.
        QTest::newRow("trailing semicolon and comment")
            << "delete from MARKI where MARKA = 1; -- done"
            << "delete from MARKI where MARKA = ?1; -- done" << QStringList{"1"};
        // Literals in the result columns are kept; only the one after WHERE becomes a parameter.
        QTest::newRow("result columns stay")
            << "select 1, 'a' from MARKI where MARKA = 2"
            << "select 1, 'a' from MARKI where MARKA = ?1" << QStringList{"2"};
        // Literals in a join's ON condition are kept. After WHERE, both the LIKE pattern and the
        // ESCAPE string become parameters.
        QTest::newRow("join condition before WHERE stays")
            << "select * from MARKI m join MODELE o on o.MARKA = m.MARKA and o.RDZPOJ = 0 where "
               "m.NAZWA like 'A%' escape '\\'"
            << "select * from MARKI m join MODELE o on o.MARKA = m.MARKA and o.RDZPOJ = 0 where "
               "m.NAZWA like ?1 escape ?2"
            << QStringList{"'A%'", "'\\'"};
        // The string 'k' is an alias without AS, so it is kept, while the subquery's WHERE literal
        // is still parameterised.
        QTest::newRow("subquery in WHERE, alias without AS stays")
            << "select * from MARKI where MARKA in (select MARKA 'k' from MODELE where MODEL = 3)"
            << "select * from MARKI where MARKA in (select MARKA 'k' from MODELE where MODEL = ?1)"
            << QStringList{"3"};
        // Only plain decimal integers within 64 bits become parameters. 99999999999999999999 is
        // too large and stays, beside the real, the hexadecimal, the blob and the exponent form.
        QTest::newRow("reals, hexadecimals, blobs and big numbers stay")
            << "select * from T where A = 1.5 or A = 0x10 or A = x'AB' or A = 1e3 or A = "
               "99999999999999999999 or A = 7"
            << "select * from T where A = 1.5 or A = 0x10 or A = x'AB' or A = 1e3 or A = "
               "99999999999999999999 or A = ?1"
            << QStringList{"7"};
        // A collation name and a table name after IN are strings by syntax, but they stay as
        // written.
        QTest::newRow("collation and table after IN stay")
            << "select * from T where A = 'x' collate 'nocase' or B in 'U'"
            << "select * from T where A = ?1 collate 'nocase' or B in 'U'" << QStringList{"'x'"};
        // Found by fuzz/SqlLiteralsFuzz: a parameter in its place would
        // read the digits as a part of its number.
        QTest::newRow("string run on into digits")
            << "select * from T where A = 'x'5 and B = 'y'"
            << "select * from T where A = 'x'5 and B = ?1" << QStringList{"'y'"};
        // Multi-byte UTF-8 characters pass through as a single value, and Describe decodes them
        // back with fromStdString.
        QTest::newRow("Polish text in UTF-8")
            << QString::fromUtf8("select 1 from T where N = 'ŻÓŁW'")
            << "select 1 from T where N = ?1" << QStringList{QString::fromUtf8("'ŻÓŁW'")};

        // One empty list serves every row that expects no shape.
        const QStringList none;
        QTest::newRow("no literal") << "select * from MARKI" << QString() << none;
        QTest::newRow("select without WHERE") << "select 1 from MARKI" << QString() << none;
        QTest::newRow("ORDER BY") << "select * from MARKI where MARKA > 0 order by 1" << QString()
                                  << none;
        QTest::newRow("GROUP BY") << "select NAZWA, count(*) from MARKI where MARKA > 0 group by 1"
                                  << QString() << none;
        QTest::newRow("ORDER BY in a subquery")
            << "select * from MARKI where MARKA = (select MARKA from MARKI order by 1 limit 1)"
            << QString() << none;
        QTest::newRow("compound") << "select 1 from MARKI where MARKA = 1 union select 2"
                                  << QString() << none;
        QTest::newRow("window") << "select row_number() over (partition by NAZWA) from MARKI "
                                   "where MARKA = 1"
                                << QString() << none;
        QTest::newRow("returning")
            << "delete from MARKI where MARKA = 1 returning 1" << QString() << none;
        // A statement that already has a parameter is left whole, its string literal included.
        QTest::newRow("own parameters")
            << "select * from MARKI where MARKA = ?1 and NAZWA = 'A'" << QString() << none;
        QTest::newRow("named parameters")
            << "select * from MARKI where MARKA = :k and RDZPOJ = 0" << QString() << none;
        // A second statement leaves the whole text unchanged, the first statement included.
        QTest::newRow("second statement")
            << "insert into MARKI values (0, 1, 'A'); delete from PERSONEL" << QString() << none;
        QTest::newRow("insert ... select")
            << "insert into MARKI select 0, 1, 'A' from PERSONEL where 1 = 1" << QString() << none;
        QTest::newRow("update ... from")
            << "update MARKI set NAZWA = 'A' from MODELE where MODELE.MARKA = MARKI.MARKA"
            << QString() << none;
        // A string that is never closed leaves the statement unchanged rather than guessing where
        // it ends.
        QTest::newRow("unterminated")
            << "select * from MARKI where NAZWA = 'A" << QString() << none;
        QTest::newRow("DDL") << "create table X (A integer default 5)" << QString() << none;
        QTest::newRow("PRAGMA") << "PRAGMA wal_autocheckpoint=10000" << QString() << none;
        QTest::newRow("EXPLAIN") << "explain query plan select * from MARKI where MARKA = 1"
                                 << QString() << none;
        QTest::newRow("WITH") << "with k as (select 1) select * from MARKI where MARKA = 1"
                              << QString() << none;
        // Empty input gives no shape.
        QTest::newRow("empty") << "" << QString() << none;
    }
    void shape() {
        QFETCH(QString, sql);
        QFETCH(QString, shape);
        QFETCH(QStringList, values);
        const auto result = LiteralParameters::Shape(sql.toStdString());
        if (shape.isNull()) {
            // On failure, the message shows the text Shape produced, so a wrongly shaped statement
            // can be seen.
            QVERIFY2(!result, result ? result->text.c_str() : "");
            return;
        }
        QVERIFY(result);
        QCOMPARE(QString::fromStdString(result->text), shape);
        QCOMPARE(Describe(result->values), values);
    }

    // A remembered skeleton gives a statement exactly the shape the
    // tokenizer would: the same text and values, or nothing at all.
    void memoAgreesWithTheTokenizer_data() {
        QTest::addColumn<QString>("seen");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("fits");
        // QString::arg fills %1, an integer hole, and %2, a text hole, so each row varies only
        // those two spots.
        const QString lookup = "select MODEL from MODELE where RDZPOJ = 0 and MARKA = %1 and "
                               "upper(NAZWA) = %2";
        // The values differ but their kinds match, so the stored skeleton fits. As with the
        // tokenizer, the minus sign of -250 stays outside the hole.
        QTest::newRow("other values")
            << lookup.arg("-1", "'A4'") << lookup.arg("-250", "'CEE''D'") << true;
        QTest::newRow("empty text") << lookup.arg("7", "'X'") << lookup.arg("7", "''") << true;
        // A real number cannot fill a hole that was learned from an integer, because the tokenizer
        // keeps reals as written.
        QTest::newRow("real in an integer hole")
            << lookup.arg("-1", "'A'") << lookup.arg("-1.5", "'A'") << false;
        // 1e3 carries on from the digits with a letter, so it is not a whole integer literal.
        QTest::newRow("word run on") << lookup.arg("1", "'A'") << lookup.arg("1e3", "'A'") << false;
        QTest::newRow("text in an integer hole")
            << lookup.arg("1", "'A'") << lookup.arg("'1'", "'A'") << false;
        QTest::newRow("number in a text hole")
            << lookup.arg("1", "'A'") << lookup.arg("1", "5") << false;
        QTest::newRow("more after the end")
            << lookup.arg("1", "'A'") << lookup.arg("1", "'A' or 1 = 1") << false;
        QTest::newRow("cut short") << lookup.arg("1", "'A'") << lookup.arg("1", "'A") << false;
        // The copy is needed because QString::replace changes its string in place and lookup is
        // const; only the column name changes.
        QTest::newRow("other text")
            << lookup.arg("1", "'A'") << QString(lookup).replace("MARKA", "MARKB").arg("1", "'A'")
            << false;
        // These four rows probe the 64-bit bound. 9223372036854775807 fits and one more does not,
        // matching the tokenizer, which keeps too-large numbers as written.
        QTest::newRow("beyond 64 bits")
            << lookup.arg("1", "'A'") << lookup.arg("99999999999999999999", "'A'") << false;
        QTest::newRow("eighteen digits")
            << lookup.arg("1", "'A'") << lookup.arg("999999999999999999", "'A'") << true;
        QTest::newRow("the largest in 64 bits")
            << lookup.arg("1", "'A'") << lookup.arg("9223372036854775807", "'A'") << true;
        QTest::newRow("one beyond it")
            << lookup.arg("1", "'A'") << lookup.arg("9223372036854775808", "'A'") << false;
        // fits is false, so the size check in the test below is skipped for this row.
        QTest::newRow("question mark kept in a literal")
            << "select '?1' from MARKI where MARKA = 1"
            << "select '?1' from MARKI where MARKA = 2" << false; // not remembered
    }
    // The memo learns from seen and is then asked about next. When it answers, the answer must
    // equal what the tokenizer itself gives for next.
    void memoAgreesWithTheTokenizer() {
        QFETCH(QString, seen);
        QFETCH(QString, next);
        QFETCH(bool, fits);
        db::ShapeMemo memo;
        const auto first = LiteralParameters::Shape(seen.toStdString());
        QVERIFY(first);
        memo.Remember(seen.toStdString(), *first);
        // The size is checked only when a match is expected, since a statement that was not
        // remembered leaves the memo empty.
        if (fits)
            QCOMPARE(memo.size(), std::size_t(1));
        const auto remembered = memo.Match(next.toStdString());
        // A skeleton must come back exactly when the row says it fits.
        QCOMPARE(bool(remembered), fits);
        if (!remembered)
            return;
        const auto tokenized = LiteralParameters::Shape(next.toStdString());
        QVERIFY(tokenized);
        QCOMPARE(remembered->text, tokenized->text);
        QCOMPARE(remembered->values, tokenized->values);
    }
    // A shape read over an earlier one keeps nothing of it: neither its
    // values beyond the new count nor their kinds.
    void memoWritesOverAnEarlierShape() {
        // The insert has six values with both kinds. The lookup has three, with a string where the
        // insert had numbers and a number where it had strings.
        const std::string insert = "insert into MODELE (RDZPOJ, MARKA, MODEL, NAZWA, PROD_OD, "
                                   "PROD_DO) VALUES (0, -1, -2,'FIESTA MK7 HATCHBACK','2008','')";
        const std::string lookup =
            "select MODEL from MODELE where RDZPOJ = 0 and MARKA = 'X' and upper(NAZWA) = 5";
        db::ShapeMemo memo;
        for (const std::string& sql : {insert, lookup}) {
            const auto shape = LiteralParameters::Shape(sql);
            QVERIFY(shape);
            memo.Remember(sql, *shape);
        }
        // The overload of Match used in this test fills this one StatementShape each time. Running
        // insert, lookup, insert makes it shrink from six values to three and then grow back.
        db::StatementShape room;
        for (const std::string& sql : {insert, lookup, insert}) {
            QVERIFY(memo.Match(sql, room));
            const auto tokenized = LiteralParameters::Shape(sql);
            QCOMPARE(room.text, tokenized->text);
            QCOMPARE(room.values, tokenized->values);
        }
        // A statement with no literal matches nothing that was remembered.
        QVERIFY(!memo.Match("select 1", room));
    }
    // A full memo lets go of the skeleton used longest ago, whatever order
    // the skeletons were remembered in.
    void memoForgetsTheLeastRecentlyUsed() {
        const std::string makes = "select MARKA from MARKI where RDZPOJ = 0 and upper(NAZWA) = 'A'";
        const std::string models = "select MODEL from MODELE where RDZPOJ = 0 and MARKA = 1";
        const std::string versions = "select WERSJA from WERSJE where RDZPOJ = 0 and MODEL = 2";
        // The memo can hold two skeletons.
        db::ShapeMemo memo(2);
        for (const std::string& sql : {makes, models}) {
            const auto shape = LiteralParameters::Shape(sql);
            QVERIFY(shape);
            memo.Remember(sql, *shape);
        }
        // A Match counts as a use and so moves makes ahead of models.
        QVERIFY(memo.Match(makes)); // models is now the one used longest ago
        const auto shape = LiteralParameters::Shape(versions);
        QVERIFY(shape);
        // This third skeleton finds the memo full and pushes out models, the one used longest ago.
        memo.Remember(versions, *shape);
        QCOMPARE(memo.size(), std::size_t(2));
        QVERIFY(memo.Match(makes));
        QVERIFY(memo.Match(versions));
        // models is gone even though it was remembered after makes.
        QVERIFY(!memo.Match(models));
    }
};

// The test runs without a GUI application object.
QTEST_GUILESS_MAIN(LiteralParametersTest)
#include "LiteralParametersTest.moc"
