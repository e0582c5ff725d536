// The sound compression dialog (SCRequestImageSettings): a proposed copy of the settings, one open
// compressor for the proposed format that says which rates, sizes and channel counts it takes, the
// compressor and rate pop-ups, the rate text, and the commit on OK.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compression/sound/std_sound_dialog.h"
#include "compression/sound/std_sound_internal.h"
#include "host/bedrock/string_numbers.h"
#include "host/bedrock/text_utils.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/sound/compression_info.h"
#include "host/text/port_text.h"

namespace stdsound {

namespace {

// 16.16 fixed point in Hz; 0xAC44 is 44100, too large to write as a signed 16-bit number. There
// are kRateTableSize entries, and updateRatePopup writes one rateTable slot for each.
constexpr UnsignedFixed kStandardRates[] = {48000u << 16, 0xAC440000, 32000u << 16, 24000u << 16,
                                            22050u << 16, 16000u << 16, 11025u << 16, 8000u << 16};
// The floor for a typed rate when the compressor gives no list: "1" passes and "0.9" is refused.
constexpr UnsignedFixed kLowestRate = 1000u << 16;
// Limits what the pop-up shows of a compressor's list. A typed rate is checked against the whole
// list.
constexpr size_t kRateTableSize = 8;
constexpr OSType kResultOK = FourCC("ok  "), kResultCancel = FourCC("not!");
// The dialog's creation flags: 0x27 shown as a sheet, else 7.
constexpr SInt16 kDialogFlags = 7, kSheetDialogFlags = 0x27;

std::string Text(ConstStringPtr s) {
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

// The output buffer needs room for 256 bytes: the length byte and at most 255 characters. Longer
// text is cut.
void PString(const std::string& s, StringPtr out) {
    const size_t n = std::min<size_t>(s.size(), 255);
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, s.data(), n);
}

// formatRate pads with blanks to align the menu; they are taken off again before a text is
// compared or put in the field.
std::string WithoutLeadingBlanks(const std::string& s) {
    const size_t at = s.find_first_not_of(' ');
    return at == std::string::npos ? std::string() : s.substr(at);
}

// Null when the item has no control, which SetValue and Enable take as nothing to do.
VYControlHandle Control(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    return GetDialogItemAsControl(dialog, item, &c) == kErrNone ? c : nullptr;
}

void SetValue(DialogRef dialog, SInt16 item, SInt16 value) {
    if (VYControlHandle c = Control(dialog, item)) SetControlValue(c, value);
}

// 255 is the Control Manager's part code for an inactive control, 0 for a normal one.
void Enable(DialogRef dialog, SInt16 item, bool enabled) {
    if (VYControlHandle c = Control(dialog, item)) HiliteControl(c, enabled ? 0 : 255);
}

VYStatus GetInfo(ComponentInstance c, OSType selector, void* info) {
    return SoundComponentGetInfo(c, nullptr, selector, info);
}

VYStatus SetInfo(ComponentInstance c, OSType selector, void* info) {
    return SoundComponentSetInfo(c, nullptr, selector, info);
}

// The rates of the proposed compressor's list that its handle holds, at most `limit`.
std::vector<UnsignedFixed> ListedRates(const RateList& list, size_t limit) {
    std::vector<UnsignedFixed> rates;
    if (!list.rates || !*list.rates || list.count == 0) return rates;
    // Whole entries only, so the count given by the compressor can't lead past the block. With a
    // count of 12, a 40-byte handle and a limit of 8, ten rates are held and eight are returned.
    const size_t held = static_cast<size_t>(GetHandleSize(list.rates)) / sizeof(UnsignedFixed);
    // A negative count claims no number: the handle's rates are what there is.
    const size_t n = std::min(list.count > 0 ? static_cast<size_t>(list.count) : held, std::min(held, limit));
    for (size_t i = 0; i < n; ++i) {
        UnsignedFixed r;
        std::memcpy(&r, *list.rates + i * sizeof r, sizeof r);
        rates.push_back(r);
    }
    return rates;
}

// A menu of the items given, made from a 'MENU' of its own in memory.
VYMenuHandle MakeMenu(SInt16 menuID, const std::vector<std::string>& items) {
    // The layout is a big-endian ID, one count byte, then each title behind its length byte; hence
    // the limits of 255 items and 255 characters. A menu of just "None" takes 3 + 1 + 4 = 8 bytes.
    std::vector<uint8_t> bytes(3);
    StoreBE16(bytes.data(), static_cast<UInt16>(menuID));
    bytes[2] = static_cast<uint8_t>(std::min<size_t>(items.size(), 255));
    for (size_t i = 0; i < bytes[2]; ++i) {
        const size_t n = std::min<size_t>(items[i].size(), 255);
        bytes.push_back(static_cast<uint8_t>(n));
        bytes.insert(bytes.end(), items[i].begin(), items[i].begin() + static_cast<ptrdiff_t>(n));
    }
    // The menu is fetched while the temporary file is open, and then the caller's current resource
    // file is put back so that later lookups start where they did before.
    const SInt16 previous = CurResFile();
    const VYMemoryResource resource{FourCC("MENU"), menuID, bytes.data(), bytes.size()};
    const SInt16 file = VYOpenMemoryResFile(&resource, 1);
    if (file == kResFileNotOpened) return nullptr;
    VYMenuHandle menu = GetMenu(menuID);
    CloseResFile(file);
    UseResFile(previous);
    return menu;
}

// Menu items count from 1. A null menu gives an empty list.
std::vector<std::string> MenuItems(VYMenuHandle menu) {
    std::vector<std::string> items;
    for (SInt16 i = 1; menu && i <= CountMenuItems(menu); ++i) {
        Str255 t{};
        GetMenuItemText(menu, i, t);
        items.push_back(Text(t));
    }
    return items;
}

// Gives the pop-up item a new menu of these items (the old one is disposed) and selects one.
void SetPopup(DialogRef dialog, SInt16 item, VYMenuHandle* kept, const std::vector<std::string>& items,
              SInt16 selected) {
    // Without a control or a new menu the pop-up keeps what it has, and *kept still names the old
    // menu.
    VYControlHandle c = Control(dialog, item);
    if (!c) return;
    VYMenuHandle menu = MakeMenu(GetControlPopupMenuID(c), items);
    if (!menu) return;
    // The control gets the new menu before the old one is disposed, so it never refers to a
    // disposed menu. The maximum is set before the value because a control's value is held within
    // its range.
    SetControlPopupMenuHandle(c, menu);
    SetControlMaximum(c, static_cast<SInt16>(items.size()));
    SetControlValue(c, selected);
    if (kept) {
        if (*kept && *kept != menu) DisposeMenu(*kept);
        *kept = menu;
    }
}

// Hands a compressor the bytes of a 'wave' extension ('evaw'). The call carries no length: the
// compressor walks the atoms to a terminator, so a copy with a terminator (8 zero bytes) behind the
// atoms is handed, and no extension without one sends the compressor past its end.
VYStatus GiveCompressorData(ComponentInstance c, Handle wave) {
    // A 20-byte extension is handed over as 28 bytes, and an empty one as 8 zero bytes. The handle
    // itself must not be null; callers test for that.
    const size_t n = static_cast<size_t>(GetHandleSize(wave));
    std::vector<uint8_t> bytes(n + 8, 0);
    if (n) std::memcpy(bytes.data(), *wave, n);
    return SetInfo(c, kSoundInfoCompressionParams, bytes.data());
}

// A null handle removes the extension, as in SetWaveExtension; the status is dropped here.
void SetDescriptionExtension(SoundDescriptionHandle d, Handle wave) {
    SetWaveExtension(d, wave);
}

}  // namespace

// Turns a text in kHz into a 16.16 rate in Hz without floating point, so that a typed "44.1"
// equals a list's 0xAC440000 bit for bit. *rate is written only on success.
bool ParseRateText(ConstStringPtr text, UnsignedFixed* rate) {
    std::string s = Text(text);
    // Everything from the first blank on is dropped, so "44.1 kHz" reads as 44.1. A text that
    // begins with a blank reads as empty, which gives 0; that is why texts go into the field
    // without leading blanks.
    s = s.substr(0, s.find(' '));
    size_t at = 0;
    bool negative = false;
    uint64_t number = 0;
    int decimals = 0, digits = 0;
    // Skips signs and leading zeros, noting a minus, until a digit from 1 to 9 or a separator
    // begins the number. Zeros skipped here don't count toward the digit limit. A text of nothing
    // but zeros gives 0.
    if (!s.empty() && !(s[0] == '.' || s[0] == ',' || (s[0] >= '1' && s[0] <= '9'))) {
        for (; at < s.size(); ++at) {
            if (s[at] == '-') {
                negative = true;
            } else if (s[at] != '+' && s[at] != '0') {
                break;
            }
        }
        if (at < s.size() && !(s[at] == '.' || s[at] == ',' || (s[at] >= '1' && s[at] <= '9'))) return false;
    }
    bool separator = false;
    for (; at < s.size(); ++at) {
        const char c = s[at];
        if (c == '.' || c == ',') {
            if (separator) return false;
            separator = true;
        } else if (c >= '0' && c <= '9') {
            // More digits than 64 bits hold in every case are refused before they overflow.
            if (++digits > 18) return false;
            number = number * 10 + static_cast<uint64_t>(c - '0');
            if (separator) ++decimals;
        } else {
            return false;
        }
    }
    // The shift below is by 16 - decimals and must not become negative.
    if (decimals > 16) return false;
    // The result is number * 65536 * 1000 / 10^decimals. Since 10^d is 2^d * 5^d, the power of two
    // comes off the shift and the power of five off the 1000. For "44.1", number is 441 with one
    // decimal: (441 << 15) * (1000 / 5) = 2890137600, which is 0xAC440000.
    uint64_t fivePower = 1;
    for (int i = 0; i < decimals; ++i) fivePower *= 5;
    const uint64_t value = (number << (16 - decimals)) * (1000 / fivePower);
    // A 16.16 value has 16 bits for whole Hz, so "65.535" still fits and "65.536" is refused.
    if (number != 0 && (value >> 32) != 0) return false;
    // Shifting back shows whether the left shift lost high bits.
    if (((number << (16 - decimals)) >> (16 - decimals)) != number) return false;
    UInt32 hz = static_cast<UInt32>(value);
    if (negative) hz = static_cast<UInt32>(0u - hz);
    *rate = hz;
    return true;
}

// Writes the rate in kHz with three decimals and pads it to the widest text so far, which is kept
// in the globals. Callers empty widestRateText before they start a new series.
void formatRate(StdSoundGlobals* g, UnsignedFixed rate, StringPtr text) {
    // The division leaves 16.16 kHz, a little low for most rates: 44100 Hz gives 44 and
    // 6553/65536. Rounding to the nearest thousandth then restores 100 where cutting would give
    // 99.
    const UInt32 khz = rate / 1000;
    UInt32 whole = khz >> 16;
    UInt32 thousandths = static_cast<UInt32>((static_cast<uint64_t>(khz & 0xFFFF) * 1000 + 0x8000) >> 16);
    // Rounding can reach a full 1000: 7999.75 Hz is 7 and 65519/65536, which rounds to 1000
    // thousandths and has to become 8.000.
    if (thousandths >= 1000) {
        ++whole;
        thousandths -= 1000;
    }
    // The decimal point comes from the system's number format, with '.' when it has none.
    NumberParts parts{};
    VYGetNumberParts(-1, &parts);
    const char point = static_cast<char>(VYNumberPartsChar(parts, kVYTokDecimalPoint) ? VYNumberPartsChar(parts, kVYTokDecimalPoint) : '.');
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%u%c%03u", whole % 10000000, point, thousandths);
    std::string s = buffer;
    PString(s, text);
    // Widths are measured in the current port's font. A text that is wider than the rest sets the
    // new measure and gets no blanks; texts formatted before it are not padded again, so the order
    // of calls matters.
    if (StringWidth(text) > StringWidth(g->widestRateText)) {
        std::memcpy(g->widestRateText, text, static_cast<size_t>(text[0]) + 1);
        return;
    }
    // Blanks go in front, one at a time, until the text is as wide as the measure. The length test
    // ends the loop at a full Pascal string.
    while (text[0] < 255 && StringWidth(text) < StringWidth(g->widestRateText)) {
        s.insert(s.begin(), ' ');
        const SInt16 before = StringWidth(text);
        PString(s, text);
        if (StringWidth(text) <= before) break;  // a blank of no width cannot align it
    }
}

// Replaces the open compressor by one for the proposed format and brings rate, channels and
// compressor data into line with it. Having no compressor is a normal result: proposedCompressor
// stays null and the status is still kErrNone. The proposed format must be set before the call.
VYStatus openAndConfigureProposedCompressor(StdSoundGlobals* g) {
    CloseComponent(g->proposedCompressor);
    g->proposedCompressor = nullptr;
    SoundDescriptionHandle d = g->proposedDescription;
    // The description may still hold the former compressor's output rate, so it goes back to the
    // input rate first.
    SetDescriptionRate(d, g->proposedInputRate);
    // The list belongs to the compressor just closed. Clearing it and both flags lets the early
    // return below leave a consistent "any rate, no output rate" state.
    DisposeHandle(g->proposedRateList.rates);
    g->proposedRateList = RateList{0, nullptr};
    g->proposedHasRateList = 0;
    g->proposedReportsOutputRate = 0;
    ComponentInstance c = nullptr;
    if (OpenADefaultComponent(kSoundCompressorComponentType, DescriptionFormat(d), &c) != kErrNone) return kErrNone;
    g->proposedCompressor = c;
    // The 1 travels in the pointer argument itself, not as an address.
    if (g->allowVariableBitRate) SetInfo(c, FourCC("cvbr"), reinterpret_cast<void*>(intptr_t{1}));
    Handle snfo = nullptr;
    // The flags are the second big-endian word of the resource, so it needs at least 8 bytes.
    // Without the resource both flags stay 0, and neither the rate list nor the output rate is
    // asked for.
    if (GetComponentPublicResource(GetComponentOfInstance(c), FourCC("snfo"), 1, &snfo) == kErrNone && snfo &&
        GetHandleSize(snfo) >= 8) {
        const UInt32 flags = LoadBE32(*snfo + 4);
        g->proposedHasRateList = (flags & kSoundInfoHasRateList) ? 1 : 0;
        g->proposedReportsOutputRate = (flags & kSoundInfoRateChange) ? 1 : 0;
    }
    DisposeHandle(snfo);
    SoundInfoRateList answer{0, nullptr};
    if (g->proposedHasRateList && GetInfo(c, kSoundInfoRateList, &answer) == kErrNone) {
        g->proposedRateList = RateList{answer.count, answer.rates};
        // The whole list is searched, not just the part the pop-up can show. With 44.1 and 22.05
        // kHz listed, a proposed 48 kHz becomes 44.1; a proposed 22.05 stays.
        const std::vector<UnsignedFixed> rates = ListedRates(g->proposedRateList, SIZE_MAX);
        // A count of 0 takes any rate; an empty list keeps the rate there is.
        if (answer.count != 0 && !rates.empty() &&
            (answer.count < 0 || std::find(rates.begin(), rates.end(), g->proposedInputRate) == rates.end()))
            g->proposedInputRate = rates.front();
    }
    // The kept data goes in first and the rate and channel count after it, so that the proposed
    // values win over any the data carries.
    if (Handle wave = CopyWaveExtension(d)) {
        GiveCompressorData(c, wave);
        DisposeHandle(wave);
    }
    UnsignedFixed rate = g->proposedInputRate;
    SInt16 channels = static_cast<SInt16>(DescriptionChannels(d));
    SetInfo(c, kSoundInfoSampleRate, &rate);
    SetInfo(c, kSoundInfoChannelCount, &channels);
    // The parameters are read back so that the description holds what the compressor now has. A
    // successful answer with a null handle removes the extension.
    Handle wave = nullptr;
    if (GetInfo(c, kSoundInfoCompressionParams, &wave) == kErrNone) {
        SetDescriptionExtension(d, wave);
        DisposeHandle(wave);
    }
    // From here on the two rates can differ: proposedInputRate is what goes in, the description's
    // rate what comes out. An answer of 0 is ignored.
    UnsignedFixed output = 0;
    if (g->proposedReportsOutputRate && GetInfo(c, kSoundInfoOutputRate, &output) == kErrNone && output != 0)
        SetDescriptionRate(d, output);
    return kErrNone;
}

// Builds the rate menu for the proposed compressor, selects the proposed input rate in it and
// writes that rate into the text field. It depends on the rate list, so it runs after
// openAndConfigureProposedCompressor.
VYStatus updateRatePopup(StdSoundGlobals* g, DialogRef dialog) {
    VYControlHandle c = Control(dialog, kSoundItemRatePopup);
    if (!c) return kErrNone;
    // The alignment starts afresh, or the texts would be padded to the widest of the former menu.
    g->widestRateText[0] = 0;
    std::vector<UnsignedFixed> rates = ListedRates(g->proposedRateList, kRateTableSize);
    const bool listed = g->proposedRateList.count != 0 && !rates.empty();
    if (!listed) rates.assign(std::begin(kStandardRates), std::end(kStandardRates));
    std::fill(std::begin(g->rateTable), std::end(g->rateTable), 0u);
    // Each rate goes on top of the ones before: the standard rates from 48 kHz down, so that the menu
    // reads 8 kHz to 48 kHz; a compressor's list from its last rate, so that it reads in its own order.
    std::vector<std::string> items;
    for (size_t n = 0; n < rates.size(); ++n) {
        // With three listed rates the indexes run 2, 1, 0; for the standard rates they run upward.
        // rateTable keeps the source order, so it matches the menu for a list but is reversed for
        // the standard rates.
        const size_t i = listed ? rates.size() - 1 - n : n;
        Str255 t{};
        formatRate(g, rates[i], t);
        items.insert(items.begin(), Text(t));
        g->rateTable[i] = rates[i];
    }
    Str255 current{};
    formatRate(g, g->proposedInputRate, current);
    std::string chosen = WithoutLeadingBlanks(Text(current));
    SInt16 selected = 0;
    // Rates are matched by their text, to three decimals: 44100.2 Hz also shows as 44.100 and
    // selects that item.
    for (size_t i = 0; i < items.size(); ++i)
        if (WithoutLeadingBlanks(items[i]) == chosen) {
            selected = static_cast<SInt16>(i + 1);
            break;
        }
    // A compressor with a list takes no other rate, so the first item is selected and becomes the
    // proposed rate. items.front() is rates.front() here because a list keeps its order.
    if (selected == 0 && listed) {
        selected = 1;
        g->proposedInputRate = rates.front();
        chosen = WithoutLeadingBlanks(items.front());
    } else if (selected == 0) {
        // Any rate is allowed here, so an unusual one gets an item of its own on top, followed by
        // a dividing line: 12.5 kHz gives "12.500", the line, then 8.000 and up.
        items.insert(items.begin(), "(-");
        items.insert(items.begin(), Text(current));
        selected = 1;
    }
    SetPopup(dialog, kSoundItemRatePopup, &g->rateMenu, items, selected);
    Str255 field{};
    PString(chosen, field);
    VYSetDialogItemText(dialog, kSoundItemRateText, field);
    return kErrNone;
}

// Takes the rate in the text field over into the proposal, the description and the compressor. On
// false nothing has changed, and the caller decides whether to beep.
bool updateProposedInputRateIfOK(StdSoundGlobals* g, DialogRef dialog) {
    Str255 text{};
    VYGetDialogItemText(dialog, kSoundItemRateText, text);
    UnsignedFixed rate = 0;
    if (!ParseRateText(text, &rate)) return false;
    // A list demands an exact match: with 22.05 and 44.1 kHz listed, "44.1" passes and "32" is
    // refused. Without one the floor of 1 kHz applies.
    if (g->proposedRateList.count != 0) {
        if (g->proposedRateList.count < 0) return false;
        const std::vector<UnsignedFixed> rates = ListedRates(g->proposedRateList, SIZE_MAX);
        if (std::find(rates.begin(), rates.end(), rate) == rates.end()) return false;
    } else if (rate < kLowestRate) {
        return false;
    }
    g->proposedInputRate = rate;
    // The description gets the input rate first; the output rate replaces it once the compressor
    // has been told the new rate and channel count.
    SetDescriptionRate(g->proposedDescription, rate);
    if (ComponentInstance c = g->proposedCompressor) {
        SInt16 channels = static_cast<SInt16>(DescriptionChannels(g->proposedDescription));
        SetInfo(c, kSoundInfoSampleRate, &rate);
        SetInfo(c, kSoundInfoChannelCount, &channels);
        UnsignedFixed output = 0;
        if (g->proposedReportsOutputRate && GetInfo(c, kSoundInfoOutputRate, &output) == kErrNone)
            SetDescriptionRate(g->proposedDescription, output);
    }
    return true;
}

// Uncompressed formats leave the size to the user. A compressor dictates it: the other button is
// disabled and the description's size follows.
void updateSampleSizes(StdSoundGlobals* g, DialogRef dialog) {
    if (!g->compressionAvailable) return;
    const OSType format = DescriptionFormat(g->proposedDescription);
    if (format == kSoundFormatRaw || format == kSoundFormatTwos || format == kSoundFormatSowt) {
        Enable(dialog, kSoundItem8Bit, true);
        Enable(dialog, kSoundItem16Bit, true);
        return;
    }
    CompressionInfo info{};
    // The record's size goes in with the request, as the sound interfaces expect for this record.
    info.recordSize = sizeof info;
    if (!g->proposedCompressor || GetInfo(g->proposedCompressor, kSoundInfoCompressionInfo, &info) != kErrNone) {
        // Cleared so that nothing of a failed answer remains. A size other than one byte, 0
        // included, counts as 16 bits below.
        info = CompressionInfo{};
        GetCompressionInfo(kSoundUseDefaultCompression, format, 1, 8, &info);
    }
    const bool eightBit = info.bytesPerSample == 1;
    Enable(dialog, kSoundItem8Bit, eightBit);
    SetValue(dialog, kSoundItem8Bit, eightBit ? 1 : 0);
    Enable(dialog, kSoundItem16Bit, !eightBit);
    SetValue(dialog, kSoundItem16Bit, eightBit ? 0 : 1);
    SetDescriptionSampleSize(g->proposedDescription, eightBit ? 8 : 16);
}

// A compressor without the stereo flag forces mono in both the buttons and the description. In the
// other case the button is just enabled, so after a mono compressor the choice stays mono until
// the user changes it.
void updateStereoButton(StdSoundGlobals* g, DialogRef dialog) {
    ComponentDescription d{};
    if (g->proposedCompressor && GetComponentInfo(g->proposedCompressor, &d, nullptr, nullptr, nullptr) == kErrNone &&
        !(d.componentFlags & kSoundComponentStereoFlag)) {
        Enable(dialog, kSoundItemStereo, false);
        SetValue(dialog, kSoundItemStereo, 0);
        SetValue(dialog, kSoundItemMono, 1);
        SetDescriptionChannels(g->proposedDescription, 1);
        return;
    }
    Enable(dialog, kSoundItemStereo, true);
}

// Enabled when the open compressor says it has an options dialog; a failed question counts as no.
void updateOptionsButton(StdSoundGlobals* g, DialogRef dialog) {
    SInt16 has = 0;
    const bool enabled = g->compressionAvailable && g->proposedCompressor &&
                         GetInfo(g->proposedCompressor, kSoundInfoOptionsDialog, &has) == kErrNone && has != 0;
    Enable(dialog, kSoundItemOptions, enabled);
}

namespace {

// Translates a pop-up item, counted from 1, into its format. With the types {raw, 0, A, B}, item 3
// gives A and item 2, the dividing line, gives 0. A missing list or an item out of range also
// gives 0.
OSType CompressorTypeAt(const StdSoundGlobals* g, SInt16 item) {
    if (!g->compressorTypes || item < 1) return 0;
    const size_t count = static_cast<size_t>(GetHandleSize(g->compressorTypes)) / sizeof(OSType);
    if (static_cast<size_t>(item) > count) return 0;
    OSType t;
    std::memcpy(&t, *g->compressorTypes + (item - 1) * sizeof t, sizeof t);
    return t;
}

// The whole rate text selected, so that the next typing replaces it.
void SelectRateText(DialogRef dialog) {
    SelectDialogItemText(dialog, kSoundItemRateText, 0, 32767);
}

// The refused text stays in the field, selected, so that the user can correct or retype it.
void RateRefused(DialogRef dialog) {
    SelectRateText(dialog);
    SysBeep(1);
}

}  // namespace

// Applies one item hit to the proposal; the settings stay untouched until Commit. *result is
// written for OK and Cancel alone, and that ends the modal loop.
void StdSound1ItemHit(StdSoundGlobals* g, DialogRef dialog, SInt16 item, OSType* result) {
    if (item == 0) return;
    // Other items need a valid rate first, so OK with a bad text doesn't close the dialog and a
    // radio button doesn't change. Cancel has to work with any text, the text field is still being
    // edited, and the pop-ups handle the rate in their own cases.
    if (item != kSoundItemCancel && item != kSoundItemRateText && item != kSoundItemRatePopup &&
        item != kSoundItemCompressorPopup && !updateProposedInputRateIfOK(g, dialog)) {
        RateRefused(dialog);
        return;
    }
    SoundDescriptionHandle d = g->proposedDescription;
    switch (item) {
        case kSoundItemOK:
            *result = kResultOK;
            break;
        case kSoundItemCancel:
            *result = kResultCancel;
            g->dialogCancelled = 1;
            break;
        case kSoundItem8Bit:
        case kSoundItem16Bit:
            // The two buttons of a pair are switched here by hand, one on and the other off.
            SetValue(dialog, kSoundItem8Bit, item == kSoundItem8Bit);
            SetValue(dialog, kSoundItem16Bit, item == kSoundItem16Bit);
            SetDescriptionSampleSize(d, item == kSoundItem8Bit ? 8 : 16);
            break;
        case kSoundItemMono:
        case kSoundItemStereo:
            SetValue(dialog, kSoundItemMono, item == kSoundItemMono);
            SetValue(dialog, kSoundItemStereo, item == kSoundItemStereo);
            // The compressor hears of the new count later: at the next rate check, before its
            // options dialog or in Commit.
            SetDescriptionChannels(d, item == kSoundItemMono ? 1 : 2);
            break;
        case kSoundItemRatePopup: {
            VYControlHandle c = Control(dialog, kSoundItemRatePopup);
            if (!c) break;
            Str255 t{};
            // The item's text goes through the field and the same check as typed text, so there is
            // one path for setting a rate.
            GetMenuItemText(GetControlPopupMenuHandle(c), GetControlValue(c), t);
            Str255 field{};
            PString(WithoutLeadingBlanks(Text(t)), field);
            VYSetDialogItemText(dialog, kSoundItemRateText, field);
            SelectRateText(dialog);
            if (!updateProposedInputRateIfOK(g, dialog)) SysBeep(1);
            break;
        }
        case kSoundItemCompressorPopup: {
            // A valid typed rate is carried over to the new compressor. An invalid one needs no
            // beep, because updateRatePopup below rewrites the field from the last accepted rate.
            updateProposedInputRateIfOK(g, dialog);
            VYControlHandle c = Control(dialog, kSoundItemCompressorPopup);
            const OSType chosen = c ? CompressorTypeAt(g, GetControlValue(c)) : 0;
            // Choosing the same format again, or getting no type, keeps the open compressor and
            // its data.
            if (chosen != 0 && chosen != DescriptionFormat(d)) {
                SetDescriptionFormat(d, chosen);
                // The data belongs to the former compressor; left in place, it would be handed to
                // the new one on opening.
                SetWaveExtension(d, nullptr);
                openAndConfigureProposedCompressor(g);
            }
            // These four read the compressor, its rate list and its flags, so they come after the
            // reopening.
            updateRatePopup(g, dialog);
            updateSampleSizes(g, dialog);
            updateOptionsButton(g, dialog);
            updateStereoButton(g, dialog);
            break;
        }
        case kSoundItemOptions: {
            ComponentInstance comp = g->proposedCompressor;
            if (!comp) break;
            UnsignedFixed rate = g->proposedInputRate;
            SInt16 channels = static_cast<SInt16>(DescriptionChannels(d));
            // The compressor gets the current rate and channels before its options dialog runs,
            // since a channel button may have changed them in the meantime.
            SetInfo(comp, kSoundInfoSampleRate, &rate);
            SetInfo(comp, kSoundInfoChannelCount, &channels);
            // Setting this selector runs the compressor's own dialog. Its parameters and output
            // rate are taken over only when that succeeds; otherwise the proposal keeps its former
            // data.
            if (SetInfo(comp, kSoundInfoOptionsDialog, nullptr) == kErrNone) {
                Handle wave = nullptr;
                if (GetInfo(comp, kSoundInfoCompressionParams, &wave) == kErrNone) {
                    SetWaveExtension(d, wave);
                    DisposeHandle(wave);
                }
                UnsignedFixed output = 0;
                if (g->proposedReportsOutputRate && GetInfo(comp, kSoundInfoOutputRate, &output) == kErrNone)
                    SetDescriptionRate(d, output);
            }
            break;
        }
        default:
            break;
    }
}

namespace {

// A printable key other than a digit or '.' is refused at once with the alert; the parser still takes
// ',' as the decimal separator of a text that holds one.
bool RefusedRateKey(const EventRecord* event) {
    // The low byte of a key event's message is the character code. Control codes up to 0x1F, such
    // as Return, Tab and Backspace, pass through.
    if (!event || event->what != kKeyDown) return false;
    const auto c = static_cast<uint8_t>(event->message & 0xFF);
    return c > 0x1F && c != '.' && !(c >= '0' && c <= '9');
}

// True lets the key into the field. The dialog code installs this as the edit filter of the text
// items.
bool RateKeyFilter(DialogRef, SInt16, const EventRecord* event, RefConType) {
    if (!RefusedRateKey(event)) return true;
    SysBeep(1);
    return false;
}

}  // namespace

// Turns one event into at most one item hit. The host's filter, if set, takes the place of the
// standard one; an event that it leaves goes to DialogSelect, and whatever item results goes to
// StdSound1ItemHit.
VYStatus StdSound1EventProc(DialogRef dialog, EventRecord* event, OSType* result, StdSoundGlobals* g) {
    SInt16 item = 0;
    bool handled = false;
    if (g->extendedProcs.filterProc) {
        // The host's filter procedure type carries no reference value.
        handled = g->extendedProcs.filterProc(dialog, event, &item);
    } else {
        handled = VYStdDialogFilterProc(dialog, event, &item, 0);
    }
    // Stopped before DialogSelect, which would otherwise pass the key on to the text field.
    if (!handled && RefusedRateKey(event)) {
        SysBeep(1);
        return kErrNone;
    }
    if (!handled && dialog && IsDialogEvent(event)) {
        DialogRef hitDialog = nullptr;
        SInt16 hit = 0;
        // A hit in another dialog leaves item at 0, which StdSound1ItemHit ignores.
        if (DialogSelect(event, &hitDialog, &hit) && hitDialog == dialog && hit > 0) item = hit;
    }
    StdSound1ItemHit(g, dialog, item, result);
    return kErrNone;
}

namespace {

// What the modal loop's event procedure works on: the dialog, its globals and the answer so far.
struct SoundDialogRun {
    StdSoundGlobals* g;
    DialogRef dialog;
    OSType answer;
};

// The modal loop's event procedure: each event goes to StdSound1EventProc; its answer ends the loop.
void SoundDialogEventHandler(void*, EventRecord* event, SInt32* result, void* refCon) {
    // The record lives on the stack of StdSound1RequestImageSettings, so the handler must be
    // removed before that function leaves the block.
    auto* run = static_cast<SoundDialogRun*>(refCon);
    OSType answer = 0;
    StdSound1EventProc(run->dialog, event, &answer, run->g);
    // While there is no answer *result stays untouched and the loop goes on.
    if (answer == 0) return;
    run->answer = answer;
    *result = answer == kResultOK ? 1 : 2;
}

}  // namespace

namespace {

// The proposed description (step 3 of the dialog): the settings with their defaults filled in.
SoundDescriptionHandle NewProposedDescription(StdSoundGlobals* g) {
    // Works on a copy, so Cancel has nothing to undo. The handle is stored by the caller, which
    // reports a null as a memory error.
    SoundDescriptionHandle p = NewClearedSoundDescription();
    if (!p) return nullptr;
    SoundDescriptionHandle s = g->settingsDescription;
    const UnsignedFixed rate = DescriptionRate(s);
    const UInt16 size = DescriptionSampleSize(s), channels = DescriptionChannels(s);
    const OSType format = DescriptionFormat(s);
    // Zero fields mean "not set" and get 44.1 kHz, 16 bits, two channels and kSoundFormatTwos.
    SetDescriptionRate(p, rate ? rate : 0xAC440000);
    SetDescriptionSampleSize(p, size ? size : 16);
    SetDescriptionChannels(p, channels ? channels : 2);
    SetDescriptionFormat(p, format ? format : kSoundFormatTwos);
    if (Handle wave = CopyWaveExtension(s)) {
        const VYStatus err = SetWaveExtension(p, wave);
        DisposeHandle(wave);
        if (err) {
            DisposeHandle(p);
            return nullptr;
        }
    }
    // The input rate is kept apart from the description's rate, which may be a compressor's output
    // rate; the latter serves only while no input rate is known.
    g->proposedInputRate = g->inputRate ? g->inputRate : DescriptionRate(p);
    return p;
}

bool UncompressedOffered(const StdSoundGlobals* g) {
    return CompressorTypeListAllows(g, kSoundFormatRaw) && !IsUnusableCompressor(g, kSoundFormatRaw);
}

// Steps 4 to 6: the compressor pop-up's items and compressorTypes, sorted by name after the
// uncompressed format and its separator; the proposed format becomes the selected item's.
void FillCompressorPopup(StdSoundGlobals* g, DialogRef dialog, VYMenuHandle* menu) {
    std::vector<std::string> items;
    std::vector<OSType> types;
    const bool raw = UncompressedOffered(g);
    VYControlHandle c = Control(dialog, kSoundItemCompressorPopup);
    if (raw && c) {
        VYMenuHandle base = GetMenu(GetControlPopupMenuID(c));
        items = MenuItems(base);
        DisposeMenu(base);
        if (items.empty()) items.push_back("None");
        items.resize(1);
        // The 0 holds the dividing line's place from the start, while its text is added with the
        // first compressor. After that, types and items run in step.
        types = {kSoundFormatRaw, 0};
    }
    const OSType proposed = DescriptionFormat(g->proposedDescription);
    size_t select = 1;
    if (g->compressionAvailable) {
        buildUnusableCompressorList(g);
        // Zero fields match anything, so this finds sound compressors of each subtype and
        // manufacturer.
        const ComponentDescription looking{kSoundCompressorComponentType, 0, 0, 0, 0};
        OwnedHandle name(NewHandle(0));
        for (Component comp = FindNextComponent(nullptr, &looking); comp && name.get();
             comp = FindNextComponent(comp, &looking)) {
            ComponentDescription d{};
            // An error ends the search, but the compressors found up to then are still offered.
            if (GetComponentInfo(comp, &d, name.get(), nullptr, nullptr) != kErrNone) break;
            const OSType sub = d.componentSubType;
            // The two uncompressed formats kSoundFormatTwos and kSoundFormatSowt get no item of
            // their own here.
            if (sub == kSoundFormatTwos || sub == kSoundFormatSowt || !CompressorTypeListAllows(g, sub) ||
                IsUnusableCompressor(g, sub))
                continue;
            if (items.size() == 1 && raw) items.push_back("(-");
            std::string label;
            if (GetHandleSize(name.get()) > 0) label = Text(reinterpret_cast<ConstStringPtr>(*name.get()));
            // A component without a name is shown by its four-character subtype, so no item is
            // blank.
            if (label.empty()) label = FourCCString(sub);
            types.push_back(sub);
            items.push_back(label);
            // items.size() is the number, counted from 1, of the item just added.
            if (sub == proposed) select = items.size();
        }
        // An exchange sort by name after the uncompressed format and its separator.
        const size_t from = raw ? 2 : 0;
        for (size_t i = from; i < items.size(); ++i)
            for (size_t j = i + 1; j < items.size(); ++j) {
                Str255 a{}, b{};
                PString(items[i], a);
                PString(items[j], b);
                // The comparison ignores case and accents. Names and types are swapped together,
                // and select follows its item: with item 4 selected, swapping items 3 and 4 makes
                // it 3.
                if (RelString(a, b, false, false) > 0) {
                    std::swap(items[i], items[j]);
                    std::swap(types[i], types[j]);
                    if (select == i + 1) {
                        select = j + 1;
                    } else if (select == j + 1) {
                        select = i + 1;
                    }
                }
            }
    }
    if (raw && types.size() == 2) types.resize(1);  // no compressor: no separator either
    // CompressorTypeAt reads this list for as long as the dialog is open, so it is replaced
    // together with the menu.
    DisposeHandle(g->compressorTypes);
    g->compressorTypes = nullptr;
    PtrToHand(types.data(), &g->compressorTypes, static_cast<Size>(types.size() * sizeof(OSType)));
    if (items.empty()) {
        // Neither the uncompressed format nor any compressor is offered: the pop-up is empty and the
        // proposed format stays as it was.
        SetPopup(dialog, kSoundItemCompressorPopup, menu, items, 0);
        return;
    }
    select = std::min(select, items.size());
    SetPopup(dialog, kSoundItemCompressorPopup, menu, items, static_cast<SInt16>(select));
    // A proposed format without an item leaves select at 1. The default kSoundFormatTwos therefore
    // turns into kSoundFormatRaw when the uncompressed format is offered.
    const OSType chosen = CompressorTypeAt(g, static_cast<SInt16>(select));
    if (chosen) SetDescriptionFormat(g->proposedDescription, chosen);
}

// Step 9: the proposed values written into the settings.
void Commit(StdSoundGlobals* g) {
    // Runs after OK, while the compressor is still open, because the compressor has the last word
    // on its own data.
    SoundDescriptionHandle p = g->proposedDescription;
    const OSType format = DescriptionFormat(p);
    if (Handle wave = CopyWaveExtension(p)) {
        bool keep = false;
        const size_t total = static_cast<size_t>(GetHandleSize(wave));
        const auto* bytes = reinterpret_cast<const uint8_t*>(*wave);
        // Walks the atoms, each a big-endian size and type followed by its data. The data is kept
        // when a kSoundExtensionFormat atom of at least 12 bytes names the proposed format;
        // otherwise it belongs to another compressor. A size under 8 or past the end stops the
        // walk, so it can neither stall nor overrun.
        for (size_t at = 0; at + 8 <= total;) {
            const UInt32 size = LoadBE32(bytes + at);
            if (size < 8 || size > total - at) break;
            if (LoadBE32(bytes + at + 4) == kSoundExtensionFormat && size >= 12 &&
                LoadBE32(bytes + at + 8) == format) {
                keep = true;
                break;
            }
            at += size;
        }
        DisposeHandle(wave);
        if (!keep) SetWaveExtension(p, nullptr);
    }
    // The data is taken out, handed to the compressor and replaced by its answer. If there is no
    // compressor, it is not put back, so uncompressed settings carry none.
    Handle taken = CopyWaveExtension(p);
    SetWaveExtension(p, nullptr);
    if (ComponentInstance c = g->proposedCompressor) {
        if (taken) GiveCompressorData(c, taken);
        UnsignedFixed rate = g->proposedInputRate;
        SInt16 channels = static_cast<SInt16>(DescriptionChannels(p));
        SetInfo(c, kSoundInfoSampleRate, &rate);
        SetInfo(c, kSoundInfoChannelCount, &channels);
        Handle answer = nullptr;
        // When the compressor gives no data, the block taken out above goes back in.
        if (GetInfo(c, kSoundInfoCompressionParams, &answer) == kErrNone && answer) {
            SetWaveExtension(p, answer);
            DisposeHandle(answer);
        } else if (taken) {
            SetWaveExtension(p, taken);
        }
    }
    DisposeHandle(taken);
    SoundDescriptionHandle s = g->settingsDescription;
    // Zero values don't overwrite the settings. The description receives the proposal's rate,
    // which may be the output rate, while inputRate keeps the rate going in.
    if (const UnsignedFixed r = DescriptionRate(p)) SetDescriptionRate(s, r);
    if (const UInt16 n = DescriptionSampleSize(p)) SetDescriptionSampleSize(s, n);
    if (const UInt16 n = DescriptionChannels(p)) SetDescriptionChannels(s, n);
    if (format) SetDescriptionFormat(s, format);
    if (g->proposedInputRate) g->inputRate = g->proposedInputRate;
    // Null when the proposal has no extension, and then this removes the old one from the
    // settings.
    Handle wave = CopyWaveExtension(p);
    SetWaveExtension(s, wave);
    DisposeHandle(wave);
}

}  // namespace

// Opens the resource files, runs the dialog on a proposed copy and commits on OK. Each exit passes
// through the cleanup at the end, which puts back the current resource file, port and device.
VYStatus StdSound1RequestImageSettings(StdSoundGlobals* g) {
    const SInt16 previous = CurResFile();
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    VYStatus sharedErr = kErrNone;
    const SInt16 shared = VYStartUsingSharedResourceFile(&sharedErr);
    const SInt16 own = shared != kResFileNotOpened ? OpenComponentResFile(g->self) : kResFileNotOpened;
    // Cancel is the assumed result; a failure or a commit replaces it.
    VYStatus status = kErrUserCanceled;
    DialogRef dialog = nullptr;
    VYMenuHandle compressorMenu = nullptr;
    const SInt16 dialogID = (g->preferenceFlags & kStdSoundPrefersMainDialog) ? kStdSoundDialogID
                                                                              : kStdSoundAlternateDialogID;
    if (shared == kResFileNotOpened) {
        status = sharedErr ? sharedErr : kErrResNotFound;
    } else if (own == kResFileNotOpened) {
        status = kErrResNotFound;
    } else if (Handle exists = Get1Resource(FourCC("DLOG"), dialogID); !exists) {
        // Get1Resource looks in the current file alone, so a missing dialog is reported as such
        // and not as a cancel. The next condition releases the resource found and is false by its
        // comma expression, which carries the chain on to making the dialog.
        status = kErrResNotFound;
    } else if (ReleaseResource(exists), false) {
    } else if (!(dialog = VYGetNewDialog(dialogID, nullptr, reinterpret_cast<WindowRef>(-1),
                                         VYIsSheet(&g->sheetInfo) ? kSheetDialogFlags : kDialogFlags))) {
        status = kErrUserCanceled;
    } else {
        SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(g));
        g->dialogCancelled = 0;
        g->proposedDescription = NewProposedDescription(g);
        if (!g->proposedDescription) {
            status = MemErrorOr(kErrMemFull);
        } else {
            // The pop-up comes first because it may change the proposed format, which decides what
            // compressor is opened next. The controls filled in below depend on both.
            FillCompressorPopup(g, dialog, &compressorMenu);
            openAndConfigureProposedCompressor(g);
            SoundDescriptionHandle p = g->proposedDescription;
            Str255 rate{};
            g->widestRateText[0] = 0;
            formatRate(g, DescriptionRate(p), rate);
            Str255 field{};
            PString(WithoutLeadingBlanks(Text(rate)), field);
            VYSetDialogItemText(dialog, kSoundItemRateText, field);
            SelectRateText(dialog);
            VYSetDialogEditKeyFilter(dialog, RateKeyFilter, 0);
            SetValue(dialog, kSoundItemMono, DescriptionChannels(p) == 1);
            SetValue(dialog, kSoundItemStereo, DescriptionChannels(p) == 2);
            SetValue(dialog, kSoundItem8Bit, DescriptionSampleSize(p) == 8);
            SetValue(dialog, kSoundItem16Bit, DescriptionSampleSize(p) == 16);
            updateRatePopup(g, dialog);
            updateSampleSizes(g, dialog);
            updateOptionsButton(g, dialog);
            updateStereoButton(g, dialog);
            // Shown once the controls are set, so the user doesn't see them change.
            VYShowSheetWindow(GetDialogWindow(dialog), &g->sheetInfo);
            // The modal loop, every event seen by the event procedure. A loop that ends without its
            // answer (nothing left to deliver, or quit from outside) is a Cancel.
            SoundDialogRun run{g, dialog, 0};
            VYInstallDialogEventHandlers(dialog, SoundDialogEventHandler, &run, 0);
            if (RunAppModalLoopForWindow(GetDialogWindow(dialog)) != kErrNone || run.answer != kResultOK)
                g->dialogCancelled = 1;
            // The handler holds the address of run, which ends with this block.
            VYInstallDialogEventHandlers(dialog, nullptr, nullptr, 0);
            if (!g->dialogCancelled) {
                Commit(g);
                status = kErrNone;
            }
        }
        DisposeHandle(g->compressorTypes);
        g->compressorTypes = nullptr;
        // The dialog is closed before the compressor menu is disposed, because its control uses
        // that menu until then. The rate menu stays in the globals for the next refill or Close.
        VYHideSheetWindow(GetDialogWindow(dialog), &g->sheetInfo);
        VYCloseDialog(dialog);
        DisposeMenu(compressorMenu);
    }
    // Reached on failures too. The fields are set to null so that Close, which releases the same
    // ones, doesn't do it a second time.
    CloseComponent(g->proposedCompressor);
    g->proposedCompressor = nullptr;
    DisposeHandle(g->proposedDescription);
    g->proposedDescription = nullptr;
    DisposeHandle(g->proposedRateList.rates);
    g->proposedRateList = RateList{0, nullptr};
    g->proposedInputRate = 0;
    // Closed in the reverse of the opening order, each only if it was opened, before the caller's
    // file becomes current again.
    if (own != kResFileNotOpened) CloseComponentResFile(own);
    if (shared != kResFileNotOpened) VYStopUsingSharedResourceFile(shared);
    UseResFile(previous);
    SetGWorld(savedPort, savedDevice);
    return status;
}

}  // namespace stdsound
