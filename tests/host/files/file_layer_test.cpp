/*
 * Exercises open, read, write, append, size and close calls on real files and checks results
 * against plain system calls. One fixture provides a temporary directory with a file of random
 * bytes; a second, derived from it, opens files through aliases and FSSpec records. Reads and
 * writes return a status and put the byte count back through a pointer, so a short transfer shows
 * in both. Open references and process limits are shared state: tests close what they open and put
 * limits back, as the test at the open-file limit counts on starting with nothing open.
 */
#include "host/files/file_layer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/memory/memory.h"
#include "tests/support/random_bytes.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t kFileSize = 100003;  // not a multiple of anything the layer might round to

// Reads the expected bytes straight from the system, beside the layer.
std::vector<uint8_t> PreadExpect(const std::string& path, SInt64 offset, size_t count) {
    std::vector<uint8_t> out(count);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::pread(fd, out.data(), count, offset);
    if (fd >= 0) ::close(fd);
    // A short pread trims the vector and a failed open or read gives an empty one, so callers
    // compare sizes as well as bytes.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

std::string Numbered(std::string prefix, int i) {
    prefix += std::to_string(i);
    return prefix;
}

// SetUp runs anew for each test, so a test may open, link or alias the file without finding traces
// of another.
class FileLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.Join("random.bin");
        ASSERT_TRUE(WriteByteFile(path_, RandomBytes(kFileSize, 7)));
    }
    ScopedTempDir dir_;
    std::string path_;
};

TEST_F(FileLayer, SynchronousReadsMatchPread) {
    struct Case {
        SInt64 offset;
        UInt32 count;
        VYStatus err;
        UInt32 actual;
    };
    // The rows walk along the end of the file: 3 bytes before it a request for 10 gives 3 with
    // end-of-file, while a request that ends exactly there, or asks for nothing, is no error.
    const Case cases[] = {
        {0, 0, kErrNone, 0},
        {0, 1, kErrNone, 1},
        {0, 4096, kErrNone, 4096},
        {17, 65536, kErrNone, 65536},
        {0, kFileSize, kErrNone, kFileSize},
        {0, kFileSize + 1, kErrEOF, kFileSize},  // one past the end
        {kFileSize - 3, 10, kErrEOF, 3},         // short at the end
        {kFileSize - 1, 1, kErrNone, 1},            // last byte exactly
        {kFileSize, 1, kErrEOF, 0},              // at the end
        {kFileSize, 0, kErrNone, 0},
        {SInt64{1} << 40, 5, kErrEOF, 0},  // far beyond
    };
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &ref), kErrNone);
    ASSERT_GT(ref, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
        // Sixteen spare bytes and the 0xA5 fill show a read that goes beyond what it reports; even
        // the requested but unread part must keep the fill.
        std::vector<uint8_t> buf(c.count + 16, 0xA5);
        KQIOCounters before{};
        ASSERT_EQ(KQGetFileIOCounters(ref, &before), kErrNone);
        UInt32 count = c.count;
        EXPECT_EQ(KQRead64WithFlags(ref, &count, buf.data(), &c.offset, nullptr, 0), c.err);
        EXPECT_EQ(count, c.actual);
        const std::vector<uint8_t> want = PreadExpect(path_, c.offset, c.count);
        ASSERT_EQ(want.size(), c.actual);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin()));
        for (size_t i = c.actual; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], 0xA5) << "wrote past the bytes read at " << i;
        KQIOCounters after{};
        ASSERT_EQ(KQGetFileIOCounters(ref, &after), kErrNone);
        EXPECT_EQ(after.bytesRead - before.bytesRead, c.actual);
        // An empty read may return without a system call, and its effect on the mark is left open.
        // A read of any other size must leave the mark after its last byte, as in 100000 + 3 =
        // 100003.
        if (c.count > 0) {
            EXPECT_GE(after.readCalls - before.readCalls, 1u);
        }
        SInt64 mark = -1;
        ASSERT_EQ(KQGetPosition(ref, &mark), kErrNone);
        if (c.count > 0) {
            EXPECT_EQ(mark, c.offset + c.actual);
        }
    }
    EXPECT_EQ(KQClose(ref), kErrNone);
}

TEST_F(FileLayer, NullOffsetReadsAtTheMark) {
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &ref), kErrNone);
    const std::vector<uint8_t> want = PreadExpect(path_, 0, 300);
    std::vector<uint8_t> got(300);
    // The three pieces are read out of order. Bytes 100 to 199 come by offset, 200 to 299 follow
    // from the mark that read left, and 0 to 99 come after the mark is set back, so a wrong mark
    // spoils the comparison.
    const SInt64 start = 100;
    UInt32 count = 100;
    ASSERT_EQ(KQRead64WithFlags(ref, &count, got.data() + 100, &start, nullptr, 0), kErrNone);
    count = 100;
    ASSERT_EQ(KQRead64WithFlags(ref, &count, got.data() + 200, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(KQSetPosition(ref, 0), kErrNone);
    count = 100;
    ASSERT_EQ(KQRead64WithFlags(ref, &count, got.data(), nullptr, nullptr, kKQReadNoCache), kErrNone);
    EXPECT_EQ(got, want);
    EXPECT_EQ(KQSetPosition(ref, -1), kErrPosition);
    EXPECT_EQ(KQClose(ref), kErrNone);
}

TEST_F(FileLayer, BadArgumentsAreRefused) {
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &ref), kErrNone);
    uint8_t byte = 0;
    UInt32 count = 1;
    const SInt64 negative = -1;
    const SInt64 nearMax = INT64_MAX - 1;
    EXPECT_EQ(KQRead64WithFlags(ref, &count, &byte, &negative, nullptr, 0), kErrPosition);
    // Two bytes from INT64_MAX - 1 would end at INT64_MAX + 1, so the sum overflows; one byte
    // would still end within range.
    count = 2;
    EXPECT_EQ(KQRead64WithFlags(ref, &count, &byte, &nearMax, nullptr, 0), kErrPosition);
    EXPECT_EQ(KQRead64WithFlags(ref, nullptr, &byte, nullptr, nullptr, 0), kErrParam);
    count = 1;
    EXPECT_EQ(KQRead64WithFlags(ref, &count, nullptr, nullptr, nullptr, 0), kErrParam);
    const SInt16 stale[] = {0, -1, static_cast<SInt16>(ref + 1000)};
    for (SInt16 bad : stale) {
        count = 1;
        EXPECT_EQ(KQRead64WithFlags(bad, &count, &byte, nullptr, nullptr, 0), kErrReferenceNumber);
        SInt64 eof = 0;
        EXPECT_EQ(KQGetEOF64(bad, &eof), kErrReferenceNumber);
        EXPECT_EQ(KQClose(bad), kErrReferenceNumber);
    }
    SInt16 other = 0;
    // The permission value 9 is refused, and so is the exclusive flag without the create flag,
    // since it only has meaning for a file being made.
    EXPECT_EQ(KQOpenPath(path_.c_str(), 9, &other), kErrParam);
    EXPECT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &other, kKQOpenExclusive), kErrParam);
    EXPECT_EQ(KQClose(ref), kErrNone);
    EXPECT_EQ(KQClose(ref), kErrReferenceNumber);  // closed twice
}

TEST_F(FileLayer, OpenFailuresMapToHostCodes) {
    ASSERT_EQ(::mkdir(dir_.Join("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir_.Join("pipe").c_str(), 0644), 0);
    const std::string longName = dir_.path() + "/" + std::string(300, 'n');
    struct Case {
        std::string path;
        SInt8 permission;
        UInt32 flags;
        VYStatus err;
    };
    // A missing folder on the way gives file-not-found, even with the create flag, which makes no
    // folders. An ordinary file used as a folder gives directory-not-found instead.
    const Case cases[] = {
        {dir_.Join("missing.mov"), kKQPermRead, 0, kErrFileNotFound},
        {dir_.Join("missing.mov"), kKQPermReadWrite, 0, kErrFileNotFound},
        {dir_.Join("nowhere/missing.mov"), kKQPermRead, kKQOpenCreate, kErrFileNotFound},
        {path_ + "/below-a-file", kKQPermRead, 0, kErrDirNotFound},
        {dir_.Join("folder"), kKQPermRead, 0, kErrNotADirectory},  // a folder is not a file
        {dir_.Join("folder"), kKQPermReadWrite, 0, kErrNotADirectory},
        {dir_.Join("pipe"), kKQPermRead, 0,
         kErrNotADirectory},  // nor is a pipe (and the open must not block)
        {path_, kKQPermReadWrite, kKQOpenCreate | kKQOpenExclusive, kErrDuplicateName},
        {"", kKQPermRead, 0, kErrBadName},
        {longName, kKQPermRead, 0, kErrBadName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starting from 77 shows that a failed open writes zero to the reference and does not just
        // leave it alone.
        SInt16 ref = 77;
        EXPECT_EQ(KQOpenPath(c.path.c_str(), c.permission, &ref, c.flags), c.err);
        EXPECT_EQ(ref, 0);
    }
}

// Runs `body` in a child process without root's rights; its exit status is the
// number of failed checks.
int RunAsNobody(const std::function<int()>& body) {
    // The child leaves through _exit, so it neither runs the exit handlers inherited from the
    // parent nor goes on into the rest of the test.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group must go first: once the user ID is dropped, the process may no longer change
        // its group. Exit status 100 marks a failed drop.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 101, so a crash cannot pass as zero failures.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST_F(FileLayer, PermissionErrors) {
    const std::string hidden = dir_.Join("hidden.bin");
    const std::string readOnly = dir_.Join("readonly.bin");
    ASSERT_TRUE(WriteByteFile(hidden, RandomBytes(10, 1)));
    ASSERT_TRUE(WriteByteFile(readOnly, RandomBytes(10, 2)));
    ASSERT_EQ(::chmod(hidden.c_str(), 0), 0);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);  // the child must reach the files

    // Failures in the child are counted in an int, because a failed EXPECT there would be recorded
    // only in the child's copy of the test state. The parent sees nothing but the exit status.
    const int failures = RunAsNobody([&] {
        int bad = 0;
        SInt16 ref = 0;
        bad += KQOpenPath(hidden.c_str(), kKQPermRead, &ref) != kErrPermission;
        bad += KQOpenPath(readOnly.c_str(), kKQPermReadWrite, &ref) != kErrPermission;
        bad += KQOpenPath(readOnly.c_str(), kKQPermWrite, &ref) != kErrPermission;
        // The current permission falls back to reading.
        if (KQOpenPath(readOnly.c_str(), kKQPermCurrent, &ref) != kErrNone) return bad + 1;
        KQFileInfo info;
        // The fallback must show in the reference's info as well: not writable, and marked with
        // the read permission instead of the one asked for.
        bad += KQGetFileInfo(ref, &info) != kErrNone || info.writable || info.permission != kKQPermRead;
        bad += KQClose(ref) != kErrNone;
        return bad;
    });
    EXPECT_EQ(failures, 0);

    // Writing through a reference opened for reading is refused, whoever we are.
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &ref), kErrNone);
    uint8_t byte = 1;
    UInt32 count = 1;
    const SInt64 zero = 0;
    EXPECT_EQ(KQWrite64(ref, &count, &byte, &zero), kErrWritePermission);
    EXPECT_EQ(KQAppend(ref, &count, &byte, nullptr), kErrWritePermission);
    EXPECT_EQ(KQSetEOF64(ref, 0), kErrWritePermission);
    // A flush is accepted on a read-only reference, and the size shows that the refused calls
    // changed nothing.
    EXPECT_EQ(KQFlush(ref), kErrNone);
    SInt64 eof = 0;
    EXPECT_EQ(KQGetEOF64(ref, &eof), kErrNone);
    EXPECT_EQ(eof, static_cast<SInt64>(kFileSize));
    // The physical side: the descriptor the system sizes, the fork starting at 0.
    int fd = -1;
    SInt64 forkStart = -1;
    // The descriptor stays the layer's: the test only asks fstat about it and leaves the closing
    // to KQClose.
    ASSERT_EQ(GetForkPhysicalInfo(ref, &fd, &forkStart), kErrNone);
    EXPECT_EQ(forkStart, 0);
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kFileSize));
    EXPECT_EQ(GetForkPhysicalInfo(ref, nullptr, &forkStart), kErrParam);
    EXPECT_EQ(KQClose(ref), kErrNone);
    EXPECT_EQ(GetForkPhysicalInfo(ref, &fd, &forkStart), kErrReferenceNumber);
}

TEST_F(FileLayer, WriteAppendAndEndOfFileRoundTrip) {
    const std::string path = dir_.Join("written.bin");
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path.c_str(), kKQPermReadWrite, &ref, kKQOpenCreate | kKQOpenExclusive), kErrNone);
    std::vector<uint8_t> model;  // what the file must hold
    // Mirrors a write in memory: a write past the end first grows the model with zeros, as the
    // file does for a hole.
    auto put = [&model](SInt64 at, const std::vector<uint8_t>& bytes) {
        if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), model.begin() + at);
    };

    const std::vector<uint8_t> a = RandomBytes(5000, 11), b = RandomBytes(777, 12), c = RandomBytes(3, 13);
    UInt32 count = a.size();
    // The first write ends at 5000 and the second starts at 9000, so bytes 5000 to 8999 must read
    // as zeros.
    const SInt64 zero = 0, far = 9000;
    ASSERT_EQ(KQWrite64(ref, &count, a.data(), &zero), kErrNone);
    EXPECT_EQ(count, a.size());
    put(0, a);
    count = b.size();
    ASSERT_EQ(KQWrite64(ref, &count, b.data(), &far), kErrNone);  // leaves a hole of zeros
    put(far, b);
    UInt32 at32 = 0;
    count = c.size();
    ASSERT_EQ(KQAppend(ref, &count, c.data(), &at32), kErrNone);
    // The append must report where its bytes begin: 9000 + 777 = 9777, and the next one 3 bytes
    // later at 9780.
    EXPECT_EQ(at32, model.size());
    put(at32, c);
    SInt64 at64 = 0;
    count = a.size();
    ASSERT_EQ(KQAppend64(ref, &count, a.data(), &at64), kErrNone);
    EXPECT_EQ(at64, static_cast<SInt64>(model.size()));
    put(at64, a);
    SInt64 eof = 0;
    ASSERT_EQ(KQGetEOF64(ref, &eof), kErrNone);
    EXPECT_EQ(eof, static_cast<SInt64>(model.size()));

    // Shrink, then grow with zeros.
    ASSERT_EQ(KQSetEOF64(ref, 6000), kErrNone);
    // The cut at 6000 falls inside the hole and drops the second write and both appends from file
    // and model alike.
    model.resize(6000);
    ASSERT_EQ(KQSetEOF64(ref, 6100), kErrNone);
    model.resize(6100, 0);
    EXPECT_EQ(KQSetEOF64(ref, -5), kErrPosition);
    ASSERT_EQ(KQGetEOF64(ref, &eof), kErrNone);
    EXPECT_EQ(eof, 6100);

    // Null offset writes at the mark, which a read just moved.
    std::vector<uint8_t> scratch(10);
    count = 10;
    const SInt64 hundred = 100;
    ASSERT_EQ(KQRead64WithFlags(ref, &count, scratch.data(), &hundred, nullptr, 0), kErrNone);
    // The read covered 100 to 109, so the mark stands at 110 and the 3 bytes must land there.
    count = c.size();
    ASSERT_EQ(KQWrite64(ref, &count, c.data(), nullptr), kErrNone);
    put(110, c);
    ASSERT_EQ(KQFlush(ref), kErrNone);

    KQIOCounters counters{};
    ASSERT_EQ(KQGetFileIOCounters(ref, &counters), kErrNone);
    // The counter sums the bytes written, 2 * 5000 + 777 + 2 * 3 = 10783. Shrinking takes nothing
    // off and growing adds nothing.
    EXPECT_EQ(counters.bytesWritten, a.size() * 2 + b.size() + c.size() * 2);
    EXPECT_EQ(KQClose(ref), kErrNone);

    // Ten bytes more than the model are asked for, so an overlong file fails the comparison.
    EXPECT_EQ(PreadExpect(path, 0, model.size() + 10), model);
    ASSERT_EQ(KQOpenPath(path.c_str(), kKQPermRead, &ref), kErrNone);
    std::vector<uint8_t> back(model.size());
    count = back.size();
    ASSERT_EQ(KQRead64WithFlags(ref, &count, back.data(), &zero, nullptr, 0), kErrNone);
    EXPECT_EQ(back, model);
    EXPECT_EQ(KQClose(ref), kErrNone);
}

// A write that runs out of room reports the bytes that did reach the file.
TEST_F(FileLayer, WriteThatRunsOutOfRoomGivesTheShortCount) {
    const std::string path = dir_.Join("limited.bin");
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path.c_str(), kKQPermReadWrite, &ref, kKQOpenCreate), kErrNone);
    const std::vector<uint8_t> bytes = RandomBytes(10000, 31);
    // The file-size limit makes the system refuse what lies beyond 4096 bytes (EFBIG).
    struct sigaction ignore {
    }, old{};
    // Crossing the limit raises SIGXFSZ, which ends the process by default; ignored, the write
    // fails with EFBIG instead.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit oldLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit limit = oldLimit;
    // Only the soft limit is lowered, so the process can raise it again without special rights.
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    UInt32 count = bytes.size();
    const SInt64 zero = 0;
    const VYStatus writeErr = KQWrite64(ref, &count, bytes.data(), &zero);
    // The results are kept aside and checked after the limit and signal action are restored, since
    // both apply to the whole process.
    const UInt32 written = count;
    count = 100;
    SInt64 appendedAt = -1;
    // The file is already full at 4096, so the append transfers nothing and still reports the
    // offset where it would have begun.
    const VYStatus appendErr = KQAppend64(ref, &count, bytes.data(), &appendedAt);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    ASSERT_EQ(::sigaction(SIGXFSZ, &old, nullptr), 0);

    EXPECT_EQ(writeErr, kErrDiskFull);
    EXPECT_EQ(written, 4096u);
    EXPECT_EQ(appendErr, kErrDiskFull);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(appendedAt, 4096);
    SInt64 eof = 0;
    ASSERT_EQ(KQGetEOF64(ref, &eof), kErrNone);
    EXPECT_EQ(eof, 4096);
    EXPECT_EQ(KQClose(ref), kErrNone);
    EXPECT_EQ(PreadExpect(path, 0, 5000), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4096));
}

TEST_F(FileLayer, ReadOnlyOpensOfOneFileShareAReference) {
    // One file under three names: sharing must go by the file itself, so comparing paths would not
    // be enough.
    ASSERT_EQ(::link(path_.c_str(), dir_.Join("hard-link.bin").c_str()), 0);
    ASSERT_EQ(::symlink(path_.c_str(), dir_.Join("soft-link.bin").c_str()), 0);
    SInt16 first = 0, second = 0, third = 0, writer = 0;
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &first), kErrNone);
    ASSERT_EQ(KQOpenPath(dir_.Join("hard-link.bin").c_str(), kKQPermRead, &second), kErrNone);
    ASSERT_EQ(KQOpenPath(dir_.Join("soft-link.bin").c_str(), kKQPermRead, &third), kErrNone);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    // A read-write open gets its own reference, so the readers' open count stays at 3.
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermReadWrite, &writer), kErrNone);
    EXPECT_NE(writer, first);
    KQFileInfo info;
    ASSERT_EQ(KQGetFileInfo(first, &info), kErrNone);
    EXPECT_EQ(info.openCount, 3);
    KQFileInfo writerInfo;
    ASSERT_EQ(KQGetFileInfo(writer, &writerInfo), kErrNone);
    EXPECT_EQ(writerInfo.fileNumber, info.fileNumber);  // the same file, seen by the file manager
    EXPECT_EQ(writerInfo.device, info.device);
    EXPECT_TRUE(writerInfo.writable);

    // Each open needs its close; the reference lives until the last one.
    uint8_t byte = 0;
    // Three opens allow two closes that leave the reference usable, which the read before each
    // close shows. The third close ends it.
    for (int i = 0; i < 3; ++i) {
        UInt32 count = 1;
        EXPECT_EQ(KQRead64WithFlags(first, &count, &byte, nullptr, nullptr, 0), kErrNone);
        EXPECT_EQ(KQClose(first), kErrNone);
    }
    UInt32 count = 1;
    EXPECT_EQ(KQRead64WithFlags(first, &count, &byte, nullptr, nullptr, 0), kErrReferenceNumber);
    EXPECT_EQ(KQClose(writer), kErrNone);

    // A new open after the last close gets a new number.
    SInt16 again = 0;
    // Not reusing the number at once keeps a stale reference from reaching a newly opened file.
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &again), kErrNone);
    EXPECT_NE(again, first);
    EXPECT_EQ(KQClose(again), kErrNone);
}

TEST_F(FileLayer, TooManyFilesAtTheHostLimit) {
    std::vector<SInt16> refs;
    VYStatus err = kErrNone;
    // The loop tries one file more than the limit, so the last open has to fail; it stops at the
    // first error so that err keeps it.
    for (int i = 0; i <= kKQMaxOpenFiles && err == kErrNone; ++i) {
        const std::string path = dir_.Join(Numbered("f", i));
        ASSERT_TRUE(WriteByteFile(path, {1, 2, 3}));
        SInt16 ref = 0;
        err = KQOpenPath(path.c_str(), kKQPermReadWrite, &ref);
        if (err == kErrNone) refs.push_back(ref);
    }
    EXPECT_EQ(err, kErrTooManyFiles);
    EXPECT_EQ(refs.size(), static_cast<size_t>(kKQMaxOpenFiles));  // assumes no other test left a file open

    // Another open of a file already open for reading needs no new reference.
    SInt16 shared = 0;
    // Closing one reference leaves a single free slot, which the read-only open of the fixture's
    // file takes. Opening that file again then succeeds with the table full.
    ASSERT_EQ(KQClose(refs.back()), kErrNone);
    refs.pop_back();
    ASSERT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &shared), kErrNone);
    SInt16 same = 0;
    EXPECT_EQ(KQOpenPath(path_.c_str(), kKQPermRead, &same), kErrNone);
    EXPECT_EQ(same, shared);
    SInt16 ref = 0;
    // f0 is open for reading and writing, and such a reference is not shared, so a read-only open
    // needs a slot of its own and is refused.
    EXPECT_EQ(KQOpenPath(dir_.Join("f0").c_str(), kKQPermRead, &ref), kErrTooManyFiles);
    EXPECT_EQ(ref, 0);
    EXPECT_EQ(KQClose(shared), kErrNone);
    EXPECT_EQ(KQClose(shared), kErrNone);
    for (SInt16 r : refs)
        EXPECT_EQ(KQClose(r), kErrNone);
    // Opening f0 again shows that the closed references gave their slots back.
    ASSERT_EQ(KQOpenPath(dir_.Join("f0").c_str(), kKQPermRead, &ref), kErrNone);
    EXPECT_EQ(KQClose(ref), kErrNone);
}

TEST_F(FileLayer, TooManyFilesWhenTheSystemRunsOutOfDescriptors) {
    std::vector<std::string> paths;
    for (int i = 0; i < 64; ++i) {
        paths.push_back(dir_.Join(Numbered("d", i)));
        ASSERT_TRUE(WriteByteFile(paths.back(), {1}));
    }
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest free descriptor
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit low = old;
    // The limit is one above the highest number allowed, so at most the 8 descriptors from probe
    // to probe + 7 remain, and 64 files cannot all open.
    low.rlim_cur = static_cast<rlim_t>(probe + 8);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    std::vector<SInt16> refs;
    VYStatus err = kErrNone;
    for (const std::string& path : paths) {
        SInt16 ref = 0;
        err = KQOpenPath(path.c_str(), kKQPermRead, &ref);
        if (err != kErrNone) break;
        if (err == kErrNone) refs.push_back(ref);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(err, kErrTooManyFiles);
    EXPECT_LT(refs.size(), 64u);
    for (SInt16 r : refs)
        EXPECT_EQ(KQClose(r), kErrNone);
}

// A sparse file of 5 GiB: only the written pieces take room on the disk.
TEST_F(FileLayer, FilesAboveFourGigabytes) {
    constexpr SInt64 k4G = SInt64{1} << 32;
    constexpr SInt64 kSize = 5 * (SInt64{1} << 30);
    const std::string path = dir_.Join("large.bin");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    if (::ftruncate(fd, kSize) != 0) {
        // errno is saved because close may overwrite it.
        const int err = errno;
        ::close(fd);
        REQUIRE_OR_SKIP(false, "no sparse 5 GiB file here: " << std::strerror(err));
    }
    const std::vector<uint8_t> across = RandomBytes(65536, 21), tail = RandomBytes(1000, 22);
    // The first piece starts 100 bytes below 4 GiB and runs 65436 bytes beyond it, so one read
    // crosses the 32-bit boundary. The second fills the last 1000 bytes.
    const SInt64 acrossAt = k4G - 100, tailAt = kSize - 1000;
    // Written without the layer, so a wrong offset in its reads cannot be hidden by the same error
    // in its writes.
    ASSERT_EQ(::pwrite(fd, across.data(), across.size(), acrossAt), static_cast<ssize_t>(across.size()));
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), tailAt), static_cast<ssize_t>(tail.size()));
    ::close(fd);

    SInt16 ref = 0;
    ASSERT_EQ(KQOpenPath(path.c_str(), kKQPermReadWrite, &ref), kErrNone);
    SInt64 eof = 0;
    ASSERT_EQ(KQGetEOF64(ref, &eof), kErrNone);
    EXPECT_EQ(eof, kSize);

    std::vector<uint8_t> buf(across.size());
    UInt32 count = buf.size();
    ASSERT_EQ(KQRead64WithFlags(ref, &count, buf.data(), &acrossAt, nullptr, 0), kErrNone);
    EXPECT_EQ(buf, across);
    const SInt64 inside = k4G + 1234;  // a 32-bit offset would wrap to 1234
    count = 100;
    ASSERT_EQ(KQRead64WithFlags(ref, &count, buf.data(), &inside, nullptr, 0), kErrNone);
    // The position 4 GiB + 1234 lies 100 + 1234 = 1334 bytes into the first piece.
    EXPECT_EQ(std::memcmp(buf.data(), across.data() + 1334, 100), 0);
    // 4.5 GiB lies between the written pieces, so the hole must read as zeros.
    const SInt64 hole = k4G + (SInt64{1} << 29);
    count = 64;
    ASSERT_EQ(KQRead64WithFlags(ref, &count, buf.data(), &hole, nullptr, 0), kErrNone);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 64), std::vector<uint8_t>(64, 0));
    const SInt64 nearEnd = tailAt;
    count = 5000;
    buf.assign(5000, 0);
    EXPECT_EQ(KQRead64WithFlags(ref, &count, buf.data(), &nearEnd, nullptr, 0), kErrEOF);
    EXPECT_EQ(count, tail.size());
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 1000), tail);

    // Appends: the 32-bit form cannot name the offset and writes nothing.
    uint8_t more[4] = {9, 8, 7, 6};
    count = 4;
    // The append would start at 5368709120, above the 4294967295 a UInt32 can hold. The refusal
    // must come before the write, so the unchanged size is checked next.
    UInt32 at32 = 0;
    EXPECT_EQ(KQAppend(ref, &count, more, &at32), kErrValueTooLargeFor32);
    ASSERT_EQ(KQGetEOF64(ref, &eof), kErrNone);
    EXPECT_EQ(eof, kSize);
    SInt64 at64 = 0;
    count = 4;
    ASSERT_EQ(KQAppend64(ref, &count, more, &at64), kErrNone);
    EXPECT_EQ(at64, kSize);
    const SInt64 last = kSize + 3;
    count = 1;
    ASSERT_EQ(KQRead64WithFlags(ref, &count, buf.data(), &last, nullptr, 0), kErrNone);
    EXPECT_EQ(buf[0], 6);
    EXPECT_EQ(KQClose(ref), kErrNone);
}

}  // namespace

namespace {

// Opens through aliases and FSSpec records, the way data handlers name files.
class FileLayerAliases : public FileLayer {
  protected:
    // Makes an alias from an absolute path. The target may be absent, so file-not-found passes and
    // the alias can still be used to create it. The caller disposes of the handle, and the path
    // length must fit a SInt16.
    AliasHandle AliasTo(const std::string& path) {
        AliasHandle alias = nullptr;
        const VYStatus err = NewAliasMinimalFromFullPath(static_cast<SInt16>(path.size()), path.c_str(), nullptr,
                                                      nullptr, &alias);
        EXPECT_TRUE(err == kErrNone || err == kErrFileNotFound) << err;
        return alias;
    }
};

TEST_F(FileLayerAliases, OpenByAliasReadsTheTarget) {
    AliasHandle alias = AliasTo(path_);
    ASSERT_NE(alias, nullptr);
    SInt16 ref = 0;
    FSRef opened;
    ASSERT_EQ(KQOpenWithFlags(alias, kKQPermRead, &ref, nullptr, nullptr, &opened, kKQOpenQuiet), kErrNone);
    FSRef expected;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path_.c_str()), &expected, nullptr), kErrNone);
    EXPECT_EQ(FSCompareFSRefs(&opened, &expected), kErrNone);
    std::vector<uint8_t> buf(100);
    UInt32 count = 100;
    const SInt64 at = 500;
    ASSERT_EQ(KQRead64WithFlags(ref, &count, buf.data(), &at, nullptr, 0), kErrNone);
    EXPECT_EQ(buf, PreadExpect(path_, 500, 100));
    SInt16 again = 0;
    ASSERT_EQ(KQOpen(alias, kKQPermRead, &again, nullptr), kErrNone);
    EXPECT_EQ(again, ref);  // the same file open for reading: the same reference
    // Both opens gave the same reference, yet each needs its own close.
    EXPECT_EQ(KQClose(again), kErrNone);
    EXPECT_EQ(KQClose(ref), kErrNone);
    DisposeHandle(alias);
}

TEST_F(FileLayerAliases, RelativeAliasFollowsItsAnchor) {
    ASSERT_EQ(::mkdir(dir_.Join("old").c_str(), 0755), 0);
    ASSERT_TRUE(WriteByteFile(dir_.Join("old/anchor.mov"), {0}));
    ASSERT_TRUE(WriteByteFile(dir_.Join("old/media.bin"), RandomBytes(64, 5)));
    FSRef anchor, target;
    ASSERT_EQ(
        FSPathMakeRef(reinterpret_cast<const UInt8*>(dir_.Join("old/anchor.mov").c_str()), &anchor, nullptr),
        kErrNone);
    ASSERT_EQ(
        FSPathMakeRef(reinterpret_cast<const UInt8*>(dir_.Join("old/media.bin").c_str()), &target, nullptr),
        kErrNone);
    AliasHandle alias = nullptr;
    ASSERT_EQ(FSNewAlias(&anchor, &target, &alias), kErrNone);
    // After the rename the target's old full path leads nowhere, but its place beside the anchor
    // still holds, so the open below needs the moved anchor.
    ASSERT_EQ(::rename(dir_.Join("old").c_str(), dir_.Join("new").c_str()),
              0);  // the movie and its media moved
    FSRef movedAnchor;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(dir_.Join("new/anchor.mov").c_str()), &movedAnchor,
                            nullptr),
              kErrNone);
    SInt16 ref = 0;
    ASSERT_EQ(KQOpen(alias, kKQPermRead, &ref, &movedAnchor), kErrNone);
    KQFileInfo info;
    ASSERT_EQ(KQGetFileInfo(ref, &info), kErrNone);
    EXPECT_EQ(info.path, dir_.Join("new/media.bin"));
    EXPECT_EQ(KQClose(ref), kErrNone);
    DisposeHandle(alias);
}

TEST_F(FileLayerAliases, FSSpecNamesTheFileAndMissingTargetsMayBeCreated) {
    const std::string other = dir_.Join("other.bin");
    ASSERT_TRUE(WriteByteFile(other, {42}));
    AliasHandle alias = AliasTo(path_);
    FSRef otherRef;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(other.c_str()), &otherRef, nullptr), kErrNone);
    FSSpec spec;
    // The alias names the random file and the spec names the file holding 42, so the byte read
    // tells which of them was used.
    ASSERT_EQ(FSMakeFSSpecFromRef(&otherRef, &spec), kErrNone);
    SInt16 ref = 0;
    ASSERT_EQ(KQOpenWithFlags(alias, kKQPermRead, &ref, nullptr, &spec, nullptr, kKQOpenQuiet), kErrNone);
    uint8_t byte = 0;
    UInt32 count = 1;
    EXPECT_EQ(KQRead64WithFlags(ref, &count, &byte, nullptr, nullptr, 0), kErrNone);
    EXPECT_EQ(byte, 42);  // the FSSpec won over the alias
    EXPECT_EQ(KQClose(ref), kErrNone);
    DisposeHandle(alias);

    // A missing target: refused, unless the open may create it where the alias points.
    const std::string fresh = dir_.Join("fresh file.mov");
    alias = AliasTo(fresh);
    ASSERT_NE(alias, nullptr);
    // KQOpen takes no flags, so it cannot ask for creation.
    EXPECT_EQ(KQOpen(alias, kKQPermReadWrite, &ref, nullptr), kErrFileNotFound);
    EXPECT_EQ(ref, 0);
    FSRef created;
    ASSERT_EQ(KQOpenWithFlags(alias, kKQPermReadWrite, &ref, nullptr, nullptr, &created, kKQOpenCreate),
              kErrNone);
    // The variable byte still holds the 42 read earlier, and a new file's mark is at 0, so the
    // file must end up as that single byte.
    count = 1;
    ASSERT_EQ(KQWrite64(ref, &count, &byte, nullptr), kErrNone);
    EXPECT_EQ(KQClose(ref), kErrNone);
    EXPECT_EQ(PreadExpect(fresh, 0, 10), std::vector<uint8_t>{42});
    DisposeHandle(alias);
    EXPECT_EQ(KQOpen(nullptr, kKQPermRead, &ref, nullptr), kErrParam);

    // A broken record is refused by the alias manager before any file is touched.
    Handle junk = NewHandle(40);
    // The handle itself is valid and only its contents are not, so this refusal differs from the
    // one for the null handle above.
    std::memset(*junk, 0xFF, 40);
    EXPECT_EQ(KQOpen(junk, kKQPermRead, &ref, nullptr), kErrBadAliasRecord);
    DisposeHandle(junk);
}

}  // namespace
