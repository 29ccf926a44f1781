// The demo tools' options: --help answers with the usage and writes
// nothing; an option a tool does not know is refused, and never taken for a
// file name.

#include "tests/support/TempDir.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

class ToolOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void options_data();
    void options();
};

void ToolOptionsTest::options_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard output for 0, else on standard error
    const QString catalogue = MMW_DEMO_CATALOGUE;
    const QString database = MMW_DEMO_DB;
    QTest::newRow("catalogue --help") << catalogue << QStringList{"--help"} << 0 << "usage:";
    QTest::newRow("catalogue -h with a file")
        << catalogue << QStringList{"mmw.csv", "-h"} << 0 << "synthetic vehicle catalogue";
    QTest::newRow("catalogue unknown option")
        << catalogue << QStringList{"--lines=5", "mmw.csv"} << 2 << "unknown option --lines=5";
    QTest::newRow("catalogue negative count")
        << catalogue << QStringList{"mmw.csv", "-5"} << 2 << "unknown option -5";
    QTest::newRow("database --help") << database << QStringList{"--help"} << 0 << "--server";
    QTest::newRow("database unknown option")
        << database << QStringList{"--force", "dane", "aliases.ini"} << 2 << "unknown option";
    QTest::newRow("database --server misplaced")
        << database << QStringList{"dane", "--server", "aliases.ini"} << 2 << "usage:";
}

void ToolOptionsTest::options() {
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    testsupport::TempDir dir;
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(dir.path()));
    process.start(tool, arguments);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    QVERIFY2((exitCode == 0 ? out : err).contains(said.toUtf8()), (out + err).constData());
    // Nothing was made: no catalogue, no database, no alias file.
    QCOMPARE(
        QDir(QString::fromStdString(dir.path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList());
}

QTEST_GUILESS_MAIN(ToolOptionsTest)
#include "ToolOptionsTest.moc"
