// Whole movies through the codecs: vistrel decode --framemd5 and vistrel encode (cmd_codec.cpp).
#pragma once

#include <string>

// Prints the framemd5 lines of every frame of the movie's first video track decoded into 32-bit ARGB (as
// ffmpeg prints them for -pix_fmt argb -f framemd5); the command's exit status.
int VistrelDecodeFramemd5(const std::string& file);
