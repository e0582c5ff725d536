/*
 * Answers questions about script, direction, region, double-click time and number formats from the
 * user's settings. Values are read again at each call and nothing is cached here, so a changed
 * setting shows at the next question. Stored numbers outside their accepted range are replaced by
 * a default instead of being reported, and VYDescribeTextSettings goes through the same functions,
 * so it lists the values in effect.
 */
#include "host/text/script_manager.h"

#include <cstdio>
#include <cstring>

#include "host/bedrock/string_numbers.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/text/theme.h"

namespace {

ScriptCode Resolve(ScriptCode script) {
    return script == kVYSystemScript || script == kVYCurrentScript ? GetApplicationScript() : script;
}

const char* ScriptName(ScriptCode script) {
    switch (script) {
        case kVYScriptRoman:
            return "Roman";
        case kVYScriptJapanese:
            return "Japanese";
        case kVYScriptChineseTrad:
            return "traditional Chinese";
        case kVYScriptKorean:
            return "Korean";
        case kVYScriptChineseSimp:
            return "simplified Chinese";
    }
    return "unknown";
}

}  // namespace

ScriptCode GetApplicationScript() {
    return VYGetScriptSetting();
}

SInt16 GetSysDirection() {
    // Any stored value other than the right-to-left code counts as left to right, so callers only
    // ever see these two.
    return VYGetUserDefaultInteger(kVYDirectionKey, kVYDirectionLeftToRight) == kVYDirectionRightToLeft
               ? kVYDirectionRightToLeft
               : kVYDirectionLeftToRight;
}

UInt32 GetDblTime() {
    const SInt32 v = VYGetUserDefaultInteger(kVYDoubleClickTimeKey, kVYDefaultDoubleClickTicks);
    // Accepts 1 to 3600 ticks; 0, a negative number or 3601 gives the default. The check comes
    // before the cast, which would turn a negative into a huge unsigned time.
    return v >= 1 && v <= 3600 ? static_cast<UInt32>(v) : kVYDefaultDoubleClickTicks;
}

SInt32 GetScriptVariable(ScriptCode script, SInt16 selector) {
    // The application font is the only selector answered; other selectors, and scripts outside the
    // list, give 0.
    if (selector != kVYScriptApplicationFont) return 0;
    switch (Resolve(script)) {
        case kVYScriptRoman:
            return kVYFontApplication;
        case kVYScriptJapanese:
            return kVYFontJapanese;
        case kVYScriptChineseTrad:
            return kVYFontChineseTrad;
        case kVYScriptKorean:
            return kVYFontKorean;
        case kVYScriptChineseSimp:
            return kVYFontChineseSimp;
    }
    return 0;
}

SInt32 GetScriptManagerVariable(SInt16 selector) {
    switch (selector) {
        case kVYSMSystemScript:
            return GetApplicationScript();
        case kVYSMDoubleByte:
            return GetApplicationScript() != kVYScriptRoman ? 1 : 0;
        case kVYSMRegionCode: {
            const SInt32 v = VYGetUserDefaultInteger(kVYRegionKey, 0);
            // Keeps to the non-negative 16-bit range; anything else reads as 0, the same as no
            // setting.
            return v >= 0 && v <= 0x7FFF ? v : 0;
        }
    }
    return 0;
}

std::vector<std::string> VYDescribeTextSettings() {
    std::vector<std::string> lines;
    // One buffer serves all the lines, since push_back copies it into a string each time; snprintf
    // cuts a line at 127 characters.
    char buf[128];
    const ScriptCode script = GetApplicationScript();
    std::snprintf(buf, sizeof buf, "text script %d (%s), double-byte %d", script, ScriptName(script),
                  static_cast<int>(GetScriptManagerVariable(kVYSMDoubleByte)));
    lines.push_back(buf);
    std::snprintf(buf, sizeof buf, "text encoding 0x%08X", static_cast<unsigned>(GetApplicationTextEncoding()));
    lines.push_back(buf);
    std::snprintf(buf, sizeof buf, "text region %d", static_cast<int>(GetScriptManagerVariable(kVYSMRegionCode)));
    lines.push_back(buf);
    const SInt16 direction = GetSysDirection();
    std::snprintf(buf, sizeof buf, "text direction %d (%s)", direction,
                  direction == kVYDirectionRightToLeft ? "right to left" : "left to right");
    lines.push_back(buf);
    std::snprintf(buf, sizeof buf, "text double-click %u ticks", static_cast<unsigned>(GetDblTime()));
    lines.push_back(buf);
    const RGBColor theme = VYThemeHighlightColor();
    RGBColor current;
    LMGetHiliteRGB(&current);
    std::snprintf(buf, sizeof buf, "text highlight 0x%04X,0x%04X,0x%04X (theme 0x%04X,0x%04X,0x%04X)", current.red,
                  current.green, current.blue, theme.red, theme.green, theme.blue);
    lines.push_back(buf);
    return lines;
}

void GetIntlResourceTable(ScriptCode script, SInt16 tableCode, Handle* table, SInt32* offset, SInt32* length) {
    // The results are cleared before any check, because the function has no status: a null table
    // or a zero length is how a caller sees failure.
    if (table) *table = nullptr;
    if (offset) *offset = 0;
    if (length) *length = 0;
    // The script is compared as given, without Resolve, so the codes for the system or current
    // script are not translated here.
    const bool known = script == kVYScriptRoman || script == kVYScriptJapanese || script == kVYScriptChineseTrad ||
                       script == kVYScriptKorean || script == kVYScriptChineseSimp;
    if (tableCode != kVYIntlNumberPartsTable || !known) return;
    NumberParts parts;
    // The application's own script is passed as -1 and the others by their code, so the two cases
    // can be answered differently.
    VYGetNumberParts(script == GetApplicationScript() ? -1 : script, &parts);
    if (table) {
        // Each call makes a new handle with its own copy of the parts, left to the caller to
        // dispose of. If it cannot be made, the length stays 0 as well.
        Handle h = NewHandle(static_cast<Size>(sizeof parts));
        if (!h) return;
        std::memcpy(*h, &parts, sizeof parts);
        *table = h;
    }
    // Set even without a table, so a caller can ask for the size alone; the offset stays 0 because
    // the parts start the block.
    if (length) *length = static_cast<SInt32>(sizeof parts);
}
