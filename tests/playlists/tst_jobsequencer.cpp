// SPDX-License-Identifier: GPL-3.0-or-later
// The order of the library's steps, without a widget: steps made while a job
// is under way wait for it and run in the order made, two choices in a row
// that wait come to one, and results that come after the sequencer is gone
// are dropped.
#include "engine/device/threadstarter.h"
#include "playlists/jobsequencer.h"
#include "playlists/playlistworker.h"

#include <QTest>
#include <memory>
#include <semaphore>

class TestJobSequencer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stepsWaitForTheJobsBeforeThem_data();
    void stepsWaitForTheJobsBeforeThem();
    void resultsAfterTheEndAreDropped();
    void aJobWithoutAThreadFailsAtOnce();
};

void TestJobSequencer::stepsWaitForTheJobsBeforeThem_data()
{
    // Steps: "J" starts a job that waits until the end; "C1" is a choice, "O1"
    // another step, each saying its name when it runs; "S1" is a step that
    // starts a job of its own, whose result says "s1".
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("atOnce"); // what ran before the first job was let go
    QTest::addColumn<QString>("ran"); // what ran in all, in order
    QTest::addColumn<bool>("choiceWaits"); // before the job is let go

    QTest::newRow("with nothing under way, at once") << "O1 C1"
                                                     << "O1 C1"
                                                     << "O1 C1" << false;
    QTest::newRow("after the job, in the order made") << "J O1 C1 O2"
                                                      << ""
                                                      << "J O1 C1 O2" << false;
    QTest::newRow("a choice first") << "J C1 O1"
                                    << ""
                                    << "J C1 O1" << true;
    QTest::newRow("of two choices in a row, the later") << "J C1 C2 O1 C3 C4"
                                                        << ""
                                                        << "J C2 O1 C4" << true;
    QTest::newRow("a step's own job holds those after it") << "O1 J S1 O2"
                                                           << "O1"
                                                           << "O1 J S1 s1 O2" << false;
}

void TestJobSequencer::stepsWaitForTheJobsBeforeThem()
{
    QFETCH(QString, steps);
    QFETCH(QString, atOnce);
    QFETCH(QString, ran);
    QFETCH(bool, choiceWaits);
    PlaylistWorker worker(std::chrono::milliseconds(0)); // no job is waited for
    JobSequencer jobs(worker);
    QStringList said;
    std::binary_semaphore hold(0);
    bool held = false;
    for (const QString &step : steps.split(u' ')) {
        const auto say = [&said, step] { said << step; };
        if (step == u"J") {
            held = true;
            jobs.start<int>(
                [&hold] {
                    hold.acquire();
                    return 0;
                },
                [say](int) { say(); }, [](const QString &) { return -1; });
        } else if (step.startsWith(u'S')) {
            jobs.whenIdle(JobSequencer::Step::Other, [&jobs, &said, step] {
                said << step;
                jobs.start<int>([] { return 0; }, [&said, step](int) { said << step.toLower(); },
                    [](const QString &) { return -1; });
            });
        } else {
            jobs.whenIdle(
                step.startsWith(u'C') ? JobSequencer::Step::Choice : JobSequencer::Step::Other, say);
        }
    }
    QCOMPARE(said.join(u' '), atOnce);
    QCOMPARE(jobs.idle(), !held);
    QCOMPARE(jobs.choiceWaits(), choiceWaits);
    hold.release();
    worker.finish();
    QCOMPARE(said.join(u' '), ran);
    QVERIFY(jobs.idle());
}

void TestJobSequencer::resultsAfterTheEndAreDropped()
{
    PlaylistWorker worker(std::chrono::milliseconds(0));
    bool taken = false;
    std::binary_semaphore hold(0);
    {
        JobSequencer jobs(worker);
        jobs.start<int>(
            [&hold] {
                hold.acquire();
                return 0;
            },
            [&taken](int) { taken = true; }, [](const QString &) { return -1; });
    }
    hold.release();
    worker.finish();
    QVERIFY(!taken);
}

// No thread for the worker (the process limit): the job's result is the one
// its failure makes, taken at once, and the steps after it run.
void TestJobSequencer::aJobWithoutAThreadFailsAtOnce()
{
    PlaylistWorker worker(PlaylistWorker::UntilDone);
    JobSequencer jobs(worker);
    QStringList said;
    {
        const ThreadStarter::Refusal refused;
        jobs.start<QString>([] { return QStringLiteral("read"); },
            [&said](const QString &result) { said << result; }, [](const QString &why) { return why; });
    }
    jobs.whenIdle(JobSequencer::Step::Other, [&said] { said << QStringLiteral("next"); });
    QCOMPARE(said.size(), 2);
    QVERIFY2(said.first().startsWith(QStringLiteral("no thread could be started for it (")),
        qPrintable(said.first()));
    QCOMPARE(said.last(), QStringLiteral("next"));
    QVERIFY(jobs.idle());
}

QTEST_GUILESS_MAIN(TestJobSequencer)
#include "tst_jobsequencer.moc"
