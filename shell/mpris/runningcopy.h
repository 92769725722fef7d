// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Whether a process that the session bus names is a running copy of this
// program, which may be asked to raise its window in this one's stead: a
// process of the same user whose binary is an `orvatune` (by its file name), or
// the very binary of this process. Anything else that holds a copy's bus name
// could answer Raise with success and so keep every start from showing a
// window.
//
// Threads: any.
class RunningCopy
{
public:
    // Why the process `pid` of the user `uid` is no running copy, in words for
    // standard error; empty when it is one.
    static QString whyNot(uint uid, uint pid);
};
