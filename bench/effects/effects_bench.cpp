// The effects at 1920 x 1080 into a 32-bit destination through a decompression sequence with their data
// sources, beside the libavfilter graph doing the same work on frames already in the filter's pixel format,
// in one process, in alternating rounds (VISTREL_BENCH_ROUNDS): each side's best and median per frame, MP/s
// and the ratio. Every effect issue adds its effects here.
//
//   channel: A's alpha with B's colour, against mergeplanes of two gbrap frames (ffmpeg copies whole
//            planes; we gather per pixel).
//   dissolve (32 and 16 bits) at 0.5: against blend=all_mode=normal:all_opacity=0.5 (floating point).
//   chroma key: against colorkey=similarity=0.01 followed by overlay over the second input.
//   threshold matte (fuzz 20, the travelling matte's third source): against maskedmerge of three frames.
//   mask blitter over a half-set mask: beside memcpy of the frame.
//   SMPTE wipes at 0.5: code 1 against xfade=transition=wiperight, 119 against circleopen; 201, 310,
//            320 and code 1 with a soft border 4 wide beside wiperight.
//   push from the right at 0.5: against xfade=transition=slideleft; slide at 0.5: beside overlay of B at
//            its offset.
//   zoom variant 3 at 0.5, plain and smoothed: against scale (neighbor, bilinear) of B and overlay on A.
//   implode at 0.5, plain and smoothed: against lenscorrection (nearest, bilinear).
//   ripple (swell and three live waves, no mask): against displace of the frame by two maps; the masked
//            ripple (a mask of every other group of 16 pixels) reported beside the same.
//   cloud (k = 3 at 1080p): against noise=alls=30:allf=t followed by gblur=sigma=8.
//   base:    the base effect's own cost a frame: an effect that draws nothing, through the sequence, the
//            base and a slot, beside a codec that draws nothing on the image codec base alone, in µs.
#include <benchmark/benchmark.h>
#include <lcms2.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "effects/framework/effect_kit.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/core/system_library.h"
#include "host/colour/colour_management.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/blitter_glue.h"
#include "host/interfaces/blitter_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/maskblitter_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// A sequence of one effect with sources 'srcA' and 'srcB' (still ARGB data) into a 32-bit world.
struct EffectRun {
    GWorldPtr world = nullptr;
    ImageSequence seq = 0;
    VYAtomContainer description = nullptr;
    ImageDescriptionHandle desc = nullptr, raw = nullptr;
    std::vector<uint8_t> a, b;
    bool ok = false;

    std::vector<uint8_t> m;  // an 8-bit grey matte, the third source when asked for
    ImageDescriptionHandle grey = nullptr;

    // `params` adds the effect's parameter atoms; `matte` binds a third, grey source.
    EffectRun(OSType type, Component codec, int w, int h, const std::function<void(VYAtomContainer)>& params = {},
              int depth = 32, bool matte = false, CodecQ accuracy = kCodecNormalQuality) {
        VistrelInitialize();
        a.resize(static_cast<size_t>(w) * h * 4);
        b.resize(a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<uint8_t>(i * 7);
            b[i] = static_cast<uint8_t>(i * 13 + 5);
        }
        m.resize(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>((i % w) * 255 / w);
        VYNewAtomContainer(&description);
        uint8_t code[4];
        StoreBE32(code, type);
        VYInsertChild(description, 0, kVYEffectWhatAtom, 1, 0, 4, code, nullptr);
        const int sources = matte ? 3 : 2;
        for (int i = 0; i < sources; ++i) {
            StoreBE32(code, kVYEffectRawSourceName[i]);
            VYInsertChild(description, 0, kVYEffectSourceAtom, i + 1, 0, 4, code, nullptr);
        }
        if (params) params(description);
        ICMMakeImageDescriptionForEffect(type, &desc);
        StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDWidth, static_cast<uint16_t>(w));
        StoreBE16(reinterpret_cast<uint8_t*>(*desc) + kIDHeight, static_cast<uint16_t>(h));
        const Rect r{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        if (NewGWorld(&world, static_cast<int16_t>(depth), &r, nullptr, nullptr, 0) != kErrNone) return;
        if (DecompressSequenceBeginS(&seq, desc, *description, Size(), world, nullptr, nullptr, nullptr, 0, nullptr,
                                     0, accuracy, codec) != kErrNone)
            return;
        ImageDescriptionFields f{};
        f.cType = FourCC("raw ");
        f.width = static_cast<int16_t>(w);
        f.height = static_cast<int16_t>(h);
        f.depth = 32;
        f.clutID = -1;
        NewImageDescription(f, &raw);
        f.depth = 40;
        NewImageDescription(f, &grey);
        for (int i = 0; i < sources; ++i) {
            CDSequenceDataSourcePtr s = nullptr;
            if (CDSequenceNewDataSource(seq, &s, kVYEffectRawSourceName[i], i + 1, i == 2 ? grey : raw,
                                        ICMStandardConvertDataFormat, nullptr))
                return;
            std::vector<uint8_t>& data = i == 0 ? a : i == 1 ? b : m;
            CDSequenceSetSourceData(s, data.data(), static_cast<int32_t>(data.size()));
        }
        ok = Frame();
    }
    ~EffectRun() {
        if (seq != 0) CDSequenceEnd(seq);
        DisposeGWorld(world);
        VYDisposeAtomContainer(description);
        DisposeHandle(desc);
        DisposeHandle(raw);
        DisposeHandle(grey);
    }
    int32_t Size() const { return static_cast<int32_t>(GetHandleSize(description)); }
    bool Frame() { return DecompressSequenceFrameS(seq, *description, Size(), 0, nullptr, nullptr) == kErrNone; }
};

// libavfilter's mergeplanes of two gbrap frames: G, B, R of the second, A of the first.
struct Merge {
    AVFilterGraph* graph = nullptr;
    AVFilterContext *srcA = nullptr, *srcB = nullptr, *sink = nullptr;
    AVFrame *a = nullptr, *b = nullptr, *out = nullptr;
    bool ok = false;
    Merge() {
        graph = avfilter_graph_alloc();
        const std::string args = "video_size=1920x1080:pix_fmt=gbrap:time_base=1/30:pixel_aspect=1/1";
        if (avfilter_graph_create_filter(&srcA, avfilter_get_by_name("buffer"), "a", args.c_str(), nullptr, graph) < 0 ||
            avfilter_graph_create_filter(&srcB, avfilter_get_by_name("buffer"), "b", args.c_str(), nullptr, graph) < 0 ||
            avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) < 0)
            return;
        AVFilterContext* merge = nullptr;
        if (avfilter_graph_create_filter(&merge, avfilter_get_by_name("mergeplanes"), "m", "0x10111203:gbrap",
                                         nullptr, graph) < 0)
            return;
        if (avfilter_link(srcB, 0, merge, 0) < 0 || avfilter_link(srcA, 0, merge, 1) < 0 ||
            avfilter_link(merge, 0, sink, 0) < 0 || avfilter_graph_config(graph, nullptr) < 0)
            return;
        a = Frame(3);
        b = Frame(5);
        out = av_frame_alloc();
        ok = a != nullptr && b != nullptr && Run();
    }
    ~Merge() {
        av_frame_free(&a);
        av_frame_free(&b);
        av_frame_free(&out);
        avfilter_graph_free(&graph);
    }
    static AVFrame* Frame(int seed) {
        AVFrame* f = av_frame_alloc();
        f->format = AV_PIX_FMT_GBRAP;
        f->width = kW;
        f->height = kH;
        if (av_frame_get_buffer(f, 0) < 0) return nullptr;
        for (int p = 0; p < 4; ++p)
            for (int y = 0; y < kH; ++y) std::memset(f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p], seed * (p + 1) + y, kW);
        return f;
    }
    int64_t pts = 0;
    bool Run() {
        a->pts = b->pts = pts++;
        // mergeplanes takes input 0 as the second source (colour) and input 1 as the first (alpha).
        if (av_buffersrc_add_frame_flags(srcB, b, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
            av_buffersrc_add_frame_flags(srcA, a, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
            return false;
        if (av_buffersink_get_frame(sink, out) < 0) return false;
        av_frame_unref(out);
        return true;
    }
};

// A libavfilter graph over n gbrap inputs [in0].. [inN-1] ending in [out], fed the same frames each run.
struct Graph {
    AVFilterGraph* graph = nullptr;
    std::vector<AVFilterContext*> sources;
    AVFilterContext* sink = nullptr;
    std::vector<AVFrame*> frames;
    AVFrame* out = nullptr;
    bool ok = false;
    int64_t pts = 0;
    // `more` adds to the sources' arguments (xfade wants a frame rate).
    Graph(const std::string& filters, int n, const std::string& more = "") {
        graph = avfilter_graph_alloc();
        av_opt_set_int(graph, "threads", 1, 0);
        const std::string args = "video_size=1920x1080:pix_fmt=gbrap:time_base=1/30:pixel_aspect=1/1" + more;
        AVFilterInOut* outputs = nullptr;
        for (int i = n - 1; i >= 0; --i) {
            AVFilterContext* src = nullptr;
            const std::string name = "in" + std::to_string(i);
            if (avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), name.c_str(), args.c_str(), nullptr,
                                             graph) < 0)
                return;
            sources.insert(sources.begin(), src);
            AVFilterInOut* o = avfilter_inout_alloc();
            o->name = av_strdup(name.c_str());
            o->filter_ctx = src;
            o->pad_idx = 0;
            o->next = outputs;
            outputs = o;
        }
        if (avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) < 0)
            return;
        AVFilterInOut* inputs = avfilter_inout_alloc();
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        inputs->pad_idx = 0;
        inputs->next = nullptr;
        const int parsed = avfilter_graph_parse_ptr(graph, filters.c_str(), &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (parsed < 0 || avfilter_graph_config(graph, nullptr) < 0) return;
        for (int i = 0; i < n; ++i) frames.push_back(Merge::Frame(3 + 2 * i));
        out = av_frame_alloc();
        for (AVFrame* f : frames)
            if (f == nullptr) return;
        ok = Run();
    }
    ~Graph() {
        for (AVFrame*& f : frames) av_frame_free(&f);
        av_frame_free(&out);
        avfilter_graph_free(&graph);
    }
    bool Run() {
        for (size_t i = 0; i < frames.size(); ++i) {
            frames[i]->pts = pts;
            if (av_buffersrc_add_frame_flags(sources[i], frames[i], AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
        }
        ++pts;
        if (av_buffersink_get_frame(sink, out) < 0) return false;
        av_frame_unref(out);
        return true;
    }
};

void Long(VYAtomContainer c, OSType type, uint32_t v) {
    uint8_t b[4];
    StoreBE32(b, v);
    VYInsertChild(c, 0, type, 1, 0, 4, b, nullptr);
}

void RunMix(benchmark::State& state, EffectRun& ours, Graph& theirs, const char* anchor) {
    if (!ours.ok || !theirs.ok) {
        state.SkipWithError("the effect or the filter graph could not be made");
        return;
    }
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(7), [&] { return ours.Frame(); }, [&] { return theirs.Run(); });
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, anchor, static_cast<double>(kW) * kH);
}

// The dissolve at 0.5 (blend value 127) against blend's normal mode at opacity 0.5 (floating point).
void BM_Dissolve32(benchmark::State& state) {
    EffectRun ours(FourCC("dslv"), nullptr, kW, kH, [](VYAtomContainer c) { Long(c, FourCC("pcnt"), 0x8000); });
    Graph theirs("[in0][in1]blend=all_mode=normal:all_opacity=0.5[out]", 2);
    RunMix(state, ours, theirs, "blend");
}
BENCHMARK(BM_Dissolve32)->Unit(benchmark::kMillisecond)->Iterations(1);

// The 16-bit dissolve (dithered), reported beside the same blend.
void BM_Dissolve16(benchmark::State& state) {
    EffectRun ours(FourCC("dslv"), nullptr, kW, kH, [](VYAtomContainer c) { Long(c, FourCC("pcnt"), 0x8000); }, 16);
    Graph theirs("[in0][in1]blend=all_mode=normal:all_opacity=0.5[out]", 2);
    RunMix(state, ours, theirs, "blend");
}
BENCHMARK(BM_Dissolve16)->Unit(benchmark::kMillisecond)->Iterations(1);

// The chroma key against colorkey of the first frame overlaid on the second.
void BM_ChromaKey(benchmark::State& state) {
    EffectRun ours(FourCC("ckey"), nullptr, kW, kH, [](VYAtomContainer c) {
        uint8_t b[6] = {0, 0, 0xFF, 0xFF, 0, 0};
        VYInsertChild(c, 0, FourCC("keyc"), 1, 0, 6, b, nullptr);
    });
    Graph theirs("[in0]colorkey=color=0x00FF00:similarity=0.01[k];[in1][k]overlay=format=gbrp[out]", 2);
    RunMix(state, ours, theirs, "colorkey+overlay");
}
BENCHMARK(BM_ChromaKey)->Unit(benchmark::kMillisecond)->Iterations(1);

// The threshold matte with fuzz 20 (travelling matte, its third source the matte) against maskedmerge.
void BM_ThresholdMatte(benchmark::State& state) {
    EffectRun ours(
        FourCC("trvm"), nullptr, kW, kH,
        [](VYAtomContainer c) {
            Long(c, FourCC("type"), 3);
            Long(c, FourCC("pcnt"), 0x8000);
            Long(c, FourCC("fuzz"), 20);
        },
        32, true);
    Graph theirs("[in0][in1][in2]maskedmerge[out]", 3);
    RunMix(state, ours, theirs, "maskedmerge");
}
BENCHMARK(BM_ThresholdMatte)->Unit(benchmark::kMillisecond)->Iterations(1);

// The push from the right at 0.5 against xfade's slideleft (which moves every pixel whatever its
// progress; its duration is long enough that every round is inside the transition).
void BM_Push(benchmark::State& state) {
    EffectRun ours(FourCC("vpsh"), nullptr, kW, kH, [](VYAtomContainer c) {
        Long(c, FourCC("pcnt"), 0x8000);
        Long(c, FourCC("from"), 2);
    });
    Graph theirs("[in0][in1]xfade=transition=slideleft:duration=60:offset=0[out]", 2, ":frame_rate=30/1");
    RunMix(state, ours, theirs, "xfade slideleft");
}
BENCHMARK(BM_Push)->Unit(benchmark::kMillisecond)->Iterations(1);

// The SMPTE wipes at 0.5: code 1 (a bar from the left) against xfade's wiperight, code 119 (a circle)
// against xfade's circleopen; codes 201 (a clock hand), 310 (a spiral of tiles), 320 (mirrored snakes)
// and code 1 with a soft border 4 wide reported beside wiperight.
void SMPTEWipe(benchmark::State& state, int32_t code, Fixed border, const char* transition) {
    EffectRun ours(FourCC("smpw"), nullptr, kW, kH, [&](VYAtomContainer c) {
        Long(c, FourCC("wpID"), static_cast<uint32_t>(code));
        Long(c, FourCC("pcnt"), 0x8000);
        if (border != 0) {
            Long(c, FourCC("widt"), static_cast<uint32_t>(border));
            Long(c, FourCC("soft"), 1);
        }
    });
    Graph theirs(std::string("[in0][in1]xfade=transition=") + transition + ":duration=60:offset=0[out]", 2,
                 ":frame_rate=30/1");
    RunMix(state, ours, theirs, (std::string("xfade ") + transition).c_str());
}
void BM_SMPTEBar(benchmark::State& state) {
    SMPTEWipe(state, 1, 0, "wiperight");
}
BENCHMARK(BM_SMPTEBar)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_SMPTECircle(benchmark::State& state) {
    SMPTEWipe(state, 119, 0, "circleopen");
}
BENCHMARK(BM_SMPTECircle)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_SMPTEClock(benchmark::State& state) {
    SMPTEWipe(state, 201, 0, "wiperight");
}
BENCHMARK(BM_SMPTEClock)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_SMPTESpiral(benchmark::State& state) {
    SMPTEWipe(state, 310, 0, "wiperight");
}
BENCHMARK(BM_SMPTESpiral)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_SMPTESnakes(benchmark::State& state) {
    SMPTEWipe(state, 320, 0, "wiperight");
}
BENCHMARK(BM_SMPTESnakes)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_SMPTESoftBorder(benchmark::State& state) {
    SMPTEWipe(state, 1, 4 << 16, "wiperight");
}
BENCHMARK(BM_SMPTESoftBorder)->Unit(benchmark::kMillisecond)->Iterations(1);

// The slide at angle 0 and 0.5 (B half way down from above) beside overlay of B at the same offset.
void BM_Slide(benchmark::State& state) {
    EffectRun ours(FourCC("slid"), nullptr, kW, kH, [](VYAtomContainer c) { Long(c, FourCC("pcnt"), 0x8000); });
    Graph theirs("[in0][in1]overlay=x=0:y=-540[out]", 2);
    RunMix(state, ours, theirs, "overlay");
}
BENCHMARK(BM_Slide)->Unit(benchmark::kMillisecond)->Iterations(1);

// The zoom, variant 3 at 0.5 with distance 1.0 (B at 1/1.5 in the middle, A magnified by 1.33 around
// it), without and with smoothing, against scale of B to the rectangle and overlay on A.
void Zoom(benchmark::State& state, CodecQ accuracy, const char* flags) {
    EffectRun ours(
        FourCC("vzom"), nullptr, kW, kH,
        [](VYAtomContainer c) {
            Long(c, FourCC("pcnt"), 0x8000);
            Long(c, FourCC("zvar"), 3);
        },
        32, false, accuracy);
    Graph theirs(std::string("[in1]scale=1280:720:flags=") + flags + "[s];[in0][s]overlay=x=320:y=180[out]", 2);
    RunMix(state, ours, theirs, "scale+overlay");
}
void BM_Zoom(benchmark::State& state) {
    Zoom(state, kCodecNormalQuality, "neighbor");
}
BENCHMARK(BM_Zoom)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_ZoomSmoothed(benchmark::State& state) {
    Zoom(state, kCodecHighQuality, "bilinear");
}
BENCHMARK(BM_ZoomSmoothed)->Unit(benchmark::kMillisecond)->Iterations(1);

// The implode at 0.5, without and with smoothing, against lenscorrection (a radial remap of every pixel;
// bilinear for the smoothed run).
void Implode(benchmark::State& state, CodecQ accuracy, const char* interpolation) {
    EffectRun ours(
        FourCC("vimp"), nullptr, kW, kH, [](VYAtomContainer c) { Long(c, FourCC("pcnt"), 0x8000); }, 32, false,
        accuracy);
    Graph theirs(std::string("[in0]lenscorrection=k1=-0.2:k2=0:i=") + interpolation + "[out]", 1);
    RunMix(state, ours, theirs, "lenscorrection");
}
void BM_Implode(benchmark::State& state) {
    Implode(state, kCodecNormalQuality, "nearest");
}
BENCHMARK(BM_Implode)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_ImplodeSmoothed(benchmark::State& state) {
    Implode(state, kCodecHighQuality, "bilinear");
}
BENCHMARK(BM_ImplodeSmoothed)->Unit(benchmark::kMillisecond)->Iterations(1);

// The colour balance's scales (120, 80, 100 percent) against lutrgb with the same tables.
void BM_RGBBalance(benchmark::State& state) {
    EffectRun ours(FourCC("rgbb"), nullptr, kW, kH, [](VYAtomContainer c) {
        Long(c, FourCC("rmul"), 120);
        Long(c, FourCC("gmul"), 80);
    });
    Graph theirs("[in0]lutrgb=r='clip(trunc(val*78643/65536),0,255)':g='trunc(val*52429/65536)':b=val[out]", 1);
    RunMix(state, ours, theirs, "lutrgb");
}
BENCHMARK(BM_RGBBalance)->Unit(benchmark::kMillisecond)->Iterations(1);

// The solarize with its defaults (components of 128 and more turned over) against lutrgb of that table.
void BM_Solarize(benchmark::State& state) {
    EffectRun ours(FourCC("solr"), nullptr, kW, kH);
    const std::string e = "if(lt(val\\,128)\\,val\\,255-val)";
    Graph theirs("[in0]lutrgb=r='" + e + "':g='" + e + "':b='" + e + "'[out]", 1);
    RunMix(state, ours, theirs, "lutrgb");
}
BENCHMARK(BM_Solarize)->Unit(benchmark::kMillisecond)->Iterations(1);

// The hue rotated by 60 degrees and the saturation raised by half, against huesaturation.
void BM_HSVBalance(benchmark::State& state) {
    EffectRun ours(FourCC("hslb"), nullptr, kW, kH, [](VYAtomContainer c) {
        Long(c, FourCC("hmul"), 20);
        Long(c, FourCC("smul"), 150);
    });
    Graph theirs("[in0]huesaturation=hue=60:saturation=0.5[out]", 1);
    RunMix(state, ours, theirs, "huesaturation");
}
BENCHMARK(BM_HSVBalance)->Unit(benchmark::kMillisecond)->Iterations(1);

// The tint to grey (type 1, amount 1.0) against colorchannelmixer to grey.
void BM_Tint(benchmark::State& state) {
    EffectRun ours(FourCC("tint"), nullptr, kW, kH);
    Graph theirs("[in0]colorchannelmixer=.2989:.5866:.1144:0:.2989:.5866:.1144:0:.2989:.5866:.1144:0[out]", 1);
    RunMix(state, ours, theirs, "colorchannelmixer");
}
BENCHMARK(BM_Tint)->Unit(benchmark::kMillisecond)->Iterations(1);

// Brightness 10 and contrast 30 (histograms, means and tables every frame) against lutrgb with three
// tables.
void BM_BrightnessContrast(benchmark::State& state) {
    EffectRun ours(FourCC("brco"), nullptr, kW, kH, [](VYAtomContainer c) {
        Long(c, FourCC("bryt"), 10);
        Long(c, FourCC("cntr"), 30);
    });
    Graph theirs("[in0]lutrgb=r='clip(val*1.4-20\\,0\\,255)':g='clip(val*1.4-30\\,0\\,255)':b='clip(val*1.4-"
                 "40\\,0\\,255)'[out]",
                 1);
    RunMix(state, ours, theirs, "lutrgb");
}
BENCHMARK(BM_BrightnessContrast)->Unit(benchmark::kMillisecond)->Iterations(1);

// The lens flare with three elements covering the frame (a disc, a ring and a soft glow, each over a
// radius of most of the frame) against vignette.
void BM_LensFlare(benchmark::State& state) {
    EffectRun ours(FourCC("vlns"), nullptr, kW, kH, [](VYAtomContainer c) {
        Long(c, FourCC("xcnt"), static_cast<uint32_t>(-0x4000));
        VYAtom lens = 0;
        VYInsertChild(c, 0, FourCC("lens"), 1, 0, 0, nullptr, &lens);
        auto element = [&](VYAtomID k, OSType type, uint32_t v) {
            uint8_t b[4];
            StoreBE32(b, v);
            VYInsertChild(c, lens, type, k, 0, 4, b, nullptr);
        };
        const uint32_t types[3] = {1, 3, 2};
        const uint32_t sizes[3] = {0x9999, 0x8000, 0xB333};
        const uint32_t axes[3] = {0, 0x4000, static_cast<uint32_t>(-0x4000)};
        for (VYAtomID k = 1; k <= 3; ++k) {
            element(k, FourCC("ftyp"), types[k - 1]);
            element(k, FourCC("fsiz"), sizes[k - 1]);
            element(k, FourCC("fylc"), axes[k - 1]);
            element(k, FourCC("fbri"), 0x4000);
        }
    });
    Graph theirs("[in0]vignette[out]", 1);
    RunMix(state, ours, theirs, "vignette");
}
BENCHMARK(BM_LensFlare)->Unit(benchmark::kMillisecond)->Iterations(1);

// The colour-profile effect from the host's sRGB to its generic RGB against Little CMS's cmsDoTransform of
// the same ARGB pixels between the same profiles, called directly.
#define BENCH_LCMS(X) X(cmsOpenProfileFromMem) X(cmsCreateTransform) X(cmsDoTransform) X(cmsDeleteTransform) X(cmsCloseProfile)
struct BenchLcms {
    BENCH_LCMS(VY_LIBRARY_MEMBER)
};
void BM_ColourProfile(benchmark::State& state) {
    VistrelInitialize();
    // The two spaces' names and bytes as the host's profile iteration gives them.
    struct Found {
        std::string names[2];
        std::vector<uint8_t> bytes[2];
    } found;
    CMIterateHuelinkFolder(
        [](const CMProfileIterateData* d, void* refCon) -> VYStatus {
            auto* f = static_cast<Found*>(refCon);
            const int i = std::strcmp(d->location.path, "kZGColorSpaceSRGB") == 0         ? 0
                          : std::strcmp(d->location.path, "kZGColorSpaceGenericRGB") == 0 ? 1
                                                                                            : -1;
            if (i < 0) return kErrNone;
            f->names[i].assign(reinterpret_cast<const char*>(d->name + 1), d->name[0]);
            CMProfileRef p = nullptr;
            if (CMOpenProfile(&p, &d->location) == kErrNone) {
                int32_t n = 0;
                const uint8_t* b = VYCMProfileBytes(p, &n);
                f->bytes[i].assign(b, b + n);
                CMCloseProfile(p);
            }
            return kErrNone;
        },
        &found);
    EffectRun ours(FourCC("vcpf"), nullptr, kW, kH, [&](VYAtomContainer c) {
        for (int i = 0; i < 2; ++i) {
            std::vector<uint8_t> b(1, static_cast<uint8_t>(found.names[i].size()));
            b.insert(b.end(), found.names[i].begin(), found.names[i].end());
            VYInsertChild(c, 0, i == 0 ? FourCC("srcP") : FourCC("dstP"), 1, 0, static_cast<int32_t>(b.size()), b.data(),
                          nullptr);
        }
    });
    const BenchLcms& l = VYRequiredLibrary<BenchLcms>("liblcms2.so.2", [](BenchLcms& t) {
        return std::vector<VYLibraryFunction>{BENCH_LCMS(VY_LIBRARY_ROW)};
    });
    cmsHPROFILE from = l.cmsOpenProfileFromMem(found.bytes[0].data(), static_cast<cmsUInt32Number>(found.bytes[0].size()));
    cmsHPROFILE to = l.cmsOpenProfileFromMem(found.bytes[1].data(), static_cast<cmsUInt32Number>(found.bytes[1].size()));
    cmsHTRANSFORM t = from && to ? l.cmsCreateTransform(from, TYPE_ARGB_8, to, TYPE_ARGB_8, 0, cmsFLAGS_COPY_ALPHA) : nullptr;
    std::vector<uint8_t> out(ours.a.size());
    if (!ours.ok || t == nullptr) {
        state.SkipWithError("the effect or the transform could not be made");
    } else {
        PairedTimes times;
        for (auto _ : state)
            times = TimeCallPairs(BenchRounds(7), [&] { return ours.Frame(); },
                                  [&] {
                                      for (int y = 0; y < kH; ++y)
                                          l.cmsDoTransform(t, ours.a.data() + static_cast<size_t>(y) * kW * 4,
                                                           out.data() + static_cast<size_t>(y) * kW * 4, kW);
                                      return true;
                                  });
        if (!times.ok) state.SkipWithError("a run failed");
        ReportPairs(state, times, "cmsDoTransform", static_cast<double>(kW) * kH);
    }
    if (t != nullptr) l.cmsDeleteTransform(t);
    if (from != nullptr) l.cmsCloseProfile(from);
    if (to != nullptr) l.cmsCloseProfile(to);
}
BENCHMARK(BM_ColourProfile)->Unit(benchmark::kMillisecond)->Iterations(1);

// The alpha gain at 1.5 less 20 against lutrgb of the alpha.
void BM_AlphaGain(benchmark::State& state) {
    EffectRun ours(FourCC("vagn"), nullptr, kW, kH, [](VYAtomContainer c) {
        Long(c, FourCC("gain"), 0x18000);
        Long(c, FourCC("offs"), static_cast<uint32_t>(-20));
    });
    Graph theirs("[in0]lutrgb=a='clip(floor(val*1.5)-20\\,0\\,255)'[out]", 1);
    RunMix(state, ours, theirs, "lutrgb");
}
BENCHMARK(BM_AlphaGain)->Unit(benchmark::kMillisecond)->Iterations(1);

// The alpha compositor's straight mode against overlay of the first over the second.
void BM_AlphaCompositor(benchmark::State& state) {
    EffectRun ours(FourCC("vacp"), nullptr, kW, kH);
    Graph theirs("[in1][in0]overlay=format=rgb[out]", 2);
    RunMix(state, ours, theirs, "overlay");
}
BENCHMARK(BM_AlphaCompositor)->Unit(benchmark::kMillisecond)->Iterations(1);

// The film noise in black and white with its default dust, hairs and scratches against colorchannelmixer to
// grey followed by temporal noise.
void BM_FilmNoise(benchmark::State& state) {
    EffectRun ours(FourCC("vfno"), nullptr, kW, kH);
    Graph theirs("[in0]colorchannelmixer=.2989:.5866:.1144:0:.2989:.5866:.1144:0:.2989:.5866:.1144:0,"
                 "noise=alls=10:allf=t[out]",
                 1);
    RunMix(state, ours, theirs, "colorchannelmixer+noise");
}
BENCHMARK(BM_FilmNoise)->Unit(benchmark::kMillisecond)->Iterations(1);

// The convolve filters: a 3 x 3 general kernel, emboss and edges against convolution with the same
// integer taps; the blur (seven taps) against gblur and against convolution in row and column mode with
// its taps; the sharpen against unsharp.
void Cell(VYAtomContainer c, VYAtomID id, int32_t v) {
    uint8_t b[4];
    StoreBE32(b, static_cast<uint32_t>(v << 16));
    VYInsertChild(c, 0, FourCC("cell"), id, 0, 4, b, nullptr);
}
void DoubleAtom(VYAtomContainer c, OSType type, double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    VYInsertChild(c, 0, type, 1, 0, 8, b, nullptr);
}
void BM_GeneralKernel(benchmark::State& state) {
    EffectRun ours(FourCC("genk"), nullptr, kW, kH, [](VYAtomContainer c) {
        const int cells[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};
        for (int i = 0; i < 9; ++i) Cell(c, i + 1, cells[i]);
    });
    Graph theirs("[in0]convolution=0m='0 -1 0 -1 5 -1 0 -1 0':1m='0 -1 0 -1 5 -1 0 -1 0':2m='0 -1 0 -1 5 -1 0 -1 0':"
                 "3m='0 -1 0 -1 5 -1 0 -1 0'[out]",
                 1);
    RunMix(state, ours, theirs, "convolution");
}
BENCHMARK(BM_GeneralKernel)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_Emboss(benchmark::State& state) {
    EffectRun ours(FourCC("embs"), nullptr, kW, kH);
    Graph theirs("[in0]convolution=0m='-1 0 0 0 0 0 0 0 1':1m='-1 0 0 0 0 0 0 0 1':2m='-1 0 0 0 0 0 0 0 1':"
                 "0bias=102:1bias=102:2bias=102[out]",
                 1);
    RunMix(state, ours, theirs, "convolution");
}
BENCHMARK(BM_Emboss)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_Edge(benchmark::State& state) {
    EffectRun ours(FourCC("edge"), nullptr, kW, kH, [](VYAtomContainer c) { Long(c, FourCC("colz"), 1); });
    Graph theirs("[in0]convolution=0m='0 -1 0 -1 4 -1 0 -1 0':1m='0 -1 0 -1 4 -1 0 -1 0':2m='0 -1 0 -1 4 -1 0 -1 0':"
                 "3m='0 -1 0 -1 4 -1 0 -1 0'[out]",
                 1);
    RunMix(state, ours, theirs, "convolution");
}
BENCHMARK(BM_Edge)->Unit(benchmark::kMillisecond)->Iterations(1);
// Blur -6 dB at feature scale 50: seven taps.
void Blur(benchmark::State& state, const std::string& graph, const char* anchor) {
    EffectRun ours(FourCC("blur"), nullptr, kW, kH, [](VYAtomContainer c) {
        DoubleAtom(c, FourCC("MTF "), 50);
        DoubleAtom(c, FourCC("acut"), -6);
    });
    Graph theirs(graph, 1);
    RunMix(state, ours, theirs, anchor);
}
void BM_BlurGblur(benchmark::State& state) {
    Blur(state, "[in0]gblur=sigma=2.2:steps=1[out]", "gblur");
}
BENCHMARK(BM_BlurGblur)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_BlurConvolution(benchmark::State& state) {
    const std::string taps = "'23 55 92 113 92 55 23'";
    std::string g = "[in0]";
    for (const char* mode : {"row", "column"}) {
        g += std::string(mode[0] == 'c' ? "," : "") + "convolution=";
        for (int p = 0; p < 3; ++p)
            g += std::string(p ? ":" : "") + std::to_string(p) + "m=" + taps + ":" + std::to_string(p) + "mode=" + mode;
    }
    Blur(state, g + "[out]", "convolution row+column");
}
BENCHMARK(BM_BlurConvolution)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_Sharpen(benchmark::State& state) {
    EffectRun ours(FourCC("shrp"), nullptr, kW, kH, [](VYAtomContainer c) {
        DoubleAtom(c, FourCC("MTF "), 10);
        DoubleAtom(c, FourCC("acut"), 3);
    });
    Graph theirs("[in0]unsharp=7:7:1.5[out]", 1);
    RunMix(state, ours, theirs, "unsharp");
}
BENCHMARK(BM_Sharpen)->Unit(benchmark::kMillisecond)->Iterations(1);

// The mask blitter over a half-set mask (alternate words set, runs copied whole) from hand-made 32-bit
// sources, beside memcpy of the frame.
void BM_MaskBlitter(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kVYBlitterType, kVYMaskBlitterSubType, &ci) != kErrNone) {
        state.SkipWithError("no mask blitter");
        return;
    }
    const Rect r{0, 0, kH, kW};
    GWorldPtr world = nullptr;
    NewGWorld(&world, 32, &r, nullptr, nullptr, 0);
    PixMap pm = **GetGWorldPixMap(world);
    CodecDecompressParams p{};
    p.dstPixMap = pm;
    p.dstRect = r;
    BlitterPreflight(ci, &p);
    Rect bounds = r;
    BlitterSetDest(ci, &pm, &bounds);
    MaskBlitterCreateBuffer(ci);
    PixMap mask{};
    MaskBlitterGetPixMap(ci, &mask);
    for (int y = 0; y < kH; ++y)
        for (int w = 0; w < mask.rowBytes / 4; ++w)
            StoreBE32(mask.baseAddr + static_cast<ptrdiff_t>(y) * mask.rowBytes + 4 * w, (w + y) % 2 ? 0xFFFFFFFF : 0);
    std::vector<uint8_t> a(static_cast<size_t>(kW) * kH * 4, 0x11), b(a.size(), 0x22), copy(a.size());
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = kW;
    f.height = kH;
    f.depth = 32;
    f.clutID = -1;
    ImageDescriptionHandle raw = nullptr;
    NewImageDescription(f, &raw);
    CDSequenceDataSource da{}, db{};
    EffectSourceRecord ra{}, rb{};
    da.dataPtr = a.data();
    db.dataPtr = b.data();
    da.dataSize = db.dataSize = static_cast<int32_t>(a.size());
    da.dataDescription = db.dataDescription = raw;
    ra.source = &da;
    rb.source = &db;
    const bool bound = BlitterSetSource(ci, 0, &ra) == kErrNone && BlitterSetSource(ci, 1, &rb) == kErrNone;
    if (bound) {
        PairedTimes t;
        for (auto _ : state)
            t = TimeCallPairs(
                BenchRounds(7), [&] { return BlitterRenderFrame(ci) == kErrNone; },
                [&] {
                    std::memcpy(copy.data(), a.data(), copy.size());
                    benchmark::DoNotOptimize(copy.data());
                    return true;
                });
        if (!t.ok) state.SkipWithError("a run failed");
        ReportPairs(state, t, "memcpy", static_cast<double>(kW) * kH);
    } else {
        state.SkipWithError("the sources could not be bound");
    }
    CloseComponent(ci);
    DisposeGWorld(world);
    DisposeHandle(raw);
}
BENCHMARK(BM_MaskBlitter)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Channel(benchmark::State& state) {
    EffectRun ours(FourCC("chnl"), nullptr, kW, kH);
    Merge theirs;
    if (!ours.ok || !theirs.ok) {
        state.SkipWithError("the effect or the filter graph could not be made");
        return;
    }
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(7), [&] { return ours.Frame(); }, [&] { return theirs.Run(); });
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "mergeplanes", static_cast<double>(kW) * kH);
}
BENCHMARK(BM_Channel)->Unit(benchmark::kMillisecond)->Iterations(1);

// An effect that draws nothing, on the base effect.
struct NullEffect {
    ComponentInstance self, target, base;
};
VYStatus NeOpen(NullEffect*, ComponentInstance self) {
    NullEffect* g = nullptr;
    return EffectOpen(self, &g);
}
VYStatus NeClose(NullEffect* g, ComponentInstance self) {
    return EffectClose(g, self);
}
VYStatus NeSetup(NullEffect*, CodecDecompressParams* p) {
    static OSType types[2] = {32, 0};
    static OSType* list = types;
    p->wantedDestinationPixelTypes = &list;
    if (p->capabilities != nullptr) p->capabilities->flags |= 1;
    return 0;
}
VYStatus NeBegin(NullEffect*, CodecDecompressParams*, EffectFrameRecord*) {
    return 0;
}
VYStatus NeFrame(NullEffect*, EffectFrameRecord*) {
    return 0;
}
constexpr SelectorEntry kNullEffectRows[] = {
    CANDO,
    ROW(ComponentClose, NeClose),
    ROW(ComponentOpen, NeOpen),
    ROW(ImageCodecEffectSetup, NeSetup),
    ROW(ImageCodecEffectBegin, NeBegin),
    ROW(ImageCodecEffectRenderFrame, NeFrame),
    ROW(ImageCodecEffectCancel, NeFrame),
};
constexpr SelectorRange kNullEffectRanges[] = {{0}, {0}, {0}, {0x6}};
constexpr SelectorTable kNullEffectTable{kNullEffectRows, 3, kNullEffectRanges};
VYStatus NeDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kNullEffectTable, &NullEffect::base>(p, storage);
}

// A codec that draws nothing, on the image codec base alone.
struct NullCodec {
    ComponentInstance self, base;
};
VYStatus NcOpen(NullCodec*, ComponentInstance self) {
    NullCodec* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return OpenBaseComponent(self, kImageDecompressorComponentType, kImageCodecBaseSubType, &g->base);
}
VYStatus NcClose(NullCodec* g, ComponentInstance self) {
    if (g == nullptr) return 0;
    CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return 0;
}
VYStatus NcPreflight(NullCodec*, CodecDecompressParams* p) {
    static OSType types[2] = {32, 0};
    static OSType* list = types;
    p->wantedDestinationPixelTypes = &list;
    if (p->capabilities != nullptr) p->capabilities->flags |= 1;
    return 0;
}
VYStatus NcInitialize(NullCodec*, BaseCodecCapabilities* c) {
    c->canQueue = 0;
    return 0;
}
VYStatus NcBegin(NullCodec*, CodecDecompressParams*, BaseCodecBandRecord*, uint32_t) {
    return 0;
}
VYStatus NcDraw(NullCodec*, BaseCodecBandRecord*) {
    return 0;
}
VYStatus NcEnd(NullCodec*, BaseCodecBandRecord*, VYStatus, int16_t) {
    return 0;
}
constexpr SelectorEntry kNullCodecRows[] = {
    CANDO,
    ROW(ComponentClose, NcClose),
    ROW(ComponentOpen, NcOpen),
    ROW(ImageCodecPreflight, NcPreflight),
    ROW(ImageCodecInitialize, NcInitialize),
    ROW(ImageCodecBeginBand, NcBegin),
    ROW(ImageCodecDrawBand, NcDraw),
    ROW(ImageCodecEndBand, NcEnd),
    ACCEPT(ImageCodecQueueStarting),
    ACCEPT(ImageCodecQueueStopping),
};
constexpr SelectorRange kNullCodecRanges[] = {{0}, {0}, {0x7}};
constexpr SelectorTable kNullCodecTable{kNullCodecRows, 3, kNullCodecRanges};
VYStatus NcDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kNullCodecTable, &NullCodec::base>(p, storage);
}

// The ripple: each frame one step of the swell and three live waves over the destination.
void Ripple(benchmark::State& state, bool masked) {
    EffectRun ours(FourCC("vrpl"), nullptr, kW, kH);
    std::vector<uint8_t> record;
    if (masked) {
        // A raw record of the frame with a compressed mask: on each line, every other group of 16 pixels.
        record = {0, 0, 0, 0, static_cast<uint8_t>(kH >> 8), static_cast<uint8_t>(kH), static_cast<uint8_t>(kW >> 8),
                  static_cast<uint8_t>(kW)};
        const size_t maskStart = record.size();
        record.insert(record.end(), {0, 0, 0, 0, 0, 0});
        for (int y = 0; y < kH; ++y) {
            for (int g = 0; g < kW / 32; ++g) {
                const uint16_t word = static_cast<uint16_t>((g == 0 ? (y == 0 ? 0 : 0x8000) : 0) | 0x0101);
                record.insert(record.end(), {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), 0xFF, 0xFF});
            }
        }
        record.insert(record.end(), {0x80, 0x00});
        const uint32_t size = static_cast<uint32_t>(record.size() - maskStart);
        for (int i = 0; i < 4; ++i) record[maskStart + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    }
    auto frame = [&] {
        if (!masked) return ours.Frame();
        return DecompressSequenceFrameS(ours.seq, reinterpret_cast<Ptr>(record.data()),
                                        static_cast<int32_t>(record.size()), 0, nullptr, nullptr) == kErrNone;
    };
    if (ours.ok && frame()) {
        for (int i = 0; i < 3; ++i) {
            int32_t hit = 0;
            HitTestDSequenceData(ours.seq, *ours.description, ours.Size(),
                                 Point{static_cast<int16_t>(200 + 300 * i), static_cast<int16_t>(400 + 500 * i)}, &hit,
                                 8);
        }
    }
    Graph theirs("[in0][in1][in2]displace[out]", 3);
    if (!ours.ok || !theirs.ok) {
        state.SkipWithError("the effect or the filter graph could not be made");
        return;
    }
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(7), frame, [&] { return theirs.Run(); });
    if (!t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "displace", static_cast<double>(kW) * kH);
}
void BM_Ripple(benchmark::State& state) {
    Ripple(state, false);
}
BENCHMARK(BM_Ripple)->Unit(benchmark::kMillisecond)->Iterations(1);
void BM_RippleMasked(benchmark::State& state) {
    Ripple(state, true);
}
BENCHMARK(BM_RippleMasked)->Unit(benchmark::kMillisecond)->Iterations(1);

// The cloud at 1080p (k = 3: a 640 x 360 noise) against film-grain noise followed by a wide blur.
void BM_Cloud(benchmark::State& state) {
    EffectRun ours(FourCC("vcld"), nullptr, kW, kH);
    Graph theirs("[in0]noise=alls=30:allf=t,gblur=sigma=8[out]", 1);
    RunMix(state, ours, theirs, "noise+gblur");
}
BENCHMARK(BM_Cloud)->Unit(benchmark::kMillisecond)->Iterations(1);

// The glass with a sprite of one sample per pixel covering the frame (each pixel reading the one 3 right
// and 2 up, weight 255, base colour 0) against displace of the frame by two maps. The first draw parses
// the sprite into the cache (reported once); the timed draws find it there.
void BM_Glass(benchmark::State& state) {
    EffectRun ours(FourCC("vgls"), nullptr, kW, kH);
    // A row: a move (5 bytes), then per pixel a colour (4), a sample (8) and a step to the next (1).
    std::vector<uint8_t> sprite(20 + static_cast<size_t>(kH) * (5 + static_cast<size_t>(kW) * 13));
    uint8_t* at = sprite.data() + 20;
    for (int y = 0; y < kH; ++y) {
        *at++ = 0;
        StoreBE16(at, 0);
        StoreBE16(at + 2, static_cast<uint16_t>(y));
        at += 4;
        for (int x = 0; x < kW; ++x, at += 13) {
            at[0] = 2, at[1] = at[2] = at[3] = 0, at[4] = 4;
            StoreBE16(at + 5, static_cast<uint16_t>(x + 3));
            at[7] = 0;
            StoreBE16(at + 8, static_cast<uint16_t>(y - 2));
            at[10] = 0, at[11] = 255, at[12] = 1;
        }
    }
    const uint32_t n = static_cast<uint32_t>(kW) * kH, size = static_cast<uint32_t>(sprite.size());
    for (int i = 0; i < 4; ++i) {
        sprite[i] = static_cast<uint8_t>(0x474C5353u >> (24 - 8 * i));
        sprite[4 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
        sprite[12 + i] = sprite[16 + i] = static_cast<uint8_t>(n >> (24 - 8 * i));
    }
    auto frame = [&] {
        return DecompressSequenceFrameS(ours.seq, reinterpret_cast<Ptr>(sprite.data()), static_cast<int32_t>(size), 0,
                                        nullptr, nullptr) == kErrNone;
    };
    Graph theirs("[in0][in1][in2]displace[out]", 3);
    if (!ours.ok || !theirs.ok) {
        state.SkipWithError("the effect or the filter graph could not be made");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool parsed = frame();
    const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(7), frame, [&] { return theirs.Run(); });
    if (!parsed || !t.ok) state.SkipWithError("a run failed");
    ReportPairs(state, t, "displace", static_cast<double>(kW) * kH);
    state.counters["parse_ms"] = (first - t.aMedian) * 1e3;
}
BENCHMARK(BM_Glass)->Unit(benchmark::kMillisecond)->Iterations(1);

// The fire simulates every cell and draws it through its palette; lutrgb is one table lookup a pixel.
void BM_Fire(benchmark::State& state) {
    EffectRun ours(FourCC("vfir"), nullptr, kW, kH);
    Graph theirs("[in0]lutrgb=r=negval:g=negval:b=negval[out]", 1);
    RunMix(state, ours, theirs, "lutrgb");
}
BENCHMARK(BM_Fire)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BaseCost(benchmark::State& state) {
    VistrelInitialize();
    static Component effect = RegisterComponentWithEntry(
        {{kImageDecompressorComponentType, FourCC("bnul"), FourCC("vyts"), 0, 0}, NeDispatch, "Null effect", nullptr, 1});
    static Component codec = RegisterComponentWithEntry(
        {{kImageDecompressorComponentType, FourCC("cnul"), FourCC("vyts"), 0, 0}, NcDispatch, "Null codec", nullptr, 1});
    EffectRun ours(FourCC("bnul"), effect, 64, 64);
    EffectRun bare(FourCC("cnul"), codec, 64, 64);
    if (!ours.ok || !bare.ok) {
        state.SkipWithError("the null effect or codec did not draw");
        return;
    }
    PairedTimes t;
    for (auto _ : state) t = TimeCallPairs(BenchRounds(7), [&] { return ours.Frame(); }, [&] { return bare.Frame(); });
    if (!t.ok) state.SkipWithError("a run failed");
    state.counters["effect_us"] = t.aMedian * 1e6;
    state.counters["codec_base_us"] = t.bMedian * 1e6;
    state.counters["base_effect_us"] = (t.aMedian - t.bMedian) * 1e6;
    state.counters["base_effect_best_us"] = (t.aBest - t.bBest) * 1e6;
}
BENCHMARK(BM_BaseCost)->Unit(benchmark::kMicrosecond)->Iterations(1);

}  // namespace
