// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// One message between the window's process and the confined decoder process,
// over their seqpacket socket (one message a packet): a type, then fields in
// the order the type gives, and at most two descriptors beside it. Reading
// checks every field against what is left of the message and against the bound
// the reader gives, so that nothing a decoder gone wrong sends is taken for
// more than it is.
//
// Threads: any; send() from several threads at once (a packet goes whole).
class LinkMessage
{
public:
    enum class Type : std::uint32_t {
        // The window's process to the decoder.
        OpenSong = 1, // song; descriptors: the song twice (its decoder's, its tags')
        Fill, // song, feed, play, first frame, joining; descriptor: the feed's memory
        Cancel, // song
        // The decoder to the window's process.
        Ready = 100, // seccomp, landlock ABI: the process is confined and waits for songs
        Opened, // song, rate, channels, length in frames
        Failed, // song, reason
        PlayFailed, // song, play, reason
        Tags, // song, track number, title, artist, album, album artist, genre
        Cover, // song, its whole size, a piece of it (in order)
        Watch, // feed: rouse the play's thread
        Ended, // song: its thread has ended, what it held is freed
    };
    // The largest packet; a cover comes in pieces.
    static constexpr std::size_t MaxBytes = 64 * 1024;
    static constexpr int MaxDescriptors = 2;

    explicit LinkMessage(Type type);

    Type type() const { return m_type; }

    LinkMessage &add(std::uint64_t value);
    LinkMessage &add(std::int64_t value);
    LinkMessage &add(std::int32_t value);
    // A text as UTF-8, cut to `maxBytes` bytes at a whole character.
    LinkMessage &add(const QString &text, std::size_t maxBytes = 4096);
    LinkMessage &add(const QByteArray &bytes);

    // The reading side: each call takes the next field, false once a field is
    // missing, too large or (text) not UTF-8; then every later call is false too.
    bool take(std::uint64_t *value);
    bool take(std::int64_t *value);
    bool take(std::int32_t *value);
    bool take(QString *text, std::size_t maxBytes);
    bool take(QByteArray *bytes, std::size_t maxBytes);
    // True when every field was read and nothing is left over.
    bool wholeRead() const { return m_good && m_at == m_bytes.size(); }

    // Sends the message with `descriptors` (kept by the caller); false when the
    // socket is gone.
    bool send(int socket, const std::vector<int> &descriptors = {}) const;

    struct Received;
    // The next message, with the descriptors that came with it (the caller's to
    // close); nothing when the socket is closed or failed, or a packet was no
    // message (too short, cut, or of a type we do not know).
    static std::optional<Received> receive(int socket);

private:
    bool takeRaw(void *target, std::size_t size);

    Type m_type;
    QByteArray m_bytes;
    qsizetype m_at = 0;
    bool m_good = true;
};

struct LinkMessage::Received
{
    LinkMessage message;
    std::vector<int> descriptors;
};
