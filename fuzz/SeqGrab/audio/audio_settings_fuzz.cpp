// libFuzzer target for the audio channel's saved settings, as applications keep them in files: the bytes
// are read as a flattened user data list and applied to an audio channel on two virtual microphones and a
// speaker through ('audo', 'setu') and as the panel form, then the channel's settings are saved again.
// Formats, layouts, maps, gains, strings and the codec settings' XML all come from the input.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/audio_settings_fuzz -max_total_time=120 -max_len=4096 fuzz/corpus/audio_settings
// Seeds: fuzz/corpus/audio_settings/ (fuzz/make_audio_settings_corpus.py writes them).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "SeqGrab/audio/channel/sg_audio_channel.h"
#include "bundle/bundle.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/audio/audio_units.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/status.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

struct Silence : VYAudioInput {
    explicit Silence(UInt32 n) : n(n) {}
    UInt32 Channels() const override { return n; }
    void Read(float* out, UInt32 frames) override {
        for (UInt32 i = 0; i < frames * n; ++i) out[i] = 0.0f;
    }
    UInt32 n;
};

struct World {
    World() {
        VistrelInitialize();
        VYRegisterHostAudioUnits();
        VYAudioResetDevices();
        for (auto [uid, rate] : {std::pair{"MicA", 48000.0}, std::pair{"MicB", 44100.0}}) {
            const SonorelDeviceID d = VYAudioAddInputDevice(uid, rate, 2, std::make_shared<Silence>(2));
            VYAudioDeviceSetHandStepped(d, true);
        }
        VYAudioSetDefaultOutputDevice(VYAudioAddDevice("Speaker", 48000));
        if (OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber) == kErrNone && grabber &&
            StatusOf(SGInitialize(grabber)) == kErrNone)
            SGNewChannel(grabber, kSGAudioChannelSubType, &channel);
    }
    ComponentInstance grabber = nullptr;
    SGChannel channel = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (!world.channel || size > (1 << 16)) return 0;
    Handle h = nullptr;
    if (PtrToHand(data, &h, static_cast<Size>(size)) != kErrNone) return 0;
    UserData settings = nullptr;
    const VYStatus parsed = NewUserDataFromHandle(h, &settings);
    DisposeHandle(h);
    if (parsed != kErrNone) return 0;
    VYSetComponentProperty(world.channel, kSGAudioPropClassChannel, FourCC("setu"), sizeof settings, &settings);
    SGPanelSetSettings(world.channel, world.channel, settings, 0);
    UserData back = nullptr;
    if (StatusOf(SGPanelGetSettings(world.channel, world.channel, &back, 0)) == kErrNone && back)
        DisposeUserData(back);
    DisposeUserData(settings);
    return 0;
}
