// The standard sound compression component's instance record and the routines its files share.
#pragma once

#include "compression/sound/std_sound_compression.h"
#include "host/atoms/atom_container.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/sound/sound_description.h"

namespace stdsound {

// One compressor that the current 'cvbr' and 'rcok' flags rule out.
struct UnusableCompressor {
    OSType subtype;
    Component component;
    UInt32 flags;  // its 'snfo' flags word
};

// The rate list a compressor answers for 'crtl': a count and a handle of UnsignedFixed rates.
struct RateList {
    SInt16 count;
    Handle rates;
};

struct StdSoundGlobals {
    ComponentInstance self;             // target of the component's calls on itself
    Handle compressorTypes;             // dialog: the data format of each compressor pop-up item
    Str255 widestRateText;              // dialog: the widest rate text since the rate pop-up was rebuilt
    UnsignedFixed rateTable[8];         // dialog: the rates in the rate pop-up
    UInt8 compressionAvailable;         // Gestalt 'snd ' bit 2
    UInt8 dialogCancelled;              // set by the dialog's Cancel
    Handle compressorTypeList;          // 'ctyl': only these subtypes are offered (native OSTypes)
    UInt32 preferenceFlags;             // 'pref'
    SCExtendedProcs extendedProcs;      // 'xprc': only the filter and the reference value are used
    UInt8 allowVariableBitRate;         // 'cvbr'
    UInt8 allowRateChange;              // 'rcok'
    SInt32 unusableCount;               // entries of unusableCompressors
    Handle unusableCompressors;         // UnusableCompressor entries
    SoundDescriptionHandle settingsDescription;  // the settings, stored form, with its 'wave' extension
    UnsignedFixed inputRate;            // 'ssir'
    SoundDescriptionHandle proposedDescription;  // dialog: the working copy
    ComponentInstance proposedCompressor;        // dialog: open for the proposed format
    UInt8 proposedHasRateList;          // dialog: 'snfo' bit 2
    UInt8 proposedReportsOutputRate;    // dialog: 'snfo' bit 3
    UnsignedFixed proposedInputRate;    // dialog: the input rate chosen
    RateList proposedRateList;          // dialog: the proposed compressor's 'crtl' answer
    SCSheetInfo sheetInfo;              // 'shee'
    VYMenuHandle rateMenu;                   // the rate pop-up's menu, kept once obtained
};

// 'snfo' flags of a compressor.
inline constexpr UInt32 kSoundInfoVariableBitRateMask = 0x3;
inline constexpr UInt32 kSoundInfoVariableBitRate = 0x2;
inline constexpr UInt32 kSoundInfoHasRateList = 0x4;
inline constexpr UInt32 kSoundInfoRateChange = 0x8;

// A new cleared 36-byte description whose size field is 36.
SoundDescriptionHandle NewClearedSoundDescription();
// The fields this component reads and writes (stored big-endian).
OSType DescriptionFormat(SoundDescriptionHandle d);
UInt16 DescriptionChannels(SoundDescriptionHandle d);
UInt16 DescriptionSampleSize(SoundDescriptionHandle d);
UnsignedFixed DescriptionRate(SoundDescriptionHandle d);
void SetDescriptionFormat(SoundDescriptionHandle d, OSType format);
void SetDescriptionChannels(SoundDescriptionHandle d, UInt16 channels);
void SetDescriptionSampleSize(SoundDescriptionHandle d, UInt16 size);
void SetDescriptionRate(SoundDescriptionHandle d, UnsignedFixed rate);
// The 'wave' extension's bytes (nil without one) and its replacement (nil removes it).
Handle CopyWaveExtension(SoundDescriptionHandle d);
VYStatus SetWaveExtension(SoundDescriptionHandle d, Handle wave);

VYStatus StdSound1GetInfo(StdSoundGlobals* g, OSType infoType, void* info);
VYStatus StdSound1SetInfo(StdSoundGlobals* g, OSType infoType, void* info);
VYStatus StdSound1GetSettingsAsText(StdSoundGlobals* g, Handle* text);
VYStatus StdSound1GetSettingsAsAtomContainer(StdSoundGlobals* g, VYAtomContainer* settings);
VYStatus StdSound1SetSettingsFromAtomContainer(StdSoundGlobals* g, VYAtomContainer settings);
VYStatus StdSound1RequestImageSettings(StdSoundGlobals* g);

// Rebuilds unusableCompressors from the compressors' public 'snfo' resources.
VYStatus buildUnusableCompressorList(StdSoundGlobals* g);
bool IsUnusableCompressor(const StdSoundGlobals* g, OSType subtype);
bool CompressorTypeListAllows(const StdSoundGlobals* g, OSType subtype);

// The settings text's rate in kHz: 44100 Hz is "44.1", 500 Hz ".5".
void FormatKilohertz(UnsignedFixed rate, StringPtr text);

}  // namespace stdsound
