// What the FlashPix benchmarks write their files with: little-endian words, BLOBs, property-set streams of
// one section, and files of a folder tree that `gsf createole` turns into a compound file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fpx_bench {

inline void Put32(std::string* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline std::string U32(uint32_t v) {
    std::string s;
    Put32(&s, v);
    return s;
}
inline std::string Blob(const std::string& bytes) { return U32(static_cast<uint32_t>(bytes.size())) + bytes; }

// A property of a set: its VT code (19 unsigned, 0x1003 vector of signed, 65 BLOB, 31 wide string) and its
// stored bytes after the type word.
struct Prop {
    uint32_t id, vt;
    std::string value;
};
// A property-set stream of one section holding the properties, each padded to 4 bytes.
inline std::string PropertySet(const std::vector<Prop>& props) {
    std::string table, values;
    uint32_t at = 8 + 8 * static_cast<uint32_t>(props.size());
    for (const Prop& p : props) {
        Put32(&table, p.id);
        Put32(&table, at);
        std::string v;
        Put32(&v, p.vt);
        v += p.value;
        while (v.size() % 4) v.push_back(0);
        values += v;
        at += static_cast<uint32_t>(v.size());
    }
    std::string section;
    Put32(&section, at);
    Put32(&section, static_cast<uint32_t>(props.size()));
    section += table + values;
    std::string header;
    header += std::string("\xFE\xFF\x00\x00", 4);
    Put32(&header, 0x00020005);
    header += std::string(16, '\0');
    Put32(&header, 1);
    header += std::string(16, '\x11');
    Put32(&header, 48);
    return header + section;
}

// Writes bytes to a file of the tree, its folders made as needed.
inline void Write(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fpx_bench
