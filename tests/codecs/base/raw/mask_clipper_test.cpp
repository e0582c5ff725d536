// The pixelwise mask clipper against a bit-by-bit model: random masks (with runs of 0x00 and 0xFF), bit
// phases, widths and destination alignments; guard pages around the scanline, the destination and the
// mask show that nothing outside them is read or written.
#include "codecs/base/raw/mask_clipper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/support/guarded_pages.h"

namespace raw {
namespace {

struct Member {
    const char* name;
    FEClipScanlineProc clip;
    int bytes;
};
const Member kMembers[] = {{"8", FEClipScanlinePixelwise8, 1},
                           {"16", FEClipScanlinePixelwise16, 2},
                           {"24", FEClipScanlinePixelwise24, 3},
                           {"32", FEClipScanlinePixelwise32, 4}};

// The mask is read from the most significant bit down: bit 6 sits in byte 0 after a shift of 1,
// bit 8 in byte 1 after a shift of 7.
bool MaskBit(const uint8_t* mask, int32_t bit) {
    return (mask[bit >> 3] >> (7 - (bit & 7))) & 1;
}

// The phase moves only the position in the mask; source and destination both start at pixel 0. A
// pixel whose bit is clear keeps its old destination bytes.
void Model(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* mask, int32_t phase, int bytes) {
    for (int32_t x = 0; x < width; ++x)
        if (MaskBit(mask, phase + x))
            std::memcpy(dst + x * bytes, src + x * bytes, static_cast<size_t>(bytes));
}

// Random mask bytes, often whole 0x00 or 0xFF and in runs of them, now and then long ones.
std::vector<uint8_t> RandomMask(std::mt19937& rng, size_t bytes) {
    std::vector<uint8_t> m(bytes);
    // The header has no step because the inner loop advances i. Each run is at least one byte
    // long, so the loop ends, and the inner test on i cuts the last run at the end of the vector.
    for (size_t i = 0; i < bytes;) {
        const uint32_t kind = rng() % 4;
        // One run in eight may reach 40 bytes and the others stop at 4, so short and long
        // stretches can meet in one mask.
        const size_t run = rng() % 8 == 0 ? 1 + rng() % 40 : 1 + rng() % 4;
        for (size_t k = 0; k < run && i < bytes; ++k, ++i)
            m[i] = kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<uint8_t>(rng());
    }
    return m;
}

TEST(MaskClipper, AgainstTheBitModel) {
    std::mt19937 rng(71);
    for (const Member& m : kMembers) {
        std::vector<int32_t> widths;
        for (int32_t w = 0; w <= 70; ++w)
            widths.push_back(w);
        for (int32_t w : {71, 72, 73, 79, 80, 81, 136, 520, 1021})  // runs of more than 8 mask bytes
            widths.push_back(w);
        for (int32_t width : widths) {
            // Phases from 8 on put the first bit in the second or third mask byte, which covers
            // skipping whole bytes as well as the bit offset.
            for (int32_t phase = 0; phase < 20; ++phase) {
                for (int align = 0; align < 8; ++align) {
                    const size_t bytes = static_cast<size_t>(width * m.bytes);
                    // The spare bytes cover the offsets used below: 3 for the source, at most 7 +
                    // 7 for the destination. The last mask bit is phase + width - 1: width 7 at
                    // phase 19 ends at bit 25, in byte 3, the last of the 7 / 8 + 4 bytes.
                    std::vector<uint8_t> src(bytes + 16), dst(bytes + 32),
                        mask = RandomMask(rng, static_cast<size_t>(width / 8 + 4));
                    for (uint8_t& b : src)
                        b = static_cast<uint8_t>(rng());
                    for (uint8_t& b : dst)
                        b = static_cast<uint8_t>(rng());
                    // The destination at every alignment; the source with the same one, as the callers
                    // place it, and at another.
                    const size_t base = (8 - reinterpret_cast<uintptr_t>(dst.data()) % 8) % 8;
                    // base leads to the next multiple of 8: an address with remainder 3 gives 5,
                    // and one already aligned gives 0. align is then the exact distance past that
                    // boundary.
                    uint8_t* d = dst.data() + base + static_cast<size_t>(align);
                    const uint8_t* s = src.data() + (phase % 2 ? 3 : 0);
                    // The copy is taken before the clip call and spans the whole vector, so the
                    // comparison also catches stray writes into the spare bytes around the span.
                    std::vector<uint8_t> expected = dst;
                    Model(s, expected.data() + (d - dst.data()), width, mask.data(), phase, m.bytes);
                    m.clip(s, d, width, mask.data(), phase);
                    ASSERT_EQ(dst, expected) << m.name << ": width " << width << ", phase " << phase
                                             << ", destination " << align << " past 8";
                }
            }
        }
    }
}

// The scanline, the destination and the mask each end against an inaccessible page (and, in a second
// pass, begin right after one): an access beyond what the span covers faults.
TEST(MaskClipper, TouchesNothingOutsideTheSpan) {
    std::mt19937 rng(72);
    for (const Member& m : kMembers) {
        for (int32_t width : {1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 70, 200, 1000}) {
            for (int32_t phase = 0; phase < 8; ++phase) {
                const size_t bytes = static_cast<size_t>(width * m.bytes);
                // Exactly the bytes the span reaches: phase 7 with width 1 needs 15 / 8 = 1 byte,
                // with width 2 it needs 16 / 8 = 2. A spare byte here would hide an overrun from
                // the guard page.
                const size_t maskBytes = static_cast<size_t>((phase + width + 7) / 8);
                const std::vector<uint8_t> mask = RandomMask(rng, maskBytes);
                std::vector<uint8_t> line(bytes);
                for (uint8_t& b : line)
                    b = static_cast<uint8_t>(rng());
                for (bool atEnd : {true, false}) {
                    GuardedPages srcPages(1), dstPages(1), maskPages(1);
                    uint8_t* s = atEnd ? srcPages.Tail(bytes) : srcPages.data();
                    uint8_t* d = atEnd ? dstPages.Tail(bytes) : dstPages.data();
                    uint8_t* k = atEnd ? maskPages.Tail(maskBytes) : maskPages.data();
                    std::memcpy(s, line.data(), bytes);
                    std::memset(d, 0xCC, bytes);
                    std::memcpy(k, mask.data(), maskBytes);
                    std::vector<uint8_t> expected(bytes, 0xCC);
                    Model(line.data(), expected.data(), width, mask.data(), phase, m.bytes);
                    m.clip(s, d, width, k, phase);
                    ASSERT_EQ(std::vector<uint8_t>(d, d + bytes), expected)
                        << m.name << ": width " << width << ", phase " << phase;
                }
            }
        }
    }
}

TEST(MaskClipper, TellingCases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> mask;
        int32_t width, phase;
        std::vector<bool> copied;
    };
    // In the first case at phase 6, 0x02 has bit 6 set and bit 7 clear, and 0x80 supplies bit 8,
    // giving 1, 0, 1. In the last case 2 + 16 + 2 set bits make up the 20 pixels.
    const Case cases[] = {
        {"0xFF then 0x7F: a block of 8, then bit by bit without the first",
         {0xFF, 0x7F},
         16,
         0,
         {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1}},
        {"width 3 at phase 6: bits 1 and 0 of the first byte, bit 7 of the next",
         {0x02, 0x80},
         3,
         6,
         {1, 0, 1}},
        {"width 3 at phase 6, the other bits", {0x01, 0x7F}, 3, 6, {0, 1, 0}},
        {"a phase of whole bytes starts further on", {0x00, 0x00, 0xA0}, 3, 16, {1, 0, 1}},
        {"a run of 0xFF stops before the last pixels", {0xFF, 0xFF, 0x00}, 20, 0, {1, 1, 1, 1, 1, 1, 1,
                                                                                   1, 1, 1, 1, 1, 1, 1,
                                                                                   1, 1, 0, 0, 0, 0}},
        {"a run of 0xFF at a phase", {0x03, 0xFF, 0xFF, 0xC0}, 20, 6, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                                       1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Member& m : kMembers) {
        for (const Case& c : cases) {
            std::vector<uint8_t> src(static_cast<size_t>(c.width * m.bytes)), dst(src.size(), 0);
            // The values run from 1 to at most 80 (20 pixels of 4 bytes), so no source byte is
            // zero and a copied pixel differs from the cleared destination.
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = static_cast<uint8_t>(i + 1);
            m.clip(src.data(), dst.data(), c.width, c.mask.data(), c.phase);
            for (int32_t x = 0; x < c.width; ++x)
                EXPECT_EQ(dst[static_cast<size_t>(x * m.bytes)],
                          c.copied[static_cast<size_t>(x)] ? src[static_cast<size_t>(x * m.bytes)] : 0)
                    << m.name << ": " << c.what << ", pixel " << x;
        }
    }
}

TEST(MaskClipper, BufferSize) {
    struct Case {
        int32_t width, bytesPerPixel, size;
    };
    // The expected sizes are the pixel bytes rounded up to a multiple of 8, plus 24: 7 x 3 = 21
    // becomes 24 + 24 = 48, and width 0 still needs 24.
    for (const Case c :
         {Case{100, 3, 328}, Case{0, 4, 24}, Case{1, 1, 32}, Case{1920, 4, 7704}, Case{7, 3, 48}})
        EXPECT_EQ(FEClipScanlinePixelwiseBufferSize(c.width, c.bytesPerPixel), c.size)
            << c.width << " x " << c.bytesPerPixel;
}

}  // namespace
}  // namespace raw
