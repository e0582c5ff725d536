/*
 * Connects music devices that play through MIDI to output buses and sends packets over them. A
 * port list gathered from the installed MIDI components is kept in the process storage; a device's
 * connection bytes are looked up there to find the component and port index it needs. Rebuilding
 * matches the bus slots to the current devices, releasing unused ones before connecting new ones.
 * Sending takes a bus pointer as its reference and relies on the bus's gone flag, mutex and send
 * counter to stay clear of a release running at the same time.
 */
#include "music/noteallocator/midi_bus.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/midi_glue.h"
#include "host/memory/memory.h"

namespace music {

namespace {

NAPortEntry* Entries(Handle list) { return reinterpret_cast<NAPortEntry*>(*list + kNAPortListEntries); }
int16_t Count(Handle list) { return reinterpret_cast<NAMIDIPortListHeader*>(*list)->count; }

// The device needs a component, the MIDI bus flag in its description and a nonzero client ID; a
// zero client ID means no port is looked up for it.
bool MIDIDriven(const MusicDevice& d) {
    return d.component && (LoadBE32(d.description.bytes + kSDFlags) & kNADescriptionMIDIBus) &&
           LoadBE32(d.connections.bytes + kSCClientID) != 0;
}

// Skips the bus itself by address, so it can be asked while that bus still holds the instance.
bool InstanceShared(const NAProcessStorage& ps, const MIDIOutputBus& bus) {
    for (const MIDIOutputBus& other : ps.buses)
        if (&other != &bus && other.midiInstance == bus.midiInstance) return true;
    return false;
}

// Lets a bus go: no sender is inside it when its port, instance and mutex go.
void ReleaseBus(NAProcessStorage& ps, MIDIOutputBus& bus) {
    // The flag goes up first so that later senders turn back. Taking and returning the mutex then
    // waits out a sender already holding it, and the counter loop waits for those that have
    // entered but not yet left. Destroying the mutex before the counter reaches zero could pull it
    // from under a sender.
    bus.gone.store(true);
    VYMLMutex mutex = bus.mutex.load();
    if (mutex) {
        VYMLGrabMutex(mutex);
        VYMLReturnMutex(mutex);
    }
    while (bus.sendsInProgress.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    VYMIDIUseSendPort(bus.midiInstance, bus.portIndex, 0);
    // Buses on different ports of one component share an instance, so it is closed with the last
    // of them.
    if (!InstanceShared(ps, bus)) CloseComponent(bus.midiInstance);
    bus.mutex.store(nullptr);
    VYMLDestroyMutex(mutex);
    bus.midiComponent = nullptr;
    bus.midiInstance = nullptr;
    bus.portIndex = 0;
}

// Claims the first slot without an instance. No matching port and no free slot both answer
// kErrNANoMIDIPort, and `out` stays null on every failure.
VYStatus ConnectBus(NAProcessStorage& ps, const uint8_t* connections, MIDIOutputBus** out) {
    *out = nullptr;
    if (!ps.portList)
        if (VYStatus err = NABuildPortList(ps)) return err;
    const NAPortEntry* port = NAFindPort(ps, connections);
    if (!port) return kErrNANoMIDIPort;
    MIDIOutputBus* bus = nullptr;
    for (MIDIOutputBus& b : ps.buses)
        if (!b.midiInstance) {
            bus = &b;
            break;
        }
    if (!bus) return kErrNANoMIDIPort;
    VYMLMutex mutex = VYMLCreateMutex();
    if (!mutex) return kErrMemFull;
    ComponentInstance instance = nullptr;
    // An instance already open for this component is reused; a new one is opened when no bus has
    // it.
    for (const MIDIOutputBus& b : ps.buses)
        if (b.midiInstance && b.midiComponent == port->component) instance = b.midiInstance;
    if (!instance && OpenAComponent(port->component, &instance) != kErrNone) {
        VYMLDestroyMutex(mutex);
        return kErrNANoMIDIPort;
    }
    bus->midiComponent = port->component;
    bus->midiInstance = instance;
    bus->portIndex = port->index;
    std::memset(bus->reserved, 0, sizeof bus->reserved);
    std::memset(bus->assigned, 0, sizeof bus->assigned);
    if (VYStatus err = VYMIDIUseSendPort(instance, bus->portIndex, 1)) {
        bus->midiComponent = nullptr;
        bus->midiInstance = nullptr;
        if (!InstanceShared(ps, *bus)) CloseComponent(instance);
        VYMLDestroyMutex(mutex);
        return err;
    }
    // A sender needs both a mutex and a lowered gone flag, so the flag is cleared last, once the
    // slot is filled in.
    bus->mutex.store(mutex);
    bus->gone.store(false);
    *out = bus;
    return kErrNone;
}

}  // namespace

// Replaces the old list, which is disposed first: if the new handle can't be made, the storage is
// left with no list. A component that won't open or list its ports is passed over without failing
// the build.
VYStatus NABuildPortList(NAProcessStorage& ps) {
    if (ps.portList) DisposeHandle(ps.portList), ps.portList = nullptr;
    Handle list = NewHandleClear(static_cast<Size>(kNAPortListEntries));
    if (!list) return kErrMemFull;
    const ComponentDescription looking{kMIDIComponentType, 0, 0, 0, 0};
    size_t count = 0;
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentInstance mc = nullptr;
        if (OpenAComponent(c, &mc) != kErrNone) continue;
        Handle inputs = nullptr, outputs = nullptr;
        const VYStatus err = VYMIDIGetMIDIPorts(mc, &inputs, &outputs);
        CloseComponent(mc);
        if (inputs) DisposeHandle(inputs);
        if (err == kErrNone && outputs) {
            // The count is taken only as far as the handle holds whole records.
            const Size size = GetHandleSize(outputs);
            size_t ports = 0;
            if (size >= static_cast<Size>(kVYMIDIPortListHeader)) {
                ports = VYMIDIPortListCount(reinterpret_cast<const uint8_t*>(*outputs));
                // Rounds down: bytes for two and a half records after the header allow 2 ports,
                // whatever count the header states.
                const size_t whole = (static_cast<size_t>(size) - kVYMIDIPortListHeader) / kVYMIDIPortRecordSize;
                if (ports > whole) ports = whole;
            }
            // The total must fit the header's signed 16-bit count. With 32760 entries held and 10
            // more offered, 7 are taken.
            if (count + ports > 0x7FFF) ports = 0x7FFF - count;
            SetHandleSize(list, static_cast<Size>(kNAPortListEntries + sizeof(NAPortEntry) * (count + ports)));
            // If the list can't grow, this component's ports are dropped and `count` stays as it
            // was.
            if (MemError() == kErrNone) {
                for (size_t i = 0; i < ports; ++i) {
                    // The list is dereferenced again for each entry, since resizing may have moved
                    // its block.
                    NAPortEntry& e = Entries(list)[count + i];
                    std::memcpy(e.record, *outputs + kVYMIDIPortListHeader + kVYMIDIPortRecordSize * i,
                                kVYMIDIPortRecordSize);
                    // The name's length byte is capped in the copy, so later readers of the entry
                    // stay within the name field.
                    if (e.record[kVYMIDIPortName] > kVYMIDIPortNameMax) e.record[kVYMIDIPortName] = kVYMIDIPortNameMax;
                    e.component = c;
                    // Port indexes start from 1 within each component, not across the list.
                    e.index = static_cast<int32_t>(i + 1);
                }
                count += ports;
            }
        }
        if (outputs) DisposeHandle(outputs);
    }
    reinterpret_cast<NAMIDIPortListHeader*>(*list)->count = static_cast<int16_t>(count);
    ps.portList = list;
    return kErrNone;
}

// Either output may be null to skip it. The input list is a bare zeroed header, so it reports no
// ports. The output list holds the port records without our component and index, and is still
// handed out, with a count of 0, when building the port list failed.
VYStatus NAGetMIDIPortLists(NAProcessStorage& ps, Handle* inputPorts, Handle* outputPorts) {
    VYStatus err = kErrNone;
    if (outputPorts && !ps.portList) err = NABuildPortList(ps);
    if (inputPorts) *inputPorts = NewHandleClear(kVYMIDIPortListHeader);
    if (outputPorts) {
        const size_t count = ps.portList ? static_cast<size_t>(Count(ps.portList)) : 0;
        Handle h = NewHandleClear(static_cast<Size>(kVYMIDIPortListHeader + kVYMIDIPortRecordSize * count));
        if (!h) {
            *outputPorts = NewHandle(0);
        } else {
            StoreBE16(*h, static_cast<uint16_t>(count));
            for (size_t i = 0; i < count; ++i)
                std::memcpy(*h + kVYMIDIPortListHeader + kVYMIDIPortRecordSize * i, Entries(ps.portList)[i].record,
                            kVYMIDIPortRecordSize);
            *outputPorts = h;
        }
    }
    return err;
}

// Compares the low four flag bits, the client ID and the input port ID; the first match wins. The
// result points into the list's block and is void once the list is rebuilt.
const NAPortEntry* NAFindPort(NAProcessStorage& ps, const uint8_t* c) {
    if (!ps.portList) return nullptr;
    const int16_t count = Count(ps.portList);
    for (int16_t i = 0; i < count; ++i) {
        const NAPortEntry& e = Entries(ps.portList)[i];
        if ((LoadBE32(e.record + kSCFlags) & 0xF) == (LoadBE32(c + kSCFlags) & 0xF) &&
            LoadBE32(e.record + kSCClientID) == LoadBE32(c + kSCClientID) &&
            LoadBE32(e.record + kSCInputPortID) == LoadBE32(c + kSCInputPortID))
            return &e;
    }
    return nullptr;
}

VYStatus NARebuildBuses(NAProcessStorage& ps) {
    auto portOf = [&](const MusicDevice& d) -> const NAPortEntry* {
        if (!ps.portList && NABuildPortList(ps) != kErrNone) return nullptr;
        return NAFindPort(ps, d.connections.bytes);
    };
    // Releasing comes first so that the freed slots are there for devices that need a new bus
    // below.
    for (MIDIOutputBus& bus : ps.buses) {
        if (!bus.midiInstance) continue;
        bool used = false;
        for (int32_t i = 0; i < ps.deviceSlots && !used; ++i) {
            const MusicDevice* d = ps.devices[i];
            if (!d || !MIDIDriven(*d)) continue;
            const NAPortEntry* port = portOf(*d);
            used = port && port->component == bus.midiComponent && port->index == bus.portIndex;
        }
        if (!used) ReleaseBus(ps, bus);
    }
    // Reservations are worked out afresh from the devices on each rebuild, while `assigned` is
    // cleared when a slot is connected.
    for (MIDIOutputBus& bus : ps.buses) std::memset(bus.reserved, 0, sizeof bus.reserved);
    VYStatus result = kErrNone;
    for (int32_t i = 0; i < ps.deviceSlots; ++i) {
        MusicDevice* d = ps.devices[i];
        if (!d || !MIDIDriven(*d)) continue;
        MIDIOutputBus* bus = nullptr;
        if (const NAPortEntry* port = portOf(*d))
            for (MIDIOutputBus& b : ps.buses)
                if (b.midiInstance && b.midiComponent == port->component && b.portIndex == port->index) {
                    bus = &b;
                    break;
                }
        if (!bus) result = ConnectBus(ps, d->connections.bytes, &bus);
        d->bus = bus;
        if (!bus) continue;
        const uint32_t flags = LoadBE32(d->description.bytes + kSDFlags);
        if (flags & 0x100) {
            // Channels count from 1 here and the array from 0: channel 10 marks reserved[9].
            // Values outside 1 to 16 are ignored.
            const int32_t channel = static_cast<int32_t>(LoadBE32(d->connections.bytes + kSCMIDIChannel));
            if (channel >= 1 && channel <= 16) bus->reserved[channel - 1] = 1;
        }
        if (!(flags & 0x80)) {
            // Bit 0 stands for the first channel: a combined mask of 0x201 marks reserved[0] and
            // reserved[9].
            const uint32_t mask = LoadBE32(d->description.bytes + kSDChannelMask) |
                                  LoadBE32(d->description.bytes + kSDDrumChannelMask);
            for (int c = 0; c < 16; ++c)
                if (mask & (1u << c)) bus->reserved[c] = 1;
        }
    }
    return result;
}

void NAReleaseAllBuses(NAProcessStorage& ps) {
    for (MIDIOutputBus& bus : ps.buses)
        if (bus.midiInstance) ReleaseBus(ps, bus);
}

// Answers success without sending when the thread is closing, and kErrNANoMIDIPort when the bus is
// gone or has no mutex.
VYStatus NAMusicSend(ComponentInstance, RefConType refCon, MusicMIDIPacket* packet) {
    if (NAThreadIsClosing()) return kErrNone;
    auto* bus = reinterpret_cast<MIDIOutputBus*>(refCon);
    if (!bus || !packet) return kErrNANoMIDIPort;
    // Counted before the mutex is read, so a release that sees zero knows no earlier sender still
    // holds the pointer.
    bus->sendsInProgress.fetch_add(1);
    VYStatus err = kErrNANoMIDIPort;
    VYMLMutex mutex = bus->mutex.load();
    if (!bus->gone.load() && mutex) {
        VYMLGrabMutex(mutex);
        // The flag is read again because a release may have raised it while this sender waited for
        // the mutex.
        if (!bus->gone.load() && bus->midiInstance) err = VYMIDISendMIDI(bus->midiInstance, bus->portIndex, packet);
        VYMLReturnMutex(mutex);
    }
    bus->sendsInProgress.fetch_sub(1);
    return err;
}

}  // namespace music
