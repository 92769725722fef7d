// SPDX-License-Identifier: GPL-3.0-or-later
// liborvatune-sdl.so: the SDL2 output, made for the engine library (sdlloader.h).
#include "engine/enginelibrary.h"
#include "engine/sdlloader.h"
#include "engine/sdloutput.h"

extern "C" Q_DECL_EXPORT AudioOutput *orvatune_make_sdl_output(quint32 interface);

extern "C" AudioOutput *orvatune_make_sdl_output(quint32 interface)
{
    return interface == EngineInterface ? new SdlOutput : nullptr;
}
