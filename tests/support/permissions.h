// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Root (and CI runs as root) passes every permission check, so a test of what a
// user meets at a file or folder that refuses access would pass over the refusal.
// This gives up, for the whole test process, the capabilities that override
// those checks (dac_override, dac_read_search and fowner, as `setpriv
// --bounding-set=-dac_override,-dac_read_search,-fowner` does for a child), then
// checks that a read-only folder really refuses a new file. False if it does
// not: the caller fails rather than passing over its case.
[[nodiscard]] inline bool dropPermissionOverrides()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const unsigned cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER }) {
        const unsigned bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    if (syscall(SYS_capset, &header, data) != 0)
        return false;

    QTemporaryDir probe;
    const QString folder = probe.filePath(QStringLiteral("read-only"));
    if (!QDir().mkdir(folder, QFile::ReadOwner | QFile::ExeOwner))
        return false;
    QFile file(folder + QStringLiteral("/new"));
    const bool refused = !file.open(QIODevice::WriteOnly);
    file.remove();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return refused;
}
