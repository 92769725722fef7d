// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/link/linkmessage.h"

#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Fields lie back to back, in the machine's own byte order, behind a four-byte type. The add()
// calls build the packet that send() passes to the socket whole; receive() checks a packet's
// flags, size and type, then leaves the read cursor just past the type for the take() calls.
// Descriptors travel beside the bytes as SCM_RIGHTS, and a packet refused after they were
// collected has them closed.
bool knownType(std::uint32_t type)
{
    using Type = LinkMessage::Type;
    return (type >= std::uint32_t(Type::OpenSong) && type <= std::uint32_t(Type::Cancel))
        || (type >= std::uint32_t(Type::Ready) && type <= std::uint32_t(Type::Ended));
}

void closeAll(const std::vector<int> &descriptors)
{
    for (int descriptor : descriptors)
        ::close(descriptor);
}

} // namespace

LinkMessage::LinkMessage(Type type)
    : m_type(type)
{
    const auto value = std::uint32_t(type);
    m_bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    m_at = m_bytes.size();
}

LinkMessage &LinkMessage::add(std::uint64_t value)
{
    m_bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    return *this;
}

LinkMessage &LinkMessage::add(std::int64_t value)
{
    return add(std::uint64_t(value));
}

LinkMessage &LinkMessage::add(std::int32_t value)
{
    m_bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    return *this;
}

LinkMessage &LinkMessage::add(const QString &text, std::size_t maxBytes)
{
    QByteArray utf8 = text.toUtf8();
    if (std::size_t(utf8.size()) > maxBytes) {
        // utf8[cut] is the first byte dropped, so a continuation byte there means a split
        // character. "abé" is four bytes; cut to 3, the loop steps back over the é's second byte
        // and leaves "ab".
        qsizetype cut = qsizetype(maxBytes);
        // Not within a character: continuation bytes are 10xxxxxx.
        while (cut > 0 && (quint8(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    return add(utf8);
}

LinkMessage &LinkMessage::add(const QByteArray &bytes)
{
    // The length goes ahead as eight bytes, which is how take() knows where the field ends.
    add(std::uint64_t(bytes.size()));
    m_bytes.append(bytes);
    return *this;
}

bool LinkMessage::takeRaw(void *target, std::size_t size)
{
    // A failure sticks in m_good, so a caller may chain its reads and test once; the cursor never
    // passes the end, so the subtraction cannot go negative.
    if (!m_good || std::size_t(m_bytes.size() - m_at) < size)
        return m_good = false;
    std::memcpy(target, m_bytes.constData() + m_at, size);
    m_at += qsizetype(size);
    return true;
}

bool LinkMessage::take(std::uint64_t *value)
{
    return takeRaw(value, sizeof *value);
}

bool LinkMessage::take(std::int64_t *value)
{
    std::uint64_t raw = 0;
    if (!take(&raw))
        return false;
    *value = std::int64_t(raw);
    return true;
}

bool LinkMessage::take(std::int32_t *value)
{
    return takeRaw(value, sizeof *value);
}

bool LinkMessage::take(QByteArray *bytes, std::size_t maxBytes)
{
    std::uint64_t size = 0;
    if (!take(&size))
        return false;
    // Compared as 64 bits before the narrowing to qsizetype, so a huge length is refused instead
    // of turning negative.
    if (size > maxBytes || size > std::uint64_t(m_bytes.size() - m_at))
        return m_good = false;
    *bytes = m_bytes.mid(m_at, qsizetype(size));
    m_at += qsizetype(size);
    return true;
}

bool LinkMessage::take(QString *text, std::size_t maxBytes)
{
    QByteArray utf8;
    if (!take(&utf8, maxBytes))
        return false;
    // Stateless makes a sequence broken off at the end an error, where a stateful decoder would
    // wait for the rest.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(utf8);
    if (decoder.hasError())
        return m_good = false;
    *text = std::move(decoded);
    return true;
}

bool LinkMessage::send(int socket, const std::vector<int> &descriptors) const
{
    // The descriptor bound also keeps the copy below within the fixed control buffer.
    if (std::size_t(m_bytes.size()) > MaxBytes || descriptors.size() > std::size_t(MaxDescriptors))
        return false;
    iovec part { const_cast<char *>(m_bytes.constData()), std::size_t(m_bytes.size()) };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxDescriptors)] = {};
    msghdr header = {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    if (!descriptors.empty()) {
        header.msg_control = control;
        // This length counts the trailing padding and cmsg_len does not; receive() derives the
        // number of descriptors from the latter.
        header.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
        cmsghdr *rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        std::memcpy(CMSG_DATA(rights), descriptors.data(), sizeof(int) * descriptors.size());
    }
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // process.
        const ssize_t sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
        if (sent == ssize_t(m_bytes.size()))
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        return false;
    }
}

std::optional<LinkMessage::Received> LinkMessage::receive(int socket)
{
    QByteArray bytes(qsizetype(MaxBytes), Qt::Uninitialized);
    iovec part { bytes.data(), std::size_t(bytes.size()) };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxDescriptors)] = {};
    msghdr header = {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got = 0;
    // Close-on-exec is set as the descriptors arrive, leaving no moment in which a program started
    // by another thread could inherit them.
    do
        got = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return std::nullopt;
    std::vector<int> descriptors;
    // Collected before the packet is judged: the kernel has already opened these descriptors here,
    // so a refusal must be able to close them.
    for (cmsghdr *item = CMSG_FIRSTHDR(&header); item; item = CMSG_NXTHDR(&header, item)) {
        if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(item) + i * sizeof(int), sizeof(int));
            descriptors.push_back(descriptor);
        }
    }
    std::uint32_t type = 0;
    // The flags tell that the packet or its control data did not fit the buffers and lost its
    // tail.
    const bool whole = !(header.msg_flags & (MSG_TRUNC | MSG_CTRUNC));
    if (!whole || got < ssize_t(sizeof type) || descriptors.size() > std::size_t(MaxDescriptors)) {
        closeAll(descriptors);
        // A packet that is no message: the other side is not to be believed any more.
        return std::nullopt;
    }
    std::memcpy(&type, bytes.constData(), sizeof type);
    if (!knownType(type)) {
        closeAll(descriptors);
        return std::nullopt;
    }
    // The buffer was allocated at MaxBytes uninitialised; cut to what arrived, it gives take() the
    // true end to check against.
    bytes.truncate(got);
    Received received { LinkMessage(Type(type)), std::move(descriptors) };
    received.message.m_bytes = std::move(bytes);
    received.message.m_at = qsizetype(sizeof type);
    return received;
}
