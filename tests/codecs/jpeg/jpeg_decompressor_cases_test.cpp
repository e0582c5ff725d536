// The JPEG decompressor's edge cases: the preparation's answers, clip rectangles, data
// loading, progress, queued frames whose tables change, Motion-JPEG fields woven into a frame,
// FlashPix-style tiles with tables sent once and channels written unconverted, 'cmyk' from a
// YCCK file, compressed sizes and description equivalence. Pixels are compared with
// libjpeg-turbo's decode of the same data (or of each field).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "bundle/bundle.h"
#include "codecs/jpeg/jpeg_decompressor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "tests/codecs/jpeg/jpeg_reference.h"
#include "tests/support/icm_support.h"
#include "tests/support/jpeg_component.h"

namespace {

using jpeg_reference::ReadFixture;
using vistrel::test::Atom;
using vistrel::test::JPEGComponentOptions;
using vistrel::test::JPEGComponentResult;
using vistrel::test::JPEGDecompressor;

constexpr OSType kJPEG = FourCC("jpeg");

// The payload of a one-word extension: BE32(1) gives the bytes 0, 0, 0, 1.
std::vector<uint8_t> BE32(uint32_t v) {
    std::vector<uint8_t> b(4);
    StoreBE32(b.data(), v);
    return b;
}

// The first list is taken by value, extended and returned, so the caller's vector is unchanged and
// calls can be nested.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies the visible part of each row and drops the padding up to rowBytes, so the result can be
// compared byte for byte with tightly packed references. The result must hold at least the given
// number of rows.
std::vector<uint8_t> Packed(const JPEGComponentResult& r, int width, int height, int bpp) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * bpp);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * width * bpp,
                    r.pixels.data() + static_cast<size_t>(y) * r.rowBytes, static_cast<size_t>(width) * bpp);
    return out;
}

// libjpeg-turbo's ARGB pixels for a fixture, tightly packed. A failed decode is recorded but does
// not stop the test, since this function returns a value; the size check in ExpectNear then
// catches the short vector. The two size pointers may be null.
std::vector<uint8_t> Reference(const std::string& file, int* w = nullptr, int* h = nullptr) {
    std::vector<uint8_t> want;
    int width = 0, height = 0;
    EXPECT_TRUE(jpeg_reference::Decode(ReadFixture(file), TJPF_ARGB, &want, &width, &height)) << file;
    if (w != nullptr) *w = width;
    if (h != nullptr) *h = height;
    return want;
}

void ExpectNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, const std::string& what,
                double floor = 45.0) {
    // A size mismatch ends this helper before the channel loops index both vectors. It does not
    // end the calling test, which goes on to its next check.
    ASSERT_EQ(got.size(), want.size()) << what;
    // Alpha has to match exactly. The three colours are judged by signal-to-noise ratio, because
    // two correct decoders may round a sample differently.
    EXPECT_EQ(jpeg_reference::MaxDifference(got, want, 0, 4), 0) << what << " alpha";
    for (int ch = 1; ch < 4; ++ch)
        EXPECT_GE(jpeg_reference::PSNR(got, want, ch, 4), floor) << what << " channel " << ch;
}

// ---- The preparation --------------------------------------------------------------------

struct PreflightCase {
    const char* what;
    OSType subtype;
    // The depth stated in the image description: 24 for colour, 40 for grey, 32 where the colour
    // space needs it.
    int16_t depth;
    OSType format;
    std::vector<uint8_t> extensions;
    // 16.16 fixed point, so 0x8000 draws the picture at half height.
    Fixed verticalScale;
    bool dataProc;
    VYStatus status;
    int16_t wantedSize;
    std::vector<OSType> wanted;
    // The smallest band the codec accepts. 16 lets it draw piece by piece; 48 is the full height
    // of the test picture, which means one single band.
    int16_t bandMin;
    // The buffer height the codec asks for, or 0 when it makes no such request.
    int32_t requestedHeight;
};

// Reports success without supplying anything. It is used where the mere presence of a loading
// procedure decides the answer.
VYStatus NoLoad(Ptr*, int32_t, RefConType) {
    return kErrNone;
}

TEST(ComponentPreflight, Answers) {
    const std::vector<OSType> yuv{FourCC("2vuy"), FourCC("yuvu"), FourCC("yuvs"), FourCC("r408"),
                                  FourCC("v408")};
    // The first byte is the number of fields and the second their order.
    const std::vector<uint8_t> twoFields = Atom(FourCC("fiel"), {2, 0});
    // The rows vary one thing at a time from a plain 24-bit picture drawn as 32. The half-height
    // row is the one that asks for a buffer of 24 lines, since a single field is enough there; the
    // same two fields at full height ask for nothing. A loading procedure is accepted for 'jpeg'
    // and refused for Motion-JPEG.
    const std::vector<PreflightCase> cases = {
        {"colour to 32", kJPEG, 24, 32, {}, 0x10000, false, kErrNone, 32, yuv, 16, 0},
        {"grey to 32", kJPEG, 40, 32, {}, 0x10000, false, kErrNone, 32, yuv, 16, 0},
        {"grey to 16", kJPEG, 40, 16, {}, 0x10000, false, kErrNone, 40, yuv, 16, 0},
        {"colour to 16", kJPEG, 24, 16, {}, 0x10000, false, kErrNone, 16, yuv, 16, 0},
        {"depth 16", kJPEG, 16, 32, {}, 0x10000, false, kErrParam, 0, {}, 0, 0},
        {"'cmyk' colour space",
         kJPEG,
         32,
         FourCC("cmyk"),
         Atom(FourCC("cspc"), BE32(FourCC("cmyk"))),
         0x10000,
         false,
         kErrNone,
         0,
         {FourCC("cmyk")},
         16,
         0},
        {"progressive in one band", kJPEG, 24, 32, Atom(FourCC("prjp"), BE32(1)), 0x10000, false, kErrNone, 32,
         yuv, 48, 0},
        {"Motion-JPEG in one band", FourCC("mjpa"), 24, 32, {}, 0x10000, false, kErrNone, 32, yuv, 48, 0},
        {"two fields at half height", FourCC("mjpa"), 24, 32, twoFields, 0x8000, false, kErrNone, 32, yuv, 48,
         24},
        {"two fields at full height", FourCC("mjpb"), 24, 32, twoFields, 0x10000, false, kErrNone, 32, yuv, 48,
         0},
        {"data loading for Motion-JPEG",
         FourCC("mjpa"),
         24,
         32,
         {},
         0x10000,
         true,
         kErrCodecAborted,
         32,
         yuv,
         48,
         0},
        {"data loading for 'jpeg'", kJPEG, 24, 32, {}, 0x10000, true, kErrNone, 32, yuv, 16, 0},
    };
    for (const PreflightCase& c : cases) {
        JPEGDecompressor codec(c.subtype);
        JPEGComponentOptions o;
        o.subtype = c.subtype;
        o.depth = c.depth;
        o.format = c.format;
        o.extensions = c.extensions;
        // Stops after the preparation, which is why empty data can be passed below.
        o.decode = false;
        // The first two columns are 16.16 and the last 2.30, so 0x40000000 is 1.0. Just the
        // vertical scale differs between cases.
        const MatrixRecord m{{{0x10000, 0, 0}, {0, c.verticalScale, 0}, {0, 0, 0x40000000}}};
        o.matrix = &m;
        o.destinationHeight = 48;
        if (c.dataProc) o.dataProc = {NoLoad, 0};
        const JPEGComponentResult r = codec.Decode({}, 64, 48, o);
        EXPECT_EQ(r.prepare, c.status) << c.what;
        // After a refusal the capabilities carry no answer worth comparing.
        if (c.status != kErrNone) continue;
        EXPECT_EQ(r.caps.wantedPixelSize, c.wantedSize) << c.what;
        EXPECT_EQ(r.wanted, c.wanted) << c.what;
        EXPECT_EQ(r.caps.bandMin, c.bandMin) << c.what;
        // The codec claims scaling just for the case in which it takes on the halving itself by
        // drawing one field.
        EXPECT_EQ(r.caps.flags & kCodecCanScale, c.requestedHeight != 0 ? kCodecCanScale : 0) << c.what;
        EXPECT_EQ(r.requestedBufferHeight, c.requestedHeight) << c.what;
        if (c.requestedHeight != 0) {
            // The comparison uses the mask itself, so both bits have to be set together with the
            // height request.
            EXPECT_EQ(r.caps.flags & 0x800001, 0x800001) << c.what;
        }
        if (c.bandMin == 48 && c.subtype == kJPEG) {
            // For the progressive 'jpeg' case all three bits of this mask have to be clear.
            EXPECT_EQ(r.caps.flags & 0x32000, 0) << c.what;
        }
    }
}

// ---- Clip rectangles ----------------------------------------------------------------------

TEST(ComponentClip, DrawsOnlyInsideTheMask) {
    struct ClipCase {
        const char* file;
        // Half open, like every Rect here: the bottom row and the right column are not part of the
        // clip.
        Rect clip;  // top, left, bottom, right
    };
    for (const ClipCase& c : {
             ClipCase{"420_64x48.jpg", {0, 20, 48, 40}},   // left 20, right 40 on 64 wide
             ClipCase{"420_64x48.jpg", {24, 0, 48, 64}},   // below the first band
             ClipCase{"420_64x48.jpg", {3, 5, 30, 59}},    // every edge inside an MCU
             ClipCase{"420_64x48.jpg", {0, 0, 16, 64}},    // the first band only
             ClipCase{"420_100x50.jpg", {17, 3, 49, 97}},  // over the right and bottom edge MCUs
             ClipCase{"odd_422.jpg", {5, 9, 28, 36}},
             ClipCase{"prog_approx.jpg", {3, 5, 30, 59}},  // progressive
         }) {
        int w = 0, h = 0;
        // The reference is the whole picture; the loop below picks the clipped part out of it.
        const std::vector<uint8_t> full = Reference(c.file, &w, &h);
        JPEGDecompressor codec(kJPEG);
        JPEGComponentOptions o;
        // The options hold the handle and do not own it, so the region has to stay alive until
        // Decode has returned and is disposed of by hand afterwards.
        RgnHandle mask = NewRgn();
        RectRgn(mask, &c.clip);
        o.mask = mask;
        const JPEGComponentResult r =
            codec.Decode(ReadFixture(c.file), static_cast<int16_t>(w), static_cast<int16_t>(h), o);
        DisposeRgn(mask);
        const std::string what = std::string(c.file) + " clip " + std::to_string(c.clip.top) + "," +
                                 std::to_string(c.clip.left) + "," + std::to_string(c.clip.bottom) + "," +
                                 std::to_string(c.clip.right);
        ASSERT_EQ(r.decode, kErrNone) << what;
        EXPECT_EQ(r.caps.flags & kCodecCanClipRectangular, kCodecCanClipRectangular);
        const std::vector<uint8_t> got = Packed(r, w, h, 4);
        // Just the pixels inside the clip are gathered for the comparison. For the clip {3, 5, 30,
        // 59} that is 27 rows of 54 pixels; measuring over the full frame would let untouched
        // pixels hide an error.
        std::vector<uint8_t> inside, want;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t at = (static_cast<size_t>(y) * w + x) * 4;
                const bool in = y >= c.clip.top && y < c.clip.bottom && x >= c.clip.left && x < c.clip.right;
                if (in) {
                    inside.insert(inside.end(), got.begin() + at, got.begin() + at + 4);
                    want.insert(want.end(), full.begin() + at, full.begin() + at + 4);
                } else {
                    // The buffer starts as zeros, and a drawn pixel has an alpha of 255, so even a
                    // black pixel drawn outside would be seen here.
                    ASSERT_EQ(LoadBE32(got.data() + at), 0u) << what << " drew outside at " << x << "," << y;
                }
            }
        }
        ExpectNear(inside, want, what);
    }
}

// ---- Data loading and progress ---------------------------------------------------------------

// A data-loading procedure over a window of the file: each request moves what is left of the
// window to its start and fills it from the file, as a reader of a file does.
struct Loader {
    // Keeps a reference to the file, which must therefore outlive the loader, and owns the window.
    // The window already holds the start of the file before the codec makes its first request.
    Loader(const std::vector<uint8_t>& f, size_t size) : file(f), window(size) { Fill(0); }
    // Clearing first leaves zeros after the end of the file when less than a full window remains.
    // An offset at or past the end gives a window of zeros and no copy.
    void Fill(size_t offset) {
        base = offset;
        std::fill(window.begin(), window.end(), 0);
        if (offset < file.size())
            std::memcpy(window.data(), file.data() + offset, std::min(window.size(), file.size() - offset));
    }
    // The decoder hands in its read position, and the distance from the window's start is what it
    // has used up. With a window of 4096 and a position 3000 bytes in, the new window starts 3000
    // bytes further into the file, so the 1096 unread bytes come first. The position is then moved
    // back to the window's start.
    static VYStatus Proc(Ptr* dataP, int32_t bytes, RefConType refCon) {
        auto* l = reinterpret_cast<Loader*>(refCon);
        ++l->requests;
        // Counts requests from 1, so a failAfter of 30 answers thirty of them and fails the
        // thirty-first.
        if (l->failAfter >= 0 && l->requests > l->failAfter) return kErrEOF;
        if (dataP == nullptr || *dataP == nullptr) return kErrParam;
        const ptrdiff_t at = reinterpret_cast<uint8_t*>(*dataP) - l->window.data();
        // Refuses a position outside the window and a request larger than the window, which no
        // refill could satisfy. A position exactly at the end is allowed: everything has been
        // read.
        if (at < 0 || static_cast<size_t>(at) > l->window.size() ||
            bytes > static_cast<int32_t>(l->window.size()))
            return kErrParam;
        l->Fill(l->base + static_cast<size_t>(at));
        *dataP = reinterpret_cast<Ptr>(l->window.data());
        return kErrNone;
    }
    const std::vector<uint8_t>& file;
    std::vector<uint8_t> window;
    size_t base = 0;
    int requests = 0;
    // A negative value means that the procedure does not fail by itself.
    int failAfter = -1;
};

TEST(ComponentDataLoading, WindowsOfTheFile) {
    struct LoadCase {
        const char* file;
        size_t window;
        int failAfter;
        VYStatus status;
    };
    // The file and window sizes are paired so that requests occur at different points of the
    // decode. The failing rows expect kErrCodecAborted whatever error the procedure itself
    // returned.
    for (const LoadCase& c : {
             LoadCase{"420_100x50.jpg", 4096, -1, kErrNone},   // requests before every MCU
             LoadCase{"420_100x50.jpg", 65536, -1, kErrNone},  // requests before every MCU row
             LoadCase{"big_restart.jpg", 4096, -1, kErrNone},
             LoadCase{"prog_approx.jpg", 4096, -1, kErrNone},             // progressive: every k + 1 blocks
             LoadCase{"420_64x48.jpg", 1000, -1, kErrCodecAborted},    // below one MCU's estimate (2901)
             LoadCase{"420_100x50.jpg", 4096, 30, kErrCodecAborted},   // the procedure fails among MCUs
             LoadCase{"prog_approx.jpg", 4096, 40, kErrCodecAborted},  // among blocks of a scan
         }) {
        const std::vector<uint8_t> file = ReadFixture(c.file);
        int w = 0, h = 0;
        const std::vector<uint8_t> want = Reference(c.file, &w, &h);
        Loader loader(file, c.window);
        loader.failAfter = c.failAfter;
        JPEGDecompressor codec(kJPEG);
        JPEGComponentOptions o;
        o.dataProc = {Loader::Proc, reinterpret_cast<RefConType>(&loader)};
        // The codec is given the window and its size and not the file, so bytes beyond the window
        // can reach it just through the procedure.
        const JPEGComponentResult r = codec.Decode(loader.window.data(), loader.window.size(),
                                                   static_cast<int16_t>(w), static_cast<int16_t>(h), o);
        const std::string what = std::string(c.file) + " window " + std::to_string(c.window);
        EXPECT_EQ(r.decode, c.status) << what;
        // Shows that the procedure took part; without this a decode from the first window alone
        // would pass.
        EXPECT_GT(loader.requests, 0) << what;
        if (c.status == kErrNone) ExpectNear(Packed(r, w, h, 4), want, what);
    }
}

struct ProgressLog {
    std::vector<std::pair<int16_t, Fixed>> calls;
    int stopAt = -1;
    // Records a call before deciding on it, so the refused call is in the log too. stopAt counts
    // from 1, and its default of -1 matches no call.
    static VYStatus Proc(int16_t message, Fixed completion, RefConType refCon) {
        auto* log = reinterpret_cast<ProgressLog*>(refCon);
        log->calls.push_back({message, completion});
        return static_cast<int>(log->calls.size()) == log->stopAt ? 1 : kErrNone;
    }
};

TEST(ComponentProgress, ReportsAndStops) {
    for (const char* file : {"420_100x50.jpg", "prog_approx.jpg"}) {
        int w = 0, h = 0;
        const std::vector<uint8_t> want = Reference(file, &w, &h);
        {
            // The first pass lets the decode run to its end and studies the order of the calls.
            ProgressLog log;
            JPEGDecompressor codec(kJPEG);
            JPEGComponentOptions o;
            o.progress = {ProgressLog::Proc, reinterpret_cast<RefConType>(&log)};
            const JPEGComponentResult r =
                codec.Decode(ReadFixture(file), static_cast<int16_t>(w), static_cast<int16_t>(h), o);
            ASSERT_EQ(r.decode, kErrNone) << file;
            ExpectNear(Packed(r, w, h, 4), want, file);
            // The base opens the report of every band and closes it (1 at 1.0, then 2); the
            // decoder's calls lie between: 1 with completion 1 first, then the fraction of the
            // band done after each MCU row, then 2.
            ASSERT_GE(log.calls.size(), 5u);
            using Call = std::pair<int16_t, Fixed>;
            EXPECT_EQ(log.calls.front(), (Call{0, 0})) << file;
            EXPECT_EQ(log.calls[log.calls.size() - 2], (Call{1, 0x10000})) << file;
            EXPECT_EQ(log.calls.back(), (Call{2, 0})) << file;
            int bands = 0;
            // Skips the opening call and the two closing ones, which were checked above. Writing
            // the bound as i + 2 avoids a subtraction on an unsigned size.
            for (size_t i = 1; i + 2 < log.calls.size(); ++i) {
                const Call& call = log.calls[i];
                // Message 1 with a completion of 1, the smallest step of the fixed-point number,
                // marks the start of a band. Counting these gives the number of bands: a picture
                // of 50 lines in bands of 16 needs (50 + 15) / 16 = 4.
                if (call == Call{1, 1}) {
                    ++bands;
                    continue;
                }
                // Message 1 carries a fraction between 0 and 1.0; the other messages carry 0.
                EXPECT_TRUE((call.first == 1 && call.second >= 0 && call.second <= 0x10000) ||
                            (call.first != 1 && call.second == 0))
                    << file << " call " << i << ": " << call.first << " " << call.second;
            }
            // Sequential frames in bands of 16 lines, a progressive one in its first band.
            EXPECT_EQ(bands, std::string(file) == "prog_approx.jpg" ? 1 : (h + 15) / 16) << file;
        }
        // Call 1 is the base's opening. Calls 2 to 4 reach into the decoding of the first band,
        // and a nonzero answer to any of these must end the decode with the progress error, not
        // with the value the procedure returned.
        for (int stopAt : {2, 3, 4}) {
            ProgressLog log;
            log.stopAt = stopAt;
            JPEGDecompressor codec(kJPEG);
            JPEGComponentOptions o;
            o.progress = {ProgressLog::Proc, reinterpret_cast<RefConType>(&log)};
            EXPECT_EQ(
                codec.Decode(ReadFixture(file), static_cast<int16_t>(w), static_cast<int16_t>(h), o).decode,
                kErrCodecProgressAbort)
                << file << " stopped at call " << stopAt;
        }
    }
}

// ---- Queued frames and their tables ------------------------------------------------------------

using DirectBands = vistrel::test::JPEGDirectBands;

// Begin reserves a frame, Draw decodes it and End releases it, and several frames may lie between
// Begin and End at once. They share one set of decoding tables, so the order of the calls below is
// the subject of the test and must be kept.
TEST(ComponentQueuedFrames, TablesThatChangeUnderQueuedFrames) {
    DirectBands d;
    // 420_64x48.jpg and 420.jpg carry the standard's tables, optimised.jpg tables of its own.
    DirectBands::Frame a{ReadFixture("420_64x48.jpg")}, b{ReadFixture("optimised.jpg")},
        c{ReadFixture("420.jpg")};
    ASSERT_EQ(d.Begin(&a, true), kErrNone);
    // The tables were already read at band start, so this frame can wait in the queue.
    EXPECT_TRUE(a.record.preParsed);
    EXPECT_FALSE(a.record.inhibit);
    // While a is in flight, a frame whose tables differ would change a's tables.
    EXPECT_EQ(d.Begin(&b, true), kErrCodecCantQueue);
    // A refused frame is ended as well, with the status it was given.
    d.End(&b, kErrCodecCantQueue);
    // c uses the same tables as a, so it may be queued while a is still waiting.
    ASSERT_EQ(d.Begin(&c, true), kErrNone);
    EXPECT_TRUE(c.record.preParsed);
    ASSERT_EQ(d.Draw(&a), kErrNone);
    ExpectNear(d.Pixels(), Reference("420_64x48.jpg"), "a");
    // After this c is still in flight: it was begun while a waited and has not been drawn.
    d.End(&a, kErrNone);
    // A frame without a frame time is not checked at band start and builds its tables as it draws...
    ASSERT_EQ(d.Begin(&b, false), kErrNone);
    EXPECT_FALSE(b.record.preParsed);
    // Its tables are not ready ahead of the draw, so the frame is marked as one that must not be
    // drawn out of turn.
    EXPECT_TRUE(b.record.inhibit);
    ASSERT_EQ(d.Draw(&b), kErrNone);
    // The pixels prove that b was drawn with its own tables, which replaced the ones c was checked
    // against.
    ExpectNear(d.Pixels(), Reference("optimised.jpg"), "b");
    d.End(&b, kErrNone);
    // ... so c, checked against the tables of its band start, finds them changed.
    EXPECT_EQ(d.Draw(&c), kErrCodecBadData);
    // c ends with the error. From here nothing is in flight, which the next step depends on.
    d.End(&c, kErrCodecBadData);
    // With nothing in flight, a frame is free to build its tables at band start.
    DirectBands::Frame e{ReadFixture("420.jpg")};
    ASSERT_EQ(d.Begin(&e, true), kErrNone);
    ASSERT_EQ(d.Draw(&e), kErrNone);
    ExpectNear(d.Pixels(), Reference("420.jpg"), "e");
    d.End(&e, kErrNone);
    // A progressive frame is marked for the base.
    DirectBands::Frame f{ReadFixture("prog_approx.jpg")};
    ASSERT_EQ(d.Begin(&f, true), kErrNone);
    EXPECT_TRUE(f.record.inhibit);
    d.End(&f, kErrNone);
}

// ---- Motion-JPEG fields ---------------------------------------------------------------------------

// The two fields' reference decodes (64 x 24 each) woven into 64 x 48: `firstOdd` puts the
// first field on the odd lines.
std::vector<uint8_t> Woven(bool firstOdd) {
    // Both fields are decoded by libjpeg-turbo as separate pictures, so the weave below is the
    // sole thing this helper adds.
    const std::vector<uint8_t> f0 = Reference("field0.jpg"), f1 = Reference("field1.jpg");
    std::vector<uint8_t> out(64 * 48 * 4);
    for (int y = 0; y < 48; ++y) {
        const bool fromFirst = (y % 2 == 1) == firstOdd;
        const std::vector<uint8_t>& f = fromFirst ? f0 : f1;
        std::memcpy(out.data() + y * 256, f.data() + (y / 2) * 256, 256);
    }
    return out;
}

struct FieldCase {
    OSType subtype;
    const char* file;
};

std::vector<uint8_t> FieldExtensions(OSType subtype, uint8_t flags) {
    // Two fields, with the order in the second byte: 0 puts the first field on the even lines and
    // 4 on the odd ones.
    std::vector<uint8_t> ext = Atom(FourCC("fiel"), {2, flags});
    // For 'avr ' the quantisation and Huffman tables are handed over as extensions of the
    // description, so both fixtures are added. The other kinds get the field extension alone.
    if (subtype == FourCC("avr ")) {
        ext = Concat(ext, Atom(FourCC("mjqt"), ReadFixture("fields_avr.mjqt")));
        ext = Concat(ext, Atom(FourCC("mjht"), ReadFixture("fields_avr.mjht")));
    }
    return ext;
}

TEST(ComponentFields, TwoFieldsWovenIntoTheFrame) {
    for (const FieldCase& c :
         {FieldCase{FourCC("mjpa"), "fields.mjpa"}, FieldCase{FourCC("mjpb"), "fields.mjpb"},
          FieldCase{FourCC("avr "), "fields.avr"}, FieldCase{FourCC("dmb1"), "fields.dmb1"}}) {
        const std::string name = c.file;
        // The data is the same for both orders; the description alone decides which lines the
        // first field lands on.
        for (uint8_t flags : {uint8_t{0}, uint8_t{0x04}}) {
            JPEGDecompressor codec(c.subtype);
            JPEGComponentOptions o;
            o.subtype = c.subtype;
            o.extensions = FieldExtensions(c.subtype, flags);
            const JPEGComponentResult r = codec.Decode(ReadFixture(c.file), 64, 48, o);
            ASSERT_EQ(r.decode, kErrNone) << name << " flags " << int{flags};
            ExpectNear(Packed(r, 64, 48, 4), Woven(flags == 0x04), name + (flags ? " lower first" : ""));
        }
        // At half height, or at full size when the caller asks for one field, only the first field
        // is drawn, into a buffer of half height.
        const MatrixRecord half{{{0x10000, 0, 0}, {0, 0x8000, 0}, {0, 0, 0x40000000}}};
        // Two ways to the same result: the caller asks for one field and supplies 24 lines, or the
        // matrix halves the height and the codec arrives at one field by itself.
        for (bool asked : {false, true}) {
            const std::string what =
                name + (asked ? " single field asked for" : " single field at half height");
            JPEGDecompressor codec(c.subtype);
            JPEGComponentOptions o;
            o.subtype = c.subtype;
            o.extensions = FieldExtensions(c.subtype, 0);
            if (asked) {
                o.singleField = true;
                o.destinationHeight = 24;
            } else {
                o.matrix = &half;
            }
            const JPEGComponentResult r = codec.Decode(ReadFixture(c.file), 64, 48, o);
            ASSERT_EQ(r.decode, kErrNone) << what;
            EXPECT_EQ(r.requestedBufferHeight, 24) << what;
            EXPECT_EQ(r.caps.flags & 0x800001, 0x800001) << what;
            // Fatal, because Packed reads 24 rows from the result next.
            ASSERT_EQ(r.height, 24);
            ExpectNear(Packed(r, 64, 24, 4), Reference("field0.jpg"), what);
        }
    }
}

// A sequence whose caller asks for one field ('fiel' 1): the codec decodes the first field into a
// buffer of half height, which the host stretches over the frame ('2vuy' throughout, so that no
// transfer codec stands between): every line of the codec's own first field (drawn straight, as the
// test above checks against libjpeg) twice.
TEST(ComponentFields, ASequenceAskingForOneFieldGetsTheFirstStretched) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    std::vector<uint8_t> data = ReadFixture("fields.mjpa");
    JPEGComponentOptions o;
    o.subtype = FourCC("mjpa");
    o.extensions = FieldExtensions(o.subtype, 0);
    o.format = FourCC("2vuy");
    // The handle belongs to this test. It serves both passes of the loop below and is disposed of
    // at the end.
    Handle desc = vistrel::test::JPEGDescription(o, 64, 48);
    // Writes the size of the compressed data into the description, at byte 44.
    StoreBE32(reinterpret_cast<uint8_t*>(*desc) + 44, static_cast<uint32_t>(data.size()));
    // The first field as the codec draws it, and both fields woven.
    JPEGComponentOptions one = o, both = o;
    // Asks the codec directly for what the sequence should obtain through its 'fiel' setting: one
    // field in a buffer of 24 lines.
    one.singleField = true;
    one.destinationHeight = 24;
    // Each decode uses a codec of its own, so nothing prepared for one field can carry over to the
    // woven picture.
    const JPEGComponentResult firstField = JPEGDecompressor(o.subtype).Decode(data, 64, 48, one);
    const JPEGComponentResult woven = JPEGDecompressor(o.subtype).Decode(data, 64, 48, both);
    ASSERT_EQ(firstField.decode, kErrNone);
    ASSERT_EQ(woven.decode, kErrNone);
    // The copies below step through the field by 128 bytes a row, which is right just when there
    // is no padding.
    ASSERT_EQ(firstField.rowBytes, 64 * 2);
    std::vector<uint8_t> stretched(64 * 2 * 48);
    for (int y = 0; y < 48; ++y)
        std::memcpy(stretched.data() + y * 128, firstField.pixels.data() + (y / 2) * 128, 128);
    const Rect whole{0, 0, 48, 64};
    for (int32_t mode : {0, 1}) {
        // A new pixel world for each mode, so that no pixel of the woven pass can stand in for the
        // stretched one.
        vistrel::test::PixelWorld world(FourCC("2vuy"), 64, 48, 64 * 2);
        ImageSequence seq = 0;
        ASSERT_EQ(
            DecompressSequenceBeginS(&seq, reinterpret_cast<ImageDescriptionHandle>(desc),
                                     reinterpret_cast<Ptr>(data.data()), static_cast<int32_t>(data.size()),
                                     reinterpret_cast<CGrafPtr>(world.world), nullptr, &whole, nullptr,
                                     kSrcCopyMode, nullptr, 0, kCodecNormalQuality, nullptr),
            kErrNone);
        // Set after the sequence has begun and before its first frame, so the frame is drawn under
        // the new mode.
        ASSERT_EQ(ICMSequenceSetInfo(seq, FourCC("fiel"), &mode, sizeof mode), kErrNone);
        // Starts at a value that is neither mode, so the read-back must really write it.
        int32_t back = -1;
        ASSERT_EQ(ICMSequenceGetInfo(seq, FourCC("fiel"), &back), kErrNone);
        EXPECT_EQ(back, mode);
        ASSERT_EQ(DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(data.data()),
                                           static_cast<int32_t>(data.size()), 0, nullptr, nullptr),
                  kErrNone);
        ASSERT_EQ(CDSequenceEnd(seq), kErrNone);
        if (mode == 0) {
            // With both fields wanted, the sequence and the direct call have to agree in every
            // byte.
            EXPECT_EQ(world.bytes, woven.pixels);
        } else {
            // The host's draw from its buffer may hold levels to 16-240.
            ASSERT_EQ(world.bytes.size(), stretched.size());
            for (size_t i = 0; i < stretched.size(); ++i) {
                // A level of 250 may arrive as 250 or as 240; a level of 100 has to arrive as 100.
                const int v = stretched[i], clamped = std::clamp(v, 16, 240);
                ASSERT_TRUE(world.bytes[i] == v || world.bytes[i] == clamped)
                    << "byte " << i << ": " << int{world.bytes[i]} << " for " << v;
            }
        }
    }
    DisposeHandle(desc);
}

// ---- Motion-JPEG movies of odd sizes, through the movie toolbox ---------------------------------

// A movie's first video track: its description and samples, as the toolbox hands them over.
struct MovieSamples {
    // Opens the movie, takes its first track and copies each sample out. If the movie does not
    // open, the constructor stops early with no samples, and the tests check the number of samples
    // before using one.
    explicit MovieSamples(const std::string& file) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(VYNewMovieFromPath(&movie, jpeg_reference::FixturePath(file).c_str(), 0), kErrNone);
        if (movie == nullptr) return;
        Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
        // Starts empty; the toolbox sizes the handle to the description it stores.
        description = NewHandle(0);
        GetMediaSampleDescription(media, 1, description);
        const TimeValue duration = GetMediaDuration(media);
        // Walks by time and not by index: each sample reports where it starts and how long it
        // lasts, and their sum is the time of the next one.
        for (TimeValue t = 0; t < duration;) {
            Handle data = NewHandle(0);
            SInt32 size = 0;
            TimeValue sampleTime = 0, sampleDuration = 0;
            if (GetMediaSample(media, data, 0, &size, t, &sampleTime, &sampleDuration, nullptr, nullptr, 1,
                               nullptr, nullptr) != kErrNone ||
                sampleDuration <= 0) {
                DisposeHandle(data);
                break;
            }
            // The bytes are copied into a vector here, so the handle can be released straight
            // away.
            samples.emplace_back(reinterpret_cast<uint8_t*>(*data),
                                 reinterpret_cast<uint8_t*>(*data) + GetHandleSize(data));
            DisposeHandle(data);
            t = sampleTime + sampleDuration;
        }
    }
    ~MovieSamples() {
        DisposeHandle(description);
        DisposeMovie(movie);
    }
    // Both handles start as null because the constructor may return before it sets the second, and
    // the destructor looks at both.
    Movie movie = nullptr;
    Handle description = nullptr;
    std::vector<std::vector<uint8_t>> samples;
};

// Each frame drawn by DecompressImage from the movie's own description (its data size the
// frame's, which a movie leaves 0) into 32-bit pixels.
std::vector<uint8_t> DrawnFrame(const MovieSamples& m, size_t i, int width, int height) {
    // A private copy, as the call below takes a pointer to writable data.
    std::vector<uint8_t> data = m.samples[i];
    Handle desc = m.description;
    // HandToHand replaces desc with a duplicate handle. The size can then be written into the
    // duplicate while the movie's own description stays as it was for the next frame.
    EXPECT_EQ(HandToHand(&desc), kErrNone);
    StoreBE32(reinterpret_cast<uint8_t*>(*desc) + 44, static_cast<uint32_t>(data.size()));
    // Rows of exactly width times four bytes, so the pixels can be compared with a packed
    // reference without repacking.
    vistrel::test::PixelWorld world(32, static_cast<int16_t>(width), static_cast<int16_t>(height), width * 4);
    EXPECT_EQ(
        DecompressImage(reinterpret_cast<Ptr>(data.data()), reinterpret_cast<ImageDescriptionHandle>(desc),
                        world.pm(), nullptr, nullptr, kSrcCopyMode, nullptr),
        kErrNone);
    DisposeHandle(desc);
    return world.bytes;
}

// Whole picture, last column and last row each against libjpeg-turbo's pixels.
void ExpectEdgesNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int w, int h,
                     const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    // Alpha is left out. The last column and row are measured by themselves because they are a
    // tiny share of the picture, 75 of 7575 pixels for the last column at 101 x 75, and an error
    // there would vanish in the overall average.
    for (int ch = 1; ch < 4; ++ch) {
        EXPECT_GE(jpeg_reference::RegionPSNR(got, want, w, 4, ch, 0, w, 0, h), 40.0) << what << " " << ch;
        EXPECT_GE(jpeg_reference::RegionPSNR(got, want, w, 4, ch, w - 1, w, 0, h), 40.0)
            << what << " last column";
        EXPECT_GE(jpeg_reference::RegionPSNR(got, want, w, 4, ch, 0, w, h - 1, h), 40.0)
            << what << " last row";
    }
}

// A 101 x 75 4:2:2 movie written by ffmpeg: every sample as libjpeg-turbo decodes it, its edges included.
TEST(ComponentMovies, OddSizedMotionJPEGFramesMatchLibjpeg) {
    const MovieSamples m("odd_101x75_422.mov");
    // Fatal, since the next line reads the first sample.
    ASSERT_EQ(m.samples.size(), 3u);
    EXPECT_EQ(m.samples[0], ReadFixture("odd_101x75_422.jpg"));  // the first, as the script copied it out
    // A 4:2:2 MCU covers 16 x 8 pixels. A picture of 101 x 75 takes seven by ten of them, 112 x
    // 80, so the right and bottom MCUs are cut, and that is where an odd size goes wrong first.
    for (size_t i = 0; i < m.samples.size(); ++i) {
        std::vector<uint8_t> want;
        int w = 0, h = 0;
        ASSERT_TRUE(jpeg_reference::Decode(m.samples[i], TJPF_ARGB, &want, &w, &h));
        // The edge checks index the last column and row by these sizes, so they are confirmed
        // first.
        ASSERT_EQ(w, 101);
        ASSERT_EQ(h, 75);
        ExpectEdgesNear(DrawnFrame(m, i, w, h), want, w, h, "frame " + std::to_string(i));
    }
}

// A picture drawn into a rectangle that passes the pixel map's bottom or right edge (a description
// claiming more than the destination holds, as a mutated sprite movie's image does) is refused with
// -50 and nothing is written outside the map: each world's pixels end exactly where its rows do.
TEST(ComponentMovies, APictureLargerThanItsPixelMapDrawsNothingOutsideIt) {
    const MovieSamples m("odd_101x75_422.mov");
    ASSERT_FALSE(m.samples.empty());
    struct Case {
        // The row size passed below follows the width, so each map has no spare bytes at the end
        // of a row or after the last one.
        int16_t width, height;  // the world's
        Rect rect;              // where the 101 x 75 picture is drawn
        VYStatus status;
    } cases[] = {
        {101, 75, {0, 0, 75, 101}, kErrNone},
        {101, 73, {0, 0, 75, 101}, kErrParam},  // two rows short
        {99, 75, {0, 0, 75, 101}, kErrParam},   // two columns short
        {101, 80, {8, 0, 83, 101}, kErrParam},  // placed past the bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        std::vector<uint8_t> data = m.samples[0];
        Handle desc = m.description;
        ASSERT_EQ(HandToHand(&desc), kErrNone);
        StoreBE32(reinterpret_cast<uint8_t*>(*desc) + 44, static_cast<uint32_t>(data.size()));
        vistrel::test::PixelWorld world(32, c.width, c.height, c.width * 4);
        // The whole picture as source, in the order top, left, bottom, right.
        Rect src{0, 0, 75, 101};
        // The status is what is compared here. The map ends with its rows, so a stray write would
        // leave its buffer, where a sanitizer build reports it.
        EXPECT_EQ(DecompressImage(reinterpret_cast<Ptr>(data.data()), reinterpret_cast<ImageDescriptionHandle>(desc),
                                  world.pm(), &src, &c.rect, kSrcCopyMode, nullptr),
                  c.status);
        DisposeHandle(desc);
    }
}

// Two fields of a 37 x 29 picture: the first field's 15 lines are the frame's even lines, the second's
// 14 its odd lines, each 37 pixels wide. (ffmpeg draws such a frame 30 lines high, the second field
// as long as the first.)
TEST(ComponentMovies, OddSizedFieldsWeaveByTheirLines) {
    const MovieSamples m("fields_odd_mjpa.mov");
    ASSERT_FALSE(m.samples.empty());
    int w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    const std::vector<uint8_t> first = Reference("field_odd0.jpg", &w0, &h0);
    const std::vector<uint8_t> second = Reference("field_odd1.jpg", &w1, &h1);
    ASSERT_EQ(w0, 37);
    ASSERT_EQ(w1, 37);
    ASSERT_EQ(h0, 15);
    ASSERT_EQ(h1, 14);
    std::vector<uint8_t> want(37 * 29 * 4);
    for (int y = 0; y < 29; ++y)
        std::memcpy(want.data() + y * 37 * 4, (y % 2 == 0 ? first : second).data() + (y / 2) * 37 * 4,
                    37 * 4);
    ExpectEdgesNear(DrawnFrame(m, 0, 37, 29), want, 37, 29, "woven");
}

TEST(ComponentFields, SizesFromTheDataCheckedAgainstTheFrame) {
    struct Broken {
        const char* what;
        OSType subtype;
        const char* file;
        // An offset from the start of the frame. In 'mjpa' the header fields follow the six bytes
        // of the image start and marker head; in 'mjpb' the frame begins with the field header
        // itself.
        size_t at;  // big-endian word to patch
        uint32_t value;
    };
    const std::vector<uint8_t> mjpa = ReadFixture("fields.mjpa");
    const std::vector<uint8_t> dmb1 = ReadFixture("fields.dmb1");
    for (const Broken& b : {
             // 0x7FFFFF00 lies 255 below the largest signed 32-bit number, so a bounds check that
             // added to it before comparing could overflow. The other values are merely far larger
             // than the fixtures.
             Broken{"mjpa next field beyond the frame", FourCC("mjpa"), "fields.mjpa", 6 + 16, 0x7FFFFF00},
             Broken{"mjpb next field beyond the frame", FourCC("mjpb"), "fields.mjpb", 16, 0x00FFFFFF},
             Broken{"mjpa field size beyond the frame", FourCC("mjpa"), "fields.mjpa", 6 + 8, 0x00FFFFFF},
             Broken{"dmb1 AVI1 size beyond the frame", FourCC("dmb1"), "fields.dmb1", 2 + 4 + 6, 0x00FFFFFF},
         }) {
        // A new copy for each case, so one patched word is the sole damage.
        std::vector<uint8_t> data = ReadFixture(b.file);
        StoreBE32(data.data() + b.at, b.value);
        JPEGDecompressor codec(b.subtype);
        JPEGComponentOptions o;
        o.subtype = b.subtype;
        o.extensions = FieldExtensions(b.subtype, 0);
        // The frame has to be refused as bad data, and not merely drawn with the fields clipped to
        // what is there.
        EXPECT_EQ(codec.Decode(data, 64, 48, o).decode, kErrCodecBadData) << b.what;
    }
    // An 'avr ' frame may start with a 128-byte preamble marked FF D7 at bytes 126 and 127.
    std::vector<uint8_t> preamble(128, 0);
    preamble[126] = 0xFF;
    preamble[127] = 0xD7;
    JPEGDecompressor codec(FourCC("avr "));
    JPEGComponentOptions o;
    o.subtype = FourCC("avr ");
    o.extensions = FieldExtensions(o.subtype, 0);
    const JPEGComponentResult r = codec.Decode(Concat(preamble, ReadFixture("fields.avr")), 64, 48, o);
    ASSERT_EQ(r.decode, kErrNone);
    // The pixels must be the same as those of the frame without a preamble.
    ExpectNear(Packed(r, 64, 48, 4), Woven(false), "avr with preamble");
    // A frame cut short within its second field.
    std::vector<uint8_t> cut = ReadFixture("fields.avr");
    // Takes the bytes from the end, where the second field lies, so the first field stays
    // complete.
    cut.resize(cut.size() - 200);
    JPEGDecompressor codec2(FourCC("avr "));
    // Which error is reported is left open; success is what would be wrong. A separate codec keeps
    // the tables of the previous decode out of it.
    EXPECT_NE(codec2.Decode(cut, 64, 48, o).decode, kErrNone);
}

// ---- Tiles with their tables sent once, channels written unconverted ------------------------

TEST(ComponentTiles, TablesBeforeTheFirstTileOnly) {
    const std::vector<uint8_t> want = Reference("tile_full.jpg");
    // One codec serves all the tiles, because the tables it reads with the first one are what the
    // later ones depend on.
    JPEGDecompressor codec(kJPEG);
    JPEGComponentOptions o;
    o.depth = 32;
    o.format = 32;
    const JPEGComponentResult first =
        codec.Decode(Concat(ReadFixture("tile_tables.jpg"), ReadFixture("tile_notables.jpg")), 64, 64, o);
    ASSERT_EQ(first.decode, kErrNone);
    ExpectNear(Packed(first, 64, 64, 4), want, "first tile");
    // Later tiles are decoded without a new preparation, the way a tile reader would use the
    // codec, so what the first tile left behind stays in force.
    o.prepare = false;
    for (int tile = 2; tile <= 3; ++tile) {
        const JPEGComponentResult later = codec.Decode(ReadFixture("tile_notables.jpg"), 64, 64, o);
        ASSERT_EQ(later.decode, kErrNone) << tile;
        ExpectNear(Packed(later, 64, 64, 4), want, "tile " + std::to_string(tile));
    }
}

TEST(ComponentTiles, InputAndDisplayPixelFormats) {
    const std::vector<uint8_t> tile = ReadFixture("tile_full.jpg");
    // 'inpx' names the pixel format of the coded data and 'dspx' the one to be written. Each call
    // makes a new codec, so the combinations do not influence each other.
    auto decode = [&](const std::vector<uint8_t>& data, uint32_t inpx, uint32_t dspx, int16_t w, int16_t h) {
        JPEGDecompressor codec(kJPEG);
        JPEGComponentOptions o;
        o.depth = 32;
        o.extensions = Concat(Atom(FourCC("inpx"), BE32(inpx)), Atom(FourCC("dspx"), BE32(dspx)));
        return codec.Decode(data, w, h, o);
    };
    // 'YCC ' to 32: converted to RGB.
    const JPEGComponentResult rgb = decode(tile, FourCC("YCC "), 32, 64, 64);
    ASSERT_EQ(rgb.decode, kErrNone);
    ExpectNear(Packed(rgb, 64, 64, 4), Reference("tile_full.jpg"), "YCC to 32");
    // 'YCC ' to 'AYCC': alpha, then Y, Cb and Cr as decoded, chroma replicated.
    const JPEGComponentResult ycc = decode(tile, FourCC("YCC "), FourCC("AYCC"), 64, 64);
    ASSERT_EQ(ycc.decode, kErrNone);
    tjhandle h = tjInitDecompress();
    // One plane of 64 x 64 for luma followed by two of 32 x 32 for chroma, 6144 bytes in all, as
    // 4:2:0 data needs.
    std::vector<uint8_t> planes(64 * 64 + 2 * 32 * 32);
    // A row padding of 1 means no padding, so the planes follow each other directly and the
    // offsets below hold.
    ASSERT_EQ(tjDecompressToYUV2(h, tile.data(), tile.size(), planes.data(), 64, 1, 64, TJFLAG_ACCURATEDCT),
              0);
    tjDestroy(h);
    std::vector<uint8_t> want(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Pixel (5, 3) takes Y from byte 197, Cb from 4096 + 34 = 4130 and Cr from 5120 + 34 =
            // 5154. The same chroma sample serves four pixels.
            uint8_t* p = want.data() + (y * 64 + x) * 4;
            // Fills the place of the alpha byte; the comparison starts at channel 1, so this value
            // is not checked.
            p[0] = 0xFF;
            p[1] = planes[y * 64 + x];
            p[2] = planes[64 * 64 + (y / 2) * 32 + x / 2];
            p[3] = planes[64 * 64 + 32 * 32 + (y / 2) * 32 + x / 2];
        }
    const std::vector<uint8_t> got = Packed(ycc, 64, 64, 4);
    // Luma is held to the usual 45 dB and the two chroma channels to 40.
    EXPECT_GE(jpeg_reference::PSNR(got, want, 1, 4), 45.0) << "Y";
    EXPECT_GE(jpeg_reference::PSNR(got, want, 2, 4), 40.0) << "Cb";
    EXPECT_GE(jpeg_reference::PSNR(got, want, 3, 4), 40.0) << "Cr";
    // A grey tile (coded as 8) drawn as 32.
    int gw = 0, gh = 0;
    const std::vector<uint8_t> grey = Reference("grey.jpg", &gw, &gh);
    const JPEGComponentResult g =
        decode(ReadFixture("grey.jpg"), 8, 32, static_cast<int16_t>(gw), static_cast<int16_t>(gh));
    ASSERT_EQ(g.decode, kErrNone);
    ExpectNear(Packed(g, gw, gh, 4), grey, "grey tile");
    // A combination the converters cannot write.
    EXPECT_EQ(decode(tile, FourCC("YCCA"), 16, 64, 64).decode, kErrCodecBadColorSpace);
}

// ---- 'cmyk' from a YCCK file ---------------------------------------------------------------------

TEST(ComponentCMYK, FromAYCCKFile) {
    // A CMYK picture made into a YCCK JPEG by libjpeg-turbo.
    const int w = 32, h = 24;
    // The gradients stay within a byte: the largest values are 248, 230, 255 and 216. Each channel
    // varies in its own way, so swapped channels would not match.
    std::vector<uint8_t> cmyk(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = cmyk.data() + (y * w + x) * 4;
            p[0] = static_cast<uint8_t>(x * 8);
            p[1] = static_cast<uint8_t>(y * 10);
            p[2] = static_cast<uint8_t>(255 - x * 6);
            p[3] = static_cast<uint8_t>((x + y) * 4);
        }
    tjhandle c = tjInitCompress();
    // Left null so that the library allocates the output, which is then copied into file and given
    // back with tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // CMYK input is stored as YCCK. Unsubsampled chroma and a quality of 95 keep the loss small
    // enough for the 40 dB limit below.
    ASSERT_EQ(
        tjCompress2(c, cmyk.data(), w, 0, h, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 95, TJFLAG_ACCURATEDCT), 0);
    const std::vector<uint8_t> file(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(c);
    std::vector<uint8_t> theirs;
    int tw = 0, th = 0;
    // The expected pixels come from decoding the compressed file and not from the gradient, so the
    // loss of the compression is on both sides of the comparison.
    ASSERT_TRUE(jpeg_reference::Decode(file, TJPF_CMYK, &theirs, &tw, &th));
    JPEGDecompressor codec(kJPEG);
    JPEGComponentOptions o;
    o.depth = 32;
    o.format = FourCC("cmyk");
    // The description has to name the colour space as well; the 'cmyk' destination alone would not
    // tell the preparation to offer that format.
    o.extensions = Atom(FourCC("cspc"), BE32(FourCC("cmyk")));
    const JPEGComponentResult r = codec.Decode(file, w, h, o);
    ASSERT_EQ(r.decode, kErrNone);
    EXPECT_EQ(r.wanted, std::vector<OSType>{FourCC("cmyk")});
    // The decompressor writes R, G and B from the YCbCr equations and 255 - K: the inverse of
    // each of libjpeg's C, M, Y and K.
    std::vector<uint8_t> want(theirs.size());
    for (size_t i = 0; i < theirs.size(); ++i)
        want[i] = static_cast<uint8_t>(255 - theirs[i]);
    const std::vector<uint8_t> got = Packed(r, w, h, 4);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_GE(jpeg_reference::PSNR(got, want, ch, 4), 40.0) << "channel " << ch;
}

// ---- Compressed sizes and equivalence ------------------------------------------------------------

size_t EndOfImage(const std::vector<uint8_t>& d, size_t from) {
    // Returns the offset just past the first end-of-image marker at or after from, or 0 if there
    // is none. Within coded data an FF byte is followed by a stuffed zero or a restart code, so FF
    // D9 there is the real marker. The bound i + 1 also holds for an empty vector.
    for (size_t i = from; i + 1 < d.size(); ++i)
        if (d[i] == 0xFF && d[i + 1] == 0xD9) return i + 2;
    return 0;
}

TEST(ComponentSizes, CompressedImageSize) {
    const std::vector<uint8_t> mjpa = ReadFixture("fields.mjpa");
    // The first field's header gives the offset of the second field at this position.
    const size_t mjpaSecond = LoadBE32(mjpa.data() + 6 + 16);
    struct SizeCase {
        const char* what;
        OSType subtype;
        std::vector<uint8_t> data;
        VYStatus status;
        int32_t size;
    };
    std::vector<uint8_t> badTag = ReadFixture("420.mjpb");
    // Damages the tag of the field header, which begins at byte 4, and leaves the sizes alone.
    badTag[4] = 'x';
    // For two 'mjpa' fields the size is the end of the first plus the length of the second, so
    // padding between them is not counted. A single 'mjpb' field reports the padded size from byte
    // 12 of its header. For 'avr ' the call succeeds without writing an answer.
    const std::vector<SizeCase> cases = {
        {"jpeg", kJPEG, ReadFixture("420.jpg"), kErrNone, static_cast<int32_t>(ReadFixture("420.jpg").size())},
        {"mjpb, next-field offset 0: the padded field size", FourCC("mjpb"), ReadFixture("420.mjpb"), kErrNone,
         static_cast<int32_t>(LoadBE32(ReadFixture("420.mjpb").data() + 12))},
        {"mjpb, two fields", FourCC("mjpb"), ReadFixture("fields.mjpb"), kErrNone,
         static_cast<int32_t>(ReadFixture("fields.mjpb").size())},
        {"mjpa, two fields", FourCC("mjpa"), mjpa, kErrNone,
         static_cast<int32_t>(EndOfImage(mjpa, 0) + EndOfImage(mjpa, mjpaSecond) - mjpaSecond)},
        {"mjpb, not a field header", FourCC("mjpb"), badTag, kErrCodecBadData, 0},
        {"avr: left untouched", FourCC("avr "), ReadFixture("fields.avr"), kErrNone, -7},
    };
    for (const SizeCase& c : cases) {
        JPEGDecompressor codec(c.subtype);
        JPEGComponentOptions o;
        o.subtype = c.subtype;
        Handle desc = vistrel::test::JPEGDescription(o, 64, 48);
        // A value that no real size can have, so the 'avr ' case can tell an untouched result from
        // a written one.
        int32_t size = -7;
        EXPECT_EQ(ImageCodecGetCompressedImageSize(codec.instance(), desc,
                                                   reinterpret_cast<Ptr>(const_cast<uint8_t*>(c.data.data())),
                                                   static_cast<int32_t>(c.data.size()), nullptr, &size),
                  c.status)
            << c.what;
        // After an error the size is not compared.
        if (c.status == kErrNone) {
            EXPECT_EQ(size, c.size) << c.what;
        }
        // The two Motion-JPEG kinds refuse a loading procedure before anything else counts: even
        // the data with the damaged tag gives kErrParam here and not the bad-data error.
        ICMDataProcRecord proc{NoLoad, 0};
        if (c.subtype == FourCC("mjpa") || c.subtype == FourCC("mjpb")) {
            EXPECT_EQ(ImageCodecGetCompressedImageSize(
                          codec.instance(), desc, reinterpret_cast<Ptr>(const_cast<uint8_t*>(c.data.data())),
                          static_cast<int32_t>(c.data.size()), &proc, &size),
                      kErrParam)
                << c.what;
        }
        // Without data and without a place for the answer, every kind has to refuse the call.
        EXPECT_EQ(ImageCodecGetCompressedImageSize(codec.instance(), desc, nullptr, 0, nullptr, nullptr),
                  kErrParam);
        DisposeHandle(desc);
    }
}

TEST(ComponentEquivalence, AfterATwoFieldPreparation) {
    JPEGDecompressor codec(FourCC("mjpa"));
    JPEGComponentOptions o;
    o.subtype = FourCC("mjpa");
    o.extensions = Atom(FourCC("fiel"), {2, 0});
    // The preparation alone is enough: it makes the codec remember the description that the
    // questions below are compared with.
    o.decode = false;
    ASSERT_EQ(codec.Decode({}, 64, 48, o).prepare, kErrNone);
    struct EqCase {
        // Each case differs from the prepared description in its extensions alone. Just the
        // identical list counts as equivalent; a missing, changed or added extension makes the
        // answer no.
        const char* what;
        std::vector<uint8_t> extensions;
        Boolean equivalent;
    };
    for (const EqCase& c :
         {EqCase{"the same fields", Atom(FourCC("fiel"), {2, 0}), 1}, EqCase{"no 'fiel'", {}, 0},
          EqCase{"lower field first", Atom(FourCC("fiel"), {2, 4}), 0},
          EqCase{"one field", Atom(FourCC("fiel"), {1, 0}), 0},
          EqCase{"a table extension", Concat(Atom(FourCC("fiel"), {2, 0}), Atom(FourCC("mjqt"), {0, 2})), 0},
          EqCase{"progressive", Concat(Atom(FourCC("fiel"), {2, 0}), Atom(FourCC("prjp"), BE32(1))), 0},
          EqCase{"another colour space",
                 Concat(Atom(FourCC("fiel"), {2, 0}), Atom(FourCC("cspc"), BE32(FourCC("cmyk")))), 0}}) {
        // Copies the prepared options, so subtype and picture size stay equal and the extensions
        // are the sole difference.
        JPEGComponentOptions d = o;
        d.extensions = c.extensions;
        Handle desc = vistrel::test::JPEGDescription(d, 64, 48);
        // Starts at 2, neither yes nor no, so a call that leaves it alone fails the comparison.
        Boolean equivalent = 2;
        // The call itself succeeds either way; the verdict comes back through the pointer.
        EXPECT_EQ(ImageCodecIsImageDescriptionEquivalent(codec.instance(), desc, &equivalent), kErrNone);
        EXPECT_EQ(equivalent, c.equivalent) << c.what;
        DisposeHandle(desc);
    }
}

// ---- The component's own answers -------------------------------------------------------------------

TEST(ComponentSelectors, VersionInfoAndCanDo) {
    struct InfoCase {
        OSType subtype;
        const char* name;
    };
    // One component code serves five subtypes. Just the name differs between them; version, vendor
    // and the list of selectors have to be the same.
    for (const InfoCase& c : {InfoCase{kJPEG, "JPEG"}, InfoCase{FourCC("mjpa"), "Motion-JPEG A"},
                              InfoCase{FourCC("mjpb"), "Motion-JPEG B"}, InfoCase{FourCC("avr "), "AVR JPEG"},
                              InfoCase{FourCC("dmb1"), "DMB1 JPEG"}}) {
        JPEGDecompressor codec(c.subtype);
        ComponentInstance ci = codec.instance();
        EXPECT_EQ(CallComponentVersion(ci), static_cast<VYStatus>(0x00030035));
        CodecInfo info{};
        ASSERT_EQ(ImageCodecGetCodecInfo(ci, &info), kErrNone);
        // The name is a Pascal string: the first byte holds its length and the text follows
        // without a terminator.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.bytes + 1), info.bytes[0]), c.name);
        EXPECT_EQ(CodecInfoVendor(info), FourCC("brnk"));
        EXPECT_EQ(ImageCodecGetCodecInfo(ci, nullptr), kErrParam);
        Fixed dummy = 0;
        int32_t canMatch = 0;
        // The codec applies gamma in its own output tables, so it has to agree to a level other
        // than the source's.
        EXPECT_EQ(ImageCodecRequestGammaLevel(ci, 0x10000, 0x1CCCC, &canMatch), kErrNone);
        EXPECT_EQ(canMatch, 1);
        (void)dummy;
        // Own routines, accepted selectors and the base's.
        for (SInt16 s : {SInt16{-4}, SInt16{-2}, SInt16{-7}, SInt16{0x00}, SInt16{0x07}, SInt16{0x08},
                         SInt16{0x10}, SInt16{0x28}, SInt16{0x200}, SInt16{0x204}, SInt16{0x205},
                         SInt16{0x206}, SInt16{0x05}, SInt16{0x06}, SInt16{0x0E}})
            EXPECT_EQ(CallComponentCanDo(ci, s), 1) << s;
        // Refused ones: compression, settings, standard selectors of the table.
        for (SInt16 s : {SInt16{-8}, SInt16{-5}, SInt16{-10}, SInt16{0x01}, SInt16{0x04}, SInt16{0x0D},
                         SInt16{0x12}, SInt16{0x29}, SInt16{0x42}})
            EXPECT_EQ(CallComponentCanDo(ci, s), 0) << s;
        EXPECT_EQ(ImageCodecFlush(ci), kErrNone);
        int32_t size = 0;
        // The codec does not compress, so asking for a maximum compressed size ends in an error
        // instead of a number.
        EXPECT_EQ(ImageCodecGetMaxCompressionSize(ci, nullptr, nullptr, 0, 0, &size),
                  static_cast<VYStatus>(0x80008002));
    }
}

// ---- Hostile frames ------------------------------------------------------------------------------

// Every kind of frame cut short and with bytes changed, drawn at each scale, clipped and through
// fields: any status will do, but nothing may be read or written outside the buffers (the
// sanitizer tree runs this too) and nothing may be drawn outside the destination.
TEST(ComponentHostile, CutAndMutatedFrames) {
    struct Hostile {
        const char* file;
        OSType subtype;
        int16_t w, h;
    };
    // Doubling and quartering take other paths through the converters than normal size, so damaged
    // data is sent through them as well.
    const MatrixRecord twice{{{0x20000, 0, 0}, {0, 0x20000, 0}, {0, 0, 0x40000000}}};
    const MatrixRecord quarter{{{0x4000, 0, 0}, {0, 0x4000, 0}, {0, 0, 0x40000000}}};
    // A fixed seed, so that the round named in a failure message can be repeated with the same
    // bytes.
    std::mt19937 rng(51);
    for (const Hostile& c :
         {Hostile{"420_100x50.jpg", kJPEG, 100, 50}, Hostile{"prog_approx.jpg", kJPEG, 64, 48},
          Hostile{"prog_restart.jpg", kJPEG, 64, 48}, Hostile{"odd_422.jpg", kJPEG, 37, 29},
          Hostile{"fields.mjpa", FourCC("mjpa"), 64, 48}, Hostile{"fields.mjpb", FourCC("mjpb"), 64, 48},
          Hostile{"fields.avr", FourCC("avr "), 64, 48}, Hostile{"fields.dmb1", FourCC("dmb1"), 64, 48}}) {
        const std::vector<uint8_t> original = ReadFixture(c.file);
        // Damage follows the round modulo 3 and the drawing mode modulo 4, so within 24 rounds
        // both kinds of damage meet each of the four modes.
        for (int round = 0; round < 24; ++round) {
            std::vector<uint8_t> data = original;
            if (round % 3 == 0) {
                // The new length may be anything from 0 to one byte less than the file, so an
                // empty frame is possible.
                data.resize(rng() % data.size());
            } else {
                // One to four bytes are overwritten. A position can come up twice or receive the
                // value it had, so a frame may stay intact, which is one reason why no status is
                // expected.
                for (int k = 0; k < 1 + round % 4; ++k)
                    data[rng() % data.size()] = static_cast<uint8_t>(rng());
            }
            JPEGDecompressor codec(c.subtype);
            JPEGComponentOptions o;
            o.subtype = c.subtype;
            o.extensions =
                c.subtype == kJPEG ? std::vector<uint8_t>{} : FieldExtensions(c.subtype, round % 2 ? 4 : 0);
            const int scale = round % 4;  // normal, double, quarter, clipped
            if (scale == 1) o.matrix = &twice;
            if (scale == 2) o.matrix = &quarter;
            RgnHandle mask = nullptr;
            // The clip is applied to 'jpeg' alone; in this mode the field formats are drawn
            // unclipped at normal size.
            if (scale == 3 && c.subtype == kJPEG) {
                mask = NewRgn();
                // Cuts every edge inside an MCU: for the 100 x 50 picture it leaves rows 3 to 45
                // and columns 5 to 93.
                const Rect clip{3, 5, static_cast<int16_t>(c.h - 4), static_cast<int16_t>(c.w - 6)};
                RectRgn(mask, &clip);
                o.mask = mask;
            }
            // Adds spare bytes to each row, so that a write past the row's end lands where the
            // loop below can find it.
            o.extraRowBytes = 16;
            const JPEGComponentResult r = codec.Decode(data, c.w, c.h, o);
            if (mask != nullptr) DisposeRgn(mask);
            const int bpp = 4;
            // The width is rounded up to an even number first, because pixels may be written in
            // pairs: a row 37 pixels wide may use 38 * 4 = 152 bytes. Everything from there to the
            // end of the row must still be zero.
            for (int y = 0; y < r.height; ++y)
                for (int x = (r.width + 1) / 2 * 2 * bpp; x < r.rowBytes; ++x)
                    ASSERT_EQ(r.pixels[static_cast<size_t>(y) * r.rowBytes + x], 0)
                        << c.file << " round " << round << " drew beyond the row at " << y;
        }
    }
}

}  // namespace
