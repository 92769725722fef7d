// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/songarena.h"

#include "ui/songstore.h"

#include <QStringDecoder>
#include <algorithm>
#include <new>
#include <sys/mman.h>

namespace {

// Blocks grow from the first to the biggest, so that a short playlist takes
// little and a long one few blocks.
constexpr size_t FirstBlock = size_t(4) << 10;
constexpr size_t BiggestBlock = size_t(2) << 20;

} // namespace

SongArena::SongArena()
    : m_store(new SongStore)
{
    m_store->arena = true;
}

SongArena::~SongArena()
{
    SongStore::release(m_store);
}

QChar *SongArena::room(qsizetype size)
{
    if (size > m_left) {
        // A text bigger than a block (a line may be 32 KiB) gets a block of its own size.
        const size_t next = m_store->blocks.empty()
            ? FirstBlock
            : std::min(BiggestBlock, 2 * m_store->blocks.back().second);
        const size_t bytes = std::max(next, (size_t(size) * sizeof(QChar) + 4095) & ~size_t(4095));
        // Its pages made at once, not one fault at a time. (Huge pages would
        // cost fewer still, but the system may stall to compact memory for them.)
        void *block = ::mmap(
            nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        m_store->blocks.emplace_back(block, bytes);
        m_free = static_cast<QChar *>(block);
        m_left = qsizetype(bytes / sizeof(QChar));
    }
    QChar *const text = m_free;
    m_free += size;
    m_left -= size;
    return text;
}

Song SongArena::made(QChar *text, qsizetype field, qsizetype path)
{
    Song song;
    SongStore::hold(m_store);
    song.m_store = m_store;
    song.m_data = text;
    song.m_title = quint32(field);
    song.m_path = quint32(path);
    song.m_key = Song::TitleFieldKey;
    return song;
}

Song SongArena::fromTitleField(QStringView field, QStringView path)
{
    QChar *const text = room(field.size() + path.size());
    std::copy(path.begin(), path.end(), std::copy(field.begin(), field.end(), text));
    return made(text, field.size(), path.size());
}

Song SongArena::fromAsciiTitleField(QByteArrayView field, QByteArrayView path)
{
    QChar *const text = room(field.size() + path.size());
    // ASCII is Latin-1, which Qt widens a block of bytes at a time.
    QStringDecoder latin1(QStringConverter::Latin1, QStringConverter::Flag::Stateless);
    latin1.appendToBuffer(latin1.appendToBuffer(text, field), path);
    return made(text, field.size(), path.size());
}
