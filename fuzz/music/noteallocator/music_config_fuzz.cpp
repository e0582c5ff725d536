// Stores the input as the saved music configuration and opens a note allocator over it: the configured
// devices are registered from its entries, listed, saved again and unregistered at close. The same bytes
// are also the output port list of a MIDI component the fuzz target registers, which the allocator's
// port list reads (NAGetMIDIPorts) and a General MIDI device's bus is matched against.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/midi_glue.h"
#include "host/memory/memory.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/settings/settings.h"
#include "music/noteallocator/music_config.h"

namespace {

const uint8_t* gData = nullptr;
size_t gSize = 0;

VYStatus Ports(void*, Handle* inputs, Handle* outputs) {
    if (inputs) *inputs = NewHandleClear(2);
    if (outputs) {
        *outputs = NewHandle(static_cast<Size>(gSize));
        if (*outputs && gSize) std::memcpy(**outputs, gData, gSize);
    }
    return kErrNone;
}
VYStatus UsePort(void*, SInt32, SInt32) { return kErrNone; }
VYStatus Send(void*, SInt32, const MusicMIDIPacket*) { return kErrNone; }
constexpr SelectorEntry kRows[] = {
    CANDO,
    ACCEPT(ComponentClose),
    ACCEPT(ComponentOpen),
    ROW(VYMIDIGetMIDIPorts, Ports),
    ROW(VYMIDIUseSendPort, UsePort),
    ROW(VYMIDISendMIDI, Send),
};
constexpr SelectorRange kRanges[] = {{4}};
constexpr SelectorTable kTable{kRows, 3, kRanges};
VYStatus Entry(ComponentParameters* p, void* storage) { return DispatchFromTable<kTable>(p, storage); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        VistrelInitialize() == kErrNone &&
        RegisterComponentWithEntry({{kMIDIComponentType, FourCC("fuzz"), FourCC("test"), 0, 0}, Entry, "Fuzz", nullptr, 1});
    if (!ready) return 0;
    gData = data;
    gSize = size;
    VYSetFrameworkPreferenceData(music::kMusicConfigAtomType, data, size);
    const ComponentDescription d{FourCC("nota"), 0, 0, 0, 0};
    ComponentInstance na = nullptr;
    if (OpenAComponent(FindNextComponent(nullptr, &d), &na) != kErrNone) return 0;
    const SInt32 count = NAGetRegisteredMusicDevice(na, 0, nullptr, nullptr, nullptr, nullptr);
    for (SInt32 i = 1; i <= count && i <= 64; ++i) {
        OSType type = 0;
        uint8_t name[32];
        SynthesizerConnections connections;
        NAGetRegisteredMusicDevice(na, i, &type, name, &connections, nullptr);
    }
    Handle inputs = nullptr, outputs = nullptr;
    NAGetMIDIPorts(na, &inputs, &outputs);
    if (inputs) DisposeHandle(inputs);
    if (outputs) DisposeHandle(outputs);
    if (size >= 2 + 96) {  // a General MIDI device on the list's first port
        SynthesizerConnections c{};
        std::memcpy(c.bytes, data + 2, 32);
        NARegisterMusicDevice(na, FourCC("gm  "), nullptr, &c);
    }
    SInt32 preferred = 0;
    NAGetPreferredMusicDevice(na, &preferred, nullptr);
    NASaveMusicConfiguration(na);
    CloseComponent(na);
    return 0;
}
