// Atomic instruments into DLS instruments (see atomic_instrument.h).
#include "music/synth/atomic_instrument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/core/endian.h"
#include "host/interfaces/music_types.h"
#include "music/common/music_units.h"

namespace music {

namespace {

// Atomic because each conversion takes its number with one fetch_add, so two conversions running
// at once still get different locales.
std::atomic<uint32_t> gLocaleCounter{1};

// The initializers are positional, so their order must follow the member order of AIDlsCalls.
constexpr AIDlsCalls kPlatformCalls{
    NewDLSInstrument,        DLSInstrumentSetLocale,        DLSInstrumentGetInfo,     DLSInfoAdd,
    DLSInstrumentGetArticulations, DLSArticulationsSetParameter, NewDLSRegion,   DLSRegionSetRegionHeader,
    DLSRegionGetArticulations, DLSRegionSetWaveSampleInfo,   DLSRegionSetWaveLinkInfo, NewDLSWave,
};

// Clamps to the 32-bit limits instead of wrapping, so an extreme knob value stays extreme and
// keeps its sign.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}
// Truncates toward zero. NaN is handled first because a clamp lets it through and casting it is
// undefined; the 9.0e18 bounds lie inside the int64_t range, so the cast is defined for infinities
// too.
int32_t TruncSaturate(double v) {
    if (std::isnan(v)) return 0;
    return Saturate(static_cast<int64_t>(std::clamp(v, -9.0e18, 9.0e18)));
}

// Applies every knob of a 'knbl' atom (as many entries as the atom holds).
void ApplyKnobList(VYAtomContainer container, VYAtom list, DLSArticulationsRef articulations, WaveSampleInfo* info,
                   bool* noLoop, const AIDlsCalls& calls) {
    int32_t size = 0;
    Ptr data = nullptr;
    // A list that can't be read or is shorter than its 8-byte header applies no knobs and reports
    // nothing. The size test also keeps the upper bound of the clamp below from going negative.
    if (VYGetAtomDataPtr(container, list, &size, &data) != kErrNone || size < 8 || !data) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    // The stored count is limited to the entries present: 28 bytes with a count of 5 give (28 - 8)
    // / 8 = 2 entries, and a negative count gives none.
    const int32_t count = std::clamp<int32_t>(LoadBES32(bytes), 0, (size - 8) / 8);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + 8 + 8 * static_cast<size_t>(i);
        AI_KnobToDlsArticulation(LoadBES32(entry), LoadBES32(entry + 4), articulations, info, noLoop, calls);
    }
}

// The tone's instrument name (its second short string, at most 31 characters).
void ToneInstrumentName(const uint8_t* tone, char* out) {
    // The first byte is the length. Limiting it to 31 leaves room for the terminating zero, so
    // `out` must hold 32 bytes.
    const uint8_t length = std::min<uint8_t>(tone[kTDInstrumentName], 31);
    std::memcpy(out, tone + kTDInstrumentName + 1, length);
    out[length] = 0;
}

}  // namespace

const AIDlsCalls& AIPlatformDlsCalls() { return kPlatformCalls; }

uint32_t AILocaleCounterForTests() { return gLocaleCounter.load(); }
void SetAILocaleCounterForTests(uint32_t value) { gLocaleCounter.store(value); }

// Fields are loaded one at a time from fixed offsets because the record is big-endian and packed.
// The data offset and loop type are not carried over, so neither affects the conversion.
AISampleDescription ReadAISampleDescription(const uint8_t* b) {
    AISampleDescription d;
    d.dataFormat = LoadBE32(b + kSDDataFormat);
    d.channels = LoadBES16(b + kSDChannels);
    d.sampleSize = LoadBES16(b + kSDSampleSize);
    d.sampleRate = LoadBE32(b + kSDSampleRate);
    d.sampleDataID = LoadBES16(b + kSDSampleDataID);
    d.sampleCount = LoadBES32(b + kSDSampleCount);
    d.loopStart = LoadBES32(b + kSDLoopStart);
    d.loopEnd = LoadBES32(b + kSDLoopEnd);
    d.pitchNormal = LoadBES32(b + kSDPitchNormal);
    d.pitchLow = LoadBES32(b + kSDPitchLow);
    d.pitchHigh = LoadBES32(b + kSDPitchHigh);
    return d;
}

bool RealAI(VYAtomContainer container) {
    return VYCountChildrenOfType(container, kParentAtomIsContainer, kAISampleHolderAtom) > 0 ||
           VYCountChildrenOfType(container, kParentAtomIsContainer, kAIKeyRangeAtom) > 0 ||
           VYCountChildrenOfType(container, kParentAtomIsContainer, kAIReferenceAtom) > 0;
}

// The result is 1200 * log2(seconds) in 16.16: 1 second gives 0, and half a second gives -1200
// timecents, or -78643200. The negated comparison below also catches NaN.
int32_t AITimeToTimecents(double seconds) {
    // A negative time has no logarithm: it is taken as the shortest time, as 0 is.
    if (!(seconds > 0)) return static_cast<int32_t>(0x80000000u);
    return TruncSaturate(1200.0 * std::log10(seconds) / std::log10(2.0) * 65536.0);
}

void AI_KnobToDlsArticulation(int32_t knob, int32_t v, DLSArticulationsRef art, WaveSampleInfo* info, bool* noLoop,
                              const AIDlsCalls& calls) {
    // The status is dropped, so a parameter that is refused doesn't stop the remaining knobs.
    auto set = [&](UInt32 parameter, int32_t value) { calls.setParameter(art, parameter, value); };
    auto ms = [](int32_t value) { return AITimeToTimecents(value * 0.001); };
    // One octave, 65536, becomes 12.0 semitones and is stored as 786432. Passing through float
    // limits the value to 24 significant bits.
    auto semitones = [](int32_t value) {
        const float f = static_cast<float>(value * 12.0 / 65536.0);
        return TruncSaturate(static_cast<double>(f) * 65536.0);
    };
    switch (knob) {
        case kAIKnobVolume:
        case kAIKnobLevel:
            // Each decibel counts 10 * 65536, so -6 gives -3932160, and values beyond 3276 either
            // way saturate. The instrument-wide list passes a null `info`, so this knob has an
            // effect only in a key range's own list.
            if (info) info->attenuation = Saturate(static_cast<int64_t>(v) * 655360);
            break;
        case kAIKnobAttackTime: set(kVYDLSParamEG1Attack, ms(v)); break;
        case kAIKnobDecayTime: set(kVYDLSParamEG1Decay, ms(v)); break;
        // The 16.16 fraction becomes a whole percentage, so 32768 gives 50. The product is taken
        // in 64 bits because v * 100 can overflow 32.
        case kAIKnobSustainLevel:
            set(kVYDLSParamEG1Sustain, static_cast<int32_t>((static_cast<int64_t>(v) * 100) >> 16));
            break;
        case kAIKnobReleaseTime: set(kVYDLSParamEG1Release, ms(v)); break;
        case kAIKnobLFODelay: set(kVYDLSParamLFODelay, ms(v)); break;
        case kAIKnobLFOPeriod:
        case kAIKnobVibratoPeriod: {
            if (v == 0) break;  // a period of 0 has no frequency: the parameter stays as it was
            // The period in milliseconds becomes thousandths of a hertz: 200 gives 5.0 Hz, stored
            // as 5000.
            const float hertz = static_cast<float>(1000.0 / v);
            set(knob == kAIKnobLFOPeriod ? kVYDLSParamLFOFrequency : kVYDLSParamVibratoFrequency,
                TruncSaturate(static_cast<double>(hertz) * 1000.0));
            break;
        }
        case kAIKnobLFOPitchDepth: set(kVYDLSParamLFOToPitch, semitones(v)); break;
        case kAIKnobVibratoPitchDepth: set(kVYDLSParamVibratoToPitch, semitones(v)); break;
        case kAIKnobTuning: {
            // 256 units are one semitone, so 256 gives 100 cents, stored in 16.16 as 6553600.
            const float cents = static_cast<float>(v * 100.0 / 256.0);
            set(kVYDLSParamTuning, TruncSaturate(static_cast<double>(cents) * 65536.0));
            break;
        }
        case kAIKnobVibratoDelay: set(kVYDLSParamVibratoDelay, ms(v)); break;
        case kAIKnobPan: {
            // The centre, 384, gives 0, and 512 gives 25, stored as 250. Results beyond 50 either
            // way, from values below 128 or above 640, are pinned to -500 or 500.
            const float x = static_cast<float>((static_cast<double>(v) - 384.0) * 50.0 / 256.0);
            const int32_t pan = x < -50 ? -500 : x > 50 ? 500 : TruncSaturate(static_cast<float>(x * 10.0f));
            set(kVYDLSParamPan, pan);
            break;
        }
        case kAIKnobUnloopedRelease:
        case kAIKnobPlayOnce:
            set(kVYDLSParamEG1Release, knob == kAIKnobPlayOnce ? AITimeToTimecents(40.0) : ms(v));
            // The flag outlives this call: for an instrument-wide list `info` is null, and the
            // flag is what later removes the loop from every range.
            if (noLoop) *noLoop = true;
            if (info) info->loopLength = 0;
            break;
        default: break;
    }
}

VYStatus AI_AddWaveToDlsCollection(VYAtomContainer container, const AISampleDescription& d,
                                   DLSCollectionRef collection, UInt32* outWaveID, const AIDlsCalls& calls) {
    // Cleared first, so every failure path leaves the ID at 0.
    if (outWaveID) *outWaveID = 0;
    const int64_t channels = std::max<int64_t>(d.channels, 1);  // fewer than one channel counts as one
    const int64_t samples = std::max<int32_t>(d.sampleCount, 0);
    const int64_t bytesPerSample = d.sampleSize >> 3;
    // Computed in 64 bits, where even the largest field values can't overflow. A negative sample
    // size would make the product negative, hence the floor of 0.
    const int64_t byteCount = std::max<int64_t>(bytesPerSample * samples * channels, 0);

    VYAtom data = 0;
    if (VYAtom holder = VYFindChildByID(container, kParentAtomIsContainer, kAISampleHolderAtom, d.sampleDataID, nullptr))
        data = VYFindChildByIndex(container, holder, kAISampleDataAtom, 1, nullptr);
    // Also reached when the holder exists but has no sample data child.
    if (!data) data = VYFindChildByID(container, kParentAtomIsContainer, kAISampleDataAtom, d.sampleDataID, nullptr);
    if (!data) return -1;
    int32_t atomSize = 0;
    Ptr atomData = nullptr;
    if (VYStatus err = VYGetAtomDataPtr(container, data, &atomSize, &atomData)) return err;
    const auto* bytes = reinterpret_cast<const uint8_t*>(atomData);
    // Never reads past the atom, nor past what the description asks for.
    const int64_t held = std::min<int64_t>(byteCount, std::max<int32_t>(atomSize, 0));

    const bool eightBit = d.sampleSize == 8, sixteenBit = d.sampleSize == 16;
    const bool stereo16 = sixteenBit && d.channels == 2;
    const int64_t frameBytes = eightBit ? 1 : stereo16 ? 4 : sixteenBit ? 2 : 1;
    const int64_t heldFrames = held / frameBytes;
    // A sample data atom shorter than its description: the frames it holds, then silence (at most
    // kSilentTail frames of it, so that a description that lies cannot ask for any amount of memory,
    // a sample size below 8 bits, which counts no bytes, among them).
    constexpr int64_t kSilentTail = 65536;
    // A mono 16-bit description of 100000 samples over a 2000-byte atom holds 1000 frames, so the
    // wave gets 66536 frames, not 100000.
    int64_t frames = std::min(samples / channels, heldFrames + kSilentTail);
    // Keeps frames * 4 within 32 bits for the data size below.
    frames = std::min<int64_t>(frames, std::numeric_limits<int32_t>::max() / 4);

    // At least one float is allocated, so a wave without frames still has a real buffer. This
    // function frees it only when the wave is refused.
    auto* out = static_cast<float*>(allocate_using_throw(static_cast<size_t>(std::max<int64_t>(frames, 1)) * 4));
    if (!out) return kErrMemFull;
    // Sample sizes other than 8 and 16 convert nothing and come out as silence.
    const int64_t convert = (eightBit || sixteenBit) ? std::min(frames, heldFrames) : 0;
    const bool swapped = d.dataFormat == kAIFormatSwappedTwos;
    // The index counts 16-bit samples, not frames; the stereo loop passes two per frame.
    auto sample16 = [&](int64_t i) -> double {
        const uint8_t* p = bytes + 2 * i;
        return static_cast<int16_t>(swapped ? LoadLE16(p) : LoadBE16(p));
    };
    if (eightBit) {
        for (int64_t i = 0; i < convert; ++i) {
            // Offset binary 128 becomes 0 and 0 becomes -128. Other 8-bit formats give zeros.
            const uint8_t b = bytes[i];
            out[i] = d.dataFormat == kAIFormatOffsetBinary ? static_cast<float>(b - 128.0)
                     : d.dataFormat == kAIFormatTwos       ? static_cast<float>(static_cast<int8_t>(b))
                                                           : 0.0f;
        }
    } else if (stereo16) {
        // Averages the two channels and scales by 1/256 in one factor: 256 and 768 give 1024 / 512
        // = 2.
        for (int64_t i = 0; i < convert; ++i)
            out[i] = static_cast<float>((sample16(2 * i) + sample16(2 * i + 1)) * (1.0 / 512.0));
    } else if (sixteenBit) {
        // Dividing by 256 puts 16-bit samples on the 8-bit scale, so -32768 becomes -128.
        for (int64_t i = 0; i < convert; ++i) out[i] = static_cast<float>(sample16(i) * (1.0 / 256.0));
    }
    std::fill(out + convert, out + std::max<int64_t>(frames, 1), 0.0f);

    DLSWaveRecord wave;
    wave.formatTag = 1;
    // One channel, since stereo has already been mixed down.
    wave.channels = 1;
    // Keeps the whole hertz of the 16.16 rate and drops the fraction.
    wave.samplesPerSecond = d.sampleRate >> 16;
    wave.averageBytesPerSecond = wave.samplesPerSecond * static_cast<UInt32>(std::max<int64_t>(bytesPerSample, 0));
    wave.blockAlign = 1;
    wave.bitsPerSample = 32;
    wave.data = reinterpret_cast<Ptr>(out);
    wave.dataSize = static_cast<UInt32>(frames * 4);
    UInt32 id = 0;
    const SInt16 err = calls.newWave(collection, &wave, &id);
    if (err != kErrNone) {
        sonorelservices_deallocate(out);  // a refused wave leaves its buffer the caller's
        return err;
    }
    if (outWaveID) *outWaveID = id;
    return kErrNone;
}

VYStatus AI_KeyRangesToDlsRegions(VYAtomContainer container, DLSCollectionRef collection, DLSInstrumentRef instrument,
                                  bool noLoop, const AIDlsCalls& calls) {
    const int16_t n = VYCountChildrenOfType(container, kParentAtomIsContainer, kAIKeyRangeAtom);
    for (int16_t i = 1; i <= n; ++i) {
        const VYAtom range = VYFindChildByIndex(container, kParentAtomIsContainer, kAIKeyRangeAtom, i, nullptr);
        if (!range) continue;
        const VYAtom sdsc = VYFindChildByIndex(container, range, kAISampleDescriptionAtom, 1, nullptr);
        if (!sdsc) continue;
        uint8_t raw[kAISampleDescriptionSize];
        // A failure here leaves the regions of earlier ranges in the instrument.
        if (VYStatus err = VYCopyAtomDataToPtr(container, sdsc, false, sizeof raw, raw, nullptr)) return err;
        const AISampleDescription d = ReadAISampleDescription(raw);

        UInt32 waveID = 0;
        // A missing or refused wave doesn't end the loop: the range still gets its region, only
        // without a wave link.
        const bool haveWave = AI_AddWaveToDlsCollection(container, d, collection, &waveID, calls) == kErrNone;

        const int32_t channels = std::max<int16_t>(d.channels, 1);
        WaveSampleInfo info;
        info.unityNote = static_cast<SInt16>(d.pitchNormal);
        info.fineTune = 0;
        info.attenuation = 0;
        info.options = 0;
        info.reserved = 0;
        // Loops outside the frames, or ending before they start, play no loop.
        const int64_t frames = static_cast<int64_t>(std::max<int32_t>(d.sampleCount, 0)) / channels;
        // Loop points and the sample count cover all channels, so they are divided down to frames.
        // In stereo, 2000 samples looping from 400 to 1600 give 1000 frames, a loop start of 200
        // and a length of 600.
        if (d.loopStart >= 0 && d.loopEnd >= d.loopStart && d.loopEnd / channels <= frames) {
            info.loopStart = static_cast<UInt32>(d.loopStart / channels);
            info.loopLength = static_cast<UInt32>((static_cast<int64_t>(d.loopEnd) - d.loopStart) / channels);
        } else {
            info.loopStart = 0;
            info.loopLength = 0;
        }
        DLSRegionHeader header;
        header.keyLow = static_cast<UInt16>(d.pitchLow);
        header.keyHigh = static_cast<UInt16>(d.pitchHigh);
        header.velocityLow = 0;
        header.velocityHigh = 127;
        header.options = 0;
        header.keyGroup = 0;
        header.layer = 0;
        DLSWaveLink link;
        link.options = 0;
        link.phaseGroup = 0;
        link.channel = 1;
        link.tableIndex = waveID;

        DLSRegionRef region = 0;
        calls.newRegion(instrument, &region);
        calls.setRegionHeader(region, &header);
        DLSArticulationsRef articulations = 0;
        calls.regionArticulations(region, &articulations);
        bool rangeNoLoop = false;
        // Knobs run after `info` has its defaults, since they may change its attenuation and loop
        // length, and before it is handed to the region.
        if (VYAtom knobs = VYFindChildByIndex(container, range, kAIKnobListAtom, 1, nullptr))
            ApplyKnobList(container, knobs, articulations, &info, &rangeNoLoop, calls);
        // Either the instrument's list or the range's own can remove the loop; neither can restore
        // it.
        if (noLoop || rangeNoLoop) info.loopLength = 0;
        calls.setWaveSampleInfo(region, &info);
        if (haveWave) calls.setWaveLink(region, &link);  // a wave that was not made is not linked
    }
    return kErrNone;
}

VYStatus AddAtomicInstrumentToDlsCollection(VYAtomContainer container, DLSCollectionRef collection,
                                            DLSInstrumentRef* outInstrument, const AIDlsCalls& calls) {
    if (outInstrument) *outInstrument = 0;
    uint8_t tone[kToneDescriptionSize];
    const VYAtom toneAtom = VYFindChildByIndex(container, kParentAtomIsContainer, kAIToneAtom, 1, nullptr);
    int32_t toneSize = 0;
    // The tone is read before anything is created, so a container without a usable one adds
    // nothing to the collection.
    if (!toneAtom || VYCopyAtomDataToPtr(container, toneAtom, false, sizeof tone, tone, &toneSize) != kErrNone)
        return kErrMusicBadInstrument;
    DLSInstrumentRef instrument = 0;
    if (VYStatus err = calls.newInstrument(collection, &instrument)) return err;
    // fetch_add returns the value before the increment, so the first instrument gets locale 0. The
    // number is taken only once the instrument exists, so a failed creation uses none up.
    const uint32_t counter = gLocaleCounter.fetch_add(1);
    calls.setLocale(instrument, counter - 1, kAILocaleBank);
    DLSInfoRef info = 0;
    char name[32];
    ToneInstrumentName(tone, name);
    if (calls.getInfo(instrument, &info) == kErrNone) calls.infoAdd(info, FourCC("INAM"), name);

    DLSArticulationsRef articulations = 0;
    calls.instrumentArticulations(instrument, &articulations);
    bool noLoop = false;
    // Runs before the key ranges because they need its play-once flag.
    if (VYAtom knobs = VYFindChildByIndex(container, kParentAtomIsContainer, kAIKnobListAtom, 1, nullptr))
        ApplyKnobList(container, knobs, articulations, nullptr, &noLoop, calls);
    // The status is dropped: if a range fails, the instrument is still returned with the regions
    // made so far.
    AI_KeyRangesToDlsRegions(container, collection, instrument, noLoop, calls);
    if (outInstrument) *outInstrument = instrument;
    return kErrNone;
}

}  // namespace music
