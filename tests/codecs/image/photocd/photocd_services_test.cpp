// The Photo CD decompressor's services on their own: handles in temporary memory and on the heap, the
// stream's skips and second-position reads through a host that hands out pieces, the Huffman tables and
// row decoder on small streams built here, and the colour conversion, interpolators and converters.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codecs/image/photocd/photocd_memory.h"
#include "codecs/image/photocd/photocd_records.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/codecs/image/photocd/photocd_support.h"

namespace {

using namespace photocd_test;

// ---- Memory service ----

TEST(PhotoCDMemory, TemporaryAndHeapHandles) {
    MemoryHooksReset reset;
    // More temporary memory than purgeable heap: the handle is a temporary one, marked in its header.
    VYSetMemoryTestAnswers(1 << 20, 1000, 1000);
    // The three answers set above are 1048576, 1000 and 1000, so without the heap-first bit the
    // first one, temporary memory, wins. kPCDClear alone is passed, which is why the bytes are
    // expected to be zero further down.
    Handle temp = FindNewHandle(100, kPCDClear);
    ASSERT_NE(nullptr, temp);
    EXPECT_TRUE(IsTempHandle(temp));
    EXPECT_EQ(100, DoGetHandleSize(temp)) << "a temporary handle's size leaves its header out";
    // DoDerefHandle hands out the address after the header, while the raw master pointer still
    // addresses the header itself. Callers therefore must not use *temp as their data.
    Ptr data = DoDerefHandle(temp);
    ASSERT_EQ(*temp + kPCDHandleHeaderSize, data);
    // Bytes 0 and 99 are the two ends of the 100 requested, so clearing that started late or
    // stopped short by the header's size would show.
    EXPECT_EQ(0, data[0]);
    EXPECT_EQ(0, data[99]);
    DoHUnlock(temp);
    EXPECT_EQ(nullptr, DoHPurge(temp)) << "purging a temporary handle disposes it";
    EXPECT_FALSE(IsValidHandle(temp));

    // Heap first: a heap handle, whose size counts its (zero) header.
    Handle heap = FindNewHandle(100, kPCDHeapFirst);
    ASSERT_NE(nullptr, heap);
    EXPECT_FALSE(IsTempHandle(heap));
    EXPECT_EQ(100 + kPCDHandleHeaderSize, DoGetHandleSize(heap));
    // The returned handle replaces the caller's own: the same handle when the block merely became
    // purgeable, null when it was disposed, as with the temporary handle above.
    EXPECT_EQ(heap, DoHPurge(heap));
    EXPECT_TRUE(HGetState(heap) & kHandlePurgeableBit);
    DoHNoPurge(heap);
    EXPECT_FALSE(HGetState(heap) & kHandlePurgeableBit);
    // A purged block: no data, size 0, and DoHPurge disposes it.
    HPurge(heap);
    VYPurgeMemoryNow();
    // After the purge the handle itself still exists with no block behind it. The two queries
    // leave it alone, and it becomes invalid only through the DoHPurge that follows.
    EXPECT_EQ(nullptr, DoDerefHandle(heap));
    EXPECT_EQ(0, DoGetHandleSize(heap));
    EXPECT_EQ(nullptr, DoHPurge(heap));
    EXPECT_FALSE(IsValidHandle(heap));

    // Heap first with a full heap: temporary memory serves.
    VYSetMemoryTestFailAbove(50, 0);
    // The request of 100 bytes is above the 50 given as the first limit, so the heap refuses it.
    // The 0 given as the second limit leaves temporary memory able to serve.
    Handle fallback = FindNewHandle(100, kPCDHeapFirst);
    ASSERT_NE(nullptr, fallback);
    EXPECT_TRUE(IsTempHandle(fallback));
    FindDisposeHandle(fallback);
    // Without the heap-first bit and with less temporary memory than heap, only the heap is tried.
    VYSetMemoryTestAnswers(10, 1000, 1000);
    // The limit of 50 from the previous step still holds here, so the heap refuses the 100 bytes.
    // With the flags at 0 there is no second attempt in temporary memory.
    EXPECT_EQ(nullptr, FindNewHandle(100, 0));
    // The heap-first bit brings no rescue for a plain pointer under these same settings.
    EXPECT_EQ(nullptr, DoNewPtr(100, kPCDHeapFirst));
    // Null is a legal handle for these services: it has no data, its size is 0, and disposing it
    // does nothing.
    EXPECT_EQ(nullptr, DoDerefHandle(nullptr));
    EXPECT_EQ(0, DoGetHandleSize(nullptr));
    FindDisposeHandle(nullptr);
}

TEST(PhotoCDMemory, MaxFreeMemIsTheLargerAnswer) {
    MemoryHooksReset reset;
    VYSetMemoryTestAnswers(5000, 7000, 9000);
    // The first and third answers compete, 5000 against 9000 here and 50000 against 9000 below.
    // The middle one, 7000, is not the result in either case.
    EXPECT_EQ(9000, MaxFreeMem());
    VYSetMemoryTestAnswers(50000, 7000, 9000);
    EXPECT_EQ(50000, MaxFreeMem());
    // The zone size comes from the third answer alone, even though temporary memory is at 50000 at
    // this point.
    Size zone = 0;
    EXPECT_EQ(kErrNone, pcdSetMaxZone(&zone));
    EXPECT_EQ(9000, zone);
}

// The level 2 reserve, halved after each failure, gives up at its smallest request instead of going on.
TEST(PhotoCDMemory, ReserveHalvingEnds) {
    MemoryHooksReset reset;
    VYSetMemoryTestFailAbove(90000, 90000);
    // Halving 1672960 gives 836480, 418240, 209120 and 104560. The next half, 52280, is below the
    // floor of 100096, and every request down to that floor is above the 90000 limit, so the
    // result is null.
    EXPECT_EQ(nullptr, FindReserveHandle(1672960, 100096));
    VYSetMemoryTestFailAbove(500000, 500000);
    // 1672960 and 836480 are over the limit of 500000, and 418240 is the first that fits.
    Handle h = FindReserveHandle(1672960, 100096);
    ASSERT_NE(nullptr, h);
    // The reserve may come from either kind of memory, and only a heap handle's size includes the
    // header, so the header is taken off for that kind alone.
    EXPECT_EQ(418240, DoGetHandleSize(h) - (IsTempHandle(h) ? 0 : kPCDHandleHeaderSize));
    FindDisposeHandle(h);
}

// ---- Stream service ----

struct StreamFixture {
    // The instance keeps raw pointers to the source, and the source to this vector, so a fixture
    // has to stay where it was built: copying or moving it would leave those pointers at the old
    // object.
    Bytes data;
    PieceSource source;
    PhotoCDInstance inst{};
    // Fills the stream and wires the instance either to a host that is asked for data or to a
    // plain memory range. Everything not set here keeps the zero of its initialiser, including the
    // position.
    explicit StreamFixture(size_t size, bool viaHost = true) {
        data.resize(size);
        // The term i * 7 alone repeats every 256 bytes, so i >> 8 is added to tell the blocks
        // apart: byte 0 is 0 and byte 256 is 1792 + 1, which is stored as 1. A read that lands
        // some whole blocks away is thus noticed.
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
        source.data = &data;
        // The smallest buffer makes the long transfers in these tests split into several requests.
        inst.bufferSize = kPCDMinimumBuffer;
        if (viaHost) {
            inst.dataProc = PieceSource::Proc;
            // One procedure serves both reading and moving, and both get the same source, so a
            // skip and a later read act on one shared host position.
            inst.dataRefCon = reinterpret_cast<RefConType>(&source);
            inst.skipProc = PieceSource::Proc;
            inst.skipRefCon = inst.dataRefCon;
        } else {
            // In memory there is no data procedure: dataPtr and dataEnd bound what may be read,
            // and the skip procedure receives the instance itself instead of a source.
            inst.dataPtr = reinterpret_cast<Ptr>(data.data());
            inst.dataEnd = inst.dataPtr + size;
            inst.skipProc = NillDataProc;
            inst.skipRefCon = reinterpret_cast<RefConType>(&inst);
        }
    }
};

TEST(PhotoCDStream, SkipAndReadThroughTheHost) {
    for (bool refuseMoves : {false, true}) {
        SCOPED_TRACE(refuseMoves ? "host refuses moves" : "host moves");
        StreamFixture f(200000);
        // A host that refuses to move must not make SuckBytes fail. The skip is then done by
        // reading and discarding, and the position and the bytes that follow have to be the same
        // in both runs.
        f.source.refuseMoves = refuseMoves;
        ASSERT_EQ(kErrNone, SuckBytes(&f.inst, 70000, nullptr));
        EXPECT_EQ(70000, f.inst.position);
        uint8_t buf[100];
        ASSERT_EQ(kErrNone, ReadBytes(&f.inst, 100, buf, nullptr));
        EXPECT_EQ(0, std::memcmp(buf, f.data.data() + 70000, 100));
        if (refuseMoves) { EXPECT_EQ(kPCDMinimumBuffer, f.source.largest) << "skipped by buffer-sized reads"; }
        // A read longer than the buffer size, in buffer-sized requests.
        Bytes big(80000);
        ASSERT_EQ(kErrNone, ReadBytes(&f.inst, 80000, big.data(), nullptr));
        EXPECT_EQ(0, std::memcmp(big.data(), f.data.data() + 70100, 80000));
        // 70000 skipped, then 100 and 80000 read: the position counts skipped and delivered bytes
        // alike.
        EXPECT_EQ(150100, f.inst.position);
    }
}

TEST(PhotoCDStream, ReadErrDataLeavesThePosition) {
    StreamFixture f(100000);
    ASSERT_EQ(kErrNone, SuckBytes(&f.inst, 5000, nullptr));
    Bytes far(40000);
    // ReadErrData takes an absolute stream offset. It moves the host there, reads, and moves it
    // back, so the sequential reader at 5000 sees nothing of the detour.
    ASSERT_EQ(kErrNone, ReadErrData(&f.inst, 50000, far.data(), 40000));
    EXPECT_EQ(0, std::memcmp(far.data(), f.data.data() + 50000, 40000));
    EXPECT_EQ(5000, f.inst.position);
    uint8_t next[16];
    ASSERT_EQ(kErrNone, ReadBytes(&f.inst, 16, next, nullptr)) << "the host's stream is back where it was";
    EXPECT_EQ(0, std::memcmp(next, f.data.data() + 5000, 16));
    // Backwards too.
    ASSERT_EQ(kErrNone, ReadErrData(&f.inst, 100, far.data(), 10));
    EXPECT_EQ(0, std::memcmp(far.data(), f.data.data() + 100, 10));
    ASSERT_EQ(kErrNone, ReadBytes(&f.inst, 16, next, nullptr));
    EXPECT_EQ(0, std::memcmp(next, f.data.data() + 5016, 16));
    f.source.refuseMoves = true;
    // Unlike SuckBytes, this read has no fallback when moves are refused, since going back to byte
    // 100 cannot be done by reading forward.
    EXPECT_EQ(kErrCodecAborted, ReadErrData(&f.inst, 100, far.data(), 10));
}

TEST(PhotoCDStream, ReadBaseDataCarriesThePairAfter) {
    StreamFixture f(300000);
    ASSERT_EQ(kErrNone, NewResidualRecord(&f.inst));
    ASSERT_EQ(kErrNone, SuckBytes(&f.inst, 1000, nullptr));
    // The base reader has a position of its own, separate from the sequential one, which is at
    // 1000 and has to stay there through all four calls.
    f.inst.baseReadPosition = 20000;
    Bytes two(2 * kPCDBaseRowPair);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Each call delivers two row pairs but advances by only one, so the second pair of one
        // call is the first pair of the next. Call 1, for example, must start at 20000 +
        // kPCDBaseRowPair.
        ASSERT_EQ(kErrNone, ReadBaseData(&f.inst, two.data(), 2 * kPCDBaseRowPair, kPCDBaseRowPair));
        EXPECT_EQ(0, std::memcmp(two.data(), f.data.data() + 20000 + k * kPCDBaseRowPair, two.size()));
        EXPECT_EQ(1000, f.inst.position);
    }
    TossTables(&f.inst);
}

TEST(PhotoCDStream, InMemoryNeverLeavesTheBuffer) {
    StreamFixture f(1000, false);
    uint8_t buf[600];
    EXPECT_EQ(kErrNone, ReadBytes(&f.inst, 600, buf, nullptr));
    // Only 400 bytes are left, so a second read of 600 is refused as a whole and consumes nothing.
    // The skips below depend on that: 401 is one too many and 400 ends exactly at the buffer's
    // end.
    EXPECT_EQ(kErrCodecBadData, ReadBytes(&f.inst, 600, buf, nullptr));
    EXPECT_EQ(kErrCodecBadData, SuckBytes(&f.inst, 401, nullptr));
    EXPECT_EQ(kErrNone, SuckBytes(&f.inst, 400, nullptr));
    EXPECT_EQ(0, BytesInMemory(&f.inst));
}

TEST(PhotoCDStream, ProgressStops) {
    StreamFixture f(100000);
    // The procedure returns 1, yet the callers below get kErrCodecProgressAbort: a nonzero answer
    // is turned into that status, not passed through. Even a read of a single byte consults it.
    ICMProgressProcRecord stop{[](int16_t, Fixed, RefConType) -> VYStatus { return 1; }, 0};
    EXPECT_EQ(kErrCodecProgressAbort, SuckBytes(&f.inst, 10, &stop));
    uint8_t b;
    EXPECT_EQ(kErrCodecProgressAbort, ReadBytes(&f.inst, 1, &b, &stop));
}

// ---- Residual decoding ----

// Bits written most significant first.
struct BitWriter {
    // One character per bit, so rows can begin at any bit position and codes need no byte
    // alignment.
    std::string bits;
    // Appends the low n bits of v, highest first: Put(0b110, 3) adds "110", and leading zeros up
    // to n are kept.
    void Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            bits += ((v >> i) & 1) ? '1' : '0';
    }
    Bytes Finish() const {
        // Rounds up to whole bytes and adds 64 zero bytes. A sync is 23 ones and a zero, so the
        // padding cannot be taken for another row.
        Bytes out((bits.size() + 7) / 8 + 64, 0);
        // Bit 9, for example, goes to byte 1 under the mask 0x40.
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return out;
    }
};

// A code is held right-aligned in its length, and value is the signed difference it stands for.
struct Code {
    int length;
    uint32_t code;
    int8_t value;
};

// Builds a table in stream form: one byte with the number of entries less one, then four bytes per
// entry for the length less one, the aligned code and the value. {3, 0b110, -1} becomes 02 C0 00
// FF. The count byte limits the list to between 1 and 256 entries.
Bytes TableOf(const std::vector<Code>& codes) {
    Bytes t{static_cast<uint8_t>(codes.size() - 1)};
    for (const Code& c : codes) {
        t.push_back(static_cast<uint8_t>(c.length - 1));
        // Left-aligned in 16 bits (a code longer than that keeps its first 16).
        const uint32_t aligned = c.length <= 16 ? c.code << (16 - c.length) : c.code >> (c.length - 16);
        t.push_back(static_cast<uint8_t>(aligned >> 8));
        t.push_back(static_cast<uint8_t>(aligned));
        t.push_back(static_cast<uint8_t>(c.value));
    }
    return t;
}

// Writes the sync, a 16-bit header and the codes, with no padding afterwards, so the next row
// starts at whatever bit this one ends on. The symbols are indices into codes, not decoded values:
// {0, 1} with kCodes writes 0 and then 10.
void PutRow(BitWriter& w, const std::vector<Code>& codes, int row, const std::vector<int>& symbols,
            bool form16 = false, int plane = 0) {
    w.Put(0xFFFFFE, 24);
    if (form16) {
        // This form has 2 bits of plane, a zero, 12 bits of row number and a zero.
        w.Put(static_cast<uint32_t>(plane), 2);
        w.Put(0, 1);
        w.Put(static_cast<uint32_t>(row), 12);
        w.Put(0, 1);
    } else {
        // The other form has 4 zeros, 11 bits of row number and a zero, so row 3 gives the header
        // 0x0006. Both forms total 16 bits.
        w.Put(0, 4);
        w.Put(static_cast<uint32_t>(row), 11);
        w.Put(0, 1);
    }
    for (int s : symbols)
        w.Put(codes[static_cast<size_t>(s)].code, codes[static_cast<size_t>(s)].length);
}

// Keeps the stream and its source alive beside the decoder state that points at them. After Setup
// the object must not be copied or moved, because hds.source would still refer to the old one.
struct Decoder {
    HDS hds{};
    PlaneSource source{};
    Bytes stream;
    VYStatus Setup(const Bytes& table, Bytes data) {
        // The bytes are moved into the member first, since the source below stores bare pointers
        // into them.
        stream = std::move(data);
        const uint8_t* at = table.data();
        // The table may be a temporary of the caller: it is expanded into slot 0 here and is gone
        // by the time DecodeLine runs.
        if (VYStatus err = BuildHuffTable(&at, table.data() + table.size(), &hds, 0)) return err;
        source.kind = PlaneSource::kMemory;
        source.cur = stream.data();
        source.end = stream.data() + stream.size();
        source.left = static_cast<int32_t>(stream.size());
        hds.source = &source;
        return kErrNone;
    }
    // Runs after a failed Setup as well, when no table or only part of one was built.
    ~Decoder() { DisposeHDS(&hds); }
};

// No code is the start of another, and the longest has 12 bits. Nothing here begins with 1111 or
// with 111011, which leaves the ones of a sync and the uncovered index in the status cases free of
// any meaning.
const std::vector<Code> kCodes = {
    {1, 0b0, 0}, {2, 0b10, 1}, {3, 0b110, -1}, {5, 0b11100, 7}, {12, 0b111010000000, -100}};

// In each run of five positions all five codes occur once, and i / 5 shifts the order from run to
// run. Seeds 0 to 3 start at symbols 0, 3, 1 and 4, so a row decoded in place of another would not
// match.
std::vector<int> Symbols(int n, int seed) {
    std::vector<int> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t>(i)] = (i * 7 + seed * 3 + i / 5) % 5;
    return s;
}

// Rows starting at odd bit positions decode; a table whose longest code is 12 bits (the fast path) gives
// what the same codes with a 13-bit one added give; a row of the wrong number is passed over.
TEST(PhotoCDHuffman, RowsFastPathAndWrongRowNumbers) {
    std::vector<Code> longer = kCodes;
    // The added code differs from the 12-bit one in its twelfth bit, so it fits beside it. Symbols
    // gives only 0 to 4, so the rows never contain it and the two streams are the same bits.
    longer.push_back({13, 0b1110100000010, 55});
    for (const std::vector<Code>* codes : {&kCodes, static_cast<const std::vector<Code>*>(&longer)}) {
        SCOPED_TRACE(codes->size());
        BitWriter w;
        w.Put(0b101, 3);  // three stray bits before the first sync
        for (int row = 0; row < 4; ++row)
            PutRow(w, *codes, row, Symbols(40, row));
        Decoder d;
        ASSERT_EQ(kErrNone, d.Setup(TableOf(*codes), w.Finish()));
        EXPECT_EQ(codes == &kCodes ? 12 : 13, d.hds.slot[0].longest);
        std::vector<int8_t> out(40);
        d.hds.expectedRow = 2;  // rows 0 and 1 are passed over
        ASSERT_EQ(kErrNone, DecodeLine(&d.hds, out.data(), 40, kDecodeSearch));
        for (int row = 2; row < 4; ++row) {
            // Row 3 is read without the search flag, so its sync has to begin right at the bit
            // where row 2 ended, and DecodeLine itself must have moved expectedRow on to 3.
            if (row == 3) { ASSERT_EQ(kErrNone, DecodeLine(&d.hds, out.data(), 40, 0)); }
            const auto symbols = Symbols(40, row);
            for (int i = 0; i < 40; ++i)
                ASSERT_EQ(kCodes[static_cast<size_t>(symbols[static_cast<size_t>(i)])].value,
                          out[static_cast<size_t>(i)])
                    << row << "," << i;
        }
        EXPECT_EQ(4, d.hds.expectedRow);
        // Past the last row: no sync where one is required, and a search that runs out of data.
        EXPECT_EQ(-11, DecodeLine(&d.hds, out.data(), 40, 0));
        EXPECT_EQ(kErrCodecBadData, DecodeLine(&d.hds, out.data(), 40, kDecodeSearch | kDecodeSearchForever));
    }
}

// Headers, plane types and the all-ones code of the next row.
TEST(PhotoCDHuffman, HeaderAndCodeStatuses) {
    struct Case {
        // The write member lays down the stream, and count is how many symbols are asked for,
        // which may be more than the row contains.
        const char* what;
        std::function<void(BitWriter&)> write;
        int32_t flags;
        int count;
        VYStatus status;
    } cases[] = {
        {"4Base header with leading bits",
         [](BitWriter& w) {
             w.Put(0xFFFFFE, 24);
             // Sets the first of the four bits that precede the row number, which must all be
             // zero.
             w.Put(0x8000, 16);
         },
         kDecodeSearch, 4, -3},
        {"header's last bit set",
         [](BitWriter& w) {
             w.Put(0xFFFFFE, 24);
             w.Put(0x0001, 16);
         },
         kDecodeSearch, 4, -4},
        {"16Base plane type 1",
         [](BitWriter& w) {
             w.Put(0xFFFFFE, 24);
             // The top two bits of the header are 01, a plane number that is not accepted.
             w.Put(0x4000, 16);
         },
         kDecodeSearch | kDecode16Base, 4, -9},
        {"16Base bit after the type",
         [](BitWriter& w) {
             w.Put(0xFFFFFE, 24);
             w.Put(0x2000, 16);
         },
         kDecodeSearch | kDecode16Base, 4, -2},
        {"the next sync inside the row",
         [](BitWriter& w) {
             // Four symbols are asked for but the row has two, so the decoder meets the ones of
             // the next sync where a code should be. That has its own status, -6, apart from
             // ordinary bad data.
             PutRow(w, kCodes, 0, {0, 1});
             w.Put(0xFFFFFE, 24);
             w.Put(0, 16);
         },
         kDecodeSearch, 4, -6},
        {"no sync within the search limit",
         [](BitWriter& w) {
             // 9000 zero bytes put 72000 bits without a sync before the row. That is past the
             // limit of a plain search, and the same stream is found by the unlimited one in the
             // next case.
             for (int i = 0; i < 9000; ++i)
                 w.Put(0, 8);
             PutRow(w, kCodes, 0, {0});
         },
         kDecodeSearch, 1, -8},
        {"unlimited search finds it",
         [](BitWriter& w) {
             for (int i = 0; i < 9000; ++i)
                 w.Put(0, 8);
             PutRow(w, kCodes, 0, {0});
         },
         kDecodeSearch | kDecodeSearchForever, 1, kErrNone},
        {"C1 row found among C2 and luma rows",
         [](BitWriter& w) {
             // All three rows are number 0, so the plane field alone decides: planes 3 and 0 have
             // to be passed over before plane 2 is taken.
             PutRow(w, kCodes, 0, {1}, true, 3);
             PutRow(w, kCodes, 0, {1}, true, 0);
             PutRow(w, kCodes, 0, {2}, true, 2);
         },
         kDecodeSearch | kDecode16Base | kDecodeAcceptC1, 1, kErrNone},
        {"an index no code covers",
         [](BitWriter& w) {
             w.Put(0xFFFFFE, 24);
             w.Put(0, 16);
             // 111011 leaves 11101, the start of the 12-bit code, at the sixth bit, so no entry
             // covers it. The zeros after it fill the rest of the 12-bit index.
             w.Put(0b111011, 6);
             w.Put(0, 20);
         },
         kDecodeSearch, 1, kErrCodecBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w;
        c.write(w);
        Decoder d;
        ASSERT_EQ(kErrNone, d.Setup(TableOf(kCodes), w.Finish()));
        std::vector<int8_t> out(static_cast<size_t>(c.count));
        EXPECT_EQ(c.status, DecodeLine(&d.hds, out.data(), c.count, c.flags));
    }
}

TEST(PhotoCDHuffman, TableRefusals) {
    HDS hds{};
    // 17 bits is one more than the longest code allowed.
    Bytes tooLong = TableOf({{1, 0, 0}, {17, 1, 1}});
    const uint8_t* at = tooLong.data();
    EXPECT_EQ(kErrCodecBadData, BuildHuffTable(&at, tooLong.data() + tooLong.size(), &hds, 0)) << "17 bits";
    Bytes huge{0, 255, 0, 0, 0};  // a length byte of 255 (256 bits)
    at = huge.data();
    EXPECT_EQ(kErrCodecBadData, BuildHuffTable(&at, huge.data() + huge.size(), &hds, 0));
    Bytes cut = TableOf(kCodes);
    // Drops the value byte of the last entry, so the count promises five entries and the data
    // holds one byte less.
    cut.resize(cut.size() - 1);
    at = cut.data();
    EXPECT_EQ(kErrCodecBadData, BuildHuffTable(&at, cut.data() + cut.size(), &hds, 0))
        << "entries past the end";
    {
        MemoryHooksReset reset;
        // The longest code in kCodes has 12 bits, so each lookup table needs 4096 bytes, above the
        // limit of 1000. The failure must come back as a memory error, not as bad data.
        VYSetMemoryTestFailAbove(1000, 1000);
        Bytes t = TableOf(kCodes);
        at = t.data();
        EXPECT_EQ(kErrMemFull, BuildHuffTable(&at, t.data() + t.size(), &hds, 0)) << "2^12-byte tables";
    }
    // The first entry in stream order that covers an index wins.
    Bytes first = TableOf({{1, 0, 5}, {2, 0b00, 9}, {1, 1, 6}});
    at = first.data();
    ASSERT_EQ(kErrNone, BuildHuffTable(&at, first.data() + first.size(), &hds, 0));
    // The cursor ends just past the table, so a following table can be read from there.
    EXPECT_EQ(first.data() + first.size(), at);
    EXPECT_EQ(5, static_cast<int8_t>(hds.slot[0].values[0]));
    EXPECT_EQ(5, static_cast<int8_t>(hds.slot[0].values[1]));
    // The stored length is that of the code, 1, and not of the 2-bit index, because it tells the
    // decoder how many bits to consume.
    EXPECT_EQ(1, hds.slot[0].lengths[1]);
    EXPECT_EQ(6, static_cast<int8_t>(hds.slot[0].values[2]));
    DisposeHDS(&hds);
}

// ---- Conversion ----

struct Tables {
    uint8_t limit[768];
    // Three runs of 256 entries in one array, split up by With.
    int32_t lumaChroma[768];
    int32_t green[2048];
    Tables() {
        BuildRangeLimit(limit);
        BuildLumaChroma(lumaChroma);
        BuildGreen(green);
    }
    // The result points into this object and must not outlive it. A null green table selects the
    // arithmetic green, and the fast tables are left unset.
    ConvertTables With(bool useGreen) const {
        return ConvertTables{lumaChroma, lumaChroma + 256, lumaChroma + 512, useGreen ? green : nullptr,
                             limit};
    }
};

int Clamp(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Each pixel from the conversion's definition, and the arithmetic green within rounding of the table's.
TEST(PhotoCDConvert, PixelsByDefinition) {
    const Tables t;
    struct Case {
        int y, c1, c2;
        // -1 marks a channel that the case leaves unchecked.
        int red, green, blue;
    } cases[] = {
        {255, 156, 255, 255, -1, -1},  // luma 255 with C2 255: red 255
        {0, 156, 137, 0, 0, 0},       {128, 156, 137, 173, 173, 173},
        {100, 0, 0, 0, 255, 0},       {188, 255, 137, -1, -1, 255},
    };
    // At C1 156 and C2 137 both chroma terms vanish and the pixel is grey: luma 128 gives 128 x
    // 89024 >> 16 = 173 in all three channels.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "," + std::to_string(c.c1) + "," + std::to_string(c.c2));
        const uint32_t p = ConvertPixel(t.With(true), c.y, c.c1, c.c2);
        EXPECT_EQ(0xFFu, p >> 24);
        if (c.red >= 0) { EXPECT_EQ(c.red, static_cast<int>((p >> 16) & 0xFF)); }
        if (c.green >= 0) { EXPECT_EQ(c.green, static_cast<int>((p >> 8) & 0xFF)); }
        if (c.blue >= 0) { EXPECT_EQ(c.blue, static_cast<int>(p & 0xFF)); }
    }
    int worst = 0;
    for (int y = 0; y < 256; y += 5)
        for (int c1 = 0; c1 < 256; c1 += 7)
            for (int c2 = 0; c2 < 256; c2 += 3) {
                const uint32_t a = ConvertPixel(t.With(true), y, c1, c2);
                const uint32_t b = ConvertPixel(t.With(false), y, c1, c2);
                const int yy = (89024 * y) >> 16;
                ASSERT_EQ(Clamp((89024 * y + 145352 * (c1 - 156)) >> 16), static_cast<int>(a & 0xFF));
                // The factors are 16.16 fixed point and are summed before the one shift, so
                // rounding down happens once. With y 100 and C2 147, 8902400 + 1193740 = 10096140,
                // and the shift gives 154.
                ASSERT_EQ(Clamp((89024 * y + 119374 * (c2 - 137)) >> 16), static_cast<int>((a >> 16) & 0xFF));
                ASSERT_EQ(a & 0xFFFF00FFu, b & 0xFFFF00FFu) << "red and blue take no green table";
                worst = std::max(
                    worst, std::abs(static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF)));
                (void)yy;
            }
    EXPECT_LE(worst, 1);
}

TEST(PhotoCDConvert, Interpolators) {
    const uint8_t s[] = {10, 20, 255};
    uint8_t x[6];
    // Each sample is followed by its mean with the next, halves rounded up: (20 + 255 + 1) >> 1 =
    // 138. The last sample has no next one and is repeated.
    InterpXc(s, x, 3);
    EXPECT_EQ((std::vector<uint8_t>{10, 15, 20, 138, 255, 255}), std::vector<uint8_t>(x, x + 6));
    const uint8_t a[] = {0, 100}, b[] = {100, 200};
    uint8_t r[4][8];
    // Two rows of two samples become four rows of eight. r[0] is row a stretched four times
    // across, and r[2] lies halfway down to row b, so it starts at 50.
    InterpXYDc(a, b, r[0], r[1], r[2], r[3], nullptr, 2);
    EXPECT_EQ((std::vector<uint8_t>{0, 25, 50, 75, 100, 100, 100, 100}),
              std::vector<uint8_t>(r[0], r[0] + 8));
    EXPECT_EQ((std::vector<uint8_t>{50, 75, 100, 125, 150, 150, 150, 150}),
              std::vector<uint8_t>(r[2], r[2] + 8));
    uint8_t outA[4], mid[4];
    // The middle row averages a and b to 50 and 150, then fills in 100 between them and holds the
    // last value.
    InterpXYc(a, b, outA, nullptr, mid, 2);
    EXPECT_EQ((std::vector<uint8_t>{50, 100, 150, 150}), std::vector<uint8_t>(mid, mid + 4));
    const Tables t;
    const int8_t res[] = {-5, 100};
    uint8_t flex[2];
    const uint8_t fa[] = {10, 200}, fb[] = {30, 250};
    // The sixth argument counts quarters of the way from fa to fb, so 1 gives 15 from 10 and 30,
    // and 3 gives 25 below. The residual is added after that, and a null residual row adds
    // nothing.
    InterpYFlex(fa, fb, flex, res, 2, 1, t.limit);
    EXPECT_EQ(10, flex[0]) << "(10 + 20 + 1) / 2 = 15, less 5";
    EXPECT_EQ(255, flex[1]) << "clamped";
    InterpYFlex(fa, fb, flex, nullptr, 2, 3, t.limit);
    EXPECT_EQ(25, flex[0]);
    uint8_t quad[8];
    // The quarter points come from averaging twice with rounding: 10 and 200 give 105, then 10 and
    // 105 give 58, and 105 and 200 give 153.
    InterpXDoub(fa, quad, 2, true);
    EXPECT_EQ((std::vector<uint8_t>{10, 58, 105, 153, 200, 200, 200, 200}),
              std::vector<uint8_t>(quad, quad + 8));
}

// 16-bit rows with the error carried along, and the doubled and quadrupled grey rows.
TEST(PhotoCDConvert, ScanLines) {
    const Tables t;
    const uint8_t y[] = {100, 100, 100, 100};
    const uint8_t c1[] = {156, 156, 156, 156}, c2[] = {137, 137, 137, 137};
    uint8_t d16[8];
    ScanLineRow(d16, 4, y, c1, c2, t.With(true), ScanKind::kPlain, 16);
    // Grey 135 (100 x 1.358): stored 135 (field 16), carry 4 - 7 = -3: 138 (17), carry 2: 133 (16), ...
    std::vector<int> fields;
    for (int i = 0; i < 4; ++i)
        fields.push_back(LoadBE16(d16 + 2 * i) & 0x1F);
    // The fourth pixel closes the pattern: 133 lies 5 above field 16, the carry is 4 - 5 = -1, and
    // 136 is field 17.
    EXPECT_EQ((std::vector<int>{16, 17, 16, 17}), fields);
    const uint8_t g[] = {0, 255};
    uint8_t d8[8];
    // Eight-bit grey is stored inverted, black as 255. The steps are taken between converted
    // greys, not between lumas: a luma of 64 would convert to 86 and be stored as 169, not 191.
    ScanLineRow(d8, 2, g, c1, c2, t.With(true), ScanKind::kQuad, 8);
    EXPECT_EQ((std::vector<uint8_t>{255, 191, 128, 64, 0, 0, 0, 0}), std::vector<uint8_t>(d8, d8 + 8));
    ScanLineRow(d8, 2, g, c1, c2, t.With(true), ScanKind::kDoub, 8);
    EXPECT_EQ((std::vector<uint8_t>{255, 128, 0, 0}), std::vector<uint8_t>(d8, d8 + 4));
    uint8_t d32[16];
    // In this kind the averaged pixel comes before its sample, so pixels 0 and 2 are means with
    // the preceding sample and pixel 3 is the white sample itself. The mean of 0 and 255 is cut to
    // 0x7F here.
    ScanLineRow(d32, 2, g, c1, c2, t.With(true), ScanKind::kDoubInterp, 32);
    EXPECT_EQ(0xFF000000u, LoadBE32(d32)) << "black averaged with the first pixel (black)";
    EXPECT_EQ(0xFF7F7F7Fu, LoadBE32(d32 + 8)) << "halfway from black to white";
    EXPECT_EQ(0xFFFFFFFFu, LoadBE32(d32 + 12));
}

// The converters through the per-chroma tables and the row kernels give what the pixel-by-pixel forms
// give, with the green table and without it (green by FixMul): whole rows of every kind and depth, and the
// residual forms over spans that start on odd columns, cross the converters' pieces and reach the row's
// end.
class PhotoCDFastRows : public ::testing::TestWithParam<bool> {};

TEST_P(PhotoCDFastRows, EqualThePixelForms) {
    const Tables tables;
    const ConvertTables slow = tables.With(GetParam());
    FastTables fastTables{};
    BuildFastTables(slow, &fastTables);
    // A copy of the slow tables with the fast ones attached, so the two runs differ only in the
    // path taken. It points at fastTables and tables, which both have to live to the end of the
    // test.
    const ConvertTables fast = [&] {
        ConvertTables t = slow;
        t.fast = &fastTables;
        return t;
    }();
    // A fixed seed gives the same rows in every run, so a failing count or column can be
    // reproduced.
    std::mt19937 rng(7);
    auto randomRow = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (uint8_t& b : v)
            b = static_cast<uint8_t>(rng());
        return v;
    };
    const int kinds[] = {0, 1, 2, 3, 4};
    for (int count : {1, 2, 17, 255, 256, 257, 768}) {
        const std::vector<uint8_t> y = randomRow(count), c1 = randomRow(count), c2 = randomRow(count);
        for (int kind : kinds)
            for (int depth : {8, 16, 32}) {
                SCOPED_TRACE(std::to_string(count) + " kind " + std::to_string(kind) + " depth " +
                             std::to_string(depth));
                // Room for the widest kind, four pixels per sample. Narrower kinds leave the tail
                // at 0xCD, and since the whole buffers are compared, a write past the row by one
                // path alone also fails.
                const size_t bytes = static_cast<size_t>(count) * 4 * (depth / 8);
                std::vector<uint8_t> want(bytes, 0xCD), got(bytes, 0xCD);
                ScanLineRow(want.data(), count, y.data(), c1.data(), c2.data(), slow,
                            static_cast<ScanKind>(kind), depth);
                ScanLineRow(got.data(), count, y.data(), c1.data(), c2.data(), fast,
                            static_cast<ScanKind>(kind), depth);
                ASSERT_EQ(want, got);
            }
        std::vector<int8_t> residual(count);
        for (int8_t& r : residual)
            r = static_cast<int8_t>(rng());
        for (int depth : {8, 32}) {
            std::vector<uint8_t> got(static_cast<size_t>(count) * 4);
            ScanLineErrDoub(got.data(), count, y.data(), c1.data(), c2.data(), residual.data(), fast, depth);
            for (int i = 0; i < count; ++i) {
                // The residual corrects the luma, and the sum is clamped to 0..255 before
                // conversion. The chroma takes no part in the correction.
                const int luma = Clamp(y[i] + residual[i]);
                if (depth == 32) {
                    ASSERT_EQ(ConvertPixel(slow, luma, c1[i], c2[i]), LoadBE32(got.data() + 4 * i)) << i;
                } else {
                    // Eight-bit output uses luma alone, inverted: luma 100 converts to 135 and is
                    // stored as 120.
                    ASSERT_EQ(255 - Clamp((89024 * luma) >> 16), got[i]) << i;
                }
            }
        }
    }
    // The residual form doubled across: even columns take the sample, odd ones the rounded mean with the
    // next (the last sample its own neighbour).
    for (int halfWidth : {3, 300, 768}) {
        const std::vector<uint8_t> y = randomRow(halfWidth), c1 = randomRow(halfWidth),
                                   c2 = randomRow(halfWidth);
        // Residuals exist for each output column, two per sample, and are indexed by the column in
        // the row, not by the offset in the span.
        std::vector<int8_t> residual(2 * halfWidth);
        for (int8_t& r : residual)
            r = static_cast<int8_t>(rng());
        // Column 1 is the rounded mean of samples 0 and 1. With a half width of 3, column 5 gives
        // i = 2 and n = 2, so the last sample is averaged with itself.
        auto up = [&](const std::vector<uint8_t>& s, int x) {
            const int i = x >> 1, n = std::min(i + 1, halfWidth - 1);
            return (x & 1) ? (s[i] + s[n] + 1) >> 1 : s[i];
        };
        for (int first : {0, 1, 5, 2 * halfWidth - 3})
            for (int count : {1, 2, 511, 512, 513, 1100, 2 * halfWidth}) {
                // Spans that would leave the row are skipped, so with a half width of 3 the count
                // of 6 runs only from column 0.
                if (first < 0 || first + count > 2 * halfWidth) continue;
                for (int depth : {8, 32}) {
                    for (const ConvertTables* t : {&slow, &fast}) {
                        SCOPED_TRACE(std::to_string(halfWidth) + " from " + std::to_string(first) +
                                     " count " + std::to_string(count) + " depth " + std::to_string(depth));
                        // The 4 extra bytes are a guard: the byte right after the span, at count
                        // times the pixel size, must still be 0xCD when the row is done.
                        std::vector<uint8_t> got(static_cast<size_t>(count) * 4 + 4, 0xCD);
                        ScanLineErrQuad(got.data(), first, count, halfWidth, y.data(), c1.data(), c2.data(),
                                        residual.data(), *t, depth);
                        for (int o = 0; o < count; ++o) {
                            const int x = first + o;
                            const int luma = Clamp(up(y, x) + residual[x]);
                            if (depth == 32) {
                                ASSERT_EQ(ConvertPixel(slow, luma, up(c1, x), up(c2, x)),
                                          LoadBE32(got.data() + 4 * o))
                                    << o;
                            } else {
                                ASSERT_EQ(255 - Clamp((89024 * luma) >> 16), got[o]) << o;
                            }
                        }
                        EXPECT_EQ(0xCD, got[static_cast<size_t>(count) * (depth / 8)])
                            << "nothing past the span";
                    }
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Green, PhotoCDFastRows, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The parameter goes to With, so true keeps the green table and false
                             // passes null. The names become part of the test names, where only
                             // letters, digits and underscores are allowed.
                             return info.param ? "WithTheGreenTable" : "ByFixMul";
                         });

}  // namespace
