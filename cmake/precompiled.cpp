// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing of its own: the file that a precompiled header's target compiles
// (cmake/precompiled.cmake).
