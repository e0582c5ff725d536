// Sound descriptions and channel layouts: which description a track plays, the playback format,
// cookie and layout taken from it, the checks made when descriptions are added, set or
// validated, the preferred chunk size given to writers, and the two copy selectors.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/sound/channel_layout.h"
#include "host/sound/sound_description.h"
#include "media/sound/sound_context.h"
#include "media/sound/sound_routines.h"
#include "media/sound/sound_samples.h"

namespace sound3 {

namespace {

constexpr OSType kFormatLPCM = FourCC("lpcm");
constexpr OSType kFormatULaw = FourCC("ulaw");
constexpr UInt32 kNonInterleavedFlag = 0x20;
constexpr SonorelChannelLabel kUnusedChannelLabel = 42;
constexpr SonorelChannelLabel kPassThroughLeft = 0x00020001;
constexpr SonorelChannelLabel kPassThroughRight = 0x00020002;
// The answer of GetPreferredChunkSize when neither the base handler nor the media's own data
// yields a size.
constexpr SInt32 kDefaultChunkSize = 32768;

// The record is meaningful only on kErrNone, so callers test the status before reading it.
VYStatus StreamOf(Handle description, AudioStreamBasicDescription* asbd) {
    return VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass,
                                         kVYSoundDescStoredStreamDescription, sizeof *asbd, asbd,
                                         nullptr);
}

// The checks a description must pass to be played, added or set; each refusal prints its line.
bool AcceptableStream(const AudioStreamBasicDescription& asbd) {
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (!(asbd.mSampleRate > 0.0) || asbd.mSampleRate > kMaxSoundSampleRate) {
        std::printf("Vistrel: Invalid SoundDescription sample rate (%f)\n", asbd.mSampleRate);
        return false;
    }
    // The flag bits have this meaning only for linear PCM, so other formats are not tested for
    // them.
    if (asbd.mFormatID == kFormatLPCM && (asbd.mFormatFlags & kNonInterleavedFlag)) {
        std::printf("Vistrel: Invalid SoundDescription PCM format flags (0x%x)\n", asbd.mFormatFlags);
        return false;
    }
    return true;
}

// Success alone does not prove a layout: the host can answer kErrNone with a size of 0, hence the
// second test.
bool HasStoredLayout(Handle description) {
    UInt32 size = 0;
    return VYSoundDescriptionGetPropertyInfo(description, kSoundDescriptionPropertyClass,
                                             kVYSoundDescChannelLayout, &size,
                                             nullptr) == kErrNone &&
           size > 0;
}

// The memory comes zeroed, and callers count on it: a layout tag left at 0 says that the channel
// descriptions apply, so they fill in just the count and the labels. Whoever receives the layout
// frees it with FreeLayout.
AudioChannelLayout* NewLayout(UInt32 size) {
    return reinterpret_cast<AudioChannelLayout*>(NewPtrClear(static_cast<Size>(size)));
}

void FreeLayout(AudioChannelLayout* layout) {
    DisposePtr(reinterpret_cast<Ptr>(layout));
}

}  // namespace

// ---- Selection and extraction ----

Handle SelectSampleDescription(S* s) {
    // Two candidates are kept during one pass: the first playable description, and the first
    // playable one that stores a channel layout, which wins. With description 1 refused for its
    // rate, 2 without a layout and 3 with one, the answer is 3. Null means nothing is playable.
    // Callers do not dispose of the handle.
    SInt32 count = 0;
    if (MediaGetSampleDescriptionCount(s->target, &count) != kErrNone) return nullptr;
    Handle first = nullptr, firstWithLayout = nullptr;
    // Description indexes start at 1, so the count itself is a valid index.
    for (SInt32 i = 1; i <= count; ++i) {
        Handle d = nullptr;
        if (MediaSTGetSampleDescription(s->target, static_cast<UInt32>(i), &d) != kErrNone || !d || !*d)
            continue;
        AudioStreamBasicDescription asbd{};
        if (StreamOf(d, &asbd) != kErrNone) continue;
        // An unplayable description is passed over rather than failing the track, so a later one
        // can still be chosen.
        if (!AcceptableStream(asbd)) continue;
        // A description of no stated format plays as 8-bit offset binary or big-endian words.
        if (static_cast<size_t>(GetHandleSize(d)) >= kSoundDescriptionV0Size &&
            LoadBE32(*d + 4) == kSoundFormatNone)
            StoreBE32(*d + 4, LoadBE16(*d + 26) == 8 ? kSoundFormatRaw : kSoundFormatTwos);
        // The format filled in above was stored in the handle's own bytes, so later conversions of
        // the returned handle read it too.
        if (!first) first = d;
        if (!firstWithLayout && HasStoredLayout(d)) firstWithLayout = d;
    }
    return firstWithLayout ? firstWithLayout : first;
}

// Clearing formatValid makes CheckAndUpdateChannelLayout and GetPreferredChunkSize extract again.
// The stream record in playbackFormat is left as it was, so test formatValid before using it.
void ReleasePlaybackFormat(S* s) {
    BKRelease(s->magicCookie);
    s->magicCookie = nullptr;
    FreeLayout(s->channelLayout);
    s->channelLayout = nullptr;
    s->channelLayoutSize = 0;
    s->formatValid = 0;
}

// Everything is gathered in locals and stored only after the last step that can fail, so an error
// leaves the previous format, cookie and layout in use. The AC-3 flags are the exception: they are
// set midway, because making the layout depends on them.
VYStatus ExtractSonorelInfo(S* s) {
    // The flag is up only while the movie property is being set below. An extraction asked for
    // during that call is turned away instead of nesting.
    if (s->extractInProgress) return kErrNotAvailableYet;
    Handle d = SelectSampleDescription(s);
    if (!d || !*d) return kErrNotAvailableYet;
    AudioStreamBasicDescription stored{};
    if (VYStatus err = StreamOf(d, &stored)) return err;
    AudioStreamBasicDescription playback{};
    playback.mSampleRate = 0.0;
    playback.mChannelsPerFrame = stored.mChannelsPerFrame;
    if (VYStatus err = VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                                     kVYSoundDescDecodeStreamDescription,
                                                     sizeof playback, &playback, nullptr))
        return err;
    // A missing or empty cookie is normal and leaves this null, but one that is announced and then
    // cannot be read is an error. From here on, each early return has to release it.
    BKMutableDataRef cookie = nullptr;
    UInt32 cookieSize = 0;
    if (VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass,
                                          kVYSoundDescCodecMagicCookie, &cookieSize,
                                          nullptr) == kErrNone &&
        cookieSize > 0) {
        cookie = BKDataCreateMutable(nullptr, 0);
        // The length is set before the read because the property is written straight into the
        // data's bytes.
        if (!cookie || !BKDataSetLength(cookie, static_cast<BKIndex>(cookieSize))) {
            BKRelease(cookie);
            return kErrMemFull;
        }
        if (VYStatus err = VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                                         kVYSoundDescCodecMagicCookie, cookieSize,
                                                         BKDataGetMutableBytePtr(cookie), nullptr)) {
            BKRelease(cookie);
            return err;
        }
    }
    // AC-3 pass-through, asked of the movie's 'audi'/'ac3p' property: the movie's output is
    // told the rate ('AC3E'), and when it cannot take AC-3 the track decodes from then on.
    if (!s->ac3PassThroughDisabled && IsAC3(playback.mFormatID) && MovieByte(s, kMoviePropertyAC3PassThrough)) {
        // The movie is asked once: success sets one flag, refusal the other, and either keeps
        // later extractions from asking again.
        if (!s->ac3PassThrough) {
            s->extractInProgress = 1;
            const Float64 rate = playback.mSampleRate;
            const VYStatus err =
                VYSetMovieProperty(s->movie, kMoviePropertyClassAudio, kMoviePropertyAC3Enabled, sizeof rate, &rate);
            s->extractInProgress = 0;
            if (err == kErrNone)
                s->ac3PassThrough = 1;
            else
                s->ac3PassThroughDisabled = 1;
        }
    }
    // This must follow the AC-3 step, since with pass-through on the routine returns the fixed
    // two-channel layout whatever the description says.
    AudioChannelLayout* layout = nullptr;
    UInt32 layoutSize = 0;
    if (VYStatus err = GetOrMakeSoundDescriptionChannelLayout(s, d, &layout, &layoutSize)) {
        BKRelease(cookie);
        return err;
    }
    // Keeps the channel count in step with the two labels of the pass-through layout; a
    // six-channel AC-3 track is stored here as 2.
    if (s->ac3PassThrough) playback.mChannelsPerFrame = 2;
    // Nothing from here on can fail. Ownership of the cookie and the layout passes to the
    // instance, and the old ones are released.
    s->playbackFormat = playback;
    // A zero in either field means packets have no fixed size or duration, so byte positions
    // cannot be computed from frame counts.
    s->variableBitRate = (playback.mBytesPerPacket && playback.mFramesPerPacket) ? 0 : 1;
    BKRelease(s->magicCookie);
    s->magicCookie = cookie;
    s->formatValid = 1;
    // These three figures restart at 0 so that no value held under the previous format is applied
    // to the new one.
    s->maxChunkFrames = 0;
    s->primingFrames = 0;
    s->remainderFrames = 0;
    FreeLayout(s->channelLayout);
    s->channelLayout = layout;
    s->channelLayoutSize = layoutSize;
    return kErrNone;
}

// ---- Channel layouts ----

VYStatus GetOrMakeSoundDescriptionChannelLayout(S* s, Handle description, AudioChannelLayout** layout,
                                             UInt32* size) {
    *layout = nullptr;
    *size = 0;
    // The caller owns the layout returned by any branch of this routine. Both outputs stay null
    // and 0 on failure, so freeing them afterwards needs no special case.
    if (s->ac3PassThrough) {
        const UInt32 bytes = kSonorelChannelLayoutHeaderSize + 2 * kSonorelChannelDescriptionSize;
        AudioChannelLayout* l = NewLayout(bytes);
        if (!l) return kErrMemFull;
        // The type declares a single description, so the second is reached by pointer arithmetic;
        // the allocation above was sized for two.
        l->mNumberChannelDescriptions = 2;
        l->mChannelDescriptions[0].mChannelLabel = kPassThroughLeft;
        (&l->mChannelDescriptions[0])[1].mChannelLabel = kPassThroughRight;
        *layout = l;
        *size = bytes;
        return kErrNone;
    }
    AudioStreamBasicDescription asbd{};
    if (VYStatus err = StreamOf(description, &asbd)) return err;
    const UInt32 n = asbd.mChannelsPerFrame;
    // This host answers a description without a 'chan' extension with a layout of 0 bytes: a
    // layout is then made from the channel count.
    UInt32 storedSize = 0;
    // At least a whole header is required, because the tag is read from it below.
    if (VYSoundDescriptionGetPropertyInfo(description, kSoundDescriptionPropertyClass,
                                          kVYSoundDescChannelLayout, &storedSize,
                                          nullptr) == kErrNone &&
        storedSize >= kSonorelChannelLayoutHeaderSize) {
        AudioChannelLayout* stored = NewLayout(storedSize);
        if (!stored) return kErrMemFull;
        const bool read = VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass,
                                                        kVYSoundDescChannelLayout, storedSize,
                                                        stored, nullptr) == kErrNone;
        const AudioChannelLayoutTag tag = stored->mChannelLayoutTag;
        // A stored layout is used only if it is well formed and agrees with the stream's channel
        // count. A tag with empty upper 16 bits passes only when it is 0: a tag of 6, for
        // instance, is refused. A layout that fails is dropped and one is made instead, so a bad
        // one does not stop playback.
        if (read && ((tag >> 16) != 0 || tag == 0) &&
            ValidateAudioChannelLayout(stored, storedSize) == kErrNone &&
            GetAudioChannelCountFromLayout(stored) == n) {
            *layout = stored;
            *size = storedSize;
            return kErrNone;
        }
        FreeLayout(stored);
    }
    // One or two channels are described by a tag alone, so the plain structure is enough. Six
    // channels need the header plus six descriptions.
    const UInt32 bytes = n <= 2 ? static_cast<UInt32>(sizeof(AudioChannelLayout))
                                : kSonorelChannelLayoutHeaderSize + kSonorelChannelDescriptionSize * n;
    AudioChannelLayout* made = NewLayout(bytes);
    if (!made) return kErrMemFull;
    if (n <= 2) {
        made->mChannelLayoutTag = n == 1 ? kSonorelChannelLayoutTag_Mono : kSonorelChannelLayoutTag_Stereo;
    } else {
        // All channels get the same label: the count is known, but nothing says which speaker each
        // one belongs to.
        made->mNumberChannelDescriptions = n;
        for (UInt32 i = 0; i < n; ++i)
            (&made->mChannelDescriptions[0])[i].mChannelLabel = kUnusedChannelLabel;
    }
    *layout = made;
    *size = bytes;
    return kErrNone;
}

// Acts on layoutCheckPending, which adding or setting a description raises. Only the layout is
// replaced here; a playback format that is already valid is not extracted again.
void CheckAndUpdateChannelLayout(S* s) {
    if (!s->formatValid) ExtractSonorelInfo(s);
    // Returning here leaves layoutCheckPending set, so the check is still due once the context is
    // ready.
    if (!s->audioContextReady) return;
    AudioChannelLayout* layout = nullptr;
    UInt32 size = 0;
    Handle d = SelectSampleDescription(s);
    if (d && GetOrMakeSoundDescriptionChannelLayout(s, d, &layout, &size) == kErrNone) {
        if (!AudioChannelLayoutsAreEquivalent(layout, s->channelLayout)) {
            // The new layout goes to the audio context with its format once contexts exist.
            FreeLayout(s->channelLayout);
            s->channelLayout = layout;
            s->channelLayoutSize = size;
            // The instance owns the layout now; without this the release at the end would free the
            // one just stored.
            layout = nullptr;
        }
    }
    // Cleared even when no layout could be made, so a failure is not tried again until another
    // description is added or set.
    s->layoutCheckPending = 0;
    FreeLayout(layout);
}

// ---- Adding, setting and validating descriptions ----

namespace {

// A stream that cannot be read returns its own status, while a bad rate and bad PCM flags share
// one error code.
VYStatus CheckNewDescription(Handle description) {
    AudioStreamBasicDescription asbd{};
    if (VYStatus err = StreamOf(description, &asbd)) return err;
    return AcceptableStream(asbd) ? kErrNone : kErrNoStereoLayout;
}

}  // namespace

// The check comes before the base handler is called, so a refused description never reaches the
// media.
VYStatus STAddSampleDescription(S* s, Handle description, SInt32* index, SInt16* dataRefIndex) {
    if (VYStatus err = CheckNewDescription(description)) return err;
    const VYStatus r = MediaSTAddSampleDescription(s->baseMedia, description, index, dataRefIndex);
    // The new description may now be the one SelectSampleDescription picks, for example as the
    // first with a stored layout. The comparison is left to CheckAndUpdateChannelLayout.
    if (r == kErrNone) s->layoutCheckPending = 1;
    return r;
}

VYStatus STSetSampleDescription(S* s, UInt32 index, Handle description) {
    if (VYStatus err = CheckNewDescription(description)) return err;
    const VYStatus r = MediaSTSetSampleDescription(s->baseMedia, index, description);
    if (r == kErrNone) s->layoutCheckPending = 1;
    return r;
}

// Works on raw bytes in either byte order, after the base handler has accepted them. Later
// versions carry longer fixed parts, so the minimum length grows with the version.
VYStatus STSampleDescriptionValidate(S* s, const void* description, SInt32 size, SInt16 bigEndian) {
    if (VYStatus r = MediaSTSampleDescriptionValidate(s->baseMedia, description, size, bigEndian))
        return r;
    // The fields read below end at offset 26, so 36 bytes cover them all.
    if (!description || size < 36) return kErrBadSampleDescription;
    const auto* p = static_cast<const uint8_t*>(description);
    const auto u32 = [&](size_t at) { return bigEndian ? LoadBE32(p + at) : LoadLE32(p + at); };
    const auto s16 = [&](size_t at) {
        return static_cast<SInt16>(bigEndian ? LoadBE16(p + at) : LoadLE16(p + at));
    };
    const UInt32 length = u32(0);
    if (length <= 35) return kErrBadSampleDescription;
    const SInt16 version = s16(16);
    if (version < 0) return kErrBadSampleDescription;
    if (version == 0) return kErrNone;
    if (version == 1) {
        // Version 1 needs at least 52 bytes, with one exception: a 48-byte mono 'ulaw' description
        // passes, while the same length with two channels is refused.
        if (length > 51) return kErrNone;
        return length == 48 && u32(4) == kFormatULaw && s16(24) == 1 ? kErrNone : kErrBadSampleDescription;
    }
    return length > 71 ? kErrNone : kErrBadSampleDescription;
}

// ---- Preferred chunk size ----

namespace {

// Goes to the packet boundary strictly above the size, so an exact multiple gains a packet: 32768
// with 4-byte packets gives 32772, and 1000 with 300-byte packets gives 1200. Packet sizes of 0
// and 1 return early, which also avoids dividing by zero. The 64-bit sum is capped at INT32_MAX.
SInt32 RaiseToPackets(SInt32 size, UInt32 bytesPerPacket) {
    if (bytesPerPacket <= 1) return size;
    const int64_t raised = int64_t{bytesPerPacket} + int64_t{size} / bytesPerPacket * bytesPerPacket;
    return raised > INT32_MAX ? INT32_MAX : static_cast<SInt32>(raised);
}

// Description 1 of the media, converted; the handle step's status in *got.
VYStatus FirstStream(S* s, AudioStreamBasicDescription* asbd, VYStatus* got) {
    // Callers need to tell a description that could not be fetched from one that could not be
    // converted, so the fetch status is reported separately. The handle is disposed of on both
    // outcomes.
    Handle d = NewHandle(4);
    if (!d) {
        *got = kErrMemFull;
        return kErrMemFull;
    }
    *got = StatusOf(MediaGetSampleDescription(s->target, 1, d));
    VYStatus err = *got;
    if (err == kErrNone) {
        UInt32 size = sizeof *asbd;
        err = VYConvertSoundDescription(&d, asbd, kSoundDescriptionKind, kStreamDescriptionKind,
                                        sizeof(Handle), &size);
    }
    DisposeHandle(d);
    return err;
}

}  // namespace

// The result is computed once and kept in preferredChunkSize, where 0 means not yet known. Either
// output pointer may be null, and failures inside lead to a fallback size, never to an error
// status.
VYStatus GetPreferredChunkSize(S* s, SInt32* preferred, SInt32* chunkSize) {
    if (preferred) *preferred = 0;
    SInt32 answer = 0;
    bool cache = false;
    // On this path the first output stays 0, since only the chunk size is remembered.
    if (s->preferredChunkSize != 0) {
        answer = s->preferredChunkSize;
    } else {
        SInt32 baseFirst = 0, baseSize = 0;
        const VYStatus r = MediaGetPreferredChunkSize(s->baseMedia, &baseFirst, &baseSize);
        if (preferred && r == kErrNone) *preferred = baseFirst;
        AudioStreamBasicDescription asbd{};
        VYStatus got = kErrNone;
        if (r == kErrNone && baseSize != 0) {
            answer = baseSize;
            cache = true;
            const VYStatus conv = FirstStream(s, &asbd, &got);
            if (got == kErrNone) {
                // The base handler's size still stands here, but it is not remembered, so the next
                // call looks at the description again.
                if (conv != kErrNone || asbd.mBytesPerPacket == 0 || asbd.mFramesPerPacket == 0)
                    cache = false;
                else
                    answer = RaiseToPackets(answer, asbd.mBytesPerPacket);
            }
        } else {
            answer = kDefaultChunkSize;
            const VYStatus conv = FirstStream(s, &asbd, &got);
            if (got != kErrNone) {
                cache = true;
            } else if (conv != kErrNone) {
                cache = false;
            } else if (asbd.mBytesPerPacket && asbd.mFramesPerPacket) {
                // Half a second of whole packets, rounded and then raised. At 44100 Hz with 4-byte
                // packets of one frame: 44100 packets, (176400 + 2) >> 1 = 88201 bytes, raised to
                // 88204. The product is 64-bit so that large packets cannot overflow it.
                const int64_t packets = static_cast<int64_t>(asbd.mSampleRate) / asbd.mFramesPerPacket;
                const int64_t half = (int64_t{asbd.mBytesPerPacket} * packets + 2) >> 1;
                answer = RaiseToPackets(half > INT32_MAX ? INT32_MAX : static_cast<SInt32>(half),
                                        asbd.mBytesPerPacket);
                cache = true;
            } else {
                // Variable bit rate: half a second at the media's mean rate.
                if (!s->formatValid) ExtractSonorelInfo(s);
                // A rate of 0 fails the test below, which leaves the default size as the answer
                // without remembering it.
                const double rate = s->formatValid ? s->playbackFormat.mSampleRate : 0.0;
                SInt32 samples = 0;
                SInt64 bytes = 0;
                const VYTimeScale scale = s->media ? GetMediaTimeScale(s->media) : s->mediaTimeScale;
                const TimeValue64 duration = s->media ? GetMediaDisplayDuration(s->media) : 0;
                // Converts the duration from media time units to sample frames: 6000 units at a
                // scale of 600 and 48000 Hz are 480000 frames.
                const double frames = scale > 0 ? static_cast<double>(duration) * rate / scale : 0.0;
                // The frame count is a divisor below, so it must be at least one whole frame. The
                // sample count must be known first because it is the range whose bytes are summed.
                if (rate > 0.0 && MediaGetSampleCount(s->target, &samples) == kErrNone && samples > 0 &&
                    std::floor(frames) > 0.0 &&
                    MediaSTGetSizeOfSamples64(s->target, 1, static_cast<UInt32>(samples), &bytes) == kErrNone) {
                    // Continuing that example with 160000 bytes in total: 160000 * 48000 / 960000
                    // = 8000 bytes. There is no raising to packets, as they have no common size.
                    const double size =
                        std::ceil(static_cast<double>(bytes) * rate / (2.0 * std::floor(frames)));
                    answer = size > INT32_MAX ? INT32_MAX : static_cast<SInt32>(size);
                    cache = true;
                }
            }
        }
        if (cache) s->preferredChunkSize = answer;
    }
    if (chunkSize) *chunkSize = answer;
    return kErrNone;
}

// ---- Copying ----

namespace {

// Comparing made layouts as well as stored ones lets a description without a layout match one
// whose stored layout is equivalent to the default for its channel count. Both are freed even if
// only the first could be made.
bool SameLayouts(S* s, Handle a, Handle b) {
    AudioChannelLayout *la = nullptr, *lb = nullptr;
    UInt32 sa = 0, sb = 0;
    const bool both = GetOrMakeSoundDescriptionChannelLayout(s, a, &la, &sa) == kErrNone &&
                      GetOrMakeSoundDescriptionChannelLayout(s, b, &lb, &sb) == kErrNone && la && lb;
    const bool same = both && AudioChannelLayoutsAreEquivalent(la, lb);
    FreeLayout(la);
    FreeLayout(lb);
    return same;
}

// Two descriptions without the extension count as the same, and one with it against one without as
// different. The sizes are compared first, which keeps the byte comparison within both handles.
bool SameWave(Handle a, Handle b) {
    Handle wa = nullptr, wb = nullptr;
    const bool hasA = GetSoundDescriptionExtension(a, &wa, kSoundExtensionWave) == kErrNone;
    const bool hasB = GetSoundDescriptionExtension(b, &wb, kSoundExtensionWave) == kErrNone;
    bool same = hasA == hasB;
    if (same && hasA) {
        const Size n = GetHandleSize(wa);
        same = n == GetHandleSize(wb) && std::memcmp(*wa, *wb, static_cast<size_t>(n)) == 0;
    }
    DisposeHandle(wa);
    DisposeHandle(wb);
    return same;
}

// Every description here must match every one of the other handler's, not just a counterpart. If
// this media holds two differing descriptions, a nonempty other media cannot match both and the
// answer is false. With none on either side there is nothing to contradict and the answer is true.
bool DescriptionsCopyable(S* s, ComponentInstance other) {
    SInt32 own = 0, theirs = 0;
    if (MediaGetSampleDescriptionCount(s->target, &own) != kErrNone) return false;
    if (MediaGetSampleDescriptionCount(other, &theirs) != kErrNone) return false;
    Handle their = NewHandle(0);
    if (!their) return false;
    bool ok = true;
    for (SInt32 i = 1; ok && i <= own; ++i) {
        Handle mine = nullptr;
        if (MediaSTGetSampleDescription(s->target, static_cast<UInt32>(i), &mine) != kErrNone || !mine ||
            !*mine || GetHandleSize(mine) < static_cast<Size>(kSoundDescriptionV0Size)) {
            ok = false;
            break;
        }
        // Versions above 2 are refused outright instead of being compared.
        if (static_cast<SInt16>(LoadBE16(*mine + 16)) > 2) {
            ok = false;
            break;
        }
        for (SInt32 j = 1; ok && j <= theirs; ++j) {
            AudioStreamBasicDescription a{}, b{};
            // The fetch refills the one reusable handle, so it has to come first. Both records
            // start zeroed and are compared byte for byte; the costlier layout and extension
            // checks run only if they agree.
            ok = MediaGetSampleDescription(other, j, their) == kErrNone && StreamOf(mine, &a) == kErrNone &&
                 StreamOf(their, &b) == kErrNone && std::memcmp(&a, &b, sizeof a) == 0 &&
                 SameLayouts(s, mine, their) && SameWave(mine, their);
        }
    }
    DisposeHandle(their);
    return ok;
}

}  // namespace

// Three tests in turn: the base handler's verdict, equal balance, then matching descriptions. The
// answer travels in *canCopy; the status is an error only when that pointer is null.
VYStatus CompareForCopy(S* s, UInt8* canCopy, Media other, ComponentInstance otherHandler) {
    if (!canCopy) return kErrParam;
    *canCopy = 0;
    // A failing base handler counts as "cannot copy", and its status is not passed on.
    if (MediaCompareForCopy(s->baseMedia, canCopy, other, otherHandler) != kErrNone) {
        *canCopy = 0;
        return kErrNone;
    }
    if (!*canCopy) return kErrNone;
    SInt16 theirBalance = 0;
    // If the other handler cannot report a balance, this test is skipped and the descriptions
    // decide.
    if (MediaGetSoundBalance(otherHandler, &theirBalance) == kErrNone && theirBalance != s->balance) {
        *canCopy = 0;
        return kErrNone;
    }
    *canCopy = DescriptionsCopyable(s, otherHandler) ? 1 : 0;
    return kErrNone;
}

// Balance is the one setting taken over. A value outside -128 to 128 is ignored, yet the status
// still reports that the read succeeded.
VYStatus CopySettingsFromComponent(S* s, ComponentInstance other) {
    SInt16 balance = 0;
    const VYStatus r = MediaGetSoundBalance(other, &balance);
    if (r == kErrNone && balance >= -128 && balance <= 128 && balance != s->balance) {
        // Reached only when the balance really changes, so copying equal settings leaves the
        // media's seed alone.
        if (s->media) BumpMediaSeed(s->media);
        s->balance = balance;
        // Gets no value of its own, only the instance, so the new balance has to be stored first.
        UpdateBalance(s);
    }
    return r;
}

}  // namespace sound3
