// The PureVoice options record the compressor's options dialog stores as a sound preference
// and the 'Qclp' atom of a sound description carries, and the mappings between it and a format.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"

// Stored big-endian, three unsigned 32-bit fields.
struct tagPureVoiceOptions {
    UInt32 recordSize;  // 12
    OSType format;
    UInt32 optionFlags;
};
inline constexpr UInt32 kPVOptionsRecordSize = 12;

// Option flags.
inline constexpr UInt32 kPVOptionRemember = 0x1;      // the dialog's checkbox 3
inline constexpr UInt32 kPVOptionHideRemember = 0x2;  // checkbox 3 hidden
inline constexpr UInt32 kPVOptionConfirmed = 0x4;     // cleared whenever the dialog is confirmed
inline constexpr UInt32 kPVOptionVariable = 0x100;    // 'Fclp' means 'Qclp', 'Hclp' means 'Qclh'
inline constexpr UInt32 kPVOptionPacked = 0x200;      // packets back to back rather than in slots

// The format a record describes; false (and *format unchanged) when its format is not PureVoice.
bool Options2Format(const tagPureVoiceOptions& options, OSType* format);
// The record that describes a format (flags other than 0x100 and 0x200 kept from `flags`).
tagPureVoiceOptions Format2Options(OSType format, UInt32 flags = 0);

// Reads and writes the 12 stored bytes.
tagPureVoiceOptions LoadPureVoiceOptions(const UInt8* stored);
void StorePureVoiceOptions(const tagPureVoiceOptions& options, UInt8* stored);

// The resources both sound components carry.
inline constexpr SInt16 kPVStringListID = -19954;  // 'STR#': the name; string 10 the preference name
inline constexpr SInt16 kPVPreferenceNameIndex = 10;
inline constexpr OSType kPVPreferenceType = FourCC("Qclp");

// The saved preference, when the sound manager is 3.0 or later and a record of at least 12
// bytes with a record size of at least 12 and a PureVoice format is stored.
bool ReadPureVoicePreference(ComponentInstance self, tagPureVoiceOptions* options);
VYStatus WritePureVoicePreference(ComponentInstance self, const tagPureVoiceOptions& options);

// The most bytes a 'wave' atom list is read for.
inline constexpr size_t kMaxWaveAtomBytes = 64 * 1024;
