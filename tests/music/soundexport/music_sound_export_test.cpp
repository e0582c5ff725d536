// The music-to-sound exporter ('spit' 'AIFF' 'musi'): music tracks rendered offline by the software
// synthesizer into AIFF files that ffprobe and soxi read back (rate, channels, bits, frames), the
// defaults, the whole-block end, the synthesizer's part limit, a handle holding the file's bytes, a
// cancel deleting the file, the header against the export utilities' writer, and the sound beside
// fluidsynth -F of the same MIDI file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "export/formats/sound/sound_file_headers.h"
#include "host/components/components.h"
#include "host/files/classic_files.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/movieexport_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/sound/sound_manager.h"
#include "music/midifile/import/midi_importer.h"
#include "music/soundexport/music_sound_exporter.h"
#include "tests/music/midifile/export/tune_movies.h"
#include "tests/support/audio_measure.h"
#include "tests/support/export_dialog_support.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace smf_export_test;
namespace am = audio_measure;

const char* const kBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// Uses EXPECT rather than ASSERT because a function that returns a value cannot use ASSERT. When
// the search or the open fails, the test is marked failed and a null instance comes back. On
// success the caller owns the instance and must close it.
ComponentInstance OpenSoundExporter() {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    // The search is pinned to the type, subtype and manufacturer; the zero flags and mask leave
    // the component's flags out of the match.
    ComponentDescription d{kMovieExportType, kVYMusicSoundExporterSubType, FourCC("musi"), 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    EXPECT_NE(c, nullptr);
    ComponentInstance ci = nullptr;
    if (c) {
        EXPECT_EQ(OpenAComponent(c, &ci), kErrNone);
    }
    return ci;
}

// What ffprobe and soxi read of an AIFF file.
struct Probed {
    std::string codec, rate, channels, bits, frames;
};
// Collects the format from ffprobe's key=value lines and the frame count from soxi, then checks
// that both tools report the same rate. Values stay text, so a key that ffprobe leaves out remains
// an empty string and fails the caller's comparison.
Probed Probe(const std::string& path) {
    Probed p;
    const ToolRun f = RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                                 "stream=codec_name,sample_rate,channels,bits_per_sample -of default=nw=1 " +
                                 ShellQuoted(path));
    EXPECT_EQ(f.status, 0) << f.out;
    std::istringstream in(f.out);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "codec_name") p.codec = v;
        if (k == "sample_rate") p.rate = v;
        if (k == "channels") p.channels = v;
        if (k == "bits_per_sample") p.bits = v;
    }
    // soxi's error text is merged into the output so that a failed status prints its reason; on
    // success the first line is the frame count.
    const ToolRun s = RunCommand("soxi -s " + ShellQuoted(path) + " 2>&1");
    EXPECT_EQ(s.status, 0) << s.out;
    p.frames = s.out.substr(0, s.out.find('\n'));
    const ToolRun r = RunCommand("soxi -r " + ShellQuoted(path) + " 2>&1");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), p.rate);
    return p;
}

// Mono float samples of the left channel through ffmpeg.
std::vector<float> Left(const std::string& path) {
    // The pan filter takes channel 0 alone instead of mixing the channels, and its argument must
    // be quoted because a bare | would be a shell pipe. The status is not checked here: a failed
    // run shows up as too few samples, so callers check the size before they measure.
    const ToolRun run = RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -af " +
                                   ShellQuoted("pan=mono|c0=c0") + " -f f32le -");
    // Integer division drops an incomplete last sample, and the copy below relies on a
    // little-endian host, since ffmpeg is asked for f32le.
    std::vector<float> v(run.out.size() / 4);
    std::memcpy(v.data(), run.out.data(), v.size() * 4);
    return v;
}

// The divisor is n even when the window runs past the end, so samples beyond the vector count as
// silence. n must not be zero, and a caller that expects silence has to know that the window lies
// inside the data.
double Rms(const std::vector<float>& v, size_t from, size_t n) {
    double sum = 0;
    for (size_t i = from; i < from + n && i < v.size(); ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(n));
}

// Puts an empty file at the path before exporting. That is what gives the tests for a missing file
// their meaning: if the path is gone after a failed export, the exporter removed it. The call
// names no single track and passes zero for both start and duration.
VYStatus ExportFile(ComponentInstance ci, Movie movie, const std::string& path) {
    EXPECT_TRUE(WriteBinaryFile(path, Bytes{}));
    const FSSpec spec = SpecOf(path);
    return MovieExportToFile(ci, &spec, movie, nullptr, 0, 0);
}

class MusicSoundExport : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tools are checked for every test of the fixture, including those that only look at
        // status codes or at whether the file exists.
        REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("soxi") && ProgramOnPath("ffmpeg"),
                        "ffprobe, soxi or ffmpeg missing (scripts/setup-deps.sh installs them)");
    }
    ScopedTempDir dir;
};

// One note at 0.1 s for 0.3 s; the track ends at 1500 frames of 44100 a second in the media's units.
TuneMovie OneNote(VYTimeScale scale = 44100, TimeValue length = 1500) {
    // The rests carry the time and the note runs alongside them. With length 1500 the first rest
    // is 500, the note starts there and lasts 500, and the second rest is 1000. Taking the second
    // rest as length - length / 3 makes the two add up to length even when it does not divide by
    // three.
    return TuneMovie({Parts({{1, 1}})},
                     {{Tune({{'r', 0, static_cast<int32_t>(length / 3), 0, 0},
                             {'n', 1, 69, 100, static_cast<int32_t>(length / 3)},
                             {'r', 0, static_cast<int32_t>(length - length / 3), 0, 0}}),
                       length, 0}},
                     {{0, length}}, scale);
}

TEST_F(MusicSoundExport, DefaultsAndTheWholeBlockEnd) {
    TuneMovie m = OneNote();
    ComponentInstance ci = OpenSoundExporter();
    OSType ext = 0;
    EXPECT_EQ(MovieExportGetFileNameExtension(ci, &ext), kErrNone);
    EXPECT_EQ(ext, FourCC("aif "));
    Str255 type{};
    EXPECT_EQ(MovieExportGetShortFileTypeString(ci, type), kErrNone);
    // A Str255 holds its length in byte 0 and its text from byte 1, without a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(type + 1), type[0]), "AIFF");
    EXPECT_EQ(GetComponentVersion(ci), static_cast<SInt32>(kVYMusicSoundExporterVersion));
    // Its own routines, the base's for the exports it passes on; the unimplemented slots answer so.
    for (SInt16 s : {SInt16(0x85), SInt16(0x100), SInt16(0x80), SInt16(0x84)}) EXPECT_EQ(CallComponentCanDo(ci, s), 1) << s;
    EXPECT_EQ(CallComponentCanDo(ci, 0x90), 0);
    EXPECT_EQ(MovieExportGetCreatorType(ci, &ext), kErrBadComponentSelector);
    // The media type alone is enough for the refusal: the description is null, yet the error is
    // the type mismatch.
    EXPECT_EQ(MovieExportSetSampleDescription(ci, nullptr, FourCC("vide")), kErrMediaTypesDontMatch);
    Boolean valid = false;
    EXPECT_EQ(MovieExportValidate(ci, m.movie, nullptr, &valid), kErrNone);
    EXPECT_TRUE(valid);
    const std::string path = dir.Join("default.aif");
    ASSERT_EQ(ExportFile(ci, m.movie, path), kErrNone);
    const Probed p = Probe(path);
    EXPECT_EQ(p.codec, "pcm_s16be");
    EXPECT_EQ(p.rate, "44100");
    EXPECT_EQ(p.channels, "2");
    EXPECT_EQ(p.bits, "16");
    EXPECT_EQ(p.frames, "2048");  // the end at frame 1500, rendered to a whole block of 1024
    // A header of 54 bytes, then 2048 frames of two 16-bit channels: 54 + 8192 = 8246 bytes.
    EXPECT_EQ(ReadBinaryFile(path).size(), 54u + 2048 * 4);
    CloseComponent(ci);
}

// Sets a mono format through a sound description and checks codec, rate, channel count, frame
// count and file size. The two cases differ in sample width, so both the one-byte and the two-byte
// frame are covered.
TEST_F(MusicSoundExport, AStoredDescriptionSetsTheFormat) {
    struct Case {
        SInt16 channels, bits;
        // Rates are 16.16 fixed point, hence the shift by 16. The type is unsigned because a rate
        // of 32768 or more would not fit a signed 32-bit value.
        UnsignedFixed rate;
        const char *codec, *rateText;
        size_t frameBytes;
    };
    const Case cases[] = {{1, 8, 22050u << 16, "pcm_s8", "22050", 1}, {1, 16, 32000u << 16, "pcm_s16be", "32000", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rateText);
        TuneMovie m = OneNote(600, 60);
        ComponentInstance ci = OpenSoundExporter();
        Handle d = NewHandleClear(36);
        // The description is filled by byte offset, big-endian: its own size at 0, channels at 24,
        // bits at 26 and the fixed-point rate at 32. The remaining bytes stay zero from
        // NewHandleClear.
        StoreBE32(reinterpret_cast<uint8_t*>(*d), 36);
        StoreBE16(reinterpret_cast<uint8_t*>(*d) + 24, static_cast<uint16_t>(c.channels));
        StoreBE16(reinterpret_cast<uint8_t*>(*d) + 26, static_cast<uint16_t>(c.bits));
        StoreBE32(reinterpret_cast<uint8_t*>(*d) + 32, c.rate);
        ASSERT_EQ(MovieExportSetSampleDescription(ci, d, FourCC("soun")), kErrNone);
        // The handle is released before the export starts, so the exporter has to work from what
        // it took out of the description during the call above.
        DisposeHandle(d);
        const std::string path = dir.Join(std::string("fmt") + c.rateText + ".aif");
        ASSERT_EQ(ExportFile(ci, m.movie, path), kErrNone);
        const Probed p = Probe(path);
        EXPECT_EQ(p.codec, c.codec);
        EXPECT_EQ(p.rate, c.rateText);
        EXPECT_EQ(p.channels, "1");
        // Rounds up to whole blocks of 1024 frames. At 22050 the 0.1 s is 2205 frames, which
        // become 3 blocks or 3072; at 32000 it is 3200 frames, which become 4 blocks or 4096.
        const long rate = std::stol(c.rateText), frames = (rate / 10 + 1023) / 1024 * 1024;  // 60 of 600: 0.1 s
        EXPECT_EQ(p.frames, std::to_string(frames));
        EXPECT_EQ(ReadBinaryFile(path).size(), 54u + static_cast<size_t>(frames) * c.frameBytes);
        CloseComponent(ci);
    }
}

TEST_F(MusicSoundExport, SettingsTravelAsTheStandardSoundCompressionContainer) {
    // The format set on one instance, saved as its settings container, sets the next instance's format.
    ComponentInstance first = OpenSoundExporter();
    Handle d = NewHandleClear(36);
    // Channels, bits and rate are the fields filled here; the size field at offset 0 stays zero,
    // unlike in the test above.
    StoreBE16(reinterpret_cast<uint8_t*>(*d) + 24, 1);
    StoreBE16(reinterpret_cast<uint8_t*>(*d) + 26, 8);
    StoreBE32(reinterpret_cast<uint8_t*>(*d) + 32, 22050u << 16);
    ASSERT_EQ(MovieExportSetSampleDescription(first, d, FourCC("soun")), kErrNone);
    DisposeHandle(d);
    VYAtomContainer settings = nullptr;
    ASSERT_EQ(MovieExportGetSettingsAsAtomContainer(first, &settings), kErrNone);
    ASSERT_NE(settings, nullptr);
    // The first instance is closed before the second opens, so the container is all that the test
    // carries from one to the other.
    CloseComponent(first);
    ComponentInstance second = OpenSoundExporter();
    ASSERT_EQ(MovieExportSetSettingsFromAtomContainer(second, settings), kErrNone);
    // Disposed before the export, which means that the second instance must already have read its
    // settings out of the container.
    VYDisposeAtomContainer(settings);
    TuneMovie m = OneNote(600, 60);
    const std::string path = dir.Join("settings.aif");
    ASSERT_EQ(ExportFile(second, m.movie, path), kErrNone);
    const Probed p = Probe(path);
    // Rate, channels and codec all differ from the defaults of 44100, 2 and pcm_s16be, so a
    // container that was ignored would fail each of these checks.
    EXPECT_EQ(p.rate, "22050");
    EXPECT_EQ(p.channels, "1");
    EXPECT_EQ(p.codec, "pcm_s8");
    CloseComponent(second);
}

TEST_F(MusicSoundExport, TheSoundSettingsDialogKeepsTheFormatOrReportsTheCancel) {
    ComponentInstance ci = OpenSoundExporter();
    Handle d = NewHandleClear(36);
    StoreBE16(reinterpret_cast<uint8_t*>(*d) + 24, 1);
    StoreBE16(reinterpret_cast<uint8_t*>(*d) + 26, 16);
    StoreBE32(reinterpret_cast<uint8_t*>(*d) + 32, 32000u << 16);
    ASSERT_EQ(MovieExportSetSampleDescription(ci, d, FourCC("soun")), kErrNone);
    DisposeHandle(d);
    // Starts as true so that the confirmed dialog has to write false itself; a value left
    // untouched would fail the check.
    Boolean canceled = true;
    EXPECT_EQ(vistrel::test::RunScriptedExportDialog(ci, "ticks 1\nok\n", &canceled), kErrNone);
    EXPECT_FALSE(canceled);
    // A cancel is not an error: the call still returns kErrNone and reports the cancel through the
    // flag alone. This second dialog also runs before the export, so the checks below show that
    // cancelling left the confirmed format in place.
    EXPECT_EQ(vistrel::test::RunScriptedExportDialog(ci, "ticks 1\ncancel\n", &canceled), kErrNone);
    EXPECT_TRUE(canceled);
    // Confirmed, the dialog's settings (the format it was shown) are the export's.
    TuneMovie m = OneNote(600, 60);
    const std::string path = dir.Join("dialog.aif");
    ASSERT_EQ(ExportFile(ci, m.movie, path), kErrNone);
    const Probed p = Probe(path);
    // The rate and the single channel are what tell the stored format from the defaults here,
    // because 16 bits is the default width too.
    EXPECT_EQ(p.rate, "32000");
    EXPECT_EQ(p.channels, "1");
    EXPECT_EQ(p.bits, "16");
    CloseComponent(ci);
}

TEST_F(MusicSoundExport, AHandleHoldsTheBytesAFileWould) {
    TuneMovie m = OneNote();
    ComponentInstance ci = OpenSoundExporter();
    const std::string path = dir.Join("file.aif");
    ASSERT_EQ(ExportFile(ci, m.movie, path), kErrNone);
    // The handle starts with three bytes of its own. The comparison with the whole file then fails
    // if the export appends to the old contents or leaves the size alone.
    Handle h = NewHandle(3);
    ASSERT_EQ(MovieExportToHandle(ci, h, m.movie, nullptr, 0, 0), kErrNone);
    const Bytes file = ReadBinaryFile(path);
    EXPECT_EQ(HandleBytes(h), file);
    DisposeHandle(h);
    CloseComponent(ci);
}

// Lets other messages through and cancels at the first percent update, so the export is stopped
// once it is under way and not when its progress is opened.
VYStatus StopAtUpdate(Movie, SInt16 message, SInt16, Fixed, RefConType) {
    return message == kProgressUpdatePercent ? kErrUserCanceled : kErrNone;
}

TEST_F(MusicSoundExport, ACancelledExportDeletesItsFile) {
    TuneMovie m = OneNote();
    ComponentInstance ci = OpenSoundExporter();
    ASSERT_EQ(MovieExportSetProgressProc(ci, StopAtUpdate, 0), kErrNone);
    const std::string path = dir.Join("cancelled.aif");
    // The status must be the very error that the progress procedure returned, not a general write
    // failure.
    EXPECT_EQ(ExportFile(ci, m.movie, path), kErrUserCanceled);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the file is still there";
    CloseComponent(ci);
}

TEST_F(MusicSoundExport, AnExportPastThirtyTwoBitsFailsBeforeAWrappedHeader) {
    // One unit a second: a note-off at 100000 s is frame 4.41e9, past the offline time's 32 bits.
    TuneMovie m({Parts({{1, 1}})}, {{Tune({{'n', 1, 60, 100, 100000}, {'r', 0, 200000, 0, 0}}), 200000, 0}},
                {{0, 200000}}, 1);
    ComponentInstance ci = OpenSoundExporter();
    const std::string path = dir.Join("long.aif");
    // 100000 s times 44100 is 4410000000, above the largest unsigned 32-bit value, 4294967295. The
    // export must end with this error and take away the file that ExportFile made.
    EXPECT_EQ(ExportFile(ci, m.movie, path), kErrValueTooLargeFor32);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the file is still there";
    Handle h = NewHandle(0);
    EXPECT_EQ(MovieExportToHandle(ci, h, m.movie, nullptr, 0, 0), kErrValueTooLargeFor32);
    // The handle went in empty and must come back empty, so a failed export leaves no header or
    // partial sound in it.
    EXPECT_EQ(GetHandleSize(h), 0);
    DisposeHandle(h);
    CloseComponent(ci);
}

TEST_F(MusicSoundExport, PartsPastTheSynthesizersCountAreDropped) {
    // 513 parts: the 513th has no synthesizer part (512), so its note is silent; the first's sounds.
    std::vector<std::pair<int32_t, int32_t>> many;
    Words header;
    // Parts is called for one part at a time and the words are joined, which gives one header that
    // declares parts 1 to 513.
    for (int32_t p = 1; p <= 513; ++p) {
        const Words one = Parts({{p, 1}});
        header.insert(header.end(), one.begin(), one.end());
    }
    // Part 1 is the control. It is rendered with the same header and the same note, so the silence
    // of part 513 can be put down to the part and not to a render that is silent throughout.
    for (int32_t loud : {1, 513}) {
        SCOPED_TRACE(loud);
        TuneMovie m({header}, {{Tune({{'n', loud, 69, 120, 300}, {'r', 0, 600, 0, 0}}), 600, 0}}, {{0, 600}});
        ComponentInstance ci = OpenSoundExporter();
        const std::string path = dir.Join("parts" + std::to_string(loud) + ".aif");
        ASSERT_EQ(ExportFile(ci, m.movie, path), kErrNone);
        const std::vector<float> left = Left(path);
        // Needed before the silence check: Rms counts samples past the end as zero, so an empty or
        // very short file would otherwise pass as silent. The window measured below ends at sample
        // 11025, well inside the 22050 required here.
        ASSERT_GE(left.size(), 44100u / 2);
        // From 0.05 s to 0.25 s at 44100 frames a second.
        const double rms = Rms(left, 2205, 8820);
        // An exact zero is a fair demand, because the sum of squares is zero only when the samples
        // in the window are. The sounding part needs only a small floor, as its level is not what
        // is tested.
        if (loud == 1)
            EXPECT_GT(rms, 1e-3);
        else
            EXPECT_EQ(rms, 0.0);
        CloseComponent(ci);
    }
}

// Writes the same header through a file reference and through a data handler and compares the
// files byte for byte. No sound data follows, so the byte count is merely a number that the header
// has to record.
TEST(MusicSoundExportHeader, TheHeaderIsTheExportUtilitiesAIFFHeader) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    struct Case {
        SInt16 channels, bits;
        UnsignedFixed rate;
        UInt32 bytes;
    };
    // The upper 16 bits of a rate are whole hertz: 0xAC44 is 44100 and 0x5622 is 22050. The byte
    // counts include zero and the odd 1001, a length at which an IFF chunk needs a pad byte.
    const Case cases[] = {{2, 16, 0xAC440000, 0}, {2, 16, 0xAC440000, 8192}, {1, 8, 8000u << 16, 1001},
                          {1, 16, 0x56220000, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string ours = dir.Join("ours"), theirs = dir.Join("theirs");
        ASSERT_TRUE(WriteBinaryFile(ours, Bytes{}));
        const FSSpec spec = SpecOf(ours);
        SInt16 ref = 0;
        ASSERT_EQ(FSpOpenDF(&spec, fsRdWrPerm, &ref), kErrNone);
        // This writer is given 'NONE' and the other one 'twos', and the two headers must still
        // come out identical.
        EXPECT_EQ(SetupAIFFHeader(ref, c.channels, c.rate, c.bits, FourCC("NONE"), c.bytes, 0), kErrNone);
        FSClose(ref);
        ASSERT_TRUE(WriteBinaryFile(theirs, Bytes{}));
        AliasHandle alias = TestAliasFor(theirs);
        DataHandler dh = OpenTestDataHandler(FourCC("alis"), reinterpret_cast<Handle>(alias));
        ASSERT_NE(dh, nullptr);
        ASSERT_EQ(DataHOpenForWrite(dh), kErrNone);
        SInt32 offset = 0;
        EXPECT_EQ(rSetupAIFFHeader(dh, &offset, c.channels, c.rate, c.bits, FourCC("twos"), c.bytes, 0, nullptr),
                  kErrNone);
        // Writing is ended and the handler closed before the file is read back; the alias that the
        // handler was opened on is released last.
        DataHCloseForWrite(dh);
        CloseComponent(dh);
        DisposeHandle(reinterpret_cast<Handle>(alias));
        EXPECT_EQ(ReadBinaryFile(ours), ReadBinaryFile(theirs));
        EXPECT_EQ(ReadBinaryFile(ours).size(), kVYAIFFHeaderSize);
    }
}

// The import fixture tune_notes.mid through the importer and this exporter, beside fluidsynth's
// offline rendering of the same file with the same bank: onsets within 64 frames, pitch within 3
// cents, note ends within 10 ms, levels 10 dB below fluidsynth's (the synthesizer's offline volume) within 1.5 dB.
TEST(MusicSoundExportSound, TheTuneSoundsAsFluidsynthRendersIt) {
    // The bank is checked for read permission, not just presence, because the comparison depends
    // on fluidsynth loading it.
    REQUIRE_OR_SKIP(access(kBank, R_OK) == 0 && ProgramOnPath("fluidsynth") && ProgramOnPath("ffmpeg"),
                    "FluidR3_GM.sf2, fluidsynth or ffmpeg missing (scripts/setup-deps.sh installs them)");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    const std::string midi = std::string(VISTREL_TEST_DATA) + "/music/tune_notes.mid";
    ComponentDescription d{kMovieImportType, FourCC("MIDI"), kVYMIDIImporterManufacturer, 0, 0};
    ComponentInstance importer = nullptr;
    ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &importer), kErrNone);
    Movie movie = NewMovie(0);
    Handle data = BytesHandle(ReadBinaryFile(midi));
    Track used = nullptr;
    ASSERT_EQ(MovieImportHandle(importer, data, movie, nullptr, &used, 0, nullptr, kMovieImportCreateTrack, nullptr),
              kErrNone);
    DisposeHandle(data);
    CloseComponent(importer);
    ComponentInstance ci = OpenSoundExporter();
    const std::string ours = dir.Join("ours.aif"), theirs = dir.Join("theirs.wav");
    ASSERT_EQ(ExportFile(ci, movie, ours), kErrNone);
    CloseComponent(ci);
    DisposeMovie(movie);
    // Reverb (-R 0) and chorus (-C 0) are switched off since their tails would blur the note ends
    // measured below. The gain is fixed at 1.0 because the level check expects a set distance
    // between the renderings, and -r gives both files the same frame rate.
    const std::string command = "fluidsynth -ni -q -F " + ShellQuoted(theirs) + " -r 44100 -R 0 -C 0 -g 1.0 " +
                                ShellQuoted(kBank) + " " + ShellQuoted(midi);
    ASSERT_EQ(RunCommand(command).status, 0) << command;
    const std::vector<float> a = Left(ours), b = Left(theirs);
    constexpr double kRate = 44100;
    constexpr long kPlayerDelay = 64;  // fluidsynth's player applies a file's event one 64-frame block late
    struct Sounded {
        int key, onMs, offMs;
    };
    // tests/data/music/make_tune_midi.py's notes.
    const Sounded sounded[] = {{60, 200, 800}, {67, 1000, 1600}, {64, 2000, 2400}, {72, 2800, 3500}};
    // The last note is released at 3.5 s, so 3.6 s leaves sound to measure after it.
    ASSERT_GE(a.size(), static_cast<size_t>(3.6 * kRate));
    ASSERT_GE(b.size(), static_cast<size_t>(3.6 * kRate));
    for (const Sounded& n : sounded) {
        SCOPED_TRACE(n.key);
        const auto on = static_cast<size_t>(std::lround(n.onMs * kRate / 1000));
        const auto off = static_cast<size_t>(std::lround(n.offMs * kRate / 1000));
        // The search starts 2048 frames before the nominal onset, so an early note is found as
        // well. The first onset is frame 8820, which keeps the unsigned subtraction above zero.
        const long oa = am::Onset(a, kRate, on - 2048, off), ob = am::Onset(b, kRate, on - 2048, off);
        ASSERT_GE(oa, 0);
        ASSERT_GE(ob, 0);
        EXPECT_LE(std::labs(oa - (ob - kPlayerDelay)), 64) << oa << " against " << ob;
        // Measures from 0.1 s to 0.35 s after the nominal onset, past the attack and still inside
        // the shortest note, which lasts 400 ms.
        const size_t from = on + static_cast<size_t>(0.1 * kRate), span = static_cast<size_t>(0.25 * kRate);
        // The second window is moved by the distance between the onsets, so both start equally far
        // into their notes. A negative distance works too, because the unsigned addition wraps
        // back to the right index.
        const double pa = am::Pitch(a, from, span, kRate), pb = am::Pitch(b, from + static_cast<size_t>(ob - oa), span, kRate);
        // There are 1200 cents to an octave, so 3 cents is a frequency ratio of about 1.0017.
        EXPECT_LE(std::fabs(1200 * std::log2(pa / pb)), 3.0) << pa << " against " << pb;
        // Levels: the synthesizer renders 10 dB softer offline.
        const double ra = Rms(a, from, span), rb = Rms(b, from + static_cast<size_t>(ob - oa), span);
        EXPECT_NEAR(20 * std::log10(ra / rb), -10.0, 1.5) << ra << " against " << rb;
        // The note's end: where each falls 20 dB below its level just before the release.
        const auto releaseEnd = [&](const std::vector<float>& x, long shift) {
            // The shift moves the measurement to where this rendering releases the note, and it is
            // taken off the result again so that both ends are on one time base.
            const size_t at = static_cast<size_t>(static_cast<long>(off) + shift);
            // The reference level is the RMS of the last 50 ms before the release.
            const double level = Rms(x, at - 2205, 2205);
            // Slides a 10 ms window in steps of about 1 ms until it falls to a tenth of the level,
            // which is 20 dB down. The bound keeps the window inside the samples; past the end Rms
            // would count silence and report an end that was not heard.
            for (size_t i = at; i + 441 < x.size(); i += 44)
                if (Rms(x, i, 441) < level * 0.1) return static_cast<long>(i) - shift;
            return -1L;
        };
        const long ea = releaseEnd(a, 0), eb = releaseEnd(b, kPlayerDelay);
        ASSERT_GE(ea, 0);
        ASSERT_GE(eb, 0);
        EXPECT_LE(std::labs(ea - eb), static_cast<long>(0.010 * kRate)) << ea << " against " << eb;
    }
}

}  // namespace

namespace {

// vistrel export --midi and --music: the MIDI file the exporter writes (mido reads its notes at their
// ticks) and the AIFF file of the format asked for; a track that is not music fails, naming it.
TEST(MusicExportTool, MidiAndMusicOutputs) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(MidoHere() && ProgramOnPath("soxi"), "python3-mido or soxi missing");
    ScopedTempDir dir;
    const std::string midi = std::string(VISTREL_TEST_DATA) + "/music/tune_notes.mid";
    const std::string mid = dir.Join("out.mid"), aif = dir.Join("out.aif");
    ToolRun run = RunVistrel("export " + ShellQuoted(midi) + " " + ShellQuoted(mid) + " --midi", true);
    ASSERT_EQ(run.status, 0) << run.out;
    // Keeps the lines of the note-on events (status 90), so that notes[0] is the first note and
    // its text up to the first space is the tick.
    const Lines notes = Matching(Events(MidoLines(mid)), "90");
    // tests/data/music/make_tune_midi.py's first note: middle C at 0.2 s, 48 ticks.
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].substr(0, notes[0].find(' ')), "48");
    // Rate, channels and bits all differ from the exporter's defaults, so an option that is not
    // passed on shows up below.
    run = RunVistrel("export " + ShellQuoted(midi) + " " + ShellQuoted(aif) +
                         " --music --rate 22050 --channels 1 --bits 8",
                     true);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(RunCommand("soxi -r " + ShellQuoted(aif)).out, "22050\n");
    EXPECT_EQ(RunCommand("soxi -c " + ShellQuoted(aif)).out, "1\n");
    EXPECT_EQ(RunCommand("soxi -b " + ShellQuoted(aif)).out, "8\n");
    run = RunVistrel("export " + ShellQuoted(midi) + " " + ShellQuoted(dir.Join("x.mid")) + " --midi --track 2", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("-2009"), std::string::npos) << run.out;
    // The failed run must not leave an output file behind either.
    EXPECT_NE(access(dir.Join("x.mid").c_str(), F_OK), 0);
}

}  // namespace
