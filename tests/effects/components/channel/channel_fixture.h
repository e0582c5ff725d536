// Running the channel effect through a decompression sequence, for the channel's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects/components/channel/channel_effect.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/threads/threads.h"

namespace channel_test {

// Builds inputs for the channel effect and runs it for one frame. A caller adds atoms to a
// Description and passes it to Render with a size and up to two buffers; Render opens a sequence
// into an offscreen world, attaches the buffers as data sources, decompresses and copies the
// pixels out. The names in the description and those of the data sources come from the same array,
// which ties each buffer to its input. Nothing here initialises the library, so a test does that
// first.
struct Size2 {
    int w, h;
};

// The caller owns the returned handle; Render shares one between both sources and disposes it
// after the sequence has ended.
inline ImageDescriptionHandle RawDescription(Size2 s) {
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = static_cast<int16_t>(s.w);
    f.height = static_cast<int16_t>(s.h);
    f.depth = 32;
    f.clutID = -1;
    // 72 in 16.16 fixed point, 0x00480000.
    f.hRes = f.vRes = 72 << 16;
    ImageDescriptionHandle d = nullptr;
    NewImageDescription(f, &d);
    return d;
}

// An effect description: 'what' 'chnl', 'src ' 1 and 2 naming srcA and srcB, and 'chan' atoms.
struct Description {
    // Owned here and disposed by the destructor, so a Description is passed by reference, as
    // Render takes it.
    VYAtomContainer c = nullptr;
    explicit Description(int sources = 2) {
        VYNewAtomContainer(&c);
        uint8_t b[4];
        StoreBE32(b, kChannelEffectType);
        VYInsertChild(c, 0, kVYEffectWhatAtom, 1, 0, 4, b, nullptr);
        for (int i = 0; i < sources; ++i) {
            StoreBE32(b, kVYEffectRawSourceName[i]);
            VYInsertChild(c, 0, kVYEffectSourceAtom, i + 1, 0, 4, b, nullptr);
        }
    }
    ~Description() { VYDisposeAtomContainer(c); }
    // The id picks the output byte counted from 1: in the threads test id 4 with 0x33 makes the
    // fourth byte, blue, 255 minus the second source's.
    void Selector(int id, uint32_t value) {
        uint8_t b[4];
        StoreBE32(b, value);
        VYInsertChild(c, 0, kChannelParameterAtom, id, 0, 4, b, nullptr);
    }
    void DataChildren(int id, int n) {
        VYAtom a = 0;
        // The parent atom has no data of its own; its offset comes back in a, and passing that
        // instead of 0 nests the children under it.
        VYInsertChild(c, 0, kChannelParameterAtom, id, 0, 0, nullptr, &a);
        for (int i = 0; i < n; ++i) VYInsertChild(c, a, FourCC("data"), i + 1, 0, 0, nullptr, nullptr);
    }
};

// Runs the channel effect once through a decompression sequence with sources A and B (still data, or one
// queued frame each) into a 32-bit world; returns the world's pixels row by row.
inline std::vector<uint8_t> Render(const Description& d, Size2 s, std::vector<uint8_t>* a, std::vector<uint8_t>* b,
                            bool queued) {
    std::vector<uint8_t> out;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(ICMMakeImageDescriptionForEffect(kChannelEffectType, &desc), kErrNone);
    // The size goes in before the sequence begins, stored high byte first at the field offsets.
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(s.w));
    StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(s.h));
    const Rect bounds{0, 0, static_cast<int16_t>(s.h), static_cast<int16_t>(s.w)};
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    ImageSequence seq = 0;
    const int32_t size = static_cast<int32_t>(GetHandleSize(d.c));
    EXPECT_EQ(DecompressSequenceBeginS(&seq, desc, *d.c, size, world, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                       kCodecNormalQuality, nullptr),
              kErrNone);
    std::vector<uint8_t>* data[2] = {a, b};
    // Handed over by address, so they are declared outside the loop to outlive the frame call.
    CDSequenceDataSourceQueueEntry entries[2]{};
    QHdr queues[2]{};
    ImageDescriptionHandle raw = RawDescription(s);
    for (int i = 0; i < 2; ++i) {
        // The index still picks the name, so B alone keeps the second source's name.
        if (data[i] == nullptr) continue;
        CDSequenceDataSourcePtr src = nullptr;
        EXPECT_EQ(CDSequenceNewDataSource(seq, &src, kVYEffectRawSourceName[i], i + 1, raw, nullptr, nullptr),
                  kErrNone);
        if (queued) {
            entries[i].data = data[i]->data();
            entries[i].dataSize = static_cast<int32_t>(data[i]->size());
            entries[i].dataDesc = raw;
            entries[i].frameTime = 0;
            entries[i].frameDuration = 600;
            entries[i].timeScale = 600;
            Enqueue(reinterpret_cast<QElemPtr>(&entries[i]), &queues[i]);
            EXPECT_EQ(CDSequenceSetSourceDataQueue(src, &queues[i]), kErrNone);
        } else {
            EXPECT_EQ(CDSequenceSetSourceData(src, data[i]->data(), static_cast<int32_t>(data[i]->size())), kErrNone);
        }
    }
    EXPECT_EQ(DecompressSequenceFrameS(seq, *d.c, size, 0, nullptr, nullptr), kErrNone);
    PixMapHandle pm = GetGWorldPixMap(world);
    for (int y = 0; y < s.h; ++y) {
        // Rows are copied one at a time because rowBytes may exceed s.w * 4; the padding stays out
        // of the result.
        const uint8_t* row = reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + static_cast<ptrdiff_t>(y) * (*pm)->rowBytes;
        out.insert(out.end(), row, row + s.w * 4);
    }
    // The sequence ends before the world and descriptions it was given are disposed.
    CDSequenceEnd(seq);
    DisposeGWorld(world);
    DisposeHandle(desc);
    DisposeHandle(raw);
    return out;
}

}  // namespace channel_test
