// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/confineddecoders.h"

#include "engine/device/libraryfolder.h"
#include "engine/player/decoderprocess.h"

#include <algorithm>
#include <unistd.h>

std::shared_ptr<ConfinedDecoders> ConfinedDecoders::start(const QString &program)
{
    std::shared_ptr<ConfinedDecoders> decoders(new ConfinedDecoders(program, -1));
    decoders->begin();
    return decoders;
}

std::shared_ptr<ConfinedDecoders> ConfinedDecoders::start(const LibraryFolder &folder, const QString &name)
{
    QString why;
    const int descriptor = folder.openChecked(name, &why);
    // With descriptor 7 the program is "/proc/self/fd/7". A failed check leaves it empty, and
    // begin() is not called, so usable() stays false.
    std::shared_ptr<ConfinedDecoders> decoders(new ConfinedDecoders(
        descriptor >= 0 ? QStringLiteral("/proc/self/fd/%1").arg(descriptor) : QString(), descriptor));
    if (descriptor < 0)
        decoders->m_whyNot = why;
    else
        decoders->begin();
    return decoders;
}

ConfinedDecoders::ConfinedDecoders(const QString &program, int descriptor)
    : m_program(program)
    , m_descriptor(descriptor)
{
}

ConfinedDecoders::~ConfinedDecoders()
{
    {
        // The processes go before the descriptor is closed, because m_program may name that
        // descriptor.
        std::lock_guard guard(m_lock);
        m_current.reset();
        m_retired.clear();
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void ConfinedDecoders::begin()
{
    QString why;
    // Runs before start() returns the object, so no other thread has it yet and m_lock is not
    // taken. What usable(), whyNot() and landlockAbi() return is not written again afterwards.
    std::shared_ptr<DecoderProcess> first = startProcess(&why);
    m_usable = first != nullptr;
    m_whyNot = why;
    if (first)
        m_landlockAbi = first->landlockAbi();
    m_current = std::move(first);
}

std::shared_ptr<DecoderProcess> ConfinedDecoders::startProcess(QString *why)
{
    std::shared_ptr<DecoderProcess> process = DecoderProcess::spawn(m_program, why);
    if (!process)
        return nullptr;
    // On failure the only reference is dropped here, and the destructor of DecoderProcess kills
    // the process.
    if (!process->waitUntilConfined(ReadyWithin)) {
        *why = process->notConfinedBecause();
        return nullptr;
    }
    return process;
}

std::shared_ptr<DecoderProcess> ConfinedDecoders::process(QString *why)
{
    std::lock_guard guard(m_lock);
    // One of whose songs does not end takes no new ones.
    if (m_current && m_current->hasStuckSong(StuckAfter)) {
        // Kept here because its sessions hold only weak pointers to it: without this reference the
        // songs still playing there would be lost with the stuck one.
        m_retired.push_back(std::move(m_current));
        m_current.reset();
    }
    // A retired process goes once every song it held has ended there: its stuck
    // read has returned.
    for (const std::shared_ptr<DecoderProcess> &retired : m_retired)
        if (retired->heldSongs() == 0)
            retired->kill();
    // gone() does not wait, so a process killed just above may stay listed, and count below, until
    // a later call.
    std::erase_if(m_retired, [](const std::shared_ptr<DecoderProcess> &retired) { return retired->gone(); });
    if (m_current && m_current->alive())
        return m_current;
    m_current.reset();
    if (m_retired.size() >= MostStuck) {
        *why = QStringLiteral("%1 songs are stuck on storage that does not answer").arg(m_retired.size());
        return nullptr;
    }
    // Waits up to ReadyWithin with m_lock held, so other callers of process() and processes() wait
    // too.
    m_current = startProcess(why);
    return m_current;
}

std::vector<std::shared_ptr<DecoderProcess>> ConfinedDecoders::processes() const
{
    std::lock_guard guard(m_lock);
    std::vector<std::shared_ptr<DecoderProcess>> all;
    if (m_current)
        all.push_back(m_current);
    all.insert(all.end(), m_retired.begin(), m_retired.end());
    return all;
}
