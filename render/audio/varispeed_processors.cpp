// The varispeed and time-and-pitch processors (see varispeed_processors.h).
#include "render/audio/varispeed_processors.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/settings/settings.h"
#include "render/audio/audio_context_channel.h"

// Drives two rate-changing audio units, one for varispeed and one for time and pitch, through
// shared helpers that create, initialise and dispose of them. Creation must come before
// initialisation, which gives the unit one format on both sides, a render callback and a bypass
// state. Parameter messages then store rate or pitch, take the unit out of bypass when needed and
// pass the value on. While time-stamp correction is on, Render records gaps in the output timeline
// and RenderInputProc carries them over to the stamps of the input it pulls. Varispeed also folds
// the ratio of input to output sample rate into its playback rate.
std::atomic<UInt8> AudioContextProcessorVariSpeed::m_tempEnableTimeStampCorrection{0};
// Static, so all processors of one class share the switch; each class has its own, written
// whenever one of its units is created.
std::atomic<UInt8> AudioContextProcessorVariSpeedCP::m_tempEnableTimeStampCorrection{0};

namespace {

constexpr VYDebugKeyName kQualityNames[] = {
    {"Max", 127}, {"High", 96}, {"Medium", 64}, {"Low", 32}, {"Min", 0},
};
// Lies outside the named levels, so a key set to "Min" (0) can be told apart from a key that is
// not set.
constexpr SInt32 kQualityKeyAbsent = INT32_MIN;

// The render quality a debug key names; false when the key is not set.
bool QualityFromKey(const char* key, UInt32* quality) {
    const SInt32 value = VYDebugKeysGetInteger(nullptr, key, kQualityKeyAbsent, 0, kQualityNames,
                                               sizeof kQualityNames / sizeof kQualityNames[0]);
    // The caller's quality is left untouched here, so it may be read only after a true answer.
    if (value == kQualityKeyAbsent) return false;
    *quality = static_cast<UInt32>(value);
    return true;
}

VYStatus OpenRateUnit(OSType subType, SonorelUnit* out) {
    // The two zeros are the flags and their mask: a zero mask lets a component match whatever its
    // flags are.
    ComponentDescription looking{kSonorelUnitTypeFormatConverter, subType, kVistrelManufacturer, 0, 0};
    Component component = FindNextComponent(nullptr, &looking);
    if (!component) return kErrNeededObjectMissing;
    return OpenAComponent(component, out);
}

// Decides the latency pre-roll by the unit's version (once per process) and answers
// whether the time-stamp correction is to be on: the opposite.
bool CorrectionAfterDecidingLatencyPull(SonorelUnit unit) {
    // The decision has to come before the setting is read below. The answer is taken from the
    // setting and not from this unit's version, so it agrees with what the process already
    // decided.
    AudioContextProcessor::DecideLatencyPull(GetComponentVersion(unit) >=
                                             kAudioContextLatencyPullUnitVersion);
    return AudioContextProcessor::LatencyPullSetting() != 1;
}

VYStatus SetRenderCallback(SonorelUnit unit, AudioContextProcessor* processor) {
    // The unit calls back with a raw pointer to the processor, so the processor must not go away
    // while its unit can still render; the destructors close the unit for that reason.
    SonorelUnitRenderCallbackRecord callback{&AudioContextProcessorRender, processor};
    return SonorelUnitSetProperty(unit, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, 0, &callback,
                                sizeof callback);
}

VYStatus SetBypassProperty(SonorelUnit unit, UInt32 bypass) {
    if (!unit) return kErrNeededObjectMissing;
    return SonorelUnitSetProperty(unit, kSonorelUnitPropertyBypassEffect, kSonorelUnitScopeGlobal, 0, &bypass,
                                sizeof bypass);
}

// Readies a rate processor's unit: the channel's format on its input and output, the render callback,
// the processor's bypass (setBypass), its render quality (a refusal of which is no failure), then the
// unit's initialisation; the first failure is answered.
template <class SetBypass>
VYStatus InitializeRateUnit(SonorelUnit unit, AudioContextProcessor* processor, UInt32 quality,
                            SetBypass setBypass) {
    // A missing unit means that creation has not happened or has failed; a processor without a
    // channel has no format to take.
    if (!unit) return kErrParam;
    if (!processor->Channel()) return kErrNeededObjectMissing;
    AudioStreamBasicDescription format{};
    if (VYStatus err = processor->Channel()->GetFormat(nullptr, &format)) return err;
    // Both sides get the same sample rate, so the unit itself converts none; any change of speed
    // comes from its rate parameter.
    for (SonorelUnitScope scope : {kSonorelUnitScopeInput, kSonorelUnitScopeOutput})
        if (VYStatus err =
                SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, scope, 0, &format, sizeof format))
            return err;
    if (VYStatus err = SetRenderCallback(unit, processor)) return err;
    // Passed in as a callable because each processor works out its bypass by its own rule and also
    // records it in its own member.
    if (VYStatus err = setBypass()) return err;
    SonorelUnitSetProperty(unit, kSonorelUnitPropertyRenderQuality, kSonorelUnitScopeGlobal, 0, &quality,
                         sizeof quality);
    // Comes last, so that the unit is initialised with its formats, callback and bypass already in
    // place.
    return SonorelUnitInitialize(unit);
}

// Copies the bytes, so the payload needs no particular alignment; the caller must have ruled out
// null.
Float32 ReadFloat(const void* data) {
    Float32 v = 0;
    std::memcpy(&v, data, sizeof v);
    return v;
}

}  // namespace

// ---- Both rate processors -------------------------------------------------------------

VYStatus AudioContextRateProcessor::CreateRateUnit(OSType subType, const char* qualityKey, const char* label,
                                                  std::atomic<UInt8>* correction) {
    // A second call keeps the open unit and succeeds, so no unit is opened twice for one
    // processor.
    if (HasFlags(kAudioContextProcessorCreated)) return kErrNone;
    SonorelUnit unit = nullptr;
    if (VYStatus err = OpenRateUnit(subType, &unit)) return err;
    // The unit is stored before fast dispatch is set up; DisposeRateUnit undoes the two in the
    // opposite order.
    SetAudioUnit(unit);
    InitializeFastDispatch();
    SetFlags(kAudioContextVariSpeedFlags);
    correction->store(CorrectionAfterDecidingLatencyPull(unit) ? 1 : 0);
    UInt32 quality = 0;
    // A quality from the debug key replaces the override that InitializeProcessor later hands to
    // the unit, so the key has to be set before the unit is created.
    if (QualityFromKey(qualityKey, &quality)) {
        std::printf("%s render quality set to 0x%x\n", label, quality);
        m_qualityOverride = quality;
        SetDefaultQuality(kAudioContextQualityNeverSet);
    }
    return kErrNone;
}

VYStatus AudioContextRateProcessor::DisposeRateUnit() {
    // Makes disposal repeatable: after an explicit DisposeProcessor, the call from the destructor
    // finds no unit and does nothing.
    if (!HasFlags(kAudioContextProcessorCreated) || !SonorelUnitInstance()) return kErrNone;
    DisposeFastDispatch();
    CloseComponent(SonorelUnitInstance());
    SetAudioUnit(nullptr);
    // Clearing the created flag lets CreateRateUnit open a new unit later; clearing the
    // initialised flag makes InitializeProcessor set that one up in full.
    SetFlags(0, kAudioContextProcessorCreated | kAudioContextProcessorInitialized);
    return kErrNone;
}

// ---- Varispeed -------------------------------------------------------------------------

AudioContextProcessorVariSpeed::AudioContextProcessorVariSpeed(AudioContextChannel* channel, UInt32 position)
    : AudioContextRateProcessor("Varispeed", kAudioContextVariSpeedQuality) {
    // The channel must be known before initialisation, which reads the stream format from it.
    SetChannelAndPosition(channel, position);
    SetDefaultQuality(kAudioContextVariSpeedQuality);
}

// Disposal is done here because a base class destructor could no longer reach this class's
// DisposeProcessor.
AudioContextProcessorVariSpeed::~AudioContextProcessorVariSpeed() {
    DisposeProcessor();
}

// Scales by the format ratio alone (input rate over output rate), not by the playback rate. With
// input at 96000 and output at 48000 the ratio is 2, and 512 frames become 1024.
Float64 AudioContextProcessorVariSpeed::NumFramesToDeltaTime(SInt64 frames) {
    return static_cast<Float64>(frames) * m_formatRateRatio.load(std::memory_order_relaxed);
}

// The inverse of NumFramesToDeltaTime, rounded to the nearest whole frame: at ratio 2, a delta of
// 1024 gives 512 frames.
SInt64 AudioContextProcessorVariSpeed::DeltaTimeToNumFrames(Float64 delta) {
    return static_cast<SInt64>(std::rint(delta / m_formatRateRatio.load(std::memory_order_relaxed)));
}

VYStatus AudioContextProcessorVariSpeed::UpdatePullTimeStamp(const AudioTimeStamp* timeStamp, UInt32) {
    if (!timeStamp) return kErrParam;
    AudioTimeStamp& pull = MutablePullTimeStamp();
    pull = *timeStamp;
    const Float64 ratio = m_formatRateRatio.load(std::memory_order_relaxed);
    // At ratio 1 both timelines agree and the stamp passes through unchanged.
    if (ratio != 1.0) {
        const Float64 t = timeStamp->mSampleTime;
        // The offset is worked out only at a discontinuity and then held, so later stamps advance
        // by the same steps as the incoming ones. At ratio 2 and t = 1000 it is 1000 - 2000 =
        // -1000, and the pull time becomes 2000; an incoming 1512 then gives 2512.
        if (Flags() & kAudioContextProcessorDiscontinuity) m_pullTimeOffset = std::rint(t - ratio * t);
        pull.mSampleTime = t - m_pullTimeOffset;
    }
    return kErrNone;
}

VYStatus AudioContextProcessorVariSpeed::CreateProcessor() {
    return CreateRateUnit(kSonorelUnitSubTypeVarispeed, "AudioEngineVarispeedQuality", "VariSpeed",
                          &m_tempEnableTimeStampCorrection);
}

VYStatus AudioContextProcessorVariSpeed::DisposeProcessor() {
    return DisposeRateUnit();
}

// What counts is the product of both rates: playback at 0.5 with a format ratio of 2 gives exactly
// 1 and bypasses the unit, while playback at 1 with a ratio of 2 does not.
UInt32 AudioContextProcessorVariSpeed::ComputeBypass() const {
    const Float64 effective = static_cast<Float64>(m_playbackRate.load()) * m_formatRateRatio.load();
    return effective == 1.0 ? 1 : 0;
}

VYStatus AudioContextProcessorVariSpeed::SetBypass(UInt32 bypass) {
    // Kept so that Reset can tell whether the state has to change, and a rate message whether the
    // unit must be taken out of bypass.
    m_bypass.store(bypass);
    return SetBypassProperty(SonorelUnitInstance(), bypass);
}

VYStatus AudioContextProcessorVariSpeed::InitializeProcessor() {
    // Repeated calls do nothing, so a changed quality or channel format reaches the unit through
    // this path only after UninitializeProcessor.
    if (HasFlags(kAudioContextProcessorInitialized)) return kErrNone;
    if (VYStatus err = InitializeRateUnit(SonorelUnitInstance(), this, m_qualityOverride,
                                          [this] { return SetBypass(ComputeBypass()); }))
        return err;
    SetFlags(kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessorVariSpeed::UninitializeProcessor() {
    // The unit stays open, so the processor can be initialised again without a new
    // CreateProcessor; with no unit, only the flag is cleared.
    if (SonorelUnit unit = SonorelUnitInstance()) SonorelUnitUninitialize(unit);
    SetFlags(0, kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessorVariSpeed::SetMaxRenderFrames(UInt32 frames) {
    if (frames == 0) return kErrParam;
    const Float64 ratio = m_formatRateRatio.load();
    // A ratio above 1 consumes more input than it puts out, so the limit grows. The sum is cut
    // down to a multiple of 8 that still lies at least 132 above the scaled count: 512 frames at
    // ratio 2 give 1024 + 139 = 1163, cut to 1160. Ratios up to 1 leave the count as it is.
    if (ratio > 1.0) frames = (static_cast<UInt32>(std::ceil(ratio * frames)) + 139) & ~7u;
    return AudioContextProcessor::SetMaxRenderFrames(frames);
}

VYStatus AudioContextProcessorVariSpeed::GetFormat(UInt32 scope, UInt32 bus,
                                                   AudioStreamBasicDescription* format) {
    if (VYStatus err = AudioContextProcessor::GetFormat(scope, bus, format)) return err;
    // SetFormat gives the unit the output rate on both sides, so the true input rate is recovered
    // through the ratio: 48000 at ratio 2 is reported as 96000.
    if (scope == kAudioContextScopeInput) format->mSampleRate *= m_formatRateRatio.load();
    return kErrNone;
}

VYStatus AudioContextProcessorVariSpeed::SetFormat(UInt32 scope, UInt32 bus,
                                                   const AudioStreamBasicDescription* format) {
    SonorelUnit unit = SonorelUnitInstance();
    if (!unit || !StreamFormatIsCanonical(format)) return kErrNeededObjectMissing;
    if (scope == kAudioContextScopeInput) SetAlignmentChannelCount(format->mChannelsPerFrame);
    const bool initialized = HasFlags(kAudioContextProcessorInitialized);
    // Formats are changed with the unit uninitialised. Each return below initialises it again if
    // it was so before; the processor's own flag stays set throughout.
    if (initialized) SonorelUnitUninitialize(unit);
    AudioStreamBasicDescription chosen = *format;
    Float64 ratio = 1.0;
    VYStatus err = kErrNone;
    if (scope == kAudioContextScopeInput) {
        AudioStreamBasicDescription output{};
        err = AudioContextProcessor::GetFormat(kAudioContextScopeOutput, bus, &output);
        // An output side of no rate yet takes the input's.
        const Float64 outputRate = output.mSampleRate > 0 ? output.mSampleRate : format->mSampleRate;
        // The input rate survives only in the ratio, as the unit gets the output rate. Input at
        // 96000 against output at 48000 gives ratio 2, with 48000 set on both sides.
        ratio = format->mSampleRate / outputRate;
        chosen.mSampleRate = outputRate;
    } else if (scope == kAudioContextScopeOutput) {
        AudioStreamBasicDescription input{};
        // This class's GetFormat is used, as it reports the scaled input rate. With input at
        // 96000, changing the output from 48000 to 96000 takes the ratio from 2 to 1, and the
        // input is still reported as 96000.
        err = GetFormat(kAudioContextScopeInput, bus, &input);
        ratio = input.mSampleRate > 0 ? input.mSampleRate / format->mSampleRate : 1.0;
    }
    // Written as a negated test so that NaN fails too: a rate of 0 on both sides gives 0/0, and an
    // output rate of 0 under a known input gives infinity. Nothing has been stored in the ratio
    // yet.
    if (err == kErrNone && !(ratio > 0 && std::isfinite(ratio))) err = kErrParam;
    if (err != kErrNone) {
        if (initialized) SonorelUnitInitialize(unit);
        return err;
    }
    m_formatRateRatio.store(ratio);
    for (SonorelUnitScope unitScope : {kSonorelUnitScopeOutput, kSonorelUnitScopeInput}) {
        err = SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, unitScope, bus, &chosen,
                                   sizeof chosen);
        if (err != kErrNone) break;
    }
    if (initialized) SonorelUnitInitialize(unit);
    if (err != kErrNone) return err;
    // The unit's rate depends on the ratio as well, so it is sent again although the playback rate
    // itself has not changed.
    return SetUnitParameter(kVarispeedParamPlaybackRate, static_cast<Float32>(m_playbackRate.load() * ratio));
}

VYStatus AudioContextProcessorVariSpeed::Reset(AudioContextCalibrationTimes* calibration) {
    const UInt32 bypass = ComputeBypass();
    if (TimeStampCorrection()) {
        // An output time of 0 marks the timeline as not started; the next Render takes its own
        // stamp as the new origin.
        m_nextOutputTime = 0;
        m_nextInputTime = 0;
        m_outputTimeGap = 0;
    }
    // Makes UpdatePullTimeStamp work out a new offset for the position at which playback resumes.
    SetFlags(kAudioContextProcessorDiscontinuity);
    AudioContextProcessor::Reset(calibration);
    // Besides initialisation, this is where bypass can come back on: a rate message only ever
    // switches it off, so a return to normal speed during playback keeps the unit running until
    // the next reset.
    if (bypass != m_bypass.load()) return SetBypass(bypass);
    return kErrNone;
}

VYStatus AudioContextProcessorVariSpeed::ProcessorParameterMessage(UInt32 flags, UInt32 parameterID,
                                                                   SInt64* time, AudioContextElement* element,
                                                                   void* payload) {
    if (!SonorelUnitInstance()) return kErrNone;
    if (parameterID != kAudioContextParameterRate)
        return AudioContextProcessor::ProcessorParameterMessage(flags, parameterID, time, element, payload);
    if (!payload) return kErrParam;
    // Every message without the set flag is answered as a read. It returns the playback rate as it
    // was set, without the format ratio.
    if (!(flags & kAudioContextMessageSet)) {
        const Float32 rate = m_playbackRate.load();
        std::memcpy(payload, &rate, sizeof rate);
        return kErrNone;
    }
    m_playbackRate.store(ReadFloat(payload));
    // The unit hears one combined speed: a rate of 1.5 at format ratio 2 is sent as 3.
    const auto effective = static_cast<Float32>(m_playbackRate.load() * m_formatRateRatio.load());
    if (m_bypass.load() && effective != 1.0f)
        if (VYStatus err = SetBypass(0)) return err;
    return SetUnitParameter(kVarispeedParamPlaybackRate, effective);
}

VYStatus AudioContextProcessorVariSpeed::Render(SonorelUnitRenderActionFlags* flags,
                                                const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                                AudioBufferList* list) {
    if (timeStamp && TimeStampCorrection()) {
        const Float64 t = timeStamp->mSampleTime;
        // The first render after a reset starts both timelines at the same stamp, so there is no
        // gap to measure.
        if (m_nextOutputTime == 0) {
            m_nextInputTime = m_nextOutputTime = t;
        } else {
            // The distance from where the previous render ended, 0 when output is continuous.
            // After 512 frames at 1000 the next stamp expected is 1512; a stamp of 1612 leaves a
            // gap of 100.
            m_outputTimeGap = t - m_nextOutputTime;
        }
        m_nextOutputTime = t + frames;
    }
    return AudioContextProcessor::Render(flags, timeStamp, bus, frames, list);
}

VYStatus AudioContextProcessorVariSpeed::RenderInputProc(SonorelUnitRenderActionFlags* flags,
                                                         const AudioTimeStamp* timeStamp, UInt32 bus,
                                                         UInt32 frames, AudioBufferList* list) {
    if (!timeStamp || !TimeStampCorrection())
        return AudioContextProcessor::RenderInputProc(flags, timeStamp, bus, frames, list);
    AudioTimeStamp corrected = *timeStamp;
    corrected.mSampleTime = m_nextInputTime;
    if (m_outputTimeGap != 0) {
        const Float64 rate = m_playbackRate.load() * m_formatRateRatio.load();
        // An output gap covers rate times as many input frames. If 768 frames were pulled from
        // 1000 at rate 1.5, the next input time is 1768; an output gap of 100 moves it by 150 to
        // 1918.
        corrected.mSampleTime = m_nextInputTime + std::floor(m_outputTimeGap * rate);
        // The gap counts once; further pulls within the same render simply follow on from one
        // another.
        m_outputTimeGap = 0;
    }
    m_nextInputTime = corrected.mSampleTime + frames;
    return AudioContextProcessor::RenderInputProc(flags, &corrected, bus, frames, list);
}

// ---- Time and pitch --------------------------------------------------------------------

AudioContextProcessorVariSpeedCP::AudioContextProcessorVariSpeedCP(AudioContextChannel* channel,
                                                                   UInt32 position)
    : AudioContextRateProcessor("TimePitch", kAudioContextTimePitchQuality) {
    SetChannelAndPosition(channel, position);
    SetDefaultQuality(kAudioContextTimePitchQuality);
}

AudioContextProcessorVariSpeedCP::~AudioContextProcessorVariSpeedCP() {
    DisposeProcessor();
}

VYStatus AudioContextProcessorVariSpeedCP::CreateProcessor() {
    return CreateRateUnit(kSonorelUnitSubTypeTimePitch, "AudioEngineTimePitchQuality", "TimePitch",
                          &m_tempEnableTimeStampCorrection);
}

VYStatus AudioContextProcessorVariSpeedCP::DisposeProcessor() {
    return DisposeRateUnit();
}

// Both must be neutral, since the unit is needed for a pitch shift at normal speed too. Unlike
// varispeed, no format ratio enters here.
UInt32 AudioContextProcessorVariSpeedCP::ComputeBypass() const {
    return m_playbackRate.load() == 1.0f && m_pitch.load() == 0.0f ? 1 : 0;
}

VYStatus AudioContextProcessorVariSpeedCP::SetBypass(UInt32 bypass) {
    m_bypass.store(bypass);
    return SetBypassProperty(SonorelUnitInstance(), bypass);
}

VYStatus AudioContextProcessorVariSpeedCP::InitializeProcessor() {
    if (HasFlags(kAudioContextProcessorInitialized)) return kErrNone;
    if (VYStatus err = InitializeRateUnit(SonorelUnitInstance(), this, m_qualityOverride,
                                          [this] { return SetBypass(ComputeBypass()); }))
        return err;
    SetFlags(kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessorVariSpeedCP::UninitializeProcessor() {
    if (SonorelUnit unit = SonorelUnitInstance()) SonorelUnitUninitialize(unit);
    SetFlags(0, kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessorVariSpeedCP::Reset(AudioContextCalibrationTimes* calibration) {
    const UInt32 bypass = ComputeBypass();
    // Forgets both timelines, so that a jump in position is not taken for a gap in the output.
    if (TimeStampCorrection()) {
        m_nextOutputTime = 0;
        m_nextInputTime = 0;
        m_outputTimeGap = 0;
    }
    AudioContextProcessor::Reset(calibration);
    // Turns bypass back on once rate and pitch are neutral again; parameter messages only turn it
    // off.
    if (bypass != m_bypass.load()) return SetBypass(bypass);
    return kErrNone;
}

VYStatus AudioContextProcessorVariSpeedCP::ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID,
                                                                    AudioContextElement* element,
                                                                    void* data) {
    if (!SonorelUnitInstance()) return kErrNone;
    if (propertyID != kAudioContextPropertyAC3Enabled)
        return AudioContextProcessor::ProcessorPropertyMessage(flags, propertyID, element, data);
    // Only stores the switch, which is consulted when a pitch is set; a read request leaves the
    // data untouched.
    if ((flags & kAudioContextMessageSet) && data) m_ac3Enabled.store(*static_cast<const UInt8*>(data));
    return kErrNone;
}

VYStatus AudioContextProcessorVariSpeedCP::ProcessorParameterMessage(UInt32 flags, UInt32 parameterID,
                                                                     SInt64* time,
                                                                     AudioContextElement* element,
                                                                     void* payload) {
    // Messages for an element outside the output scope are ignored without an error; a null
    // element is accepted.
    if (!SonorelUnitInstance() || (element && element->scope != kAudioContextScopeOutput)) return kErrNone;
    const bool isRate =
        parameterID == kAudioContextParameterTimePitchRate || parameterID == kAudioContextParameterRate;
    const bool isPitch = parameterID == kAudioContextParameterTimePitchPitch;
    if (!isRate && !isPitch)
        return AudioContextProcessor::ProcessorParameterMessage(flags, parameterID, time, element, payload);
    if (!payload) return kErrParam;
    // Both rate IDs share one stored value, so a rate set through one is read back through the
    // other.
    std::atomic<Float32>& stored = isRate ? m_playbackRate : m_pitch;
    if (flags & kAudioContextMessageSet) {
        Float32 value = ReadFloat(payload);
        // While AC3 is enabled each pitch set becomes 0 before it is stored, so a request for 300
        // is stored, sent and read back as 0, and does not end bypass.
        if (isPitch && m_ac3Enabled.load()) value = 0.0f;
        stored.store(value);
        // Bypass implies that the other value is neutral, so only the one being set needs
        // checking.
        const bool noOp = isRate ? value == 1.0f : value == 0.0f;
        if (m_bypass.load() && !noOp)
            if (VYStatus err = SetBypass(0)) return err;
        return SetUnitParameter(isRate ? kTimePitchParamRate : kTimePitchParamPitch, value);
    }
    // Unlike varispeed, a read needs its own flag; a message with neither flag succeeds and leaves
    // the payload alone.
    if (flags & kAudioContextMessageGet) {
        const Float32 value = stored.load();
        std::memcpy(payload, &value, sizeof value);
    }
    return kErrNone;
}

VYStatus AudioContextProcessorVariSpeedCP::Render(SonorelUnitRenderActionFlags* flags,
                                                  const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                                  AudioBufferList* list) {
    if (timeStamp && TimeStampCorrection()) {
        const Float64 t = timeStamp->mSampleTime;
        if (m_nextOutputTime == 0) {
            m_nextInputTime = m_nextOutputTime = t;
        } else {
            // Measured as in varispeed and left for RenderInputProc, which uses it up on the first
            // pull.
            m_outputTimeGap = t - m_nextOutputTime;
        }
        m_nextOutputTime = t + frames;
    }
    return AudioContextProcessor::Render(flags, timeStamp, bus, frames, list);
}

VYStatus AudioContextProcessorVariSpeedCP::RenderInputProc(SonorelUnitRenderActionFlags* flags,
                                                           const AudioTimeStamp* timeStamp, UInt32 bus,
                                                           UInt32 frames, AudioBufferList* list) {
    if (!timeStamp || !TimeStampCorrection())
        return AudioContextProcessor::RenderInputProc(flags, timeStamp, bus, frames, list);
    AudioTimeStamp corrected = *timeStamp;
    corrected.mSampleTime = m_nextInputTime;
    if (m_outputTimeGap != 0) {
        // The playback rate alone scales the gap: at rate 2, a gap of 100 output frames skips 200
        // input frames. Rounding down keeps the shift a whole number of frames.
        corrected.mSampleTime = m_nextInputTime + std::floor(m_outputTimeGap * m_playbackRate.load());
        m_outputTimeGap = 0;
    }
    m_nextInputTime = corrected.mSampleTime + frames;
    return AudioContextProcessor::RenderInputProc(flags, &corrected, bus, frames, list);
}
