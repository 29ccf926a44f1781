// The platform layer: Windows-1250 text, the standard exception display, the
// message box, the temporary directory and whole-file services.

#include "platform/base/Exception.h"
#include "platform/base/FileLock.h"
#include "platform/base/FileServices.h"
#include "platform/base/FormatSettings.h"
#include "platform/base/Win1250.h"
#include "platform/events/MessageWindow.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/QtText.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// glibc's converter is an independent source for the code page.
std::string IconvToUtf8(unsigned char byte) {
    // A fresh descriptor is opened for every byte. Where the system lacks CP1250, iconv_open fails
    // and the empty result makes the caller skip the byte, or skip the whole test when no byte
    // converts.
    iconv_t cd = iconv_open("UTF-8", "CP1250");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inp = in;
    char* outp = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    // iconv moves inp and outp forward and lowers inLeft and outLeft as it goes. The number of
    // bytes written is therefore sizeof out minus what is left in outLeft.
    const size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    // (size_t)-1 marks a byte iconv could not convert. The caller treats the empty string returned
    // here as a byte the code page does not define.
    if (rc == static_cast<size_t>(-1))
        return {};
    return std::string(out, sizeof out - outLeft);
}

} // namespace

class PlatformTest : public QObject {
    Q_OBJECT
private slots:
    // This runs after every test function. It clears queued message-box answers and recorded calls
    // so they cannot carry over into the next test. The calls returned by TakeMessageBoxCalls are
    // discarded on purpose.
    void cleanup() {
        ClearMessageBoxAnswers();
        TakeMessageBoxCalls();
    }

    // Each defined byte from 0x80 to 0xFF is checked in both directions: the byte to UTF-8, and
    // the same UTF-8 back to the single byte.
    void codePageAgreesWithIconv() {
        int compared = 0;
        for (int b = 0x80; b <= 0xFF; ++b) {
            const std::string expected = IconvToUtf8(static_cast<unsigned char>(b));
            if (expected.empty())
                continue; // a byte the code page leaves undefined
            const std::string one(1, static_cast<char>(b));
            QCOMPARE(Win1250ToUtf8(one), expected);
            QCOMPARE(Utf8ToWin1250(expected), one);
            ++compared;
        }
        // A count of zero means no byte converted at all, so the test is skipped rather than
        // passed with nothing checked. Otherwise at least 120 of the 128 high bytes must have been
        // compared.
        if (compared == 0)
            QSKIP("this system's iconv has no CP1250");
        QVERIFY(compared >= 120);
    }

    void everyByteSurvivesTheRoundTrip() {
        std::string all;
        // Byte 0 is left out; every byte from 1 to 255 appears exactly once. Both the UTF-8 round
        // trip and the QString round trip must give back all 255 bytes.
        for (int b = 1; b < 256; ++b)
            all.push_back(static_cast<char>(b));
        QCOMPARE(Utf8ToWin1250(Win1250ToUtf8(all)), all);
        QCOMPARE(FromQString(ToQString(all)), all);
        // Plain ASCII goes in runs, eight bytes at a time: a letter of the
        // code page at any place among them, and at either end, converts
        // as it does alone.
        for (std::size_t length = 1; length <= 24; ++length) {
            // When at equals length-1-at, the second write wins. For example, length 3 with at 1
            // gives "aąa", and length 1 holds only ą. Lengths up to 24 cover three full runs of
            // eight bytes.
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                text[at] = '\xA3';              // Ł
                text[length - 1 - at] = '\xB9'; // ą
                std::string expected;
                // The expected text is built one byte at a time, so it depends only on single-byte
                // conversion, which codePageAgreesWithIconv checks against iconv.
                for (const char ch : text)
                    expected += Win1250ToUtf8(std::string(1, ch));
                QCOMPARE(Win1250ToUtf8(text), expected);
                QCOMPARE(Utf8ToWin1250(expected), text);
            }
        }
    }

    void unmappableAndMalformedBecomeQuestionMarks_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("expected");
        // A whole, valid two-byte sequence with no place in the code page becomes one '?', not one
        // '?' per byte.
        QTest::newRow("cyrillic") << QByteArray("a\xD0\x96z") << QByteArray("a?z");
        QTest::newRow("emoji") << QByteArray("\xF0\x9F\x98\x80") << QByteArray("?");
        QTest::newRow("emoji among letters")
            << QByteArray("\xC5\x81\xF0\x9F\x98\x80z") << QByteArray("\xA3?z");
        // A lead byte whose continuation is cut off by the end of the input, and a continuation
        // byte with no lead, each give one '?'. The byte that follows still converts normally.
        QTest::newRow("cut sequence") << QByteArray("a\xC5") << QByteArray("a?");
        QTest::newRow("lone continuation") << QByteArray("\x80x") << QByteArray("?x");
    }
    void unmappableAndMalformedBecomeQuestionMarks() {
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(Utf8ToWin1250(utf8.toStdString())), expected);
        // The same text from the user interface.
        QCOMPARE(QByteArray::fromStdString(FromQString(QString::fromUtf8(utf8))), expected);
    }

    void upperCaseTable_data() {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("upper");
        QTest::newRow("ascii") << "abcxyz 09;"
                               << "ABCXYZ 09;";
        QTest::newRow("polish") << "ąćęłńóśźż"
                                << "ĄĆĘŁŃÓŚŹŻ";
        QTest::newRow("80-9F") << "šśťžź"
                               << "ŠŚŤŽŹ";
        QTest::newRow("A0-BF") << "łąşľż"
                               << "ŁĄŞĽŻ";
        QTest::newRow("E0-FE") << "ŕáâăäĺçčéëěíîďđňôőöřůúűüýţ"
                               << "ŔÁÂĂÄĹÇČÉËĚÍÎĎĐŇÔŐÖŘŮÚŰÜÝŢ";
        // Characters that have no capital in the code page, along with signs and blanks, are
        // returned unchanged.
        QTest::newRow("no capital") << "ß µ ÷ ˙"
                                    << "ß µ ÷ ˙";
        QTest::newRow("already upper") << "ŻÓŁĆ"
                                       << "ŻÓŁĆ";
    }
    void upperCaseTable() {
        QFETCH(QString, lower);
        QFETCH(QString, upper);
        QCOMPARE(ToQString(AnsiUpperCase(FromQString(lower))), upper);
    }

    void upperCaseLeavesEveryOtherByte() {
        // Exactly 26 + 10 + 30 bytes change; nothing maps outside the table.
        int changed = 0;
        // Every byte from 0 to 255 goes through AnsiUpperChar, and each result that differs from
        // its input is counted.
        for (int b = 0; b < 256; ++b)
            if (AnsiUpperChar(static_cast<unsigned char>(b)) != b)
                ++changed;
        QCOMPARE(changed, 26 + 10 + 30);
    }

    // These rows show the rule: a full stop is added after a letter, a digit, a slash or a
    // code-page letter. Nothing is added after a full stop, exclamation mark, blank, line break or
    // comma. An empty message stays empty.
    void exceptionDisplayFullStop_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("letter") << QByteArray("Brak aliasu") << QByteArray("Brak aliasu.");
        QTest::newRow("full stop") << QByteArray("Koniec.") << QByteArray("Koniec.");
        QTest::newRow("exclamation") << QByteArray("Uwaga!") << QByteArray("Uwaga!");
        QTest::newRow("blank") << QByteArray("Tekst ") << QByteArray("Tekst ");
        QTest::newRow("line break") << QByteArray("Tekst\n") << QByteArray("Tekst\n");
        QTest::newRow("digit") << QByteArray("Kod 5") << QByteArray("Kod 5.");
        QTest::newRow("slash") << QByteArray("a/") << QByteArray("a/.");
        QTest::newRow("comma") << QByteArray("a,") << QByteArray("a,");
        QTest::newRow("polish letter") << QByteArray("B\xB3\xB9") << QByteArray("B\xB3\xB9.");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
    }
    void exceptionDisplayFullStop() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, shown);
        // One IDOK answer is queued for the box that Guard shows. The recorded call then gives its
        // text, caption and flags.
        PushMessageBoxAnswer(IDOK);
        Guard([&] { throw Exception(message.toStdString()); });
        const auto calls = TakeMessageBoxCalls();
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(QByteArray::fromStdString(calls[0].text), shown);
        QCOMPARE(calls[0].caption, std::string("platform_test"));
        // 16 is MB_ICONERROR together with MB_OK (0). The caption matches the executable's name,
        // which directoriesAndFiles checks through ExeName.
        QCOMPARE(calls[0].flags, 16);
    }

    void guardTurnsForeignThrowsIntoEmptyMessage() {
        PushMessageBoxAnswer(IDOK);
        // An int is not an Exception, so Guard has no message to show. It still shows exactly one
        // box, with empty text.
        Guard([] { throw 42; });
        const auto calls = TakeMessageBoxCalls();
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(calls[0].text, std::string());
    }

    void realBoxAnswersAndDefaults_data() {
        QTest::addColumn<int>("flags");
        // Done in order; every step but the last must leave the box open.
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<int>("answer");
        // Flags are the Windows values: 36 is MB_ICONQUESTION (32) plus MB_YESNO (4), 48 is
        // MB_ICONWARNING with OK, 64 is MB_ICONINFORMATION, 65 adds MB_OKCANCEL (1), and 35 is a
        // question with MB_YESNOCANCEL (3).
        QTest::newRow("question, Enter") << 36 << QStringList{"enter"} << int(IDYES);
        QTest::newRow("question, No") << 36 << QStringList{"&No"} << int(IDNO);
        // A question whose safe answer is No.
        QTest::newRow("question, No the default, Enter")
            << (36 | MB_DEFBUTTON2) << QStringList{"enter"} << int(IDNO);
        QTest::newRow("question, No the default, Yes")
            << (36 | MB_DEFBUTTON2) << QStringList{"escape", "&Yes"} << int(IDYES);
        // A Yes/No box has no Cancel button, so Escape and closing the window must both leave it
        // open until Yes is pressed.
        QTest::newRow("question, Escape and close ignored")
            << 36 << QStringList{"escape", "close", "&Yes"} << int(IDYES);
        QTest::newRow("warning, Enter") << 48 << QStringList{"enter"} << int(IDOK);
        // A box with only OK takes Escape as OK.
        QTest::newRow("warning, Escape") << 48 << QStringList{"escape"} << int(IDOK);
        QTest::newRow("information, OK") << 64 << QStringList{"OK"} << int(IDOK);
        QTest::newRow("OK and Cancel, close") << 65 << QStringList{"close"} << int(IDCANCEL);
        QTest::newRow("Yes, No and Cancel, Escape") << 35 << QStringList{"escape"} << int(IDCANCEL);
    }
    void realBoxAnswersAndDefaults() {
        QFETCH(int, flags);
        QFETCH(QStringList, presses);
        QFETCH(int, answer);
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        bool closeButton = false;
        // MessageBox blocks until the modal box is answered. This zero-delay timer fires from the
        // event loop while the box is open; it reads the box's title, icon and close hint, then
        // sends the presses.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            icon = box->icon();
            title = box->windowTitle();
            closeButton = box->windowFlags().testFlag(Qt::WindowCloseButtonHint);
            for (qsizetype i = 0; i < presses.size(); ++i) {
                const QString& press = presses[i];
                if (press == "enter")
                    QTest::keyClick(box, Qt::Key_Return);
                else if (press == "escape")
                    QTest::keyClick(box, Qt::Key_Escape);
                else if (press == "close")
                    box->windowHandle()->close(); // as the title bar's button asks
                else
                    for (auto* b : box->buttons())
                        if (b->text() == press)
                            b->click();
                // Every press except the last must leave the same box visible and modal. The press
                // is named in the failure message.
                if (i + 1 < presses.size())
                    QVERIFY2(box->isVisible() && QApplication::activeModalWidget() == box,
                             qPrintable(press));
            }
        });
        QCOMPARE(MessageBox(Pl("Czy chcesz?"), Pl("Błąd"), flags), answer);
        QCOMPARE(title, QString("Błąd"));
        // The icon comes from bits 0xF0: 0x20 gives Question and 0x30 gives Warning. Any other
        // value, 0x40 in these rows, expects Information.
        const QMessageBox::Icon expected = (flags & 0xF0) == 0x20   ? QMessageBox::Question
                                           : (flags & 0xF0) == 0x30 ? QMessageBox::Warning
                                                                    : QMessageBox::Information;
        QCOMPARE(icon, expected);
        // Only a Yes/No question offers no way out but its buttons.
        QCOMPARE(closeButton, (flags & 0x0F) != MB_YESNO);
    }

    void centredWindowWithItsFrame_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QPoint>("clientTopLeft");
        // Centring the client alone: (1024-544)/2 = 240 and (768-142)/2 = 313.
        QTest::newRow("no frame") << QRect(0, 0, 1024, 768) << QSize(544, 142) << QMargins()
                                  << QPoint(240, 313);
        // Openbox's: a 20-pixel title bar over a 5-pixel bottom edge. The
        // frame spans 300..466, centred on 383; the client area sits lower.
        QTest::newRow("title bar") << QRect(0, 0, 1024, 768) << QSize(544, 142)
                                   << QMargins(1, 20, 1, 5) << QPoint(240, 320);
        // The frame is 552 by 170. Its left edge is 1024+(1280-552)/2 = 1388, plus 4 gives 1392.
        // Its top is (1024-170)/2 = 427, plus 24 gives 451.
        QTest::newRow("second screen") << QRect(1024, 0, 1280, 1024) << QSize(544, 142)
                                       << QMargins(4, 24, 4, 4) << QPoint(1392, 451);
    }
    void centredWindowWithItsFrame() {
        QFETCH(QRect, area);
        QFETCH(QSize, client);
        QFETCH(QMargins, frame);
        QFETCH(QPoint, clientTopLeft);
        QCOMPARE(CentredClientPosition(area, client, frame), clientTopLeft);
    }

    void tempPath_data() {
        QTest::addColumn<bool>("setTmpdir");
        QTest::addColumn<bool>("tmpdirExists");
        QTest::addColumn<QString>("name"); // of TMPDIR in the test's directory; none: that one
        QTest::newRow("TMPDIR") << true << true << QString();
        QTest::newRow("TMPDIR with Polish letters") << true << true << QString::fromUtf8("Łódź");
        QTest::newRow("TMPDIR beyond Windows-1250") << true << true << QString::fromUtf8("Ωgr-å");
        QTest::newRow("TMPDIR missing, /tmp") << true << false << QString();
        QTest::newRow("unset, /tmp") << false << false << QString();
    }
    void tempPath() {
        QFETCH(bool, setTmpdir);
        QFETCH(bool, tmpdirExists);
        QFETCH(QString, name);
        testsupport::TempDir dir;
        // An empty name uses the temporary directory itself as TMPDIR. A named row makes a
        // subdirectory with that name first.
        const std::string tmpdir = name.isEmpty() ? dir.path() : dir.file(name.toStdString());
        if (!name.isEmpty())
            QVERIFY(QDir(QString::fromStdString(dir.path())).mkdir(name));
        // When tmpdirExists is false, TMPDIR names a path that was never created, and the expected
        // result falls back to /tmp/.
        const std::string value = tmpdirExists ? tmpdir : dir.file("absent");
        testsupport::ScopedEnv env("TMPDIR", setTmpdir ? std::optional(value) : std::nullopt);
        char buffer[512];
        // The returned count is the path's length, and the path ends in '/'.
        const DWORD n = GetTempPathA(sizeof buffer, buffer);
        const std::string expected = tmpdirExists ? tmpdir + "/" : std::string("/tmp/");
        QCOMPARE(std::string(buffer, n), expected);
        // A buffer exactly as long as the path leaves no room for the terminator, so the call must
        // return 0.
        QCOMPARE(GetTempPathA(static_cast<DWORD>(expected.size()), buffer), DWORD(0));
    }

    void directoriesAndFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown"); // in a message
        QTest::newRow("plain") << "a"
                               << "a";
        QTest::newRow("Polish letters")
            << QString::fromUtf8("zażółć gęślą") << QString::fromUtf8("zażółć gęślą");
        // The name reaches the system as it is; only a message, in the
        // program's code page, shows "?" for what the code page lacks.
        QTest::newRow("letters beyond Windows-1250")
            << QString::fromUtf8("Ωgr-å-ø-ñ") << QString::fromUtf8("?gr-?-?-?");
    }
    void userCacheDirectory_data() {
        QTest::addColumn<QString>("xdg"); // "-" unset
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_CACHE_HOME") << "/var/cache/ela"
                                        << "/var/cache/ela";
        // Only a non-empty, absolute XDG_CACHE_HOME is used. A relative, empty or unset value
        // falls back to HOME followed by /.cache.
        QTest::newRow("relative value ignored") << "cache"
                                                << "/home/ela/.cache";
        QTest::newRow("empty value ignored") << ""
                                             << "/home/ela/.cache";
        QTest::newRow("unset") << "-"
                               << "/home/ela/.cache";
        // The environment's bytes are kept, whatever letters they hold.
        QTest::newRow("Polish letters")
            << QString::fromUtf8("/home/ela/Łódź") << QString::fromUtf8("/home/ela/Łódź");
        QTest::newRow("beyond Windows-1250")
            << QString::fromUtf8("/home/Ωgr/å") << QString::fromUtf8("/home/Ωgr/å");
    }
    void userCacheDirectory() {
        QFETCH(QString, xdg);
        QFETCH(QString, expected);
        testsupport::ScopedEnv home("HOME", std::string("/home/ela"));
        testsupport::ScopedEnv cache("XDG_CACHE_HOME",
                                     xdg == "-" ? std::nullopt : std::optional(xdg.toStdString()));
        QCOMPARE(QString::fromStdString(UserCacheDirectory()), expected);
    }

    void forceDirectories() {
        testsupport::TempDir dir;
        // ForceDirectories creates every missing level. A second call on a path that already
        // exists also succeeds.
        QVERIFY(ForceDirectories(dir.file("a/b/c")));
        QVERIFY(DirectoryExists(dir.file("a/b/c")));
        QVERIFY(ForceDirectories(dir.file("a/b/c")));
        QVERIFY(DirectoryWritable(dir.file("a/b")));
        WriteWholeFile(dir.file("f"), "x");
        // The call fails when a component of the path is a regular file.
        QVERIFY(!ForceDirectories(dir.file("f/g")));
        // A regular file is not a writable directory, and neither is a path that does not exist.
        QVERIFY(!DirectoryWritable(dir.file("f")));
        QVERIFY(!DirectoryWritable(dir.file("none")));
    }

    void directoriesAndFiles() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        testsupport::TempDir dir;
        const std::string sub = dir.file(name.toStdString());
        QVERIFY(!DirectoryExists(sub));
        QVERIFY(CreateDir(sub));
        QVERIFY(DirectoryExists(sub));
        QVERIFY(!CreateDir(dir.file("x/y"))); // one level only

        // The explicit length of 6 keeps the embedded NUL. The read must return the bytes exactly,
        // including the high byte and CR LF with no line-ending translation.
        const std::string data("a\0b\xB1\r\n", 6);
        WriteWholeFile(sub + "/f.bin", data);
        QCOMPARE(ReadWholeFile(sub + "/f.bin"), data);
        QVERIFY(FileExists(sub + "/f.bin"));
        try {
            ReadWholeFile(sub + "/none.csv");
            QFAIL("no error for a missing file");
        } catch (const Exception& e) {
            // The error message spells the path in the program's code page, so letters outside
            // Windows-1250 appear as the '?' of the shown column.
            QCOMPARE(ToQString(e.Message()), "Cannot open file " +
                                                 QString::fromStdString(dir.path()) + '/' + shown +
                                                 "/none.csv");
        }
        // The system sees the names as they are meant (its own reading,
        // not ours).
        QCOMPARE(
            QDir(QString::fromStdString(dir.path())).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList{name});
        // Holding the lock does not block renaming or deleting other files in the same directory.
        // Afterwards run.lock is the only file left there.
        FileLock lock;
        QVERIFY(lock.TryLock(sub + "/run.lock"));
        QVERIFY(RenameFile(sub + "/f.bin", sub + "/g.bin"));
        QVERIFY(DeleteFile(sub + "/g.bin"));
        QCOMPARE(QDir(QString::fromStdString(sub)).entryList(QDir::Files), QStringList{"run.lock"});
        QCOMPARE(ExtractFileName(ExeName()), std::string("platform_test"));
        QCOMPARE(ExtractFileDir("/a/b/c.csv"), std::string("/a/b"));
    }

    void fileLockExcludesASecondHolder() {
        testsupport::TempDir dir;
        const std::string path = dir.file("run.lock");
        platform::FileLock first, second;
        QVERIFY(first.TryLock(path));
        QVERIFY(FileExists(path));
        QVERIFY(!second.TryLock(path)); // same process, still excluded
        QVERIFY(!second.Locked());
        first.Unlock();
        // Once first is unlocked, the path is free again and second can take it.
        QVERIFY(second.TryLock(path));
        {
            platform::FileLock scoped;
            // While second holds the lock, a new holder is refused. Its scope then ends with
            // nothing to release.
            QVERIFY(!scoped.TryLock(path));
        }
        second.Unlock();
        {
            platform::FileLock scoped;
            QVERIFY(scoped.TryLock(path));
        } // the destructor lets it go
        QVERIFY(first.TryLock(path));
        // A lock path whose directory does not exist throws EFileError instead of returning false.
        QVERIFY_THROWS_EXCEPTION(platform::EFileError,
                                 platform::FileLock().TryLock(dir.file("no/such/dir/x.lock")));
    }

    // The lock file stays after a run and the next run may be another
    // user's: it takes the model's group and read/write bits whatever the
    // umask, and a file of the same user's left closed by an older run is
    // opened up. Root makes it its model's owner's, as the files SQLite
    // writes beside a database.
    void fileLockIsAsOpenAsItsModel_data() {
        QTest::addColumn<bool>("leftBefore");
        QTest::addColumn<unsigned>("modelMode");
        QTest::newRow("made now, group may write") << false << 0660U;
        QTest::newRow("made now, all may write") << false << 0666U;
        QTest::newRow("left 0644 before, group may write") << true << 0660U;
        QTest::newRow("made now, owner alone") << false << 0600U;
    }

    void fileLockIsAsOpenAsItsModel() {
        QFETCH(bool, leftBefore);
        QFETCH(unsigned, modelMode);
        // chown to another owner and group needs root, so any other user skips the test.
        if (::geteuid() != 0)
            QSKIP("giving a file another owner and group needs root");
        constexpr uid_t kOwner = 40021;
        constexpr gid_t kGroup = 40020;
        testsupport::TempDir dir;
        const std::string model = dir.file("tables.sqlite");
        const std::string path = dir.file("run.lock");
        WriteWholeFile(model, "x");
        QCOMPARE(::chown(model.c_str(), kOwner, kGroup), 0);
        QCOMPARE(::chmod(model.c_str(), modelMode), 0);
        // A umask of 022 would strip group and other write bits from a newly made file. The test
        // expects the lock to match the model anyway. The old mask is restored before any check,
        // so a failure cannot leave it changed.
        const mode_t oldMask = ::umask(022);
        if (leftBefore)
            WriteWholeFile(path, "");
        int serialized = 0;
        FileLock lock;
        // The callback receives each step and must call it itself. The count shows how many steps
        // were passed through it.
        const bool locked = lock.TryLock(path, model, [&](const std::function<void()>& step) {
            ++serialized;
            step();
        });
        ::umask(oldMask);
        QVERIFY(locked);
        QCOMPARE(serialized, 0); // root opens any file; nothing to replace
        struct stat status {};
        QCOMPARE(::stat(path.c_str(), &status), 0);
        // Only the permission bits are compared, masked with 07777. They must equal the model's
        // mode exactly, even for a file left before with 0644.
        QCOMPARE(status.st_mode & 07777, static_cast<mode_t>(modelMode));
        QCOMPARE(status.st_gid, kGroup);
        QCOMPARE(status.st_uid, kOwner);
        // Still one lock: a second holder is kept out.
        FileLock other;
        // Both overloads of TryLock refuse a second holder while the first lock is held.
        QVERIFY(!other.TryLock(path, model, [](const std::function<void()>& step) { step(); }));
        QVERIFY(!other.TryLock(path));
        // If the model file does not exist, the three-argument TryLock throws EFileError.
        QVERIFY_THROWS_EXCEPTION(
            EFileError, FileLock().TryLock(dir.file("other.lock"), dir.file("none"),
                                           [](const std::function<void()>& step) { step(); }));
    }

    void decimalSeparator() {
        // SetDecimalSeparator sets a separator that FloatToStr then uses. The test ends by setting
        // '.' again, so later tests see '.'.
        SetDecimalSeparator('.');
        QCOMPARE(FloatToStr(2.5), std::string("2.5"));
        QCOMPARE(FloatToStr(-0.125), std::string("-0.125"));
        SetDecimalSeparator(',');
        QCOMPARE(FloatToStr(2.5), std::string("2,5"));
        SetDecimalSeparator('.');
    }
};

// QTEST_MAIN creates an application object, which the real message boxes in
// realBoxAnswersAndDefaults need. UrlTest, by contrast, runs with QTEST_APPLESS_MAIN.
QTEST_MAIN(PlatformTest)
#include "PlatformTest.moc"
