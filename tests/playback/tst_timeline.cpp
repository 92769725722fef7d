// SPDX-License-Identifier: GPL-3.0-or-later
// Songs played through the real handlers in the scripted device's own time:
// Timer2 ticks a second after each time it is started, the status event comes
// every second, and the device hears the song as time passes. Each timeline says
// when Stop and Next run, in the device's milliseconds, what the clock showed
// before, and that the next song starts; at every tick the clock must lie
// within a second of what was heard.

#include "support/player.h"

#include <QProperty>

// A step the user takes at a moment of the timeline.
struct Step
{
    qint64 at;
    QString what; // "pause", "double-click <row>", "seek <second>", "right keys <times>"
};
Q_DECLARE_METATYPE(QList<Step>)

namespace {

class Timeline
{
public:
    explicit Timeline(const QList<qint32> &lengths)
        : p(int(lengths.size()))
    {
        for (int row = 1; row <= lengths.size(); ++row)
            p.device.lengths[Player::path(row)] = lengths.at(row - 1);
        // Each start of Timer2 (a restart too) sets its next tick a second on.
        m_timer2 = p.c.Timer2->bindableActive().addNotifier(
            [this] { m_tickDue = p.c.Timer2->isActive() ? std::optional(now + 1000) : std::nullopt; });
        // And each key that moves the slider sets when the keys have rested.
        m_keysRest = p.c.StStatus->findChild<QTimer *>(QStringLiteral("keysRest"));
        m_keysRestTimer = m_keysRest->bindableActive().addNotifier([this] {
            m_restDue = m_keysRest->isActive() ? std::optional(now + m_keysRest->interval()) : std::nullopt;
        });
    }

    // Runs the handlers' and the device's events up to `until`.
    void runTo(qint64 until)
    {
        for (;;) {
            const qint64 status = m_statusDue;
            const qint64 next
                = std::min({ status, m_tickDue.value_or(until + 1), m_restDue.value_or(until + 1) });
            const bool sounding = p.device.mode() == MediaDevice::Mode::Playing && p.device.lengthRead;
            const qint64 end = sounding ? now + p.device.length() - p.device.position() : until + 1;
            if (end <= next && end <= until) {
                // The last sample is heard first when it falls on a tick.
                const qint64 step = end - now;
                now = end;
                p.device.advance(qint32(step));
                stamp();
                continue;
            }
            if (next > until) {
                p.device.advance(qint32(until - now));
                now = until;
                return;
            }
            p.device.advance(qint32(next - now));
            now = next;
            if (m_restDue && *m_restDue == now) {
                m_restDue.reset();
                QMetaObject::invokeMethod(m_keysRest, "timeout");
            }
            if (m_tickDue && *m_tickDue == now) {
                m_tickDue = now + 1000;
                QMetaObject::invokeMethod(p.c.Timer2, "timeout");
                checkClock();
            }
            if (now == status) {
                m_statusDue += 1000;
                p.device.fireStatus();
            }
            stamp();
        }
    }

    void take(const Step &step)
    {
        runTo(step.at);
        const QString what = step.what;
        if (what == u"pause") {
            Player::click(p.c.CmdPause);
        } else if (what.startsWith(u"double-click ")) {
            p.doubleClickRow(what.mid(13).toInt());
        } else if (what.startsWith(u"right keys ")) {
            for (int i = what.mid(11).toInt(); i > 0; --i)
                QTest::keyClick(p.c.StStatus, Qt::Key_Right);
        } else if (what.startsWith(u"seek ")) {
            p.c.StStatus->releaseAt(what.mid(5).toInt());
        } else {
            QFAIL("unknown step");
        }
        stamp();
    }

    // The moments at which the device was told to stop.
    QList<qint64> stops() const
    {
        QList<qint64> at;
        for (const auto &[when, command] : m_log) {
            if (command == u"stop")
                at << when;
        }
        return at;
    }
    QString clockAt(qint64 moment) const
    {
        QString shown = QStringLiteral("00:00");
        for (const auto &[when, clock] : m_clocks) {
            if (when < moment)
                shown = clock;
        }
        return shown;
    }

    Player p;
    qint64 now = 0;
    qint64 worstDrift = 0; // the largest distance of the clock from the sound, in ms

private:
    void stamp()
    {
        for (; m_seen < p.device.log.size(); ++m_seen)
            m_log.append({ now, p.device.log.at(m_seen) });
    }
    void checkClock()
    {
        m_clocks.append({ now, p.clockText() });
        if (p.device.mode() != MediaDevice::Mode::Playing || !p.device.lengthRead)
            return;
        const qint64 drift = qAbs(qint64(p.clock->seconds()) * 1000 - p.device.position());
        worstDrift = std::max(worstDrift, drift);
    }

    std::optional<qint64> m_tickDue;
    QTimer *m_keysRest = nullptr;
    std::optional<qint64> m_restDue;
    QPropertyNotifier m_keysRestTimer;
    qint64 m_statusDue = 500; // the device's status event, every second from its creation
    QPropertyNotifier m_timer2;
    int m_seen = 0;
    QList<std::pair<qint64, QString>> m_log;
    QList<std::pair<qint64, QString>> m_clocks;
};

} // namespace

class TestTimeline : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void songEndsWhenHeardWhole_data();
    void songEndsWhenHeardWhole();
};

void TestTimeline::songEndsWhenHeardWhole_data()
{
    QTest::addColumn<QList<qint32>>("lengths"); // of the rows, in ms
    QTest::addColumn<int>("row"); // played at 0 ms
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<qint64>("stopAt"); // when Stop and Next run
    QTest::addColumn<QString>("clockBefore"); // what the clock showed last before
    QTest::addColumn<int>("next"); // the row that plays then

    const QList<qint32> songs { 7'700, 60'000, 185'500 };
    const auto pause = [](qint64 at, qint64 lasting) {
        return QList<Step> { { at, QStringLiteral("pause") }, { at + lasting, QStringLiteral("pause") } };
    };
    QTest::newRow("7.7 s") << songs << 1 << QList<Step>() << 7'700LL << "00:07" << 2;
    QTest::newRow("7.7 s, paused 3 s") << songs << 1 << pause(3'500, 3'000) << 10'700LL << "00:07" << 2;
    QTest::newRow("7.7 s, paused 10 s") << songs << 1 << pause(3'500, 10'000) << 17'700LL << "00:07" << 2;
    QTest::newRow("0.4 s") << QList<qint32> { 400, 400, 400 } << 1 << QList<Step>() << 400LL << "00:00" << 2;
    QTest::newRow("0.4 s, the last row wraps")
        << QList<qint32> { 400, 400, 400 } << 3 << QList<Step>() << 400LL << "00:00" << 1;
    QTest::newRow("60.000 s, its end on a tick") << songs << 2 << QList<Step>() << 60'000LL << "00:59" << 3;
    QTest::newRow("60.000 s, paused 3 s") << songs << 2 << pause(30'200, 3'000) << 63'000LL << "00:59" << 3;
    QTest::newRow("185.5 s, paused 10 s, the last row wraps")
        << songs << 3 << pause(90'000, 10'000) << 195'500LL << "03:05" << 1;
    QTest::newRow("185.5 s, paused 3 s and 10 s")
        << songs << 3 << pause(40'600, 3'000) + pause(120'300, 10'000) << 198'500LL << "03:05" << 1;
    QTest::newRow("double-click on another song at 2 s")
        << songs << 1 << QList<Step> { { 2'000, QStringLiteral("double-click 2") } } << 62'000LL << "00:59"
        << 3;
    QTest::newRow("double-click on another song at 5 s")
        << songs << 1 << QList<Step> { { 5'000, QStringLiteral("double-click 3") } } << 190'500LL << "03:05"
        << 1;
    // Sought at 6 s once the keys rest, 0.3 s later: 1.7 s of the song are left.
    QTest::newRow("the slider moved on by three keys at 3.2 s")
        << songs << 1 << QList<Step> { { 3'200, QStringLiteral("right keys 3") } } << 5'200LL << "00:07" << 2;
    QTest::newRow("seek to 60 s at 10.3 s")
        << songs << 3 << QList<Step> { { 10'300, QStringLiteral("seek 60") } } << 135'800LL << "03:05" << 1;
}

void TestTimeline::songEndsWhenHeardWhole()
{
    QFETCH(QList<qint32>, lengths);
    QFETCH(int, row);
    QFETCH(QList<Step>, steps);
    QFETCH(qint64, stopAt);
    QFETCH(QString, clockBefore);
    QFETCH(int, next);

    Timeline t(lengths);
    t.p.clickRow(row);
    Player::click(t.p.c.CmdPlay);
    for (const Step &step : steps)
        t.take(step);
    const qint32 nextLength = lengths.at(next - 1);
    t.runTo(stopAt + std::min<qint64>(1'500, nextLength - 100));

    // One Stop of the end and one of Next, both when the last sample was heard.
    QCOMPARE(t.stops(), (QList<qint64> { stopAt, stopAt }));
    QCOMPARE(t.clockAt(stopAt), clockBefore);
    QVERIFY2(t.worstDrift < 1000, qPrintable(QString::number(t.worstDrift)));
    // The next song plays from its start, its clock counting.
    QCOMPARE(t.p.c.ListView1->selectedIndex(), next);
    QCOMPARE(t.p.device.FileName(), Player::path(next));
    QCOMPARE(t.p.c.LblSong->text(), Player::title(next));
    QCOMPARE(t.p.device.mode(), MediaDevice::Mode::Playing);
    QVERIFY(t.p.c.Timer2->isActive());
    QCOMPARE(t.p.clockText(), nextLength > 1'500 ? QStringLiteral("00:01") : QStringLiteral("00:00"));
}

QTEST_MAIN(TestTimeline)
#include "tst_timeline.moc"
