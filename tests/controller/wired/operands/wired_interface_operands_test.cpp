// Operands and targets over the Flash media and panorama interfaces, on their doubles: Flash
// objects by ID through FlashMediaIDToRefCon, the Flash variable operand (9216) as text and as a
// number, and the panorama operands (4096-4104) read from the view the services give for the
// target track and this controller; without a handler or services they answer as before.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/core/endian.h"
#include "host/interfaces/flashmedia_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/panorama_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/flash_media_double.h"
#include "tests/support/panorama_double.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

constexpr OSType kParm = FourCC("parm");

// The text goes in as bare bytes, with no terminator and no length byte, so the leaf's size is the
// only thing that bounds the string; an empty string gives an empty leaf.
WAtom TextParm(SInt32 index, const std::string& s) {
    return WLeaf(kParm, std::vector<uint8_t>(s.begin(), s.end()), index);
}
// The index counts from 1 in movie order, so Target(2) names the same track as
// GetMovieIndTrack(movie, 2), which the panorama test relies on.
WAtom Target(SInt32 trackIndex) {
    return WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(static_cast<uint32_t>(trackIndex)))});
}
// Wraps the operand as 'expr' { 'oprn' { code { parts } } }; the parts are the operand's own
// children, such as its target and its parameters.
WAtom OperandExpr(OSType code, std::vector<WAtom> parts = {}) {
    return WOperandExpr(WNode(FourCC("oprn"), {WNode(code, std::move(parts))}));
}

// Track 1: a Flash track of one 10-second sample; track 2: a video track. The panorama services
// (when a test makes them) exist before the controller opens, which asks Gestalt 'vyvr'.
class InterfaceOperands : public ::testing::Test {
  protected:
    // Each test calls this itself rather than through SetUp, because the choice of panorama
    // services has to be made before OpenStandardController runs. It leaves the movie, the
    // controller and the controller's storage in the fixture for Eval and FlashTarget to use.
    void Open(bool panorama) {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        if (panorama) vr.emplace();
        ASSERT_EQ(kErrNone, VYNewFileURLDataRef(dir.Join("flash.mov").c_str(), &ref));
        ASSERT_EQ(kErrNone, CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage,
                                               &movie));
        Track t = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
        Media m = NewTrackMedia(t, FlashMediaDouble::kMediaType, 600, ref, FourCC("url "));
        ASSERT_NE(nullptr, m);
        ASSERT_EQ(kErrNone, BeginMediaEdits(m));
        // The description is the bare 16-byte header: its own size at offset 0 and the media type
        // at offset 4, both big-endian; the cleared handle leaves the rest zero.
        Handle desc = NewHandleClear(16);
        StoreBE32(*desc, 16);
        StoreBE32(*desc + 4, FlashMediaDouble::kMediaType);
        Handle data = NewHandleClear(4);
        // The media's time scale is 600, so a duration of 6000 is 6000 / 600 = 10 seconds. The
        // sample's four bytes are zero, as the tests read everything from the double and not from
        // the sample.
        ASSERT_EQ(kErrNone, AddMediaSample(m, data, 0, 4, 6000, desc, 1, 0, nullptr));
        ASSERT_EQ(kErrNone, EndMediaEdits(m));
        ASSERT_EQ(kErrNone, InsertMediaIntoTrack(t, 0, 0, 6000, 0x10000));
        DisposeHandle(desc);
        DisposeHandle(data);
        // The second track has media but no samples. It is the target for the cases that need a
        // track without Flash calls, and for the panorama operands.
        Track video = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
        ASSERT_NE(nullptr, NewTrackMedia(video, FourCC("vide"), 600, nullptr, 0));
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
    }
    // Goes from user to used: the controller before its movie, the movie before the storage it was
    // created in. The checks cover an Open that stopped partway. The doubles and the directory are
    // members, so they are still alive while this runs.
    void TearDown() override {
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
        if (storage) CloseMovieStorage(storage);
        DisposeHandle(ref);
    }
    // Evaluates one expression in a container of its own and gives back the engine's status. The
    // result starts at 12345, so an evaluation that succeeds without writing a number cannot pass
    // for an expected 0. A text is requested only when the caller gives a string to receive it.
    VYStatus Eval(const WAtom& expr, float* v, SInt32 type = kWiredTypeFloat, std::string* text = nullptr) {
        VYAtomContainer c = WBuild({expr});
        *v = 12345.0f;
        Handle h = nullptr;
        const VYStatus err = evaluateExpression(r, c, WFind(c, {expr.type}), v, type, text ? &h : nullptr);
        if (text) {
            text->clear();
            // The copy ends at the first zero byte or at the handle's size, whichever comes first,
            // so the text need not be terminated. With no handle the string stays empty.
            if (h) text->assign(*h, strnlen(*h, static_cast<size_t>(GetHandleSize(h))));
            DisposeHandle(h);
        }
        VYDisposeAtomContainer(c);
        return err;
    }
    // Resolves the designators against track 1, the Flash track, whatever they contain. The result
    // is a plain value, so the container can go before it is returned.
    RefConType FlashTarget(std::vector<WAtom> designators) {
        VYAtomContainer c = WBuild({WNode(FourCC("targ"), std::move(designators))});
        const RefConType ref =
            resolveFlashTarget(r, c, WFind(c, {FourCC("targ")}), GetMovieIndTrack(movie, 1));
        VYDisposeAtomContainer(c);
        return ref;
    }

    FlashMediaDouble flash;
    // Empty unless Open(true) filled it, so only a test that opened with panorama may dereference
    // it.
    std::optional<PanoramaDouble> vr;
    ScopedTempDir dir;
    Handle ref = nullptr;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
};

TEST_F(InterfaceOperands, FlashObjectsByIDThroughTheHandler) {
    Open(false);
    flash.objects[7] = 0x7007;
    struct Case {
        const char* what;
        std::vector<WAtom> designators;
        RefConType expected;
        std::optional<SInt32> askedID;  // the ID the handler was asked for, none when not asked
    };
    // Two kinds of 0 are told apart here: ID 8 reaches the handler, which has no such object,
    // while ID 0 and a name never get that far. For 0x30007 the handler is asked with the whole
    // number and still finds object 7, so the narrowing to 16 bits happens on its side and not in
    // the engine.
    const std::vector<Case> cases = {
        {"an ID of four bytes", {WLeaf(FourCC("obid"), WBE32(7))}, 0x7007, 7},
        {"an ID from an expression, rounded", {WNode(FourCC("obid"), {WOperandExpr(WConst(6.5f))})}, 0x7007, 7},
        {"the handler takes the tag from the low 16 bits", {WLeaf(FourCC("obid"), WBE32(0x30007))}, 0x7007, 0x30007},
        {"an ID the movie has no object for", {WLeaf(FourCC("obid"), WBE32(8))}, 0, 8},
        {"ID 0 is not asked", {WLeaf(FourCC("obid"), WBE32(0))}, 0, std::nullopt},
        {"a name has no lookup", {WLeaf(FourCC("obna"), {3, 'b', 't', 'n'})}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is emptied for each case, so the count of one below belongs to this lookup
        // alone.
        flash.calls.clear();
        std::vector<WAtom> d = c.designators;
        EXPECT_EQ(c.expected, FlashTarget(std::move(d)));
        if (c.askedID) {
            ASSERT_EQ(1u, flash.calls.size());
            EXPECT_EQ(kFlashMediaIDToRefConSelect, flash.calls[0].selector);
            EXPECT_EQ(std::vector<SInt32>{*c.askedID}, flash.calls[0].numbers);
        } else {
            EXPECT_TRUE(flash.calls.empty());
        }
    }
    // A track whose handler has no Flash calls names no object.
    VYAtomContainer c = WBuild({WNode(FourCC("targ"), {WLeaf(FourCC("obid"), WBE32(7))})});
    // ID 7 does resolve on track 1, so the 0 here comes from the track and not from the ID.
    EXPECT_EQ(0u, resolveFlashTarget(r, c, WFind(c, {FourCC("targ")}), GetMovieIndTrack(movie, 2)));
    VYDisposeAtomContainer(c);
}

TEST_F(InterfaceOperands, TheFlashVariableFromTheHandler) {
    Open(false);
    flash.hasPlayer = true;
    flash.variables[{"/clip", "score"}] = "42.5 points";
    flash.variables[{"/clip", "word"}] = "hello";
    // Parameter 1 is the clip's path and parameter 2 the variable's name; the track defaults to
    // the Flash one.
    const auto variable = [](const std::string& path, const std::string& name, SInt32 track = 1) {
        return OperandExpr(9216, {Target(track), TextParm(1, path), TextParm(2, name)});
    };
    struct Case {
        const char* what;
        WAtom expr;
        std::string text;
        float number;
    };
    // As a number the text gives its leading part, so "42.5 points" reads as 42.5 and "hello" as
    // 0. A missing variable and a track without Flash calls are not errors: both give empty text
    // and 0 with a good status.
    const std::vector<Case> cases = {
        {"a number with a tail", variable("/clip", "score"), "42.5 points", 42.5f},
        {"a word reads as 0", variable("/clip", "word"), "hello", 0.0f},
        {"a variable the clip does not have", variable("/clip", "none"), "", 0.0f},
        {"a track without the Flash calls", variable("/clip", "score", 2), "", 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        float v = 0.0f;
        // The same expression is evaluated twice, first for its text and then for its number,
        // since the requested type decides the conversion.
        ASSERT_EQ(kErrNone, Eval(c.expr, &v, kWiredTypeText, &text));
        EXPECT_EQ(c.text, text);
        ASSERT_EQ(kErrNone, Eval(c.expr, &v));
        EXPECT_FLOAT_EQ(c.number, v);
    }
    // The handler was asked with the texts as given.
    flash.calls.clear();
    float v = 0.0f;
    ASSERT_EQ(kErrNone, Eval(variable("/clip/inner", "x"), &v));
    ASSERT_EQ(1u, flash.calls.size());
    EXPECT_EQ(kFlashMediaGetFlashVariableSelect, flash.calls[0].selector);
    EXPECT_EQ((std::vector<std::string>{"/clip/inner", "x"}), flash.calls[0].texts);
    // Without a player the handler fails: the empty text, as without a handler.
    flash.hasPlayer = false;
    std::string text = "x";
    // The double still holds "word", so the empty text can only come from the missing player.
    ASSERT_EQ(kErrNone, Eval(variable("/clip", "word"), &v, kWiredTypeText, &text));
    EXPECT_EQ("", text);
    // A variable as a text parameter's child reads through the same operand.
    flash.hasPlayer = true;
    // Here the variable's node sits directly under the parameter, with no 'expr' or 'oprn' around
    // it, but has the same target and two text parameters as the operand.
    VYAtomContainer c = WBuild({WNode(FourCC("actn"), {WNode(kParm, {WNode(kWiredFlashVariableText,
                                                                          {Target(1), TextParm(1, "/clip"),
                                                                           TextParm(2, "word")})})})});
    // Short text is a length byte followed by the characters, so 256 bytes hold the longest one, 1
    // + 255.
    UInt8 shortText[256] = {};
    ASSERT_EQ(kErrNone, fetchParameterAs(r, c, WFind(c, {FourCC("actn")}), 1, kWiredTypeShortText, 0, nullptr, nullptr,
                                         nullptr, shortText, false));
    EXPECT_EQ("hello", std::string(reinterpret_cast<const char*>(shortText + 1), shortText[0]));
    VYDisposeAtomContainer(c);
}

TEST_F(InterfaceOperands, PanoramaOperandsFromTheView) {
    Open(true);
    ASSERT_TRUE(r->vrPresent);
    vr->pan = 123.5f;
    vr->tilt = -12.25f;
    vr->fieldOfView = 60;
    // The top bit is set on purpose: read as unsigned the node is about 2147483649, while a signed
    // reading would come out negative.
    vr->node = 0x80000001u;
    vr->flag512 = true;
    vr->pair260[0] = 1.5f;
    vr->pair260[1] = -2.75f;
    // Tests the same for 16 bits: 0xFFFE must read as 65534 and not -2. State 6 is left unset and
    // is expected to read as 0.
    vr->viewStates[5] = 0xFFFE;
    struct Case {
        OSType code;
        std::vector<WAtom> parms;
        float expected;
    };
    const std::vector<Case> cases = {
        {4096, {}, 123.5f},
        {4097, {}, -12.25f},
        {4098, {}, 60.0f},
        {4099, {}, static_cast<float>(0x80000001u)},
        {4100, {}, 1.0f},
        {4101, {}, 1.5f},
        {4102, {}, -2.75f},
        {4103, {}, 1.0f},
        {4104, {WLeaf(kParm, WBE32(5), 1)}, 65534.0f},
        {4104, {WLeaf(kParm, WBE32(6), 1)}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The target comes first among the operand's children and the case's own parameters follow
        // it.
        std::vector<WAtom> parts{Target(2)};
        for (const WAtom& p : c.parms) parts.push_back(p);
        // Both records are cleared for each case, so pointers left by the previous one cannot
        // satisfy the checks below.
        vr->askedTrack = nullptr;
        vr->askedController = nullptr;
        float v = 0.0f;
        ASSERT_EQ(kErrNone, Eval(OperandExpr(c.code, std::move(parts)), &v));
        EXPECT_FLOAT_EQ(c.expected, v);
        // The view was asked for the target track and this controller.
        EXPECT_EQ(GetMovieIndTrack(movie, 2), vr->askedTrack);
        EXPECT_EQ(mc, vr->askedController);
    }
    // The services refusing the view: their status.
    vr->instanceStatus = -2003;
    float v = 0.0f;
    EXPECT_EQ(-2003, Eval(OperandExpr(4096, {Target(2)}), &v));
    // Marked present but no services: -2003 as before.
    vr.reset();
    // From here vr is empty and must not be dereferenced, though the controller opened with it is
    // still in use until TearDown.
    EXPECT_EQ(kErrCantFindHandler, Eval(OperandExpr(4096, {Target(2)}), &v));
}

}  // namespace
