/*
 * Writes resource files, reads them back and damages them, to pin down how the resource calls
 * treat handles, the chain of open files and the file format. SpecFor and MakeResFile prepare
 * files; the tests then open them and compare handle contents through Text. Many of the calls
 * return no status, so ResError is read directly after the call it belongs to. An opened file
 * becomes the current one, and closing it brings back the one before, so the order of opening
 * decides what a search finds.
 */
#include "host/files/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr OSType kText = 0x54455854;  // 'TEXT'
constexpr OSType kStyl = 0x7374796C;  // 'styl'

// Splits at the last slash, so the path must contain one, and the leaf name must fit in 63 bytes
// after its length byte. A missing file is accepted because the spec is also what creates it.
FSSpec SpecFor(const std::string& path) {
    FSSpec spec;
    std::string parent = path.substr(0, path.rfind('/'));
    std::string name = path.substr(path.rfind('/') + 1);
    FSRef folder;
    EXPECT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(parent.c_str()), &folder, nullptr));
    FSCatalogInfo info;
    EXPECT_EQ(kErrNone, FSGetCatalogInfo(&folder, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr,
                                      nullptr));
    unsigned char pname[64];
    pname[0] = static_cast<unsigned char>(name.size());
    std::memcpy(pname + 1, name.data(), name.size());
    VYStatus err = FSMakeFSSpec(info.volume, static_cast<SInt32>(info.nodeID), pname, &spec);
    EXPECT_TRUE(err == kErrNone || err == kErrFileNotFound);
    return spec;
}

Handle HandleFrom(const std::string& s) {
    Handle h = NewHandle(static_cast<Size>(s.size()));
    // Copies the bytes without a terminator; the handle's size is the length, and Text reads it
    // back from there, zero bytes included.
    std::memcpy(*h, s.data(), s.size());
    return h;
}

std::string Text(Handle h) {
    return std::string(*h, static_cast<size_t>(GetHandleSize(h)));
}

// Makes a resource file holding the given (type, id, name, bytes) resources.
struct Res {
    OSType type;
    SInt16 id;
    // Must not be null, as MakeResFile measures it with strlen; an empty string stands for no
    // name.
    const char* name;
    std::string bytes;
};

void MakeResFile(const std::string& path, const std::vector<Res>& list) {
    FSSpec spec = SpecFor(path);
    FSpCreateResFile(&spec, 0, 0, 0);
    ASSERT_EQ(kErrNone, ResError());
    SInt16 ref = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_NE(kResFileNotOpened, ref);
    for (const Res& r : list) {
        unsigned char name[256];
        name[0] = static_cast<unsigned char>(std::strlen(r.name));
        std::memcpy(name + 1, r.name, name[0]);
        // The new handle belongs to the resource file from here on, so it is not disposed of here.
        AddResource(HandleFrom(r.bytes), r.type, r.id, name);
        ASSERT_EQ(kErrNone, ResError());
    }
    // Closing is what writes the added resources out; there is no separate update call before it.
    CloseResFile(ref);
    ASSERT_EQ(kErrNone, ResError());
}

TEST(Resources, WriteReadRoundTrip) {
    ScopedTempDir dir;
    std::string path = dir.Join("res file.rsrc");
    const std::vector<Res> list = {
        {kText, 128, "first", "hello"},
        {kText, -19104, "", std::string("\0\x01\x02", 3)},
        {kStyl, 128, "style", std::string(70000, 'x')},  // larger than a 16-bit length
        {kText, 129, "empty", ""},
    };
    MakeResFile(path, list);

    FSSpec spec = SpecFor(path);
    SInt16 saved = CurResFile();
    SInt16 ref = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_NE(kResFileNotOpened, ref);
    EXPECT_EQ(ref, CurResFile());
    EXPECT_EQ(3, Count1Resources(kText));
    EXPECT_EQ(1, Count1Resources(kStyl));
    for (const Res& r : list) {
        Handle h = Get1Resource(r.type, r.id);
        ASSERT_NE(nullptr, h) << r.id;
        EXPECT_EQ(r.bytes, Text(h));
        EXPECT_EQ(h, Get1Resource(r.type, r.id));  // same handle while loaded
        SInt16 id;
        OSType type;
        Str255 name;
        GetResInfo(h, &id, &type, name);
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.type, type);
        EXPECT_EQ(std::string(r.name), std::string(reinterpret_cast<char*>(name + 1), name[0]));
        EXPECT_EQ(ref, HomeResFile(h));
    }
    // Indexes start at 1 and follow the order of adding, not the IDs: of the TEXT resources 128,
    // -19104 and 129 the second is -19104.
    Handle second = Get1IndResource(kText, 2);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(std::string("\0\x01\x02", 3), Text(second));
    EXPECT_EQ(nullptr, Get1IndResource(kText, 4));
    EXPECT_EQ(kErrResNotFound, ResError());
    EXPECT_EQ(nullptr, Get1Resource(kText, 1));
    EXPECT_EQ(kErrResNotFound, ResError());

    // Read-only: no changes.
    AddResource(HandleFrom("x"), kText, 1, nullptr);
    EXPECT_EQ(kErrWritePermission, ResError());

    // A detached handle outlives the file; the others go with it.
    Handle kept = Get1Resource(kText, 128);
    // Has to come before the file is closed, while the handle is still valid. Afterwards it
    // belongs to the caller, who disposes of it below.
    DetachResource(kept);
    EXPECT_EQ(kResFileNotOpened, HomeResFile(kept));
    CloseResFile(ref);
    EXPECT_EQ(kErrNone, ResError());
    EXPECT_EQ("hello", Text(kept));
    DisposeHandle(kept);
    EXPECT_EQ(saved, CurResFile());

    // The lookup of the resource data handler.
    SInt16 rm;
    ASSERT_EQ(kErrNone, RMOpenResourceFile(&spec, &rm));
    EXPECT_EQ(saved, CurResFile());  // not part of the chain
    Size size = 0;
    Handle bytes = nullptr;
    // This way of reading hands out a handle of the caller's own, which is why it is disposed of
    // while the file is still open.
    ASSERT_EQ(kErrNone, RMGetResource(rm, kStyl, 128, &size, &bytes));
    EXPECT_EQ(70000, size);
    EXPECT_EQ(list[2].bytes, Text(bytes));
    DisposeHandle(bytes);
    // ID 129 exists for TEXT but not for styl: type and ID must both match.
    EXPECT_EQ(kErrResNotFound, RMGetResource(rm, kStyl, 129, &size, &bytes));
    EXPECT_EQ(kErrNone, RMCloseResourceFile(rm));
}

TEST(Resources, ChangeRemoveRenameAndChain) {
    ScopedTempDir dir;
    std::string older = dir.Join("older"), newer = dir.Join("newer");
    MakeResFile(older, {{kText, 1, "in older", "old one"}, {kText, 2, "shadowed", "older two"}});
    MakeResFile(newer, {{kText, 2, "two", "newer two"}, {kText, 3, "three", "three"}});
    FSSpec olderSpec = SpecFor(older), newerSpec = SpecFor(newer);
    SInt16 a = FSpOpenResFile(&olderSpec, fsRdPerm);
    // Opened last, so it is the current file and the first one searched.
    SInt16 b = FSpOpenResFile(&newerSpec, fsRdWrPerm);
    ASSERT_NE(kResFileNotOpened, a);
    ASSERT_NE(kResFileNotOpened, b);
    // The chain: GetResource goes on to the older file, Get1Resource does not.
    EXPECT_EQ(nullptr, Get1Resource(kText, 1));
    Handle one = GetResource(kText, 1);
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(a, HomeResFile(one));
    EXPECT_EQ("newer two", Text(GetResource(kText, 2)));
    // The search now begins at the older file and goes on only to files opened before it, so its
    // own ID 2 is no longer hidden and the count falls to 2.
    UseResFile(a);
    EXPECT_EQ("older two", Text(GetResource(kText, 2)));
    EXPECT_EQ(nullptr, GetResource(kText, 3));  // files opened later are not searched
    EXPECT_EQ(2, CountResources(kText));
    UseResFile(b);
    // Indexed over the chain in search order, the shadowed resource counted too.
    EXPECT_EQ(4, CountResources(kText));
    EXPECT_EQ(0, CountResources(kStyl));
    // First the two resources of the newer file, then the two of the older. ID 2 appears twice
    // because indexing does not skip the hidden one.
    const char* const inOrder[] = {"newer two", "three", "old one", "older two"};
    for (SInt16 i = 1; i <= 4; ++i) EXPECT_EQ(inOrder[i - 1], Text(GetIndResource(kText, i))) << i;
    EXPECT_EQ(nullptr, GetIndResource(kText, 5));
    EXPECT_EQ(kErrResNotFound, ResError());
    EXPECT_EQ(nullptr, GetIndResource(kText, 0));

    Handle two = Get1Resource(kText, 2);
    SetHandleSize(two, 3);
    // Changing the size may move the block, so the handle is dereferenced again here instead of
    // using a pointer taken earlier.
    std::memcpy(*two, "new", 3);
    ChangedResource(two);
    WriteResource(two);
    EXPECT_EQ(kErrNone, ResError());
    SetResInfo(two, 20, reinterpret_cast<const unsigned char*>("\x07renamed"));
    EXPECT_EQ(kErrNone, ResError());
    Handle three = Get1Resource(kText, 3);
    // Removing takes the resource out of the file but leaves the handle to the caller, hence the
    // DisposeHandle below.
    RemoveResource(three);
    EXPECT_EQ(kErrNone, ResError());
    DisposeHandle(three);
    // A null name leaves the name as it is: "renamed" from the call above is still there when the
    // file is read again.
    SetResInfo(two, 3, nullptr);  // ID 3 is free again
    EXPECT_EQ(kErrNone, ResError());
    UpdateResFile(b);
    EXPECT_EQ(kErrNone, ResError());
    CloseResFile(b);
    CloseResFile(a);

    SInt16 again = FSpOpenResFile(&newerSpec, fsRdPerm);
    ASSERT_NE(kResFileNotOpened, again);
    EXPECT_EQ(1, Count1Resources(kText));
    Handle h = Get1Resource(kText, 3);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ("new", Text(h));
    Str255 name;
    GetResInfo(h, nullptr, nullptr, name);
    EXPECT_EQ("renamed", std::string(reinterpret_cast<char*>(name + 1), name[0]));
    CloseResFile(again);
}

TEST(Resources, ChangesWithoutChangedResourceAreNotWritten) {
    ScopedTempDir dir;
    std::string path = dir.Join("f");
    MakeResFile(path, {{kText, 1, "", "original"}, {kText, 2, "", "other"}});
    FSSpec spec = SpecFor(path);
    SInt16 ref = FSpOpenResFile(&spec, fsRdWrPerm);
    Handle h = Get1Resource(kText, 1);
    // Both texts are 8 bytes long, so the copy fits the handle as loaded.
    std::memcpy(*h, "scribble", 8);  // not marked changed
    Handle other = Get1Resource(kText, 2);
    ChangedResource(other);  // makes the file dirty, so it is rewritten
    CloseResFile(ref);
    ref = FSpOpenResFile(&spec, fsRdPerm);
    // Rewriting the file must take unmarked resources from their stored bytes and not from the
    // altered handle.
    EXPECT_EQ("original", Text(Get1Resource(kText, 1)));
    CloseResFile(ref);
}

TEST(Resources, FilesThatAreNotResourceFiles) {
    ScopedTempDir dir;
    std::string data = dir.Join("movie.txt"), empty = dir.Join("empty");
    ASSERT_TRUE(WriteFileBytes(data, "plain text the exporter wrote"));
    ASSERT_TRUE(WriteFileBytes(empty, ""));
    FSSpec dataSpec = SpecFor(data), emptySpec = SpecFor(empty), missing = SpecFor(dir.Join("missing"));
    // Three failures to open, three errors: bytes that form no resource map, a file with nothing
    // in it, and no file at all.
    EXPECT_EQ(kResFileNotOpened, FSpOpenResFile(&dataSpec, fsRdWrPerm));
    EXPECT_EQ(kErrMapRead, ResError());
    EXPECT_EQ(kResFileNotOpened, FSpOpenResFile(&emptySpec, fsRdWrPerm));
    EXPECT_EQ(kErrEOF, ResError());
    EXPECT_EQ(kResFileNotOpened, FSpOpenResFile(&missing, fsRdPerm));
    EXPECT_EQ(kErrFileNotFound, ResError());
    FSpCreateResFile(&dataSpec, 0, 0, 0);
    EXPECT_EQ(kErrDuplicateName, ResError());
    EXPECT_EQ("plain text the exporter wrote", ReadFileBytes(data));  // untouched
    FSpCreateResFile(&emptySpec, 0, 0, 0);                            // an empty file may become one
    EXPECT_EQ(kErrNone, ResError());
    SInt16 ref = FSpOpenResFile(&emptySpec, fsRdPerm);
    EXPECT_NE(kResFileNotOpened, ref);
    EXPECT_EQ(0, Count1Resources(kText));
    CloseResFile(ref);
}

// Damaged files: every cut and every bad field is refused with kErrMapRead (or kErrEOF
// for nothing at all), never read outside the file.
TEST(Resources, CorruptedFilesAreRefused) {
    ScopedTempDir dir;
    std::string path = dir.Join("good");
    MakeResFile(path, {{kText, 1, "name", "abcdef"}, {kStyl, 2, "", "xyz"}});
    const std::string good = ReadFileBytes(path);
    // The header fields read and damaged below reach up to byte 24, so a shorter file would make
    // those accesses run past the string.
    ASSERT_GT(good.size(), 24u);
    const size_t mapOff = LoadBE32(good.data() + 16);

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Works on a fresh copy of the good file, so each case has a single thing wrong and a refusal
    // can be put down to it.
    auto with32 = [&](size_t at, uint32_t v) {
        std::string b = good;
        StoreBE32(&b[at], v);
        return b;
    };
    cases.push_back({"bad magic", with32(0, 0x12345678)});
    cases.push_back({"data area past the end", with32(12, 0x7FFFFFF0)});
    cases.push_back({"map past the end", with32(20, static_cast<uint32_t>(good.size()))});
    cases.push_back({"map inside the header", with32(16, 3)});
    // The map starts with a 32-bit count, followed by 16-byte entries and then the names. With two
    // entries they lie at mapOff + 4 and mapOff + 20, and the names begin at mapOff + 36.
    cases.push_back({"huge count", with32(mapOff, 0x10000000)});
    // With a count of 3 the third entry would begin where the names are.
    cases.push_back({"count one too many", with32(mapOff, 3)});
    // Inside an entry the data offset is at byte 8 and the name offset at byte 12; type and ID
    // stand before them.
    cases.push_back({"data offset past the area", with32(mapOff + 4 + 8, 0x00FFFFFF)});
    cases.push_back({"name offset past the list", with32(mapOff + 4 + 12, 0x0000FFFF)});
    {
        std::string b = good;
        size_t dataOff = LoadBE32(good.data() + 8);
        StoreBE32(&b[dataOff], 0xFFFFFFF0);  // first resource's length word
        cases.push_back({"resource length past the area", b});
    }
    {
        std::string b = good;  // the second entry becomes a second 'TEXT' 1
        StoreBE32(&b[mapOff + 4 + 16], kText);
        StoreBE16(&b[mapOff + 4 + 16 + 4], 1);
        cases.push_back({"duplicate type and ID", b});
    }
    {
        std::string b = good;  // the name's length byte runs past the map
        size_t namesAt = mapOff + 4 + 2 * 16;
        // Claims 200 bytes of name where the map has only a few left.
        b[namesAt] = static_cast<char>(200);
        cases.push_back({"name past the map", b});
    }
    // Starts at 1 because an empty file gives kErrEOF, while the loop below expects kErrMapRead
    // for each case. Steps of 5 put cuts in the header, the data and the map without trying each
    // length.
    for (size_t cut = 1; cut < good.size(); cut += 5)
        cases.push_back({"truncated", good.substr(0, cut)});

    for (const Case& c : cases) {
        std::string p = dir.Join("bad");
        ASSERT_TRUE(WriteFileBytes(p, c.bytes));
        FSSpec spec = SpecFor(p);
        EXPECT_EQ(kResFileNotOpened, FSpOpenResFile(&spec, fsRdPerm)) << c.what << " " << c.bytes.size();
        EXPECT_EQ(kErrMapRead, ResError()) << c.what << " " << c.bytes.size();
        SInt16 rm;
        // The second way of opening must refuse the same bytes, as it does not go through the
        // chain of open files.
        EXPECT_EQ(kErrMapRead, RMOpenResourceFile(&spec, &rm)) << c.what;
    }
}

// A file made by the independent writer in tests/data/resources/make_resources.py reads
// back resource by resource as its listing says.
TEST(Resources, ReadsFileOfIndependentWriter) {
    std::string dataDir = std::string(VISTREL_TEST_DATA "/resources");
    std::ifstream listing(dataDir + "/sample.rsrc.txt");
    ASSERT_TRUE(listing.good());
    FSSpec spec = SpecFor(dataDir + "/sample.rsrc");
    SInt16 ref = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_NE(kResFileNotOpened, ref) << ResError();
    std::string typeText, name, hex;
    int id, lines = 0;
    // Type, ID and hex are single words; the rest of the line is the name, which may therefore
    // contain spaces. Its leading blanks are removed next.
    while (listing >> typeText >> id >> hex && std::getline(listing, name)) {
        name.erase(0, name.find_first_not_of(' '));
        ++lines;
        OSType type = LoadBE32(typeText.data());
        Handle h = Get1Resource(type, static_cast<SInt16>(id));
        ASSERT_NE(nullptr, h) << typeText << " " << id;
        std::string want;
        // A lone "-" stands for no bytes. Otherwise two digits make one byte: "01fe" gives 0x01 at
        // i = 0 and 0xFE at i = 2.
        for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
            want += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        EXPECT_EQ(want, Text(h)) << typeText << " " << id;
        Str255 got;
        GetResInfo(h, nullptr, nullptr, got);
        EXPECT_EQ(name == "-" ? std::string() : name, std::string(reinterpret_cast<char*>(got + 1), got[0]));
    }
    // Without this count a listing that stopped parsing early would pass with few or no resources
    // compared.
    EXPECT_EQ(4, lines);
    EXPECT_EQ(2, Count1Resources(LoadBE32("TEXT")));
    CloseResFile(ref);
}

}  // namespace
