// Running a mixing effect (dissolve, chroma key) once through a decompression sequence, for their tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"

namespace mixing_test {

struct Size2 {
    int w, h;
};

inline ImageDescriptionHandle RawDescription(Size2 s, int depth = 32) {
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = static_cast<int16_t>(s.w);
    f.height = static_cast<int16_t>(s.h);
    f.depth = static_cast<int16_t>(depth);
    f.clutID = -1;
    f.hRes = f.vRes = 72 << 16;
    ImageDescriptionHandle d = nullptr;
    NewImageDescription(f, &d);
    return d;
}

// An effect description: 'what', then 'src ' 1..n naming srcA, srcB, srcC.
struct Description {
    VYAtomContainer c = nullptr;
    Description(OSType what, int sources) {
        VYNewAtomContainer(&c);
        uint8_t b[4];
        StoreBE32(b, what);
        VYInsertChild(c, 0, kVYEffectWhatAtom, 1, 0, 4, b, nullptr);
        for (int i = 0; i < sources; ++i) {
            StoreBE32(b, kVYEffectRawSourceName[i]);
            VYInsertChild(c, 0, kVYEffectSourceAtom, i + 1, 0, 4, b, nullptr);
        }
    }
    ~Description() { VYDisposeAtomContainer(c); }
    void Long(OSType type, uint32_t value) {
        uint8_t b[4];
        StoreBE32(b, value);
        VYInsertChild(c, 0, type, 1, 0, 4, b, nullptr);
    }
    void Color(OSType type, uint16_t r, uint16_t g, uint16_t bl) {
        uint8_t b[6];
        StoreBE16(b, r);
        StoreBE16(b + 2, g);
        StoreBE16(b + 4, bl);
        VYInsertChild(c, 0, type, 1, 0, 6, b, nullptr);
    }
};

// Draws the effect once from 32-bit 'raw ' sources (a third source is an 8-bit grey matte, 'raw ' of
// depth 40) into a world of `depth` bits; returns the world's pixels row by row (`status`, when given, the frame's status).
// With `convert` the sources carry the host's standard conversion, so a source asked for in another format
// is converted; without it the data stays as given.
inline std::vector<uint8_t> Render(OSType effect, const Description& d, Size2 s,
                                   const std::vector<const std::vector<uint8_t>*>& sources, int depth = 32,
                                   VYStatus* status = nullptr, bool convert = false) {
    std::vector<uint8_t> out;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(ICMMakeImageDescriptionForEffect(effect, &desc), kErrNone);
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(s.w));
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(s.h));
    const Rect bounds{0, 0, static_cast<int16_t>(s.h), static_cast<int16_t>(s.w)};
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, static_cast<int16_t>(depth), &bounds, nullptr, nullptr, 0), kErrNone);
    ImageSequence seq = 0;
    const int32_t size = static_cast<int32_t>(GetHandleSize(d.c));
    EXPECT_EQ(DecompressSequenceBeginS(&seq, desc, *d.c, size, world, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                       kCodecNormalQuality, nullptr),
              kErrNone);
    ImageDescriptionHandle raw = RawDescription(s);
    ImageDescriptionHandle grey = RawDescription(s, 40);
    for (size_t i = 0; i < sources.size(); ++i) {
        CDSequenceDataSourcePtr src = nullptr;
        EXPECT_EQ(CDSequenceNewDataSource(seq, &src, kVYEffectRawSourceName[i], static_cast<int16_t>(i + 1),
                                          i == 2 ? grey : raw, convert ? ICMStandardConvertDataFormat : nullptr,
                                          nullptr),
                  kErrNone);
        EXPECT_EQ(CDSequenceSetSourceData(src, const_cast<uint8_t*>(sources[i]->data()),
                                          static_cast<int32_t>(sources[i]->size())),
                  kErrNone);
    }
    const VYStatus err = DecompressSequenceFrameS(seq, *d.c, size, 0, nullptr, nullptr);
    if (status != nullptr)
        *status = err;
    else
        EXPECT_EQ(err, kErrNone);
    PixMapHandle pm = GetGWorldPixMap(world);
    const int bytes = depth / 8;
    for (int y = 0; y < s.h; ++y) {
        const uint8_t* row =
            reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + static_cast<ptrdiff_t>(y) * (*pm)->rowBytes;
        out.insert(out.end(), row, row + s.w * bytes);
    }
    CDSequenceEnd(seq);
    DisposeGWorld(world);
    DisposeHandle(desc);
    DisposeHandle(raw);
    DisposeHandle(grey);
    return out;
}

}  // namespace mixing_test
