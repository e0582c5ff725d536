// The H.264 header parsers over hostile RBSPs. An input is a run of units, each a 16-bit
// big-endian length and that many bytes of one RBSP (emulation prevention removed), read in
// order into one parameter-set store as the decoder reads them: sequence and picture
// parameter sets stored, the extension, SEI messages and slice headers parsed against
// them. What parses is written back through the header writers and framed.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/header_writers.h"
#include "codecs/h264/bitstream/nal_writer.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/sei.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "host/core/endian.h"

using namespace h264;

namespace {

// The writers' output for one parsed record; every header they write fits.
void WriteBack(const std::function<int(BitStream*)>& writer) {
    static std::vector<uint8_t> buffer(1 << 17), framed(1 << 18);
    BitStream bs;
    InitBitStreamComp(buffer.data(), &bs);
    if (writer(&bs) != 0) return;
    if (bs.bitPos != 0) rbsp_slice_trailing_bits_push(&bs);
    const unsigned length = static_cast<unsigned>(bs.cur - bs.start);
    WriteNALU(framed.data(), buffer.data(), length, kNALUFormLength4);
}

template <typename Set>
void Store(Set* list, int32_t* count, int capacity, const Set& set, int32_t Set::*id) {
    for (int i = 0; i < *count; ++i) {
        if (list[i].*id == set.*id) {
            list[i] = set;
            return;
        }
    }
    if (*count < capacity) list[(*count)++] = set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ParameterSets* ps = new ParameterSets;
    std::memset(ps, 0, sizeof *ps);
    unsigned primaryIsIdr = 0;
    for (size_t at = 0; at + 2 <= size;) {
        const size_t length = LoadBE16(data + at);
        at += 2;
        if (length > size - at) break;
        // A copy of exactly the unit's size, so that a read past it is caught.
        std::vector<uint8_t> rbsp(data + at, data + at + length);
        at += length;
        if (rbsp.empty()) continue;
        BitStream bs;
        InitBitStreamDeco(rbsp.data(), static_cast<unsigned>(rbsp.size()), &bs);
        switch (rbsp[0] & 0x1F) {
            case 7: {
                SeqParamSet sps;
                if (PullParamSetSPS(&bs, &sps) != 0) break;
                Store(ps->spsList, &ps->spsCount, kMaxSeqParamSets, sps, &SeqParamSet::seq_parameter_set_id);
                WriteBack([&](BitStream* w) { return PushParamSetSPS(&sps, w); });
                WriteBack([&](BitStream* w) { return PushParamSetSPSextension(&sps, w); });
                break;
            }
            case 8: {
                PicParamSet pps;
                if (PullParamSetPPS(&bs, ps, &pps) != 0) break;
                Store(ps->ppsList, &ps->ppsCount, kMaxPicParamSets, pps, &PicParamSet::pic_parameter_set_id);
                WriteBack([&](BitStream* w) { return PushParamSetPPS(&pps, 1, 100, w); });
                break;
            }
            case 13:
                PullParamSetSPSExtension(&bs, ps);
                break;
            case 6:
                if (Pull_SEI_Messages(&bs, ps) == 0) {
                    WriteBack([&](BitStream* w) {
                        int payloadSize = 0;
                        return PushBufferingPeriodSEI(&ps->bufferingPeriod, w, &payloadSize);
                    });
                }
                break;
            default: {
                SliceHeader sh;
                unsigned isAuxiliary = 0;
                bool cabac = false;
                const int alphaMode = rbsp.size() % 4;  // 0 to 3, from the input
                if (PullSliceHeader(&bs, ps, &sh, alphaMode, &isAuxiliary, 0, &primaryIsIdr,
                                    rbsp.size() % 7 == 0, &cabac) != 0)
                    break;
                more_rbsp_data(&bs);
                PicParamSet* pps = nullptr;
                SeqParamSet* sps = nullptr;
                if (FindPPS_ByID(ps, static_cast<int>(sh.pic_parameter_set_id), &pps) != 0 ||
                    FindSPS_ByID(ps, pps->seq_parameter_set_id, &sps) != 0)
                    break;
                WriteBack([&](BitStream* w) {
                    return PushSliceHeader(&sh, sps, pps, static_cast<int>(sh.nal_unit_type),
                                           static_cast<int>(sh.nal_ref_idc), w);
                });
                break;
            }
        }
    }
    return 0;
}
