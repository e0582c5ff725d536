// vistrel control: a movie played under an invisible controller on the hand clock, with the
// actions its notification procedure hears.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/core/fourcc.h"
#include "host/icm/image_description.h"
#include "host/interfaces/textmedia_types.h"
#include "host/interfaces/wired_actions.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "smil/sprites/sprite_builders.h"
#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_sample_bytes.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"
#include "tests/support/wired_builders.h"
#include "tests/support/xvfb_server.h"

namespace {

TEST(ControlTool, PlaysToTheEndAndHearsItOnce) {
    const ToolRun run = RunVistrel("control " + ShellQuoted(TestDataPath("/video/raw10.mov")));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("heard 8 1 0x2 0\n"), std::string::npos) << run.out;
    const size_t end = run.out.find("heard 86 0 0x2 1000\n");
    EXPECT_NE(end, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("heard 86", end + 1), std::string::npos);  // once
    EXPECT_NE(run.out.find("time 1000 of 1000\n"), std::string::npos);
}

TEST(ControlTool, ScriptOfActionsTicksAndIdles) {
    ScopedTempDir dir;
    const std::string script = dir.Join("steps.txt");
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("action 21 1  # looping\naction 8 65536\nticks 90\naction 8 0\naction 18 -2\nidle 3\n", f);
    std::fclose(f);
    const ToolRun run =
        RunVistrel("control " + ShellQuoted(TestDataPath("/video/raw10.mov")) + " --script " + ShellQuoted(script));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("action 21 1 -> 0 0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("heard 12 "), std::string::npos);  // the loop went round
    EXPECT_EQ(run.out.find("heard 86"), std::string::npos);   // a looping movie has no end
    // 1.5 s of a looping 1 s movie, stopped, then two frames back.
    const size_t at = run.out.find("action 8 0 -> 0 ");
    ASSERT_NE(at, std::string::npos);
    const int stopped = std::stoi(run.out.substr(at + 16));
    EXPECT_GE(stopped, 400);
    EXPECT_LE(stopped, 600);
    EXPECT_NE(run.out.find("action 18 -2 -> 0 " + std::to_string(((stopped - 1) / 100 - 1) * 100) + "\n"), std::string::npos)
        << run.out;

    std::FILE* bad = std::fopen(script.c_str(), "w");
    std::fputs("jump 3\n", bad);
    std::fclose(bad);
    const ToolRun refused = RunVistrel(
        "control " + ShellQuoted(TestDataPath("/video/raw10.mov")) + " --script " + ShellQuoted(script), true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("line 1: unknown step \"jump 3\""), std::string::npos) << refused.out;
}

// Each action that takes a record gets the one the script's words make (a time in the movie's scale,
// a time and a rate, room for an answer, which is printed), and the heard lines print what the
// records hold, never an address; an action taking a record no words give is refused by name (a
// time once went in as the record's address and crashed the tool).
TEST(ControlTool, ScriptActionsTakingRecords) {
    ScopedTempDir dir;
    const std::string script = dir.Join("steps.txt");
    const struct {
        const char* name;
        const char* steps;
        int status;
        std::vector<std::string> lines;  // each in the output (standard error's after a refusal)
    } cases[] = {
        {"go to a time", "action 12 400\n", 0, {"heard 12 400/1000 0x2 400\n", "action 12 400 -> 0 400\n"}},
        {"a selection set and read back", "action 29 200\naction 30 300\naction 53 0\naction 54 0\n", 0,
         {"heard 29 200/1000 0x2 0\n", "heard 30 300/1000 0x2 0\n", "action 53 0 -> 1 0 answer 200/1000\n",
          "action 54 0 -> 1 0 answer 300/1000\n"}},
        {"go to a time and play", "action 79 700 65536\nticks 6\naction 42 0\n", 0,
         {"heard 79 700,65536 0x2 700\n", "action 42 0 -> 0 ", " answer 65536\n"}},
        {"answers", "action 21 1\naction 22 0\naction 15 0\naction 88 0\n", 0,
         {"action 22 0 -> 0 0 answer 1\n", "action 15 0 -> 0 0 answer 256\n", "action 88 0 -> 0 0 answer none\n"}},
        {"a draw with no window", "action 2 0\n", 0, {"action 2 0 -> "}},
        {"a pointer given as a number", "action 2 12345\n", 1,
         {"line 1: action 2 (draw) takes a pointer: a script gives only 0 (none)"}},
        {"an event record", "action 12 100\naction 5 4000\n", 1,
         {"line 2: action 5 (mouse down) takes a record a script cannot give"}},
        {"a status string record", "action 69 1\n", 1,
         {"line 1: action 69 (show status string) takes a record a script cannot give"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(script, c.steps));
        const ToolRun run = RunVistrel(
            "control " + ShellQuoted(TestDataPath("/video/raw10.mov")) + " --script " + ShellQuoted(script),
            c.status != 0);
        EXPECT_EQ(run.status, c.status) << run.out;
        for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
        if (c.status == 0) {
            EXPECT_NE(run.out.find("heard 95 record 0x2 0\n"), std::string::npos) << run.out;
        }
    }
}

// Events: a click on the slider scrubs the movie there, space plays, period stops, shift-right steps
// and extends the selection, a suspend event suspends; each event's answer is printed.
TEST(ControlTool, ScriptOfEvents) {
    ScopedTempDir dir;
    const std::string script = dir.Join("events.txt");
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("action 32 1  # keys on\ndown 40 56\npoll 2\nup\nkey space\nticks 6\nkey .\nkey right shift\n"
               "event 15 16777216\nupdate\n",
               f);
    std::fclose(f);
    const ToolRun run =
        RunVistrel("control " + ShellQuoted(TestDataPath("/video/raw10.mov")) + " --script " + ShellQuoted(script));
    ASSERT_EQ(run.status, 0) << run.out;
    const size_t click = run.out.find("event 1 -> 1 ");
    ASSERT_NE(click, std::string::npos) << run.out;
    EXPECT_NE(run.out.rfind("heard 12 ", click), std::string::npos);  // the scrub went to the pointer
    const size_t space = run.out.find("event 3 -> 1 ", click);
    ASSERT_NE(space, std::string::npos);
    EXPECT_NE(run.out.find("heard 55 65536 0x2", click), std::string::npos);
    EXPECT_NE(run.out.find("heard 18 1 0x2", space), std::string::npos);
    EXPECT_NE(run.out.find("heard 46 0 0x2"), std::string::npos);
    EXPECT_NE(run.out.find("event 15 -> 0 "), std::string::npos);
    EXPECT_NE(run.out.find("event 6 -> "), std::string::npos);

    std::FILE* bad = std::fopen(script.c_str(), "w");
    std::fputs("key nothing\n", bad);
    std::fclose(bad);
    const ToolRun refused = RunVistrel(
        "control " + ShellQuoted(TestDataPath("/video/raw10.mov")) + " --script " + ShellQuoted(script), true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("line 1: bad key \"key nothing\""), std::string::npos) << refused.out;
}

// The controller's part of a run: from the end of the first play on, the actions a click and a key
// send (5, 6, 8, 12, 55, 97) and each event's answer, in order.
std::vector<std::string> InputActions(const std::string& out) {
    std::vector<std::string> got;
    std::istringstream lines(out.substr(std::min(out.size(), out.find("heard 86 "))));
    std::string line, lastPlay, lastPreroll;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        int code = 0;
        words >> kind >> code;
        if (kind == "event") {
            std::string arrow, answer;
            words >> arrow >> answer;
            got.push_back("event " + std::to_string(code) + " " + answer);
        } else if (kind == "heard" && (code == 5 || code == 6 || code == 8 || code == 12 || code == 55 || code == 97)) {
            std::string param;
            words >> param;
            // A play at the rate already asked for is the one the idle time starts when the pre-preroll
            // ends, on the host's callback thread: during the click or after it.
            if (code == 8 || code == 55) {
                std::string& last = code == 8 ? lastPlay : lastPreroll;
                if (param == last) continue;
                last = param;
            }
            // Parameters that are values (rates); the others are addresses.
            got.push_back("heard " + std::to_string(code) + (code == 8 || code == 55 ? " " + param : ""));
        }
    }
    return got;
}

// Under Xvfb, xdotool's click on the play button and its space key into the window of
// `--window` give the actions the scripted road gives.
TEST(ControlTool, RealClicksAndKeysGiveTheScriptedActions) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the tool is not built");
    REQUIRE_OR_SKIP(XvfbAvailable(), "no Xvfb on the PATH");
    REQUIRE_OR_SKIP(std::system("command -v xdotool >/dev/null 2>&1") == 0, "no xdotool on the PATH");
    const std::string movie = ShellQuoted(TestDataPath("/video/raw10.mov"));
    ScopedTempDir dir;
    // The scripted road: keys on (as --window has them), played to the end, then the play button
    // (window point 10 57), time for its pre-preroll to end and the play to start, and space.
    const std::string script = dir.Join("steps.txt");
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("action 32 1\naction 8 1\nticks 70\ndown 10 57\nup\nticks 12\nkey space\nkeyup space\n", f);
    std::fclose(f);
    const ToolRun scripted = RunVistrel("control " + movie + " --script " + ShellQuoted(script));
    ASSERT_EQ(0, scripted.status) << scripted.out;
    const std::vector<std::string> want = InputActions(scripted.out);
    ASSERT_FALSE(want.empty()) << scripted.out;

    XvfbServer server;
    ASSERT_TRUE(server.ok());
    const std::string out = dir.Join("out.txt"), pidFile = dir.Join("pid");
    ASSERT_EQ(0, std::system((ShellQuoted(VistrelToolPath()) + " --display " + server.display() + " control " + movie +
                              " --window > " + ShellQuoted(out) + " 2>&1 & echo $! > " + ShellQuoted(pidFile))
                                 .c_str()));
    auto read = [&]() {
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto waitFor = [&](const std::string& what) {
        for (int i = 0; i < 500; ++i) {
            if (read().find(what) != std::string::npos) return true;
            usleep(10000);
        }
        return false;
    };
    const bool ended = waitFor("heard 86 ");
    const std::string xdo = "DISPLAY=" + server.display() + " xdotool ";
    // The window's content lies at (40, 60) on the screen.
    if (ended) std::system((xdo + "mousemove 50 117 click 1").c_str());
    const bool clicked = ended && waitFor("event 1 -> ");
    usleep(200000);  // the play begins once its pre-preroll ends
    if (clicked) std::system((xdo + "key space").c_str());
    const bool keyed = clicked && waitFor("event 4 -> ");
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    if (pid > 0) kill(pid, SIGTERM);
    ASSERT_TRUE(keyed) << read();
    EXPECT_EQ(want, InputActions(read())) << read();
}

// A movie file of one text track whose sample carries hypertext: when the text handler first
// prepares it, it tells the movie's controller with the movie-changed wired action (0x40D).
void WriteHypertextMovie(const std::string& path) {
    using namespace vistrel::test::textbytes;
    ASSERT_EQ(kErrNone, VistrelInitialize());
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone,
              CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie));
    SetMovieTimeScale(movie, 600);
    Track track = NewMovieTrack(movie, 160 << 16, 48 << 16, 0);
    Media media = NewTrackMedia(track, FourCC("text"), 600, ref, FourCC("url "));
    DisposeHandle(ref);
    ASSERT_EQ(kErrNone, BeginMediaEdits(media));
    Handle description = NewHandleClear(60);
    StoreBE32(*description, 60);
    StoreBE32(*description + kTextDescFormat, kTextDescriptionFormat);
    StoreBE16(*description + 14, 1);
    // One hypertext item over characters 0 to 4.
    VYAtomContainer c = nullptr;
    ASSERT_EQ(kErrNone, VYNewAtomContainer(&c));
    VYAtom wtxt = 0, item = 0;
    UInt8 be[4];
    VYInsertChild(c, kParentAtomIsContainer, kTextAtomWiredText, 1, 0, 0, nullptr, &wtxt);
    VYInsertChild(c, wtxt, kWiredTextItem, 1, 0, 0, nullptr, &item);
    StoreBE32(be, 0);
    VYInsertChild(c, item, kWiredTextStart, 1, 0, 4, be, nullptr);
    StoreBE32(be, 4);
    VYInsertChild(c, item, kWiredTextEnd, 1, 0, 4, be, nullptr);
    Bytes atoms;
    PutAtom(atoms, kTextAtomWiredText, Bytes(*c, *c + GetHandleSize(c)));
    VYDisposeAtomContainer(c);
    Handle sample = HandleOf(Sample("Links here", atoms));
    ASSERT_EQ(kErrNone, AddMediaSample(media, sample, 0, static_cast<UInt32>(GetHandleSize(sample)), 600, description,
                                       1, 0, nullptr));
    DisposeHandle(sample);
    DisposeHandle(description);
    ASSERT_EQ(kErrNone, EndMediaEdits(media));
    ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, 600, 0x10000));
    ASSERT_EQ(kErrNone, AddMovieToStorage(movie, storage));
    ASSERT_EQ(kErrNone, CloseMovieStorage(storage));
    DisposeMovie(movie);
}

TEST(ControlTool, WiredPrintsALineForEachActionExecuted) {
    ScopedTempDir dir;
    const std::string movie = dir.Join("hypertext.mov");
    ASSERT_NO_FATAL_FAILURE(WriteHypertextMovie(movie));
    const ToolRun run = RunVistrel("control " + ShellQuoted(movie) + " --wired");
    ASSERT_EQ(run.status, 0) << run.out;
    // Code, family, target track (none), status.
    EXPECT_NE(run.out.find("wired 0x40d movie 0 0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("time 600 of 600\n"), std::string::npos) << run.out;
    const ToolRun quiet = RunVistrel("control " + ShellQuoted(movie));
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("wired "), std::string::npos) << quiet.out;
}

// A sprite movie file (one 48x32 sprite at (10, 10)) with wired actions on: a click on the sprite
// runs the actions.
void WriteClickActionsMovie(const std::string& path, const std::vector<vistrel::test::WAtom>& actions) {
    using namespace vistrel::test;
    ASSERT_EQ(kErrNone, VistrelInitialize());
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone,
              CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie));
    Track track = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
    Media media = NewTrackMedia(track, FourCC("sprt"), 600, ref, FourCC("url "));
    DisposeHandle(ref);
    VYAtomContainer properties = nullptr;
    ASSERT_EQ(kErrNone, VYNewAtomContainer(&properties));
    const UInt8 on = 1;
    VYInsertChild(properties, kParentAtomIsContainer, 105, 1, 0, 1, &on, nullptr);  // the track has actions
    ASSERT_EQ(kErrNone, SetMediaPropertyAtom(media, properties));
    VYDisposeAtomContainer(properties);
    ASSERT_EQ(kErrNone, BeginMediaEdits(media));
    std::ifstream in(TestDataPath("/sprites/a.rgb"), std::ios::binary);
    const std::vector<uint8_t> pixels{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(pixels.size(), 48u * 32 * 3);
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = 48;
    f.height = 32;
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(pixels.size());
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(kErrNone, NewImageDescription(f, &desc));
    VYAtomContainer key = nullptr;
    VYNewAtomContainer(&key);
    ASSERT_EQ(kErrNone, AddCompressedImageToKeyFrameSample(key, desc, static_cast<SInt32>(pixels.size()), pixels.data(),
                                                           1, nullptr, nullptr));
    DisposeHandle(reinterpret_cast<Handle>(desc));
    const SInt16 one = 1, layer = 1;
    const Point at{10, 10};
    VYAtomContainer sprite = nullptr;
    VYNewAtomContainer(&sprite);
    ASSERT_EQ(kErrNone, SetSpriteData(sprite, &at, &one, &layer, &one, nullptr, nullptr, nullptr));
    ASSERT_EQ(kErrNone, AddSpriteToSample(key, sprite, 1));
    VYDisposeAtomContainer(sprite);
    VYAtomContainer click = WBuild({WNode(kWiredEvent, actions, static_cast<SInt32>(kWiredEventClick))});
    ASSERT_NE(click, nullptr);
    const VYAtom at1 = VYFindChildByID(key, kParentAtomIsContainer, FourCC("sprt"), 1, nullptr);
    ASSERT_NE(at1, 0);
    ASSERT_EQ(kErrNone, VYInsertChildren(key, at1, click));
    VYDisposeAtomContainer(click);
    ASSERT_EQ(kErrNone, AddSpriteSampleToMedia(media, key, 600, true, nullptr));
    VYDisposeAtomContainer(key);
    ASSERT_EQ(kErrNone, EndMediaEdits(media));
    ASSERT_EQ(kErrNone, InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000));
    ASSERT_EQ(kErrNone, AddMovieToStorage(movie, storage));
    ASSERT_EQ(kErrNone, CloseMovieStorage(storage));
    DisposeMovie(movie);
}

// Each action's line carries the expressions it evaluated, and only its own: an operand's nested
// expression before the operator that takes it, a lone operand, a text operand, and a conditional's
// test on the conditional's line, not on the line of the action it runs.
TEST(ControlTool, WiredShowsEachActionsOperandsAndResults) {
    using namespace vistrel::test;
    ScopedTempDir dir;
    const std::string movie = dir.Join("click_actions.mov");
    auto action = [](UInt32 code, std::vector<WAtom> parameters) {
        std::vector<WAtom> parts{WLeaf(kWiredActionWhich, WBE32(code))};
        for (size_t i = 0; i < parameters.size(); ++i)
            parts.push_back(WNode(kWiredActionParameter, {parameters[i]}, static_cast<SInt32>(i + 1)));
        return WNode(kWiredAction, parts);
    };
    ASSERT_NO_FATAL_FAILURE(WriteClickActionsMovie(
        movie, {action(kActionMovieSetVolume,
                       {WOperator(FourCC("add "), {WConst(100), WNested(WOperator(FourCC("mult"), {WConst(2), WConst(14)}))})}),
                action(kActionMovieSetVolume, {WOperandExpr(WConst(64))}),
                // A status string of a text operand: the two texts joined (10243).
                action(kActionStatusString,
                       {WOperandExpr(WNode(kWiredOperand, {WNode(10243, {WLeaf(kWiredActionParameter, {'a', 'b'}, 1),
                                                                         WLeaf(kWiredActionParameter, {'c', 'd'}, 2)})})),
                        WOperandExpr(WConst(0))}),
                // A conditional whose test holds: the action it runs has a line (and a text) of its own.
                action(0x1800, {WNode(FourCC("test"), {WOperator(FourCC(">   "), {WConst(3), WConst(2)}),
                                                        WNode(FourCC("list"), {action(kActionMovieGoToBeginning, {})})})})}));
    const std::string script = dir.Join("click.txt");
    std::ofstream(script) << "idle 1\ndown 20 20\nup 20 20\n";  // the sprite drawn once, then clicked
    const ToolRun run = RunVistrel("control " + ShellQuoted(movie) + " --wired --script " + ShellQuoted(script));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("wired 0x400 movie 0 0 expr mult 2 14 -> 28 expr add 100 28 -> 128\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("wired 0x400 movie 0 0 expr 64 -> 64\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("wired 0x1809 system 0 0 expr \"abcd\" expr 0 -> 0\n"), std::string::npos) << run.out;
    const size_t inner = run.out.find("wired 0x405 movie 0 0\n");
    ASSERT_NE(inner, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("wired 0x1800 system 0 0 expr > 3 2 -> 1\n", inner), std::string::npos) << run.out;
}

// A click on a sprite whose action goes to URLs: the tool prints each request the link made of the
// system after the step's lines, once; a movie whose links ask for nothing prints none.
TEST(ControlTool, PrintsTheLaunchRequestsAfterTheActionLines) {
    using namespace vistrel::test;
    ScopedTempDir dir;
    const std::string movie = dir.Join("links.mov");
    auto goTo = [](const std::string& url) {
        return WNode(kWiredAction, {WLeaf(kWiredActionWhich, WBE32(kActionGoToURL)),
                                    WLeaf(kWiredActionParameter, std::vector<uint8_t>(url.begin(), url.end()))});
    };
    ASSERT_NO_FATAL_FAILURE(
        WriteClickActionsMovie(movie, {goTo("http://example.com/a.html"), goTo("<http://example.com/b.mov> T<vistrelplayer>")}));
    const std::string script = dir.Join("click.txt");
    std::ofstream(script) << "idle 1\ndown 20 20\nup 20 20\nidle 1\n";
    const ToolRun run = RunVistrel("control " + ShellQuoted(movie) + " --wired --script " + ShellQuoted(script));
    ASSERT_EQ(run.status, 0) << run.out;
    const size_t event = run.out.find("event 1 -> ");
    ASSERT_NE(event, std::string::npos) << run.out;
    const size_t first = run.out.find("launch default http://example.com/a.html\n", event);
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("launch player http://example.com/b.mov\n", first), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("launch default http://example.com/a.html\n", first + 1), std::string::npos) << run.out;
    const ToolRun quiet = RunVistrel("control " + ShellQuoted(TestDataPath("/video/raw10.mov")));
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("launch "), std::string::npos) << quiet.out;
}

TEST(ControlTool, WindowWithoutADisplayPlaysInRealTimeToTheEnd) {
    const ToolRun run = RunVistrel("control " + ShellQuoted(TestDataPath("/video/raw10.mov")) + " --window");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("heard 86 0 0x2 1000\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("time 1000 of 1000\n"), std::string::npos);
    const ToolRun both = RunVistrel(
        "control " + ShellQuoted(TestDataPath("/video/raw10.mov")) + " --window --script /dev/null", true);
    EXPECT_EQ(both.status, 2);  // a usage error
}

TEST(ControlTool, PngOfTheWindowAfterEachStep) {
    ScopedTempDir dir;
    const std::string script = dir.Join("steps.txt");
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("action 8 65536\nticks 10\naction 8 0\n", f);
    std::fclose(f);
    const ToolRun run = RunVistrel("control " + ShellQuoted(TestDataPath("/text/chapters.mov")) + " --script " +
                                   ShellQuoted(script) + " --png " + ShellQuoted(dir.path()));
    ASSERT_EQ(run.status, 0) << run.out;
    auto read = [&](const char* name) {
        std::ifstream in(dir.Join(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string playing = read("step_0001.png"), ticked = read("step_0002.png"), stopped = read("step_0003.png");
    ASSERT_GT(playing.size(), 24u);
    ASSERT_EQ("\x89PNG", playing.substr(0, 4));
    // The 32 x 24 movie with the 16-pixel bar under it.
    auto be32 = [](const std::string& s, size_t at) {
        auto b = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(s[at + i])); };
        return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    };
    EXPECT_EQ(32u, be32(playing, 16));
    EXPECT_EQ(40u, be32(playing, 20));
    EXPECT_FALSE(ticked.empty());
    // Playing shows the pause icon, stopped the play icon.
    EXPECT_NE(playing, stopped);
}

// --png with --window: the same PNGs, read back from the window as shown; headless from its port, on
// an X display (Xvfb) from the X window itself. Compared colour for colour with the plain --png.
TEST(ControlTool, PngFromAShownWindowEqualsThePortsPng) {
    const std::string movie = ShellQuoted(TestDataPath("/text/chapters.mov"));
    ScopedTempDir plain, headless;
    const std::string script = plain.Join("steps.txt");
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("action 8 65536\nticks 10\naction 8 0\n", f);
    std::fclose(f);
    const std::string steps = " --script " + ShellQuoted(script);
    ASSERT_EQ(0, RunVistrel("control " + movie + steps + " --png " + ShellQuoted(plain.path())).status);
    auto same = [&](const std::string& dir) {
        for (const char* name : {"/step_0001.png", "/step_0002.png", "/step_0003.png"}) {
            SCOPED_TRACE(name);
            vistrel::test::RgbaImage want, got;
            ASSERT_TRUE(vistrel::test::ReadPng(plain.path() + name, &want));
            ASSERT_TRUE(vistrel::test::ReadPng(dir + name, &got));
            ASSERT_EQ(want.width, got.width);
            ASSERT_EQ(want.height, got.height);
            int differ = 0;
            for (size_t i = 0; i < want.rgba.size(); i += 4)
                differ += want.rgba[i] != got.rgba[i] || want.rgba[i + 1] != got.rgba[i + 1] ||
                          want.rgba[i + 2] != got.rgba[i + 2];
            EXPECT_EQ(0, differ);
        }
    };
    const ToolRun run = RunVistrel("control " + movie + steps + " --png " + ShellQuoted(headless.path()) + " --window");
    ASSERT_EQ(0, run.status) << run.out;
    same(headless.path());
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the tool is not built");
    REQUIRE_OR_SKIP(XvfbAvailable(), "no Xvfb on the PATH");
    XvfbServer server;
    ASSERT_TRUE(server.ok());
    ScopedTempDir shown;
    const ToolRun onX = RunVistrel("--display " + server.display() + " control " + movie + steps + " --png " +
                                   ShellQuoted(shown.path()) + " --window");
    ASSERT_EQ(0, onX.status) << onX.out;
    same(shown.path());
}

}  // namespace
