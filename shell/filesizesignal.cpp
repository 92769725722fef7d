// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/filesizesignal.h"

#include <csignal>

// Sets the signal's disposition for the whole process, every thread included.
void ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}
