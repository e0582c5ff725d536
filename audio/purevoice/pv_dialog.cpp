// The PureVoice compressor's options dialog (dialog -19951): the formats of the 'CD1T' list in
// pairs, radio buttons 4 and 6 for the two members of a pair, checkbox 8 for the pairs after
// the first (the option key walks further), checkbox 3 to remember the choice as the sound
// preference, and the pair's texts from the 'CD1S' lists.
#include "audio/purevoice/pv_dialog.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/purevoice/packet_layer.h"
#include "audio/purevoice/pv_dialog_resources.h"
#include "audio/purevoice/pv_options.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

// Shared by the 'DLOG', the 'DITL' and the format list, which differ only in type.
constexpr SInt16 kDialogID = -19951;
constexpr SInt16 kDefaultFormatList = -19950;  // 'STR#': string 1 stands for an empty entry
constexpr OSType kFormatListType = FourCC("CD1T");
constexpr OSType kTextListType = FourCC("CD1S");
constexpr int kMostRounds = 10000;  // a responder that never ends the dialog cancels it

// The numbers follow the order of the items in kItems, so the two must change together. Items 4 to
// 8 must also stay consecutive, because RefreshTexts counts up from kEven.
enum Item : SInt16 {
    kOK = 1,
    kCancel = 2,
    kRemember = 3,
    kEven = 4,
    kEvenText = 5,
    kOdd = 6,
    kOddText = 7,
    kMore = 8,
    kFrame = 10,
};

// Length-prefixed strings after a 16-bit count; empty when the bytes do not hold them.
std::vector<std::string> Strings(Handle h) {
    std::vector<std::string> out;
    // Fewer than two bytes cannot even hold the count.
    if (!h || !*h || GetHandleSize(h) < 2) return out;
    const auto* p = reinterpret_cast<const UInt8*>(*h);
    const size_t size = static_cast<size_t>(GetHandleSize(h));
    const size_t count = LoadBE16(p);
    size_t at = 2;
    for (size_t i = 0; i < count && at < size; ++i) {
        const size_t n = p[at];
        // A string that runs past the end stops the reading, and those before it are kept. The
        // bytes 00 02 04 'Fclp' 00 give "Fclp" and an empty string.
        if (n > size - at - 1) break;
        out.emplace_back(reinterpret_cast<const char*>(p + at + 1), n);
        at += 1 + n;
    }
    return out;
}

// Frees the handle once the strings are copied out. A missing resource gives an empty list, the
// same as one without strings.
std::vector<std::string> ResourceStrings(ComponentInstance self, OSType type, SInt16 id) {
    Handle h = nullptr;
    if (GetComponentResource(self, type, id, &h) != kErrNone) return {};
    std::vector<std::string> out = Strings(h);
    DisposeHandle(h);
    return out;
}

OSType CodeOf(std::string s, ComponentInstance self) {
    if (s.empty()) {
        Str255 d;
        // The length is zeroed first, so a lookup that writes nothing yields an empty string and
        // not leftover bytes.
        d[0] = 0;
        GetComponentIndString(self, d, kDefaultFormatList, 1);
        s.assign(reinterpret_cast<const char*>(d + 1), d[0]);
    }
    // Codes shorter than four letters are padded with blanks and longer ones cut. "Fclp" becomes
    // 0x46636C70, the same value FourCC gives.
    s.resize(4, ' ');
    return LoadBE32(s.data());
}

// Holds what the dialog shows; the controls are redrawn from it and never read back. The index
// alone gives the position: index / 2 is the pair and index % 2 the member, so 5 is the odd member
// of the third pair.
struct Dialog {
    DialogRef ref = nullptr;
    ComponentInstance self = nullptr;
    std::vector<OSType> formats;
    // Each list has one string per pair, found by the pair's number.
    std::vector<std::string> texts[5];  // items 4 to 8
    size_t index = 0;
    bool more = false;  // checkbox 8
    bool remember = false;
    // True only while the index is among the first four formats.
    bool rememberEnabled = true;

    VYControlHandle Control(SInt16 item) const {
        VYControlHandle c = nullptr;
        GetDialogItemAsControl(ref, item, &c);
        return c;
    }
    void Set(SInt16 item, bool on) const { SetControlValue(Control(item), on ? 1 : 0); }

    void RefreshTexts() const {
        const size_t pair = index / 2;
        for (int k = 0; k < 5; ++k) {
            const SInt16 item = static_cast<SInt16>(kEven + k);
            // A list that is too short for this pair counts as an empty text, and an item without
            // text is hidden, radio buttons included.
            const std::string text = pair < texts[k].size() ? texts[k][pair] : std::string();
            if (text.empty()) {
                HideDialogItem(ref, item);
                continue;
            }
            Str255 s;
            // The length byte of a Str255 can say 255 at most, so longer texts are cut.
            s[0] = static_cast<unsigned char>(std::min<size_t>(text.size(), 255));
            std::memcpy(s + 1, text.data(), s[0]);
            VYSetDialogItemText(ref, item, s);
            ShowDialogItem(ref, item);
        }
    }
    void RefreshControls() const {
        Set(kEven, index % 2 == 0);
        Set(kOdd, index % 2 == 1);
        Set(kMore, more);
        Set(kRemember, rememberEnabled && remember);
        // A highlight value of 255 draws the control as disabled, 0 as active.
        HiliteControl(Control(kRemember), rememberEnabled ? 0 : 255);
    }
    // A new index: checkbox 3 goes off and is disabled past the first four formats.
    void MoveTo(size_t next) {
        // Only crossing the border between 3 and 4 changes the checkbox. Coming back enables it
        // again but does not bring back the tick that was lost on the way out.
        const bool wasLow = index < 4, isLow = next < 4;
        index = next;
        if (wasLow && !isLow) {
            rememberEnabled = false;
            remember = false;
        } else if (!wasLow && isLow) {
            rememberEnabled = true;
        }
        RefreshTexts();
    }
    void Click(SInt16 item) {
        switch (item) {
            case kRemember:
                if (rememberEnabled) remember = !remember;
                break;
            case kEven:
                // Rounds down to the even member of the current pair: 5 becomes 4, and 4 stays.
                MoveTo(index / 2 * 2);
                break;
            case kOdd:
                // In a list of odd length the last pair has no second member, and the click is
                // ignored.
                if (index / 2 * 2 + 1 < formats.size()) MoveTo(index / 2 * 2 + 1);
                break;
            case kMore:
                // Three outcomes: switching on goes to the second pair and keeps the member,
                // option-click goes one pair further, and anything else returns to the first pair.
                // With eight formats, index 1 goes to 3, then with the option key to 5 and 7; one
                // more click finds no further pair and gives 1 again.
                if (!more) {
                    more = true;
                    // The limit keeps the index inside a short list; it relies on the list not
                    // being empty, which is checked before the dialog opens.
                    MoveTo(std::min(index % 2 + 2, formats.size() - 1));
                } else if ((GetCurrentKeyModifiers() & kOptionKeyModifier) &&
                           index / 2 * 2 + 2 < formats.size()) {
                    // Past the end of a list of odd length: its last entry, the even member.
                    MoveTo(std::min(index + 2, formats.size() - 1));
                } else {
                    more = false;
                    MoveTo(index % 2);
                }
                break;
            default:
                break;
        }
        // Runs even for a click that was ignored, so the controls always show the state held here.
        RefreshControls();
    }
};

}  // namespace

// Runs the dialog modally and changes the caller's format only on OK. Cancel also returns
// kErrNone, so the result tells the caller about errors but not about the button.
VYStatus RunPureVoiceOptionsDialog(ComponentInstance self, OSType* format) {
    if (!format) return kErrParam;
    // The host's thread guard: no user interface off its thread.
    if (!VYUserInterfaceAllowed()) return kErrExpressionKind;
    tagPureVoiceOptions saved{};
    // Without a saved preference all flags count as off.
    const UInt32 flags = ReadPureVoicePreference(self, &saved) ? saved.optionFlags : 0;
    Dialog d;
    d.self = self;
    for (const std::string& s : ResourceStrings(self, kFormatListType, kDialogID))
        d.formats.push_back(CodeOf(s, self));
    // Everything below indexes into the formats, so an empty list stops here, before any resource
    // file is opened.
    if (d.formats.empty()) return kErrMemFull;
    // In the order of items 4 to 8, matching the 'CD1S' entries in Resources.
    const SInt16 ids[5] = {-19954, -19953, -19952, -19951, -19950};
    for (int k = 0; k < 5; ++k)
        d.texts[k] = ResourceStrings(self, kTextListType, ids[k]);
    // The dialog's templates come from the component's own resource file. The file that was
    // current before is remembered and restored on both ways out from here.
    const SInt16 savedFile = CurResFile();
    const SInt16 file = OpenComponentResFile(self);
    // The window pointer -1 places the dialog in front of all other windows.
    d.ref = VYGetNewDialog(kDialogID, nullptr, reinterpret_cast<WindowRef>(-1), 0);
    if (!d.ref) {
        if (file != kResFileNotOpened) CloseComponentResFile(file);
        UseResFile(savedFile);
        return kErrMemFull;
    }
    // No appearance manager draws a themed group box here: the user item is a plain frame.
    SInt32 appearance = 0;
    const bool themed = Gestalt(FourCC("appr"), &appearance) == kErrNone;
    if (!themed) VYFrameDialogUserItem(d.ref, kFrame);
    SInt32 version = 0;
    // The version is in binary-coded decimal, 0x0110 being 1.1.
    if (themed && Gestalt(FourCC("apvr"), &version) == kErrNone && version >= 0x0110) {
        VYSetDialogItemSmallFont(d.ref, kEvenText, true);
        VYSetDialogItemSmallFont(d.ref, kOddText, true);
    }
    const auto at = std::find(d.formats.begin(), d.formats.end(), *format);
    // A format that is not in the list opens the dialog on the first entry.
    d.index = at == d.formats.end() ? 0 : static_cast<size_t>(at - d.formats.begin());
    // These follow the same rules as Click and MoveTo: the second checkbox is on from the second
    // pair onwards, and remembering is possible up to index 3.
    d.more = d.index > 1;
    d.rememberEnabled = d.index <= 3;
    d.remember = d.rememberEnabled && (flags & kPVOptionRemember);
    if (flags & kPVOptionHideRemember) HideDialogItem(d.ref, kRemember);
    d.RefreshTexts();
    d.RefreshControls();
    // Shown only after the texts and controls are set, so the half-filled state is never seen.
    ShowWindow(GetDialogWindow(d.ref));
    SInt16 item = 0;
    for (int round = 0;; ++round) {
        ModalDialog(nullptr, &item);
        // On the last allowed round anything but OK counts as Cancel.
        if (round + 1 >= kMostRounds && item != kOK) item = kCancel;
        if (item == kOK || item == kCancel) break;
        d.Click(item);
    }
    VYStatus err = kErrNone;
    if (item == kOK) {
        UInt32 remember = d.rememberEnabled && d.remember ? 1 : 0;
        UInt32 newFlags = flags & ~kPVOptionConfirmed;
        // The option key held during OK makes the checkbox decide alone and puts its state into
        // the flags. Without the key, a preference already marked kPVOptionRemember is written
        // again even if the box is off.
        if (!(GetCurrentKeyModifiers() & kOptionKeyModifier)) {
            if (flags & kPVOptionRemember) remember = 1;
        } else {
            newFlags = (newFlags & ~kPVOptionRemember) | remember;
        }
        const OSType chosen = d.formats[d.index];
        if (remember) {
            // Must come before the caller's format is replaced, because that old value is what
            // gets saved when the chosen code is not a known format.
            const tagPureVoiceOptions o = Format2Options(PVIsFormat(chosen) ? chosen : *format, newFlags);
            err = WritePureVoicePreference(self, o);
        }
        *format = chosen;
    }
    // The dialog goes before the resource file from which its templates were loaded.
    VYCloseDialog(d.ref);
    if (file != kResFileNotOpened) CloseComponentResFile(file);
    UseResFile(savedFile);
    return err == kErrNone ? kErrNone : err;
}

// ---- The compressor's resources ----

namespace {

constexpr UInt8 kSoundInfoResource[8] = {0, 0, 0, 0, 0, 0, 0, 0};

// Strings are found by position, so the empty ones keep the places between the first and the
// tenth.
constexpr const char* kNameStrings[] = {
    "PureVoice", "", "", "", "", "", "", "", "", "PureVoice Options",
};
// Supplies the text that CodeOf fetches for an empty entry in the format list.
constexpr const char* kDefaultFormat[] = {"Fclp"};
constexpr ComponentStringListSpec kStrings[] = {{kPVStringListID, kNameStrings},
                                                {kDefaultFormatList, kDefaultFormat}};

// Stored forms: a 16-bit count, then length-prefixed strings.
std::vector<UInt8> List(std::initializer_list<const char*> strings) {
    // The first two bytes are reserved for the count. Each length is stored in one byte, so a
    // string may have 255 characters at most. Eight four-letter codes take 2 + 8 x 5 = 42 bytes.
    std::vector<UInt8> out(2);
    StoreBE16(out.data(), static_cast<UInt16>(strings.size()));
    for (const char* s : strings) {
        out.push_back(static_cast<UInt8>(std::strlen(s)));
        out.insert(out.end(), s, s + std::strlen(s));
    }
    return out;
}

// The formats in pairs: full rate fixed and variable in slots, half rate fixed and variable in
// slots; then (with the option key) the packed forms.
const std::vector<UInt8> kFormatList = List({"Fclp", "Qclf", "Hclp", "Hclf", "Qclp", "Qcls", "Qclh", "Qpkt"});
// In this list and the four after it the position is the pair's number. Format 5, "Qcls", is the
// odd member of the third pair and so gets "Variable, smaller". Adding a pair of formats means
// adding a string to each list.
const std::vector<UInt8> kRadioEven = List({"Full rate", "Half rate", "Variable, best", "Half, variable"});
const std::vector<UInt8> kTextEven = List({"Every packet 35 bytes", "Every packet 17 bytes",
                                           "Packets back to back", "Packets back to back, half rate"});
const std::vector<UInt8> kRadioOdd =
    List({"Variable rate", "Variable, half rate", "Variable, smaller", "Swapped packets"});
const std::vector<UInt8> kTextOdd =
    List({"Packets in 35-byte slots", "Packets in 17-byte slots", "Packets back to back, rate level 3",
          "Packets in 36-byte word slots"});
// The label of checkbox 8 changes with the pair shown: the first two pairs read "Half rate", the
// later ones "More formats".
const std::vector<UInt8> kMoreText = List({"Half rate", "Half rate", "More formats", "More formats"});

// 'DLOG' -19951 and its item list 'DITL' -19951.
constexpr auto kDialog = DialogTemplateBytes(40, 40, 200, 360, kDialogID, "PureVoice");

// Built at compile time. The order of the calls gives the item numbers used in Item, and the blank
// titles of items 4 to 8 are filled in by RefreshTexts.
constexpr auto kItems = [] {
    DialogResourceBytes<256> b;
    b.I16(10);
    b.Item(kDialogItemButton, 130, 240, 150, 310, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 130, 160, 150, 230, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemCheckBox, 100, 20, 118, 200, 0, 0, 1, 0, "Remember these settings");
    b.Item(kDialogItemRadioButton, 20, 20, 38, 200, 0, 0, 1, 0, "");
    b.Item(kDialogItemStaticText, 38, 40, 54, 300, 0, 0, 0, 0, "");
    b.Item(kDialogItemRadioButton, 56, 20, 74, 200, 0, 0, 1, 0, "");
    b.Item(kDialogItemStaticText, 74, 40, 90, 300, 0, 0, 0, 0, "");
    b.Item(kDialogItemCheckBox, 20, 210, 38, 320, 0, 0, 1, 0, "");
    b.Item(kDialogItemStaticText, 2, 20, 18, 200, 0, 0, 0, 0, "Compression");
    b.Item(kDialogItemUser, 10, 10, 96, 320, 0, 0, 0, 0, "");
    return b;
}();

// The table is built on the first call and points into the lists above, so it must not be called
// before those have been initialised at program start.
const std::vector<ComponentResourceSpec>& Resources() {
    static const std::vector<ComponentResourceSpec> r = {
        {FourCC("snfo"), 1, kSoundInfoResource, sizeof kSoundInfoResource, true},
        {FourCC("DLOG"), kDialogID, kDialog.bytes.data(), kDialog.size},
        {FourCC("DITL"), kDialogID, kItems.bytes.data(), kItems.size},
        {kFormatListType, kDialogID, kFormatList.data(), kFormatList.size()},
        {kTextListType, -19954, kRadioEven.data(), kRadioEven.size()},
        {kTextListType, -19953, kTextEven.data(), kTextEven.size()},
        {kTextListType, -19952, kRadioOdd.data(), kRadioOdd.size()},
        {kTextListType, -19951, kTextOdd.data(), kTextOdd.size()},
        {kTextListType, -19950, kMoreText.data(), kMoreText.size()},
    };
    return r;
}

}  // namespace

// The span does not own its entries; it stays valid because the table behind it is static.
std::span<const ComponentResourceSpec> PureVoiceCompressorResources() {
    return Resources();
}
std::span<const ComponentStringListSpec> PureVoiceCompressorStringLists() {
    return kStrings;
}
