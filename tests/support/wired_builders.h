// Wired-action atoms for tests: a tree of atoms written into a host atom container, with the
// big-endian data the format stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"

namespace vistrel::test {

struct WAtom {
    OSType type;
    SInt32 id = 1;
    std::vector<uint8_t> data;  // a leaf's data (ignored when there are children)
    std::vector<WAtom> children;
};

std::vector<uint8_t> WBE32(uint32_t v);
std::vector<uint8_t> WBE16(uint16_t v);
std::vector<uint8_t> WFloat(float v);
std::vector<uint8_t> WPascal(const std::string& s);  // length byte and characters

// Leaves and containers.
WAtom WLeaf(OSType type, std::vector<uint8_t> data, SInt32 id = 1);
WAtom WNode(OSType type, std::vector<WAtom> children, SInt32 id = 1);
// An 'oprn' holding a constant (operand 2), or a nested expression (operand 1).
WAtom WConst(float v, SInt32 id = 1);
WAtom WNested(WAtom expr, SInt32 id = 1);
// 'expr' { 'oper' (ID code) { operands with IDs 1, 2 ... } }
WAtom WOperator(OSType code, std::vector<WAtom> operands);
// 'expr' { one operand }
WAtom WOperandExpr(WAtom operand);

// A new container holding the atoms at its root, in order (siblings of one type get IDs in
// order when theirs clash). The caller disposes it.
VYAtomContainer WBuild(const std::vector<WAtom>& top);
// The first atom at the path of types from the root ("actn/parm"), or 0.
VYAtom WFind(VYAtomContainer c, const std::vector<OSType>& path);

}  // namespace vistrel::test
