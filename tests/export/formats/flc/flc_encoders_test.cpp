// The FLC encoders: the chunk choice and both encodings' packets on the cases that show each rule,
// and random frames of widths 1 to 64 held within the encode buffer's bound and drawn back exactly by
// the landed FLC decompressor's frame decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "export/formats/flc/flc_encoders.h"
#include "flc_decode_support.h"
#include "host/core/endian.h"

namespace {

struct Frame {
    int width, height;
    std::vector<uint8_t> pixels;
    Frame(int w, int h, uint8_t fill = 0) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    flc::Image8 image() const { return {pixels.data(), width, width, height}; }
};

struct Encoded {
    flc::ChunkChoice choice;
    std::vector<uint8_t> data;
    bool full;
};

Encoded Encode(const Frame& frame, const Frame& previous, bool blackIsZero, bool full) {
    Encoded e;
    e.data.resize(flc::EncodeBufferSize(frame.width, frame.height));
    e.full = full;
    e.choice = flc::EncodeFrame(frame.image(), previous.pixels.data(), previous.width, blackIsZero, &e.full,
                                e.data.data(), e.data.size());
    if (e.choice.size != SIZE_MAX) e.data.resize(e.choice.size);
    return e;
}

// The frame drawn by the landed decoder over the previous frame's pixels; pixel i of the palette is
// grey i, so each decoded red byte is the index.
std::vector<uint8_t> Decode(const Encoded& e, const Frame& previous) {
    std::vector<uint8_t> frame(16 + 6 + e.data.size());
    StoreLE32(&frame[0], static_cast<uint32_t>(frame.size()));
    StoreLE16(&frame[4], flc::kFrameMagic);
    StoreLE16(&frame[6], 1);
    StoreLE32(&frame[16], static_cast<uint32_t>(6 + e.data.size()));
    StoreLE16(&frame[20], e.choice.type);
    std::copy(e.data.begin(), e.data.end(), frame.begin() + 22);
    std::vector<UInt32> table(256);
    for (uint32_t i = 0; i < 256; ++i)
        table[i] = 0xFF000000u | i << 16 | i << 8 | i;
    std::vector<uint8_t> argb(previous.pixels.size() * 4);
    for (size_t i = 0; i < previous.pixels.size(); ++i) {
        argb[i * 4] = 0xFF;
        argb[i * 4 + 1] = argb[i * 4 + 2] = argb[i * 4 + 3] = previous.pixels[i];
    }
    uint16_t type = 0;
    if (!flc_test::DecodeFrame(frame.data(), static_cast<int32_t>(frame.size()), previous.width, previous.height,
                               argb, table, &type))
        return {};
    std::vector<uint8_t> indices(previous.pixels.size());
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = argb[i * 4 + 1];
    return indices;
}

TEST(FLCEncoders, ChunkChoiceCases) {
    struct Case {
        const char* name;
        int width, height;
        void (*previous)(Frame&);
        void (*frame)(Frame&);
        bool blackIsZero, full;
        uint16_t type;
        std::vector<uint8_t> data;  // empty: not compared
        bool fullAfter;
    };
    auto none = [](Frame&) {};
    auto grey = [](Frame& f) {
        for (auto& p : f.pixels) p = 7;
    };
    auto noise = [](Frame& f) {
        std::mt19937 r(5);
        for (auto& p : f.pixels) p = static_cast<uint8_t>(r());
    };
    const Case cases[] = {
        // An unchanged frame: a line count of 0 alone (8 bytes with the chunk header).
        {"unchanged", 8, 4, grey, grey, true, false, flc::kWordDeltaChunk, {0, 0}, false},
        // All black with black at 0: no data, and the next frame is a whole one.
        {"black", 8, 4, grey, none, true, false, flc::kBlackChunk, {}, true},
        // The same frame without black at 0 (the system palette): a delta, never a black chunk.
        {"black, system palette", 8, 4, grey, none, false, false, flc::kWordDeltaChunk, {}, false},
        // A whole frame after a black one: byte runs, one run of 8 per line.
        {"full", 8, 2, none, grey, true, true, flc::kByteRunChunk, {1, 8, 7, 1, 8, 7}, false},
        // Noise: neither encoding is smaller than the pixels.
        {"noise", 16, 8, none, noise, true, false, flc::kCopyChunk, {}, false},
        // Odd width, only the last pixel of line 1 changed: a line skip, the last-pixel word, 0 packets.
        {"last pixel", 5, 3, none, [](Frame& f) { f.at(4, 1) = 9; }, false, false, flc::kWordDeltaChunk,
         {1, 0, 0xFF, 0xFF, 0x09, 0x80, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame previous(c.width, c.height), frame(c.width, c.height);
        c.previous(previous);
        c.frame(frame);
        const Encoded e = Encode(frame, previous, c.blackIsZero, c.full);
        EXPECT_EQ(c.type, e.choice.type);
        EXPECT_EQ(c.fullAfter, e.full);
        if (!c.data.empty()) {
            EXPECT_EQ(c.data, e.data);
        }
        if (c.type != flc::kBlackChunk) {
            EXPECT_EQ(frame.pixels, Decode(e, previous));
        }
    }
}

// Packets of a word-delta line: (skip, signed count) and their words.
struct Packet {
    int skip, count;
};
std::vector<Packet> LinePackets(const std::vector<uint8_t>& d) {
    std::vector<Packet> packets;
    size_t at = 2;  // line count
    const int n = LoadLE16(&d[at]);
    at += 2;
    for (int i = 0; i < n; ++i) {
        const int skip = d[at], count = static_cast<int8_t>(d[at + 1]);
        packets.push_back({skip, count});
        at += 2 + (count > 0 ? 2 * count : 2);
    }
    return packets;
}

TEST(FLCEncoders, WordDeltaRunsAndLongSkips) {
    {
        // 300 identical changed words: runs of 127, 127 and 46.
        Frame previous(600, 1), frame(600, 1, 3);
        const Encoded e = Encode(frame, previous, false, false);
        ASSERT_EQ(flc::kWordDeltaChunk, e.choice.type);
        const std::vector<Packet> p = LinePackets(e.data);
        ASSERT_EQ(3u, p.size());
        EXPECT_EQ(-127, p[0].count);
        EXPECT_EQ(-127, p[1].count);
        EXPECT_EQ(-46, p[2].count);
        EXPECT_EQ(frame.pixels, Decode(e, previous));
    }
    {
        // A changed word, 200 unchanged words, a changed word: after a column skip of 254 a packet carries
        // one unchanged word, and the skip goes on from 0.
        Frame previous(404, 1), frame(404, 1);
        frame.at(0, 0) = frame.at(1, 0) = 5;
        frame.at(402, 0) = frame.at(403, 0) = 6;
        const Encoded e = Encode(frame, previous, false, false);
        const std::vector<Packet> p = LinePackets(e.data);
        ASSERT_EQ(3u, p.size());
        EXPECT_EQ(0, p[0].skip);
        EXPECT_EQ(1, p[0].count);
        EXPECT_EQ(254, p[1].skip);
        EXPECT_EQ(1, p[1].count);
        EXPECT_EQ(1, p[2].count);
        EXPECT_EQ(frame.pixels, Decode(e, previous));
    }
    {
        // Unchanged words to the line's end past a skip of 254: the packets of unchanged words are dropped.
        Frame previous(600, 1), frame(600, 1);
        frame.at(0, 0) = 1;
        const Encoded e = Encode(frame, previous, false, false);
        EXPECT_EQ(1u, LinePackets(e.data).size());
        EXPECT_EQ(frame.pixels, Decode(e, previous));
    }
}

TEST(FLCEncoders, ByteRunPacketLimits) {
    // 300 equal bytes: runs of 127, 127 and 46; 130 different bytes: literals of 127, then 3.
    Frame same(300, 1, 4);
    Frame none(300, 1);
    Encoded e = Encode(same, none, false, true);
    ASSERT_EQ(flc::kByteRunChunk, e.choice.type);
    EXPECT_EQ((std::vector<uint8_t>{3, 127, 4, 127, 4, 46, 4}), e.data);
    Frame ramp(130, 1);
    for (int x = 0; x < 130; ++x) ramp.at(x, 0) = static_cast<uint8_t>(x);
    e = Encode(ramp, Frame(130, 1), false, true);
    // The literals are not smaller than the pixels: a copy.
    EXPECT_EQ(flc::kCopyChunk, e.choice.type);
    std::vector<uint8_t> out(flc::EncodeBufferSize(130, 1));
    const size_t n = flc::EncodeByteRun(ramp.image(), out.data(), out.size());
    ASSERT_EQ(1u + 1 + 127 + 1 + 3, n);
    EXPECT_EQ(2, out[0]);
    EXPECT_EQ(static_cast<uint8_t>(-127), out[1]);
    EXPECT_EQ(static_cast<uint8_t>(-3), out[129]);
}

TEST(FLCEncoders, RandomFramesHoldTheBoundAndDecode) {
    std::mt19937 random(1234);
    for (int width = 1; width <= 64; ++width) {
        for (int round = 0; round < 12; ++round) {
            const int height = 1 + static_cast<int>(random() % 6);
            Frame previous(width, height), frame(width, height);
            // Few values, so runs, equal words and unchanged stretches all arise.
            const unsigned values = 1 + round % 4;
            for (auto& p : previous.pixels) p = static_cast<uint8_t>(random() % values);
            frame.pixels = previous.pixels;
            for (auto& p : frame.pixels)
                if (random() % 3 == 0) p = static_cast<uint8_t>(random() % values);
            const size_t bound = flc::EncodeBufferSize(width, height);
            std::vector<uint8_t> out(bound);
            const size_t run = flc::EncodeByteRun(frame.image(), out.data(), bound);
            const size_t delta = flc::EncodeWordDelta(frame.image(), previous.pixels.data(), width, out.data(), bound);
            ASSERT_LE(run, bound) << width << "x" << height;
            ASSERT_LE(delta, bound) << width << "x" << height;
            for (bool full : {false, true}) {
                const Encoded e = Encode(frame, previous, false, full);
                ASSERT_EQ(frame.pixels, Decode(e, previous)) << width << "x" << height << " full " << full;
            }
        }
    }
}

TEST(FLCEncoders, TooSmallABufferIsRefused) {
    Frame frame(16, 4, 1), previous(16, 4);
    std::vector<uint8_t> out(3);
    EXPECT_EQ(SIZE_MAX, flc::EncodeByteRun(frame.image(), out.data(), out.size()));
    EXPECT_EQ(SIZE_MAX, flc::EncodeWordDelta(frame.image(), previous.pixels.data(), 16, out.data(), out.size()));
    EXPECT_EQ(0u, flc::EncodeBufferSize(0, 4));
}

}  // namespace
