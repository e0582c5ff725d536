// vistrel transcode IN OUT --track ID --to TYPE: the video track's samples rewritten as samples of
// another codec type by the image transcoder the host finds for the two types (Motion-JPEG A and B,
// 'raw ' and 'WRAW'), without decoding them, into a new movie of that one track.
// vistrel transcode IN OUT --track ID --to tx3g|text: a text track's samples rewritten as 3GPP timed
// text or text media samples by the text transcoder ('txtc') for the two formats.
// vistrel transcode IN OUT [--track ID] --audio FORMAT: the sound track's packets through the audio
// converter (decoded, mixed to the channels and resampled to the rate asked, encoded) into a new
// movie of one sound track.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/component_kit.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/icm/image_transcode.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/imagetranscoder_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "tools/file_bytes.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/sound/audio_converter.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/sound_description.h"
#include "tools/commands.h"
#include "host/movies/media_samples.h"
#include "tools/movie_report.h"
#include "tools/progress.h"
#include "tools/tool_output.h"
#include "tools/video_movie.h"

namespace {

// runTranscode sends sound options to runAudio and text types to runText, and handles video
// itself. The three paths share one order: check the arguments, start the host, open the input,
// pick the track, set up the converter, and only then open the output. The new movie is built
// under a temporary name and takes OUT's place only when it has been finished; a failure before
// that discards it.
const ToolSyntax kSyntax{
    "transcode",
    {"IN OUT --track ID --to mjpa|mjpb|WRAW|raw|tx3g|text [--progress] [--quiet]",
     "IN OUT [--track ID] --audio FORMAT [--rate HZ] [--channels N] [--bitrate B] [--progress] [--quiet]",
     "IN OUT [--track ID] --audio-settings FILE [--progress] [--quiet]"},
    "rewrite a video track's samples as another codec type without decoding them, or a sound track in "
    "another sound format, into a new movie",
    {{"track", "ID", "the track to transcode (with --audio: the first sound track when not given)"},
     {"to", "TYPE", "the codec type to write: mjpa or mjpb (Motion-JPEG A or B), WRAW or raw (uncompressed RGB), tx3g or text (3GPP timed text or text samples, of a text track)"},
     {"audio", "FORMAT",
      "the sound format to write: ulaw, alaw, ima4, aac, alac, flac, samr (AMR narrowband), Qclp (PureVoice), "
      "twos or sowt (16-bit, big or little-endian)"},
     {"rate", "HZ", "the sample rate to write (default: the track's, or the one the format codes)"},
     {"channels", "N", "the channels to write, 1-8 (default: the track's, or the one the format codes)"},
     {"bitrate", "B", "bits per second, for the formats that have a choice (aac, samr)"},
     {"audio-settings", "FILE",
      "encode the sound track through the standard audio compression component with the settings that "
      "`vistrel audio-settings --save` wrote (instead of --audio)"},
     kToolProgressOption,
     kToolQuietOption}};

// Gives back 1, so that it can stand in a return statement. It leaves the output alone: a caller
// that has already opened one discards it first.
int failure(const std::string& path, const std::string& what, VYStatus err) {
    // What was refused, when the component that refused it said.
    const std::string refused = VYTakeRefusal(err);
    std::fprintf(stderr, "vistrel transcode: %s: %s%s%s: %d (%s)\n", path.c_str(), what.c_str(),
                 refused.empty() ? "" : ": ", refused.c_str(), err, StatusName(err));
    return 1;
}

// Disposes of the movie on every return. It is declared before the objects that work on the
// movie's tracks and media, and locals are destroyed in reverse order, so the movie goes last.
struct MovieHolder {
    Movie m;
    ~MovieHolder() { DisposeMovie(m); }
};

// The track's media when it is of `type` and has one sample description; else null, the reason told.
Media OneDescriptionMedia(const std::string& in, Track track, long long trackID, OSType type, const char* kind) {
    Media media = GetTrackMedia(track);
    OSType mediaType = 0;
    if (media) GetMediaHandlerDescription(media, &mediaType, nullptr, nullptr);
    // A track without media leaves mediaType at 0 and gets the same message as one of the wrong
    // type.
    if (mediaType != type) {
        std::fprintf(stderr, "vistrel transcode: %s: track %lld is not a %s track\n", in.c_str(), trackID, kind);
        return nullptr;
    }
    // The converter is set up from description 1 alone, and the new track gets one description in
    // turn, so samples that follow another description could not be carried over. The sample walks
    // refuse such samples as well.
    if (GetMediaSampleDescriptionCount(media) != 1) {
        std::fprintf(stderr, "vistrel transcode: %s: track %lld has %d sample descriptions; one is transcoded\n",
                     in.c_str(), trackID, static_cast<int>(GetMediaSampleDescriptionCount(media)));
        return nullptr;
    }
    return media;
}

// Opens the output as a temporary file beside OUT: 0, or the exit status with the reason told.
int OpenMovieOutput(ToolOutput& out, const std::string& outPath, const std::string& in) {
    std::string why;
    const ToolOutput::Refusal refusal = out.Open(outPath, {in}, &why);
    if (refusal != ToolOutput::Refusal::kNone) {
        std::fprintf(stderr, "vistrel transcode: %s: %s\n", outPath.c_str(), why.c_str());
        // Naming the input as OUT exits 2; other causes exit 1.
        return refusal == ToolOutput::Refusal::kIsAnInput ? 2 : 1;
    }
    // The movie is stored by file name, not through a stream, so standard output cannot take it.
    // When the write path equals the final path there is no temporary file that could be discarded
    // on failure, and that is refused too.
    if (out.IsStandardOutput() || out.WritePath() == out.Path()) {
        std::fprintf(stderr, "vistrel transcode: %s: a movie is written to a file\n", outPath.c_str());
        return 1;
    }
    // From here on only the path is used: the movie storage opens the file by itself.
    out.CloseStream();
    return 0;
}

// Takes the sequence that runTranscode begins into its, so that it is ended on each way out of
// that function.
struct SequenceHolder {
    ImageTranscodeSequence its = nullptr;
    ~SequenceHolder() { ImageTranscodeSequenceEnd(its); }
};

// ---- Sound tracks ----

struct AudioChoice {
    const char* word;
    SonorelFormatID format;
    SonorelFormatFlags flags;  // linear PCM's
};
// Ties each word of --audio to the converter's format. twos and sowt are both linear PCM and
// differ only in the big-endian flag. runAudio builds the list of accepted words from this table,
// so a new row is accepted at once, but a linear PCM row is written with 16 bits per sample
// whatever its word says.
constexpr AudioChoice kAudioFormats[] = {
    {"ulaw", kSonorelFormatULaw, 0},
    {"alaw", kSonorelFormatALaw, 0},
    {"ima4", kSonorelFormatIMA4, 0},
    {"aac", kSonorelFormatMPEG4AAC, 0},
    {"alac", kSonorelFormatLossless, 0},
    {"flac", kSonorelFormatFLAC, 0},
    {"samr", kSonorelFormatAMR, 0},
    {"Qclp", kSonorelFormatPureVoice, 0},
    {"twos", kSonorelFormatLinearPCM,
     kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked},
    {"sowt", kSonorelFormatLinearPCM, kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked},
};

// The converter's answer when the packets handed to it so far are used up and the walk has more.
constexpr VYStatus kMorePacketsComing = 1;

// A movie of one sound track in a file, made as VideoTrackMovie makes one of a video track.
class SoundTrackMovie {
  public:
    // Cleans up after a Create that failed halfway or a conversion that never reached Finish.
    // After Finish the movie and the storage are already null.
    ~SoundTrackMovie() { Close(); }

    // The movie and its media share one time scale. runAudio passes the output sample rate, so one
    // time unit is one sample frame, and Add and Finish count in frames. After an error the
    // members hold whatever was made so far, and the destructor closes it.
    VYStatus Create(const std::string& path, VYTimeScale timeScale) {
        Handle ref = nullptr;
        if (VYStatus err = VYNewFileURLDataRef(path.c_str(), &ref)) return err;
        struct stat st {};
        UInt32 flags = kCreateMovieStorageNoResourceFork;
        // A file that already has bytes in it must be replaced by the new storage; an absent or
        // empty one needs no deletion.
        if (stat(path.c_str(), &st) == 0 && st.st_size > 0) flags |= kCreateMovieStorageDeleteCurrent;
        VYStatus err = CreateMovieStorage(ref, FourCC("url "), 0, 0, flags, &storage_, &movie_);
        if (!err) {
            SetMovieTimeScale(movie_, timeScale);
            err = GetMoviesError();
        }
        // Width and height are 0 for a sound track, and 0x100 is full volume, 1.0 in 8.8 fixed
        // point. From here on a step runs only while err is clear, so the first failure is the one
        // returned.
        if (!err && !(track_ = NewMovieTrack(movie_, 0, 0, 0x100))) err = Failed();
        if (!err && !(media_ = NewTrackMedia(track_, FourCC("soun"), timeScale, ref, FourCC("url ")))) err = Failed();
        DisposeHandle(ref);
        if (!err) err = BeginMediaEdits(media_);
        // Remembers that an edit session is open, so that Close ends it if Finish is not reached.
        editing_ = err == kErrNone;
        return err;
    }

    // `count` media samples (sample frames of packets of one size, or one packet) lasting `duration` each.
    VYStatus Add(const uint8_t* data, size_t size, Handle description, TimeValue duration, SInt32 count) {
        if (size > 0x7FFFFFFF) return kErrValueTooLargeFor32;
        Handle sample = nullptr;
        // The bytes are copied into a handle that is freed here whether or not the sample could be
        // added; data stays the caller's.
        if (VYStatus err = PtrToHand(data, &sample, static_cast<Size>(size))) return err;
        const VYStatus err =
            AddMediaSample(media_, sample, 0, static_cast<UInt32>(size), duration, description, count, 0, nullptr);
        DisposeHandle(sample);
        return err;
    }

    // Puts the media from `leading` on, less `trailing` at its end, into the track and stores the movie.
    VYStatus Finish(TimeValue64 leading, TimeValue64 trailing) {
        // Cleared before the session is ended, so that Close does not end it a second time, even
        // when EndMediaEdits fails.
        editing_ = false;
        VYStatus err = EndMediaEdits(media_);
        const TimeValue64 total = GetMediaDuration64(media_);
        // Frames to cut that would use up all the media are ignored and the whole of it is kept.
        // With leading 2112 and trailing 500, media of 50000 gives a track of 47388 frames that
        // starts at media time 2112, while media of 2000 is inserted whole.
        if (leading + trailing >= total) leading = trailing = 0;
        if (!err) err = InsertMediaIntoTrack(track_, 0, static_cast<TimeValue>(leading),
                                             static_cast<TimeValue>(total - leading - trailing), 0x10000);
        if (!err) err = AddMovieToStorage(movie_, storage_);
        // The movie is disposed of before its storage is closed, and both happen after an error
        // too. Setting the members to null leaves the destructor nothing to free twice.
        DisposeMovie(movie_);
        movie_ = nullptr;
        const VYStatus closed = CloseMovieStorage(storage_);
        storage_ = nullptr;
        // An earlier error is returned in preference to one from closing the storage.
        return err ? err : closed;
    }

  private:
    // For a call that answered null. If GetMoviesError reports nothing, an out-of-memory status
    // takes its place, so that the failure is not returned as success.
    static VYStatus Failed() {
        const VYStatus err = GetMoviesError();
        return err ? err : kErrMemFull;
    }
    // Works from any state between a failed Create and a completed Finish. An open edit session is
    // ended first, while the movie that owns the media still exists.
    void Close() {
        if (editing_) EndMediaEdits(media_);
        editing_ = false;
        DisposeMovie(movie_);
        movie_ = nullptr;
        if (storage_) CloseMovieStorage(storage_);
        storage_ = nullptr;
    }

    Movie movie_ = nullptr;
    Track track_ = nullptr;
    Media media_ = nullptr;
    DataHandler storage_ = nullptr;
    // True from a successful BeginMediaEdits until Finish or Close.
    bool editing_ = false;
};

// The packets of one run of the track's bytes (adjacent in one data reference), handed to the
// converter as its input.
struct PacketRun {
    ComponentInstance dataHandler = nullptr;
    // Where bytes begins in the data reference. The start offsets in packets count from the front
    // of bytes instead.
    SInt64 offset = 0;
    // Given its size while the samples are walked and its contents only later, when ReadRun reads
    // the whole run in one go.
    std::vector<uint8_t> bytes;
    std::vector<SonorelStreamPacketDescription> packets;
    std::vector<SonorelStreamPacketDescription> handed;  // the last ones handed, from their first byte
    size_t given = 0;   // packets handed to the converter
    bool last = false;  // the walk has no more

    // The offset just past the run. A sample joins the run only if it begins exactly here in the
    // same data reference.
    SInt64 End() const { return offset + static_cast<SInt64>(bytes.size()); }

    // The same for the standard audio compression component's pull.
    static VYStatus ComponentProc(ComponentInstance, UInt32* ioPackets, AudioBufferList* data,
                                  SonorelStreamPacketDescription** descriptions, void* user) {
        // The component's instance is not needed: everything the pull uses comes through user,
        // which is the PacketRun.
        return Proc(nullptr, ioPackets, data, descriptions, user);
    }

    static VYStatus Proc(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* data,
                         SonorelStreamPacketDescription** descriptions, void* user) {
        auto* self = static_cast<PacketRun*>(user);
        const size_t left = self->packets.size() - self->given;
        if (left == 0) {
            *ioPackets = 0;
            // No packets with a clear status tells the converter that the input has ended. The
            // other status only interrupts this fill: Drain takes it as the end of the run, and
            // the next run carries on with the same converter.
            return self->last ? kErrNone : kMorePacketsComing;
        }
        // What is left (as much as is asked), described from its first byte; it stays where it is
        // until the converter asks again.
        const UInt32 n = static_cast<UInt32>(std::min<size_t>(left, *ioPackets));
        // Offsets have to count from the first byte handed over, not from the front of the run.
        // With packets of 100, 120 and 80 bytes and two already given, from is 220: the third is
        // handed with start offset 0 and mData points 220 bytes in.
        const SInt64 from = self->packets[self->given].mStartOffset;
        // A copy is shifted, so the entries in packets keep their offsets from the front of the
        // run for the next request. The copy is a member because the converter reads it after this
        // function has returned.
        self->handed.assign(self->packets.begin() + static_cast<ptrdiff_t>(self->given),
                            self->packets.begin() + static_cast<ptrdiff_t>(self->given + n));
        for (SonorelStreamPacketDescription& d : self->handed)
            d.mStartOffset -= from;
        const SonorelStreamPacketDescription& last = self->handed.back();
        data->mBuffers[0].mData = self->bytes.data() + from;
        // The packets lie one behind the other, so the end of the last one is the size of them
        // all.
        data->mBuffers[0].mDataByteSize = static_cast<UInt32>(last.mStartOffset + last.mDataByteSize);
        if (descriptions) *descriptions = self->handed.data();
        *ioPackets = n;
        // Marks these packets as used; the next request starts behind them.
        self->given += n;
        return kErrNone;
    }
};

// Either converter or component is set, by runAudio, and Describe and Drain choose their calls by
// whether component is there. Encoded packets land in room and go from there into movie.
struct AudioTranscode {
    SonorelConverterRef converter = nullptr;
    ComponentInstance component = nullptr;  // with saved settings: the standard audio compression component
    AudioStreamBasicDescription output{};
    // True when the output's packets have no fixed size or no fixed number of frames; each packet
    // then becomes a media sample of its own.
    bool variable = false;
    std::vector<uint8_t> room;
    std::vector<SonorelStreamPacketDescription> descriptions;
    // How many packets one fill asks for. room holds that many of the largest size, and
    // descriptions has one entry for each.
    UInt32 chunk = 0;
    SoundTrackMovie movie;
    SoundDescriptionHandle description = nullptr;
    // Sample frames written so far. 0 at the end makes runAudio fail with no sound.
    long long frames = 0;

    ~AudioTranscode() {
        AudioConverterDispose(converter);
        CloseComponent(component);
        DisposeHandle(reinterpret_cast<Handle>(description));
    }

    // Drain calls this when packets have come out, so the configuration is read from a converter
    // that has already produced output. The first call makes the description; later ones return at
    // once.
    VYStatus Describe() {
        if (description) return kErrNone;
        if (component) {
            ByteCount used = 0;
            return VYGetComponentProperty(component, kStdAudioPropertyClass, FourCC("osdh"), sizeof description,
                                          &description, &used);
        }
        std::vector<uint8_t> cookie;
        UInt32 size = 0;
        if (SonorelConverterGetPropertyInfo(converter, kSonorelConverterCompressionMagicCookie, &size, nullptr) ==
                kErrNone &&
            size) {
            cookie.resize(size);
            if (VYStatus err =
                    AudioConverterGetProperty(converter, kSonorelConverterCompressionMagicCookie, &size, cookie.data()))
                return err;
            // The first call announced a size; the second sets size to what it really wrote, so
            // bytes not written are cut off.
            cookie.resize(size);
        }
        return VYSoundDescriptionCreate(&output, nullptr, 0, cookie.empty() ? nullptr : cookie.data(),
                                        static_cast<UInt32>(cookie.size()), kSoundDescriptionKindMovieLowest,
                                        &description);
    }

    // Fills until the converter wants packets the run does not have (or its output ends).
    VYStatus Drain(PacketRun& run) {
        for (;;) {
            // Built anew on each turn, because the converter replaces the byte size, which goes in
            // as all of room, with the number of bytes it wrote.
            AudioBufferList list{1, {{output.mChannelsPerFrame, static_cast<UInt32>(room.size()), room.data()}}};
            UInt32 packets = chunk;
            SonorelStreamPacketDescription* d = variable ? descriptions.data() : nullptr;
            const VYStatus err =
                component ? SCAudioFillBuffer(component, PacketRun::ComponentProc, &run, &packets, &list, d)
                          : AudioConverterFillComplexBuffer(converter, PacketRun::Proc, &run, &packets, &list, d);
            // Packets can arrive together with a status that is not clear, kMorePacketsComing
            // above all. They are written before the status is looked at, or the last packets of a
            // run would be lost.
            if (packets) {
                if (VYStatus e = Describe()) return e;
                if (VYStatus e = Write(packets, list.mBuffers[0].mDataByteSize)) return e;
            }
            if (err == kMorePacketsComing) return kErrNone;
            if (err) return err;
            // A clear status without packets means that the converter has nothing left to give.
            if (packets == 0) return kErrNone;
        }
    }

    VYStatus Write(UInt32 packets, UInt32 bytes) {
        Handle d = reinterpret_cast<Handle>(description);
        if (!variable) {
            // With fixed packets each sample frame counts as a media sample of duration 1, so all
            // of them go in with one call: 10 packets of 64 frames add 640 samples.
            const UInt32 count = packets * output.mFramesPerPacket;
            frames += count;
            return movie.Add(room.data(), std::min<size_t>(bytes, room.size()), d, 1, static_cast<SInt32>(count));
        }
        for (UInt32 i = 0; i < packets; ++i) {
            const SonorelStreamPacketDescription& p = descriptions[i];
            // The size is tested before it is subtracted, so bytes - mDataByteSize cannot wrap.
            // With 1000 bytes written, a packet of 300 may start at 700 at the latest.
            if (p.mStartOffset < 0 || p.mDataByteSize > bytes || p.mStartOffset > bytes - p.mDataByteSize)
                return kErrParam;
            // A packet may carry its own number of frames; 0 means that the format's fixed number
            // holds. The number becomes the sample's duration, since the media counts in frames.
            const UInt32 count = p.mVariableFramesInPacket ? p.mVariableFramesInPacket : output.mFramesPerPacket;
            frames += count;
            if (VYStatus err = movie.Add(room.data() + p.mStartOffset, p.mDataByteSize, d,
                                         static_cast<TimeValue>(count), 1))
                return err;
        }
        return kErrNone;
    }
};

// The standard audio compression component with the track's description as its source and the saved
// settings applied: the output and its largest packet.
int SettingsComponent(AudioTranscode& t, SoundDescriptionHandle source, const std::string& in,
                      const std::string& settingsPath, UInt32* largest) {
    // Stored in t at once, so that the destructor of t closes the component on each of the
    // failures below.
    t.component = OpenDefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType);
    if (!t.component) return failure(in, "no standard audio compression component", kErrMissingComponent);
    Handle h = reinterpret_cast<Handle>(source);
    if (VYStatus err = VYSetComponentProperty(t.component, kStdAudioPropertyClass, FourCC("isdh"), sizeof h, &h))
        return failure(in, "its sound description as the source", err);
    ToolFileBytes bytes;
    std::string why;
    if (!bytes.Open(settingsPath, &why)) {
        std::fprintf(stderr, "vistrel transcode: %s: %s\n", settingsPath.c_str(), why.c_str());
        return 1;
    }
    VYAtomContainer settings = nullptr;
    if (VYStatus err = VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), &settings))
        return failure(settingsPath, "not a settings atom container", err);
    const VYStatus applied = SCSetSettingsFromAtomContainer(t.component, settings);
    // The container is disposed of before the result is looked at, so it is freed on both paths.
    VYDisposeAtomContainer(settings);
    if (applied) return failure(settingsPath, "the settings it holds", applied);
    ByteCount used = 0;
    if (VYStatus err = VYGetComponentProperty(t.component, kStdAudioPropertyClass, FourCC("osbd"), sizeof t.output,
                                              &t.output, &used))
        return failure(settingsPath, "the output it sets", err);
    // Without a usable answer the format's fixed packet size serves, and at least 1, because
    // runAudio divides by this value.
    if (VYGetComponentProperty(t.component, kStdAudioPropertyClass, FourCC("xops"), sizeof *largest, largest, &used) !=
            kErrNone ||
        *largest == 0)
        *largest = std::max<UInt32>(t.output.mBytesPerPacket, 1);
    return 0;
}

// Fetches a run with a single read, which works because its packets are adjacent. A run without
// bytes needs no read and succeeds, so the last flush may come with an empty run.
VYStatus ReadRun(PacketRun& run) {
    if (run.bytes.empty()) return kErrNone;
    // The 64-bit offset is split into a signed high half and an unsigned low half: 0x100000200
    // becomes 1 and 0x200. No completion routine is passed, since the bytes are used as soon as
    // this call returns.
    const wide at{static_cast<int32_t>(run.offset >> 32), static_cast<uint32_t>(run.offset)};
    return DataHScheduleData64(run.dataHandler, reinterpret_cast<Ptr>(run.bytes.data()), &at,
                               static_cast<SInt32>(run.bytes.size()), 0, nullptr, nullptr);
}

// Samples that are adjacent in the file are gathered into a run; when a sample does not fit on,
// flush reads the run, pushes it through the converter and empties it for the next one. trackID 0
// takes the first sound track.
int runAudio(ToolArgs& args, long long trackID) {
    const std::string& in = args.Operands()[0];
    const std::string& outPath = args.Operands()[1];
    std::string word;
    std::vector<const char*> words;
    for (const AudioChoice& c : kAudioFormats)
        words.push_back(c.word);
    long long rate = 0, channels = 0, bitRate = 0;
    // The || chain stops at the first option that is refused. 0 stands for an option that was not
    // given, which the lower limits keep from being typed.
    if (!args.Choice("audio", words, "", &word) || !args.Integer("rate", 1000, 384000, 0, &rate) ||
        !args.Integer("channels", 1, 8, 0, &channels) || !args.Integer("bitrate", 1000, 10000000, 0, &bitRate))
        return ToolUsageError(kSyntax, args.Error());
    if (args.Has("to")) return ToolUsageError(kSyntax, "--to is for video tracks, --audio for sound tracks");
    const bool withSettings = args.Has("audio-settings");
    if (withSettings && (args.Has("audio") || args.Has("rate") || args.Has("channels") || args.Has("bitrate")))
        return ToolUsageError(kSyntax, "--audio-settings brings the format, rate, channels and bit rate itself");
    const AudioChoice* found = std::find_if(std::begin(kAudioFormats), std::end(kAudioFormats),
                                            [&](const AudioChoice& c) { return word == c.word; });
    // Without --audio the word is empty and matches no row, so found is the end of the table.
    if (!withSettings && found == std::end(kAudioFormats)) return ToolUsageError(kSyntax, "--audio is needed");
    // With saved settings the choice is not used further on; the first row only gives the
    // reference something to refer to.
    const AudioChoice& choice = withSettings ? kAudioFormats[0] : *found;
    const std::string settingsPath = args.Value("audio-settings");
    if (VYStatus err = VistrelInitialize()) return failure(in, "cannot start the host", err);
    ToolSetInputs(withSettings ? std::vector<std::string>{in, settingsPath} : std::vector<std::string>{in});

    Movie movie = ToolOpenMovie("transcode", in);
    if (!movie) return 1;
    MovieHolder holder{movie};
    Track track = nullptr;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n && !track; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        OSType type = 0;
        if (GetTrackMedia(t)) GetMediaHandlerDescription(GetTrackMedia(t), &type, nullptr, nullptr);
        // A typed ID is matched whatever the track's type. OneDescriptionMedia checks the type
        // afterwards and can then say that the track exists but is not a sound track.
        if (trackID ? GetTrackID(t) == trackID : type == FourCC("soun")) track = t;
    }
    if (!track) {
        if (trackID) {
            std::fprintf(stderr, "vistrel transcode: %s: no track with ID %lld\n", in.c_str(), trackID);
        } else {
            std::fprintf(stderr, "vistrel transcode: %s: no sound track\n", in.c_str());
        }
        return 1;
    }
    // Replaced by the ID of the track that was found, so that messages name the real track even
    // when no --track was given.
    trackID = GetTrackID(track);
    Media media = OneDescriptionMedia(in, track, trackID, FourCC("soun"), "sound");
    if (!media) return 1;
    OwnedHandle source(NewHandle(0));
    GetMediaSampleDescription(media, 1, source.get());
    auto* sourceDescription = reinterpret_cast<SoundDescriptionHandle>(source.get());
    AudioStreamBasicDescription stored{};
    if (VYStatus err = SoundDescriptionStreamFormats(sourceDescription, &stored, nullptr))
        return failure(in, "its sound description", err);
    // The decoder's configuration from the track's description, kept until the converter exists.
    // It stays empty when the description has none.
    std::vector<uint8_t> cookie;
    UInt32 cookieSize = 0;
    if (VYSoundDescriptionGetPropertyInfo(sourceDescription, kSoundDescriptionPropertyClass,
                                          kVYSoundDescCodecMagicCookie, &cookieSize, nullptr) == kErrNone &&
        cookieSize) {
        cookie.resize(cookieSize);
        if (VYStatus err = VYSoundDescriptionGetProperty(sourceDescription, kSoundDescriptionPropertyClass,
                                                         kVYSoundDescCodecMagicCookie, cookieSize,
                                                         cookie.data(), &cookieSize))
            return failure(in, "its sound description's configuration", err);
        cookie.resize(cookieSize);
    }

    AudioTranscode t;
    AudioStreamBasicDescription& out = t.output;
    UInt32 largest = 0;
    if (withSettings) {
        if (int status = SettingsComponent(t, sourceDescription, in, settingsPath, &largest)) return status;
    } else {
    // What the format fixes, else what is asked, else the track's.
    AudioStreamBasicDescription fixed{};
    // Filling out a bare format ID shows what the format itself prescribes; fields that stay 0 are
    // open. Linear PCM prescribes neither rate nor channels and is left out.
    fixed.mFormatID = choice.format;
    if (choice.format != kSonorelFormatLinearPCM) FillOutBasicDescriptionFieldsCompletely(&fixed, nullptr, 0);
    out.mFormatID = choice.format;
    // A value from the command line comes first, then the format's own, then the track's. A 44100
    // Hz track written in a format that prescribes 8000 Hz comes out at 8000 unless --rate says
    // otherwise, and the channels follow the same order.
    out.mSampleRate = rate ? static_cast<Float64>(rate) : fixed.mSampleRate > 0 ? fixed.mSampleRate : stored.mSampleRate;
    out.mChannelsPerFrame = channels ? static_cast<UInt32>(channels)
                            : fixed.mChannelsPerFrame ? fixed.mChannelsPerFrame
                                                      : stored.mChannelsPerFrame;
    if (choice.format == kSonorelFormatLinearPCM) {
        out.mFormatFlags = choice.flags;
        out.mBitsPerChannel = 16;
        out.mFramesPerPacket = 1;
        // One frame is one packet, with two bytes for each channel: stereo gives 4 for both
        // fields.
        out.mBytesPerFrame = out.mBytesPerPacket = 2 * out.mChannelsPerFrame;
    } else if (choice.format == kSonorelFormatLossless || choice.format == kSonorelFormatFLAC) {
        // As deep as the track's samples, so that nothing of them is lost.
        const UInt32 bits = stored.mFormatID == kSonorelFormatLinearPCM ? stored.mBitsPerChannel : 16;
        // Rounds up to the next depth that the flags can name: 16 bits stay 16, 20 become 24, and
        // 32 stay 32. A source that is not linear PCM counts as 16.
        out.mFormatFlags = bits > 24   ? kLosslessSourceBitDepth32
                           : bits > 16 ? kLosslessSourceBitDepth24
                                       : kLosslessSourceBitDepth16;
    }
    const std::string names = "'" + FourCCString(stored.mFormatID) + "' to '" + FourCCString(choice.format) + "'";
    if (VYStatus err = AudioConverterNew(&stored, &out, &t.converter))
        return failure(in, "track " + std::to_string(trackID) + ": no converter from " + names + " at " +
                               std::to_string(static_cast<long long>(out.mSampleRate)) + " Hz, " +
                               std::to_string(out.mChannelsPerFrame) +
                               (out.mChannelsPerFrame == 1 ? " channel" : " channels"),
                       err);
    // Set before the first packet is converted, as the decoder may need the configuration to read
    // any packet at all.
    if (!cookie.empty())
        if (VYStatus err = AudioConverterSetProperty(t.converter, kSonorelConverterDecompressionMagicCookie,
                                                     static_cast<UInt32>(cookie.size()), cookie.data()))
            return failure(in, "track " + std::to_string(trackID) + ": its configuration", err);
    if (bitRate) {
        const UInt32 b = static_cast<UInt32>(bitRate);
        if (VYStatus err = AudioConverterSetProperty(t.converter, kSonorelConverterEncodeBitRate, sizeof b, &b))
            return failure(in, "the bit rate " + std::to_string(bitRate) + " for " + word, err);
    }
    // Read back from the converter, because an encoder may settle fields that were left at 0
    // above. The variable flag, the time scale and the new sound description all depend on the
    // final values.
    UInt32 size = sizeof out;
    if (VYStatus err = AudioConverterGetProperty(t.converter, kSonorelConverterCurrentOutputStreamDescription, &size, &out))
        return failure(in, "the converter's output", err);
    size = sizeof largest;
    // The same fallback as in SettingsComponent: at least 1, so that the division below is
    // possible.
    if (AudioConverterGetProperty(t.converter, kSonorelConverterPropertyMaximumOutputPacketSize, &size, &largest) !=
            kErrNone ||
        largest == 0)
        largest = std::max<UInt32>(out.mBytesPerPacket, 1);
    }
    t.variable = out.mBytesPerPacket == 0 || out.mFramesPerPacket == 0;
    // Aims at about 256 KiB for each fill. A largest packet of 1536 bytes gives 170 packets and
    // one of 4 bytes gives 65536, the upper limit. A packet larger than 256 KiB would give 0 and
    // is raised to 1, so room always holds at least one.
    t.chunk = std::clamp<UInt32>((1u << 18) / largest, 1, 1u << 16);
    t.room.resize(static_cast<size_t>(t.chunk) * largest);
    t.descriptions.resize(t.chunk);
    // The input's counterpart of t.variable: it decides whether a packet's own frame count is
    // passed on to the converter.
    const bool variableIn = stored.mBytesPerPacket == 0 || stored.mFramesPerPacket == 0;

    // Opened only now, when the converter has been made and configured, so a conversion that is
    // refused leaves no output behind.
    ToolOutput file;
    if (int status = OpenMovieOutput(file, outPath, in)) return status;
    std::string why;
    // The rounded sample rate becomes the time scale, which makes one time unit one frame.
    if (VYStatus err = t.movie.Create(file.WritePath(), static_cast<VYTimeScale>(std::lround(out.mSampleRate)))) {
        file.Discard();
        return failure(outPath, "cannot be written", err);
    }
    MediaSampleTable table;
    if (VYStatus err = table.Open(media)) {
        file.Discard();
        return failure(in, "its sample table", err);
    }
    ToolProgress progress(args);
    // Falls back to 1 so that the divisions below never divide by 0.
    const double scale = GetMediaTimeScale(media) > 0 ? GetMediaTimeScale(media) : 1;
    progress.UseStandardProgress(static_cast<double>(GetMediaDuration(media)) / scale, kProgressOpExportMovie);
    // A run is flushed before it would grow past 1 MiB. A single sample larger than that still
    // goes through, as a run of its own.
    constexpr size_t kRunBytes = 1 << 20;
    PacketRun run;
    VYStatus packetErr = kErrNone;
    std::string where;
    // Reads the run, converts it and empties it. The order is fixed: Proc hands out pointers into
    // run.bytes, so they may be cleared only after Drain has returned. where records which of the
    // two steps failed.
    auto flush = [&]() -> VYStatus {
        if (VYStatus err = ReadRun(run)) {
            where = "reading its sound";
            return err;
        }
        run.given = 0;
        if (VYStatus err = t.Drain(run)) {
            where = "converting its sound";
            return err;
        }
        run.bytes.clear();
        run.packets.clear();
        return kErrNone;
    };
    MediaSampleWalkStop stop;
    double reached = 0;
    const VYStatus walked = ForEachMediaSample(
        table.Handler(),
        [&](const MediaSampleInfo& s) -> VYStatus {
            // The size must fit the 32-bit fields it is stored in below. packetErr marks that this
            // callback, and not the walk itself, stopped the walk.
            if (s.description != 1 || s.size <= 0 || s.size > INT32_MAX || !s.dataHandler)
                return packetErr = kErrCodecBadData;
            // A run at offset 1000 with 300 bytes ends at 1300: a sample at 1300 in the same data
            // reference joins it, while one at 1310 starts a new run.
            if (!run.packets.empty() &&
                (s.dataHandler != run.dataHandler || s.offset != run.End() || run.bytes.size() + s.size > kRunBytes))
                if ((packetErr = flush())) return packetErr;
            if (run.packets.empty()) {
                run.dataHandler = s.dataHandler;
                run.offset = s.offset;
            }
            // Pushed before bytes grows, so that the old size is this packet's start offset. The
            // frame count stays 0 when the format's fixed number holds.
            run.packets.push_back({static_cast<SInt64>(run.bytes.size()),
                                   variableIn && s.count != stored.mFramesPerPacket ? s.count : 0,
                                   static_cast<UInt32>(s.size)});
            // Makes room only; ReadRun fills it when the run is flushed.
            run.bytes.resize(run.bytes.size() + static_cast<size_t>(s.size));
            // Progress once a run is started (a run holds up to a megabyte of packets), not for each
            // packet: a movie of linear sound has a packet per frame.
            if (run.packets.size() == 1) {
                progress.Update(-1, static_cast<double>(s.decodeTime) / scale);
                if (progress.Cancelled()) {
                    where = "cancelled in the progress dialog";
                    return packetErr = kErrProgressProcAborted;
                }
            }
            reached = static_cast<double>(s.decodeTime + s.duration) / scale;
            return kErrNone;
        },
        &stop);
    VYStatus err = walked;
    // If the walk stopped without an error from the callback, the reason comes from the stop
    // record.
    if (walked && !packetErr) where = MediaSampleWalkStopText(stop, walked);
    if (!err) {
        // Must be set before the last flush: Proc then reports the end of the input, and the
        // converter gives out what it is still holding back. Without it the last frames would be
        // missing.
        run.last = true;
        err = flush();
    }
    progress.Update(-1, reached);
    progress.Done();
    // A track that produced no frames counts as an error, so that no empty movie is written.
    if (!err && t.frames == 0) {
        err = kErrInvalidTrack;
        where = "no sound";
    }
    // The frames an encoder adds before and after the real sound. Finish leaves them out of the
    // track while they stay in the media. A converter that gives no answer has nothing cut.
    SonorelConverterPrimeInfo prime{0, 0};
    UInt32 primeSize = sizeof prime;
    ByteCount primeUsed = 0;
    if (!err && (t.component ? VYGetComponentProperty(t.component, kStdAudioOutputConverterClass,
                                                      kSonorelConverterPrimeInfo, sizeof prime, &prime, &primeUsed)
                             : AudioConverterGetProperty(t.converter, kSonorelConverterPrimeInfo, &primeSize, &prime)) !=
                    kErrNone)
        prime = {0, 0};
    // Finish has to come before Commit, since it stores the movie in the temporary file and closes
    // that file. Commit then puts it in OUT's place.
    if (!err && (err = t.movie.Finish(prime.leadingFrames, prime.trailingFrames)) != kErrNone)
        where = "cannot be written";
    if (!err && !file.Commit(&why)) {
        err = kErrIO;
        where = "cannot be written: " + why;
    }
    if (!err) return 0;
    // Failures during and after the walk meet here, so the temporary file is removed in one place
    // and no half-written movie is left as OUT.
    file.Discard();
    std::fprintf(stderr, "vistrel transcode: %s: track %lld: %s: %d (%s); %s is not written\n", in.c_str(), trackID,
                 where.c_str(), err, StatusName(err), outPath.c_str());
    return 1;
}

// ---- Text tracks ----

OSType FourCC4(const std::string& s) {
    // Needs four characters; runTranscode passes only tx3g or text. The first one becomes the
    // highest byte, so text gives 0x74657874. Going through uint8_t keeps a char with its top bit
    // set from spreading into the higher bytes.
    return static_cast<OSType>(static_cast<uint8_t>(s[0])) << 24 | static_cast<OSType>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<OSType>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}

// Ends the sequence before it closes the component that the sequence runs in. ci stays null until
// the component has been opened, and nothing is done then.
struct TranscoderHolder {
    ComponentInstance ci = nullptr;
    ~TranscoderHolder() {
        if (ci) {
            ImageTranscoderEndSequence(ci);
            CloseComponent(ci);
        }
    }
};

// Whether a 3GPP description holds an extension atom of the type (they follow its 46 fixed bytes).
bool DescriptionHasAtom(Handle description, OSType type) {
    const Size size = GetHandleSize(description);
    const UInt8* d = reinterpret_cast<const UInt8*>(*description);
    // An atom starts with 8 bytes, its length and its type, so a description of less than 54 bytes
    // has no room for one and is not searched.
    for (Size at = 46; size - at >= 8;) {
        const UInt32 length = LoadBE32(d + at);
        if (LoadBE32(d + at + 4) == type) return true;
        // A length below 8 would not get past the atom's own head, and 0 would repeat for ever;
        // one beyond the bytes that are left would lead outside the description. Either ends the
        // search.
        if (length < 8 || length > static_cast<UInt32>(size - at)) break;
        at += static_cast<Size>(length);
    }
    return false;
}

// The text track's samples through the text transcoder from its format to `destType`, into a new
// movie of one text track of the same size, times and durations.
int runText(ToolArgs& args, long long trackID, OSType destType) {
    const std::string& in = args.Operands()[0];
    const std::string& outPath = args.Operands()[1];
    if (VYStatus err = VistrelInitialize()) return failure(in, "cannot start the host", err);
    ToolSetInputs({in});
    Movie movie = ToolOpenMovie("transcode", in);
    if (!movie) return 1;
    MovieHolder holder{movie};
    Track track = nullptr;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n && !track; ++i)
        if (GetTrackID(GetMovieIndTrack(movie, i)) == trackID) track = GetMovieIndTrack(movie, i);
    if (!track) {
        std::fprintf(stderr, "vistrel transcode: %s: no track with ID %lld\n", in.c_str(), trackID);
        return 1;
    }
    Media media = GetTrackMedia(track);
    OwnedHandle source(NewHandle(0));
    if (media) GetMediaSampleDescription(media, 1, source.get());
    // The sample format decides, not the media type, because 3GPP timed text may be in a track of
    // another type than a text track.
    const OSType format = GetHandleSize(source.get()) >= 8 ? LoadBE32(*source.get() + 4) : 0;
    if (!media || (format != FourCC("text") && format != FourCC("tx3g"))) {
        std::fprintf(stderr, "vistrel transcode: %s: track %lld is not a text or 3GPP timed text track\n", in.c_str(),
                     trackID);
        return 1;
    }
    // The same rule as in OneDescriptionMedia, which is not used here because it accepts one media
    // type only.
    if (GetMediaSampleDescriptionCount(media) != 1) {
        std::fprintf(stderr, "vistrel transcode: %s: track %lld has %d sample descriptions; one is transcoded\n",
                     in.c_str(), trackID, static_cast<int>(GetMediaSampleDescriptionCount(media)));
        return 1;
    }
    // The samples in time order, each with its duration.
    struct TextSample {
        std::vector<uint8_t> bytes;
        TimeValue duration;
    };
    std::vector<TextSample> samples;
    TimeValue time = 0;
    // Goes by time, not by number: each read asks for the sample at time, and the start and
    // duration that come back give the next one. A sample at 600 that lasts 300 leads to 900.
    for (SInt32 n = 0, count = GetMediaSampleCount(media); n < count; ++n) {
        OwnedHandle data(NewHandle(0));
        SInt32 size = 0;
        TimeValue at = 0, duration = 0;
        if (VYStatus err = GetMediaSample(media, data.get(), 0, &size, time, &at, &duration, nullptr, nullptr, 1,
                                          nullptr, nullptr))
            return failure(in, "track " + std::to_string(trackID) + ": sample " + std::to_string(n + 1), err);
        // Copied out, since the handle is freed at the end of each turn while the samples are
        // needed until the conversion below.
        samples.push_back({std::vector<uint8_t>(*data.get(), *data.get() + size), duration});
        time = at + duration;
    }
    // The sequence is begun with samples[0], so there must be at least one.
    if (samples.empty()) return failure(in, "track " + std::to_string(trackID) + ": no samples", kErrInvalidTrack);

    // The track's language says the encoding of the text: a 3GPP description without a 'lang' atom
    // (ffmpeg writes the language in the media alone) gets the media's.
    const SInt16 language = GetMediaLanguage(media);
    // The atom holds a classic language code; a media header may hold an ISO 639-2 one (from 0x400).
    SInt16 classic = language;
    // When no classic code can be found, 0 is used, for the atom below and for the new media
    // alike.
    if (language >= 0x400 && VYGetLanguageCodeInfo(kVYLanguageInfoClassicFromPacked, language, &classic) != kErrNone)
        classic = 0;
    if (format == FourCC("tx3g") && !DescriptionHasAtom(source.get(), FourCC("lang"))) {
        const Size size = GetHandleSize(source.get());
        // The new atom takes 10 bytes: length, type and a 16-bit code. The size at the front of
        // the description is raised to match, so one of 46 bytes becomes 56.
        SetHandleSize(source.get(), size + 10);
        // Written only when the handle did grow; otherwise the description goes on without the
        // atom.
        if (MemError() == kErrNone) {
            // Fetched after SetHandleSize, which may move the block.
            UInt8* at = reinterpret_cast<UInt8*>(*source.get());
            StoreBE32(at + size, 10);
            StoreBE32(at + size + 4, FourCC("lang"));
            StoreBE16(at + size + 8, static_cast<UInt16>(classic));
            StoreBE32(at, static_cast<UInt32>(size + 10));
        }
    }
    // A text transcoder is looked up by three codes: its type, the source format as subtype, and
    // the target format in the manufacturer field. Zero flags and mask leave the flags out of the
    // match.
    ComponentDescription looking{FourCC("txtc"), format, destType, 0, 0};
    Component c = FindNextComponent(nullptr, &looking);
    TranscoderHolder transcoder;
    if (!c || OpenAComponent(c, &transcoder.ci) != kErrNone)
        return failure(in, "no transcoder from '" + FourCCString(format) + "' to '" + FourCCString(destType) + "'",
                       kErrCantFindHandler);
    ImageDescriptionHandle dst = nullptr;
    // The transcoder makes the new description from the old one, with the first sample to look at.
    // The handle it returns is taken over by destination below and freed on return.
    if (VYStatus err = ImageTranscoderBeginSequence(transcoder.ci, source.get(), &dst, samples[0].bytes.data(),
                                                    static_cast<int32_t>(samples[0].bytes.size())))
        return failure(in, "track " + std::to_string(trackID) + ": its description", err);
    OwnedHandle destination(dst);

    ToolOutput out;
    if (int status = OpenMovieOutput(out, outPath, in)) return status;
    Fixed width = 0, height = 0;
    GetTrackDimensions(track, &width, &height);
    VideoTrackMovie writer;
    // The source media's time scale is kept, so durations are copied without conversion. The
    // dimensions are 16.16 fixed point: 0x01400000 is 320 pixels. A track of no size gets 1 by 1.
    if (VYStatus err = writer.Create(out.WritePath(), GetMediaTimeScale(media), std::max(1, static_cast<int>(width >> 16)),
                                     std::max(1, static_cast<int>(height >> 16)), FourCC("text"))) {
        out.Discard();
        return failure(outPath, "cannot be written", err);
    }
    if (writer.media()) SetMediaLanguage(writer.media(), classic);
    for (size_t n = 0; n < samples.size(); ++n) {
        void* data = nullptr;
        int32_t size = 0;
        VYStatus err = ImageTranscoderConvert(transcoder.ci, samples[n].bytes.data(),
                                              static_cast<int32_t>(samples[n].bytes.size()), &data, &size);
        if (!err) err = writer.Add(data, static_cast<size_t>(size), destination.get(), samples[n].duration, true);
        // The converted bytes belong to the transcoder. They go back after Add has used them and
        // before an error can leave the loop.
        ImageTranscoderDisposeData(transcoder.ci, data);
        if (err) {
            out.Discard();
            return failure(in, "track " + std::to_string(trackID) + ": sample " + std::to_string(n + 1), err);
        }
    }
    std::string why;
    // Finish completes the movie in the temporary file; only then can Commit give that file its
    // final name.
    if (VYStatus err = writer.Finish()) {
        out.Discard();
        return failure(outPath, "cannot be written", err);
    }
    if (!out.Commit(&why)) {
        out.Discard();
        return failure(outPath, "cannot be written: " + why, kErrIO);
    }
    return 0;
}

// The sound options are looked at first, because there --track may be missing and 0 means the
// first sound track. Video and text need an ID, so 0 is an error further down.
int runTranscode(ToolArgs& args) {
    if (args.Operands().size() != 2) return ToolUsageError(kSyntax, "needs IN and OUT");
    long long trackID = 0;
    if (args.Has("audio") || args.Has("audio-settings")) {
        if (!args.Integer("track", 1, INT32_MAX, 0, &trackID)) return ToolUsageError(kSyntax, args.Error());
        return runAudio(args, trackID);
    }
    std::string to;
    if (!args.Integer("track", 1, INT32_MAX, 0, &trackID) || !args.Choice("to", {"mjpa", "mjpb", "WRAW", "raw", "tx3g", "text"}, "", &to))
        return ToolUsageError(kSyntax, args.Error());
    if (!trackID) return ToolUsageError(kSyntax, "--track is needed");
    if (to.empty()) return ToolUsageError(kSyntax, "--to is needed");
    if (to == "tx3g" || to == "text") return runText(args, trackID, FourCC4(to));
    // The code of raw has a space as its fourth character, which is not typed on the command line.
    // Choice has let through only the listed words and the text types have already left, so the
    // last branch can only be mjpb.
    const OSType destType = to == "raw"    ? FourCC("raw ")
                            : to == "WRAW" ? FourCC("WRAW")
                            : to == "mjpa" ? FourCC("mjpa")
                                           : FourCC("mjpb");
    const std::string& in = args.Operands()[0];
    const std::string& outPath = args.Operands()[1];
    if (VYStatus err = VistrelInitialize()) return failure(in, "cannot start the host", err);
    ToolSetInputs({in});

    Movie movie = ToolOpenMovie("transcode", in);
    if (!movie) return 1;
    MovieHolder holder{movie};
    Track track = nullptr;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n && !track; ++i)
        if (GetTrackID(GetMovieIndTrack(movie, i)) == trackID) track = GetMovieIndTrack(movie, i);
    if (!track) {
        std::fprintf(stderr, "vistrel transcode: %s: no track with ID %lld\n", in.c_str(), trackID);
        return 1;
    }
    Media media = OneDescriptionMedia(in, track, trackID, FourCC("vide"), "video");
    if (!media) return 1;
    OwnedHandle source(NewHandle(0));
    GetMediaSampleDescription(media, 1, source.get());
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(source.get(), &fields)) return failure(in, "its image description", err);
    SequenceHolder seq;
    ImageDescriptionHandle dst = nullptr;
    // Fails when the host has no transcoder for the two types, so this is settled before the
    // output is opened. The new description in dst is taken over by destination.
    if (VYStatus err = ImageTranscodeSequenceBegin(&seq.its, source.get(), destType, &dst, nullptr, 0))
        return failure(in, "no transcoder from '" + FourCCString(fields.cType) + "' to '" + FourCCString(destType) + "'",
                       err);
    OwnedHandle destination(dst);

    ToolOutput out;
    if (int status = OpenMovieOutput(out, outPath, in)) return status;
    std::string why;
    VideoTrackMovie writer;
    // With the time scale of the source media the samples keep their durations as they are.
    if (VYStatus err = writer.Create(out.WritePath(), GetMediaTimeScale(media), fields.width, fields.height)) {
        out.Discard();
        return failure(outPath, "cannot be written", err);
    }
    MediaSampleTable table;
    if (VYStatus err = table.Open(media)) {
        out.Discard();
        return failure(in, "its sample table", err);
    }
    ToolProgress progress(args);
    const double scale = GetMediaTimeScale(media) > 0 ? GetMediaTimeScale(media) : 1;
    progress.UseStandardProgress(static_cast<double>(GetMediaDuration(media)) / scale, kProgressOpExportMovie);
    long long frames = 0;
    std::vector<uint8_t> buffer;
    VYStatus frameErr = kErrNone;
    MediaSampleWalkStop stop;
    const VYStatus walked = ForEachMediaSample(
        table.Handler(),
        [&](const MediaSampleInfo& s) -> VYStatus {
            // The walk gives sizes and durations in wider types; these limits make the 32-bit
            // casts below exact.
            if (s.description != 1 || s.size <= 0 || s.size > INT32_MAX || s.duration > INT32_MAX)
                return frameErr = kErrCodecBadData;
            // One buffer serves all the samples, so it holds the source of the current frame only.
            buffer.resize(static_cast<size_t>(s.size));
            const TimeValue64 at = s.decodeTime;
            TimeValue64 first = -1;
            SInt64 read = 0;
            SInt32 count = 0;
            // The sample is fetched by its decode time, with its known size as the limit, and
            // exactly one sample is asked for. A different count or size afterwards means that the
            // table and the data do not agree, and the frame is refused.
            if (VYStatus err = StatusOf(MediaGetSampleB(table.Handler(), &at, &first, nullptr, nullptr, buffer.data(),
                                                     s.size, &read, 1, &count, nullptr, nullptr, nullptr)))
                return frameErr = err;
            if (count != 1 || read != s.size) return frameErr = kErrCodecBadData;
            void* data = nullptr;
            int32_t size = 0;
            if (VYStatus err = ImageTranscodeFrame(seq.its, buffer.data(), static_cast<int32_t>(read), &data, &size))
                return frameErr = err;
            // Duration and sync mark are carried over from the source sample; only the bytes and
            // the description change.
            const VYStatus added = writer.Add(data, static_cast<size_t>(size), destination.get(),
                                           static_cast<TimeValue>(s.duration), s.sync);
            // Handed back after Add and before its result is acted on, so that a failed Add does
            // not leak the frame.
            ImageTranscodeDisposeFrameData(seq.its, data);
            progress.Update(++frames, static_cast<double>(s.decodeTime + s.duration) / scale);
            // A failed Add is reported in preference to a cancellation that comes at the same
            // moment.
            if (added == kErrNone && progress.Cancelled()) return frameErr = kErrProgressProcAborted;
            return frameErr = added;
        },
        &stop);
    progress.Done();
    VYStatus err = walked;
    // Names the sample at which the callback stopped. If the walk failed by itself, its own text
    // replaces this.
    std::string where = "sample " + std::to_string(stop.sample);
    if (walked && !frameErr) where = MediaSampleWalkStopText(stop, walked);
    if (!err && frames == 0) {
        err = kErrInvalidTrack;
        where = "no samples";
    }
    if (!err && (err = writer.Finish()) != kErrNone) where = "cannot be written";
    if (!err && !out.Commit(&why)) {
        err = kErrIO;
        where = "cannot be written: " + why;
    }
    if (!err) return 0;
    // The temporary file is discarded for any error since the walk began, and OUT is named as not
    // written.
    out.Discard();
    std::fprintf(stderr, "vistrel transcode: %s: track %lld: %s: %d (%s); %s is not written\n", in.c_str(), trackID,
                 where.c_str(), err, StatusName(err), outPath.c_str());
    return 1;
}

// Given the address of kSyntax, so it has to stay below that definition.
const ToolCommandRegistrar reg({&kSyntax, runTranscode});
}  // namespace
