// The classic calls that create, delete, unlock, move and exchange files by FSSpec, with the
// resource-fork companion (NAME.rsrc) travelling with its file, and the folders under the host's
// folder root that the install actions use.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/files/find_folder.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds the spec from the folder's volume and directory ID plus a Pascal string, whose first byte
// holds the length. Names may have at most 63 bytes, the room a Str63 has. File-not-found passes
// because callers also ask for names they are about to create.
FSSpec SpecIn(const std::string& folder, const std::string& name) {
    FSVolumeRefNum v = 0;
    SInt32 id = 0;
    EXPECT_EQ(kErrNone, VYFolderIDForPath(folder, &v, &id));
    Str63 pascal;
    pascal[0] = static_cast<UInt8>(name.size());
    std::memcpy(pascal + 1, name.data(), name.size());
    FSSpec spec{};
    const VYStatus err = FSMakeFSSpec(v, id, pascal, &spec);
    EXPECT_TRUE(err == kErrNone || err == kErrFileNotFound) << err;
    return spec;
}

TEST(ClassicFiles, CreateDeleteUnlockMoveAndExchangeCarryTheResourceFork) {
    ScopedTempDir dir;
    const std::string a = dir.Join("a"), b = dir.Join("b");
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    FSSpec one = SpecIn(a, "one");
    ASSERT_EQ(kErrNone, FSpCreate(&one, FourCC("crea"), FourCC("TYPE"), 0));
    // The failed second create passes a zero type and creator, so reading back TYPE and crea shows
    // that it left the existing file's values alone.
    EXPECT_EQ(kErrDuplicateName, FSpCreate(&one, 0, 0, 0));
    FileInfo info{};
    ASSERT_EQ(kErrNone, FSpGetFInfo(&one, &info));
    EXPECT_EQ(FourCC("TYPE"), info.fileType);
    EXPECT_EQ(FourCC("crea"), info.fileCreator);
    ASSERT_TRUE(WriteFileBytes(a + "/one", "data one"));
    // The fork is planted as an ordinary neighbour file, so the steps below test the NAME.rsrc
    // convention itself on disk.
    ASSERT_TRUE(WriteFileBytes(a + "/one.rsrc", "fork one"));

    // Locked: refused until unlocked.
    ASSERT_EQ(kErrNone, FSpSetFLock(&one));
    EXPECT_EQ(kErrFileLocked, FSpDelete(&one));
    ASSERT_EQ(kErrNone, FSpRstFLock(&one));

    // A move takes the companion along and never replaces a taken name.
    FSVolumeRefNum v = 0;
    SInt32 bID = 0;
    ASSERT_EQ(kErrNone, VYFolderIDForPath(b, &v, &bID));
    CMovePBRec pb{};
    pb.ioNamePtr = one.name;
    pb.ioVRefNum = one.vRefNum;
    pb.ioDirID = one.parID;
    pb.ioNewDirID = bID;
    ASSERT_EQ(kErrNone, PBCatMoveSync(&pb));
    EXPECT_EQ("data one", ReadFileBytes(b + "/one"));
    EXPECT_EQ("fork one", ReadFileBytes(b + "/one.rsrc"));
    EXPECT_FALSE(std::filesystem::exists(a + "/one.rsrc"));
    ASSERT_TRUE(WriteFileBytes(a + "/one", "second"));
    // The block still names "one" in folder a, which now exists again, while the first move
    // already took that name in b.
    EXPECT_EQ(kErrDuplicateName, PBCatMoveSync(&pb));
    EXPECT_EQ("second", ReadFileBytes(a + "/one"));

    // An exchange swaps the contents and the companion goes with them.
    FSSpec moved = SpecIn(b, "one"), other = SpecIn(a, "one");
    // Only b/one has a companion here, so afterwards it must appear beside a/one and be gone from
    // b.
    ASSERT_EQ(kErrNone, FSpExchangeFiles(&moved, &other));
    EXPECT_EQ("second", ReadFileBytes(b + "/one"));
    EXPECT_EQ("data one", ReadFileBytes(a + "/one"));
    EXPECT_EQ("fork one", ReadFileBytes(a + "/one.rsrc"));
    EXPECT_FALSE(std::filesystem::exists(b + "/one.rsrc"));

    // A delete removes the companion too.
    ASSERT_EQ(kErrNone, FSpDelete(&other));
    EXPECT_FALSE(std::filesystem::exists(a + "/one"));
    EXPECT_FALSE(std::filesystem::exists(a + "/one.rsrc"));
    EXPECT_EQ(kErrFileNotFound, FSpDelete(&other));
}

TEST(ClassicFiles, ResourceFileOfAFileIsItsCompanionWhenItHasOne) {
    ScopedTempDir dir;
    FSSpec file = SpecIn(dir.path(), "doc");
    FSSpec fork{};
    ASSERT_EQ(kErrNone, VYResourceForkSpec(&file, &fork));
    FSpCreateResFile(&fork, 0, 0, 0);
    ASSERT_EQ(kErrNone, ResError());
    // Opening a resource file makes it the current one, which AddResource and Count1Resources rely
    // on, so the previous one is put back after each close.
    const SInt16 saved = CurResFile();
    SInt16 ref = FSpOpenResFile(&fork, fsRdWrPerm);
    ASSERT_NE(kResFileNotOpened, ref);
    Handle h = NewHandle(3);
    std::memcpy(*h, "abc", 3);
    AddResource(h, FourCC("TEST"), 1, nullptr);
    CloseResFile(ref);
    UseResFile(saved);
    ASSERT_TRUE(WriteFileBytes(dir.Join("doc"), "plain data"));
    // The data file holds only plain text, so the one TEST resource counted below can come only
    // from the companion.
    ref = FSpOpenResFile(&file, fsRdPerm);
    ASSERT_NE(kResFileNotOpened, ref);
    EXPECT_EQ(1, Count1Resources(FourCC("TEST")));
    CloseResFile(ref);
    UseResFile(saved);
    // A name that would not fit with the suffix has no companion.
    FSSpec longName = SpecIn(dir.path(), std::string(60, 'n'));
    // 60 characters plus the 5 of .rsrc make 65, more than the 63 an FSSpec name can hold.
    EXPECT_EQ(kErrBadName, VYResourceForkSpec(&longName, &fork));
}

TEST(ClassicFiles, InstallFoldersLieUnderTheRoot) {
    ScopedTempDir dir;
    // The root stays set after this call as shared state, so the test clears it at the end.
    ASSERT_EQ(kErrNone, VYSetFolderRoot(dir.path().c_str()));
    struct Case {
        OSType type;
        const char* below;
    } const cases[] = {{kVYTrashFolderType, "/.Trash"},
                       {kVYTemporaryItemsFolderType, "/Temporary Items"},
                       {kVYExtensionsFolderType, "/Library/Vistrel Extensions"}};
    for (const Case& c : cases) {
        FSRef ref{};
        // The miss without the create option shows that the folder is absent, so the next call
        // must make it. For the extensions folder that takes two levels, since Library is absent
        // too.
        EXPECT_EQ(kErrFileNotFound, VYFindFolder(kOnSystemDisk, c.type, kDontCreateFolder, &ref));
        ASSERT_EQ(kErrNone, VYFindFolder(kOnSystemDisk, c.type, kCreateFolder, &ref));
        EXPECT_EQ(dir.path() + c.below, std::string(ref.path));
    }
    VYSetFolderRoot(nullptr);
    FSRef ref{};
    // With no root set, even a call that may create has nowhere to put the folder.
    EXPECT_EQ(kErrFileNotFound, VYFindFolder(kOnSystemDisk, kVYTrashFolderType, kCreateFolder, &ref));
}

}  // namespace
