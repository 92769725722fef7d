// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <optional>

// The text of playlist files, ours and those imported: UTF-8 where the bytes
// are valid UTF-8 (strictly: no overlong forms, no surrogates, no sequence cut
// at the end), else Windows-1252, the code page Windows writes playlists in.
// Windows-1252's five undefined bytes give the control character of the same
// value, as Windows itself decodes them.
//
// Threads: any; each object by one thread at a time.
class PlaylistText
{
public:
    static bool isUtf8(QByteArrayView bytes) { return bytes.isValidUtf8(); }
    // The bytes as UTF-8 when utf8 is true, else as Windows-1252.
    QString decode(QByteArrayView bytes, bool utf8);
    QString decode(QByteArrayView bytes) { return decode(bytes, isUtf8(bytes)); }

private:
    // Made at the first text that needs it; stateless, so that each text is
    // decoded on its own.
    std::optional<QStringDecoder> m_windows1252;
};
