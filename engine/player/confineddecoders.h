// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class DecoderProcess;
class LibraryFolder;

// The confined decoder processes of a device: the one that takes new songs,
// started once when the engine is loaded and again whenever it went; and those
// retired because a read of theirs is stuck in the kernel (hung storage): they
// take no new song, go once the stuck read has returned (every song they held
// has ended there), and count until then. With MostStuck of them about, a new
// song fails at once.
//
// Where the first process does not confine itself (a kernel without seccomp),
// or is not there, the device decodes in its own process instead (usable()
// false), and says once why.
//
// Threads: any; process() may wait for a new process (not the UI thread).
class ConfinedDecoders
{
public:
    static constexpr std::size_t MostStuck = 4;
    // How long a cancelled song's thread may take to end before it counts as stuck.
    static constexpr std::chrono::milliseconds StuckAfter { 1000 };
    // How long a new process may take to say it confined itself.
    static constexpr std::chrono::milliseconds ReadyWithin { 3000 };

    // Starts `program` and waits for its word.
    static std::shared_ptr<ConfinedDecoders> start(const QString &program);
    // Starts the program `name` of `folder`, opened and checked as the engine
    // library is (the descriptor kept: every process is started from the file
    // that was checked), and waits for its word.
    static std::shared_ptr<ConfinedDecoders> start(const LibraryFolder &folder, const QString &name);
    ~ConfinedDecoders();

    bool usable() const { return m_usable; }
    QString whyNot() const { return m_whyNot; }
    int landlockAbi() const { return m_landlockAbi; }

    // For a new song: the process to hand it to; null, with *why, when none may be had.
    std::shared_ptr<DecoderProcess> process(QString *why);
    // The processes about now (the one that takes songs first), for tests.
    std::vector<std::shared_ptr<DecoderProcess>> processes() const;

private:
    ConfinedDecoders(const QString &program, int descriptor);
    std::shared_ptr<DecoderProcess> startProcess(QString *why);
    void begin();

    const QString m_program;
    const int m_descriptor;
    bool m_usable = false;
    QString m_whyNot;
    int m_landlockAbi = 0;
    mutable std::mutex m_lock;
    std::shared_ptr<DecoderProcess> m_current;
    std::vector<std::shared_ptr<DecoderProcess>> m_retired;
};
