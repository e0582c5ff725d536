/*
 * Copies an atom container into a tree of nodes, depth first, adding sizes up from the leaves. The
 * container stays locked for the whole walk, since leaf bytes are read through direct pointers.
 * The count and the cut flag live in the tree, so one limit holds across all levels.
 */
#include "tools/property_atoms.h"

#include <algorithm>
#include <map>

#include "host/core/status.h"

namespace {

// The children of parent, depth first; a node's size is its header plus what it holds.
void ReadChildren(VYAtomContainer c, VYAtom parent, int depth, PropertyAtomTree* tree,
                  std::vector<PropertyAtomNode>* out) {
    std::map<OSType, int32_t> seen;
    VYAtom child = 0;
    // cut also ends the loops of the enclosing levels, each after it has stored the node it was
    // reading.
    while (!tree->cut && VYNextChildAnyType(c, parent, child, &child) == kErrNone && child != 0) {
        if (tree->shown >= kPropertyAtomsShown) {
            tree->cut = true;
            break;
        }
        ++tree->shown;
        PropertyAtomNode n;
        VYGetAtomTypeAndID(c, child, &n.type, &n.id);
        n.index = ++seen[n.type];
        n.leaf = VYCountChildrenOfType(c, child, 0) == 0;
        if (n.leaf) {
            int32_t size = 0;
            Ptr data = nullptr;
            if (VYGetAtomDataPtr(c, child, &size, &data) == kErrNone && size > 0) {
                n.size = static_cast<uint32_t>(size);
                const auto* bytes = reinterpret_cast<const uint8_t*>(data);
                n.head.assign(bytes, bytes + std::min<size_t>(static_cast<size_t>(size), kPropertyAtomHeadBytes));
            }
        } else if (depth < 32) {
            // At depth 32 a container is listed but not entered, so its size is the header alone.
            ReadChildren(c, child, depth + 1, tree, &n.children);
            for (const PropertyAtomNode& k : n.children) n.size += k.size;
        }
        n.size += kContainerAtomHeaderSize;
        out->push_back(std::move(n));
    }
}

}  // namespace

PropertyAtomTree ReadPropertyAtomTree(VYAtomContainer container) {
    PropertyAtomTree tree;
    if (!container || VYValidateAtomContainer(container) != kErrNone) return tree;
    VYLockContainer(container);
    ReadChildren(container, kParentAtomIsContainer, 0, &tree, &tree.top);
    VYUnlockContainer(container);
    return tree;
}
