// What the bank fuzz targets do with a bank that loaded: one note of every instrument it holds rendered
// through an offline DLS music synthesizer unit, the bank as the unit's user collection.
#pragma once

#include <cstdlib>

#include "host/interfaces/audio_unit_glue.h"
#include "host/music/music_event_dispatcher.h"
#include "host/music/synth_unit.h"

namespace fuzz_music {

struct OfflineUnit {
    SonorelUnit unit = nullptr;
    VYMusicEventDispatcherRef dispatcher = nullptr;
    OfflineUnit() {
        if (VYRegisterHostMusicUnits() != kErrNone) std::abort();
        const ComponentDescription d{kSonorelUnitTypeMusicDevice, kSonorelUnitSubTypeDLSSynth, kVistrelManufacturer,
                                     0, 0};
        Component c = FindNextComponent(nullptr, &d);
        if (!c || OpenAComponent(c, &unit) != kErrNone) std::abort();
        static const char kNoBank[] = "/dev/null";  // no bank: the user collection alone
        const Float64 rate = 22050;
        if (SonorelUnitSetProperty(unit, kVYMusicDevicePropertyBankFile, kSonorelUnitScopeGlobal, 0, kNoBank,
                                   sizeof kNoBank) != kErrNone ||
            SonorelUnitSetProperty(unit, kMusicDevicePropertySampleRate, kSonorelUnitScopeGlobal, 0, &rate,
                                   sizeof rate) != kErrNone ||
            SonorelUnitInitialize(unit) != kErrNone || VYMusicEventDispatcher_New(unit, &dispatcher) != kErrNone)
            std::abort();
    }
};

inline void RenderEveryInstrument(const VYBankRef& bank) {
    static OfflineUnit u;
    if (VYMusicDeviceSetUserCollection(u.unit, bank) != kErrNone) std::abort();
    float left[512], right[512];
    alignas(AudioBufferList) unsigned char storage[SonorelBufferListSize(2)];
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    static double time = 0;
    auto render = [&](UInt32 frames) {
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, frames * 4, left};
        list->mBuffers[1] = {1, frames * 4, right};
        AudioTimeStamp ts{};
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        ts.mSampleTime = time;
        time += frames;
        SonorelUnitRenderActionFlags flags = 0;
        if (SonorelUnitRender(u.unit, &flags, &ts, 0, frames, list) != kErrNone) std::abort();
    };
    // The user collection's index of each instrument: locale (program a, bank b) at b x 256 + a.
    size_t played = 0;
    for (const VYBankInstrument& ins : bank->instruments) {
        if (ins.IsDrum() || ins.program >= 256 || played == 32) continue;
        const UInt32 index = (ins.bank & 0x7FFF) * 256 + ins.program;
        const UInt8 key = static_cast<UInt8>(ins.regions.empty() ? 60 : ins.regions[0].keyLow);
        VYMusicEventDispatcher_DoImmediateNote(u.dispatcher, index, 0, key, 100, 0);
        render(512);
        VYMusicEventDispatcher_DoImmediateNote(u.dispatcher, index, 0, key, 0, 0);
        ++played;
    }
    // Silence, so the replaced collections can be freed.
    SonorelUnitReset(u.unit, kSonorelUnitScopeGroup, 0);
    render(128);
    render(64);
    const UInt32 one = 1;
    SonorelUnitSetProperty(u.unit, kMusicDevicePropertyDeferredWork, kSonorelUnitScopeGlobal, 0, &one, sizeof one);
}

}  // namespace fuzz_music
