// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the tag reader as an MP3 or WAV file's. Any crash,
// sanitizer report, or a field or cover larger than a tag may be, ends the run;
// so does an ID3v2 tag rebuilt within bounds that is larger than the tag, that
// comes out otherwise when rebuilt again, or in which TagLib finds more than the
// bounds let through.
#include "doubles/memorysource.h"
#include "engine/tags/boundedid3v2.h"
#include "engine/tags/coverimage.h"
#include "engine/tags/tagbytesfile.h"
#include "engine/tags/tagreader.h"

#include <cstdint>
#include <cstdlib>
#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The sub-frames of a chapter or table of contents.
const TagLib::ID3v2::FrameList *subFrames(const TagLib::ID3v2::Frame *frame)
{
    if (const auto *chapter = dynamic_cast<const TagLib::ID3v2::ChapterFrame *>(frame))
        return &chapter->embeddedFrameList();
    if (const auto *contents = dynamic_cast<const TagLib::ID3v2::TableOfContentsFrame *>(frame))
        return &contents->embeddedFrameList();
    return nullptr;
}

// What TagLib makes of a rebuilt tag: sub-frames one level deep, and no more
// frames and list items than the bounds let through (a v2.3 genre such as
// "(17)Rock" becomes two fields).
void checkAsTagLibReadsIt(const QByteArray &bounded)
{
    TagBytesFile file(bounded);
    const TagLib::ID3v2::Tag tag(&file, 0);
    int frames = 0;
    int listItems = 0;
    const auto count = [&](const TagLib::ID3v2::Frame *frame) {
        ++frames;
        if (const auto *text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(frame))
            listItems += int(text->fieldList().size());
        if (const auto *contents = dynamic_cast<const TagLib::ID3v2::TableOfContentsFrame *>(frame))
            listItems += int(contents->childElements().size());
    };
    for (const TagLib::ID3v2::Frame *frame : tag.frameList()) {
        count(frame);
        if (const TagLib::ID3v2::FrameList *subs = subFrames(frame))
            for (const TagLib::ID3v2::Frame *sub : *subs) {
                count(sub);
                const TagLib::ID3v2::FrameList *nested = subFrames(sub);
                check(!nested || nested->isEmpty());
            }
    }
    check(frames <= MaxId3v2Frames);
    check(listItems <= 2 * (MaxId3v2ListItems + MaxId3v2Frames));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const TagReader reader;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    MemorySource source(bytes);
    const TagReader::Result read = reader.read(source);
    const SongTags &tags = read.tags;
    for (const QString *field : { &tags.title, &tags.artist, &tags.album, &tags.albumArtist, &tags.genre })
        check(field->size() <= TagReader::MaxTagBytes);
    check(tags.trackNumber >= 0);
    check(tags.coverFile.isEmpty());
    check(read.frontCover.isEmpty() || coverImageOf(read.frontCover) != CoverImage::None);

    const QByteArray bounded = boundedId3v2(bytes);
    if (!bounded.isEmpty()) {
        check(bounded.size() <= bytes.size());
        check(boundedId3v2(bounded) == bounded);
        checkAsTagLibReadsIt(bounded);
    }
    return 0;
}
