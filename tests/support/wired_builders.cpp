/*
 * Builds atom trees in two stages: the small helpers compose plain WAtom values, with their
 * numbers already big-endian, and WBuild copies the finished tree into a real container through
 * the recursive Insert. WFind then walks such a container by type to reach an atom under test.
 */
#include "tests/support/wired_builders.h"

#include <cstring>

#include "host/core/endian.h"

namespace vistrel::test {

std::vector<uint8_t> WBE32(uint32_t v) {
    std::vector<uint8_t> b(4);
    StoreBE32(b.data(), v);
    return b;
}
std::vector<uint8_t> WBE16(uint16_t v) {
    std::vector<uint8_t> b(2);
    StoreBE16(b.data(), v);
    return b;
}
std::vector<uint8_t> WFloat(float v) {
    // Copies the bit pattern instead of converting the value: 1.0 gives 3F 80 00 00.
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    return WBE32(bits);
}
std::vector<uint8_t> WPascal(const std::string& s) {
    // One byte holds the length, so `s` may have at most 255 characters.
    std::vector<uint8_t> b{static_cast<uint8_t>(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
WAtom WLeaf(OSType type, std::vector<uint8_t> data, SInt32 id) {
    return WAtom{type, id, std::move(data), {}};
}
WAtom WNode(OSType type, std::vector<WAtom> children, SInt32 id) {
    return WAtom{type, id, {}, std::move(children)};
}
WAtom WConst(float v, SInt32 id) {
    // The 2 is the child atom's type; its ID is the default 1.
    return WNode(FourCC("oprn"), {WLeaf(2, WFloat(v))}, id);
}
WAtom WNested(WAtom expr, SInt32 id) {
    return WNode(FourCC("oprn"), {WNode(1, {std::move(expr)})}, id);
}
WAtom WOperator(OSType code, std::vector<WAtom> operands) {
    // Overwrites whatever IDs the operands came with, so their order alone decides their place.
    for (size_t i = 0; i < operands.size(); ++i)
        operands[i].id = static_cast<SInt32>(i + 1);
    return WNode(FourCC("expr"), {WNode(FourCC("oper"), std::move(operands), static_cast<SInt32>(code))});
}
WAtom WOperandExpr(WAtom operand) {
    return WNode(FourCC("expr"), {std::move(operand)});
}

namespace {
bool Insert(VYAtomContainer c, VYAtom parent, const WAtom& a) {
    SInt32 id = a.id;
    // IDs clash only within one type and parent: three siblings given ID 1 end up as 1, 2 and 3.
    while (VYFindChildByID(c, parent, a.type, id, nullptr))
        ++id;
    VYAtom made = 0;
    const bool leaf = a.children.empty();
    if (VYInsertChild(c, parent, a.type, id, 0, leaf ? static_cast<int32_t>(a.data.size()) : 0,
                      leaf && !a.data.empty() ? a.data.data() : nullptr, &made))
        return false;
    for (const WAtom& ch : a.children) {
        if (!Insert(c, made, ch)) return false;
        // Inserting moves later atoms: find the parent again by its place.
        made = VYFindChildByID(c, parent, a.type, id, nullptr);
    }
    return true;
}
}  // namespace

VYAtomContainer WBuild(const std::vector<WAtom>& top) {
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainer(&c)) return nullptr;
    for (const WAtom& a : top)
        if (!Insert(c, kParentAtomIsContainer, a)) {
            // Disposes the half-filled container, so the caller gets a complete tree or null.
            VYDisposeAtomContainer(c);
            return nullptr;
        }
    return c;
}

VYAtom WFind(VYAtomContainer c, const std::vector<OSType>& path) {
    // An empty path returns this root value itself.
    VYAtom at = kParentAtomIsContainer;
    for (OSType t : path) {
        at = VYFindChildByIndex(c, at, t, 1, nullptr);
        if (!at) return 0;
    }
    return at;
}

}  // namespace vistrel::test
