// What a volume allows a capture file: the largest file offset it takes.
#pragma once

#include "host/core/types.h"
#include "host/files/file_manager.h"

// 0x7FFF0000, or 0x7FFFFFFFFFFFFFFF when the volume's parameters (version 3 or later) say it takes
// offsets at or beyond 4 GiB. The status of the volume query is returned; the result is set anyway.
VYStatus GetMaximumFileOffsetForVolume(const FSSpec* spec, SInt64* maxOffset);
