// The JPEG compressor through the image compression manager: its JFIF files read by libjpeg-turbo
// (no warnings, the header it reports, coefficients against a double-precision DCT of the source)
// and ffprobe (size and sampling), the tables and segments it writes, Motion-JPEG A and B frames
// (fields, padding, offsets, no markers in B) read by ffmpeg and by our decompressor, the buffers'
// limits, and the component's calls, settings, text and dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/jpeg/jpeg_compressor.h"
#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/jpeg/jpeg_geometry.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/photocodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/codecs/jpeg/jpeg_reference.h"
#include "tests/support/guarded_pages.h"
#include "tests/support/icm_support.h"
#include "tests/support/jpeg_component.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vistrel::test::JPEGDecompressor;
constexpr OSType kJPEG = FourCC("jpeg");
constexpr OSType kMJPA = FourCC("mjpa");
constexpr OSType kMJPB = FourCC("mjpb");

// The source picture: testsrc2 at 161 x 121 as ARGB rows (make_encoder_fixtures.sh).
struct Picture {
    // Rows are tightly packed, 4 bytes per pixel in the order A, R, G, B, so a row takes 4 * width
    // bytes.
    int width = 0, height = 0;
    Bytes argb;
};
// The fixture is read on the first call and kept for the whole run. Callers share it and must not
// change it.
const Picture& Source() {
    static const Picture p = [] {
        Picture s{161, 121, jpeg_reference::ReadFixture("testsrc2_161x121.argb")};
        EXPECT_EQ(s.argb.size(), 161u * 121 * 4);
        return s;
    }();
    return p;
}
// The top-left w x h of the source.
Picture Crop(int w, int h) {
    // The width and height must not exceed the source's 161 x 121, since the rows are copied
    // without a check.
    const Picture& s = Source();
    Picture p{w, h, Bytes(static_cast<size_t>(w) * h * 4)};
    for (int y = 0; y < h; ++y)
        std::memcpy(&p.argb[static_cast<size_t>(y) * w * 4], &s.argb[static_cast<size_t>(y) * s.width * 4],
                    static_cast<size_t>(w) * 4);
    return p;
}

// Keeps one compressor instance open for its lifetime. Settings, tables and sampling set through
// ci() therefore apply to the Compress calls that follow, and a test that needs a fresh state
// makes a new object.
class Compressor {
  public:
    explicit Compressor(OSType type) {
        EXPECT_EQ(kErrNone, VistrelInitialize());
        EXPECT_EQ(kErrNone, OpenADefaultComponent(FourCC("imco"), type, &ci_));
        type_ = type;
    }
    ~Compressor() { CloseComponent(ci_); }
    ComponentInstance ci() const { return ci_; }

    // On failure data and description stay empty. With a flush procedure data stays empty too,
    // because the bytes went to the procedure.
    struct Result {
        VYStatus status = 0;
        Bytes data;
        Bytes description;
    };
    // One frame through FCompressImage; room 0: the compressor's maximum size.
    Result Compress(const Picture& p, int16_t depth = 32, CodecQ quality = 512, int32_t room = 0,
                    ICMFlushProcRecord* flush = nullptr, uint8_t* buffer = nullptr,
                    ICMProgressProcRecord* progress = nullptr, Fixed gamma = 0) {
        Result r;
        // The graphics world is built directly on this copy, which has to live until the world is
        // disposed of.
        Bytes pixels = p.argb;
        GWorldPtr world = nullptr;
        const Rect bounds{0, 0, static_cast<int16_t>(p.height), static_cast<int16_t>(p.width)};
        r.status = VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                                      reinterpret_cast<Ptr>(pixels.data()), 4 * p.width);
        if (r.status) return r;
        // Set on the source's pixel map, from which the compressor can put a 'gama' extension into
        // the description. 0 leaves the pixel map alone.
        if (gamma != 0) VYSetPixMapHandleGammaLevel(GetGWorldPixMap(world), gamma);
        int32_t max = 0;
        // Asked for even when the caller gives a room of its own. An error here skips the
        // compression and becomes the result.
        r.status =
            ImageCodecGetMaxCompressionSize(ci_, GetGWorldPixMap(world), &bounds, depth, quality, &max);
        if (room == 0) room = max;
        // At least one byte, so that the pointer passed on is valid even if the maximum came back
        // as 0.
        Bytes data(static_cast<size_t>(std::max(room, 1)));
        Handle desc = NewHandle(0);
        // The open instance is passed where a component is expected, so this instance does the
        // work with the settings made on it.
        if (r.status == kErrNone)
            r.status = FCompressImage(GetGWorldPixMap(world), nullptr, depth, quality, type_,
                                      reinterpret_cast<CompressorComponent>(ci_), nullptr, 0, room, flush,
                                      progress, desc, reinterpret_cast<Ptr>(buffer ? buffer : data.data()));
        if (r.status == kErrNone) {
            r.description.assign(reinterpret_cast<uint8_t*>(*desc),
                                 reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
            // The number of bytes produced is read from the description, where it is stored
            // big-endian.
            const int32_t size = static_cast<int32_t>(LoadBE32(r.description.data() + kIDDataSize));
            // Taken from the local buffer. When the caller passes its own buffer, the coded bytes
            // are there and just the status and the description are of use. The clamp keeps the
            // copy inside the local buffer.
            if (!flush) r.data.assign(data.begin(), data.begin() + std::min<size_t>(size, data.size()));
        }
        DisposeHandle(desc);
        DisposeGWorld(world);
        return r;
    }

  private:
    ComponentInstance ci_ = nullptr;
    OSType type_ = 0;
};

// ---- Reading files back ------------------------------------------------------------------------------

struct Segment {
    // The position counts from the start of the data passed to Segments, not from the image that
    // begins at from.
    uint8_t marker;
    size_t at;   // of the marker
    Bytes body;  // after the length
};
// The marker segments up to SOS (and SOS itself).
std::vector<Segment> Segments(const Bytes& d, size_t from = 0) {
    std::vector<Segment> out;
    // Skips the two bytes of the start-of-image marker.
    size_t i = from + 2;
    while (i + 4 <= d.size() && d[i] == 0xFF) {
        const uint8_t m = d[i + 1];
        // The length counts its own two bytes but not the marker, so the body is length - 2 bytes
        // and the next marker lies 2 + length further on.
        const size_t length = LoadBE16(&d[i + 2]);
        // A segment that runs past the data ends the walk, and the segments before it are still
        // returned.
        if (i + 2 + length > d.size()) break;
        out.push_back({m, i, Bytes(d.begin() + i + 4, d.begin() + i + 2 + length)});
        i += 2 + length;
        // After the scan header comes entropy-coded data, which has no length to step over.
        if (m == 0xDA) break;
    }
    return out;
}
// The count nth starts at 0 and goes down only on segments with the right marker. The result
// points into s, so the vector must outlive it. Tests that pass a temporary use the pointer within
// the same expression.
const Segment* Find(const std::vector<Segment>& s, uint8_t marker, size_t nth = 0) {
    for (const Segment& x : s)
        if (x.marker == marker && nth-- == 0) return &x;
    return nullptr;
}

// libjpeg's decode, counting its warnings; the header it read.
struct Reading {
    // Stays false when libjpeg gave up with an error, and the other fields should then not be
    // relied on.
    bool ok = false;
    long warnings = 0;
    int width = 0, height = 0, components = 0, h0 = 0, v0 = 0;
    unsigned restart = 0;
    Bytes pixels;  // RGB, or grey
    Bytes icc;
};
// Fatal errors in libjpeg come back through longjmp to the setjmp below, where the decoder is
// destroyed and a Reading with ok = false is returned.
Reading ReadWithLibjpeg(const Bytes& data) {
    Reading r;
    jpeg_decompress_struct info;
    jpeg_reference::ErrorManager err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpeg_reference::ErrorExit;
    // Keeps libjpeg from printing its messages. Warnings are still counted in num_warnings.
    err.base.output_message = [](j_common_ptr) {};
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return r;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    // Must come before the header is read. Otherwise the APP2 segments would be skipped and no
    // profile could be put together from them.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(&info, &icc, &iccSize)) {
        r.icc.assign(icc, icc + iccSize);
        // libjpeg allocates the profile with malloc and leaves it to the caller to free.
        free(icc);
    }
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    r.width = static_cast<int>(info.output_width);
    r.height = static_cast<int>(info.output_height);
    r.components = info.num_components;
    r.h0 = info.comp_info[0].h_samp_factor;
    r.v0 = info.comp_info[0].v_samp_factor;
    r.restart = info.restart_interval;
    // Uses the output components: 3 for colour, 1 for grey.
    const size_t stride = static_cast<size_t>(info.output_width) * info.output_components;
    r.pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = r.pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Reads on to the end of the image, which can raise further warnings, so the count is taken
    // after it.
    jpeg_finish_decompress(&info);
    r.warnings = err.base.num_warnings;
    jpeg_destroy_decompress(&info);
    r.ok = true;
    return r;
}

// Luma (BT.601, full range) of RGB or ARGB pixels.
std::vector<double> Luma(const Bytes& p, size_t offset, size_t stride) {
    // The offset and stride select the layout: 1 and 4 for ARGB, skipping alpha, and 0 and 3 for
    // RGB.
    std::vector<double> y;
    for (size_t i = offset; i + 2 < p.size(); i += stride)
        y.push_back(0.299 * p[i] + 0.587 * p[i + 1] + 0.114 * p[i + 2]);
    return y;
}
// In decibels against a peak of 255. A constant difference of 1 gives about 48.1 dB, and identical
// inputs give 99 in place of infinity. The mean is over the length of a, so both inputs should
// have the same length.
double PSNR(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

std::string WriteTemp(const ScopedTempDir& dir, const std::string& name, const Bytes& data) {
    const std::string path = dir.Join(name);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and other programs can read it at once.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
}

// ---- JFIF files ----------------------------------------------------------------------------------------

TEST(JPEGCompressor, JFIFFilesReadBackInLibjpegAndFfprobe) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    struct Case {
        const char* what;
        int width, height;
        int16_t depth;
        CodecQ quality;
        int h, v;            // libjpeg's luma sampling
        const char* pixFmt;  // ffprobe's
        double lumaFloor;    // dB against the source's luma
    };
    // Quality and depth together decide the chroma sampling: 512 gives 4:2:0, 800 at depth 32
    // gives 4:2:2, and 1024 gives 4:4:4. Depth 40 asks for grey and gives a single component.
    const Case cases[] = {
        {"normal quality: 4:2:0", 161, 121, 32, 512, 2, 2, "yuvj420p", 38},
        {"high quality, 32-bit: 4:2:2", 97, 61, 32, 800, 2, 1, "yuvj422p", 40},
        {"lossless request: 4:4:4", 33, 17, 24, 1024, 1, 1, "yuvj444p", 45},
        {"grey", 161, 121, 40, 512, 1, 1, "gray", 38},
        {"low quality", 64, 48, 32, 0, 2, 2, "yuvj420p", 20},
    };
    ScopedTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Compressor jpeg(kJPEG);
        const Picture p = Crop(c.width, c.height);
        const auto r = jpeg.Compress(p, c.depth, c.quality);
        ASSERT_EQ(kErrNone, r.status);
        const Reading read = ReadWithLibjpeg(r.data);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.warnings, 0);
        EXPECT_EQ(read.width, c.width);
        EXPECT_EQ(read.height, c.height);
        EXPECT_EQ(read.components, c.depth == 40 ? 1 : 3);
        EXPECT_EQ(read.h0, c.h);
        EXPECT_EQ(read.v0, c.v);
        // The source's luma also serves as the reference for the grey file, whose samples are luma
        // already and are compared as they are.
        const std::vector<double> want = Luma(p.argb, 1, 4);
        const std::vector<double> got = c.depth == 40
                                            ? std::vector<double>(read.pixels.begin(), read.pixels.end())
                                            : Luma(read.pixels, 0, 3);
        const double psnr = PSNR(got, want);
        // The floor is a lower bound for each case, not the figure expected. The real one is
        // printed below.
        EXPECT_GE(psnr, c.lumaFloor);
        std::printf("[ figures  ] %s: %dx%d, %zu bytes, luma PSNR %.2f dB\n", c.what, c.width, c.height,
                    r.data.size(), psnr);
        const std::string path = WriteTemp(dir, "out.jpg", r.data);
        const ToolRun probe = RunCommand(
            "ffprobe -v error -show_entries stream=width,height,pix_fmt -of csv=p=0 " + ShellQuoted(path));
        // ffprobe prints one line with the width, height and pixel format, for example
        // 161,121,yuvj420p.
        EXPECT_EQ(probe.out,
                  std::to_string(c.width) + "," + std::to_string(c.height) + "," + c.pixFmt + "\n");
    }
}

// The quantisation tables are setiqstep's for the quality, the Huffman tables those of the
// standard's Annex K, the restart interval absent.
TEST(JPEGCompressor, TablesAreTheQualitysAndTheStandardOnes) {
    struct Case {
        CodecQ quality;
        UInt8 rtpj;
        UInt8 lumaDC;
    };
    // The first two cases differ only in the 'rtpj' mode, which changes the first luma step from 7
    // to 6 at the same quality.
    const Case cases[] = {{512, 0, 7}, {512, 1, 6}, {0, 0, 33}, {1024, 0, 2}};
    for (const Case& c : cases) {
        // Makes one number out of both inputs: quality 512 with mode 1 shows as 5121.
        SCOPED_TRACE(c.quality * 10 + c.rtpj);
        Compressor jpeg(kJPEG);
        if (c.rtpj) {
            // The settings are read, one atom is changed in place and the container is handed
            // back, so the other settings keep their values.
            Handle s = NewHandle(0);
            ASSERT_EQ(kErrNone, ImageCodecGetSettings(jpeg.ci(), s));
            const VYAtom atom = VYFindChildByID(s, kParentAtomIsContainer, FourCC("rtpj"), 1, nullptr);
            ASSERT_NE(atom, 0);
            ASSERT_EQ(kErrNone, VYSetAtomData(s, atom, 1, const_cast<UInt8*>(&c.rtpj)));
            ASSERT_EQ(kErrNone, ImageCodecSetSettings(jpeg.ci(), s));
            DisposeHandle(s);
        }
        const auto r = jpeg.Compress(Crop(48, 32), 32, c.quality);
        ASSERT_EQ(kErrNone, r.status);
        const auto segs = Segments(r.data);
        const Segment* dqt = Find(segs, 0xDB);
        ASSERT_NE(dqt, nullptr);
        // Two tables in one segment, each with one byte of precision and number followed by 64
        // steps: 2 * 65 = 130.
        ASSERT_EQ(dqt->body.size(), 130u);
        JPEGDGlobals g;
        // Must be set before setiqstep, whose tables depend on it.
        g.percentageScaling = c.rtpj;
        setiqstep(&g, JPEGEncodeQuality(c.quality), false);
        for (int t = 0; t < 2; ++t) {
            // The high half of this byte is the precision, 0 for 8-bit steps, and the low half is
            // the table's number.
            EXPECT_EQ(dqt->body[65 * t], t);
            // The file stores the steps in zigzag order and setiqstep's tables are in natural
            // order, hence the index conversion.
            for (int k = 0; k < 64; ++k)
                ASSERT_EQ(dqt->body[65 * t + 1 + k], g.quantTables[t].entries[JPEGNaturalIndex(k)])
                    << t << " " << k;
        }
        EXPECT_EQ(dqt->body[1], c.lumaDC);
        const Segment* dht = Find(segs, 0xC4);
        ASSERT_NE(dht, nullptr);
        Bytes want;
        // Builds one table as DHT stores it: a class and number byte, 16 counts by code length,
        // then the symbols. Entry 0 of the codec's count arrays is not part of the file, so
        // copying starts at 1.
        auto add = [&](UInt8 cls, const UInt8* counts, const UInt8* values, int n) {
            want.push_back(cls);
            want.insert(want.end(), counts + 1, counts + 17);
            want.insert(want.end(), values, values + n);
        };
        // The DC tables come first, then the AC tables, luminance before chrominance in both. The
        // comparison below is byte for byte, so this order matters.
        add(0x00, tables.dcLuminanceBits, tables.dcValues, 12);
        add(0x01, tables.dcChrominanceBits, tables.dcValues, 12);
        add(0x10, tables.acLuminanceBits, tables.acLuminanceValues, 162);
        add(0x11, tables.acChrominanceBits, tables.acChrominanceValues, 162);
        EXPECT_EQ(dht->body, want);
        // The order of the segments (with the 'rtpj' mode on, a restart interval of one MCU row).
        std::string order;
        for (const Segment& s : segs)
            order += std::to_string(s.marker) + " ";
        // In decimal: 224 is APP0, 254 a comment, 219 DQT, 196 DHT, 221 DRI, 192 SOF0 and 218 SOS.
        EXPECT_EQ(order, c.rtpj ? "224 254 219 196 221 192 218 " : "224 254 219 196 192 218 ");
        const Segment* sof = Find(segs, 0xC0);
        ASSERT_NE(sof, nullptr);
        // Byte 7 of the frame header body is the first component's sampling, horizontal in the
        // high half and vertical in the low half. It follows 6 bytes of precision, size and
        // component count and 1 byte of component id.
        EXPECT_EQ(sof->body[7], c.quality == 1024 ? 0x11 : 0x22);
    }
}

// The coefficients libjpeg reads are those of a double-precision conversion, DCT and quantisation of
// the source (edges repeated to whole MCUs), within one.
TEST(JPEGCompressor, CoefficientsMatchADoublePrecisionReference) {
    struct Case {
        const char* what;
        int width, height;
        int h, v;  // the luma sampling asked for
    };
    const Case cases[] = {
        {"17 x 17 at 2 x 2", 17, 17, 2, 2}, {"odd size at 2 x 1", 45, 23, 2, 1}, {"1 x 1", 24, 9, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Compressor jpeg(kJPEG);
        // The sampling is set explicitly, so the quality does not choose it.
        ASSERT_EQ(kErrNone, VYPhotoSetSampling(jpeg.ci(), c.h, c.v, 1, 1, 1, 1));
        const Picture p = Crop(c.width, c.height);
        const auto r = jpeg.Compress(p, 32, 512);
        ASSERT_EQ(kErrNone, r.status);
        jpeg_reference::Coefficients coef;
        ASSERT_TRUE(jpeg_reference::CoefficientsOf(r.data, &coef));
        ASSERT_EQ(coef.components, 3);
        JPEGDGlobals g;
        // Fills the same tables the compressor uses at this quality. They are in natural order,
        // like the coefficients they divide here.
        setiqstep(&g, JPEGEncodeQuality(512), false);
        const int mcuW = 8 * c.h, mcuH = 8 * c.v;
        // Rounded up to whole MCUs: 17 pixels with 16-pixel MCUs become 32.
        const int paddedW = (c.width + mcuW - 1) / mcuW * mcuW, paddedH = (c.height + mcuH - 1) / mcuH * mcuH;
        // Planes of the padded picture: luma and chroma at full size.
        std::vector<double> plane[3];
        for (auto& pl : plane)
            pl.resize(static_cast<size_t>(paddedW) * paddedH);
        // Coordinates beyond the picture are clamped to the last row or column, which repeats the
        // edge pixels into the padding.
        for (int y = 0; y < paddedH; ++y)
            for (int x = 0; x < paddedW; ++x) {
                const uint8_t* px = &p.argb[(static_cast<size_t>(std::min(y, c.height - 1)) * c.width +
                                             std::min(x, c.width - 1)) *
                                            4];
                const double R = px[1], G = px[2], B = px[3];
                const size_t i = static_cast<size_t>(y) * paddedW + x;
                // Luma is shifted down by 128 to be centred on zero, as JPEG's DCT expects. The
                // two chroma formulas below are centred on zero already, so they leave out the
                // offset of 128.
                plane[0][i] = 0.299 * R + 0.587 * G + 0.114 * B - 128;
                plane[1][i] = -0.168736 * R - 0.331264 * G + 0.5 * B;
                plane[2][i] = 0.5 * R - 0.418688 * G - 0.081312 * B;
            }
        int worst = 0;
        for (int comp = 0; comp < 3; ++comp) {
            // How many full-size pixels one sample of this component spans. Luma is never reduced
            // in these cases.
            const int sx = comp == 0 ? 1 : c.h, sy = comp == 0 ? 1 : c.v;
            const int bw = coef.widthInBlocks[comp], bh = coef.heightInBlocks[comp];
            ASSERT_GE(bw * 8 * sx, c.width);
            // Blocks that reach beyond the padded planes are left out, so the sums below stay
            // inside the planes.
            for (int by = 0; by < bh && (by * 8 + 7) * sy < paddedH; ++by)
                for (int bx = 0; bx < bw && (bx * 8 + 7) * sx < paddedW; ++bx)
                    for (int v = 0; v < 8; ++v)
                        for (int u = 0; u < 8; ++u) {
                            double sum = 0;
                            for (int y = 0; y < 8; ++y)
                                for (int x = 0; x < 8; ++x) {
                                    // One sample is the average of the sx * sy pixels it covers.
                                    // At 2 x 2 that is the sum of four pixels divided by 4.
                                    double s = 0;
                                    for (int dy = 0; dy < sy; ++dy)
                                        for (int dx = 0; dx < sx; ++dx)
                                            s += plane[comp]
                                                      [static_cast<size_t>((by * 8 + y) * sy + dy) * paddedW +
                                                       (bx * 8 + x) * sx + dx];
                                    sum += s / (sx * sy) * std::cos((2 * x + 1) * u * M_PI / 16) *
                                           std::cos((2 * y + 1) * v * M_PI / 16);
                                }
                            // The scale factors of the 8 x 8 DCT: 1/sqrt(2) for the zero frequency
                            // in each direction, and a quarter of the whole sum.
                            const double cu = u == 0 ? M_SQRT1_2 : 1, cv = v == 0 ? M_SQRT1_2 : 1;
                            // Both chroma components share table 1.
                            const double q = g.quantTables[comp == 0 ? 0 : 1].entries[8 * v + u];
                            const long want = std::lround(cu * cv * sum / 4 / q);
                            const int got =
                                coef.blocks[comp][(static_cast<size_t>(by) * bw + bx) * 64 + 8 * v + u];
                            // Only the largest difference is kept, so a failure gives one number
                            // per case and not thousands of messages.
                            worst = std::max(worst, static_cast<int>(std::abs(got - want)));
                        }
        }
        EXPECT_LE(worst, 1);
    }
}

TEST(JPEGCompressor, RestartMarkersCycleAndTheLastIsLeftOut) {
    Compressor jpeg(kJPEG);
    // One MCU per restart interval puts a marker between any two neighbouring MCUs.
    ASSERT_EQ(kErrNone, VYPhotoSetRestartInterval(jpeg.ci(), 1));
    // At 1 x 1 an MCU is 8 x 8 pixels, so 40 x 24 pixels make 15 MCUs with 14 gaps between them.
    ASSERT_EQ(kErrNone, VYPhotoSetSampling(jpeg.ci(), 1, 1, 1, 1, 1, 1));
    const auto r = jpeg.Compress(Crop(40, 24), 32, 512);  // 5 x 3 MCUs, the image in two bands
    ASSERT_EQ(kErrNone, r.status);
    const auto segs = Segments(r.data);
    const Segment* dri = Find(segs, 0xDD);
    ASSERT_NE(dri, nullptr);
    EXPECT_EQ(LoadBE16(dri->body.data()), 1);
    std::vector<int> markers;
    // The entropy-coded data starts after the scan header's marker (2 bytes), its length (2 bytes)
    // and its body.
    const size_t start = segs.back().at + 2 + segs.back().body.size() + 2;
    // In the coded data an FF that is a data byte is followed by 00, so any other byte after FF is
    // a marker code.
    for (size_t i = start; i + 1 < r.data.size(); ++i)
        if (r.data[i] == 0xFF && r.data[i + 1] != 0) markers.push_back(r.data[i + 1]);
    std::vector<int> want;
    // The markers run D0 to D7 and start again: 14 of them end at D5. After the last MCU comes the
    // end of image and no restart marker.
    for (int n = 0; n < 14; ++n)
        want.push_back(0xD0 + n % 8);
    want.push_back(0xD9);
    EXPECT_EQ(markers, want);
    const Reading read = ReadWithLibjpeg(r.data);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.warnings, 0);
    EXPECT_EQ(read.restart, 1u);
    // Restarts change how the data is coded, not the picture.
    ASSERT_EQ(kErrNone, VYPhotoSetRestartInterval(jpeg.ci(), 0));
    const auto plain = jpeg.Compress(Crop(40, 24), 32, 512);
    ASSERT_EQ(kErrNone, plain.status);
    // Without restarts the file loses the DRI segment, the 14 markers and the bits that fill each
    // interval to a whole byte.
    EXPECT_LT(plain.data.size(), r.data.size());
    // The decoded pixels must be identical, because the coefficients do not depend on the
    // intervals.
    EXPECT_EQ(ReadWithLibjpeg(plain.data).pixels, read.pixels);
}

// Makes just enough of an ICC header: the size at offset 0, the colour space at 16 and the
// signature at 36. The size must therefore be at least 40. The remaining bytes follow a pattern,
// so pieces that were lost or swapped would show.
Bytes FakeProfile(size_t size, OSType space) {
    Bytes p(size);
    for (size_t i = 0; i < size; ++i)
        p[i] = static_cast<uint8_t>(i * 13 + 5);
    StoreBE32(p.data(), static_cast<UInt32>(size));
    StoreBE32(p.data() + 16, space);
    StoreBE32(p.data() + 36, FourCC("acsp"));
    return p;
}

// A settings container of the compressor's own with atoms added or replaced.
void SetAtoms(ComponentInstance ci, const std::vector<std::pair<OSType, Bytes>>& atoms, VYStatus want = kErrNone) {
    // Starts from the instance's current settings, so atoms not named keep their values. A fatal
    // assertion here leaves only this function, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    Handle s = NewHandle(0);
    ASSERT_EQ(kErrNone, ImageCodecGetSettings(ci, s));
    for (const auto& [type, data] : atoms) {
        // An existing atom of this type is removed first, because the new one goes in under the
        // same ID, 1.
        const VYAtom old = VYFindChildByID(s, kParentAtomIsContainer, type, 1, nullptr);
        if (old) { ASSERT_EQ(kErrNone, VYRemoveAtom(s, old)); }
        ASSERT_EQ(kErrNone,
                  VYInsertChild(s, kParentAtomIsContainer, type, 1, 0, static_cast<int32_t>(data.size()),
                                const_cast<uint8_t*>(data.data()), nullptr));
    }
    // Some callers expect a refusal, so the wanted status is a parameter.
    EXPECT_EQ(want, ImageCodecSetSettings(ci, s));
    DisposeHandle(s);
}

TEST(JPEGCompressor, MetadataSegments) {
    // A profile of 70000 bytes: three APP2 pieces numbered 1, 2 and 3 of 3; libjpeg puts it together.
    {
        Compressor jpeg(kJPEG);
        // Split into pieces of 32000, 32000 and 6000 bytes.
        const Bytes profile = FakeProfile(70000, FourCC("RGB "));
        ASSERT_NO_FATAL_FAILURE(SetAtoms(jpeg.ci(), {{FourCC("iccp"), profile}}));
        const auto r = jpeg.Compress(Crop(32, 16));
        ASSERT_EQ(kErrNone, r.status);
        const auto segs = Segments(r.data);
        for (int n = 0; n < 3; ++n) {
            const Segment* app2 = Find(segs, 0xE2, n);
            ASSERT_NE(app2, nullptr);
            // The name is compared with its closing zero byte. The length of 12 is given
            // explicitly because a C string would end before it.
            EXPECT_EQ(std::string(app2->body.begin(), app2->body.begin() + 12),
                      std::string("ICC_PROFILE\0", 12));
            EXPECT_EQ(app2->body[12], n + 1);
            EXPECT_EQ(app2->body[13], 3);
            // Each piece is preceded by 14 bytes: the 12 of the name, the piece's number and the
            // number of pieces.
            EXPECT_EQ(app2->body.size(), 14u + (n < 2 ? 32000 : 6000));
        }
        EXPECT_EQ(Find(segs, 0xE2, 3), nullptr);
        const Reading read = ReadWithLibjpeg(r.data);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.icc, profile);
        int32_t max = 0;
        const Rect rect{0, 0, 16, 32};
        // Asked without a pixel map. The answer has to leave room for the profile as well as for
        // the coded picture.
        ASSERT_EQ(kErrNone, ImageCodecGetMaxCompressionSize(jpeg.ci(), nullptr, &rect, 32, 512, &max));
        EXPECT_GE(max, static_cast<int32_t>(r.data.size()));
    }
    // A grey profile does not suit a colour image: no APP2.
    {
        Compressor jpeg(kJPEG);
        ASSERT_NO_FATAL_FAILURE(SetAtoms(jpeg.ci(), {{FourCC("iccp"), FakeProfile(500, FourCC("GRAY"))}}));
        const auto r = jpeg.Compress(Crop(16, 16));
        ASSERT_EQ(kErrNone, r.status);
        EXPECT_EQ(Find(Segments(r.data), 0xE2), nullptr);
    }
    // Exif data: APP1 in place of APP0; too large for one segment: -50.
    {
        Compressor jpeg(kJPEG);
        Bytes exif(1000, 0x5A);
        ASSERT_NO_FATAL_FAILURE(SetAtoms(jpeg.ci(), {{FourCC("exdi"), exif}}));
        const auto r = jpeg.Compress(Crop(16, 16));
        ASSERT_EQ(kErrNone, r.status);
        const auto segs = Segments(r.data);
        ASSERT_FALSE(segs.empty());
        EXPECT_EQ(segs[0].marker, 0xE1);
        // The segment starts with the six bytes "Exif" and two zeros, then the client's data
        // unchanged.
        Bytes want{'E', 'x', 'i', 'f', 0, 0};
        want.insert(want.end(), exif.begin(), exif.end());
        EXPECT_EQ(segs[0].body, want);
        EXPECT_EQ(Find(segs, 0xE0), nullptr);
        EXPECT_TRUE(ReadWithLibjpeg(r.data).ok);
        // The limit lies between 65522 and 65523 bytes of Exif data. SetSettings accepts the
        // larger block, and the error comes only when an image is compressed.
        ASSERT_NO_FATAL_FAILURE(SetAtoms(jpeg.ci(), {{FourCC("exdi"), Bytes(65523, 1)}}));
        EXPECT_EQ(kErrParam, jpeg.Compress(Crop(16, 16)).status);
        ASSERT_NO_FATAL_FAILURE(SetAtoms(jpeg.ci(), {{FourCC("exdi"), Bytes(65522, 1)}}));
        EXPECT_EQ(kErrNone, jpeg.Compress(Crop(16, 16)).status);
    }
}

// 2-byte YUV sources ('2vuy' and 'yuvs', as ffmpeg converts the picture to uyvy422 and yuyv422) are read
// as they are, at 4:2:2 and 4:2:0; at 4:4:4 no gatherer reads them.
TEST(JPEGCompressor, TwoByteYUVSources) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // An even size, so that each pair of pixels in the 2-byte formats is complete.
    const Picture p = Crop(160, 120);
    ScopedTempDir dir;
    const std::string raw = WriteTemp(dir, "src.argb", p.argb);
    struct Case {
        const char* ffmpegFormat;
        OSType format;
        int h, v;
        VYStatus status;
    };
    // The first case keeps the source's own 4:2:2 sampling, the next two halve the chroma rows,
    // and the last asks for more chroma than the source has and must fail.
    const Case cases[] = {{"uyvy422", FourCC("2vuy"), 2, 1, kErrNone},
                          {"uyvy422", FourCC("2vuy"), 2, 2, kErrNone},
                          {"yuyv422", FourCC("yuvs"), 2, 2, kErrNone},
                          {"uyvy422", FourCC("2vuy"), 1, 1, kErrCodecUnsupportedSampling}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ffmpegFormat) + " " + std::to_string(c.h) + "x" + std::to_string(c.v));
        const std::string yuv = dir.Join(std::string(c.ffmpegFormat) + ".yuv");
        // ffmpeg runs once per format. Later cases with the same format reuse the file it left in
        // the temporary directory.
        if (!std::ifstream(yuv).good()) {
            ASSERT_EQ(
                0, RunCommand("ffmpeg -v error -nostdin -f rawvideo -pix_fmt argb -video_size 160x120 -i " +
                              ShellQuoted(raw) + " -pix_fmt " + c.ffmpegFormat + " -f rawvideo -y " +
                              ShellQuoted(yuv))
                       .status);
        }
        Bytes pixels = ReadBinaryFile(yuv);
        // Two bytes per pixel without padding, which matches the row length of 320 given below.
        ASSERT_EQ(pixels.size(), 160u * 120 * 2);
        Compressor jpeg(kJPEG);
        ASSERT_EQ(kErrNone, VYPhotoSetSampling(jpeg.ci(), static_cast<int16_t>(c.h), static_cast<int16_t>(c.v),
                                            1, 1, 1, 1));
        GWorldPtr world = nullptr;
        const Rect bounds{0, 0, 120, 160};
        ASSERT_EQ(kErrNone, VYNewGWorldFromPtr(&world, c.format, &bounds, nullptr, nullptr, 0,
                                            reinterpret_cast<Ptr>(pixels.data()), 320));
        int32_t max = 0;
        // Succeeds also for the unsupported sampling. That case is refused only by the compression
        // itself.
        ASSERT_EQ(kErrNone,
                  ImageCodecGetMaxCompressionSize(jpeg.ci(), GetGWorldPixMap(world), &bounds, 24, 512, &max));
        Bytes data(static_cast<size_t>(max));
        Handle desc = NewHandle(0);
        const VYStatus err = FCompressImage(GetGWorldPixMap(world), nullptr, 24, 512, kJPEG,
                                         reinterpret_cast<CompressorComponent>(jpeg.ci()), nullptr, 0, max,
                                         nullptr, nullptr, desc, reinterpret_cast<Ptr>(data.data()));
        EXPECT_EQ(c.status, err);
        if (err == kErrNone) {
            // The buffer was made for the maximum size, so it is cut to the size that the
            // description reports.
            data.resize(LoadBE32(reinterpret_cast<uint8_t*>(*desc) + kIDDataSize));
            const Reading read = ReadWithLibjpeg(data);
            ASSERT_TRUE(read.ok);
            EXPECT_EQ(read.warnings, 0);
            EXPECT_EQ(read.h0, c.h);
            EXPECT_EQ(read.v0, c.v);
            // The comparison is with the original ARGB picture, so the loss from ffmpeg's
            // conversion is included in the figure.
            EXPECT_GE(PSNR(Luma(read.pixels, 0, 3), Luma(p.argb, 1, 4)), 36);
        }
        DisposeHandle(desc);
        DisposeGWorld(world);
    }
}

// The same source compressed with the vector kernels and with the plain ones (Gestalt 'ppcf' with and
// without its vector bit at Open) gives the same bytes: every source format the vector gatherers read,
// in each MCU shape, at sizes whose last MCU column and row are partial, one-pixel rows and columns,
// rows padded to 16 bytes (so that the full MCUs take the vector gatherers), at a quality whose small
// steps keep one level's difference in the file.
TEST(JPEGCompressor, VectorAndPlainKernelsGiveTheSameFile) {
    // One source layout with one sampling. The sampling is always set explicitly and so does not
    // depend on the quality.
    struct Case {
        const char* what;
        OSType format;
        int bytesPerPixel;
        int16_t depth;  // 40: grey
        int h, v;
        OSType type;
    };
    const Case cases[] = {
        {"ARGB 4:4:4", k32ARGBPixelFormat, 4, 24, 1, 1, kJPEG},
        {"ARGB 4:2:2", k32ARGBPixelFormat, 4, 24, 2, 1, kJPEG},
        {"ARGB 4:2:0", k32ARGBPixelFormat, 4, 24, 2, 2, kJPEG},
        {"ARGB grey", k32ARGBPixelFormat, 4, 40, 1, 1, kJPEG},
        {"2vuy 4:2:2", FourCC("2vuy"), 2, 24, 2, 1, kJPEG},
        {"2vuy 4:2:0", FourCC("2vuy"), 2, 24, 2, 2, kJPEG},
        {"r408 4:4:4", FourCC("r408"), 4, 24, 1, 1, kJPEG},
        {"r408 4:2:0", FourCC("r408"), 4, 24, 2, 2, kJPEG},
        {"v408 4:2:2", FourCC("v408"), 4, 24, 2, 1, kJPEG},
        {"v408 4:2:0", FourCC("v408"), 4, 24, 2, 2, kJPEG},
        {"Motion-JPEG A, ARGB", k32ARGBPixelFormat, 4, 24, 2, 1, kMJPA},
    };
    // 161 x 121 leaves a partial MCU at the right and the bottom. The two thin sizes have a single
    // row or a single column, where almost everything is padding.
    const struct Size {
        int width, height;
    } sizes[] = {{161, 121}, {36, 17}, {161, 1}, {1, 33}};
    // The fixture's bytes, read as each format (the files need not look like anything).
    const Bytes& bytes = Source().argb;
    for (const Case& c : cases) {
        for (const Size& z : sizes) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(z.width) + " x " + std::to_string(z.height));
            // Rounded up to a multiple of 16: 161 pixels of 4 bytes are 644 bytes and take 656.
            const int32_t rowBytes = (z.width * c.bytesPerPixel + 15) / 16 * 16;
            Bytes files[2];
            for (int vector = 0; vector < 2; ++vector) {
                // The padding at the end of each row is filled as well, and with the same bytes in
                // both runs, so the two inputs are identical throughout.
                Bytes pixels(static_cast<size_t>(rowBytes) * z.height);
                for (size_t i = 0; i < pixels.size(); ++i)
                    pixels[i] = bytes[i % bytes.size()];
                // Has to be set before the compressor is opened, because the choice of kernels is
                // made at that time.
                VYSetGestalt(FourCC("ppcf"), vector ? 0x10 : 0);
                {
                    // The inner block closes this instance before the Gestalt value is removed
                    // again, so each run lies wholly under one setting.
                    Compressor jpeg(c.type);
                    ASSERT_EQ(kErrNone, VYPhotoSetSampling(jpeg.ci(), static_cast<int16_t>(c.h),
                                                        static_cast<int16_t>(c.v), 1, 1, 1, 1));
                    GWorldPtr world = nullptr;
                    const Rect bounds{0, 0, static_cast<int16_t>(z.height), static_cast<int16_t>(z.width)};
                    ASSERT_EQ(kErrNone, VYNewGWorldFromPtr(&world, c.format, &bounds, nullptr, nullptr, 0,
                                                        reinterpret_cast<Ptr>(pixels.data()), rowBytes));
                    int32_t max = 0;
                    // At quality 1000 a small difference in a sample can still change a
                    // coefficient, where coarse steps would hide it.
                    ASSERT_EQ(kErrNone, ImageCodecGetMaxCompressionSize(jpeg.ci(), GetGWorldPixMap(world), &bounds,
                                                                        c.depth, 1000, &max));
                    Bytes data(static_cast<size_t>(max));
                    Handle desc = NewHandle(0);
                    ASSERT_EQ(kErrNone, FCompressImage(GetGWorldPixMap(world), nullptr, c.depth, 1000, c.type,
                                                       reinterpret_cast<CompressorComponent>(jpeg.ci()), nullptr, 0,
                                                       max, nullptr, nullptr, desc, reinterpret_cast<Ptr>(data.data())));
                    // Only the bytes produced are kept. The unused rest of the buffer must not
                    // take part in the comparison.
                    data.resize(LoadBE32(reinterpret_cast<uint8_t*>(*desc) + kIDDataSize));
                    files[vector] = std::move(data);
                    DisposeHandle(desc);
                    DisposeGWorld(world);
                }
                VYUndefineGestalt(FourCC("ppcf"));
            }
            // Guards the comparison below, which two empty files would also pass.
            ASSERT_GT(files[0].size(), 100u);
            EXPECT_TRUE(files[0] == files[1]) << files[0].size() << " bytes plain, " << files[1].size() << " vector";
        }
    }
}

// ---- Motion-JPEG --------------------------------------------------------------------------------------

// Field n's span in a Motion-JPEG frame: from its start for its padded size.
struct Field {
    // Both positions count from the start of the frame. The offsets inside a field's header count
    // from the field's start.
    size_t start, header;  // header: the field header's first byte
    uint32_t size, padded, next;
};
// Walks from field to field by the headers' own offsets and returns at most two. In format A the
// header sits inside an APP1 segment, while in format B it is the first thing in the field.
std::vector<Field> Fields(const Bytes& frame, OSType type) {
    std::vector<Field> out;
    size_t start = 0;
    for (int n = 0; n < 2 && start < frame.size(); ++n) {
        size_t header = start;
        if (type == kMJPA) {
            const SInt64 app1 = scanForApp1Marker(frame.data(), static_cast<SInt64>(frame.size()),
                                                  static_cast<SInt64>(start));
            // A format A field without this segment ends the walk, so the test then sees too few
            // fields.
            if (app1 < 0) break;
            // Steps over the marker and the segment's length, two bytes each.
            header = static_cast<size_t>(app1) + 4;
        }
        const Field f{start, header, MJPGHeaderWord(&frame[header], kMJPGFieldSize),
                      MJPGHeaderWord(&frame[header], kMJPGPaddedFieldSize),
                      MJPGHeaderWord(&frame[header], kMJPGOffsetToNextField)};
        out.push_back(f);
        // An offset of 0 marks the last field.
        if (f.next == 0) break;
        start += f.next;
    }
    return out;
}

TEST(JPEGCompressor, MotionJPEGAFieldsOfAnOddHeight) {
    Compressor mjpa(kMJPA);
    // 121 lines split into 61 for the first field and 60 for the second.
    const Picture p = Crop(48, 121);
    const auto r = mjpa.Compress(p, 32, 512);
    ASSERT_EQ(kErrNone, r.status);
    const auto fields = Fields(r.data, kMJPA);
    ASSERT_EQ(fields.size(), 2u);
    size_t total = 0;
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const Field& f = fields[n];
        EXPECT_EQ(r.data[f.start], 0xFF);
        EXPECT_EQ(r.data[f.start + 1], 0xD8);
        EXPECT_EQ(f.padded % 16, 0u);
        // Together with the check above, this says that the field is padded to the next multiple
        // of 16 and no further.
        EXPECT_LT(f.padded - f.size, 16u);
        EXPECT_EQ(f.next, n == 0 ? f.padded : 0u);
        // Format A pads with FF, which may legally stand in front of the next marker.
        for (size_t i = f.start + f.size; i < f.start + f.padded; ++i)
            ASSERT_EQ(r.data[i], 0xFF);
        // The unpadded size ends exactly behind the end-of-image marker.
        EXPECT_EQ(r.data[f.start + f.size - 2], 0xFF);
        EXPECT_EQ(r.data[f.start + f.size - 1], 0xD9);
        // Without its padding, one field is a complete JPEG image of its own and libjpeg can read
        // it.
        const Bytes one(r.data.begin() + f.start, r.data.begin() + f.start + f.size);
        const Reading read = ReadWithLibjpeg(one);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.warnings, 0);
        EXPECT_EQ(read.height, n == 0 ? 61 : 60);
        EXPECT_EQ(read.h0, 2);
        EXPECT_EQ(read.v0, 1);
        // Each field holds every second line, starting at line n.
        Bytes lines;
        // Collects the source lines that belong to this field: 0, 2, 4 and so on for the first, 1,
        // 3, 5 and so on for the second. A row is 48 * 4 bytes.
        for (int y = static_cast<int>(n); y < p.height; y += 2)
            lines.insert(lines.end(), p.argb.begin() + y * 48 * 4, p.argb.begin() + (y + 1) * 48 * 4);
        EXPECT_GE(PSNR(Luma(read.pixels, 0, 3), Luma(lines, 1, 4)), 36);
        // The segment offsets name their markers.
        const auto segs = Segments(one);
        const UInt8* header = &r.data[f.header];
        for (auto [word, marker] :
             {std::pair{kMJPGQuantTableOffset, 0xDB}, std::pair{kMJPGHuffmanTableOffset, 0xC4},
              std::pair{kMJPGFrameHeaderOffset, 0xC0}, std::pair{kMJPGScanHeaderOffset, 0xDA}}) {
            const Segment* s = Find(segs, static_cast<uint8_t>(marker));
            ASSERT_NE(s, nullptr);
            // The offsets count from the field's start, and the segments were read from a copy
            // that begins there, so both numbers compare directly.
            EXPECT_EQ(MJPGHeaderWord(header, word), s->at) << marker;
        }
        EXPECT_EQ(MJPGHeaderWord(header, kMJPGStartOfDataOffset),
                  segs.back().at + 2 + segs.back().body.size() + 2);
        total += f.padded;
    }
    // The two padded sizes make up the whole frame, with nothing between the fields or after them.
    EXPECT_EQ(total, r.data.size());
    // The decompressor measures the frame: each field through its end of image.
    JPEGDecompressor decompressor(kMJPA);
    Handle description = vistrel::test::HandleOf(r.description);
    int32_t measured = 0;
    EXPECT_EQ(kErrNone,
              ImageCodecGetCompressedImageSize(decompressor.instance(), description,
                                               reinterpret_cast<Ptr>(const_cast<uint8_t*>(r.data.data())),
                                               static_cast<int32_t>(r.data.size()), nullptr, &measured));
    // The unpadded sizes are added, so the padding after each field does not count.
    EXPECT_EQ(static_cast<uint32_t>(measured), fields[0].size + fields[1].size);
    DisposeHandle(description);
    // The description: two fields, top first.
    Handle desc = NewHandle(static_cast<Size>(r.description.size()));
    std::memcpy(*desc, r.description.data(), r.description.size());
    Handle fiel = nullptr;
    ASSERT_EQ(kErrNone, GetImageDescriptionExtension(desc, &fiel, FourCC("fiel"), 1));
    ASSERT_EQ(GetHandleSize(fiel), 2);
    // The first byte is the number of fields, the second their order.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(*fiel)[0], 2);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(*fiel)[1], 1);
    DisposeHandle(fiel);
    DisposeHandle(desc);
}

// Format B: the same fields as format A without marker bytes or stuffing, tables and scan header
// padded to 16 bytes with zeros.
TEST(JPEGCompressor, MotionJPEGBHasNoMarkersAndNoStuffing) {
    const Picture p = Crop(64, 48);
    // Both instances compress the same picture with the same settings, so their coded data can be
    // compared field by field.
    Compressor mjpa(kMJPA), mjpb(kMJPB);
    const auto a = mjpa.Compress(p, 32, 512);
    const auto b = mjpb.Compress(p, 32, 512);
    ASSERT_EQ(kErrNone, a.status);
    ASSERT_EQ(kErrNone, b.status);
    const auto fa = Fields(a.data, kMJPA), fb = Fields(b.data, kMJPB);
    ASSERT_EQ(fa.size(), 2u);
    ASSERT_EQ(fb.size(), 2u);
    for (size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const UInt8* hb = &b.data[fb[n].header];
        EXPECT_EQ(MJPGHeaderWord(hb, kMJPGTag), FourCC("mjpg"));
        // Unlike in format A, these parts start at multiples of 16 from the field's start.
        for (int word : {kMJPGQuantTableOffset, kMJPGHuffmanTableOffset, kMJPGStartOfDataOffset})
            EXPECT_EQ(MJPGHeaderWord(hb, word) % 16, 0u) << word;
        // At each offset the segment's length, not a marker.
        EXPECT_EQ(LoadBE16(hb + MJPGHeaderWord(hb, kMJPGQuantTableOffset)), 132);
        EXPECT_EQ(LoadBE16(hb + MJPGHeaderWord(hb, kMJPGFrameHeaderOffset)), 17);
        EXPECT_EQ(LoadBE16(hb + MJPGHeaderWord(hb, kMJPGScanHeaderOffset)), 12);
        // The entropy-coded data: A's with its stuffing taken out.
        const UInt8* ha = &a.data[fa[n].header];
        const size_t aData = fa[n].start + MJPGHeaderWord(ha, kMJPGStartOfDataOffset);
        const size_t bData = fb[n].start + MJPGHeaderWord(hb, kMJPGStartOfDataOffset);
        Bytes unstuffed;
        // Stops before A's end-of-image marker, which B does not have. After each FF the next
        // byte, the stuffed zero, is skipped. This works because the data holds no restart
        // markers.
        for (size_t i = aData; i < fa[n].start + fa[n].size - 2; ++i) {
            unstuffed.push_back(a.data[i]);
            if (a.data[i] == 0xFF) ++i;
        }
        const Bytes plain(b.data.begin() + bData, b.data.begin() + fb[n].start + fb[n].size);
        EXPECT_EQ(plain, unstuffed);
        // Format B pads with zeros, where format A uses FF.
        for (size_t i = fb[n].start + fb[n].size; i < fb[n].start + fb[n].padded; ++i)
            ASSERT_EQ(b.data[i], 0);
        // No marker before the data: the header part holds no FF byte followed by a marker code.
        for (size_t i = fb[n].start; i + 1 < bData; ++i)
            ASSERT_FALSE(b.data[i] == 0xFF && b.data[i + 1] >= 0xC0) << i;
    }
}

// What the tool writes (Motion-JPEG A and B frames in one-frame movies, a JFIF file): ffmpeg's mjpeg and
// mjpegb decoders and our decompressor give the same picture.
TEST(JPEGCompressor, ToolOutputDecodesInFfmpegAndOurDecompressor) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    struct Case {
        const char* codec;
        const char* file;
        const char* options;
        const char* probe;  // ffprobe's codec, size and pixel format
    };
    // The two Motion-JPEG types come out as 4:2:2 without being asked to, while the still picture
    // at quality 700 is 4:2:0.
    const Case cases[] = {{"mjpa", "mjpa.mov", "", "mjpeg,160,120,yuvj422p"},
                          {"mjpb", "mjpb.mov", "", "mjpegb,160,120,yuvj422p"},
                          {"jpeg", "still.jpg", " --quality 700", "mjpeg,160,120,yuvj420p"}};
    ScopedTempDir dir;
    const Picture p = Crop(160, 120);
    // The picture as a PNG file for the tool (ffmpeg writes it from the ARGB rows).
    const std::string raw = WriteTemp(dir, "src.argb", p.argb);
    const std::string png = dir.Join("src.png");
    ASSERT_EQ(0, RunCommand("ffmpeg -v error -nostdin -f rawvideo -pix_fmt argb -video_size 160x120 -i " +
                            ShellQuoted(raw) + " -y " + ShellQuoted(png))
                     .status);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const std::string mov = dir.Join(c.file);
        // The tool is told the codec by name, and the output's extension differs between the
        // movies and the still.
        const ToolRun run = RunVistrel("encode " + ShellQuoted(png) + " " + ShellQuoted(mov) + " --codec " +
                                       c.codec + c.options);
        ASSERT_EQ(0, run.status) << run.out;
        const ToolRun probe =
            RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 " +
                       ShellQuoted(mov));
        // Checked before decoding, so a wrong container or sampling is reported as such and not as
        // a poor picture.
        EXPECT_EQ(probe.out, std::string(c.probe) + "\n");
        const std::string theirs = dir.Join("theirs.rgb");
        ASSERT_EQ(0, RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(mov) +
                                " -frames:v 1 -f rawvideo -pix_fmt rgb24 -y " + ShellQuoted(theirs))
                         .status);
        const Bytes ffmpegPixels = ReadBinaryFile(theirs);
        ASSERT_EQ(ffmpegPixels.size(), 160u * 120 * 3);
        const std::string ours = dir.Join("ours.argb");
        // The tool writes ARGB and ffmpeg was asked for RGB, hence the different sizes here and
        // the different offsets for Luma below.
        const ToolRun decoded = RunVistrel("decode " + ShellQuoted(mov) + " --out " + ShellQuoted(ours));
        ASSERT_EQ(0, decoded.status) << decoded.out;
        const Bytes ourPixels = ReadBinaryFile(ours);
        ASSERT_EQ(ourPixels.size(), 160u * 120 * 4);
        // Two figures tell faults apart: a low one between the decoders points at decoding, and a
        // low one against the source alone points at the compressor.
        const double between = PSNR(Luma(ffmpegPixels, 0, 3), Luma(ourPixels, 1, 4));
        const double source = PSNR(Luma(ourPixels, 1, 4), Luma(p.argb, 1, 4));
        std::printf("[ figures  ] %s: ffmpeg vs ours %.2f dB, ours vs source %.2f dB\n", c.codec, between,
                    source);
        EXPECT_GE(between, 40);
        EXPECT_GE(source, 36);
    }
}

// ---- Buffers ------------------------------------------------------------------------------------------

TEST(JPEGCompressor, BuffersTooSmallFailWithoutWritingPastThem) {
    const Picture p = Crop(161, 121);
    // The size of the finished file, measured with ample room, is the base for the tight buffers
    // below.
    size_t exact = 0;
    {
        Compressor jpeg(kJPEG);
        const auto r = jpeg.Compress(p, 32, 512);
        ASSERT_EQ(kErrNone, r.status);
        exact = r.data.size();
    }
    // The whole file fits exactly; one byte less fails, and nothing lands past the buffer (its end is
    // an inaccessible page).
    for (size_t room : {exact, exact - 1, size_t{700}, size_t{1}}) {
        SCOPED_TRACE(room);
        Compressor jpeg(kJPEG);
        // The room rounded up to whole pages. The buffer is placed at the end of them, so the
        // first byte beyond it is on the inaccessible page.
        GuardedPages pages((room + GuardedPages::PageSize() - 1) / GuardedPages::PageSize());
        const auto r = jpeg.Compress(p, 32, 512, static_cast<int32_t>(room), nullptr, pages.Tail(room));
        EXPECT_EQ(r.status, room == exact ? kErrNone : kErrCodecAborted);
    }
    // With a flush procedure the data between restart markers must fit: a buffer smaller than one
    // MCU's worth can hold no interval at all.
    struct Sink {
        // Gathers what the flush procedure receives, in the order of the calls. The pieces joined
        // together are the whole file.
        Bytes data;
        static VYStatus Flush(Ptr d, int32_t n, RefConType refCon) {
            auto* s = reinterpret_cast<Sink*>(refCon);
            s->data.insert(s->data.end(), reinterpret_cast<uint8_t*>(d), reinterpret_cast<uint8_t*>(d) + n);
            return kErrNone;
        }
    };
    // 200 bytes cannot hold an interval, while 4000 bytes are enough although the whole file is
    // larger than one buffer needs to be.
    for (int32_t room : {200, 4000}) {
        SCOPED_TRACE(room);
        Compressor jpeg(kJPEG);
        Sink sink;
        ICMFlushProcRecord flush{Sink::Flush, reinterpret_cast<RefConType>(&sink)};
        GuardedPages pages(1);
        const auto r = jpeg.Compress(p, 32, 512, room, &flush, pages.Tail(static_cast<size_t>(room)));
        if (room == 200) {
            EXPECT_EQ(r.status, kErrCodecAborted);
            continue;
        }
        ASSERT_EQ(r.status, kErrNone);
        // Read from the sink, since Compress returns no data when a flush procedure is given.
        const Reading read = ReadWithLibjpeg(sink.data);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.warnings, 0);
        // The client set no interval. The compressor chose one itself so that the data can leave
        // the buffer between markers.
        EXPECT_GT(read.restart, 0u);
        // The description reports the total of all pieces, not what was left in the buffer.
        EXPECT_EQ(LoadBE32(r.description.data() + kIDDataSize), sink.data.size());
    }
    // Motion-JPEG with a flush procedure: the buffer must hold the largest frame.
    {
        Compressor mjpa(kMJPA);
        Sink sink;
        ICMFlushProcRecord flush{Sink::Flush, reinterpret_cast<RefConType>(&sink)};
        Bytes buffer(20000);
        // Motion-JPEG is checked against the maximum size before it starts, whatever this picture
        // would really need.
        EXPECT_EQ(kErrCodecAborted, mjpa.Compress(p, 32, 512, 20000, &flush, buffer.data()).status);
        // With room for it, the frame leaves whole, once: its field headers point into it.
        int32_t max = 0;
        const Rect rect{0, 0, static_cast<int16_t>(p.height), static_cast<int16_t>(p.width)};
        ASSERT_EQ(kErrNone, ImageCodecGetMaxCompressionSize(mjpa.ci(), nullptr, &rect, 32, 512, &max));
        Bytes room(static_cast<size_t>(max));
        // The same sink as in the refused call above. The sizes below would not match if that call
        // had sent anything.
        const auto r = mjpa.Compress(p, 32, 512, max, &flush, room.data());
        ASSERT_EQ(kErrNone, r.status);
        EXPECT_EQ(LoadBE32(r.description.data() + kIDDataSize), sink.data.size());
        const auto fields = Fields(sink.data, kMJPA);
        ASSERT_EQ(fields.size(), 2u);
        // The fields are found by their headers' offsets in the flushed bytes, and their padded
        // sizes account for all of them.
        EXPECT_EQ(fields[0].padded + fields[1].padded, sink.data.size());
    }
}

TEST(JPEGCompressor, ProgressAndGamma) {
    struct Progress {
        // Records the message of each call. Its answers let the compressor go on unless stopAt
        // names the call.
        std::vector<int> messages;
        int stopAt = -1;  // the call that answers non-zero
        static VYStatus Proc(int16_t message, Fixed, RefConType refCon) {
            auto* p = reinterpret_cast<Progress*>(refCon);
            p->messages.push_back(message);
            // Calls count from 0, and the message is recorded first, so the current call's number
            // is the size less one. With stopAt = 2 the third call answers 1.
            return static_cast<int>(p->messages.size()) - 1 == p->stopAt ? 1 : kErrNone;
        }
    };
    // Per band: open, a first update, one update per MCU row, close.
    {
        Compressor jpeg(kJPEG);
        Progress p;
        ICMProgressProcRecord record{Progress::Proc, reinterpret_cast<RefConType>(&p)};
        const auto r = jpeg.Compress(Crop(32, 16), 32, 512, 0, nullptr, nullptr, &record, 0x1CCCC);
        ASSERT_EQ(kErrNone, r.status);
        // 16 lines at 4:2:0 are a single row of MCUs, so there is one update after the first: open
        // (0), two updates (1) and close (2).
        EXPECT_EQ(p.messages, (std::vector<int>{0, 1, 1, 2}));
        Handle desc = vistrel::test::HandleOf(r.description);
        Handle gama = nullptr;
        ASSERT_EQ(kErrNone, GetImageDescriptionExtension(desc, &gama, FourCC("gama"), 1));
        ASSERT_EQ(GetHandleSize(gama), 4);
        // The gamma comes back in the description as a big-endian copy of the value set on the
        // pixel map.
        EXPECT_EQ(LoadBE32(reinterpret_cast<uint8_t*>(*gama)), 0x1CCCCu);
        DisposeHandle(gama);
        DisposeHandle(desc);
    }
    // A procedure that asks to stop: -8967, at the start or after a row.
    for (int stop : {0, 2, 3}) {
        Compressor jpeg(kJPEG);
        Progress p;
        p.stopAt = stop;
        ICMProgressProcRecord record{Progress::Proc, reinterpret_cast<RefConType>(&p)};
        EXPECT_EQ(kErrCodecProgressAbort,
                  jpeg.Compress(Crop(32, 16), 32, 512, 0, nullptr, nullptr, &record).status)
            << stop;
    }
}

// ---- The component --------------------------------------------------------------------------------------

TEST(JPEGCompressorComponent, SelectorsAndPrivateCalls) {
    // Opened together because some private calls are accepted by 'jpeg' and refused by 'mjpb'.
    Compressor jpeg(kJPEG), mjpb(kMJPB);
    for (SInt16 s : {SInt16(0x100), SInt16(0x101), SInt16(0x102), SInt16(0x103), SInt16(0x15), SInt16(0x04)})
        EXPECT_EQ(1, CallComponentCanDo(jpeg.ci(), s)) << s;
    for (SInt16 s : {SInt16(0x05), SInt16(0x104), SInt16(0x0E)})
        EXPECT_EQ(0, CallComponentCanDo(jpeg.ci(), s)) << s;
    EXPECT_EQ(static_cast<VYStatus>(kJPEGCompressorVersion), CallComponentVersion(jpeg.ci()));
    EXPECT_EQ(kErrNone, VYPhotoSetSampling(jpeg.ci(), 2, 1, 1, 1, 1, 1));
    // A luma sampling of 1 x 2 is refused, and so is a chroma sampling above 1 x 1 on the next
    // line.
    EXPECT_EQ(kErrParam, VYPhotoSetSampling(jpeg.ci(), 1, 2, 1, 1, 1, 1));
    EXPECT_EQ(kErrParam, VYPhotoSetSampling(jpeg.ci(), 2, 2, 2, 1, 1, 1));
    EXPECT_EQ(kErrBadComponentSelector, VYPhotoSetRestartInterval(mjpb.ci(), 4));
    // There are two quantisation tables, numbered 0 and 1.
    EXPECT_EQ(kErrParam, VYPhotoDefineQuantizationTable(jpeg.ci(), 2, nullptr));
    // Entry i counts the codes of length i + 1. There is no unused first entry as in the codec's
    // own arrays.
    const UInt8 counts[16] = {0, 3};  // three codes of length 2
    const UInt8 values[3] = {0, 1, 16};
    EXPECT_EQ(kErrParam, VYPhotoDefineHuffmanTable(jpeg.ci(), 0, 1, counts, values));  // DC symbol 16
    // One bit can tell only two codes apart, so three codes of length 1 cannot exist.
    const UInt8 overfull[16] = {3};  // three codes of length 1
    EXPECT_EQ(kErrParam, VYPhotoDefineHuffmanTable(jpeg.ci(), 0, 0, overfull, values));
    CodecInfo info{};
    ASSERT_EQ(kErrNone, ImageCodecGetCodecInfo(jpeg.ci(), &info));
    // A Pascal string: the first byte is the length and the characters follow without a
    // terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.bytes + 1), info.bytes[0]), "JPEG");
    EXPECT_EQ(kErrParam, ImageCodecGetCodecInfo(jpeg.ci(), nullptr));
    // The sampling set is what the image uses.
    const auto r = jpeg.Compress(Crop(32, 16), 32, 512);
    ASSERT_EQ(kErrNone, r.status);
    // 2 x 1 from the one accepted call. The refused calls after it changed nothing, and quality
    // 512 alone would have given 2 x 2. The temporary vector lives until the end of this
    // statement.
    EXPECT_EQ(Find(Segments(r.data), 0xC0)->body[7], 0x21);
}

TEST(JPEGCompressorComponent, ClientTables) {
    // Client quantisation tables replace the computed ones in DQT and in the coder.
    Compressor jpeg(kJPEG);
    // Two ramps, one rising and one falling, so that swapped tables or a wrong order of steps
    // would show.
    UInt8 q0[64], q1[64];
    for (int i = 0; i < 64; ++i) {
        q0[i] = static_cast<UInt8>(1 + i);
        q1[i] = static_cast<UInt8>(100 - i);
    }
    ASSERT_EQ(kErrNone, VYPhotoDefineQuantizationTable(jpeg.ci(), 0, q0));
    ASSERT_EQ(kErrNone, VYPhotoDefineQuantizationTable(jpeg.ci(), 1, q1));
    auto r = jpeg.Compress(Crop(48, 32));
    ASSERT_EQ(kErrNone, r.status);
    const auto segs1 = Segments(r.data);
    const Segment* dqt = Find(segs1, 0xDB);
    ASSERT_NE(dqt, nullptr);
    // The client passes its steps in natural order and the file holds them in zigzag order. The
    // second table starts at byte 66: 65 for the first table and 1 for its own number.
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(dqt->body[1 + k], q0[JPEGNaturalIndex(k)]);
        EXPECT_EQ(dqt->body[66 + k], q1[JPEGNaturalIndex(k)]);
    }
    EXPECT_EQ(ReadWithLibjpeg(r.data).warnings, 0);
    // A client AC table that lacks end of block: the image cannot be coded with it.
    UInt8 values[162];
    std::memcpy(values, tables.acLuminanceValues, 162);
    // Entry 3 of the standard luminance table is symbol 0, end of block. It is overwritten here
    // with a symbol that the table already contains.
    values[3] = 0xFA;
    // Starts at entry 1 of the codec's counts, because the call wants 16 counts and no unused
    // first one. The incomplete table is accepted here and refused only when an image is
    // compressed.
    ASSERT_EQ(kErrNone, VYPhotoDefineHuffmanTable(jpeg.ci(), 0, 0, tables.acLuminanceBits + 1, values));
    EXPECT_EQ(kErrParam, jpeg.Compress(Crop(48, 32)).status);
    // A complete client table is written in DHT and used.
    ASSERT_EQ(kErrNone, VYPhotoDefineHuffmanTable(jpeg.ci(), 0, 0, tables.acChrominanceBits + 1,
                                               tables.acChrominanceValues));
    r = jpeg.Compress(Crop(48, 32));
    ASSERT_EQ(kErrNone, r.status);
    const auto segs2 = Segments(r.data);
    const Segment* dht = Find(segs2, 0xC4);
    ASSERT_NE(dht, nullptr);
    // The first AC table lies behind the two DC tables, each of 1 + 16 + 12 bytes, which makes 58.
    // Its symbols start 17 bytes further on.
    const size_t ac0 = 2 * (17 + 12);
    EXPECT_EQ(dht->body[ac0], 0x10);
    EXPECT_TRUE(std::equal(tables.acChrominanceValues, tables.acChrominanceValues + 162,
                           dht->body.begin() + ac0 + 17));
    const Reading read = ReadWithLibjpeg(r.data);
    // libjpeg decodes with the table from the file, so a clean reading shows that the coder used
    // the same table that was written.
    EXPECT_EQ(read.warnings, 0);
    EXPECT_GE(PSNR(Luma(read.pixels, 0, 3), Luma(Crop(48, 32).argb, 1, 4)), 30);
    // Either pointer null brings the standard table back.
    ASSERT_EQ(kErrNone, VYPhotoDefineHuffmanTable(jpeg.ci(), 0, 0, nullptr, nullptr));
    // The client's quantisation tables are still in force here. Just the Huffman table was reset.
    r = jpeg.Compress(Crop(48, 32));
    ASSERT_EQ(kErrNone, r.status);
    EXPECT_TRUE(std::equal(tables.acLuminanceValues, tables.acLuminanceValues + 162,
                           Find(Segments(r.data), 0xC4)->body.begin() + ac0 + 17));
}

// Each pair gives a table's precision and number byte and its first step. The other steps count up
// from it, in the order they have in the file.
Bytes DQTSegment(std::initializer_list<std::pair<UInt8, UInt8>> tablesAndFill) {
    Bytes s{0xFF, 0xDB, 0, 0};
    for (const auto& [pq, fill] : tablesAndFill) {
        s.push_back(pq);
        for (int k = 0; k < 64; ++k)
            s.push_back(static_cast<UInt8>(fill + k));
    }
    // Filled in at the end, when the size is known. The marker is not counted: one table gives 2 +
    // 65 = 67.
    StoreBE16(&s[2], static_cast<UInt16>(s.size() - 2));
    return s;
}

TEST(JPEGCompressorComponent, QuantisationTablesFromSettings) {
    Compressor jpeg(kJPEG);
    // Two segments of one table each define both tables.
    Bytes jpqt = DQTSegment({{0x00, 2}});
    const Bytes second = DQTSegment({{0x01, 9}});
    jpqt.insert(jpqt.end(), second.begin(), second.end());
    ASSERT_NO_FATAL_FAILURE(SetAtoms(jpeg.ci(), {{FourCC("jpqt"), jpqt}}));
    auto r = jpeg.Compress(Crop(32, 16));
    ASSERT_EQ(kErrNone, r.status);
    const auto segs3 = Segments(r.data);
    const Segment* dqt = Find(segs3, 0xDB);
    ASSERT_NE(dqt, nullptr);
    // The steps were written in file order and come back in file order, so no index conversion is
    // needed.
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(dqt->body[1 + k], 2 + k);
        EXPECT_EQ(dqt->body[66 + k], 9 + k);
    }
    // GetSettings gives the data back.
    Handle s = NewHandle(0);
    ASSERT_EQ(kErrNone, ImageCodecGetSettings(jpeg.ci(), s));
    const VYAtom atom = VYFindChildByID(s, kParentAtomIsContainer, FourCC("jpqt"), 1, nullptr);
    ASSERT_NE(atom, 0);
    int32_t size = 0;
    Ptr at = nullptr;
    ASSERT_EQ(kErrNone, VYGetAtomDataPtr(s, atom, &size, &at));
    // The same bytes as were set, still as two segments and not merged into one.
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(at), reinterpret_cast<uint8_t*>(at) + size), jpqt);
    DisposeHandle(s);
    // Malformed sequences define nothing: a precision byte of 0x10, a bad length, a bad marker.
    Bytes badLength = DQTSegment({{0x00, 50}});
    // Gives 66 where the table needs 67.
    badLength[3] -= 1;
    Bytes badMarker = DQTSegment({{0x00, 50}});
    badMarker[1] = 0xC4;
    for (const Bytes& bad : {DQTSegment({{0x10, 50}}), badLength, badMarker, Bytes{0xFF, 0xDB}}) {
        Compressor fresh(kJPEG);
        // SetSettings reports the bad data, but the instance stays usable and compresses with the
        // tables of its quality.
        ASSERT_NO_FATAL_FAILURE(SetAtoms(fresh.ci(), {{FourCC("jpqt"), bad}}, kErrCodecBadData));
        r = fresh.Compress(Crop(32, 16));
        ASSERT_EQ(kErrNone, r.status);
        EXPECT_EQ(Find(Segments(r.data), 0xDB)->body[1], 7);  // the quality's own table
    }
    // A container without the 'sean' root changes nothing.
    Handle junk = NewHandle(24);
    std::memset(*junk, 0, 24);
    EXPECT_EQ(kErrNone, ImageCodecSetSettings(jpeg.ci(), junk));
    DisposeHandle(junk);
}

TEST(JPEGCompressorComponent, SettingsAtomsAndText) {
    // Which atoms each type writes.
    struct Case {
        OSType type;
        bool fields, rtpj;
    };
    // 'jpeg' has no field atoms, 'mjpb' has no streaming mode, and 'mjpa' has both.
    for (const Case& c : {Case{kJPEG, false, true}, Case{kMJPA, true, true}, Case{kMJPB, true, false}}) {
        Compressor comp(c.type);
        Handle s = NewHandle(0);
        ASSERT_EQ(kErrNone, ImageCodecGetSettings(comp.ci(), s));
        EXPECT_EQ(c.fields, VYFindChildByID(s, kParentAtomIsContainer, FourCC("fiel"), 1, nullptr) != 0);
        EXPECT_EQ(c.fields, VYFindChildByID(s, kParentAtomIsContainer, FourCC("fdom"), 1, nullptr) != 0);
        EXPECT_EQ(c.rtpj, VYFindChildByID(s, kParentAtomIsContainer, FourCC("rtpj"), 1, nullptr) != 0);
        // Exif data is written back only when a client has set some, and a new instance has none.
        EXPECT_EQ(0, VYFindChildByID(s, kParentAtomIsContainer, FourCC("exdi"), 1, nullptr));
        DisposeHandle(s);
    }
    // 'mjpa', two fields, top first, mode 1: three lines.
    Compressor mjpa(kMJPA);
    ASSERT_NO_FATAL_FAILURE(
        SetAtoms(mjpa.ci(), {{FourCC("fiel"), {2}}, {FourCC("fdom"), {1}}, {FourCC("rtpj"), {1}}}));
    Handle text = nullptr;
    ASSERT_EQ(kErrNone, ImageCodecGetSettingsAsText(mjpa.ci(), &text));
    // The text has no closing zero, so its length comes from the handle. Lines end in a carriage
    // return.
    std::string t(reinterpret_cast<char*>(*text), static_cast<size_t>(GetHandleSize(text)));
    DisposeHandle(text);
    EXPECT_EQ(t,
              "Fields: 2\rField order: top field first\rStreaming (RTP) friendly: a restart marker every row "
              "of blocks\r");
    // One field, bottom first, mode 2 for 'jpeg' (which has no fields): one line.
    Compressor jpeg(kJPEG);
    ASSERT_NO_FATAL_FAILURE(SetAtoms(jpeg.ci(), {{FourCC("rtpj"), {2}}}));
    ASSERT_EQ(kErrNone, ImageCodecGetSettingsAsText(jpeg.ci(), &text));
    t.assign(reinterpret_cast<char*>(*text), static_cast<size_t>(GetHandleSize(text)));
    DisposeHandle(text);
    EXPECT_EQ(t, "Streaming (RTP) friendly: no restart markers\r");
    // Mode 1 puts a restart marker after every row of MCUs.
    const auto r = jpeg.Compress(Crop(64, 32));
    ASSERT_EQ(kErrNone, r.status);
    // Mode 2 writes none, mode 1 one per row of MCUs: 64 / 16 = 4.
    EXPECT_EQ(Find(Segments(r.data), 0xDD), nullptr);
    ASSERT_NO_FATAL_FAILURE(SetAtoms(jpeg.ci(), {{FourCC("rtpj"), {1}}}));
    const auto r1 = jpeg.Compress(Crop(64, 32));
    ASSERT_NE(Find(Segments(r1.data), 0xDD), nullptr);
    EXPECT_EQ(LoadBE16(Find(Segments(r1.data), 0xDD)->body.data()), 4);
}

TEST(JPEGCompressorComponent, MaximumSizes) {
    Compressor jpeg(kJPEG), mjpa(kMJPA);
    // The field has half the frame's height, as each field of a 480-line frame does.
    const Rect frame{0, 0, 480, 720}, field{0, 0, 240, 720};
    int32_t a = 0, f = 0;
    ASSERT_EQ(kErrNone, ImageCodecGetMaxCompressionSize(mjpa.ci(), nullptr, &frame, 24, 512, &a));
    ASSERT_EQ(kErrNone, ImageCodecGetMaxCompressionSize(jpeg.ci(), nullptr, &field, 24, 512, &f));
    // Motion-JPEG needs room for two complete fields, each with its own headers.
    EXPECT_EQ(a, 2 * f);
    // Half of the scan bound for colour and, further down, a quarter for grey, plus the same fixed
    // amount for the headers.
    EXPECT_EQ(f, (MAX_SCAN_SIZE(720, 240, 512) >> 1) + 1476);
    int32_t grey = 0;
    ASSERT_EQ(kErrNone, ImageCodecGetMaxCompressionSize(jpeg.ci(), nullptr, &field, 40, 512, &grey));
    EXPECT_EQ(grey, (MAX_SCAN_SIZE(720, 240, 512) >> 2) + 1476);
    // Depth 16 is refused, so the value left in grey is not looked at.
    EXPECT_EQ(kErrParam, ImageCodecGetMaxCompressionSize(jpeg.ci(), nullptr, &field, 16, 512, &grey));
}

TEST(JPEGCompressorComponent, ExtractAndCombineFields) {
    // Two frames with different pictures; fields picked by the flag bits.
    Compressor mjpa(kMJPA);
    const Picture p1 = Crop(32, 32);
    Picture p2 = p1;
    // Inverts the red byte of each pixel, which makes the second frame's fields differ from the
    // first's while the size stays the same.
    for (size_t i = 1; i < p2.argb.size(); i += 4)
        p2.argb[i] = static_cast<uint8_t>(255 - p2.argb[i]);
    const auto f1 = mjpa.Compress(p1), f2 = mjpa.Compress(p2);
    ASSERT_EQ(kErrNone, f1.status);
    ASSERT_EQ(kErrNone, f2.status);
    const auto fields1 = Fields(f1.data, kMJPA), fields2 = Fields(f2.data, kMJPA);
    ASSERT_EQ(fields1.size(), 2u);
    ASSERT_EQ(fields2.size(), 2u);
    Handle d1 = vistrel::test::HandleOf(f1.description), d2 = vistrel::test::HandleOf(f2.description);
    Handle out = vistrel::test::HandleOf(f1.description);
    // Leaves out the field header and what precedes it, because its sizes and offsets may change
    // when a field is moved. What follows the header must be copied unchanged.
    auto fieldBytes = [](const Bytes& frame, const Field& f) {
        return Bytes(frame.begin() + f.header + kMJPGHeaderSize, frame.begin() + f.start + f.size);
    };
    struct Case {
        int32_t flags;
        int first, second;  // 0, 1: frame 1's fields; 2, 3: frame 2's
    };
    // The low four flag bits pick from frame 1 and the high four from frame 2. Within each group
    // the bits mean: first field to first place, first to second, second to first, second to
    // second. In the last case 0x01 and 0x40 both ask for the first place, and frame 2's field is
    // the one expected.
    for (const Case& c : {Case{0x01 | 0x08, 0, 1}, Case{0x03, 0, 0}, Case{0x04 | 0x02, 1, 0},
                          Case{0x10 | 0x80, 2, 3}, Case{0x01 | 0x40 | 0x08, 3, 1}}) {
        SCOPED_TRACE(c.flags);
        // Room for both frames is enough for any two of their fields.
        Bytes combined(f1.data.size() + f2.data.size());
        int32_t size = 0;
        ASSERT_EQ(kErrNone, ImageCodecExtractAndCombineFields(
                             mjpa.ci(), c.flags, const_cast<uint8_t*>(f1.data.data()),
                             static_cast<int32_t>(f1.data.size()), d1, const_cast<uint8_t*>(f2.data.data()),
                             static_cast<int32_t>(f2.data.size()), d2, combined.data(), &size, out));
        combined.resize(static_cast<size_t>(size));
        const auto got = Fields(combined, kMJPA);
        ASSERT_EQ(got.size(), 2u);
        const Field* src[4] = {&fields1[0], &fields1[1], &fields2[0], &fields2[1]};
        const Bytes* frame[4] = {&f1.data, &f1.data, &f2.data, &f2.data};
        EXPECT_EQ(fieldBytes(combined, got[0]), fieldBytes(*frame[c.first], *src[c.first]));
        EXPECT_EQ(fieldBytes(combined, got[1]), fieldBytes(*frame[c.second], *src[c.second]));
        // The offsets are those of the new frame: the first field leads to the second and the
        // second ends the chain, even when a field changed its place.
        EXPECT_EQ(got[0].next, got[0].padded);
        EXPECT_EQ(got[1].next, 0u);
        EXPECT_EQ(static_cast<size_t>(size), got[0].padded + got[1].padded);
    }
    // A truncated frame, no field chosen, a description of another size, 'jpeg'.
    Bytes combined(f1.data.size() * 2);
    int32_t size = 0;
    EXPECT_EQ(kErrCodecBadData,
              ImageCodecExtractAndCombineFields(mjpa.ci(), 0x03, const_cast<uint8_t*>(f1.data.data()), 30, d1,
                                                nullptr, 0, nullptr, combined.data(), &size, out));
    // Flag 0x01 names a field for the first place and none for the second.
    EXPECT_EQ(kErrCodecBadData,
              ImageCodecExtractAndCombineFields(mjpa.ci(), 0x01, const_cast<uint8_t*>(f1.data.data()),
                                                static_cast<int32_t>(f1.data.size()), d1, nullptr, 0, nullptr,
                                                combined.data(), &size, out));
    Handle odd = vistrel::test::HandleOf(f1.description);
    // Changes the height from 32 to 31 in the description alone. The frame's data stays as it was.
    StoreBE16(reinterpret_cast<uint8_t*>(*odd) + kIDHeight, 31);
    EXPECT_EQ(kErrCodecUnimplemented,
              ImageCodecExtractAndCombineFields(mjpa.ci(), 0x03, const_cast<uint8_t*>(f1.data.data()),
                                                static_cast<int32_t>(f1.data.size()), odd, nullptr, 0,
                                                nullptr, combined.data(), &size, odd));
    // Sizes and offsets from the frame are bounded by it: a padded size past the frame's end, an offset to
    // the next field past it, a field header cut off by the frame's end (each frame in a block of exactly
    // its size).
    struct Hostile {
        const char* what;
        size_t keep;  // bytes of the frame kept
        int word;     // of the first field header changed, -1 none
        uint32_t value;
    };
    const Hostile hostile[] = {
        {"padded size past the end", f1.data.size(), kMJPGPaddedFieldSize, 0x7FFFFFF0},
        {"next field past the end", f1.data.size(), kMJPGOffsetToNextField, 0x7FFFFFF0},
        {"cut inside the first header", fields1[0].header + 20, -1, 0},
        {"cut inside the second field", fields1[1].start + 30, -1, 0},
    };
    for (const Hostile& h : hostile) {
        SCOPED_TRACE(h.what);
        // Allocated at exactly the kept length, so a memory checker can notice a read beyond it.
        std::unique_ptr<uint8_t[]> frame(new uint8_t[h.keep]);
        std::memcpy(frame.get(), f1.data.data(), h.keep);
        // Only the first field's header is changed, and only in the cases that keep the whole
        // frame.
        if (h.word >= 0) SetMJPGHeaderWord(frame.get() + fields1[0].header, h.word, h.value);
        std::vector<uint8_t> combined(2 * h.keep);
        int32_t size = 0;
        EXPECT_EQ(kErrCodecBadData, ImageCodecExtractAndCombineFields(
                                        mjpa.ci(), 0x09, frame.get(), static_cast<int32_t>(h.keep), d1,
                                        nullptr, 0, nullptr, combined.data(), &size, out));
    }
    Compressor jpeg(kJPEG);
    // 'jpeg' has no fields, and the call is not among those it knows.
    EXPECT_EQ(kErrBadComponentSelector,
              ImageCodecExtractAndCombineFields(jpeg.ci(), 0x03, const_cast<uint8_t*>(f1.data.data()),
                                                static_cast<int32_t>(f1.data.size()), d1, nullptr, 0, nullptr,
                                                combined.data(), &size, out));
    DisposeHandle(odd);
    DisposeHandle(d1);
    DisposeHandle(d2);
    DisposeHandle(out);
}

// The dialog answered click by click: OK stores the working values, Cancel leaves the instance.
struct Clicks {
    // The item numbers to answer with, in order. As the cases below show, 1 is OK and 2 is Cancel.
    std::vector<SInt16> items;
    size_t next = 0;
    std::vector<std::string> states;  // the controls' values and activity before each click
    // Called once for each answer the dialog needs. It records the controls first, so the last
    // entry of states shows the dialog just before it was closed.
    static SInt16 Respond(DialogRef dialog, RefConType refCon) {
        auto* c = reinterpret_cast<Clicks*>(refCon);
        std::string state;
        for (SInt16 item : {4, 5, 7, 8, 9, 10}) {
            VYControlHandle control = nullptr;
            // Items that this type's dialog does not have are left out, so the state strings of
            // the three types differ in length.
            if (GetDialogItemAsControl(dialog, item, &control) != kErrNone) continue;
            // For each control its number, then + or - for on or off, then x if it is inactive.
            // "8-x" is item 8, off and inactive.
            state += std::to_string(item) + (GetControlValue(control) ? "+" : "-") +
                     (IsControlActive(control) ? "" : "x") + " ";
        }
        c->states.push_back(state);
        // When the clicks run out the answer is Cancel, so a dialog that was not closed by them
        // still ends.
        return c->next < c->items.size() ? c->items[c->next++] : 2;
    }
};

TEST(JPEGCompressorComponent, SettingsDialog) {
    struct Case {
        OSType type;
        std::vector<SInt16> clicks;
        // For the settings a type does not have, the number here is not compared.
        UInt8 fields, top, mode;  // the instance's values afterwards
        std::string lastState;
    };
    const Case cases[] = {
        // Motion-JPEG A: mode on (one field, bottom first), then two fields (mode 2 would become 1).
        {kMJPA, {9, 10, 5, 1}, 2, 0, 1, "4- 5+ 7- 8+ 9+ 10- "},
        // Top first turns the mode off; one field disables the order.
        {kMJPA, {9, 5, 7, 4, 1}, 1, 1, 0, "4+ 5- 7+x 8-x 9- 10-x "},
        // Cancel leaves everything.
        {kMJPA, {9, 10, 2}, 2, 1, 0, "4+ 5- 7-x 8+x 9+ 10+ "},
        // 'jpeg': only the mode; a click on the inactive mode-2 box does nothing.
        {kJPEG, {10, 9, 10, 1}, 2, 1, 2, "9+ 10+ "},
        // 'mjpb': fields only.
        {kMJPB, {8, 4, 1}, 1, 0, 0, "4+ 5- 7-x 8+x "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clicks.size() << " clicks on " << c.type);
        Compressor comp(c.type);
        Clicks clicks{c.clicks, 0, {}};
        // The responder holds a pointer to the local clicks, so it is removed right after the
        // dialog and before clicks goes out of scope.
        VYSetDialogResponder(Clicks::Respond, reinterpret_cast<RefConType>(&clicks));
        Handle settings = NewHandle(0);
        EXPECT_EQ(kErrNone, ImageCodecRequestSettings(comp.ci(), settings, nullptr, nullptr));
        VYSetDialogResponder(nullptr, 0);
        ASSERT_FALSE(clicks.states.empty());
        // Checked in addition to the stored values, since a control may show something that is not
        // saved, such as the field order when there is one field.
        EXPECT_EQ(clicks.states.back(), c.lastState);
        Handle now = NewHandle(0);
        // Read from the instance, not from the handle given to the dialog, to see what the
        // instance itself has kept.
        ASSERT_EQ(kErrNone, ImageCodecGetSettings(comp.ci(), now));
        UInt8 v = 0;
        auto read = [&](OSType type) {
            const VYAtom atom = VYFindChildByID(now, kParentAtomIsContainer, type, 1, nullptr);
            // A value that no setting takes, so a missing atom fails the comparison and does not
            // pass as 0.
            v = 0xEE;
            if (atom) VYCopyAtomDataToPtr(now, atom, false, 1, &v, nullptr);
            return v;
        };
        if (c.type != kJPEG) {
            EXPECT_EQ(read(FourCC("fiel")), c.fields);
            // The atom holds 1 for top first and 2 for bottom first.
            EXPECT_EQ(read(FourCC("fdom")), c.top ? 1 : 2);
        }
        if (c.type != kMJPB) { EXPECT_EQ(read(FourCC("rtpj")), c.mode); }
        // OK wrote the settings into the handle; Cancel left it empty.
        const bool ok = c.clicks.back() == 1;
        EXPECT_EQ(ok, GetHandleSize(settings) > 0);
        // The sizes are compared, not the contents: the dialog's handle should hold the same set
        // of atoms as GetSettings writes.
        if (ok) { EXPECT_EQ(GetHandleSize(settings), GetHandleSize(now)); }
        DisposeHandle(now);
        DisposeHandle(settings);
    }
    // Without a responder the dialog is cancelled.
    Compressor mjpa(kMJPA);
    Handle settings = NewHandle(0);
    // A cancelled dialog is not an error. The empty handle is the sign that nothing was chosen.
    EXPECT_EQ(kErrNone, ImageCodecRequestSettings(mjpa.ci(), settings, nullptr, nullptr));
    EXPECT_EQ(GetHandleSize(settings), 0);
    DisposeHandle(settings);
}

}  // namespace
