// The low-speed limit on its own: ticks of a made-up clock and byte count
// against a floor of 100 bytes per second over a window of 1 s.

#include "net/TransferWatch.h"

#include <QtTest>

namespace {

// One tick: milliseconds since the start, bytes moved so far, whether a
// send or receive runs.
struct Tick {
    std::int64_t at;
    std::int64_t moved;
    bool busy;
};

} // namespace

Q_DECLARE_METATYPE(std::vector<Tick>)

class TransferWatchTest : public QObject {
    Q_OBJECT
private slots:
    void judged_data() {
        QTest::addColumn<std::vector<Tick>>("ticks");
        QTest::addColumn<int>("givenUpAt"); // index of the tick that gives up, -1 for none
        QTest::newRow("steady above the floor") << std::vector<Tick>{{500, 60, true},
                                                                     {1000, 120, true},
                                                                     {1500, 180, true},
                                                                     {2000, 240, true}}
                                                << -1;
        QTest::newRow("a trickle below it, judged once a window is whole")
            << std::vector<Tick>{{500, 10, true},
                                 {999, 20, true},
                                 {1000, 30, true},
                                 {1500, 40, true}}
            << 2;
        QTest::newRow("fast, then stalled: the last window counts")
            << std::vector<Tick>{{500, 5000, true},
                                 {1000, 10000, true},
                                 {1500, 10010, true},
                                 {2000, 10020, true}}
            << 3;
        QTest::newRow("idle between operations starts afresh")
            << std::vector<Tick>{{500, 10, true},
                                 {900, 10, false},
                                 {1500, 20, true},
                                 {1899, 30, true},
                                 {1900, 30, true}}
            << 4;
    }
    void judged() {
        QFETCH(std::vector<Tick>, ticks);
        QFETCH(int, givenUpAt);
        net::TransferWatch watch;
        watch.Configure(100, 1000);
        QVERIFY(watch.Watching());
        watch.Start(0, 0);
        int givenUp = -1;
        for (std::size_t i = 0; i < ticks.size() && givenUp < 0; ++i)
            if (watch.TooSlow(ticks[i].at, ticks[i].moved, ticks[i].busy))
                givenUp = static_cast<int>(i);
        QCOMPARE(givenUp, givenUpAt);
    }

    void noFloorWatchesNothing() {
        net::TransferWatch watch;
        watch.Configure(0, 1000);
        QVERIFY(!watch.Watching());
        QCOMPARE(watch.TickMs(), 1000 / net::TransferWatch::kTicksPerWindow);
    }
};

QTEST_APPLESS_MAIN(TransferWatchTest)
#include "TransferWatchTest.moc"
