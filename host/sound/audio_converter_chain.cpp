// The audio converter's stages after decoding: mixing, resampling (libsamplerate, loaded
// when the first converter that resamples is built) and the output, linear PCM or an
// encoder's packets. Every stage works on interleaved 32-bit float.
#include "host/sound/audio_converter_chain.h"

#include <samplerate.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/core/system_library.h"
#include "host/interfaces/sound_glue.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/channel_layout.h"
#include "host/sound/pcm_convert.h"

namespace {

// One list feeds both the struct's members and the lookup rows in Samplerate(), so a libsamplerate
// function added here is declared and resolved together and the two cannot drift apart.
#define CHAIN_SAMPLERATE_FUNCTIONS(X) X(src_new) X(src_delete) X(src_process) X(src_reset) X(src_is_valid_ratio)
struct ChainSamplerate {
    CHAIN_SAMPLERATE_FUNCTIONS(VY_LIBRARY_MEMBER)
};

// Calling this is what brings the library in, so callers look first: the destructor and Restart
// test for a resampler, and the ratio checks run when the two rates differ. A chain that keeps its
// input rate gets by without it.
const ChainSamplerate& Samplerate() {
    return VYRequiredLibrary<ChainSamplerate>("libsamplerate.so.0", [](ChainSamplerate& t) {
        return std::vector<VYLibraryFunction>{CHAIN_SAMPLERATE_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

// Each level is the lower bound of a band, so a value between two levels gets the lower one's
// converter: one less than High gives the medium sinc, and below Low it is linear interpolation.
// SetResamplerQuality compares these results to see whether a new quality needs a new converter.
int ConverterForQuality(UInt32 quality) {
    if (quality >= kSonorelConverterQuality_High) return SRC_SINC_BEST_QUALITY;
    if (quality >= kSonorelConverterQuality_Medium) return SRC_SINC_MEDIUM_QUALITY;
    if (quality >= kSonorelConverterQuality_Low) return SRC_SINC_FASTEST;
    return SRC_LINEAR;
}

// Frames each stage asks of the one before it at a time.
constexpr UInt32 kChunkFrames = 1024;

// The format the stages exchange: what the decoder is asked to produce and what an encoder is
// initialized to take. The buffer arithmetic below counts 4 bytes per sample, so a stereo frame is
// 8 bytes; a change here has to be matched there.
AudioStreamBasicDescription FloatFormat(Float64 rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = kSonorelFormatFlagsCanonical;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = f.mBytesPerPacket = 4 * channels;
    return f;
}

// The stages' settings ('acps'): each parameter's values as the strings a user picks among, and
// the property value each one sets.
struct SettingsParameter {
    // ApplySettings compares this pointer with kQualityKey and kBitRateKey by address, so it has
    // to be set from those constants and not from an equal literal.
    const char* key;
    const char* name;
    const char* summary;
    // Runs parallel to `settings`: entry i of one belongs to entry i of the other, and `current`
    // indexes both.
    std::vector<std::string> values;
    std::vector<UInt32> settings;  // per value: the quality, or the bit rate
    size_t current = 0;
};
struct SettingsStage {
    const char* converter;
    std::vector<SettingsParameter> parameters;
};

// These names and keys go out as text in the settings array and are matched as text on the way
// back in. Once matched, ApplySettings works with the pointers themselves, so each constant must
// remain the one object used for its name.
constexpr const char* kSampleRateStage = "SampleRateConverter";
constexpr const char* kCodecStage = "CodecConverter";
constexpr const char* kQualityKey = "Quality";
constexpr const char* kBitRateKey = "Bit Rate";

// The resampler's four converters, by the least 'srcq' that picks each.
SettingsParameter ResamplerQuality(UInt32 quality) {
    SettingsParameter p{kQualityKey, "Quality", "The sample rate converter's quality", {"Minimum", "Low", "Medium", "High"},
                        {kSonorelConverterQuality_Min, kSonorelConverterQuality_Low,
                         kSonorelConverterQuality_Medium, kSonorelConverterQuality_High}};
    // A quality between two levels shows as the lower one, the same banding as
    // ConverterForQuality. Picking that entry again therefore sets the level's own value but keeps
    // the same libsamplerate converter.
    p.current = quality >= kSonorelConverterQuality_High     ? 3
                : quality >= kSonorelConverterQuality_Medium ? 2
                : quality >= kSonorelConverterQuality_Low    ? 1
                                                           : 0;
    return p;
}

// The lossless encoders' effort ('cdqu'): how hard they look for the smallest packets.
SettingsParameter CodecQuality(UInt32 quality) {
    SettingsParameter p{kQualityKey, "Quality", "How hard the encoder works for smaller packets", {"Good", "Better", "Best"},
                        {kSonorelConverterQuality_Low, kSonorelConverterQuality_Medium, kSonorelConverterQuality_High}};
    // Three choices cover the whole range, so anything under Medium, even under Low, shows as the
    // first.
    p.current = quality >= kSonorelConverterQuality_High ? 2 : quality >= kSonorelConverterQuality_Medium ? 1 : 0;
    return p;
}

// The encoder's bit rates, named in kbit/s: AMR's eight modes, or AAC's choices; the one in
// force joins them when it is none of them.
SettingsParameter BitRateParameter(SonorelFormatID format, UInt32 bitRate) {
    static constexpr UInt32 kRates[] = {8, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    SettingsParameter p{kBitRateKey, "Bit Rate", "The encoded stream's bits per second", {}, {}};
    std::vector<UInt32> rates;
    if (format == kSonorelFormatAMR) {
        rates.assign(std::begin(kAMRBitRates), std::end(kAMRBitRates));
    } else {
        for (UInt32 k : kRates)
            rates.push_back(k * 1000);
    }
    // The list stays in ascending order, which upper_bound needs. With AAC's choices a rate of
    // 100000 goes between 96000 and 112000, at index 12.
    if (std::find(rates.begin(), rates.end(), bitRate) == rates.end())
        rates.insert(std::upper_bound(rates.begin(), rates.end(), bitRate), bitRate);
    for (UInt32 r : rates) {
        char text[16];
        // Whole kilobits print without decimals, others with three: 128000 becomes "128" and 12200
        // becomes "12.200". PickedValue finds a choice by this exact text, so both directions
        // depend on the one spelling.
        if (r % 1000 == 0) {
            std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(r / 1000));
        } else {
            std::snprintf(text, sizeof text, "%.3f", r / 1000.0);
        }
        p.values.emplace_back(text);
        p.settings.push_back(r);
    }
    // The search cannot miss, since the rate in force was added above when the list lacked it.
    p.current = static_cast<size_t>(std::find(rates.begin(), rates.end(), bitRate) - rates.begin());
    return p;
}

// The caller owns the string and has to release it or pass it to SetOwned.
BKStringRef NewString(const char* text) {
    return BKStringCreateWithCString(nullptr, text, kBKStringEncodingUTF8);
}

// Takes over the caller's reference to `value`, which is released here even when the key could not
// be made and nothing was stored. That lets a freshly made object be passed straight in, but the
// caller must not release it or use its pointer as an owner afterwards.
void SetOwned(BKMutableDictionaryRef dict, const char* key, BKTypeRef value) {
    BKStringRef k = NewString(key);
    if (k && value) BKDictionarySetValue(dict, k, value);
    BKRelease(k);
    BKRelease(value);
}

BKNumberRef NewNumber(SInt32 v) {
    return BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
}

// Builds the array of dictionaries a client reads, edits and hands back to ApplySettings. The
// result belongs to the caller; null means a container could not be made. A stage that lacks its
// containers fails the whole array, while a parameter that lacks its own is left out.
BKArrayRef NewSettingsArray(const std::vector<SettingsStage>& stages) {
    BKMutableArrayRef array = BKArrayCreateMutable(nullptr, 0);
    if (!array) return nullptr;
    for (const SettingsStage& stage : stages) {
        BKMutableDictionaryRef dict = BKDictionaryCreateMutable(nullptr, 0);
        BKMutableArrayRef parameters = BKArrayCreateMutable(nullptr, 0);
        // Either of the two may exist when the other failed, so both are released along with the
        // array built so far.
        if (!dict || !parameters) {
            BKRelease(dict);
            BKRelease(parameters);
            BKRelease(array);
            return nullptr;
        }
        SetOwned(dict, "converter", NewString(stage.converter));
        for (const SettingsParameter& p : stage.parameters) {
            BKMutableDictionaryRef pd = BKDictionaryCreateMutable(nullptr, 0);
            BKMutableArrayRef values = BKArrayCreateMutable(nullptr, 0);
            if (pd && values) {
                for (const std::string& v : p.values) {
                    BKStringRef s = NewString(v.c_str());
                    if (s) BKArrayAppendValue(values, s);
                    BKRelease(s);
                }
                SetOwned(pd, "key", NewString(p.key));
                SetOwned(pd, "name", NewString(p.name));
                SetOwned(pd, "summary", NewString(p.summary));
                SetOwned(pd, "hint", NewNumber(0));
                SetOwned(pd, "available values", values);
                // SetOwned has already given up this reference; without clearing the pointer the
                // release below the block would drop it a second time.
                values = nullptr;
                SetOwned(pd, "current value", NewNumber(static_cast<SInt32>(p.current)));
                BKArrayAppendValue(parameters, pd);
            }
            BKRelease(values);
            BKRelease(pd);
        }
        SetOwned(dict, "parameters", parameters);
        BKArrayAppendValue(array, dict);
        BKRelease(dict);
    }
    return array;
}

// The dictionary's value for `key` when it is of the type asked, else null.
BKTypeRef ValueOfType(BKTypeRef dict, const char* key, BKTypeID type) {
    if (BKGetTypeID(dict) != BKDictionaryGetTypeID()) return nullptr;
    BKStringRef k = NewString(key);
    // The value is borrowed from the dictionary: callers do not release it and use it while the
    // dictionary is still held.
    BKTypeRef v = k ? BKDictionaryGetValue(static_cast<BKDictionaryRef>(dict), k) : nullptr;
    BKRelease(k);
    return BKGetTypeID(v) == type ? v : nullptr;
}

// Text that does not fit the 64-byte buffer, terminator included, counts as no match. The names
// and keys compared here are far shorter.
bool StringIs(BKTypeRef value, const char* text) {
    if (BKGetTypeID(value) != BKStringGetTypeID()) return false;
    char buffer[64];
    return BKStringGetCString(static_cast<BKStringRef>(value), buffer, sizeof buffer, kBKStringEncodingUTF8) &&
           std::strcmp(buffer, text) == 0;
}

// The index among `ours` of the value a parameter dictionary picks; -1 when it picks none of them.
long PickedValue(BKTypeRef parameter, const SettingsParameter& ours) {
    // A missing, non-numeric or negative index picks nothing, which ApplySettings turns into an
    // error.
    const auto* current = static_cast<BKNumberRef>(ValueOfType(parameter, "current value", BKNumberGetTypeID()));
    SInt64 index = -1;
    if (!current || !BKNumberGetValue(current, kBKNumberSInt64Type, &index) || index < 0) return -1;
    const auto* values = static_cast<BKArrayRef>(ValueOfType(parameter, "available values", BKArrayGetTypeID()));
    // Without a list of its own the dictionary's index is taken as one into our list, after a
    // range check.
    if (!values) return index < static_cast<SInt64>(ours.values.size()) ? static_cast<long>(index) : -1;
    if (index >= BKArrayGetCount(values)) return -1;
    // The index counts in the client's list, which may be shortened or reordered, so the choice is
    // carried over by its text. Given "96" and "128" with index 1, the text is "128", which is
    // index 13 among AAC's standard choices.
    BKTypeRef picked = BKArrayGetValueAtIndex(values, static_cast<BKIndex>(index));
    std::string text;
    if (BKGetTypeID(picked) == BKStringGetTypeID()) {
        char buffer[64];
        if (!BKStringGetCString(static_cast<BKStringRef>(picked), buffer, sizeof buffer, kBKStringEncodingUTF8))
            return -1;
        text = buffer;
    } else if (BKGetTypeID(picked) == BKNumberGetTypeID()) {
        // A client may list numbers instead of strings; 128 is matched as "128". Fractional rates
        // such as "12.200" have to come as strings, because the number is read as an integer.
        SInt64 n = 0;
        if (!BKNumberGetValue(static_cast<BKNumberRef>(picked), kBKNumberSInt64Type, &n)) return -1;
        text = std::to_string(n);
    } else {
        return -1;
    }
    // A text that is not among our values is refused and not rounded to a neighbour.
    const auto found = std::find(ours.values.begin(), ours.values.end(), text);
    return found == ours.values.end() ? -1 : static_cast<long>(found - ours.values.begin());
}

// Makes a layout that is a bare tag with no channel descriptions: the vector starts zeroed, so the
// fields other than the tag are 0. The bytes own the storage, so the caller keeps the vector alive
// while it uses the layout.
std::vector<uint8_t> TagLayout(AudioChannelLayoutTag tag) {
    std::vector<uint8_t> bytes(SonorelChannelLayoutSize(0));
    auto* layout = reinterpret_cast<AudioChannelLayout*>(bytes.data());
    layout->mChannelLayoutTag = tag;
    return bytes;
}

}  // namespace

// One conversion in progress, worked by pulling: ConverterChainFill asks for output, Frames asks
// Mixed, Mixed asks Decoded, and Decoded runs the inner converter, which reaches the client
// through Trampoline. Mixing comes before resampling, so the resampler runs at the output's
// channel count. Each stage keeps what it could not pass on, so a stream may be drawn in fills of
// any size; Restart drops those leftovers. Nothing here locks, so fills and property changes on
// one chain must not overlap.
class ConverterChain {
  public:
    ~ConverterChain() {
        AudioConverterDispose(decode);
        CloseComponent(encoder);
        // The test also keeps a chain that made no resampler from asking for the library just to
        // be destroyed.
        if (resampler) Samplerate().src_delete(resampler);
    }

    // The converter the client knows; its input callback is given this one and not the inner
    // `decode`.
    SonorelConverterRef owner = nullptr;
    AudioStreamBasicDescription input{};
    AudioStreamBasicDescription output{};
    UInt32 inChannels = 0;
    UInt32 outChannels = 0;

    // Decoding: the input as interleaved float at its own rate and channel count.
    SonorelConverterRef decode = nullptr;
    SonorelConverterComplexInputDataProc clientProc = nullptr;  // the fill's, while one runs
    void* clientUser = nullptr;
    // Stays set after the client reports its end, so later fills do not call the client again
    // until a restart.
    bool decodeEnded = false;

    // Mixing: gains[in * outChannels + out], or the channel map.
    bool mixReady = false;
    // Meaningful once BuildMix has run. When it is false the two channel counts are equal, which
    // is what lets Mixed decode straight into its caller's buffer.
    bool mixing = false;
    std::vector<float> gains;
    // Per output channel, the input channel it copies, or -1 for silence. When it is not empty it
    // takes precedence over both layouts.
    std::vector<SInt32> channelMap;
    // Whole AudioChannelLayout blocks held as bytes; empty means the client set none and the
    // channel count alone decides.
    std::vector<uint8_t> inLayout, outLayout;
    std::vector<float> unmixed;

    // Resampling.
    bool resampling = false;
    // Made by the first fill that resamples, and made again after a quality change has deleted it.
    SRC_STATE* resampler = nullptr;
    UInt32 quality = kSonorelConverterQuality_High;
    // Output rate over input rate, the way round libsamplerate expects: 44100 to 48000 is about
    // 1.088, so 1024 frames in give roughly 1114 out.
    double ratio = 1.0;
    std::vector<float> pending;  // mixed frames the resampler has yet to take
    // Counted in frames, not samples: the frames from pendingUsed up to pendingFrames are still to
    // be resampled.
    size_t pendingFrames = 0, pendingUsed = 0;
    bool pendingEnded = false;

    // Output.
    bool pcmOut = false;
    PCMShape shape;
    FloatToPCMKernel pack = nullptr;
    // Set when integer input goes to integer output; handed to the packing kernel.
    bool truncate = false;
    ComponentInstance encoder = nullptr;
    // Stays at least 1, since ReadEncoderShape ignores a zero; FillEncoded multiplies by it to
    // work out how much input to fetch.
    UInt32 framesPerPacket = 1;
    UInt32 largestPacket = 0;
    bool variablePackets = false;
    // The encoder has been told there is no more input; it may still hold packets, which later
    // fills go on collecting.
    bool endSent = false;
    UInt32 codecQuality = kSonorelConverterQuality_Medium;
    bool rateFromEncoder = false;  // 'ajsr' was set to 0
    // 16-bit interleaved PCM to the host's own G.711 encoder: each sample coded from its bits by
    // the encoder's table, straight from the client's buffer, while nothing mixes or resamples.
    const uint8_t* directCodes = nullptr;
    bool directSwap = false;  // the input's order is not this machine's
    bool directEnded = false;
    // Points into memory the client supplied, not a copy, so it relies on the client leaving that
    // buffer alone until it is next called for input.
    const uint8_t* directHeld = nullptr;  // the client's frames not yet coded
    UInt32 directHeldFrames = 0;
    // Once set, FillDirect is out of use until Restart, even if the conditions for it hold again.
    bool stagesStarted = false;
    std::vector<uint8_t> compressionCookie;
    std::vector<float> work;

    // The input callback of the inner converter, with the chain as its user pointer. It serves
    // frames left over from FillDirect before it calls the client, so none are skipped or
    // reordered when the stages take over.
    static VYStatus Trampoline(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* data,
                               SonorelStreamPacketDescription** descriptions, void* user) {
        auto* self = static_cast<ConverterChain*>(user);
        if (self->directHeldFrames) {  // frames the direct path held, when the stages take over
            // The held frames are 16-bit samples, so 300 stereo frames are handed over as 1200
            // bytes. The count may differ from what was asked for.
            data->mBuffers[0] = SonorelBuffer{self->inChannels, self->directHeldFrames * 2 * self->inChannels,
                                              const_cast<uint8_t*>(self->directHeld)};
            *ioPackets = self->directHeldFrames;
            if (descriptions) *descriptions = nullptr;
            // Cleared once handed over, so the next call goes on to the client.
            self->directHeld = nullptr;
            self->directHeldFrames = 0;
            return kErrNone;
        }
        return self->clientProc(self->owner, ioPackets, data, descriptions, self->clientUser);
    }

    VYStatus BuildMix();
    VYStatus OpenEncoder(UInt32 classCount, const SonorelClassDescription* classes);
    VYStatus SetOutputRate(Float64 requested);
    std::vector<SettingsStage> Settings() const;
    VYStatus ApplySettings(BKArrayRef settings);
    void Restart();
    void ReadEncoderShape();
    void SetResamplerQuality(UInt32 value);
    void SetCodecQuality(UInt32 value);
    VYStatus Decoded(float* dst, UInt32 want, UInt32& got);
    VYStatus Mixed(float* dst, UInt32 want, UInt32& got);
    VYStatus Frames(float* dst, UInt32 want, UInt32& got);
    VYStatus FillPCM(UInt32* ioFrames, AudioBufferList* out);
    VYStatus FillDirect(UInt32* ioPackets, AudioBufferList* out);
    VYStatus FillEncoded(UInt32* ioPackets, AudioBufferList* out, SonorelStreamPacketDescription* descriptions);
};

// The class is defined in this source file, so code that sees just its declaration can free a
// chain through here.
void DeleteConverterChain(ConverterChain* chain) {
    delete chain;
}

VYStatus ConverterChain::BuildMix() {
    // The result is kept until a new map or layout clears mixReady. Frames calls this on each
    // pass, so the early return keeps it cheap.
    if (mixReady) return kErrNone;
    mixReady = true;
    gains.assign(static_cast<size_t>(inChannels) * outChannels, 0.0f);
    // With a map Mixed copies channels directly, so the zeroed gains are not read.
    if (!channelMap.empty()) {
        mixing = true;
        return kErrNone;
    }
    // Equal counts with no layout on either side need no matrix, and the system is not asked for
    // one.
    if (inChannels == outChannels && inLayout.empty() && outLayout.empty()) {
        mixing = false;
        return kErrNone;
    }
    // When one side has a layout, or the counts differ, a side without one is described by the tag
    // for its channel count, so the mix map gets two layouts to relate.
    const std::vector<uint8_t> in = inLayout.empty() ? TagLayout(UnmarkedAudioLayoutTag(inChannels)) : inLayout;
    const std::vector<uint8_t> out =
        outLayout.empty() ? TagLayout(UnmarkedAudioLayoutTag(outChannels)) : outLayout;
    const AudioMixMapLayouts layouts{reinterpret_cast<const AudioChannelLayout*>(in.data()),
                                     reinterpret_cast<const AudioChannelLayout*>(out.data())};
    UInt32 size = 0;
    // The size must be exactly one float per input and output pair before anything is written into
    // `gains`: 6 channels to 2 is 12 floats, 48 bytes. A different size leads to the plain mapping
    // below.
    if (AudioFormatGetPropertyInfo(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size) == kErrNone &&
        size == gains.size() * sizeof(float) &&
        AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size, gains.data()) ==
            kErrNone) {
        // A matrix with 1 on the diagonal and 0 elsewhere changes nothing, so mixing stays off and
        // the samples pass through without a copy. It also keeps the direct G.711 path open.
        bool identity = inChannels == outChannels;
        for (UInt32 i = 0; i < inChannels && identity; ++i)
            for (UInt32 o = 0; o < outChannels && identity; ++o)
                identity = gains[static_cast<size_t>(i) * outChannels + o] == (i == o ? 1.0f : 0.0f);
        mixing = !identity;
        return kErrNone;
    }
    // Layouts the mix map cannot relate: channel for channel, a mono input to every output.
    for (UInt32 o = 0; o < outChannels; ++o) {
        // Mono to stereo sets both gains to 1. With 2 in and 4 out, outputs 2 and 3 keep zero
        // gains and are silent; with 3 in and 2 out the third input is dropped.
        const UInt32 i = inChannels == 1 ? 0 : o;
        if (i < inChannels) gains[static_cast<size_t>(i) * outChannels + o] = 1.0f;
    }
    // With equal counts the mapping is the identity, so the work is skipped.
    mixing = inChannels != outChannels;
    return kErrNone;
}

// Up to `want` frames of the input, decoded; fewer with kErrNone only at its end.
VYStatus ConverterChain::Decoded(float* dst, UInt32 want, UInt32& got) {
    got = 0;
    // One fill of the inner converter may give less than was asked, so this repeats until the
    // request is met or a fill gives nothing.
    while (got < want && !decodeEnded) {
        alignas(AudioBufferList) uint8_t listBytes[SonorelBufferListSize(1)];
        auto* list = reinterpret_cast<AudioBufferList*>(listBytes);
        list->mNumberBuffers = 1;
        list->mBuffers[0] = SonorelBuffer{inChannels, (want - got) * 4 * inChannels,
                                        dst + static_cast<size_t>(got) * inChannels};
        UInt32 n = want - got;
        const VYStatus err = AudioConverterFillComplexBuffer(decode, Trampoline, this, &n, list, nullptr);
        // Counted before the error is looked at, so frames that came with an error still reach the
        // caller.
        got += n;
        if (err) return err;
        // Zero frames without an error is the end of the input; a short but non-empty answer is
        // not.
        if (n == 0) decodeEnded = true;
    }
    return kErrNone;
}

VYStatus ConverterChain::Mixed(float* dst, UInt32 want, UInt32& got) {
    // Safe in size because an unmixed chain has equal channel counts, so a frame takes the same
    // room in `dst` as it does decoded.
    if (!mixing) return Decoded(dst, want, got);
    got = 0;
    unmixed.resize(static_cast<size_t>(kChunkFrames) * inChannels);
    while (got < want) {
        UInt32 n = 0;
        // At most 1024 frames go through `unmixed` at a time. An error does not skip the mixing
        // below: the frames that came with it are mixed and counted first.
        const VYStatus err = Decoded(unmixed.data(), std::min(want - got, kChunkFrames), n);
        float* out = dst + static_cast<size_t>(got) * outChannels;
        for (UInt32 f = 0; f < n; ++f) {
            const float* in = unmixed.data() + static_cast<size_t>(f) * inChannels;
            float* o = out + static_cast<size_t>(f) * outChannels;
            // A map of {1, 0} swaps a stereo pair; an entry of -1 writes silence.
            if (!channelMap.empty()) {
                for (UInt32 c = 0; c < outChannels; ++c)
                    o[c] = channelMap[c] >= 0 ? in[channelMap[c]] : 0.0f;
                continue;
            }
            if (outChannels == 2) {  // the common fold-down, the two sums kept in registers
                float l = 0.0f, r = 0.0f;
                for (UInt32 i = 0; i < inChannels; ++i) {
                    // The matrix has one row per input, so with two outputs input i owns entries
                    // 2i and 2i + 1: input 2 adds to the left by gains[4] and to the right by
                    // gains[5].
                    l += in[i] * gains[2 * i];
                    r += in[i] * gains[2 * i + 1];
                }
                o[0] = l;
                o[1] = r;
                continue;
            }
            // The loops below add into the output, which must start from silence because the
            // buffer holds old data.
            std::fill(o, o + outChannels, 0.0f);
            for (UInt32 i = 0; i < inChannels; ++i) {
                const float* row = gains.data() + static_cast<size_t>(i) * outChannels;
                for (UInt32 c = 0; c < outChannels; ++c)
                    o[c] += in[i] * row[c];
            }
        }
        got += n;
        if (err) return err;
        if (n == 0) break;
    }
    return kErrNone;
}

// Up to `want` frames at the output's rate and channel count; fewer with kErrNone only at the end.
VYStatus ConverterChain::Frames(float* dst, UInt32 want, UInt32& got) {
    // Comes first because Mixed reads `mixing`, which a new map or layout may have made out of
    // date since the last fill.
    if (VYStatus err = BuildMix()) return err;
    if (!resampling) return Mixed(dst, want, got);
    got = 0;
    if (!resampler) {
        int error = 0;
        // Made at the output's channel count because the frames have already been mixed when they
        // get here.
        resampler = Samplerate().src_new(ConverterForQuality(quality), static_cast<int>(outChannels), &error);
        if (!resampler) return kErrMemFull;
    }
    pending.resize(static_cast<size_t>(kChunkFrames) * outChannels);
    while (got < want) {
        // New input is fetched once the last chunk is used up, so `pending` can be overwritten
        // from its start. What a fill leaves in it is used first by the next one.
        if (pendingUsed == pendingFrames && !pendingEnded) {
            UInt32 n = 0;
            const VYStatus err = Mixed(pending.data(), kChunkFrames, n);
            pendingFrames = n;
            pendingUsed = 0;
            if (err) return err;  // the frames it gave wait for the next fill
            // Mixed returns a short chunk without an error just at the end of the input, so short
            // here means finished. The error return above has to come first, or a failed read
            // would end the stream.
            if (n < kChunkFrames) pendingEnded = true;
        }
        SRC_DATA d{};
        d.data_in = pending.data() + pendingUsed * outChannels;
        d.input_frames = static_cast<long>(pendingFrames - pendingUsed);
        d.data_out = dst + static_cast<size_t>(got) * outChannels;
        d.output_frames = static_cast<long>(want - got);
        // Tells the resampler to give out the tail it holds back for its filter; without it the
        // last frames of the stream would be lost.
        d.end_of_input = pendingEnded ? 1 : 0;
        d.src_ratio = ratio;
        if (Samplerate().src_process(resampler, &d) != 0) return kErrParam;
        pendingUsed += static_cast<size_t>(d.input_frames_used);
        got += static_cast<UInt32>(d.output_frames_gen);
        // After the end of the input the loop goes on while the resampler still produces, and
        // stops when it neither takes nor gives anything.
        if (d.output_frames_gen == 0 && d.input_frames_used == 0 && pendingEnded) break;
    }
    return kErrNone;
}

// Delivers PCM in the client's shape: one buffer when interleaved, otherwise one per output
// channel. On return the byte sizes and the frame count tell what was written, including when an
// error cut the fill short.
VYStatus ConverterChain::FillPCM(UInt32* ioFrames, AudioBufferList* out) {
    const UInt32 wantedIn = *ioFrames;
    *ioFrames = 0;
    const bool interleaved = shape.interleaved;
    const UInt32 buffers = interleaved ? 1 : outChannels;
    if (out->mNumberBuffers != buffers) return kErrParam;
    const UInt32 sampleBytes = shape.bytesPerSample;
    // In a non-interleaved buffer a frame is a single sample. A 4096-byte buffer holds 1024 frames
    // of interleaved 16-bit stereo, but 2048 frames of one 16-bit channel.
    const UInt32 frameBytes = interleaved ? sampleBytes * outChannels : sampleBytes;
    UInt32 capacity = UINT32_MAX;
    for (UInt32 b = 0; b < buffers; ++b) {
        if (!out->mBuffers[b].mData) return kErrParam;
        // The smallest buffer sets the limit, since the channels advance together.
        capacity = std::min(capacity, out->mBuffers[b].mDataByteSize / frameBytes);
    }
    const UInt32 wanted = std::min(wantedIn, capacity);
    work.resize(static_cast<size_t>(kChunkFrames) * outChannels);
    UInt32 produced = 0;
    VYStatus status = kErrNone;
    // Interleaved float of this machine's order is what the stages make: straight into the buffer.
    const bool native = interleaved && shape.isFloat && sampleBytes == 4 &&
                        shape.bigEndian == (std::endian::native == std::endian::big);
    while (native && produced < wanted) {
        UInt32 n = 0;
        // The whole remainder is asked for at once, because nothing has to pass through `work`.
        status = Frames(static_cast<float*>(out->mBuffers[0].mData) + static_cast<size_t>(produced) * outChannels,
                        wanted - produced, n);
        produced += n;
        if (status || n == 0) break;
    }
    while (!native && produced < wanted) {
        UInt32 n = 0;
        // Limited to the 1024 frames `work` holds. Frames that arrive with an error are still
        // packed before the loop stops.
        status = Frames(work.data(), std::min(wanted - produced, kChunkFrames), n);
        for (UInt32 c = 0; c < outChannels; ++c) {
            uint8_t* base = static_cast<uint8_t*>(out->mBuffers[interleaved ? 0 : c].mData);
            // For interleaved 16-bit stereo with 1024 frames done, channel 1 starts at byte (1024
            // * 2 + 1) * 2 = 4098.
            void* at = interleaved ? base + (static_cast<size_t>(produced) * outChannels + c) * sampleBytes
                                   : base + static_cast<size_t>(produced) * sampleBytes;
            // Packs one channel per call: the source steps over the other channels of `work`, and
            // the destination steps by the channel count or by 1, depending on whether it is
            // interleaved.
            pack(work.data() + c, outChannels, at, interleaved ? outChannels : 1, n, truncate);
        }
        produced += n;
        if (status || n == 0) break;
    }
    for (UInt32 b = 0; b < buffers; ++b)
        out->mBuffers[b].mDataByteSize = produced * frameBytes;
    *ioFrames = produced;
    return status;
}

// Codes the client's 16-bit samples by table lookup, one byte each, without the decoder or the
// encoder seeing them. A packet here is one frame, so packet and frame counts are the same.
VYStatus ConverterChain::FillDirect(UInt32* ioPackets, AudioBufferList* out) {
    const UInt32 wanted = *ioPackets;
    *ioPackets = 0;
    if (out->mNumberBuffers != 1 || !out->mBuffers[0].mData) return kErrParam;
    const UInt32 ch = outChannels;
    // Each coded frame takes one byte per channel.
    const UInt32 want = std::min(wanted, out->mBuffers[0].mDataByteSize / ch);
    auto* dst = static_cast<uint8_t*>(out->mBuffers[0].mData);
    UInt32 produced = 0;
    VYStatus status = kErrNone;
    while (produced < want) {
        if (directHeldFrames == 0) {
            if (directEnded) break;
            alignas(AudioBufferList) uint8_t listBytes[SonorelBufferListSize(1)];
            auto* list = reinterpret_cast<AudioBufferList*>(listBytes);
            list->mNumberBuffers = 1;
            // The buffer goes out empty: the client points it at its own memory, which is read in
            // place.
            list->mBuffers[0] = SonorelBuffer{ch, 0, nullptr};
            UInt32 n = want - produced;
            SonorelStreamPacketDescription* unused = nullptr;
            status = clientProc(owner, &n, list, &unused, clientUser);
            // The end is remembered when the client gives nothing and no error. Nothing together
            // with an error leaves it unset, so a later fill asks again.
            if (n == 0 && status == kErrNone) directEnded = true;
            const auto* src = static_cast<const uint8_t*>(list->mBuffers[0].mData);
            if (n && (list->mNumberBuffers != 1 || !src)) return kErrParam;
            // Only the frames the buffer holds; what passes this fill is held for the next.
            directHeld = src;
            // The byte size can limit the count: if the client claims 512 stereo frames but gives
            // 1024 bytes, 256 are used.
            directHeldFrames = std::min(n, list->mBuffers[0].mDataByteSize / (2 * ch));
        }
        const UInt32 n = std::min(directHeldFrames, want - produced);
        const size_t samples = static_cast<size_t>(n) * ch;
        const uint8_t* src = directHeld;
        uint8_t* o = dst + static_cast<size_t>(produced) * ch;
        if (directSwap) {
            for (size_t i = 0; i < samples; ++i)
                o[i] = directCodes[static_cast<uint16_t>(src[2 * i] << 8 | src[2 * i + 1])];
        } else {
            for (size_t i = 0; i < samples; ++i) {
                uint16_t v;
                // Copied through memcpy because the client's buffer need not be aligned for 16-bit
                // reads.
                std::memcpy(&v, src + 2 * i, 2);
                o[i] = directCodes[v];
            }
        }
        directHeld += 2 * samples;
        directHeldFrames -= n;
        produced += n;
        // Checked after coding, so frames delivered along with an error are not thrown away.
        if (status) break;
    }
    out->mBuffers[0].mDataByteSize = produced * ch;
    *ioPackets = produced;
    return status;
}

// Alternates between draining the encoder and feeding it. Each turn first asks for packets and
// fetches more frames when the encoder says it needs input; this order also collects packets left
// from an earlier fill before the client is called.
VYStatus ConverterChain::FillEncoded(UInt32* ioPackets, AudioBufferList* out,
                                     SonorelStreamPacketDescription* descriptions) {
    const UInt32 wanted = *ioPackets;
    *ioPackets = 0;
    if (out->mNumberBuffers != 1 || !out->mBuffers[0].mData) return kErrParam;
    // Packets of varying size cannot be told apart without descriptions, so their absence is an
    // error up front.
    if (variablePackets && !descriptions) return kErrParam;
    auto* bytesOut = static_cast<uint8_t*>(out->mBuffers[0].mData);
    const UInt32 room = out->mBuffers[0].mDataByteSize;
    UInt32 written = 0, produced = 0;
    // At least one whole packet's frames fit in a chunk: an encoder with 4096 frames per packet
    // gets 4096, one with 160 still gets 1024.
    const UInt32 chunk = std::max(kChunkFrames, framesPerPacket);
    work.resize(static_cast<size_t>(chunk) * outChannels);
    VYStatus status = kErrNone;
    while (produced < wanted) {
        UInt32 bytes = room - written, packets = wanted - produced, state = 0;
        SonorelStreamPacketDescription* d = variablePackets ? descriptions + produced : nullptr;
        status = SonorelCodecProduceEncodedPackets(encoder, bytesOut + written, &bytes, &packets, d, &state);
        // The encoder counts offsets from the address it was given. After 300 bytes have been
        // written, a packet it places at 0 really starts at 300 in the client's buffer.
        if (d)
            for (UInt32 i = 0; i < packets; ++i)
                d[i].mStartOffset += written;
        written += bytes;
        produced += packets;
        // Bytes and packets were added just above, so output that came with an error or with the
        // end is still reported.
        if (status || state == kSonorelCodecProduceOutputPacketAtEOF) break;
        if (state != kSonorelCodecProduceOutputPacketNeedsMoreInputData) {
            if (packets == 0) break;  // no room for another packet
            continue;
        }
        // The encoder wants more although it has been told the input is over, so it has nothing
        // further to give; without this the loop would not finish.
        if (endSent) break;
        UInt32 n = 0;
        // Fetches no more than the packets still wanted call for: 3 packets of 160 frames ask for
        // 480, not the full chunk. This keeps the client from being drained far ahead of its
        // requests.
        status = Frames(work.data(), std::min(chunk, (wanted - produced) * framesPerPacket), n);
        UInt32 frames = n, frameBytes = n * 4 * outChannels;
        if (n) {
            if (VYStatus err = SonorelCodecAppendInputData(encoder, work.data(), &frameBytes, &frames, nullptr)) {
                status = err;
                break;
            }
            if (frames != n) {  // the encoder's queue is full: what it left goes back to the resampler's turn
                status = kErrParam;
                break;
            }
        }
        // Looked at after the frames are appended, so what came with the error is already in the
        // encoder, and before the short-count test, so a failed read is not taken for the end.
        if (status) break;
        // Fewer frames than asked without an error means the input is over; an append of no data
        // passes that on, and the next turn collects what the encoder still held.
        if (n < std::min(chunk, (wanted - produced) * framesPerPacket)) {
            UInt32 none = 0, noBytes = 0;
            if (VYStatus err = SonorelCodecAppendInputData(encoder, nullptr, &noBytes, &none, nullptr)) {
                status = err;
                break;
            }
            endSent = true;
        }
    }
    out->mBuffers[0].mDataByteSize = written;
    *ioPackets = produced;
    return status;
}

// The encoder: the first of `classes` that opens and takes the output (any registered one
// when there are none); what it makes completes what the client left open of the output.
VYStatus ConverterChain::OpenEncoder(UInt32 classCount, const SonorelClassDescription* classes) {
    VYRegisterHostAudioDecoders();
    // The encoder is given the output's rate and channel count, since mixing and resampling are
    // done before it.
    const AudioStreamBasicDescription floats = FloatFormat(output.mSampleRate, outChannels);
    auto tryOpen = [&](const ComponentDescription& looking) {
        // The search stops at the first component that accepts the formats; one that opens but
        // refuses them is closed before the next is tried.
        for (Component found = FindNextComponent(nullptr, &looking); found && !encoder;
             found = FindNextComponent(found, &looking)) {
            ComponentInstance instance = nullptr;
            if (OpenAComponent(found, &instance) != kErrNone) continue;
            if (SonorelCodecInitialize(instance, &floats, &output, nullptr, 0) == kErrNone) {
                encoder = instance;
            } else {
                CloseComponent(instance);
            }
        }
    };
    // A list of classes is binding: if none of them matches the output format and opens, the
    // converter fails and does not fall back to another encoder.
    if (classCount) {
        for (UInt32 i = 0; i < classCount && !encoder; ++i)
            if (classes[i].mType == kAudioEncoderComponentType && classes[i].mSubType == output.mFormatID)
                tryOpen({classes[i].mType, classes[i].mSubType, classes[i].mManufacturer, 0, 0});
    } else {
        tryOpen({kAudioEncoderComponentType, output.mFormatID, 0, 0, kSonorelCodecComponentMissing});
    }
    if (!encoder) return kSonorelConverterErr_FormatNotSupported;
    ReadEncoderShape();
    return kErrNone;
}

// Reads the packet shape from the initialized encoder into the chain and the output description.
// It has to run again after the encoder is initialized for another rate, as SetOutputRate does.
void ConverterChain::ReadEncoderShape() {
    UInt32 v = 0, size = sizeof v;
    if (SonorelCodecGetProperty(encoder, kSonorelCodecPropertyPacketFrameSize, &size, &v) == kErrNone && v)
        framesPerPacket = v;
    // Each query may overwrite the size, so it is set again before the next.
    size = sizeof v;
    if (SonorelCodecGetProperty(encoder, kSonorelCodecPropertyMaximumPacketByteSize, &size, &v) == kErrNone)
        largestPacket = v;
    size = sizeof v;
    // Cleared so that a failed query reads as "no descriptions needed" and not as the packet size
    // left from above.
    v = 0;
    SonorelCodecGetProperty(encoder, kSonorelCodecPropertyRequiresPacketDescription, &size, &v);
    variablePackets = v != 0;
    output.mFramesPerPacket = framesPerPacket;
    // The field is left alone for varying packets, which have no single size to put there.
    if (!variablePackets) output.mBytesPerPacket = largestPacket;
}

// Returns each stage to the start of a stream, dropping queued input and the ends already seen.
// Mix, quality, rate and formats are kept. The inner converter is not reset here, so callers reset
// `decode` themselves straight after.
void ConverterChain::Restart() {
    decodeEnded = false;
    directEnded = false;
    directHeld = nullptr;
    directHeldFrames = 0;
    stagesStarted = false;
    pendingFrames = pendingUsed = 0;
    pendingEnded = false;
    endSent = false;
    if (resampler) Samplerate().src_reset(resampler);
    if (encoder) SonorelCodecReset(encoder);
}

// 'ajsr': a new output rate, or (0) the encoder's coded rate nearest the input's.
VYStatus ConverterChain::SetOutputRate(Float64 requested) {
    // Rejects NaN, infinities and negative rates before they reach the ratio.
    if (!std::isfinite(requested) || requested < 0) return kErrParam;
    // Zero falls back to the input's rate, which is also the answer for PCM output, where there is
    // no encoder to ask.
    Float64 rate = requested != 0 ? requested : input.mSampleRate;
    if (requested == 0 && encoder) {
        UInt32 size = 0;
        std::vector<SonorelValueRange> ranges;
        if (SonorelCodecGetPropertyInfo(encoder, kSonorelCodecPropertyAvailableSampleRates, &size, nullptr) == kErrNone &&
            size >= sizeof(SonorelValueRange)) {
            ranges.resize(size / sizeof(SonorelValueRange));
            size = static_cast<UInt32>(ranges.size() * sizeof(SonorelValueRange));
            if (SonorelCodecGetProperty(encoder, kSonorelCodecPropertyAvailableSampleRates, &size, ranges.data()) != kErrNone)
                ranges.clear();
            ranges.resize(size / sizeof(SonorelValueRange));
        }
        double bestDistance = INFINITY;
        for (const SonorelValueRange& r : ranges) {
            const Float64 nearest = std::clamp(input.mSampleRate, r.mMinimum, r.mMaximum);
            const double distance = std::fabs(nearest - input.mSampleRate);
            // An input at 44100 with 32000 and 48000 on offer is 12100 and 3900 away, so 48000
            // wins. On a tie the higher rate is taken: 40000 lies 8000 from both and also gives
            // 48000.
            if (distance < bestDistance || (distance == bestDistance && nearest > rate)) {
                bestDistance = distance;
                rate = nearest;
            }
        }
    }
    // Tested before anything is changed, so a refused ratio leaves the stream as it was. Equal
    // rates skip the test, and with it the library.
    if (rate != input.mSampleRate && !Samplerate().src_is_valid_ratio(rate / input.mSampleRate))
        return kSonorelConverterErr_FormatNotSupported;
    if (encoder && rate != output.mSampleRate) {
        AudioStreamBasicDescription coded = output;
        coded.mSampleRate = rate;
        const AudioStreamBasicDescription floats = FloatFormat(rate, outChannels);
        // The encoder's formats are fixed when it is initialized, so a new rate means taking it
        // down and setting it up again. If it refuses, it is set up for the old rate and the
        // chain's own fields are left unchanged.
        SonorelCodecUninitialize(encoder);
        if (SonorelCodecInitialize(encoder, &floats, &coded, nullptr, 0) != kErrNone) {
            const AudioStreamBasicDescription old = FloatFormat(output.mSampleRate, outChannels);
            SonorelCodecInitialize(encoder, &old, &output, nullptr, 0);
            return kSonorelConverterErr_FormatNotSupported;
        }
        output.mSampleRate = rate;
        compressionCookie.clear();  // a configuration set for the old rate
        ReadEncoderShape();
    }
    output.mSampleRate = rate;
    rateFromEncoder = requested == 0;
    resampling = rate != input.mSampleRate;
    // The resampler, if there is one, is kept: the ratio is passed with each call, and Restart
    // clears its history.
    ratio = rate / input.mSampleRate;
    Restart();
    return SonorelConverterReset(decode);
}

// Lists what can be adjusted at the moment: the resampler's quality while the rates differ, the
// encoder's bit rate if it reports one, and a quality for the two lossless formats. A PCM chain
// that does not resample gives an empty list.
std::vector<SettingsStage> ConverterChain::Settings() const {
    std::vector<SettingsStage> stages;
    if (resampling) stages.push_back({kSampleRateStage, {ResamplerQuality(quality)}});
    if (encoder) {
        SettingsStage codec{kCodecStage, {}};
        UInt32 bitRate = 0, size = sizeof bitRate;
        if (SonorelCodecGetProperty(encoder, kSonorelCodecPropertyCurrentTargetBitRate, &size, &bitRate) == kErrNone &&
            bitRate)
            codec.parameters.push_back(BitRateParameter(output.mFormatID, bitRate));
        if (output.mFormatID == kSonorelFormatFLAC || output.mFormatID == kSonorelFormatLossless)
            codec.parameters.push_back(CodecQuality(codecQuality));
        if (!codec.parameters.empty()) stages.push_back(std::move(codec));
    }
    return stages;
}

// Works in two passes: all entries are checked and collected first, then applied, so a malformed
// entry is refused before anything has changed. Stages and keys this chain does not have are
// ignored.
VYStatus ConverterChain::ApplySettings(BKArrayRef settings) {
    if (BKGetTypeID(settings) != BKArrayGetTypeID()) return kErrParam;
    const std::vector<SettingsStage> stages = Settings();
    struct Pick {
        const char* stage;
        // Points into `stages`, which therefore has to stay alive and unmodified until the picks
        // are applied.
        const SettingsParameter* parameter;
        UInt32 value;
    };
    std::vector<Pick> picks;
    for (BKIndex i = 0; i < BKArrayGetCount(settings); ++i) {
        BKTypeRef dict = BKArrayGetValueAtIndex(settings, i);
        if (BKGetTypeID(dict) != BKDictionaryGetTypeID()) return kErrParam;
        BKTypeRef name = ValueOfType(dict, "converter", BKStringGetTypeID());
        const auto stage = std::find_if(stages.begin(), stages.end(),
                                        [&](const SettingsStage& s) { return StringIs(name, s.converter); });
        const auto* parameters = static_cast<BKArrayRef>(ValueOfType(dict, "parameters", BKArrayGetTypeID()));
        if (stage == stages.end() || !parameters) continue;
        for (BKIndex j = 0; j < BKArrayGetCount(parameters); ++j) {
            BKTypeRef given = BKArrayGetValueAtIndex(parameters, j);
            BKTypeRef key = ValueOfType(given, "key", BKStringGetTypeID());
            for (const SettingsParameter& ours : stage->parameters) {
                if (!StringIs(key, ours.key)) continue;
                const long picked = PickedValue(given, ours);
                if (picked < 0) return kErrParam;
                picks.push_back({stage->converter, &ours, ours.settings[static_cast<size_t>(picked)]});
            }
        }
    }
    // The bit rate first: the one an encoder may still refuse (once it has coded frames).
    for (const Pick& p : picks)
        if (p.parameter->key == kBitRateKey && p.value != p.parameter->settings[p.parameter->current])
            if (VYStatus err = SonorelCodecSetProperty(encoder, kSonorelCodecPropertyCurrentTargetBitRate,
                                                       sizeof p.value, &p.value))
                return err;
    for (const Pick& p : picks) {
        // Both stages use this same key, so the stage tells whose quality it is.
        if (p.parameter->key != kQualityKey) continue;
        if (p.stage == kSampleRateStage) {
            SetResamplerQuality(p.value);
        } else {
            SetCodecQuality(p.value);
        }
    }
    return kErrNone;
}

// The resampler is replaced when the new quality falls in another band; a change within a band
// just stores the number. Frames waiting in `pending` stay, and Frames makes the new converter at
// its next call.
void ConverterChain::SetResamplerQuality(UInt32 value) {
    if (ConverterForQuality(value) != ConverterForQuality(quality) && resampler) {
        Samplerate().src_delete(resampler);  // a new converter for the rest of the stream
        resampler = nullptr;
    }
    quality = value;
}

// The value is remembered even without an encoder, so it reads back the same for PCM output.
void ConverterChain::SetCodecQuality(UInt32 value) {
    codecQuality = value;
    if (encoder) SonorelCodecSetProperty(encoder, kSonorelCodecPropertyQuality, sizeof value, &value);
}

// Builds a chain for the two formats. `out` is assigned at the very end, so on failure it is
// untouched and the half-built chain is freed on return.
VYStatus NewConverterChain(SonorelConverterRef owner, const AudioStreamBasicDescription& source,
                           const AudioStreamBasicDescription& destination, UInt32 classCount,
                           const SonorelClassDescription* classes, ConverterChainPtr& out) {
    const UInt32 inCh = source.mChannelsPerFrame, outCh = destination.mChannelsPerFrame;
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (inCh == 0 || inCh > kMaxAudioChannels || outCh == 0 || outCh > kMaxAudioChannels ||
        !(source.mSampleRate > 0) || !(destination.mSampleRate > 0))
        return kSonorelConverterErr_FormatNotSupported;
    ConverterChainPtr c(new ConverterChain);
    c->owner = owner;
    c->input = source;
    c->output = destination;
    c->inChannels = inCh;
    c->outChannels = outCh;
    if (source.mSampleRate != destination.mSampleRate) {
        c->ratio = destination.mSampleRate / source.mSampleRate;
        if (!Samplerate().src_is_valid_ratio(c->ratio)) return kSonorelConverterErr_FormatNotSupported;
        c->resampling = true;
    }
    if (destination.mFormatID == kSonorelFormatLinearPCM) {
        if (!PCMShapeOf(destination, c->shape)) return kSonorelConverterErr_FormatNotSupported;
        c->pcmOut = true;
        c->pack = FloatToPCMKernelFor(c->shape);
        PCMShape in;
        // A wider integer input loses its low bits as a shift would drop them.
        c->truncate = PCMShapeOf(source, in) && !in.isFloat && !c->shape.isFloat;
    } else if (VYStatus err = c->OpenEncoder(classCount, classes)) {
        return err;
    }
    if (c->encoder) {
        ComponentDescription made{};
        PCMShape in;
        // The direct path needs input the code table can index as it lies in memory: signed
        // 16-bit, interleaved, packed at 2 bytes per sample, with as many channels as the output.
        // It also requires that the encoder opened is the host's own, so another maker's encoder
        // is not bypassed. A null table leaves the path off.
        if (GetComponentInfo(c->encoder, &made, nullptr, nullptr, nullptr) == kErrNone &&
            made.componentManufacturer == kVistrelManufacturer && inCh == outCh && PCMShapeOf(source, in) &&
            !in.isFloat && in.isSigned && in.bytesPerSample == 2 && in.interleaved && source.mBitsPerChannel == 16 &&
            source.mBytesPerFrame == 2 * inCh) {
            c->directCodes = G711CodesOf16BitSamples(destination.mFormatID);
            c->directSwap = in.bigEndian != (std::endian::native == std::endian::big);
        }
    }
    // Rate and channel count stay the source's, so the inner converter just decodes and unpacks;
    // the chain's own stages do the rest.
    const AudioStreamBasicDescription decoded = FloatFormat(source.mSampleRate, inCh);
    if (VYStatus err = AudioConverterNew(&source, &decoded, &c->decode)) return err;
    out = std::move(c);
    return kErrNone;
}

// Both halves are needed: the chain's leftovers and ends, and whatever the inner converter has
// buffered from the client.
VYStatus ConverterChainReset(ConverterChain& c) {
    c.Restart();
    return SonorelConverterReset(c.decode);
}

// Also the gatekeeper for the getter and setter, which call it first: a property refused here
// cannot be read or set, and `writable` decides whether a set goes on. Properties the chain does
// not handle are passed to the inner converter.
VYStatus ConverterChainGetPropertyInfo(ConverterChain& c, UInt32 id, UInt32* outSize, Boolean* outWritable) {
    UInt32 size = sizeof(UInt32);
    Boolean writable = 1;
    switch (id) {
        case kSonorelConverterCurrentInputStreamDescription:
        case kSonorelConverterCurrentOutputStreamDescription:
            size = sizeof(AudioStreamBasicDescription);
            writable = 0;
            break;
        case kSonorelConverterSampleRateConverterQuality:
        case kSonorelConverterCodecQuality:
            break;
        case kSonorelConverterOutputSampleRate:
            size = sizeof(Float64);
            break;
        case kSonorelConverterSettings:
            size = sizeof(BKArrayRef);
            break;
        case kSonorelConverterPropertyMaximumOutputPacketSize:
        case kSonorelConverterPropertyMinimumOutputBufferSize:
            writable = 0;
            break;
        case kSonorelConverterChannelMap:
            size = 4 * c.outChannels;
            break;
        case kSonorelConverterInputChannelLayout:
            size = c.inLayout.empty() ? SonorelChannelLayoutSize(0) : static_cast<UInt32>(c.inLayout.size());
            break;
        case kSonorelConverterOutputChannelLayout:
            size = c.outLayout.empty() ? SonorelChannelLayoutSize(0) : static_cast<UInt32>(c.outLayout.size());
            break;
        case kSonorelConverterCompressionMagicCookie:
            // The encoder's properties do not exist on a PCM chain. Since the getter and setter
            // come through here, their encoder cases can use the encoder without testing it.
            if (!c.encoder) return kErrPropertyNotSupported;
            if (SonorelCodecGetPropertyInfo(c.encoder, kSonorelCodecPropertyMagicCookie, &size, nullptr) != kErrNone)
                size = static_cast<UInt32>(c.compressionCookie.size());
            // A block set by the client hides the encoder's own, so its size is the one to report.
            if (!c.compressionCookie.empty()) size = static_cast<UInt32>(c.compressionCookie.size());
            break;
        case kSonorelConverterEncodeBitRate:
        case kSonorelConverterApplicableEncodeSampleRates: {
            if (!c.encoder) return kErrPropertyNotSupported;
            const UInt32 codecID =
                id == kSonorelConverterEncodeBitRate ? kSonorelCodecPropertyCurrentTargetBitRate
                                                   : kSonorelCodecPropertyAvailableSampleRates;
            // The encoder decides for itself whether these can be written, so its answer replaces
            // the default.
            if (SonorelCodecGetPropertyInfo(c.encoder, codecID, &size, &writable) != kErrNone)
                return kErrPropertyNotSupported;
            break;
        }
        case kSonorelConverterPrimeInfo:
            // Without an encoder the priming in question is that of the inner converter.
            if (!c.encoder) return SonorelConverterGetPropertyInfo(c.decode, id, outSize, outWritable);
            size = sizeof(SonorelConverterPrimeInfo);
            writable = 0;
            break;
        default:
            return SonorelConverterGetPropertyInfo(c.decode, id, outSize, outWritable);
    }
    if (outSize) *outSize = size;
    if (outWritable) *outWritable = writable;
    return kErrNone;
}

VYStatus ConverterChainGetProperty(ConverterChain& c, UInt32 id, UInt32* ioSize, void* value) {
    UInt32 size = 0;
    if (VYStatus err = ConverterChainGetPropertyInfo(c, id, &size, nullptr)) return err;
    if (!ioSize || (size && !value)) return kErrParam;
    // A buffer larger than needed is accepted, and ioSize comes back as the bytes written.
    if (*ioSize < size) return kErrPropertySizeMismatch;
    UInt32 word = 0;
    switch (id) {
        case kSonorelConverterCurrentInputStreamDescription:
            std::memcpy(value, &c.input, sizeof c.input);
            *ioSize = size;
            return kErrNone;
        case kSonorelConverterCurrentOutputStreamDescription:
            std::memcpy(value, &c.output, sizeof c.output);
            *ioSize = size;
            return kErrNone;
        case kSonorelConverterSampleRateConverterQuality:
            word = c.quality;
            break;
        case kSonorelConverterCodecQuality:
            word = c.codecQuality;
            break;
        case kSonorelConverterOutputSampleRate: {
            // Reads back as the 0 that was set when the encoder chose the rate; the rate in use is
            // in the output stream description.
            const Float64 rate = c.rateFromEncoder ? 0.0 : c.output.mSampleRate;
            std::memcpy(value, &rate, sizeof rate);
            *ioSize = sizeof rate;
            return kErrNone;
        }
        case kSonorelConverterSettings: {
            // Each read makes a new array and passes its reference to the client, which has to
            // release it.
            BKArrayRef settings = NewSettingsArray(c.Settings());
            if (!settings) return kErrMemFull;
            std::memcpy(value, &settings, sizeof settings);
            *ioSize = sizeof settings;
            return kErrNone;
        }
        case kSonorelConverterPropertyMaximumOutputPacketSize:
        case kSonorelConverterPropertyMinimumOutputBufferSize:
            // For PCM a packet is one frame. For an encoder it is the largest packet it reports,
            // so a buffer of that size holds any one packet.
            word = c.pcmOut ? c.output.mBytesPerPacket : c.largestPacket;
            break;
        case kSonorelConverterChannelMap:
            if (c.channelMap.empty()) {
                // Without a map each output channel takes the input channel of its number.
                for (UInt32 o = 0; o < c.outChannels; ++o) {
                    const SInt32 v = o < c.inChannels ? static_cast<SInt32>(o) : -1;
                    std::memcpy(static_cast<uint8_t*>(value) + 4 * o, &v, 4);
                }
            } else {
                std::memcpy(value, c.channelMap.data(), size);
            }
            *ioSize = size;
            return kErrNone;
        case kSonorelConverterInputChannelLayout:
        case kSonorelConverterOutputChannelLayout: {
            const bool isIn = id == kSonorelConverterInputChannelLayout;
            const std::vector<uint8_t>& held = isIn ? c.inLayout : c.outLayout;
            const std::vector<uint8_t> made =
                held.empty() ? TagLayout(UnmarkedAudioLayoutTag(isIn ? c.inChannels : c.outChannels)) : held;
            std::memcpy(value, made.data(), made.size());
            *ioSize = static_cast<UInt32>(made.size());
            return kErrNone;
        }
        case kSonorelConverterCompressionMagicCookie:
            if (!c.compressionCookie.empty()) {
                std::memcpy(value, c.compressionCookie.data(), size);
            } else if (size) {
                // The encoder gets the client's full buffer size and answers with the bytes it
                // really wrote, which then become the reported size.
                UInt32 got = *ioSize;
                if (VYStatus err = SonorelCodecGetProperty(c.encoder, kSonorelCodecPropertyMagicCookie, &got, value))
                    return err;
                size = got;
            }
            *ioSize = size;
            return kErrNone;
        case kSonorelConverterEncodeBitRate:
        case kSonorelConverterApplicableEncodeSampleRates: {
            const UInt32 codecID =
                id == kSonorelConverterEncodeBitRate ? kSonorelCodecPropertyCurrentTargetBitRate
                                                   : kSonorelCodecPropertyAvailableSampleRates;
            return SonorelCodecGetProperty(c.encoder, codecID, ioSize, value);
        }
        case kSonorelConverterPrimeInfo: {
            if (!c.encoder) return AudioConverterGetProperty(c.decode, id, ioSize, value);
            return SonorelCodecGetProperty(c.encoder, kSonorelCodecPropertyPrimeInfo, ioSize, value);
        }
        default:
            return AudioConverterGetProperty(c.decode, id, ioSize, value);
    }
    // The cases that broke out of the switch all answer with a single 32-bit word.
    std::memcpy(value, &word, sizeof word);
    *ioSize = sizeof word;
    return kErrNone;
}

VYStatus ConverterChainSetProperty(ConverterChain& c, UInt32 id, UInt32 size, const void* value) {
    Boolean writable = 0;
    if (VYStatus err = ConverterChainGetPropertyInfo(c, id, nullptr, &writable)) return err;
    // Refuses the stream descriptions, packet sizes and priming info, which follow from the
    // formats and the encoder.
    if (!writable) return kErrPropertyReadOnly;
    if (size && !value) return kErrParam;
    switch (id) {
        case kSonorelConverterSampleRateConverterQuality:
        case kSonorelConverterCodecQuality: {
            if (size != sizeof(UInt32)) return kErrPropertySizeMismatch;
            UInt32 word;
            std::memcpy(&word, value, sizeof word);
            if (word > kSonorelConverterQuality_Max) return kErrParam;
            if (id == kSonorelConverterCodecQuality) {
                c.SetCodecQuality(word);
            } else {
                c.SetResamplerQuality(word);
            }
            return kErrNone;
        }
        case kSonorelConverterOutputSampleRate: {
            if (size != sizeof(Float64)) return kErrParam;
            Float64 rate;
            std::memcpy(&rate, value, sizeof rate);
            // A successful change restarts the stream, so input already taken but not yet
            // delivered is dropped.
            return c.SetOutputRate(rate);
        }
        case kSonorelConverterSettings: {
            if (size != sizeof(BKArrayRef)) return kErrParam;
            BKArrayRef settings;
            std::memcpy(&settings, value, sizeof settings);
            return c.ApplySettings(settings);
        }
        case kSonorelConverterChannelMap: {
            if (size != 4 * c.outChannels) return kErrParam;
            std::vector<SInt32> map(c.outChannels);
            std::memcpy(map.data(), value, size);
            // The whole map is checked before it replaces the old one. Mixed indexes the input
            // frame with these values unchecked, so this test is what keeps it inside the frame.
            for (SInt32 v : map)
                if (v < -1 || v >= static_cast<SInt32>(c.inChannels)) return kErrParam;
            c.channelMap = std::move(map);
            // The mix is worked out again at the next fill. If that turns mixing on while the
            // direct path was in use, the stages take over along with the frames it held.
            c.mixReady = false;
            return kErrNone;
        }
        case kSonorelConverterInputChannelLayout:
        case kSonorelConverterOutputChannelLayout: {
            const bool isIn = id == kSonorelConverterInputChannelLayout;
            const auto* layout = static_cast<const AudioChannelLayout*>(value);
            // The size test comes first so that the fixed part of the layout can be read at all. A
            // layout for another number of channels is refused, as the gains are sized by the
            // chain's own counts.
            if (size < SonorelChannelLayoutSize(0) || ValidateAudioChannelLayout(layout, size) != kErrNone ||
                GetAudioChannelCountFromLayout(layout) != (isIn ? c.inChannels : c.outChannels))
                return kErrParam;
            const auto* bytes = static_cast<const uint8_t*>(value);
            // Only the bytes the layout declares: a longer block's tail is not kept.
            const UInt32 used = std::min(size, SonorelChannelLayoutByteSize(layout));
            (isIn ? c.inLayout : c.outLayout).assign(bytes, bytes + std::max(used, SonorelChannelLayoutSize(0)));
            c.mixReady = false;
            return kErrNone;
        }
        case kSonorelConverterCompressionMagicCookie: {
            const auto* bytes = static_cast<const uint8_t*>(value);
            // An empty block clears what was set, after which reads return the encoder's own
            // again.
            c.compressionCookie.assign(bytes, bytes + size);
            return kErrNone;
        }
        case kSonorelConverterEncodeBitRate:
            return SonorelCodecSetProperty(c.encoder, kSonorelCodecPropertyCurrentTargetBitRate, size, value);
        default:
            return AudioConverterSetProperty(c.decode, id, size, value);
    }
}

// Runs one request down the fitting path. The client's callback is held for the length of the call
// and cleared afterwards, so a later request cannot reach a stale one.
VYStatus ConverterChainFill(ConverterChain& c, SonorelConverterComplexInputDataProc proc, void* user,
                            UInt32* ioPackets, AudioBufferList* out, SonorelStreamPacketDescription* descriptions) {
    c.clientProc = proc;
    c.clientUser = user;
    VYStatus err;
    if (c.pcmOut) {
        err = c.FillPCM(ioPackets, out);
    } else if (c.directCodes && !c.stagesStarted && !c.resampling && c.BuildMix() == kErrNone && !c.mixing) {
        err = c.FillDirect(ioPackets, out);
    } else {
        // Once the stages run they keep the stream (until a reset): the decoder may hold the
        // client's frames. Frames the direct path held go to them first.
        c.stagesStarted = true;
        err = c.FillEncoded(ioPackets, out, descriptions);
    }
    c.clientProc = nullptr;
    c.clientUser = nullptr;
    return err;
}
