// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace clinora {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file the
// program opens later takes the place of standard input, output or error (a program started with
// "2>&-" would otherwise write its messages into its own datalog). Call it first in main.
void openStandardDescriptors();

} // namespace clinora
