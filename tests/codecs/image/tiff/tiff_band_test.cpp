// The TIFF decompressor's bands and calls: data loaded through a data-loading procedure that hands out
// exact-size windows (also reads past 32,768 bytes, gathered into the spool buffer), the seek back to
// offset 0 after a band above the image's end, progress and its abort, destinations smaller than the
// image, PreDecompress's capabilities and wanted pixel types, and IsImageDescriptionEquivalent, also as the
// decompression sequence reads it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/tiff/tiff_decompress_routines.h"
#include "host/icm/decompression_sequence.h"
#include "tests/codecs/image/tiff/tiff_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tifftest;

// SetUp uses ASSERT_EQ, so if VistrelInitialize fails the test body does not run and no component
// is opened on an uninitialised host.
class TIFFBands : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

// A data-loading procedure over a file: each call gets a fresh block of exactly the bytes asked for (the
// one before is freed), so that a read past a window is caught; a null address moves the stream.
struct Loader {
    Bytes file;
    int64_t position = 0;  // of the window's first byte
    // Proc hands this block to the codec and owns it. A pointer into it is good only until the
    // next call that returns a window, because that call frees it.
    std::unique_ptr<uint8_t[]> window;
    int32_t windowSize = 0;
    std::vector<int32_t> reads;  // byte counts asked for (0: a synchronising call)
    std::vector<int32_t> moves;
    // The one-byte block gives Start() a real address before anything is loaded. With windowSize
    // 0, the first call is accepted only if its pointer is still exactly at that address.
    explicit Loader(Bytes f) : file(std::move(f)), window(new uint8_t[1]) {}
    Ptr Start() { return reinterpret_cast<Ptr>(window.get()); }
    // The record carries a bare pointer to this Loader, so the Loader must stay in place and
    // outlive each codec call that uses the record.
    ICMDataProcRecord Record() { return {Proc, reinterpret_cast<RefConType>(this)}; }
    // The incoming pointer tells how much of the last window was consumed. With a 100-byte window
    // at position 0 and the pointer 60 bytes in, a request for 50 moves position to 60 and returns
    // a new block holding file bytes 60 to 109.
    static VYStatus Proc(Ptr* data, int32_t count, RefConType refCon) {
        auto* l = reinterpret_cast<Loader*>(refCon);
        // A move shifts position by a relative count and leaves the window alone. Position counts
        // from the window's first byte, not from the caller's pointer, so a caller first makes a
        // 0-byte read: that settles the consumed bytes into position and returns an empty window,
        // and the move then starts from the right place.
        if (!data) {
            l->moves.push_back(count);
            l->position += count;
            return l->position < 0 ? kErrParam : kErrNone;
        }
        l->reads.push_back(count);
        const intptr_t used = *data - reinterpret_cast<Ptr>(l->window.get());
        // A pointer exactly at the window's end is valid and means that everything was consumed.
        // Beyond either end it does not belong to this window, and position is left unchanged.
        if (used < 0 || used > l->windowSize) return kErrParam;
        l->position += used;
        // A request that runs past the file's end fails as a whole; it is never shortened to the
        // bytes that remain.
        if (count < 0 || l->position + count > static_cast<int64_t>(l->file.size())) return kErrEOF;
        // The new block is allocated before reset frees the old one, so the two addresses differ
        // and a pointer kept from the old window cannot pass for one into the new window.
        l->window.reset(new uint8_t[std::max(count, 1)]);
        std::memcpy(l->window.get(), l->file.data() + l->position, static_cast<size_t>(count));
        l->windowSize = count;
        *data = reinterpret_cast<Ptr>(l->window.get());
        return kErrNone;
    }
};

// Bands of `bandHeight` rows through the procedure; each band starts from the procedure's current window.
DecodeResult DecodeLoaded(Loader& l, const Description& d, OSType format, int bandHeight,
                          std::vector<int64_t>* positions = nullptr) {
    DecodeResult r;
    ImageDescriptionHandle desc = NewDescription(d);
    ComponentInstance ci = nullptr;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
    // function returns a DecodeResult.
    EXPECT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kTIFFCodecSubType, &ci));
    const int bits = PixelSizeOf(format);
    // Rows are packed with no padding beyond the last byte: 37 pixels take (37 * 1 + 7) / 8 = 5
    // bytes at 1 bit and 148 bytes at 32 bits. This lets the pixels be compared with a reference
    // file in one piece.
    r.rowBytes = (d.width * bits + 7) / 8;
    r.pixels.assign(static_cast<size_t>(r.rowBytes) * d.height, 0xA5);
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &r.caps;
    p.dstPixMap.baseAddr = reinterpret_cast<Ptr>(r.pixels.data());
    p.dstPixMap.rowBytes = r.rowBytes;
    p.dstPixMap.bounds = {0, 0, d.height, d.width};
    p.dstPixMap.pixelSize = static_cast<int16_t>(bits);
    p.dstPixMap.pixelFormat = format;
    p.dstRect = p.dstPixMap.bounds;
    // PreDecompress runs with neither data nor a procedure in the parameters; the procedure is set
    // just after it, so only the band calls load anything.
    r.status = ImageCodecPreDecompress(ci, &p);
    p.dataProcRecord = l.Record();
    // A failed PreDecompress or band ends the loop, and its status is the one returned.
    for (int top = 0; r.status == kErrNone && top < d.height; top += bandHeight) {
        // The window may have been replaced during the last band, so the start address has to be
        // fetched again; the old one could point to freed memory and would fail the range check in
        // Proc.
        p.data = l.Start();
        p.startLine = top;
        // stopLine is exclusive and clipped to the image: 21 rows in bands of 4 end with the band
        // from 20 to 21.
        p.stopLine = std::min<int>(top + bandHeight, d.height);
        r.status = ImageCodecBandDecompress(ci, &p);
        if (positions) positions->push_back(l.position);
    }
    CloseComponent(ci);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return r;
}

// A wide RGBA image, uncompressed or LZW: each row's read or window is larger than 32,768 bytes.
Bytes WideImage(uint32_t compression) {
    // A row is 9000 * 4 = 36,000 bytes, just more than one call of 32,768 bytes can bring.
    const uint32_t width = 9000, height = 3;
    Bytes pixels(width * height * 4);
    // The pattern repeats every 1,792 bytes, and neither 32,768 nor 36,000 is a multiple of that,
    // so a block or row put in the wrong place changes the pixels.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 31 / 7);
    TiffFile f;
    f.strip = compression == 5 ? LZWLiterals(pixels) : pixels;
    // The byte count is taken after packing, as it describes the strip as stored and not the
    // pixels it unpacks to.
    f.entries = Basic(width, height, {8, 8, 8, 8}, 2, compression, static_cast<uint32_t>(f.strip.size()));
    return Build(f);
}

// Through the procedure every file decodes as it does in memory.
TEST_F(TIFFBands, DataLoadedByProcedure) {
    struct Case {
        const char* what;
        Bytes file;
        OSType format;
    } cases[] = {
        {"LZW with the predictor", ReadBinaryFile(Fixture("rgb_lzw_pred.tif")), 32},
        {"tiles", ReadBinaryFile(Fixture("rgba_tiles.tif")), 32},
        {"planar PackBits", ReadBinaryFile(Fixture("rgba_planar_packbits.tif")), 32},
        {"T.6", ReadBinaryFile(Fixture("fax_g4.tif")), 1},
        {"T.4 2-D", ReadBinaryFile(Fixture("fax_g3_2d.tif")), 1},
        {"rows of 36,000 bytes", WideImage(1), 32},
        {"LZW windows of 72,016 bytes", WideImage(5), 32},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Description d = Describe(c.file);
        DecodeOptions o;
        o.format = c.format;
        const DecodeResult memory = Decode(c.file, d, o);
        ASSERT_EQ(kErrNone, memory.status);
        Loader l(c.file);
        // The band height is the whole image, so the procedure serves one single band here;
        // several bands are tested separately below.
        const DecodeResult loaded = DecodeLoaded(l, d, c.format, d.height);
        ASSERT_EQ(kErrNone, loaded.status);
        EXPECT_TRUE(memory.pixels == loaded.pixels);
        for (int32_t n : l.reads)
            EXPECT_LE(n, 32768) << "the procedure is never asked for more than 32,768 bytes";
    }
}

// A band that ends above the image's last row leaves the data at offset 0 for the next band; the band that
// reaches the last row does not move back.
TEST_F(TIFFBands, BandsAndTheSeekBack) {
    const Bytes file = ReadBinaryFile(Fixture("rgb_strips.tif"));
    const Description d = Describe(file);
    // The bands of 4 rows below line up with the strips only if the file has 4 rows per strip. The
    // image's 21 rows then make five full bands and one of a single row, hence six positions.
    ASSERT_EQ(4u, d.rowsPerStrip);
    Loader l(file);
    std::vector<int64_t> positions;
    const DecodeResult r = DecodeLoaded(l, d, 32, 4, &positions);
    ASSERT_EQ(kErrNone, r.status);
    EXPECT_TRUE(r.pixels == ReadBinaryFile(Fixture("rgb.argb")));
    ASSERT_EQ(6u, positions.size());
    for (size_t i = 0; i + 1 < positions.size(); ++i)
        EXPECT_EQ(0, positions[i]) << "band " << i;
    EXPECT_NE(0, positions.back());
    // The same bands from memory.
    DecodeOptions o;
    o.bandHeight = 4;
    EXPECT_TRUE(Decode(file, d, o).pixels == r.pixels);
}

// A read of 100,000 bytes through the procedure: four calls of at most 32,768 bytes, gathered into the
// spool buffer; a later read keeps the bytes not yet consumed.
TEST_F(TIFFBands, SpoolerGathersLargeReads) {
    Bytes file(200000);
    // The i >> 8 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256
    // is 1. Data shifted by 256 or by 32,768 bytes therefore does not compare equal.
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    Loader l(file);
    CodecDecompressParams p{};
    p.data = l.Start();
    p.dataProcRecord = l.Record();
    TIFFSpooler s;
    SpoolerInit(&s, &p);
    // The first read starts from a null cursor and points it at the spooled bytes.
    Ptr cursor = nullptr;
    ASSERT_EQ(kErrNone, SpoolerRead(&s, &cursor, 100000));
    EXPECT_EQ((std::vector<int32_t>{32768, 32768, 32768, 1696}), l.reads);
    EXPECT_EQ(0, std::memcmp(cursor, file.data(), 100000));
    // Bytes are consumed just by advancing the cursor; the spooler learns of it from the cursor
    // passed to the next read.
    cursor += 60000;
    l.reads.clear();
    ASSERT_EQ(kErrNone, SpoolerRead(&s, &cursor, 50000));
    EXPECT_EQ((std::vector<int32_t>{10000}), l.reads) << "40,000 bytes kept, 10,000 fetched";
    EXPECT_EQ(0, std::memcmp(cursor, file.data() + 60000, 50000));
    // The offset counts from the start of the data, not from the cursor: from the cursor at 60,000
    // it would lead to 210,000, past the 200,000 bytes there are.
    ASSERT_EQ(kErrNone, SpoolerSeek(&s, &cursor, 150000));
    ASSERT_EQ(kErrNone, SpoolerRead(&s, &cursor, 16));
    EXPECT_EQ(0, std::memcmp(cursor, file.data() + 150000, 16));
    // The Loader holds its own copy of the file, so this address is readable memory but not part
    // of the spool buffer.
    Ptr outside = reinterpret_cast<Ptr>(file.data());
    EXPECT_EQ(kErrCodecAborted, SpoolerRead(&s, &outside, 16)) << "a cursor outside the spooled bytes";
    SpoolerDispose(&s);
}

// Without a procedure, reads and seeks stay inside the buffer the parameters give.
TEST_F(TIFFBands, BoundedData) {
    const Bytes file = ReadBinaryFile(Fixture("rgb.tif"));
    const Description d = Describe(file);
    // The description comes from the whole file, so only the decode meets the missing 40 bytes.
    Bytes cut(file.begin(), file.end() - 40);
    EXPECT_EQ(kErrCodecBadData, Decode(cut, d).status) << "the directory runs past the data";
    // A strip whose byte count runs past the data.
    TiffFile f;
    f.strip = Bytes(10, 0);
    // The entry claims 37 * 21 * 3 = 2,331 bytes for a strip of 10.
    f.entries = Basic(37, 21, {8, 8, 8}, 2, 1, 37 * 21 * 3);
    EXPECT_EQ(kErrCodecBadData, Decode(Build(f), d).status);
}

// Messages are logged in globals shared by both callbacks below. Entries after the eighth are
// dropped and the count stays at 8, so each decode must start with gMessageCount set to 0.
int gMessages[8];
int gMessageCount = 0;
// The message is logged before the return value is chosen, so the refused update and whatever
// follows it both appear in the log.
VYStatus StopAtFirstUpdate(int16_t message, Fixed, RefConType) {
    if (gMessageCount < 8) gMessages[gMessageCount++] = message;
    return message == kCodecProgressUpdatePercent ? 1 : kErrNone;
}
// The last fraction reported, in 16.16 fixed point, where 0x10000 is 1.0.
Fixed gLast = 0;
VYStatus Record(int16_t message, Fixed done, RefConType) {
    if (message == kCodecProgressUpdatePercent) gLast = done;
    if (gMessageCount < 8) gMessages[gMessageCount++] = message;
    return kErrNone;
}

TEST_F(TIFFBands, ProgressAndItsAbort) {
    const Bytes file = ReadBinaryFile(Fixture("rgb_strips.tif"));
    Description d = Describe(file);
    // With no rows per strip in the description, the band is the full image height instead of 4
    // rows, as the capabilities test below also shows.
    d.rowsPerStrip = 0;  // one band of six strips
    ICMProgressProcRecord stop{StopAtFirstUpdate, 0};
    DecodeOptions o;
    o.progress = &stop;
    gMessageCount = 0;
    const DecodeResult r = Decode(file, d, o);
    // The decode reports its own abort status, not the value 1 that the callback returned.
    EXPECT_EQ(kErrCodecProgressAbort, r.status);
    EXPECT_EQ(3, gMessageCount);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), std::vector<int>(gMessages, gMessages + 3)) << "close still sent";
    const Bytes ref = ReadBinaryFile(Fixture("rgb.argb"));
    // Four rows of 37 pixels at 4 bytes each, 592 bytes: the update that aborts comes after the
    // first strip is drawn.
    EXPECT_EQ(0, std::memcmp(r.pixels.data(), ref.data(), 4 * 37 * 4)) << "the first strip stays";
    ICMProgressProcRecord record{Record, 0};
    o.progress = &record;
    gMessageCount = 0;
    ASSERT_EQ(kErrNone, Decode(file, d, o).status);
    EXPECT_EQ(8, gMessageCount) << "open, six updates, close";
    EXPECT_EQ(0x10000, gLast);
}

// A destination narrower and shorter than the image: only its own pixels are written.
TEST_F(TIFFBands, SmallDestinations) {
    for (const char* name :
         {"rgb_tiles.tif", "rgb_lzw_pred.tif", "ycbcr_4x4.tif", "fax_g4.tif", "im_gray12.tif"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadBinaryFile(Fixture(name));
        const Description d = Describe(file);
        const bool fax = name[0] == 'f';
        // The formats are 1 bit for the fax image, 40 for the grey one and 32 for the colour ones.
        const OSType format = fax ? 1 : std::string(name) == "im_gray12.tif" ? 40 : 32;
        DecodeOptions whole;
        whole.format = format;
        const DecodeResult full = Decode(file, d, whole);
        ASSERT_EQ(kErrNone, full.status);
        DecodeOptions small = whole;
        // Negative extras shrink the destination while the description keeps the image's full
        // size, so the decoder has to clip on its own.
        small.extraColumns = static_cast<int16_t>(fax ? -71 : -13);
        small.extraRows = -5;
        const DecodeResult part = Decode(file, d, small);
        ASSERT_EQ(kErrNone, part.status);
        // The two results have different row lengths, so each row is found by its own rowBytes and
        // compared over the narrower one. The loop ends 5 rows early because the small destination
        // has no more.
        for (int y = 0; y < d.height - 5; ++y)
            EXPECT_EQ(
                0, std::memcmp(part.pixels.data() + y * part.rowBytes, full.pixels.data() + y * full.rowBytes,
                               static_cast<size_t>(part.rowBytes)))
                << "row " << y;
    }
}

TEST_F(TIFFBands, PreDecompressCapabilities) {
    struct Case {
        const char* what;
        int16_t depth;
        OSType colorSpace;
        OSType dstFormat;
        uint32_t planar, tileW, tileH, rowsPerStrip;
        // The mode can change the wanted types: deep grey into ARGB asks for 40 and then b16g with
        // mode 0, but for b16g alone with mode 0x40.
        int16_t mode;
        // In this table a wanted size and a list of wanted types exclude each other: where the
        // list is given, the size is 0.
        int16_t wantedSize;
        std::vector<OSType> wanted;  // empty: none
        int32_t flags;
        // The extensions round the image up to whole tiles: with 16x16 tiles, 37 columns grow by
        // 11 to 48 and 21 rows by 11 to 32. The band is the tile height or the rows per strip, and
        // otherwise all 21 rows.
        int16_t extendWidth, extendHeight, band;
    } cases[] = {
        {"24-bit RGB", 24, 0, 32, 0, 0, 0, 0, 0, 32, {}, 0, 0, 0, 21},
        {"8-bit grey", 40, 0, 40, 0, 0, 0, 0, 0, 40, {}, 0, 0, 0, 21},
        {"CMYK", 32, FourCC("cmyk"), 32, 0, 0, 0, 0, 0, 0, {FourCC("cmyk"), 0}, 0, 0, 0, 21},
        {"deep grey into b16g",
         40,
         FourCC("b16g"),
         FourCC("b16g"),
         0,
         0,
         0,
         0,
         0,
         0,
         {FourCC("b16g"), 40},
         0,
         0,
         0,
         21},
        {"deep grey into ARGB", 40, FourCC("b16g"), 32, 0, 0, 0, 0, 0, 0, {40, FourCC("b16g")}, 0, 0, 0, 21},
        {"deep grey, dithered",
         40,
         FourCC("b16g"),
         32,
         0,
         0,
         0,
         0,
         0x40,
         0,
         {FourCC("b16g"), 0},
         0,
         0,
         0,
         21},
        {"planar", 24, 0, 32, 1, 0, 0, 0, 0, 32, {}, kCodecRequiresOffscreen, 0, 0, 21},
        {"16x16 tiles", 24, 0, 32, 0, 16, 16, 0, 0, 32, {}, 0, 11, 11, 16},
        {"rows per strip", 24, 0, 32, 0, 0, 0, 4, 0, 32, {}, 0, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Description d{37, 21, c.depth};
        d.colorSpace = c.colorSpace;
        d.planar = c.planar;
        d.tileWidth = c.tileW;
        d.tileHeight = c.tileH;
        d.rowsPerStrip = c.rowsPerStrip;
        ImageDescriptionHandle desc = NewDescription(d);
        ComponentInstance ci = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kTIFFCodecSubType, &ci));
        CodecCapabilities caps{};
        // Starting from all bits set shows that PreDecompress assigns the flags; if it only added
        // bits, the expected 0 could not come out.
        caps.flags = -1;
        CodecDecompressParams p{};
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.dstPixMap.pixelFormat = c.dstFormat;
        p.dstPixMap.pixelSize = static_cast<int16_t>(PixelSizeOf(c.dstFormat));
        p.transferMode = c.mode;
        ASSERT_EQ(kErrNone, ImageCodecPreDecompress(ci, &p));
        EXPECT_EQ(c.wantedSize, caps.wantedPixelSize);
        EXPECT_EQ(c.flags, caps.flags);
        EXPECT_EQ(c.extendWidth, caps.extendWidth);
        EXPECT_EQ(c.extendHeight, caps.extendHeight);
        EXPECT_EQ(c.band, caps.bandMin);
        EXPECT_EQ(c.band, caps.bandInc);
        if (c.wanted.empty()) {
            EXPECT_EQ(nullptr, p.wantedDestinationPixelTypes);
        } else {
            // A fatal check, since the next lines dereference the handle.
            ASSERT_NE(nullptr, p.wantedDestinationPixelTypes);
            EXPECT_EQ(c.wanted[0], (*p.wantedDestinationPixelTypes)[0]);
            EXPECT_EQ(c.wanted[1], (*p.wantedDestinationPixelTypes)[1]);
            // The list ends with a 0. Cases with one wanted type have 0 in the second place as
            // well.
            EXPECT_EQ(0u, (*p.wantedDestinationPixelTypes)[2]);
        }
        CloseComponent(ci);
        DisposeHandle(reinterpret_cast<Handle>(desc));
    }
}

// Equal descriptions are answered true with the bad-selector status; the sequence takes that answer, even
// for a description whose other extensions differ.
TEST_F(TIFFBands, DescriptionEquivalence) {
    Description d{37, 21, 24};
    d.rowsPerStrip = 4;
    ImageDescriptionHandle desc = NewDescription(d);
    ComponentInstance ci = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kTIFFCodecSubType, &ci));
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    // The equivalence call takes only one description, so the one to compare it with has to reach
    // the instance here first.
    ASSERT_EQ(kErrNone, ImageCodecPreDecompress(ci, &p));
    Boolean equivalent = false;
    EXPECT_EQ(kErrBadComponentSelector, ImageCodecIsImageDescriptionEquivalent(ci, desc, &equivalent));
    EXPECT_TRUE(equivalent);
    Description other = d;
    other.index = 2;
    ImageDescriptionHandle second = NewDescription(other);
    // A real difference, here the image index, is answered with a normal status. The variable
    // still holds true from the call before, so false shows that the codec wrote it.
    EXPECT_EQ(kErrNone, ImageCodecIsImageDescriptionEquivalent(ci, second, &equivalent));
    EXPECT_FALSE(equivalent);
    CloseComponent(ci);

    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 21, 37};
    ASSERT_EQ(kErrNone, VYNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0));
    ImageSequence seq = 0;
    ASSERT_EQ(kErrNone, DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, nullptr, kSrcCopyMode,
                                             nullptr, 0, kCodecNormalQuality, nullptr));
    ImageDescriptionHandle extra = NewDescription(d);
    AddExtension(extra, FourCC("xtra"), {1, 2, 3, 4});
    // Cleared so that the true expected next can only come from the call.
    equivalent = false;
    EXPECT_EQ(kErrNone, CDSequenceEquivalentImageDescription(seq, extra, &equivalent));
    EXPECT_TRUE(equivalent) << "the codec's answer, not a comparison of the descriptions";
    EXPECT_EQ(kErrNone, CDSequenceEquivalentImageDescription(seq, second, &equivalent));
    EXPECT_FALSE(equivalent);
    // The sequence ends before the world it draws into and the descriptions are disposed of.
    EXPECT_EQ(kErrNone, CDSequenceEnd(seq));
    DisposeGWorld(world);
    for (ImageDescriptionHandle h : {desc, second, extra})
        DisposeHandle(reinterpret_cast<Handle>(h));
}

TEST_F(TIFFBands, SmallCalls) {
    ComponentInstance ci = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, kTIFFCodecSubType, &ci));
    int32_t size = 0;
    // The null result pointer is refused before the call is reported as unimplemented; the same
    // call with a place for the size gets the other status.
    EXPECT_EQ(kErrParam, ImageCodecGetCompressedImageSize(ci, nullptr, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(kErrCodecUnimplemented,
              ImageCodecGetCompressedImageSize(ci, nullptr, nullptr, 0, nullptr, &size));
    Fixed similarity = 0;
    EXPECT_EQ(kErrCodecUnimplemented,
              ImageCodecGetSimilarity(ci, nullptr, nullptr, nullptr, nullptr, &similarity));
    EXPECT_EQ(0, ImageCodecBusy(ci, 0));
    EXPECT_EQ(static_cast<VYStatus>(kTIFFCodecVersion), GetComponentVersion(ci));
    CloseComponent(ci);
}

}  // namespace
