// The input as a tune header (TuneSetHeaderWithSize) and as a tune, played over recording music
// devices: queued with its size (flags and start position from its first bytes), its timed events run
// by calling the player's time callback by hand, then sounded at a position (TuneInstant, on a copy
// that ends with the end marker, as callers of the unsized calls must give), its state taken, stopped.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bundle/bundle.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "music/common/music_events.h"
#include "music/noteallocator/music_config.h"
#include "music/tuneplayer/tune_player.h"
#include "tests/support/recording_music.h"

namespace {

// A stored configuration naming one recording device, of the software synthesizer's type.
std::vector<uint8_t> Configuration() {
    std::vector<uint8_t> r(40 + 72, 0);
    const uint32_t version = 6, channel = 1, count = 1, type = FourCC("ss  ");
    auto word = [&](size_t at, uint32_t v) {
        r[at] = uint8_t(v >> 24), r[at + 1] = uint8_t(v >> 16), r[at + 2] = uint8_t(v >> 8), r[at + 3] = uint8_t(v);
    };
    word(0, version);
    word(4 + 12, channel);
    word(36, count);
    word(40, type);
    r[44] = 4;
    std::memcpy(&r[45], "Fuzz", 4);
    word(40 + 68, 1);
    return r;
}

bool Ready() {
    if (VistrelInitialize() != kErrNone) return false;
    vistrel::test::RecordingMusicSetup s;
    s.type = FourCC("ss  ");
    s.name = "Fuzz";
    s.latency = 20000;
    // The recording device stands in for the software synthesizer: the bundle's is let go.
    const ComponentDescription soft{FourCC("musi"), s.type, 0, 0, 0};
    while (Component bundled = FindNextComponent(nullptr, &soft)) UnregisterComponent(bundled);
    vistrel::test::RecordingMusic::Register(s);
    const std::vector<uint8_t> config = Configuration();
    VYSetFrameworkPreferenceData(music::kMusicConfigAtomType, config.data(), config.size());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Ready();
    if (!ready) return 0;
    vistrel::test::RecordingMusic::Clear();
    ComponentInstance tp = nullptr;
    if (OpenADefaultComponent(FourCC("tune"), 0, &tp) != kErrNone) return 0;
    const uint8_t first = size > 0 ? data[0] : 0;
    const uint8_t second = size > 1 ? data[1] : 0;
    const std::vector<uint8_t> bytes(data, data + size);  // exactly the input: reads past it are found
    TuneSetHeaderWithSize(tp, bytes.data(), static_cast<UInt32>(bytes.size()));
    // At rate 0 the tune time base stands still, so only the calls made here run the timed events.
    const UInt32 flags = first & (music::kTuneLoopUntil | music::kTuneStartNewMaster | music::kTuneQueueEverything);
    TuneQueueWithSize(tp, bytes.data(), static_cast<UInt32>(bytes.size()), 0, second * 4, (first & 1) ? 600 : -1,
                      flags, nullptr, 0);
    music::TunePlayer* player = music::TunePlayerOf(tp);
    for (int i = 0; i < 64 && player; ++i)
        music::MyVYCallBackProc(nullptr, reinterpret_cast<RefConType>(player));
    TuneSetPartMix(tp, 1, 0x8000, 0, 2);
    TuneSetVolume(tp, 0x8000);
    // TuneInstant reads up to the end marker, as far as 9,000,000 bytes on: the input stands at the start
    // of a block that long, the rest of it end markers.
    static std::vector<uint8_t>* pad = [] {
        auto* p = new std::vector<uint8_t>(music::kTuneUnsizedBytes + 4);
        for (size_t i = 0; i + 4 <= p->size(); i += 4)
            music::PutTuneWord(p->data() + i, music::kEndMarker);
        return p;
    }();
    const size_t copied = std::min(size, music::kTuneUnsizedBytes - size_t{4});
    std::memcpy(pad->data(), data, copied);
    TuneInstant(tp, pad->data(), second);
    Handle state = nullptr;
    TuneGetState(tp, 0, &state);
    if (state) DisposeHandle(state);
    TuneStop(tp, 0);
    CloseComponent(tp);
    for (size_t i = 0; i < copied; i += 4)
        music::PutTuneWord(pad->data() + i, music::kEndMarker);
    return 0;
}
