// Installs the input as an atomic instrument (the bytes of an atom container in a pointer block of
// their own size) on a part of the software synthesizer rendering offline, plays a note on it and
// renders one block. The synthesizer is opened again every 64 inputs, so that the instruments its
// unit's collection gathers stay few.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/music_glue.h"
#include "host/memory/memory.h"
#include "music/synth/soft_synth.h"

namespace {

VYStatus Discard(Ptr, SInt32, RefConType) { return kErrNone; }

ComponentInstance gSynth = nullptr;
int gUses = 0;
SInt32 gTime = 0;

ComponentInstance Synth() {
    if (gSynth && ++gUses < 64) return gSynth;
    if (gSynth) CloseComponent(gSynth);
    gSynth = nullptr;
    gUses = 0;
    gTime = 0;
    if (VistrelInitialize() != kErrNone) return nullptr;
    const ComponentDescription d{FourCC("musi"), kSoftSynthComponentSubType, kVistrelManufacturer, 0, 0};
    if (OpenAComponent(FindNextComponent(nullptr, &d), &gSynth) != kErrNone) return gSynth = nullptr;
    UnsignedFixed rate = 22050u << 16;
    MusicStartOffline(gSynth, nullptr, &rate, nullptr, Discard, 0);
    return gSynth;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ComponentInstance synth = Synth();
    if (!synth) return 0;
    Ptr block = NewPtr(static_cast<Size>(size));
    if (!block) return 0;
    std::memcpy(block, data, size);
    MusicSetPartAtomicInstrument(synth, 1, size ? block : nullptr, 0);
    MusicPlayNote(synth, 1, 60, 100);
    MusicPlayNote(synth, 1, 72, 100);
    MusicSetOfflineTimeTo(synth, gTime += 256);
    MusicPlayNote(synth, 1, 60, 0);
    MusicPlayNote(synth, 1, 72, 0);
    DisposePtr(block);
    return 0;
}
