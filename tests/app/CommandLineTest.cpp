// The command line's words: what each argument list asks for, and the
// usage text, the manual page and the README naming the same options and
// exit codes; and the lines under the failure boxes, which the
// administrator's guide quotes.

#include "app/CommandLine.h"
#include "app/NextStep.h"
#include "login/StaffLogin.h"
#include "platform/base/Win1250.h"

#include <QRegularExpression>
#include <QtTest>

#include <string>
#include <vector>

Q_DECLARE_METATYPE(app::Command)

namespace {

// The option names and the exit-code lines of a text: "--run", ...; "0", ...
QStringList Options(const QString& text) {
    // Collects each distinct option name from the fixed list of eight and sorts them, so the three
    // texts compare equal however often and in whatever order they name an option.
    QStringList options;
    // The \b ends a name at a word boundary, so "--undo=k.sqlite" yields "--undo", while a longer
    // word such as "--yesterday" yields nothing.
    const QRegularExpression option(QStringLiteral("--(version|help|status|dry-run|run|undo|"
                                                   "use-earlier-file|yes)\\b"));
    for (auto it = option.globalMatch(text); it.hasNext();)
        options << it.next().captured(0);
    options.removeDuplicates();
    options.sort();
    return options;
}

QString SourceFile(const char* relative) {
    // Files are read as UTF-8 from MMW_SOURCE_DIR, a path fixed at build time. A file that fails
    // to open gives an empty string, which the callers' isEmpty checks turn into a failure.
    QFile file(QStringLiteral(MMW_SOURCE_DIR "/") + QLatin1String(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    // In rows marked wrong only the error is checked. parse returns before the other columns, so
    // their values in those rows are never compared.
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<app::Command>("command");
        QTest::addColumn<bool>("wrong");
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("copy");
        using C = app::Command;
        QTest::newRow("none: the windows")
            << QStringList{} << C::Windows << false << false << false << "";
        // Single-dash options such as Qt's -platform pass through without error and leave the
        // windows command.
        QTest::newRow("Qt's own option: the windows")
            << QStringList{"-platform", "offscreen"} << C::Windows << false << false << false << "";
        QTest::newRow("version") << QStringList{"--version"} << C::Version << false << false
                                 << false << "";
        QTest::newRow("help") << QStringList{"--help"} << C::Help << false << false << false << "";
        QTest::newRow("status") << QStringList{"--status"} << C::Status << false << false << false
                                << "";
        QTest::newRow("dry run") << QStringList{"--dry-run"} << C::DryRun << false << false << false
                                 << "";
        QTest::newRow("dry run, earlier file") << QStringList{"--use-earlier-file", "--dry-run"}
                                               << C::DryRun << false << true << false << "";
        QTest::newRow("run") << QStringList{"--run"} << C::Run << false << false << false << "";
        QTest::newRow("run, earlier file")
            << QStringList{"--run", "--use-earlier-file"} << C::Run << false << true << false << "";
        // The copy may follow --undo as a separate argument or after an equals sign.
        QTest::newRow("undo") << QStringList{"--undo", "k.sqlite"} << C::Undo << false << false
                              << false << "k.sqlite";
        QTest::newRow("undo, yes") << QStringList{"--undo=k.sqlite", "--yes"} << C::Undo << false
                                   << false << true << "k.sqlite";
        QTest::newRow("undo without a copy")
            << QStringList{"--undo"} << C::Undo << true << false << false << "";
        // An argument starting with -- is never taken as the copy.
        QTest::newRow("undo with an option in the copy's place")
            << QStringList{"--undo", "--yes"} << C::Undo << true << false << false << "";
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate"} << C::Windows << true << false << false << "";
        // Two different commands are an error, though the same command twice is not.
        QTest::newRow("two commands")
            << QStringList{"--run", "--status"} << C::Status << true << false << false << "";
        QTest::newRow("the same command twice")
            << QStringList{"--run", "--run"} << C::Run << false << false << false << "";
        // --yes belongs only with --undo, and --use-earlier-file only with --run or --dry-run.
        // Either flag alone, or with another command, is an error.
        QTest::newRow("a flag alone")
            << QStringList{"--yes"} << C::Windows << true << false << false << "";
        QTest::newRow("yes without undo")
            << QStringList{"--run", "--yes"} << C::Run << true << false << false << "";
        QTest::newRow("earlier file with status") << QStringList{"--status", "--use-earlier-file"}
                                                  << C::Status << true << false << false << "";
        // A bare word after a command that takes no copy is an error, so a password cannot be
        // passed as an argument.
        QTest::newRow("a password as an argument is no option")
            << QStringList{"--run", "1234"} << C::Run << true << false << false << "";
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(app::Command, command);
        QFETCH(bool, wrong);
        QFETCH(bool, earlier);
        QFETCH(bool, yes);
        QFETCH(QString, copy);
        std::vector<std::string> list;
        for (const QString& a : arguments)
            list.push_back(a.toStdString());
        const app::CommandLine line = app::CommandLine::Parse(list);
        // A non-empty error string is what marks the argument list as wrong.
        QCOMPARE(!line.error.empty(), wrong);
        if (wrong)
            return;
        QCOMPARE(line.command, command);
        QCOMPARE(line.useEarlierFile, earlier);
        QCOMPARE(line.yes, yes);
        QCOMPARE(QString::fromStdString(line.copy), copy);
    }

    // --help, the manual page and the README name the same options and
    // the same exit codes with the same meaning.
    void helpManualPageAndReadmeAgree() {
        const QString help = QString::fromStdString(app::CommandLine::Usage());
        const QString manual = SourceFile("packaging/mmw.1");
        const QString readme = SourceFile("README.md");
        QVERIFY(!manual.isEmpty() && !readme.isEmpty());
        const QStringList all{"--dry-run",          "--help",    "--run", "--status", "--undo",
                              "--use-earlier-file", "--version", "--yes"};
        QCOMPARE(Options(help), all);
        // The manual page's roff source escapes each hyphen as \-, so removing the backslashes
        // turns \-\-run into --run before matching.
        QCOMPARE(Options(QString(manual).remove(QLatin1Char('\\'))), all);
        QCOMPARE(Options(readme), all);
        // Each code with a word of its meaning: in Polish in the usage, in
        // English in the manual page and the README.
        struct Code {
            int code;
            const char* polish;
            const char* english;
        };
        // Codes 0 to 8, each paired with a word that must appear on the same line as its code.
        const Code codes[]{{0, "powodzenie", "success"},   {1, "błędne wywołanie", "usage"},
                           {2, "baza danych", "database"}, {3, "już wykonana", "already"},
                           {4, "logowanie", "login"},      {5, "pobieranie", "download"},
                           {6, "wczytywanie", "import"},   {7, "inne stanowisko", "workstation"},
                           {8, "cofnięcie", "undo"}};
        // Puts the escaped meaning in place of %1 in the pattern and searches case-insensitively,
        // so regex characters in a meaning match literally.
        auto has = [](const QString& text, const QString& pattern, const char* meaning) {
            return text.contains(QRegularExpression(
                pattern.arg(QRegularExpression::escape(QString::fromUtf8(meaning))),
                QRegularExpression::CaseInsensitiveOption));
        };
        for (const Code& c : codes) {
            const QString n = QString::number(c.code);
            // In the usage, the code starts a line and the word follows later on that line. In the
            // README, a table cell holds just the code and the word follows on the row. In the
            // manual page, a .TP paragraph has a .B line with the code, and the word is on the
            // next line. For code 5 the README needs a row like "| 5 | ... download".
            QVERIFY2(has(help, "\\n\\s*" + n + "\\s+[^\\n]*%1", c.polish), c.polish);
            QVERIFY2(has(readme, "\\|\\s*" + n + "\\s*\\|[^\\n]*%1", c.english), c.english);
            QVERIFY2(has(manual, "\\.TP\\n\\.B " + n + "\\n[^\\n]*%1", c.english), c.english);
        }
    }

    // Every line that a failure box ends with stands in the administrator's
    // guide, word for word, in the table of boxes.
    void nextStepLinesAreTheAdministratorsGuide() {
        // Bold markers are removed so that a quoted line broken up by ** in the guide still
        // matches.
        const QString guide = SourceFile("docs/administrator.md").remove(QStringLiteral("**"));
        QVERIFY(!guide.isEmpty());
        std::vector<std::string> lines;
        // Casts each integer from zero up to FreeDiskSpace to a NextStep, so the loop covers every
        // value in that span; the refusal lines of the three login answers are added after it.
        for (int step = 0; step <= static_cast<int>(app::NextStep::FreeDiskSpace); ++step)
            lines.push_back(app::NextStepLine(static_cast<app::NextStep>(step)));
        for (const login::LoginAnswer refusal :
             {login::LoginAnswer::UnknownIdentifier, login::LoginAnswer::WrongPassword,
              login::LoginAnswer::NotAdministrator})
            lines.push_back(login::RefusalNextStep(refusal));
        for (const std::string& line : lines) {
            // The lines are converted from Windows-1250 to UTF-8 before the search, since the
            // guide is read as UTF-8.
            const QString text = QString::fromStdString(platform::Win1250ToUtf8(line));
            QVERIFY(!text.isEmpty());
            // Each line must appear at the start of a table cell, after a pipe and a space, inside
            // „ and ” quotes.
            QVERIFY2(guide.contains(QStringLiteral("| „") + text + QStringLiteral("”")),
                     qPrintable(text));
        }
    }
};

// Runs the slots without a GUI application; the moc include supplies the Q_OBJECT code for this
// class.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
