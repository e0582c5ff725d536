// The resources of the standard parameter dialog, kept with the base effect component: the dialog of
// its own window, the label and unit strings, and the item list each parameter kind appends (its
// rectangles are offsets from the parameter area's top left corner).
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"

// Dialog (and its item list) of a window of its own: 1 OK, 2 Cancel, 3 the parameter area, 4 the preview.
inline constexpr SInt16 kVYParamDialogID = -18911;
inline constexpr SInt16 kVYParamDialogOK = 1;
inline constexpr SInt16 kVYParamDialogCancel = 2;
inline constexpr SInt16 kVYParamDialogArea = 3;
inline constexpr SInt16 kVYParamDialogPreview = 4;

// String list of labels: 1 group title prefix, 2 colon text, 3 end-value label, 4 separator of the item
// names that name a sub-panel, 5 and 6 the point control's labels, 8 and 9 the preset menu's items.
inline constexpr SInt16 kVYParamLabelStrings = -18911;
inline constexpr SInt16 kVYParamStringGroupPrefix = 1;
inline constexpr SInt16 kVYParamStringColon = 2;
inline constexpr SInt16 kVYParamStringEnd = 3;
inline constexpr SInt16 kVYParamStringSeparator = 4;
inline constexpr SInt16 kVYParamStringPresets = 8;
inline constexpr SInt16 kVYParamStringPresetLine = 9;
// String list of units: pairs of a four-character code and its label, ended by an empty code.
inline constexpr SInt16 kVYParamUnitStrings = -18910;

// Item lists by kind.
inline constexpr SInt16 kVYParamItemsText = -18910;     // 1 label, 2 field, 3 end label, 4 end field, 5 unit
inline constexpr SInt16 kVYParamItemsLine = -18909;     // one line
inline constexpr SInt16 kVYParamItemsGroup = -18908;    // 1 top line, 2 left line, 3 right line, 4 title
inline constexpr SInt16 kVYParamItemsCheckBox = -18907;  // 1 check box, 2 end check box
inline constexpr SInt16 kVYParamItemsWell = -18906;     // 1 label, 2 well, 3 end label, 4 end well
inline constexpr SInt16 kVYParamItemsSlider = -18905;   // 1 label, 2 slider, 3 end label, 4 end slider, 5 unit
inline constexpr SInt16 kVYParamItemsRadio = -18904;    // one radio button
inline constexpr SInt16 kVYParamItemsPopUp = -18903;    // 1 pop-up, 2 end label, 3 end pop-up; the sub-panel selector
inline constexpr SInt16 kVYParamItemsStatic = -18902;   // static text
// 1 label, 2 knob, 3 number field, 4 end label, 5 end knob, 6 end number field, 7 unit
inline constexpr SInt16 kVYParamItemsKnob = -18901;

// The stored forms, which the base effect component registers with its own (kResources, kStringLists).
namespace paramdialog {

inline constexpr OSType kDialogType = FourCC("DLOG");
inline constexpr OSType kItemsType = FourCC("DITL");

inline constexpr auto kDialog = DialogTemplateBytes(40, 40, 400, 460, kVYParamDialogID, "");
inline constexpr auto kDialogItems = [] {
    DialogResourceBytes<256> b;
    b.I16(4);
    b.Item(kDialogItemButton, 328, 336, 348, 404, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 328, 252, 348, 320, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemUser, 12, 12, 316, 300, 0, 0, 0, 0, "");
    b.Item(kDialogItemUser, 12, 312, 132, 408, 0, 0, 0, 0, "");
    return b;
}();

inline constexpr auto kTextItems = [] {
    DialogResourceBytes<256> b;
    b.I16(5);
    b.Item(kDialogItemStaticText, 0, 0, 16, 100, 0, 0, 0, 0, "");
    b.Item(kDialogItemEditText, 0, 104, 16, 164, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 0, 170, 16, 200, 0, 0, 0, 0, "");
    b.Item(kDialogItemEditText, 0, 204, 16, 264, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 0, 270, 16, 320, 0, 0, 0, 0, "");
    return b;
}();
inline constexpr auto kLineItems = [] {
    DialogResourceBytes<64> b;
    b.I16(1);
    b.Item(kDialogItemUser, 0, 0, 1, 280, 0, 0, 0, 0, "");
    return b;
}();
inline constexpr auto kGroupItems = [] {
    DialogResourceBytes<128> b;
    b.I16(4);
    b.Item(kDialogItemUser, 0, 0, 1, 280, 0, 0, 0, 0, "");
    b.Item(kDialogItemUser, 0, 0, 20, 1, 0, 0, 0, 0, "");
    b.Item(kDialogItemUser, 0, 279, 20, 280, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 0, 10, 16, 200, 0, 0, 0, 0, "");
    return b;
}();
inline constexpr auto kCheckBoxItems = [] {
    DialogResourceBytes<64> b;
    b.I16(2);
    b.Item(kDialogItemCheckBox, 0, 0, 18, 160, 0, 0, 1, 0, "");
    b.Item(kDialogItemCheckBox, 0, 170, 18, 280, 0, 0, 1, 0, "");
    return b;
}();
inline constexpr auto kWellItems = [] {
    DialogResourceBytes<128> b;
    b.I16(4);
    b.Item(kDialogItemStaticText, 0, 0, 16, 100, 0, 0, 0, 0, "");
    b.Item(kDialogItemUser, 0, 104, 32, 160, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 0, 170, 16, 200, 0, 0, 0, 0, "");
    b.Item(kDialogItemUser, 0, 204, 32, 260, 0, 0, 0, 0, "");
    return b;
}();
inline constexpr auto kSliderItems = [] {
    DialogResourceBytes<160> b;
    b.I16(5);
    b.Item(kDialogItemStaticText, 0, 0, 16, 100, 0, 0, 0, 0, "");
    b.Item(kDialogItemSlider, 0, 104, 20, 260, 0, 0, 100, 0, "");
    b.Item(kDialogItemStaticText, 24, 0, 40, 100, 0, 0, 0, 0, "");
    b.Item(kDialogItemSlider, 24, 104, 44, 260, 0, 0, 100, 0, "");
    b.Item(kDialogItemStaticText, 0, 264, 16, 300, 0, 0, 0, 0, "");
    return b;
}();
inline constexpr auto kKnobItems = [] {
    DialogResourceBytes<224> b;
    b.I16(7);
    b.Item(kDialogItemStaticText, 12, 0, 28, 100, 0, 0, 0, 0, "");
    b.Item(kDialogItemKnob, 0, 104, 40, 144, 0, 0, 360, 0, "");
    b.Item(kDialogItemEditText, 12, 152, 28, 188, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 56, 0, 72, 100, 0, 0, 0, 0, "");
    b.Item(kDialogItemKnob, 44, 104, 84, 144, 0, 0, 360, 0, "");
    b.Item(kDialogItemEditText, 56, 152, 72, 188, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 12, 196, 28, 260, 0, 0, 0, 0, "");
    return b;
}();
inline constexpr auto kRadioItems = [] {
    DialogResourceBytes<64> b;
    b.I16(1);
    b.Item(kDialogItemRadioButton, 0, 0, 18, 140, 0, 0, 1, 0, "");
    return b;
}();
inline constexpr auto kPopUpItems = [] {
    DialogResourceBytes<128> b;
    b.I16(3);
    b.Item(kDialogItemPopUp, 0, 0, 20, 200, 0, 0, 1, 0, "");
    b.Item(kDialogItemStaticText, 24, 0, 40, 100, 0, 0, 0, 0, "");
    b.Item(kDialogItemPopUp, 24, 0, 44, 200, 0, 0, 1, 0, "");
    return b;
}();
inline constexpr auto kStaticItems = [] {
    DialogResourceBytes<64> b;
    b.I16(1);
    b.Item(kDialogItemStaticText, 0, 0, 16, 280, 0, 0, 0, 0, "");
    return b;
}();

// The number-entry dialog: 1 OK, 2 Cancel, 3 and 4 spare, 5 the prompt, 6 the field.
inline constexpr SInt16 kNumberEntryDialogID = -19095;
inline constexpr auto kNumberEntryDialog = DialogTemplateBytes(100, 100, 160, 400, kNumberEntryDialogID, "");
inline constexpr auto kNumberEntryItems = [] {
    DialogResourceBytes<256> b;
    b.I16(6);
    b.Item(kDialogItemButton, 36, 220, 56, 290, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 36, 140, 56, 210, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemUser, 0, 0, 0, 0, 0, 0, 0, 0, "");
    b.Item(kDialogItemUser, 0, 0, 0, 0, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 10, 10, 26, 150, 0, 0, 0, 0, "");
    b.Item(kDialogItemEditText, 10, 154, 26, 220, 0, 0, 0, 0, "");
    return b;
}();

// The preview's sample pictures (the sources when the application gives none): 80 x 60, four bands of
// colour, across for one and down for the other.
inline constexpr OSType kPictureType = FourCC("PICT");
inline constexpr auto SamplePicture(bool across, const uint16_t (&colours)[4][3]) {
    DialogResourceBytes<160> b;
    b.I16(0);
    for (int v : {0, 0, 60, 80}) b.I16(v);
    b.I16(0x0011);
    b.I16(0x02FF);
    for (int i = 0; i < 4; ++i) {
        b.I16(0x001A);
        for (uint16_t c : colours[i]) b.I16(c);
        b.I16(0x0031);
        if (across) {
            for (int v : {0, 20 * i, 60, 20 * i + 20}) b.I16(v);
        } else {
            for (int v : {15 * i, 0, 15 * i + 15, 80}) b.I16(v);
        }
    }
    b.I16(0x00FF);
    b.bytes[0] = static_cast<uint8_t>(b.size >> 8);
    b.bytes[1] = static_cast<uint8_t>(b.size);
    return b;
}
inline constexpr uint16_t kSampleColoursA[4][3] = {
    {0xFFFF, 0x2000, 0x2000}, {0xFFFF, 0xC000, 0x0000}, {0x2000, 0x8000, 0xFFFF}, {0x1000, 0x1000, 0x6000}};
inline constexpr uint16_t kSampleColoursB[4][3] = {
    {0x0000, 0xC000, 0x4000}, {0xFFFF, 0xFFFF, 0x4000}, {0xC000, 0x4000, 0xC000}, {0xE000, 0xE000, 0xE000}};
inline constexpr auto kSamplePictureA = SamplePicture(true, kSampleColoursA);
inline constexpr auto kSamplePictureB = SamplePicture(false, kSampleColoursB);

template <typename B>
constexpr ComponentResourceSpec Spec(OSType type, SInt16 id, const B& b) {
    return {type, id, b.bytes.data(), b.size};
}

inline constexpr ComponentResourceSpec kResources[] = {
    Spec(kDialogType, kVYParamDialogID, kDialog),
    Spec(kItemsType, kVYParamDialogID, kDialogItems),
    Spec(kItemsType, kVYParamItemsText, kTextItems),
    Spec(kItemsType, kVYParamItemsLine, kLineItems),
    Spec(kItemsType, kVYParamItemsGroup, kGroupItems),
    Spec(kItemsType, kVYParamItemsCheckBox, kCheckBoxItems),
    Spec(kItemsType, kVYParamItemsWell, kWellItems),
    Spec(kItemsType, kVYParamItemsSlider, kSliderItems),
    Spec(kItemsType, kVYParamItemsRadio, kRadioItems),
    Spec(kItemsType, kVYParamItemsPopUp, kPopUpItems),
    Spec(kItemsType, kVYParamItemsStatic, kStaticItems),
    Spec(kItemsType, kVYParamItemsKnob, kKnobItems),
    Spec(kDialogType, kNumberEntryDialogID, kNumberEntryDialog),
    Spec(kItemsType, kNumberEntryDialogID, kNumberEntryItems),
    Spec(kPictureType, -18911, kSamplePictureA),
    Spec(kPictureType, -18910, kSamplePictureB),
};

inline constexpr const char* kLabels[] = {" ", ":", "End", " / ", "Horizontal", "Vertical", "", "Presets", "-"};
// The microseconds code is the bytes B5 73 65 63; B5 is the micro sign in the application's encoding.
inline constexpr const char* kUnits[] = {
    "pixl", "pixels", "rect", "",  "xy  ", "", "xyz ", "", "degr", "degrees", "rads", "radians", "pcnt", "%",
    "secs", "sec",    "msec", "ms", "\xB5sec", "\xB5s", "3by3", "", "degc", "degrees", "radc", "radians", "",
};

inline constexpr ComponentStringListSpec kStringLists[] = {
    {kVYParamLabelStrings, kLabels},
    {kVYParamUnitStrings, kUnits},
};

}  // namespace paramdialog
