// The sound sample settings panel ('sgpn'/'soun'/'ssmp'): a sound channel's sample rate from the rates
// its device offers, the sample size (8 or 16 bits) and mono or stereo.
#include "SeqGrab/panels/sound/sg_sound_panels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "SeqGrab/common/sg_numbers.h"
#include "SeqGrab/common/sg_panel_resources.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/seqgrab_types.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_input.h"
#include "host/text/port_text.h"

namespace {

constexpr SInt16 kItemsID = -19192;
constexpr SInt16 kRateMenuID = -19197;
constexpr SInt16 kStringsID = -19195;

// Numbering starts at 4 because the three labels come first in the item lists.
constexpr int16_t kItemRate = 4, kItem8Bit = 5, kItem16Bit = 6, kItemMono = 7, kItemStereo = 8;
constexpr SInt16 kInactive = 255;
constexpr VYStatus kNoPanelTitle = kErrParam;

// State of one open panel. rates runs opposite to the menu: each new item goes in at the top, so
// item n stands for rates[size - n]. SSSItem depends on that.
struct SamplePanelRecord {
    std::vector<UInt32> rates;  // one a menu item, in the order they were offered
    Str255 widest{};            // the widest label so far
    ComponentInstance self = nullptr;
    bool newSoundManager = false;
};

// The order of the entries fixes the item numbers, so the popup must stay fourth and the four
// radio buttons must follow it in this order.
constexpr auto kItems = [] {
    DialogResourceBytes<256> b;
    b.I16(8);
    b.Item(kDialogItemStaticText, 0, 0, 16, 60, 0, 0, 0, 0, "Rate:");
    b.Item(kDialogItemStaticText, 28, 0, 44, 60, 0, 0, 0, 0, "Size:");
    b.Item(kDialogItemStaticText, 56, 0, 72, 60, 0, 0, 0, 0, "Use:");
    b.Item(kDialogItemPopUp, 0, 64, 20, 230, 1, 1, 1, kRateMenuID, "");
    b.Item(kDialogItemRadioButton, 28, 64, 44, 144, 0, 0, 1, 0, "8-bit");
    b.Item(kDialogItemRadioButton, 28, 150, 44, 230, 0, 0, 1, 0, "16-bit");
    b.Item(kDialogItemRadioButton, 56, 64, 72, 144, 0, 0, 1, 0, "Mono");
    b.Item(kDialogItemRadioButton, 56, 150, 72, 230, 0, 0, 1, 0, "Stereo");
    return b;
}();
// The same eight entries in the same order as kItems, with more room, so one set of item numbers
// serves both.
constexpr auto kLargeItems = [] {
    DialogResourceBytes<256> b;
    b.I16(8);
    b.Item(kDialogItemStaticText, 0, 0, 16, 80, 0, 0, 0, 0, "Rate:");
    b.Item(kDialogItemStaticText, 32, 0, 48, 80, 0, 0, 0, 0, "Size:");
    b.Item(kDialogItemStaticText, 64, 0, 80, 80, 0, 0, 0, 0, "Use:");
    b.Item(kDialogItemPopUp, 0, 84, 20, 320, 1, 1, 1, kRateMenuID, "");
    b.Item(kDialogItemRadioButton, 32, 84, 48, 200, 0, 0, 1, 0, "8-bit");
    b.Item(kDialogItemRadioButton, 32, 204, 48, 320, 0, 0, 1, 0, "16-bit");
    b.Item(kDialogItemRadioButton, 64, 84, 80, 200, 0, 0, 1, 0, "Mono");
    b.Item(kDialogItemRadioButton, 64, 204, 80, 320, 0, 0, 1, 0, "Stereo");
    return b;
}();
// Empty on purpose of use: SGSampleBuildRateMenu fills it from the rates the device offers.
constexpr auto kRateMenu = MenuBytes(kRateMenuID, {});
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("DITL"), kItemsID, kItems.bytes.data(), kItems.size},
    {FourCC("dito"), kItemsID, kLargeItems.bytes.data(), kLargeItems.size},
    {FourCC("MENU"), kRateMenuID, kRateMenu.bytes.data(), kRateMenu.size},
};
// Appended to each rate's label; the blank keeps the unit apart from the number.
constexpr const char* kStrings[] = {" Hz"};
constexpr ComponentStringListSpec kStringLists[] = {{kStringsID, kStrings}};

VYControlHandle Control(DialogRef dialog, int16_t itemOffset, int16_t item) {
    return SGPanelControl(dialog, itemOffset, item);
}
// A control that can't be found is skipped, so callers needn't check.
void Enable(VYControlHandle c, bool on) {
    if (c) HiliteControl(c, on ? 0 : kInactive);
}
void SetValue(VYControlHandle c, SInt16 v) {
    if (c) SetControlValue(c, v);
}

// Uncompressed types, with 0 counted among them. Both sample sizes are open to these.
bool Linear(OSType type) {
    return type == 0 || type == FourCC("raw ") || type == FourCC("twos") || type == FourCC("sowt");
}

}  // namespace

// ---- the rate menu ----

int16_t SGSampleAddRateToMenu(SGSampleRateMenu* m, VYMenuHandle menu, UInt32 rate, UInt32 current) {
    // Rates are added at the end here but at the top of the menu below. After 44100, 22050 and
    // 11025 the menu reads 11025, 22050, 44100 from the top.
    m->rates->push_back(rate);
    Str255 label{};
    SGSampleRateToString(rate, label);
    // The first byte of a Pascal string is its length, which can't pass 255. "44100" with " Hz"
    // makes 8 characters; a unit that wouldn't fit is left off.
    if (label[0] + m->unit[0] < 255) {
        std::memcpy(label + 1 + label[0], m->unit + 1, m->unit[0]);
        label[0] = static_cast<uint8_t>(label[0] + m->unit[0]);
    }
    if (StringWidth(label) > StringWidth(m->widest)) {
        // The extra byte takes the length along with the text. Labels already in the menu aren't
        // padded again; only those that come later are measured against this one.
        std::memcpy(m->widest, label, static_cast<size_t>(label[0]) + 1);
    } else {
        // Leading blanks line the narrower labels up with the widest.
        const SInt16 target = StringWidth(m->widest);
        while (StringWidth(label) < target && label[0] < 255) {
            // Moves the text one place right to free the first character. The length test in the
            // loop keeps the move within the 256 bytes of a Str255.
            std::memmove(label + 2, label + 1, label[0]);
            label[1] = ' ';
            ++label[0];
        }
    }
    static constexpr uint8_t kPlaceholder[] = {1, '1'};
    // Inserting after item 0 puts the new item first, so its text is then set on item 1.
    VYInsertMenuItemText(menu, kPlaceholder, 0, 0, 0);
    SetMenuItemText(menu, 1, label);
    // The rates are unsigned, so they become doubles before the subtraction, which could otherwise
    // wrap when the current rate is the higher one.
    const double difference = std::fabs(static_cast<double>(rate) - static_cast<double>(current));
    // Within 0.5 % counts as the same rate: for 44100 Hz that is less than 220.5 Hz away. The
    // result is the rate's place in the order of adding, or 0 for no match.
    return difference < static_cast<double>(rate) / 200.0 ? CountMenuItems(menu) : 0;
}

// Rebuilds the menu and m->rates from an offer and puts the item to select in *value. A range is
// narrowed to the standard rates inside it; a list is merged with the additional rates and sorted.
// Both are then added highest first, so the menu ends up with the lowest rate on top.
void SGSampleBuildRateMenu(SGSampleRateMenu* m, VYMenuHandle menu, const SGSampleRateOffer& offer, UInt32 current,
                           SInt16* value) {
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    m->widest[0] = 0;
    // Cleared together with the menu, since each item finds its rate by position.
    m->rates->clear();
    std::vector<UInt32> offered;
    size_t remembered = 0;  // 1-based place among the offered rates, 0 for none
    if (offer.range) {
        // The standard rates within the range; the last within 0.5 % of the current rate is remembered.
        static constexpr UInt32 kStandard[] = {44100u << 16, 0x56EE8BA3u, 22050u << 16,
                                               0x2B7745D1u,  11025u << 16, 8000u << 16};
        for (UInt32 rate : kStandard) {
            // Both ends of the range are included.
            if (rate < offer.low || rate > offer.high) continue;
            offered.push_back(rate);
            const double difference = std::fabs(static_cast<double>(rate) - static_cast<double>(current));
            // Near rates can both match: 22150 Hz is within 0.5 % of 0x56EE8BA3 and of 22050 Hz,
            // and the later one, 22050, wins.
            if (difference < static_cast<double>(rate) / 200.0) remembered = offered.size();
        }
    } else {
        std::vector<UInt32> list = offer.rates;
        // The five classic rates are listed as their first three.
        static constexpr UInt32 kFive[] = {48000u << 16, 44100u << 16, 32000u << 16, 0x56EE8BA3u, 0x2B7745D1u};
        // The match must be exact, in values and order. Any other list of five is kept whole.
        if (list.size() == 5 && std::equal(list.begin(), list.end(), kFive)) list.resize(3);
        for (UInt32 extra : offer.additional) {
            // Only whole hertz are compared, the upper 16 bits of the fixed-point rate, so 44100.0
            // and 44100.5 count as one. The list grows as it goes, so repeats among the additional
            // rates are dropped too.
            const bool listed = std::any_of(list.begin(), list.end(), [&](UInt32 r) { return r >> 16 == extra >> 16; });
            if (!listed) list.push_back(extra);
        }
        // Sorts highest first, because adding at the top of the menu turns the order round.
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j = i + 1; j < list.size(); ++j)
                if (list[j] > list[i]) std::swap(list[i], list[j]);
        int64_t best = -1;
        for (size_t i = 0; i < list.size(); ++i) {
            // The difference of two 32-bit unsigned rates needs a wider signed type.
            const int64_t d = std::llabs(static_cast<int64_t>(list[i]) - static_cast<int64_t>(current));
            // Takes the nearest rate however far off it is: for 44100 and 22050 with a current
            // rate of 32000, the distances are 12100 and 9950, so the second is taken. On a tie
            // the earlier, higher rate stays.
            if (best < 0 || d < best) {
                best = d;
                remembered = i + 1;
            }
        }
        offered = list;
    }
    for (UInt32 rate : offered) SGSampleAddRateToMenu(m, menu, rate, current);
    // Turns a place among the offered rates into a menu item, which counts from the other end:
    // place 3 of 6 is item 4. Nothing remembered gives count + 1, and an empty list gives 1.
    const auto count = static_cast<SInt16>(CountMenuItems(menu));
    *value = static_cast<SInt16>(count - static_cast<SInt16>(remembered) + 1);
}

// ---- the component ----

namespace {

// The storage is set last, once the record is complete. A failing Gestalt leaves newSoundManager
// false, and ReadOffer then asks for no additional rates.
VYStatus SSSOpen(SamplePanelRecord*, ComponentInstance self) {
    auto* r = new (std::nothrow) SamplePanelRecord{};
    if (!r) return kErrMemFull;
    r->self = self;
    SInt32 answer = 0;
    r->newSoundManager = Gestalt(FourCC("snd "), &answer) == kErrNone && (answer & 4) != 0;
    SetComponentInstanceStorage(self, r);
    return kErrNone;
}

VYStatus SSSClose(SamplePanelRecord* r, ComponentInstance self) {
    delete r;
    SetComponentInstanceStorage(self, nullptr);
    return kErrNone;
}

VYStatus SSSVersion(SamplePanelRecord*) { return static_cast<VYStatus>(kSGSamplePanelVersion); }

VYStatus SSSGetDitl(SamplePanelRecord* r, Handle* ditl) {
    if (!ditl) return kErrParam;
    return SGPanelDetachedResource(r->self, kSGItemListType, kItemsID, ditl);
}

VYStatus SSSGetDITLForSize(SamplePanelRecord* r, Handle* ditl, Point* size) {
    return SGPanelItemListForSize(r->self, kItemsID, size, ditl);
}

VYStatus SSSGetTitle(SamplePanelRecord*, StringPtr) { return kNoPanelTitle; }

// A channel without an input driver has no device to set up, so the panel declines it.
VYStatus SSSCanRun(SamplePanelRecord*, SGChannel channel) {
    return SGGetSoundInputDriver(channel) == 0 ? kErrSINoConnectedInput : kErrNone;
}

// The rates the channel's device offers ('srav') and the channel's additional ones, each read within
// the handle that holds them.
SGSampleRateOffer ReadOffer(SamplePanelRecord* r, SGChannel channel, UInt32 current) {
    SGSampleRateOffer offer;
    VYSIRateList list{0, nullptr};
    const SInt32 device = SGGetSoundInputDriver(channel);
    // A failed call may have filled part of the list, so it is reset and treated as no list at
    // all.
    if (device == 0 || SPBGetDeviceInfo(device, kVYSISampleRateAvailable, &list) != kErrNone) list = {0, nullptr};
    // How many 4-byte rates the handle holds; this limits every read below, whatever the device's
    // count says.
    const size_t held = list.rates ? static_cast<size_t>(GetHandleSize(list.rates)) / 4 : 0;
    auto rateAt = [&](size_t i) {
        UInt32 v;
        std::memcpy(&v, *list.rates + i * 4, 4);
        return v;
    };
    if (!list.rates) {
        // Without a list the rate in use is the only one known to work on this channel, so it
        // alone comes from here.
        offer.rates = {current};
    } else if (list.count == 0 && held >= 2) {
        offer.range = true;
        offer.low = rateAt(0);
        offer.high = rateAt(1);
    } else {
        // A count of 3 with a 20-byte handle reads 3 rates, a count of 5 with 12 bytes also reads
        // 3, and a negative count reads none.
        const size_t n = std::min<size_t>(static_cast<size_t>(std::max<SInt16>(list.count, 0)), held);
        for (size_t i = 0; i < n; ++i) offer.rates.push_back(rateAt(i));
    }
    // Must come after the last use of rateAt, which reads through this handle.
    DisposeHandle(list.rates);
    // Additional rates only matter to a list; SGSampleBuildRateMenu doesn't look at them for a
    // range.
    if (!offer.range && r->newSoundManager) {
        Handle extra = nullptr;
        if (SGGetAdditionalSoundRates(channel, &extra) == kErrNone && extra) {
            const size_t n = static_cast<size_t>(GetHandleSize(extra)) / 4;
            for (size_t i = 0; i < n; ++i) {
                UInt32 v;
                std::memcpy(&v, *extra + i * 4, 4);
                offer.additional.push_back(v);
            }
        }
        DisposeHandle(extra);
    }
    return offer;
}

// Reads size, channels, type and rate back from the channel and sets every control from them,
// rebuilding the rate menu each time. Because it shows the channel's own answer, a refused choice
// corrects itself on screen.
void UpdateControls(SamplePanelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset) {
    int16_t size = 0, channels = 0;
    OSType type = 0;
    SGGetSoundInputParameters(channel, &size, &channels, &type);
    const auto rate = static_cast<UInt32>(SGGetSoundInputRate(channel));
    // Channels.
    int16_t most = 2;
    if (type != 0) {
        ComponentDescription looking{FourCC("scom"), type, 0, 0, 0};
        if (Component c = FindNextComponent(nullptr, &looking)) {
            ComponentDescription d{};
            GetComponentInfo(c, &d, nullptr, nullptr, nullptr);
            // The compressor's flags decide whether stereo can be chosen. If none is found for the
            // type, both choices stay open.
            most = (d.componentFlags & 0x800) ? 2 : 1;
        }
    }
    // Sizes.
    VYControlHandle b8 = Control(dialog, itemOffset, kItem8Bit), b16 = Control(dialog, itemOffset, kItem16Bit);
    CompressionInfo info{};
    // The tests run left to right, so only a compressed type is looked up. If the lookup fails,
    // neither size is ruled out.
    if (Linear(type) || type == FourCC("NONE") ||
        GetCompressionInfo(kSoundUseDefaultCompression, type, 1, 8, &info) != kErrNone) {
        Enable(b8, true);
        Enable(b16, true);
    } else {
        // A compressed type works with one sample size, so the other button is turned off.
        const bool oneByte = info.bytesPerSample == 1;
        Enable(b8, oneByte);
        Enable(b16, !oneByte);
    }
    SetValue(b8, size == 8);
    SetValue(b16, size == 16);
    // Held to what the compressor can do: 2 channels with a mono-only compressor show as Mono.
    // This changes the display, not the channel.
    channels = std::min<int16_t>(std::min<int16_t>(channels, 2), most);
    Enable(Control(dialog, itemOffset, kItemStereo), most >= 2);
    SetValue(Control(dialog, itemOffset, kItemMono), channels == 1);
    SetValue(Control(dialog, itemOffset, kItemStereo), channels == 2);
    // Rates.
    VYControlHandle popup = Control(dialog, itemOffset, kItemRate);
    VYMenuHandle menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    if (!menu) return;
    SGSampleRateMenu m;
    // The menu builder fills the record's own vector, which is where SSSItem later looks up the
    // chosen rate.
    m.rates = &r->rates;
    // The unit must be there before the menu is built, since each label has it appended.
    SGPanelIndString(r->self, kStringsID, 1, m.unit);
    SInt16 value = 1;
    SGSampleBuildRateMenu(&m, menu, ReadOffer(r, channel, rate), rate, &value);
    std::memcpy(r->widest, m.widest, sizeof r->widest);
    // A rate far from every one offered gives one past the last item, which the control holds at its
    // maximum.
    SetControlMaximum(popup, CountMenuItems(menu));
    SetControlValue(popup, value);
}

// Without the menu nothing can be chosen, so this fails before any control is touched.
VYStatus SSSInstall(SamplePanelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset) {
    VYMenuHandle menu = SGPanelGetMenu(r->self, kRateMenuID);
    if (!menu) return kErrResNotFound;
    InsertMenu(menu, -1);
    // The popup must have its menu before UpdateControls runs, which gets the menu back from the
    // control and skips the rates if there is none.
    if (VYControlHandle popup = Control(dialog, itemOffset, kItemRate)) {
        SetControlPopupMenuHandle(popup, menu);
        SetControlPopupMenuID(popup, kRateMenuID);
    }
    UpdateControls(r, channel, dialog, itemOffset);
    return kErrNone;
}

VYStatus SSSEvent(SamplePanelRecord*, SGChannel, DialogRef, int16_t, EventRecord*, int16_t*, Boolean* handled) {
    if (handled) *handled = false;
    return kErrNone;
}

// Passes a click on to the channel and then refreshes all controls, since a change of one setting
// may show in others. Items that aren't handled here return without a refresh.
VYStatus SSSItem(SamplePanelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset, int16_t item) {
    const int16_t relative = static_cast<int16_t>(item - itemOffset);
    // Tries a setting and, if the channel refuses it, asks for the given fallback. The callers
    // name the opposite choice: 8-bit falls back to 16-bit, Mono to Stereo. A 0 stands for the
    // value that isn't being chosen.
    auto parameters = [&](int16_t size, int16_t channels, int16_t fallbackSize, int16_t fallbackChannels) {
        if (StatusOf(SGSetSoundInputParameters(channel, size, channels, 0)) != kErrNone)
            SGSetSoundInputParameters(channel, fallbackSize, fallbackChannels, 0);
    };
    switch (relative) {
        case kItemRate: {
            // Kept so that a refused rate can be undone.
            const auto previous = static_cast<Fixed>(SGGetSoundInputRate(channel));
            const SInt16 value = GetControlValue(Control(dialog, itemOffset, kItemRate));
            // The menu runs opposite to rates: with three rates, item 1 is rates[2] and item 3 is
            // rates[0]. Item 4 would give -1 and item 0 would give 3, and both are turned away by
            // the check below.
            const int32_t at = static_cast<int32_t>(r->rates.size()) - value;
            if (at < 0 || at >= static_cast<int32_t>(r->rates.size())) break;
            if (StatusOf(SGSetSoundInputRate(channel, static_cast<Fixed>(r->rates[static_cast<size_t>(at)]))) !=
                kErrNone)
                SGSetSoundInputRate(channel, previous);
            break;
        }
        case kItem8Bit: parameters(8, 0, 16, 0); break;
        case kItem16Bit: parameters(16, 0, 8, 0); break;
        case kItemMono: parameters(0, 1, 0, 2); break;
        case kItemStereo: parameters(0, 2, 0, 1); break;
        default: return kErrNone;
    }
    UpdateControls(r, channel, dialog, itemOffset);
    return kErrNone;
}

VYStatus SSSRemove(SamplePanelRecord*, SGChannel, DialogRef dialog, int16_t itemOffset) {
    SGPanelDropPopupMenu(Control(dialog, itemOffset, kItemRate));
    return kErrNone;
}

// Saves rate, channel count and sample size as three big-endian items. Their sizes, 4, 2 and 2
// bytes, are the ones SSSSetSettings insists on. The first error stops the writing; the user data
// is then disposed of and *settings stays null.
VYStatus SSSGetSettings(SamplePanelRecord*, SGChannel channel, UserData* settings, int32_t) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    UserData ud = nullptr;
    if (VYStatus err = NewUserData(&ud)) return err;
    uint8_t rate[4], channels[2], size[2];
    StoreBE32(rate, static_cast<uint32_t>(SGGetSoundInputRate(channel)));
    int16_t s = 0, c = 0;
    OSType type = 0;
    VYStatus err = StatusOf(SGGetSoundInputParameters(channel, &s, &c, &type));
    StoreBE16(channels, static_cast<uint16_t>(c));
    StoreBE16(size, static_cast<uint16_t>(s));
    if (!err) err = SetUserDataItem(ud, rate, 4, FourCC("srat"), 1);
    if (!err) err = SetUserDataItem(ud, channels, 2, FourCC("schn"), 1);
    if (!err) err = SetUserDataItem(ud, size, 2, FourCC("ssiz"), 1);
    if (err) {
        DisposeUserData(ud);
        return err;
    }
    *settings = ud;
    return kErrNone;
}

// Walks through the item types in the order they are stored and applies the three it knows. One
// bad item doesn't stop the rest: the walk goes on, and the first error is returned at the end.
VYStatus SSSSetSettings(SamplePanelRecord*, SGChannel channel, UserData settings, int32_t) {
    if (!settings) return kErrParam;
    VYStatus first = kErrNone;
    for (OSType type = GetNextUserDataType(settings, 0); type; type = GetNextUserDataType(settings, type)) {
        Handle h = NewHandle(0);
        if (!h) return kErrMemFull;
        VYStatus err = GetUserData(settings, h, type, 1);
        const Size n = GetHandleSize(h);
        // Taken after GetUserData, which resizes the handle and may move its data.
        const auto* p = reinterpret_cast<const uint8_t*>(*h);
        // Saved settings are outside input: each item is read only at its own size.
        if (!err && type == FourCC("srat")) {
            err = n == 4 ? StatusOf(SGSetSoundInputRate(channel, static_cast<Fixed>(LoadBE32(p)))) : kErrParam;
        } else if (!err && type == FourCC("ssiz")) {
            err = n == 2 ? StatusOf(SGSetSoundInputParameters(channel, static_cast<int16_t>(LoadBE16(p)), 0, 0))
                         : kErrParam;
        } else if (!err && type == FourCC("schn")) {
            err = n == 2 ? StatusOf(SGSetSoundInputParameters(channel, 0, static_cast<int16_t>(LoadBE16(p)), 0))
                         : kErrParam;
        } else {
            // An item of another type, or one that couldn't be read, is passed over without an
            // error.
            err = kErrNone;
        }
        DisposeHandle(h);
        if (err && !first) first = err;
    }
    return first;
}

// clang-format off
constexpr SelectorEntry kSSSSelectors[] = {
    ROW(ComponentVersion, SSSVersion),
    CANDO,
    ROW(ComponentClose, SSSClose),
    ROW(ComponentOpen, SSSOpen),
    ROW(SGPanelGetDitl, SSSGetDitl),
    ROW(SGPanelGetTitle, SSSGetTitle),
    ROW(SGPanelCanRun, SSSCanRun),
    ROW(SGPanelInstall, SSSInstall),
    ROW(SGPanelEvent, SSSEvent),
    ROW(SGPanelItem, SSSItem),
    ROW(SGPanelRemove, SSSRemove),
    ROW(SGPanelGetSettings, SSSGetSettings),
    ROW(SGPanelSetSettings, SSSSetSettings),
    ROW(SGPanelGetDITLForSize, SSSGetDITLForSize),
};
// clang-format on
constexpr SelectorRange kSSSRanges[] = {{0, kSelectorRefuse}, {0, kSelectorRefuse}, {0, kSelectorRefuse},
                                        {0, kSelectorRefuse}, {0x0E, kSelectorRefuse}};
constexpr SelectorTable kSSSTable{kSSSSelectors, 4, kSSSRanges, 128};

}  // namespace

// Looks the request up in kSSSTable and calls the matching function above with the storage that
// SSSOpen set.
VYStatus SSSComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSSSTable>(params, storage);
}

// The flag in the description goes with SSSCanRun, which declines channels that have no input
// device.
constinit const ComponentRegistration kSGSamplePanelRegistration{
    .description = {kSeqGrabPanelType, FourCC("soun"), FourCC("ssmp"), kSGPanelAskCanRunFlag, 0},
    .entry = SSSComponentDispatch,
    .name = "Sample",
    .info = "The sample rate, size and channels of a sound channel",
    .version = kSGSamplePanelVersion,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "SeqGrab/panels/sound",
};
