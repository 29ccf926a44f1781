// The main window: its design, the alias path and the session directories
// prepared when it is shown, the decimal separator, and an engine failure of
// the button reaching the standard exception display.

#include "app/Main.h"
#include "db/TDatabase.h"
#include "db/TField.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "db/TTable.h"
#include "platform/base/FileServices.h"
#include "platform/base/FormatSettings.h"
#include "platform/base/Win1250.h"
#include "platform/widgets/Application.h"
#include "tests/support/DemoWorkshop.h"
#include "tests/support/TempDir.h"
#include "waitmessage/Waitmessage.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <clocale>
#include <cstdio>
#include <memory>

using namespace platform;

namespace {

// An alias file of the test's own, named by DBENGINE_CONFIG while it lives.
struct AliasFile {
    // Declared before env, so the directory exists when env's initializer builds the file path
    // from it.
    testsupport::TempDir dir;
    testsupport::ScopedEnv env;
    // The variable is set in the initializer list and the body is written in the constructor body,
    // so both are in place before any TFMain in the test is built.
    explicit AliasFile(const std::string& body) : env("DBENGINE_CONFIG", dir.file("aliases.ini")) {
        WriteWholeFile(dir.file("aliases.ini"), body);
    }
};

} // namespace

class MainTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function, dropping queued answers and recorded message box calls so
    // that one test's leftovers cannot be counted by the next.
    void cleanup() {
        ClearMessageBoxAnswers();
        TakeMessageBoxCalls();
    }

    void windowDesign() {
        // The alias only needs to exist here; the session is checked to stay inactive at the end,
        // so the PATH is never opened.
        AliasFile alias("[ZIRKONAL_KALVOMER_3]\nPATH=/nowhere\n");
        TFMain form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QCOMPARE(form.windowTitle(), QString("Pobranie i wczytanie  marek modeli i wersji"));
        QCOMPARE(form.size(), QSize(544, 142));
        QCOMPARE(form.minimumSize(), form.maximumSize()); // cannot be resized
        QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form.font().pixelSize(), 13);
        QCOMPARE(form.font().family(), QString("MS Sans Serif"));
        const QRect screen = form.screen()->geometry();
        // A tolerance of one pixel allows for integer rounding of the two centres.
        QVERIFY(qAbs(form.frameGeometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(form.frameGeometry().center().y() - screen.center().y()) <= 1);

        QCOMPARE(form.Label1->pos(), QPoint(24, 16));
        QCOMPARE(form.Label1->height(), 20);
        // The label may be wider than its designed width, but it must always fit its whole text in
        // its own font.
        QVERIFY(form.Label1->width() >= 315); // grows with a wider substitute font
        QVERIFY(form.Label1->width() >=
                form.Label1->fontMetrics().horizontalAdvance(form.Label1->text()));
        QCOMPARE(form.Label1->text(), form.windowTitle());
        QCOMPARE(form.Label1->font().pixelSize(), 17);
        QCOMPARE(form.Button1->geometry(), QRect(80, 103, 385, 25));
        QCOMPARE(form.Button1->text(), QString("Rozpocznij"));
        QVERIFY(form.Button1->hasFocus());

        // Created in the described order, all owned by the window.
        QStringList names;
        // children() keeps creation order; unnamed objects and Qt's internal "qt_" children are
        // skipped, so only the designed components are compared.
        for (QObject* child : form.children())
            if (!child->objectName().isEmpty() && !child->objectName().startsWith("qt_"))
                names << child->objectName();
        QCOMPARE(names, (QStringList{"Label1", "Button1", "Session1", "Database1", "komunikat",
                                     "Query1", "TPersonel"}));

        QCOMPARE(form.Session1->getSessionName(), std::string("Kalvomer"));
        QVERIFY(!form.Session1->getKeepConnections());
        QCOMPARE(form.Database1->getAliasName(), std::string("ZIRKONAL_KALVOMER_3"));
        QCOMPARE(form.Database1->getDatabaseName(), std::string("KALVOMER"));
        QVERIFY(!form.Database1->getKeepConnection());
        QVERIFY(!form.Database1->getLoginPrompt());
        QCOMPARE(form.Database1->getTransIsolation(), db::tiDirtyRead);
        QCOMPARE(form.Query1->getDatabaseName(), std::string("Kalvomer"));
        QCOMPARE(form.TPersonel->getTableName(), std::string("Personel.DB"));
        QCOMPARE(form.komunikat->getColor(), 12442557);
        QCOMPARE(form.komunikat->getMessage(), std::string("Czekaj cierpliwie ..."));
        QCOMPARE(form.komunikat->getCursor(), crHourGlass);
        QCOMPARE(form.komunikat->getPosition(), poScreenCenter);
        QVERIFY(!form.komunikat->getVisible());
        QVERIFY(!form.Session1->getActive());
    }

    void buttonKeepsItsAnchors() {
        AliasFile alias("[ZIRKONAL_KALVOMER_3]\nPATH=/nowhere\n");
        TFMain form;
        form.show();
        // Growing by 100 by 40 keeps the button's left, right and bottom margins: right 544-465=79
        // becomes 644-565=79, bottom 142-128=14 becomes 182-168=14, giving top 143 and width 485.
        form.setFixedSize(644, 182);
        QCOMPARE(form.Button1->geometry(), QRect(80, 143, 485, 25));
    }

    // The rows show the rules of the lookup: only the named section counts, the value is split at
    // the first '=', the first PATH is used, the key's case must match, and the bytes come back
    // unchanged.
    void aliasPathAndNetDir_data() {
        QTest::addColumn<QString>("aliases");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "[ZIRKONAL_KALVOMER_3]\nTYPE=STANDARD\nPATH=/dane\n"
                               << "/dane";
        QTest::newRow("equals in value") << "[ZIRKONAL_KALVOMER_3]\nPATH=/a=b\n"
                                         << "/a=b";
        QTest::newRow("first PATH wins") << "[ZIRKONAL_KALVOMER_3]\nPATH=/one\nPATH=/two\n"
                                         << "/one";
        // "Path" does not match, so the path is empty and NetFileDir becomes just "/NetDir".
        QTest::newRow("other case") << "[ZIRKONAL_KALVOMER_3]\nPath=/dane\n"
                                    << "";
        QTest::newRow("no PATH") << "[ZIRKONAL_KALVOMER_3]\nTYPE=STANDARD\n"
                                 << "";
        QTest::newRow("other alias") << "[OTHER]\nPATH=/x\n[ZIRKONAL_KALVOMER_3]\nPATH=/y\n"
                                     << "/y";
        QTest::newRow("Polish letters, written in UTF-8")
            << QString::fromUtf8("[ZIRKONAL_KALVOMER_3]\nPATH=/Łódź/dane\n")
            << QString::fromUtf8("/Łódź/dane");
        // These letters have no Windows-1250 form, and they still come back exactly as written.
        QTest::newRow("letters beyond Windows-1250")
            << QString::fromUtf8("[ZIRKONAL_KALVOMER_3]\nPATH=/dane-Ωgr-å\n")
            << QString::fromUtf8("/dane-Ωgr-å");
    }
    void aliasPathAndNetDir() {
        QFETCH(QString, aliases);
        QFETCH(QString, path);
        AliasFile alias(aliases.toStdString());
        QCOMPARE(QString::fromStdString(TFMain::GetAliasPath("ZIRKONAL_KALVOMER_3")), path);
        TFMain form;
        form.show();
        // NetFileDir is the alias path with "/NetDir" appended; for example "/dane" gives
        // "/dane/NetDir".
        QCOMPARE(QString::fromStdString(form.Session1->getNetFileDir()), path + "/NetDir");
        // An empty or missing PATH still produces no message box.
        QVERIFY(TakeMessageBoxCalls().empty());
    }

    void privateDirInTemporaryDirectory() {
        AliasFile alias("[ZIRKONAL_KALVOMER_3]\nPATH=/dane\n");
        testsupport::TempDir tmp;
        // TMPDIR points at a fresh directory, so the creation of the private directory can be
        // observed.
        testsupport::ScopedEnv env("TMPDIR", tmp.path());
        // The expected string keeps the double slash exactly. The directory check below uses one
        // slash, which the filesystem treats the same way.
        const std::string expected = tmp.path() + "//mmw";
        // The second pass finds the directory already present, and it must still raise no message.
        for (int run = 0; run < 2; ++run) { // created once, then reused
            TFMain form;
            form.show();
            QCOMPARE(form.Session1->getPrivateDir(), expected);
            QVERIFY(DirectoryExists(tmp.path() + "/mmw"));
            QVERIFY(TakeMessageBoxCalls().empty());
        }
    }

    void unknownAliasIsShownAndTheWindowOpens() {
        AliasFile alias("[SOMETHING_ELSE]\nPATH=/x\n");
        // The answer is queued before the window is shown, because the error box appears while it
        // is being shown.
        PushMessageBoxAnswer(IDOK);
        TFMain form;
        form.show();
        QVERIFY(form.isVisible());
        const auto calls = TakeMessageBoxCalls();
        QCOMPARE(calls.size(), std::size_t(1));
        QVERIFY(calls[0].text.find("ZIRKONAL_KALVOMER_3") != std::string::npos);
        QCOMPARE(calls[0].text.back(), '.');
        QCOMPARE(calls[0].caption, ApplicationTitle());
        QCOMPARE(calls[0].flags, 16);
        // The steps after the failing one did not run.
        QCOMPARE(form.Session1->getNetFileDir(), std::string());
        QCOMPARE(form.Session1->getPrivateDir(), std::string("./"));
    }

    void decimalSeparatorUnderCommaLocale() {
        // A locale with a decimal comma, compiled for this test when the
        // system has its definition.
        testsupport::TempDir locales;
        // The locale is compiled into the temporary directory, and LOCPATH then lets setlocale
        // find it without changing the system.
        const std::string cmd =
            "localedef -i pl_PL -f UTF-8 " + locales.file("pl_PL.UTF-8") + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            QSKIP("no pl_PL locale definition on this machine");
        testsupport::ScopedEnv locpath("LOCPATH", locales.path());
        QVERIFY(std::setlocale(LC_NUMERIC, "pl_PL.UTF-8"));
        char buf[16];
        std::snprintf(buf, sizeof buf, "%g", 2.5);
        // This confirms the precondition: without a real comma the checks below would prove
        // nothing.
        QCOMPARE(std::string(buf), std::string("2,5")); // the locale really has a comma
        // The program's own separator is also set to a comma, so the window has both settings to
        // put back.
        SetDecimalSeparator(',');

        AliasFile alias("[ZIRKONAL_KALVOMER_3]\nPATH=/dane\n");
        // Constructing the window alone restores a dot for both FloatToStr and the C library's %g,
        // as the next checks show.
        TFMain form;
        QCOMPARE(FloatToStr(2.5), std::string("2.5"));
        std::snprintf(buf, sizeof buf, "%g", 2.5);
        QCOMPARE(std::string(buf), std::string("2.5"));
        // The C numeric locale is put back so that later tests format numbers with a dot.
        std::setlocale(LC_NUMERIC, "C");
    }

    void buttonErrorReachesTheStandardDisplay() {
        // With a path that does not exist, the engine fails when the button's work tries to open
        // tables.sqlite under it.
        AliasFile alias("[ZIRKONAL_KALVOMER_3]\nPATH=/nowhere/at/all\n");
        TFMain form;
        form.show();
        // The answer is queued before the click, because the error box is shown while the click is
        // being handled.
        PushMessageBoxAnswer(IDOK);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        const auto calls = TakeMessageBoxCalls();
        QCOMPARE(calls.size(), std::size_t(1));
        // The message carries the full file path built from the alias PATH.
        QVERIFY(calls[0].text.find("/nowhere/at/all/tables.sqlite") != std::string::npos);
        QCOMPARE(calls[0].flags, 16);
        // The error is only displayed, and the window stays open after it.
        QVERIFY(form.isVisible());
    }
};

QTEST_MAIN(MainTest)
#include "MainTest.moc"
