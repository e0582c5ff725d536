/*
 * Extracts a movie's mixed sound as PCM by playing a private duplicate of the movie into a private
 * audio device that is stepped by hand. The first fill builds the chain: device, capture sink,
 * audio context, inserts and a stepped clock, after which the duplicate is prerolled and started.
 * Each fill then steps the device and the clock together until the sink holds enough frames, takes
 * them and converts them to the client's format. Properties that shape the chain must be set
 * before the first fill, while the current time may be set later and makes the next fill start
 * playback again.
 */
#include "host/movies/movie_audio_extraction.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio/audio_context.h"
#include "host/audio/audio_device.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/sound/channel_layout.h"
#include "host/sound/sound_description.h"

namespace {

constexpr UInt32 kStepFrames = 4096;  // the private device's buffer, stepped whole
// That is 65536 frames, or 16 device steps, so a large request is worked off in bounded portions.
constexpr size_t kPieceFrames = 16 * kStepFrames;  // rendered and converted at a time
constexpr Fixed kNormalRate = 0x10000;
constexpr OSType kSoundType = FourCC("soun");
constexpr OSType kEarsCharacteristic = FourCC("ears");

// Makes the name of each private device unique in the process, since the audio context finds its
// device by that name. It is atomic so that extractions started on different threads draw
// different numbers.
std::atomic<UInt32> gDeviceSerial{0};

// An insert as the extraction hands it to the chain: the caller's record behind our own procedures,
// so that the tail its initialisation reports lengthens the extraction.
struct WrappedInsert {
    // The caller's own record, kept whole: the wrappers call its procedures with its refCon, not
    // with ours.
    VYAudioContextInsertRegistryInfo client{};
    SInt32 trackID = 0;  // 0: the movie's insert
    // Seconds of sound the insert goes on giving after its input ends. It is written when the
    // chain initialises the insert and read by LongestTail, possibly on another thread.
    std::atomic<Float64> tail{0};
};

VYStatus WrappedProcess(void* refCon, SonorelUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timeStamp,
                        UInt32 frames, AudioBufferList* input, AudioBufferList* output) {
    auto* w = static_cast<WrappedInsert*>(refCon);
    // There is no null check because MovieAudioExtractionSetProperty makes a WrappedInsert only
    // for a record that has a process procedure.
    return w->client.process(w->client.refCon, actionFlags, timeStamp, frames, input, output);
}

VYStatus WrappedInitialize(void* refCon, Float64 sampleRate, UInt32 maxFrames, Float64* outLatency,
                           Float64* outTail) {
    auto* w = static_cast<WrappedInsert*>(refCon);
    if (!w->client.initialize) return kErrNone;
    // The caller's insert writes into locals, so the tail is learned even when the chain passes no
    // place for it.
    Float64 latency = 0, tail = 0;
    const VYStatus err = w->client.initialize(w->client.refCon, sampleRate, maxFrames, &latency, &tail);
    if (outLatency) *outLatency = latency;
    if (outTail) *outTail = tail;
    // A negative, infinite or NaN tail counts as none, because TotalFrames turns the sum of
    // seconds into a whole number of frames. A tail of 0.5 at 44100 Hz lengthens the extraction by
    // 22050 frames.
    w->tail.store(std::isfinite(tail) && tail > 0 ? tail : 0);
    return err;
}

// Starts from the caller's record so that the fields not replaced here pass through unchanged. The
// chain keeps w as its refCon, so w has to outlive the chain; that is why replaced inserts go to
// the retired list.
VYAudioContextInsertRegistryInfo WrappedRecord(WrappedInsert* w) {
    VYAudioContextInsertRegistryInfo r = w->client;
    r.refCon = w;
    r.process = WrappedProcess;
    r.initialize = WrappedInitialize;
    r.cleanup = nullptr;  // the caller's clean-up stays the caller's
    return r;
}

// What the private device plays, kept until a fill takes it.
class PendingSink final : public AudioCaptureSink {
  public:
    void Write(const float* interleaved, UInt32 frames, UInt32 channels, Float64) override {
        // The device writes here and the extraction takes from the same store, so the lock covers
        // both the samples and the offset.
        std::lock_guard<std::mutex> l(lock_);
        if (channels != channels_) return;  // the device is made with the output's count
        samples_.insert(samples_.end(), interleaved, interleaved + size_t{frames} * channels);
    }
    explicit PendingSink(UInt32 channels) : channels_(channels) {}
    size_t Frames() {
        std::lock_guard<std::mutex> l(lock_);
        return (samples_.size() - offset_) / channels_;
    }
    // Hands out up to `frames` frames from the front (interleaved).
    size_t Take(size_t frames, std::vector<float>* out) {
        std::lock_guard<std::mutex> l(lock_);
        // The division gives whole frames: 20 floats held with an offset of 4 and two channels
        // leave 8 frames, whatever more is asked.
        const size_t n = std::min(frames, (samples_.size() - offset_) / channels_);
        out->assign(samples_.begin() + static_cast<std::ptrdiff_t>(offset_),
                    samples_.begin() + static_cast<std::ptrdiff_t>(offset_ + n * channels_));
        // Moving the offset instead of erasing at once spares shifting the rest down at every
        // take.
        offset_ += n * channels_;
        // What was taken goes once it is most of what is held, so the store stays as small as a
        // fill and a device buffer, whatever the length of the sound.
        if (offset_ == samples_.size()) {
            samples_.clear();
            offset_ = 0;
        } else if (offset_ >= samples_.size() / 2) {
            // At least half of the store is dropped here, so no more floats are moved than are
            // removed: with 10000 held and an offset of 6000, 4000 move down.
            samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(offset_));
            offset_ = 0;
        }
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> l(lock_);
        samples_.clear();
        offset_ = 0;
    }

  private:
    std::mutex lock_;
    UInt32 channels_;
    std::vector<float> samples_;
    // Floats at the front already handed out. It grows by whole frames, so it stays a multiple of
    // the channel count.
    size_t offset_ = 0;
};

// A null track, or one without a media, leaves the type at 0 and so is no sound track. Callers
// rely on this when they pass the result of a lookup that may have found nothing.
bool IsSoundTrack(Track t) {
    Media m = t ? GetTrackMedia(t) : nullptr;
    OSType type = 0;
    if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
    return type == kSoundType;
}

// Where a track's sound ends, in seconds of its movie: the last edit that plays media, no later
// than the media itself (the movie's time scale rounds a track's end up).
double TrackSoundEnd(Track t) {
    Movie movie = GetTrackMovie(t);
    const VYTimeScale movieScale = movie ? GetMovieTimeScale(movie) : 0;
    Media media = GetTrackMedia(t);
    const VYTimeScale mediaScale = media ? GetMediaTimeScale(media) : 0;
    // Without a time scale no edit can be turned into seconds, so the track counts as having no
    // sound.
    if (movieScale <= 0) return 0;
    double end = 0;
    for (SInt32 i = 1, n = GetTrackEditCount(t); i <= n; ++i) {
        TrackEditInfo e{};
        if (GetTrackEditInfo(t, i, &e) != kErrNone) break;
        if (e.mediaTime < 0) continue;  // an empty edit plays nothing
        double stop = static_cast<double>(e.trackStart + e.trackDuration) / movieScale;
        // At normal rate the media's own length is the finer measure. An edit of 601 units at 600
        // a second ends at 1.0017 s, but if it plays 44100 media units at 44100 a second, the end
        // becomes 1.0 s. At other rates media time and movie time differ, so the edit's length
        // stands.
        if (e.mediaRate == kNormalRate && mediaScale > 0)
            stop = std::min(stop, static_cast<double>(e.trackStart) / movieScale +
                                      static_cast<double>(e.mediaDuration) / mediaScale);
        end = std::max(end, stop);
    }
    // A lone edit cannot sound for longer than the whole media, so its end is also held to the
    // media's duration.
    if (GetTrackEditCount(t) == 1 && mediaScale > 0)
        end = std::min(end, static_cast<double>(GetMediaDuration64(media)) / mediaScale);
    return end;
}

// The first description's playback format and layout of a sound track.
bool TrackFormat(Track t, AudioStreamBasicDescription* format, std::vector<UInt8>* layout) {
    // The description is fetched into a handle of our own, which is disposed on both the good and
    // the bad outcome below.
    Handle d = NewHandle(0);
    if (!d) return false;
    GetMediaSampleDescription(GetTrackMedia(t), 1, d);
    bool ok = VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                            kVYSoundDescDecodeStreamDescription, sizeof *format,
                                            format, nullptr) == kErrNone;
    if (ok && layout) {
        layout->clear();
        // The layout is optional and its absence is no failure: an empty vector tells Summary to
        // make up one from the channel count. Sizes below the header or from 1 MiB up are treated
        // as no layout.
        UInt32 size = 0;
        if (VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass,
                                              kVYSoundDescChannelLayout, &size, nullptr) == kErrNone &&
            size >= kSonorelChannelLayoutHeaderSize && size < (1u << 20)) {
            layout->assign(size, 0);
            if (VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                              kVYSoundDescChannelLayout, size, layout->data(),
                                              nullptr) != kErrNone)
                layout->clear();
        }
    }
    DisposeHandle(d);
    return ok;
}

std::vector<UInt8> TagLayout(AudioChannelLayoutTag tag) {
    // A layout named by its tag needs the header alone, with no channel descriptions. Layouts vary
    // in length, so they are kept as bytes throughout.
    std::vector<UInt8> out(SonorelChannelLayoutSize(0), 0);
    auto* l = reinterpret_cast<AudioChannelLayout*>(out.data());
    l->mChannelLayoutTag = tag;
    return out;
}

bool ValidOutputFormat(const AudioStreamBasicDescription& f) {
    if (f.mFormatID != kSonorelFormatLinearPCM || f.mFramesPerPacket != 1) return false;
    // Written as a negated range so that a NaN rate, which fails both comparisons, is refused too.
    if (!(f.mSampleRate >= 1 && f.mSampleRate <= 768000)) return false;
    if (f.mChannelsPerFrame < 1 || f.mChannelsPerFrame > kSonorelDeviceMaxChannels) return false;
    const bool isFloat = f.mFormatFlags & kSonorelFormatFlagIsFloat;
    // Floats may have 32 or 64 bits, integers 8, 16, 24 or 32.
    if (isFloat ? (f.mBitsPerChannel != 32 && f.mBitsPerChannel != 64)
                : (f.mBitsPerChannel < 8 || f.mBitsPerChannel > 32 || f.mBitsPerChannel % 8))
        return false;
    const bool split = f.mFormatFlags & kSonorelFormatFlagIsNonInterleaved;
    // Samples must be packed without padding: 24-bit stereo takes 2 * 3 = 6 bytes a frame
    // interleaved, and 3 in each buffer when it is not. FillBuffer steps through the caller's
    // memory by these sizes.
    const UInt32 bytes = (split ? 1 : f.mChannelsPerFrame) * (f.mBitsPerChannel / 8);
    return f.mBytesPerFrame == bytes && f.mBytesPerPacket == bytes;
}

// The chain's samples (nominal -1..1), `count` of them `step` floats apart, in the output's shape
// from `out` on, `stride` bytes apart. The scale, byte order and kind are decided once a call.
void StoreSamples(const float* in, size_t count, size_t step, const AudioStreamBasicDescription& f, UInt8* out,
                  size_t stride) {
    const UInt32 bytes = f.mBitsPerChannel / 8;
    const bool big = f.mFormatFlags & kSonorelFormatFlagIsBigEndian;
    auto put = [&](UInt64 word, UInt8* at) {
        // Takes the word from its lowest byte up and places it from the end for big-endian output:
        // 0x1234 in two bytes puts 0x34 at index 1 and 0x12 at index 0.
        for (UInt32 b = 0; b < bytes; ++b) at[big ? bytes - 1 - b : b] = static_cast<UInt8>(word >> (8 * b));
    };
    // Float output is neither scaled nor clamped, so values beyond -1..1 reach the client as they
    // are. The integer shapes below clamp.
    if (f.mFormatFlags & kSonorelFormatFlagIsFloat) {
        for (size_t i = 0; i < count; ++i, in += step, out += stride)
            put(bytes == 4 ? std::bit_cast<UInt32>(*in) : std::bit_cast<UInt64>(static_cast<double>(*in)), out);
        return;
    }
    // Half the integer range: 32768 for 16 bits, 8388608 for 24.
    const double scale = std::ldexp(1.0, static_cast<int>(f.mBitsPerChannel) - 1);
    // Unsigned output is shifted up by half the range. With 8 bits, -1 becomes 0, silence 128, and
    // 1 is clamped to 127 and becomes 255.
    const SInt64 offset = (f.mFormatFlags & kSonorelFormatFlagIsSignedInteger) ? 0 : static_cast<SInt64>(scale);
    if (bytes == 2 && big && offset == 0) {
        // The common shape: 16-bit big-endian signed (x 32768 is exact in float).
        // Rounded to nearest even by the float adder: 1.5 x 2^23 added puts the integer in the low
        // mantissa bits (exact for the clamped range), with no call per sample.
        for (size_t i = 0; i < count; ++i, in += step, out += stride) {
            const float v = std::clamp(*in * 32768.0f, -32768.0f, 32767.0f);
            // For an input of 0.5, v is 16384 and the sum has the bits 0x4B404000. Taking off
            // 0x4B400000, the bits of 12582912.0f, leaves 0x4000, stored as 0x40 0x00. Negative
            // values work alike, since the sum stays between 2^23 and 2^24, where floats are one
            // apart.
            const SInt32 r = std::bit_cast<SInt32>(v + 12582912.0f) - 0x4B400000;
            out[0] = static_cast<UInt8>(static_cast<UInt32>(r) >> 8);
            out[1] = static_cast<UInt8>(r);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i, in += step, out += stride) {
        // The upper bound is one less than the scale because the positive side has one value
        // fewer: 1.0 in 24 bits would be 8388608 and is held to 8388607. Doubles keep 32-bit
        // values exact.
        const double v = std::clamp(std::nearbyint(static_cast<double>(*in) * scale), -scale, scale - 1);
        put(static_cast<UInt64>(static_cast<SInt64>(v) + offset), out);
    }
}

}  // namespace

// The state of one extraction. It owns the duplicate movie and the wrapped inserts, and holds the
// device, context, clock and sink that StartRendering sets up.
struct MovieAudioExtractionRecord {
    Movie copy = nullptr;
    // Units a second of the copy, used for the time records and for the start position. 600 stands
    // in when the copy reports no positive scale.
    VYTimeScale movieScale = 600;
    SInt32 onlyTrackID = 0;  // '1trk' in the copy, 0 for the whole movie
    bool discrete = false;
    AudioStreamBasicDescription format{};
    std::vector<UInt8> layout;
    // Set once the client gives a layout, so that a later change of channel count does not replace
    // it. Defaults clears it again.
    bool layoutSet = false;
    UInt32 quality = 0x40;
    double startSeconds = 0;  // where the extraction (re)starts
    std::unique_ptr<WrappedInsert> movieInsert;
    std::vector<std::unique_ptr<WrappedInsert>> trackInserts;
    std::vector<std::unique_ptr<WrappedInsert>> retired;  // replaced, kept until the chain is gone

    // While rendering.
    bool running = false;
    // Set by the first fill that passes its argument checks and never cleared, not even by a
    // change of the current time. From then on the shape properties are refused.
    bool everFilled = false;
    SonorelDeviceID device = 0;
    // StartRendering gives up its own reference after handing the context to the copy, so this
    // pointer is good only as long as the copy holds the context.
    VYAudioContextRef context = nullptr;
    ComponentInstance clock = nullptr;  // the copy's (it closes it)
    // Shared with the device as its capture sink. It exists only while rendering, and a restart
    // gets a new, empty one.
    std::shared_ptr<PendingSink> sink;
    // Drives the stepped clock. It goes up by whole device buffers, so it usually runs ahead of
    // what has been handed out; the difference waits in the sink.
    UInt64 stepped = 0;    // frames the device has played since the start
    UInt64 delivered = 0;  // frames handed out since the start
    // Keeps its capacity from piece to piece, so repeated takes seldom need to allocate.
    std::vector<float> scratch;
};

namespace {

using Rec = MovieAudioExtractionRecord;

// The answer is measured from the movie's beginning, not from where the extraction starts. With
// one track chosen, that track alone decides; otherwise it is the latest end among the enabled
// sound tracks.
double SoundEnd(const Rec* x) {
    if (x->onlyTrackID) return TrackSoundEnd(GetMovieTrack(x->copy, x->onlyTrackID));
    double end = 0;
    for (SInt32 i = 1, n = GetMovieTrackCount(x->copy); i <= n; ++i) {
        Track t = GetMovieIndTrack(x->copy, i);
        if (IsSoundTrack(t) && GetTrackEnabled(t)) end = std::max(end, TrackSoundEnd(t));
    }
    return end;
}

// The longest tail counts, not the sum of them. Retired inserts play no part.
double LongestTail(const Rec* x) {
    double tail = x->movieInsert ? x->movieInsert->tail.load() : 0;
    for (const auto& w : x->trackInserts) tail = std::max(tail, w->tail.load());
    return tail;
}

UInt64 TotalFrames(const Rec* x) {
    // With sound to 10 s, a start at 4 s and a tail of 0.5 s, 6.5 s remain, or 286650 frames at
    // 44100 Hz. A start past the end leaves the tail alone rather than a negative length.
    const double seconds = std::max(0.0, SoundEnd(x) - x->startSeconds) + LongestTail(x);
    return static_cast<UInt64>(std::llround(seconds * x->format.mSampleRate));
}

// The summary of the tracks that play: the highest rate, the most channels and the layout of the
// widest track.
void Summary(Movie movie, SInt32 onlyTrackID, AudioStreamBasicDescription* format, std::vector<UInt8>* layout) {
    Float64 rate = 0;
    UInt32 channels = 0;
    layout->clear();
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        if (!IsSoundTrack(t)) continue;
        // A chosen track counts whether or not it is enabled; without a choice, disabled tracks
        // are passed over.
        if (onlyTrackID ? GetTrackID(t) != onlyTrackID : !GetTrackEnabled(t)) continue;
        AudioStreamBasicDescription f{};
        std::vector<UInt8> l;
        if (!TrackFormat(t, &f, &l)) continue;
        rate = std::max(rate, f.mSampleRate);
        // The comparison is strict, so among equally wide tracks the first one's layout is kept.
        if (f.mChannelsPerFrame > channels) {
            channels = f.mChannelsPerFrame;
            *layout = l;
        }
    }
    // The limit can make the count smaller than the widest track's layout describes. The check
    // further down then replaces that layout.
    channels = std::min(channels, kSonorelDeviceMaxChannels);
    *format = {};
    format->mSampleRate = rate;
    format->mFormatID = kSonorelFormatLinearPCM;
    format->mFormatFlags = kSonorelFormatFlagsCanonicalNonInterleaved;
    // Four bytes even for several channels, since the channels are not interleaved and a frame is
    // one float in each buffer.
    format->mBytesPerPacket = format->mBytesPerFrame = 4;
    format->mFramesPerPacket = 1;
    format->mChannelsPerFrame = channels;
    format->mBitsPerChannel = 32;
    // A missing layout, or one for another channel count, is replaced by a tag that fits the
    // count. With no sound tracks the count is 0 and the layout stays empty; such a format cannot
    // be rendered.
    if (channels && (layout->empty() || GetAudioChannelCountFromLayout(reinterpret_cast<const AudioChannelLayout*>(
                                            layout->data())) != channels))
        *layout = TagLayout(channels <= 2 ? (channels == 1 ? kSonorelChannelLayoutTag_Mono
                                                           : kSonorelChannelLayoutTag_Stereo)
                                          : UnmarkedAudioLayoutTag(channels));
}

// Overwrites format and layout, including what the client may have set. It is used at the start
// and again whenever the choice of one track changes.
void Defaults(Rec* x) {
    Summary(x->copy, x->onlyTrackID, &x->format, &x->layout);
    // The discrete tag carries the channel count in its low bits, so it is put together with an
    // or.
    if (x->discrete && x->format.mChannelsPerFrame)
        x->layout = TagLayout(kSonorelChannelLayoutTag_DiscreteInOrder | x->format.mChannelsPerFrame);
    x->layoutSet = false;
}

// Undoes StartRendering as far as a restart needs: the device and the sink go, while the copy, its
// clock and the inserts stay. Calling it when nothing runs does nothing.
void StopRendering(Rec* x) {
    if (!x->running) return;
    SetMovieRate(x->copy, 0);
    if (x->device) {
        // The sink is detached before the device is removed and before our reference to it is
        // dropped.
        VYAudioDeviceSetCaptureSink(x->device, nullptr);
        VYAudioRemoveDevice(x->device);
        x->device = 0;
    }
    x->sink.reset();
    x->running = false;
}

// The device's layout: one description per channel, from the output layout when it expands.
std::vector<UInt8> DeviceLayout(const Rec* x) {
    const UInt32 channels = x->format.mChannelsPerFrame;
    // Sized for one description per channel, so the loop below fills exactly the room there is.
    std::vector<UInt8> out(SonorelChannelLayoutSize(channels), 0);
    auto* l = reinterpret_cast<AudioChannelLayout*>(out.data());
    l->mNumberChannelDescriptions = channels;
    std::vector<uint8_t> expanded;
    const AudioChannelLayout* given = nullptr;
    // Discrete channels pass through in the order of the widest track: the device takes that
    // track's own labels, so nothing is folded.
    std::vector<UInt8> source = x->layout;
    if (x->discrete) {
        AudioStreamBasicDescription summary{};
        Summary(x->copy, x->onlyTrackID, &summary, &source);
    }
    // The result points into the expanded bytes, so that vector must stay unchanged until the
    // labels have been read.
    if (!source.empty() &&
        AudioChannelLayoutExpandIfPossible(reinterpret_cast<const AudioChannelLayout*>(source.data()),
                                           static_cast<UInt32>(source.size()), expanded) == kErrNone &&
        expanded.size() >= kSonorelChannelLayoutHeaderSize)
        given = reinterpret_cast<const AudioChannelLayout*>(expanded.data());
    for (UInt32 c = 0; c < channels; ++c) {
        // A label is chosen in this order: the expanded layout's own, then mono or left and right
        // for one or two channels, then a numbered discrete label. The size check keeps the read
        // inside the expanded bytes whatever count they state.
        SonorelChannelLabel label = kSonorelChannelLabel_Discrete_0 + c;
        if (given && c < given->mNumberChannelDescriptions &&
            expanded.size() >= SonorelChannelLayoutSize(given->mNumberChannelDescriptions))
            label = given->mChannelDescriptions[c].mChannelLabel;
        else if (channels == 1)
            label = kSonorelChannelLabel_Mono;
        else if (channels == 2)
            label = c == 0 ? kSonorelChannelLabel_Left : kSonorelChannelLabel_Right;
        l->mChannelDescriptions[c].mChannelLabel = label;
    }
    return out;
}

// Builds the chain in the order its parts depend on one another: device, its format and sink,
// context, inserts, clock, then preroll. Each step runs only while err is still zero, so the first
// failure skips the rest and is undone at one place near the end.
VYStatus StartRendering(Rec* x) {
    if (x->running) return kErrNone;
    // A movie without sound tracks ends here, since its default format has no channels and no
    // rate.
    if (!x->format.mChannelsPerFrame || !(x->format.mSampleRate > 0)) return kErrParam;
    const std::string uid = "VistrelMovieAudioExtraction-" + std::to_string(gDeviceSerial.fetch_add(1) + 1);
    x->device = VYAudioAddDevice(uid.c_str(), x->format.mSampleRate);
    if (!x->device) return kErrParam;
    // From here the device plays only when Render steps it, so extraction goes as fast as the
    // samples can be made rather than in real time.
    VYStatus err = VYAudioDeviceSetHandStepped(x->device, true);
    if (!err && x->format.mChannelsPerFrame != 2) err = VYAudioDeviceSetChannelCount(x->device, x->format.mChannelsPerFrame);
    if (!err) {
        const std::vector<UInt8> layout = DeviceLayout(x);
        err = VYAudioDeviceSetPreferredChannelLayout(x->device, reinterpret_cast<const AudioChannelLayout*>(layout.data()),
                                                     static_cast<UInt32>(layout.size()));
    }
    // The buffer is as long as one step, so a step is one whole buffer.
    if (!err) err = VYAudioDeviceSetBufferFrameSize(x->device, kStepFrames);
    if (!err) {
        x->sink = std::make_shared<PendingSink>(x->format.mChannelsPerFrame);
        err = VYAudioDeviceSetCaptureSink(x->device, x->sink);
    }
    VYAudioWaitForNotifications();
    if (!err) {
        BKStringRef name = BKStringCreateWithCString(nullptr, uid.c_str(), kBKStringEncodingUTF8);
        VYAudioContextRef context = nullptr;
        err = name ? VYAudioContextCreateForAudioDevice(nullptr, name, &context) : kErrMemFull;
        if (name) BKRelease(name);
        if (!err) {
            err = SetMovieAudioContext(x->copy, context);
            // Our reference is released whether or not the copy took the context. On failure the
            // pointer stored below is not used, because err skips the steps that need it.
            VYAudioContextRelease(context);
            x->context = context;
        }
    }
    // Registered before the movie is prerolled and started, so that the insert is in place from
    // the first frame.
    if (!err && x->movieInsert) {
        const VYAudioContextInsertRegistryInfo r = WrappedRecord(x->movieInsert.get());
        err = VYAudioContextRegisterInsert(x->context, sizeof r, &r);
    }
    // Every sound track's handler decodes inside the render, with its insert.
    for (SInt32 i = 1, n = GetMovieTrackCount(x->copy); !err && i <= n; ++i) {
        Track t = GetMovieIndTrack(x->copy, i);
        if (!IsSoundTrack(t)) continue;
        ComponentInstance h = GetMediaHandler(GetTrackMedia(t));
        if (!h) continue;
        const UInt8 on = 1;
        VYSetComponentProperty(h, FourCC("audi"), FourCC("sync"), 1, &on);
        // Inserts are matched by track ID, as they were registered against the client's movie and
        // not against the copy.
        for (const auto& w : x->trackInserts)
            if (w->trackID == GetTrackID(t)) {
                const VYAudioContextInsertRegistryInfo r = WrappedRecord(w.get());
                err = VYSetComponentProperty(h, FourCC("audi"), FourCC("regt"), sizeof r, &r);
            }
    }
    // Made once for the extraction. After a change of the current time the copy still has its
    // clock, and it is only set back to zero below.
    if (!err && !x->clock) {
        x->clock = VYOpenSteppedClock();
        err = x->clock ? VYSetMovieSteppedClock(x->copy, x->clock) : kErrMemFull;
        // The copy did not take the clock, so it has to be closed here, and the pointer is cleared
        // so that a later start tries again.
        if (err && x->clock) {
            CloseComponent(x->clock);
            x->clock = nullptr;
        }
    }
    if (!err) {
        // Zero here belongs with the stepped count set to zero at the end: Render works out the
        // clock's time from that count alone.
        VYSteppedClockSetMicros(x->clock, 0);
        // A start at 1.5 s in a movie of 600 units a second is movie time 900.
        const auto at = static_cast<TimeValue>(std::llround(x->startSeconds * x->movieScale));
        SetMovieTimeValue(x->copy, at);
        err = PrerollMovie(x->copy, at, kNormalRate);
    }
    x->running = true;  // so that a failure is undone below
    if (err) {
        StopRendering(x);
        return err;
    }
    // Playback is started last, when the clock, the position and the preroll are ready.
    SetMovieRate(x->copy, kNormalRate);
    x->stepped = 0;
    x->delivered = 0;
    return kErrNone;
}

// Plays the device on until it holds `frames` frames or the sound has ended.
VYStatus Render(Rec* x, size_t frames) {
    while (x->sink->Frames() < frames) {
        // The movie is tasked before the step, so that it gets its turn before the device asks for
        // the next buffer.
        MoviesTask(x->copy, 0);
        if (VYStatus err = VYAudioDeviceStep(x->device, kStepFrames)) return err;
        x->stepped += kStepFrames;
        // The time comes from the total and not from added increments, so rounding does not build
        // up. At 44100 Hz three steps give 278639 microseconds, where adding a rounded 92880 three
        // times would give 278640.
        VYSteppedClockSetMicros(x->clock, static_cast<SInt64>(std::llround(static_cast<double>(x->stepped) * 1e6 /
                                                                           x->format.mSampleRate)));
    }
    return kErrNone;
}

// Tracks that send no sound play nothing into the extraction: they are disabled in the copy, so that
// tasking it does not read and decode their frames.
void DisableSilentTracks(Movie copy) {
    for (SInt32 i = 1, n = GetMovieTrackCount(copy); i <= n; ++i) {
        Track t = GetMovieIndTrack(copy, i);
        if (!t || IsSoundTrack(t)) continue;
        Boolean ears = false;
        ComponentInstance h = GetMediaHandler(GetTrackMedia(t));
        // A track without a handler, or whose handler cannot answer, counts as silent. Tracks that
        // are not sound tracks but do make sound stay enabled.
        if (!h || MediaHasCharacteristic(h, kEarsCharacteristic, &ears) != kErrNone) ears = false;
        if (!ears) SetTrackEnabled(t, false);
    }
}

// Carries over gain, mute and constant pitch, so that the extraction sounds as the source is set.
// A property that cannot be read is skipped and the copy keeps its own value; this never makes the
// extraction fail.
VYStatus CopySourceState(Movie source, Movie copy) {
    for (OSType id : {kMoviePropertyAudioGain, kMoviePropertyAudioMute, kMoviePropertyConstantPitch}) {
        // Room for eight bytes; the size the source reports is the size that is set on the copy.
        UInt8 value[8] = {};
        ByteCount used = 0;
        if (VYGetMovieProperty(source, kMoviePropertyClassAudio, id, sizeof value, value, &used) == kErrNone && used)
            VYSetMovieProperty(copy, kMoviePropertyClassAudio, id, used, value);
    }
    return kErrNone;
}

}  // namespace

VYStatus MovieAudioExtractionBegin(Movie movie, UInt32, MovieAudioExtractionRef* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (!movie) return kErrInvalidMovie;
    Movie copy = nullptr;
    // Everything after this works on the duplicate, so disabling tracks, moving the time and
    // playing do not disturb the caller's movie.
    if (VYStatus err = VYDuplicateMovie(movie, &copy)) return err;
    CopySourceState(movie, copy);
    DisableSilentTracks(copy);
    auto x = std::make_unique<Rec>();
    x->copy = copy;
    x->movieScale = GetMovieTimeScale(copy) > 0 ? GetMovieTimeScale(copy) : 600;
    Defaults(x.get());
    *out = x.release();
    return kErrNone;
}

// The record is deleted last, because the chain held by the copy still refers to the wrapped
// inserts in it. A null reference is accepted and does nothing.
VYStatus MovieAudioExtractionEnd(MovieAudioExtractionRef x) {
    if (!x) return kErrNone;
    StopRendering(x);
    if (x->copy) DisposeMovie(x->copy);  // closes the clock and lets the chain go
    delete x;
    return kErrNone;
}

// The one table of which properties exist, with their types, sizes and access. The getter and the
// setter both ask it first, so a new property has to be entered here before either can reach it.
VYStatus MovieAudioExtractionGetPropertyInfo(MovieAudioExtractionRef x, OSType cls, OSType id, OSType* outType,
                                             ByteCount* outSize, UInt32* outFlags) {
    if (!x) return kErrParam;
    constexpr UInt32 kRW = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanSetNow;
    OSType type = 0;
    ByteCount size = 0;
    UInt32 flags = kRW;
    if (cls == kMovieAudioExtractionClassMovie && id == kMovieAudioExtractionPropertyOneTrack) {
        type = FourCC("trak");
        size = sizeof(Track);
    } else if (cls == kMovieAudioExtractionClassMovie && id == kMovieAudioExtractionPropertyCurrentTime) {
        type = FourCC("timr");
        size = sizeof(TimeRecord);
    } else if (cls == kMovieAudioExtractionClassMovie && id == kMovieAudioExtractionPropertyDiscrete) {
        type = FourCC("bool");
        size = 1;
    } else if (cls == kMovieAudioExtractionClassAudio && id == kMovieAudioExtractionPropertyFormat) {
        type = FourCC("asbd");
        size = sizeof(AudioStreamBasicDescription);
    } else if (cls == kMovieAudioExtractionClassAudio && id == kMovieAudioExtractionPropertyLayout) {
        type = FourCC("clay");
        // The size is that of the layout now held, so it changes with the layout and must be asked
        // anew after a change.
        size = x->layout.size();
    } else if (cls == kMovieAudioExtractionClassAudio && id == kMovieAudioExtractionPropertyMovieInsert) {
        type = FourCC("opaq");
        size = sizeof(VYAudioContextInsertRegistryInfo);
        flags = kComponentPropertyFlagCanSetNow;
    } else if (cls == kMovieAudioExtractionClassAudio && id == kMovieAudioExtractionPropertyTrackInsert) {
        type = FourCC("opaq");
        size = sizeof(Track) + sizeof(VYAudioContextInsertRegistryInfo);
        flags = kComponentPropertyFlagCanSetNow;
    } else if (cls == kMovieAudioExtractionClassAudio && id == kMovieAudioExtractionPropertyQuality) {
        type = FourCC("UI32");
        size = 4;
    } else if (cls == kMovieAudioExtractionClassAudio && id == kMovieAudioExtractionPropertySampleSize) {
        type = FourCC("UI32");
        size = 4;
        flags = kComponentPropertyFlagCanGetNow;
    } else if (cls == kMovieAudioExtractionClassAudio && id == kMovieAudioExtractionPropertyDuration) {
        type = FourCC("timr");
        size = sizeof(TimeRecord);
        flags = kComponentPropertyFlagCanGetNow;
    } else {
        return kErrPropertyNotSupported;
    }
    if (outType) *outType = type;
    if (outSize) *outSize = size;
    if (outFlags) *outFlags = flags;
    return kErrNone;
}

VYStatus MovieAudioExtractionGetProperty(MovieAudioExtractionRef x, OSType cls, OSType id, ByteCount size,
                                         void* value, ByteCount* sizeUsed) {
    if (sizeUsed) *sizeUsed = 0;
    if (!x) return kErrParam;
    ByteCount need = 0;
    UInt32 flags = 0;
    // This checks class and ID together, which is why the branches below can compare the ID alone.
    if (VYStatus err = MovieAudioExtractionGetPropertyInfo(x, cls, id, nullptr, &need, &flags)) return err;
    if (!(flags & kComponentPropertyFlagCanGetNow)) return kErrPropertyNotSupported;
    // A larger buffer is accepted; sizeUsed then tells how much of it was filled.
    if (size < need) return kErrPropertySizeMismatch;
    if (!value) return kErrParam;
    // The answer is built aside and copied at the end, so a failure in between leaves the caller's
    // buffer untouched.
    std::vector<UInt8> answer(need, 0);
    auto time = [&](double seconds) {
        // Times are given in the movie's scale: 2.5 s at 600 units a second is 1500.
        TimeRecord r{Int64ToWide(static_cast<SInt64>(std::llround(seconds * x->movieScale))), x->movieScale,
                     nullptr};
        std::memcpy(answer.data(), &r, sizeof r);
    };
    if (id == kMovieAudioExtractionPropertyOneTrack) {
        // The track handed back belongs to the copy, not to the client's movie. Null means the
        // whole movie.
        Track t = x->onlyTrackID ? GetMovieTrack(x->copy, x->onlyTrackID) : nullptr;
        std::memcpy(answer.data(), &t, sizeof t);
    } else if (id == kMovieAudioExtractionPropertyCurrentTime) {
        // The position follows what was handed out, not what the device has played ahead: after
        // 88200 frames at 44100 Hz it is 2 s past the start.
        const double at = x->startSeconds + (x->format.mSampleRate > 0 ? static_cast<double>(x->delivered) /
                                                                            x->format.mSampleRate
                                                                      : 0);
        time(at);
    } else if (id == kMovieAudioExtractionPropertyDiscrete) {
        answer[0] = x->discrete;
    } else if (id == kMovieAudioExtractionPropertyFormat) {
        std::memcpy(answer.data(), &x->format, sizeof x->format);
    } else if (id == kMovieAudioExtractionPropertyLayout) {
        answer = x->layout;
    } else if (id == kMovieAudioExtractionPropertyQuality) {
        std::memcpy(answer.data(), &x->quality, 4);
    } else if (id == kMovieAudioExtractionPropertySampleSize) {
        // The copy's sound is what plays ('1trk' left only that track enabled).
        if (VYStatus err = VYGetMovieProperty(x->copy, kMoviePropertyClassAudio, kMoviePropertyLargestSampleSize, 4,
                                              answer.data(), nullptr))
            return err;
    } else if (id == kMovieAudioExtractionPropertyDuration) {
        // Measured from the movie's beginning, so a change of the current time does not alter it.
        // An insert's tail joins in once the chain has initialised that insert.
        time(SoundEnd(x) + LongestTail(x));
    }
    if (!answer.empty()) std::memcpy(value, answer.data(), answer.size());
    if (sizeUsed) *sizeUsed = answer.size();
    return kErrNone;
}

VYStatus MovieAudioExtractionSetProperty(MovieAudioExtractionRef x, OSType cls, OSType id, ByteCount size,
                                         const void* value) {
    if (!x) return kErrParam;
    ByteCount need = 0;
    UInt32 flags = 0;
    if (VYStatus err = MovieAudioExtractionGetPropertyInfo(x, cls, id, nullptr, &need, &flags)) return err;
    if (!(flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    if (!value) return kErrParam;
    const bool shape = id != kMovieAudioExtractionPropertyCurrentTime && id != kMovieAudioExtractionPropertyQuality;
    if (shape && x->everFilled) return kErrParam;  // the chain is made on the first fill
    // Handled before the exact size check, since a client's layout may well be longer or shorter
    // than the one now held.
    if (id == kMovieAudioExtractionPropertyLayout) {
        if (size < kSonorelChannelLayoutHeaderSize || size > (1u << 20)) return kErrPropertySizeMismatch;
        const auto* l = static_cast<const AudioChannelLayout*>(value);
        if (ValidateAudioChannelLayout(l, static_cast<UInt32>(size)) != kErrNone) return kErrParam;
        x->layout.assign(static_cast<const UInt8*>(value), static_cast<const UInt8*>(value) + size);
        x->layoutSet = true;
        return kErrNone;
    }
    if (size != need) return kErrPropertySizeMismatch;
    if (id == kMovieAudioExtractionPropertyOneTrack) {
        Track t = nullptr;
        std::memcpy(&t, value, sizeof t);
        if (!t) {
            x->onlyTrackID = 0;
        } else {
            // The client passes a track of its own movie, and the copy's counterpart is found by
            // track ID. One that is missing from the copy or is no sound track is refused before
            // anything changes.
            Track mine = GetMovieTrack(x->copy, GetTrackID(t));
            if (!IsSoundTrack(mine)) return kErrParam;
            x->onlyTrackID = GetTrackID(t);
        }
        // Only that track plays in the copy.
        for (SInt32 i = 1, n = GetMovieTrackCount(x->copy); x->onlyTrackID && i <= n; ++i) {
            Track each = GetMovieIndTrack(x->copy, i);
            if (IsSoundTrack(each)) SetTrackEnabled(each, GetTrackID(each) == x->onlyTrackID);
        }
        // The defaults are now the track's.
        Defaults(x);
        return kErrNone;
    }
    if (id == kMovieAudioExtractionPropertyCurrentTime) {
        TimeRecord r{};
        std::memcpy(&r, value, sizeof r);
        // The scale is a divisor below, so it has to be positive.
        if (r.scale <= 0) return kErrParam;
        const double at = static_cast<double>(WideToInt64(r.value)) / r.scale;
        if (!std::isfinite(at) || at < 0) return kErrParam;
        // Stopping drops the device and the sound still waiting in the sink, which belongs to the
        // old position. The next fill starts again from the new time, so this works in the middle
        // of an extraction too.
        StopRendering(x);
        x->startSeconds = at;
        x->delivered = 0;
        return kErrNone;
    }
    if (id == kMovieAudioExtractionPropertyDiscrete) {
        x->discrete = *static_cast<const UInt8*>(value) != 0;
        if (x->discrete && x->format.mChannelsPerFrame) {
            AudioStreamBasicDescription summary{};
            std::vector<UInt8> unused;
            Summary(x->copy, x->onlyTrackID, &summary, &unused);
            // Discrete output passes the channels of the widest track through, so the count goes
            // back to that track's, whatever a format set earlier asked for.
            x->format.mChannelsPerFrame = summary.mChannelsPerFrame;
            const bool split = x->format.mFormatFlags & kSonorelFormatFlagIsNonInterleaved;
            // The frame size must follow the new count: six interleaved channels of 16 bits give
            // 12 bytes, against 2 when they are not interleaved.
            x->format.mBytesPerFrame = x->format.mBytesPerPacket =
                (split ? 1 : summary.mChannelsPerFrame) * (x->format.mBitsPerChannel / 8);
            x->layout = TagLayout(kSonorelChannelLayoutTag_DiscreteInOrder | summary.mChannelsPerFrame);
        }
        return kErrNone;
    }
    if (id == kMovieAudioExtractionPropertyFormat) {
        AudioStreamBasicDescription f{};
        std::memcpy(&f, value, sizeof f);
        if (!ValidOutputFormat(f)) return kErrParam;
        // Compared before the old format is overwritten on the next line.
        const bool channelsChanged = f.mChannelsPerFrame != x->format.mChannelsPerFrame;
        x->format = f;
        // A layout the client set itself is kept. Otherwise the new count gets a plain one:
        // discrete, mono, stereo or an unmarked tag.
        if (channelsChanged && !x->layoutSet)
            x->layout = TagLayout(x->discrete ? kSonorelChannelLayoutTag_DiscreteInOrder | f.mChannelsPerFrame
                                  : f.mChannelsPerFrame == 1 ? kSonorelChannelLayoutTag_Mono
                                  : f.mChannelsPerFrame == 2 ? kSonorelChannelLayoutTag_Stereo
                                                             : UnmarkedAudioLayoutTag(f.mChannelsPerFrame));
        return kErrNone;
    }
    if (id == kMovieAudioExtractionPropertyQuality) {
        std::memcpy(&x->quality, value, 4);
        return kErrNone;
    }
    if (id == kMovieAudioExtractionPropertyMovieInsert) {
        VYAudioContextInsertRegistryInfo r{};
        std::memcpy(&r, value, sizeof r);
        // The old wrapper is retired rather than freed, and a record without a process procedure
        // simply removes the insert.
        if (x->movieInsert) x->retired.push_back(std::move(x->movieInsert));
        if (r.process) {
            x->movieInsert = std::make_unique<WrappedInsert>();
            x->movieInsert->client = r;
        }
        return kErrNone;
    }
    if (id == kMovieAudioExtractionPropertyTrackInsert) {
        Track t = nullptr;
        VYAudioContextInsertRegistryInfo r{};
        std::memcpy(&t, value, sizeof t);
        // The value is a track followed directly by the insert record. It is copied out because
        // the record need not be aligned at that offset.
        std::memcpy(&r, static_cast<const UInt8*>(value) + sizeof t, sizeof r);
        if (!t || !IsSoundTrack(GetMovieTrack(x->copy, GetTrackID(t)))) return kErrInvalidTrack;
        const SInt32 trackID = GetTrackID(t);
        // A track has at most one insert, so the earlier one is taken out before a new one is
        // added. The loop stops right after the erase, which invalidates the iterator.
        for (auto it = x->trackInserts.begin(); it != x->trackInserts.end(); ++it)
            if ((*it)->trackID == trackID) {
                x->retired.push_back(std::move(*it));
                x->trackInserts.erase(it);
                break;
            }
        if (r.process) {
            auto w = std::make_unique<WrappedInsert>();
            w->client = r;
            w->trackID = trackID;
            x->trackInserts.push_back(std::move(w));
        }
        return kErrNone;
    }
    return kErrPropertyNotSupported;
}

// Starts the chain if need be, then renders, takes and converts until the request or the sound is
// used up. On return ioFrames and the byte sizes say how much was delivered, which may be less
// than asked.
VYStatus MovieAudioExtractionFillBuffer(MovieAudioExtractionRef x, UInt32* ioFrames, AudioBufferList* buffers,
                                        UInt32* outFlags) {
    if (outFlags) *outFlags = 0;
    if (!x || !ioFrames || !buffers) return kErrParam;
    const AudioStreamBasicDescription& f = x->format;
    const bool split = f.mFormatFlags & kSonorelFormatFlagIsNonInterleaved;
    const UInt32 channels = f.mChannelsPerFrame;
    if (!channels) return kErrParam;
    // Planar output needs one buffer per channel, interleaved output exactly one.
    if (buffers->mNumberBuffers != (split ? channels : 1)) return kErrParam;
    // Kept in 64 bits so that the product with the frame size below cannot overflow.
    const UInt64 wanted = *ioFrames;
    for (UInt32 b = 0; b < buffers->mNumberBuffers; ++b) {
        const SonorelBuffer& buf = buffers->mBuffers[b];
        if (wanted && !buf.mData) return kErrParam;
        if (wanted * f.mBytesPerFrame > buf.mDataByteSize) return kErrParam;
    }
    // Set before the start is tried, so the shape properties are locked even if the chain cannot
    // be built.
    x->everFilled = true;
    if (!x->running)
        if (VYStatus err = StartRendering(x)) return err;
    // Worked out after the start, so that tails reported while the chain was being built are
    // counted.
    const UInt64 total = TotalFrames(x);
    // Guards the unsigned subtraction: when more has been delivered than the total, nothing is
    // left.
    const UInt64 left = total > x->delivered ? total - x->delivered : 0;
    const size_t n = static_cast<size_t>(std::min(wanted, left));
    const UInt32 bytes = f.mBitsPerChannel / 8;
    // In pieces, so that what is held between the device and the caller's buffers stays small
    // whatever the count asked.
    size_t got = 0;
    while (got < n) {
        const size_t piece = std::min<size_t>(n - got, kPieceFrames);
        if (VYStatus err = Render(x, piece)) return err;
        const size_t taken = x->sink->Take(piece, &x->scratch);
        // Without this an empty take would repeat the loop for ever.
        if (taken == 0) break;
        for (UInt32 c = 0; c < channels; ++c) {
            // With 100 stereo frames of 16 bits already written, the second channel goes on at
            // byte 100 * 4 + 2 = 402 of the one buffer, or at byte 200 of its own when split.
            UInt8* out = split ? static_cast<UInt8*>(buffers->mBuffers[c].mData) + got * bytes
                               : static_cast<UInt8*>(buffers->mBuffers[0].mData) + got * f.mBytesPerFrame + c * bytes;
            StoreSamples(x->scratch.data() + c, taken, channels, f, out, split ? bytes : f.mBytesPerFrame);
        }
        got += taken;
    }
    // The sizes are cut to what was written. For split output the frame size is already that of
    // one channel, so the same product serves both shapes.
    for (UInt32 b = 0; b < buffers->mNumberBuffers; ++b)
        buffers->mBuffers[b].mDataByteSize = static_cast<UInt32>(got * f.mBytesPerFrame);
    x->delivered += got;
    *ioFrames = static_cast<UInt32>(got);
    // The total is worked out again because a tail may have changed during rendering. The flag
    // comes with the call that delivers the last frames, and a request for zero frames can report
    // it too.
    if (x->delivered >= TotalFrames(x) && outFlags) *outFlags |= kMovieAudioExtractionComplete;
    return kErrNone;
}
