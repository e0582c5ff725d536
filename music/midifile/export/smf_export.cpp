// Writing the Standard MIDI file: the header chunk, the one track's opening metas, each part's channel
// set-up, the tune's messages with their variable-length deltas, and the end of track.
#include "music/midifile/export/smf_export.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/memory/memory.h"
#include "music/common/event_utils.h"

namespace smf {

// A part's place in the file. SpitStdMIDIHeader fills one for each part it accepts, and the events
// find it again through partMap.
struct Slot {
    int16_t channel;     // 0-15, or -1 for none
    int32_t instrument;  // 1-16384 melodic, above 16384 drum kits, 0 none
};

// State of one export, from TTMStart until TTMFinish or SpitStdMIDIDiscard. It lives in a Ptr
// block and is freed without a destructor call, so members must stay plain data.
struct TTMContext {
    music::GrowableHandle output;
    bool madeOutput;
    bool hasFile;
    FSSpec file;
    // Part number to slot index. It starts all zero, so an unannounced part lands on slot 0.
    // Indexes reach kExportMaxSlots (128), which still fits a byte.
    uint8_t partMap[kExportMaxPart + 1];
    // Both in units of timeScale; conversion to ticks happens in Delta.
    uint32_t currentTime, lastTime;
    uint64_t lastTicks;  // lastTime in ticks
    // Output position just after the track's length field. SpitStdMIDITerminate measures the track
    // from here.
    uint32_t chunkStart;
    int16_t slotCount;
    Slot slots[kExportMaxSlots + 1];  // slot 0: parts never announced (channel 0, no instrument)
    uint8_t channelSetUp[16];
    // Instrument last selected on each channel, which several parts may share.
    int32_t lastProgram[16];
    uint32_t timeScale;
    VYStatus error;  // the first write that failed
    uint32_t staged;  // bytes in `stage` not yet appended to the output
    uint8_t stage[4096];
};

namespace {

constexpr uint32_t kMaxDelta = 0x0FFFFFFF;  // four bytes of seven bits

// Bytes gather in the stage and go to the output a stage at a time.
void Flush(TTMContext* c) {
    if (c->staged == 0) return;
    // After a failed append the staged bytes are dropped, so the output gets no later data behind
    // a gap and the first error stays.
    if (!c->error)
        if (VYStatus err = music::AppendGH(c->output, c->staged, c->stage)) c->error = err;
    c->staged = 0;
}

void Write(TTMContext* c, const void* bytes, uint32_t size) {
    if (c->error) return;
    // A block that doesn't fit sends the stage out first, to keep the bytes in order. One larger
    // than the whole stage then bypasses it.
    if (c->staged + size > sizeof c->stage) {
        Flush(c);
        if (size > sizeof c->stage) {
            if (VYStatus err = music::AppendGH(c->output, size, bytes)) c->error = err;
            return;
        }
    }
    std::memcpy(c->stage + c->staged, bytes, size);
    c->staged += size;
}

// Where the next byte will land. Staged bytes must be counted, because the output's own position
// knows only those already appended.
uint32_t Position(TTMContext* c) {
    return music::GetPositionGH(c->output) + c->staged;
}

// Variable-length number: seven bits a byte, high group first, the top bit set on all but the last
// byte. The groups come out lowest first, so the buffer fills from its end. 300 gives 2C, then 82
// before it, and is written as 82 2C. Five bytes hold any 32-bit value.
void WriteNumber(TTMContext* c, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    bytes[4 - n++] = static_cast<uint8_t>(v & 0x7F);
    while ((v >>= 7) != 0) bytes[4 - n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
    Write(c, bytes + 5 - n, static_cast<uint32_t>(n));
}

// Converts an absolute time, so rounding doesn't add up from event to event. At a scale of 600,
// time 300 is 300 * 240 / 600 = 120 ticks. The product is 64 bits wide because a long time would
// overflow 32.
uint64_t Ticks(const TTMContext* c, uint32_t time) {
    if (c->timeScale == 0) return 0;
    return uint64_t{time} * kExportTicksPerQuarter / c->timeScale;
}

// The delta from the last written event to now; a gap past the four-byte limit is bridged with empty
// text metas.
// The ticks of now, and the delta from the last written event (0 for an earlier time: the file's
// position never goes back).
uint64_t Delta(TTMContext* c) {
    // An unchanged time reuses lastTicks and saves the division. After a step back in time,
    // lastTicks still holds the furthest tick reached, so more events at that earlier time also
    // get a delta of 0.
    const uint64_t now = c->currentTime == c->lastTime ? c->lastTicks : Ticks(c, c->currentTime);
    const uint64_t last = c->lastTicks;
    c->lastTime = c->currentTime;
    if (now <= last) return 0;
    // Calling this uses up the gap: the caller must write the returned delta, or later events come
    // too early.
    c->lastTicks = now;
    return now - last;
}

// A delta; one past the four-byte limit is bridged with empty text metas.
void WriteDeltaOf(TTMContext* c, uint64_t delta) {
    static constexpr uint8_t kEmptyText[] = {0xFF, 0x01, 0x00};
    // A delta must be followed by an event, hence the empty text after each full step. 0x10000000
    // becomes 0x0FFFFFFF, the text meta, then a delta of 1 for the real event.
    while (delta > kMaxDelta) {
        WriteNumber(c, kMaxDelta);
        Write(c, kEmptyText, sizeof kEmptyText);
        delta -= kMaxDelta;
    }
    WriteNumber(c, static_cast<uint32_t>(delta));
}

void WriteDelta(TTMContext* c) { WriteDeltaOf(c, Delta(c)); }

void WriteMessage(TTMContext* c, std::initializer_list<uint8_t> bytes) {
    const auto size = static_cast<uint32_t>(bytes.size());
    const uint64_t delta = Delta(c);
    // Four bytes are reserved for the delta whatever its real length. When the room is short, the
    // slower path below flushes through Write.
    if (!c->error && delta <= kMaxDelta && c->staged + 4 + size <= sizeof c->stage) {
        // The common case, straight into the stage: a delta of up to four bytes and the message.
        uint8_t* at = c->stage + c->staged;
        const auto d = static_cast<uint32_t>(delta);
        // Length of the delta from its size. 200 needs two bytes: 200 >> 7 is 1, written as 81,
        // and the low seven bits, 72, follow as 48.
        const int n = d >= 1u << 21 ? 4 : d >= 1u << 14 ? 3 : d >= 1u << 7 ? 2 : 1;
        for (int i = n - 1; i >= 0; --i) *at++ = static_cast<uint8_t>(((d >> (7 * i)) & 0x7F) | (i ? 0x80 : 0));
        std::memcpy(at, std::data(bytes), size);
        c->staged += static_cast<uint32_t>(n) + size;
        return;
    }
    WriteDeltaOf(c, delta);
    Write(c, std::data(bytes), size);
}

// Bank select and program change when the channel's last program differs.
void ProgramChange(TTMContext* c, int channel, int32_t instrument) {
    // Parts without an instrument or channel pass through here harmlessly, so callers needn't
    // check first.
    if (channel < 0 || channel > 15 || instrument <= 0 || c->lastProgram[channel] == instrument) return;
    const auto ch = static_cast<uint8_t>(channel);
    // Instruments count from 1, the file's numbers from 0: instrument 130 gives 129, which is bank
    // 1, program 1. Drum kits wrap round to bank 0, so 16385 is bank 0, program 0.
    const auto bank = static_cast<uint8_t>(((instrument - 1) >> 7) & 0x7F);
    const auto program = static_cast<uint8_t>((instrument - 1) & 0x7F);
    // The bank has to come before the program change, since a bank select takes effect only with
    // the next program. The first message carries the delta and the rest follow at 0.
    WriteMessage(c, {static_cast<uint8_t>(0xB0 | ch), 0x00, bank});
    WriteMessage(c, {static_cast<uint8_t>(0xB0 | ch), 0x20, 0x00});
    WriteMessage(c, {static_cast<uint8_t>(0xC0 | ch), program});
    c->lastProgram[channel] = instrument;
}

// Registered parameter 0 (the bend range) at three semitones, then the null parameter's select left
// as it is: readers then bend as far as the bends are written.
void BendRange(TTMContext* c, int channel) {
    const auto status = static_cast<uint8_t>(0xB0 | channel);
    // Controllers 101 and 100 select the parameter that 6 and 38 then set, so this order matters.
    // The value 768 / 256 = 3 must agree with the scaling of bends in SpitStdMIDIEvent.
    WriteMessage(c, {status, 101, 0});
    WriteMessage(c, {status, 100, 0});
    WriteMessage(c, {status, 6, kExportBendRange / 256});
    WriteMessage(c, {status, 38, 0});
}

// F0, the length, 11 00 10, the channel, then the container seven bytes to eight; the last partial
// group is padded with zero bytes.
void AtomicInstrumentMessage(TTMContext* c, int channel, Handle instrument) {
    const auto available = static_cast<uint32_t>(std::max<Size>(GetHandleSize(instrument), 0));
    // Too short to hold the header and the root's size field: no message, and no delta used up.
    if (available < kAtomContainerHeaderSize + 4) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(*instrument);
    const uint32_t root = LoadBE32(bytes + kAtomContainerHeaderSize);
    // The size stored in the container can't be trusted to fit the handle, so it is cut to what is
    // there. Subtracting on the right avoids an overflow with a huge root size.
    const uint32_t size = root > available - kAtomContainerHeaderSize ? available : root + kAtomContainerHeaderSize;
    const uint32_t groups = (size + 6) / 7;
    WriteDelta(c);
    const uint8_t head[] = {0xF0};
    Write(c, head, 1);
    // The length covers the four bytes below and the packed groups. A 20-byte container makes 3
    // groups, so 3 * 8 + 4 = 28.
    WriteNumber(c, groups * 8 + 4);
    const uint8_t ours[] = {0x11, 0x00, 0x10, static_cast<uint8_t>(channel)};
    Write(c, ours, sizeof ours);
    for (uint32_t g = 0; g < groups; ++g) {
        uint64_t bits = 0;
        for (uint32_t i = 0; i < 7; ++i) {
            const uint32_t at = g * 7 + i;
            bits = bits << 8 | (at < size ? bytes[at] : 0u);
        }
        uint8_t packed[8];
        // Splits 56 bits into eight values of seven, highest first. System-exclusive data must
        // stay below 0x80, which raw container bytes wouldn't: seven bytes of FF become eight of
        // 7F.
        for (int i = 0; i < 8; ++i) packed[i] = static_cast<uint8_t>((bits >> (7 * (7 - i))) & 0x7F);
        Write(c, packed, sizeof packed);
    }
}

// The tone and the channel assignment byte of an atomic instrument: the 'tone' atom's data (zero when
// unreadable) and the second byte of its 'ntrq' atom (0x80 when unreadable, 0 when absent).
void AtomicTone(Handle instrument, uint8_t* tone, uint8_t* assignment) {
    std::memset(tone, 0, kToneDescriptionSize);
    *assignment = 0;
    if (const VYAtom a = VYFindChildByIndex(instrument, kParentAtomIsContainer, FourCC("tone"), 1, nullptr)) {
        int32_t got = 0;
        if (VYCopyAtomDataToPtr(instrument, a, true, kToneDescriptionSize, tone, &got) != kErrNone)
            std::memset(tone, 0, kToneDescriptionSize);
    }
    if (const VYAtom a = VYFindChildByIndex(instrument, kParentAtomIsContainer, FourCC("ntrq"), 1, nullptr)) {
        uint8_t info[kNoteRequestInfoSize] = {};
        int32_t got = 0;
        *assignment = VYCopyAtomDataToPtr(instrument, a, true, kNoteRequestInfoSize, info, &got) == kErrNone &&
                              got >= 2
                          ? info[kNRIMidiChannel]
                          : 0x80;
    }
}

void WriteHead(TTMContext* c) {
    // Header chunk (format 0, one track, the division), then the track chunk's tag and a zero
    // length that SpitStdMIDITerminate fills in. The division is a single byte here, so
    // kExportTicksPerQuarter can't exceed 255 without changing this table.
    static constexpr uint8_t kHead[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, kExportTicksPerQuarter,
                                        'M', 'T', 'r', 'k', 0, 0, 0, 0};
    Write(c, kHead, sizeof kHead);
    c->chunkStart = Position(c);
    // Time signature 4/4; the 0x02 is a power of two.
    WriteMessage(c, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
    // 0x0F4240 is 1,000,000 microseconds per quarter note. Ticks relies on this tempo: 240 ticks a
    // quarter is 240 a second only while a quarter lasts one second.
    WriteMessage(c, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});
    WriteMessage(c, {0xFF, 0x54, 0x05, 0x40, 0x00, 0x00, 0x00, 0x00});
}

// The nearest note of a pitch: notes 0-127 as they are, 8.8 pitches rounded; none (-1) otherwise.
int32_t NotePitch(int32_t pitch) {
    if (pitch >= 0 && pitch <= 127) return pitch;
    if (pitch >= 256) {
        const int32_t note = (pitch + 128) >> 8;
        if (note <= 127) return note;
    }
    return -1;
}

}  // namespace

TTMContext* TTMStart(Handle output, uint32_t timeScale) {
    auto* c = reinterpret_cast<TTMContext*>(NewPtrClear(static_cast<Size>(sizeof(TTMContext))));
    if (!c) return nullptr;
    new (c) TTMContext{};
    if (!output) {
        output = NewHandle(0);
        c->madeOutput = true;
    }
    c->output = output ? music::OpenGH(128, output) : nullptr;
    if (!c->output) {
        // Only a handle made here is disposed; one passed in stays with the caller.
        if (c->madeOutput) DisposeHandle(output);
        DisposePtr(reinterpret_cast<Ptr>(c));
        return nullptr;
    }
    c->timeScale = timeScale;
    c->slots[0] = Slot{0, 0};
    // No instrument equals -1, so the first program on a channel is always written.
    for (int32_t& p : c->lastProgram) p = -1;
    return c;
}

Handle TTMFinish(TTMContext* c, VYStatus* status) {
    if (!c) {
        if (status) *status = kErrParam;
        return nullptr;
    }
    VYStatus err = c->error;
    // The output must be closed before its handle size is read below, since closing trims it to
    // the data.
    Handle data = music::CloseGH(c->output);
    if (c->hasFile) {
        SInt16 ref = 0;
        VYStatus ferr = FSpOpenDF(&c->file, fsRdWrPerm, &ref);
        if (!ferr) {
            const auto size = static_cast<SInt32>(GetHandleSize(data));
            // Setting the length first cuts off the tail of a longer old file and shows a lack of
            // space before writing.
            ferr = SetEOF(ref, size);
            if (!ferr) ferr = SetFPos(ref, fsFromStart, 0);
            if (!ferr) {
                SInt32 count = size;
                HLock(data);
                ferr = FSWrite(ref, &count, *data);
                HUnlock(data);
                if (!ferr && count != size) ferr = kErrDiskFull;
            }
            // The file is closed even after a failed write; the close error counts only when
            // nothing failed earlier.
            const VYStatus cerr = FSClose(ref);
            if (!ferr) ferr = cerr;
        }
        if (!err) err = ferr;
        // With a file named, this goes for a handle the caller supplied too, so it must not be
        // used afterwards.
        DisposeHandle(data);
        data = nullptr;
    }
    DisposePtr(reinterpret_cast<Ptr>(c));
    if (status) *status = err;
    return data;
}

VYStatus SpitStdMIDIInitialize(TTMContext** slot, Handle output, const FSSpec* file, VYTimeScale scale, TimeValue) {
    // Frees the context of an export that was never terminated, which the new one would otherwise
    // overwrite.
    SpitStdMIDIDiscard(slot);
    TTMContext* c = TTMStart(output, static_cast<uint32_t>(scale));
    if (!c) return MemErrorOr(kErrMemFull);
    // The name is a Pascal string: a first byte of 0 means no file.
    if (file && file->name[0] != 0) {
        c->file = *file;
        c->hasFile = true;
    }
    WriteHead(c);
    // Pushes the head out now, so a failure shows in this call's result. The slot is set even
    // then, and the context still has to be ended by terminate or discard.
    Flush(c);
    *slot = c;
    return c->error;
}

VYStatus SpitStdMIDIHeader(TTMContext** slot, SInt32 part, const NoteRequest* request, Handle atomicInstrument,
                           SInt32 midiChannel) {
    TTMContext* c = *slot;
    if (!c) return kErrParam;
    // A part refused here is no error: its events keep the slot it had, which is slot 0 if it was
    // never announced.
    if (c->slotCount >= kExportMaxSlots || part < 0 || part > kExportMaxPart) return c->error;
    // Counting before use leaves slot 0 free. A part announced twice takes a second slot, and its
    // later events use that one.
    const int16_t index = ++c->slotCount;
    c->partMap[part] = static_cast<uint8_t>(index);

    uint8_t tone[kToneDescriptionSize] = {};
    uint8_t assignment = 0;
    if (request) {
        std::memcpy(tone, request->bytes + kNRTone, kToneDescriptionSize);
        assignment = request->bytes[kNRIMidiChannel];
    } else if (atomicInstrument && *atomicInstrument) {
        AtomicTone(atomicInstrument, tone, &assignment);
    }
    int32_t instrument = ToneInstrumentNumber(tone);
    // 16512 is 16384 plus 128 drum kits; outside that range the General MIDI number is used
    // instead.
    if (instrument < 1 || instrument > 16512) instrument = ToneGMNumber(tone);
    // A tone with a name but no number still has to sound, and with instrument 0 it could end up
    // without a channel.
    if (instrument == 0 && tone[kTDInstrumentName] != 0) instrument = 1;

    int channel = -1;
    // The assignment wins over midiChannel. Its high bit marks it as set and the low seven bits
    // count from 1: 0x8A means channel 9.
    if ((assignment & 0x80) && (assignment & 0x7F) - 1 >= 0 && (assignment & 0x7F) - 1 <= 15) {
        channel = (assignment & 0x7F) - 1;
    } else if (midiChannel - 1 >= 0 && midiChannel - 1 <= 15) {
        channel = midiChannel - 1;
    } else if (instrument == 0) {
        // No instrument and no requested channel: SpitStdMIDIEvent will drop this part's events.
        channel = -1;
    } else if (instrument > 16384) {
        channel = 9;
    } else {
        // Melodic parts go round the channels and step over 9, the drum channel. Slots 1-9 get
        // 0-8, slots 10-15 get 10-15, and slot 16 is back on 0.
        channel = (index - 1) & 15;
        if (channel > 8) channel = (channel + 1) & 15;
    }
    c->slots[index] = Slot{static_cast<int16_t>(channel), instrument};
    // Only the first part on a channel sets it up. A later one sharing it gets its program from
    // SpitStdMIDIEvent, just before its notes.
    if (channel < 0 || c->channelSetUp[channel]) return c->error;
    ProgramChange(c, channel, instrument);
    BendRange(c, channel);
    c->channelSetUp[channel] = 1;
    if (!request && atomicInstrument && *atomicInstrument) AtomicInstrumentMessage(c, channel, atomicInstrument);
    return c->error;
}

VYStatus SpitStdMIDIEvent(TTMContext** slot, TimeValue time, SInt32 kind, SInt32 part, SInt32 value1,
                          SInt32 value2) {
    TTMContext* c = *slot;
    if (!c) return kErrParam;
    // Set before any check, so time moves on even when the event writes nothing.
    c->currentTime = static_cast<uint32_t>(time);
    if (part < 0 || part > kExportMaxPart) return c->error;
    const Slot& s = c->slots[c->partMap[part]];
    const int ch = s.channel;
    if (ch < 0 || ch > 15) return c->error;
    const auto u = static_cast<uint8_t>(ch);
    switch (kind) {
        case kExportNoteOn:
        case kExportNoteOff: {
            const int32_t pitch = NotePitch(value1);
            if (pitch < 0) break;
            // Another part on the same channel may have changed the program since this part's last
            // note.
            ProgramChange(c, ch, s.instrument);
            // A note-off is written as a note-on with velocity 0, which MIDI treats as the same
            // thing.
            const uint8_t velocity = kind == kExportNoteOn ? static_cast<uint8_t>(std::clamp(value2, 0, 127)) : uint8_t{0};
            WriteMessage(c, {static_cast<uint8_t>(0x90 | u), static_cast<uint8_t>(pitch), velocity});
            break;
        }
        // value1 is the new part. Its program goes to its own channel, which may differ from the
        // channel of `part`.
        case kExportPartChange: {
            if (value1 < 0 || value1 > kExportMaxPart) break;
            const Slot& n = c->slots[c->partMap[value1]];
            ProgramChange(c, n.channel, n.instrument);
            break;
        }
        case kExportController: {
            // Controller 32 means pitch bend here, with 8192 as the centre. A value of 384 gives
            // 8192 + 4096 = 12288, sent low seven bits first as 00 60; 768 gives 16384 and is cut
            // to 16383.
            if (value1 == 32) {
                const int32_t bend = std::clamp(8192 + value2 * 8192 / kExportBendRange, 0, 16383);
                WriteMessage(c, {static_cast<uint8_t>(0xE0 | u), static_cast<uint8_t>(bend & 0x7F),
                                 static_cast<uint8_t>(bend >> 7)});
                break;
            }
            // In MIDI, 32-63 are the fine halves of controllers 0-31. Only the coarse half is
            // written, so they are skipped.
            if (value1 < 0 || value1 > 127 || (value1 >= 32 && value1 <= 63)) break;
            int32_t v = value2 >> 8;
            // Pan runs from 256 (left) to 512 (right), with 0 also meaning centre: 256 gives 0,
            // 384 gives 64, and 512 gives 128, cut to 127.
            if (value1 == 10) v = value2 == 0 ? 64 : (value2 - 256) >> 1;
            v = std::clamp(v, 0, 127);
            WriteMessage(c, {static_cast<uint8_t>(0xB0 | u), static_cast<uint8_t>(value1), static_cast<uint8_t>(v)});
            break;
        }
        default:  // time only, knobs
            break;
    }
    return c->error;
}

VYStatus SpitStdMIDITerminate(TTMContext** slot, Boolean, TimeValue endTime) {
    TTMContext* c = *slot;
    if (!c) return kErrParam;
    *slot = nullptr;
    // The end of track falls at the movie's end, or right at the last event if that came later.
    c->currentTime = static_cast<uint32_t>(endTime);
    WriteMessage(c, {0xFF, 0x2F, 0x00});
    // Must come before the length is taken, because GetPositionGH doesn't count staged bytes.
    Flush(c);
    if (!c->error) {
        uint8_t length[4];
        // Counts from after the length field through the end-of-track meta, as the chunk format
        // requires.
        StoreBE32(length, music::GetPositionGH(c->output) - c->chunkStart);
        if (VYStatus err = music::InsertGH(c->output, c->chunkStart - 4, 4, length)) c->error = err;
    }
    // Worked out now because TTMFinish frees the context. With a file, TTMFinish has already
    // disposed the handle; a caller's own handle is left alone.
    const bool dispose = c->madeOutput && !c->hasFile;
    VYStatus err = kErrNone;
    Handle data = TTMFinish(c, &err);
    if (dispose) DisposeHandle(data);
    return err;
}

void SpitStdMIDIDiscard(TTMContext** slot) {
    if (!slot || !*slot) return;
    TTMContext* c = *slot;
    *slot = nullptr;
    // Closes the output without writing the named file or an end of track. A caller's handle
    // survives with whatever had been flushed.
    Handle data = music::CloseGH(c->output);
    if (c->madeOutput) DisposeHandle(data);
    DisposePtr(reinterpret_cast<Ptr>(c));
}

}  // namespace smf
