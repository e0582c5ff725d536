// The standard image compression component as a capture settings panel, with the test channel and a
// test digitizer: the item list, the installation (items hidden, the digitizer's own types listed, key
// frames off for a channel without temporal quality, the zero frame rate offered), the calls the channel
// receives at install, on a change and at removal, SCAddSpecial's cases, settings through user data both
// ways, the check of the panel's input, and digitizer handles that are not whole records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/image/dialog/std_dialog_internal.h"
#include "compression/image/std_image_internal.h"
#include "host/components/components.h"
#include "host/bedrock/text_utils.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/ui_services.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/test_sg_channel.h"
#include "tests/support/test_video_digitizer.h"

namespace {

using namespace stdimage;
using namespace stdimage::dialog;

// Byte 0 holds the length and the text begins at byte 1, so the string is built from a count and
// needs no terminator. An empty name gives an empty string.
std::string Name(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// The reverse of Name: the length goes into one byte and the text follows it, so the text may be
// at most 255 bytes long. The conversion hands out a pointer into the object itself. A temporary
// PStr in a call therefore lasts until the end of that full expression, and its pointer must not
// be kept longer.
struct PStr {
    uint8_t b[256]{};
    explicit PStr(const std::string& s) {
        b[0] = static_cast<uint8_t>(s.size());
        std::memcpy(b + 1, s.data(), s.size());
    }
    operator ConstStringPtr() const { return b; }
};

// The same count goes to SCPanelInstall, SCItem and SCRemove as the offset of the panel's items.
// The tests pass panel item numbers through At before they address the dialog.
constexpr int16_t kOwnItems = 3;  // the grabber's dialog's own items before the panel's

// Holds one opened compression component, a channel, a digitizer and a dialog with items of its
// own. The two registrations are members, so they outlive the destructor's body, which closes the
// instances opened from them. Installing is left to the test, so that it can first change what the
// channel and the digitizer will report.
struct Panel {
    RegisteredTestChannel channels;
    RegisteredTestDigitizer digitizers;
    ComponentInstance ci = nullptr, channel = nullptr, digitizer = nullptr;
    DialogRef dialog = nullptr;
    // The checks here are EXPECT, not ASSERT, because a fatal gtest assertion returns from the
    // function and cannot be used in a constructor.
    Panel() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci), kErrNone);
        channel = channels.Open();
        digitizer = digitizers.Open();
        // Install passes the channel and not the digitizer, so this link is how the panel gets to
        // the digitizer's compression types.
        RegisteredTestChannel::State(channel)->digitizer = digitizer;
        RegisteredTestChannel::State(channel)->compressorType = FourCC("jpeg");
        DialogResourceBytes<128> b;
        b.I16(kOwnItems);
        // The buttons stand side by side, 80 wide with a gap of 10: they span 10 to 90, 100 to 180
        // and 190 to 270.
        for (int i = 0; i < kOwnItems; ++i) b.Item(kDialogItemButton, 400, 10 + 90 * i, 420, 90 + 90 * i, 0, 0, 1, 0, "Own");
        Handle own = NewHandle(static_cast<Size>(b.size));
        std::memcpy(*own, b.bytes.data(), b.size);
        dialog = VYNewDialogFromItems(own);
        DisposeHandle(own);
        // The beep count is shared by the whole process. Clearing it here lets
        // ValidateInputBeepsOnABadField expect exactly 0 and then 1.
        VYResetBeepCount();
    }
    // The compression component is closed before the digitizer and the channel it was working
    // with.
    ~Panel() {
        VYCloseDialog(dialog);
        CloseComponent(ci);
        CloseComponent(digitizer);
        CloseComponent(channel);
    }
    // Reads the component's private storage, so the pointer is good only while ci is open. The
    // lists inside it can be replaced by a call, which is why the tests fetch them again after
    // each one.
    StdCGlobals* G() const { return static_cast<StdCGlobals*>(GetComponentInstanceStorage(ci)); }
    TestChannelState* Channel() const { return RegisteredTestChannel::State(channel); }
    TestDigitizerState* Digitizer() const { return RegisteredTestDigitizer::State(digitizer); }
    // The panel's items have to be in the dialog before SCPanelInstall runs, because that call
    // gets just the dialog and the offset at which they start. If the item list cannot be had, its
    // error is returned and the dialog stays as it was. The list handle belongs to the caller and
    // is disposed of here.
    VYStatus Install() {
        Handle items = nullptr;
        if (VYStatus err = SCPanelGetDitl(ci, &items)) return err;
        AppendDITL(dialog, items);
        DisposeHandle(items);
        return SCPanelInstall(ci, channel, dialog, kOwnItems);
    }
    // Keeps the order of the codec list, which the sorting check depends on.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int32_t i = 0; i < CodecListCount(G()->codecList); ++i) names.push_back(Name(CodecListEntry(G()->codecList, i)->name));
        return names;
    }
};

TEST(StdPanel, ItemListsBySize) {
    Panel p;
    Handle items = nullptr;
    ASSERT_EQ(SCPanelGetDitl(p.ci, &items), kErrNone);
    ASSERT_NE(items, nullptr);
    const Size size = GetHandleSize(items);
    DisposeHandle(items);
    // Two special sizes, with -1 or -2 as the horizontal part, are accepted and give a list as
    // large as the plain call's. Only the sizes are compared, not the bytes.
    for (SInt16 h : {-1, -2}) {
        Point asked{-1, h};
        Handle sized = nullptr;
        EXPECT_EQ(SCPanelGetDITLForSize(p.ci, &sized, &asked), kErrNone) << h;
        ASSERT_NE(sized, nullptr);
        EXPECT_EQ(GetHandleSize(sized), size);
        DisposeHandle(sized);
    }
    Point other{300, 400};
    // Starts as a non-null dummy, so that the null seen afterwards must have been written by the
    // failing call. The dummy is never dereferenced or disposed of.
    Handle none = reinterpret_cast<Handle>(1);
    EXPECT_EQ(SCPanelGetDITLForSize(p.ci, &none, &other), static_cast<VYStatus>(0x80008002));
    EXPECT_EQ(none, nullptr);
}

TEST(StdPanel, InstallShowsNoPreviewAndListsTheDigitizersTypes) {
    Panel p;
    std::vector<uint8_t> types;
    // Appends whole records one behind the other, giving the packed run of records that the
    // digitizer hands out.
    auto add = [&](std::vector<uint8_t> r) { types.insert(types.end(), r.begin(), r.end()); };
    // This record has both names and is listed under the first, "Device DV". The next one leaves
    // the first empty and is listed under its second, "Aardvark YUV".
    add(DigitizerRecord(0, FourCC("dvc "), "Device DV", "dv one", 0x40, 0x400));
    add(DigitizerRecord(0, FourCC("yuvs"), "", "Aardvark YUV", 0x40, 0));
    add(DigitizerRecord(1, FourCC("mjpa"), "Hardware MJPEG", "", 0x40, 0));  // a compressor does it: not listed
    p.Digitizer()->compressionTypes = types;
    // A temporal quality of 0 is what makes the check of keyFramesOn below expect 0.
    p.Channel()->temporalQuality = 0;
    ASSERT_EQ(p.Install(), kErrNone);
    const StdCGlobals* g = p.G();
    for (int16_t n : {kItemOK, kItemCancel, kItemRemoved, kItemHelp, kItemPreview})
        EXPECT_TRUE(VYIsDialogItemHidden(p.dialog, At(g, n))) << n;
    const std::vector<std::string> names = p.Names();
    EXPECT_NE(std::find(names.begin(), names.end(), "Device DV"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Aardvark YUV"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Hardware MJPEG"), names.end());
    // RelString is told to ignore case and to respect diacritical marks. The test is strictly
    // "less than", so two equal names next to each other still count as sorted.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return RelString(PStr(a), PStr(b), false, true) < 0;
    }));
    EXPECT_EQ(g->keyFramesOn, 0);
    EXPECT_EQ(g->dialogFlags, 5u);
    ASSERT_NE(g->frameRateMenu, nullptr);
    Str255 first{};
    GetMenuItemText(g->frameRateMenu, 1, first);
    Str255 zero{};
    // The expected text comes from the component's own strings, so the check does not depend on
    // their wording.
    GetComponentIndString(p.ci, zero, kDialogStrings, kStrZeroFrameRate);
    EXPECT_EQ(Name(first), Name(zero));
    // The panel is taken out while the channel and dialog are still open; the fixture closes them
    // afterwards.
    SCRemove(p.ci, p.channel, p.dialog, kOwnItems);
    EXPECT_EQ(p.G()->specialList, nullptr);
}

TEST(StdPanel, ChannelCallsAtInstallChangeAndRemove) {
    Panel p;
    ASSERT_EQ(p.Install(), kErrNone);
    // A copy, because the channel's own record of calls is cleared before the next step.
    std::vector<int16_t> install = p.Channel()->calls;
    // Read once from the channel, its digitizer and list asked for, the compressor pushed back.
    const std::vector<int16_t> reads = {kSGGetVideoCompressorSelect, kSGGetVideoCompressorTypeSelect,
                                        kSGGetFrameRateSelect, kSGChannelGetRequestedDataRateSelect,
                                        kSGChannelGetCodecSettingsSelect};
    // std::equal below reads as many entries from install as reads has, so a shorter list has to
    // stop the test here. It also makes install.back() valid.
    ASSERT_GE(install.size(), reads.size());
    EXPECT_TRUE(std::equal(reads.begin(), reads.end(), install.begin()));
    EXPECT_NE(std::find(install.begin(), install.end(), kSGGetVideoDigitizerComponentSelect), install.end());
    EXPECT_NE(std::find(install.begin(), install.end(), kSGGetUserVideoCompressorListSelect), install.end());
    EXPECT_EQ(install.back(), kSGSetVideoCompressorSelect);
    // A new depth pushes the compressor at once.
    p.Channel()->calls.clear();
    // The depth control is not changed by the test: the report of a hit on it is enough to make
    // the panel push the compressor.
    SCItem(p.ci, p.channel, p.dialog, kOwnItems, At(p.G(), kItemDepth));
    EXPECT_NE(std::find(p.Channel()->calls.begin(), p.Channel()->calls.end(), kSGSetVideoCompressorSelect),
              p.Channel()->calls.end());
    // The removal pushes everything.
    p.Channel()->calls.clear();
    SCRemove(p.ci, p.channel, p.dialog, kOwnItems);
    const std::vector<int16_t> pushed = {kSGSetVideoCompressorTypeSelect, kSGSetVideoCompressorSelect,
                                         kSGSetFrameRateSelect, kSGChannelSetRequestedDataRateSelect};
    // Questions about the digitizer and the pushing of codec settings are dropped, since their
    // place in the sequence is not under test. The last four of the remaining calls are then
    // compared. With five left, for example, entries 1 to 4 are checked and entry 0 may be
    // anything.
    std::vector<int16_t> got;
    for (int16_t c : p.Channel()->calls)
        if (c != kSGGetVideoDigitizerComponentSelect && c != kSGChannelSetCodecSettingsSelect) got.push_back(c);
    // The fields read once more (the compressor pushed with them), then everything.
    ASSERT_GE(got.size(), pushed.size());
    EXPECT_TRUE(std::equal(pushed.begin(), pushed.end(), got.end() - static_cast<long>(pushed.size())));
    EXPECT_EQ(p.Channel()->compressorType, FourCC("jpeg"));
}

TEST(StdPanel, AddSpecialCases) {
    Panel p;
    static const std::string kLong(40, 'L');
    // The cases share one instance and run in this order, so each count builds on the one before:
    // 1, 0, 1, 1, 2. The fourth has neither name, is refused and leaves the list at 1.
    struct Case {
        OSType type;
        const char* typeName;
        const char* name;
        VYStatus status;
        int32_t count;  // entries after the call
        const char* shown;
    } cases[] = {
        {0, "Zero", "", kErrNone, 1, "Zero"},                  // type 0 without a list: an entry of type 0
        {0, "x", "", kErrNone, 0, nullptr},                    // type 0 with a list: emptied
        {FourCC("abcd"), "", "By Name", kErrNone, 1, "By Name"},
        {FourCC("abce"), "", "", kErrParam, 1, nullptr},
        {FourCC("abcf"), kLong.c_str(), "", kErrNone, 2, nullptr},
    };
    for (const Case& c : cases) {
        const PStr typeName(c.typeName), name(c.name);
        EXPECT_EQ(SCAddSpecial(p.ci, nullptr, c.type, typeName, name, 0x20, 0), c.status) << c.typeName;
        EXPECT_EQ(CodecListCount(p.G()->specialList), c.count) << c.typeName;
        // Where the count is 0, shown is null, so the index count - 1 never becomes -1.
        if (c.shown) {
            EXPECT_EQ(Name(CodecListEntry(p.G()->specialList, c.count - 1)->name), c.shown);
        }
    }
    // A name of 40 characters is cut to 31.
    EXPECT_EQ(CodecListEntry(p.G()->specialList, 1)->name[0], 31);
    EXPECT_EQ(CodecListEntry(p.G()->specialList, 1)->special, 1);
    // With two entries in the list, type 0 empties it again, this time with null names. The list
    // itself must be gone, not just have a count of 0.
    EXPECT_EQ(SCAddSpecial(p.ci, nullptr, 0, nullptr, nullptr, 0, 0), kErrNone);
    EXPECT_EQ(p.G()->specialList, nullptr);
}

TEST(StdPanel, SettingsThroughUserDataBothWays) {
    Panel p;
    // The first call reads the channel and binds it; later changes are pushed to it.
    UserData first = nullptr;
    ASSERT_EQ(SCPanelGetSettings(p.ci, p.channel, &first, 0), kErrNone);
    DisposeUserData(first);
    // Differing values are chosen for the fields so that they can be recognised after the round
    // trip: depth 24 and spatial quality 0x300 here, temporal quality 0x200, 15 frames a second
    // and a key frame every 30 below. X2Fix(15) is 0x000F0000 in 16.16 fixed point.
    SCSpatialSettings s{FourCC("jpeg"), nullptr, 24, 0x300};
    SCSetInfo(p.ci, kSCSpatialSettingsType, &s);
    SCTemporalSettings t{0x200, X2Fix(15), 30};
    SCSetInfo(p.ci, kSCTemporalSettingsType, &t);
    UserData saved = nullptr;
    ASSERT_EQ(SCPanelGetSettings(p.ci, p.channel, &saved, 0), kErrNone);
    ASSERT_NE(saved, nullptr);
    Handle chain = nullptr;
    SCGetInfo(p.ci, kSCSettingsStateType, &chain);
    // Another instance bound to another channel takes them and gives the same chain back.
    ComponentInstance other = nullptr, channel2 = p.channels.Open();
    ASSERT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &other), kErrNone);
    ASSERT_EQ(SCPanelSetSettings(other, channel2, saved, 0), kErrNone);
    EXPECT_EQ(RegisteredTestChannel::State(channel2)->frameRate, X2Fix(15));  // pushed whole
    EXPECT_EQ(RegisteredTestChannel::State(channel2)->compressorType, FourCC("jpeg"));
    UserData again = nullptr;
    ASSERT_EQ(SCPanelGetSettings(other, channel2, &again, 0), kErrNone);
    // User data is flattened into these empty handles so that the two sets can be compared byte by
    // byte.
    Handle a = NewHandle(0), b = NewHandle(0);
    PutUserDataIntoHandle(saved, a);
    PutUserDataIntoHandle(again, b);
    // Equal sizes must be certain before memcmp, which would otherwise read past the shorter
    // handle. The same holds for the two chains below.
    ASSERT_EQ(GetHandleSize(a), GetHandleSize(b));
    EXPECT_EQ(std::memcmp(*a, *b, static_cast<size_t>(GetHandleSize(a))), 0);
    Handle chain2 = nullptr;
    SCGetInfo(other, kSCSettingsStateType, &chain2);
    ASSERT_EQ(GetHandleSize(chain), GetHandleSize(chain2));
    EXPECT_EQ(std::memcmp(*chain, *chain2, static_cast<size_t>(GetHandleSize(chain))), 0);
    for (Handle h : {a, b, chain, chain2}) DisposeHandle(h);
    DisposeUserData(saved);
    DisposeUserData(again);
    CloseComponent(other);
    CloseComponent(channel2);
}

TEST(StdPanel, ValidateInputBeepsOnABadField) {
    Panel p;
    ASSERT_EQ(p.Install(), kErrNone);
    Boolean ok = false;
    EXPECT_EQ(SCPanelValidateInput(p.ci, &ok), kErrNone);
    EXPECT_TRUE(ok);
    EXPECT_EQ(VYBeepCount(), 0);
    VYSetDialogItemText(p.dialog, At(p.G(), kItemFrameRate), PStr("1.2.3"));
    // Set to true first, so that the false expected next must come from the call. The status is
    // kErrNone for good and bad input alike; the verdict is in ok.
    ok = true;
    EXPECT_EQ(SCPanelValidateInput(p.ci, &ok), kErrNone);
    EXPECT_FALSE(ok);
    EXPECT_EQ(VYBeepCount(), 1);
    // A readable rate goes back into the field before the removal, which reads the fields again.
    VYSetDialogItemText(p.dialog, At(p.G(), kItemFrameRate), PStr("15"));
    SCRemove(p.ci, p.channel, p.dialog, kOwnItems);
}

TEST(StdPanel, DigitizerHandlesOfPartRecordsAndLongNames) {
    Panel p;
    std::vector<uint8_t> types = DigitizerRecord(0, FourCC("dvc "), "", std::string(70, 'N'), 0x40, 0);
    types.push_back(0);  // 149 bytes: one whole record
    p.Digitizer()->compressionTypes = types;
    ASSERT_EQ(p.Install(), kErrNone);
    int found = 0;
    for (int32_t i = 0; i < CodecListCount(p.G()->codecList); ++i) {
        const SCCodecEntry* e = CodecListEntry(p.G()->codecList, i);
        // The list holds the component's own codecs too; this flag picks out the entry that came
        // from the digitizer.
        if (e->special) {
            ++found;
            EXPECT_EQ(Name(e->name), std::string(31, 'N'));
        }
    }
    // Of the 149 bytes, 148 make one record and the last is ignored. A count rounded up would give
    // two entries.
    EXPECT_EQ(found, 1);
    SCRemove(p.ci, p.channel, p.dialog, kOwnItems);
}

}  // namespace

#include <fstream>
#include <sstream>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// The lines the tool printed from `from` (a line of its own) up to the next line that is not a channel
// call (the calls are indented).
std::vector<std::string> CallsAfter(const std::string& out, const std::string& from) {
    std::istringstream in(out);
    std::vector<std::string> calls;
    std::string line;
    bool inBlock = false;
    // The order of the three tests matters. The line equal to from is looked for last, so it
    // neither enters the result nor ends the block it opens. Matching lines lose their two spaces
    // of indent. Without such a line in the output the result is empty, which is why callers check
    // the size before indexing.
    while (std::getline(in, line)) {
        if (inBlock && line.rfind("  ", 0) != 0) break;
        if (inBlock) calls.push_back(line.substr(2));
        if (line == from) inBlock = true;
    }
    return calls;
}

// `vistrel dialog panel` as a program, with the tool's own channel: the calls at installation (the
// channel read once, its digitizer and list asked for, the compressor pushed back), a frame rate and a
// depth chosen, OK (the input checked) and the removal pushing everything; Cancel exits 1 and still
// removes the panel.
TEST(StdPanelTool, ScriptPrintsTheChannelsCalls) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    const ScopedTempDir dir;
    // The tool's dialog has two items of its own, not three as in the fixture, so panel items 17
    // and 6 are addressed as 19 and 8. The stream that writes the script is a temporary, closed at
    // the end of its statement, so the file is complete before the tool starts.
    const std::string script = dir.Join("script");
    // Frame-rate pop-up (panel item 17) entry 4, 12 frames a second; depth pop-up (panel item 6) entry 2.
    std::ofstream(script) << "popup 19 4\npopup 8 2\nok\n";
    const ToolRun chosen = RunVistrel("dialog panel --codec jpeg --quality 768 --script " + ShellQuoted(script));
    ASSERT_EQ(chosen.status, 0) << chosen.out;
    const std::vector<std::string> install = CallsAfter(chosen.out, "SCPanelInstall");
    const std::vector<std::string> reads = {
        "SGGetVideoCompressor -> depth 0, compressor none, spatial quality 768, temporal quality 0, key frame rate 10",
        "SGGetVideoCompressorType -> 'jpeg'",
        "SGGetFrameRate -> 0.00 frames a second",
        "SGChannelGetRequestedDataRate -> 0 bytes a second",
        "SGChannelGetCodecSettings -> none",
    };
    // One more than the reads, to leave room for the compressor pushed back at the end.
    ASSERT_GE(install.size(), reads.size() + 1) << chosen.out;
    EXPECT_TRUE(std::equal(reads.begin(), reads.end(), install.begin())) << chosen.out;
    EXPECT_NE(std::find(install.begin(), install.end(), "SGGetVideoDigitizerComponent -> none"), install.end());
    EXPECT_NE(std::find(install.begin(), install.end(), "SGGetUserVideoCompressorList -> none"), install.end());
    // Just the beginning is compared, since the depth that follows is the panel's choice.
    EXPECT_EQ(install.back().rfind("SGSetVideoCompressor depth ", 0), 0u) << install.back();
    // The new depth reaches the channel at once.
    const std::vector<std::string> depth = CallsAfter(chosen.out, "SCItem 8 (panel item 6)");
    ASSERT_FALSE(depth.empty()) << chosen.out;
    EXPECT_EQ(depth.front().rfind("SGSetVideoCompressor depth ", 0), 0u) << depth.front();
    EXPECT_NE(chosen.out.find("SCPanelValidateInput -> valid\nOK\n"), std::string::npos) << chosen.out;
    const std::vector<std::string> removal = CallsAfter(chosen.out, "SCRemove");
    // The size is unsigned, so size() - 4 would wrap round on a shorter list.
    ASSERT_GE(removal.size(), 4u) << chosen.out;
    EXPECT_EQ(removal[removal.size() - 4], "SGSetVideoCompressorType 'jpeg'");
    EXPECT_EQ(removal[removal.size() - 3].rfind("SGSetVideoCompressor depth ", 0), 0u) << removal[removal.size() - 3];
    EXPECT_EQ(removal[removal.size() - 2], "SGSetFrameRate 12.00 frames a second");
    EXPECT_EQ(removal.back(), "SGChannelSetRequestedDataRate 0 bytes a second");

    const ToolRun cancelled = RunVistrel("dialog panel --codec jpeg");
    EXPECT_EQ(cancelled.status, 1);
    // With no script the dialog ends in Cancel. The removal follows directly, with no line from
    // the input check between them.
    EXPECT_NE(cancelled.out.find("Cancel\nSCRemove\n"), std::string::npos) << cancelled.out;
    EXPECT_FALSE(CallsAfter(cancelled.out, "SCRemove").empty()) << cancelled.out;
    // An option that the panel command does not take gives exit status 2, distinct from the 1 of
    // Cancel.
    const ToolRun refused = RunVistrel("dialog panel --picture x.pict");
    EXPECT_EQ(refused.status, 2);
}

}  // namespace
