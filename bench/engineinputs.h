// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QString>
#include <cstdlib>
#include <stdexcept>
#include <string>

// The MP3 files the engine benchmarks decode, made once by sox and lame into a
// folder under the temporary directory (kept between runs: the 60-minute ones
// take a while to encode). A 3-minute stretch: 5 s of noise, then a tone, so
// that VBR frames really vary.
namespace EngineInputs {

inline QString folder()
{
    return QDir::tempPath() + QStringLiteral("/orvatune-engine-bench");
}

inline QString file(const QString &name)
{
    return folder() + QLatin1Char('/') + name;
}

inline void run(const std::string &command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// Makes whatever is missing. Names: {cbr,vbr_tag,vbr_notag}_{3,60}.mp3.
inline void make()
{
    QDir().mkpath(folder());
    const std::string dir = folder().toStdString();
    if (QFile::exists(file(QStringLiteral("done"))))
        return;
    const std::string wav3 = dir + "/three.wav";
    run("sox -n -r 44100 -c 2 -b 16 " + dir + "/noise.wav synth 5 whitenoise vol 0.3");
    run("sox -n -r 44100 -c 2 -b 16 " + dir + "/tone.wav synth 175 sine 440 vol 0.4");
    run("sox " + dir + "/noise.wav " + dir + "/tone.wav " + wav3);
    const std::string lame = "lame --quiet --nohist ";
    run(lame + "-b 128 " + wav3 + " " + dir + "/cbr_3.mp3");
    run(lame + "-V 2 " + wav3 + " " + dir + "/vbr_tag_3.mp3");
    run(lame + "-V 2 -t " + wav3 + " " + dir + "/vbr_notag_3.mp3");
    // 60 minutes: twenty times the 3-minute stretch, encoded as one file.
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += wav3 + " ";
    const std::string wav60 = "sox " + twenty + "-t wav - | ";
    run(wav60 + lame + "-b 128 - " + dir + "/cbr_60.mp3");
    run(wav60 + lame + "-V 2 - " + dir + "/vbr_tag_60.mp3");
    run(wav60 + lame + "-V 2 -t - " + dir + "/vbr_notag_60.mp3");
    run("rm -f " + dir + "/*.wav && touch " + dir + "/done");
}

// Makes what is missing of: {tagged,untagged}_10s_{zeros,noise}64.mp3, a 10 s
// MP3 followed by 64 MiB that is no audio.
inline void makeTails()
{
    QDir().mkpath(folder());
    const std::string dir = folder().toStdString();
    if (QFile::exists(file(QStringLiteral("tails-done"))))
        return;
    run("sox -n -r 44100 -c 2 -b 16 " + dir + "/ten.wav synth 10 sine 440 vol 0.4");
    run("lame --quiet --nohist -b 128 " + dir + "/ten.wav " + dir + "/tagged_10s.mp3");
    run("lame --quiet --nohist -b 128 -t " + dir + "/ten.wav " + dir + "/untagged_10s.mp3");
    run("head -c 67108864 /dev/zero >" + dir + "/zeros64");
    run("head -c 67108864 /dev/urandom >" + dir + "/noise64");
    for (const char *kind : { "tagged", "untagged" })
        for (const char *tail : { "zeros", "noise" })
            run("cat " + dir + "/" + kind + "_10s.mp3 " + dir + "/" + tail + "64 >" + dir + "/" + kind + "_10s_"
                + tail + "64.mp3");
    run("rm -f " + dir + "/ten.wav " + dir + "/zeros64 " + dir + "/noise64 && touch " + dir + "/tails-done");
}

} // namespace EngineInputs
