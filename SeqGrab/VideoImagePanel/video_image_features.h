// The image panel's IIDC side: the digitizer's feature containers read into the panel's rows and
// written back from them.
#pragma once

#include "SeqGrab/VideoImagePanel/video_image_panel.h"
#include "host/atoms/atom_container.h"

// One feature as the panel reads it ('t&id' of 272 bytes and 'fstg' of 24; shorter ones are skipped).
struct VIFeature {
    OSType code = 0, group = 0, settingsType = 0;
    UInt8 name[256]{};
    UInt32 capabilities = 0;
    UInt16 rawMinimum = 0, rawMaximum = 0;
    float absoluteMinimum = 0, absoluteMaximum = 0;
    UInt32 state = 0;
    float value = 0;
};
bool VIReadFeature(VYAtomContainer c, VYAtom feat, VIFeature* f);

// Whether the channel's digitizer is driven by features: subtype 'iidc' answering CanDo for the calls.
bool VIIsIIDC(ComponentInstance digitizer);
// The mode control of a feature's capabilities (0, 1, 2 or a pop-up's menu ID).
SInt32 VIKindOf(UInt32 capabilities);
// Every 'feat' atom of another group or not of 'fstg' settings (or too short to read) removed.
void TrimAtomContainer(const VideoImagePanelRecord* g, VYAtomContainer c);
// The slider value a feature's state stands for (16.16): relative, the raw range's point rounded to
// 1/65536; absolute, the value.
Fixed VISliderValueOf(const VIFeature& f);
// The mode a feature's state shows: 'off ', 'manu' or 'auto'.
OSType VIModeOf(UInt32 state);

// The panel's rows from the features (IIDC mode): the table, a row's slider set up at install.
void VIFillFromFeatures(VideoImagePanelRecord* g, ComponentInstance digitizer);
// Sets up row r's slider, label name and mode from its feature; false when the digitizer lacks it.
bool VIInstallFeatureRow(VideoImagePanelRecord* g, ComponentInstance digitizer, int row, Str255 name, OSType* mode);
void WriteFeaturesFromUI(VideoImagePanelRecord* g, bool push, OSType onlyFeature);
void ReadFeaturesIntoUI(VideoImagePanelRecord* g);
// The row's mode read from its pop-up (or its fixed kind).
OSType GetAdjustmentValue(const VideoImagePanelRecord* g, int row);
void SetAdjustmentValue(const VideoImagePanelRecord* g, int row, OSType mode);
void setSliderValue(DialogRef dialog, SInt16 item, Fixed value, bool scale);
