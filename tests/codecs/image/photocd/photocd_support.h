// What the Photo CD decompressor's tests share: the fixtures (made once per build tree by
// tests/data/still/photocd/make_fixtures.sh), a data-loading procedure over a file's bytes that hands
// them out in pieces, and a decode through the component's own PreDecompress and BandDecompress in bands
// of a chosen height.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/photocd/photocd_decompressor.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace photocd_test {

using Bytes = std::vector<uint8_t>;

inline std::string ScriptDir() {
    return std::string(VISTREL_TEST_DATA "/still/photocd");
}

// The fixtures' folder in the build tree, made by the first test program that needs it: generated into a
// folder of its own and renamed into place, so programs running side by side never write one file. The
// name carries the scripts' contents, so a changed script makes new fixtures.
inline const std::string& FixtureDir() {
    static const std::string dir = [] {
        std::string scripts =
            ReadFileBytes(ScriptDir() + "/make_fixtures.sh") + ReadFileBytes(ScriptDir() + "/make_pcd.py");
        char name[64];
        std::snprintf(name, sizeof name, "photocd_fixtures_%016zx", std::hash<std::string>{}(scripts));
        const std::string final = name;
        struct stat st {};
        if (stat((final + "/done").c_str(), &st) == 0) return final;
        std::string tmpl = final + ".tmp.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) return std::string();
        const std::string tmp = buf.data();
        const std::string command =
            "sh '" + ScriptDir() + "/make_fixtures.sh' '" + tmp + "' > '" + tmp + ".log' 2>&1";
        const bool ok = std::system(command.c_str()) == 0 && WriteFileBytes(tmp + "/done", "done\n");
        if (ok && rename(tmp.c_str(), final.c_str()) != 0) {
            // Another program got there first.
            std::system(("rm -rf '" + tmp + "'").c_str());
        }
        std::remove((tmp + ".log").c_str());
        if (!ok) {
            std::system(("rm -rf '" + tmp + "'").c_str());
            return std::string();
        }
        return final;
    }();
    return dir;
}

// Fails (or skips away from CI) when the fixtures cannot be made.
#define REQUIRE_PHOTOCD_FIXTURES()                                                                   \
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("convert") && ProgramOnPath("python3"), \
                    "ffmpeg, ImageMagick and python3 make the Photo CD fixtures");                   \
    ASSERT_FALSE(photocd_test::FixtureDir().empty()) << "make_fixtures.sh failed"

inline Bytes Fixture(const std::string& name) {
    return ReadBinaryFile(FixtureDir() + "/" + name);
}

// Rows of the luma a script pack codes: row number and values.
inline std::vector<std::pair<int, Bytes>> TruthRows(const std::string& name) {
    std::vector<std::pair<int, Bytes>> rows;
    std::istringstream in(ReadFileBytes(FixtureDir() + "/" + name));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int row = 0, v = 0;
        fields >> row;
        Bytes values;
        while (fields >> v)
            values.push_back(static_cast<uint8_t>(v));
        rows.emplace_back(row, values);
    }
    return rows;
}

// 8-bit grey as the decompressor writes it from a luma byte: 255 - limit(1.3583984375 x luma).
inline uint8_t GreyOf(uint8_t luma) {
    const int v = (89024 * luma) >> 16;
    return static_cast<uint8_t>(255 - (v > 255 ? 255 : v));
}

// A data-loading procedure over a file's bytes: every request is copied into a block of its own (the
// block before it freed), so the codec may rely on nothing but what it last asked for; a request with a
// null pointer moves the stream, unless moves are refused.
struct PieceSource {
    const Bytes* data = nullptr;
    std::unique_ptr<uint8_t[]> block;
    int64_t blockStart = 0;
    int64_t blockSize = 0;
    int64_t position = 0;  // of the pointer at the last request, or where a move put the stream
    bool moved = false;
    bool refuseMoves = false;
    int failAt = -1;  // the request (counted from 0) that fails
    int requests = 0;
    int64_t furthest = 0;  // end of the furthest byte handed out
    int32_t largest = 0;   // largest request

    static VYStatus Proc(Ptr* dataP, int32_t count, RefConType refCon) {
        auto* s = reinterpret_cast<PieceSource*>(refCon);
        if (s->failAt >= 0 && s->requests++ == s->failAt) return -1;
        if (!dataP) {
            if (s->refuseMoves) return -2;
            s->position += count;
            s->moved = true;
            return kErrNone;
        }
        int64_t at = s->position;
        if (!s->moved && s->block) at = s->blockStart + (reinterpret_cast<uint8_t*>(*dataP) - s->block.get());
        s->moved = false;
        s->position = at;
        if (count == 0) return kErrNone;
        if (count < 0 || at < 0 || at + count > static_cast<int64_t>(s->data->size())) return -3;
        auto fresh = std::make_unique<uint8_t[]>(static_cast<size_t>(count));
        std::memcpy(fresh.get(), s->data->data() + at, static_cast<size_t>(count));
        s->block = std::move(fresh);
        s->blockStart = at;
        s->blockSize = count;
        *dataP = reinterpret_cast<Ptr>(s->block.get());
        s->furthest = std::max(s->furthest, at + count);
        s->largest = std::max(s->largest, count);
        return kErrNone;
    }
};

inline ImageDescriptionHandle Description(int width, int height, int32_t dataSize, int16_t depth = 24) {
    ImageDescriptionFields f{};
    f.cType = kPhotoCDCodecSubType;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = dataSize;
    f.frameCount = 1;
    f.depth = depth;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(kErrNone, NewImageDescription(f, &desc));
    return desc;
}

inline int BytesPerPixel(OSType format) {
    return format == 32 ? 4 : format == 16 ? 2 : 1;
}

// How one decode through the component is made.
struct DecodeSpec {
    int width = 768, height = 512;  // of the description
    OSType format = 32;             // 32, 16, 8 (colour table) or 40 (8-bit grey)
    int band = 0;                   // rows per band of the description; 0: the codec's band height
    PieceSource* source = nullptr;  // a data-loading procedure, or the pack in memory
    int32_t bufferSize = -1;        // -1: the pack's size
    int32_t dataSize = -1;          // of the description; -1: the pack's size
    Fixed scale = 0x10000;
    RgnHandle mask = nullptr;
    int32_t extraConditions = 0;
    CodecCapabilities* caps = nullptr;  // out: what PreDecompress answered
    bool prepare = true;                // false: BandDecompress only (a later frame of the same instance)
    int rows = 0;  // rows of the description drawn (0: all); a frame cut short never sends its last band
};

// Opens the decompressor, prepares it and draws the pack in bands into a pixel map of the description's
// size times the scale; *pixels gets the packed rows. Returns the first failing status.
inline VYStatus DecodeWithComponent(const Bytes& pack, const DecodeSpec& spec, Bytes* pixels,
                                 ComponentInstance reuse = nullptr) {
    ComponentInstance ci = reuse;
    if (!ci && OpenADefaultComponent(kImageDecompressorComponentType, kPhotoCDCodecSubType, &ci) != kErrNone)
        return kErrCodecUnimplemented;
    const int outW = static_cast<int>((int64_t{spec.width} * spec.scale) >> 16);
    const int outH = static_cast<int>((int64_t{spec.height} * spec.scale) >> 16);
    const int bpp = BytesPerPixel(spec.format);
    const int32_t rowBytes = (outW * bpp + 3) & ~3;
    Bytes world(static_cast<size_t>(rowBytes) * outH, 0xCD);
    GWorldPtr gw = nullptr;
    const Rect bounds{0, 0, static_cast<int16_t>(outH), static_cast<int16_t>(outW)};
    const OSType format = spec.format == 40 ? k8IndexedGrayPixelFormat : spec.format;
    VYStatus err = VYNewGWorldFromPtr(&gw, format, &bounds, nullptr, nullptr, 0,
                                   reinterpret_cast<Ptr>(world.data()), rowBytes);
    ImageDescriptionHandle desc = Description(
        spec.width, spec.height, spec.dataSize >= 0 ? spec.dataSize : static_cast<int32_t>(pack.size()));
    MatrixRecord m;
    SetIdentityMatrix(&m);
    if (spec.scale != 0x10000) ScaleMatrix(&m, spec.scale, spec.scale, 0, 0);
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    if (err == kErrNone) {
        p.imageDescription = desc;
        p.data = spec.source ? nullptr : reinterpret_cast<Ptr>(const_cast<uint8_t*>(pack.data()));
        p.bufferSize = spec.bufferSize >= 0 ? spec.bufferSize : static_cast<int32_t>(pack.size());
        p.capabilities = &caps;
        p.dstPixMap = **GetGWorldPixMap(gw);
        p.srcRect = Rect{0, 0, static_cast<int16_t>(spec.height), static_cast<int16_t>(spec.width)};
        p.dstRect = bounds;
        p.matrix = &m;
        p.matrixType = static_cast<SInt8>(GetMatrixType(&m));
        p.accuracy = kCodecNormalQuality;
        p.maskRegion = spec.mask;
        p.conditionFlags = spec.extraConditions;
        if (spec.source)
            p.dataProcRecord =
                ICMDataProcRecord{PieceSource::Proc, reinterpret_cast<RefConType>(spec.source)};
        if (spec.prepare) {
            err = ImageCodecPreDecompress(ci, &p);
        } else {
            caps.bandMin = 8;
        }
    }
    if (spec.caps) *spec.caps = caps;
    const int band = spec.band > 0 ? spec.band : (caps.bandMin > 0 ? caps.bandMin : spec.height);
    const int drawn = spec.rows > 0 ? std::min(spec.rows, spec.height) : spec.height;
    for (int top = 0; err == kErrNone && top < drawn; top += band) {
        const int bottom = std::min(top + band, spec.height);
        p.startLine = top;
        p.stopLine = bottom;
        p.conditionFlags = (top == 0 ? kCodecConditionFirstBand | kCodecConditionFirstFrame : 0) |
                           (bottom == spec.height ? kCodecConditionLastBand : 0);
        p.bufferSize =
            spec.bufferSize >= 0
                ? spec.bufferSize
                : static_cast<int32_t>(
                      pack.size() -
                      (spec.source ? 0 : p.data - reinterpret_cast<Ptr>(const_cast<uint8_t*>(pack.data()))));
        err = ImageCodecBandDecompress(ci, &p);
    }
    if (gw) DisposeGWorld(gw);
    DisposeHandle(desc);
    if (!reuse) CloseComponent(ci);
    pixels->clear();
    for (int y = 0; y < outH; ++y)
        pixels->insert(
            pixels->end(), world.begin() + static_cast<ptrdiff_t>(y) * rowBytes,
            world.begin() + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(outW) * bpp);
    return err;
}

// Resets the memory hooks when a test ends, however it ends.
struct MemoryHooksReset {
    ~MemoryHooksReset() { VYResetMemoryTestHooks(); }
};

}  // namespace photocd_test
