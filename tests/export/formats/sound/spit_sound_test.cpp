// The sound file exporter over ffmpeg's sound movies (tests/data/export/sources/): every file type
// read back by ffprobe and sox and decoded by ffmpeg against ffmpeg's own decoding of the source
// (linear PCM bit for bit, G.711 against ffmpeg's G.711 of the same samples, IMA 25 dB or more, the
// 5.1 fold within 1e-4); 'snd ' handles and sound resource files read back by our own readers;
// piecewise handle exports; the format rules; the refusals; the classic-sound hand-over; audio
// inserts; the export from the standard exporter's sound procedures.
#include "export/formats/sound/spit_sound.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "bundle/bundle.h"
#include "export/formats/sound/snd_resource.h"
#include "export/formats/sound/spit_sound_internal.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/files/aliases.h"
#include "host/files/resources.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"
#include "host/sound/sound_description.h"
#include "tests/support/requirements.h"
#include "tests/support/sound_export_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace spitsound;
using namespace sound_export_checks;

// Copies raw f32le output into floats. memcpy is used because the string's bytes have no promised
// float alignment, and the values are taken in the host's own byte order. The count rounds down,
// so 10 bytes give 2 floats and the last 2 bytes are dropped.
std::vector<float> Floats(const std::string& bytes) {
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// Signal-to-noise ratio over the length both vectors share, so a difference in length goes unseen
// here and callers compare sizes themselves. An error of 10 on samples of 1000 is a power ratio of
// 10000, or 40 dB. With no noise the division would be by zero, so 200 stands for a perfect match;
// empty input gives 200 too.
double SnrDb(const std::vector<SInt16>& reference, const std::vector<SInt16>& test) {
    double signal = 0, noise = 0;
    const size_t n = std::min(reference.size(), test.size());
    for (size_t i = 0; i < n; ++i) {
        signal += double(reference[i]) * reference[i];
        noise += (double(reference[i]) - test[i]) * (double(reference[i]) - test[i]);
    }
    return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

// The fixture owns what the helpers open: Open and Exporter add each movie and component to a
// list, and TearDown releases them. A test can therefore stop at a failed ASSERT without leaking
// them, and must not close them itself. Handles made in a test body are still the test's to
// dispose.
class SpitSound : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
        ASSERT_EQ(kErrNone, VistrelInitialize());
    }
    void TearDown() override {
        // Exporters close before the movies are disposed because an exporter can still hold an
        // audio extraction made on a movie, as the piecewise 'snd ' test shows by reading one from
        // the instance storage.
        for (ComponentInstance c : exporters) CloseComponent(c);
        for (Movie m : movies) DisposeMovie(m);
        // ClassicSoundHandOver sets this process-wide property. It is removed here, not in that
        // test, so that it also goes away after a failed ASSERT; left in place it would send the
        // exporters of later tests in the same process to their classic twins.
        VYRemoveProcessProperty(FourCC("wplx"), FourCC("snda"));
    }
    // A failure is recorded without ending the test, and null comes back. Each call opens the
    // fixture anew, so tests that loop over cases get a separate movie each time, and all of them
    // stay open until TearDown.
    Movie Open(const char* name) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, Fixture(name).c_str(), kNewMovieActive));
        if (m) movies.push_back(m);
        return m;
    }
    // The subtype must have at least four characters, since LoadBE32 reads four bytes from the
    // pointer. That is why "snd " is written with its trailing space.
    ComponentInstance Exporter(const char* subtype) {
        ComponentInstance c = nullptr;
        const OSType type = LoadBE32(reinterpret_cast<const UInt8*>(subtype));
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, type, &c));
        if (c) exporters.push_back(c);
        return c;
    }
    // Reaches the exporter's private state behind the component interface, so tests can check
    // things no public call shows, such as whether an extraction is kept or a delegate was opened.
    SpitSoundInstance* G(ComponentInstance c) {
        return static_cast<SpitSoundInstance*>(GetComponentInstanceStorage(c));
    }
    // Exports to a file named by a URL data reference, which lives just for this call. Times are
    // in the movie's time scale. A negative duration means the rest of the movie from start: 150
    // units with start 10 exports 140. That default comes from the movie's length even when a
    // track is given, so a caller exporting part of a track passes its own duration.
    VYStatus ToPath(ComponentInstance c, const std::string& path, Movie m, Track t = nullptr, TimeValue start = 0,
                    TimeValue duration = -1) {
        Handle ref = nullptr;
        EXPECT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
        const VYStatus err = MovieExportToDataRef(c, ref, FourCC("url "), m, t, start,
                                                  duration < 0 ? GetMovieDuration(m) - start : duration);
        DisposeHandle(ref);
        return err;
    }
    // A stored description of the stream (any version the kind names).
    static SoundDescriptionHandle Description(const AudioStreamBasicDescription& d, OSType kind) {
        // Works on a copy because the fill-in step writes to the description. Callers may thus
        // leave derived sizes at 0, as the IMA 4:1 tests do with bytes per packet. The handle
        // returned belongs to the caller.
        AudioStreamBasicDescription f = d;
        FillOutBasicDescriptionFieldsCompletely(&f, nullptr, 0);
        SoundDescriptionHandle h = nullptr;
        EXPECT_EQ(kErrNone, VYSoundDescriptionCreate(&f, nullptr, 0, nullptr, 0, kind, &h));
        return h;
    }
    ScopedTempDir dir;
    std::vector<ComponentInstance> exporters;
    std::vector<Movie> movies;
};

// Each file type's default output for each movie, as ffprobe and sox read it, and its samples
// against ffmpeg's own decoding of the source.
TEST_F(SpitSound, FileTypesAgainstFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("soxi"), "no soxi on the PATH");
    enum Compare { kPcm, kMuLaw };
    struct Case {
        const char* movie;
        const char* subtype;
        const char* probe;  // codec|rate|channels
        // Each format is wide enough for its source, so the comparison loses nothing: 24-bit sound
        // is decoded to s32le, since s16le would hide errors in the low 8 bits.
        const char* decode;  // ffmpeg's sample format of both sides
        Compare compare;
        // For offset.mov the 48000 bytes are s16le stereo at 4 bytes a frame: 12000 frames, or
        // 0.25 s at 48 kHz. They are put before ffmpeg's output as zero bytes, which mean silence
        // in a signed format; a row decoded as u8 would need 0x80 instead.
        size_t leadingSilence = 0;  // bytes ffmpeg leaves out before the first edit's sound
    } cases[] = {
        {"pcm16_48k.mov", "WAVE", "pcm_s16le|48000|2", "s16le", kPcm},
        {"pcm16_48k.mov", "AIFF", "pcm_s16be|48000|2", "s16le", kPcm},
        {"pcm16_48k.mov", "ULAW", "pcm_mulaw|48000|2", "mulaw", kMuLaw},
        {"pcm24_44k.mov", "WAVE", "pcm_s24le|44100|2", "s32le", kPcm},
        {"pcm24_44k.mov", "AIFF", "pcm_s24be|44100|2", "s32le", kPcm},
        {"pcm8_22k.mov", "WAVE", "pcm_u8|22050|1", "u8", kPcm},
        {"pcm8_22k.mov", "AIFF", "pcm_s8|22050|1", "u8", kPcm},
        {"pcm8_22k.mov", "ULAW", "pcm_mulaw|22050|1", "mulaw", kMuLaw},
        {"offset.mov", "WAVE", "pcm_s16le|48000|2", "s16le", kPcm, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " " + c.subtype);
        Movie m = Open(c.movie);
        ComponentInstance x = Exporter(c.subtype);
        const std::string out = dir.Join(std::string(c.subtype) + "_" + c.movie + ".out");
        ASSERT_EQ(kErrNone, ToPath(x, out, m));
        EXPECT_EQ(c.probe, Probe(out));
        const std::string probe = c.probe;
        // Cuts the rate from between the first and last bar. In "pcm_s16le|48000|2" the bars are
        // at 9 and 15, so 15 - 9 - 1 = 5 characters are taken from position 10, "48000". The
        // channel count is what follows the last bar. One expected string thus serves both ffprobe
        // and soxi.
        const std::string rate = probe.substr(probe.find('|') + 1, probe.rfind('|') - probe.find('|') - 1);
        EXPECT_EQ(rate, Soxi(out, "-r"));
        EXPECT_EQ(probe.substr(probe.rfind('|') + 1), Soxi(out, "-c"));
        // ffmpeg's source duration is the movie's; a G.711 round trip of its own samples is exact.
        const std::string ours = Ffmpeg(out, std::string("-f ") + c.decode);
        const std::string theirs =
            std::string(c.leadingSilence, '\0') + Ffmpeg(Fixture(c.movie), std::string("-f ") + c.decode);
        EXPECT_FALSE(ours.empty());
        // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes; EXPECT_EQ would
        // dump the raw sample bytes into the log.
        EXPECT_TRUE(ours == theirs) << ours.size() << " bytes against " << theirs.size();
    }
}

// AIFF-C with IMA 4:1 (a constant-bit-rate format the rules keep) from a set sample description.
TEST_F(SpitSound, AifcIma4WithinTwentyFiveDecibels) {
    Movie m = Open("pcm16_48k.mov");
    ComponentInstance x = Exporter("AIFF");
    // Bytes per packet, bytes per frame and bits stay 0, with 64 frames a packet and 2 channels
    // given. Description fills in what follows from these; an IMA 4:1 packet is 34 bytes a
    // channel, so 68 here.
    AudioStreamBasicDescription ima{48000, kSonorelFormatIMA4, 0, 0, 64, 0, 2, 0, 0};
    SoundDescriptionHandle d = Description(ima, kSoundDescriptionKindVersion1);
    ASSERT_EQ(kErrNone, MovieExportSetSampleDescription(x, d, FourCC("soun")));
    DisposeHandle(d);
    const std::string out = dir.Join("ima4.aifc");
    ASSERT_EQ(kErrNone, ToPath(x, out, m));
    EXPECT_EQ("adpcm_ima_qt|48000|2", Probe(out));
    const auto ours = Shorts(Ffmpeg(out, "-f s16le"));
    const auto theirs = Shorts(Ffmpeg(Fixture("pcm16_48k.mov"), "-f s16le"));
    // Packets are whole, so the export may decode to more than the source: 12000 frames need 188
    // packets of 64, which hold 12032 frames. The extra frames are allowed, missing ones are not,
    // and SnrDb then looks at the shared length alone.
    ASSERT_GE(ours.size(), theirs.size());
    EXPECT_GE(SnrDb(theirs, ours), 25.0);
}

// The 5.1 AAC movie folded to stereo 32-bit float on the high-resolution path: within 1e-4 of
// ffmpeg's own fold.
TEST_F(SpitSound, FiveOneFoldedToStereoFloat) {
    Movie m = Open("aac51.mov");
    ComponentInstance x = Exporter("AIFF");
    const Boolean on = true;
    // 'hrau' is a one-byte Boolean, hence the size of 1. Without it the classic path would be
    // taken, where the 5.1 movie already counts as 2 channels (see the aac51.mov rows of
    // InputDescription).
    ASSERT_EQ(kErrNone, VYSetComponentProperty(x, kMovieExportPropertyClass, FourCC("hrau"), 1, &on));
    AudioStreamBasicDescription f{48000, kSonorelFormatLinearPCM,
                                  kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked,
                                  8, 1, 8, 2, 32, 0};
    SoundDescriptionHandle d = Description(f, kSoundDescriptionKindVersion2);
    ASSERT_EQ(kErrNone, MovieExportSetSampleDescription(x, d, FourCC("soun")));
    DisposeHandle(d);
    const std::string out = dir.Join("fold.aifc");
    ASSERT_EQ(kErrNone, ToPath(x, out, m));
    EXPECT_EQ("pcm_f32be|48000|2", Probe(out));
    const auto ours = Floats(Ffmpeg(out, "-f f32le"));
    const auto theirs = Floats(Ffmpeg(Fixture("aac51.mov"), "-ac 2 -f f32le"));
    // ffmpeg decodes the last AAC packet whole, past the movie's end.
    ASSERT_EQ(24000u * 2, ours.size());
    // Has to be an ASSERT: the loop below indexes ffmpeg's samples by our count, and would read
    // past their end if they were fewer.
    ASSERT_GE(theirs.size(), ours.size());
    double worst = 0;
    // Both sides are interleaved left and right in the same order, so one index compares matching
    // channels. The largest single error is kept rather than an average, so one bad sample is
    // enough to fail.
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, double(std::fabs(ours[i] - theirs[i])));
    EXPECT_LE(worst, 1e-4);
}

// 'snd ' handles: one export of the whole movie, and two consecutive halves that continue the
// same extraction and together hold the same samples; a gap seeks.
TEST_F(SpitSound, SndHandlesPiecewise) {
    Movie m = Open("pcm16_48k.mov");
    // The half is an integer division, so the second export asks for whole - half and not for half
    // again. With a duration of 151 the parts are 75 and 76, and no unit at the end is lost.
    const TimeValue whole = GetMovieDuration(m), half = whole / 2;
    // Parses a 'snd ' handle and returns its sample bytes, from the data offset ParseSnd reports
    // to the end of the handle. The new empty handle receives the sound description, which is not
    // needed here. The frame count goes to the caller, who can check it against the bytes.
    auto samples = [](Handle h, SInt32* frames) {
        SoundDescriptionHandle d = NewHandle(0);
        SInt32 header = 0, data = 0, bpp = 0, fpp = 0;
        EXPECT_EQ(kErrNone, ParseSnd(h, d, &header, &data, frames, &bpp, &fpp, false));
        DisposeHandle(d);
        return std::string(*h + data, *h + GetHandleSize(h));
    };
    ComponentInstance one = Exporter("snd ");
    Handle all = NewHandle(0);
    ASSERT_EQ(kErrNone, MovieExportToHandle(one, all, m, nullptr, 0, whole));
    SInt32 frames = 0;
    const std::string expected = samples(all, &frames);
    // 12000 frames are a quarter of a second at 48 kHz.
    EXPECT_EQ(12000, frames);
    // ffmpeg's big-endian decoding is what a 16-bit 'snd ' resource holds.
    EXPECT_EQ(Ffmpeg(Fixture("pcm16_48k.mov"), "-f s16be"), expected);

    ComponentInstance two = Exporter("snd ");
    Handle first = NewHandle(0), second = NewHandle(0), third = NewHandle(0);
    ASSERT_EQ(kErrNone, MovieExportToHandle(two, first, m, nullptr, 0, half));
    // The first export ended before the movie did, so the instance has to keep its extraction for
    // a following piece. The next lines remember that extraction and expect the second half to use
    // the same one.
    EXPECT_TRUE(G(two)->piecewise);
    MovieAudioExtractionRef extraction = G(two)->extraction;
    ASSERT_EQ(kErrNone, MovieExportToHandle(two, second, m, nullptr, half, whole - half));
    EXPECT_EQ(extraction, G(two)->extraction);  // no new extraction
    SInt32 a = 0, b = 0;
    EXPECT_EQ(expected, samples(first, &a) + samples(second, &b));
    EXPECT_EQ(frames, a + b);
    // A start more than 5 units away from the last end: the extraction seeks there.
    ASSERT_EQ(kErrNone, MovieExportToHandle(two, third, m, nullptr, 10, half));
    SInt32 c = 0;
    const std::string moved = samples(third, &c);
    // Turns 10 movie units into a byte offset in the whole export: units to frames, then 4 bytes
    // for each 16-bit stereo frame. Multiplying before dividing keeps the integer result exact.
    // With a time scale of 600 it is 10 * 48000 / 600 = 800 frames, or 3200 bytes.
    const size_t skip = static_cast<size_t>(10) * 48000 / GetMovieTimeScale(m) * 4;
    EXPECT_EQ(expected.substr(skip, moved.size()), moved);
    DisposeHandle(all);
    DisposeHandle(first);
    DisposeHandle(second);
    DisposeHandle(third);
}

// A sound resource file: 'snd ' 128 named after the file, read by our resource manager.
TEST_F(SpitSound, SoundResourceFile) {
    Movie m = Open("pcm8_22k.mov");
    ComponentInstance x = Exporter("sfil");
    const std::string path = dir.Join("tone.sfil");
    AliasHandle alias = nullptr;
    // Nothing exists at this path yet, so the alias is built from the path's text. An FSRef refers
    // to an existing file, which is why the one below is made after the export has written it.
    NewAliasMinimalFromFullPath(static_cast<SInt16>(path.size()), path.c_str(), nullptr, nullptr, &alias);
    ASSERT_NE(nullptr, alias);
    ASSERT_EQ(kErrNone, MovieExportToDataRef(x, reinterpret_cast<Handle>(alias), FourCC("alis"), m, nullptr, 0,
                                             GetMovieDuration(m)));
    DisposeHandle(reinterpret_cast<Handle>(alias));
    FSRef ref{};
    ASSERT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
    // The resource calls take an FSSpec, so the path goes through an FSRef to reach one. The same
    // FSSpec serves both ways of opening the file in this test.
    FSSpec spec{};
    ASSERT_EQ(kErrNone, FSMakeFSSpecFromRef(&ref, &spec));
    SInt16 file = kResFileNotOpened;
    ASSERT_EQ(kErrNone, RMOpenResourceFile(&spec, &file));
    Size size = 0;
    Handle sound = nullptr;
    // This handle is still read after the resource file closes, and the test disposes it. The one
    // from Get1Resource further down is treated differently: it belongs to its open file and is
    // not disposed here.
    ASSERT_EQ(kErrNone, RMGetResource(file, FourCC("snd "), 128, &size, &sound));
    RMCloseResourceFile(file);
    SoundDescriptionHandle d = NewHandle(0);
    SInt32 header = 0, data = 0, frames = 0, bpp = 0, fpp = 0;
    ASSERT_EQ(kErrNone, ParseSnd(sound, d, &header, &data, &frames, &bpp, &fpp, false));
    // In a sound description the four-character format follows the 4-byte size, hence offset 4,
    // stored big-endian. 'raw ' is unsigned 8-bit sound, which is why the samples are then
    // compared with ffmpeg's u8 decoding.
    EXPECT_EQ(FourCC("raw "), LoadBE32(reinterpret_cast<UInt8*>(*d) + 4));
    EXPECT_EQ(Ffmpeg(Fixture("pcm8_22k.mov"), "-f u8"), std::string(*sound + data, *sound + GetHandleSize(sound)));
    DisposeHandle(d);
    DisposeHandle(sound);
    // Resource files open by name too: the one just made holds the resource under the file's name.
    const SInt16 opened = FSpOpenResFile(&spec, 1);
    ASSERT_NE(kResFileNotOpened, opened);
    const SInt16 keep = CurResFile();
    // Get1Resource searches the current resource file alone, so the new file has to be made
    // current first. Otherwise a 'snd ' 128 could be missed, or found in some other open file.
    UseResFile(opened);
    Handle r = Get1Resource(FourCC("snd "), 128);
    ASSERT_NE(nullptr, r);
    SInt16 id = 0;
    OSType type = 0;
    Str255 name{};
    GetResInfo(r, &id, &type, name);
    // The name is a Pascal string: name[0] holds the length, 9 for "tone.sfil", and the text
    // starts at name + 1. Its length must come from that byte, not from a terminator.
    EXPECT_EQ("tone.sfil", std::string(reinterpret_cast<char*>(name + 1), name[0]));
    CloseResFile(opened);
    UseResFile(keep);
}

// The format rules on stream descriptions, per file type.
TEST(SpitSoundRules, FittedToFileType) {
    constexpr UInt32 F = kSonorelFormatFlagIsFloat, BE = kSonorelFormatFlagIsBigEndian,
                     S = kSonorelFormatFlagIsSignedInteger, P = kSonorelFormatFlagIsPacked;
    // A row gives the description going in and the one expected out of the rules. They are called
    // directly, with no component or movie, so a failure here points to the rules and not to an
    // export.
    struct Case {
        const char* name;
        OSType fileType;
        OSType format;
        UInt32 flags, bits, channels;
        OSType outFormat;
        // The packet size has to follow the other changes, or readers would step through the file
        // wrongly. "WAVE 6-ch 24-bit" goes in at 6 * 3 = 18 bytes a packet and must come out at 2
        // * 3 = 6.
        UInt32 outFlags, outBits, outChannels, outBytesPerPacket;
        // Whether the input's channel layout must be left behind. Six channels folded to two is
        // the plain case, as a six-channel layout no longer fits. The count alone does not decide
        // it: the "WAVE ima4" row stays at 2 channels and still expects true.
        bool dropLayout;
    } cases[] = {
        {"WAVE 6-ch 24-bit", FourCC("WAVE"), FourCC("lpcm"), S | P, 24, 6, FourCC("lpcm"), 12, 24, 2, 6, true},
        {"WAVE float 32", FourCC("WAVE"), FourCC("lpcm"), F | P, 32, 2, FourCC("lpcm"), 12, 32, 2, 8, false},
        {"WAVE 12-bit", FourCC("WAVE"), FourCC("lpcm"), S | P, 12, 1, FourCC("lpcm"), 8, 8, 1, 1, false},
        {"WAVE ima4", FourCC("WAVE"), FourCC("ima4"), 0, 0, 2, FourCC("lpcm"), 12, 16, 2, 4, true},
        {"AIFF float 32", FourCC("AIFF"), FourCC("lpcm"), F | P, 32, 2, FourCC("lpcm"), 11, 32, 2, 8, false},
        {"AIFF float 64", FourCC("AIFF"), FourCC("lpcm"), F | P, 64, 2, FourCC("lpcm"), 11, 64, 2, 16, false},
        {"AIFF int 32", FourCC("AIFF"), FourCC("lpcm"), S | P, 32, 2, FourCC("lpcm"), 14, 32, 2, 8, false},
        {"AIFF 6-ch kept", FourCC("AIFF"), FourCC("lpcm"), S | P, 16, 6, FourCC("lpcm"), 14, 16, 6, 12, false},
        {"AIFF ima4 kept", FourCC("AIFF"), FourCC("ima4"), 0, 0, 2, FourCC("ima4"), 0, 0, 2, 68, false},
        {"AIFF AAC (varies)", FourCC("AIFF"), FourCC("aac "), 0, 0, 2, FourCC("lpcm"), 14, 16, 2, 4, false},
        {"ULAW ima4", FourCC("ULAW"), FourCC("ima4"), 0, 0, 2, FourCC("ulaw"), 0, 0, 2, 2, false},
        {"ULAW alaw kept", FourCC("ULAW"), FourCC("alaw"), 0, 8, 1, FourCC("alaw"), 0, 8, 1, 1, false},
        {"ULAW 24-bit", FourCC("ULAW"), FourCC("lpcm"), S | P | BE, 24, 2, FourCC("lpcm"), 14, 16, 2, 4, false},
        {"ULAW 8-bit", FourCC("ULAW"), FourCC("lpcm"), S | P, 8, 1, FourCC("lpcm"), 10, 8, 1, 1, false},
        {"sfil 8-bit signed", FourCC("sfil"), FourCC("lpcm"), S | P, 8, 1, FourCC("lpcm"), P, 8, 1, 1, false},
        {"sfil 24-bit", FourCC("sfil"), FourCC("lpcm"), S | P | BE, 24, 2, FourCC("lpcm"), S | P | BE, 16, 2, 4, false},
        {"snd  AAC", FourCC("snd "), FourCC("aac "), 0, 0, 6, FourCC("lpcm"), 14, 16, 2, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStreamBasicDescription d{};
        d.mSampleRate = 48000;
        d.mFormatID = c.format;
        d.mFormatFlags = c.flags;
        d.mBitsPerChannel = c.bits;
        d.mChannelsPerFrame = c.channels;
        // PCM has one frame a packet, IMA 4:1 has 64 and AAC 1024. The last 1 covers the G.711
        // rows, where a packet is also a single frame.
        d.mFramesPerPacket = c.format == FourCC("lpcm") ? 1 : c.format == FourCC("ima4") ? 64 : c.format == FourCC("aac ") ? 1024 : 1;
        // PCM packets are channels * bits / 8 in whole bytes, so 24-bit stereo gives 6, and 12-bit
        // mono gives 12 / 8 = 1. IMA 4:1 takes 34 bytes a channel and G.711 one. AAC is 0, the
        // mark of packets whose size varies, which is what the rule in the "AIFF AAC (varies)" row
        // depends on.
        d.mBytesPerPacket = c.format == FourCC("lpcm")   ? c.channels * c.bits / 8
                            : c.format == FourCC("ima4") ? 34 * c.channels
                            : c.format == FourCC("aac ") ? 0
                                                 : c.channels;
        // Reset for each row, so an expected true has to come from this call and cannot be left
        // over from the row before.
        bool dropLayout = false, dropCookie = false;
        AdjustBasicDescriptionForFileType(c.fileType, &d, &dropLayout, &dropCookie);
        EXPECT_EQ(c.outFormat, d.mFormatID);
        EXPECT_EQ(c.outFlags, d.mFormatFlags);
        EXPECT_EQ(c.outBits, d.mBitsPerChannel);
        EXPECT_EQ(c.outChannels, d.mChannelsPerFrame);
        EXPECT_EQ(c.outBytesPerPacket, d.mBytesPerPacket);
        EXPECT_EQ(c.dropLayout, dropLayout);
    }
}

// The sizes a 32-bit header can state: the export stops before the samples pass them.
TEST(SpitSoundRules, HeaderSizeLimit) {
    EXPECT_TRUE(SoundDataFitsHeader(44, 0, 16384));
    // These two lines fix the exact edge. Here header, data and next chunk add up to UINT32_MAX -
    // 1, which fits. In the next call they add up to UINT32_MAX itself, which is already refused.
    EXPECT_TRUE(SoundDataFitsHeader(44, UINT32_MAX - 44 - 16384 - 1, 16384));
    EXPECT_FALSE(SoundDataFitsHeader(44, UINT32_MAX - 44 - 16384, 16384));
    // The sum must be made in more than 32 bits. In 32 bits, 24 + UINT32_MAX + 1 would wrap round
    // to 24 and seem to fit.
    EXPECT_FALSE(SoundDataFitsHeader(24, UINT32_MAX, 1));
    // A chunk of 2^32 bytes would become 0 if it were cut to 32 bits, so its size has to be taken
    // as a 64-bit value as well.
    EXPECT_FALSE(SoundDataFitsHeader(0, 0, UINT64_C(1) << 32));
}

TEST_F(SpitSound, Refusals) {
    Movie m = Open("jpeg10.mov");  // video only
    Movie sound = Open("pcm16_48k.mov");
    ComponentInstance wave = Exporter("WAVE");
    ComponentInstance snd = Exporter("snd ");
    // Starts as true so that the first false must have been written by the call. An unfit movie is
    // no error for MovieExportValidate: the status stays kErrNone and the answer is in the flag.
    Boolean valid = true;
    EXPECT_EQ(kErrNone, MovieExportValidate(wave, m, nullptr, &valid));
    EXPECT_FALSE(valid);
    EXPECT_EQ(kErrNone, MovieExportValidate(wave, sound, nullptr, &valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ(kErrNone, MovieExportValidate(wave, m, GetMovieIndTrack(m, 1), &valid));
    EXPECT_FALSE(valid);
    // Exports of no sound track, and of a start past the track.
    EXPECT_EQ(kErrInvalidTrack, ToPath(wave, dir.Join("none.wav"), m));
    Track t = GetMovieIndTrack(sound, 1);
    // A start equal to the track's duration is already too late, since the track's sound ends just
    // before that time. The duration of 10 is passed explicitly, because ToPath's default would be
    // worked out from the movie.
    EXPECT_EQ(kErrInvalidTime, ToPath(wave, dir.Join("late.wav"), sound, t, GetTrackDuration(t), 10));
    // The track here comes from the video movie, while the movie being exported is the one with
    // sound.
    EXPECT_EQ(kErrInvalidTrack, ToPath(wave, dir.Join("other.wav"), sound, GetMovieIndTrack(m, 1)));
    // The resource forms given a file's reference (not an alias, not a handle): refused, no file made.
    for (const char* form : {"sfil", "snd "}) {
        const std::string path = dir.Join("nothing.sfil");
        EXPECT_EQ(kErrParam, ToPath(Exporter(form), path, sound));
        EXPECT_NE(0, access(path.c_str(), F_OK));
    }
    Handle h = NewHandle(0);
    // The WAVE exporter writes to data references only here; of the file types in this test file,
    // the handle form is exercised with 'snd '.
    EXPECT_EQ(kErrParam, MovieExportToHandle(wave, h, sound, nullptr, 0, 100));
    DisposeHandle(h);
    // Properties and the data source.
    Boolean value = 0;
    ByteCount used = 0;
    // Two different refusals: a known property asked for with the wrong size (0 for the one-byte
    // 'hrau'), and a property the exporter does not have at all.
    EXPECT_EQ(kErrPropertySizeMismatch,
              VYGetComponentProperty(wave, kMovieExportPropertyClass, FourCC("hrau"), 0, &value, &used));
    EXPECT_EQ(kErrPropertyNotSupported,
              VYGetComponentProperty(wave, kMovieExportPropertyClass, FourCC("nope"), 4, &value, &used));
    AudioTrackInsertInfo info{};
    // For 'regt' the caller names the track in the structure before asking. The track is a valid
    // one, but no insert has been registered for it, so the answer is an error and not an empty
    // record.
    info.track = t;
    EXPECT_EQ(kErrInvalidTrack, VYGetComponentProperty(wave, kMovieExportPropertyClass, FourCC("regt"), sizeof info,
                                                       &info, &used));
    // 'regm' read back: the user data and procedures as set, no layouts.
    VYAudioContextInsertRegistryInfo set{}, got{};
    // Any address that can be recognised again would do for refCon. The procedure is a lambda
    // without captures, which converts to a plain function pointer. It is never run, as the test
    // compares just the pointers.
    set.refCon = &set;
    set.process = [](void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, AudioBufferList*,
                     AudioBufferList*) -> VYStatus { return kErrNone; };
    ASSERT_EQ(kErrNone, VYSetComponentProperty(wave, kMovieExportPropertyClass, FourCC("regm"), sizeof set, &set));
    ASSERT_EQ(kErrNone, VYGetComponentProperty(wave, kMovieExportPropertyClass, FourCC("regm"), sizeof got, &got,
                                               &used));
    EXPECT_EQ(set.refCon, got.refCon);
    EXPECT_EQ(set.process, got.process);
    EXPECT_EQ(nullptr, got.inputLayout);
    EXPECT_EQ(sizeof got, used);
    auto data = [](void*, SourceDataRequest*) -> VYStatus { return kErrEOF; };
    SInt32 id = 0;
    // An exporter accepts sound sources only, and one of them: 'vide' is refused, the first 'soun'
    // gets id 1 and a second 'soun' is refused. The refused 'vide' call must not use up the place,
    // or the next line would fail. The data procedure is never called, since no export follows.
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(wave, FourCC("vide"), 600, &id, nullptr, data, nullptr));
    EXPECT_EQ(kErrNone, MovieExportAddDataSource(wave, FourCC("soun"), 600, &id, nullptr, data, nullptr));
    EXPECT_EQ(1, id);
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(wave, FourCC("soun"), 600, &id, nullptr, data, nullptr));
    // A sample description of another media, and the 'snd ' exporter's normalising of 16-bit 'raw '.
    AudioStreamBasicDescription s16{22050, kSonorelFormatLinearPCM, kSonorelFormatFlagIsSignedInteger |
                                    kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked, 2, 1, 2, 1, 16, 0};
    SoundDescriptionHandle d = Description(s16, kSoundDescriptionKindVersion1);
    EXPECT_EQ(kErrMediaTypesDontMatch, MovieExportSetSampleDescription(wave, d, FourCC("vide")));
    // Overwrites the format code in an otherwise valid 16-bit description, giving 'raw ' with 16
    // bits. The exporter corrects the caller's own handle, which is why the same handle is read
    // again after the call and must then say 'twos'.
    StoreBE32(reinterpret_cast<UInt8*>(*d) + 4, FourCC("raw "));
    EXPECT_EQ(kErrNone, MovieExportSetSampleDescription(snd, d, FourCC("soun")));
    EXPECT_EQ(FourCC("twos"), LoadBE32(reinterpret_cast<UInt8*>(*d) + 4));
    DisposeHandle(d);
    OSType extension = 0;
    EXPECT_EQ(kErrNone, MovieExportGetFileNameExtension(wave, &extension));
    // The extension is returned as a four-character code, so the three letters are padded with a
    // space.
    EXPECT_EQ(FourCC("wav "), extension);
    EXPECT_EQ(static_cast<VYStatus>(kSpitSoundVersion), GetComponentVersion(wave));
}

// With 'wplx'/'snda' bit 0x2 every call but Open and Close goes to the 'spt1' twin; without one
// Open fails after its message.
TEST_F(SpitSound, ClassicSoundHandOver) {
    const UInt32 classic = 2;
    // Must be set before the exporter is opened, because the twin is opened along with it: the
    // delegate is expected right after Exporter returns.
    ASSERT_EQ(kErrNone, VYSetProcessProperty(FourCC("wplx"), FourCC("snda"), 4, &classic));
    Movie m = Open("pcm16_48k.mov");
    ComponentInstance snd = Exporter("snd ");
    ASSERT_NE(nullptr, G(snd)->delegate);
    ComponentDescription twin{};
    ASSERT_EQ(kErrNone, GetComponentInfo(G(snd)->delegate, &twin, nullptr, nullptr, nullptr));
    // The twin has its own component type but the same subtype, so each file type has a separate
    // classic counterpart.
    EXPECT_EQ(kClassicMovieExportType, twin.componentType);
    EXPECT_EQ(FourCC("snd "), twin.componentSubType);
    Handle h = NewHandle(0);
    ASSERT_EQ(kErrNone, MovieExportToHandle(snd, h, m, nullptr, 0, GetMovieDuration(m)));
    SoundDescriptionHandle d = NewHandle(0);
    SInt32 header = 0, data = 0, frames = 0, bpp = 0, fpp = 0;
    ASSERT_EQ(kErrNone, ParseSnd(h, d, &header, &data, &frames, &bpp, &fpp, false));
    EXPECT_EQ(12000, frames);
    // The twin's mix-down of the one track is ffmpeg's big-endian decoding of it.
    EXPECT_TRUE(Ffmpeg(Fixture("pcm16_48k.mov"), "-f s16be") == std::string(*h + data, *h + GetHandleSize(h)));
    DisposeHandle(h);
    DisposeHandle(d);
}

// A movie insert registered through 'regm' halves what is written; one with a tail lengthens it.
TEST_F(SpitSound, MovieInsert) {
    // One structure is both the insert's settings and its callbacks. Its address travels as
    // refCon, and the static functions cast it back, so the object has to stay alive until the
    // export is done.
    struct Insert {
        float gain;
        Float64 tail;
        static VYStatus Process(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                AudioBufferList* in, AudioBufferList* out) {
            auto* t = static_cast<Insert*>(refCon);
            // Bounded by both buffer lists, and the sample count below by the smaller of the two
            // buffers, so the insert neither reads nor writes past either side. The sizes are in
            // bytes, hence the division by 4 for floats.
            for (UInt32 b = 0; b < out->mNumberBuffers && b < in->mNumberBuffers; ++b) {
                const auto* src = static_cast<const float*>(in->mBuffers[b].mData);
                auto* dst = static_cast<float*>(out->mBuffers[b].mData);
                const UInt32 n = std::min(in->mBuffers[b].mDataByteSize, out->mBuffers[b].mDataByteSize) / 4;
                for (UInt32 i = 0; i < n; ++i) dst[i] = src[i] * t->gain;
            }
            return kErrNone;
        }
        // Reports the insert's latency and tail in seconds. The tail is how long it goes on
        // sounding after its input ends, and the export has to write that much more.
        static VYStatus Initialize(void* refCon, Float64, UInt32, Float64* latency, Float64* tail) {
            *latency = 0;
            *tail = static_cast<Insert*>(refCon)->tail;
            return kErrNone;
        }
    };
    // Static, because the registration below holds a pointer to it and not the layout itself. The
    // layout is given by its tag alone, with no channel descriptions after it.
    static const AudioChannelLayout stereo{kSonorelChannelLayoutTag_Stereo, 0, 0, {}};
    const auto plain = Shorts(Ffmpeg(Fixture("pcm16_48k.mov"), "-f s16le"));
    for (const Insert& setting : {Insert{0.5f, 0}, Insert{1.0f, 0.1}}) {
        SCOPED_TRACE(setting.gain);
        // A copy that can be changed: setting is a const reference, and its address would not
        // convert to the void* of refCon.
        Insert insert = setting;
        Movie m = Open("pcm16_48k.mov");
        ComponentInstance x = Exporter("WAVE");
        VYAudioContextInsertRegistryInfo r{};
        r.refCon = &insert;
        // The size in bytes of the layout that follows. The header size is enough because the
        // stereo layout carries no channel descriptions. The output layout gets its size in the
        // same way.
        r.reserved1 = static_cast<RefConType>(kSonorelChannelLayoutHeaderSize);
        r.inputLayout = &stereo;
        r.reserved2 = static_cast<RefConType>(kSonorelChannelLayoutHeaderSize);
        r.outputLayout = &stereo;
        r.process = Insert::Process;
        r.initialize = Insert::Initialize;
        ASSERT_EQ(kErrNone, VYSetComponentProperty(x, kMovieExportPropertyClass, FourCC("regm"), sizeof r, &r));
        const std::string out = dir.Join("insert.wav");
        // Both rounds write to the same name. Without this, a second export that wrote nothing
        // could be judged by the first round's file.
        std::remove(out.c_str());
        ASSERT_EQ(kErrNone, ToPath(x, out, m));
        const auto ours = Shorts(Ffmpeg(out, "-f s16le"));
        if (setting.tail == 0) {
            ASSERT_EQ(plain.size(), ours.size());
            int worst = 0;
            // Integer division drops the half, while the export may round it: -3 halves to -1 here
            // and could be written as -2. A difference of 1 is therefore accepted.
            for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(plain[i] / 2 - ours[i]));
            EXPECT_LE(worst, 1);
        } else {
            // A tail of 0.1 s at 48 kHz is 4800 frames, or 9600 samples in stereo, on top of the
            // unchanged length.
            EXPECT_EQ(plain.size() + 2 * 4800, ours.size());
        }
    }
}

// The standard exporter's sound procedures fed to the export from procedures give the movie
// export's samples; a client's source of packets that vary is refused.
TEST_F(SpitSound, FromProcedures) {
    Movie m = Open("pcm16_48k.mov");
    // Two exporters work together here. The 'MooV' one supplies procedures that read the movie's
    // sound, and the WAVE one calls them and writes the file, never being given the movie itself.
    ComponentInstance standard = Exporter("MooV");
    ComponentInstance x = Exporter("WAVE");
    const Boolean on = true;
    // Both ends are put on the high-resolution path. ClassicFromProcedures leaves both off it and
    // gets sound at 44.1 kHz, not at the movie's rate.
    ASSERT_EQ(kErrNone, VYSetComponentProperty(standard, kMovieExportPropertyClass, FourCC("hrau"), 1, &on));
    ASSERT_EQ(kErrNone, VYSetComponentProperty(x, kMovieExportPropertyClass, FourCC("hrau"), 1, &on));
    VYTimeScale scale = 0;
    SourcePropertyProc prop = nullptr;
    SourceDataProc data = nullptr;
    void* refCon = nullptr;
    ASSERT_EQ(kErrNone, MovieExportNewGetDataAndPropertiesProcs(standard, FourCC("soun"), &scale, m, nullptr, 0,
                                                                GetMovieDuration(m), &prop, &data, &refCon));
    SInt32 id = 0;
    ASSERT_EQ(kErrNone, MovieExportAddDataSource(x, FourCC("soun"), scale, &id, prop, data, refCon));
    // The output: 16-bit little-endian stereo at the movie's rate.
    AudioStreamBasicDescription s16{48000, kSonorelFormatLinearPCM, kSonorelFormatFlagIsSignedInteger |
                                    kSonorelFormatFlagIsPacked, 4, 1, 4, 2, 16, 0};
    SoundDescriptionHandle d = Description(s16, kSoundDescriptionKindVersion2);
    ASSERT_EQ(kErrNone, MovieExportSetSampleDescription(x, d, FourCC("soun")));
    DisposeHandle(d);
    const std::string out = dir.Join("procs.wav");
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &ref));
    EXPECT_EQ(kErrNone, MovieExportFromProceduresToDataRef(x, ref, FourCC("url ")));
    DisposeHandle(ref);
    // The procedures and their refCon go back to the exporter that made them, and only after the
    // export, which calls them while it runs.
    MovieExportDisposeGetDataAndPropertiesProcs(standard, prop, data, refCon);
    EXPECT_EQ("pcm_s16le|48000|2", Probe(out));
    EXPECT_EQ(Ffmpeg(Fixture("pcm16_48k.mov"), "-f s16le"), Ffmpeg(out, "-f s16le"));

    // A client's AAC source: its packets have no fixed size to count them by.
    struct Client {
        SoundDescriptionHandle description;
        std::vector<UInt8> bytes = std::vector<UInt8>(400);
        static VYStatus Data(void* refCon, SourceDataRequest* r) {
            auto* c = static_cast<Client*>(refCon);
            if (r->requestedTime > 0) return kErrEOF;
            r->dataPtr = reinterpret_cast<Ptr>(c->bytes.data());
            r->dataSize = static_cast<UInt32>(c->bytes.size());
            r->description = c->description;
            r->descriptionType = FourCC("soun");
            r->descriptionSeed = 1;
            r->actualSampleCount = 1;
            return kErrNone;
        }
    } client;
    // Bytes per packet is 0 because AAC packets vary in size; just the 1024 frames a packet are
    // fixed.
    AudioStreamBasicDescription aac{48000, kSonorelFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0};
    client.description = Description(aac, kSoundDescriptionKindVersion2);
    ComponentInstance y = Exporter("WAVE");
    ASSERT_EQ(kErrNone, VYSetComponentProperty(y, kMovieExportPropertyClass, FourCC("hrau"), 1, &on));
    ASSERT_EQ(kErrNone, MovieExportAddDataSource(y, FourCC("soun"), 48000, &id, nullptr, Client::Data, &client));
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(dir.Join("vbr.wav").c_str(), &ref));
    EXPECT_EQ(kErrParam, MovieExportFromProceduresToDataRef(y, ref, FourCC("url ")));
    DisposeHandle(ref);
    DisposeHandle(client.description);
}

}  // namespace

namespace {

// `vistrel export IN OUT --format SUBTYPE` reaches the sound file exporters; with the process
// property 'snda' bit 0x2 and no classic twin of that subtype, the export is refused.
TEST(SpitSoundTool, ExportsByFormat) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    // No fixture is used, as the exports run in the tool's own process. A process property given
    // on its command line therefore ends with that run and cannot reach other tests.
    ScopedTempDir dir;
    const std::string in = Fixture("pcm16_48k.mov");
    struct Case {
        const char* format;
        const char* name;
        const char* probe;
    } cases[] = {{"WAVE", "a.wav", "pcm_s16le|48000|2"},
                 {"AIFF", "a.aif", "pcm_s16be|48000|2"},
                 {"ULAW", "a.au", "pcm_mulaw|48000|2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string out = dir.Join(c.name);
        const ToolRun run = RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out) + " --format " + c.format);
        EXPECT_EQ(0, run.status);
        EXPECT_EQ(c.probe, Probe(out));
    }
    // Without --format the exporter is the one whose extension the output has.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("by extension ") + c.name);
        // The prefix keeps these outputs apart from the files of the loop above, so a run that
        // wrote nothing cannot pass on an older file.
        const std::string out = dir.Join(std::string("ext_") + c.name);
        EXPECT_EQ(0, RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(out)).status);
        EXPECT_EQ(c.probe, Probe(out));
    }
    // Saved settings: the audio component's container written by one run and applied by another.
    const std::string settings = dir.Join("wave.settings");
    ASSERT_EQ(0, RunVistrel("export --settings-only --format WAVE --save-settings " + ShellQuoted(settings)).status);
    const std::string again = dir.Join("settings.wav");
    EXPECT_EQ(0, RunVistrel("export " + ShellQuoted(in) + " " + ShellQuoted(again) + " --settings " +
                            ShellQuoted(settings))
                     .status);
    // Takes the codec and its bar, 9 + 1 = 10 characters. Rate and channels are left open, because
    // the settings were saved by a run that had no movie.
    EXPECT_EQ(std::string("pcm_s16le|"), Probe(again).substr(0, 10));
    // The classic path: the twin writes the file.
    const std::string classic = dir.Join("b.wav");
    EXPECT_EQ(0, RunVistrel("--process-property snda=2 export " + ShellQuoted(in) + " " + ShellQuoted(classic) +
                            " --format WAVE")
                     .status);
    EXPECT_EQ("pcm_s16le|48000|2", Probe(classic));
}

}  // namespace

namespace {

// A client's 16-bit source whose description changes half-way (seed 1, then 2 at another rate), or
// that ends on its first call with or without data.
struct ScriptedSource {
    SoundDescriptionHandle first = nullptr, second = nullptr;
    // 4800 mono samples are 9600 bytes: 0.1 s at 48 kHz, but 0.2 s under a description of 24 kHz.
    // Every call hands out this same buffer, so all chunks hold the same values.
    std::vector<SInt16> samples = std::vector<SInt16>(4800);
    int calls = 0;
    int switchAt = 2;    // the call from which the second description is handed out
    int endAt = 4;       // the call that answers end of data
    bool dataWithEnd = false;
    static VYStatus Data(void* refCon, SourceDataRequest* r) {
        auto* s = static_cast<ScriptedSource*>(refCon);
        // Calls are numbered from 0, so endAt is also the number of calls that deliver data
        // without an end: with endAt 4, calls 0 to 3 do.
        const int call = s->calls++;
        r->dataPtr = reinterpret_cast<Ptr>(s->samples.data());
        // The condition reads as (dataWithEnd || call < endAt), since || binds tighter than ?:.
        // The ending call thus has size 0 unless dataWithEnd asks for a full buffer along with the
        // end.
        r->dataSize = s->dataWithEnd || call < s->endAt ? static_cast<UInt32>(s->samples.size() * 2) : 0;
        r->description = call < s->switchAt ? s->first : s->second;
        r->descriptionType = FourCC("soun");
        // The seed changes together with the description, which is how the reader can tell that a
        // new format begins without comparing the descriptions themselves.
        r->descriptionSeed = call < s->switchAt ? 1 : 2;
        r->actualSampleCount = static_cast<UInt32>(s->samples.size());
        return call >= s->endAt ? kErrEOF : kErrNone;
    }
};

TEST_F(SpitSound, FromProceduresRuns) {
    const Boolean on = true;
    AudioStreamBasicDescription mono{48000, kSonorelFormatLinearPCM, kSonorelFormatFlagIsSignedInteger |
                                     kSonorelFormatFlagIsPacked, 2, 1, 2, 1, 16, 0};
    AudioStreamBasicDescription slower = mono;
    slower.mSampleRate = 24000;
    struct Case {
        const char* name;
        // A switchAt of 99 lies beyond any call made, so the second description is never used. In
        // the row that changes, calls 0 and 1 use the first description and calls 2 and 3 the
        // second.
        int switchAt, endAt;
        // Decides between the last two rows. An end at once without data is an error, while an end
        // at once with data succeeds but leaves an empty file: the samples that came with the end
        // are not written.
        bool dataWithEnd;
        VYStatus status;
        size_t dataBytes;  // what the file holds after its 44-byte header
    } cases[] = {
        {"one description", 99, 4, false, kErrNone, 4 * 9600},
        // The second run is rebuilt for 24 kHz; the file stays at 48 kHz, so its chunks count twice.
        {"a description change", 2, 4, false, kErrNone, 2 * 9600 + 2 * 2 * 9600},
        {"end on the first call without data", 99, 0, false, kErrParam, 0},
        {"end on the first call with data", 99, 0, true, kErrNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source;
        source.first = Description(mono, kSoundDescriptionKindVersion2);
        source.second = Description(slower, kSoundDescriptionKindVersion2);
        // A ramp, so that a shifted or swapped chunk would show. It passes the 16-bit range near
        // its end and wraps: i = 4681 gives 32767 and i = 4682 gives -32762.
        for (size_t i = 0; i < source.samples.size(); ++i) source.samples[i] = static_cast<SInt16>(i * 7);
        source.switchAt = c.switchAt;
        source.endAt = c.endAt;
        source.dataWithEnd = c.dataWithEnd;
        // Each row needs a new exporter, because a second sound source on the same one is refused.
        ComponentInstance x = Exporter("WAVE");
        ASSERT_EQ(kErrNone, VYSetComponentProperty(x, kMovieExportPropertyClass, FourCC("hrau"), 1, &on));
        SoundDescriptionHandle d = Description(mono, kSoundDescriptionKindVersion2);
        ASSERT_EQ(kErrNone, MovieExportSetSampleDescription(x, d, FourCC("soun")));
        DisposeHandle(d);
        SInt32 id = 0;
        ASSERT_EQ(kErrNone, MovieExportAddDataSource(x, FourCC("soun"), 48000, &id, nullptr, ScriptedSource::Data,
                                                     &source));
        const std::string out = dir.Join(std::string(c.name) + ".wav");
        Handle ref = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &ref));
        EXPECT_EQ(c.status, MovieExportFromProceduresToDataRef(x, ref, FourCC("url ")));
        DisposeHandle(ref);
        if (c.status == kErrNone) {
            EXPECT_EQ("pcm_s16le|48000|1", Probe(out));
            // Reads the file as it stands and not through ffmpeg, so that the header's own numbers
            // can be checked.
            const std::string bytes = RunCommand("cat " + ShellQuoted(out)).out;
            ASSERT_GE(bytes.size(), 44u);
            EXPECT_EQ(c.dataBytes, bytes.size() - 44);
            // In a 44-byte WAVE header the data size is the little-endian field at offset 40. It
            // must agree with the bytes really present, including 0 for the empty file.
            EXPECT_EQ(c.dataBytes, LoadLE32(reinterpret_cast<const UInt8*>(bytes.data()) + 40));
            // Skipped for the empty file. Otherwise the first chunk can be compared directly, as
            // source and file are both 16-bit little-endian mono at 48 kHz and nothing needs
            // converting.
            if (c.dataBytes >= 9600 && bytes.size() >= 44 + 9600) {  // the first chunk bit for bit
                EXPECT_EQ(0, std::memcmp(bytes.data() + 44, source.samples.data(), 9600));
            }
        }
        DisposeHandle(source.first);
        DisposeHandle(source.second);
    }
}

// The settings container is the standard audio compression component's; set back, the exporter's
// sample description is that component's output.
TEST_F(SpitSound, SettingsContainerRoundTrip) {
    Movie m = Open("pcm16_48k.mov");
    ComponentInstance x = Exporter("AIFF");
    const Boolean on = true;
    ASSERT_EQ(kErrNone, VYSetComponentProperty(x, kMovieExportPropertyClass, FourCC("hrau"), 1, &on));
    // The property's value is the Movie itself, so its size is that of the pointer. Both exporters
    // get it before the settings are read from one or applied to the other.
    ASSERT_EQ(kErrNone, VYSetComponentProperty(x, kMovieExportPropertyClass, FourCC("qtmv"), sizeof m, &m));
    VYAtomContainer settings = nullptr;
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(x, &settings));
    ASSERT_NE(nullptr, settings);
    // The settings go to a second exporter, so what it ends up with can only have come from the
    // container.
    ComponentInstance y = Exporter("AIFF");
    ASSERT_EQ(kErrNone, VYSetComponentProperty(y, kMovieExportPropertyClass, FourCC("hrau"), 1, &on));
    ASSERT_EQ(kErrNone, VYSetComponentProperty(y, kMovieExportPropertyClass, FourCC("qtmv"), sizeof m, &m));
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(y, settings));
    VYDisposeAtomContainer(settings);
    ASSERT_NE(nullptr, G(y)->currentDescription);
    // Asks the compression component held inside the exporter for its output description.
    // Comparing that with the exporter's own copy shows whether the two still agree after the
    // settings were applied. The returned handle is the test's to dispose.
    SoundDescriptionHandle out = nullptr;
    ByteCount used = 0;
    ASSERT_EQ(kErrNone, VYGetComponentProperty(G(y)->stdAudio, kStdAudioPropertyClass, FourCC("osdh"), sizeof out,
                                               &out, &used));
    AudioStreamBasicDescription a{}, b{};
    VYSoundDescriptionGetProperty(out, kSoundDescriptionPropertyClass, kVYSoundDescStoredStreamDescription,
                                  sizeof a, &a, nullptr);
    DisposeHandle(out);
    EXPECT_EQ(0, std::memcmp(&a, &G(y)->outputBasicDescription, sizeof a));
    // And an export with it is what the component describes.
    const std::string path = dir.Join("settings.aif");
    ASSERT_EQ(kErrNone, ToPath(y, path, m));
    b = G(y)->outputBasicDescription;
    // The rate is cast to int because to_string of a double would give "48000.000000", while
    // ffprobe's text has "48000". The codec before the first bar is left out of the comparison.
    EXPECT_EQ(std::to_string(static_cast<int>(b.mSampleRate)) + "|" + std::to_string(b.mChannelsPerFrame),
              Probe(path).substr(Probe(path).find('|') + 1));
}

}  // namespace

namespace {

// The input description: the widest of the tracks' formats; on the classic path a 96 kHz movie is
// retried at 48 kHz, on the high-resolution path it keeps its rate.
TEST_F(SpitSound, InputDescription) {
    struct Case {
        const char* movie;
        bool highResolution;
        double rate;
        UInt32 channels, bits;
        bool bigEndian;
    } cases[] = {
        {"mono96k.mov", false, 48000, 1, 16, true},
        {"mono96k.mov", true, 96000, 1, 16, true},
        {"pcm24_44k.mov", true, 44100, 2, 24, true},
        {"pcm8_22k.mov", false, 22050, 1, 8, false},
        {"aac51.mov", true, 48000, 6, 16, true},
        {"aac51.mov", false, 48000, 2, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + (c.highResolution ? " high resolution" : " classic"));
        Movie m = Open(c.movie);
        ComponentInstance x = Exporter("AIFF");
        // Set in both cases, also when false, so a row does not depend on the exporter's default.
        const Boolean on = c.highResolution;
        ASSERT_EQ(kErrNone, VYSetComponentProperty(x, kMovieExportPropertyClass, FourCC("hrau"), 1, &on));
        SoundDescriptionHandle d = nullptr;
        // Calls the internal function on the instance storage, with no track given, so the whole
        // movie's sound is considered.
        ASSERT_EQ(kErrNone, GetInputSampleDescription(G(x), m, nullptr, &d));
        // The version follows the 16 bytes common to all sample descriptions, as a big-endian
        // 16-bit number. The high-resolution path makes version 2 and the classic path version 1.
        EXPECT_EQ(c.highResolution ? 2 : 1, LoadBE16(reinterpret_cast<UInt8*>(*d) + 16));
        AudioStreamBasicDescription b{};
        ASSERT_EQ(kErrNone, VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                                          kVYSoundDescStoredStreamDescription, sizeof b, &b,
                                                          nullptr));
        EXPECT_EQ(c.rate, b.mSampleRate);
        EXPECT_EQ(c.channels, b.mChannelsPerFrame);
        EXPECT_EQ(c.bits, b.mBitsPerChannel);
        EXPECT_EQ(c.bigEndian, (b.mFormatFlags & kSonorelFormatFlagIsBigEndian) != 0);
        DisposeHandle(d);
    }
}

}  // namespace

namespace {

// The same ramp is used to fill the source and to work out the expected output. It goes through
// UInt16 so that large values wrap in a defined way: i = 4799 gives 62387, which becomes -3149.
SInt16 i13(size_t i) { return static_cast<SInt16>(static_cast<UInt16>(i * 13)); }

// A mono source into a stereo file goes through the decoder and the matrix mixer, whose
// crosspoints are the platform's mix map from mono to stereo.
TEST_F(SpitSound, FromProceduresThroughTheMixer) {
    const Boolean on = true;
    AudioStreamBasicDescription mono{48000, kSonorelFormatLinearPCM, kSonorelFormatFlagIsSignedInteger |
                                     kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked, 2, 1, 2, 1, 16, 0};
    AudioStreamBasicDescription stereo{48000, kSonorelFormatLinearPCM, kSonorelFormatFlagIsSignedInteger |
                                       kSonorelFormatFlagIsPacked, 4, 1, 4, 2, 16, 0};
    ScriptedSource source;
    source.first = Description(mono, kSoundDescriptionKindVersion2);
    // Both fields share one handle, so it is disposed once at the end. switchAt is out of reach
    // anyway; endAt 3 means three chunks, from calls 0 to 2.
    source.second = source.first;
    source.switchAt = 99;
    source.endAt = 3;
    // Stored big-endian, as the description says.
    for (size_t i = 0; i < source.samples.size(); ++i) StoreBE16(&source.samples[i], static_cast<UInt16>(i13(i)));
    ComponentInstance x = Exporter("WAVE");
    ASSERT_EQ(kErrNone, VYSetComponentProperty(x, kMovieExportPropertyClass, FourCC("hrau"), 1, &on));
    SoundDescriptionHandle d = Description(stereo, kSoundDescriptionKindVersion2);
    ASSERT_EQ(kErrNone, MovieExportSetSampleDescription(x, d, FourCC("soun")));
    DisposeHandle(d);
    SInt32 id = 0;
    ASSERT_EQ(kErrNone,
              MovieExportAddDataSource(x, FourCC("soun"), 48000, &id, nullptr, ScriptedSource::Data, &source));
    const std::string out = dir.Join("mixed.wav");
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &ref));
    ASSERT_EQ(kErrNone, MovieExportFromProceduresToDataRef(x, ref, FourCC("url ")));
    DisposeHandle(ref);
    DisposeHandle(source.first);
    EXPECT_EQ("pcm_s16le|48000|2", Probe(out));
    // The gains the platform gives from mono to stereo.
    AudioChannelLayout in{kSonorelChannelLayoutTag_Mono, 0, 0, {}}, outLayout{kSonorelChannelLayoutTag_Stereo, 0, 0, {}};
    // Source layout first, then destination: the order decides the direction of the map. One input
    // and two outputs give two gains, which is the size of the array.
    AudioMixMapLayouts layouts{&in, &outLayout};
    Float32 gains[2] = {};
    UInt32 size = sizeof gains;
    // The expected gains come from the platform and are not written into the test, so it checks
    // that the exporter applies that map, whatever its values are.
    ASSERT_EQ(kErrNone, AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size,
                                               gains));
    const auto ours = Shorts(Ffmpeg(out, "-f s16le"));
    // Three chunks of 4800 frames in two channels make 28800 samples. As an ASSERT it also
    // protects the loop below, which indexes by these numbers.
    ASSERT_EQ(3 * 4800u * 2, ours.size());
    int worst = 0;
    for (size_t f = 0; f < 3 * 4800; ++f) {
        // Each call delivered the same buffer, so the expected value starts again every 4800
        // frames.
        const double s = i13(f % 4800);
        for (int ch = 0; ch < 2; ++ch)
            worst = std::max(worst, static_cast<int>(std::lround(std::fabs(s * gains[ch] - ours[2 * f + ch]))));
    }
    // The error is rounded to a whole number first, so differences below 1.5 pass. That leaves
    // room for rounding in the mixer and in the conversion to 16 bits.
    EXPECT_LE(worst, 1);
}

}  // namespace

namespace {

// The classic path: the standard exporter's classic sound procedures (16-bit big-endian at its
// configuration's 44.1 kHz) through the sound converter; 16-bit output as 'sowt' for WAVE and 'twos'
// otherwise, resampled within 30 dB of ffmpeg's own resampling.
TEST_F(SpitSound, ClassicFromProcedures) {
    struct Case {
        const char* subtype;
        const char* probe;
    } cases[] = {{"WAVE", "pcm_s16le|44100|2"}, {"AIFF", "pcm_s16be|44100|2"}};
    // Made once, outside the loop: byte order differs between the two files, but both are decoded
    // to s16le and have to match the same resampled reference.
    const auto theirs = Shorts(Ffmpeg(Fixture("pcm16_48k.mov"), "-ar 44100 -f s16le"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        Movie m = Open("pcm16_48k.mov");
        ComponentInstance standard = Exporter("MooV");
        // Neither 'hrau' nor a sample description is set, so the output format seen below is the
        // exporter's own choice for its file type.
        ComponentInstance x = Exporter(c.subtype);
        VYTimeScale scale = 0;
        SourcePropertyProc prop = nullptr;
        SourceDataProc data = nullptr;
        void* refCon = nullptr;
        ASSERT_EQ(kErrNone, MovieExportNewGetDataAndPropertiesProcs(standard, FourCC("soun"), &scale, m, nullptr, 0,
                                                                    GetMovieDuration(m), &prop, &data, &refCon));
        SInt32 id = 0;
        ASSERT_EQ(kErrNone, MovieExportAddDataSource(x, FourCC("soun"), scale, &id, prop, data, refCon));
        const std::string out = dir.Join(std::string("classic_") + c.subtype);
        Handle ref = nullptr;
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &ref));
        EXPECT_EQ(kErrNone, MovieExportFromProceduresToDataRef(x, ref, FourCC("url ")));
        DisposeHandle(ref);
        MovieExportDisposeGetDataAndPropertiesProcs(standard, prop, data, refCon);
        EXPECT_EQ(c.probe, Probe(out));
        const auto ours = Shorts(Ffmpeg(out, "-f s16le"));
        // Two resamplers may end at slightly different places, so 64 stereo frames either way are
        // allowed. A quarter of a second at 44.1 kHz is 11025 frames, or 22050 samples. SnrDb
        // compares the shared part, which is why the length is checked apart from it.
        EXPECT_NEAR(double(theirs.size()), double(ours.size()), 2 * 64.0);
        EXPECT_GE(SnrDb(theirs, ours), 30.0);
    }
}

}  // namespace

namespace {

// The settings dialog is the standard compression component's; without a responder the host's
// headless dialogs answer Cancel, which is no failure: canceled is set and the description stays.
TEST_F(SpitSound, DialogCanceled) {
    Movie m = Open("pcm16_48k.mov");
    // The loop variable is a Boolean and not a bool because its address is passed straight on as
    // the one-byte property value.
    for (const Boolean highResolution : {Boolean{false}, Boolean{true}}) {
        SCOPED_TRACE(int(highResolution));
        ComponentInstance x = Exporter("WAVE");
        ASSERT_EQ(kErrNone,
                  VYSetComponentProperty(x, kMovieExportPropertyClass, FourCC("hrau"), 1, &highResolution));
        Boolean canceled = false;
        // The status and the flag answer different questions: kErrNone says the dialog ran, and
        // canceled says how it ended. The flag starts as false, so true must come from the call.
        EXPECT_EQ(kErrNone, MovieExportDoUserDialog(x, m, nullptr, 0, GetMovieDuration(m), &canceled));
        EXPECT_TRUE(canceled);
        EXPECT_EQ(nullptr, G(x)->currentDescription);
    }
}

}  // namespace

namespace {

// Piecewise 'snd ' handles of a packetised format (IMA 4:1, 64 frames a packet): the two halves
// hold the whole export's packets, none missing or repeated.
TEST_F(SpitSound, SndHandlesPiecewiseIma4) {
    Movie m = Open("pcm16_48k.mov");
    // The split falls inside a packet: for an even duration it is at frame 6000, and 6000 / 64 =
    // 93.75. One of the halves has to take that packet whole, which is what the test is about.
    const TimeValue whole = GetMovieDuration(m), half = whole / 2;
    AudioStreamBasicDescription ima{48000, kSonorelFormatIMA4, 0, 0, 64, 0, 2, 0, 0};
    // Makes an exporter already set to IMA 4:1. The whole export and the pair of halves each get
    // their own, so neither starts from what the other left behind.
    auto exporter = [&] {
        ComponentInstance x = Exporter("snd ");
        SoundDescriptionHandle d = Description(ima, kSoundDescriptionKindVersion1);
        EXPECT_EQ(kErrNone, MovieExportSetSampleDescription(x, d, FourCC("soun")));
        DisposeHandle(d);
        return x;
    };
    // Here the count ParseSnd gives is in packets, not frames. The packet shape is checked as
    // well: 2 channels of 34 bytes make 68, holding 64 frames.
    auto samples = [](Handle h, SInt32* packets) {
        SoundDescriptionHandle d = NewHandle(0);
        SInt32 header = 0, data = 0, bpp = 0, fpp = 0;
        EXPECT_EQ(kErrNone, ParseSnd(h, d, &header, &data, packets, &bpp, &fpp, false));
        EXPECT_EQ(68, bpp);
        EXPECT_EQ(64, fpp);
        DisposeHandle(d);
        return std::string(*h + data, *h + GetHandleSize(h));
    };
    Handle all = NewHandle(0), first = NewHandle(0), second = NewHandle(0);
    ASSERT_EQ(kErrNone, MovieExportToHandle(exporter(), all, m, nullptr, 0, whole));
    // Both halves use this one instance. An IMA 4:1 encoder carries its state from packet to
    // packet, so the second half matches the whole export only if it goes on from where the first
    // stopped.
    ComponentInstance x = exporter();
    ASSERT_EQ(kErrNone, MovieExportToHandle(x, first, m, nullptr, 0, half));
    ASSERT_EQ(kErrNone, MovieExportToHandle(x, second, m, nullptr, half, whole - half));
    SInt32 n = 0, a = 0, b = 0;
    const std::string expected = samples(all, &n);
    // Rounded up to whole packets: 12063 / 64 = 188, the last of them partly filled.
    EXPECT_EQ((12000 + 63) / 64, n);
    EXPECT_EQ(expected, samples(first, &a) + samples(second, &b));
    EXPECT_EQ(n, a + b);
    DisposeHandle(all);
    DisposeHandle(first);
    DisposeHandle(second);
}

}  // namespace

namespace {

// A mono track panned by its balance: the input description is stereo, with the stereo layout.
TEST_F(SpitSound, PannedMonoIsStereo) {
    Movie m = Open("pcm8_22k.mov");
    Track t = GetMovieIndTrack(m, 1);
    // The balance is what makes the difference: with its balance untouched, the same movie gives a
    // description of 1 channel in InputDescription. Once the sound is off centre, one channel can
    // no longer express it.
    ASSERT_EQ(kErrNone, MediaSetSoundBalance(GetMediaHandler(GetTrackMedia(t)), 64));
    ComponentInstance x = Exporter("AIFF");
    SoundDescriptionHandle d = nullptr;
    ASSERT_EQ(kErrNone, GetInputSampleDescription(G(x), m, nullptr, &d));
    AudioStreamBasicDescription b{};
    ASSERT_EQ(kErrNone, VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                                      kVYSoundDescStoredStreamDescription, sizeof b, &b,
                                                      nullptr));
    EXPECT_EQ(2u, b.mChannelsPerFrame);
    // The structure has room for a layout given by its tag, which is all the stereo layout needs
    // and all that is compared.
    AudioChannelLayout layout{};
    ASSERT_EQ(kErrNone, VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                                      kVYSoundDescChannelLayout, sizeof layout,
                                                      &layout, nullptr));
    EXPECT_EQ(kSonorelChannelLayoutTag_Stereo, layout.mChannelLayoutTag);
    DisposeHandle(d);
}

}  // namespace
