// The component video arithmetic and tables: the format's colour cases in both encoder forms and back,
// the shared table contents, and the frame converters and row decoders on hand-made frames.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "codecs/image/componentvideo/yuv2_convert.h"
#include "codecs/image/componentvideo/yuv2_format.h"
#include "codecs/image/componentvideo/yuv2_tables.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

using namespace yuv2;

// The caller owns the returned vector, and EncodePair is handed a bare pointer into it, so the
// vector has to outlive the encoding calls. Entries are 16 bits wide, hence half the byte count.
std::vector<uint16_t> EncodeTableEntries() {
    std::vector<uint16_t> t(kEncodeTableBytes / 2);
    FillEncodeTable(t.data());
    return t;
}

TEST(ComponentVideoFormat, ColoursEncodeAsTheFormatGivesInBothForms) {
    struct Case {
        // The word reads from the top byte down as Y0, Cb, Y1, Cr, with chroma as signed bytes.
        // Red gives Y = 0.299 x 255 = 76 (0x4C), Cb = -43 (0xD5) and Cr = 127 (0x7F).
        uint32_t rgb;
        uint32_t word;
    } cases[] = {
        {0xFFFFFF, 0xFF00FF00}, {0x000000, 0x00000000}, {0x808080, 0x80008000},
        {0xFF0000, 0x4CD54C7F}, {0x00FF00, 0x96AC9695}, {0x0000FF, 0x1D7F1DEB},
    };
    const std::vector<uint16_t> table = EncodeTableEntries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rgb);
        // A null table selects the arithmetic form and a table pointer the lookup form. The opaque
        // alpha sits on the first pixel here and on the second below, so a top byte leaking into
        // either pixel's result would break one of the two checks.
        EXPECT_EQ(EncodePair(0xFF000000u | c.rgb, c.rgb, nullptr), c.word);
        EXPECT_EQ(EncodePair(c.rgb, 0xFF000000u | c.rgb, table.data()), c.word);
    }
}

TEST(ComponentVideoFormat, TheTwoEncoderFormsDifferByAtMostOne) {
    const std::vector<uint16_t> table = EncodeTableEntries();
    // A fixed seed and a wrapping 32-bit generator give the same pixel pairs on each run, so a
    // failure can be repeated from the values it prints.
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t p0 = seed & 0xFFFFFF;
        seed = seed * 1103515245u + 12345u;
        const uint32_t p1 = seed & 0xFFFFFF;
        const uint32_t a = EncodePair(p0, p1, nullptr), b = EncodePair(p0, p1, table.data());
        for (int shift = 0; shift < 32; shift += 8) {
            // Chroma has to be compared signed and luma unsigned. Chroma bytes 0xFF and 0x00 are
            // -1 and 0, one apart, yet 255 apart as unsigned; luma 0x7F and 0x80 are one apart,
            // yet 255 apart as signed.
            const int x = static_cast<int8_t>(a >> shift), y = static_cast<int8_t>(b >> shift);
            const int ux = (a >> shift) & 255, uy = (b >> shift) & 255;
            const bool luma = shift == 24 || shift == 8;
            ASSERT_LE(std::abs(luma ? ux - uy : x - y), 1) << std::hex << p0 << " " << p1;
        }
    }
}

TEST(ComponentVideoFormat, DecodingInBothForms) {
    std::vector<uint8_t> rowTable(kRowDecodeTableBytes);
    FillRowDecodeTable(rowTable.data());
    // R = 76 + 1.402 x 127 = 254; G = 76 + 0.344 x 43 - 0.714 x 127 and B = 76 - 1.772 x 43 both
    // come out at about 0. The lost step in red comes from Cr stopping at 127 where 127.5 was
    // wanted.
    EXPECT_EQ(YUVU_MakePixel(0x4C, static_cast<int8_t>(0xD5), 0x7F), 0xFE0000u);  // red comes back as 254
    EXPECT_EQ(YUVU_MakePixel(0x80, 0, 0), 0x808080u);
    EXPECT_EQ(YUVU_MakePixelTab(0x80, 0, 0, rowTable.data()), 0x808080u);
    // 0x80 is -128: blue clamps to 0 for a dark pixel, not to 255.
    EXPECT_EQ(YUVU_MakePixel(0x10, -128, 0) & 0xFF, 0u);
    EXPECT_EQ(YUVU_MakePixelTab(0x10, -128, 0, rowTable.data()) & 0xFF, 0u);
    // The table form is the arithmetic one within one step, everywhere.
    for (int y = 0; y < 256; y += 3)
        for (int cb = -128; cb < 128; cb += 5)
            for (int cr = -128; cr < 128; cr += 7) {
                // The strides 3, 5 and 7 thin out the 16 million combinations while still reaching
                // y = 255, cb = 127 and the lower end of all three ranges. Channels are compared
                // separately, so a difference of one in a byte is not hidden or enlarged by its
                // neighbours.
                const uint32_t a = YUVU_MakePixel(y, cb, cr), b = YUVU_MakePixelTab(y, cb, cr, rowTable.data());
                for (int shift = 0; shift < 24; shift += 8)
                    ASSERT_LE(std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)), 1) << y << " " << cb << " " << cr;
            }
    // The clamp entries after the four chroma tables.
    int16_t clamp[512];
    // The entries are 16-bit values inside a byte buffer, so they are copied out rather than read
    // through a cast pointer. The points below fit an index biased by 128: entry 128 stands for 0,
    // entry 383 for 255, and the entries at both ends hold the limit.
    std::memcpy(clamp, rowTable.data() + 1536, sizeof clamp);
    EXPECT_EQ(clamp[0], 0);
    EXPECT_EQ(clamp[128], 0);
    EXPECT_EQ(clamp[383], 255);
    EXPECT_EQ(clamp[511], 255);
}

TEST(ComponentVideoFormat, GammaRequestsAndTheSourceCurve) {
    struct Case {
        // All three are 16.16 fixed point. The destination is 1.0 in these cases, so the ratio is
        // the source gamma itself until it meets the limits 0.25 (0x4000) and 4.0 (0x40000).
        Fixed source, destination, stored;
    } cases[] = {
        {0x10000, 0x10000, 0x10000},
        {0x1999, 0x10000, 0x4000},   // 0.1 is held at 0.25
        {0x50000, 0x10000, 0x40000}, // 5.0 at 4.0
        {0x20000, 0x10000, 0x20000},
    };
    for (const Case& c : cases) EXPECT_EQ(ClampedGammaRatio(c.source, c.destination), c.stored);
    uint8_t curve[256];
    // A gamma of 1.0 has to be an exact identity, since any rounding slip here would alter
    // pictures that need no correction.
    FillGammaCurve(0x10000, curve);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(curve[i], i);
    FillGammaCurve(0x20000, curve);
    EXPECT_EQ(curve[128], 64);  // 255 x (128 / 255)^2 = 64.25
    EXPECT_EQ(curve[255], 255);

    // The description's 'gama' extension counts only when longer than 3 bytes.
    ImageDescriptionFields f{};
    f.cType = kComponentVideoCodecType;
    f.width = 2;
    f.height = 2;
    f.depth = 24;
    // 0x28000 is 2.5. The 3-byte extension is too short to hold a 32-bit value, so SourceGamma
    // falls back to 1.0 instead of reading past its end.
    for (const auto& [bytes, want] : {std::pair{3, kFixedOne}, std::pair{4, Fixed{0x28000}}}) {
        ImageDescriptionHandle desc = nullptr;
        ASSERT_EQ(NewImageDescription(f, &desc), kErrNone);
        Handle ext = NewHandle(bytes);
        uint8_t value[4];
        // Big-endian storage makes the bytes 00 02 80 00, so the 3-byte case holds a cut-off copy
        // of the same value rather than unrelated data.
        StoreBE32(value, 0x28000);
        std::memcpy(*ext, value, static_cast<size_t>(bytes));
        ASSERT_EQ(AddImageDescriptionExtension(desc, ext, kGammaExtensionType), kErrNone);
        // The gamma is read while both handles are alive; the extension's handle and the
        // description are then disposed of separately.
        EXPECT_EQ(SourceGamma(desc), want) << bytes << " bytes";
        DisposeHandle(ext);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

TEST(ComponentVideoTables, ContentsAtTheirZeros) {
    // These tables are indexed from a zero inside the buffer, so small negative indexes stay
    // within it: luma has its zero at byte 512, grey at 2, the luma cells at 24, the chroma cells
    // at 280. The offsets are four tables of 512 signed 16-bit entries, with k = 0 in the middle
    // of each.
    std::vector<uint8_t> luma(1536), grey(516), lumaCells(560), chromaCells(560), offsets(4096);
    FillLumaCurve(luma.data(), 256);
    FillGreyCurve(grey.data(), 256);
    FillLumaCells(lumaCells.data());
    FillChromaCells(chromaCells.data());
    FillChromaOffsets(offsets.data());
    // The index is on the scale of two luma samples added together, 0 to 510, so halving it gives
    // their mean. Outside that range the table holds 0 below and 255 above, which lets a sum
    // pushed out by chroma or dither be looked up without a separate clamp.
    for (int s = 0; s < 510; ++s) ASSERT_EQ(luma[512 + s], s / 2) << s;  // exponent 1.0: s / 2 down
    EXPECT_EQ(luma[512 - 1], 0);
    EXPECT_EQ(luma[512 + 510], 255);
    EXPECT_EQ(luma[0], 0);
    EXPECT_EQ(luma[1535], 255);
    // Grey runs the other way, with 0 as white: a sum of 0 gives 255 and a sum of 510 gives 0. The
    // margin entries at -2 and 513 repeat the end values for indexes that dither carries past the
    // range.
    EXPECT_EQ(grey[2 - 2], 255);
    EXPECT_EQ(grey[2 + 0], 255);
    EXPECT_EQ(grey[2 + 510], 0);
    EXPECT_EQ(grey[2 + 513], 0);
    EXPECT_EQ(lumaCells[24 + 31], 0);
    // A cell is 32 index steps wide and adds 4 to the value. Index 512 would start a seventeenth
    // cell at 64 but is held at 60, the value of the last one.
    EXPECT_EQ(lumaCells[24 + 32], 4);
    EXPECT_EQ(lumaCells[24 + 512], 60);
    EXPECT_EQ(lumaCells[0], 0);
    EXPECT_EQ(chromaCells[280 + 16], 8);
    EXPECT_EQ(chromaCells[280 - 2], 0xF8);  // -1 & 0xF8
    EXPECT_EQ(chromaCells[280 - 257], 0x80);
    // 256 / 2 = 128 does not fit a signed byte, so it is held at 127, and 127 & 0xF8 = 0x78.
    // Without the hold it would turn into 0x80, the strongest negative value.
    EXPECT_EQ(chromaCells[280 + 256], 0x78);
    auto offset = [&](int table, int k) {
        int16_t v;
        // k counts 2-byte entries and may be negative, as the start added here is the table's
        // middle. It covers the sum of two signed bytes, -256 to 254.
        std::memcpy(&v, offsets.data() + 512 + 1024 * table + 2 * k, 2);
        return v;
    };
    EXPECT_EQ(offset(0, 100), 177);   // trunc(1.772 x 100)
    // The negative cases tell truncation from rounding down: -34.4 has to give -34, where a floor
    // would give -35.
    EXPECT_EQ(offset(1, 100), -34);   // trunc(-0.34414 x 100)
    EXPECT_EQ(offset(2, -256), -358); // trunc(1.402 x -256)
    EXPECT_EQ(offset(3, 254), -181);  // trunc(-0.71414 x 254)
}

TEST(ComponentVideoTables, FeedbackWordsPutEqualIndexesOnADiagonal) {
    struct Case {
        uint8_t i1, i2, i3, i4;
        uint32_t word;
    } cases[] = {
        {1, 1, 3, 4, 0x01040301}, {1, 2, 1, 4, 0x01020401}, {1, 2, 3, 2, 0x01020203},
        {1, 2, 3, 3, 0x01030302}, {1, 2, 3, 4, 0x01020304}, {7, 7, 7, 7, 0x07070707},
    };
    // Seen as a 2 x 2 block with the top two bytes as the upper row, equal indexes must not share
    // a row or column. {1, 1, 3, 4} becomes 1 4 / 3 1 and {1, 2, 3, 3} becomes 1 3 / 3 2; four
    // different indexes keep their order.
    for (const Case& c : cases) EXPECT_EQ(FeedbackWord(c.i1, c.i2, c.i3, c.i4), c.word);
}

// A frame of w x h pixels, every macropixel the given one, rows of the format's size.
std::vector<uint8_t> Frame(int w, int h, uint8_t y0, uint8_t cb, uint8_t y1, uint8_t cr) {
    // The size comes from RowBytes rather than 2 x w, so an odd width has room for the whole
    // macropixel that holds its last pixel.
    std::vector<uint8_t> f(static_cast<size_t>(RowBytes(w) * h));
    for (size_t i = 0; i + 3 < f.size(); i += 4) {
        f[i] = y0;
        f[i + 1] = cb;
        f[i + 2] = y1;
        f[i + 3] = cr;
    }
    return f;
}

// Owns the tables that the frame converters look up. Params hands out pointers into these vectors
// and into the caller's frame, so the Converter and the frame both have to outlive the parameters.
struct Converter {
    std::vector<uint8_t> luma = std::vector<uint8_t>(1536), offsets = std::vector<uint8_t>(4096),
                         grey = std::vector<uint8_t>(516);
    Converter() {
        FillLumaCurve(luma.data(), 256);
        FillChromaOffsets(offsets.data());
        FillGreyCurve(grey.data(), 256);
    }
    YUVU_ConvertParams Params(const std::vector<uint8_t>& frame, int w, int h, uint8_t* out, int rowBytes) const {
        YUVU_ConvertParams p{};
        p.source = frame.data();
        p.sourceStride = static_cast<int32_t>(RowBytes(w));
        p.destination = out;
        p.rows = h;
        p.width = w;
        p.destinationRowBytes = rowBytes;
        // Steps are 16.16 source pixels and rows per output pixel and row, so one means no
        // scaling. Tests that scale overwrite them afterwards.
        p.xStep = p.yStep = p.rowAdvance = kFixedOne;
        // Table starts are 1024 bytes apart, and the extra 512 bytes move each pointer to its k =
        // 0 entry, which makes negative chroma a valid index.
        p.cbToB = offsets.data() + 512;
        p.cbToG = offsets.data() + 1536;
        p.crToR = offsets.data() + 2560;
        p.crToG = offsets.data() + 3584;
        p.curve = luma.data() + 512;
        p.ditherPhase = -1;
        return p;
    }
};

TEST(ComponentVideoConverters, MidGreyAtUnitScaleIsMidGreyAtEveryWidth) {
    Converter c;
    // The widths lie on both sides of the 11-pixel limit under which rows are written undithered,
    // and the odd ones end in the middle of a macropixel.
    for (int w : {2, 4, 5, 11, 24}) {
        SCOPED_TRACE(w);
        const std::vector<uint8_t> frame = Frame(w, 3, 0x80, 0, 0x80, 0);
        // The 8 spare bytes make room for the 4-byte shift of the start: the last row ends at byte
        // 292 of 296.
        alignas(8) uint8_t out32[3 * 24 * 4 + 8] = {};
        YUVU_ConvertParams p = c.Params(frame, w, 3, out32 + 4, 24 * 4);  // the head is not aligned
        YUVU_YUVToRGB32ARGBBitColor(p);
        // A set reduces the picture to its distinct colours, so a single stray pixel in the head,
        // middle or tail of a row adds a second value and fails the comparison.
        std::set<uint32_t> values;
        for (int r = 0; r < 3; ++r)
            for (int x = 0; x < w; ++x) values.insert(LoadBE32(out32 + 4 + r * 96 + 4 * x));
        // L = 256 gives 128; the dither's +1 gives 257 / 2 = 128 as well.
        EXPECT_EQ(values, (std::set<uint32_t>{0xFF808080u}));
    }
}

TEST(ComponentVideoConverters, DitherOnlyInTheAlignedMiddleOfWideRows) {
    Converter c;
    // L = 2 x 0x80 = 256 -> 128, the bottom of a 5-bit step: the 16-bit groups' -1, -2 (even rows) and
    // -5, -3 (odd rows) take it to 127, one step down.
    const std::vector<uint8_t> frame = Frame(16, 2, 0x80, 0, 0x80, 0);
    // Rows are 32 bytes from an aligned start, so there is no unaligned head and the dithered
    // groups begin at pixel 0. The checks below can therefore read the pattern from the first four
    // pixels.
    alignas(8) uint8_t out[2 * 32] = {};
    YUVU_YUVToRGB16BE555BitColor(c.Params(frame, 16, 2, out, 32));
    std::vector<uint16_t> even, odd;
    for (int x = 0; x < 4; ++x) {
        even.push_back(LoadBE16(out + 2 * x));
        odd.push_back(LoadBE16(out + 32 + 2 * x));
    }
    // Five bits keep value / 8: 128 gives 16 and 127 gives 15. Offsets of -1 and -2 bring the sum
    // 256 down to 255 and 254, and both halve to 127.
    const uint16_t up = 0x4210, down = 0x3DEF;  // 16, 16, 16 and 15, 15, 15
    EXPECT_EQ(even, (std::vector<uint16_t>{down, up, down, up}));
    EXPECT_EQ(odd, (std::vector<uint16_t>{up, down, up, down}));
    // A narrow row (under 11 pixels) is written undithered.
    const std::vector<uint8_t> small = Frame(10, 2, 0x80, 0, 0x80, 0);
    alignas(8) uint8_t narrow[2 * 20] = {};
    YUVU_YUVToRGB16BE555BitColor(c.Params(small, 10, 2, narrow, 20));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(LoadBE16(narrow + 2 * i), up) << i;
}

TEST(ComponentVideoConverters, HalvingInYTakesTheSecondSampleFromTheNextRow) {
    Converter c;
    // Two source rows: black over white; a y step of 2 and the half step of 1 row average them.
    std::vector<uint8_t> frame = Frame(4, 2, 0, 0, 0, 0);
    std::fill(frame.begin() + 8, frame.end(), 0);
    // Rows are 8 bytes, so this starts at the second one, and the step of 2 touches luma bytes
    // alone, leaving chroma at 0.
    for (int i = 8; i < 16; i += 2) frame[static_cast<size_t>(i)] = 0xFE;
    alignas(8) uint8_t out[16] = {};
    YUVU_ConvertParams p = c.Params(frame, 4, 1, out, 16);
    // One output row then spans two source rows. If the second sample came from the same row
    // instead, the result would be 0x00 rather than 0x7F.
    p.yStep = p.rowAdvance = 2 * kFixedOne;
    YUVU_YUVToRGB32ARGBBitColor(p);
    EXPECT_EQ(LoadBE32(out), 0xFF7F7F7Fu);  // (0 + 254) / 2
}

TEST(ComponentVideoConverters, GreyAndRowDecoders) {
    Converter c;
    const std::vector<uint8_t> frame = Frame(6, 1, 0x80, 0, 0x80, 0);
    // yuvdecode40: inverted grey through the curve.
    uint8_t identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    uint8_t grey[8] = {};
    // The return value matches the source bytes of one row, two per pixel: 4 for two pixels here,
    // and 12 for six from yuvdecode below.
    EXPECT_EQ(YUVU_yuvdecode40(grey, frame.data(), 2, nullptr, 1, 8, identity), 4);
    EXPECT_EQ(grey[0], 0x7F);
    EXPECT_EQ(grey[1], 0x7F);
    // yuvdecode8 writes width-rounded index bytes: 6 for width 6, 2 for width 2.
    std::vector<uint8_t> remap(kRemapDataBytes);
    // From byte 12 on, the 4-byte entries hold 1, 2, 3, 4, so an output value names the byte of
    // the entry it came from. None of these is 0, which leaves 0 to mark output that was not
    // written.
    for (size_t i = 12; i < remap.size(); ++i) remap[i] = static_cast<uint8_t>(1 + (i & 3));
    for (const auto& [width, written] : {std::pair{6, 6}, std::pair{2, 2}}) {
        std::vector<uint8_t> out(8, 0);
        YUVU_yuvdecode8(out.data(), frame.data(), width, remap.data(), 1, 8, identity);
        int n = 0;
        while (n < 8 && out[static_cast<size_t>(n)] != 0) ++n;
        EXPECT_EQ(n, written) << width;
        EXPECT_EQ(out[0], 2);  // q = 1 for the first row, first pixel: byte 1 of the entry
        EXPECT_EQ(out[1], 4);  // and byte 3 for the second
    }
    uint8_t rgb[24] = {};
    EXPECT_EQ(YUVU_yuvdecode(rgb, frame.data(), 6, nullptr, 1, 24, nullptr), 12);
    // Pixels are 32 bits wide with a zero top byte, unlike the frame converter's ARGB output,
    // where that byte is 0xFF.
    EXPECT_EQ(LoadBE32(rgb), 0x808080u);
    // The grey frame converter: 0 is white.
    std::vector<uint8_t> greyCurve(516);
    FillGreyCurve(greyCurve.data(), 256);
    YUVU_ConvertParams p = c.Params(Frame(4, 1, 0xFF, 0, 0xFF, 0), 4, 1, grey, 8);
    const std::vector<uint8_t> white = Frame(4, 1, 0xFF, 0, 0xFF, 0);
    // The frame passed to Params was a temporary that ended with its statement, so the source has
    // to be pointed at a living frame before the converter runs.
    p.source = white.data();
    p.curve = greyCurve.data() + 2;
    YUVU_YUVToRGB8BitGrey(p);
    // Two samples of 0xFF add up to 510, which the inverted curve maps to 0. The buffer held 0x7F
    // from the earlier decode, so a 0 shows that the converter wrote it.
    EXPECT_EQ(grey[0], 0);
}

TEST(ComponentVideoConverters, ColourConverterVariesItsIndexesOnAConstantFrame) {
    std::vector<uint8_t> cells(560), chroma(560), noise(4096), colour(65536);
    FillLumaCells(cells.data());
    FillChromaCells(chroma.data());
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 7) % 49);
    // The colour table returns the low byte of its index, which makes changes in the index visible
    // in the output. With a constant frame, such changes can come from the noise alone.
    for (size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<uint8_t>(i & 0xFF);
    const int w = 40, h = 200;  // rows enough to walk the noise past its end many times
    const std::vector<uint8_t> frame = Frame(w, h, 0x90, 0x10, 0x90, 0xF0);
    std::vector<uint8_t> out(static_cast<size_t>(w * h) + 8);
    // The parameters are filled by hand because this converter takes cell tables and noise, where
    // Params sets up the sum curve and the chroma offsets.
    YUVU_ConvertParams p{};
    p.source = frame.data();
    p.sourceStride = static_cast<int32_t>(RowBytes(w));
    p.destination = out.data();
    p.rows = h;
    p.width = w;
    p.destinationRowBytes = w;
    p.xStep = p.yStep = p.rowAdvance = kFixedOne;
    p.colourTable = colour.data();
    p.curve = cells.data() + 24;
    p.noise = noise.data();
    p.noiseSize = static_cast<int32_t>(noise.size());
    p.chromaCells = chroma.data() + 280;
    YUVU_YUVToRGB8BitColor(p);
    // The 8 spare bytes at the end of the buffer stay out of the set, so they cannot add a value
    // that the converter did not produce.
    std::set<uint8_t> values(out.begin(), out.begin() + w * h);
    EXPECT_GT(values.size(), 4u);
}

}  // namespace
