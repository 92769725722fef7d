// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <unistd.h>

// The process limit reached for real, as it binds a user: the test process is
// moved into a pids cgroup of its own, capped at the tasks it has, so that no
// thread more can start (std::thread throws, as at RLIMIT_NPROC, which does not
// bind root). Made under the cgroup v1 pids hierarchy, or below the process's
// own cgroup v2; it needs the right to make a cgroup there (root). As it goes
// the process moves back and the cgroup is removed.
class PidsCap
{
public:
    PidsCap()
    {
        QString group;
        for (const QByteArray &line : readAll(QStringLiteral("/proc/self/cgroup")).split('\n')) {
            const QList<QByteArray> fields = line.split(':');
            if (fields.size() == 3 && fields[1] == "pids")
                group = QStringLiteral("/sys/fs/cgroup/pids") + QString::fromUtf8(fields[2]);
            else if (fields.size() == 3 && fields[0] == "0" && group.isEmpty()
                && QFile::exists(QStringLiteral("/sys/fs/cgroup/cgroup.controllers")))
                group = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(fields[2]);
        }
        if (group.isEmpty()) {
            m_why = QStringLiteral("no pids cgroup is mounted");
            return;
        }
        m_parent = QDir::cleanPath(group);
        // Those a test that crashed left behind go (one still in use stays).
        const QDir parent(m_parent);
        for (const QString &left : parent.entryList({ QStringLiteral("orvatune-test-*") }, QDir::Dirs))
            parent.rmdir(left);
        m_own = m_parent + QStringLiteral("/orvatune-test-%1").arg(::getpid());
        if (!QDir().mkdir(m_own)) {
            m_why = QStringLiteral("%1 cannot be made").arg(m_own);
            m_own.clear();
            return;
        }
        if (!QFile::exists(m_own + QStringLiteral("/pids.max"))) {
            m_why = QStringLiteral("%1 has no pids controller").arg(m_own);
            return;
        }
        if (!write(m_own + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid()))) {
            m_why = QStringLiteral("the process cannot be moved into %1").arg(m_own);
            return;
        }
        m_moved = true;
        const QByteArray tasks = readAll(m_own + QStringLiteral("/pids.current")).trimmed();
        if (tasks.toInt() <= 0 || !write(m_own + QStringLiteral("/pids.max"), tasks))
            m_why = QStringLiteral("%1 cannot be capped").arg(m_own);
    }
    ~PidsCap()
    {
        if (m_moved)
            write(m_parent + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid()));
        if (!m_own.isEmpty())
            QDir().rmdir(m_own);
    }
    PidsCap(const PidsCap &) = delete;
    PidsCap &operator=(const PidsCap &) = delete;

    bool holds() const { return m_moved && m_why.isEmpty(); }
    // Why it does not.
    QString whyNot() const { return m_why; }

private:
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static bool write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(text) == text.size();
    }

    QString m_parent;
    QString m_own;
    QString m_why;
    bool m_moved = false;
};
