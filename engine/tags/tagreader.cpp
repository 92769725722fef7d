// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tags/tagreader.h"

#include "engine/decoding/riffchunks.h"
#include "engine/sources/bytesource.h"
#include "engine/tags/boundedid3v2.h"
#include "engine/tags/coverimage.h"
#include "engine/tags/tagbytesfile.h"

#include <QByteArrayView>
#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>

namespace {

constexpr qint64 Id3v2HeaderBytes = 10;
constexpr qint64 Id3v1Bytes = 128;

// TagLib would say on standard error what it thinks of a broken tag.
class QuietListener : public TagLib::DebugListener
{
public:
    void printMessage(const TagLib::String &) override { }
};

void silenceTagLib()
{
    static QuietListener listener;
    static std::once_flag once;
    std::call_once(once, [] { TagLib::setDebugListener(&listener); });
}

// Up to `limit` bytes from `offset` (fewer where the file ends).
QByteArray readUpTo(ByteSource &source, qint64 offset, qint64 size, qint64 limit)
{
    const qint64 fileSize = source.size();
    qint64 wanted = std::min(size, limit);
    if (fileSize >= 0)
        wanted = std::min(wanted, std::max<qint64>(0, fileSize - offset));
    if (wanted <= 0 || source.seek(offset, SEEK_SET) != offset)
        return {};
    QByteArray bytes(wanted, Qt::Uninitialized);
    qint64 got = 0;
    while (got < wanted) {
        const qint64 count = source.read(bytes.data() + got, wanted - got);
        if (count <= 0)
            break;
        got += count;
    }
    bytes.truncate(got);
    return bytes;
}

// The ID3v2 tag at `offset`, header and all, as far as MaxTagBytes of it; empty
// when there is none.
QByteArray id3v2At(ByteSource &source, qint64 offset)
{
    unsigned char header[Id3v2HeaderBytes];
    if (!source.readAt(offset, header, sizeof header) || header[0] != 'I' || header[1] != 'D'
        || header[2] != '3' || ((header[6] | header[7] | header[8] | header[9]) & 0x80))
        return {};
    const qint64 size
        = (qint64(header[6]) << 21) | (qint64(header[7]) << 14) | (qint64(header[8]) << 7) | header[9];
    const qint64 footer = (header[5] & 0x10) ? 10 : 0;
    return readUpTo(source, offset, Id3v2HeaderBytes + size + footer, TagReader::MaxTagBytes);
}

// Longer than any title; what is beyond it is no text a person wrote.
constexpr qsizetype MaxFieldCharacters = 1024;

QString text(const TagLib::String &value)
{
    return QString::fromStdWString(value.toWString()).left(MaxFieldCharacters).trimmed();
}

void fillFrom(const TagLib::Tag &tag, SongTags *tags)
{
    const auto keep = [](QString *field, const TagLib::String &value) {
        if (field->isEmpty())
            *field = text(value);
    };
    keep(&tags->title, tag.title());
    keep(&tags->artist, tag.artist());
    keep(&tags->album, tag.album());
    keep(&tags->genre, tag.genre());
    if (tags->trackNumber == 0)
        tags->trackNumber = int(std::min<unsigned int>(tag.track(), std::numeric_limits<int>::max()));
}

// Whether the picture of `frame` is one that can be a cover. (TagLib's copies of
// it share its bytes; a writable view of one would copy them whole.)
bool canBeCover(const TagLib::ID3v2::AttachedPictureFrame &frame)
{
    const TagLib::ByteVector picture = frame.picture();
    return coverImageOf(QByteArray::fromRawData(picture.data(), qsizetype(picture.size())))
        != CoverImage::None;
}

// What an ID3v2 tag says, into *tags where it is still empty; and its front
// cover, where none was found yet. The tag is rebuilt within bounds first, and
// dropped as soon as TagLib holds its copy.
void readId3v2(QByteArray tag, SongTags *tags, QByteArray *cover)
{
    std::unique_ptr<TagBytesFile> file;
    {
        const QByteArray bounded = boundedId3v2(tag);
        tag = QByteArray();
        if (bounded.isEmpty())
            return;
        file = std::make_unique<TagBytesFile>(bounded);
    }
    const TagLib::ID3v2::Tag id3v2(file.get(), 0);
    fillFrom(id3v2, tags);
    const TagLib::StringList albumArtist = id3v2.properties()["ALBUMARTIST"];
    if (tags->albumArtist.isEmpty() && !albumArtist.isEmpty())
        tags->albumArtist = text(albumArtist.front());
    const TagLib::ID3v2::AttachedPictureFrame *chosen = nullptr;
    for (TagLib::ID3v2::Frame *frame : id3v2.frameListMap()["APIC"]) {
        const auto *picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame);
        if (!picture || !canBeCover(*picture))
            continue;
        if (!chosen
            || (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover
                && chosen->type() != TagLib::ID3v2::AttachedPictureFrame::FrontCover))
            chosen = picture;
    }
    if (chosen && cover->isEmpty()) {
        const TagLib::ByteVector picture = chosen->picture();
        *cover = QByteArray(picture.data(), qsizetype(picture.size()));
    }
}

void readId3v1(const QByteArray &tag, SongTags *tags)
{
    if (!tag.startsWith("TAG"))
        return;
    TagBytesFile file(tag);
    fillFrom(TagLib::ID3v1::Tag(&file, 0), tags);
}

// The fields of a LIST INFO chunk's body that are read, the last of each as
// TagLib keeps it, and at most MaxInfoFieldBytes of each: given every field, it
// would make an object of each (16 MiB of empty ones cost half a gigabyte), and
// it holds text at four bytes a character.
QByteArray readFieldsOf(const QByteArray &info)
{
    constexpr qsizetype MaxInfoFieldBytes = 64 * 1024;
    std::map<QByteArrayView, QByteArrayView> fields;
    qsizetype at = 4;
    while (info.size() - at >= 8) {
        const QByteArrayView id(info.constData() + at, 4);
        const quint32 size = quint32(quint8(info[at + 4])) | (quint32(quint8(info[at + 5])) << 8)
            | (quint32(quint8(info[at + 6])) << 16) | (quint32(quint8(info[at + 7])) << 24);
        if (size > quint64(info.size() - at - 8))
            break;
        for (const char *read : { "INAM", "IART", "IPRD", "IGNR", "IPRT", "ITRK" })
            if (id == read)
                fields[id]
                    = QByteArrayView(info.constData() + at + 8, std::min<qsizetype>(size, MaxInfoFieldBytes));
        at += 8 + qsizetype(size) + (size & 1);
    }
    QByteArray kept("INFO");
    for (const auto &[id, text] : fields) {
        const auto size = quint32(text.size());
        const char sizeBytes[] = { char(size), char(size >> 8), char(size >> 16), char(size >> 24) };
        kept += id + QByteArrayView(sizeBytes, 4) + text + QByteArray(text.size() % 2, '\0');
    }
    return kept;
}

} // namespace

TagReader::TagReader()
{
    silenceTagLib();
}

TagReader::Result TagReader::read(ByteSource &source) const
{
    Result result;
    SongTags &tags = result.tags;
    unsigned char head[12] {};
    const bool wav = source.readAt(0, head, sizeof head)
        && (std::equal(head, head + 4, "RIFF") || std::equal(head, head + 4, "RF64"))
        && std::equal(head + 8, head + 12, "WAVE");
    if (wav) {
        QByteArray info;
        bool id3Read = false;
        forEachRiffChunk(source, [&](const RiffChunk &chunk) {
            const qint64 size = chunk.size < 0 ? MaxTagBytes : chunk.size;
            char listType[4] {};
            if (chunk.id.compare("id3 ", Qt::CaseInsensitive) == 0 && !id3Read) {
                id3Read = true;
                readId3v2(id3v2At(source, chunk.offset), &tags, &result.frontCover);
            } else if (chunk.id == "LIST" && info.isEmpty() && source.readAt(chunk.offset, listType, 4)
                && QByteArrayView(listType, 4) == "INFO") {
                info = readFieldsOf(readUpTo(source, chunk.offset, size, MaxTagBytes));
            }
            return true;
        });
        if (!info.isEmpty()) {
            const TagLib::RIFF::Info::Tag infoTag(
                TagLib::ByteVector(info.constData(), static_cast<unsigned int>(info.size())));
            fillFrom(infoTag, &tags);
            // TagLib takes the track from IPRT; other writers use ITRK.
            if (tags.trackNumber == 0)
                tags.trackNumber = std::max(0, text(infoTag.fieldText("ITRK")).toInt());
        }
    } else {
        readId3v2(id3v2At(source, 0), &tags, &result.frontCover);
        const qint64 size = source.size();
        if (size >= Id3v1Bytes)
            readId3v1(readUpTo(source, size - Id3v1Bytes, Id3v1Bytes, Id3v1Bytes), &tags);
    }
    return result;
}
