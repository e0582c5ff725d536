// PackBits: packed rows unpack to themselves within the size bound, runs and literals stop at 128, the
// destination bound holds, -128 is passed over; the bounded unpackers refuse codes past either end.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "host/core/status.h"
#include "host/graphics/packbits.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The format read plainly: a reference for what the packer wrote.
Bytes ReferenceUnpack(const Bytes& in) {
    Bytes out;
    for (size_t i = 0; i < in.size();) {
        const int code = static_cast<int8_t>(in[i++]);
        if (code == -128) continue;
        if (code >= 0) {
            out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(i),
                       in.begin() + static_cast<ptrdiff_t>(i + code + 1));
            i += static_cast<size_t>(code) + 1;
        } else {
            out.insert(out.end(), static_cast<size_t>(1 - code), in[i++]);
        }
    }
    return out;
}

Bytes Row(const char* kind, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes r(n);
    for (size_t i = 0; i < n; ++i) {
        const std::string k = kind;
        if (k == "random") r[i] = static_cast<uint8_t>(rng());
        if (k == "flat") r[i] = 0x3C;
        if (k == "pairs") r[i] = static_cast<uint8_t>(i / 2);
        if (k == "triples") r[i] = static_cast<uint8_t>(i / 3);
        if (k == "mixed") r[i] = (i / 17) % 2 ? 0xFF : static_cast<uint8_t>(rng() & 3);
    }
    return r;
}

TEST(PackBits, RowsPackWithinTheBoundAndUnpackToThemselves) {
    for (const char* kind : {"random", "flat", "pairs", "triples", "mixed"}) {
        for (size_t n : {1u, 2u, 3u, 72u, 127u, 128u, 129u, 130u, 255u, 256u, 257u, 1000u, 16383u}) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(n));
            const Bytes row = Row(kind, n, static_cast<uint32_t>(n));
            Bytes packed(n + (n + 127) / 128 + 16, 0xEE);
            const size_t length = VYPackBitsRow(row.data(), n, packed.data());
            ASSERT_LE(length, n + (n + 127) / 128);
            for (size_t i = length; i < packed.size(); ++i)
                ASSERT_EQ(0xEE, packed[i]);  // nothing past what it reports
            packed.resize(length);
            EXPECT_EQ(row, ReferenceUnpack(packed));
            // No code is -128, and runs are 3 bytes or more.
            for (size_t i = 0; i < packed.size();) {
                const int code = static_cast<int8_t>(packed[i]);
                ASSERT_NE(-128, code);
                if (code < 0) {
                    EXPECT_GE(1 - code, 3);  // runs of 3 or more only
                    i += 2;
                } else {
                    i += static_cast<size_t>(code) + 2;
                }
            }
            if (std::string(kind) == "flat") {
                // Two bytes per 128; a rest of one or two bytes is a literal.
                const size_t rest = n % 128;
                EXPECT_EQ(2 * (n / 128) + (rest == 0 ? 0 : rest < 3 ? rest + 1 : 2), length);
            }
            // The classic call packs the same bytes and moves both pointers.
            if (n <= 32767) {
                Bytes again(n + (n + 127) / 128);
                Ptr src = reinterpret_cast<Ptr>(const_cast<uint8_t*>(row.data()));
                Ptr dst = reinterpret_cast<Ptr>(again.data());
                PackBits(&src, &dst, static_cast<int16_t>(n));
                EXPECT_EQ(reinterpret_cast<Ptr>(const_cast<uint8_t*>(row.data())) + n, src);
                ASSERT_EQ(reinterpret_cast<Ptr>(again.data()) + length, dst);
                again.resize(length);
                EXPECT_EQ(packed, again);
                // UnpackBits gives the row back.
                Bytes back(n, 0);
                Ptr s2 = reinterpret_cast<Ptr>(again.data());
                Ptr d2 = reinterpret_cast<Ptr>(back.data());
                UnpackBits(&s2, &d2, static_cast<int16_t>(n));
                EXPECT_EQ(row, back);
                EXPECT_EQ(reinterpret_cast<Ptr>(again.data()) + length, s2);
            }
        }
    }
}

TEST(PackBits, UnpackBitsKeepsToItsDestinationAndPassesOverMinus128) {
    // A run of 10 and a literal of 4 unpacked into 12 bytes: the literal is cut after two.
    Bytes codes{0xF7, 0x11, 0x80, 0x03, 1, 2, 3, 4};
    Bytes dst(16, 0xEE);
    Ptr s = reinterpret_cast<Ptr>(codes.data());
    Ptr d = reinterpret_cast<Ptr>(dst.data());
    UnpackBits(&s, &d, 12);
    EXPECT_EQ(
        (Bytes{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 1, 2, 0xEE, 0xEE, 0xEE, 0xEE}),
        dst);
    EXPECT_EQ(reinterpret_cast<Ptr>(dst.data()) + 12, d);
}

TEST(PackBits, BoundedUnpackersRefuseCodesPastEitherEnd) {
    struct Case {
        const char* name;
        Bytes codes;
        size_t dstBytes;
        bool words;
        VYStatus want;
        Bytes out;
    };
    const Case cases[] = {
        {"literal and run", {0x01, 5, 6, 0xFE, 7}, 5, false, kErrNone, {5, 6, 7, 7, 7}},
        {"-128 passed over", {0x80, 0x00, 9}, 1, false, kErrNone, {9}},
        {"literal past the row", {0x03, 1, 2, 3, 4}, 3, false, kErrCodecBadData, {}},
        {"run past the row", {0xFD, 1}, 3, false, kErrCodecBadData, {}},
        {"literal past the codes", {0x05, 1, 2}, 6, false, kErrCodecBadData, {}},
        {"run without its byte", {0xFE}, 3, false, kErrCodecBadData, {}},
        {"codes end before the row", {0x00, 1}, 2, false, kErrCodecBadData, {}},
        {"words: literal and run", {0x00, 1, 2, 0xFF, 3, 4}, 6, true, kErrNone, {1, 2, 3, 4, 3, 4}},
        {"words: run past the row", {0xFE, 1, 2}, 4, true, kErrCodecBadData, {}},
        {"words: half a word", {0xFF, 1}, 4, true, kErrCodecBadData, {}},
        {"words: literal past the codes", {0x01, 1, 2, 3}, 4, true, kErrCodecBadData, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The codes end exactly where the buffer does, so a read past them is caught.
        std::vector<uint8_t> codes(k.codes);
        Bytes dst(k.dstBytes);
        const uint8_t* src = codes.data();
        const VYStatus err = k.words
                              ? VYUnpackWordBitsRow(&src, codes.data() + codes.size(), dst.data(), k.dstBytes)
                              : VYUnpackBitsRow(&src, codes.data() + codes.size(), dst.data(), k.dstBytes);
        EXPECT_EQ(k.want, err);
        if (k.want == kErrNone) {
            EXPECT_EQ(k.out, dst);
            EXPECT_EQ(codes.data() + codes.size(), src);
        }
    }
}

}  // namespace
