// MD5 against the test suite of RFC 1321, and the same digests when the bytes come in
// pieces that straddle the 64-byte blocks.
#include "host/core/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Vector {
    const char* text;
    const char* digest;
};
constexpr Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5, Rfc1321Vectors) {
    for (const Vector& v : kRfc1321) {
        const std::string text = v.text;
        EXPECT_EQ(MD5::Hex(text.data(), text.size()), v.digest) << '"' << text << '"';
        // Byte by byte, and in pieces of 7 and 63 bytes: the buffering across blocks.
        for (size_t piece : {size_t{1}, size_t{7}, size_t{63}}) {
            MD5 md5;
            for (size_t at = 0; at < text.size(); at += piece)
                md5.Update(text.data() + at, std::min(piece, text.size() - at));
            EXPECT_EQ(md5.FinalHex(), v.digest) << '"' << text << "\" in pieces of " << piece;
        }
    }
}

TEST(MD5, PaddingLengthsAroundTheBlockEnd) {
    // 55, 56 and 64 bytes need one, two and two final blocks; digests from md5sum.
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {64, "014842d480b571495a4a0363793f7367"},
    };
    for (const auto& c : cases) {
        const std::string text(c.length, 'a');
        EXPECT_EQ(MD5::Hex(text.data(), text.size()), c.digest) << c.length;
    }
}

TEST(MD5, FinalStartsOver) {
    MD5 md5;
    md5.Update("abc", 3);
    EXPECT_EQ(md5.FinalHex(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5.FinalHex(), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
