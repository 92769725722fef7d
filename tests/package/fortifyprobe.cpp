// SPDX-License-Identifier: GPL-3.0-or-later
// Built with the project's flags: a read of a length known only at run time
// into a buffer of known size, which a fortified build turns into __read_chk.
#include <cstddef>
#include <unistd.h>

int main(int argc, char **)
{
    char buffer[16];
    return static_cast<int>(::read(0, buffer, static_cast<std::size_t>(argc) * 8));
}
