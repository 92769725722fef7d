// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window names the fonts it was laid out with, "MS Sans Serif" and
// "Comic Sans MS"; these map them to free fonts of the same kind
// (Liberation Sans, Comic Neue) that the package list installs.
namespace Fonts {

void installSubstitutions();

} // namespace Fonts
