// `vistrel dialog instrument` run as a program: a scripted pick from a general-MIDI number (the tone
// printed, the steps' pictures written), Cancel, an atomic instrument file edited into another file, and
// the failures and usage errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/music_types.h"
#include "host/memory/memory.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

// The tests trade scripts, pictures and instrument files with the tool through scratch paths,
// which carry the process id so that parallel test processes do not collide. A test writes its
// script with Write, runs the dialog, then checks the exit status, the printed text and, through
// Read, the files left behind. The same name gives the same path within a process, so a script can
// be rewritten between runs.
std::string Scratch(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("vistrel_instrument_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// tool starts. An existing file is replaced.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so callers check the size or the content.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DialogInstrumentTool, PicksFromAGeneralMIDINumber) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    const std::string script = Scratch("script"), png = Scratch("png");
    Write(script, "update\nkey down\nkey down option\nok\n");
    const ToolRun run = RunVistrel("dialog instrument --gm 5 --script " + script + " --png " + png);
    ASSERT_EQ(run.status, 0) << run.out;
    // From 5 the two Down keys must land on 9, the first number of the next General MIDI family of
    // eight (1-8 are pianos, 9-16 chromatic percussion).
    EXPECT_EQ(run.out,
              "answer: ok\n"
              "synthesizer: 0 \"Vistrel Music Synthesizer\"\n"
              "instrument: 9 \"Celesta\"\n"
              "general-midi: 9\n");
    // One picture is expected for each of the script's four steps, numbered from 1.
    for (int step = 1; step <= 4; ++step) {
        char name[32];
        std::snprintf(name, sizeof name, "/step_%03d.png", step);
        const std::string bytes = Read(png + name);
        // The PNG signature alone is 8 bytes. This check also keeps substr, which skips the
        // leading 0x89, from throwing on an empty read.
        ASSERT_GT(bytes.size(), 8u) << name;
        EXPECT_EQ(bytes.substr(1, 3), "PNG") << name;
    }
    std::filesystem::remove_all(png);
    Write(script, "key down\ncancel\n");
    const ToolRun cancelled = RunVistrel("dialog instrument --gm 5 --script " + script);
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_NE(cancelled.out.find("answer: cancel\n"), std::string::npos) << cancelled.out;
    // The Down key before cancel must leave no trace in the printed tone, which still has the
    // starting number.
    EXPECT_NE(cancelled.out.find("general-midi: 5\n"), std::string::npos) << cancelled.out;
    // The About button asks the synthesizer about the instrument and shows its picture in the
    // information dialog, which Return ends; the picker goes on to OK.
    Write(script, "down item 19\nup\nupdate\nkey return\nok\n");
    const ToolRun about = RunVistrel("dialog instrument --gm 1 --script " + script);
    EXPECT_EQ(about.status, 0) << about.out;
    EXPECT_NE(about.out.find("answer: ok\n"), std::string::npos) << about.out;
    std::filesystem::remove(script);
}

TEST(DialogInstrumentTool, EditsAnAtomicInstrumentFile) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    VYAtomContainer c = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&c), kErrNone);
    uint8_t tone[kToneDescriptionSize] = {};
    SetToneInstrumentNumber(tone, 5);
    SetToneGMNumber(tone, 5);
    ASSERT_EQ(VYInsertChild(c, 0, FourCC("tone"), 1, 0, sizeof tone, tone, nullptr), kErrNone);
    const std::string in = Scratch("in.atoms"), out = Scratch("out.atoms"), script = Scratch("edit");
    // The file is the container's bytes just as they lie behind the handle, so they are copied out
    // before the container is disposed of.
    Write(in, std::string(*c, static_cast<size_t>(GetHandleSize(c))));
    VYDisposeAtomContainer(c);
    Write(script, "popup 15 4\nok\n");
    const ToolRun run =
        RunVistrel("dialog instrument --edit " + in + " --out " + out + " --script " + script);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("instrument: 5 \"Electric Piano 1\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("midi-channel: 2\n"), std::string::npos) << run.out;
    const std::string written = Read(out);
    Handle h = NewHandle(static_cast<Size>(written.size()));
    std::memcpy(*h, written.data(), written.size());
    // Validation comes before the count, which relies on well-formed atoms. The input held only a
    // 'tone' atom, so the 'ntrq' at the root comes from the edit.
    ASSERT_EQ(VYValidateAtomContainer(h), kErrNone);
    EXPECT_EQ(VYCountChildrenOfType(h, 0, FourCC("ntrq")), 1);
    DisposeHandle(h);
    for (const std::string& p : {in, out, script})
        std::filesystem::remove(p);
}

TEST(DialogInstrumentTool, FailuresAndUsage) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    const std::string shortTone = Scratch("short.tone");
    Write(shortTone, "abc");
    // Status 1 is for a file whose content is rejected, 2 for a refused command line. The last
    // case is wrong both ways, a 3-byte tone and conflicting options, and the conflict must be
    // what is reported.
    struct Case {
        std::string args;
        const char* says;
        int status;
    } cases[] = {
        {"dialog instrument --tone " + shortTone, "is 76 bytes, not 3", 1},
        {"dialog instrument --edit " + shortTone, "--edit takes --out", 2},
        {"dialog instrument --gm 20000", "gm", 2},
        {"dialog instrument --tone " + shortTone + " --gm 3", "do not go together", 2},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
    }
    std::filesystem::remove(shortTone);
}

}  // namespace
