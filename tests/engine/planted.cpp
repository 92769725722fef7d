// SPDX-License-Identifier: GPL-3.0-or-later
// A library that stands for one another local user put where the program might
// look: as it is loaded, its constructor makes the file ORVATUNE_PLANTED_MARKER
// names, and ends the program when ORVATUNE_PLANTED_EXIT is set. It makes no
// device.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

__attribute__((constructor)) void planted()
{
    if (const char *marker = std::getenv("ORVATUNE_PLANTED_MARKER")) {
        if (std::FILE *file = std::fopen(marker, "w"))
            std::fclose(file);
    }
    if (std::getenv("ORVATUNE_PLANTED_EXIT"))
        ::_exit(70);
}

} // namespace
