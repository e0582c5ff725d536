// The text decompressor ('imdc'/'text'): its component frame, the layout a frame builds (lines, style
// stream, metrics against HarfBuzz's extents), the line placement, its pixels against hb-view's drawings
// of the same font file through a decompression sequence, hit tests, data sources and hostile frames.
#include <gtest/gtest.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/text/fonts.h"
#include "host/text/glyphery.h"
#include "host/text/script_manager.h"
#include "host/text/theme.h"
#include "media/text/decompressor/text_decompressor.h"
#include "media/text/decompressor/text_decompressor_globals.h"
#include "tests/support/icm_support.h"
#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_decompressor_input.h"
#include "tests/support/tool_run.h"

namespace {

using vistrel::test::HighlightRecord;
using vistrel::test::PixelBox;
using vistrel::test::PixelWorld;
using vistrel::test::RgbaImage;
using vistrel::test::TextFrameBytes;
using vistrel::test::TextFrameSpec;
using vistrel::test::TextRunSpec;
using vistrel::test::WholeRun;

constexpr Fixed kOne = 0x10000;

GYFontID Face(FontFamilyID family, StyleField style = 0) {
    GYFontID id = 0;
    EXPECT_EQ(GYUFONDtoFontID(family, style, &id), kErrNone);
    return id;
}

std::string FileOf(GYFontID id) {
    for (const VYFontFaceInfo& f : VYListFontFaces())
        if (f.id == id) return f.file;
    return {};
}

// A frame spec of one run over the text: DejaVu Sans (the sans-serif family) at `size`, black on an
// opaque white box.
TextFrameSpec Frame(const std::u16string& text, int width, int height, int size = 24) {
    TextFrameSpec s;
    s.box = PixelBox(0, 0, width, height);
    s.text = text;
    s.runs = {WholeRun(text, Face(kVYSansSerifFont), size)};
    s.backAlpha = 0xFFFF;
    return s;
}

MatrixRecord Scale(Fixed sx, Fixed sy) {
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    m.matrix[0][0] = sx;
    m.matrix[1][1] = sy;
    return m;
}

// An instance of the decompressor called directly, its record at hand, drawing into a 32-bit world.
class TextDecompressorDirect : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kTextDecompressorSubType, &codec), kErrNone);
        ASSERT_NE(codec, nullptr);
        scratch = std::make_unique<PixelWorld>(k32ARGBPixelFormat, 64, 64, 256);
    }
    void TearDown() override { CloseComponent(codec); }
    TextGlypheryGlobals* G() { return static_cast<TextGlypheryGlobals*>(GetComponentInstanceStorage(codec)); }
    VYStatus Band(const std::vector<uint8_t>& frame, CodecFlags flags, PixelWorld* world = nullptr,
                  const MatrixRecord* m = nullptr) {
        CodecDecompressParams p{};
        bytes = frame;
        p.data = reinterpret_cast<Ptr>(bytes.data());
        p.bufferSize = static_cast<int32_t>(bytes.size());
        p.callerFlags = flags;
        p.port = world ? world->world : scratch->world;
        MatrixRecord identity{};
        SetIdentityMatrix(&identity);
        p.matrix = const_cast<MatrixRecord*>(m ? m : &identity);
        return ImageCodecBandDecompress(codec, &p);
    }
    ComponentInstance codec = nullptr;
    std::vector<uint8_t> bytes;
    std::unique_ptr<PixelWorld> scratch;  // the port of frames whose pixels do not matter
};

TEST_F(TextDecompressorDirect, AnswersItsSelectorsAndRefusesTheRest) {
    EXPECT_EQ(GetComponentVersion(codec), static_cast<VYStatus>(0x0001000C));
    for (SInt16 s : {-1, -2, -3, -4, 0x00, 0x05, 0x06, 0x18, 0x23}) EXPECT_EQ(CallComponentCanDo(codec, s), 1) << s;
    for (SInt16 s : {-5, -6, -7, -8, 0x01, 0x02, 0x04, 0x07, 0x17, 0x22, 0x24, 0x25, 0x26})
        EXPECT_EQ(CallComponentCanDo(codec, s), 0) << s;
    EXPECT_EQ(ImageCodecFlush(codec), kErrBadComponentSelector);
    EXPECT_EQ(CallComponentRegister(codec), kErrBadComponentSelector);

    CodecInfo info{};
    std::memset(info.bytes, 0xAB, sizeof info.bytes);
    ASSERT_EQ(ImageCodecGetCodecInfo(codec, &info), kErrNone);
    EXPECT_EQ(info.bytes[0], 0);  // empty name
    EXPECT_EQ(LoadBE16(info.bytes + kCodecInfoVersion), 1);
    EXPECT_EQ(LoadBE16(info.bytes + kCodecInfoRevisionLevel), 1);
    EXPECT_EQ(CodecInfoVendor(info), kVistrelManufacturer);
    EXPECT_EQ(CodecInfoDecompressFlags(info), 0x000800A0u);
    EXPECT_EQ(CodecInfoCompressFlags(info), 0x20u);
    EXPECT_EQ(CodecInfoFormatFlags(info), 0x20u);
    EXPECT_EQ(info.bytes[kCodecInfoCompressionAccuracy], 0);
    EXPECT_EQ(info.bytes[kCodecInfoDecompressionAccuracy], 255);
    EXPECT_EQ(LoadBE16(info.bytes + kCodecInfoMinimumHeight), 1);
    EXPECT_EQ(LoadBE16(info.bytes + kCodecInfoMinimumWidth), 1);
    EXPECT_EQ(LoadBE16(info.bytes + kCodecInfoDecompressPipelineLatency), 0);
    EXPECT_EQ(LoadBE32(info.bytes + kCodecInfoPrivateData), 0xABABABABu);  // the caller's

    const TextFrameSpec spec = Frame(u"x", 120, 30);
    Handle desc = vistrel::test::HandleOf(vistrel::test::TextFrameDescription(spec, 100));
    CodecCapabilities caps{};
    caps.flags = 0x100;
    caps.wantedPixelSize = 16;
    CodecDecompressParams p{};
    p.imageDescription = reinterpret_cast<ImageDescriptionHandle>(desc);
    p.capabilities = &caps;
    ASSERT_EQ(ImageCodecPreDecompress(codec, &p), kErrNone);
    EXPECT_EQ(caps.flags, 0x113);
    EXPECT_EQ(caps.wantedPixelSize, 0);
    EXPECT_EQ(caps.bandMin, 30);
    EXPECT_EQ(caps.bandInc, 1);
    ASSERT_NE(p.wantedDestinationPixelTypes, nullptr);
    EXPECT_EQ((*p.wantedDestinationPixelTypes)[0], k32ARGBPixelFormat);
    EXPECT_EQ((*p.wantedDestinationPixelTypes)[1], 0u);
    DisposeHandle(desc);
    SInt32 version = 0;
    ASSERT_EQ(Gestalt(FourCC("sysv"), &version), kErrNone);
    EXPECT_EQ(G()->systemVersion, static_cast<UInt32>(version));
}

// Line ends for texts, widths and break modes.
TEST_F(TextDecompressorDirect, BreaksLinesByWrappingOrAtExplicitBreaks) {
    struct Case {
        const char* name;
        std::u16string text;
        int width;
        bool noWrap;
        std::vector<UInt32> ends;
    } cases[] = {
        {"fits", u"one two", 300, false, {7}},
        {"wraps at words", u"one two three", 50, false, {4, 8, 13}},
        {"word wider than the box", u"Mississippi", 40, false, {}},  // ends checked below
        {"explicit CR", u"A\rB", 300, true, {2, 3}},
        {"explicit LF and separators", u"a\nb\u2028c\u2029d", 300, true, {2, 4, 6, 7}},
        {"final CR adds no line", u"ab\r", 300, true, {3}},
        {"explicit mode does not wrap", u"one two three", 20, true, {13}},
        {"CR in wrapping mode", u"ab\rcd", 300, false, {3, 5}},
    };
    for (const Case& c : cases) {
        TextFrameSpec s = Frame(c.text, c.width, 100, 16);
        s.flags = c.noWrap ? kTextStyleSetNoWrap : 0;
        ASSERT_EQ(Band(TextFrameBytes(s), kCodecFlagCatchUp), kErrNone) << c.name;
        const TextGlypheryGlobals* g = G();
        ASSERT_NE(g->layout, nullptr) << c.name;
        EXPECT_EQ(g->textLength, c.text.size()) << c.name;
        if (std::string(c.name) == "word wider than the box") {
            // Broken inside the word: several lines, each fitting, the last at the text's end.
            ASSERT_GE(g->LineCount(), 2u);
            EXPECT_EQ(g->lineEnds.back(), c.text.size());
            continue;
        }
        EXPECT_EQ(g->lineEnds, c.ends) << c.name;
        ASSERT_EQ(g->lineMetrics.size(), g->lineEnds.size()) << c.name;
    }
}

// Runs adding up to no text: a layout without lines; the box is still drawn.
TEST_F(TextDecompressorDirect, RunsOfNoLengthLayNoLines) {
    TextFrameSpec s = Frame(u"hello", 100, 20);
    s.runs[0].end = 0;
    s.back = RGBColor{0, 0xFFFF, 0};
    PixelWorld world(k32ARGBPixelFormat, 100, 20, 400);
    ASSERT_EQ(Band(TextFrameBytes(s), 0, &world), kErrNone);
    EXPECT_NE(G()->layout, nullptr);
    EXPECT_EQ(G()->LineCount(), 0u);
    EXPECT_EQ(G()->textLength, 0u);
    const uint8_t* px = world.Row(10) + 4 * 50;
    EXPECT_EQ(px[0], 0xFF);
    EXPECT_EQ(px[1], 0x00);
    EXPECT_EQ(px[2], 0xFF);  // green background
    EXPECT_EQ(px[3], 0x00);
}

// The style stream: four attributes (record size 72) and one more per face bit.
TEST_F(TextDecompressorDirect, StyleStreamHoldsTheAttributesOfEachRun) {
    TextFrameSpec s = Frame(u"abcdefgh", 200, 40);
    const GYFontID font = Face(kVYSansSerifFont);
    s.runs = {TextRunSpec{0, 2, font, 12 << 16, 0, 0, 0xFFFF, {0xFFFF, 0, 0}},
              TextRunSpec{2, 4, font, 12 << 16, 1, 0, 0xFFFF, {0, 0, 0}},
              TextRunSpec{4, 6, font, 12 << 16, 1, 0x02, 0xFFFF, {0, 0, 0}},
              TextRunSpec{6, 8, font, 12 << 16, 0, 0x08, 0x8000, {0, 0, 0xFFFF}}};
    s.vertical = 0;
    ASSERT_EQ(Band(TextFrameBytes(s), 0), kErrNone);
    const std::vector<uint8_t>& st = G()->styleStream;
    ASSERT_GE(st.size(), 20u);
    EXPECT_EQ(LoadBE32(st.data()), 8u);       // total
    EXPECT_EQ(LoadBE32(st.data() + 12), 4u);  // runs
    EXPECT_EQ(LoadBE32(st.data() + 16), 20u);
    const uint32_t sizes[] = {72, 81, 90, 72};
    const uint32_t counts[] = {4, 5, 6, 4};
    size_t at = 20;
    for (int i = 0; i < 4; ++i) {
        ASSERT_LE(at + 22, st.size());
        EXPECT_EQ(LoadBE32(st.data() + at), 2u) << i;
        EXPECT_EQ(LoadBE32(st.data() + at + 4), sizes[i]) << i;
        EXPECT_EQ(LoadBE32(st.data() + at + 10), counts[i]) << i;
        // The first attributes: size, colour, font, vertical character.
        EXPECT_EQ(LoadBE32(st.data() + at + 22), 262u);
        EXPECT_EQ(LoadBE32(st.data() + at + 22 + 12), 288u);
        at += 8 + sizes[i];
    }
    EXPECT_EQ(at, st.size());
    // The last run's colour is (0, 0, 1, 0x8000 / 65535) as its style holds it.
    GYURGBAlphaColor c{};
    ASSERT_EQ(GYUGetAttribute(G()->baseRuns.styles[3], kGYURGBAlphaColorTag, sizeof c, &c, nullptr), kErrNone);
    EXPECT_FLOAT_EQ(c.blue, 1.0f);
    EXPECT_FLOAT_EQ(c.alpha, 0x8000 / 65535.0f);
    Boolean bold = 0;
    ASSERT_EQ(GYUGetAttribute(G()->baseRuns.styles[1], kGYUBoldfaceTag, 1, &bold, nullptr), kErrNone);
    EXPECT_TRUE(bold);
}

// Line ascent and descent are the face's HarfBuzz extents at its size, in whole pixels rounded up.
TEST_F(TextDecompressorDirect, LineMetricsAreTheFaceExtents) {
    for (int size : {12, 16, 24, 37}) {
        TextFrameSpec s = Frame(u"Hamburg", 300, 60, size);
        ASSERT_EQ(Band(TextFrameBytes(s), kCodecFlagCatchUp), kErrNone);
        ASSERT_EQ(G()->LineCount(), 1u);
        const std::string file = FileOf(Face(kVYSansSerifFont));
        hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
        hb_face_t* face = hb_face_create(blob, 0);
        hb_font_t* font = hb_font_create(face);
        const unsigned upem = hb_face_get_upem(face);
        hb_font_extents_t e{};
        hb_font_get_h_extents(font, &e);
        const int asc = static_cast<int>(std::ceil(double(e.ascender) * size / upem - 1e-4));
        const int desc = static_cast<int>(std::ceil(-double(e.descender) * size / upem - 1e-4));
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
        EXPECT_EQ(G()->lineMetrics[0][0], asc << 16) << size;
        EXPECT_EQ(G()->lineMetrics[0][1], desc << 16) << size;
    }
}

// Line placement: alignments, vertical modes and the floor of half pixels.
TEST(TextDecompressorOrigin, PlacesLinesByAlignmentAndMode) {
    TextGlypheryGlobals g;
    g.lineEnds = {3, 6};
    g.lineMetrics = {{12 << 16, 3 << 16}, {10 << 16, 2 << 16}};  // H = 27
    const FixedRect box = PixelBox(10, 100, 60, 110);            // 50 wide, 10 high
    struct Case {
        SInt16 mode, hAlign, vAlign, line;
        Fixed x, y;
    } cases[] = {
        // Horizontal: y0 = top, top + floor((10 - 27) / 2) = top - 9, bottom - 27.
        {0, 1, 1, 0, 10 << 16, (100 + 12) << 16},
        {0, 1, 1, 1, 10 << 16, (100 + 12 + 3 + 10) << 16},
        {0, 1, 2, 0, 10 << 16, (100 - 9 + 12) << 16},
        {0, 1, 3, 0, 10 << 16, (110 - 27 + 12) << 16},
        // Vertical, right to left (half = 7.5): alignment 3 as 0.
        {1, 0, 1, 0, (60 << 16) - 0x78000, 100 << 16},
        {1, 3, 1, 0, (60 << 16) - 0x78000, 100 << 16},
        {1, 2, 1, 0, (60 << 16) - 0x78000 - (11 << 16), 100 << 16},  // floor((50 - 27) / 2) = 11
        {1, 1, 1, 0, ((10 + 27) << 16) - 0x78000, 100 << 16},
        {1, 0, 1, 1, (60 << 16) - 0x78000 - ((25 << 16) - 0x78000), 100 << 16},
        // Vertical, left to right.
        {2, 1, 1, 0, (10 << 16) + 0x78000, 100 << 16},
        {2, 2, 1, 0, (10 << 16) + 0x78000 + (11 << 16), 100 << 16},
        {2, 3, 1, 0, (60 << 16) + 0x78000 - (27 << 16), 100 << 16},
        {2, 1, 1, 1, (10 << 16) + 0x78000 + ((25 << 16) - 0x78000), 100 << 16},
    };
    for (const Case& c : cases) {
        g.verticalMode = c.mode;
        g.horizontalAlignment = c.hAlign;
        g.verticalAlignment = c.vAlign;
        Fixed x = 0, y = 0;
        getDrawingOrigin(&g, box, c.line, &x, &y);
        EXPECT_EQ(x, c.x) << c.mode << " " << c.hAlign << " " << c.vAlign << " " << c.line;
        EXPECT_EQ(y, c.y) << c.mode << " " << c.hAlign << " " << c.vAlign << " " << c.line;
    }
    // A 15-pixel block centred in a 10-pixel box starts 3 pixels above it (floor of -2.5).
    g.verticalMode = 0;
    g.verticalAlignment = 2;
    g.lineEnds = {3};
    g.lineMetrics = {{12 << 16, 3 << 16}};
    Fixed x = 0, y = 0;
    getDrawingOrigin(&g, box, 0, &x, &y);
    EXPECT_EQ(y - (12 << 16), (100 - 3) << 16);
}

// Flags 0x0008 lay out and draw nothing; a later frame with flags 0 draws what was laid out, whatever
// its data; flags 0x1000 lay out again.
TEST_F(TextDecompressorDirect, LaysOutOnceAndRedrawsWithoutRebuilding) {
    PixelWorld world(k32ARGBPixelFormat, 120, 30, 480);
    std::fill(world.bytes.begin(), world.bytes.end(), 0x55);
    TextFrameSpec s = Frame(u"first", 120, 30);
    ASSERT_EQ(Band(TextFrameBytes(s), kCodecFlagNoScreenUpdate, &world), kErrNone);
    EXPECT_TRUE(std::all_of(world.bytes.begin(), world.bytes.end(), [](uint8_t b) { return b == 0x55; }));
    GYUTextLayout layout = G()->layout;
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(Band(TextFrameBytes(Frame(u"second one", 120, 30)), 0, &world), kErrNone);
    EXPECT_EQ(G()->layout, layout);
    EXPECT_EQ(G()->textLength, 5u);
    const std::vector<uint8_t> drawn = world.bytes;
    EXPECT_NE(drawn[4 * 60 + 1], 0x55);  // the opaque white box is there
    ASSERT_EQ(Band(TextFrameBytes(Frame(u"second one", 120, 30)), kCodecFlagCatchUp, &world), kErrNone);
    EXPECT_EQ(G()->textLength, 10u);
}

// Hostile frames: a status, nothing drawn, nothing read outside the frame.
TEST_F(TextDecompressorDirect, RefusesMalformedFrames) {
    const TextFrameSpec good = Frame(u"hello", 100, 20);
    auto with = [&](auto change) {
        TextFrameSpec s = good;
        change(s);
        return TextFrameBytes(s);
    };
    std::vector<uint8_t> shortBox = TextFrameBytes(good);
    StoreBE32(shortBox.data(), 12);  // 'tovr' of 4 data bytes: the next atom starts inside it
    std::vector<uint8_t> noBox(TextFrameBytes(good));
    noBox.erase(noBox.begin(), noBox.begin() + 24);
    std::vector<uint8_t> shortSet = TextFrameBytes(good);
    StoreBE32(shortSet.data() + 24, 8 + 100);
    shortSet.resize(24 + 8 + 100);
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        VYStatus status;
    } cases[] = {
        {"box of 4 bytes", shortBox, kErrParam},
        {"no box", noBox, kErrAtomNotFound},
        {"style set shorter than its header", shortSet, kErrParam},
        {"draw box of 8 bytes",
         [&] {
             std::vector<uint8_t> v = vistrel::test::Atom(FourCC("todr"), std::vector<uint8_t>(8));
             std::vector<uint8_t> f = TextFrameBytes(good);
             f.insert(f.begin() + 24, v.begin(), v.end());
             return f;
         }(),
         kErrParam},
        {"run count past the atom", with([](TextFrameSpec& s) { s.storedRunCount = 2; }), kErrParam},
        {"huge run count", with([](TextFrameSpec& s) { s.storedRunCount = 0xFFFFFFFF; }), kErrParam},
        {"run past the text", with([](TextFrameSpec& s) { s.runs[0].end = 6; }), kErrParam},
        {"run ending before its start", with([](TextFrameSpec& s) { s.runs[0].start = 3, s.runs[0].end = 2; }),
         kErrParam},
        {"runs covering more than the text",
         with([](TextFrameSpec& s) { s.runs.push_back(s.runs[0]); }), kErrParam},
        {"run of a huge end", with([](TextFrameSpec& s) { s.runs[0].end = 0xFFFFFFF0; }), kErrParam},
        {"no text", with([](TextFrameSpec& s) { s.hasText = false; }), kErrNone},
        {"empty text", with([](TextFrameSpec& s) { s.text.clear(), s.runs[0].end = 0; }), kErrNone},
        {"font not registered", with([](TextFrameSpec& s) { s.runs[0].font = 0x7FFFFFF0; }), kErrFontInvalid},
        {"size 0", with([](TextFrameSpec& s) { s.runs[0].size = 0; }), kErrParam},
        {"size of 9488 points, drawn at 1024", with([](TextFrameSpec& s) { s.runs[0].size = 9488 << 16; }),
         kErrNone},
        {"empty draw box",
         with([](TextFrameSpec& s) { s.hasDrawBox = true, s.drawBox = PixelBox(10, 0, 10, 20); }), kErrParam},
        {"box of huge size",
         with([](TextFrameSpec& s) {
             s.box = FixedRect{-0x7FFF0000, -0x7FFF0000, 0x7FFF0000, 0x7FFF0000};
             s.hasDrawBox = true, s.drawBox = PixelBox(0, 0, 100, 20);
         }),
         kErrNone},  // composed only where the destination is
        {"draw box of huge size",
         with([](TextFrameSpec& s) {
             s.hasDrawBox = true, s.drawBox = FixedRect{-0x7FFF0000, -0x7FFF0000, 0x7FFF0000, 0x7FFF0000};
         }),
         kErrNone},
    };
    for (const Case& c : cases) {
        PixelWorld world(k32ARGBPixelFormat, 100, 20, 400);
        std::fill(world.bytes.begin(), world.bytes.end(), 0x55);
        // Each frame sits alone in a block of its own size, so ASan sees any read past it.
        EXPECT_EQ(Band(c.frame, kCodecFlagCatchUp, &world), c.status) << c.name;
        if (c.status != kErrNone) {
            EXPECT_TRUE(std::all_of(world.bytes.begin(), world.bytes.end(), [](uint8_t b) { return b == 0x55; }))
                << c.name;
        }
    }
    EXPECT_EQ(Band({}, kCodecFlagCatchUp), kErrParam);
}

// overrideStyle splits runs: [2, 5) of [0, 10) gives 2, 3, 5; a range over several runs splits the
// last; an empty or reversed range changes nothing.
TEST_F(TextDecompressorDirect, OverrideStyleSplitsTheRuns) {
    TextFrameSpec s = Frame(u"0123456789abcdef", 300, 30, 12);
    const GYURGBAlphaColor red{1, 0, 0, 1};
    struct Case {
        std::vector<std::pair<UInt32, UInt32>> runs;
        UInt32 start, end;
        std::vector<UInt32> lengths;
        std::vector<uint8_t> coloured;
    } cases[] = {
        {{{0, 10}}, 2, 5, {2, 3, 5}, {0, 1, 0}},
        {{{0, 10}}, 0, 10, {10}, {1}},
        {{{0, 10}}, 0, 4, {4, 6}, {1, 0}},
        {{{0, 10}}, 4, 10, {4, 6}, {0, 1}},
        {{{0, 4}, {4, 8}, {8, 16}}, 2, 10, {2, 2, 4, 2, 6}, {0, 1, 1, 1, 0}},
        {{{0, 4}, {4, 8}, {8, 16}}, 4, 8, {4, 4, 8}, {0, 1, 0}},
        {{{0, 4}, {4, 8}, {8, 16}}, 0, 99, {4, 4, 8}, {1, 1, 1}},
        {{{0, 10}}, 5, 3, {10}, {0}},
        {{{0, 10}}, 12, 14, {10}, {0}},
    };
    for (const Case& c : cases) {
        s.runs.clear();
        for (auto [a, b] : c.runs) s.runs.push_back(TextRunSpec{a, b, Face(kVYSansSerifFont), 12 << 16});
        ASSERT_EQ(Band(TextFrameBytes(s), kCodecFlagCatchUp), kErrNone);
        ASSERT_EQ(overrideStyle(G(), c.start, c.end, kGYURGBAlphaColorTag, sizeof red, &red), kErrNone);
        EXPECT_EQ(G()->overrideRuns.lengths, c.lengths) << c.start << "-" << c.end;
        EXPECT_EQ(G()->overrideRuns.ownColour, c.coloured) << c.start << "-" << c.end;
        for (size_t i = 0; i < c.coloured.size() && i < G()->overrideRuns.Count(); ++i) {
            GYURGBAlphaColor got{};
            ASSERT_EQ(GYUGetAttribute(G()->overrideRuns.styles[i], kGYURGBAlphaColorTag, sizeof got, &got, nullptr),
                      kErrNone);
            EXPECT_EQ(got.red, c.coloured[i] ? 1.0f : 0.0f) << i;
        }
    }
}

// --- Through a decompression sequence ---------------------------------------------------------------

class TextSequence : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    void TearDown() override {
        if (seq) CDSequenceEnd(seq);
        DisposeHandle(desc);
        VYResetHighlightColor();
    }
    // Begins the sequence into a world of the given size (the box's when 0).
    void Begin(const TextFrameSpec& s, int width = 0, int height = 0, const MatrixRecord* m = nullptr,
               int16_t mode = 0) {
        frame = TextFrameBytes(s);
        desc = vistrel::test::HandleOf(vistrel::test::TextFrameDescription(s, frame.size()));
        if (!width) width = FixRound(s.box.right), height = FixRound(s.box.bottom);
        world = std::make_unique<PixelWorld>(k32ARGBPixelFormat, width, height, width * 4);
        std::fill(world->bytes.begin(), world->bytes.end(), 0);
        ASSERT_EQ(DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(desc), world->world, nullptr,
                                          nullptr, m, mode, nullptr, 0, 0x3FF, nullptr),
                  kErrNone);
    }
    VYStatus Draw(CodecFlags flags = 0) {
        return DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()), static_cast<int32_t>(frame.size()),
                                        flags, nullptr, nullptr);
    }
    CDSequenceDataSourcePtr Source(OSType type) {
        for (auto& [t, src] : sources)
            if (t == type) return src;
        CDSequenceDataSourcePtr src = nullptr;
        EXPECT_EQ(CDSequenceNewDataSource(seq, &src, type, 1, nullptr, nullptr, nullptr), kErrNone);
        sources.push_back({type, src});
        return src;
    }
    VYStatus Send(OSType type, std::vector<uint8_t> data, int32_t size = -1) {
        kept.push_back(std::move(data));
        std::vector<uint8_t>& d = kept.back();
        return CDSequenceSetSourceData(Source(type), d.empty() ? nullptr : d.data(),
                                       size >= 0 ? size : static_cast<int32_t>(d.size()));
    }
    VYStatus Highlights(const std::vector<std::vector<uint8_t>>& records) {
        std::vector<uint8_t> all;
        for (const auto& r : records) all.insert(all.end(), r.begin(), r.end());
        return Send(kTextHighlightSource, all, static_cast<int32_t>(records.size()));
    }
    VYStatus Hit(int32_t flags, void* data, Size size, Point where, int32_t* hit) {
        return HitTestDSequenceData(seq, data, size, where, hit, flags);
    }
    Rect RangeRect(int32_t start, int32_t end) {
        int32_t hit[2] = {start, end};
        Rect r{};
        EXPECT_EQ(Hit(kTextHitRangeRect, &r, 8, Point{0, 0}, hit), kErrNone);
        return r;
    }
    const uint8_t* Pixel(int x, int y) { return world->Row(y) + 4 * x; }
    RgbaImage Pixels() {
        RgbaImage img;
        EXPECT_TRUE(vistrel::test::PixMapToRgba(world->pm(), &img));
        return img;
    }
    ImageSequence seq = 0;
    Handle desc = nullptr;
    std::vector<uint8_t> frame;
    std::unique_ptr<PixelWorld> world;
    std::vector<std::pair<OSType, CDSequenceDataSourcePtr>> sources;
    std::list<std::vector<uint8_t>> kept;
};

// hb-view's drawing of each character of a line alone (file, size, ascent and descent in pixels,
// colour) and hb-shape's advance of each in the whole line (1/64 pixel); one glyph a character.
struct HbGlyphs {
    std::vector<RgbaImage> images;
    std::vector<int> advances64;
};
HbGlyphs HbViewGlyphs(const ScopedTempDir& dir, const std::string& font, int size, int ascent, int descent,
                      const char* colour, const std::string& ascii) {
    HbGlyphs out;
    const std::string png = dir.Join("glyph.png");
    char opts[128];
    std::snprintf(opts, sizeof opts, "--font-size=%d --margin=0 --font-extents=%d,%d,0 --foreground=%s", size,
                  ascent, descent, colour);
    for (char ch : ascii) {
        const ToolRun view = RunCommand("hb-view " + std::string(opts) + " --background=FFFFFF --output-format=png -o " +
                                        ShellQuoted(png) + " " + ShellQuoted(font) + " " + ShellQuoted(std::string(1, ch)));
        EXPECT_EQ(view.status, 0);
        out.images.emplace_back();
        EXPECT_TRUE(vistrel::test::ReadPng(png, &out.images.back()));
    }
    const ToolRun shape = RunCommand("hb-shape --font-size=" + std::to_string(size * 64) +
                                     " --output-format=json --no-glyph-names " + ShellQuoted(font) + " " +
                                     ShellQuoted(ascii));
    EXPECT_EQ(shape.status, 0);
    for (size_t at = shape.out.find("\"ax\":"); at != std::string::npos; at = shape.out.find("\"ax\":", at + 1))
        out.advances64.push_back(std::atoi(shape.out.c_str() + at + 5));
    EXPECT_EQ(out.advances64.size(), ascii.size());
    return out;
}

// Lays a line's drawing over a canvas with its baseline origin at (x, baseline).
void Paste(RgbaImage* canvas, const RgbaImage& line, int x, int top) {
    for (int y = 0; y < line.height; ++y)
        for (int i = 0; i < line.width; ++i) {
            const int cx = x + i, cy = top + y;
            if (cx < 0 || cy < 0 || cx >= canvas->width || cy >= canvas->height) continue;
            const uint8_t* s = line.rgba.data() + 4 * (y * line.width + i);
            uint8_t* d = canvas->rgba.data() + 4 * (cy * canvas->width + cx);
            // hb-view draws on white: keep the darker of the two, per component.
            for (int k = 0; k < 3; ++k) d[k] = std::min(d[k], s[k]);
        }
}

double CloseShare(const RgbaImage& got, const RgbaImage& want, int* worst) {
    if (got.width != want.width || got.height != want.height) return 0;
    size_t close = 0;
    *worst = 0;
    for (size_t i = 0; i < got.rgba.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(got.rgba[i + c] - want.rgba[i + c]));
        *worst = std::max(*worst, d);
        close += d <= 8;
    }
    return static_cast<double>(close) / (got.rgba.size() / 4);
}

// Frames drawn through a sequence against hb-view's drawings of the same file, size, colour and origin.
TEST_F(TextSequence, DrawsLinesAsHarfBuzzDoes) {
    REQUIRE_OR_SKIP(ProgramOnPath("hb-view") && ProgramOnPath("hb-shape"),
                    "no hb-view or hb-shape (libharfbuzz-bin)");
    ScopedTempDir dir;
    const std::string font = FileOf(Face(kVYSansSerifFont));
    struct Piece {
        const char* utf8;
        const char* colour;
    };
    struct Case {
        const char* name;
        int size;
        SInt16 hAlign, vAlign;
        Fixed scale;
        std::vector<Piece> pieces;  // runs laid end to end
        std::vector<RGBColor> colours;
    } cases[] = {
        {"left", 24, 1, 1, kOne, {{"Hamburg", "000000"}}, {{0, 0, 0}}},
        {"centred", 24, 2, 1, kOne, {{"Hamburg", "000000"}}, {{0, 0, 0}}},
        {"right", 24, 3, 1, kOne, {{"Hamburg", "000000"}}, {{0, 0, 0}}},
        {"bottom", 16, 1, 3, kOne, {{"Pack my box", "1F4E9A"}}, {{0x1F1F, 0x4E4E, 0x9A9A}}},
        {"styled runs", 24, 1, 1, kOne, {{"Ham", "C01010"}, {"burg", "1010C0"}}, {{0xC0C0, 0x1010, 0x1010}, {0x1010, 0x1010, 0xC0C0}}},
        {"twice as wide", 24, 1, 1, 2 * kOne, {{"Hamburg", "000000"}}, {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const int W = 200, H = 40;
        TextFrameSpec s = Frame(u"", W, H, c.size);
        s.hAlign = c.hAlign;
        s.vAlign = c.vAlign;
        s.runs.clear();
        std::string all;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const std::string p = c.pieces[i].utf8;
            TextRunSpec r = WholeRun(u"", Face(kVYSansSerifFont), c.size);
            r.start = static_cast<uint32_t>(all.size());
            r.end = static_cast<uint32_t>(all.size() + p.size());
            r.colour = c.colours[i];
            s.runs.push_back(r);
            all += p;
        }
        s.text.assign(all.begin(), all.end());  // ASCII
        // A horizontal scale widens the box, not the glyphs.
        const MatrixRecord m = Scale(c.scale, kOne);
        const int sw = W * c.scale / kOne, sh = H;
        Begin(s, sw, sh, &m);
        ASSERT_EQ(Draw(), kErrNone) << c.name;
        // The line's ascent and descent: the face's extents in whole pixels.
        hb_blob_t* blob = hb_blob_create_from_file(font.c_str());
        hb_face_t* face = hb_face_create(blob, 0);
        hb_font_t* hf = hb_font_create(face);
        hb_font_extents_t e{};
        hb_font_get_h_extents(hf, &e);
        const unsigned upem = hb_face_get_upem(face);
        const int lineAscent = static_cast<int>(std::ceil(double(e.ascender) * c.size / upem - 1e-4));
        const int lineDescent = static_cast<int>(std::ceil(-double(e.descender) * c.size / upem - 1e-4));
        hb_font_destroy(hf);
        hb_face_destroy(face);
        hb_blob_destroy(blob);

        RgbaImage want;
        want.width = sw, want.height = sh;
        want.rgba.assign(size_t(sw) * sh * 4, 255);
        int total64 = 0;
        std::vector<HbGlyphs> pieces;
        for (const Piece& p : c.pieces) {
            pieces.push_back(HbViewGlyphs(dir, font, c.size, lineAscent, lineDescent, p.colour, p.utf8));
            for (int a : pieces.back().advances64) total64 += a;
        }
        // Each glyph's origin on the nearest whole pixel, as the layout places it.
        const int room = sw * 64 - total64;
        int x64 = c.hAlign == 2 ? room / 2 : c.hAlign == 3 ? room : 0;
        const int top = c.vAlign == 3 ? sh - (lineAscent + lineDescent) : 0;
        for (const HbGlyphs& g : pieces)
            for (size_t i = 0; i < g.images.size() && i < g.advances64.size(); ++i) {
                Paste(&want, g.images[i], (x64 + 32) >> 6, top);
                x64 += g.advances64[i];
            }
        int worst = 0;
        const double share = CloseShare(Pixels(), want, &worst);
        if (share < 0.985) {
            // For a person to look at.
            vistrel::test::WritePng(std::string("/tmp/text_decompressor_") + c.name + ".png", Pixels());
            vistrel::test::WritePng(std::string("/tmp/text_decompressor_") + c.name + "_hb.png", want);
        }
        EXPECT_GE(share, 0.985) << c.name << " worst " << worst;
        RecordProperty(std::string("close_share_") + c.name, std::to_string(share));
        CDSequenceEnd(seq);
        seq = 0;
        DisposeHandle(desc);
        desc = nullptr;
    }
}

// Shadow, borders, highlights and transfer modes, by the colours where they must be.
TEST_F(TextSequence, DrawsShadowBordersAndHighlights) {
    const std::u16string text = u"HHHH HHHH";
    TextFrameSpec s = Frame(text, 200, 40, 24);
    // Drop shadow 3 pixels right and down, red.
    s.flags = kTextStyleSetDropShadow;
    s.shadow = RGBColor{0xFFFF, 0, 0};
    s.shadowAlpha = 0xFFFF;
    s.shadowMatrix.matrix[2][0] = 3 << 16;
    s.shadowMatrix.matrix[2][1] = 3 << 16;
    // A blue top border 2 pixels thick.
    s.borderSides = 0x1;
    s.borderKinds = {2, 0, 0, 0};
    s.borderThickness = {2 << 16, 0, 0, 0};
    s.borderPatterns[0] = kVYBlackPattern;
    s.borderColours[0] = RGBColor{0, 0, 0xFFFF};
    Begin(s);
    ASSERT_EQ(Draw(), kErrNone);
    const Rect h = RangeRect(0, 1);  // the first H
    // Its left stem: black text; 3 pixels right of the stem's right edge, only the red shadow.
    int stem = -1;
    for (int x = h.left; x < h.right && stem < 0; ++x)
        if (Pixel(x, (h.top + h.bottom) / 2)[1] < 64) stem = x;
    ASSERT_GE(stem, 0);
    const int midY = (h.top + h.bottom) / 2;
    EXPECT_LT(Pixel(stem, midY)[1], 64);  // black over the shadow
    bool red = false;
    for (int x = stem; x < stem + 8; ++x) {
        const uint8_t* p = Pixel(x, midY + 3);
        red |= p[1] > 200 && p[2] < 64 && p[3] < 64;
    }
    EXPECT_TRUE(red);
    for (int x = 0; x < 200; x += 17) {
        EXPECT_EQ(Pixel(x, 0)[3], 0xFF) << x;  // border: blue
        EXPECT_EQ(Pixel(x, 1)[1], 0x00) << x;
        EXPECT_EQ(Pixel(x, 2)[3], 0xFF) << x;  // below it, white
        EXPECT_EQ(Pixel(x, 2)[1], 0xFF) << x;
    }

    // Highlights: theme colour behind the first word, the record's green behind none, the second word
    // in red without highlight; redrawn without rebuilding.
    const RGBColor theme = VYThemeHighlightColor();
    ASSERT_EQ(Highlights({HighlightRecord(0, 4, kTextHighlightTheme), HighlightRecord(5, 9, kTextHighlightTextColour,
                                                                                      RGBColor{0xFFFF, 0, 0})}),
              kErrNone);
    ASSERT_EQ(Draw(), kErrNone);
    const Rect w1 = RangeRect(0, 4), w2 = RangeRect(5, 9);
    const uint8_t* bg1 = Pixel(w1.left + 1, w1.bottom - 1);  // below the baseline: no ink
    EXPECT_EQ(bg1[1], theme.red >> 8);
    EXPECT_EQ(bg1[2], theme.green >> 8);
    EXPECT_EQ(bg1[3], theme.blue >> 8);
    const uint8_t* bg2 = Pixel(w2.left + 1, w2.bottom - 1);
    EXPECT_EQ(bg2[1], 0xFF);  // still white
    EXPECT_EQ(bg2[2], 0xFF);
    int reds = 0, blacks = 0;
    for (int y = w2.top; y < w2.bottom; ++y)
        for (int x = w2.left; x < w2.right; ++x) {
            const uint8_t* p = Pixel(x, y);
            reds += p[1] > 200 && p[2] < 40 && p[3] < 40;
            blacks += p[1] < 40 && p[2] < 40 && p[3] < 40;
        }
    EXPECT_GT(reds, 20);
    EXPECT_EQ(blacks, 0);

    // Kind 4: the record's colour; kind 2: inverted background and text.
    ASSERT_EQ(Highlights({HighlightRecord(0, 4, kTextHighlightColour, RGBColor{0, 0x8080, 0}),
                          HighlightRecord(5, 9, kTextHighlightInverse)}),
              kErrNone);
    ASSERT_EQ(Draw(), kErrNone);
    const uint8_t* g4 = Pixel(w1.left + 1, w1.bottom - 1);
    EXPECT_EQ(g4[1], 0x00);
    EXPECT_EQ(g4[2], 0x80);
    EXPECT_EQ(g4[3], 0x00);
    const uint8_t* inv = Pixel(w2.left + 1, w2.bottom - 1);
    EXPECT_EQ(inv[1], 0x00);  // white background inverted
    EXPECT_EQ(inv[2], 0x00);
    int whites = 0;
    for (int y = w2.top; y < w2.bottom; ++y)
        for (int x = w2.left; x < w2.right; ++x) whites += Pixel(x, y)[1] > 220 && Pixel(x, y)[3] > 220;
    EXPECT_GT(whites, 20);  // black text drawn white
    // An empty list removes them.
    ASSERT_EQ(Highlights({}), kErrNone);
    ASSERT_EQ(Draw(), kErrNone);
    EXPECT_EQ(Pixel(w1.left + 1, w1.bottom - 1)[2], 0xFF);
}

// The transfer mode of the sequence composes the box: copy replaces the destination with the
// transparent box, an alpha mode keeps what was there.
TEST_F(TextSequence, ComposesWithTheTransferMode) {
    for (int16_t mode : {int16_t{0}, int16_t{kGraphicsModePreBlackAlpha}}) {
        TextFrameSpec s = Frame(u"II", 60, 30, 24);
        s.backAlpha = 0;
        s.hAlign = 2;  // placed by the line width from the first draw on
        Begin(s, 60, 30, nullptr, mode);
        for (size_t i = 0; i < world->bytes.size(); i += 4)
            world->bytes[i] = 0xFF, world->bytes[i + 1] = 0xFF, world->bytes[i + 2] = 0, world->bytes[i + 3] = 0;
        ASSERT_EQ(Draw(), kErrNone);
        const uint8_t* corner = Pixel(55, 25);
        if (mode == 0) EXPECT_EQ(corner[0], 0x00) << "copy writes the transparent box";
        else EXPECT_EQ(corner[1], 0xFF) << "alpha keeps the red destination";
        size_t ink = 0, left = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x) {
                const bool black = Pixel(x, y)[0] == 0xFF && Pixel(x, y)[1] < 64;
                ink += black;
                left += black && x < 20;
            }
        EXPECT_GT(ink, 20u) << mode;  // black stems, opaque, centred
        EXPECT_EQ(left, 0u) << mode;
        CDSequenceEnd(seq);
        seq = 0;
        DisposeHandle(desc);
        desc = nullptr;
    }
}

// The box is filled exactly where the matrix puts it; vertical lines run down in columns from the
// right; a y scale of 2 doubles the glyphs and the line spacing.
TEST_F(TextSequence, PlacesBoxesColumnsAndScaledLines) {
    auto inkRows = [&](int x0, int x1, int y1) {
        std::vector<int> rows;
        for (int y = 0; y < y1; ++y) {
            bool any = false;
            for (int x = x0; x < x1; ++x) any |= Pixel(x, y)[1] < 100;
            if (any) rows.push_back(y);
        }
        return rows;
    };
    {
        TextFrameSpec s = Frame(u"", 40, 20, 12);
        s.back = RGBColor{0, 0xFFFF, 0};
        MatrixRecord m{};
        SetIdentityMatrix(&m);
        TranslateMatrix(&m, 10 << 16, 5 << 16);
        Begin(s, 80, 40, &m);
        ASSERT_EQ(Draw(), kErrNone);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 80; ++x) {
                const bool inside = x >= 10 && x < 50 && y >= 5 && y < 25;
                ASSERT_EQ(Pixel(x, y)[2], inside ? 0xFF : 0x00) << x << "," << y;
            }
        TearDown();
        seq = 0, desc = nullptr;
    }
    {
        TextFrameSpec s = Frame(u"\u6f22\u5b57\r\u304b\u306a", 100, 100, 20);
        s.runs[0].font = Face(kVYFontJapanese);
        s.flags = kTextStyleSetNoWrap;
        s.vertical = 1;  // columns from right to left, the block at the right (alignment 3, as 0)
        s.hAlign = 3;
        Begin(s);
        ASSERT_EQ(Draw(), kErrNone);
        auto inkIn = [&](int x0, int x1) {
            size_t n = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = x0; x < x1; ++x) n += Pixel(x, y)[1] < 100;
            return n;
        };
        EXPECT_GT(inkIn(80, 100), 20u);  // the first column at the right
        EXPECT_GT(inkIn(58, 80), 20u);   // the second to its left
        EXPECT_EQ(inkIn(0, 50), 0u);
        TearDown();
        seq = 0, desc = nullptr;
    }
    const TextFrameSpec s = [&] {
        TextFrameSpec f = Frame(u"H\rH", 60, 60, 12);
        f.flags = kTextStyleSetNoWrap;
        return f;
    }();
    Begin(s, 60, 120);
    ASSERT_EQ(Draw(), kErrNone);
    const std::vector<int> plain = inkRows(0, 9, 60);  // the first stem and bar of each H
    TearDown();
    seq = 0, desc = nullptr;
    const MatrixRecord tall = Scale(kOne, 2 * kOne);
    Begin(s, 60, 120, &tall);
    ASSERT_EQ(Draw(), kErrNone);
    const std::vector<int> scaled = inkRows(0, 9, 120);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(scaled.empty());
    // Two runs of ink rows each; the scaled ones twice as tall and twice as far apart.
    auto runs = [](const std::vector<int>& rows) {
        std::vector<std::pair<int, int>> r{{rows[0], rows[0]}};
        for (int y : rows) {
            if (y > r.back().second + 1) r.push_back({y, y});
            r.back().second = y;
        }
        return r;
    };
    const auto a = runs(plain), b = runs(scaled);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NEAR(b[0].second - b[0].first + 1, 2 * (a[0].second - a[0].first + 1), 2);
    EXPECT_NEAR(b[1].first - b[0].first, 2 * (a[1].first - a[0].first), 2);
}

// Each border side in its colour and thickness, the right and bottom ones inside the box; a side of
// kind 1 or below is not drawn; a pen far thicker than the box fills it and no more.
TEST_F(TextSequence, DrawsEachBorderSide) {
    TextFrameSpec s = Frame(u"", 40, 30, 12);
    s.borderSides = 0xF;
    s.borderKinds = {2, 2, 2, 2};
    s.borderThickness = {1 << 16, 2 << 16, 3 << 16, 4 << 16};
    for (auto& p : s.borderPatterns) p = kVYBlackPattern;
    s.borderColours = {RGBColor{0xFFFF, 0, 0}, RGBColor{0, 0xFFFF, 0}, RGBColor{0, 0, 0xFFFF},
                       RGBColor{0xFFFF, 0xFFFF, 0}};
    Begin(s);
    ASSERT_EQ(Draw(), kErrNone);
    auto colour = [&](int x, int y) {
        const uint8_t* p = Pixel(x, y);
        return (p[1] << 16) | (p[2] << 8) | p[3];
    };
    EXPECT_EQ(colour(20, 0), 0xFF0000);   // top, 1 row
    EXPECT_EQ(colour(20, 1), 0xFFFFFF);
    EXPECT_EQ(colour(1, 15), 0x00FF00);   // left, 2 columns
    EXPECT_EQ(colour(2, 15), 0xFFFFFF);
    EXPECT_EQ(colour(37, 15), 0x0000FF);  // right, the last 3 columns
    EXPECT_EQ(colour(36, 15), 0xFFFFFF);
    EXPECT_EQ(colour(20, 26), 0xFFFF00);  // bottom, the last 4 rows
    EXPECT_EQ(colour(20, 25), 0xFFFFFF);
    TearDown();
    seq = 0, desc = nullptr;

    s.borderKinds = {1, 0, -3, 2};
    s.borderThickness = {1 << 16, 1 << 16, 1 << 16, 0x7FFF0000};
    Begin(s, 40, 30);
    ASSERT_EQ(Draw(), kErrNone);
    EXPECT_EQ(colour(20, 0), 0xFFFF00);  // only the bottom side, over the whole box
    EXPECT_EQ(colour(0, 15), 0xFFFF00);
    EXPECT_EQ(colour(39, 29), 0xFFFF00);
}

// The sequence's mask limits the composite: the decompressor answers that it can mask.
TEST_F(TextSequence, KeepsToTheMask) {
    TextFrameSpec s = Frame(u"", 60, 20, 12);
    s.back = RGBColor{0, 0xFFFF, 0};
    RgnHandle mask = NewRgn();
    const Rect left{0, 0, 20, 30};
    RectRgn(mask, &left);
    frame = TextFrameBytes(s);
    desc = vistrel::test::HandleOf(vistrel::test::TextFrameDescription(s, frame.size()));
    world = std::make_unique<PixelWorld>(k32ARGBPixelFormat, 60, 20, 240);
    std::fill(world->bytes.begin(), world->bytes.end(), 0);
    ASSERT_EQ(DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(desc), world->world, nullptr,
                                      nullptr, nullptr, 0, mask, 0, 0x3FF, nullptr),
              kErrNone);
    ASSERT_EQ(Draw(), kErrNone);
    EXPECT_EQ(Pixel(10, 10)[2], 0xFF);  // green inside the mask
    EXPECT_EQ(Pixel(45, 10)[2], 0x00);  // untouched outside it
    DisposeRgn(mask);
}

TEST_F(TextSequence, HitTestsPointsCaretsWordsAndRanges) {
    const std::u16string text = u"hello world\rsecond\rthird";
    TextFrameSpec s = Frame(text, 300, 100, 16);
    s.flags = kTextStyleSetNoWrap;
    Begin(s);
    ASSERT_EQ(Draw(kCodecFlagNoScreenUpdate), kErrNone);
    const int32_t len = static_cast<int32_t>(text.size());
    uint8_t leading = 9;
    int32_t hit[2] = {};
    // Above the box: 0, leading; below the text: its length, not leading.
    ASSERT_EQ(Hit(kTextHitPointToOffset, &leading, 1, Point{-5, 10}, hit), kErrNone);
    EXPECT_EQ(hit[0], 0);
    EXPECT_EQ(leading, 1);
    ASSERT_EQ(Hit(kTextHitPointToOffset, &leading, 1, Point{90, 10}, hit), kErrNone);
    EXPECT_EQ(hit[0], len);
    EXPECT_EQ(leading, 0);
    // The trailing half of a line's last character gives that character.
    const Rect d = RangeRect(10, 11);  // the 'd' of "world"
    ASSERT_EQ(Hit(kTextHitPointToOffset, &leading, 1, Point{static_cast<int16_t>((d.top + d.bottom) / 2),
                                                             static_cast<int16_t>(d.right - 1)},
                  hit),
              kErrNone);
    EXPECT_EQ(hit[0], 10);
    EXPECT_EQ(leading, 0);
    // Its leading half, too.
    ASSERT_EQ(Hit(kTextHitPointToOffset, &leading, 1, Point{static_cast<int16_t>((d.top + d.bottom) / 2),
                                                             static_cast<int16_t>(d.left + 1)},
                  hit),
              kErrNone);
    EXPECT_EQ(hit[0], 10);
    EXPECT_EQ(leading, 1);
    // In destination space: on the second line's glyphs, and past them (no hit).
    const Rect sec = RangeRect(12, 18);
    ASSERT_EQ(Hit(kTextHitDestinationPoint, &leading, 1,
                  Point{static_cast<int16_t>((sec.top + sec.bottom) / 2), static_cast<int16_t>(sec.left + 1)}, hit),
              kErrNone);
    EXPECT_EQ(hit[0], 12);
    ASSERT_EQ(Hit(kTextHitDestinationPoint, &leading, 1,
                  Point{static_cast<int16_t>((sec.top + sec.bottom) / 2), static_cast<int16_t>(sec.right + 20)}, hit),
              kErrNone);
    EXPECT_EQ(hit[0], -1);
    // Words: inside one, on the space.
    hit[0] = 1;
    ASSERT_EQ(Hit(kTextHitWord, &leading, 1, Point{0, 0}, hit), kErrNone);
    EXPECT_EQ(hit[0], 0);
    EXPECT_EQ(hit[1], 5);
    hit[0] = 5;
    ASSERT_EQ(Hit(kTextHitWord, &leading, 1, Point{0, 0}, hit), kErrNone);
    EXPECT_EQ(hit[0], 5);
    EXPECT_EQ(hit[1], 6);
    // The size: the widest line, three lines high.
    Fixed size[2] = {};
    ASSERT_EQ(Hit(kTextHitTextSize, size, 8, Point{0, 0}, hit), kErrNone);
    EXPECT_EQ(size[0] & 0xFFFF, 0);
    const Rect first = RangeRect(0, 12);  // the first line with its return
    EXPECT_EQ(size[0] >> 16, first.right - first.left);
    EXPECT_EQ(size[1], 3 * (sec.bottom - sec.top) << 16);
    // Carets: at 0, at the start of the second line.
    Rect caret{};
    hit[0] = 0;
    ASSERT_EQ(Hit(kTextHitCaret, &caret, 8, Point{0, 0}, hit), kErrNone);
    EXPECT_EQ(caret.left, 0);
    EXPECT_EQ(caret.top, 0);
    EXPECT_EQ(caret.bottom, sec.bottom - sec.top);
    hit[0] = 12;
    ASSERT_EQ(Hit(kTextHitCaret, &caret, 8, Point{0, 0}, hit), kErrNone);
    EXPECT_EQ(caret.left, 0);
    EXPECT_EQ(caret.top, sec.top);
    // A range over three lines: the union of their rectangles.
    const Rect all = RangeRect(3, len - 1);
    EXPECT_EQ(all.top, 0);
    EXPECT_EQ(all.bottom, size[1] >> 16);
    EXPECT_EQ(all.left, 0);
    // Wrong sizes for every mode.
    uint8_t buf[16] = {};
    for (int32_t f : {0x0000, 0x1000, 0x0800}) EXPECT_EQ(Hit(f, buf, 8, Point{0, 0}, hit), kErrParam) << f;
    for (int32_t f : {0x2000, 0x4000, 0x8000}) EXPECT_EQ(Hit(f, buf, 1, Point{0, 0}, hit), kErrParam) << f;
    EXPECT_EQ(Hit(0x0400, buf, 3, Point{0, 0}, hit), kErrNone);  // not a request of this codec
}

// The caret after a text's final carriage return is at the left of a new line below the last.
TEST_F(TextSequence, CaretAfterAFinalReturnStartsANewLine) {
    const std::u16string text = u"ab\r";
    TextFrameSpec s = Frame(text, 200, 60, 16);
    s.flags = kTextStyleSetNoWrap;
    Begin(s);
    ASSERT_EQ(Draw(kCodecFlagNoScreenUpdate), kErrNone);
    Rect line{}, caret{};
    int32_t hit[2] = {0, 0};
    ASSERT_EQ(Hit(kTextHitCaret, &line, 8, Point{0, 0}, hit), kErrNone);
    hit[0] = 3;
    ASSERT_EQ(Hit(kTextHitCaret, &caret, 8, Point{0, 0}, hit), kErrNone);
    EXPECT_EQ(caret.left, 0);
    EXPECT_EQ(caret.top, line.bottom);
    EXPECT_EQ(caret.bottom - caret.top, line.bottom - line.top);
}

// Over a scaled destination: the range's rectangle is computed there and returned in the text's own
// space; the destination point goes through the matrix.
TEST_F(TextSequence, RangeRectangleComesBackThroughTheInverseMatrix) {
    const std::u16string text = u"one\rtwo\rthree";
    TextFrameSpec s = Frame(text, 150, 80, 16);
    s.flags = kTextStyleSetNoWrap;
    Begin(s, 150, 80);
    ASSERT_EQ(Draw(kCodecFlagNoScreenUpdate), kErrNone);
    const Rect plain = RangeRect(0, 13);
    const MatrixRecord m = Scale(2 * kOne, 2 * kOne);
    ASSERT_EQ(SetDSequenceMatrix(seq, &m), kErrNone);
    ASSERT_EQ(Draw(kCodecFlagNoScreenUpdate), kErrNone);
    const Rect scaled = RangeRect(0, 13);
    EXPECT_EQ(scaled.top, plain.top);
    EXPECT_NEAR(scaled.bottom, plain.bottom, 1);
    EXPECT_NEAR(scaled.right, plain.right, 1);
    EXPECT_EQ(scaled.left, plain.left);
    // The point (in the text's space) lands on "two" once mapped.
    uint8_t leading = 0;
    int32_t hit[2] = {};
    const Rect two = RangeRect(4, 7);
    ASSERT_EQ(Hit(kTextHitDestinationPoint, &leading, 1,
                  Point{static_cast<int16_t>((two.top + two.bottom) / 2), static_cast<int16_t>(two.left + 1)}, hit),
              kErrNone);
    EXPECT_EQ(hit[0], 4);
}

// Texts longer than the signed 16-bit offsets of the destination modes are refused.
TEST_F(TextSequence, DestinationModesRefuseLongTexts) {
    const std::u16string text(40000, u'a');
    TextFrameSpec s = Frame(text, 100, 30, 12);
    s.flags = kTextStyleSetNoWrap;
    Begin(s);
    ASSERT_EQ(Draw(kCodecFlagNoScreenUpdate), kErrNone);
    uint8_t leading = 0;
    Rect r{};
    int32_t hit[2] = {0, 39000};
    EXPECT_EQ(Hit(kTextHitDestinationPoint, &leading, 1, Point{5, 5}, hit), kErrParam);
    EXPECT_EQ(Hit(kTextHitRangeRect, &r, 8, Point{0, 0}, hit), kErrParam);
    EXPECT_EQ(Hit(kTextHitPointToOffset, &leading, 1, Point{5, 5}, hit), kErrNone);
}

// Source changes: 'tsfc' recolours without a rebuild (overridden ranges keep theirs), two 'hlit' in a
// row, 'tsdc' only with the next shadow styles, the draw box, and sizes that are wrong.
TEST_F(TextSequence, SourcesChangeTheFrameWithoutARebuild) {
    const std::u16string text = u"IIII IIII";
    TextFrameSpec s = Frame(text, 200, 40, 24);
    Begin(s);
    ASSERT_EQ(Draw(), kErrNone);
    auto inkColour = [&](const Rect& r) {
        // The darkest pixel's components in the rectangle.
        int best = 1000, rr = 0, gg = 0, bb = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const uint8_t* p = Pixel(x, y);
                if (p[1] + p[2] + p[3] < best) best = p[1] + p[2] + p[3], rr = p[1], gg = p[2], bb = p[3];
            }
        return std::array<int, 3>{rr, gg, bb};
    };
    const Rect w1 = RangeRect(0, 4), w2 = RangeRect(5, 9);
    ASSERT_EQ(Highlights({HighlightRecord(5, 9, kTextHighlightTextColour, RGBColor{0, 0xFFFF, 0})}), kErrNone);
    std::vector<uint8_t> fore(8);
    StoreBE16(fore.data(), 0xFFFF);
    StoreBE16(fore.data() + 2, 0xFFFF);  // red
    ASSERT_EQ(Send(kTextForeColorSource, fore), kErrNone);
    ASSERT_EQ(Draw(), kErrNone);
    EXPECT_EQ(inkColour(w1), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(inkColour(w2), (std::array<int, 3>{0, 255, 0}));
    // A second 'hlit' drops the first's overrides before making its own.
    ASSERT_EQ(Highlights({HighlightRecord(0, 4, kTextHighlightTextColour, RGBColor{0, 0, 0xFFFF})}), kErrNone);
    ASSERT_EQ(Draw(), kErrNone);
    EXPECT_EQ(inkColour(w1), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(inkColour(w2), (std::array<int, 3>{255, 0, 0}));
    // Background colour and draw box.
    std::vector<uint8_t> back(8);
    StoreBE16(back.data() + 6, 0xFFFF);  // blue
    ASSERT_EQ(Send(kTextBackColorSource, back), kErrNone);
    std::vector<uint8_t> box(16);
    StoreBE32(box.data(), 50 << 16);
    StoreBE32(box.data() + 8, 200 << 16);
    StoreBE32(box.data() + 12, 40 << 16);
    ASSERT_EQ(Send(kTextDrawBoxAtom, box), kErrNone);
    ASSERT_EQ(Draw(), kErrNone);
    EXPECT_EQ(Pixel(1, 1)[3], 0xFF);
    EXPECT_EQ(Pixel(1, 1)[1], 0x00);
    EXPECT_GE(RangeRect(0, 1).left, 50);
}

TEST_F(TextDecompressorDirect, ShadowColourReachesTheShadowStylesAtTheNextBuild) {
    TextFrameSpec s = Frame(u"shadow", 200, 40, 24);
    s.flags = kTextStyleSetDropShadow;
    s.shadowAlpha = 0xFFFF;
    s.shadow = RGBColor{0, 0, 0xFFFF};
    ASSERT_EQ(Band(TextFrameBytes(s), kCodecFlagCatchUp), kErrNone);
    ASSERT_EQ(G()->shadowStyles.size(), 1u);
    CDSequenceDataSource src{};
    std::vector<uint8_t> colour(8);
    StoreBE16(colour.data(), 0xFFFF);
    StoreBE16(colour.data() + 2, 0xFFFF);
    src.sourceType = kTextShadowColorSource;
    src.changeSeed = 5;
    src.dataPtr = colour.data();
    src.dataSize = 8;
    ASSERT_EQ(ImageCodecSourceChanged(codec, 0, 0, &src, nullptr), kErrNone);
    EXPECT_EQ(G()->shadowColour, (std::array<UInt16, 4>{0xFFFF, 0xFFFF, 0, 0}));
    GYURGBAlphaColor c{};
    ASSERT_EQ(GYUGetAttribute(G()->shadowStyles[0], kGYURGBAlphaColorTag, sizeof c, &c, nullptr), kErrNone);
    EXPECT_FLOAT_EQ(c.blue, 1.0f);  // the styles keep their colour until they are made again
    // The same seed again is not handled; a rebuild forgets the seeds.
    StoreBE16(colour.data() + 4, 0xFFFF);
    ASSERT_EQ(ImageCodecSourceChanged(codec, 0, 0, &src, nullptr), kErrNone);
    EXPECT_EQ(G()->shadowColour[2], 0);
}

// A source of the wrong size gives -50 at once: its seed is kept, the sources after it are not handled.
TEST_F(TextDecompressorDirect, SourcesOfTheWrongSizeAreRefused) {
    ASSERT_EQ(Band(TextFrameBytes(Frame(u"abc", 100, 20)), kCodecFlagCatchUp), kErrNone);
    const struct {
        OSType type;
        int32_t size;
    } cases[] = {{kTextDrawBoxAtom, 12},        {kTextBackColorSource, 6},    {kTextBorderColorSource, 16},
                 {kTextShadowColorSource, 9},  {kTextShadowMatrixSource, 35}, {kTextForeColorSource, 4},
                 {kTextHighlightSource, -1}};
    std::vector<uint8_t> data(64, 0x11);
    int32_t seed = 10;
    for (const auto& c : cases) {
        CDSequenceDataSource bad{}, after{};
        bad.sourceType = c.type;
        bad.changeSeed = ++seed;
        bad.dataPtr = data.data();
        bad.dataSize = c.size;
        bad.next = &after;
        after.sourceType = kTextBackColorSource;
        after.changeSeed = 1000 + seed;
        after.dataPtr = data.data();
        after.dataSize = 8;
        const RGBColor back = G()->backgroundColour;
        EXPECT_EQ(ImageCodecSourceChanged(codec, 0, 0, &bad, nullptr), kErrParam) << c.size;
        ASSERT_EQ(G()->sourceSeeds.size(), 7u);
        EXPECT_TRUE(std::find(G()->sourceSeeds.begin(), G()->sourceSeeds.end(), static_cast<UInt32>(seed)) !=
                    G()->sourceSeeds.end());
        EXPECT_EQ(G()->backgroundColour.red, back.red);  // the next source was not looked at
    }
    // Unknown types are passed over.
    CDSequenceDataSource other{};
    other.sourceType = FourCC("mask");
    other.changeSeed = 3;
    other.dataSize = 1;
    EXPECT_EQ(ImageCodecSourceChanged(codec, 0, 0, &other, nullptr), kErrNone);
}

}  // namespace
