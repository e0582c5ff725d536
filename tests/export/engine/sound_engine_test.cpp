// The sound export engine on both paths: ffmpeg's sound movies (tests/data/export/sources/) pulled
// by the real sound data procedure, written through the file data handler, and the written movies
// read back by ffprobe, decoded by ffmpeg and compared with ffmpeg's decoding of the source (PCM
// exactly, G.711 as ffmpeg codes it, IMA 4:1 by its signal-to-noise ratio); the settings rules of
// the start; a scripted source for the format change between slices, the end of a source, errors
// and the refusal of a source whose packets vary; the indexing of variable-size packets.
#include "export/engine/sound_engine.h"

#include "export/engine/sound_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/sources/source_movie.h"
#include "export/sources/source_sound.h"
#include "export/utils/export_utils.h"
#include "export/utils/track_surveys.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/sound/sound_description.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

std::string Fixture(const char* name) { return TestDataPath("/export/sources/", name); }

// Reads bytes as the little-endian 16-bit samples that ffmpeg's s16le output consists of, whatever
// the byte order of the machine. An odd last byte is dropped: 5 bytes give 2 samples.
std::vector<SInt16> S16(const std::string& bytes) {
    std::vector<SInt16> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<SInt16>(LoadLE16(bytes.data() + 2 * i));
    return out;
}

// Gives the samples interleaved, so the frame count is the size divided by the channels. The
// options stand after the input, where ffmpeg takes them as output options. A failing ffmpeg fails
// the test without stopping it, and what it wrote so far is still returned.
std::vector<SInt16> Decode(const std::string& path, const std::string& options = "") {
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -threads 1 -i " + ShellQuoted(path) + " " + options +
                                   " -f s16le - 2>/dev/null");
    EXPECT_EQ(0, run.status) << path;
    return S16(run.out);
}

// Gives one key=value line per entry, which the callers search for as substrings. The exit status
// is not looked at: a failed ffprobe shows up as a missing substring, with the printed text as the
// message.
std::string Probe(const std::string& path, const char* entries) {
    return RunCommand("ffprobe -v error -select_streams a -show_entries " + std::string(entries) +
                      " -of default=nw=1 " + ShellQuoted(path))
        .out;
}

// Signal power over error power in decibels, taken over the shorter of the two lengths. The
// callers must therefore compare the lengths themselves. A power ratio of about 316 gives 25 dB;
// no error at all gives 200 instead of a division by zero.
double SnrDb(const std::vector<SInt16>& want, const std::vector<SInt16>& got) {
    double signal = 0, noise = 0;
    const size_t n = std::min(want.size(), got.size());
    for (size_t i = 0; i < n; ++i) {
        signal += double(want[i]) * want[i];
        // One factor is made a double before the product: a difference of 65535 squared is
        // 4294836225, too much for a 32-bit int.
        noise += double(want[i] - got[i]) * (want[i] - got[i]);
    }
    return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

// Makes 16.16 fixed point, so hz must stay below 65536. The type has to be unsigned: 48000 becomes
// 3145728000, which is past the largest signed 32-bit value.
constexpr UnsignedFixed Rate(UInt32 hz) { return hz << 16; }

// The settings the source answers (the classic ones), and for the audio path the exporter's
// high-resolution answers.
struct Settings {
    // Zero in the type, the channels, the sample size or the rate means "not answered":
    // SettingsProc then gives kErrParam and leaves the value to the engine.
    OSType type = 0;
    SInt16 channels = 0;
    SInt16 sampleSize = 0;
    UnsignedFixed rate = 0;
    UInt8 variableBitRate = 0;
    bool highResolution = false;
    // Given out only while highResolution is set, as is the cookie.
    AudioStreamBasicDescription output{};
    std::vector<UInt8> cookie;  // 'mcsz' and 'kuki'
};

// Declared ahead because the constructor of SoundExport stores both addresses, while their bodies
// need the complete SoundExport.
VYStatus SettingsProc(void* refCon, SInt32, OSType property, void* value);
VYStatus DataProc(void* refCon, SourceDataRequest* request);

// A null storage is a valid case here: MovieSource passes null unless told otherwise and so gets 0
// for 'hrau'. NuStartSound gets the export's Settings instead, so the same procedure answers both
// sides.
VYStatus ExporterDefaults(void* storage, SourcePropertyProc, void*, OSType property, void* value) {
    const auto* s = static_cast<const Settings*>(storage);
    switch (property) {
        case FourCC("hrau"):
            *static_cast<UInt8*>(value) = s != nullptr && s->highResolution;
            return kErrNone;
        default:
            return kErrParam;
    }
}

// One export of a sound source into a movie file, driven as the export driver does: half-second
// slices until -39, then the stop and the movie stored.
struct SoundExport {
    ScopedTempDir dir;
    std::string path;
    Movie movie = nullptr;
    DataHandler storage = nullptr;
    NuOutputTrack track{};
    // The place in the file for the next write. It is handed by address to each slice and to the
    // stop, so it must be the same variable through the whole export.
    wide position{};
    Settings settings;
    SourceDataProc source = nullptr;
    // The source's own refCon. It is kept apart from track.refCon, which points to this object so
    // that SettingsProc and DataProc can both reach it.
    void* sourceRefCon = nullptr;
    std::vector<VYStatus> sliceResults;

    SoundExport(SourceDataProc data, void* refCon, VYTimeScale scale, bool audioPath) {
        source = data;
        sourceRefCon = refCon;
        path = dir.Join("out.mov");
        Handle ref = nullptr;
        EXPECT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
        EXPECT_EQ(kErrNone, CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage,
                                               &movie));
        DisposeHandle(ref);
        // Writing starts at the present end of the new file, behind whatever creating the storage
        // has put there.
        EXPECT_EQ(kErrNone, rGetFileSize64(storage, &position));
        // The record is cleared before any field is set, so each field not named below starts as
        // zero or null, such as allowedCompressionTypes, which just one test fills in.
        std::memset(&track, 0, sizeof track);
        track.trackType = FourCC("soun");
        track.trackID = 1;
        track.outputMovie = movie;
        track.getDataProc = DataProc;
        track.getPropertyProc = SettingsProc;
        // The track keeps the address of this object, so a SoundExport must stay where it was
        // built and must not be copied.
        track.refCon = this;
        track.sourceTimeScale = scale;
        track.useAudioPath = audioPath;
    }
    ~SoundExport() {
        // The track is emptied while the storage and the movie it refers to still exist. Run sets
        // storage to null after closing it, so after a finished run it is not closed a second time
        // here.
        NuEmptyOutputTrack(&track);
        if (storage) CloseMovieStorage(storage);
        if (movie) DisposeMovie(movie);
    }
    // The status that ended the slices (-39 for a whole source).
    VYStatus Run(bool store = true) {
        // Start, pass start, slices, pass stop, stop: the engine is driven in this order. Settings
        // changed after this call come too late for the start, so the tests fill them in before
        // Run.
        EXPECT_EQ(kErrNone, NuStartSound(&track, ExporterDefaults, &settings));
        EXPECT_EQ(kErrNone, NuStartSoundPass(&track, true));
        VYStatus err = kErrNone;
        TimeValue end = 0;
        // The bound turns a source that never ends into a failed status check instead of a hang.
        // 1000 slices of half a second cover 500 seconds, far more than the scripted runs need.
        for (int guard = 0; guard < 1000 && err == kErrNone; ++guard) {
            // The slice end is counted in the source's time scale: with a scale of 600 it goes
            // 300, 600, 900.
            end += track.sourceTimeScale / 2;
            err = NuOutputSound(&track, end, storage, &position);
            sliceResults.push_back(err);
        }
        // The pass is stopped after an error too, so the engine can let go of what the pass holds
        // before the track is emptied.
        EXPECT_EQ(kErrNone, NuStopSoundPass(&track, true));
        // Only a source that ran to its end is stored. With store false the caller makes the
        // NuStopSound call itself, as EdgeStatuses does.
        if (err == kErrEOF && store) {
            EXPECT_EQ(kErrNone, NuStopSound(&track, -1, storage, &position));
            EXPECT_EQ(kErrNone, AddMovieToStorage(movie, storage));
        }
        // Closed here and not in the destructor, because the tests open the finished file with
        // ffmpeg, ffprobe and the movie reader while this object is still alive.
        CloseMovieStorage(storage);
        storage = nullptr;
        return err;
    }
};

// Each answer is copied in the width of its property, 4 bytes for 'ssct' and 'ssrt', 2 for 'sscc'
// and 'ssss'. Unset values are refused: WrittenSoundAsFfmpegDecodesIt sets only type and sample
// size and expects the source's own rate and channels in the file.
VYStatus SettingsProc(void* refCon, SInt32, OSType property, void* value) {
    const Settings& s = static_cast<SoundExport*>(refCon)->settings;
    switch (property) {
        case FourCC("ssct"):
            if (!s.type) return kErrParam;
            std::memcpy(value, &s.type, 4);
            return kErrNone;
        case FourCC("sscc"):
            if (!s.channels) return kErrParam;
            std::memcpy(value, &s.channels, 2);
            return kErrNone;
        case FourCC("ssss"):
            if (!s.sampleSize) return kErrParam;
            std::memcpy(value, &s.sampleSize, 2);
            return kErrNone;
        case FourCC("ssrt"):
            if (!s.rate) return kErrParam;
            std::memcpy(value, &s.rate, 4);
            return kErrNone;
        case FourCC("cvbr"):
            *static_cast<UInt8*>(value) = s.variableBitRate;
            return kErrNone;
        case FourCC("hrau"):
            *static_cast<UInt8*>(value) = s.highResolution;
            return kErrNone;
        case FourCC("osbd"):
            if (!s.highResolution) return kErrParam;
            std::memcpy(value, &s.output, sizeof s.output);
            return kErrNone;
        // The size comes by itself so that the asker can make room before 'kuki' copies that many
        // bytes. An empty cookie is no error here: it answers size 0, while 'kuki' then gives
        // kErrParam.
        case FourCC("mcsz"): {
            if (!s.highResolution) return kErrParam;
            const auto size = static_cast<UInt32>(s.cookie.size());
            std::memcpy(value, &size, 4);
            return kErrNone;
        }
        case FourCC("kuki"):
            if (!s.highResolution || s.cookie.empty()) return kErrParam;
            std::memcpy(value, s.cookie.data(), s.cookie.size());
            return kErrNone;
        case FourCC("qlty"): {
            // HostEncoded must be called with this same value, or its AAC bytes would not be
            // comparable with the exported ones.
            const UInt32 quality = 0x60;
            std::memcpy(value, &quality, 4);
            return kErrNone;
        }
        default:
            return kErrParam;
    }
}

VYStatus DataProc(void* refCon, SourceDataRequest* request) {
    auto* e = static_cast<SoundExport*>(refCon);
    return e->source(e->sourceRefCon, request);
}

// The real sound source over a movie of the fixtures (its whole range, 16-bit integers).
class MovieSource {
  public:
    // The record is built in a fixed order: created on the movie, given its buffer and
    // description, then its time range from 0 to the movie's whole duration, then the movie's time
    // scale. The defaults procedure can be replaced to make the source deliver another format, as
    // SixChannelFloat does.
    explicit MovieSource(const std::string& file, void* exporter = nullptr,
                         DefaultPropertyProc defaults = ExporterDefaults) {
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&movie_, file.c_str(), 0));
        // Without a movie record_ stays null; the failed expectation above has already marked the
        // test.
        if (!movie_) return;
        EXPECT_EQ(kErrNone, SMGetDataRefCreate(FourCC("soun"), movie_, nullptr, exporter, defaults, &record_));
        EXPECT_EQ(kErrNone, SMGetDataRefSetupBufferAndDescription(record_));
        EXPECT_EQ(kErrNone, SMGetDataRefSetupTime(record_, 0, static_cast<TimeValue>(GetMovieDuration64(movie_))));
        EXPECT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record_, GetMovieTimeScale(movie_), 0, 0));
    }
    ~MovieSource() {
        // The record reads from the movie, so it goes first.
        SMGetDataRefDispose(record_);
        if (movie_) DisposeMovie(movie_);
    }
    // Static because the engine calls a plain function pointer; the object comes back through
    // refCon.
    static VYStatus Data(void* refCon, SourceDataRequest* request) {
        return audioGetData(static_cast<MovieSource*>(refCon)->record_, request);
    }
    // The export must run in the scale the record was set up with, since the slice ends and
    // currentTime are counted in it. 600 merely keeps the constructor of SoundExport going when
    // the movie did not open.
    VYTimeScale Scale() const { return record_ ? record_->timeScale : 600; }

  private:
    Movie movie_ = nullptr;
    SMGetDataRef* record_ = nullptr;
};

class SoundEngine : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running against an uninitialized library.
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

// What our own reader finds in a written movie: one sound track of that many samples.
void ExpectReadable(const std::string& path, OSType format, UInt32 frames, UInt32 rate) {
    Movie m = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&m, path.c_str(), 0));
    ASSERT_EQ(1, GetMovieTrackCount(m));
    Media media = GetTrackMedia(GetMovieIndTrack(m, 1));
    ASSERT_NE(nullptr, media);
    EXPECT_EQ(static_cast<VYTimeScale>(rate), GetMediaTimeScale(media));
    // Media time counts sample frames; a coded format may pad its last packet.
    EXPECT_GE(static_cast<UInt32>(GetMediaDuration(media)), frames);
    // The slack covers a last packet filled up with silence or an encoder's extra packet:
    // 1024-frame AAC may end up to two packets later, just short of 2048 frames.
    EXPECT_LT(static_cast<UInt32>(GetMediaDuration(media)), frames + 2048);
    Handle d = NewHandle(0);
    GetMediaSampleDescription(media, 1, d);
    ASSERT_GE(GetHandleSize(d), 36);
    // The format code follows the four-byte size at the start of the description. Both are
    // big-endian in memory, hence the explicit load.
    EXPECT_EQ(format, LoadBE32(*d + 4));
    DisposeHandle(d);
    DisposeMovie(m);
}

// Each format on each path against ffmpeg.
TEST_F(SoundEngine, WrittenSoundAsFfmpegDecodesIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    enum Compare { kExact, kFfmpegCoded, kSnr };
    struct Case {
        const char* file;
        OSType type;
        SInt16 sampleSize;
        const char* tag;
        Compare compare;
        const char* ffmpegCodec;  // kFfmpegCoded: ffmpeg's own coding of the source
        UInt32 rate, channels;
    } cases[] = {
        {"pcm16_48k.mov", FourCC("sowt"), 16, "sowt", kExact, nullptr, 48000, 2},
        {"pcm16_48k.mov", FourCC("twos"), 16, "twos", kExact, nullptr, 48000, 2},
        {"pcm8_22k.mov", FourCC("raw "), 16, "twos", kExact, nullptr, 22050, 1},
        {"pcm16_48k.mov", FourCC("ulaw"), 16, "ulaw", kFfmpegCoded, "pcm_mulaw", 48000, 2},
        {"pcm16_48k.mov", FourCC("alaw"), 16, "alaw", kFfmpegCoded, "pcm_alaw", 48000, 2},
        {"pcm16_48k.mov", FourCC("ima4"), 16, "ima4", kSnr, nullptr, 48000, 2},
    };
    for (const Case& c : cases) {
        // Each case runs on the classic path and on the audio path with the same expectations, so
        // the two must agree in sample counts, times and file contents.
        for (bool audioPath : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + " " + c.tag + (audioPath ? " audio path" : " classic path"));
            // A source is read through once, so each run gets a new one. It is declared before the
            // export and thus destroyed after it.
            MovieSource source(Fixture(c.file));
            SoundExport e(MovieSource::Data, &source, source.Scale(), audioPath);
            e.settings.type = c.type;
            e.settings.sampleSize = c.sampleSize;
            ASSERT_EQ(kErrEOF, e.Run());
            EXPECT_EQ(kErrNone, e.track.firstError);
            const std::vector<SInt16> want = Decode(Fixture(c.file));
            // The sample vector is interleaved: 48000 stereo samples are 24000 frames. For 'ima4'
            // the count goes up to whole packets: 24001 frames become 376 packets, 24064 frames.
            UInt32 frames = static_cast<UInt32>(want.size() / c.channels);
            // IMA 4:1 packets hold 64 frames: the last one is padded.
            if (c.type == FourCC("ima4")) frames = (frames + 63) / 64 * 64;
            EXPECT_EQ(frames, e.track.outputSampleCount);
            // The product is made in 64 bits because 48000 frames times a scale of 48000 already
            // passes 2^31. With 24000 frames, a scale of 600 and 48000 Hz the track must stand at
            // 300.
            EXPECT_EQ(static_cast<TimeValue>(SInt64{frames} * source.Scale() / c.rate), e.track.currentTime);
            const std::string probe = Probe(e.path, "stream=codec_tag_string,sample_rate,channels");
            EXPECT_NE(std::string::npos, probe.find(std::string("codec_tag_string=") + c.tag)) << probe;
            EXPECT_NE(std::string::npos, probe.find("sample_rate=" + std::to_string(c.rate))) << probe;
            EXPECT_NE(std::string::npos, probe.find("channels=" + std::to_string(c.channels))) << probe;
            const std::vector<SInt16> got = Decode(e.path);
            switch (c.compare) {
                case kExact:
                    EXPECT_EQ(want, got);
                    break;
                case kFfmpegCoded: {
                    ScopedTempDir tmp;
                    // ffmpeg codes the same source itself, and the two files are compared after
                    // decoding. Container differences do not count, but a single differing code
                    // value does, since G.711 decodes each byte by itself.
                    const std::string coded = tmp.Join("coded.mov");
                    ASSERT_EQ(0, RunCommand("ffmpeg -v error -nostdin -y -i " + ShellQuoted(Fixture(c.file)) +
                                            " -c:a " + c.ffmpegCodec + " " + ShellQuoted(coded))
                                     .status);
                    EXPECT_EQ(Decode(coded), got);
                    break;
                }
                case kSnr:
                    // Checked before the ratio is taken, because SnrDb would ignore missing
                    // samples at the end.
                    ASSERT_GE(got.size(), want.size());
                    // The padding must be less than one packet, which is 64 frames or 128
                    // interleaved stereo samples.
                    EXPECT_LT(got.size(), want.size() + 64 * c.channels);
                    EXPECT_GE(SnrDb(want, got), 25.0);
                    break;
            }
            // 'raw ' at 16 bits is written as 'twos', so the description is checked for the stored
            // format and not for the requested one. The other cases keep their type.
            ExpectReadable(e.path, c.type == FourCC("raw ") ? FourCC("twos") : c.type, frames, c.rate);
        }
    }
}

// The host's AAC encoder over the same samples, as one stream: its packets' bytes back to back.
struct PcmFeed {
    std::vector<UInt8> bytes;
    bool given = false;
};

// Hands over the whole input in the first call, whatever count was asked for, and reports zero
// packets without an error from then on. The converter takes that as the end of the input and
// flushes its last packets. The bytes must stay in place while it runs, since only their address
// is passed.
VYStatus FeedAll(SonorelConverterRef, UInt32* packets, AudioBufferList* list, SonorelStreamPacketDescription**,
                 void* refCon) {
    auto* f = static_cast<PcmFeed*>(refCon);
    list->mBuffers[0].mNumberChannels = 2;
    if (f->given) {
        *packets = 0;
        list->mBuffers[0].mData = nullptr;
        list->mBuffers[0].mDataByteSize = 0;
        return kErrNone;
    }
    f->given = true;
    list->mBuffers[0].mData = f->bytes.data();
    // One PCM packet is one stereo frame of 4 bytes: 192000 bytes are reported as 48000 packets.
    list->mBuffers[0].mDataByteSize = static_cast<UInt32>(f->bytes.size());
    *packets = static_cast<UInt32>(f->bytes.size() / 4);
    return kErrNone;
}

// Interleaved stereo only: two channels of 2 bytes make the 4 bytes per frame, and for PCM a
// packet is a single frame.
AudioStreamBasicDescription Pcm16(Float64 rate) {
    AudioStreamBasicDescription in{};
    in.mSampleRate = rate;
    in.mFormatID = kSonorelFormatLinearPCM;
    in.mFormatFlags = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;
    in.mBytesPerPacket = 4;
    in.mFramesPerPacket = 1;
    in.mBytesPerFrame = 4;
    in.mChannelsPerFrame = 2;
    in.mBitsPerChannel = 16;
    return in;
}

// The encoder's configuration for the output, as the exporter's settings hand it out ('kuki').
std::vector<UInt8> EncoderCookie(const AudioStreamBasicDescription& output) {
    const AudioStreamBasicDescription in = Pcm16(output.mSampleRate);
    SonorelConverterRef c = nullptr;
    EXPECT_EQ(kErrNone, AudioConverterNew(&in, &output, &c));
    UInt32 size = 0;
    Boolean writable = false;
    std::vector<UInt8> cookie;
    // A format without a configuration (AMR) has none.
    if (SonorelConverterGetPropertyInfo(c, kSonorelConverterCompressionMagicCookie, &size, &writable) == kErrNone &&
        size != 0) {
        cookie.resize(size);
        EXPECT_EQ(kErrNone, AudioConverterGetProperty(c, kSonorelConverterCompressionMagicCookie, &size, cookie.data()));
        // The second call may report fewer bytes than the first one promised, so the vector is cut
        // to what was really written.
        cookie.resize(size);
    }
    AudioConverterDispose(c);
    return cookie;
}

std::string HostEncoded(const std::vector<SInt16>& samples, const AudioStreamBasicDescription& output, UInt32 quality) {
    const AudioStreamBasicDescription in = Pcm16(output.mSampleRate);
    SonorelConverterRef c = nullptr;
    EXPECT_EQ(kErrNone, AudioConverterNew(&in, &output, &c));
    if (!c) return {};
    // The quality is set before the first fill, so that all packets are coded with it.
    AudioConverterSetProperty(c, kSonorelConverterSampleRateConverterQuality, 4, &quality);
    AudioConverterSetProperty(c, kSonorelConverterCodecQuality, 4, &quality);
    PcmFeed feed;
    feed.bytes.resize(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        StoreBE16(&feed.bytes[2 * i], static_cast<UInt16>(samples[i]));
    std::string out;
    // Room for the 64 packets asked for in each round, at up to 8192 bytes each.
    std::vector<UInt8> buffer(64 * 8192);
    std::vector<SonorelStreamPacketDescription> descriptions(64);
    for (int guard = 0; guard < 10000; ++guard) {
        std::vector<UInt8> list(SonorelBufferListSize(1));
        auto* l = reinterpret_cast<AudioBufferList*>(list.data());
        l->mNumberBuffers = 1;
        // The list is set up anew in each round because the fill overwrites mDataByteSize with the
        // bytes it produced; left alone, the next round would see a smaller buffer.
        l->mBuffers[0].mNumberChannels = 2;
        l->mBuffers[0].mData = buffer.data();
        l->mBuffers[0].mDataByteSize = static_cast<UInt32>(buffer.size());
        // In: how many packets fit. Out: how many were made. Zero means that the input is used up
        // and the encoder has been flushed.
        UInt32 packets = 64;
        EXPECT_EQ(kErrNone, AudioConverterFillComplexBuffer(c, FeedAll, &feed, &packets, l, descriptions.data()));
        if (packets == 0) break;
        // Packets are joined without headers or lengths, the same form that ffmpeg's data output
        // gives for the exported track.
        out.append(reinterpret_cast<const char*>(buffer.data()), l->mBuffers[0].mDataByteSize);
    }
    AudioConverterDispose(c);
    return out;
}

// AAC and ALAC through the audio path from the source's own stream description and the encoder's
// configuration ('hrau', 'osbd', 'kuki'): the AAC packets written are the host encoder's on the
// same samples, the ALAC sound decodes to the source's; ffmpeg reads both back.
TEST_F(SoundEngine, HighResolutionCodedOutput) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    struct Case {
        OSType format;
        UInt32 flags, framesPerPacket;
        const char* codec;
        OSType stored;
        UInt32 rate, channels;
    } cases[] = {
        {FourCC("aac "), 0, 1024, "aac", FourCC("mp4a"), 48000, 2},
        {FourCC("alac"), kLosslessSourceBitDepth16, 4096, "alac", FourCC("alac"), 48000, 2},
        // Mixed down to mono and resampled; ffmpeg's amrnb decoder reads it back.
        {FourCC("samr"), 0, 160, "amr_nb", FourCC("samr"), 8000, 1},
    };
    const std::vector<SInt16> samples = Decode(Fixture("pcm16_48k.mov"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        MovieSource source(Fixture("pcm16_48k.mov"));
        SoundExport e(MovieSource::Data, &source, source.Scale(), true);
        e.settings.highResolution = true;
        e.settings.output.mSampleRate = c.rate;
        e.settings.output.mFormatID = c.format;
        e.settings.output.mFormatFlags = c.flags;
        e.settings.output.mFramesPerPacket = c.framesPerPacket;
        e.settings.output.mChannelsPerFrame = c.channels;
        // Taken last, from the finished output description. The AMR case may get an empty cookie,
        // which SettingsProc reports as size 0.
        e.settings.cookie = EncoderCookie(e.settings.output);
        ASSERT_EQ(kErrEOF, e.Run());
        EXPECT_EQ(kErrNone, e.track.firstError);
        EXPECT_EQ(1, e.track.highResolutionAudio);
        const std::string probe = Probe(e.path, "stream=codec_name,sample_rate,channels");
        EXPECT_NE(std::string::npos, probe.find(std::string("codec_name=") + c.codec)) << probe;
        EXPECT_NE(std::string::npos, probe.find("sample_rate=" + std::to_string(c.rate))) << probe;
        EXPECT_NE(std::string::npos, probe.find("channels=" + std::to_string(c.channels))) << probe;
        // The source is 48 kHz stereo, so its frames are scaled by the output rate: 24000 frames
        // become 4000 at 8000 Hz. The multiplication stands before the division so that no
        // fraction is lost early.
        const UInt32 frames = static_cast<UInt32>(samples.size() / 2 * c.rate / 48000);
        if (c.format == FourCC("aac ")) {
            // Stream copy with the data format gives the stored packets as they are, so the
            // encoder's bytes are compared and not a decoding of them.
            const ToolRun copied = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(e.path) +
                                              " -map 0:a -c copy -f data - 2>/dev/null");
            ASSERT_EQ(0, copied.status);
            const std::string host = HostEncoded(samples, e.settings.output, 0x60);
            ASSERT_FALSE(host.empty());
            EXPECT_EQ(host.size(), copied.out.size());
            // Compared as a plain truth value, so a mismatch does not print two binary streams;
            // the size check above tells a length difference apart.
            EXPECT_TRUE(host == copied.out);
        } else if (c.format == FourCC("samr")) {
            const std::vector<SInt16> got = Decode(e.path);
            // Mono, so samples and frames are the same number. The decoder gives whole packets of
            // 160, and less than two packets may come on top of the expected length.
            EXPECT_EQ(0u, got.size() % 160);
            EXPECT_GE(got.size(), frames);
            EXPECT_LT(got.size(), frames + 2 * 160);
        } else {
            const std::vector<SInt16> got = Decode(e.path);
            ASSERT_GE(got.size(), samples.size());
            // ALAC is lossless, so the samples must be equal from the first one on. Only the
            // source's length is compared, as the last packet may be padded.
            EXPECT_EQ(samples, std::vector<SInt16>(got.begin(), got.begin() + static_cast<long>(samples.size())));
        }
        // Whole packets are written, so the count in frames must divide evenly by the packet
        // length, even where the source ends inside a packet.
        EXPECT_EQ(0u, e.track.outputSampleCount % c.framesPerPacket);
        ExpectReadable(e.path, c.stored, frames, c.rate);
    }
}

// The source's six channels in their own layout ('hrau' on the source's side too) folded to stereo
// by the matrix mixer, within 1e-4 of ffmpeg's own downmix.
VYStatus SixChannelFloat(void*, SourcePropertyProc, void*, OSType property, void* value) {
    switch (property) {
        case FourCC("hrau"):
            *static_cast<UInt8*>(value) = 1;
            return kErrNone;
        case FourCC("osbd"): {
            AudioStreamBasicDescription f{};
            f.mSampleRate = 48000;
            f.mFormatID = kSonorelFormatLinearPCM;
            f.mChannelsPerFrame = 6;
            std::memcpy(value, &f, sizeof f);
            return kErrNone;
        }
        case FourCC("clsz"): {
            const UInt32 none = 0;
            std::memcpy(value, &none, 4);
            return kErrNone;
        }
        default:
            return kErrParam;
    }
}

TEST_F(SoundEngine, FiveOneMixedToStereoAsFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    MovieSource source(Fixture("aac51.mov"), nullptr, SixChannelFloat);
    SoundExport e(MovieSource::Data, &source, source.Scale(), true);
    e.settings.highResolution = true;
    AudioStreamBasicDescription& out = e.settings.output;
    out.mSampleRate = 48000;
    out.mFormatID = kSonorelFormatLinearPCM;
    out.mFormatFlags = kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;
    // Two channels of 4-byte floats make 8 bytes per frame, and a PCM packet is one frame.
    out.mBytesPerPacket = out.mBytesPerFrame = 8;
    out.mFramesPerPacket = 1;
    out.mChannelsPerFrame = 2;
    out.mBitsPerChannel = 32;
    ASSERT_EQ(kErrEOF, e.Run());
    EXPECT_EQ(kErrNone, e.track.firstError);
    // Copies the bytes straight into floats, which relies on a little-endian machine because
    // ffmpeg is asked for f32le.
    auto floats = [](const std::string& bytes) {
        std::vector<float> v(bytes.size() / 4);
        std::memcpy(v.data(), bytes.data(), v.size() * 4);
        return v;
    };
    // Read back as floats: one step of 16-bit audio is about 0.00003, which would use up a good
    // part of the 0.0001 allowed below.
    const std::vector<float> got = floats(
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(e.path) + " -f f32le - 2>/dev/null").out);
    std::vector<float> want = floats(
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(Fixture("aac51.mov")) + " -ac 2 -f f32le - 2>/dev/null")
            .out);
    // Both size checks are fatal because the loop below indexes want by the size of got. ffmpeg's
    // own decoding may be longer, and its surplus is not compared.
    ASSERT_EQ(48000u, got.size());  // half a second of stereo
    ASSERT_GE(want.size(), got.size());
    double worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, double(std::fabs(want[i] - got[i])));
    EXPECT_LE(worst, 1e-4);
}

// ---- A scripted source: runs of 16-bit big-endian stereo sine at given rates ----

struct SoundRun {
    UInt32 rate;
    UInt32 frames;
    // Passed on as the request's descriptionSeed. Runs of different formats get different seeds,
    // which is how a request signals a new description.
    SInt32 seed;
};

class ScriptedSource {
  public:
    // chunkFrames is the most one request returns. It decides how often the engine has to ask: at
    // 2000, a run of 6000 frames takes three requests.
    explicit ScriptedSource(std::vector<SoundRun> runs, UInt32 chunkFrames = 4096) : runs_(std::move(runs)), chunk_(chunkFrames) {}
    // The source keeps ownership of each description it hands out, so it must outlive the export.
    // The tests declare it first, which destroys it last.
    ~ScriptedSource() {
        for (Handle d : descriptions_)
            DisposeHandle(d);
    }
    VYStatus failWith = kErrNone;       // the answer to every request
    // Not owned, and read when a run's description is first made, so it must be set before the
    // first request and stay valid until then.
    AudioStreamBasicDescription* formatOverride = nullptr;  // the description's stream instead
    // Counts each call, including those that fail or report the end, so zero proves that the
    // source was never asked.
    int requests = 0;

    static VYStatus Data(void* refCon, SourceDataRequest* q) { return static_cast<ScriptedSource*>(refCon)->Next(q); }

  private:
    // Returns at most one chunk and never crosses from one run into the next, so a request holds a
    // single format. After the last run each further call gives kErrEOF again.
    VYStatus Next(SourceDataRequest* q) {
        ++requests;
        if (failWith) return failWith;
        // A loop and not a single test, so that runs of zero frames are skipped too.
        while (run_ < runs_.size() && done_ >= runs_[run_].frames) {
            ++run_;
            done_ = 0;
        }
        if (run_ >= runs_.size()) return kErrEOF;
        const SoundRun& r = runs_[run_];
        const UInt32 n = std::min(chunk_, r.frames - done_);
        // The same buffer serves all requests, so the data pointer given out is good only until
        // the next one.
        data_.assign(size_t{n} * 4, 0);
        for (UInt32 i = 0; i < n; ++i) {
            // Time counts from the start of the run, not of the chunk, so the sine goes on without
            // a jump from one chunk to the next.
            const double t = double(done_ + i) / r.rate;
            // The value goes through a signed 16-bit type first: converting a negative double
            // directly to an unsigned type is undefined in C++.
            StoreBE16(&data_[4 * i], static_cast<UInt16>(static_cast<SInt16>(8000 * std::sin(2 * M_PI * 440 * t))));
            StoreBE16(&data_[4 * i + 2], static_cast<UInt16>(static_cast<SInt16>(6000 * std::sin(2 * M_PI * 660 * t))));
        }
        done_ += n;
        q->dataPtr = reinterpret_cast<Ptr>(data_.data());
        q->dataSize = n * 4;
        q->description = Description(r);
        q->descriptionType = FourCC("soun");
        q->descriptionSeed = r.seed;
        // For PCM a sample is one frame lasting one tick of the run's own rate.
        q->actualSampleCount = n;
        q->durationPerSample = 1;
        return kErrNone;
    }
    // Descriptions are made when first needed and then kept, so repeated requests in one run
    // return the same handle.
    Handle Description(const SoundRun& r) {
        // Fills the list up to the current run, including any runs that were skipped, so that the
        // index of a description is the index of its run.
        while (descriptions_.size() <= run_) {
            const SoundRun& at = runs_[descriptions_.size()];
            AudioStreamBasicDescription f{};
            f.mSampleRate = at.rate;
            f.mFormatID = kSonorelFormatLinearPCM;
            f.mFormatFlags = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;
            f.mBytesPerPacket = 4;
            f.mFramesPerPacket = 1;
            f.mBytesPerFrame = 4;
            f.mChannelsPerFrame = 2;
            f.mBitsPerChannel = 16;
            if (formatOverride) f = *formatOverride;
            SoundDescriptionHandle d = nullptr;
            EXPECT_EQ(kErrNone, VYSoundDescriptionCreate(&f, nullptr, 0, nullptr, 0, kSoundDescriptionKindLowest, &d));
            descriptions_.push_back(d);
        }
        (void)r;
        return descriptions_[run_];
    }
    std::vector<SoundRun> runs_;
    UInt32 chunk_;
    size_t run_ = 0;
    UInt32 done_ = 0;
    std::vector<UInt8> data_;
    std::vector<Handle> descriptions_;
};

// A new description between slices: the old converter is drained into the same track and a new
// one built; currentTime, in the source's scale, stays what the written samples make it.
TEST_F(SoundEngine, FormatChangeKeepsCurrentTimeInSourceScale) {
    for (bool audioPath : {false, true}) {
        SCOPED_TRACE(audioPath ? "audio path" : "classic path");
        // A quarter second at 24 kHz, then three quarters at 48 kHz; the output at 48 kHz.
        ScriptedSource source({{24000, 6000, 1}, {48000, 36000, 2}}, 2000);
        // The scale of 600 is neither of the source rates nor the output rate. The full second of
        // sound, about 48000 frames, must therefore bring currentTime to about 600, which a mix-up
        // of scales would miss.
        SoundExport e(ScriptedSource::Data, &source, 600, audioPath);
        e.settings.type = FourCC("sowt");
        e.settings.rate = Rate(48000);
        ASSERT_EQ(kErrEOF, e.Run());
        EXPECT_EQ(kErrNone, e.track.firstError);
        // The resampler's output of the first run is about 12000 frames; 36000 follow.
        EXPECT_NEAR(48000.0, double(e.track.outputSampleCount), 64.0);
        // Every run of samples moved currentTime by its length in the source's scale.
        EXPECT_NEAR(double(e.track.outputSampleCount) * 600 / 48000, double(e.track.currentTime), 8.0);
        // One description kept for both converters.
        Media media = e.track.outputMedia;
        ASSERT_NE(nullptr, media);
        // Both runs come out in the same output format, so the second converter must go on under
        // the first one's description.
        EXPECT_EQ(1, GetMediaSampleDescriptionCount(media));
        // The media counts in frames of the output rate, unlike currentTime, so its duration
        // equals the sample count exactly.
        EXPECT_EQ(static_cast<TimeValue>(e.track.outputSampleCount), GetMediaDuration(media));
    }
}

// Statuses at the edges: a failing first request, a source without sound, a skipped pass and a
// source whose packets vary (the audio path's input procedures count packets by the bytes).
TEST_F(SoundEngine, EdgeStatuses) {
    struct Case {
        const char* name;
        bool audioPath;
        VYStatus failWith;
        bool empty;
        bool variablePackets;
        VYStatus want;
        VYStatus firstError;
    } cases[] = {
        {"first request fails, classic", false, kErrMemFull, false, false, kErrMemFull, kErrMemFull},
        {"first request fails, audio", true, kErrMemFull, false, false, kErrMemFull, kErrMemFull},
        {"no sound, classic", false, kErrNone, true, false, kErrEOF, kErrNone},
        {"no sound, audio", true, kErrNone, true, false, kErrEOF, kErrNone},
        {"variable packets refused", true, kErrNone, false, true, kErrParam, kErrParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SoundRun> runs;
        // With no run at all, the very first request already reports the end.
        if (!c.empty) runs.push_back({48000, 4800, 1});
        ScriptedSource source(runs);
        source.failWith = c.failWith;
        // The bytes per packet stay zero, which marks packets of varying size. The data behind it
        // is still PCM, as only the refusal is tested.
        AudioStreamBasicDescription aac{};
        aac.mSampleRate = 48000;
        aac.mFormatID = FourCC("aac ");
        aac.mFramesPerPacket = 1024;
        aac.mChannelsPerFrame = 2;
        if (c.variablePackets) source.formatOverride = &aac;
        SoundExport e(ScriptedSource::Data, &source, 600, c.audioPath);
        e.settings.type = FourCC("sowt");
        // Nothing is stored, since some of these runs have no sound to store. A status other than
        // the end must come back unchanged and also stay in firstError; the plain end must leave
        // firstError clear.
        EXPECT_EQ(c.want, e.Run(false));
        EXPECT_EQ(c.firstError, e.track.firstError);
        if (c.want == kErrEOF) {
            EXPECT_EQ(kErrNone, NuStopSound(&e.track, -1, nullptr, &e.position));
            // The stop works without a storage here because nothing was ever written: no sound
            // means that no output track was made.
            EXPECT_EQ(nullptr, e.track.outputTrack);
        }
    }
    // A pass the record sits out gives -39 at once and asks nothing of the source.
    ScriptedSource source({{48000, 4800, 1}});
    SoundExport e(ScriptedSource::Data, &source, 600, false);
    ASSERT_EQ(kErrNone, NuStartSound(&e.track, ExporterDefaults, &e.settings));
    // The false is what makes the record sit out this pass.
    ASSERT_EQ(kErrNone, NuStartSoundPass(&e.track, false));
    EXPECT_EQ(kErrEOF, NuOutputSound(&e.track, 300, e.storage, &e.position));
    EXPECT_EQ(0, source.requests);
}

// The start's settings rules: 'raw ' at 16 bits is 'twos'; a format exporter's allowed list
// replaces a format outside it by its first entry's preset.
TEST_F(SoundEngine, StartSettings) {
    static const OSType kAac[] = {FourCC("aac ")};
    static const OSType kQclp[] = {FourCC("Qclp"), FourCC("aac ")};
    // The first entry decides. With 'sowt' in front, the last case keeps 'ima4' with its mono
    // 22050 Hz, whereas 'aac ' and 'Qclp' in front bring their own type, rate and channels.
    static const OSType kSowt[] = {FourCC("sowt"), FourCC("twos")};
    struct Case {
        const char* name;
        OSType type;
        SInt16 sampleSize;
        const OSType* allowed;
        SInt32 allowedCount;
        OSType wantType;
        UnsignedFixed wantRate;
        SInt16 wantChannels, wantSize;
        UnsignedFixed wantInputRate;
    } cases[] = {
        {"raw 16 to twos", FourCC("raw "), 16, nullptr, 0, FourCC("twos"), Rate(22050), 1, 16, 0},
        {"raw 8 stays", FourCC("raw "), 8, nullptr, 0, FourCC("raw "), Rate(22050), 1, 8, 0},
        {"outside the list: aac", FourCC("ima4"), 16, kAac, 1, FourCC("mp4a"), Rate(44100), 2, 16, Rate(44100)},
        {"outside the list: Qclp", FourCC("ima4"), 16, kQclp, 2, FourCC("Qclp"), Rate(8000), 1, 16, 0},
        {"inside the list", FourCC("twos"), 16, kSowt, 2, FourCC("twos"), Rate(22050), 1, 16, 0},
        {"outside, other first entry", FourCC("ima4"), 16, kSowt, 2, FourCC("ima4"), Rate(22050), 1, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty source is enough, as the start is looked at before any sound is requested.
        ScriptedSource source({});
        SoundExport e(ScriptedSource::Data, &source, 600, false);
        e.settings.type = c.type;
        e.settings.sampleSize = c.sampleSize;
        // Mono at 22050 Hz differs from both presets, so 44100 stereo or 8000 Hz in the results
        // can only come from the replacement.
        e.settings.channels = 1;
        e.settings.rate = Rate(22050);
        // The track takes the pointer and not a copy, so the lists above are static and outlive
        // it.
        e.track.allowedCompressionTypes = c.allowed;
        e.track.allowedCompressionTypeCount = c.allowedCount;
        e.track.codecSettings = NewHandleClear(8);
        ASSERT_EQ(kErrNone, NuStartSound(&e.track, ExporterDefaults, &e.settings));
        EXPECT_EQ(c.wantType, e.track.compressionTypeSetting);
        EXPECT_EQ(c.wantRate, e.track.sampleRateSetting);
        EXPECT_EQ(c.wantChannels, e.track.channelCountSetting);
        EXPECT_EQ(c.wantSize, e.track.sampleSizeSetting);
        EXPECT_EQ(c.wantInputRate, e.track.inputRateSetting);
        // 'ssct' answered: the held codec settings are for another format.
        EXPECT_EQ(nullptr, e.track.codecSettings);
        EXPECT_EQ(1u, e.track.passCount);
        EXPECT_EQ(1, e.track.soundStarted);
        EXPECT_EQ(1.0, e.track.passEndProgress);
    }
}

// Variable-size packets are indexed in runs of equal sizes, each a reference of that many
// packets of the frames per packet.
TEST_F(SoundEngine, PacketRunsMergeEqualSizes) {
    ScriptedSource source({});
    SoundExport e(ScriptedSource::Data, &source, 600, true);
    // Makes the track directly, without NuStartSound, since only the indexing of packets is under
    // test.
    ASSERT_EQ(kErrNone, NuMakeOutputSoundTrack(&e.track, 44100));
    Media media = e.track.outputMedia;
    // Any description serves the indexing; the engine gives its output description.
    NuSourceSound sound;
    sound.format = FourCC("twos");
    sound.channels = 2;
    sound.sampleSize = 16;
    sound.rate = Rate(44100);
    Handle d = nullptr;
    ASSERT_EQ(kErrNone, NuMakeClassicDescription(&e.track, sound, &d));
    // Only neighbours merge: 300 three times, 280, 300 twice and 17 make four runs, though 300
    // occurs in two of them.
    const UInt32 sizes[] = {300, 300, 300, 280, 300, 300, 17};
    std::vector<SonorelStreamPacketDescription> packets;
    // The start offsets are left at zero, so the expected file offsets must come from adding up
    // the sizes alone.
    for (UInt32 s : sizes)
        packets.push_back({0, 0, s});
    // The high word counts units of 2^32, so this is 4294967396. An offset cut to 32 bits anywhere
    // would come back as 100.
    const wide at{1, 100};  // past 4 GB
    ASSERT_EQ(kErrNone, rAddMediaSampleReferences(media, &at, static_cast<UInt32>(packets.size()), packets.data(), 1024,
                                                  d, 0, nullptr));
    // One packet lasts 1024 frames, so the seven give 7168.
    EXPECT_EQ(7 * 1024, GetMediaDuration(media));
    // Room for eight entries where four are expected, so that a failure to merge shows up in the
    // count instead of being cut off.
    std::vector<UInt8> records(8 * kSTSampleReference64Size);
    SInt32 entries = 0;
    TimeValue start = 0;
    ASSERT_EQ(kErrNone, GetMediaSampleReferences64(media, 0, &start, nullptr, nullptr, 8, &entries, records.data()));
    // The size is that of the whole run, and each offset is the one before plus that size: 100 +
    // 900 = 1000, 1000 + 280 = 1280, 1280 + 600 = 1880, all above 2^32.
    struct Want {
        SInt64 offset;
        UInt32 size, count;
    } want[] = {{(SInt64{1} << 32) + 100, 900, 3}, {(SInt64{1} << 32) + 1000, 280, 1},
                {(SInt64{1} << 32) + 1280, 600, 2}, {(SInt64{1} << 32) + 1880, 17, 1}};
    // Fatal, because the loop below reads exactly four records.
    ASSERT_EQ(4, entries);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const STSampleReference r = STLoadSampleReference64(records.data(), static_cast<size_t>(i));
        EXPECT_EQ(want[i].offset, r.dataOffset);
        EXPECT_EQ(1024, r.durationPerSample);
        EXPECT_EQ(want[i].count, r.numberOfSamples);
    }
    DisposeHandle(d);
}

}  // namespace
