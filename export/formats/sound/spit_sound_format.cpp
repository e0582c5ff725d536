// The sound file exporter's format rules: which sound each file type may carry, the description
// of a movie's sound as the audio extraction delivers it, the exporter's default description and
// the set-up of the standard compression component its dialog and settings use.
#include <algorithm>
#include <cstring>
#include <vector>

#include "export/formats/sound/spit_sound_internal.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/audio_description_helpers.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"

namespace spitsound {

namespace {

// Subtype of the component opened as g->stdSound while highResolution is off. With the switch on,
// SpitSoundStdAudioSetup opens kStandardAudioCompressionSubType as g->stdAudio instead.
constexpr OSType kStandardSoundCompressionSubType = FourCC("soun");
// A set below with neither the float nor the signed bit means unsigned integer samples, which the
// 8-bit WAVE and AU cases use.
constexpr UInt32 kFlags8 = kSonorelFormatFlagIsPacked;                                       // unsigned LE
constexpr UInt32 kFlags10 = kSonorelFormatFlagIsPacked | kSonorelFormatFlagIsBigEndian;      // unsigned BE
constexpr UInt32 kFlags11 = kFlags10 | kSonorelFormatFlagIsFloat;                             // float BE
constexpr UInt32 kFlags12 = kSonorelFormatFlagIsPacked | kSonorelFormatFlagIsSignedInteger;  // signed LE
constexpr UInt32 kFlags14 = kFlags12 | kSonorelFormatFlagIsBigEndian;                         // signed BE

// Turns the description into packed PCM of one frame per packet. The byte counts come from
// mChannelsPerFrame, so any cut in channels has to happen first: 24 bits in stereo gives 2 * 24 /
// 8 = 6 bytes a frame.
void SetBits(AudioStreamBasicDescription* d, UInt32 bits, UInt32 flags) {
    d->mBitsPerChannel = bits;
    d->mFormatFlags = flags;
    d->mFramesPerPacket = 1;
    d->mBytesPerFrame = d->mBytesPerPacket = d->mChannelsPerFrame * bits / 8;
}

// More than two channels become two.
void AtMostStereo(AudioStreamBasicDescription* d, bool* dropLayout) {
    // The layout has to go with the extra channels, since it would describe more channels than the
    // stream now has. Mono and stereo streams keep theirs.
    if (d->mChannelsPerFrame > 2) {
        d->mChannelsPerFrame = 2;
        *dropLayout = true;
    }
    // Only linear PCM has a frame size that follows from channels and depth. A compressed stream
    // keeps its byte counts here, and the callers that convert it set new ones through ToLinear16.
    if (d->mFormatID == kSonorelFormatLinearPCM) d->mBytesPerFrame = d->mBytesPerPacket =
        d->mChannelsPerFrame * d->mBitsPerChannel / 8;
}

// Replaces a compressed format with 16-bit PCM in the byte order that flags gives. The cookie
// belongs to the old codec, so it is reported as dropped; the layout is left to the caller, as the
// channel count does not change here.
void ToLinear16(AudioStreamBasicDescription* d, UInt32 flags, bool* dropCookie) {
    d->mFormatID = kSonorelFormatLinearPCM;
    SetBits(d, 16, flags);
    *dropCookie = true;
}

bool IsVariableBitRate(const AudioStreamBasicDescription& d) {
    UInt32 vbr = 1, size = sizeof vbr;
    // When the format service cannot answer, the format counts as variable, so the AIFF rule
    // converts it to PCM rather than keeping a format it knows nothing about.
    if (AudioFormatGetProperty(kSonorelFormatProperty_FormatIsVBR, sizeof d, &d, &size, &vbr) != kErrNone) return true;
    return vbr != 0;
}

// Fetches the channel layout, which is optional: an absent, unreadable or too short one leaves the
// vector empty and still returns kErrNone. MakeDescription then takes the empty vector to mean no
// layout.
VYStatus CopyLayout(SoundDescriptionHandle d, std::vector<UInt8>* layout) {
    layout->clear();
    UInt32 size = 0;
    if (VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass, kVYSoundDescChannelLayout,
                                          &size, nullptr) != kErrNone ||
        size < kSonorelChannelLayoutHeaderSize)
        return kErrNone;
    layout->resize(size);
    if (VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass, kVYSoundDescChannelLayout,
                                      size, layout->data(), nullptr) != kErrNone)
        layout->clear();
    return kErrNone;
}

// A new description of the stream of the kind, with the layout and the cookie (either may be empty).
VYStatus MakeDescription(const AudioStreamBasicDescription& d, const std::vector<UInt8>& layout,
                         const std::vector<UInt8>& cookie, OSType kind, SoundDescriptionHandle* out) {
    *out = nullptr;
    // Empty vectors are passed as null with size 0. The new handle in *out belongs to the caller,
    // and *out stays null until the creation call fills it.
    return VYSoundDescriptionCreate(&d, layout.empty() ? nullptr : reinterpret_cast<const AudioChannelLayout*>(layout.data()),
                                    static_cast<UInt32>(layout.size()), cookie.empty() ? nullptr : cookie.data(),
                                    static_cast<UInt32>(cookie.size()), kind, out);
}

// Fetches the codec's cookie by converting the description to the cookie kind. As in CopyLayout,
// failure means an empty vector and not an error.
VYStatus CopyCookie(SoundDescriptionHandle d, std::vector<UInt8>* cookie) {
    cookie->clear();
    Handle h = nullptr;
    UInt32 size = sizeof h;
    if (VYConvertSoundDescription(&d, &h, kSoundDescriptionKind, kMagicCookieKind, sizeof d, &size) != kErrNone)
        return kErrNone;
    // The bytes are copied into the vector because the handle that holds them is disposed just
    // below.
    if (h && GetHandleSize(h) > 0)
        cookie->assign(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
    DisposeHandle(h);
    return kErrNone;
}

// Replaces the bytes of `target` with those of `source`.
VYStatus Overwrite(Handle target, Handle source) {
    // The target handle itself stays the same, so whoever holds it sees the new contents. Both
    // handles are dereferenced only after the resize, because resizing can move the block; a
    // failed resize returns before any byte is copied.
    const Size size = GetHandleSize(source);
    SetHandleSize(target, size);
    if (VYStatus err = MemError()) return err;
    std::memcpy(*target, *source, static_cast<size_t>(size));
    return kErrNone;
}

VYStatus SetStereoLayout(SoundDescriptionHandle d) {
    // The buffer is zeroed so that, apart from the tag, the layout carries no bitmap and no
    // channel descriptions. The alignment lets the raw bytes be used as an AudioChannelLayout.
    alignas(AudioChannelLayout) UInt8 bytes[32] = {};
    reinterpret_cast<AudioChannelLayout*>(bytes)->mChannelLayoutTag = kSonorelChannelLayoutTag_Stereo;
    return VYSoundDescriptionSetProperty(d, kSoundDescriptionPropertyClass, kVYSoundDescChannelLayout,
                                         sizeof bytes, bytes);
}

VYStatus SetAudio(ComponentInstance sc, OSType id, ByteCount size, const void* value) {
    return VYSetComponentProperty(sc, kStdAudioPropertyClass, id, size, value);
}

// The AIFF list of layout tags, the first the discrete-in-order tag with the movie's channel count.
std::vector<UInt32> AiffLayoutTags(UInt32 channels) {
    // The debug key OfferEightChannelLayouts, on by default, picks the longer list; with it off
    // this shorter one is offered.
    static constexpr UInt32 kNine[] = {0x930000, 0x0, 0x640001, 0x650002, 0x6C0004,
                                       0x750005, 0x780005, 0x790006, 0x7C0006};
    static constexpr UInt32 kTwentyFour[] = {0x930000, 0x0,      0x640001, 0x650002, 0x6C0004, 0x750005,
                                             0x760005, 0x770005, 0x780005, 0x790006, 0x7A0006, 0x7B0006,
                                             0x7C0006, 0x8B0006, 0x8D0006, 0x7D0007, 0x8E0007, 0x8C0007,
                                             0x8F0007, 0x7E0008, 0x7F0008, 0x800008, 0x810008, 0x900008};
    std::vector<UInt32> tags;
    if (VYDebugKeysGetBoolean(nullptr, "OfferEightChannelLayouts", true))
        tags.assign(std::begin(kTwentyFour), std::end(kTwentyFour));
    else
        tags.assign(std::begin(kNine), std::end(kNine));
    // The low 16 bits of the discrete tag hold the channel count, so 6 channels give 0x930006. The
    // mask keeps a larger count out of the half that names the layout, and a count of 0 leaves the
    // tag as listed.
    tags[0] |= channels & 0xFFFF;
    return tags;
}

// Tells the standard compression component which formats, depths, rates and layouts its user may
// choose for this file type. SpitSoundStdAudioSetup calls it while limitsSet is false, which
// normally means once per opened component.
VYStatus SetFormatLimits(SpitSoundInstance* g) {
    const OSType t = g->fileType;
    if (!g->highResolution) {
        std::vector<OSType> types;
        if (t == kFileTypeWAVE) types = {kSoundFormatRaw};
        else if (t == kFileTypeULAW)
            types = {kSoundFormatRaw, FourCC("ulaw"), kSoundFormatFloat32, kSoundFormatFloat64, FourCC("alaw")};
        else if (t == kFileTypeSfil)
            types = {kSoundFormatRaw, FourCC("ulaw"), FourCC("alaw"), kSoundFormat3to1, kSoundFormat6to1,
                     FourCC("ima4"), kSoundFormatTwos};
        // AIFF and 'snd ' have no entry above, so their list is empty and the component keeps its
        // own choice of codecs.
        if (!types.empty()) {
            Handle list = NewHandle(static_cast<Size>(types.size() * 4));
            if (!list) return kErrMemFull;
            // The component reads the codec types from the handle in big-endian order, hence the
            // explicit store instead of a plain copy of the vector.
            for (size_t i = 0; i < types.size(); ++i)
                StoreBE32(reinterpret_cast<UInt8*>(*list) + 4 * i, types[i]);
            // The list is disposed before the result is looked at, so a failure does not leak it.
            // On failure limitsSet also stays false, and the next set-up tries again.
            const VYStatus err = SCSetInfo(g->stdSound, kSCCodecTypeListType, &list);
            DisposeHandle(list);
            if (err) return err;
        }
        g->limitsSet = true;
        return kErrNone;
    }
    ComponentInstance sc = g->stdAudio;
    const UInt32 monoStereo[] = {kSonorelChannelLayoutTag_Mono, kSonorelChannelLayoutTag_Stereo};
    VYStatus err = kErrNone;
    if (t == kFileTypeWAVE) {
        const OSType formats[] = {kSonorelFormatLinearPCM};
        const UInt32 lpcm[2] = {39, 0};
        err = SetAudio(sc, FourCC("crf#"), sizeof formats, formats);
        // The result of the 'crlp' call is ignored here and in the branches below, so a component
        // that refuses it does not stop the set-up. A failure of the format or layout list does.
        if (!err) SetAudio(sc, FourCC("crlp"), sizeof lpcm, lpcm);
        if (!err) err = SetAudio(sc, FourCC("crl#"), sizeof monoStereo, monoStereo);
        if (err) return err;
    } else if (t == kFileTypeULAW) {
        const OSType formats[] = {kSonorelFormatLinearPCM, kSonorelFormatULaw, kSonorelFormatALaw};
        const UInt32 lpcm[2] = {38, 6};
        err = SetAudio(sc, FourCC("crf#"), sizeof formats, formats);
        if (!err) SetAudio(sc, FourCC("crlp"), sizeof lpcm, lpcm);
        if (!err) err = SetAudio(sc, FourCC("crl#"), sizeof monoStereo, monoStereo);
        if (err) return err;
    } else if (t == kFileTypeSfil) {
        const OSType formats[] = {kSonorelFormatLinearPCM, kSonorelFormatULaw, kSonorelFormatALaw,
                                  kSoundFormat3to1,        kSoundFormat6to1,   kSonorelFormatIMA4};
        const UInt32 lpcm[2] = {39, 2};
        const UInt32 bits[] = {8, 16};
        // A sound description stores its rate as unsigned 16.16 fixed point, whose whole part ends
        // at 65535; the range given here keeps the chosen rate within that.
        const Float64 rates[2] = {0.0, 65535.0};
        err = SetAudio(sc, FourCC("crf#"), sizeof formats, formats);
        if (!err) SetAudio(sc, FourCC("crlp"), sizeof lpcm, lpcm);
        if (!err) err = SetAudio(sc, FourCC("crb#"), sizeof bits, bits);
        if (!err) err = SetAudio(sc, FourCC("crr#"), sizeof rates, rates);
        if (!err) err = SetAudio(sc, FourCC("crl#"), sizeof monoStereo, monoStereo);
        if (err) return err;
    } else if (t == kFileTypeAIFF) {
        // Unlike the other types, AIFF is marked as done before its calls, so an error below is
        // returned once and not retried until the component is closed and opened again.
        g->limitsSet = true;
        const UInt8 constant = 1;
        const UInt32 lpcm[2] = {38, 6};
        SetAudio(sc, FourCC("!vbr"), 1, &constant);
        SetAudio(sc, FourCC("crlp"), sizeof lpcm, lpcm);
        OSType propType = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        // AIFF starts from the formats the component itself reports and strikes out entries, where
        // the other types pass a fixed list. A failed query leaves size at 0, so the vector is
        // empty and the error is returned.
        err = VYGetComponentPropertyInfo(sc, kStdAudioPropertyClass, FourCC("acf#"), &propType, &size, &flags);
        std::vector<OSType> formats(size / 4);
        if (!err && !formats.empty())
            err = VYGetComponentProperty(sc, kStdAudioPropertyClass, FourCC("acf#"), formats.size() * 4,
                                         formats.data(), nullptr);
        if (err) return err;
        // Last to first: a format neither linear PCM nor decoded by a sound decompressor goes.
        for (size_t i = formats.size(); i-- > 0;) {
            // A maker of 0 matches any maker. Flags of 0 under the mask 0x20000000 accept only
            // components that have that bit clear.
            const ComponentDescription look{kSoundDecompressorComponentType, formats[i], 0, 0, 0x20000000};
            // Erasing at i moves only entries that were already checked, so the downward walk
            // neither skips nor repeats one.
            if (formats[i] != kSonorelFormatLinearPCM && !FindNextComponent(nullptr, &look))
                formats.erase(formats.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // With nothing left the restriction is not set at all, rather than set to an empty list.
        if (!formats.empty()) err = SetAudio(sc, FourCC("crf#"), formats.size() * 4, formats.data());
        const UInt32 hidden = 32;
        SetAudio(sc, FourCC("chlp"), 4, &hidden);
        return err;
    }
    // WAVE, AU and 'sfil' arrive here after their own lists; 'snd ' comes straight here and gets
    // nothing but this setting.
    const UInt32 hidden = 32;
    SetAudio(sc, FourCC("chlp"), 4, &hidden);
    g->limitsSet = true;
    return kErrNone;
}

// The channel count of the movie's sound with every channel kept apart.
UInt32 DiscreteChannelCount(Movie movie, Track track) {
    MovieAudioExtractionRef x = nullptr;
    // An extraction of its own is opened, because the discrete switch would change the format that
    // GetInputSampleDescription reads. Failure gives 0, which AiffLayoutTags accepts.
    if (MovieAudioExtractionBegin(movie, 0, &x) != kErrNone) return 0;
    if (track) MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie, kMovieAudioExtractionPropertyOneTrack,
                                               sizeof track, &track);
    const UInt8 discrete = 1;
    // Has to be set before the format is read, since the channel count in that format depends on
    // it. If the format cannot be read, the zeroed description makes the result 0.
    MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie, kMovieAudioExtractionPropertyDiscrete, 1,
                                    &discrete);
    AudioStreamBasicDescription d{};
    MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyFormat, sizeof d,
                                    &d, nullptr);
    MovieAudioExtractionEnd(x);
    return d.mChannelsPerFrame;
}

}  // namespace

// Changes a stream description to the nearest one the file type may carry and reports which
// extensions no longer fit it. The choice depends on the arguments alone, and a type not listed
// leaves the description as it is.
void AdjustBasicDescriptionForFileType(OSType fileType, AudioStreamBasicDescription* d, bool* dropLayout,
                                       bool* dropCookie) {
    *dropLayout = *dropCookie = false;
    // These three are taken before anything is changed, because the helpers below overwrite the
    // format, flags and depth that the cases test.
    const bool lpcm = d->mFormatID == kSonorelFormatLinearPCM;
    const bool isFloat = (d->mFormatFlags & kSonorelFormatFlagIsFloat) != 0;
    const UInt32 bits = d->mBitsPerChannel;
    switch (fileType) {
        case kFileTypeWAVE:
            if (lpcm) {
                AtMostStereo(d, dropLayout);
                // WAVE gets signed little-endian integers, float input included, and unsigned
                // samples at 8 bits. A depth between two steps goes down: 20 bits becomes 16. Six
                // channels of 64-bit float become stereo 32-bit integers, 2 * 32 / 8 = 8 bytes a
                // frame.
                if (bits >= 32) SetBits(d, 32, kFlags12);
                else if (bits >= 24) SetBits(d, 24, kFlags12);
                else if (bits >= 16) SetBits(d, 16, kFlags12);
                else SetBits(d, 8, kFlags8);
            } else {
                // Compressed sound is not kept in a WAVE file. It becomes 16-bit PCM, and both
                // extensions are dropped even when the channel count was already one or two.
                AtMostStereo(d, dropLayout);
                ToLinear16(d, kFlags12, dropCookie);
                *dropLayout = true;
            }
            return;
        case kFileTypeAIFF:
            if (lpcm) {
                // AIFF has no channel limit here, so the layout survives. Samples become
                // big-endian and signed; float is kept at 32 bits, while a depth of 64 or more
                // becomes 64-bit float whatever it was before.
                if (bits >= 64) SetBits(d, 64, kFlags11);
                else if (bits >= 32) SetBits(d, 32, isFloat ? kFlags11 : kFlags14);
                else if (bits >= 24) SetBits(d, 24, kFlags14);
                else if (bits >= 16) SetBits(d, 16, kFlags14);
                else SetBits(d, 8, kFlags14);
            } else if (IsVariableBitRate(*d)) {
                // Only variable bit rate formats are converted. A constant bit rate format passes
                // through untouched with its cookie and layout.
                ToLinear16(d, kFlags14, dropCookie);
            }
            return;
        case kFileTypeULAW:
            if (lpcm) {
                AtMostStereo(d, dropLayout);
                // AU has no 24-bit step, so 24-bit input becomes 16-bit. Below 16 bits the samples
                // become unsigned 8-bit.
                if (bits >= 64) SetBits(d, 64, kFlags11);
                else if (bits >= 32) SetBits(d, 32, isFloat ? kFlags11 : kFlags14);
                else if (bits >= 16) SetBits(d, 16, kFlags14);
                else SetBits(d, 8, kFlags10);
            } else if (d->mFormatID != kSonorelFormatULaw && d->mFormatID != kSonorelFormatALaw) {
                // Any other compressed format becomes µ-law, one byte per channel in each frame:
                // stereo has packets of 2 bytes. The channel count is kept, so the layout remains
                // valid and only the cookie goes.
                d->mFormatID = kSonorelFormatULaw;
                d->mBitsPerChannel = 0;
                d->mFormatFlags = 0;
                d->mBytesPerPacket = d->mBytesPerFrame = d->mChannelsPerFrame;
                d->mFramesPerPacket = 1;
                *dropCookie = true;
            }
            return;
        case kFileTypeSfil:
        case kFileTypeSnd:
            // These compressed formats may be stored in a sound resource as they are, so channels,
            // layout and cookie are left alone.
            if (d->mFormatID == kSonorelFormatALaw || d->mFormatID == kSoundFormat3to1 ||
                d->mFormatID == kSoundFormat6to1 || d->mFormatID == kSonorelFormatULaw ||
                d->mFormatID == kSonorelFormatIMA4)
                return;
            if (lpcm) {
                AtMostStereo(d, dropLayout);
                // PCM keeps the byte order it came with, where the other file types impose one. At
                // 16 bits and more it becomes 16-bit signed, and 8-bit samples become unsigned.
                const UInt32 endian = d->mFormatFlags & kSonorelFormatFlagIsBigEndian;
                if (bits >= 16) SetBits(d, 16, kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked | endian);
                else if (bits == 8) SetBits(d, 8, kSonorelFormatFlagIsPacked | endian);
                return;
            }
            AtMostStereo(d, dropLayout);
            ToLinear16(d, kFlags14, dropCookie);
            *dropLayout = *dropLayout || false;
            return;
        default:
            return;
    }
}

// Applies the file type's rules to a stored description in place: it is taken apart into stream,
// layout and cookie, the stream is adjusted, and a new description is built and copied back. The
// caller's handle remains valid, and on an error before the copy its contents are unchanged.
VYStatus spitSoundAdjustOutputFormatForFileType(SpitSoundInstance* g, SoundDescriptionHandle description) {
    if (!description) return kErrParam;
    AudioStreamBasicDescription d{};
    if (VYStatus err = VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass,
                                                     kVYSoundDescStoredStreamDescription, sizeof d, &d,
                                                     nullptr))
        return err;
    std::vector<UInt8> layout, cookie;
    CopyLayout(description, &layout);
    CopyCookie(description, &cookie);
    bool dropLayout = false, dropCookie = false;
    AdjustBasicDescriptionForFileType(g->fileType, &d, &dropLayout, &dropCookie);
    if (dropLayout) layout.clear();
    if (dropCookie) cookie.clear();
    SoundDescriptionHandle made = nullptr;
    // highResolution decides the description version here as in the other routines that build one,
    // so a description matches the kind of standard component in use.
    VYStatus err = MakeDescription(d, layout, cookie,
                                   g->highResolution ? kSoundDescriptionKindVersion2 : kSoundDescriptionKindVersion1,
                                   &made);
    if (!err) err = Overwrite(description, made);
    DisposeHandle(made);
    return err;
}

// Describes the movie's sound as input for the export. Rate and channel count come from the audio
// extraction, while depth, sign and byte order come from scanning the sound tracks, because the
// extraction reports its own delivery format and not what the media store. On success the caller
// owns *out.
VYStatus GetInputSampleDescription(SpitSoundInstance* g, Movie movie, Track track, SoundDescriptionHandle* out) {
    *out = nullptr;
    MovieAudioExtractionRef x = nullptr;
    if (VYStatus err = MovieAudioExtractionBegin(movie, 0, &x)) return err;
    VYStatus err = kErrNone;
    if (track)
        err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie, kMovieAudioExtractionPropertyOneTrack,
                                              sizeof track, &track);
    AudioStreamBasicDescription d{};
    if (!err)
        err = MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyFormat,
                                              sizeof d, &d, nullptr);
    if (err) {
        MovieAudioExtractionEnd(x);
        return err;
    }
    // The widest sound the tracks hold.
    bool sawFloat = false, sawBigEndian = false, sawLinear = false, sawUnsigned = false, panned = false;
    UInt32 maxBits = 0;
    bool scanFailed = false;
    const SInt32 count = GetMovieTrackCount(movie);
    for (SInt32 i = 1; i <= count && !scanFailed; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        // A track asked for by name counts even when disabled; without one, the enabled tracks of
        // the movie are scanned.
        if (!t || (track && t != track) || (!track && !GetTrackEnabled(t))) continue;
        Media media = GetTrackMedia(t);
        OSType type = 0;
        if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type != kSoundMediaType) continue;
        // An 'ssrc' reference or a balance off centre can make left and right differ, so mono
        // sound from such a track is later widened to stereo.
        SInt16 balance = 0;
        if (GetTrackReferenceCount(t, FourCC("ssrc")) > 0 ||
            (MediaGetSoundBalance(GetMediaHandler(media), &balance) == kErrNone && balance != 0))
            panned = true;
        Handle sd = NewHandle(0);
        if (!sd) {
            scanFailed = true;
            break;
        }
        // The order does not matter, as the flags are merged by OR and the depth by maximum.
        for (SInt32 k = GetMediaSampleDescriptionCount(media); k >= 1; --k) {
            GetMediaSampleDescription(media, k, sd);
            AudioStreamBasicDescription b{};
            if (GetMoviesError() != kErrNone ||
                VYSoundDescriptionGetProperty(sd, kSoundDescriptionPropertyClass,
                                              kVYSoundDescStoredStreamDescription, sizeof b, &b,
                                              nullptr) != kErrNone) {
                // This break leaves only the inner loop, so sd is still disposed below; the outer
                // loop then ends through its scanFailed test.
                scanFailed = true;
                break;
            }
            UInt32 bits = 0;
            if (b.mFormatID == kSonorelFormatLinearPCM) {
                sawLinear = true;
                sawFloat |= (b.mFormatFlags & kSonorelFormatFlagIsFloat) != 0;
                sawBigEndian |= (b.mFormatFlags & kSonorelFormatFlagIsBigEndian) != 0;
                sawUnsigned |= !(b.mFormatFlags & (kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsSignedInteger));
                bits = b.mBitsPerChannel;
            } else if (b.mFormatID == kSonorelFormatLossless || b.mFormatID == kSonorelFormatFLAC) {
                static constexpr UInt32 kDepths[] = {0, 16, 20, 24, 32};
                // For these two codecs the format flags hold a code for the source depth, so 3
                // means 24 bits. Other compressed formats, and codes outside 1 to 4, count as
                // depth 0.
                if (b.mFormatFlags >= 1 && b.mFormatFlags <= 4) bits = kDepths[b.mFormatFlags];
            }
            maxBits = std::max(maxBits, bits);
        }
        DisposeHandle(sd);
    }
    if (scanFailed) {
        // What an incomplete scan found is discarded. These values lead to signed little-endian
        // 16-bit samples and no widening to stereo.
        sawFloat = sawBigEndian = sawUnsigned = panned = false;
        sawLinear = true;
        maxBits = 16;
    }
    bool madeStereo = false;
    // With any float track the extraction's own sample format stays. Otherwise the deepest integer
    // wins: tracks of 16 and 24 bits give 24. Movies whose tracks state no depth get 16.
    if (!sawFloat) {
        d.mFormatFlags &= ~kSonorelFormatFlagIsFloat;
        d.mFormatFlags |= kSonorelFormatFlagIsSignedInteger;
        // Unsigned is used only when nothing is deeper than 8 bits; next to a 16-bit track the
        // result is signed.
        if (sawUnsigned && maxBits == 8) d.mFormatFlags &= ~kSonorelFormatFlagIsSignedInteger;
        d.mBitsPerChannel = maxBits ? maxBits : 16;
    }
    // Sound without any linear PCM track is described as big-endian, and so is a mix where at
    // least one PCM track is.
    if (sawBigEndian || !sawLinear) d.mFormatFlags |= kSonorelFormatFlagIsBigEndian;
    else d.mFormatFlags &= ~kSonorelFormatFlagIsBigEndian;
    if (d.mChannelsPerFrame == 1 && panned) {
        d.mChannelsPerFrame = 2;
        madeStereo = true;
    }
    // Interleaved frames of whole bytes, as a movie stores them.
    d.mFormatFlags &= ~kSonorelFormatFlagIsNonInterleaved;
    d.mFormatFlags |= kSonorelFormatFlagIsPacked;
    d.mFramesPerPacket = 1;
    // The depth is rounded up to whole bytes: 20 bits takes (20 + 7) / 8 = 3 bytes, so a stereo
    // frame has 6.
    d.mBytesPerFrame = d.mBytesPerPacket = d.mChannelsPerFrame * ((d.mBitsPerChannel + 7) / 8);
    FillOutBasicDescriptionFieldsCompletely(&d, nullptr, 0);
    err = StreamBasicDescriptionSetMovieSafe(&d);
    SoundDescriptionHandle made = nullptr;
    if (!err) {
        err = VYSoundDescriptionCreate(&d, nullptr, 0, nullptr, 0,
                                       g->highResolution ? kSoundDescriptionKindVersion2 : kSoundDescriptionKindVersion1,
                                       &made);
        // A version 1 description cannot hold every format, so on failure the sound is reduced and
        // tried once more. Six channels of 24 bits at 96000 Hz become stereo 16-bit at 48000 Hz, 4
        // bytes a frame. Version 2 gets no second try.
        if (err && !g->highResolution) {
            if (d.mChannelsPerFrame > 2) {
                d.mChannelsPerFrame = 2;
                madeStereo = true;
            }
            // The older descriptions keep the rate as 16.16 fixed point, where 65536 no longer
            // fits.
            if (d.mSampleRate >= 65536.0) d.mSampleRate = 48000.0;
            if (d.mBitsPerChannel > 16) {
                d.mBitsPerChannel = 16;
                // Only the byte order survives from the old flags; a float bit kept here would
                // contradict the signed 16-bit samples.
                d.mFormatFlags = (d.mFormatFlags & kSonorelFormatFlagIsBigEndian) | kFlags12;
            }
            d.mBytesPerFrame = d.mBytesPerPacket = d.mChannelsPerFrame * ((d.mBitsPerChannel + 7) / 8);
            FillOutBasicDescriptionFieldsCompletely(&d, nullptr, 0);
            err = VYSoundDescriptionCreate(&d, nullptr, 0, nullptr, 0, kSoundDescriptionKindVersion1, &made);
        }
    }
    if (!err) {
        // After a change to two channels the extraction's layout would no longer match the stream,
        // so a plain stereo layout takes its place. Otherwise the extraction's own is copied, and
        // failure to get or set it is not an error.
        if (madeStereo) {
            SetStereoLayout(made);
        } else {
            UInt32 size = 0;
            if (MovieAudioExtractionGetPropertyInfo(x, kMovieAudioExtractionClassAudio,
                                                    kMovieAudioExtractionPropertyLayout, nullptr, nullptr,
                                                    nullptr) == kErrNone) {
                std::vector<UInt8> layout(1024);
                ByteCount used = 0;
                if (MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio,
                                                    kMovieAudioExtractionPropertyLayout, layout.size(), layout.data(),
                                                    &used) == kErrNone &&
                    used >= kSonorelChannelLayoutHeaderSize) {
                    size = static_cast<UInt32>(used);
                    VYSoundDescriptionSetProperty(made, kSoundDescriptionPropertyClass,
                                                  kVYSoundDescChannelLayout, size, layout.data());
                }
            }
        }
    }
    // The extraction stays open until here because the layout is read from it after the
    // description has been made.
    MovieAudioExtractionEnd(x);
    if (err) {
        DisposeHandle(made);
        return err;
    }
    *out = made;
    return kErrNone;
}

// Finds the description to export with, in order of preference: the standard audio component's
// output setting, a copy of the instance's current description, and one derived from the movie. In
// each case the caller owns the handle returned.
VYStatus GetDefaultSampleDescription(SpitSoundInstance* g, Movie movie, Track track, SoundDescriptionHandle* out) {
    *out = nullptr;
    // Passing no description and no force leaves an output format already chosen in the component
    // as it is.
    if (VYStatus err = SpitSoundStdAudioSetup(g, movie, track, nullptr, false)) return err;
    if (g->highResolution && g->stdAudio) {
        SoundDescriptionHandle d = nullptr;
        ByteCount used = 0;
        if (VYGetComponentProperty(g->stdAudio, kStdAudioPropertyClass, FourCC("osdh"), sizeof d, &d, &used) ==
                kErrNone &&
            d) {
            SoundDescriptionHandle v2 = nullptr;
            UInt32 size = sizeof v2;
            // The component's answer is brought to version 2. If that fails, the code goes on to
            // the next source instead of returning the error.
            const VYStatus err = VYConvertSoundDescription(&d, &v2, kSoundDescriptionKind, kSoundDescriptionKindVersion2,
                                                           sizeof d, &size);
            DisposeHandle(d);
            if (!err && v2) {
                g->lastTakenDescription = v2;
                *out = v2;
                return kErrNone;
            }
        }
    }
    if (g->currentDescription) {
        // HandToHand replaces the handle in copy with a new one holding the same bytes, so the
        // caller may change or dispose the result without touching the instance's description.
        Handle copy = g->currentDescription;
        if (VYStatus err = HandToHand(&copy)) return err;
        *out = copy;
        return kErrNone;
    }
    if (!movie) return kErrInvalidMovie;
    SoundDescriptionHandle d = nullptr;
    if (VYStatus err = GetInputSampleDescription(g, movie, track, &d)) return err;
    VYStatus err = kErrNone;
    // AU defaults to µ-law even for PCM movies, which the file type rules would have left as PCM.
    // Channels, rate and layout are kept, and the cookie is left out.
    if (g->fileType == kFileTypeULAW) {
        AudioStreamBasicDescription b{};
        err = VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                            kVYSoundDescStoredStreamDescription, sizeof b, &b, nullptr);
        std::vector<UInt8> layout, none;
        if (!err) CopyLayout(d, &layout);
        b.mFormatID = kSonorelFormatULaw;
        b.mBitsPerChannel = 0;
        b.mFormatFlags = 0;
        b.mBytesPerPacket = b.mBytesPerFrame = b.mChannelsPerFrame;
        b.mFramesPerPacket = 1;
        SoundDescriptionHandle made = nullptr;
        if (!err)
            err = MakeDescription(b, layout, none,
                                  g->highResolution ? kSoundDescriptionKindVersion2 : kSoundDescriptionKindVersion1,
                                  &made);
        if (!err) err = Overwrite(d, made);
        DisposeHandle(made);
    } else {
        err = spitSoundAdjustOutputFormatForFileType(g, d);
    }
    if (err) {
        DisposeHandle(d);
        return err;
    }
    *out = d;
    return kErrNone;
}

// Null until SpitSoundStdAudioSetup has opened the component that the switch selects.
ComponentInstance StdComponentInUse(SpitSoundInstance* g) {
    return g->highResolution ? g->stdAudio : g->stdSound;
}

void CloseStdComponentInUse(SpitSoundInstance* g) {
    // The switch picks the slot to close, so this has to run before highResolution is changed;
    // afterwards it would act on the other component.
    ComponentInstance* slot = g->highResolution ? &g->stdAudio : &g->stdSound;
    if (*slot) CloseComponent(*slot);
    *slot = nullptr;
    // Limits and movie set-up were held by the closed component, so clearing these makes the next
    // one receive them afresh.
    g->limitsSet = false;
    g->setupMovie = nullptr;
    g->setupTrack = nullptr;
}

// Opens the standard compression component in use if needed and brings it up to date with the
// movie, the output description and the file type's limits. The older component takes only the
// description and the limits; movie, track and force matter only with highResolution on.
VYStatus SpitSoundStdAudioSetup(SpitSoundInstance* g, Movie movie, Track track, SoundDescriptionHandle description,
                                Boolean force) {
    if (!g->highResolution) {
        if (!g->stdSound) {
            if (VYStatus err = OpenADefaultComponent(kStandardCompressionType, kStandardSoundCompressionSubType,
                                                     &g->stdSound))
                return err;
            g->limitsSet = false;
        }
        if (description) {
            const auto* p = reinterpret_cast<const UInt8*>(*description);
            // The fixed fields read below lie within the version 0 part, so a shorter handle is
            // refused before any load.
            if (GetHandleSize(description) < static_cast<Size>(kSoundDescriptionV0Size)) return kErrParam;
            // The loads turn stored big-endian fields into native values. The rate stays 16.16
            // fixed point: 44100 Hz is 0xAC440000.
            UnsignedFixed rate = LoadBE32(p + 32);
            SInt16 sampleSize = static_cast<SInt16>(LoadBE16(p + 26));
            SInt16 channels = static_cast<SInt16>(LoadBE16(p + 24));
            OSType format = LoadBE32(p + 4);
            Handle wave = nullptr;
            GetSoundDescriptionExtension(description, &wave, kSoundExtensionWave);
            SCSetInfo(g->stdSound, FourCC("ssrt"), &rate);
            SCSetInfo(g->stdSound, FourCC("ssss"), &sampleSize);
            SCSetInfo(g->stdSound, FourCC("sscc"), &channels);
            SCSetInfo(g->stdSound, FourCC("ssct"), &format);
            SCSetInfo(g->stdSound, FourCC("cdec"), &wave);
            DisposeHandle(wave);
        }
        if (!g->limitsSet) return SetFormatLimits(g);
        return kErrNone;
    }
    if (!g->stdAudio) {
        if (VYStatus err = OpenADefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType, &g->stdAudio))
            return err;
        g->limitsSet = false;
        g->setupMovie = nullptr;
        g->setupTrack = nullptr;
    }
    ComponentInstance sc = g->stdAudio;
    // The component is given numeric tokens in place of the native pointers, with 0 standing for
    // no movie or no track. They are sent on every call, even when the rest of the movie set-up is
    // skipped.
    const UInt32 movieToken = movie ? VYGetMovieToken(movie) : 0;
    const UInt32 trackToken = track ? VYGetTrackToken(track) : 0;
    SetAudio(sc, FourCC("prmv"), 4, &movieToken);
    SetAudio(sc, FourCC("prtk"), 4, &trackToken);
    if (movie) {
        // Opening extractions and scanning tracks is costly, so it is repeated only for a
        // different movie or track. A caller that changed the same movie has to pass force to have
        // it read again.
        if (force || movie != g->setupMovie || track != g->setupTrack) {
            std::vector<UInt32> tags;
            if (g->fileType == kFileTypeAIFF) tags = AiffLayoutTags(DiscreteChannelCount(movie, track));
            SoundDescriptionHandle input = nullptr;
            if (GetInputSampleDescription(g, movie, track, &input) == kErrNone && input && GetHandleSize(input) > 0)
                SetAudio(sc, FourCC("isdh"), sizeof input, &input);
            DisposeHandle(input);
            // Recorded even if the input description could not be made, so a failure is not
            // retried on each call.
            g->setupMovie = movie;
            g->setupTrack = track;
            // AIFF gets its layout list here because SetFormatLimits sets none for it, and the
            // first tag needs this movie's channel count.
            if (!tags.empty()) SetAudio(sc, FourCC("crl#"), tags.size() * 4, tags.data());
        }
    } else if (!g->setupMovie && g->fileType == kFileTypeAIFF) {
        OSType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        // With no movie now or before, the general list is set with a channel count of 0, unless
        // the component reports the property with flag 0x8 already on.
        if (VYGetComponentPropertyInfo(sc, kStdAudioPropertyClass, FourCC("crl#"), &type, &size, &flags) != kErrNone ||
            !(flags & 0x8)) {
            const std::vector<UInt32> tags = AiffLayoutTags(0);
            SetAudio(sc, FourCC("crl#"), tags.size() * 4, tags.data());
        }
    }
    if (description) {
        // The output description follows the movie's input and layouts. A refusal ends the set-up
        // before the limits are applied, leaving limitsSet as it was.
        if (VYStatus err = SetAudio(sc, FourCC("osdh"), sizeof description, &description)) return err;
    }
    if (!g->limitsSet) return SetFormatLimits(g);
    return kErrNone;
}

}  // namespace spitsound
