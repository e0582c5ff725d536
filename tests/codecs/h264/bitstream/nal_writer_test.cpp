// NAL unit framing: emulation prevention as the standard asks, the length and start-code
// forms; against x264's own escaping of every fixture unit and ffmpeg's length-prefixed
// samples of the fixture movies. The dump files: paths, the date as the date command
// prints it, and the fixed paths taken only as the user's own regular files.
#include "codecs/h264/bitstream/nal_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/h264_stream.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

std::vector<uint8_t> Framed(std::vector<uint8_t> rbsp, int form) {
    std::vector<uint8_t> out(MaxFramedNALUSize(rbsp.size()));
    out.resize(WriteNALU(out.data(), rbsp.data(), static_cast<unsigned>(rbsp.size()), form));
    return out;
}

TEST(H264NalWriter, EmulationPrevention) {
    using Bytes = std::vector<uint8_t>;
    const struct {
        Bytes rbsp, escaped;
    } kCases[] = {
        {{0x65, 0, 0, 0}, {0x65, 0, 0, 3, 0}},
        {{0x65, 0, 0, 1}, {0x65, 0, 0, 3, 1}},
        {{0x65, 0, 0, 2}, {0x65, 0, 0, 3, 2}},
        {{0x65, 0, 0, 4}, {0x65, 0, 0, 4}},
        {{0x65, 0, 0, 0, 0, 0}, {0x65, 0, 0, 3, 0, 0, 3, 0}},
        {{0x65, 0, 0, 3}, {0x65, 0, 0, 3, 3}},
        {{0x65, 0, 0}, {0x65, 0, 0}},  // nothing appended after trailing zeros
        {{0x00, 0, 1}, {0x00, 0, 1}},  // the header byte is not counted
        {{0x65, 0, 5, 0, 0, 0}, {0x65, 0, 5, 0, 0, 3, 0}},
        {{0x65}, {0x65}},
    };
    for (const auto& c : kCases) {
        Bytes start = {0, 0, 0, 1};
        start.insert(start.end(), c.escaped.begin(), c.escaped.end());
        EXPECT_EQ(Framed(c.rbsp, 0), start);
        Bytes out(MaxFramedNALUSize(c.rbsp.size()));
        Bytes rbsp = c.rbsp;
        out.resize(BuildNALUnit(rbsp.data(), static_cast<unsigned>(rbsp.size()), out.data()));
        EXPECT_EQ(out, start);
    }
}

TEST(H264NalWriter, LengthForms) {
    std::vector<uint8_t> ten(10, 0x11);
    ten[0] = 0x41;
    const std::vector<uint8_t> form5 = Framed(ten, kNALUFormLength4);
    ASSERT_EQ(form5.size(), 14u);
    EXPECT_EQ(LoadBE32(form5.data()), 10u);
    const std::vector<uint8_t> form4 = Framed(ten, kNALUFormLength2);
    ASSERT_EQ(form4.size(), 12u);
    EXPECT_EQ(LoadBE16(form4.data()), 10u);

    // The length counts the escaped unit, modulo 256 for one byte.
    std::vector<uint8_t> big(300, 0x22);
    big[0] = 0x41;
    big[5] = big[6] = 0;
    big[7] = 1;  // one inserted byte
    const std::vector<uint8_t> form3 = Framed(big, kNALUFormLength1);
    ASSERT_EQ(form3.size(), 302u);
    EXPECT_EQ(form3[0], 301 % 256);
    EXPECT_EQ(Framed(big, kNALUFormLength2)[1], 301 % 256);
    const std::vector<uint8_t> start = Framed(big, 1);
    EXPECT_EQ(LoadBE32(start.data()), 1u);
    EXPECT_EQ(start.size(), 305u);
}

TEST(H264NalWriter, EscapesAsX264Did) {
    for (const std::string& name : H264FixtureNames()) {
        SCOPED_TRACE(name);
        for (const auto& unit : SplitAnnexB(ReadBinaryFile(H264FixturePath(name + ".264")))) {
            const std::vector<uint8_t> framed = Framed(RemoveEmulationPrevention(unit), 0);
            ASSERT_EQ(std::vector<uint8_t>(framed.begin() + 4, framed.end()), unit);
        }
    }
}

// Every sample of the movie: its NAL units one after another, each with a 4-byte length.
std::vector<std::vector<uint8_t>> MovieSamples(const std::string& path) {
    std::vector<std::vector<uint8_t>> samples;
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), 0) != kErrNone) return samples;
    Track track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    Handle data = NewHandle(0);
    if (track && data) {
        Media media = GetTrackMedia(track);
        const TimeValue64 end = GetMediaDuration64(media);
        for (TimeValue t = 0; t < end;) {
            SInt32 size = 0, index = 0, count = 0;
            TimeValue sampleTime = 0, perSample = 0;
            SInt16 flags = 0;
            if (GetMediaSample(media, data, 0, &size, t, &sampleTime, &perSample, nullptr, &index, 1, &count,
                               &flags) != kErrNone ||
                perSample <= 0)
                break;
            const auto* p = reinterpret_cast<const uint8_t*>(*data);
            samples.emplace_back(p, p + size);
            t = sampleTime + perSample;
        }
    }
    DisposeHandle(data);
    DisposeMovie(movie);
    return samples;
}

TEST(H264NalWriter, LengthPrefixedSamplesAsFfmpegWroteThem) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const size_t handles = LiveHandleCount();
    for (const std::string& name : H264FixtureNames()) {
        SCOPED_TRACE(name);
        const auto units = SplitAnnexB(ReadBinaryFile(H264FixturePath(name + ".264")));
        const auto samples = MovieSamples(H264FixturePath(name + ".mp4"));
        ASSERT_FALSE(samples.empty());
        // The samples hold the stream's units in order (the parameter sets stay in band).
        size_t next = 0;
        for (const auto& sample : samples) {
            std::vector<uint8_t> rebuilt;
            for (size_t at = 0; at < sample.size() && next < units.size(); ++next) {
                const std::vector<uint8_t> framed =
                    Framed(RemoveEmulationPrevention(units[next]), kNALUFormLength4);
                rebuilt.insert(rebuilt.end(), framed.begin(), framed.end());
                at += framed.size();
            }
            ASSERT_EQ(rebuilt, sample);
        }
        EXPECT_EQ(next, units.size());
    }
    EXPECT_EQ(LiveHandleCount(), handles);
}

// ---- Dump files -------------------------------------------------------------------------

TEST(H264NalDump, PathsOfTheKinds) {
    char path[256];
    ASSERT_TRUE(NALUDumpFilePath(0, "Sat Dec 19 14:01:14 UTC 2026", path, sizeof path));
    EXPECT_STREQ(path, "/tmp/JVTDeco_Sat_Dec_19_14_01_14_UTC_2026.26l");
    ASSERT_TRUE(NALUDumpFilePath(1, "Mon Jan  5 03:04:05 CET 2026", path, sizeof path));
    EXPECT_STREQ(path, "/tmp/JVTComp_Mon_Jan__5_03_04_05_CET_2026.26l");
    ASSERT_TRUE(NALUDumpFilePath(2, "anything", path, sizeof path));
    EXPECT_STREQ(path, "/tmp/JVTDump.26l");
    EXPECT_FALSE(NALUDumpFilePath(3, "anything", path, sizeof path));
    EXPECT_FALSE(NALUDumpFilePath(0, "Sat Dec 19 14:01:14 UTC 2026", path, 20));
}

TEST(H264NalDump, DateTextIsWhatTheDateCommandPrints) {
    REQUIRE_OR_SKIP(ProgramOnPath("date"), "no date on the PATH");
    // Days of one digit and of two, both halves of the year (summer time), a leap day.
    for (const std::time_t when : {std::time_t{0}, std::time_t{1733400000}, std::time_t{1751328000},
                                   std::time_t{1709164800}, std::time(nullptr)}) {
        char text[128];
        ASSERT_TRUE(NALUDumpDateText(when, text, sizeof text));
        const ToolRun run = RunCommand("LC_ALL=C date -d @" + std::to_string(static_cast<long long>(when)));
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(std::string(text) + "\n", run.out) << when;
    }
}

bool IsRegularFileOfMode(const char* path, mode_t mode) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) == mode;
}

// The fixed path is one for the whole machine: everything that uses it is in this test, and
// runs of this test from other build trees at the same time wait on a lock beside it.
TEST(H264NalDump, FixedPathTakenOnlyAsOurOwnRegularFile) {
    const char* path = "/tmp/JVTDump.26l";
    const int lock = open("/tmp/vistrel-jvtdump-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    bool locked = false;
    for (int tries = 0; tries < 600 && !locked; ++tries) {  // a minute at most
        locked = flock(lock, LOCK_EX | LOCK_NB) == 0;
        if (!locked) usleep(100000);
    }
    ASSERT_TRUE(locked);
    struct Unlock {
        int fd;
        ~Unlock() { close(fd); }
    } unlock{lock};
    ScopedTempDir dir;  // in the same file system as /tmp, so that a hard link can be made
    const std::string other = dir.Join("target");
    unlink(path);

    // Created with mode 0600, units written as a byte stream and flushed.
    FILE* f = nullptr;
    OpenNALUDumpFile(2, &f);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(IsRegularFileOfMode(path, 0600));
    FILE* again = f;
    OpenNALUDumpFile(2, &again);  // already open: nothing done
    EXPECT_EQ(again, f);
    std::vector<uint8_t> a = {0x67, 0, 0, 1, 2}, b = {0x68, 0xEE}, c(400000, 0);
    c[0] = 0x65;  // grows the working buffer past its first size when escaped
    unsigned char* units[] = {a.data(), b.data(), c.data()};
    unsigned sizes[] = {static_cast<unsigned>(a.size()), static_cast<unsigned>(b.size()),
                        static_cast<unsigned>(c.size())};
    DumpNALUData(units, sizes, 3, f);
    DumpNALUData(units, sizes, 0, f);
    DumpNALUData(units, sizes, 2, nullptr);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> framed(MaxFramedNALUSize(sizes[i]));
        framed.resize(BuildNALUnit(units[i], sizes[i], framed.data()));
        expected.insert(expected.end(), framed.begin(), framed.end());
    }
    EXPECT_EQ(ReadBinaryFile(path), expected);  // flushed: readable while still open
    std::fclose(f);

    // An existing file of ours is emptied and reused.
    f = nullptr;
    OpenNALUDumpFile(2, &f);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(ReadBinaryFile(path).empty());

    // Not through a link, not a file with a second name, not a pipe, not someone else's.
    const struct {
        const char* what;
        std::function<bool()> make;
    } kRefused[] = {
        {"a symbolic link",
         [&] {
             return WriteBinaryFile(other, {1, 2, 3}) && symlink(other.c_str(), path) == 0;
         }},
        {"a dangling symbolic link", [&] { return symlink("/tmp/JVTDump.nowhere", path) == 0; }},
        {"a hard link",
         [&] {
             return WriteBinaryFile(other, {1, 2, 3}) && link(other.c_str(), path) == 0;
         }},
        {"a pipe", [&] { return mkfifo(path, 0600) == 0; }},
        {"a folder", [&] { return mkdir(path, 0700) == 0; }},
        {"another user's file",
         [&] {
             return geteuid() == 0 && WriteBinaryFile(path, {1, 2, 3}) && chown(path, 65534, 65534) == 0;
         }},
    };
    for (const auto& r : kRefused) {
        unlink(path);
        rmdir(path);
        unlink(other.c_str());
        if (!r.make()) {
            if (std::string(r.what) == "another user's file" && geteuid() != 0)
                continue;  // needs root to make
            ADD_FAILURE() << "could not make " << r.what;
            continue;
        }
        f = nullptr;
        OpenNALUDumpFile(2, &f);
        EXPECT_EQ(f, nullptr) << r.what;
        if (f) std::fclose(f);
        if (std::string(r.what).find("link") != std::string::npos &&
            std::string(r.what) != "a dangling symbolic link") {
            EXPECT_EQ(ReadBinaryFile(other), (std::vector<uint8_t>{1, 2, 3})) << r.what << " left as it was";
        }
        if (std::string(r.what) == "a dangling symbolic link") {
            EXPECT_NE(access("/tmp/JVTDump.nowhere", F_OK), 0) << "nothing made at the link's target";
        }
    }
    unlink(path);
    rmdir(path);
    unlink(other.c_str());
}

TEST(H264NalDump, DatedKindsNameTheFileByTheTime) {
    char before[128], after[128], path[256];
    FILE* f = nullptr;
    ASSERT_TRUE(NALUDumpDateText(std::time(nullptr), before, sizeof before));
    OpenNALUDumpFile(1, &f);
    ASSERT_TRUE(NALUDumpDateText(std::time(nullptr), after, sizeof after));
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    bool found = false;
    for (const char* date : {before, after}) {
        ASSERT_TRUE(NALUDumpFilePath(1, date, path, sizeof path));
        if (IsRegularFileOfMode(path, 0600)) {
            found = true;
            unlink(path);
        }
    }
    EXPECT_TRUE(found) << path;
    f = nullptr;
    OpenNALUDumpFile(7, &f);  // an unknown kind opens nothing
    EXPECT_EQ(f, nullptr);
}

}  // namespace
