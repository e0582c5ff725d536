// The audio settings dialog's preview: up to ten seconds of the client's preview movie extracted as
// PCM (track 1, on a pointer reference), compressed with the dialog's current settings through a
// second instance of the component (track 2, on a handle reference), played in a private movie by an
// invisible controller that a run-loop timer idles; bypass plays the source instead.
#include <algorithm>
#include <cstring>
#include <limits>

#include "compression/audio/dialog/std_audio_dialog.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/object_refs.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/dialogs/run_loop_timers.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_audio_extraction.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/sound_description.h"

namespace stdaudio::dialog {

namespace {

// Multiplied by the extraction's sample rate to get the frame request, so 44100 Hz asks for 441000
// frames. A shorter movie simply delivers fewer.
constexpr Float64 kExcerptSeconds = 10.0;
constexpr double kTimerInterval = 0.5;
constexpr SInt32 kControllerInvisible = 8;
constexpr SInt16 kActionPlay = 8, kActionSetLooping = 21, kActionGetPlayRate = 42, kActionPrerollAndPlay = 55;
// Bytes per packet description, used to hold the description table to the same block limit as the
// audio itself.
constexpr UInt32 kDescriptionSize = 16;
// The largest block the preview asks for (the source excerpt or the compressed run).
constexpr UInt64 kMostPreviewBytes = 0x7FFFFFFF;

// InputProc's three refusals: a buffer list that is not exactly one buffer, a channel count that
// differs from the source's, and no source excerpt to read.
constexpr VYStatus kErrHuh1 = static_cast<VYStatus>(FourCC("huh1"));
constexpr VYStatus kErrHuh2 = static_cast<VYStatus>(FourCC("huh2"));
constexpr VYStatus kErrHuh3 = static_cast<VYStatus>(FourCC("huh3"));

// The record travels as the timer's info pointer, so it must outlive the timer. The controller is
// tested because the timer can exist when creating the controller failed.
void TimerCallback(VYRunLoopTimerRef, void* info) {
    auto* r = static_cast<StdAudioDialogRecord*>(info);
    if (r->excerptController) MCIdle(r->excerptController);
}

// Feeds the excerpt to the compressor in a single delivery. The first call after Compress sets
// sourcePending hands over the whole buffer whatever packet count was asked for; later calls
// return zero packets with no error, which marks the end of input. The buffer is lent, not copied,
// so it must stay in place while SCAudioFillBuffer runs.
VYStatus InputProc(ComponentInstance, UInt32* ioPackets, AudioBufferList* ioData,
                   SonorelStreamPacketDescription** outDescriptions, void* refCon) {
    auto* r = static_cast<StdAudioDialogRecord*>(refCon);
    // The source is PCM with one frame per packet, so there are no packet descriptions to give.
    if (outDescriptions) *outDescriptions = nullptr;
    if (!ioData || ioData->mNumberBuffers != 1) return kErrHuh1;
    if (ioData->mBuffers[0].mNumberChannels != r->sourceFormat.mChannelsPerFrame) return kErrHuh2;
    if (!r->sourceBuffer) return kErrHuh3;
    if (r->sourcePending) {
        ioData->mBuffers[0].mData = r->sourceBuffer;
        // Sized by the frames actually extracted, not by the block's capacity, which is for the
        // full ten seconds.
        ioData->mBuffers[0].mDataByteSize = r->sourceFrames * r->sourceFormat.mBytesPerFrame;
        *ioPackets = r->sourceFrames;
        r->sourcePending = 0;
    } else {
        ioData->mBuffers[0].mData = nullptr;
        ioData->mBuffers[0].mDataByteSize = 0;
        *ioPackets = 0;
    }
    return kErrNone;
}

// A data reference to memory of this process: the address, pointer-sized and big-endian, then the
// pointer reference's size or the handle reference's empty name.
Handle MemoryDataRef(const void* address, bool pointer, UInt32 size) {
    // With 8-byte references this gives 12 bytes for a pointer reference and 9 for a handle
    // reference. The ninth byte stays zero from NewHandleClear and is the empty name's length. The
    // caller disposes of the returned handle.
    const size_t n = sizeof(RefConType) + (pointer ? 4 : 1);
    Handle h = NewHandleClear(static_cast<Size>(n));
    if (!h) return nullptr;
    auto* b = reinterpret_cast<uint8_t*>(*h);
    const auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
    if (sizeof(RefConType) == 8) StoreBE64(b, a);
    else StoreBE32(b, static_cast<uint32_t>(a));
    if (pointer) StoreBE32(b + sizeof(RefConType), size);
    return h;
}

// Exactly one of the two tracks is enabled at a time, chosen by the bypass flag. Both stay in the
// movie, so switching needs no new extraction or compression.
void Mute(StdAudioDialogRecord* r) {
    // A muted track does not play: the host's movies play only enabled tracks.
    if (r->sourceTrack) SetTrackEnabled(r->sourceTrack, r->bypass ? 1 : 0);
    if (r->compressedTrack) SetTrackEnabled(r->compressedTrack, r->bypass ? 0 : 1);
}

// The track goes first because its media refers to the samples by address; freeing the buffer
// before it would leave a live track on freed memory. The null sourceBuffer afterwards is what
// makes BuildPreview extract again.
void FreeSource(StdAudioDialogRecord* r) {
    if (r->sourceTrack) DisposeMovieTrack(r->sourceTrack);
    r->sourceTrack = nullptr;
    DisposePtr(static_cast<Ptr>(r->sourceBuffer));
    r->sourceBuffer = nullptr;
    r->sourceFrames = 0;
    r->sourceLayout.clear();
}

// Step 4: the source excerpt, extracted and put in track 1.
VYStatus ExtractSource(StdAudioDialogRecord* r, bool discrete, UInt32 quality) {
    StdAudioGlobals* g = r->globals;
    Movie source = VYMovieFromToken(g->previewMovie);
    if (!source) return kErrParam;
    FreeSource(r);
    MovieAudioExtractionRef x = nullptr;
    if (VYStatus err = MovieAudioExtractionBegin(source, 0, &x)) return err;
    VYStatus err = kErrNone;
    // The common exit once the extraction session is open: it ends the session in every case, and
    // on error also drops any partly built track and buffer.
    auto finish = [&](VYStatus e) {
        MovieAudioExtractionEnd(x);
        if (e != kErrNone) FreeSource(r);
        return e;
    };
    // With no preview track chosen, the property is left unset and extraction works on the movie
    // as a whole.
    if (Track t = VYTrackFromToken(g->previewTrack)) {
        if ((err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                                   kMovieAudioExtractionPropertyOneTrack, sizeof t, &t)))
            return finish(err);
    }
    if (discrete) {
        const UInt8 on = 1;
        if ((err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                                   kMovieAudioExtractionPropertyDiscrete, 1, &on)))
            return finish(err);
    }
    if ((err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio,
                                               kMovieAudioExtractionPropertyQuality, 4, &quality)))
        return finish(err);
    AudioStreamBasicDescription format{};
    UInt32 sampleSize = 0;
    ByteCount used = 0;
    if ((err = MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyFormat,
                                               sizeof format, &format, &used)) ||
        (err = MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio,
                                               kMovieAudioExtractionPropertySampleSize, 4, &sampleSize, &used)))
        return finish(err);
    // Interleaved samples keep all channels in one buffer, as the one-buffer list below and
    // InputProc's single-buffer check require.
    format.mFormatFlags &= ~kSonorelFormatFlagIsNonInterleaved;
    // Sources of up to 32 bits are taken as signed integers at their own depth; deeper ones keep
    // the sample type and width the extraction proposed.
    if (sampleSize <= 32) {
        format.mFormatFlags = (format.mFormatFlags & ~kSonorelFormatFlagIsFloat) | kSonorelFormatFlagIsSignedInteger;
        format.mBitsPerChannel = sampleSize;
    }
    // The sizes follow from the depth just chosen: 16-bit stereo gives (16 / 8) * 2 = 4 bytes per
    // frame, 24-bit stereo gives 6. A depth under 8 bits gives 0 and is refused below, as is a
    // sample rate that is not positive.
    format.mBytesPerPacket = format.mBytesPerFrame = (format.mBitsPerChannel / 8) * format.mChannelsPerFrame;
    format.mFramesPerPacket = 1;
    if (format.mBytesPerFrame == 0 || !(format.mSampleRate > 0)) return finish(kErrParam);
    if ((err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyFormat,
                                               sizeof format, &format)))
        return finish(err);
    // From the movie's current time, or from its start when it stands at its end.
    TimeRecord now{};
    // GetMovieTime also fills in the time scale, so replacing only the value with 0 below still
    // leaves a complete time record for the extraction.
    GetMovieTime(source, &now);
    if (WideToInt64(now.value) >= GetMovieDuration64(source)) now.value = Int64ToWide(0);
    if ((err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                               kMovieAudioExtractionPropertyCurrentTime, sizeof now, &now)))
        return finish(err);
    // Ten seconds, sized in 64 bits and held to what one block may be.
    const double wanted = format.mSampleRate * kExcerptSeconds;
    // Written as a negation so that a NaN fails too. The upper bound keeps the conversion to
    // UInt32 defined.
    if (!(wanted >= 1) || wanted > static_cast<double>(std::numeric_limits<UInt32>::max())) return finish(kErrParam);
    UInt32 frames = static_cast<UInt32>(wanted);
    // At 44100 Hz in 16-bit stereo this is 441000 * 4 = 1764000 bytes. The limit also guarantees
    // that the 32-bit size fields below can hold the value.
    const UInt64 bytes = static_cast<UInt64>(frames) * format.mBytesPerFrame;
    if (bytes > kMostPreviewBytes) return finish(kErrMemFull);
    r->sourceBuffer = NewPtr(static_cast<Size>(bytes));
    if (!r->sourceBuffer) return finish(kErrMemFull);
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0].mNumberChannels = format.mChannelsPerFrame;
    list.mBuffers[0].mDataByteSize = static_cast<UInt32>(bytes);
    list.mBuffers[0].mData = r->sourceBuffer;
    UInt32 flags = 0;
    // On input frames is the room available, on output the number delivered: three seconds of
    // 44100 Hz audio turn 441000 into 132300. Everything after this point uses the delivered
    // count.
    if ((err = MovieAudioExtractionFillBuffer(x, &frames, &list, &flags))) return finish(err);
    r->sourceFrames = frames;
    r->sourceQuality = quality;
    r->sourceDiscrete = discrete ? 1 : 0;
    r->sourceFormat = format;
    ByteCount layoutSize = 0;
    OSType type = 0;
    UInt32 pflags = 0;
    // The channel layout is optional. If it can't be read, the excerpt goes on without one and
    // sourceLayout stays empty, which later code takes to mean no layout.
    if (MovieAudioExtractionGetPropertyInfo(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyLayout,
                                            &type, &layoutSize, &pflags) == kErrNone &&
        layoutSize >= SonorelChannelLayoutSize(0)) {
        r->sourceLayout.assign(layoutSize, 0);
        if (MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyLayout,
                                            layoutSize, r->sourceLayout.data(), &used) != kErrNone)
            r->sourceLayout.clear();
    }
    // Track 1.
    r->sourceTrack = NewMovieTrack(r->excerptMovie, 0, 0, 0x100);
    if (!r->sourceTrack) return finish(GetMoviesError() ? GetMoviesError() : kErrMemFull);
    // The reference points straight at sourceBuffer, so the track plays from that block and the
    // block must outlive the track.
    Handle ref = MemoryDataRef(r->sourceBuffer, true, static_cast<UInt32>(frames * format.mBytesPerFrame));
    if (!ref) return finish(kErrMemFull);
    // Using the sample rate as the media time scale makes one media time unit one frame, which is
    // why the samples below have a duration of 1.
    Media media = NewTrackMedia(r->sourceTrack, FourCC("soun"), static_cast<VYTimeScale>(format.mSampleRate), ref,
                                kPointerDataRefType);
    DisposeHandle(ref);
    if (!media) return finish(GetMoviesError() ? GetMoviesError() : kErrParam);
    SoundDescriptionHandle sd = nullptr;
    const auto* layout =
        r->sourceLayout.empty() ? nullptr : reinterpret_cast<const AudioChannelLayout*>(r->sourceLayout.data());
    if ((err = VYSoundDescriptionCreate(&format, layout, static_cast<UInt32>(r->sourceLayout.size()), nullptr, 0,
                                        kSoundDescriptionKindMovieLowest, &sd)))
        return finish(err);
    // With no frames delivered the track stays empty. Otherwise the whole excerpt is added as one
    // run of equal samples, one per frame, and then placed at the start of the track at normal
    // speed.
    if (frames > 0) {
        err = BeginMediaEdits(media);
        if (!err)
            err = AddMediaSampleReference(media, 0, frames * format.mBytesPerFrame, 1, reinterpret_cast<Handle>(sd),
                                          static_cast<SInt32>(frames), 0, nullptr);
        if (!err) err = EndMediaEdits(media);
        if (!err) err = InsertMediaIntoTrack(r->sourceTrack, 0, 0, GetMediaDuration64(media), kFixed1);
    }
    DisposeHandle(reinterpret_cast<Handle>(sd));
    return finish(err);
}

// Steps 5 to 9: the compressed excerpt in track 2.
VYStatus Compress(StdAudioDialogRecord* r) {
    StdAudioGlobals* g = r->globals;
    ComponentInstance pc = nullptr;
    if (VYStatus err = OpenADefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType, &pc))
        return err;
    auto set = [&](OSType id, ByteCount size, const void* value) {
        return VYSetComponentProperty(pc, kStdAudioPropertyClass, id, size, value);
    };
    VYStatus err = set(FourCC("isbd"), sizeof r->sourceFormat, &r->sourceFormat);
    if (!err && !r->sourceLayout.empty()) err = set(FourCC("icly"), r->sourceLayout.size(), r->sourceLayout.data());
    if (!err) err = set(FourCC("qlty"), 4, &r->sourceQuality);
    if (!err) err = set(FourCC("osbd"), sizeof g->outDesc, &g->outDesc);
    if (!err && g->outChannelLayout) err = set(FourCC("clay"), g->outChannelLayout->size(), g->outChannelLayout->data());
    if (!err) {
        // The codec settings array takes precedence; the magic cookie is used only when that array
        // can't be had or is empty. The array reference is released here whichever branch ran.
        BKArrayRef settings = nullptr;
        if (GetValue(r, FourCC("cdst"), &settings) == kErrNone && settings && BKArrayGetCount(settings) > 0) {
            err = set(FourCC("cdst"), sizeof settings, &settings);
        } else if (g->outMagicCookie && !g->outMagicCookie->empty()) {
            err = set(FourCC("kuki"), g->outMagicCookie->size(), g->outMagicCookie->data());
        }
        if (settings) BKRelease(settings);
    }
    UInt32 largest = 0;
    UInt8 framed = 0;
    AudioStreamBasicDescription out{};
    ByteCount used = 0;
    // Read only after all settings are in place, so that the packet size limit, the framing flag
    // and the output format describe this configuration.
    if (!err) err = VYGetComponentProperty(pc, kStdAudioPropertyClass, FourCC("xops"), 4, &largest, &used);
    if (!err) err = VYGetComponentProperty(pc, kStdAudioPropertyClass, FourCC("fexf"), 1, &framed, &used);
    if (!err) err = VYGetComponentProperty(pc, kStdAudioPropertyClass, FourCC("osbd"), sizeof out, &out, &used);
    // Packets for the whole excerpt in one run, sized in 64 bits.
    UInt64 packets = 100;
    if (!err && out.mFramesPerPacket != 0) {
        const double rate = out.mSampleRate > 0 ? out.mSampleRate : r->sourceFormat.mSampleRate;
        // The excerpt's length is converted to the output rate, with 16 frames of slack. For
        // 441000 frames at 44100 Hz and 1024 frames per packet, 441016 / 1024 gives 430, plus 1 is
        // 431 packets; at an output rate of 22050 Hz it is 216.
        const double frames = static_cast<double>(r->sourceFrames) * rate / r->sourceFormat.mSampleRate + 16;
        packets = static_cast<UInt64>(frames) / out.mFramesPerPacket + 1;
    }
    const UInt64 bufferBytes = packets * std::max<UInt32>(largest, 1);
    if (!err && (packets > 0x7FFFFFFF || bufferBytes > kMostPreviewBytes ||
                 (framed && packets * kDescriptionSize > kMostPreviewBytes)))
        err = kErrMemFull;
    Ptr buffer = nullptr;
    std::vector<SonorelStreamPacketDescription> descriptions;
    if (!err) {
        buffer = NewPtr(static_cast<Size>(bufferBytes));
        if (!buffer) err = kErrMemFull;
        if (!err && framed) descriptions.resize(static_cast<size_t>(packets));
    }
    if (!err) {
        // The handle is reused between builds and emptied first, so each preview's data starts at
        // offset 0. No track may still refer to the old contents at this point.
        if (!r->compressedData) r->compressedData = NewHandle(0);
        else SetHandleSize(r->compressedData, 0);
        if (!r->compressedData) err = kErrMemFull;
    }
    Media media = nullptr;
    SoundDescriptionHandle sd = nullptr;
    // Arms InputProc to hand over the excerpt once during the loop.
    r->sourcePending = 1;
    while (!err) {
        // Reset on every pass, because the call takes the packet capacity in n and the byte
        // capacity in the list and returns the actual amounts in both.
        UInt32 n = static_cast<UInt32>(packets);
        AudioBufferList list{};
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = out.mChannelsPerFrame;
        list.mBuffers[0].mDataByteSize = static_cast<UInt32>(bufferBytes);
        list.mBuffers[0].mData = buffer;
        err = SCAudioFillBuffer(pc, InputProc, r, &n, &list, framed ? descriptions.data() : nullptr);
        if (err) break;
        // An empty run ends the stream. Only now is the media's full duration known, so this is
        // where the edits are closed and the media placed in the track.
        if (n == 0) {
            if (media) {
                err = EndMediaEdits(media);
                if (!err)
                    err = InsertMediaIntoTrack(r->compressedTrack, 0, 0, GetMediaDuration64(media), kFixed1);
            }
            break;
        }
        // The track and media are made on the first run that has data, so an empty result leaves
        // compressedTrack null. HandlePlay then builds again at the next press.
        if (!media) {
            r->compressedTrack = NewMovieTrack(r->excerptMovie, 0, 0, 0x100);
            if (r->compressedTrack) ++r->compressions;
            // Passes the handle itself rather than the address of its block, so the reference
            // stays good when the block grows or moves as samples are added.
            Handle ref = r->compressedTrack ? MemoryDataRef(r->compressedData, false, 0) : nullptr;
            const double rate = out.mSampleRate > 0 ? out.mSampleRate : r->sourceFormat.mSampleRate;
            if (ref) media = NewTrackMedia(r->compressedTrack, FourCC("soun"), static_cast<VYTimeScale>(rate), ref,
                                           kHandleDataRefType);
            DisposeHandle(ref);
            if (!media) {
                err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
                break;
            }
            if ((err = BeginMediaEdits(media))) break;
            if ((err = VYGetComponentProperty(pc, kStdAudioPropertyClass, FourCC("osdh"), sizeof sd, &sd, &used)))
                break;
        }
        Handle data = NewHandle(static_cast<Size>(list.mBuffers[0].mDataByteSize));
        if (!data) {
            err = kErrMemFull;
            break;
        }
        std::memcpy(*data, buffer, list.mBuffers[0].mDataByteSize);
        if (framed) {
            for (UInt32 k = 0; k < n && !err; ++k) {
                const auto& p = descriptions[k];
                // The description must lie wholly within the bytes this run returned. Offset 900
                // with size 200 in a 1000-byte run is refused, since it ends at 1100. The sum is
                // done in 64 bits so it can't wrap.
                if (p.mStartOffset < 0 || static_cast<UInt64>(p.mStartOffset) + p.mDataByteSize >
                                              list.mBuffers[0].mDataByteSize) {
                    err = kErrParam;
                    break;
                }
                // A packet's own frame count wins when it is not zero; otherwise the format's
                // fixed count applies. Each packet becomes one sample whose duration is that many
                // frames.
                const UInt32 duration = p.mVariableFramesInPacket ? p.mVariableFramesInPacket : out.mFramesPerPacket;
                err = AddMediaSample(media, data, static_cast<SInt32>(p.mStartOffset), p.mDataByteSize, duration,
                                     reinterpret_cast<Handle>(sd), 1, 0, nullptr);
            }
        } else {
            // Without descriptions the run goes in as a block of one-frame samples: 431 packets of
            // 1024 frames count as 441344 samples. Formats that state no frames per packet count
            // one per packet.
            const UInt32 samples = n * std::max<UInt32>(out.mFramesPerPacket, 1);
            err = AddMediaSample(media, data, 0, list.mBuffers[0].mDataByteSize, 1, reinterpret_cast<Handle>(sd),
                                 static_cast<SInt32>(samples), 0, nullptr);
        }
        DisposeHandle(data);
    }
    r->sourcePending = 0;
    DisposeHandle(reinterpret_cast<Handle>(sd));
    // A failed build leaves no half-filled track behind, and the null pointer makes the next
    // HandlePlay build again.
    if (err && r->compressedTrack) {
        DisposeMovieTrack(r->compressedTrack);
        r->compressedTrack = nullptr;
    }
    DisposePtr(buffer);
    CloseComponent(pc);
    return err;
}

}  // namespace

// Brings the private movie up to date with the dialog: pauses it, drops the old compressed track,
// extracts the source again only if needed, compresses, then resumes if it was playing. The movie,
// timer and controller are made once and kept for later builds.
VYStatus BuildPreview(StdAudioDialogRecord* r) {
    StdAudioGlobals* g = r->globals;
    Fixed rate = 0;
    if (!r->excerptMovie) {
        r->excerptMovie = NewMovie(0);
        if (!r->excerptMovie) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    } else {
        // The rate is read before stopping, because it decides at the end whether to resume. It
        // stays 0 on a first build, so starting playback is then left to the caller.
        if (r->excerptController) MCDoAction(r->excerptController, kActionGetPlayRate, &rate);
        VYRunLoopRemoveTimer(r->excerptTimer);
        if (rate != 0 && r->excerptController)
            MCDoAction(r->excerptController, kActionPlay, reinterpret_cast<void*>(static_cast<intptr_t>(0)));
        // Must come before Compress, which empties the handle this track's media refers to.
        if (r->compressedTrack) DisposeMovieTrack(r->compressedTrack);
        r->compressedTrack = nullptr;
    }
    if (!VYMovieFromToken(g->previewMovie)) return kErrParam;
    bool discrete = false;
    if (g->outChannelLayout && g->outChannelLayout->size() >= 4) {
        AudioChannelLayoutTag tag = 0;
        // The layout is held as raw bytes that begin with its tag. The low 16 bits carry the
        // channel count and are masked off, so discrete layouts of 2 or 6 channels both match.
        std::memcpy(&tag, g->outChannelLayout->data(), 4);
        discrete = (tag & 0xFFFF0000) == kSonorelChannelLayoutTag_DiscreteInOrder;
    }
    // Only the discrete flag and the render quality affect extraction here. Changing just the
    // output format, for instance, reuses the stored excerpt and repeats only the compression.
    if (!(r->sourceBuffer && r->sourceDiscrete == (discrete ? 1 : 0) && r->sourceQuality == g->renderQuality)) {
        if (VYStatus err = ExtractSource(r, discrete, g->renderQuality)) return err;
        ++r->extractions;
    }
    if (VYStatus err = Compress(r)) return err;
    // New tracks are given the current bypass choice, which may have been changed before the movie
    // existed.
    Mute(r);
    if (!r->excerptTimer) {
        r->excerptTimer = VYRunLoopTimerCreate(0, kTimerInterval, TimerCallback, r);
        const Rect empty{};
        r->excerptController = NewMovieController(r->excerptMovie, &empty, kControllerInvisible);
        if (r->excerptController)
            MCDoAction(r->excerptController, kActionSetLooping, reinterpret_cast<void*>(static_cast<intptr_t>(1)));
    }
    // The controller learns of the new tracks (their duration) before it plays them.
    if (r->excerptController) MCMovieChanged(r->excerptController, r->excerptMovie);
    if (rate != 0 && r->excerptController) {
        MCDoAction(r->excerptController, kActionPrerollAndPlay, reinterpret_cast<void*>(static_cast<intptr_t>(rate)));
        VYRunLoopAddCommonModesTimer(r->excerptTimer);
    }
    return kErrNone;
}

// Toggles playback. Starting rebuilds the preview only if the settings have changed since the last
// successful build or a piece is missing, so stopping and restarting with the same settings is
// quick.
VYStatus HandlePlay(StdAudioDialogRecord* r) {
    if (!r->playing) {
        if (r->previewChangeCount != r->changeCount || !r->excerptMovie || !r->compressedTrack) {
            const VYStatus err = BuildPreview(r);
            if (err) return err;
            // Recorded only after success, so a failed build is tried again on the next press.
            r->previewChangeCount = r->changeCount;
        }
        if (r->excerptController)
            MCDoAction(r->excerptController, kActionPrerollAndPlay,
                       reinterpret_cast<void*>(static_cast<intptr_t>(kFixed1)));
        VYRunLoopAddCommonModesTimer(r->excerptTimer);
    } else {
        VYRunLoopRemoveTimer(r->excerptTimer);
        if (r->excerptController)
            MCDoAction(r->excerptController, kActionPlay, reinterpret_cast<void*>(static_cast<intptr_t>(0)));
    }
    bool found = false;
    // The playing flag still has its old value here, so the button gets the name of the next
    // action: Play after stopping, Stop after starting.
    const std::string title = DialogString(r, r->playing ? kStrPlay : kStrStop, &found);
    if (!found) return kErrResNotFound;  // playback has changed already
    Str255 s{};
    ToPascal(title, s);
    VYSetDialogItemText(r->dialog, kItemPlay, s);
    r->playing = r->playing ? 0 : 1;
    return kErrNone;
}

// Takes effect at once, even during playback, since both tracks are already in the movie. With no
// movie yet only the flag and the checkbox change.
VYStatus HandleBypass(StdAudioDialogRecord* r) {
    r->bypass = r->bypass ? 0 : 1;
    if (r->bypassCheckbox) SetControlValue(r->bypassCheckbox, r->bypass);
    if (r->excerptMovie) Mute(r);
    return kErrNone;
}

// Works from the user of each resource down to the resource: playback stops, then the timer and
// controller go, then the movie they serve, and last the memory its tracks play from.
void TearDownPreview(StdAudioDialogRecord* r) {
    if (r->excerptMovie) SetMovieRate(r->excerptMovie, 0);
    VYRunLoopTimerRelease(r->excerptTimer);
    r->excerptTimer = nullptr;
    if (r->excerptController) CloseComponent(r->excerptController);
    r->excerptController = nullptr;
    if (r->excerptMovie) DisposeMovie(r->excerptMovie);
    r->excerptMovie = nullptr;
    // Disposing of the movie disposed of its tracks too, so these pointers are only cleared;
    // disposing of them again would be a double free.
    r->sourceTrack = r->compressedTrack = nullptr;
    DisposePtr(static_cast<Ptr>(r->sourceBuffer));
    r->sourceBuffer = nullptr;
    DisposeHandle(r->compressedData);
    r->compressedData = nullptr;
    r->sourceLayout.clear();
}

}  // namespace stdaudio::dialog
