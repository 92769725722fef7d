// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Tags written byte by byte, for the tests of the tag reader and of covers.
namespace TagFixtures {

inline QByteArray bigEndian(quint32 value)
{
    const char bytes[] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    return QByteArray(bytes, 4);
}

inline QByteArray synchsafe(quint32 value)
{
    const char bytes[] = { char((value >> 21) & 0x7F), char((value >> 14) & 0x7F), char((value >> 7) & 0x7F),
        char(value & 0x7F) };
    return QByteArray(bytes, 4);
}

// The header of an ID3v2.2 frame (a three-letter id, a three-byte size), or of a
// v2.3 (plain size) or v2.4 (synchsafe size) one with its two flag bytes.
inline QByteArray frameHeader(int version, const QByteArray &id, qsizetype size, const QByteArray &flags = {})
{
    if (version == 2)
        return id + bigEndian(quint32(size)).mid(1);
    return id + (version == 4 ? synchsafe(quint32(size)) : bigEndian(quint32(size)))
        + (flags.isEmpty() ? QByteArray(2, '\0') : flags);
}

inline QByteArray frame(
    int version, const QByteArray &id, const QByteArray &body, const QByteArray &flags = {})
{
    return frameHeader(version, id, body.size(), flags) + body;
}

// What a chapter frame holds before its sub-frames: its element id, its start
// and end times and offsets.
inline QByteArray chapterFields(const QByteArray &element = "c")
{
    return element + QByteArray(1, '\0') + QByteArray(16, '\x01');
}

// `depth` chapters, each the one sub-frame of the chapter around it, and
// `innermost` in the last.
inline QByteArray nestedChapters(int version, int depth, const QByteArray &innermost)
{
    QList<QByteArray> heads;
    qsizetype inside = innermost.size();
    for (int i = 0; i < depth; ++i) {
        heads.append(frameHeader(version, "CHAP", chapterFields().size() + inside) + chapterFields());
        inside += heads.last().size();
    }
    QByteArray chapters;
    chapters.reserve(inside);
    for (qsizetype i = heads.size() - 1; i >= 0; --i)
        chapters += heads[i];
    return chapters + innermost;
}

inline QByteArray utf16(const QString &text)
{
    QByteArray bytes("\x01\xFF\xFE", 3);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

inline QByteArray utf8(const QString &text)
{
    return '\x03' + text.toUtf8();
}

inline QByteArray id3v1(
    const QByteArray &title, const QByteArray &artist, const QByteArray &album, int track, int genre)
{
    QByteArray tag = "TAG" + title.leftJustified(30, '\0', true) + artist.leftJustified(30, '\0', true)
        + album.leftJustified(30, '\0', true) + QByteArray("2001") + QByteArray(28, '\0');
    tag += '\0';
    tag += char(track);
    tag += char(genre);
    return tag;
}

// A picture's worth of bytes that start as a JPEG does.
inline QByteArray jpeg(int size, char fill = 'j')
{
    return QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(size - 4, fill);
}

inline QByteArray apic(int version, const QByteArray &picture, char type)
{
    return frame(
        version, "APIC", QByteArray("\x00image/jpeg\x00", 12) + type + QByteArray("\0", 1) + picture);
}

} // namespace TagFixtures
