/*
 * Builds 'url ' references with known atoms and checks that a handler answers for them. The check
 * sets a reference with two whole atoms and a cut-off one, asks for each type in a table, then
 * sets a bare URL on the same handler and asks again. That order matters, as the last step shows
 * that the second reference replaces the atoms of the first.
 */
#include "tests/support/data_ref_extension_checks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {
// A nonzero `claimed` replaces the true size in the header, which is how a damaged atom is made.
std::string Atom(OSType type, const std::string& payload, uint32_t claimed = 0) {
    std::string a(8, '\0');
    StoreBE32(a.data(), claimed ? claimed : static_cast<uint32_t>(payload.size() + 8));
    StoreBE32(a.data() + 4, type);
    return a + payload;
}
const std::string kMIME = std::string("\x09", 1) + "video/mp4";
const std::string kName = std::string("\x08", 1) + "clip.mp4";
}  // namespace

Handle TestURLRefWithExtensions(const std::string& url, bool cutLast) {
    std::string bytes = url + std::string(1, '\0') + Atom(FourCC("mime"), kMIME) + Atom(FourCC("fnam"), kName);
    // The header claims 40 bytes, but only 10 follow to the end of the reference: 8 of header and
    // 2 of payload.
    if (cutLast) bytes += Atom(FourCC("ftyp"), "ab", 40);
    Handle h = nullptr;
    PtrToHand(bytes.data(), &h, static_cast<Size>(bytes.size()));
    return h;
}

void ExpectURLDataRefExtensions(DataHandler dh, const std::string& url) {
    Handle ref = TestURLRefWithExtensions(url, true);
    ASSERT_EQ(kErrNone, DataHSetDataRef(dh, ref));
    // The reference is gone before the first query, so the answers can't depend on the caller
    // keeping it.
    DisposeHandle(ref);
    struct Case {
        OSType type;
        VYStatus status;
        std::string payload;
    };
    const Case cases[] = {
        {FourCC("mime"), kErrNone, kMIME},
        {FourCC("fnam"), kErrNone, kName},
        {FourCC("ftyp"), kErrUnsupportedPublicInfo, ""},  // cut off: claims past the reference's end
        {FourCC("data"), kErrUnsupportedPublicInfo, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.type));
        // Starts as a non-null marker, so the null check on failure passes only if the handler
        // itself cleared the result.
        Handle got = reinterpret_cast<Handle>(1);
        EXPECT_EQ(c.status, DataHGetDataRefExtension(dh, &got, c.type));
        if (c.status != kErrNone) {
            EXPECT_EQ(nullptr, got);
            continue;
        }
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(c.payload, std::string(*got, static_cast<size_t>(GetHandleSize(got))));
        DisposeHandle(got);
    }
    EXPECT_EQ(kErrParam, DataHGetDataRefExtension(dh, nullptr, FourCC("mime")));
    // A later reference of the bare URL carries none: nothing is left from the one before.
    Handle bare = nullptr;
    ASSERT_EQ(kErrNone, PtrToHand(url.c_str(), &bare, static_cast<Size>(url.size() + 1)));
    ASSERT_EQ(kErrNone, DataHSetDataRef(dh, bare));
    DisposeHandle(bare);
    Handle got = nullptr;
    EXPECT_EQ(kErrUnsupportedPublicInfo, DataHGetDataRefExtension(dh, &got, FourCC("mime")));
    EXPECT_EQ(nullptr, got);
}
