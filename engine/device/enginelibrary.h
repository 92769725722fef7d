// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class MediaDevice;

// The engine library (liborvatune-engine.so) holds the real media device and
// everything it links: the decoders, TagLib and the PulseAudio and SDL2 outputs.
// The program loads it after its window is shown (LazyDevice), so that none of
// that is loaded or relocated before the window appears. The library exports two
// C functions; nothing of C++ crosses but the MediaDevice it makes.
//
// ORVATUNE_ENGINE_INTERFACE is set by the build from the device's headers, so a
// library built from other headers than the program refuses to make a device.
#ifndef ORVATUNE_ENGINE_INTERFACE
#error "ORVATUNE_ENGINE_INTERFACE is set by the build"
#endif
inline constexpr quint32 EngineInterface = ORVATUNE_ENGINE_INTERFACE;

// The factory's name in the library.
inline constexpr char EngineFactoryName[] = "orvatune_make_device";

// Makes a new device, owned by the caller, on the calling thread (the UI thread);
// null when `interface` is not the one the library was built for.
// `libraryFolder` is an open descriptor of the folder the library was loaded
// from (LibraryFolder), which stays the caller's: the library keeps a copy, and
// loads the SDL library from it (-1: none; then no SDL output).
using EngineFactory = MediaDevice *(*)(quint32 interface, int libraryFolder);

extern "C" Q_DECL_EXPORT MediaDevice *orvatune_make_device(quint32 interface, int libraryFolder);

// What the library does first, on the loading thread, before a device is made:
// it starts the confined decoder process beside it and waits (a bounded time)
// for its word, which a device must not do on the UI thread. A library without
// it makes its devices all the same.
inline constexpr char EnginePrepareName[] = "orvatune_prepare_device";
using EnginePrepare = void (*)(quint32 interface, int libraryFolder);

extern "C" Q_DECL_EXPORT void orvatune_prepare_device(quint32 interface, int libraryFolder);
