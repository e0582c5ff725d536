// Data handlers opened ready for use for a data reference: read from and written to a real file by
// the flags given, and the failures that leave nothing open.
#include "host/interfaces/datahandler_lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "bundle/bundle.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "tests/support/json_lite.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(OpenADataHandler, OpensForReadingAndWritingByTheFlags) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    const std::string path = dir.Join("data.bin");
    ASSERT_TRUE(WriteBinaryFile(path, {'a', 'b', 'c', 'd'}));
    Handle ref = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);

    // Read: the bytes of the file, with no call of the caller's before.
    ComponentInstance dh = nullptr;
    ASSERT_EQ(OpenADataHandler(ref, FourCC("url "), nullptr, 0, nullptr, kDataHCanRead, &dh), kErrNone);
    ASSERT_NE(dh, nullptr);
    char got[4] = {};
    EXPECT_EQ(DataHScheduleData(dh, got, 0, 4, 0, nullptr, nullptr), kErrNone);
    EXPECT_EQ(std::string(got, 4), "abcd");
    CloseComponent(dh);

    // Read and write: a write lands in the file.
    ASSERT_EQ(OpenADataHandler(ref, FourCC("url "), nullptr, 0, nullptr, kDataHCanRead | kDataHCanWrite, &dh),
              kErrNone);
    char x[2] = {'x', 'y'};
    EXPECT_EQ(DataHWrite(dh, x, 1, 2, nullptr, 0), kErrNone);
    DataHCloseForWrite(dh);
    CloseComponent(dh);
    EXPECT_EQ(ReadTextFile(path), "axyd");

    // No handler for the type; a file that is not there: nothing is left open.
    dh = reinterpret_cast<ComponentInstance>(ref);
    EXPECT_EQ(OpenADataHandler(ref, FourCC("zzzz"), nullptr, 0, nullptr, kDataHCanRead, &dh), kErrNoDataHandler);
    EXPECT_EQ(dh, nullptr);
    Handle missing = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(dir.Join("none.bin").c_str(), &missing), kErrNone);
    EXPECT_NE(OpenADataHandler(missing, FourCC("url "), nullptr, 0, nullptr, kDataHCanRead, &dh), kErrNone);
    EXPECT_EQ(dh, nullptr);
    EXPECT_EQ(OpenADataHandler(ref, FourCC("url "), nullptr, 0, nullptr, kDataHCanRead, nullptr), kErrParam);
    DisposeHandle(missing);
    DisposeHandle(ref);
}

}  // namespace
