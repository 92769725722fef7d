// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/device/enginelibrary.h"
#include "engine/player/mmc.h"

// A test builds this file for another interface, to stand for a stale library.
#ifndef ORVATUNE_ENGINE_BUILT_FOR
#define ORVATUNE_ENGINE_BUILT_FOR EngineInterface
#endif

extern "C" MediaDevice *orvatune_make_device(quint32 interface)
{
    if (interface != ORVATUNE_ENGINE_BUILT_FOR)
        return nullptr;
    return new MMC;
}
