// The records, flags and statuses of the sequence grabber ('barg'), its channels ('sgch') and its
// settings panels ('sgpn'); the selectors and wrappers are in seqgrab_glue.h, sgchannel_glue.h and
// sgpanel_glue.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"

struct EventRecord;   // host/dialogs/dialogs.h
struct VYMenuRecord;  // host/dialogs/dialogs.h
struct VYDialogRecord;
struct SGOutputRecord;
struct SGChannelRecord;
struct SGDeviceListRecord;

using SeqGrabComponent = ComponentInstance;
using SGChannel = ComponentInstance;
using SGOutput = SGOutputRecord*;
// The handle of device and input entries exchanged between channels, panels and the grabber.
using SGDeviceList = SGDeviceListRecord**;

// Device lists: records of this host's memory (native order), made by channels and read by the
// grabber and panels. A name is a counted string of at most 63 characters.
struct SGDeviceInputName {
    uint8_t name[64];
    Handle icon;  // or 0
    int32_t flags;
    int32_t reserved;
};
struct SGDeviceInputListRecord {
    int16_t count;
    int16_t selectedIndex;
    int32_t reserved;
    SGDeviceInputName entry[1];  // count of them
};
using SGDeviceInputList = SGDeviceInputListRecord**;
struct SGDeviceName {
    uint8_t name[64];
    Handle icon;    // or 0
    int32_t flags;  // kSGDeviceNameUnavailable
    int32_t refCon;
    SGDeviceInputList inputs;  // or 0
};
struct SGDeviceListRecord {
    int16_t count;
    int16_t selectedIndex;
    int32_t reserved;
    SGDeviceName entry[1];  // count of them
};
inline constexpr int32_t kSGDeviceNameUnavailable = 1;
// The bytes before the entries, and a list's size for `count` entries.
inline constexpr Size kSGDeviceListHeaderSize = offsetof(SGDeviceListRecord, entry);
inline constexpr Size kSGDeviceInputListHeaderSize = offsetof(SGDeviceInputListRecord, entry);
static_assert(kSGDeviceListHeaderSize == 8 && kSGDeviceInputListHeaderSize == 8);

inline constexpr OSType kSeqGrabComponentType = FourCC("barg");
inline constexpr OSType kSeqGrabChannelType = FourCC("sgch");
inline constexpr OSType kSeqGrabPanelType = FourCC("sgpn");
inline constexpr OSType kSGVideoChannelSubType = FourCC("vide");
inline constexpr OSType kSGSoundChannelSubType = FourCC("soun");
inline constexpr OSType kSGTextChannelSubType = FourCC("text");
inline constexpr OSType kSGAudioChannelSubType = FourCC("audi");

// The family's statuses (-9400 to -9409, kErrSG...) are in host/core/status.h.

// ---- Output flags (also the grabber's data output flags) ----
inline constexpr int32_t kSGOutputToDisk = 0x001;           // through a data handler
inline constexpr int32_t kSGOutputToMemory = 0x002;         // collected, written at stop
inline constexpr int32_t kSGOutputHeapOnly = 0x004;         // buffers never from temporary memory
inline constexpr int32_t kSGOutputAppend = 0x008;           // an existing file is kept
inline constexpr int32_t kSGOutputDontStoreMovie = 0x010;   // no movie stored at stop
inline constexpr int32_t kSGOutputDontMakeMovie = 0x020;    // nothing written, no references
inline constexpr int32_t kSGOutputPreextendAppend = 0x040;  // pre-extend even when appending
inline constexpr int32_t kSGOutputDontSizeFile = 0x200;     // the file is not set to the maximum offset

// Grabber flags (SGSetFlags): the grabber tests only this bit.
inline constexpr int32_t kSGFlagNoWriteBuffers = 1;  // no write buffers, no pre-extension or file size

// Channel information bits (SGGetChannelInfo).
inline constexpr int32_t kSGChannelInfoVisual = 1;  // the channel has visual bounds
inline constexpr int32_t kSGChannelInfoSound = 2;
inline constexpr int32_t kSGChannelInfoDiscreteSamples = 4;
inline constexpr int32_t kSGChannelInfoNoWriteBuffers = 8;  // its outputs are written unbuffered

// Channel usage bits (SGSetChannelUsage).
inline constexpr int32_t kSGUsageRecord = 1;
inline constexpr int32_t kSGUsagePreview = 2;
inline constexpr int32_t kSGUsagePlayDuringRecord = 4;

// Write types of the movie-data calls.
inline constexpr int16_t kSGWriteAppend = 0;   // after everything written so far
inline constexpr int16_t kSGWriteReserve = 1;  // space set aside, nothing written
inline constexpr int16_t kSGWriteFill = 2;     // at a given offset, inside reserved space

// SGPause: a pause for a menu (only channels with visual bounds pause).
inline constexpr uint8_t kSGPauseForMenu = 3;

// The default maximum offset of an output, and the one of a volume that takes large files.
inline constexpr int64_t kSGDefaultMaximumOffset = 0x7FFF0000;
inline constexpr int64_t kSGUnlimitedOffset = INT64_MAX;

// A frame reference (SGAddFrameReference, SGGetNextFrameReference): where one sample lies.
struct SGFrameInfo {
    int32_t frameOffset;
    int32_t frameTime;  // in the channel's time units
    int32_t frameSize;
    SGChannel frameChannel;
    int32_t frameRefCon;
};
// The 64-bit form the grabber keeps (SGAddExtendedFrameReference, SGGetNextExtendedFrameReference).
struct SGExtendedFrameInfo {
    wide frameOffset;
    int32_t frameTime;
    int32_t frameSize;
    SGChannel frameChannel;
    int32_t frameRefCon;
    SGOutput frameOutput;
};
// What one frame reference costs a recording in the movie's sample tables: an output's free
// space is lowered by this much for each reference stored.
inline constexpr int64_t kSGFrameReferenceCost = 28;

// The data procedure (SGSetDataProc): sees every piece of movie data before it is written; a
// nonzero result stops the write. `offset` is null when the offset does not fit 32 bits.
using SGDataProcPtr = VYStatus (*)(SGChannel channel, Ptr data, int32_t size, int32_t* offset,
                                   int32_t chRefCon, TimeValue time, int16_t writeType, RefConType refCon);

// The alignment procedure the grabber hands out (SGGetAlignmentProc): the host calls it with a
// rectangle to align, and the reference.
using VYAlignmentProcPtr = void (*)(Rect* rect, RefConType refCon);
struct VYAlignmentProcRecord {
    VYAlignmentProcPtr alignmentProc;
    RefConType alignmentRefCon;
};

// The modal filter of the settings dialog (SGSettingsDialog).
using SGModalFilterProcPtr = Boolean (*)(VYDialogRecord* dialog, const EventRecord* event, int16_t* itemHit,
                                         RefConType refCon);
