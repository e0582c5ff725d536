// The standard sound compression component ('scdi'/'soun'/'brnk'): one set of classic sound
// compression settings per instance (the compressor's data format, sample rate, sample size,
// channel count, an input rate and the compressor's own data as a 'wave' extension), kept in one
// sound description, read and changed item by item with SCGetInfo and SCSetInfo, saved as a
// settings state or a 'soun' atom container, shown as text, and chosen by the user in its dialog.
// It never compresses sound itself.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

extern const ComponentRegistration kStdSoundCompressionRegistration;

inline constexpr OSType kStandardSoundCompressionSubType = FourCC("soun");
inline constexpr UInt32 kStdSoundCompressionVersion = 0x00030014;

// Info types of the sound settings (the image component's 'cdec', 'ssta', 'ctyl', 'pref', 'xprc' and
// 'shee' are shared; their constants are in host/interfaces/stdcompression_types.h).
inline constexpr OSType kSCSoundCompressionType = FourCC("ssct");    // OSType: the data format
inline constexpr OSType kSCSoundSampleRateType = FourCC("ssrt");     // UnsignedFixed
inline constexpr OSType kSCSoundSampleSizeType = FourCC("ssss");     // 16 bits: 0, 8 or 16
inline constexpr OSType kSCSoundChannelCountType = FourCC("sscc");   // 16 bits: 0, 1 or 2
inline constexpr OSType kSCSoundInputSampleRateType = FourCC("ssir");  // UnsignedFixed
inline constexpr OSType kSCAvailableCompressorListType = FourCC("avai");  // handle of OSTypes, get only
inline constexpr OSType kSCAllowVariableBitRateType = FourCC("cvbr");     // 8 bits
inline constexpr OSType kSCAllowRateChangeType = FourCC("rcok");          // 8 bits

// String lists of the component's resources: the settings-text templates (1 format, 2 the name of
// the uncompressed format, 3 size, 4 channels, 5 rate; "^0" takes the value) and its dialogs'.
inline constexpr SInt16 kStdSoundTextStrings = -19176;
// The dialog resources: -19166 when 'pref' has bit 0x20, else -19181.
inline constexpr SInt16 kStdSoundDialogID = -19166;
inline constexpr SInt16 kStdSoundAlternateDialogID = -19181;
inline constexpr UInt32 kStdSoundPrefersMainDialog = 0x20;
