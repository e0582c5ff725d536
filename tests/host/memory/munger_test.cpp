// Munger: search and replace in a handle by the classic rules, against a table of searches and
// replacements (a null search takes bytes at the offset, a negative length the rest, a null
// replacement only searches), never past the handle's size.
#include <gtest/gtest.h>

#include <string>

#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

TEST(Munger, SearchesAndReplacements) {
    struct Case {
        const char* name;
        std::string start;
        long offset;
        const char* find;  // null: no search
        long findLength;
        const char* put;  // null: search only
        long putLength;
        long result;
        std::string after;
    };
    const Case cases[] = {
        {"the placeholder replaced", "Size: ^0.", 1, "^0", 2, "CIF", 3, 9, "Size: CIF."},
        {"a shorter replacement", "a^0b", 0, "^0", 2, "x", 1, 2, "axb"},
        {"deleted", "a^0b", 0, "^0", 2, "", 0, 1, "ab"},
        {"the first match after the offset", "^0 ^0", 1, "^0", 2, "Q", 1, 4, "^0 Q"},
        {"not found", "abc", 0, "^0", 2, "x", 1, -1, "abc"},
        {"a match that would end past the handle", "ab^", 0, "^0", 2, "x", 1, -1, "ab^"},
        {"search only", "ab^0", 0, "^0", 2, nullptr, 0, 2, "ab^0"},
        {"no search: bytes at the offset", "abcdef", 2, nullptr, 2, "XYZ", 3, 5, "abXYZef"},
        {"no search, a negative length: the rest", "abcdef", 2, nullptr, -1, "!", 1, 3, "ab!"},
        {"no search past the end takes what is there", "abc", 1, nullptr, 10, "Z", 1, 2, "aZ"},
        {"an empty search inserts at the offset", "abc", 1, "", 0, "--", 2, 3, "a--bc"},
        {"an offset past the handle", "abc", 4, "a", 1, "b", 1, -1, "abc"},
        {"an empty handle", "", 0, "^0", 2, "x", 1, -1, ""},
        {"into an empty handle", "", 0, nullptr, 0, "xyz", 3, 3, "xyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle h = nullptr;
        ASSERT_EQ(PtrToHand(c.start.data(), &h, static_cast<Size>(c.start.size())), kErrNone);
        EXPECT_EQ(Munger(h, c.offset, c.find, c.findLength, c.put, c.putLength), c.result);
        EXPECT_EQ(std::string(*h ? *h : "", static_cast<size_t>(GetHandleSize(h))), c.after);
        DisposeHandle(h);
    }
}

TEST(Munger, TheReplacementMayLieInTheHandle) {
    Handle h = nullptr;
    const std::string s = "0123456789";
    ASSERT_EQ(PtrToHand(s.data(), &h, static_cast<Size>(s.size())), kErrNone);
    // Replace "5" with the handle's own first eight bytes, which move when the block grows.
    EXPECT_EQ(Munger(h, 0, "5", 1, *h, 8), 13);
    EXPECT_EQ(std::string(*h, static_cast<size_t>(GetHandleSize(h))), "01234012345676789");
    EXPECT_LT(Munger(nullptr, 0, "a", 1, "b", 1), 0);
    DisposeHandle(h);
}

}  // namespace
