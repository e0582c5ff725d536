// The video track data procedure over ffmpeg's PNG movie with an empty first edit: the erasing
// picture of the empty section under a 'pwrw' description and seed -1, then every sample's bytes,
// duration and key flag as ffprobe reports its packets (outside truth: ffprobe run on the same file),
// the last sample at the very end, timing-only requests, and the end of the range; the movie rendered
// into a world and into a pixel-buffer visual context, frame for frame ffmpeg's framemd5.
#include "export/sources/source_video.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/md5.h"
#include "host/graphics/graphics.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tests/export/sources/source_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

// What ffprobe says of one packet. The duration is in the stream's time base, so it can be
// compared directly with a record that runs at the media's scale.
struct Packet {
    TimeValue duration;
    UInt32 size;
    bool key;
    std::string md5;
};

// Runs ffprobe on the file and parses one packet per line, in the order printed. The tool's exit
// status is not looked at, so a caller should check the number of packets it gets.
std::vector<Packet> FfprobePackets(const std::string& path) {
    const ToolRun run = RunCommand("ffprobe -v error -select_streams v -show_entries packet=duration,size,flags,data_hash "
                                   "-show_data_hash md5 -of csv=p=0 " +
                                   ShellQuoted(path));
    std::vector<Packet> packets;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string x;
        while (std::getline(fields, x, ',')) f.push_back(x);
        if (f.size() < 4) continue;
        // The flags column starts with K for a key packet. The hash follows a colon; without one,
        // find gives npos, npos + 1 wraps to 0, and the whole field is kept.
        packets.push_back({std::stoi(f[0]), static_cast<UInt32>(std::stoul(f[1])), f[2][0] == 'K',
                           f[3].substr(f[3].find(':') + 1)});
    }
    return packets;
}

// Opens a movie from the test data and builds a record over its video track, running at the
// media's scale. Nothing is written, so there is no storage to close and no file to remove.
class SourceVideo : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        path = VISTREL_TEST_DATA "/video/png10_offset.mov";
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), kNewMovieActive));
        track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
        ASSERT_NE(nullptr, track);
        // No property callback is passed here, unlike in the text tests.
        ASSERT_EQ(kErrNone, SMGetDataRefCreate(FourCC("vide"), movie, track, nullptr, nullptr, &record));
        ASSERT_EQ(kErrNone, SMGetDataRefSetupBufferAndDescription(record));
        ASSERT_EQ(kErrNone, SMGetDataRefSetupTime(record, 0, GetMovieDuration(movie)));
        // The 0 at the end asks for no scale in particular; the record then takes the media's,
        // 10240 for this file.
        ASSERT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record, GetMovieTimeScale(movie), 0, 0));
    }
    void TearDown() override {
        SMGetDataRefDispose(record);
        DisposeMovie(movie);
    }
    // Times count from the start of the range in the record's own scale. A timing-only request
    // sets the flag and also uses the long record size; the others use the short size and no
    // flags.
    SourceDataRequest Request(TimeValue time, bool timingOnly = false) const {
        SourceDataRequest request{};
        request.recordSize = timingOnly ? kSourceDataRequestLongSize : kSourceDataRequestShortSize;
        request.requestFlags = timingOnly ? kSourceRequestTimingOnly : 0;
        request.sourceTimeScale = record->timeScale;
        request.requestedTime = time;
        return request;
    }
    std::string path;
    Movie movie = nullptr;
    Track track = nullptr;
    SMGetDataRef* record = nullptr;
};

TEST_F(SourceVideo, SamplesAsFfprobeReportsThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::vector<Packet> packets = FfprobePackets(path);
    ASSERT_EQ(8u, packets.size());
    // The durations from ffprobe are in this unit, so the comparisons below depend on it.
    ASSERT_EQ(10240, record->timeScale);  // the media's

    // The empty first half second.
    SourceDataRequest empty = Request(0);
    ASSERT_EQ(kErrNone, videoTrackGetData(record, &empty));
    EXPECT_EQ(-1, empty.descriptionSeed);
    // Half a second at 10240 units a second: the whole empty section comes as one sample.
    EXPECT_EQ(5120, empty.durationPerSample);
    EXPECT_EQ(0, empty.sampleFlags);
    ASSERT_NE(nullptr, empty.description);
    EXPECT_EQ(kEmptySectionCodecType, LoadBE32(*empty.description + 4));
    // Bytes 32 and 34 of an image description hold its width and height as 16-bit numbers.
    EXPECT_EQ(48, LoadBE16(*empty.description + 32));
    EXPECT_EQ(32, LoadBE16(*empty.description + 34));
    // The size word takes 2 bytes and the frame 8, so more than 10 means that something follows
    // them. It also covers the two reads below, at bytes 6 and 8, which are the frame's bottom and
    // right.
    ASSERT_GT(empty.dataSize, 10u);  // a picture: its size word, its frame (0, 0, 32, 48), then opcodes
    EXPECT_EQ(32, LoadBE16(empty.dataPtr + 6));
    EXPECT_EQ(48, LoadBE16(empty.dataPtr + 8));

    // The first real sample starts where the empty section ends, at 5120.
    TimeValue t = empty.durationPerSample;
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        SourceDataRequest request = Request(t);
        // The loop walks the track by the durations returned, so a wrong duration also shifts the
        // requests after it.
        ASSERT_EQ(kErrNone, videoTrackGetData(record, &request));
        EXPECT_EQ(t, request.actualTime);
        EXPECT_EQ(packets[i].size, request.dataSize);
        MD5 md5;
        md5.Update(request.dataPtr, request.dataSize);
        EXPECT_EQ(packets[i].md5, md5.FinalHex());
        EXPECT_EQ(packets[i].duration, request.durationPerSample);
        // Bit 0 of the sample flags marks a sample that is not a sync sample, so a key packet must
        // have it clear.
        EXPECT_EQ(packets[i].key, (request.sampleFlags & 1) == 0);
        // The seed stays at 1 for all samples, as they share one description. The text source, by
        // contrast, raises it with every sample.
        EXPECT_EQ(1, request.descriptionSeed);
        EXPECT_EQ(FourCC("png "), LoadBE32(*request.description + 4));
        t += request.durationPerSample;
    }
    SourceDataRequest end = Request(t);
    EXPECT_EQ(kErrEOF, videoTrackGetData(record, &end));
}

TEST_F(SourceVideo, TimingOnlyAndTheLastSample) {
    // 6144 is a tenth of a second past the empty section, and a full 1024 units are left from
    // there.
    SourceDataRequest timing = Request(5120 + 1024, true);
    ASSERT_EQ(kErrNone, videoTrackGetData(record, &timing));
    EXPECT_EQ(nullptr, timing.dataPtr);
    EXPECT_EQ(0u, timing.dataSize);
    EXPECT_EQ(nullptr, timing.description);
    // The seed is -1 here although the time lies in a real sample, so in a timing-only answer this
    // value does not mark an empty section.
    EXPECT_EQ(-1, timing.descriptionSeed);
    EXPECT_EQ(1024, timing.durationPerSample);
    SourceDataRequest emptyTiming = Request(0, true);
    ASSERT_EQ(kErrNone, videoTrackGetData(record, &emptyTiming));
    // The timing of the empty section is the same as in the full request, 5120 units.
    EXPECT_EQ(5120, emptyTiming.durationPerSample);
    // In the last sample's time, the rest of it.
    SourceDataRequest last = Request(record->endTime - record->startTime - 1);
    ASSERT_EQ(kErrNone, videoTrackGetData(record, &last));
    // The request is made one unit before the end of the range, so one unit is left, however long
    // the sample is. Its data must still be delivered.
    EXPECT_EQ(1, last.durationPerSample);
    EXPECT_GT(last.dataSize, 0u);
}

// Checks that samples whose descriptions differ in name alone are reported under one seed, so that
// a consumer does not see a change of format where there is none.
TEST(SourceVideoDescriptions, EquivalentDescriptionsMerged) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    using namespace source_fixtures;
    const std::string file = testing::TempDir() + "source_video_" + std::to_string(getpid()) + ".mov";
    // Descriptions 1 and 2 differ only in their names (equivalent); 3 has another size.
    std::vector<Handle> descriptions = {RawImageDescription(4, 2, "first"), RawImageDescription(4, 2, "second"),
                                        RawImageDescription(2, 2, "third"), RawImageDescription(4, 2, "again")};
    Track track = nullptr;
    DataHandler storage = nullptr;
    Movie movie = WriteVideoMovie(file, descriptions, &track, &storage);
    // The movie is already written and is read below without these handles, so the test lets go of
    // its own.
    for (Handle h : descriptions) DisposeHandle(h);
    // All four descriptions are still separate in the media; the merging seen below is therefore
    // done by the record.
    ASSERT_EQ(4, GetMediaSampleDescriptionCount(GetTrackMedia(track)));
    SMGetDataRef* record = nullptr;
    ASSERT_EQ(kErrNone, SMGetDataRefCreate(FourCC("vide"), movie, track, nullptr, nullptr, &record));
    ASSERT_EQ(kErrNone, SMGetDataRefSetupBufferAndDescription(record));
    ASSERT_EQ(kErrNone, SMGetDataRefSetupTime(record, 0, GetMovieDuration(movie)));
    ASSERT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record, 600, 0, 0));
    // The seed is the number of the first equivalent description. The samples at 0, 100, 200 and
    // 300 use descriptions 1 to 4; 2 and 4 match 1, so they answer 1, while 3 stays 3.
    const SInt32 seeds[] = {1, 1, 3, 1, 1};  // the last asks again: the verdict is kept
    // 150 goes back into the second sample, after the other descriptions have been compared.
    const TimeValue times[] = {0, 100, 200, 300, 150};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        SourceDataRequest request{};
        request.recordSize = kSourceDataRequestShortSize;
        request.sourceTimeScale = 600;
        request.requestedTime = times[i];
        ASSERT_EQ(kErrNone, videoTrackGetData(record, &request));
        EXPECT_EQ(seeds[i], request.descriptionSeed);
        EXPECT_EQ(seeds[i] == 3 ? 2 : 4, LoadBES16(*request.description + 32));
        // Both sizes have two rows at 4 bytes a pixel: 4 * 2 * 4 = 32 and 2 * 2 * 4 = 16. The
        // request at 150 still gets the whole sample, not the part after that time.
        EXPECT_EQ(seeds[i] == 3 ? 16u : 32u, request.dataSize);
    }
    // The map has a place for each description of the media, though only two different seeds were
    // given out.
    EXPECT_EQ(4, record->descriptionMapLength);
    SMGetDataRefDispose(record);
    DisposeMovie(movie);
    CloseMovieStorage(storage);
    std::remove(file.c_str());
}

// Reads a file whole.
std::string Slurp(const std::string& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
    // which the callers notice when they compare frame counts.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SourceVideoRendered, FramesEqualFfmpegs) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    // The count is that of ffmpeg's frames, without the blank one that the empty edit adds on our
    // side.
    struct Case {
        const char* name;
        size_t frames;
    } cases[] = {{"raw10", 10}, {"raw10_offset", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = std::string(VISTREL_TEST_DATA "/video/") + c.name;
        const std::vector<std::string> expected = FrameMd5Hashes(Slurp(base + ".framemd5"));
        ASSERT_EQ(c.frames, expected.size());
        Movie movie = nullptr;
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, (base + ".mov").c_str(), kNewMovieActive));
        SMGetDataRef* record = nullptr;
        // No track is named, so the record stands for the whole movie, and videoGetData draws it
        // into the record's offscreen world instead of handing out stored samples.
        ASSERT_EQ(kErrNone, SMGetDataRefCreate(FourCC("vide"), movie, nullptr, nullptr, nullptr, &record));
        // Saved before any drawing is set up, since disposing of the record is expected to put the
        // movie's port back.
        SMGetDataRefSaveMovieState(record);
        ASSERT_EQ(kErrNone, SMGetDataRefSetupBufferAndDescription(record));
        ASSERT_EQ(kErrNone, SMGetDataRefSetupTime(record, 0, GetMovieDuration(movie)));
        ASSERT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record, GetMovieTimeScale(movie), 0, 0));
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GetMovieGWorld(movie, &port, &device);
        Rect box{};
        GetMovieBox(movie, &box);
        const int width = box.right - box.left, height = box.bottom - box.top;
        // The frames after the empty edit, one request per frame step.
        std::vector<std::string> got;
        TimeValue t = 0;
        // The bound ends the loop even if the end of the data is not reported; the comparison of
        // the frames then fails instead of the test hanging.
        for (int guard = 0; guard < 100; ++guard) {
            SourceDataRequest request{};
            request.recordSize = kSourceDataRequestShortSize;
            request.sourceTimeScale = record->timeScale;
            request.requestedTime = t;
            const VYStatus err = videoGetData(record, &request);
            if (err == kErrEOF) break;
            ASSERT_EQ(kErrNone, err);
            ASSERT_NE(nullptr, request.description);
            EXPECT_EQ(1, request.descriptionSeed);
            // Rows in the offscreen world may be longer than the picture is wide. ffmpeg hashes
            // rows without padding, so the digest takes width * 4 bytes from each row and skips
            // the rest.
            const SInt32 rowBytes = GetPixRowBytes(GetGWorldPixMap(record->offscreen));
            ASSERT_GE(request.dataSize, static_cast<UInt32>(rowBytes * height));
            MD5 md5;
            for (int y = 0; y < height; ++y) md5.Update(request.dataPtr + static_cast<size_t>(y) * rowBytes, width * 4u);
            got.push_back(md5.FinalHex());
            // A duration of 0 would ask for the same frame again and again.
            ASSERT_GT(request.durationPerSample, 0);
            t += request.durationPerSample;
        }
        // An empty first edit renders as an erased (white) frame before the first of ffmpeg's.
        const size_t skip = got.size() - expected.size();
        // For raw10_offset 9 frames come out against 8 expected, so one is skipped; for raw10 it
        // is 10 against 10.
        EXPECT_EQ(std::string(c.name) == "raw10_offset" ? 1u : 0u, skip);
        EXPECT_EQ(expected, std::vector<std::string>(got.begin() + static_cast<std::ptrdiff_t>(skip), got.end()));
        // Disposing comes before the port is read again, because that is the step that restores
        // it.
        SMGetDataRefDispose(record);
        // The movie draws where it drew before.
        CGrafPtr portAfter = nullptr;
        GDHandle deviceAfter = nullptr;
        GetMovieGWorld(movie, &portAfter, &deviceAfter);
        EXPECT_EQ(port, portAfter);
        DisposeMovie(movie);
    }
}

// H.264 with B pictures in a pyramid drawn frame by frame into the offscreen world (the path of a source
// that cannot reach a visual context): the stepped movie's frames, in display order, are the frames
// `vistrel decode` gives decoding the track in decode order through one sequence (32-bit ARGB both); a
// reference decoded ahead of the frames shown before it is shown from its kept picture, not decoded again.
TEST(SourceVideoRendered, WorldFramesOfBPicturesAsDecodeGivesThem) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const std::string path = std::string(VISTREL_TEST_DATA) + "/export/sources/bframes_pyramid.mov";
    const ToolRun decoded = RunVistrel("decode " + ShellQuoted(path) + " --framemd5");
    // The exit status is checked first, so a failed decode is reported as such and not as a wrong
    // number of frames.
    ASSERT_EQ(0, decoded.status);
    const std::vector<std::string> expected = FrameMd5Hashes(decoded.out);
    ASSERT_EQ(50u, expected.size());
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, path.c_str(), kNewMovieActive));
    SMGetDataRef* record = nullptr;
    ASSERT_EQ(kErrNone, SMGetDataRefCreate(FourCC("vide"), movie, nullptr, nullptr, nullptr, &record));
    // As in the test above, the state is saved before the record is set up for drawing.
    SMGetDataRefSaveMovieState(record);
    ASSERT_EQ(kErrNone, SMGetDataRefSetupBufferAndDescription(record));
    ASSERT_EQ(kErrNone, SMGetDataRefSetupTime(record, 0, GetMovieDuration(movie)));
    ASSERT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record, GetMovieTimeScale(movie), 0, 0));
    Rect box{};
    GetMovieBox(movie, &box);
    const int width = box.right - box.left, height = box.bottom - box.top;
    std::vector<std::string> got;
    TimeValue t = 0;
    // Twice the 50 expected frames, so surplus frames are collected and show up in the comparison.
    for (int guard = 0; guard < 100; ++guard) {
        SourceDataRequest request{};
        request.recordSize = kSourceDataRequestShortSize;
        request.sourceTimeScale = record->timeScale;
        request.requestedTime = t;
        const VYStatus err = videoGetData(record, &request);
        if (err == kErrEOF) break;
        ASSERT_EQ(kErrNone, err);
        const SInt32 rowBytes = GetPixRowBytes(GetGWorldPixMap(record->offscreen));
        MD5 md5;
        // Just the visible part of each row goes into the digest, as rows may carry padding.
        for (int y = 0; y < height; ++y) md5.Update(request.dataPtr + static_cast<size_t>(y) * rowBytes, width * 4u);
        got.push_back(md5.FinalHex());
        ASSERT_GT(request.durationPerSample, 0);
        t += request.durationPerSample;
    }
    // Comparing the whole lists checks number and order too: a B picture shown too early or a
    // reference shown twice moves the hashes after it.
    EXPECT_EQ(expected, got);
    SMGetDataRefDispose(record);
    DisposeMovie(movie);
}

// JPEG decoders may round differently, so frames are compared by how far they are apart and not by
// hash.
TEST(SourceVideoRendered, JpegFramesNearFfmpegs) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const std::string file = VISTREL_TEST_DATA "/export/sources/jpeg10.mov";
    // ffmpeg's own decoding, 32-bit ARGB frames one after another.
    const ToolRun decoded = RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(file) +
                                       " -f rawvideo -pix_fmt argb -");
    // One frame is 64 * 48 * 4 = 12288 bytes, so ten make 122880. The output has no frame headers,
    // and frame n simply starts at n * kFrame.
    constexpr size_t kWidth = 64, kHeight = 48, kFrame = kWidth * kHeight * 4;
    ASSERT_EQ(10 * kFrame, decoded.out.size());
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, file.c_str(), kNewMovieActive));
    SMGetDataRef* record = nullptr;
    ASSERT_EQ(kErrNone, SMGetDataRefCreate(FourCC("vide"), movie, nullptr, nullptr, nullptr, &record));
    ASSERT_EQ(kErrNone, SMGetDataRefSetupBufferAndDescription(record));
    ASSERT_EQ(kErrNone, SMGetDataRefSetupTime(record, 0, GetMovieDuration(movie)));
    ASSERT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record, GetMovieTimeScale(movie), 0, 0));
    TimeValue t = 0;
    int frame = 0;
    // The counter lives outside the loop and may run past ten, so the check at the end can tell a
    // movie that stops early or late from one that stops after exactly ten frames.
    for (; frame < 20; ++frame) {
        SourceDataRequest request{};
        request.recordSize = kSourceDataRequestShortSize;
        request.sourceTimeScale = record->timeScale;
        request.requestedTime = t;
        const VYStatus err = videoGetData(record, &request);
        if (err == kErrEOF) break;
        ASSERT_EQ(kErrNone, err);
        const SInt32 rowBytes = GetPixRowBytes(GetGWorldPixMap(record->offscreen));
        // PSNR over the colour bytes (alpha left out).
        double squares = 0;
        for (size_t y = 0; y < kHeight; ++y)
            for (size_t x = 0; x < kWidth; ++x)
                for (size_t c = 1; c < 4; ++c) {
                    // The casts matter where char is signed: a byte of 200 would otherwise count
                    // as -56. Our rows are rowBytes apart, while ffmpeg's follow each other at 64
                    // * 4 = 256 bytes.
                    const int ours = static_cast<UInt8>(request.dataPtr[y * rowBytes + x * 4 + c]);
                    const int theirs = static_cast<UInt8>(decoded.out[frame * kFrame + (y * kWidth + x) * 4 + c]);
                    squares += double(ours - theirs) * (ours - theirs);
                }
        const double mse = squares / (kWidth * kHeight * 3);
        // Identical frames have an error of 0, which would divide by zero, so they get a fixed 99.
        // The limit of 40 dB corresponds to a mean square error of about 6.5, or some 2.5 steps
        // per colour byte.
        const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        EXPECT_GE(psnr, 40.0) << "frame " << frame;
        t += request.durationPerSample;
    }
    EXPECT_EQ(10, frame);
    SMGetDataRefDispose(record);
    DisposeMovie(movie);
}

// Draws the movie through a visual context: each frame arrives in the record's current pixel
// buffer, not in the offscreen world, and the layout is read from that buffer.
TEST(SourceVideoRendered, VisualContextFrames) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const std::string base = VISTREL_TEST_DATA "/video/png10";
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, (base + ".mov").c_str(), kNewMovieActive));
    SMGetDataRef* record = nullptr;
    ASSERT_EQ(kErrNone, SMGetDataRefCreate(FourCC("vide"), movie, nullptr, nullptr, nullptr, &record));
    ASSERT_EQ(kErrNone, SMGetDataRefSetupBufferAndDescription(record));
    ASSERT_EQ(kErrNone, SMGetDataRefSetupTime(record, 0, GetMovieDuration(movie)));
    ASSERT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record, GetMovieTimeScale(movie), 0, 0));
    Rect box{};
    GetMovieBox(movie, &box);
    std::vector<std::string> got;
    std::vector<OSType> formats;
    TimeValue t = 0;
    for (int guard = 0; guard < 40; ++guard) {
        SourceDataRequest request{};
        request.recordSize = kSourceDataRequestShortSize;
        request.sourceTimeScale = record->timeScale;
        request.requestedTime = t;
        const VYStatus err = videoGetDataVisualContext(record, &request);
        if (err == kErrEOF) break;
        ASSERT_EQ(kErrNone, err);
        ASSERT_NE(nullptr, record->currentPixelBuffer);
        // Just a lower bound, while the world tests above expect exactly 1.
        EXPECT_GE(request.descriptionSeed, 1);
        const OSType format = FWPixelBufferGetPixelFormatType(record->currentPixelBuffer);
        formats.push_back(format);
        const size_t rowBytes = FWPixelBufferGetBytesPerRow(record->currentPixelBuffer);
        const size_t width = FWPixelBufferGetWidth(record->currentPixelBuffer);
        const size_t height = FWPixelBufferGetHeight(record->currentPixelBuffer);
        EXPECT_EQ(static_cast<size_t>(box.right - box.left), width);
        // The data size counts whole rows with their padding, so it can exceed width *
        // bytesPerPixel * height.
        EXPECT_EQ(rowBytes * height, request.dataSize);
        // A format other than 32-bit ARGB is taken to have 2 bytes a pixel, which sets how much of
        // each row is hashed.
        const size_t bytesPerPixel = format == k32ARGBPixelFormat ? 4 : 2;
        MD5 md5;
        for (size_t y = 0; y < height; ++y) md5.Update(request.dataPtr + y * rowBytes, width * bytesPerPixel);
        got.push_back(md5.FinalHex());
        t += request.durationPerSample;
    }
    // Fatal, so that the first format below is read from a list that is not empty.
    ASSERT_EQ(10u, got.size());
    // The 'png ' decompressor gives 32-bit ARGB, the last of the context's choices: ffmpeg's frames.
    EXPECT_EQ(k32ARGBPixelFormat, formats[0]);
    EXPECT_EQ(FrameMd5Hashes(Slurp(base + ".framemd5")), got);
    SMGetDataRefDispose(record);
    DisposeMovie(movie);
}

}  // namespace
