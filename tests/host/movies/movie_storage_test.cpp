// Movie files made through movie storage: samples added to a media of the storage's reference,
// then the movie stored. What ffprobe and ffmpeg read of them is compared with what was added.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_probe.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

constexpr OSType kURL = FourCC("url ");
// The picture is smaller than one 4x4 block, so a single block covers a whole frame.
constexpr int kW = 4, kH = 2;

// One sample as it is added and as it is expected back: its bytes, its duration in 600ths of a
// second, and whether it is a key frame.
struct Frame {
    std::vector<uint8_t> bytes;
    TimeValue duration;
    bool sync;
};

// RPZA frames of one 4x4 block filled with a colour (and bytes the decoder skips, so that the sizes
// differ): a codec ffmpeg does not take for intra-only, so that its key flags come from the file.
std::vector<Frame> Frames() {
    std::vector<Frame> frames;
    // The durations add up to 600, one second at the time scale used here. The frames start at 0,
    // 100, 200 and 500, and the odd 300 shows up any mix-up of order.
    const TimeValue durations[] = {100, 100, 300, 100};
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> b = {0xE1, 0, 0, 0, 0xA0, static_cast<uint8_t>(i * 50), 0x1F};
        // Two more bytes for each frame give sizes 7, 9, 11 and 13, 40 bytes in all.
        b.resize(b.size() + 2 * i, 0xA0);
        // The frame's header carries its own length, so this has to come after the resize. The
        // sizes fit in the one byte set here.
        b[3] = static_cast<uint8_t>(b.size());
        // The third frame alone is not a key frame, so the sync flags read back must differ
        // between samples.
        frames.push_back({b, durations[i], i != 2});
    }
    return frames;
}

size_t FramesSize(const std::vector<Frame>& frames) {
    size_t n = 0;
    for (const Frame& f : frames)
        n += f.bytes.size();
    return n;
}

// Makes the description the samples are added with. The caller owns the handle and disposes of it.
Handle RpzaDescription() {
    ImageDescriptionFields f{};
    f.cType = FourCC("rpza");
    f.width = kW;
    f.height = kH;
    // Resolutions are 16.16 fixed point, so 72 << 16 is 72 dots per inch.
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 16;
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    return reinterpret_cast<Handle>(d);
}

// Gives a new data reference for the path, which need not name an existing file yet. The caller
// disposes of it.
Handle URLOf(const std::string& path) {
    Handle ref = nullptr;
    EXPECT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
    return ref;
}

// The frames in a new storage at path, the movie stored (twice with storeTwice) and the storage closed.
// On the way, bigFrom > 0 makes the file that long (a hole) before the last frame is added.
void MakeMovie(const std::string& path, const std::vector<Frame>& frames, UInt32 flags,
               bool storeTwice = false, off_t bigFrom = 0) {
    Handle ref = URLOf(path);
    DataHandler dh = nullptr;
    Movie movie = nullptr;
    // An ASSERT that fails here leaves this helper but not the test that called it, which is why
    // the callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(CreateMovieStorage(ref, kURL, 0, 0, flags, &dh, &movie), kErrNone);
    ASSERT_NE(dh, nullptr);
    ASSERT_NE(movie, nullptr);
    // The movie and its media share the scale 600, so durations are the same numbers in both.
    SetMovieTimeScale(movie, 600);
    Track track = NewMovieTrack(movie, kW << 16, kH << 16, 0);
    // The media gets the same reference as the storage, so its samples are written into the very
    // file the movie is stored in.
    Media media = NewTrackMedia(track, FourCC("vide"), 600, ref, kURL);
    ASSERT_NE(media, nullptr);
    Handle desc = RpzaDescription();
    ASSERT_EQ(BeginMediaEdits(media), kErrNone);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Making the file longer just before the last frame puts that frame at bigFrom or later,
        // past a hole, while the earlier frames stay near the start.
        if (bigFrom > 0 && i + 1 == frames.size()) {
            ASSERT_EQ(truncate(path.c_str(), bigFrom), 0);
        }
        Handle sample = nullptr;
        ASSERT_EQ(PtrToHand(frames[i].bytes.data(), &sample, static_cast<Size>(frames[i].bytes.size())),
                  kErrNone);
        // One sample goes in at a time, with its own duration. The flags are 0 for a key frame and
        // 1 for a frame that depends on others.
        ASSERT_EQ(AddMediaSample(media, sample, 0, static_cast<UInt32>(frames[i].bytes.size()),
                                 frames[i].duration, desc, 1, frames[i].sync ? 0 : 1, nullptr),
                  kErrNone);
        DisposeHandle(sample);
    }
    ASSERT_EQ(EndMediaEdits(media), kErrNone);
    // Samples added to a media are not yet part of the track. This puts the media's whole duration
    // at track time 0, at rate 1.0 (0x10000 in 16.16 fixed point), and must come after
    // EndMediaEdits and before the movie is stored.
    ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration64(media), 0x10000), kErrNone);
    ASSERT_EQ(AddMovieToStorage(movie, dh), kErrNone);
    // Storing a second time with nothing changed makes a movie atom of the same size, which
    // AMovieStoredAgainFreesTheOneBefore counts on.
    if (storeTwice) {
        ASSERT_EQ(AddMovieToStorage(movie, dh), kErrNone);
    }
    ASSERT_EQ(CloseMovieStorage(dh), kErrNone);
    DisposeMovie(movie);
    DisposeHandle(desc);
    DisposeHandle(ref);
}

// The top-level atoms of a file: type and size.
std::vector<std::pair<std::string, uint64_t>> TopAtoms(const std::string& path) {
    std::vector<std::pair<std::string, uint64_t>> atoms;
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat st {};
    fstat(fd, &st);
    // An atom header takes at least 8 bytes, so the walk ends when fewer are left.
    for (uint64_t at = 0; at + 8 <= static_cast<uint64_t>(st.st_size);) {
        uint8_t h[16];
        // Sixteen bytes cover the longer header with a 64-bit size. The last atom in a file may be
        // only 8 bytes long, so a shorter read is accepted down to 8.
        if (pread(fd, h, 16, static_cast<off_t>(at)) < 8) break;
        uint64_t size = LoadBE32(h);
        // A 32-bit size of 1 means that the real size is in the 8 bytes after the type.
        if (size == 1) size = LoadBE64(h + 8);
        atoms.emplace_back(std::string(reinterpret_cast<char*>(h + 4), 4), size);
        // A size below 8 can't lead to a next atom, and 0 would keep the loop in place for ever.
        // Such an atom is still listed, so a test sees a media data atom that was left open with
        // size 0.
        if (size < 8) break;
        at += size;
    }
    close(fd);
    return atoms;
}

// ffprobe's packets and stream of the file, against the frames.
void ExpectFfprobeReads(const std::string& path, const std::vector<Frame>& frames) {
    const ToolRun probe =
        RunCommand("ffprobe -v error -of json -show_streams -show_packets " + ShellQuoted(path));
    ASSERT_EQ(probe.status, 0);
    const JsonValue json = ParseJson(probe.out);
    const JsonValue& stream = json["streams"][0];
    EXPECT_EQ(stream["codec_type"].asString(), "video");
    EXPECT_EQ(stream["codec_tag_string"].asString(), "rpza");
    EXPECT_EQ(stream["width"].asInt(), kW);
    EXPECT_EQ(stream["height"].asInt(), kH);
    EXPECT_EQ(stream["time_base"].asString(), "1/600");
    EXPECT_EQ(stream["nb_frames"].asInt(), static_cast<long long>(frames.size()));
    const JsonValue& packets = json["packets"];
    ASSERT_EQ(packets.size(), frames.size());
    // The expected start of each packet is the sum of the durations before it: 0, 100, 200, 500.
    TimeValue t = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i]["pts"].asInt(), t);
        EXPECT_EQ(packets[i]["duration"].asInt(), frames[i].duration);
        EXPECT_EQ(packets[i]["size"].asInt(), static_cast<long long>(frames[i].bytes.size()));
        // ffprobe's flags begin with K for a key packet, so this compares the stored sync table
        // with the flags the frames were added with.
        EXPECT_EQ(packets[i]["flags"].asString()[0] == 'K', frames[i].sync);
        t += frames[i].duration;
    }
    // The bytes of each packet, as ffmpeg copies them out.
    const ToolRun md5 = RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -c copy -f framemd5 -");
    ASSERT_EQ(md5.status, 0);
    std::vector<std::string> theirs;
    // Lines that begin with # are the report's header. In the others the hash is the last field,
    // so the text after the last space is taken; a last line without a newline is read too.
    for (size_t at = 0; at < md5.out.size();) {
        const size_t end = md5.out.find('\n', at);
        const std::string line = md5.out.substr(at, end - at);
        if (!line.empty() && line[0] != '#') theirs.push_back(line.substr(line.rfind(' ') + 1));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // The counts are compared first, since the loop below indexes both lists.
    ASSERT_EQ(theirs.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(theirs[i], MD5::Hex(frames[i].bytes.data(), frames[i].bytes.size())) << i;
}

// gtest makes a new fixture for each test, so each one works in a temporary directory of its own.
class MovieStorage : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    ScopedTempDir dir;
};

TEST_F(MovieStorage, AMovieMadeInItReadsInFfmpegAsItWasAdded) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffprobe or ffmpeg on the PATH");
    const std::vector<Frame> frames = Frames();
    const std::string path = dir.Join("made.mov");
    ASSERT_NO_FATAL_FAILURE(MakeMovie(path, frames, kCreateMovieStorageNoResourceFork));
    const auto atoms = TopAtoms(path);
    ASSERT_EQ(atoms.size(), 3u);
    // The 8-byte 'wide' atom is room kept for a 64-bit size. These data are small, so it stays as
    // it is and 'mdat' has a plain header: 8 + 40 = 48 bytes.
    EXPECT_EQ(atoms[0], (std::pair<std::string, uint64_t>{"wide", 8}));
    EXPECT_EQ(atoms[1], (std::pair<std::string, uint64_t>{"mdat", 8 + FramesSize(frames)}));
    EXPECT_EQ(atoms[2].first, "moov");
    ASSERT_NO_FATAL_FAILURE(ExpectFfprobeReads(path, frames));

    // Our own reader: the media's reference is the file itself, wherever it is now.
    const std::string moved = dir.Join("moved.mov");
    // After the rename the old path names nothing, so reading a sample below works only if the
    // reference leads to the moved file.
    ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, moved.c_str(), 0), kErrNone);
    Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    EXPECT_EQ(GetMediaSampleCount(media), 4);
    EXPECT_EQ(GetMediaSampleDescriptionCount(media), 1);
    // The handle starts empty and the call grows it to hold the sample; size tells how many of its
    // bytes count.
    Handle data = NewHandle(0);
    SInt32 size = 0;
    TimeValue at = 0;
    // Time 200 is where the third frame starts, after two of 100, so its bytes must be those of
    // frames[2].
    ASSERT_EQ(GetMediaSample(media, data, 0, &size, 200, &at, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
              kErrNone);
    EXPECT_EQ(at, 200);
    EXPECT_EQ(std::vector<uint8_t>(*data, *data + size), frames[2].bytes);
    DisposeHandle(data);
    DisposeMovie(movie);
}

// A track whose media has no samples (a description and nothing else, or not even that) is stored with
// the sample table files from ffmpeg have for it: an 'stsd' with its description, empty 'stts', 'stsc',
// 'stsz' and 'stco'. ffprobe reads the stream, and so does our own reader, which refused the file
// when the table was left out.
TEST_F(MovieStorage, AMediaWithoutSamplesKeepsAnEmptySampleTable) {
    // The same steps run with and without a description. The stored tables should differ in the
    // 'stsd' count alone.
    for (const bool described : {true, false}) {
        SCOPED_TRACE(described ? "with a description" : "without one");
        const std::string path = dir.Join(described ? "described.mov" : "bare.mov");
        Handle ref = URLOf(path);
        DataHandler dh = nullptr;
        Movie movie = nullptr;
        ASSERT_EQ(CreateMovieStorage(ref, kURL, 0, 0, kCreateMovieStorageNoResourceFork, &dh, &movie), kErrNone);
        SetMovieTimeScale(movie, 600);
        Track track = NewMovieTrack(movie, kW << 16, kH << 16, 0);
        Media media = NewTrackMedia(track, FourCC("vide"), 600, ref, kURL);
        ASSERT_NE(media, nullptr);
        if (described) {
            Handle desc = RpzaDescription();
            ASSERT_EQ(BeginMediaEdits(media), kErrNone);
            SInt32 index = 0;
            SInt16 dataRef = 0;
            // Adds the description through the media handler, with no sample, which AddMediaSample
            // could not do.
            ASSERT_EQ(MediaSTAddSampleDescription(GetMediaHandler(media), desc, &index, &dataRef), kErrNone);
            ASSERT_EQ(EndMediaEdits(media), kErrNone);
            DisposeHandle(desc);
        }
        ASSERT_EQ(AddMovieToStorage(movie, dh), kErrNone);
        ASSERT_EQ(CloseMovieStorage(dh), kErrNone);
        DisposeMovie(movie);
        DisposeHandle(ref);

        // The sample table's children, as stored.
        const std::vector<uint8_t> file = ReadBinaryFile(path);
        const std::string bytes(file.begin(), file.end());
        // The search finds the atom's type, which comes 4 bytes after its start. The size is
        // therefore read at stbl - 4, and the children begin at stbl + 4.
        const size_t stbl = bytes.find("stbl");
        ASSERT_NE(stbl, std::string::npos);
        // The end counts from the atom's start, as the size includes its 8-byte header.
        const size_t end = stbl - 4 + LoadBE32(&file[stbl - 4]);
        std::vector<std::string> children;
        for (size_t at = stbl + 4; at + 8 <= end; at += LoadBE32(&file[at]))
            children.push_back(bytes.substr(at + 4, 4) + ":" + std::to_string(LoadBE32(&file[at + 12])));
        // Each with its entry count (stsz: its sample count, after the constant size).
        const std::vector<std::string> expected = {"stsd:" + std::string(described ? "1" : "0"), "stts:0", "stsc:0",
                                                   "stsz:0", "stco:0"};
        EXPECT_EQ(children, expected);
        // The probe of vistrel probe reads the media's information.
        const size_t minf = bytes.find("minf");
        ASSERT_NE(minf, std::string::npos);
        ProbeSampleTableView view;
        // The probe is handed the whole 'minf' atom, header included, so both the pointer and the
        // size are taken from 4 bytes before the type.
        EXPECT_EQ(VYProbeMediaInfo(&file[minf - 4], LoadBE32(&file[minf - 4]), FourCC("vide"), &view), kErrNone);
        EXPECT_EQ(view.sampleCount, 0u);
        EXPECT_EQ(view.chunkCount, 0u);

        // (ffmpeg makes no track without a description, and reads none.)
        if (described && ProgramOnPath("ffprobe")) {
            const ToolRun probe = RunCommand("ffprobe -v error -of json -show_streams " + ShellQuoted(path));
            ASSERT_EQ(probe.status, 0);
            const JsonValue json = ParseJson(probe.out);
            ASSERT_EQ(json["streams"].size(), 1u);
            const JsonValue& stream = json["streams"][0];
            EXPECT_EQ(stream["codec_type"].asString(), "video");
            EXPECT_EQ(stream["codec_tag_string"].asString(), "rpza");
            EXPECT_EQ(stream["duration_ts"].asInt(), 0);
        }
        Movie read = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&read, path.c_str(), 0), kErrNone);
        Media back = GetTrackMedia(GetMovieIndTrack(read, 1));
        ASSERT_NE(back, nullptr);
        // Having no samples is not an error for the reader: the track and its media are there,
        // with counts of 0.
        EXPECT_EQ(GetMediaSampleCount(back), 0);
        EXPECT_EQ(GetMediaSampleDescriptionCount(back), described ? 1 : 0);
        DisposeMovie(read);
    }
}

TEST_F(MovieStorage, MediaDataPast4GBTakeOneAtomWithA64BitSize) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe") && ProgramOnPath("ffmpeg"), "no ffprobe or ffmpeg on the PATH");
    const std::vector<Frame> frames = Frames();
    const std::string path = dir.Join("big.mov");
    // 4294967360 is 64 above the largest range a 32-bit offset reaches, so both the size of the
    // media data and the last frame's offset need 64 bits.
    const off_t big = (off_t{1} << 32) + 64;  // a hole: the file system keeps no bytes for it
    ASSERT_NO_FATAL_FAILURE(MakeMovie(path, frames, kCreateMovieStorageNoResourceFork, false, big));
    const auto atoms = TopAtoms(path);
    // Two atoms and not three: the 16-byte header with a 64-bit size takes the place of 'wide' and
    // the old 8-byte 'mdat' header. So 'mdat' now starts at 0 and runs to the end of the last
    // frame, 4294967360 + 13 bytes.
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[0], (std::pair<std::string, uint64_t>{
                            "mdat", static_cast<uint64_t>(big) + frames.back().bytes.size()}));
    EXPECT_EQ(atoms[1].first, "moov");
    ASSERT_NO_FATAL_FAILURE(ExpectFfprobeReads(path, frames));
}

TEST_F(MovieStorage, AFileThereIsKeptOrReplacedAsAsked) {
    const std::vector<Frame> frames = Frames();
    // What is expected for each flag: how many top-level atoms the file ends with, and the type of
    // the first.
    struct Case {
        UInt32 flags;
        size_t atoms;
        const char* first;
    };
    // With no flags the 16-byte 'free' atom stays in front of 'wide', 'mdat' and 'moov', which
    // makes four. With the delete flag the old content goes and three are left.
    const Case cases[] = {{0, 4, "free"}, {kCreateMovieStorageDeleteCurrent, 3, "wide"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::string path = dir.Join("there.mov");
        // The length is given because the text starts with zero bytes, where a C string would end.
        // The literal is split after \x10 because the f of "free" is a hex digit and would be read
        // as part of the escape.
        ASSERT_TRUE(WriteFileBytes(path, std::string("\0\0\0\x10"
                                                     "free"
                                                     "kept bit",
                                                     16)));
        ASSERT_NO_FATAL_FAILURE(MakeMovie(path, frames, c.flags));
        const auto atoms = TopAtoms(path);
        ASSERT_EQ(atoms.size(), c.atoms);
        EXPECT_EQ(atoms[0].first, c.first);
        EXPECT_EQ(atoms.back().first, "moov");
        Movie movie = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&movie, path.c_str(), 0), kErrNone);
        EXPECT_EQ(GetMovieDuration(movie), 600);
        DisposeMovie(movie);
    }
}

TEST_F(MovieStorage, AMovieStoredAgainFreesTheOneBefore) {
    const std::string path = dir.Join("twice.mov");
    ASSERT_NO_FATAL_FAILURE(MakeMovie(path, Frames(), 0, true));
    // The order is 'wide', 'mdat', the first movie turned into 'free', then the new movie. The old
    // one is not overwritten, and its space keeps its size, equal to the new atom's.
    const auto atoms = TopAtoms(path);
    ASSERT_EQ(atoms.size(), 4u);
    EXPECT_EQ(atoms[2].first, "free");
    EXPECT_EQ(atoms[3].first, "moov");
    EXPECT_EQ(atoms[2].second, atoms[3].second);
}

TEST_F(MovieStorage, AStorageClosedWithoutAMovieEndsItsMediaData) {
    const std::string path = dir.Join("empty.mov");
    Handle ref = URLOf(path);
    DataHandler dh = nullptr;
    // With the no-movie flag there is no movie to return, so a null pointer is passed for it.
    ASSERT_EQ(CreateMovieStorage(ref, kURL, 0, 0, kCreateMovieStorageNoMovie, &dh, nullptr), kErrNone);
    ASSERT_EQ(CloseMovieStorage(dh), kErrNone);
    // Closing gives the open 'mdat' its size even though nothing was written: 8, the header alone.
    EXPECT_EQ(TopAtoms(path), (std::vector<std::pair<std::string, uint64_t>>{{"wide", 8}, {"mdat", 8}}));
    // Opened again, a movie is stored after what is there.
    Movie movie = NewMovie(0);
    // The first handler was closed with its storage, so dh is filled again with a new one.
    ASSERT_EQ(OpenMovieStorage(ref, kURL, kDataHCanRead | kDataHCanWrite, &dh), kErrNone);
    ASSERT_EQ(AddMovieToStorage(movie, dh), kErrNone);
    ASSERT_EQ(CloseMovieStorage(dh), kErrNone);
    DisposeMovie(movie);
    EXPECT_EQ(TopAtoms(path).back().first, "moov");
    ASSERT_EQ(DeleteMovieStorage(ref, kURL), kErrNone);
    struct stat st {};
    // A stat that fails shows that the file itself is gone, not merely emptied.
    EXPECT_NE(stat(path.c_str(), &st), 0);
    DisposeHandle(ref);
}

TEST_F(MovieStorage, BadCallsAreRefusedAndMakeNothing) {
    Handle ref = URLOf(dir.Join("no_such_folder/x.mov"));
    // Both outputs start as non-null junk, so the checks below prove that the failed call set them
    // to null.
    DataHandler dh = reinterpret_cast<DataHandler>(1);
    Movie movie = reinterpret_cast<Movie>(1);
    EXPECT_NE(CreateMovieStorage(ref, kURL, 0, 0, 0, &dh, &movie), kErrNone);
    // The failure is also kept as the movie toolbox's last error, not just returned.
    EXPECT_NE(GetMoviesError(), kErrNone);
    EXPECT_EQ(dh, nullptr);
    EXPECT_EQ(movie, nullptr);
    EXPECT_EQ(CreateMovieStorage(nullptr, kURL, 0, 0, 0, &dh, &movie), kErrParam);
    EXPECT_EQ(CreateMovieStorage(ref, kURL, 0, 0, 0, nullptr, &movie), kErrParam);  // nowhere for the handler
    // A reference of a type that no handler serves has an error of its own, apart from that for
    // bad parameters.
    EXPECT_EQ(CreateMovieStorage(ref, FourCC("zzzz"), 0, 0, 0, &dh, &movie), kErrNoDataHandler);
    EXPECT_EQ(AddMovieToStorage(nullptr, nullptr), kErrParam);
    DisposeHandle(ref);
}

}  // namespace

namespace {

// A client's own file head (a 32-byte atom, 'wide', the open 'mdat'), written through a data handler
// it opened itself: told where the 'wide' atom is, AddMovieToStorage ends that 'mdat' too, with a
// 32-bit size or, past 4 GB, a 64-bit size over the 'wide' atom; ffprobe reads the movie after it.
TEST(MovieStorageHead, AClientsOpenMediaDataIsEnded) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    // The data begin at 48, after the head. The small file ends at 148; the big one ends 64 bytes
    // past 4 GB.
    struct Case {
        const char* name;
        SInt64 dataEnd;  // where the media data end
    } cases[] = {{"small.mov", 48 + 100}, {"big.mov", (SInt64{1} << 32) + 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Join(c.name);
        Handle ref = nullptr;
        ASSERT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
        DataHandler dh = nullptr;
        ASSERT_EQ(OpenAComponent(GetDataHandler(ref, kURL, kDataHCanWrite), &dh), kErrNone);
        DataHSetDataRef(dh, ref);
        ASSERT_EQ(DataHCreateFileWithFlags(dh, 0, false, 1), kErrNone);
        ASSERT_EQ(DataHOpenForWrite(dh), kErrNone);
        // The head is an 'mdat' of 32 bytes at 0, 'wide' at 32 and the open 'mdat' at 40. That
        // last one's size, at head + 40, is left at the zero from the initializer, which marks it
        // as not yet ended.
        UInt8 head[48] = {};
        StoreBE32(head, 32);
        StoreBE32(head + 4, FourCC("mdat"));
        StoreBE32(head + 32, 8);
        StoreBE32(head + 36, FourCC("wide"));
        StoreBE32(head + 44, FourCC("mdat"));
        wide at{};
        ASSERT_EQ(DataHWrite64(dh, reinterpret_cast<Ptr>(head), &at, sizeof head, nullptr, 0), kErrNone);
        // 32 is the file offset of the 'wide' atom. The client wrote the head itself, so the
        // storage code has to be told where it is before the movie is added.
        ASSERT_EQ(VYSetMovieStorageMediaData(dh, 32), kErrNone);
        UInt8 last = 0x5A;
        const wide end = Int64ToWide(c.dataEnd - 1);
        // A single byte written at dataEnd - 1 is enough to make the data end at dataEnd; what
        // lies between is a hole.
        ASSERT_EQ(DataHWrite64(dh, reinterpret_cast<Ptr>(&last), &end, 1, nullptr, 0), kErrNone);
        Movie movie = NewMovie(0);
        ASSERT_EQ(AddMovieToStorage(movie, dh), kErrNone);
        // The client opened this handler, so it closes it itself and does not call
        // CloseMovieStorage. What was kept for the handler is dropped first, while dh is still
        // valid.
        VYForgetMovieStorage(dh);
        DataHCloseForWrite(dh);
        CloseComponent(dh);
        DisposeMovie(movie);
        DisposeHandle(ref);

        const auto atoms = TopAtoms(path);
        // Counted from the 'wide' atom, the big case has 4294967360 - 32 = 4294967328 bytes, above
        // the 32-bit limit of 4294967295; the small one has 116.
        const bool big = c.dataEnd - 32 > 0xFFFFFFFFll;
        ASSERT_EQ(atoms.size(), big ? 3u : 4u);
        EXPECT_EQ(atoms[0], (std::pair<std::string, uint64_t>{"mdat", 32}));
        if (big) {
            EXPECT_EQ(atoms[1], (std::pair<std::string, uint64_t>{"mdat", static_cast<uint64_t>(c.dataEnd - 32)}));
        } else {
            EXPECT_EQ(atoms[1], (std::pair<std::string, uint64_t>{"wide", 8}));
            // Here the atom starts at 40, after 'wide', so its size is 148 - 40 = 108. In the big
            // case it starts at 32 and takes in the 'wide' atom.
            EXPECT_EQ(atoms[2], (std::pair<std::string, uint64_t>{"mdat", static_cast<uint64_t>(c.dataEnd - 40)}));
        }
        EXPECT_EQ(atoms.back().first, "moov");
        // ffprobe's own output is thrown away and the shell prints its exit status, so "0\n" means
        // that it opened the file without an error.
        EXPECT_EQ(RunCommand("ffprobe -v error -show_format " + ShellQuoted(path) + " > /dev/null; echo $?").out, "0\n");
    }
}

}  // namespace
