// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/link/feedmemory.h"

#include <algorithm>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the samples begin: past the block, at a page of their own.
constexpr std::size_t SamplesAt = 4096;
// The samples start at a fixed offset, so a block that outgrew it would overlap the first of them.
static_assert(sizeof(FeedMemory::Control) <= SamplesAt);
// No feed is larger: a second of 8 channels at 768 kHz, rounded up.
constexpr std::size_t MaxCapacity = std::size_t(1) << 20;
constexpr int MaxChannels = 8;

// Gives the smallest power of two not below `value`: 3000 becomes 4096, 4096 stays, and 0 becomes
// 1.
std::size_t roundUpToPowerOfTwo(std::size_t value)
{
    std::size_t result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

} // namespace

// For example, 1024 frames of 2 channels take 4096 + 1024 * 2 * 4 = 12288 bytes.
std::size_t FeedMemory::bytesFor(std::size_t capacity, int channels)
{
    return SamplesAt + capacity * std::size_t(channels) * sizeof(float);
}

std::shared_ptr<FeedMemory> FeedMemory::create(int sampleRate, int channels, std::size_t minFrames)
{
    const std::size_t capacity = roundUpToPowerOfTwo(std::max<std::size_t>(minFrames, 2));
    // The limit applies to the rounded capacity: 1048576 frames pass, while one more rounds up to
    // 2097152 and is refused.
    if (sampleRate <= 0 || channels < 1 || channels > MaxChannels || capacity > MaxCapacity)
        return nullptr;
    const std::size_t bytes = bytesFor(capacity, channels);
    // Sealed against shrinking: a mapping the other side holds never loses its pages.
    const int descriptor = ::memfd_create("orvatune-feed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor < 0)
        return nullptr;
    // The size must be set before the seals, since F_SEAL_GROW would make this ftruncate() fail.
    // F_SEAL_SEAL then keeps the set of seals as it is.
    if (::ftruncate(descriptor, off_t(bytes)) != 0
        || ::fcntl(descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    void *mapping = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED) {
        ::close(descriptor);
        return nullptr;
    }
    // Constructs the block in place at the start of the mapping. The three fields describe the
    // layout to attach(), which derives the needed size from them.
    auto *control = new (mapping) Control;
    control->sampleRate = std::uint32_t(sampleRate);
    control->channels = std::uint32_t(channels);
    control->capacityFrames = std::uint32_t(capacity);
    return std::shared_ptr<FeedMemory>(
        new FeedMemory(descriptor, mapping, bytes, sampleRate, channels, capacity));
}

// Takes over `descriptor` whatever the outcome: each failure closes it, and on success the
// returned object does.
std::shared_ptr<FeedMemory> FeedMemory::attach(int descriptor)
{
    struct stat status = {};
    // At least 4096 bytes, so that reading the block below stays inside the mapping; at most 4096
    // + 1048576 * 8 * 4 = 33558528, the largest feed create() makes.
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || status.st_size < off_t(SamplesAt)
        || std::size_t(status.st_size) > bytesFor(MaxCapacity, MaxChannels)) {
        if (descriptor >= 0)
            ::close(descriptor);
        return nullptr;
    }
    const auto bytes = std::size_t(status.st_size);
    void *mapping = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED) {
        ::close(descriptor);
        return nullptr;
    }
    // The block is shared and may change, so the values are taken into locals, and these are what
    // gets checked and handed to the object.
    const auto *control = static_cast<const Control *>(mapping);
    const std::size_t capacity = control->capacityFrames;
    const int channels = int(control->channels);
    const int rate = int(control->sampleRate);
    // The capacity must be a power of two: 1024 & 1023 is 0, while 1000 & 999 is 992 and fails.
    // The size comparison comes last, when both factors are known to be in range, so its product
    // cannot overflow.
    const bool fits = control->mark == Control::Mark && rate > 0 && channels >= 1 && channels <= MaxChannels
        && capacity >= 2 && capacity <= MaxCapacity && (capacity & (capacity - 1)) == 0
        && bytesFor(capacity, channels) <= bytes;
    if (!fits) {
        ::munmap(mapping, bytes);
        ::close(descriptor);
        return nullptr;
    }
    return std::shared_ptr<FeedMemory>(new FeedMemory(descriptor, mapping, bytes, rate, channels, capacity));
}

// Owns the descriptor and the mapping from here on. m_control and m_samples point into that
// mapping and are valid only while this object lives.
FeedMemory::FeedMemory(
    int descriptor, void *mapping, std::size_t bytes, int sampleRate, int channels, std::size_t capacity)
    : m_descriptor(descriptor)
    , m_mapping(mapping)
    , m_bytes(bytes)
    , m_control(static_cast<Control *>(mapping))
    , m_samples(reinterpret_cast<float *>(static_cast<char *>(mapping) + SamplesAt))
    , m_sampleRate(sampleRate)
    , m_channels(channels)
    , m_capacity(capacity)
{
}

// Needs no checks, because create() and attach() build an object only once both the descriptor and
// the mapping are valid.
FeedMemory::~FeedMemory()
{
    ::munmap(m_mapping, m_bytes);
    ::close(m_descriptor);
}
