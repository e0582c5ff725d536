/*
 * Checks script, language, timing and number-format queries against user defaults that the tests
 * set by key. The getters are called right after a default is written, with no reload between, so
 * a change must take effect at once. User defaults are shared state: the fixture resets them after
 * each test, and a test that tries several keys also resets them between cases. A value that is
 * not accepted reads as the built-in default, not as an error.
 */
#include "host/text/script_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/bedrock/string_numbers.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

class ScriptManager : public ::testing::Test {
  protected:
    // Runs even when an assertion ended the test early, so no setting reaches the next test.
    void TearDown() override { VYResetHostSettings(); }
};

TEST_F(ScriptManager, DocumentedDefaults) {
    EXPECT_EQ(GetApplicationScript(), kVYScriptRoman);
    EXPECT_EQ(GetSysDirection(), kVYDirectionLeftToRight);
    EXPECT_EQ(GetDblTime(), 30u);
    EXPECT_EQ(GetScriptManagerVariable(kVYSMRegionCode), 0);
    EXPECT_EQ(GetScriptManagerVariable(kVYSMDoubleByte), 0);
    EXPECT_EQ(GetScriptManagerVariable(kVYSMSystemScript), kVYScriptRoman);
    // A selector that is not known reads as 0, which by itself can't be told from a real value of
    // 0.
    EXPECT_EQ(GetScriptManagerVariable(99), 0);
    EXPECT_EQ(VYGetScriptLanguage(), 0);
}

// Each setting read from its user default; values outside the documented ones read as the default.
TEST_F(ScriptManager, SettingsFollowTheirUserDefaults) {
    // Each row sets one key and lists what all the getters must then return, so a setting that
    // disturbs another one fails too.
    struct Case {
        const char* key;
        const char* value;
        SInt32 script, direction, doubleClick, region;
    };
    const Case cases[] = {
        {kVYScriptKey, "1", 1, 0, 30, 0},
        {kVYScriptKey, "25", 25, 0, 30, 0},
        {kVYScriptKey, "4", 0, 0, 30, 0},  // no such script
        {kVYScriptKey, "Japanese", 0, 0, 30, 0},
        {kVYDirectionKey, "-1", 0, -1, 30, 0},
        {kVYDirectionKey, "1", 0, 0, 30, 0},
        {kVYDoubleClickTimeKey, "12", 0, 0, 12, 0},
        {kVYDoubleClickTimeKey, "0", 0, 0, 30, 0},
        {kVYDoubleClickTimeKey, "99999", 0, 0, 30, 0},
        {kVYRegionKey, "14", 0, 0, 30, 14},
        {kVYRegionKey, "-3", 0, 0, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // TearDown runs once, after the whole loop. Without this reset the script 25 of the second
        // row would still be in force in the direction rows, which expect script 0.
        VYResetHostSettings();
        VYSetUserDefault(c.key, c.value);
        EXPECT_EQ(GetApplicationScript(), c.script);
        EXPECT_EQ(GetSysDirection(), c.direction);
        EXPECT_EQ(GetDblTime(), static_cast<UInt32>(c.doubleClick));
        EXPECT_EQ(GetScriptManagerVariable(kVYSMRegionCode), c.region);
        // Holds for this table because its accepted scripts other than 0 are 1 and 25, both
        // double-byte.
        EXPECT_EQ(GetScriptManagerVariable(kVYSMDoubleByte), c.script ? 1 : 0);
        EXPECT_EQ(GetScriptManagerVariable(kVYSMSystemScript), c.script);
    }
}

TEST_F(ScriptManager, ApplicationFontOfEachScript) {
    struct Case {
        ScriptCode script;
        SInt32 font;
        SInt16 language;
    };
    // Script 4 is the unsupported case: asked for directly it has font 0.
    const Case cases[] = {
        {kVYScriptRoman, kVYFontApplication, 0}, {kVYScriptJapanese, 16384, 11},
        {kVYScriptChineseTrad, 16896, 19},       {kVYScriptKorean, 17408, 23},
        {kVYScriptChineseSimp, 28672, 33},       {4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(GetScriptVariable(c.script, kVYScriptApplicationFont), c.font);
        EXPECT_EQ(GetScriptVariable(c.script, 15), 0);
        // The system script names the application's.
        VYSetUserDefault(kVYScriptKey, std::to_string(c.script).c_str());
        // As a setting, script 4 falls back to Roman, so the system script's font is then
        // kVYFontApplication and the language 0. No reset is needed between rows, since each
        // overwrites the same key.
        EXPECT_EQ(GetScriptVariable(kVYSystemScript, kVYScriptApplicationFont), c.font ? c.font : kVYFontApplication);
        EXPECT_EQ(VYGetScriptLanguage(), c.language);
    }
}

TEST_F(ScriptManager, DescriptionNamesEverySetting) {
    VYSetUserDefault(kVYScriptKey, "3");
    VYSetUserDefault(kVYRegionKey, "51");
    VYSetUserDefault(kVYDirectionKey, "-1");
    VYSetUserDefault(kVYDoubleClickTimeKey, "45");
    VYSetUserDefault("highlightColor", "1,2,3");
    std::string all;
    // Joining the lines makes the comparison cover their order and number as well. The settings
    // are written above in a different order, so the output order does not depend on it.
    for (const std::string& line : VYDescribeTextSettings())
        all += line + "\n";
    EXPECT_EQ(all,
              "text script 3 (Korean), double-byte 1\n"
              "text encoding 0x00000003\n"
              "text region 51\n"
              "text direction -1 (right to left)\n"
              "text double-click 45 ticks\n"
              "text highlight 0x0001,0x0002,0x0003 (theme 0x0001,0x0002,0x0003)\n");
}

// Table 2 of the international resources is the number-parts table: the system script's carries the
// user's decimal point and thousands separator, another script's does not; other tables give nothing.
TEST_F(ScriptManager, IntlNumberPartsTable) {
    // The two separators are swapped from the plain table's point as decimal, so a table that
    // ignored the user's settings could not pass.
    VYSetUserDefault(kVYNumberDecimalPointKey, ",");
    VYSetUserDefault(kVYNumberThousandsKey, ".");
    const ScriptCode system = static_cast<ScriptCode>(GetScriptManagerVariable(kVYSMSystemScript));
    Handle table = nullptr;
    // Starting at -1 shows that the call itself writes the offset of 0.
    SInt32 offset = -1, length = -1;
    GetIntlResourceTable(system, kVYIntlNumberPartsTable, &table, &offset, &length);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(offset, 0);
    ASSERT_EQ(length, 172);
    ASSERT_EQ(GetHandleSize(table), 172);
    NumberParts parts;
    // Copies the table out of the handle, so parts stays usable after the handle is disposed of.
    std::memcpy(&parts, *table, sizeof parts);
    EXPECT_EQ(VYNumberPartsChar(parts, kVYTokDecimalPoint), ',');
    EXPECT_EQ(VYNumberPartsChar(parts, kVYTokThousands), '.');
    NumberParts direct;
    // The resource table and the direct call must agree byte for byte, not just in the two
    // characters checked above.
    VYGetNumberParts(-1, &direct);
    EXPECT_EQ(std::memcmp(&parts, &direct, sizeof parts), 0);
    // The handle is the caller's to dispose of; the next call stores a new one in the same
    // variable.
    DisposeHandle(table);
    // Another script than the one the host runs: the plain table.
    GetIntlResourceTable(kVYScriptJapanese, kVYIntlNumberPartsTable, &table, &offset, &length);
    ASSERT_NE(table, nullptr);
    std::memcpy(&parts, *table, sizeof parts);
    EXPECT_EQ(VYNumberPartsChar(parts, kVYTokDecimalPoint), '.');
    DisposeHandle(table);
    // An unsupported table code and an unsupported script both give a null handle and length 0. On
    // entry table still holds the handle just disposed of, so the null must be written by the
    // call.
    for (const auto& [script, code] : {std::pair<ScriptCode, SInt16>{system, 0}, {system, 4}, {ScriptCode{9}, 2}}) {
        GetIntlResourceTable(script, code, &table, &offset, &length);
        EXPECT_EQ(table, nullptr) << script << " " << code;
        EXPECT_EQ(length, 0);
    }
    // Null outputs are skipped and the length is still delivered; it was 0 after the loop, so 172
    // comes from this call.
    GetIntlResourceTable(system, kVYIntlNumberPartsTable, nullptr, nullptr, &length);
    EXPECT_EQ(length, 172);
}

}  // namespace
