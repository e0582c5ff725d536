/*
 * Keeps one recorder for the process, guarded by a mutex, and lets the component's handlers log to
 * it and answer from it. Register stores a setup under its type and registers a component with
 * that type as subtype; Open reads the subtype back, and it then keys the setup, polyphony and log
 * entries the instance uses. Instances of one type therefore share their parts. Most part and note
 * handlers do little more than pass their arguments to Log and return the test's answer.
 */
#include "tests/support/recording_music.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/music_glue.h"
#include "host/memory/memory.h"

namespace vistrel::test {

namespace {

// The lock guards every other member. Handlers copy out what they need and release it before any
// test code runs.
struct Recorder {
    std::mutex lock;
    std::map<OSType, RecordingMusicSetup> setups;
    std::map<OSType, Component> components;
    std::vector<RecordedCall> calls;
    RecordingAnswer answer;
    // Keyed by type and part number; a part with no entry reads as 0, that is, free.
    std::map<std::pair<OSType, int32_t>, int32_t> polyphony;
};
// Allocated once and not deleted, so a call made while static objects are being destroyed still
// finds a live recorder.
Recorder& R() {
    static Recorder* r = new Recorder;
    return *r;
}

struct Instance {
    OSType type = 0;
};

// Records the call, then asks the test for its status. PlayNote with 1, 60 and 100 is stored as
// "PlayNote 1 60 100", and it stays in the log even when the answer is an error. The mutex is not
// recursive, so no caller may hold it here.
VYStatus Log(const Instance* g, const std::string& name, std::vector<int32_t> args) {
    std::string text = name;
    for (int32_t a : args)
        text += " " + std::to_string(a);
    RecordingAnswer answer;
    {
        std::lock_guard<std::mutex> hold(R().lock);
        R().calls.push_back({g->type, text});
        // The answer is copied under the lock but run after it is released, so it may itself use
        // RecordingMusic without deadlock.
        answer = R().answer;
    }
    return answer ? answer(g->type, name, args) : kErrNone;
}

// Returns a copy, so the caller can go on reading it while another thread registers a new setup.
RecordingMusicSetup SetupOf(const Instance* g) {
    std::lock_guard<std::mutex> hold(R().lock);
    return R().setups[g->type];
}

// The globals do not exist yet when open is called, so the first argument is ignored and the new
// block is filled through g.
VYStatus Open(Instance*, ComponentInstance self) {
    Instance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    ComponentDescription d{};
    GetComponentInfo(self, &d, nullptr, nullptr, nullptr);
    g->type = d.componentSubType;
    return kErrNone;
}
VYStatus Close(Instance* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}
VYStatus Describe(Instance* g, SynthesizerDescription* d) {
    const RecordingMusicSetup s = SetupOf(g);
    std::memset(d->bytes, 0, sizeof d->bytes);
    StoreBE32(d->bytes + kSDSynthesizerType, s.type);
    // A Pascal string in a field of 32 bytes: one for the length and up to 31 characters. Longer
    // names are cut.
    d->bytes[kSDName] = static_cast<uint8_t>(std::min<size_t>(s.name.size(), 31));
    std::memcpy(d->bytes + kSDName + 1, s.name.data(), d->bytes[kSDName]);
    StoreBE32(d->bytes + kSDFlags, s.flags);
    StoreBE32(d->bytes + kSDPartCount, static_cast<uint32_t>(s.partCount));
    StoreBE32(d->bytes + kSDDrumPartCount, static_cast<uint32_t>(s.drumPartCount));
    StoreBE32(d->bytes + kSDChannelMask, s.channelMask);
    StoreBE32(d->bytes + kSDDrumChannelMask, s.drumChannelMask);
    StoreBE32(d->bytes + kSDLatency, static_cast<uint32_t>(s.latency));
    return kErrNone;
}
// Log takes the lock itself, so it must run before the lock is taken here. The outputs are filled
// even when the answer is an error.
VYStatus GetPart(Instance* g, SInt32 part, SInt32* midiChannel, SInt32* polyphony) {
    const VYStatus err = Log(g, "GetPart", {part});
    std::lock_guard<std::mutex> hold(R().lock);
    if (midiChannel) *midiChannel = 0;
    if (polyphony) *polyphony = R().polyphony[{g->type, part}];
    return err;
}
VYStatus SetPart(Instance* g, SInt32 part, SInt32 midiChannel, SInt32 polyphony) {
    const VYStatus err = Log(g, "SetPart", {part, midiChannel, polyphony});
    // A refused call leaves the old polyphony: if the part had 2 and the test answers SetPart with
    // an error, GetPart goes on reporting 2.
    if (err == kErrNone) {
        std::lock_guard<std::mutex> hold(R().lock);
        R().polyphony[{g->type, part}] = polyphony;
    }
    return err;
}
VYStatus SetInstrument(Instance* g, SInt32 part, SInt32 number) {
    return Log(g, "SetPartInstrumentNumber", {part, number});
}
VYStatus SetAtomic(Instance* g, SInt32 part, AtomicInstrumentPtr, SInt32 flags) {
    return Log(g, "SetPartAtomicInstrument", {part, flags});
}
VYStatus SetPartKnob(Instance* g, SInt32 part, SInt32 knob, SInt32 value) {
    return Log(g, "SetPartKnob", {part, knob, value});
}
// An explicit instrument number wins, and the GM number is used only when that is 0. The number
// found is what gets logged, and both outputs are set before the test's answer is known.
VYStatus FindTone(Instance* g, const ToneDescription* tone, SInt32* number, SInt32* fit) {
    int32_t n = ToneInstrumentNumber(tone->bytes);
    if (n == 0) n = ToneGMNumber(tone->bytes);
    if (number) *number = n;
    if (fit) *fit = 0;
    return Log(g, "FindTone", {n});
}
VYStatus PlayNote(Instance* g, SInt32 part, SInt32 pitch, SInt32 velocity) {
    return Log(g, "PlayNote", {part, pitch, velocity});
}
VYStatus ResetPart(Instance* g, SInt32 part) {
    return Log(g, "ResetPart", {part});
}
VYStatus SetController(Instance* g, SInt32 part, SInt32 controller, SInt32 value) {
    return Log(g, "SetPartController", {part, controller, value});
}
VYStatus SetLocalization(Instance* g, SInt32 part, Handle data) {
    const VYStatus err = Log(g, "SetPartSoundLocalization", {part});
    // The handle changes hands only on success: it is freed here and the caller must not touch it
    // again. After an error it is still the caller's.
    if (err == kErrNone && data) DisposeHandle(data);  // kept, then let go when the part is
    return err;
}
VYStatus Task(Instance*) {
    return kErrNone;
}
VYStatus SetMIDIProc(Instance*, MusicMIDISendProcPtr, RefConType) {
    return kErrNone;
}
VYStatus UseConnection(Instance*, SInt32, SInt32) {
    return kErrNone;
}
VYStatus SetProperty(Instance*, UInt32, UInt32, UInt32, const void*, UInt32) {
    return kErrNone;
}
VYStatus GetProperty(Instance* g, UInt32 property, UInt32, UInt32 element, void* data, UInt32* ioSize) {
    const RecordingMusicSetup s = SetupOf(g);
    // Answers a 4-byte value in host byte order. A missing or smaller buffer is an error and
    // nothing is written.
    auto word = [&](int32_t v) -> VYStatus {
        if (!data || !ioSize || *ioSize < 4) return kErrParam;
        std::memcpy(data, &v, 4);
        *ioSize = 4;
        return kErrNone;
    };
    const size_t count = s.instruments.size();
    switch (property) {
        case 1000:
            // With no instruments the count is answered as an error, not as 0.
            return count ? word(static_cast<int32_t>(count)) : -50;
        case 1998:
            return element < count ? word(s.instruments[element]) : -50;
        case 1004:
            // Turns an index into the id that property 1001 expects: index 2 gives 102, and 102
            // leads back to name 2.
            return element < count ? word(static_cast<int32_t>(element) + 100) : -50;
        case 1001: {
            // This wraps for an element below 100; the test on the next line rejects that case
            // before the index is used.
            const size_t i = element - 100;
            if (element < 100 || i >= s.instrumentNames.size() || s.instrumentNames[i].empty() || !ioSize)
                return -50;
            const std::string& name = s.instrumentNames[i];
            // Without a buffer the full name length is reported, so a caller can ask for the size
            // first. With one, the name is cut to fit and gets no terminator: "Piano" into 3 bytes
            // gives "Pia" and a size of 3.
            if (data) std::memcpy(data, name.data(), std::min<size_t>(*ioSize, name.size()));
            *ioSize = static_cast<UInt32>(data ? std::min<size_t>(*ioSize, name.size()) : name.size());
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

constexpr SelectorEntry kRows[] = {
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(MusicGetDescription, Describe),
    ROW(MusicGetPart, GetPart),
    ROW(MusicSetPart, SetPart),
    ROW(MusicSetPartInstrumentNumber, SetInstrument),
    ROW(MusicSetPartAtomicInstrument, SetAtomic),
    ROW(MusicSetPartKnob, SetPartKnob),
    ROW(MusicFindTone, FindTone),
    ROW(MusicPlayNote, PlayNote),
    ROW(MusicResetPart, ResetPart),
    ROW(MusicSetPartController, SetController),
    ROW(MusicSetMIDIProc, SetMIDIProc),
    ROW(MusicUseDeviceConnection, UseConnection),
    ROW(MusicTask, Task),
    ROW(MusicSetPartSoundLocalization, SetLocalization),
    ROW(MusicGetProperty, GetProperty),
    ROW(MusicSetProperty, SetProperty),
};
constexpr SelectorRange kRanges[] = {{0x36}};
constexpr SelectorTable kTable{kRows, 3, kRanges};
VYStatus Entry(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kTable>(p, storage);
}

}  // namespace

Component RecordingMusic::Register(const RecordingMusicSetup& setup) {
    std::lock_guard<std::mutex> hold(R().lock);
    R().setups[setup.type] = setup;
    // Only this type's parts are freed; those of other types keep their polyphony.
    std::erase_if(R().polyphony, [&](const auto& p) { return p.first.first == setup.type; });
    // A new map slot holds a null component, which marks a type not registered yet. Later calls
    // find the component there and only the setup changes, also for instances already open.
    Component& c = R().components[setup.type];
    if (!c)
        c = RegisterComponentWithEntry(ComponentRegistration{
            {FourCC("musi"), setup.type, FourCC("test"), 0, 0}, Entry, "Recording music", nullptr, 1});
    return c;
}

// An empty function brings back the default, where every logged call answers kErrNone.
void RecordingMusic::SetAnswer(RecordingAnswer answer) {
    std::lock_guard<std::mutex> hold(R().lock);
    R().answer = std::move(answer);
}

// The type 0 matches every entry, so calls on several synthesizers come back in the order they
// were made.
std::vector<std::string> RecordingMusic::Calls(OSType type) {
    std::lock_guard<std::mutex> hold(R().lock);
    std::vector<std::string> out;
    for (const RecordedCall& c : R().calls)
        if (type == 0 || c.type == type) out.push_back(c.text);
    return out;
}

// Forgets the calls only. Setups, polyphony and the answer stay, so a test that needs free parts
// must register again.
void RecordingMusic::Clear() {
    std::lock_guard<std::mutex> hold(R().lock);
    R().calls.clear();
}

}  // namespace vistrel::test
