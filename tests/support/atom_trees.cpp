/*
 * Builds atoms from the inside out as byte vectors and reads them back as a flat list with paths.
 * The builders nest: the big-endian helpers make fields, CatBytes joins them, and MakeAtom puts a
 * size and type in front. Reading goes through Walk, which recurses into known containers, while
 * the two moov functions scan the top level alone.
 */
#include "tests/support/atom_trees.h"

#include <cstring>
#include <set>

namespace {

uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

const std::set<std::string> kContainers = {"moov", "trak", "truk", "mdia", "minf", "stbl",
                                           "dinf", "edts", "udta", "gmhd"};

void Walk(const AtomBytes& bytes, size_t from, size_t to, const std::string& prefix,
          std::vector<TreeAtom>* out) {
    size_t pos = from;
    while (to - pos >= 8) {
        // A size below 8, which includes the special values 0 and 1, or one reaching past the
        // parent ends this level; atoms already listed stay. The check also keeps pos from passing
        // `to`, so the unsigned subtraction can't wrap.
        const uint32_t size = Load32(&bytes[pos]);
        if (size < 8 || size > to - pos) return;
        const std::string type(reinterpret_cast<const char*>(&bytes[pos + 4]), 4);
        const std::string path = prefix.empty() ? type : prefix + "/" + type;
        // The recursion hands down the same bytes with narrower bounds, so pos is an offset from
        // the start of the whole list at every depth.
        out->push_back({path, AtomBytes(bytes.begin() + pos, bytes.begin() + pos + size), pos});
        // Children follow the 8 byte header. In 'stsd' another 8 bytes come first, the version and
        // flags and then the entry count, so its entries start at 16.
        if (kContainers.count(type)) Walk(bytes, pos + 8, pos + size, path, out);
        else if (type == "stsd" && size >= 16) Walk(bytes, pos + 16, pos + size, path, out);
        pos += size;
    }
}

}  // namespace

AtomBytes BE16Bytes(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
AtomBytes BE32Bytes(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
AtomBytes BE64Bytes(uint64_t v) { return CatBytes({BE32Bytes(uint32_t(v >> 32)), BE32Bytes(uint32_t(v))}); }

AtomBytes CatBytes(std::initializer_list<AtomBytes> parts) {
    AtomBytes out;
    for (const AtomBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

AtomBytes MakeAtom(const char* type, const AtomBytes& body) {
    AtomBytes out = BE32Bytes(uint32_t(body.size() + 8));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

AtomBytes MakeFullAtom(const char* type, uint8_t version, uint32_t flags, const AtomBytes& body) {
    // Version 1 with flags 3 gives the word 0x01000003; flag bits above the low 24 are cut off so
    // they can't spill into the version.
    return MakeAtom(type, CatBytes({BE32Bytes(uint32_t(version) << 24 | (flags & 0xFFFFFF)), body}));
}

std::vector<TreeAtom> ListAtoms(const AtomBytes& bytes) {
    std::vector<TreeAtom> out;
    Walk(bytes, 0, bytes.size(), "", &out);
    return out;
}

std::vector<AtomBytes> AtomsAt(const AtomBytes& bytes, const std::string& path) {
    std::vector<AtomBytes> out;
    for (TreeAtom& a : ListAtoms(bytes))
        if (a.path == path) out.push_back(std::move(a.bytes));
    return out;
}

namespace {
bool FindTopMoov(const AtomBytes& file, size_t* at, size_t* size) {
    size_t pos = 0;
    while (file.size() - pos >= 8) {
        const uint32_t s = Load32(&file[pos]);
        if (s < 8 || s > file.size() - pos) return false;
        if (std::memcmp(&file[pos + 4], "moov", 4) == 0) {
            *at = pos;
            *size = s;
            return true;
        }
        pos += s;
    }
    return false;
}
}  // namespace

AtomBytes TopLevelMoov(const AtomBytes& file) {
    size_t at = 0, size = 0;
    if (!FindTopMoov(file, &at, &size)) return {};
    return AtomBytes(file.begin() + at, file.begin() + at + size);
}

AtomBytes WithMoovReplaced(const AtomBytes& file, const AtomBytes& moov) {
    size_t at = 0, size = 0;
    AtomBytes out = file;
    // Overwriting just the type keeps the old atom's size, so everything after it stays at the
    // same file offset and chunk offsets in the new moov can still point at the old media data.
    // Without a moov the new one is simply appended.
    if (FindTopMoov(file, &at, &size)) std::memcpy(&out[at + 4], "free", 4);
    out.insert(out.end(), moov.begin(), moov.end());
    return out;
}
