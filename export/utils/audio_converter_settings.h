// Audio converter settings: the AMR and AAC export settings as the settings of an audio converter
// (its 'acps' property), read and changed in place; the AAC tables of valid sample and bit rates
// and the preferred output rate of an AAC encoder; the AMR encoder installed; and a sound
// description's stream description, layout and magic cookie read out.
//
// Settings (Bedrock property-list values): an array of stage dictionaries; the encoder's stage has
// "converter" = "CodecConverter" and "parameters", an array of parameter dictionaries, each with
// "key" (the parameter's name), "available values" (strings or numbers) and "current value" (a
// 32-bit number, the index of the entry selected). Setters change the parameter dictionaries in
// place, so they must be mutable ones. AAC bit rates are strings of kbit/s ("%d"), AMR bit rates
// numbers of bit/s. Null inputs find nothing and change nothing; nothing found is retained for the
// caller.
#pragma once

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/sound/sound_description.h"

inline constexpr char kACUConverterKey[] = "converter";
inline constexpr char kACUCodecConverter[] = "CodecConverter";
inline constexpr char kACUParametersKey[] = "parameters";
inline constexpr char kACUParameterKey[] = "key";
inline constexpr char kACUAvailableValuesKey[] = "available values";
inline constexpr char kACUCurrentValueKey[] = "current value";
inline constexpr char kACUBitRate[] = "Bit Rate";
inline constexpr char kACUFramesPerPacket[] = "Frames Per Packet";
inline constexpr char kACUFormat[] = "Format";
inline constexpr char kACUQuality[] = "Quality";
inline constexpr char kACUTargetFormat[] = "Target Format";
inline constexpr char kACUChannelConfiguration[] = "Channel Configuration";

// The last stage whose "converter" is "CodecConverter", or null.
BKDictionaryRef ACUFindCodecConverterSettingsDict(BKArrayRef settings);
// The last parameter dictionary whose "key" equals `key`, or null.
BKDictionaryRef ACUFindParamDictByKey(BKArrayRef parameters, BKStringRef key);
// Stores `index` as "current value"; -1 changes nothing.
void ACUSetParamValueIndex(BKMutableDictionaryRef parameter, SInt32 index);
// The number at "available values"[current value]; 0 when a key is missing, the index is outside
// the list or the entry is no number.
SInt32 ACUGetParamValueAsInteger(BKDictionaryRef parameter);
// Selects the first entry equal to the number `value`; none: no change.
void ACUSetParamValueAsInteger(BKMutableDictionaryRef parameter, SInt32 value);
// The string at "available values"[current value], or null.
BKStringRef ACUGetParamValueAsBKString(BKDictionaryRef parameter);
// Selects the first entry equal to `string`; none: no change.
void ACUSetParamValueAsBKString(BKMutableDictionaryRef parameter, BKStringRef string);
// 'samr' for 'damr', 'amr ' and 'samr'; 'aac ' for 'mp4a'; any other type unchanged.
OSType ACUGetSNFormatIDFromSoundCodecType(OSType type);
// The byte offset of the first atom of `type` in a list of atoms (32-bit size, type, payload).
// kErrMalformedAtom when the remaining size or an atom's size drops below 8, or an atom of type 0
// ends the list first.
VYStatus ACUFindAudioAtomListAtomOffset(const void* list, SInt32 size, OSType type, SInt32* offset);

// Each item asked for in a new block the caller frees with DisposePtr: the stream description
// (40 bytes), the channel layout and the magic cookie of the description ('sdes' 'asbd', 'clay',
// 'kuki'); sizes may be null. A cookie that begins with a 12-byte 'frma' atom naming 'ac-3' is
// replaced by the payload of the atom that follows it. kErrParam for no description; a failed query
// or kErrMemFull is returned with every block made freed and the outputs null.
VYStatus AACUGetAudioFormatInformation(SoundDescriptionHandle description, AudioStreamBasicDescription** format,
                                    UInt32* formatSize, AudioChannelLayout** layout, UInt32* layoutSize,
                                    void** cookie, UInt32* cookieSize);

// Per-codec settings (all return kErrNone, and change nothing when the codec stage or the parameter
// is missing). `format` plays no part.
VYStatus AMRUtilsSetDataRateInAudioCodecSettings(OSType format, BKArrayRef settings, SInt32 bitRate);
SInt32 AACUtilsGetDataRateFromAudioCodecSettings(OSType format, BKArrayRef settings);
VYStatus AACUtilsSetDataRateInAudioCodecSettings(OSType format, BKArrayRef settings, SInt32 bitRate);
// "Bit Rate" = bitRate / 1000 as "%d", "Quality" by AACUtilsDecodeEncodingQuality, "Target Format"
// index 1 when targetFormatFlag > 0 else 0, and with setChannels "Channel Configuration" by
// AACUtilsDecodeChannelConfiguration.
VYStatus AACUtilsUpdateAudioCodecSettings(OSType format, BKArrayRef settings, SInt32 unused, Boolean setChannels,
                                       SInt32 targetFormatFlag, SInt32 bitRate, SInt32 channels, SInt32 quality);
// QCELP keeps no converter settings: nothing to do.
VYStatus QCelpUtilsSetDataRateInAudioCodecSettings(OSType format, BKArrayRef settings, SInt32 bitRate);
// The AMR compressor ('scom'/'samr', any maker) the component manager finds, null when none is
// installed; *type = 'samr' and *manufacturer = 'brnk' (each when given).
Component AMRUtilsGetPreferredCodecInfo(OSType* type, OSType* manufacturer);
// "Good" for 0 and 32, "Better" for 64, "Best" for 96 and 127; null otherwise. Constant strings.
BKStringRef AACUtilsDecodeEncodingQuality(SInt32 quality);
// "Mono" for 1, "Stereo" for 2, "Quadraphonic" for 4; null otherwise. Constant strings.
BKStringRef AACUtilsDecodeChannelConfiguration(SInt32 channels);

// AAC rates: the tables' values by index (bit rates in kbit/s), 0 past the tables; the index of a
// value (bit rates given in bit/s) by bisection: an exact entry, else the largest entry below the
// value, 0 above the last entry.
inline constexpr SInt32 kAACSampleRateCount = 14;
inline constexpr SInt32 kAACBitRateCount = 20;
SInt32 VYAACSampleRateEnumToValue(SInt32 index);
SInt32 VYAACBitRateEnumToValue(SInt32 index);
SInt32 VYAACSampleRateValueToEnum(SInt32 rate);
SInt32 VYAACBitRateValueToEnum(SInt32 bitRate);
// The sample-rate information of a bit-rate index: the highest and lowest preferred sample-rate
// indices and a third kept for callers; from the mono table for one channel, else the stereo one;
// row 0 for an index past the table.
struct AACSampleRateInfo {
    SInt32 highestPreferred;
    SInt32 lowestPreferred;
    SInt32 third;
};
const AACSampleRateInfo* rAACSampleRateInfoForBitRateEnum(SInt32 bitRateIndex, SInt32 channels);
// The output sample rate (16.16) an AAC encoder should take for a bit rate, channel count and the
// rate asked for (its integer part taken).
UnsignedFixed getPreferredOutputRate(SInt32 bitRate, SInt32 channels, double requestedRate);
