/*
 * Runs the file manager against real files and folders: path text, references, catalog records,
 * renaming and exchange, and temporary files. The tests that need files of their own make a
 * ScopedTempDir, turn POSIX paths into an FSRef with RefFor, call the code under test and compare
 * the string from PathOf. The older calls that take a volume and folder ID get those numbers from
 * the catalog record of a folder's reference first. The temporary-file tests rebuild the expected
 * names from process ID, clock, per-call value and counter, so they have to allow for the second
 * changing between two calls.
 */
#include "host/files/file_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "tests/support/temp_dir.h"

namespace {

// Stops at the first zero unit, so the test name with a NUL inside it is built with an explicit
// length instead.
std::u16string U16(const char16_t* s) {
    return std::u16string(s);
}

// Borrows the string's storage: the pointer holds only while s lives unchanged. The calls take the
// unit count as a separate argument, so no terminator is relied on.
const UniChar* Chars(const std::u16string& s) {
    return reinterpret_cast<const UniChar*>(s.data());
}

// A failed conversion is reported together with the path but does not stop the caller, since
// gtest's ASSERT macros cannot be used in a function that returns a value.
FSRef RefFor(const std::string& path) {
    FSRef ref;
    EXPECT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr)) << path;
    return ref;
}

// The name the temporary-file maker tries for these values (see file_manager.h).
std::string TempName(unsigned pid, unsigned date, unsigned perCall, unsigned counter) {
    char name[40];
    // The widths are minimums, not limits. Process ID and date are cut to 16 bits, while the
    // counter is printed whole: 5 gives "05" and 0x7FF gives "7ff", a name one character longer.
    snprintf(name, sizeof name, ".VY-%04x-%04x-%04x-%02x", pid & 0xFFFF, date & 0xFFFF, perCall, counter);
    return name;
}

unsigned TempDate() {
    // The sum is made in 64 bits, so it cannot overflow before the low 16 bits are taken. The
    // result goes up by one each second and wraps after 65536 of them.
    return static_cast<unsigned>((static_cast<int64_t>(time(nullptr)) + 2082844800) & 0xFFFF);
}

std::string PathOf(const FSRef& ref) {
    UInt8 buf[kFSPathMax];
    EXPECT_EQ(kErrNone, FSRefMakePath(&ref, buf, sizeof buf));
    return reinterpret_cast<char*>(buf);
}

TEST(FileManagerPaths, NormaliseTable) {
    struct Case {
        const char* path;
        const char* base;
        const char* want;  // null: must fail
    };
    const Case cases[] = {
        {"/a/b/../c", nullptr, "/a/c"},
        {"/a/./b//c/", nullptr, "/a/b/c"},
        {"/../../etc", nullptr, "/etc"},  // cannot climb above the root
        {"x/../../y", "/m/n", "/m/y"},
        {"../../../../z", "/m/n", "/z"},
        {"rel", nullptr, nullptr},
        {"", "/m", "/m"},
        {"/", nullptr, "/"},
    };
    // A relative path is joined to its base before the dots are resolved: "x/../../y" on "/m/n"
    // goes /m/n/x, /m/n, /m and ends as /m/y. With "../../../../z" two steps reach the root and
    // the other two stay there, giving /z.
    for (const Case& c : cases) {
        std::string out;
        VYStatus err = VYNormalizePath(c.path, c.base, &out);
        // A null want accepts any error code and leaves out unread. "rel" is such a case: it is
        // relative and has no base to start from.
        if (!c.want) {
            EXPECT_NE(kErrNone, err) << c.path;
        } else {
            EXPECT_EQ(kErrNone, err) << c.path;
            EXPECT_EQ(c.want, out) << c.path;
        }
    }
    // The explicit length of 4 keeps the NUL and the b after it. Built from the bare literal the
    // string would end at "/a", a valid path, and the check would test nothing.
    std::string withNul("/a\0b", 4), out;
    EXPECT_EQ(kErrBadName, VYNormalizePath(withNul, nullptr, &out));
}

TEST(FileManagerPaths, ColonPathTable) {
    struct Case {
        const char* colon;
        const char* posix;
    };
    const Case cases[] = {
        {"Volume:Folder:My Movie.mov", "/Volume/Folder/My Movie.mov"},
        {"V:a/b", "/V/a:b"},  // '/' in a colon-path name is a ':' in the file name
        {"V:a::b", "/V/b"},   // "::" steps up one folder
        {"V:", "/V"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(kErrNone, VYColonPathToPOSIX(c.colon, &out)) << c.colon;
        EXPECT_EQ(c.posix, out);
    }
    // The way back swaps the same two characters: the separators of "/V/a:b/c d" become colons,
    // and the colon inside the name "a:b" becomes a slash.
    EXPECT_EQ("V:a/b:c d", VYPOSIXPathToColon("/V/a:b/c d"));
    std::string out;
    // A leading colon makes the path relative, and there is no folder to start from. In the next
    // check ".." is refused as a name, not taken as a step up; in a colon path the empty name
    // between two colons does that.
    EXPECT_EQ(kErrParam, VYColonPathToPOSIX(":relative", &out));
    EXPECT_EQ(kErrBadName, VYColonPathToPOSIX("V:..:etc", &out));
}

// A name on disk that is not UTF-8 (Latin-1 bytes) has no UTF-16 form that leads back to the
// file: asking for it is refused, where it once came back with U+FFFD in place of the byte.
TEST(FileManagerRefs, NameThatIsNotUTF8IsRefused) {
    ScopedTempDir dir;
    const std::string path = dir.Join("caf\xE9.mov");
    ASSERT_TRUE(WriteFileBytes(path, "x"));
    FSRef ref = RefFor(path);
    KFSUniStr255 uname;
    uname.length = 7;
    EXPECT_EQ(kErrBadName, FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &uname, nullptr, nullptr));
    // The same reference works when no name is asked for, so the refusal above comes from
    // converting the name and not from the file.
    EXPECT_EQ(kErrNone, FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(kErrBadName, VYUTF8NameToUnicode("caf\xE9", &uname));
    // 256 units are one too many for the name record. The text itself is well formed, so the error
    // differs from the one for bytes that are not UTF-8.
    EXPECT_EQ(kErrParam, VYUTF8NameToUnicode(std::string(256, 'a'), &uname));
    ASSERT_EQ(kErrNone, VYUTF8NameToUnicode("caf\xC3\xA9", &uname));
    // Five bytes go in and four units come out: C3 A9 is one character, stored as the single unit
    // 0xE9 at index 3.
    EXPECT_EQ(4, uname.length);
    EXPECT_EQ(0xE9, uname.unicode[3]);
}

TEST(FileManagerRefs, PathRoundTripTable) {
    ScopedTempDir dir;
    // The third name mixes two-, three- and four-byte UTF-8 sequences. The last of them lies above
    // U+FFFF and takes two UTF-16 units, so the round trip also covers surrogate pairs.
    const char* names[] = {"plain.mov", "with space.mov", "K\xC3\xB6nig \xE2\x80\x94 \xF0\x9F\x8E\xAC.mov",
                           "colon:name", ".hidden"};
    for (const char* n : names) {
        std::string path = dir.Join(n);
        ASSERT_TRUE(WriteFileBytes(path, "x"));
        FSRef ref = RefFor(path);
        EXPECT_EQ(path, PathOf(ref));
        // Through the parent and the UTF-16 name and back.
        KFSUniStr255 uname;
        FSRef parent;
        FSSpec spec;
        ASSERT_EQ(kErrNone, FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &uname, &spec, &parent));
        FSRef again;
        // The parent reference and the UTF-16 name together must lead to the same file, which is
        // checked by identity and then by path text.
        ASSERT_EQ(kErrNone, FSMakeFSRefUnicode(&parent, uname.length, uname.unicode, 0, &again));
        EXPECT_EQ(kErrNone, FSCompareFSRefs(&ref, &again));
        EXPECT_EQ(path, PathOf(again));
        FSRef fromSpec;
        ASSERT_EQ(kErrNone, FSpMakeFSRef(&spec, &fromSpec));
        EXPECT_EQ(path, PathOf(fromSpec));
        // And by folder ID, as a path walker does.
        FSRefParam pb{};
        FSRef made;
        // Volume, parent folder ID and name from the FSSpec are enough to find the file again. The
        // block holds bare pointers to spec.name and made, so both have to stay alive through the
        // call.
        pb.ioVRefNum = spec.vRefNum;
        pb.ioDirID = spec.parID;
        pb.ioNamePtr = spec.name;
        pb.newRef = &made;
        ASSERT_EQ(kErrNone, PBMakeFSRefSync(&pb));
        EXPECT_EQ(path, PathOf(made));
    }
    // A path with "..", relative to nothing else, names the same file.
    std::string viaDots = dir.path() + "/sub/../plain.mov";
    // viaDots is plain text until RefFor resolves it, so the folder is made first and each part of
    // the path exists by then. The path that comes back has the ".." worked out of it.
    ASSERT_EQ(0, mkdir(dir.Join("sub").c_str(), 0755));
    EXPECT_EQ(dir.Join("plain.mov"), PathOf(RefFor(viaDots)));
}

TEST(FileManagerRefs, MissingAndBadNames) {
    ScopedTempDir dir;
    FSRef ref;
    std::string missing = dir.Join("nope");
    EXPECT_EQ(kErrFileNotFound,
              FSPathMakeRef(reinterpret_cast<const UInt8*>(missing.c_str()), &ref, nullptr));
    FSRef zero;
    std::memset(&zero, 0, sizeof zero);
    UInt8 buf[16];
    EXPECT_EQ(kErrParam, FSRefMakePath(&zero, buf, sizeof buf));
    FSRef folder = RefFor(dir.path());
    EXPECT_EQ(kErrParam, FSRefMakePath(&folder, buf, 4));  // buffer too small

    struct Bad {
        std::u16string name;
    };
    // These names could not stand for one entry of the folder: a separator, the two dot names, an
    // embedded NUL kept by its length of 3, and half of a surrogate pair, which has no UTF-8 form.
    const Bad bad[] = {{U16(u"a/b")},
                       {U16(u"..")},
                       {U16(u".")},
                       {std::u16string(u"a\0b", 3)},
                       {std::u16string(1, static_cast<char16_t>(0xD800))}};
    for (const Bad& b : bad) {
        FSRef out;
        EXPECT_EQ(kErrBadName,
                  FSCreateFileUnicode(&folder, b.name.size(), Chars(b.name), 0, nullptr, &out, nullptr));
        // Looking up must refuse them too, and with the same error. The dot names do exist in a
        // folder, so a lookup that let them through would reach the folder itself or its parent.
        EXPECT_EQ(kErrBadName, FSMakeFSRefUnicode(&folder, b.name.size(), Chars(b.name), 0, &out));
    }
}

TEST(FileManagerRefs, MakeFSSpecOfMissingFileNamesItsFolder) {
    ScopedTempDir dir;
    FSRef folder = RefFor(dir.path());
    FSSpec folderSpec;
    ASSERT_EQ(kErrNone, FSMakeFSSpecFromRef(&folder, &folderSpec));
    FSCatalogInfo info;
    ASSERT_EQ(kErrNone, FSGetCatalogInfo(&folder, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr,
                                      nullptr));
    // A Pascal string: the first byte is the length, here 7 for "new.mov".
    unsigned char name[] = "\x07new.mov";
    FSSpec spec;
    // The error does not leave the spec empty. Parent path, name and parent ID are filled in, so a
    // caller can go on to create the file from it.
    EXPECT_EQ(kErrFileNotFound, FSMakeFSSpec(info.volume, static_cast<SInt32>(info.nodeID), name, &spec));
    EXPECT_EQ(dir.path(), spec.parentPath);
    EXPECT_EQ(7, spec.name[0]);
    EXPECT_EQ(static_cast<SInt32>(info.nodeID), spec.parID);
    // A colon path that leaves the folder: "::" is the folder above, then x, then y.z. It starts in a
    // folder of our own so that the folder above is ours too and holds no x, whatever the machine's
    // temporary folder holds.
    std::string sub = dir.Join("sub");
    ASSERT_EQ(0, mkdir(sub.c_str(), 0700));
    FSRef subRef = RefFor(sub);
    FSCatalogInfo subInfo;
    ASSERT_EQ(kErrNone, FSGetCatalogInfo(&subRef, kFSCatInfoNodeID | kFSCatInfoVolume, &subInfo, nullptr,
                                      nullptr, nullptr));
    unsigned char up[] = "\x07::x:y.z";
    FSSpec upSpec;
    // From sub, "::" leads to dir, which holds sub but no x. A folder missing on the way gives
    // this error, while a missing last name in an existing folder gives kErrFileNotFound, as
    // above.
    EXPECT_EQ(kErrDirNotFound,
              FSMakeFSSpec(subInfo.volume, static_cast<SInt32>(subInfo.nodeID), up, &upSpec));

    // The folder walk by ID ends at the volume's root, ID 2.
    CInfoPBRec pb{};
    Str255 folderName;
    pb.ioNamePtr = folderName;
    pb.ioVRefNum = spec.vRefNum;
    // With this index the call describes the folder whose ID is in ioDirID and writes its name to
    // folderName, a buffer that each round of the loop uses again.
    pb.ioFDirIndex = -1;
    pb.ioDirID = spec.parID;
    std::string walked;
    // The bound ends the walk even if the parent IDs never led to the root; the path comparison
    // after the loop would then fail instead of the test hanging.
    for (int guard = 0; guard < 64; ++guard) {
        ASSERT_EQ(kErrNone, PBGetCatInfoSync(&pb));
        // Names arrive from the deepest folder upwards, so each goes in at the front. For a folder
        // /tmp/t1 the text grows from "/t1" to "/tmp/t1". The root test comes after the inserting
        // because the root's own name is the first part of the path.
        walked.insert(0, reinterpret_cast<char*>(folderName + 1), folderName[0]);
        walked.insert(walked.begin(), '/');
        if (pb.ioDirID == kFSRootFolderID) break;
        pb.ioDirID = pb.ioDrParID;
    }
    EXPECT_EQ(dir.path(), walked);
}

TEST(FileManagerCatalog, LockedFileAndFileInfo) {
    ScopedTempDir dir;
    std::string path = dir.Join("clip.mov");
    ASSERT_TRUE(WriteFileBytes(path, std::string(1000, 'a')));
    FSRef ref = RefFor(path);
    FSCatalogInfo info;
    ASSERT_EQ(kErrNone, FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoDataSizes | kFSCatInfoFileInfo,
                                      &info, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, info.nodeFlags & kFSNodeLockedMask);
    EXPECT_EQ(0, info.nodeFlags & kFSNodeIsDirectoryMask);
    EXPECT_EQ(1000u, info.dataLogicalSize);
    // A file written by ordinary means has no type yet and reads as zero, not as an error.
    EXPECT_EQ(0u, info.fileInfo.fileType);

    info.fileInfo.fileType = 0x4D6F6F56;  // 'MooV'
    info.fileInfo.fileCreator = 0x5A565250;
    ASSERT_EQ(kErrNone, FSSetCatalogInfo(&ref, kFSCatInfoFileInfo, &info));
    ASSERT_EQ(0, chmod(path.c_str(), 0444));  // read-only: locked
    FSCatalogInfo again;
    ASSERT_EQ(kErrNone, FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoFileInfo, &again, nullptr,
                                      nullptr, nullptr));
    EXPECT_NE(0, again.nodeFlags & kFSNodeLockedMask);
    EXPECT_EQ(0x4D6F6F56u, again.fileInfo.fileType);
    EXPECT_EQ(0x5A565250u, again.fileInfo.fileCreator);
    // POSIX lets a read-only file be unlinked when its folder is writable, so this refusal has to
    // come from the file manager's own look at the lock.
    EXPECT_EQ(kErrFileLocked, FSDeleteObject(&ref));

    again.nodeFlags = 0;  // unlock through the catalog
    // The mask names the node flags alone, so the rest of the record, read earlier, is not written
    // back. Deleting the file below then shows that the lock is really gone.
    ASSERT_EQ(kErrNone, FSSetCatalogInfo(&ref, kFSCatInfoNodeFlags, &again));
    ASSERT_EQ(kErrNone, FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &again, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, again.nodeFlags & kFSNodeLockedMask);
    EXPECT_EQ(kErrNone, FSDeleteObject(&ref));
    EXPECT_NE(0, access(path.c_str(), F_OK));

    FSRef folder = RefFor(dir.path());
    ASSERT_EQ(kErrNone, FSGetCatalogInfo(&folder, kFSCatInfoNodeFlags | kFSCatInfoVolume, &info, nullptr,
                                      nullptr, nullptr));
    EXPECT_NE(0, info.nodeFlags & kFSNodeIsDirectoryMask);
    FSVolumeInfo vol;
    KFSUniStr255 volName;
    ASSERT_EQ(kErrNone, FSGetVolumeInfo(info.volume, 0, nullptr, kFSVolInfoFlags, &vol, &volName, nullptr));
    // The test has just written to this folder, so its volume can carry neither lock flag.
    EXPECT_EQ(0, vol.flags & (kFSVolFlagHardwareLockedMask | kFSVolFlagSoftwareLockedMask));
    EXPECT_GT(volName.length, 0);
}

// A file's information record by its FSSpec: read as the catalog keeps it, written whole and read back
// through the catalog; a folder, a missing file and null arguments are refused.
TEST(FileManagerCatalog, FileInfoByFSSpec) {
    ScopedTempDir dir;
    const std::string path = dir.Join("link.vylk");
    ASSERT_TRUE(WriteFileBytes(path, "x"));
    FSRef ref = RefFor(path), folder = RefFor(dir.path());
    FSSpec spec{}, folderSpec{}, missing{};
    ASSERT_EQ(kErrNone, FSMakeFSSpecFromRef(&ref, &spec));
    ASSERT_EQ(kErrNone, FSMakeFSSpecFromRef(&folder, &folderSpec));
    // Starts from values other than zero, so the zeros checked below must have been written by the
    // call.
    FileInfo info{1, 2, 3};
    ASSERT_EQ(kErrNone, FSpGetFInfo(&spec, &info));
    EXPECT_EQ(0u, info.fileType);
    EXPECT_EQ(0u, info.fileCreator);
    EXPECT_EQ(0u, info.fileFlags);
    info = {0x76796C6B, 0x5A565250, 0x0100};  // 'vylk', 'ZVRP'
    ASSERT_EQ(kErrNone, FSpSetFInfo(&spec, &info));
    FSCatalogInfo catalog{};
    // Read back through the FSRef after writing through the FSSpec: both ways must reach one
    // stored record.
    ASSERT_EQ(kErrNone, FSGetCatalogInfo(&ref, kFSCatInfoFileInfo, &catalog, nullptr, nullptr, nullptr));
    EXPECT_EQ(0x76796C6Bu, catalog.fileInfo.fileType);
    EXPECT_EQ(0x5A565250u, catalog.fileInfo.fileCreator);
    EXPECT_EQ(0x0100u, catalog.fileInfo.fileFlags);
    FileInfo again{};
    ASSERT_EQ(kErrNone, FSpGetFInfo(&spec, &again));
    EXPECT_EQ(0x76796C6Bu, again.fileType);
    EXPECT_EQ(0x5A565250u, again.fileCreator);

    EXPECT_EQ(kErrNotADirectory, FSpGetFInfo(&folderSpec, &again));
    EXPECT_EQ(kErrNotADirectory, FSpSetFInfo(&folderSpec, &info));
    FSCatalogInfo where{};
    ASSERT_EQ(kErrNone, FSGetCatalogInfo(&folder, kFSCatInfoNodeID | kFSCatInfoVolume, &where, nullptr, nullptr,
                                         nullptr));
    unsigned char name[] = "\x08gone.mp4";
    // The spec is filled although the file is missing. The two calls after it therefore get a
    // well-formed spec and must find out for themselves that nothing is there.
    EXPECT_EQ(kErrFileNotFound, FSMakeFSSpec(where.volume, static_cast<SInt32>(where.nodeID), name, &missing));
    EXPECT_EQ(kErrFileNotFound, FSpGetFInfo(&missing, &again));
    EXPECT_EQ(kErrFileNotFound, FSpSetFInfo(&missing, &info));
    EXPECT_EQ(kErrParam, FSpGetFInfo(nullptr, &again));
    EXPECT_EQ(kErrParam, FSpGetFInfo(&spec, nullptr));
    EXPECT_EQ(kErrParam, FSpSetFInfo(&spec, nullptr));
}

TEST(FileManagerCatalog, ReadOnlyMountIsHardwareLocked) {
    // /sys is mounted on every Linux; whether read-only depends on the container.
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>("/sys"), &ref, nullptr), kErrNone);
    FSCatalogInfo info;
    ASSERT_EQ(kErrNone, FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr));
    FSVolumeInfo vol;
    ASSERT_EQ(kErrNone, FSGetVolumeInfo(info.volume, 0, nullptr, kFSVolInfoFlags, &vol, nullptr, nullptr));
    // Whether /sys is read-only depends on the container; the flag must agree with the mount.
    FILE* f = fopen("/proc/self/mounts", "r");
    ASSERT_NE(f, nullptr);
    char line[512];
    bool ro = false;
    while (fgets(line, sizeof line, f)) {
        char dev[128], mnt[256], type[64], opts[256];
        // The field widths are one less than the arrays, leaving room for the NUL. The flag is set
        // again at each matching line, so the last mount listed for /sys decides, which is the one
        // on top.
        if (sscanf(line, "%127s %255s %63s %255s", dev, mnt, type, opts) == 4 && strcmp(mnt, "/sys") == 0)
            ro = strncmp(opts, "ro", 2) == 0 && (opts[2] == ',' || opts[2] == 0);
    }
    fclose(f);
    EXPECT_EQ(ro, (vol.flags & kFSVolFlagHardwareLockedMask) != 0);
}

TEST(FileManagerObjects, CreateRenameExchangeDelete) {
    ScopedTempDir dir;
    FSRef folder = RefFor(dir.path());
    std::u16string a = u"a movie.mov", b = u"b.mov", c = u"\u00e9t\u00e9.mov";
    FSRef refA, refB;
    ASSERT_EQ(kErrNone, FSCreateFileUnicode(&folder, a.size(), Chars(a), 0, nullptr, &refA, nullptr));
    EXPECT_EQ(kErrDuplicateName,
              FSCreateFileUnicode(&folder, a.size(), Chars(a), 0, nullptr, nullptr, nullptr));
    ASSERT_EQ(kErrNone, FSCreateFileUnicode(&folder, b.size(), Chars(b), 0, nullptr, &refB, nullptr));
    ASSERT_TRUE(WriteFileBytes(PathOf(refA), "contents of A"));
    ASSERT_TRUE(WriteFileBytes(PathOf(refB), "B"));

    // The contents change places while each reference keeps its path. From here on refA, still at
    // "a movie.mov", reads "B", and the rename below carries that content along.
    ASSERT_EQ(kErrNone, FSExchangeObjects(&refA, &refB));
    EXPECT_EQ("B", ReadFileBytes(PathOf(refA)));
    EXPECT_EQ("contents of A", ReadFileBytes(PathOf(refB)));
    // A file cannot be exchanged with a folder.
    EXPECT_EQ(kErrParam, FSExchangeObjects(&refA, &folder));

    // Renaming onto a taken name is refused and changes nothing.
    EXPECT_EQ(kErrDuplicateName, FSRenameUnicode(&refA, b.size(), Chars(b), 0, nullptr));
    EXPECT_EQ("B", ReadFileBytes(PathOf(refA)));
    FSRef renamed;
    // The new reference is the one to use from here on, as the path behind refA has gone.
    ASSERT_EQ(kErrNone, FSRenameUnicode(&refA, c.size(), Chars(c), 0, &renamed));
    EXPECT_EQ(dir.Join("\xC3\xA9t\xC3\xA9.mov"), PathOf(renamed));
    EXPECT_EQ("B", ReadFileBytes(PathOf(renamed)));
    std::u16string evil = u"../escape";
    // A slash in the new name would turn a rename into a move out of the folder, so it counts as a
    // bad name.
    EXPECT_EQ(kErrBadName, FSRenameUnicode(&renamed, evil.size(), Chars(evil), 0, nullptr));

    // Two paths of one file compare equal; different files do not.
    ASSERT_EQ(0, link(PathOf(renamed).c_str(), dir.Join("hard").c_str()));
    FSRef hard = RefFor(dir.Join("hard"));
    // The paths differ but the hard link is the same file on disk, so the comparison has to go by
    // identity and not by path text.
    EXPECT_EQ(kErrNone, FSCompareFSRefs(&renamed, &hard));
    EXPECT_EQ(kErrFSRefsDifferent, FSCompareFSRefs(&renamed, &refB));

    EXPECT_EQ(kErrFileBusy, FSDeleteObject(&folder));  // not empty
    EXPECT_EQ(kErrNone, FSDeleteObject(&renamed));
    // The file's data still exists under the name "hard", yet the reference finds nothing: it
    // leads to the removed name and not to whichever link is left.
    EXPECT_EQ(kErrFileNotFound, FSDeleteObject(&renamed));
}

TEST(FileManagerTemporary, NamesAreExclusiveAndCounted) {
    ScopedTempDir dir;
    FSRef folder = RefFor(dir.path());
    FSRef first, second;
    KFSUniStr255 n1, n2;
    unsigned before = TempDate();
    ASSERT_EQ(kErrNone, VYFSCreateTemporaryFile(&folder, 0x1234, &first, &n1));
    ASSERT_EQ(kErrNone, VYFSCreateTemporaryFile(&folder, 0x1234, &second, &n2));
    // Equal readings before and after mean that both names were made in one second. If the clock
    // moved on, the second name may start again at counter 0, so the exact names are not compared.
    bool sameSecond = before == TempDate();
    std::string p1 = PathOf(first), p2 = PathOf(second);
    EXPECT_NE(p1, p2);
    std::string leaf1 = p1.substr(p1.rfind('/') + 1), leaf2 = p2.substr(p2.rfind('/') + 1);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(0u, leaf1.rfind(".VY-", 0));
    if (sameSecond) {
        // Same process, date and per-call value: only the counter differs.
        EXPECT_EQ(TempName(static_cast<unsigned>(getpid()), before, 0x1234, 0), leaf1);
        EXPECT_EQ(TempName(static_cast<unsigned>(getpid()), before, 0x1234, 1), leaf2);
    }
    EXPECT_EQ(n1.length, leaf1.size());
    struct stat st;
    ASSERT_EQ(0, stat(p1.c_str(), &st));
    // The mode gives read and write to the owner and nothing to group or others.
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // A planted symbolic link under the next name is skipped, never followed (planted for
    // this second and the next, in case the clock moves on meanwhile).
    std::string target = dir.Join("victim");
    ASSERT_TRUE(WriteFileBytes(target, "keep"));
    for (int d = 0; d < 2; ++d) {
        // Counters 0 and 1 were used above, so 2 is the next name to be tried if the second has
        // not changed.
        std::string planted = dir.Join(TempName(static_cast<unsigned>(getpid()), TempDate() + d, 0x1234, 2));
        symlink(target.c_str(), planted.c_str());
    }
    FSRef third;
    ASSERT_EQ(kErrNone, VYFSCreateTemporaryFile(&folder, 0x1234, &third, nullptr));
    // lstat looks at the entry itself. With stat, a link to the target would pass for a regular
    // file and the check below would prove nothing.
    ASSERT_EQ(0, lstat(PathOf(third).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("keep", ReadFileBytes(target));
}

TEST(FileManagerTemporary, GivesUpAfter2048Names) {
    ScopedTempDir dir;
    FSRef folder = RefFor(dir.path());
    FSRef ref;
    // Take every name of this second and the next, so the clock cannot open a new range;
    // when filling took long (a loaded machine), take the names of the new seconds too, until
    // a check finds this second and the next already taken (the call below reads the clock
    // right after that check).
    std::set<unsigned> filled;
    // Takes the 2048 names of one date value, counters 0 to 0x7FF, and tells whether it had to.
    // The set is keyed by the same 16 bits that go into the name, and the per-call value 7 has to
    // match the call below.
    auto fill = [&](unsigned date) {
        if (!filled.insert(date & 0xFFFF).second) return false;
        for (unsigned counter = 0; counter <= 0x7FF; ++counter) {
            std::string name = dir.Join(TempName(static_cast<unsigned>(getpid()), date, 7, counter));
            EXPECT_TRUE(WriteFileBytes(name, ""));
        }
        return true;
    };
    bool settled = false;
    for (int round = 0; round < 60 && !settled; ++round) {
        unsigned now = TempDate();
        bool added = fill(now);
        // fill stands on the left of || so that it runs in each round; the other way round, a true
        // added would skip it. If the first round fills S and S+1 and the next still reads S,
        // nothing is added and the loop ends. If it reads S+1, S+2 is new and another round
        // follows.
        added = fill(now + 1) || added;
        settled = !added;
    }
    ASSERT_TRUE(settled);
    // Running out of names is reported with this error instead of trying further ones.
    EXPECT_EQ(kErrFileNotFound, VYFSCreateTemporaryFile(&folder, 7, &ref, nullptr));
    FSRef tmp;
    EXPECT_EQ(kErrNone, FSFindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &tmp));
    // For this folder type no folder is found, and the flag forbids making one.
    EXPECT_EQ(kErrDirNotFound, FSFindFolder(kOnSystemDisk, 0x70726566, kDontCreateFolder, &tmp));
}

}  // namespace
