// The FLC decompressor against ffmpeg's decodes of FLI and FLC files of our own writing
// (tests/data/anim/make_flic.py: every chunk the codec reads) at 32, 16 and 24 bits, frame by frame through
// the image compression manager; then the chunk rules on frames built in place, the 8-bit dither over a
// remap table of our own and the component's answers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/fli/flc_decompressor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/anim_fixtures.h"

namespace {

using vistrel::test::Bytes;
using vistrel::test::DrawFramesInTurn;
using vistrel::test::FrameOf;
using vistrel::test::ReadAnimFixture;

// Two routes lead to the decoder here. ReadFlic cuts a fixture into a FlicFile, whose frames go in
// file order through DrawFramesInTurn and are compared whole with reference pixels. The chunk
// tests instead build bytes with Le16, Le32, Cat, Chunk and Frame, and hand them to Direct, which
// calls the frame functions itself and keeps the palette and pixels where a test can read them.
// Direct's calls depend on their order: Prepare finds the chunks and the decoder, the colour map
// fills the tables, then the decoder draws through them. The last test goes through the component
// interface with hand-filled parameter records.
struct FlicFile {
    Bytes description;
    std::vector<Bytes> frames;
    int16_t width = 0, height = 0;
};

// Lets the host lay out the description, then copies the handle's bytes into a vector, so callers
// own plain bytes and can patch a field, as ComponentAnswers does with the depth. The copy has to
// come before DisposeHandle.
Bytes DescriptionBytes(int16_t width, int16_t height) {
    ImageDescriptionFields f{};
    f.cType = kFLCCodecSubType;
    f.width = width;
    f.height = height;
    f.depth = 24;
    f.clutID = -1;
    f.frameCount = 1;
    f.hRes = f.vRes = 72 << 16;
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    Bytes b(reinterpret_cast<uint8_t*>(*d),
            reinterpret_cast<uint8_t*>(*d) + GetHandleSize(reinterpret_cast<Handle>(d)));
    DisposeHandle(reinterpret_cast<Handle>(d));
    return b;
}

// The file split after its 128-byte header, a frame as long as its own header says.
FlicFile ReadFlic(const std::string& name) {
    FlicFile f;
    const Bytes file = ReadAnimFixture(name);
    EXPECT_GE(file.size(), 128u);
    // EXPECT_GE records a failure but does not leave the function, so this return is what keeps
    // the header reads below inside the file. The caller then sees no frames and stops at its
    // frame count check.
    if (file.size() < 128) return f;
    f.width = static_cast<int16_t>(LoadLE16(&file[8]));
    f.height = static_cast<int16_t>(LoadLE16(&file[10]));
    // A frame's length is the first field of its 16-byte header and counts that header too, so
    // adding it lands on the next frame. A tail shorter than a header ends the loop.
    for (size_t at = 128; at + 16 <= file.size();) {
        const size_t n = LoadLE32(&file[at]);
        f.frames.emplace_back(file.begin() + static_cast<ptrdiff_t>(at),
                              file.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
    }
    f.description = DescriptionBytes(f.width, f.height);
    return f;
}

TEST(FLCDecompressor, FramesMatchFfmpegAtEveryDepth) {
    struct Case {
        const char* file;
        OSType format;
        const char* reference;
        int bpp;
        size_t frames;
    };
    const Case cases[] = {
        {"flc.flc", 32, "flc.argb", 4, 7},     {"flc.flc", 16, "flc.rgb555be", 2, 7},
        {"flc.flc", 24, "flc.bgr24", 3, 7},    {"fli.fli", 32, "fli.argb", 4, 4},
        {"fli.fli", 16, "fli.rgb555be", 2, 4}, {"fli.fli", 24, "fli.bgr24", 3, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.file) + " into " + k.reference);
        const FlicFile f = ReadFlic(k.file);
        // Checked before drawing, so that a fixture split wrongly is not mistaken for a decoding
        // error.
        ASSERT_EQ(f.frames.size(), k.frames);
        const Bytes reference = ReadAnimFixture(k.reference);
        VYStatus status = kErrNone;
        // The frames must go in file order through one call, since a delta frame changes only part
        // of what the frames before it drew.
        const auto ours = DrawFramesInTurn(f.description, f.frames, k.format, f.width, f.height, &status);
        ASSERT_EQ(status, kErrNone);
        ASSERT_EQ(ours.size(), k.frames);
        // Reference frames lie end to end without row padding, so frame i starts at i times this
        // size. The cast comes first so that the product is computed as size_t.
        const size_t frameBytes = static_cast<size_t>(f.width) * f.height * k.bpp;
        for (size_t i = 0; i < ours.size(); ++i)
            EXPECT_EQ(ours[i], FrameOf(reference, frameBytes, i)) << "frame " << i + 1;
    }
}

// ---- Frames built in place ----

Bytes Le16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
Bytes Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The length field counts its own 6-byte header: a chunk without data says 6.
Bytes Chunk(uint16_t type, const Bytes& data) {
    return Cat({Le32(static_cast<uint32_t>(6 + data.size())), Le16(type), data});
}
// Lays out the 16-byte header as length, 0xF1FA, chunk count and eight zero bytes. The length
// covers header and chunks, so a frame holding one empty chunk says 22.
Bytes Frame(std::initializer_list<Bytes> chunks) {
    Bytes body = Cat(chunks);
    return Cat({Le32(static_cast<uint32_t>(16 + body.size())), Le16(0xF1FA),
                Le16(static_cast<uint16_t>(chunks.size())), Bytes(8, 0), body});
}

// The frame state the band calls fill, driven directly: Prepare, then the colour map and the decoder.
struct Direct {
    // The state points into this object's own argb and t555 arrays. A copied Direct would still
    // point at the tables of the one it was copied from, so tests construct a new one where they
    // need fresh state.
    FLCFrameState s{};
    UInt32 argb[256] = {};
    UInt16 t555[256] = {};
    Bytes pixels;
    Bytes remap;
    int bpp;
    // Pixels start as 0xEE, which marks what a decoder left alone. Their size is worked out from
    // format and not from bpp, because members are initialised in declaration order and bpp comes
    // after pixels.
    Direct(int format, int16_t width, int32_t height)
        : pixels(static_cast<size_t>(width) * height * (format / 8), 0xEE), bpp(format / 8) {
        s.pixelFormat = format;
        s.width = width;
        s.bandHeight = height;
        s.rowBytes = width * bpp;
        s.argbTable = argb;
        s.table555 = t555;
    }
    // Returns Prepare's status alone: a decoder that gives up early still yields kErrNone and
    // shows only in the pixels. The default size is negative because 0 is a real value that a test
    // passes.
    VYStatus Run(const Bytes& frame, int32_t bufferSize = -1) {
        s.data = frame.data();
        // Cleared on every run, so that chunk types or an abort left by an earlier frame cannot
        // pass for this one's.
        s.imageType = 0;
        s.colorType = 0;
        s.abort = 0;
        if (VYStatus err = PrepareFrameDecompressState(
                &s, bufferSize < 0 ? static_cast<int32_t>(frame.size()) : bufferSize))
            return err;
        s.image = s.data + s.imageOffset;
        // The offsets count from the start of the frame. A colour type of 0 means the frame
        // brought no colour map, and the pointer is then null.
        s.color = s.colorType != 0 ? s.data + s.colorOffset : nullptr;
        UpdateFrameColorMap(&s, argb, t555);
        s.destination = pixels.data();
        // Taken here and not in the constructor, because tests fill remap after construction and
        // assigning to the vector allocates its storage.
        s.remapEntries = remap.empty() ? nullptr : remap.data();
        s.decode(&s);
        return kErrNone;
    }
    // Reads the bytes in memory order, high byte first, so a 24-bit pixel stored blue, green, red
    // comes back as 0xBBGGRR. Indexing by width holds because rowBytes has no padding.
    uint32_t At(int x, int y) const {
        const uint8_t* p = &pixels[static_cast<size_t>(y * s.width + x) * bpp];
        return bpp == 4   ? LoadBE32(p)
               : bpp == 2 ? LoadBE16(p)
               : bpp == 3 ? (p[0] << 16 | p[1] << 8 | p[2])
                          : *p;
    }
};

// The data is a packet count followed by packets, each made of a skip, a set count and then red,
// green, blue triples.
Bytes ColourMap(uint16_t type, std::initializer_list<Bytes> packets) {
    Bytes d = Le16(static_cast<uint16_t>(packets.size()));
    for (const Bytes& p : packets)
        d.insert(d.end(), p.begin(), p.end());
    return Chunk(type, d);
}

TEST(FLCChunks, FrameAndChunkScans) {
    struct Case {
        const char* name;
        Bytes frame;
        int32_t bufferSize;  // -1: the frame's own
        VYStatus status;
    };
    const Bytes black = Chunk(13, {});
    // The status tells the failures apart. Lengths too small to hold a header, 15 for a frame or 3
    // for a chunk, give kErrEOF, as does an empty buffer. A well-formed frame without an image
    // chunk, or one of 22 bytes in a buffer of 20, gives kErrCodecBadData.
    const Case cases[] = {
        {"a 16-byte frame has no image chunk", Frame({}), -1, kErrCodecBadData},
        {"a frame of 15 bytes", Bytes(Cat({Le32(15), Bytes(11, 0)})), -1, kErrEOF},
        {"a colour map alone", Frame({ColourMap(4, {Cat({{0, 1}, {1, 2, 3}})})}), -1, kErrCodecBadData},
        {"a chunk shorter than its header", Cat({Le32(28), Bytes(12, 0), Le32(3), Le16(13), Bytes(6, 0)}), -1,
         kErrEOF},
        {"an unknown chunk before the image", Frame({Chunk(99, {1, 2, 3}), black}), -1, kErrNone},
        {"a frame larger than its buffer", Frame({black}), 20, kErrCodecBadData},
        {"a buffer that says it holds no bytes", Frame({black}), 0, kErrEOF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Direct d(32, 4, 2);
        EXPECT_EQ(d.Run(k.frame, k.bufferSize), k.status);
    }
}

TEST(FLCChunks, ColourMaps) {
    struct Case {
        const char* name;
        Bytes chunk;
        std::vector<std::pair<int, uint32_t>> entries;  // index, ARGB
    };
    Bytes all = {0, 0};  // skip 0, set count 0: 256 entries
    for (int i = 0; i < 256; ++i)
        all.insert(all.end(), {static_cast<uint8_t>(i), 0, 0});
    // An entry that was set has alpha 0xFF, so an expected 0 means untouched and not black.
    // Six-bit levels widen by repeating their top bits: 32 becomes 32 * 4 + 32 / 16 = 130, or
    // 0x82. In the last case three entries need 9 bytes but 7 are there, so entries 0 and 1 are
    // set and entry 2 is not.
    const Case cases[] = {
        {"a set count of 0 sets 256 entries", ColourMap(4, {all}), {{0, 0xFF000000u}, {255, 0xFFFF0000u}}},
        {"64 levels: 63 is 255 and 32 is 130",
         ColourMap(11, {Cat({{1, 1}, {63, 32, 0}})}),
         {{1, 0xFFFF8200u}}},
        {"a skip to the end ends the update",
         ColourMap(4, {Cat({{255, 1}, {9, 9, 9}}), Cat({{1, 1}, {7, 7, 7}})}),
         {{255, 0xFF090909u}, {0, 0u}}},
        {"entries stop at the chunk's end",
         Chunk(4, Cat({Le16(1), {0, 3}, {1, 2, 3, 4, 5, 6, 7}})),
         {{0, 0xFF010203u}, {1, 0xFF040506u}, {2, 0u}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Direct d(32, 2, 1);
        // The empty chunk of type 13 is there because Prepare refuses a frame that has a colour
        // map but no image.
        ASSERT_EQ(d.Run(Frame({k.chunk, Chunk(13, {})})), kErrNone);
        for (const auto& [index, argb] : k.entries)
            EXPECT_EQ(d.argb[index], argb) << index;
    }
}

TEST(FLCChunks, PixelsAtEachDepth) {
    // Palette entry 1 = (0x11, 0x22, 0x33), a copied frame of 1s.
    const Bytes frame = Frame({ColourMap(4, {Cat({{1, 1}, {0x11, 0x22, 0x33}})}), Chunk(16, Bytes(4, 1))});
    struct Case {
        int format;
        uint32_t pixel;
    };
    // At 16 bits the components lose their low three bits: 0x11, 0x22, 0x33 become 2, 4, 6, which
    // pack to 0x0886. The 24-bit value looks reversed because blue is stored first.
    for (const Case& k : {Case{32, 0xFF112233u}, Case{24, 0x332211u},
                          Case{16, (0x11 >> 3) << 10 | (0x22 >> 3) << 5 | 0x33 >> 3}}) {
        SCOPED_TRACE(k.format);
        Direct d(k.format, 2, 2);
        ASSERT_EQ(d.Run(frame), kErrNone);
        EXPECT_EQ(d.At(1, 1), k.pixel);
    }
    // No colour map comes with this frame and the table starts as zeros, yet the pixel must be
    // opaque black, alpha included.
    Direct black(32, 2, 2);
    ASSERT_EQ(black.Run(Frame({Chunk(13, {})})), kErrNone);
    EXPECT_EQ(black.At(0, 0), 0xFF000000u);
}

TEST(FLCChunks, DeltaLines) {
    // 8 x 4 pixels, palette index = pixel value at 32 bits through an identity-like palette.
    Bytes all = {0, 0};
    // Entry i is (0, 0, i), so a drawn pixel reads 0xFF000000 + i and its index can be told from
    // the low byte.
    for (int i = 0; i < 256; ++i)
        all.insert(all.end(), {0, 0, static_cast<uint8_t>(i)});
    const Bytes palette = ColourMap(4, {all});
    struct Case {
        const char* name;
        Bytes chunk;
        std::vector<std::pair<std::pair<int, int>, int>> pixels;  // (x, y) -> index, -1 for untouched
    };
    // In types 7 and 12 a positive count copies and a negative one repeats; type 15 is the other
    // way round. In the first case 0xFFFE is -2, which moves to row 2, 0x8005 puts 5 at x = 7, and
    // the packet skips one pixel and copies 7, 8 to x = 1 and 2. The DELTA_FLI that starts at row
    // 3 with two lines draws nothing, not even the row that would fit. The BYTE_RUN lines give a
    // packet count of 0 and still draw: the width ends a line, not the count.
    const Case cases[] = {
        {"0xFFFE skips two lines; 0x8005 sets the last pixel and a packet count follows",
         Chunk(7, Cat({Le16(1), Le16(0xFFFE), Le16(0x8005), Le16(1), {1, 1, 7, 8}})),
         {{{0, 0}, -1}, {{1, 2}, 7}, {{2, 2}, 8}, {{7, 2}, 5}, {{3, 2}, -1}}},
        {"a repeated pair",
         Chunk(7, Cat({Le16(1), Le16(1), {2, static_cast<uint8_t>(-2), 3, 4}})),
         {{{2, 0}, 3}, {{3, 0}, 4}, {{4, 0}, 3}, {{5, 0}, 4}, {{6, 0}, -1}}},
        {"a packet count above the width aborts",
         Chunk(7, Cat({Le16(1), Le16(9), {0, 1, 7, 7}})),
         {{{0, 0}, -1}}},
        {"more coded lines than the band draws nothing",
         Chunk(7, Cat({Le16(5), Le16(1), {0, 1, 7, 7}})),
         {{{0, 0}, -1}}},
        {"DELTA_FLI from line 1, copies and repeats",
         Chunk(12, Cat({Le16(1), Le16(2), {2, 1, 2, 9, 9, 0, static_cast<uint8_t>(-3), 6}, {0}})),
         {{{1, 1}, 9}, {{2, 1}, 9}, {{3, 1}, 6}, {{5, 1}, 6}, {{6, 1}, -1}, {{0, 0}, -1}}},
        {"DELTA_FLI past the band draws nothing",
         Chunk(12, Cat({Le16(3), Le16(2), {1, 0, 1, 9}, {0}})),
         {{{0, 3}, -1}}},
        {"BYTE_RUN stops at the line's width",
         Chunk(15, Cat({{0, 10, 4}, {0, static_cast<uint8_t>(-8), 1, 2, 3, 4, 5, 6, 7, 8}})),
         {{{7, 0}, 4}, {{0, 1}, 1}, {{7, 1}, 8}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Direct d(32, 8, 4);
        // Malformed deltas are expected to succeed as well; their rejection is seen in the
        // untouched pixels.
        ASSERT_EQ(d.Run(Frame({palette, k.chunk})), kErrNone);
        for (const auto& [xy, index] : k.pixels)
            EXPECT_EQ(d.At(xy.first, xy.second),
                      index < 0 ? 0xEEEEEEEEu : 0xFF000000u | static_cast<uint32_t>(index))
                << xy.first << "," << xy.second;
    }
}

TEST(FLCChunks, EightBitDither) {
    // Remap entry of every colour: bytes 0x10, 0x20, 0x30, 0x40 (high to low), so a pixel's byte names its
    // shift: 24 -> 0x10, 16 -> 0x20, 8 -> 0x30, 0 -> 0x40.
    auto byteOf = [](unsigned shift) { return static_cast<uint32_t>(0x40 - shift / 8 * 0x10); };
    const Bytes copy = Frame({Chunk(16, Bytes(4 * 2, 1))});
    const Bytes run = Frame({Chunk(15, Cat({{0, 4, 1}, {0, 4, 1}}))});
    // Row 0 skips two pixels and draws x = 2 to 4; row 1 skips one and draws x = 1 and 2, so one
    // packet starts at an even column and one at an odd.
    const Bytes fli = Frame({Chunk(12, Cat({Le16(0), Le16(2), {1, 2, 3, 1, 1, 1}, {1, 1, 2, 1, 1}}))});
    struct Case {
        const char* name;
        Bytes frame;
        int width;
        std::vector<std::pair<std::pair<int, int>, unsigned>> shifts;
    };
    // FLI_COPY picks the shift by column, BYTE_RUN by the pixels left. At width 4 the first pixel
    // has four left and takes 24, where FLI_COPY takes 16 at the same place.
    const Case cases[] = {
        {"FLI_COPY", copy, 4, {{{0, 0}, 16}, {{1, 0}, 24}, {{0, 1}, 0}, {{3, 1}, 8}}},
        {"BYTE_RUN: by the pixels left in the line",
         run,
         4,
         {{{0, 0}, 24}, {{1, 0}, 16}, {{0, 1}, 8}, {{3, 1}, 0}}},
        {"DELTA_FLI: every second pixel of a packet at an even column",
         fli,
         6,
         {{{2, 0}, 16}, {{3, 0}, 24}, {{4, 0}, 16}, {{1, 1}, 0}, {{2, 1}, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Direct d(8, static_cast<int16_t>(k.width), 2);
        d.remap.assign(16384 * 4, 0);
        // With all entries alike, the palette has no effect on the result and only the choice of
        // byte within an entry is measured.
        for (size_t e = 0; e < 16384; ++e)
            StoreBE32(&d.remap[4 * e], 0x10203040u);
        ASSERT_EQ(d.Run(k.frame), kErrNone);
        for (const auto& [xy, shift] : k.shifts)
            EXPECT_EQ(d.At(xy.first, xy.second), byteOf(shift)) << xy.first << "," << xy.second;
    }
    Direct black(8, 2, 1);
    black.remap.assign(16384 * 4, 0);
    // The other entries stay zero, so 0xA1 can only have come from entry 0.
    StoreBE32(&black.remap[0], 0xA1B2C3D4u);
    ASSERT_EQ(black.Run(Frame({Chunk(13, {})})), kErrNone);
    EXPECT_EQ(black.At(1, 0), 0xA1u) << "the most significant byte of entry 0";
}

TEST(FLCDecompressor, ComponentAnswers) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kFLCCodecSubType, &ci), kErrNone);
    // Little-endian 0x0210, which is 528. Four bytes are enough, since the answer is the frame's
    // own length field.
    Bytes frame = {0x10, 0x02, 0x00, 0x00};
    int32_t size = 0;
    EXPECT_EQ(
        ImageCodecGetCompressedImageSize(ci, nullptr, reinterpret_cast<Ptr>(frame.data()), 4, nullptr, &size),
        kErrNone);
    EXPECT_EQ(size, 528);
    EXPECT_EQ(ImageCodecGetCompressedImageSize(ci, nullptr, reinterpret_cast<Ptr>(frame.data()), 4, nullptr,
                                               nullptr),
              kErrParam);
    // Only 24-bit descriptions.
    Bytes stored = DescriptionBytes(4, 4);
    // Description fields are big-endian, whatever the machine, hence the explicit store.
    StoreBE16(&stored[kIDDepth], 32);
    Handle desc = NewHandle(static_cast<Size>(stored.size()));
    std::memcpy(*desc, stored.data(), stored.size());
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = reinterpret_cast<ImageDescriptionHandle>(desc);
    p.capabilities = &caps;
    p.dstPixMap.pixelSize = 32;
    EXPECT_EQ(ImageCodecPreflight(ci, &p), kErrCodecNothingToBlit);
    // Changes the depth in the handle that p already refers to, so the second preflight differs
    // from the first in this field alone.
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDDepth, 24);
    EXPECT_EQ(ImageCodecPreflight(ci, &p), kErrNone);
    EXPECT_EQ(caps.wantedPixelSize, 32);
    EXPECT_EQ(caps.bandMin, 4);
    // A frame larger than its buffer fails at band start, and its end of band leaves the data where it was.
    {
        // The header claims 1000 bytes while the buffer holds 22.
        Bytes big = Cat({Le32(1000), Bytes(12, 0), Le32(6), Le16(13)});
        FLCFrameState state{};
        BaseCodecBandRecord band{};
        // The band record is filled by hand, so it needs its own frame state; the codec keeps what
        // it learns at band start there.
        band.frameStorage = &state;
        band.codecData = reinterpret_cast<Ptr>(big.data());
        Bytes pixels(4 * 4 * 4);
        band.baseAddr = reinterpret_cast<Ptr>(pixels.data());
        band.rowBytes = 16;
        p.data = band.codecData;
        p.bufferSize = static_cast<int32_t>(big.size());
        p.stopLine = 4;
        p.dstPixMap.pixelSize = 32;
        EXPECT_EQ(ImageCodecBeginBand(ci, &p, &band, 0), kErrCodecBadData);
        EXPECT_EQ(ImageCodecEndBand(ci, &band, kErrCodecBadData, 0), kErrNone);
        EXPECT_EQ(band.codecData, reinterpret_cast<Ptr>(big.data()));
    }
    // Target is the codec's own: the base keeps calling the codec.
    EXPECT_EQ(CallComponentTarget(ci, ci), kErrNone);
    DisposeHandle(desc);
    CloseComponent(ci);
}

}  // namespace
