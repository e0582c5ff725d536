// What the PNG decompressor's tests share: the fixtures, descriptions made from a file, destinations of any
// pixel format, and a decode through the image compression manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

namespace png_test {

using Bytes = std::vector<uint8_t>;

std::string FixturePath(const std::string& name);
Bytes Fixture(const std::string& name);
// The digest ffmpeg's framemd5 gave NAME.png in `pixFmt` (from NAME.md5); empty when not listed.
std::string FfmpegMd5(const std::string& name, const std::string& pixFmt);

// A description of the file (as a graphics importer makes it), with the extensions given.
struct Extensions {
    OSType colorSpace = 0;  // 'cspc' when not 0
    bool noGamma = false;   // 'pngg' 1
};
ImageDescriptionHandle DescriptionOf(const Bytes& file, Extensions ext = {});

// Pixels drawn into a world of `format` over `width` x `height`, rows without padding.
struct Decoded {
    VYStatus status = -1;
    int width = 0, height = 0, bytesPerRow = 0;
    Bytes pixels;
};
Decoded DecodeInto(const Bytes& file, OSType format, Extensions ext = {},
                   ICMDataProcRecord* dataProc = nullptr, ICMProgressProcRecord* progress = nullptr);

std::string Md5(const Bytes& bytes);

}  // namespace png_test
