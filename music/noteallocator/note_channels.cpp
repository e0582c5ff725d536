/*
 * Keeps a process's note channels and turns calls on them into calls on device parts. A handle
 * leads through a published block of slots to a record with the client's request, the part bound
 * to it and two note states: what the client asked for and what the device was sent. Bind finds
 * the device, part, MIDI channel and instrument, and ReleasePart gives the part back. Changes
 * arriving at interrupt time are queued in the record for NATaskChannels. Disposed records and
 * outgrown blocks are retired, then freed once no interrupt-time lookup runs, so creation,
 * disposal and the task belong on the client's thread.
 */
#include "music/noteallocator/note_channels.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/music_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "music/noteallocator/midi_bus.h"
#include "music/noteallocator/na_instruments.h"
#include "music/noteallocator/na_registry.h"

namespace music {

namespace {

constexpr OSType kSoftSynthType = FourCC("ss  ");
// Bits of the description's flags word. The first lets drum channels pick from the same part
// numbers as melodic ones. The share bit wins over the no-sharing bit, and with neither set a
// device shares.
constexpr uint32_t kDescriptionDrumsInPartRange = 0x10, kDescriptionNoSharing = 0x80,
                   kDescriptionShare = 0x100;

OSType DeviceType(const MusicDevice& d) {
    return LoadBE32(d.description.bytes + kSDSynthesizerType);
}
uint32_t DescriptionWord(const MusicDevice& d, size_t offset) {
    return LoadBE32(d.description.bytes + offset);
}
bool DeviceOpen(const NoteChannelRecord& c) {
    return c.device && c.device->instance;
}
bool IsSoftSynth(const MusicDevice* d) {
    return d && DeviceType(*d) == kSoftSynthType;
}
uint8_t* Tone(NoteChannelRecord& c) {
    return c.request + kNRTone;
}

// A signed 16-bit big-endian field: 0xFFFF reads as -1, which SetPartOf replaces with 2.
int32_t RequestPolyphony(const uint8_t* request) {
    return static_cast<int16_t>(LoadBE16(request + kNRIPolyphony));
}
// The MIDI channel the request names (128 + 1...16), else 0.
int32_t NamedMIDIChannel(const uint8_t* request) {
    // 129 gives 1 and 144 gives 16. 128, which ReadAtomicRequest fills in when the data has no
    // request, gives 0 and leaves the choice open.
    const int32_t byte = request[kNRIMidiChannel];
    return byte >= 129 && byte <= 144 ? byte - 128 : 0;
}
// Both ends count: 16384 and 16512 are drum numbers, 16513 and 49151 are not. Bind keeps the
// answer in c.drum, which selects the part range, the channel mask and the in-use counter.
bool IsDrumNumber(int32_t n) {
    return (n >= 16384 && n <= 16512) || (n >= 49152 && n <= 65535);
}

bool IsMainSynth(const NAProcessStorage& ps, const MusicDevice* d) {
    const int32_t main = NAMainSynthesizer(ps);
    return d && main >= 0 && ps.devices[main] == d;
}

// An instrument of its own (sample holders, key ranges or a reference), not only a tone description.
bool RealInstrument(VYAtomContainer ai) {
    // One child of one of these types at the container's top level is enough. ChangeAtomic uses
    // the answer to choose between binding the data itself and finding a device by its tone.
    for (OSType type : {FourCC("smin"), FourCC("sinf"), FourCC("iref")})
        if (VYFindChildByIndex(ai, kParentAtomIsContainer, type, 1, nullptr)) return true;
    return false;
}

// The acquire pairs with the publishing store in NewChannelRecord: a thread that sees the new
// block also sees its slot count and copied entries.
NAChannelBlock* Block(const NAProcessStorage& ps) {
    return ps.channels.load(std::memory_order_acquire);
}

// The channel a handle names, safe beside a growing array (interrupt time).
template <class F>
VYStatus WithChannelAnyThread(NAProcessStorage& ps, NoteChannel handle, F body) {
    // The count goes up before the block is loaded. Either FreeRetired sees it and frees nothing,
    // or this lookup comes later and sees the new block and the emptied slot. The sequentially
    // consistent defaults rule out a third outcome.
    ps.channelReaders.fetch_add(1);
    NoteChannelRecord* c = nullptr;
    if (NAChannelBlock* b = ps.channels.load(); b && handle >= 1 && handle <= b->slots)
        c = b->entries[handle - 1].load();  // sequentially consistent with the emptying and its reader check
    // The body runs while the reader is still counted, so the record cannot be deleted until it
    // returns.
    const VYStatus err = c ? body(*c) : kErrMusicBadNoteChannel;
    ps.channelReaders.fetch_sub(1);
    return err;
}

template <class F>
VYStatus WithChannel(NAProcessStorage& ps, NoteChannel handle, F body) {
    // No reader count is needed: records are deleted on the client's thread, which is the one this
    // must run on.
    NoteChannelRecord* c = NAChannelAt(ps, handle);
    return c ? body(*c) : kErrMusicBadNoteChannel;
}

void FreeRetired(NAProcessStorage& ps) {
    // While a lookup runs the lists stay as they are; the next disposal or task tries again.
    if (ps.channelReaders.load() != 0) return;
    for (NAChannelBlock* b : ps.retiredBlocks)
        delete b;
    ps.retiredBlocks.clear();
    for (NoteChannelRecord* c : ps.retiredChannels)
        delete c;
    ps.retiredChannels.clear();
}

VYStatus SendController(NoteChannelRecord& c, SInt32 controller, SInt32 value) {
    return MusicSetPartController(c.device->instance, c.part, controller, value);
}

VYStatus SendVolume(NoteChannelRecord& c) {
    // Without a part there is no one to tell, and that is no error: the volume stays in the record
    // and Bind sends it.
    if (!c.hasPart || !DeviceOpen(c)) return kErrNone;
    return SendController(c, 7, NAScaledVolume(c, GetNCS(c.logicalState, kStateController, 7)));
}

VYStatus SendBalance(NoteChannelRecord& c) {
    if (!c.hasPart || !DeviceOpen(c)) return kErrNone;
    // The logical state holds the client's pan unscaled and the balance is mixed in at each send,
    // so repeated sends do not add up.
    return SendController(c, 10, NAScaledPan(GetNCS(c.logicalState, kStateController, 10), c.balance));
}

// Reads the note request an atomic instrument carries ('tone' required, 'ntrq' optional).
VYStatus ReadAtomicRequest(Ptr data, uint8_t request[kNoteRequestSize], bool* real) {
    if (real) *real = false;
    if (!data) return kErrMusicBadInstrument;
    // A limit is known for blocks the memory manager made. For another pointer the size word
    // inside the data decides the length, so the caller must pass a whole container.
    Size limit = IsValidPtr(data) ? GetPtrSize(data) : 0;
    if (IsValidPtr(data) && limit < static_cast<Size>(kAtomContainerHeaderSize + kContainerAtomHeaderSize))
        return kErrMusicBadInstrument;
    const size_t size = kAtomContainerHeaderSize +
                        LoadBE32(reinterpret_cast<const uint8_t*>(data) + kAtomContainerHeaderSize);
    if (IsValidPtr(data) && size > static_cast<size_t>(limit)) return kErrMusicBadInstrument;
    VYAtomContainer ai = nullptr;
    if (VYNewAtomContainerOverBytes(data, size, &ai) != kErrNone) return kErrMusicBadInstrument;
    VYStatus err = kErrNone;
    // Gathered in a zeroed local: a short tone leaves zeros behind it, a long one is cut, and the
    // caller's request is written just when a tone was found.
    uint8_t read[kNoteRequestSize] = {};
    int32_t toneSize = 0, infoSize = 0;
    Ptr tone = nullptr, info = nullptr;
    const VYAtom toneAtom = VYFindChildByIndex(ai, kParentAtomIsContainer, FourCC("tone"), 1, nullptr);
    if (!toneAtom || VYGetAtomDataPtr(ai, toneAtom, &toneSize, &tone) != kErrNone || !tone) {
        err = kErrMusicBadInstrument;
    } else {
        std::memcpy(read + kNRTone, tone,
                    static_cast<size_t>(std::clamp<int32_t>(toneSize, 0, kToneDescriptionSize)));
        const VYAtom infoAtom =
            VYFindChildByIndex(ai, kParentAtomIsContainer, FourCC("ntrq"), 1, nullptr);
        if (infoAtom && VYGetAtomDataPtr(ai, infoAtom, &infoSize, &info) == kErrNone && info) {
            std::memcpy(read, info,
                        static_cast<size_t>(std::clamp<int32_t>(infoSize, 0, kNoteRequestInfoSize)));
        } else {
            read[kNRIMidiChannel] = 128;
            StoreBE16(read + kNRIPolyphony, 2);
            StoreBE32(read + kNRITypicalPolyphony, 0x10000);
        }
        if (real) *real = RealInstrument(ai);
        std::memcpy(request, read, kNoteRequestSize);
    }
    VYDisposeAtomContainer(ai);
    return err;
}

// The device for a channel's tone, with the binding's fallback: nothing found for 'ss  ' gives the main
// synthesizer, and a general-list instrument of the tone's instrument name rewrites the tone to it.
int32_t FindDeviceForBinding(NAProcessStorage& ps, uint8_t* tone, bool* changed) {
    *changed = false;
    int32_t slot = NAFindDeviceForTone(ps, tone);
    if (slot >= 0 || LoadBE32(tone + kTDSynthesizerType) != kSoftSynthType) return slot;
    slot = NAMainSynthesizer(ps);
    if (slot < 0) return slot;
    NALoadGeneralList(ps);
    // A number of 0 means that no general instrument has this name; the main synthesizer's slot is
    // then returned with the tone as it was. Otherwise the tone is rewritten and changed tells
    // Bind to keep the copy.
    if (const int32_t number = NAGeneralNumberNamed(ps, tone + kTDInstrumentName)) {
        SetToneInstrumentNumber(tone, number);
        SetToneGMNumber(tone, number);
        std::memcpy(tone + kTDSynthesizerName, ps.devices[slot]->name, 32);
        StoreBE32(tone + kTDSynthesizerType, kSoftSynthType);
        *changed = true;
    }
    return slot;
}

// The MIDI channel of a binding on a MIDI-driven device, 0 when none is free.
int32_t ChooseMIDIChannel(NoteChannelRecord& c, MusicDevice& d) {
    const uint32_t flags = DescriptionWord(d, kSDFlags);
    const bool share = (flags & kDescriptionShare) || !(flags & kDescriptionNoSharing);
    // Bit 0 stands for channel 1, so a mask of 0x0200 allows channel 10 alone. Drum channels have
    // a mask of their own.
    const uint32_t mask = DescriptionWord(d, c.drum ? kSDDrumChannelMask : kSDChannelMask);
    auto* bus = static_cast<MIDIOutputBus*>(d.bus);
    auto reserved = [&](int ch) { return bus && bus->reserved[ch - 1] != 0; };
    auto assigned = [&](int ch) { return bus && bus->assigned[ch - 1] != 0; };
    // Marks the channel as taken on the bus and notes in the record that this was done. Without a
    // bus nothing is marked, and the lowest channel of the mask is given each time.
    auto mark = [&](int ch) {
        if (bus) bus->assigned[ch - 1] = 1;
        c.busChannelAssigned = bus ? 1 : 0;
        return ch;
    };
    const int32_t named = NamedMIDIChannel(c.request);
    // A named channel that the mask allows is used even when another binding has it, and takes no
    // assigned mark. A reservation rules it out just on a device that does not share.
    if (named && (mask & (1u << (named - 1))) && (!reserved(named) || share)) return named;
    // Sharing devices accept reserved channels and skip assigned ones; the loop further down skips
    // both. With mask 0x0007, channel 1 reserved and channel 2 assigned, sharing gives 1 and not
    // sharing gives 3.
    if (share) {
        for (int ch = 1; ch <= 16; ++ch)
            if ((mask & (1u << (ch - 1))) && !assigned(ch)) return mark(ch);
        return 0;
    }
    for (int ch = 1; ch <= 16; ++ch)
        if ((mask & (1u << (ch - 1))) && !reserved(ch) && !assigned(ch)) return mark(ch);
    return 0;
}

// Sets the part up with the record's MIDI channel. A polyphony of -1 becomes 2, while 0 goes
// through as 0, which the search in Bind reads as a free part.
VYStatus SetPartOf(NoteChannelRecord& c) {
    const int32_t polyphony = RequestPolyphony(c.request);
    return MusicSetPart(c.device->instance, c.part, c.midiChannel, polyphony < 0 ? 2 : polyphony);
}

void ReleasePart(NoteChannelRecord& c);

// Binding (preroll): a device, a part, a MIDI channel, the instrument, then the volume.
VYStatus Bind(NAProcessStorage& ps, NoteChannelRecord& c) {
    // A bound channel is left alone, so binding twice does no harm; moving to another device needs
    // ReleasePart first.
    if (!c.owner || c.hasPart) return kErrNone;
    // A part found by a binding that failed after it is let go before another is chosen.
    if (c.device) ReleasePart(c);
    int32_t slot = -1;
    uint8_t original[kToneDescriptionSize];
    // Kept because the device search may rewrite the record's tone: the instrument lookup on the
    // device still goes by what the client asked for.
    std::memcpy(original, Tone(c), sizeof original);
    // An atomic instrument goes to the main synthesizer, whatever its tone says.
    if (c.atomicCopy || c.atomicInstrument) {
        slot = NAMainSynthesizer(ps);
        if (slot < 0) return kErrMusicNoDeviceOrPart;
    } else {
        // The instrument number counts first, then the GM number. With both 0 the name is the last
        // clue, and an empty one (length byte 0) cannot be bound.
        int32_t number = ToneInstrumentNumber(Tone(c));
        if (number == 0) number = ToneGMNumber(Tone(c));
        if (number == 0 && Tone(c)[kTDInstrumentName] == 0) return kErrMusicBadInstrument;
        c.drum = IsDrumNumber(number) ? 1 : 0;
        uint8_t copy[kToneDescriptionSize];
        std::memcpy(copy, Tone(c), sizeof copy);
        bool changed = false;
        slot = FindDeviceForBinding(ps, copy, &changed);
        if (slot < 0) return kErrMusicNoDeviceOrPart;
        if (changed) std::memcpy(Tone(c), copy, sizeof copy);
    }
    MusicDevice* d = ps.devices[slot];
    const bool mainSynth = IsMainSynth(ps, d);
    if (!d->instance) return kErrMusicNoDeviceOrPart;
    // Set before a part is found. If a later step fails, the device stays here with hasPart 0
    // until the next Bind or the disposal clears it through ReleasePart.
    c.device = d;
    const bool soft = IsSoftSynth(d);
    if (soft) {
        // The software synthesizer's free parts are tracked in partInUse and not asked of the
        // device: with entries 0 and 1 taken, index 2 is claimed and the part is 3.
        int32_t index = 0;
        while (index < kNASoftSynthParts && d->partInUse[index])
            ++index;
        if (index == kNASoftSynthParts) return kErrMusicNoDeviceOrPart;
        d->partInUse[index] = 1;
        c.part = index + 1;
    } else {
        // Other devices number their melodic parts from 1 and, unless drums use that range too,
        // their drum parts after them. With 16 parts and 2 drum parts, a drum channel looks at 17
        // and 18.
        int32_t first = 1, last = static_cast<int32_t>(DescriptionWord(*d, kSDPartCount));
        if (c.drum && !(DescriptionWord(*d, kSDFlags) & kDescriptionDrumsInPartRange)) {
            first = last + 1;
            last += static_cast<int32_t>(DescriptionWord(*d, kSDDrumPartCount));
        }
        int32_t found = 0;
        for (int32_t part = first; part <= last && part >= 1; ++part) {
            // Starts at 1 so that a part counts as in use if MusicGetPart leaves the value
            // unwritten. A polyphony of 0 marks a free part.
            SInt32 polyphony = 1;
            MusicGetPart(d->instance, part, nullptr, &polyphony);
            if (polyphony == 0) {
                found = part;
                break;
            }
        }
        if (!found) return kErrMusicNoDeviceOrPart;
        c.part = found;
    }
    if (DescriptionWord(*d, kSDFlags) & kNADescriptionMIDIBus) {
        const int32_t channel = ChooseMIDIChannel(c, *d);
        if (!channel) return kErrMusicNoDeviceOrPart;
        c.midiChannel = static_cast<int16_t>(channel);
    }
    // On failure hasPart is still 0 and nothing has been counted, so the later release does not
    // subtract voices for this attempt.
    if (VYStatus err = SetPartOf(c)) {
        MusicSetPartKnob(d->instance, c.part, kNAChannelKnobNoteMode, c.knobValue);
        return err;
    }
    VYStatus instrumentErr = kErrNone;
    if (c.atomicCopy || c.atomicInstrument) {
        Ptr data = c.atomicCopy ? *c.atomicCopy : c.atomicInstrument;
        instrumentErr = MusicSetPartAtomicInstrument(d->instance, c.part, data, 0);
    } else {
        SInt32 number = 0, fit = 0;
        instrumentErr =
            MusicFindTone(d->instance, reinterpret_cast<const ToneDescription*>(original), &number, &fit);
        if (instrumentErr == kErrNone) {
            instrumentErr = MusicSetPartInstrumentNumber(d->instance, c.part, number);
            // When the main synthesizer answers with this error for 129 to 16383, the number is
            // folded into 1 to 128 and tried again: 130 becomes 2 and 256 becomes 128.
            if (instrumentErr == -10873 && number >= 129 && number <= 16383 && mainSynth)
                instrumentErr = MusicSetPartInstrumentNumber(d->instance, c.part, ((number - 1) % 128) + 1);
        }
    }
    // ReleasePart subtracts the same amounts, so the request's polyphony and the drum flag must
    // not change while the part is held.
    if (!soft) {
        const int32_t polyphony = RequestPolyphony(c.request);
        d->voicesInUse += polyphony;
        ++(c.drum ? d->drumPartsInUse : d->melodicPartsInUse);
    }
    c.unrolled = 0;
    // Must come before SendVolume, which sends nothing while hasPart is 0.
    c.hasPart = 1;
    const VYStatus volumeErr = SendVolume(c);
    ps.changesSeed += kNASeedChannel;
    MusicSetPartKnob(d->instance, c.part, kNAChannelKnobNoteMode, c.knobValue);
    // An instrument or volume error comes back with the part still held.
    return instrumentErr != kErrNone ? instrumentErr : volumeErr;
}

// Releasing a part: the device forgets it, and the channel its device.
void ReleasePart(NoteChannelRecord& c) {
    // True after a complete binding. A half one has a device but no counted voices, so the part
    // reset and the counters are skipped for it.
    const bool held = c.hasPart != 0;
    c.hasPart = 0;
    MusicDevice* d = c.device;
    if (!d) return;
    if (held && d->instance) {
        MusicResetPart(d->instance, c.part);
        // A polyphony of 0 hands the part back for the search in Bind to find.
        MusicSetPart(d->instance, c.part, 0, 0);
    }
    if (!IsSoftSynth(d)) {
        if (c.busChannelAssigned && !NamedMIDIChannel(c.request) && d->bus && c.midiChannel >= 1 &&
            c.midiChannel <= 16)
            static_cast<MIDIOutputBus*>(d->bus)->assigned[c.midiChannel - 1] = 0;
        if (held) {
            d->voicesInUse -= RequestPolyphony(c.request);
            --(c.drum ? d->drumPartsInUse : d->melodicPartsInUse);
        }
    }
    c.busChannelAssigned = 0;
    if (c.part >= 1 && c.part <= kNASoftSynthParts) d->partInUse[c.part - 1] = 0;
    c.device = nullptr;
}

// The copy belongs to the record and is disposed. The plain pointer is the client's and is just
// dropped, so its data must stay in place for as long as the channel uses it.
void ReleaseAtomic(NoteChannelRecord& c) {
    if (c.atomicCopy) DisposeHandle(c.atomicCopy);
    c.atomicCopy = nullptr;
    c.atomicInstrument = nullptr;
}

VYStatus PlayOn(NoteChannelRecord& c, SInt32 pitch, SInt32 velocity, SInt32 noteWord) {
    if (pitch < 0) pitch = 0;
    VYStatus err = kErrNone;
    // The device hears the note when the channel is bound and engaged, and deviceState records it
    // then. logicalState takes the note in either case, so NAEngage can later play what was held
    // back.
    if (c.hasPart && c.engaged && DeviceOpen(c)) {
        err = MusicPlayNote(c.device->instance, c.part, pitch, velocity);
        SetNCS(c.deviceState, kStateNote, pitch, velocity, noteWord);
    }
    SetNCS(c.logicalState, kStateNote, pitch, velocity, noteWord);
    return err;
}

VYStatus ChangeByNumber(NoteChannelRecord& c, int32_t n, bool forced) {
    if (!c.hasPart) return kErrNone;
    // Numbers from 1 to kNALastInstrument are compared with the tone's GM number, others with its
    // instrument number.
    const int32_t current =
        n >= 1 && n <= kNALastInstrument ? ToneGMNumber(Tone(c)) : ToneInstrumentNumber(Tone(c));
    c.pendingByNumber.store(0);
    if (!forced && current == n) return kErrNone;
    if (!DeviceOpen(c)) return kErrNone;
    if (VYStatus err = SetPartOf(c)) return err;
    if (VYStatus err = MusicSetPartInstrumentNumber(c.device->instance, c.part, n)) return err;
    // The record changes after the device has accepted the number, so a failure leaves the old
    // tone description. The name is cleared because it belonged to the previous instrument, and
    // the GM number becomes 0 outside its range.
    ReleaseAtomic(c);
    c.pendingAtomic.store(nullptr);
    std::memset(Tone(c) + kTDInstrumentName, 0, 32);
    SetToneInstrumentNumber(Tone(c), n);
    SetToneGMNumber(Tone(c), n >= 1 && n <= kNALastInstrument ? n : 0);
    return kErrNone;
}

VYStatus ChangeAtomic(NAProcessStorage& ps, NoteChannelRecord& c, Ptr data, SInt32 flags) {
    // The path for interrupt time, which just stores. The flags go in before the pointer, whose
    // release store publishes them to the acquiring exchange in NATaskChannels. The data is not
    // copied, so it must stay in place until the task has run.
    if (flags & kNAAtomicDefer) {
        if (!(flags & kNAAtomicDeferOK)) return kErrMusicBadInstrument;
        c.pendingAtomicFlags.store(flags, std::memory_order_relaxed);
        c.pendingAtomic.store(data, std::memory_order_release);
        return kErrNone;
    }
    c.pendingAtomic.store(nullptr);
    // Comes before the request is overwritten, because ReleasePart reads the old polyphony and
    // named channel from it. Data that cannot be read therefore leaves the channel without a part.
    ReleasePart(c);
    uint8_t request[kNoteRequestSize];
    bool real = false;
    if (VYStatus err = ReadAtomicRequest(data, request, &real)) return err;
    if (real) {
        // The tone gets the 'ss  ' type whatever the data said, to match Bind, which puts such an
        // instrument on the main synthesizer.
        StoreBE32(request + kNRTone + kTDSynthesizerType, kSoftSynthType);
        std::memset(request + kNRTone + kTDSynthesizerName, 0, 32);
        ResetNCS(c.logicalState);
        ResetNCS(c.deviceState);
        ReleaseAtomic(c);
        // With the copy flag the client may free its data after the call; without it the record
        // keeps the client's pointer.
        if (flags & kNAAtomicCopy) {
            const size_t size = kAtomContainerHeaderSize +
                                LoadBE32(reinterpret_cast<const uint8_t*>(data) + kAtomContainerHeaderSize);
            Handle copy = NewHandle(static_cast<Size>(size));
            if (!copy) return MemErrorOr(kErrMemFull);
            std::memcpy(*copy, data, size);
            c.atomicCopy = copy;
        } else {
            c.atomicInstrument = data;
        }
    } else {
        // A tone alone names an instrument of the device: an instrument set before it no longer applies.
        ReleaseAtomic(c);
    }
    std::memcpy(c.request, request, kNoteRequestSize);
    // The status of Bind is not passed on: kErrNone says that the instrument was taken, and a
    // channel that found no part can be prerolled later.
    Bind(ps, c);
    return kErrNone;
}

VYStatus NewChannelRecord(NoteAllocatorInstance& na, NoteChannelRecord** out) {
    *out = nullptr;
    NAProcessStorage& ps = *na.processStorage;
    NAOpenConfiguredDevices(ps);
    NAChannelBlock* block = Block(ps);
    int32_t slot = -1;
    // Fewer live channels than slots means there is a hole. The first one is used, so the handles
    // of disposed channels come back.
    if (block && ps.liveChannels < block->slots) {
        for (int32_t i = 0; i < block->slots; ++i)
            if (!block->entries[i].load(std::memory_order_relaxed)) {
                slot = i;
                break;
            }
    }
    // Grows by one slot: a full block of 3 becomes one of 4, and the new handle is 4. The entries
    // are copied before the block is published, since an interrupt-time lookup may use it at once.
    if (slot < 0) {
        const int32_t slots = block ? block->slots : 0;
        auto* grown = new (std::nothrow) NAChannelBlock;
        if (!grown) return kErrMusicBadNoteChannel;
        grown->entries.reset(new (std::nothrow)
                                 std::atomic<NoteChannelRecord*>[static_cast<size_t>(slots) + 1]);
        if (!grown->entries) {
            delete grown;
            return kErrMusicBadNoteChannel;
        }
        for (int32_t i = 0; i < slots; ++i)
            grown->entries[i].store(block->entries[i].load(std::memory_order_relaxed));
        grown->entries[slots].store(nullptr);
        grown->slots = slots + 1;
        ps.channels.store(grown);
        ps.channelSlots = grown->slots;
        // Retired and not deleted: a lookup that loaded the old pointer may still be reading it.
        if (block) ps.retiredBlocks.push_back(block);
        block = grown;
        slot = slots;
    }
    auto* c = new (std::nothrow) NoteChannelRecord;
    if (!c) return kErrMusicBadNoteChannel;
    // 1.0 in 16.16 fixed point, with which NAScaledVolume leaves values as they are.
    c->volume = 0x10000;
    c->owner = &na;
    // The name starts with its length byte. For 40 characters, the length byte and 31 characters
    // are copied, and the next statement cuts the length to 31 to match.
    if (ConstStringPtr app = LMGetCurApName())
        std::memcpy(c->clientName, app, std::min<size_t>(app[0], 31) + 1u);
    c->clientName[0] = std::min<uint8_t>(c->clientName[0], 31);
    c->handle = slot + 1;
    // A default for devices that are not on a MIDI bus; for the others Bind puts its own choice
    // here.
    c->midiChannel = static_cast<int16_t>(slot + 1);
    c->logicalState = NewNoteChannelState();
    c->deviceState = NewNoteChannelState();
    if (!c->logicalState || !c->deviceState) {
        DisposeNoteChannelStateAt(&c->logicalState);
        DisposeNoteChannelStateAt(&c->deviceState);
        delete c;
        return kErrMemFull;
    }
    ResetNCS(c->logicalState);
    ResetNCS(c->deviceState);
    c->active = 1;
    c->engaged = 1;
    // Stored once the record is complete; from here on an interrupt-time lookup can find it.
    block->entries[slot].store(c, std::memory_order_release);
    ++ps.liveChannels;
    ps.changesSeed += kNASeedChannel;
    *out = c;
    return kErrNone;
}

void RunTask(NAProcessStorage& ps) {
    NATaskDevices(ps);
}

}  // namespace

// Without a device the value stays unscaled. With a volume of 0x8000 (one half) 100 becomes 50,
// and a softer channel on the software synthesizer halves that to 25.
int32_t NAScaledVolume(const NoteChannelRecord& c, int32_t value) {
    if (!c.device) return value;
    int32_t v = FixMul(value, c.volume);
    if (c.softer && IsSoftSynth(c.device)) v = FixMul(v, 0x8000);
    return v;
}

// Moves a pan between 256 and 512 towards one end: a balance of -128 gives 256 and 128 gives 512
// whatever the pan, and 0 leaves it. From the middle, 384, a balance of -64 gives 384 - 192 + 128
// = 320, and 64 gives 384 + 256 - 192 = 448. Values out of range count as the middle.
int32_t NAScaledPan(int32_t p, int32_t b) {
    if (p < 256 || p > 512) p = 384;
    if (b < -128 || b > 128) b = 0;
    const int32_t q = (p * b) >> 7;
    return b <= 0 ? p + q - 2 * b : p + 4 * b - q;
}

NoteChannelRecord* NAChannelAt(const NAProcessStorage& ps, NoteChannel handle) {
    NAChannelBlock* b = Block(ps);
    if (!b || handle < 1 || handle > b->slots) return nullptr;
    // A relaxed load is enough because the entries are written on this same client thread. Null
    // means that the channel was disposed.
    return b->entries[handle - 1].load(std::memory_order_relaxed);
}

VYStatus NANewChannel(NoteAllocatorInstance& na, NoteRequest* request, NoteChannel* out) {
    if (out) *out = 0;
    if (!request) return kErrParam;
    NoteChannelRecord* c = nullptr;
    if (VYStatus err = NewChannelRecord(na, &c)) return err;
    // Written before binding: when Bind fails the client still has a channel, to preroll again or
    // to dispose.
    if (out) *out = c->handle;
    NAProcessStorage& ps = *na.processStorage;
    uint8_t* tone = request->bytes + kNRTone;
    uint8_t s1[256];
    // A 'gm  ' tone with this synthesizer's name (string 1, compared by length byte and
    // characters) is turned into 'ss  '. The client's own request is changed, not just the copy in
    // the record.
    if (LoadBE32(tone + kTDSynthesizerType) == FourCC("gm  ") && NAGetString(ps, 1, s1) &&
        tone[kTDSynthesizerName] == s1[0] && std::memcmp(tone + kTDSynthesizerName + 1, s1 + 1, s1[0]) == 0)
        StoreBE32(tone + kTDSynthesizerType, kSoftSynthType);
    c->knobValue = na.channelKnobDefault;
    std::memcpy(c->request, request->bytes, kNoteRequestSize);
    const VYStatus err = Bind(ps, *c);
    if (err == kErrNone) RunTask(ps);
    return err;
}

VYStatus NANewChannelFromAtomic(NoteAllocatorInstance& na, AtomicInstrumentPtr instrument, SInt32 flags,
                                NoteChannel* out) {
    if (out) *out = 0;
    uint8_t request[kNoteRequestSize] = {};
    // Data that cannot be read still gives a channel: the client gets its handle together with the
    // read error, which takes precedence over later ones.
    const VYStatus readErr = ReadAtomicRequest(instrument, request, nullptr);
    NoteChannelRecord* c = nullptr;
    if (VYStatus err = NewChannelRecord(na, &c)) return readErr != kErrNone ? readErr : err;
    if (out) *out = c->handle;
    NAProcessStorage& ps = *na.processStorage;
    c->knobValue = na.channelKnobDefault;
    // Matters for deferred data: ChangeAtomic then just queues it, and without this copy the
    // record would have an empty request until the task runs.
    if (readErr == kErrNone) std::memcpy(c->request, request, kNoteRequestSize);
    const VYStatus setErr = ChangeAtomic(ps, *c, instrument, flags);
    if (setErr == kErrNone) RunTask(ps);
    return readErr != kErrNone ? readErr : setErr;
}

VYStatus NADisposeChannel(NoteAllocatorInstance& na, NoteChannel handle) {
    NAProcessStorage& ps = *na.processStorage;
    NoteChannelRecord* c = NAChannelAt(ps, handle);
    // The instances of a process share the storage and can play each other's channels, but just
    // the owner may dispose one.
    if (!c || c->owner != &na) return kErrMusicBadNoteChannel;
    ReleasePart(*c);
    DisposeNoteChannelStateAt(&c->logicalState);
    DisposeNoteChannelStateAt(&c->deviceState);
    ReleaseAtomic(*c);
    c->pendingAtomic.store(nullptr);
    c->pendingByNumber.store(0);
    c->active = 0;
    c->owner = nullptr;
    // Emptied before FreeRetired looks at the reader count: a later lookup finds null, and one
    // that already found the record is counted and keeps it from being deleted.
    Block(ps)->entries[handle - 1].store(nullptr);
    ps.retiredChannels.push_back(c);
    FreeRetired(ps);
    --ps.liveChannels;
    ps.changesSeed += kNASeedChannel;
    return kErrNone;
}

void NADisposeChannelsOf(NoteAllocatorInstance& na) {
    if (!na.processStorage) return;
    NAChannelBlock* b = Block(*na.processStorage);
    for (int32_t i = 0; b && i < b->slots; ++i) {
        NoteChannelRecord* c = b->entries[i].load(std::memory_order_relaxed);
        // Disposing empties the slot but does not replace the block, so the walk can go on with b.
        if (c && c->owner == &na) NADisposeChannel(na, i + 1);
    }
}

void NAFreeChannels(NAProcessStorage& ps) {
    if (NAChannelBlock* b = Block(ps)) {
        for (int32_t i = 0; i < b->slots; ++i)
            if (NoteChannelRecord* c = b->entries[i].load()) {
                DisposeNoteChannelStateAt(&c->logicalState);
                DisposeNoteChannelStateAt(&c->deviceState);
                ReleaseAtomic(*c);
                delete c;
            }
        delete b;
        ps.channels.store(nullptr);
    }
    // Forced to 0 so that the retired lists are sure to be freed; no lookup may be running by now.
    ps.channelReaders.store(0);
    FreeRetired(ps);
}

void NAChannelsLoseDevice(NAProcessStorage& ps, MusicDevice* device) {
    NAChannelBlock* b = Block(ps);
    for (int32_t i = 0; b && i < b->slots; ++i) {
        NoteChannelRecord* c = b->entries[i].load(std::memory_order_relaxed);
        if (!c || c->device != device) continue;
        // Uses the device record, so this must run while the device still exists. The channel
        // keeps its slot and handle but turns inactive, and the task and the status block pass it
        // over.
        ReleasePart(*c);
        c->active = 0;
    }
}

void NATaskChannels(NAProcessStorage& ps) {
    NAChannelBlock* b = Block(ps);
    for (int32_t i = 0; b && i < b->slots; ++i) {
        NoteChannelRecord* c = b->entries[i].load(std::memory_order_relaxed);
        if (!c || !c->active) continue;
        // The exchange takes each queued change once; one queued meanwhile sets the flag again for
        // the next pass. The acquire makes the number stored before the flag visible. When atomic
        // data waits as well, the number goes first.
        if (c->pendingByNumber.exchange(0, std::memory_order_acquire)) {
            if (const int32_t n = c->pendingNumber.load(std::memory_order_relaxed))
                ChangeByNumber(*c, n, false);
        } else if (Ptr pending = c->pendingAtomic.exchange(nullptr, std::memory_order_acquire)) {
            // The defer bit is taken out of the flags, or ChangeAtomic would queue the data again
            // instead of applying it.
            ChangeAtomic(ps, *c, pending,
                         c->pendingAtomicFlags.load(std::memory_order_relaxed) & ~kNAAtomicDefer);
        }
    }
    FreeRetired(ps);
}

VYStatus NAChannelInfo(NAProcessStorage& ps, NoteChannel handle, SInt32* index, SInt32* part) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        int32_t slot = -1;
        // The device test in the loop condition keeps an unbound channel from matching an empty
        // device slot.
        for (int32_t i = 0; c.device && i < ps.deviceSlots; ++i)
            if (ps.devices[i] == c.device) slot = i;
        if (index) *index = slot >= 0 ? NAPublicIndex(ps, slot) : 0;
        if (part) *part = c.part;
        return kErrNone;
    });
}

VYStatus NAPreroll(NoteAllocatorInstance& na, NoteChannel handle) {
    NAProcessStorage& ps = *na.processStorage;
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        if (Bind(ps, c) == kErrNone) return kErrNone;
        NAChannelBlock* b = Block(ps);
        // The second try comes after the unrolled channels, those of other instances included,
        // have given up the parts they kept.
        for (int32_t i = 0; b && i < b->slots; ++i) {
            NoteChannelRecord* other = b->entries[i].load(std::memory_order_relaxed);
            if (other && other->active && other->unrolled) ReleasePart(*other);
        }
        return Bind(ps, c);
    });
}

VYStatus NAUnroll(NAProcessStorage& ps, NoteChannel handle) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        // Just a mark: the part stays bound and still plays until a preroll that cannot bind takes
        // it away.
        c.unrolled = 1;
        ps.changesSeed += kNASeedChannel;
        return kErrNone;
    });
}

VYStatus NAEngage(NAProcessStorage& ps, NoteChannel handle) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        c.engaged = 1;
        VYStatus err = kErrNone;
        for (int32_t pitch = 0; pitch < 128; ++pitch) {
            // Brings the device in line with what the client played while disengaged. If pitch 60
            // sounds at 100 and the client now has it at 80, it is ended with velocity 0 and
            // struck again at 80; equal values send nothing.
            const int32_t logical = GetNCS(c.logicalState, kStateNote, pitch);
            const int32_t sounding = GetNCS(c.deviceState, kStateNote, pitch);
            if (logical == sounding) continue;
            if (DeviceOpen(c) && c.hasPart) {
                if (sounding) err = MusicPlayNote(c.device->instance, c.part, pitch, 0);
                if (logical) err = MusicPlayNote(c.device->instance, c.part, pitch, logical);
            }
            SetNCS(c.deviceState, kStateNote, pitch, logical, 0);
        }
        return err;
    });
}

VYStatus NADisengage(NAProcessStorage& ps, NoteChannel handle, bool silence) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        // logicalState is left alone, so notes the client still holds start again at NAEngage.
        // Without silence, deviceState keeps the sounding notes, and NAEngage ends those released
        // meanwhile.
        if (silence)
            for (int32_t pitch = 0; pitch < 128; ++pitch) {
                if (!GetNCS(c.deviceState, kStateNote, pitch)) continue;
                if (DeviceOpen(c) && c.hasPart) MusicPlayNote(c.device->instance, c.part, pitch, 0);
                SetNCS(c.deviceState, kStateNote, pitch, 0, 0);
            }
        c.engaged = 0;
        return kErrNone;
    });
}

VYStatus NASetVolume(NAProcessStorage& ps, NoteChannel handle, Fixed volume) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        c.volume = volume;
        return SendVolume(c);
    });
}

VYStatus NASetBalance(NAProcessStorage& ps, NoteChannel handle, SInt32 balance) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        c.balance = balance;
        return SendBalance(c);
    });
}

VYStatus NASetSofterOf(NAProcessStorage& ps, NoteChannel handle, bool softer) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        c.softer = softer ? 1 : 0;
        return SendVolume(c);
    });
}

VYStatus NAReset(NAProcessStorage& ps, NoteChannel handle) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        // The states are reset first, so the volume and balance sent again are those the device now has.
        ResetNCS(c.logicalState);
        ResetNCS(c.deviceState);
        // A disengaged or unbound channel resets its own states and sends nothing.
        if (!c.hasPart || !c.engaged || !DeviceOpen(c)) return kErrNone;
        VYStatus err = MusicResetPart(c.device->instance, c.part);
        const VYStatus volumeErr = SendVolume(c);
        const VYStatus balanceErr = SendBalance(c);
        if (err == kErrNone) err = volumeErr;
        return err != kErrNone ? err : balanceErr;
    });
}

VYStatus NAPlay(NAProcessStorage& ps, NoteChannel handle, SInt32 pitch, SInt32 velocity, SInt32 noteWord) {
    return WithChannel(ps, handle,
                       [&](NoteChannelRecord& c) { return PlayOn(c, pitch, velocity, noteWord); });
}

VYStatus NASetControllerOf(NAProcessStorage& ps, NoteChannel handle, SInt32 controller, SInt32 value) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        int32_t extended = value;
        // A negative value passed as unsigned 16 bits gets its sign back: 65535 becomes -1.
        // Controllers from 113 up are taken as they are.
        if (controller < 113 && value >= 32768 && value <= 65535) extended = value - 65536;
        // The state keeps controllers 0-127; others still go to the device.
        if (controller >= 0 && controller < 128)
            SetNCS(c.logicalState, kStateController, controller, static_cast<int16_t>(extended), 0);
        if (!c.hasPart || !DeviceOpen(c)) return kErrNone;
        // Volume and pan go out scaled by the channel, others just as the client gave them.
        // Engagement is not tested, so controllers also reach the part of a disengaged channel.
        if (controller == 7) return SendController(c, 7, NAScaledVolume(c, extended));
        if (controller == 10) return SendController(c, 10, NAScaledPan(extended, c.balance));
        return SendController(c, controller, value);
    });
}

VYStatus NAGetControllerOf(NAProcessStorage& ps, NoteChannel handle, SInt32 controller, SInt32* value) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        if (value) *value = GetNCS(c.logicalState, kStateController, controller);
        return kErrNone;
    });
}

VYStatus NASetChannelKnob(NAProcessStorage& ps, NoteChannel handle, SInt32 knob, SInt32 value) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        if (knob == kNAChannelKnobNoteMode) c.knobValue = value;
        return kErrMusicBadKnob;
    });
}

VYStatus NAGetChannelKnob(NAProcessStorage& ps, NoteChannel handle, SInt32, SInt32*) {
    return WithChannel(ps, handle, [&](NoteChannelRecord&) { return kErrMusicBadKnob; });
}

VYStatus NAFindTone(NAProcessStorage& ps, NoteChannel handle, const ToneDescription* tone, SInt32* number) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) -> VYStatus {
        if (!c.hasPart) return kErrMusicBadNoteChannel;
        if (!DeviceOpen(c)) return kErrNone;
        SInt32 fit = 0;
        return MusicFindTone(c.device->instance, tone, number, &fit);
    });
}

VYStatus NASetInstrument(NAProcessStorage& ps, NoteChannel handle, SInt32 number) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        const VYStatus err = ChangeByNumber(c, number, false);
        if (err == kErrNone) RunTask(ps);
        return err;
    });
}

VYStatus NASetInstrumentLater(NAProcessStorage& ps, NoteChannel handle, SInt32 number) {
    return WithChannelAnyThread(ps, handle, [&](NoteChannelRecord& c) {
        // Number first, flag second: the release store makes sure that a task that sees the flag
        // also sees this number. Another call before the task runs replaces it.
        c.pendingNumber.store(number, std::memory_order_relaxed);
        c.pendingByNumber.store(1, std::memory_order_release);
        return kErrNone;
    });
}

VYStatus NAGetRequest(NAProcessStorage& ps, NoteChannel handle, NoteRequest* request) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        if (request) std::memcpy(request->bytes, c.request, kNoteRequestSize);
        return kErrNone;
    });
}

VYStatus NASetAtomic(NAProcessStorage& ps, NoteChannel handle, AtomicInstrumentPtr instrument, SInt32 flags) {
    // Deferred data may come at interrupt time, hence the counted lookup. The direct path below
    // releases and rebinds the part, which belongs on the client's thread.
    if (flags & kNAAtomicDefer)
        return WithChannelAnyThread(
            ps, handle, [&](NoteChannelRecord& c) { return ChangeAtomic(ps, c, instrument, flags); });
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) {
        const VYStatus err = ChangeAtomic(ps, c, instrument, flags);
        RunTask(ps);
        return err;
    });
}

VYStatus NASetLocalization(NAProcessStorage& ps, NoteChannel handle, Handle data) {
    // Takes data over in each case: after a successful send it is left with the device, and it is
    // disposed here when the handle is bad, the channel has no open part or the send fails.
    NoteChannelRecord* c = NAChannelAt(ps, handle);
    if (!c) {
        if (data) DisposeHandle(data);
        return kErrMusicBadNoteChannel;
    }
    VYStatus err = kErrNone;
    if (c->hasPart && DeviceOpen(*c)) {
        err = MusicSetPartSoundLocalization(c->device->instance, c->part, data);
        if (err == kErrNone) return kErrNone;
    }
    if (data) DisposeHandle(data);
    return err;
}

VYStatus NAGetChannelState(NAProcessStorage& ps, NoteChannel handle, SInt32 part, SInt32 passOn,
                           Handle* state) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) -> VYStatus {
        // Taken before the loop that ends the sounding notes, since PlayOn with velocity 0 changes
        // logicalState. The events handle becomes the caller's, or is disposed when state is null.
        Handle events = GetDifferenceNCS(part, 0, nullptr, c.logicalState);
        if (state)
            *state = events;
        else if (events)
            DisposeHandle(events);
        if (!events) return kErrMemFull;
        for (int32_t pitch = 0; pitch < 128; ++pitch)
            if (GetNCS(c.logicalState, kStateNote, pitch)) PlayOn(c, pitch, 0, passOn);
        return kErrNone;
    });
}

VYStatus NAGetIndChannel(NAProcessStorage& ps, SInt32 index, NoteChannel* handle, SInt32* seed) {
    // The mask keeps the seed from being negative; 0 is given until the devices have been opened.
    if (seed) *seed = ps.devicesOpened ? (ps.changesSeed & 0x7FFFFFFF) : 0;
    NAChannelBlock* b = Block(ps);
    int32_t count = 0;
    NoteChannel found = 0;
    // Empty slots do not count: with slots 1 and 3 in use, index 2 gives handle 3. Index 5 gives
    // handle 0 and still returns the count, 2.
    for (int32_t i = 0; b && i < b->slots; ++i)
        if (b->entries[i].load(std::memory_order_relaxed) && ++count == index) found = i + 1;
    if (count > 0 && handle) *handle = found;
    if (count == 0 || index < 1) return kErrNAIndexedChannelNone;
    return count;
}

VYStatus NASendMIDIOn(NAProcessStorage& ps, NoteChannel handle, MusicMIDIPacket* packet) {
    return WithChannel(ps, handle, [&](NoteChannelRecord& c) -> VYStatus {
        if (NAThreadIsClosing()) return kErrNone;
        if (!c.device || !c.device->bus) return kErrMusicNoDevice;
        // The packet goes straight to the device's bus and past the note states, so NAEngage and
        // NADisengage do not know of notes it starts.
        return NAMusicSend(nullptr, reinterpret_cast<RefConType>(c.device->bus), packet);
    });
}

VYStatus NAStatusBlock(NAProcessStorage& ps, NAStat* block) {
    if (block) std::memset(block->bytes, 0, sizeof block->bytes);
    NAChannelBlock* b = Block(ps);
    int32_t count = 0;
    for (int32_t i = 0; block && b && i < b->slots && count < kNAStatMaxEntries; ++i) {
        NoteChannelRecord* c = b->entries[i].load(std::memory_order_relaxed);
        if (!c || !c->active || !c->device) continue;
        // Entries are packed: the position comes from count and not from the slot, so skipped
        // channels leave no gaps.
        uint8_t* e = block->bytes + NAStatEntryAt(count++);
        std::memcpy(e + kNASApplicationName, c->clientName, 32);
        if (c->hasPart) {
            std::memcpy(e + kNASDeviceName, c->device->description.bytes + kSDName, 32);
            e[kNASDeviceName] = std::min<uint8_t>(e[kNASDeviceName], 31);
        } else {
            std::memcpy(e + kNASDeviceName, "\x03---", 4);
        }
        StoreBES32(e + kNASPart, c->part);
        StoreBES32(e + kNASMIDIChannel, c->midiChannel);
        StoreBES32(e + kNASPolyphony, RequestPolyphony(c->request));
        StoreBES32(e + kNASHasPart, c->hasPart);
        StoreBES32(e + kNASNoteChannel, c->handle);
    }
    if (block) StoreBES32(block->bytes + kNAStatCount, count);
    // The result is the changes seed, by which a client can tell whether devices or channels have
    // changed since its last call.
    return ps.devicesOpened ? ps.changesSeed : 0;
}

}  // namespace music
