// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's speed: decoding against a bare libmpg123 loop, "open" with its
// exact length against mpg123_scan alone, the resampler, and "play" to the first
// frame handed to the device.
#include "engine/decoding/decoder.h"
#include "engine/decoding/opendecoder.h"
#include "engine/decoding/resampler.h"
#include "engine/link/feedwriter.h"
#include "engine/link/wakeword.h"
#include "engine/player/mmc.h"
#include "engine/player/playbackfeed.h"
#include "engineinputs.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <mpg123.h>
#include <random>
#include <vector>

namespace {

constexpr long ChunkFrames = 4096;

QString input(const char *name)
{
    return EngineInputs::file(QString::fromLatin1(name));
}

// The decoder as the device opens it; none, and the benchmark skipped with the
// reason, when the file does not open.
std::unique_ptr<Decoder> openOrSkip(benchmark::State &state, const char *name)
{
    QString error;
    std::unique_ptr<Decoder> decoder = openDecoderForFile(input(name), &error);
    if (!decoder)
        state.SkipWithError(qPrintable(error));
    return decoder;
}

// A bare libmpg123 loop: open, float output, read to the end.
void BM_DecodeBareMpg123(benchmark::State &state)
{
    const QByteArray path = input("cbr_3.mp3").toLocal8Bit();
    std::vector<float> buffer(ChunkFrames * 2);
    qint64 frames = 0;
    for (auto _ : state) {
        mpg123_handle *handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
        mpg123_format_none(handle);
        mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_FLOAT_32);
        mpg123_open(handle, path.constData());
        size_t done = 0;
        frames = 0;
        for (;;) {
            const int result = mpg123_read(handle, reinterpret_cast<unsigned char *>(buffer.data()),
                buffer.size() * sizeof(float), &done);
            frames += qint64(done / (2 * sizeof(float)));
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_close(handle);
        mpg123_delete(handle);
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(
        double(frames) / 44100.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Our path, as the song's thread runs it: the decoder as the device opens it
// (exact length and all) decoding into the feed's ring, and the feed drained as
// the output callback does (the clamp and all).
void BM_DecodeOurPath(benchmark::State &state)
{
    std::vector<float> buffer(ChunkFrames * 2);
    std::vector<float> out(1024 * 2);
    const std::atomic<float> unity { 1.0f };
    const auto watcher = std::make_shared<WakeWord>();
    qint64 frames = 0;
    for (auto _ : state) {
        QString error;
        std::unique_ptr<Decoder> decoder = openDecoderForFile(input("cbr_3.mp3"), &error);
        const std::shared_ptr<PlaybackFeed> feed
            = PlaybackFeed::create(44100, decoder->channels(), 32768, &unity, watcher);
        FeedWriter writer(feed->memory(), [] {});
        frames = 0;
        for (;;) {
            std::size_t room = 0;
            float *region = writer.writeRegion(&room);
            const qint64 count = decoder->read(region, std::min<qint64>(ChunkFrames, qint64(room)));
            if (count <= 0)
                break;
            writer.commit(std::size_t(count));
            while (feed->render(out.data(), 1024) > 0) { }
            frames += count;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(
        double(frames) / 44100.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// "open" with its length, as the device does it.
void BM_OpenWithLength(benchmark::State &state, const char *name)
{
    qint64 length = 0;
    for (auto _ : state) {
        std::unique_ptr<Decoder> decoder = openOrSkip(state, name);
        if (!decoder)
            return;
        length = decoder->lengthFrames();
    }
    state.counters["length_ms"] = double(length) * 1000.0 / 44100.0;
}

// The last second of a song with a long tail that is no audio, read to the end
// of the stream, as the decode thread does before a Stop can join it.
void BM_ReadThroughTheTail(benchmark::State &state, const char *name)
{
    std::vector<float> buffer(ChunkFrames * 2);
    for (auto _ : state) {
        std::unique_ptr<Decoder> decoder = openOrSkip(state, name);
        if (!decoder)
            return;
        decoder->seek(std::max<qint64>(0, decoder->lengthFrames() - 44100));
        while (decoder->read(buffer.data(), ChunkFrames) > 0) { }
    }
}

// mpg123_scan alone, the floor for a file without a tag.
void BM_Mpg123ScanAlone(benchmark::State &state, const char *name)
{
    const QByteArray path = input(name).toLocal8Bit();
    for (auto _ : state) {
        mpg123_handle *handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        mpg123_open(handle, path.constData());
        mpg123_scan(handle);
        benchmark::DoNotOptimize(mpg123_length(handle));
        mpg123_close(handle);
        mpg123_delete(handle);
    }
}

// The resampler on 10 s of stereo noise, in the decoder's chunks of 4,096
// frames: how many seconds of audio it converts in a second of one core.
void BM_Resample(benchmark::State &state, int from, int to)
{
    std::vector<float> input(std::size_t(from) * 10 * 2);
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float &sample : input)
        sample = noise(generator);
    std::vector<float> output;
    for (auto _ : state) {
        QString error;
        std::unique_ptr<Resampler> resampler = Resampler::create(from, to, 2, &error);
        if (!resampler) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        for (std::size_t at = 0; at < input.size(); at += ChunkFrames * 2) {
            output.clear();
            const qint64 frames = qint64(std::min<std::size_t>(ChunkFrames * 2, input.size() - at) / 2);
            resampler->process(input.data() + at, frames, &output);
        }
        resampler->flush(&output);
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["audio_s_per_s"]
        = benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// From "play" to the first frame handed to the device, SDL's dummy driver.
void BM_PlayToFirstFrame(benchmark::State &state)
{
    qputenv("SDL_AUDIODRIVER", "dummy");
    MMC device;
    device.setFileName(input("cbr_3.mp3"));
    if (!device.Command(QStringLiteral("open"))) {
        state.SkipWithError(qPrintable(device.errorString()));
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        device.setFrom(60000);
        const auto start = std::chrono::steady_clock::now();
        if (!device.Command(QStringLiteral("play"))) {
            state.SkipWithError(qPrintable(device.errorString()));
            return;
        }
        while (device.positionFrames() == 60 * 44100)
            std::this_thread::yield();
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        device.Command(QStringLiteral("Stop"));
    }
    state.counters["buffer_period_ms"] = device.outputBufferFrames() * 1000.0 / device.sampleRate();
    state.counters["worst_ms"] = worst * 1000.0;
}

} // namespace

BENCHMARK(BM_DecodeBareMpg123)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOurPath)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenWithLength, cbr_3min, "cbr_3.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenWithLength, vbr_tag_3min, "vbr_tag_3.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenWithLength, vbr_notag_3min, "vbr_notag_3.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mpg123ScanAlone, vbr_notag_3min, "vbr_notag_3.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenWithLength, cbr_60min, "cbr_60.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenWithLength, vbr_tag_60min, "vbr_tag_60.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenWithLength, vbr_notag_60min, "vbr_notag_60.mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mpg123ScanAlone, vbr_notag_60min, "vbr_notag_60.mp3")->Unit(benchmark::kMillisecond);
// A 10 s song and 64 MiB after it that is no audio: open (goal: under 100 ms), and
// the read through its end.
BENCHMARK_CAPTURE(BM_OpenWithLength, untagged_10s_zeros64, "untagged_10s_zeros64.mp3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenWithLength, untagged_10s_noise64, "untagged_10s_noise64.mp3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenWithLength, tagged_10s_zeros64, "tagged_10s_zeros64.mp3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenWithLength, tagged_10s_noise64, "tagged_10s_noise64.mp3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadThroughTheTail, untagged_10s_zeros64, "untagged_10s_zeros64.mp3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadThroughTheTail, tagged_10s_zeros64, "tagged_10s_zeros64.mp3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadThroughTheTail, tagged_10s_noise64, "tagged_10s_noise64.mp3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resample, 48000_to_44100, 48000, 44100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resample, 22050_to_44100, 22050, 44100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayToFirstFrame)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    EngineInputs::make();
    EngineInputs::makeTails();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
