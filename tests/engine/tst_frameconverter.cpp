// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/songs/frameconverter.h"

#include <QTest>
#include <cmath>
#include <vector>

// Checks the two steps that fit a song to a feed: mapChannels(), which turns interleaved frames
// from one channel count to another, and FrameConverter, which also changes the rate. The first is
// compared sample by sample with small tables, the second by the length and pitch of a converted
// tone. The declaration here lets the tables hold vectors of samples as test data.
Q_DECLARE_METATYPE(std::vector<float>)

// A song's frames in the format of the feed it was joined to.
class TestFrameConverter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mapsChannels_data();
    void mapsChannels();
    void convertsTheRateWhole_data();
    void convertsTheRateWhole();
};

void TestFrameConverter::mapsChannels_data()
{
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<std::vector<float>>("frames");
    QTest::addColumn<std::vector<float>>("mapped");
    QTest::newRow("the same count") << 2 << 2 << std::vector<float> { 0.1f, 0.2f, 0.3f, 0.4f }
                                    << std::vector<float> { 0.1f, 0.2f, 0.3f, 0.4f };
    QTest::newRow("mono to stereo") << 1 << 2 << std::vector<float> { 0.5f, -0.25f }
                                    << std::vector<float> { 0.5f, 0.5f, -0.25f, -0.25f };
    // Each pair is averaged: 1.0 and 0.0 give 0.5. A plain sum would turn the second pair into
    // -1.0.
    QTest::newRow("stereo to mono") << 2 << 1 << std::vector<float> { 1.0f, 0.0f, -0.5f, -0.5f }
                                    << std::vector<float> { 0.5f, -0.5f };
    // With every input at full scale, each output must be exactly 1.0, so the shares mixed into
    // one side add up to one.
    QTest::newRow("six to two: never louder")
        << 6 << 2 << std::vector<float> { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }
        << std::vector<float> { 1.0f, 1.0f };
}

void TestFrameConverter::mapsChannels()
{
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(std::vector<float>, frames);
    QFETCH(std::vector<float>, mapped);
    std::vector<float> result(mapped.size());
    // The count is in frames, not samples: 4 stereo samples are 2 frames. The result must already
    // have its full size, since only a bare pointer is passed.
    mapChannels(frames.data(), qint64(frames.size()) / in, in, out, result.data());
    QCOMPARE(result, mapped);
}

void TestFrameConverter::convertsTheRateWhole_data()
{
    QTest::addColumn<int>("inRate");
    QTest::addColumn<int>("inChannels");
    QTest::addColumn<int>("outRate");
    QTest::addColumn<int>("outChannels");
    QTest::newRow("48 kHz stereo to 44.1 kHz stereo") << 48000 << 2 << 44100 << 2;
    QTest::newRow("22.05 kHz mono to 44.1 kHz stereo") << 22050 << 1 << 44100 << 2;
    // Equal rates, so only the channel count changes.
    QTest::newRow("44.1 kHz mono to 44.1 kHz stereo") << 44100 << 1 << 44100 << 2;
}

// A second of a tone comes out a second long at the new rate, at its pitch,
// in pieces of any size.
void TestFrameConverter::convertsTheRateWhole()
{
    QFETCH(int, inRate);
    QFETCH(int, inChannels);
    QFETCH(int, outRate);
    QFETCH(int, outChannels);
    QString error;
    const std::unique_ptr<FrameConverter> converter
        = FrameConverter::create(inRate, inChannels, outRate, outChannels, &error);
    QVERIFY2(converter, qPrintable(error));
    // One second of interleaved samples. The whole-number division by the channel count below
    // gives all channels of a frame the same value.
    std::vector<float> tone(std::size_t(inRate) * std::size_t(inChannels));
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * float(std::sin(2 * M_PI * 441.0 * double(i / std::size_t(inChannels)) / inRate));
    std::vector<float> out;
    for (std::size_t at = 0; at < std::size_t(inRate);) {
        // 777 divides none of the input rates, so the last piece is shorter: 603 frames at 48000.
        const std::size_t piece = std::min<std::size_t>(777, std::size_t(inRate) - at);
        QVERIFY(converter->convert(tone.data() + at * std::size_t(inChannels), qint64(piece), &out));
        at += piece;
    }
    // Without the flush, the frames the converter still holds would be missing from the exact
    // length checked next.
    QVERIFY(converter->flush(&out));
    QCOMPARE(out.size(), std::size_t(outRate) * std::size_t(outChannels));
    // Rising crossings of the middle, in the first channel, in the middle of the second.
    int crossings = 0;
    // Only the middle half is counted, away from the start and end of the conversion. Starting one
    // frame later keeps the look back at the previous frame inside that half.
    for (std::size_t frame = std::size_t(outRate) / 4 + 1; frame < std::size_t(outRate) * 3 / 4; ++frame)
        crossings += out[(frame - 1) * std::size_t(outChannels)] < 0 && out[frame * std::size_t(outChannels)] >= 0;
    // 441 Hz over half a second is 220.5 periods with one rising crossing each, so the count
    // depends on the phase by one.
    QVERIFY2(std::abs(crossings - 220) <= 1, qPrintable(QString::number(crossings)));
}

QTEST_APPLESS_MAIN(TestFrameConverter)
#include "tst_frameconverter.moc"
