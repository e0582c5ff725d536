#include "bundle/video_facts.h"

#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "host/core/endian.h"
#include "host/core/status.h"

OSErr VistrelReadAVCConfiguration(const uint8_t* record, size_t size, VistrelAVCFacts* facts) {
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
    return h264::BitStreamOverrun(&bs) ? kErrCodecBadData : noErr;
}
