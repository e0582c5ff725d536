// Timeline sound and the mixer on untrusted records: the input is a list of records, each a kind
// byte, a length byte and that many bytes, made into the tags of a movie (DefineSound, StartSound
// with its sound info, SoundStreamHead2, SoundStreamBlock, ShowFrame) that the headless player
// steps while the mixer plays it for a few buffers into a hand-stepped virtual device; scripts
// start sounds by id with seconds and loops from the input too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bundle/bundle.h"
#include "flash/player/splayer.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"
#include "host/audio/audio_device.h"

namespace {

SonorelDeviceID Device() {
    static SonorelDeviceID device = [] {
        VistrelInitialize();
        SonorelDeviceID d = VYAudioAddDevice("FlashMixerFuzzOutput", 44100);
        VYAudioDeviceSetHandStepped(d, true);
        VYAudioDeviceSetBufferFrameSize(d, 1024);
        VYAudioSetDefaultOutputDevice(d);
        VYAudioWaitForNotifications();
        return d;
    }();
    return device;
}

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Tag(std::vector<uint8_t>& b, int code, const uint8_t* body, size_t n) {
    Put16(b, static_cast<uint32_t>(code << 6 | 63));
    Put16(b, static_cast<uint32_t>(n));
    Put16(b, static_cast<uint32_t>(n >> 16));
    b.insert(b.end(), body, body + n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 4 || size > (1 << 16)) return 0;
    const SonorelDeviceID device = Device();
    // FWS 6, a 0..11000 x 0..8000 frame in 15-bit fields, 12 fps, the frame count.
    std::vector<uint8_t> movie = {'F', 'W', 'S', 6, 0, 0, 0, 0, 0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00};
    movie.push_back(0);
    movie.push_back(12);
    Put16(movie, 64);
    size_t at = 4;
    int frames = 0;
    while (at + 2 <= size && frames < 64) {
        const int kind = input[at] % 6;
        const size_t n = std::min<size_t>(input[at + 1], size - at - 2);
        const uint8_t* body = input + at + 2;
        static const int kCodes[6] = {14, 15, 45, 19, 1, 18};
        if (kCodes[kind] == 1) {
            Tag(movie, 1, nullptr, 0);
            ++frames;
        } else {
            Tag(movie, kCodes[kind], body, n);
        }
        at += 2 + n;
    }
    Tag(movie, 1, nullptr, 0);
    Tag(movie, 0, nullptr, 0);
    const uint32_t length = static_cast<uint32_t>(movie.size());
    for (int i = 0; i < 4; ++i) movie[4 + i] = static_cast<uint8_t>(length >> (8 * i));

    flash::HeadlessPlayer player;
    auto mix = std::make_unique<flash::CSoundMix>();
    mix->player = &player;
    player.soundMix = mix.get();
    player.Run();
    flash::ScriptPlayer* level0 = player.Level0();
    level0->PushDataBuf(movie.data(), static_cast<long>(movie.size()));
    level0->PushDataComplete();
    for (int f = 0; f < frames + 2; ++f) {
        level0->DoFrame(1, 0);
        VYAudioDeviceStep(device, 1024);
        if (f == 3) level0->StartSound(input[0] % 4, input[1] / 16.0, input[2] % 5);
        if (f == 5) level0->Seek(input[3] % 8);
        if (f == 6) level0->Play(0);
    }
    level0->StopStream();
    mix.reset();
    player.soundMix = nullptr;
    return 0;
}
