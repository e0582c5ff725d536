// A media's property atom container read as a tree for `vistrel probe`: each atom's type, ID, index
// among its siblings of its type, stored size and first data bytes, with a bound on how many are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/atoms/atom_container.h"

struct PropertyAtomNode {
    OSType type = 0;
    VYAtomID id = 0;
    int32_t index = 0;           // 1-based, among the siblings of the same type
    uint32_t size = 0;           // header and data, or header and children, as stored
    bool leaf = true;
    std::vector<uint8_t> head;   // the first kPropertyAtomHeadBytes data bytes of a leaf
    std::vector<PropertyAtomNode> children;
};

inline constexpr size_t kPropertyAtomHeadBytes = 16;
inline constexpr size_t kPropertyAtomsShown = 2000;

struct PropertyAtomTree {
    std::vector<PropertyAtomNode> top;
    size_t shown = 0;     // atoms in the tree
    bool cut = false;     // more atoms than kPropertyAtomsShown: the rest are left out
};

PropertyAtomTree ReadPropertyAtomTree(VYAtomContainer container);
