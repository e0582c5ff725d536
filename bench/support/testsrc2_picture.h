// The dialog benchmarks' test picture: one 640 x 480 frame of ffmpeg's testsrc2.
#pragma once

#include <vector>

#include "host/graphics/pictures.h"

inline constexpr int kTestsrc2Width = 640, kTestsrc2Height = 480;

// Its 32-bit ARGB pixels, made by ffmpeg once (empty without ffmpeg).
const std::vector<unsigned char>& Testsrc2Pixels();
// Those pixels as a picture: a 32-bit direct image recorded by CopyBits; null when it cannot be made.
PicHandle Testsrc2Picture();
