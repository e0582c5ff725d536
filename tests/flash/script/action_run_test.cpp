// The interpreter's run loop and control flow over small action blocks queued on a headless
// player: values pushed, registers, the constant pool, jumps, the block's extent, the nesting
// bound, the abort flag and the stuck check under a stepped clock.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "flash/core/engine_clock.h"
#include "flash/script/action_run.h"
#include "flash/swf/script_player.h"
#include "tests/flash/player/splayer_test_player.h"

namespace flash {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Record(int code, const Bytes& body) {
    Bytes r = {static_cast<uint8_t>(code), static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8)};
    r.insert(r.end(), body.begin(), body.end());
    return r;
}
// Push values.
Bytes S(const std::string& s) {
    Bytes b = {0};
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return b;
}
Bytes I(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return {7, uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
Bytes D(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    Bytes b = {6};
    for (int w : {1, 0}) {
        const uint32_t x = static_cast<uint32_t>(u >> (32 * w));
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(x >> (8 * i)));
    }
    return b;
}
Bytes F(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return {1, uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
Bytes Push(std::initializer_list<Bytes> values) { return Record(0x96, Cat(values)); }
Bytes Jump(int code, int16_t offset) {
    const uint16_t u = static_cast<uint16_t>(offset);
    return Record(code, {uint8_t(u), uint8_t(u >> 8)});
}
Bytes Pool(uint16_t count, std::initializer_list<std::string> strings) {
    Bytes b = {uint8_t(count), uint8_t(count >> 8)};
    for (const std::string& s : strings) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    return Record(0x88, b);
}
const Bytes kSet = {0x1D};
const Bytes kGet = {0x1C};
const Bytes kPop = {0x17};
Bytes Store(int r) { return Record(0x87, {uint8_t(r)}); }

struct Runner {
    Runner() { p.Level0()->version = 6; }
    TestPlayer p;
    std::vector<Bytes> blocks;  // each exactly its own size, so a read past one is caught
    void Queue(const Bytes& code) {
        blocks.push_back(code);
        const Bytes& b = blocks.back();
        p.actionList.PushAction(b.data(), b.data() + b.size(), p.level0);
    }
    std::string Var(const char* name) { return p.Take(p.GetVariable(p.level0, name)); }
    void Run() { p.DoActions(0); }
};

TEST(ActionRun, ValuesRegistersPoolsAndJumps) {
    struct Case {
        const char* what;
        Bytes code;
        const char* want;  // "r" after the run, as a string
    };
    const Bytes kSetRb = Cat({Push({S("r"), S("b")}), kSet});
    const Case cases[] = {
        {"string", Cat({Push({S("r"), S("abc")}), kSet}), "abc"},
        {"integer", Cat({Push({S("r"), I(-7)}), kSet}), "-7"},
        {"double, high word first", Cat({Push({S("r"), D(1.5)}), kSet}), "1.5"},
        {"float", Cat({Push({S("r"), F(0.25f)}), kSet}), "0.25"},
        {"boolean", Cat({Push({S("r"), {5, 1}}), kSet}), "true"},
        {"null", Cat({Push({S("r"), {2}}), kSet}), "null"},
        {"no values pushes undefined", Cat({Push({S("r")}), Push({}), kSet}), ""},
        {"register stored and read",
         Cat({Push({I(5)}), Store(1), kPop, Push({S("r"), {4, 1}}), kSet}), "5"},
        {"register 4 repeats the value before", Cat({Push({S("x"), S("r"), {4, 4}}), kSet}), "r"},
        {"type 10 repeats the value before", Cat({Push({S("v"), S("r"), {10}}), kSet}), "r"},
        {"read back", Cat({Push({S("q"), I(3)}), kSet, Push({S("r"), S("q")}), kGet, kSet}), "3"},
        {"pool, both index sizes", Cat({Pool(2, {"r", "hello"}), Push({{8, 0}, {9, 1, 0}}), kSet}), "hello"},
        {"a new pool replaces the old",
         Cat({Pool(2, {"r", "old"}), Pool(2, {"r", "new"}), Push({{8, 0}, {8, 1}}), kSet}), "new"},
        {"a pool promising more strings than it holds",
         Cat({Pool(3, {"r", "v"}), Push({{8, 0}, {8, 1}, {8, 2}}), kPop, kSet}), "v"},
        {"jump over", Cat({Push({S("r"), S("a")}), kSet, Jump(0x99, int16_t(kSetRb.size())), kSetRb}), "a"},
        {"if true jumps", Cat({Push({S("r"), S("a")}), kSet, Push({{5, 1}}), Jump(0x9D, int16_t(kSetRb.size())), kSetRb}), "a"},
        {"if false falls through", Cat({Push({{5, 0}}), Jump(0x9D, int16_t(kSetRb.size())), kSetRb}), "b"},
        {"jump to the end ends the block", Cat({Jump(0x99, int16_t(kSetRb.size())), kSetRb}), "<null>"},
        {"the end code", Cat({{0}, kSetRb}), "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Runner r;
        r.Queue(c.code);
        r.Run();
        EXPECT_EQ(r.Var("r"), c.want);
        EXPECT_EQ(r.p.actionList.count, 0);
    }
}

// A Push's last string followed by GetVariable is read in place unless something could see the
// stack between them: each program gives the same variable and stack with the trace on (which
// turns that off) and off, also when the Push wraps the action counter or a with-entry is active.
TEST(ActionRun, APushedNameReadByTheNextGetVariable) {
    const Bytes setQ = Cat({Push({S("q"), I(3)}), kSet});
    const Bytes readR = Cat({Push({S("r"), S("q")}), kGet, kSet});
    const Bytes withObject = Cat({Push({I(0)}), {0x43}, Record(0x94, {uint8_t(readR.size()), 0})});
    struct Case {
        const char* what;
        Bytes code;
        const char* want;
        uint16_t counter;  // the action counter at the start
    };
    const Case cases[] = {
        {"a string under the name", Cat({setQ, Push({S("r"), S("q")}), kGet, kSet}), "3", 0},
        {"a pool string", Cat({setQ, Pool(2, {"r", "q"}), Push({{8, 0}, {8, 1}}), kGet, kSet}), "3", 0},
        {"a missing name", Cat({Push({S("r"), S("none")}), kGet, kSet}), "", 0},
        {"the name left by a Push that ends the block", Cat({setQ, Push({S("r"), S("q")})}), "<null>", 0},
        {"the Push wraps the counter", Cat({setQ, Push({S("r"), S("q")}), kGet, kSet}), "3", 65533},
        {"inside a with", Cat({setQ, withObject, readR}), "3", 0},
        // The name is no Push's last value: GetVariable reads "4", and the set takes q.
        {"a register after the name", Cat({setQ, Push({I(4)}), Store(0), kPop, Push({S("r"), S("q"), {4, 0}}), kGet, kSet}),
         "<null>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string got[2];
        int depth[2] = {0, 0};
        for (int traced = 0; traced < 2; ++traced) {
            Runner r;
            int actions = 0;
            if (traced) {
                r.p.actionTraceData = &actions;
                r.p.actionTrace = [](void* data, const ActionTrace&) { ++*static_cast<int*>(data); };
            }
            r.p.actionCounter = c.counter;
            r.Queue(c.code);
            r.Run();
            got[traced] = r.Var("r");
            depth[traced] = r.p.stack.count;
            if (traced) {
                EXPECT_GT(actions, 0);
            }
        }
        EXPECT_EQ(got[0], c.want);
        EXPECT_EQ(got[1], c.want);
        EXPECT_EQ(depth[0], depth[1]);
    }
}

TEST(ActionRun, WhatLeadsOutsideTheBlockEndsItAndTheNextBlockRuns) {
    const Bytes setR = Cat({Push({S("r"), S("bad")}), kSet});
    const Bytes setBefore = Cat({Push({S("r"), S("before")}), kSet});
    struct Case {
        const char* what;
        Bytes code;
        const char* want;
        int stack;  // values left
    };
    const Case cases[] = {
        {"jump past the end", Cat({Jump(0x99, 100), setR}), "<null>", 0},
        {"jump before the start", Cat({setBefore, Jump(0x99, -200), setR}), "before", 0},
        {"if jumping past the end", Cat({Push({{5, 1}}), Jump(0x9D, 30000), setR}), "<null>", 0},
        {"a length past the end", Cat({setBefore, {0x96, 0x40, 0x00, 0, 'a', 0}}), "before", 0},
        {"a header cut", Cat({setBefore, {0x96, 0x01}}), "before", 0},
        {"a code without its length", Cat({setBefore, {0x96}}), "before", 0},
        {"a string without its end", Cat({setBefore, Record(0x96, {0, 'a', 'b'}), setR}), "before", 0},
        {"a string cut after one value", Cat({Record(0x96, {7, 1, 0, 0, 0, 0, 'a'}), setR}), "<null>", 1},
        {"a double cut", Cat({Record(0x96, {6, 1, 2, 3}), setR}), "<null>", 0},
        {"a jump without its offset", Cat({Record(0x99, {1}), setR}), "<null>", 0},
        {"a pool without strings", Cat({Record(0x88, {5, 0}), Push({{8, 0}}), setR}), "bad", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Runner r;
        r.Queue(c.code);
        r.Queue(Cat({Push({S("next"), S("ran")}), kSet}));
        r.Run();
        EXPECT_EQ(r.Var("r"), c.want);
        EXPECT_EQ(r.Var("next"), "ran");
        EXPECT_EQ(r.p.stack.count, c.stack);
    }
}

TEST(ActionRun, NestingBoundAndRefusedRuns) {
    const Bytes setR = Cat({Push({S("r"), S("ran")}), kSet});
    {
        // A second outermost run while one is active leaves the queue to it.
        Runner r;
        r.p.actionDepth = 1;
        r.Queue(setR);
        EXPECT_EQ(RunActions(r.p, 0), 0);
        EXPECT_EQ(r.p.actionList.count, 1);
        // A nested run takes it.
        EXPECT_EQ(RunActions(r.p, 1), 1);
        EXPECT_EQ(r.Var("r"), "ran");
        EXPECT_EQ(r.p.actionDepth, 1);
        r.p.actionDepth = 0;
    }
    {
        // The 256th level aborts: that run and every later one only empties the queue.
        Runner r;
        r.p.actionDepth = 255;
        r.Queue(setR);
        EXPECT_EQ(RunActions(r.p, 1), 0);
        EXPECT_EQ(r.p.scriptAborted, 1);
        EXPECT_EQ(r.p.actionList.count, 0);
        r.p.actionDepth = 0;
        for (int i = 0; i < 3; ++i) {
            r.Queue(setR);
            r.Run();
            EXPECT_EQ(r.p.actionList.count, 0);
        }
        EXPECT_EQ(r.Var("r"), "<null>");
    }
    {
        // Depth 255 itself still runs.
        Runner r;
        r.p.actionDepth = 254;
        r.Queue(setR);
        EXPECT_EQ(RunActions(r.p, 1), 1);
        EXPECT_EQ(r.p.scriptAborted, 0);
        EXPECT_EQ(r.Var("r"), "ran");
        r.p.actionDepth = 0;
    }
}

struct SteppedClock {
    uint32_t ticks = 0;
    uint32_t step = 0;  // added after each reading
    int reads = 0;      // readings before the abort flag rose
    const SPlayer* player = nullptr;
};
uint32_t SteppedTicks(void* data) {
    auto* c = static_cast<SteppedClock*>(data);
    if (c->player && c->player->scriptAborted) return c->ticks;
    ++c->reads;
    const uint32_t t = c->ticks;
    c->ticks += c->step;
    return t;
}

TEST(ActionRun, AnEndlessLoopEndsAtTheFirstCounterWrapPastTheLimit) {
    // Each reading of the clock moves it 5 s on: the run's start, then one check per wrap of the
    // 16-bit counter; the third check is the first one past 15 s.
    SteppedClock clock;
    clock.step = 5 * 60;
    EngineTickScope scope(SteppedTicks, &clock);
    Runner r;
    clock.player = &r.p;
    clock.reads = 0;  // the player's creation read it once
    r.Queue(Jump(0x99, -5));  // jumps to itself
    r.Queue(Cat({Push({S("r"), S("ran")}), kSet}));
    r.Run();
    EXPECT_EQ(r.p.scriptAborted, 1);
    EXPECT_EQ(clock.reads, 1 + 4);  // start at 0; checks at 5, 10, 15 (not past) and 20 s
    EXPECT_EQ(r.p.actionList.count, 0);
    EXPECT_EQ(r.Var("r"), "<null>");  // the blocks after the stuck one are dropped
    EXPECT_EQ(r.p.actionDepth, 0);
    EXPECT_EQ(r.p.actionContext, nullptr);
}

}  // namespace
}  // namespace flash

namespace flash {
namespace {

TEST(ActionRun, HostileCountsAndBodiesAndTheCollector) {
    const Bytes setR = Cat({Push({S("r"), S("ran")}), kSet});
    {
        // InitArray promising 10^9 values over three: three slots, the length kept.
        Runner r;
        r.Queue(Cat({Push({I(30), I(20), I(10), D(1e9)}), {0x42}, Push({S("length")}), {0x4E}, Push({S("r")}), {0x4D},
                     kSet}));
        r.Run();
        EXPECT_EQ(r.Var("r"), "1000000000");
        EXPECT_EQ(r.p.stack.count, 0);
    }
    {
        // A function whose body passes the block's end defines nothing and ends the block.
        Runner r;
        r.Queue(Cat({Record(0x9B, {'f', 0, 0, 0, 0x00, 0x01}), setR}));
        r.Queue(Cat({Push({S("next"), S("ran")}), kSet}));
        r.Run();
        EXPECT_EQ(r.Var("r"), "<null>");
        EXPECT_EQ(r.Var("f"), "<null>");
        EXPECT_EQ(r.Var("next"), "ran");
    }
    {
        // A cycle the script made and dropped, and an object left only in a register, are freed
        // by the collection after the outermost run.
        Runner r;
        const int before = r.p.objectTable.count;
        r.Queue(Cat({Push({S("o"), I(0)}), {0x43}, kSet, Push({S("o")}), kGet, Push({S("self"), S("o")}), kGet, {0x4F},
                     Push({S("o")}), {0x3B}, kPop, Push({I(0)}), {0x43}, Store(0), kPop}));
        r.Run();
        EXPECT_EQ(r.p.objectTable.count, before);
        EXPECT_EQ(r.p.stack.count, 0);
    }
}

}  // namespace
}  // namespace flash

namespace flash {
namespace {

Bytes Function(const std::string& name, const Bytes& body) {
    Bytes head(name.begin(), name.end());
    head.push_back(0);
    head.insert(head.end(), {0, 0, uint8_t(body.size()), uint8_t(body.size() >> 8)});
    return Cat({Record(0x9B, head), body});
}
const Bytes kAdd2 = {0x47};
const Bytes kReturn = {0x3E};
const Bytes kInitObject = {0x43};

// o = {valueOf: function () { BODY }}
Bytes ObjectWithValueOf(const Bytes& body) {
    return Cat({Push({S("o"), S("valueOf")}), Function("", body), Push({I(1)}), kInitObject, kSet});
}

TEST(ActionRun, NestedRunsForConversions) {
    {
        // valueOf runs in a nested run to its end before Add2 goes on with its result.
        Runner r;
        r.Queue(Cat({ObjectWithValueOf(Cat({Push({I(5)}), kReturn})), Push({S("r"), S("o")}), kGet, Push({I(1)}), kAdd2,
                     kSet}));
        r.Run();
        EXPECT_EQ(r.Var("r"), "6");
        EXPECT_EQ(r.p.stack.count, 0);
    }
    {
        // valueOf converting its own object again: every conversion nests a run, and the 256th
        // sets the abort flag; the runs unwind, and no script runs again in that player.
        Runner r;
        r.Queue(Cat({ObjectWithValueOf(Cat({Push({S("this")}), kGet, Push({I(1)}), kAdd2, kReturn})),
                     Push({S("r"), S("o")}), kGet, Push({I(1)}), kAdd2, kSet}));
        r.Run();
        EXPECT_EQ(r.p.scriptAborted, 1);
        EXPECT_EQ(r.p.actionDepth, 0);
        EXPECT_EQ(r.p.actionContext, nullptr);
        for (int i = 0; i < 2; ++i) {
            r.Queue(Cat({Push({S("after"), S("ran")}), kSet}));
            r.Run();
            EXPECT_EQ(r.p.actionList.count, 0);
        }
        EXPECT_EQ(r.Var("after"), "<null>");
    }
}

TEST(ActionRun, WithDepthThisAndReturnInFrames) {
    const Bytes setR = Cat({Push({S("r"), S("ran")}), kSet});
    for (int depth : {8, 9}) {
        // depth nested With blocks, each over a new object, around r = "ran": the ninth is skipped.
        SCOPED_TRACE(depth);
        Bytes inner = setR;
        for (int k = 0; k < depth; ++k) {
            const uint16_t n = static_cast<uint16_t>(inner.size());
            inner = Cat({Push({I(0)}), kInitObject, Record(0x94, {uint8_t(n), uint8_t(n >> 8)}), inner});
        }
        Runner r;
        r.Queue(inner);
        r.Run();
        EXPECT_EQ(r.Var("r"), depth == 8 ? "ran" : "<null>");
        EXPECT_EQ(r.p.stack.count, 0);
    }
    {
        // "this" is the block's own timeline's dot path; Return in frame actions drops the top
        // and the next block runs.
        Runner r;
        r.blocks.push_back(Cat({Push({S("r"), S("this")}), kGet, kSet}));
        r.p.actionList.PushAction(r.blocks.back().data(), r.blocks.back().data() + r.blocks.back().size(), r.p.b->thread);
        r.Queue(Cat({Push({S("left"), S("top")}), kReturn, setR}));
        r.Queue(Cat({Push({S("next"), S("ran")}), kSet}));
        r.Run();
        EXPECT_EQ(r.p.Take(r.p.GetVariable(r.p.b->thread, "r")), "_level0.a.b");
        EXPECT_EQ(r.Var("r"), "<null>");
        EXPECT_EQ(r.Var("next"), "ran");
        EXPECT_EQ(r.p.stack.count, 1);  // "left" stays below the dropped top
    }
}

}  // namespace
}  // namespace flash

namespace flash {
namespace {

const Bytes kSetMember = {0x4F};
const Bytes kGetMember = {0x4E};

TEST(ActionRun, MembersOfBoundTextsClipsAndObjects) {
    {
        // "scroll" on a string variable bound to a text field: line 1 is the first, 1000 the last.
        Runner r;
        RecordingEditText edit;
        char* name = r.p.CanonicalizeVariableName(r.p.level0, "t");
        ASSERT_NE(name, nullptr);
        r.p.editTexts.Add(name, &edit);
        r.Queue(Cat({Push({S("t"), S("text")}), kSet, Push({S("t")}), kGet, Push({S("scroll"), I(1)}), kSetMember,
                     Push({S("t")}), kGet, Push({S("scroll"), I(1000)}), kSetMember}));
        r.Run();
        const std::vector<std::string> scrolls = {"scroll 0", "modify", "scroll 5", "modify"};
        std::vector<std::string> got;
        for (const std::string& l : edit.log) {
            if (l.rfind("scroll", 0) == 0 || l == "modify") got.push_back(l);
        }
        // The refresh after the run sets the text once more.
        ASSERT_GE(got.size(), scrolls.size());
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4), scrolls);
        r.p.editTexts.Remove(name, &edit);
        FreeStr(name);
    }
    {
        // "_x" on a clip's object moves the clip; on a plain object it is a slot.
        Runner r;
        r.Queue(Cat({Push({S("a")}), kGet, Push({S("_x"), I(100)}), kSetMember, Push({S("o"), I(0)}), kInitObject, kSet,
                     Push({S("o")}), kGet, Push({S("_x"), I(7)}), kSetMember, Push({S("r"), S("o")}), kGet,
                     Push({S("_x")}), kGetMember, kSet}));
        r.Run();
        EXPECT_EQ(r.p.a->matrix.tx, 2000);
        EXPECT_EQ(r.Var("r"), "7");
    }
    {
        // Enumerate of a clip: a null, its named children, its variables; of an undefined name
        // only the null.
        Runner r;
        r.Queue(Cat({Push({S("a.v"), I(1)}), kSet, Push({S("a")}), {0x46}, Push({S("nothing")}), {0x46}}));
        r.Run();
        std::vector<std::string> stack;
        while (r.p.stack.count > 0) {
            ScriptAtom v;
            r.p.stack.Pop(v);
            stack.insert(stack.begin(), std::string(v.TypeOf()) + ":" + r.p.Str(v));
        }
        EXPECT_EQ(stack, (std::vector<std::string>{"null:null", "string:b", "string:v", "null:null"}));
    }
}

}  // namespace
}  // namespace flash
