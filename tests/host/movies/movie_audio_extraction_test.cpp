// The movie audio extraction over ffmpeg's sound movies (tests/data/export/sources/): what it
// mixes, in the shapes asked for, against what ffmpeg decodes of the same files; its properties;
// inserts in the mix; the movie's sound answers 'audi'/'sasd' and 'mssz'.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/audio_format.h"
#include "host/core/endian.h"
#include "host/interfaces/audio_context_types.h"
#include "host/movies/movie_audio_extraction.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// Most tests here open a movie and begin an extraction on it through the fixture class, choose an
// interleaved output format, drain the extraction and compare the result with a reference. The
// reference is ffmpeg's decoding, the player's WAV file or an earlier extraction. The order
// matters: properties that shape the mix come first, then the format, then the fills, because the
// format is refused once a fill has run. The movie and the extraction are members shared by the
// helpers, so a test that loops over files releases both and nulls them before the next round.
std::string Fixture(const char* name) { return TestDataPath("/export/sources/", name); }

// What ffmpeg decodes of the file, as raw samples of `format` (s16be or f32be), with `options`
// before the output (such as -ar 44100 or -ac 2).
std::string Ffmpeg(const std::string& path, const char* format, const std::string& options = "") {
    // The samples come back through stdout, so ffmpeg's messages are dropped rather than mixed
    // into them. The path is quoted for the shell, but options goes in as it is, so that "-ar
    // 44100" splits into two arguments.
    const ToolRun run = RunCommand("ffmpeg -v error -nostdin -threads 1 -i " + ShellQuoted(path) + " " + options +
                                   " -f " + format + " - 2>/dev/null");
    // This is an EXPECT because an ASSERT can't return from a function that gives a value. After a
    // failed run the caller still gets whatever was written.
    EXPECT_EQ(0, run.status);
    return run.out;
}

// Widening to double keeps the later differences and sums of squares from adding float rounding of
// their own. The integer division drops a last group of fewer than four bytes.
std::vector<double> Float32BE(const std::string& bytes) {
    std::vector<double> out(bytes.size() / 4);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = std::bit_cast<float>(LoadBE32(reinterpret_cast<const UInt8*>(bytes.data()) + 4 * i));
    return out;
}

// The byte order and sample types match ffmpeg's s16be and f32be, so the outputs can be compared
// as raw bytes. Without the non-interleaved flag all channels share one buffer: 16-bit stereo
// takes 2 * 16 / 8 = 4 bytes a frame, six float channels take 24.
AudioStreamBasicDescription Interleaved(Float64 rate, UInt32 channels, bool isFloat) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked |
                     (isFloat ? kSonorelFormatFlagIsFloat : kSonorelFormatFlagIsSignedInteger);
    f.mBitsPerChannel = isFloat ? 32 : 16;
    f.mChannelsPerFrame = channels;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = f.mBytesPerPacket = channels * f.mBitsPerChannel / 8;
    return f;
}

class MovieAudioExtraction : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
        ASSERT_EQ(kErrNone, VistrelInitialize());
    }
    void TearDown() override {
        // The extraction was begun on the movie, so it ends before the movie is disposed of.
        MovieAudioExtractionEnd(x);
        if (movie) DisposeMovie(movie);
    }
    // A failing ASSERT leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. It overwrites both members without releasing them, so an earlier
    // extraction and movie must already be gone.
    void Open(const char* name) {
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, Fixture(name).c_str(), 0));
        ASSERT_EQ(kErrNone, MovieAudioExtractionBegin(movie, 0, &x));
    }
    // Until SetFormat is called this is the shape the extraction offers by itself, which follows
    // the movie and the properties set so far. Afterwards it is the shape asked for, and
    // ExtractAll takes its frame size from it.
    AudioStreamBasicDescription Format() {
        AudioStreamBasicDescription f{};
        EXPECT_EQ(kErrNone, MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio,
                                                            kMovieAudioExtractionPropertyFormat, sizeof f, &f, nullptr));
        return f;
    }
    void SetFormat(const AudioStreamBasicDescription& f) {
        ASSERT_EQ(kErrNone, MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio,
                                                            kMovieAudioExtractionPropertyFormat, sizeof f, &f));
    }
    // Everything the extraction gives, interleaved output, in fills of `chunk` frames; the flags
    // of the last fill in *lastFlags.
    std::string ExtractAll(UInt32 chunk = 4000, UInt32* lastFlags = nullptr) {
        // The single buffer below suits interleaved output only, so the caller sets such a format
        // first.
        const AudioStreamBasicDescription f = Format();
        std::string out;
        // The product is taken in size_t so that a large chunk can't wrap in 32 bits. The default
        // of 4000 frames of 16-bit stereo makes 16000 bytes.
        std::vector<UInt8> buffer(size_t{chunk} * f.mBytesPerFrame);
        // The count bounds the loop should the extraction never report its end.
        for (int guard = 0; guard < 100000; ++guard) {
            // The list is built anew for each fill, so each one is offered the whole buffer
            // whatever the last one left in the list.
            AudioBufferList list{};
            list.mNumberBuffers = 1;
            list.mBuffers[0] = {f.mChannelsPerFrame, static_cast<UInt32>(buffer.size()), buffer.data()};
            // The count goes in as the frames there is room for and comes back as the frames
            // given, and just those are kept.
            UInt32 frames = chunk, flags = 0;
            const VYStatus err = MovieAudioExtractionFillBuffer(x, &frames, &list, &flags);
            EXPECT_EQ(kErrNone, err);
            if (err) break;
            // The last fill can carry frames together with the complete flag, so the bytes are
            // appended before the flag is looked at.
            out.append(reinterpret_cast<const char*>(buffer.data()), size_t{frames} * f.mBytesPerFrame);
            if (lastFlags) *lastFlags = flags;
            if (flags & kMovieAudioExtractionComplete) break;
            // No frames and no complete flag would mean no progress, so it counts as a failure
            // instead of being tried again.
            if (frames == 0) {
                ADD_FAILURE() << "a fill gave nothing before the end";
                break;
            }
        }
        return out;
    }
    Movie movie = nullptr;
    MovieAudioExtractionRef x = nullptr;
};

// The bounds from and to count interleaved samples, not frames, and the loop also stops at the end
// of the shorter input. The result is the ratio of energies: noise at a millionth of the signal
// gives 10 * log10(1e6) = 60 dB. With no difference at all the division has no meaning, and 1000
// stands for a perfect match.
double SnrDb(const std::vector<double>& want, const std::vector<double>& got, size_t from, size_t to) {
    double signal = 0, noise = 0;
    for (size_t i = from; i < to && i < want.size() && i < got.size(); ++i) {
        signal += want[i] * want[i];
        noise += (want[i] - got[i]) * (want[i] - got[i]);
    }
    return noise == 0 ? 1000 : 10 * std::log10(signal / noise);
}

// Without resampling, what the extraction gives is what ffmpeg decodes, sample for sample.
TEST_F(MovieAudioExtraction, EqualsFfmpegWithoutResampling) {
    // The 24-bit file is compared as float, which holds 24-bit samples exactly, so equality can be
    // asked for without agreeing on how to round to 16 bits.
    struct Case {
        const char* file;
        Float64 rate;
        UInt32 channels;
        bool isFloat;
    } cases[] = {
        {"pcm16_48k.mov", 48000, 2, false},
        {"pcm16_48k.mov", 48000, 2, true},
        {"pcm24_44k.mov", 44100, 2, true},
        {"pcm8_22k.mov", 22050, 1, false},
        {"mono96k.mov", 96000, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.isFloat ? " float" : " int16"));
        ASSERT_NO_FATAL_FAILURE(Open(c.file));
        // Read before any format is set, this is the extraction's own proposal: the rate and
        // channels of the sound, but non-interleaved.
        const AudioStreamBasicDescription summary = Format();
        EXPECT_EQ(c.rate, summary.mSampleRate);
        EXPECT_EQ(c.channels, summary.mChannelsPerFrame);
        EXPECT_EQ(kSonorelFormatFlagsCanonicalNonInterleaved, summary.mFormatFlags);
        // The same rate and channel count are asked for, so only the sample type and the
        // interleaving change and byte equality can be expected.
        ASSERT_NO_FATAL_FAILURE(SetFormat(Interleaved(c.rate, c.channels, c.isFloat)));
        const std::string got = ExtractAll();
        const std::string want = Ffmpeg(Fixture(c.file), c.isFloat ? "f32be" : "s16be");
        EXPECT_EQ(want.size(), got.size());
        // Comparing inside EXPECT_TRUE prints the offset of the first difference, where EXPECT_EQ
        // would print both strings whole. The four-iterator mismatch also copes with different
        // lengths.
        EXPECT_TRUE(want == got) << "first difference at byte "
                                 << std::mismatch(want.begin(), want.end(), got.begin(), got.end()).first -
                                        want.begin();
        // Both are released here because the next Open overwrites the members, and nulled so that
        // TearDown doesn't release the last case's a second time.
        MovieAudioExtractionEnd(x);
        x = nullptr;
        DisposeMovie(movie);
        movie = nullptr;
    }
}

// Resampled, the sound is within 60 dB of ffmpeg's own resampling to the same rate (the ends, where
// the two filters start and stop differently, left out).
TEST_F(MovieAudioExtraction, ResampledNearFfmpeg) {
    ASSERT_NO_FATAL_FAILURE(Open("pcm16_48k.mov"));
    ASSERT_NO_FATAL_FAILURE(SetFormat(Interleaved(44100, 2, true)));
    const std::vector<double> got = Float32BE(ExtractAll());
    const std::vector<double> want = Float32BE(Ffmpeg(Fixture("pcm16_48k.mov"), "f32be", "-ar 44100"));
    // The vectors hold two samples a frame, so this lets the lengths differ by two frames, as two
    // resamplers may round the end differently.
    EXPECT_NEAR(static_cast<double>(want.size()), static_cast<double>(got.size()), 2 * 2);
    // 500 stereo frames, 1000 samples or about 11 ms, are left out at each end.
    EXPECT_GE(SnrDb(want, got, 2 * 500, want.size() - 2 * 500), 60.0);
}

// Five channels and a low-frequency one folded into two, as ffmpeg folds them (-ac 2).
TEST_F(MovieAudioExtraction, FiveOneToStereoAsFfmpeg) {
    ASSERT_NO_FATAL_FAILURE(Open("aac51.mov"));
    // The extraction offers all six channels by itself; asking for two in the format is what makes
    // it fold them.
    EXPECT_EQ(6u, Format().mChannelsPerFrame);
    ASSERT_NO_FATAL_FAILURE(SetFormat(Interleaved(48000, 2, true)));
    const std::vector<double> got = Float32BE(ExtractAll());
    std::vector<double> want = Float32BE(Ffmpeg(Fixture("aac51.mov"), "f32be", "-ac 2"));
    // The movie's half second; ffmpeg also gives the padding of the last AAC packet after it.
    ASSERT_EQ(24000u * 2, got.size());
    // This has to hold before the resize, which would otherwise lengthen the reference with zeros
    // instead of cutting it.
    ASSERT_GE(want.size(), got.size());
    want.resize(got.size());
    double worst = 0;
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::fabs(want[i] - got[i]));
    // 1e-4 of full scale is about -80 dB, or some three steps of a 16-bit sample. It leaves room
    // for rounding in decoding and folding.
    EXPECT_LE(worst, 1e-4);
}

// An empty edit is silence for exactly its length; the sound after it is ffmpeg's.
TEST_F(MovieAudioExtraction, EmptyEditSilentForItsLength) {
    ASSERT_NO_FATAL_FAILURE(Open("offset.mov"));
    ASSERT_NO_FATAL_FAILURE(SetFormat(Interleaved(48000, 2, false)));
    const std::string got = ExtractAll();
    // ffmpeg's raw output doesn't contain the empty edit, so it is compared with what follows the
    // silence.
    const std::string want = Ffmpeg(Fixture("offset.mov"), "s16be");
    const size_t silence = 12000 * 4;  // a quarter second of 16-bit stereo
    // Stopping here on a wrong length also keeps substr below from starting past the end, which
    // would throw.
    ASSERT_EQ(silence + want.size(), got.size());
    EXPECT_EQ(std::string(silence, '\0'), got.substr(0, silence));
    EXPECT_TRUE(want == got.substr(silence));
}

// Two tracks mixed as the player mixes them: the extraction's 16-bit output is what `vistrel play
// --wav` writes (its data after the 44-byte header, little-endian).
TEST_F(MovieAudioExtraction, TwoTracksMixedAsThePlayerMixes) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string wav = ::testing::TempDir() + "/extraction_two_tracks.wav";
    const ToolRun run = RunVistrel("play " + ShellQuoted(Fixture("two_tracks.mov")) + " --wav " + ShellQuoted(wav));
    ASSERT_EQ(0, run.status) << run.out;
    // Reading the file through cat returns its bytes in the same way as the other commands'
    // output.
    const ToolRun bytes = RunCommand("cat " + ShellQuoted(wav));
    std::remove(wav.c_str());
    // The substr below needs the header to be there, and an empty data part would prove nothing.
    ASSERT_GT(bytes.out.size(), 44u);
    std::string played = bytes.out.substr(44);
    // Each pair is turned round to match the big-endian extraction: the bytes 34 12 become 12 34.
    for (size_t i = 0; i + 1 < played.size(); i += 2) std::swap(played[i], played[i + 1]);
    ASSERT_NO_FATAL_FAILURE(Open("two_tracks.mov"));
    ASSERT_NO_FATAL_FAILURE(SetFormat(Interleaved(48000, 2, false)));
    const std::string got = ExtractAll();
    EXPECT_EQ(played.size(), got.size());
    EXPECT_TRUE(played == got);
}

// One track alone ('1trk'), from the middle ('time'), discrete channels ('disc'), and the
// properties read back.
TEST_F(MovieAudioExtraction, Properties) {
    ASSERT_NO_FATAL_FAILURE(Open("two_tracks.mov"));
    // Tracks are counted from 1, while ffmpeg counts streams from 0, so this track is the one that
    // "-map 0:1" picks below.
    Track mono = GetMovieIndTrack(movie, 2);
    ASSERT_NE(nullptr, mono);
    ASSERT_EQ(kErrNone, MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                                        kMovieAudioExtractionPropertyOneTrack, sizeof mono, &mono));
    // Choosing the track has changed the offered shape from the movie's to the track's, which is
    // why the choice comes before the format.
    EXPECT_EQ(1u, Format().mChannelsPerFrame);
    ASSERT_NO_FATAL_FAILURE(SetFormat(Interleaved(48000, 1, false)));
    const TimeRecord at{Int64ToWide(1), 10, nullptr};  // 0.1 s
    ASSERT_EQ(kErrNone, MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                                        kMovieAudioExtractionPropertyCurrentTime, sizeof at, &at));
    const std::string got = ExtractAll();
    const std::string want = Ffmpeg(Fixture("two_tracks.mov"), "s16be", "-map 0:1");
    // Starting at 0.1 s skips 4800 frames at 48000 a second. In 16-bit mono that is 9600 bytes
    // missing from the front and nothing from the end.
    ASSERT_EQ(want.size() - 4800 * 2, got.size());
    EXPECT_TRUE(want.substr(4800 * 2) == got);
    TimeRecord now{};
    ASSERT_EQ(kErrNone, MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassMovie,
                                                        kMovieAudioExtractionPropertyCurrentTime, sizeof now, &now,
                                                        nullptr));
    // Drained to the end, the extraction stands at the end of the sound, 0.25 s in the movie's
    // time and not 0.15 s counted from the start point. The 0.002 s allows for the time scale's
    // rounding.
    EXPECT_NEAR(0.25, static_cast<double>(WideToInt64(now.value)) / now.scale, 0.002);
    // The shape is fixed by the first fill; the quality is not.
    const AudioStreamBasicDescription f = Format();
    // Even the format already in force is refused, so it is the moment that counts and not the
    // value.
    EXPECT_EQ(kErrParam, MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio,
                                                         kMovieAudioExtractionPropertyFormat, sizeof f, &f));
    const UInt32 quality = 0x7F;
    EXPECT_EQ(kErrNone, MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio,
                                                        kMovieAudioExtractionPropertyQuality, 4, &quality));
    UInt32 back = 0;
    EXPECT_EQ(kErrNone, MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio,
                                                        kMovieAudioExtractionPropertyQuality, 4, &back, nullptr));
    EXPECT_EQ(quality, back);
    TimeRecord dura{};
    // A known property that can't be set and an unknown one have different errors, and both are
    // checked.
    EXPECT_EQ(kErrPropertyReadOnly,
              MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyDuration,
                                              sizeof dura, &dura));
    EXPECT_EQ(kErrPropertyNotSupported,
              MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio, FourCC("nope"), 4, &back, nullptr));
}

// With the discrete property set, the six channels must come out separately. The test searches for
// the pairing between ffmpeg's channels and the extraction's, so it doesn't depend on their order.
TEST_F(MovieAudioExtraction, DiscreteChannelsOfFiveOne) {
    ASSERT_NO_FATAL_FAILURE(Open("aac51.mov"));
    const UInt8 on = 1;
    ASSERT_EQ(kErrNone, MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                                        kMovieAudioExtractionPropertyDiscrete, 1, &on));
    EXPECT_EQ(6u, Format().mChannelsPerFrame);
    // A channel layout varies in length, so it is read into plain bytes with room to spare and
    // then viewed as the structure.
    std::vector<UInt8> layout(64);
    ByteCount used = 0;
    ASSERT_EQ(kErrNone, MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio,
                                                        kMovieAudioExtractionPropertyLayout, layout.size(),
                                                        layout.data(), &used));
    // The low part of the tag carries the number of channels, here 6.
    EXPECT_EQ(kSonorelChannelLayoutTag_DiscreteInOrder | 6,
              reinterpret_cast<const AudioChannelLayout*>(layout.data())->mChannelLayoutTag);
    ASSERT_NO_FATAL_FAILURE(SetFormat(Interleaved(48000, 6, true)));
    const std::vector<double> got = Float32BE(ExtractAll());
    std::vector<double> want = Float32BE(Ffmpeg(Fixture("aac51.mov"), "f32be"));
    ASSERT_EQ(24000u * 6, got.size());
    ASSERT_GE(want.size(), got.size());
    want.resize(got.size());
    // Every channel of ffmpeg's decoding is one of ours, unmixed.
    for (UInt32 c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        bool found = false;
        // Each channel of the extraction is tried in turn against channel c, and the search ends
        // at the first whose largest difference stays within 1e-4. A mixed channel would match
        // none.
        for (UInt32 d = 0; d < 6 && !found; ++d) {
            double worst = 0;
            for (size_t i = 0; i < want.size() / 6; ++i)
                worst = std::max(worst, std::fabs(want[i * 6 + c] - got[i * 6 + d]));
            found = worst <= 1e-4;
        }
        EXPECT_TRUE(found);
    }
}

// A test insert: scales every sample and reports a tail.
struct TestInsert {
    // With these defaults the insert passes sound through unchanged and adds no tail.
    float gain = 1;
    Float64 tail = 0;
    int initialized = 0;
    size_t processed = 0;
    static VYStatus Process(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 frames,
                            AudioBufferList* in, AudioBufferList* out) {
        auto* t = static_cast<TestInsert*>(refCon);
        // Each sample is scaled by itself, so it makes no difference whether a buffer holds one
        // channel or several. The smaller buffer count and the smaller byte size set the limits,
        // which keeps both reading and writing within the lists.
        for (UInt32 b = 0; b < out->mNumberBuffers && b < in->mNumberBuffers; ++b) {
            const auto* src = static_cast<const float*>(in->mBuffers[b].mData);
            auto* dst = static_cast<float*>(out->mBuffers[b].mData);
            const UInt32 n = std::min(in->mBuffers[b].mDataByteSize, out->mBuffers[b].mDataByteSize) / 4;
            for (UInt32 i = 0; i < n; ++i) dst[i] = src[i] * t->gain;
        }
        // Frames are added once per call, not per buffer, so the total doesn't depend on the
        // number of channels.
        t->processed += frames;
        return kErrNone;
    }
    // The tail is given in seconds: 0.1 lengthens 48000 Hz sound by 4800 frames. The counter lets
    // a test see that the extraction did initialize its insert.
    static VYStatus Initialize(void* refCon, Float64, UInt32, Float64* latency, Float64* tail) {
        auto* t = static_cast<TestInsert*>(refCon);
        ++t->initialized;
        *latency = 0;
        *tail = t->tail;
        return kErrNone;
    }
    // Stereo in and out, or mono (the sizes ride in the reserved words).
    VYAudioContextInsertRegistryInfo Record(bool mono = false) {
        VYAudioContextInsertRegistryInfo r{};
        // The callbacks are static and find their gain and counters through this pointer, so the
        // object must stay in place for as long as the extraction may call them.
        r.refCon = this;
        // The record holds only pointers to the layouts, so they are static and outlive this call.
        static const AudioChannelLayout stereo{kSonorelChannelLayoutTag_Stereo, 0, 0, {}};
        static const AudioChannelLayout single{kSonorelChannelLayoutTag_Mono, 0, 0, {}};
        const AudioChannelLayout* layout = mono ? &single : &stereo;
        // The layouts list no channel descriptions, the tag saying everything, so their size is
        // that of the header alone.
        r.reserved1 = static_cast<RefConType>(kSonorelChannelLayoutHeaderSize);
        r.inputLayout = layout;
        r.reserved2 = static_cast<RefConType>(kSonorelChannelLayoutHeaderSize);
        r.outputLayout = layout;
        r.process = Process;
        r.initialize = Initialize;
        return r;
    }
};

// One case checks that the insert's output is what reaches the mix, the other that a tail
// lengthens both the reported duration and the sound. The second keeps the gain at 1, so that its
// sound must still equal ffmpeg's.
TEST_F(MovieAudioExtraction, InsertsInTheMix) {
    struct Case {
        const char* name;
        bool onTrack;
        float gain;
        Float64 tail;
    } cases[] = {{"movie insert halving", false, 0.5f, 0}, {"movie insert with a tail", false, 1.0f, 0.1}};
    const std::string plain = Ffmpeg(Fixture("pcm16_48k.mov"), "f32be");
    const std::vector<double> want = Float32BE(plain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open("pcm16_48k.mov"));
        // A new insert for each case starts its counters from zero, so the checks below can't pass
        // on an earlier case's calls.
        TestInsert insert;
        insert.gain = c.gain;
        insert.tail = c.tail;
        const VYAudioContextInsertRegistryInfo r = insert.Record();
        if (c.onTrack) {
            struct {
                Track track;
                VYAudioContextInsertRegistryInfo info;
            } value{GetMovieIndTrack(movie, 1), r};
            ASSERT_EQ(kErrNone, MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio,
                                                                kMovieAudioExtractionPropertyTrackInsert,
                                                                sizeof value, &value));
        } else {
            ASSERT_EQ(kErrNone, MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio,
                                                                kMovieAudioExtractionPropertyMovieInsert, sizeof r, &r));
        }
        ASSERT_NO_FATAL_FAILURE(SetFormat(Interleaved(48000, 2, true)));
        const std::vector<double> got = Float32BE(ExtractAll());
        EXPECT_GE(insert.initialized, 1);
        EXPECT_GT(insert.processed, 0u);
        TimeRecord dura{};
        ASSERT_EQ(kErrNone, MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio,
                                                            kMovieAudioExtractionPropertyDuration, sizeof dura, &dura,
                                                            nullptr));
        const double seconds = static_cast<double>(WideToInt64(dura.value)) / dura.scale;
        // The reported duration includes the tail: 0.25 s of sound and a tail of 0.1 s make 0.35
        // s.
        EXPECT_NEAR(0.25 + c.tail, seconds, 0.002);
        // The tail lengthens the sound by its length of (here) silence.
        ASSERT_EQ(want.size() + static_cast<size_t>(std::llround(c.tail * 48000)) * 2, got.size());
        // The comparison stops at the end of the source's sound. The tail after it, 9600 samples
        // in the second case, is checked by its length alone.
        double worst = 0;
        for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::fabs(want[i] * c.gain - got[i]));
        EXPECT_LE(worst, 1e-6);
        MovieAudioExtractionEnd(x);
        x = nullptr;
        DisposeMovie(movie);
        movie = nullptr;
    }
}

// A track's insert processes that track's sound alone: silencing one track of two leaves the
// other's, sample for sample.
TEST_F(MovieAudioExtraction, TrackInsertProcessesItsTrack) {
    // The stereo track alone, as ffmpeg decodes it; the mono one alone, as the extraction mixes it.
    const std::vector<double> stereoAlone = Float32BE(Ffmpeg(Fixture("two_tracks.mov"), "f32be", "-map 0:0"));
    ASSERT_NO_FATAL_FAILURE(Open("two_tracks.mov"));
    Track mono = GetMovieIndTrack(movie, 2);
    ASSERT_EQ(kErrNone, MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                                        kMovieAudioExtractionPropertyOneTrack, sizeof mono, &mono));
    // The mono track is asked for in stereo, so that this reference has the same shape as the
    // two-track mix it is compared with.
    ASSERT_NO_FATAL_FAILURE(SetFormat(Interleaved(48000, 2, true)));
    // This reference comes from the extraction and not from ffmpeg, because the level at which one
    // channel is spread over two is the mixer's own choice.
    const std::vector<double> monoAlone = Float32BE(ExtractAll());
    MovieAudioExtractionEnd(x);
    x = nullptr;
    DisposeMovie(movie);
    movie = nullptr;
    struct Case {
        const char* name;
        SInt32 silenced;  // the index of the track whose insert scales by 0
        const std::vector<double>* want;
    } cases[] = {{"mono track silenced", 2, &stereoAlone}, {"stereo track silenced", 1, &monoAlone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open("two_tracks.mov"));
        // A gain of 0 turns the track into silence while it is still processed, so whatever
        // remains in the mix must be the other track.
        TestInsert insert;
        insert.gain = 0;
        // The property's value is the track followed by the insert's record, passed as one block.
        // The record's layout follows the track it is set on: mono for track 2, stereo for track
        // 1.
        struct {
            Track track;
            VYAudioContextInsertRegistryInfo info;
        } value{GetMovieIndTrack(movie, c.silenced), insert.Record(c.silenced == 2)};
        ASSERT_EQ(kErrNone, MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio,
                                                            kMovieAudioExtractionPropertyTrackInsert, sizeof value,
                                                            &value));
        ASSERT_NO_FATAL_FAILURE(SetFormat(Interleaved(48000, 2, true)));
        const std::vector<double> got = Float32BE(ExtractAll());
        EXPECT_GE(insert.initialized, 1);
        EXPECT_GT(insert.processed, 0u);
        ASSERT_EQ(c.want->size(), got.size());
        // Every differing sample is counted, but the position is kept only when the count was
        // still 0, so the message names the first one.
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (std::fabs((*c.want)[i] - got[i]) > 1e-6 && differ++ == 0) first = i;
        EXPECT_EQ(0u, differ) << "first at sample " << first;
        MovieAudioExtractionEnd(x);
        x = nullptr;
        DisposeMovie(movie);
        movie = nullptr;
    }
}

// The fill's own checks: buffers that cannot hold the count asked, the wrong number of buffers.
TEST_F(MovieAudioExtraction, FillRefusesShortBuffers) {
    ASSERT_NO_FATAL_FAILURE(Open("pcm16_48k.mov"));
    ASSERT_NO_FATAL_FAILURE(SetFormat(Interleaved(48000, 2, false)));
    // 400 bytes hold exactly 100 frames of 16-bit stereo at 4 bytes each.
    std::vector<UInt8> buffer(400);
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {2, 400, buffer.data()};
    UInt32 frames = 101;  // 404 bytes
    EXPECT_EQ(kErrParam, MovieAudioExtractionFillBuffer(x, &frames, &list, nullptr));
    // 0x40000001 * 4 is 0x100000004. Cut to 32 bits it would seem to fit in the 400 bytes, so the
    // refusal shows that the size is worked out in a wider type.
    frames = 0x40000001;  // wraps to 4 bytes in 32 bits
    EXPECT_EQ(kErrParam, MovieAudioExtractionFillBuffer(x, &frames, &list, nullptr));
    // Interleaved output takes one buffer. Ten frames need just 40 bytes, so the refusal here is
    // about the number of buffers and not their size.
    list.mNumberBuffers = 2;
    frames = 10;
    EXPECT_EQ(kErrParam, MovieAudioExtractionFillBuffer(x, &frames, &list, nullptr));
    // The refused calls must leave the extraction usable: the same list, put right, is filled to
    // its last byte. The null flags pointer is accepted too.
    list.mNumberBuffers = 1;
    frames = 100;
    EXPECT_EQ(kErrNone, MovieAudioExtractionFillBuffer(x, &frames, &list, nullptr));
    EXPECT_EQ(100u, frames);
    EXPECT_EQ(400u, list.mBuffers[0].mDataByteSize);
}

// The movie's sound answers, made from its tracks.
TEST_F(MovieAudioExtraction, MovieSoundSummary) {
    // two_tracks.mov holds a stereo and a mono track and answers 2 channels, so the summary takes
    // the larger count and not the sum of 3.
    struct Case {
        const char* file;
        Float64 rate;
        UInt32 channels;
        UInt32 bits;
    } cases[] = {{"pcm24_44k.mov", 44100, 2, 24}, {"pcm8_22k.mov", 22050, 1, 8}, {"two_tracks.mov", 48000, 2, 16},
                 {"mono96k.mov", 96000, 1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // These questions go to the movie itself and need no extraction, so a local movie is used
        // and disposed of in each round, and the fixture's members stay null.
        Movie m = nullptr;
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&m, Fixture(c.file).c_str(), 0));
        AudioStreamBasicDescription s{};
        EXPECT_EQ(kErrNone, VYGetMovieProperty(m, kMoviePropertyClassAudio, kMoviePropertySoundSummary, sizeof s, &s,
                                               nullptr));
        EXPECT_EQ(c.rate, s.mSampleRate);
        EXPECT_EQ(c.channels, s.mChannelsPerFrame);
        UInt32 bits = 0;
        EXPECT_EQ(kErrNone,
                  VYGetMovieProperty(m, kMoviePropertyClassAudio, kMoviePropertyLargestSampleSize, 4, &bits, nullptr));
        EXPECT_EQ(c.bits, bits);
        DisposeMovie(m);
    }
}

}  // namespace
