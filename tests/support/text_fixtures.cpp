/*
 * Joins fixture names onto the VISTREL_TEST_DATA folder and reads whole files as raw bytes.
 */
#include "tests/support/text_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

std::string TextFixturePath(const std::string& name) {
    std::string path = VISTREL_TEST_DATA;
    path += "/text/";
    path += name;
    return path;
}

std::vector<uint8_t> ReadTextFixture(const std::string& name) {
    std::ifstream in(TextFixturePath(name), std::ios::binary);
    // A non-fatal check, so a failed open still falls through to the return.
    EXPECT_TRUE(in) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
