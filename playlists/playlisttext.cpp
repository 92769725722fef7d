// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlists/playlisttext.h"

QString PlaylistText::decode(QByteArrayView bytes, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(bytes);
    if (!m_windows1252)
        m_windows1252.emplace("windows-1252", QStringConverter::Flag::Stateless);
    // A Qt built without ICU knows no Windows-1252: Latin-1 is the nearest.
    return m_windows1252->isValid() ? m_windows1252->decode(bytes) : QString::fromLatin1(bytes);
}
