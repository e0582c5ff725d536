// The audio format service's questions about formats, answered through AudioFormatGetProperty(Info)
// (host/sound/channel_layout.h) with these IDs. Specifiers: a stream description holding the format
// ID (and what else the caller knows) unless said otherwise.
//   'fmti' the description completed from its format and configuration: the specifier is the
//          configuration (magic cookie, any size, none at all), the value the description to fill in;
//   'fvbr', 'fexf' UInt32: the format's packets vary in size, so each needs a description;
//   'fnam' the format's name, 'lonm' a layout's name (specifier the layout): a Bedrock string the
//          caller releases;
//   'nchm' UInt32: the channels of a layout (specifier the layout);
//   'acof' the formats the host encodes (no specifier), linear PCM first: UInt32 each;
//   'aesr' the rates an encoder takes (specifier the UInt32 format ID): SonorelValueRange each;
//   'aecl' the layouts an encoder takes: AudioChannelLayoutTag each;
//   'avnc' the channel counts an encoder takes: UInt32 each, the one value 0xFFFFFFFF for any;
//   'flst' the formats a configuration decodes as (specifier SonorelFormatInfo): SonorelFormatListItem
//          each; AC-3 gives one item, from its 'dac3' box;
//   'escl' the layout an 'esds' payload's (or an AudioSpecificConfig's) channel configuration names.
#pragma once

#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/sound/channel_layout.h"

inline constexpr UInt32 kSonorelFormatProperty_FormatInfo = FourCC("fmti");
inline constexpr UInt32 kSonorelFormatProperty_FormatIsVBR = FourCC("fvbr");
inline constexpr UInt32 kSonorelFormatProperty_FormatIsExternallyFramed = FourCC("fexf");
inline constexpr UInt32 kSonorelFormatProperty_FormatName = FourCC("fnam");
inline constexpr UInt32 kSonorelFormatProperty_ChannelLayoutName = FourCC("lonm");
inline constexpr UInt32 kSonorelFormatProperty_NumberOfChannelsForLayout = FourCC("nchm");
inline constexpr UInt32 kSonorelFormatProperty_EncodeFormatIDs = FourCC("acof");
inline constexpr UInt32 kSonorelFormatProperty_AvailableEncodeSampleRates = FourCC("aesr");
inline constexpr UInt32 kSonorelFormatProperty_AvailableEncodeChannelLayoutTags = FourCC("aecl");
inline constexpr UInt32 kSonorelFormatProperty_AvailableEncodeNumberChannels = FourCC("avnc");
inline constexpr UInt32 kSonorelFormatProperty_FormatList = FourCC("flst");
inline constexpr UInt32 kSonorelFormatProperty_ChannelLayoutFromESDS = FourCC("escl");

struct SonorelFormatInfo {
    AudioStreamBasicDescription mASBD;
    const void* mMagicCookie;
    UInt32 mMagicCookieSize;
};

struct SonorelFormatListItem {
    AudioStreamBasicDescription mASBD;
    AudioChannelLayoutTag mChannelLayoutTag;
};

// Whether the ID is one of the above (channel_layout.cpp hands those here).
bool IsAudioFormatInfoProperty(UInt32 id);
VYStatus SonorelFormatInfoGetPropertyInfo(UInt32 id, UInt32 specifierSize, const void* specifier, UInt32* outSize);
VYStatus SonorelFormatInfoGetProperty(UInt32 id, UInt32 specifierSize, const void* specifier, UInt32* ioSize,
                                    void* value);

// 'fmti' as a call: completes *description from its format and configuration.
VYStatus FillOutBasicDescriptionFieldsCompletely(AudioStreamBasicDescription* description, const void* cookie,
                                                 UInt32 cookieSize);
// The layout tag of sound whose channels nothing names (UnmarkedAudioLayoutTag).
AudioChannelLayoutTag CreateChannelLayoutForUnmarkedAudio(UInt32 channels);

// For tests: 'flst' of AC-3 gives no item (as a system without an AC-3 decoder answers).
void VYSetAC3FormatListEmptyForTesting(bool empty);
