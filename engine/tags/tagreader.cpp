// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/tags/tagreader.h"

#include "engine/decoding/riffchunks.h"
#include "engine/sources/bytesource.h"
#include "engine/tags/coverimage.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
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

// The type TagLib hands FrameFactory::updateFrame(), whose name it keeps
// protected: learnt from the member's own type.
template <typename Member> struct FirstParameter;
template <typename Result, typename Class, typename Parameter>
struct FirstParameter<Result (Class::*)(Parameter) const>
{
    using Type = Parameter;
};
struct FrameFactoryTypes : TagLib::ID3v2::FrameFactory
{
    using HeaderPointer = FirstParameter<decltype(&FrameFactoryTypes::updateFrame)>::Type;
};

// TagLib inflates a compressed frame to whatever its zlib stream yields: 1 MB of
// tag would cost 2 GB and seconds. Such a frame is passed over instead, as one
// TagLib does not know, and nothing is inflated.
class NoInflatingFactory : public TagLib::ID3v2::FrameFactory
{
public:
    static NoInflatingFactory *instance()
    {
        static NoInflatingFactory factory;
        return &factory;
    }

protected:
    bool updateFrame(FrameFactoryTypes::HeaderPointer header) const override
    {
        if (!header->compression())
            return FrameFactory::updateFrame(header);
        // A header rendered anew carries no flags: the frame's bytes stay as they are.
        header->setData(header->render(), header->version());
        return false;
    }
};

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

// A TagLib stream over bytes already read: TagLib never sees the file itself.
struct Parsed
{
    explicit Parsed(const QByteArray &bytes)
        : stream(TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size())))
        , file(&stream, NoInflatingFactory::instance(), false)
    {
    }
    TagLib::ByteVectorStream stream;
    TagLib::MPEG::File file;
};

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

// What an ID3v2 tag (and the ID3v1 tag after it, if any) say, into *tags where
// it is still empty; and its front cover, where none was found yet.
void readId3(const QByteArray &bytes, SongTags *tags, QByteArray *cover)
{
    if (bytes.isEmpty())
        return;
    Parsed parsed(bytes);
    if (TagLib::ID3v2::Tag *id3v2 = parsed.file.ID3v2Tag()) {
        fillFrom(*id3v2, tags);
        const TagLib::StringList albumArtist = id3v2->properties()["ALBUMARTIST"];
        if (tags->albumArtist.isEmpty() && !albumArtist.isEmpty())
            tags->albumArtist = text(albumArtist.front());
        const TagLib::ID3v2::FrameList frames = id3v2->frameListMap()["APIC"];
        const TagLib::ID3v2::AttachedPictureFrame *chosen = nullptr;
        for (TagLib::ID3v2::Frame *frame : frames) {
            const auto *apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame);
            if (!apic
                || coverImageOf(
                       QByteArray::fromRawData(apic->picture().data(), qsizetype(apic->picture().size())))
                    == CoverImage::None)
                continue;
            if (!chosen
                || (apic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover
                    && chosen->type() != TagLib::ID3v2::AttachedPictureFrame::FrontCover))
                chosen = apic;
        }
        if (chosen && cover->isEmpty())
            *cover = QByteArray(chosen->picture().data(), qsizetype(chosen->picture().size()));
    }
    if (TagLib::ID3v1::Tag *id3v1 = parsed.file.ID3v1Tag())
        fillFrom(*id3v1, tags);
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
        forEachRiffChunk(source, [&](const RiffChunk &chunk) {
            const qint64 size = chunk.size < 0 ? MaxTagBytes : chunk.size;
            if (chunk.id.compare("id3 ", Qt::CaseInsensitive) == 0 && tags.title.isEmpty())
                readId3(id3v2At(source, chunk.offset), &tags, &result.frontCover);
            else if (chunk.id == "LIST" && info.isEmpty()) {
                const QByteArray body = readUpTo(source, chunk.offset, size, MaxTagBytes);
                if (body.startsWith("INFO"))
                    info = body;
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
        QByteArray bytes = id3v2At(source, 0);
        const qint64 size = source.size();
        const QByteArray id3v1
            = size >= Id3v1Bytes ? readUpTo(source, size - Id3v1Bytes, Id3v1Bytes, Id3v1Bytes) : QByteArray();
        if (id3v1.startsWith("TAG"))
            bytes += id3v1;
        readId3(bytes, &tags, &result.frontCover);
    }
    return result;
}
