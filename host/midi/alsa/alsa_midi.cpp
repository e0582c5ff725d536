/*
 * Lists the ALSA sequencer's writable ports as big-endian records in a handle and sends MIDI
 * packets to the ones the caller has opened. The calls build on each other: AMGetPorts stores the
 * list, AMUseSendPort takes a 1-based index into that stored list and subscribes to the port, and
 * AMSendMIDI accepts only an index that was opened this way. One mutex per instance covers the
 * stored list, the opened indexes and the encoder during those three calls. Encode turns raw bytes
 * into sequencer events for both AMSendMIDI and VYALSAMIDIRoundTrip, so the round trip exercises
 * the same encoding without opening a sequencer.
 */
#include "host/midi/alsa/alsa_midi.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/midi_glue.h"
#include "host/memory/memory.h"

namespace {

// libasound reports what it could not do on standard error unless given a handler; the component
// answers statuses instead (the same quiet handler the sound devices install).
void QuietErrors(const char*, int, const char*, int, const char*, ...) {}

struct ALSAPort {
    int client = 0, port = 0;
    std::string name;
};

// Open and close run without the lock; the list, open and send calls take it. The sequencer handle
// and the encoder are owned here and released in AMClose.
struct ALSAMIDIInstance {
    ComponentInstance self = nullptr;
    snd_seq_t* seq = nullptr;
    int ourClient = -1;
    int ourPort = -1;
    std::mutex lock;
    std::vector<ALSAPort> ports;      // the output list last handed out
    std::vector<int> subscribed;      // 1-based indexes of ports opened for sending
    snd_midi_event_t* encoder = nullptr;
};

// Walks the clients and, inside each, its ports. The result is empty when no sequencer was opened.
std::vector<ALSAPort> ListPorts(ALSAMIDIInstance& g) {
    std::vector<ALSAPort> out;
    if (!g.seq) return out;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    // The alloca macros take stack memory that lasts until this function returns, so they belong
    // outside the loops, and nothing that points into them may be returned. The port name is
    // copied into a std::string before the next query overwrites the record.
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // Each query moves to the next higher number after the one in the record, so -1 starts before
    // client 0. The port search below is restarted with -1 for every client for the same reason.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(g.seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == SND_SEQ_CLIENT_SYSTEM || id == g.ourClient) continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(g.seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            const unsigned want = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            // Both bits must be set: a port that can be written but not subscribed to would make
            // the connect in AMUseSendPort fail.
            if ((caps & want) != want) continue;
            out.push_back({id, snd_seq_port_info_get_port(port), snd_seq_port_info_get_name(port)});
        }
    }
    return out;
}

VYStatus AMOpen(ALSAMIDIInstance*, ComponentInstance self) {
    ALSAMIDIInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    static std::once_flag quiet;
    // The error handler belongs to the whole process, not to an instance, so it is installed once,
    // and before the first snd_seq_open that could print.
    std::call_once(quiet, [] { snd_lib_error_set_handler(QuietErrors); });
    // Without a sequencer the component stays open with no ports.
    if (snd_seq_open(&g->seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0) {
        // The null pointer is the mark the other calls test: ListPorts then returns nothing, and
        // opening or sending answers kErrParam.
        g->seq = nullptr;
        return kErrNone;
    }
    snd_seq_set_client_name(g->seq, "Vistrel");
    g->ourClient = snd_seq_client_id(g->seq);
    return kErrNone;
}

VYStatus AMClose(ALSAMIDIInstance* g, ComponentInstance self) {
    if (g) {
        // Freed by hand because both come from libasound; this has to happen before the globals
        // that hold the pointers are disposed. Closing the sequencer also removes our port and its
        // subscriptions.
        if (g->encoder) snd_midi_event_free(g->encoder);
        if (g->seq) snd_seq_close(g->seq);
    }
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus AMGetPorts(ALSAMIDIInstance* g, Handle* inputPorts, Handle* outputPorts) {
    if (!g) return -1;
    // There are no input ports to offer, so the input list is a zeroed header, which reads as a
    // count of 0.
    if (inputPorts && !(*inputPorts = NewHandleClear(kVYMIDIPortListHeader))) return MemErrorOr(kErrMemFull);
    if (!outputPorts) return kErrNone;
    std::lock_guard<std::mutex> hold(g->lock);
    // The stored list is replaced on each request for outputs, and the indexes of later calls are
    // looked up in it.
    g->ports = ListPorts(*g);
    // The count goes into a 16-bit field, so it is held to 32767, the largest value that is also
    // positive when read as signed.
    const size_t count = std::min<size_t>(g->ports.size(), 0x7FFF);
    Handle h = NewHandleClear(static_cast<Size>(kVYMIDIPortListHeader + kVYMIDIPortRecordSize * count));
    if (!h) return MemErrorOr(kErrMemFull);
    auto* p = reinterpret_cast<uint8_t*>(*h);
    StoreBE16(p, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        uint8_t* r = p + kVYMIDIPortListHeader + kVYMIDIPortRecordSize * i;
        StoreBE32(r + kSCClientID, static_cast<uint32_t>(g->ports[i].client));
        StoreBE32(r + kSCInputPortID, static_cast<uint32_t>(g->ports[i].port));
        StoreBE32(r + kSCMIDIChannel, 1);
        StoreBE32(r + kSCFlags, kVYMIDIPortFamilyALSA);
        // The name is stored as a length byte followed by its characters, cut to
        // kVYMIDIPortNameMax so that it stays within its record.
        const size_t n = std::min(g->ports[i].name.size(), kVYMIDIPortNameMax);
        r[kVYMIDIPortName] = static_cast<uint8_t>(n);
        std::memcpy(r + kVYMIDIPortName + 1, g->ports[i].name.data(), n);
    }
    *outputPorts = h;
    return kErrNone;
}

VYStatus AMUseSendPort(ALSAMIDIInstance* g, SInt32 portIndex, SInt32 inUse) {
    if (!g) return -1;
    std::lock_guard<std::mutex> hold(g->lock);
    if (!g->seq || portIndex < 1 || static_cast<size_t>(portIndex) > g->ports.size()) return kErrParam;
    const ALSAPort& dest = g->ports[static_cast<size_t>(portIndex) - 1];
    // Our own port is made at the first use and shared by all destinations. It needs the read
    // capabilities because it is the source side of each subscription.
    if (g->ourPort < 0) {
        g->ourPort = snd_seq_create_simple_port(g->seq, "Vistrel MIDI out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (g->ourPort < 0) return kErrParam;
    }
    if (inUse) {
        if (snd_seq_connect_to(g->seq, g->ourPort, dest.client, dest.port) < 0) return kErrParam;
        // Recorded only after the connect succeeded, since this list is what permits AMSendMIDI to
        // send.
        g->subscribed.push_back(portIndex);
    } else {
        // The result is ignored, so a destination that has already gone away can still be closed.
        // The erase drops every entry with this index, not just one.
        snd_seq_disconnect_to(g->seq, g->ourPort, dest.client, dest.port);
        std::erase(g->subscribed, portIndex);
    }
    return kErrNone;
}

// Encodes the bytes into events, handing each complete one to `deliver`; the number of events.
template <class F>
int Encode(snd_midi_event_t* encoder, const uint8_t* bytes, size_t size, F deliver) {
    // Drops any half-finished message left by an earlier call, so each packet is parsed from a
    // clean start.
    snd_midi_event_reset_encode(encoder);
    int events = 0;
    size_t pos = 0;
    while (pos < size) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        // Returns the number of bytes used, at most one event's worth. For 90 3C 40 80 3C 00 the
        // loop runs twice, using 3 bytes each time, and the function returns 2.
        const long used = snd_midi_event_encode(encoder, bytes + pos, static_cast<long>(size - pos), &ev);
        if (used <= 0) break;
        pos += static_cast<size_t>(used);
        // The bytes were taken but do not complete a message yet, so there is nothing to deliver
        // or count.
        if (ev.type == SND_SEQ_EVENT_NONE) continue;
        ++events;
        // The event may point into the encoder's buffer, as system exclusive data does, so deliver
        // has to finish with it before returning.
        deliver(ev);
    }
    return events;
}

VYStatus AMSendMIDI(ALSAMIDIInstance* g, SInt32 portIndex, const MusicMIDIPacket* packet) {
    if (!g) return -1;
    if (!packet || packet->length > kMusicMIDIPacketMaxData) return kErrParam;
    std::lock_guard<std::mutex> hold(g->lock);
    if (!g->seq || std::find(g->subscribed.begin(), g->subscribed.end(), portIndex) == g->subscribed.end())
        return kErrParam;
    // Made at the first send and kept for the instance's life.
    if (!g->encoder) {
        if (snd_midi_event_new(kMusicMIDIPacketMaxData, &g->encoder) < 0) return kErrMemFull;
        snd_midi_event_no_status(g->encoder, 1);
    }
    const ALSAPort& dest = g->ports[static_cast<size_t>(portIndex) - 1];
    VYStatus err = kErrNone;
    Encode(g->encoder, packet->data, packet->length, [&](snd_seq_event_t& ev) {
        snd_seq_ev_set_source(&ev, g->ourPort);
        // Addressed to this one destination rather than to all subscribers; otherwise a packet for
        // one opened port would reach every opened port.
        snd_seq_ev_set_dest(&ev, dest.client, dest.port);
        snd_seq_ev_set_direct(&ev);
        // A failed event does not stop the ones after it; the packet still reports kErrParam at
        // the end. An empty packet yields no events and succeeds.
        if (snd_seq_event_output_direct(g->seq, &ev) < 0) err = kErrParam;
    });
    return err;
}

// clang-format off
constexpr SelectorEntry kALSAMIDISelectors[] = {
    CANDO,
    ROW(ComponentClose, AMClose),
    ROW(ComponentOpen, AMOpen),
    ROW(VYMIDIGetMIDIPorts, AMGetPorts),
    ROW(VYMIDIUseSendPort, AMUseSendPort),
    ROW(VYMIDISendMIDI, AMSendMIDI),
};
// clang-format on
constexpr SelectorRange kALSAMIDIRanges[] = {{4, kSelectorRefuse}};
constexpr SelectorTable kALSAMIDITable{kALSAMIDISelectors, 3, kALSAMIDIRanges};

VYStatus ALSAMIDIEntry(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kALSAMIDITable>(params, storage);
}

}  // namespace

VYStatus VYRegisterALSAMIDIComponent() {
    ComponentRegistration r{};
    r.description = {kMIDIComponentType, kVYALSAMIDISubType, kVistrelManufacturer, 0, 0};
    r.entry = ALSAMIDIEntry;
    r.name = "ALSA sequencer MIDI";
    r.info = "MIDI output ports of the ALSA sequencer";
    r.version = 0x00010000;
    r.sourceFolder = "host/midi/alsa";
    VYStatus err = kErrNone;
    if (!RegisterComponentWithEntry(r, &err)) return err;
    return kErrNone;
}

// The decoded vector is required and is emptied first, while events may be null.
VYStatus VYALSAMIDIRoundTrip(const uint8_t* bytes, size_t size, std::vector<uint8_t>* decoded, int* events) {
    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    if (snd_midi_event_new(kMusicMIDIPacketMaxData, &encoder) < 0) return kErrMemFull;
    if (snd_midi_event_new(kMusicMIDIPacketMaxData, &decoder) < 0) {
        snd_midi_event_free(encoder);
        return kErrMemFull;
    }
    snd_midi_event_no_status(encoder, 1);
    // Without running status each decoded message carries its own status byte, so two notes on one
    // channel come back as six bytes, not five.
    snd_midi_event_no_status(decoder, 1);
    decoded->clear();
    const int n = Encode(encoder, bytes, size, [&](snd_seq_event_t& ev) {
        unsigned char out[kMusicMIDIPacketMaxData];
        const long got = snd_midi_event_decode(decoder, out, sizeof out, &ev);
        if (got > 0) decoded->insert(decoded->end(), out, out + got);
    });
    if (events) *events = n;
    snd_midi_event_free(encoder);
    snd_midi_event_free(decoder);
    // Empty input counts as success with 0 events. Bytes after the last complete message do not
    // cause an error as long as one event was made.
    return n > 0 || size == 0 ? kErrNone : kErrParam;
}
