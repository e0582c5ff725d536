// The channel's slots, positions and links (see audio_context_channel.h).
#include "render/audio/audio_context_channel.h"

#include <new>

#include "render/audio/audio_context_processor.h"
#include "render/audio/input_processor.h"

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

bool Linkable(const AudioContextProcessor* p) {
    return p && (p->Flags() & (kAudioContextProcessorPullsInput | kAudioContextProcessorIsSource));
}

bool ElementIsValid(const AudioContextElement* element) {
    return element->size == kAudioContextElementSize && element->position <= kAudioContextLastPosition;
}

}  // namespace

AudioContextChannel::AudioContextChannel() = default;

AudioContextChannel::~AudioContextChannel() {
    DisposeProcessors();
}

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

AudioContextProcessor* AudioContextChannel::ProcessorAt(UInt32 position) const {
    return position <= kAudioContextLastPosition ? m_processors[position] : nullptr;
}

OSStatus AudioContextChannel::AdoptProcessor(UInt32 position,
                                             std::unique_ptr<AudioContextProcessor> processor) {
    if (position > kAudioContextLastPosition) return kErrParam;
    if (m_processors[position]) return kErrNeededObjectMissing;
    m_processors[position] = processor.release();
    return noErr;
}

OSStatus AudioContextChannel::CreateProcessor(UInt32 position, const AudioProcessorDescription* description) {
    if (position > kAudioContextLastPosition || !description) return kErrParam;
    if (m_processors[position]) return kErrNeededObjectMissing;
    AudioContextProcessor* processor = nullptr;
    if (AudioProcessorDescriptionsMatch(*description, kAudioContextProcessorInputProc)) {
        processor = new (std::nothrow) AudioContextProcessorInputProc(this, position);
        if (!processor) return kErrMemFull;
    }
    if (!processor) return noErr;  // no class of its kind
    processor->SetDescription(*description);
    m_processors[position] = processor;
    return processor->CreateProcessor();
}

OSStatus AudioContextChannel::DisposeProcessor(UInt32 position) {
    if (position > kAudioContextLastPosition) return kErrParam;
    AudioContextProcessor* processor = m_processors[position];
    if (!processor) return noErr;
    processor->DisposeProcessor();
    m_processors[position] = nullptr;
    delete processor;
    return noErr;
}

void AudioContextChannel::DisposeProcessors() {
    for (UInt32 p = 0; p <= kAudioContextLastPosition; ++p)
        DisposeProcessor(p);
}

AudioContextProcessor* AudioContextChannel::NearestLinkable(UInt32 position, int direction) const {
    for (int p = static_cast<int>(position) + direction;
         p >= 0 && p <= static_cast<int>(kAudioContextLastPosition); p += direction)
        if (Linkable(m_processors[p])) return m_processors[p];
    return nullptr;
}

void AudioContextChannel::LinkProcessors() {
    for (UInt32 p = kAudioContextLastPosition; p >= 1; --p) {
        AudioContextProcessor* processor = m_processors[p];
        if (!processor || !(processor->Flags() & kAudioContextProcessorPullsInput)) continue;
        AudioContextProcessor* below = NearestLinkable(p, -1);
        processor->SetUpstream(below);
        if (below) below->SetDownstream(processor);
    }
}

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
    AudioContextProcessor* up = processor->Upstream();
    AudioContextProcessor* down = processor->Downstream();
    if (down) down->SetUpstream(up);
    if (up) up->SetDownstream(down);
    processor->SetUpstream(nullptr);
    processor->SetDownstream(nullptr);
}

void AudioContextChannel::SetStateFlags(UInt32 set, UInt32 clear) {
    if (clear) m_stateFlags.fetch_and(~clear);
    if (set) m_stateFlags.fetch_or(set);
}

bool AudioContextChannel::IsRunning() const {
    for (const AudioContextChannel* c = this; c; c = c->m_parentChannel)
        if (!(c->m_stateFlags.load() & kAudioContextStateRunning)) return false;
    return true;
}

OSStatus AudioContextChannel::GetFormat(AudioContextElement* element, AudioStreamBasicDescription* format) {
    if (!element) {
        for (UInt32 p = kAudioContextPositionCount; p-- > 0;) {
            AudioContextProcessor* processor = m_processors[p];
            if (!processor) continue;
            const UInt32 scope = processor->HasFlags(kAudioContextProcessorInputSide)
                                     ? kAudioContextScopeInput
                                     : kAudioContextScopeOutput;
            return processor->GetFormat(scope, 0, format);
        }
        return noErr;
    }
    if (!ElementIsValid(element) || !m_processors[element->position]) return kErrParam;
    return m_processors[element->position]->GetFormat(element->scope, element->bus, format);
}

OSStatus AudioContextChannel::GetLayout(AudioContextElement* element, AudioChannelLayout** out) {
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
        return noErr;
    }
    if (!ElementIsValid(element)) return kErrParam;
    if (!m_processors[element->position]) return noErr;
    return m_processors[element->position]->GetLayout(element->scope, element->bus, out);
}
