// Export settings dictionaries: the stored form in which movie exporters give and take their
// settings as Bedrock dictionaries (applications keep them as presets), shared by every exporter
// that writes them.
//
// A settings dictionary is a mutable dictionary of string keys under a common header
// ("TypeIdentifier", "Type" 'spit', "Target" the exporter's subtype, "Version", "Name"). Adding never
// replaces a value already stored under the key. Values:
//   OSType   a string of the code's four characters in order (most significant first; a zero byte
//            ends it early); read back as up to four ISO Latin-1 characters over four spaces;
//   integer  a 32-bit integer number; read from any number;
//   float    a 32-bit float number; read from any number;
//   Fixed    a 32-bit float holding the 16.16 value (so a whole number n stored through it reads
//            n / 65536), read back exactly;
//   Boolean  the Bedrock true or false;
//   data     a data object of the bytes;
//   dictionary a nested dictionary (retained; borrowed when read).
// Every function answers 0, kErrParam for a null key or output or a value that is missing or of
// another kind, kErrMemFull when an object cannot be made. A failed get leaves its output as it was
// (getBinaryDataFromSettingsDictionary leaves a null handle when the handle cannot be made).
#pragma once

#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/core/types.h"

inline constexpr const char* kSettingsDictionaryTypeIdentifier = "com.brannick.vistrel.settings.export";

VYStatus addOSTypeToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key, OSType value);
VYStatus addIntegerToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key, SInt32 value);
VYStatus addFloatToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key, Float32 value);
VYStatus addFixedToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key, Fixed value);
VYStatus addBooleanToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key, Boolean value);
// The whole handle's bytes.
VYStatus addBinaryDataToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key, Handle data);
VYStatus addBinaryDataAndSizeToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key,
                                                  const void* data, SInt32 length);
VYStatus insertDictionaryToSettingsDictionary(BKMutableDictionaryRef dictionary, BKStringRef key,
                                              BKDictionaryRef value);

VYStatus getOSTypeFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, OSType* value);
VYStatus getIntegerFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, SInt32* value);
VYStatus getFloatFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, Float32* value);
VYStatus getFixedFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, Fixed* value);
VYStatus getBooleanFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, Boolean* value);
// A new handle the caller disposes.
VYStatus getBinaryDataFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, Handle* data);
// A new pointer block (DisposePtr) and its length.
VYStatus getBinaryDataAndSizeFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, SInt32* length,
                                                    Ptr* data);
// Into the caller's buffer; the stored length must be exactly `length`.
VYStatus getBinaryDataPreallocFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key, SInt32 length,
                                                     void* buffer);
// Borrowed: valid while the outer dictionary holds it.
VYStatus extractDictionaryFromSettingsDictionary(BKDictionaryRef dictionary, BKStringRef key,
                                                 BKDictionaryRef* value);

// The header for an exporter of subtype `target`, and its check (kErrParam when it does not match).
VYStatus addSettingDictionaryInfo(BKMutableDictionaryRef dictionary, OSType target);
VYStatus checkSettingDictionaryInfo(BKDictionaryRef dictionary, OSType target);

// A key made from a C string for the duration of one call.
class SettingsKey {
  public:
    explicit SettingsKey(const char* text);
    ~SettingsKey();
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;
    operator BKStringRef() const { return string_; }

  private:
    BKStringRef string_;
};
