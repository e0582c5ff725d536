// Atoms written through a file data handler land in the file byte for byte as they would in a
// handle, from the offset asked for, also when a size is patched after its bytes reached the file;
// a handler that cannot write stops the writer with its status.
#include "host/interfaces/datahandler_atom_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

// A 'moov' holding a small leaf, a 'mdat' whose payload of `payload` bytes passes the sink's buffer
// before its size is patched, and a 64-bit sized atom.
VYStatus WriteAtoms(AtomWriter* w, const std::vector<uint8_t>& payload) {
    AtomMark moov, mdat, wide;
    if (VYStatus err = PutAtomSizeID(w, &moov, FourCC("moov"))) return err;
    const uint8_t leaf[] = {1, 2, 3, 4, 5};
    if (VYStatus err = PutLeafAtom(w, FourCC("leaf"), leaf, sizeof leaf)) return err;
    if (VYStatus err = PutAtomSizeID(w, &mdat, FourCC("mdat"))) return err;
    if (VYStatus err = PutAtomBytes(w, payload.data(), payload.size())) return err;
    if (VYStatus err = PatchAtomSize(w, mdat)) return err;
    if (VYStatus err = PutAtomSizeID64(w, &wide, FourCC("wide"))) return err;
    if (VYStatus err = PutAtomBE64(w, 0x0102030405060708ULL)) return err;
    if (VYStatus err = PatchAtomSize(w, wide)) return err;
    return PatchAtomSize(w, moov);
}

TEST(DataHandlerAtomSink, WritesWhatAHandleWouldHoldFromTheOffset) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ScopedTempDir dir;
    const std::string path = dir.Join("atoms.bin");
    const std::vector<uint8_t> head = RandomBytes(100, 1);
    ASSERT_TRUE(WriteByteFile(path, head));
    AliasHandle alias = TestAliasFor(path);
    for (const size_t payload : {size_t{10}, size_t{200000}}) {
        SCOPED_TRACE(payload);
        const std::vector<uint8_t> bytes = RandomBytes(payload, 2);
        Handle expected = NewHandle(0);
        HandleAtomSink inHandle(expected);
        AtomWriter hw{&inHandle};
        ASSERT_EQ(kErrNone, WriteAtoms(&hw, bytes));

        DataHandler dh = OpenTestDataHandler(FourCC("alis"), reinterpret_cast<Handle>(alias));
        ASSERT_NE(nullptr, dh);
        ASSERT_EQ(kErrNone, DataHOpenForWrite(dh));
        DataHandlerAtomSink sink(dh, 100);
        AtomWriter w{&sink};
        ASSERT_EQ(kErrNone, WriteAtoms(&w, bytes));
        EXPECT_EQ(sink.Size(), static_cast<uint64_t>(GetHandleSize(expected)));
        ASSERT_EQ(kErrNone, sink.Flush());
        ASSERT_EQ(kErrNone, DataHCloseForWrite(dh));
        CloseComponent(dh);

        const std::vector<uint8_t> file = ReadBinaryFile(path);
        ASSERT_EQ(file.size(), 100 + static_cast<size_t>(GetHandleSize(expected)));
        EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 100), head);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 100, file.end()),
                  std::vector<uint8_t>(*expected, *expected + GetHandleSize(expected)));
        DisposeHandle(expected);
    }
    DisposeHandle(alias);
}

TEST(DataHandlerAtomSink, AHandlerThatCannotWriteStopsTheWriter) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    ScopedTempDir dir;
    const std::string path = dir.Join("read_only.bin");
    ASSERT_TRUE(WriteByteFile(path, RandomBytes(10, 3)));
    AliasHandle alias = TestAliasFor(path);
    DataHandler dh = OpenTestDataHandler(FourCC("alis"), reinterpret_cast<Handle>(alias));
    ASSERT_NE(nullptr, dh);  // not opened for writing
    DataHandlerAtomSink sink(dh, 0);
    AtomWriter w{&sink};
    const std::vector<uint8_t> big = RandomBytes(100000, 4);
    const VYStatus err = WriteAtoms(&w, big);
    EXPECT_NE(kErrNone, err);
    EXPECT_EQ(err, sink.Flush());  // the failure is kept
    EXPECT_EQ(ReadBinaryFile(path).size(), 10u);
    CloseComponent(dh);
    DisposeHandle(alias);

    DataHandlerAtomSink none(nullptr, 0);
    uint8_t* where = nullptr;
    EXPECT_EQ(kErrParam, none.Reserve(4, &where));
}

}  // namespace
