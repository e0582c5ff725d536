// The FlashPix tile reader beside libjpeg-turbo and a byte copy, on a 4096 x 3072 file the benchmark writes
// at start in a temporary folder (`gsf createole` makes the compound file from a folder tree):
//  - 'Data Object Store 000001': one resolution of 3072 JPEG tiles of 64 x 64 (libturbojpeg at quality 80,
//    4:2:0), all with the same tables, which are stored once in the image contents (number 3) and cut out of
//    every tile stream;
//  - 'Data Object Store 000002': the same pattern in 3072 uncompressed tiles (three bytes a pixel).
// Two comparisons, the sides taking turns (TimePairs), each side reading every tile of the resolution:
//  - JPEG: TImageObject::ReadRectangle beside tjDecompress2 (box chroma upsampling, as ours) decoding the
//    same tile streams with their tables put back in front, into the same places of two such buffers;
//  - uncompressed: ReadRectangle beside a copy of each tile's row bytes to the same places.
// The draw place keeps 14 bits of its row bytes, so a 32-bit row holds at most 4095 pixels: the image is read
// as two halves of 2048 x 3072 (tile columns 0-31 and 32-63), each into its own buffer, on both sides.
// vs_turbojpeg and vs_copy above 1: ours is faster. MP/s and tiles/s are ours; the anchors' are beside them.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/codecs/image/flashpix/fpx_bench_files.h"
#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "codecs/image/flashpix/compound_file.h"
#include "codecs/image/flashpix/fpx_foundations.h"
#include "codecs/image/flashpix/fpx_image_object.h"
#include "codecs/image/flashpix/fpx_property_set.h"
#include "codecs/image/flashpix/fpx_spoolers.h"
#include "host/core/status.h"

namespace {
namespace fs = std::filesystem;
using fpx_bench::Blob;
using fpx_bench::Prop;
using fpx_bench::PropertySet;
using fpx_bench::Put32;
using fpx_bench::U32;
using fpx_bench::Write;

constexpr int kWidth = 4096, kHeight = 3072, kColumns = kWidth / 64, kRows = kHeight / 64;
constexpr int kTiles = kColumns * kRows;
constexpr int kHalfWidth = kWidth / 2, kHalfColumns = kColumns / 2;
constexpr uint32_t kTableNumber = 3;

// A JPEG stream split as a FlashPix file stores it: the tables alone (SOI, every DQT and DHT, EOI) and the
// tile without them (and without its JFIF segment). False when the stream's segments do not parse.
bool Split(const std::string& s, std::string* tables, std::string* tile) {
    static const std::string kStart("\xFF\xD8", 2), kEnd("\xFF\xD9", 2);
    size_t pos = 2;
    tables->assign(kStart);
    tile->assign(kStart);
    while (pos + 4 <= s.size() && static_cast<uint8_t>(s[pos]) == 0xFF) {
        const uint8_t code = static_cast<uint8_t>(s[pos + 1]);
        const size_t length = (static_cast<size_t>(static_cast<uint8_t>(s[pos + 2])) << 8) |
                              static_cast<uint8_t>(s[pos + 3]);
        if (pos + 2 + length > s.size()) return false;
        const std::string segment = s.substr(pos, 2 + length);
        if (code == 0xDB || code == 0xC4)
            *tables += segment;
        else if (code != 0xE0)
            *tile += segment;
        pos += 2 + length;
        if (code == 0xDA) {
            *tile += s.substr(pos);
            *tables += kEnd;
            return true;
        }
    }
    return false;
}

struct Fixture {
    std::vector<uint8_t> bytes;             // the compound file
    std::vector<std::string> jpegStreams;   // each tile with its tables in front, row by row
    std::vector<std::string> rawTiles;      // each uncompressed tile's bytes, row by row
    bool ok = false;
};

// A smooth pattern with some detail, at full size.
uint8_t PatternAt(int x, int y, int k) {
    switch (k) {
        case 0: return static_cast<uint8_t>((x >> 4) ^ (y >> 5));
        case 1: return static_cast<uint8_t>((x + y) >> 4);
        default: return static_cast<uint8_t>(((x * x + y * y) >> 12) & 0xFF);
    }
}

std::string Resolution(const std::vector<std::string>& tiles, uint32_t compression, uint32_t subtype,
                       std::string* data) {
    std::string header;
    for (uint32_t v : {28u, static_cast<uint32_t>(kWidth), static_cast<uint32_t>(kHeight),
                       static_cast<uint32_t>(kTiles), 64u, 64u, 3u, 36u, 16u})
        Put32(&header, v);
    for (const std::string& t : tiles) {
        Put32(&header, static_cast<uint32_t>(data->size()));
        Put32(&header, static_cast<uint32_t>(t.size()));
        Put32(&header, compression);
        Put32(&header, subtype);
        *data += t;
    }
    return header;
}

Fixture Make() {
    Fixture f;
    const fs::path dir = BenchScratchPath("flashpix-tiles", "tree");
    const fs::path out = BenchScratchPath("flashpix-tiles", "bench.fpx");
    fs::remove_all(dir);
    tjhandle tj = tjInitCompress();
    if (!tj) return f;
    std::string tables, jpegData, rawData;
    std::vector<std::string> jpegTiles;
    std::vector<uint8_t> rgb(64 * 64 * 3);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    for (int k = 0; k < 3; ++k) rgb[(y * 64 + x) * 3 + k] = PatternAt(64 * c + x, 64 * r + y, k);
            f.rawTiles.emplace_back(reinterpret_cast<const char*>(rgb.data()), rgb.size());
            unsigned char* jpeg = nullptr;
            unsigned long size = 0;
            if (tjCompress2(tj, rgb.data(), 64, 0, 64, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, 0) != 0) {
                tjDestroy(tj);
                return f;
            }
            const std::string whole(reinterpret_cast<const char*>(jpeg), size);
            tjFree(jpeg);
            std::string t, tile;
            if (!Split(whole, &t, &tile) || (!tables.empty() && t != tables)) {
                tjDestroy(tj);
                return f;  // every tile must carry the one table set
            }
            tables = t;
            jpegTiles.push_back(tile);
            std::string stream(tables, 0, tables.size() - 2);
            stream.append(tile, 2, std::string::npos);
            f.jpegStreams.push_back(std::move(stream));
        }
    tjDestroy(tj);
    const std::string rgbBlob = U32(0) + U32(3) + U32(3 << 16) + U32((3 << 16) | 1) + U32((3 << 16) | 2);
    // The image's colour is read at the index of its size in halvings (6 for 4096), the resolution's at 0.
    const std::vector<Prop> common = {{0x01000000, 19, U32(1)},      {0x01000002, 19, U32(kWidth)},
                                      {0x01000003, 19, U32(kHeight)}, {0x02000000, 19, U32(kWidth)},
                                      {0x02000001, 19, U32(kHeight)}, {0x02000002, 65, Blob(rgbBlob)},
                                      {0x02060002, 65, Blob(rgbBlob)}};
    std::vector<Prop> jpegContents = common;
    jpegContents.push_back({0x03000002, 19, U32(kTableNumber)});
    jpegContents.push_back({0x03000001 + (kTableNumber << 16), 65, Blob(tables)});
    const std::string summary = PropertySet({});
    const std::string jpegStore = "Data Object Store 000001", rawStore = "Data Object Store 000002";
    // JPEG tiles: compression 2, the shared tables' number in the top byte, the colour-conversion flag.
    Write(dir / jpegStore / "Resolution 0000" / "Subimage 0000 Header",
          Resolution(jpegTiles, 2, (kTableNumber << 24) | (1u << 16), &jpegData));
    Write(dir / jpegStore / "Resolution 0000" / "Subimage 0000 Data", jpegData);
    Write(dir / jpegStore / "\x05SummaryInformation", summary);
    Write(dir / jpegStore / "\x05Image Contents", PropertySet(jpegContents));
    Write(dir / rawStore / "Resolution 0000" / "Subimage 0000 Header", Resolution(f.rawTiles, 0, 0, &rawData));
    Write(dir / rawStore / "Resolution 0000" / "Subimage 0000 Data", rawData);
    Write(dir / rawStore / "\x05SummaryInformation", summary);
    Write(dir / rawStore / "\x05Image Contents", PropertySet(common));
    const std::string cmd = "cd '" + dir.string() + "' && gsf createole '" + out.string() + "' '" + jpegStore +
                            "' '" + rawStore + "' >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    fs::remove_all(dir);
    if (rc != 0) return f;
    std::ifstream in(out, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(out);
    f.ok = f.bytes.size() > rawData.size();
    return f;
}

const Fixture& TheFile() {
    static const Fixture f = Make();
    return f;
}

double Seconds(const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return -1;
    return SecondsSince(start);
}

// The file opened in memory as the decompressor opens it, and one of its image objects.
struct Opened {
    std::unique_ptr<TFPX_OLEStorage> root;
    std::unique_ptr<TImageObject> image;
    Opened(const std::vector<uint8_t>& bytes, const char* store) {
        TMS_OLEStorage* storage = nullptr;
        TBasicSpooler* spooler = new TImdcSpooler(reinterpret_cast<Ptr>(const_cast<uint8_t*>(bytes.data())),
                                                  static_cast<UInt32>(bytes.size()), 10240, ICMDataProcRecord{nullptr, 0});
        if (OpenRootOLEStorageBySpooler(&spooler, &storage) != 0) return;
        root = std::make_unique<TFPX_OLEStorage>(storage);
        image = std::make_unique<TImageObject>(root.get(), store);
        if (image->GetConstructorFlag() != 0) image.reset();
    }
};

// The two halves' buffers (32-bit pixels, 2048 x 3072 each) and their draw places.
struct Halves {
    std::vector<uint8_t> pixels[2];
    FPXDrawPlace place[2]{};
    Halves() {
        for (int h = 0; h < 2; ++h) {
            pixels[h].assign(static_cast<size_t>(kHalfWidth) * kHeight * 4, 0);
            PixMap pm{};
            pm.baseAddr = reinterpret_cast<Ptr>(pixels[h].data());
            pm.rowBytes = kHalfWidth * 4;
            pm.pixelSize = 32;
            pm.pixelFormat = 32;
            pm.bounds = Rect{0, 0, kHeight, kHalfWidth};
            FPXShlb_UpdateDrawPlace(nullptr, pm, pm.bounds, &place[h]);
        }
    }
    // The place of tile (row, column) of the whole image.
    uint8_t* At(int row, int column) {
        const int h = column / kHalfColumns;
        return pixels[h].data() + (static_cast<size_t>(row) * 64 * kHalfWidth + (column % kHalfColumns) * 64) * 4;
    }
};

bool ReadAll(TImageObject* image, Halves* into) {
    for (int h = 0; h < 2; ++h) {
        SubImageResDesp* desc = nullptr;
        const Rect tiles{0, static_cast<SInt16>(h * kHalfColumns), kRows, static_cast<SInt16>((h + 1) * kHalfColumns)};
        if (image->ReadRectangle(&into->place[h], &desc, tiles, 0, nullptr) != 0) return false;
    }
    return true;
}

// Peak signal to noise of two sets of halves over the colour bytes (1-3 of each pixel).
double Psnr(const Halves& a, const Halves& b) {
    double se = 0, n = 0;
    for (int h = 0; h < 2; ++h)
        for (size_t i = 0; i < a.pixels[h].size(); i += 4)
            for (int k = 1; k < 4; ++k) {
                const double e = static_cast<double>(a.pixels[h][i + k]) - b.pixels[h][i + k];
                se += e * e;
                ++n;
            }
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / se);
}

void ReportTiles(benchmark::State& state, const PairedTimes& t, const std::string& anchor) {
    ReportPairs(state, t, anchor, static_cast<double>(kWidth) * kHeight);
    state.counters["tiles/s"] = kTiles / t.aMedian;
    state.counters[anchor + "_tiles/s"] = kTiles / t.bMedian;
    state.counters[anchor + "_MP/s"] = static_cast<double>(kWidth) * kHeight / 1e6 / t.bMedian;
}

void BM_JpegTiles(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("the host did not start");
    const Fixture& f = TheFile();
    if (!f.ok) return state.SkipWithError("the fixture could not be made (gsf createole and libturbojpeg needed)");
    Opened file(f.bytes, "Data Object Store 000001");
    if (!file.image) return state.SkipWithError("the image object did not open");
    Halves ours, theirs;
    tjhandle tj = tjInitDecompress();
    auto decodeAll = [&] {
        for (int i = 0; i < kTiles; ++i) {
            const std::string& s = f.jpegStreams[i];
            if (tjDecompress2(tj, reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                              theirs.At(i / kColumns, i % kColumns), 64, kHalfWidth * 4, 64, TJPF_XRGB, TJFLAG_FASTUPSAMPLE) != 0)
                return false;
        }
        return true;
    };
    // Each side runs before timing (the sub-image and its tile table are made at the first read), and the
    // two sides' pixels are compared: within 45 dB, the bundle's JPEG decompressor's tolerance. libjpeg-turbo
    // upsamples the chroma as boxes (TJFLAG_FASTUPSAMPLE), as the bundle's decompressor does, so both sides
    // do the same work.
    // The second read is the one compared: the tables are no longer sent, as in every timed read.
    bool ok = tj && ReadAll(file.image.get(), &ours);
    for (auto& p : ours.pixels) std::fill(p.begin(), p.end(), 0);
    if (!ok || !ReadAll(file.image.get(), &ours) || !decodeAll()) {
        tjDestroy(tj);
        return state.SkipWithError("a side failed");
    }
    const double psnr = Psnr(ours, theirs);
    if (psnr < 45) {
        tjDestroy(tj);
        return state.SkipWithError("the reader's pixels differ from libjpeg-turbo's");
    }
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(7), [&] { return Seconds([&] { return ReadAll(file.image.get(), &ours); }); },
            [&] { return Seconds(decodeAll); });
        if (!t.ok) return state.SkipWithError("a side failed");
        ReportTiles(state, t, "turbojpeg");
        state.counters["psnr_dB"] = psnr;
    }
    tjDestroy(tj);
}
BENCHMARK(BM_JpegTiles)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UncompressedTiles(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("the host did not start");
    const Fixture& f = TheFile();
    if (!f.ok) return state.SkipWithError("the fixture could not be made (gsf createole and libturbojpeg needed)");
    Opened file(f.bytes, "Data Object Store 000002");
    if (!file.image) return state.SkipWithError("the image object did not open");
    Halves ours, theirs;
    auto copyAll = [&] {
        for (int i = 0; i < kTiles; ++i) {
            const char* src = f.rawTiles[i].data();
            uint8_t* dst = theirs.At(i / kColumns, i % kColumns);
            for (int y = 0; y < 64; ++y) std::memcpy(dst + static_cast<size_t>(y) * kHalfWidth * 4, src + y * 192, 192);
        }
        benchmark::DoNotOptimize(theirs.pixels[0].data());
        return true;
    };
    if (!ReadAll(file.image.get(), &ours)) return state.SkipWithError("the reader failed");
    // The reader's pixels are the tiles' bytes exactly (channel bytes 1-3 of each pixel).
    for (int i = 0; i < kTiles; i += 97) {
        const uint8_t* p = ours.At(i / kColumns, i % kColumns);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                for (int k = 0; k < 3; ++k)
                    if (p[static_cast<size_t>(y) * kHalfWidth * 4 + x * 4 + 1 + k] !=
                        static_cast<uint8_t>(f.rawTiles[i][(y * 64 + x) * 3 + k]))
                        return state.SkipWithError("the reader's pixels differ from the tiles' bytes");
    }
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(7), [&] { return Seconds([&] { return ReadAll(file.image.get(), &ours); }); },
            [&] { return Seconds(copyAll); });
        if (!t.ok) return state.SkipWithError("a side failed");
        ReportTiles(state, t, "copy");
    }
}
BENCHMARK(BM_UncompressedTiles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
