// The FLC exporter over ffmpeg's 'raw ' movie (tests/data/video/raw10.mov, 64 x 48 at 10 fps):
// every palette choice read back by ffprobe (size, count, rate) and by ffmpeg frame by frame, equal to
// the landed decompressor's drawing of the same file; the header's fields and offsets; scripted sources
// for the chunk choice, the 16-bit frame count and progress; settings, properties and validation.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/flc/flc_encoders.h"
#include "export/formats/flc/flc_internal.h"
#include "export/utils/frame_rate_text.h"
#include "flc_decode_support.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/md5.h"
#include "host/icm/image_description.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace spitflc;

// Drives the exporter component through its public calls, writes into a temporary directory, and
// checks the files by raw header bytes, by the landed decoder and, in one test, by ffmpeg. Frames
// reach it in two ways: Export hands over a Movie, while ExportProcedures draws on sources added
// beforehand, which ScriptData serves from a Script. Settings and added sources stay with the
// exporter instance, so SetChoice must come before the export it is meant for, and one added
// source can feed several exports. gtest builds a new fixture for each test, so none of this
// carries over between tests.
class FLCExport : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body but still run TearDown, which is why
    // TearDown tests movie for null.
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitFLCSubType, exporter.out()));
    }
    void TearDown() override {
        if (movie) DisposeMovie(movie);
    }
    // The fixture keeps the movie and disposes it in TearDown, so a test must not dispose what it
    // gets from here. The failure check is not fatal: callers that need the movie assert that it
    // is not null.
    Movie Open(const std::string& path) {
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), 0));
        return movie;
    }
    // Edits the exporter's own settings rather than building a container: it fetches them,
    // overwrites the two leaves and hands the whole container back. An ASSERT that fails in here
    // leaves this helper but not the calling test.
    void SetChoice(SInt32 choice, Fixed rate) {
        OwnedAtomContainer c;
        ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter.get(), c.out()));
        // One buffer serves both leaves, since each is four big-endian bytes. The rate is 16.16
        // fixed point: Long2Fix(10) is 0x000A0000 and is stored as 00 0A 00 00.
        UInt8 v[4];
        StoreBE32(v, static_cast<UInt32>(choice));
        VYAtom colr = VYFindChildByID(c.get(), kParentAtomIsContainer, FourCC("colr"), 1, nullptr);
        ASSERT_EQ(kErrNone, VYSetAtomData(c.get(), VYFindChildByID(c.get(), colr, FourCC("ctid"), 1, nullptr), 4, v));
        StoreBE32(v, static_cast<UInt32>(rate));
        VYAtom time = VYFindChildByID(c.get(), kParentAtomIsContainer, FourCC("time"), 1, nullptr);
        ASSERT_EQ(kErrNone, VYSetAtomData(c.get(), VYFindChildByID(c.get(), time, FourCC("fps "), 1, nullptr), 4, v));
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(exporter.get(), c.get()));
    }
    // Returns the status instead of asserting it, because the cancel test expects an error. The
    // data reference is disposed after the call whatever the outcome.
    VYStatus Export(const std::string& out, Movie m, TimeValue start, TimeValue duration) {
        Handle ref = nullptr;
        EXPECT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &ref));
        const VYStatus err = MovieExportToDataRef(exporter.get(), ref, FourCC("url "), m, nullptr, start, duration);
        DisposeHandle(ref);
        return err;
    }
    // Takes no movie: the frames come from sources added earlier with MovieExportAddDataSource.
    // With no video source in the list the call still returns kErrNone and the file is empty,
    // which two tests below rely on.
    VYStatus ExportProcedures(const std::string& out) {
        Handle ref = nullptr;
        EXPECT_EQ(kErrNone, VYNewFileURLDataRef(out.c_str(), &ref));
        const VYStatus err = MovieExportFromProceduresToDataRef(exporter.get(), ref, FourCC("url "));
        DisposeHandle(ref);
        return err;
    }
    OwnedComponentInstance exporter;
    // Stays null in the tests that use only scripts. TearDown runs before the fixture's members
    // are destroyed, so the movie is disposed while the exporter is still open.
    Movie movie = nullptr;
    ScopedTempDir dir;
};

// Hashes the RGB bytes frame by frame, in file order, so the result compares directly with
// ffmpeg's framemd5 list; a missing or extra frame fails the comparison as well as a wrong pixel.
std::vector<std::string> OurFrameMd5s(const flc_test::DecodedFrames& d) {
    std::vector<std::string> md5s;
    for (const auto& f : d.rgb)
        md5s.push_back(MD5::Hex(f.data(), f.size()));
    return md5s;
}

TEST_F(FLCExport, EveryPaletteChoiceReadsBackInFFmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    Movie m = Open(TestDataPath("/video/raw10.mov"));
    ASSERT_NE(nullptr, m);
    // All three choices run on one exporter and one movie, so SetChoice has to be called again in
    // each pass; the choice is also part of the file name, which keeps the outputs apart.
    for (SInt32 choice : {kPaletteFromMovie, kPaletteStored, kPaletteSystem}) {
        SCOPED_TRACE(choice);
        SetChoice(choice, Long2Fix(10));
        const std::string out = dir.Join("out" + std::to_string(choice) + ".flc");
        ASSERT_EQ(kErrNone, Export(out, m, 0, GetMovieDuration(m)));
        const std::vector<uint8_t> file = ReadBinaryFile(out);
        ASSERT_GE(file.size(), 128u);
        EXPECT_EQ(file.size(), LoadLE32(&file[0]));
        EXPECT_EQ(0xAF12, LoadLE16(&file[4]));
        EXPECT_EQ(10, LoadLE16(&file[6]));
        EXPECT_EQ(64, LoadLE16(&file[8]));
        EXPECT_EQ(48, LoadLE16(&file[10]));
        EXPECT_EQ(8, LoadLE16(&file[12]));
        EXPECT_EQ(3, LoadLE16(&file[14]));
        // The time per frame in milliseconds: 1000 / 10 fps = 100.
        EXPECT_EQ(100u, LoadLE32(&file[16]));
        // Offset 80 holds the position of the first frame, directly after the 128-byte header, and
        // offset 84 that of the second. The second is derived as 128 plus the first frame's size,
        // which is the first field of that frame.
        EXPECT_EQ(128u, LoadLE32(&file[80]));
        EXPECT_EQ(128u + LoadLE32(&file[128]), LoadLE32(&file[84]));
        EXPECT_EQ(2, LoadLE16(&file[128 + 6]));  // palette and image in the first frame
        // The frame header takes 16 bytes, so the first chunk starts at byte 144 with four bytes
        // of size and then two of type. The palette must therefore precede the image chunk. Its
        // colour triples start at 154, past the 6-byte chunk header and 4 bytes of packet fields.
        EXPECT_EQ(flc::kPaletteChunk, LoadLE16(&file[128 + 16 + 4]));
        EXPECT_EQ(flc::kPaletteChunkSize, LoadLE32(&file[128 + 16]));

        const ToolRun probe = RunCommand("ffprobe -v error -count_frames -show_entries "
                                         "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
                                         ShellQuoted(out));
        // The last field counts the frames ffprobe read by decoding, so it tests the frames
        // themselves and not just the count in the header.
        EXPECT_EQ("64,48,10/1,10\n", probe.out);
        // Forcing rgb24 gives ffmpeg's frames the same three bytes per pixel as the landed
        // decoder's output; with another pixel format the hashes could not be compared.
        const std::vector<std::string> theirs = FrameMd5Hashes(
            RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(out) + " -f framemd5 -pix_fmt rgb24 -")
                .out);
        const flc_test::DecodedFrames ours = flc_test::DecodeFile(file);
        ASSERT_TRUE(ours.ok);
        ASSERT_EQ(10u, ours.rgb.size());
        EXPECT_EQ(theirs, OurFrameMd5s(ours));
        // The palette: the stored one as it is, the system's 8-bit table, or black first from the movie.
        const UInt8* palette = &file[128 + 16 + 10];
        if (choice == kPaletteStored) {
            // A stored entry takes 8 bytes after an 8-byte head, and its byte 2 is compared with
            // the red byte of the file's triple. For i = 1 that is byte 18 against palette[3].
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(kStoredPalette[8 + i * 8 + 2], palette[i * 3]) << i;
        } else if (choice == kPaletteSystem) {
            CTabHandle system = GetCTable(8);
            // The system table has 16-bit components and the file 8-bit ones, so the high byte is
            // what must match: 0xFFFF becomes 255. The table belongs to the test and is disposed
            // after the loop.
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ((*system)->ctTable[i].rgb.green >> 8, palette[i * 3 + 1]) << i;
            DisposeCTable(system);
        }
    }
}

// A scripted source of square 'raw ' 32-bit frames (8 x 8 unless told), 100 ms each, in a scale of 1000.
struct Script {
    std::vector<std::vector<UInt32>> frames;  // ARGB words; past the end: -39
    unsigned endless = 0;                     // when set: that many copies of frames[0] instead
    Handle description = nullptr;
    // Backs the dataPtr given to the exporter, so it has to outlive the ScriptData call that
    // filled it. The next served request overwrites it.
    std::vector<UInt8> bytes;
    // Counts requests, including those answered with kErrEOF, not frames written.
    unsigned calls = 0;
    // One description serves all frames of a script, so the vectors in frames must hold side x
    // side words: 64 for the default, 1 for a side of 1.
    explicit Script(int16_t side = 8) {
        ImageDescriptionFields f{};
        f.cType = FourCC("raw ");
        f.width = f.height = side;
        f.hRes = f.vRes = Long2Fix(72);
        f.depth = 32;
        f.frameCount = 1;
        NewImageDescription(f, reinterpret_cast<ImageDescriptionHandle*>(&description));
    }
    // The script owns its description, so pass it by address and do not copy it: a copy would
    // dispose the handle a second time. The added source holds that address too, so exports from
    // it must finish before the script goes out of scope.
    ~Script() { DisposeHandle(description); }
};

// Refuses whatever property is asked for, so the exports here have to succeed on what ScriptData
// delivers. It exists because a source with a null property procedure is refused.
VYStatus ScriptProperty(void*, SInt32, OSType, void*) {
    return kErrParam;
}

// Picks the frame from the requested time and not from a running counter, so a second pass or a
// second export starts again at frame 0 by itself. Times are in the scale of 1000 the sources are
// added with: 0 gives frame 0, and 250 gives 250 / 100 = frame 2.
VYStatus ScriptData(void* refCon, SourceDataRequest* r) {
    auto* s = static_cast<Script*>(refCon);
    const unsigned n = static_cast<unsigned>(r->requestedTime / 100);
    const unsigned count = s->endless ? s->endless : static_cast<unsigned>(s->frames.size());
    // Counted before the end test, so a request past the end is included.
    ++s->calls;
    if (n >= count) return kErrEOF;
    const std::vector<UInt32>& f = s->frames[s->endless ? 0 : n];
    // The words are written out big-endian, which puts the bytes in A, R, G, B order on any host:
    // 0xFFFF0000 becomes FF FF 00 00.
    s->bytes.resize(f.size() * 4);
    for (size_t i = 0; i < f.size(); ++i)
        StoreBE32(&s->bytes[i * 4], f[i]);
    r->dataPtr = reinterpret_cast<Ptr>(s->bytes.data());
    r->dataSize = static_cast<UInt32>(s->bytes.size());
    r->description = s->description;
    r->descriptionType = FourCC("vide");
    // Constant, matching the one description that is used for all frames.
    r->descriptionSeed = 1;
    r->actualTime = r->requestedTime;
    r->durationPerSample = 100;
    return kErrNone;
}

// The 64 words match the default 8 x 8 script and do not fit one made with another side.
std::vector<UInt32> Fill(UInt32 argb) {
    return std::vector<UInt32>(64, argb);
}

TEST_F(FLCExport, ChunkChoiceThroughTheWriter) {
    Script script;
    std::vector<UInt32> noise(64);
    // Fixed arithmetic instead of a random generator, so the frame is the same in each run. The
    // multiplier is odd, so the 64 low 24-bit values all differ: pixel 0 is black and pixel 1 is
    // 0xFF3779B1.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = 0xFF000000u | static_cast<UInt32>((i * 2654435761u) & 0xFFFFFF);
    // At 100 ms per frame and 10 fps, each script frame becomes one frame of the file. The order
    // matters: red directly after black must be coded whole, and the repeated red then has an
    // equal predecessor to be a delta against.
    script.frames = {Fill(0xFF000000), Fill(0xFF000000), Fill(0xFFFF0000), Fill(0xFFFF0000), noise};
    SetChoice(kPaletteStored, Long2Fix(10));
    SInt32 id = 0;
    ASSERT_EQ(kErrNone, MovieExportAddDataSource(exporter.get(), FourCC("vide"), 1000, &id, ScriptProperty,
                                                 ScriptData, &script));
    EXPECT_EQ(1, id);
    const std::string out = dir.Join("chunks.flc");
    ASSERT_EQ(kErrNone, ExportProcedures(out));
    const flc_test::DecodedFrames d = flc_test::DecodeFile(ReadBinaryFile(out));
    ASSERT_TRUE(d.ok);
    // Black, black again, a whole frame after black, an unchanged frame, noise.
    EXPECT_EQ((std::vector<uint16_t>{flc::kBlackChunk, flc::kBlackChunk, flc::kByteRunChunk, flc::kWordDeltaChunk,
                                     flc::kCopyChunk}),
              d.chunkTypes);
    ASSERT_EQ(5u, d.rgb.size());
    // 192 is 8 x 8 pixels of three bytes.
    EXPECT_EQ(std::vector<uint8_t>(192, 0), d.rgb[1]);
    // Frame 3 is the unchanged one, whose delta draws nothing, so its red must come from the
    // picture the decoder kept from frame 2.
    EXPECT_EQ(0xFF, d.rgb[3][0]);
    EXPECT_EQ(0x00, d.rgb[3][1]);

    // The system palette has no black chunks, even for black frames.
    SetChoice(kPaletteSystem, Long2Fix(10));
    // The source added above is still in the exporter's list, so this export needs no second
    // MovieExportAddDataSource.
    ASSERT_EQ(kErrNone, ExportProcedures(dir.Join("system.flc")));
    const flc_test::DecodedFrames system = flc_test::DecodeFile(ReadBinaryFile(dir.Join("system.flc")));
    ASSERT_TRUE(system.ok);
    // The first script frame is black, so a different chunk type together with the all-zero pixels
    // below shows that black was coded as ordinary palette indices.
    EXPECT_NE(flc::kBlackChunk, system.chunkTypes[0]);
    EXPECT_EQ(std::vector<uint8_t>(192, 0), system.rgb[0]);
}

TEST_F(FLCExport, OneFrameAndNoVideo) {
    Script script;
    script.frames = {Fill(0xFF00FF00)};
    SetChoice(kPaletteFromMovie, Long2Fix(10));
    // The null in place of the ID pointer is accepted: a caller that does not need the new
    // source's ID can leave it out.
    ASSERT_EQ(kErrNone, MovieExportAddDataSource(exporter.get(), FourCC("vide"), 1000, nullptr, ScriptProperty,
                                                 ScriptData, &script));
    const std::string out = dir.Join("one.flc");
    ASSERT_EQ(kErrNone, ExportProcedures(out));
    const std::vector<uint8_t> file = ReadBinaryFile(out);
    ASSERT_GT(file.size(), 144u);
    EXPECT_EQ(1, LoadLE16(&file[6]));
    // The second-frame offset is filled in for a single frame too, and still points just past the
    // first.
    EXPECT_EQ(128u + LoadLE32(&file[128]), LoadLE32(&file[84]));
    // The palette from the movie holds its one colour exactly.
    const flc_test::DecodedFrames d = flc_test::DecodeFile(file);
    ASSERT_EQ(1u, d.rgb.size());
    EXPECT_EQ(0x00, d.rgb[0][0]);
    EXPECT_EQ(0xFF, d.rgb[0][1]);
    EXPECT_EQ(0x00, d.rgb[0][2]);

    // A data source of sound only: no video, status 0, the file made and left empty.
    OwnedComponentInstance other;
    // A separate instance is needed because the fixture's exporter already has a video source in
    // its list, and this part is about a list without one.
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitFLCSubType, other.out()));
    ASSERT_EQ(kErrNone, MovieExportAddDataSource(other.get(), FourCC("soun"), 1000, nullptr, ScriptProperty,
                                                 ScriptData, &script));
    Handle ref = nullptr;
    const std::string empty = dir.Join("empty.flc");
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(empty.c_str(), &ref));
    EXPECT_EQ(kErrNone, MovieExportFromProceduresToDataRef(other.get(), ref, FourCC("url ")));
    // A missing data reference or a type of 0 is refused even though this exporter has nothing to
    // write; the size check below runs after both calls, so they must have left the file empty.
    EXPECT_EQ(kErrParam, MovieExportFromProceduresToDataRef(other.get(), nullptr, FourCC("url ")));
    EXPECT_EQ(kErrParam, MovieExportFromProceduresToDataRef(other.get(), ref, 0));
    DisposeHandle(ref);
    EXPECT_EQ(0u, ReadBinaryFile(empty).size());
    // Refused sources.
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(other.get(), 0, 1000, nullptr, ScriptProperty, ScriptData, &script));
    // A time scale of 0 is refused, as is the null property procedure in the next call.
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(other.get(), FourCC("vide"), 0, nullptr, ScriptProperty, ScriptData,
                                                  &script));
    EXPECT_EQ(kErrParam, MovieExportAddDataSource(other.get(), FourCC("vide"), 1000, nullptr, nullptr, ScriptData,
                                                  &script));
}

// The frame count is 16-bit: 65535 frames are written whole; a 65536th stops the export with an error
// instead of a count that wrapped to 0 (1 x 1 frames, so the 131,071 frames stay quick).
TEST_F(FLCExport, SixteenBitFrameCount) {
    // The side of 1 has to agree with the single word per frame set on the next line.
    Script script(1);
    script.frames = {std::vector<UInt32>(1, 0xFF0000FF)};
    // The stored palette keeps the call count below simple. A palette made from the movie takes a
    // pass of its own over the frames, which would add requests.
    SetChoice(kPaletteStored, Long2Fix(10));
    ASSERT_EQ(kErrNone, MovieExportAddDataSource(exporter.get(), FourCC("vide"), 1000, nullptr, ScriptProperty,
                                                 ScriptData, &script));
    const std::string out = dir.Join("long.flc");
    // Requests for frames 0 to 65534 are served and the next gets kErrEOF, so the export ends
    // normally with the largest count 16 bits can hold.
    script.endless = 65535;
    ASSERT_EQ(kErrNone, ExportProcedures(out));
    std::vector<uint8_t> file = ReadBinaryFile(out);
    ASSERT_GT(file.size(), 128u);
    EXPECT_EQ(65535, LoadLE16(&file[6]));
    script.endless = 65536;
    // Clears the requests of the first export, which used the same script and source.
    script.calls = 0;
    EXPECT_EQ(kErrFLCTooManyFrames, ExportProcedures(dir.Join("longer.flc")));
    EXPECT_EQ(65536u, script.calls);  // 65535 frames written, then the one that would not fit
}

struct ProgressLog {
    std::vector<std::pair<SInt16, Fixed>> calls;
    // Zero-based index into calls, with the opening message as index 0. The default of -1 matches
    // no call, so nothing is cancelled.
    int cancelAt = -1;
};
// Records the call before deciding on the answer, so a cancelled update is in the log too. Just
// percent updates can cancel: an index that falls on the open or close message has no effect.
VYStatus LogProgress(Movie, SInt16 message, SInt16 operation, Fixed done, RefConType refCon) {
    auto* log = reinterpret_cast<ProgressLog*>(refCon);
    EXPECT_EQ(kProgressOpExportMovie, operation);
    log->calls.push_back({message, done});
    if (message == kProgressUpdatePercent && static_cast<int>(log->calls.size()) - 1 == log->cancelAt)
        return kErrUserCanceled;
    return kErrNone;
}

TEST_F(FLCExport, ProgressOverTheMovieAndItsPalettePass) {
    Movie m = Open(TestDataPath("/video/raw10.mov"));
    ASSERT_NE(nullptr, m);
    ProgressLog log;
    MovieExportSetProgressProc(exporter.get(), LogProgress, reinterpret_cast<RefConType>(&log));
    SetChoice(kPaletteFromMovie, Long2Fix(10));
    ASSERT_EQ(kErrNone, Export(dir.Join("p.flc"), m, 0, GetMovieDuration(m)));
    ASSERT_GE(log.calls.size(), 4u);
    EXPECT_EQ(kProgressOpen, log.calls.front().first);
    EXPECT_EQ(kProgressClose, log.calls.back().first);
    // Two passes over 2 x D: half-way after the palette pass, whole at the end, never backwards.
    Fixed last = 0;
    bool half = false;
    // The bounds leave out the first and last calls, which are the open and close messages checked
    // above.
    for (size_t i = 1; i + 1 < log.calls.size(); ++i) {
        EXPECT_EQ(kProgressUpdatePercent, log.calls[i].first);
        EXPECT_GE(log.calls[i].second, last);
        last = log.calls[i].second;
        // Progress is 16.16 fixed point, so 0x8000 is one half and 0x10000 is one. With a duration
        // D, the end of the palette pass is D / 2D, and that exact value must be reported at some
        // point.
        half |= last == 0x8000;
    }
    EXPECT_TRUE(half);
    EXPECT_EQ(0x10000, last);

    // A non-zero answer stops the export with it; the close still comes.
    log = ProgressLog{};
    // Assigning a new ProgressLog keeps the variable's address, so the procedure registered
    // earlier still writes here. Index 0 is the open, 1 and 2 are updates, 3 is the update that
    // cancels and 4 is the close, which makes the five calls expected below.
    log.cancelAt = 3;
    EXPECT_EQ(kErrUserCanceled, Export(dir.Join("q.flc"), m, 0, GetMovieDuration(m)));
    EXPECT_EQ(kProgressClose, log.calls.back().first);
    EXPECT_EQ(5u, log.calls.size());
}

TEST_F(FLCExport, SourcesOfAnExportFromAMovieLeaveTheList) {
    Movie m = Open(TestDataPath("/video/raw10.mov"));
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(kErrNone, Export(dir.Join("a.flc"), m, 0, GetMovieDuration(m)));
    // The procedures the export used are gone; the list no longer holds them, so this export finds
    // no video source instead of calling them.
    const std::string out = dir.Join("b.flc");
    // Sources added by the caller, in contrast, stay listed after an export, as
    // ChunkChoiceThroughTheWriter relies on.
    EXPECT_EQ(kErrNone, ExportProcedures(out));
    EXPECT_EQ(0u, ReadBinaryFile(out).size());
}

TEST_F(FLCExport, SettingsContainers) {
    // Builds a container from parent and child pairs, all with ID 1 and with the same four-byte
    // value in each child. A child of 0 makes a parent without a leaf. The caller disposes the
    // result.
    auto container = [](std::initializer_list<std::pair<OSType, OSType>> atoms, UInt32 value) {
        VYAtomContainer c = nullptr;
        VYNewAtomContainer(&c);
        UInt8 v[4];
        StoreBE32(v, value);
        for (auto [parent, child] : atoms) {
            VYAtom p = 0;
            VYInsertChild(c, kParentAtomIsContainer, parent, 1, 0, 0, nullptr, &p);
            if (child) VYInsertChild(c, p, child, 1, 0, 4, v, nullptr);
        }
        return c;
    };
    struct Case {
        const char* name;
        std::initializer_list<std::pair<OSType, OSType>> atoms;
        SInt32 choice;
        Fixed rate;
    };
    // The value written is 2 in each row, so a 2 in the expected columns marks the setting that
    // was read from the container; as a rate it is the raw Fixed 2, not 2 fps. The others show
    // what the exporter reports when that atom was absent.
    const Case cases[] = {
        {"'time' only: the rate changes, the choice stays", {{FourCC("time"), FourCC("fps ")}}, kPaletteSystem, 2},
        {"no 'colr'", {}, kPaletteSystem, kFrameRateNotSet},
        {"'colr' without 'ctid'", {{FourCC("colr"), 0}}, kPaletteSystem, kFrameRateNotSet},
        {"'colr' with 'ctid'", {{FourCC("colr"), FourCC("ctid")}}, 2, kFrameRateNotSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance for each row, so no row sees the settings left by the one before.
        OwnedComponentInstance e;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitFLCSubType, e.out()));
        VYAtomContainer in = container(c.atoms, 2);
        ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(e.get(), in));
        // Disposed before the settings are read back, so the values below must come from the
        // exporter's own state.
        VYDisposeAtomContainer(in);
        OwnedAtomContainer out;
        ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(e.get(), out.out()));
        UInt8 v[4];
        VYAtom colr = VYFindChildByID(out.get(), kParentAtomIsContainer, FourCC("colr"), 1, nullptr);
        ASSERT_EQ(kErrNone, VYCopyAtomDataToPtr(out.get(), VYFindChildByID(out.get(), colr, FourCC("ctid"), 1, nullptr),
                                                false, 4, v, nullptr));
        EXPECT_EQ(c.choice, static_cast<SInt32>(LoadBE32(v)));
        VYAtom time = VYFindChildByID(out.get(), kParentAtomIsContainer, FourCC("time"), 1, nullptr);
        ASSERT_EQ(kErrNone, VYCopyAtomDataToPtr(out.get(), VYFindChildByID(out.get(), time, FourCC("fps "), 1, nullptr),
                                                false, 4, v, nullptr));
        EXPECT_EQ(c.rate, static_cast<Fixed>(LoadBE32(v)));
    }
    EXPECT_EQ(kErrParam, MovieExportSetSettingsFromAtomContainer(exporter.get(), nullptr));
    EXPECT_EQ(kErrParam, MovieExportGetSettingsAsAtomContainer(exporter.get(), nullptr));
}

TEST_F(FLCExport, PropertiesValidationAndNames) {
    ByteCount used = 0;
    SInt32 width = 0;
    // The output size is derived from the source movie, so before one is set the property is known
    // but has no value yet. The flags say the same: they change from CanGetLater to CanGetNow once
    // 'pfsm' is set.
    EXPECT_EQ(kErrNotAvailableYet, VYGetComponentProperty(exporter.get(), kMovieExportPropertyClass, FourCC("derw"),
                                                          4, &width, &used));
    UInt32 flags = 0;
    ASSERT_EQ(kErrNone, VYGetComponentPropertyInfo(exporter.get(), kMovieExportPropertyClass, FourCC("dedw"), nullptr,
                                                   nullptr, &flags));
    EXPECT_EQ(kComponentPropertyFlagCanGetLater, flags);
    Movie m = Open(TestDataPath("/video/raw10.mov"));
    // The property's value is the Movie itself, so its address and size are passed.
    ASSERT_EQ(kErrNone, VYSetComponentProperty(exporter.get(), kMovieExportPropertyClass, FourCC("pfsm"),
                                               sizeof m, &m));
    ASSERT_EQ(kErrNone, VYGetComponentPropertyInfo(exporter.get(), kMovieExportPropertyClass, FourCC("dedw"), nullptr,
                                                   nullptr, &flags));
    EXPECT_EQ(kComponentPropertyFlagCanGetNow, flags);
    struct Case {
        OSType id;
        SInt32 value;
    };
    for (const Case& c : {Case{FourCC("derw"), 64}, Case{FourCC("dedw"), 64}, Case{FourCC("derh"), 48},
                          Case{FourCC("dedh"), 48}}) {
        SInt32 v = 0;
        ASSERT_EQ(kErrNone, VYGetComponentProperty(exporter.get(), kMovieExportPropertyClass, c.id, 4, &v, &used));
        EXPECT_EQ(c.value, v);
    }
    SInt16 small = 0;
    // The size must fit the property: two bytes for a four-byte value are refused, even though a
    // width of 64 would fit in them.
    EXPECT_EQ(kErrPropertySizeMismatch, VYGetComponentProperty(exporter.get(), kMovieExportPropertyClass,
                                                               FourCC("derw"), 2, &small, &used));
    EXPECT_EQ(kErrPropertyReadOnly, VYSetComponentProperty(exporter.get(), kMovieExportPropertyClass, FourCC("derw"),
                                                           4, &width));
    // An unknown class and, in the next check, an unknown ID within the right class give the same
    // status.
    EXPECT_EQ(kErrPropertyNotSupported, VYGetComponentProperty(exporter.get(), FourCC("xxxx"), FourCC("derw"), 4,
                                                               &width, &used));
    EXPECT_EQ(kErrPropertyNotSupported, VYGetComponentProperty(exporter.get(), kMovieExportPropertyClass,
                                                               FourCC("zzzz"), 4, &width, &used));

    Boolean valid = false;
    ASSERT_EQ(kErrNone, MovieExportValidate(exporter.get(), m, nullptr, &valid));
    EXPECT_TRUE(valid);
    Movie sound = nullptr;
    // Held in a local because the fixture's movie is still raw10.mov; this test disposes it
    // itself.
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&sound, TestDataPath("/export/sources/ima4_22k.mov").c_str(), 0));
    // Set to the opposite of the expected answer, so the check fails if the call leaves the
    // variable alone. The starting values of valid above and media below serve the same purpose.
    valid = true;
    ASSERT_EQ(kErrNone, MovieExportValidate(exporter.get(), sound, nullptr, &valid));
    EXPECT_FALSE(valid);
    DisposeMovie(sound);

    OSType extension = 0;
    ASSERT_EQ(kErrNone, MovieExportGetFileNameExtension(exporter.get(), &extension));
    EXPECT_EQ(FourCC("flc "), extension);
    Str255 name{};
    ASSERT_EQ(kErrNone, MovieExportGetShortFileTypeString(exporter.get(), name));
    // A Pascal string: name[0] is the length, 3 here, and the characters start at name[1].
    EXPECT_EQ("FLC", std::string(reinterpret_cast<const char*>(name + 1), name[0]));
    OSType media = 1;
    ASSERT_EQ(kErrNone, MovieExportGetSourceMediaType(exporter.get(), &media));
    EXPECT_EQ(0u, media);
    EXPECT_EQ(kErrParam, MovieExportGetSourceMediaType(exporter.get(), nullptr));
    EXPECT_EQ(static_cast<long>(kSpitFLCVersion), GetComponentVersion(exporter.get()));
    EXPECT_EQ(0, CallComponentCanDo(exporter.get(), kMovieExportToHandleSelect));
    EXPECT_EQ(1, CallComponentCanDo(exporter.get(), kMovieExportFromProceduresToDataRefSelect));
}

TEST(ExportFrameRateText, BothWays) {
    struct Case {
        Fixed rate;
        const char* text;
    };
    // 29.97 x 65536 is 1964113.92, held as 1964113, which is slightly under 29.97; the text must
    // still come out as 29.97 and not as 29.96998. A fraction below one has no leading zero.
    for (const Case& c : {Case{Long2Fix(10), "10"}, Case{1964113, "29.97"}, Case{1571291, "23.976"},
                          Case{0x8000, ".5"}, Case{0x78000, "7.5"}, Case{0, "0"}}) {
        EXPECT_EQ(c.text, ExportFrameRateText(c.rate)) << c.rate;
    }
    struct Read {
        const char* text;
        bool valid;
        Fixed rate;
    };
    // A comma counts as the decimal point, and leading blanks, a plus sign and extra zeros are
    // accepted: " +07.5" is 7.5, or 0x78000. Empty text is a valid 0, while a second point or any
    // letter makes the text invalid. Fractions are cut, not rounded: 29.97 gives 1964113, not
    // 1964114.
    for (const Read& r : {Read{"15", true, Long2Fix(15)}, Read{"29,97", true, 1964113},
                          Read{"29.97", true, 1964113}, Read{"0", true, 0}, Read{"", true, 0},
                          Read{"-5", true, -Long2Fix(5)}, Read{" +07.5", true, 0x78000}, Read{"1.2.3", false, 0},
                          Read{"1a", false, 0}, Read{"x", false, 0}, Read{"600", true, Long2Fix(600)}}) {
        // A start value that no row expects, so the rows with a rate of 0 pass only if the 0 was
        // really written.
        Fixed rate = 12345;
        EXPECT_EQ(r.valid, ExportFrameRateFromText(r.text, &rate)) << r.text;
        // For refused text just the return value is checked; what is left in rate is not part of
        // this test.
        if (r.valid) {
            EXPECT_EQ(r.rate, rate) << r.text;
        }
    }
}

}  // namespace
