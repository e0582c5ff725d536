// `vistrel effect --print-xml` and `--xml` run as a program: the parameter set printed as effect XML, with
// comments and as the listing, and rendered from the XML it printed to the frames of the same --param;
// `vistrel dialog effect --save-xml` saving what the dialog chose.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Runs the tool as a separate program and judges it by exit status, printed text and frame hashes.
// One setting, chan 4 = 51, is carried through the rendering checks: its commented printout goes
// to a file, comes back through --xml, and is rendered beside a --param run and a run with
// neither. Later steps reuse the temporary directory and the two --source arguments built midway,
// so they depend on that order.
TEST(EffectXMLTool, PrintsAndRendersFromXML) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    const ToolRun xml = RunVistrel("effect chnl --param chan:4=long:51 --print-xml");
    ASSERT_EQ(xml.status, 0) << xml.out;
    EXPECT_EQ(xml.out,
              "<effect>\n\t<atom type=\"what\" id=\"1\" ostype=\"chnl\" />\n"
              "\t<atom type=\"chan\" id=\"4\" long=\"51\" />\n</effect>\n");
    const ToolRun text = RunVistrel("effect chnl --param chan:4=long:51 --print-xml --text");
    EXPECT_EQ(text.out, "\tChannel\n\tBlue:\t51\n");
    const ToolRun comments = RunVistrel("effect chnl --param chan:4=long:51 --print-xml --comments");
    EXPECT_NE(comments.out.find("\t<!-- __Blue__ -->\n\t<!-- Cannot be interpolated -->\n"
                                "\t<!-- Value must be between 0 and 63 -->\n"),
              std::string::npos)
        << comments.out;

    ScopedTempDir tmp;
    const std::string path = tmp.path() + "/set.xml";
    // The commented form is stored, so the --xml run also has to read past the comments. The
    // stream is a temporary destroyed at the end of this statement, which closes the file before
    // the tool opens it.
    std::ofstream(path) << comments.out;
    const std::string dir = std::string(VISTREL_TEST_DATA "/effects/");
    const std::string both = " --source " + ShellQuoted(dir + "alpha_160x120.png") + " --source " +
                             ShellQuoted(dir + "mandelbrot_160x120.png");
    const ToolRun given = RunVistrel("effect chnl" + both + " --param chan:4=long:51 --at 0.5 --framemd5");
    const ToolRun fromXML = RunVistrel("effect chnl" + both + " --xml " + ShellQuoted(path) + " --at 0.5 --framemd5");
    // A control without the parameter: if --param and --xml were both ignored, the two runs above
    // would still match, and only a difference from this one shows that 51 changes the picture.
    const ToolRun plain = RunVistrel("effect chnl" + both + " --at 0.5 --framemd5");
    ASSERT_EQ(given.status, 0);
    ASSERT_EQ(fromXML.status, 0) << fromXML.out;
    EXPECT_EQ(FrameMd5Hashes(fromXML.out), FrameMd5Hashes(given.out));
    EXPECT_NE(FrameMd5Hashes(plain.out), FrameMd5Hashes(given.out));

    // Text the parser refuses, and the usage errors.
    std::ofstream(tmp.path() + "/bad.xml") << "<effect><atom";
    const ToolRun bad = RunVistrel("effect chnl" + both + " --xml " + ShellQuoted(tmp.path() + "/bad.xml") +
                                       " --at 0.5 --framemd5",
                                   true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("not effect XML"), std::string::npos) << bad.out;
    // What the dialog chose, saved as effect XML.
    std::ofstream(tmp.path() + "/ok.txt") << "ok\n";
    const std::string saved = tmp.path() + "/chosen.xml";
    const ToolRun dialog = RunVistrel("dialog effect geff --script " + ShellQuoted(tmp.path() + "/ok.txt") +
                                      " --save-xml " + ShellQuoted(saved));
    ASSERT_EQ(dialog.status, 0) << dialog.out;
    std::ifstream in(saved);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string chosen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(chosen, "<effect>\n\t<atom type=\"what\" id=\"1\" ostype=\"geff\" />\n</effect>\n");
    // Status 2 marks options that do not go together, while the unreadable XML above gave 1:
    // --text without --print-xml, --text with --comments, and --print-xml with --at.
    for (const char* args : {"effect chnl --text", "effect chnl --print-xml --text --comments",
                             "effect chnl --print-xml --at 0.5"})
        EXPECT_EQ(RunVistrel(args, true).status, 2) << args;
}

}  // namespace
