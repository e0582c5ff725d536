// The MLZ data codecs through the component manager: the decoder on hand-made token streams (every token
// kind, overlapping copies, overshoot, damaged streams), the compressor's token choices on streams whose
// best encoding is known, its refusals, and round trips through both, past the window's length.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/data/mlz/mlz_codec.h"
#include "codecs/data/mlz/mlz_compressor.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"
#include "tests/support/random_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Opens one decompressor and one compressor of the MLZ subtype for each test and closes both
// afterwards. Decode and Encode fill the output with 0xEE before they call the component, so a
// test can tell bytes the codec stored from bytes it left alone.
class MLZCodecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone,
                  OpenADefaultComponent(kDataDecompressorComponentType, kMLZDataCodecSubType, &decoder_));
        ASSERT_EQ(kErrNone,
                  OpenADefaultComponent(kDataCompressorComponentType, kMLZDataCodecSubType, &encoder_));
    }
    void TearDown() override {
        CloseComponent(decoder_);
        CloseComponent(encoder_);
    }
    // `size` is the exact output length expected, since the call has no way to report a shorter
    // one. The stream is taken by value, which gives the component a mutable pointer to a private
    // copy, and an empty stream goes in as a null pointer with length 0.
    VYStatus Decode(Bytes tokens, size_t size, Bytes* out) {
        out->assign(size, 0xEE);
        return static_cast<VYStatus>(DataCodecDecompress(decoder_, tokens.empty() ? nullptr : tokens.data(),
                                                      static_cast<UInt32>(tokens.size()), out->data(),
                                                      static_cast<UInt32>(size)));
    }
    // Compresses into a buffer of `room` bytes (source + 132 when 0) followed by guard bytes.
    VYStatus Encode(Bytes source, Bytes* out, UInt32* slop = nullptr, size_t room = 0) {
        // The default room is what ComponentFrame expects DataCodecGetCompressBufferSize to ask
        // for: 1,000 source bytes give 1,132.
        if (room == 0) room = source.size() + 132;
        out->assign(room + 16, 0xEE);
        // 0xABCD is a marker: the failure branch below expects to find it again, so a refused call
        // that still stored a size is caught.
        UInt32 actual = 0xABCD, s = 0;
        const VYStatus err =
            static_cast<VYStatus>(DataCodecCompress(encoder_, source.data(), static_cast<UInt32>(source.size()),
                                                 out->data(), static_cast<UInt32>(room), &actual, &s));
        // Runs on success and failure alike, so each refusal in the tests below also checks the 16
        // guard bytes. Encode returns a value, which is why it uses EXPECT here: the ASSERT macros
        // need a void function.
        for (size_t i = room; i < out->size(); ++i)
            EXPECT_EQ(0xEE, (*out)[i]) << "written past the destination at " << i;
        // On success the buffer shrinks to the tokens alone, ready for ReadTokens or Decode. On
        // failure it keeps its full length, guard bytes included, so callers must look at the
        // status first.
        if (err == kErrNone) {
            out->resize(actual);
        } else {
            EXPECT_EQ(0xABCDu, actual) << "no size on failure";
        }
        if (slop) *slop = s;
        return err;
    }
    ComponentInstance decoder_ = nullptr;
    ComponentInstance encoder_ = nullptr;
};

// The tokens of a stream, read independently of the decoder.
struct Token {
    enum Kind { kLiteral, kShort, kLong } kind;
    size_t length;
    size_t distance;  // copies
};
// Walks the stream by its tag bytes alone and copies no data. For example 0x7D 0x00 0x00 is a long
// copy of 0x3D + 4 = 65 bytes at distance 0 + 1 = 1, and 0x0F 0xFF a short copy of 3 + 3 = 6 bytes
// at distance 0x3FF + 1 = 1,024. A copy cut short makes at() throw; a literal run cut short just
// ends the loop, so callers compare the summed lengths with the source size.
std::vector<Token> ReadTokens(const Bytes& s) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = s[i];
        // The top bit has to be tested first: the low seven bits of a literal tag are its count,
        // so bit 0x40 may be set there as well.
        if (b & 0x80) {
            tokens.push_back({Token::kLiteral, (b & 0x7Fu) + 1, 0});
            i += 2 + (b & 0x7F);
        } else if (b & 0x40) {
            tokens.push_back({Token::kLong, (b & 0x3Fu) + 4, (size_t{s.at(i + 1)} << 8 | s.at(i + 2)) + 1});
            i += 3;
        } else {
            // Six bits of length and ten of distance are split over two bytes: the upper four of
            // the tag's low six bits give lengths 3 to 18, and its last two are the high bits of a
            // distance from 1 to 1,024.
            tokens.push_back({Token::kShort, (b >> 2) + 3u, ((size_t{b} & 3) << 8 | s.at(i + 1)) + 1});
            i += 2;
        }
    }
    return tokens;
}

// Builds one literal token of consecutive byte values, wrapping past 255. `count` must be 1 to
// 128: the tag stores count - 1, so 128 gives 0xFF, while 0 would give 0x7F, the tag of a long
// copy.
Bytes Literal(size_t count, uint8_t first) {
    Bytes t{static_cast<uint8_t>(0x80 + count - 1)};
    for (size_t i = 0; i < count; ++i)
        t.push_back(static_cast<uint8_t>(first + i));
    return t;
}

// Each stream must decode to exactly `size` bytes. The overlapping copies read bytes that the same
// copy has just produced, so a decoder that moved the whole length as one block would get them
// wrong.
TEST_F(MLZCodecTest, DecodesTokenStreams) {
    Bytes literal128 = Literal(128, 0);
    Bytes expected128(128);
    for (int i = 0; i < 128; ++i)
        expected128[i] = static_cast<uint8_t>(i);
    Bytes farCopy = Literal(128, 0);
    // With the run above this makes eight runs. The first value, 128 * (i + 1), wraps at 256, so
    // the output is simply the position modulo 256, as farExpected builds it.
    for (int i = 0; i < 7; ++i) {  // 1,024 bytes of literals, then a copy from the first
        Bytes more = Literal(128, static_cast<uint8_t>(128 * (i + 1)));
        farCopy.insert(farCopy.end(), more.begin(), more.end());
    }
    farCopy.insert(farCopy.end(), {0x0F, 0xFF});  // short copy, length 6, distance 1,024
    Bytes farExpected;
    for (int i = 0; i < 1024; ++i)
        farExpected.push_back(static_cast<uint8_t>(i));
    farExpected.insert(farExpected.end(), farExpected.begin(), farExpected.begin() + 6);
    // `size` is the destination length and decides when decoding stops: in "source left over" the
    // first literal fills the single byte asked for, and the second token is ignored without an
    // error.
    const struct Case {
        const char* what;
        Bytes tokens;
        size_t size;
        Bytes expected;
    } cases[] = {
        {"literal run, short copy",
         {0x82, 0x61, 0x62, 0x63, 0x00, 0x02},
         6,
         {0x61, 0x62, 0x63, 0x61, 0x62, 0x63}},
        {"long copy at distance 1", {0x80, 0x78, 0x40, 0x00, 0x00}, 5, Bytes(5, 0x78)},
        {"0xFF carries 128 bytes", literal128, 128, expected128},
        {"overlapping copy at distance 2, length 67",
         {0x81, 0x01, 0x02, 0x7F, 0x00, 0x01},
         69,
         [] {
             // Two literals and a copy of 0x3F + 4 = 67 bytes make 69. At distance 2 the copy
             // keeps repeating the pair 1, 2.
             Bytes b;
             for (int i = 0; i < 69; ++i)
                 b.push_back(static_cast<uint8_t>(1 + i % 2));
             return b;
         }()},
        {"overlapping copy at distance 9 (eight-byte steps)",
         {0x88, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x7F, 0x00, 0x08},
         76,
         [] {
             // Nine literals and 67 copied bytes make 76, with a period of 9. The distance is just
             // over eight, so an eight-byte step reads only bytes already stored.
             Bytes b;
             for (int i = 0; i < 76; ++i)
                 b.push_back(static_cast<uint8_t>(1 + i % 9));
             return b;
         }()},
        {"short copy 1,024 back", farCopy, 1030, farExpected},
        {"source left over", {0x80, 0x41, 0x80, 0x42}, 1, {0x41}},
        {"nothing to produce reads nothing", {}, 0, {}},
    };
    for (const Case& c : cases) {
        Bytes out;
        ASSERT_EQ(kErrNone, Decode(c.tokens, c.size, &out)) << c.what;
        EXPECT_EQ(c.expected, out) << c.what;
    }
}

// Two kinds of failure have separate statuses: a token that would produce more than the
// destination holds gives kErrUnimplemented, and a stream that is cut short or points before the
// output gives kErrParam.
TEST_F(MLZCodecTest, RefusesStreamsThatOvershootOrAreDamaged) {
    const struct Case {
        const char* what;
        Bytes tokens;
        size_t size;
        VYStatus status;
        // A failing token must store nothing, not even the part that would fit. In the first case
        // three literals are out and the copy of 3 would reach 6 of 5 bytes, so `written` stays 3.
        size_t written;  // bytes of the output written before the failing token
    } cases[] = {
        {"last copy overshoots by one", {0x82, 0x61, 0x62, 0x63, 0x00, 0x02}, 5, kErrUnimplemented, 3},
        {"literal run overshoots", {0x82, 0x61, 0x62, 0x63}, 2, kErrUnimplemented, 0},
        {"long copy overshoots", {0x80, 0x78, 0x40, 0x00, 0x00}, 4, kErrUnimplemented, 1},
        {"copy before the output's start", {0x80, 0x41, 0x00, 0x01}, 4, kErrParam, 1},
        {"copy with nothing produced", {0x40, 0x00, 0x00}, 4, kErrParam, 0},
        {"literal run past the source", {0x84, 0x61, 0x62}, 5, kErrParam, 0},
        {"long copy cut short", {0x80, 0x78, 0x40, 0x00}, 5, kErrParam, 1},
        {"short copy cut short", {0x80, 0x78, 0x00}, 4, kErrParam, 1},
        {"source ends before the destination is full", {0x80, 0x78}, 3, kErrParam, 1},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(c.status, Decode(c.tokens, c.size, &out)) << c.what;
        // Looks only at the bytes from `written` on, which must still hold Decode's 0xEE fill; the
        // bytes before it are not compared.
        for (size_t i = c.written; i < out.size(); ++i)
            EXPECT_EQ(0xEE, out[i]) << c.what << " at " << i;
    }
}

TEST_F(MLZCodecTest, ComponentFrame) {
    UInt32 needed = 0;
    // The bound is the source size plus a constant 132, even for an empty source. The refusal
    // below follows from the same sum: 0xFFFFFFF0 + 132 does not fit in 32 bits.
    for (auto [source, size] : {std::pair<UInt32, UInt32>{0, 132}, {1000, 1132}}) {
        EXPECT_EQ(kErrNone, DataCodecGetCompressBufferSize(encoder_, source, &needed));
        EXPECT_EQ(size, needed);
    }
    EXPECT_EQ(kErrParam, DataCodecGetCompressBufferSize(encoder_, 0xFFFFFFF0u, &needed)) << "past 32 bits";
    EXPECT_EQ(0x00010013, CallComponentVersion(decoder_));
    EXPECT_EQ(0x00010013, CallComponentVersion(encoder_));
    EXPECT_EQ(kErrNone, DataCodecBeginInterruptSafe(decoder_, 100));
    EXPECT_EQ(kErrNone, DataCodecEndInterruptSafe(decoder_));
    // An empty source fails and reads nothing.
    UInt32 actual = 5, slop = 0;
    uint8_t out[8];
    EXPECT_EQ(kErrUnimplemented, DataCodecCompress(encoder_, nullptr, 0, out, sizeof out, &actual, &slop));
    // A failed call leaves the caller's size as it was.
    EXPECT_EQ(5u, actual);
}

// In mode 1 the prefix turns from 0 to 1 at exactly 200 bytes; in mode 0 it is 0 at 200 as well.
// RoundTrips uses sources of 199 and 200 bytes to run the compressor on both sides of that limit.
TEST_F(MLZCodecTest, RootPrefixBySize) {
    const struct {
        size_t size;
        UInt16 mode;
        int prefix;
    } cases[] = {{1, 1, 0}, {100, 1, 0}, {199, 1, 0}, {200, 1, 1}, {70000, 1, 1}, {200, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.prefix, MLZRootPrefixLength(c.size, c.mode)) << c.size << " mode " << c.mode;
}

// One repeated value has a known best encoding: a literal to start, then copies at distance 1 of
// up to 67 bytes, the longest a tag can express. The remainders of 65, 32, 2 and 3 bytes show how
// the end is encoded.
TEST_F(MLZCodecTest, RepeatedBytesBecomeOneLiteralAndLongCopies) {
    const struct {
        size_t size;
        Bytes tokens;
        // For 70 bytes, 2 bytes of output are left after the long copy but 3 bytes of tokens, so
        // the output is 1 ahead and the slop is 4 + 1 = 5. In the other cases the remaining tokens
        // never outnumber the remaining output, which leaves 4.
        UInt32 slop;  // 4 past the furthest the output runs ahead of the input after a token
    } cases[] = {
        // 1 + 67 + 67 + 65: the last copy is cut by the source's end.
        {200, {0x80, 0x55, 0x7F, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x7D, 0x00, 0x00}, 4},
        // One tree: 1 + 67 + 32.
        {100, {0x80, 0x55, 0x7F, 0x00, 0x00, 0x5C, 0x00, 0x00}, 4},
        // A remainder of 2 is a literal run, which falls one byte behind the copy before it.
        {70, {0x80, 0x55, 0x7F, 0x00, 0x00, 0x81, 0x55, 0x55}, 5},
        // A remainder of 3 at distance 1 is a short copy.
        {71, {0x80, 0x55, 0x7F, 0x00, 0x00, 0x00, 0x00}, 4},
    };
    for (const auto& c : cases) {
        Bytes out;
        UInt32 slop = 0;
        ASSERT_EQ(kErrNone, Encode(Bytes(c.size, 0x55), &out, &slop)) << c.size;
        EXPECT_EQ(c.tokens, out) << c.size;
        Bytes back;
        ASSERT_EQ(kErrNone, Decode(out, c.size, &back));
        EXPECT_EQ(Bytes(c.size, 0x55), back);
        EXPECT_EQ(c.slop, slop) << c.size;
    }
}

TEST_F(MLZCodecTest, FarThreeByteMatchIsALiteral) {
    // "xyz" again 1,500 bytes on: too far for a short copy and too short for a long one. Nothing else in
    // the source repeats three bytes, until the run of zeros that makes the whole compress.
    Bytes source = {'x', 'y', 'z'};
    // Even positions hold 0x20 to 0x2C and odd ones 0x80 to 0xBC, so the filler also shares no
    // byte with "xyz". Any three bytes in a row contain a whole (a, b) pair, and i / 2 stays below
    // 750, within the 13 * 61 pairs available.
    for (int i = 0; i < 1500; ++i)  // pairs (a, b) never repeat: no three-byte string comes twice
        source.push_back(static_cast<uint8_t>(i % 2 ? 0x80 + (i / 2) % 61 : (i / 2) / 61 + 0x20));
    // This is 1,503, and the distance back to the first "xyz" is the same: above the 1,024 of a
    // short copy, while a long copy needs at least 4 bytes.
    const size_t again = source.size();
    source.insert(source.end(), {'x', 'y', 'z'});
    source.insert(source.end(), 600, 0);
    Bytes out;
    ASSERT_EQ(kErrNone, Encode(source, &out));
    size_t at = 0;
    for (const Token& t : ReadTokens(out)) {
        // Picks the one token that covers the second "xyz"; the run may start well before it, so
        // comparing start positions would not do.
        if (at <= again && again < at + t.length) {
            EXPECT_EQ(Token::kLiteral, t.kind) << "the far 'xyz' at " << again;
        }
        if (t.kind != Token::kLiteral) { EXPECT_GT(at, again) << "no copy before the zeros"; }
        at += t.length;
    }
    // Shows that the walk reached the end of the source, without which the checks inside the loop
    // could have passed on a partial stream.
    EXPECT_EQ(source.size(), at);
    Bytes back;
    ASSERT_EQ(kErrNone, Decode(out, source.size(), &back));
    EXPECT_EQ(source, back);
}

TEST_F(MLZCodecTest, RefusesWhatDoesNotCompressOrFit) {
    Bytes out;
    UInt32 slop = 0;
    EXPECT_EQ(kErrUnimplemented, Encode(RandomBytes(5000, 73), &out, &slop)) << "random data";
    EXPECT_EQ(kErrUnimplemented, Encode(RandomBytes(150, 5), &out)) << "random data, one tree";
    // A buffer smaller than the tokens: stopped before the token that would pass its end.
    const Bytes repeated(200, 0x55);  // 11 bytes of tokens
    // The tokens are 2 + 3 + 3 + 3 bytes. Room 1 cannot take the literal, 2 holds it and no copy,
    // 4 ends inside the first copy, and 10 is one byte short of the last. Encode's guard bytes
    // check each stop.
    for (size_t room : {size_t{1}, size_t{2}, size_t{4}, size_t{10}}) {
        EXPECT_EQ(kErrUnimplemented, Encode(repeated, &out, nullptr, room)) << room;
    }
    ASSERT_EQ(kErrNone, Encode(repeated, &out, nullptr, 11)) << "exactly the tokens' size";
    EXPECT_EQ(11u, out.size());
}

// Text with many repeated words and varying numbers, the same for the same seed on every run
// because the generator is plain 32-bit arithmetic that wraps. The last line is usually cut to
// reach `size` exactly.
Bytes TextLike(size_t size, uint32_t seed) {
    Bytes out;
    uint32_t x = seed;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        const std::string line = "record " + std::to_string((x >> 16) % 5000) + " value " +
                                 std::to_string((x >> 8) % 97) + (x & 0x100 ? " kept\n" : " moved on\n");
        out.insert(out.end(), line.begin(), line.end());
    }
    out.resize(size);
    return out;
}

TEST_F(MLZCodecTest, RoundTrips) {
    Bytes mixed = TextLike(40000, 1);
    Bytes noise = RandomBytes(30000, 9);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    Bytes tail = TextLike(90000, 2);
    mixed.insert(mixed.end(), tail.begin(), tail.end());  // 160,000 bytes: the window slides
    Bytes ramps;
    // The step between neighbours grows by one every 4,096 bytes, so repeats found in one block
    // stop fitting in the next. The largest product is 139,999 * 35, far inside an int.
    for (int i = 0; i < 140000; ++i)
        ramps.push_back(static_cast<uint8_t>((i * (i / 4096 + 1)) & 0xFF));
    const struct {
        const char* what;
        Bytes source;
    } cases[] = {
        {"3 bytes", {1, 1, 1}},
        {"199 bytes of text, one tree", TextLike(199, 3)},
        {"200 bytes of text", TextLike(200, 3)},
        {"text", TextLike(20000, 4)},
        {"text, noise and text past the window", mixed},
        {"ramps past the window", ramps},
        {"one value, three windows", Bytes(200000, 7)},
    };
    for (const auto& c : cases) {
        Bytes out;
        UInt32 slop = 0;
        const VYStatus err = Encode(c.source, &out, &slop);
        // Three bytes cost at least four as tokens, a tag and three literals, so the compressor
        // refuses and there is no stream to decode.
        if (c.source.size() < 4) {
            EXPECT_EQ(kErrUnimplemented, err) << c.what << ": no shorter";
            continue;
        }
        ASSERT_EQ(kErrNone, err) << c.what;
        EXPECT_LT(out.size(), c.source.size()) << c.what;
        EXPECT_GE(slop, 4u) << c.what;
        size_t covered = 0;
        for (const Token& t : ReadTokens(out)) {
            // A copy may reach back only into output that earlier tokens produced. Literals carry
            // distance 0 and pass trivially.
            EXPECT_LE(t.distance, covered) << c.what;
            covered += t.length;
        }
        EXPECT_EQ(c.source.size(), covered) << c.what;
        Bytes back;
        ASSERT_EQ(kErrNone, Decode(out, c.source.size(), &back)) << c.what;
        EXPECT_EQ(c.source, back) << c.what;
    }
}

}  // namespace
