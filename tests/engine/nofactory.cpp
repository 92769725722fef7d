// SPDX-License-Identifier: GPL-3.0-or-later
// A shared library that loads but makes no device: it lacks the engine's factory.
extern "C" __attribute__((visibility("default"))) int orvatune_not_a_factory()
{
    return 0;
}
