// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

// One row of the song list: the title shown in the "Song" column, the full path
// of the audio file shown in the "Path" column, and an optional key. A song is
// one string (and one allocation): its title, its path, and a key of its own
// if it was given one. A song read from a playlist file keeps its title field
// as it stood, the leading space that marks a title included, so that its key,
// that field upper-cased, is made only when asked for: nothing looks a row up
// by its key.
//
// Threads: any; a song is a value.
class Song
{
public:
    Song() = default;
    // A song added by hand: no key.
    Song(QStringView text, QStringView path);
    // A song read from a playlist file, from its title field: its title is the
    // field without leading and trailing spaces, its key the field upper-cased.
    static Song fromTitleField(QStringView field, QStringView path);
    // As fromTitleField, for a field and path of ASCII (bytes below 0x80): made
    // straight from the bytes, the common case of a big playlist.
    static Song fromAsciiTitleField(QByteArrayView field, QByteArrayView path);
    // A song with a key of its own (none when key is empty).
    static Song withKey(QStringView text, QStringView path, QStringView key);

    QStringView text() const;
    QStringView path() const { return QStringView(m_data).sliced(m_title, m_path); }
    QString key() const;
    void setPath(QStringView path);

    friend bool operator==(const Song &a, const Song &b)
    {
        return a.text() == b.text() && a.path() == b.path() && a.key() == b.key();
    }

private:
    enum Key : quint32 {
        NoKey,
        TitleFieldKey, // the title part is a title field; the key is it upper-cased
        OwnKey, // the key follows the path
    };
    Song(QStringView title, QStringView path, QStringView key, Key kind);

    QString m_data;
    quint32 m_title = 0; // the size of the title (or title field) at the start
    quint32 m_path : 30 = 0; // the size of the path after it
    quint32 m_key : 2 = NoKey;
};
