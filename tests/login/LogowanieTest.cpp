// The login dialog driven through its widgets, as a person would use it,
// against the staff table of a real demo workshop database.

#include "login/Logowanie.h"

#include "app/WorkshopTables.h"
#include "db/TDatabase.h"
#include "db/TField.h"
#include "db/TSession.h"
#include "db/TTable.h"
#include "platform/base/Win1250.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/QtText.h"
#include "tests/support/DemoWorkshop.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace platform;

namespace {

// Each refusal's words, and under them what the person does next.
const QString kWrongId =
    "Niepoprawny identyfikator\nWpisz identyfikator jeszcze raz, taki jak w programie "
    "warsztatowym.";
// Built from UTF-8 because the words hold Polish letters. Boxes compares them with the text of
// each error box the dialog shows, so a change to the dialog's wording must be made here too.
const QString kWrongPassword = QString::fromUtf8(
    "Niepoprawne hasło\nWpisz hasło jeszcze raz. Jeśli go nie pamiętasz, naciśnij Anuluj i "
    "poproś o pomoc osobę, która zarządza kontami w programie warsztatowym.");
// Expected when identifier and password match but the record lacks the administrator right; the
// rows with UPRAWNIENIA 254 and 255 show that only bit 0 is tested.
const QString kNoRights = QString::fromUtf8(
    "Wybrana osoba musi mieć prawa administraotra\nNaciśnij Anuluj: aktualizację musi "
    "przeprowadzić osoba z prawami administratora.");

// The main window's engine objects on the demo database, the staff table
// open as the update run leaves it before asking for a login.
struct Workshop {
    // The setup SQL runs on the demo files before any engine object exists, so the staff table
    // opens on the changed rows.
    explicit Workshop(const char* utf8Setup = "") {
        // An empty setup runs nothing; most login rows pass one.
        if (*utf8Setup)
            files.exec(utf8Setup);
        // Each engine object takes owner as its parent. owner is declared after files, so it is
        // destroyed before the demo files go.
        session = new db::TSession(&owner);
        // Session, database and table are tied together only by the shared session name "Kalvomer"
        // and the database name "KALVOMER"; renaming one side alone would leave the table without
        // its database.
        session->setSessionName("Kalvomer");
        session->setKeepConnections(false);
        auto* database = new db::TDatabase(&owner);
        database->setAliasName(testsupport::DemoWorkshop::kAliasName);
        database->setDatabaseName("KALVOMER");
        database->setSessionName("Kalvomer");
        database->setKeepConnection(false);
        // No login prompt, so opening the table never waits for a person.
        database->setLoginPrompt(false);
        personel = new db::TTable(&owner);
        personel->setTableName("Personel.DB");
        personel->setDatabaseName("KALVOMER");
        personel->setSessionName("Kalvomer");
        // The staff fields are declared before Open; current() and the dialog read them by name.
        db::DeclarePersonelFields(*personel);
        // Open leaves the table on its first record, AD, which the login rows expect when a search
        // finds nothing.
        personel->Open();
    }

    // Reads the identifier of the record the table now stands on, which shows where the dialog's
    // search left it.
    QString current() const {
        return ToQString(personel->FieldByName("IDENTYFIKATOR")->getAsString());
    }

    // Declared first so that it outlives owner and everything owner holds.
    testsupport::DemoWorkshop files;
    QObject owner;
    db::TSession* session;
    db::TTable* personel;
};

// Types text into a widget one key at a time, each key carrying its
// character, Polish letters and characters Windows-1250 lacks included.
void Type(QWidget* widget, const QString& text) {
    // One key event per character, or per surrogate pair, so the edit sees typing rather than a
    // pasted string.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // A character outside the Basic Multilingual Plane comes as one key
        // carrying both its UTF-16 units.
        const qsizetype units = ch.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // Upper-casing only picks the key code. The event text keeps the typed case, so any
        // upper-casing seen in the edit is the dialog's own.
        const QChar upper = ch.toUpper();
        // ASCII letters and digits get their Qt key, whose code equals the upper-case character:
        // 'a' gives 'A', 0x41, Qt::Key_A. 'ł' gives 'Ł', 0x141, and a space is neither letter nor
        // digit, so both get Key_unknown and the edit relies on the text.
        const auto key = upper.unicode() < 0x80 && upper.isLetterOrNumber()
                             ? static_cast<Qt::Key>(upper.unicode())
                             : Qt::Key_unknown;
        // For a character such as U+1F600 the text carries both units, so the edit receives one
        // character, not two halves.
        QTest::sendKeyEvent(QTest::Click, widget, key, text.mid(i, units), Qt::NoModifier);
        // Skips the low surrogate already sent: with units 2 this adds 1, and the loop's ++i adds
        // the other.
        i += units - 1;
    }
}

// Runs Execute with the script played inside its modal loop. A script that
// leaves the dialog open finds it closed for it, so that a failing test
// cannot hang; the answer then is whatever Accepted held.
bool ExecuteWith(TFLogowanie& dialog, const std::function<void()>& script) {
    // The zero timer fires only once Execute's modal loop is running, so the script meets the
    // dialog already shown.
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(dialog.isVisible());
        // A failing check inside the script returns from the script alone, so the visibility check
        // below still runs and closes the dialog.
        script();
        if (dialog.isVisible())
            dialog.done(QDialog::Rejected);
    });
    // The timer is set before this call because Execute does not return until the dialog closes.
    return dialog.Execute();
}

// Takes and so empties the recorded boxes. A caption or flags other than those of the dialog's
// error boxes become a text no expected list holds, so the comparison shows it.
QStringList Boxes() {
    QStringList texts;
    for (const MessageBoxCall& call : TakeMessageBoxCalls()) {
        if (call.caption != Pl("Błąd") || call.flags != 16)
            texts << "unexpected box: " + ToQString(call.caption) + ": " + ToQString(call.text);
        else
            texts << ToQString(call.text);
    }
    return texts;
}

} // namespace

// Each slot builds its own Workshop and dialog, so no table position or typed text carries from
// one test to the next.
class LogowanieTest : public QObject {
    Q_OBJECT
private slots:
    // Four answers are queued for every test; a test showing more boxes would find none left to
    // answer it.
    void init() {
        // Every box the dialog shows is answered at once, a box too many
        // included, so that nothing waits for a person.
        for (int k = 0; k < 4; ++k)
            PushMessageBoxAnswer(IDOK);
    }
    // Drops leftover answers and recorded boxes so the next test's init starts from empty queues.
    void cleanup() {
        ClearMessageBoxAnswers();
        TakeMessageBoxCalls();
    }

    // Checks the design while the dialog is hidden, then size, centring and focus inside a
    // showing, where they take effect.
    void design() {
        Workshop workshop;
        TFLogowanie dialog(workshop.personel);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.windowTitle(), QString("Autoryzacja"));
        QCOMPARE(dialog.font().family(), QString("MS Sans Serif"));
        QCOMPARE(dialog.font().pixelSize(), 13);
        QVERIFY(!dialog.font().bold() && !dialog.font().italic());
        QVERIFY(dialog.minimumSize() != dialog.maximumSize()); // sizeable

        // Each geometry is x, y, width and height in the dialog's own coordinates.
        const struct {
            QWidget* widget;
            QRect geometry;
        } controls[] = {
            {dialog.Label3, {8, 16, 366, 16}},    {dialog.Label1, {96, 48, 72, 16}},
            {dialog.Edit1, {192, 40, 57, 24}},    {dialog.Label2, {96, 72, 36, 16}},
            {dialog.Edit2, {192, 64, 121, 24}},   {dialog.Bevel1, {8, 96, 441, 10}},
            {dialog.BitBtn1, {136, 120, 75, 25}}, {dialog.BitBtn2, {216, 120, 75, 25}},
        };
        for (const auto& control : controls) {
            QCOMPARE(control.widget->parentWidget(), &dialog);
            QCOMPARE(control.widget->pos(), control.geometry.topLeft());
            QCOMPARE(control.widget->height(), control.geometry.height());
            // Labels grow with a wider substitute font; nothing else moves.
            if (qobject_cast<QLabel*>(control.widget))
                QVERIFY(control.widget->width() >= control.geometry.width());
            else
                QCOMPARE(control.widget->width(), control.geometry.width());
        }
        QCOMPARE(dialog.Label3->text(),
                 QString::fromUtf8("Wprowadź nazwę użytkownika z uprawnieniami administratora"));
        // Label3 must fit its whole sentence, whatever font replaced MS Sans Serif.
        QVERIFY(dialog.Label3->width() >=
                dialog.Label3->fontMetrics().horizontalAdvance(dialog.Label3->text()));
        QCOMPARE(dialog.Label1->text(), QString("Identyfikator"));
        QCOMPARE(dialog.Label2->text(), QString::fromUtf8("Hasło"));
        QCOMPARE(dialog.BitBtn1->text(), QString::fromUtf8("Zatwierdź"));
        QCOMPARE(dialog.BitBtn2->text(), QString("Anuluj"));
        QVERIFY(dialog.BitBtn1->icon().isNull() && dialog.BitBtn2->icon().isNull());
        QVERIFY(dialog.BitBtn1->isDefault());
        QVERIFY(!dialog.BitBtn2->isDefault());
        // Two characters, matching the two-letter identifiers such as AD, AP and PR.
        QCOMPARE(dialog.Edit1->maxLength(), 2);
        // The password has no limit: a long one pasted is taken whole.
        dialog.Edit2->insert(QString(40000, QLatin1Char('a')));
        QCOMPARE(dialog.Edit2->text(), QString(40000, QLatin1Char('A')));
        dialog.Edit2->clear();
        QCOMPARE(dialog.Edit2->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.Bevel1->frameShape(), QFrame::HLine);
        QCOMPARE(dialog.Bevel1->frameRect(), QRect(0, 8, 441, 2)); // along the bottom edge

        // Tab order: the edit boxes, then the buttons, and round again.
        QWidget* chain[] = {dialog.Edit1, dialog.Edit2, dialog.BitBtn1, dialog.BitBtn2,
                            dialog.Edit1};
        // Four steps walk the chain from Edit1 back to Edit1.
        for (int k = 0; k < 4; ++k) {
            QWidget* next = chain[k]->nextInFocusChain();
            // Widgets that take no tab focus, such as the labels and the bevel, are skipped as a
            // Tab press would skip them.
            while (!(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            QCOMPARE(next, chain[k + 1]);
        }

        ExecuteWith(dialog, [&] {
            // Outer size as designed, centred on the screen, focus in Edit1.
            QCOMPARE(dialog.frameGeometry().size(), QSize(467, 195));
            const QRect screen = dialog.screen()->geometry();
            QVERIFY(qAbs(dialog.frameGeometry().center().x() - screen.center().x()) <= 1);
            QVERIFY(qAbs(dialog.frameGeometry().center().y() - screen.center().y()) <= 1);
            // Focus arrives through events after showing, so this retries instead of checking
            // once.
            QTRY_COMPARE(QApplication::focusWidget(), dialog.Edit1);
        });
    }

    void typing_data() {
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("held");
        QTest::newRow("identifier upper-cased") << false << "ap"
                                                << "AP";
        QTest::newRow("identifier at most 2") << false << "abc"
                                              << "AB";
        QTest::newRow("identifier Polish")
            << false << QString::fromUtf8("żł") << QString::fromUtf8("ŻŁ");
        QTest::newRow("password upper-cased")
            << true << QString::fromUtf8("admin łódź 7") << QString::fromUtf8("ADMIN ŁÓDŹ 7");
        QTest::newRow("password no limit") << true << "abcdefghijklmnop"
                                           << "ABCDEFGHIJKLMNOP";
        // Characters with no capital in the code page are held unchanged instead of turned to '?'.
        QTest::newRow("no capital in the code page")
            << true << QString::fromUtf8("ßµ") << QString::fromUtf8("ßµ");
        QTest::newRow("outside the code page")
            << true << QString::fromUtf8("ñ€あ") << QString::fromUtf8("?€?");
        // The emoji arrives as one key with two units and is held as a single '?', so "a😀b" gives
        // "A?B", three characters.
        QTest::newRow("outside the Basic Multilingual Plane")
            << true << QString::fromUtf8("a😀b") << QString::fromUtf8("A?B");
    }
    void typing() {
        QFETCH(bool, password);
        QFETCH(QString, typed);
        QFETCH(QString, held);
        Workshop workshop;
        TFLogowanie dialog(workshop.personel);
        QLineEdit* edit = password ? dialog.Edit2 : dialog.Edit1;
        ExecuteWith(dialog, [&] {
            Type(edit, typed);
            QCOMPARE(edit->text(), held);
            // The password box shows one asterisk per held character, the '?' substitutes
            // included.
            QCOMPARE(edit->displayText(), password ? QString(held.size(), '*') : held);
            // The cursor stays after what was typed: typing goes on there.
            Type(edit, "x");
            // Only the prefix is checked: an identifier at two characters refuses the "x", so "AB"
            // stays "AB".
            QCOMPARE(edit->text().left(held.size()), held);
        });
        // Typing alone never shows a box.
        QVERIFY(Boxes().isEmpty());
    }

    void login_data() {
        QTest::addColumn<QString>("setup"); // UTF-8 SQL run before the table opens
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("record"); // the current staff record afterwards

        // The table starts on its first record, AD.
        QTest::newRow("empty identifier") << ""
                                          << ""
                                          << "" << QStringList{kWrongId} << "AD";
        QTest::newRow("unknown identifier") << ""
                                            << "zz"
                                            << "admin" << QStringList{kWrongId} << "AD";
        // The search moves the table to AP even though the password then fails.
        QTest::newRow("wrong password") << ""
                                        << "ap"
                                        << "admi" << QStringList{kWrongPassword} << "AP";
        QTest::newRow("typed in lower case") << ""
                                             << "ap"
                                             << "admin" << QStringList{} << "AP";
        // AD's stored password is enciphered: the typed "1234" is upper-cased and enciphered, then
        // compared with the stored letters.
        QTest::newRow("enciphered, plain typed") << ""
                                                 << "ad"
                                                 << "1234" << QStringList{} << "AD";
        // Typing the stored letters fails because the dialog enciphers what is typed before
        // comparing.
        QTest::newRow("enciphered, stored letters typed")
            << ""
            << "ad"
            << "efhbikab" << QStringList{kWrongPassword} << "AD";
        // Its letters begin with the stored ones but run past 8.
        QTest::newRow("enciphered, five characters")
            << ""
            << "ad"
            << "12345" << QStringList{kWrongPassword} << "AD";
        // "^h^hinUn" is ŁÓDŹ enciphered, as in the cipher test; "łódź" typed becomes ŁÓDŹ before
        // enciphering.
        QTest::newRow("enciphered Polish letters")
            << "update PERSONEL set HASLO = '^h^hinUn' where IDENTYFIKATOR = 'AD'"
            << "ad" << QString::fromUtf8("łódź") << QStringList{} << "AD";
        QTest::newRow("plain Polish letters")
            << QString::fromUtf8("update PERSONEL set HASLO = 'ŁÓDŹ' where IDENTYFIKATOR = 'AP'")
            << "ap" << QString::fromUtf8("łódź") << QStringList{} << "AP";
        // With KODOWANIE 2 the stored "1234" is compared as typed, without enciphering.
        QTest::newRow("KODOWANIE 2 is plain")
            << "update PERSONEL set KODOWANIE = 2, HASLO = '1234' where IDENTYFIKATOR = 'AD'"
            << "ad"
            << "1234" << QStringList{} << "AD";
        // An empty stored password admits only an empty password.
        QTest::newRow("empty HASLO, empty password")
            << "update PERSONEL set HASLO = '' where IDENTYFIKATOR = 'AP'"
            << "ap"
            << "" << QStringList{} << "AP";
        QTest::newRow("empty HASLO, a password")
            << "update PERSONEL set HASLO = '' where IDENTYFIKATOR = 'AP'"
            << "ap"
            << "admin" << QStringList{kWrongPassword} << "AP";
        QTest::newRow("no administrator") << ""
                                          << "pr"
                                          << "prac" << QStringList{kNoRights} << "PR";
        // 254 is binary 11111110, every rights bit but bit 0, and is refused; 255 in the next row
        // adds bit 0 and is admitted.
        QTest::newRow("other rights bits, no bit 0")
            << "update PERSONEL set UPRAWNIENIA = 254 where IDENTYFIKATOR = 'AP'"
            << "ap"
            << "admin" << QStringList{kNoRights} << "AP";
        QTest::newRow("bit 0 among others")
            << "update PERSONEL set UPRAWNIENIA = 255 where IDENTYFIKATOR = 'PR'"
            << "pr"
            << "prac" << QStringList{} << "PR";
    }
    void login() {
        QFETCH(QString, setup);
        QFETCH(QString, identifier);
        QFETCH(QString, password);
        QFETCH(QStringList, messages);
        QFETCH(QString, record);
        // Runs the row's setup before the table opens; an empty setup leaves the demo data as it
        // is.
        Workshop workshop(setup.toUtf8().constData());
        TFLogowanie dialog(workshop.personel);
        // A row with no expected box is a row that must be admitted.
        const bool admitted = messages.isEmpty();
        bool openAfterOk = false;
        const bool answer = ExecuteWith(dialog, [&] {
            Type(dialog.Edit1, identifier);
            Type(dialog.Edit2, password);
            QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
            // An admitted login closes the dialog, so it is still open only after a refusal.
            openAfterOk = dialog.isVisible();
            if (openAfterOk) // a failure leaves it open; Cancel ends the showing
                QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
        });
        QCOMPARE(Boxes(), messages);
        QCOMPARE(answer, admitted);
        QCOMPARE(openAfterOk, !admitted);
        QCOMPARE(dialog.isVisible(), false);
        // Shows where the dialog's search left the staff table, whether or not the login
        // succeeded.
        QCOMPARE(workshop.current(), record);
        // Only a successful login empties the password box.
        QCOMPARE(dialog.Edit1->text(), identifier.toUpper());
        // A refused login keeps the password upper-cased as typed; a successful one clears it.
        QCOMPARE(dialog.Edit2->text(), admitted ? QString() : password.toUpper());
    }

    // A failed attempt can be corrected and tried again in the same showing.
    void secondAttemptInOneShowing() {
        Workshop workshop;
        TFLogowanie dialog(workshop.personel);
        const bool answer = ExecuteWith(dialog, [&] {
            Type(dialog.Edit1, "ap");
            // "ADM" is refused but stays in the box, and "in" is typed after it, making "ADMIN".
            Type(dialog.Edit2, "adm");
            QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
            QVERIFY(dialog.isVisible());
            Type(dialog.Edit2, "in");
            QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
        });
        QVERIFY(answer);
        QCOMPARE(Boxes(), QStringList{kWrongPassword});
    }

    void keys_data() {
        QTest::addColumn<bool>("inPassword"); // Enter in Edit2, else in Edit1
        QTest::addColumn<int>("key");
        QTest::newRow("Return in Edit1") << false << int(Qt::Key_Return);
        QTest::newRow("Enter in Edit1") << false << int(Qt::Key_Enter);
        QTest::newRow("Return in Edit2") << true << int(Qt::Key_Return);
        QTest::newRow("Enter in Edit2") << true << int(Qt::Key_Enter);
    }
    void keys() {
        QFETCH(bool, inPassword);
        QFETCH(int, key);
        Workshop workshop;
        TFLogowanie dialog(workshop.personel);
        QLineEdit* edit = inPassword ? dialog.Edit2 : dialog.Edit1;
        const bool answer = ExecuteWith(dialog, [&] {
            Type(dialog.Edit1, "ap");
            // "ADMINX" is wrong by its last character only, so a single Backspace makes it right.
            Type(dialog.Edit2, "adminx");
            // Escape is bound to nothing: the dialog stays, the text too.
            QTest::keyClick(edit, Qt::Key_Escape);
            QVERIFY(dialog.isVisible());
            QCOMPARE(edit->text(), inPassword ? QString("ADMINX") : QString("AP"));
            // Enter presses "Zatwierdź": first a wrong password, then the
            // right one.
            QTest::keyClick(edit, Qt::Key(key));
            QVERIFY(dialog.isVisible());
            // Taking the boxes here lets the final check see only the boxes after the second
            // Enter.
            QCOMPARE(Boxes(), QStringList{kWrongPassword});
            // Sent to Edit2 in both cases, since the password holds the extra letter whichever box
            // gets Enter.
            QTest::keyClick(dialog.Edit2, Qt::Key_Backspace);
            QTest::keyClick(edit, Qt::Key(key));
        });
        QVERIFY(answer);
        QVERIFY(Boxes().isEmpty());
    }

    void closeBoxActsAsCancel() {
        Workshop workshop;
        TFLogowanie dialog(workshop.personel);
        const bool answer = ExecuteWith(dialog, [&] {
            Type(dialog.Edit1, "ap");
            Type(dialog.Edit2, "admin");
            // The close is accepted, and the typed password is kept, as after Cancel.
            QVERIFY(dialog.close());
        });
        QVERIFY(!answer);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.Edit2->text(), QString("ADMIN"));
        QVERIFY(Boxes().isEmpty());
    }

    // After a login the next showing starts with the answer false, the
    // password box empty and the identifier still there.
    void nextShowingAfterALogin() {
        Workshop workshop;
        TFLogowanie dialog(workshop.personel);
        QVERIFY(ExecuteWith(dialog, [&] {
            Type(dialog.Edit1, "ad");
            Type(dialog.Edit2, "1234");
            // Return in the password box submits and admits AD.
            QTest::keyClick(dialog.Edit2, Qt::Key_Return);
        }));
        QString identifier;
        // Starts non-empty so an empty result proves the script read the box.
        QString password = "unset";
        const bool answer = ExecuteWith(dialog, [&] {
            identifier = dialog.Edit1->text();
            password = dialog.Edit2->text();
            QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
        });
        QVERIFY(!answer);
        QCOMPARE(identifier, QString("AD"));
        QCOMPARE(password, QString());
        QVERIFY(Boxes().isEmpty());
    }

    // A failure of the engine reaches the standard exception display; the
    // dialog stays open and a later Cancel answers false.
    void engineFailure_data() {
        QTest::addColumn<QString>("damage"); // UTF-8 SQL run once the table is open
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("message");
        QTest::newRow("search") << "drop table PERSONEL"
                                << "ap"
                                << "no such table";
        QTest::newRow("reading KODOWANIE")
            << "update PERSONEL set KODOWANIE = 'x' where IDENTYFIKATOR = 'AD'"
            << "ad"
            << "'x' of field 'KODOWANIE' is not a valid integer value";
        QTest::newRow("reading UPRAWNIENIA")
            << "update PERSONEL set UPRAWNIENIA = 'all' where IDENTYFIKATOR = 'AP'"
            << "ap"
            << "'all' of field 'UPRAWNIENIA' is not a valid integer value";
    }
    void engineFailure() {
        QFETCH(QString, damage);
        QFETCH(QString, identifier);
        QFETCH(QString, message);
        Workshop workshop;
        // The damage is done after the table has opened, so the dialog's own search or field reads
        // fail.
        workshop.files.exec(damage.toStdString());
        TFLogowanie dialog(workshop.personel);
        const bool answer = ExecuteWith(dialog, [&] {
            Type(dialog.Edit1, identifier);
            // Each identifier gets its correct password, so the box comes from the engine failure
            // and not from a refusal.
            Type(dialog.Edit2, identifier == "ad" ? "1234" : "admin");
            QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
            QVERIFY(dialog.isVisible());
            QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
        });
        QVERIFY(!answer);
        // Read directly rather than through Boxes, because this box carries the application title
        // as its caption, not "Błąd".
        const auto calls = TakeMessageBoxCalls();
        QCOMPARE(calls.size(), std::size_t(1));
        // Only part of the text is checked, since the displayed message may carry more than the
        // engine's words.
        QVERIFY2(ToQString(calls[0].text).contains(message), calls[0].text.c_str());
        QCOMPARE(calls[0].caption, ApplicationTitle());
        QCOMPARE(calls[0].flags, 16);
    }
};

// Widgets need a full QApplication, unlike the cipher test's GUI-less main.
QTEST_MAIN(LogowanieTest)
#include "LogowanieTest.moc"
