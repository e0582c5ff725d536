// The player's construction, its layers (OpenLayer with and without keep, ClearLayer, FreeLayers)
// and its collector over the recording display's tree, on a hand clock.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/player/recording_display.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"

namespace flash {
namespace {

uint32_t gTicks = 0;
uint32_t HandTicks(void*) { return gTicks; }

std::string Str(ScriptObject* o, const char* name) {
    ScriptAtom* a = o ? o->FindVariable(name) : nullptr;
    if (!a) return "<none>";
    if (a->kind != kVYAtomString) return std::string("<") + a->TypeOf() + ">";
    return a->value.string;
}

std::vector<int> LayerNumbers(SPlayer& p) {
    std::vector<int> out;
    for (ScriptThread* t = p.layers; t; t = t->nextLayer) out.push_back(t->layerDepth);
    return out;
}

std::vector<int> RootDepths(SPlayer& p) {
    std::vector<int> out;
    for (SObject* o = p.displayRoot.firstChild; o; o = o->next) out.push_back(o->depth);
    return out;
}

TEST(FlashPlayerLife, AConstructedPlayer) {
    gTicks = 600;  // ten seconds
    EngineTickScope clock(HandTicks, nullptr);
    HeadlessPlayer p;

    // The 22 property names, index by index, with the leading underscore and without case.
    const char* names[] = {"_x",        "_y",           "_xscale",     "_yscale",      "_currentframe", "_totalframes",
                           "_alpha",    "_visible",     "_width",      "_height",      "_rotation",     "_target",
                           "_framesloaded", "_name",    "_droptarget", "_url",         "_highquality",  "_focusrect",
                           "_soundbuftime", "_quality", "_xmouse",     "_ymouse"};
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(p.GetPropertyFromName(names[i]), i) << names[i];
        std::string upper = names[i];
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(p.GetPropertyFromName(upper.c_str()), i) << upper;
        EXPECT_EQ(p.GetPropertyFromName(names[i] + 1), -1) << "without its underscore";
    }
    EXPECT_EQ(p.GetPropertyFromName("_level"), -1);
    // The names sit in a table of 15 chains that doubled at its 7th and 15th entries. Names that
    // share a chain, or the whole hash, with a property's are told apart: the first letter XOR 1
    // with the second XOR 0x10 keeps the hash ("ALPHA" and "@\PHA" hash alike).
    EXPECT_EQ(p.propertyNames.count, 22);
    EXPECT_EQ(p.propertyNames.bucketCount, 60);
    for (int i = 0; i < 22; ++i) {
        std::string twin = names[i] + 1;
        if (twin.size() < 2) continue;
        for (char& c : twin) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        twin[0] = static_cast<char>(twin[0] ^ 0x01);
        twin[1] = static_cast<char>(twin[1] ^ 0x10);
        ASSERT_EQ(StrHashKey(twin.c_str()), StrHashKey(names[i] + 1)) << twin;
        EXPECT_EQ(p.GetPropertyFromName(("_" + twin).c_str()), -1) << twin;
    }
    int sharedChains = 0;
    for (int i = 0; i < 22; ++i) {
        for (int j = i + 1; j < 22; ++j) {
            if (StrHashKey(names[i] + 1) % 60 == StrHashKey(names[j] + 1) % 60) ++sharedChains;
        }
    }
    EXPECT_GT(sharedChains, 0) << "some property names share a chain";

    // Level 0 alone in the layer list, with its root at depth 0 of the display root; the library
    // timeline on layer 15999 in neither list and with no object on the display.
    EXPECT_EQ(LayerNumbers(p), std::vector<int>{0});
    EXPECT_EQ(RootDepths(p), std::vector<int>{0});
    ASSERT_NE(p.Level0(), nullptr);
    EXPECT_EQ(p.Level0()->rootObject, p.displayRoot.firstChild);
    EXPECT_EQ(p.displayRoot.firstChild->thread, p.Level0());
    ASSERT_NE(p.libraryThread, nullptr);
    EXPECT_EQ(p.libraryThread->layerDepth, kVYLibraryLayer);
    EXPECT_EQ(p.FindLayer(kVYLibraryLayer), nullptr);
    EXPECT_EQ(p.FindAssetPlayer(kVYLibraryLayer), nullptr);
    EXPECT_EQ(p.assetPlayers, nullptr);
    EXPECT_EQ(p.libraryThread->rootObject, nullptr);
    EXPECT_EQ(p.GlobalObject(), p.libraryThread->object);
    EXPECT_EQ(p.libraryThread->player, &p);
    EXPECT_EQ(p.Level0()->player, &p);

    // "$version" on level 0 only; the global object's numbers.
    EXPECT_EQ(Str(p.Level0()->object, "$version"), "ORV 5,0,30,0");
    EXPECT_EQ(p.GlobalObject()->FindVariable("$version"), nullptr);
    ScriptAtom* nan = p.GlobalObject()->FindVariable("NaN");
    ScriptAtom* inf = p.GlobalObject()->FindVariable("Infinity");
    ASSERT_TRUE(nan && inf);
    EXPECT_TRUE(nan->kind == kVYAtomNumber && std::isnan(nan->value.number));
    EXPECT_TRUE(inf->kind == kVYAtomNumber && std::isinf(inf->value.number) && inf->value.number > 0);
    EXPECT_NE(p.GlobalObject()->FindVariable("ASnative"), nullptr);

    // The construction values.
    EXPECT_EQ(p.quality, 2);
    EXPECT_EQ(p.autoQuality, 0);
    EXPECT_EQ(p.framesSinceQualityChange, 1000);
    EXPECT_EQ(p.bestQuality, 0);
    EXPECT_EQ(p.soundBufferTime, 5);
    EXPECT_EQ(p.scaleMode, 0);
    EXPECT_TRUE(RectIsEmpty(&p.zoomRect));
    EXPECT_EQ(p.mouseState, -1);
    EXPECT_EQ(p.running, 0);
    EXPECT_EQ(p.loaded, 0);
    EXPECT_DOUBLE_EQ(p.createdTimer, 10000.0);  // ticks x 1000 / 60
    EXPECT_EQ(p.stack.count, 0);
    EXPECT_EQ(p.actionContext, nullptr);
    EXPECT_EQ(p.firstURLRequest, nullptr);
}

// A player with a variable on level 0, a clip under level 0, levels 2 and 3 with a variable each,
// and an asset movie.
struct Layered {
    Layered() {
        p.Level0()->object->SetVariable("v", "zero", 0);
        clip = p.PlaceObject(p.Level0()->rootObject, 1, "clip", kVYCharSprite);
        p.OpenLayer(2)->object->SetVariable("v", "two", 0);
        p.OpenLayer(3)->object->SetVariable("v", "three", 0);
        p.OpenAssetPlayer(p.LoadAssets("lib.swf"));
        p.loaded = 1;
    }
    HeadlessPlayer p;
    SObject* clip = nullptr;
};

TEST(FlashPlayerLife, OpeningAndClearingLayers) {
    struct Case {
        const char* what;
        void (*act)(SPlayer&);
        std::vector<int> layers;      // the layer list after
        std::vector<int> rootDepths;  // the display root's children after (level 0 emptied: none)
        const char* level0V;          // level 0's "v" after
        const char* level2V;          // level 2's "v" after (when it is there)
        bool clipKept;
        bool assetsKept;
        bool level0Version = true;  // level 0 carries "$version" after
    };
    const Case cases[] = {
        {"ClearLayer 0: every layer above 0 and the assets go, level 0 is emptied",
         [](SPlayer& p) { p.ClearLayer(0); }, {0}, {}, "<none>", nullptr, false, false},
        {"ClearLayer 2: level 2 alone goes", [](SPlayer& p) { p.ClearLayer(2); }, {0, 3}, {0, 3}, "zero", nullptr,
         true, true},
        {"ClearLayer of a missing layer: nothing", [](SPlayer& p) { p.ClearLayer(7); }, {0, 3, 2}, {0, 2, 3}, "zero",
         "two", true, true},
        {"FreeLayers: as ClearLayer 0 without the rest of ClearScript", [](SPlayer& p) { p.FreeLayers(); }, {0}, {},
         "<none>", nullptr, false, false, false},
        {"OpenLayer 2 with keep: the same timeline, its variables kept", [](SPlayer& p) { p.OpenLayer(2, 1, 1); },
         {0, 3, 2}, {0, 2, 3}, "zero", "two", true, true},
        {"OpenLayer 2 without keep: the timeline's movie cleared (its root comes with its next frame)",
         [](SPlayer& p) { p.OpenLayer(2, 1, 0); }, {0, 3, 2}, {0, 3}, "zero", "<none>", true, true},
        {"OpenLayer 0 with keep: nothing cleared", [](SPlayer& p) { p.OpenLayer(0, 1, 1); }, {0, 3, 2}, {0, 2, 3},
         "zero", "two", true, true},
        {"OpenLayer 0 without keep, loaded: everything cleared first", [](SPlayer& p) { p.OpenLayer(0, 1, 0); }, {0},
         {}, "<none>", nullptr, false, false},
        {"OpenLayer 5: made behind level 0, newest first", [](SPlayer& p) { p.OpenLayer(5); }, {0, 5, 3, 2},
         {0, 2, 3, 5}, "zero", "two", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layered l;
        ScriptThread* level0 = l.p.Level0();
        ScriptThread* level2 = l.p.FindLayer(2);
        c.act(l.p);
        EXPECT_EQ(LayerNumbers(l.p), c.layers);
        EXPECT_EQ(RootDepths(l.p), c.rootDepths);
        EXPECT_EQ(l.p.Level0(), level0) << "level 0 is never replaced";
        EXPECT_EQ(Str(l.p.Level0()->object, "v"), c.level0V);
        // Every layer there carries "$version" (FreeLayers leaves level 0's to ClearScript).
        for (ScriptThread* t = l.p.layers; t; t = t->nextLayer) {
            if (c.level0Version || t->layerDepth != 0) {
                EXPECT_EQ(Str(t->object, "$version"), "ORV 5,0,30,0") << "layer " << t->layerDepth;
            } else {
                EXPECT_EQ(Str(t->object, "$version"), "<none>");
            }
            if (!t->rootObject) continue;  // an emptied level 0 gets its root when a movie starts
            EXPECT_EQ(t->rootObject->depth, t->layerDepth);
            EXPECT_EQ(t->rootObject->thread, t);
        }
        if (c.level2V) {
            EXPECT_EQ(l.p.FindLayer(2), level2);
            EXPECT_EQ(Str(l.p.FindLayer(2)->object, "v"), c.level2V);
        } else {
            EXPECT_EQ(l.p.FindLayer(2), nullptr);
        }
        EXPECT_EQ(l.p.Level0()->rootObject && l.p.Level0()->rootObject->firstChild, c.clipKept);
        EXPECT_EQ(l.p.FindAssetPlayer(0) != nullptr, c.assetsKept);
        EXPECT_EQ(l.p.libraryThread->layerDepth, kVYLibraryLayer) << "the library stays";
        EXPECT_NE(l.p.GlobalObject()->FindVariable("NaN"), nullptr);
    }
}

TEST(FlashPlayerLife, LayersWithoutMemory) {
    HeadlessPlayer p;
    for (long nth = 1; nth < 8; ++nth) {
        EngineFailAllocation(nth);
        ScriptThread* t = p.OpenLayer(4);
        EngineFailAllocation(0);
        if (t) {
            EXPECT_EQ(p.FindLayer(4), t);
            p.ClearLayer(4);
        }
        EXPECT_EQ(p.FindLayer(4), nullptr) << nth;
        EXPECT_EQ(LayerNumbers(p), std::vector<int>{0}) << nth;
        EXPECT_EQ(RootDepths(p), std::vector<int>{0}) << nth;
    }
}

// The headless player's host slots: URLs resolved against level 0's URL, the status logged.
#if defined(__x86_64__) || defined(__i386__)
// Under the Itanium C++ ABI a pointer to a virtual member holds 1 + the slot's byte offset in the
// table; the complete and deleting destructors take slots 0 and 1.
template <class F>
long SlotOf(F f) {
    static_assert(sizeof(F) == 2 * sizeof(uintptr_t));
    uintptr_t words[2];
    std::memcpy(words, &f, sizeof words);
    return static_cast<long>((words[0] - 1) / sizeof(void*));
}

TEST(FlashPlayerLife, VirtualOperationsInTheirSlots) {
    const long slots[] = {
        SlotOf(&SPlayer::TabKeyDown),  SlotOf(&SPlayer::DoActions),     SlotOf(&SPlayer::CheckUpdate),
        SlotOf(&SPlayer::UpdateScreen), SlotOf(&SPlayer::StartTimer),   SlotOf(&SPlayer::StopTimer),
        SlotOf(&SPlayer::ClientRect),  SlotOf(&SPlayer::ShowMouse),     SlotOf(&SPlayer::GetKeyState),
        SlotOf(&SPlayer::XSetCapture), SlotOf(&SPlayer::XReleaseCapture), SlotOf(&SPlayer::GetURL),
        SlotOf(&SPlayer::ResolveURL),  SlotOf(&SPlayer::ShowStatus),    SlotOf(&SPlayer::UpdateCursor),
        SlotOf(&SPlayer::CloseStream),
    };
    for (long i = 0; i < static_cast<long>(std::size(slots)); ++i) EXPECT_EQ(slots[i], i + 2) << "operation " << i;
    // The engine's own hooks come after slot 17.
    EXPECT_GT(SlotOf(&SPlayer::RootStopped), 17);
    EXPECT_GT(SlotOf(&SPlayer::PerformHostActions), 17);
}
#endif

TEST(FlashPlayerLife, HeadlessHostSlots) {
    struct Case {
        const char* level0Url;  // null: none
        const char* url;
        const char* resolved;
    };
    const Case cases[] = {
        {"http://host/dir/movie.swf", "a.swf", "http://host/dir/a.swf"},
        {"http://host/dir/movie.swf", "../b.swf?x=1", "http://host/b.swf?x=1"},
        {"http://host/dir/movie.swf", "/c.swf", "http://host/c.swf"},
        {"http://host/dir/movie.swf", "//other/d.swf", "http://other/d.swf"},
        {"http://host/dir/movie.swf", "ftp://x/y.swf", "ftp://x/y.swf"},
        {"file:///movies/m.swf", "lib/e.swf", "file:///movies/lib/e.swf"},
        {nullptr, "a.swf", "a.swf"},
        {"", "a.swf", "a.swf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level0Url ? c.level0Url : "(none)") + " + " + c.url);
        HeadlessPlayer p;
        if (c.level0Url) p.Level0()->url = CreateStr(c.level0Url);
        char* r = p.ResolveURL(c.url);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r, c.resolved);
        FreeStr(r);
        EXPECT_EQ(p.ResolveURL(nullptr), nullptr);
    }
    HeadlessPlayer p;
    std::vector<std::string> lines;
    p.logData = &lines;
    p.logSink = [](void* data, const char* line) { static_cast<std::vector<std::string>*>(data)->push_back(line); };
    p.ShowStatus("loading");
    p.ShowStatus(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"ShowStatus loading", "ShowStatus "}));
}

// ---- The collector over the display tree ----

struct Collected {
    Collected() : clock(HandTicks, nullptr), display(&p) {
        p.lastCollectTime = GetTime();
        p.collectThreshold = 1 << 30;
        base = p.objectTable.count;
    }
    // An object referring to itself only: reference counting never frees it.
    ScriptObject* Cycle() {
        ScriptAtom a;
        if (!a.NewObject(&p, 0)) return nullptr;
        a.value.object->SetSlot("self", a, 0, 0);
        return a.value.object;
    }
    bool Alive(ScriptObject* o) {
        void* found = nullptr;
        return p.objectTable.LookupItem(o, &found) != 0;
    }
    uint32_t startTicks = (gTicks = 6000);
    EngineTickScope clock;
    HeadlessPlayer p;
    RecordingDisplay display;
    int base = 0;
};

TEST(FlashPlayerLife, AClipsVariableKeepsItsObjectWhileTheClipIsInTheTree) {
    Collected c;
    FlashPlaceInfo info;
    info.depth = 1;
    info.character = 7;
    info.characterType = kVYCharSprite;
    info.name = "clip";
    SObject* clip = c.p.DisplayPlace(c.p.Level0()->rootObject, info);
    ASSERT_TRUE(clip && clip->thread && clip->thread->object);
    EXPECT_EQ(c.p.objectTable.count, c.base) << "timeline objects are never in the table";

    ScriptObject* kept = c.Cycle();
    ScriptObject* loose = c.Cycle();
    ASSERT_TRUE(kept && loose);
    ScriptAtom v;
    v.SetScriptObject(kept);
    clip->thread->object->SetSlot("held", v, 0, 0);
    v.Reset();
    c.p.collectThreshold = 0;
    c.p.GC();
    EXPECT_TRUE(c.Alive(kept));
    EXPECT_FALSE(c.Alive(loose));
    EXPECT_EQ(c.p.objectTable.count, c.base + 1);

    c.p.DisplayRemove(c.p.Level0()->rootObject, 1);
    ASSERT_EQ(c.p.Level0()->rootObject->firstChild, nullptr);
    c.p.collectThreshold = 0;
    c.p.GC();
    EXPECT_EQ(c.p.objectTable.count, c.base);
}

TEST(FlashPlayerLife, WhenAPassRuns) {
    // Collections run after more than 60,000 clock units, or with more objects than the threshold;
    // the threshold then becomes 5/4 of the objects left.
    Collected c;
    c.p.collectThreshold = c.base + 1000;
    for (int i = 0; i < 1000; ++i) ASSERT_NE(c.Cycle(), nullptr);
    gTicks += 1000;
    c.p.GC();
    EXPECT_EQ(c.p.objectTable.count, c.base + 1000) << "1,000 over the base: no pass";
    ASSERT_NE(c.Cycle(), nullptr);
    c.p.GC();
    EXPECT_EQ(c.p.objectTable.count, c.base) << "the 1,001st makes the pass run inside the 60 s";
    EXPECT_EQ(c.p.collectThreshold, c.base + c.base / 4);
    EXPECT_EQ(c.p.lastCollectTime, GetTime());

    // Time: 3750 ticks are 60,000 units (not more than the interval), 3751 are past it.
    c.p.collectThreshold = 1 << 30;
    ASSERT_NE(c.Cycle(), nullptr);
    gTicks += 3750;
    c.p.GC();
    EXPECT_EQ(c.p.objectTable.count, c.base + 1);
    gTicks += 1;
    c.p.GC();
    EXPECT_EQ(c.p.objectTable.count, c.base);
}

TEST(FlashPlayerLife, TheScriptStackIsARootOfThePlayersPasses) {
    Collected c;
    ScriptObject* o = c.Cycle();
    ASSERT_NE(o, nullptr);
    ScriptAtom v;
    v.SetScriptObject(o);
    ASSERT_TRUE(c.p.stack.Push(v));
    v.Reset();
    c.p.collectThreshold = 0;
    c.p.GC();
    EXPECT_TRUE(c.Alive(o));
    EXPECT_NE(o->FindVariable("self"), nullptr);
    c.p.stack.PopAndDiscard();
    c.p.collectThreshold = 0;
    c.p.GC();
    EXPECT_FALSE(c.Alive(o));
}

// The recording display and its player go in either order, for both kinds of player: the
// player going first lets go of the display (which then touches nothing of it), the display going
// first unhooks itself from the player and the headless log.
TEST(FlashPlayerLife, RecordingDisplayAndPlayerGoInEitherOrder) {
    for (const bool headless : {true, false}) {
        for (const bool playerFirst : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (headless ? "headless" : "plain") << " player, "
                                            << (playerFirst ? "player" : "display") << " first");
            std::unique_ptr<SPlayer> player;
            std::unique_ptr<RecordingDisplay> display;
            if (headless) {
                auto h = std::make_unique<HeadlessPlayer>();
                display = std::make_unique<RecordingDisplay>(h.get());
                player = std::move(h);
            } else {
                player = std::make_unique<SPlayer>();
                display = std::make_unique<RecordingDisplay>(player.get());
            }
            ASSERT_EQ(player->display, display.get());
            ScriptThread* level = player->OpenLayer(0);
            ASSERT_TRUE(level && level->rootObject);
            ASSERT_NE(player->PlaceObject(level->rootObject, 1, "clip", kVYCharSprite), nullptr);
            if (playerFirst) {
                player.reset();
                display.reset();
            } else {
                display.reset();
                EXPECT_EQ(player->display, nullptr);
                if (headless) {
                    auto* h = static_cast<HeadlessPlayer*>(player.get());
                    EXPECT_EQ(h->logSink, nullptr);
                    h->Log("after the display");  // goes nowhere
                }
                player.reset();
            }
        }
    }
}

}  // namespace
}  // namespace flash
