// Recordings into capture files through the capture-file data handler, read back with ffprobe and
// the host's movie reader: the header, where the samples lie, the closing rewrite, and the stored
// movie's packets against the channel's frame references.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/files/file_manager.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/sg_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

constexpr int32_t kFrame = 64 * 64 * 3;  // one 'raw ' frame of the test channel

std::vector<std::vector<SGTestChunk>> Frames(int count, int32_t size = kFrame) {
    std::vector<std::vector<SGTestChunk>> idles;
    for (int i = 0; i < count; ++i) idles.push_back({{size, i * 20, 0, static_cast<uint8_t>(i * 7)}});
    return idles;
}

class CaptureRecording : public SGFixture {};

bool SparseFilesWork(const std::string& folder) {
    const std::string path = folder + "/sparse-probe";
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool sized = ::ftruncate(fd, off_t{5} << 30) == 0;
    struct stat st{};
    const bool small = sized && ::fstat(fd, &st) == 0 && st.st_blocks * 512 < (off_t{1} << 20);
    ::close(fd);
    ::unlink(path.c_str());
    return small;
}

std::vector<uint8_t> ReadHead(const std::string& path, size_t n) {
    std::vector<uint8_t> b(n);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    if (std::fread(b.data(), 1, n, f) != n) b.clear();
    std::fclose(f);
    return b;
}

TEST_F(CaptureRecording, HeaderSamplesAndStoredMovieMatchFfprobe) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    SGTestChannelState* s = nullptr;
    AddChannel(&s);
    ASSERT_EQ(SetOutput("rec.mov"), kErrNone);
    s->idleChunks = Frames(10);
    ASSERT_EQ(Record(10), kErrNone);
    int16_t id = 0;
    EXPECT_EQ(StatusOf(SGGetLastMovieResID(grabber, &id)), kErrNone);

    const std::vector<uint8_t> file = ReadBinaryFile(dir.Join("rec.mov"));
    ASSERT_GT(file.size(), 4096u + 10u * kFrame);
    // The placeholder atom at E = 0 and the media-data header at H = 32, completed at close.
    EXPECT_EQ(LoadBE32(file.data()), 32u);
    EXPECT_EQ(LoadBE32(file.data() + 4), FourCC("mdat"));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(LoadBE32(file.data() + 8 + 4 * i), FourCC("ftyp"));
    EXPECT_EQ(LoadBE32(file.data() + 32), 8u);
    EXPECT_EQ(LoadBE32(file.data() + 36), FourCC("wide"));
    EXPECT_EQ(LoadBE32(file.data() + 44), FourCC("mdat"));
    const uint32_t mdat = LoadBE32(file.data() + 40);
    // The movie follows the media data.
    ASSERT_LT(40u + mdat + 8, file.size());
    EXPECT_EQ(LoadBE32(file.data() + 40 + mdat + 4), FourCC("moov"));

    // The first sample at 4096 (the page size), the frames back to back, as the channel saw them.
    ASSERT_EQ(s->references.size(), 10u);
    EXPECT_EQ(WideToInt64(s->references[0].frameOffset), 4096);
    for (size_t i = 0; i < 10; ++i) {
        const int64_t at = WideToInt64(s->references[i].frameOffset);
        EXPECT_EQ(at, 4096 + static_cast<int64_t>(i) * kFrame) << i;
        const std::vector<uint8_t> bytes = SGTestChunkBytes(s->idleChunks[i][0]);
        EXPECT_EQ(std::memcmp(file.data() + at, bytes.data(), bytes.size()), 0) << i;
        EXPECT_EQ(s->durations[i], i < 9 ? 20 : -1) << i;
    }

    const std::vector<SGProbePacket> packets = SGProbePackets(dir.Join("rec.mov"));
    ASSERT_EQ(packets.size(), 10u);
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].pos, WideToInt64(s->references[i].frameOffset)) << i;
        EXPECT_EQ(packets[i].size, kFrame) << i;
        EXPECT_EQ(packets[i].duration, 20) << i;
    }

    // The tool agrees (samples: track, sample, decode time, display time, duration, size, offset, ...).
    const ToolRun samples = RunVistrel("samples " + ShellQuoted(dir.Join("rec.mov")));
    ASSERT_EQ(samples.status, 0);
    std::istringstream lines(samples.out);
    std::string line;
    std::getline(lines, line);
    for (size_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << i;
        long long track = 0, sample = 0, decode = 0, display = 0, duration = 0, size = 0, offset = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lld %lld %lld %lld %lld %lld %lld", &track, &sample, &decode, &display,
                              &duration, &size, &offset),
                  7);
        EXPECT_EQ(offset, WideToInt64(s->references[i].frameOffset)) << i;
        EXPECT_EQ(size, kFrame) << i;
        EXPECT_EQ(duration, 20) << i;
    }

    // The host's reader takes the samples from the movie's own file too.
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, dir.Join("rec.mov").c_str(), 0), kErrNone);
    EXPECT_EQ(GetMovieTrackCount(movie), 1);
    EXPECT_EQ(GetMediaDuration(GetTrackMedia(GetMovieIndTrack(movie, 1))), 200);
    DisposeMovie(movie);
}

// Buffered writes (two blocks, large pieces straight to the file) and unbuffered ones make the
// same file.
TEST_F(CaptureRecording, BufferedAndUnbufferedWritesMakeTheSameFile) {
    // Pieces below a block, across blocks, and larger than a buffer (which go out directly).
    std::vector<std::vector<SGTestChunk>> idles;
    const int32_t sizes[] = {100, 5000, 40000, 12288, 200000, 1, 77777};
    for (int i = 0; i < 7; ++i) idles.push_back({{sizes[i], i * 20, 0, static_cast<uint8_t>(i)}});
    std::vector<std::vector<uint8_t>> files;
    std::vector<std::vector<int64_t>> offsets;
    for (int32_t info : {0, kSGChannelInfoNoWriteBuffers}) {
        SGTestChannelState* s = nullptr;
        SGChannel c = AddChannel(&s);
        s->info = info;
        s->idleChunks = idles;
        const std::string name = info ? "plain.mov" : "buffered.mov";
        ASSERT_EQ(SetOutput(name, kSGOutputToDisk | kSGOutputDontStoreMovie), kErrNone);
        ASSERT_EQ(Record(idles.size()), kErrNone);
        std::vector<int64_t> at;
        for (const SGExtendedFrameInfo& r : s->references) at.push_back(WideToInt64(r.frameOffset));
        offsets.push_back(at);
        files.push_back(ReadBinaryFile(dir.Join(name)));
        ASSERT_EQ(StatusOf(SGDisposeChannel(grabber, c)), kErrNone);
    }
    ASSERT_EQ(offsets[0].size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        const std::vector<uint8_t> bytes = SGTestChunkBytes(idles[i][0]);
        for (size_t f = 0; f < 2; ++f) {
            ASSERT_LE(offsets[f][i] + static_cast<int64_t>(bytes.size()), static_cast<int64_t>(files[f].size()));
            EXPECT_EQ(std::memcmp(files[f].data() + offsets[f][i], bytes.data(), bytes.size()), 0) << f << " " << i;
        }
    }
    // Unbuffered appends are padded to the block size; buffered ones follow each other.
    EXPECT_EQ(offsets[0][1], offsets[0][0] + 100);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(offsets[1][i] % 4096, 0) << i;
}

// A capture file whose data end more than 2^32 bytes after H closes with one 64-bit 'mdat' (below 2^32
// the 'wide' and a 32-bit 'mdat', as the first test reads).
TEST_F(CaptureRecording, ClosingRewriteWithSixtyFourBitSize) {
    REQUIRE_OR_SKIP(SparseFilesWork(dir.path()), "the test folder's file system makes no sparse files");
    SGTestChannelState* s = nullptr;
    AddChannel(&s);
    ASSERT_EQ(StatusOf(SGSetFlags(grabber, kSGFlagNoWriteBuffers)), kErrNone);
    ASSERT_EQ(SetOutput("big.mov", kSGOutputToDisk | kSGOutputDontStoreMovie), kErrNone);
    VYSetVolumeTestFigures({uint64_t{8} << 30, uint64_t{16} << 30, false, true});
    // Space reserved (nothing written, so the file stays sparse) from 4096: 4 GiB, so the data end
    // 2^32 + 4064 bytes after H = 32.
    const int64_t total = (int64_t{1} << 32) + 4096 - 32;
    const int32_t piece = 0x40000000;
    std::vector<SGTestChunk> chunks;
    for (int i = 0; i < 4; ++i) chunks.push_back({piece, i, 1});
    s->idleChunks = {chunks};
    ASSERT_EQ(Record(1), kErrNone);
    for (VYStatus r : s->addResults) EXPECT_EQ(r, kErrNone);
    const std::vector<uint8_t> head = ReadHead(dir.Join("big.mov"), 48);
    ASSERT_EQ(head.size(), 48u);
    EXPECT_EQ(LoadBE32(head.data() + 32), 1u);
    EXPECT_EQ(LoadBE32(head.data() + 36), FourCC("mdat"));
    EXPECT_EQ(LoadBE64(head.data() + 40), static_cast<uint64_t>(total));
    struct stat st{};
    ASSERT_EQ(::stat(dir.Join("big.mov").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 32 + total);
}

}  // namespace
