// The channel's slots, positions, links, formats and layouts (see
// audio_context_channel.h). Its operations are in channel_operations.cpp, its messages
// in channel_messages.cpp.
#include "render/audio/audio_context_channel.h"

#include <cstdio>
#include <new>

#include "host/audio/audio_context.h"
#include "render/audio/audio_context_processor.h"
#include "render/audio/input_mixer.h"
#include "render/audio/input_processor.h"
#include "render/audio/insert_submix.h"
#include "render/audio/output_device.h"
#include "render/audio/output_processors.h"
#include "render/audio/tone_level_processors.h"
#include "render/audio/varispeed_processors.h"

// Keeps a channel's processors in an array indexed by position and creates, links, queries and
// destroys them there. CreateProcessor or AdoptProcessor fills an empty slot, and the link methods
// then join processors that pull input to their nearest linkable neighbours, the lower position
// being upstream. Format and layout calls reach a processor through an element's position or,
// without an element, take the highest occupied slot. The slots own their processors as raw
// pointers, so a processor leaves through DisposeProcessor, which does not itself mend the
// neighbours' links; UnlinkProcessor does that and needs the slot still filled.
std::atomic<SInt32> AudioContextChannel::s_liveChannels{0};

// A constant table: every channel reads it, none changes it.
const AudioContextInitialProcessorDescription
    AudioContextChannel::g_rgInitialProcessorDescriptions[kAudioContextInitialProcessorDescriptionCount] = {
        {kAudioContextProcessorOutputDevice, 10},  {kAudioContextProcessorOutputProc, 10},
        {kAudioContextProcessorOutputContext, 10}, {kAudioContextProcessorInsertSubmix, 1},
        {kAudioContextProcessorVariSpeed, 2},      {kAudioContextProcessorVariSpeedCP, 3},
        {kAudioContextProcessorMultibandEQ, 4},    {kAudioContextProcessorVolume, 5},
        {kAudioContextProcessorBalance, 6},        {kAudioContextProcessorMute, 7},
        {kAudioContextProcessorBass, 8},           {kAudioContextProcessorTreble, 9},
        {kAudioContextProcessorInputMixer, 0},     {kAudioContextProcessorInputProc, 0},
        {kAudioContextProcessorNone, 0},
};

namespace {

// Accepts null, so slots can be passed without a check. Either flag is enough; a processor with
// neither is stepped over when links are made.
bool Linkable(const AudioContextProcessor* p) {
    return p && (p->Flags() & (kAudioContextProcessorPullsInput | kAudioContextProcessorIsSource));
}

// The position check is what makes the element usable as an index into m_processors. Callers rule
// out a null element first, and scope and bus are left for the processor to judge.
bool ElementIsValid(const AudioContextElement* element) {
    return element->size == kAudioContextElementSize && element->position <= kAudioContextLastPosition;
}

}  // namespace

AudioContextChannel::AudioContextChannel(ComponentInstance self) : AudioContextBase(self) {
    s_liveChannels.fetch_add(1);
}

AudioContextChannel::~AudioContextChannel() {
    // Processors are built with a pointer to this channel, so they go first, while its listeners
    // and its place in the tree still exist.
    DisposeProcessors();
    // A context closed without its last release leaves the tree now.
    if (m_contextTree && m_contextToken) m_contextTree->RemoveContext(m_contextToken);
    VYComponentPropertyListenerCollectionRelease(m_listeners);
    s_liveChannels.fetch_sub(1);
}

// The first matching row decides, and on no match the caller's position is left untouched.
// Positions are not unique: the three output kinds all give 10, so only one of them can occupy the
// channel at a time.
bool AudioContextChannel::PositionForDescription(const AudioProcessorDescription& description,
                                                 UInt32* position) {
    for (const AudioContextInitialProcessorDescription& entry : g_rgInitialProcessorDescriptions) {
        if (AudioProcessorDescriptionsMatch(entry.description, description)) {
            if (position) *position = entry.position;
            return true;
        }
    }
    return false;
}

// Null stands for an empty slot as well as a position past the last one.
AudioContextProcessor* AudioContextChannel::ProcessorAt(UInt32 position) const {
    return position <= kAudioContextLastPosition ? m_processors[position] : nullptr;
}

// Takes ownership whatever the outcome: on either refusal the unique_ptr parameter destroys the
// processor. An occupied slot is refused, not replaced.
VYStatus AudioContextChannel::AdoptProcessor(UInt32 position,
                                             std::unique_ptr<AudioContextProcessor> processor) {
    if (position > kAudioContextLastPosition) return kErrParam;
    if (m_processors[position]) return kErrNeededObjectMissing;
    m_processors[position] = processor.release();
    return kErrNone;
}

// Searches from position 0 upwards, so of several matches the lowest position is returned.
AudioContextProcessor* AudioContextChannel::ProcessorWithDescription(
    const AudioProcessorDescription& description) const {
    for (AudioContextProcessor* processor : m_processors)
        if (processor && AudioProcessorDescriptionsMatch(processor->Description(), description))
            return processor;
    return nullptr;
}

namespace {

// Gives every class a maker of the same signature, so that its address fits the table below. The
// nothrow form turns a failed allocation into null, which CreateProcessor reports as kErrMemFull.
template <class P>
AudioContextProcessor* Make(AudioContextChannel* channel, UInt32 position) {
    return new (std::nothrow) P(channel, position);
}

// The classes, in the order descriptions are compared with them.
struct ProcessorClass {
    const AudioProcessorDescription* description;
    AudioContextProcessor* (*make)(AudioContextChannel*, UInt32);
};
// The first match ends the search. A new class needs a row here to be created, and one in
// g_rgInitialProcessorDescriptions for PositionForDescription to find its place.
constexpr ProcessorClass kProcessorClasses[] = {
    {&kAudioContextProcessorInputProc, &Make<AudioContextProcessorInputProc>},
    {&kAudioContextProcessorOutputContext, &Make<AudioContextProcessorOutputContext>},
    {&kAudioContextProcessorOutputProc, &Make<AudioContextProcessorOutputProc>},
    {&kAudioContextProcessorVariSpeed, &Make<AudioContextProcessorVariSpeed>},
    {&kAudioContextProcessorVariSpeedCP, &Make<AudioContextProcessorVariSpeedCP>},
    {&kAudioContextProcessorInputMixer, &Make<AudioContextProcessorInputMixer>},
    {&kAudioContextProcessorOutputDevice, &Make<AudioContextProcessorOutputDevice>},
    {&kAudioContextProcessorInsertSubmix, &Make<AudioContextProcessorInsertSubmix>},
    {&kAudioContextProcessorBass, &Make<AudioContextProcessorBass>},
    {&kAudioContextProcessorTreble, &Make<AudioContextProcessorTreble>},
    {&kAudioContextProcessorVolume, &Make<AudioContextProcessorVolume>},
    {&kAudioContextProcessorMute, &Make<AudioContextProcessorMute>},
    {&kAudioContextProcessorBalance, &Make<AudioContextProcessorBalance>},
    {&kAudioContextProcessorMultibandEQ, &Make<AudioContextProcessorMultibandEQ>},
};

}  // namespace

VYStatus AudioContextChannel::CreateProcessor(UInt32 position, const AudioProcessorDescription* description) {
    if (position > kAudioContextLastPosition || !description) return kErrParam;
    if (m_processors[position]) return kErrNeededObjectMissing;
    AudioContextProcessor* processor = nullptr;
    for (const ProcessorClass& c : kProcessorClasses) {
        if (!AudioProcessorDescriptionsMatch(*description, *c.description)) continue;
        processor = c.make(this, position);
        if (!processor) return kErrMemFull;
        break;
    }
    // The slot stays empty despite the success status, so a caller that needs the processor has to
    // look it up with ProcessorAt.
    if (!processor) return kErrNone;  // no class of its kind
    processor->SetDescription(*description);
    // The slot is filled before the processor's own creation runs, so a lookup by position during
    // that step finds it. A failure therefore has to empty the slot again.
    m_processors[position] = processor;
    const VYStatus err = processor->CreateProcessor();
    if (err != kErrNone) {
        // A processor that could not be made would fail every initialization after.
        m_processors[position] = nullptr;
        // Called even though creation failed, so a processor's DisposeProcessor has to cope with a
        // partly made object.
        processor->DisposeProcessor();
        delete processor;
    }
    return err;
}

// An empty slot counts as success, so disposing twice does no harm. The processor is still in its
// slot while its own DisposeProcessor runs, and the slot is cleared before the delete so that no
// lookup returns a freed pointer.
VYStatus AudioContextChannel::DisposeProcessor(UInt32 position) {
    if (position > kAudioContextLastPosition) return kErrParam;
    AudioContextProcessor* processor = m_processors[position];
    if (!processor) return kErrNone;
    processor->DisposeProcessor();
    m_processors[position] = nullptr;
    delete processor;
    return kErrNone;
}

void AudioContextChannel::DisposeProcessors() {
    for (UInt32 p = 0; p <= kAudioContextLastPosition; ++p)
        DisposeProcessor(p);
}

// The starting slot itself is not considered. Direction is -1 or +1; 0 would never move off the
// start. The index is signed so that stepping below position 0 ends the loop instead of wrapping
// round.
AudioContextProcessor* AudioContextChannel::NearestLinkable(UInt32 position, int direction) const {
    for (int p = static_cast<int>(position) + direction;
         p >= 0 && p <= static_cast<int>(kAudioContextLastPosition); p += direction)
        if (Linkable(m_processors[p])) return m_processors[p];
    return nullptr;
}

// Works from the top down and stops at 1, as nothing lies below position 0. With linkable
// processors at 0, 5 and 10, of which 5 and 10 pull input, it joins 10 to 5 and then 5 to 0,
// setting both directions each time.
void AudioContextChannel::LinkProcessors() {
    for (UInt32 p = kAudioContextLastPosition; p >= 1; --p) {
        AudioContextProcessor* processor = m_processors[p];
        if (!processor || !(processor->Flags() & kAudioContextProcessorPullsInput)) continue;
        AudioContextProcessor* below = NearestLinkable(p, -1);
        // May be null, which clears any upstream left from an earlier arrangement.
        processor->SetUpstream(below);
        if (below) below->SetDownstream(processor);
    }
}

// Splices one processor between its neighbours, overwriting the links they had to each other. If 0
// and 10 were joined and 5 is added, 5 gets 0 as upstream and 10 as downstream, and both now point
// to 5. A processor that does not pull input is left unlinked.
void AudioContextChannel::LinkProcessor(UInt32 position) {
    AudioContextProcessor* processor = ProcessorAt(position);
    if (!processor || !(processor->Flags() & kAudioContextProcessorPullsInput)) return;
    AudioContextProcessor* below = NearestLinkable(position, -1);
    processor->SetUpstream(below);
    if (below) below->SetDownstream(processor);
    AudioContextProcessor* above = NearestLinkable(position, +1);
    processor->SetDownstream(above);
    if (above) above->SetUpstream(processor);
}

void AudioContextChannel::UnlinkProcessor(UInt32 position) {
    AudioContextProcessor* processor = ProcessorAt(position);
    if (!processor) return;
    // Both neighbours are read before any link changes, then joined to each other: taking 5 out of
    // 0-5-10 leaves 0-10. A missing neighbour passes on as null, so the remaining one becomes an
    // end of the chain.
    AudioContextProcessor* up = processor->Upstream();
    AudioContextProcessor* down = processor->Downstream();
    if (down) down->SetUpstream(up);
    if (up) up->SetDownstream(down);
    processor->SetUpstream(nullptr);
    processor->SetDownstream(nullptr);
}

// A channel counts as running only if its own flag and those of all its ancestors are set; one
// stopped parent makes the answer false for everything beneath it.
bool AudioContextChannel::IsRunning() const {
    for (const AudioContextChannel* c = this; c; c = c->m_parentChannel)
        if (!(c->m_stateFlags.load() & kAudioContextStateRunning)) return false;
    return true;
}

VYStatus AudioContextChannel::GetFormat(AudioContextElement* element, AudioStreamBasicDescription* format) {
    if (!element) {
        // Counts down from the last position to 0; testing before the decrement keeps the unsigned
        // index from wrapping. The first processor met answers for the whole channel, through its
        // input scope if it is on the input side. With no processors, the result is success and
        // the format is not written.
        for (UInt32 p = kAudioContextPositionCount; p-- > 0;) {
            AudioContextProcessor* processor = m_processors[p];
            if (!processor) continue;
            const UInt32 scope = processor->HasFlags(kAudioContextProcessorInputSide)
                                     ? kAudioContextScopeInput
                                     : kAudioContextScopeOutput;
            return processor->GetFormat(scope, 0, format);
        }
        return kErrNone;
    }
    // An empty slot is an error here, whereas SetFormat and GetLayout answer it with success.
    if (!ElementIsValid(element) || !m_processors[element->position]) return kErrParam;
    return m_processors[element->position]->GetFormat(element->scope, element->bus, format);
}

VYStatus AudioContextChannel::SetFormat(AudioContextElement* element, AudioStreamBasicDescription* format) {
    if (!element) {
        std::printf("Who is calling AudioContextChannel::SetFormat with a NULL element??\n");
        return kErrNone;
    }
    if (!ElementIsValid(element)) return kErrParam;
    AudioContextProcessor* processor = m_processors[element->position];
    // The format is not kept for later, so a processor has to be in its slot before its format is
    // set.
    if (!processor) return kErrNone;
    if (element->scope == kAudioContextScopeBoth) {
        // The input side goes first, and an error there leaves the output untouched. If only the
        // output fails, the input has already accepted the new format and is not set back here.
        if (VYStatus err = processor->SetFormat(kAudioContextScopeInput, element->bus, format)) return err;
        return processor->SetFormat(kAudioContextScopeOutput, element->bus, format);
    }
    return processor->SetFormat(element->scope, element->bus, format);
}

VYStatus AudioContextChannel::SetLayout(AudioContextElement* element, AudioChannelLayout* layout) {
    if (!element) {
        std::printf("Who is calling AudioContextChannel::SetLayout with a NULL element??\n");
        return kErrNone;
    }
    if (!ElementIsValid(element)) return kErrParam;
    AudioContextProcessor* processor = m_processors[element->position];
    if (!processor) return kErrNone;
    // Unlike in SetFormat, the scope is handed on as it is, kAudioContextScopeBoth included.
    return processor->SetLayout(element->scope, element->bus, layout);
}

VYStatus AudioContextChannel::GetLayout(AudioContextElement* element, AudioChannelLayout** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (!element) {
        for (UInt32 p = kAudioContextPositionCount; p-- > 0;) {
            AudioContextProcessor* processor = m_processors[p];
            if (!processor) continue;
            const UInt32 scope = processor->HasFlags(kAudioContextProcessorInputSide)
                                     ? kAudioContextScopeInput
                                     : kAudioContextScopeOutput;
            return processor->GetLayout(scope, 0, out);
        }
        return kErrNone;
    }
    if (!ElementIsValid(element)) return kErrParam;
    // Success with a null layout, as when the channel has no processors, so callers have to test
    // the pointer as well as the status.
    if (!m_processors[element->position]) return kErrNone;
    return m_processors[element->position]->GetLayout(element->scope, element->bus, out);
}
