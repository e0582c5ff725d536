// The picture buffers under any stream: an Annex B input's parameter sets and slice headers
// read by the library's parsers, every picture then set up, given its slices' lists, marked,
// reconstructed (without pixels), recycled and output as the picture pipeline does it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/picture_buffer.h"
#include "codecs/h264/decode/picture_output.h"
#include "codecs/h264/decode/ref_lists.h"
#include "codecs/h264/decode/ref_marking.h"

namespace {

using namespace h264;

// Replaces the entry with the same id in its own slot, so pointers to that slot stay valid but see
// the new contents. A new id is appended, or dropped without a sign once all N slots are taken.
template <typename T, int N>
void Store(T (&list)[N], int32_t& count, const T& set, int32_t T::*id) {
    for (int i = 0; i < count; ++i)
        if (list[i].*id == set.*id) {
            list[i] = set;
            return;
        }
    if (count < N) list[count++] = set;
}

struct Buffers {
    std::unique_ptr<BufMgtPerPic> state = std::make_unique<BufMgtPerPic>();
    FreeFrameList pool{};
    bool open = false;
    const SeqParamSet* sps = nullptr;
    Frame* current = nullptr;
    SliceHeader first{};
    int32_t sample = 0;

    // No later slice closes the last picture, so it is finished here, while the buffers still
    // exist.
    ~Buffers() {
        Finish();
        if (open) {
            BufMgtRecycleAll(state.get());
            BufMgtDecoClose(state.get());
            pool.Dispose();
        }
    }
    // The end of the current picture: marking, reconstruction, recycling, output.
    void Finish() {
        if (current == nullptr) return;
        // Marking uses the picture's first slice header, kept by Slice, and runs before the
        // recycling below.
        if (first.nal_ref_idc != 0 && first.adaptive_ref_pic_marking_mode_flag &&
            state->currentGop != nullptr)
            processMmco(&state->currentGop->marking, first.frame_num, sps, state.get(), current);
        // No pixels are decoded, so the flag is simply set where reconstruction would have ended.
        current->reconstructed = 1;
        if (current->partner != nullptr && current->partner->pixels.auxiliaryRecord)
            current->partner->reconstructed = 1;
        DecBufMgtRecycle(state.get());
        // Outputs at most two pictures for each one finished, stopping early when none is ready.
        for (int i = 0; i < 2; ++i) {
            Frame* f = BufMgtGetDecodedPicturePtr(state.get(), 0, kByOutputOrder, 0, 0, 0);
            if (f == nullptr) break;
            f->outputDone = 1;
            if (f->partner != nullptr) f->partner->outputDone = 1;
        }
        current = nullptr;
    }
    void Slice(const SliceHeader& sh, const SeqParamSet* set) {
        // Macroblock 0 starts a new picture. So does any slice arriving while none is open, for
        // instance after a failed setup.
        if (sh.first_mb_in_slice == 0 || current == nullptr) {
            Finish();
            if (open && set != sps) return;  // one sequence per run
            if (!open) {
                sps = set;
                if (BufMgtDecoInit(sps, state.get()) != 0) return;
                // On failure the state just initialised is closed and open stays false, so the
                // next slice starts over and the destructor doesn't close it twice.
                if (pool.New(0, 16, 16, 2, 1, 1, nullptr) != 0) {
                    BufMgtDecoClose(state.get());
                    return;
                }
                open = true;
            }
            // A copy, since the caller's header is gone by the time Finish reads it.
            first = sh;
            state->newPicture = 1;
            Frame* f = nullptr;
            BufMgtDecoPerPic(sps, &sh, &pool, state.get(), &f, kUsageNoPixels, 0, 0);
            current = f;
            if (f == nullptr) return;
            f->sampleID = sample++;
        }
        if (current == nullptr) return;
        BufMgtRefLists lists;
        // With numRefL0 at 2, a null entry 1 is tolerated but a null entry 2 traps. An empty first
        // entry in list 0 skips the check for both lists.
        if (BufMgtDecoPerSlice(&sh, state.get(), &lists, current) == 0) {
            // Past the lists every entry names a picture.
            for (int i = 0; i < BufMgtRefLists::kEntries && lists.refPicList0[0] != nullptr; ++i)
                if ((i >= lists.numRefL0 && lists.refPicList0[i] == nullptr) ||
                    (i >= lists.numRefL1 && lists.refPicList1[i] == nullptr))
                    __builtin_trap();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto ps = std::make_unique<ParameterSets>();
    std::memset(ps.get(), 0, sizeof *ps);
    // Declared after ps so that it is destroyed first: its destructor may still use the sequence
    // set stored there.
    Buffers buffers;
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) starts.push_back(i + 3);
    for (size_t k = 0; k < starts.size() && k < 4000; ++k) {
        // A unit ends where the next start code's three bytes begin. Two adjacent start codes give
        // starts 3 and 6, so the first unit ends at 3, is empty and is skipped.
        const size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : size;
        if (end <= starts[k]) continue;
        std::vector<uint8_t> rbsp(data + starts[k], data + end);
        rbsp.resize(StripPreventionEmulationBytes(rbsp.data(), static_cast<uint32_t>(rbsp.size())));
        if (rbsp.empty()) continue;
        BitStream bs;
        InitBitStreamDeco(rbsp.data(), static_cast<unsigned>(rbsp.size()), &bs);
        // The low five bits hold the unit type: 0x67 gives 7, a sequence set, and 0x65 gives 5, an
        // IDR slice.
        const uint32_t type = rbsp[0] & 0x1F;
        if (type == 7) {
            SeqParamSet sps{};
            // A set may change only before the first picture: the buffers keep its pointer.
            if (PullParamSetSPS(&bs, &sps) == 0 && !buffers.open)
                Store(ps->spsList, ps->spsCount, sps, &SeqParamSet::seq_parameter_set_id);
        } else if (type == 8) {
            // Unlike a sequence set, this may be replaced between pictures, as Buffers keeps no
            // pointer to it.
            PicParamSet pps{};
            if (PullParamSetPPS(&bs, ps.get(), &pps) == 0)
                Store(ps->ppsList, ps->ppsCount, pps, &PicParamSet::pic_parameter_set_id);
        } else if (type == 1 || type == 5) {
            SliceHeader sh{};
            bool cabac = false;
            if (PullSliceHeader(&bs, ps.get(), &sh, 0, nullptr, 0, nullptr, false, &cabac) != 0) continue;
            PicParamSet* pps = nullptr;
            SeqParamSet* sps = nullptr;
            // The slice names its picture set, which names the sequence set; if either is unknown
            // the slice is skipped.
            if (FindPPS_ByID(ps.get(), static_cast<int>(sh.pic_parameter_set_id), &pps) != 0) continue;
            if (FindSPS_ByID(ps.get(), pps->seq_parameter_set_id, &sps) != 0) continue;
            buffers.Slice(sh, sps);
        }
    }
    return 0;
}
