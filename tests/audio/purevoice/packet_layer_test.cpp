// The packet layer: packet sizes and slot packings, packets moved in and out of the stored
// forms, the PCM conversions and their caps, the packet-boundary search, the rate settings,
// and the encoder and decoder classes against the bare codec core.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/purevoice/packet_layer.h"
#include "host/core/status.h"
#include "tests/support/purevoice_stream.h"
#include "tests/support/qcp_files.h"

namespace {

using namespace purevoice;

// Lengths count the rate byte itself, so 35 is one rate byte plus 34 data bytes. Rate values with
// no packet give 0, including values past the table such as 200, while 14 is a packet of its rate
// byte alone.
TEST(PureVoicePacketLayer, PacketAndSlotSizes) {
    const UInt32 sizes[16] = {1, 4, 8, 17, 35, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    for (UInt32 r = 0; r < 16; ++r)
        EXPECT_EQ(VocoderData::GetPacketLength(r), sizes[r]) << r;
    EXPECT_EQ(VocoderData::GetPacketLength(200), 0u);
    // Bit 0 of the mode asks for fixed slots, and without it the slot size is 0 whatever the other
    // bits are, as modes 2 and 4 show. With it, bit 2 picks the 17-byte slot over the 35-byte one,
    // and bit 1 adds one byte: 35 becomes 36 and 17 becomes 18.
    struct Case {
        UInt32 mode, slot;
    } cases[] = {{0, 0}, {1, 35}, {3, 36}, {5, 17}, {7, 18}, {2, 0}, {4, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(VocoderData::GetFixedPacketLength(c.mode), c.slot) << c.mode;
}

// In the rows with a fixed-slot mode, bytesPerPacket equals the slot size for that mode. In the
// mode 0 rows it does not, since there each packet takes its own length: the column holds 0, 17,
// 21 or 35 while the slot size is 0.
TEST(PureVoicePacketLayer, FormatTable) {
    struct Case {
        OSType format;
        UInt32 mode;
        UInt16 bytesPerPacket;
    } cases[] = {{FourCC("Qclp"), 0, 35}, {FourCC("Qcls"), 0, 35}, {FourCC("Qclh"), 0, 17},
                 {FourCC("Qclf"), 1, 35}, {FourCC("Qclv"), 1, 35}, {FourCC("Fclp"), 1, 35},
                 {FourCC("Qpkt"), 3, 36}, {FourCC("Hclp"), 5, 17}, {FourCC("Hclf"), 5, 17},
                 {FourCC("Qcp0"), 0, 0},  {FourCC("QcpE"), 0, 21}, {FourCC("QcpS"), 0, 35}};
    for (const Case& c : cases) {
        PVFormatInfo row{};
        ASSERT_TRUE(PVLookupFormat(c.format, &row)) << FourCCString(c.format);
        EXPECT_EQ(row.packingMode, c.mode) << FourCCString(c.format);
        EXPECT_EQ(row.bytesPerPacket, c.bytesPerPacket) << FourCCString(c.format);
    }
    // 'QcpT' and 'Qcp/' sit one character outside the accepted codes 'QcpS' and 'Qcp0', so a match
    // on the first three letters alone would fail here.
    for (OSType other : {FourCC("QcpT"), FourCC("Qcp/"), FourCC("twos"), FourCC("Qclx")})
        EXPECT_FALSE(PVIsFormat(other)) << FourCCString(other);
}

// A packet of each rate with recognisable data bytes.
std::vector<UInt8> MakePacket(UInt8 rate) {
    // The rate must have a nonzero length in the size table, otherwise the vector is empty and
    // writing p[0] is out of bounds.
    std::vector<UInt8> p(VocoderData::GetPacketLength(rate));
    p[0] = rate;
    // Consecutive bytes differ (0x11, 0x12, ...), so a missed or doubled pair swap cannot go
    // unnoticed in a comparison.
    for (size_t i = 1; i < p.size(); ++i)
        p[i] = static_cast<UInt8>(0x10 + i);
    return p;
}

// An encoder whose packet record holds the given packet (decoding it into a decoder and
// copying would need both; the encoder makes real packets of each rate when locked).
TEST(PureVoicePacketLayer, StoredFormsRoundTrip) {
    // The last column is the number of bytes StuffPacket must consume: the packet's own length in
    // mode 0, the whole slot in the fixed modes. A 4-byte packet thus takes 4 bytes in mode 0 but
    // 17 in mode 5.
    struct Case {
        UInt32 mode;
        UInt8 rate;
        UInt32 stored;
    } cases[] = {{0, 4, 35}, {0, 3, 17}, {0, 1, 4},  {1, 3, 35}, {1, 4, 35},
                 {3, 4, 36}, {3, 2, 36}, {5, 3, 17}, {5, 1, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rate " << int(c.rate));
        std::vector<UInt8> packet = MakePacket(c.rate);
        // The stored form as the layer documents it.
        std::vector<UInt8> store(40, 0xEE);
        if ((c.mode & 3) == 3) {
            std::vector<UInt8> data(packet.begin() + 1, packet.end());
            // The swap loop handles whole pairs only, so an odd count of data bytes needs a zero
            // partner or its last byte would be dropped. A rate 2 packet has 7 data bytes, padded
            // to 8 and stored as 4 pairs.
            if (packet.size() % 2 == 0) data.push_back(0);
            store[0] = c.rate;
            store[1] = 0;
            for (size_t i = 0; i + 1 < data.size(); i += 2) {
                store[2 + i] = data[i + 1];
                store[3 + i] = data[i];
            }
            // Zeros run from the end of the pairs to the end of the 36-byte slot: from offset 10
            // for rate 2, and nothing at all for rate 4, whose 17 pairs already end at 36.
            std::fill(store.begin() + 2 + static_cast<long>(data.size() / 2 * 2), store.begin() + 36, 0);
        } else {
            std::copy(packet.begin(), packet.end(), store.begin());
            if (c.mode & 1)
                std::fill(store.begin() + static_cast<long>(packet.size()), store.begin() + c.stored, 0);
        }
        DecoderData dec;
        // The size passed is the whole 40-byte buffer, longer than any stored form here, so the
        // result has to come from the mode and the rate byte.
        EXPECT_EQ(dec.StuffPacket(store.data(), c.mode, store.size()), c.stored);
        // Whatever the stored form, the decoder's record holds the rate byte followed by the data
        // in natural order, with the swap undone.
        EXPECT_EQ(0, std::memcmp(dec.Packet().packed, packet.data(), packet.size()));
    }
}

TEST(PureVoicePacketLayer, QpktAndSlotPadding) {
    // The encoder locked at full rate makes 35-byte packets; in 'Qpkt' each takes 36 bytes,
    // rate, pad, then 17 swapped pairs. Locked at half rate, a 'Qclf' slot ends in 18 zeros.
    std::vector<int16_t> pcm = pvtest::ReadPcm16(pvtest::FixturePath("speech.s16"));
    EncoderData full;
    // The rate is locked before any speech goes in because changing the rate settings restarts the
    // encoder.
    full.LockRate(kModeFull);
    UInt8 in[320];
    for (int i = 0; i < 160; ++i) {
        // Flags of 0 mean signed 16-bit mono with the high byte first, so each sample is split in
        // that order.
        in[2 * i] = static_cast<UInt8>(pcm[4000 + i] >> 8);
        in[2 * i + 1] = static_cast<UInt8>(pcm[4000 + i] & 0xFF);
    }
    full.StuffSpeech(in, 0);
    ASSERT_EQ(full.EncodePacket(), kErrNone);
    const PACKET& p = full.Packet();
    ASSERT_EQ(p.packed[0], kModeFull);
    UInt8 out[40];
    ASSERT_EQ(full.UnstuffPacket(out, 3), 36u);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 0);
    for (int i = 0; i < 17; ++i) {
        // Pair i carries packed bytes 1 + 2i and 2 + 2i, the later one first. The last pair, i =
        // 16, puts packed[34] at out[34] and packed[33] at out[35].
        EXPECT_EQ(out[2 + 2 * i], p.packed[2 + 2 * i]) << i;
        EXPECT_EQ(out[3 + 2 * i], p.packed[1 + 2 * i]) << i;
    }
    EncoderData half;
    half.LockRate(kModeHalf);
    half.StuffSpeech(in, 0);
    ASSERT_EQ(half.EncodePacket(), kErrNone);
    ASSERT_EQ(half.Packet().packed[0], kModeHalf);
    // The fill value shows which bytes are written: the zeros at 17 to 34 must come from the
    // padding, and out[35] must keep 0xEE because the slot ends before it.
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(half.UnstuffPacket(out, 1), 35u);
    EXPECT_EQ(0, std::memcmp(out, half.Packet().packed, 17));
    for (int i = 17; i < 35; ++i)
        EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[35], 0xEE);
    // Reading the packet out does not use it up: the same packet in mode 0 comes out again as its
    // bare 17 bytes.
    EXPECT_EQ(half.UnstuffPacket(out, 0), 17u);
}

// These rate values have length 0 in the size table, yet the reader must still move forward. In
// mode 0 it consumes just the bad byte, and in mode 1 the full 35-byte slot, which keeps the
// following slots aligned. Decoding then succeeds and stays an erasure.
TEST(PureVoicePacketLayer, InvalidRateBytesAreErasures) {
    for (UInt8 rate : {5, 9, 13, 15, 200}) {
        UInt8 store[36] = {rate, 1, 2, 3};
        DecoderData dec;
        EXPECT_EQ(dec.StuffPacket(store, 0, sizeof store), 1u) << int(rate);
        EXPECT_EQ(dec.Packet().packed[0], kModeErasure);
        EXPECT_EQ(dec.StuffPacket(store, 1, sizeof store), 35u) << int(rate);
        ASSERT_EQ(dec.DecodePacket(), kErrNone);
        EXPECT_EQ(dec.Packet().mode, kModeErasure);
    }
}

// Decoded speech into PCM: the caps at both ends and the truncation toward zero.
TEST(PureVoicePacketLayer, UnstuffSpeechCaps) {
    // The float is capped to -8192..8191, truncated to an integer and only then multiplied by 4,
    // so 8190.9 gives 8190 * 4 = 32760 and not 32763. The 8-bit value is the high byte of that
    // result, which rounds down: -65 gives -260, whose high byte is 0xFE, or -2.
    struct Case {
        float x;
        SInt16 s16;
        UInt8 s8;
    } cases[] = {{8191.0f, 32764, 0x7F},   {9000.0f, 32764, 0x7F}, {-8192.0f, -32768, 0x80},
                 {-9000.0f, -32768, 0x80}, {8190.9f, 32760, 0x7F}, {-1.7f, -4, 0xFF},
                 {1.7f, 4, 0x00},          {-65.0f, -260, 0xFE},   {100.0f, 400, 0x01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        DecoderData dec;
        // Writing straight into the decoder's speech buffer tests the conversion on chosen values
        // without decoding a packet.
        for (int i = 0; i < kFrameSize; ++i)
            const_cast<float*>(dec.Speech())[i] = c.x;
        // 640 bytes hold the largest form, 160 samples of 16 bits in two channels.
        UInt8 out[640];
        ASSERT_EQ(dec.UnstuffSpeech(out, 0), 320u);
        EXPECT_EQ(static_cast<SInt16>((out[0] << 8) | out[1]), c.s16);
        ASSERT_EQ(dec.UnstuffSpeech(out, kPVSpeechLittleEndian), 320u);
        EXPECT_EQ(static_cast<SInt16>(out[0] | (out[1] << 8)), c.s16);
        ASSERT_EQ(dec.UnstuffSpeech(out, kPVSpeech8Bit), 160u);
        EXPECT_EQ(out[0], c.s8);
        ASSERT_EQ(dec.UnstuffSpeech(out, kPVSpeech8Bit | kPVSpeechUnsigned | kPVSpeechStereo), 320u);
        // Unsigned output flips the top bit, turning 0x80 into 0x00 and 0x7F into 0xFF. Stereo
        // repeats the mono sample in both channels.
        EXPECT_EQ(out[0], c.s8 ^ 0x80);
        EXPECT_EQ(out[1], c.s8 ^ 0x80);
        ASSERT_EQ(dec.UnstuffSpeech(out, kPVSpeechStereo), 640u);
        EXPECT_EQ(std::memcmp(out, out + 2, 2), 0);
    }
}

TEST(PureVoicePacketLayer, FindPacketBoundary) {
    const std::vector<UInt8> full = MakePacket(4), half = MakePacket(3), eighth = MakePacket(1);
    auto cat = [](std::initializer_list<std::vector<UInt8>> parts) {
        std::vector<UInt8> b;
        for (const auto& p : parts)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    // When the first packet is cut short, the search still returns its start, with 0 packets and
    // the 35 bytes it would need. A cut later packet is left out of both totals, and so are
    // trailing blanks, although a zero rate byte has length 1.
    struct Case {
        const char* what;
        std::vector<UInt8> buffer;
        SInt32 wanted;
        SInt32 start, packets, bytes;  // start -1: none
    } cases[] = {
        {"three whole packets", cat({full, half, eighth}), 5, 0, 3, 56},
        {"count reached", cat({full, half, eighth}), 2, 0, 2, 52},
        {"ends inside the first packet", std::vector<UInt8>(full.begin(), full.begin() + 20), 1, 0, 0, 35},
        {"ends inside the second", cat({half, std::vector<UInt8>(full.begin(), full.begin() + 10)}), 3, 0, 1,
         17},
        {"junk before a packet", cat({{9, 10}, half, eighth}), 2, 2, 2, 21},
        {"blank tail", cat({eighth, std::vector<UInt8>(20, 0)}), 4, 0, 1, 4},
        {"only blanks", std::vector<UInt8>(10, 0), 1, -1, 0, 0},
        {"nothing valid", std::vector<UInt8>(40, 7), 1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both counts work in two directions: bytes goes in as the buffer length and packets as
        // the number wanted, and they come back as the totals found. They must therefore be set
        // afresh for each case.
        SInt32 bytes = static_cast<SInt32>(c.buffer.size()), packets = c.wanted;
        const UInt8* at = VocoderData::FindPacketBoundary(c.buffer.data(), &bytes, &packets);
        if (c.start < 0) {
            EXPECT_EQ(at, nullptr);
            continue;
        }
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at - c.buffer.data(), c.start);
        EXPECT_EQ(packets, c.packets);
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(PureVoicePacketLayer, RateSettings) {
    // Levels 0 to 4 keep modes 1 to 4 open and lower the target rate, whereas a lock sets both
    // mode limits to one value and the reduction to 0. Level 4 and the lock at 3 share the target
    // 7.2 and the lower SNR target of 7.
    struct Case {
        bool lock;
        short value;
        int minMode, maxMode, reduction;
        float target, snr;
    } cases[] = {{false, 0, 1, 4, 0, 14.4f, 10.0f}, {false, 1, 1, 4, 1, 12.2f, 10.0f},
                 {false, 2, 1, 4, 2, 11.2f, 10.0f}, {false, 3, 1, 4, 3, 9.0f, 10.0f},
                 {false, 4, 1, 4, 4, 7.2f, 7.0f},   {true, 3, 3, 3, 0, 7.2f, 7.0f},
                 {true, 4, 4, 4, 0, 14.4f, 10.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.lock ? "lock " : "level ") << c.value);
        EncoderData enc;
        enc.SetRate(2);  // something else first
        if (c.lock)
            enc.LockRate(c.value);
        else
            enc.SetRate(c.value);
        // The encoder restarts with the new rates kept: state 1, settings as set.
        EXPECT_EQ(enc.State(), 1);
        EXPECT_EQ(enc.Control().min_mode, c.minMode);
        EXPECT_EQ(enc.Control().max_mode, c.maxMode);
        EXPECT_EQ(enc.Control().rate_reduction, c.reduction);
        EXPECT_FLOAT_EQ(enc.Control().target_rate, c.target);
        EXPECT_FLOAT_EQ(enc.Control().snr_target, c.snr);
        EXPECT_FLOAT_EQ(enc.Control().weighting, 0.78f);
    }
    // LockRate(2) is refused just as SetRate(7) is: had it been taken, the maximum mode would no
    // longer be 4 and the reduction would no longer be 3.
    EncoderData enc;
    enc.SetRate(3);
    enc.SetRate(7);  // out of range: nothing changes
    enc.LockRate(2);
    EXPECT_EQ(enc.Control().rate_reduction, 3);
    EXPECT_EQ(enc.Control().max_mode, 4);
    enc.ReInit();  // without the keep flag the defaults come back
    EXPECT_EQ(enc.Control().rate_reduction, 0);
}

// The layer's encoder and decoder give what the bare core gives on the same speech.
TEST(PureVoicePacketLayer, EncoderAndDecoderMatchTheCore) {
    std::vector<int16_t> pcm = pvtest::ReadPcm16(pvtest::FixturePath("speech.s16"));
    // Exactly 120 frames of 160 samples; a shorter recording would be filled up with zeros.
    pcm.resize(160 * 120);
    CODEC_CONTROL control = DefaultControl();
    const pvtest::EncodeResult core = pvtest::Encode(pcm, control);
    EncoderData enc;
    std::vector<UInt8> be(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        be[2 * i] = static_cast<UInt8>(pcm[i] >> 8);
        be[2 * i + 1] = static_cast<UInt8>(pcm[i] & 0xFF);
    }
    // The look-ahead starts silent, as the core's own driver starts it.
    std::vector<pvtest::Packet> ours;
    for (int f = 0; f < 120; ++f) {
        ASSERT_EQ(enc.StuffSpeech(be.data() + 320 * f, 0), 320u);
        ASSERT_EQ(enc.EncodePacket(), kErrNone);
        UInt8 out[36];
        const UInt32 n = enc.UnstuffPacket(out, 0);
        ours.emplace_back(out, out + n);
    }
    EXPECT_EQ(enc.FrameCount(), 120);
    // The core's driver may return more packets than the 120 frames fed to the layer, so only its
    // first 120 are compared.
    ASSERT_GE(core.packets.size(), 120u);
    EXPECT_EQ(pvtest::PacketsMd5(ours), pvtest::PacketsMd5(std::vector<pvtest::Packet>(
                                            core.packets.begin(), core.packets.begin() + 120)));

    // Both decoders get the layer's own packets, so this half tests decoding alone, even if the
    // encoders disagreed above.
    const std::vector<float> decoded = pvtest::Decode(ours, control);
    // One decoder serves all the packets because its state carries over from frame to frame; a new
    // one per packet would not match the core.
    DecoderData dec;
    std::vector<float> mine;
    for (const pvtest::Packet& p : ours) {
        dec.StuffPacket(p.data(), 0, p.size());
        ASSERT_EQ(dec.DecodePacket(), kErrNone);
        mine.insert(mine.end(), dec.Speech(), dec.Speech() + kFrameSize);
    }
    EXPECT_EQ(pvtest::FloatsMd5(mine), pvtest::FloatsMd5(decoded));
}

TEST(PureVoicePacketLayer, StuffSpeechForms) {
    // Samples are scaled to a quarter of the 16-bit range: 0x7FFF is 32767, and 32767 / 4
    // truncates to 8191. An 8-bit sample counts as the high byte, hence times 64, and unsigned
    // 0x81 is 1 after the top bit is flipped. For 8-bit stereo, (16 + 32) * 32 equals the average
    // 24 times 64.
    struct Case {
        UInt32 flags;
        std::vector<UInt8> bytes;  // one sample (pair)
        float value;
    } cases[] = {
        {0, {0x7F, 0xFF}, 8191.0f},
        {0, {0xFF, 0xFD}, 0.0f},  // -3 / 4 truncates toward zero
        {kPVSpeechLittleEndian, {0xF8, 0xFF}, -2.0f},
        {kPVSpeechStereo, {0x00, 0x09, 0x00, 0x02}, 1.0f},  // (9 + 2) / 2 = 5, / 4 = 1
        {kPVSpeech8Bit, {0x81}, -127.0f * 64},
        {kPVSpeech8Bit | kPVSpeechUnsigned, {0x81}, 64.0f},
        {kPVSpeech8Bit | kPVSpeechStereo, {0x10, 0x20}, 48.0f * 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::vector<UInt8> in;
        for (int i = 0; i < kFrameSize; ++i)
            in.insert(in.end(), c.bytes.begin(), c.bytes.end());
        EncoderData enc;
        EXPECT_EQ(enc.StuffSpeech(in.data(), c.flags), in.size());
        // A normal call puts the new frame behind the look-ahead, up to the end of the input
        // window, and leaves the front silent in a new encoder.
        EXPECT_EQ(enc.Input()[kLookahead], c.value);
        EXPECT_EQ(enc.Input()[kInputSize - 1], c.value);
        EXPECT_EQ(enc.Input()[0], 0.0f);
        // With the look-ahead flag the call fills the front of the window instead and reads only
        // 60 samples, which is 120 of the 320 bytes for 16-bit mono.
        EXPECT_EQ(enc.StuffSpeech(in.data(), c.flags | kPVSpeechLookAhead), in.size() * 60 / 160);
        EXPECT_EQ(enc.Input()[0], c.value);
    }
}

}  // namespace
