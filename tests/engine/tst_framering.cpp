// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/framering.h"

#include <QTest>
#include <algorithm>
#include <cstring>
#include <thread>

namespace {

// Puts up to `frames` frames in as the decode thread does, through the write
// region, which ends at the end of the ring; returns how many fit.
std::size_t put(FrameRing &ring, const float *source, std::size_t frames)
{
    const auto channels = static_cast<std::size_t>(ring.channels());
    std::size_t done = 0;
    while (done < frames) {
        std::size_t room = 0;
        float *region = ring.writeRegion(&room);
        const std::size_t count = std::min(room, frames - done);
        if (count == 0)
            break;
        std::memcpy(region, source + done * channels, count * channels * sizeof(float));
        ring.commitWrite(count);
        done += count;
    }
    return done;
}

} // namespace

// The ring between the decode thread and the audio callback.
class TestFrameRing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void capacityIsAPowerOfTwo();
    void wrapsAroundAndKeepsOrder();
    void carriesEveryFrameAcrossThreads();
};

void TestFrameRing::capacityIsAPowerOfTwo()
{
    FrameRing ring(1000, 2);
    QCOMPARE(ring.capacity(), std::size_t(1024));
    QCOMPARE(ring.writable(), std::size_t(1024));
    QCOMPARE(ring.readable(), std::size_t(0));
}

void TestFrameRing::wrapsAroundAndKeepsOrder()
{
    FrameRing ring(8, 2);
    float in[12 * 2];
    for (int i = 0; i < 24; ++i)
        in[i] = float(i);
    QCOMPARE(put(ring, in, 6), std::size_t(6));
    float out[12 * 2] = {};
    QCOMPARE(ring.read(out, 5), std::size_t(5));
    QCOMPARE(put(ring, in + 12, 6), std::size_t(6)); // frames 6 to 11, across the end
    QCOMPARE(ring.writable(), std::size_t(1));
    QCOMPARE(put(ring, in, 3), std::size_t(1)); // only one more fits
    QCOMPARE(ring.readable(), std::size_t(8));
    QCOMPARE(ring.read(out, 12), std::size_t(8));
    QCOMPARE(out[0], 10.0f); // frame 5 of the first write
    QCOMPARE(out[2], 12.0f); // then the second write from its start
    QCOMPARE(out[13], 23.0f);
    QCOMPARE(out[14], 0.0f);
    QCOMPARE(ring.read(out, 1), std::size_t(0));
}

void TestFrameRing::carriesEveryFrameAcrossThreads()
{
    constexpr std::size_t total = 200000;
    FrameRing ring(256, 1);
    std::thread producer([&] {
        float chunk[100];
        std::size_t next = 0;
        while (next < total) {
            const std::size_t count = std::min<std::size_t>(100, total - next);
            for (std::size_t i = 0; i < count; ++i)
                chunk[i] = float(next + i);
            std::size_t written = 0;
            while (written < count) {
                written += put(ring, chunk + written, count - written);
                if (written < count)
                    std::this_thread::yield();
            }
            next += count;
        }
    });
    std::size_t expected = 0;
    bool inOrder = true;
    float chunk[64];
    while (expected < total) {
        const std::size_t count = ring.read(chunk, 64);
        for (std::size_t i = 0; i < count; ++i)
            inOrder = inOrder && chunk[i] == float(expected + i);
        expected += count;
        if (count == 0)
            std::this_thread::yield();
    }
    producer.join();
    QVERIFY(inOrder);
    QCOMPARE(ring.readable(), std::size_t(0));
}

QTEST_GUILESS_MAIN(TestFrameRing)
#include "tst_framering.moc"
