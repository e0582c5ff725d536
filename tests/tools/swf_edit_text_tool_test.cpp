// `vistrel swf --png DIR --set NAME=TEXT --fields`: a variable set before the frames are stepped
// shows in the field bound to it (drawn with the host's text calls into the frame), and the field's
// lines are listed: starts and lengths covering the text, every line ending inside the field, the
// field's scroll and maximum scroll; the refusals in words. `--keys SCRIPT`: a script of clicks, keys,
// typing and pastes goes to the field under the click, and each line shows the field's text (HTML
// for HTML fields), selection and scrolls, and the links pressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

std::string Movie() { return std::string(VISTREL_TEST_DATA "/flash/text/tool.swf"); }

TEST(SwfEditTextTool, SetVariablesShowInTheirFieldsAndTheLinesAreListed) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const std::string text = "The quick brown fox jumps over the lazy dog again and again";
    ScopedTempDir dir;
    const ToolRun run = RunVistrel("swf " + ShellQuoted(Movie()) + " --png " + ShellQuoted(dir.path()) +
                                   " --set " + ShellQuoted("greeting=" + text) + " --fields");
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream lines(run.out);
    std::string l;
    std::getline(lines, l);
    EXPECT_EQ(l, "stage 200 x 100");
    std::getline(lines, l);
    EXPECT_EQ(l, "frame 0");
    std::getline(lines, l);
    EXPECT_EQ(l, "field greeting depth 1 scroll 1 maxscroll 1");
    int next = 0, count = 0;
    while (std::getline(lines, l)) {
        int i, start, length, ascent, descent, leading, xend;
        ASSERT_EQ(std::sscanf(l.c_str(), "  line %d start %d length %d ascent %d descent %d leading %d xend %d", &i,
                              &start, &length, &ascent, &descent, &leading, &xend),
                  7)
            << l;
        EXPECT_EQ(start, next);
        next = start + length;
        // The field spans 2..198 pixels (its bounds less 40 twips a side at 20 twips a pixel).
        EXPECT_LT(xend, 198) << l;
        EXPECT_EQ(ascent, 12);
        EXPECT_EQ(descent, 3);
        ++count;
    }
    EXPECT_EQ(next, static_cast<int>(text.size()));
    EXPECT_EQ(count, 3);
    vistrel::test::RgbaImage png;
    ASSERT_TRUE(vistrel::test::ReadPng(dir.Join("frame-0000.png"), &png));
    ASSERT_EQ(png.width, 200);
    int ink = 0, below = 0;
    for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
            const uint8_t* p = &png.rgba[(static_cast<size_t>(y) * png.width + x) * 4];
            const bool dark = p[0] < 128 && p[1] < 128 && p[2] < 128;
            ink += dark;
            below += dark && y >= 2 + 3 * 15;  // nothing under the third line
        }
    }
    EXPECT_GT(ink, 100);
    EXPECT_EQ(below, 0);
}

TEST(SwfEditTextTool, RefusesInWords) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string movie = ShellQuoted(Movie());
    for (const auto& [args, words] : std::vector<std::pair<std::string, std::string>>{
             {movie + " --png " + ShellQuoted(dir.path()) + " --set novalue", "--set takes NAME=TEXT"},
             {movie + " --png " + ShellQuoted(dir.path()) + " --set =x", "--set takes NAME=TEXT"},
             {movie + " --fields", "go with --png"},
             {movie + " --set a=b", "go with --png"},
         }) {
        const ToolRun run = RunVistrel("swf " + args, true);
        EXPECT_EQ(run.status, 2) << args << ": " << run.out;
        EXPECT_NE(run.out.find(words), std::string::npos) << args << ": " << run.out;
    }
}

// Each script line and what followed it, as the tool printed them.
std::vector<std::string> KeyLines(const std::string& out) {
    std::istringstream in(out);
    std::vector<std::string> lines;
    bool started = false;
    for (std::string l; std::getline(in, l);) {
        started = started || l.rfind("> ", 0) == 0;
        if (started) lines.push_back(l);
    }
    return lines;
}

TEST(SwfEditTextTool, KeysGoToTheFieldUnderTheClick) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string script = dir.Join("keys.txt");
    ASSERT_TRUE(WriteFileBytes(script, "type x\nclick 10,10\nrelease 10,10\ntype hello\nkey left shift\n"
                                       "key home shift\n# a comment\npaste a\\b\nkey backspace\nkey enter\n"
                                       "key selectall\ncopy\n"));
    const ToolRun bad = RunVistrel("swf " + ShellQuoted(Movie()) + " --png " + ShellQuoted(dir.path()) + " --keys " +
                                   ShellQuoted(script), true);
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find("keys line 12 (\"copy\"): not click"), std::string::npos) << bad.out;
    ASSERT_TRUE(WriteFileBytes(script, "type x\nclick 10,10\nrelease 10,10\ntype hello\nkey left shift\n"
                                       "key home shift\n# a comment\npaste a\\b\nkey backspace\nkey enter\n"
                                       "key selectall\n"));
    const ToolRun run = RunVistrel("swf " + ShellQuoted(Movie()) + " --png " + ShellQuoted(dir.path()) + " --keys " +
                                   ShellQuoted(script));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> expect = {
        "> type x", "  no field",
        "> click 10,10", "  text ", "  selection 0 0 scroll 0 hscroll 0",
        "> release 10,10", "  text ", "  selection 0 0 scroll 0 hscroll 0",
        "> type hello", "  text hello", "  selection 5 5 scroll 0 hscroll 0",
        "> key left shift", "  text hello", "  selection 5 4 scroll 0 hscroll 0",
        "> key home shift", "  text hello", "  selection 5 0 scroll 0 hscroll 0",
        "> paste a\\b", "  text a\\\\b", "  selection 3 3 scroll 0 hscroll 0",
        "> key backspace", "  text a\\\\", "  selection 2 2 scroll 0 hscroll 0",
        "> key enter", "  text a\\\\\\r", "  selection 3 3 scroll 0 hscroll 0",
        "> key selectall", "  text a\\\\\\r", "  selection 0 3 scroll 0 hscroll 0",
    };
    EXPECT_EQ(KeyLines(run.out), expect) << run.out;
}

// An HTML field set through its variable shows its HTML form; a press and release over its link
// presses it.
TEST(SwfEditTextTool, KeysShowHtmlAndTheLinksPressed) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string script = dir.Join("keys.txt");
    // "go " is about 19 pixels of DejaVu Sans at 12 pixels, after the field's 2-pixel inset.
    ASSERT_TRUE(WriteFileBytes(script, "click 32,8\nrelease 32,8\nclick 5,8\nrelease 5,8\n"));
    const ToolRun run = RunVistrel("swf " + ShellQuoted(std::string(VISTREL_TEST_DATA "/flash/text/html.swf")) +
                                   " --png " + ShellQuoted(dir.path()) + " --set " +
                                   ShellQuoted("rich=<p align='left'>go <a href='x.html' target='_blank'>here</a></p>") +
                                   " --keys " + ShellQuoted(script));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string html = "  text <P ALIGN=\"LEFT\"><FONT FACE=\"_sans\" SIZE=\"12\" COLOR=\"#000000\">go "
                             "<A HREF=\"x.html\" TARGET=\"_blank\">here</A></FONT></P>";
    const std::vector<std::string> lines = KeyLines(run.out);
    ASSERT_GE(lines.size(), 12u) << run.out;
    EXPECT_EQ(lines[1], html);
    EXPECT_EQ(lines[4], html);
    // The release over the link presses it; one off it presses nothing.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "  link x.html _blank 0x0"), 1) << run.out;
    EXPECT_EQ(lines.size(), 13u) << run.out;
}

}  // namespace
