// Paths of the committed fixtures below tests/data.
#pragma once

#include <string>
#include <string_view>

// VISTREL_TEST_DATA followed by the pieces given: TestDataPath("/video/", name, ".mov"). The path is
// built by appending: GCC 12 takes `std::string(VISTREL_TEST_DATA) + "/video/" + name` for an overflow
// at -O1 with the precompiled header (a false report, which the trees' -Werror would make an error).
template <typename... Pieces>
std::string TestDataPath(const Pieces&... pieces) {
    std::string path = VISTREL_TEST_DATA;
    (path.append(std::string_view(pieces)), ...);
    return path;
}
