// The output procedure and output context processors (see output_processors.h).
#include "render/audio/output_processors.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "host/audio/audio_device.h"
#include "host/settings/settings.h"
#include "render/audio/audio_context_channel.h"

namespace {

// Stores null in out before anything can fail, so a caller that ignores the error still never sees
// a stale pointer. A missing out and a missing layout give different errors: kErrParam for the
// first, kErrNeededObjectMissing for a layout that has not been set.
VYStatus CopyLayoutOut(const AudioChannelLayout* layout, AudioChannelLayout** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (!layout) return kErrNeededObjectMissing;
    return CopyStreamLayout(layout, out);
}

}  // namespace

// ---- Output procedure ------------------------------------------------------------------

AudioContextProcessorOutputProc::AudioContextProcessorOutputProc(AudioContextChannel* channel,
                                                                 UInt32 position)
    : AudioContextProcessor("OutProc") {
    SetChannelAndPosition(channel, position);
}

AudioContextProcessorOutputProc::~AudioContextProcessorOutputProc() = default;

VYStatus AudioContextProcessorOutputProc::CreateProcessor() {
    if (HasFlags(kAudioContextProcessorCreated)) return kErrNone;
    SetFlags(kAudioContextOutputProcFlags);
    return kErrNone;
}

// Drops the layout under m_formatLock because GetLayout copies from it under the same lock. The
// format is left in place, so a processor created again still reports the last one set.
VYStatus AudioContextProcessorOutputProc::DisposeProcessor() {
    {
        std::lock_guard<std::mutex> lock(m_formatLock);
        m_outputLayout.reset();
    }
    SetFlags(0, kAudioContextProcessorCreated);
    return kErrNone;
}

// Fills the supplier that GetSupplier and GetSupplierRef hand out. Before this, and again after
// UninitializeProcessor, both report success with a null proc, so a caller has to look at proc and
// not just at the status.
VYStatus AudioContextProcessorOutputProc::InitializeProcessor() {
    if (HasFlags(kAudioContextProcessorInitialized)) return kErrNone;
    m_outputSupplier.proc = &AudioContextProcessorRender;
    m_outputSupplier.refCon = this;
    // Set after both supplier fields, so the flag stands only for a supplier that is complete.
    SetFlags(kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessorOutputProc::UninitializeProcessor() {
    m_outputSupplier.proc = nullptr;
    m_outputSupplier.refCon = nullptr;
    SetFlags(0, kAudioContextProcessorInitialized);
    return kErrNone;
}

// Scope and bus are ignored: there is one format for the whole processor. The lock keeps a reader
// from seeing a description half overwritten by SetFormat.
VYStatus AudioContextProcessorOutputProc::GetFormat(UInt32, UInt32, AudioStreamBasicDescription* format) {
    if (!format) return kErrParam;
    std::lock_guard<std::mutex> lock(m_formatLock);
    *format = m_outputFormat;
    return kErrNone;
}

VYStatus AudioContextProcessorOutputProc::SetFormat(UInt32, UInt32,
                                                    const AudioStreamBasicDescription* format) {
    if (!format) return kErrParam;
    std::lock_guard<std::mutex> lock(m_formatLock);
    m_outputFormat = *format;
    // The alignment buffer's channel count has to follow the format, so both change inside one
    // locked step.
    SetAlignmentChannelCount(format->mChannelsPerFrame);
    return kErrNone;
}

// The copy is made while the lock is held; otherwise SetLayout or DisposeProcessor could free the
// layout in the middle of it.
VYStatus AudioContextProcessorOutputProc::GetLayout(UInt32, UInt32, AudioChannelLayout** out) {
    std::lock_guard<std::mutex> lock(m_formatLock);
    return CopyLayoutOut(m_outputLayout.get(), out);
}

// The new layout is built before the lock is taken. If that fails, the old layout stays in force,
// and readers wait only for the exchange of pointers. The reset takes ownership of the copy and
// frees the previous layout.
VYStatus AudioContextProcessorOutputProc::SetLayout(UInt32, UInt32, const AudioChannelLayout* layout) {
    AudioChannelLayout* copy = nullptr;
    if (VYStatus err = CopyAndExpandStreamLayout(layout, &copy)) return err;
    std::lock_guard<std::mutex> lock(m_formatLock);
    m_outputLayout.reset(copy);
    return kErrNone;
}

VYStatus AudioContextProcessorOutputProc::GetSupplier(UInt32, AudioContextSupplier* out) {
    if (out) *out = m_outputSupplier;
    return kErrNone;
}

// Gives the address of the member itself, unlike GetSupplier, which gives a copy. What the caller
// sees through it changes with InitializeProcessor and UninitializeProcessor, and the pointer is
// good only as long as this processor lives.
VYStatus AudioContextProcessorOutputProc::GetSupplierRef(UInt32, const AudioContextSupplier** out) {
    if (out) *out = &m_outputSupplier;
    return kErrNone;
}

VYStatus AudioContextProcessorOutputProc::SetSupplier(UInt32, const AudioContextSupplier*) {
    return kErrNeededObjectMissing;  // the supplier is the chain's own
}

VYStatus AudioContextProcessorOutputProc::SetOutputEnable(UInt32, UInt8 enable) {
    m_outputEnabled.store(enable);
    return kErrNone;
}

VYStatus AudioContextProcessorOutputProc::GetOutputEnable(UInt32, UInt8* out) {
    if (out) *out = m_outputEnabled.load();
    return kErrNone;
}

// Output is enabled before the base class starts, so the processor is not running with its output
// still marked off. Stop clears the mark first in the same way.
VYStatus AudioContextProcessorOutputProc::Start(AudioContextCalibrationTimes* calibration, SInt64* time) {
    SetOutputEnable(0, 1);
    return AudioContextProcessor::Start(calibration, time);
}

VYStatus AudioContextProcessorOutputProc::Stop(SInt64* time) {
    SetOutputEnable(0, 0);
    return AudioContextProcessor::Stop(time);
}

// Handles the supplier property here and leaves every other property to the base class. Set is
// tested before get, so a message carrying both flags counts as a set. A set reports success
// although SetSupplier refuses it; a message with neither flag gets kErrParam.
VYStatus AudioContextProcessorOutputProc::ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID,
                                                                   AudioContextElement* element, void* data) {
    if (propertyID != kAudioContextPropertySupplier)
        return AudioContextProcessor::ProcessorPropertyMessage(flags, propertyID, element, data);
    if (flags & kAudioContextMessageSet) {
        SetSupplier(0, static_cast<const AudioContextSupplier*>(data));  // changes nothing
        return kErrNone;
    }
    if (flags & kAudioContextMessageGet) {
        GetSupplier(0, static_cast<AudioContextSupplier*>(data));
        return kErrNone;
    }
    return kErrParam;
}

// ---- Output context --------------------------------------------------------------------

std::atomic<UInt8> AudioContextProcessorOutputContext::gEnableStartupSync{1};

namespace {

// Client waits for the render lock: 25-microsecond sleeps within half a second.
constexpr auto kPauseBudget = std::chrono::milliseconds(500);
constexpr auto kPauseStep = std::chrono::microseconds(25);

}  // namespace

AudioContextProcessorOutputContext::AudioContextProcessorOutputContext(AudioContextChannel* channel,
                                                                       UInt32 position)
    : AudioContextProcessor("OutContext") {
    SetChannelAndPosition(channel, position);
    // The channel's output-rate events cut its pulls at any frame, and what follows such a cut
    // starts off the vector boundary: it goes through the alignment buffer up to the next one.
    SetUsesAlignmentBuffer(true);
}

// DisposeProcessor nulls the pointer after deleting the lock, so this frees it only for a
// processor that was not disposed of.
AudioContextProcessorOutputContext::~AudioContextProcessorOutputContext() {
    delete m_renderLock;
}

// Names the parent channel's input bus that this child context feeds. The bus number is read from
// the channel at each call, so the result is right only after CreateProcessor has stored the
// allocated bus there; without a channel it is 0.
AudioContextElement AudioContextProcessorOutputContext::BusElement() const {
    return {kAudioContextElementSize, kAudioContextInputPosition, kAudioContextScopeInput,
            Channel() ? Channel()->ParentInputBus() : 0};
}

// Makes the render lock, finds the parent channel and reserves one of its input buses. The created
// flag is set last, so a call that fails midway can be repeated; the render lock from the first
// attempt is then kept and used again.
VYStatus AudioContextProcessorOutputContext::CreateProcessor() {
    if (HasFlags(kAudioContextProcessorCreated)) return kErrNone;
    if (!m_renderLock) {
        m_renderLock = new (std::nothrow) std::atomic<UInt32>(0);
        if (!m_renderLock) return kErrMemFull;
    }
    if (!Channel()) return kErrNeededObjectMissing;
    if (VYStatus err = Channel()->GetParentChannel(&m_parentChannel)) return err;
    UInt32 bus = 0;
    if (VYStatus err = m_parentChannel->AllocateInputBusForChildContext(&bus)) return err;
    // The bus must be stored before any use of BusElement, which InitializeProcessor, Start, Stop
    // and the format and layout calls rely on to address the parent.
    Channel()->SetParentInputBus(bus);
    gEnableStartupSync.store(VYDebugKeysGetBoolean(nullptr, "AudioContextStartupSync", true) ? 1 : 0);
    SetFlags(kAudioContextOutputContextFlags);
    return kErrNone;
}

// Gives the bus back to the parent and frees the render lock. Once the lock is gone, Pause returns
// at once without waiting, so no render may still be running here.
VYStatus AudioContextProcessorOutputContext::DisposeProcessor() {
    if (!HasFlags(kAudioContextProcessorCreated)) return kErrNone;
    if (m_parentChannel) m_parentChannel->ReleaseInputBusForChildContext(BusElement().bus);
    delete m_renderLock;
    m_renderLock = nullptr;
    SetFlags(0, kAudioContextProcessorCreated);
    return kErrNone;
}

// Connects this processor to the parent: the parent's bus gets a supplier whose refCon is this
// object, and from then on the parent pulls through it. The flag is set only if the parent
// accepts, so a failed call can be tried again.
VYStatus AudioContextProcessorOutputContext::InitializeProcessor() {
    if (HasFlags(kAudioContextProcessorInitialized)) return kErrNone;
    if (!m_parentChannel) return kErrNeededObjectMissing;
    AudioContextElement bus = BusElement();
    AudioContextSupplier supplier{kAudioContextSupplierSize, 0, &AudioContextProcessorRender, this};
    const VYStatus err = m_parentChannel->SetSupplier(&bus, &supplier);
    if (err == kErrNone) SetFlags(kAudioContextProcessorInitialized);
    return err;
}

// Refuses with kErrParam unless the run state is stopped, and then leaves the supplier installed.
// A caller has to go through Stop and FinishStopping first. The empty supplier matters because the
// parent would otherwise keep a raw pointer to this object.
VYStatus AudioContextProcessorOutputContext::UninitializeProcessor() {
    if (!HasFlags(kAudioContextProcessorInitialized)) return kErrNone;
    if (RunState() != kAudioContextProcessorStopped) return kErrParam;
    if (m_parentChannel) {
        AudioContextElement bus = BusElement();
        AudioContextSupplier none{kAudioContextSupplierSize, 0, nullptr, nullptr};
        m_parentChannel->SetSupplier(&bus, &none);
    }
    SetFlags(0, kAudioContextProcessorInitialized);
    return kErrNone;
}

// Clears the pause count first, since RenderInputProc gives silence while it is not zero. The
// parent's bus is enabled last, when the run state already lets a render through.
VYStatus AudioContextProcessorOutputContext::Start(AudioContextCalibrationTimes* calibration, SInt64* time) {
    m_pauseCount.store(0);
    if (VYStatus err = AudioContextProcessor::Start(calibration, time)) return err;
    if (!m_parentChannel) return kErrNeededObjectMissing;
    return m_parentChannel->SetInputBusEnableForChildContext(BusElement().bus, 1);
}

// Only disables the parent's bus. The run state stays as it is until FinishStopping, so
// UninitializeProcessor still refuses after this call alone.
VYStatus AudioContextProcessorOutputContext::Stop(SInt64*) {
    if (!m_parentChannel) return kErrNeededObjectMissing;
    return m_parentChannel->SetInputBusEnableForChildContext(BusElement().bus, 0);
}

VYStatus AudioContextProcessorOutputContext::FinishStopping() {
    // The run state changes only while no render is in progress.
    if (VYStatus err = Pause()) return err;
    AudioContextProcessor::Stop(nullptr);
    Unpause();
    return AudioContextProcessor::FinishStopping();
}

// Works as a handshake with RenderInputProc. The count is raised first, then the render lock is
// probed until nobody else holds it. A render that passed its first check of the count but takes
// the lock after the probe reads the count a second time and gives silence. The count goes only
// from 0 to 1 here, so pauses do not nest and one Unpause ends them all.
VYStatus AudioContextProcessorOutputContext::Pause() {
    SInt32 none = 0;
    const bool raised = m_pauseCount.compare_exchange_strong(none, 1);
    if (!m_renderLock) return kErrNone;
    // Half a second of the clock, however long each sleep really takes.
    const auto deadline = std::chrono::steady_clock::now() + kPauseBudget;
    for (;;) {
        // A previous value of 0 means no render was inside. The probe's own count is taken back on
        // both paths, so the lock returns to what the renders alone make it.
        if (m_renderLock->fetch_add(1) == 0) {
            m_renderLock->fetch_sub(1);
            return kErrNone;
        }
        m_renderLock->fetch_sub(1);
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kPauseStep);
    }
    // A render still holds the lock: the caller must not change what it reads.
    if (raised) m_pauseCount.fetch_sub(1);
    return kErrStateForbids;
}

VYStatus AudioContextProcessorOutputContext::Unpause() {
    SInt32 count = m_pauseCount.load();
    while (count > 0 && !m_pauseCount.compare_exchange_weak(count, count - 1)) {
    }
    m_pauseCount.store(0);
    return kErrNone;
}

// A stored value of 0 means that none was set here, and the parent channel's limit is used
// instead.
VYStatus AudioContextProcessorOutputContext::GetMaxRenderFrames(UInt32* out) {
    if (!out) return kErrParam;
    if (const UInt32 stored = StoredMaxRenderFrames()) {
        *out = stored;
        return kErrNone;
    }
    if (!m_parentChannel) return kErrNeededObjectMissing;
    AudioContextElement element{kAudioContextElementSize, kAudioContextInputPosition, kAudioContextScopeBoth,
                                0};
    return m_parentChannel->ChannelPropertyMessage(kAudioContextMessageGet, kAudioContextPropertyMaxFrames,
                                                   &element, out);
}

VYStatus AudioContextProcessorOutputContext::GetFormat(UInt32, UInt32, AudioStreamBasicDescription* format) {
    if (!m_parentChannel) return kErrNeededObjectMissing;
    AudioContextElement bus = BusElement();
    return m_parentChannel->GetFormat(&bus, format);
}

// Only the input scope reaches the parent; a set on another scope is accepted and changes nothing.
// The alignment channel count and the sample rate are updated after the parent has agreed, so they
// cannot describe a format it refused.
VYStatus AudioContextProcessorOutputContext::SetFormat(UInt32 scope, UInt32,
                                                       const AudioStreamBasicDescription* format) {
    if (scope != kAudioContextScopeInput) return kErrNone;
    if (!m_parentChannel) return kErrNeededObjectMissing;
    if (!format) return kErrParam;
    AudioContextElement bus = BusElement();
    AudioStreamBasicDescription copy = *format;
    if (VYStatus err = m_parentChannel->SetFormat(&bus, &copy)) return err;
    SetAlignmentChannelCount(format->mChannelsPerFrame);
    m_sampleRate.store(format->mSampleRate);
    return kErrNone;
}

VYStatus AudioContextProcessorOutputContext::GetLayout(UInt32, UInt32, AudioChannelLayout** out) {
    if (!m_parentChannel) return kErrNeededObjectMissing;
    AudioContextElement bus = BusElement();
    return m_parentChannel->GetLayout(&bus, out);
}

VYStatus AudioContextProcessorOutputContext::SetLayout(UInt32 scope, UInt32,
                                                       const AudioChannelLayout* layout) {
    if (scope != kAudioContextScopeInput) return kErrNone;
    if (!m_parentChannel) return kErrNeededObjectMissing;
    AudioContextElement bus = BusElement();
    return m_parentChannel->SetLayout(&bus, const_cast<AudioChannelLayout*>(layout));
}

VYStatus AudioContextProcessorOutputContext::ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID,
                                                                      AudioContextElement* element,
                                                                      void* data) {
    if (propertyID == kAudioContextPropertyTimeStampGenerator) {
        if (!data) return kErrParam;
        m_startupSyncEnabled.store(*static_cast<const UInt8*>(data));
        return kErrNone;
    }
    return AudioContextProcessor::ProcessorPropertyMessage(flags, propertyID, element, data);
}

// Turns the parent's sample time into this context's own time line. While the discontinuity flag
// is set, the offset is chosen so that the pull lands on m_startSampleOffset. With a start offset
// of 1000 and a parent time of 48000, the offset becomes 47000 and the pull is stamped 1000; a
// later pull at 48512, with the flag clear, is stamped 1512. With startup sync off for this
// context the parent's stamp passes through unchanged.
VYStatus AudioContextProcessorOutputContext::UpdatePullTimeStamp(const AudioTimeStamp* timeStamp, UInt32) {
    if (!timeStamp) return kErrParam;
    AudioTimeStamp& pull = MutablePullTimeStamp();
    pull = *timeStamp;
    if (m_startupSyncEnabled.load()) {
        if (Flags() & kAudioContextProcessorDiscontinuity)
            m_timelineOffset = timeStamp->mSampleTime - m_startSampleOffset;
        pull.mSampleTime = timeStamp->mSampleTime - m_timelineOffset;
    }
    return kErrNone;
}

// Moves the sample time only; the host time and flags stay those of the last UpdatePullTimeStamp.
VYStatus AudioContextProcessorOutputContext::AdvanceTimeStamp(UInt32 frames) {
    MutablePullTimeStamp().mSampleTime += NumFramesToDeltaTime(frames);
    return kErrNone;
}

// Failure gives a zeroed record and no status, so a caller cannot tell it from a device that
// reports zeros. Reset makes the same query itself because it needs the error.
AudioContextStartupSyncRecord AudioContextProcessorOutputContext::GetDeviceStartupSyncProperties() {
    AudioContextStartupSyncRecord record{};
    if (!m_parentChannel) return record;
    AudioContextElement device{kAudioContextElementSize, kAudioContextOutputPosition,
                               kAudioContextScopeOutput, 0};
    if (m_parentChannel->ChannelPropertyMessage(
            kAudioContextMessageGet, kAudioContextPropertyStartupSyncDevice, &device, &record) != kErrNone)
        record = {};
    return record;
}

// Prepares a synchronised start, of which RenderInputProc does the second half at the first pull.
// With the global switch off, the sync state is not computed, but the start offset and the
// discontinuity flag are still set, so the time line is anchored anew. Without calibration neither
// happens and only the base class resets.
VYStatus AudioContextProcessorOutputContext::Reset(AudioContextCalibrationTimes* calibration) {
    if (m_startupSyncEnabled.load() && calibration) {
        m_startSampleOffset = calibration->sampleTime;
        if (gEnableStartupSync.load()) {
            // Each reset decides afresh whether the start can be synchronised.
            m_syncUnavailable = false;
            m_syncPending = false;
            AudioContextStartupSyncRecord record{};
            AudioContextElement device{kAudioContextElementSize, kAudioContextOutputPosition,
                                       kAudioContextScopeOutput, 0};
            const VYStatus err =
                m_parentChannel
                    ? m_parentChannel->ChannelPropertyMessage(
                          kAudioContextMessageGet, kAudioContextPropertyStartupSyncDevice, &device, &record)
                    : kErrNeededObjectMissing;
            if (err != kErrNone) {
                record = {};
                m_syncUnavailable = true;
            }
            m_deviceLatency = record.deviceLatency;
            m_deviceSafetyOffset = record.safetyOffset;
            m_deviceBufferFrames = record.bufferFrameSize;
            m_deviceID = record.deviceID;
            m_deviceClock = record.clock;
            bool translated = false;
            if (calibration->hostTimeValid) {
                AudioTimeStamp in{};
                // The calibration's host time is in microseconds; the conversion takes
                // nanoseconds, hence the factor of 1000.
                in.mHostTime = AudioConvertNanosToHostTime(calibration->hostTime * 1000);
                in.mFlags = kSonorelTimeStampHostTimeValid;
                AudioTimeStamp out{};
                out.mFlags = kSonorelTimeStampSampleTimeValid;
                if (AudioDeviceTranslateTime(m_deviceID, &in, &out) == kErrNone) {
                    translated = true;
                    // The device sample at which the start is wanted, moved back by what lies
                    // between a render and the sound. If the host time translates to sample 10000,
                    // with latency 100, safety offset 50 and a buffer of 512 frames, the result is
                    // 10000 - 662 = 9338.
                    m_startOffset = out.mSampleTime - (static_cast<Float64>(m_deviceLatency) +
                                                       m_deviceSafetyOffset + m_deviceBufferFrames);
                    // The start lies too early to be reached, so the missing part is skipped on
                    // the own time line. With a translated time of 400 and the same 662, the
                    // offset is -262: m_startSampleOffset grows by 262 and the offset becomes 0.
                    if (m_startOffset < 0) {
                        m_startSampleOffset -= m_startOffset;
                        m_startOffset = 0;
                    }
                    m_syncPending = true;
                }
            }
            if (!translated) m_syncUnavailable = true;
        }
        // Sends the next render through the start logic in RenderInputProc and makes
        // UpdatePullTimeStamp choose a new offset.
        SetFlags(kAudioContextProcessorDiscontinuity);
    }
    AudioContextProcessor::Reset(calibration);
    return kErrNone;
}

// Gives silence while paused or not started, renders normally once the start is past, and in
// between decides at which frame of which pull the audio begins. Both the early return and the
// second look at the pause count are needed: the first avoids touching the lock, the second
// catches a Pause that came between that check and the lock.
VYStatus AudioContextProcessorOutputContext::RenderInputProc(SonorelUnitRenderActionFlags* flags,
                                                             const AudioTimeStamp* timeStamp, UInt32 bus,
                                                             UInt32 frames, AudioBufferList* list) {
    if (!timeStamp || !list) return kErrParam;
    if (m_pauseCount.load() || RunState() != kAudioContextProcessorStarted)
        return RenderInputProcSilence(flags, timeStamp, bus, frames, list);
    bool held = false;
    if (m_renderLock) {
        if (m_renderLock->fetch_add(1) == 0) {
            held = true;
        } else {
            m_renderLock->fetch_sub(1);
        }
    }
    VYStatus result = kErrNone;
    if (m_pauseCount.load()) {
        result = RenderInputProcSilence(flags, timeStamp, bus, frames, list);
    } else if (!gEnableStartupSync.load() || !m_startupSyncEnabled.load() ||
               !(Flags() & kAudioContextProcessorDiscontinuity)) {
        result = AudioContextProcessor::RenderInputProc(flags, timeStamp, bus, frames, list);
    } else {
        const Float64 now = timeStamp->mSampleTime;
        // Done once per Reset, at the first pull that gets here, because only a pull pairs the
        // parent's sample time with a host time. Continuing the example with 9338: if this pull's
        // host time is device sample 8998, the start is now + 512 + 50 - 8998 + 9338, which is now
        // + 902. Later pulls compare against that fixed value.
        if (m_syncPending) {
            AudioTimeStamp in{};
            in.mHostTime = timeStamp->mHostTime;
            in.mFlags = kSonorelTimeStampHostTimeValid;
            AudioTimeStamp out{};
            out.mFlags = kSonorelTimeStampSampleTimeValid;
            if (AudioDeviceTranslateTime(m_deviceID, &in, &out) == kErrNone) {
                m_startSampleTime =
                    now + m_deviceBufferFrames + m_deviceSafetyOffset - out.mSampleTime + m_startOffset;
            } else {
                m_syncUnavailable = true;
            }
            m_syncPending = false;
        }
        // Without a usable translation, from Reset or from the step above, the audio starts with
        // this very pull. This comes after the computation so that it overrides it.
        if (m_syncUnavailable) m_startSampleTime = now;
        if (m_startSampleTime < now) {
            // Late: the own time line moves on by the lateness.
            m_startSampleOffset += now - m_startSampleTime;
            result = AudioContextProcessor::RenderInputProc(flags, timeStamp, bus, frames, list);
        } else if (m_startSampleTime - now >= frames) {
            result = RenderInputProcSilence(flags, timeStamp, bus, frames, list);
        } else {
            // Rounded down to a multiple of four frames, so the audio part begins a multiple of 16
            // bytes into each buffer and at most three frames early. The 390 frames left become
            // 388 of silence and 124 of audio; a remainder below 4 becomes 0 and the whole pull is
            // rendered.
            const UInt32 lead = static_cast<UInt32>(m_startSampleTime - now) & ~3u;
            if (lead == 0) {
                result = AudioContextProcessor::RenderInputProc(flags, timeStamp, bus, frames, list);
            } else {
                // The list is narrowed to the silent part first, then moved on to the audio part.
                // The factor 4 is one 32-bit sample per frame in each buffer: for 388 and 124
                // frames the sizes are 1552 and 496 bytes.
                for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
                    list->mBuffers[i].mDataByteSize = lead * 4;
                RenderInputProcSilence(flags, timeStamp, bus, lead, list);
                for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
                    SonorelBuffer& b = list->mBuffers[i];
                    b.mData = static_cast<char*>(b.mData) + size_t{lead} * 4;
                    b.mDataByteSize = (frames - lead) * 4;
                }
                // Whatever the silent part left in this flag, it must not mark the whole pull as
                // silence, since audio follows in the same buffers.
                if (flags) *flags &= ~kSonorelUnitRenderActionOutputIsSilence;
                // The audio part starts lead frames into the pull, and the caller's stamp is
                // const, so a copy carries the later sample time.
                AudioTimeStamp later = *timeStamp;
                later.mSampleTime += lead;
                result = AudioContextProcessor::RenderInputProc(flags, &later, bus, frames - lead, list);
                // The caller owns the list and expects its own pointers and the full size back,
                // whether or not the render succeeded.
                for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
                    SonorelBuffer& b = list->mBuffers[i];
                    b.mData = static_cast<char*>(b.mData) - size_t{lead} * 4;
                    b.mDataByteSize = frames * 4;
                }
            }
        }
    }
    // Released only by the render that took it; one that found the lock in use has already taken
    // its count back.
    if (held) m_renderLock->fetch_sub(1);
    return result;
}
