// The standard audio compression component ('scdi'/'audi'/'brnk'): one audio compression setup
// (source and output descriptions, cookies and layouts, the lists of formats, rates, layouts
// and linear-PCM depths a client may choose from), read and changed as component properties of
// class 'scda', whose changes reach listeners when the outermost property set returns.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/sound/audio_converter.h"

extern const ComponentRegistration kStdAudioCompressionRegistration;

inline constexpr UInt32 kStdAudioCompressionVersion = 0x00030015;

// A get of a property that cannot be read now (and will not be later either).
inline constexpr VYStatus kErrPropertyCannotGetNow = -2183;
// A settings atom container without the top-level 'soun' atom.
inline constexpr VYStatus kErrSettingsNotFound = -2107;
// No converter, parameter or current value of that name in a codec-settings array.
inline constexpr VYStatus kErrCodecSettingNotFound = -2197;
// No linear-PCM depth fits the output and the client's restriction.
inline constexpr VYStatus kErrNoApplicableDepth = -2018;

// The classic sound compressor ('scom') an output converter codes through, for codecs that have an
// options dialog of their own ('optd'). The host's converters code through their own encoders and
// have none; a host that wraps classic compressors installs the procedure that finds the one behind
// a converter (null: none). *compressor stays the converter's; an error is returned as it stands.
using StdAudioClassicCompressorProcPtr = VYStatus (*)(SonorelConverterRef converter, ComponentInstance* compressor);
void StdAudioSetClassicCompressorProc(StdAudioClassicCompressorProcPtr proc);

// The property info list's records (class, ID, type, size, flags; 32-bit each, native order).
struct StdAudioPropertyInfoRecord {
    OSType propClass;
    OSType propID;
    OSType type;
    UInt32 size;
    UInt32 flags;
};
inline constexpr UInt32 kStdAudioPropertyInfoCount = 46;
