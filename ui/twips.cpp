// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/twips.h"

#include <cmath>

namespace Twips {

// Divides twips by 15 and rounds each of a rectangle's four numbers separately: 100 gives 7
// pixels.
int toPixels(int twips)
{
    return int(std::lround(double(twips) / perPixel));
}

QRect rect(int left, int top, int width, int height)
{
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

} // namespace Twips
