// SPDX-License-Identifier: GPL-3.0-or-later
// liborvatune-sdl.so: the SDL2 output, made for the engine library (sdlloader.h).
#include "engine/device/enginelibrary.h"
#include "engine/output/sdlloader.h"
#include "engine/output/sdloutput.h"

extern "C" Q_DECL_EXPORT AudioOutput *orvatune_make_sdl_output(quint32 interface);

extern "C" AudioOutput *orvatune_make_sdl_output(quint32 interface)
{
    return interface == EngineInterface ? new SdlOutput : nullptr;
}
