// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/link/feedmemory.h"
#include "engine/link/feedwriter.h"
#include "engine/link/wakeword.h"
#include "engine/player/playbackfeed.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

// Tests the ring of float frames that joins a FeedWriter to a PlaybackFeed. Each test makes a
// feed, builds a writer on the memory behind it, copies frames in through put() and takes them out
// with render(). Two tests also change the control block directly, to play a writer whose counts
// or format cannot be believed. Samples stay within -1 to 1 wherever they must come back
// unchanged, because render() clamps them.
const std::atomic<float> Unity { 1.0f };

std::shared_ptr<PlaybackFeed> makeFeed(std::size_t frames, int channels)
{
    // The address of Unity is passed, not its value, so it has to outlive the feeds; namespace
    // scope sees to that.
    return PlaybackFeed::create(44100, channels, frames, &Unity, std::make_shared<WakeWord>());
}

// Puts up to `frames` frames in as a song's decoder does, through the write
// region, which ends at the end of the ring; returns how many fit.
std::size_t put(FeedWriter &writer, const float *source, std::size_t frames)
{
    const auto channels = static_cast<std::size_t>(writer.channels());
    std::size_t done = 0;
    // One pass is not enough when the frames cross the end of the ring. With 8 frames of capacity
    // and the next write at frame 6, six frames go in as 2 and then 4.
    while (done < frames) {
        std::size_t room = 0;
        float *region = writer.writeRegion(&room);
        const std::size_t count = std::min(room, frames - done);
        // No room means the ring is full. Nothing drains it during this call in the
        // single-threaded tests, so waiting here would never end; the short count lets the caller
        // decide.
        if (count == 0)
            break;
        std::memcpy(region, source + done * channels, count * channels * sizeof(float));
        // Committing makes the frames readable, so it must follow the copy, or a reader on another
        // thread could take samples not yet written.
        writer.commit(count);
        done += count;
    }
    return done;
}

} // namespace

// A feed's memory between a song's decoder (here or in another process) and
// the output's thread.
class TestFeedMemory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void capacityIsAPowerOfTwo();
    void wrapsAroundAndKeepsOrder();
    void carriesEveryFrameAcrossThreads();
    void takesNoMoreThanTheRingHolds_data();
    void takesNoMoreThanTheRingHolds();
    void clampsWhatTheDecoderWrote();
    void attachesOnlyToAFeed_data();
    void attachesOnlyToAFeed();
};

void TestFeedMemory::capacityIsAPowerOfTwo()
{
    const auto feed = makeFeed(1000, 2);
    QVERIFY(feed);
    QCOMPARE(feed->memory()->capacity(), std::size_t(1024));
    FeedWriter writer(feed->memory(), [] {});
    QCOMPARE(writer.writable(), std::size_t(1024));
    QCOMPARE(feed->readable(), std::size_t(0));
    // No feed of a format no output takes.
    QVERIFY(!makeFeed(1000, 0));
    // Both a channel count of 0 and one of 9 give a null feed.
    QVERIFY(!makeFeed(1000, 9));
}

void TestFeedMemory::wrapsAroundAndKeepsOrder()
{
    // 8 is already a power of two, so the ring wraps exactly where the numbers below expect it.
    const auto feed = makeFeed(8, 2);
    FeedWriter writer(feed->memory(), [] {});
    float in[12 * 2];
    for (int i = 0; i < 24; ++i)
        in[i] = float(i) / 100.0f;
    QCOMPARE(put(writer, in, 6), std::size_t(6));
    float out[12 * 2] = {};
    // Leaves one frame unread, frame 5, and the next write two frames before the end.
    QCOMPARE(feed->render(out, 5), std::size_t(5));
    QCOMPARE(put(writer, in + 12, 6), std::size_t(6)); // frames 6 to 11, across the end
    // 1 frame left over and 6 new ones fill 7 of the 8.
    QCOMPARE(writer.writable(), std::size_t(1));
    QCOMPARE(put(writer, in, 3), std::size_t(1)); // only one more fits
    QCOMPARE(feed->readable(), std::size_t(8));
    QCOMPARE(feed->render(out, 12), std::size_t(8));
    QCOMPARE(out[0], 0.10f); // frame 5 of the first write
    QCOMPARE(out[2], 0.12f); // then the second write from its start
    // Frame 6 of the output, second channel: one old frame comes before it, so it is the last
    // sample of the second write, in[23].
    QCOMPARE(out[13], 0.23f);
    QCOMPARE(out[16], 0.0f); // silence where the ring ran short
    QCOMPARE(feed->render(out, 1), std::size_t(0));
    // 5 and 8 frames were handed out; the silence that filled up short reads is not counted.
    QCOMPARE(feed->handed(), qint64(13));
}

void TestFeedMemory::carriesEveryFrameAcrossThreads()
{
    constexpr std::size_t total = 200000;
    // The ring is far smaller than the total, so it wraps some 780 times and both sides run into a
    // full or an empty ring.
    const auto feed = makeFeed(256, 1);
    FeedWriter writer(feed->memory(), [] {});
    std::thread producer([&] {
        float chunk[100];
        std::size_t next = 0;
        while (next < total) {
            const std::size_t count = std::min<std::size_t>(100, total - next);
            // The values repeat every 1000 frames, which keeps them below 1 and exact to compare.
            // A slip of one ring length, 256 frames, still changes the value.
            for (std::size_t i = 0; i < count; ++i)
                chunk[i] = float((next + i) % 1000) / 1000.0f;
            std::size_t written = 0;
            while (written < count) {
                // Adding written to the pointer counts samples, which equals frames only because
                // this feed is mono.
                written += put(writer, chunk + written, count - written);
                if (written < count)
                    std::this_thread::yield();
            }
            next += count;
        }
    });
    std::size_t expected = 0;
    // Gathered in a flag and checked after the join: a failing QVERIFY returns at once, and
    // destroying a thread that is still joinable ends the program.
    bool inOrder = true;
    float chunk[64];
    while (expected < total) {
        const std::size_t count = feed->render(chunk, 64);
        for (std::size_t i = 0; i < count; ++i)
            inOrder = inOrder && chunk[i] == float((expected + i) % 1000) / 1000.0f;
        expected += count;
        if (count == 0)
            std::this_thread::yield();
    }
    producer.join();
    QVERIFY(inOrder);
    QCOMPARE(feed->readable(), std::size_t(0));
}

void TestFeedMemory::takesNoMoreThanTheRingHolds_data()
{
    // What the decoder's side says it wrote, against what was taken.
    QTest::addColumn<qint64>("ahead");
    QTest::addColumn<std::size_t>("taken");
    // The limit itself: 10 frames were taken before, so a count of 26 leaves exactly 16 to read.
    QTest::newRow("the whole ring") << qint64(16) << std::size_t(16);
    // 27 less 10 is one too many, and then nothing is taken, rather than the 16 that would fit.
    QTest::newRow("more than the ring holds") << qint64(17) << std::size_t(0);
    QTest::newRow("far more") << qint64(1) << std::size_t(0); // set below to a huge count
    // A count of 7 lies behind the 10 already taken; in unsigned arithmetic the difference is
    // huge, not negative.
    QTest::newRow("less than was taken") << qint64(-3) << std::size_t(0);
}

void TestFeedMemory::takesNoMoreThanTheRingHolds()
{
    QFETCH(qint64, ahead);
    QFETCH(std::size_t, taken);
    const auto feed = makeFeed(16, 2);
    FeedMemory::Control &control = feed->memory()->control();
    FeedWriter writer(feed->memory(), [] {});
    float in[10 * 2];
    std::fill(std::begin(in), std::end(in), 0.25f);
    // Filled and emptied once, so that both counts stand at 10 and not at zero when the false
    // count arrives.
    put(writer, in, 10);
    float out[64 * 2];
    QCOMPARE(feed->render(out, 10), std::size_t(10));
    // A decoder that lies about its count (a confined one gone wrong).
    const std::uint64_t written = QTest::currentDataTag() == QByteArray("far more")
        ? std::uint64_t(1) << 62
        : std::uint64_t(qint64(10) + ahead);
    control.written.store(written);
    QCOMPARE(feed->readable(), taken);
    QCOMPARE(feed->render(out, 64), taken);
    // A refused count is not passed on either: the feed still reports 10, while the accepted one
    // gives 26.
    QCOMPARE(feed->written(), qint64(10 + taken));
}

void TestFeedMemory::clampsWhatTheDecoderWrote()
{
    const auto feed = makeFeed(16, 1);
    FeedWriter writer(feed->memory(), [] {});
    // NaN needs its own case, since every ordered comparison with it is false; it becomes silence,
    // while the infinities go to the nearest limit.
    const float in[] = { 0.5f, 3.0f, -7.0f, std::nanf(""), INFINITY, -INFINITY };
    QCOMPARE(put(writer, in, 6), std::size_t(6));
    float out[6];
    QCOMPARE(feed->render(out, 6), std::size_t(6));
    const float expected[] = { 0.5f, 1.0f, -1.0f, 0.0f, 1.0f, -1.0f };
    for (int i = 0; i < 6; ++i)
        QCOMPARE(out[i], expected[i]);
}

void TestFeedMemory::attachesOnlyToAFeed_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("attaches");
    QTest::newRow("the feed as made") << QString() << true;
    QTest::newRow("another mark") << QStringLiteral("mark") << false;
    // 1024 frames of 8 floats need 32768 bytes, where the ring was made for 8192.
    QTest::newRow("more channels than its size holds") << QStringLiteral("channels") << false;
    // 1000 frames would fit in the memory, so only the power-of-two rule can refuse this one.
    QTest::newRow("a ring of no power of two") << QStringLiteral("capacity") << false;
    QTest::newRow("a memfd of a few bytes") << QStringLiteral("small") << false;
}

void TestFeedMemory::attachesOnlyToAFeed()
{
    QFETCH(QString, change);
    QFETCH(bool, attaches);
    const auto feed = makeFeed(1024, 2);
    FeedMemory::Control &control = feed->memory()->control();
    // A duplicate, so that closing it for the small memfd leaves the feed's own descriptor open.
    int descriptor = ::dup(feed->memory()->descriptor());
    if (change == u"mark")
        control.mark = 0;
    else if (change == u"channels")
        control.channels = 8;
    else if (change == u"capacity")
        control.capacityFrames = 1000;
    else if (change == u"small") {
        ::close(descriptor);
        descriptor = ::memfd_create("small", MFD_CLOEXEC);
        QCOMPARE(::ftruncate(descriptor, 100), 0);
    }
    const std::shared_ptr<FeedMemory> attached = FeedMemory::attach(descriptor);
    QCOMPARE(bool(attached), attaches);
    if (!attached)
        return;
    // Only a descriptor was passed to attach(), so the format has to come from the shared memory
    // itself.
    QCOMPARE(attached->channels(), 2);
    QCOMPARE(attached->sampleRate(), 44100);
    QCOMPARE(attached->capacity(), std::size_t(1024));
    // One memory: what is written through the other mapping is read here.
    FeedWriter writer(attached, [] {});
    const float in[] = { 0.1f, 0.2f };
    QCOMPARE(put(writer, in, 1), std::size_t(1));
    float out[2];
    QCOMPARE(feed->render(out, 1), std::size_t(1));
    QCOMPARE(out[1], 0.2f);
}

QTEST_GUILESS_MAIN(TestFeedMemory)
#include "tst_feedmemory.moc"
