// Building and reading atom trees in tests: atoms made from a type and a body, and the atoms of a
// tree listed by path ("moov/trak/mdia/mdhd"), with sample entries below 'stsd'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using AtomBytes = std::vector<uint8_t>;

// An atom of the four characters and body; a full atom puts version and 24-bit flags first.
AtomBytes MakeAtom(const char* type, const AtomBytes& body);
AtomBytes MakeFullAtom(const char* type, uint8_t version, uint32_t flags, const AtomBytes& body);
AtomBytes CatBytes(std::initializer_list<AtomBytes> parts);
AtomBytes BE16Bytes(uint16_t v);
AtomBytes BE32Bytes(uint32_t v);
AtomBytes BE64Bytes(uint64_t v);

struct TreeAtom {
    std::string path;  // the types from the root, '/' between them
    AtomBytes bytes;   // the whole atom
    size_t offset;     // within the bytes listed
};
// Every atom of the list in `bytes`, depth first, entering the containers of movie and MPEG-4
// files and the sample entries of 'stsd'.
std::vector<TreeAtom> ListAtoms(const AtomBytes& bytes);
// The atoms whose path is `path`, in order.
std::vector<AtomBytes> AtomsAt(const AtomBytes& bytes, const std::string& path);

// The first top-level 'moov' atom of a file (empty when there is none).
AtomBytes TopLevelMoov(const AtomBytes& file);
// The file with its first top-level 'moov' made 'free' and `moov` appended.
AtomBytes WithMoovReplaced(const AtomBytes& file, const AtomBytes& moov);
