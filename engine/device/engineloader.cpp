// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/engineloader.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <unistd.h>

namespace {

constexpr char LibraryName[] = "liborvatune-engine.so";

// The binaries that an installation puts in place, and the private folder of
// each: the configured prefix's, and the Debian package's (built with another
// prefix than the one the package installs to).
struct Installed
{
    const char *binary;
    const char *engineFolder;
};
constexpr Installed InstalledBinaries[] = {
    { ORVATUNE_INSTALLED_BINARY, ORVATUNE_INSTALLED_ENGINE_DIR },
    { ORVATUNE_PACKAGED_BINARY, ORVATUNE_PACKAGED_ENGINE_DIR },
};

} // namespace

EngineLoad loadEngineLibrary(const QString &path)
{
    EngineLoad load;
    if (path.isEmpty()) {
        load.error = QStringLiteral("the program cannot tell where its binary lies, so not where %1 is")
                         .arg(QLatin1StringView(LibraryName));
        return load;
    }
    const QFileInfo file(path);
    load.folder = LibraryFolder::open(file.absolutePath());
    void *library = load.folder.load(file.fileName(), &load.error);
    if (!library)
        return load;
    ::dlerror();
    void *factory = ::dlsym(library, EngineFactoryName);
    if (!factory) {
        load.error = QStringLiteral("%1 has no %2").arg(path, QLatin1StringView(EngineFactoryName));
        return load;
    }
    load.factory = reinterpret_cast<EngineFactory>(factory);
    // Here, on the loading thread: it may wait for a process it starts.
    if (const auto prepare = reinterpret_cast<EnginePrepare>(::dlsym(library, EnginePrepareName)))
        prepare(EngineInterface, load.folder.descriptor());
    return load;
}

QString engineFolderFor(const QString &binary)
{
    for (const Installed &installed : InstalledBinaries) {
        if (binary == QLatin1StringView(installed.binary))
            return QString::fromUtf8(installed.engineFolder);
    }
    return QFileInfo(binary).absolutePath();
}

QString engineLibraryPath()
{
    char binary[4096];
    const ssize_t length = ::readlink("/proc/self/exe", binary, sizeof binary);
    if (length <= 0 || std::size_t(length) >= sizeof binary)
        return {};
    return engineFolderFor(QFile::decodeName(QByteArray(binary, int(length)))) + u'/'
        + QLatin1StringView(LibraryName);
}
