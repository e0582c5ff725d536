// The input processor (see input_processor.h).
#include "render/audio/input_processor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/dsp/vector_dsp.h"
#include "host/settings/settings.h"
#include "render/audio/audio_context_channel.h"

// Runs the input end of a processor chain: it maps output frames to input time and applies volume
// ramps to what the supplier delivers. The supplier, generator and coefficient array sit behind
// atomic pointers; a replaced block is retired, so a render under way can finish with what it
// loaded. Parameter messages set the rate or post ramps on a queue. RenderInputProcSupplier takes
// the due ramps, multiplies their gains into the coefficient array, lets the base class fetch the
// samples and scales them. This struct is the array's 16-byte header, with one gain per frame
// behind it.
struct AudioContextProcessorInputProc::Coefficients {
    UInt32 frames;
    UInt32 reserved[3];  // the values start 16 bytes in
    // Points just past the header, so it holds only for a block allocated with room for the
    // values, as FitCoefficients does. The header's 16 bytes keep the values on the block's
    // 16-byte alignment.
    Float32* Values() { return reinterpret_cast<Float32*>(this + 1); }
};
static_assert(sizeof(UInt32) * 4 == 16);

namespace {

constexpr SInt32 kVectorRampSystemVersion = 0x1040;
// The shortest run worth the vector routines. It also guarantees that the steps up to a multiple
// of four, three at most, stay inside the run.
constexpr UInt32 kVectorRunFrames = 8;

// The next multiple of four, or i itself if it is one: 5 gives 8, 8 gives 8.
size_t AlignUp4(size_t i) {
    return (i + 3) & ~size_t{3};
}

// Copies the payload out, so the caller's struct does not depend on how the event's bytes are
// aligned. A payload that is too short leaves `out` untouched; a longer one is accepted and its
// tail ignored.
bool ReadPayload(const void* payload, UInt32 available, void* out, UInt32 size) {
    if (!payload || available < size) return false;
    std::memcpy(out, payload, size);
    return true;
}

}  // namespace

// Asked once and then kept. If the query fails, the answer is 1, which lies below
// kVectorRampSystemVersion and so selects the scalar ramp.
SInt32 AudioContextProcessorInputProc::SystemVersion() {
    static const SInt32 version = [] {
        SInt32 v = 0;
        return Gestalt(FourCC("sysv"), &v) == kErrNone ? v : 1;
    }();
    return version;
}

AudioContextProcessorInputProc::AudioContextProcessorInputProc(AudioContextChannel* channel, UInt32 position)
    : AudioContextProcessor("InProc") {
    // Called for its side effect: the query is made here, and a render that needs the version
    // later finds it stored.
    SystemVersion();
    SetChannelAndPosition(channel, position);
    SetSilenceBeforeTimeZero(true);
    SetUsesAlignmentBuffer(true);
}

AudioContextProcessorInputProc::~AudioContextProcessorInputProc() {
    AudioPullTimeStampGeneratorDispose(m_generator.exchange(nullptr));
    std::free(m_volumeCoefficients.exchange(nullptr));
    const AudioContextSupplier* supplier = m_supplier.exchange(nullptr);
    // The empty supplier is a member of this object and not a heap block, so it must not be
    // deleted.
    if (supplier != &m_emptySupplier) delete supplier;
}

// ---- Time line -------------------------------------------------------------------

Float64 AudioContextProcessorInputProc::NumFramesToDeltaTime(SInt64 frames) {
    return static_cast<Float64>(frames) * m_timeScale.load(std::memory_order_relaxed);
}

// The inverse of NumFramesToDeltaTime, rounded to the nearest frame: at scale 0.5, a delta of 256
// gives 512 frames.
SInt64 AudioContextProcessorInputProc::DeltaTimeToNumFrames(Float64 delta) {
    const Float64 scale = m_timeScale.load(std::memory_order_relaxed);
    // At scale 1 the quotient is the delta itself: the division is left out.
    return static_cast<SInt64>(std::rint(scale == 1.0 ? delta : delta / scale));
}

VYStatus AudioContextProcessorInputProc::UpdatePullTimeStamp(const AudioTimeStamp* timeStamp, UInt32 frames) {
    if (!timeStamp) return kErrParam;
    const Float64 rate = m_sampleRate.load();
    if (rate == 0) return kErrParam;
    AudioPullTimeStampGenerator generator = m_generator.load();
    if (!generator) return AudioContextProcessor::UpdatePullTimeStamp(timeStamp, frames);
    // Reset sets this flag; the generator then forgets its history before it is given the new
    // output time, so the two time lines are not joined across the break.
    if (HasFlags(kAudioContextProcessorDiscontinuity)) AudioPullTimeStampGeneratorReset(generator);
    const Float64 scale = m_timeScale.load();
    // The generator takes the rate, the inverse of the scale kept here.
    AudioPullTimeStampGeneratorAddOutputTime(generator, timeStamp, frames, 1.0 / scale);
    AudioPullTimeStampGeneratorGenerateInputTime(generator, 0.0, rate, &MutablePullTimeStamp());
    MutablePullTimeStamp().mRateScalar = scale;
    return kErrNone;
}

VYStatus AudioContextProcessorInputProc::AdvanceTimeStamp(UInt32 frames) {
    AudioPullTimeStampGenerator generator = m_generator.load();
    if (!generator) return AudioContextProcessor::AdvanceTimeStamp(frames);
    const Float64 scale = m_timeScale.load();
    // A generator stays in place after a client has turned it off, and then advances by plain
    // frames: at scale 0.5, 512 frames advance it by 256 while it is wanted and by 512 when it is
    // not.
    const Float64 by = m_timeStampGeneratorWanted.load() ? frames * scale : frames;
    AudioPullTimeStampGeneratorAdvanceInputTime(generator, by);
    AudioPullTimeStampGeneratorGenerateInputTime(generator, 0.0, m_sampleRate.load(),
                                                 &MutablePullTimeStamp());
    MutablePullTimeStamp().mRateScalar = scale;
    return kErrNone;
}

// ---- Lifecycle -------------------------------------------------------------------

VYStatus AudioContextProcessorInputProc::CreateProcessor() {
    SetFlags(kAudioContextInputProcFlags);
    return kErrNone;
}

VYStatus AudioContextProcessorInputProc::DisposeProcessor() {
    // Taken out of the member first, so later cycles fall back to the base class's time stamps,
    // and retired rather than disposed here because a render under way may still be using it.
    if (AudioPullTimeStampGenerator generator = m_generator.exchange(nullptr))
        RetireBlock(generator, [](void* g) {
            AudioPullTimeStampGeneratorDispose(static_cast<AudioPullTimeStampGenerator>(g));
        });
    SetFlags(0, kAudioContextProcessorCreated);
    return kErrNone;
}

VYStatus AudioContextProcessorInputProc::InitializeProcessor() {
    // A rate set earlier through SetFormat wins; the channel is asked only when there is none. The
    // rate survives UninitializeProcessor, so a second initialization does not ask again.
    if (m_sampleRate.load() == 0) {
        if (!Channel()) return kErrNeededObjectMissing;
        AudioStreamBasicDescription format{};
        if (VYStatus err = Channel()->GetFormat(nullptr, &format)) return err;
        m_sampleRate.store(format.mSampleRate);
        SetAlignmentChannelCount(format.mChannelsPerFrame);
    }
    SetFlags(kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessorInputProc::UninitializeProcessor() {
    SetFlags(0, kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessorInputProc::Start(AudioContextCalibrationTimes* calibration, SInt64* time) {
    // A channel started without a reset first (a track's sub-context starts with 0x11) has
    // no coefficient array yet: without one every ramp would be passed over.
    if (!CurrentCoefficients())
        if (VYStatus err = FitCoefficients()) return err;
    m_inputEnabled.store(1);
    return AudioContextProcessor::Start(calibration, time);
}

VYStatus AudioContextProcessorInputProc::Stop(SInt64* time) {
    const VYStatus err = AudioContextProcessor::Stop(time);
    // Cleared after the base class has stopped, and also when it reports an error; Start sets it
    // before the base class starts, so the flag spans the whole run.
    m_inputEnabled.store(0);
    return err;
}

VYStatus AudioContextProcessorInputProc::Reset(AudioContextCalibrationTimes* calibration) {
    AudioContextProcessor::Reset(calibration);
    if (VYStatus err = FitCoefficients()) return err;
    // Tells the next UpdatePullTimeStamp to reset the generator. It is set only once the array
    // fits.
    SetFlags(kAudioContextProcessorDiscontinuity);
    return kErrNone;
}

// A cycle longer than the array would play as silence: the array follows the maximum render
// frames once it exists (a device's buffer may grow after the start).
VYStatus AudioContextProcessorInputProc::UpdateMaxRenderFrames() {
    return CurrentCoefficients() ? FitCoefficients() : kErrNone;
}

// A zero-filled array of the maximum render frames when there is none or its size differs
// (client threads only; the one replaced is freed after the renders under way).
VYStatus AudioContextProcessorInputProc::FitCoefficients() {
    UInt32 frames = 0;
    GetMaxRenderFrames(&frames);
    Coefficients* current = CurrentCoefficients();
    // An array of the right size is kept as it is, so calling this repeatedly costs no allocation.
    if (current && current->frames == frames) return kErrNone;
    // aligned_alloc wants a size that is a multiple of the alignment, so the values are rounded up
    // to 16 bytes: 470 frames take 1880 bytes, rounded to 1888, and with the header 1904.
    const size_t size = sizeof(Coefficients) + (size_t{frames} * sizeof(Float32) + 15) / 16 * 16;
    auto* fresh = static_cast<Coefficients*>(std::aligned_alloc(16, size));
    if (!fresh) return kErrMemFull;
    std::memset(fresh, 0, size);
    fresh->frames = frames;
    // The new array is published before the old one is retired, so a render starting now can no
    // longer pick up the old one. Its zeros do not reach the samples: the first ramp of a cycle
    // writes all the frames of that cycle.
    m_volumeCoefficients.store(fresh);
    RetireBlock(current, &std::free);
    return kErrNone;
}

// ---- Formats, layouts, suppliers -------------------------------------------------

VYStatus AudioContextProcessorInputProc::GetFormat(UInt32, UInt32, AudioStreamBasicDescription* format) {
    if (!format) return kErrParam;
    return InitializeCanonicalStreamFormat(AlignmentChannelCount(), m_sampleRate.load(), false, format);
}

VYStatus AudioContextProcessorInputProc::SetFormat(UInt32, UInt32,
                                                   const AudioStreamBasicDescription* format) {
    if (!format) return kErrParam;
    SetAlignmentChannelCount(format->mChannelsPerFrame);
    m_sampleRate.store(format->mSampleRate);
    return kErrNone;
}

// With no layout set, the first call takes the one at the output processor's input and keeps it
// until SetLayout replaces it. The caller gets a copy of its own to free, and null in `out` on a
// failure after the argument check.
VYStatus AudioContextProcessorInputProc::GetLayout(UInt32, UInt32, AudioChannelLayout** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    std::lock_guard<std::mutex> lock(m_layoutLock);
    if (!m_inputLayout) {
        AudioContextProcessor* output =
            Channel() ? Channel()->ProcessorAt(kAudioContextOutputPosition) : nullptr;
        if (!output) return kErrNeededObjectMissing;
        AudioChannelLayout* layout = nullptr;
        if (VYStatus err = output->GetLayout(kAudioContextScopeInput, 0, &layout)) {
            std::free(layout);
            return err;
        }
        m_inputLayout.reset(layout);
    }
    return CopyStreamLayout(m_inputLayout.get(), out);
}

VYStatus AudioContextProcessorInputProc::SetLayout(UInt32, UInt32, const AudioChannelLayout* layout) {
    AudioChannelLayout* copy = nullptr;
    // Copied before the lock is taken, so a failure leaves the old layout in place and the lock
    // covers just the swap.
    if (VYStatus err = CopyAndExpandStreamLayout(layout, &copy)) return err;
    std::lock_guard<std::mutex> lock(m_layoutLock);
    m_inputLayout.reset(copy);
    return kErrNone;
}

// The record is copied, so the caller's may go away after the call; a null supplier installs a
// zero-initialized record. The old record is retired, since a render may still be reading it.
VYStatus AudioContextProcessorInputProc::SetSupplier(UInt32, const AudioContextSupplier* supplier) {
    auto* copy = new (std::nothrow) AudioContextSupplier{};
    if (!copy) return kErrMemFull;
    if (supplier) *copy = *supplier;
    const AudioContextSupplier* old = m_supplier.exchange(copy);
    if (old != &m_emptySupplier)
        RetireBlock(const_cast<AudioContextSupplier*>(old),
                    [](void* s) { delete static_cast<AudioContextSupplier*>(s); });
    return kErrNone;
}

VYStatus AudioContextProcessorInputProc::GetSupplier(UInt32, AudioContextSupplier* out) {
    if (out) *out = *m_supplier.load();
    return kErrNone;
}

// Hands out the record itself, not a copy. It lasts until SetSupplier replaces it and the retired
// record is freed, so a caller must not hold on to it; GetSupplier gives a copy.
VYStatus AudioContextProcessorInputProc::GetSupplierRef(UInt32, const AudioContextSupplier** out) {
    if (out) *out = m_supplier.load();
    return kErrNone;
}

VYStatus AudioContextProcessorInputProc::SetInputEnable(UInt32, UInt8 enable) {
    m_inputEnabled.store(enable);
    return kErrNone;
}

VYStatus AudioContextProcessorInputProc::GetInputEnable(UInt32, UInt8* out) {
    if (out) *out = m_inputEnabled.load();
    return kErrNone;
}

// ---- Messages and events ---------------------------------------------------------

VYStatus AudioContextProcessorInputProc::ProcessorPropertyMessage(UInt32 flags, UInt32 propertyID,
                                                                  AudioContextElement* element, void* data) {
    switch (propertyID) {
        case kAudioContextPropertyTimeStampGenerator: {
            if (!data) return kErrParam;
            const UInt8 wanted = *static_cast<const UInt8*>(data);
            m_timeStampGeneratorWanted.store(wanted);
            // Created once, at the first request. Turning the property off only clears the wanted
            // flag, so the render does not lose the generator in the middle of a cycle.
            if (wanted && !m_generator.load()) {
                AudioPullTimeStampGenerator generator = AudioPullTimeStampGeneratorCreate();
                if (!generator) return kErrMemFull;
                AudioPullTimeStampGeneratorSetStartInputAtZero(generator, false);
                m_generator.store(generator);
            }
            return kErrNone;
        }
        case kAudioContextPropertySupplier: {
            auto* record = static_cast<AudioContextSupplier*>(data);
            if (!record || record->size != kAudioContextSupplierSize) return kErrParam;
            // Set is tested first, so a message carrying both flags sets the supplier.
            if (flags & kAudioContextMessageSet) return SetSupplier(0, record);
            if (flags & kAudioContextMessageGet) return GetSupplier(0, record);
            return kErrParam;
        }
        default:
            return AudioContextProcessor::ProcessorPropertyMessage(flags, propertyID, element, data);
    }
}

VYStatus AudioContextProcessorInputProc::ProcessorParameterMessage(UInt32 flags, UInt32 parameterID,
                                                                   SInt64* time, AudioContextElement* element,
                                                                   void* payload) {
    const bool set = flags & kAudioContextMessageSet;
    switch (parameterID) {
        case kAudioContextParameterFlush: {
            if (!set) return kErrNeededObjectMissing;
            // A flush whose payload names the rate change ('vsyn' at word 3) withdraws the rate
            // changes, any other the ramps: left in place, a rate change fired at a time the
            // time line no longer has for it.
            auto* opaque = static_cast<const AudioContextOpaquePayload*>(payload);
            // The fourth word can only be read from a payload of at least 16 bytes; a shorter one,
            // or none, counts as a flush of the ramps.
            UInt32 words[4] = {};
            const bool rates = opaque && ReadPayload(opaque, opaque->size, words, sizeof words) &&
                               words[3] == kAudioContextMessageRateChange;
            AudioContextScheduledTaskQueue* queue = rates ? Queue() : RampQueue();
            // Without a time the flush starts at 0. A queue that does not exist holds nothing to
            // withdraw, so that is a success.
            return queue ? queue->FlushBeyondTime(time ? *time : 0, nullptr) : kErrNone;
        }
        case kAudioContextParameterRampEvent: {
            if (!set) return kErrNeededObjectMissing;
            auto* opaque = static_cast<const AudioContextOpaquePayload*>(payload);
            AudioContextRampPayload ramp;
            if (!opaque || !ReadPayload(opaque, opaque->size, &ramp, sizeof ramp)) return kErrParam;
            // A ramp from 1 to 1 would multiply by one throughout, so it is accepted without
            // posting anything or creating a queue.
            if (ramp.startGain == 1.0f && ramp.endGain == 1.0f) return kErrNone;
            AudioContextScheduledTaskQueue* ramps = EnsureSecondQueue();
            if (!ramps) return kErrMemFull;
            if (!time) return kErrNeededObjectMissing;
            // In use from the posting on: a flush after it then also reaches the ramp lists,
            // whichever cycle moves the ramp there.
            ramps->m_rampsInUse.store(1);
            return ramps->ScheduleEvent(kAudioContextEventValue, *time, opaque);
        }
        case kAudioContextParameterRate: {
            if (!set) return kErrNone;
            Float64 rate = 0;
            if (!payload) return kErrParam;
            std::memcpy(&rate, payload, sizeof rate);
            // A rate that is not a positive number has no time scale.
            if (!(rate > 0) || !std::isfinite(rate)) return kErrParam;
            m_timeScale.store(1.0 / rate);
            return kErrNone;
        }
        default:
            return AudioContextProcessor::ProcessorParameterMessage(flags, parameterID, time, element,
                                                                    payload);
    }
}

// Handles a rate change itself when there is a generator to keep in step; other events, and rate
// changes without a generator, go to the base class.
VYStatus AudioContextProcessorInputProc::DispatchScheduledEvent(AudioContextScheduledTaskEvent* event,
                                                                SInt64 offset) {
    AudioPullTimeStampGenerator generator = m_generator.load();
    AudioContextRateChangePayload change;
    if (generator && event && event->m_type == kAudioContextEventValue &&
        ReadPayload(event->Payload(), event->PayloadSize(), &change, sizeof change) &&
        change.messageID == kAudioContextMessageRateChange) {
        const Float64 oldScale = m_timeScale.load();
        Float64 rate = change.rate;
        // Goes through the parameter message so that a scheduled rate meets the same checks as an
        // immediate one; a refused rate leaves the old scale in force.
        if (VYStatus err = ProcessorParameterMessage(kAudioContextMessageSet, kAudioContextParameterRate,
                                                     nullptr, nullptr, &rate))
            return err;
        const Float64 newScale = m_timeScale.load();
        // The correction is the lateness times the change of scale: 100 late, going from scale 1.0
        // to 0.5, gives -100 * (0.5 - 1.0) = 50, added at the new rate of 2. The pull time stamp
        // is then generated again from the corrected line.
        if (offset < 0) {
            // Late: the frames since the change was due ran at the old scale.
            AudioPullTimeStampGeneratorAddOutputTime(generator, &PullTimeStamp(),
                                                     static_cast<Float64>(offset) * (newScale - oldScale),
                                                     1.0 / newScale);
            AudioPullTimeStampGeneratorGenerateInputTime(generator, 0.0, m_sampleRate.load(),
                                                         &MutablePullTimeStamp());
        }
        MutablePullTimeStamp().mRateScalar = newScale;
        return kErrNone;
    }
    return AudioContextProcessor::DispatchScheduledEvent(event, offset);
}

// ---- Coefficients ----------------------------------------------------------------

const Float32* AudioContextProcessorInputProc::VolumeCoefficients() const {
    Coefficients* c = CurrentCoefficients();
    return c ? c->Values() : nullptr;
}

// Zero without an array, matching the null of VolumeCoefficients. The two load the pointer
// separately, so an array fitted between the calls can make them differ.
UInt32 AudioContextProcessorInputProc::VolumeCoefficientFrames() const {
    Coefficients* c = CurrentCoefficients();
    return c ? c->frames : 0;
}

VYStatus AudioContextProcessorInputProc::ResetVolumeCoefficients(UInt32 frames) {
    return ResetCoefficients(CurrentCoefficients(), frames);
}

VYStatus AudioContextProcessorInputProc::AccumulateVolumeCoefficientsWithConstant(SInt64 start, UInt32 frames,
                                                                                  SInt64 rampStart,
                                                                                  UInt32 duration,
                                                                                  Float32 gain) {
    return AccumulateConstant(CurrentCoefficients(), false, start, frames, rampStart, duration, gain);
}

VYStatus AudioContextProcessorInputProc::AccumulateVolumeCoefficientsWithRamp(
    SInt64 start, UInt32 frames, SInt64 rampStart, UInt32 duration, Float32 startGain, Float32 endGain,
    Float32* scratch, UInt32 scratchFrames) {
    return AccumulateRamp(CurrentCoefficients(), false, start, frames, rampStart, duration, startGain,
                          endGain, scratch, scratchFrames);
}

// Does nothing, and reports no error, when there is no array or the cycle is longer than it;
// RenderInputProcSupplier refuses such a cycle before it reads any gains.
VYStatus AudioContextProcessorInputProc::ResetCoefficients(Coefficients* c, UInt32 frames) {
    if (!c || frames == 0 || frames > c->frames) return kErrNone;
    Float32* v = c->Values();
    for (UInt32 i = 0; i < frames; ++i)
        v[i] = 1.0f;
    return kErrNone;
}

// Finds the frames [first, last) of the cycle that the ramp covers. With start 1000, 512 frames,
// and a ramp at 1100 lasting 200, scale 1 gives [100, 300); scale 0.5 gives 200 and 600, the
// latter cut to 512. False means no frame is covered, and the outputs are left as they were.
bool AudioContextProcessorInputProc::RampFrames(Coefficients* c, SInt64 start, UInt32 frames,
                                                SInt64 rampStart, UInt32 duration, size_t* first,
                                                size_t* last) {
    if (!c || frames > c->frames) return false;
    // A ramp that began before the cycle covers it from frame 0.
    const SInt64 from = rampStart > start ? DeltaTimeToNumFrames(static_cast<Float64>(rampStart - start)) : 0;
    if (from >= frames || rampStart + duration < start) return false;
    const SInt64 to =
        std::min<SInt64>(frames, DeltaTimeToNumFrames(static_cast<Float64>(rampStart + duration - start)));
    // Also catches a ramp that ends exactly at the start of the cycle, and one so short that both
    // ends round to the same frame.
    if (to <= from) return false;
    *first = static_cast<size_t>(from);
    *last = static_cast<size_t>(to);
    return true;
}

// With `fresh`, the array holds nothing of this cycle yet: the frames outside the ramp
// get 1.0 and those inside its gains, which is what 1.0 times the gains makes, bit for bit.
VYStatus AudioContextProcessorInputProc::AccumulateConstant(Coefficients* c, bool fresh, SInt64 start,
                                                            UInt32 frames, SInt64 rampStart, UInt32 duration,
                                                            Float32 gain) {
    size_t i = 0, end = 0;
    if (!RampFrames(c, start, frames, rampStart, duration, &i, &end)) {
        // The caller counts the array as filled after this call, so a ramp that covers no frame
        // must still leave 1.0 in all of them.
        if (fresh) ResetCoefficients(c, frames);
        return kErrNone;
    }
    Float32* v = c->Values();
    if (fresh) {
        std::fill(v, v + i, 1.0f);
        std::fill(v + i, v + end, gain);
        std::fill(v + end, v + frames, 1.0f);
        return kErrNone;
    }
    if (end - i >= kVectorRunFrames) {
        // Single steps up to a multiple of four, where the values are 16-byte aligned, then the
        // vector routine for the rest: a run from 5 to 20 does 5, 6 and 7 here and 8 to 19 below.
        for (const size_t aligned = AlignUp4(i); i < aligned; ++i)
            v[i] *= gain;
        vsmul(v + i, gain, v + i, end - i);
        return kErrNone;
    }
    for (; i < end; ++i)
        v[i] *= gain;
    return kErrNone;
}

VYStatus AudioContextProcessorInputProc::AccumulateRamp(Coefficients* c, bool fresh, SInt64 start,
                                                        UInt32 frames, SInt64 rampStart, UInt32 duration,
                                                        Float32 startGain, Float32 endGain, Float32* scratch,
                                                        UInt32 scratchFrames) {
    size_t from = 0, end = 0;
    // A duration of zero is turned away before the slope divides by it.
    if (duration == 0 || !RampFrames(c, start, frames, rampStart, duration, &from, &end)) {
        if (fresh) ResetCoefficients(c, frames);
        return kErrNone;
    }
    const Float64 slope = (static_cast<Float64>(endGain) - startGain) / duration;
    // The gain follows from the frame's distance to the ramp's start, so a ramp spread over
    // several cycles needs no stored state. From 0 to 1 over 200 units, begun at 900, with the
    // cycle at 1000 and scale 1, frame 20 gets (20 + 100) / 200 = 0.6.
    auto gainAt = [&](size_t i) {
        return static_cast<Float32>(startGain + slope * (NumFramesToDeltaTime(static_cast<SInt64>(i)) +
                                                         static_cast<Float64>(start - rampStart)));
    };
    Float32* v = c->Values();
    if (fresh) {
        std::fill(v, v + from, 1.0f);
        std::fill(v + end, v + frames, 1.0f);
    }
    // The frame rounded down to a multiple of four: 5 gives 4. Gains generated from here stay
    // aligned, at the price of up to three entries that lie before the ramp.
    const size_t base = from & ~size_t{3};
    // The vector form generates the ramp from the group of four holding the first frame
    // into the scratch buffer, which must hold it (a fresh array is its own scratch).
    if (SystemVersion() < kVectorRampSystemVersion || end - from < kVectorRunFrames ||
        (!fresh && (!scratch || end - base > scratchFrames))) {
        for (size_t i = from; i < end; ++i)
            v[i] = fresh ? gainAt(i) : v[i] * gainAt(i);
        return kErrNone;
    }
    if (fresh) {
        vDSP_vgen(gainAt(base), gainAt(end - 1), v + base, end - base);
        // The generated line began at `base`, so the entries before the ramp hold gains extended
        // backwards; they are put back to 1.0, which must happen after the generation.
        std::fill(v + base, v + from, 1.0f);
        return kErrNone;
    }
    vDSP_vgen(gainAt(base), gainAt(end - 1), scratch, end - base);
    size_t i = from;
    // Starts at `from` and not at `base`, so the entries before the ramp are skipped. The scratch
    // is indexed from `base`, which keeps both operands of the vector product on the same
    // alignment.
    for (const size_t aligned = AlignUp4(from); i < aligned; ++i)
        v[i] *= scratch[i - base];
    vmul(v + i, scratch + (i - base), v + i, end - i);
    return kErrNone;
}

// Prepares the cycle's gains first, then has the base class fill the buffers, then scales them.
// The ramps are worked off before the fetch, so they keep their place in time even when the fetch
// fails. Outside a ramp the gain is 1.0: its end gain is not held once it is over.
VYStatus AudioContextProcessorInputProc::RenderInputProcSupplier(SonorelUnitRenderActionFlags* flags,
                                                                 const AudioTimeStamp* timeStamp, UInt32 bus,
                                                                 UInt32 frames, AudioBufferList* list) {
    if (!timeStamp || !list) return kErrParam;
    const SInt64 start = static_cast<SInt64>(std::rint(timeStamp->mSampleTime));
    const SInt64 end = start + static_cast<SInt64>(NumFramesToDeltaTime(frames));
    bool coefficientsSet = false;
    // Loaded once for the whole cycle, so the gains written and the gains applied come from the
    // same array even if FitCoefficients publishes another meanwhile.
    Coefficients* coefficients = CurrentCoefficients();

    if (AudioContextScheduledTaskQueue* ramps = RampQueue()) {
        // Due ramps join the ramps under way in the active ramp list, which only this thread
        // touches; the posting ramp list brings only the markers of flushes, each cancelling
        // the ramps posted before it (carried ones too, never posted again behind it).
        ramps->MigratePostingToActive();
        // The time of the cycle's last frame: start 1000 with 512 frames at scale 1 gives 1511, so
        // a ramp at 1512 waits for the next cycle.
        const Float64 due = static_cast<Float64>(start) + NumFramesToDeltaTime(frames ? frames - 1 : 0);
        for (auto* e = ramps->ActiveHead(); e && e->m_time <= due; e = ramps->ActiveHead()) {
            if (!ramps->m_rampsInUse.load(std::memory_order_relaxed)) ramps->m_rampsInUse.store(1);
            ramps->AddToActiveRamp(ramps->TakeActiveHead());
        }
        // Runs after the loop, so that a flush also finds the ramps that have just joined the
        // list.
        ramps->MigratePostingRampToActiveRamp();
        AudioContextDeferredInterruptTaskEvent* carried = nullptr;
        // Points at the link to fill next, so the first carried ramp needs no special case and the
        // order is kept without walking the list.
        AudioContextDeferredInterruptTaskEvent** carriedTail = &carried;
        // The first output buffer serves as scratch space for the ramps. That works only because
        // the base class fills the buffers further down, overwriting what the ramps left there.
        Float32* scratch = list->mNumberBuffers ? static_cast<Float32*>(list->mBuffers[0].mData) : nullptr;
        const UInt32 scratchFrames = list->mNumberBuffers ? list->mBuffers[0].mDataByteSize / 4 : 0;
        while (auto* e = static_cast<AudioContextScheduledTaskEvent*>(ramps->TakeActiveRampHead())) {
            AudioContextRampPayload ramp;
            if (!ReadPayload(e->Payload(), e->PayloadSize(), &ramp, sizeof ramp)) {
                ramps->ProcessEvent(e, static_cast<Float64>(start), frames);
                continue;
            }
            const SInt64 rampStart = static_cast<SInt64>(std::rint(e->m_time));
            const SInt64 rampEnd = rampStart + ramp.duration;
            // Ramps that overlap multiply: two constant gains of 0.5 make 0.25. Without an array
            // nothing is accumulated, but the ramp is still carried or finished on time.
            if (start < rampEnd && rampStart <= end && coefficients) {
                // The first ramp of the cycle starts from gains of 1.0.
                const bool fresh = !coefficientsSet;
                coefficientsSet = true;
                if (ramp.startGain == ramp.endGain) {
                    AccumulateConstant(coefficients, fresh, start, frames, rampStart, ramp.duration,
                                       ramp.startGain);
                } else {
                    AccumulateRamp(coefficients, fresh, start, frames, rampStart, ramp.duration,
                                   ramp.startGain, ramp.endGain, scratch, scratchFrames);
                }
            }
            // With the cycle from 1000 to 1512, a ramp at 1100 lasting 200 ends at 1300 and is
            // finished here; one lasting 1000 ends at 2100 and is carried to the next cycle.
            if (rampEnd > end) {
                *carriedTail = e;  // in time order, as taken
                carriedTail = &e->m_next;
            } else {
                ramps->ProcessEvent(e, static_cast<Float64>(start), frames);
            }
        }
        *carriedTail = nullptr;
        // Put back only after the loop has emptied the list; returned one by one inside it, they
        // would be taken again in the same cycle.
        ramps->AddListToActiveRamp(carried);
    }

    const VYStatus err = AudioContextProcessor::RenderInputProcSupplier(flags, timeStamp, bus, frames, list);
    // A cycle without a ramp leaves the samples as the base class delivered them.
    if (!coefficientsSet || err != kErrNone) return err;
    if (list->mNumberBuffers == 0) return err;
    // There is one gain per frame, so the samples must be one channel to a buffer; interleaved
    // channels would take their gains from the wrong frames. The length test keeps the product
    // within the array.
    if (frames > coefficients->frames || list->mBuffers[0].mNumberChannels != 1) return kErrParam;
    // All the buffers are checked before the first is scaled, so a refused cycle does not end with
    // some channels ramped and others not.
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        const SonorelBuffer& b = list->mBuffers[i];
        if (!b.mData || b.mDataByteSize / 4 < frames) return kErrParam;
    }
    const Float32* gains = coefficients->Values();
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        auto* samples = static_cast<Float32*>(list->mBuffers[i].mData);
        vmul(samples, gains, samples, frames);
    }
    return err;
}
