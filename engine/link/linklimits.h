// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// How much the window's process takes of what the confined decoder says: more
// is not believed (a text is cut, a cover dropped, a length refused).
namespace LinkLimits {
// Bytes of UTF-8 of a reason, and of a tag's field.
inline constexpr std::size_t ReasonBytes = 1024;
inline constexpr std::size_t FieldBytes = 4096;
// A front cover, whole, and the piece of it one message carries.
inline constexpr qsizetype CoverBytes = 16 * 1024 * 1024;
inline constexpr qsizetype CoverPieceBytes = 48 * 1024;
// What a medium may be.
inline constexpr int MaxRate = 768000;
inline constexpr qint64 MaxLengthFrames = qint64(1) << 40;
} // namespace LinkLimits
