// Transfer modes against ffmpeg's blend filter and the rules of the combination; colour conversion
// against Python's colorsys and Little CMS.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "effects/path/render/transfer.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// VISTREL_TEST_DATA is a macro the build must define as the root of the test data.
std::string DataPath(const std::string& name) {
    std::ostringstream p;
    p << VISTREL_TEST_DATA << "/effects/path/" << name;
    return p.str();
}

// Reads a file of raw 16-bit little-endian samples. A file that cannot be opened gives an empty
// vector rather than an error, so the callers check the size before they index it.
std::vector<uint16_t> ReadPlanes(const std::string& name) {
    std::ifstream f(DataPath(name), std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<uint16_t> v(b.size() / 2);
    // Putting the bytes together by hand keeps the result the same on a host of either byte order:
    // 34 12 becomes 0x1234.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return v;
}

// A record that copies the source unchanged: identity matrices, mode 1, full source, device and
// clamp ranges. It is not prepared, so a test that edits it calls GetTransferInformation before
// DoMode.
TransferModeRecord PlainRecord(uint32_t space) {
    TransferModeRecord r{};
    r.space = space;
    // Each matrix has five rows of four. Only the diagonal of the first four is set; the fifth row
    // stays zero, so nothing is added to a component.
    for (auto* m : {&r.sourceMatrix, &r.deviceMatrix, &r.resultMatrix}) {
        for (int i = 0; i < 4; ++i) (*m)[i][i] = 0x10000;
    }
    for (auto& c : r.components) {
        c.mode = 1;
        c.sourceMax = c.deviceMax = c.clampMax = 0xFFFF;
    }
    return r;
}

// Gives every component the same mode and operand and prepares the record. A caller that changes
// component flags afterwards prepares it again.
TransferModeRecord ModeRecord(uint8_t mode, uint16_t operand = 0, uint32_t space = kVYPathSpaceRGB) {
    TransferModeRecord r = PlainRecord(space);
    for (auto& c : r.components) {
        c.mode = mode;
        c.operand = operand;
    }
    // Both outputs may be null: the results also land in combiningKind and preparedFlags, which
    // the tests pass on to DoMode.
    GetTransferInformation(&r, nullptr, nullptr);
    return r;
}

PathColor RGB(uint16_t r, uint16_t g, uint16_t b) {
    return PathColor{kVYPathSpaceRGB, nullptr, {r, g, b, 0}};
}

// The first component of source over device through the record.
uint16_t Apply(const TransferModeRecord& r, uint16_t s, uint16_t d) {
    // All three components carry the same value, so for a record whose components are alike the
    // first one speaks for the others.
    const PathColor src = RGB(s, s, s);
    PathColor dev = RGB(d, d, d);
    // DoMode writes its result over the device colour.
    DoMode(&src, &dev, &r, r.combiningKind, r.preparedFlags);
    return dev.components[0];
}

// The top image is the source and the bottom one the device. Each file holds three planes of 64 by
// 4 samples, one after another.
TEST(TransferModes, ComponentModesAgainstFfmpegBlend) {
    const std::vector<uint16_t> top = ReadPlanes("top.gbrp16le"), bottom = ReadPlanes("bottom.gbrp16le");
    ASSERT_EQ(top.size(), 64u * 4 * 3);
    struct Case {
        const char* file;
        uint8_t mode;
        uint16_t operand;
        int tolerance;
    };
    // Exclusion doubles a truncated product and normal adds two truncated ones, where ffmpeg truncates
    // once: 2 units for those.
    const Case cases[] = {
        {"multiply", 11, 0, 1}, {"screen", 12, 0, 1},  {"exclusion", 13, 0, 2}, {"average", 17, 0, 1},
        {"darken", 5, 0, 0},    {"lighten", 6, 0, 0},  {"and", 8, 0, 0},        {"or", 9, 0, 0},
        {"xor", 10, 0, 0},      {"addition", 2, 0, 0}, {"normal30", 3, static_cast<uint16_t>(0.3 * 0xFFFF + 0.5), 2},
    };
    // One worst deviation is kept for each mode, so a failure reports a single figure and not one
    // for each of the 768 samples.
    for (const Case& c : cases) {
        const std::vector<uint16_t> want = ReadPlanes("blend-" + std::string(c.file) + ".gbrp16le");
        ASSERT_EQ(want.size(), top.size()) << c.file;
        const TransferModeRecord r = ModeRecord(c.mode, c.operand);
        int worst = 0;
        const size_t plane = 64 * 4;
        for (size_t p = 0; p < plane; ++p) {
            // Sample p of plane k lies at p + k * 256. Which plane goes into which component does
            // not matter, because every component has the same mode and the expected planes are
            // read in the same order.
            const PathColor src = RGB(top[p], top[p + plane], top[p + 2 * plane]);
            PathColor dev = RGB(bottom[p], bottom[p + plane], bottom[p + 2 * plane]);
            DoMode(&src, &dev, &r, r.combiningKind, r.preparedFlags);
            for (int k = 0; k < 3; ++k) {
                worst = std::max(worst, std::abs(int(dev.components[k]) - int(want[p + k * plane])));
            }
        }
        EXPECT_LE(worst, c.tolerance) << c.file;
    }
}

// Checks what preparation derives from a record: the kind, which is the shared mode when the
// components agree and nothing else interferes, and the flags that go with it.
TEST(TransferModes, PreparationKinds) {
    struct Case {
        const char* name;
        TransferModeRecord record;
        uint8_t kind;
        uint32_t flags;
    };
    TransferModeRecord swapped = PlainRecord(kVYPathSpaceRGB);
    // One swapped component is enough to make the components differ, so the kind is 3 although
    // every mode is still 1.
    swapped.components[1].flags = kVYTransferComponentSwap;
    TransferModeRecord matrix = PlainRecord(kVYPathSpaceRGB);
    // An entry in the fifth row leaves the diagonal alone but the matrix is no longer the
    // identity, which must show in both kind and flags.
    matrix.sourceMatrix[4][0] = 0x100;
    TransferModeRecord firstOnly = PlainRecord(kVYPathSpaceRGB);
    // A narrowed range on component 2 would count against a plain copy. With the first-component
    // flag it is ignored, so the expected result equals that of the plain record.
    firstOnly.components[2].sourceMin = 5;
    firstOnly.flags = kVYTransferFirstComponentOnly;
    TransferModeRecord profiled = PlainRecord(kVYPathSpaceRGB);
    // A nonzero profile keeps kind 1 but adds 0x20 to the flags of the plain copy: 0x10 becomes
    // 0x30.
    profiled.profile = 1;
    TransferModeRecord xorHSV = PlainRecord(kVYPathSpaceHSV);
    for (auto& c : xorHSV.components) c.mode = 10;
    const Case cases[] = {
        // Every component taking the source in RGB: not used for drawing (no 0x20), drawing stays plain.
        {"plain copy", PlainRecord(kVYPathSpaceRGB), 1, 0x10},
        {"copy into HSV", PlainRecord(kVYPathSpaceHSV), 1, 0x30},
        {"profile", profiled, 1, 0x30},
        {"xor", xorHSV, 10, 0x20},
        {"swapped component", swapped, 3, 0x21},
        {"source matrix", matrix, 3, 0x33},
        {"first component only", firstOnly, 1, 0x10},
    };
    // Each case is taken by value because the table is const and preparation writes into the
    // record.
    for (Case c : cases) {
        uint8_t kind = 0;
        uint32_t flags = 0;
        GetTransferInformation(&c.record, &kind, &flags);
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(flags, c.flags) << c.name;
        // The stored kind must match the returned one, since ModeRecord passes null for the
        // outputs and relies on the record alone.
        EXPECT_EQ(c.record.combiningKind, c.kind) << c.name;
    }
}

TEST(TransferModes, TheRulesOfTheCombination) {
    // Mode 3 at 0x8000 averages, rounding down.
    EXPECT_EQ(Apply(ModeRecord(3, 0x8000), 0x1000, 0x2001), 0x1800);
    // Mode 4 moves at most the operand towards the source.
    const TransferModeRecord toward = ModeRecord(4, 0x1000);
    // The source is 0x6000 above the device, more than the operand, so the step is the full
    // 0x1000: 0x2000 + 0x1000.
    EXPECT_EQ(Apply(toward, 0x8000, 0x2000), 0x3000);
    // The same step works downwards when the source is below the device.
    EXPECT_EQ(Apply(toward, 0x0000, 0x2000), 0x1000);
    // Only 0x800 remains here, less than the operand, so the result stops at the source and does
    // not overshoot to 0x3000.
    EXPECT_EQ(Apply(toward, 0x2800, 0x2000), 0x2800);
    // A source range whose minimum lies above its maximum admits what lies outside it.
    TransferModeRecord ranged = PlainRecord(kVYPathSpaceRGB);
    // With 0x4000 as minimum and 0x2000 as maximum, the values strictly between the two are the
    // ones refused.
    for (auto& c : ranged.components) {
        c.sourceMin = 0x4000;
        c.sourceMax = 0x2000;
    }
    GetTransferInformation(&ranged, nullptr, nullptr);
    EXPECT_EQ(Apply(ranged, 0x1000, 0x8888), 0x1000);
    EXPECT_EQ(Apply(ranged, 0x5000, 0x8888), 0x5000);
    // A refused source leaves the device as it was, hence 0x8888.
    EXPECT_EQ(Apply(ranged, 0x3000, 0x8888), 0x8888);
    // Set without preparing again: the combination takes this flag from the record when it runs.
    // The admitted and refused values now change places.
    ranged.flags = kVYTransferInvertSourceRange;
    EXPECT_EQ(Apply(ranged, 0x3000, 0x8888), 0x3000);
    EXPECT_EQ(Apply(ranged, 0x5000, 0x8888), 0x8888);
    // An inverted clamp range sends what lies between to the nearer end, by the halfway point.
    TransferModeRecord clamped = PlainRecord(kVYPathSpaceRGB);
    // Values up to 0x4000 and from 0xC000 are allowed. The halfway point is 0x8000, so 0x9000 goes
    // up to 0xC000 and 0x7000 down to 0x4000.
    for (auto& c : clamped.components) {
        c.clampMin = 0xC000;
        c.clampMax = 0x4000;
    }
    GetTransferInformation(&clamped, nullptr, nullptr);
    EXPECT_EQ(Apply(clamped, 0x9000, 0), 0xC000);
    EXPECT_EQ(Apply(clamped, 0x7000, 0), 0x4000);
    // 0xD000 is already beyond the minimum, so it passes unchanged.
    EXPECT_EQ(Apply(clamped, 0xD000, 0), 0xD000);
    // Wrapping before the clamp.
    TransferModeRecord wrapped = ModeRecord(2);
    for (auto& c : wrapped.components) c.flags = kVYTransferComponentWrap;
    // ModeRecord prepared the record before the wrap flag was set, so it has to be prepared once
    // more.
    GetTransferInformation(&wrapped, nullptr, nullptr);
    // The sum is 0x11000. Wrapping keeps the low 16 bits, 0x1000, while the same addition without
    // the flag stops at 0xFFFF.
    EXPECT_EQ(Apply(wrapped, 0xF000, 0x2000), 0x1000);
    EXPECT_EQ(Apply(ModeRecord(2), 0xF000, 0x2000), 0xFFFF);
    // Modes above 17, and 7 past the first component, leave the device component.
    TransferModeRecord odd = PlainRecord(kVYPathSpaceRGB);
    // Component 0 multiplies as a control, so the test also shows that an odd mode in one
    // component does not stop the others.
    odd.components[0].mode = 11;
    odd.components[1].mode = 7;
    odd.components[2].mode = 40;
    GetTransferInformation(&odd, nullptr, nullptr);
    const PathColor src = RGB(0x8000, 0x1111, 0x2222);
    PathColor dev = RGB(0x8000, 0x3333, 0x4444);
    DoMode(&src, &dev, &odd, odd.combiningKind, odd.preparedFlags);
    // 0x8000 * 0x8000 / 0xFFFF is just over 0x4000, and the fraction is dropped.
    EXPECT_EQ(dev.components[0], 0x4000);
    EXPECT_EQ(dev.components[1], 0x3333);
    EXPECT_EQ(dev.components[2], 0x4444);
    // Highlight: equal colours become the operands; a device at the operands becomes the source.
    TransferModeRecord hi = PlainRecord(kVYPathSpaceRGB);
    // Highlighting needs mode 7 from the first component on; in the record above, where component
    // 0 had mode 11, a 7 in component 1 did nothing.
    for (auto& c : hi.components) {
        c.mode = 7;
        c.operand = 0x0F0F;
    }
    GetTransferInformation(&hi, nullptr, nullptr);
    // The two colours trade places: 0x5555 becomes 0x0F0F here and the next line turns it back, so
    // highlighting twice restores the device. A device that is neither, such as 0x1234, is left
    // alone.
    EXPECT_EQ(Apply(hi, 0x5555, 0x5555), 0x0F0F);
    EXPECT_EQ(Apply(hi, 0x5555, 0x0F0F), 0x5555);
    EXPECT_EQ(Apply(hi, 0x5555, 0x1234), 0x1234);
    // Swapped roles: mode 4 moving the source towards the device instead.
    TransferModeRecord sw = ModeRecord(4, 0x1000);
    for (auto& c : sw.components) c.flags = kVYTransferComponentSwap;
    GetTransferInformation(&sw, nullptr, nullptr);
    // The starting point is now the source, so 0x8000 moves down by 0x1000. Without the swap the
    // same colours gave 0x3000.
    EXPECT_EQ(Apply(sw, 0x8000, 0x2000), 0x7000);
}

TEST(TransferModes, AnIndexedSpaceWithoutASetChangesNothing) {
    // Multiply would darken the device visibly, so an unchanged 0x5678 shows that the whole
    // combination was skipped.
    TransferModeRecord r = ModeRecord(11, 0, kVYPathSpaceIndexed);
    r.storedColorSet = 0xDEADBEEF;  // a stream's stored pointer is never followed
    EXPECT_EQ(Apply(r, 0x1234, 0x5678), 0x5678);
}

// Builds the stored form byte by byte, big-endian. Three matrices of 20 longs start at bytes 12,
// 92 and 172, the flags are at 252, and components of 16 bytes each follow from 256.
TEST(TransferModes, TheStoredRecord) {
    uint8_t bytes[kVYTransferModeRecordBytes] = {};
    StoreBE32(bytes, kVYPathSpaceHSV);
    StoreBE32(bytes + 4, 0x12345678);
    // With four longs in a row, entry [1][1] is long 5 of the matrix, at byte 12 + 20 = 32.
    StoreBES32(bytes + 12 + 4 * 5, 0x10000);      // source matrix row 1, column 1
    // Long 16 is the first of the last row and is read back as resultMatrix[4][0]. The negative
    // value checks that the sign survives.
    StoreBES32(bytes + 172 + 4 * 16, -0x8000);    // result matrix row 5, column 0
    StoreBE32(bytes + 252, 6);
    // Component 1 starts at byte 272: the mode is its first byte, the flags its second and the
    // operand its last two.
    bytes[256 + 16] = 13;                          // component 1's mode
    bytes[256 + 17] = 2;
    StoreBE16(bytes + 256 + 16 + 14, 0xABCD);     // its operand
    TransferModeRecord r;
    ASSERT_EQ(ReadTransferModeRecord(bytes, sizeof bytes, &r), kErrNone);
    EXPECT_EQ(r.space, kVYPathSpaceHSV);
    EXPECT_EQ(r.storedColorSet, 0x12345678u);
    // The stored number is kept apart in storedColorSet. It is no valid handle in this process, so
    // colorSet must come out null.
    EXPECT_EQ(r.colorSet, nullptr);
    EXPECT_EQ(r.sourceMatrix[1][1], 0x10000);
    EXPECT_EQ(r.resultMatrix[4][0], -0x8000);
    EXPECT_EQ(r.flags, 6u);
    EXPECT_EQ(r.components[1].mode, 13);
    EXPECT_EQ(r.components[1].flags, 2);
    EXPECT_EQ(r.components[1].operand, 0xABCD);
    uint8_t back[kVYTransferModeRecordBytes];
    WriteTransferModeRecord(r, back);
    // Comparing every byte, the zero ones included, shows that writing drops no stored field and
    // adds nothing of its own.
    EXPECT_EQ(std::memcmp(bytes, back, sizeof bytes), 0);
    // A buffer one byte short is refused.
    EXPECT_EQ(ReadTransferModeRecord(bytes, sizeof bytes - 1, &r), kErrParam);
}

TEST(TransferModes, TheWordCache) {
    const TransferModeRecord r = ModeRecord(11);  // multiply
    TransferCache cache;
    // Must come before the first lookup: the counts below rely on all valid marks starting at zero
    // and on the first entry going into slot 0.
    ClearTransferCache(&cache);
    // A 16-bit word of two equal 5-5-5 pixels: one entry per distinct word, both halves combined.
    const uint32_t dest = 0x7FFF7FFF, src = 0x42104210;
    // The destination is two white 5-5-5 pixels and the source has 16 of 31 in every field, so
    // multiplying returns the source in both halves.
    const uint32_t once = CalculateTransferModeWord(dest, src, &r, 16, &cache);
    EXPECT_EQ(once >> 16, once & 0xFFFF);
    EXPECT_EQ(once, src);  // multiplying by white
    // The same destination word is answered from its entry, so these calls must not take further
    // slots.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(CalculateTransferModeWord(dest, src, &r, 16, &cache), once);
    int used = 0;
    // Each valid mark is 0 or 1, so their sum is the number of slots in use.
    for (uint8_t v : cache.valid) used += v;
    EXPECT_EQ(used, 1);
    // Black times anything is black, and as a new destination word it takes a second slot.
    EXPECT_EQ(CalculateTransferModeWord(0x00000000, src, &r, 16, &cache), 0u);
    used = 0;
    for (uint8_t v : cache.valid) used += v;
    EXPECT_EQ(used, 2);
    // Round robin: after slot 15 comes slot 0.
    for (uint32_t i = 0; i < 15; ++i) CalculateTransferModeWord(0x1000 + i, src, &r, 16, &cache);
    // Slots 0 and 1 were in use, so i from 0 to 13 fills slots 2 to 15. The last word, 0x100E,
    // then replaces slot 0 and leaves slot 1 as the next.
    EXPECT_EQ(cache.next, 1);
    EXPECT_EQ(cache.destination[0], 0x100Eu);
    // 32-bit words combine as 0x00RRGGBB; the top byte stays the destination's.
    EXPECT_EQ(CalculateTransferModeWord(0xFF808080, 0x00FF8000, &r, 32, nullptr), 0xFF804000u);
    // Other sizes, or no record, give the source.
    EXPECT_EQ(CalculateTransferModeWord(1, 2, &r, 8, &cache), 2u);
    EXPECT_EQ(CalculateTransferModeWord(1, 2, nullptr, 16, &cache), 2u);
}

// --- Colour conversion ---------------------------------------------------------------------------------

int HueDistance(int a, int b) {
    const int d = std::abs(a - b) % 65536;
    return std::min(d, 65536 - d);
}

TEST(ColourConversion, HSVAndHLSAgainstColorsys) {
    // Green lies a third of the way round the circle, and 0xFFFF / 3 is 0x5555.
    const uint16_t green[3] = {0, 0xFFFF, 0};
    uint16_t hsv[3];
    rgb_to_hsv(green, hsv);
    EXPECT_EQ(hsv[0], 0x5555);
    EXPECT_EQ(hsv[1], 0xFFFF);
    EXPECT_EQ(hsv[2], 0xFFFF);

    std::ifstream f(DataPath("colorsys.txt"));
    std::string line;
    // A missing data file would simply run the loop zero times and pass. Only the row count
    // checked at the end catches that.
    int rows = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        // Each line holds RGB in 0 to 2, the expected HSV in 3 to 5 and the expected HLS in 6 to
        // 8.
        int v[9];
        for (int& x : v) in >> x;
        PathColor c = RGB(v[0], v[1], v[2]);
        ASSERT_NE(ConvertColor(&c, kVYPathSpaceHSV, nullptr), nullptr);
        EXPECT_LE(HueDistance(c.components[0], v[3]), 2) << line;
        EXPECT_NEAR(c.components[1], v[4], 2) << line;
        EXPECT_NEAR(c.components[2], v[5], 2) << line;
        // The colour is converted in place, so the way back starts from the rounded 16-bit HSV,
        // not from the original RGB.
        ASSERT_NE(ConvertColor(&c, kVYPathSpaceRGB, nullptr), nullptr);
        // A 16-bit hue resolves a sixth of the circle in 65536 / 6 steps: a component comes back within 6.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.components[k], v[k], 6) << "HSV round trip " << line;
        // Starts again from the file's RGB so that HLS does not inherit the error of the HSV round
        // trip.
        PathColor l = RGB(v[0], v[1], v[2]);
        ASSERT_NE(ConvertColor(&l, kVYPathSpaceHLS, nullptr), nullptr);
        EXPECT_LE(HueDistance(l.components[0], v[6]), 2) << line;
        EXPECT_NEAR(l.components[1], v[7], 2) << line;
        EXPECT_NEAR(l.components[2], v[8], 2) << line;
        ASSERT_NE(ConvertColor(&l, kVYPathSpaceRGB, nullptr), nullptr);
        // HLS goes back through HSV: a 16-bit saturation more.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(l.components[k], v[k], 10) << "HLS round trip " << line;
        ++rows;
    }
    EXPECT_EQ(rows, 300);
}

// Scales 0 to 1 onto 0 to 65535, rounding halves up: 0.5 gives 0x8000. Values outside are clamped,
// since converting them to uint16_t would otherwise wrap or be undefined.
uint16_t Enc(double v) {
    const double r = std::floor(v * 65535 + 0.5);
    return static_cast<uint16_t>(std::clamp(r, 0.0, 65535.0));
}
// Encodes a signed coordinate with 256 steps to the unit around 0x8000, so -10.5 becomes 0x8000 -
// 2688 = 0x7580. The range runs from -128 to just under 128.
uint16_t Enc256(double v) {
    return static_cast<uint16_t>(std::clamp(std::floor(0x8000 + 256 * v + 0.5), 0.0, 65535.0));
}

TEST(ColourConversion, CIESpacesAgainstLittleCMS) {
    std::mt19937 rng(23701);
    // The lower bound keeps Y well away from zero, where chromaticities are poorly defined and the
    // way back divides by y.
    std::uniform_int_distribution<int> u(0x0400, 0xF000);
    const cmsCIEXYZ* d50 = cmsD50_XYZ();
    for (int trial = 0; trial < 500; ++trial) {
        // X and Z are scaled by the D50 white so that none of the three exceeds the white's own
        // value.
        const uint16_t X = static_cast<uint16_t>(u(rng) * d50->X), Y = static_cast<uint16_t>(u(rng)),
                       Z = static_cast<uint16_t>(u(rng) * d50->Z);
        // Little CMS gets the already rounded 16-bit values, so the comparison measures the
        // conversion and not the rounding of its input.
        const cmsCIEXYZ xyz = {X / 65535.0, Y / 65535.0, Z / 65535.0};
        cmsCIELab lab;
        cmsXYZ2Lab(d50, &lab, &xyz);
        cmsCIExyY xyY;
        cmsXYZ2xyY(&xyY, &xyz);
        // L*u*v* from the chromaticity (the CIE 1976 u', v' of x, y) and Little CMS's L*.
        auto upvp = [](double x, double y, double* up, double* vp) {
            *up = 4 * x / (-2 * x + 12 * y + 3);
            *vp = 9 * y / (-2 * x + 12 * y + 3);
        };
        double up, vp, un, vn;
        upvp(xyY.x, xyY.y, &up, &vp);
        // The white's x and y are its X and Y over the sum of all three. L*u*v* measures each
        // colour's u' and v' from this point.
        const double wsum = d50->X + d50->Y + d50->Z;
        upvp(d50->X / wsum, d50->Y / wsum, &un, &vn);
        struct Want {
            uint32_t space;
            uint16_t c[3];
        };
        const Want wants[] = {
            {kVYPathSpaceLab, {Enc(lab.L / 100), Enc256(lab.a), Enc256(lab.b)}},
            {kVYPathSpaceYxy, {Enc(xyY.Y), Enc(xyY.x), Enc(xyY.y)}},
            {kVYPathSpaceLuv, {Enc(lab.L / 100), Enc256(13 * lab.L * (up - un)), Enc256(13 * lab.L * (vp - vn))}},
        };
        for (const Want& w : wants) {
            PathColor c{kVYPathSpaceXYZ, nullptr, {X, Y, Z, 0}};
            ASSERT_NE(ConvertColor(&c, w.space, nullptr), nullptr);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(c.components[k], w.c[k], 2) << "space " << w.space << " component " << k;
            }
            // And back to XYZ, unless a component was clamped.
            bool clamped = false;
            // A component at either end may have been cut off there, and then the original XYZ can
            // no longer be recovered.
            for (int k = 0; k < 3; ++k) clamped |= c.components[k] == 0 || c.components[k] == 0xFFFF;
            if (clamped) continue;
            // (Yxy's 16-bit chromaticities are divided by y on the way back: their rounding grows by
            // (X + Y + Z) / Y.)
            const double tol = w.space == kVYPathSpaceYxy ? 4 + 2.0 * (X + Y + Z) / Y : 4;
            ASSERT_NE(ConvertColor(&c, kVYPathSpaceXYZ, nullptr), nullptr);
            EXPECT_NEAR(c.components[0], X, tol) << "space " << w.space;
            EXPECT_NEAR(c.components[1], Y, tol) << "space " << w.space;
            EXPECT_NEAR(c.components[2], Z, tol) << "space " << w.space;
        }
    }
}

TEST(ColourConversion, RGBToXYZAgainstLittleCMSsRGB) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE xyzp = cmsCreateXYZProfile();
    // Relative colorimetric gives XYZ relative to D50, the white used in the test above. The flags
    // keep Little CMS from replacing the calculation with an optimised one or reusing the last
    // colour.
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_DBL, xyzp, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    std::mt19937 rng(23702);
    std::uniform_int_distribution<int> u(0, 0xFFFF);
    for (int trial = 0; trial < 500; ++trial) {
        const uint16_t r = static_cast<uint16_t>(u(rng)), g = static_cast<uint16_t>(u(rng)),
                       b = static_cast<uint16_t>(u(rng));
        const double in[3] = {r / 65535.0, g / 65535.0, b / 65535.0};
        double out[3];
        cmsDoTransform(t, in, out, 1);
        PathColor c = RGB(r, g, b);
        ASSERT_NE(ConvertColor(&c, kVYPathSpaceXYZ, nullptr), nullptr);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.components[k], Enc(out[k]), 2) << r << " " << g << " " << b;
        // Begins from the 16-bit XYZ left in c, so the tolerances below cover the rounding of both
        // directions.
        ASSERT_NE(ConvertColor(&c, kVYPathSpaceRGB, nullptr), nullptr);
        // Back through 16-bit XYZ: the inverse matrix and the curve's slope near black (12.92) magnify
        // the XYZ rounding there.
        EXPECT_NEAR(c.components[0], r, 48);
        EXPECT_NEAR(c.components[1], g, 48);
        EXPECT_NEAR(c.components[2], b, 48);
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(xyzp);
}

TEST(ColourConversion, PackedFormatsGrayCMYKAndYIQ) {
    struct Case {
        uint32_t space;
        uint32_t pixel;
        uint16_t r, g, b, a;
    };
    // Narrow fields widen by repeating their bits, so full stays full: five bits 10000 give
    // 0x8421, four bits 8 give 0x8888 and eight bits 0x80 give 0x8080. An absent alpha reads as
    // 0xFFFF, except in the RGB16 cases, where it is 0.
    const Case cases[] = {
        {kVYPathSpaceRGB16, 0x7C1F, 0xFFFF, 0x0000, 0xFFFF, 0},
        {kVYPathSpaceRGB16, 0x4210, 0x8421, 0x8421, 0x8421, 0},
        {kVYPathSpaceRGB32, 0x00FF8001, 0xFFFF, 0x8080, 0x0101, 0xFFFF},
        {kVYPathSpaceARGB32, 0x80FF0001, 0xFFFF, 0x0000, 0x0101, 0x8080},
        {0x401, 0x0F84, 0xFFFF, 0x8888, 0x4444, 0xFFFF},  // a general 4-4-4 packing
        {0x481, 0xF84C, 0xFFFF, 0x8888, 0x4444, 0xCCCC},  // 4-4-4-4, alpha lowest
        {0x1481, 0xCF84, 0xFFFF, 0x8888, 0x4444, 0xCCCC}, // alpha above the colour fields
    };
    for (const Case& c : cases) {
        PathColor p{c.space, nullptr, {0, 0, 0, 0}};
        // These two hold a 32-bit pixel, wider than one component, so it goes through the
        // accessors. The 16-bit packings sit whole in component 0.
        if (c.space == kVYPathSpaceRGB32 || c.space == kVYPathSpaceARGB32) {
            SetPathColorPixel(&p, c.pixel);
        } else {
            p.components[0] = static_cast<uint16_t>(c.pixel);
        }
        PathColor q = p;
        // RGBA is the target so that the alpha can be checked along with the colours.
        ASSERT_NE(ConvertColor(&q, kVYPathSpaceRGBA, nullptr), nullptr) << std::hex << c.space;
        EXPECT_EQ(q.components[0], c.r) << std::hex << c.space;
        EXPECT_EQ(q.components[1], c.g) << std::hex << c.space;
        EXPECT_EQ(q.components[2], c.b) << std::hex << c.space;
        EXPECT_EQ(q.components[3], c.a) << std::hex << c.space;
        // And packed again from the widened components.
        ASSERT_NE(ConvertColor(&q, c.space, nullptr), nullptr);
        // RGB32 must return with a zero top byte even though its widened alpha was 0xFFFF.
        const uint32_t back = (c.space == kVYPathSpaceRGB32 || c.space == kVYPathSpaceARGB32) ? PathColorPixel(q)
                                                                                             : q.components[0];
        EXPECT_EQ(back, c.space == kVYPathSpaceRGB16 ? c.pixel : c.pixel) << std::hex << c.space;
    }
    // RGB without a set packs straight into 5-5-5 from the top five bits.
    PathColor rgb = RGB(0xFFFF, 0x07FF, 0x0800);
    ASSERT_NE(ConvertColor(&rgb, kVYPathSpaceRGB16, nullptr), nullptr);
    // The low 11 bits are cut, not rounded: 0x07FF gives 0 although it nearly reaches 0x0800,
    // which gives 1. Hence 31 << 10 | 0 << 5 | 1.
    EXPECT_EQ(rgb.components[0], 0x7C01);

    PathColor gray = RGB(0x1000, 0x8000, 0xF000);
    ASSERT_NE(ConvertColor(&gray, kVYPathSpaceGray, nullptr), nullptr);
    // The shifts weight red, green and blue by 5, 9 and 2 sixteenths. Here the inner one gives
    // 0x9C00 and the outer 0x6B00; each drops its low bits, so the match is exact.
    EXPECT_EQ(gray.components[0], (((2 * 0xF000 + 0x1000 + 0x8000) >> 2) + 0x1000 + 2 * 0x8000) >> 2);

    PathColor cmyk = RGB(0x1000, 0x8000, 0xF000);
    ASSERT_NE(ConvertColor(&cmyk, kVYPathSpaceCMYK, nullptr), nullptr);
    // Black is 0xFFFF less the largest component, 0xFFFF - 0xF000 = 0x0FFF, and is taken out of
    // the other inks: cyan is 0xEFFF - 0x0FFF. Only additions and subtractions are involved, so
    // the way back is exact.
    EXPECT_EQ(cmyk.components[0], 0xE000);
    EXPECT_EQ(cmyk.components[1], 0x7000);
    EXPECT_EQ(cmyk.components[2], 0x0000);
    EXPECT_EQ(cmyk.components[3], 0x0FFF);
    ASSERT_NE(ConvertColor(&cmyk, kVYPathSpaceRGB, nullptr), nullptr);
    EXPECT_EQ(cmyk.components[0], 0x1000);
    EXPECT_EQ(cmyk.components[1], 0x8000);
    EXPECT_EQ(cmyk.components[2], 0xF000);

    // YIQ: white is Y 1.0 with I and Q at their offsets; colours come back within a few units.
    PathColor white = RGB(0xFFFF, 0xFFFF, 0xFFFF);
    ASSERT_NE(ConvertColor(&white, kVYPathSpaceYIQ, nullptr), nullptr);
    EXPECT_NEAR(white.components[0], 0xFFFF, 2);
    EXPECT_NEAR(white.components[1], 0x8000, 2);
    EXPECT_NEAR(white.components[2], 0x8000, 2);
    std::mt19937 rng(23703);
    // The middle of the range leaves room on both sides, so that clamping at 0 or 0xFFFF does not
    // disturb the round trip.
    std::uniform_int_distribution<int> u(0x4000, 0xC000);
    for (int i = 0; i < 100; ++i) {
        const uint16_t r = static_cast<uint16_t>(u(rng)), g = static_cast<uint16_t>(u(rng)),
                       b = static_cast<uint16_t>(u(rng));
        PathColor c = RGB(r, g, b);
        ASSERT_NE(ConvertColor(&c, kVYPathSpaceYIQ, nullptr), nullptr);
        EXPECT_NE(c.components[0], 0);
        ASSERT_NE(ConvertColor(&c, kVYPathSpaceRGB, nullptr), nullptr);
        EXPECT_NEAR(c.components[0], r, 8);
        EXPECT_NEAR(c.components[1], g, 8);
        EXPECT_NEAR(c.components[2], b, 8);
    }
}

TEST(ColourConversion, IndexedColoursThroughTheirSet) {
    // Two RGB entries; the count at byte 6 is checked against the handle.
    Handle set = NewHandleClear(8 + 2 * 6);
    // The set keeps its colour space at byte 4 and its count at byte 6. The entries follow from
    // byte 8, three 16-bit components each.
    StoreBE16(*set + 4, kVYPathSpaceRGB);
    StoreBE16(*set + 6, 2);
    const uint16_t entries[6] = {0x1111, 0x2222, 0x3333, 0xAAAA, 0xBBBB, 0xCCCC};
    for (int i = 0; i < 6; ++i) StoreBE16(*set + 8 + 2 * i, entries[i]);
    // Indices count from 1, so 2 picks the second entry, which starts at 0xAAAA.
    PathColor c{kVYPathSpaceIndexed, set, {2, 0, 0, 0}};
    ASSERT_NE(ConvertColor(&c, kVYPathSpaceRGB, nullptr), nullptr);
    EXPECT_EQ(c.components[0], 0xAAAA);
    EXPECT_EQ(c.components[2], 0xCCCC);
    // 0 lies before the first entry and 3 past the last. A refused conversion returns null and
    // leaves the colour's components as they were.
    for (const uint16_t index : {0, 3}) {
        PathColor bad{kVYPathSpaceIndexed, set, {index, 7, 7, 7}};
        EXPECT_EQ(ConvertColor(&bad, kVYPathSpaceRGB, nullptr), nullptr) << index;
        EXPECT_EQ(bad.components[0], index);
        EXPECT_EQ(bad.components[1], 7);
    }
    // Three entries need 26 bytes and the handle has 20. Index 1 itself would fit, yet the set as
    // a whole is refused.
    StoreBE16(*set + 6, 3);  // more entries than the handle holds
    PathColor over{kVYPathSpaceIndexed, set, {1, 0, 0, 0}};
    EXPECT_EQ(ConvertColor(&over, kVYPathSpaceRGB, nullptr), nullptr);
    PathColor none{kVYPathSpaceIndexed, nullptr, {1, 0, 0, 0}};
    EXPECT_EQ(ConvertColor(&none, kVYPathSpaceRGB, nullptr), nullptr);
    // Into the indexed space the components stay and the set is recorded.
    PathColor into = RGB(1, 2, 3);
    // The count still claims 3 entries here and the call succeeds all the same: this direction
    // does not depend on the entries.
    ASSERT_NE(ConvertColor(&into, kVYPathSpaceIndexed, set), nullptr);
    EXPECT_EQ(into.space, static_cast<uint32_t>(kVYPathSpaceIndexed));
    EXPECT_EQ(into.colorSet, set);
    EXPECT_EQ(into.components[0], 1);
    // The colours above hold this same handle and do not own it, so it is disposed once, after
    // their last use.
    DisposeHandle(set);
}

}  // namespace
