// The picture buffer management per picture: the set-up before the slices, the lists of a
// slice, the recycling step and the output of a picture, over a stream that keeps 16
// reference frames (P references with non-reference B pictures between them, an IDR
// picture every 64), as frame pictures and as field pairs; no pixels. Beside it, in the
// same run, ffmpeg decoding the 1080p CABAC stream of the CABAC benchmark on one thread
// (made at the first run by tests/data/codecs/h264/make_bench_stream.sh); the counters give
// the microseconds per picture of both and our share of ffmpeg's time (target below 1%).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/bench_support.h"
#include "codecs/h264/decode/picture_buffer.h"
#include "codecs/h264/decode/picture_output.h"
#include "codecs/h264/decode/ref_lists.h"
#include "codecs/h264/decode/ref_marking.h"

namespace {

using namespace h264;

struct Synthetic {
    SeqParamSet sps{};
    std::unique_ptr<BufMgtPerPic> state = std::make_unique<BufMgtPerPic>();
    FreeFrameList pool{};
    bool fields;
    uint32_t picture = 0, sinceIdr = 0, frameNum = 0;

    explicit Synthetic(bool f) : fields(f) {
        sps.pic_order_cnt_type = 0;
        sps.log2_max_frame_num_minus4 = 4;
        sps.MaxFrameNum = 256;
        sps.MaxPicOrderCntLsb = 1024;
        sps.num_ref_frames = 16;
        sps.frame_mbs_only_flag = fields ? 0 : 1;
        sps.pic_width_in_mbs_minus1 = 119;
        sps.pic_height_in_map_units_minus1 = fields ? 33 : 67;
        sps.chroma_format_idc = 1;
        BufMgtDecoInit(&sps, state.get());
        pool.New(0, 1920, 1088, 2, 1, 1, nullptr);
    }
    ~Synthetic() {
        BufMgtDecoClose(state.get());
        pool.Dispose();
    }

    // One picture (a field pair counts as one): P references, each followed by a
    // non-reference B picture shown before it.
    void Step() {
        const bool idr = sinceIdr == 0;
        const bool b = !idr && sinceIdr % 2 == 0;
        SliceHeader sh{};
        sh.nal_unit_type = idr ? 5 : 1;
        sh.nal_ref_idc = b ? 0 : 1;
        sh.slice_type = idr ? 7 : b ? 6 : 5;
        if (!idr && !b) frameNum = (frameNum + 1) % sps.MaxFrameNum;
        if (idr) frameNum = 0;
        sh.frame_num = b ? (frameNum + 1) % sps.MaxFrameNum : frameNum;
        // Display order: each B picture before the P picture decoded just before it.
        const uint32_t display = b ? sinceIdr - 1 : idr ? 0 : sinceIdr + 1;
        sh.num_ref_idx_l0_active_minus1 = 15;
        sh.num_ref_idx_l1_active_minus1 = 0;
        sh.field_pic_flag = fields ? 1 : 0;
        for (uint32_t parity = 0; parity < (fields ? 2u : 1u); ++parity) {
            sh.bottom_field_flag = parity;
            if (parity == 1 && idr) {
                sh.nal_unit_type = 1;
                sh.slice_type = 5;
            }
            sh.pic_order_cnt_lsb = (4 * display + 2 * parity) % sps.MaxPicOrderCntLsb;
            state->newPicture = 1;
            Frame* f = nullptr;
            BufMgtDecoPerPic(&sps, &sh, &pool, state.get(), &f, kUsageNoPixels, 0, 0);
            if (f == nullptr) continue;
            f->sampleID = static_cast<int32_t>(picture);
            BufMgtRefLists lists;
            BufMgtDecoPerSlice(&sh, state.get(), &lists, f);
            benchmark::DoNotOptimize(lists.refPicList0[0]);
            f->reconstructed = 1;
            if (f->partner != nullptr && f->partner->pixels.auxiliaryRecord) f->partner->reconstructed = 1;
            DecBufMgtRecycle(state.get());
        }
        // Output with two pictures of delay.
        for (int i = 0; i < 2; ++i) {
            Frame* out = BufMgtGetDecodedPicturePtr(state.get(), 0, kByOutputOrder, 0, 0, 0);
            if (out == nullptr) break;
            out->outputDone = 1;
            if (out->partner != nullptr) out->partner->outputDone = 1;
        }
        ++picture;
        sinceIdr = (sinceIdr + 1) % 64;
    }
};

double FfmpegMicrosecondsPerPicture() {
    static double value = -1;
    if (value >= 0) return value;
    const std::string path =
        (std::filesystem::temp_directory_path() / "vistrel_bench_h264_cabac_1080p.264").string();
    if (!std::filesystem::exists(path))
        RunForOutput("sh '" VISTREL_TEST_DATA "/codecs/h264/make_bench_stream.sh' '" + path + "' cabac");
    const std::string frames = RunForOutput(
        "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + path + "'");
    const double n = frames.empty() ? 0 : std::stod(frames);
    const double seconds = FfmpegUserSeconds("-threads 1 -i '" + path + "'", 3);
    value = n > 0 && seconds > 0 ? seconds * 1e6 / n : 0;
    return value;
}

void BM_PictureBuffers(benchmark::State& state) {
    const bool fields = state.range(0) != 0;
    Synthetic s(fields);
    for (int i = 0; i < 200; ++i)  // up to the full reference window
        s.Step();
    const double cpu0 = ProcessCpuSeconds();
    int64_t pictures = 0;
    for (auto _ : state) {
        s.Step();
        ++pictures;
    }
    const double us = (ProcessCpuSeconds() - cpu0) * 1e6 / static_cast<double>(pictures);
    state.counters["us_per_picture"] = us;
    const double ffmpeg = FfmpegMicrosecondsPerPicture();
    if (ffmpeg > 0) {
        state.counters["ffmpeg_1080p_cabac_us_per_picture"] = ffmpeg;
        state.counters["percent_of_ffmpeg"] = 100.0 * us / ffmpeg;
    }
    state.SetLabel(fields ? "field pairs, 16 reference frames" : "frames, 16 reference frames");
}
BENCHMARK(BM_PictureBuffers)->Arg(0)->Arg(1);

}  // namespace
