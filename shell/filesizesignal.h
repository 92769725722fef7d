// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A write beyond the file-size limit (ulimit -f) raises SIGXFSZ, whose default
// action ends the program at once. Ignored, the write fails with EFBIG and a
// save reports it as it reports a full disk, leaving the old file whole.
// Call once at start, before any file is written.
void ignoreFileSizeSignal();
