/*
 * Checks the size, position and allocation calls on open files against what stat reports. One test
 * holds a read-write and a read-only reference to the same file, so a refusal through the second
 * can be set beside a success through the first. The steps share the file and its mark, so their
 * order matters: the size left by one step is where the next begins. At the end the file
 * information calls must tell the common file of both references from another one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "host/core/status.h"
#include "host/files/file_layer.h"
#include "host/files/file_manager.h"
#include "tests/support/temp_dir.h"

namespace {

// A failed stat gives -1, so a missing file cannot pass for an empty one.
SInt64 SizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(FileForks, SizesPositionsAndAllocation) {
    ScopedTempDir dir;
    std::string path = dir.Join("movie.mov");
    ASSERT_TRUE(WriteFileBytes(path, "0123456789"));
    SInt16 rw = 0, ro = 0;
    ASSERT_EQ(kErrNone, KQOpenPath(path.c_str(), kKQPermReadWrite, &rw));
    ASSERT_EQ(kErrNone, KQOpenPath(path.c_str(), kKQPermRead, &ro));

    ParamBlockRec pb{};
    pb.ioRefNum = rw;
    pb.ioMisc = 1000;
    ASSERT_EQ(kErrNone, PBSetEOFSync(&pb));
    EXPECT_EQ(1000, SizeOf(path));
    pb.ioRefNum = ro;
    EXPECT_EQ(kErrWritePermission, PBSetEOFSync(&pb));
    EXPECT_EQ(kErrWritePermission, pb.ioResult);

    struct Case {
        UInt16 mode;
        SInt64 offset;
        SInt64 want;  // size after the call; -1: refused
    };
    // The rows build on one another: 4096, then 100 past the end gives 4196, then 196 before it
    // gives 4000. A negative start offset and the mode 9 must be refused.
    const Case cases[] = {
        {fsFromStart, 4096, 4096}, {fsFromLEOF, 100, 4196},
        {fsFromLEOF, -196, 4000},  {fsFromStart, 5LL << 30, 5LL << 30},  // past 4 GB: sparse
        {fsFromStart, -1, -1},     {9, 0, -1},
    };
    for (const Case& c : cases) {
        FSForkIOParam fp{};
        fp.forkRefNum = rw;
        fp.positionMode = c.mode;
        fp.positionOffset = c.offset;
        VYStatus err = PBSetForkSizeSync(&fp);
        if (c.want < 0) {
            EXPECT_NE(kErrNone, err) << c.offset;
        } else {
            EXPECT_EQ(kErrNone, err) << c.offset;
            EXPECT_EQ(c.want, SizeOf(path));
        }
    }

    // Positions: the classic call cannot hold a mark above 31 bits, the fork call can.
    ASSERT_EQ(kErrNone, KQSetPosition(rw, 3LL << 30));
    pb.ioRefNum = rw;
    EXPECT_EQ(kErrNeedsForkCall, PBGetFPosSync(&pb));
    FSForkIOParam fp{};
    fp.forkRefNum = rw;
    ASSERT_EQ(kErrNone, PBGetForkPositionSync(&fp));
    EXPECT_EQ(3LL << 30, fp.positionOffset);
    ASSERT_EQ(kErrNone, KQSetPosition(rw, 77));
    ASSERT_EQ(kErrNone, PBGetFPosSync(&pb));
    EXPECT_EQ(77, pb.ioPosOffset);

    // Allocation reserves blocks and leaves the end of file alone.
    fp.positionMode = fsFromStart;
    // The file is emptied first, so blocks counted afterwards stem from the allocation.
    fp.positionOffset = 0;
    ASSERT_EQ(kErrNone, PBSetForkSizeSync(&fp));
    UInt64 actual = 1;
    ASSERT_EQ(kErrNone, FSAllocateFork(rw, 0, fsFromLEOF, 0, 1 << 20, &actual));
    EXPECT_EQ(0, SizeOf(path));
    // A zero count means nothing was reserved, which is accepted; otherwise stat's 512-byte units
    // must add up to at least 1 MiB.
    if (actual) {
        struct stat st;
        ASSERT_EQ(0, stat(path.c_str(), &st));
        EXPECT_GE(static_cast<UInt64>(st.st_blocks) * 512, 1u << 20);
    }
    EXPECT_EQ(kErrWritePermission, FSAllocateFork(ro, 0, fsFromLEOF, 0, 1, &actual));

    // Both references name one file; another file differs.
    std::string other = dir.Join("other.mov");
    ASSERT_TRUE(WriteFileBytes(other, "x"));
    SInt16 ref3 = 0;
    ASSERT_EQ(kErrNone, KQOpenPath(other.c_str(), kKQPermRead, &ref3));
    FCBPBRec a{}, b{}, c{};
    Str255 name;
    a.ioRefNum = rw;
    a.ioNamePtr = name;
    b.ioRefNum = ro;
    c.ioRefNum = ref3;
    ASSERT_EQ(kErrNone, PBGetFCBInfoSync(&a));
    ASSERT_EQ(kErrNone, PBGetFCBInfoSync(&b));
    ASSERT_EQ(kErrNone, PBGetFCBInfoSync(&c));
    EXPECT_EQ("movie.mov", std::string(reinterpret_cast<char*>(name + 1), name[0]));
    // The three fields together identify a file, so for the other file it is enough that one of
    // them differs.
    EXPECT_TRUE(a.ioFCBFlNm == b.ioFCBFlNm && a.ioFCBVRefNum == b.ioFCBVRefNum &&
                a.ioFCBParID == b.ioFCBParID);
    EXPECT_FALSE(a.ioFCBFlNm == c.ioFCBFlNm && a.ioFCBVRefNum == c.ioFCBVRefNum &&
                 a.ioFCBParID == c.ioFCBParID);
    EXPECT_NE(0, a.ioFCBFlags & kFCBWriteMask);
    EXPECT_EQ(0, b.ioFCBFlags & kFCBWriteMask);
    EXPECT_EQ(1, c.ioFCBEOF);

    EXPECT_EQ(kErrNone, KQClose(rw));
    EXPECT_EQ(kErrNone, KQClose(ro));
    EXPECT_EQ(kErrNone, KQClose(ref3));
    EXPECT_EQ(kErrReferenceNumber, PBGetFCBInfoSync(&c));
}

}  // namespace
