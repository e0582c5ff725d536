// libFuzzer target for the grabber's saved settings, as applications keep them in files: the bytes
// are read as a flattened user data list and restored with SGSetSettings onto a grabber of scripted
// test channels ('tchn' and 'tch2') and panels (two for 'tchn', one for 'tch2') and a video channel on a
// virtual camera (whose own panel settings are read from outside too), then once more onto a single
// channel with SGSetChannelSettings, and what was restored is saved again.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/sg_settings_fuzz -max_total_time=120 -max_len=4096 fuzz/corpus/sg_settings
// Seeds: fuzz/corpus/sg_settings/ (fuzz/make_sg_settings_corpus.py writes them).

#include <cstddef>
#include <cstdint>

#include "bundle/bundle.h"
#include "host/capture/virtual_camera.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/sg_test_channel.h"

namespace {

struct World {
    World() {
        VistrelInitialize();
        VYAddVirtualCamera("pattern:64x48@30", nullptr, nullptr);
        panelA.state.settings = {1, 2, 3};
        panelB.state.settings = {4};
        panelC.state.settings = {5, 6};
    }
    RegisteredSGTestChannel first{FourCC("test"), kSGTestChannelSubType};
    RegisteredSGTestChannel second{FourCC("test"), FourCC("tch2")};
    RegisteredSGTestPanel panelA{kSGTestChannelSubType, FourCC("test")};
    RegisteredSGTestPanel panelB{kSGTestChannelSubType, FourCC("othr")};
    RegisteredSGTestPanel panelC{FourCC("tch2"), FourCC("test")};
};

void SaveAgain(ComponentInstance grabber) {
    UserData saved = nullptr;
    if (StatusOf(SGGetSettings(grabber, &saved, 0)) == kErrNone && saved) DisposeUserData(saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size > (1 << 16)) return 0;
    Handle h = nullptr;
    if (PtrToHand(data, &h, static_cast<Size>(size)) != kErrNone) return 0;
    UserData settings = nullptr;
    const VYStatus parsed = NewUserDataFromHandle(h, &settings);
    DisposeHandle(h);
    if (parsed != kErrNone) return 0;
    for (auto& p : {&world.panelA, &world.panelB, &world.panelC}) {
        p->state.applied.clear();
        p->state.appliedTo.clear();
    }

    ComponentInstance grabber = nullptr;
    if (OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber) == kErrNone &&
        grabber) {
        if (StatusOf(SGInitialize(grabber)) == kErrNone) {
            SGChannel c = nullptr;
            SGNewChannel(grabber, kSGTestChannelSubType, &c);
            SGChannel video = nullptr;
            SGNewChannel(grabber, FourCC("vide"), &video);
            SGSetSettings(grabber, settings, 0);
            SaveAgain(grabber);
            // The same list as one channel's settings.
            SGChannel single = nullptr;
            if (StatusOf(SGNewChannel(grabber, kSGTestChannelSubType, &single)) == kErrNone) {
                SGSetChannelSettings(grabber, single, settings, 0);
                UserData back = nullptr;
                if (StatusOf(SGGetChannelSettings(grabber, single, &back, 0)) == kErrNone && back)
                    DisposeUserData(back);
            }
            if (video) SGSetChannelSettings(grabber, video, settings, 0);
        }
        CloseComponent(grabber);
    }
    DisposeUserData(settings);
    return 0;
}
