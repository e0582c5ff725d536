// The instrument picker's resources, kept with the note allocator: the keyboard diagram's layout tables
// and pictures, and the instrument information dialog.
//
// The 'Junk' tables hold 16-bit big-endian entries:
//  - -19038, the 7 white columns of an octave, left to right: the note (0-11) each plays;
//  - -19037, for each note 0-11: the right edge, in pixels from the octave's left, of its area in the
//    upper 16 rows (black keys 5 pixels wide centred on the white keys' joints; B reaches the octave's end).
// The instrument information dialog, -19030 (shown with the caller's filter) and -19031 (without), the
// same items: 1 OK, 2 the picture, 3 to 5 the texts (user items, drawn by the note allocator).
// The pictures are 40 pixels high: -19037 one octave, 64 pixels wide (7 white keys of 9 pixels with the
// right edge line of the last, which the next octave's left edge covers), -19036 the final C, 10 pixels
// wide. Black keys fill rows 0-16.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"

namespace music::picker_resources {

inline constexpr int16_t kWhiteKeyTableID = -19038;
inline constexpr int16_t kUpperKeyTableID = -19037;
inline constexpr int16_t kOctavePictureID = -19037;
inline constexpr int16_t kFinalPictureID = -19036;
inline constexpr int16_t kKeyboardLowKey = 36;
inline constexpr int16_t kKeyboardHeight = 40;

inline constexpr uint8_t kWhiteNotes[7] = {0, 2, 4, 5, 7, 9, 11};
inline constexpr uint8_t kUpperEdges[12] = {6, 11, 15, 20, 26, 33, 38, 42, 47, 51, 56, 63};

template <size_t N>
constexpr std::array<uint8_t, N * 2> Table(const uint8_t (&values)[N]) {
    std::array<uint8_t, N * 2> out{};
    for (size_t i = 0; i < N; ++i)
        out[2 * i + 1] = values[i];
    return out;
}
inline constexpr auto kWhiteTable = Table(kWhiteNotes);
inline constexpr auto kUpperTable = Table(kUpperEdges);

// A version-1 picture of one octave (width 64) or of the final C (width 10): a white ground, the top and
// bottom lines, the white keys' edge lines and, for the octave, the five black keys.
struct PictureBuilder {
    std::array<uint8_t, 512> bytes{};
    size_t size = 0;
    constexpr void Byte(int b) { bytes[size++] = static_cast<uint8_t>(b); }
    constexpr void Word(int w) {
        Byte((w >> 8) & 0xFF);
        Byte(w & 0xFF);
    }
    constexpr void Colour(int classic) {  // 0x0E, the fore colour by its classic number
        Byte(0x0E);
        Word(0);
        Word(classic);
    }
    constexpr void Paint(int top, int left, int bottom, int right) {
        Byte(0x31);
        Word(top);
        Word(left);
        Word(bottom);
        Word(right);
    }
};

constexpr PictureBuilder BuildKeyboardPicture(bool octave) {
    PictureBuilder p;
    const int width = octave ? 64 : 10;
    const int height = kKeyboardHeight;
    p.Word(0);  // size, set below
    p.Word(0);
    p.Word(0);
    p.Word(height);
    p.Word(width);
    p.Byte(0x11);
    p.Byte(0x01);
    p.Colour(30);  // white
    p.Paint(0, 0, height, width);
    p.Colour(33);  // black
    p.Paint(0, 0, 1, width);
    p.Paint(height - 1, 0, height, width);
    for (int x = 0; x < width; x += 9)
        p.Paint(0, x, height, x + 1);
    if (octave) {
        for (int n : {1, 3, 6, 8, 10})
            p.Paint(0, kUpperEdges[n - 1] + 1, 17, kUpperEdges[n] + 1);
    }
    p.Byte(0xFF);
    p.bytes[0] = static_cast<uint8_t>(p.size >> 8);
    p.bytes[1] = static_cast<uint8_t>(p.size);
    return p;
}
inline constexpr PictureBuilder kOctavePicture = BuildKeyboardPicture(true);
inline constexpr PictureBuilder kFinalPicture = BuildKeyboardPicture(false);

inline constexpr int16_t kInfoDialogWithFilterID = -19030;
inline constexpr int16_t kInfoDialogID = -19031;
inline constexpr auto kInfoDialogWithFilter =
    DialogTemplateBytes(40, 40, 285, 340, kInfoDialogWithFilterID, "Instrument Info");
inline constexpr auto kInfoDialog = DialogTemplateBytes(40, 40, 285, 340, kInfoDialogID, "Instrument Info");
inline constexpr auto kInfoItems = [] {
    DialogResourceBytes<160> b;
    b.I16(5);
    b.Item(kDialogItemButton, 215, 220, 235, 290, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemUser, 10, 10, 110, 110, 0, 0, 0, 0, "");   // the picture
    b.Item(kDialogItemUser, 10, 120, 110, 290, 0, 0, 0, 0, "");  // text 1
    b.Item(kDialogItemUser, 120, 10, 160, 290, 0, 0, 0, 0, "");  // text 2
    b.Item(kDialogItemUser, 165, 10, 205, 290, 0, 0, 0, 0, "");  // text 3
    return b;
}();

// The picker, -19036 (shown with the caller's filter) and -19037 (without), the same items: 1 OK, 2 Cancel,
// 3 the prompt, 4 the device pop-up, 5 the category and 6 the instrument pop-up, 7 and 8 a second pair
// (with labels 12 and 13, text 14 and frame 17: kept hidden), 9 the keyboard (325 pixels: five octaves
// and a final C), 10 and 11 labels, 15 the MIDI channel pop-up and 16 its label, 18 the frame around the
// device and instrument group, 19 the information button. Items 15 and 16 sit 25 pixels above the
// buttons, which move up by as much when the dialog is shown without them.
inline constexpr int16_t kPickerWithFilterID = -19036;
inline constexpr int16_t kPickerID = -19037;
inline constexpr int16_t kPickerHeight = 290;
inline constexpr int16_t kPickerChannelRows = 25;
inline constexpr auto kPickerWithFilter = DialogTemplateBytes(40, 40, 40 + kPickerHeight, 400, kPickerWithFilterID,
                                                              "Instrument Picker");
inline constexpr auto kPicker = DialogTemplateBytes(40, 40, 40 + kPickerHeight, 400, kPickerID, "Instrument Picker");
inline constexpr auto kPickerItems = [] {
    DialogResourceBytes<512> b;
    b.I16(19);
    b.Item(kDialogItemButton, 255, 280, 275, 350, 0, 0, 1, 0, "OK");                  // 1
    b.Item(kDialogItemButton, 255, 200, 275, 270, 0, 0, 1, 0, "Cancel");              // 2
    b.Item(kDialogItemStaticText, 10, 15, 26, 345, 0, 0, 0, 0, "");                   // 3
    b.Item(kDialogItemPopUp, 40, 110, 60, 345, 1, 1, 1, 0, "");                        // 4
    b.Item(kDialogItemPopUp, 68, 110, 88, 345, 1, 1, 1, 0, "");                        // 5
    b.Item(kDialogItemPopUp, 96, 110, 116, 345, 1, 1, 1, 0, "");                       // 6
    b.Item(kDialogItemPopUp, 68, 110, 88, 345, 1, 1, 1, 0, "");                        // 7
    b.Item(kDialogItemPopUp, 96, 110, 116, 345, 1, 1, 1, 0, "");                       // 8
    b.Item(kDialogItemUser, 140, 17, 180, 342, 0, 0, 0, 0, "");                        // 9
    b.Item(kDialogItemStaticText | kDialogItemDisabled, 42, 20, 58, 105, 0, 0, 0, 0, "Synthesizer:");  // 10
    b.Item(kDialogItemStaticText | kDialogItemDisabled, 70, 20, 86, 105, 0, 0, 0, 0, "Instrument:");   // 11
    b.Item(kDialogItemStaticText | kDialogItemDisabled, 70, 20, 86, 105, 0, 0, 0, 0, "Category:");     // 12
    b.Item(kDialogItemStaticText | kDialogItemDisabled, 98, 20, 114, 105, 0, 0, 0, 0, "Instrument:");  // 13
    b.Item(kDialogItemStaticText | kDialogItemDisabled, 120, 20, 136, 345, 0, 0, 0, 0, "");             // 14
    b.Item(kDialogItemPopUp, 195, 110, 215, 250, 1, 1, 1, 0, "");                      // 15
    b.Item(kDialogItemStaticText | kDialogItemDisabled, 197, 20, 213, 105, 0, 0, 0, 0, "MIDI Channel:");  // 16
    b.Item(kDialogItemUser | kDialogItemDisabled, 64, 10, 138, 350, 0, 0, 0, 0, "");   // 17
    b.Item(kDialogItemUser | kDialogItemDisabled, 32, 10, 124, 350, 0, 0, 0, 0, "");   // 18
    b.Item(kDialogItemButton, 255, 15, 275, 105, 0, 0, 1, 0, "About...");             // 19
    return b;
}();

inline constexpr ComponentResourceSpec kKeyboardResources[] = {
    {FourCC("Junk"), kWhiteKeyTableID, kWhiteTable.data(), kWhiteTable.size()},
    {FourCC("Junk"), kUpperKeyTableID, kUpperTable.data(), kUpperTable.size()},
    {FourCC("PICT"), kOctavePictureID, kOctavePicture.bytes.data(), kOctavePicture.size},
    {FourCC("PICT"), kFinalPictureID, kFinalPicture.bytes.data(), kFinalPicture.size},
};
inline constexpr ComponentResourceSpec kInfoDialogResources[] = {
    {FourCC("DLOG"), kInfoDialogWithFilterID, kInfoDialogWithFilter.bytes.data(), kInfoDialogWithFilter.size},
    {FourCC("DLOG"), kInfoDialogID, kInfoDialog.bytes.data(), kInfoDialog.size},
    {FourCC("DITL"), kInfoDialogWithFilterID, kInfoItems.bytes.data(), kInfoItems.size},
    {FourCC("DITL"), kInfoDialogID, kInfoItems.bytes.data(), kInfoItems.size},
    {FourCC("DLOG"), kPickerWithFilterID, kPickerWithFilter.bytes.data(), kPickerWithFilter.size},
    {FourCC("DLOG"), kPickerID, kPicker.bytes.data(), kPicker.size},
    {FourCC("DITL"), kPickerWithFilterID, kPickerItems.bytes.data(), kPickerItems.size},
    {FourCC("DITL"), kPickerID, kPickerItems.bytes.data(), kPickerItems.size},
};

}  // namespace music::picker_resources
