// The sprite authoring library: the atom trees of the action writers and builders, sprite samples and
// shared images with their groups, samples in a media (plain and compressed, inflated by zlib itself), and
// images recompressed with a transparent colour, decoded by ffmpeg's Animation decoder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/files/file_manager.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "smil/sprites/sprite_builders.h"
#include "host/components/components.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "tests/support/pict_builder.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"
#include "tools/video_movie.h"

namespace {

// Codes below four spaces can't be four printable characters, so they print as decimal numbers:
// property type 100 prints "100", while 'vide' prints as its letters, highest byte first. The
// expected trees below depend on this split.
std::string Code(OSType t) {
    if (t < 0x20202020) {
        char b[16];
        std::snprintf(b, sizeof b, "%u", t);
        return b;
    }
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(t >> (24 - 8 * i));
    return s;
}

// Two lowercase digits a byte, with no separators, so expected data in the trees can be read as
// big-endian fields side by side.
std::string Hex(const UInt8* p, SInt32 n) {
    std::string s;
    char b[4];
    for (SInt32 i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// The tree under parent, a line per atom: indentation, type, ID, index among its type, then "=" and the
// data in hex for a leaf.
void Dump(VYAtomContainer c, VYAtom parent, int depth, std::string* out) {
    // Counts atoms by type at this level only; the recursion starts a map of its own, so the index
    // after "#" begins again at 1 under each parent.
    std::map<OSType, int> seen;
    VYAtom child = 0;
    // Starting from child 0 asks for the first child, and 0 coming back ends the walk. Siblings
    // are visited in stored order, so the dump also pins the order in which atoms were written.
    while (VYNextChildAnyType(c, parent, child, &child) == kErrNone && child != 0) {
        VYAtomType type = 0;
        VYAtomID id = 0;
        VYGetAtomTypeAndID(c, child, &type, &id);
        *out += std::string(static_cast<size_t>(2 * depth), ' ') + Code(type) + " " + std::to_string(id) + " #" +
                std::to_string(++seen[type]);
        // Type 0 counts children of any type. An atom that has children is printed as a branch and
        // its own data is not looked at.
        if (VYCountChildrenOfType(c, child, 0) > 0) {
            *out += "\n";
            Dump(c, child, depth + 1, out);
            continue;
        }
        SInt32 size = 0;
        Ptr data = nullptr;
        // An empty leaf prints no "=", which keeps it apart in the text from a leaf holding zero
        // bytes.
        if (VYGetAtomDataPtr(c, child, &size, &data) == kErrNone && size > 0)
            *out += " = " + Hex(reinterpret_cast<const UInt8*>(data), size);
        *out += "\n";
    }
}

// Begins at the container's root, so an empty container gives an empty string; the tests use that
// to show that nothing was written.
std::string Dump(VYAtomContainer c) {
    std::string out;
    Dump(c, kParentAtomIsContainer, 0, &out);
    return out;
}

// Owns one atom container for the length of a scope, so it is released even when an ASSERT leaves
// the test early. Hand on the member c and don't copy the struct: both copies would dispose of the
// same container.
struct Container {
    Container() { VYNewAtomContainer(&c); }
    ~Container() { VYDisposeAtomContainer(c); }
    VYAtomContainer c = nullptr;
};

// A Pascal string: the length byte 5 comes first. The literal also carries a terminating zero,
// which must not reach the atom; the tree that uses this name expects just 05766964656f.
const UInt8 kTrackName[] = "\x05video";
const SInt32 kTrackID = 3;
const SInt16 kSpriteIndex = 2;
// Targets hold the address of their value, not the value, so what they point to has to outlive
// them. The last field is an index that matters when a track is sought by type; it is 0 here
// because an ID needs none.
const SpriteActionTrackTarget kByID{kWiredTargetTrackID, &kTrackID, 0};
const SpriteActionSpriteTarget kBySpriteIndex{kWiredTargetSpriteIndex, &kSpriteIndex};

}  // namespace

// Every builder, on a click: its code, its parameters' sizes in order and its targets, read from the tree.
TEST(SpriteActionBuilders, EveryBuilderWritesItsCodeParametersAndTargets) {
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    const ModifierTrackGraphicsModeRecord mode{kBlendMode, {1, 2, 3}};
    const FixedPoint corners[4] = {};
    const UInt8 name[] = "\x04here";
    // The literal is split because "e" is a hex digit: written in one piece, the escape would run
    // on and swallow it. The stored string is 1 + 3 = 4 bytes, the second size in the
    // selection-by-name row.
    const UInt8 other[] = "\x03" "end";
    RgnHandle clip = NewRgn();
    SetRectRgn(clip, 0, 0, 10, 10);
    // The URL has ten characters and the handle twelve bytes, so two zeros follow it. The GoToURL
    // row expects 12, which shows that the handle is stored whole and not cut at the first zero.
    Handle url = NewHandle(12);
    std::memcpy(*url, "http://a/b\0\0", 12);
    const OSType click = kWiredEventClick;
    using Builder = std::function<VYStatus(VYAtomContainer, VYAtom*)>;
    // One builder and what its action must look like. An empty size list means that the action may
    // have no parameter atoms; the two flags say which target atoms must be there and, when false,
    // must be absent.
    struct Row {
        const char* name;
        UInt32 code;
        std::vector<SInt32> sizes;  // of parameters 1, 2, ...
        bool track, sprite;
        Builder build;
    };
    // A region's size is taken from its own handle, so the expected parameter size follows the
    // region's stored form and is not written down as a number.
    const Size clipSize = GetHandleSize(reinterpret_cast<Handle>(clip));
    // How the larger sizes come about: a matrix is 9 values of 4 bytes, 36 in all; a graphics mode
    // is 4 bytes and three 2-byte colour components, 10. A stretch has four corners of two 4-byte
    // coordinates and a one-byte flag, so nine parameters. The builders capture the locals by
    // reference, so the region and the URL must live until the loop is done.
    const std::vector<Row> rows = {
        {"MovieSetVolume", 0x400, {2}, false, false, [&](auto c, auto a) { return AddMovieSetVolumeAction(c, 0, click, 256, a); }},
        {"MovieSetRate", 0x401, {4}, false, false, [&](auto c, auto a) { return AddMovieSetRateAction(c, 0, click, 0x10000, a); }},
        {"MovieSetLoopingFlags", 0x402, {4}, false, false, [&](auto c, auto a) { return AddMovieSetLoopingFlagsAction(c, 0, click, 1, a); }},
        {"MovieGoToTime", 0x403, {4}, false, false, [&](auto c, auto a) { return AddMovieGoToTimeAction(c, 0, click, 600, a); }},
        {"MovieGoToTimeByName", 0x404, {5}, false, false, [&](auto c, auto a) { return AddMovieGoToTimeByNameAction(c, 0, click, name, a); }},
        {"MovieGoToBeginning", 0x405, {}, false, false, [&](auto c, auto a) { return AddMovieGoToBeginningAction(c, 0, click, a); }},
        {"MovieGoToEnd", 0x406, {}, false, false, [&](auto c, auto a) { return AddMovieGoToEndAction(c, 0, click, a); }},
        {"MovieStepForward", 0x407, {}, false, false, [&](auto c, auto a) { return AddMovieStepForwardAction(c, 0, click, a); }},
        {"MovieStepBackward", 0x408, {}, false, false, [&](auto c, auto a) { return AddMovieStepBackwardAction(c, 0, click, a); }},
        {"MovieSetSelection", 0x409, {4, 4}, false, false, [&](auto c, auto a) { return AddMovieSetSelectionAction(c, 0, click, 1, 2, a); }},
        {"MovieSetSelectionByName", 0x40A, {5, 4}, false, false, [&](auto c, auto a) { return AddMovieSetSelectionByNameAction(c, 0, click, name, other, a); }},
        {"MoviePlaySelection", 0x40B, {1}, false, false, [&](auto c, auto a) { return AddMoviePlaySelectionAction(c, 0, click, true, a); }},
        {"MovieSetLanguage", 0x40C, {4}, false, false, [&](auto c, auto a) { return AddMovieSetLanguage(c, 0, click, 2, a); }},
        {"TrackSetVolume", 0x800, {2}, true, false, [&](auto c, auto a) { return AddTrackSetVolumeAction(c, 0, click, 10, kByID, a); }},
        {"TrackSetBalance", 0x801, {2}, true, false, [&](auto c, auto a) { return AddTrackSetBalanceAction(c, 0, click, -5, kByID, a); }},
        {"TrackSetEnabled", 0x802, {1}, true, false, [&](auto c, auto a) { return AddTrackSetEnabledAction(c, 0, click, false, kByID, a); }},
        {"TrackSetMatrix", 0x803, {36}, true, false, [&](auto c, auto a) { return AddTrackSetMatrixAction(c, 0, click, &m, kByID, a); }},
        {"TrackSetLayer", 0x804, {2}, true, false, [&](auto c, auto a) { return AddTrackSetLayerAction(c, 0, click, 1, kByID, a); }},
        {"TrackSetClip", 0x805, {static_cast<SInt32>(clipSize)}, true, false, [&](auto c, auto a) { return AddTrackSetClipAction(c, 0, click, clip, kByID, a); }},
        {"SpriteSetMatrix", 0xC00, {36}, true, true, [&](auto c, auto a) { return AddSpriteSetMatrixAction(c, 0, click, &m, kByID, kBySpriteIndex, a); }},
        {"SpriteSetImageIndex", 0xC01, {2}, true, true, [&](auto c, auto a) { return AddSpriteSetImageIndexAction(c, 0, click, 3, kByID, kBySpriteIndex, a); }},
        {"SpriteSetVisible", 0xC02, {2}, true, true, [&](auto c, auto a) { return AddSpriteSetVisibleAction(c, 0, click, 1, kByID, kBySpriteIndex, a); }},
        {"SpriteSetLayer", 0xC03, {2}, true, true, [&](auto c, auto a) { return AddSpriteSetLayerAction(c, 0, click, 4, kByID, kBySpriteIndex, a); }},
        {"SpriteSetGraphicsMode", 0xC04, {10}, true, true, [&](auto c, auto a) { return AddSpriteSetGraphicsModeAction(c, 0, click, &mode, kByID, kBySpriteIndex, a); }},
        {"SpriteTranslate", 0xC08, {4, 4, 1}, true, true, [&](auto c, auto a) { return AddSpriteTranslateAction(c, 0, click, 1, 2, true, kByID, kBySpriteIndex, a); }},
        {"SpriteScale", 0xC09, {4, 4, 4, 4, 1}, true, true, [&](auto c, auto a) { return AddSpriteScaleAction(c, 0, click, 1, 2, 3, 4, false, kByID, kBySpriteIndex, a); }},
        {"SpriteRotate", 0xC0A, {4, 4, 4, 1}, true, true, [&](auto c, auto a) { return AddSpriteRotateAction(c, 0, click, 90, 0, 0, true, kByID, kBySpriteIndex, a); }},
        {"SpriteStretch", 0xC0B, {4, 4, 4, 4, 4, 4, 4, 4, 1}, true, true, [&](auto c, auto a) { return AddSpriteStretchAction(c, 0, click, corners, true, kByID, kBySpriteIndex, a); }},
        {"MusicPlayNote", 0x1400, {4, 4, 4, 4, 4}, true, false, [&](auto c, auto a) { return AddMusicPlayNoteAction(c, 0, click, 1, 2, 3, 60, 100, kByID, a); }},
        {"SpriteTrackSetVariable", 0x1C00, {4, 4}, true, false, [&](auto c, auto a) { return AddSpriteTrackSetVariableAction(c, 0, click, 7, 1.5f, kByID, a); }},
        {"GoToURL", 0x1802, {12}, false, false, [&](auto c, auto a) { return AddGoToURLAction(c, 0, click, url, a); }},
        {"DebugStr", 0x1804, {5}, false, false, [&](auto c, auto a) { return AddDebugStrAction(c, 0, click, name, a); }},
        {"PushCurrentTime", 0x1805, {}, false, false, [&](auto c, auto a) { return AddPushCurrentTimeAction(c, 0, click, a); }},
        {"PushCurrentTimeWithLabel", 0x1806, {5}, false, false, [&](auto c, auto a) { return AddPushCurrentTimeWithLabelAction(c, 0, click, name, a); }},
        {"PopAndGotoTopTime", 0x1807, {}, false, false, [&](auto c, auto a) { return AddPopAndGotoTopTimeAction(c, 0, click, a); }},
        {"PopAndGotoLabeledTime", 0x1808, {5}, false, false, [&](auto c, auto a) { return AddPopAndGotoLabeledTimeAction(c, 0, click, name, a); }},
        {"ApplicationNumberAndString", 0x2000, {4, 5}, false, false, [&](auto c, auto a) { return AddApplicationNumberAndStringAction(c, 0, click, 9, name, a); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Container k;
        // Preset to a value that no lookup below gives, so a builder that reports success without
        // storing its atom is caught by the comparison with the first action.
        VYAtom action = -1;
        ASSERT_EQ(row.build(k.c, &action), kErrNone);
        // The event's code serves as the atom's ID, under the type common to such events. Parent 0
        // is the container's root, where the builder was told to write.
        const VYAtom evnt = VYFindChildByID(k.c, 0, kWiredEvent, static_cast<VYAtomID>(click), nullptr);
        ASSERT_NE(evnt, 0);
        EXPECT_EQ(VYFindChildByIndex(k.c, evnt, kWiredAction, 1, nullptr), action);
        UInt8 which[4];
        ASSERT_EQ(VYCopyAtomDataToPtr(k.c, VYFindChildByID(k.c, action, kWiredActionWhich, 1, nullptr), false, 4, which,
                                      nullptr),
                  kErrNone);
        // The action code is stored big-endian whatever the machine, so it is put together from
        // bytes and not read as a native integer.
        EXPECT_EQ(LoadBE32(which), row.code);
        // The exact count also catches surplus parameters, and stopping here keeps the loop below
        // from asking for atoms that don't exist.
        ASSERT_EQ(VYCountChildrenOfType(k.c, action, kWiredActionParameter), static_cast<int16_t>(row.sizes.size()));
        for (size_t i = 0; i < row.sizes.size(); ++i) {
            const VYAtom p = VYFindChildByIndex(k.c, action, kWiredActionParameter, static_cast<int16_t>(i + 1), nullptr);
            SInt32 size = -1;
            Ptr data = nullptr;
            ASSERT_EQ(VYGetAtomDataPtr(k.c, p, &size, &data), kErrNone);
            EXPECT_EQ(size, row.sizes[i]) << "parameter " << i + 1;
        }
        // Track and sprite targets share one target atom. Where a row expects neither, the atom
        // itself must be missing, not just empty.
        const VYAtom targ = VYFindChildByID(k.c, action, kWiredActionTarget, 1, nullptr);
        EXPECT_EQ(targ != 0, row.track || row.sprite);
        // The check of targ comes first because atom 0 means the root: without it, a missing
        // target would turn into a search of the whole container's top level.
        EXPECT_EQ(targ && VYFindChildByID(k.c, targ, kWiredTargetTrackID, 1, nullptr) != 0, row.track);
        EXPECT_EQ(targ && VYFindChildByID(k.c, targ, kWiredTargetSpriteIndex, 1, nullptr) != 0, row.sprite);
    }
    DisposeRgn(clip);
    DisposeHandle(url);
}

// Whole trees, byte for byte.
TEST(SpriteActionBuilders, TreesAreWrittenAsStored) {
    struct Case {
        const char* name;
        std::function<VYStatus(VYAtomContainer)> build;
        const char* tree;
    };
    // Event and operator codes show up here as decimal atom IDs, since the dump prints an ID as a
    // number: 1668049259 is the click event's code.
    const std::vector<Case> cases = {
        {"translate by index of the track's type, sprite by name",
         [](VYAtomContainer c) {
             // The target structs point at locals of this lambda, yet the tree is dumped after it
             // has returned, so the values must be in the container by then. The type is written
             // as trty with its index in trin beside it, and the distance -0x10000 is stored as
             // ffff0000.
             const OSType type = FourCC("vide");
             const SpriteActionTrackTarget track{kWiredTargetTrackType, &type, 2};
             const SpriteActionSpriteTarget sprite{kWiredTargetSpriteName, "\x02hi"};
             return AddSpriteTranslateAction(c, 0, kWiredEventClick, 0x10000, -0x10000, true, track, sprite, nullptr);
         },
         "evnt 1668049259 #1\n"
         "  actn 1 #1\n"
         "    whic 1 #1 = 00000c08\n"
         "    parm 1 #1 = 00010000\n"
         "    parm 2 #2 = ffff0000\n"
         "    parm 3 #3 = 01\n"
         "    targ 1 #1\n"
         "      trty 1 #1 = 76696465\n"
         "      trin 1 #1 = 00000002\n"
         "      spna 1 #1 = 026869\n"},
        {"frame event, variable set by track name",
         [](VYAtomContainer c) {
             // The frame event gets an atom type of its own with ID 1, not an event atom with a
             // code as ID. The value is stored as the big-endian bits of a float: 1.0 is 3f800000.
             const SpriteActionTrackTarget track{kWiredTargetTrackName, kTrackName, 0};
             return AddSpriteTrackSetVariableAction(c, 0, kWiredFrameEvent, 5, 1.0f, track, nullptr);
         },
         "fram 1 #1\n"
         "  actn 1 #1\n"
         "    whic 1 #1 = 00001c00\n"
         "    parm 1 #1 = 00000005\n"
         "    parm 2 #2 = 3f800000\n"
         "    targ 1 #1\n"
         "      trna 1 #1 = 05766964656f\n"},
        {"no event: the action under the parent; an event sent to a sprite by ID",
         [](VYAtomContainer c) {
             // With event 0 the action hangs directly from the parent. The receiver goes inside
             // parameter 1, and parameter 2 is the event record packed to 32 bytes: 4 + 4 for the
             // first two fields, 2 + 2 for the point, then five 4-byte fields. The empty track
             // target adds nothing, so only the sprite's ID is listed.
             const SInt32 id = 9;
             const SpriteActionSpriteTarget sprite{kWiredTargetSpriteID, &id};
             const SpriteActionEventRecord e{1, FourCC("user"), {3, 4}, 5, 6, 7, 8, 9};
             return AddSendVYEventAction(c, 0, 0, &e, SpriteActionTrackTarget{}, sprite, nullptr);
         },
         "actn 1 #1\n"
         "  whic 1 #1 = 00001803\n"
         "  parm 1 #1\n"
         "    targ 1 #1\n"
         "      spid 1 #1 = 00000009\n"
         "  parm 2 #2 = 0000000175736572000300040000000500000006000000070000000800000009\n"},
        {"an expression of two operands and an operator",
         [](VYAtomContainer c) {
             // Each step hangs its atom from the one that the step before returned, so the order
             // can't change. The operator's code is its atom ID (1633969184 is 'add '), the
             // operands are numbered from 1, the constant 2.0 is stored as 40000000, and variable
             // 12 as 0000000c beside the track that holds it.
             VYAtom expr = 0, op = 0;
             if (VYStatus err = AddExpressionContainerAtomType(c, 0, &expr)) return err;
             if (VYStatus err = AddOperatorAtom(c, expr, FourCC("add "), &op)) return err;
             if (VYStatus err = AddOperandAtom(c, op, kWiredOperandConstant, 1, nullptr, 2.0f)) return err;
             const SInt32 id = 4;
             return AddVariableOperandAtom(c, op, 2, kWiredTargetTrackID, &id, 0, 12);
         },
         "expr 1 #1\n"
         "  oper 1633969184 #1\n"
         "    oprn 1 #1\n"
         "      2 1 #1 = 40000000\n"
         "    oprn 2 #2\n"
         "      3079 1 #1\n"
         "        parm 1 #1 = 0000000c\n"
         "        targ 1 #1\n"
         "          trid 1 #1 = 00000004\n"},
        {"a conditional with its list, and parameter options",
         [](VYAtomContainer c) {
             // The three option atoms take the parameter's index as their ID, 3 here, while each
             // is the first of its type, hence "#1". The limits are raw bytes of the given
             // lengths, copied as they are.
             VYAtom test = 0, list = 0;
             if (VYStatus err = AddConditionalAtom(c, 0, 1, &test)) return err;
             if (VYStatus err = AddActionListAtom(c, test, &list)) return err;
             const UInt8 lo[2] = {0, 1}, hi[2] = {0, 9};
             return AddActionParameterOptions(c, list, 3, 0x10, 2, lo, 2, hi);
         },
         "test 1 #1\n"
         "  list 1 #1\n"
         "    flag 3 #1 = 00000010\n"
         "    minv 3 #1 = 0001\n"
         "    maxv 3 #1 = 0009\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A container for each case, since the dump is compared from the root and atoms left by an
        // earlier case would show up in it.
        Container k;
        ASSERT_EQ(c.build(k.c), kErrNone);
        EXPECT_EQ(Dump(k.c), c.tree);
    }
}

TEST(SpriteActionBuilders, EdgeCases) {
    Container k;
    // The same event twice is one event atom, holding both actions; so is the frame event.
    for (const OSType event : {kWiredEventClick, kWiredFrameEvent}) {
        // Both events run in one container: their atoms differ, so the count of two at the end of
        // each pass can't include the other event's actions.
        VYAtom first = 0, second = 0;
        ASSERT_EQ(AddVYEventAtom(k.c, 0, event, &first), kErrNone);
        ASSERT_EQ(AddVYEventAtom(k.c, 0, event, &second), kErrNone);
        EXPECT_EQ(first, second);
        ASSERT_EQ(AddMovieGoToEndAction(k.c, 0, event, nullptr), kErrNone);
        ASSERT_EQ(AddMovieGoToBeginningAction(k.c, 0, event, nullptr), kErrNone);
        // The lookup has to follow the two ways of storing an event: the frame event by its own
        // type and ID 1, others by the common type with the code as ID.
        const VYAtom atom = event == kWiredFrameEvent ? VYFindChildByID(k.c, 0, kWiredFrameEvent, 1, nullptr)
                                                      : VYFindChildByID(k.c, 0, kWiredEvent, static_cast<VYAtomID>(event), nullptr);
        EXPECT_EQ(VYCountChildrenOfType(k.c, atom, kWiredAction), 2);
    }
    // A parameter index that exists has its data replaced.
    VYAtom action = 0, p1 = 0, again = 0;
    ASSERT_EQ(AddActionAtom(k.c, 0, kActionMovieGoToTime, &action), kErrNone);
    const UInt8 a[4] = {0, 0, 0, 1}, b[2] = {7, 7};
    ASSERT_EQ(AddActionParameterAtom(k.c, action, 1, 4, a, &p1), kErrNone);
    // The second write is shorter than the first. A size of 2 afterwards shows that the data was
    // replaced as a whole and that no tail of the old four bytes remains.
    ASSERT_EQ(AddActionParameterAtom(k.c, action, 1, 2, b, &again), kErrNone);
    EXPECT_EQ(p1, again);
    EXPECT_EQ(VYCountChildrenOfType(k.c, action, kWiredActionParameter), 1);
    SInt32 size = 0;
    Ptr data = nullptr;
    ASSERT_EQ(VYGetAtomDataPtr(k.c, again, &size, &data), kErrNone);
    EXPECT_EQ(size, 2);
    // Target type 0 writes nothing; other unknown types are refused.
    Container t;
    EXPECT_EQ(AddTrackTargetAtom(t.c, 0, 0, nullptr, 0), kErrNone);
    EXPECT_EQ(AddSpriteTargetAtom(t.c, 0, 0, nullptr), kErrNone);
    EXPECT_EQ(Dump(t.c), "");
    // Each function is given a type that belongs to the other one, so a code that is valid
    // elsewhere still has to be refused.
    EXPECT_EQ(AddTrackTargetAtom(t.c, 0, FourCC("spid"), &kTrackID, 0), kErrParam);
    EXPECT_EQ(AddSpriteTargetAtom(t.c, 0, FourCC("trid"), &kTrackID), kErrParam);
    // Argument errors, with the out atom cleared.
    VYAtom out = 99;
    // The out atom was set to 99, so reading 0 shows that it is cleared even on the failing path;
    // a caller that overlooks the status doesn't go on with a stale atom.
    EXPECT_EQ(AddVYEventAtom(nullptr, 0, kWiredEventClick, &out), kErrParam);
    EXPECT_EQ(out, 0);
    // Event 0 is an error at this level, although an action builder takes it to mean that no event
    // is wanted. A builder therefore has to leave this call out when its event is 0.
    EXPECT_EQ(AddVYEventAtom(k.c, 0, 0, &out), kErrParam);
    EXPECT_EQ(AddVYEventAtom(k.c, 0, kWiredEventClick, nullptr), kErrParam);
    out = 99;
    EXPECT_EQ(AddActionAtom(k.c, 0, 0, &out), kErrParam);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(AddActionAtom(nullptr, 0, 1, &out), kErrParam);
}

// ---- Sprites and samples ----

TEST(SpriteSamples, SpritePropertiesAreReplacedOrInserted) {
    Container sprite;
    const Point where{20, 10};  // v, h
    const SInt16 visible = 1, layer = -2, image = 3;
    const ModifierTrackGraphicsModeRecord mode{kGraphicsModeStraightAlpha, {0x1111, 0x2222, 0x3333}};
    const UInt8 name[] = "\x03one";
    // Null arguments stand for properties to be left alone; only the actions are left out in this
    // first call.
    ASSERT_EQ(SetSpriteData(sprite.c, &where, &visible, &layer, &image, &mode, name, nullptr), kErrNone);
    const SInt16 layer2 = 5;
    // Only the layer is given, so it alone changes, from -2 to 5, and it keeps its place in the
    // tree between visibility and image index.
    ASSERT_EQ(SetSpriteData(sprite.c, nullptr, nullptr, &layer2, nullptr, nullptr, nullptr, nullptr), kErrNone);
    // The position becomes the translation of an identity matrix: h = 10 gives 000a0000 and v = 20
    // gives 00140000, in 16.16 fixed point. The matrix's last entry, 1.0, is 40000000 since that
    // column has 30 fraction bits. The name keeps its length byte, 03.
    EXPECT_EQ(Dump(sprite.c),
              "1 1 #1 = 000100000000000000000000000000000001000000000000000a00000014000040000000\n"
              "4 1 #1 = 0001\n"
              "5 1 #1 = 0005\n"
              "100 1 #1 = 0003\n"
              "6 1 #1 = 00000100111122223333\n"
              "name 1 #1 = 036f6e65\n");

    // Actions go to the root; a clash with a property fails and empties the sprite.
    Container actions;
    ASSERT_EQ(AddMovieGoToEndAction(actions.c, 0, kWiredEventClick, nullptr), kErrNone);
    ASSERT_EQ(SetSpriteData(sprite.c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, actions.c), kErrNone);
    EXPECT_NE(VYFindChildByID(sprite.c, 0, kWiredEvent, static_cast<VYAtomID>(kWiredEventClick), nullptr), 0);
    Container clash;
    // Type 4 with ID 1 is where the sprite keeps its visibility, set earlier, so merging this
    // container runs into an atom that is already there.
    ASSERT_EQ(VYInsertChild(clash.c, 0, 4, 1, 0, 0, nullptr, nullptr), kErrNone);
    EXPECT_NE(SetSpriteData(sprite.c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, clash.c), kErrNone);
    // After such a failure the sprite has lost its earlier properties and actions as well, so a
    // caller must build it again from the start and can't simply retry.
    EXPECT_EQ(VYCountChildrenOfType(sprite.c, 0, 0), 0);
}

TEST(SpriteSamples, SpritesJoinASampleOncePerID) {
    Container sample, sprite;
    const SInt16 visible = 1;
    ASSERT_EQ(SetSpriteData(sprite.c, nullptr, &visible, nullptr, nullptr, nullptr, nullptr, nullptr), kErrNone);
    ASSERT_EQ(AddSpriteToSample(sample.c, sprite.c, 4), kErrNone);
    // The repeated ID is refused without touching the sample, as the dump below shows a single
    // sprite 4.
    EXPECT_EQ(AddSpriteToSample(sample.c, sprite.c, 4), kErrParam);
    ASSERT_EQ(AddSpriteToSample(sample.c, sprite.c, 2), kErrNone);
    // Sprites stand in the order they were added, not by ID: 4 comes first and 2 second. One
    // source sprite serves for both, so adding it doesn't use it up.
    EXPECT_EQ(Dump(sample.c), "sprt 4 #1\n  4 1 #1 = 0001\nsprt 2 #2\n  4 1 #1 = 0001\n");
}

namespace {

// An 86-byte description (stored form) of that codec and size.
Handle Description(OSType codec, int16_t width, int16_t height) {
    // Fields not set here stay zero. The resolution is 72 in 16.16 fixed point, and a colour table
    // ID of -1 says that there is no table. The caller disposes of the handle. EXPECT is used
    // because ASSERT can't be in a function that returns a value; on failure the result is null.
    ImageDescriptionFields f{};
    f.cType = codec;
    f.width = width;
    f.height = height;
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    return d;
}

// Walks from the root through the defaults atom to the image list, the two levels under which
// shared images are kept. It searches again at each call, so the answer is right also after atoms
// have been added.
VYAtom Images(VYAtomContainer c) {
    return VYFindChildByID(c, VYFindChildByID(c, 0, FourCC("dflt"), 1, nullptr), FourCC("imct"), 1, nullptr);
}

}  // namespace

TEST(SpriteSamples, SharedImagesAndTheirDescriptions) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Container sample;
    Handle d = Description(FourCC("raw "), 4, 2);
    const UInt8 data[3] = {1, 2, 3};
    const FixedPoint at{0x10000, 0x20000};
    // The same description and pixels go in twice, once with a registration point and name and
    // once with null for both, so the dump can show the difference.
    ASSERT_EQ(AddCompressedImageToKeyFrameSample(sample.c, d, 3, data, 1, &at, reinterpret_cast<ConstStringPtr>("\x02up")),
              kErrNone);
    ASSERT_EQ(AddCompressedImageToKeyFrameSample(sample.c, d, 3, data, 2, nullptr, nullptr), kErrNone);
    const std::string dump = Dump(sample.c);
    // The text is cut at the first image data atom, whose long description needn't be spelled out;
    // only the path leading to it is compared.
    EXPECT_EQ(dump.substr(0, dump.find("imda")), "dflt 1 #1\n  imct 1 #1\n    imag 1 #1\n      ");
    // The registration point is two 4-byte fixed values. Unlike a sprite's name, an image's name
    // is stored without its length byte: "up" is just 7570.
    EXPECT_NE(dump.find("imrg 1 #1 = 0001000000020000\n      name 1 #1 = 7570\n    imag 2 #2\n"), std::string::npos);
    // A null registration point isn't left out but written as zeros.
    EXPECT_NE(dump.find("imrg 1 #1 = 0000000000000000\n"), std::string::npos);

    // The description comes back cut to its own size; the group reads 0 until set.
    Handle back = NewHandle(0);
    ASSERT_EQ(GetImageDescription(sample.c, Images(sample.c), 2, back), kErrNone);
    // The image atom holds the description and three pixel bytes after it. Equality with the
    // original shows that those three are not handed back as part of the description.
    EXPECT_TRUE(EqualHandles(back, d));
    SInt32 group = -1;
    // An image without a group still reads successfully, as 0, so a caller can't tell it apart
    // from a failure by the group alone and needs the status for that.
    ASSERT_EQ(GetImageGroupID(sample.c, Images(sample.c), 2, &group), kErrNone);
    EXPECT_EQ(group, 0);
    ASSERT_EQ(SetImageGroupID(sample.c, Images(sample.c), 2, 7), kErrNone);
    // Setting the group a second time must replace the first value, which is why the read that
    // follows expects 8.
    ASSERT_EQ(SetImageGroupID(sample.c, Images(sample.c), 2, 8), kErrNone);
    ASSERT_EQ(GetImageGroupID(sample.c, Images(sample.c), 2, &group), kErrNone);
    EXPECT_EQ(group, 8);
    EXPECT_EQ(GetImageGroupID(sample.c, Images(sample.c), 5, &group), kErrAtomNotFound);
    EXPECT_EQ(SetImageGroupID(sample.c, Images(sample.c), 5, 1), kErrAtomNotFound);
    EXPECT_EQ(GetImageDescription(sample.c, Images(sample.c), 5, back), kErrAtomNotFound);

    // A size field below 86 or beyond the data is refused, the handle left as it was.
    for (const UInt32 bad : {85u, 90u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(bad);
        Container hostile;
        Handle h = Description(FourCC("raw "), 4, 2);
        // The first four bytes of a description give its own length, the value that the reader
        // relies on when it cuts the description from the atom.
        StoreBE32(*h, bad);
        // No pixels are added, so the atom will hold exactly 86 bytes. That puts 85 just under the
        // smallest description and 90 just past the data, while 0xFFFFFFF0 would turn negative if
        // taken as a signed number.
        ASSERT_EQ(AddCompressedImageToKeyFrameSample(hostile.c, d, 0, nullptr, 1, nullptr, nullptr), kErrNone);
        const VYAtom imda =
            VYFindChildByID(hostile.c, VYFindChildByID(hostile.c, Images(hostile.c), FourCC("imag"), 1, nullptr),
                            FourCC("imda"), 1, nullptr);
        // Puts the altered description in place directly, after a good one was added, so the
        // builder never sees the bad length and the reader alone has to catch it.
        ASSERT_EQ(VYSetAtomData(hostile.c, imda, 86, *h), kErrNone);
        // Five bytes is a size no description has, so finding it unchanged shows that the handle
        // wasn't resized before the length was checked.
        Handle keep = NewHandle(5);
        EXPECT_EQ(GetImageDescription(hostile.c, Images(hostile.c), 1, keep), kErrParam);
        EXPECT_EQ(GetHandleSize(keep), 5);
        DisposeHandle(keep);
        DisposeHandle(h);
    }
    DisposeHandle(back);
    DisposeHandle(d);
}

// Groups: each ungrouped image opens a group that the later equivalent images of its codec join.
TEST(SpriteSamples, ImageGroupsFollowEquivalentDescriptions) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    struct Image {
        OSType codec;
        int16_t width;
    };
    // Groups are expected in image order. In the second case the first image opens group 1, which
    // images 2 and 5 join; the other codec opens group 2 and the same codec at width 16 opens
    // group 3, which gives 1, 1, 2, 3, 1.
    struct Case {
        const char* name;
        std::vector<Image> images;
        std::vector<SInt32> groups;
    };
    const OSType raw = FourCC("raw "), jpeg = FourCC("jpeg");
    const std::vector<Case> cases = {
        {"one image", {{raw, 8}}, {1}},
        {"equal, another codec, another size, equal",
         {{raw, 8}, {raw, 8}, {jpeg, 8}, {raw, 16}, {raw, 8}},
         {1, 1, 2, 3, 1}},
        {"the last image alone", {{raw, 8}, {jpeg, 8}}, {1, 2}},
        {"the last joins the first", {{jpeg, 8}, {raw, 4}, {jpeg, 8}}, {1, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Container sample;
        // Images are numbered from 1, so after the adding loop index is one past the last image
        // and serves as the bound when the groups are read back.
        SInt16 index = 1;
        for (const Image& i : c.images) {
            Handle d = Description(i.codec, i.width, 8);
            ASSERT_EQ(AddCompressedImageToKeyFrameSample(sample.c, d, 0, nullptr, index++, nullptr, nullptr), kErrNone);
            DisposeHandle(d);
        }
        ASSERT_EQ(AssignImageGroupIDsToKeyFrame(sample.c), kErrNone);
        std::vector<SInt32> groups;
        for (SInt16 i = 1; i < index; ++i) {
            SInt32 g = -1;
            ASSERT_EQ(GetImageGroupID(sample.c, Images(sample.c), i, &g), kErrNone);
            groups.push_back(g);
        }
        EXPECT_EQ(groups, c.groups);
    }
    Container empty;
    // A sample without images counts as done, not as an error.
    EXPECT_EQ(AssignImageGroupIDsToKeyFrame(empty.c), kErrNone);
}

namespace {

// A sprite media in a movie file of its own, for samples to be added and read back.
struct SpriteMovie {
    // A failing step returns early and leaves media null, so the test must check media before
    // using it. The edit session is opened here because samples are added to the media within one.
    explicit SpriteMovie(const std::string& path) {
        if (VYNewFileURLDataRef(path.c_str(), &ref) != kErrNone) return;
        if (CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie) !=
            kErrNone)
            return;
        track = NewMovieTrack(movie, Long2Fix(32), Long2Fix(32), 0);
        media = NewTrackMedia(track, FourCC("sprt"), 600, ref, FourCC("url "));
        if (media) BeginMediaEdits(media);
    }
    // The storage is closed before its movie is disposed of, and the data reference goes last;
    // members a failed constructor didn't reach are still null and are skipped. A copy of this
    // struct would release the same objects twice.
    ~SpriteMovie() {
        if (storage) CloseMovieStorage(storage);
        if (movie) DisposeMovie(movie);
        if (ref) DisposeHandle(ref);
    }
    // Asks for one sample at the given time, in units of the media's scale of 600. Any failure
    // gives an empty vector. The description handle and the flags belong to the caller and are
    // filled as a side result.
    std::vector<UInt8> Sample(TimeValue time, Handle description, SInt16* flags) {
        Handle h = NewHandle(0);
        SInt32 size = 0;
        std::vector<UInt8> out;
        if (GetMediaSample(media, h, 0, &size, time, nullptr, nullptr, description, nullptr, 1, nullptr, flags) ==
            kErrNone)
            out.assign(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
        DisposeHandle(h);
        return out;
    }
    Handle ref = nullptr;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
};

}  // namespace

// Plain samples as they are; compressed ones as the length and zlib's stream of the sample.
TEST(SpriteSamples, SamplesInAMediaPlainAndCompressed) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // Declared before the movie so that it is destroyed after it: the movie's file is closed by
    // the time the directory goes away.
    ScopedTempDir dir;
    SpriteMovie m(dir.Join("sprites.mov"));
    ASSERT_NE(m.media, nullptr);
    Container sample, sprite;
    const SInt16 image = 1;
    ASSERT_EQ(SetSpriteData(sprite.c, nullptr, nullptr, nullptr, &image, nullptr, nullptr, nullptr), kErrNone);
    // Two hundred like sprites repeat the same bytes over and over, so the compressed sample is
    // sure to come out smaller, which a check below needs.
    for (VYAtomID id = 1; id <= 200; ++id) ASSERT_EQ(AddSpriteToSample(sample.c, sprite.c, id), kErrNone);
    // The container is a handle, and its bytes are exactly what should be stored, so they are
    // copied as the reference for both samples.
    const std::vector<UInt8> plain(reinterpret_cast<UInt8*>(*sample.c),
                                   reinterpret_cast<UInt8*>(*sample.c) + GetHandleSize(sample.c));
    TimeValue at = -1;
    ASSERT_EQ(AddSpriteSampleToMedia(m.media, sample.c, 100, true, &at), kErrNone);
    EXPECT_EQ(at, 0);
    // The first sample lasts 100 units, so this one has to start at 100. It is added as a non-key
    // frame, which the flags must show later.
    ASSERT_EQ(AddCompressedSpriteSampleToMedia(m.media, sample.c, 100, false, FourCC("zlib"), &at), kErrNone);
    EXPECT_EQ(at, 100);
    EXPECT_EQ(AddCompressedSpriteSampleToMedia(m.media, sample.c, 100, false, FourCC("none"), &at), kErrNoComponent)
        << "no compressor of that subtype";

    Handle desc = NewHandle(0);
    SInt16 flags = -1;
    EXPECT_EQ(m.Sample(0, desc, &flags), plain);
    // Bit 0 of the flags marks a sample that is not a key frame: clear for the first sample, set
    // for the second.
    EXPECT_EQ(flags & 1, 0);
    // 28 bytes of zeros past the fields every description has (its size and data reference).
    ASSERT_EQ(GetHandleSize(desc), 28);
    // The first 16 bytes are the fields common to every sample description (size, format, reserved
    // bytes, data reference index), so the comparison starts behind them.
    EXPECT_EQ(std::vector<UInt8>(reinterpret_cast<UInt8*>(*desc) + 16, reinterpret_cast<UInt8*>(*desc) + 28),
              std::vector<UInt8>(12, 0));

    const std::vector<UInt8> stored = m.Sample(100, desc, &flags);
    EXPECT_EQ(flags & 1, 1);
    ASSERT_GT(stored.size(), 4u);
    EXPECT_LT(stored.size(), plain.size());
    EXPECT_EQ(LoadBE32(stored.data()), plain.size());
    ASSERT_EQ(GetHandleSize(desc), 28);
    // The compressor's code stands 4 bytes into the part that follows the 16 common bytes, so at
    // 20; in the plain sample the same place holds zero.
    EXPECT_EQ(LoadBE32(*desc + 20), FourCC("zlib"));
    std::vector<UInt8> inflated(plain.size());
    uLongf n = static_cast<uLongf>(inflated.size());
    // The first four bytes are the length of the plain sample, big-endian, so the zlib stream
    // starts at byte 4. Zlib itself undoes the compression, so the test doesn't lean on the
    // library's own reader.
    ASSERT_EQ(uncompress(inflated.data(), &n, stored.data() + 4, static_cast<uLong>(stored.size() - 4)), Z_OK);
    // Cut to the length really produced, so that a stream that ends early fails the comparison
    // through its size too.
    inflated.resize(n);
    EXPECT_EQ(inflated, plain);
    DisposeHandle(desc);
}

// ---- Recompression with transparency ----

namespace {

// Pixels are three bytes each, red, green, blue, by rows without padding. An empty rgb is the sign
// that reading failed.
struct Ppm {
    int width = 0, height = 0;
    std::vector<UInt8> rgb;
};

Ppm ReadPpm(const std::string& path) {
    Ppm p;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return p;
    int max = 0;
    // Exactly one byte of white space separates the header from the pixels, and fgetc takes just
    // that one. A trailing space in the scan format would go on to eat pixel bytes that happen to
    // look like white space.
    if (std::fscanf(f, "P6 %d %d %d", &p.width, &p.height, &max) == 3 && max == 255 && std::fgetc(f) != EOF) {
        p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
        // A short file gives an empty image, not one that is half zeros.
        if (std::fread(p.rgb.data(), 1, p.rgb.size(), f) != p.rgb.size()) p.rgb.clear();
    }
    std::fclose(f);
    return p;
}

// The nearest of the 32 levels of each component (drawn without dithering).
UInt16 To555(const UInt8* rgb) {
    // Adding 127 rounds to the nearest level: 4 gives (124 + 127) / 255 = 0, 5 gives (155 + 127) /
    // 255 = 1, and 255 gives 31. The results take five bits each, red highest.
    const auto level = [](int v) { return (v * 31 + 127) / 255; };
    return static_cast<UInt16>(level(rgb[0]) << 10 | level(rgb[1]) << 5 | level(rgb[2]));
}

// The reference is made from an existing file, so tests create the file first. Failures are
// reported with EXPECT, as the function has a result to return.
FSSpec SpecOf(const std::string& path) {
    FSRef ref{};
    FSSpec spec{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone);
    EXPECT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
    return spec;
}

// A picture file starts with a 512-byte header that isn't part of the picture, so the handle is
// made from what follows. A missing file, or one with nothing behind the header, gives null. The
// caller owns the handle.
PicHandle PictureOf(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<UInt8> bytes;
    if (f) {
        int c = 0;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<UInt8>(c));
        std::fclose(f);
    }
    if (bytes.size() <= 512) return nullptr;
    Handle h = nullptr;
    PtrToHand(bytes.data() + 512, &h, static_cast<Size>(bytes.size() - 512));
    return reinterpret_cast<PicHandle>(h);
}

// A 16-bit Animation key frame of one colour, of the description's size.
std::vector<UInt8> SolidFrame(int width, int height, const RGBColor& colour, Handle* description) {
    // Any failing step leads to an empty result, which is what the caller checks.
    GWorldPtr world = nullptr;
    // Rectangles are written top, left, bottom, right, so the height comes before the width.
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    std::vector<UInt8> out;
    if (NewGWorld(&world, 16, &bounds, nullptr, nullptr, 0) != kErrNone) return out;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // The current port is saved and put back because drawing goes to whichever port is current;
    // left on this world, it would point at memory that is disposed of below.
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    RGBBackColor(&colour);
    // Erasing fills with the background colour, so the one call paints the whole frame.
    EraseRect(&bounds);
    SetGWorld(port, device);
    *description = NewHandle(0);
    ImageSequence seq = 0;
    if (CompressSequenceBegin(&seq, GetGWorldPixMap(world), nullptr, &bounds, nullptr, 16, FourCC("rle "), AnyCodec(),
                              kCodecLosslessQuality, 0, 0, nullptr, 0, *description) == kErrNone) {
        // Twice the size of the 16-bit pixels plus a margin, so that the run lengths the codec
        // adds to its data find room.
        std::vector<UInt8> buffer(static_cast<size_t>(width) * height * 4 + 4096);
        int32_t size = 0;
        if (CompressSequenceFrame(seq, GetGWorldPixMap(world), &bounds, 0, reinterpret_cast<Ptr>(buffer.data()), &size,
                                  nullptr, nullptr) == kErrNone)
            out.assign(buffer.begin(), buffer.begin() + size);
        CDSequenceEnd(seq);
    }
    DisposeGWorld(world);
    return out;
}

// Makes a copy, so the bytes stay valid after the handle is resized or disposed of.
std::vector<UInt8> HandleBytes(Handle h) {
    return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
}

}  // namespace

// The picture drawn as the image it was made from; recompressed with its most common colour transparent
// and played after a magenta frame, ffmpeg shows the picture with magenta exactly where that colour was.
TEST(SpriteRecompression, TransparentPixelsAreSkippedAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const Ppm ppm = ReadPpm(TestDataPath("/sprites/sprite.ppm"));
    ASSERT_FALSE(ppm.rgb.empty());
    const int w = ppm.width, h = ppm.height;

    // DrawPicture gives the quantised image.
    PicHandle picture = PictureOf(TestDataPath("/sprites/sprite.pict"));
    ASSERT_NE(picture, nullptr);
    {
        // A block of its own, since the world serves only to check the drawing. At 32 bits a
        // component keeps its 8 bits, so the pixels can be compared exactly with the source image.
        GWorldPtr world = nullptr;
        const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&port, &device);
        SetGWorld(world, nullptr);
        DrawPicture(picture, &bounds);
        SetGWorld(port, device);
        PixMapHandle pm = GetGWorldPixMap(world);
        size_t differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows are stepped by the pixel map's row bytes, which may be more than 4 * w. A
                // pixel's first byte is not colour, so the comparison starts one byte in.
                const UInt8* px = reinterpret_cast<UInt8*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + 4 * x;
                differ += std::memcmp(px + 1, &ppm.rgb[static_cast<size_t>(3 * (y * w + x))], 3) != 0;
            }
        EXPECT_EQ(differ, 0u);
        DisposeGWorld(world);
    }

    std::map<UInt16, int> counts;
    // Colours are counted after reduction to 555, because that is the depth of the recompressed
    // image: source colours that fall on the same level become one.
    for (size_t i = 0; i < ppm.rgb.size(); i += 3) ++counts[To555(&ppm.rgb[i])];
    UInt16 common = 0;
    // Looking up counts[common] may add an entry for 0 while the loop runs. A std::map keeps its
    // iterators valid on insertion, and the new entry counts 0, so it can't win.
    for (const auto& [c, n] : counts)
        if (n > counts[common]) common = c;
    // Makes sure there are enough transparent pixels for the test to mean something.
    ASSERT_GT(counts[common], 10);
    size_t at = 0;
    while (To555(&ppm.rgb[at]) != common) at += 3;
    // Takes the full 8-bit colour of a pixel that has the common level. Multiplying by 257 widens
    // a component to 16 bits evenly, so 255 becomes 65535 and 0 stays 0.
    const RGBColor transparent{static_cast<UInt16>(ppm.rgb[at] * 257), static_cast<UInt16>(ppm.rgb[at + 1] * 257),
                               static_cast<UInt16>(ppm.rgb[at + 2] * 257)};

    ImageDescriptionHandle desc = nullptr;
    Handle data = nullptr;
    const FSSpec spec = SpecOf(TestDataPath("/sprites/sprite.pict"));
    ASSERT_EQ(RecompressPictureFileWithTransparency(&spec, &transparent, nullptr, &desc, &data), kErrNone);
    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(desc, &f), kErrNone);
    EXPECT_EQ(f.cType, FourCC("rle "));
    EXPECT_EQ(f.depth, 16);
    EXPECT_EQ(f.width, w);
    EXPECT_EQ(f.height, h);

    const RGBColor magenta{0xFFFF, 0, 0xFFFF};
    Handle keyDesc = nullptr;
    const std::vector<UInt8> key = SolidFrame(w, h, magenta, &keyDesc);
    ASSERT_FALSE(key.empty());
    ScopedTempDir dir;
    const std::string movie = dir.Join("sprite.mov");
    // The solid frame is the key frame and the recompressed picture follows as a frame that builds
    // on it. Pixels it skips therefore keep the magenta from before, which makes the transparent
    // ones visible.
    ASSERT_EQ(WriteVideoTrackMovie(movie, HandleBytes(desc), 600, {{key, 60, true}, {HandleBytes(data), 60, false}}, w, h),
              kErrNone);
    // Passthrough keeps ffmpeg from repeating or dropping frames to fit a rate, so the output must
    // be exactly two frames of two bytes a pixel.
    const ToolRun r = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(movie) +
                                 " -map 0:v:0 -fps_mode passthrough -pix_fmt rgb555be -f rawvideo -");
    ASSERT_EQ(r.status, 0);
    const size_t frame = static_cast<size_t>(w) * h * 2;
    ASSERT_EQ(r.out.size(), 2 * frame);
    const auto* second = reinterpret_cast<const UInt8*>(r.out.data()) + frame;
    // Full red and full blue with no green: 31 << 10 | 31.
    const UInt16 magenta555 = 0x7C1F;
    size_t wrong = 0, holes = 0;
    for (int i = 0; i < w * h; ++i) {
        const UInt16 source = To555(&ppm.rgb[static_cast<size_t>(3 * i)]);
        // The top bit of a 555 pixel carries no colour, so it is masked off before comparing.
        const UInt16 shown = LoadBE16(second + 2 * i) & 0x7FFF;
        const UInt16 want = source == common ? magenta555 : source;
        holes += source == common;
        wrong += shown != want;
    }
    EXPECT_EQ(wrong, 0u) << holes << " transparent pixels";
    // Ties the pixels expected to be magenta back to the count made from the source image.
    EXPECT_EQ(holes, static_cast<size_t>(counts[common]));

    // Without a transparent colour the image is one key frame, nothing skipped.
    ImageDescriptionHandle plainDesc = nullptr;
    Handle plain = nullptr;
    // With neither a colour nor a mask the frame has to stand alone, so it is put in a movie as
    // its only sample; anything it skipped would have no earlier frame to show through.
    ASSERT_EQ(RecompressPictureWithTransparency(picture, nullptr, nullptr, &plainDesc, &plain), kErrNone);
    const std::string plainMovie = dir.Join("plain.mov");
    ASSERT_EQ(WriteVideoTrackMovie(plainMovie, HandleBytes(plainDesc), 600, {{HandleBytes(plain), 60, true}}, w, h),
              kErrNone);
    const ToolRun p = RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(plainMovie) +
                                 " -map 0:v:0 -pix_fmt rgb555be -f rawvideo -");
    ASSERT_EQ(p.status, 0);
    ASSERT_EQ(p.out.size(), frame);
    wrong = 0;
    for (int i = 0; i < w * h; ++i)
        wrong += (LoadBE16(p.out.data() + 2 * i) & 0x7FFF) != To555(&ppm.rgb[static_cast<size_t>(3 * i)]);
    EXPECT_EQ(wrong, 0u);

    DisposeHandle(plainDesc);
    DisposeHandle(plain);
    DisposeHandle(keyDesc);
    DisposeHandle(desc);
    DisposeHandle(data);
    KillPicture(picture);
}

// With a mask region the frame carries the 8-bit map: black (hit) inside the region, nothing outside.
TEST(SpriteRecompression, AMaskRegionRidesInTheFrameAsItsMap) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    PicHandle picture = PictureOf(TestDataPath("/sprites/sprite.pict"));
    ASSERT_NE(picture, nullptr);
    RgnHandle mask = NewRgn();
    SetRectRgn(mask, 4, 2, 20, 12);  // left, top, right, bottom
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    ImageDescriptionHandle desc = nullptr;
    Handle data = nullptr;
    ASSERT_EQ(RecompressPictureWithTransparency(picture, &white, mask, &desc, &data), kErrNone);
    ASSERT_GE(GetHandleSize(data), 22);
    // The codec's data has the map's tag 4 bytes in, so the frame is long enough for the read once
    // the size check above has passed.
    EXPECT_EQ(LoadBE32(*data + 4), FourCC("imap"));
    ComponentInstance d = nullptr;
    // The decompressor is asked directly, since hit testing reads the map in the frame and not the
    // pixels drawn.
    ASSERT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, FourCC("rle "), &d), kErrNone);
    // Points are given as v, h. The region covers rows 2 to 11 and columns 4 to 19, its right and
    // bottom edges being outside, so the list takes the corner pixels within it and the pixels
    // just above, left of and below it.
    for (const auto& [where, hit] : std::vector<std::pair<Point, bool>>{
             {{2, 4}, true}, {{11, 19}, true}, {{5, 10}, true}, {{1, 4}, false}, {{2, 3}, false}, {{12, 10}, false},
             {{30, 40}, false}}) {
        Boolean value = 0;
        ASSERT_EQ(ImageCodecHitTestData(d, desc, *data, GetHandleSize(data), where, &value), kErrNone);
        EXPECT_EQ(value != 0, hit) << where.v << "," << where.h;
    }
    CloseComponent(d);
    DisposeRgn(mask);
    DisposeHandle(desc);
    DisposeHandle(data);
    KillPicture(picture);
}

namespace {

// A picture of one compressed image: 'raw ', 2 x 2 pixels of 32 bits.
std::vector<UInt8> PictureWithCompressedImage(const std::vector<UInt8>& pixels) {
    const Rect frame{0, 0, 2, 2};
    pict::Builder b(frame);
    b.Op(0x8200);
    // The length counts what follows it: the fields written below take 2 + 36 + 4 + 8 + 2 + 8 + 4
    // + 4 = 68 bytes, then come the 86 bytes of the description and the pixels. A field added or
    // dropped must change the 68 too.
    b.U32(static_cast<uint32_t>(68 + 86 + pixels.size()));
    b.U16(0);
    // An identity matrix: its last entry is 1.0 with 30 fraction bits, the others have 16.
    for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) b.U32(v);
    b.U32(0);
    b.R(Rect{0, 0, 0, 0});
    b.U16(0);
    b.R(frame);
    b.U32(0);
    b.U32(0);
    std::vector<UInt8> desc(86, 0);
    // The description's numbers are big-endian and the values small, so setting a field's low byte
    // is enough. That limits the pixels to 255 bytes, as their count has to fit in the one byte at
    // 47. The resolution's whole part has its low byte at 37 and 41, 0x48 being 72.
    desc[3] = 86;
    std::memcpy(desc.data() + 4, "raw ", 4);
    desc[33] = 2;
    desc[35] = 2;
    desc[37] = 0x48;
    desc[41] = 0x48;
    desc[47] = static_cast<UInt8>(pixels.size());
    desc[49] = 1;
    desc[83] = 32;
    desc[84] = desc[85] = 0xFF;
    b.Raw(desc);
    b.Raw(pixels);
    return b.Finish();
}

}  // namespace

TEST(SpriteRecompression, ExtractCompressDataGivesThePicturesFirstImage) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::vector<UInt8> pixels = {0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12};
    const std::vector<UInt8> bytes = PictureWithCompressedImage(pixels);
    Handle h = nullptr;
    // The handle gets a copy of the bytes and is then used as a picture, so the vector can't be
    // affected by what is done to it.
    ASSERT_EQ(PtrToHand(bytes.data(), &h, static_cast<Size>(bytes.size())), kErrNone);
    auto picture = reinterpret_cast<PicHandle>(h);
    Handle data = nullptr;
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(ExtractCompressData(picture, &data, &desc), kErrNone);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(HandleBytes(data), pixels);
    EXPECT_EQ(GetHandleSize(desc), 86);
    EXPECT_EQ(LoadBE32(*desc + 4), FourCC("raw "));
    DisposeHandle(data);
    DisposeHandle(desc);

    // The compressed image recompressed keeps its pixels.
    ImageDescriptionHandle rawDesc = nullptr;
    Handle raw = nullptr;
    // Extracted again because the first pair has been disposed of; each call gives handles that
    // the caller must release.
    ASSERT_EQ(ExtractCompressData(picture, &raw, &rawDesc), kErrNone);
    ImageDescriptionHandle outDesc = nullptr;
    Handle out = nullptr;
    ASSERT_EQ(RecompressCompressedImageWithTransparency(rawDesc, raw, nullptr, nullptr, &outDesc, &out), kErrNone);
    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(outDesc, &f), kErrNone);
    EXPECT_EQ(f.width, 2);
    EXPECT_EQ(f.height, 2);
    DisposeHandle(rawDesc);
    DisposeHandle(raw);
    DisposeHandle(outDesc);
    DisposeHandle(out);

    // A picture without one gives nothing.
    const std::vector<UInt8> empty = pict::Builder(Rect{0, 0, 2, 2}).Finish();
    Handle e = nullptr;
    ASSERT_EQ(PtrToHand(empty.data(), &e, static_cast<Size>(empty.size())), kErrNone);
    // Both variables still hold the handles disposed of above, so null afterwards shows that they
    // are written even when the picture has no image. The call reports success, so a caller must
    // test the handles and not just the status.
    ASSERT_EQ(ExtractCompressData(reinterpret_cast<PicHandle>(e), &data, &desc), kErrNone);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(desc, nullptr);
    DisposeHandle(e);
    KillPicture(picture);
}

// Picture files of 512 bytes or less hold no picture; the file is closed on every path.
TEST(SpriteRecompression, PictureFilesTooShortAreRefused) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    // 512 is the boundary: a file that is all header and no picture.
    for (const size_t size : {0u, 100u, 512u}) {
        SCOPED_TRACE(size);
        const std::string path = dir.Join("short" + std::to_string(size) + ".pict");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::vector<UInt8> zeros(size, 0);
        // An empty vector's data may be null, so nothing is written for size 0; the file still
        // exists, which SpecOf needs.
        if (size) std::fwrite(zeros.data(), 1, size, f);
        std::fclose(f);
        const FSSpec spec = SpecOf(path);
        ImageDescriptionHandle desc = nullptr;
        Handle data = nullptr;
        EXPECT_EQ(RecompressPictureFileWithTransparency(&spec, nullptr, nullptr, &desc, &data), kErrParam);
        EXPECT_EQ(desc, nullptr);
        EXPECT_EQ(data, nullptr);
    }
    ImageDescriptionHandle desc = nullptr;
    Handle data = nullptr;
    // With no drawing procedure there is nothing to compress, and the call is refused before it
    // has any use for the other arguments.
    EXPECT_EQ(RecompressWithTransparencyFromProc(nullptr, nullptr, false, nullptr, nullptr, &desc, &data), kErrParam);
}

TEST(SpriteEndianUtils, OnlyTheColourTableRuleActs) {
    Handle d = Description(FourCC("raw "), 2, 2);
    // In an image description, 0 as the colour table ID says that a table is stored with it. These
    // 86 bytes have no room for one, so the ID must be turned into -1, no table.
    StoreBE16(*d + kIDClutID, 0);
    EndianUtils_ImageDescription_NtoB(d);
    EXPECT_EQ(LoadBE16(*d + kIDClutID), 0xFFFF);
    StoreBE16(*d + kIDClutID, 0);
    // Four bytes longer, the description has something after its fixed fields, and the same 0 is
    // left as it is.
    SetHandleSize(d, 90);
    EndianUtils_ImageDescription_BtoN(d);
    EXPECT_EQ(LoadBE16(*d + kIDClutID), 0);
    DisposeHandle(d);
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    EndianUtils_MatrixRecord_NtoB(&m);
    // The matrix and the float come back unchanged: these functions don't swap bytes, so a caller
    // mustn't count on them for stored data.
    EXPECT_EQ(m.matrix[0][0], 0x10000);
    float v = 1.5f;
    EndianUtils_Float_NtoB(&v);
    EXPECT_EQ(v, 1.5f);
}

// A 'PICT' resource recompressed and added as a shared image; a missing one is -192.
TEST(SpriteSamples, PictureResourcesBecomeSharedImages) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Container sample;
    EXPECT_EQ(AddPICTImageToKeyFrameSample(sample.c, 300, nullptr, 1, nullptr, nullptr), kErrResNotFound);
    ScopedTempDir dir;
    const std::string path = dir.Join("pictures.rsrc");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty file is enough here; it only has to exist for SpecOf, and the resource file is made
    // from that spec afterwards.
    std::fclose(f);
    const FSSpec spec = SpecOf(path);
    FSpCreateResFile(&spec, 0, 0, 0);
    // Creating a resource file or adding a resource returns no status, so the error is asked for
    // right after the call, before another one replaces it.
    ASSERT_EQ(ResError(), kErrNone);
    const SInt16 ref = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_NE(ref, kResFileNotOpened);
    PicHandle picture = PictureOf(TestDataPath("/sprites/sprite.pict"));
    ASSERT_NE(picture, nullptr);
    // From here the handle belongs to the open resource file, which releases it when closed. That
    // is why this test, unlike the others, doesn't call KillPicture. The name is an empty Pascal
    // string.
    AddResource(reinterpret_cast<Handle>(picture), FourCC("PICT"), 300, reinterpret_cast<ConstStringPtr>("\0"));
    ASSERT_EQ(ResError(), kErrNone);
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    // The picture becomes image 4 of a sample that has no others, so an index needn't follow on
    // from existing ones.
    ASSERT_EQ(AddPICTImageToKeyFrameSample(sample.c, 300, &white, 4, nullptr, reinterpret_cast<ConstStringPtr>("\x01p")),
              kErrNone);
    // The file is closed before the image is read back, which shows that the sample holds its own
    // copy and doesn't depend on the resource.
    CloseResFile(ref);
    Handle desc = NewHandle(0);
    ASSERT_EQ(GetImageDescription(sample.c, Images(sample.c), 4, desc), kErrNone);
    ImageDescriptionFields fields{};
    ASSERT_EQ(GetImageDescriptionFields(desc, &fields), kErrNone);
    EXPECT_EQ(fields.cType, FourCC("rle "));
    EXPECT_EQ(fields.width, 48);
    EXPECT_EQ(fields.height, 32);
    DisposeHandle(desc);
}
