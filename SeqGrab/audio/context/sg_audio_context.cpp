// The audio capture context model: the two data-object classes, the process-wide list of shared states,
// creation and finalization of clients, the message protocol with its property table, property
// listeners, the actions, and reading the capture ring.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "SeqGrab/audio/context/sg_audio_context_internal.h"
#include "host/audio/audio_device.h"
#include "host/bedrock/bknumber.h"
#include "host/interfaces/audio_unit_glue.h"

namespace sgaudio {
namespace {

// Value types of the message entries. GetProperty and SetProperty report them back to the sender,
// and ReadEntries accepts a creation entry only if its type matches.
constexpr UInt32 kTypeString = FourCC("bkst");
constexpr UInt32 kTypeBool = FourCC("bool");
constexpr UInt32 kTypeFormat = FourCC("asbd");
constexpr UInt32 kTypeMap = FourCC("lng#");
constexpr UInt32 kTypeCallback = FourCC("iclb");
constexpr UInt32 kTypeUInt32 = FourCC("ui32");
constexpr UInt32 kTypeThread = FourCC("thrd");
constexpr UInt32 kTypeCode = FourCC("code");
constexpr UInt32 kTypeArray = FourCC("bkar");
constexpr UInt32 kTypeDictionary = FourCC("bkdr");
constexpr UInt32 kTypeConstant = FourCC("cnst");

// The process-wide list of shared states. Lock order: the list's lock before any state's mutex.
std::mutex gListLock;
// Construct looks here for a live state of the same device before making one, so contexts on one
// device share a state. The pointers are valid only under gListLock.
std::vector<State*> gContexts;
uintptr_t gDeviceListToken = 0;  // the client data of the installed 'dev#' listener; 0 when none
// Each installation of the listener gets a new number, so a late call from an earlier installation
// can be told apart. It starts at 1 because 0 means none.
uintptr_t gNextToken = 1;

// Holds the state's mutex for a scope. The state must outlive the guard, since the destructor
// still reads it.
struct Held {
    explicit Held(State* s) : state(s) { VYMLGrabMutex(state->mutex); }
    ~Held() { VYMLReturnMutex(state->mutex); }
    State* state;
};

// An instance's data is nothing but a State pointer, copied out by memcpy. The mutex is not taken,
// so a caller that goes on to the client lists must take it.
State* StateOf(VYDataObjectRef instance) {
    if (!instance) return nullptr;
    void* data = VYDataObjectGetData(instance);
    if (!data) return nullptr;
    State* state = nullptr;
    std::memcpy(&state, data, sizeof state);
    return state;
}

// A client waiting for removal has a null instance and so is no longer found.
Client* FindRecord(Client* list, VYDataObjectRef instance) {
    for (Client* c = list; c; c = c->next)
        if (c->instance == instance) return c;
    return nullptr;
}

// Construct puts an instance in one of the two lists, so one of the two records is normally null.
// The lists may change, so the state's mutex must be held.
Caller CallerOf(State* state, VYDataObjectRef instance) {
    return {state, FindRecord(state->inputClients, instance), FindRecord(state->outputClients, instance)};
}

void Deliver(Client* list, UInt32 propertyID) {
    for (Client* c = list; c; c = c->next)
        for (size_t i = c->listeners.size(); i-- > 0;) {
            if (i >= c->listeners.size()) continue;
            const Listener l = c->listeners[i];
            if (l.propertyClass == kVYSGAudioContextPropertyClass && l.propertyID == propertyID)
                l.proc(c->instance, l.propertyClass, l.propertyID, l.refCon);
        }
}

VYStatus DeviceListChanged(UInt32, void* clientData) {
    std::lock_guard<std::mutex> hold(gListLock);
    // A call that was already on its way when its listener was given up carries an old token and
    // is ignored.
    if (reinterpret_cast<uintptr_t>(clientData) != gDeviceListToken) return kErrNone;
    // Takes each state's mutex while holding the list lock, which is the fixed lock order. The
    // client procedures therefore run with both locks held.
    for (size_t i = gContexts.size(); i-- > 0;) {
        Held held(gContexts[i]);
        NotifyListeners(gContexts[i], kVYSGAudioContextPropertyDevices, 2);
    }
    return kErrNone;
}

// Under the list lock. The 'dev#' listener goes with the last state; the caller removes it after
// unlocking (its procedure takes the list lock) when *removeToken is set.
void AddToList(State* state) {
    gContexts.push_back(state);
    // The first state installs the one listener that serves the whole process.
    if (gDeviceListToken == 0) {
        gDeviceListToken = gNextToken++;
        AudioHardwareAddPropertyListener(kSonorelHardwarePropertyDevices, DeviceListChanged,
                                         reinterpret_cast<void*>(gDeviceListToken));
    }
}
void RemoveFromList(State* state, uintptr_t* removeToken) {
    for (size_t i = 0; i < gContexts.size(); ++i)
        if (gContexts[i] == state) {
            gContexts.erase(gContexts.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    if (gContexts.empty() && gDeviceListToken != 0) {
        *removeToken = gDeviceListToken;
        // Cleared while the list lock is held, so a notification that arrives before the actual
        // removal finds no matching token.
        gDeviceListToken = 0;
    }
}

// Looks in both directions, because the device is shared by input and output: it may stop only
// when no client of another grabber runs.
bool OtherGrabberRunning(State* state, void* grabber) {
    for (Client* list : {state->inputClients, state->outputClients})
        for (Client* c = list; c; c = c->next)
            if (c->grabber != grabber && c->running.load()) return true;
    return false;
}
// Looks at a single direction, because input and output are initialized separately.
bool OtherGrabberInitialized(Client* list, void* grabber) {
    for (Client* c = list; c; c = c->next)
        if (c->grabber != grabber && c->initialized) return true;
    return false;
}

// There are two ways to place a grabber's readers. At the write node the next sequence number is
// not known, so ~0 is stored: FramesAvailable then reports nothing until it has found the start,
// and Read does not take it for an overrun. Otherwise reading begins at node 0 and expects
// sequence 1, as in a ring just cleared.
void PlaceReaders(State* state, void* grabber, bool atWriteNode) {
    Ring* ring = state->ring.load();
    const UInt32 node = ring && atWriteNode ? ring->writeNode.load(std::memory_order_acquire) : 0;
    for (Client* c = state->inputClients; c; c = c->next) {
        if (c->grabber != grabber) continue;
        c->readNode = node;
        c->framesRead = 0;
        c->expectedSequence = atWriteNode ? ~0ull : 1;
    }
}

// ---- Actions ---------------------------------------------------------------------------

VYStatus Initialize(State* state, Client* client) {
    // A null client means the instance has no record in this state. Repeating the call on an
    // initialized client does no harm.
    if (!client) return kErrParam;
    if (client->initialized) return kErrNone;
    VYStatus err;
    if (IsSoundMgr(state))
        err = client->isInput ? SoundMgrInitializeInput(state) : kVYSGErrDeviceCannotDoIt;
    else
        err = client->isInput ? SonorelInitializeInput(state) : SonorelInitializeOutput(state, client);
    if (err != kErrNone) return err;
    // Clients of one grabber and direction are initialized together, so the next of them returns
    // at once from the check above.
    for (Client* c = client->isInput ? state->inputClients : state->outputClients; c; c = c->next)
        if (c->grabber == client->grabber) c->initialized = true;
    // Audio captured earlier for other grabbers must not reach this one, so its readers begin
    // where the writer is now.
    if (client->isInput) PlaceReaders(state, client->grabber, true);
    return kErrNone;
}

VYStatus Start(State* state, Client* client) {
    if (!client) return kErrParam;
    // Starting does not require an earlier Initialize; it is done here when needed, and its error
    // ends the start.
    if (!client->initialized)
        if (VYStatus err = Initialize(state, client)) return err;
    if (client->running.load()) return kErrNone;
    UInt64 hostTime = 0;
    // Another grabber may already have the device going; then it is not started again and only the
    // clients' times are set.
    if (!state->running) {
        if (VYStatus err = IsSoundMgr(state) ? SoundMgrStartDevice(state, &hostTime)
                                             : SonorelStartDevice(state, &hostTime))
            return err;
    }
    // Nothing has supplied a time if the device was already running, so the clock is read now.
    if (hostTime == 0) hostTime = IsSoundMgr(state) ? SoundMgrHostTime() : SonorelDeviceHostTime(state);
    for (Client* list : {state->inputClients, state->outputClients})
        for (Client* c = list; c; c = c->next)
            if (c->grabber == client->grabber && !c->running.load()) {
                // The times are written before the atomic flag, so a thread that sees the client
                // running also sees its new start time. Clearing the stop time ends the limit that
                // FramesAvailable applies to a stopped client.
                c->startHostTime = hostTime;
                c->stopHostTime = 0;
                c->running.store(true);
            }
    return kErrNone;
}

VYStatus Stop(State* state, Client* client) {
    if (!client) return kErrParam;
    // Stopping something that does not run succeeds without effect.
    if (!state->running || !client->running.load()) return kErrNone;
    UInt64 hostTime = 0;
    // The device stops with the last running grabber. If stopping fails, the function returns
    // before touching the clients, so they still count as running.
    if (!OtherGrabberRunning(state, client->grabber)) {
        if (VYStatus err = IsSoundMgr(state) ? SoundMgrStopDevice(state, &hostTime)
                                             : SonorelStopDevice(state, &hostTime))
            return err;
        state->running = false;
    }
    if (hostTime == 0) hostTime = IsSoundMgr(state) ? SoundMgrHostTime() : SonorelDeviceHostTime(state);
    // Input and output clients of the grabber stop together and share one stop time, up to which
    // captured frames stay readable.
    for (Client* list : {state->inputClients, state->outputClients})
        for (Client* c = list; c; c = c->next)
            if (c->grabber == client->grabber && c->running.load()) {
                c->running.store(false);
                c->stopHostTime = hostTime;
            }
    return kErrNone;
}

VYStatus Uninitialize(State* state, Client* client) {
    if (!client) return kErrParam;
    // The device side must not be taken down under a running client, so it is stopped first, and a
    // failed stop leaves it initialized.
    if (client->running.load())
        if (VYStatus err = Stop(state, client)) return err;
    if (!client->initialized) return kErrNone;
    UninitializeDirection(state, client);
    return kErrNone;
}

// Allowed only between Initialize and Start, or after a stop. A running or uninitialized client
// gets kVYSGErrNotAllowedNow.
VYStatus Reset(State* state, Client* client) {
    if (!client) return kErrParam;
    if (client->running.load() || !client->initialized) return kVYSGErrNotAllowedNow;
    const bool others = OtherGrabberRunning(state, client->grabber);
    if (client->isInput) {
        // The ring and its sequence counter serve all grabbers, so they are cleared only when
        // nobody else is running.
        if (!others)
            if (Ring* ring = state->ring.load()) {
                for (UInt32 i = 0; i < ring->nodeCount; ++i) {
                    RingNode& n = ring->nodes[i];
                    // A sequence of 0 marks a node as empty for FramesAvailable. Both slots are
                    // cleared, so old contents do not show whichever one is selected.
                    n.slot[0].store(0);
                    n.slot[1].store(0);
                    n.selector.store(0, std::memory_order_release);
                    n.frameCount.store(0);
                    n.time = AudioTimeStamp{};
                }
                ring->writeNode.store(0, std::memory_order_release);
                state->sequence.store(0);
            }
        PlaceReaders(state, client->grabber, false);
    } else if (!others && !IsSoundMgr(state)) {
        SonorelResetMixer(state);
    }
    return kErrNone;
}

// An instance without a record gives a null client, which each action refuses with kErrParam.
VYStatus Action(State* state, VYDataObjectRef instance, UInt32 action) {
    const Caller caller = CallerOf(state, instance);
    Client* client = caller.Record();
    switch (action) {
        case kVYSGAudioContextActionInitialize:
            return Initialize(state, client);
        case kVYSGAudioContextActionUninitialize:
            return Uninitialize(state, client);
        case kVYSGAudioContextActionStart:
            return Start(state, client);
        case kVYSGAudioContextActionStop:
            return Stop(state, client);
        case kVYSGAudioContextActionReset:
            return Reset(state, client);
        default:
            return kVYDataObjectClassNotFound;
    }
}

// ---- Frames available and reading ------------------------------------------------------

UInt32 FramesAvailable(State* state, Client* client) {
    Ring* ring = state->ring.load();
    if (!client || !client->isInput || !client->initialized || !ring) return 0;
    if (client->readNode >= ring->nodeCount) return 0;
    // A nonzero start time means that the start has not yet been found in the ring.
    if (client->running.load() && client->startHostTime != 0) {
        // Skip what was captured before the start. The first node at or after it is read from, with its
        // own sequence number expected; while the newest node is still before the start, wait.
        UInt32 node = client->readNode;
        bool found = false;
        for (UInt32 k = 0; k <= ring->nodeCount; ++k) {
            const RingNode& n = ring->nodes[node];
            const UInt64 seq = n.Sequence();
            if (seq != 0 && n.time.mHostTime >= client->startHostTime) {
                found = true;
                break;
            }
            // Numbers that follow on without a gap mark the written part of the ring; the first
            // gap is its end. With a start at 1000 and nodes 7 at 900, 8 at 980 and 9 at 1010, the
            // walk stops at node 9 and expects sequence 9.
            const RingNode& next = ring->nodes[n.next];
            if (seq == 0 || next.Sequence() != seq + 1) break;
            node = n.next;
        }
        // Kept even when nothing was found, so the next call continues from the newest node
        // instead of walking the ring again.
        client->readNode = node;
        client->framesRead = 0;
        if (!found) return 0;
        // Marks the search as done, so it runs once per start.
        client->startHostTime = 0;
        client->expectedSequence = ring->nodes[node].Sequence();
        // The grabber's other input clients get the same place, so that reads by any of them begin
        // at the same moment.
        for (Client* c = state->inputClients; c; c = c->next)
            if (c != client && c->grabber == client->grabber) {
                c->readNode = client->readNode;
                c->framesRead = 0;
                c->startHostTime = 0;
                c->expectedSequence = client->expectedSequence;
            }
    }
    // A stopped client sees what was captured up to its stop, however often it asks (the next start
    // clears the stop time).
    const UInt64 stopTime = client->running.load() ? 0 : client->stopHostTime;
    const RingNode& first = ring->nodes[client->readNode];
    UInt64 seq = first.Sequence();
    // A number below the expected one means the writer has not come round to this node yet: with
    // 12 expected and 4 still there, nothing is available.
    if (seq < client->expectedSequence || seq == 0) return 0;
    // Host times are the device clock's: a node that starts at the stop holds what came after it.
    if (stopTime && first.time.mHostTime >= stopTime) return 0;
    // Subtracts what was read from this node, limited to its count so that the unsigned result
    // cannot wrap: 512 frames with 200 read leave 312.
    UInt64 frames = first.frameCount.load(std::memory_order_relaxed) - std::min(client->framesRead, first.frameCount.load());
    UInt32 node = first.next;
    // Adds the nodes that follow in unbroken sequence, visiting each at most once. With 312 frames
    // left in node 12, full nodes of 512 at 13 and 14, and an old node after them, the total is
    // 1336.
    for (UInt32 k = 1; k < ring->nodeCount; ++k) {
        const RingNode& n = ring->nodes[node];
        const UInt64 s = n.Sequence();
        if (s != seq + 1) break;
        if (stopTime && n.time.mHostTime >= stopTime) break;
        frames += n.frameCount.load(std::memory_order_relaxed);
        seq = s;
        node = n.next;
    }
    // The sum is kept in 64 bits and limited here, since the property is a 32-bit number.
    return static_cast<UInt32>(std::min<UInt64>(frames, 0xFFFFFFFFu));
}

// Called by Read between copying a node and checking its sequence number again, the one moment at
// which a refill by the writer matters.
VYSGAudioContextReadHook gReadHook = nullptr;
void* gReadHookRefCon = nullptr;

// Copies without stopping the writer. It notes the node's sequence number, copies, then compares
// the number again; if it changed, the copied frames are replaced by silence. The caller holds the
// mutex and has checked that client and buffers are not null.
VYStatus Read(State* state, Client* client, UInt32 frames, AudioTimeStamp* outTime, AudioBufferList* buffers) {
    Ring* ring = state->ring.load();
    if (!client->initialized || !ring || client->readNode >= ring->nodeCount) return kVYSGErrNotAllowedNow;
    // One destination buffer per map entry, or per ring channel without a map. Further buffers in
    // the list are left alone.
    const UInt32 outputs = client->hasMap ? static_cast<UInt32>(client->map.size()) : ring->channels;
    if (buffers->mNumberBuffers < outputs) return kErrParam;
    // Checks every destination before anything is written. Each buffer takes one channel of
    // floats, so 2048 bytes hold 512 frames.
    for (UInt32 b = 0; b < outputs; ++b)
        if (!buffers->mBuffers[b].mData || buffers->mBuffers[b].mDataByteSize / sizeof(float) < frames)
            return kErrParam;
    if (outTime) *outTime = ring->nodes[client->readNode].time;
    // Where each destination buffer reads from: a ring channel, or -1 for zeros (no allocation for the
    // channel counts devices have).
    SInt32 fixed[kSonorelDeviceMaxChannels];
    std::vector<SInt32> many;
    SInt32* source = fixed;
    if (outputs > kSonorelDeviceMaxChannels) {
        many.resize(outputs);
        source = many.data();
    }
    for (UInt32 b = 0; b < outputs; ++b) {
        if (!client->hasMap) {
            source[b] = static_cast<SInt32>(b);
            continue;
        }
        source[b] = -1;
        // The ring stores only the channels in use, in the order of mapInUse, so a device channel
        // must be turned into its position there. With mapInUse {0, 2, 3}, a client map of {3, -1}
        // gives {2, -1}. A channel not in use stays -1 and reads as zeros.
        for (size_t k = 0; k < state->mapInUse.size() && k < ring->channels; ++k)
            if (client->map[b] != -1 && state->mapInUse[k] == client->map[b]) source[b] = static_cast<SInt32>(k);
    }
    UInt32 done = 0;
    while (done < frames) {
        RingNode& node = ring->nodes[client->readNode];
        const UInt64 seq = node.Sequence();
        const UInt32 count = node.frameCount.load(std::memory_order_acquire);
        // Takes the smaller of what is still wanted and what the node has left, or 0 if the node
        // is used up.
        const UInt32 n = std::min(frames - done, count > client->framesRead ? count - client->framesRead : 0);
        if (n == 0) {
            // A node the driver's kind still fills is left once its successor is published.
            if (IsSoundMgr(state) && client->framesRead >= count &&
                ring->nodes[node.next].Sequence() == seq + 1) {
                // The successor carrying the next number shows that this node will not grow any
                // more, so reading goes on there.
                client->readNode = node.next;
                client->framesRead = 0;
                client->expectedSequence = seq + 1;
                continue;
            }
            break;  // the caller asked for more than 'frms' gave
        }
        // A node is a stretch of every channel's samples; the offset gives its first frame and
        // framesRead the part already consumed.
        const size_t from = static_cast<size_t>(node.frameOffset) + client->framesRead;
        for (UInt32 b = 0; b < outputs; ++b) {
            float* out = static_cast<float*>(buffers->mBuffers[b].mData) + done;
            if (source[b] < 0)
                std::memset(out, 0, n * sizeof(float));
            else
                std::memcpy(out, ring->Channel(static_cast<UInt32>(source[b])) + from, n * sizeof(float));
        }
        if (gReadHook) gReadHook(gReadHookRefCon);
        // The reader knew which number to expect and found another, so the writer has gone round
        // the ring. In a ring of 44 nodes, a reader expecting 12 would then find 56.
        const bool lapped = client->expectedSequence != ~0ull && seq != client->expectedSequence;
        if (lapped || node.Sequence() != seq) {
            // The writer refilled the node before or while it was copied (the reader fell more than the ring
            // behind): what came from it is not this time's.
            for (UInt32 b = 0; b < outputs; ++b)
                std::memset(static_cast<float*>(buffers->mBuffers[b].mData) + done, 0, n * sizeof(float));
            // The silence takes the place of the lost frames, so the caller still gets the length
            // it asked for; this counter, readable as a property, tells how much was lost.
            client->overrunFrames += n;
        }
        done += n;
        client->framesRead += n;
        if (lapped) client->expectedSequence = seq;  // the rest of this node is the newer data's
        // A driver's node may still be growing when its current frames are used up, so it is left
        // only after its successor is published. An audio device's node is left as soon as it is
        // read out.
        if (client->framesRead >= count &&
            (!IsSoundMgr(state) || ring->nodes[node.next].Sequence() == seq + 1)) {
            client->readNode = node.next;
            client->framesRead = 0;
            client->expectedSequence = seq + 1;
        }
    }
    // Reports what was really delivered: with 300 of 512 frames, each buffer says 1200 bytes and
    // the call returns kVYSGErrNotAllowedNow, though the 300 frames are valid.
    for (UInt32 b = 0; b < outputs; ++b) buffers->mBuffers[b].mDataByteSize = done * sizeof(float);
    return done == frames ? kErrNone : kVYSGErrNotAllowedNow;
}

// ---- Properties -------------------------------------------------------------------------

template <typename T>
void PutValue(std::vector<unsigned char>* out, const T& v) {
    // The vector ends up with exactly the bytes of the value, and HandleEntry takes the needed
    // size from its length.
    out->resize(sizeof v);
    std::memcpy(out->data(), &v, sizeof v);
}

// The type is set before the checks, so a sender learns it even when the value cannot be had.
// Without wantValue the call only measures: no object is created, but the value still gets its
// proper length. An object property puts a null pointer in the value as a placeholder, which
// HandleEntry replaces.
VYStatus GetProperty(const Caller& caller, UInt32 id, UInt32* type, std::vector<unsigned char>* value,
                     BKTypeRef* object, bool wantValue) {
    State* state = caller.state;
    Client* record = caller.Record();
    switch (id) {
        case kVYSGAudioContextPropertyDeviceUID:
            *type = kTypeString;
            // Made only when it will be delivered, because the receiver has to release it.
            if (wantValue) *object = BKStringCreateCopy(nullptr, state->uid);
            PutValue(value, static_cast<BKStringRef>(nullptr));
            return kErrNone;
        case kVYSGAudioContextPropertyFormat: {
            *type = kTypeFormat;
            if (caller.input) {
                AudioStreamBasicDescription f = caller.input->format;
                // The client sees as many channels as its own map has entries, whatever the device
                // delivers.
                if (caller.input->hasMap) f.mChannelsPerFrame = static_cast<UInt32>(caller.input->map.size());
                PutValue(value, f);
                return kErrNone;
            }
            // An output client has no format to report until one has been set.
            if (!caller.output || !caller.output->hasFormat) return kVYSGErrValueNotAvailable;
            PutValue(value, caller.output->format);
            return kErrNone;
        }
        case kVYSGAudioContextPropertyChannelMap: {
            *type = kTypeMap;
            if (!caller.input) return kVYDataObjectClassNotFound;
            // Without a map of its own the client receives the channels in use, so these are what
            // it is shown.
            const std::vector<SInt32>& map = caller.input->hasMap ? caller.input->map : state->mapInUse;
            value->resize(map.size() * sizeof(SInt32));
            if (!map.empty()) std::memcpy(value->data(), map.data(), value->size());
            return kErrNone;
        }
        case kVYSGAudioContextPropertyHardwarePlayThru:
            *type = kTypeBool;
            if (!caller.input) return kVYSGErrNoClientOfDirection;
            PutValue<UInt8>(value, caller.input->wantsHardware ? 1 : 0);
            return kErrNone;
        case kVYSGAudioContextPropertyInputCallback: {
            *type = kTypeCallback;
            if (!caller.input) return kVYSGErrNoClientOfDirection;
            VYSGAudioContextInputCallback cb{reinterpret_cast<VYSGAudioContextInputProc>(caller.input->proc),
                                             caller.input->refCon};
            PutValue(value, cb);
            return kErrNone;
        }
        case kVYSGAudioContextPropertyBufferFrames:
            *type = kTypeUInt32;
            if (!record) return kErrParam;
            PutValue<UInt32>(value, record->isInput ? state->inputFrames : state->outputFrames);
            return kErrNone;
        case kVYSGAudioContextPropertyFramesAvailable:
            *type = kTypeUInt32;
            // A size query answers 0 without asking, because FramesAvailable may move the reader.
            PutValue<UInt32>(value, wantValue ? FramesAvailable(state, caller.input) : 0);
            return kErrNone;
        case kVYSGAudioContextPropertyOverruns:
            *type = kTypeUInt32;
            if (!caller.input) return kVYSGErrNoClientOfDirection;
            PutValue<UInt32>(value, caller.input->overrunFrames);
            return kErrNone;
        case kVYSGAudioContextPropertyClientThread:
            *type = kTypeThread;
            PutValue(value, state->clientThread.load());
            return kErrNone;
        case kVYSGAudioContextPropertyInputSource:
        case kVYSGAudioContextPropertyOutputSource:
        case kVYSGAudioContextPropertyInputSources:
        case kVYSGAudioContextPropertyOutputSources: {
            const bool list = id == kVYSGAudioContextPropertyInputSources || id == kVYSGAudioContextPropertyOutputSources;
            const bool input = id == kVYSGAudioContextPropertyInputSource || id == kVYSGAudioContextPropertyInputSources;
            *type = list ? kTypeArray : kTypeCode;
            const UInt32 mask = list ? (input ? kVYSGAttrInputSources : kVYSGAttrOutputSources)
                                     : (input ? kVYSGAttrInputSource : kVYSGAttrOutputSource);
            // Read afresh from the device on each call, with a mask for this one attribute so that
            // the other queries it covers are skipped.
            BKDictionaryRef attributes = _VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(state->deviceID, mask);
            const OSType key = list ? (input ? kVYSGAttrKeyInputSources : kVYSGAttrKeyOutputSources)
                                    : (input ? kVYSGAttrKeyInputSource : kVYSGAttrKeyOutputSource);
            BKTypeRef v = VYSGAudioAttributeGetValue(attributes, key);
            VYStatus err = kErrNone;
            // Has an error of its own, so that Dispatch can go on with the remaining entries of
            // the message.
            if (!v) {
                err = kVYSGErrAttributeMissing;
            } else if (list) {
                // The list belongs to the dictionary released below, so it needs a reference of
                // its own to reach the sender.
                if (wantValue) *object = BKRetain(v);
                PutValue(value, static_cast<BKTypeRef>(nullptr));
            } else {
                SInt32 n = 0;
                VYSGAudioAttributeGetSInt32(attributes, key, &n);
                PutValue(value, static_cast<UInt32>(n));
            }
            BKRelease(attributes);
            return err;
        }
        default:
            // The remaining properties depend on the kind of device and are answered by its own
            // code.
            if (IsSoundMgr(state)) return SoundMgrGetProperty(caller, id, type, value, object, wantValue);
            return SonorelGetProperty(caller, id, type, value, object, wantValue);
    }
}

VYStatus SetProperty(const Caller& caller, UInt32 id, const void* data, UInt32 size, UInt32* type) {
    State* state = caller.state;
    // Longer data is accepted and its tail ignored. HandleEntry passes size 0 for null data, so
    // this test also keeps a null pointer from being read.
    auto need = [size](UInt32 n) { return size >= n; };
    switch (id) {
        case kVYSGAudioContextPropertyChannelMap: {
            *type = kTypeMap;
            if (!caller.input) return kErrParam;
            // Read finds ring channels by their position in mapInUse, so the map must not change
            // while input is initialized.
            if (state->inputInitialized.load()) return kVYSGErrNotAllowedNow;
            Client* c = caller.input;
            const std::vector<SInt32> oldMap = c->map;
            const bool oldHas = c->hasMap;
            // Whole entries only: 10 bytes give 2. Empty data removes the map, and the client then
            // gets the channels in use.
            c->map.assign(size / sizeof(SInt32), 0);
            if (!c->map.empty()) std::memcpy(c->map.data(), data, c->map.size() * sizeof(SInt32));
            c->hasMap = !c->map.empty();
            const std::vector<SInt32> oldInUse = state->mapInUse;
            // The channels in use are the union of the clients' maps, so a change by one client
            // can change the set for all of them.
            RecomputeMapInUse(state);
            if (VYStatus err = IsSoundMgr(state) ? kErrNone : SonorelApplyMapInUse(state, state->mapInUse)) {
                c->map = oldMap;
                c->hasMap = oldHas;
                state->mapInUse = oldInUse;
                return err;
            }
            return kErrNone;
        }
        case kVYSGAudioContextPropertyHardwarePlayThru:
            *type = kTypeBool;
            if (!caller.input) return kVYSGErrNoClientOfDirection;
            if (!need(1)) return kErrParam;
            // Only records the wish; nothing is switched here.
            caller.input->wantsHardware = *static_cast<const UInt8*>(data) != 0;
            return kErrNone;
        case kVYSGAudioContextPropertyInputCallback: {
            *type = kTypeCallback;
            if (!caller.input) return kVYSGErrNoClientOfDirection;
            if (!need(sizeof(VYSGAudioContextInputCallback))) return kErrParam;
            VYSGAudioContextInputCallback cb;
            std::memcpy(&cb, data, sizeof cb);
            caller.input->proc = reinterpret_cast<void*>(cb.proc);
            caller.input->refCon = cb.refCon;
            // The callbacks are kept in a separate snapshot, so a change to the client takes
            // effect only once it is published.
            PublishInputProcs(state);
            return kErrNone;
        }
        case kVYSGAudioContextPropertyClientThread: {
            *type = kTypeThread;
            if (!need(sizeof(VYThread))) return kErrParam;
            VYThread t;
            std::memcpy(&t, data, sizeof t);
            state->clientThread.store(t);
            return kErrNone;
        }
        default:
            if (IsSoundMgr(state)) return SoundMgrSetProperty(caller, id, data, size, type);
            return SonorelSetProperty(caller, id, data, size, type);
    }
}

VYStatus HandleEntry(State* state, VYDataObjectRef instance, UInt32 messageClass, UInt32 messageID,
                     VYDataObjectEntry* e) {
    e->reserved = 0;
    if (e->propertyClass != kVYSGAudioContextPropertyClass) return kVYDataObjectClassNotFound;
    // An action is sent as a "set" on the object itself, with the action code in the place of the
    // property ID.
    if (messageClass == kVYSGAudioContextMessageObject && messageID == kVYSGAudioContextMessageSet)
        return Action(state, instance, e->propertyID);
    if (messageClass != kVYSGAudioContextMessageProperty) return kVYDataObjectClassNotFound;
    const Caller caller = CallerOf(state, instance);
    if (messageID == kVYSGAudioContextMessageGet) {
        UInt32 type = 0;
        std::vector<unsigned char> value;
        BKTypeRef object = nullptr;
        // A null data pointer asks for the type and size only, which lets a sender learn the size
        // before it provides a buffer.
        const bool wantValue = e->data != nullptr;
        VYStatus err = GetProperty(caller, e->propertyID, &type, &value, &object, wantValue);
        if (type != 0) e->valueType = type;
        if (err != kErrNone && err != kVYSGErrAttributeMissing) {
            BKRelease(object);
            return err;
        }
        if (err == kVYSGErrAttributeMissing) return err;
        const UInt32 needed = static_cast<UInt32>(value.size());
        if (!e->data) {
            e->size = needed;
            return kErrNone;
        }
        // The sender learns the size it needs and can try again. The object is released because it
        // was not handed over.
        if (e->size < needed) {
            BKRelease(object);
            e->size = needed;
            return kVYSGErrBufferTooSmall;
        }
        // Fills the placeholder with the real pointer; from here on the reference belongs to the
        // sender.
        if (object) std::memcpy(value.data(), &object, sizeof object);
        if (needed) std::memcpy(e->data, value.data(), needed);
        e->size = needed;
        return kErrNone;
    }
    if (messageID == kVYSGAudioContextMessageSet) {
        UInt32 type = 0;
        // Null data counts as size 0 whatever the entry says, and SetProperty relies on that.
        VYStatus err = SetProperty(caller, e->propertyID, e->data, e->data ? e->size : 0, &type);
        if (type != 0) e->valueType = type;
        return err;
    }
    // These messages are recognised but not offered, so they get a different error from unknown
    // ones.
    if (messageID == FourCC("cnvt") || messageID == FourCC("comp") || messageID == FourCC("none"))
        return kErrUnimplemented;
    return kVYDataObjectClassNotFound;
}

// ---- The class slots --------------------------------------------------------------------

struct Creation {
    BKDictionaryRef attributes = nullptr;
    bool isInput = false;
    // Tells a missing direction from an explicit "output", as both leave isInput false.
    bool haveInput = false;
    void* grabber = nullptr;
};

// An entry counts only if its class, ID, type and size all fit; others are passed over in silence
// and show up as unset fields, which Construct refuses. If an entry is repeated, the last one
// wins.
Creation ReadEntries(const VYDataObjectEntryList* entries) {
    Creation c;
    if (!entries) return c;
    for (UInt32 i = 0; i < entries->count; ++i) {
        const VYDataObjectEntry& e = entries->entries[i];
        if (e.propertyClass != kVYSGAudioContextPropertyClass || !e.data) continue;
        if (e.propertyID == kVYSGAudioContextEntryAttributes && e.valueType == kTypeDictionary &&
            e.size == sizeof(BKDictionaryRef))
            std::memcpy(&c.attributes, e.data, sizeof c.attributes);
        else if (e.propertyID == kVYSGAudioContextEntryIsInput && e.valueType == kTypeBool && e.size == 1) {
            c.isInput = *static_cast<const UInt8*>(e.data) != 0;
            c.haveInput = true;
        } else if (e.propertyID == kVYSGAudioContextEntryGrabber && e.valueType == kTypeConstant &&
                   e.size == sizeof(void*))
            std::memcpy(&c.grabber, e.data, sizeof c.grabber);
    }
    return c;
}

void FreeState(State* state) {
    delete state;
}

// Joins the live state of the device or creates one, then adds a client for the instance. Both
// branches reach the client part with the state's mutex held. The instance data is written last,
// so it does not point to a state before the client is in its list.
VYStatus Construct(VYDataObjectRef instance, void* data, const VYDataObjectEntryList* entries) {
    const Creation c = ReadEntries(entries);
    if (!c.attributes || !c.grabber || !c.haveInput) return kErrParam;
    SInt32 id = 0;
    if (!VYSGAudioAttributeGetSInt32(c.attributes, kVYSGAttrKeyID, &id)) return kVYSGErrNoDevice;
    // Held to the end, so two creations for one device cannot each make a state, and Finalize
    // cannot take a state away between finding and joining it.
    std::lock_guard<std::mutex> list(gListLock);
    State* state = nullptr;
    // A state on its way out is passed over, so a new one is made for the same device meanwhile.
    for (State* s : gContexts)
        if (s->deviceID == static_cast<UInt32>(id) && !s->dying) state = s;
    bool enabledNow = false;
    bool created = false;
    if (!state) {
        state = new (std::nothrow) State;
        if (!state) return kErrMemFull;
        state->deviceID = static_cast<UInt32>(id);
        state->mutex = VYMLCreateMutex();
        if (!state->mutex) {
            delete state;
            return kErrMemFull;
        }
        // Nobody else can see the new state yet; taking the mutex here lets both branches share
        // the code below.
        VYMLGrabMutex(state->mutex);
        bool flag = false;
        // The key must be present and true: with an absent key the flag would still hold whatever
        // was there before.
        state->canRecord = VYSGAudioAttributeGetBoolean(c.attributes, kVYSGAttrKeyCanRecord, &flag) && flag;
        state->canPreview = VYSGAudioAttributeGetBoolean(c.attributes, kVYSGAttrKeyCanPreview, &flag) && flag;
        state->hardwareCapable =
            VYSGAudioAttributeGetBoolean(c.attributes, kVYSGAttrKeyHardwarePlayThru, &flag) && flag;
        BKTypeRef uid = VYSGAudioAttributeGetValue(c.attributes, kVYSGAttrKeyUID);
        // Copied because the attributes are released once the context exists. A device without a
        // UID leaves this null, and Equal then reports no match.
        if (uid && BKGetTypeID(uid) == kBKStringTypeID) state->uid = BKStringCreateCopy(nullptr, static_cast<BKStringRef>(uid));
        const bool soundMgr = !(VYSGAudioAttributeGetBoolean(c.attributes, kVYSGAttrKeySonorel, &flag) && flag);
        if (VYStatus err = soundMgr ? SoundMgrNewState(state, c.isInput, c.attributes)
                                    : SonorelNewState(state, c.isInput)) {
            // The mutex is given back first, because freeing the state destroys it.
            VYMLReturnMutex(state->mutex);
            if (soundMgr)
                SoundMgrDestroy(state);
            else
                SonorelDestroy(state);
            FreeState(state);
            return err;
        }
        // Listed only after the device code has succeeded, so device-list notifications do not
        // meet a half-built state.
        AddToList(state);
        enabledNow = true;
        created = true;
    } else {
        VYMLGrabMutex(state->mutex);
        // The state may so far have served one direction only; the other is enabled when its first
        // client arrives.
        if (c.isInput ? !state->inputEnabled : !state->outputEnabled) {
            if (VYStatus err = IsSoundMgr(state) ? SoundMgrEnableDirection(state, c.isInput)
                                                 : SonorelEnableDirection(state, c.isInput)) {
                VYMLReturnMutex(state->mutex);
                return err;
            }
            enabledNow = true;
        }
    }
    (void)created;
    auto* client = new (std::nothrow) Client;
    if (!client) {
        VYMLReturnMutex(state->mutex);
        return kErrMemFull;
    }
    client->instance = instance;
    client->isInput = c.isInput;
    client->grabber = c.grabber;
    if (c.isInput) {
        client->format = state->clientInputFormat;
        client->hasFormat = true;
        // Appended: the list's order is the order clients joined.
        Client** tail = &state->inputClients;
        while (*tail) tail = &(*tail)->next;
        *tail = client;
        // A client joining a direction that was already enabled can change the set of channels in
        // use, so it is worked out again and passed to the audio device.
        if (!enabledNow) {
            RecomputeMapInUse(state);
            if (!IsSoundMgr(state)) SonorelApplyMapInUse(state, state->mapInUse);
        }
        PublishInputProcs(state);
    } else {
        Client** tail = &state->outputClients;
        while (*tail) tail = &(*tail)->next;
        *tail = client;
    }
    std::memcpy(data, &state, sizeof state);
    VYMLReturnMutex(state->mutex);
    return kErrNone;
}

void FreeClient(Client* c) {
    delete c;
}

// Takes the instance's client out of the shared state and, if it was the last, takes the state
// down. The decision is made under both locks; the taking down happens after they are released.
void Finalize(VYDataObjectRef instance, void* data) {
    State* state = nullptr;
    std::memcpy(&state, data, sizeof state);
    if (!state) return;
    uintptr_t removeToken = 0;
    bool destroy = false;
    {
        std::lock_guard<std::mutex> list(gListLock);
        Held held(state);
        Caller caller = CallerOf(state, instance);
        for (Client* record : {caller.input, caller.output}) {
            if (!record) continue;
            // Must come before unlinking: uninitializing goes through the lists by grabber and
            // decides there whether the device side is still needed. The result is not used,
            // because the instance goes in any case.
            Uninitialize(state, record);
            Client** link = record->isInput ? &state->inputClients : &state->outputClients;
            // Output is still initialized, so the rendering side may go on using this record; it
            // is marked instead of freed.
            if (!record->isInput && state->outputInitialized.load()) {
                // Still mixed for another grabber: removed when output is uninitialized.
                record->removalPending.store(true);
                record->running.store(false);
                // Lookups by instance no longer find the record, so the dying object gets no
                // further messages through it.
                record->instance = nullptr;
                // A render that saw it playing ends before the instance goes.
                WaitQuiet(state->renderActive);
                continue;
            }
            while (*link && *link != record) link = &(*link)->next;
            if (*link) *link = record->next;
            // The callback snapshot is rebuilt without this instance before its record is freed.
            if (record->isInput) PublishInputProcs(state);
            FreeClient(record);
        }
        if (!state->inputClients) state->inputEnabled = false;
        bool anyOutput = false;
        // Records that wait for removal do not count as users of the output.
        for (Client* c = state->outputClients; c; c = c->next)
            if (!c->removalPending.load()) anyOutput = true;
        if (!anyOutput && !state->outputInitialized.load()) state->outputEnabled = false;
        if (!state->inputClients && !anyOutput) {
            // Set under the list lock, so Construct will not join this state any more.
            state->dying = true;
            RemoveFromList(state, &removeToken);
            destroy = true;
        }
    }
    if (removeToken)
        AudioHardwareRemovePropertyListener(kSonorelHardwarePropertyDevices, DeviceListChanged,
                                            reinterpret_cast<void*>(removeToken));
    // Reached with both locks released: the guard had to return the mutex before the state that
    // owns it could be deleted.
    if (destroy) {
        if (IsSoundMgr(state))
            SoundMgrDestroy(state);
        else
            SonorelDestroy(state);  // removes the device listeners (no lock held: they take the mutex)
        FreeState(state);
    }
}

VYStatus CopyInstance(VYDataObjectRef, void*, VYDataObjectRef, void*) {
    return kErrUnimplemented;
}

// Contexts are equal when they are on the same device, so an input and an output context can
// match. Without a UID the answer is false, even for one context compared with itself.
Boolean Equal(VYDataObjectRef, void* aData, VYDataObjectRef, void* bData) {
    State* a = nullptr;
    State* b = nullptr;
    std::memcpy(&a, aData, sizeof a);
    std::memcpy(&b, bData, sizeof b);
    if (!a || !b || !a->uid || !b->uid) return false;
    return BKEqual(a->uid, b->uid);
}

// A null string becomes "(null)" so that it can be printed and compared like the others. The text
// is limited to 511 bytes plus the terminator.
std::string CString(BKStringRef s) {
    if (!s) return "(null)";
    char buffer[512] = {};
    BKStringGetCString(s, buffer, sizeof buffer, kBKStringEncodingUTF8);
    return buffer;
}

BKStringRef Describe(VYDataObjectRef instance, void* data) {
    State* state = nullptr;
    std::memcpy(&state, data, sizeof state);
    if (!state) return BKStringCreateWithCString(nullptr, "(Context [null])", kBKStringEncodingUTF8);
    // Keeps the client lists and flags from changing while they are printed.
    Held held(state);
    const Caller caller = CallerOf(state, instance);
    char client[256];
    if (Client* c = caller.Record())
        std::snprintf(client, sizeof client,
                      "%s client [%p]: running=%hhd, inited=%hhd, grabber=%p, starttime=%llu, stoptime=%llu",
                      c->isInput ? "in" : "out", static_cast<void*>(c), static_cast<signed char>(c->running.load()),
                      static_cast<signed char>(c->initialized), c->grabber,
                      static_cast<unsigned long long>(c->startHostTime),
                      static_cast<unsigned long long>(c->stopHostTime));
    else
        std::snprintf(client, sizeof client, "no client");
    // Turns the four-byte kind back into readable characters, highest byte first, with a
    // terminator.
    const char kind[5] = {static_cast<char>(state->kind >> 24), static_cast<char>(state->kind >> 16),
                          static_cast<char>(state->kind >> 8), static_cast<char>(state->kind), 0};
    char text[1024];
    std::snprintf(text, sizeof text,
                  "(Context [%p]: type='%.4s', uid=%s, running=%hhd, initInp=%hhd, initOut=%hhd, \n\t%s)",
                  static_cast<void*>(state), kind, CString(state->uid).c_str(),
                  static_cast<signed char>(state->running), static_cast<signed char>(state->inputInitialized.load()),
                  static_cast<signed char>(state->outputInitialized.load()), client);
    return BKStringCreateWithCString(nullptr, text, kBKStringEncodingUTF8);
}

VYStatus Dispatch(VYDataObjectRef instance, void* data, UInt32 messageClass, UInt32 messageID,
                  VYDataObjectEntryList* entries) {
    State* state = nullptr;
    std::memcpy(&state, data, sizeof state);
    if (!state || !entries) return kErrParam;
    // One hold covers the whole message, so its entries are handled without another thread's
    // message on this state coming between them.
    Held held(state);
    VYStatus result = kErrNone;
    for (UInt32 i = 0; i < entries->count; ++i) {
        VYDataObjectEntry* e = &entries->entries[i];
        const VYStatus err = HandleEntry(state, instance, messageClass, messageID, e);
        // The entry's status field has 16 bits. An error that does not fit becomes kErrParam
        // there, while the function's own result keeps the full number.
        e->status = static_cast<SInt16>(err >= -32768 && err <= 32767 ? err : kErrParam);
        // A device without some attribute does not end the message: the remaining entries are
        // still handled and the error is returned at the end. Any other error returns at once and
        // leaves later entries as they were.
        if (err == kVYSGErrAttributeMissing) {
            result = err;
            continue;
        }
        if (err != kErrNone) return err;
    }
    return result;
}

// The instance data is just one State pointer; everything else lives in the shared state.
const VYDataObjectClassRecord kSonorelClass = {
    nullptr, Construct, Finalize, CopyInstance, Equal, nullptr, nullptr, Describe, sizeof(State*), Dispatch,
};
// Both classes use the same functions, which tell the two kinds of device apart by the state.
const VYDataObjectClassRecord kSoundMgrClass = kSonorelClass;

VYStatus CreateContext(BKStringRef deviceUID, void* grabber, bool isInput, VYSGAudioContext* outContext) {
    if (!outContext) return kErrParam;
    *outContext = nullptr;
    if (!grabber) return kErrParam;
    BKArrayRef devices = nullptr;
    // The status is not needed, since a null list already means that there is no device to choose
    // from.
    VYCopyAudioDeviceListWithAttributes(&devices, kVYSGAttrCreationMask);
    if (!devices) return kVYSGErrNoDevice;
    const std::string uid = CString(deviceUID);
    // Two reserved names ask for the system's default device of the direction; any other text must
    // equal a device's UID exactly.
    const bool isDefault = uid == (isInput ? "DefaultInputDevice" : "DefaultOutputDevice");
    BKDictionaryRef chosen = nullptr;
    const BKIndex count = BKArrayGetCount(devices);
    // The dictionaries belong to the array, so the array must be kept until the context has been
    // created.
    auto device = [devices](BKIndex i) { return static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(devices, i)); };
    auto flag = [](BKDictionaryRef d, OSType key) {
        bool v = false;
        return VYSGAudioAttributeGetBoolean(d, key, &v) && v;
    };
    if (isDefault) {
        for (BKIndex i = 0; i < count && !chosen; ++i)
            if (flag(device(i), isInput ? kVYSGAttrKeyDefaultInput : kVYSGAttrKeyDefaultOutput)) chosen = device(i);
        const SInt32 me = getpid();
        // If no device is marked as default, the first one will do that can handle the direction,
        // is alive and is not hogged by another process. A device that reports no hog owner counts
        // as free.
        for (BKIndex i = 0; i < count && !chosen; ++i) {
            BKDictionaryRef d = device(i);
            SInt32 hog = -1;
            const bool free = !VYSGAudioAttributeGetSInt32(d, kVYSGAttrKeyHogMode, &hog) || hog == -1 || hog == me;
            if (flag(d, isInput ? kVYSGAttrKeyCanRecord : kVYSGAttrKeyCanPreview) && flag(d, kVYSGAttrKeyAlive) && free)
                chosen = d;
        }
    } else {
        for (BKIndex i = 0; i < count && !chosen; ++i)
            if (CString(static_cast<BKStringRef>(VYSGAudioAttributeGetValue(device(i), kVYSGAttrKeyUID))) == uid)
                chosen = device(i);
    }
    SInt32 id = 0;
    if (!chosen || !VYSGAudioAttributeGetSInt32(chosen, kVYSGAttrKeyID, &id)) {
        BKRelease(devices);
        return kVYSGErrNoDevice;
    }
    // A device picked by UID or as the default was not checked for the direction yet, so that is
    // done here.
    if (!flag(chosen, isInput ? kVYSGAttrKeyCanRecord : kVYSGAttrKeyCanPreview)) {
        BKRelease(devices);
        return kVYSGErrDeviceCannotDoIt;
    }
    const bool sonorel = flag(chosen, kVYSGAttrKeySonorel);
    if (!sonorel && !isInput) {  // a sound input driver records only
        BKRelease(devices);
        return kVYSGErrDeviceCannotDoIt;
    }
    VYDataObjectClassID cls = 0;
    VYStatus err =
        sonorel ? VYDataObjectRegisterClass(kVYSonorelContextClass, "VYSonorelContext", &kSonorelClass, &cls)
                : VYDataObjectRegisterClass(kVYSoundMgrContextClass, "VYSoundMgrContext", &kSoundMgrClass, &cls);
    if (err == kErrNone) {
        UInt8 input = isInput ? 1 : 0;
        // These are the three entries that ReadEntries looks for. Each passes the address of a
        // local variable, from which Construct copies what it needs.
        VYDataObjectEntry e[3] = {
            {kVYSGAudioContextPropertyClass, kVYSGAudioContextEntryAttributes, kTypeDictionary,
             sizeof(BKDictionaryRef), &chosen, 0, 0},
            {kVYSGAudioContextPropertyClass, kVYSGAudioContextEntryIsInput, kTypeBool, 1, &input, 0, 0},
            {kVYSGAudioContextPropertyClass, kVYSGAudioContextEntryGrabber, kTypeConstant, sizeof(void*), &grabber, 0,
             0},
        };
        VYDataObjectEntryList list{3, e};
        err = VYDataObjectCreate(cls, &list, outContext);
    }
    // The chosen dictionary goes with the array, which is why this waits until the creation is
    // over.
    BKRelease(devices);
    return err;
}

// The action code travels in the property ID and there is no data; HandleEntry passes it on to
// Action.
VYStatus SendAction(VYSGAudioContext context, UInt32 action) {
    if (!context) return kErrParam;
    VYDataObjectEntry e{kVYSGAudioContextPropertyClass, action, 0, 0, nullptr, 0, 0};
    VYDataObjectEntryList list{1, &e};
    return VYDataObjectSendMessage(context, kVYSGAudioContextMessageObject, kVYSGAudioContextMessageSet, &list);
}

}  // namespace

std::unique_ptr<Ring> NewRing(UInt32 channels, Float64 rate, UInt32 framesPerNode) {
    // Writing the test as !(rate > 0) also refuses a rate that is not a number. The upper limit
    // keeps the node count well within 32 bits.
    if (channels == 0 || framesPerNode == 0 || !(rate > 0) || rate > 1e7) return nullptr;
    // Enough nodes for half a second, rounded up: at 44100 with 512 frames per node, 22050 frames
    // need 44 nodes.
    UInt32 nodes = static_cast<UInt32>((rate * 0.5 + framesPerNode - 1) / framesPerNode);
    // With two nodes or more, a node's successor is a different node, which the reader relies on
    // when it looks for the next sequence number.
    if (nodes < 2) nodes = 2;
    // Widened before multiplying, so the product is not limited to 32 bits.
    const size_t perChannel = static_cast<size_t>(nodes) * framesPerNode;
    auto ring = std::unique_ptr<Ring>(new (std::nothrow) Ring);
    if (!ring) return nullptr;
    ring->channels = channels;
    ring->framesPerNode = framesPerNode;
    ring->nodeCount = nodes;
    // The trailing parentheses set the samples to zero, so unwritten parts are silence.
    ring->samples.reset(new (std::nothrow) float[perChannel * channels]());
    ring->nodes.reset(new (std::nothrow) RingNode[nodes]);
    if (!ring->samples || !ring->nodes) return nullptr;
    for (UInt32 i = 0; i < nodes; ++i) {
        ring->nodes[i].frameOffset = i * framesPerNode;
        // The last node leads back to the first, which closes the ring.
        ring->nodes[i].next = (i + 1) % nodes;
    }
    ring->listBytes.assign(SonorelBufferListSize(channels), 0);
    AudioBufferList* list = ring->List();
    list->mNumberBuffers = channels;
    // One buffer per channel, each with the bytes of one node of floats: 512 frames make 2048. The
    // data pointers are left null here.
    for (UInt32 c = 0; c < channels; ++c) list->mBuffers[c] = {1, framesPerNode * 4u, nullptr};
    return ring;
}

Mixer::~Mixer() {
    if (unit) CloseComponent(unit);
}

// Runs when nothing uses the state any more. The postponed deletions come first; they free
// callback snapshots that could not be freed when they were replaced. The mutex goes last.
State::~State() {
    for (auto& f : retired) f();
    delete ring.load();
    delete inputProcs.load();
    for (Client* list : {inputClients, outputClients})
        ForEachClient(list, [](Client* c) { delete c; });
    BKRelease(uid);
    if (mutex) VYMLDestroyMutex(mutex);
}

// Direction 1 is input, 0 is output and 2 is both. The callbacks run inside this call, and the
// client lists must not change meanwhile, so the state's mutex has to be held.
void NotifyListeners(State* state, UInt32 propertyID, int direction) {
    if (direction == 1 || direction == 2) Deliver(state->inputClients, propertyID);
    if (direction == 0 || direction == 2) Deliver(state->outputClients, propertyID);
}

// Works out which device channels must be captured: the union of the clients' maps. With 4
// channels and the maps {0, -1} and {2, 0} the result is {0, 2}. It becomes {0, 1, 2, 3} if a
// client has no map or names a channel outside the device, or if there are no input clients.
void RecomputeMapInUse(State* state) {
    const UInt32 channels = state->deviceInputFormat.mChannelsPerFrame;
    bool all = state->inputClients == nullptr;
    std::vector<bool> used(channels, false);
    for (Client* c = state->inputClients; c && !all; c = c->next) {
        if (!c->hasMap) {
            all = true;
            break;
        }
        for (SInt32 e : c->map) {
            // An entry of -1 asks for silence and needs no channel.
            if (e == -1) continue;
            if (e < 0 || static_cast<UInt32>(e) >= channels) {
                all = true;
                break;
            }
            used[static_cast<size_t>(e)] = true;
        }
    }
    // Built in ascending order without repeats, whatever order the clients used. Read depends on
    // this list for the positions in the ring.
    state->mapInUse.clear();
    for (UInt32 ch = 0; ch < channels; ++ch)
        if (all || used[ch]) state->mapInUse.push_back(static_cast<SInt32>(ch));
    // The shared client format follows the number of channels, and new input clients start from
    // it.
    state->clientInputFormat.mChannelsPerFrame = static_cast<UInt32>(state->mapInUse.size());
}

// The device side is taken down only if no other grabber has this direction initialized. The extra
// argument tells the audio device code whether another grabber still uses the opposite direction.
// The grabber's clients in this direction lose their flag in either case.
void UninitializeDirection(State* state, Client* client) {
    if (client->isInput) {
        if (!OtherGrabberInitialized(state->inputClients, client->grabber))
        {
            if (IsSoundMgr(state))
                SoundMgrUninitializeInput(state);
            else
                SonorelUninitializeInput(state, OtherGrabberInitialized(state->outputClients, client->grabber));
        }
        for (Client* c = state->inputClients; c; c = c->next)
            if (c->grabber == client->grabber) c->initialized = false;
    } else {
        if (!OtherGrabberInitialized(state->outputClients, client->grabber) && !IsSoundMgr(state))
            SonorelUninitializeOutput(state, OtherGrabberInitialized(state->inputClients, client->grabber));
        for (Client* c = state->outputClients; c; c = c->next)
            if (c->grabber == client->grabber) c->initialized = false;
    }
}

// Checks the counter every 200 microseconds for at most half a second. False means that the
// activity was still going on, so the caller must not free what it may be using. Zero is seen for
// one moment only, so the caller must first make sure that later activity cannot reach the old
// data.
bool WaitQuiet(const std::atomic<UInt32>& active) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (active.load() != 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Replaces the whole callback snapshot instead of changing it, so the I/O side can read it without
// the mutex. Clients without a callback are left out. If there is no memory, null is published and
// no callback is listed.
void PublishInputProcs(State* state) {
    auto* procs = new (std::nothrow) InputProcs;
    if (procs)
        for (Client* c = state->inputClients; c; c = c->next)
            if (c->proc)
                procs->entries.push_back(
                    {c->instance, reinterpret_cast<VYSGAudioContextInputProc>(c->proc), c->refCon});
    // The exchange comes before the wait: activity that begins afterwards finds the new snapshot,
    // so only what was already running can still hold the old one.
    InputProcs* old = state->inputProcs.exchange(procs);
    if (!old) return;
    if (WaitQuiet(state->ioActive))
        delete old;
    else
        state->retired.push_back([old] { delete old; });
}

}  // namespace sgaudio

using namespace sgaudio;

// Accepts a device UID or the reserved name "DefaultInputDevice". The grabber must not be null: it
// is the key by which clients are started and stopped together.
VYStatus VYSGAudioContextCreateInputContextWithDeviceUID(BKStringRef deviceUID, void* grabber,
                                                         VYSGAudioContext* outContext) {
    return CreateContext(deviceUID, grabber, true, outContext);
}
// Accepts a device UID or "DefaultOutputDevice". Sound input drivers are refused, as they only
// record.
VYStatus VYSGAudioContextCreateOutputContextWithDeviceUID(BKStringRef deviceUID, void* grabber,
                                                          VYSGAudioContext* outContext) {
    return CreateContext(deviceUID, grabber, false, outContext);
}
VYStatus VYSGAudioContextInitialize(VYSGAudioContext context) {
    return SendAction(context, kVYSGAudioContextActionInitialize);
}
VYStatus VYSGAudioContextUninitialize(VYSGAudioContext context) {
    return SendAction(context, kVYSGAudioContextActionUninitialize);
}
VYStatus VYSGAudioContextStart(VYSGAudioContext context) {
    return SendAction(context, kVYSGAudioContextActionStart);
}
VYStatus VYSGAudioContextStop(VYSGAudioContext context) {
    return SendAction(context, kVYSGAudioContextActionStop);
}
VYStatus VYSGAudioContextReset(VYSGAudioContext context) {
    return SendAction(context, kVYSGAudioContextActionReset);
}

// Goes straight to the state instead of through the message protocol, but under the same mutex.
// The context must be an input client; an output context gets kErrParam.
VYStatus VYSGAudioContextFillBuffer(VYSGAudioContext context, UInt32 frames, AudioTimeStamp* outTime,
                                    AudioBufferList* buffers) {
    State* state = StateOf(context);
    if (!state || !buffers) return kErrParam;
    Held held(state);
    Client* client = FindRecord(state->inputClients, context);
    if (!client) return kErrParam;
    return Read(state, client, frames, outTime, buffers);
}

// With null data the call returns the type and size. The size is written back on failure too, so
// after kVYSGErrBufferTooSmall it holds the number of bytes needed. Objects returned this way must
// be released by the caller.
VYStatus VYSGAudioContextGetProperty(VYSGAudioContext context, UInt32 propertyID, UInt32* ioSize, void* data,
                                     UInt32* outType) {
    if (!context || !ioSize) return kErrParam;
    VYDataObjectEntry e{kVYSGAudioContextPropertyClass, propertyID, 0, *ioSize, data, 0, 0};
    VYDataObjectEntryList list{1, &e};
    VYStatus err = VYDataObjectSendMessage(context, kVYSGAudioContextMessageProperty, kVYSGAudioContextMessageGet,
                                           &list);
    *ioSize = e.size;
    if (outType) *outType = e.valueType;
    return err;
}

VYStatus VYSGAudioContextSetProperty(VYSGAudioContext context, UInt32 propertyID, UInt32 size, const void* data) {
    if (!context) return kErrParam;
    // The entry type has a non-const pointer because getting and setting share it; the properties
    // handled by SetProperty here only read the data.
    VYDataObjectEntry e{kVYSGAudioContextPropertyClass, propertyID, 0, size, const_cast<void*>(data), 0, 0};
    VYDataObjectEntryList list{1, &e};
    return VYDataObjectSendMessage(context, kVYSGAudioContextMessageProperty, kVYSGAudioContextMessageSet, &list);
}

VYStatus VYSGAudioContextAddPropertyListener(VYSGAudioContext context, UInt32 propertyClass, UInt32 propertyID,
                                             VYSGAudioContextListenerProc proc, void* refCon) {
    State* state = StateOf(context);
    if (!state || !proc) return kErrParam;
    Held held(state);
    Client* client = CallerOf(state, context).Record();
    if (!client) return kErrParam;
    // Adding the same listener twice succeeds but keeps one copy, so it is called once per change
    // and one removal is enough.
    for (const Listener& l : client->listeners)
        if (l.propertyClass == propertyClass && l.propertyID == propertyID && l.proc == proc && l.refCon == refCon)
            return kErrNone;
    client->listeners.push_back({propertyClass, propertyID, proc, refCon});
    return kErrNone;
}

VYStatus VYSGAudioContextRemovePropertyListener(VYSGAudioContext context, UInt32 propertyClass,
                                                UInt32 propertyID, VYSGAudioContextListenerProc proc,
                                                void* refCon) {
    State* state = StateOf(context);
    if (!state) return kErrParam;
    Held held(state);
    Client* client = CallerOf(state, context).Record();
    if (!client) return kErrParam;
    for (size_t i = 0; i < client->listeners.size(); ++i) {
        const Listener& l = client->listeners[i];
        if (l.propertyClass == propertyClass && l.propertyID == propertyID && l.proc == proc && l.refCon == refCon) {
            // May happen while Deliver is going through the same list, which is why Deliver checks
            // its index again.
            client->listeners.erase(client->listeners.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return kErrNone;
}

// Describes the device as it is now, not as it was when the context was created. The caller owns
// the dictionary; null means that the device can no longer be described, reported as
// kVYSGErrNoDevice.
VYStatus VYSGAudioContextCopyDeviceAttributes(VYSGAudioContext context, BKDictionaryRef* outAttributes, UInt32 mask) {
    if (!context || !outAttributes) return kErrParam;
    State* state = StateOf(context);
    if (!state) return kErrParam;
    *outAttributes = _VYSGAudioContextCopyDeviceAttributesForVYAudioDeviceID(state->deviceID, mask);
    return *outAttributes ? kErrNone : kVYSGErrNoDevice;
}

VYStatus VYSGAudioContextGetOutputUnit(VYSGAudioContext context, SonorelUnit* outUnit) {
    if (!context || !outUnit) return kErrParam;
    State* state = StateOf(context);
    if (!state) return kErrParam;
    // Only contexts of this kind have an output unit to hand out; the driver kind gets an error
    // and the output variable is left as it was.
    if (state->kind != FourCC("audi")) return -200;
    *outUnit = state->unit;
    return kErrNone;
}

VYStatus VYSGAudioContextGetSoundInputDriver(VYSGAudioContext context, SInt32* outDriver) {
    if (!context || !outDriver) return kErrParam;
    State* state = StateOf(context);
    if (!state) return kErrParam;
    // The counterpart for sound input drivers, which refuses every other kind in the same way.
    if (state->kind != FourCC("soun")) return -200;
    *outDriver = state->driver;
    return kErrNone;
}

// The hook is shared by the whole process, so reads of any context call it. Passing null switches
// it off.
void VYSGAudioContextSetReadHookForTesting(VYSGAudioContextReadHook hook, void* refCon) {
    gReadHook = hook;
    gReadHookRefCon = refCon;
}
