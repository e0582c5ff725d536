// The pointer data handler: exactly the bytes of a live pointer block, the extensions
// behind the reference, and the 'null' handler that serves nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datahandlers/memory/data_ref_format.h"
#include "host/core/fourcc.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/core/status.h"
#include "tests/support/data_handlers.h"

namespace {

// A pointer reference stores the address as an integer, so the tests turn pointers into RefConType
// here. That also lets them keep the address of a block after the block is disposed.
RefConType AddressOf(const void* p) {
    return reinterpret_cast<RefConType>(p);
}

// Gives each test its own open 'ptr ' handler and its own 64-byte pointer block, then checks in
// TearDown that the test left no handle behind.
class PointerDataHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dh_ = OpenBundleDataHandler(FourCC("ptr "));
        ASSERT_NE(nullptr, dh_);
        // Counted with the handler already open and before the test makes any reference. The
        // equality in TearDown therefore covers the handles the test creates and those the handler
        // keeps for it.
        handles_ = LiveHandleCount();
        block_ = NewPtr(64);
        // Byte i is the letter i % 26, so offset 30 holds 'E' and offset 35 holds 'J'. A read that
        // starts one byte off gives different text.
        for (int i = 0; i < 64; ++i)
            block_[i] = static_cast<char>('A' + i % 26);
    }
    void TearDown() override {
        // Closing comes before the count because the handler may still hold handles for the last
        // reference set. The block goes after the handler, whose reference may name it.
        CloseComponent(dh_);
        DisposePtr(block_);
        EXPECT_EQ(handles_, LiveHandleCount());
    }

    // Takes over ref and disposes it whether or not the call succeeds, so callers can build the
    // reference inline. Later reads depend on the handler having kept its own copy.
    VYStatus SetRef(Handle ref) {
        const VYStatus err = static_cast<VYStatus>(DataHSetDataRef(dh_, ref));
        DisposeHandle(ref);
        return err;
    }
    // Returns the contents of the extension atom of the given type and passes the status out
    // through err, so both can be checked. The handle received belongs to the caller and is
    // disposed here.
    std::string Extension(OSType type, VYStatus* err) {
        Handle h = nullptr;
        *err = static_cast<VYStatus>(DataHGetDataRefExtension(dh_, &h, type));
        std::string bytes = BytesOfHandle(h);
        DisposeHandle(h);
        return bytes;
    }

    DataHandler dh_ = nullptr;
    size_t handles_ = 0;
    Ptr block_ = nullptr;
};

TEST_F(PointerDataHandlerTest, ReadsExactlyItsBytes) {
    // The reference names the first 40 bytes of a 64-byte block: reads stop at 40.
    ASSERT_EQ(kErrNone, SetRef(MakePointerDataRef(AddressOf(block_), 40)));
    SInt32 size = 0;
    EXPECT_EQ(kErrNone, DataHGetFileSize(dh_, &size));
    EXPECT_EQ(40, size);
    const std::string all(block_, 40);
    // The range 35+10 would end at 45, so 5 bytes arrive together with kErrEOF. Offsets 40 and 63
    // lie inside the 64-byte block but past the 40 bytes the reference names, so nothing is
    // copied.
    const struct {
        SInt32 offset, size;
        VYStatus status;
        SInt32 copied;
    } cases[] = {
        {0, 40, kErrNone, 40},  {30, 10, kErrNone, 10}, {35, 10, kErrEOF, 5},
        {40, 1, kErrEOF, 0}, {63, 1, kErrEOF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
        // Longer than the largest read of 40 bytes and filled with a character the block never
        // contains, so a write past the copied count shows up in the comparison.
        std::string out(48, '.');
        EXPECT_EQ(c.status, DataHScheduleData(dh_, out.data(), c.offset, c.size, 0, nullptr, nullptr));
        // The clamp keeps substr within range: offset 63 in a 40-byte string would throw, while
        // offset 40 gives an empty string. For 35+10 the expected text is 5 letters and 43 dots.
        EXPECT_EQ(all.substr(std::min<size_t>(c.offset, 40), c.copied) + std::string(48 - c.copied, '.'),
                  out);
        Handle into = HandleWithBytes(std::string(48, '.'));
        EXPECT_EQ(c.status, DataHGetData(dh_, into, 0, c.offset, c.size));
        EXPECT_EQ(out, BytesOfHandle(into));
        DisposeHandle(into);
    }
    // Space starts at a value other than the expected 0, and flags at one other than the expected
    // 1, so a call that leaves its output untouched fails the test.
    UInt32 flags = 0, space = 1;
    EXPECT_EQ(kErrNone, DataHGetInfoFlags(dh_, &flags));
    EXPECT_EQ(1u, flags);
    EXPECT_EQ(kErrNone, DataHGetFreeSpace(dh_, &space));
    EXPECT_EQ(0u, space);
}

// Only the start of a live pointer block, with a size within the block, is served; any
// other address is refused without being read, and so is a block disposed after setting.
TEST_F(PointerDataHandlerTest, ForgedPointersAndSizesAreRefused) {
    char local[64] = {};
    Ptr gone = NewPtr(8);
    // The address is taken as an integer while the block is still live, because the pointer itself
    // must not be used once the block is disposed.
    const RefConType goneAddress = AddressOf(gone);
    DisposePtr(gone);
    // Stays allocated through the loop, so *handle is the start of a live block that NewPtr did
    // not make.
    Handle handle = NewHandle(16);
    // A bad address and a size beyond the block both give kErrMemWZ. The negative size comes with
    // a good address and gives kErrParam instead.
    const struct {
        const char* what;
        RefConType pointer;
        SInt32 size;
        VYStatus status;
    } cases[] = {
        {"made-up address", static_cast<RefConType>(0xDEADBEEF000ull & UINTPTR_MAX), 16, kErrMemWZ},
        {"stack buffer", AddressOf(local), 16, kErrMemWZ},
        {"inside a block", AddressOf(block_ + 8), 16, kErrMemWZ},
        {"a handle's block", AddressOf(*handle), 16, kErrMemWZ},
        {"disposed block", goneAddress, 8, kErrMemWZ},
        {"size beyond the block", AddressOf(block_), 65, kErrMemWZ},
        {"negative size", AddressOf(block_), -1, kErrParam},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Handle ref = MakePointerDataRef(c.pointer, c.size);
        SInt32 flags = -1;
        // The two queries succeed as calls and put their "no" in the output, while setting the
        // same reference returns an error. They must run first, because SetRef disposes ref.
        EXPECT_EQ(kErrNone, DataHCanUseDataRef(dh_, ref, &flags));
        EXPECT_EQ(0, flags);
        Boolean equal = true;
        EXPECT_EQ(kErrNone, DataHCompareDataRef(dh_, ref, &equal));
        EXPECT_FALSE(equal);
        EXPECT_EQ(c.status, SetRef(ref));
        char byte;
        // No reference in this table is accepted, so the handler has nothing to read from and
        // answers kErrFileNotFound on each pass.
        EXPECT_EQ(kErrFileNotFound, DataHScheduleData(dh_, &byte, 0, 1, 0, nullptr, nullptr));
    }
    DisposeHandle(handle);
    // A reference shorter than pointer and size.
    EXPECT_EQ(kErrParam, SetRef(HandleWithBytes("abc")));
    // Called directly, since there is no handle for SetRef to dispose.
    EXPECT_EQ(kErrParam, DataHSetDataRef(dh_, nullptr));

    // Comparing with a forged reference of the same size never reads it.
    ASSERT_EQ(kErrNone, SetRef(MakePointerDataRef(AddressOf(block_), 16)));
    // The size matches the 16 bytes of the reference just set, so a difference in size cannot
    // settle the comparison. The mask cuts the constant to the width of a pointer.
    Handle forged = MakePointerDataRef(static_cast<RefConType>(0xDEADBEEF000ull & UINTPTR_MAX), 16);
    Boolean equal = true;
    EXPECT_EQ(kErrNone, DataHCompareDataRef(dh_, forged, &equal));
    EXPECT_FALSE(equal);
    DisposeHandle(forged);

    // The block goes away after the reference was set.
    Ptr temporary = NewPtr(8);
    std::memcpy(temporary, "12345678", 8);
    ASSERT_EQ(kErrNone, SetRef(MakePointerDataRef(AddressOf(temporary), 8)));
    DisposePtr(temporary);
    char out[8];
    // The status is kErrMemWZ, not the kErrFileNotFound of a refused reference: the handler still
    // holds this one and checks the block again when it reads.
    EXPECT_EQ(kErrMemWZ, DataHScheduleData(dh_, out, 0, 8, 0, nullptr, nullptr));
}

TEST_F(PointerDataHandlerTest, CompareByPointerOrBytes) {
    ASSERT_EQ(kErrNone, SetRef(MakePointerDataRef(AddressOf(block_), 16)));
    Ptr copy = NewPtr(16);
    std::memcpy(copy, block_, 16);
    Ptr different = NewPtr(16);
    std::memcpy(different, block_, 16);
    // Only the last of the 16 bytes differs, so a comparison that stopped early would wrongly
    // report a match.
    different[15] = '!';
    // Size counts as well as content: 15 bytes at the same address do not equal 16. A null pointer
    // is a plain mismatch, not an error.
    const struct {
        const char* what;
        RefConType pointer;
        SInt32 size;
        bool equal;
    } cases[] = {
        {"same pointer and size", AddressOf(block_), 16, true},
        {"equal bytes elsewhere", AddressOf(copy), 16, true},
        {"other bytes", AddressOf(different), 16, false},
        {"other size", AddressOf(block_), 15, false},
        {"null pointer", 0, 16, false},
    };
    for (const auto& c : cases) {
        Handle ref = MakePointerDataRef(c.pointer, c.size);
        // Starts as the opposite of the expected answer, so the call has to write it.
        Boolean equal = !c.equal;
        EXPECT_EQ(kErrNone, DataHCompareDataRef(dh_, ref, &equal));
        EXPECT_EQ(c.equal, static_cast<bool>(equal)) << c.what;
        DisposeHandle(ref);
    }
    DisposePtr(copy);
    DisposePtr(different);
}

TEST_F(PointerDataHandlerTest, ExtensionsAreReadReplacedAndAppended) {
    const std::string atoms = ExtensionAtom(kDataRefExtensionFileName, LengthPrefixed("a.mov")) +
                              ExtensionAtom(kDataRefExtensionMIMEType, LengthPrefixed("video/vistrel")) +
                              ExtensionAtom(kDataRefExtensionFileType, "MooV");
    ASSERT_EQ(kErrNone, SetRef(MakePointerDataRef(AddressOf(block_), 8, atoms)));
    // Room for a length byte and the 255 characters it can count at most; the text itself starts
    // at text + 1.
    unsigned char text[256];
    EXPECT_EQ(kErrNone, DataHGetFileName(dh_, text));
    EXPECT_EQ("a.mov", std::string(reinterpret_cast<char*>(text + 1), text[0]));
    EXPECT_EQ(kErrNone, DataHGetMIMEType(dh_, text));
    EXPECT_EQ("video/vistrel", std::string(reinterpret_cast<char*>(text + 1), text[0]));
    OSType type = 0;
    EXPECT_EQ(kErrNone, DataHGetOrvaneOSFileType(dh_, &type));
    EXPECT_EQ(FourCC("MooV"), type);
    VYStatus err = kErrNone;
    // The general getter returns the atom's contents as stored, so the length byte is part of the
    // result.
    EXPECT_EQ(LengthPrefixed("a.mov"), Extension(kDataRefExtensionFileName, &err));
    EXPECT_EQ(kErrNone, err);
    EXPECT_EQ("", Extension(FourCC("none"), &err));
    EXPECT_EQ(kErrUnsupportedPublicInfo, err);

    // Setting the same extension twice leaves one atom of that type, at the end.
    Handle name = HandleWithBytes(LengthPrefixed("b.mp4"));
    // The handler has to copy the contents, because name is disposed on the next line.
    EXPECT_EQ(kErrNone, DataHSetDataRefExtension(dh_, name, kDataRefExtensionFileName));
    DisposeHandle(name);
    name = HandleWithBytes(LengthPrefixed("c.m4v"));
    EXPECT_EQ(kErrNone, DataHSetDataRefExtension(dh_, name, kDataRefExtensionFileName));
    DisposeHandle(name);
    EXPECT_EQ(kErrNone, DataHGetFileName(dh_, text));
    EXPECT_EQ("c.m4v", std::string(reinterpret_cast<char*>(text + 1), text[0]));
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, DataHGetDataRef(dh_, &ref));
    // The name atom was first in the original reference and is now last. The two untouched atoms
    // keep their order, and the pointer and size in front are unchanged.
    Handle expected =
        MakePointerDataRef(AddressOf(block_), 8,
                           ExtensionAtom(kDataRefExtensionMIMEType, LengthPrefixed("video/vistrel")) +
                               ExtensionAtom(kDataRefExtensionFileType, "MooV") +
                               ExtensionAtom(kDataRefExtensionFileName, LengthPrefixed("c.m4v")));
    EXPECT_EQ(BytesOfHandle(expected), BytesOfHandle(ref));
    DisposeHandle(expected);
    DisposeHandle(ref);
    EXPECT_EQ(kErrParam, DataHSetDataRefExtension(dh_, nullptr, kDataRefExtensionFileName));

    // An 'ftyp' atom must be exactly 12 bytes.
    ASSERT_EQ(kErrNone, SetRef(MakePointerDataRef(AddressOf(block_), 8,
                                               ExtensionAtom(kDataRefExtensionFileType, "MooVx"))));
    EXPECT_EQ(kErrParam, DataHGetOrvaneOSFileType(dh_, &type));
    // type still held 'MooV' from the earlier call, so zero shows that a failed call clears it.
    // The same goes for text[0], which held 5, the length of "c.m4v".
    EXPECT_EQ(0u, type);
    EXPECT_EQ(kErrParam, DataHGetFileName(dh_, text));
    EXPECT_EQ(0, text[0]);
}

TEST(NullDataHandler, ReadsNothingAndMatchesEverything) {
    DataHandler dh = OpenBundleDataHandler(FourCC("null"));
    ASSERT_NE(nullptr, dh);
    EXPECT_EQ(0x00030009, GetComponentVersion(dh));
    // The pointer handler refuses a made-up address like this one, while the 'null' handler
    // accepts the reference.
    Handle ref = MakePointerDataRef(0xDEADBEEF, 4);
    EXPECT_EQ(kErrNone, DataHSetDataRef(dh, ref));  // ignored
    char out[4] = {'.', '.', '.', '.'};
    // Success here does not mean that data arrived: the four dots are still there afterwards.
    EXPECT_EQ(kErrNone, DataHScheduleData(dh, out, 0, 4, 0, nullptr, nullptr));
    EXPECT_EQ(std::string("...."), std::string(out, 4));
    Boolean equal = false;
    EXPECT_EQ(kErrNone, DataHCompareDataRef(dh, ref, &equal));
    EXPECT_TRUE(equal);
    SInt32 flags = 0, size = 1;
    EXPECT_EQ(kErrNone, DataHCanUseDataRef(dh, ref, &flags));
    EXPECT_EQ(1, flags);
    EXPECT_EQ(kErrNone, DataHGetFileSize(dh, &size));
    EXPECT_EQ(0, size);
    // A non-null start value, never dereferenced, so the null found afterwards must have been
    // written by the call.
    Handle back = reinterpret_cast<Handle>(1);
    EXPECT_EQ(kErrNone, DataHGetDataRef(dh, &back));
    EXPECT_EQ(nullptr, back);
    unsigned char text[256];
    EXPECT_EQ(kErrParam, DataHGetFileName(dh, text));
    EXPECT_EQ(kErrParam, DataHGetMIMEType(dh, text));
    OSType type = 1;
    EXPECT_EQ(kErrParam, DataHGetOrvaneOSFileType(dh, &type));
    DisposeHandle(ref);
    CloseComponent(dh);
}

}  // namespace
