/*
 * Makes alias records for files in temporary folders, then moves the files or damages the records
 * and checks which target or error comes back. Small helpers turn paths into refs and back, and
 * copy a record out of its handle into a byte vector, where entries can be found by kind and
 * rewritten before the bytes go into a new handle. A record is a fixed header followed by entries
 * of kind, length, text and padding, so an edit has to keep lengths and total size in step.
 * Resolving can rewrite the record in its handle, so the order of calls within a test matters.
 */
#include "host/files/aliases.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "tests/support/temp_dir.h"

namespace {

// Callers create the file or folder first. A failure is recorded with the path and the helper
// still returns, because GoogleTest's fatal assertions work only in functions returning void.
FSRef RefFor(const std::string& path) {
    FSRef ref;
    EXPECT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr)) << path;
    return ref;
}

std::string PathOf(const FSRef& ref) {
    std::string p;
    EXPECT_EQ(kErrNone, VYFSRefPath(&ref, &p));
    return p;
}

// Builds the path one component at a time: "proj/a/b" makes proj, proj/a and proj/a/b. The result
// of mkdir is ignored because a folder may well exist already, as when anchor and target share
// "proj".
void MakeDirs(const std::string& base, const std::string& rel) {
    std::string p = base;
    size_t pos = 0;
    while (pos < rel.size()) {
        size_t end = rel.find('/', pos);
        // The last component has no slash after it, so it runs to the end of rel; pos then becomes
        // size + 1 and the loop ends.
        if (end == std::string::npos) end = rel.size();
        p += '/';
        p.append(rel, pos, end - pos);
        mkdir(p.c_str(), 0755);
        pos = end + 1;
    }
}

// Expected names go through the library's own converter, so accented letters are compared in the
// form that it gives them. The length is passed on explicitly, since the name is counted and not
// terminated.
std::u16string FromUTF8(const std::string& s) {
    KFSUniStr255 u;
    EXPECT_EQ(kErrNone, VYUTF8NameToUnicode(s, &u));
    return std::u16string(reinterpret_cast<const char16_t*>(u.unicode), u.length);
}

// Walks from the end of the header to the first entry of the given kind and returns the offset of
// its kind field. The kind must be present, since only a match ends the loop.
size_t EntryAt(const std::vector<unsigned char>& b, SInt16 kind) {
    size_t pos = kAliasHeaderSize;
    while (LoadBES16(&b[pos]) != kind) {
        size_t len = LoadBE16(&b[pos + 2]);
        // An entry takes two bytes of kind, two of length, the text, and a pad byte if the length
        // is odd: a text of 5 bytes advances pos by 4 + 5 + 1 = 10.
        pos += 4 + len + (len & 1);
    }
    return pos;
}

// The record with one entry's text replaced, sizes kept consistent.
std::vector<unsigned char> ReplaceEntry(std::vector<unsigned char> b, SInt16 kind, const std::string& text) {
    size_t pos = EntryAt(b, kind);
    size_t old = LoadBE16(&b[pos + 2]);
    // The old pad byte goes with the old text; left behind, it would shift all later entries by
    // one byte.
    b.erase(b.begin() + static_cast<long>(pos + 4), b.begin() + static_cast<long>(pos + 4 + old + (old & 1)));
    std::string padded = text;
    if (padded.size() & 1) padded += '\0';
    b.insert(b.begin() + static_cast<long>(pos + 4), padded.begin(), padded.end());
    // The length field counts the text without its pad, while the total at byte 4 counts
    // everything, so the total is stored after the insert. Putting ".." in place of a 5-byte text
    // removes 6 bytes and adds 2, and the total drops by 4.
    StoreBE16(&b[pos + 2], static_cast<uint16_t>(text.size()));
    StoreBE16(&b[4], static_cast<uint16_t>(b.size()));
    return b;
}

// The handle is exactly as large as the bytes, with no slack behind the record. The caller
// disposes of it.
Handle HandleOf(const std::vector<unsigned char>& bytes) {
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

// The bytes are copied, so they stay valid after the handle is changed or disposed of.
std::vector<unsigned char> BytesOf(Handle h) {
    return std::vector<unsigned char>(*h, *h + GetHandleSize(h));
}

// Both paths must begin with "proj", because the test renames that folder and cuts those four
// characters off.
struct RoundTrip {
    const char* anchor;  // relative to the test folder
    const char* target;
};

// Aliases made relative to an anchor keep finding their target when the whole tree
// moves, and resolve to exactly the file they were made for before it moves.
TEST(Aliases, RoundTripTableAndTreeMove) {
    // The rows cover a target beside the anchor, one in a subfolder, and ones that need one or two
    // steps up. The last has a colon in its name, which is the separator in the stored absolute
    // path and so has to be translated.
    const RoundTrip cases[] = {
        {"proj/movie.mov", "proj/clip.mov"},
        {"proj/movie.mov", "proj/media/with space.mov"},
        {"proj/sub/movie.mov", "proj/K\xC3\xB6nig/\xE2\x99\xAA clip.mov"},  // via ".."
        {"proj/a/b/movie.mov", "proj/c/clip.mov"},
        {"proj/movie.mov", "proj/colon:name.mov"},
    };
    for (const RoundTrip& c : cases) {
        ScopedTempDir dir;
        std::string anchor = dir.Join(c.anchor), target = dir.Join(c.target);
        MakeDirs(dir.path(), std::string(c.anchor).substr(0, std::string(c.anchor).rfind('/')));
        MakeDirs(dir.path(), std::string(c.target).substr(0, std::string(c.target).rfind('/')));
        ASSERT_TRUE(WriteFileBytes(anchor, "m"));
        ASSERT_TRUE(WriteFileBytes(target, "t"));
        FSRef anchorRef = RefFor(anchor), targetRef = RefFor(target);
        AliasHandle alias = nullptr;
        ASSERT_EQ(kErrNone, FSNewAlias(&anchorRef, &targetRef, &alias)) << c.target;
        // The size written in the record must agree with the handle's real size, so nothing trails
        // the last entry.
        EXPECT_EQ(GetHandleSize(alias), GetAliasSize(alias));

        FSRef resolved;
        // Starts as true, so that the false expected below can only come from the call.
        Boolean changed = 1;
        ASSERT_EQ(kErrNone, FSResolveAlias(&anchorRef, alias, &resolved, &changed));
        EXPECT_EQ(target, PathOf(resolved));
        EXPECT_FALSE(changed);
        KFSUniStr255 name;
        std::string path;
        ASSERT_EQ(kErrNone, FSCopyAliasInfo(alias, &name, nullptr, &path, nullptr, nullptr));
        EXPECT_EQ(target, path);
        std::string leaf = target.substr(target.rfind('/') + 1);
        EXPECT_EQ(FromUTF8(leaf),
                  std::u16string(reinterpret_cast<const char16_t*>(name.unicode), name.length));

        // Move the project: the absolute path is stale, the relative one still holds.
        std::string moved = dir.Join("moved");
        ASSERT_EQ(0, rename(dir.Join("proj").c_str(), moved.c_str()));
        // substr(4) drops "proj" and keeps the slash: "proj/movie.mov" becomes "/movie.mov" behind
        // the new folder.
        std::string newAnchor = moved + std::string(c.anchor).substr(4);
        std::string newTarget = moved + std::string(c.target).substr(4);
        FSRef newAnchorRef = RefFor(newAnchor);
        // The relative path is followed from the anchor's new place. The true value of changed
        // goes with a rewritten record, on which the next call without an anchor depends.
        ASSERT_EQ(kErrNone, FSResolveAlias(&newAnchorRef, alias, &resolved, &changed));
        EXPECT_EQ(newTarget, PathOf(resolved));
        EXPECT_TRUE(changed);
        // The record was brought up to date: it now resolves without the anchor too.
        ASSERT_EQ(kErrNone, FSResolveAlias(nullptr, alias, &resolved, &changed));
        EXPECT_EQ(newTarget, PathOf(resolved));
        DisposeHandle(alias);
    }
}

TEST(Aliases, RelativePathResolvesByComponentsAndStopsAtRoot) {
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.Join("anchor.mov"), "a"));
    ASSERT_TRUE(WriteFileBytes(dir.Join("t.mov"), "t"));
    FSRef anchor = RefFor(dir.Join("anchor.mov")), target = RefFor(dir.Join("t.mov"));
    AliasHandle alias = nullptr;
    ASSERT_EQ(kErrNone, FSNewAlias(&anchor, &target, &alias));
    // Absolute path gone stale; the relative path climbs far past the root and comes back
    // down to the target: the extra ".." stop at "/".
    std::string climb;
    // Forty steps up are meant to be more than the temporary folder is deep, so the surplus ones
    // are applied at the root.
    for (int i = 0; i < 40; ++i)
        climb += "../";
    std::vector<unsigned char> b = ReplaceEntry(BytesOf(alias), kAliasEntryAbsolutePath, "nowhere:t.mov");
    // climb already ends in a slash, so the folder's leading one is cut off; "..//" would hold an
    // empty component, and a relative path with one is refused.
    b = ReplaceEntry(b, kAliasEntryRelativePath, climb + dir.path().substr(1) + "/t.mov");
    Handle h = HandleOf(b);
    FSRef resolved;
    ASSERT_EQ(kErrNone, FSResolveAlias(&anchor, h, &resolved, nullptr));
    EXPECT_EQ(dir.Join("t.mov"), PathOf(resolved));
    // Without the anchor only the stale absolute path is left.
    Handle h2 = HandleOf(b);
    EXPECT_EQ(kErrFileNotFound, FSResolveAlias(nullptr, h2, &resolved, nullptr));
    DisposeHandle(h);
    DisposeHandle(h2);
    DisposeHandle(alias);
}

TEST(Aliases, MissingTargetStillNamesItsFolder) {
    ScopedTempDir dir;
    FSRef folder = RefFor(dir.path());
    std::u16string name = u"not yet.mov";
    AliasHandle alias = nullptr;
    Boolean isDir = 1;
    // The call reports the missing file and still hands back a record, so an error here does not
    // mean that alias is null, and it has to be disposed of.
    ASSERT_EQ(kErrFileNotFound,
              FSNewAliasMinimalUnicode(&folder, name.size(), reinterpret_cast<const UniChar*>(name.data()),
                                       &alias, &isDir));
    ASSERT_NE(nullptr, alias);
    EXPECT_FALSE(isDir);
    FSRef resolved;
    EXPECT_EQ(kErrFileNotFound, FSResolveAlias(nullptr, alias, &resolved, nullptr));
    FSSpec spec;
    // The spec is filled in along with the error, which lets a caller learn where the missing file
    // belongs.
    ASSERT_EQ(kErrFileNotFound, ResolveAlias(nullptr, alias, &spec, nullptr));
    EXPECT_EQ(dir.path(), spec.parentPath);
    // The name is a Pascal string: its first byte holds the length, here 11, and the text starts
    // at the second.
    EXPECT_EQ(std::string("not yet.mov"), std::string(reinterpret_cast<char*>(spec.name + 1), spec.name[0]));
    // The folder comes back by ID, as the data handlers do before creating the file.
    FSRefParam pb{};
    FSRef parent;
    // Volume and directory ID together identify the folder. No file name is set, so the ref that
    // comes back is the folder itself.
    pb.ioVRefNum = spec.vRefNum;
    pb.ioDirID = spec.parID;
    pb.newRef = &parent;
    ASSERT_EQ(kErrNone, PBMakeFSRefSync(&pb));
    EXPECT_EQ(dir.path(), PathOf(parent));

    std::string path;
    // The path is given despite the error, and the next lines create the file at exactly that
    // place.
    EXPECT_EQ(kErrFileNotFound, VYAliasTargetPath(nullptr, alias, 0, &path));
    EXPECT_EQ(dir.Join("not yet.mov"), path);
    ASSERT_TRUE(WriteFileBytes(path, ""));
    // Goes in as the number of places in the result list and comes out as the number of matches
    // found.
    SInt16 count = 1;
    FSRef match;
    EXPECT_EQ(kErrNone, FSMatchAlias(nullptr, 0x102, alias, &count, &match, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, count);
    DisposeHandle(alias);
}

TEST(Aliases, FullPathTable) {
    struct Case {
        std::string path;
        VYStatus want;
        const char* posix;
    };
    // In a colon path the first part is the volume and becomes the first folder. Colon and slash
    // trade places inside names, so "V:a/b" gives "/V/a:b". A leading slash marks a POSIX path,
    // and a leading colon a relative one, which is refused. The path with a NUL needs its length
    // of 5 spelled out, or the string would stop at "V:a".
    const Case cases[] = {
        {"Volume:Folder:My Movie.mov", kErrNone, "/Volume/Folder/My Movie.mov"},
        {"/abs/posix/path.mov", kErrNone, "/abs/posix/path.mov"},
        {"V:a/b", kErrNone, "/V/a:b"},
        {":relative:x", kErrParam, nullptr},
        {"V:..:x", kErrParam, nullptr},
        {std::string("V:a\0b", 5), kErrParam, nullptr},
    };
    for (const Case& c : cases) {
        AliasHandle alias = nullptr;
        EXPECT_EQ(c.want, NewAliasMinimalFromFullPath(static_cast<SInt16>(c.path.size()), c.path.data(),
                                                      nullptr, nullptr, &alias))
            << c.path;
        if (c.want == kErrNone) {
            std::string path;
            ASSERT_EQ(kErrNone, FSCopyAliasInfo(alias, nullptr, nullptr, &path, nullptr, nullptr));
            EXPECT_EQ(c.posix, path);
            // The absolute-path entry, kind 2, sits in the entries that start at byte 150.
            const unsigned char* p = reinterpret_cast<unsigned char*>(*alias);
            size_t pos = kAliasHeaderSize;
            std::string colon;
            // The four bytes of kind and length are read only if they still lie inside the handle.
            while (pos + 4 <= static_cast<size_t>(GetHandleSize(alias))) {
                SInt16 kind = LoadBES16(p + pos), len = LoadBES16(p + pos + 2);
                if (kind == kAliasEntryEnd) break;
                if (kind == kAliasEntryAbsolutePath)
                    colon.assign(reinterpret_cast<const char*>(p + pos + 4), len);
                pos += 4 + len + (len & 1);
            }
            // The stored text is in colon form even when the path was given in POSIX form, as in
            // the second row.
            EXPECT_EQ(VYPOSIXPathToColon(c.posix), colon);
        } else {
            // A refused path must leave no half-made record behind.
            EXPECT_EQ(nullptr, alias);
        }
        DisposeHandle(alias);
    }
}

// A record made by the independent writer in tests/data/resources/make_resources.py
// reads as its listing says, and the library makes the same bytes for the same path.
TEST(Aliases, RecordOfIndependentWriter) {
    std::string dataDir = std::string(VISTREL_TEST_DATA "/resources");
    std::string bytes = ReadFileBytes(dataDir + "/sample.alias");
    ASSERT_FALSE(bytes.empty());
    std::ifstream listing(dataDir + "/sample.alias.txt");
    std::string wantName, wantPath;
    // The listing holds the name on its first line and the full path on its second.
    std::getline(listing, wantName);
    std::getline(listing, wantPath);
    Handle h = HandleOf(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    EXPECT_EQ(bytes.size(), GetAliasSize(h));
    KFSUniStr255 name, volume;
    std::string path;
    FSAliasInfo info;
    ASSERT_EQ(kErrNone, FSCopyAliasInfo(h, &name, &volume, &path, nullptr, &info));
    EXPECT_EQ(FromUTF8(wantName),
              std::u16string(reinterpret_cast<const char16_t*>(name.unicode), name.length));
    EXPECT_EQ(FromUTF8("Volume"),
              std::u16string(reinterpret_cast<const char16_t*>(volume.unicode), volume.length));
    EXPECT_EQ(wantPath, path);
    EXPECT_FALSE(info.isDirectory);
    // The same names as Pascal strings; an index the record does not name is empty.
    Str63 pascal{};
    ASSERT_EQ(kErrNone, GetAliasInfo(h, kAliasInfoTargetName, pascal));
    EXPECT_EQ(wantName, std::string(reinterpret_cast<char*>(pascal + 1), pascal[0]));
    ASSERT_EQ(kErrNone, GetAliasInfo(h, kAliasInfoVolumeName, pascal));
    EXPECT_EQ("Volume", std::string(reinterpret_cast<char*>(pascal + 1), pascal[0]));
    // pascal still holds "Volume" from the call before, so a length byte of 0 shows that the call
    // cleared it and did not merely leave it alone.
    ASSERT_EQ(kErrNone, GetAliasInfo(h, 7, pascal));
    EXPECT_EQ(0, pascal[0]);
    EXPECT_EQ(kErrParam, GetAliasInfo(h, kAliasInfoTargetName, nullptr));
    FSRef ref;
    // The record is well formed but its file is not there, so the answer is file not found and not
    // the alias error.
    EXPECT_EQ(kErrFileNotFound, FSResolveAlias(nullptr, h, &ref, nullptr));

    std::string colon = VYPOSIXPathToColon(wantPath);
    AliasHandle made = nullptr;
    ASSERT_EQ(kErrNone, NewAliasMinimalFromFullPath(static_cast<SInt16>(colon.size()), colon.data(), nullptr,
                                                 nullptr, &made));
    // Equal bytes need the same entries, order, padding and header fields. They also need h to
    // have come through the failed resolve above unchanged.
    EXPECT_EQ(BytesOf(h), BytesOf(made));
    DisposeHandle(made);
    DisposeHandle(h);
}

// Hostile records: every damage is refused with the alias error, and nothing is read
// past the record (the handle is sized exactly; ASan watches).
TEST(Aliases, HostileRecordsAreRefused) {
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.Join("a.mov"), "a"));
    ASSERT_TRUE(WriteFileBytes(dir.Join("t.mov"), "t"));
    FSRef anchor = RefFor(dir.Join("a.mov")), target = RefFor(dir.Join("t.mov"));
    AliasHandle good = nullptr;
    ASSERT_EQ(kErrNone, FSNewAlias(&anchor, &target, &good));
    // This intact record is the base for all cases. Each works on its own copy with one thing
    // damaged, so a refusal can be traced to that damage.
    std::vector<unsigned char> bytes(*good, *good + GetHandleSize(good));
    DisposeHandle(good);

    // Offsets are looked up in the intact bytes and hold for a copy as long as its layout has not
    // been changed.
    auto entryAt = [&](SInt16 kind) { return EntryAt(bytes, kind); };
    auto replaceText = [](const std::vector<unsigned char>& b, SInt16 kind, const std::string& text) {
        return ReplaceEntry(b, kind, text);
    };
    struct Case {
        const char* what;
        std::vector<unsigned char> record;
    };
    std::vector<Case> cases;
    {
        auto b = bytes;
        // Bytes 4 and 5 hold the record's total size; one more than the handle has would allow a
        // read past its end.
        StoreBE16(&b[4], static_cast<uint16_t>(b.size() + 1));
        cases.push_back({"size beyond the handle", b});
    }
    {
        auto b = bytes;
        // A total of 10 is smaller than the header alone, so no entry could fit.
        StoreBE16(&b[4], 10);
        cases.push_back({"size inside the header", b});
    }
    {
        auto b = bytes;
        StoreBE16(&b[entryAt(kAliasEntryAbsolutePath) + 2], 0x7FFF);
        cases.push_back({"entry length past the end", b});
    }
    {
        auto b = bytes;
        // 0x8000 is -32768 as a signed 16-bit number; added to the position unchecked, it would
        // send the walk backwards.
        StoreBE16(&b[entryAt(kAliasEntryAbsolutePath) + 2], 0x8000);
        cases.push_back({"negative entry length", b});
    }
    {
        auto b = bytes;
        StoreBE16(&b[entryAt(kAliasEntryEnd)], 9);  // unknown kind, the list never ends
        cases.push_back({"no end entry", b});
    }
    {
        auto b = bytes;
        StoreBE16(&b[6], 7);
        cases.push_back({"unknown version", b});
    }
    {
        auto b = bytes;
        // The entry keeps its length and text and only its kind becomes unknown, so the list can
        // still be walked to its end but lacks a required entry.
        StoreBE16(&b[entryAt(kAliasEntryAbsolutePath)], 9);
        cases.push_back({"no absolute path", b});
    }
    // From here on the sizes stay consistent, because the entry is rewritten as a whole; only the
    // text itself can be the reason for refusal.
    cases.push_back({"name with a slash", replaceText(bytes, kAliasEntryTargetName, "../../etc/passwd")});
    cases.push_back({"name dot-dot", replaceText(bytes, kAliasEntryTargetName, "..")});
    cases.push_back({"name with NUL", replaceText(bytes, kAliasEntryTargetName, std::string("a\0b", 3))});
    cases.push_back({"absolute relative path", replaceText(bytes, kAliasEntryRelativePath, "/etc/passwd")});
    cases.push_back({"relative path with empty part", replaceText(bytes, kAliasEntryRelativePath, "a//b")});
    cases.push_back(
        {"colon path with dot-dot", replaceText(bytes, kAliasEntryAbsolutePath, "tmp:..:etc:passwd")});
    cases.push_back({"relative colon path", replaceText(bytes, kAliasEntryAbsolutePath, ":x")});
    // Cuts run from an empty record upwards in steps of 3 and stay below the full size. Where the
    // size field survives, it still states the full length, so it disagrees with the handle.
    for (size_t cut = 0; cut < bytes.size(); cut += 3) {
        auto b = std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        cases.push_back({"truncated", b});
    }
    for (const Case& c : cases) {
        Handle h = NewHandle(static_cast<Size>(c.record.size()));
        ASSERT_NE(nullptr, h);
        // An empty vector's data() may be null, so nothing is copied for the record of size 0.
        if (!c.record.empty()) std::memcpy(*h, c.record.data(), c.record.size());
        FSRef out;
        FSSpec spec;
        std::string path;
        SInt16 count = 1;
        VYStatus want = kErrBadAliasRecord;
        // Anchor and target both exist, so the alias error can come only from the record, and
        // damage must not pass for a missing file.
        EXPECT_EQ(want, FSResolveAlias(&anchor, h, &out, nullptr)) << c.what << " " << c.record.size();
        EXPECT_EQ(want, ResolveAlias(nullptr, h, &spec, nullptr)) << c.what;
        EXPECT_EQ(want, FSMatchAlias(&anchor, 0x503, h, &count, &out, nullptr, nullptr, nullptr)) << c.what;
        EXPECT_EQ(want, FSCopyAliasInfo(h, nullptr, nullptr, &path, nullptr, nullptr)) << c.what;
        // This call returns a size and no status, so a refusal shows as 0.
        EXPECT_EQ(0, GetAliasSize(h)) << c.what;
        Str63 name{};
        EXPECT_EQ(want, GetAliasInfo(h, kAliasInfoTargetName, name)) << c.what;
        DisposeHandle(h);
    }
}

TEST(Aliases, UpdateAndMatchRules) {
    ScopedTempDir dir;
    MakeDirs(dir.path(), "proj");
    ASSERT_TRUE(WriteFileBytes(dir.Join("proj/movie.mov"), "m"));
    ASSERT_TRUE(WriteFileBytes(dir.Join("proj/clip.mov"), "original"));
    FSRef movie = RefFor(dir.Join("proj/movie.mov")), clip = RefFor(dir.Join("proj/clip.mov"));
    AliasHandle alias = nullptr;
    ASSERT_EQ(kErrNone, FSNewAlias(&movie, &clip, &alias));
    Boolean changed = 1;
    ASSERT_EQ(kErrNone, FSUpdateAlias(&movie, &clip, alias, &changed));
    EXPECT_FALSE(changed);  // same target, same bytes

    // A copy of the project: from the copy's movie, the absolute path names the original
    // clip and the relative path the copy's clip.
    MakeDirs(dir.path(), "copy");
    ASSERT_TRUE(WriteFileBytes(dir.Join("copy/movie.mov"), "m"));
    ASSERT_TRUE(WriteFileBytes(dir.Join("copy/clip.mov"), "copy"));
    FSRef copyMovie = RefFor(dir.Join("copy/movie.mov"));
    FSRef list[2];
    SInt16 count = 2;
    Boolean needsUpdate = 1;
    // Two places are offered and both are filled: the file named by the absolute path comes first,
    // the one reached from the copy's movie second.
    ASSERT_EQ(kErrNone, FSMatchAlias(&copyMovie, 0x102, alias, &count, list, &needsUpdate, nullptr, nullptr));
    ASSERT_EQ(2, count);
    EXPECT_EQ(dir.Join("proj/clip.mov"), PathOf(list[0]));
    EXPECT_EQ(dir.Join("copy/clip.mov"), PathOf(list[1]));
    EXPECT_FALSE(needsUpdate);
    count = 1;
    // With one place and these rules the relative match comes first. It is not the file that the
    // absolute path names, and needsUpdate turns true.
    ASSERT_EQ(kErrNone, FSMatchAlias(&copyMovie, 0x503, alias, &count, list, &needsUpdate, nullptr, nullptr));
    EXPECT_EQ(dir.Join("copy/clip.mov"), PathOf(list[0]));
    EXPECT_TRUE(needsUpdate);

    // A filter may refuse candidates.
    count = 2;
    // Returning 1 drops the candidate. With both dropped, the result is file not found, and count
    // falls from 2 to 0.
    auto refuseAll = [](const FSRef*, Boolean*, void*) -> Boolean { return 1; };
    EXPECT_EQ(kErrFileNotFound, FSMatchAlias(&movie, 0, alias, &count, list, nullptr, refuseAll, nullptr));
    EXPECT_EQ(0, count);
    DisposeHandle(alias);
}

}  // namespace
