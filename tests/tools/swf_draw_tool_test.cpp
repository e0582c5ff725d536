// `vistrel swf --png`: a movie's frames stepped on the headless player with the display list, each
// PNG read back by ffmpeg against yaswfp's decode of the same file (background.txt: the stage, the
// frame count, the SetBackgroundColor colour, the square's bounds and placements), the update's
// rectangles against the square's old and new places, the frames drawn against the recording
// display's (--display), one frame by a seek, and the refusals in words with the status.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

std::string Data(const char* rel) { return std::string(VISTREL_TEST_DATA "/flash/") + rel; }

struct Truth {
    int stage[4] = {};
    int frames = 0;
    uint32_t background = 0;
    uint32_t fill = 0;  // the square's colour
    int bounds[4] = {};
    std::map<int, std::pair<int, int>> placed;  // frame -> translation of depth 1
    int removedAt = -1;
};

Truth ReadTruth() {
    Truth t;
    std::ifstream f(Data("display/background.txt"));
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream w(line);
        std::string op;
        w >> op;
        if (op == "stage") {
            w >> t.stage[0] >> t.stage[1] >> t.stage[2] >> t.stage[3];
        } else if (op == "frames") {
            w >> t.frames;
        } else if (op == "background") {
            std::string hex;
            w >> hex;
            t.background = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
        } else if (op == "fill") {
            std::string hex;
            w >> hex;
            t.fill = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
        } else if (op == "shape") {
            std::string id, word;
            w >> id >> word >> t.bounds[0] >> t.bounds[1] >> t.bounds[2] >> t.bounds[3];
        } else if (op == "frame") {
            int frame = 0;
            std::string what;
            w >> frame >> what;
            if (what == "remove") {
                t.removedAt = frame;
            } else {
                std::string depth, id;
                int x = 0, y = 0;
                w >> depth >> id >> x >> y;
                t.placed[frame] = {x, y};
            }
        }
    }
    return t;
}

struct Rect {
    int x0, y0, x1, y1;
};

// The rectangles of a "frame N rectangles K ..." line.
std::vector<Rect> Rectangles(const std::string& out, int frame) {
    const std::string head = "frame " + std::to_string(frame) + " rectangles ";
    const size_t at = out.find(head);
    if (at == std::string::npos) return {};
    std::istringstream w(out.substr(at + head.size(), out.find('\n', at) - at - head.size()));
    size_t n = 0;
    w >> n;
    std::vector<Rect> rects;
    std::string r;
    while (w >> r) {
        Rect q{};
        if (std::sscanf(r.c_str(), "%d,%d-%d,%d", &q.x0, &q.y0, &q.x1, &q.y1) == 4) rects.push_back(q);
    }
    EXPECT_EQ(rects.size(), n) << out;
    return rects;
}

// Every pixel of the square placed at (tx, ty) twips (scale 1) lies in one of the rectangles.
bool Covers(const std::vector<Rect>& rects, const Truth& t, int tx, int ty) {
    const int x0 = (t.bounds[0] + tx) / 20, x1 = (t.bounds[1] + tx + 19) / 20;
    const int y0 = (t.bounds[2] + ty) / 20, y1 = (t.bounds[3] + ty + 19) / 20;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            bool in = false;
            for (const Rect& r : rects) in = in || (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1);
            if (!in) return false;
        }
    }
    return true;
}

long Area(const std::vector<Rect>& rects) {
    long a = 0;
    for (const Rect& r : rects) a += static_cast<long>(r.x1 - r.x0) * (r.y1 - r.y0);
    return a;
}

TEST(SwfDrawTool, FramesShowTheBackgroundAndRepaintWhereTheSquareWas) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const Truth t = ReadTruth();
    ASSERT_EQ(t.frames, 3);
    const std::string movie = Data("display/background.swf");
    struct Case {
        const char* options;
        double scale;
    };
    for (const Case& c : {Case{"--quality low", 1}, Case{"", 1}, Case{"--quality medium --scale 0.5", 0.5},
                          Case{"--scale 1.55", 1.55}}) {
        ScopedTempDir dir;
        const ToolRun run = RunVistrel("swf " + ShellQuoted(movie) + " --png " + ShellQuoted(dir.path()) + " --dirty " +
                                       c.options);
        ASSERT_EQ(run.status, 0) << c.options << ": " << run.out;
        const int w = static_cast<int>(std::ceil((t.stage[1] - t.stage[0]) * c.scale / 20 - 1e-9));
        const int h = static_cast<int>(std::ceil((t.stage[3] - t.stage[2]) * c.scale / 20 - 1e-9));
        EXPECT_EQ(run.out.find("stage " + std::to_string(w) + " x " + std::to_string(h) + "\n"), 0u) << run.out;
        // All frames read back in one run, in frame order.
        const ToolRun back = RunCommand("ffmpeg -v error -start_number 0 -i " + ShellQuoted(dir.Join("frame-%04d.png")) +
                                        " -f rawvideo -pix_fmt argb -");
        ASSERT_EQ(back.status, 0) << c.options;
        ASSERT_EQ(back.out.size(), static_cast<size_t>(w) * h * 4 * t.frames) << c.options;
        // Each frame: the square's colour inside its place (less a pixel of anti-aliasing at the
        // edge), the background outside it (plus that pixel); the last frame, the background alone.
        size_t wrong = 0;
        for (int f = 0; f < t.frames; ++f) {
            const bool shown = t.removedAt < 0 || f < t.removedAt;
            std::pair<int, int> at{0, 0};
            for (const auto& [pf, xy] : t.placed) {
                if (pf <= f) at = xy;
            }
            const double x0 = (t.bounds[0] + at.first) * c.scale / 20, x1 = (t.bounds[1] + at.first) * c.scale / 20;
            const double y0 = (t.bounds[2] + at.second) * c.scale / 20, y1 = (t.bounds[3] + at.second) * c.scale / 20;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const auto* p = reinterpret_cast<const unsigned char*>(back.out.data()) +
                                    ((static_cast<size_t>(f) * h + y) * w + x) * 4;
                    const uint32_t argb = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
                    const bool inside = shown && x >= x0 + 1 && x + 1 <= x1 - 1 && y >= y0 + 1 && y + 1 <= y1 - 1;
                    const bool outside = !shown || x + 1 <= x0 - 1 || x >= x1 + 1 || y + 1 <= y0 - 1 || y >= y1 + 1;
                    if (inside) wrong += argb != (0xFF000000u | t.fill);
                    if (outside) wrong += argb != (0xFF000000u | t.background);
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << c.options;
        if (c.scale != 1) continue;
        // The first update repaints the whole stage; then the square's old and new places.
        const std::vector<Rect> first = Rectangles(run.out, 0);
        ASSERT_EQ(first.size(), 1u) << run.out;
        EXPECT_EQ(first[0].x0, 0);
        EXPECT_EQ(first[0].y0, 0);
        EXPECT_EQ(first[0].x1, w);
        EXPECT_EQ(first[0].y1, h);
        const std::vector<Rect> moved = Rectangles(run.out, 1);
        EXPECT_TRUE(Covers(moved, t, t.placed.at(0).first, t.placed.at(0).second)) << run.out;
        EXPECT_TRUE(Covers(moved, t, t.placed.at(1).first, t.placed.at(1).second)) << run.out;
        EXPECT_LT(Area(moved), static_cast<long>(w) * h / 4) << run.out;
        ASSERT_EQ(t.removedAt, 2);
        const std::vector<Rect> removed = Rectangles(run.out, 2);
        EXPECT_TRUE(Covers(removed, t, t.placed.at(1).first, t.placed.at(1).second)) << run.out;
        EXPECT_FALSE(Covers(removed, t, t.placed.at(0).first, t.placed.at(0).second)) << run.out;
    }
}

// The frames drawn are the frames the recording display shows, for a movie of sprites, buttons,
// removals and an unload handler; one frame alone by a seek.
TEST(SwfDrawTool, DrawsTheFramesTheRecordingDisplayShows) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string movie = Data("display/display.swf");
    const ToolRun shown = RunVistrel("swf " + ShellQuoted(movie) + " --display");
    ASSERT_EQ(shown.status, 0) << shown.out;
    std::string expected;
    std::istringstream lines(shown.out);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("frame ", 0) == 0) expected += l + "\n";
    }
    ASSERT_FALSE(expected.empty());
    ScopedTempDir dir;
    const ToolRun drawn = RunVistrel("swf " + ShellQuoted(movie) + " --png " + ShellQuoted(dir.path()) + " --scale 0.25");
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    EXPECT_EQ(drawn.out, "stage 138 x 100\n" + expected);
    ScopedTempDir one;
    const ToolRun seek = RunVistrel("swf " + ShellQuoted(movie) + " --png " + ShellQuoted(one.path()) + " --frame 2 --scale 0.25");
    ASSERT_EQ(seek.status, 0) << seek.out;
    EXPECT_EQ(seek.out, "stage 138 x 100\nframe 2\n");
    EXPECT_TRUE(std::ifstream(one.Join("frame-0002.png")).good());
    EXPECT_FALSE(std::ifstream(one.Join("frame-0000.png")).good());
}

// --characters: each character of the kit's objects.swf (tests/data/flash/shapes/make_shapes.py)
// alone in a world fitted to its bounds: one line each, the pictures read back by ffmpeg at the
// sizes the bounds give, the two spellings of one quad (fill 0, fill 1 alone) the same pixels, a
// morph's colour at its ratio, and the lines' strokes counted only where lines are drawn.
TEST(SwfDrawTool, CharactersDrawnAlone) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string movie = Data("shapes/objects.swf");
    ScopedTempDir dir;
    const ToolRun run = RunVistrel("swf " + ShellQuoted(movie) + " --characters --png " + ShellQuoted(dir.path()) +
                                   " --ratio 0.5 --scale 2");
    ASSERT_EQ(run.status, 0) << run.out;
    std::map<int, std::string> kinds;
    std::map<int, std::map<std::string, long>> fields;
    std::istringstream lines(run.out);
    for (std::string l; std::getline(lines, l);) {
        std::istringstream w(l);
        std::string word, kind;
        int id = 0;
        w >> word >> id >> kind;
        ASSERT_EQ(word, "char") << l;
        kinds[id] = kind;
        std::vector<long> b(4);
        w >> word >> b[0] >> b[1] >> b[2] >> b[3];
        ASSERT_EQ(word, "bounds") << l;
        fields[id]["w"] = static_cast<long>(std::ceil((b[1] - b[0]) * 2 / 20.0 - 1e-9));
        fields[id]["h"] = static_cast<long>(std::ceil((b[3] - b[2]) * 2 / 20.0 - 1e-9));
        for (long v; w >> word >> v;) fields[id][word] = v;
    }
    const std::map<int, std::string> want{{1, "shape"}, {2, "shape"}, {3, "shape"}, {4, "shape"}, {5, "shape"},
                                          {6, "shape"}, {7, "shape"}, {8, "morph"}, {9, "shape"}, {12, "text"},
                                          {13, "text"}, {14, "morph"}, {16, "shape"}, {17, "shape"}, {18, "shape"},
                                          {19, "shape"}};
    EXPECT_EQ(kinds, want);
    for (const auto& [id, f] : fields) {
        EXPECT_GT(f.at("edges"), 0) << id;
        EXPECT_EQ(f.at("allocFailed"), 0) << id;
    }
    EXPECT_GT(fields[1]["strokes"], 0);
    EXPECT_GT(fields[6]["strokes"], 0);
    EXPECT_EQ(fields[14]["strokes"], 0);  // a line 0 wide at both ends of the morph
    EXPECT_EQ(fields[2]["strokes"], 0);
    EXPECT_EQ(fields[13]["colours"], 1);  // one colour record; the first record has none
    const auto file = [&](int id) {
        char name[32];
        std::snprintf(name, sizeof name, "char-%04d.png", id);
        return dir.Join(name);
    };
    const auto picture = [&](int id) {
        return RunCommand("ffmpeg -v error -i " + ShellQuoted(file(id)) + " -f rawvideo -pix_fmt rgb24 -");
    };
    // Every picture's size from its PNG header (width and height, big-endian, at byte 16).
    for (const auto& [id, f] : fields) {
        std::ifstream png(file(id), std::ios::binary);
        unsigned char head[24] = {};
        png.read(reinterpret_cast<char*>(head), sizeof head);
        ASSERT_TRUE(png.good()) << id;
        const auto be = [&](int at) { return long{head[at]} << 24 | long{head[at + 1]} << 16 | long{head[at + 2]} << 8 | head[at + 3]; };
        EXPECT_EQ(be(16), f.at("w")) << id;
        EXPECT_EQ(be(20), f.at("h")) << id;
    }
    const ToolRun three = picture(3), four = picture(4);
    ASSERT_EQ(three.status, 0);
    EXPECT_EQ(three.out.size(), static_cast<size_t>(fields[3]["w"] * fields[3]["h"] * 3));
    EXPECT_EQ(three.out, four.out);
    // The morph at 0.5: its fill halfway from grey 128 to black, at the centre of its world.
    const ToolRun morph = picture(8);
    const long w = fields[8]["w"], h = fields[8]["h"];
    const auto* px = reinterpret_cast<const unsigned char*>(morph.out.data()) + ((h / 2) * w + w / 2) * 3;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], 64, 1) << k;
}

// The host player's path (offscreen, sequence, port) gives the frames the display list draws.
TEST(SwfDrawTool, TheHostPlayersScreenShowsTheSameFrames) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (const char* options : {"--scale 1.55", "--quality low --frame 1"}) {
        std::string frames[2];
        for (int host = 0; host < 2; ++host) {
            ScopedTempDir dir;
            const ToolRun run = RunVistrel("swf " + ShellQuoted(Data("display/background.swf")) + " --png " +
                                           ShellQuoted(dir.path()) + " " + options + (host ? " --draw" : ""));
            ASSERT_EQ(run.status, 0) << options << ": " << run.out;
            const std::string first = std::string(options).find("--frame") != std::string::npos ? "1" : "0";
            const ToolRun back = RunCommand("ffmpeg -v error -start_number " + first + " -i " +
                                            ShellQuoted(dir.Join("frame-%04d.png")) + " -f rawvideo -pix_fmt argb -");
            ASSERT_EQ(back.status, 0) << options;
            frames[host] = back.out;
        }
        EXPECT_FALSE(frames[0].empty()) << options;
        EXPECT_TRUE(frames[0] == frames[1]) << options << ": " << frames[0].size() << " vs " << frames[1].size();
    }
}

// --click on display.swf's buttons: the transitions of a press and release over a button (0, 2,
// 3) and the blocks queued, in the order and sizes of yaswfp's decode of the button's condition
// actions (display.txt: a record's block is its size less the 4 bytes of its header); a pixel
// outside every hit area hits nothing and, with the pointer leaving the button, gives transition 1.
TEST(SwfDrawTool, ClicksPressAndReleaseButtons) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    struct Cond {
        int bits, size;
    };
    std::vector<Cond> button20;
    std::ifstream f(Data("display/display.txt"));
    for (std::string line; std::getline(f, line);) {
        std::istringstream w(line);
        std::string word, what;
        int id = 0;
        w >> word >> id >> what;
        if (word == "button" && id == 20 && what == "conditions") {
            Cond c{};
            w >> c.bits >> word >> c.size;
            button20.push_back(c);
        }
    }
    ASSERT_FALSE(button20.empty());
    ScopedTempDir dir;
    // Button 20 at x 2000 twips, its hit record a 400-twip square: pixels 100..120 on the first row.
    const ToolRun run = RunVistrel("swf " + ShellQuoted(Data("display/display.swf")) + " --png " + ShellQuoted(dir.path()) +
                                   " --click 110,10@1 --click 1,399@1");
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream out(run.out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(out, l);) lines.push_back(l);
    const auto at = std::find(lines.begin(), lines.end(), "click 110,10 button 5");
    ASSERT_NE(at, lines.end()) << run.out;
    std::vector<int> transitions, sizes;
    auto k = at + 1;
    for (; k != lines.end() && k->rfind("  ", 0) == 0; ++k) {
        std::istringstream w(*k);
        std::string word;
        int a = 0, b = 0;
        w >> word >> a;
        if (word == "transition") transitions.push_back(a);
        if (word == "block" && (w >> b)) sizes.push_back(b - a);
    }
    EXPECT_EQ(transitions, (std::vector<int>{0, 2, 3}));
    std::vector<int> want;
    for (int t : {0, 2, 3}) {
        for (const Cond& c : button20) {
            if (c.bits & (1 << t)) want.push_back(c.size ? c.size - 4 : -1);
        }
    }
    ASSERT_EQ(sizes.size(), want.size()) << run.out;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] >= 0) {
            EXPECT_EQ(sizes[i], want[i]) << i;
        }
    }
    ASSERT_NE(k, lines.end());
    EXPECT_EQ(*k, "click 1,399 nothing");
    ASSERT_NE(k + 1, lines.end());
    EXPECT_EQ(*(k + 1), "  transition 1");
}

// --click on button_sounds.swf (tests/data/flash/display/make_button_sounds.py): every transition
// is followed by the sounds it started, the slot of the transition in yaswfp's reading of the
// button's DefineButtonSound when that slot names a DefineSound. Button 41 has no sound tag;
// button 40 has sounds for the press and the release only; button 42's slots name a missing
// character and a shape (nothing started) before a real sound for the release.
TEST(SwfDrawTool, ClicksStartTheButtonsSounds) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    std::set<int> sounds;
    std::map<int, int> buttonAt;                      // depth -> button
    std::map<int, std::array<std::string, 4>> slots;  // button -> "  sound ID loops L" or "" by slot
    std::ifstream f(Data("display/button_sounds.txt"));
    for (std::string line; std::getline(f, line);) {
        std::istringstream w(line);
        std::string word, what;
        int id = 0;
        w >> word >> id >> what;
        if (word == "sound") sounds.insert(id);
        if (word == "button" && what == "depth") {
            int depth = 0;
            w >> depth;
            buttonAt[depth] = id;
        }
        if (word == "button" && what == "slot") {
            int slot = 0, sound = 0, loops = 0;
            w >> slot >> word >> sound >> word >> loops;
            ASSERT_TRUE(slot >= 0 && slot < 4) << line;
            if (sounds.count(sound))
                slots[id][slot] = "  sound " + std::to_string(sound) + " loops " + std::to_string(loops);
        }
    }
    ASSERT_EQ(buttonAt.size(), 3u);
    ASSERT_EQ(sounds, (std::set<int>{30, 31}));

    ScopedTempDir dir;
    // The buttons' hit squares are 20 pixels wide at x 0, 50 and 100.
    const ToolRun run = RunVistrel("swf " + ShellQuoted(Data("display/button_sounds.swf")) + " --png " +
                                   ShellQuoted(dir.path()) + " --click 60,10@0 --click 10,10@0 --click 110,10@0");
    ASSERT_EQ(run.status, 0) << run.out;
    // Per click: its button and the transition and sound lines in order.
    std::vector<std::pair<int, std::vector<std::string>>> clicks;
    std::istringstream out(run.out);
    for (std::string l; std::getline(out, l);) {
        int x = 0, y = 0, depth = 0;
        if (std::sscanf(l.c_str(), "click %d,%d button %d", &x, &y, &depth) == 3) {
            clicks.push_back({buttonAt.count(depth) ? buttonAt[depth] : -1, {}});
        } else if (!clicks.empty() && (l.rfind("  transition ", 0) == 0 || l.rfind("  sound ", 0) == 0)) {
            clicks.back().second.push_back(l);
        }
    }
    ASSERT_EQ(clicks.size(), 3u) << run.out;
    // The slots by transition: leaving 1 -> 0, entering 0 -> 1, press 2 -> 2, release 3 -> 3.
    const std::map<int, int> kSlot = {{0, 1}, {1, 0}, {2, 2}, {3, 3}};
    int previous = 0;
    for (const auto& [button, got] : clicks) {
        ASSERT_GT(button, 0) << run.out;
        std::vector<std::string> want;
        const std::vector<int> transitions = previous ? std::vector<int>{1, 0, 2, 3} : std::vector<int>{0, 2, 3};
        for (int t : transitions) {
            want.push_back("  transition " + std::to_string(t));
            const int owner = t == 1 ? previous : button;
            const std::string& s = slots[owner][kSlot.at(t)];
            if (!s.empty()) want.push_back(s);
        }
        EXPECT_EQ(got, want) << "button " << button << "\n" << run.out;
        previous = button;
    }
    // What the truth holds for the three: none, the press and the release, the release alone.
    EXPECT_EQ(clicks[0].first, 41);
    EXPECT_EQ(slots[40][2], "  sound 30 loops 2");
    EXPECT_EQ(slots[40][3], "  sound 31 loops 0");
    EXPECT_EQ(slots[42][1], "");
    EXPECT_EQ(slots[42][2], "");
    EXPECT_EQ(slots[42][3], "  sound 30 loops 0");
}

TEST(SwfDrawTool, RefusesInWords) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string movie = ShellQuoted(Data("display/background.swf"));
    ScopedTempDir dir;
    const std::string png = " --png " + ShellQuoted(dir.path());
    struct Case {
        std::string args;
        int status;
        const char* words;
    };
    for (const Case& c : {
             Case{movie + png + " --frame 3", 1, "the movie has no frame 3 (its last is 2): -50 (param)"},
             Case{movie + " --png " + ShellQuoted(dir.Join("missing")), 1, "frame-0000.png"},
             Case{ShellQuoted(Data("xml/expat_tokens.txt")) + png, 1, "not an uncompressed SWF movie"},
             Case{movie + png + " --scale 300", 2, "scale is 0.01-16"},
             Case{movie + png + " --scale 0.001", 2, "scale is 0.01-16"},
             Case{movie + png + " --tags", 2, "--png goes only with"},
             Case{movie + " --dirty", 2, "go with --png"},
             Case{movie + png + " --quality best", 2, "quality is low, medium or high"},
             Case{movie + png + " --ratio 0.5", 2, "--ratio goes with --characters"},
             Case{movie + png + " --characters --dirty", 2, "--characters goes with"},
             Case{movie + png + " --characters --ratio 1.5", 2, "ratio is 0-1"},
             Case{movie + " --characters", 2, "go with --png"},
             Case{movie + png + " --draw --dirty", 2, "--draw reports no rectangles"},
             Case{movie + " --draw", 2, "go with --png"},
             Case{movie + png + " --draw --frame 3", 1, "the movie has no frame 3 (its last is 2): -50 (param)"},
             Case{movie + png + " --click 5,5", 2, "click is X,Y@FRAME"},
             Case{movie + png + " --click 5,5@0 --characters", 2, "--characters goes with"},
             Case{movie + png + " --click 5,5@0 --draw", 2, "--click goes without --draw"},
         }) {
        const ToolRun run = RunVistrel("swf " + c.args, true);
        EXPECT_EQ(run.status, c.status) << c.args << ": " << run.out;
        EXPECT_NE(run.out.find(c.words), std::string::npos) << c.args << ": " << run.out;
    }
}

}  // namespace
