// The video image-adjustment panel ('sgpn' for video channels): one row per adjustment of the channel's
// digitizer (label, slider with its number field, units, mode pop-up, one-push button) and a defaults
// button. Registered once per feature group, the group being its manufacturer code: 'imag' (which also
// offers the seven classic adjustments), 'colr', 'mech' and 'trig'.
#pragma once

#include "host/components/components.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/seqgrab_types.h"

inline constexpr UInt32 kVideoImagePanelVersion = 0x00010017;
inline constexpr SInt16 kVideoImagePanelItemsID = -19195;
inline constexpr SInt16 kVideoImagePanelStringsID = -19192;
inline constexpr int kVideoImagePanelRows = 8;
inline constexpr SInt16 kVideoImagePanelDefaultsItem = 49;
// The mode pop-ups' menus.
inline constexpr SInt16 kVIMenuOffAuto = -19189;
inline constexpr SInt16 kVIMenuOffManual = -19188;
inline constexpr SInt16 kVIMenuAutoManual = -19186;
inline constexpr SInt16 kVIMenuOffAutoManual = -19185;
// SGPanelCanRun without a single adjustment.
inline constexpr VYStatus kErrVINoAdjustments = -8962;

struct AdjustmentEntry {
    OSType feature;     // IIDC feature or classic adjustment code; 0: an empty row
    SInt32 kind;        // 0, 1, 2: one fixed mode ('off ', 'auto', 'manu'), else the mode pop-up's menu ID
    SInt32 baseItem;    // the row's slider, after the item offset: 2 + 6 x row
    UInt8 onePush;      // the feature adjusts itself once on request
};

struct VideoImagePanelRecord {
    SInt16 itemOffset;
    DialogRef dialog;
    SGChannel channel;
    ComponentInstance self;
    OSType group;             // own manufacturer code: the feature group
    UInt8 iidcMode;           // the digitizer is driven through IIDC features
    UInt8 defaultsAvailable;  // the defaults button is shown
    SInt32 count;
    AdjustmentEntry adjustments[kVideoImagePanelRows];
};

extern const ComponentRegistration kVideoImagePanelRegistration;        // 'imag'
extern const ComponentRegistration kVideoColourPanelRegistration;       // 'colr'
extern const ComponentRegistration kVideoMechanicsPanelRegistration;    // 'mech'
extern const ComponentRegistration kVideoTriggerPanelRegistration;      // 'trig'

// A classic digitizer value shown on the 0-100 slider, and the slider's value sent back.
Fixed VIClassicToSlider(UInt16 value);
UInt16 VISliderToClassic(Fixed slider);
