// The insert submix (see insert_submix.h).
#include "render/audio/insert_submix.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/sound/channel_layout.h"
#include "render/audio/audio_context_channel.h"

namespace {

bool Equivalent(const AudioChannelLayout* a, const AudioChannelLayout* b) {
    if (!a || !b) return a == b;
    return AudioChannelLayoutsAreEquivalent(a, b);
}

OSStatus ExpandedCopy(const AudioChannelLayout* layout, StreamLayoutPtr* out) {
    out->reset();
    if (!layout) return noErr;
    AudioChannelLayout* copy = nullptr;
    if (OSStatus err = CopyAndExpandStreamLayout(layout, &copy)) return err;
    out->reset(copy);
    return noErr;
}

UInt32 Channels(const AudioChannelLayout* layout) {
    return layout ? GetAudioChannelCountFromLayout(layout) : 0;
}

}  // namespace

AudioContextProcessorInsertSubmix::AudioContextProcessorInsertSubmix(AudioContextChannel* channel,
                                                                     UInt32 position)
    : AudioContextProcessor("Insert") {
    SetChannelAndPosition(channel, position);
}

AudioContextProcessorInsertSubmix::~AudioContextProcessorInsertSubmix() {
    CloseSubmixer();
    FreeInsertBuffers();
    if (m_active.cleanup) m_active.cleanup(m_active.refCon);
    DisposePendingInsert();
}

OSStatus AudioContextProcessorInsertSubmix::CreateProcessor() {
    if (HasFlags(kAudioContextProcessorCreated)) return noErr;
    SetFlags(kAudioContextInsertSubmixFlags);
    return noErr;
}

OSStatus AudioContextProcessorInsertSubmix::DisposeProcessor() {
    SetFlags(0, kAudioContextProcessorCreated);
    CloseSubmixer();
    return noErr;
}

void AudioContextProcessorInsertSubmix::CloseSubmixer() {
    if (m_submixer) CloseComponent(m_submixer);
    m_submixer = nullptr;
    m_submixerRender = nullptr;
    m_submixerStorage = nullptr;
}

void AudioContextProcessorInsertSubmix::FreeInsertBuffers() {
    std::free(m_insertBuffers);
    m_insertBuffers = nullptr;
    std::free(m_insertBufferStorage);
    m_insertBufferStorage = nullptr;
    m_insertBufferBytes = 0;
    m_insertStorageChannels = 0;
}

const AudioChannelLayout* AudioContextProcessorInsertSubmix::OutputSideLayout() const {
    return m_active.process ? m_active.outputLayout.get() : m_outputLayout.get();
}

OSStatus AudioContextProcessorInsertSubmix::SetFormat(UInt32 scope, UInt32,
                                                      const AudioStreamBasicDescription* format) {
    if (!format) return kErrParam;
    if (scope == kAudioContextScopeBoth || scope == kAudioContextScopeInput)
        SetAlignmentChannelCount(format->mChannelsPerFrame);
    m_sampleRate = format->mSampleRate;
    return noErr;
}

OSStatus AudioContextProcessorInsertSubmix::GetFormat(UInt32 scope, UInt32,
                                                      AudioStreamBasicDescription* format) {
    if (!format) return kErrParam;
    const AudioChannelLayout* layout =
        scope == kAudioContextScopeInput ? m_inputLayout.get() : OutputSideLayout();
    if (!layout) return kErrStateForbids;
    return InitializeCanonicalStreamFormat(Channels(layout), m_sampleRate, false, format);
}

OSStatus AudioContextProcessorInsertSubmix::SetLayout(UInt32 scope, UInt32,
                                                      const AudioChannelLayout* layout) {
    if (scope == kAudioContextScopeBoth || scope == kAudioContextScopeInput)
        if (OSStatus err = ExpandedCopy(layout, &m_inputLayout)) return err;
    if (scope == kAudioContextScopeBoth || scope == kAudioContextScopeOutput)
        if (OSStatus err = ExpandedCopy(layout, &m_outputLayout)) return err;
    m_needsReconfigure = true;
    return noErr;
}

OSStatus AudioContextProcessorInsertSubmix::GetLayout(UInt32 scope, UInt32, AudioChannelLayout** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    const AudioChannelLayout* layout =
        scope == kAudioContextScopeInput ? m_inputLayout.get() : OutputSideLayout();
    if (!layout) return kErrStateForbids;
    return CopyStreamLayout(layout, out);
}

OSStatus AudioContextProcessorInsertSubmix::UpdateMaxRenderFrames() {
    if (!m_submixer) return noErr;
    const AudioChannelLayout* target = m_active.process ? m_active.inputLayout.get() : m_outputLayout.get();
    if (!m_inputLayout || !target) return noErr;
    return InitializeSubmixer(&m_submixer, m_sampleRate, m_inputLayout.get(), target, &InsertSubmixerRender);
}

OSStatus AudioContextProcessorInsertSubmix::InsertSubmixerRender(void* refCon,
                                                                 AudioUnitRenderActionFlags* flags,
                                                                 const AudioTimeStamp* timeStamp, UInt32 bus,
                                                                 UInt32 frames, AudioBufferList* list) {
    auto* self = static_cast<AudioContextProcessorInsertSubmix*>(refCon);
    if (!self) return kErrParam;
    return self->AudioContextProcessor::RenderInputProc(flags, timeStamp, bus, frames, list);
}

bool AudioContextProcessorInsertSubmix::ChannelRendering() const {
    AudioContextChannel* channel = Channel();
    return RunState() == kAudioContextProcessorStarted && channel && channel->IsRunning();
}

OSStatus AudioContextProcessorInsertSubmix::CopyInsert(const VYAudioContextInsertRegistryInfo* record,
                                                       Insert* out) {
    *out = Insert{};
    if (!record || !record->process) return noErr;
    if (OSStatus err = ExpandedCopy(record->inputLayout, &out->inputLayout)) return err;
    if (OSStatus err = ExpandedCopy(record->outputLayout, &out->outputLayout)) return err;
    if (!out->inputLayout || !out->outputLayout) {
        *out = Insert{};
        return kErrInvalidChannelLayout;
    }
    out->process = record->process;
    out->initialize = record->initialize;
    out->cleanup = record->cleanup;
    out->refCon = record->refCon;
    return noErr;
}

void AudioContextProcessorInsertSubmix::DisposePendingInsert() {
    if (m_pendingSet && m_pending.cleanup) m_pending.cleanup(m_pending.refCon);
    m_pending = Insert{};
    m_pendingSet = false;
}

OSStatus AudioContextProcessorInsertSubmix::ActivateInsert(Insert* insert) {
    // The old insert's clean-up, when it has one.
    if (m_active.cleanup) m_active.cleanup(m_active.refCon);
    m_active = Insert{};
    m_latencyFrames = 0;
    m_latencyPending = false;
    CloseSubmixer();
    FreeInsertBuffers();
    if (insert && insert->process) m_active = std::move(*insert);
    AudioContextChannel* channel = Channel();
    if (!channel) return kErrNeededObjectMissing;
    const OSStatus err =
        channel->SetInsertOutputLayout(m_active.process ? m_active.outputLayout.get() : nullptr);
    if (err == noErr) m_needsReconfigure = true;
    return err;
}

OSStatus AudioContextProcessorInsertSubmix::ProcessorPropertyMessage(UInt32 flags, UInt32 id,
                                                                     AudioContextElement* element,
                                                                     void* data) {
    if (id != kAudioContextPropertyInsert)
        return AudioContextProcessor::ProcessorPropertyMessage(flags, id, element, data);
    auto* record = static_cast<VYAudioContextInsertRegistryInfo*>(data);
    if (flags & kAudioContextMessageGet) {
        if (!record) return kErrParam;
        const Insert& shown = m_pendingSet ? m_pending : m_active;
        *record = VYAudioContextInsertRegistryInfo{};
        record->refCon = shown.refCon;
        record->process = shown.process;
        record->initialize = shown.initialize;
        record->cleanup = shown.cleanup;
        return noErr;
    }
    if (!(flags & kAudioContextMessageSet)) return noErr;
    DisposePendingInsert();
    Insert insert;
    if (OSStatus err = CopyInsert(record, &insert)) return err;
    if (ChannelRendering()) {
        // The render-side fields change at the channel's protected reset.
        if (insert.process) m_pending = std::move(insert);
        m_pendingSet = true;
        AudioContextChannel* channel = Channel();
        if (!channel) return kErrNeededObjectMissing;
        channel->ProtectedReset(nullptr, kAudioContextTransportFrames);
        return noErr;
    }
    return ActivateInsert(&insert);
}

OSStatus AudioContextProcessorInsertSubmix::Reset(AudioContextCalibrationTimes* calibration) {
    if (m_pendingSet) {
        Insert pending = std::move(m_pending);
        m_pending = Insert{};
        m_pendingSet = false;
        if (OSStatus err = ActivateInsert(&pending)) return err;
    }
    if (m_sampleRate == 0 || AlignmentChannelCount() == 0 || !m_inputLayout || !m_outputLayout ||
        Channels(m_inputLayout.get()) != AlignmentChannelCount())
        return kErrParam;
    UInt32 maxFrames = 0;
    GetMaxRenderFrames(&maxFrames);
    if (m_needsReconfigure) {
        m_needsReconfigure = false;
        FreeInsertBuffers();
        const AudioChannelLayout* target =
            m_active.process ? m_active.inputLayout.get() : m_outputLayout.get();
        const UInt32 channels = Channels(target);
        if (!Equivalent(m_inputLayout.get(), target)) {
            if (OSStatus err = InitializeSubmixer(&m_submixer, m_sampleRate, m_inputLayout.get(), target,
                                                  &InsertSubmixerRender))
                return err;
            m_submixerStorage = GetComponentInstanceStorage(m_submixer);
            UInt32 size = sizeof m_submixerRender;
            if (AudioUnitGetProperty(m_submixer, kAudioUnitPropertyFastDispatch, kAudioUnitScopeGlobal,
                                     kAudioUnitRenderSelect, &m_submixerRender, &size) != noErr ||
                size != sizeof m_submixerRender)
                m_submixerRender = nullptr;
        } else {
            CloseSubmixer();
        }
        if (m_active.process) {
            m_insertBuffers = static_cast<AudioBufferList*>(std::calloc(1, AudioBufferListSize(channels)));
            if (!m_insertBuffers) return kErrMemFull;
            m_insertBuffers->mNumberBuffers = channels;
            for (UInt32 i = 0; i < channels; ++i)
                m_insertBuffers->mBuffers[i] = {1, 0, nullptr};
            // Storage for every insert: the chain above renders into buffers it is given.
            const size_t bytes = size_t{maxFrames} * sizeof(Float32);
            m_insertBufferStorage =
                static_cast<Float32*>(std::aligned_alloc(16, (bytes * channels + 15) / 16 * 16 + 16));
            if (!m_insertBufferStorage) {
                FreeInsertBuffers();
                return kErrMemFull;
            }
            m_insertBufferBytes = static_cast<UInt32>(bytes);
            m_insertStorageChannels = channels;
        }
    }
    if (m_active.initialize) {
        m_insertLatency = 0;
        m_insertTail = 0;
        m_active.initialize(m_active.refCon, m_sampleRate, maxFrames, &m_insertLatency, &m_insertTail);
        const Float64 frames = std::rint(m_insertLatency * m_sampleRate);
        m_latencyFrames = frames > 0 && frames < 4294967295.0 ? static_cast<UInt32>(frames) : 0;
        m_latencyPending = true;
    }
    if (m_submixer) AudioUnitReset(m_submixer, kAudioUnitScopeGlobal, 0);
    return AudioContextProcessor::Reset(calibration);
}

OSStatus AudioContextProcessorInsertSubmix::Render(AudioUnitRenderActionFlags* flags,
                                                   const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                                   AudioBufferList* list) {
    if (!timeStamp || !list) return kErrParam;
    AudioTimeStamp time = *timeStamp;
    if (m_latencyPending) {
        m_latencyPending = false;
        for (UInt32 left = m_latencyFrames; left > 0 && frames > 0;) {
            const UInt32 piece = std::min(left, frames);
            const OSStatus err = AudioContextProcessor::Render(flags, &time, bus, piece, list);
            for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
                list->mBuffers[i].mDataByteSize = frames * sizeof(Float32);
            if (err != noErr) break;
            time.mSampleTime += piece;
            left -= piece;
        }
    } else {
        time.mSampleTime += m_latencyFrames;
    }
    return AudioContextProcessor::Render(flags, &time, bus, frames, list);
}

OSStatus AudioContextProcessorInsertSubmix::RenderInputProc(AudioUnitRenderActionFlags* flags,
                                                            const AudioTimeStamp* timeStamp, UInt32 bus,
                                                            UInt32 frames, AudioBufferList* list) {
    auto pull = [&](AudioBufferList* into) -> OSStatus {
        if (m_submixer) {
            if (m_submixerRender)
                return m_submixerRender(m_submixerStorage, flags, timeStamp, 0, frames, into);
            return AudioUnitRender(m_submixer, flags, timeStamp, 0, frames, into);
        }
        return AudioContextProcessor::RenderInputProc(flags, timeStamp, bus, frames, into);
    };
    if (!m_insertBuffers) return pull(list);
    // The storage was sized at the last reset; the maximum may have grown since.
    if (!m_insertBufferStorage || size_t{frames} * sizeof(Float32) > m_insertBufferBytes) return kErrParam;
    for (UInt32 i = 0; i < m_insertBuffers->mNumberBuffers; ++i) {
        AudioBuffer& b = m_insertBuffers->mBuffers[i];
        b.mNumberChannels = 1;
        b.mData = i < m_insertStorageChannels
                      ? reinterpret_cast<char*>(m_insertBufferStorage) + size_t{i} * m_insertBufferBytes
                      : nullptr;
        b.mDataByteSize = b.mData ? frames * static_cast<UInt32>(sizeof(Float32)) : 0;
    }
    if (OSStatus err = pull(m_insertBuffers)) return err;
    const OSStatus result =
        m_active.process(m_active.refCon, flags, timeStamp, frames, m_insertBuffers, list);
    if (result != noErr && list->mNumberBuffers > 0 && list->mBuffers[0].mData)
        RenderInputProcSilence(flags, timeStamp, bus, frames, list);
    return result;
}
