#include "bundle/video_facts.h"

#include <vector>

#include "codecs/base/transfer/transfer_bands.h"
#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/component/deco_globals.h"
#include "host/core/endian.h"
#include "host/core/status.h"

namespace {

// Whether the set codes frames only, and the video signal type of its VUI, read on from the set after
// its bit depths (high profiles, `scaling` true) or its id. A set that ends or goes wrong before either
// leaves the facts without it.
void ReadSignalType(h264::BitStream* bs, bool scaling, uint32_t chroma, VistrelAVCFacts* facts) {
    using namespace h264;
    if (scaling) {
        ReadBits(bs, 1);      // qpprime_y_zero_transform_bypass_flag
        if (ReadBits(bs, 1)) {  // seq_scaling_matrix_present_flag: the lists are passed over
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i) {
                if (!ReadBits(bs, 1)) continue;
                int last = 8, next = 8;
                for (int j = 0; j < (i < 6 ? 16 : 64) && next != 0; ++j) {
                    next = (last + ReadSE(bs) + 256) % 256;
                    if (next != 0) last = next;
                }
                if (BitStreamOverrun(bs)) return;
            }
        }
    }
    ReadUE(bs);  // log2_max_frame_num_minus4
    const uint32_t pocType = ReadUE(bs);
    if (pocType == 0) {
        ReadUE(bs);  // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        ReadBits(bs, 1);  // delta_pic_order_always_zero_flag
        ReadSE(bs);       // offset_for_non_ref_pic
        ReadSE(bs);       // offset_for_top_to_bottom_field
        const uint32_t cycle = ReadUE(bs);
        if (cycle > 255) return;
        for (uint32_t i = 0; i < cycle && !BitStreamOverrun(bs); ++i)
            ReadSE(bs);
    } else if (pocType > 2) {
        return;
    }
    ReadUE(bs);                          // max_num_ref_frames
    ReadBits(bs, 1);                     // gaps_in_frame_num_value_allowed_flag
    ReadUE(bs);                          // pic_width_in_mbs_minus1
    ReadUE(bs);                          // pic_height_in_map_units_minus1
    const bool framesOnly = ReadBits(bs, 1) != 0;  // frame_mbs_only_flag
    if (!framesOnly) ReadBits(bs, 1);             // mb_adaptive_frame_field_flag
    if (BitStreamOverrun(bs)) return;
    facts->hasCoding = true;
    facts->framesOnly = framesOnly;
    ReadBits(bs, 1);                     // direct_8x8_inference_flag
    if (ReadBits(bs, 1))                 // frame_cropping_flag
        for (int i = 0; i < 4; ++i)
            ReadUE(bs);
    if (BitStreamOverrun(bs) || !ReadBits(bs, 1)) return;  // vui_parameters_present_flag
    if (ReadBits(bs, 1) && ReadBits(bs, 8) == 255) ReadBits32(bs, 32);  // an aspect ratio given as two sizes
    if (ReadBits(bs, 1)) ReadBits(bs, 1);                               // overscan
    if (!ReadBits(bs, 1)) return;                                       // video_signal_type_present_flag
    ReadBits(bs, 3);                                                    // video_format
    const bool full = ReadBits(bs, 1) != 0;
    if (BitStreamOverrun(bs)) return;
    facts->hasSignalType = true;
    facts->fullRange = full;
}

}  // namespace

VYStatus VistrelReadAVCConfiguration(const uint8_t* record, size_t size, VistrelAVCFacts* facts) {
    if (!facts || (!record && size)) return kErrParam;
    *facts = VistrelAVCFacts{};
    // version, profile, compatibility, level, length size, then the count of sequence sets and
    // the first one's 16-bit length.
    if (size < 8 || record[0] != 1 || (record[5] & 0x1F) == 0) return kErrCodecBadData;
    const size_t length = LoadBE16(record + 6);
    if (length < 4 || length > size - 8) return kErrCodecBadData;
    std::vector<uint8_t> sps(record + 8, record + 8 + length);
    sps.resize(h264::StripPreventionEmulationBytes(sps.data(), static_cast<uint32_t>(sps.size())));
    if (sps.size() < 4 || (sps[0] & 0x1F) != 7) return kErrCodecBadData;
    h264::BitStream bs;
    h264::InitBitStreamDeco(sps.data() + 1, static_cast<unsigned>(sps.size() - 1), &bs);
    facts->profileIdc = h264::ReadBits(&bs, 8);
    const uint32_t constraints = h264::ReadBits(&bs, 8);
    facts->levelIdc = h264::ReadBits(&bs, 8);
    facts->profile = h264::ProfileName(facts->profileIdc, (constraints & 0x40) != 0, (constraints & 0x10) != 0);
    if (h264::ReadUE(&bs) > 31) return kErrCodecBadData;  // seq_parameter_set_id
    if (h264::IsHighProfile(facts->profileIdc)) {
        const uint32_t chroma = h264::ReadUE(&bs);
        if (chroma > 3) return kErrCodecBadData;
        if (chroma == 3) h264::ReadBits(&bs, 1);  // separate_colour_plane_flag
        const uint32_t luma = h264::ReadUE(&bs), chromaDepth = h264::ReadUE(&bs);
        if (luma > 6 || chromaDepth > 6) return kErrCodecBadData;
        facts->chromaFormat = chroma;
        facts->lumaBitDepth = 8 + luma;
        facts->chromaBitDepth = 8 + chromaDepth;
    }
    if (h264::BitStreamOverrun(&bs)) return kErrCodecBadData;
    ReadSignalType(&bs, h264::IsHighProfile(facts->profileIdc), facts->chromaFormat, facts);
    return kErrNone;
}

unsigned VistrelSetH264DecodeThreads(unsigned threads) {
    return jvt::SetDecodeThreads(threads);
}

unsigned VistrelSetTransferBandThreads(unsigned threads) {
    return YUVTransferSetBandThreads(threads);
}
