// The host's sound manager: sound channels mixed into an audio device by an I/O procedure.
#include "host/sound/sound_manager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/core/audio_format.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/clock_glue.h"
#include "host/interfaces/clock_types.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/generic_types.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/sound/audio_converter.h"
#include "host/sound/channel_layout.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"
#include "host/timebase/timebase.h"

namespace {

// Plays queued sounds through an audio device, with one SndChannel holding the queue, the device's
// I/O procedure and a callback thread. A schedule command goes through SndDoImmediate to ItemOf,
// which turns the header into a PlayItem, decoding compressed sound and mixing more than two
// channels to stereo on the way. ChannelIO later takes items from the queue, resamples them into
// the device's buffer and moves the channel's clock. When a sound ends, RunCompletion passes its
// command to CallerLoop, which runs the user's callback. The channel's `lock` guards the queue and
// settings, `callLock` guards the completions, and disposal stops the device before it joins the
// thread.
constexpr OSType kRaw = FourCC("raw ");
constexpr OSType kTwos = FourCC("twos");
constexpr OSType kSowt = FourCC("sowt");
constexpr OSType kDecoded = FourCC("fl32");  // a compressed sound decoded when it was queued

// One sound waiting or playing, as the I/O procedure reads it.
struct PlayItem {
    // Borrowed, not owned: for uncompressed sound of one or two channels this points straight at
    // the header's samples, so the caller must keep them in place until the sound has played or
    // been dropped. Decoded and mixed sounds set it to null and own their frames through
    // `decoded`.
    const UInt8* data = nullptr;
    UInt32 frames = 0;
    UInt32 channels = 1;
    UInt32 bytesPerSample = 1;
    // How a sample is read: 'raw ' offset-binary, 'twos' big-endian, 'sowt' little, 'fl32' the
    // decoded frames the item holds.
    OSType format = kRaw;
    // Shared, so that copying an item from the queue into `current` copies a pointer and not the
    // frames.
    std::shared_ptr<const std::vector<float>> decoded;
    // The header's rate already adjusted for its base note. ChannelIO turns it into a step per
    // device frame, so a later multiplier change affects sounds that are already queued.
    double rate = 0;  // frames a second before the multiplier
    bool callBack = false;
    SndCommand completion{};
    SInt64 startFrame = -1;  // flag 1: the channel clock's frame it starts at; -1 at once
};

// Has the layout of one bare Fixed: 'eqsb' copies whole arrays in and out at four bytes a band, so
// another field here would break both directions.
struct Band {
    Fixed frequency;
};

// What a channel's clock reads: the device frames the channel has rendered, sound or silence.
// Shared by the channel and every instance of its clock (a time base opens its own), freed with
// the last of them, so a clock that outlives its channel stands still.
struct ClockState {
    // Atomic because clock instances read it without the channel's lock while ChannelIO adds to
    // it.
    std::atomic<SInt64> frames{0};
    VYTimeScale scale = 44100;
    // Starts at one for the channel itself; opening a clock instance adds one and closing it takes
    // one away.
    std::atomic<int> refs{1};
    // fetch_sub returns the count before the subtraction, so 1 means this was the last holder. The
    // caller must not touch the state afterwards.
    void Release() {
        if (refs.fetch_sub(1) == 1) delete this;
    }
};

}  // namespace

struct SndChannel {
    std::mutex lock;  // everything below but the callback thread's own fields
    SonorelDeviceID device = 0;
    SonorelDeviceIOProcID proc = nullptr;
    double deviceRate = 44100;
    UInt32 deviceChannels = 2;
    SndCallBackProcPtr callback = nullptr;
    SInt32 initFlags = 0;
    // Two 8.8 gains: left in the low 16 bits, right in the high 16. 0x0100 is unity, so 0x01000080
    // plays the right side at full level and the left at half.
    UInt32 volume = 0x01000100;
    Fixed multiplier = 0x10000;
    std::deque<PlayItem> waiting;
    PlayItem current;
    bool playing = false;
    // Counted in the sound's own frames and fractional when resampling; 10.5 lies midway between
    // frames 10 and 11.
    double position = 0;  // frames of the current sound played
    // Counts device frames that carried sound, after resampling. Silence while waiting for a start
    // time is not included.
    UInt64 framesPlayed = 0;
    // The channel's clock (command 50): its own component, whose instances read `clockState`,
    // moved on by each buffer the channel renders.
    ClockState* clockState = nullptr;
    Component clockComponent = nullptr;
    ComponentInstance clock = nullptr;
    bool metering = false;
    UInt8 peaks[2] = {0, 0};
    UInt8 uuid[16] = {};
    SInt16 eqOn = 0;
    SInt16 toneOn = 0;
    UInt32 toneGains = 0;
    std::vector<Band> bands;
    // Compressed sound: the packet shape 'cmfa' gave (format 0 when none), and the decoder, kept
    // from one sound to the next of the same shape so a stream that continues decodes on.
    CompressionInfo compression{};
    SonorelConverterRef decoder = nullptr;
    AudioStreamBasicDescription decoderFormat{};
    // From 'dcfg': the decoder's configuration for the format, and the gains (input channel by
    // left and right) that mix sound of that many channels to stereo.
    OSType configFormat = 0;
    std::vector<UInt8> cookie;
    UInt32 mixChannels = 0;
    std::vector<float> mixGains;

    // The callback thread: completions handed over by the I/O procedure, and a count of those done.
    std::mutex callLock;
    std::condition_variable callWake;
    std::condition_variable callDone;
    std::deque<SndCommand> calls;
    UInt64 callsPosted = 0;
    // Completions that are dropped count as finished too, so that a wait for `callsFinished` to
    // reach a posted number also ends when that completion never runs.
    UInt64 callsFinished = 0;
    UInt64 generation = 0;  // raised by flush and quiet: completions of older sounds are dropped
    bool stopping = false;
    bool freeOnExit = false;  // disposed from its own callback: the callback thread frees it
    std::thread caller;

    // The channel's own clock instance is closed before its component is unregistered, and the
    // channel gives up its hold on the state last. The callback thread must have been joined or
    // detached by now, since destroying a joinable std::thread ends the program.
    ~SndChannel() {
        AudioConverterDispose(decoder);
        if (clock) CloseComponent(clock);
        // Refused while a time base still runs on an instance: the component then stays.
        if (clockComponent) UnregisterComponent(clockComponent);
        if (clockState) clockState->Release();
    }
};

namespace {

// Reads one sample as a float around -1 to 1. Offset-binary 0 gives -1, 128 gives 0 and 255 gives
// about 0.992; the big-endian bytes 40 00 give 16384 / 32768 = 0.5. There is no range check:
// callers keep `frame` below the item's frames and `channel` below its channels.
float SampleAt(const PlayItem& it, UInt32 frame, UInt32 channel) {
    if (it.format == kDecoded) return (*it.decoded)[static_cast<size_t>(frame) * it.channels + channel];
    const UInt8* p = it.data + (static_cast<size_t>(frame) * it.channels + channel) * it.bytesPerSample;
    if (it.bytesPerSample == 1) {
        if (it.format == kRaw) return (static_cast<int>(p[0]) - 128) / 128.0f;
        return static_cast<SInt8>(p[0]) / 128.0f;
    }
    const auto v = static_cast<SInt16>(it.format == kSowt ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]));
    return v / 32768.0f;
}

bool IsPCM(OSType format) {
    return format == kRaw || format == kTwos || format == kSowt;
}

// The packets of a compressed sound, handed to the decoder at once.
struct DecodeInput {
    const UInt8* data;
    UInt32 bytes;
    UInt32 packets;
    // Left empty when packets have one fixed size and a known number of frames; the decoder then
    // needs no table.
    std::vector<SonorelStreamPacketDescription> descriptions;
    bool given = false;
};

constexpr VYStatus kNoMoreInput = FourCC("nomo");  // ends a fill without ending the stream

// The converter's input callback. The first call hands over the whole sound whatever number of
// packets was asked for, and the next reports zero packets with kNoMoreInput. The data and table
// are lent, not copied, so the DecodeInput has to outlive the fill loop.
VYStatus FeedDecoder(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* io,
                     SonorelStreamPacketDescription** descriptions, void* user) {
    auto* in = static_cast<DecodeInput*>(user);
    if (in->given) {
        *ioPackets = 0;
        return kNoMoreInput;
    }
    in->given = true;
    *ioPackets = in->packets;
    io->mBuffers[0].mData = const_cast<UInt8*>(in->data);
    io->mBuffers[0].mDataByteSize = in->bytes;
    if (descriptions) *descriptions = in->descriptions.empty() ? nullptr : in->descriptions.data();
    return kErrNone;
}

// Decodes a compressed header's packets into float frames through the host's decoder of the
// format (its audio decoder, or its sound decompressor). Called holding the channel's lock.
VYStatus DecodeCompressed(SndChannel* c, const SndScheduledSoundHeader& s, PlayItem* it) {
    const SndSoundHeader& h = s.header;
    const auto* x = (s.flags & kScheduledSoundExtended)
                        ? reinterpret_cast<const SndExtendedScheduledSoundHeader*>(&s)
                        : nullptr;
    // The shape set by 'cmfa' is used only when it is for this header's format. Otherwise the
    // defaults for the format are looked up, and `c->compression` is left as it was.
    CompressionInfo info = c->compression;
    if (info.format != h.format &&
        GetCompressionInfo(kSoundUseDefaultCompression, h.format, static_cast<SInt16>(it->channels),
                           static_cast<SInt16>(h.sampleSize), &info) != kErrNone)
        return kErrParam;
    const bool sizes = x && (x->extendedFlags & 4) && x->frameSizesArray;
    const bool common = x && (x->extendedFlags & 8) && x->commonFrameSize > 0;
    // bytesPerFrame covers all channels of a packet while bytesPerPacket covers one. IMA 4:1 has
    // 34 bytes per channel for 64 frames, so a stereo packet comes to 68 either way. A common
    // frame size in the extended header overrides both.
    UInt32 bytesPerPacket = info.bytesPerFrame ? info.bytesPerFrame : info.bytesPerPacket * it->channels;
    if (common) bytesPerPacket = static_cast<UInt32>(x->commonFrameSize);
    const UInt32 framesPerPacket = info.samplesPerPacket;
    if (framesPerPacket == 0 && !sizes && !common) return kErrParam;  // packets that vary need their sizes
    if (!sizes && bytesPerPacket == 0) return kErrParam;
    DecodeInput in{};
    in.data = reinterpret_cast<const UInt8*>(h.samplePtr);
    if (x && x->frameCount > 0 && (sizes || common))
        in.packets = static_cast<UInt32>(x->frameCount);
    else if (x && x->bufferSize > 0)
        in.packets = static_cast<UInt32>(x->bufferSize) / bytesPerPacket;
    else
        in.packets = h.numFrames;
    if (sizes) {
        in.descriptions.resize(in.packets);
        // Summed in 64 bits, so the total can be compared with the limits below before it is
        // narrowed to 32.
        SInt64 at = 0;
        for (UInt32 i = 0; i < in.packets; ++i) {
            const SInt32 size = x->frameSizesArray[i];
            if (size < 0) return kErrParam;
            in.descriptions[i] = SonorelStreamPacketDescription{at, 0, static_cast<UInt32>(size)};
            at += size;
        }
        if (at > 0x7FFFFFFF || (x->bufferSize > 0 && at > x->bufferSize)) return kErrParam;
        in.bytes = static_cast<UInt32>(at);
    } else {
        // Dividing first keeps the product on the next line from wrapping. With 34-byte packets
        // the most accepted is 63161283.
        if (in.packets > 0x7FFFFFFFu / bytesPerPacket) return kErrParam;
        in.bytes = in.packets * bytesPerPacket;
        if (x && x->bufferSize > 0 && in.bytes > static_cast<UInt32>(x->bufferSize)) return kErrParam;
        // Packets of equal byte size can still hold varying numbers of frames. The stream is then
        // described to the converter as variable, which calls for a description per packet
        // although the offsets are regular.
        if (common && framesPerPacket == 0) {
            in.descriptions.resize(in.packets);
            for (UInt32 i = 0; i < in.packets; ++i)
                in.descriptions[i] =
                    SonorelStreamPacketDescription{SInt64{i} * bytesPerPacket, 0, bytesPerPacket};
        }
    }
    // An empty sound is valid: it gets no frames and leaves the decoder's state alone. ChannelIO
    // finishes it as soon as it is reached, and its callback still runs.
    if (in.packets == 0) {
        it->decoded = std::make_shared<const std::vector<float>>();
        it->frames = 0;
        return kErrNone;
    }
    AudioStreamBasicDescription from{};
    // The 8000 only lets a decoder be made for a header with no rate; ItemOf still refuses a rate
    // of zero at its end.
    from.mSampleRate = h.sampleRate > 0 ? h.sampleRate / 65536.0 : 8000;
    from.mFormatID = h.format;
    from.mChannelsPerFrame = it->channels;
    from.mFramesPerPacket = framesPerPacket;
    // Zero tells the converter that packet sizes vary and come from the descriptions.
    from.mBytesPerPacket = sizes || (common && framesPerPacket == 0) ? 0 : bytesPerPacket;
    from.mBitsPerChannel = 0;
    // The sample rate is left out of the comparison on purpose of the set-up below: input and
    // output rates are equal there, so the decoder never resamples and one made at 22050 also
    // serves a sound at 44100. ChannelIO does the rate change.
    const bool same = c->decoder && c->decoderFormat.mFormatID == from.mFormatID &&
                      c->decoderFormat.mChannelsPerFrame == from.mChannelsPerFrame &&
                      c->decoderFormat.mFramesPerPacket == from.mFramesPerPacket &&
                      c->decoderFormat.mBytesPerPacket == from.mBytesPerPacket;
    if (!same) {
        AudioConverterDispose(c->decoder);
        c->decoder = nullptr;
        AudioStreamBasicDescription to{};
        to.mSampleRate = from.mSampleRate;
        to.mFormatID = kSonorelFormatLinearPCM;
        to.mFormatFlags = kSonorelFormatFlagsCanonical;
        to.mChannelsPerFrame = it->channels;
        to.mFramesPerPacket = 1;
        to.mBytesPerFrame = to.mBytesPerPacket = 4 * it->channels;
        to.mBitsPerChannel = 32;
        if (AudioConverterNew(&from, &to, &c->decoder) != kErrNone) {
            c->decoder = nullptr;
            return kErrParam;
        }
        // The cookie belongs to the format named in the last 'dcfg', so it is not given to a
        // decoder of another format. If it is refused the decoder is disposed, and the next sound
        // tries afresh instead of continuing with a half-configured one.
        if (c->configFormat == h.format && !c->cookie.empty() &&
            AudioConverterSetProperty(c->decoder, kSonorelConverterDecompressionMagicCookie,
                                      static_cast<UInt32>(c->cookie.size()), c->cookie.data()) != kErrNone) {
            AudioConverterDispose(c->decoder);
            c->decoder = nullptr;
            return kErrParam;
        }
        // Recorded only once the decoder is complete, since the comparison above relies on it
        // describing a usable decoder.
        c->decoderFormat = from;
    } else {
        // The decoder goes on from the sound before (IMA 4:1 carries its predictor over), unless
        // this one says it does not continue it; flush and quiet start it afresh too.
        if (x && (((x->extendedFlags & 32) && (x->streamFlags & 1)) || x->backwards))
            SonorelConverterReset(c->decoder);
    }
    // The frames the packets hold (at most: a decoder may hold some back).
    UInt64 want = framesPerPacket ? UInt64{in.packets} * framesPerPacket : UInt64{in.packets} * 8192;
    // Caps the output at 67108864 frames, which bounds the allocation whatever packet count the
    // header claims.
    want = std::min<UInt64>(want, UInt64{1} << 26);
    auto out = std::make_shared<std::vector<float>>(static_cast<size_t>(want) * it->channels);
    UInt32 done = 0;
    // One fill may return fewer frames than asked for, so each pass writes on from `done`. The
    // loop ends when the buffer is full, when FeedDecoder reports that the packets are used up, or
    // when a pass yields nothing.
    while (done < want) {
        std::vector<UInt8> list(SonorelBufferListSize(1));
        auto* abl = reinterpret_cast<AudioBufferList*>(list.data());
        abl->mNumberBuffers = 1;
        abl->mBuffers[0].mNumberChannels = it->channels;
        abl->mBuffers[0].mData = out->data() + static_cast<size_t>(done) * it->channels;
        abl->mBuffers[0].mDataByteSize = static_cast<UInt32>((want - done) * it->channels * sizeof(float));
        UInt32 frames = static_cast<UInt32>(want - done);
        const VYStatus err =
            AudioConverterFillComplexBuffer(c->decoder, FeedDecoder, &in, &frames, abl, nullptr);
        done += frames;
        if (err == kNoMoreInput || frames == 0) break;
        // The decoder's own status, where it has one of the host's width.
        if (err != kErrNone) return err >= INT16_MIN && err < 0 ? static_cast<VYStatus>(err) : kErrParam;
    }
    out->resize(static_cast<size_t>(done) * it->channels);
    if (x && x->backwards) {
        // Whole frames reversed: the channels stay in place.
        auto* f = out->data();
        const size_t n = it->channels;
        // Swaps from both ends inwards. With five frames it exchanges 0 with 4 and 1 with 3, then
        // stops at a = 2, b = 3 and leaves the middle one in place.
        for (size_t a = 0, b = done; a + 1 < b; ++a, --b)
            std::swap_ranges(f + a * n, f + (a + 1) * n, f + (b - 1) * n);
    }
    it->decoded = std::move(out);
    it->frames = done;
    it->format = kDecoded;
    it->bytesPerSample = 4;
    it->data = nullptr;
    return kErrNone;
}

// The gains that mix `channels` channels laid out as `layout` (or, without one, in the WAVE
// order of that count) to stereo: input channel by left and right. False when they cannot be had.
bool StereoMixGains(UInt32 channels, const AudioChannelLayout* layout, std::vector<float>* gains) {
    AudioChannelLayout wave{};
    // A layout whose channel count disagrees with the sound would give a matrix of the wrong size,
    // so it is ignored in favour of the WAVE order.
    if (!layout || GetAudioChannelCountFromLayout(layout) != channels) {
        // The WAVE order defines 18 speaker positions, one bit each. Six channels give the mask
        // 0x3F: front left and right, centre, low frequency, back left and right.
        if (channels > 18) return false;
        wave.mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelBitmap;
        wave.mChannelBitmap = (1u << channels) - 1;
        layout = &wave;
    }
    AudioChannelLayout stereo{};
    stereo.mChannelLayoutTag = kSonorelChannelLayoutTag_Stereo;
    const AudioMixMapLayouts both{layout, &stereo};
    UInt32 size = 0;
    // The size is checked before the fetch because the matrix is written straight into `gains`;
    // six channels need 12 floats, 48 bytes.
    if (AudioFormatGetPropertyInfo(kSonorelFormatProperty_MatrixMixMap, sizeof both, &both, &size) != kErrNone ||
        size != channels * 2 * sizeof(float))
        return false;
    gains->assign(static_cast<size_t>(channels) * 2, 0.0f);
    return AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof both, &both, &size, gains->data()) ==
           kErrNone;
}

// An item of more than two channels becomes its stereo mix. Called holding the channel's lock.
VYStatus MixToStereo(SndChannel* c, PlayItem* it) {
    std::vector<float> own;
    const std::vector<float>* gains = &c->mixGains;
    if (c->mixChannels != it->channels) {
        if (!StereoMixGains(it->channels, nullptr, &own)) return kErrParam;
        gains = &own;
    }
    // A separate buffer, because the item is still being read while the mix is written; its fields
    // change only after the loop.
    auto out = std::make_shared<std::vector<float>>(static_cast<size_t>(it->frames) * 2);
    for (UInt32 f = 0; f < it->frames; ++f) {
        float left = 0, right = 0;
        for (UInt32 ch = 0; ch < it->channels; ++ch) {
            const float v = SampleAt(*it, f, ch);
            left += v * (*gains)[2 * ch];
            right += v * (*gains)[2 * ch + 1];
        }
        (*out)[2 * static_cast<size_t>(f)] = left;
        (*out)[2 * static_cast<size_t>(f) + 1] = right;
    }
    it->decoded = std::move(out);
    it->format = kDecoded;
    it->bytesPerSample = 4;
    it->channels = 2;
    it->data = nullptr;
    return kErrNone;
}

// Takes a 'dcfg' record: the description's cookie for the format's decoder, and the gains that
// mix its channels to stereo when there are more than two. Called holding the channel's lock.
VYStatus TakeDecompressionConfig(SndChannel* c, const SndDecompressionConfig& config) {
    constexpr UInt32 kFixed = 52;  // a version-1 sound description's fixed part
    constexpr UInt32 kMaxExtensions = 1u << 20;
    // The limit of 1 MB also keeps the size sum below from overflowing.
    if (config.extensionsSize > kMaxExtensions || (config.extensionsSize && !config.extensions)) return kErrParam;
    Handle d = NewHandleClear(static_cast<Size>(kFixed + config.extensionsSize));
    if (!d) return kErrMemFull;
    auto* p = reinterpret_cast<UInt8*>(*d);
    StoreBE32(p, kFixed + config.extensionsSize);
    StoreBE32(p + 4, config.format);
    StoreBE16(p + 14, 1);  // data reference index
    StoreBE16(p + 16, 1);  // version 1
    StoreBE16(p + 24, static_cast<UInt16>(config.channels));
    StoreBE16(p + 26, static_cast<UInt16>(config.sampleSize));
    StoreBE32(p + 32, config.sampleRate);
    if (config.extensionsSize) std::memcpy(p + kFixed, config.extensions, config.extensionsSize);
    std::vector<UInt8> cookie;
    UInt32 size = 0;
    if (VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass, kVYSoundDescCodecMagicCookie,
                                          &size, nullptr) == kErrNone &&
        size > 0) {
        cookie.resize(size);
        if (VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass, kVYSoundDescCodecMagicCookie,
                                          size, cookie.data(), nullptr) != kErrNone)
            cookie.clear();
    }
    std::vector<UInt8> layout;
    if (VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass,
                                          kVYSoundDescChannelLayout, &size, nullptr) == kErrNone &&
        size >= kSonorelChannelLayoutHeaderSize) {
        // The property may be shorter than the declared structure, so the buffer is made at least
        // that large before it is read as an AudioChannelLayout.
        layout.resize(std::max<size_t>(size, sizeof(AudioChannelLayout)));
        if (VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                          kVYSoundDescChannelLayout, size, layout.data(),
                                          nullptr) != kErrNone)
            layout.clear();
    }
    DisposeHandle(d);
    // Compared before the new values are stored. Sending the same configuration again keeps the
    // decoder, so a continuing stream is not interrupted.
    if (c->configFormat != config.format || c->cookie != cookie) {
        // Another configuration: the decoder is made again with it.
        AudioConverterDispose(c->decoder);
        c->decoder = nullptr;
        c->decoderFormat = AudioStreamBasicDescription{};
    }
    c->configFormat = config.format;
    c->cookie = std::move(cookie);
    // Zero means no stored matrix, which sends MixToStereo to its defaults. The count is set again
    // only if the new gains were obtained, so it never vouches for an empty or old matrix.
    c->mixChannels = 0;
    c->mixGains.clear();
    const UInt32 channels = config.channels > 0 ? static_cast<UInt32>(config.channels) : 0;
    if (channels > 2 &&
        StereoMixGains(channels, layout.empty() ? nullptr : reinterpret_cast<const AudioChannelLayout*>(layout.data()),
                       &c->mixGains))
        c->mixChannels = channels;
    return kErrNone;
}

// The item for a scheduled header; kErrParam for one the channel cannot play.
VYStatus ItemOf(SndChannel* c, const SndScheduledSoundHeader& s, PlayItem* out) {
    const SndSoundHeader& h = s.header;
    PlayItem it;
    it.data = reinterpret_cast<const UInt8*>(h.samplePtr);
    it.frames = h.numFrames;
    it.channels = h.numChannels;
    if (it.channels < 1 || it.channels > kMaxAudioChannels || !it.data) return kErrParam;
    // A header marked compressed may still name a PCM format, which is read directly without a
    // decoder.
    const bool compressed = h.encode == kSndCompressedEncode && !IsPCM(h.format);
    if (h.encode == kSndExtendedEncode) {
        if (h.sampleSize != 8 && h.sampleSize != 16) return kErrParam;
        it.format = h.sampleSize == 8 ? kRaw : kTwos;
    } else if (h.encode == kSndCompressedEncode && !compressed) {
        if (h.sampleSize != 8 && h.sampleSize != 16) return kErrParam;
        it.format = h.format;
        // Offset binary is read here only at 8 bits, so 16-bit 'raw ' is taken as big-endian two's
        // complement.
        if (h.sampleSize == 16 && it.format == kRaw) it.format = kTwos;
    } else if (!compressed) {
        return kErrParam;
    }
    if (compressed) {
        if (VYStatus err = DecodeCompressed(c, s, &it)) return err;
    } else {
        it.bytesPerSample = h.sampleSize / 8;
        if (s.flags & kScheduledSoundExtended) {
            const auto& x = reinterpret_cast<const SndExtendedScheduledSoundHeader&>(s);
            if (x.bufferSize > 0) {
                // Cuts the sound to the whole frames the buffer holds: 100 bytes of 16-bit stereo
                // hold 100 / (2 * 2) = 25 frames, whatever larger count the header gives.
                const UInt32 fit = static_cast<UInt32>(x.bufferSize) / (it.channels * it.bytesPerSample);
                it.frames = std::min(it.frames, fit);
            }
        }
    }
    if (it.channels > 2)
        if (VYStatus err = MixToStereo(c, &it)) return err;
    // The rate is 16.16 and base note 60 plays it unchanged. A base of 48 gives 2^((60 - 48) / 12)
    // = 2, so 22050 becomes 44100; a base of 72 halves it.
    it.rate = h.sampleRate / 65536.0 * std::exp2((60.0 - h.baseFrequency) / 12.0);
    it.callBack = (s.flags & kScheduledSoundCallBack) != 0;
    it.completion = SndCommand{kSndScheduledSoundCmd, s.callBackParam1, s.callBackParam2};
    // Flag 1: at a time of the channel's clock (the caller gives it in the clock's time).
    if ((s.flags & kScheduledSoundPlayAtStart) && s.startTime.scale > 0 && c->clockState) {
        // Converts the caller's time scale to clock frames: value 1200 at scale 600 is two
        // seconds, or 88200 frames at 44100. Negative times become 0. Without a clock the flag has
        // no effect and the sound starts as soon as its turn comes.
        const double frames =
            static_cast<double>(WideToInt64(s.startTime.value)) * c->clockState->scale / s.startTime.scale;
        it.startFrame = static_cast<SInt64>(std::llround(std::max(frames, 0.0)));
    }
    *out = it;
    return it.rate > 0 ? kErrNone : kErrParam;
}

// ---- The channel's clock ----

VYStatus ChannelClockDispatch(ComponentParameters* p, void* storage) {
    auto* state = static_cast<ClockState*>(storage);
    switch (p->what) {
        case kComponentOpenSelect: {
            const auto self = FromComponentSlot<ComponentInstance>(p->params[0]);
            auto* shared = reinterpret_cast<ClockState*>(GetComponentRefcon(GetComponentOfInstance(self)));
            if (!shared) return kErrParam;
            shared->refs.fetch_add(1);
            SetComponentInstanceStorage(self, shared);
            return kErrNone;
        }
        case kComponentCloseSelect:
            if (state) state->Release();
            return kErrNone;
        case kComponentVersionSelect:
            return 0x00010001;
        case kComponentCanDoSelect: {
            const auto sel = FromComponentSlot<SInt16>(p->params[0]);
            return (sel == kClockGetTimeSelect || sel == kClockSetTimeBaseSelect) ? 1 : 0;
        }
        case kClockGetTimeSelect: {
            auto* out = FromComponentSlot<TimeRecord*>(p->params[0]);
            if (!out || !state) return kErrParam;
            *out = TimeRecord{Int64ToWide(state->frames.load()), state->scale, nullptr};
            return kErrNone;
        }
        case kClockSetTimeBaseSelect:
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

// Command 50: the channel's clock, made once. Called holding the channel's lock.
VYStatus MakeChannelClock(SndChannel* c) {
    if (c->clock) return kErrNone;
    if (!c->clockState) {
        c->clockState = new (std::nothrow) ClockState;
        if (!c->clockState) return kErrMemFull;
        c->clockState->scale = static_cast<VYTimeScale>(std::max(1L, std::lround(c->deviceRate)));
    }
    if (!c->clockComponent) {
        c->clockComponent = RegisterComponentWithEntry(
            {{kClockComponentType, kSndChannelClockSubType, kVistrelManufacturer, kClockRateIsLinear, 0},
             ChannelClockDispatch,
             "sound channel clock",
             nullptr,
             0x00010001});
        if (!c->clockComponent) return kErrMemFull;
        // Has to come before OpenComponent, because the open request reads the state from the
        // refcon.
        SetComponentRefcon(c->clockComponent, reinterpret_cast<RefConType>(c->clockState));
    }
    c->clock = OpenComponent(c->clockComponent);
    return c->clock ? kErrNone : kErrMemFull;
}

// Runs user callbacks one at a time, in the order posted, with `callLock` released so that a
// callback can issue commands or dispose the channel. Once `stopping` is set, remaining
// completions are removed and counted without being run.
void CallerLoop(SndChannel* c) {
    std::unique_lock<std::mutex> l(c->callLock);
    for (;;) {
        c->callWake.wait(l, [c] { return c->stopping || !c->calls.empty(); });
        if (c->calls.empty()) {  // stopping, and nothing left to run
            const bool free = c->freeOnExit;
            // The mutex is a member of the channel, so it must be released before the channel is
            // deleted.
            l.unlock();
            if (free) delete c;
            return;
        }
        SndCommand cmd = c->calls.front();
        c->calls.pop_front();
        const bool run = !c->stopping;
        l.unlock();
        if (run && c->callback) c->callback(c, &cmd);
        l.lock();
        ++c->callsFinished;
        c->callDone.notify_all();
    }
}

// Hands a completion to the callback thread and waits (a second at most) until it has run, so
// a sound the callback queues plays on without a gap. Called without the channel's lock.
void RunCompletion(SndChannel* c, const SndCommand& cmd, UInt64 generation) {
    std::unique_lock<std::mutex> l(c->callLock);
    // A flush or quiet may have come between the end of the sound and this point. It raised the
    // generation, so the stale completion is dropped here.
    if (c->stopping || generation != c->generation) return;
    c->calls.push_back(cmd);
    // Completions run in order, so a count is enough to recognise this one: with three posted and
    // finished, `mine` is 4 and the wait ends when callsFinished reaches 4. The time limit keeps a
    // slow callback from holding up the device for good.
    const UInt64 mine = ++c->callsPosted;
    c->callWake.notify_one();
    c->callDone.wait_for(l, std::chrono::seconds(1),
                         [c, mine] { return c->stopping || c->callsFinished >= mine; });
}

// The device's I/O procedure. It adds to the first output buffer and does not overwrite it, and
// keeps going until the buffer is full or nothing is due. A buffer can therefore hold the end of
// one sound and the start of the next.
VYStatus ChannelIO(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                   AudioBufferList* out, const AudioTimeStamp*, void* refCon) {
    auto* c = static_cast<SndChannel*>(refCon);
    if (!out || out->mNumberBuffers < 1 || !out->mBuffers[0].mData) return kErrNone;
    auto* dst = static_cast<float*>(out->mBuffers[0].mData);
    const UInt32 channels = std::max<UInt32>(out->mBuffers[0].mNumberChannels, 1);
    const UInt32 frames = out->mBuffers[0].mDataByteSize / (channels * sizeof(float));
    UInt32 done = 0;
    float peak[2] = {0, 0};
    std::unique_lock<std::mutex> l(c->lock);
    // The clock's frame at the start of this buffer; it is moved on only after rendering, so
    // `first + done` is the time of the frame being written.
    const SInt64 first = c->clockState ? c->clockState->frames.load() : 0;
    while (done < frames) {
        if (!c->playing) {
            if (c->waiting.empty()) break;
            // A sound for a time of the clock waits for it in silence.
            const SInt64 at = c->waiting.front().startFrame;
            // With the buffer starting at clock frame 900 and a sound due at 1000, 100 frames are
            // skipped and it begins at the 101st. If it is due beyond this buffer nothing is
            // taken. Only the head of the queue is looked at, so later sounds wait behind it; a
            // time already past starts at once.
            if (at > first + done) {
                if (at - (first + done) >= frames - done) break;
                done = static_cast<UInt32>(at - first);
            }
            c->current = c->waiting.front();
            c->waiting.pop_front();
            c->playing = true;
            c->position = 0;
        }
        const PlayItem& it = c->current;
        // Source frames per device frame: a 22050 sound on a 44100 device steps by 0.5, or by 1
        // with the multiplier at 0x20000.
        const double step = it.rate * (c->multiplier / 65536.0) / c->deviceRate;
        const float left = static_cast<float>(c->volume & 0xFFFF) / 256.0f;
        const float right = static_cast<float>(c->volume >> 16) / 256.0f;
        const bool leftOnly = (c->initFlags & 3) == 2, rightOnly = (c->initFlags & 3) == 3;
        while (done < frames && c->position < it.frames) {
            const auto i = static_cast<UInt32>(c->position);
            const double frac = c->position - i;
            float s[2];
            for (UInt32 ch = 0; ch < 2; ++ch) {
                // A mono sound feeds both sides from its one channel.
                const UInt32 src = std::min(ch, it.channels - 1);
                float v = SampleAt(it, i, src);
                // Linear interpolation towards the next frame. The last frame has no successor
                // within the sound and is held as it is.
                if (frac != 0 && i + 1 < it.frames)
                    v += static_cast<float>(frac) * (SampleAt(it, i + 1, src) - v);
                s[ch] = v;
            }
            float outL = s[0] * left, outR = s[1] * right;
            if (leftOnly) outR = 0;
            if (rightOnly) outL = 0;
            float* f = dst + static_cast<size_t>(done) * channels;
            if (channels == 1) {
                // On a mono device a stereo sound is averaged, while a mono sound takes the left
                // gain alone.
                f[0] += it.channels == 1 ? outL : 0.5f * (outL + outR);
            } else {
                f[0] += outL;
                f[1] += outR;
            }
            // Measured after volume and panning, on this channel's own output and not on what the
            // buffer already held.
            peak[0] = std::max(peak[0], std::fabs(outL));
            peak[1] = std::max(peak[1], std::fabs(outR));
            ++done;
            ++c->framesPlayed;
            c->position = step == 1.0 ? c->position + 1 : c->position + step;
        }
        if (c->position >= it.frames) {
            c->playing = false;
            if (it.callBack) {
                const SndCommand cmd = it.completion;
                UInt64 generation = 0;
                {
                    std::lock_guard<std::mutex> g(c->callLock);
                    generation = c->generation;
                }
                // The callback usually queues another sound, which takes this lock, so holding it
                // here would stall both threads until the wait ran out. After relocking, the loop
                // goes on at `done`: if the sound ended at frame 200 of 512, one queued by the
                // callback starts at frame 200.
                l.unlock();
                RunCompletion(c, cmd, generation);
                l.lock();
            }
        }
    }
    // A peak of 0.5 is stored as 127, and peaks above full scale as 255. With metering off the
    // last values stay.
    if (c->metering)
        for (int i = 0; i < 2; ++i)
            c->peaks[i] = static_cast<UInt8>(std::min(255.0f, peak[i] * 255.0f));
    const bool clocked = c->clockState != nullptr;
    // Moves by the whole buffer, even where it was silent, so the clock follows the device and not
    // the sounds.
    if (clocked) c->clockState->frames.fetch_add(frames);
    l.unlock();
    // Callbacks scheduled on the clock's time are looked at again.
    if (clocked) VYTimeBaseClockMoved();
    return kErrNone;
}

// Completions handed over and not yet begun are dropped, counted as finished; one that runs
// is not waited for. Called holding the channel's lock.
void ForgetCompletions(SndChannel* c) {
    // Taken while the channel's lock is held. The opposite order must not occur: code holding
    // `callLock` has to release it before doing anything that takes the channel's lock, as
    // CallerLoop does around the callback.
    std::lock_guard<std::mutex> l(c->callLock);
    ++c->generation;
    c->callsFinished += c->calls.size();
    c->calls.clear();
    c->callDone.notify_all();
}

SonorelDeviceID DeviceOf(SInt16 synthesizer, ComponentInstance output) {
    // For synthesizer -1 the output component's refcon is the device's number. Without a component
    // the default output device is used, and 0 means none was found.
    if (synthesizer == -1 && output) return static_cast<SonorelDeviceID>(GetComponentRefcon(output));
    SonorelDeviceID device = 0;
    UInt32 size = sizeof device;
    if (AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &device) != kErrNone)
        return 0;
    return device;
}

}  // namespace

// Makes a channel that is already rendering when it is returned. The callback thread is started
// before the I/O procedure, so there is a thread to take completions from the first buffer on.
// `*channel` is null unless everything succeeded.
VYStatus VYSndNewChannel(SndChannelPtr* channel, SInt16 synthesizer, SInt32 init, SndCallBackProcPtr callback,
                      ComponentInstance output) {
    if (!channel) return kErrParam;
    *channel = nullptr;
    if (synthesizer != 5 && synthesizer != -1) return kErrParam;
    const SonorelDeviceID device = DeviceOf(synthesizer, output);
    if (!device) return kErrParam;
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    if (AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertyStreamFormat, &size, &f) != kErrNone ||
        f.mSampleRate <= 0)
        return kErrParam;
    auto* c = new (std::nothrow) SndChannel;
    if (!c) return kErrMemFull;
    c->device = device;
    c->deviceRate = f.mSampleRate;
    c->deviceChannels = f.mChannelsPerFrame;
    c->callback = callback;
    c->initFlags = init;
    try {
        c->caller = std::thread(CallerLoop, c);
    } catch (...) {
        // No thread was started, so deleting is enough. A failure further down goes through
        // SndDisposeChannel instead, because the running thread has to be stopped and joined
        // first.
        delete c;
        return kErrMemFull;
    }
    VYStatus err = SonorelDeviceCreateIOProcID(device, ChannelIO, c, &c->proc);
    if (err == kErrNone) err = SonorelDeviceStart(device, c->proc);
    if (err != kErrNone) {
        SndDisposeChannel(c, true);
        return kErrParam;
    }
    *channel = c;
    return kErrNone;
}

VYStatus SndDoImmediate(SndChannelPtr c, const SndCommand* cmd) {
    if (!c || !cmd) return kErrParam;
    std::lock_guard<std::mutex> l(c->lock);
    switch (cmd->cmd) {
        // Ends the sound being played but keeps the waiting ones, so the next of them starts with
        // a later buffer. Flush does the reverse, and silencing a channel fully takes both. Both
        // also drop completions not yet begun and reset the decoder.
        case kSndQuietCmd:
            c->playing = false;
            ForgetCompletions(c);
            if (c->decoder) SonorelConverterReset(c->decoder);
            return kErrNone;
        case kSndFlushCmd:
            c->waiting.clear();
            ForgetCompletions(c);
            if (c->decoder) SonorelConverterReset(c->decoder);
            return kErrNone;
        case kSndReInitCmd:
            c->initFlags = static_cast<SInt32>(cmd->param2);
            return kErrNone;
        case kSndVolumeCmd:
            c->volume = static_cast<UInt32>(cmd->param2);
            return kErrNone;
        case kSndClockComponentCmd:
            // A zero param1 does not take an existing clock away.
            return cmd->param1 ? MakeChannelClock(c) : kErrNone;
        case kSndLinkSoundComponentsCmd:
        case kSndSoundCmd:
            return kErrNone;
        case kSndGetClockComponentCmd:
            if (!cmd->param2) return kErrParam;
            *reinterpret_cast<ComponentInstance*>(cmd->param2) = c->clock;
            return kErrNone;
        case kSndScheduledSoundCmd: {
            if (!cmd->param2) return kErrParam;
            PlayItem it;
            // The item is complete before it joins the queue, so a refused header leaves the queue
            // unchanged.
            if (VYStatus err = ItemOf(c, *reinterpret_cast<const SndScheduledSoundHeader*>(cmd->param2), &it))
                return err;
            c->waiting.push_back(std::move(it));
            return kErrNone;
        }
        case kSndRateMultiplierCmd:
            c->multiplier = static_cast<Fixed>(cmd->param2);
            return kErrNone;
        default:
            return kErrParam;
    }
}

// Acts at once like SndDoImmediate: only sounds wait their turn, so a volume or rate command sent
// after several sounds already applies to the first of them.
VYStatus SndDoCommand(SndChannelPtr c, const SndCommand* cmd, Boolean) {
    return SndDoImmediate(c, cmd);
}

VYStatus SndGetInfo(SndChannelPtr c, OSType selector, void* info) {
    if (!c || !info) return kErrParam;
    std::lock_guard<std::mutex> l(c->lock);
    switch (selector) {
        case FourCC("olte"): {
            // Both start at zero, so a property the device does not answer adds nothing. The
            // result is a 64-bit frame count followed by a 32-bit scale: latency 200 and safety
            // offset 56 give 256 at the device's rate.
            UInt32 latency = 0, safety = 0, size = sizeof latency;
            AudioDeviceGetProperty(c->device, 0, false, kSonorelDevicePropertyLatency, &size, &latency);
            size = sizeof safety;
            AudioDeviceGetProperty(c->device, 0, false, kSonorelDevicePropertySafetyOffset, &size, &safety);
            auto* t = static_cast<UInt8*>(info);
            const SInt64 value = SInt64{latency} + safety;
            std::memcpy(t, &value, 8);
            const auto scale = static_cast<SInt32>(std::lround(c->deviceRate));
            std::memcpy(t + 8, &scale, 4);
            return kErrNone;
        }
        case FourCC("lmac"): {
            auto* m = static_cast<LevelMeterInfo*>(info);
            m->numChannels = 2;
            m->leftMeter = c->peaks[0];
            m->rightMeter = c->peaks[1];
            return kErrNone;
        }
        case FourCC("eqlo"):
            *static_cast<SInt16*>(info) = c->eqOn;
            return kErrNone;
        case FourCC("eqtc"):
            *static_cast<SInt16*>(info) = c->toneOn;
            return kErrNone;
        case FourCC("eqsb"): {
            auto* r = static_cast<UInt8*>(info);
            const auto count = static_cast<SInt16>(c->bands.size());
            // The new handle is the caller's to dispose; the channel keeps no reference. The
            // record is a 16-bit count with the handle one pointer's width in. SndSetInfo reads
            // the same shape, but with a plain pointer to the frequencies in that place.
            Handle h = NewHandle(static_cast<Size>(c->bands.size() * 4));
            if (!h) return kErrMemFull;
            if (!c->bands.empty()) std::memcpy(*h, c->bands.data(), c->bands.size() * 4);
            std::memcpy(r, &count, 2);
            std::memcpy(r + sizeof(void*), &h, sizeof h);
            return kErrNone;
        }
        case FourCC("eqlv"): {
            // Writes one byte per band last set with 'eqsb', so the caller's buffer must have room
            // for that many.
            auto* levels = static_cast<UInt8*>(info);
            for (size_t i = 0; i < c->bands.size(); ++i)
                levels[i] = std::max(c->peaks[0], c->peaks[1]);
            return kErrNone;
        }
        default:
            return kErrParam;
    }
}

VYStatus SndSetInfo(SndChannelPtr c, OSType selector, const void* info) {
    if (!c) return kErrParam;
    std::lock_guard<std::mutex> l(c->lock);
    switch (selector) {
        case FourCC("lmet"):
            // A null `info` switches metering off.
            c->metering = info != nullptr && *static_cast<const UInt8*>(info) != 0;
            return kErrNone;
        case FourCC("uuid"):
            if (!info) return kErrParam;
            std::memcpy(c->uuid, info, 16);
            return kErrNone;
        case FourCC("eqlo"):
            c->eqOn = info ? *static_cast<const SInt16*>(info) : 0;
            return kErrNone;
        case FourCC("eqtc"):
            c->toneOn = info ? *static_cast<const SInt16*>(info) : 0;
            return kErrNone;
        case FourCC("eqtg"):
            if (!info) return kErrParam;
            std::memcpy(&c->toneGains, info, 4);
            return kErrNone;
        case FourCC("eqsb"): {
            if (!info) return kErrParam;
            const auto* r = static_cast<const UInt8*>(info);
            SInt16 count = 0;
            const Fixed* bands = nullptr;
            std::memcpy(&count, r, 2);
            std::memcpy(&bands, r + sizeof(void*), sizeof bands);
            if (count < 0 || (count > 0 && !bands)) return kErrParam;
            // The frequencies are copied, so the caller may free its array afterwards. A count of
            // zero clears the bands and needs no pointer.
            c->bands.assign(reinterpret_cast<const Band*>(bands),
                            reinterpret_cast<const Band*>(bands) + count);
            return kErrNone;
        }
        case FourCC("cmfa"): {
            // The packet shape of the compressed sound to come.
            if (!info) return kErrParam;
            CompressionInfo ci{};
            std::memcpy(&ci, info, sizeof ci);
            // A record stating a smaller size than this structure is refused, and the previous
            // shape stays in force.
            if (ci.recordSize < static_cast<SInt32>(sizeof ci)) return kErrParam;
            c->compression = ci;
            return kErrNone;
        }
        case FourCC("wave"):
        case FourCC("flap"):
            return kErrNone;
        case FourCC("dcfg"): {
            if (!info) return kErrParam;
            SndDecompressionConfig config;
            std::memcpy(&config, info, sizeof config);
            return TakeDecompressionConfig(c, config);
        }
        default:
            return kErrParam;
    }
}

VYStatus SndChannelStatus(SndChannelPtr c, SInt16 length, SCStatus* status) {
    if (!c || !status || length < static_cast<SInt16>(sizeof(SCStatus))) return kErrParam;
    std::lock_guard<std::mutex> l(c->lock);
    // Busy also covers sounds waiting for a clock time that has not come.
    status->busy = c->playing || !c->waiting.empty();
    // Cut to 32 bits, so it wraps after about 27 hours of sound at 44100; callers should compare
    // differences.
    status->framesPlayed = static_cast<UInt32>(c->framesPlayed);
    return kErrNone;
}

// The order is what makes freeing possible: `stopping` releases a render waiting in RunCompletion,
// then the device lets go of the channel, then the callback thread ends, and only then is the
// channel deleted. A channel that failed to start has no `proc` and skips the device part.
VYStatus SndDisposeChannel(SndChannelPtr c, Boolean) {
    if (!c) return kErrParam;
    {
        std::lock_guard<std::mutex> l(c->callLock);
        c->stopping = true;
        c->callWake.notify_all();
        c->callDone.notify_all();
    }
    if (c->proc) {
        // Waits for a buffer being rendered, which sees `stopping` and waits for no callback.
        SonorelDeviceStop(c->device, c->proc);
        SonorelDeviceDestroyIOProcID(c->device, c->proc);
        c->proc = nullptr;
    }
    if (c->caller.joinable() && c->caller.get_id() == std::this_thread::get_id()) {
        // Disposed from its own callback: the loop ends on `stopping` and frees the channel.
        std::lock_guard<std::mutex> l(c->callLock);
        // A thread cannot join itself, so CallerLoop deletes the channel after the callback
        // returns. Until then the pointer stays valid inside the callback, and must not be used
        // after it.
        c->freeOnExit = true;
        c->caller.detach();
        return kErrNone;
    }
    if (c->caller.joinable()) c->caller.join();
    delete c;
    return kErrNone;
}

// Waits for the completions posted so far, one second at most, and returns kErrNone even if the
// time ran out. From within the callback it returns at once, because the running completion is not
// counted as finished until it returns.
VYStatus VYSndChannelWaitForCallbacks(SndChannelPtr c) {
    if (!c) return kErrParam;
    std::unique_lock<std::mutex> l(c->callLock);
    if (c->caller.get_id() == std::this_thread::get_id()) return kErrNone;
    c->callDone.wait_for(l, std::chrono::seconds(1), [c] { return c->callsFinished >= c->callsPosted; });
    return kErrNone;
}

// Unlike the commands above, this and the two readers below need a channel that is not null.
SInt32 VYSndChannelInitFlags(SndChannelPtr c) {
    std::lock_guard<std::mutex> l(c->lock);
    return c->initFlags;
}

UInt32 VYSndChannelVolume(SndChannelPtr c) {
    std::lock_guard<std::mutex> l(c->lock);
    return c->volume;
}

Fixed VYSndChannelRateMultiplier(SndChannelPtr c) {
    std::lock_guard<std::mutex> l(c->lock);
    return c->multiplier;
}
