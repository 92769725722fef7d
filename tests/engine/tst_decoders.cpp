// SPDX-License-Identifier: GPL-3.0-or-later
#include "enginefixtures.h"
#include "engine/decoder.h"
#include "doubles/memorysource.h"
#include "engine/mmc.h"
#include "engine/opendecoder.h"
#include "doubles/pulledoutput.h"

#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <sndfile.h>

using namespace EngineFixtures;

// Lengths and decoding of every kind of file the device plays.
class TestDecoders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void exactLength_data();
    void exactLength();
    void decodesTheTone_data();
    void decodesTheTone();
    void playsRf64();
    void choosesByContentNotName();
    void lengthWithoutABelievableTag_data();
    void lengthWithoutABelievableTag();
    void seeksSampleAccurately_data();
    void seeksSampleAccurately();
};

void TestDecoders::exactLength_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<int>("rate");
    const QList<Expected> all = expected();
    QVERIFY2(!all.isEmpty(), "the fixtures were not made");
    for (const Expected &entry : all)
        QTest::newRow(qPrintable(entry.file)) << entry.file << entry.frames << entry.rate;
}

void TestDecoders::exactLength()
{
    QFETCH(QString, file);
    QFETCH(qint64, frames);
    QFETCH(int, rate);
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoderForFile(path(file), &error);
    QVERIFY2(decoder, qPrintable(error));
    QCOMPARE(decoder->sampleRate(), rate);
    QCOMPARE(decoder->lengthFrames(), frames);

    // The device reports the same length in milliseconds as soon as "open" returns.
    MMC device(std::make_unique<PulledOutput>());
    device.setFileName(path(file));
    QVERIFY2(device.Command(QStringLiteral("open")), qPrintable(device.errorString()));
    QCOMPARE(device.length(), qint32(frames * 1000 / rate));
}

void TestDecoders::decodesTheTone_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("frequency");
    QTest::newRow("cbr") << QStringLiteral("cbr_tagged.mp3") << 440.0;
    QTest::newRow("untagged") << QStringLiteral("cbr_untagged.mp3") << 440.0;
    QTest::newRow("id3") << QStringLiteral("id3_tagged.mp3") << 440.0;
    QTest::newRow("mpeg-2.5 8 kHz") << QStringLiteral("rate_8000.mp3") << 300.0;
    QTest::newRow("mpeg-2 22.05 kHz") << QStringLiteral("rate_22050.mp3") << 300.0;
    QTest::newRow("pcm8") << QStringLiteral("pcm8.wav") << 660.0;
    QTest::newRow("pcm24") << QStringLiteral("pcm24.wav") << 660.0;
    QTest::newRow("float") << QStringLiteral("float32.wav") << 660.0;
    QTest::newRow("ima adpcm") << QStringLiteral("ima_adpcm.wav") << 660.0;
    QTest::newRow("ms adpcm") << QStringLiteral("ms_adpcm.wav") << 660.0;
    QTest::newRow("u-law") << QStringLiteral("ulaw.wav") << 660.0;
    QTest::newRow("a-law") << QStringLiteral("alaw.wav") << 660.0;
    QTest::newRow("extensible 6 channels") << QStringLiteral("surround.wav") << 660.0;
}

void TestDecoders::decodesTheTone()
{
    QFETCH(QString, file);
    QFETCH(double, frequency);
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoderForFile(path(file), &error);
    QVERIFY2(decoder, qPrintable(error));
    std::vector<float> all;
    std::vector<float> chunk(4096 * decoder->channels());
    qint64 count = 0;
    while ((count = decoder->read(chunk.data(), 4096)) > 0)
        all.insert(all.end(), chunk.begin(), chunk.begin() + count * decoder->channels());
    QCOMPARE(count, qint64(0));
    QCOMPARE(qint64(all.size() / decoder->channels()), decoder->lengthFrames());
    QVERIFY(std::fabs(toneFrequency(all, decoder->channels(), decoder->sampleRate()) - frequency) < 2.0);
}

void TestDecoders::playsRf64()
{
    // sox cannot write RF64; libsndfile can.
    QTemporaryDir dir;
    const QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("tone.rf64.wav")));
    SF_INFO info {};
    info.samplerate = 32000;
    info.channels = 2;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(name.constData(), SFM_WRITE, &info);
    QVERIFY(file);
    std::vector<float> tone(32000 * 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(2.0 * M_PI * 500.0 * double(i / 2) / 32000.0);
    QCOMPARE(sf_writef_float(file, tone.data(), 32000), sf_count_t(32000));
    sf_close(file);
    QFile written(QFile::decodeName(name));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.read(4) == "RF64");

    QString error;
    std::unique_ptr<Decoder> decoder = openDecoderForFile(QFile::decodeName(name), &error);
    QVERIFY2(decoder, qPrintable(error));
    QCOMPARE(decoder->lengthFrames(), qint64(32000));
    std::vector<float> all(32000 * 2);
    QCOMPARE(decoder->read(all.data(), 32000), qint64(32000));
    QVERIFY(std::fabs(toneFrequency(all, 2, 32000) - 500.0) < 2.0);
}

void TestDecoders::choosesByContentNotName()
{
    // A WAV's bytes and an MP3's bytes, each as the other's kind would be named.
    QString error;
    std::unique_ptr<Decoder> wav
        = openDecoder(std::make_unique<MemorySource>(bytes(QStringLiteral("pcm16.wav"))), &error);
    QVERIFY2(wav, qPrintable(error));
    QCOMPARE(wav->lengthFrames(), qint64(44100));
    std::unique_ptr<Decoder> mp3
        = openDecoder(std::make_unique<MemorySource>(bytes(QStringLiteral("cbr_tagged.mp3"))), &error);
    QVERIFY2(mp3, qPrintable(error));
    QCOMPARE(mp3->lengthFrames(), qint64(132300));

    // Junk before the first frame is skipped.
    QByteArray junk(3000, 'x');
    std::unique_ptr<Decoder> afterJunk = openDecoder(
        std::make_unique<MemorySource>(junk + bytes(QStringLiteral("cbr_untagged.mp3"))), &error);
    QVERIFY2(afterJunk, qPrintable(error));
    QCOMPARE(afterJunk->lengthFrames(), expectedFor(QStringLiteral("cbr_untagged.mp3")).frames);
}

void TestDecoders::lengthWithoutABelievableTag_data()
{
    // The Info tag of a CBR file, damaged: its length must come from a scan.
    QTest::addColumn<QByteArray>("content");
    const QByteArray good = bytes(QStringLiteral("cbr_tagged.mp3"));
    const qsizetype tag = good.indexOf("Info");
    QVERIFY(tag > 0 && tag < 64);
    QByteArray absurd = good;
    absurd.replace(tag + 8, 4, QByteArray("\x7f\xff\xff\xff", 4));
    QTest::newRow("frame count beyond the file") << absurd;
    QByteArray noCount = good;
    noCount[tag + 7] = char(noCount[tag + 7] & ~1);
    QTest::newRow("frame count flag cleared") << noCount;
}

void TestDecoders::lengthWithoutABelievableTag()
{
    QFETCH(QByteArray, content);
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoder(std::make_unique<MemorySource>(content), &error);
    QVERIFY2(decoder, qPrintable(error));
    // From a scan: what plays, near the true 3 s (with the encoder's delay and
    // padding, which a broken tag no longer tells), not the tag's nonsense.
    QVERIFY2(std::llabs(decoder->lengthFrames() - 132300) <= 2 * 1152,
        qPrintable(QString::number(decoder->lengthFrames())));
    std::vector<float> chunk(4096 * decoder->channels());
    qint64 decoded = 0, count = 0;
    while ((count = decoder->read(chunk.data(), 4096)) > 0)
        decoded += count;
    QCOMPARE(decoded, decoder->lengthFrames());
}

void TestDecoders::seeksSampleAccurately_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("mp3") << QStringLiteral("onset.mp3");
    QTest::newRow("wav") << QStringLiteral("onset.wav");
}

void TestDecoders::seeksSampleAccurately()
{
    // The tone starts at 90 s; a seek to 89.95 s must hear it 50 ms later.
    QFETCH(QString, file);
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoderForFile(path(file), &error);
    QVERIFY2(decoder, qPrintable(error));
    const int rate = decoder->sampleRate();
    QVERIFY(decoder->seek(qint64(rate) * 8995 / 100));
    std::vector<float> frames(rate / 10 * decoder->channels());
    qint64 got = 0;
    while (got < rate / 10) {
        const qint64 count = decoder->read(frames.data() + got * decoder->channels(), rate / 10 - got);
        QVERIFY(count > 0);
        got += count;
    }
    qint64 onset = -1;
    for (qint64 i = 0; i < got && onset < 0; ++i)
        if (std::fabs(frames[i * decoder->channels()]) > 0.05f)
            onset = i;
    QVERIFY(onset >= 0);
    const double onsetMs = onset * 1000.0 / rate;
    QVERIFY2(std::fabs(onsetMs - 50.0) <= 10.0, qPrintable(QString::number(onsetMs)));
}

QTEST_GUILESS_MAIN(TestDecoders)
#include "tst_decoders.moc"
