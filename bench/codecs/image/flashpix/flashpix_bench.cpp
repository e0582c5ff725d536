// The FlashPix importer and decompressor beside libgsf and libjpeg-turbo on a 4096 x 3072 FlashPix file the
// benchmark writes at start (seven resolutions of 64 x 64 JPEG tiles that libturbojpeg compresses, each
// carrying its own tables, the image view's sets, an image-info set of six texts; `gsf createole` makes the
// compound file). Two comparisons, the sides taking turns (TimePairs):
//  - opening: the importer over the file in memory validates it, describes image 1 and reads its metadata,
//    beside libgsf opening the same bytes and reading the property-set streams the view reads;
//  - drawing at 1024 x 768: the importer draws image 1 through a matrix of 0.25 (the decompressor reads
//    resolution 4, 1024 x 768, and its colour operation runs, then the host's draw), beside libturbojpeg
//    decoding the 192 tiles of that resolution into a 1024 x 768 buffer.
// vs_gsf and vs_turbojpeg above 1: ours is faster.
#include <benchmark/benchmark.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/codecs/image/flashpix/fpx_bench_files.h"
#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "codecs/image/flashpix/fpx_importer.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {
namespace fs = std::filesystem;
using fpx_bench::Blob;
using fpx_bench::Prop;
using fpx_bench::PropertySet;
using fpx_bench::Put32;
using fpx_bench::U32;
using fpx_bench::Write;

// Level n measures kWidth >> (kLevels - 1 - n) by the same shift of kHeight, so level 0 is 64 x 48
// and level 6 is the full picture.
constexpr int kWidth = 4096, kHeight = 3072, kLevels = 7;
// Has to agree with the shift by 2 and the 0.25 matrix in BM_DrawAt1024x768: level 4 is shifted by
// 6 - 4 = 2, which gives 4096 >> 2 = 1024.
constexpr int kDrawnLevel = 4;  // 1024 x 768

// The count in front includes the terminator, and each byte gets a zero high byte, so this is
// right for plain ASCII text only. "Notes" becomes the count 6 and 12 bytes of text; PropertySet
// adds any padding.
std::string Wide(const std::string& text) {
    std::string s;
    Put32(&s, static_cast<uint32_t>(text.size() + 1));
    for (char c : text) s += std::string{c, '\0'};
    return s + std::string(2, '\0');
}
// A vector of one element: the count 1, then the element.
std::string VectorOf(uint32_t v) { return U32(1) + U32(v); }

// What Make hands to both benchmarks. The other members can be partly filled when ok is false, so
// a caller tests ok before it uses them.
struct Fixture {
    std::vector<uint8_t> bytes;
    std::vector<std::string> drawnTiles;  // the JPEG tiles of the resolution drawn, row by row
    std::vector<std::vector<std::string>> sets;  // paths of the property sets the view reads
    bool ok = false;
};

// A smooth pattern with some detail, at level size w x h.
void Pattern(int w, int h, std::vector<uint8_t>* rgb) {
    // Resizing here lets the caller pass an empty vector; rows are packed with no padding, w * 3
    // bytes each.
    rgb->resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = rgb->data() + (static_cast<size_t>(y) * w + x) * 3;
            // Positions are scaled back to the full picture, so every level shows the same image:
            // at width 1024, x = 10 gives X = 40. The squares below stay within int, since 4095 *
            // 4095 + 3071 * 3071 is about 26 million.
            const int X = x * kWidth / w, Y = y * kHeight / h;
            p[0] = static_cast<uint8_t>((X >> 4) ^ (Y >> 5));
            // The sum reaches 7166, and 7166 >> 4 = 447 is above 255, so the cast wraps and the
            // ramp starts again.
            p[1] = static_cast<uint8_t>((X + Y) >> 4);
            p[2] = static_cast<uint8_t>(((X * X + Y * Y) >> 12) & 0xFF);
        }
}

// Builds the file in a fixed order: the tree on disk, the compound file made from it, the bytes
// read back, then the class identifier patched in memory. Each early return leaves ok false, which
// makes the benchmarks skip rather than measure a broken file.
Fixture Make() {
    Fixture f;
    const fs::path dir = BenchScratchPath("flashpix", "tree");
    const fs::path out = BenchScratchPath("flashpix", "bench.fpx");
    // Leftovers must go first, because the command further down names whatever entries it finds in
    // this folder.
    fs::remove_all(dir);
    tjhandle tj = tjInitCompress();
    if (!tj) return f;
    const std::string store = "Data Object Store 000001";
    // The second word, 3, matches the number of words after it, one per channel: 0x00030000,
    // 0x00030001 and 0x00030002.
    const std::string rgbBlob = U32(0) + U32(3) + U32(3 << 16) + U32((3 << 16) | 1) + U32((3 << 16) | 2);
    // These three describe the whole picture; the loop appends three more for each resolution,
    // with the level in bits 16 and up of the ID, so level 4 has 0x02040000 to 0x02040002.
    std::vector<Prop> contents = {{0x01000000, 19, U32(kLevels)}, {0x01000002, 19, U32(kWidth)},
                                  {0x01000003, 19, U32(kHeight)}};
    for (int n = 0; n < kLevels; ++n) {
        const int shift = kLevels - 1 - n, w = kWidth >> shift, h = kHeight >> shift;
        contents.push_back({0x02000000u | (n << 16), 19, U32(w)});
        contents.push_back({0x02000001u | (n << 16), 19, U32(h)});
        contents.push_back({0x02000002u | (n << 16), 65, Blob(rgbBlob)});
        std::vector<uint8_t> rgb;
        Pattern(w, h, &rgb);
        // Rounded up so that a partly covered row still gets its tiles: level 1 is 128 x 96, which
        // makes 2 columns and (96 + 63) / 64 = 2 rows. The drawn level divides evenly into 16 x 12
        // = 192.
        const int cols = (w + 63) / 64, rows = (h + 63) / 64;
        std::string header, data;
        // Nine words make 36 bytes, the value of the eighth word, and the tile entries follow
        // directly. The ninth, 16, equals the four words written for each tile below.
        for (uint32_t v : {28u, static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(cols * rows),
                           64u, 64u, 3u, 36u, 16u})
            Put32(&header, v);
        std::vector<uint8_t> tile(64 * 64 * 3);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 64; ++x) {
                        // Past the picture's edge the last column or row is repeated, so every
                        // tile is a full 64 x 64. At level 0, which is 48 rows high, rows 48 to 63
                        // repeat row 47.
                        const int sx = std::min(64 * c + x, w - 1), sy = std::min(64 * r + y, h - 1);
                        std::memcpy(&tile[(y * 64 + x) * 3], &rgb[(static_cast<size_t>(sy) * w + sx) * 3], 3);
                    }
                // A null pointer makes libturbojpeg allocate the output itself, so each tile's
                // buffer has to be released with tjFree once it has been copied.
                unsigned char* jpeg = nullptr;
                unsigned long size = 0;
                // The pitch of 0 stands for tightly packed rows, here 64 * 3 = 192 bytes, which is
                // how tile is filled.
                if (tjCompress2(tj, tile.data(), 64, 0, 64, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, 0) != 0) {
                    tjDestroy(tj);
                    return f;
                }
                // The tile's offset is the length of data before this tile is added, so the entry
                // must be written ahead of the append. The first tile of a level is at 0 and the
                // second at the first one's size.
                Put32(&header, static_cast<uint32_t>(data.size()));
                Put32(&header, static_cast<uint32_t>(size));
                Put32(&header, 2);
                Put32(&header, 1u << 16);  // converted to YCbCr, its own tables
                data.append(reinterpret_cast<const char*>(jpeg), size);
                // Kept in the order of the loops, row by row, since the drawing benchmark works
                // out a tile's position from its index alone.
                if (n == kDrawnLevel) f.drawnTiles.emplace_back(reinterpret_cast<const char*>(jpeg), size);
                tjFree(jpeg);
            }
        char res[32];
        std::snprintf(res, sizeof res, "Resolution %04d", n);
        Write(dir / store / res / "Subimage 0000 Header", header);
        Write(dir / store / res / "Subimage 0000 Data", data);
    }
    tjDestroy(tj);
    // Even with no properties the stream has 48 bytes of header and 8 of section, so it passes the
    // size > 0 test of the libgsf side.
    Write(dir / store / "\x05SummaryInformation", PropertySet({}));
    Write(dir / store / "\x05Image Contents", PropertySet(contents));
    Write(dir / store / "\x05Image Info",
          PropertySet({{0x22000000, 31, Wide("Copyright 2027")}, {0x22000003, 31, Wide("A. Author")},
                       {0x23000003, 31, Wide("A caption of the benchmark's picture")},
                       {0x2300000F, 31, Wide("Notes")}, {0x24000000, 31, Wide("Maker")},
                       {0x24000001, 31, Wide("Model")}}));
    Write(dir / "\x05Global Info",
          PropertySet({{0x00010100, 0x1003, VectorOf(1)}, {0x00010101, 19, U32(0)}, {0x00010102, 19, U32(1)},
                       {0x00010103, 19, U32(1)}}));
    // The literal is split because D and a are hexadecimal digits and would otherwise be taken
    // into the \x05 escape.
    Write(dir / "\x05" "Data Object 000001", PropertySet({{0x00010100, 19, U32(0x00010001)}, {0x00010101, 19, U32(0)}}));
    // Each entry is a path walked from the root, one name per step; the last three go through the
    // store's folder first. The names must match those written above, or the libgsf side fails.
    f.sets = {{"\x05Global Info"},
              {"\x05" "Data Object 000001"},
              {store, "\x05SummaryInformation"},
              {store, "\x05Image Contents"},
              {store, "\x05Image Info"}};
    std::string members;
    // The quotes are needed because the names contain spaces and a control character. Only
    // top-level entries are listed, the store's folder being one of them.
    for (const auto& e : fs::directory_iterator(dir)) members += " '" + e.path().filename().string() + "'";
    // Changing into the folder first lets the members be given by bare name, so no path of the
    // scratch folder is passed for them.
    const std::string cmd = "cd '" + dir.string() + "' && gsf createole '" + out.string() + "'" + members + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    // Removed before the result is looked at, so the tree goes away when the command fails too.
    fs::remove_all(dir);
    if (rc != 0) return f;
    std::ifstream in(out, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(out);
    // A 512-byte header and one sector are the least needed here, and the test also covers the
    // read at offset 48 that follows.
    if (f.bytes.size() < 1024) return f;
    // The root's class identifier: the image view's.
    uint32_t dirSector = 0;
    // Offset 48 of the header holds the number of the first directory sector. The copy takes the
    // bytes as they are, so it counts on a little-endian machine.
    std::memcpy(&dirSector, f.bytes.data() + 48, 4);
    // Sector n starts at (n + 1) * 512 because the header fills the first 512 bytes, and the root
    // entry's class identifier is 80 bytes in. Sector 2 would give 3 * 512 + 80 = 1616.
    const size_t at = (static_cast<size_t>(dirSector) + 1) * 512 + 80;
    static const uint8_t kView[16] = {0x00, 0x67, 0x61, 0x56, 0x54, 0xC1, 0xCE, 0x11,
                                      0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B};
    // Keeps the 16-byte patch inside the buffer when the sector number points past the end.
    if (at + 16 > f.bytes.size()) return f;
    std::memcpy(f.bytes.data() + at, kView, 16);
    f.ok = true;
    return f;
}

// Made on the first call and then shared by both benchmarks, which call it ahead of their timing.
// A failed fixture is kept as well, so it is not tried again.
const Fixture& TheFile() {
    static const Fixture f = Make();
    return f;
}

// A failed run gives -1, which no real duration can be. Whatever the callable destroys on its way
// out is part of the measured time.
double Seconds(const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return -1;
    return SecondsSince(start);
}

// The file's bytes in a handle, made once (as gsf reads the bytes where they are).
Handle FileHandle(const std::vector<uint8_t>& bytes) {
    // The initialiser runs once, so the argument counts only on the first call; this works because
    // every caller passes the bytes of TheFile. A null handle from a failed allocation is kept and
    // tested by Importer.
    static Handle h = [&] {
        Handle made = NewHandle(static_cast<Size>(bytes.size()));
        if (made) std::memcpy(*made, bytes.data(), bytes.size());
        return made;
    }();
    return h;
}

// The importer over the file's handle.
struct Importer {
    // Null means that opening failed. The constructor reports nothing else, so users test gi
    // before any other call.
    ComponentInstance gi = nullptr;
    explicit Importer(const std::vector<uint8_t>& bytes) {
        Handle data = FileHandle(bytes);
        // The tests run left to right, so no component is opened without data, and one that
        // refuses the data is closed again at once.
        if (!data || OpenADefaultComponent(kGraphicsImporterComponentType, kVYFPXFileType, &gi) != kErrNone ||
            GraphicsImportSetDataHandle(gi, data) != kErrNone) {
            CloseComponent(gi);
            gi = nullptr;
        }
    }
    // Runs before Seconds reads the clock, so closing the component counts towards our side. The
    // data handle is left alone, as later importers use it again.
    ~Importer() { CloseComponent(gi); }
};

void BM_OpenDescribeMetadata(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("the host did not start");
    const Fixture& f = TheFile();
    if (!f.ok) return state.SkipWithError("the fixture could not be made (gsf createole and libturbojpeg needed)");
    // The comma expression runs gsf_init and yields true, and the static limits it to one call
    // however often the benchmark is entered.
    static const bool started = (gsf_init(), true);
    (void)started;
    // One megabyte, allocated outside the timing; a stream that is larger makes the libgsf side
    // fail instead of being cut short.
    std::vector<uint8_t> buffer(1 << 20);
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(5),
            [&] {
                return Seconds([&] {
                    Importer im(f.bytes);
                    Boolean valid = 0;
                    ImageDescriptionHandle desc = nullptr;
                    UserData ud = nullptr;
                    // Each call depends on the one before, and the chain stops at the first
                    // failure. The closing count of exactly one item proves that metadata really
                    // arrived, so an importer that read nothing cannot pass as fast.
                    bool ok = im.gi && GraphicsImportValidate(im.gi, &valid) == kErrNone && valid &&
                              GraphicsImportGetImageDescription(im.gi, &desc) == kErrNone &&
                              NewUserData(&ud) == kErrNone && GraphicsImportGetMetaData(im.gi, ud) == kErrNone &&
                              CountUserDataType(ud, 0xA9637079) == 1;
                    DisposeHandle(reinterpret_cast<Handle>(desc));
                    if (ud) DisposeUserData(ud);
                    return ok;
                });
            },
            [&] {
                return Seconds([&] {
                    // FALSE leaves the bytes owned by the fixture; libgsf reads them in place, and
                    // they outlive the input because the fixture is static.
                    GsfInput* input = gsf_input_memory_new(f.bytes.data(), static_cast<gsf_off_t>(f.bytes.size()), FALSE);
                    GError* err = nullptr;
                    GsfInfile* ole = gsf_infile_msole_new(input, &err);
                    if (err) g_error_free(err);
                    bool ok = ole != nullptr;
                    for (const auto& path : f.sets) {
                        if (!ok) break;
                        // Takes a reference of its own, so that the walk can release every node it
                        // leaves, the root included, without closing ole for the next path.
                        GsfInput* at = GSF_INPUT(g_object_ref(ole));
                        for (const std::string& part : path) {
                            // A missing name gives null, which the remaining steps carry along
                            // until ok turns false. The parent is released only after the child
                            // has been fetched from it.
                            GsfInput* child = at ? gsf_infile_child_by_name(GSF_INFILE(at), part.c_str()) : nullptr;
                            if (at) g_object_unref(at);
                            at = child;
                        }
                        ok = at != nullptr;
                        if (ok) {
                            const gsf_off_t size = gsf_input_size(at);
                            ok = size > 0 && size <= static_cast<gsf_off_t>(buffer.size()) &&
                                 gsf_input_read(at, static_cast<size_t>(size), buffer.data()) != nullptr;
                            g_object_unref(at);
                        }
                    }
                    if (ole) g_object_unref(ole);
                    g_object_unref(input);
                    return ok;
                });
            });
        if (!t.ok) return state.SkipWithError("a side failed");
        ReportPairs(state, t, "gsf", 0);
        // Opening has no pixel count, hence the 0 above, and a rate in pixels would mean nothing
        // here.
        state.counters.erase("MP/s");
    }
}
BENCHMARK(BM_OpenDescribeMetadata)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DrawAt1024x768(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("the host did not start");
    const Fixture& f = TheFile();
    if (!f.ok) return state.SkipWithError("the fixture could not be made (gsf createole and libturbojpeg needed)");
    const int w = kWidth >> 2, h = kHeight >> 2;
    GWorldPtr world = nullptr;
    // The order is top, left, bottom, right, so the height comes before the width.
    const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != kErrNone) return state.SkipWithError("no world");
    // Four bytes a pixel, like the 32-bit world, so both sides write the same amount: 1024 * 768 *
    // 4 = 3145728 bytes.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    tjhandle tj = tjInitDecompress();
    MatrixRecord quarter;
    SetIdentityMatrix(&quarter);
    // Scaled about the origin, so the drawn picture starts at the world's corner and fills its
    // 1024 x 768 exactly.
    ScaleMatrix(&quarter, X2Fix(0.25), X2Fix(0.25), 0, 0);
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(5),
            [&] {
                return Seconds([&] {
                    Importer im(f.bytes);
                    // World, matrix and mode have to be set before the draw, which uses them; any
                    // refusal fails the round.
                    return im.gi && GraphicsImportSetGWorld(im.gi, world, nullptr) == kErrNone &&
                           GraphicsImportSetMatrix(im.gi, &quarter) == kErrNone &&
                           GraphicsImportSetGraphicsMode(im.gi, kSrcCopyMode, nullptr) == kErrNone &&
                           GraphicsImportDraw(im.gi) == kErrNone;
                });
            },
            [&] {
                return Seconds([&] {
                    const int cols = w / 64;
                    for (size_t i = 0; i < f.drawnTiles.size(); ++i) {
                        const std::string& tile = f.drawnTiles[i];
                        const int r = static_cast<int>(i) / cols, c = static_cast<int>(i) % cols;
                        // Tile 17 with 16 columns is row 1, column 1, and starts at (64 * 1024 +
                        // 64) * 4 = 262400. The level is a whole number of tiles in both
                        // directions, so no tile writes past a row or the end of out.
                        uint8_t* dst = out.data() + (static_cast<size_t>(r) * 64 * w + c * 64) * 4;
                        if (tjDecompress2(tj, reinterpret_cast<const unsigned char*>(tile.data()), tile.size(), dst,
                                          64, w * 4, 64, TJPF_XRGB, 0) != 0)
                            return false;
                    }
                    return true;
                });
            });
        if (!t.ok) return state.SkipWithError("a side failed");
        ReportPairs(state, t, "turbojpeg", static_cast<double>(w) * h);
    }
    tjDestroy(tj);
    DisposeGWorld(world);
}
BENCHMARK(BM_DrawAt1024x768)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
