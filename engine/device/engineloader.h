// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/device/enginelibrary.h"

#include <QString>

// What loading the engine library came to: its factory, or why there is none.
struct EngineLoad
{
    EngineFactory factory = nullptr;
    QString error;
};

// Loads the engine library at `path` (all its symbols bound at once, none of them
// offered to other libraries) and finds its factory. A library once loaded stays
// loaded: the device's code and its Qt meta-objects must outlive every object
// made from them.
//
// Threads: any thread.
EngineLoad loadEngineLibrary(const QString &path);

// The program's own engine library, found from where the running binary lies
// (/proc/self/exe), never from the environment or the current folder: installed,
// in the package's private folder (bin/../lib/<triplet>/orvatune); in the build
// tree, beside the binary; for a copy of the packaged binary put elsewhere, the
// package's (/usr/lib/<triplet>/orvatune). Empty when none holds one.
//
// Threads: any thread; it looks at the file system, so not the UI thread.
QString engineLibraryPath();
