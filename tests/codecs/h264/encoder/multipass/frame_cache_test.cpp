/*
 * Stores coded frames and their metadata records in numbered slots and reads them back, checking
 * return codes, reported sizes and the map from display index to slot. The cache has two slots
 * more than the frame count it is opened with, or none when it is switched off. A store takes its
 * display index from the record itself, so the tests build records with a chosen index. Refused
 * stores must leave the cache unchanged, and reads of empty or unknown slots answer 0 with sizes
 * of 0.
 */
#include "codecs/h264/encoder/multipass/frame_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "host/core/endian.h"

namespace h264 {
namespace {

// The index goes in big-endian at byte 32, where the cache looks for it. It must be written after
// the fill, which would overwrite it.
std::array<uint8_t, kFrameMetaDataSize> Meta(uint32_t displayIndex, uint8_t tag) {
    std::array<uint8_t, kFrameMetaDataSize> m{};
    m.fill(tag);
    StoreBE32(m.data() + 32, displayIndex);
    return m;
}

struct Cache {
    StorageRef s;
    // A constructor cannot use the fatal ASSERT macros, so a failed New is reported but the test
    // goes on.
    explicit Cache(int32_t frames, bool on = true) { EXPECT_EQ(s.New(frames, on), kErrNone); }
    ~Cache() { s.Dispose(); }
};

TEST(FrameCache, StoresAndReadsBackBytesAndRecords) {
    Cache c(3);
    EXPECT_EQ(c.s.slotCount, 5u);
    const uint8_t bytes[] = {0, 0, 1, 0x65, 0x88};
    const auto meta = Meta(2, 0x5A);
    ASSERT_EQ(c.s.CacheFrameData(0, bytes, 5, meta.data()), kErrNone);
    EXPECT_EQ(c.s.slotOfDisplayIndex[2], 0u);
    uint8_t out[8] = {};
    std::array<uint8_t, kFrameMetaDataSize> metaOut{};
    int32_t size = -1, metaSize = -1;
    EXPECT_EQ(c.s.GetCachedFrameData(0, out, &size, metaOut.data(), &metaSize), 1);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(metaSize, 60);
    EXPECT_EQ(std::memcmp(out, bytes, 5), 0);
    EXPECT_EQ(metaOut, meta);
    // A second store replaces both.
    const uint8_t other[] = {9, 8};
    const auto meta2 = Meta(1, 0x11);
    ASSERT_EQ(c.s.CacheFrameData(0, other, 2, meta2.data()), kErrNone);
    EXPECT_EQ(c.s.GetCachedFrameData(0, out, &size, metaOut.data(), &metaSize), 1);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(metaOut, meta2);
    // Slot 0 is now found under the new record's display index, 1.
    EXPECT_EQ(c.s.slotOfDisplayIndex[1], 0u);
}

TEST(FrameCache, SizeZeroAndMissingOutputs) {
    Cache c(4);
    const auto meta = Meta(0, 7);
    // Size 0 into a fresh slot: no data; a read returns 0 unless metadata is asked for.
    ASSERT_EQ(c.s.CacheFrameData(0, nullptr, 0, meta.data()), kErrNone);
    uint8_t out[4] = {};
    std::array<uint8_t, kFrameMetaDataSize> metaOut{};
    int32_t size = -1, metaSize = -1;
    EXPECT_EQ(c.s.GetCachedFrameData(0, out, &size, nullptr, &metaSize), 0);
    EXPECT_EQ(size, 0);
    // The record was stored, but with no metadata output none is delivered: the size tells what
    // was copied out, not what the slot holds.
    EXPECT_EQ(metaSize, 0);
    // A null data output with a metadata output still reads the record.
    EXPECT_EQ(c.s.GetCachedFrameData(0, nullptr, &size, metaOut.data(), &metaSize), 1);
    EXPECT_EQ(metaSize, 60);
    // Size 0 into a slot holding data keeps the bytes but records 0: nothing is copied, yet 1.
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_EQ(c.s.CacheFrameData(1, bytes, 3, nullptr), kErrNone);
    ASSERT_EQ(c.s.CacheFrameData(1, nullptr, 0, nullptr), kErrNone);
    // A marker that differs from the stored bytes, so an unwanted copy would show.
    out[0] = 0xEE;
    EXPECT_EQ(c.s.GetCachedFrameData(1, out, &size, metaOut.data(), &metaSize), 1);
    EXPECT_EQ(size, 0);
    // Slot 1 was stored without a record. The read still returns 1 with both sizes 0, so a caller
    // must go by the sizes.
    EXPECT_EQ(metaSize, 0);
    EXPECT_EQ(out[0], 0xEE);
}

TEST(FrameCache, RefusesWhatItCannotHold) {
    Cache c(2);  // 4 slots
    const uint8_t bytes[] = {1};
    struct Case {
        uint32_t slot;
        int32_t size;
        uint32_t displayIndex;
        bool withMeta;
    };
    // With 4 slots the valid numbers are 0 to 3, so 4 is the first one refused. The very large
    // values would be negative as signed numbers and slip under a plain upper limit.
    const Case cases[] = {
        {4, 1, 0, false},          // slot past the arrays
        {0xFFFFFFFFu, 1, 0, false},
        {0, 1, 4, true},           // display index past slotOfDisplayIndex
        {0, 1, 0x80000000u, true},
        {0, -5, 0, false},         // a size that could never be read back
    };
    for (const Case& k : cases) {
        const auto meta = Meta(k.displayIndex, 1);
        EXPECT_EQ(c.s.CacheFrameData(k.slot, bytes, k.size, k.withMeta ? meta.data() : nullptr), kErrParam)
            << k.slot << " " << k.size << " " << k.displayIndex;
    }
    EXPECT_EQ(c.s.cachedCount, 0u);
    // Slots past the stored count read as empty.
    int32_t size = -1, metaSize = -1;
    uint8_t out[1];
    EXPECT_EQ(c.s.GetCachedFrameData(0, out, &size, nullptr, &metaSize), 0);
    // Slot 1000 lies far outside the arrays, yet a read treats it as empty and reports no error.
    EXPECT_EQ(c.s.GetCachedFrameData(1000, out, &size, nullptr, &metaSize), 0);
    EXPECT_EQ(size, 0);
}

TEST(FrameCache, OffStoresNothing) {
    Cache c(3, false);
    EXPECT_EQ(c.s.slotCount, 0u);
    const uint8_t bytes[] = {1};
    // The error differs from the kErrParam of a bad slot, although slot 0 is also out of range
    // here: being switched off takes precedence.
    EXPECT_EQ(c.s.CacheFrameData(0, bytes, 1, nullptr), kErrH264Invalid);
    int32_t size = -1, metaSize = -1;
    uint8_t out[1];
    EXPECT_EQ(c.s.GetCachedFrameData(0, out, &size, nullptr, &metaSize), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(metaSize, 0);
}

}  // namespace
}  // namespace h264
