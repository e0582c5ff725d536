// The dialog's walk over a parameter description: index order, groups entered after their own visit,
// groups shown as one control not entered, a callback that adds atoms as it goes, the first status that
// stops the walk, and the nesting limit.
#include "effects/dialog/walk_info_atoms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Most significant byte first, so 0x00010203 becomes 00 01 02 03; Visit later reads the name back
// from the first four of such bytes.
Bytes BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

struct Description {
    VYAtomContainer c = nullptr;
    Description() { VYNewAtomContainer(&c); }
    ~Description() { VYDisposeAtomContainer(c); }
    // Index 0 puts the new atom after its siblings, so the order of calls in a test is the index
    // order. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    VYAtom Add(VYAtom parent, OSType type, VYAtomID id, const Bytes& data = {}) {
        VYAtom a = 0;
        EXPECT_EQ(VYInsertChild(c, parent, type, id, 0, static_cast<int32_t>(data.size()),
                                data.empty() ? nullptr : data.data(), &a),
                  kErrNone);
        return a;
    }
    // An item named by its value atom type; a group gets a 'data' atom with one child item.
    VYAtom Item(VYAtom parent, VYAtomID id, const char* name, OSType kind, uint32_t flags = 0, OSType unit = 0) {
        Bytes t = BE32(FourCCFromString(name));
        // The name fills the first four bytes of the type atom and zeros pad it to its full size.
        t.resize(kVYParamItemTypeBytes, 0);
        Add(parent, kVYParamTypeAtom, id, t);
        // The behaviour atom holds two big-endian words, the kind and then the flags.
        Bytes d = BE32(kind);
        const Bytes f = BE32(flags);
        d.insert(d.end(), f.begin(), f.end());
        Add(parent, kVYParamBehaviourAtom, id, d);
        if (unit) Add(parent, kVYParamUnitAtom, id, BE32(unit));
        return 0;
    }
    VYAtom Group(VYAtom parent, VYAtomID id, const char* name, OSType kind, uint32_t flags = 0, OSType unit = 0) {
        // An item and its group data share parent and id, which is what ties them together. The
        // returned data atom is the parent to pass for the group's children; Item itself returns
        // 0.
        Item(parent, id, name, kind, flags, unit);
        return Add(parent, kVYParamDataAtom, id);
    }
    static OSType FourCCFromString(const char* s) {
        // Reads exactly four characters, so shorter names are padded with spaces, as in "xy  ".
        // "grp1" gives 0x67727031.
        return static_cast<OSType>(s[0]) << 24 | static_cast<OSType>(s[1]) << 16 | static_cast<OSType>(s[2]) << 8 |
               static_cast<OSType>(s[3]);
    }
};

struct Record {
    std::vector<std::string> seen;
    bool addAtoms = false;
    std::string stopAt;
};

VYStatus Visit(DialogRef, VYAtomContainer, VYAtomContainer d, VYAtom, VYAtom typeAtom, VYAtomID id, void* ctx) {
    auto* r = static_cast<Record*>(ctx);
    Ptr p = nullptr;
    int32_t n = 0;
    // The pointer from VYGetAtomDataPtr leads into the container, so the container stays locked
    // until the name has been copied out.
    VYLockContainer(d);
    VYGetAtomDataPtr(d, typeAtom, &n, &p);
    std::string name = n >= 4 ? std::string(p, 4) : "?";
    VYUnlockContainer(d);
    r->seen.push_back(name);
    if (r->addAtoms) {
        // Bookkeeping atoms at the top level, as the dialog adds them while it builds.
        const Bytes b = BE32(static_cast<uint32_t>(id));
        VYInsertChild(d, 0, FourCC("item"), 0, 0, 4, b.data(), nullptr);
    }
    // 7 is just a status other than kErrNone; the test expects the walk to hand it back unchanged.
    return name == r->stopAt ? 7 : kErrNone;
}

TEST(WalkInfoAtoms, OrderGroupsOneControlGroupsAndStatus) {
    Description d;
    // The top-level ids run 5, 2, 3, 4, 6, 7, 1, so a walk by id would give another order than the
    // one in `want`.
    d.Item(0, 5, "aaaa", kVYParamKindLine);
    VYAtom g = d.Group(0, 2, "grp1", kVYParamKindGroup, kVYParamBehaviourBox);
    d.Item(g, 1, "g1.a", kVYParamKindCheckBox);
    VYAtom inner = d.Group(g, 2, "g1.g", kVYParamKindGroup);
    d.Item(inner, 1, "g2.a", kVYParamKindStatic);
    g = d.Group(0, 3, "xy  ", kVYParamKindGroup, 0, kVYParamUnitPoint);
    d.Item(g, 1, "hid1", kVYParamKindLong);
    g = d.Group(0, 4, "cust", kVYParamKindGroup, kVYParamBehaviourCustom);
    d.Item(g, 1, "hid2", kVYParamKindLong);
    // The same kind with and without the custom flag: "hid3" must stay unseen, while "shwn" below
    // "cnt2" is visited.
    g = d.Group(0, 6, "cntl", kVYParamKindControl, kVYParamBehaviourCustom);
    d.Item(g, 1, "hid3", kVYParamKindLong);
    g = d.Group(0, 7, "cnt2", kVYParamKindControl);
    d.Item(g, 1, "shwn", kVYParamKindLong);
    d.Item(0, 1, "last", kVYParamKindStatic);
    const std::vector<std::string> want = {"aaaa", "grp1", "g1.a", "g1.g", "g2.a", "xy  ",
                                           "cust", "cntl", "cnt2", "shwn", "last"};
    for (bool addAtoms : {false, true}) {
        Record r;
        r.addAtoms = addAtoms;
        ASSERT_EQ(WalkInfoAtoms(nullptr, nullptr, d.c, 0, Visit, &r), kErrNone);
        EXPECT_EQ(r.seen, want) << "adding atoms " << addAtoms;
    }
    Record r;
    // The fourth visit stops the walk, and Visit records the name before it returns the status, so
    // four names are seen.
    r.stopAt = "g1.g";
    EXPECT_EQ(WalkInfoAtoms(nullptr, nullptr, d.c, 0, Visit, &r), 7);
    EXPECT_EQ(r.seen.back(), "g1.g");
    EXPECT_EQ(r.seen.size(), 4u);
    EXPECT_EQ(WalkInfoAtoms(nullptr, nullptr, d.c, 0, nullptr, &r), kErrParam);
}

TEST(WalkInfoAtoms, GroupsNestAtMost32Deep) {
    Description d;
    VYAtom level = 0;
    // Each group becomes the parent of the next, 40 levels in all. Groups past the limit are left
    // out without an error, and "deep" at the bottom is not reached.
    for (int depth = 0; depth < 40; ++depth) level = d.Group(level, 1, "nest", kVYParamKindGroup);
    d.Item(level, 1, "deep", kVYParamKindStatic);
    Record r;
    ASSERT_EQ(WalkInfoAtoms(nullptr, nullptr, d.c, 0, Visit, &r), kErrNone);
    EXPECT_EQ(r.seen.size(), static_cast<size_t>(kVYParamMaxGroupDepth));
    EXPECT_EQ(r.seen.back(), "nest");
}

}  // namespace
