// VectorStreams: the appends, the lookup and the walk's end rules on streams made here and on damaged ones.
#include "effects/path/stream/vector_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/path/model/path_model.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// Returns a copy of the handle's bytes, which stays valid when a later append resizes or moves the
// block.
std::vector<uint8_t> Bytes(Handle h) {
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    return std::vector<uint8_t>(p, p + GetHandleSize(h));
}

// Owns one stream handle for the length of a test, so it is disposed even when an ASSERT leaves
// the test early.
struct Stream {
    Handle h = nullptr;
    // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    Stream() { EXPECT_EQ(kErrNone, CurveCreateVectorStream(&h)); }
    ~Stream() { DisposeHandle(h); }
    // A failed ASSERT leaves only this function; the calling test goes on. An empty vector may
    // pass a null pointer with size 0, which the append has to accept.
    void Add(OSType type, std::vector<uint8_t> data) {
        ASSERT_EQ(kErrNone, CurveAddAtomToVectorStream(type, static_cast<Size>(data.size()), data.data(), h));
    }
    // Appends a 12-byte atom whose value is stored big-endian whatever the host's order.
    void Add32(OSType type, uint32_t v) {
        uint8_t b[4];
        StoreBE32(b, v);
        Add(type, {b, b + 4});
    }
};

TEST(VectorStreamTest, CreateAndZeroMakeAnEightByteStreamThatWalksToNothing) {
    Stream s;
    EXPECT_EQ(0, GetHandleSize(s.h));
    ASSERT_EQ(kErrNone, AddZeroAtomToVectorStream(s.h));
    const std::vector<uint8_t> b = Bytes(s.h);
    ASSERT_EQ(8u, b.size());
    // The end atom has 0 in its size field, not the 8 bytes it takes up.
    EXPECT_EQ(0u, LoadBE32(b.data()));
    EXPECT_EQ(kVYStreamAtomZero, LoadBE32(b.data() + 4));
    VectorStreamWalk walk(b.data(), b.size());
    VectorStreamAtom atom{};
    // The end atom stops the walk and is not reported itself.
    EXPECT_FALSE(walk.Next(&atom));
    EXPECT_EQ(kErrParam, CurveCreateVectorStream(nullptr));
}

TEST(VectorStreamTest, AppendsAddTheHeaderAndPadTheDataToFourBytes) {
    struct Case {
        size_t dataBytes;
        // The 8-byte header plus the data rounded up to four: 5 bytes take 8 + 8 = 16.
        size_t added;
    } cases[] = {{0, 8}, {1, 12}, {3, 12}, {4, 12}, {5, 16}, {8, 16}};
    for (const Case& c : cases) {
        Stream s;
        // A 12-byte atom in front puts the tested one at offset 12 and its data at 20.
        s.Add32(kVYStreamAtomFill, 3);
        std::vector<uint8_t> data(c.dataBytes, 0xAB);
        s.Add(FourCC("abcd"), data);
        const std::vector<uint8_t> b = Bytes(s.h);
        ASSERT_EQ(12 + c.added, b.size()) << c.dataBytes;
        // For 5 bytes the field says 13 while the atom fills 16, so a reader must round the size
        // up to find the next atom.
        EXPECT_EQ(c.dataBytes + 8, LoadBE32(b.data() + 12)) << "the size field counts the data as given";
        for (size_t i = 20 + c.dataBytes; i < b.size(); ++i) EXPECT_EQ(0, b[i]) << "padding is zero";
        // The walk and the lookup agree on the atom after it.
        s.Add32(kVYStreamAtomPen, 0x20000);
        SInt32 size = 0;
        Ptr data2 = nullptr;
        // Finding the pen atom proves that the lookup steps by the rounded size; a step of 13
        // would land inside the padding.
        ASSERT_EQ(kErrNone, GetAtomDataFromVectorStream(s.h, kVYStreamAtomPen, &size, &data2));
        EXPECT_EQ(4, size);
        EXPECT_EQ(0x20000u, LoadBE32(data2));
        // Taken anew because the first copy was made before the pen atom was appended.
        const std::vector<uint8_t> all = Bytes(s.h);
        VectorStreamWalk walk(all.data(), all.size());
        VectorStreamAtom atom{};
        int n = 0;
        while (walk.Next(&atom)) ++n;
        EXPECT_EQ(3, n);
    }
}

TEST(VectorStreamTest, AppendRefusesNullArgumentsAndKeepsTheStreamOnAFailedResize) {
    Stream s;
    s.Add32(kVYStreamAtomFill, 4);
    uint8_t four[4] = {};
    EXPECT_EQ(kErrParam, CurveAddAtomToVectorStream(kVYStreamAtomFill, 4, four, nullptr));
    EXPECT_EQ(kErrParam, CurveAddAtomToVectorStream(kVYStreamAtomFill, 4, nullptr, s.h));
    // A negative size is refused before it can be used as a length.
    EXPECT_EQ(kErrParam, CurveAddAtomToVectorStream(kVYStreamAtomFill, -1, four, s.h));
    EXPECT_EQ(kErrParam, AddPathAtomToVectorStream(nullptr, s.h));
    EXPECT_EQ(kErrParam, AddZeroAtomToVectorStream(nullptr));
    // A locked handle cannot grow in place: the resize fails, the stream is as it was and stays locked.
    const std::vector<uint8_t> before = Bytes(s.h);
    HLock(s.h);
    std::vector<uint8_t> big(100000, 1);
    EXPECT_NE(kErrNone, CurveAddAtomToVectorStream(kVYStreamAtomPath, 100000, big.data(), s.h));
    // The comparison covers size and contents, so not even a new header may be left behind by the
    // failed append.
    EXPECT_EQ(before, Bytes(s.h));
    EXPECT_TRUE(HGetState(s.h) & kHandleLockedBit);
    HUnlock(s.h);
    // The write locks the handle only while it writes.
    s.Add32(kVYStreamAtomJoin, 1);
    EXPECT_FALSE(HGetState(s.h) & kHandleLockedBit);
}

TEST(VectorStreamTest, PathAtomHoldsTheWholePathHandle) {
    Stream s;
    Handle path = NewPath();
    const FixedPoint p{0x10000, 0x20000};
    ASSERT_EQ(kErrNone, InsertPointIntoPath(&p, path, 0, 0, true));
    ASSERT_EQ(kErrNone, AddPathAtomToVectorStream(path, s.h));
    SInt32 size = 0;
    Ptr data = nullptr;
    ASSERT_EQ(kErrNone, GetAtomDataFromVectorStream(s.h, kVYStreamAtomPath, &size, &data));
    ASSERT_EQ(GetHandleSize(path), size);
    EXPECT_EQ(0, std::memcmp(*path, data, static_cast<size_t>(size)));
    // A stream cannot be appended to itself: the source would be the very block being resized.
    EXPECT_EQ(kErrParam, AddPathAtomToVectorStream(s.h, s.h));
    DisposeHandle(path);
}

TEST(VectorStreamTest, LookupStopsAtTheZeroAtomAndWritesNothingWhenAbsent) {
    Stream s;
    s.Add32(kVYStreamAtomFill, 3);
    Handle path = NewPath();
    ASSERT_EQ(kErrNone, AddPathAtomToVectorStream(path, s.h));
    DisposeHandle(path);
    ASSERT_EQ(kErrNone, AddZeroAtomToVectorStream(s.h));
    // A 'pent' atom after the end must not be found: it lies behind the 'zero' atom.
    s.Add32(kVYStreamAtomPen, 7);
    SInt32 size = 12345;
    // Recognisable values in both outputs make any write by a failed lookup visible.
    Ptr data = reinterpret_cast<Ptr>(&size);
    EXPECT_EQ(kErrAtomNotFound, GetAtomDataFromVectorStream(s.h, kVYStreamAtomPen, &size, &data));
    EXPECT_EQ(12345, size);
    EXPECT_EQ(reinterpret_cast<Ptr>(&size), data);
    // With neither output wanted there is nothing to deliver, which counts as a bad argument even
    // if the type were present.
    EXPECT_EQ(kErrParam, GetAtomDataFromVectorStream(s.h, kVYStreamAtomPen, nullptr, nullptr));
    // Type 0 searches nothing.
    EXPECT_EQ(kErrAtomNotFound, GetAtomDataFromVectorStream(s.h, 0, &size, &data));
    // Unlike an absent type, which leaves the outputs alone, type 0 clears both of them.
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0, size);
    // Either pointer alone is enough.
    EXPECT_EQ(kErrNone, GetAtomDataFromVectorStream(s.h, kVYStreamAtomFill, &size, nullptr));
    EXPECT_EQ(4, size);
}

TEST(VectorStreamTest, TwoAtomsOfOneTypeTheLookupFindsTheFirst) {
    Stream s;
    s.Add32(kVYStreamAtomPen, 0x10000);
    s.Add32(kVYStreamAtomPen, 0x30000);
    Ptr data = nullptr;
    // The search runs from the front, so the later pen atom can be reached only by walking.
    ASSERT_EQ(kErrNone, GetAtomDataFromVectorStream(s.h, kVYStreamAtomPen, nullptr, &data));
    EXPECT_EQ(0x10000u, LoadBE32(data));
}

// Hand-made streams: the walk keeps inside the bytes it is given whatever the sizes say.
TEST(VectorStreamTest, WalkEndsOnSizesThatCannotAdvanceOrRunPastTheEnd) {
    // The size field and the real length are set separately so that the field can lie. At least 8
    // bytes are needed, since the header is written without a check.
    auto atom = [](uint32_t size, const char* type, size_t bytes) {
        std::vector<uint8_t> a(bytes, 0);
        StoreBE32(a.data(), size);
        std::memcpy(a.data() + 4, type, 4);
        return a;
    };
    auto join = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The count is of atoms reported before the walk ends. A size below the 8-byte header or
    // beyond the remaining bytes ends it. 0xFFFFFFFF rounded up to four would wrap to 0 in 32
    // bits. The 9-byte atom at offset 12 ends exactly at 21 and still counts, although its rounded
    // step leads to 24.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int atoms;
    } cases[] = {
        {"no zero atom: the end of the bytes ends it", join({atom(12, "fill", 12), atom(12, "pent", 12)}), 2},
        {"size 4 cannot advance", join({atom(12, "fill", 12), atom(4, "pent", 12), atom(12, "join", 12)}), 1},
        {"size 1", join({atom(1, "fill", 12)}), 0},
        {"runs past the end", join({atom(12, "fill", 12), atom(400, "path", 12)}), 1},
        {"huge size", join({atom(0xFFFFFFFF, "path", 12)}), 0},
        {"an unpadded 9-byte atom steps by 12", join({atom(9, "abcd", 12), atom(12, "pent", 12)}), 2},
        {"the rounded step passes the end", join({atom(12, "fill", 12), atom(9, "abcd", 9)}), 2},
        {"a header cut short", join({atom(12, "fill", 12), std::vector<uint8_t>{0, 0, 0}}), 1},
    };
    for (const Case& c : cases) {
        VectorStreamWalk walk(c.bytes.data(), c.bytes.size());
        VectorStreamAtom a{};
        int n = 0;
        while (walk.Next(&a)) {
            ++n;
            // Checked inside the loop so that a walk that leaves the vector stops here instead of
            // reading on.
            ASSERT_LE(a.data + a.dataBytes, c.bytes.data() + c.bytes.size()) << c.what;
        }
        EXPECT_EQ(c.atoms, n) << c.what;
    }
}

}  // namespace
