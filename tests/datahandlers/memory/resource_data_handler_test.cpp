// The resource data handler over a resource file made with the host's resource manager:
// the resource's bytes, whole reads only, comparison by file and resource, and
// references that do not fit or name nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/files/aliases.h"
#include "host/core/endian.h"
#include "host/files/file_manager.h"
#include "host/core/fourcc.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/files/resources.h"
#include "host/core/status.h"
#include "tests/support/data_handlers.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr OSType kMovieResource = FourCC("moov");

// Splits the path at its last slash, looks up the folder's volume and ID, and joins them with the
// name: "/t/movie.rsrc" becomes folder "/t" and name "movie.rsrc". The folder must exist; the file
// need not.
FSSpec SpecFor(const std::string& path) {
    FSSpec spec{};
    const std::string parent = path.substr(0, path.rfind('/'));
    const std::string name = path.substr(path.rfind('/') + 1);
    FSRef folder;
    EXPECT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(parent.c_str()), &folder, nullptr));
    FSCatalogInfo info;
    EXPECT_EQ(kErrNone, FSGetCatalogInfo(&folder, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr,
                                      nullptr));
    // A length byte and at most 63 characters, so test file names have to stay within that.
    unsigned char pname[64];
    pname[0] = static_cast<unsigned char>(name.size());
    std::memcpy(pname + 1, name.data(), name.size());
    const VYStatus err = FSMakeFSSpec(info.volume, static_cast<SInt32>(info.nodeID), pname, &spec);
    // Not finding the file is accepted because SetUp needs the spec to create the file, and some
    // tests name a file that is never made.
    EXPECT_TRUE(err == kErrNone || err == kErrFileNotFound);
    return spec;
}

// Values run from 200 down to 101, so no two bytes are equal and a read at a wrong offset shows.
// None of them is the '.' used as filler.
std::string Hundred() {
    std::string bytes(100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(200 - i);
    return bytes;
}

// Writes a resource file with two 'moov' resources, 128 holding 100 bytes and 129 holding
// "second", and opens the 'rsrc' handler for the test to point at them.
class ResourceDataHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dh_ = OpenBundleDataHandler(FourCC("rsrc"));
        ASSERT_NE(nullptr, dh_);
        // Taken before the resources are made, so their handles must be gone again by TearDown
        // too.
        handles_ = LiveHandleCount();
        path_ = dir_.Join("movie.rsrc");
        FSSpec spec = SpecFor(path_);
        // The call returns no status, so ResError has to be asked right after it.
        FSpCreateResFile(&spec, 0, 0, 0);
        ASSERT_EQ(kErrNone, ResError());
        const SInt16 file = FSpOpenResFile(&spec, fsRdWrPerm);
        ASSERT_NE(kResFileNotOpened, file);
        // The resource manager takes over the handle, which is why nothing here disposes it.
        AddResource(HandleWithBytes(Hundred()), kMovieResource, 128, nullptr);
        AddResource(HandleWithBytes("second"), kMovieResource, 129, nullptr);
        ASSERT_EQ(kErrNone, ResError());
        // Closing writes the resources to disk. From then on the handler has to find the file
        // through the alias in its reference.
        CloseResFile(file);
        ASSERT_EQ(kErrNone, ResError());
    }
    void TearDown() override {
        CloseComponent(dh_);
        EXPECT_EQ(handles_, LiveHandleCount());
    }

    // Alias of the file, then type and ID.
    Handle MakeRef(const std::string& path, OSType type, SInt16 id) {
        FSSpec spec = SpecFor(path);
        AliasHandle alias = nullptr;
        const VYStatus err = NewAliasMinimal(&spec, &alias);  // a file not made yet still gets its alias
        EXPECT_TRUE(err == kErrNone || err == kErrFileNotFound) << err;
        // Six bytes in big-endian order: four for the type and two for the ID, so ID 128 is stored
        // as 00 80.
        std::string tail(6, '\0');
        StoreBE32(tail.data(), type);
        StoreBE16(tail.data() + 4, static_cast<UInt16>(id));
        // Appends to the alias in place, so the alias handle itself becomes the reference and
        // belongs to the caller.
        EXPECT_EQ(kErrNone, PtrAndHand(tail.data(), alias, 6));
        return alias;
    }
    // Disposes ref on success and on failure, so the handler can rely only on its own copy.
    VYStatus SetRef(Handle ref) {
        const VYStatus err = static_cast<VYStatus>(DataHSetDataRef(dh_, ref));
        DisposeHandle(ref);
        return err;
    }

    ScopedTempDir dir_;
    std::string path_;
    DataHandler dh_ = nullptr;
    size_t handles_ = 0;
};

TEST_F(ResourceDataHandlerTest, ServesTheResourceAndOnlyWholeRanges) {
    ASSERT_EQ(kErrNone, SetRef(MakeRef(path_, kMovieResource, 128)));
    EXPECT_EQ(kErrNone, DataHOpenForRead(dh_));
    SInt32 size = 0;
    EXPECT_EQ(kErrNone, DataHGetFileSize(dh_, &size));
    EXPECT_EQ(100, size);
    // The range 95+10 would end at 105 and fails outright, where the pointer handler would deliver
    // the 5 bytes it has. An empty read exactly at the end succeeds.
    const struct {
        SInt32 offset, size;
        VYStatus status;
    } cases[] = {{0, 100, kErrNone}, {90, 10, kErrNone}, {95, 10, kErrEOF}, {100, 10, kErrEOF}, {100, 0, kErrNone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
        std::string out(100, '.');
        EXPECT_EQ(c.status, DataHScheduleData(dh_, out.data(), c.offset, c.size, 0, nullptr, nullptr));
        // Either the whole range or nothing at all.
        const std::string expected = c.status == kErrNone ? Hundred().substr(c.offset, c.size) : "";
        EXPECT_EQ(expected + std::string(100 - expected.size(), '.'), out);
        Handle into = HandleWithBytes(std::string(100, '.'));
        EXPECT_EQ(c.status, DataHGetData(dh_, into, 0, c.offset, c.size));
        EXPECT_EQ(out, BytesOfHandle(into));
        DisposeHandle(into);
    }

    // Another resource of the same file.
    ASSERT_EQ(kErrNone, SetRef(MakeRef(path_, kMovieResource, 129)));
    std::string out(6, '\0');
    // DataHOpenForRead was not called for the new reference, so the read has to reach the resource
    // by itself.
    EXPECT_EQ(kErrNone, DataHScheduleData(dh_, out.data(), 0, 6, 0, nullptr, nullptr));
    EXPECT_EQ("second", out);
}

TEST_F(ResourceDataHandlerTest, MissingResourcesAndFilesAreReported) {
    // An empty path stands for the file made in SetUp.
    const struct {
        const char* what;
        std::string path;
        SInt16 id;
        VYStatus status;
    } cases[] = {
        {"no such resource", "", 200, kErrResNotFound},
        {"no such file", "gone.rsrc", 128, kErrFileNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Setting succeeds although the file or resource does not exist. The lookup happens on
        // opening or reading, and both report the same status.
        ASSERT_EQ(kErrNone, SetRef(MakeRef(c.path.empty() ? path_ : dir_.Join(c.path), kMovieResource, c.id)));
        EXPECT_EQ(c.status, DataHOpenForRead(dh_));
        char byte;
        EXPECT_EQ(c.status, DataHScheduleData(dh_, &byte, 0, 1, 0, nullptr, nullptr));
    }
    // A file that is no resource file.
    ASSERT_TRUE(WriteFileBytes(dir_.Join("plain.dat"), "not a resource file"));
    ASSERT_EQ(kErrNone, SetRef(MakeRef(dir_.Join("plain.dat"), kMovieResource, 128)));
    // Any failure will do; the test does not fix which status comes back.
    EXPECT_NE(kErrNone, DataHOpenForRead(dh_));

    // References whose alias size does not fit the handle, or that lack type and ID.
    Handle good = MakeRef(path_, kMovieResource, 128);
    const std::string bytes = BytesOfHandle(good);
    DisposeHandle(good);
    std::string overstated = bytes;
    // Bytes 4 and 5 of an alias record hold its size. Setting them to the whole handle's length
    // makes the alias claim the last six bytes too, leaving no room for type and ID.
    StoreBE16(overstated.data() + 4, static_cast<UInt16>(bytes.size()));
    // The first is one byte short of a full ID, and the last ends inside the alias's own size
    // field.
    for (const std::string& bad : {bytes.substr(0, bytes.size() - 1), overstated, bytes.substr(0, 5)}) {
        EXPECT_EQ(kErrParam, SetRef(HandleWithBytes(bad)));
        char byte;
        // The reference to plain.dat had been accepted before this loop, so the status shows that
        // a refused reference also drops the previous one.
        EXPECT_EQ(kErrDataNoDataRef, DataHScheduleData(dh_, &byte, 0, 1, 0, nullptr, nullptr));
    }
    EXPECT_EQ(kErrParam, DataHSetDataRef(dh_, nullptr));
}

TEST_F(ResourceDataHandlerTest, ComparesByFileAndResource) {
    ASSERT_EQ(kErrNone, SetRef(MakeRef(path_, kMovieResource, 128)));
    // An alias made relative to another file differs in its bytes but finds the same file.
    ASSERT_TRUE(WriteFileBytes(dir_.Join("anchor.mov"), "anchor"));
    FSSpec anchor = SpecFor(dir_.Join("anchor.mov")), target = SpecFor(path_);
    AliasHandle relative = nullptr;
    // Made relative to anchor.mov, so the match has to come from resolving the alias, not from
    // equal bytes.
    ASSERT_EQ(kErrNone, NewAlias(&anchor, &target, &relative));
    std::string tail(6, '\0');
    StoreBE32(tail.data(), kMovieResource);
    StoreBE16(tail.data() + 4, 128);
    ASSERT_EQ(kErrNone, PtrAndHand(tail.data(), relative, 6));
    // The table owns these handles, relative included, and the loop disposes each one after its
    // checks. other.rsrc is never created, yet comparing with it gives a plain "not equal".
    const struct {
        const char* what;
        Handle ref;
        bool equal;
    } cases[] = {
        {"same bytes", MakeRef(path_, kMovieResource, 128), true},
        {"same file through another alias", relative, true},
        {"same file, other ID", MakeRef(path_, kMovieResource, 129), false},
        {"same file, other type", MakeRef(path_, FourCC("snd "), 128), false},
        {"other file", MakeRef(dir_.Join("other.rsrc"), kMovieResource, 128), false},
    };
    for (const auto& c : cases) {
        Boolean equal = !c.equal;
        EXPECT_EQ(kErrNone, DataHCompareDataRef(dh_, c.ref, &equal));
        EXPECT_EQ(c.equal, static_cast<bool>(equal)) << c.what;
        SInt32 flags = 0;
        // All six references count as usable, even the one whose file does not exist.
        EXPECT_EQ(kErrNone, DataHCanUseDataRef(dh_, c.ref, &flags));
        EXPECT_EQ(1, flags);
        DisposeHandle(c.ref);
    }
    Handle back = nullptr;
    ASSERT_EQ(kErrNone, DataHGetDataRef(dh_, &back));
    Handle mine = MakeRef(path_, kMovieResource, 128);
    // The reference comes back byte for byte as it was set; the comparisons in between have not
    // changed it.
    EXPECT_TRUE(EqualHandles(mine, back));
    DisposeHandle(mine);
    DisposeHandle(back);
    EXPECT_EQ(0x00030013, GetComponentVersion(dh_));
    EXPECT_EQ(0, CallComponentCanDo(dh_, kDataHPutDataSelect));
    // The handler only reads: it does not claim the put-data call, and a write is rejected as an
    // unknown selector.
    EXPECT_EQ(kErrBadComponentSelector, CallComponent(dh_, kDataHWriteSelect));
}

}  // namespace
