// The script case files of the Flash tests (tests/data/flash/*_cases.txt, "MODE KIND VALUE ::
// SOURCE" a line, strings quoted) and the DoAction blocks the kit compiled from them into a movie,
// in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace flash::testing {

struct ScriptCase {
    int line = 0;
    int version = 5;  // the mode's digit
    std::string kind, value, source;
};

inline std::vector<ScriptCase> ReadScriptCases(const std::string& path) {
    std::ifstream in(path);
    std::vector<ScriptCase> out;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        const size_t sep = line.find(" :: ");
        if (sep == std::string::npos) continue;
        ScriptCase c;
        c.line = n;
        c.source = line.substr(sep + 4);
        std::istringstream head(line.substr(0, sep));
        std::string mode;
        head >> mode >> c.kind;
        std::getline(head >> std::ws, c.value);
        c.version = mode.empty() ? 5 : mode[0] - '0';
        if (c.kind == "string" && c.value.size() >= 2) c.value = c.value.substr(1, c.value.size() - 2);
        out.push_back(c);
    }
    return out;
}

// The bodies of the DoAction tags of an uncompressed movie, in file order (stops at a tag that
// runs past the file).
inline std::vector<std::vector<uint8_t>> ReadDoActionBlocks(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> out;
    if (b.size() < 9) return out;
    const int nbits = b[8] >> 3;
    size_t p = 8 + (5 + 4 * nbits + 7) / 8 + 4;
    while (p + 2 <= b.size()) {
        const int head = b[p] | b[p + 1] << 8;
        p += 2;
        size_t len = head & 63;
        if (len == 63) {
            if (p + 4 > b.size()) break;
            len = b[p] | b[p + 1] << 8 | b[p + 2] << 16 | static_cast<size_t>(b[p + 3]) << 24;
            p += 4;
        }
        if (len > b.size() - p) break;
        if (head >> 6 == 12) out.emplace_back(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + len));
        if (head >> 6 == 0) break;
        p += len;
    }
    return out;
}

}  // namespace flash::testing
