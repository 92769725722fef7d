// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <cmath>
#include <vector>

// The sounds that make_fixtures.sh made at build time, and small helpers to
// look at decoded frames.
namespace EngineFixtures {

inline QString path(const QString &name)
{
    return QStringLiteral(ORVATUNE_FIXTURES "/") + name;
}

inline QByteArray bytes(const QString &name)
{
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

struct Expected
{
    QString file;
    qint64 frames = 0;
    int rate = 0;
};

// The lines of expected.txt.
inline QList<Expected> expected()
{
    QList<Expected> result;
    QFile file(path(QStringLiteral("expected.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return result;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() == 3)
            result.append({ QString::fromUtf8(fields[0]), fields[1].toLongLong(), fields[2].toInt() });
    }
    return result;
}

inline Expected expectedFor(const QString &name)
{
    for (const Expected &entry : expected())
        if (entry.file == name)
            return entry;
    return {};
}

// `value` as `count` little-endian bytes.
inline QByteArray littleEndian(quint32 value, int count = 4)
{
    QByteArray result;
    for (int i = 0; i < count; ++i)
        result.append(char((value >> (8 * i)) & 0xFF));
    return result;
}

// A RIFF chunk: its id, its size, its body and the pad byte of an odd size.
inline QByteArray riffChunk(const QByteArray &id, const QByteArray &body)
{
    return id + littleEndian(quint32(body.size())) + body
        + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// A RIFF WAVE file made of `chunks`.
inline QByteArray riffWave(const QByteArray &chunks)
{
    return "RIFF" + littleEndian(quint32(chunks.size() + 4)) + "WAVE" + chunks;
}

// The body of a WAV's fmt chunk: a coding tag, then the usual fields and `extra`.
inline QByteArray waveFormat(quint16 tag, int channels, int rate, int bytesPerSecond, int blockAlign,
    int bitsPerSample, const QByteArray &extra = {})
{
    return littleEndian(tag, 2) + littleEndian(quint32(channels), 2) + littleEndian(quint32(rate))
        + littleEndian(quint32(bytesPerSecond)) + littleEndian(quint32(blockAlign), 2)
        + littleEndian(quint32(bitsPerSample), 2)
        + (extra.isEmpty() ? QByteArray() : littleEndian(quint32(extra.size()), 2) + extra);
}

// An ID3v2 tag of version 2.`version` around `body`, its size synchsafe as the
// header has it.
inline QByteArray id3v2(int version, const QByteArray &body, char flags = 0)
{
    const auto size = quint32(body.size());
    QByteArray header("ID3");
    header += char(version);
    header += '\0';
    header += flags;
    for (int shift : { 21, 14, 7, 0 })
        header += char((size >> shift) & 0x7F);
    return header + body;
}

// The frequency of a steady tone in the first channel, from its rising crossings
// of the middle (with some hysteresis, so that quiet edges do not count).
inline double toneFrequency(const std::vector<float> &frames, int channels, int rate)
{
    const std::size_t count = frames.size() / static_cast<std::size_t>(channels);
    std::size_t first = 0, last = 0, crossings = 0;
    bool high = true;
    for (std::size_t i = 0; i < count; ++i) {
        const float sample = frames[i * channels];
        if (high && sample < -0.1f) {
            high = false;
        } else if (!high && sample > 0.1f) {
            high = true;
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return double(crossings - 1) * rate / double(last - first);
}

// True when every sample is a number within full scale.
inline bool withinFullScale(const std::vector<float> &frames)
{
    for (float sample : frames)
        if (!std::isfinite(sample) || std::fabs(sample) > 1.0f)
            return false;
    return true;
}

} // namespace EngineFixtures
