// The update run end to end: the real windows driven as a person would,
// against a real demo database and a scripted HTTP server on loopback (and
// a real nginx for a catalogue the server compresses unasked).

#include "app/ApplicationForms.h"
#include "app/CatalogueDownload.h"
#include "app/CatalogueFile.h"
#include "app/Main.h"
#include "db/TDatabase.h"
#include "db/TField.h"
#include "db/TQuery.h"
#include "db/TTable.h"
#include "db/api/Connection.h"
#include "db/api/StatementTrace.h"
#include "db/config/EngineConfig.h"
#include "db/drivers/OpenConnection.h"
#include "net/HttpClient.h"
#include "platform/base/FileServices.h"
#include "platform/base/Win1250.h"
#include "platform/events/MessageWindow.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/QtText.h"
#include "tests/app/UpdateRunFixtures.h"
#include "tests/support/Compressed.h"
#include "tests/support/DemoWorkshop.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/ReadOnlyPath.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"
#include "tools/DemoCatalogue.h"
#include "waitmessage/Waitmessage.h"
#include "walkthrough/UserDriver.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using net::THttpClient;

using testsupport::Script;
using testsupport::ScriptedServer;

namespace {

const QString kOnce = "Błąd!|Modyfikację danych można przeprowadzić tylko jeden raz.\n" +
                      NextStepText(app::NextStep::NothingLeftToDo) + "|16";
const QString kLocked = "Błąd!|Aktualizacja jest już wykonywana na innym stanowisku.\n" +
                        NextStepText(app::NextStep::WaitForTheOtherRun) + "|16";
const QString kDownloadText = QStringLiteral("Pobieram marki, modele i werjse\n");
const QString kImportText = QStringLiteral("Wczytuje marki, modele i werjse\n");

// Two makes, two models, three versions; Polish letters in Windows-1250.
const QByteArray kSmallCatalogue = "Fiat;Punto;09.93-09.99;1.1 55;09.93-09.99;54/40;B;1108;\r\n"
                                   "Fiat;Punto;09.93-09.99;1.2 60;09.93-09.99;60/44;B;1242;\r\n"
                                   "\x8Cwiat;\xA3o\x9C;01.80-;1.5;01.80-;75/55;B;1500;\r\n";
const QByteArray kEarlierCatalogue = "Earlier;Model;01.01-;V;01.01-;1/1;B;1;\r\n";

QByteArray Reply(const QByteArray& status, const QByteArray& body) {
    return "HTTP/1.0 " + status +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

// The usual reply: the small catalogue, whole, with status 200.
Script SmallReply() {
    return Script::Reply(Reply("200 OK", kSmallCatalogue).toStdString());
}

// One test's world: a demo workshop, the catalogue's place cleared (beside
// the test executable, or in the user's cache where that directory is
// read-only), and the update host pointing at a port of the test.
struct World {
    testsupport::DemoWorkshop workshop;
    std::string catalogue = app::CatalogueTarget();
    std::optional<testsupport::ScopedEnv> host;
    std::optional<ScriptedServer> server;

    explicit World(testsupport::Driver driver = testsupport::DemoWorkshop::SuiteDriver())
        : workshop(driver) {
        platform::DeleteFile(catalogue);
        platform::ClearMessageBoxAnswers();
        platform::TakeMessageBoxCalls();
    }
    ~World() {
        platform::DeleteFile(catalogue);
        platform::ClearTerminated();
    }

    void pointAt(int port) { host.emplace("MMW_UPDATE_HOST", "127.0.0.1:" + std::to_string(port)); }
    // Starts the update server of this test and points the program at it.
    ScriptedServer& serve(Script script) {
        server.emplace(std::move(script));
        pointAt(server->port());
        return *server;
    }
    QString rows() const {
        return QStringLiteral("%1 %2 %3")
            .arg(workshop.scalar("select count(*) from MARKI"),
                 workshop.scalar("select count(*) from MODELE"),
                 workshop.scalar("select count(*) from WERSJE"));
    }
    QString marker() const {
        return workshop.scalar("select DATAWYK from UPGRADE where NAME = 'DBU_12062013'");
    }
    std::optional<QByteArray> file() const {
        if (!platform::FileExists(catalogue))
            return std::nullopt;
        return QByteArray::fromStdString(platform::ReadWholeFile(catalogue));
    }
};

// "makes models versions" that merging the first lineCount lines of a
// catalogue makes: every distinct make, model under its make and version
// under its model is one row.
QString DistinctRows(const QByteArray& body, int lineCount) {
    QSet<QString> makes, models, versions;
    const QList<QByteArray> lines = body.split('\n');
    for (int i = 0; i < lineCount && i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(';');
        if (fields.size() < 4)
            continue;
        makes << fields[0];
        models << fields[0] + ';' + fields[1];
        versions << fields[0] + ';' + fields[1] + ';' + fields[3];
    }
    return QStringLiteral("%1 %2 %3").arg(makes.size()).arg(models.size()).arg(versions.size());
}

// A demo catalogue of lineCount lines, as the update server sends it.
QByteArray DemoCatalogue(int lineCount) {
    testsupport::TempDir dir;
    tools::WriteDemoCatalogue(dir.file("mmw.csv"), lineCount);
    return QByteArray::fromStdString(platform::ReadWholeFile(dir.file("mmw.csv")));
}

enum class Server { Replies, Refuses, ResetsMidBody };
enum class CloseAt { Download, Import };

// The process's umask for as long as it lives.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : FOld(::umask(mask)) {}
    ~ScopedUmask() { ::umask(FOld); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t FOld;
};

} // namespace

Q_DECLARE_METATYPE(Server)
Q_DECLARE_METATYPE(app::NextStep)
Q_DECLARE_METATYPE(CloseAt)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(testsupport::Script)

class UpdateRunTest : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data();
    void outcomes();
    void progressAndMarkerOfARealisticCatalogue();
    void cancelledLoginRunsNoGuard();
    void refusedLoginEndsTheRunSilently();
    void secondPressDuringARunStartsNothing();
    void secondRunAfterASuccessStopsAtTheGuard();
    void failingMarkerInsertKeepsTheCatalogue();
    void diskFullAtTheMarker();
    void readOnlyRunThenWritableRun();
    void updateAddressFollowsTheEnvironment();
    void silentServerEndsTheDownloadAndKeepsTheFile();
    void tooSlowATransferIsGivenUpOn_data();
    void tooSlowATransferIsGivenUpOn();
    void oversizedReplyEndsAtTheBound_data();
    void oversizedReplyEndsAtTheBound();
    void stalePartFilesOfTheTargetAreRemoved();
    void gzipStaticCatalogueFromNginx();
    void failedDownloadSaysWhereAndWhy_data();
    void failedDownloadSaysWhereAndWhy();
    void catalogueGetsTheModeOfAnyWrittenFile_data();
    void catalogueGetsTheModeOfAnyWrittenFile();
    void startKeyAfterARunStartsTheNextTry_data();
    void startKeyAfterARunStartsTheNextTry();
    void closingTheMainWindowEndsTheProgram_data();
    void closingTheMainWindowEndsTheProgram();
    void runInDirectoriesBeyondTheCodePage_data();
    void runInDirectoriesBeyondTheCodePage();
};

void UpdateRunTest::outcomes_data() {
    QTest::addColumn<bool>("markerBefore");
    QTest::addColumn<bool>("lockHeld");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<Server>("server");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<std::optional<QByteArray>>("earlier");
    QTest::addColumn<QStringList>("boxes"); // %1 stands for the catalogue file, and below
    QTest::addColumn<QStringList>("waits");
    QTest::addColumn<bool>("markerAfter");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<std::optional<QByteArray>>("fileAfter");

    const std::optional<QByteArray> none;
    const QStringList bothWaits{kDownloadText, kImportText};

    QTest::newRow("marker present: refusal, no question, no wait window")
        << true << false << "&Yes" << Server::Replies << Reply("200 OK", kSmallCatalogue) << none
        << QStringList{kOnce} << QStringList{} << true << "0 0 0" << none;
    QTest::newRow("another workstation holds the run")
        << false << true << "&Yes" << Server::Replies << Reply("200 OK", kSmallCatalogue) << none
        << QStringList{kLocked} << QStringList{} << false << "0 0 0" << none;
    QTest::newRow("No changes nothing")
        << false << false << "&No" << Server::Replies << Reply("200 OK", kSmallCatalogue) << none
        << QStringList{kQuestion} << QStringList{} << false << "0 0 0" << none;
    QTest::newRow("200: downloaded and imported")
        << false << false << "&Yes" << Server::Replies << Reply("200 OK", kSmallCatalogue) << none
        << QStringList{kQuestion, kSuccess} << bothWaits << true << "2 2 3"
        << std::optional(kSmallCatalogue);
    // Blank lines, and text after the eighth field, are part of a catalogue;
    // 203 is a 200 that came through a transforming proxy.
    const QByteArray roomy =
        "\r\n" + kSmallCatalogue.left(55) + "note;more\r\n \r\n" + kSmallCatalogue.mid(57) + "\r\n";
    QTest::newRow("203 with blank lines and text after the fields: imported")
        << false << false << "&Yes" << Server::Replies
        << Reply("203 Non-Authoritative Information", roomy) << none
        << QStringList{kQuestion, kSuccess} << bothWaits << true << "2 2 3" << std::optional(roomy);
    // A failed download says why; a file that stands there is imported
    // only on Yes, with No the default. %2 is the earlier file's date, %3
    // the port that refuses connections.
    // Each failure box ends with what to do next.
    const auto failed = [](const QString& cause, app::NextStep step) {
        return "Uwaga|Wystąpił błąd podczas pobierania danych z serwera\n" + cause + "\n" +
               NextStepText(step) + "|48";
    };
    const auto askEarlier = [](const QString& cause) {
        return "Uwaga|Nie udało się pobrać aktualnego pliku z serwera:\n" + cause +
               "\n\nCzy wczytać plik %1 z dnia %2?|292";
    };
    const QString refused =
        QStringLiteral("Connection Failed (127.0.0.1:%3: 10061:Connection refused)");
    const QString notFound = QStringLiteral("HTTP/1.0 404 Not Found");
    const QString empty = QStringLiteral("the reply is empty, not the catalogue");
    const QStringList downloadWait{kDownloadText};
    const QByteArray notFoundReply = Reply("404 Not Found", "<html><body>Not found</body></html>");

    QTest::newRow("200 with an empty body fails; Yes imports the earlier file")
        << false << false << "&Yes" << Server::Replies << Reply("200 OK", {})
        << std::optional(kEarlierCatalogue) << QStringList{kQuestion, askEarlier(empty), kSuccess}
        << bothWaits << true << "1 1 1" << std::optional(kEarlierCatalogue);
    QTest::newRow("unreachable server, no file: the cause")
        << false << false << "&Yes" << Server::Refuses << QByteArray() << none
        << QStringList{kQuestion, failed(refused, app::NextStep::CheckTheNetwork)} << downloadWait
        << false << "0 0 0" << none;
    QTest::newRow("unreachable server, earlier file: Yes imports it")
        << false << false << "&Yes" << Server::Refuses << QByteArray()
        << std::optional(kEarlierCatalogue) << QStringList{kQuestion, askEarlier(refused), kSuccess}
        << bothWaits << true << "1 1 1" << std::optional(kEarlierCatalogue);
    QTest::newRow("404, earlier file: No ends the run")
        << false << false << "&Yes|&No" << Server::Replies << notFoundReply
        << std::optional(kEarlierCatalogue) << QStringList{kQuestion, askEarlier(notFound)}
        << downloadWait << false << "0 0 0" << std::optional(kEarlierCatalogue);
    QTest::newRow("404 without a file: the cause")
        << false << false << "&Yes" << Server::Replies << notFoundReply << none
        << QStringList{kQuestion, failed(notFound, app::NextStep::CallTheItService)} << downloadWait
        << false << "0 0 0" << none;
    QTest::newRow("body cut off by a reset leaves the earlier file")
        << false << false << "&Yes|&No" << Server::ResetsMidBody << Reply("200 OK", kSmallCatalogue)
        << std::optional(kEarlierCatalogue)
        << QStringList{kQuestion, askEarlier(QStringLiteral("10054:Connection reset by peer"))}
        << downloadWait << false << "0 0 0" << std::optional(kEarlierCatalogue);
    QTest::newRow("body shorter than its Content-Length leaves the earlier file")
        << false << false << "&Yes" << Server::Replies
        << Reply("200 OK", kSmallCatalogue).chopped(20) << std::optional(kEarlierCatalogue)
        << QStringList{kQuestion,
                       askEarlier(QStringLiteral("The reply ended after %1 of %2 bytes")
                                      .arg(kSmallCatalogue.size() - 20)
                                      .arg(kSmallCatalogue.size())),
                       kSuccess}
        << bothWaits << true << "1 1 1" << std::optional(kEarlierCatalogue);

    // A 2xx reply that is no catalogue fails as an error status does, and
    // the earlier file stays.
    const auto twoHundred = [](const QByteArray& headers, const QByteArray& body) {
        return "HTTP/1.1 200 OK\r\n" + headers +
               "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    const QByteArray page = "<!DOCTYPE html>\n<html><head><style>html { color-scheme: light dark; "
                            "}</style></head><body>Welcome</body></html>\n";
    struct Refusal {
        const char* name;
        QByteArray reply;
        QString cause;
    };
    const Refusal refusals[] = {
        {"an HTML page with status 200", twoHundred("Content-Type: text/html\r\n", page),
         QStringLiteral("the reply is an HTML page (text/html), not the catalogue")},
        {"a page of no declared type", twoHundred({}, page),
         QStringLiteral("line 1 is not a catalogue line (0 of 8 fields): <!DOCTYPE html>")},
        // A captive portal's page, sent as plain text: a sentence holds a ";".
        {"a portal's text page",
         twoHundred("Content-Type: text/plain\r\n",
                    "Please log in; your access has expired.\r\nThen try again.\r\n"),
         QStringLiteral("line 1 is not a catalogue line (1 of 8 fields): Please log in; your "
                        "access has expired.")},
        {"a single separator", twoHundred({}, ";"),
         QStringLiteral("line 1 is not a catalogue line (1 of 8 fields): ;")},
        // Whole lines, so that only the status tells that they are a part.
        {"206 with the first two lines",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-113/157\r\nContent-Length: "
         "114\r\n\r\n" +
             kSmallCatalogue.left(114),
         QStringLiteral("HTTP/1.1 206 Partial Content")},
        {"another 2xx", twoHundred({}, kSmallCatalogue).replace("200 OK", "204 No Content"),
         QStringLiteral("HTTP/1.1 204 No Content")},
        // No length declared: only the cut line tells that the end is missing.
        {"cut inside a line, no length",
         "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + kSmallCatalogue.chopped(30),
         QStringLiteral("line 3 is not a catalogue line (2 of 8 fields): Świat;Łoś;01.")},
        {"a NUL byte", twoHundred({}, kSmallCatalogue.left(30) + '\0' + kSmallCatalogue.mid(30)),
         QStringLiteral("the reply holds a NUL byte: it is no text, not the catalogue")},
        {"an encoding that cannot be decoded",
         twoHundred("Content-Encoding: br\r\n", kSmallCatalogue),
         QStringLiteral(
             "the reply is sent in the content encoding 'br', which the program cannot decode")},
        {"gzip data that is damaged",
         twoHundred("Content-Encoding: gzip\r\n", qCompress(kSmallCatalogue)),
         QStringLiteral("the compressed reply is damaged (incorrect header check)")},
    };
    for (const Refusal& refusal : refusals)
        QTest::newRow(refusal.name)
            << false << false << "&Yes|&No" << Server::Replies << refusal.reply
            << std::optional(kEarlierCatalogue) << QStringList{kQuestion, askEarlier(refusal.cause)}
            << downloadWait << false << "0 0 0" << std::optional(kEarlierCatalogue);
    // Without a file from earlier, the box says what to do about each kind.
    QTest::newRow("a portal's page, no file: sign in to the network")
        << false << false << "&Yes" << Server::Replies << refusals[2].reply << none
        << QStringList{kQuestion, failed(refusals[2].cause, app::NextStep::SignInToTheNetwork)}
        << downloadWait << false << "0 0 0" << none;
    QTest::newRow("body shorter than its Content-Length, no file: check the network")
        << false << false << "&Yes" << Server::Replies
        << Reply("200 OK", kSmallCatalogue).chopped(20) << none
        << QStringList{kQuestion, failed(QStringLiteral("The reply ended after %1 of %2 bytes")
                                             .arg(kSmallCatalogue.size() - 20)
                                             .arg(kSmallCatalogue.size()),
                                         app::NextStep::CheckTheNetwork)}
        << downloadWait << false << "0 0 0" << none;
}

void UpdateRunTest::outcomes() {
    QFETCH(bool, markerBefore);
    QFETCH(bool, lockHeld);
    QFETCH(QString, answer);
    QFETCH(Server, server);
    QFETCH(QByteArray, reply);
    QFETCH(std::optional<QByteArray>, earlier);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, waits);
    QFETCH(bool, markerAfter);
    QFETCH(QString, rows);
    QFETCH(std::optional<QByteArray>, fileAfter);

    World world;
    if (markerBefore)
        world.workshop.exec(
            "insert into UPGRADE (NAME, DATAWYK) values ('DBU_12062013', '2013-06-12')");
    if (earlier)
        platform::WriteWholeFile(world.catalogue, earlier->toStdString());
    // Another workstation: a connection of its own to the same database.
    std::unique_ptr<db::Connection> otherWorkstation;
    if (lockHeld) {
        otherWorkstation = db::OpenConnection(
            testsupport::DemoWorkshop::kAliasName,
            db::EngineConfig::AliasParams(testsupport::DemoWorkshop::kAliasName));
        QVERIFY(otherWorkstation->TryLockRun());
    }

    Script script = Script().awaitRequest();
    if (server == Server::ResetsMidBody)
        script.send(reply.left(reply.size() - 30).toStdString()).pause(50).reset();
    else
        script.send(reply.toStdString()).close();
    const ScriptedServer& http = world.serve(script);
    const testsupport::PlainSocket refusing(false); // bound, never listening
    if (server == Server::Refuses)
        world.pointAt(refusing.port());

    Program program(Administrator(answer));
    program.person.PressStart();

    // As a box shows a path: "?" for a letter the code page lacks.
    const QString earlierDate =
        QString::fromStdString(platform::Win1250ToUtf8(app::ModificationText(world.catalogue)));
    for (QString& box : boxes)
        box.replace(QStringLiteral("%1"), platform::ToQString(platform::ShownPath(world.catalogue)))
            .replace(QStringLiteral("%2"), earlierDate)
            .replace(QStringLiteral("%3"), QString::number(refusing.port()));
    QCOMPARE(Boxes(), boxes);
    QCOMPARE(program.person.Texts(walkthrough::Sight::WaitText), waits);
    QVERIFY(!program.main().komunikat->getVisible());
    QCOMPARE(world.marker(), markerAfter ? QStringLiteral("2013-06-12") : QString());
    QCOMPARE(world.workshop.scalar("select count(*) from UPGRADE"),
             QString::number(markerAfter || markerBefore ? 1 : 0));
    QCOMPARE(world.rows(), rows);
    QCOMPARE(world.file(), fileAfter);
    // Only the download's temporary file could be left: nothing is.
    const QStringList leftovers =
        QDir(QString::fromStdString(platform::ExtractFileDir(world.catalogue)))
            .entryList({QStringLiteral(".mmw.csv.part-*")}, QDir::Files | QDir::Hidden);
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ')));
    // The download asked for the catalogue, exactly once, when it ran.
    if (server != Server::Refuses && !waits.isEmpty())
        QVERIFY(QString::fromStdString(http.request())
                    .startsWith("GET /.kalvomer/.kalvomer.3.4/mmw.csv HTTP/1.0\r\n"));
    else
        QCOMPARE(http.connectionCount(), 0);
    QVERIFY(program.main().TPersonel->getActive());
    QVERIFY(program.main().Button1->isEnabled());
}

void UpdateRunTest::progressAndMarkerOfARealisticCatalogue() {
    World world;
    const QByteArray body = DemoCatalogue(250);
    world.serve(Script::Reply(Reply("200 OK", body).toStdString()));

    Program program(Administrator());
    program.person.PressStart();

    QCOMPARE(Boxes(), (QStringList{kQuestion, kSuccess}));
    QCOMPARE(program.person.Texts(walkthrough::Sight::WaitText),
             (QStringList{kDownloadText, kImportText, kImportText + QStringLiteral("100 z 250"),
                          kImportText + QStringLiteral("200 z 250")}));
    QCOMPARE(world.marker(), QStringLiteral("2013-06-12"));
    QVERIFY(DistinctRows(body, 250).endsWith(" 249")); // one line in 200 repeats the one before
    QCOMPARE(world.rows(), DistinctRows(body, 250));
    QCOMPARE(world.file(), std::optional(body));
    // Query1 keeps the guard's select open; the work query is gone.
    QVERIFY(program.main().Query1->getActive());
    QCOMPARE(program.main().Query1->getSQL(),
             std::string("select * from UPGRADE where NAME = 'DBU_12062013'"));
}

void UpdateRunTest::cancelledLoginRunsNoGuard() {
    World world;
    const ScriptedServer& http = world.serve(SmallReply());
    Program program(walkthrough::Script{}); // presses "Anuluj"
    program.person.PressStart();

    QCOMPARE(program.person.LoginShowings(), 1);
    QCOMPARE(Boxes(), QStringList{});
    QVERIFY(!program.main().Query1->getActive());
    QCOMPARE(http.connectionCount(), 0);
    // The staff table was opened for the login, through session "Kalvomer".
    TFMain& form = program.main();
    QVERIFY(form.TPersonel->getActive());
    QVERIFY(form.Database1->getConnected());
    QVERIFY(form.TPersonel->FindKey(db::Value(std::string("AP"))));
    QCOMPARE(form.TPersonel->FieldByName("HASLO")->getAsString(), std::string("ADMIN"));
    QCOMPARE(form.TPersonel->getFieldCount(), 15);
}

void UpdateRunTest::refusedLoginEndsTheRunSilently() {
    World world;
    walkthrough::Script script;
    script.login = walkthrough::Script::Credentials{QStringLiteral("pr"), QStringLiteral("prac")};
    Program program(script);
    program.person.PressStart();
    // The dialog's own refusal, then the person cancels; the run says nothing.
    const QStringList boxes = Boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes[0].startsWith(QStringLiteral("Błąd|")));
    QVERIFY(!program.main().Query1->getActive());
}

void UpdateRunTest::secondPressDuringARunStartsNothing() {
    World world;
    world.serve(SmallReply());
    Program program(Administrator());
    bool disabledDuringRun = true;
    program.person.onWaitText = [&](const walkthrough::Sight&) {
        disabledDuringRun = disabledDuringRun && !program.main().Button1->isEnabled();
        program.person.ClickStartAgain();
        program.main().Button1Click(program.main().Button1); // however it arrives
    };
    program.person.PressStart();

    QVERIFY(disabledDuringRun);
    QCOMPARE(program.person.LoginShowings(), 1);
    QCOMPARE(Boxes(), (QStringList{kQuestion, kSuccess}));
    QCOMPARE(world.server->connectionCount(), 1);
    QCOMPARE(world.rows(), QStringLiteral("2 2 3"));
    QVERIFY(program.main().Button1->isEnabled());
}

void UpdateRunTest::secondRunAfterASuccessStopsAtTheGuard() {
    World world;
    world.serve(SmallReply());
    Program program(Administrator());
    program.person.PressStart();
    QCOMPARE(Boxes(), (QStringList{kQuestion, kSuccess}));
    program.person.PressStart();
    QCOMPARE(program.person.LoginShowings(), 2);
    QCOMPARE(Boxes(), QStringList{kOnce});
    QCOMPARE(world.rows(), QStringLiteral("2 2 3"));
    QCOMPARE(world.workshop.scalar("select count(*) from UPGRADE"), QStringLiteral("1"));
}

void UpdateRunTest::failingMarkerInsertKeepsTheCatalogue() {
    World world;
    world.workshop.refuseInserts("UPGRADE", "marker refused");
    world.serve(SmallReply());
    Program program(Administrator());
    program.person.PressStart();

    const QStringList boxes = Boxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0], kQuestion);
    QVERIFY2(boxes[1].startsWith(QStringLiteral("Uwaga|Wystąpił wyjątek podczas konwersji "
                                                "danych.\nmarker refused")),
             qPrintable(boxes[1]));
    // The box's own words, then what finishes the update.
    QVERIFY(boxes[1].endsWith("\nKonwersja danych będzie kontynuowana!\nNaciśnij OK!\n" +
                              NextStepText(app::NextStep::PressStartAgain) + "|48"));
    QVERIFY(!program.main().komunikat->getVisible());
    QCOMPARE(world.rows(), QStringLiteral("2 2 3"));
    QCOMPARE(world.workshop.scalar("select count(*) from UPGRADE"), QStringLiteral("0"));
}

void UpdateRunTest::diskFullAtTheMarker() {
    // A real full disk: a small memory file system holding the database,
    // filled up as the marker's insert is about to run.
    if (::geteuid() != 0)
        QSKIP("mounting a small file system for a full disk needs root; not run as root");
    testsupport::TempDir mountPoint;
    const std::string& systemMountPoint = mountPoint.path();
    QCOMPARE(::mount("tmpfs", systemMountPoint.c_str(), "tmpfs", 0, "size=8m"), 0);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{systemMountPoint};
    std::optional<World> world;
    {
        const testsupport::ScopedEnv onSmallDisk("TMPDIR", mountPoint.path());
        // The database file itself is what the disk holds: SQLite,
        // whichever driver the suite runs on.
        world.emplace(testsupport::Driver::Sqlite);
    }
    QVERIFY(world->workshop.databaseDir().rfind(mountPoint.path(), 0) == 0);
    testsupport::TempDir dir;
    tools::WriteDemoCatalogue(dir.file("mmw.csv"), 3000);
    world->serve(Script::Reply(
        Reply("200 OK", QByteArray::fromStdString(platform::ReadWholeFile(dir.file("mmw.csv"))))
            .toStdString()));

    const std::string filler = mountPoint.path() + "/filler";
    const db::StatementObserver previous = db::SetStatementObserver([&](const std::string& sql) {
        if (sql.rfind("insert into UPGRADE", 0) != 0)
            return;
        std::FILE* file = platform::FileOpenStream(filler, "wb");
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), file) == block.size() &&
               std::fflush(file) == 0) {
        }
        std::fclose(file);
    });
    {
        Program program(Administrator());
        program.person.PressStart();
        db::SetStatementObserver(previous);
        QVERIFY(platform::FileExists(filler));
        // Either the marker is in the file and the success box showed, or
        // neither.
        const QStringList boxes = Boxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.last() == kSuccess, world->marker() == QStringLiteral("2013-06-12"));
        // A failure says that the disk is full.
        QVERIFY2(boxes.last() == kSuccess ||
                     boxes.last().endsWith(NextStepText(app::NextStep::FreeDiskSpace) + "|48"),
                 qPrintable(boxes.last()));
    }
    // With room again, a run repeats the update unless the marker is there.
    const bool marked = !world->marker().isNull();
    platform::DeleteFile(filler);
    Program again(Administrator());
    again.person.PressStart();
    QCOMPARE(Boxes(), marked ? QStringList{kOnce} : (QStringList{kQuestion, kSuccess}));
    QCOMPARE(world->marker(), QStringLiteral("2013-06-12"));
}

void UpdateRunTest::readOnlyRunThenWritableRun() {
    // A read-only database file: SQLite, whichever driver the suite runs on.
    World world(testsupport::Driver::Sqlite);
    world.serve(SmallReply());
    {
        testsupport::ReadOnlyPath readOnly(world.workshop.databaseDir());
        Program program(Administrator());
        program.person.PressStart();
        const QStringList boxes = Boxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains(QString::fromStdString(world.workshop.tablesFile())) &&
                     boxes[0].contains(QStringLiteral("read-only")),
                 qPrintable(boxes[0]));
    }
    // Nothing of the failed attempt outlives the cause.
    Program program(Administrator());
    program.person.PressStart();
    QCOMPARE(Boxes(), (QStringList{kQuestion, kSuccess}));
    QCOMPARE(world.rows(), QStringLiteral("2 2 3"));
}

void UpdateRunTest::updateAddressFollowsTheEnvironment() {
    {
        testsupport::ScopedEnv host("MMW_UPDATE_HOST", "updates.example:8080");
        QCOMPARE(app::UpdateAddress(),
                 std::string("http://updates.example:8080/.kalvomer/.kalvomer.3.4/mmw.csv"));
    }
    {
        testsupport::ScopedEnv host("MMW_UPDATE_HOST", "https://updates.example/");
        QCOMPARE(app::UpdateAddress(),
                 std::string("https://updates.example/.kalvomer/.kalvomer.3.4/mmw.csv"));
    }
    {
        testsupport::ScopedEnv host("MMW_UPDATE_HOST", "[2001:db8::1]:8080");
        QCOMPARE(app::UpdateAddress(),
                 std::string("http://[2001:db8::1]:8080/.kalvomer/.kalvomer.3.4/mmw.csv"));
    }
    testsupport::ScopedEnv unset("MMW_UPDATE_HOST", std::nullopt);
    QVERIFY(!app::UpdateHost().empty());
    QCOMPARE(app::UpdateAddress(), "http://" + app::UpdateHost() + app::kUpdatePath);
}

void UpdateRunTest::silentServerEndsTheDownloadAndKeepsTheFile() {
    testsupport::TempDir dir;
    const std::string target = dir.file("mmw.csv");
    platform::WriteWholeFile(target, kEarlierCatalogue.toStdString());
    ScriptedServer http(Script().awaitRequest().send("HTTP/1.0 200 OK\r\n").silence());
    QVERIFY_THROWS_EXCEPTION(
        std::exception,
        app::DownloadCatalogue("http://127.0.0.1:" + std::to_string(http.port()) + "/mmw.csv",
                               target, app::DownloadLimits{300}));
    QCOMPARE(QByteArray::fromStdString(platform::ReadWholeFile(target)), kEarlierCatalogue);
    QCOMPARE(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files),
             QStringList{QStringLiteral("mmw.csv")});
}

// A byte every 100 ms keeps a time-out of 5 s from ever firing; with the
// rate averaged over 1 s instead of 60 s, 10 bytes per second are below the
// floor of 64 whether they trickle in the header or in the body.
void UpdateRunTest::tooSlowATransferIsGivenUpOn_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("givenUp");
    QTest::addColumn<QByteArray>("fileAfter");

    const QByteArray body(40, 'b');
    const QByteArray reply = Reply("200 OK", body);
    Script header = Script().awaitRequest();
    for (const char byte : reply)
        header.send(std::string(1, byte)).pause(100);
    QTest::newRow("header trickles") << header.close() << true << kEarlierCatalogue;

    const QByteArray head = reply.chopped(body.size());
    Script trickle = Script().awaitRequest().send(head.toStdString());
    for (const char byte : body)
        trickle.send(std::string(1, byte)).pause(100);
    QTest::newRow("body trickles") << trickle.close() << true << kEarlierCatalogue;

    // 100 bytes every 50 ms for longer than the window: well above the floor.
    const QByteArray steadyBody =
        QByteArray("Marka;Model;01.01-;Wersja;01.01-;1/1;B;1;\r\n").repeated(75);
    Script steady = Script().awaitRequest().send(
        Reply("200 OK", steadyBody).chopped(steadyBody.size()).toStdString());
    for (qsizetype sent = 0; sent < steadyBody.size(); sent += 100)
        steady.send(steadyBody.mid(sent, 100).toStdString()).pause(50);
    QTest::newRow("steady above the floor") << steady.close() << false << steadyBody;
}

void UpdateRunTest::tooSlowATransferIsGivenUpOn() {
    QFETCH(Script, script);
    QFETCH(bool, givenUp);
    QFETCH(QByteArray, fileAfter);
    testsupport::TempDir dir;
    const std::string target = dir.file("mmw.csv");
    platform::WriteWholeFile(target, kEarlierCatalogue.toStdString());
    ScriptedServer http(script);
    const std::string url = "http://127.0.0.1:" + std::to_string(http.port()) + "/mmw.csv";
    const bool raised = [&] {
        try {
            app::DownloadCatalogue(url, target, app::DownloadLimits{5000, 1000, 64});
            return false;
        } catch (const std::exception&) {
            return true;
        }
    }();
    QCOMPARE(raised, givenUp);
    QCOMPARE(QByteArray::fromStdString(platform::ReadWholeFile(target)), fileAfter);
    QCOMPARE(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("mmw.csv")});
}

void UpdateRunTest::oversizedReplyEndsAtTheBound_data() {
    QTest::addColumn<QByteArray>("reply");
    // Lines of a catalogue, far more of them than the bound of 64 KiB lets
    // through; after them the server keeps the connection open and says
    // nothing, so a client that read on would wait for its time-out.
    const QByteArray lines =
        QByteArray("Marka;Model;01.01-;Wersja;01.01-;1/1;B;1;\r\n").repeated(20000);
    QTest::newRow("as it arrives") << "HTTP/1.0 200 OK\r\n\r\n" + lines;
    // A few KiB that decode to the same: a compressed reply is judged by
    // what it decodes to.
    QTest::newRow("once decoded") << "HTTP/1.0 200 OK\r\nContent-Encoding: deflate\r\n\r\n" +
                                         testsupport::Compressed(lines, 15);
}

void UpdateRunTest::oversizedReplyEndsAtTheBound() {
    QFETCH(QByteArray, reply);
    testsupport::TempDir dir;
    const std::string target = dir.file("mmw.csv");
    platform::WriteWholeFile(target, kEarlierCatalogue.toStdString());
    ScriptedServer http(Script().awaitRequest().send(reply.toStdString()).silence());
    app::DownloadLimits limits;
    limits.timeOutMs = 60000;
    limits.maxBytes = std::uint64_t{64} * 1024;
    try {
        app::DownloadCatalogue("http://127.0.0.1:" + std::to_string(http.port()) + "/mmw.csv",
                               target, limits);
        QFAIL("the download succeeded");
    } catch (const std::exception& e) {
        QCOMPARE(
            QString::fromUtf8(e.what()),
            QStringLiteral("the reply is larger than 65536 bytes, far more than any catalogue"));
    }
    QCOMPARE(QByteArray::fromStdString(platform::ReadWholeFile(target)), kEarlierCatalogue);
    QCOMPARE(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("mmw.csv")});
}

void UpdateRunTest::stalePartFilesOfTheTargetAreRemoved() {
    testsupport::TempDir dir;
    const auto hoursAgo = [](int hours) {
        return std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours);
    };
    // name, hours since it was last written. Only a part file of the
    // download's own form that is over an hour old goes: names of the
    // earlier form, which an administrator may have chosen for a copy, stay.
    const std::vector<std::pair<std::string, int>> files{{"mmw.csv", 2},
                                                         {".mmw.csv.part-Ab12Cd", 2},
                                                         {".mmw.csv.part-Xy34Zw", 0},
                                                         {".mmw.csv.part-Ab12Cde", 2},
                                                         {".mmw.csv.part-Ab-2Cd", 2},
                                                         {".other.csv.part-Ab12Cd", 2},
                                                         {"mmw.csv.Ab12Cd", 2},
                                                         {"mmw.csv.backup", 2},
                                                         {"mmw.csv.kopia1", 2},
                                                         {"mmw.csv.2013ab", 2}};
    for (const auto& [name, hours] : files) {
        platform::WriteWholeFile(dir.file(name), name);
        std::filesystem::last_write_time(dir.file(name), hoursAgo(hours));
    }
    std::filesystem::create_directory(dir.file(".mmw.csv.part-Dir123"));
    std::filesystem::last_write_time(dir.file(".mmw.csv.part-Dir123"), hoursAgo(2));

    // The clean-up comes before the download, which here fails.
    testsupport::PlainSocket refusing(false);
    QVERIFY_THROWS_EXCEPTION(
        std::exception,
        app::DownloadCatalogue("http://127.0.0.1:" + std::to_string(refusing.port()) + "/mmw.csv",
                               dir.file("mmw.csv")));
    QCOMPARE(
        QDir(QString::fromStdString(dir.path()))
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
        (QStringList{".mmw.csv.part-Ab-2Cd", ".mmw.csv.part-Ab12Cde", ".mmw.csv.part-Dir123",
                     ".mmw.csv.part-Xy34Zw", ".other.csv.part-Ab12Cd", "mmw.csv", "mmw.csv.2013ab",
                     "mmw.csv.Ab12Cd", "mmw.csv.backup", "mmw.csv.kopia1"}));
    QCOMPARE(platform::ReadWholeFile(dir.file("mmw.csv")), std::string("mmw.csv"));
}

// What the administrator's box says of a download that failed on its way to
// the server: the server or the proxy it is about, and the reason, never a
// proxy's password.
void UpdateRunTest::failedDownloadSaysWhereAndWhy_data() {
    QTest::addColumn<QString>("kind");
    // %1: the server's or the proxy's port; %2: the trust file that is missing
    QTest::addColumn<QString>("message");
    QTest::addColumn<app::NextStep>("step"); // what the administrator does then
    QTest::newRow("certificate of an untrusted authority")
        << "tls"
        << "TLS Handshake Failed (127.0.0.1:%1: certificate verify failed: unable to get local "
           "issuer certificate)"
        << app::NextStep::CallTheItService;
    QTest::newRow("proxy that refuses")
        << "proxy"
        << "Connection Failed (proxy 127.0.0.1:%1: 10061:Connection refused)"
        << app::NextStep::CheckTheNetwork;
    QTest::newRow("trust file that does not exist")
        << "no trust file"
        << "The file of trusted certificates that SSL_CERT_FILE names, %2, does not exist"
        << app::NextStep::CallTheItService;
    QTest::newRow("proxy that wants credentials")
        << "proxy 407"
        << "HTTP/1.1 407 Proxy Authentication Required (the proxy 127.0.0.1:%1 wants a user name "
           "and a password: give them in the proxy's address, http://user:password@127.0.0.1:%1)"
        << app::NextStep::CallTheItService;
    QTest::newRow("proxy that wants credentials for its tunnel")
        << "tunnel 407"
        << "The proxy did not open a tunnel to catalogue.mmw.test:443: HTTP/1.1 407 Proxy "
           "Authentication Required (the proxy 127.0.0.1:%1 wants a user name and a password: "
           "give them in the proxy's address, http://user:password@127.0.0.1:%1)"
        << app::NextStep::CallTheItService;
}

void UpdateRunTest::failedDownloadSaysWhereAndWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(app::NextStep, step);
    if (testsupport::DemoWorkshop::SuiteDriver() != testsupport::Driver::Sqlite)
        QSKIP("no database is involved: the SQLite pass runs it");
    const testsupport::TestCertificates server({"IP:127.0.0.1"});
    const testsupport::TestCertificates other({"IP:127.0.0.1"});
    testsupport::NginxServer::Options options;
    options.certificate = server.certificate();
    options.key = server.key();
    testsupport::NginxServer nginx("", options);
    const testsupport::PlainSocket refusing(false);
    // A proxy that asks for credentials, as squid does without them.
    ScriptedServer asking(
        Script::Reply("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                      "realm=\"lan\"\r\nContent-Length: 0\r\n\r\n"));
    testsupport::TempDir dir;
    const std::string missing = dir.file("no-such-ca.pem");
    const testsupport::ScopedEnv trust("SSL_CERT_FILE",
                                       kind == "no trust file" ? missing : other.authority());
    const int proxyPort = kind.endsWith("407") ? asking.port() : refusing.port();
    const std::string proxyUrl =
        kind == "proxy" ? "http://mmw:tajne-haslo@127.0.0.1:" + std::to_string(proxyPort)
                        : "http://127.0.0.1:" + std::to_string(proxyPort);
    const bool viaProxy = kind.startsWith("proxy") || kind == "tunnel 407";
    const testsupport::ScopedEnv httpProxy(
        "http_proxy", viaProxy && kind != "tunnel 407" ? std::optional(proxyUrl) : std::nullopt);
    const testsupport::ScopedEnv httpsProxy(
        "https_proxy", kind == "tunnel 407" ? std::optional(proxyUrl) : std::nullopt);
    const testsupport::ScopedEnv noProxy("no_proxy", std::nullopt);
    const std::string url = kind == "tls" || kind == "no trust file" ? nginx.Url("/mmw.csv")
                            : kind == "tunnel 407" ? "https://catalogue.mmw.test/mmw.csv"
                                                   : "http://catalogue.mmw.test/mmw.csv";
    std::string caught;
    std::optional<app::NextStep> stepAfter;
    try {
        app::DownloadCatalogue(url, dir.file("mmw.csv"));
    } catch (const platform::Exception& e) {
        caught = e.Message();
        stepAfter = app::NextStepAfterDownload(e);
    }
    QCOMPARE(stepAfter, std::optional(step));
    const int port = kind == "tls" ? nginx.port() : proxyPort;
    QCOMPARE(QString::fromStdString(caught), message.replace("%1", QString::number(port))
                                                 .replace("%2", QString::fromStdString(missing)));
    QVERIFY(!std::filesystem::exists(dir.file("mmw.csv")));
}

// nginx with "gzip_static always" answers a request for mmw.csv with its
// precompressed copy mmw.csv.gz and "Content-Encoding: gzip", although the
// request never offered to take gzip; here only the copy is on the server.
// What is stored is the catalogue, not the compressed bytes.
void UpdateRunTest::gzipStaticCatalogueFromNginx() {
    if (testsupport::DemoWorkshop::SuiteDriver() != testsupport::Driver::Sqlite)
        QSKIP("no database is involved: the SQLite pass runs it");
    testsupport::NginxServer nginx("        location /.kalvomer/ {\n"
                                   "            gzip_static always;\n"
                                   "        }");
    const std::string served = nginx.root() + "/.kalvomer/.kalvomer.3.4/mmw.csv";
    std::filesystem::create_directories(std::filesystem::path(served).parent_path());
    tools::WriteDemoCatalogue(served, 2000);
    const QByteArray plain = QByteArray::fromStdString(platform::ReadWholeFile(served));
    platform::WriteWholeFile(served + ".gz", testsupport::Compressed(plain, 31).toStdString());
    QVERIFY(platform::DeleteFile(served));
    const std::string url = nginx.Url(app::kUpdatePath);

    // The reply as it comes over the wire.
    THttpClient http;
    http.Get(url);
    QCOMPARE(static_cast<int>(http.ReplyCode), 200);
    QCOMPARE(http.ReplyContentEncoding, std::string("gzip"));
    QVERIFY(QByteArray::fromStdString(http.getBody()).startsWith("\x1f\x8b"));

    testsupport::TempDir dir;
    const std::string target = dir.file("mmw.csv");
    try {
        app::DownloadCatalogue(url, target);
    } catch (const std::exception& e) {
        QFAIL(e.what()); // compressed bytes taken for the catalogue are refused as none
    }
    QCOMPARE(QByteArray::fromStdString(platform::ReadWholeFile(target)), plain);
}

void UpdateRunTest::catalogueGetsTheModeOfAnyWrittenFile_data() {
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("mode");
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("007") << 007 << 0660;
}

void UpdateRunTest::catalogueGetsTheModeOfAnyWrittenFile() {
    QFETCH(int, umask);
    QFETCH(int, mode);
    testsupport::TempDir dir;
    const std::string target = dir.file("mmw.csv");
    ScriptedServer http(SmallReply());
    {
        const ScopedUmask scoped(static_cast<mode_t>(umask));
        app::DownloadCatalogue("http://127.0.0.1:" + std::to_string(http.port()) + "/mmw.csv",
                               target);
    }
    struct stat status {};
    QCOMPARE(::stat(target.c_str(), &status), 0);
    QCOMPARE(static_cast<int>(status.st_mode & 07777), mode);
    QCOMPARE(QByteArray::fromStdString(platform::ReadWholeFile(target)), kSmallCatalogue);
}

void UpdateRunTest::startKeyAfterARunStartsTheNextTry_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Space") << Qt::Key_Space;
    QTest::newRow("Return") << Qt::Key_Return;
    QTest::newRow("Enter") << Qt::Key_Enter;
}

void UpdateRunTest::startKeyAfterARunStartsTheNextTry() {
    QFETCH(Qt::Key, key);
    World world;
    world.serve(SmallReply());
    Program program(Administrator());
    // The window is active when the person presses the button, so the
    // button has the focus while the run turns it off.
    program.main().activateWindow();
    QTRY_VERIFY(program.main().isActiveWindow());
    program.person.PressStart();
    QCOMPARE(Boxes(), (QStringList{kQuestion, kSuccess}));

    // The window's focus is on the button again, so the key typed in the
    // main window starts the next try: the login, then the guard's refusal.
    QCOMPARE(program.main().focusWidget(), program.main().Button1);
    program.main().activateWindow();
    QTRY_VERIFY(program.main().isActiveWindow());
    program.person.PressKey(key);
    QCOMPARE(program.person.LoginShowings(), 2);
    QCOMPARE(Boxes(), QStringList{kOnce});
}

void UpdateRunTest::closingTheMainWindowEndsTheProgram_data() {
    QTest::addColumn<CloseAt>("closeAt");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QStringList>("waits");
    const QByteArray catalogue = DemoCatalogue(250);
    QTest::newRow("while the server stalls in the body")
        << CloseAt::Download << "0 0 0" << QStringList{kDownloadText};
    // The person closes the window as the count reaches line 100: lines 1
    // to 99 are in, nothing after them.
    QTest::newRow("in the middle of the import")
        << CloseAt::Import << DistinctRows(catalogue, 99)
        << QStringList{kDownloadText, kImportText, kImportText + QStringLiteral("100 z 250")};
}

void UpdateRunTest::closingTheMainWindowEndsTheProgram() {
    QFETCH(CloseAt, closeAt);
    QFETCH(QString, rows);
    QFETCH(QStringList, waits);

    World world;
    const QByteArray catalogue = DemoCatalogue(250);
    if (closeAt == CloseAt::Download) {
        platform::WriteWholeFile(world.catalogue, kEarlierCatalogue.toStdString());
        world.serve(Script()
                        .awaitRequest()
                        .send(Reply("200 OK", catalogue).left(2000).toStdString())
                        .silence());
    } else {
        world.serve(Script::Reply(Reply("200 OK", catalogue).toStdString()));
    }

    Program program(Administrator());
    // The close box is pressed while the download waits for the rest of the
    // body (the request is in), or when the import shows its first count.
    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, &program.main(), [&] {
        if (!world.server->request().empty())
            program.main().close();
    });
    program.person.onWaitText = [&](const walkthrough::Sight& sight) {
        if (closeAt == CloseAt::Download && sight.text == kDownloadText)
            watch.start();
        if (closeAt == CloseAt::Import && sight.text.contains(QStringLiteral(" z ")))
            program.main().close();
    };

    // The message loop runs as start-up runs it, and must return by itself.
    // Should it not, the guard ends it with another code instead of letting
    // the suite hang.
    QTimer::singleShot(0, &program.main(), [&] { program.person.PressStart(); });
    QTimer::singleShot(120000, [] { QCoreApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);

    QVERIFY(platform::Terminated());
    QVERIFY(!program.main().isVisible());
    QVERIFY(!program.main().komunikat->getVisible());
    QCOMPARE(program.person.Texts(walkthrough::Sight::WaitText), waits);
    QCOMPARE(Boxes(), QStringList{kQuestion}); // and no box after the close
    QCOMPARE(world.marker(), QString());
    QCOMPARE(world.rows(), rows);
    if (closeAt == CloseAt::Download)
        QCOMPARE(world.file(), std::optional(kEarlierCatalogue));
    const QStringList leftovers =
        QDir(QString::fromStdString(platform::ExtractFileDir(world.catalogue)))
            .entryList({QStringLiteral(".mmw.csv.part-*")}, QDir::Files | QDir::Hidden);
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ')));
}

void UpdateRunTest::runInDirectoriesBeyondTheCodePage_data() {
    QTest::addColumn<bool>("programDirWritable");
    QTest::newRow("catalogue beside the program") << true;
    QTest::newRow("catalogue in the cache") << false;
}

void UpdateRunTest::runInDirectoriesBeyondTheCodePage() {
    // The test plays the runs above once more as a copy of itself, so that
    // every directory the program meets is named with Polish letters and
    // with letters Windows-1250 lacks: its own directory, the cache, and
    // the temporary directory, which holds the test's alias file, database
    // and the session's private directory.
    constexpr const char* kInForeignDirectories = "MMW_TEST_IN_FOREIGN_DIRECTORIES";
    if (qEnvironmentVariableIsSet(kInForeignDirectories))
        QSKIP("this is the copy in those directories");
    QFETCH(bool, programDirWritable);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString top = root.filePath(QString::fromUtf8("Łódź-Ωgr-å"));
    const QString programDir = top + QString::fromUtf8("/program żółwia");
    const QString dataDir = top + QString::fromUtf8("/dane ø");
    const QString cacheDir = top + QString::fromUtf8("/pamięć ñ");
    QVERIFY(QDir().mkpath(programDir) && QDir().mkpath(dataDir) && QDir().mkpath(cacheDir));
    const QString copy =
        programDir + '/' + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    std::optional<testsupport::ReadOnlyPath> readOnly;
    if (!programDirWritable)
        readOnly.emplace(programDir.toStdString());

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), dataDir);
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheDir);
    environment.insert(QString::fromLatin1(kInForeignDirectories), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(copy, {QStringLiteral("outcomes"),
                       QStringLiteral("progressAndMarkerOfARealisticCatalogue"),
                       QStringLiteral("closingTheMainWindowEndsTheProgram")});
    QVERIFY(child.waitForFinished(240000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
    QVERIFY2(output.contains(" 0 failed, 0 skipped"), output.constData());
    // The catalogue's directory in the cache, under its true name, is made
    // only when the program's own directory is read-only.
    QCOMPARE(QFileInfo::exists(cacheDir + "/mmw"), !programDirWritable);
}

QTEST_MAIN(UpdateRunTest)
#include "UpdateRunTest.moc"
