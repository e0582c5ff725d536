// The file data handlers have all of a file's bytes: the bytes available are the file's size,
// as the network handler's count becomes once its load has ended.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "tests/support/data_handlers.h"

namespace {

TEST(FileAvailableSizeTest, BothFileHandlersAnswerTheFileSize) {
    const std::string path = VISTREL_TEST_DATA "/datahandlers/tiny.mov";
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    for (const char* name : {"Scheduled File URL Data Handler", "Read Scheduler File Data Handler"}) {
        SCOPED_TRACE(name);
        ComponentInstance dh = OpenBundleDataHandler(FourCC("url "), name);
        ASSERT_NE(nullptr, dh);
        Handle ref = MakeURLDataRef("file://" + path);
        ASSERT_EQ(kErrNone, DataHSetDataRef(dh, ref));
        DisposeHandle(ref);
        ASSERT_EQ(kErrNone, DataHOpenForRead(dh));
        SInt32 available = -1;
        EXPECT_EQ(kErrNone, DataHGetAvailableFileSize(dh, &available));
        EXPECT_EQ(static_cast<SInt32>(st.st_size), available);
        CloseComponent(dh);
    }
}

}  // namespace
