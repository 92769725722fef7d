// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/enginelibrary.h"
#include "engine/player/mmc.h"

#ifdef ORVATUNE_LOADS_SDL
#include "engine/output/sdlloader.h"
#endif

// A test builds this file for another interface, to stand for a stale library.
#ifndef ORVATUNE_ENGINE_BUILT_FOR
#define ORVATUNE_ENGINE_BUILT_FOR EngineInterface
#endif

extern "C" MediaDevice *orvatune_make_device(quint32 interface, int libraryFolder)
{
    if (interface != ORVATUNE_ENGINE_BUILT_FOR)
        return nullptr;
#ifdef ORVATUNE_LOADS_SDL
    setSdlLibraryFolder(libraryFolder);
#else
    Q_UNUSED(libraryFolder);
#endif
    return new MMC;
}
