/*
 * Serializes text frames, their image descriptions and highlight records into big-endian bytes for
 * a decompressor to read. TextFrameBytes lays out a fixed-size header and the style runs, then
 * wraps them, the boxes and the text in atoms. WholeRun and PixelBox help fill in the spec, and
 * TextFrameDescription makes the description that goes with the frame.
 */
#include "tests/support/text_decompressor_input.h"

#include <cstring>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "tests/support/icm_support.h"

namespace vistrel::test {

namespace {

// Overwrites in place and does not grow the vector, so at + 4 must lie within it.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    StoreBE32(v.data() + at, x);
}
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    StoreBE16(v.data() + at, x);
}
// Left, top, right, bottom, in that order, as 16.16 values.
std::vector<uint8_t> BoxBytes(const FixedRect& r) {
    std::vector<uint8_t> v(16);
    Put32(v, 0, static_cast<uint32_t>(r.left));
    Put32(v, 4, static_cast<uint32_t>(r.top));
    Put32(v, 8, static_cast<uint32_t>(r.right));
    Put32(v, 12, static_cast<uint32_t>(r.bottom));
    return v;
}
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

// Whole pixels to 16.16 fixed point: 10 becomes 0xA0000.
FixedRect PixelBox(int left, int top, int right, int bottom) {
    return FixedRect{left << 16, top << 16, right << 16, bottom << 16};
}

// The end is counted in UTF-16 units, not characters, so a surrogate pair adds 2. The size is in
// whole units and stored as 16.16: 12 becomes 0xC0000.
TextRunSpec WholeRun(const std::u16string& text, uint32_t font, int size) {
    TextRunSpec r;
    r.end = static_cast<uint32_t>(text.size());
    r.font = font;
    r.size = size << 16;
    return r;
}

std::vector<uint8_t> TextFrameBytes(const TextFrameSpec& s) {
    // 158 bytes of header and 96 for each run, so two runs take 350. Zero filling covers the gaps
    // that the writes below leave.
    std::vector<uint8_t> set(158 + 96 * s.runs.size(), 0);
    Put32(set, 0, s.flags);
    Put16(set, 4, static_cast<uint16_t>(s.hAlign));
    Put16(set, 6, static_cast<uint16_t>(s.vAlign));
    Put16(set, 8, static_cast<uint16_t>(s.justify));
    Put16(set, 10, static_cast<uint16_t>(s.vertical));
    Put16(set, 12, s.backAlpha);
    Put16(set, 14, s.back.red), Put16(set, 16, s.back.green), Put16(set, 18, s.back.blue);
    Put16(set, 20, s.shadowAlpha);
    Put16(set, 22, s.shadow.red), Put16(set, 24, s.shadow.green), Put16(set, 26, s.shadow.blue);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Put32(set, 28 + (i * 3 + j) * 4, static_cast<uint32_t>(s.shadowMatrix.matrix[i][j]));
    Put16(set, 64, static_cast<uint16_t>(s.borderSides));
    // Borders are stored as four parallel arrays, not four records: kinds from 66, thicknesses
    // from 74, patterns from 90 and colours from 122. Each colour takes 8 bytes, with its first
    // two left zero, so the last one ends at 154, where the run count starts.
    for (int k = 0; k < 4; ++k) {
        Put16(set, 66 + 2 * k, static_cast<uint16_t>(s.borderKinds[k]));
        Put32(set, 74 + 4 * k, static_cast<uint32_t>(s.borderThickness[k]));
        std::memcpy(set.data() + 90 + 8 * k, s.borderPatterns[k].pat, 8);
        Put16(set, 122 + 8 * k + 2, s.borderColours[k].red);
        Put16(set, 122 + 8 * k + 4, s.borderColours[k].green);
        Put16(set, 122 + 8 * k + 6, s.borderColours[k].blue);
    }
    // A storedRunCount of 0 or more replaces the true count without changing the data: 5 with two
    // runs claims five but stores two. A negative value writes the real count.
    Put32(set, 154, static_cast<uint32_t>(s.storedRunCount >= 0 ? s.storedRunCount : int64_t(s.runs.size())));
    for (size_t i = 0; i < s.runs.size(); ++i) {
        const TextRunSpec& r = s.runs[i];
        // Within a run, bytes 16 to 19 and everything from 32 on stay zero.
        const size_t at = 158 + 96 * i;
        Put32(set, at, r.start);
        Put32(set, at + 4, r.end);
        Put32(set, at + 8, r.font);
        Put32(set, at + 12, static_cast<uint32_t>(r.size));
        Put16(set, at + 20, r.bold);
        Put16(set, at + 22, r.face);
        Put16(set, at + 24, r.alpha);
        Put16(set, at + 26, r.colour.red), Put16(set, at + 28, r.colour.green), Put16(set, at + 30, r.colour.blue);
    }
    std::vector<uint8_t> out;
    Append(out, Atom(FourCC("tovr"), BoxBytes(s.box)));
    if (s.hasDrawBox) Append(out, Atom(FourCC("todr"), BoxBytes(s.drawBox)));
    Append(out, Atom(FourCC("tosd"), set));
    // A spec with hasText set and an empty string still gets a text atom, with no payload;
    // otherwise the atom is left out.
    if (s.hasText) {
        std::vector<uint8_t> units(s.text.size() * 2);
        for (size_t i = 0; i < s.text.size(); ++i) StoreBE16(units.data() + 2 * i, s.text[i]);
        Append(out, Atom(FourCC("totd"), units));
    }
    return out;
}

// The size comes from the box, not the draw box, rounded to whole pixels: a width of 320.25 gives
// 320. The frame size is stored as given, without a check against the spec.
std::vector<uint8_t> TextFrameDescription(const TextFrameSpec& s, size_t frameSize) {
    DescriptionSpec d;
    d.codecType = FourCC("text");
    d.width = static_cast<int16_t>(FixRound(s.box.right - s.box.left));
    d.height = static_cast<int16_t>(FixRound(s.box.bottom - s.box.top));
    d.depth = 32;
    d.clutID = -1;
    d.dataSize = static_cast<int32_t>(frameSize);
    return DescriptionBytes(d);
}

// Builds a 20-byte record. The alpha comes before the colour here, although it is the last
// parameter.
std::vector<uint8_t> HighlightRecord(uint32_t start, uint32_t end, uint32_t kind, RGBColor colour, uint16_t alpha) {
    std::vector<uint8_t> v(20);
    Put32(v, 0, start);
    Put32(v, 4, end);
    Put32(v, 8, kind);
    Put16(v, 12, alpha);
    Put16(v, 14, colour.red), Put16(v, 16, colour.green), Put16(v, 18, colour.blue);
    return v;
}

}  // namespace vistrel::test
