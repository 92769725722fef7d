// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/sources/bytesource.h"

#include <condition_variable>
#include <memory>
#include <mutex>

// Another source whose reads wait at a gate until the test opens it, as reads
// from a disk that spins up or a share that stalls do: the test sees what the
// device does while a read is stuck, then lets it through.
//
// Threads: the source as ByteSource (on the decode thread); the gate's members
// on any thread.
class GatedSource : public ByteSource
{
public:
    class Gate
    {
    public:
        // Lets every read through, now and from now on.
        void open();
        // Makes the reads from now on wait again.
        void close();
        // Waits up to `ms` for a read to be waiting at the gate.
        bool waitForReader(int ms);
        // Reads that are waiting now, and that have passed so far; seeks so far.
        int waiting() const;
        int passed() const;
        int seeks() const;

    private:
        friend class GatedSource;
        void pass();
        void sought();

        mutable std::mutex m_lock;
        std::condition_variable m_changed;
        bool m_open = false;
        int m_waiting = 0;
        int m_passed = 0;
        int m_seeks = 0;
    };

    GatedSource(std::unique_ptr<ByteSource> inner, std::shared_ptr<Gate> gate);

    qint64 read(void *buffer, qint64 size) override;
    qint64 seek(qint64 offset, int whence) override;
    qint64 size() const override { return m_inner->size(); }
    bool failed() const override { return m_inner->failed(); }
    QString errorString() const override { return m_inner->errorString(); }

private:
    std::unique_ptr<ByteSource> m_inner;
    std::shared_ptr<Gate> m_gate;
};
