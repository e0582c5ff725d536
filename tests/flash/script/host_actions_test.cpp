// The host wired-actions record (0xAA) on the headless player: its atom container performed at once
// or, while the host collects, copied action by action into the host's container; the copy ending
// at the first host call that fails; records and containers with hostile lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "host/atoms/atom_container.h"
#include "host/atoms/atom_test_hooks.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/flash/player/splayer_test_player.h"
#include "tests/flash/script/case_files.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr VYAtomType kActn = 0x6163746E, kWhic = 0x77686963, kParm = 0x7061726D;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Le16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Record(int code, const Bytes& body) { return Cat({{static_cast<uint8_t>(code)}, Le16(int(body.size())), body}); }
Bytes Be32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
}
const Bytes kStop = {0x07};

Bytes HandleBytes(Handle h) {
    if (!h) return {};
    const auto* b = reinterpret_cast<const uint8_t*>(*h);
    return Bytes(b, b + GetHandleSize(h));
}

// The kit's three actions made through the host's calls: 'actn' 1 (1025, 0), 2 (1027, 300) and
// 3 (6146, a page URL), each a 'whic' leaf then a 'parm' leaf.
const char kPage[] = "http://a.example/ T_blank";
Bytes HostMadeActions() {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    struct A {
        int32_t kind;
        Bytes parm;
    };
    const A actions[] = {{1025, Be32(0)}, {1027, Be32(300)}, {6146, Bytes(kPage, kPage + sizeof kPage)}};
    int32_t id = 0;
    for (const A& a : actions) {
        VYAtom at = 0;
        EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, kActn, ++id, 0, 0, nullptr, &at), kErrNone);
        const Bytes kind = Be32(a.kind);
        EXPECT_EQ(VYInsertChild(c, at, kWhic, 1, 0, 4, kind.data(), nullptr), kErrNone);
        EXPECT_EQ(VYInsertChild(c, at, kParm, 1, 0, int32_t(a.parm.size()), a.parm.data(), nullptr), kErrNone);
    }
    Bytes out = HandleBytes(c);
    VYDisposeAtomContainer(c);
    return out;
}

// A one-frame movie running script on the root, on a headless player collecting or not.
struct Played {
    HeadlessPlayer p;
    RecordingDisplay display{&p};
    Bytes bytes;
    std::vector<std::string> log;
    explicit Played(int collecting, VYAtomContainer prefilled = nullptr) {
        p.collecting = collecting;
        p.hostActions = prefilled;
    }
    // heapLimit: heap blocks above it cannot be made while the actions run.
    void Run(const Bytes& script, int32_t heapLimit = 0) {
        testing::MovieBytes mb(2);
        mb.Tag(12, Cat({script, {0}}), true);
        mb.Show();
        mb.Show();
        mb.End();
        bytes = mb.Bytes();
        ScriptPlayer* root = p.Level0();
        root->version = 6;
        root->PushDataBuf(bytes.data(), static_cast<long>(bytes.size()));
        root->DrawFrame(0, 0);
        display.Take();
        if (heapLimit) VYSetMemoryTestFailAbove(heapLimit, 0);
        p.DoActions(0);
        VYResetMemoryTestHooks();
        for (const std::string& l : display.Take()) {
            if (l.rfind("Host", 0) == 0) log.push_back(l);
        }
    }
    // The child count of each root 'actn' of the host's container, in order.
    std::vector<int> Collected() {
        std::vector<int> out;
        if (!p.hostActions) return out;
        const int16_t n = VYCountChildrenOfType(p.hostActions, kParentAtomIsContainer, kActn);
        for (int16_t i = 1; i <= n; ++i) {
            const VYAtom a = VYFindChildByIndex(p.hostActions, kParentAtomIsContainer, kActn, i, nullptr);
            out.push_back(VYCountChildrenOfType(p.hostActions, a, 0));
        }
        return out;
    }
};

// The kit's HostActions record (tests/data/flash/script/make_host_actions.py) then Stop, with its end.
Bytes KitBlock() {
    const auto blocks = testing::ReadDoActionBlocks(VISTREL_TEST_DATA "/flash/script/host_actions.swf");
    EXPECT_EQ(blocks.size(), 1u);
    return blocks.empty() ? Bytes{} : blocks[0];
}

TEST(HostActions, TheKitsRecordIsPerformedAtOnceOrCollected) {
    Bytes block = KitBlock();
    ASSERT_GE(block.size(), 5u);
    ASSERT_EQ(block[0], 0xAA);
    const size_t length = block[1] | block[2] << 8;
    ASSERT_EQ(block.size(), 3 + length + 2);  // then Stop and the end
    const Bytes operands(block.begin() + 3, block.begin() + 3 + long(length));
    // The kit writes the container as the host's own calls lay it out.
    const Bytes host = HostMadeActions();
    ASSERT_EQ(operands, host);
    block.pop_back();

    Played now(0);
    now.Run(block);
    ASSERT_EQ(now.p.performed.size(), 1u);
    EXPECT_EQ(now.p.performed[0], host);
    EXPECT_EQ(now.log, (std::vector<std::string>{"HostActions performed " + std::to_string(host.size()),
                                                 "HostAction 1025 0 performed", "HostAction 1027 0 performed"}));
    EXPECT_EQ(now.p.hostActions, nullptr);

    Played later(1);
    later.Run(block);
    EXPECT_TRUE(later.p.performed.empty());
    // Copied into an empty container, the actions take IDs 1-3 again: the same bytes.
    EXPECT_EQ(HandleBytes(later.p.hostActions), host);
    EXPECT_EQ(later.p.collected.size(), 2u);  // the Stop after it still ran

    // Behind an action already queued (its 'actn' 1), the copies are new atoms: IDs 2-4, each
    // with its children's data.
    VYAtomContainer queued = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&queued), kErrNone);
    VYAtom first = 0;
    ASSERT_EQ(VYInsertChild(queued, kParentAtomIsContainer, kActn, 1, 0, 0, nullptr, &first), kErrNone);
    Played behind(1, queued);
    behind.Run(block);
    VYAtomContainer c = behind.p.hostActions;
    ASSERT_EQ(behind.Collected(), (std::vector<int>{0, 2, 2, 2}));
    for (int16_t i = 2; i <= 4; ++i) {
        VYAtomID id = 0;
        const VYAtom a = VYFindChildByIndex(c, kParentAtomIsContainer, kActn, i, &id);
        EXPECT_EQ(id, i);
        int32_t kind = 0;
        ASSERT_EQ(VYCopyAtomDataToPtr(c, VYFindChildByID(c, a, kWhic, 1, nullptr), false, 4, &kind, nullptr), kErrNone);
        EXPECT_EQ(LoadBE32(&kind), uint32_t(i == 2 ? 1025 : i == 3 ? 1027 : 6146));
    }
    char url[sizeof kPage] = {};
    const VYAtom last = VYFindChildByID(c, kParentAtomIsContainer, kActn, 4, nullptr);
    ASSERT_EQ(VYCopyAtomDataToPtr(c, VYFindChildByID(c, last, kParm, 1, nullptr), false, sizeof url, url, nullptr),
              kErrNone);
    EXPECT_STREQ(url, kPage);
}

TEST(HostActions, TheCopyEndsAtTheFirstFailingHostCall) {
    // The calls of the copy, in order: per action an insert of the new 'actn', then for each
    // child a copy and an insert (five a action).
    struct Case {
        int failing;
        std::vector<int> collected;
    };
    const Case cases[] = {
        {0, {2, 2, 2}},  // none fails
        {1, {}},         // the first 'actn' cannot be made
        {2, {0}},        // its 'whic' copy
        {3, {0}},        // its 'whic' insert
        {5, {1}},        // its 'parm' insert
        {6, {2}},        // the second 'actn'
        {10, {2, 1}},    // the second 'parm' insert
        {15, {2, 2, 1}},  // the last call
    };
    const Bytes script = Cat({Record(0xAA, HostMadeActions()), kStop});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        Played m(1);
        m.p.HostActionContainer();
        VYSetAtomTestFailingCall(c.failing);
        m.Run(script);
        VYSetAtomTestFailingCall(0);
        EXPECT_EQ(m.Collected(), c.collected);
        EXPECT_EQ(m.p.collected.size(), 2u);  // the block went on
    }
}

TEST(HostActions, HostileLengthsAndMissingMemoryDoNothingOrPassTheOperandsAsTheyStand) {
    const Bytes host = HostMadeActions();
    Bytes badAtom = host;
    // The second 'actn' claims more bytes than the container holds.
    const size_t second = 12 + 20 + (LoadBE32(host.data() + 32));
    const Bytes huge = Be32(0x7FFFFFF0);
    std::copy(huge.begin(), huge.end(), badAtom.begin() + long(second));
    const Bytes cut(host.begin(), host.end() - 10);
    struct Case {
        const char* what;
        Bytes script;
        size_t performedBytes;  // not collecting; SIZE_MAX: nothing performed
        bool stopRan;
        int32_t heapLimit = 0;
    };
    const size_t kNone = SIZE_MAX;
    const Case cases[] = {
        // The record claims bytes past the block (its operands, then the block's end byte): the
        // block ends there.
        {"record past the block", Cat({{0xAA}, Le16(int(host.size()) + 50), host}), kNone, false},
        {"record one byte past the block", Cat({{0xAA}, Le16(int(host.size()) + 2), host}), kNone, false},
        {"container cut short", Cat({Record(0xAA, cut), kStop}), cut.size(), true},
        {"an atom's size past the container", Cat({Record(0xAA, badAtom), kStop}), badAtom.size(), true},
        {"no operands", Cat({Record(0xAA, {}), kStop}), 0, true},
        {"no current target", Cat({Record(0x8B, {'n', 'o', 0}), Record(0xAA, host), Record(0x8B, {0}), kStop}), kNone,
         true},
        {"no memory for the handle or container", Cat({Record(0xAA, host), kStop}), kNone, true,
         int32_t(host.size()) - 1},
    };
    for (const Case& c : cases) {
        for (int collecting : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (collecting ? " collecting" : ""));
            Played m(collecting);
            m.p.HostActionContainer();
            m.Run(c.script, c.heapLimit);
            // Only a whole, well-formed container is ever collected, and no case here has one.
            EXPECT_EQ(m.Collected(), std::vector<int>{});
            if (collecting || c.performedBytes == kNone) {
                EXPECT_TRUE(m.p.performed.empty());
            } else {
                ASSERT_EQ(m.p.performed.size(), 1u);
                EXPECT_EQ(m.p.performed[0], Bytes(c.script.begin() + 3, c.script.begin() + 3 + long(c.performedBytes)));
            }
            EXPECT_EQ(m.p.collected.size(), collecting && c.stopRan ? 2u : 0u);
        }
    }
}

}  // namespace
}  // namespace flash
