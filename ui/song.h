// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

struct SongStore;

// One row of the song list: the title shown in the "Song" column, the full path
// of the audio file shown in the "Path" column, and an optional key. A song's
// text lies in one block: its own, made in one allocation, or for the songs of a
// playlist file the big blocks of their SongArena, which hold them all without
// an allocation for each. A song read from a playlist file keeps its title field
// as it stood, the leading space that marks a title included, so that its key,
// that field upper-cased, is made only when asked for: nothing looks a row up
// by its key.
//
// Threads: any; a song is a value, and its text is never changed in place.
class Song
{
public:
    Song() = default;
    // A song added by hand: no key.
    Song(QStringView text, QStringView path);
    // A song read from a playlist file, from its title field: its title is the
    // field without leading and trailing spaces, its key the field upper-cased.
    static Song fromTitleField(QStringView field, QStringView path);
    // A song with a key of its own (none when key is empty).
    static Song withKey(QStringView text, QStringView path, QStringView key);

    Song(const Song &other);
    Song(Song &&other) noexcept;
    Song &operator=(const Song &other);
    Song &operator=(Song &&other) noexcept;
    ~Song();

    QStringView text() const;
    QStringView path() const { return QStringView(m_data + m_title, qsizetype(m_path)); }
    QString key() const;
    void setPath(QStringView path);

    friend bool operator==(const Song &a, const Song &b)
    {
        return a.text() == b.text() && a.path() == b.path() && a.key() == b.key();
    }

private:
    friend class SongArena;
    enum Key : quint32 {
        NoKey,
        TitleFieldKey, // the title part is a title field; the key is it upper-cased
        OwnKey, // the key follows the path
    };
    // A song of its own block.
    Song(QStringView title, QStringView path, QStringView key, Key kind);

    SongStore *m_store = nullptr;
    const QChar *m_data = nullptr; // the title (or title field), the path, then a key of its own
    quint32 m_title = 0; // the size of the title
    quint32 m_path : 30 = 0; // the size of the path
    quint32 m_key : 2 = NoKey;
};
// Moved in memory as a block, so that a list of a million grows without copying each.
Q_DECLARE_TYPEINFO(Song, Q_RELOCATABLE_TYPE);
