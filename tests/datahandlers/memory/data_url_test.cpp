// "data:" URLs served by the handle data handler: the bytes and media type each URL
// carries, clean errors for the ones that carry none, and URLs given back that read the
// same again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/memory/memory.h"
#include "host/core/status.h"
#include "tests/support/data_handlers.h"
#include "tests/support/json_lite.h"

namespace {

constexpr const char* kDataURLHandlerName = "Data URL Data Handler";

std::string ReadAll(DataHandler dh) {
    SInt32 size = -1;
    EXPECT_EQ(kErrNone, DataHGetFileSize(dh, &size));
    std::string bytes(static_cast<size_t>(std::max<SInt32>(size, 0)), '\0');
    if (size > 0) {
        EXPECT_EQ(kErrNone, DataHScheduleData(dh, bytes.data(), 0, size, 0, nullptr, nullptr));
    }
    return bytes;
}

std::string MIMEType(DataHandler dh) {
    unsigned char mime[256] = {};
    DataHGetMIMEType(dh, mime);
    return std::string(reinterpret_cast<char*>(mime + 1), mime[0]);
}

class DataURLTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dh_ = OpenBundleDataHandler(FourCC("url "), kDataURLHandlerName);
        ASSERT_NE(nullptr, dh_);
        handles_ = LiveHandleCount();
    }
    void TearDown() override {
        CloseComponent(dh_);
        EXPECT_EQ(handles_, LiveHandleCount());
    }

    VYStatus Set(const std::string& url) {
        Handle ref = MakeURLDataRef(url);
        const VYStatus err = static_cast<VYStatus>(DataHSetDataRef(dh_, ref));
        DisposeHandle(ref);
        return err;
    }

    DataHandler dh_ = nullptr;
    size_t handles_ = 0;
};

struct URLCase {
    const char* url;
    VYStatus status;
    std::string bytes;
    const char* mime;
};

TEST_F(DataURLTest, EachURLGivesItsBytesAndTypeOrACleanError) {
    const URLCase cases[] = {
        // The examples of the data URL standard.
        {"data:,A%20brief%20note", kErrNone, "A brief note", "text/plain"},
        {"data:image/gif;base64,R0lGODdh", kErrNone, "GIF87a", "image/gif"},
        {"data:text/plain;charset=iso-8859-7,%be%fg%be", kErrNone, "\xBE%fg\xBE", "text/plain"},
        // Empty header, media type with parameters, and the marker in any case.
        {"data:,Hello%20World", kErrNone, "Hello World", "text/plain"},
        {"data:text/plain;charset=US-ASCII;base64,SGVsbG8=", kErrNone, "Hello", "text/plain"},
        {"data:;base64,SGk=", kErrNone, "Hi", "text/plain"},
        {"data:;charset=utf-8,%C3%A9", kErrNone, "\xC3\xA9", "text/plain"},
        {"DATA:image/png;BASE64,iVBORw0KGgo=", kErrNone, "\x89PNG\r\n\x1A\n", "image/png"},
        // Base64 with white space, escaped characters, and bits that make no whole byte.
        {"data:;base64,SGVs bG8=\r\n", kErrNone, "Hello", "text/plain"},
        {"data:;base64,%2B%2F8%3D", kErrNone, "\xFB\xFF", "text/plain"},
        {"data:;base64,QQ", kErrNone, "A", "text/plain"},
        {"data:;base64,QUI", kErrNone, "AB", "text/plain"},
        {"data:;base64,Q", kErrNone, "", "text/plain"},
        // Percent signs that escape nothing stay as they are; a ';' in the data is data.
        {"data:,100%", kErrNone, "100%", "text/plain"},
        {"data:,%4", kErrNone, "%4", "text/plain"},
        {"data:,a;base64,b", kErrNone, "a;base64,b", "text/plain"},
        {"data:a%2Cb%3Bc/d,x", kErrNone, "x", "a,b;c/d"},
        // Empty bodies, and a URL without the comma (no data at all).
        {"data:,", kErrNone, "", "text/plain"},
        {"data:text/html;base64,", kErrNone, "", "text/html"},
        {"data:text/plain", kErrNone, "", "text/plain"},
        // Clean errors.
        {"data:;base64,SGVsbG8!", kErrCouldNotResolveDataRef, "", ""},
        {"data:;base64,SG=Vs", kErrCouldNotResolveDataRef, "", ""},
        {"data:;base64,SGVs%", kErrCouldNotResolveDataRef, "", ""},
        {"http://example.com/a.mov", kErrParam, "", ""},
        {"dat", kErrParam, "", ""},
    };
    for (const URLCase& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_EQ(c.status, Set(c.url));
        if (c.status != kErrNone) {
            // A refused URL leaves the handler without data.
            SInt32 size = -1;
            EXPECT_EQ(kErrNone, DataHGetFileSize(dh_, &size));
            EXPECT_EQ(0, size);
            char byte;
            EXPECT_EQ(kErrFileNotFound, DataHScheduleData(dh_, &byte, 0, 1, 0, nullptr, nullptr));
            continue;
        }
        EXPECT_EQ(c.bytes, ReadAll(dh_));
        EXPECT_EQ(c.mime, MIMEType(dh_));
        UInt32 flags = 0;
        EXPECT_EQ(kErrNone, DataHGetInfoFlags(dh_, &flags));
        EXPECT_EQ(3u, flags);  // the data came with the reference

        // The URL given back reads as the same bytes and type.
        Handle back = nullptr;
        ASSERT_EQ(kErrNone, DataHGetDataRef(dh_, &back));
        ASSERT_NE(nullptr, back);
        const std::string text = BytesOfHandle(back);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ('\0', text.back());
        DisposeHandle(back);
        ASSERT_EQ(kErrNone, Set(text.c_str())) << text;
        EXPECT_EQ(c.bytes, ReadAll(dh_)) << text;
        EXPECT_EQ(c.mime, MIMEType(dh_)) << text;
    }
}

TEST_F(DataURLTest, GivenBackURLsAreEncodedLikeTheCommonTools) {
    // Escaping keeps the unreserved characters and escapes the rest in upper case; base64
    // output is the standard alphabet with padding, as `base64` writes it.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"data:,Hello%20World", "data:text/plain,Hello%20World"},
        {"data:,a*b+c-d.e/f_g@h~i", "data:text/plain,a*b+c-d.e/f_g@h%7Ei"},
        {"data:,%00%ff", "data:text/plain,%00%FF"},
        {"data:image/png;base64,iVBORw0KGgo", "data:image/png;base64,iVBORw0KGgo="},
        {"data:;base64,QQ", "data:text/plain;base64,QQ=="},
        {"data:;base64,QUJD", "data:text/plain;base64,QUJD"},
        {"data:a%2Cb%3Bc/d,x", "data:a%2Cb%3Bc/d,x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        ASSERT_EQ(kErrNone, Set(c.in));
        Handle back = nullptr;
        ASSERT_EQ(kErrNone, DataHGetDataRef(dh_, &back));
        EXPECT_STREQ(c.out, *back);
        DisposeHandle(back);
    }
}

TEST_F(DataURLTest, OverlongMediaTypeIsRefused) {
    EXPECT_EQ(kErrNone, Set("data:" + std::string(255, 'x') + ",a"));
    EXPECT_EQ(255u, MIMEType(dh_).size());
    EXPECT_EQ(kErrCouldNotResolveDataRef, Set("data:" + std::string(256, 'x') + ",a"));
}

TEST_F(DataURLTest, CanUseOnlyDataURLs) {
    const struct {
        const char* url;
        SInt32 flags;
    } cases[] = {{"data:,x", 9}, {"Data:;base64,", 9}, {"file:///tmp/a.mov", 0}, {"", 0}};
    for (const auto& c : cases) {
        Handle ref = MakeURLDataRef(c.url);
        SInt32 flags = -1;
        EXPECT_EQ(kErrNone, DataHCanUseDataRef(dh_, ref, &flags));
        EXPECT_EQ(c.flags, flags) << c.url;
        DisposeHandle(ref);
    }
    // A URL handler never compares equal: the same text may name different bytes later.
    ASSERT_EQ(kErrNone, Set("data:,x"));
    Handle same = MakeURLDataRef("data:,x");
    Boolean equal = true;
    EXPECT_EQ(kErrNone, DataHCompareDataRef(dh_, same, &equal));
    EXPECT_FALSE(equal);
    DisposeHandle(same);
}

// A movie made by ffmpeg, carried in URLs: the bytes read back are the file's, and the
// sample ffprobe finds in the base64 URL lies where ffprobe says.
TEST_F(DataURLTest, MovieInAURLReadsAsTheFile) {
    const std::string dir = std::string(VISTREL_TEST_DATA "/datahandlers/");
    const std::string movie = ReadTextFile(dir + "tiny.mov");
    ASSERT_FALSE(movie.empty());
    for (const char* form : {"base64", "wrapped", "percent"}) {
        SCOPED_TRACE(form);
        ASSERT_EQ(kErrNone, Set(ReadTextFile(dir + "tiny.mov." + form + ".url")));
        EXPECT_EQ("video/vistrel", MIMEType(dh_));
        EXPECT_EQ(movie, ReadAll(dh_));
    }
    const JsonValue probe = ReadJsonFile(dir + "tiny.mov.base64.probe.json");
    ASSERT_EQ(kErrNone, Set(ReadTextFile(dir + "tiny.mov.base64.url")));
    const JsonValue& packet = probe["packets"][0];
    const SInt32 pos = static_cast<SInt32>(packet["pos"].asInt());
    const SInt32 size = static_cast<SInt32>(packet["size"].asInt());
    std::string frame(static_cast<size_t>(size), '\0');
    ASSERT_EQ(kErrNone, DataHScheduleData(dh_, frame.data(), pos, size, 0, nullptr, nullptr));
    EXPECT_EQ(movie.substr(static_cast<size_t>(pos), static_cast<size_t>(size)), frame);
    EXPECT_EQ("\xFF\xD8", frame.substr(0, 2));  // a whole JPEG image
    EXPECT_EQ("\xFF\xD9", frame.substr(frame.size() - 2));

    // Given back as base64, it is what `base64` makes of the file.
    Handle back = nullptr;
    ASSERT_EQ(kErrNone, DataHGetDataRef(dh_, &back));
    EXPECT_EQ(ReadTextFile(dir + "tiny.mov.base64.url"), std::string(*back));
    DisposeHandle(back);
}

}  // namespace
