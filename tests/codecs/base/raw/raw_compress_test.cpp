// The raw compressor: frames of an ffmpeg-made movie written at every depth of the raw format into a movie
// that ffmpeg reads back as the raw decompressor does; the layout of the rows; bands, flushes, progress,
// trimming and the size queries.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/raw/raw_codec_routines.h"
#include "host/core/endian.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/icm/compress_image.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tools/video_movie.h"

namespace {

using namespace vistrel::test;

constexpr int kW = 31, kH = 7;  // the frames of tests/data/raw/argb_31x7.mov

// The source frames: the samples of ffmpeg's argb movie are packed ARGB rows.
std::vector<std::vector<uint8_t>> SourceFrames() {
    FixtureMovie movie("../raw/argb_31x7.mov");
    return ReadMediaSamples(movie.media, 3);
}

// One compressed frame as plain byte vectors, so it outlives the handle and the buffer it was made
// in and can go to a movie writer or back to the decompressor.
struct Compressed {
    std::vector<uint8_t> description;  // stored form
    std::vector<uint8_t> data;
};

// Compresses one packed frame of kW x kH pixels through FCompressImage. On failure the error is
// returned and *out is left as it was. The flush and progress records are handed on unchanged.
VYStatus Compress(const std::vector<uint8_t>& argb, int16_t depth, CodecQ quality, Compressed* out,
               ICMFlushProcRecord* flush = nullptr, ICMProgressProcRecord* progress = nullptr) {
    // argb must hold exactly 4 * 31 * 7 = 868 bytes, since all of it is copied into a world of
    // that size with no row padding.
    std::vector<uint8_t> pixels = argb;
    PixelWorld src(k32ARGBPixelFormat, kW, kH, 4 * kW);
    std::memcpy(src.bytes.data(), pixels.data(), pixels.size());
    Handle desc = NewHandle(0);
    // The buffer is 64 bytes larger than the frame. At 24 bits that is 93 * 7 + 64 = 715 bytes for
    // a frame of 651, so the frame's real length has to come from the description afterwards.
    std::vector<uint8_t> buffer(static_cast<size_t>(raw::RawFrameRowBytes(depth, kW)) * kH + 64);
    // Indexed depths carry their table in the description, which is where ffmpeg reads it from (its own
    // default tables of 2 and 4 bits are not the host's).
    CTabHandle table = depth <= 8 ? GetCTable(depth) : nullptr;
    // The table is null above 8 bits, which includes the gray depths 33 to 40. The description
    // handle starts empty, and its size is read back only after the call has succeeded.
    const VYStatus err = FCompressImage(src.pm(), nullptr, depth, quality, FourCC("raw "), AnyCodec(), table, 0,
                                     static_cast<int32_t>(buffer.size()), flush, progress, desc,
                                     reinterpret_cast<Ptr>(buffer.data()));
    if (err == kErrNone) {
        out->description.assign(reinterpret_cast<uint8_t*>(*desc),
                                reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
        // The data size is read big-endian from the description just written, and only that many
        // bytes are kept. The spare room at the end of the buffer never reaches the movie.
        const int32_t size = LoadBES32(out->description.data() + kIDDataSize);
        out->data.assign(buffer.begin(), buffer.begin() + size);
    }
    // Both are released on success and on failure. The description's bytes have been copied out by
    // now.
    DisposeHandle(desc);
    DisposeCTable(table);
    return err;
}

// Our decompressor's ARGB frame of compressed data, MD5 of the packed rows.
std::string DecodedMd5(const Compressed& c) {
    // An empty string means that a step failed. It can't equal a real MD5, so callers need no
    // separate error check.
    Handle desc = HandleOf(c.description);
    PixelWorld dst(k32ARGBPixelFormat, kW, kH, 4 * kW);
    std::vector<uint8_t> data = c.data;
    ImageSequence seq = 0;
    std::string md5;
    // The frame is decoded only if the sequence began. The world's rows are exactly 4 * kW bytes,
    // so its whole buffer can be hashed without packing the rows first.
    if (DecompressSequenceBegin(&seq, desc, dst.world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr, 0,
                                kCodecNormalQuality, AnyCodec()) == kErrNone &&
        DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(data.data()), static_cast<int32_t>(data.size()),
                                 0, nullptr, nullptr) == kErrNone)
        md5 = MD5::Hex(dst.bytes.data(), dst.bytes.size());
    // The sequence is ended even when decoding the frame failed. It stays 0 if none was made.
    if (seq != 0) CDSequenceEnd(seq);
    DisposeHandle(desc);
    return md5;
}

// ffmpeg's framemd5 of each movie as 32-bit ARGB, in one run of ffmpeg: one list of MD5s per movie.
std::vector<std::vector<std::string>> FfmpegArgbMd5s(const std::vector<std::string>& paths,
                                                     const ScopedTempDir& dir) {
    // ffmpeg takes all inputs first and then one group of options per output, hence the two loops.
    // -nostdin keeps it from reading the test's own standard input.
    std::string cmd = "ffmpeg -v error -nostdin";
    for (const std::string& p : paths)
        cmd += " -i " + ShellQuoted(p);
    // Input i goes to its own output: for i = 1 the group is -map 1:v:0 and ends in out1.md5. The
    // passthrough mode keeps ffmpeg from duplicating or dropping frames to even out the timing,
    // and the scaler flags ask for exact rounding, so that the MD5s can be compared bit for bit.
    for (size_t i = 0; i < paths.size(); ++i)
        cmd += " -map " + std::to_string(i) +
               ":v:0 -fps_mode passthrough -sws_flags +accurate_rnd+bitexact -pix_fmt argb "
               "-f framemd5 " +
               ShellQuoted(dir.Join("out" + std::to_string(i) + ".md5"));
    RunCommand(cmd);
    std::vector<std::vector<std::string>> all;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::vector<std::string> lines;
        std::istringstream in(::ReadFileBytes(dir.Join("out" + std::to_string(i) + ".md5")));
        for (std::string line; std::getline(in, line);) {
            // framemd5 starts with header lines marked by '#'. In the frame lines the hash is the
            // last field, so everything after the last space is taken.
            if (line.empty() || line[0] == '#') continue;
            lines.push_back(line.substr(line.rfind(' ') + 1));
        }
        all.push_back(lines);
    }
    return all;
}

// All depths are compressed and written as movies first, so that a single run of ffmpeg can decode
// them all. The comparison comes after that. written, paths, depths and ffmpeg's lists share the
// index k, so an entry must be added to each for every depth.
TEST(RawCompress, EveryDepthWritesFramesFfmpegReadsAsTheDecompressorDoes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::vector<std::vector<uint8_t>> frames = SourceFrames();
    ASSERT_EQ(frames.size(), 3u);
    ScopedTempDir dir;
    // The depths from 33 up are the gray forms of 1, 2, 4 and 8 bits: 32 plus the bits per pixel.
    const int16_t depths[] = {1, 2, 4, 8, 16, 24, 32, 33, 34, 36, 40};
    std::vector<std::vector<Compressed>> written;
    std::vector<std::string> paths;
    for (int16_t depth : depths) {
        SCOPED_TRACE(depth);
        std::vector<Compressed> out(frames.size());
        // Each frame lasts one unit of the time scale of 10 passed to WriteVideoTrackMovie.
        std::vector<VideoTrackFrame> data;  // ten frames a second
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_EQ(Compress(frames[i], depth, kCodecNormalQuality, &out[i]), kErrNone);
            data.push_back({out[i].data, 1});
        }
        // The first frame's description is checked here and also serves as the movie's description
        // for all three frames. That works because the frames share one size, depth and data size.
        ImageDescriptionFields f{};
        Handle desc = HandleOf(out[0].description);
        ASSERT_EQ(GetImageDescriptionFields(desc, &f), kErrNone);
        DisposeHandle(desc);
        EXPECT_EQ(f.depth, depth);
        EXPECT_EQ(f.cType, FourCC("raw "));
        // 24-bit rows are exactly 3 x width bytes (93 here), the others padded to 4 bytes.
        EXPECT_EQ(f.dataSize, raw::RawFrameRowBytes(depth, kW) * kH);
        EXPECT_EQ(out[0].data.size(), static_cast<size_t>(raw::RawFrameRowBytes(depth, kW) * kH));
        paths.push_back(dir.Join("depth" + std::to_string(depth) + ".mov"));
        ASSERT_EQ(WriteVideoTrackMovie(paths.back(), out[0].description, 10, data, kW, kH), kErrNone);
        written.push_back(out);
    }
    EXPECT_EQ(raw::RawFrameRowBytes(24, kW), 93);
    const std::vector<std::vector<std::string>> ffmpeg = FfmpegArgbMd5s(paths, dir);
    for (size_t k = 0; k < paths.size(); ++k) {
        SCOPED_TRACE(depths[k]);
        // A run of ffmpeg that failed or lost frames leaves a list of another length, which must
        // stop the test before ffmpeg[k][i] is read.
        ASSERT_EQ(ffmpeg[k].size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(DecodedMd5(written[k][i]), ffmpeg[k][i]) << "frame " << i;
            // At 24 and 32 bits no colour is lost, so ffmpeg must also give back the source
            // itself. This catches an error that both decoders would reproduce faithfully from
            // wrongly written data. The other depths reduce the colours and can only be compared
            // decoder against decoder. At 24 bits alpha isn't stored, so the match also relies on
            // the source's alpha being the value ffmpeg fills in.
            if (depths[k] == 24 || depths[k] == 32) {
                EXPECT_EQ(ffmpeg[k][i], MD5::Hex(frames[i].data(), frames[i].size()));
            }
        }
    }
}

}  // namespace

namespace {

// ---- The compressor called straight ------------------------------------------------------------------

struct RawCompressor {
    // EXPECT is used because gtest's ASSERT macros return from the function and can't be used in a
    // constructor. A failed open is reported, but the test goes on with a null instance.
    RawCompressor() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        ci = OpenDefaultComponent(kImageCompressorComponentType, FourCC("raw "));
        EXPECT_NE(ci, nullptr);
    }
    ~RawCompressor() { CloseComponent(ci); }
    ComponentInstance ci = nullptr;
};

// One band of `src` (a pixel map whose bounds are the part to write) into `out` at depth d.
struct Band {
    // p keeps plain pointers to the caller's pixels, to out's storage and to this object's own
    // caps. So the pixels and out must outlive the band, out must not be reallocated while it is
    // in use, and a Band must not be copied, which would also dispose of desc twice.
    Band(const PixMap& src, int16_t width, int16_t height, int16_t depth, std::vector<uint8_t>* out) {
        DescriptionSpec spec;
        spec.codecType = FourCC("raw ");
        spec.width = width;
        spec.height = height;
        spec.depth = depth;
        desc = HandleOf(DescriptionBytes(spec));
        p.imageDescription = desc;
        p.capabilities = &caps;
        p.srcPixMap = src;
        p.data = reinterpret_cast<Ptr>(out->data());
        // On input this is the room in the buffer. The compressor replaces it with the bytes it
        // wrote, so it has to be set again before the parameters are used for another band.
        p.bufferSize = static_cast<int32_t>(out->size());
        p.spatialQuality = kCodecNormalQuality;
        p.startLine = 0;
        p.stopLine = height;
        // By default the whole image is one band, both first and last. Tests that split the image
        // change the flags and the line range before each call.
        p.conditionFlags = kCodecConditionFirstBand | kCodecConditionLastBand;
    }
    ~Band() { DisposeHandle(desc); }
    // Runs the preparation and then one band. Later bands of the same image call
    // ImageCodecBandCompress directly on the same parameters.
    VYStatus Run(ComponentInstance ci) {
        if (VYStatus err = ImageCodecPreCompress(ci, &p)) return err;
        return ImageCodecBandCompress(ci, &p);
    }
    Handle desc = nullptr;
    CodecCapabilities caps{};
    CodecCompressParams p{};
};

TEST(RawBandCompress, AOneBitSourceStartingAtPixelThirteen) {
    // A 1-bit map whose base address is its pixel (0, 0) and whose bounds start at x = 13: the row copied
    // starts at pixel 5 of its second byte.
    const int16_t w = 21, h = 3;
    // Each source row is 8 bytes. The 21 pixels from x = 13 end at x = 33, so they reach two bits
    // into the fifth byte, which is why five bytes of each row hold a pattern.
    std::vector<uint8_t> bits = {0b10110011, 0b01011100, 0b11110000, 0b00001111, 0b10101010, 0, 0, 0,
                                 0b00000000, 0b00000111, 0b11111111, 0b00000000, 0b11111111, 0, 0, 0,
                                 0b11111111, 0b11111010, 0b00110011, 0b01010101, 0b00000000, 0, 0, 0};
    PixMap src{};
    src.baseAddr = reinterpret_cast<Ptr>(bits.data());
    src.rowBytes = 8;
    src.bounds = Rect{0, 13, h, static_cast<int16_t>(13 + w)};
    src.pixelSize = 1;
    src.pixelFormat = k1MonochromePixelFormat;
    src.pmTable = GetCTable(1);
    // 21 bits need 3 bytes, padded to 4 per output row.
    std::vector<uint8_t> out(4 * h, 0xEE);
    RawCompressor c;
    Band band(src, w, h, 1, &out);
    ASSERT_EQ(band.Run(c.ci), kErrNone);
    EXPECT_EQ(band.p.bufferSize, 4 * h);
    for (int v = 0; v < h; ++v) {
        for (int x = 0; x < 32; ++x) {
            // Pixel 0 is the top bit of a byte, so pixel x is in byte x / 8 at shift 7 - x % 8.
            // For x = 0 the source pixel is 13: byte 1, shift 2, and 0b01011100 gives 1.
            const int got = out[static_cast<size_t>(4 * v + x / 8)] >> (7 - x % 8) & 1;
            const int sx = 13 + x;
            // Pixels 21 to 31 are padding. They are compared with themselves, so their value is
            // left open.
            const int want = x < w ? bits[static_cast<size_t>(8 * v + sx / 8)] >> (7 - sx % 8) & 1 : got;
            EXPECT_EQ(got, want) << "row " << v << " pixel " << x;
        }
    }
    DisposeCTable(src.pmTable);
}

// The frame compressed in one piece is the model for two other ways of writing it: in two bands,
// and row by row through a flush procedure. Both must give the same bytes at each depth.
TEST(RawBandCompress, BandsWriteAtTheirRowsAndAFlushNeedsRoomForOneRow) {
    const std::vector<std::vector<uint8_t>> frames = SourceFrames();
    std::vector<uint8_t> pixels = frames[1];
    PixMap src{};
    src.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    src.rowBytes = 4 * kW;
    src.bounds = Rect{0, 0, kH, kW};
    src.pixelSize = 32;
    src.pixelFormat = k32ARGBPixelFormat;
    src.pixelType = 16;
    for (int16_t depth : {16, 24, 32}) {
        SCOPED_TRACE(depth);
        // R is 64 at 16 bits (62 bytes padded), 93 at 24 and 124 at 32.
        const size_t R = static_cast<size_t>(raw::RawFrameRowBytes(depth, kW));
        std::vector<uint8_t> whole(R * kH);
        {
            RawCompressor c;
            Band band(src, kW, kH, depth, &whole);
            ASSERT_EQ(band.Run(c.ci), kErrNone);
        }
        // Two bands, the second given rows 3 to 7 of the source, into one buffer (whose padding bytes the
        // compressor clears).
        std::vector<uint8_t> banded(R * kH, 0xEE);
        {
            RawCompressor c;
            Band band(src, kW, kH, depth, &banded);
            // stopLine is exclusive: this band covers rows 0 to 2, and it isn't marked as the
            // last.
            band.p.stopLine = 3;
            band.p.conditionFlags = kCodecConditionFirstBand;
            ASSERT_EQ(band.Run(c.ci), kErrNone);
            // bufferSize now holds the bytes of this band alone, 192 at 16 bits. It is set back to
            // the size of the whole buffer before the second band.
            EXPECT_EQ(band.p.bufferSize, static_cast<int32_t>(3 * R));
            // The source moves on by three rows of 124 bytes and its bounds start at 0 again,
            // while p.data still points to the start of the buffer. The compressor must find the
            // place for the band in the output from startLine.
            band.p.srcPixMap.baseAddr += 3 * 4 * kW;
            band.p.srcPixMap.bounds = Rect{0, 0, kH - 3, kW};
            band.p.startLine = 3;
            band.p.stopLine = kH;
            band.p.conditionFlags = kCodecConditionLastBand;
            band.p.bufferSize = static_cast<int32_t>(banded.size());
            // The parameters are already prepared, so the second band doesn't go through Run,
            // which would call ImageCodecPreCompress again.
            ASSERT_EQ(ImageCodecBandCompress(c.ci, &band.p), kErrNone);
        }
        EXPECT_EQ(banded, whole);
        // A flush procedure takes each row from a buffer of one row.
        struct Sink {
            std::vector<uint8_t> bytes;
            static VYStatus Proc(Ptr data, int32_t n, RefConType refCon) {
                auto* s = reinterpret_cast<Sink*>(refCon);
                // The bytes are appended at once, because the one-row buffer they lie in is used
                // again for the next row.
                s->bytes.insert(s->bytes.end(), data, data + n);
                return kErrNone;
            }
        } sink;
        std::vector<uint8_t> one(R);
        {
            RawCompressor c;
            Band band(src, kW, kH, depth, &one);
            // With a flush procedure the buffer needs room for one row only, though seven are
            // written.
            band.p.flushProcRecord = {Sink::Proc, reinterpret_cast<RefConType>(&sink)};
            ASSERT_EQ(band.Run(c.ci), kErrNone);
            // Shrinking a vector doesn't reallocate it, so p.data stays valid, and bufferSize is
            // now one byte short of a row.
            one.resize(R - 1);
            band.p.bufferSize = static_cast<int32_t>(R - 1);
            EXPECT_EQ(ImageCodecBandCompress(c.ci, &band.p), kErrParam) << "below one row";
        }
        // The sink is compared after the refused call too, so this also shows that the refusal
        // flushed nothing.
        EXPECT_EQ(sink.bytes, whole);
    }
}

// The output is compared byte for byte with what CopyBits draws from the same pixels, so the
// expected dither pattern isn't written down here. A change to CopyBits' dithering changes both
// sides together.
TEST(RawBandCompress, AboveNormalQualityIndexedOutputIsDitheredByCopyBits) {
    // A smooth ramp, so that dithering shows.
    std::vector<uint8_t> pixels(4 * 64 * 8);
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 64; ++x) {
            // Four bytes per pixel in the order alpha, red, green, blue, with 64 pixels to a row.
            // The colour channels change at different rates, which gives many colours that the
            // tables of 8, 4 and 1 bits can't hold exactly.
            uint8_t* px = pixels.data() + 4 * (64 * v + x);
            px[0] = 0xFF;
            px[1] = static_cast<uint8_t>(x * 4 + v);
            px[2] = static_cast<uint8_t>(x * 2);
            px[3] = static_cast<uint8_t>(255 - x * 3);
        }
    PixelWorld src(k32ARGBPixelFormat, 64, 8, 4 * 64);
    std::memcpy(src.bytes.data(), pixels.data(), pixels.size());
    for (int16_t depth : {8, 4, 1}) {
        SCOPED_TRACE(depth);
        const size_t R = static_cast<size_t>(raw::RawFrameRowBytes(depth, 64));
        std::vector<uint8_t> out(R * 8);
        {
            RawCompressor c;
            Band band(**src.pm(), 64, 8, depth, &out);
            // One step above kCodecNormalQuality, which is 512: the lowest quality at which
            // dithering is expected.
            band.p.spatialQuality = 513;
            ASSERT_EQ(band.Run(c.ci), kErrNone);
        }
        // What CopyBits draws with dithering into a world of that depth and the standard table.
        CTabHandle table = GetCTable(depth);
        // The model gets the compressor's row bytes, 64, 32 and 8 for the three depths, so the two
        // buffers have the same layout and can be compared whole.
        PixelWorld model(static_cast<OSType>(depth), 64, 8, static_cast<int32_t>(R));
        ASSERT_NE(model.world, nullptr);
        const Rect r{0, 0, 8, 64};
        {
            // CopyBits works with the current graphics world, so the model is made current for the
            // draw.
            CurrentWorld current(model.world);
            CopyBits(src.pm(), model.pm(), &r, &r, kSrcCopyMode | kDitherCopyMode, nullptr);
        }
        EXPECT_EQ(out, model.bytes);
        DisposeCTable(table);
        if (depth == 8) {
            // At normal quality the copy procedure writes the nearest colours without dithering.
            std::vector<uint8_t> normal(R * 8);
            RawCompressor c;
            Band band(**src.pm(), 64, 8, depth, &normal);
            ASSERT_EQ(band.Run(c.ci), kErrNone);
            // Without this check the comparison above could pass even if the quality setting had
            // no effect.
            EXPECT_NE(normal, out);
        }
    }
}

// The source and the buffer suit a 4 x 4 image of 32 bits, so the refusals come from the depth or
// from the temporal quality and not from a lack of room.
TEST(RawBandCompress, RefusesTemporalQualityAndDepthsOutsideTheFormat) {
    std::vector<uint8_t> pixels(4 * 4 * 4), out(4 * 4 * 4);
    PixMap src{};
    src.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    src.rowBytes = 16;
    src.bounds = Rect{0, 0, 4, 4};
    src.pixelSize = 32;
    src.pixelFormat = k32ARGBPixelFormat;
    // 3 and 12 are no depths of the format. 35 would be a gray form of 3 bits, and is refused as 3
    // is.
    for (int16_t depth : {3, 12, 35}) {
        RawCompressor c;
        Band band(src, 4, 4, depth, &out);
        EXPECT_EQ(band.Run(c.ci), kErrParam) << depth;
    }
    RawCompressor c;
    Band band(src, 4, 4, 32, &out);
    // The depth is a valid one here, so the temporal quality alone causes the refusal.
    band.p.temporalQuality = kCodecNormalQuality;
    EXPECT_EQ(band.Run(c.ci), kErrParam);
}

// ---- Trimming --------------------------------------------------------------------------------------

struct Trim {
    // Builds an image in the raw layout with a description to match. Its rows are as long as
    // RawFrameRowBytes says, which can be more than the pixels need: 30 pixels of 8 bits take 32
    // bytes.
    Trim(int16_t depth, int16_t width, int16_t height) : width(width), height(height) {
        DescriptionSpec spec;
        spec.codecType = FourCC("raw ");
        spec.width = width;
        spec.height = height;
        spec.depth = depth;
        desc = HandleOf(DescriptionBytes(spec));
        inRow = static_cast<int32_t>(raw::RawFrameRowBytes(depth, width));
        in.resize(static_cast<size_t>(inRow) * height);
        // The step of 7 is odd, so 256 bytes in a row all differ. The images here are 200 bytes or
        // less, so a byte copied from the wrong place always shows.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    ~Trim() { DisposeHandle(desc); }
    // On success the call changes both r and desc, so a second trim on the same object would start
    // from the trimmed description. The input size passed is always that of the whole image.
    VYStatus Run(Rect* r, std::vector<uint8_t>* out, ICMFlushProcRecord* flush = nullptr,
              ICMDataProcRecord* load = nullptr) {
        return ImageCodecTrimImage(c.ci, desc, reinterpret_cast<Ptr>(in.data()),
                                   static_cast<int32_t>(in.size()), load, reinterpret_cast<Ptr>(out->data()),
                                   static_cast<int32_t>(out->size()), flush, r, nullptr);
    }
    RawCompressor c;
    int16_t width, height;
    Handle desc = nullptr;
    int32_t inRow = 0;
    std::vector<uint8_t> in;
};

TEST(RawTrimImage, CopiesTheTrimmedBytesOfEachRowAndPadsWithZeros) {
    // 8 bits, 40 wide: trimming left 8 right 16 copies 8 bytes from 8 bytes into each row.
    Trim t(8, 40, 5);
    // The order is top, left, bottom, right, with the last two exclusive: rows 1 to 3 and columns
    // 8 to 15.
    Rect r{1, 8, 4, 16};
    std::vector<uint8_t> out(8 * 3, 0xEE);
    ASSERT_EQ(t.Run(&r, &out), kErrNone);
    // Output row v comes from input row v + 1, starting at column 8. For v = 0 that is input bytes
    // 48 to 55.
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8 * v, out.begin() + 8 * v + 8),
                  std::vector<uint8_t>(t.in.begin() + 40 * (v + 1) + 8, t.in.begin() + 40 * (v + 1) + 16));
    // The rectangle comes back in the coordinates of the trimmed image: the same size, with its
    // corner at the origin.
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 3);
    EXPECT_EQ(r.right, 8);
    ImageDescriptionFields f{};
    // The description must now describe the trimmed image, with 8 * 3 = 24 bytes of data.
    ASSERT_EQ(GetImageDescriptionFields(t.desc, &f), kErrNone);
    EXPECT_EQ(f.width, 8);
    EXPECT_EQ(f.height, 3);
    EXPECT_EQ(f.dataSize, 24);

    // One pixel at the end of a row: its output row of 4 bytes reads 1 byte of the input row and zeros,
    // never the next row's first bytes.
    Trim edge(8, 30, 2);
    // The 30-pixel rows are stored in 32 bytes, so bytes 29 to 31 belong to row 0: the pixel and
    // two bytes of padding, which are copied as they are. The fourth byte would be in[32], the
    // start of row 1, so it must be zero. In row 1 the same span is 32 + 29 = 61 to 63.
    Rect e{0, 29, 2, 30};
    std::vector<uint8_t> out2(8, 0xEE);
    ASSERT_EQ(edge.Run(&e, &out2), kErrNone);
    EXPECT_EQ(out2, (std::vector<uint8_t>{edge.in[29], edge.in[30], edge.in[31], 0, edge.in[61], edge.in[62],
                                          edge.in[63], 0}));
}

TEST(RawTrimImage, RefusalsLeaveTheDescriptionAlone) {
    // The flush procedure and the loader both succeed and do nothing, so an error can only come
    // from the trim call's own checks.
    struct Sink {
        static VYStatus Proc(Ptr, int32_t, RefConType) { return kErrNone; }
    };
    ICMFlushProcRecord flush{Sink::Proc, 0};
    ICMDataProcRecord load{[](Ptr*, int32_t, RefConType) -> VYStatus { return kErrNone; }, 0};
    // inBytes is the input size to claim, and -1 stands for the real size, which Trim::Run passes.
    // The limits are each missed by one: column 41 of 40, 15 output bytes for a row of 16, and 39
    // input bytes for a row of 40.
    struct Case {
        const char* what;
        Rect r;
        size_t outBytes;
        bool flushes, loads;
        int32_t inBytes;
        VYStatus status;
    };
    const Case cases[] = {
        {"a trim rectangle past the right edge", Rect{0, 8, 2, 41}, 100, false, false, -1, kErrParam},
        {"a trim rectangle above the top", Rect{-1, 0, 2, 8}, 100, false, false, -1, kErrParam},
        {"a flush with an output buffer below one row", Rect{0, 0, 2, 16}, 15, true, false, -1,
         kErrCodecAborted},
        {"a loader with an input buffer below one row", Rect{0, 0, 2, 16}, 100, false, true, 39,
         kErrCodecAborted},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh image, so a description changed by one case can't hide or cause a
        // failure in the next.
        Trim t(8, 40, 5);
        Rect r = c.r;
        std::vector<uint8_t> out(c.outBytes);
        // The snapshot takes all the bytes of the description, not just its size fields. The
        // handle is dereferenced again for the comparison, since its block may have moved during
        // the call.
        const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(*t.desc),
                                          reinterpret_cast<uint8_t*>(*t.desc) + GetHandleSize(t.desc));
        VYStatus err;
        if (c.inBytes >= 0) {
            // Trim::Run can't claim a shorter input, so the loader case calls the component
            // directly.
            err = ImageCodecTrimImage(t.c.ci, t.desc, reinterpret_cast<Ptr>(t.in.data()), c.inBytes,
                                      c.loads ? &load : nullptr, reinterpret_cast<Ptr>(out.data()),
                                      static_cast<int32_t>(out.size()), c.flushes ? &flush : nullptr, &r,
                                      nullptr);
        } else {
            err = t.Run(&r, &out, c.flushes ? &flush : nullptr, c.loads ? &load : nullptr);
        }
        EXPECT_EQ(err, c.status) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(*t.desc),
                                       reinterpret_cast<uint8_t*>(*t.desc) + GetHandleSize(t.desc)),
                  before)
            << c.what;
    }
}

// ---- Size and time queries -------------------------------------------------------------------------

TEST(RawSizeQueries, RowsPaddedToFourBytesAtEveryDepth) {
    RawCompressor c;
    struct Case {
        int16_t depth, width, height;
        int32_t size;  // -1: refused
    };
    // The bits of a row are rounded up to bytes and then to a multiple of 4. 13 pixels of 1 bit
    // take 2 bytes, padded to 4, so three rows make 12. The 24-bit case counts 96 bytes for 31
    // pixels, though the compressor writes such rows in 93: the query gives the padded size there.
    const Case cases[] = {
        {1, 13, 3, 12},      {2, 17, 2, 16}, {4, 9, 2, 16},  {8, 5, 3, 24},  {16, 3, 2, 16},
        {24, 31, 7, 96 * 7}, {32, 3, 3, 36}, {33, 40, 1, 8}, {34, 13, 1, 4}, {36, 9, 1, 8},
        {40, 5, 2, 16},      {12, 4, 4, -1}, {35, 4, 4, -1}, {0, 4, 4, -1},
    };
    for (const Case& k : cases) {
        DescriptionSpec spec;
        spec.codecType = FourCC("raw ");
        spec.width = k.width;
        spec.height = k.height;
        spec.depth = k.depth;
        Handle desc = HandleOf(DescriptionBytes(spec));
        // The starting value is no possible answer, so a call that succeeds without storing a size
        // is caught.
        int32_t size = -7;
        const VYStatus err = ImageCodecGetCompressedImageSize(c.ci, desc, nullptr, 0, nullptr, &size);
        if (k.size < 0) {
            EXPECT_EQ(err, kErrParam) << k.depth;
        } else {
            EXPECT_EQ(err, kErrNone) << k.depth;
            EXPECT_EQ(size, k.size) << k.depth;
        }
        const Rect r{0, 0, k.height, k.width};
        int32_t max = -7;
        const VYStatus maxErr =
            ImageCodecGetMaxCompressionSize(c.ci, nullptr, &r, k.depth, kCodecNormalQuality, &max);
        if (k.size < 0) {
            EXPECT_EQ(maxErr, kErrParam) << k.depth;
        } else {
            // The maximum is 4 bytes more than the image itself: 16 for the first case, whose rows
            // take 12.
            EXPECT_EQ(max, k.size + 4) << k.depth;
        }
        // Without a place for the result the query is refused, even at a valid depth.
        EXPECT_EQ(ImageCodecGetCompressedImageSize(c.ci, desc, nullptr, 0, nullptr, nullptr), kErrParam);
        DisposeHandle(desc);
    }
    // The query replaces the requested qualities with those the codec can give. Spatial quality
    // has two levels here, with the change at 512: 512 becomes 1023 and 511 becomes 0. Temporal
    // quality always comes back as 0, and so does the time.
    CodecQ spatial = 512, temporal = 700;
    uint32_t time = 99;
    EXPECT_EQ(ImageCodecGetCompressionTime(c.ci, nullptr, nullptr, 32, &spatial, &temporal, &time), kErrNone);
    EXPECT_EQ(spatial, 1023u);
    EXPECT_EQ(temporal, 0u);
    EXPECT_EQ(time, 0u);
    spatial = 511;
    // The temporal quality and the time may be null. The spatial quality is still adjusted.
    EXPECT_EQ(ImageCodecGetCompressionTime(c.ci, nullptr, nullptr, 32, &spatial, nullptr, nullptr), kErrNone);
    EXPECT_EQ(spatial, 0u);
    Fixed similarity = 0;
    EXPECT_EQ(ImageCodecGetSimilarity(c.ci, nullptr, nullptr, nullptr, nullptr, &similarity),
              kErrCodecUnimplemented);
}

}  // namespace
