// SPDX-License-Identifier: GPL-3.0-or-later
#include "doubles/memorysource.h"
#include "doubles/pulledoutput.h"
#include "engine/decoding/decoder.h"
#include "engine/decoding/filekind.h"
#include "engine/decoding/mpegheader.h"
#include "engine/decoding/opendecoder.h"
#include "engine/decoding/resampler.h"
#include "engine/output/mixervolume.h"
#include "engine/player/mmc.h"
#include "engine/sources/bufferedsource.h"
#include "enginefixtures.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <pulse/volume.h>
#include <sndfile.h>

using namespace EngineFixtures;

namespace {

// Every frame of a decoder from where it stands, interleaved.
std::vector<float> decodeAll(Decoder &decoder, qint64 *last = nullptr)
{
    std::vector<float> all;
    std::vector<float> chunk(4096 * std::size_t(decoder.channels()));
    qint64 count = 0;
    while ((count = decoder.read(chunk.data(), 4096)) > 0)
        all.insert(all.end(), chunk.begin(), chunk.begin() + count * decoder.channels());
    if (last)
        *last = count;
    return all;
}

// The next `count` frames of a decoder, interleaved; fewer when it ends or fails first.
std::vector<float> readFrames(Decoder &decoder, qint64 count)
{
    const int channels = decoder.channels();
    std::vector<float> frames(std::size_t(count * channels));
    qint64 got = 0;
    while (got < count) {
        const qint64 read = decoder.read(frames.data() + got * channels, count - got);
        if (read <= 0)
            break;
        got += read;
    }
    frames.resize(std::size_t(got * channels));
    return frames;
}

// `count` frames of the first channel from `from` on.
std::vector<float> firstChannel(const std::vector<float> &frames, int channels, qint64 from, qint64 count)
{
    std::vector<float> result;
    for (qint64 i = from; i < from + count && std::size_t(i * channels) < frames.size(); ++i)
        result.push_back(frames[std::size_t(i * channels)]);
    return result;
}

// A source that counts the bytes read from it.
class CountingSource : public MemorySource
{
public:
    using MemorySource::MemorySource;
    qint64 read(void *buffer, qint64 size) override
    {
        const qint64 count = MemorySource::read(buffer, size);
        bytesRead += std::max<qint64>(0, count);
        return count;
    }
    qint64 bytesRead = 0;
};

// Writes `content` to a file in `dir` and says whether the window's sniffing of
// dropped files takes it for a song.
bool sniffedAsSong(const QTemporaryDir &dir, const QByteArray &content)
{
    QFile file(dir.filePath(QStringLiteral("song.mp3")));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return isMp3OrWavFile(file.fileName());
}

} // namespace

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
    void knowsMp3ByChainedFrames_data();
    void knowsMp3ByChainedFrames();
    void refusesWhatCannotPlay_data();
    void refusesWhatCannotPlay();
    void playsAStreamWhoseRateChanges_data();
    void playsAStreamWhoseRateChanges();
    void readsAnUntaggedStreamOnce_data();
    void readsAnUntaggedStreamOnce();
    void seeksToTheSameSamples_data();
    void seeksToTheSameSamples();
    void resamplerKeepsTheSignal_data();
    void resamplerKeepsTheSignal();
    void shapesFromTheWild_data();
    void shapesFromTheWild();
    void resyncsOverDamageOnly_data();
    void resyncsOverDamageOnly();
    void lengthWithoutABelievableTag_data();
    void lengthWithoutABelievableTag();
    void seeksSampleAccurately_data();
    void seeksSampleAccurately();
    void gainFollowsTheMixersCurve_data();
    void gainFollowsTheMixersCurve();
};

void TestDecoders::exactLength_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<int>("rate");
    const QList<Expected> all = expected();
    // expected() gives an empty list when its file cannot be read, and then no file would be
    // checked at all.
    QVERIFY2(!all.isEmpty(), "the fixtures were not made");
    for (const Expected &entry : all)
        QTest::newRow(qPrintable(entry.file)) << entry.file << entry.frames << entry.rate;
}

// Checks the length twice: in frames from the decoder alone, then in milliseconds through the
// whole device, with an output that needs no sound card.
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

    // The device reports the same length in milliseconds once its decode thread has read it.
    MMC device(std::make_unique<PulledOutput>());
    // The spy is connected before the open command, since the signal may come at any time after
    // it.
    QSignalSpy known(&device, &MediaDevice::lengthKnown);
    device.setFileName(path(file));
    QVERIFY2(device.Command(QStringLiteral("open")), qPrintable(device.errorString()));
    QVERIFY(known.wait(5000));
    // The division drops the fraction: 132300 frames at 44100 Hz are 3000 ms, and 100 frames are 2
    // ms. The product is 64-bit, so long files do not overflow it.
    QCOMPARE(known.first().first().toInt(), qint32(frames * 1000 / rate));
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

// Decodes the whole file and checks both how much came out and what it sounds like. The pitch
// shows a wrong sample format, channel order or rate that a frame count alone would let through.
void TestDecoders::decodesTheTone()
{
    QFETCH(QString, file);
    QFETCH(double, frequency);
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoderForFile(path(file), &error);
    QVERIFY2(decoder, qPrintable(error));
    std::vector<float> all;
    // read() counts in frames and the buffer in samples, hence the factor of the channels here and
    // in the copy below.
    std::vector<float> chunk(4096 * decoder->channels());
    qint64 count = 0;
    while ((count = decoder->read(chunk.data(), 4096)) > 0)
        all.insert(all.end(), chunk.begin(), chunk.begin() + count * decoder->channels());
    // The loop ends on a negative count too, so this tells the end of the stream from a failure.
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
    // The index runs over interleaved samples, so i / 2 is the frame and both channels get the
    // same value.
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(2.0 * M_PI * 500.0 * double(i / 2) / 32000.0);
    QCOMPARE(sf_writef_float(file, tone.data(), 32000), sf_count_t(32000));
    // The file must be closed before it is read back, so that its header and data are complete on
    // disk.
    sf_close(file);
    QFile written(QFile::decodeName(name));
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Without this check the test could pass on a plain RIFF file and say nothing about RF64.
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
    // The source gets bytes and no name, so the content alone can decide which decoder is made.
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
    // The junk holds no 0xFF, the byte an MPEG frame header begins with, so no false frame can
    // start inside it.
    std::unique_ptr<Decoder> afterJunk = openDecoder(
        std::make_unique<MemorySource>(junk + bytes(QStringLiteral("cbr_untagged.mp3"))), &error);
    QVERIFY2(afterJunk, qPrintable(error));
    QCOMPARE(afterJunk->lengthFrames(), expectedFor(QStringLiteral("cbr_untagged.mp3")).frames);
}

void TestDecoders::knowsMp3ByChainedFrames_data()
{
    // An MP3 is known by a run of chained frames (at least three, or all there
    // are), after any ID3v2 tag; a file that starts as a container of another
    // kind is none, whatever its payload looks like. What is refused never plays:
    // libmpg123 would make full-scale noise of it.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("known");
    QTest::addColumn<double>("frequency"); // of what plays; 0: not a tone
    const QByteArray mp3 = bytes(QStringLiteral("cbr_untagged.mp3"));
    const QByteArray low = bytes(QStringLiteral("rate_22050.mp3"));
    QVERIFY(!mp3.isEmpty() && !low.isEmpty());
    // Bytes as a Speex stream holds them: noise, with pairs of headers that chain
    // (417 bytes apart), never three.
    QRandomGenerator generator(3);
    QByteArray pairs(60000, Qt::Uninitialized);
    for (char &byte : pairs)
        byte = char(generator.bounded(256));
    for (int at = 100; at + 421 < pairs.size(); at += 1500) {
        pairs.replace(at, 4, QByteArray("\xff\xfb\x90\x64", 4));
        pairs.replace(at + 417, 4, QByteArray("\xff\xfb\x90\x64", 4));
    }
    const QByteArray oggPage = QByteArray("OggS\0\x02", 6) + QByteArray(8, '\0') + littleEndian(1)
        + littleEndian(0) + QByteArray(4, '\0') + QByteArray("\x01\xff", 2);
    QTest::newRow("ogg page of noise with pairs of headers") << (oggPage + pairs) << false << 0.0;
    QTest::newRow("the same noise alone") << pairs << false << 0.0;
    QTest::newRow("ogg page before mp3 frames") << (oggPage + mp3) << false << 0.0;
    QTest::newRow("flac before mp3 frames") << (QByteArray("fLaC\0\0\0\x22", 8) + mp3) << false << 0.0;
    QTest::newRow("mp4 before mp3 frames")
        << (QByteArray("\0\0\0\x20", 4) + "ftypM4A " + QByteArray(20, '\0') + mp3) << false << 0.0;
    QTest::newRow("ogg after an id3v2 tag")
        << (id3v2(3, QByteArray(100, '\0')) + oggPage + pairs) << false << 0.0;
    // A file of fewer frames is an MP3 when they are all of it.
    const auto frameEnd = [&](qsizetype at) {
        MpegHeader header;
        return MpegHeader::parse(reinterpret_cast<const unsigned char *>(mp3.constData()) + at, &header)
            ? at + header.frameBytes
            : at;
    };
    const qsizetype two = frameEnd(frameEnd(0));
    QVERIFY(two > 400);
    QTest::newRow("two frames alone") << mp3.left(two) << true << 0.0;
    QTest::newRow("two frames and noise") << (mp3.left(two) + pairs.left(400)) << false << 0.0;
    // A tag that says it is longer than it is: the stream is looked for from its
    // end, then from just after its header.
    QByteArray overreaching = id3v2(3, QByteArray(1058, 'A')) + low;
    overreaching[9] = char(overreaching[9] + 2);
    QTest::newRow("id3v2 tag reaching 2 bytes into the first frame") << overreaching << true << 300.0;
    QByteArray beyond = id3v2(3, QByteArray(1058, 'A')) + low;
    beyond[7] = 0x7F;
    QTest::newRow("id3v2 tag reaching past the end of the file") << beyond << true << 300.0;
}

void TestDecoders::knowsMp3ByChainedFrames()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, known);
    QFETCH(double, frequency);
    QTemporaryDir dir;
    QCOMPARE(sniffedAsSong(dir, content), known);
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoder(std::make_unique<MemorySource>(content), &error);
    if (!known) {
        QVERIFY2(!decoder, "a file that is no MP3 was opened");
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(decoder, qPrintable(error));
    qint64 last = 0;
    const std::vector<float> all = decodeAll(*decoder, &last);
    QCOMPARE(last, qint64(0));
    QCOMPARE(qint64(all.size()) / decoder->channels(), decoder->lengthFrames());
    if (frequency > 0)
        QVERIFY(std::fabs(toneFrequency(all, decoder->channels(), decoder->sampleRate()) - frequency) < 2.0);
}

void TestDecoders::refusesWhatCannotPlay_data()
{
    // Refused when "open" is sent, never shown with a length and then failed at
    // Play; a song of no samples is no song (it would end at once, and a playlist
    // go round on it).
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason"); // in the error, when not empty
    const QString noSound = QStringLiteral("holds no sound");
    const QByteArray format = riffChunk("fmt ", waveFormat(1, 2, 44100, 176400, 4, 16));
    QTest::newRow("wav of an empty data chunk") << riffWave(format + riffChunk("data", {})) << noSound;
    QTest::newRow("wav of an empty data chunk and a LIST chunk")
        << riffWave(format + riffChunk("data", {}) + riffChunk("LIST", "INFO")) << noSound;
    const QByteArray tit2 = QByteArray("TIT2\0\0\0\x07\0\0\0A tone", 17);
    QTest::newRow("mp3 of an id3v2 tag only") << id3v2(3, tit2) << noSound;
    QByteArray id3v1 = "TAG" + QByteArray("A tone").leftJustified(125, '\0');
    id3v1[127] = char(255);
    QTest::newRow("mp3 of id3v2 padding and id3v1 only")
        << (id3v2(3, tit2 + QByteArray(2000, '\0')) + id3v1) << noSound;
    QTest::newRow("mp3 of lame's info frame for no samples")
        << bytes(QStringLiteral("no_sound.mp3")) << noSound;
    // libsndfile decodes GSM 6.10 but cannot seek in it.
    QTest::newRow("gsm 6.10 wav") << bytes(QStringLiteral("gsm.wav")) << QString();
}

void TestDecoders::refusesWhatCannotPlay()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QVERIFY(!content.isEmpty());
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoder(std::make_unique<MemorySource>(content), &error);
    QVERIFY2(
        !decoder, qPrintable(QStringLiteral("opened, %1 frames").arg(decoder ? decoder->lengthFrames() : 0)));
    QVERIFY(!error.isEmpty());
    if (!reason.isEmpty())
        QVERIFY2(error.contains(reason), qPrintable(error));
}

void TestDecoders::playsAStreamWhoseRateChanges_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("untagged") << QStringLiteral("rate_change.mp3");
    QTest::newRow("each part with its lame tag") << QStringLiteral("rate_change_tagged.mp3");
}

void TestDecoders::playsAStreamWhoseRateChanges()
{
    // 2 s of 440 Hz at 44.1 kHz, then 1 s of 660 Hz at 48 kHz: both play, the
    // second resampled to the first's rate.
    QFETCH(QString, file);
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoderForFile(path(file), &error);
    QVERIFY2(decoder, qPrintable(error));
    QCOMPARE(decoder->sampleRate(), 44100);
    QCOMPARE(decoder->lengthFrames(), expectedFor(file).frames);
    const int channels = decoder->channels();
    qint64 last = -1;
    const std::vector<float> all = decodeAll(*decoder, &last);
    QCOMPARE(last, qint64(0));
    QCOMPARE(qint64(all.size()) / channels, decoder->lengthFrames());
    QVERIFY(withinFullScale(all));
    const auto frequencyAt = [&](const std::vector<float> &frames, qint64 from) {
        std::vector<float> stretch(
            frames.begin() + from * channels, frames.begin() + (from + 22050) * channels);
        return toneFrequency(stretch, channels, 44100);
    };
    QVERIFY2(std::fabs(frequencyAt(all, 44100) - 440.0) < 2.0,
        qPrintable(QString::number(frequencyAt(all, 44100))));
    const qint64 second = decoder->lengthFrames() - 33075;
    QVERIFY2(std::fabs(frequencyAt(all, second) - 660.0) < 2.0,
        qPrintable(QString::number(frequencyAt(all, second))));
    // A seek into the second part plays what a play from the start played there.
    QVERIFY(decoder->seek(second));
    const std::vector<float> sought = readFrames(*decoder, 22050);
    QCOMPARE(qint64(sought.size()), 22050 * channels);
    const std::vector<float> played = firstChannel(all, channels, second + 2000, 4000);
    const std::vector<float> again = firstChannel(sought, channels, 2000, 4000);
    float worst = 0;
    for (std::size_t i = 0; i < played.size(); ++i)
        worst = std::max(worst, std::fabs(played[i] - again[i]));
    QVERIFY2(worst < 0.01f, qPrintable(QString::number(worst)));
}

void TestDecoders::readsAnUntaggedStreamOnce_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray tit2 = QByteArray("TIT2\0\0\0\x07\0\0\0A tone", 17);
    QByteArray id3v1 = "TAG" + QByteArray("A tone").leftJustified(125, '\0');
    QTest::newRow("vbr") << QStringLiteral("vbr_untagged.mp3") << QByteArray() << QByteArray();
    QTest::newRow("vbr between tags and junk")
        << QStringLiteral("vbr_untagged.mp3") << (id3v2(3, tit2) + QByteArray(3000, 'x')) << id3v1;
}

void TestDecoders::readsAnUntaggedStreamOnce()
{
    // Without a tag the length comes from a walk over the frames, and that walk
    // is the one read of the file before the first sound: libmpg123 seeks by the
    // frame index it gave, and does not scan the file again.
    QFETCH(QString, file);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QByteArray content = before + bytes(file) + after;
    auto counting = std::make_unique<CountingSource>(content);
    CountingSource *source = counting.get();
    QString error;
    // Through a buffer of its own, as the device reads a song.
    std::unique_ptr<Decoder> decoder
        = openDecoder(std::make_unique<BufferedSource>(std::move(counting)), &error);
    QVERIFY2(decoder, qPrintable(error));
    QCOMPARE(decoder->lengthFrames(), expectedFor(file).frames);
    std::vector<float> frames(4096 * std::size_t(decoder->channels()));
    QVERIFY(decoder->seek(0));
    QVERIFY(decoder->read(frames.data(), 4096) > 0);
    // The file once, and its first block again when it starts to play.
    QVERIFY2(source->bytesRead <= content.size() + 2 * BufferedSource::BufferBytes,
        qPrintable(
            QStringLiteral("%1 times the file").arg(double(source->bytesRead) / double(content.size()))));
}

void TestDecoders::seeksToTheSameSamples_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("untagged vbr mp3 (the walk's index)") << QStringLiteral("vbr_untagged.mp3");
    QTest::newRow("untagged vbr mp3 of the lowest quality") << QStringLiteral("low_vbr_untagged.mp3");
    QTest::newRow("tagged vbr mp3") << QStringLiteral("vbr_tagged.mp3");
    QTest::newRow("mp3 of two joined songs") << QStringLiteral("joined.mp3");
    QTest::newRow("wav") << QStringLiteral("pcm16.wav");
}

void TestDecoders::seeksToTheSameSamples()
{
    // A seek to any frame plays the frames that a play from the start played
    // there: sample-exact (where the untagged VBR file begins as noise, a frame
    // off either way would differ at once).
    QFETCH(QString, file);
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoderForFile(path(file), &error);
    QVERIFY2(decoder, qPrintable(error));
    const int channels = decoder->channels();
    const std::vector<float> all = decodeAll(*decoder);
    const qint64 length = qint64(all.size()) / channels;
    QCOMPARE(length, decoder->lengthFrames());
    for (const qint64 target :
        { length - 1000, qint64(1), length / 3, qint64(44100 + 577), length / 2 + 1151, qint64(0) }) {
        if (target > length - 1000)
            continue;
        QVERIFY(decoder->seek(target));
        const std::vector<float> sought = readFrames(*decoder, 1000);
        QCOMPARE(qint64(sought.size()), 1000 * channels);
        float worst = 0;
        for (std::size_t i = 0; i < sought.size(); ++i)
            worst = std::max(worst, std::fabs(sought[i] - all[std::size_t(target * channels) + i]));
        // libmpg123 decodes a few frames before the target to fill the bit reservoir,
        // which leaves the filter bank's state close to, not exactly, what it was.
        QVERIFY2(worst < 0.01f, qPrintable(QStringLiteral("at %1: %2").arg(target).arg(worst)));
    }
}

void TestDecoders::resamplerKeepsTheSignal_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("channels");
    QTest::newRow("48 to 44.1 kHz, stereo") << 48000 << 44100 << 2;
    QTest::newRow("44.1 to 48 kHz, stereo") << 44100 << 48000 << 2;
    QTest::newRow("22.05 to 44.1 kHz, mono") << 22050 << 44100 << 1;
    QTest::newRow("8 to 48 kHz, mono") << 8000 << 48000 << 1;
    QTest::newRow("96 to 44.1 kHz, 6 channels") << 96000 << 44100 << 6;
}

void TestDecoders::resamplerKeepsTheSignal()
{
    // A 1 kHz tone (one phase a channel) fed in pieces of odd sizes comes out as
    // the same tone at the new rate, as long as outputFrames() says, its start
    // where the input's was, with the noise of 20-bit audio at most.
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, channels);
    QString error;
    std::unique_ptr<Resampler> resampler = Resampler::create(from, to, channels, &error);
    QVERIFY2(resampler, qPrintable(error));
    const qint64 inputFrames = from + 333; // a little over 1 s
    const auto tone = [&](qint64 frame, int channel, int rate) {
        return 0.5 * std::sin(2.0 * M_PI * 1000.0 * double(frame) / rate + channel);
    };
    std::vector<float> input(std::size_t(inputFrames * channels));
    for (qint64 i = 0; i < inputFrames; ++i)
        for (int c = 0; c < channels; ++c)
            input[std::size_t(i * channels + c)] = float(tone(i, c, from));
    std::vector<float> output;
    QRandomGenerator generator(5);
    for (qint64 at = 0; at < inputFrames;) {
        const qint64 piece = std::min<qint64>(inputFrames - at, generator.bounded(1, 3000));
        QVERIFY(resampler->process(input.data() + at * channels, piece, &output));
        at += piece;
    }
    QVERIFY(resampler->flush(&output));
    QCOMPARE(qint64(output.size()) / channels, Resampler::outputFrames(inputFrames, from, to));
    // Away from the edges, where the tone starts and stops.
    double signal = 0, noise = 0;
    const qint64 outputFrames = qint64(output.size()) / channels;
    for (qint64 i = to / 20; i < outputFrames - to / 20; ++i)
        for (int c = 0; c < channels; ++c) {
            const double expected = tone(i, c, to);
            signal += expected * expected;
            const double error = output[std::size_t(i * channels + c)] - expected;
            noise += error * error;
        }
    const double snr = 10.0 * std::log10(signal / noise);
    QVERIFY2(snr > 100.0, qPrintable(QStringLiteral("%1 dB").arg(snr)));
    // A restart for a frame in the middle (a seek) makes what the whole run made there.
    const qint64 target = outputFrames / 2 + 7;
    qint64 inputFrame = 0, drop = 0;
    Resampler::restartFor(target, from, to, &inputFrame, &drop);
    QVERIFY(inputFrame <= target * from / to && drop >= 0);
    resampler->reset();
    std::vector<float> again;
    QVERIFY(resampler->process(input.data() + inputFrame * channels, inputFrames - inputFrame, &again));
    QVERIFY(resampler->flush(&again));
    QCOMPARE(qint64(again.size()) / channels - drop, outputFrames - target);
    float worst = 0;
    for (qint64 i = 0; i < 1000 * channels; ++i)
        worst = std::max(worst,
            std::fabs(again[std::size_t(drop * channels + i)] - output[std::size_t(target * channels + i)]));
    QVERIFY2(worst < 1e-4f, qPrintable(QString::number(worst)));
}

void TestDecoders::shapesFromTheWild_data()
{
    // Files as other programs write them, made from the fixtures: each keeps the
    // length that its stream has alone (the fixture's, from sox or the mpg123 player).
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<double>("frequency"); // 0: not a tone
    const QByteArray mp3 = bytes(QStringLiteral("cbr_untagged.mp3"));
    const QByteArray tagged = bytes(QStringLiteral("cbr_tagged.mp3"));
    const QByteArray layer2 = bytes(QStringLiteral("layer2.mp3"));
    const QByteArray wav = bytes(QStringLiteral("pcm16.wav"));
    const qint64 mp3Frames = expectedFor(QStringLiteral("cbr_untagged.mp3")).frames;
    const qint64 layer2Frames = expectedFor(QStringLiteral("layer2.mp3")).frames;
    QVERIFY(!mp3.isEmpty() && !layer2.isEmpty() && mp3Frames > 0 && layer2Frames > 0);

    // MPEG audio in a WAV, as ACM-based Windows tools and broadcast software write it.
    const QByteArray layer3Format = riffChunk("fmt ",
        waveFormat(0x55, 2, 44100, 16000, 1, 0,
            littleEndian(1, 2) + littleEndian(2) + littleEndian(417, 2) + littleEndian(1, 2)
                + littleEndian(1393, 2)));
    const QByteArray fact = riffChunk("fact", littleEndian(quint32(mp3Frames)));
    const QByteArray info = riffChunk("LIST", "INFO" + riffChunk("INAM", "A tone"));
    QTest::newRow("mp3 in a wav") << riffWave(layer3Format + fact + riffChunk("data", mp3)) << mp3Frames
                                  << 440.0;
    QTest::newRow("mp3 in a wav, then a LIST chunk")
        << riffWave(layer3Format + fact + riffChunk("data", mp3) + info) << mp3Frames << 440.0;
    // Only the data chunk is the stream: what comes before it (here a picture's
    // worth of noise) is no junk to resync over.
    QByteArray noise(2 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &byte : noise)
        byte = char(generator.bounded(256));
    QTest::newRow("mp3 in a wav after a chunk of noise")
        << riffWave(layer3Format + fact + riffChunk("JUNK", noise) + riffChunk("data", mp3)) << mp3Frames
        << 440.0;
    QTest::newRow("tagged mp3 in a wav")
        << riffWave(layer3Format + fact + riffChunk("data", tagged)) << qint64(132300) << 440.0;
    QByteArray streamed = riffWave(layer3Format + riffChunk("data", mp3));
    streamed.replace(4, 4, littleEndian(0xFFFFFFFF));
    streamed.replace(streamed.indexOf("data") + 4, 4, littleEndian(0xFFFFFFFF));
    QTest::newRow("mp3 in a streamed wav of unknown sizes") << streamed << mp3Frames << 440.0;
    const QByteArray layer2Format
        = riffChunk("fmt ", waveFormat(0x50, 2, 44100, 24000, 576, 0, QByteArray(22, '\0')));
    QTest::newRow("layer ii in a wav")
        << riffWave(layer2Format + fact + riffChunk("data", layer2)) << layer2Frames << 440.0;
    // Every other WAV stays with libsndfile, even when its data look like MP3.
    QTest::newRow("pcm wav whose data are mp3 bytes")
        << riffWave(riffChunk("fmt ", waveFormat(1, 2, 44100, 176400, 4, 16)) + riffChunk("data", mp3))
        << qint64(mp3.size() / 4) << 0.0;

    // Broadcast WAV: a bext chunk before the format, iXML after the data.
    const qsizetype fmtAt = wav.indexOf("fmt ");
    QVERIFY(fmtAt == 12);
    QByteArray bwf = wav;
    bwf.insert(fmtAt, riffChunk("bext", QByteArray(602, ' ')));
    bwf += riffChunk("iXML", "<BWFXML></BWFXML>");
    bwf.replace(4, 4, littleEndian(quint32(bwf.size() - 8)));
    QTest::newRow("broadcast wav") << bwf << qint64(44100) << 660.0;
    QByteArray streamedPcm = wav;
    streamedPcm.replace(4, 4, littleEndian(0xFFFFFFFF));
    streamedPcm.replace(streamedPcm.indexOf("data") + 4, 4, littleEndian(0xFFFFFFFF));
    QTest::newRow("streamed pcm wav of unknown sizes") << streamedPcm << qint64(44100) << 660.0;
    // 10,000 small chunks before the format: more than libsndfile walks over itself.
    QByteArray lists;
    for (int i = 0; i < 10000; ++i)
        lists += riffChunk("LIST", "INFO");
    QTest::newRow("10,000 LIST chunks before fmt") << riffWave(lists + wav.mid(12)) << qint64(44100) << 660.0;

    // Tags before and after the stream.
    const QByteArray tt2 = QByteArray("TT2\0\0\x07\0A tone", 13);
    const QByteArray tit2 = QByteArray("TIT2\0\0\0\x07\0\0\0A tone", 17);
    QTest::newRow("id3v2.2") << (id3v2(2, tt2) + mp3) << mp3Frames << 440.0;
    QByteArray footer = id3v2(4, tit2, 0x10).left(10);
    footer.replace(0, 3, "3DI");
    QTest::newRow("id3v2.4 with a footer") << (id3v2(4, tit2, 0x10) + footer + mp3) << mp3Frames << 440.0;
    QTest::newRow("id3v2.3 with 1 MB of padding")
        << (id3v2(3, tit2 + QByteArray(1024 * 1024, '\0')) + mp3) << mp3Frames << 440.0;
    const QByteArray apeItem = littleEndian(6) + littleEndian(0) + "Title" + '\0' + "A tone";
    const auto apeTag = [&](quint32 flags) -> QByteArray {
        return "APETAGEX" + littleEndian(2000) + littleEndian(quint32(apeItem.size() + 32)) + littleEndian(1)
            + littleEndian(flags) + QByteArray(8, '\0');
    };
    QTest::newRow("apev2 tail") << (mp3 + apeTag(0xA0000000) + apeItem + apeTag(0x80000000)) << mp3Frames
                                << 440.0;
    QByteArray id3v1 = "TAG" + QByteArray("A tone").leftJustified(30, '\0') + QByteArray(95, '\0');
    id3v1[127] = char(255);
    const QByteArray lyrics = "LYRICSBEGIN" + QByteArray("IND00002") + "10" + "LYR00006" + "la la ";
    QTest::newRow("lyrics3v2 and id3v1 tail")
        << (mp3 + lyrics + QByteArray::number(lyrics.size()).rightJustified(6, '0') + "LYRICS200" + id3v1)
        << mp3Frames << 440.0;
}

void TestDecoders::shapesFromTheWild()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, frames);
    QFETCH(double, frequency);
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoder(std::make_unique<MemorySource>(content), &error);
    QVERIFY2(decoder, qPrintable(error));
    QCOMPARE(decoder->sampleRate(), 44100);
    QCOMPARE(decoder->lengthFrames(), frames);
    std::vector<float> all;
    std::vector<float> chunk(4096 * decoder->channels());
    qint64 count = 0;
    while ((count = decoder->read(chunk.data(), 4096)) > 0)
        all.insert(all.end(), chunk.begin(), chunk.begin() + count * decoder->channels());
    // The length given before decoding must also be what really comes out, so a right guess from a
    // header is not enough.
    QCOMPARE(qint64(all.size() / decoder->channels()), frames);
    if (frequency > 0)
        QVERIFY(std::fabs(toneFrequency(all, decoder->channels(), 44100) - frequency) < 2.0);
}

void TestDecoders::resyncsOverDamageOnly_data()
{
    // Damage in a song is resynced over; a stretch of 1 MiB without a frame ends
    // the song, whatever follows it. The lengths are the fixture's, from the mpg123
    // player: one song, or two.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("frames");
    const QByteArray mp3 = bytes(QStringLiteral("cbr_untagged.mp3"));
    const qint64 mp3Frames = expectedFor(QStringLiteral("cbr_untagged.mp3")).frames;
    QVERIFY(!mp3.isEmpty() && mp3Frames > 0);
    QRandomGenerator generator(42);
    // The rows draw from one generator in turn, so a new noise row put before another changes the
    // bytes of the later one.
    const auto noise = [&](qsizetype size) {
        QByteArray result(size, Qt::Uninitialized);
        for (char &byte : result)
            byte = char(generator.bounded(256));
        return result;
    };
    // The damage goes in at the middle byte, wherever that falls in a frame, so it may cut one in
    // two.
    const auto between = [&](const QByteArray &damage) {
        QByteArray result = mp3;
        return result.insert(mp3.size() / 2, damage);
    };
    QTest::newRow("4,000 zeros between frames") << between(QByteArray(4000, '\0')) << mp3Frames;
    QTest::newRow("4,000 bytes of noise between frames") << between(noise(4000)) << mp3Frames;
    // The gap is below the 1 MiB limit, so both songs count. The next row's gap is above it, and
    // only the first song does.
    QTest::newRow("two songs across 900 KiB of zeros")
        << (mp3 + QByteArray(900 * 1024, '\0') + mp3) << 2 * mp3Frames;
    QTest::newRow("two songs across 2 MiB of zeros")
        << (mp3 + QByteArray(2 * 1024 * 1024, '\0') + mp3) << mp3Frames;
    // Random bytes look like a frame header now and then, so such chance matches must not keep the
    // search going to the second song.
    QTest::newRow("two songs across 2 MiB of noise") << (mp3 + noise(2 * 1024 * 1024) + mp3) << mp3Frames;
}

void TestDecoders::resyncsOverDamageOnly()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, frames);
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoder(std::make_unique<MemorySource>(content), &error);
    QVERIFY2(decoder, qPrintable(error));
    // Within a frame: the frame that the damage cut may or may not count.
    QVERIFY2(std::llabs(decoder->lengthFrames() - frames) <= 1152,
        qPrintable(QStringLiteral("%1 frames, not %2").arg(decoder->lengthFrames()).arg(frames)));
    std::vector<float> chunk(4096 * decoder->channels());
    qint64 decoded = 0, count = 0;
    while ((count = decoder->read(chunk.data(), 4096)) > 0)
        decoded += count;
    // The length may be off by a frame against the fixture, but never against what the same
    // decoder plays.
    QCOMPARE(decoded, decoder->lengthFrames());
}

void TestDecoders::lengthWithoutABelievableTag_data()
{
    // The Info tag of a CBR file, damaged: its length must come from a scan.
    QTest::addColumn<QByteArray>("content");
    const QByteArray good = bytes(QStringLiteral("cbr_tagged.mp3"));
    const qsizetype tag = good.indexOf("Info");
    // The tag sits in the first frame, close behind its header. A match further on would be chance
    // audio bytes, and the changes below would damage the sound instead.
    QVERIFY(tag > 0 && tag < 64);
    QByteArray absurd = good;
    // The id and the flags take 4 bytes each, so the frame count starts at 8. The new value is
    // 2147483647 frames, far more than the file can hold.
    absurd.replace(tag + 8, 4, QByteArray("\x7f\xff\xff\xff", 4));
    QTest::newRow("frame count beyond the file") << absurd;
    QByteArray noCount = good;
    // The flags are big-endian, so their lowest bit, which says that a frame count follows, is in
    // the last of their bytes. The count itself stays in place but no longer holds.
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
    const std::vector<float> frames = readFrames(*decoder, rate / 10);
    const qint64 got = qint64(frames.size()) / decoder->channels();
    QCOMPARE(got, qint64(rate / 10));
    qint64 onset = -1;
    for (qint64 i = 0; i < got && onset < 0; ++i)
        if (std::fabs(frames[i * decoder->channels()]) > 0.05f)
            onset = i;
    QVERIFY(onset >= 0);
    const double onsetMs = onset * 1000.0 / rate;
    QVERIFY2(std::fabs(onsetMs - 50.0) <= 10.0, qPrintable(QString::number(onsetMs)));
}

void TestDecoders::gainFollowsTheMixersCurve_data()
{
    // Where SDL plays, the device's gain is what the sound server would make of
    // the same volume: the desktop's slider means the same either way.
    QTest::addColumn<double>("volume");
    QTest::addColumn<double>("mixer"); // what the server is given
    // A volume outside 0 to 1 never comes this far: it is clamped where it comes in.
    for (double volume : { 0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0 })
        QTest::addRow("%.2f", volume) << volume << volume;
}

void TestDecoders::gainFollowsTheMixersCurve()
{
    QFETCH(double, volume);
    QFETCH(double, mixer);
    // The server takes whole steps: a volume of 0.5 is step 32768, which its cubic curve makes a
    // gain of 0.125.
    const double server = pa_sw_volume_to_linear(pa_volume_t(std::lround(mixer * PA_VOLUME_NORM)));
    // Within one step of the server's scale (1/65536 of the volume).
    QVERIFY2(std::fabs(mixerGain(volume) - server) < 1e-4,
        qPrintable(QStringLiteral("%1 against the server's %2").arg(mixerGain(volume)).arg(server)));
    float samples[] = { 0.5f, -1.0f };
    applyGain(samples, 2, mixerGain(volume));
    // The second sample is -1, so it must come out as the negated gain itself, with its sign kept.
    QCOMPARE(samples[1], -mixerGain(volume));
}

// The tests need no display, but the application object is still there for the event loop that the
// signal spy waits in.
QTEST_GUILESS_MAIN(TestDecoders)
#include "tst_decoders.moc"
