// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/confineddecoders.h"

#include "engine/player/decoderprocess.h"

#include <algorithm>

std::shared_ptr<ConfinedDecoders> ConfinedDecoders::start(const QString &program)
{
    std::shared_ptr<ConfinedDecoders> decoders(new ConfinedDecoders(program));
    QString why;
    std::shared_ptr<DecoderProcess> first = decoders->startProcess(&why);
    decoders->m_usable = first != nullptr;
    decoders->m_whyNot = why;
    if (first)
        decoders->m_landlockAbi = first->landlockAbi();
    decoders->m_current = std::move(first);
    return decoders;
}

ConfinedDecoders::ConfinedDecoders(const QString &program)
    : m_program(program)
{
}

ConfinedDecoders::~ConfinedDecoders() = default;

std::shared_ptr<DecoderProcess> ConfinedDecoders::startProcess(QString *why)
{
    std::shared_ptr<DecoderProcess> process = DecoderProcess::spawn(m_program, why);
    if (!process)
        return nullptr;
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
        m_retired.push_back(std::move(m_current));
        m_current.reset();
    }
    // A retired process goes once every song it held has ended there: its stuck
    // read has returned.
    for (const std::shared_ptr<DecoderProcess> &retired : m_retired)
        if (retired->heldSongs() == 0)
            retired->kill();
    std::erase_if(m_retired, [](const std::shared_ptr<DecoderProcess> &retired) { return retired->gone(); });
    if (m_current && m_current->alive())
        return m_current;
    m_current.reset();
    if (m_retired.size() >= MostStuck) {
        *why = QStringLiteral("%1 songs are stuck on storage that does not answer").arg(m_retired.size());
        return nullptr;
    }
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
