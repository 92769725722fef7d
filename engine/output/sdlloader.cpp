// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/sdlloader.h"

#include "engine/device/enginelibrary.h"
#include "engine/device/libraryfolder.h"

#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace {

std::mutex folderLock;
LibraryFolder folder; // under folderLock

std::unique_ptr<AudioOutput> loadFrom(const LibraryFolder &libraries, QString *error)
{
    const QString name = QStringLiteral("liborvatune-sdl.so");
    void *library = libraries.load(name, error);
    if (!library)
        return nullptr;
    const QString path = libraries.path() + u'/' + name;
    const auto make = reinterpret_cast<SdlOutputFactory>(::dlsym(library, SdlOutputFactoryName));
    if (!make) {
        *error = QStringLiteral("%1 has no %2").arg(path, QLatin1StringView(SdlOutputFactoryName));
        return nullptr;
    }
    // The factory hands over a raw pointer that this takes ownership of. It is null when the
    // library's own interface number differs from the EngineInterface passed here.
    std::unique_ptr<AudioOutput> output(make(EngineInterface));
    if (!output)
        *error = QStringLiteral("%1 was built for another version of the program").arg(path);
    return output;
}

} // namespace

void setSdlLibraryFolder(int descriptor)
{
    // Duplicated before the lock is taken, so that folderLock is held only for the move. The
    // caller keeps its own descriptor.
    LibraryFolder copy = LibraryFolder::duplicate(descriptor);
    const std::lock_guard lock(folderLock);
    folder = std::move(copy);
}

std::unique_ptr<AudioOutput> loadSdlOutput(QString *error)
{
    std::unique_ptr<AudioOutput> output;
    {
        // Held for the whole load, since loadFrom() reads the folder by reference: a
        // setSdlLibraryFolder() meanwhile waits until the load is over.
        const std::lock_guard lock(folderLock);
        output = loadFrom(folder, error);
    }
    if (!output)
        std::fputs(qPrintable(QStringLiteral("orvatune: no SDL output: %1\n").arg(*error)), stderr);
    return output;
}
