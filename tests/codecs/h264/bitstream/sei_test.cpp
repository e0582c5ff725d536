// SEI messages from hand-made NAL units: the three interpreted messages into the store's
// SEI state, skipped ones, the kept status, and payloads that do not fit.
#include "codecs/h264/bitstream/sei.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "host/core/status.h"
#include "tests/support/h264_stream.h"

namespace {

using namespace h264;

// A store with set 0: HRD lengths of 10 (initial delay), 12 and 14 bits, a time offset of
// 24 bits, two schedules; NAL and VCL HRD and picture structure as asked.
std::unique_ptr<ParameterSets> Store(bool nal, bool vcl, bool picStruct) {
    auto ps = std::make_unique<ParameterSets>();
    std::memset(ps.get(), 0, sizeof *ps);
    SeqParamSet& sps = ps->spsList[0];
    sps.seq_parameter_set_id = 0;
    sps.vui.nal_hrd_parameters_present_flag = nal;
    sps.vui.vcl_hrd_parameters_present_flag = vcl;
    sps.vui.pic_struct_present_flag = picStruct;
    sps.vui.cpb_cnt_minus1 = 1;
    sps.vui.initial_cpb_removal_delay_length_minus1 = 9;
    sps.vui.cpb_removal_delay_length_minus1 = 11;
    sps.vui.dpb_output_delay_length_minus1 = 13;
    sps.vui.time_offset_length = 24;
    ps->spsCount = 1;
    return ps;
}

// One SEI NAL unit of messages, each a payload type, the payload's bits, and an optional
// size to code instead of the payload's own.
struct Message {
    uint32_t type;
    std::function<void(RbspBuilder&)> payload;
    int codedSize = -1;
};

std::vector<uint8_t> Sei(const std::vector<Message>& messages, bool trailing = true) {
    RbspBuilder b;
    b.Nal(0, 6);
    for (const Message& m : messages) {
        RbspBuilder p;
        m.payload(p);
        while (p.bits() % 8 != 0)
            p.U(0, 1);
        const std::vector<uint8_t> payload = p.bytes();
        for (uint32_t t = m.type;; t -= 255) {
            if (t < 255) {
                b.U(t, 8);
                break;
            }
            b.U(0xFF, 8);
        }
        const uint32_t size =
            m.codedSize >= 0 ? static_cast<uint32_t>(m.codedSize) : static_cast<uint32_t>(payload.size());
        for (uint32_t s = size;; s -= 255) {
            if (s < 255) {
                b.U(s, 8);
                break;
            }
            b.U(0xFF, 8);
        }
        for (uint8_t byte : payload)
            b.U(byte, 8);
    }
    if (trailing) b.Trailing();
    return b.bytes();
}

int Parse(std::vector<uint8_t> nal, ParameterSets* ps) {
    BitStream bs;
    InitBitStreamDeco(nal.data(), static_cast<unsigned>(nal.size()), &bs);
    return Pull_SEI_Messages(&bs, ps);
}

void RecoveryPoint(RbspBuilder& b) {
    b.UE(5).U(1, 1).U(0, 1).U(2, 2);
}

TEST(H264Sei, BufferingPeriodsReadBothHrdSetsIntoOneRecord) {
    auto ps = Store(true, true, false);
    ps->activeSpsIdSet = 0;
    const auto payload = [](RbspBuilder& b) {
        b.UE(0);
        for (uint32_t v : {100u, 101u, 110u, 111u})  // NAL: delay, offset for both schedules
            b.U(v, 10);
        for (uint32_t v : {200u, 201u, 210u, 211u})  // VCL
            b.U(v, 10);
    };
    ASSERT_EQ(kErrNone, Parse(Sei({{0, payload}}), ps.get()));
    EXPECT_EQ(ps->bufferingPeriod.seq_parameter_set_id, 0u);
    EXPECT_EQ(ps->bufferingPeriod.initial_cpb_removal_delay[0], 200u);
    EXPECT_EQ(ps->bufferingPeriod.initial_cpb_removal_delay_offset[0], 201u);
    EXPECT_EQ(ps->bufferingPeriod.initial_cpb_removal_delay[1], 210u);
    EXPECT_EQ(ps->bufferingPeriod.initial_cpb_removal_delay_offset[1], 211u);
    EXPECT_EQ(ps->activeSpsIdSet, 1);
    EXPECT_EQ(ps->activeSpsId, 0);

    const struct {
        const char* what;
        std::vector<uint8_t> nal;
        int status;
    } kFailures[] = {
        {"a set id above 31", Sei({{0, [](RbspBuilder& b) { b.UE(32); }}}), kErrH264Invalid},
        {"a set not stored", Sei({{0, [](RbspBuilder& b) { b.UE(3); }}}), kErrH264Invalid},
        {"more than its payload", Sei({{0, payload, 3}, {6, RecoveryPoint}}), kErrH264Invalid},
    };
    for (const auto& c : kFailures)
        EXPECT_EQ(Parse(c.nal, ps.get()), c.status) << c.what;
}

TEST(H264Sei, PictureTimingKeepsTheLastTimestampOfAMessage) {
    auto ps = Store(true, false, true);
    const auto payload = [](RbspBuilder& b) {
        b.U(0x123, 12).U(0x2345, 14).U(5, 4);  // delays, pic_struct 5: three timestamps
        for (uint32_t i = 0; i < 3; ++i) {
            b.U(1, 1).U(2, 2).U(1, 1).U(4, 5).U(1, 1).U(0, 1).U(1, 1).U(10 + i, 8);
            b.U(20 + i, 6).U(30 + i, 6).U(3 + i, 5);  // full timestamp
            b.U(0xFFFFFF, 24);                        // time_offset -1
        }
    };
    ASSERT_EQ(kErrNone, Parse(Sei({{1, payload}}), ps.get()));
    EXPECT_EQ(ps->cpb_removal_delay, 0x123u);
    EXPECT_EQ(ps->dpb_output_delay, 0x2345u);
    EXPECT_EQ(ps->pic_struct, 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ps->clock_timestamp_flag[i], 1u);
    EXPECT_EQ(ps->n_frames, 12u);
    EXPECT_EQ(ps->seconds_value, 22u);
    EXPECT_EQ(ps->minutes_value, 32u);
    EXPECT_EQ(ps->hours_value, 5u);
    EXPECT_EQ(ps->time_offset, 0xFFFFFFu);  // not sign-extended
    EXPECT_EQ(ps->ct_type, 2u);
    EXPECT_EQ(ps->counting_type, 4u);

    // The partial form: seconds, then minutes, then no hours.
    const auto partial = [](RbspBuilder& b) {
        b.U(1, 12).U(2, 14).U(0, 4);  // pic_struct 0: one timestamp
        b.U(1, 1).U(0, 2).U(0, 1).U(0, 5).U(0, 1).U(0, 1).U(0, 1).U(7, 8);
        b.U(1, 1).U(40, 6).U(1, 1).U(41, 6).U(0, 1);
        b.U(5, 24);
    };
    ASSERT_EQ(kErrNone, Parse(Sei({{1, partial}}), ps.get()));
    EXPECT_EQ(ps->seconds_value, 40u);
    EXPECT_EQ(ps->minutes_value, 41u);
    EXPECT_EQ(ps->hours_flag, 0u);
    EXPECT_EQ(ps->hours_value, 5u);  // kept from the message before
    EXPECT_EQ(ps->time_offset, 5u);
}

TEST(H264Sei, PictureTimingNeedsTheActiveSetNotItsActivation) {
    // Interpreted against activeSpsId even when no slice or buffering period set it.
    auto ps = Store(false, false, true);
    ps->activeSpsId = 0;
    ps->activeSpsIdSet = 0;
    const auto payload = [](RbspBuilder& b) { b.U(9, 4); };  // pic_struct 9: no timestamps
    EXPECT_EQ(kErrNone, Parse(Sei({{1, payload}}), ps.get()));
    EXPECT_EQ(ps->pic_struct, 9u);

    // Without that set: -1, kept to the end, the message not read, the next one still is.
    ps->activeSpsId = 5;
    ps->pic_struct = 0;
    EXPECT_EQ(Parse(Sei({{1, payload}}), ps.get()), kErrH264Invalid);
    EXPECT_EQ(ps->pic_struct, 0u);
    EXPECT_EQ(Parse(Sei({{1, payload}, {5, [](RbspBuilder& b) { b.U(0x1234, 16); }}}), ps.get()),
              kErrH264Invalid);
    // A recovery point after it sets the kept status back to 0 and is stored.
    EXPECT_EQ(Parse(Sei({{1, payload}, {6, RecoveryPoint}}), ps.get()), kErrNone);
    EXPECT_EQ(ps->recovery_frame_cnt, 5u);
}

TEST(H264Sei, MessagesOfOneUnit) {
    auto ps = Store(false, false, true);
    // Picture timing then recovery point: both stored.
    ASSERT_EQ(kErrNone, Parse(Sei({{1, [](RbspBuilder& b) { b.U(10, 4); }}, {6, RecoveryPoint}}), ps.get()));
    EXPECT_EQ(ps->pic_struct, 10u);
    EXPECT_EQ(ps->recovery_frame_cnt, 5u);
    EXPECT_EQ(ps->exact_match_flag, 1u);
    EXPECT_EQ(ps->changing_slice_group_idc, 2u);

    // A payload type of 0xFF 0x05 (260) and a long one of 300 bytes are skipped.
    const auto filler = [](RbspBuilder& b) {
        for (int i = 0; i < 300; ++i)
            b.U(0x80, 8);  // bytes that look like trailing bits
    };
    ps->recovery_frame_cnt = 0;
    EXPECT_EQ(kErrNone, Parse(Sei({{260, filler}, {6, RecoveryPoint}}), ps.get()));
    EXPECT_EQ(ps->recovery_frame_cnt, 5u);

    // Without trailing bits the loop ends at the buffer's end.
    ps->recovery_frame_cnt = 0;
    EXPECT_EQ(kErrNone, Parse(Sei({{6, RecoveryPoint}}, false), ps.get()));
    EXPECT_EQ(ps->recovery_frame_cnt, 5u);
}

TEST(H264Sei, MalformedUnits) {
    auto ps = Store(false, false, false);
    std::vector<uint8_t> past = Sei({{5, [](RbspBuilder& b) { b.U(1, 16); }, 20}});
    std::vector<uint8_t> badHeader = Sei({{6, RecoveryPoint}});
    badHeader[0] = 0x07;
    std::vector<uint8_t> forbidden = Sei({{6, RecoveryPoint}});
    forbidden[0] |= 0x80;
    const struct {
        const char* what;
        std::vector<uint8_t> nal;
        int status;
    } kCases[] = {
        {"a payload that ends past the buffer", past, kErrCodecBadData},
        {"a recovery point larger than it says", Sei({{6, RecoveryPoint, 0}, {5, RecoveryPoint}}),
         kErrCodecBadData},
        {"a recovery point smaller than it says", Sei({{6, RecoveryPoint, 3}, {5, RecoveryPoint}}),
         kErrCodecBadData},
        {"not an SEI unit", badHeader, kErrCodecBadData},
        {"forbidden_zero_bit set", forbidden, kErrCodecBadData},
        {"only the header", {0x06}, kErrCodecBadData},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Parse(c.nal, ps.get()), c.status) << c.what;
}

TEST(H264Sei, ReservedPayloadsKeepTheBitOffset) {
    std::vector<uint8_t> bytes = {0xA5, 0x12, 0x34, 0x56, 0x78};
    BitStream bs;
    InitBitStreamDeco(bytes.data(), static_cast<unsigned>(bytes.size()), &bs);
    ReadBits(&bs, 3);
    interpret_reserved_info(&bs, 2);
    EXPECT_EQ(BitStreamPosition(&bs), 19u);
    EXPECT_EQ(ReadBits(&bs, 5), 0x34u & 0x1F);
    interpret_reserved_info(&bs, 1000);  // no further than one byte past the end
    EXPECT_TRUE(BitStreamOverrun(&bs));
    EXPECT_LE(BitStreamPosition(&bs), (bytes.size() + 1) * 8 + 7);
}

}  // namespace
