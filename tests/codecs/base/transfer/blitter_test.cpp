// The blitter transfer codec: its selectors, its preparation, frames copied byte for byte against what
// ffmpeg makes of them, and the edge cases of masks, backgrounds, alpha and painting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/transfer/blitter.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"

namespace {

using namespace vistrel::test;

// Splits a word into bytes with the most significant first, the order in which the tests write the
// 'pxfm' extension: 32 becomes 00 00 00 20.
std::vector<uint8_t> BE32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// A source of the sequence: its description handle holds native words (or an image description).
struct Source {
    CDSequenceDataSource record{};
    Handle description = nullptr;
    std::vector<uint8_t> data;
    // Takes ownership of desc. The record points at the data member, not at the argument, because
    // bytes has been moved from by the time the body runs. An empty vector is given as a null
    // pointer with size 0.
    Source(OSType type, Handle desc, std::vector<uint8_t> bytes) : description(desc), data(std::move(bytes)) {
        record.recordSize = sizeof record;
        record.sourceType = type;
        record.dataDescription = description;
        record.dataPtr = data.empty() ? nullptr : data.data();
        record.dataSize = static_cast<int32_t>(data.size());
    }
    ~Source() { DisposeHandle(description); }
    // A copy would dispose of the same description twice, and its record would still point at the
    // first object's data.
    Source(const Source&) = delete;
};

// The words are copied in the machine's own byte order, unlike those from BE32. Descriptions of
// 'mask' hold block size and word count; those of 'alfc' hold mode and value.
Handle Words(std::vector<uint32_t> words) {
    Handle h = NewHandle(static_cast<Size>(4 * words.size()));
    std::memcpy(*h, words.data(), 4 * words.size());
    return h;
}

std::vector<uint8_t> MaskData(std::vector<uint32_t> words) {
    std::vector<uint8_t> bytes(4 * words.size());
    // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// One blitter instance and the records of one sequence.
class Blit {
  public:
    // Expectations in a constructor do not stop the test, so a failed open shows up here first and
    // then in the calls that use ci.
    Blit() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kBlitterCodecSubType, &ci), kErrNone);
    }
    ~Blit() {
        CloseComponent(ci);
        DisposeHandle(desc);
    }
    // Copying is ruled out because the instance and the description are released in the
    // destructor, and p.capabilities points at this object's own caps.
    Blit(const Blit&) = delete;

    // The description of frames of `format`, width x height (and the 'pxfm' extension's words).
    void Describe(OSType format, int16_t width, int16_t height, std::vector<uint8_t> pxfm = {}) {
        DisposeHandle(desc);
        // Without explicit words the extension holds the format itself. The depth in the
        // description stays 32 for every format, so the tests choose the format through 'pxfm'
        // alone.
        if (pxfm.empty()) pxfm = BE32(format);
        desc = HandleOf(DescriptionBytes({FourCC("raw "), width, height, 32}, Atom(FourCC("pxfm"), pxfm)));
    }
    // Adopts a description (a fixture's), adding the 'pxfm' extension.
    void DescribeFrom(ImageDescriptionHandle d, OSType format) {
        DisposeHandle(desc);
        Handle copy = nullptr;
        // The extension is added to a copy, so the handle passed in is neither changed nor
        // released here and the fixture can keep using it.
        ASSERT_EQ(VYrHandToHand(d, &copy), kErrNone);
        Handle ext = HandleOf(BE32(format));
        ASSERT_EQ(AddImageDescriptionExtension(copy, ext, FourCC("pxfm")), kErrNone);
        DisposeHandle(ext);
        desc = copy;
    }
    VYStatus Prepare(PixMapHandle dst, Rect dstRect) {
        // Both records start from zero on each preparation, so nothing carries over from an
        // earlier one. Band reuses p afterwards, which is why Prepare has to come first.
        p = CodecDecompressParams{};
        caps = CodecCapabilities{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap = **dst;
        p.dstRect = dstRect;
        return ImageCodecPreDecompress(ci, &p);
    }
    // One frame: the data, the sources (chained in order) and a fresh source-data seed.
    VYStatus Band(const void* data, int32_t size, std::vector<Source*> sources = {},
               int32_t conditions = kCodecConditionFirstBand | kCodecConditionNewDestination) {
        p.data = static_cast<Ptr>(const_cast<void*>(data));
        p.bufferSize = size;
        p.conditionFlags = conditions;
        p.sourceData = nullptr;
        // Walking backwards makes the first source the head of the list: for {mask, alfc}, alfc
        // gets a null next, mask then points to alfc, and sourceData ends at mask. The links are
        // rewritten on each call, so a Source may serve several bands.
        for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
            (*it)->record.next = p.sourceData;
            p.sourceData = &(*it)->record;
        }
        // Raised before use, so the first band carries 1 and not the 0 of a cleared record, and
        // each following band differs from the one before.
        p.majorSourceChangeSeed = ++seed;
        return ImageCodecBandDecompress(ci, &p);
    }

    ComponentInstance ci = nullptr;
    Handle desc = nullptr;
    CodecDecompressParams p{};
    CodecCapabilities caps{};
    // Kept outside p, because Prepare clears p and the count must go on across preparations.
    uint16_t seed = 0;
};

Rect Frame(int16_t width, int16_t height) {
    // Rect is ordered top, left, bottom, right, so the height comes before the width: Frame(40,
    // 20) is {0, 0, 20, 40}.
    return Rect{0, 0, height, width};
}

// --- The component ------------------------------------------------------------------------------------

TEST(Blitter, SelectorTable) {
    Blit b;
    ASSERT_NE(b.ci, nullptr);
    EXPECT_EQ(GetComponentVersion(b.ci), 0x0020001F);
    struct Case {
        SInt16 selector;
        VYStatus canDo;
    };
    // The table fixes which selectors the component claims, including numbers below and above the
    // ones it handles. A claimed selector may still answer with an error, as the calls further
    // down show.
    const Case cases[] = {
        {-4, 1}, {-3, 1}, {-2, 1}, {-1, 1}, {-5, 0}, {-6, 0}, {0, 1},  {1, 0},  {2, 0},     {3, 0},
        {4, 0},  {5, 1},  {6, 1},  {7, 1},  {8, 1},  {9, 1},  {10, 1}, {11, 0}, {0x200, 0}, {0x20F, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallComponentCanDo(b.ci, c.selector), c.canDo) << c.selector;
    CodecInfo info{};
    // The record is filled with a marker first, so the check below can tell a call that succeeds
    // without writing from one that clears the record.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(ImageCodecGetCodecInfo(b.ci, &info), kErrNone);
    EXPECT_EQ(info.bytes[0], 0x5A);  // fills nothing
    EXPECT_EQ(ImageCodecBusy(b.ci, 1), kErrNone);
    const Rect r{};
    EXPECT_EQ(ImageCodecGetCompressionTime(b.ci, nullptr, &r, 32, nullptr, nullptr, nullptr),
              kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecGetMaxCompressionSize(b.ci, nullptr, &r, 32, 0, nullptr), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecPreCompress(b.ci, nullptr), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecBandCompress(b.ci, nullptr), kErrBadComponentSelector);
    // Two kinds of refusal are kept apart. The compression calls, flush and preflight answer as
    // unknown selectors, while compressed size, similarity and trimming answer that they are not
    // implemented.
    EXPECT_EQ(ImageCodecGetCompressedImageSize(b.ci, nullptr, nullptr, 0, nullptr, nullptr),
              kErrCodecUnimplemented);
    EXPECT_EQ(ImageCodecGetSimilarity(b.ci, nullptr, &r, nullptr, nullptr, nullptr), kErrCodecUnimplemented);
    EXPECT_EQ(ImageCodecTrimImage(b.ci, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              kErrCodecUnimplemented);
    EXPECT_EQ(ImageCodecFlush(b.ci), kErrBadComponentSelector);
    EXPECT_EQ(ImageCodecPreflight(b.ci, nullptr), kErrBadComponentSelector);
}

TEST(Blitter, PreparationAsksForTheSourcesDepth) {
    // The wanted size is a 16-bit field, so a four-character format keeps its lower half: 'BGRA'
    // is 0x42475241 and is expected as 0x5241.
    auto low16 = [](OSType t) { return static_cast<int16_t>(t & 0xFFFF); };
    struct Case {
        const char* what;
        OSType source;
        OSType destination;
        std::vector<uint8_t> pxfm;
        int16_t wanted;
        int32_t flags;  // from 0x1234
    };
    // Two outcomes for the flags appear here. 0x1634 is the starting 0x1234 with bit 0x400 added
    // and the rest kept. 0x600 appears in the rows from 8 bits to 16 or 32 and from grey to 32,
    // where the starting bits are gone.
    const Case cases[] = {
        {"BGRA to 32", FourCC("BGRA"), 32, {}, low16(FourCC("BGRA")), 0x1634},
        {"BGRA to packed BGR", FourCC("BGRA"), FourCC("24BG"), {}, low16(FourCC("24BG")), 0x1634},
        {"L565 to 16", FourCC("L565"), 16, {}, low16(FourCC("L565")), 0x1634},
        {"8 to 32: remapped and dithered", 8, 32, {}, 32, 0x600},
        {"8 to 16", 8, 16, {}, 16, 0x600},
        {"8 to 8", 8, 8, {}, 8, 0x1634},
        {"grey to 32", 40, 32, {}, 40, 0x600},
        {"2vuy", FourCC("2vuy"), FourCC("2vuy"), {}, low16(FourCC("2vuy")), 0x1634},
        {"'raw ' then the format", 32, 32, {'r', 'a', 'w', ' ', 0, 0, 0, 32}, 32, 0x1634},
        {"a zero format leaves the size", 0, 32, {0, 0, 0, 0}, 0x77, 0x1634},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Blit b;
        b.Describe(c.source, 24, 6, c.pxfm);
        PixelWorld dst(c.destination, 24, 6, 128);
        // The records are filled by hand instead of through Prepare, which would clear them.
        // Starting from odd values shows which fields the codec overwrites, which it adds to and
        // which it leaves.
        b.p = CodecDecompressParams{};
        b.caps = CodecCapabilities{};
        b.caps.flags = 0x1234;
        b.caps.wantedPixelSize = 0x77;
        b.caps.extendWidth = 3;
        b.p.imageDescription = b.desc;
        b.p.capabilities = &b.caps;
        b.p.dstPixMap = **dst.pm();
        ASSERT_EQ(ImageCodecPreDecompress(b.ci, &b.p), kErrNone);
        EXPECT_EQ(b.caps.wantedPixelSize, c.wanted);
        EXPECT_EQ(b.caps.flags, c.flags);
        // Both band values equal the image height of 6, so the codec asks for the whole frame in a
        // single band.
        EXPECT_EQ(b.caps.bandMin, 6);
        EXPECT_EQ(b.caps.bandInc, 6);
        // The extra width preset to 3 has to be cleared: no extra columns are asked for.
        EXPECT_EQ(b.caps.extendWidth, 0);
    }
    // Without 'pxfm' the codec cannot run.
    Blit b;
    // The handle goes straight into b.desc, which makes Blit its owner. Describe is not used
    // because it would add the extension that this case leaves out.
    b.desc = HandleOf(DescriptionBytes({FourCC("raw "), 8, 8, 32}));
    PixelWorld dst(32, 8, 8, 32);
    EXPECT_EQ(b.Prepare(dst.pm(), Frame(8, 8)), kErrAtomNotFound);
    // The extension is present but has two bytes, too few for a format word, and the error differs
    // from that of a missing extension.
    b.Describe(32, 8, 8, {0, 0});
    EXPECT_EQ(b.Prepare(dst.pm(), Frame(8, 8)), kErrParam);
}

// --- Frames against ffmpeg ----------------------------------------------------------------------------

TEST(BlitterFrames, TwoVuyFrameCopiedAsFfmpegDecodesIt) {
    FixtureMovie movie("2vuy.mov");
    const std::vector<uint8_t> want = ReadFileBytes(IcmFixturePath("2vuy.uyvy"));
    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(movie.description, &f), kErrNone);
    // This format takes two bytes per pixel. The reference holds two frames and the movie sample
    // one, so the comparison below uses the first half of the reference.
    const size_t frameBytes = static_cast<size_t>(f.width) * f.height * 2;
    ASSERT_EQ(want.size(), 2 * frameBytes);
    ASSERT_EQ(movie.sample.size(), frameBytes);
    Blit b;
    b.DescribeFrom(movie.description, FourCC("2vuy"));
    PixelWorld dst(FourCC("2vuy"), f.width, f.height, f.width * 2 + 16);  // rows longer than the image's
    ASSERT_EQ(b.Prepare(dst.pm(), Frame(f.width, f.height)), kErrNone);
    ASSERT_EQ(b.Band(movie.sample.data(), static_cast<int32_t>(movie.sample.size())), kErrNone);
    for (int v = 0; v < f.height; ++v) {
        // Rows are compared one at a time, since the destination's are 16 bytes longer than those
        // of the packed reference.
        ASSERT_EQ(std::memcmp(dst.Row(v), &want[static_cast<size_t>(v) * f.width * 2], f.width * 2), 0) << v;
        // The 16 bytes after the image must all be zero, which fails if the copy takes the
        // destination's row length for the image's width.
        EXPECT_EQ(std::count(dst.Row(v) + f.width * 2, dst.Row(v) + dst.rowBytes, 0), 16);
    }
}

TEST(BlitterFrames, EightBitFramesThroughTheRemapTable) {
    FixtureMovie movie("pal8.mov");
    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(movie.description, &f), kErrNone);
    struct Case {
        OSType destination;
        const char* reference;
        int bytesPerPixel;
    };
    const Case cases[] = {{32, "pal8.argb", 4}, {16, "pal8.rgb555be", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const std::vector<uint8_t> want = ReadFileBytes(IcmFixturePath(c.reference));
        Blit b;
        b.DescribeFrom(movie.description, 8);
        // The rows have no padding, so the whole buffer can be compared with the reference file in
        // one step below.
        PixelWorld dst(c.destination, f.width, f.height, f.width * c.bytesPerPixel);
        CurrentWorld current(dst.world);  // the remap table is made for the current device
        ASSERT_EQ(b.Prepare(dst.pm(), Frame(f.width, f.height)), kErrNone);
        ASSERT_EQ(b.Band(movie.sample.data(), static_cast<int32_t>(movie.sample.size())), kErrNone);
        EXPECT_EQ(dst.bytes, want);
    }
}

TEST(BlitterFrames, ThirtyTwoBitFramesByAlphaModeAndPackedBGR) {
    const std::vector<uint8_t> argb = ReadFileBytes(IcmFixturePath("frame.argb"));
    const std::vector<uint8_t> bgra = ReadFileBytes(IcmFixturePath("frame.bgra"));
    const std::vector<uint8_t> bgr = ReadFileBytes(IcmFixturePath("frame.bgr24"));
    constexpr int16_t kW = 40, kH = 8;
    // Checked first, because the loops below index the fixture by pixel and its size has to be
    // exactly 40 by 8 pixels of 4 bytes.
    ASSERT_EQ(argb.size(), size_t{kW} * kH * 4);
    // What each alpha mode makes of an A, R, G, B pixel.
    struct Case {
        const char* what;
        bool withAlfc;
        uint32_t mode, value;
        uint8_t (*alpha)(uint8_t source);
    };
    // Modes 0 and 1 take their alpha from the top byte of the value, so 0x80000000 means 0x80;
    // merging it with a source alpha of 0x12 gives 0x92. Mode 3 is given a value that must have no
    // effect.
    const Case cases[] = {
        {"opaque by default", false, 0, 0, [](uint8_t) -> uint8_t { return 0xFF; }},
        {"0: set alpha 0x80", true, 0, 0x80000000u, [](uint8_t) -> uint8_t { return 0x80; }},
        {"1: merge alpha 0x80", true, 1, 0x80000000u, [](uint8_t a) -> uint8_t { return a | 0x80; }},
        {"2: copy", true, 2, 0, [](uint8_t a) { return a; }},
        {"3: opaque", true, 3, 0x12345678u, [](uint8_t) -> uint8_t { return 0xFF; }},
        {"unknown mode: copy", true, 9, 0, [](uint8_t a) { return a; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Blit b;
        b.Describe(32, kW, kH);
        PixelWorld dst(32, kW, kH, kW * 4);
        ASSERT_EQ(b.Prepare(dst.pm(), Frame(kW, kH)), kErrNone);
        // Mode and value travel in the description, so the source itself has no data. It is built
        // for each case but joins the list only when the case asks for it; the first case shows
        // what happens without it.
        Source alfc(FourCC("alfc"), Words({c.mode, c.value}), {});
        std::vector<Source*> sources;
        if (c.withAlfc) sources.push_back(&alfc);
        ASSERT_EQ(b.Band(argb.data(), static_cast<int32_t>(argb.size()), sources), kErrNone);
        for (size_t i = 0; i < argb.size(); i += 4) {
            // Alpha is the first of the four bytes. The other three are compared with the source,
            // so a mode that disturbs the colour fails too.
            ASSERT_EQ(dst.bytes[i], c.alpha(argb[i])) << "pixel " << i / 4;
            ASSERT_EQ(std::memcmp(&dst.bytes[i + 1], &argb[i + 1], 3), 0) << "pixel " << i / 4;
        }
    }
    // B, G, R, A into itself, and into packed B, G, R.
    struct Format {
        OSType destination;
        const std::vector<uint8_t>* want;
        int bytesPerPixel;
    };
    const Format formats[] = {{FourCC("BGRA"), &bgra, 4}, {FourCC("24BG"), &bgr, 3}};
    for (const Format& fm : formats) {
        SCOPED_TRACE(FourCCString(fm.destination));
        // The mask marks the whole image, so the masked run must give the same bytes as the plain
        // one: each format is drawn once with a mask and once without.
        for (bool masked : {false, true}) {
            Blit b;
            b.Describe(FourCC("BGRA"), kW, kH);
            PixelWorld dst(fm.destination, kW, kH, kW * fm.bytesPerPixel);
            ASSERT_EQ(b.Prepare(dst.pm(), Frame(kW, kH)), kErrNone);
            // Three blocks of 16 reach column 48 in a 40-wide image, so the last span has to give
            // up 8 pixels. With packed B, G, R that is 32 bytes of source against 24 of
            // destination.
            Source mask(FourCC("mask"), Words({16, 1}), MaskData({0xE0000000u}));  // 3 blocks cover 40 pixels
            std::vector<Source*> sources;
            if (masked) sources.push_back(&mask);
            ASSERT_EQ(b.Band(bgra.data(), static_cast<int32_t>(bgra.size()), sources), kErrNone);
            EXPECT_EQ(dst.bytes, *fm.want) << (masked ? "masked" : "without a mask");
        }
    }
}

// --- Edge cases ---------------------------------------------------------------------------------------

// An 8-bit frame whose byte at (h, v) is a function of both, and a destination filled with a marker.
constexpr uint8_t kUntouched = 0xEE;
std::vector<uint8_t> Pattern8(int width, int height) {
    // One step right adds 7 and one step down adds 13, modulo 251. A block's distance of 16 pixels
    // changes the value by 112, so data taken from a neighbouring block does not match.
    std::vector<uint8_t> f(static_cast<size_t>(width) * height);
    for (int v = 0; v < height; ++v)
        for (int h = 0; h < width; ++h)
            f[static_cast<size_t>(v) * width + h] = static_cast<uint8_t>((h * 7 + v * 13) % 251);
    return f;
}

TEST(BlitterEdges, MaskOfFirstAndLastBlocksLosesThePadding) {
    constexpr int16_t kW = 31 * 16 + 8, kH = 20;  // 32 blocks per row, the last 8 pixels wide
    const std::vector<uint8_t> frame = Pattern8(kW, kH);
    Blit b;
    b.Describe(8, kW, kH);
    // Eight extra columns and four extra rows, filled with the marker, catch drawing beyond the
    // right or bottom edge.
    PixelWorld dst(8, kW + 8, kH + 4, kW + 8);
    std::fill(dst.bytes.begin(), dst.bytes.end(), kUntouched);
    ASSERT_EQ(b.Prepare(dst.pm(), Frame(kW, kH)), kErrNone);
    // The top bit is block 0 and the lowest bit is block 31, the last of the row. The second word
    // covers the remaining 4 rows and marks nothing.
    Source mask(FourCC("mask"), Words({16, 2}), MaskData({0x80000001u, 0}));
    ASSERT_EQ(b.Band(frame.data(), static_cast<int32_t>(frame.size()), {&mask}), kErrNone);
    for (int v = 0; v < kH + 4; ++v) {
        for (int h = 0; h < kW + 8; ++h) {
            // Block 31 starts at column 496 and would end at 512, but the image ends at 504, so 8
            // of its 16 columns are drawn.
            const bool drawn = v < 16 && (h < 16 || (h >= 496 && h < kW));
            const uint8_t want = drawn ? frame[static_cast<size_t>(v) * kW + h] : kUntouched;
            ASSERT_EQ(dst.Row(v)[h], want) << "(" << h << ", " << v << ")";
        }
    }
}

TEST(BlitterEdges, CasesOfMasksBackgroundsAndSources) {
    constexpr int16_t kW = 40, kH = 20;  // three blocks of 16 per row (the last 8 wide), two block rows
    const std::vector<uint8_t> frame = Pattern8(kW, kH);
    // A zero in the background lets the frame show through, so the two thirds left at zero take
    // the frame's byte and the rest take 0x42.
    std::vector<uint8_t> back(static_cast<size_t>(kW) * kH, 0);
    for (size_t i = 0; i < back.size(); i += 3)
        back[i] = 0x42;  // covers a third of the pixels
    // Describes a background of the image's size. The data size is a parameter because it sets how
    // long the rows can be: half of 800 bytes over 20 rows is 20 bytes per row, fewer than the 40
    // needed.
    auto bg = [](OSType type, int16_t depth, int32_t dataSize) {
        return HandleOf(DescriptionBytes({type, kW, kH, depth, -1, dataSize}));
    };
    // The expectations are named outcomes rather than pixels; the switch in the checking loop
    // turns each one into the byte wanted at a position.
    enum Expect { kAll, kNothing, kFirstBlockRowOnly, kMatte, kFirstBlockOnly };
    struct Case {
        const char* what;
        // The handles are made with the table and taken over by the Source objects of their own
        // round, so a handle must not be shared between two cases.
        std::vector<Handle> maskDescription;  // 0 or 1 handles (owned by the case's sources)
        std::vector<uint32_t> maskWords;
        bool withBack;
        Handle backDescription;
        int32_t bufferSize;
        Expect expect;
    };
    const int32_t full = kW * kH;
    // In 0x9FFFFFFF the first bit is set, the next two are clear, and the rest lie past the third
    // and last block, so only block 0 is drawn. The case with fewer words than block rows promises
    // two words but supplies one, and the second block row stays as it was. A buffer of 799 bytes
    // over 20 rows gives 39 whole bytes per row, one too few, and nothing is drawn.
    const Case cases[] = {
        {"no mask: the whole image", {}, {}, false, nullptr, full, kAll},
        {"mask word 0 leaves its block row", {Words({16, 2})}, {0, 0}, false, nullptr, full, kNothing},
        {"block size 0 is not a mask", {Words({0, 2})}, {0, 0}, false, nullptr, full, kAll},
        {"block size 8 is not a mask", {Words({8, 5})}, {0, 0, 0, 0, 0}, false, nullptr, full, kAll},
        {"a count past the image walks only its block rows",
         {Words({16, 1000})},
         std::vector<uint32_t>(1000, 0xFFFFFFFFu),
         false,
         nullptr,
         full,
         kAll},
        {"fewer words than block rows",
         {Words({16, 2})},
         {0xFFFFFFFFu},
         false,
         nullptr,
         full,
         kFirstBlockRowOnly},
        {"bits past the last block mark nothing",
         {Words({16, 2})},
         {0x9FFFFFFFu, 0},
         false,
         nullptr,
         full,
         kFirstBlockOnly},
        {"background and mask: matte",
         {Words({16, 2})},
         {0xE0000000u, 0xE0000000u},
         true,
         bg(FourCC("raw "), 8, full),
         full,
         kMatte},
        {"background without mask: nothing", {}, {}, true, bg(FourCC("raw "), 8, full), full, kNothing},
        {"background of another depth is ignored",
         {Words({16, 2})},
         {0xE0000000u, 0xE0000000u},
         true,
         bg(FourCC("raw "), 16, 2 * full),
         full,
         kAll},
        {"background that is not raw is ignored", {}, {}, true, bg(FourCC("jpeg"), 8, full), full, kAll},
        {"background rows shorter than the image's are ignored",
         {},
         {},
         true,
         bg(FourCC("raw "), 8, full / 2),
         full,
         kAll},
        {"source rows shorter than the image's", {}, {}, false, nullptr, full - 1, kNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Blit b;
        b.Describe(8, kW, kH);
        PixelWorld dst(8, kW, kH + 8, kW);  // rows below the image show what was written there
        std::fill(dst.bytes.begin(), dst.bytes.end(), kUntouched);
        ASSERT_EQ(b.Prepare(dst.pm(), Frame(kW, kH)), kErrNone);
        std::vector<Source*> sources;
        // Both sources are built in every round, with a null description where the case has none,
        // and are linked in only if the case uses them. Their destructors release the handles at
        // the end of the round.
        Source mask(FourCC("mask"), c.maskDescription.empty() ? nullptr : c.maskDescription[0],
                    MaskData(c.maskWords));
        if (!c.maskDescription.empty()) sources.push_back(&mask);
        Source background(FourCC("back"), c.backDescription, back);
        if (c.withBack) sources.push_back(&background);
        // The status is kErrNone even in the cases that draw nothing, so the pixels decide whether
        // a case passes.
        ASSERT_EQ(b.Band(frame.data(), c.bufferSize, sources), kErrNone);
        for (int v = 0; v < kH + 8; ++v) {
            for (int h = 0; h < kW; ++h) {
                const size_t i = static_cast<size_t>(v) * kW + h;
                uint8_t want = kUntouched;
                // The frame and the background have kH rows, so they are read inside this test
                // only; the 8 rows below must keep the marker.
                if (v < kH) {
                    switch (c.expect) {
                        case kAll:
                            want = frame[i];
                            break;
                        case kNothing:
                            break;
                        case kFirstBlockRowOnly:
                            // The first block row is 16 lines high and the second has the
                            // remaining 4.
                            want = v < 16 ? frame[i] : kUntouched;
                            break;
                        case kFirstBlockOnly:
                            want = v < 16 && h < 16 ? frame[i] : kUntouched;
                            break;
                        case kMatte:
                            // A nonzero background byte covers the frame, so the wanted byte is
                            // 0x42 at every third position and the frame's byte elsewhere.
                            want = back[i] != 0 ? back[i] : frame[i];
                            break;
                    }
                }
                ASSERT_EQ(dst.Row(v)[h], want) << "(" << h << ", " << v << ")";
            }
        }
    }
}

TEST(BlitterEdges, PaintingTheMarkedBlocks) {
    constexpr int16_t kW = 32, kH = 16;
    // Full red, as three 16-bit components. Passing these 6 bytes as the band's data, in place of
    // a frame, is what makes the codec paint.
    const uint16_t colour[3] = {0xFFFF, 0, 0};
    struct Case {
        const char* what;
        OSType destination;
        int bytesPerPixel;
        std::vector<uint32_t> alfc;  // mode, value; empty for none
        std::vector<uint8_t> pixel;  // what a painted pixel holds
    };
    // Red in 5-5-5 is 0x7C00, stored as 7C 00 for 16 and as 00 7C for L555; in 5-6-5 it is 0xF800,
    // stored as 00 F8. In the 32-bit rows the alpha byte follows the 'alfc' mode: FF without one,
    // 40 from the value 0x40000000, and 00 for a plain copy. RGBA, BGRA and ABGR expect a zero
    // alpha.
    const Case cases[] = {
        {"L565: 0x00, 0xF8 in each half", FourCC("L565"), 2, {}, {0x00, 0xF8}},
        {"32 opaque", 32, 4, {}, {0xFF, 0xFF, 0x00, 0x00}},
        {"32 set alpha", 32, 4, {0, 0x40000000u}, {0x40, 0xFF, 0x00, 0x00}},
        {"32 copy: the colour alone", 32, 4, {2, 0}, {0x00, 0xFF, 0x00, 0x00}},
        {"16: 5-5-5 twice", 16, 2, {}, {0x7C, 0x00}},
        {"L555: byte-swapped 5-5-5", FourCC("L555"), 2, {}, {0x00, 0x7C}},
        {"RGBA", FourCC("RGBA"), 4, {}, {0xFF, 0x00, 0x00, 0x00}},
        {"BGRA: reversed", FourCC("BGRA"), 4, {}, {0x00, 0x00, 0xFF, 0x00}},
        {"ABGR", FourCC("ABGR"), 4, {}, {0x00, 0x00, 0x00, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Blit b;
        b.Describe(c.destination == 32 ? 32 : c.destination, kW, kH);
        // The pixel value of a colour is asked of the current device: a 32-bit or 16-bit one.
        PixelWorld device(c.bytesPerPixel == 2 ? 16 : 32, 4, 4, 16);
        // The device is separate from the destination, whose format can be one such as L565, and
        // it stays current through both the preparation and the painting.
        CurrentWorld current(device.world);
        PixelWorld dst(c.destination, kW, kH, kW * c.bytesPerPixel);
        std::fill(dst.bytes.begin(), dst.bytes.end(), kUntouched);
        ASSERT_EQ(b.Prepare(dst.pm(), Frame(kW, kH)), kErrNone);
        // No mask: nothing painted.
        ASSERT_EQ(b.Band(colour, 6), kErrNone);
        // The call succeeds, yet each byte must still hold the marker: without a mask no block is
        // marked for painting.
        EXPECT_EQ(std::count(dst.bytes.begin(), dst.bytes.end(), kUntouched),
                  static_cast<std::ptrdiff_t>(dst.bytes.size()));
        // Two blocks of 16 make up the 32 columns, and 0x40000000 is the second bit, so columns 16
        // to 31 are painted and the left half must stay.
        Source mask(FourCC("mask"), Words({16, 1}), MaskData({0x40000000u}));  // the right block
        Source alfc(FourCC("alfc"), c.alfc.empty() ? nullptr : Words(c.alfc), {});
        std::vector<Source*> sources{&mask};
        if (!c.alfc.empty()) sources.push_back(&alfc);
        // The same preparation serves a second band; the new seed and source list are what differ
        // from the call above.
        ASSERT_EQ(b.Band(colour, 6, sources), kErrNone);
        for (int v = 0; v < kH; ++v) {
            for (int h = 0; h < kW; ++h) {
                const uint8_t* px = dst.Row(v) + h * c.bytesPerPixel;
                if (h < 16) {
                    ASSERT_EQ(px[0], kUntouched) << h << "," << v;
                } else {
                    // The comparison covers as many bytes as a pixel has, so alpha and byte order
                    // are checked along with the colour.
                    ASSERT_EQ(std::memcmp(px, c.pixel.data(), c.pixel.size()), 0) << h << "," << v;
                }
            }
        }
    }
}

TEST(BlitterEdges, CombinationsThatDrawNothing) {
    constexpr int16_t kW = 16, kH = 4;
    // Sized for 4 bytes per pixel, the largest format in the table, so a case that draws nothing
    // does so for its formats or its rectangle and not for lack of data.
    const std::vector<uint8_t> frame(kW * kH * 4, 0x33);
    struct Case {
        const char* what;
        OSType source;
        OSType destination;
        int destinationBytes;
        Rect dstRect;
    };
    // The first two cases pair formats that the codec has no copy for. The other two move the
    // rectangle off a 16 by 4 pixel map, down by 2 rows and left by 1 column.
    const Case cases[] = {
        {"8-bit source into packed 24-bit", 8, FourCC("24BG"), 3, Frame(kW, kH)},
        {"formats that differ", FourCC("RGBA"), 32, 4, Frame(kW, kH)},
        {"destination rectangle past the pixel map", 32, 32, 4, Rect{2, 0, kH + 2, kW}},
        {"destination rectangle left of the pixel map", 32, 32, 4, Rect{0, -1, kH, kW - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Blit b;
        b.Describe(c.source, kW, kH);
        PixelWorld dst(c.destination, kW, kH, kW * c.destinationBytes);
        std::fill(dst.bytes.begin(), dst.bytes.end(), kUntouched);
        // Neither the preparation nor the band reports an error for these combinations, so a
        // caller sees the refusal only as an unchanged destination.
        ASSERT_EQ(b.Prepare(dst.pm(), c.dstRect), kErrNone);
        ASSERT_EQ(b.Band(frame.data(), static_cast<int32_t>(frame.size())), kErrNone);
        EXPECT_EQ(std::count(dst.bytes.begin(), dst.bytes.end(), kUntouched),
                  static_cast<std::ptrdiff_t>(dst.bytes.size()));
    }
    // An offset destination rectangle that fits is drawn there.
    Blit b;
    b.Describe(32, kW, kH);
    // Two extra columns and three extra rows make room for the offset, so the rectangle ends
    // exactly at the right and bottom edges.
    PixelWorld dst(32, kW + 2, kH + 3, (kW + 2) * 4);
    std::fill(dst.bytes.begin(), dst.bytes.end(), kUntouched);
    ASSERT_EQ(b.Prepare(dst.pm(), Rect{3, 2, kH + 3, kW + 2}), kErrNone);
    ASSERT_EQ(b.Band(frame.data(), static_cast<int32_t>(frame.size())), kErrNone);
    // Pixel 2 starts at byte 8. The marker must remain in the row above the rectangle and, below,
    // in pixel 1 just left of it.
    EXPECT_EQ(dst.Row(2)[8], kUntouched);
    EXPECT_EQ(dst.Row(3)[4], kUntouched);
    EXPECT_EQ(dst.Row(3)[8], 0xFF);  // opaque alpha
    // The byte after alpha carries the frame's 0x33, which shows that the copy starts with the
    // frame's first pixel at this offset.
    EXPECT_EQ(dst.Row(3)[9], 0x33);
}

}  // namespace
