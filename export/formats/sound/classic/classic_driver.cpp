// The classic-sound export driver: the sound of a movie over a time range (every enabled sound
// track mixed, or one named track) pulled through the mix-down world into the output format and
// written into a file through a data handler (AIFF or AIFF-C, WAVE, AU) or into a handle as a
// 'snd ' resource, with the header written before the data and again after it. Consecutive
// 'snd ' handle exports of one movie continue the same world, with the output made past the end
// of one segment kept for the next.
#include <algorithm>
#include <cstring>
#include <vector>

#include "export/formats/sound/classic/classic_sound_internal.h"
#include "export/formats/sound/sound_file_headers.h"
#include "export/sources/source_sound.h"
#include "export/utils/export_utils.h"
#include "host/core/endian.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/sound/sound_manager.h"

namespace classicsound {

namespace {

// Turns a movie's sound over a time range into a sound file or a 'snd ' handle. The common routine
// checks the tracks, derives an output description, then builds or reuses the mix-down world kept
// in the instance. It writes a header with zero sizes, pumps mixed data behind it, and writes the
// header again with the real totals. For segmented handle exports the instance also carries the
// world, the surplus output and the last end time from one call to the next, so successive calls
// depend on their order.
constexpr SInt16 kWaveLittleEndian = 1;
constexpr Size kSndHandleHeaderRoom = 100;  // room for the header before SetupSndHeader cuts it

// Multiplies before dividing and drops the remainder: 1500 units of a 600 scale become 110250 at
// 44100. A source scale of zero or less returns the value unchanged instead of dividing by it.
SInt64 Convert(SInt64 value, SInt64 from, SInt64 to) {
    if (from <= 0 || from == to) return value;
    return value * to / from;
}

// The export sends message 0 before the data, 1 with a fraction after a written chunk, and 2 at
// the end. Without a callback the result is success.
VYStatus Progress(ClassicSoundInstance* g, Movie movie, SInt16 message, Fixed fraction) {
    if (!g->progressProc) return kErrNone;
    return g->progressProc(movie, message, 12, fraction, g->progressRefCon);
}

// Returns 0 for a track without media, which matches no media type in the callers' checks.
OSType MediaType(Track track) {
    Media media = GetTrackMedia(track);
    OSType type = 0;
    if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    return type;
}

// The first sample description's version and format; kErrInvalidTrack when there is none.
VYStatus FirstDescription(Track track, SInt16* version, OSType* format) {
    Media media = GetTrackMedia(track);
    if (!media || GetMediaSampleDescriptionCount(media) < 1) return kErrInvalidTrack;
    Handle d = NewHandle(0);
    if (!d) return MemErrorOr(kErrMemFull);
    GetMediaSampleDescription(media, 1, d);
    VYStatus err = GetMoviesError();
    // The size is checked before the fixed offsets are read: format at 4 and version at 16, both
    // big-endian.
    if (!err && GetHandleSize(d) < static_cast<Size>(kSoundDescriptionV0Size)) err = kErrInvalidTrack;
    if (!err) {
        *version = static_cast<SInt16>(LoadBE16(reinterpret_cast<const UInt8*>(*d) + 16));
        *format = LoadBE32(reinterpret_cast<const UInt8*>(*d) + 4);
    }
    DisposeHandle(d);
    return err;
}

// Indexes start at 1 and the first null track ends the search, so the tracks come back in index
// order.
std::vector<Track> EnabledSoundTracks(Movie movie) {
    std::vector<Track> tracks;
    for (SInt32 i = 1;; ++i) {
        Track t = GetMovieIndTrackType(movie, i, kSoundMediaType, kSearchEnabledSound);
        if (!t) break;
        tracks.push_back(t);
    }
    return tracks;
}

// Every 'enda' atom of a 'wave' extension gets the file's byte order.
void SetEndianAtoms(Handle wave, OSType fileType) {
    if (!wave) return;
    const SInt16 value = fileType == kFileTypeWAVE ? kWaveLittleEndian : 0;
    auto* p = reinterpret_cast<UInt8*>(*wave);
    const Size size = GetHandleSize(wave);
    Size at = 0;
    while (at + 8 <= size) {
        const UInt32 atomSize = LoadBE32(p + at);
        const OSType type = LoadBE32(p + at + 4);
        // An atom shorter than its 8-byte header could stall the walk, a zero type ends the list,
        // and a size beyond the remaining bytes would lead outside the handle.
        if (atomSize <= 7 || type == 0 || atomSize > static_cast<UInt32>(size - at)) break;
        // Ten bytes are the 8-byte header plus the 16-bit value stored after it.
        if (type == kSoundExtensionEndian && atomSize >= 10) StoreBE16(p + at + 8, static_cast<UInt16>(value));
        at += atomSize;
    }
}

VYStatus Append(Handle h, const UInt8* bytes, UInt32 count) {
    if (!count) return kErrNone;
    // Tested by subtraction, so the check itself cannot overflow.
    if (GetHandleSize(h) > INT32_MAX - static_cast<Size>(count)) return kErrValueTooLargeFor32;
    return PtrAndHand(bytes, h, static_cast<Size>(count));
}

// Called once with zero sizes and once with the totals. Offset goes in as the header's position
// and comes back as the place where the data starts. Other file types write nothing and succeed.
VYStatus WriteHeader(OSType fileType, DataHandler dh, SInt32* offset, SInt16 channels, UnsignedFixed rate,
                     SInt16 sampleSize, OSType format, SInt64 bytes, SInt32 frames, Handle wave) {
    switch (fileType) {
        case kFileTypeULAW:
            return SetupAUHeader(dh, offset, channels, rate, sampleSize, format, bytes, frames);
        case kFileTypeWAVE:
            return SetupWAVHeader(dh, offset, channels, rate, sampleSize, format, bytes, frames);
        case kFileTypeAIFF:
            return rSetupAIFFHeader(dh, offset, channels, rate, sampleSize, format, bytes, frames, wave);
        default:
            return kErrNone;
    }
}

}  // namespace

// Picks the format a file type will hold for a wanted format f. A WAVE asked for a compressed
// format gets linear samples: 8 bits or fewer give raw, more give sowt.
OSType ClassicOutputFormat(OSType fileType, OSType f, SInt16 sampleSize) {
    const bool none = f == 0 || f == kSoundFormatRaw || f == kSoundFormatNone;
    switch (fileType) {
        case kFileTypeWAVE:
            // Either byte order of linear sound becomes little-endian here, whatever the sample
            // size.
            if (f == kSoundFormatSowt || f == kSoundFormatTwos) return kSoundFormatSowt;
            return sampleSize <= 8 ? kSoundFormatRaw : kSoundFormatSowt;
        case kFileTypeAIFF:
            // Has to come before the next test, since none is also true for 0: an unset format
            // stays kSoundFormatNone, while raw becomes twos.
            if (f == 0) return kSoundFormatNone;
            if (none || f == kSoundFormatSowt || f == kSoundFormatMPEG4Audio) return kSoundFormatTwos;
            return f;
        case kFileTypeULAW:
            if (f == 0) return kSonorelFormatULaw;
            if (none || f == kSoundFormatSowt) return kSoundFormatTwos;
            if (f == kSoundFormatTwos || f == kSonorelFormatULaw || f == kSonorelFormatALaw ||
                f == kSoundFormatFloat32 || f == kSoundFormatFloat64)
                return f;
            return kSonorelFormatULaw;
        default:
            if (f == kSonorelFormatIMA4 || f == kSoundFormat3to1 || f == kSoundFormat6to1 || f == kSonorelFormatALaw ||
                f == kSonorelFormatULaw || f == kSoundFormatTwos || f == kSoundFormatSowt)
                return f;
            return sampleSize <= 8 ? kSoundFormatRaw : kSoundFormatTwos;
    }
}

// Converts a frame count to bytes under the rule chosen for the current world; it is used to cut
// output at a segment's end, so outputCompression, outputSampleSize and outputChannels must be set
// first.
UInt32 BytesForFrames(const ClassicSoundInstance* g, UInt32 frames) {
    const CompressionInfo& ci = g->outputCompression;
    if (g->byteRule == ByteRule::kFrames) {
        // Whole frames of every sample size, so that a cut never splits a frame.
        const UInt32 sample = ci.bytesPerSample ? ci.bytesPerSample : std::max<UInt32>(g->outputSampleSize / 8, 1);
        // 1000 stereo frames of 2-byte samples give 1000 * 2 * 2 = 4000.
        return frames * sample * static_cast<UInt32>(std::max<SInt16>(g->outputChannels, 1));
    }
    const UInt32 spp = std::max<UInt32>(ci.samplesPerPacket, 1);
    // The division comes first, so a partial packet counts for nothing. With 64 samples a packet
    // and 68 bytes a frame, 6400 frames give 100 * 68 = 6800.
    return frames / spp * ci.bytesPerFrame;
}

// Builds the description the export aims for: from the instance's chosen output description if
// set, otherwise by merging those of the track or of the enabled sound tracks. On success the
// caller owns the handle; on failure *out stays null.
VYStatus GetDefaultSampleDescription(ClassicSoundInstance* g, Movie movie, Track track,
                                     SoundDescriptionHandle* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    Handle d = NewHandleClear(kSoundDescriptionV0Size);
    if (!d) return MemErrorOr(kErrMemFull);
    OSType format = 0;
    SInt16 channels = 0, sampleSize = 0, compressionID = 0, version = 0;
    UnsignedFixed rate = 0;
    UInt32 spp = 0, bpp = 0, bpf = 0, bps = 0;
    // Extension handles gathered here belong to this routine: they are disposed either where the
    // format changes and they no longer describe it, or at the end.
    std::vector<Handle> waves;
    VYStatus err = kErrNone;
    if (g->outputDescription) {
        const auto* p = reinterpret_cast<const UInt8*>(*g->outputDescription);
        format = LoadBE32(p + 4);
        channels = static_cast<SInt16>(LoadBE16(p + 24));
        sampleSize = static_cast<SInt16>(LoadBE16(p + 26));
        compressionID = static_cast<SInt16>(LoadBE16(p + 28));
        rate = LoadBE32(p + 32);
        Handle wave = nullptr;
        if (GetSoundDescriptionExtension(g->outputDescription, &wave, kSoundExtensionWave) == kErrNone && wave)
            waves.push_back(wave);
    } else if (movie) {
        std::vector<Track> tracks = track ? std::vector<Track>{track} : EnabledSoundTracks(movie);
        Handle work = NewHandle(0);
        if (!work) err = MemErrorOr(kErrMemFull);
        for (Track t : tracks) {
            if (err) break;
            Media media = GetTrackMedia(t);
            if (!media) continue;
            SInt16 balance = 0;
            ComponentInstance mh = GetMediaHandler(media);
            // A track with a balance or a sound source reference needs two output channels even if
            // its samples are mono.
            if (GetTrackReferenceCount(t, kSoundSourceReference) > 0 ||
                (mh && MediaGetSoundBalance(mh, &balance) == kErrNone && balance != 0))
                channels = std::max<SInt16>(channels, 2);
            // Descriptions are read last to first and the first nonzero format seen wins, while
            // channels, sample size and rate grow to the largest found. Mono 8-bit at 22050 beside
            // stereo 16-bit at 44100 gives stereo, 16-bit, 44100.
            for (SInt32 i = GetMediaSampleDescriptionCount(media); i >= 1; --i) {
                GetMediaSampleDescription(media, i, work);
                if ((err = GetMoviesError())) break;
                if (GetHandleSize(work) < static_cast<Size>(kSoundDescriptionV0Size)) continue;
                const auto* p = reinterpret_cast<const UInt8*>(*work);
                if (format == 0) format = LoadBE32(p + 4);
                channels = std::max<SInt16>(channels, static_cast<SInt16>(LoadBE16(p + 24)));
                sampleSize = std::max<SInt16>(sampleSize, static_cast<SInt16>(LoadBE16(p + 26)));
                rate = std::max<UnsignedFixed>(rate, LoadBE32(p + 32));
                // The size guard protects the reads up to offset 52. A later version-1 description
                // replaces these fields as a set.
                if (LoadBE16(p + 16) == 1 && GetHandleSize(work) >= static_cast<Size>(kSoundDescriptionV1Size)) {
                    version = 1;
                    compressionID = static_cast<SInt16>(LoadBE16(p + 28));
                    spp = LoadBE32(p + 36);
                    bpp = LoadBE32(p + 40);
                    bpf = LoadBE32(p + 44);
                    bps = LoadBE32(p + 48);
                }
                Handle wave = nullptr;
                if (GetSoundDescriptionExtension(work, &wave, kSoundExtensionWave) == kErrNone && wave)
                    waves.push_back(wave);
            }
        }
        DisposeHandle(work);
        // Only 8-bit raw and linear sound of up to 16 bits keep their format; anything else is
        // described as 16-bit twos, since the mix yields linear samples.
        const bool keep = (format == kSoundFormatRaw && sampleSize == 8) ||
                          ((format == kSoundFormatTwos || format == kSoundFormatSowt) && sampleSize <= 16);
        if (!err && !keep) {
            format = kSoundFormatTwos;
            sampleSize = 16;
            compressionID = kSoundFixedCompression;
            for (Handle w : waves) DisposeHandle(w);
            waves.clear();
            // Version-1 fields have to follow the new format: for stereo, 1 sample a packet, 2
            // bytes a packet, 4 bytes a frame and 2 bytes a sample.
            if (version == 1) {
                spp = 1;
                bpp = 2;
                bpf = 2 * static_cast<UInt32>(std::max<SInt16>(channels, 1));
                bps = 2;
            }
        }
        if (!err && g->fileType == kFileTypeULAW) {
            format = kSonorelFormatULaw;
            for (Handle w : waves) DisposeHandle(w);
            waves.clear();
        }
    }
    // The three steps work in sequence: an unset format becomes raw, raw at 16 bits becomes twos,
    // and either byte order at 8 bits becomes raw again.
    if (format == 0 || format == kSoundFormatNone) format = kSoundFormatRaw;
    if (format == kSoundFormatRaw && sampleSize == 16) format = kSoundFormatTwos;
    if ((format == kSoundFormatTwos || format == kSoundFormatSowt) && sampleSize == 8) format = kSoundFormatRaw;
    const ComponentDescription looking{kSoundCompressorComponentType, format, 0, 0, 0};
    // With no compressor component for the format, the description falls back to linear sound
    // chosen by sample size, and the extensions of the old format go.
    if (!FindNextComponent(nullptr, &looking)) {
        format = sampleSize == 16 ? kSoundFormatTwos : kSoundFormatRaw;
        for (Handle w : waves) DisposeHandle(w);
        waves.clear();
    }
    if (!err && version == 1) {
        SetHandleSize(d, kSoundDescriptionV1Size);
        if ((err = MemError())) {
            DisposeHandle(d);
            d = nullptr;
        } else {
            // Growing a handle does not clear the added bytes, so the version-1 part is zeroed
            // before its fields are filled.
            std::memset(*d + kSoundDescriptionV0Size, 0, kSoundDescriptionV1Size - kSoundDescriptionV0Size);
        }
    }
    if (!err) {
        // Taken after the resize above, which may have moved the block. Adding extensions below
        // can move it again, so p is not used after that.
        auto* p = reinterpret_cast<UInt8*>(*d);
        StoreBE32(p, static_cast<UInt32>(GetHandleSize(d)));
        StoreBE32(p + 4, format);
        StoreBE16(p + 14, 1);
        StoreBE16(p + 16, static_cast<UInt16>(version));
        StoreBE16(p + 24, static_cast<UInt16>(channels));
        StoreBE16(p + 26, static_cast<UInt16>(sampleSize));
        StoreBE16(p + 28, static_cast<UInt16>(compressionID));
        StoreBE32(p + 32, rate);
        if (version == 1) {
            StoreBE32(p + 36, spp);
            StoreBE32(p + 40, bpp);
            StoreBE32(p + 44, bpf);
            StoreBE32(p + 48, bps);
        }
        for (Handle w : waves)
            if (!err) err = AddSoundDescriptionExtension(d, w, kSoundExtensionWave);
    }
    for (Handle w : waves) DisposeHandle(w);
    if (err) {
        DisposeHandle(d);
        return err;
    }
    *out = d;
    return kErrNone;
}

// Exactly one of sound and dh must be given: both or neither is kErrParam. The phases are checks,
// segment decision, world, first header, leftover, pump and final header, and each relies on state
// set by the one before.
VYStatus spitSoundCommon(ClassicSoundInstance* g, Handle sound, DataHandler dh, Movie movie, Track track,
                         TimeValue start, TimeValue duration) {
    if ((!sound) == (!dh) || !movie) return kErrParam;
    // More than two channels, or a version-2 description: not for this mix-down, which the callers
    // hear as sound to decode through the audio converter instead.
    if (SoundNeedsDecoding(movie, track)) return kErrFormatUnsupported;
    // Kept because sources that play through the movie can move its time; it is put back at the
    // end in that case.
    const TimeValue movieTimeBefore = GetMovieTime(movie, nullptr);
    const VYTimeScale movieScale = GetMovieTimeScale(movie);
    const TimeValue movieDuration = GetMovieDuration(movie);
    SInt64 writeAt = 0;
    if (dh) {
        SInt32 size = 0;
        if (VYStatus err = DataHGetFileSize(dh, &size)) return err;
        // Output goes behind what the file already holds, so the header starts at the old end of
        // file.
        writeAt = size;
    }
    const SInt32 headerStart = static_cast<SInt32>(writeAt);
    // A range that reaches the movie's end is not cut: whatever the world still makes belongs to
    // this segment.
    const bool reachesEnd = SInt64(start) + duration >= movieDuration;
    // Track checks.
    OSType singleFormat = 0;
    UInt32 trackCount = 0;
    if (track) {
        if (GetTrackMovie(track) != movie || MediaType(track) != kSoundMediaType) return kErrInvalidTrack;
        if (start >= GetTrackDuration(track)) return kErrInvalidTime;
        SInt16 version = 0;
        if (VYStatus err = FirstDescription(track, &version, &singleFormat)) return err;
        if (version < 0) return kErrInvalidTrack;
        // A version-2 description (rates above 64 kHz, more than two channels): not for this
        // exporter's mix-down, which the callers hear as sound to decode instead.
        if (version > 1) return kErrFormatUnsupported;
        trackCount = 1;
    } else {
        for (Track t : EnabledSoundTracks(movie)) {
            SInt16 version = 0;
            OSType format = 0;
            if (FirstDescription(t, &version, &format) != kErrNone || version < 0) return kErrInvalidTrack;
            if (version > 1) return kErrFormatUnsupported;
            // Keeps the first track's format, which decides the segment question only when there
            // is a single track.
            if (++trackCount == 1) singleFormat = format;
        }
        if (trackCount == 0) return kErrInvalidTrack;
    }
    // Segmented decision.
    const bool wasSegmented = g->segmented;
    bool segmented = false;
    if (g->fileType == kFileTypeSnd && sound) {
        // Mixed tracks and formats decoded in larger units do not break cleanly at an arbitrary
        // time, so these are the ones for which the world is kept between calls.
        const bool candidate = trackCount > 1 || singleFormat == kFormatMP3InWave || singleFormat == kFormatMP3 ||
                               WantsWholeSamples(singleFormat);
        // A chain begins with a range that starts at 0 and is shorter than the movie, and goes on
        // while the previous call was segmented.
        segmented = candidate && (wasSegmented || (start == 0 && duration < movieDuration));
    }
    g->segmented = segmented;
    bool rebuild = false;
    // A start further than kSegmentSlack from the last end, in either direction, is no
    // continuation: the old world is drained and a new one built.
    if (wasSegmented && (SInt64(start) - g->lastEndTime > kSegmentSlack || g->lastEndTime - SInt64(start) > kSegmentSlack)) {
        DrainSndWorld(g);
        rebuild = true;
    }
    // The leftover continues the previous segment's sound, so it is dropped once this call is not
    // its successor.
    if (rebuild || !segmented) {
        g->leftoverBytes = g->leftoverPackets = g->leftoverFrames = 0;
        if (g->leftover) SetHandleSize(g->leftover, 0);
    }
    g->lastEndTime = start + duration;
    SoundDescriptionHandle description = nullptr;
    if (VYStatus err = GetDefaultSampleDescription(g, movie, track, &description)) return err;
    // Dereferences the handle on each call, so no pointer is held across calls that may move it.
    auto field16 = [&](int at) { return static_cast<SInt16>(LoadBE16(reinterpret_cast<const UInt8*>(*description) + at)); };
    SInt16 channels = field16(24), sampleSize = field16(26);
    const UnsignedFixed rate = LoadBE32(reinterpret_cast<const UInt8*>(*description) + 32);
    VYStatus err = kErrNone;
    Handle wave = nullptr;
    bool builtSoundSources = false;
    bool progressOpen = false;
    OSType F = 0;
    const TimeValue end = static_cast<TimeValue>(std::min<SInt64>(SInt64(start) + duration, INT32_MAX));
    // The old world serves again only if it fits the movie and track and has the same channels and
    // rate. A segmented export carries on where its sources stand; any other has them restarted
    // for the new range.
    if (!rebuild && SndWorldFits(g, movie, track) && g->world->outputDescription.numChannels == channels &&
        g->world->outputDescription.sampleRate == rate) {
        F = g->world->outputDescription.format;
        if (!segmented) err = RestartSndSources(g, start, end);
    } else {
        disposeMySoundWorld(g);
        F = ClassicOutputFormat(g->fileType, LoadBE32(reinterpret_cast<const UInt8*>(*description) + 4), sampleSize);
        // Unset and raw are folded into kSoundFormatNone so the linear cases below are settled in
        // one place by destination and sample size.
        if (F == 0 || F == kSoundFormatRaw) F = kSoundFormatNone;
        GetSoundDescriptionExtension(description, &wave, kSoundExtensionWave);
        SetEndianAtoms(wave, g->fileType);
        if (F == kSoundFormatNone || F == kSoundFormatTwos || F == kSoundFormatSowt) {
            if (sound) {
                if (F == kSoundFormatNone) F = sampleSize > 8 ? kSoundFormatTwos : kSoundFormatRaw;
            } else if (g->fileType == kFileTypeULAW || g->fileType == kFileTypeAIFF) {
                // These two file types store linear samples big-endian, at 8 bits as well.
                F = kSoundFormatTwos;
            } else if (g->fileType == kFileTypeWAVE) {
                F = sampleSize > 8 ? kSoundFormatSowt : kSoundFormatRaw;
            } else {
                DisposeHandle(wave);
                DisposeHandle(description);
                return kErrNone;  // nothing to write through a data handler for this file type
            }
        }
        if (channels == 0 || rate == 0 || sampleSize == 0) err = kErrParam;
        if (!err) err = BuildSndWorld(g, F, channels, sampleSize, rate, wave);
        if (!err) {
            g->worldMovie = movie;
            err = CreateSndSources(g, movie, track, start, end, segmented);
        }
        if (!err) {
            // Records the format really used in the description, replacing the one the defaults
            // suggested.
            StoreBE32(reinterpret_cast<UInt8*>(*description) + 4, F);
            // One source that plays through the movie is enough to require restoring the movie's
            // time afterwards.
            for (UInt32 i = 0; i < g->sourceCount; ++i) builtSoundSources = builtSoundSources || g->sources[i].soundSource;
        }
    }
    const OSType headerFormat = F == 0 || F == kSoundFormatRaw ? kSoundFormatNone : F;
    if (!err && (channels == 0 || rate == 0 || sampleSize == 0)) err = kErrParam;
    if (!err) {
        CompressionInfo ci{};
        err = GetCompressionInfo(kSoundUseDefaultCompression, headerFormat, channels, sampleSize, &ci);
        // The header must state the size the format really uses: 2 bytes a sample give 16,
        // whatever the description said.
        if (!err) sampleSize = static_cast<SInt16>(ci.bytesPerSample * 8);
    }
    // Placeholder header.
    SInt32 offset = headerStart;
    if (!err) {
        if (sound) {
            // Grown first so the header has space, then cut to its actual length, because the
            // sound data is appended directly after it.
            SetHandleSize(sound, kSndHandleHeaderRoom);
            err = MemError();
            SInt16 length = 0;
            if (!err) err = SetupSndHeader(sound, channels, rate, sampleSize, headerFormat, kSndBaseNote, 0, &length);
            // Not an error at this stage: the final header step completes such a header once the
            // packet total is known.
            if (err == kErrSoundInvalidCompression) err = kErrNone;
            if (!err) {
                SetHandleSize(sound, length);
                err = MemError();
            }
        } else if (g->fileType == kFileTypeULAW || g->fileType == kFileTypeWAVE || g->fileType == kFileTypeAIFF) {
            err = WriteHeader(g->fileType, dh, &offset, channels, rate, sampleSize, headerFormat, 0, 0, wave);
            // The header call moved offset past the header, so this is where the sound data
            // begins.
            writeAt = offset;
        } else {
            DisposeHandle(wave);
            DisposeHandle(description);
            return kErrNone;
        }
    }
    if (!err && g->progressProc) {
        err = Progress(g, movie, 0, 0);
        // Set even if the opening call returned an error, so an opened progress display is also
        // closed.
        progressOpen = true;
    }
    // Output bookkeeping.
    if (!err) {
        g->outputCompression = g->world->outputCompression;
        if (g->outputCompression.recordSize != static_cast<SInt32>(sizeof(CompressionInfo))) err = kErrParam;
        // Uncompressed output is measured in frames, compressed output in packets; BytesForFrames
        // and the cuts below follow this choice.
        g->byteRule = g->outputCompression.compressionID == kSoundNotCompressed ? ByteRule::kFrames : ByteRule::kPackets;
        // Drops the 16 fraction bits: 44100.0 becomes 44100.
        g->outputRate = rate >> 16;
        g->outputSampleSize = sampleSize;
        g->outputChannels = channels;
    }
    const UInt32 spp = std::max<UInt32>(g->outputCompression.samplesPerPacket, 1);
    SInt64 wanted = Convert(duration, movieScale, g->outputRate);
    // Rounds up to whole packets, since a packet cannot be split: 1000 frames at 64 a packet
    // become 16 * 64 = 1024.
    if (g->byteRule == ByteRule::kPackets) wanted = (wanted + spp - 1) / spp * spp;
    UInt64 totalBytes = 0, totalPackets = 0, totalFrames = 0;
    auto write = [&](const UInt8* bytes, UInt32 count) -> VYStatus {
        if (!count) return kErrNone;
        // Totals must fit the 32-bit header fields; the 200 bytes keep room for the header itself.
        if (totalBytes + count + 200 > UINT32_MAX) return kErrValueTooLargeFor32;
        if (sound) return Append(sound, bytes, count);
        wide at = Int64ToWide(writeAt);
        if (VYStatus e = rDataHWrite(dh, const_cast<Ptr>(reinterpret_cast<const char*>(bytes)), &at,
                                     static_cast<SInt32>(count)))
            return e;
        // Moves on only after a successful write; handle output returned earlier and does not use
        // this position.
        writeAt += count;
        return kErrNone;
    };
    bool finished = false;
    // The leftover of the last segment comes first.
    if (!err && segmented && g->leftoverBytes > 0 && g->leftover) {
        UInt32 frames = g->leftoverFrames, bytes = g->leftoverBytes, packets = g->leftoverPackets;
        // The leftover alone covers the segment. With 5000 frames left and 2000 wanted, 2000 are
        // written, 3000 stay for the next call and the pump is skipped.
        if (!reachesEnd && wanted < frames) {
            frames = static_cast<UInt32>(wanted);
            bytes = std::min(BytesForFrames(g, frames), g->leftoverBytes);
            packets = g->byteRule == ByteRule::kPackets ? frames / spp : frames;
            finished = true;
        }
        // Locked because a raw pointer into the handle is used while write may allocate memory.
        HLock(g->leftover);
        err = write(reinterpret_cast<const UInt8*>(*g->leftover), bytes);
        if (!err) {
            // The ranges can overlap when the remainder moves to the front, which memmove allows.
            std::memmove(*g->leftover, *g->leftover + bytes, g->leftoverBytes - bytes);
            g->leftoverBytes -= bytes;
            g->leftoverFrames -= frames;
            g->leftoverPackets -= std::min(packets, g->leftoverPackets);
        }
        HUnlock(g->leftover);
        SetHandleSize(g->leftover, g->leftoverBytes);
        totalBytes += bytes;
        totalPackets += packets;
        totalFrames += frames;
        wanted -= frames;
    }
    std::vector<UInt8> buffer;
    if (!err && !finished) buffer.resize(kPumpBytes);
    while (!err && !finished) {
        // Goes in as the buffer's capacity and comes back as the bytes produced; zero bytes ends
        // the pump.
        UInt32 bytes = kPumpBytes, frames = 0, packets = 0;
        Boolean done = false;
        err = GetSndWorldData(g, g->world, buffer.data(), &bytes, &frames, &packets, &done);
        if (err || bytes == 0) break;
        UInt32 keepBytes = bytes, keepFrames = frames, keepPackets = packets;
        // The cut applies to segments that stop before the movie's end. If the previous chunk met
        // the target exactly, wanted is 0 here and this whole chunk goes to the leftover, so
        // nothing the world has made is lost.
        if (segmented && !reachesEnd && SInt64(frames) > wanted) {
            keepFrames = static_cast<UInt32>(std::max<SInt64>(wanted, 0));
            if (g->byteRule == ByteRule::kPackets) keepFrames = (keepFrames + spp - 1) / spp * spp;
            keepFrames = std::min(keepFrames, frames);
            keepBytes = std::min(BytesForFrames(g, keepFrames), bytes);
            keepPackets = g->byteRule == ByteRule::kPackets ? keepFrames / spp : keepFrames;
            const UInt32 restBytes = bytes - keepBytes;
            if (restBytes) {
                if (!g->leftover) g->leftover = NewHandle(0);
                if (!g->leftover) {
                    err = MemErrorOr(kErrMemFull);
                    break;
                }
                // Sets the handle to the counted bytes first, so the append lands directly behind
                // valid leftover data.
                SetHandleSize(g->leftover, g->leftoverBytes);
                if ((err = PtrAndHand(buffer.data() + keepBytes, g->leftover, restBytes))) break;
                g->leftoverBytes += restBytes;
                g->leftoverFrames += frames - keepFrames;
                g->leftoverPackets += packets - keepPackets;
            }
            finished = true;
        } else {
            wanted -= frames;
        }
        if ((err = write(buffer.data(), keepBytes))) break;
        totalBytes += keepBytes;
        totalPackets += keepPackets;
        totalFrames += keepFrames;
        if (g->progressProc && duration > 0) {
            SInt64 position = 0;
            for (UInt32 i = 0; i < g->sourceCount; ++i) {
                const SndSource& s = g->sources[i];
                // Where a source has got to: the track time up to which media was fetched, less
                // the part not yet consumed, in movie units. The earliest positive position among
                // the sources drives the progress.
                const SInt64 at = s.nextTrackTime - Convert(s.mediaLeft, s.mediaScale, movieScale);
                if (at > 0 && (position == 0 || at < position)) position = at;
            }
            // Clamped because positions can fall outside the range. 150 units into a duration of
            // 600 give 0x4000.
            const SInt64 fraction = std::clamp<SInt64>((position - start) * 0x10000 / duration, 0, 0x10000);
            if ((err = Progress(g, movie, 1, static_cast<Fixed>(fraction)))) break;
        }
        if (done) break;
    }
    if (!err && segmented) {
        // Replaces the requested end with the time really written, which packet rounding can
        // shift. 66150 frames at 44100 are 900 units of a 600 scale, so the next segment is
        // compared with start + 900.
        g->lastEndTime = static_cast<TimeValue>(start + Convert(static_cast<SInt64>(totalFrames), g->outputRate, movieScale));
    }
    // Final header.
    if (!err) {
        if (sound) {
            SInt16 length = 0;
            // Rewrites the header in place at the front of the handle, now with the byte total.
            // The handle is not cut to length this time, because the sound data follows.
            err = SetupSndHeader(sound, channels, rate, sampleSize, headerFormat, kSndBaseNote,
                                 static_cast<UInt32>(totalBytes), &length);
            // A format the sound manager does not know: its compressed header is completed here.
            if (err == kErrSoundInvalidCompression && totalPackets > 0) {
                SInt32 at = 0;
                err = GetSoundHeaderOffset(sound, &at);
                // The stores below reach offset 64 of the sound header, so the handle must hold
                // that much behind it.
                if (!err && (at < 0 || GetHandleSize(sound) - at < static_cast<Size>(kSndExtendedSoundHeaderSize)))
                    err = kErrFormatUnsupported;
                if (!err) {
                    auto* h = reinterpret_cast<UInt8*>(*sound) + at;
                    StoreBE32(h + 22, static_cast<UInt32>(totalPackets));
                    StoreBE32(h + 40, headerFormat);
                    StoreBE16(h + 56, static_cast<UInt16>(kSoundFixedCompression));
                    StoreBE16(h + 62, static_cast<UInt16>(sampleSize));
                }
            }
        } else {
            // AIFF chunks have even length. The pad byte stays out of totalBytes, so the header
            // gives the true size of the data.
            if (g->fileType == kFileTypeAIFF && (totalBytes & 1)) {
                const UInt8 pad = 0;
                wide at = Int64ToWide(writeAt);
                err = rDataHWrite(dh, const_cast<Ptr>(reinterpret_cast<const char*>(&pad)), &at, 1);
            }
            // A fresh copy of the start position, since the first header call advanced its own
            // offset; the rewrite covers the placeholder.
            SInt32 again = headerStart;
            if (!err)
                err = WriteHeader(g->fileType, dh, &again, channels, rate, sampleSize, headerFormat,
                                  static_cast<SInt64>(totalBytes), static_cast<SInt32>(totalPackets), wave);
        }
    }
    // A failed export leaves the world partway through its data, so it is dropped rather than
    // reused by the next call.
    if (err) disposeMySoundWorld(g);
    // The result is ignored, so closing the progress display cannot replace the export's own
    // status.
    if (progressOpen) Progress(g, movie, 2, 0);
    if (builtSoundSources) SetMovieTimeValue(movie, movieTimeBefore);
    DisposeHandle(wave);
    DisposeHandle(description);
    return err;
}

}  // namespace classicsound
