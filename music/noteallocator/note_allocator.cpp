// The note allocator's selector table, its open and close over the process table, and the one-line
// forwarders of its routines, each inside the music status guard.
#include "music/noteallocator/note_allocator.h"

#include <cstring>
#include <mutex>
#include <new>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/music_glue.h"
#include "host/interfaces/noteallocator_glue.h"
#include "music/common/music_status.h"
#include "music/noteallocator/midi_bus.h"
#include "music/noteallocator/na_instruments.h"
#include "music/noteallocator/na_registry.h"
#include "music/noteallocator/na_resources.h"
#include "music/noteallocator/note_allocator_component.h"
#include "music/noteallocator/note_channels.h"
#include "music/noteallocator/picker/instrument_info.h"
#include "music/noteallocator/picker/picker_dialog.h"

namespace music {

namespace {

// The process table lives in the component's reference constant and is shared by every instance,
// whichever thread opens or closes it: one lock guards it and the slots' counts.
std::mutex& ProcessTableLock() {
    // The mutex is made on the heap and not deleted, so no destructor runs at exit and a note
    // allocator closed late in the exit can still lock it.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// How many note allocator closes this thread is inside.
thread_local int tClosingDepth = 0;

}  // namespace

// A depth rather than a flag: a close nested in another on the same thread takes it from 1 to 2
// and back to 1, which leaves the outer close still marked.
bool NAThreadIsClosing() {
    return tClosingDepth > 0;
}

NAProcessSerial NACurrentProcess() {
    NAProcessSerial process;
    GetCurrentProcess(&process);
    return process;
}

namespace {

// Runs body on the instance through GuardMusicCall, which turns the pointer into the reference the
// bodies take. WithStorage and WithInstance build on it; routines that can answer without process
// storage use it directly.
template <class F>
VYStatus Guard(NoteAllocatorInstance* g, F body) {
    return GuardMusicCall(g, [&](NoteAllocatorInstance& na) -> VYStatus { return body(na); });
}

// Gives body the process storage, which it may then use without a null check. An instance whose
// open failed after its globals were made has no storage and is refused here.
template <class F>
VYStatus WithStorage(NoteAllocatorInstance* g, F body) {
    return Guard(g, [&](NoteAllocatorInstance& na) -> VYStatus {
        if (!na.processStorage) return kErrNADeviceUnavailable;
        return body(*na.processStorage);
    });
}

// Gives the instance its globals, then joins the calling process's storage or makes it. With three
// instances open in process P, a fourth finds P's slot, takes its useCount from 3 to 4 and shares
// the storage; a first open from process Q takes a free slot with a count of 1. There are
// kNAProcessSlots (4) slots, so a fifth process at the same time gets -1.
VYStatus NA_Open(NoteAllocatorInstance*, ComponentInstance self) {
    NoteAllocatorInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->selfInstance = self;
    // Held to the end, storage creation included, so two first opens from one process cannot both
    // make a storage. std::mutex is not recursive: nothing called from here on may open or close a
    // note allocator on this thread.
    std::lock_guard<std::mutex> hold(ProcessTableLock());
    auto* table = reinterpret_cast<NAProcessTable*>(GetComponentRefcon(self));
    if (!table) {
        // The first open makes the table and leaves it in the reference constant, where later
        // opens find it until the last close deletes it.
        table = new (std::nothrow) NAProcessTable;
        if (!table) return -1;
        SetComponentRefcon(self, reinterpret_cast<RefConType>(table));
    }
    // Set before the failures below, while processStorage is still null: a close then has no use
    // count to drop but can still delete the table if it is the last.
    g->processTable = table;
    const NAProcessSerial process = NACurrentProcess();
    NAProcessSlot* free = nullptr;
    // The whole table is searched for the process before a free slot is used. A free slot 0 is
    // just remembered, and a match in slot 1 still wins; taking slot 0 at once would give one
    // process two storages.
    for (NAProcessSlot& slot : table->slots) {
        if (slot.process == process) {
            ++slot.useCount;
            g->processStorage = slot.storage;
            return kErrNone;
        }
        if (!free && slot.process == NAProcessSerial{}) free = &slot;
    }
    if (!free) return -1;
    NAProcessStorage* storage = nullptr;
    if (VYStatus err = NACreateProcessStorage(&storage, self)) return err;
    // The slot is filled once the storage exists, so a failed creation leaves it free for the next
    // open.
    free->process = process;
    free->storage = storage;
    free->useCount = 1;
    g->processStorage = storage;
    return kErrNone;
}

// Takes the instance down in the order of its dependencies: its channels, its use of the process
// storage, the storage itself if nobody else uses it, the table if this is the last instance, and
// the globals at the end. With null globals, just the final dispose call is made.
VYStatus NA_Close(NoteAllocatorInstance* g, ComponentInstance self) {
    // Constructor and destructor raise and lower the depth, so it is right on every way out. It
    // stays raised for the whole body because both the channel disposal and the storage's
    // destruction can reach the MIDI send paths.
    struct Closing {
        Closing() { ++tClosingDepth; }
        ~Closing() { --tClosingDepth; }
    } closing;
    if (g) {
        // The channels live in the shared storage and hold parts on its devices, so they go before
        // the use count is dropped, while the storage is sure to exist.
        NADisposeChannelsOf(*g);
        NAProcessStorage* release = nullptr;
        {
            std::lock_guard<std::mutex> hold(ProcessTableLock());
            NAProcessTable* table = g->processTable;
            if (table && g->processStorage) {
                for (NAProcessSlot& slot : table->slots) {
                    // The slot is matched by storage pointer and not by the current process, so a
                    // close from a thread acting as another process still finds the slot its open
                    // used.
                    if (slot.storage != g->processStorage || slot.process == NAProcessSerial{}) continue;
                    // A count going from 2 to 1 leaves the storage to the other instance. From 1
                    // to 0 the slot is cleared under the lock, so the next open makes a new
                    // storage instead of joining the one about to be destroyed.
                    if (--slot.useCount <= 0) {
                        release = slot.storage;
                        slot = NAProcessSlot{};
                    }
                    break;
                }
            }
        }
        // Runs after the lock is let go, so the process table is not locked while the storage's
        // devices go. While other instances use the storage, release is null and the call is still
        // made.
        NADestroyProcessStorage(release);
        // Locked again so that the test and the deletion cannot interleave with an open that is
        // reading the table from the reference constant.
        std::lock_guard<std::mutex> hold(ProcessTableLock());
        // This instance still counts among the component's instances while it closes.
        if (g->processTable && CountComponentInstances(self) <= 1) {
            delete g->processTable;
            // Cleared together with the delete, so the next open sees no table and makes one
            // instead of following a dangling pointer.
            SetComponentRefcon(self, 0);
        }
    }
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus NA_Version(NoteAllocatorInstance*) {
    return kNAVersion;
}
// The process table goes with the last close, so unregistering has nothing of it left to free.
VYStatus NA_Unregister(NoteAllocatorInstance*) {
    return kErrNone;
}

// Uses Guard and not WithStorage: NAPublicRegister takes the storage as a pointer, which may be
// null here, and gives the answer itself. Null connections are passed on as null bytes.
VYStatus NA_RegisterMusicDevice(NoteAllocatorInstance* g, OSType synthType, StringPtr name,
                                SynthesizerConnections* connections) {
    return Guard(g, [&](NoteAllocatorInstance& na) {
        return NAPublicRegister(na.processStorage, synthType, name,
                                connections ? connections->bytes : nullptr);
    });
}

VYStatus NA_UnregisterMusicDevice(NoteAllocatorInstance* g, SInt32 index) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAUnregister(ps, index); });
}

VYStatus NA_GetRegisteredMusicDevice(NoteAllocatorInstance* g, SInt32 index, OSType* synthType,
                                     StringPtr name, SynthesizerConnections* connections,
                                     ComponentInstance* mc) {
    return WithStorage(g, [&](NAProcessStorage& ps) {
        return NAGetRegistered(ps, index, synthType, name, connections, mc);
    });
}

VYStatus NA_SaveMusicConfiguration(NoteAllocatorInstance* g) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NASaveConfiguration(ps); });
}

// Channel 0 stands for the allocator itself and takes the global knobs; channel handles start at
// 1. A global knob other than the two below is ignored with kErrNone.
VYStatus NA_SetKnob(NoteAllocatorInstance* g, NoteChannel channel, SInt32 knob, SInt32 value) {
    return Guard(g, [&](NoteAllocatorInstance& na) -> VYStatus {
        if (channel != 0) {
            // Without storage no handle can be valid, so the answer is a bad channel and not
            // kErrNADeviceUnavailable.
            if (!na.processStorage) return kErrMusicBadNoteChannel;
            return NASetChannelKnob(*na.processStorage, channel, knob, value);
        }
        if (knob == kNAGlobalKnobChannelDefault) {
            // Copied into each channel this instance makes later; channels already open keep the
            // value they have.
            na.channelKnobDefault = value;
        } else if (knob == kNAGlobalKnobSharedGraph) {
            // Here value is not a setting but a component instance, and the process's shared graph
            // is set on it as a 4-byte property. Without storage the graph sent is 0.
            const uint32_t graph = na.processStorage ? na.processStorage->sharedGraph : 0;
            return MusicSetProperty(reinterpret_cast<ComponentInstance>(static_cast<uintptr_t>(value)),
                                    kNAPropertySharedGraph, 0, 1, &graph, 4);
        }
        return kErrNone;
    });
}

// Both outputs are cleared before the guard, so a refusal for want of storage leaves null in them
// and not stale handles.
VYStatus NA_GetMIDIPorts(NoteAllocatorInstance* g, Handle* inputPorts, Handle* outputPorts) {
    if (inputPorts) *inputPorts = nullptr;
    if (outputPorts) *outputPorts = nullptr;
    return WithStorage(g,
                       [&](NAProcessStorage& ps) { return NAGetMIDIPortLists(ps, inputPorts, outputPorts); });
}

VYStatus NA_Task(NoteAllocatorInstance* g) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NATaskDevices(ps); });
}

// The last argument is accepted and ignored.
VYStatus NA_SetPreferredMusicDevice(NoteAllocatorInstance* g, SInt32 index, SInt32) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NASetPreferred(ps, index); });
}

VYStatus NA_GetPreferredMusicDevice(NoteAllocatorInstance* g, SInt32* index, SInt32* reserved) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAGetPreferred(ps, index, reserved); });
}

// The note channel calls.
template <class F>
VYStatus WithInstance(NoteAllocatorInstance* g, F body) {
    // The same refusal as in WithStorage, but body gets the instance: making a channel records its
    // owner and disposing one compares the owner, which the storage alone cannot tell.
    return Guard(g, [&](NoteAllocatorInstance& na) -> VYStatus {
        if (!na.processStorage) return kErrNADeviceUnavailable;
        return body(na);
    });
}
// A failing status does not mean that there is no channel: once the record is made, its handle is
// in out and the client must still dispose it.
VYStatus NA_NewNoteChannel(NoteAllocatorInstance* g, NoteRequest* request, NoteChannel* out) {
    return WithInstance(g, [&](NoteAllocatorInstance& na) { return NANewChannel(na, request, out); });
}
VYStatus NA_NewNoteChannelFromAtomicInstrument(NoteAllocatorInstance* g, AtomicInstrumentPtr instrument,
                                               SInt32 flags, NoteChannel* out) {
    return WithInstance(
        g, [&](NoteAllocatorInstance& na) { return NANewChannelFromAtomic(na, instrument, flags, out); });
}
VYStatus NA_DisposeNoteChannel(NoteAllocatorInstance* g, NoteChannel c) {
    return WithInstance(g, [&](NoteAllocatorInstance& na) { return NADisposeChannel(na, c); });
}
VYStatus NA_GetNoteChannelInfo(NoteAllocatorInstance* g, NoteChannel c, SInt32* index, SInt32* part) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAChannelInfo(ps, c, index, part); });
}
VYStatus NA_PrerollNoteChannel(NoteAllocatorInstance* g, NoteChannel c) {
    return WithInstance(g, [&](NoteAllocatorInstance& na) { return NAPreroll(na, c); });
}
VYStatus NA_UnrollNoteChannel(NoteAllocatorInstance* g, NoteChannel c) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAUnroll(ps, c); });
}
VYStatus NA_EngageNoteChannel(NoteAllocatorInstance* g, NoteChannel c) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAEngage(ps, c); });
}
// The value 1 asks for silence; 0 and other values, such as 255, leave the notes sounding.
VYStatus NA_DisengageNoteChannel(NoteAllocatorInstance* g, NoteChannel c, Boolean silence) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NADisengage(ps, c, silence == 1); });
}
VYStatus NA_SetNoteChannelVolume(NoteAllocatorInstance* g, NoteChannel c, Fixed volume) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NASetVolume(ps, c, volume); });
}
VYStatus NA_ResetNoteChannel(NoteAllocatorInstance* g, NoteChannel c) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAReset(ps, c); });
}
// The plain form of NA_PlayNote2, with a note word of 0. A velocity of 0 ends the note.
VYStatus NA_PlayNote(NoteAllocatorInstance* g, NoteChannel c, SInt32 pitch, SInt32 velocity) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAPlay(ps, c, pitch, velocity, 0); });
}
VYStatus NA_PlayNote2(NoteAllocatorInstance* g, NoteChannel c, SInt32 pitch, SInt32 velocity,
                      SInt32 noteWord) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAPlay(ps, c, pitch, velocity, noteWord); });
}
VYStatus NA_SetController(NoteAllocatorInstance* g, NoteChannel c, SInt32 controller, SInt32 value) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NASetControllerOf(ps, c, controller, value); });
}
VYStatus NA_GetController(NoteAllocatorInstance* g, NoteChannel c, SInt32 controller, SInt32* value) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAGetControllerOf(ps, c, controller, value); });
}
VYStatus NA_GetKnob(NoteAllocatorInstance* g, NoteChannel c, SInt32 knob, SInt32* value) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAGetChannelKnob(ps, c, knob, value); });
}
VYStatus NA_FindNoteChannelTone(NoteAllocatorInstance* g, NoteChannel c, const ToneDescription* tone,
                                SInt32* number) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAFindTone(ps, c, tone, number); });
}
VYStatus NA_SetInstrumentNumber(NoteAllocatorInstance* g, NoteChannel c, SInt32 number) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NASetInstrument(ps, c, number); });
}
// Queues the number in the channel's record and returns. NATaskChannels makes the change later, so
// success here does not say that the device has the instrument.
VYStatus NA_SetInstrumentNumberInterruptSafe(NoteAllocatorInstance* g, NoteChannel c, SInt32 number) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NASetInstrumentLater(ps, c, number); });
}
VYStatus NA_GetNoteRequest(NoteAllocatorInstance* g, NoteChannel c, NoteRequest* request) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAGetRequest(ps, c, request); });
}
VYStatus NA_SetAtomicInstrument(NoteAllocatorInstance* g, NoteChannel c, AtomicInstrumentPtr instrument,
                                SInt32 flags) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NASetAtomic(ps, c, instrument, flags); });
}
VYStatus NA_SetSofter(NoteAllocatorInstance* g, NoteChannel c, Boolean softer) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NASetSofterOf(ps, c, softer == 1); });
}
VYStatus NA_SetNoteChannelBalance(NoteAllocatorInstance* g, NoteChannel c, SInt32 balance) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NASetBalance(ps, c, balance); });
}
VYStatus NA_SetNoteChannelSoundLocalization(NoteAllocatorInstance* g, NoteChannel c, Handle data) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NASetLocalization(ps, c, data); });
}
VYStatus NA_GetNoteChannelState(NoteAllocatorInstance* g, NoteChannel c, SInt32 part, SInt32 passOn,
                                Handle* state) {
    return WithStorage(g,
                       [&](NAProcessStorage& ps) { return NAGetChannelState(ps, c, part, passOn, state); });
}
// On success the status from NAGetIndChannel is the number of live channels, so a positive result
// is not a failure.
VYStatus NA_GetIndNoteChannel(NoteAllocatorInstance* g, SInt32 index, NoteChannel* c, SInt32* seed) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAGetIndChannel(ps, index, c, seed); });
}
VYStatus NA_SendMIDI(NoteAllocatorInstance* g, NoteChannel c, MusicMIDIPacket* packet) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NASendMIDIOn(ps, c, packet); });
}
// The status carries the changes seed back, not an error code.
VYStatus NA_GetStatusBlock(NoteAllocatorInstance* g, NAStat* block) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAStatusBlock(ps, block); });
}
VYStatus NA_StuffToneDescription(NoteAllocatorInstance* g, SInt32 number, ToneDescription* tone) {
    return WithStorage(g, [&](NAProcessStorage& ps) { return NAStuffTone(ps, number, tone); });
}

// Goes to the picker without Guard or a storage check, so g reaches it as it came, null included.
// The last argument is ignored.
VYStatus NA_PickInstrument(NoteAllocatorInstance* g, ModalFilterProcPtr filter, ConstStringPtr prompt,
                            ToneDescription* tone, UInt32 flags, RefConType refCon, NoteChannel channel, SInt32) {
    return picker::PickInstrument(g, filter, prompt, tone, flags, refCon, channel);
}

VYStatus NA_PickEditInstrument(NoteAllocatorInstance* g, ModalFilterProcPtr filter, ConstStringPtr prompt,
                                RefConType refCon, NoteChannel channel, VYAtomContainer instrument, UInt32 flags) {
    return picker::PickEditInstrument(g, filter, prompt, refCon, channel, instrument, flags);
}

// Reads a field of g before the call, hence its own null test; what it passes on is the component
// instance, not the globals.
VYStatus NA_ShowInstrumentInfo(NoteAllocatorInstance* g, PicHandle picture, ConstStringPtr text1, ConstStringPtr text2,
                               ConstStringPtr text3, ConstStringPtr title, ModalFilterProcPtr filter,
                               RefConType refCon) {
    if (!g) return -1;
    return picker::ShowInstrumentInfo(g->selfInstance, picture, text1, text2, text3, title, filter, refCon);
}

// clang-format off
constexpr SelectorEntry kNoteAllocatorSelectors[] = {
    ROW(ComponentUnregister, NA_Unregister),
    REFUSE(ComponentTarget),
    REFUSE(ComponentRegister),
    ROW(ComponentVersion, NA_Version),
    CANDO,
    ROW(ComponentClose, NA_Close),
    ROW(ComponentOpen, NA_Open),
    ROW(NARegisterMusicDevice, NA_RegisterMusicDevice),
    ROW(NAUnregisterMusicDevice, NA_UnregisterMusicDevice),
    ROW(NAGetRegisteredMusicDevice, NA_GetRegisteredMusicDevice),
    ROW(NASaveMusicConfiguration, NA_SaveMusicConfiguration),
    ROW(NANewNoteChannel, NA_NewNoteChannel),
    ROW(NADisposeNoteChannel, NA_DisposeNoteChannel),
    ROW(NAGetNoteChannelInfo, NA_GetNoteChannelInfo),
    ROW(NAPrerollNoteChannel, NA_PrerollNoteChannel),
    ROW(NAUnrollNoteChannel, NA_UnrollNoteChannel),
    ROW(NAEngageNoteChannel, NA_EngageNoteChannel),
    ROW(NADisengageNoteChannel, NA_DisengageNoteChannel),
    ROW(NASetNoteChannelVolume, NA_SetNoteChannelVolume),
    ROW(NAResetNoteChannel, NA_ResetNoteChannel),
    ROW(NAPlayNote, NA_PlayNote),
    ROW(NASetController, NA_SetController),
    ROW(NASetKnob, NA_SetKnob),
    ROW(NAFindNoteChannelTone, NA_FindNoteChannelTone),
    ROW(NASetInstrumentNumber, NA_SetInstrumentNumber),
    ROW(NAPickInstrument, NA_PickInstrument),
    ACCEPT(NAPickArrangement),
    ROW(NAGetStatusBlock, NA_GetStatusBlock),
    ROW(NAGetNoteChannelState, NA_GetNoteChannelState),
    ACCEPT(NASetNoteChannelState),
    ROW(NAStuffToneDescription, NA_StuffToneDescription),
    ROW(NAShowInstrumentInfo, NA_ShowInstrumentInfo),
    ROW(NAGetIndNoteChannel, NA_GetIndNoteChannel),
    ROW(NAPlayNote2, NA_PlayNote2),
    ROW(NAGetMIDIPorts, NA_GetMIDIPorts),
    ROW(NAGetNoteRequest, NA_GetNoteRequest),
    ROW(NASendMIDI, NA_SendMIDI),
    ROW(NAPickEditInstrument, NA_PickEditInstrument),
    ROW(NANewNoteChannelFromAtomicInstrument, NA_NewNoteChannelFromAtomicInstrument),
    ROW(NASetAtomicInstrument, NA_SetAtomicInstrument),
    ROW(NASetSofter, NA_SetSofter),
    ROW(NAGetKnob, NA_GetKnob),
    ROW(NATask, NA_Task),
    ROW(NASetNoteChannelBalance, NA_SetNoteChannelBalance),
    ROW(NASetInstrumentNumberInterruptSafe, NA_SetInstrumentNumberInterruptSafe),
    ROW(NASetNoteChannelSoundLocalization, NA_SetNoteChannelSoundLocalization),
    ROW(NAGetController, NA_GetController),
    ACCEPT(NAILGetInstrumentList),
    ACCEPT(NAILGetInstrumentCounts),
    ACCEPT(NAILFindInstrument),
    ACCEPT(NAILGetInstrument),
    ROW(NASetPreferredMusicDevice, NA_SetPreferredMusicDevice),
    ROW(NAGetPreferredMusicDevice, NA_GetPreferredMusicDevice),
};
// clang-format on
constexpr SelectorRange kNoteAllocatorRanges[] = {{256, kSelectorRefuse}};
// constexpr so that the whole table can be a template argument of DispatchFromTable in the entry
// below.
constexpr SelectorTable kNoteAllocatorTable{kNoteAllocatorSelectors, 7, kNoteAllocatorRanges};

}  // namespace

}  // namespace music

using namespace music;

// constinit makes the record complete before any dynamic initialisation, so static constructors
// can already read it, whatever order the source files are initialised in. The extern declaration
// in the header gives this const object external linkage.
constinit const ComponentRegistration kNoteAllocatorRegistration{
    .description = {FourCC("nota"), 0, kVistrelManufacturer, 0, 0},
    .entry = NoteAllocatorEntry,
    .name = "Vistrel Note Allocator",
    .info = "Keeps the music devices and plays notes on them",
    .version = static_cast<UInt32>(kNAVersion),
    .resources = na_resources::kInstrumentResources,
    .stringLists = na_resources::kStringLists,
    .sourceFolder = "music/noteallocator",
};

VYStatus NoteAllocatorEntry(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kNoteAllocatorTable>(params, storage);
}

// A second name for the same entry; both go through one table and so cannot differ.
VYStatus NA_ComponentDispatch(ComponentParameters* params, void* storage) {
    return NoteAllocatorEntry(params, storage);
}
