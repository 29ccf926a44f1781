// The wait window stays above every other window, but never above a box the
// program asks something in: under a real X server and window manager, a
// screenshot of the screen shows no pixel of the wait window inside the box,
// whichever window was active when the box came.

#include "platform/base/Win1250.h"
#include "platform/widgets/Application.h"
#include "tests/support/XDisplay.h"
#include "waitmessage/Waitmessage.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest>

namespace {

// The wait window's face, in a colour no box has.
constexpr platform::TColor kWaitColor = 0xFF00FF;

QMessageBox* ShownBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

class WaitWindowStackingTest : public QObject {
    Q_OBJECT
private slots:
    void boxIsNotCoveredByTheWaitWindow_data();
    void boxIsNotCoveredByTheWaitWindow();
};

void WaitWindowStackingTest::boxIsNotCoveredByTheWaitWindow_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("waitWindowActive"); // else the main window is
    const int question = platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2;
    const int warning = platform::MB_OK | platform::MB_ICONWARNING;
    QTest::newRow("question, the main window active") << question << false;
    QTest::newRow("question, the wait window active") << question << true;
    QTest::newRow("warning, the main window active") << warning << false;
    QTest::newRow("warning, the wait window active") << warning << true;
}

void WaitWindowStackingTest::boxIsNotCoveredByTheWaitWindow() {
    QFETCH(int, flags);
    QFETCH(bool, waitWindowActive);

    QWidget main;
    main.setWindowTitle(QStringLiteral("main"));
    main.resize(700, 500);
    main.move(QGuiApplication::primaryScreen()->geometry().center() - QPoint(350, 250));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    TWaitMessage wait;
    wait.setColor(kWaitColor);
    wait.setMessage("Pobieram marki, modele i werjse\n");
    wait.setVisible(true);
    QWidget* waitForm = wait.Form();
    QVERIFY(QTest::qWaitForWindowExposed(waitForm));
    QWidget& active = waitWindowActive ? *waitForm : main;
    active.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&active));

    // While the box is up: once the window manager has shown and focused it,
    // the screen as the X server holds it, in the box's frame.
    QImage screen;
    QRect boxFrame;
    QRect waitFrame;
    bool seen = false;
    QTimer::singleShot(0, this, [&] {
        seen = QTest::qWaitFor([] {
            QMessageBox* box = ShownBox();
            // Laid out (a box is first mapped at 1x1), shown and focused.
            return box && box->windowHandle() && box->windowHandle()->isExposed() &&
                   QApplication::activeWindow() == box && box->width() > 100 && box->height() > 50;
        });
        QMessageBox* box = ShownBox();
        if (!box)
            return;
        // Wherever the window manager placed the box, the wait window is
        // moved over its middle; a move changes no stacking.
        const QPoint middle = box->frameGeometry().center();
        waitForm->move(middle - QPoint(waitForm->width() / 2, waitForm->height() / 2));
        seen = QTest::qWaitFor([&] { return waitForm->geometry().contains(middle); });
        QTest::qWait(200); // the last expose painted
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        boxFrame = box->frameGeometry();
        waitFrame = waitForm->frameGeometry();
        box->buttons().constLast()->click();
    });
    platform::MessageBox(platform::Pl("Nie udało się pobrać aktualnego pliku z serwera:\n"
                                      "Connection Failed\n\nCzy wczytać plik mmw.csv?"),
                         "Uwaga", flags);
    QVERIFY(seen);
    QVERIFY(!screen.isNull());
    // The two overlap, or nothing would be tested.
    QVERIFY2(boxFrame.intersects(waitFrame),
             qPrintable(QStringLiteral("the box (%1,%2 %3x%4) and the wait window (%5,%6 %7x%8) "
                                       "do not overlap")
                            .arg(boxFrame.x())
                            .arg(boxFrame.y())
                            .arg(boxFrame.width())
                            .arg(boxFrame.height())
                            .arg(waitFrame.x())
                            .arg(waitFrame.y())
                            .arg(waitFrame.width())
                            .arg(waitFrame.height())));

    const QColor waitColor(0xFF, 0x00, 0xFF);
    int covered = 0;
    // Two pixels in from the frame Qt reports: the window manager's border
    // may lie a pixel off it, and a box underneath shows thousands anyway.
    const QRect inside = boxFrame.adjusted(2, 2, -2, -2).intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (screen.pixelColor(x, y) == waitColor)
                ++covered;
    if (covered != 0) {
        const QString shot =
            QDir::temp().filePath(QStringLiteral("mmw-stacking-%1.png")
                                      .arg(QString::fromLatin1(QTest::currentDataTag())
                                               .replace(QLatin1Char(' '), '-')
                                               .remove(QLatin1Char(','))));
        screen.save(shot);
        qWarning("screenshot: %s", qPrintable(shot));
    }
    QCOMPARE(covered, 0);
    // The wait window is back above the rest once the box is gone.
    QVERIFY(wait.getVisible());
}

int main(int argc, char** argv) {
    // The display goes after the application that uses it.
    testsupport::XDisplay display;
    QApplication application(argc, argv);
    WaitWindowStackingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WaitWindowStackingTest.moc"
