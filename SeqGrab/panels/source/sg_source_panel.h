// The source panels: a channel's devices and their inputs in a one-column list with disclosure
// triangles, for video channels ('sgpn'/'vide'/'vsrc', with the video standard pop-up and the two
// filter-type buttons) and for sound channels ('sgpn'/'soun'/'ssrc' and 'sgpn'/'audi'/'ssrc'). One code
// serves both; the panel's kind decides the differences.
#pragma once

#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/seqgrab_types.h"

inline constexpr UInt32 kSGSourcePanelVersion = 0x00010017;

extern const ComponentRegistration kSGVideoSourcePanelRegistration;
extern const ComponentRegistration kSGSoundSourcePanelRegistration;
extern const ComponentRegistration kSGAudioSourcePanelRegistration;
VYStatus VSComponentDispatch(ComponentParameters* params, void* storage);
VYStatus SoundSourceComponentDispatch(ComponentParameters* params, void* storage);

// Row states.
inline constexpr int32_t kSourceRowPlain = 0;
inline constexpr int32_t kSourceRowInput = 1;
inline constexpr int32_t kSourceRowCollapsed = 2;
inline constexpr int32_t kSourceRowExpanded = 3;

struct SourceListRow {
    std::string deviceName;
    std::string text;  // the input's name on an input row, else the device name
    int32_t childCount = 0;
    int32_t state = kSourceRowPlain;
    int32_t drawnState = kSourceRowPlain;
    int32_t inputNumber = 0;  // from 1
    bool selectable = false;
    bool selected = false;
};

struct VYListRecord;
// The list a video (true) or sound source panel has installed now; null when none is.
VYListRecord* SGSourcePanelInstalledList(bool video);

// The rows of a device list (flags 4: with input lists), checked against the sizes of the handles that
// hold it; false (and no rows) when a count runs past its handle.
bool SGSourceRowsFromDeviceList(SGDeviceList list, std::vector<SourceListRow>* rows);
// The rows a list shows: every row but the inputs of collapsed devices.
std::vector<int32_t> SGSourceShownRows(const std::vector<SourceListRow>& rows);
