#include <gtest/gtest.h>

#include <cstring>

#include "host/bedrock/string_numbers.h"

namespace {

TEST(StringToNum, DecimalTextInCountedStrings) {
    const struct {
        const char* text;
        int32_t number;
    } cases[] = {
        {"256", 256},       {"-17", -17}, {"+5", 5},
        {"  42", 42},       {"12ab", 12}, {"", 0},
        {"abc", 0},         {"-", 0},     {"2147483647", 2147483647},
        {"4294967295", -1},  // past 32 bits: wraps around
    };
    for (const auto& c : cases) {
        unsigned char s[256];
        s[0] = static_cast<unsigned char>(std::strlen(c.text));
        std::memcpy(s + 1, c.text, s[0]);
        int32_t n = 99;
        StringToNum(s, &n);
        EXPECT_EQ(n, c.number) << c.text;
    }
    // Only the counted bytes are read.
    const unsigned char counted[] = {2, '1', '2', '3'};
    int32_t n = 0;
    StringToNum(counted, &n);
    EXPECT_EQ(n, 12);
}

}  // namespace
