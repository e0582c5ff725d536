// Installs the input as an atomic instrument (the bytes of an atom container in a pointer block of
// their own size) on a part of the software synthesizer rendering offline, plays a note on it and
// renders one block. The synthesizer is opened again every 64 inputs, so that the instruments its
// unit's collection gathers stay few. The note allocator then makes a note channel from the input and
// sets it on a second channel with each flag (copied, in place, deferred, deferred without leave), with
// a Task between; both channels go before the input's block does.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/music_glue.h"
#include "host/interfaces/noteallocator_glue.h"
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

ComponentInstance NoteAllocator() {
    static ComponentInstance na = [] {
        ComponentInstance ci = nullptr;
        const ComponentDescription d{FourCC("nota"), 0, 0, 0, 0};
        if (VistrelInitialize() != kErrNone || OpenAComponent(FindNextComponent(nullptr, &d), &ci) != kErrNone)
            return static_cast<ComponentInstance>(nullptr);
        return ci;
    }();
    return na;
}

void ThroughNoteChannels(Ptr block) {
    ComponentInstance na = NoteAllocator();
    if (!na) return;
    NoteChannel made = 0, other = 0;
    NANewNoteChannelFromAtomicInstrument(na, block, 0x4, &made);
    NoteRequest request{};
    StoreBE16(request.bytes + kNRIPolyphony, 2);
    StoreBE32(request.bytes + kNRTone + kTDSynthesizerType, FourCC("ss  "));
    SetToneInstrumentNumber(request.bytes + kNRTone, 1);
    NANewNoteChannel(na, &request, &other);
    for (SInt32 flags : {0x4, 0x0, 0x18, 0x10}) {
        NASetAtomicInstrument(na, other, block, flags);
        NAPlayNote(na, other, 60, 100);
        NATask(na);
    }
    NAPlayNote(na, made, 60, 100);
    NADisposeNoteChannel(na, made);
    NADisposeNoteChannel(na, other);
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
    if (size) ThroughNoteChannels(block);
    DisposePtr(block);
    return 0;
}
