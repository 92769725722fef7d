// SPDX-License-Identifier: GPL-3.0-or-later
// The thread that reads and writes playlists: one job at a time, in order, its
// results taken in order on the thread that made it, and no job dropped when
// the worker goes.
#include "engine/device/threadstarter.h"
#include "playlists/playlistfile.h"
#include "playlists/playlistworker.h"
#include "support/testfiles.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <semaphore>

class TestPlaylistWorker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneJobAtATimeInOrder_data();
    void oneJobAtATimeInOrder();
    void theEndWaitsForEveryJob();
    void aLongJobIsNotWaitedFor();
    void withoutAThreadTheJobIsRefused();
};

void TestPlaylistWorker::oneJobAtATimeInOrder_data()
{
    QTest::addColumn<bool>("patient");
    QTest::newRow("each job waited for") << true;
    QTest::newRow("no job waited for") << false;
}

void TestPlaylistWorker::oneJobAtATimeInOrder()
{
    QFETCH(bool, patient);
    PlaylistWorker worker(patient ? PlaylistWorker::UntilDone : std::chrono::milliseconds(0));
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    QList<int> ran; // by the jobs, one at a time
    QList<int> taken; // by the results, here
    QList<bool> takenBeforeRunReturned;
    const QThread *const here = QThread::currentThread();
    bool elsewhere = true;
    int returns = 0; // of run()
    for (int i = 0; i < 40; ++i) {
        worker.run<int>(
            [&, i] {
                most = std::max(most.load(), ++running);
                elsewhere = elsewhere && QThread::currentThread() != here;
                QThread::usleep(200);
                ran << i;
                --running;
                return i;
            },
            [&](int result) {
                QCOMPARE(QThread::currentThread(), here);
                taken << result;
                takenBeforeRunReturned << (returns == result);
            });
        ++returns;
    }
    worker.finish();
    QVERIFY(worker.idle());
    QList<int> order;
    for (int i = 0; i < 40; ++i)
        order << i;
    QCOMPARE(ran, order);
    QCOMPARE(taken, order);
    QCOMPARE(most.load(), 1);
    QVERIFY(elsewhere);
    if (patient)
        QCOMPARE(takenBeforeRunReturned, QList<bool>(40, true));
}

// A worker that goes (the window closes) lets every job handed in finish, so
// an edit is never lost or cut short; their results are not taken.
void TestPlaylistWorker::theEndWaitsForEveryJob()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.mku"));
    std::binary_semaphore hold(0);
    bool taken = false;
    {
        PlaylistWorker worker(std::chrono::milliseconds(0));
        worker.run<int>(
            [&hold] {
                hold.acquire();
                return 0;
            },
            [&](int) { taken = true; });
        worker.run<bool>([path] { return SavePlaylist(path, { Song(u"a.mp3", u"/m/a.mp3") }); },
            [&](bool) { taken = true; });
        QVERIFY(!worker.idle());
        hold.release();
    }
    QCOMPARE(readAll(path), mkuEntry(QStringLiteral("a.mp3"), QStringLiteral("/m/a.mp3")));
    QVERIFY(!taken);
}

// A job that says it takes long (a big file) holds up run() no longer: the job
// below is let go only once run() has returned, and gives up after 30 s.
void TestPlaylistWorker::aLongJobIsNotWaitedFor()
{
    PlaylistWorker worker(std::chrono::minutes(1));
    std::binary_semaphore hold(0);
    bool letGo = false;
    worker.run<bool>(
        [&hold] {
            PlaylistWorker::takesLong();
            return hold.try_acquire_for(std::chrono::seconds(30));
        },
        [&](bool released) { letGo = released; });
    hold.release();
    worker.finish();
    QVERIFY(letGo);
}

// No thread for the worker (the process limit): the job is refused at once,
// saying why, and the next one tries again.
void TestPlaylistWorker::withoutAThreadTheJobIsRefused()
{
    PlaylistWorker worker(PlaylistWorker::UntilDone);
    QList<int> taken;
    QString why;
    {
        const ThreadStarter::Refusal refused;
        QVERIFY(!worker.run<int>([] { return 1; }, [&](int result) { taken << result; }, &why));
        worker.later([] {});
    }
    QVERIFY(!why.isEmpty());
    QVERIFY(worker.idle());
    QVERIFY(worker.run<int>([] { return 2; }, [&](int result) { taken << result; }));
    worker.finish();
    QCOMPARE(taken, QList<int> { 2 });
}

QTEST_GUILESS_MAIN(TestPlaylistWorker)
#include "tst_playlistworker.moc"
