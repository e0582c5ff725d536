// The bit reader: stuffing removed (or not, for 'mjpb'), markers left in place, bits past the
// end of the data fed as zeros and seen as an overrun, the restart procedure, and the data
// requests that follow moved data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/jpeg/jpeg_bitreader.h"
#include "codecs/jpeg/jpeg_globals.h"
#include "codecs/jpeg/jpeg_mcu.h"
#include "host/core/status.h"

namespace {

JPEGBitReader ReaderOver(const std::vector<UInt8>& bytes, SInt32 stuffing = 255) {
    JPEGBitReader r = {};
    r.stuffingByte = stuffing;
    setupreadbuffer(&r, bytes.data(), static_cast<UInt32>(bytes.size()));
    return r;
}

struct StuffingCase {
    const char* what;
    std::vector<UInt8> bytes;
    SInt32 stuffing;
    UInt32 first32;           // the first 32 bits read, 16 at a time
    ptrdiff_t positionAfter;  // where the reader stands after the two refills
};

TEST(JPEGBitReader, RefillsRemoveStuffingAndStopAtMarkers) {
    const StuffingCase cases[] = {
        {"plain bytes", {0x12, 0x34, 0x56, 0x78}, 255, 0x12345678, 4},
        {"stuffed 0xFF first", {0xFF, 0x00, 0x34, 0x56, 0x78}, 255, 0xFF345678, 5},
        {"stuffed 0xFF second", {0x12, 0xFF, 0x00, 0x56, 0x78}, 255, 0x12FF5678, 5},
        {"two stuffed in a row", {0xFF, 0x00, 0xFF, 0x00, 0x56, 0x78}, 255, 0xFFFF5678, 6},
        // A marker after the data: its bytes enter the buffer; the position stays on its code.
        {"marker after the data", {0x12, 0xFF, 0xD9, 0x00}, 255, 0x12FFD900, 4},
        // 'mjpb' has no stuffing: FF 00 are two data bytes.
        {"no stuffing", {0xFF, 0x00, 0x34, 0x56}, kJPEGNoStuffing, 0xFF003456, 4},
    };
    for (const StuffingCase& c : cases) {
        JPEGBitReader r = ReaderOver(c.bytes, c.stuffing);
        JPEGRefill16(&r);
        JPEGRefill16(&r);
        EXPECT_EQ(r.consumed, 0u) << c.what;
        EXPECT_EQ(r.bitBuffer, c.first32) << c.what;
        EXPECT_EQ(r.position - r.start, c.positionAfter) << c.what;
        EXPECT_FALSE(JPEGBitReaderOverran(&r)) << c.what;
    }
    // After 0xFF whose next byte is a marker code the position stays on the code.
    const std::vector<UInt8> bytes = {0x12, 0xFF, 0xD0, 0x56};
    JPEGBitReader r = ReaderOver(bytes);
    JPEGRefill16(&r);
    EXPECT_EQ(r.position - r.start, 2);
}

TEST(JPEGBitReader, BitsPastTheEndAreZerosAndAnOverrun) {
    const std::vector<UInt8> bytes = {0xAB, 0xCD, 0xEF};
    JPEGBitReader r = ReaderOver(bytes);
    EXPECT_EQ(popbitsa(&r, 16), 0xABCDu);
    EXPECT_EQ(popbitsa(&r, 8), 0xEFu);
    EXPECT_FALSE(JPEGBitReaderOverran(&r));  // bytes loaded past the end, none used
    EXPECT_EQ(popbitsa(&r, 8), 0u);
    EXPECT_TRUE(JPEGBitReaderOverran(&r));
    EXPECT_EQ(r.position, bytes.data() + bytes.size());  // never beyond the data
    EXPECT_EQ(getdbitcount(&r), 32);

    // A reader with no size knows no bytes.
    JPEGBitReader none = {};
    none.stuffingByte = 255;
    setupreadbuffer(&none, bytes.data(), 0);
    EXPECT_EQ(none.size, kJPEGSizeNotGiven);
    EXPECT_EQ(popbitsa(&none, 8), 0u);
    EXPECT_TRUE(JPEGBitReaderOverran(&none));
}

TEST(JPEGBitReader, PopBitsAndBitCounts) {
    const std::vector<UInt8> bytes = {0b10110011, 0x0F, 0x80, 0x01, 0xFF, 0x00, 0x0F, 0x80};
    JPEGBitReader r = ReaderOver(bytes);
    EXPECT_EQ(popbitsa(&r, 3), 0b101u);
    EXPECT_EQ(getdbitcount(&r), 3);
    EXPECT_EQ(popbitsa(&r, 21), 0b100110000111110000000u);
    EXPECT_EQ(getdbitcount(&r), 24);
    EXPECT_EQ(popbitsa(&r, 16), 0x01FFu);  // the stuffed zero skipped
    EXPECT_EQ(popbitsa(&r, 4), 0u);
    EXPECT_EQ(popbitsa(&r, 5), 0b11111u);
    // The count is of bytes in the stream: the stuffed zero is one of them.
    EXPECT_EQ(getdbitcount(&r), 6 * 8 + 9);
    // The byte holding the next unread bit (0x80) and the reader after it.
    UndoPrefetch(&r);
    EXPECT_EQ(xpopbyte(&r), 0x80);
    EXPECT_EQ(r.position, bytes.data() + bytes.size());
}

TEST(JPEGBitReader, UndoPrefetchGivesBackWholeBytes) {
    const std::vector<UInt8> bytes = {0x11, 0xFF, 0x00, 0x22, 0x33, 0x44};
    JPEGBitReader r = ReaderOver(bytes);
    JPEGRefill16(&r);  // 11 FF (00 dropped): position at 22
    JPEGRefill16(&r);  // 22 33
    r.consumed += 12;  // into the second byte
    UndoPrefetch(&r);
    // Back to the byte after the one holding bit 12: FF 00 counts as the one byte it stands for.
    EXPECT_EQ(r.position - r.start, 3);
    EXPECT_EQ(xpopbyte(&r), 0xFF);
    EXPECT_EQ(xpopbyte(&r), 0x22);
}

// The restart procedure with R = 2 runs before the third, fifth, seventh MCU: each marker is
// met there, and the DC predictors start again from 0.
TEST(JPEGBitReader, RestartMarkersEveryRMCUs) {
    auto g = std::make_unique<JPEGDGlobals>();
    // MCUs of 8 bits each, with a marker after every second one (and fill bytes before one).
    const std::vector<UInt8> bytes = {0xA1, 0xA2, 0xFF, 0xD0, 0xA3, 0xA4, 0xFF, 0xFF, 0xD1, 0xA5, 0xA6};
    g->reader = ReaderOver(bytes);
    g->reader.restartInterval = 2;
    g->reader.restartCountdown = 3;  // as the DRI segment sets it
    std::vector<UInt32> mcus;
    std::vector<int> resets;
    for (int n = 0; n < 6; ++n) {
        g->dcPredictors[0] = 99;
        JPEGRestartIfDue(g.get());
        resets.push_back(g->dcPredictors[0] == 0);
        mcus.push_back(popbitsa(&g->reader, 8));
    }
    EXPECT_EQ(mcus, (std::vector<UInt32>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
    EXPECT_EQ(resets, (std::vector<int>{0, 0, 1, 0, 1, 0}));
    EXPECT_FALSE(JPEGBitReaderOverran(&g->reader));
}

// A data-loading procedure that moves the data: the reader follows, the displacement adds
// up, and only what the last request made available is known to be there.
struct MovingSource {
    std::vector<UInt8> a, b;
    int calls = 0;
    std::vector<SInt32> asked;
};

VYStatus MoveToSecondBuffer(Ptr* dataP, int32_t bytesNeeded, RefConType refCon) {
    auto* s = reinterpret_cast<MovingSource*>(refCon);
    s->asked.push_back(bytesNeeded);
    if (s->calls++ == 1) {
        // The unread bytes from the first buffer reappear at the start of the second.
        const UInt8* at = reinterpret_cast<const UInt8*>(*dataP);
        const size_t left = s->a.data() + s->a.size() - at;
        std::copy(at, at + left, s->b.begin());
        *dataP = reinterpret_cast<Ptr>(s->b.data());
    }
    return kErrNone;
}

TEST(JPEGBitReader, DataRequestsFollowMovedData) {
    MovingSource src;
    src.a = {1, 2, 3, 4, 5, 6, 7, 8};
    src.b.assign(64, 0x55);
    JPEGBitReader r = ReaderOver(src.a);
    const ICMDataProcRecord proc = {MoveToSecondBuffer, reinterpret_cast<RefConType>(&src)};
    Ptr slot = nullptr;
    EXPECT_EQ(SuckBits(&r, 8, &slot, &proc), kErrNone);  // stays
    EXPECT_EQ(r.displacement, 0);
    r.position += 5;
    EXPECT_EQ(SuckBits(&r, 20, &slot, &proc), kErrNone);  // moves
    EXPECT_EQ(r.position, src.b.data());
    EXPECT_EQ(r.end, src.b.data() + 20);
    EXPECT_EQ(r.displacement, static_cast<SInt32>((src.a.data() + 5) - src.b.data()));
    EXPECT_EQ(popbitsa(&r, 8), 6u);
    EXPECT_EQ(src.asked, (std::vector<SInt32>{8, 20}));
    // Without a procedure nothing is asked.
    EXPECT_EQ(SuckBits(&r, 8, &slot, nullptr), kErrNone);
}

// The block decoders' local copy of the reader: whatever it loads ahead (six bytes at a time
// where no 0xFF is near, two as the reader does elsewhere), the bits it gives and the state it
// hands back equal the reader's own: the bits popped one by one, then the unread whole bytes
// given back. Stuffing inside and across the six-byte loads, a marker, 'mjpb' without
// stuffing, and data that ends inside the bits read.
TEST(JPEGBitReader, LocalCopyReadsAndHandsBackAsTheReaderDoes) {
    struct Case {
        const char* what;
        std::vector<UInt8> bytes;
        SInt32 stuffing;
    };
    const Case cases[] = {
        {"no 0xFF",
         {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
         255},
        {"stuffed 0xFF after six", {1, 2, 3, 4, 5, 6, 0xFF, 0x00, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 255},
        {"stuffed pairs", {0xFF, 0x00, 0xFF, 0x00, 5, 6, 7, 8, 9, 10, 0xFF, 0x00, 11, 12, 13, 14}, 255},
        {"a marker", {1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xD9, 9, 10, 11, 12}, 255},
        {"no stuffing", {0xFF, 0x00, 3, 4, 5, 6, 7, 8, 0xFF, 0x00, 11, 12, 13, 14}, kJPEGNoStuffing},
        {"short data", {0xA5, 0xFF, 0x00, 0x5A}, 255},
    };
    for (const Case& c : cases) {
        for (int total = 0; total <= 8 * static_cast<int>(c.bytes.size()) + 16; ++total) {
            for (int chunk : {1, 7, 13}) {
                JPEGBitReader own = ReaderOver(c.bytes, c.stuffing);
                JPEGBitReader local = own;
                JPEGFastBits bits(local);
                std::vector<UInt32> expected, got;
                for (int done = 0; done < total; done += chunk) {
                    const int n = std::min(chunk, total - done);
                    expected.push_back(popbitsa(&own, n));
                    if (bits.consumed >= 48 && !bits.LoadSix()) bits.Refill16();
                    got.push_back(bits.Peek(n));
                    bits.consumed += n;
                }
                UndoPrefetch(&own);
                bits.StoreTo(&local);
                const std::string where =
                    std::string(c.what) + ", " + std::to_string(total) + " bits by " + std::to_string(chunk);
                ASSERT_EQ(got, expected) << where;
                EXPECT_EQ(local.position, own.position) << where;
                EXPECT_EQ(local.bytesPastEnd, own.bytesPastEnd) << where;
                EXPECT_EQ(getdbitcount(&local), getdbitcount(&own)) << where;
                EXPECT_EQ(JPEGBitReaderOverran(&local), JPEGBitReaderOverran(&own)) << where;
                EXPECT_EQ(xpopbyte(&local), xpopbyte(&own)) << where;
            }
        }
    }
}

}  // namespace
