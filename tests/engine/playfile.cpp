// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the media device from commands on standard input, one a line, for the
// sound-server test: "open PATH", "play [FROM-MS]", "pause", "stop", "close",
// "title TEXT", "mode", "position", "native", "setvolume VOLUME", "volume" (the
// last the sound server said), "waitend TIMEOUT-MS", "wait MS", "failure
// TIMEOUT-MS", "releasepausedafter MS" (how long a pause keeps the stream,
// shortened for a test of its release), "quit". Each answers one line: "ok MS [value]" or "fail MS
// reason", where MS is how long the command took in milliseconds; "open" answers
// once the device knows the length (or that the file fails), and "failure" with
// the failure reported since the last "play", MS then counting from that "play".
#include "engine/output/defaultoutput.h"
#include "engine/player/mmc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

void answer(bool ok, const QElapsedTimer &took, const QString &detail)
{
    std::printf("%s %.2f %s\n", ok ? "ok" : "fail", double(took.nsecsElapsed()) / 1e6, qPrintable(detail));
    std::fflush(stdout);
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    auto output = std::make_unique<DefaultOutput>();
    DefaultOutput *chosen = output.get();
    MMC device(std::move(output));
    // The volume as the device last said it, from the sound server or as set.
    double heardVolume = -1.0;
    QObject::connect(
        &device, &MediaDevice::volumeChanged, &app, [&](double volume) { heardVolume = volume; });
    // What the device reported since the last "open" or "play".
    std::optional<qint32> known;
    std::optional<QString> failure;
    QElapsedTimer sincePlay;
    qint64 failedAfterMs = 0;
    QObject::connect(&device, &MediaDevice::lengthKnown, &app, [&](qint32 ms) { known = ms; });
    QObject::connect(&device, &MediaDevice::failed, &app, [&](const QString &reason) {
        failure = reason;
        failedAfterMs = sincePlay.isValid() ? sincePlay.elapsed() : 0;
    });
    const auto until = [&](const std::function<bool()> &done, int ms) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < ms)
            runFor(2);
    };
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, got);
        // "wait" and "waitend" run the event loop: no new line may start meanwhile.
        input.setEnabled(false);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            const QString word = line.section(QLatin1Char(' '), 0, 0);
            const QString rest = line.section(QLatin1Char(' '), 1);
            QElapsedTimer took;
            took.start();
            if (word == u"open") {
                known.reset();
                failure.reset();
                device.setFileName(rest);
                bool ok = device.Command(word);
                if (ok) {
                    until([&] { return known || failure; }, 10000);
                    ok = known.has_value();
                }
                answer(ok, took, ok ? QString::number(*known) : failure.value_or(device.errorString()));
            } else if (word == u"play") {
                if (!rest.isEmpty())
                    device.setFrom(rest.toInt());
                failure.reset();
                sincePlay.start();
                const bool ok = device.Command(word);
                answer(ok, took, device.errorString());
            } else if (word == u"failure") {
                until([&] { return failure.has_value(); }, rest.toInt());
                std::printf("%s %lld %s\n", failure ? "ok" : "fail", static_cast<long long>(failedAfterMs),
                    qPrintable(failure.value_or(QString())));
                std::fflush(stdout);
            } else if (word == u"pause" || word == u"stop" || word == u"close") {
                const bool ok = device.Command(word);
                answer(ok, took, device.errorString());
            } else if (word == u"title") {
                device.setMediaTitle(rest);
                answer(true, took, {});
            } else if (word == u"mode") {
                answer(true, took, QString::number(int(device.mode())));
            } else if (word == u"position") {
                answer(true, took, QString::number(device.position()));
            } else if (word == u"setvolume") {
                device.setVolume(rest.toDouble());
                answer(true, took, {});
            } else if (word == u"volume") {
                answer(true, took, QString::number(heardVolume));
            } else if (word == u"native") {
                answer(chosen->isNative(), took, {});
            } else if (word == u"waitend") {
                QElapsedTimer waited;
                waited.start();
                while (device.mode() == MediaDevice::Mode::Playing && waited.elapsed() < rest.toInt())
                    runFor(5);
                answer(device.mode() == MediaDevice::Mode::Stopped, took, QString::number(device.position()));
            } else if (word == u"wait") {
                runFor(rest.toInt());
                answer(true, took, {});
            } else if (word == u"releasepausedafter") {
                device.pauseTimer()->setInterval(rest.toInt());
                answer(true, took, {});
            } else if (word == u"quit") {
                answer(true, took, {});
                app.quit();
            } else {
                answer(false, took, QStringLiteral("unknown command"));
            }
        }
        input.setEnabled(true);
    });
    return app.exec();
}
