// The read-scheduler file data handler's file and data-reference operations: comparing
// references in both forms, anchored references, creating, typing, renaming, exchanging
// and deleting files, temporary references, names and volumes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "datahandlers/readscheduler/sdh_data_handler.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/core/status.h"
#include "tests/datahandlers/readscheduler/read_scheduler_fixture.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace rstest;

class SDHFileOperations : public ::testing::Test {
  protected:
    void SetUp() override {
        for (OSType subType : {FourCC("alis"), FourCC("url ")}) {
            ComponentRegistration reg{};
            reg.description = {FourCC("dhlr"), subType, FourCC("test"), 0, 0};
            reg.entry = SDH_ComponentDispatch;
            reg.name = "Read-scheduler file data handler (test)";
            reg.version = kSDHVersion;
            (subType == FourCC("alis") ? alisComponent_ : urlComponent_) = RegisterComponentWithEntry(reg);
        }
        ASSERT_NE(nullptr, alisComponent_);
        ASSERT_NE(nullptr, urlComponent_);
        path_ = dir_.Join("movie.mov");
        ASSERT_TRUE(WriteByteFile(path_, std::vector<uint8_t>(1000, 7)));
    }
    void TearDown() override {
        for (DataHandler dh : opened_)
            CloseComponent(dh);
        UnregisterComponent(alisComponent_);
        UnregisterComponent(urlComponent_);
    }
    // An instance for the alias (or, for a URL handler, the URL text) of path.
    DataHandler Open(const std::string& path, bool url = false) {
        DataHandler dh = nullptr;
        if (OpenAComponent(url ? urlComponent_ : alisComponent_, &dh) != kErrNone) return nullptr;
        opened_.push_back(dh);
        Handle ref = url ? TestFileURLFor(path) : AliasForPath(path);
        const VYStatus err = DataHSetDataRef(dh, ref);
        DisposeHandle(ref);
        return err == kErrNone ? dh : nullptr;
    }
    static OSType Creator(const std::string& path) {
        FSRef ref{};
        FSCatalogInfo info{};
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != kErrNone ||
            FSGetCatalogInfo(&ref, kFSCatInfoFileInfo, &info, nullptr, nullptr, nullptr) != kErrNone)
            return 0;
        return info.fileInfo.fileCreator;
    }
    static std::string Name(DataHandler dh) {
        Str255 name{};
        if (DataHGetFileName(dh, name) != kErrNone) return "?";
        return std::string(reinterpret_cast<char*>(name + 1), name[0]);
    }

    ScopedTempDir dir_;
    Component alisComponent_ = nullptr;
    Component urlComponent_ = nullptr;
    std::string path_;
    std::vector<DataHandler> opened_;
};

TEST_F(SDHFileOperations, ReferencesToTheSameFileCompareEqualInEitherForm) {
    const std::string other = dir_.Join("other.mov");
    ASSERT_TRUE(WriteByteFile(other, {1}));
    DataHandler byAlias = Open(path_);
    DataHandler byURL = Open(path_, true);
    ASSERT_NE(nullptr, byAlias);
    ASSERT_NE(nullptr, byURL);
    // An alias made another way: other bytes, the same file.
    FSRef ref{};
    ASSERT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(path_.c_str()), &ref, nullptr));
    AliasHandle sameFile = nullptr;
    ASSERT_EQ(kErrNone, FSNewAlias(nullptr, &ref, &sameFile));
    AliasHandle minimal = AliasForPath(path_);
    AliasHandle otherAlias = AliasForPath(other);
    Handle url = TestFileURLFor(path_);
    Handle otherURL = TestFileURLFor(other);
    Handle missingURL = TestFileURLFor(dir_.Join("missing.mov"));
    struct Case {
        DataHandler dh;
        Handle ref;
        bool equal;
    } cases[] = {
        {byAlias, sameFile, true}, {byAlias, minimal, true},   {byAlias, otherAlias, false},
        {byAlias, nullptr, false}, {byURL, url, true},         {byURL, otherURL, false},
        {byURL, nullptr, false},   {byURL, missingURL, false},
    };
    for (const Case& c : cases) {
        for (int repeat = 0; repeat < 2; ++repeat) {
            Boolean equal = !c.equal;
            EXPECT_EQ(kErrNone, DataHCompareDataRef(c.dh, c.ref, &equal));
            EXPECT_EQ(c.equal, static_cast<bool>(equal));
        }
    }
    EXPECT_EQ(kErrParam, DataHCompareDataRef(byAlias, sameFile, nullptr));
    for (Handle h : {Handle(sameFile), Handle(minimal), Handle(otherAlias), url, otherURL, missingURL})
        DisposeHandle(h);
}

TEST_F(SDHFileOperations, AnchoredReferencesResolveBesideTheAnchor) {
    ASSERT_EQ(0, ::mkdir(dir_.Join("sub").c_str(), 0700));
    ASSERT_TRUE(WriteByteFile(dir_.Join("sub/clip.mov"), {1, 2, 3}));
    const std::string anchorPath = dir_.Join("sub/anchor.mov");
    ASSERT_TRUE(WriteByteFile(anchorPath, {9}));
    DataHandler dh = Open(path_, true);
    ASSERT_NE(nullptr, dh);
    Handle anchor = TestFileURLFor(anchorPath);
    Handle relative = nullptr;
    ASSERT_EQ(kErrNone, PtrToHand("clip.mov", &relative, 9));
    ASSERT_EQ(kErrNone, DataHSetDataRefWithAnchor(dh, anchor, FourCC("url "), relative));
    EXPECT_EQ("clip.mov", Name(dh));
    wide size{};
    EXPECT_EQ(kErrNone, DataHGetFileSize64(dh, &size));
    EXPECT_EQ(3, WideToInt64(size));
    EXPECT_EQ(kErrParam, DataHSetDataRefWithAnchor(dh, anchor, FourCC("what"), relative));
    // No anchor: the reference is cleared.
    EXPECT_EQ(kErrNone, DataHSetDataRefWithAnchor(dh, nullptr, FourCC("url "), relative));
    Handle got = nullptr;
    EXPECT_EQ(kErrDataNoDataRef, DataHGetDataRef(dh, &got));
    DisposeHandle(relative);
    DisposeHandle(anchor);
}

TEST_F(SDHFileOperations, CreateTypeRenameExchangeAndDelete) {
    const std::string p = dir_.Join("new.mov");
    DataHandler dh = Open(p);
    ASSERT_NE(nullptr, dh) << "a reference may name a file that does not exist yet";
    EXPECT_EQ(kErrNone, DataHCreateFile(dh, 0, false));
    EXPECT_EQ(kErrDuplicateName, DataHCreateFile(dh, 0, false));
    EXPECT_EQ(FourCC("ZVRP"), Creator(p)) << "creator 0 means the system's own";
    OSType type = 0;
    EXPECT_EQ(kErrNone, DataHGetOrvaneOSFileType(dh, &type));
    EXPECT_EQ(FourCC("MooV"), type);
    Str255 mime{};
    EXPECT_EQ(kErrNone, DataHGetMIMEType(dh, mime));
    EXPECT_EQ("video/vistrel", std::string(reinterpret_cast<char*>(mime + 1), mime[0]));
    EXPECT_EQ(kErrNone, DataHSetOrvaneOSFileType(dh, FourCC("TEXT")));
    EXPECT_EQ(kErrNone, DataHGetOrvaneOSFileType(dh, &type));
    EXPECT_EQ(FourCC("TEXT"), type);
    // Flag bit 1 keeps a zero creator; deleting the current file first makes a fresh one.
    EXPECT_EQ(kErrNone, DataHCreateFileWithFlags(dh, 0, true, 2));
    EXPECT_EQ(0u, Creator(p));
    EXPECT_EQ(kErrNone, DataHGetOrvaneOSFileType(dh, &type));
    EXPECT_EQ(FourCC("MooV"), type);

    ASSERT_EQ(kErrNone, DataHOpenForWrite(dh));
    wide at{};
    ASSERT_EQ(kErrNone, DataHAppend64(dh, const_cast<char*>("abc"), &at, 3));
    ASSERT_EQ(kErrNone, DataHCloseForWrite(dh));
    AliasHandle renamed = AliasForPath(dir_.Join("renamed.mov"));
    EXPECT_EQ(kErrNone, DataHRenameFile(dh, renamed));
    DisposeHandle(renamed);
    EXPECT_EQ("renamed.mov", Name(dh));
    BKStringRef bkName = nullptr;
    ASSERT_EQ(kErrNone, DataHGetFileNameBKString(dh, &bkName));
    char buf[64];
    ASSERT_TRUE(BKStringGetCString(bkName, buf, sizeof buf, kBKStringEncodingUTF8));
    EXPECT_STREQ("renamed.mov", buf);
    BKRelease(bkName);

    // The handler's file and movie.mov swap contents; it then names the other file.
    AliasHandle movie = AliasForPath(path_);
    EXPECT_EQ(kErrNone, DataHExchangeFiles(dh, movie));
    DisposeHandle(movie);
    EXPECT_EQ("movie.mov", Name(dh));
    EXPECT_EQ(3u, PreadBytes(path_, 0, 100).size());
    EXPECT_EQ(1000u, PreadBytes(dir_.Join("renamed.mov"), 0, 2000).size());
    Handle back = NewHandle(3);
    EXPECT_EQ(kErrNone, DataHGetData(dh, back, 0, 0, 3));
    EXPECT_EQ("abc", std::string(*back, 3));
    DisposeHandle(back);

    EXPECT_EQ(kErrNone, DataHDeleteFile(dh));
    EXPECT_EQ(kErrFileNotFound, DataHDeleteFile(dh));
}

TEST_F(SDHFileOperations, TemporaryReferencesNamesAndVolumes) {
    DataHandler a = Open(path_);
    DataHandler b = Open(path_);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    SInt32 caps = 0;
    EXPECT_EQ(kErrNone, DataHGetTemporaryDataRefCapabilities(a, &caps));
    EXPECT_EQ(15, caps);
    ASSERT_EQ(kErrNone, DataHUseTemporaryDataRef(a, kDataRefIsTemporary | kDataRefCreateFile));
    ASSERT_EQ(kErrNone, DataHUseTemporaryDataRef(b, kDataRefIsTemporary | kDataRefOpenForWrite));
    const std::string nameA = Name(a), nameB = Name(b);
    EXPECT_NE(nameA, nameB);
    EXPECT_EQ(0u, nameA.rfind(".VY-", 0)) << nameA;
    EXPECT_TRUE(PreadBytes(dir_.Join(nameA), 0, 10).empty()) << "made empty beside the old reference";
    wide at{};
    EXPECT_EQ(kErrNone, DataHAppend64(b, const_cast<char*>("tmp"), &at, 3)) << "opened for writing";
    EXPECT_EQ(kErrNone, DataHCloseForWrite(b));
    EXPECT_EQ(3u, PreadBytes(dir_.Join(nameB), 0, 10).size());
    EXPECT_EQ(kErrNone, DataHDeleteFile(a));
    EXPECT_EQ(kErrNone, DataHDeleteFile(b));

    Handle volumes = nullptr;
    ASSERT_EQ(kErrNone, DataHGetVolumeList(a, &volumes));
    ASSERT_GT(GetHandleSize(volumes), 0);
    EXPECT_EQ(0, GetHandleSize(volumes) % 6);
    EXPECT_EQ(9u, LoadBE32(reinterpret_cast<UInt8*>(*volumes) + 2));
    DisposeHandle(volumes);
    DataHandler byURL = Open(path_, true);
    ASSERT_NE(nullptr, byURL);
    EXPECT_EQ(kErrBadComponentSelector, DataHGetVolumeList(byURL, &volumes))
        << "only alias handlers list volumes";

    for (SInt16 selector :
         {kDataHCompareDataRefSelect, kDataHCreateFileSelect, kDataHRenameFileSelect,
          kDataHExchangeFilesSelect, kDataHUseTemporaryDataRefSelect, kDataHGetFileNameBKStringSelect})
        EXPECT_EQ(1, CallComponentCanDo(a, selector)) << selector;
}

}  // namespace
