// The lower half of the audio settings dialog: the group box (item 18) filled at run time with a
// section per converter of the chain (a pop-up per parameter, built from the converter settings
// array), the codec options button and the linear-PCM controls (items 12 to 17).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compression/audio/dialog/std_audio_dialog.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/sound/audio_format_info.h"
#include "host/text/port_text.h"

namespace stdaudio::dialog {

namespace {

// Generated items are numbered from 19 upward behind the dialog's fixed ones, and each update
// removes and rebuilds them all. UpdateCodecSettingsPane measures the texts, lays out the rows
// from top to bottom, positions the fixed buttons and boxes among them and enlarges the window if
// needed. Each generated pop-up is tagged with its converter and parameter key, which
// HandlePaneItem reads back to change the right setting. Render quality joins the converter array
// as an extra entry made by the dialog, and is set through its own property.
constexpr char kQualityConverter[] = "RenderQualitySettings";
constexpr char kQualityKey[] = "RenderQuality";
// A row is 22 high for pop-ups of 20, which leaves 2 between neighbours.
constexpr SInt16 kRowHeight = 22;
constexpr SInt16 kTitleHeight = 20;
constexpr SInt16 kMargin = 8;
constexpr SInt16 kPopupWidth = 160;
constexpr SInt16 kGap = 6;
constexpr SInt32 kHelpTagDelay = 1000;
// The standard linear-PCM format flags. The same bits index lpcmFlagsMask, where a set bit greys
// the matching box, and hiddenControls, where it hides the box.
constexpr UInt32 kFlagFloat = 0x1, kFlagBigEndian = 0x2, kFlagSigned = 0x4, kFlagNonInterleaved = 0x20;

// Looks up a key and returns a borrowed value, good only while the dictionary is held. Anything
// that is not a dictionary gives null, so lookups can be chained without checks between them.
BKTypeRef Value(BKTypeRef dict, const char* key) {
    if (!dict || BKGetTypeID(dict) != BKDictionaryGetTypeID()) return nullptr;
    BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
    BKTypeRef v = k ? BKDictionaryGetValue(static_cast<BKDictionaryRef>(dict), k) : nullptr;
    if (k) BKRelease(k);
    return v;
}

// Gives empty text for a null, for a value of another type and for a string whose conversion into
// the buffer fails.
std::string Text(BKTypeRef value) {
    if (!value || BKGetTypeID(value) != BKStringGetTypeID()) return {};
    char buffer[512];
    if (!BKStringGetCString(static_cast<BKStringRef>(value), buffer, sizeof buffer, kBKStringEncodingUTF8)) return {};
    return buffer;
}

// When the value is not a number, *out keeps what the caller put there, which serves as the
// default.
bool Number(BKTypeRef value, SInt32* out) {
    if (!value || BKGetTypeID(value) != kBKNumberTypeID) return false;
    return BKNumberGetValue(static_cast<BKNumberRef>(value), kBKNumberSInt32Type, out);
}

// Borrowed like the value itself; null when it is not an array.
BKArrayRef ArrayOf(BKTypeRef value) {
    return value && BKGetTypeID(value) == kBKArrayTypeID ? static_cast<BKArrayRef>(value) : nullptr;
}

// A menu item's text for an available value: a number as its decimal value, a string as itself.
std::string ValueText(BKTypeRef value) {
    SInt32 n = 0;
    if (Number(value, &n)) return std::to_string(n);
    return Text(value);
}

// Fills the first "^0" of a template: "^0 Settings" with "AAC" gives "AAC Settings". A template
// without the marker comes back unchanged, without the name.
std::string Replace0(std::string pattern, std::string_view name) {
    const size_t at = pattern.find("^0");
    if (at != std::string::npos) pattern.replace(at, 2, name);
    return pattern;
}

SInt16 WidthOf(std::string_view text) {
    Str255 s{};
    ToPascal(text, s);
    return StringWidth(s);
}

// The render-quality settings dictionary: one parameter, five values, the current one from 'qlty'.
BKDictionaryRef MakeQualityDictionary(UInt32 quality) {
    // Maps the quality to the nearest of five steps, counted from 0: 0x20 gives 1 and 0x60 gives
    // 3, while 0x6F and above give 4. The values HandlePaneItem sets all map back to the step they
    // were chosen as.
    const SInt32 current = quality < 0x10 ? 0 : quality < 0x30 ? 1 : quality < 0x50 ? 2 : quality < 0x6F ? 3 : 4;
    auto str = [](const char* s) { return BKStringCreateWithCString(nullptr, s, kBKStringEncodingUTF8); };
    BKMutableDictionaryRef parameter = BKDictionaryCreateMutable(nullptr, 0);
    BKMutableArrayRef values = BKArrayCreateMutable(nullptr, 0);
    BKMutableDictionaryRef converter = BKDictionaryCreateMutable(nullptr, 0);
    BKMutableArrayRef parameters = BKArrayCreateMutable(nullptr, 0);
    // If any container could not be made, those that were are released and the pane goes without
    // the quality section.
    if (!parameter || !values || !converter || !parameters) {
        for (BKTypeRef o : {static_cast<BKTypeRef>(parameter), static_cast<BKTypeRef>(values),
                            static_cast<BKTypeRef>(converter), static_cast<BKTypeRef>(parameters)})
            if (o) BKRelease(o);
        return nullptr;
    }
    // The order matters: a name's position is the index stored as the current value and later
    // translated by HandlePaneItem.
    for (const char* v : {"Minimum", "Low", "Medium", "High", "Maximum"}) {
        BKStringRef s = str(v);
        BKArrayAppendValue(values, s);
        BKRelease(s);
    }
    // Takes over the caller's reference to the value: the dictionary retains it and the lambda
    // releases it. That is why the constant true is retained before it is passed in, and why
    // values and parameters need no release of their own.
    auto set = [](BKMutableDictionaryRef d, const char* key, BKTypeRef value) {
        BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
        BKDictionarySetValue(d, k, value);
        BKRelease(k);
        BKRelease(value);
    };
    set(parameter, "key", str(kQualityKey));
    set(parameter, "name", str("Quality"));
    set(parameter, "available values", values);
    set(parameter, "current value", BKNumberCreate(nullptr, kBKNumberSInt32Type, &current));
    BKArrayAppendValue(parameters, parameter);
    // The array now holds the parameter, so the creating reference is dropped.
    BKRelease(parameter);
    set(converter, "converter", str(kQualityConverter));
    set(converter, "name", str("Sample Rate Conversion"));
    set(converter, "parameters", parameters);
    set(converter, "DontAppendSettingsText", BKRetain(kBKBooleanTrue));
    return converter;
}

void Show(DialogRef d, SInt16 item, bool shown) {
    if (shown) ShowDialogItem(d, item);
    else HideDialogItem(d, item);
}

// Moves an item and gives it a new width but keeps its height, or 20 if its box has none. An item
// that cannot be read is left alone.
void Place(DialogRef d, SInt16 item, SInt16 top, SInt16 left, SInt16 width) {
    uint8_t kind = 0;
    Rect box{};
    if (VYGetDialogItem(d, item, &kind, &box, nullptr) != kErrNone) return;
    const SInt16 h = static_cast<SInt16>(box.bottom - box.top > 0 ? box.bottom - box.top : 20);
    Rect to{top, left, static_cast<SInt16>(top + h), static_cast<SInt16>(left + width)};
    VYSetDialogItem(d, item, kind, &to);
}

void Enable(VYControlHandle c, bool enabled) {
    // Part code 255 draws a control inactive and 0 makes it active again.
    if (c) HiliteControl(c, enabled ? 0 : 255);
}

// Inserts a static text behind the last item. *next is the number the new item gets, and it
// advances only on success, so it always names the first free number.
VYStatus InsertText(DialogRef d, SInt16* next, const Rect& box, std::string_view text, bool small) {
    Str255 s{};
    ToPascal(text, s);
    if (VYStatus err = VYInsertDialogControlItem(d, static_cast<SInt16>(*next - 1), kDialogItemStaticText, &box, s,
                                                 0, 0, 0))
        return err;
    VYSetDialogItemSmallFont(d, *next, small);
    ++*next;
    return kErrNone;
}

AudioStreamBasicDescription OutputCopy(StdAudioDialogRecord* r) {
    return r->globals->outDesc;
}

VYStatus SetOutput(StdAudioDialogRecord* r, AudioStreamBasicDescription d) {
    // While the recommended rate is in force, the rate goes out as 0. Sending the current figure
    // would turn a change of sample size or flags into an explicit choice of rate.
    if (r->globals->rateIsRecommended) d.mSampleRate = 0;
    return SetValue(r, FourCC("osbd"), sizeof d, &d);
}

}  // namespace

// Hands the caller an array it must release: the render quality first, then the codec's own
// settings. It can be null with a result of kErrNone when there is neither.
VYStatus CopyCodecSettingsArrayForDialog(StdAudioDialogRecord* r, BKArrayRef* out) {
    *out = nullptr;
    BKArrayRef settings = nullptr;
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    // A codec without settings, by error or by size 0, is no failure; the array then holds the
    // quality entry alone.
    if (GetPropertyInfo(r->globals, kStdAudioPropertyClass, FourCC("cdst"), &type, &size, &flags) == kErrNone &&
        size != 0) {
        if (VYStatus err = GetValue(r, FourCC("cdst"), &settings)) return err;
    }
    if (!r->qualitySettings) r->qualitySettings = MakeQualityDictionary(r->globals->renderQuality);
    else {
        // The dictionary shows the quality the component has now.
        BKRelease(r->qualitySettings);
        r->qualitySettings = MakeQualityDictionary(r->globals->renderQuality);
    }
    // The insertion goes into a copy, so the array obtained from the component stays without the
    // dialog's extra entry.
    BKMutableArrayRef copy = settings ? BKArrayCreateMutableCopy(nullptr, 0, settings) : nullptr;
    if (settings) BKRelease(settings);
    if (r->qualitySettings) {
        if (!copy) copy = BKArrayCreateMutable(nullptr, 0);
        if (copy) BKArrayInsertValueAtIndex(copy, 0, r->qualitySettings);
    }
    *out = copy;
    return kErrNone;
}

VYStatus DisposeAppendedControls(StdAudioDialogRecord* r) {
    if (!r->dialog) return kErrNone;
    const SInt16 count = CountDITL(r->dialog);
    // With 25 items in the list, the 7 from number 19 on are removed and the 18 fixed ones stay.
    if (count > kItemSettingsGroup) RemoveDialogItems(r->dialog, kItemFirstGenerated, count - kItemSettingsGroup);
    // The menus go after the items that showed them, so no pop-up is left with a disposed menu.
    for (VYMenuHandle m : r->generatedMenus) DisposeMenu(m);
    r->generatedMenus.clear();
    return kErrNone;
}

// Works in two passes over the settings, because the column positions depend on the widest label
// and unit and must be known before the first item is placed. Both passes apply the same filters,
// so the widths cover exactly the rows that are built. The vertical position y and the item number
// `next` run through all the sections in turn.
VYStatus UpdateCodecSettingsPane(StdAudioDialogRecord* r) {
    DialogRef d = r->dialog;
    StdAudioGlobals* g = r->globals;
    const std::string sectionTitle = DialogString(r, kStrSectionTitle);
    const std::string labelTemplate = DialogString(r, kStrParameterLabel);
    UInt8 hasOptions = 0;
    // The result is not checked: if the property cannot be read, hasOptions stays 0 and the
    // options button is hidden.
    GetValue(r, FourCC("opn?"), &hasOptions);
    BKArrayRef settings = nullptr;
    if (VYStatus err = CopyCodecSettingsArrayForDialog(r, &settings)) return err;
    // The group is hidden while its contents are exchanged and shown again at the end.
    if (r->settingsGroup) HideControl(r->settingsGroup);
    DisposeAppendedControls(r);
    const SettingsPaneFlags pane{r->dontFilterSettings != 0, r->showHiddenSettings != 0,
                                 r->showAdvancedSettings != 0};
    const bool lpcm = g->outDesc.mFormatID == kSonorelFormatLinearPCM;
    // The columns: labels flush right, pop-ups, units flush left.
    SInt16 labelWidth = 0, unitWidth = 0;
    const BKIndex converters = settings ? BKArrayGetCount(settings) : 0;
    for (BKIndex i = 0; i < converters; ++i) {
        BKTypeRef conv = BKArrayGetValueAtIndex(settings, i);
        if (!SettingsConverterHasParams(&pane, conv, nullptr)) continue;
        BKArrayRef params = ArrayOf(Value(conv, "parameters"));
        for (BKIndex j = 0; params && j < BKArrayGetCount(params); ++j) {
            BKTypeRef p = BKArrayGetValueAtIndex(params, j);
            if (SettingsParamShouldBeExcluded(&pane, p, nullptr)) continue;
            labelWidth = std::max(labelWidth, WidthOf(Replace0(labelTemplate, Text(Value(p, "name")))));
            unitWidth = std::max(unitWidth, WidthOf(Text(Value(p, "unit"))));
        }
    }
    if (lpcm) {
        labelWidth = std::max(labelWidth, WidthOf(DialogString(r, kStrSampleSizeLabel)));
        unitWidth = std::max(unitWidth, WidthOf(DialogString(r, kStrSampleSizeUnit)));
    }
    Rect group{};
    VYGetDialogItem(d, kItemSettingsGroup, nullptr, &group, nullptr);
    const SInt16 labelLeft = static_cast<SInt16>(group.left + kMargin);
    // With group.left 20 and the widest label 100, labels start at 28, pop-ups at 134 and units at
    // 300. Without any label the pop-ups move to the left margin.
    const SInt16 popupLeft = static_cast<SInt16>(labelLeft + (labelWidth ? labelWidth + kGap : 0));
    const SInt16 unitLeft = static_cast<SInt16>(popupLeft + kPopupWidth + kGap);
    SInt16 y = static_cast<SInt16>(group.top + kMargin);
    SInt16 next = kItemFirstGenerated;
    bool anyAdvanced = false;
    VYStatus err = kErrNone;
    // A width of 0 means the measuring pass found no label to show, so there is no section to
    // build.
    if (labelWidth != 0) {
        for (BKIndex i = 0; i < converters && err == kErrNone; ++i) {
            BKTypeRef conv = BKArrayGetValueAtIndex(settings, i);
            bool advanced = false;
            if (!SettingsConverterHasParams(&pane, conv, &advanced)) continue;
            // One converter reporting advanced parameters is enough to enable the advanced
            // checkbox at the end.
            anyAdvanced = anyAdvanced || advanced;
            const std::string name = Text(Value(conv, "name"));
            // The key counts by its presence, whatever its value. The dialog's own quality section
            // uses it to show its plain name.
            const std::string title = Value(conv, "DontAppendSettingsText") ? name : Replace0(sectionTitle, name);
            const Rect titleBox{y, labelLeft, static_cast<SInt16>(y + 16), static_cast<SInt16>(group.right - kMargin)};
            if ((err = InsertText(d, &next, titleBox, title, false))) break;
            y = static_cast<SInt16>(y + kTitleHeight);
            BKArrayRef params = ArrayOf(Value(conv, "parameters"));
            const std::string converterName = Text(Value(conv, "converter"));
            for (BKIndex j = 0; params && j < BKArrayGetCount(params) && err == kErrNone; ++j) {
                BKTypeRef p = BKArrayGetValueAtIndex(params, j);
                if (SettingsParamShouldBeExcluded(&pane, p, nullptr)) continue;
                const Rect labelBox{static_cast<SInt16>(y + 2), labelLeft, static_cast<SInt16>(y + 18),
                                    static_cast<SInt16>(labelLeft + labelWidth)};
                if ((err = InsertText(d, &next, labelBox, Replace0(labelTemplate, Text(Value(p, "name"))), true)))
                    break;
                BKArrayRef values = ArrayOf(Value(p, "available values"));
                BKArrayRef limited = ArrayOf(Value(p, "limited values"));
                VYMenuHandle menu = NewMenu(0, nullptr);
                if (!menu) {
                    err = kErrMemFull;
                    break;
                }
                // The menu is recorded at once, so that DisposeAppendedControls frees it if a
                // later step fails.
                r->generatedMenus.push_back(menu);
                const BKIndex n = values ? BKArrayGetCount(values) : 0;
                // Every available value gets an item, even one that is not allowed now. Item k + 1
                // therefore always stands for value k, which HandlePaneItem relies on when it
                // subtracts 1.
                for (BKIndex k = 0; k < n; ++k) {
                    BKTypeRef v = BKArrayGetValueAtIndex(values, k);
                    Str255 s{};
                    ToPascal(ValueText(v), s);
                    VYInsertMenuItemText(menu, s, CountMenuItems(menu), kMenuItemAttrIgnoreMeta, 0);
                    bool allowed = true;
                    // Without a list of limited values everything is allowed; with one, a value
                    // has to equal one of its members.
                    if (limited) {
                        allowed = false;
                        for (BKIndex m = 0; m < BKArrayGetCount(limited) && !allowed; ++m)
                            allowed = BKEqual(BKArrayGetValueAtIndex(limited, m), v);
                    }
                    if (!allowed) DisableMenuItem(menu, CountMenuItems(menu));
                }
                SInt32 current = 0;
                // The current value is an index from 0 while the control counts from 1. If it is
                // missing, 0 stays and the first item is selected.
                Number(Value(p, "current value"), &current);
                const Rect popupBox{y, popupLeft, static_cast<SInt16>(y + 20),
                                    static_cast<SInt16>(popupLeft + kPopupWidth)};
                // The pop-up's number is kept, because `next` moves on before the item is fetched
                // as a control.
                const SInt16 item = next;
                if ((err = VYInsertDialogControlItem(d, static_cast<SInt16>(item - 1), kDialogItemPopUp, &popupBox,
                                                     nullptr, static_cast<SInt16>(current + 1), 1,
                                                     static_cast<SInt16>(n))))
                    break;
                ++next;
                VYControlHandle popup = nullptr;
                GetDialogItemAsControl(d, item, &popup);
                SetControlPopupMenuHandle(popup, menu);
                SetControlValue(popup, static_cast<SInt16>(current + 1));
                VYSetDialogItemSmallFont(d, item, true);
                // The tag identifies the setting by names and not by position, so a choice can be
                // applied to an array read afresh later.
                VYSetControlTag(popup, converterName, Text(Value(p, "key")));
                if (BKTypeRef summary = Value(p, "summary")) {
                    HMSetControlHelpContent(popup, Text(summary));
                    HMSetTagDelay(kHelpTagDelay);
                    HMSetHelpTagsDisplayed(true);
                }
                const std::string unit = Text(Value(p, "unit"));
                if (!unit.empty()) {
                    const Rect unitBox{static_cast<SInt16>(y + 2), unitLeft, static_cast<SInt16>(y + 18),
                                       static_cast<SInt16>(unitLeft + unitWidth)};
                    if ((err = InsertText(d, &next, unitBox, unit, true))) break;
                }
                y = static_cast<SInt16>(y + kRowHeight);
            }
        }
    }
    // Names, parameters and values in the loops are borrowed from this array, so it is released
    // only after them.
    if (settings) BKRelease(settings);
    // A half-built set of rows is taken away again before the error is returned.
    if (err != kErrNone) {
        DisposeAppendedControls(r);
        return err;
    }
    // The codec's own options.
    if (hasOptions) {
        // The title is a generated item, but the button below it is fixed item 12, so it is moved
        // into its row and shown rather than created.
        BKStringRef formatName = CopyFormatName(g->outDesc.mFormatID);
        const std::string title = Replace0(sectionTitle, Text(formatName));
        if (formatName) BKRelease(formatName);
        const Rect titleBox{y, labelLeft, static_cast<SInt16>(y + 16), static_cast<SInt16>(group.right - kMargin)};
        if ((err = InsertText(d, &next, titleBox, title, false))) return err;
        y = static_cast<SInt16>(y + kTitleHeight);
        Place(d, kItemOptions, y, popupLeft, kPopupWidth);
        ShowDialogItem(d, kItemOptions);
        y = static_cast<SInt16>(y + kRowHeight);
    } else {
        HideDialogItem(d, kItemOptions);
    }
    if (lpcm) {
        BKStringRef lpcmName = CopyFormatName(kSonorelFormatLinearPCM);
        const std::string title = Replace0(sectionTitle, Text(lpcmName));
        if (lpcmName) BKRelease(lpcmName);
        const Rect titleBox{y, labelLeft, static_cast<SInt16>(y + 16), static_cast<SInt16>(group.right - kMargin)};
        if ((err = InsertText(d, &next, titleBox, title, false))) return err;
        y = static_cast<SInt16>(y + kTitleHeight);
        // The sample size row.
        const Rect labelBox{static_cast<SInt16>(y + 2), labelLeft, static_cast<SInt16>(y + 18),
                            static_cast<SInt16>(labelLeft + labelWidth)};
        if ((err = InsertText(d, &next, labelBox, DialogString(r, kStrSampleSizeLabel), true))) return err;
        Place(d, kItemSampleSize, y, popupLeft, kPopupWidth);
        const Rect unitBox{static_cast<SInt16>(y + 2), unitLeft, static_cast<SInt16>(y + 18),
                           static_cast<SInt16>(unitLeft + unitWidth)};
        if ((err = InsertText(d, &next, unitBox, DialogString(r, kStrSampleSizeUnit), true))) return err;
        y = static_cast<SInt16>(y + kRowHeight);
        // This menu belongs to a fixed item and is not among generatedMenus, so it is replaced
        // here. The pop-up releases it first, for the same reason as in the generated rows.
        if (r->sampleSizePopup) SetControlPopupMenuHandle(r->sampleSizePopup, nullptr);
        DisposeMenu(r->sampleSizeMenu);
        r->sampleSizeMenu = NewMenu(kItemSampleSize, nullptr);
        if (!r->sampleSizeMenu) return kErrMemFull;
        std::vector<UInt32> available, applicable;
        if (g->availableBits) {
            // The property is a packed run of 4-byte sizes; an incomplete one at the end is
            // ignored.
            available.resize(g->availableBits->size() / 4);
            if (!available.empty()) std::memcpy(available.data(), g->availableBits->data(), available.size() * 4);
        }
        if (g->applicableBits) {
            applicable.resize(g->applicableBits->size() / 4);
            if (!applicable.empty()) std::memcpy(applicable.data(), g->applicableBits->data(), applicable.size() * 4);
        }
        SInt16 chosen = 0;
        // Sizes that do not apply are disabled but stay in the menu, so that item v keeps matching
        // entry v - 1 of availableBits when a choice is handled.
        for (UInt32 bits : available) {
            Str255 s{};
            ToPascal(std::to_string(bits), s);
            VYInsertMenuItemText(r->sampleSizeMenu, s, CountMenuItems(r->sampleSizeMenu), kMenuItemAttrIgnoreMeta, 0);
            if (std::find(applicable.begin(), applicable.end(), bits) == applicable.end())
                DisableMenuItem(r->sampleSizeMenu, CountMenuItems(r->sampleSizeMenu));
            if (bits == g->outDesc.mBitsPerChannel) chosen = CountMenuItems(r->sampleSizeMenu);
        }
        if (r->sampleSizePopup) {
            SetControlPopupMenuHandle(r->sampleSizePopup, r->sampleSizeMenu);
            // If the current size is not listed, the pop-up keeps its value.
            if (chosen) SetControlValue(r->sampleSizePopup, chosen);
        }
        ShowDialogItem(d, kItemSampleSize);
        const UInt32 flags = g->outDesc.mFormatFlags, mask = g->lpcmFlagsMask, hidden = g->hiddenControls;
        const UInt32 bitsPer = g->outDesc.mBitsPerChannel;
        // The little-endian and unsigned boxes show the absence of a flag. Float can be changed
        // only at 32 bits, unsigned only for 8-bit integers, and non-interleaved only with a
        // channel count other than 1. For 16-bit signed little-endian stereo, little-endian is
        // checked, float and unsigned are off and greyed, and non-interleaved is off but can be
        // changed if the mask permits.
        const struct {
            SInt16 item;
            VYControlHandle control;
            bool checked, enabled;
            UInt32 bit;
        } boxes[] = {
            {kItemLittleEndian, r->littleEndianCheckbox, !(flags & kFlagBigEndian), !(mask & kFlagBigEndian),
             kFlagBigEndian},
            {kItemFloat, r->floatCheckbox, (flags & kFlagFloat) != 0, !(mask & kFlagFloat) && bitsPer == 32,
             kFlagFloat},
            {kItemUnsigned, r->unsignedCheckbox, !(flags & (kFlagSigned | kFlagFloat)),
             !(mask & kFlagSigned) && !(flags & kFlagFloat) && bitsPer == 8, kFlagSigned},
            {kItemNonInterleaved, r->nonInterleavedCheckbox, (flags & kFlagNonInterleaved) != 0,
             !(mask & kFlagNonInterleaved) && g->outDesc.mChannelsPerFrame != 1, kFlagNonInterleaved},
        };
        for (const auto& b : boxes) {
            Place(d, b.item, y, popupLeft, kPopupWidth);
            if (b.control) {
                SetControlValue(b.control, b.checked ? 1 : 0);
                Enable(b.control, b.enabled);
            }
            Show(d, b.item, !(hidden & b.bit));
            // A hidden box still takes up its row, so the others keep their places.
            y = static_cast<SInt16>(y + kRowHeight);
        }
    } else {
        for (SInt16 item = kItemSampleSize; item <= kItemNonInterleaved; ++item) HideDialogItem(d, item);
    }
    // The window only grows.
    const SInt16 overflow = static_cast<SInt16>(y + kMargin - group.bottom);
    if (overflow > 0) {
        Rect content{};
        GetWindowBounds(GetDialogWindow(d), kWindowContentRgn, &content);
        SizeWindow(GetDialogWindow(d), static_cast<SInt16>(content.right - content.left),
                   static_cast<SInt16>(content.bottom - content.top + overflow), false);
        Rect grown = group;
        grown.bottom = static_cast<SInt16>(grown.bottom + overflow);
        VYSetDialogItem(d, kItemSettingsGroup, kDialogItemGroupBox, &grown);
        // These items are moved down by the same amount, so they keep their distance from the
        // group box.
        for (SInt16 item : {kItemOK, kItemCancel, kItemPlay, kItemBypass}) {
            uint8_t kind = 0;
            Rect box{};
            if (VYGetDialogItem(d, item, &kind, &box, nullptr) != kErrNone) continue;
            box.top = static_cast<SInt16>(box.top + overflow);
            box.bottom = static_cast<SInt16>(box.bottom + overflow);
            VYSetDialogItem(d, item, kind, &box);
        }
    }
    Enable(r->advancedCheckbox, anyAdvanced);
    if (r->settingsGroup) ShowControl(r->settingsGroup);
    return kErrNone;
}

// Applies a hit in the pane. Items 13 to 17 edit a copy of the output description and set it as a
// whole; generated pop-ups change one codec parameter or the render quality.
VYStatus HandlePaneItem(StdAudioDialogRecord* r, SInt16 item) {
    StdAudioGlobals* g = r->globals;
    // The cases below take the box's value as the state being left: a checked little-endian box
    // leads to the big-endian flag being set. The next pane update sets the boxes from the
    // resulting description.
    auto checked = [](VYControlHandle c) { return c && GetControlValue(c) != 0; };
    AudioStreamBasicDescription d = OutputCopy(r);
    switch (item) {
        case kItemOptions:
            return SCAudioInvokeLegacyCodecOptionsDialog(g->self);
        case kItemSampleSize: {
            const SInt16 v = r->sampleSizePopup ? GetControlValue(r->sampleSizePopup) : 0;
            // Item v is entry v - 1 of the available sizes. No selection, or a number past the
            // list, is refused.
            if (!g->availableBits || v < 1 || static_cast<size_t>(v) > g->availableBits->size() / 4) return kErrParam;
            UInt32 bits = 0;
            std::memcpy(&bits, g->availableBits->data() + (static_cast<size_t>(v) - 1) * 4, 4);
            d.mBitsPerChannel = bits;
            // Unsigned samples are offered at 8 bits only, so any other size is made signed.
            if (bits != 8) d.mFormatFlags |= kFlagSigned;
            // Cleared so that the call below works out the frame size for the new sample size.
            d.mBytesPerFrame = d.mBytesPerPacket = 0;
            FillOutBasicDescriptionFieldsCompletely(&d, nullptr, 0);
            return SetOutput(r, d);
        }
        case kItemLittleEndian:
            if (checked(r->littleEndianCheckbox)) d.mFormatFlags |= kFlagBigEndian;
            else d.mFormatFlags &= ~kFlagBigEndian;
            return SetOutput(r, d);
        case kItemFloat:
            if (!checked(r->floatCheckbox)) {
                // Float and signed integer exclude each other, so each direction clears one flag
                // and sets the other.
                d.mFormatFlags = (d.mFormatFlags & ~kFlagSigned) | kFlagFloat;
            } else {
                // Going back to integers, a 64-bit float becomes 32-bit; smaller sizes stay.
                d.mBitsPerChannel = std::min<UInt32>(d.mBitsPerChannel, 32);
                d.mFormatFlags = (d.mFormatFlags & ~kFlagFloat) | kFlagSigned;
            }
            d.mBytesPerFrame = d.mBytesPerPacket = 0;
            FillOutBasicDescriptionFieldsCompletely(&d, nullptr, 0);
            return SetOutput(r, d);
        case kItemUnsigned:
            if (!checked(r->unsignedCheckbox)) d.mFormatFlags &= ~kFlagSigned;
            else d.mFormatFlags |= kFlagSigned;
            return SetOutput(r, d);
        case kItemNonInterleaved:
            if (!checked(r->nonInterleavedCheckbox)) d.mFormatFlags |= kFlagNonInterleaved;
            else d.mFormatFlags &= ~kFlagNonInterleaved;
            // The frame size depends on interleaving: 16-bit stereo has 4 bytes a frame
            // interleaved, but 2 when each channel has its own buffer.
            d.mBytesPerFrame = d.mBytesPerPacket = 0;
            FillOutBasicDescriptionFieldsCompletely(&d, nullptr, 0);
            return SetOutput(r, d);
        default: break;
    }
    if (item < kItemFirstGenerated) return kErrNone;
    VYControlHandle popup = nullptr;
    if (GetDialogItemAsControl(r->dialog, item, &popup) != kErrNone) return kErrNone;  // a label or title
    std::string converter, key;
    VYGetControlTag(popup, &converter, &key);
    // A control without a tag carries no setting, so a hit on it does nothing.
    if (converter.empty()) return kErrNone;
    const SInt32 index = GetControlValue(popup) - 1;
    if (converter == kQualityConverter && key == kQualityKey) {
        static constexpr UInt32 kQualities[] = {0, 0x20, 0x40, 0x60};
        // Steps 0 to 3 become 0, 0x20, 0x40 and 0x60; "Maximum", index 4, becomes 0x7F, as does
        // any index outside the table.
        const UInt32 q = index >= 0 && index < 4 ? kQualities[index] : 0x7F;
        return SetValue(r, FourCC("qlty"), sizeof q, &q);
    }
    BKArrayRef settings = nullptr;
    // The array is read again, without the dialog's quality entry, changed by converter and key,
    // and set back whole. The reference is released here whether or not the change went through.
    if (VYStatus err = GetValue(r, FourCC("cdst"), &settings)) return err;
    if (!settings) return kErrCodecSettingNotFound;
    VYStatus err = SettingsSetParameter(settings, converter.c_str(), key.c_str(), static_cast<UInt32>(index));
    if (err == kErrNone) err = SetValue(r, FourCC("cdst"), sizeof settings, &settings);
    BKRelease(settings);
    return err;
}

}  // namespace stdaudio::dialog
