// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/enginelibrary.h"
#include "engine/device/libraryfolder.h"
#include "engine/player/confineddecoders.h"
#include "engine/player/mmc.h"
#ifdef ORVATUNE_LOADS_SDL
#include "engine/output/sdlloader.h"
#endif

#include <cstdio>
#include <mutex>

// A test builds this file for another interface, to stand for a stale library.
#ifndef ORVATUNE_ENGINE_BUILT_FOR
#define ORVATUNE_ENGINE_BUILT_FOR EngineInterface
#endif

namespace {
// What the preparation started, for the device made next.
std::mutex preparedLock;
std::shared_ptr<ConfinedDecoders> prepared;
} // namespace

extern "C" void orvatune_prepare_device(quint32 interface, int libraryFolder)
{
    if (interface != ORVATUNE_ENGINE_BUILT_FOR)
        return;
    // The songs' decoder lies beside the engine library, and is checked as it is.
    std::shared_ptr<ConfinedDecoders> decoders = ConfinedDecoders::start(
        LibraryFolder::duplicate(libraryFolder), QStringLiteral("orvatune-decoder"));
    if (!decoders->usable())
        std::fputs(
            qPrintable(QStringLiteral("orvatune: songs are not confined: %1; they are read in the window's "
                                      "own process\n")
                           .arg(decoders->whyNot())),
            stderr);
    const std::lock_guard guard(preparedLock);
    prepared = std::move(decoders);
}

extern "C" MediaDevice *orvatune_make_device(quint32 interface, int libraryFolder)
{
    if (interface != ORVATUNE_ENGINE_BUILT_FOR)
        return nullptr;
#ifdef ORVATUNE_LOADS_SDL
    setSdlLibraryFolder(libraryFolder);
#else
    Q_UNUSED(libraryFolder);
#endif
    auto *device = new MMC;
    const std::lock_guard guard(preparedLock);
    device->setConfinedDecoders(std::exchange(prepared, nullptr));
    return device;
}
