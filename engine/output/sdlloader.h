// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/output/audiooutput.h"

#include <QString>
#include <memory>

// The SDL2 output, from liborvatune-sdl.so in the folder the engine library was
// loaded from (which its factory is given): SDL2 brings its X11, Wayland, DRM and
// ALSA back ends, which only a program playing without a PulseAudio server
// needs. The library passes the same checks as the engine library
// (LibraryFolder). It exports one C function, orvatune_make_sdl_output(interface),
// that makes an SdlOutput when the engine's interface number is its own.
// Null, with *error saying why (said on stderr too), when it cannot be loaded.
// A library once loaded stays loaded.
//
// Threads: any; it loads a library, so not the UI thread.
std::unique_ptr<AudioOutput> loadSdlOutput(QString *error);

// The folder the engine library was loaded from: an open descriptor, of which
// a copy is kept (-1: none). Threads: any.
void setSdlLibraryFolder(int descriptor);

// The factory's name in the library, and its type.
inline constexpr char SdlOutputFactoryName[] = "orvatune_make_sdl_output";
using SdlOutputFactory = AudioOutput *(*)(quint32 interface);
