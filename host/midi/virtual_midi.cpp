/*
 * Offers virtual MIDI output ports that keep what they are sent, and registers this component
 * together with the ALSA and General MIDI ones. A port must be opened with VMUseSendPort on the
 * same instance before VMSendMIDI accepts a packet for it. The captured messages belong to the
 * process, not to an instance, so they outlast VMClose and can be read or cleared without an
 * instance. The opened flags and the captures have separate locks, and a send takes them one after
 * the other, never both at once.
 */
#include "host/midi/virtual_midi.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/midi_glue.h"
#include "host/memory/memory.h"
#include "host/midi/alsa/alsa_midi.h"
#include "host/midi/gm_device.h"
#include "host/settings/host_init.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"

namespace {

constexpr SInt32 kMaxPorts = 16;

// One list of messages for each possible port, whatever number the setting allows now. The lock
// guards all the lists and also the writing of capture files.
struct Captures {
    std::mutex lock;
    std::vector<VYMIDICapturedMessage> ports[kMaxPorts];
};
Captures& AllCaptures() {
    // Allocated once and never deleted, so a send or read during program exit still finds it.
    static Captures* c = new Captures;
    return *c;
}

// Reads the setting on every call, so a change shows in the next list. Out-of-range settings are
// clamped: -3 gives 0 ports and 40 gives 16.
SInt32 PortCount() {
    const SInt32 n = VYGetUserDefaultInteger("music.virtualPorts", 2);
    return n < 0 ? 0 : (n > kMaxPorts ? kMaxPorts : n);
}

struct VirtualMIDIInstance {
    ComponentInstance self = nullptr;
    std::mutex lock;
    // Indexed by port number less one; all ports start closed in a new instance.
    bool sending[kMaxPorts] = {};
};

VYStatus VMOpen(VirtualMIDIInstance*, ComponentInstance self) {
    VirtualMIDIInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus VMClose(VirtualMIDIInstance* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus VMGetPorts(VirtualMIDIInstance*, Handle* inputPorts, Handle* outputPorts) {
    if (inputPorts) {
        *inputPorts = NewHandleClear(kVYMIDIPortListHeader);
        if (!*inputPorts) return MemErrorOr(kErrMemFull);
    }
    if (!outputPorts) return kErrNone;
    const SInt32 count = PortCount();
    Handle h = NewHandleClear(static_cast<Size>(kVYMIDIPortListHeader + kVYMIDIPortRecordSize * count));
    if (!h) {
        // The caller gets both lists or neither: the input list already made is released and its
        // pointer cleared.
        if (inputPorts) DisposeHandle(*inputPorts), *inputPorts = nullptr;
        return MemErrorOr(kErrMemFull);
    }
    auto* p = reinterpret_cast<uint8_t*>(*h);
    StoreBE16(p, static_cast<uint16_t>(count));
    for (SInt32 n = 1; n <= count; ++n) {
        uint8_t* r = p + kVYMIDIPortListHeader + kVYMIDIPortRecordSize * (n - 1);
        StoreBE32(r + kSCClientID, kVYVirtualMIDIClientID);
        StoreBE32(r + kSCInputPortID, static_cast<uint32_t>(n));
        StoreBE32(r + kSCMIDIChannel, 1);
        StoreBE32(r + kSCFlags, kVYMIDIPortFamilyVirtual);
        const std::string name = "Vistrel Virtual MIDI " + std::to_string(n);
        // A length byte followed by the characters, without a closing zero; port 2 has a name of
        // 22 characters.
        r[kVYMIDIPortName] = static_cast<uint8_t>(name.size());
        std::memcpy(r + kVYMIDIPortName + 1, name.data(), name.size());
    }
    *outputPorts = h;
    return kErrNone;
}

VYStatus VMUseSendPort(VirtualMIDIInstance* g, SInt32 portIndex, SInt32 inUse) {
    // Checked against the number of ports now configured, while VMSendMIDI checks against
    // kMaxPorts and the opened flag. A port opened earlier therefore keeps accepting sends if the
    // setting is lowered.
    if (!g || portIndex < 1 || portIndex > PortCount()) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    g->sending[portIndex - 1] = inUse != 0;
    return kErrNone;
}

VYStatus VMSendMIDI(VirtualMIDIInstance* g, SInt32 portIndex, const MusicMIDIPacket* packet) {
    if (!g || !packet || portIndex < 1 || portIndex > kMaxPorts || packet->length > kMusicMIDIPacketMaxData)
        return kErrParam;
    {
        // The inner block releases the instance's lock before the capture lock is taken, so file
        // writing does not hold up other calls on this instance.
        std::lock_guard<std::mutex> hold(g->lock);
        if (!g->sending[portIndex - 1]) return kErrParam;
    }
    // The time is taken before waiting for the capture lock, so it is not delayed by another
    // sender's file writing.
    VYMIDICapturedMessage m{Microseconds(), std::vector<uint8_t>(packet->data, packet->data + packet->length)};
    Captures& c = AllCaptures();
    std::lock_guard<std::mutex> hold(c.lock);
    const std::string key = "music.virtualCapture." + std::to_string(portIndex);
    // Looked up on each send, so a file can be named or changed while ports are open. For port 3
    // the key is music.virtualCapture.3.
    if (const std::optional<std::string> file = VYGetUserDefault(key.c_str()); file && !file->empty()) {
        // Opened and closed for each message, so the line has been handed to the system by the
        // time the send returns. A note might read 1234 90 3C 40. A file that cannot be opened is
        // skipped, and the message is still captured in memory.
        if (FILE* f = std::fopen(file->c_str(), "a")) {
            std::fprintf(f, "%llu", static_cast<unsigned long long>(m.microseconds));
            for (uint8_t b : m.bytes) std::fprintf(f, " %02X", b);
            std::fprintf(f, "\n");
            std::fclose(f);
        }
    }
    // Moved only now because the file output above still reads the message.
    c.ports[portIndex - 1].push_back(std::move(m));
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kVirtualMIDISelectors[] = {
    CANDO,
    ROW(ComponentClose, VMClose),
    ROW(ComponentOpen, VMOpen),
    ROW(VYMIDIGetMIDIPorts, VMGetPorts),
    ROW(VYMIDIUseSendPort, VMUseSendPort),
    ROW(VYMIDISendMIDI, VMSendMIDI),
};
// clang-format on
constexpr SelectorRange kVirtualMIDIRanges[] = {{4, kSelectorRefuse}};
constexpr SelectorTable kVirtualMIDITable{kVirtualMIDISelectors, 3, kVirtualMIDIRanges};

VYStatus VirtualMIDIEntry(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kVirtualMIDITable>(params, storage);
}

// Stops at the first failure and returns its status; components registered before it stay
// registered.
VYStatus RegisterAll() {
    ComponentRegistration r{};
    r.description = {kMIDIComponentType, kVYVirtualMIDISubType, kVistrelManufacturer, 0, 0};
    r.entry = VirtualMIDIEntry;
    r.name = "Vistrel Virtual MIDI";
    r.info = "MIDI output ports that record what they are sent";
    r.version = 0x00010000;
    r.sourceFolder = "host/midi";
    VYStatus err = kErrNone;
    if (!RegisterComponentWithEntry(r, &err)) return err;
    if (VYStatus e = VYRegisterALSAMIDIComponent()) return e;
    return VYRegisterGMDevice();
}

}  // namespace

VYStatus VYRegisterHostMIDIComponents() { return VYHostInitialize(RegisterAll); }

// Replaces the contents of the caller's vector with a copy and leaves the capture in place, so
// repeated reads return the earlier messages again until a clear.
VYStatus VYVirtualMIDICopyCapture(SInt32 port, std::vector<VYMIDICapturedMessage>* messages) {
    if (port < 1 || port > kMaxPorts || !messages) return kErrParam;
    Captures& c = AllCaptures();
    std::lock_guard<std::mutex> hold(c.lock);
    *messages = c.ports[port - 1];
    return kErrNone;
}

// Empties the list in memory only; a capture file keeps its lines. A message that arrives between
// a copy and a clear is dropped without having been in the copy.
VYStatus VYVirtualMIDIClearCapture(SInt32 port) {
    if (port < 1 || port > kMaxPorts) return kErrParam;
    Captures& c = AllCaptures();
    std::lock_guard<std::mutex> hold(c.lock);
    c.ports[port - 1].clear();
    return kErrNone;
}
