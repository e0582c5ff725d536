// The upper half of the audio settings dialog: the output format pop-up (item 5), the channel layout
// pop-up (item 6) and the sample rate, typed in kHz (item 8) or chosen from a menu (item 9).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compression/audio/dialog/std_audio_dialog.h"
#include "compression/image/legacy_codecs.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/memory/memory.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"
#include "host/sound/sound_description.h"

namespace stdaudio::dialog {

namespace {

// Menus are rebuilt from the component's globals, and a choice is translated back through what the
// rebuild left behind: formatList for the format, the item's command ID for the channel layout,
// the item's text for the rate. The Handle routines then change the output description, layout or
// sound description, and leave redrawing the menus to others. BuildNumericSampleRateLists has to
// run before UpdateSampleRateMenu, which draws from listedRates and enabledRates. Throughout, an
// output sample rate of 0 asks for the recommended rate.
constexpr UInt32 kDiscreteInOrderMask = 0xFFFF0000;
// A Pascal string: length byte 2, then "(-", which the Menu Manager reads as a disabled dividing
// line. It works only where metacharacters are interpreted, so it is inserted with attributes 0
// and never through the literal helpers.
constexpr UInt8 kSeparator[] = {2, '(', '-'};
constexpr OSType kLegacyFormats[] = {FourCC("QDM2"), FourCC("ORV3"), FourCC("ORV6"), FourCC("alaw"), FourCC("ulaw")};

// The upper 16 bits of a layout tag name the layout and the lower 16 hold its channel count, so
// masking off the count matches the discrete layout of any size.
bool IsDiscreteInOrder(UInt32 tag) {
    return (tag & kDiscreteInOrderMask) == kSonorelChannelLayoutTag_DiscreteInOrder;
}

// A value that is missing, is not a string or fails to convert gives empty text, so callers need
// no error path for a single bad name.
std::string StringOf(BKTypeRef value) {
    if (!value || BKGetTypeID(value) != BKStringGetTypeID()) return {};
    const auto s = static_cast<BKStringRef>(value);
    // The maximum size leaves out the terminator, hence the extra byte. The buffer is an upper
    // bound and is cut back to the real length below.
    std::string out(static_cast<size_t>(BKStringGetMaximumSizeForEncoding(BKStringGetLength(s),
                                                                          kBKStringEncodingUTF8)) + 1, '\0');
    if (!BKStringGetCString(s, out.data(), static_cast<BKIndex>(out.size()), kBKStringEncodingUTF8)) return {};
    out.resize(std::strlen(out.c_str()));
    return out;
}

// A name array property's strings ('cnm#', 'vln#', 'pln#'): empty when it cannot be read.
VYStatus NameList(StdAudioDialogRecord* r, OSType id, std::vector<std::string>* out) {
    out->clear();
    BKArrayRef names = nullptr;
    if (VYStatus err = GetValue(r, id, &names)) return err;
    if (!names) return kErrNone;
    for (BKIndex i = 0; i < BKArrayGetCount(names); ++i) out->push_back(StringOf(BKArrayGetValueAtIndex(names, i)));
    // The property read hands over a reference that is released here, after the texts have been
    // copied out.
    BKRelease(names);
    return kErrNone;
}

// Copies property bytes into typed elements. A trailing partial element is dropped: 10 bytes read
// as UInt32 give 2 elements. A missing property and an empty one both give an empty list, so a
// caller that must tell them apart tests the Bytes pointer itself.
template <typename T>
std::vector<T> ListOf(const Bytes& bytes) {
    std::vector<T> out;
    if (!bytes) return out;
    out.resize(bytes->size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), bytes->data(), out.size() * sizeof(T));
    return out;
}

// Both ends are inclusive, so a range whose minimum equals its maximum admits exactly that rate.
// An empty list admits nothing.
bool InRanges(const std::vector<SonorelValueRange>& ranges, Float64 rate) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [rate](const SonorelValueRange& v) { return v.mMinimum <= rate && rate <= v.mMaximum; });
}

// Adds at the end, with the command ID given by the caller; the channel menu keeps its layout tag
// there.
void AppendLiteral(VYMenuHandle menu, std::string_view text, UInt32 attributes, UInt32 command) {
    Str255 s{};
    ToPascal(text, s);
    VYInsertMenuItemText(menu, s, CountMenuItems(menu), attributes, command);
}

// Inserts behind item `after`, 0 meaning the top. Metacharacters are ignored so that a parenthesis
// or hyphen in a label shows as text.
void InsertLiteral(VYMenuHandle menu, std::string_view text, SInt16 after) {
    Str255 s{};
    ToPascal(text, s);
    VYInsertMenuItemText(menu, s, after, kMenuItemAttrIgnoreMeta, 0);
}

// A fresh empty menu shown by a pop-up (the old one goes).
VYMenuHandle ResetMenu(VYControlHandle popup, VYMenuHandle* slot, SInt16 id) {
    // The control lets go of the old menu before it is disposed of, so it never points at a dead
    // one. If the new menu cannot be made, the slot and the control are both left without a menu
    // and the caller sees null.
    if (popup) SetControlPopupMenuHandle(popup, nullptr);
    DisposeMenu(*slot);
    *slot = NewMenu(id, nullptr);
    if (*slot && popup) SetControlPopupMenuHandle(popup, *slot);
    return *slot;
}

std::string FieldText(StdAudioDialogRecord* r) {
    Str255 s{};
    VYGetDialogItemText(r->dialog, kItemRateField, s);
    return FromPascal(s);
}

void SetField(StdAudioDialogRecord* r, std::string_view text) {
    Str255 s{};
    ToPascal(text, s);
    VYSetDialogItemText(r->dialog, kItemRateField, s);
    // The wide range selects the whole text, so the next typing replaces it.
    SelectDialogItemText(r->dialog, kItemRateField, 0, 32000);
}

// Changes the rate alone in a copy of the current description and sets that, leaving the
// component's own copy to the property operation.
VYStatus SetOutputRate(StdAudioDialogRecord* r, Float64 rate) {
    AudioStreamBasicDescription d = r->globals->outDesc;
    d.mSampleRate = rate;
    return SetValue(r, FourCC("osbd"), sizeof d, &d);
}

}  // namespace

// Three decimals of a kHz value resolve to 1 Hz: 44100 gives "44.100" and 11025 gives "11.025".
// The menu items use this text too, and HandleRateChoice parses it back.
std::string FormatRate(Float64 rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", rate / 1000.0);
    return text;
}

// Parses a leading number and ignores what follows: "44.1 kHz" with multiplier 1000 gives 44100,
// while "kHz" gives false. On false *value is left untouched.
bool StringToFloat64(std::string_view text, Float64* value, SInt32 multiplier) {
    // The field's bytes are the application's encoding; a character outside 7-bit text reads no number.
    std::string bytes(text);
    if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<UInt8>(c) >= 0x80; })) return false;
    char* end = nullptr;
    const double v = std::strtod(bytes.c_str(), &end);
    if (end == bytes.c_str()) return false;
    *value = v * multiplier;
    return true;
}

// ---- Format ----

VYStatus FillFormatMenu(StdAudioDialogRecord* r) {
    StdAudioGlobals* g = r->globals;
    VYMenuHandle menu = ResetMenu(r->formatPopup, &r->formatMenu, kItemFormat);
    if (!menu) return kErrMemFull;
    r->formatList.clear();
    std::vector<std::string> names;
    if (VYStatus err = NameList(r, FourCC("cnm#"), &names)) return err;
    // The names run parallel to the full format list, so the loop indexes both with i, including
    // the formats it skips.
    const auto formats = ListOf<UInt32>(g->availableFormats);
    const bool legacy = StdCmp_AreLegacyCodecsEnabled();
    for (size_t i = 0; i < formats.size(); ++i) {
        const OSType f = formats[i];
        const bool isLegacy = std::find(std::begin(kLegacyFormats), std::end(kLegacyFormats), f) !=
                              std::end(kLegacyFormats);
        // With legacy codecs off, a legacy format is still listed while it is the current output
        // format; otherwise the pop-up could not show the present setting.
        if (!legacy && f != g->outDesc.mFormatID && isLegacy) continue;
        AppendLiteral(menu, i < names.size() ? names[i] : std::string(), kMenuItemAttrIgnoreMeta, 0);
        if (VYStatus err = DialogError()) return err;
        r->formatList.push_back(f);
    }
    // The maximum is raised before the selection is set, because a control limits its value to its
    // maximum.
    if (r->formatPopup) SetControlMaximum(r->formatPopup, CountMenuItems(menu));
    UpdateFormatSelection(r);
    return kErrNone;
}

void UpdateFormatSelection(StdAudioDialogRecord* r) {
    // A current format that is not listed leaves the pop-up's value as it is.
    const auto it = std::find(r->formatList.begin(), r->formatList.end(), r->globals->outDesc.mFormatID);
    if (it != r->formatList.end() && r->formatPopup)
        SetControlValue(r->formatPopup, static_cast<SInt16>(it - r->formatList.begin() + 1));
}

VYStatus HandleFormatChoice(StdAudioDialogRecord* r) {
    const SInt16 v = r->formatPopup ? GetControlValue(r->formatPopup) : 0;
    if (v < 1 || static_cast<size_t>(v) > r->formatList.size()) return kErrParam;
    const VYStatus err = SetOutputDescriptionForFormat(r->globals, r->formatList[static_cast<size_t>(v) - 1], false);
    // The format is set by a direct call and not through SetValue, so the notifications it queued
    // are delivered here, even when the call failed.
    DeliverNotifications(r->globals);
    return err;
}

// ---- Channels ----

VYStatus UpdateChannelsMenu(StdAudioDialogRecord* r) {
    StdAudioGlobals* g = r->globals;
    VYMenuHandle menu = ResetMenu(r->channelsPopup, &r->channelsMenu, kItemChannels);
    if (!menu) return kErrMemFull;
    // A layout given by descriptions or a bitmap is named by its tag when it has one.
    if (g->outChannelLayout && g->outChannelLayout->size() >= sizeof(AudioChannelLayoutTag)) {
        AudioChannelLayoutTag tag = 0;
        std::memcpy(&tag, g->outChannelLayout->data(), sizeof tag);
        if (tag == kSonorelChannelLayoutTag_UseChannelDescriptions || tag == kSonorelChannelLayoutTag_UseChannelBitmap) {
            AudioChannelLayoutTag found = 0;
            UInt32 size = sizeof found;
            // On success only the tag at the front of the component's own output layout is
            // overwritten, in place. A discrete result is refused, so such a layout keeps its
            // descriptions or bitmap.
            if (AudioFormatGetProperty(kSonorelFormatProperty_TagForChannelLayout,
                                       static_cast<UInt32>(g->outChannelLayout->size()), g->outChannelLayout->data(),
                                       &size, &found) == kErrNone &&
                !IsDiscreteInOrder(found))
                std::memcpy(g->outChannelLayout->data(), &found, sizeof found);
        }
    }
    std::vector<std::string> available, applicable;
    if (VYStatus err = NameList(r, FourCC("vln#"), &available)) return err;
    if (VYStatus err = NameList(r, FourCC("pln#"), &applicable)) return err;
    std::string current;
    if (g->outChannelLayout) {
        BKStringRef name = nullptr;
        if (VYStatus err = GetValue(r, FourCC("clyn"), &name)) return err;
        // The text is copied first, then the name reference is released.
        current = StringOf(name);
        if (name) BKRelease(name);
    }
    const auto tags = ListOf<AudioChannelLayoutTag>(g->availableLayoutTags);
    bool previousSpecial = false;
    SInt16 selected = 0;
    for (size_t i = 0; i < tags.size(); ++i) {
        const UInt32 tag = tags[i];
        bool special = false;
        // Tag 0 and the discrete layouts form a group of their own. The first ordinary layout
        // after such an entry gets a separator in front of it.
        if (tag == 0) special = true;
        else if (IsDiscreteInOrder(tag)) {
            // A discrete layout with a channel count of 0 is left out. Since i still advances, the
            // names stay in step with the tags.
            if ((tag & 0xFFFF) == 0) continue;
            special = true;
        }
        if (!special && previousSpecial) AppendMenu(menu, kSeparator);
        const std::string name = i < available.size() ? available[i] : std::string();
        // Applicability is matched by name, so layouts that share a name are enabled together.
        const bool enabled = std::find(applicable.begin(), applicable.end(), name) != applicable.end();
        AppendLiteral(menu, name, kMenuItemAttrIgnoreMeta | (enabled ? 0 : 0x1), tag);
        if (VYStatus err = DialogError()) return err;
        if (!enabled) DisableMenuItem(menu, CountMenuItems(menu));
        // The item count is the number of the item just added, separators included. The first item
        // with the current layout's name wins.
        if (selected == 0 && !current.empty() && name == current) selected = CountMenuItems(menu);
        previousSpecial = special;
    }
    if (r->channelsPopup) {
        SetControlMaximum(r->channelsPopup, CountMenuItems(menu));
        if (selected) SetControlValue(r->channelsPopup, selected);
    }
    return kErrNone;
}

// Turns the chosen tag into a layout, then sets either the layout alone or, when the channel count
// changes, a whole new sound description.
VYStatus HandleChannelChoice(StdAudioDialogRecord* r) {
    StdAudioGlobals* g = r->globals;
    UInt32 tag = 0;
    if (!r->channelsMenu || GetMenuItemCommandID(r->channelsMenu, GetControlValue(r->channelsPopup), &tag) != kErrNone)
        return kErrParam;
    std::vector<uint8_t> layout;
    // Tag 0 has no layout of its own: it takes the input's layout or, failing that and while no
    // input description was chosen, keeps the output's. With neither there is nothing to set and
    // kErrParam results.
    if (tag == 0) {
        if (g->inChannelLayout) layout = *g->inChannelLayout;
        else if (g->outChannelLayout && !g->inDescChosen) layout = *g->outChannelLayout;
    } else {
        // The zero fill leaves the bitmap and the description count at 0, so the tag alone defines
        // the layout.
        layout.assign(SonorelChannelLayoutSize(1), 0);
        std::memcpy(layout.data(), &tag, sizeof tag);
    }
    if (layout.empty()) return kErrParam;
    UInt32 channels = 0, size = sizeof channels;
    if (VYStatus err = AudioFormatGetProperty(kSonorelFormatProperty_NumberOfChannelsForLayout,
                                              static_cast<UInt32>(layout.size()), layout.data(), &size, &channels))
        return err;
    // With an equal channel count the description still fits, so the layout can be set by itself.
    if (channels == g->outDesc.mChannelsPerFrame) return SetValue(r, FourCC("clay"), layout.size(), layout.data());
    AudioStreamBasicDescription d = g->outDesc;
    d.mChannelsPerFrame = channels;
    // The old frame size belongs to the old channel count: 16-bit interleaved stereo has 4 bytes a
    // frame, six channels need 12. It is cleared so that the call below derives it anew.
    if (d.mFormatID == kSonorelFormatLinearPCM) d.mBytesPerFrame = d.mBytesPerPacket = 0;
    FillOutBasicDescriptionFieldsCompletely(&d, nullptr, 0);
    // The recommended rate stays recommended. An explicit rate that the new channel count does not
    // allow is replaced by the valid one RateIsValid offers, if it offers one.
    if (g->rateIsRecommended) {
        d.mSampleRate = 0;
    } else if (d.mSampleRate != 0) {
        Float64 valid = 0;
        if (!RateIsValid(g, d, &valid) && valid != 0) d.mSampleRate = valid;
    }
    // Channel count and layout have to change together, so both travel in one sound description.
    SoundDescriptionHandle sd = nullptr;
    if (VYStatus err = VYSoundDescriptionCreate(&d, reinterpret_cast<const AudioChannelLayout*>(layout.data()),
                                                static_cast<UInt32>(layout.size()), nullptr, 0,
                                                kSoundDescriptionKindMovieVersion2, &sd))
        return err;
    // Bytes 4 to 7 of a sample description hold its format code, big-endian.
    StoreBE32(reinterpret_cast<uint8_t*>(*sd) + 4, d.mFormatID);
    const VYStatus err = SetValue(r, FourCC("osdh"), sizeof sd, &sd);
    // The handle belongs to this routine and is disposed of whether or not the set succeeded.
    DisposeHandle(reinterpret_cast<Handle>(sd));
    return err;
}

// ---- Rates ----

VYStatus BuildNumericSampleRateLists(StdAudioDialogRecord* r) {
    StdAudioGlobals* g = r->globals;
    const auto available = ListOf<SonorelValueRange>(g->availableRates);
    const auto applicable = ListOf<SonorelValueRange>(g->applicableRates);
    r->listedRates.clear();
    r->listedRates.reserve(std::size(kBuiltInRates));
    for (Float64 rate : kBuiltInRates)
        if (!g->availableRates || InRanges(available, rate)) r->listedRates.push_back(rate);
    r->enabledRates.clear();
    for (Float64 rate : r->listedRates)
        if (!g->applicableRates || InRanges(applicable, rate)) r->enabledRates.push_back(rate);
    return kErrNone;
}

void UpdateSampleRateMenu(StdAudioDialogRecord* r) {
    StdAudioGlobals* g = r->globals;
    if (g->outConverter) {
        Float64 adjusted = 0;
        UInt32 size = sizeof adjusted;
        if (AudioConverterGetProperty(g->outConverter, FourCC("ajsr"), &size, &adjusted) == kErrNone &&
            size == sizeof adjusted) {
            // An adjusted rate of 0 counts as recommended. The notification is queued only when
            // the flag really changes, so redrawing an unchanged state announces nothing.
            const UInt8 recommended = adjusted == 0 ? 1 : 0;
            if (g->rateIsRecommended != recommended) {
                g->rateIsRecommended = recommended;
                QueueNotification(g, FourCC("reco"));
            }
        }
    }
    VYMenuHandle menu = ResetMenu(r->ratePopup, &r->rateMenu, kItemRatePopup);
    if (!menu) return;
    SInt16 selected = 0;
    for (Float64 rate : r->listedRates) {
        const bool enabled = std::find(r->enabledRates.begin(), r->enabledRates.end(), rate) != r->enabledRates.end();
        AppendLiteral(menu, FormatRate(rate), kMenuItemAttrIgnoreMeta, 0);
        if (!enabled) DisableMenuItem(menu, CountMenuItems(menu));
        // A current rate that is listed but disabled is not selected here. It gets its own enabled
        // item at the top instead, as an unlisted rate does.
        if (enabled && !g->rateIsRecommended && rate == g->outDesc.mSampleRate) selected = CountMenuItems(menu);
    }
    SInt16 offset = 2;
    // An explicit rate without an enabled item, 37000 for example, goes on top as "37.000"
    // followed by a separator, and is item 1 for the moment.
    if (selected == 0 && !g->rateIsRecommended) {
        InsertLiteral(menu, FormatRate(g->outDesc.mSampleRate), 0);
        VYInsertMenuItemText(menu, kSeparator, 1, 0, 0);
        selected = 1;
    }
    // The recommended label and its separator go in front of everything, which moves each item
    // down by 2: the 37.000 item ends as number 3, and 44.100, eighth when all built-in rates are
    // listed, as number 10.
    InsertLiteral(menu, r->recommendedRateLabel, 0);
    VYInsertMenuItemText(menu, kSeparator, 1, 0, 0);
    if (selected) selected = static_cast<SInt16>(selected + offset);
    else if (g->rateIsRecommended) selected = 1;
    if (r->ratePopup) {
        SetControlMaximum(r->ratePopup, CountMenuItems(menu));
        if (selected) SetControlValue(r->ratePopup, selected);
    }
    Str255 text{};
    GetMenuItemText(menu, selected ? selected : 1, text);
    // The field repeats the selected item's text, so the label in the field stands for the
    // recommended rate, as ValidateRateEditText expects.
    SetField(r, FromPascal(text));
}

VYStatus HandleRateChoice(StdAudioDialogRecord* r) {
    if (!r->rateMenu || !r->ratePopup) return kErrParam;
    Str255 s{};
    GetMenuItemText(r->rateMenu, GetControlValue(r->ratePopup), s);
    const std::string text = FromPascal(s);
    Float64 rate = 0;
    // The label leaves the rate at 0, the request for the recommended rate. Any other text must
    // start with a number in kHz.
    if (text != r->recommendedRateLabel && !StringToFloat64(text, &rate, 1000)) return kErrParam;
    if (VYStatus err = SetOutputRate(r, rate)) return err;
    SetField(r, text);
    return kErrNone;
}

// Applies the typed rate. The label or a rate in an applicable range is set, the present rate
// changes nothing, and anything else puts the current rate back in the field, beeps and returns
// kErrParam.
VYStatus ValidateRateEditText(StdAudioDialogRecord* r) {
    StdAudioGlobals* g = r->globals;
    if (!r->dialog) return kErrParam;
    const std::string text = FieldText(r);
    if (text == r->recommendedRateLabel) {
        if (!g->rateIsRecommended) return SetOutputRate(r, 0);
        return kErrNone;
    }
    Float64 rate = 0;
    if (StringToFloat64(text, &rate, 1000)) {
        if (rate == g->outDesc.mSampleRate) return kErrNone;
        if (InRanges(ListOf<SonorelValueRange>(g->applicableRates), rate)) return SetOutputRate(r, rate);
    }
    SetField(r, FormatRate(g->outDesc.mSampleRate));
    SysBeep(1);
    return kErrParam;
}

}  // namespace stdaudio::dialog
