/*
 * Loads a movie file whole, copies its first sample description out of the atom tree and pairs it
 * with the JSON report named after the file. The search recurses through big-endian atoms and
 * takes the first 'stsd' in file order, whatever kind of track holds it. Packet positions come
 * from the report and are checked against the loaded bytes.
 */
#include "tests/support/sound_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/core/endian.h"
#include "host/memory/memory.h"

namespace {

// The payload of the first 'stsd' entry under moov/trak/mdia/minf/stbl.
bool FindDescription(const std::vector<uint8_t>& d, size_t pos, size_t end, std::vector<uint8_t>& out) {
    // These types are entered wherever they occur; their nesting order is not checked.
    static const uint32_t kContainers[] = {0x6D6F6F76, 0x7472616B, 0x6D646961, 0x6D696E66, 0x7374626C};
    while (pos + 8 <= end) {
        const uint32_t size = LoadBE32(&d[pos]);
        const uint32_t type = LoadBE32(&d[pos + 4]);
        // Sizes 0 and 1, which movie files use for "to the end" and 64-bit lengths, also end the
        // search. The minimum of 8 keeps the loop advancing.
        if (size < 8 || size > end - pos) return false;
        if (std::find(std::begin(kContainers), std::end(kContainers), type) != std::end(kContainers)) {
            if (FindDescription(d, pos + 8, pos + size, out)) return true;
        } else if (type == 0x73747364 /* stsd */ && size >= 16 + 8) {
            // The first entry follows 8 header bytes, 4 of version and flags and a 4-byte count.
            // Its length includes its own size field, so a 100-byte 'stsd' allows an entry of up
            // to 84.
            const uint32_t entry = LoadBE32(&d[pos + 16]);
            if (entry > size - 16) return false;
            out.assign(d.begin() + static_cast<ptrdiff_t>(pos + 16),
                       d.begin() + static_cast<ptrdiff_t>(pos + 16 + entry));
            return true;
        }
        pos += size;
    }
    return false;
}

}  // namespace

std::string SoundFixturePath(const std::string& name) {
    return VISTREL_TEST_DATA "/sound/" + name;
}

SoundFixture LoadSoundFixture(const std::string& name) {
    SoundFixture f;
    f.name = name;
    std::ifstream in(SoundFixturePath(name), std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    f.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!FindDescription(f.file, 0, f.file.size(), f.description))
        throw std::runtime_error("no stsd in " + name);
    std::string report = name;
    std::replace(report.begin(), report.end(), '.', '_');
    f.report = ReadJsonFile(SoundFixturePath(report + ".json"));
    return f;
}

std::vector<SoundFixture::Packet> SoundFixture::Packets() const {
    std::vector<Packet> out;
    const JsonValue& list = report["packets"];
    for (size_t i = 0; i < list.size(); ++i) {
        const size_t offset = static_cast<size_t>(list[i][0].asInt()),
                     size = static_cast<size_t>(list[i][1].asInt());
        // Testing the offset first keeps the subtraction from wrapping; a negative number in the
        // report becomes huge in the cast and is refused too.
        if (offset > file.size() || size > file.size() - offset)
            throw std::runtime_error("packet outside " + name);
        out.push_back({offset, size});
    }
    return out;
}

// Returns null when the allocation fails; otherwise the handle is the caller's to dispose of.
Handle SoundFixture::NewDescriptionHandle() const {
    Handle h = NewHandle(static_cast<Size>(description.size()));
    if (h) std::memcpy(*h, description.data(), description.size());
    return h;
}

std::vector<std::string> SoundFixtureNames() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(SoundFixturePath(""))) {
        const std::string ext = e.path().extension().string();
        if (ext == ".mov" || ext == ".mp4") names.push_back(e.path().filename().string());
    }
    // Directory iteration has no defined order, so sorting keeps the list the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}
