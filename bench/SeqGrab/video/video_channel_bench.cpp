// The video channel's control paths, per call: a switch between two virtual cameras by name (the
// old digitizer closed, the new one opened, its input and live picture settled, the source and
// compressor chosen again), a device list with inputs over eight cameras (each opened and asked for
// its name and inputs, then sorted by the grabber), and SGSetVideoCompressor with and without a change
// (a change re-prepares the channel). No outside peer at this layer.
//
//     build/release/bench/video_channel_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/capture/vdig/video_digitizer.h"
#include "host/capture/virtual_camera.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/icm/codec_lookup.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/memory/memory.h"

namespace {

struct Rig {
    explicit Rig(int cameras) {
        if (VistrelInitialize() != kErrNone) return;
        for (int i = 0; i < cameras; ++i) {
            std::shared_ptr<VYVideoDevice> d;
            const std::string text = "pattern:640x480@30,inputs=4,name=Camera " + std::to_string(i + 1);
            if (VYAddVirtualCamera(text, &d) != kErrNone) return;
            uids.push_back(d->Info().uid);
        }
        OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber);
        if (!grabber || StatusOf(SGInitialize(grabber))) return;
        ok = SGNewChannel(grabber, kSGVideoChannelSubType, &channel) == kErrNone;
    }
    ~Rig() {
        CloseComponent(grabber);
        for (const std::string& uid : uids) VYRemoveVideoDevice(uid);
    }
    ComponentInstance grabber = nullptr;
    SGChannel channel = nullptr;
    std::vector<std::string> uids;
    bool ok = false;
};

void Counted(const char* text, Str255 out) {
    out[0] = static_cast<uint8_t>(std::strlen(text));
    std::memcpy(out + 1, text, out[0]);
}

void BM_DeviceSwitch(benchmark::State& state) {
    Rig rig(2);
    if (!rig.ok) return state.SkipWithError("no channel");
    Str255 names[2];
    Counted("Camera 1", names[0]);
    Counted("Camera 2", names[1]);
    int next = 1;
    for (auto _ : state) {
        if (SGSetChannelDevice(rig.channel, names[next])) return state.SkipWithError("the switch failed");
        next ^= 1;
    }
}
BENCHMARK(BM_DeviceSwitch)->Unit(benchmark::kMicrosecond);

void BM_DeviceListWithInputs(benchmark::State& state) {
    Rig rig(8);
    if (!rig.ok) return state.SkipWithError("no channel");
    for (auto _ : state) {
        SGDeviceList list = nullptr;
        if (SGGetChannelDeviceList(rig.channel, 4, &list) || !list || (*list)->count != 8)
            return state.SkipWithError("no list");
        SGDisposeDeviceList(rig.grabber, list);
    }
}
BENCHMARK(BM_DeviceListWithInputs)->Unit(benchmark::kMicrosecond);

void BM_SetVideoCompressor(benchmark::State& state) {
    Rig rig(1);
    if (!rig.ok) return state.SkipWithError("no channel");
    CompressorComponent jpeg = nullptr;
    FindCodec(FourCC("jpeg"), AnyCodec(), &jpeg, nullptr);
    const bool change = state.range(0) != 0;
    CodecQ quality = 0x200;
    for (auto _ : state) {
        if (change) quality = quality == 0x200 ? 0x300 : 0x200;
        if (SGSetVideoCompressor(rig.channel, 24, jpeg, quality, 0, 10)) return state.SkipWithError("refused");
    }
}
BENCHMARK(BM_SetVideoCompressor)->Arg(0)->Arg(1)->ArgName("change")->Unit(benchmark::kMicrosecond);

}  // namespace
