// The virtual closed-caption decoder: its script form, and the script played on the hand-stepped
// capture clock through the decoder's component calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/capture/caption_decoder.h"
#include "host/capture/capture_clock.h"
#include "host/components/components.h"
#include "host/interfaces/closedcaption_glue.h"
#include "host/interfaces/component_types.h"
#include "host/settings/settings.h"

namespace {

TEST(CaptionScript, ReadsEveryField) {
    std::vector<VYCaptionEvent> events;
    std::string error;
    // The escapes pass through two readers: C++ turns \\x05 into \x05, and the parser turns that
    // into the single byte 5. The third line also ends in \r\n, and the fourth starts with spaces,
    // so both have to be accepted.
    const std::string script =
        "# a pop-on caption, an erase, a roll-up line and finished text\n"
        "\n"
        "1.5 0x1 \"HELLO\" \"\" \"W\\x05\\\"\\\\\" row=2\r\n"
        "  2 4\n"
        "2.000001 11 row=3\n"
        "3.25 0x201 text=\"done, \\\"quoted\\\"\"\n";
    ASSERT_EQ(VYParseCaptionScript(script, &events, &error), kErrNone) << error;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].micros, 1500000);
    EXPECT_EQ(events[0].state, 0x1u);
    // The empty quoted row counts, which is how a script leaves a row blank between two filled
    // ones.
    ASSERT_EQ(events[0].rowCount, 3);
    EXPECT_EQ(events[0].rows[0], "HELLO");
    EXPECT_EQ(events[0].rows[1], "");
    EXPECT_EQ(events[0].rows[2], std::string("W\x05\"\\"));
    EXPECT_EQ(events[0].currentRow, 2);
    EXPECT_FALSE(events[0].hasText);
    EXPECT_EQ(events[1].micros, 2000000);
    EXPECT_EQ(events[1].state, 0x4u);
    EXPECT_EQ(events[1].rowCount, 0);
    // Without row= the current row is -1, which keeps it apart from a given row 0.
    EXPECT_EQ(events[1].currentRow, -1);
    // All six fraction digits count: 2.000001 s is 2000000 + 1 us. A seventh digit is refused in
    // the next test.
    EXPECT_EQ(events[2].micros, 2000001);
    // The state is read as hex with or without 0x, so a bare 11 is 0x11 and not eleven.
    EXPECT_EQ(events[2].state, 0x11u);
    EXPECT_EQ(events[2].currentRow, 3);
    EXPECT_EQ(events[3].state, 0x201u);
    EXPECT_TRUE(events[3].hasText);
    EXPECT_EQ(events[3].text, "done, \"quoted\"");

    // Rows of exactly 32 bytes and a text of the most bytes are taken; the limits are in bytes.
    const std::string row32(32, 'x');
    const std::string text1024(1024, 'y');
    // Every limit is met at once here: a time of exactly one day, eight hex digits, four rows and
    // a 32-byte row. The last row also shows that a zero byte may be written as an escape,
    // although a raw one in the script is refused.
    ASSERT_EQ(VYParseCaptionScript("86400 ffffffff \"" + row32 + "\" \"a\" \"b\" \"\\x00\"", &events), kErrNone);
    EXPECT_EQ(events[0].micros, 86400LL * 1000000);
    EXPECT_EQ(events[0].state, 0xFFFFFFFFu);
    EXPECT_EQ(events[0].rows[3], std::string(1, '\0'));
    ASSERT_EQ(VYParseCaptionScript("0 201 text=\"" + text1024 + "\"", &events), kErrNone);
    EXPECT_EQ(events[0].text.size(), 1024u);
    // A successful parse replaces what the vector held, so the event of the previous call is gone.
    ASSERT_EQ(VYParseCaptionScript("", &events), kErrNone);
    EXPECT_TRUE(events.empty());
}

TEST(CaptionScript, RefusesWhatItDoesNotTake) {
    const struct {
        const char* name;
        std::string script;
        const char* reason;
    } cases[] = {
        {"no state", "1.0", "line 1: the state"},
        {"negative time", "-1 1", "line 1: the time"},
        {"time past a day", "86400.000001 1", "line 1: the time"},
        {"huge time", "99999999999999999999 1", "line 1: the time"},
        {"seven fraction digits", "1.0000001 1", "line 1: the time"},
        {"point without digits", "1. 1", "line 1: the time"},
        {"nine hex digits", "1 123456789", "line 1: the state"},
        {"bare 0x", "1 0x", "line 1: the state"},
        {"not hex", "1 0xG", "line 1: the state"},
        {"five rows", "1 1 \"a\" \"b\" \"c\" \"d\" \"e\"", "line 1: more than four rows"},
        {"row of 33", "1 1 \"" + std::string(33, 'r') + "\"", "line 1: a row or text is too long"},
        {"text of 1025", "1 201 text=\"" + std::string(1025, 't') + "\"", "line 1: a row or text is too long"},
        {"rows then text", "1 201 \"a\" text=\"b\"", "line 1: rows and text together"},
        {"text then rows", "1 201 text=\"b\" \"a\"", "line 1: rows and text together"},
        {"open quote", "1 1 \"abc", "line 1: a quote is not closed"},
        {"escape at end", "1 1 \"abc\\", "line 1: a quote is not closed"},
        {"short hex escape", "1 1 \"\\x4\"", "line 1: \\x needs"},
        {"unknown escape", "1 1 \"\\n\"", "line 1: unknown escape"},
        {"row 4", "1 1 row=4", "line 1: row= is not 0-3"},
        {"row twice", "1 1 row=1 row=2", "line 1: row= given twice"},
        {"glued fields", "1 1 \"a\"\"b\"", "line 1: no space after a field"},
        {"unknown field", "1 1 colour=red", "line 1: unknown field"},
        {"out of order", "2 1\n# fine\n1 1", "line 3: events out of time order"},
        {"NUL byte", std::string("1 1 \"a\0\"", 8), "line 1: a NUL byte"},
    };
    for (const auto& c : cases) {
        // One event is put in beforehand so that a refused parse that cleared or filled the vector
        // would change the size checked below.
        std::vector<VYCaptionEvent> events(1);
        std::string error;
        EXPECT_EQ(VYParseCaptionScript(c.script, &events, &error), kErrParam) << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.name << ": " << error;
        EXPECT_EQ(events.size(), 1u) << c.name << ": the events are left alone";
    }
}

class CaptionDecoderTest : public ::testing::Test {
  protected:
    // Hand stepping makes script time depend on the steps a test asks for and not on how fast it
    // runs.
    void SetUp() override {
        ASSERT_EQ(VYRegisterHostCaptionDecoders(), kErrNone);
        VYCaptureClockSetHandStepped(true);
    }
    // The script, the user default and the clock mode live outside the decoder instance and would
    // carry over into the next test. A test that closes its decoder early must set the pointer to
    // null, or it would be closed twice here.
    void TearDown() override {
        if (decoder) CloseComponent(decoder);
        VYVirtualCaptionSetScript("");
        VYRemoveUserDefault("capture.captionScript");
        VYCaptureClockSetHandStepped(false);
    }
    // Opens the virtual decoder by type, subtype and manufacturer; the zero flags and mask leave
    // the component's flags out of the search. Each call overwrites the decoder member, so an
    // earlier instance has to be closed first.
    VYStatus Open() {
        ComponentDescription want{kClosedCaptionDecoderType, kVYVirtualCaptionSubType, kVistrelManufacturer, 0, 0};
        Component c = FindNextComponent(nullptr, &want);
        if (!c) return kErrNoComponent;
        return OpenAComponent(c, &decoder);
    }
    // The state starts as a value no script here uses, so an idle call that succeeds without
    // writing its result fails the comparison.
    UInt32 Idle() {
        UInt32 state = 0xDEADBEEF;
        EXPECT_EQ(ClosedCaptionIdle(decoder, &state), kErrNone);
        return state;
    }
    // The text of a row begins at cell 1, so cell 0 is skipped. The full width is returned,
    // padding included, to be compared with the result of Cells.
    std::string Row(const CaptionScreen& s, int r) {
        return std::string(reinterpret_cast<const char*>(&s.rows[r][1]), kVYCaptionRowCells);
    }
    ComponentInstance decoder = nullptr;
};

// Pads with zero bytes to the full row width, which is how the decoder is expected to fill the
// cells after the text.
std::string Cells(const std::string& text) {
    std::string row = text;
    row.resize(kVYCaptionRowCells, '\0');
    return row;
}

TEST_F(CaptionDecoderTest, PlaysTheScriptOnTheCaptureClockOneEventAnIdle) {
    ASSERT_EQ(VYVirtualCaptionSetScript("1 1 \"TOP\" \"\" \"\" \"BOTTOM\"\n"
                                        "1 4\n"
                                        "2.5 0x11 \"one\" \"two\" row=1\n"
                                        "3 0x2\n"
                                        "4 0x201 text=\"" +
                                        std::string(600, 'z') + "\"\n"),
              kErrNone);
    ASSERT_EQ(Open(), kErrNone);
    // A made-up pointer that the test never dereferences; it only has to come back unchanged in
    // the time record.
    TimeBase tb = reinterpret_cast<TimeBase>(0x1234);
    EXPECT_EQ(ClosedCaptionSetTimeBase(decoder, tb), kErrNone);
    EXPECT_EQ(ClosedCaptionResetCaption(decoder), kErrNone);
    EXPECT_EQ(Idle(), 0u) << "nothing plays before Prepare";
    EXPECT_EQ(ClosedCaptionPrepare(decoder, 1, 1), kErrNone);
    EXPECT_EQ(Idle(), 0u);
    VYCaptureClockStep(999999);
    EXPECT_EQ(Idle(), 0u) << "a microsecond early";
    VYCaptureClockStep(1);
    // Two events are due at 1 s: one each idle, in order.
    EXPECT_EQ(Idle(), 0x1u);
    CaptionScreen screen;
    // The fill pattern makes cells the decoder leaves unwritten show up, since blank cells are
    // expected to be zero.
    std::memset(&screen, 0xAA, sizeof screen);
    TimeRecord time{};
    EXPECT_EQ(ClosedCaptionGetCCData(decoder, &screen, &time), kErrNone);
    EXPECT_EQ(Row(screen, 0), Cells("TOP"));
    EXPECT_EQ(Row(screen, 1), Cells(""));
    EXPECT_EQ(Row(screen, 3), Cells("BOTTOM"));
    EXPECT_EQ(screen.currentRow, 0);
    // Times come back in units of 1/600 s, so the event at 1 s reads 600.
    EXPECT_EQ(WideToInt64(time.value), 600);
    EXPECT_EQ(time.scale, 600);
    EXPECT_EQ(time.base, tb);
    EXPECT_EQ(Idle(), 0x4u);
    EXPECT_EQ(Idle(), 0u) << "pop-on bits are not kept between events";

    // Pause holds the script's time.
    EXPECT_EQ(ClosedCaptionPause(decoder, 1), kErrNone);
    VYCaptureClockStep(5000000);
    EXPECT_EQ(Idle(), 0u);
    EXPECT_EQ(ClosedCaptionPause(decoder, 0), kErrNone);
    // The script stood at 1 s when it was paused, and the 5 s stepped meanwhile do not count: 1 +
    // 1.5 = 2.5 s.
    VYCaptureClockStep(1500000);  // 2.5 s on the script
    EXPECT_EQ(Idle(), 0x11u);
    EXPECT_EQ(ClosedCaptionGetCCData(decoder, &screen, nullptr), kErrNone);
    EXPECT_EQ(Row(screen, 0), Cells("one"));
    EXPECT_EQ(Row(screen, 1), Cells("two"));
    EXPECT_EQ(Row(screen, 3), Cells("")) << "a new screen replaces the old one";
    EXPECT_EQ(screen.currentRow, 1);
    // No event is due here. Of the 0x11 just reported only 0x10 remains, while the 0x4 of the
    // earlier event left nothing behind.
    EXPECT_EQ(Idle(), 0x10u) << "roll-up bits stay between events";
    VYCaptureClockStep(500000);
    EXPECT_EQ(Idle(), 0x2u);
    // The screen may be null when only the time is wanted, just as the time may be null above.
    EXPECT_EQ(ClosedCaptionGetCCData(decoder, nullptr, &time), kErrNone);
    // 3 s of script time x 600. The clock itself has moved 8 s since Prepare, which would read
    // 4800, so the pause is left out of reported times as well.
    EXPECT_EQ(WideToInt64(time.value), 1800);
    // The event with state 0x2 also ended the roll-up bits: idle now gives 0 and no longer 0x10.
    EXPECT_EQ(Idle(), 0u);

    // Finished text longer than 512 bytes: 512 written, the whole length stored.
    VYCaptureClockStep(1000000);
    EXPECT_EQ(Idle(), 0x201u);
    // Sixteen bytes beyond the most the decoder may write, filled with a marker to reveal an
    // overrun.
    std::vector<char> buffer(kVYCaptionTextMax + 16, 'Q');
    SInt32 length = 0;
    EXPECT_EQ(ClosedCaptionGetText(decoder, buffer.data(), &length, &time), kErrNone);
    // The stored length can exceed the bytes written, here 600 against 512, so a caller must cap
    // it before using it to read the buffer.
    EXPECT_EQ(length, 600);
    EXPECT_EQ(std::string(buffer.data(), kVYCaptionTextMax), std::string(kVYCaptionTextMax, 'z'));
    EXPECT_EQ(buffer[kVYCaptionTextMax], 'Q') << "nothing past 512 bytes";
    EXPECT_EQ(WideToInt64(time.value), 2400);

    // Stop ends the play; Prepare starts the script again from its first event.
    EXPECT_EQ(ClosedCaptionStop(decoder), kErrNone);
    VYCaptureClockStep(10000000);
    EXPECT_EQ(Idle(), 0u);
    EXPECT_EQ(ClosedCaptionRelease(decoder), kErrNone);
    EXPECT_EQ(ClosedCaptionPrepare(decoder, 1, 0), kErrNone);
    EXPECT_EQ(ClosedCaptionGetCCData(decoder, &screen, nullptr), kErrNone);
    EXPECT_EQ(Row(screen, 0), Cells("")) << "Prepare starts from an empty screen";
    VYCaptureClockStep(1000000);
    // Script time counts from the latest Prepare, so the first event is due one second after it,
    // however far the capture clock has already gone.
    EXPECT_EQ(Idle(), 0x1u);

    EXPECT_EQ(CallComponentCanDo(decoder, kClosedCaptionGetTextSelect), 1);
    // A selector the decoder does not handle is answered with 0 and not with an error.
    EXPECT_EQ(CallComponentCanDo(decoder, 0x0A), 0);
    UInt32 state = 0;
    EXPECT_EQ(ClosedCaptionIdle(decoder, nullptr), kErrParam);
    EXPECT_EQ(ClosedCaptionGetText(decoder, nullptr, reinterpret_cast<SInt32*>(&state), nullptr), kErrParam);
}

TEST_F(CaptionDecoderTest, OpensWithTheUserDefaultsScriptOrNoneAndRefusesABadOne) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("caption_decoder_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string good = (dir / "good.txt").string(), bad = (dir / "bad.txt").string();
    // The unnamed stream is closed at the end of the statement, so the text is on disk before a
    // decoder opens it.
    std::ofstream(good) << "0.5 201 text=\"from the file\"\n";
    std::ofstream(bad) << "0.5 201 text=\"unclosed\n";

    // No script at all: the decoder opens and plays nothing.
    ASSERT_EQ(Open(), kErrNone);
    ASSERT_EQ(ClosedCaptionPrepare(decoder, 1, 1), kErrNone);
    VYCaptureClockStep(100000000);
    EXPECT_EQ(Idle(), 0u);
    // The script is picked up when a decoder opens, so each change of source below is checked with
    // a new instance.
    CloseComponent(decoder);
    decoder = nullptr;

    VYSetUserDefault("capture.captionScript", good.c_str());
    ASSERT_EQ(Open(), kErrNone);
    ASSERT_EQ(ClosedCaptionPrepare(decoder, 1, 1), kErrNone);
    VYCaptureClockStep(500000);
    EXPECT_EQ(Idle(), 0x201u);
    char text[kVYCaptionTextMax];
    SInt32 length = 0;
    ASSERT_EQ(ClosedCaptionGetText(decoder, text, &length, nullptr), kErrNone);
    // The 13 bytes fit in the buffer, so here the stored length is also the number of bytes
    // written.
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "from the file");
    CloseComponent(decoder);
    decoder = nullptr;

    // A script set by the program wins over the file.
    ASSERT_EQ(VYVirtualCaptionSetScript("0.25 1 \"set\""), kErrNone);
    ASSERT_EQ(Open(), kErrNone);
    ASSERT_EQ(ClosedCaptionPrepare(decoder, 1, 1), kErrNone);
    VYCaptureClockStep(250000);
    EXPECT_EQ(Idle(), 0x1u);
    CloseComponent(decoder);
    decoder = nullptr;
    ASSERT_EQ(VYVirtualCaptionSetScript("1 1 \"unclosed"), kErrParam) << "a refused script changes nothing";
    ASSERT_EQ(Open(), kErrNone);
    CloseComponent(decoder);
    decoder = nullptr;
    // This has to come before the next two opens: while the program's script is in force, the user
    // default's file is not used.
    ASSERT_EQ(VYVirtualCaptionSetScript(""), kErrNone);

    VYSetUserDefault("capture.captionScript", bad.c_str());
    // A file that cannot be parsed makes the open itself fail and leaves the pointer null, so
    // TearDown has nothing to close. A missing file fails the same way but with its own status.
    EXPECT_EQ(Open(), kErrParam);
    EXPECT_EQ(decoder, nullptr);
    VYSetUserDefault("capture.captionScript", (dir / "missing.txt").string().c_str());
    EXPECT_EQ(Open(), kErrFileNotFound);
    std::filesystem::remove_all(dir);
}

}  // namespace
