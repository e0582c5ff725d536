/*
 * Sets and reads back the host's settings through their public calls: Gestalt selectors, debug
 * keys, user defaults, process properties, the program's name and the current process. The
 * settings belong to the whole program and not to an object, so the fixture resets them around
 * each test, and a test sees only what it set itself. Most tests follow one path: read the
 * built-in answer or the caller's default, set a value, read it through the typed readers, then
 * remove it or reset. The text forms end in the same store, so their results are checked with the
 * ordinary readers.
 */
#include "host/settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

// An ASSERT that fails leaves the test body at once, but TearDown still runs, so no override
// reaches the next test. The reset in SetUp covers settings made before this fixture was used.
class Settings : public ::testing::Test {
  protected:
    void SetUp() override { VYResetHostSettings(); }
    void TearDown() override { VYResetHostSettings(); }
};

TEST_F(Settings, GestaltAnswersTheSelectorsComponentsAsk) {
    struct Case {
        const char* selector;
        SInt32 mask;      // bits that must be as expected
        SInt32 expected;  // under the mask
    };
    // The tests the components make: temporary memory (bit 5), no power manager,
    // concurrent reads (bit 17), a system newer than 0x1044 and a framework newer
    // than 0x0310FFFF, sound compression (bit 2) and the sound manager (bit 3).
    const Case cases[] = {
        {"os  ", 0x20, 0x20},
        {"powr", 0x1, 0},
        {"fs  ", 0x20000, 0x20000},
        {"snd ", 0xC, 0xC},
    };
    for (const Case& c : cases) {
        SInt32 r = 0;
        // Puts the first character in the top byte, so "os  " becomes 0x6F732020. The two trailing
        // spaces are part of the selector.
        const OSType sel = (OSType(c.selector[0]) << 24) | (OSType(c.selector[1]) << 16) |
                           (OSType(c.selector[2]) << 8) | OSType(c.selector[3]);
        ASSERT_EQ(Gestalt(sel, &r), kErrNone) << c.selector;
        // Only the masked bits count, so other features may be reported freely. For 'snd ' the
        // mask 0xC asks for bits 2 and 3 together; for 'powr' the bit must be clear while the
        // selector itself is still defined.
        EXPECT_EQ(r & c.mask, c.expected) << c.selector;
    }
    SInt32 r = 0;
    ASSERT_EQ(Gestalt(FourCC("sysv"), &r), kErrNone);
    EXPECT_GT(r, 0x1044);
    ASSERT_EQ(Gestalt(FourCC("vyim"), &r), kErrNone);
    // Compared as unsigned, so that a version with its top bit set would not count as negative.
    EXPECT_GT(static_cast<UInt32>(r), 0x0310FFFFu);
    ASSERT_EQ(Gestalt(FourCC("ppcf"), &r), kErrNone);
#if defined(__x86_64__)
    EXPECT_EQ(r & 0x10, 0x10);  // every x86-64 processor has SSE2
#endif
    // The clock may be undefined on a machine that does not tell it, and then there is nothing to
    // check.
    if (Gestalt(FourCC("pclk"), &r) == kErrNone) {
        EXPECT_GT(r, 10'000'000);  // a real clock, capped at 31 bits
    }

    // Services this host does not have are undefined, as are unknown selectors.
    for (OSType sel : {FourCC("appr"), FourCC("drag"), FourCC("zzzz")}) {
        EXPECT_EQ(Gestalt(sel, &r), kErrGestaltUndefSelector) << FourCCString(sel);
    }
    // Colour management: version 2.0, present.
    ASSERT_EQ(Gestalt(FourCC("cmtc"), &r), kErrNone);
    EXPECT_EQ(r, 0x0200);
    ASSERT_EQ(Gestalt(FourCC("cmta"), &r), kErrNone);
    EXPECT_EQ(r & 1, 1);
    EXPECT_EQ(Gestalt(FourCC("os  "), nullptr), kErrParam);
}

TEST_F(Settings, GestaltOverridesLastUntilReset) {
    SInt32 r = 0;
    // An override of 0 is still an answer: the call succeeds and gives 0, unlike an undefined
    // selector, which gives an error.
    VYSetGestalt(FourCC("ppcf"), 0);
    ASSERT_EQ(Gestalt(FourCC("ppcf"), &r), kErrNone);
    EXPECT_EQ(r, 0);
    // Undefining hides a selector the host normally answers, so the lookup fails just as for an
    // unknown one.
    VYUndefineGestalt(FourCC("sysv"));
    EXPECT_EQ(Gestalt(FourCC("sysv"), &r), kErrGestaltUndefSelector);
    // The other way round: an override can define a selector the host itself does not have.
    VYSetGestalt(FourCC("appr"), 3);
    ASSERT_EQ(Gestalt(FourCC("appr"), &r), kErrNone);
    EXPECT_EQ(r, 3);
    VYResetHostSettings();
    EXPECT_EQ(Gestalt(FourCC("sysv"), &r), kErrNone);
    EXPECT_EQ(Gestalt(FourCC("appr"), &r), kErrGestaltUndefSelector);
}

TEST_F(Settings, DebugKeyValuesAsBooleansAndIntegers) {
    struct Case {
        const char* value;
        Boolean asBooleanWithDefaultFalse;
        Boolean asBooleanWithDefaultTrue;
        SInt32 asIntegerWithDefault77;
    };
    // The Boolean reader takes words in any mix of case and whole integers, where anything but 0
    // is true; text it cannot read gives the caller's default. The integer reader takes decimal or
    // 0x text with spaces around it, but no words. Hexadecimal may fill all 32 bits, so 0xFFFFFFFF
    // reads as -1. "12abc" is not read as 12, and 99999999999 is not cut to 32 bits: both give the
    // default 77.
    const Case cases[] = {
        {"1", true, true, 1},
        {"0", false, false, 0},
        {"YES", true, true, 77},
        {"no", false, false, 77},
        {"True", true, true, 77},
        {"off", false, false, 77},
        {"42", true, true, 42},
        {"-3", true, true, -3},
        {"0x10", true, true, 16},
        {"0xFFFFFFFF", true, true, -1},
        {" 7 ", true, true, 7},
        {"maybe", false, true, 77},
        {"", false, true, 77},
        {"12abc", false, true, 77},
        {"99999999999", false, true, 77},
        {"-2147483648", true, true, INT32_MIN},
    };
    for (const Case& c : cases) {
        // Setting the same key again replaces its value, so no case sees the one before it.
        VYSetDebugKey(nullptr, "Key", c.value);
        EXPECT_EQ(VYDebugKeysGetBoolean(nullptr, "Key", false), c.asBooleanWithDefaultFalse) << c.value;
        EXPECT_EQ(VYDebugKeysGetBoolean(nullptr, "Key", true), c.asBooleanWithDefaultTrue) << c.value;
        EXPECT_EQ(VYDebugKeysGetInteger(nullptr, "Key", 77), c.asIntegerWithDefault77) << c.value;
    }
    // Absent keys give the default.
    EXPECT_TRUE(VYDebugKeysGetBoolean(nullptr, "MicrosecondsClockFix", true, 0xa98a));
    EXPECT_EQ(VYDebugKeysGetInteger(nullptr, "AudioReadAheadOffsetOverride", -1), -1);
    // Without a key name the default is the answer, with no error to handle.
    EXPECT_FALSE(VYDebugKeysGetBoolean(nullptr, nullptr, false));

    // Integer keys may name their value from the caller's table.
    const VYDebugKeyName quality[] = {{"Max", 127}, {"High", 96}, {"Medium", 64}, {"Low", 32}, {"Min", 0}};
    // Names match without regard to case: "high" finds "High" and gives 96.
    VYSetDebugKey(nullptr, "AudioEngineVarispeedQuality", "high");
    EXPECT_EQ(VYDebugKeysGetInteger(nullptr, "AudioEngineVarispeedQuality", 64, 0, quality, 5), 96);
    // A name that is not in the table, and is no number either, gives the caller's default of 64.
    VYSetDebugKey(nullptr, "AudioEngineVarispeedQuality", "Loud");
    EXPECT_EQ(VYDebugKeysGetInteger(nullptr, "AudioEngineVarispeedQuality", 64, 0, quality, 5), 64);
}

// A lookup tries the exact section and key first, then the same key stored without a section. It
// does not work the other way: a key stored under a section is not found by a lookup without one.
TEST_F(Settings, DebugKeySectionsFallBackToKeysWithoutOne) {
    VYSetDebugKey(nullptr, "AllowOnlyKeyFrames", "1");
    VYSetDebugKey("VideoMedia", "OnlyKeyFrameTrigger", "4");
    VYSetDebugKey("Other", "AllowOnlyKeyFrames", "0");
    EXPECT_TRUE(VYDebugKeysGetBoolean("VideoMedia", "AllowOnlyKeyFrames", false));  // bare key answers
    EXPECT_FALSE(VYDebugKeysGetBoolean("Other", "AllowOnlyKeyFrames", true));       // exact pair wins
    EXPECT_EQ(VYDebugKeysGetInteger("VideoMedia", "OnlyKeyFrameTrigger", 0), 4);
    EXPECT_EQ(VYDebugKeysGetInteger(nullptr, "OnlyKeyFrameTrigger", 0), 0);  // a sectioned key is not bare
    EXPECT_EQ(VYDebugKeysGetInteger("", "OnlyKeyFrameTrigger", 0), 0);
    // With the bare key gone, VideoMedia has nothing to fall back on, and the pair stored under
    // "Other" does not answer for it.
    VYRemoveDebugKey(nullptr, "AllowOnlyKeyFrames");
    EXPECT_FALSE(VYDebugKeysGetBoolean("VideoMedia", "AllowOnlyKeyFrames", false));
}

TEST_F(Settings, DebugKeyStringsAreCutToTheBuffer) {
    char buffer[8];
    // The result tells whether the key is set, not whether its text fitted. Here it is absent, so
    // the default is copied and the result is false.
    EXPECT_FALSE(VYDebugKeysGetString(nullptr, "RenderPath", "Auto", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Auto");
    VYSetDebugKey(nullptr, "RenderPath", "ForceConsistency");
    EXPECT_TRUE(VYDebugKeysGetString(nullptr, "RenderPath", "Auto", buffer, sizeof buffer));
    // The 8 bytes hold 7 characters and the terminator, so "ForceConsistency" is cut to "ForceCo"
    // and the call still gives true.
    EXPECT_STREQ(buffer, "ForceCo");
    // A null buffer of size 0 asks only whether the key is set.
    EXPECT_TRUE(VYDebugKeysGetString(nullptr, "RenderPath", "Auto", nullptr, 0));
}

TEST_F(Settings, UserDefaultsAreTextWithYesNoAndIntegerReaders) {
    // 7 is neither true nor false, so a write by a reader that could not decide would show.
    Boolean b = 7;
    EXPECT_FALSE(VYGetUserDefault("VYReportFrameDrops").has_value());
    EXPECT_FALSE(VYGetUserDefaultYesNo("VYReportFrameDrops", &b));
    EXPECT_EQ(b, 7);
    struct Case {
        const char* value;
        Boolean decided;
        Boolean yes;
        SInt32 integer;  // default 0
    };
    // Stricter than the debug keys: only "YES" and "NO" in capitals decide, so "yes" and "1" leave
    // the caller's value alone. The integer reader knows decimal only and gives 0 for "0x10",
    // which a debug key reads as 16.
    const Case cases[] = {
        {"YES", true, true, 0}, {"NO", true, false, 0},     {"yes", false, false, 0},
        {"1", false, false, 1}, {"250", false, false, 250}, {"0x10", false, false, 0},
    };
    for (const Case& c : cases) {
        VYSetUserDefault("Key", c.value);
        Boolean v = 2;
        EXPECT_EQ(VYGetUserDefaultYesNo("Key", &v), c.decided) << c.value;
        if (c.decided) {
            EXPECT_EQ(v, c.yes) << c.value;
        }
        EXPECT_EQ(VYGetUserDefaultInteger("Key", 0), c.integer) << c.value;
        EXPECT_EQ(*VYGetUserDefault("Key"), c.value);
    }
    VYRemoveUserDefault("Key");
    EXPECT_FALSE(VYGetUserDefault("Key").has_value());
}

TEST_F(Settings, ProcessPropertiesAreReadAtTheirOwnSize) {
    UInt32 actual = 0;
    UInt8 ciok = 9;
    // Present from the start, so visual units that return a failed read still initialise.
    ASSERT_EQ(VYGetProcessProperty(kVYProcessPropertyClass, FourCC("ciok"), 1, &actual, &ciok), kErrNone);
    EXPECT_EQ(ciok, 1);
    EXPECT_EQ(actual, 1u);

    UInt32 snda = 0;
    EXPECT_EQ(VYGetProcessProperty(kVYProcessPropertyClass, FourCC("snda"), 4, &actual, &snda),
              kErrPropertyNotSupported);
    const UInt32 classicExport = 0x2;
    ASSERT_EQ(VYSetProcessProperty(kVYProcessPropertyClass, FourCC("snda"), 4, &classicExport), kErrNone);
    ASSERT_EQ(VYGetProcessProperty(kVYProcessPropertyClass, FourCC("snda"), 4, &actual, &snda), kErrNone);
    EXPECT_EQ(snda, 0x2u);
    // One byte is offered for a four-byte property. The call refuses it but still reports the
    // stored size of 4, so a caller can ask again with the right room.
    UInt8 small = 0;
    EXPECT_EQ(VYGetProcessProperty(kVYProcessPropertyClass, FourCC("snda"), 1, &actual, &small),
              kErrPropertySizeMismatch);
    EXPECT_EQ(actual, 4u);
    EXPECT_EQ(small, 0);  // nothing copied on a mismatch
    // The class is part of the key: the same property under another class is not found.
    EXPECT_EQ(VYGetProcessProperty(FourCC("moov"), FourCC("snda"), 4, &actual, &snda),
              kErrPropertyNotSupported);
    EXPECT_EQ(VYGetProcessProperty(kVYProcessPropertyClass, FourCC("snda"), 4, &actual, nullptr), kErrParam);
    VYRemoveProcessProperty(kVYProcessPropertyClass, FourCC("snda"));
    // A null pointer for the actual size is not refused; the answer is still that the property is
    // missing.
    EXPECT_EQ(VYGetProcessProperty(kVYProcessPropertyClass, FourCC("snda"), 4, nullptr, &snda),
              kErrPropertyNotSupported);
}

// The program's name: the host setting when it is given (cut to 31 characters), else the file name.
TEST_F(Settings, ProgramNameFromTheHostSettingElseTheFileName) {
    // The name is a Pascal string, so the length comes from its first byte and the text starts at
    // the second.
    auto text = [](ConstStringPtr s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); };
    // With no setting the name comes from the running file, so this test must be built as
    // test_host_settings, and renaming the program means changing it here.
    EXPECT_EQ(text(LMGetCurApName()), "test_host_settings");
    VYSetUserDefault(kVYProcessNameKey, "Vistrel Player");
    EXPECT_EQ(text(LMGetCurApName()), "Vistrel Player");
    VYSetUserDefault(kVYProcessNameKey, std::string(40, 'n').c_str());
    EXPECT_EQ(text(LMGetCurApName()), std::string(31, 'n'));
    VYRemoveUserDefault(kVYProcessNameKey);
    EXPECT_EQ(text(LMGetCurApName()), "test_host_settings");
}

// The host's one process, unless the calling thread acts as another; other threads are not moved.
TEST_F(Settings, CurrentProcessIsTheHostsUnlessTheThreadActsAsAnother) {
    ProcessSerialNumber psn{7, 7};
    ASSERT_EQ(GetCurrentProcess(&psn), kErrNone);
    EXPECT_EQ(psn, kVYHostProcess);
    EXPECT_EQ(GetCurrentProcess(nullptr), kErrParam);
    // Applies to the calling thread alone, as the second thread below shows.
    VYSetProcessForThread({0, 100});
    ASSERT_EQ(GetCurrentProcess(&psn), kErrNone);
    EXPECT_EQ(psn, (ProcessSerialNumber{0, 100}));
    ProcessSerialNumber elsewhere{};
    // The join makes sure that the other thread has written its answer before it is compared.
    std::thread([&] { GetCurrentProcess(&elsewhere); }).join();
    EXPECT_EQ(elsewhere, kVYHostProcess);
    // An empty serial number ends the acting, and the thread belongs to the host's process again.
    VYSetProcessForThread({});
    ASSERT_EQ(GetCurrentProcess(&psn), kErrNone);
    EXPECT_EQ(psn, kVYHostProcess);
}

TEST_F(Settings, TextFormsOfTheToolOptions) {
    struct Case {
        // The three parsers share one signature, so a single table can run them all.
        bool (*apply)(const std::string&, std::string*);
        const char* text;
        bool ok;
    };
    // Debug keys are Section:Key=value with the section optional; text with no equals sign or no
    // key is refused. A process property is a four-character name, a number and an optional size
    // in bytes: "flsc=4:2" stores 4 in two bytes. "snd" is a character short, 300 does not fit the
    // single byte of 'spot', and 3 is not an accepted size.
    const Case cases[] = {
        {VYApplyDebugKeyText, "VideoMedia:AllowOnlyKeyFrames=1", true},
        {VYApplyDebugKeyText, "ScheduledData=YES", true},
        {VYApplyDebugKeyText, "RenderPath=", true},
        {VYApplyDebugKeyText, "NoValue", false},
        {VYApplyDebugKeyText, "=1", false},
        {VYApplyDebugKeyText, "Section:=1", false},
        {VYApplyUserDefaultText, "VYReportFrameDrops=YES", true},
        {VYApplyUserDefaultText, "=YES", false},
        {VYApplyProcessPropertyText, "snda=2", true},
        {VYApplyProcessPropertyText, "spot=1", true},
        {VYApplyProcessPropertyText, "flsc=4:2", true},
        {VYApplyProcessPropertyText, "snd=2", false},
        {VYApplyProcessPropertyText, "snda=two", false},
        {VYApplyProcessPropertyText, "spot=300", false},
        {VYApplyProcessPropertyText, "snda=1:3", false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(c.apply(c.text, &error), c.ok) << c.text;
        // An error text must be there exactly when the option is refused.
        EXPECT_EQ(error.empty(), c.ok) << c.text << ": " << error;
    }
    // The accepted rows stay in effect after the loop, and the checks from here on read what they
    // stored.
    EXPECT_TRUE(VYDebugKeysGetBoolean("VideoMedia", "AllowOnlyKeyFrames", false));
    EXPECT_FALSE(VYDebugKeysGetBoolean(nullptr, "AllowOnlyKeyFrames", false));
    EXPECT_TRUE(VYDebugKeysGetBoolean(nullptr, "ScheduledData", false));
    char path[8];
    EXPECT_TRUE(VYDebugKeysGetString(nullptr, "RenderPath", "Auto", path, sizeof path));
    EXPECT_STREQ(path, "");
    EXPECT_EQ(*VYGetUserDefault("VYReportFrameDrops"), "YES");

    UInt32 snda = 0, actual = 0;
    ASSERT_EQ(VYGetProcessProperty(kVYProcessPropertyClass, FourCC("snda"), 4, &actual, &snda), kErrNone);
    // No size was given for 'snda' or 'spot', yet they are stored in 4 bytes and 1 byte, so the
    // default size depends on the property's name.
    EXPECT_EQ(snda, 2u);
    UInt8 spot = 0;
    ASSERT_EQ(VYGetProcessProperty(kVYProcessPropertyClass, FourCC("spot"), 1, &actual, &spot), kErrNone);
    EXPECT_EQ(spot, 1);
    UInt16 flsc = 0;
    ASSERT_EQ(VYGetProcessProperty(kVYProcessPropertyClass, FourCC("flsc"), 2, &actual, &flsc), kErrNone);
    EXPECT_EQ(flsc, 4);

    // The tool's "settings" command shows them back in the same forms.
    const std::vector<std::string> lines = VYDescribeHostSettings();
    // The size is shown even where the option left it out: "snda=2" comes back as 2:4, the value 2
    // in 4 bytes. The property class is printed as well, although the option does not name it.
    for (const char* expected : {"debug-key VideoMedia:AllowOnlyKeyFrames=1",
                                 "default VYReportFrameDrops=YES", "process-property 'wplx'/'snda' 2:4",
                                 "process-property 'wplx'/'flsc' 4:2", "gestalt 'fs  ' 0x00020000"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
}

}  // namespace
