// The handle data handler over handle references: reads and their end-of-data rule,
// writes and growth, data carried in the reference, the extensions, and references that
// do not name a live handle of this process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datahandlers/memory/data_ref_format.h"
#include "host/core/fourcc.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/timebase/idle_manager.h"
#include "host/memory/memory.h"
#include "host/core/status.h"
#include "tests/support/data_handlers.h"

namespace {

// Byte i holds i + 1, so the values run from 1 to 100 and a read from the wrong offset shows. No
// byte is zero, which keeps the data distinct from zero fill.
std::string Hundred() {
    std::string bytes(100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i + 1);
    return bytes;
}

// The address field of a handle reference holds the handle itself as an integer, not a pointer to
// its bytes.
RefConType FieldOf(Handle h) {
    return reinterpret_cast<RefConType>(h);
}

// The refCon must point at the Completion, since Proc casts it back. Plain members are enough
// because the tests look at them right after the call returns, on the same thread.
struct Completion {
    int calls = 0;
    Ptr request = nullptr;
    RefConType refCon = 0;
    VYStatus err = 1;
    static void Proc(Ptr request, RefConType refCon, VYStatus err) {
        Completion* c = reinterpret_cast<Completion*>(refCon);
        ++c->calls;
        c->request = request;
        c->refCon = refCon;
        c->err = err;
    }
};

// The handle count is taken after the handler opens and compared after it closes. A test must
// therefore dispose every handle it made, and the handler must release those it allocated in
// between.
class HandleDataHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dh_ = OpenBundleDataHandler(FourCC("hndl"));
        ASSERT_NE(nullptr, dh_);
        handles_ = LiveHandleCount();
    }
    void TearDown() override {
        CloseComponent(dh_);
        EXPECT_EQ(handles_, LiveHandleCount());
    }

    // Takes over ref and disposes it whether or not the call succeeds, so callers must not use it
    // afterwards. Reads made after this also show that the handler does not depend on the
    // reference handle staying alive.
    VYStatus SetRef(Handle ref) {
        const VYStatus err = static_cast<VYStatus>(DataHSetDataRef(dh_, ref));
        DisposeHandle(ref);
        return err;
    }

    DataHandler dh_ = nullptr;
    size_t handles_ = 0;
};

TEST_F(HandleDataHandlerTest, ReadsFollowTheEndOfDataRule) {
    Handle data = HandleWithBytes(Hundred());
    ASSERT_EQ(kErrNone, SetRef(MakeHandleDataRef(FieldOf(data))));
    SInt32 size = 0;
    EXPECT_EQ(kErrNone, DataHGetFileSize(dh_, &size));
    EXPECT_EQ(100, size);

    // A read that crosses the end copies what there is and reports kErrEOF: 10 bytes at 95 of 100
    // give 5. At or past the end nothing is copied. A negative offset or size is a parameter
    // error, not an end of data.
    const struct {
        SInt32 offset, size;
        VYStatus status;
        SInt32 copied;
    } cases[] = {
        {0, 100, kErrNone, 100}, {10, 20, kErrNone, 20}, {95, 10, kErrEOF, 5},  {100, 10, kErrEOF, 0},
        {200, 1, kErrEOF, 0}, {99, 1, kErrNone, 1},   {-1, 4, kErrParam, 0}, {0, -4, kErrParam, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
        // The filler makes stray writes visible. The longest read is 100 bytes, so at least 28
        // filler bytes must survive.
        std::string out(128, '\x55');
        Completion done;
        EXPECT_EQ(c.status,
                  DataHScheduleData(dh_, out.data(), c.offset, c.size, reinterpret_cast<RefConType>(&done),
                                    nullptr, &Completion::Proc));
        // The completion runs once before the call returns, for refused requests too, and carries
        // the same status as the return value.
        EXPECT_EQ(1, done.calls);
        EXPECT_EQ(c.status, done.err);
        EXPECT_EQ(out.data(), done.request);
        if (c.copied > 0) {
            EXPECT_EQ(Hundred().substr(static_cast<size_t>(c.offset), c.copied), out.substr(0, c.copied));
        }
        EXPECT_EQ(std::string(128 - c.copied, '\x55'), out.substr(static_cast<size_t>(c.copied)));

        // The same through DataHGetData, into a handle at an offset; its state is kept.
        Handle into = HandleWithBytes(std::string(130, '\x55'));
        // The destination offset of 2 shifts the result: 130 bytes leave room for the largest
        // read, which fills bytes 2 to 101.
        EXPECT_EQ(c.status, DataHGetData(dh_, into, 2, c.offset, c.size));
        if (c.copied > 0) {
            EXPECT_EQ(Hundred().substr(static_cast<size_t>(c.offset), c.copied),
                      BytesOfHandle(into).substr(2, c.copied));
        }
        EXPECT_EQ(0, HGetState(into) & kHandleLockedBit);
        DisposeHandle(into);
    }
    // DataHGetData into a handle too small for the request is refused before reading.
    Handle small = NewHandle(4);
    // Four bytes at offset 2 need 6 bytes and the handle has 4. It is not grown to fit.
    EXPECT_EQ(kErrParam, DataHGetData(dh_, small, 2, 0, 4));
    DisposeHandle(small);
    DisposeHandle(data);
}

TEST_F(HandleDataHandlerTest, WritesGrowTheHandleAndPutDataAppends) {
    // One handle runs through the whole test and each expected value builds on the step before, so
    // a change to one step alters those below it. The checks read data directly because the
    // handler works on the client's handle, not on a copy.
    Handle data = HandleWithBytes("abcd");
    ASSERT_EQ(kErrNone, SetRef(MakeHandleDataRef(FieldOf(data))));
    UInt32 flags = 0;
    EXPECT_EQ(kErrNone, DataHGetInfoFlags(dh_, &flags));
    EXPECT_EQ(1u, flags);  // the client's handle

    Completion done;
    char xy[] = "XY";
    EXPECT_EQ(kErrNone, DataHWrite(dh_, xy, 1, 2, &Completion::Proc, reinterpret_cast<RefConType>(&done)));
    EXPECT_EQ(1, done.calls);
    EXPECT_EQ(kErrNone, done.err);
    EXPECT_EQ("aXYd", BytesOfHandle(data));
    // Past the end: the handle grows and the gap is zeros, never stale bytes.
    EXPECT_EQ(kErrNone, DataHWrite(dh_, xy, 6, 2, nullptr, 0));
    // Writing 2 bytes at offset 6 takes the handle from 4 to 8 bytes, with zeros at 4 and 5. The
    // length is passed to the string because the text would otherwise end at the first zero.
    EXPECT_EQ(std::string("aXYd\0\0XY", 8), BytesOfHandle(data));

    Handle more = HandleWithBytes("--tail--");
    SInt32 at = -1;
    // Takes 4 bytes from offset 2 of the source, "tail", and appends them. The position returned
    // is the size before the append, 8, and the handle ends at 12.
    EXPECT_EQ(kErrNone, DataHPutData(dh_, more, 2, &at, 4));
    EXPECT_EQ(8, at);
    EXPECT_EQ(std::string("aXYd\0\0XYtail", 12), BytesOfHandle(data));
    EXPECT_EQ(kErrParam, DataHPutData(dh_, more, 6, &at, 4));  // beyond the source handle
    DisposeHandle(more);
    // The data handle itself as the source.
    EXPECT_EQ(kErrNone, DataHPutData(dh_, data, 0, &at, 4));
    // Growing from 12 to 16 bytes may move the block the source bytes lie in, so a source pointer
    // taken before the growth cannot be relied on. The appended bytes are the first four, "aXYd".
    EXPECT_EQ(12, at);
    EXPECT_EQ(std::string("aXYd\0\0XYtailaXYd", 16), BytesOfHandle(data));

    EXPECT_EQ(kErrNone, DataHSetFileSize(dh_, 3));
    EXPECT_EQ("aXY", BytesOfHandle(data));
    // With false an existing handle keeps its 3 bytes, and with true it is cut to zero. The handle
    // itself stays in both cases.
    EXPECT_EQ(kErrNone, DataHCreateFile(dh_, 0, false));
    EXPECT_EQ(3, GetHandleSize(data));
    EXPECT_EQ(kErrNone, DataHCreateFile(dh_, 0, true));
    EXPECT_EQ(0, GetHandleSize(data));
    char byte;
    // An empty handle gives kErrEOF, while having no handle at all gives kErrFileNotFound, as the
    // next test shows.
    EXPECT_EQ(kErrEOF, DataHScheduleData(dh_, &byte, 0, 1, 0, nullptr, nullptr));

    // Closing leaves the client's handle alone.
    CloseComponent(dh_);
    // Cleared so that TearDown does not close the same instance a second time.
    dh_ = nullptr;
    EXPECT_TRUE(IsValidHandle(data));
    DisposeHandle(data);
}

TEST_F(HandleDataHandlerTest, AnEmptyReferenceGetsItsOwnHandleWhenWritten) {
    ASSERT_EQ(kErrNone, SetRef(MakeHandleDataRef(0)));
    char byte;
    EXPECT_EQ(kErrFileNotFound, DataHScheduleData(dh_, &byte, 0, 1, 0, nullptr, nullptr));
    UInt32 space = 0;
    EXPECT_EQ(kErrNone, DataHGetFreeSpace(dh_, &space));
    EXPECT_GT(space, 0u);
    Handle ref = nullptr;
    EXPECT_EQ(kErrNone, DataHGetDataRef(dh_, &ref));
    // The call succeeds and still gives no reference, so callers have to check the handle as well
    // as the status.
    EXPECT_EQ(nullptr, ref);  // nothing to name

    EXPECT_EQ(kErrNone, DataHOpenForWrite(dh_));
    Handle bytes = HandleWithBytes("payload");
    SInt32 at = -1;
    EXPECT_EQ(kErrNone, DataHPutData(dh_, bytes, 0, &at, 7));
    // The first append creates the handler's own handle, so the data starts at 0.
    EXPECT_EQ(0, at);
    DisposeHandle(bytes);
    std::string out(7, '\0');
    EXPECT_EQ(kErrNone, DataHScheduleData(dh_, out.data(), 0, 7, 0, nullptr, nullptr));
    EXPECT_EQ("payload", out);
    UInt32 flags = 0;
    EXPECT_EQ(kErrNone, DataHGetInfoFlags(dh_, &flags));
    // The flags differ by where the bytes live: 9 for the handler's own handle, 1 for a client's
    // handle and 3 for data carried in the reference.
    EXPECT_EQ(9u, flags);
    EXPECT_EQ(kErrNone, DataHGetFreeSpace(dh_, &space));
    EXPECT_EQ(0u, space);
    // The handler's own handle is not named in the reference it gives.
    ASSERT_EQ(kErrNone, DataHGetDataRef(dh_, &ref));
    ASSERT_NE(nullptr, ref);
    // The reference is the address field alone, with no name or atoms, and the field is 0. The 7
    // bytes written cannot be reached through it.
    EXPECT_EQ(static_cast<Size>(kRefAddressSize), GetHandleSize(ref));
    EXPECT_EQ(0u, LoadRefAddress(*ref));
    DisposeHandle(ref);
}

TEST_F(HandleDataHandlerTest, DataCarriedInTheReferenceIsServedAndGivenBack) {
    const std::string atoms = ExtensionAtom(kDataRefExtensionMIMEType, LengthPrefixed("video/vistrel")) +
                              ExtensionAtom(kDataRefExtensionData, "inline bytes") +
                              ExtensionAtom(kDataRefExtensionFileType, "MooV");
    // The address field is 0, so the bytes can come only from the 'data' atom. That atom stands in
    // the middle here, which lets the order of the returned reference be told from the order
    // given.
    ASSERT_EQ(kErrNone, SetRef(MakeHandleDataRef(0, true, "clip.mov", atoms)));
    std::string out(12, '\0');
    EXPECT_EQ(kErrNone, DataHScheduleData(dh_, out.data(), 0, 12, 0, nullptr, nullptr));
    EXPECT_EQ("inline bytes", out);
    UInt32 flags = 0;
    EXPECT_EQ(kErrNone, DataHGetInfoFlags(dh_, &flags));
    EXPECT_EQ(3u, flags);

    unsigned char text[256];
    EXPECT_EQ(kErrNone, DataHGetFileName(dh_, text));
    // Names and types come back as a length byte followed by the characters, hence the string from
    // text + 1 with text[0] as its length.
    EXPECT_EQ("clip.mov", std::string(reinterpret_cast<char*>(text + 1), text[0]));
    EXPECT_EQ(kErrNone, DataHGetMIMEType(dh_, text));
    EXPECT_EQ("video/vistrel", std::string(reinterpret_cast<char*>(text + 1), text[0]));
    OSType fileType = 0;
    EXPECT_EQ(kErrNone, DataHGetOrvaneOSFileType(dh_, &fileType));
    EXPECT_EQ(FourCC("MooV"), fileType);

    // Given back: handle field 0, the other atoms in order, the 'data' atom last.
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, DataHGetDataRef(dh_, &ref));
    Handle expected =
        MakeHandleDataRef(0, true, "clip.mov",
                          ExtensionAtom(kDataRefExtensionMIMEType, LengthPrefixed("video/vistrel")) +
                              ExtensionAtom(kDataRefExtensionFileType, "MooV") +
                              ExtensionAtom(kDataRefExtensionData, "inline bytes"));
    EXPECT_EQ(BytesOfHandle(expected), BytesOfHandle(ref));
    Boolean equal = false;
    EXPECT_EQ(kErrNone, DataHCompareDataRef(dh_, ref, &equal));
    EXPECT_TRUE(equal);
    // Other bytes in the 'data' atom, or none, compare unequal.
    Handle other =
        MakeHandleDataRef(0, true, "clip.mov", ExtensionAtom(kDataRefExtensionData, "inline bytez"));
    // "inline bytez" is as long as the served data and differs in its last byte, so comparing
    // lengths would not tell them apart.
    EXPECT_EQ(kErrNone, DataHCompareDataRef(dh_, other, &equal));
    EXPECT_FALSE(equal);
    DisposeHandle(other);
    other = MakeHandleDataRef(0, true, "clip.mov");
    EXPECT_EQ(kErrNone, DataHCompareDataRef(dh_, other, &equal));
    EXPECT_FALSE(equal);
    DisposeHandle(other);
    DisposeHandle(expected);

    // Set again from what was given back: the same bytes.
    ASSERT_EQ(kErrNone, SetRef(ref));
    EXPECT_EQ(kErrNone, DataHScheduleData(dh_, out.data(), 0, 12, 0, nullptr, nullptr));
    EXPECT_EQ("inline bytes", out);
}

TEST_F(HandleDataHandlerTest, ExtensionsThatDoNotFitAreIgnored) {
    Handle data = HandleWithBytes("x");
    // Each reference is accepted and only the atom concerned is missed. A declared size of 4 is
    // below the 8 byte header, so the walk cannot step on and the good atom after it is not found.
    // A length byte of 0x40 claims 64 characters where 3 follow, so 3 are given.
    const struct {
        const char* what;
        std::string atoms;
        VYStatus nameStatus, mimeStatus, typeStatus;
        const char* mime;
    } cases[] = {
        {"none", "", kErrNone, kErrParam, kErrParam, ""},
        {"atom smaller than its header stops the walk",
         std::string("\0\0\0\4mime", 8) + ExtensionAtom(kDataRefExtensionMIMEType, LengthPrefixed("a/b")),
         kErrNone, kErrParam, kErrParam, ""},
        {"atom running past the end",
         ExtensionAtom(kDataRefExtensionMIMEType, LengthPrefixed("a/b")).substr(0, 10), kErrNone, kErrParam,
         kErrParam, ""},
        {"length byte beyond the payload is clipped",
         ExtensionAtom(kDataRefExtensionMIMEType,
                       "\x40"
                       "a/b"),
         kErrNone, kErrNone, kErrParam, "a/b"},
        {"file type too short", ExtensionAtom(kDataRefExtensionFileType, "Mo"), kErrNone, kErrParam, kErrParam,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(kErrNone, SetRef(MakeHandleDataRef(FieldOf(data), true, "n", c.atoms)));
        unsigned char text[256];
        EXPECT_EQ(c.nameStatus, DataHGetFileName(dh_, text));
        EXPECT_EQ(c.mimeStatus, DataHGetMIMEType(dh_, text));
        // This holds for the failing cases too: the handler has to set the length byte to 0, since
        // text still holds the name "n" from the call above.
        EXPECT_EQ(c.mime, std::string(reinterpret_cast<char*>(text + 1), text[0]));
        OSType type = 1;
        EXPECT_EQ(c.typeStatus, DataHGetOrvaneOSFileType(dh_, &type));
    }
    // A name that runs past the reference is refused.
    std::string shortRef(kRefAddressSize, '\0');
    StoreRefAddress(shortRef.data(), FieldOf(data));
    // The length byte claims 9 characters and 3 follow. The literal is split because the hex
    // escape would otherwise take in the letters after it.
    shortRef +=
        "\x09"
        "abc";
    // Unlike an atom that does not fit, a bad name makes the whole reference invalid.
    EXPECT_EQ(kErrParam, SetRef(HandleWithBytes(shortRef)));
    // An empty name reads as none.
    ASSERT_EQ(kErrNone, SetRef(MakeHandleDataRef(FieldOf(data), true, "")));
    unsigned char text[256];
    EXPECT_EQ(kErrParam, DataHGetFileName(dh_, text));
    EXPECT_EQ(0, text[0]);
    DisposeHandle(data);
}

TEST_F(HandleDataHandlerTest, CompareAndCanUse) {
    Handle data = HandleWithBytes("abc");
    ASSERT_EQ(kErrNone, SetRef(MakeHandleDataRef(FieldOf(data), true, "name")));
    // Equality goes by the handle address. This reference has no name and still matches the named
    // one, while the other handle holds the same three bytes and does not.
    Handle same = MakeHandleDataRef(FieldOf(data));
    Handle otherData = HandleWithBytes("abc");
    Handle other = MakeHandleDataRef(FieldOf(otherData));
    Boolean equal = false;
    EXPECT_EQ(kErrNone, DataHCompareDataRef(dh_, same, &equal));
    EXPECT_TRUE(equal);
    EXPECT_EQ(kErrNone, DataHCompareDataRef(dh_, other, &equal));
    EXPECT_FALSE(equal);
    EXPECT_EQ(kErrNone, DataHCompareDataRef(dh_, nullptr, &equal));
    EXPECT_FALSE(equal);

    SInt32 flags = 0;
    EXPECT_EQ(kErrNone, DataHCanUseDataRef(dh_, same, &flags));
    EXPECT_EQ(0x49, flags);
    EXPECT_EQ(kErrNone, DataHCanUseDataRef(dh_, nullptr, &flags));
    EXPECT_EQ(0, flags);
    Handle empty = NewEmptyHandle();
    // An empty or null reference is answered with no flags and no error, so a caller can ask about
    // any reference before setting it.
    EXPECT_EQ(kErrNone, DataHCanUseDataRef(dh_, empty, &flags));
    EXPECT_EQ(0, flags);
    DisposeHandle(empty);
    // The handler still refers to data when TearDown closes it, and closing must not dispose that
    // handle again.
    for (Handle h : {same, other, otherData, data})
        DisposeHandle(h);
}

// A handle reference names memory of this process: an address that is no live handle
// (made up, read from a file, or disposed since) is refused and never read through.
TEST_F(HandleDataHandlerTest, ForgedOrStaleHandlesAreRefused) {
    char local[64] = {};
    // A live block, but one from NewPtr and not a handle, so checking that an address is allocated
    // would not be enough to refuse it.
    Ptr block = NewPtr(32);
    Handle gone = NewHandle(16);
    const RefConType goneAddress = FieldOf(gone);
    DisposeHandle(gone);
    const struct {
        const char* what;
        RefConType address;
    } forged[] = {
        {"made-up address", static_cast<RefConType>(0xDEADBEEF000ull & UINTPTR_MAX)},
        {"low address", 0x1000},
        {"stack buffer", reinterpret_cast<RefConType>(local)},
        {"pointer block", reinterpret_cast<RefConType>(block)},
        {"disposed handle", goneAddress},
    };
    for (const auto& f : forged) {
        SCOPED_TRACE(f.what);
        Handle ref = MakeHandleDataRef(f.address, true, "x");
        SInt32 flags = -1;
        // Asking comes before SetRef because SetRef disposes the reference. The question gets no
        // flags and no error, while setting the same reference fails with kErrMemWZ.
        EXPECT_EQ(kErrNone, DataHCanUseDataRef(dh_, ref, &flags));
        EXPECT_EQ(0, flags);
        EXPECT_EQ(kErrMemWZ, SetRef(ref));
        char byte;
        // After a refused reference the handler has no data: reads find nothing and the size is 0
        // without an error.
        EXPECT_EQ(kErrFileNotFound, DataHScheduleData(dh_, &byte, 0, 1, 0, nullptr, nullptr));
        SInt32 size = -1;
        EXPECT_EQ(kErrNone, DataHGetFileSize(dh_, &size));
        EXPECT_EQ(0, size);
    }
    DisposePtr(block);

    // A handle the client disposes after setting it is no longer read.
    Handle data = HandleWithBytes("abc");
    ASSERT_EQ(kErrNone, SetRef(MakeHandleDataRef(FieldOf(data))));
    DisposeHandle(data);
    char byte;
    // The handle was live when it was set, so checking it then is not enough: it has to be checked
    // at each use. The status is kErrMemWZ here because a handle is still named, only no longer
    // live.
    EXPECT_EQ(kErrMemWZ, DataHScheduleData(dh_, &byte, 0, 1, 0, nullptr, nullptr));
    SInt32 size = -1;
    EXPECT_EQ(kErrMemWZ, DataHGetFileSize(dh_, &size));
    EXPECT_EQ(kErrMemWZ, DataHWrite(dh_, &byte, 0, 1, nullptr, 0));
    // A null or forged reference handle itself.
    EXPECT_EQ(kErrParam, DataHSetDataRef(dh_, nullptr));
    // A bad reference handle is a parameter error. kErrMemWZ is for a sound reference whose
    // address field names no live handle.
    EXPECT_EQ(kErrParam, DataHSetDataRef(dh_, reinterpret_cast<Handle>(local)));
}

TEST_F(HandleDataHandlerTest, SelectorsAndIdleManager) {
    EXPECT_EQ(0x00030019, GetComponentVersion(dh_));
    const struct {
        SInt16 selector;
        bool can;
    } cases[] = {
        {kDataHGetDataSelect, true},
        {kDataHPutDataSelect, true},
        {kDataHFlushDataSelect, true},
        {kDataHTaskSelect, true},
        {kDataHGetMIMETypeSelect, true},
        {kDataHSetIdleManagerSelect, true},
        {kDataHInitSelect, false},
        {kDataHScheduleData64Select, false},
        {kDataHSetDataRefExtensionSelect, false},
        {kDataHPlaybackHintsSelect, false},
        {kComponentTargetSelect, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.can ? 1 : 0, CallComponentCanDo(dh_, c.selector)) << c.selector;
    // The selectors reported as missing must also be refused when called, so the two answers
    // agree.
    EXPECT_EQ(kErrBadComponentSelector, CallComponent(dh_, kDataHScheduleData64Select));
    EXPECT_EQ(kErrBadComponentSelector, CallComponent(dh_, kDataHPlaybackHintsSelect));
    EXPECT_EQ(kErrNone, DataHFlushData(dh_));

    IdleManager im = nullptr;
    ASSERT_EQ(kErrNone, VYIdleManagerOpen(nullptr, &im));
    // Asking for time first makes the need true, so that the false below can only come from
    // handing the manager to the handler.
    VYIdleManagerSetNextIdleTimeNow(im);
    Boolean needs = false;
    EXPECT_EQ(kErrNone, VYIdleManagerNeedsAnIdle(im, &needs));
    EXPECT_TRUE(needs);
    EXPECT_EQ(kErrNone, DataHSetIdleManager(dh_, im));  // these handlers never need time
    EXPECT_EQ(kErrNone, VYIdleManagerNeedsAnIdle(im, &needs));
    EXPECT_FALSE(needs);
    // The handler lets go of the manager before it is disposed, since the handler itself stays
    // open until TearDown.
    EXPECT_EQ(kErrNone, DataHSetIdleManager(dh_, nullptr));
    VYIdleManagerDispose(im);
}

}  // namespace
