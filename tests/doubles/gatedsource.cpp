// SPDX-License-Identifier: GPL-3.0-or-later
#include "doubles/gatedsource.h"

#include <chrono>

// Holds the reads of a wrapped source at a gate until another thread opens it. Each read goes
// through pass() before it reaches the inner source, while a seek is only counted and goes on at
// once. The flag and the counters share one lock, and one condition variable wakes both stuck
// readers and a test in waitForReader().
void GatedSource::Gate::open()
{
    std::lock_guard lock(m_lock);
    m_open = true;
    m_changed.notify_all();
}

void GatedSource::Gate::close()
{
    std::lock_guard lock(m_lock);
    m_open = false;
}

bool GatedSource::Gate::waitForReader(int ms)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_waiting > 0; });
}

int GatedSource::Gate::waiting() const
{
    std::lock_guard lock(m_lock);
    return m_waiting;
}

int GatedSource::Gate::passed() const
{
    std::lock_guard lock(m_lock);
    return m_passed;
}

int GatedSource::Gate::seeks() const
{
    std::lock_guard lock(m_lock);
    return m_seeks;
}

void GatedSource::Gate::sought()
{
    std::lock_guard lock(m_lock);
    ++m_seeks;
}

void GatedSource::Gate::pass()
{
    std::unique_lock lock(m_lock);
    ++m_waiting;
    m_changed.notify_all();
    // The wait gives up the lock, so open() and the counters still work while a read is stuck.
    m_changed.wait(lock, [this] { return m_open; });
    --m_waiting;
    ++m_passed;
}

GatedSource::GatedSource(std::unique_ptr<ByteSource> inner, std::shared_ptr<Gate> gate)
    : m_inner(std::move(inner))
    , m_gate(std::move(gate))
{
}

qint64 GatedSource::read(void *buffer, qint64 size)
{
    m_gate->pass();
    return m_inner->read(buffer, size);
}

qint64 GatedSource::seek(qint64 offset, int whence)
{
    m_gate->sought();
    return m_inner->seek(offset, whence);
}
