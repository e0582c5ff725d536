// The insert submix (see insert_submix.h).
#include "render/audio/insert_submix.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/sound/channel_layout.h"
#include "render/audio/audio_context_channel.h"

namespace {

// Two missing layouts count as equal, one missing as different, so the library comparison is
// reached with two real layouts.
bool Equivalent(const AudioChannelLayout* a, const AudioChannelLayout* b) {
    if (!a || !b) return a == b;
    return AudioChannelLayoutsAreEquivalent(a, b);
}

// Clears the destination before anything else, so a null layout or a failed copy leaves it empty
// and not holding the previous layout. A null source is a success: it is how a stored layout is
// removed.
VYStatus ExpandedCopy(const AudioChannelLayout* layout, StreamLayoutPtr* out) {
    out->reset();
    if (!layout) return kErrNone;
    AudioChannelLayout* copy = nullptr;
    if (VYStatus err = CopyAndExpandStreamLayout(layout, &copy)) return err;
    out->reset(copy);
    return kErrNone;
}

// A missing layout counts as 0 channels.
UInt32 Channels(const AudioChannelLayout* layout) {
    return layout ? GetAudioChannelCountFromLayout(layout) : 0;
}

}  // namespace

AudioContextProcessorInsertSubmix::AudioContextProcessorInsertSubmix(AudioContextChannel* channel,
                                                                     UInt32 position)
    : AudioContextProcessor("Insert") {
    SetChannelAndPosition(channel, position);
}

// Both the active insert and one still waiting for a reset hold a client refCon, so each gets its
// clean-up here. The submixer and the buffers go first.
AudioContextProcessorInsertSubmix::~AudioContextProcessorInsertSubmix() {
    CloseSubmixer();
    FreeInsertBuffers();
    if (m_active.cleanup) m_active.cleanup(m_active.refCon);
    DisposePendingInsert();
}

VYStatus AudioContextProcessorInsertSubmix::CreateProcessor() {
    if (HasFlags(kAudioContextProcessorCreated)) return kErrNone;
    SetFlags(kAudioContextInsertSubmixFlags);
    return kErrNone;
}

// Drops the submixer but keeps the layouts, the insert and its buffers; the insert's clean-up
// waits for a replacement or the destructor.
VYStatus AudioContextProcessorInsertSubmix::DisposeProcessor() {
    SetFlags(0, kAudioContextProcessorCreated);
    CloseSubmixer();
    return kErrNone;
}

// The render pointer and the storage belong to the component instance, so the three are cleared
// together: RenderInputProc would otherwise call into a closed instance. Calling this with no
// submixer does nothing.
void AudioContextProcessorInsertSubmix::CloseSubmixer() {
    if (m_submixer) CloseComponent(m_submixer);
    m_submixer = nullptr;
    m_submixerRender = nullptr;
    m_submixerStorage = nullptr;
}

// A null m_insertBuffers is also what tells RenderInputProc to bypass the insert, and what makes
// Start ask for a reset when an insert is active.
void AudioContextProcessorInsertSubmix::FreeInsertBuffers() {
    std::free(m_insertBuffers);
    m_insertBuffers = nullptr;
    std::free(m_insertBufferStorage);
    m_insertBufferStorage = nullptr;
    m_insertBufferBytes = 0;
    m_insertStorageChannels = 0;
}

// With an insert active, what leaves this processor is what the insert produces, so its own output
// layout stands in for the one set by SetLayout.
const AudioChannelLayout* AudioContextProcessorInsertSubmix::OutputSideLayout() const {
    return m_active.process ? m_active.outputLayout.get() : m_outputLayout.get();
}

// Keeps just the sample rate and, for the input side, the channel count. Reset later requires that
// count to match the input layout's.
VYStatus AudioContextProcessorInsertSubmix::SetFormat(UInt32 scope, UInt32,
                                                      const AudioStreamBasicDescription* format) {
    if (!format) return kErrParam;
    if (scope == kAudioContextScopeBoth || scope == kAudioContextScopeInput)
        SetAlignmentChannelCount(format->mChannelsPerFrame);
    m_sampleRate = format->mSampleRate;
    return kErrNone;
}

// The format is derived from the layout of the side asked for, so there is none to report before a
// layout is set. Any scope but input gets the output side.
VYStatus AudioContextProcessorInsertSubmix::GetFormat(UInt32 scope, UInt32,
                                                      AudioStreamBasicDescription* format) {
    if (!format) return kErrParam;
    const AudioChannelLayout* layout =
        scope == kAudioContextScopeInput ? m_inputLayout.get() : OutputSideLayout();
    if (!layout) return kErrStateForbids;
    return InitializeCanonicalStreamFormat(Channels(layout), m_sampleRate, false, format);
}

VYStatus AudioContextProcessorInsertSubmix::SetLayout(UInt32 scope, UInt32,
                                                      const AudioChannelLayout* layout) {
    if (scope == kAudioContextScopeBoth || scope == kAudioContextScopeInput)
        if (VYStatus err = ExpandedCopy(layout, &m_inputLayout)) return err;
    if (scope == kAudioContextScopeBoth || scope == kAudioContextScopeOutput)
        if (VYStatus err = ExpandedCopy(layout, &m_outputLayout)) return err;
    // Stored layouts take effect at the next Reset, where this flag causes the submixer and the
    // insert's buffers to be made again.
    m_needsReconfigure = true;
    return kErrNone;
}

VYStatus AudioContextProcessorInsertSubmix::GetLayout(UInt32 scope, UInt32, AudioChannelLayout** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    const AudioChannelLayout* layout =
        scope == kAudioContextScopeInput ? m_inputLayout.get() : OutputSideLayout();
    if (!layout) return kErrStateForbids;
    return CopyStreamLayout(layout, out);
}

VYStatus AudioContextProcessorInsertSubmix::UpdateMaxRenderFrames() {
    // The insert's buffers hold the most frames a render asks for: made while the channel's maximum
    // was smaller and before anything rendered it (an insert readied before its movie's context
    // started), they are made again, or every render would be refused as too long for them. While
    // the channel renders they stay as they are (a render may be using them).
    if (m_active.process && m_insertBuffers && !ChannelRendering()) {
        UInt32 maxFrames = 0;
        GetMaxRenderFrames(&maxFrames);
        // For example, buffers made for 512 frames hold 2048 bytes a channel; a new maximum of
        // 1024 needs 4096, so they are remade.
        if (size_t{maxFrames} * sizeof(Float32) > m_insertBufferBytes) {
            // Without the flag Reset would skip the block that allocates the buffers.
            m_needsReconfigure = true;
            if (VYStatus err = Reset(nullptr)) return err;
        }
    }
    if (!m_submixer) return kErrNone;
    // The submixer feeds the insert when there is one, and the output directly when there is not,
    // so its target is the insert's input layout or the stored output layout. Reset makes the same
    // choice.
    const AudioChannelLayout* target = m_active.process ? m_active.inputLayout.get() : m_outputLayout.get();
    if (!m_inputLayout || !target) return kErrNone;
    return InitializeSubmixer(&m_submixer, m_sampleRate, m_inputLayout.get(), target, &InsertSubmixerRender);
}

// The submixer's input callback: it fetches the audio of the chain above. The call names the base
// class on purpose, because this class's own RenderInputProc would render the submixer again and
// recurse without end.
VYStatus AudioContextProcessorInsertSubmix::InsertSubmixerRender(void* refCon,
                                                                 SonorelUnitRenderActionFlags* flags,
                                                                 const AudioTimeStamp* timeStamp, UInt32 bus,
                                                                 UInt32 frames, AudioBufferList* list) {
    auto* self = static_cast<AudioContextProcessorInsertSubmix*>(refCon);
    if (!self) return kErrParam;
    return self->AudioContextProcessor::RenderInputProc(flags, timeStamp, bus, frames, list);
}

// True when this processor is started and its channel is running too. A started processor in a
// channel that is not running may still have its insert changed directly.
bool AudioContextProcessorInsertSubmix::ChannelRendering() const {
    AudioContextChannel* channel = Channel();
    return RunState() == kAudioContextProcessorStarted && channel && channel->IsRunning();
}

// A null record, or one without a process procedure, gives an empty insert and success: that is a
// request to remove the insert. The procedures and the refCon are filled in after both layouts are
// copied, so a failure leaves no clean-up to be called.
VYStatus AudioContextProcessorInsertSubmix::CopyInsert(const VYAudioContextInsertRegistryInfo* record,
                                                       Insert* out) {
    *out = Insert{};
    if (!record || !record->process) return kErrNone;
    if (VYStatus err = ExpandedCopy(record->inputLayout, &out->inputLayout)) return err;
    if (VYStatus err = ExpandedCopy(record->outputLayout, &out->outputLayout)) return err;
    if (!out->inputLayout || !out->outputLayout) {
        *out = Insert{};
        return kErrInvalidChannelLayout;
    }
    out->process = record->process;
    out->initialize = record->initialize;
    out->cleanup = record->cleanup;
    out->refCon = record->refCon;
    return kErrNone;
}

// The clean-up runs even though the pending insert was not activated, since its refCon was already
// accepted. m_pendingSet may be true with an empty m_pending, which stands for a pending removal.
void AudioContextProcessorInsertSubmix::DisposePendingInsert() {
    if (m_pendingSet && m_pending.cleanup) m_pending.cleanup(m_pending.refCon);
    m_pending = Insert{};
    m_pendingSet = false;
}

// Takes the contents of the insert passed in. The submixer and buffers were fitted to the old
// insert and go with it; the new ones are made by the Reset that must follow, and until then
// RenderInputProc finds no buffers and passes the audio through.
VYStatus AudioContextProcessorInsertSubmix::ActivateInsert(Insert* insert) {
    // The old insert's clean-up, when it has one.
    if (m_active.cleanup) m_active.cleanup(m_active.refCon);
    // Emptying the record right after the clean-up keeps a later activation or the destructor from
    // calling it a second time.
    m_active = Insert{};
    m_latencyFrames = 0;
    m_latencyPending = false;
    CloseSubmixer();
    FreeInsertBuffers();
    if (insert && insert->process) m_active = std::move(*insert);
    AudioContextChannel* channel = Channel();
    if (!channel) return kErrNeededObjectMissing;
    // A null layout tells the channel that no insert determines its output any more.
    const VYStatus err =
        channel->SetInsertOutputLayout(m_active.process ? m_active.outputLayout.get() : nullptr);
    if (err == kErrNone) m_needsReconfigure = true;
    return err;
}

VYStatus AudioContextProcessorInsertSubmix::ProcessorPropertyMessage(UInt32 flags, UInt32 id,
                                                                     AudioContextElement* element,
                                                                     void* data) {
    if (id != kAudioContextPropertyInsert)
        return AudioContextProcessor::ProcessorPropertyMessage(flags, id, element, data);
    auto* record = static_cast<VYAudioContextInsertRegistryInfo*>(data);
    if (flags & kAudioContextMessageGet) {
        if (!record) return kErrParam;
        // A pending change is reported as if already made, so a client reads back what it last
        // set; a pending removal shows a null process. The two layouts are left out of the answer.
        const Insert& shown = m_pendingSet ? m_pending : m_active;
        *record = VYAudioContextInsertRegistryInfo{};
        record->refCon = shown.refCon;
        record->process = shown.process;
        record->initialize = shown.initialize;
        record->cleanup = shown.cleanup;
        return kErrNone;
    }
    if (!(flags & kAudioContextMessageSet)) return kErrNone;
    // A second set before the reset replaces the first. The waiting insert is cleaned up even when
    // the new record is then refused.
    DisposePendingInsert();
    Insert insert;
    if (VYStatus err = CopyInsert(record, &insert)) return err;
    if (ChannelRendering()) {
        // The render-side fields change at the channel's protected reset.
        if (insert.process) m_pending = std::move(insert);
        // Set for a removal as well: m_pending is empty by now, and the flag alone makes Reset
        // activate that empty insert.
        m_pendingSet = true;
        AudioContextChannel* channel = Channel();
        if (!channel) return kErrNeededObjectMissing;
        channel->ProtectedReset(nullptr, kAudioContextTransportFrames);
        return kErrNone;
    }
    const VYStatus err = ActivateInsert(&insert);
    // Started in a channel whose parent has not started (a track's sub-context before its movie's):
    // no reset of this channel comes with the parent's start, so the insert is made ready now, its
    // own channel paused to keep a render out.
    AudioContextChannel* channel = Channel();
    if (err == kErrNone && RunState() == kAudioContextProcessorStarted && channel &&
        channel->PauseChannel() == kErrNone) {
        Reset(nullptr);
        channel->ResumeChannel();
    }
    return err;
}

// The order matters: a pending insert is activated first because it decides the submixer's target
// layout and the buffer count, then the submixer and buffers are rebuilt if needed, then the
// insert is initialised with the rate and frame maximum in force.
VYStatus AudioContextProcessorInsertSubmix::Reset(AudioContextCalibrationTimes* calibration) {
    if (m_pendingSet) {
        // Moved to a local and unmarked before the activation, so one pending insert is activated
        // once, whatever the result.
        Insert pending = std::move(m_pending);
        m_pending = Insert{};
        m_pendingSet = false;
        if (VYStatus err = ActivateInsert(&pending)) return err;
    }
    // A format of 2 channels with a 6-channel input layout is refused here, for instance, as is a
    // reset before the rate or either layout is set.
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
        // The submixer exists just to convert between differing layouts. When they are equivalent,
        // the chain above is pulled directly.
        if (!Equivalent(m_inputLayout.get(), target)) {
            if (VYStatus err = InitializeSubmixer(&m_submixer, m_sampleRate, m_inputLayout.get(), target,
                                                  &InsertSubmixerRender))
                return err;
            m_submixerStorage = GetComponentInstanceStorage(m_submixer);
            UInt32 size = sizeof m_submixerRender;
            // Asks the unit for its render procedure, to call it directly with the instance
            // storage each cycle. If that fails, the null pointer sends RenderInputProc through
            // SonorelUnitRender.
            if (SonorelUnitGetProperty(m_submixer, kSonorelUnitPropertyFastDispatch, kSonorelUnitScopeGlobal,
                                     kSonorelUnitRenderSelect, &m_submixerRender, &size) != kErrNone ||
                size != sizeof m_submixerRender)
                m_submixerRender = nullptr;
        } else {
            CloseSubmixer();
        }
        if (m_active.process) {
            m_insertBuffers = static_cast<AudioBufferList*>(std::calloc(1, SonorelBufferListSize(channels)));
            if (!m_insertBuffers) return kErrMemFull;
            m_insertBuffers->mNumberBuffers = channels;
            for (UInt32 i = 0; i < channels; ++i)
                m_insertBuffers->mBuffers[i] = {1, 0, nullptr};
            // Storage for every insert: the chain above renders into buffers it is given.
            const size_t bytes = size_t{maxFrames} * sizeof(Float32);
            // The size is rounded up to a multiple of the 16-byte alignment, plus 16 so that it is
            // not zero. With 2 channels of 513 frames: 2052 bytes each, 4104 together, 4112
            // rounded, 4128 allocated.
            m_insertBufferStorage =
                static_cast<Float32*>(std::aligned_alloc(16, (bytes * channels + 15) / 16 * 16 + 16));
            if (!m_insertBufferStorage) {
                FreeInsertBuffers();
                return kErrMemFull;
            }
            // Bytes for one channel: both the distance between channels in the storage and the
            // limit a render's frame count is checked against.
            m_insertBufferBytes = static_cast<UInt32>(bytes);
            m_insertStorageChannels = channels;
        }
    }
    // Runs at every reset, not just after a reconfiguration. The latency and tail are zeroed
    // first, so an insert that leaves them unwritten reports none.
    if (m_active.initialize) {
        m_insertLatency = 0;
        m_insertTail = 0;
        m_active.initialize(m_active.refCon, m_sampleRate, maxFrames, &m_insertLatency, &m_insertTail);
        const Float64 frames = std::rint(m_insertLatency * m_sampleRate);
        // A latency of 0.01 s at 44100 Hz gives 441 frames. Negative, NaN or oversized values
        // become 0, since converting them to UInt32 would be undefined.
        m_latencyFrames = frames > 0 && frames < 4294967295.0 ? static_cast<UInt32>(frames) : 0;
        m_latencyPending = true;
    }
    if (m_submixer) SonorelUnitReset(m_submixer, kSonorelUnitScopeGlobal, 0);
    return AudioContextProcessor::Reset(calibration);
}

// A channel started without a reset first (a track's sub-context starts with 0x11) would play an
// insert registered since its last reset as if there were none: its buffers and its initialisation
// come with the reset, made here before the render can reach it.
VYStatus AudioContextProcessorInsertSubmix::Start(AudioContextCalibrationTimes* calibration, SInt64* time) {
    // (A reset that cannot be made leaves the audio passing through, as before.)
    if ((m_pendingSet && m_pending.process) || (m_active.process && !m_insertBuffers)) Reset(calibration);
    return AudioContextProcessor::Start(calibration, time);
}

// Hides the insert's latency by running the chain ahead. The first render after a reset pulls the
// latency's frames and overwrites them; later ones ask for a time that much further on. With a
// latency of 441 and cycles of 256 from time T, pieces of 256 and 185 are discarded, the audible
// pull starts at T+441 and the next at T+697, without a gap.
VYStatus AudioContextProcessorInsertSubmix::Render(SonorelUnitRenderActionFlags* flags,
                                                   const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                                   AudioBufferList* list) {
    if (!timeStamp || !list) return kErrParam;
    AudioTimeStamp time = *timeStamp;
    if (m_latencyPending) {
        m_latencyPending = false;
        // The test of frames matters: with an empty cycle each piece would be 0 and the loop would
        // not end.
        for (UInt32 left = m_latencyFrames; left > 0 && frames > 0;) {
            const UInt32 piece = std::min(left, frames);
            const VYStatus err = AudioContextProcessor::Render(flags, &time, bus, piece, list);
            // A short piece may leave smaller byte sizes in the list, so they are set back to the
            // whole cycle for the next piece and the real render, also after an error.
            for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
                list->mBuffers[i].mDataByteSize = frames * sizeof(Float32);
            if (err != kErrNone) break;
            time.mSampleTime += piece;
            left -= piece;
        }
    } else {
        time.mSampleTime += m_latencyFrames;
    }
    return AudioContextProcessor::Render(flags, &time, bus, frames, list);
}

VYStatus AudioContextProcessorInsertSubmix::RenderInputProc(SonorelUnitRenderActionFlags* flags,
                                                            const AudioTimeStamp* timeStamp, UInt32 bus,
                                                            UInt32 frames, AudioBufferList* list) {
    // Brings the cycle's input into the given list, through the submixer when layouts differ (it
    // calls back InsertSubmixerRender for its source) or straight from the base class.
    auto pull = [&](AudioBufferList* into) -> VYStatus {
        if (m_submixer) {
            if (m_submixerRender)
                return m_submixerRender(m_submixerStorage, flags, timeStamp, 0, frames, into);
            return SonorelUnitRender(m_submixer, flags, timeStamp, 0, frames, into);
        }
        return AudioContextProcessor::RenderInputProc(flags, timeStamp, bus, frames, into);
    };
    if (!m_insertBuffers) return pull(list);
    // The storage was sized at the last reset; the maximum may have grown since.
    if (!m_insertBufferStorage || size_t{frames} * sizeof(Float32) > m_insertBufferBytes) return kErrParam;
    // The list is described afresh each cycle, as a pull may change its pointers and sizes.
    // Channels sit a full maximum apart: with a maximum of 512 frames the second starts at byte
    // 2048, even when a cycle of 256 uses 1024 bytes of each.
    for (UInt32 i = 0; i < m_insertBuffers->mNumberBuffers; ++i) {
        SonorelBuffer& b = m_insertBuffers->mBuffers[i];
        b.mNumberChannels = 1;
        b.mData = i < m_insertStorageChannels
                      ? reinterpret_cast<char*>(m_insertBufferStorage) + size_t{i} * m_insertBufferBytes
                      : nullptr;
        b.mDataByteSize = b.mData ? frames * static_cast<UInt32>(sizeof(Float32)) : 0;
    }
    // If the chain fails, the insert is not called and the error goes up as it is.
    if (VYStatus err = pull(m_insertBuffers)) return err;
    const VYStatus result =
        m_active.process(m_active.refCon, flags, timeStamp, frames, m_insertBuffers, list);
    // A failed insert may have left the output half written, so it is replaced with silence; the
    // error is still returned.
    if (result != kErrNone && list->mNumberBuffers > 0 && list->mBuffers[0].mData)
        RenderInputProcSilence(flags, timeStamp, bus, frames, list);
    return result;
}
