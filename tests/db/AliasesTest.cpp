// The engine's alias file: which lines make an alias's parameters, how a
// missing alias is reported, and how PATH is taken from the parameters.

#include "db/TSession.h"
#include "db/api/EDBEngineError.h"
#include "db/config/EngineConfig.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"
#include "platform/widgets/QtText.h"
#include "tests/support/TempDir.h"

#include <QtTest>

using db::EngineConfig;

// Exercises the engine's alias configuration with data-driven Qt tests. The file-reading cases
// write an aliases.ini into a temporary directory and point DBENGINE_CONFIG or HOME at it through
// a scoped environment override before asking the session or EngineConfig, so each lookup reads
// the file the case just wrote. The cases cover three layers: which file is chosen, which raw
// lines a section yields, and how one named value is taken from those lines. A missing alias or
// file must surface as EDBEngineError carrying the alias name.
class AliasesTest : public QObject {
    Q_OBJECT
private slots:
    void aliasParams_data();
    void aliasParams();
    void missingAlias_data();
    void missingAlias();
    void defaultLocation();
    void lookupOrder_data();
    void lookupOrder();
    void pathParameter_data();
    void pathParameter();
};

// Each row gives the whole file text, the alias asked for and the exact lines expected back. A
// section runs from its header to the next header. Lines starting with ; or # and blank or
// all-space lines are dropped. The remaining lines come back as written, apart from a trailing
// carriage return.
void AliasesTest::aliasParams_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("found among others")
        << "[OTHER]\nPATH=/x\n[ZIRKONAL_KALVOMER_3]\nTYPE=STANDARD\nPATH=/dane\n[LAST]\nPATH=/y\n"
        << "ZIRKONAL_KALVOMER_3" << QStringList{"TYPE=STANDARD", "PATH=/dane"};
    QTest::newRow("comments and blank lines skipped")
        << "; engine aliases\n[A]\n\n# the data\nPATH=/d\n   \n;PATH=/old\n"
        << "A" << QStringList{"PATH=/d"};
    QTest::newRow("value with = returned as written") << "[A]\nPATH=/srv/a=b\n"
                                                      << "A" << QStringList{"PATH=/srv/a=b"};
    QTest::newRow("no trimming of values or names")
        << "[A]\n PATH = /d  \nPath=/e\n"
        << "A" << QStringList{" PATH = /d  ", "Path=/e"};
    QTest::newRow("alias name without case") << "[Zirkonal_Kalvomer_3]\nPATH=/d\n"
                                             << "ZIRKONAL_KALVOMER_3" << QStringList{"PATH=/d"};
    QTest::newRow("carriage returns of line ends dropped")
        << "[A]\r\nPATH=/d\r\nTYPE=X\r\n"
        << "A" << QStringList{"PATH=/d", "TYPE=X"};
    QTest::newRow("empty section") << "[A]\n[B]\nPATH=/b\n"
                                   << "A" << QStringList{};
    // Headers match without case, so [a] is the same alias as [A]; only the first section found is
    // read, giving PATH=/first.
    QTest::newRow("later section of the same name ignored")
        << "[A]\nPATH=/first\n[a]\nPATH=/second\n"
        << "A" << QStringList{"PATH=/first"};
    // The file is UTF-8; the lines come back in the program's own text, but
    // PATH's directory keeps the file's bytes, whatever characters it holds.
    QTest::newRow("Polish letters")
        << QString::fromUtf8("[A]\nPATH=/Łódź/dane\nOPIS=Łódź\n") << "A"
        << QStringList{QString::fromUtf8("PATH=/Łódź/dane"), QString::fromUtf8("OPIS=Łódź")};
    // Ω and å lie outside the program's own text: OPIS comes back with ? in place of Ω, while the
    // PATH line, kept as the file's bytes, keeps both.
    QTest::newRow("PATH beyond the code page")
        << QString::fromUtf8("[A]\nPATH=/dane-Ωgr-å\nOPIS=Ωgr\n") << "A"
        << QStringList{QString::fromUtf8("PATH=/dane-Ωgr-å"), "OPIS=?gr"};
}

void AliasesTest::aliasParams() {
    QFETCH(QString, file);
    QFETCH(QString, alias);
    QFETCH(QStringList, expected);
    testsupport::TempDir dir;
    platform::WriteWholeFile(dir.file("aliases.ini"), file.toStdString());
    // With DBENGINE_CONFIG set, the lookup reads this file and not the one under HOME or the
    // machine-wide one.
    testsupport::ScopedEnv env("DBENGINE_CONFIG", dir.file("aliases.ini"));

    std::vector<std::string> list;
    db::DefaultSession().GetAliasParams(alias.toStdString(), list);
    QStringList got;
    // PATH lines are decoded as UTF-8 because they carry the file's bytes; every other line is in
    // the program's own text and goes through ToQString, so each kind is compared in its own
    // encoding.
    for (const auto& line : list)
        got << (line.starts_with("PATH=") ? QString::fromStdString(line)
                                          : platform::ToQString(line));
    QCOMPARE(got, expected);
}

void AliasesTest::missingAlias_data() {
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("not in the file") << true;
    QTest::newRow("no configuration file") << false;
}

void AliasesTest::missingAlias() {
    QFETCH(bool, fileExists);
    testsupport::TempDir dir;
    // Without the file, DBENGINE_CONFIG names a path that does not exist, and that must fail like
    // an alias absent from an existing file; in the written file the alias appears only behind ;,
    // so a commented-out header must not count as a section.
    if (fileExists)
        platform::WriteWholeFile(dir.file("aliases.ini"), "[OTHER]\nPATH=/x\n; [KALVOMER_NEW]\n");
    testsupport::ScopedEnv env("DBENGINE_CONFIG", dir.file("aliases.ini"));
    try {
        EngineConfig::AliasParams("KALVOMER_NEW");
        QFAIL("a missing alias must fail");
    } catch (const db::EDBEngineError& e) {
        // Only the alias name is required in the message; e.what() is printed if the check fails.
        QVERIFY2(e.Message().find("KALVOMER_NEW") != std::string::npos, e.what());
    }
}

// With DBENGINE_CONFIG removed, the alias comes from .config/dbengine/aliases.ini under HOME, here
// pointed at the temporary directory.
void AliasesTest::defaultLocation() {
    testsupport::TempDir home;
    QVERIFY(platform::CreateDir(home.file(".config")));
    QVERIFY(platform::CreateDir(home.file(".config/dbengine")));
    platform::WriteWholeFile(home.file(".config/dbengine/aliases.ini"), "[A]\nPATH=/dane-domowe\n");
    testsupport::ScopedEnv homeEnv("HOME", home.path());
    testsupport::ScopedEnv configEnv("DBENGINE_CONFIG", std::nullopt);
    QCOMPARE(EngineConfig::AliasParams("A"), std::vector<std::string>{"PATH=/dane-domowe"});
}

void AliasesTest::lookupOrder_data() {
    QTest::addColumn<QString>("variable"); // DBENGINE_CONFIG: "-" unset, else its value
    QTest::addColumn<bool>("ownFile");     // ~/.config/dbengine/aliases.ini exists
    QTest::addColumn<QString>("expected"); // "own", "machine" or a path
    QTest::newRow("variable over the own file")
        << "/elsewhere/engine.ini" << true << "/elsewhere/engine.ini";
    QTest::newRow("own file") << "-" << true << "own";
    QTest::newRow("empty variable counts as unset") << "" << true << "own";
    QTest::newRow("machine-wide when there is no own file") << "-" << false << "machine";
}

// FilePath only names the file to use: the first row's /elsewhere/engine.ini does not exist, yet
// it is returned, so a set, non-empty variable wins without any check on the file.
void AliasesTest::lookupOrder() {
    QFETCH(QString, variable);
    QFETCH(bool, ownFile);
    QFETCH(QString, expected);
    testsupport::TempDir home;
    const std::string own = home.file(".config/dbengine/aliases.ini");
    if (ownFile) {
        QVERIFY(platform::ForceDirectories(home.file(".config/dbengine")));
        platform::WriteWholeFile(own, "[A]\nPATH=/dane\n");
    } else {
        // A directory of that name is no file.
        QVERIFY(platform::ForceDirectories(own));
    }
    testsupport::ScopedEnv homeEnv("HOME", home.path());
    testsupport::ScopedEnv configEnv(
        "DBENGINE_CONFIG", variable == "-" ? std::nullopt : std::optional(variable.toStdString()));
    // The words own and machine stand for the per-user file under the temporary HOME and the fixed
    // /etc/dbengine/aliases.ini; anything else is the literal path expected.
    const std::string path = expected == "own"       ? own
                             : expected == "machine" ? std::string("/etc/dbengine/aliases.ini")
                                                     : expected.toStdString();
    QCOMPARE(EngineConfig::FilePath(), path);
}

// Parameter compares the text before the first = with the name exactly, case and blanks included,
// and returns the first match; PATH= yields a present but empty value, which found tells apart
// from no match.
void AliasesTest::pathParameter_data() {
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringList{"TYPE=STANDARD", "PATH=/dane"} << true << "/dane";
    QTest::newRow("split at the first =") << QStringList{"PATH=/a=b"} << true << "/a=b";
    QTest::newRow("other case not taken") << QStringList{"Path=/a"} << false << "";
    QTest::newRow("first of two") << QStringList{"PATH=/one", "PATH=/two"} << true << "/one";
    QTest::newRow("empty value") << QStringList{"PATH="} << true << "";
    QTest::newRow("name with a blank is another name") << QStringList{"PATH =/a"} << false << "";
}

void AliasesTest::pathParameter() {
    QFETCH(QStringList, params);
    QFETCH(bool, found);
    QFETCH(QString, expected);
    std::vector<std::string> lines;
    for (const QString& p : params)
        lines.push_back(p.toStdString());
    const auto value = EngineConfig::Parameter(lines, "PATH");
    QCOMPARE(value.has_value(), found);
    if (found)
        QCOMPARE(QString::fromStdString(*value), expected);
}

QTEST_GUILESS_MAIN(AliasesTest)
#include "AliasesTest.moc"
