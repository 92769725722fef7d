// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/song.h"

#include "ui/songstore.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace {

// Keeps a song's characters in one block and shares it between copies through a count in the
// SongStore. The constructor writes title, path and key end to end; readers cut them out again by
// the stored sizes, and the key kind decides how text() and key() treat the title. Copies add to
// the count, moves carry it over and leave an empty song, and release() frees the store with the
// last holder.
QStringView trimmedSpaces(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

void SongStore::release(SongStore *store)
{
    if (!store || store->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // A song's own store was built inside malloc'd memory, so it is destroyed by hand and then
    // freed; an arena's store came from new and its blocks from mmap.
    if (!store->arena) {
        store->~SongStore();
        std::free(store);
        return;
    }
    for (const auto &[block, size] : store->blocks)
        ::munmap(block, size);
    delete store;
}

Song::Song(QStringView text, QStringView path)
    : Song(text, path, {}, NoKey)
{
}

Song::Song(QStringView title, QStringView path, QStringView key, Key kind)
    : m_title(quint32(title.size()))
    , m_path(quint32(path.size()))
    , m_key(kind)
{
    const qsizetype size = title.size() + path.size() + key.size();
    // Without characters the pointers stay null and the sizes zero, so the readers give empty
    // results.
    if (size == 0)
        return;
    // One block: the header of its store, then the text.
    void *block = std::malloc(sizeof(SongStore) + size_t(size) * sizeof(QChar));
    if (!block)
        throw std::bad_alloc();
    m_store = new (block) SongStore;
    m_store->keySize = quint32(key.size());
    QChar *out = reinterpret_cast<QChar *>(static_cast<char *>(block) + sizeof(SongStore));
    m_data = out;
    for (const QStringView part : { title, path, key })
        out = std::copy(part.begin(), part.end(), out);
}

Song Song::fromTitleField(QStringView field, QStringView path)
{
    return Song(field, path, {}, TitleFieldKey);
}

Song Song::withKey(QStringView text, QStringView path, QStringView key)
{
    // OwnKey thus implies at least one character, hence a store, and key() can read keySize
    // without a null check.
    return Song(text, path, key, key.isEmpty() ? NoKey : OwnKey);
}

Song::Song(const Song &other)
    : m_store(other.m_store)
    , m_data(other.m_data)
    , m_title(other.m_title)
    , m_path(other.m_path)
    , m_key(other.m_key)
{
    SongStore::hold(m_store);
}

Song::Song(Song &&other) noexcept
    : m_store(std::exchange(other.m_store, nullptr))
    , m_data(std::exchange(other.m_data, nullptr))
    , m_title(std::exchange(other.m_title, 0))
    , m_path(other.m_path)
    , m_key(other.m_key)
{
    other.m_path = 0;
    other.m_key = NoKey;
}

Song &Song::operator=(const Song &other)
{
    if (this != &other)
        *this = Song(other);
    return *this;
}

Song &Song::operator=(Song &&other) noexcept
{
    if (this != &other) {
        // If both songs share a store, other's own count keeps it alive through this release.
        SongStore::release(m_store);
        m_store = std::exchange(other.m_store, nullptr);
        m_data = std::exchange(other.m_data, nullptr);
        m_title = std::exchange(other.m_title, 0);
        m_path = other.m_path;
        m_key = other.m_key;
        other.m_path = 0;
        other.m_key = NoKey;
    }
    return *this;
}

Song::~Song()
{
    SongStore::release(m_store);
}

QStringView Song::text() const
{
    const QStringView title(m_data, qsizetype(m_title));
    return m_key == TitleFieldKey ? trimmedSpaces(title) : title;
}

QString Song::key() const
{
    switch (m_key) {
    case TitleFieldKey:
        return QStringView(m_data, qsizetype(m_title)).toString().toUpper();
    case OwnKey: {
        // With a title of 3 characters and a path of 5, the key starts at offset 8.
        const qsizetype from = qsizetype(m_title) + qsizetype(m_path);
        return QStringView(m_data + from, qsizetype(m_store->keySize)).toString();
    }
    default:
        return {};
    }
}

void Song::setPath(QStringView path)
{
    // The new song is complete before the assignment releases the old block, so the title view
    // stays readable while it is copied. An arena song moves to a block of its own here.
    const QString own = m_key == OwnKey ? key() : QString();
    *this = Song(QStringView(m_data, qsizetype(m_title)), path, own, Key(m_key));
}
