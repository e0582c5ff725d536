/*
 * Drives copy, cut and paste in edit fields by sending key codes to HandleKeyDown, then checks
 * both the field text and the raw bytes on the host scrap. ScrapText and PutScrap reach the scrap
 * directly, so a fault in the player's own clipboard code cannot hide itself. The scrap is shared
 * by the tests, so each one fills it before reading it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "flash/display/char_maps.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/text/scrap.h"
#include "tests/flash/edittext/edit_text_fixtures.h"

namespace flash::testing {
namespace {

// Returns the bytes with their full length, embedded or trailing zeros included. A scrap without
// text gives "(none)", which keeps it distinct from one holding empty text.
std::string ScrapText() {
    ScrapRef scrap = nullptr;
    GetCurrentScrap(&scrap);
    Size n = 0;
    if (GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &n) != 0) return "(none)";
    std::string s(static_cast<size_t>(n), '\0');
    GetScrapFlavorData(scrap, kScrapFlavorTypeText, &n, s.data());
    return s;
}

void PutScrap(const std::string& bytes) {
    ScrapRef scrap = nullptr;
    // Clearing comes before the reference is fetched, because a Carbon scrap reference taken
    // earlier goes stale once the scrap is cleared.
    ClearCurrentScrap();
    GetCurrentScrap(&scrap);
    PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, static_cast<Size>(bytes.size()), bytes.data());
}

// Copy and paste through the host scrap: line breaks as carriage returns there, the 0x80-0xFF
// codes in the host's Orvane set there and the movie's Windows set in the field.
TEST(EditTextClipboard, CopyAndPasteRoundTrip) {
    TextStage s;
    RichEdit* from = s.Field("plain");
    const uint8_t win = 0xE9;  // Windows e acute
    const std::string text = std::string("ab\nc") + static_cast<char>(win) + "d";
    from->SetText(text.c_str());
    from->SetSel(0, from->TextLength(), 1);
    from->HandleKeyDown(kVYEditKeyCopy, 0);
    // The table starts at code 0x80, so 0xE9 reads entry 0x69.
    const std::string orvane = std::string("ab\rc") + static_cast<char>(kWin2OrvaneTable[win - 0x80]) + "d";
    // The copied flavor counts its terminating zero: six characters give seven bytes.
    EXPECT_EQ(ScrapText(), orvane + std::string(1, '\0'));
    RichEdit* to = s.Field("para");
    to->SetText("");
    to->HandleKeyDown(kVYEditKeyPaste, 0);
    EXPECT_EQ(TextOf(to), text);
    // Cut: copied, then deleted.
    from->SetSel(0, 2, 1);
    from->HandleKeyDown(kVYEditKeyCut, 0);
    EXPECT_EQ(ScrapText(), std::string("ab") + std::string(1, '\0'));
    EXPECT_EQ(TextOf(from).substr(0, 2), "\nc");
}

TEST(EditTextClipboard, PasswordAndReadOnlyFields) {
    TextStage s;
    PutScrap("kept");
    RichEdit* pw = s.Field("secret");
    pw->SetText("hidden");
    pw->SetSel(0, 6, 1);
    pw->HandleKeyDown(kVYEditKeyCopy, 0);
    pw->HandleKeyDown(kVYEditKeyCut, 0);
    // A copy would also have added a trailing zero, so the bare four bytes show that neither key
    // wrote to the scrap.
    EXPECT_EQ(ScrapText(), "kept");
    EXPECT_EQ(TextOf(pw), "hidden");
    RichEdit* ro = s.Field("reader");
    ro->SetText("fixed");
    ro->SetSel(5, 5, 1);
    ro->HandleKeyDown(kVYEditKeyPaste, 0);
    EXPECT_EQ(TextOf(ro), "fixed");
    // Paste is typed input: the maximum length holds.
    RichEdit* limited = s.Field("limited");
    limited->SetText("abc");
    limited->SetSel(3, 3, 1);
    PutScrap("defgh");
    limited->HandleKeyDown(kVYEditKeyPaste, 0);
    // Three characters are present and two of the five pasted fit; the rest are dropped.
    EXPECT_EQ(TextOf(limited), "abcde");
}

TEST(EditTextClipboard, ShimGetScrapSizesAndFills) {
    // The explicit length keeps the zero, which a plain C string constructor would stop at.
    PutScrap(std::string("xyz\0", 4));
    // With a null handle the call only reports the size.
    EXPECT_EQ(ShimGetScrap(nullptr, kScrapFlavorTypeText, 0), 4);
    // One byte is too small for the four on the scrap, so the call has to grow the handle.
    Handle h = NewHandle(1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ShimGetScrap(h, kScrapFlavorTypeText, 0), 4);
    EXPECT_EQ(GetHandleSize(h), 4);
    EXPECT_EQ(std::memcmp(*h, "xyz", 4), 0);
    EXPECT_LT(ShimGetScrap(h, FourCC("none"), 0), 0);
    EXPECT_EQ(GetHandleSize(h), 4);  // untouched
    DisposeHandle(h);
    // A handle that cannot grow (locked, no room in its block): the error, nothing copied into it.
    PutScrap(std::string(4096, 'q'));
    Handle small = NewHandle(2);
    ASSERT_NE(small, nullptr);
    std::memcpy(*small, "ok", 2);
    HLock(small);
    EXPECT_EQ(ShimGetScrap(small, kScrapFlavorTypeText, 0), kErrMemFull);
    EXPECT_EQ(GetHandleSize(small), 2);
    EXPECT_EQ(std::memcmp(*small, "ok", 2), 0);
    HUnlock(small);
    DisposeHandle(small);
    PutScrap(std::string("xyz\0", 4));
    char* text = EClipboard::GetClipboard();
    EXPECT_STREQ(text, "xyz");
    FreeStr(text);
    ClearCurrentScrap();
    // An empty scrap gives null, not an empty string.
    EXPECT_EQ(EClipboard::GetClipboard(), nullptr);
}

}  // namespace
}  // namespace flash::testing
