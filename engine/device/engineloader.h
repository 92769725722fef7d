// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/enginelibrary.h"
#include "engine/device/libraryfolder.h"

#include <QString>

// What loading the engine library came to: its factory and the folder it was
// loaded from (which the factory is given, for the SDL library beside it), or
// why there is none.
struct EngineLoad
{
    EngineFactory factory = nullptr;
    QString error;
    LibraryFolder folder;
};

// Loads the engine library at `path` (absolute) from its folder, if both pass
// LibraryFolder's checks, and finds its factory. A library once loaded stays
// loaded: the device's code and its Qt meta-objects must outlive every object
// made from them.
//
// Threads: any; it loads code, so not the UI thread.
EngineLoad loadEngineLibrary(const QString &path);

// The folder the program whose binary is `binary` loads its engine library
// from: for the installed binary, the package's private folder, a path fixed
// when the program was built (/usr/bin/orvatune: /usr/lib/<triplet>/orvatune);
// for any other (the build tree's, a copy elsewhere), the binary's own folder,
// never a folder reached from it by "..", which others could have made.
QString engineFolderFor(const QString &binary);

// The program's own engine library: liborvatune-engine.so in the folder
// engineFolderFor() gives for the running binary (/proc/self/exe), never one
// named by the environment or the current folder. Empty when the binary cannot
// be told.
//
// Threads: any.
QString engineLibraryPath();
