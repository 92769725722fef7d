// SPDX-License-Identifier: GPL-3.0-or-later
// The elapsed clock against the heard position: the window with the real device
// plays a 185 s tone, paused for 3 s at 40 s and for 10 s at 130 s, and released
// on the slider at 120 s at 70 s. At every tick of Timer2 it writes the clock's
// seconds and the position the device says was heard, and at the end the largest
// difference and how the difference moved from the first half to the second.
//
//   clock_drift [seconds of the song [ms to wait before Play]]
//                                         (offscreen unless QT_QPA_PLATFORM is set;
//                                          through PulseAudio, or SDL where none answers)

#include "engine/player/mmc.h"
#include "playback/elapsedclock.h"
#include "playlists/playlistlist.h"
#include "shell/form1.h"
#include "support/clicks.h"
#include "ui/seekslider.h"
#include "ui/songlist.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <cstdio>

namespace {

// A 16-bit stereo WAV of a quiet 440 Hz tone.
bool writeTone(const QString &path, int seconds)
{
    const int rate = 44100;
    const quint32 frames = quint32(rate) * quint32(seconds);
    QByteArray data(qsizetype(frames) * 4, Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(data.data());
    for (quint32 i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = qint16(3000 * std::sin(2 * M_PI * 440.0 * i / rate));
    QByteArray header("RIFF____WAVEfmt ");
    const auto u32 = [&header](quint32 v) { header.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&header](quint16 v) { header.append(reinterpret_cast<const char *>(&v), 2); };
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    header.append("data");
    u32(quint32(data.size()));
    qToLittleEndian<quint32>(quint32(header.size() + data.size() - 8), header.data() + 4);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size()
        && file.write(data) == data.size();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 185;
    const int waitBeforePlayMs = argc > 2 ? std::atoi(argv[2]) : 0;
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("tone.wav"));
    const QString playlists = dir.filePath(QStringLiteral("Playlist"));
    QDir().mkpath(playlists);
    QFile mku(playlists + QStringLiteral("/Tone.mku"));
    if (!writeTone(song, seconds) || !mku.open(QIODevice::WriteOnly)
        || mku.write("\" Tone\"\r\n\"" + QFile::encodeName(song) + "\"\r\n") <= 0)
        return 1;
    mku.close();

    MMC device;
    Form1 form(&device, playlists);
    form.show();
    const Form1::Controls &c = form.controls();
    if (!QTest::qWaitFor([&] { return c.File1->count() > 0; }, 5000)) {
        std::fprintf(stderr, "clock_drift: the playlist list stayed empty\n");
        return 1;
    }
    clickPlaylistEntry(c.File1, 0);
    if (!QTest::qWaitFor([&] { return c.ListView1->count() > 0; }, 5000)) {
        std::fprintf(stderr, "clock_drift: the playlist's song did not show\n");
        return 1;
    }
    clickSongRow(c.ListView1, 1);
    const ElapsedClock *clock = form.findChild<ElapsedClock *>();

    QElapsedTimer wall;
    qint64 worst = 0;
    double firstHalf = 0, secondHalf = 0;
    int ticksFirst = 0, ticksSecond = 0, ticks = 0;
    // After the clock's own tick handler: what it shows against what was heard.
    QObject::connect(c.Timer2, &QTimer::timeout, &app, [&] {
        if (device.mode() != MediaDevice::Mode::Playing)
            return;
        const qint64 difference = qint64(clock->seconds()) * 1000 - device.position();
        std::printf("%7.3f s  clock %4d s  heard %8d ms  difference %+5lld ms\n", wall.elapsed() / 1000.0,
            clock->seconds(), device.position(), static_cast<long long>(difference));
        worst = std::max(worst, std::abs(difference));
        ++ticks;
        if (device.position() < seconds * 500) {
            firstHalf += double(difference);
            ++ticksFirst;
        } else {
            secondHalf += double(difference);
            ++ticksSecond;
        }
    });
    if (waitBeforePlayMs > 0)
        QTest::qWait(waitBeforePlayMs);
    const auto at = [&](int second, auto step) { QTimer::singleShot(second * 1000, &app, step); };
    at(40, [&] { c.CmdPause->click(); });
    at(43, [&] { c.CmdPause->click(); });
    at(70, [&] { c.StStatus->releaseAt(120); });
    at(130 - 120 + 70, [&] { c.CmdPause->click(); }); // at 130 s of the song
    at(130 - 120 + 80, [&] { c.CmdPause->click(); });
    QObject::connect(&device, &MediaDevice::songEnded, &app, [&] { app.quit(); });
    // The song is heard for its length less the 50 s skipped, plus the 13 s paused.
    const int heardForSeconds = seconds - (120 - 70) + 3 + 10;
    QTimer::singleShot((heardForSeconds + 15) * 1000, &app, [&] {
        std::fprintf(stderr, "clock_drift: no end of the song was told 15 s after its last sample was due\n");
        app.exit(2);
    });

    wall.start();
    c.CmdPlay->click();
    const int code = app.exec();
    std::printf(
        "ticks %d, largest difference %lld ms, mean difference first half %+.0f ms, second half %+.0f ms\n",
        ticks, static_cast<long long>(worst), ticksFirst ? firstHalf / ticksFirst : 0.0,
        ticksSecond ? secondHalf / ticksSecond : 0.0);
    return code;
}
