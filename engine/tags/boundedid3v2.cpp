// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tags/boundedid3v2.h"

#include <QByteArrayView>
#include <algorithm>

namespace {

constexpr qsizetype TagHeaderBytes = 10;

// Tag header flags.
constexpr char TagUnsynchronised = char(0x80);
constexpr char TagExtendedHeader = 0x40;
constexpr char TagCompressedV22 = 0x40;
constexpr char TagExperimental = 0x20;

// The second byte of a frame's flags, in v2.3 and in v2.4.
constexpr char CompressedV23 = char(0x80);
constexpr char EncryptedV23 = 0x40;
constexpr char GroupedV23 = 0x20;
constexpr char GroupedV24 = 0x40;
constexpr char CompressedV24 = 0x08;
constexpr char EncryptedV24 = 0x04;
constexpr char UnsynchronisedV24 = 0x02;
constexpr char DataLengthV24 = 0x01;

quint32 bigEndian(const char *bytes, int count)
{
    quint32 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | quint8(bytes[i]);
    return value;
}

// A synchsafe number, or a plain one where a byte has its top bit set (some
// writers put plain sizes there); TagLib reads them alike.
quint32 synchsafeOrPlain(const char *bytes)
{
    if ((bytes[0] | bytes[1] | bytes[2] | bytes[3]) & 0x80)
        return bigEndian(bytes, 4);
    return (quint32(bytes[0]) << 21) | (quint32(bytes[1]) << 14) | (quint32(bytes[2]) << 7)
        | quint32(bytes[3]);
}

void appendSize(QByteArray *out, quint32 size, int version)
{
    if (version == 4) {
        for (const int shift : { 21, 14, 7, 0 })
            out->append(char((size >> shift) & 0x7F));
    } else {
        for (const int shift : { 24, 16, 8, 0 })
            if (version == 3 || shift < 24)
                out->append(char((size >> shift) & 0xFF));
    }
}

bool isIdCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Four id characters at `at` of `bytes`.
bool isFrameIdAt(QByteArrayView bytes, quint64 at)
{
    return at + 4 <= quint64(bytes.size())
        && std::all_of(bytes.begin() + at, bytes.begin() + at + 4, isIdCharacter);
}

// A frame id as TagLib takes it: three characters in v2.2; four in v2.3 and 2.4,
// or in v2.3 three and a zero byte (a v2.2 id, as some writers leave it).
bool isFrameId(QByteArrayView id, int version)
{
    const qsizetype length = version == 3 && id.endsWith('\0') ? 3 : id.size();
    return std::all_of(id.begin(), id.begin() + length, isIdCharacter);
}

// Undoes unsynchronisation: each 0xFF 0x00 was a 0xFF.
QByteArray resynchronised(QByteArrayView bytes)
{
    QByteArray plain;
    plain.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        plain += bytes[i];
        if (bytes[i] == char(0xFF) && i + 1 < bytes.size() && bytes[i + 1] == '\0')
            ++i;
    }
    return plain;
}

// The frame id without the zero byte a v2.2 id carries in some v2.3 tags.
QByteArrayView bareId(QByteArrayView id)
{
    return id.endsWith('\0') ? id.chopped(1) : id;
}

bool isTextFrame(QByteArrayView id)
{
    // People involved (IPLS, IPL) become a text frame in TagLib.
    return id.startsWith('T') || id == "IPLS" || id == "IPL";
}

bool isPictureFrame(QByteArrayView id, int version)
{
    return version == 2 ? id == "PIC" : id == "APIC";
}

// Where `terminatorBytes` zero bytes lie in `bytes` from `from` on, as TagLib
// looks for the end of a text: at `from` and every `terminatorBytes` after it;
// -1 when nowhere.
qsizetype textEnd(QByteArrayView bytes, qsizetype from, qsizetype terminatorBytes)
{
    for (qsizetype at = from; at + terminatorBytes <= bytes.size(); at += terminatorBytes)
        if (bytes[at] == '\0' && (terminatorBytes == 1 || bytes[at + 1] == '\0'))
            return at;
    return -1;
}

qsizetype terminatorBytesOf(char encoding)
{
    // UTF-16 with a byte order mark, UTF-16BE, UTF-16LE.
    return (encoding == 1 || encoding == 2 || encoding == 4) ? 2 : 1;
}

bool isTimedListFrame(QByteArrayView id)
{
    return id == "SYLT" || id == "ETCO" || id == "SLT" || id == "ETC";
}

class Rebuild
{
public:
    Rebuild(int version, bool unsynchronised, QByteArray *out)
        : m_version(version)
        , m_headerBytes(version == 2 ? 6 : 10)
        , m_unsynchronised(unsynchronised)
        , m_out(out)
    {
    }

    // Appends the frames of `frames` that are kept; `depth` 1 for the sub-frames
    // of a chapter or table of contents.
    void frames(QByteArrayView frames, int depth);

private:
    QByteArrayView plainBody(
        QByteArrayView body, char format, int depth, QByteArray *resynchronisedBody) const;
    QByteArrayView boundedText(QByteArrayView body);
    void appendFrame(QByteArrayView id, QByteArrayView body);
    void appendPicture(QByteArrayView id, QByteArrayView body);
    void appendChapter(QByteArrayView id, QByteArrayView body, int depth);

    const int m_version;
    const qsizetype m_headerBytes;
    // v2.4: every frame's bytes are unsynchronised (sub-frames are within theirs).
    const bool m_unsynchronised;
    QByteArray *const m_out;
    int m_frames = 0;
    int m_listItems = 0;
    qsizetype m_textBytes = 0;
    bool m_full = false;
};

void Rebuild::frames(QByteArrayView frames, int depth)
{
    qsizetype at = 0;
    while (!m_full && frames.size() - at > m_headerBytes) {
        const char *header = frames.data() + at;
        // Padding.
        if (header[0] == '\0')
            break;
        const QByteArrayView id(header, m_version == 2 ? 3 : 4);
        if (!isFrameId(id, m_version))
            break;
        quint32 size = 0;
        char format = 0;
        if (m_version == 2) {
            size = bigEndian(header + 3, 3);
        } else if (m_version == 3) {
            size = bigEndian(header + 4, 4);
            format = header[9];
        } else {
            size = synchsafeOrPlain(header + 4);
            format = header[9];
            // Some writers put plain sizes in v2.4 frames: TagLib reads the size so
            // when a frame id follows the frame only then.
            if (size > 127 && !isFrameIdAt(frames, quint64(at + m_headerBytes) + size)) {
                const quint32 plain = bigEndian(header + 4, 4);
                if (isFrameIdAt(frames, quint64(at + m_headerBytes) + plain))
                    size = plain;
            }
        }
        const bool dataLength = m_version == 4 && (format & DataLengthV24);
        // TagLib ends the tag at a frame that is empty or does not fit.
        if (size <= (dataLength ? 4u : 0u) || size > quint64(frames.size() - at - m_headerBytes))
            break;
        const QByteArrayView body = frames.sliced(at + m_headerBytes, size);
        at += m_headerBytes + size;
        const bool packed = (m_version == 3 && (format & (CompressedV23 | EncryptedV23)))
            || (m_version == 4 && (format & (CompressedV24 | EncryptedV24)));
        if (packed || isTimedListFrame(bareId(id)))
            continue;
        if (m_frames >= MaxId3v2Frames) {
            m_full = true;
            break;
        }
        ++m_frames;
        QByteArray resynchronisedBody;
        QByteArrayView plain = plainBody(body, format, depth, &resynchronisedBody);
        if (m_version > 2 && (id == "CHAP" || id == "CTOC")) {
            appendChapter(id, plain, depth);
        } else if (isPictureFrame(id, m_version)) {
            appendPicture(id, plain);
        } else {
            if (isTextFrame(bareId(id))) {
                plain = boundedText(plain);
                plain = plain.first(std::min(plain.size(), MaxId3v2TextBytes - m_textBytes));
            }
            if (plain.isEmpty() || plain.size() > MaxId3v2TextBytes - m_textBytes)
                continue;
            m_textBytes += plain.size();
            appendFrame(id, plain);
        }
    }
}

void Rebuild::appendFrame(QByteArrayView id, QByteArrayView body)
{
    m_out->append(id);
    appendSize(m_out, quint32(body.size()), m_version);
    if (m_version > 2)
        m_out->append(2, '\0');
    m_out->append(body);
}

// The frame's own bytes, without what its format flags add before them.
QByteArrayView Rebuild::plainBody(
    QByteArrayView body, char format, int depth, QByteArray *resynchronisedBody) const
{
    if (m_version == 3)
        return (format & GroupedV23) ? body.sliced(1) : body;
    if (m_version != 4)
        return body;
    QByteArrayView plain = body;
    if ((format & UnsynchronisedV24) || (depth == 0 && m_unsynchronised)) {
        *resynchronisedBody = resynchronised(body);
        plain = *resynchronisedBody;
    }
    const qsizetype added = ((format & GroupedV24) ? 1 : 0) + ((format & DataLengthV24) ? 4 : 0);
    return plain.sliced(std::min(added, plain.size()));
}

// A text frame's first fields, as many as the bound leaves (one at least). TagLib
// splits its text at the terminators of its encoding that lie on a character's
// bounds; here each zero byte (in UTF-16, each pair of them) is counted wherever
// it lies, which is never fewer.
QByteArrayView Rebuild::boundedText(QByteArrayView body)
{
    if (body.size() < 2)
        return body;
    const qsizetype terminatorBytes = terminatorBytesOf(body[0]);
    for (qsizetype i = 1; i + terminatorBytes <= body.size(); ++i) {
        if (body[i] != '\0' || (terminatorBytes == 2 && body[i + 1] != '\0'))
            continue;
        if (m_listItems >= MaxId3v2ListItems)
            return body.first(i);
        ++m_listItems;
        i += terminatorBytes - 1;
    }
    return body;
}

// An attached picture, as TagLib reads it: its text encoding, its MIME type (in
// v2.2 a format of three letters), its picture type, its description, and the
// picture. Written with its MIME type when short, without its description: so
// its text is a few bytes, not counted. One whose texts do not end, or that holds
// no picture, is left out.
void Rebuild::appendPicture(QByteArrayView id, QByteArrayView body)
{
    // TagLib takes no picture from less.
    if (body.size() < 5)
        return;
    constexpr qsizetype LongestMimeType = 64;
    QByteArrayView mimeType = body.sliced(1, 3);
    qsizetype at = 4;
    if (m_version > 2) {
        const qsizetype end = textEnd(body, 1, 1);
        if (end < 0)
            return;
        mimeType = body.sliced(1, end - 1);
        at = end + 1;
    }
    if (at + 1 >= body.size())
        return;
    const char type = body[at++];
    const qsizetype descriptionEnd = textEnd(body, at, terminatorBytesOf(body[0]));
    if (descriptionEnd < 0)
        return;
    at = descriptionEnd + terminatorBytesOf(body[0]);
    if (mimeType.size() > LongestMimeType)
        mimeType = {};
    const QByteArrayView picture = body.sliced(at);
    if (picture.isEmpty())
        return;
    const qsizetype fields = 1 + mimeType.size() + (m_version == 2 ? 0 : 1) + 2;
    m_out->append(id);
    appendSize(m_out, quint32(fields + picture.size()), m_version);
    if (m_version > 2)
        m_out->append(2, '\0');
    // Latin-1, and the MIME type's end.
    m_out->append('\0');
    m_out->append(mimeType);
    if (m_version > 2)
        m_out->append('\0');
    // The picture type, and an empty description.
    m_out->append(type);
    m_out->append('\0');
    m_out->append(picture);
}

// A chapter (CHAP) or table of contents (CTOC): its element id and what follows
// it, then its sub-frames, kept one level deep; nothing when it does not parse.
void Rebuild::appendChapter(QByteArrayView id, QByteArrayView body, int depth)
{
    const qsizetype idEnd = body.indexOf('\0');
    if (idEnd < 0)
        return;
    qsizetype fixed = idEnd + 1;
    int children = 0;
    if (id == "CHAP") {
        // Start and end times, start and end offsets.
        fixed += 16;
        if (fixed > body.size())
            return;
    } else {
        // Flags, the count of children, and their element ids.
        if (fixed + 2 > body.size())
            return;
        children = quint8(body[fixed + 1]);
        fixed += 2;
        for (int i = 0; i < children; ++i) {
            const qsizetype end = body.indexOf('\0', fixed);
            if (end < 0)
                return;
            fixed = end + 1;
        }
    }
    if (m_listItems + children > MaxId3v2ListItems || fixed > MaxId3v2TextBytes - m_textBytes)
        return;
    m_listItems += children;
    m_textBytes += fixed;
    const qsizetype start = m_out->size();
    m_out->append(id);
    appendSize(m_out, 0, m_version);
    m_out->append(2, '\0');
    m_out->append(body.first(fixed));
    if (depth == 0)
        frames(body.sliced(fixed), depth + 1);
    // Its size, now that its sub-frames are known.
    QByteArray size;
    appendSize(&size, quint32(m_out->size() - start - m_headerBytes), m_version);
    m_out->replace(start + 4, 4, size);
}

} // namespace

QByteArray boundedId3v2(const QByteArray &tag)
{
    if (tag.size() < TagHeaderBytes || !tag.startsWith("ID3"))
        return {};
    const int version = tag[3];
    const char flags = tag[5];
    if (version < 2 || version > 4 || ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80))
        return {};
    // A compressed v2.2 tag: no way to read one was ever defined.
    if (version == 2 && (flags & TagCompressedV22))
        return {};
    const quint32 size = synchsafeOrPlain(tag.constData() + 6);
    QByteArrayView body = QByteArrayView(tag).sliced(TagHeaderBytes);
    body = body.first(std::min<qsizetype>(body.size(), size));
    QByteArray resynchronisedBody;
    const bool unsynchronised = flags & TagUnsynchronised;
    if (unsynchronised && version < 4) {
        resynchronisedBody = resynchronised(body);
        body = resynchronisedBody;
    }
    if (version > 2 && (flags & TagExtendedHeader)) {
        // v2.3 counts the extended header's size without its own four bytes; v2.4 with.
        if (body.size() < 4)
            return {};
        const quint64 extended
            = version == 3 ? quint64(bigEndian(body.data(), 4)) + 4 : synchsafeOrPlain(body.data());
        if (extended < 6 || extended > quint64(body.size()))
            return {};
        body = body.sliced(qsizetype(extended));
    }
    QByteArray out;
    // Never larger than what it was made of: reserved once.
    out.reserve(TagHeaderBytes + body.size());
    out.append("ID3", 3);
    out.append(char(version));
    out.append(tag[4]);
    out.append(char(flags & TagExperimental));
    out.append(4, '\0');
    Rebuild(version, unsynchronised && version == 4, &out).frames(body, 0);
    QByteArray framesSize;
    appendSize(&framesSize, quint32(out.size() - TagHeaderBytes), 4);
    out.replace(6, 4, framesSize);
    return out;
}
