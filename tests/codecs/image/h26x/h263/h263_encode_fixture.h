// The H.263 encoder driven without the component: an instance of the compressor's record with its
// own encoder tables, frames coded through H263CMPR_Compress, and a decoder instance that reads
// the pictures back; the source frames are 'yuvs' rows made from a textured picture panned or still.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_compressor.h"
#include "codecs/image/h26x/h263/h263_decode.h"
#include "codecs/image/h26x/h263/h263_encode.h"
#include "codecs/image/h26x/h263/h263_layers.h"
#include "codecs/image/h26x/h263/h263_motion.h"
#include "codecs/image/h26x/h263/h263_picture.h"
#include "codecs/image/h26x/h263/h263_quant.h"

namespace h263enc {

inline constexpr OSType kYUVSFormat = 0x79757673;

struct Picture {
    int32_t w, h, format;
};
inline constexpr Picture kSubQCIF{128, 96, kH263SubQCIF}, kQCIF{176, 144, kH263QCIF}, kCIF{352, 288, kH263CIF};

// A textured scene: smooth gradients, a grid of blocks and rings, sampled at (x + dx, y + dy).
inline uint8_t SceneLuma(int32_t x, int32_t y) {
    const double r = std::sqrt(static_cast<double>((x - 200) * (x - 200) + (y - 150) * (y - 150)));
    const int32_t v = 60 + ((x / 12 + y / 10) % 2) * 40 + static_cast<int32_t>(50 * std::sin(r / 6.0)) + (x + 2 * y) % 37;
    return static_cast<uint8_t>(v < 16 ? 16 : v > 235 ? 235 : v);
}
inline uint8_t SceneChroma(int32_t x, int32_t y, int32_t k) {
    return static_cast<uint8_t>(128 + ((k ? x : y) % 64) - 32 + ((x / 24 + y / 24) % 2) * 20);
}

// A 'yuvs' frame of w x h from the scene displaced by (dx, dy); with `noise` the luma takes a
// different grain in each frame (seeded by the noise value), which no prediction removes.
inline std::vector<uint8_t> SceneYUVS(int32_t w, int32_t h, int32_t dx, int32_t dy, uint32_t noise = 0) {
    std::vector<uint8_t> f(static_cast<size_t>(2 * w * h));
    uint32_t state = noise * 2654435761u + 1;
    const auto grain = [&] {
        if (noise == 0) return 0;
        state = state * 1103515245u + 12345u;
        return static_cast<int32_t>((state >> 16) % 13) - 6;
    };
    const auto clamp = [](int32_t v) { return static_cast<uint8_t>(v < 16 ? 16 : v > 235 ? 235 : v); };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; x += 2) {
            uint8_t* p = f.data() + 2 * (y * w + x);
            p[0] = clamp(SceneLuma(x + dx, y + dy) + grain());
            p[1] = SceneChroma(x + dx, y + dy, 0);
            p[2] = clamp(SceneLuma(x + 1 + dx, y + dy) + grain());
            p[3] = SceneChroma(x + dx, y + dy, 1);
        }
    return f;
}

// The picture of a FrameStore (its top-left w x h) as yuv420p.
inline std::vector<uint8_t> StorePlanes(const FrameStore* f, int32_t W, int32_t w, int32_t h) {
    const int32_t S = W + 32;
    std::vector<uint8_t> p;
    for (int32_t y = 0; y < h; ++y) p.insert(p.end(), f->y + (y + 16) * S + 16, f->y + (y + 16) * S + 16 + w);
    for (const uint8_t* c : {f->cb, f->cr})
        for (int32_t y = 0; y < h / 2; ++y)
            p.insert(p.end(), c + (y + 8) * (S / 2) + 8, c + (y + 8) * (S / 2) + 8 + w / 2);
    return p;
}

struct Encoder {
    SharedTables shared{};
    H263CompressorGlobals g{};
    Picture pic;
    std::vector<uint8_t> out;
    int32_t frame = 0;
    explicit Encoder(Picture p = kQCIF, int32_t intraCycling = 0) : pic(p) {
        H263InstallStateLayers();
        g.core.shared = &shared;
        g.intraCycling = intraCycling;
        EXPECT_EQ(InitSharedTables(&shared, kH26xEncoderMode), kErrNone);
        EXPECT_EQ(InitInstanceGlobals(&g.core, p.w, p.h, p.format, 0, 132, nullptr), kErrNone);
        GOBGlobals* gob = ig()->gob;
        gob->gobStart = gob->gobStartStore;
        gob->gobHeaderWanted = gob->gobHeaderStore;
    }
    ~Encoder() {
        KillInstanceGlobals(&g.core.instance);
        KillSharedTables(&shared);
        if (g.codedPicture) MEM_Dispose(g.codedPicture);
    }
    InstanceGlobals* ig() { return g.core.instance; }
    struct Result {
        VYStatus status;
        int32_t size;
        Fixed similarity;
        CodecQ temporal;
    };
    // Codes one frame (a new frame number unless `again`) from 'yuvs' rows of w x h.
    Result Code(const std::vector<uint8_t>& yuvs, int32_t w, int32_t h, CodecQ quality = 512, CodecQ temporal = 512,
                const DataRateParams* rate = nullptr, uint32_t flags = 0, int32_t bufferSize = -1,
                bool again = false) {
        SundryGlobals* s = ig()->sundry;
        s->previousFrameNumber = s->frameNumber;
        s->frameNumber = again ? frame - 1 : frame++;
        ig()->sourceInfo->imageWidth = w;
        ig()->sourceInfo->imageHeight = h;
        out.assign(static_cast<size_t>(H263WorstPictureBytes(ig()->sourceInfo->mbCount)), 0);
        Result r{};
        r.temporal = temporal;
        const CodecQ spatial = quality;
        r.status = H263CMPR_Compress(&g, yuvs.data(), w, h, 2 * w, &spatial, &r.temporal, kH263SourceYUVS, 16,
                                     out.data(), bufferSize < 0 ? static_cast<int32_t>(out.size()) : bufferSize,
                                     flags, rate, &r.size, &r.similarity, nullptr);
        return r;
    }
    std::vector<uint8_t> Reconstruction() { return StorePlanes(ig()->current, pic.w, pic.w, pic.h); }
    std::vector<uint8_t> Source() { return StorePlanes(ig()->source, pic.w, pic.w, pic.h); }
};

struct Decoder {
    SharedTables shared{};
    H263ComponentStorage storage{nullptr, &shared};
    Picture pic;
    std::vector<uint8_t> rows;
    explicit Decoder(Picture p = kQCIF) : pic(p), rows(static_cast<size_t>(2 * p.w * p.h)) {
        H263InstallStateLayers();
        EXPECT_EQ(InitSharedTables(&shared, kH26xDecoderMode), kErrNone);
        EXPECT_EQ(InitInstanceGlobals(&storage, p.w, p.h, p.format, 1, 132, nullptr), kErrNone);
    }
    ~Decoder() {
        KillInstanceGlobals(&storage.instance);
        KillSharedTables(&shared);
    }
    VYStatus Decode(uint8_t* data, int32_t size, int32_t frame) {
        H263DecompressRecord r{};
        r.data = data;
        r.pixelSize = 16;
        r.pixelFormat = kYUVSFormat;
        r.width = pic.w;
        r.height = pic.h;
        r.rowBytes = 2 * pic.w;
        r.baseAddr = rows.data();
        r.frameNumber = frame;
        r.storage = &storage;
        r.bufferSize = size;
        return H263DMPR_Decompress(&r);
    }
    std::vector<uint8_t> Planes() { return StorePlanes(storage.instance->current, pic.w, pic.w, pic.h); }
};

}  // namespace h263enc
