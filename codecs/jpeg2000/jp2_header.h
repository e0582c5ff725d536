// Reading a JPEG 2000 code-stream's main header and a JP2 header box's contents, and the
// choice of the resolution a frame is decoded at. Plain parsing and arithmetic, apart from
// the components that use them.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kJP2HeaderWalkLimit = 512;
inline constexpr int kJP2MaxComponents = 4;

// What the decompressor takes from SIZ and COD.
struct JP2MainHeader {
    uint32_t xsiz = 0, ysiz = 0, xosiz = 0, yosiz = 0;
    uint32_t xtsiz = 0, ytsiz = 0, xtosiz = 0, ytosiz = 0;
    uint16_t csiz = 0;                  // as the code-stream gives it
    uint8_t ssiz[kJP2MaxComponents]{};  // precision - 1, bit 7 signed
    uint8_t dx[kJP2MaxComponents]{};    // sub-sampling of the first components
    uint8_t dy[kJP2MaxComponents]{};
    uint16_t layers = 0;
    uint8_t decompositionLevels = 0;
    uint32_t tilesAcross = 0, tilesDown = 0;
};

// Walks the main header's marker segments from the start of a code-stream, within its
// first 512 bytes and within `size`: SOC, then SIZ, COD, COC, TLM, QCD, QCC, RGN, POC, PPM,
// CRG and COM segments. False for any other marker, a segment length below 2, a walk that
// leaves the bytes, SIZ or COD missing, or values no code-stream may have.
bool ReadJP2MainHeader(const uint8_t* data, size_t size, JP2MainHeader* header);

// The 'ihdr' box found in the first 64 bytes of a JP2 header box's contents.
struct JP2ImageHeader {
    uint32_t height = 0, width = 0;
    uint16_t components = 0;
    uint8_t bitsPerComponent = 0;  // precision - 1, bit 7 signed; 255 when components differ
};
bool FindJP2ImageHeader(const uint8_t* contents, size_t size, JP2ImageHeader* header);
// Whether the header box's contents hold a box of the type at their top level.
bool JP2HeaderHasBox(const uint8_t* contents, size_t size, uint32_t type);
// The enumerated colour space of the header box's first 'colr' box of method 1 (16 sRGB, 17 grey,
// 18 sYCC), or 0 when there is none.
uint32_t JP2HeaderEnumeratedColour(const uint8_t* contents, size_t size);
inline constexpr uint32_t kJP2ColourSYCC = 18;

// A whole JP2 file in one sample (as ffmpeg writes 'mjp2' samples): the signature box first, then
// among the top-level boxes the header box and then the contiguous code-stream box. Offsets from
// the sample's start; a box of length 0 runs to the end.
struct JP2FileBoxes {
    size_t headerContents = 0, headerSize = 0;          // the header box's contents
    size_t codeStreamContents = 0, codeStreamSize = 0;  // the code-stream box's contents
};
bool FindJP2FileBoxes(const uint8_t* data, size_t size, JP2FileBoxes* boxes);

// The extent of the image at `reduction` discarded resolution levels (the code-stream's own
// rounding: each coordinate divided by 2^reduction, rounded up).
uint32_t JP2ReducedWidth(const JP2MainHeader& h, int reduction);
uint32_t JP2ReducedHeight(const JP2MainHeader& h, int reduction);

// The resolution levels to discard for a frame drawn at `targetHeight` lines: the smallest
// resolution still as high as the target, or one more when the target is below 0.618 of that
// height (the smaller image then scales up better than the larger scales down), never more
// than levels - 1; a discard level D with 0 < D < levels asks for at least D.
int ChooseJP2Reduction(const JP2MainHeader& h, int levels, int32_t targetHeight, int32_t discardLevel);

// A buffer side for `size` pixels: the size rounded down to 16, plus 16 (at most the largest
// 32-bit side: the host refuses buffers that large anyway).
inline int32_t JP2BufferSide(uint32_t size) {
    const uint64_t side = uint64_t{size} / 16 * 16 + 16;
    return side > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(side);
}
