/*
 * Walks the nested atoms of a movie file held in memory and copies out the one asked for, header
 * included. Both atom lookups share Child, which scans the siblings within one byte range. The
 * rest turns ffprobe's printed extradata back into bytes and moves bytes in and out of handles, so
 * that tests can compare them as vectors.
 */
#include "tests/support/mp4_boxes.h"

#include <cctype>
#include <cstring>

#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "tests/support/json_lite.h"

namespace {

// The atom of `type` among the atoms of [from, to): its start and its end.
bool Child(const std::vector<uint8_t>& b, size_t from, size_t to, OSType type, size_t* start, size_t* end) {
    size_t at = from;
    while (at + 8 <= to) {
        const uint32_t size = LoadBE32(b.data() + at);
        // A size below 8 does not cover its own header and could stall the walk, and one past the
        // range would lead outside the buffer. Either ends the search, which includes the special
        // sizes 0 and 1.
        if (size < 8 || size > to - at) return false;
        if (LoadBE32(b.data() + at + 4) == type) {
            *start = at;
            *end = at + size;
            return true;
        }
        at += size;
    }
    return false;
}

}  // namespace

std::vector<uint8_t> FirstSampleEntry(const std::vector<uint8_t>& file) {
    size_t from = 0, to = file.size(), start = 0, end = 0;
    for (const char* name : {"moov", "trak", "mdia", "minf", "stbl", "stsd"}) {
        OSType type = 0;
        // Packs the name's characters high byte first, matching how LoadBE32 reads a type from the
        // file.
        for (int i = 0; i < 4; ++i) type = (type << 8) | static_cast<uint8_t>(name[i]);
        if (!Child(file, from, to, type, &start, &end)) return {};
        // The next search covers only this atom's contents, past its 8-byte header.
        from = start + 8;
        to = end;
    }
    const size_t entry = start + 16;  // header, version and flags, count
    if (entry + 4 > end) return {};
    const uint32_t size = LoadBE32(file.data() + entry);
    // The entry must lie wholly inside 'stsd', or the copy below would run past it.
    if (size < 8 || size > end - entry) return {};
    return std::vector<uint8_t>(file.begin() + long(entry), file.begin() + long(entry + size));
}

std::vector<uint8_t> FindChildAtom(const std::vector<uint8_t>& bytes, size_t from, size_t to, OSType type) {
    size_t start, end;
    // The end is checked here because Child trusts its range; a from beyond to simply finds
    // nothing.
    if (to > bytes.size() || !Child(bytes, from, to, type, &start, &end)) return {};
    return std::vector<uint8_t>(bytes.begin() + long(start), bytes.begin() + long(end));
}

std::vector<uint8_t> ParseFfprobeHexDump(const std::string& dump) {
    std::vector<uint8_t> out;
    size_t line = 0;
    while (line < dump.size()) {
        size_t next = dump.find('\n', line);
        if (next == std::string::npos) next = dump.size();
        const std::string text = dump.substr(line, next - line);
        line = next + 1;
        const size_t colon = text.find(": ");
        // Lines without an offset and colon, such as blank ones, hold no data.
        if (colon == std::string::npos) continue;
        // The hex groups end where the two spaces before the characters begin.
        size_t stop = text.find("  ", colon + 2);
        if (stop == std::string::npos) stop = text.size();
        // Holds the first digit of a pair until the second arrives, skipping the spaces between
        // groups: "01b0" gives 0x01, 0xB0.
        int high = -1;
        for (size_t i = colon + 2; i < stop; ++i) {
            const char c = text[i];
            if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
            const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
            if (high < 0) {
                high = v;
            } else {
                out.push_back(static_cast<uint8_t>(high * 16 + v));
                high = -1;
            }
        }
    }
    return out;
}

std::vector<uint8_t> FfprobeExtradata(const std::string& jsonPath) {
    const JsonValue report = ReadJsonFile(jsonPath);
    return ParseFfprobeHexDump(report["streams"][0]["extradata"].asString());
}

Handle HandleWithBytes(const std::vector<uint8_t>& bytes) {
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    // An empty vector gives a handle of size 0, and a failed allocation is returned as null.
    if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

std::vector<uint8_t> BytesOfHandle(Handle h) {
    // A null handle and one without a block both read as no bytes.
    if (!h || !*h) return {};
    const Size n = GetHandleSize(h);
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    return std::vector<uint8_t>(p, p + n);
}
