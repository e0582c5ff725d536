// Frames of the text decompressor's input (the atoms 'tovr', 'todr', 'tosd' and 'totd' end to end, all
// big-endian), built from a plain description, and the image description that goes with them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/geometry.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"

namespace vistrel::test {

struct TextRunSpec {
    uint32_t start = 0, end = 0;
    uint32_t font = 0;          // Glyphery font identifier
    Fixed size = 12 << 16;
    uint16_t bold = 0;          // bit 0
    uint16_t face = 0;          // 0x02 italic, 0x04 underline, 0x20 condensed, 0x40 extended
    uint16_t alpha = 0xFFFF;
    RGBColor colour{0, 0, 0};
};

struct TextFrameSpec {
    FixedRect box{};                // 'tovr'
    bool hasDrawBox = false;
    FixedRect drawBox{};            // 'todr' when hasDrawBox
    bool hasText = true;            // 'totd' (written even when the text is empty)
    uint32_t flags = 0;             // bit 0 no wrapping, bit 1 drop shadow
    int16_t hAlign = 1, vAlign = 1, justify = 0, vertical = 0;
    uint16_t backAlpha = 0;
    RGBColor back{0xFFFF, 0xFFFF, 0xFFFF};
    uint16_t shadowAlpha = 0;
    RGBColor shadow{0, 0, 0};
    MatrixRecord shadowMatrix{{{0x10000, 0, 0}, {0, 0x10000, 0}, {0, 0, 0x40000000}}};
    int16_t borderSides = 0;
    std::array<int16_t, 4> borderKinds{};
    std::array<Fixed, 4> borderThickness{};
    std::array<Pattern, 4> borderPatterns{};
    std::array<RGBColor, 4> borderColours{};
    std::vector<TextRunSpec> runs;
    std::u16string text;
    // Written as the run count instead of runs.size() when not negative (hostile frames).
    int64_t storedRunCount = -1;
};

// A rectangle of whole pixels as 16.16.
FixedRect PixelBox(int left, int top, int right, int bottom);
// One run over the whole text in a font and size (points), black.
TextRunSpec WholeRun(const std::u16string& text, uint32_t font, int size);
std::vector<uint8_t> TextFrameBytes(const TextFrameSpec& spec);
// The 86-byte image description of a frame: codec type 'text', the box's size, depth 32.
std::vector<uint8_t> TextFrameDescription(const TextFrameSpec& spec, size_t frameSize);
// The 20-byte stored highlight record.
std::vector<uint8_t> HighlightRecord(uint32_t start, uint32_t end, uint32_t kind, RGBColor colour = {0, 0, 0},
                                     uint16_t alpha = 0xFFFF);

}  // namespace vistrel::test
