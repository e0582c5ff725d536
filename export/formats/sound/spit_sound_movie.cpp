// The sound file exporter's export of a movie's sound (or of one sound track) over a time range:
// into a file through a data handler, into a 'snd ' handle, or as 'snd ' 128 of a sound resource
// file. The movie audio extraction mixes and resamples the sound to the output's rate and channel
// count as 32-bit floats; the export converter turns it into the output format. The extraction
// and the conversion record stay in the instance between calls, so consecutive pieces of a movie
// continue without a seek.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "export/formats/sound/sound_exporter_calls.h"
#include "export/formats/sound/sound_file_headers.h"
#include "export/formats/sound/spit_sound_internal.h"
#include "export/utils/source_readable.h"
#include "export/utils/export_utils.h"
#include "host/bedrock/bkarray.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/timerecord.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/files/resources.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/sound/audio_format_info.h"

namespace spitsound {

namespace {

constexpr VYStatus kErrBadComponentSelectorStatus = static_cast<VYStatus>(0x80008002);

// Compares the low 16 bits only, so the status matches whether a component returns it as the full
// 0x80008002 or as a sign-extended short (0x8002, that is -32766).
bool BadSelector(VYStatus err) {
    return static_cast<SInt16>(err) == static_cast<SInt16>(kErrBadComponentSelectorStatus);
}

// Multiplies before dividing so that little precision is lost; the result is truncated. 22050
// frames at rate 44100 in a scale of 600 give 22050 * 600 / 44100 = 300. A zero or negative source
// scale yields 0 instead of a division by zero.
SInt64 ToScale(SInt64 value, SInt64 from, SInt64 to) {
    if (from <= 0) return 0;
    return value * to / from;
}

// Progress towards the client: (movie, message, 12, fraction, refCon).
VYStatus Progress(SpitSoundInstance* g, Movie movie, SInt16 message, Fixed fraction) {
    // Having no callback counts as success, because callers take a nonzero result as a request to
    // stop. spitSoundCommon sends message 0 before the first buffer, 1 after a buffer and 2 at the
    // end.
    if (!g->progressProc) return kErrNone;
    return g->progressProc(movie, message, 12, fraction, g->progressRefCon);
}

// Only the counts are cleared. The carryOver handle stays allocated for the next piece, and the
// export loop ignores its contents while carryOverBytes is 0.
void DropCarryOver(SpitSoundInstance* g) {
    g->carryOverBytes = g->carryOverPackets = g->carryOverFrames = 0;
}

// The export converter's input: the extraction's float buffers, handed over by pointer.
VYStatus MovieSoundInput(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* ioData,
                         SonorelStreamPacketDescription**, void* userData) {
    auto* c = static_cast<SpitSoundAudioConversion*>(userData);
    SpitSoundInstance* g = c->instance;
    // The request to the extraction is a fixed buffer's worth, whatever count the converter passed
    // in. The source is linear PCM with one frame per packet, so the frame count can be returned
    // as the packet count.
    UInt32 frames = c->framesPerBuffer;
    // Zero packets without an error tell the converter that the input has ended, so it can flush
    // what it still holds. The flag was set by an earlier call that saw the extraction complete.
    if (c->endOfData) {
        ZeroAudioBufferList(ioData, &c->sourceFormat);
        *ioPackets = 0;
        return kErrNone;
    }
    // Allocated on the first call and kept in the conversion record. A local buffer would not do,
    // since the converter reads the samples after this function has returned.
    if (!c->sourceBuffers.bufferList) {
        if (VYStatus err = SetupAudioBufferContainer(&c->sourceFormat, c->framesPerBuffer * c->sourceFormat.mBytesPerFrame,
                                                     &c->sourceBuffers))
            return err;
    }
    ReInitAudioBuffer(&c->sourceBuffers);
    UInt32 flags = 0;
    const VYStatus err = MovieAudioExtractionFillBuffer(g->extraction, &frames, c->sourceBuffers.bufferList, &flags);
    // The complete flag can arrive together with the last frames. It is only remembered here;
    // those frames are still delivered below, and the next call reports the end.
    if (flags & kMovieAudioExtractionComplete) c->stop = c->endOfData = true;
    if (err) {
        *ioPackets = 0;
        return AudioServiceStatus(err);
    }
    if (frames == 0) {
        ZeroAudioBufferList(ioData, &c->sourceFormat);
        *ioPackets = 0;
        return kErrNone;
    }
    if (!ioData) return kErrParam;
    // Only pointers go into ioData, so the contents of sourceBuffers have to stay as they are
    // until the converter asks for more.
    CopyAudioBufferList(c->sourceBuffers.bufferList, ioData, false);
    *ioPackets = frames;
    return kErrNone;
}

// Whether a file whose header takes `headerLength` bytes can still state its sizes with `more`
// bytes of samples after `written`.
bool HeaderHolds(UInt32 headerLength, UInt64 written, UInt64 more) {
    // The sum is done in 64 bits so it cannot wrap at the limit it tests. The extra 1 leaves room
    // for the pad byte after odd AIFF data. With a 44-byte header the samples may reach 4294967250
    // bytes.
    return written + more + headerLength + 1 <= UINT32_MAX;
}

}  // namespace

bool SoundDataFitsHeader(UInt32 headerLength, UInt64 written, UInt64 more) {
    return HeaderHolds(headerLength, written, more);
}

VYStatus AudioServiceStatus(VYStatus err) {
    // Success, kErrParam and the audio codes from -10899 to -10801 pass unchanged; anything else
    // becomes kErrParam. A status of -11000, for example, reaches the client as kErrParam, so the
    // original code is lost here.
    if (err == kErrNone || err == kErrParam || (err >= -10899 && err <= -10801)) return err;
    return kErrParam;
}

VYStatus WriteFileHeader(OSType fileType, DataHandler dh, SInt32* offset, SoundDescriptionHandle description,
                         SInt64 dataSize) {
    // The offset goes in as the place to write and comes back past the header, which is how
    // spitSoundCommon learns the header's length. The function runs twice per export, first with
    // size 0 and then with the real size at the same place, so the header's length must not depend
    // on the size. An unlisted type writes nothing and leaves the offset alone.
    switch (fileType) {
        case kFileTypeAIFF:
            return SetupAIFFHeaderV2(dh, offset, description, dataSize);
        case kFileTypeWAVE:
            return SetupWAVHeaderV2(dh, offset, description, dataSize);
        case kFileTypeULAW:
            return SetupAUHeaderV2(dh, offset, description, dataSize);
        default:
            return kErrNone;
    }
}

VYStatus OpenWriteHandler(Handle dataRef, OSType dataRefType, DataHandler* out) {
    *out = nullptr;
    Component c = GetDataHandler(dataRef, dataRefType, kDataHCanWrite);
    if (!c) return kErrCantFindHandler;
    DataHandler dh = nullptr;
    if (VYStatus err = OpenAComponent(c, &dh)) return err;
    VYStatus err = DataHSetDataRef(dh, dataRef);
    // A reference that does not resolve is accepted, because the target may not exist yet;
    // SpitSoundToDataRef creates it after this call. Other errors close the component again, and
    // the caller owns the handler only when the result is kErrNone.
    if (err == kErrCouldNotResolveDataRef) err = kErrNone;
    if (err) {
        CloseComponent(dh);
        return err;
    }
    *out = dh;
    return kErrNone;
}

// Releases all that the record owns, and the record itself last, since the other pointers are read
// from it. A partly built record is fine because NewConversion starts it zeroed. The extraction
// belongs to the instance and is ended in CleanupAudioConversion.
void FreeAudioConversion(SpitSoundAudioConversion* c) {
    if (!c) return;
    AudioConverterDispose(c->decoderConverter);
    if (c->mixer) CloseComponent(c->mixer);
    AudioConverterDispose(c->exportConverter);
    DisposePtr(reinterpret_cast<Ptr>(c->sourceLayout));
    DisposePtr(reinterpret_cast<Ptr>(c->outputLayout));
    ClearAudioBufferContainer(&c->outputBuffers);
    ClearAudioBufferContainer(&c->decodedBuffers);
    ClearAudioBufferContainer(&c->sourceBuffers);
    DisposePtr(static_cast<Ptr>(c->decoderCookie));
    DisposePtr(static_cast<Ptr>(c->encoderCookie));
    DisposePtr(reinterpret_cast<Ptr>(c));
}

// Both pointers are cleared, so a repeated call does nothing and the next spitSoundCommon finds
// nothing to reuse and sets up afresh.
void CleanupAudioConversion(SpitSoundInstance* g) {
    if (g->extraction) MovieAudioExtractionEnd(g->extraction);
    g->extraction = nullptr;
    FreeAudioConversion(g->conversion);
    g->conversion = nullptr;
}

VYStatus BuildNewExportConverter(SpitSoundAudioConversion* c) {
    if (c->exportConverter) {
        const VYStatus err = AudioConverterDispose(c->exportConverter);
        // Cleared before the error is looked at, so that a later FreeAudioConversion does not
        // dispose of the same converter twice.
        c->exportConverter = nullptr;
        if (err) return err;
    }
    const AudioStreamBasicDescription& from = c->useMixer ? c->mixerOutputFormat : c->sourceFormat;
    VYStatus err = AudioConverterNew(&from, &c->outputFormat, &c->exportConverter);
    if (err) {
        c->exportConverter = nullptr;
        return AudioServiceStatus(err);
    }
    // The cookie may alter the stream the encoder produces, so the output format is read back
    // after it is set. The byte and packet arithmetic in spitSoundCommon relies on that updated
    // format.
    if (c->encoderCookie && c->encoderCookieSize) {
        err = AudioConverterSetProperty(c->exportConverter, kSonorelConverterCompressionMagicCookie,
                                        c->encoderCookieSize, c->encoderCookie);
        if (err) return AudioServiceStatus(err);
        UInt32 size = sizeof c->outputFormat;
        err = AudioConverterGetProperty(c->exportConverter, kSonorelConverterCurrentOutputStreamDescription, &size,
                                        &c->outputFormat);
        if (err) return AudioServiceStatus(err);
    }
    SpitSoundInstance* g = c->instance;
    if (g && g->stdAudio) {
        BKArrayRef settings = nullptr;
        ByteCount used = 0;
        if (VYGetComponentProperty(g->stdAudio, kStdAudioPropertyClass, FourCC("cdst"), sizeof settings, &settings,
                                   &used) == kErrNone &&
            settings) {
            // The settings are optional: if the converter refuses them it stays in use as it is.
            // The array came with a reference of its own, which is released once the converter has
            // seen it.
            AudioConverterSetProperty(c->exportConverter, kSonorelConverterSettings, sizeof settings, &settings);
            BKRelease(settings);
        }
    }
    // The results of both calls are ignored, so a converter without one of these properties is
    // still accepted.
    AudioConverterSetProperty(c->exportConverter, kSonorelConverterSampleRateConverterQuality, 4, &c->renderQuality);
    AudioConverterSetProperty(c->exportConverter, kSonorelConverterCodecQuality, 4, &c->renderQuality);
    UInt32 maxPacket = 0, size = sizeof maxPacket;
    // A converter that cannot state its largest packet is taken to produce packets of the format's
    // fixed size. spitSoundCommon uses the value as the least size of its output buffer.
    if (AudioConverterGetProperty(c->exportConverter, kSonorelConverterPropertyMaximumOutputPacketSize, &size,
                                  &maxPacket) != kErrNone)
        maxPacket = c->outputFormat.mBytesPerPacket;
    c->maxOutputPacketSize = maxPacket;
    return kErrNone;
}

namespace {

SpitSoundAudioConversion* NewConversion(SpitSoundInstance* g) {
    // The memory is zeroed and no constructor runs, so every pointer and flag starts as null or
    // false; only the fields whose default is not zero are set below.
    auto* c = reinterpret_cast<SpitSoundAudioConversion*>(NewPtrClear(sizeof(SpitSoundAudioConversion)));
    if (!c) return nullptr;
    c->framesPerBuffer = kDefaultFramesPerBuffer;
    c->renderQuality = kDefaultRenderQuality;
    c->masterGain = 1.0f;
    // The way back from the converter's user data to the instance: MovieSoundInput reaches the
    // extraction through it.
    c->instance = g;
    return c;
}

// Every sound track of the movie that counts (the given one, else the enabled ones): their count
// and the end of the longest. kErrInvalidTrack / kErrInvalidTime as the export refuses them.
VYStatus SoundSources(Movie movie, Track track, TimeValue start, UInt32* count, TimeValue* soundEnd) {
    *count = 0;
    *soundEnd = 0;
    if (track) {
        Media media = GetTrackMedia(track);
        OSType type = 0;
        // If the track has no media, the type stays 0 and the test below refuses the track.
        if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (GetTrackMovie(track) != movie || type != kSoundMediaType) return kErrInvalidTrack;
        // A single track is refused when the range begins at or after its end. The whole-movie
        // case below has no such test: there a late start gives an export with a header and no
        // samples.
        if (start >= GetTrackDuration(track)) return kErrInvalidTime;
        *count = 1;
        *soundEnd = GetTrackDuration(track);
        return kErrNone;
    }
    // Track indexes start at 1, and the first null track ends the search. Disabled tracks are not
    // returned, so a movie whose sound tracks are all disabled ends in kErrInvalidTrack.
    for (SInt32 i = 1;; ++i) {
        Track t = GetMovieIndTrackType(movie, i, kSoundMediaType, kMovieTrackMediaType | kMovieTrackEnabledOnly);
        if (!t) break;
        ++*count;
        *soundEnd = std::max(*soundEnd, GetTrackDuration(t));
    }
    return *count ? kErrNone : kErrInvalidTrack;
}

// A fresh extraction and export converter for the output description.
VYStatus FreshSetup(SpitSoundInstance* g, Movie movie, Track track, TimeValue start, UInt32 trackCount,
                    SoundDescriptionHandle output) {
    // Errors return at once and leave whatever was built in the instance; spitSoundCommon releases
    // it at its done label. The record is newly made on each path that leads here, so its cookie
    // and converter fields are still empty.
    SpitSoundAudioConversion* c = g->conversion;
    if (g->extraction) MovieAudioExtractionEnd(g->extraction);
    g->extraction = nullptr;
    VYStatus err = MovieAudioExtractionBegin(movie, 0, &g->extraction);
    if (err) {
        g->extraction = nullptr;
        return err;
    }
    MovieAudioExtractionRef x = g->extraction;
    if (track) {
        err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie, kMovieAudioExtractionPropertyOneTrack,
                                              sizeof track, &track);
        if (err) return err;
    }
    // These three values, with the movie and track noted by spitSoundCommon, decide whether the
    // next call may go on with this extraction.
    g->extractionTrackCount = trackCount;
    g->cachedMovieDuration = GetMovieDuration(movie);
    g->cachedMovieTimeScale = GetMovieTimeScale(movie);
    DropCarryOver(g);
    if (g->stdAudio) {
        OSType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        // A cookie of size 0 counts as none. It has to be in the record before
        // BuildNewExportConverter runs, which hands it to the encoder.
        if (VYGetComponentPropertyInfo(g->stdAudio, kStdAudioPropertyClass, FourCC("kuki"), &type, &size, &flags) ==
                kErrNone &&
            size > 0) {
            c->encoderCookie = NewPtrClear(static_cast<Size>(size));
            if (!c->encoderCookie) return kErrMemFull;
            c->encoderCookieSize = static_cast<UInt32>(size);
            VYGetComponentProperty(g->stdAudio, kStdAudioPropertyClass, FourCC("kuki"), size, c->encoderCookie,
                                   nullptr);
        }
        // The quality starts from the record's default, and that default stands if the component
        // does not answer.
        UInt32 quality = c->renderQuality;
        if (VYGetComponentProperty(g->stdAudio, kStdAudioPropertyClass, FourCC("qlty"), 4, &quality, nullptr) ==
            kErrNone)
            c->renderQuality = quality;
    }
    // Inserts, with their clean-up left to the registry.
    for (UInt32 i = 0;; ++i) {
        // Registrations are read by index until one is missing; entries without a process callback
        // are passed over.
        AudioTrackInsertInfo info{};
        if (!getAudioInsertRegistration(&g->movieInsert, i, &info)) break;
        if (!info.info.process) continue;
        info.info.cleanup = nullptr;
        if ((err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio,
                                                   kMovieAudioExtractionPropertyMovieInsert, sizeof info.info,
                                                   &info.info)))
            return err;
        // Makes spitSoundCommon ask the extraction for its duration after the first buffer,
        // because an insert can make the sound last longer than its tracks.
        g->insertsRegistered = true;
    }
    for (UInt32 i = 0;; ++i) {
        AudioTrackInsertInfo info{};
        if (!getAudioInsertRegistration(&g->trackInserts, i, &info)) break;
        if (!info.info.process) continue;
        info.info.cleanup = nullptr;
        // The track insert property takes the whole AudioTrackInsertInfo, whereas the movie insert
        // above takes only its inner part.
        if ((err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio,
                                                   kMovieAudioExtractionPropertyTrackInsert, sizeof info, &info)))
            return err;
        g->insertsRegistered = true;
    }
    // The output's stream description.
    if (g->stdAudio) {
        err = VYGetComponentProperty(g->stdAudio, kStdAudioPropertyClass, FourCC("osbd"), sizeof c->outputFormat,
                                     &c->outputFormat, nullptr);
    } else {
        err = spitSoundAdjustOutputFormatForFileType(g, output);
        if (!err)
            err = VYSoundDescriptionGetProperty(output, kSoundDescriptionPropertyClass,
                                                kVYSoundDescStoredStreamDescription,
                                                sizeof c->outputFormat, &c->outputFormat, nullptr);
    }
    if (err) return err;
    // The channel layout, given to the extraction.
    UInt32 layoutSize = 0;
    UInt8 discrete = 0;
    // A layout shorter than its fixed header is treated as absent, which leads to the branch that
    // builds one.
    if (VYSoundDescriptionGetPropertyInfo(output, kSoundDescriptionPropertyClass,
                                          kVYSoundDescChannelLayout, &layoutSize, nullptr) == kErrNone &&
        layoutSize >= kSonorelChannelLayoutHeaderSize) {
        Ptr layout = NewPtrClear(layoutSize);
        if (!layout) return kErrMemFull;
        err = VYSoundDescriptionGetProperty(output, kSoundDescriptionPropertyClass,
                                            kVYSoundDescChannelLayout, layoutSize, layout, nullptr);
        if (!err) {
            const AudioChannelLayoutTag tag = reinterpret_cast<AudioChannelLayout*>(layout)->mChannelLayoutTag;
            discrete = (tag & kSonorelChannelLayoutTag_DiscreteInOrder) == kSonorelChannelLayoutTag_DiscreteInOrder;
            err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                                  kMovieAudioExtractionPropertyDiscrete, 1, &discrete);
            if (!err)
                err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio,
                                                      kMovieAudioExtractionPropertyLayout, layoutSize, layout);
        }
        DisposePtr(layout);
        if (err) return err;
    } else {
        // Without a layout in the description, one is made from the channel count alone: only the
        // tag is set and the rest stays zero. It goes to the extraction and also into the output
        // description, which must happen before spitSoundCommon converts that to version 2 for the
        // header.
        alignas(AudioChannelLayout) UInt8 bytes[32] = {};
        reinterpret_cast<AudioChannelLayout*>(bytes)->mChannelLayoutTag =
            CreateChannelLayoutForUnmarkedAudio(c->outputFormat.mChannelsPerFrame);
        err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie, kMovieAudioExtractionPropertyDiscrete,
                                              1, &discrete);
        if (!err)
            err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyLayout,
                                                  sizeof bytes, bytes);
        if (!err)
            err = VYSoundDescriptionSetProperty(output, kSoundDescriptionPropertyClass,
                                                kVYSoundDescChannelLayout, sizeof bytes, bytes);
        if (err) return err;
    }
    // The extraction at the output's rate and channel count, as the host's canonical floats.
    AudioStreamBasicDescription& s = c->sourceFormat;
    err = MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyFormat,
                                          sizeof s, &s, nullptr);
    if (!err) {
        // Only the rate changes in this first step; the channel count and sample type are set
        // after the start time. Here s refers to c->sourceFormat, so what is set is also the
        // export converter's input format.
        s.mSampleRate = c->outputFormat.mSampleRate;
        err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyFormat,
                                              sizeof s, &s);
    }
    const TimeRecord at{Int64ToWide(start), GetMovieTimeScale(movie), nullptr};
    if (!err)
        err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                              kMovieAudioExtractionPropertyCurrentTime, sizeof at, &at);
    if (!err) {
        s = AudioStreamBasicDescription{};
        s.mSampleRate = c->outputFormat.mSampleRate;
        s.mFormatID = kSonorelFormatLinearPCM;
        s.mFormatFlags = kSonorelFormatFlagsCanonicalNonInterleaved;
        // In a non-interleaved format these sizes describe one channel, so they stay at 4 bytes
        // for a 32-bit float however many channels there are. Stereo is two buffers of 4 bytes per
        // frame.
        s.mBytesPerPacket = s.mBytesPerFrame = 4;
        s.mFramesPerPacket = 1;
        s.mChannelsPerFrame = c->outputFormat.mChannelsPerFrame;
        s.mBitsPerChannel = 32;
        err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyFormat,
                                              sizeof s, &s);
    }
    if (!err)
        err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyQuality,
                                              4, &c->renderQuality);
    if (err) return err;
    // The extraction already delivers the output's channel count, so the converter reads
    // sourceFormat directly. The build comes last because it needs both formats, the cookie and
    // the quality.
    c->useMixer = false;
    return BuildNewExportConverter(c);
}

}  // namespace

// Takes either a handle or an open data handler as the target. It first decides whether the last
// call's extraction can go on, writes a header with zero sizes, then pulls packets through the
// export converter, whose input callback reads the extraction, and finally rewrites the header
// with the real sizes. Any error after the setup goes through done, which drops the cached state.
VYStatus spitSoundCommon(SpitSoundInstance* g, Handle sound, DataHandler dh, Movie movie, Track track,
                         TimeValue start, TimeValue duration) {
    if (!movie) return kErrInvalidMovie;
    const TimeValue movieDuration = GetMovieDuration(movie);
    const VYTimeScale movieScale = GetMovieTimeScale(movie);
    // Added in 64 bits and clamped, so a start of 2000000000 with a duration of 1000000000 ends at
    // 2147483647 instead of wrapping to a negative time.
    const TimeValue end = static_cast<TimeValue>(std::min<SInt64>(SInt64{start} + duration, INT32_MAX));
    // What the exit at done needs is declared here, and later locals sit in blocks of their own,
    // because C++ does not allow a goto to jump past an initialised variable into its scope.
    SoundDescriptionHandle output = nullptr, outputV2 = nullptr;
    VYStatus err = kErrNone;
    bool reused = false, progressOpened = false;
    SInt32 headerStart = 0;
    SInt32 headerLength = 0;
    UInt32 trackCount = 0;
    TimeValue soundEnd = 0;
    // The second round is needed only when a reusable extraction turns out to cover a different
    // number of tracks. Ending it makes the reuse test fail, so that round builds a new record.
    for (int round = 0; round < 2; ++round) {
        reused = g->extraction && g->conversion && g->cachedMovie == movie && g->cachedTrack == track &&
                 g->cachedMovieDuration == movieDuration && g->cachedMovieTimeScale == movieScale;
        if (!reused) {
            CleanupAudioConversion(g);
            g->cachedMovie = movie;
            g->cachedTrack = track;
            if (!(g->conversion = NewConversion(g))) return kErrMemFull;
        }
        if ((err = SoundSources(movie, track, start, &trackCount, &soundEnd))) {
            CleanupAudioConversion(g);
            return err;
        }
        // Enabling or disabling a track can leave the movie's duration and time scale unchanged,
        // so the count is compared separately.
        if (reused && trackCount != g->extractionTrackCount) {
            MovieAudioExtractionEnd(g->extraction);
            g->extraction = nullptr;
            continue;
        }
        break;
    }
    SpitSoundAudioConversion* c = g->conversion;
    // The record may come from an earlier call that reached the end of the sound. With endOfData
    // still set, MovieSoundInput would return nothing even after a seek.
    c->stop = c->endOfData = false;
    soundEnd = std::min(soundEnd, end);
    // True for the last piece of a movie. Nothing is held back for a following call then.
    const bool reachesEnd = movieDuration <= end;
    if (dh) {
        wide size{};
        if ((err = rGetFileSize64(dh, &size))) goto done;
        // The header offsets are signed 32-bit values, so a target already larger than that is
        // refused before anything is written.
        if (WideToInt64(size) > INT32_MAX) {
            err = kErrValueTooLargeFor32;
            goto done;
        }
        // The export goes after whatever the target already holds, so this is also where the final
        // header is written again.
        headerStart = static_cast<SInt32>(WideToInt64(size));
        c->writeOffset = headerStart;
    }
    {
        const bool wasPiecewise = g->piecewise;
        if (sound && g->fileType == kFileTypeSnd) {
            // Piecewise mode is for 'snd ' handles only. It begins with a call that starts at 0
            // and covers less than the movie, and lasts until a call with another kind of target.
            // In this mode a piece gets only the packets it asked for, and surplus converted
            // packets wait in carryOver for the next call.
            if (!g->piecewise && start == 0 && duration < movieDuration) g->piecewise = true;
        } else {
            g->piecewise = false;
        }
        // Carried packets belong directly after the previous piece. If the new start is further
        // than the slack from where that piece ended, in either direction, they are discarded.
        if (wasPiecewise && std::abs(SInt64{start} - g->previousEndTime) > kPiecewiseSlack) DropCarryOver(g);
        g->previousEndTime = end;
    }
    if ((err = GetDefaultSampleDescription(g, movie, track, &output))) goto done;
    if (reused) {
        // A start equal to the last call's end continues without a seek. Any other start moves the
        // extraction, resets the converter because it may still hold samples from the old
        // position, and drops the carried packets.
        if (start != g->expectedNextStart) {
            const TimeRecord at{Int64ToWide(start), movieScale, nullptr};
            if ((err = MovieAudioExtractionSetProperty(g->extraction, kMovieAudioExtractionClassMovie,
                                                       kMovieAudioExtractionPropertyCurrentTime, sizeof at, &at)))
                goto done;
            SonorelConverterReset(c->exportConverter);
            DropCarryOver(g);
        }
    } else if ((err = FreshSetup(g, movie, track, start, trackCount, output))) {
        goto done;
    }
    {
        UInt32 size = sizeof outputV2;
        if ((err = VYConvertSoundDescription(&output, &outputV2, kSoundDescriptionKind, kSoundDescriptionKindVersion2,
                                             sizeof output, &size)))
            goto done;
    }
    // Recorded only after the setup succeeded. A later failure discards the extraction, so this
    // value is not used then.
    g->expectedNextStart = end;
    {
        Float64 rate = 0;
        AudioStreamBasicDescription v2basic{};
        VYSoundDescriptionGetProperty(outputV2, kSoundDescriptionPropertyClass,
                                      kVYSoundDescStoredStreamDescription, sizeof v2basic, &v2basic, nullptr);
        rate = v2basic.mSampleRate;
        // Converting a floating value that does not fit the unsigned type is undefined, so a rate
        // outside the range is stored as 0.
        g->outputSampleRate = rate > 0 && rate < 4294967296.0 ? static_cast<UInt32>(rate) : 0;
    }
    // The placeholder header.
    g->bytesWritten = g->framesWritten = 0;
    if (sound) {
        SetHandleSize(sound, 100);
        SInt16 length = 0;
        if ((err = SetupSndHeaderV2(sound, outputV2, 0, 0, &length))) goto done;
        headerLength = length;
    } else if (dh) {
        if (g->fileType != kFileTypeAIFF && g->fileType != kFileTypeWAVE && g->fileType != kFileTypeULAW) goto done;
        // A copy is advanced so that headerStart still marks the header for the final rewrite. The
        // samples begin where the copy ends up.
        SInt32 offset = headerStart;
        if ((err = WriteFileHeader(g->fileType, dh, &offset, outputV2, 0))) goto done;
        headerLength = offset - headerStart;
        c->writeOffset = offset;
    }
    {
        const Float64 outRate = c->outputFormat.mSampleRate;
        const UInt32 bpp = c->outputFormat.mBytesPerPacket, fpp = c->outputFormat.mFramesPerPacket;
        // Movie times become output frames: a start of 600 in a scale of 600 at 44100 Hz is frame
        // 44100. The requested length is then rounded up to whole packets, so 7350 frames with 64
        // frames per packet become 115 packets, or 7360 frames.
        const SInt64 startFrame = static_cast<SInt64>(static_cast<Float64>(start) * outRate / movieScale);
        SInt64 soundEndFrame = static_cast<SInt64>(static_cast<Float64>(soundEnd) * outRate / movieScale);
        SInt64 framesToExport = static_cast<SInt64>(static_cast<Float64>(duration) * outRate / movieScale);
        framesToExport = fpp ? (framesToExport + fpp - 1) / fpp * fpp : 0;
        if (g->progressProc) {
            if ((err = Progress(g, movie, 0, 0))) goto done;
            // Set only after the client accepted the opening message, so done sends the closing
            // message only to a client that saw the opening.
            progressOpened = true;
        }
        SInt64 framesDone = 0;
        UInt64 packetsWritten = 0;
        bool satisfied = false;
        // Appends or writes `bytes` of output, keeping what the header can state.
        auto emit = [&](const void* data, UInt32 bytes) -> VYStatus {
            if (!bytes) return kErrNone;
            // Tested before writing, so a chunk that would pass the 32-bit limit is refused whole.
            if (!SoundDataFitsHeader(static_cast<UInt32>(headerLength), g->bytesWritten, bytes))
                return kErrValueTooLargeFor32;
            // Samples are appended at the end of the handle, so the placeholder header has to be
            // there first.
            if (sound) return PtrAndHand(data, sound, bytes);
            wide at = Int64ToWide(c->writeOffset);
            VYStatus e = rDataHWrite(dh, static_cast<Ptr>(const_cast<void*>(data)), &at, static_cast<SInt32>(bytes));
            // The write position moves only on success; the next chunk and the AIFF pad byte both
            // depend on it.
            if (!e) c->writeOffset += bytes;
            return e;
        };
        for (;;) {
            // Packets left from the previous piece go out before new ones are converted. If this
            // piece is shorter than the carry, only part is used: with one frame per packet, 512
            // carried frames and 200 wanted, 200 are written and 312 stay. The last piece takes
            // them all.
            if (g->piecewise && g->carryOverBytes && g->carryOver) {
                UInt32 packets = g->carryOverPackets;
                if (!reachesEnd && framesToExport < g->carryOverFrames) {
                    packets = fpp ? static_cast<UInt32>(framesToExport / fpp) : 0;
                    satisfied = true;
                }
                const UInt32 bytes = packets * bpp, frames = packets * fpp;
                // Writing may grow the target handle and move memory, so the carry block is locked
                // while it is used through a plain pointer. The leftover is shifted with memmove
                // because source and destination can overlap.
                HLock(g->carryOver);
                err = emit(*g->carryOver, bytes);
                if (!err && bytes < g->carryOverBytes)
                    std::memmove(*g->carryOver, *g->carryOver + bytes, g->carryOverBytes - bytes);
                HUnlock(g->carryOver);
                if (err) goto done;
                g->carryOverBytes -= bytes;
                g->carryOverPackets -= packets;
                // The counts are unsigned; the minimum keeps the subtraction from wrapping below
                // 0.
                g->carryOverFrames -= std::min(g->carryOverFrames, frames);
                g->bytesWritten += bytes;
                g->framesWritten += packets;
                packetsWritten += packets;
                framesDone += frames;
                framesToExport -= frames;
                if (satisfied) break;
            }
            const SInt64 remaining = soundEndFrame - (startFrame + framesDone);
            // A format without a fixed packet size or frame count gives 0 here, which ends the
            // loop at once and leaves just the header.
            UInt32 packetsWanted = bpp && fpp ? kMovieFillBytes / bpp : 0;
            if (fpp) {
                // Rounded up so that a partial last packet is still requested: 1000 remaining
                // frames at 64 per packet need 16 packets. Nothing is requested once the end of
                // the sound is reached.
                const SInt64 need = remaining > 0 ? (remaining + fpp - 1) / fpp : 0;
                packetsWanted = static_cast<UInt32>(std::min<SInt64>(packetsWanted, need));
            }
            if (packetsWanted == 0) break;
            // At least one packet of the largest size must fit, even when only a small rest is
            // wanted. The buffers stay in the record and are remade only when the capacity
            // changes.
            const UInt32 capacity = std::max(packetsWanted * bpp, c->maxOutputPacketSize);
            if (capacity != c->outputBufferCapacity || !c->outputBuffers.bufferList) {
                ClearAudioBufferContainer(&c->outputBuffers);
                if ((err = SetupAudioBufferContainer(&c->outputFormat, capacity, &c->outputBuffers))) goto done;
                c->outputBufferCapacity = capacity;
            }
            ReInitAudioBuffer(&c->outputBuffers);
            UInt32 packets = packetsWanted;
            err = AudioConverterFillComplexBuffer(c->exportConverter, MovieSoundInput, c, &packets,
                                                  c->outputBuffers.bufferList, nullptr);
            if (err) {
                err = AudioServiceStatus(err);
                goto done;
            }
            // The amount produced is taken from the first buffer's byte size, not from the
            // returned packet count. The division by bpp below is defined, since a zero bpp has
            // already ended the loop. No bytes means the input ran out before the calculated end.
            const UInt32 bytes = c->outputBuffers.bufferList->mBuffers[0].mDataByteSize;
            if (bytes == 0) break;
            const UInt32 bufferPackets = bytes / bpp;
            const UInt32 bufferFrames = fpp * bufferPackets;
            UInt32 countedPackets = bufferPackets;
            // Only a piecewise call that is not the last has to stop at the requested length. With
            // one frame per packet, 300 frames still wanted and 1024 converted, 300 packets are
            // counted and 724 go to the carry.
            if (g->piecewise && !reachesEnd) {
                if (framesToExport >= bufferFrames) {
                    framesToExport -= bufferFrames;
                } else {
                    countedPackets = static_cast<UInt32>(std::max<SInt64>(framesToExport, 0) / fpp);
                    framesToExport -= SInt64{countedPackets} * fpp;
                    satisfied = true;
                }
            }
            const UInt32 countedBytes = countedPackets * bpp;
            const UInt8* data = static_cast<const UInt8*>(c->outputBuffers.bufferList->mBuffers[0].mData);
            if ((err = emit(data, countedBytes))) goto done;
            // Done once, after the first packets are written and before the counters move, as the
            // test depends on packetsWritten still being 0. The end is only ever moved later, so
            // that sound added by an insert is not cut off.
            if (g->insertsRegistered && packetsWritten == 0) {
                TimeRecord d{};
                if (MovieAudioExtractionGetProperty(g->extraction, kMovieAudioExtractionClassAudio,
                                                    kMovieAudioExtractionPropertyDuration, sizeof d, &d,
                                                    nullptr) == kErrNone) {
                    ConvertTimeScale(&d, movieScale);
                    const SInt64 tail = SInt64{start} + WideToInt64(d.value);
                    if (tail > soundEnd) {
                        soundEnd = static_cast<TimeValue>(std::min<SInt64>(tail, INT32_MAX));
                        soundEndFrame = static_cast<SInt64>(static_cast<Float64>(soundEnd) * outRate / movieScale);
                    }
                }
            }
            g->bytesWritten += countedBytes;
            g->framesWritten += countedPackets;
            packetsWritten += countedPackets;
            framesDone += SInt64{countedPackets} * fpp;
            const bool complete = soundEndFrame <= startFrame + framesDone;
            // What was converted but not asked for is kept as finished output packets. The
            // extraction has already moved past them, so dropping them would leave a gap at the
            // start of the next piece.
            if (g->piecewise && !reachesEnd && satisfied) {
                const UInt32 restBytes = bytes - countedBytes;
                if (!g->carryOver) g->carryOver = NewHandle(0);
                if (!g->carryOver) {
                    err = kErrMemFull;
                    goto done;
                }
                SetHandleSize(g->carryOver, restBytes);
                // SetHandleSize returns no status, so its failure shows only here, before the
                // copy.
                if ((err = MemError())) goto done;
                std::memcpy(*g->carryOver, data + countedBytes, restBytes);
                g->carryOverBytes = restBytes;
                g->carryOverPackets = bufferPackets - countedPackets;
                g->carryOverFrames = g->carryOverPackets * fpp;
                break;
            }
            if (g->progressProc && soundEndFrame > 0) {
                // Packet rounding can take the position past the end, so the fraction is capped at
                // 1. It is passed as 16.16 fixed point: 0.5 becomes 32768. A nonzero answer from
                // the client ends the export through done, with the placeholder header still in
                // the target.
                const double fraction = std::min(1.0, static_cast<double>(startFrame + framesDone) / soundEndFrame);
                if ((err = Progress(g, movie, 1, static_cast<Fixed>(fraction * 65536.0)))) goto done;
            }
            if (complete) break;
        }
        // Replaces the requested end with the time the written packets really cover, since whole
        // packets rarely end exactly on it. The next piece's start is compared with this value.
        if (g->piecewise && fpp)
            g->previousEndTime = static_cast<TimeValue>(
                start + ToScale(static_cast<SInt64>(packetsWritten * fpp), static_cast<SInt64>(outRate), movieScale));
    }
    // The final header; AIFF samples of odd length end with a pad byte.
    if (sound) {
        err = SetupSndHeaderV2(sound, outputV2, g->bytesWritten, static_cast<SInt32>(g->framesWritten), nullptr);
    } else if (dh) {
        // The pad byte is written to the file but not added to bytesWritten, so the header states
        // the true length of the samples.
        if (g->fileType == kFileTypeAIFF && (g->bytesWritten & 1)) {
            UInt8 pad = 0;
            wide at = Int64ToWide(c->writeOffset);
            if ((err = rDataHWrite(dh, reinterpret_cast<Ptr>(&pad), &at, 1))) goto done;
        }
        SInt32 offset = headerStart;
        err = WriteFileHeader(g->fileType, dh, &offset, outputV2, g->bytesWritten);
    }
done:
    DisposeHandle(output);
    DisposeHandle(outputV2);
    // On success the extraction and the record stay for the next call. After an error their
    // position is unknown, so they are released and the next call starts afresh.
    if (err) CleanupAudioConversion(g);
    // The result is ignored, so the closing message cannot turn a finished export into a failure
    // or hide an earlier error.
    if (progressOpened) Progress(g, g->cachedMovie, 2, 0);
    return err;
}

VYStatus SpitSoundToDataRef(SpitSoundInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                            TimeValue start, TimeValue duration) {
    // The source is checked before the target is touched, so an unreadable movie creates no file.
    if (VYStatus err = ExportSourceReadable(movie, track, kSoundMediaType, SInt64{start} + duration)) return err;
    if (g->fileType == kFileTypeSfil && dataRefType == FourCC("alis"))
        return SpitSoundToSoundResourceFile(g, reinterpret_cast<AliasHandle>(dataRef), movie, track, start, duration);
    if (!dataRef) return kErrParam;
    // A sound resource (a handle) or a resource file (an alias) cannot be written through a data
    // handler: refused, since an export that wrote nothing is no export.
    const bool headed = g->fileType == kFileTypeAIFF || g->fileType == kFileTypeWAVE || g->fileType == kFileTypeULAW;
    if (!headed) return kErrParam;
    DataHandler dh = nullptr;
    if (VYStatus err = OpenWriteHandler(dataRef, dataRefType, &dh)) return err;
    // A target that does not exist yet is made, as every exporter makes its file; one that exists
    // is written after what it holds.
    VYStatus err = DataHCreateFileWithFlags(dh, kExporterCreator, false, 1);
    // A handler that does not know the newer call gets the older one. A duplicate name means that
    // the file already exists, which is accepted.
    if (BadSelector(err)) err = DataHCreateFile(dh, kExporterCreator, false);
    if (err == kErrDuplicateName) err = kErrNone;
    // Setting the file type is an extra; its failure does not stop the export.
    if (!err) DataHSetOrvaneOSFileType(dh, g->fileType);
    if (!err) err = DataHOpenForWrite(dh);
    if (!err) {
        err = spitSoundCommon(g, nullptr, dh, movie, track, start, duration);
        // Writing is closed even when the export failed, and the export's own status is what the
        // caller gets.
        DataHCloseForWrite(dh);
    }
    CloseComponent(dh);
    return err;
}

VYStatus SpitSoundToFile(SpitSoundInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                         TimeValue duration) {
    if (!file) return kErrParam;
    AliasHandle alias = nullptr;
    VYStatus err = NewAliasMinimal(file, &alias);
    // A file that does not exist yet is no error here; the functions called below create it.
    if (err == kErrFileNotFound) err = kErrNone;
    if (err) return err;
    switch (g->fileType) {
        case kFileTypeULAW:
        case kFileTypeAIFF:
        case kFileTypeWAVE:
            err = SpitSoundToDataRef(g, reinterpret_cast<Handle>(alias), FourCC("alis"), movie, track, start, duration);
            break;
        case kFileTypeSfil:
            err = SpitSoundToSoundResourceFile(g, alias, movie, track, start, duration);
            break;
        // Other types, among them the plain 'snd ' resource, are refused for a file; that one goes
        // through SpitSoundToHandle. The alias is disposed of on every path after the switch.
        default:
            err = kErrParam;
    }
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return err;
}

VYStatus SpitSoundToHandle(SpitSoundInstance* g, Handle h, Movie movie, Track track, TimeValue start,
                           TimeValue duration) {
    // The caller keeps the handle. After a failed export it may hold a header and part of the
    // samples.
    if (g->fileType != kFileTypeSnd || !h) return kErrParam;
    if (VYStatus err = ExportSourceReadable(movie, track, kSoundMediaType, SInt64{start} + duration)) return err;
    return spitSoundCommon(g, h, nullptr, movie, track, start, duration);
}

VYStatus SpitSoundToSoundResourceFile(SpitSoundInstance* g, AliasHandle alias, Movie movie, Track track,
                                      TimeValue start, TimeValue duration) {
    if (VYStatus err = ExportSourceReadable(movie, track, kSoundMediaType, SInt64{start} + duration)) return err;
    FSSpec spec{};
    Boolean changed = false;
    VYStatus err = ResolveAlias(nullptr, alias, &spec, &changed);
    if (err == kErrFileNotFound) {
        // A resource file of its own on this host: made when it is missing.
        FSpCreateResFile(&spec, kExporterCreator, kFileTypeSfil, 0);
        err = ResError();
    }
    if (err) return err;
    // Noted before the open, because opening a resource file makes it the current one.
    // StoreSoundResource receives it below.
    const SInt16 previous = CurResFile();
    Handle sound = NewHandle(0);
    if (!sound) return MemErrorOr(kErrMemFull);
    const SInt16 file = FSpOpenResFile(&spec, 3);
    if (file == kResFileNotOpened) {
        // The handle is freed here because this return does not reach StoreSoundResource.
        DisposeHandle(sound);
        return ResError() ? ResError() : kErrFileNotFound;
    }
    err = spitSoundCommon(g, sound, nullptr, movie, track, start, duration);
    // Called even after a failed export, with that status: the open file and the sound handle are
    // given to it and are not touched here afterwards.
    return StoreSoundResource(file, previous, alias, sound, err);
}

}  // namespace spitsound
