// Hostile data: every fixture cut short at many lengths and mutated at random, parsed as each
// subtype, measured and decoded into several formats. Any status is fine; what matters is
// that nothing is read or written outside the buffers (the sanitizer build checks: every
// buffer here ends exactly where its data does).
#include <gtest/gtest.h>

#include <random>

#include "codecs/jpeg/jpeg_markers.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/codecs/jpeg/jpeg_reference.h"
#include "tests/support/jpeg_engine_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

const OSType kSubtypes[] = {FourCC("jpeg"), FourCC("mjpa"), FourCC("mjpb"), FourCC("dmb1")};
const OSType kFormats[] = {32, 16, FourCC("2vuy"), 8, FourCC("r408"), FourCC("yuvu")};

// One attempt at everything, on a copy of exactly `size` bytes.
void Attempt(const Bytes& source, size_t size, unsigned pick) {
    const Bytes data(source.begin(), source.begin() + static_cast<long>(size));
    const OSType subtype = kSubtypes[pick % 4];
    JPEGEngineFrame frame(subtype, pick & 8 ? 0x10 : 0);
    UInt8 fieldHeader[kMJPGHeaderSize] = {};
    if (subtype == FourCC("dmb1")) frame.globals()->fieldHeaderBuffer = fieldHeader;
    if (frame.Parse(data.data(), data.size()) == kErrNone) {
        JPEGEngineFrame::Output out;
        out.format = kFormats[(pick >> 4) % 6];
        out.scale = pick & 0x400 ? 0x20000 : 0x10000;
        out.misalign = (pick >> 8) & 3;
        std::vector<uint8_t> pixels;
        SInt32 rowBytes;
        frame.Decode(out, &pixels, &rowBytes);
    }
    if (subtype == FourCC("jpeg")) {
        JPEGEngineFrame sizer(subtype, 0);
        SetDefaultTables(sizer.globals());
        const SInt32 measured =
            jpeggetsize(sizer.globals(), reinterpret_cast<Ptr>(const_cast<uint8_t*>(data.data())),
                        static_cast<SInt32>(data.size()), nullptr, 512);
        EXPECT_LE(measured, static_cast<SInt32>(data.size()));
    }
    frame.globals()->fieldHeaderBuffer = nullptr;
}

const char* const kFixtures[] = {
    "420.jpg",        "422.jpg",        "444.jpg",         "440.jpg",       "grey.jpg",
    "grey_s22.jpg",   "restart_1b.jpg", "restart_2b.jpg",  "optimised.jpg", "optimised_q100.jpg",
    "odd_420.jpg",    "odd_422.jpg",    "progressive.jpg", "420.mjpa",      "420.mjpb",
    "420_nodht.mjpb", "dc_grey.jpg"};

TEST(JPEGHostileData, TruncatedFramesGiveAStatus) {
    ASSERT_NE(initSharedDGlobals(), nullptr);  // built once, never freed
    const size_t handles = LiveHandleCount(), ptrs = LivePtrCount();
    unsigned pick = 0;
    for (const char* name : kFixtures) {
        const Bytes data = jpeg_reference::ReadFixture(name);
        ASSERT_FALSE(data.empty()) << name;
        const size_t stride = data.size() > 2500 ? 5 : 1;
        for (size_t n = 0; n < data.size(); n += stride) {
            JPEGEngineFrame frame(FourCC("jpeg"), 0);
            if (frame.Parse(data.data(), n) == kErrNone) {
                // Headers complete but the data cut short: the decode fails, having drawn
                // what it could.
                std::vector<uint8_t> pixels;
                SInt32 rowBytes;
                const Bytes cut(data.begin(), data.begin() + static_cast<long>(n));
                JPEGEngineFrame again(FourCC("jpeg"), 0);
                ASSERT_EQ(again.Parse(cut.data(), cut.size()), kErrNone);
                const VYStatus err = again.Decode({}, &pixels, &rowBytes);
                if (n + 64 < data.size() && std::string(name).find("progressive") == std::string::npos) {
                    EXPECT_EQ(err, kErrCodecBadData) << name << " cut at " << n;
                }
            }
            Attempt(data, n, pick++);
        }
    }
    EXPECT_EQ(LiveHandleCount(), handles);
    EXPECT_EQ(LivePtrCount(), ptrs);
}

TEST(JPEGHostileData, MutatedFramesGiveAStatus) {
    std::mt19937 rng(1234);
    for (const char* name : kFixtures) {
        const Bytes original = jpeg_reference::ReadFixture(name);
        for (int round = 0; round < 150; ++round) {
            Bytes data = original;
            const int edits = 1 + static_cast<int>(rng() % 6);
            for (int e = 0; e < edits; ++e) {
                // Mostly in the headers, where every byte steers the parse.
                const size_t at =
                    rng() % 3 ? rng() % std::min<size_t>(data.size(), 700) : rng() % data.size();
                switch (rng() % 4) {
                    case 0:
                        data[at] = static_cast<uint8_t>(rng());
                        break;
                    case 1:
                        data[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                        break;
                    case 2:
                        data[at] = 0xFF;
                        break;
                    default:
                        data[at] = 0x00;
                        break;
                }
            }
            Attempt(data, data.size(), static_cast<unsigned>(rng()));
        }
    }
}

}  // namespace
