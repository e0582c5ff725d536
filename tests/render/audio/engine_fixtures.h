// Fixtures of the audio context engine's tests: a stand-in audio unit that records what
// it is asked (render notifications, quality, maximum frames, renders with their times)
// and reports a latency; a component that records the messages it receives; a processor
// and a channel whose protected parts a test may set; buffer lists over planar buffers
// placed where a test wants them; and stereo, mono and other layouts.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/components/component_messages.h"
#include "host/components/components.h"
#include "host/interfaces/audio_context_types.h"
#include "host/interfaces/audio_unit_glue.h"
#include "render/audio/audio_context_channel.h"
#include "render/audio/audio_context_processor.h"
#include "render/audio/stream_format.h"

namespace engine_test {

// ---- A stand-in unit -------------------------------------------------------------

struct FakeUnit {
    // Callback and refCon pairs in the order they were added. Duplicates are kept, so a pair added
    // twice is called twice in each pass of a render.
    std::vector<std::pair<SonorelUnitRenderCallback, void*>> notifies;
    std::vector<std::string> log;  // "add", "remove", "render" in call order
    // High-water mark of `notifies.size()`, which a removal does not lower. Add, remove, add
    // leaves it at 1; two adds with no removal between them make it 2, so a test can tell a swap
    // that removed first from one that overlapped.
    size_t mostNotifies = 0;
    Float64 latency = 0;  // seconds
    AudioStreamBasicDescription format{};
    UInt32 quality = 0;
    int qualitySets = 0;
    UInt32 maxFrames = 0;
    bool initialized = false;
    int resets = 0;
    // One entry per render, at the same index as `renderFrames`. Both are appended between the two
    // notification passes, so a pre-render callback does not yet see the current render here.
    std::vector<Float64> renderTimes;
    std::vector<UInt32> renderFrames;
};

// Reads parameter slot `i` as a T. Nothing checks the type or the index, so both must match the
// order in which the caller of that selector packed its arguments.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

// The unit's single entry point, switching on the selector. The open call creates the FakeUnit and
// attaches it to the instance; the other calls reach it through `storage`, so `u` must not be used
// in the open case.
inline VYStatus FakeUnitEntry(ComponentParameters* p, void* storage) {
    auto* u = static_cast<FakeUnit*>(storage);
    switch (p->what) {
        case kComponentOpenSelect: {
            auto self = Arg<ComponentInstance>(p, 0);
            SetComponentInstanceStorage(self, new FakeUnit);
            return kErrNone;
        }
        case kComponentCloseSelect:
            // The instance owns its FakeUnit, so a pointer obtained from Fake() is dead once the
            // unit is closed.
            delete u;
            return kErrNone;
        case kSonorelUnitInitializeSelect:
            u->initialized = true;
            return kErrNone;
        case kSonorelUnitUninitializeSelect:
            u->initialized = false;
            return kErrNone;
        case kSonorelUnitResetSelect:
            ++u->resets;
            return kErrNone;
        // Only the ID, data and size slots are read (0, 3 and 4), so the answer is the same for
        // whatever the caller put in slots 1 and 2. `*size` is in and out: the room available
        // going in, the bytes written coming out. Too little room falls through to the same error
        // as an unknown property.
        case kSonorelUnitGetPropertySelect: {
            const auto id = Arg<UInt32>(p, 0);
            void* data = Arg<void*>(p, 3);
            auto* size = Arg<UInt32*>(p, 4);
            if (id == kSonorelUnitPropertyLatency && *size >= sizeof(Float64)) {
                std::memcpy(data, &u->latency, sizeof(Float64));
                *size = sizeof(Float64);
                return kErrNone;
            }
            if (id == kSonorelUnitPropertyStreamFormat && *size >= sizeof u->format) {
                std::memcpy(data, &u->format, sizeof u->format);
                *size = sizeof u->format;
                return kErrNone;
            }
            if (id == kSonorelUnitPropertyRenderQuality && *size >= 4) {
                std::memcpy(data, &u->quality, 4);
                *size = 4;
                return kErrNone;
            }
            return kErrPropertyNotSupported;
        }
        case kSonorelUnitSetPropertySelect: {
            const auto id = Arg<UInt32>(p, 0);
            const void* data = Arg<const void*>(p, 3);
            if (id == kSonorelUnitPropertyRenderQuality) {
                std::memcpy(&u->quality, data, 4);
                // Counts sets rather than changes, so setting the same quality twice gives 2.
                ++u->qualitySets;
                return kErrNone;
            }
            // Can be set but not read back through the get selector; a test looks at `maxFrames`
            // directly.
            if (id == kSonorelUnitPropertyMaximumFramesPerSlice) {
                std::memcpy(&u->maxFrames, data, 4);
                return kErrNone;
            }
            if (id == kSonorelUnitPropertyStreamFormat) {
                std::memcpy(&u->format, data, sizeof u->format);
                return kErrNone;
            }
            return kErrPropertyNotSupported;
        }
        case kSonorelUnitAddRenderNotifySelect:
            u->log.push_back("add");
            u->notifies.push_back({Arg<SonorelUnitRenderCallback>(p, 0), Arg<void*>(p, 1)});
            // Taken right after the push, so the pair just added counts towards the maximum.
            u->mostNotifies = std::max(u->mostNotifies, u->notifies.size());
            return kErrNone;
        case kSonorelUnitRemoveRenderNotifySelect: {
            // Logged before the search, so a removal that finds nothing still shows up in the log.
            u->log.push_back("remove");
            const std::pair<SonorelUnitRenderCallback, void*> pair{Arg<SonorelUnitRenderCallback>(p, 0),
                                                                 Arg<void*>(p, 1)};
            // Callback and refCon must both match, and only the first match goes, so a pair added
            // twice needs two removals. An unmatched pair returns kErrParam.
            for (auto it = u->notifies.begin(); it != u->notifies.end(); ++it)
                if (*it == pair) {
                    u->notifies.erase(it);
                    return kErrNone;
                }
            return kErrParam;
        }
        case kSonorelUnitRenderSelect: {
            auto* flags = Arg<SonorelUnitRenderActionFlags*>(p, 0);
            const auto* time = Arg<const AudioTimeStamp*>(p, 1);
            const auto bus = Arg<UInt32>(p, 2);
            const auto frames = Arg<UInt32>(p, 3);
            auto* list = Arg<AudioBufferList*>(p, 4);
            // Logged before the callbacks run, so an "add" or "remove" made from inside one
            // appears after its "render".
            u->log.push_back("render");
            // Iterates over a copy because a callback may add or remove notifications, which would
            // invalidate iterators into the live vector. Both passes use this copy: a pair removed
            // during the pre-render pass still gets its post-render call, and one added then waits
            // for the next render.
            const auto notifies = u->notifies;
            for (auto& [proc, refCon] : notifies) {
                // Every callback gets its own copy of the flags, so what one writes there reaches
                // neither the next callback nor the caller. A null `flags` counts as 0.
                SonorelUnitRenderActionFlags f = (flags ? *flags : 0) | kSonorelUnitRenderActionPreRender;
                proc(refCon, &f, time, bus, frames, list);
            }
            u->renderTimes.push_back(time->mSampleTime);
            u->renderFrames.push_back(frames);
            // Each sample is its own sample time, so a test sees which time was rendered.
            for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
                auto* out = static_cast<float*>(list->mBuffers[b].mData);
                // Sample time 100 with 4 frames gives 100, 101, 102, 103 in every buffer. A buffer
                // with null data is skipped while the others are still filled. Floats hold whole
                // numbers exactly up to 2^24, so tests comparing for equality should keep times
                // below that.
                for (UInt32 i = 0; i < frames && out; ++i)
                    out[i] = static_cast<float>(time->mSampleTime + i);
            }
            for (auto& [proc, refCon] : notifies) {
                SonorelUnitRenderActionFlags f = (flags ? *flags : 0) | kSonorelUnitRenderActionPostRender;
                proc(refCon, &f, time, bus, frames, list);
            }
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

// Registers the component on the first call only, through the static initializer; every call then
// opens a new instance with a FakeUnit of its own. A failed open is reported by EXPECT_EQ, which
// does not stop the test, so the caller may then hold a null unit.
inline SonorelUnit OpenFakeUnit() {
    static Component component = [] {
        ComponentRegistration r{};
        r.description = {FourCC("aufx"), FourCC("fake"), FourCC("vyts"), 0, 0};
        r.entry = &FakeUnitEntry;
        r.name = "fake unit";
        return RegisterComponentWithEntry(r);
    }();
    SonorelUnit unit = nullptr;
    EXPECT_EQ(OpenAComponent(component, &unit), kErrNone);
    return unit;
}

// Valid only for units opened by OpenFakeUnit(), since the cast is unchecked.
inline FakeUnit* Fake(SonorelUnit unit) {
    return static_cast<FakeUnit*>(GetComponentInstanceStorage(unit));
}

// ---- A component that records messages -------------------------------------------

struct ReceivedMessage {
    OSType messageClass, messageID;
    UInt32 flags;
    bool hasTime, hasElement;
    AudioContextElement element;
    UInt32 value;  // the first word of the payload
};

struct MessageLog {
    std::vector<ReceivedMessage> messages;
    // Not owned, and may be null. Pointing this and a RecordingSupplier's `sequence` at one vector
    // shows how messages and pulls interleave; that vector must outlive both users.
    std::vector<std::string>* sequence = nullptr;  // "message" added when one arrives
};

inline VYStatus MessageRecorderEntry(ComponentParameters* p, void* storage) {
    switch (p->what) {
        case kComponentOpenSelect: {
            auto self = FromComponentSlot<ComponentInstance>(p->params[0]);
            SetComponentInstanceStorage(self, new MessageLog);
            return kErrNone;
        }
        case kComponentCloseSelect:
            delete static_cast<MessageLog*>(storage);
            return kErrNone;
        case kComponentDispatchMessageSelect: {
            auto* log = static_cast<MessageLog*>(storage);
            void* message = FromComponentSlot<void*>(p->params[0]);
            // Zeroed first, so a parameter the message lacks reads as 0 or false instead of
            // garbage.
            ReceivedMessage m{};
            GetComponentMessageClassAndID(message, &m.messageClass, &m.messageID);
            GetNamedComponentMessageParameter(message, kAudioContextMessageFlagsParameter,
                                              kComponentMessageParameterUInt32, 4, &m.flags);
            // Time, element and payload travel as pointers, so the parameter's size is that of the
            // pointer and not of the data behind it. They start null, and a pointer still null
            // after the call means the parameter was not given.
            SInt64* time = nullptr;
            AudioContextElement* element = nullptr;
            void* payload = nullptr;
            GetNamedComponentMessageParameter(message, kAudioContextMessageTimeParameter,
                                              kComponentMessageParameterOpaque, sizeof time, &time);
            GetNamedComponentMessageParameter(message, kAudioContextMessageElementParameter,
                                              kComponentMessageParameterOpaque, sizeof element, &element);
            GetNamedComponentMessageParameter(message, kAudioContextMessagePayloadParameter,
                                              kComponentMessageParameterOpaque, sizeof payload, &payload);
            m.hasTime = time != nullptr;
            m.hasElement = element != nullptr;
            // The element and the payload's first word are copied here, so the record does not
            // depend on those pointers after this call. For the time, only its presence is kept.
            if (element) m.element = *element;
            if (payload) std::memcpy(&m.value, payload, 4);
            log->messages.push_back(m);
            if (log->sequence) log->sequence->push_back("message");
            // Comes last, after everything needed has been read out of the message.
            ReplyComponentMessage(message, 0, kErrNone, 0);
            return kErrNone;
        }
        default:
            return kErrBadComponentSelector;
    }
}

inline ComponentInstance OpenMessageRecorder() {
    static Component component = [] {
        ComponentRegistration r{};
        r.description = {FourCC("acca"), FourCC("trec"), FourCC("vyts"), 0, 0};
        r.entry = &MessageRecorderEntry;
        r.name = "message recorder";
        return RegisterComponentWithEntry(r);
    }();
    ComponentInstance instance = nullptr;
    EXPECT_EQ(OpenAComponent(component, &instance), kErrNone);
    return instance;
}

// Valid only for instances from OpenMessageRecorder(); the log is deleted when the instance
// closes.
inline MessageLog* Messages(ComponentInstance instance) {
    return static_cast<MessageLog*>(GetComponentInstanceStorage(instance));
}

// A value event's payload: a message of that class and ID with a 4-byte value for the
// target, optionally for an element.
struct ValuePayload {
    UInt32 words[10] = {};
    ValuePayload(OSType messageClass, OSType messageID, UInt32 value, ComponentInstance target,
                 const AudioContextElement* element = nullptr) {
        // The payload's size in bytes: six words make 24, and an element in words 6 to 9 adds 16
        // for 40, which is the whole array.
        words[0] = element ? 40 : 24;
        words[2] = messageClass;
        words[3] = messageID;
        words[4] = value;
        words[5] = static_cast<UInt32>(reinterpret_cast<uintptr_t>(target));
        if (element) std::memcpy(&words[6], element, sizeof *element);
    }
    // A view of `words`, not a copy, so this object must outlive its use.
    const AudioContextOpaquePayload* Payload() const {
        return reinterpret_cast<const AudioContextOpaquePayload*>(words);
    }
};

// ---- A processor and a channel a test may set up -----------------------------------

// A processor with whatever flags and unit the test gives, and, when it has no upstream,
// a supplier of its own (input enabled while `enabled`).
class TestProcessor : public AudioContextProcessor {
  public:
    TestProcessor(AudioContextChannel* channel, UInt32 position, UInt32 flags, SonorelUnit unit = nullptr)
        : AudioContextProcessor("Test") {
        SetChannelAndPosition(channel, position);
        SetFlags(flags);
        SetAudioUnit(unit);
    }
    using AudioContextProcessor::EnsureQueue;
    using AudioContextProcessor::SetAlignmentChannelCount;
    using AudioContextProcessor::SetDefaultQuality;
    using AudioContextProcessor::SetFlags;
    using AudioContextProcessor::SetSilenceBeforeTimeZero;
    using AudioContextProcessor::SetUsesAlignmentBuffer;
    // Returns a reference, so a test can set the pull time stamp directly.
    AudioTimeStamp& Pull() { return MutablePullTimeStamp(); }

    VYStatus GetInputEnable(UInt32, UInt8* out) override {
        if (out) *out = enabled;
        return kErrNone;
    }
    VYStatus GetSupplierRef(UInt32, const AudioContextSupplier** out) override {
        // Hands out the member's address, so a test may change `supplier` later and be seen
        // through the same pointer, as long as the processor lives.
        if (out) *out = &supplier;
        return kErrNone;
    }
    VYStatus GetLayout(UInt32 scope, UInt32 bus, AudioChannelLayout** out) override {
        // A null `layout` means not set, and the base class answers.
        if (!layout) return AudioContextProcessor::GetLayout(scope, bus, out);
        return CopyStreamLayout(layout.get(), out);
    }
    VYStatus GetFormat(UInt32 scope, UInt32 bus, AudioStreamBasicDescription* out) override {
        // A rate of 0 marks `format` as not set, so a format whose rate is 0 cannot be forced this
        // way.
        if (!format.mSampleRate) return AudioContextProcessor::GetFormat(scope, bus, out);
        *out = format;
        return kErrNone;
    }

    UInt8 enabled = 1;
    AudioContextSupplier supplier{kAudioContextSupplierSize, 0, nullptr, nullptr};
    StreamLayoutPtr layout;                // answered for every scope when set
    AudioStreamBasicDescription format{};  // answered for every scope when its rate is set
};

class TestChannel : public AudioContextChannel {
  public:
    using AudioContextChannel::AdoptProcessor;
    using AudioContextChannel::SetParentChannel;
    void SetRunning(bool running) {
        // The first argument holds the flags to set and the second those to clear, so one call
        // moves the state either way and leaves other flags alone.
        SetStateFlags(running ? kAudioContextStateRunning : 0, running ? 0 : kAudioContextStateRunning);
    }
    // Builds a P from this channel, the position and the remaining arguments, then gives it to the
    // channel. The returned pointer does not own the processor and must not be used once the
    // channel has let go of it.
    template <class P, class... Args>
    P* Add(UInt32 position, Args&&... args) {
        auto owned = std::make_unique<P>(this, position, std::forward<Args>(args)...);
        // Read before the move below, which leaves `owned` empty.
        P* raw = owned.get();
        EXPECT_EQ(AdoptProcessor(position, std::move(owned)), kErrNone);
        return raw;
    }
};

// ---- Buffers -----------------------------------------------------------------------

// Planar float buffers, each starting `misalignment` bytes past a 16-byte boundary,
// with exactly `frames` frames of room, and the list over them.
class Planar {
  public:
    Planar(UInt32 channels, UInt32 frames, size_t misalignment = 0)
        : frames_(frames), storage_(channels), list_(SonorelBufferListSize(channels)) {
        for (UInt32 c = 0; c < channels; ++c) {
            // The 32 spare bytes cover up to 15 bytes of padding to reach the boundary plus the
            // misalignment, which may therefore be at most 17.
            storage_[c].assign(frames * 4 + 32, 0);
            const auto base = reinterpret_cast<uintptr_t>(storage_[c].data());
            // The outer modulo turns 16 into 0 for a base already aligned. A base 8 past a
            // boundary with misalignment 4 gives offset 8 + 4 = 12, which lands 4 past the next
            // boundary. Offsets belong to these allocations, so the storage must not be resized
            // afterwards.
            offsets_.push_back(((16 - base % 16) % 16) + misalignment);
        }
        Reset();
    }
    // Rebuilds the list's count, sizes and pointers, for use after a render has altered them. The
    // samples are left as they are. With 64 frames, each one-channel buffer gets 256 bytes.
    AudioBufferList* Reset() {
        AudioBufferList* l = List();
        l->mNumberBuffers = static_cast<UInt32>(storage_.size());
        for (size_t c = 0; c < storage_.size(); ++c)
            l->mBuffers[c] = {1, frames_ * 4, Data(c)};
        return l;
    }
    AudioBufferList* List() { return reinterpret_cast<AudioBufferList*>(list_.data()); }
    float* Data(size_t c) { return reinterpret_cast<float*>(storage_[c].data() + offsets_[c]); }
    // Returns a copy of exactly `frames_` samples, which later renders do not change.
    std::vector<float> Channel(size_t c) { return std::vector<float>(Data(c), Data(c) + frames_); }

  private:
    UInt32 frames_;
    std::vector<std::vector<unsigned char>> storage_;
    std::vector<size_t> offsets_;
    std::vector<unsigned char> list_;
};

// A supplier that writes each frame's pull sample time + 1 + the frame's index (so no
// pulled sample is 0) on every channel, and records each call.
struct RecordingSupplier {
    std::vector<Float64> times;
    std::vector<UInt32> frames;
    std::vector<std::string>* sequence = nullptr;  // "pull N" added per call
    // Stays false after one misaligned buffer until the test sets it again.
    bool allAligned = true;                        // every buffer handed over started on 16 bytes
    // Returned after the buffers are written, unlike `failAtCall`, which leaves them untouched.
    VYStatus result = kErrNone;
    // Call numbers start at 0, so -1 matches none.
    int failAtCall = -1;                   // this call (from 0) fails
    std::function<void(int call)> onPull;  // run at each call, before it renders

    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp* time, UInt32,
                           UInt32 n, AudioBufferList* list) {
        auto* s = static_cast<RecordingSupplier*>(refCon);
        // Taken before this call is recorded, so the first call is number 0. By the time `onPull`
        // runs, `times` already has `call + 1` entries.
        const int call = static_cast<int>(s->times.size());
        s->times.push_back(time->mSampleTime);
        s->frames.push_back(n);
        if (s->sequence) s->sequence->push_back("pull " + std::to_string(n));
        if (s->onPull) s->onPull(call);
        // The failing call has already been recorded and has run `onPull`, but its buffers are
        // neither checked for alignment nor written.
        if (call == s->failAtCall) return kErrParam;
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
            s->allAligned &= reinterpret_cast<uintptr_t>(list->mBuffers[b].mData) % 16 == 0;
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
            auto* out = static_cast<float*>(list->mBuffers[b].mData);
            // A pull at sample time 512 for 3 frames writes 513, 514, 515, one more than FakeUnit
            // would write for the same time, so the two sources can be told apart.
            for (UInt32 i = 0; i < n; ++i)
                out[i] = static_cast<float>(time->mSampleTime + 1 + i);
        }
        return s->result;
    }
    // The supplier carries `this`, so the RecordingSupplier must stay in place for as long as
    // anything may pull from it.
    AudioContextSupplier Record() { return {kAudioContextSupplierSize, 0, &Render, this}; }
};

// ---- Layouts -----------------------------------------------------------------------

inline StreamLayoutPtr LayoutOf(std::vector<SonorelChannelLabel> labels,
                                AudioChannelLayoutTag tag = kSonorelChannelLayoutTag_UseChannelDescriptions) {
    const UInt32 n = static_cast<UInt32>(labels.size());
    // calloc zeroes the fields not set below. Space for one description is reserved even when
    // there are no labels, while the count still says 0. The StreamLayoutPtr returned takes over
    // the block.
    auto* l = static_cast<AudioChannelLayout*>(std::calloc(1, SonorelChannelLayoutSize(n ? n : 1)));
    l->mChannelLayoutTag = tag;
    l->mNumberChannelDescriptions = n;
    for (UInt32 i = 0; i < n; ++i)
        l->mChannelDescriptions[i].mChannelLabel = labels[i];
    return StreamLayoutPtr(l);
}

// A layout given by its tag alone, with no channel descriptions.
inline StreamLayoutPtr TagLayout(AudioChannelLayoutTag tag) {
    return LayoutOf({}, tag);
}

inline AudioStreamBasicDescription Canonical(UInt32 channels, Float64 rate) {
    AudioStreamBasicDescription f{};
    InitializeCanonicalStreamFormat(channels, rate, false, &f);
    return f;
}

inline AudioTimeStamp AtSample(Float64 t) {
    AudioTimeStamp ts{};
    ts.mSampleTime = t;
    // Only the sample time is flagged valid; the other fields stay zero and unflagged.
    ts.mFlags = kSonorelTimeStampSampleTimeValid;
    return ts;
}

}  // namespace engine_test
