// The capture-file data handler: its selector table, the reference calls, creating files, sizes past
// 4 GiB, refused writes, and pre-extension bounded by the volume's free space.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "SeqGrab/capturefile/capture_file_dh.h"
#include "bundle/bundle.h"
#include "host/components/component_kit.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/interfaces/component.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "tests/support/requirements.h"
#include "tests/support/sg_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Each test gets its own folder and a newly opened handler instance. The instance holds no data
// reference until Use or DataHSetDataRef gives it one, and some tests check the calls made before
// that.
class CaptureFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ASSERT_EQ(OpenAComponent(Handler(), &dh), kErrNone);
    }
    // Runs even when an assertion ends a test early. The volume figures are set by free functions
    // and live outside the fixture, so without the reset they would carry over into the next test.
    void TearDown() override {
        CloseComponent(dh);
        VYResetVolumeTestFigures();
    }
    // Walks the components that fit the description and picks the handler by name, since other
    // alias handlers can share type, subtype and manufacturer. Returns null when none has the
    // name.
    static Component Handler() {
        // Zero flags and a zero mask leave the component flags out of the match.
        ComponentDescription d{kDataHandlerComponentType, kAliasDataRefType, kVistrelManufacturer, 0, 0};
        for (Component c = FindNextComponent(nullptr, &d); c; c = FindNextComponent(c, &d)) {
            ComponentDescription info{};
            Handle name = NewHandle(0);
            GetComponentInfo(c, &info, name, nullptr, nullptr);
            // The name is a Pascal string: a length byte, here 25, then the characters. The size
            // check comes first because the handle starts empty and a component without a name
            // would leave no length byte to read.
            const bool ours = GetHandleSize(name) > 1 && std::string(*name + 1, static_cast<size_t>(**name)) ==
                                                             "Capture File Data Handler";
            // The result is already in a bool, so the handle is freed both on a match and on the
            // way to the next component.
            DisposeHandle(name);
            if (ours) return c;
        }
        return nullptr;
    }
    // Gives the handler a reference to a file of the folder.
    void Use(const std::string& name) {
        Handle alias = SGTestAlias(dir.Join(name));
        ASSERT_EQ(StatusOf(DataHSetDataRef(dh, alias)), kErrNone);
        DisposeHandle(alias);
    }
    ScopedTempDir dir;
    ComponentInstance dh = nullptr;
};

TEST_F(CaptureFile, SelectorTableAndVersion) {
    const std::set<int> table = {-1,   -2,   -3,   -4,   0x03, 0x04, 0x05, 0x06, 0x0A, 0x0B, 0x0C, 0x12, 0x13, 0x14, 0x15,
                                 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x22, 0x24, 0x2B, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34};
    // The range runs past both ends of the table, so an extra selector fails the test just as a
    // missing one does.
    for (int s = -20; s < 0x120; ++s)
        EXPECT_EQ(CallComponentCanDo(dh, static_cast<SInt16>(s)), table.count(s) ? 1 : 0) << s;
    EXPECT_EQ(CallComponentVersion(dh), static_cast<VYStatus>(kCaptureFileDataHandlerVersion));
    // The grabber's look-up finds this handler; plain writers and readers find the file handlers.
    Handle alias = SGTestAlias(dir.Join("x.mov"));
    EXPECT_EQ(GetDataHandler(alias, kAliasDataRefType, kDataHLookUpModifier | kDataHCanStreamingWrite), Handler());
    EXPECT_NE(GetDataHandler(alias, kAliasDataRefType, kDataHCanWrite), Handler());
    DisposeHandle(alias);
    Handle list = nullptr;
    EXPECT_EQ(StatusOf(DataHGetVolumeList(dh, &list)), kErrParam);
    // Both start true, so the false results below can only come from the call.
    Boolean reads = true, writes = true;
    EXPECT_EQ(StatusOf(DataHDoesBuffer(dh, &reads, &writes)), kErrNone);
    EXPECT_FALSE(reads);
    EXPECT_FALSE(writes);
    SInt32 block = 0;
    EXPECT_EQ(StatusOf(DataHGetPreferredBlockSize(dh, &block)), kErrNone);
    // Compared with the page size of the running system, as it isn't 4096 everywhere.
    EXPECT_EQ(block, sysconf(_SC_PAGESIZE));
}

TEST_F(CaptureFile, ReferenceCalls) {
    // Starts true to show that the compare clears it even when it fails for want of a reference.
    Boolean equal = true;
    Handle alias = SGTestAlias(dir.Join("a.mov"));
    EXPECT_EQ(StatusOf(DataHCompareDataRef(dh, alias, &equal)), kErrParam);
    EXPECT_FALSE(equal);
    EXPECT_EQ(StatusOf(DataHOpenForWrite(dh)), kErrDataNoDataRef);
    ASSERT_EQ(StatusOf(DataHSetDataRef(dh, alias)), kErrNone);
    EXPECT_EQ(StatusOf(DataHCompareDataRef(dh, alias, &equal)), kErrNone);
    EXPECT_TRUE(equal);
    Handle other = SGTestAlias(dir.Join("b.mov"));
    EXPECT_EQ(StatusOf(DataHCompareDataRef(dh, other, &equal)), kErrNone);
    EXPECT_FALSE(equal);
    SInt32 flags = 0;
    EXPECT_EQ(StatusOf(DataHCanUseDataRef(dh, other, &flags)), kErrNone);
    // An exact match: any further capability bit would fail here too.
    EXPECT_EQ(flags, kDataHCanStreamingWrite);
    DisposeHandle(other);
    DisposeHandle(alias);
}

// Creating replaces the file when asked ('MooV', 'ZVRP' for no creator) and keeps it otherwise.
TEST_F(CaptureFile, CreateFile) {
    ASSERT_TRUE(WriteFileBytes(dir.Join("c.mov"), "old contents"));
    Use("c.mov");
    // An existing file is no error when replacement isn't asked for.
    ASSERT_EQ(StatusOf(DataHCreateFile(dh, 0, false)), kErrNone);
    EXPECT_EQ(ReadFileBytes(dir.Join("c.mov")), "old contents");
    ASSERT_EQ(StatusOf(DataHCreateFile(dh, 0, true)), kErrNone);
    EXPECT_EQ(ReadFileBytes(dir.Join("c.mov")), "");
    FSRef ref;
    FSCatalogInfo info{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(dir.Join("c.mov").c_str()), &ref, nullptr), kErrNone);
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFileInfo, &info, nullptr, nullptr, nullptr), kErrNone);
    EXPECT_EQ(info.fileInfo.fileType, FourCC("MooV"));
    EXPECT_EQ(info.fileInfo.fileCreator, FourCC("ZVRP"));
}

// Writes refused: not open (-38), or past 4 GiB on a volume without large offsets (-2125); the
// completion is called at once with the status.
TEST_F(CaptureFile, RefusedWritesCallTheCompletionAtOnce) {
    // The completion is a plain function pointer, so its lambda can't capture locals and reports
    // through statics. They outlive one run of the test, hence the reset of calls below.
    static VYStatus delivered = 0;
    static int calls = 0;
    const DataHCompletionUPP done = [](Ptr, RefConType, VYStatus err) {
        delivered = err;
        ++calls;
    };
    Use("w.mov");
    char byte = 1;
    const wide zero{};
    calls = 0;
    // The reference is set but the file was never opened for writing.
    EXPECT_EQ(StatusOf(DataHWrite64(dh, &byte, &zero, 1, done, 0)), kErrFileNotOpen);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(delivered, kErrFileNotOpen);
    VYSetVolumeTestFigures({8 << 20, 100 << 20, false, false});
    ASSERT_EQ(StatusOf(DataHCreateFile(dh, 0, true)), kErrNone);
    ASSERT_EQ(StatusOf(DataHOpenForWrite(dh)), kErrNone);
    // 4294967296, the first offset that doesn't fit in 32 bits.
    const wide far = Int64ToWide(int64_t{1} << 32);
    EXPECT_EQ(StatusOf(DataHWrite64(dh, &byte, &far, 1, done, 0)), kErrValueTooLargeFor32);
    // The count isn't reset after the first refusal, so 2 means exactly one more call.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(delivered, kErrValueTooLargeFor32);
    const wide amount = Int64ToWide(int64_t{5} << 30);
    wide added{};
    // 5 GiB would not fit in the 8 MiB free either; the offset limit is what gets reported, not a
    // full disk.
    EXPECT_EQ(StatusOf(DataHPreextend64(dh, &amount, &added)), kErrValueTooLargeFor32);
}

// A 5 GB file: its 32-bit size is refused, the 64-bit one exact.
TEST_F(CaptureFile, FileSizesPastFourGiB) {
    const std::string path = dir.Join("five.mov");
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length without writing any data.
    ASSERT_EQ(::ftruncate(fd, off_t{5000000000}), 0);
    ::close(fd);
    Use("five.mov");
    SInt32 size32 = 0;
    // Both size calls work from the reference alone; the handler hasn't opened the file.
    EXPECT_EQ(StatusOf(DataHGetFileSize(dh, &size32)), kErrValueTooLargeFor32);
    wide size{};
    EXPECT_EQ(StatusOf(DataHGetFileSize64(dh, &size)), kErrNone);
    EXPECT_EQ(WideToInt64(size), 5000000000);
    wide free64{};
    UInt32 free32 = 0;
    VYSetVolumeTestFigures({uint64_t{6} << 30, uint64_t{16} << 30, false, true});
    EXPECT_EQ(StatusOf(DataHGetFreeSpace64(dh, &free64)), kErrNone);
    EXPECT_EQ(WideToInt64(free64), int64_t{6} << 30);
    EXPECT_EQ(StatusOf(DataHGetFreeSpace(dh, &free32)), kErrNone);
    // 6 GiB is 6442450944, above the 32-bit maximum. Free space is pinned to that maximum without
    // an error, unlike the file size above, which is refused.
    EXPECT_EQ(free32, 0xFFFFFFFFu);
}

// Pre-extending by 1 GB with 500 MB free of 10 GB: the limit is free less 1 % of the total (5 % on
// the startup volume), 192 KiB are kept back, and the end is taken as an amount.
TEST_F(CaptureFile, PreextendBoundedByTheVolume) {
    constexpr int64_t kMB = 1000000;
    struct Case {
        const char* name;
        int64_t end;        // the file's end before
        bool startup;
        int64_t freeBytes;
        VYStatus status;
        // Checked only when status is kErrNone.
        int64_t added;
    };
    // 500 MB free less 1 % of 10000 MB is 400 MB; less 196608 bytes that leaves 399803392.
    const int64_t room = 400 * kMB - 0x30000;
    // An existing end of 300 MB comes off the room, leaving 99803392. On the startup volume 5 % is
    // 500 MB, so 600 MB free gives the same figure. The last case has 32 KiB left after both
    // deductions, too little to reserve.
    const Case cases[] = {
        {"empty file", 0, false, 500 * kMB, kErrNone, room},
        {"end of 300 MB", 300 * kMB, false, 500 * kMB, kErrNone, room - 300 * kMB},
        {"startup volume", 0, true, 600 * kMB, kErrNone, 100 * kMB - 0x30000},
        {"under 64 KiB of room", 0, false, 100 * kMB + 0x30000 + 0x8000, kErrDiskFull, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference points into the array, so the subtraction gives the case's index and each
        // case its own file.
        const std::string name = std::string("pre-") + std::to_string(&c - cases) + ".mov";
        Use(name);
        ASSERT_EQ(StatusOf(DataHCreateFile(dh, 0, true)), kErrNone);
        ASSERT_EQ(StatusOf(DataHOpenForWrite(dh)), kErrNone);
        const wide end = Int64ToWide(c.end);
        ASSERT_EQ(StatusOf(DataHSetFileSize64(dh, &end)), kErrNone);
        VYSetVolumeTestFigures({static_cast<uint64_t>(c.freeBytes), uint64_t{10000} * kMB, c.startup, true});
        // More than the room in every case, so the volume's limit decides the result and not the
        // request.
        const wide amount = Int64ToWide(1000 * kMB);
        // No expected amount is negative, so a result left unwritten would show.
        wide added = Int64ToWide(-1);
        EXPECT_EQ(StatusOf(DataHPreextend64(dh, &amount, &added)), c.status);
        if (!c.status) {
            EXPECT_EQ(WideToInt64(added), c.added);
            wide size{};
            ASSERT_EQ(StatusOf(DataHGetFileSize64(dh, &size)), kErrNone);
            EXPECT_EQ(WideToInt64(size), c.end);  // the end of file stays
        }
        // The cases share one instance, so each closes its file before the next sets a new
        // reference.
        ASSERT_EQ(StatusOf(DataHCloseForWrite(dh)), kErrNone);
        ::unlink(dir.Join(name).c_str());
    }
}

}  // namespace
