// The standard audio compression component's instance record and the routines its files share.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compression/audio/std_audio_compression.h"
#include "host/bedrock/bkarray.h"
#include "host/components/component_properties.h"
#include "host/core/audio_format.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/movies/movies.h"
#include "host/sound/audio_converter.h"

namespace stdaudio {

using Bytes = std::optional<std::vector<uint8_t>>;  // a data object, or none

// 'xprc': the dialog's filter and hook procedures, their reference value and its custom title.
struct ExtendedProcs {
    void* filterProc;
    void* hookProc;
    void* refCon;
    UInt8 customName[32];  // length-prefixed
};
inline constexpr UInt32 kExtendedProcsSize = sizeof(ExtendedProcs);  // 44 bytes in the 32-bit form

// The rates a temporary converter from the source codes for a description, kept so that a rate
// check need not open the encoder again (its answer depends on nothing else).
struct CodedRates {
    AudioStreamBasicDescription description;
    Float64 sourceRate;
    bool told;  // the converter told its rates
    std::vector<SonorelValueRange> rates;
};

struct StdAudioGlobals {
    ComponentInstance self = nullptr;
    AudioStreamBasicDescription inDesc{};
    Bytes inMagicCookie;
    Bytes inChannelLayout;
    SonorelConverterRef inConverter = nullptr;
    AudioStreamBasicDescription mixerInDesc{};
    ComponentInstance mixer = nullptr;
    AudioStreamBasicDescription mixerOutDesc{};
    UInt32 mixerMaxFrames = 0;
    UInt64 mixerSampleTime = 0;
    SonorelConverterRef outConverter = nullptr;
    AudioStreamBasicDescription outDesc{};
    Bytes outMagicCookie;
    Bytes outChannelLayout;
    UInt32 renderQuality = 0;
    AudioStreamBasicDescription lastLPCMDesc{};
    SCAudioInputDataProc inputProc = nullptr;  // the running SCAudioFillBuffer's
    void* inputProcRefCon = nullptr;
    std::vector<uint8_t> mixerInBufferList;            // the list handed to the mixer (one entry a channel)
    std::vector<std::vector<Float32>> mixerInBuffers;  // the source frames of one pull, a buffer a channel
    UInt32 mixerInBufferCount = 0;
    UInt32 mixerInBufferFrames = 0;
    Bytes clientRestrictedFormats;
    Bytes availableFormats;
    BKArrayRef availableFormatNames = nullptr;
    Bytes clientRestrictedLayoutTags;
    Bytes applicableLayoutTags;
    Bytes availableLayoutTags;
    Bytes clientRestrictedRates;
    Bytes applicableRates;
    Bytes availableRates;
    Bytes clientRestrictedBits;
    Bytes applicableBits;
    Bytes availableBits;
    UInt8 allowVBR = 0;
    UInt8 debug = 0;
    UInt8 outDescChosen = 0;
    UInt8 inDescChosen = 0;
    UInt32 lpcmFlagsMask = 0;
    UInt32 lpcmFlags = 0;
    UInt32 hiddenControls = 0;
    // Listeners may be added and removed on other threads than the one that sets properties: the
    // collection is made, released and taken for a delivery under listenersLock.
    std::mutex listenersLock;
    VYComponentPropertyListenersRef listeners = nullptr;
    UInt32 notifyNesting = 0;
    std::vector<OSType> pendingNotifications;  // each changed ID once, in order of first change
    bool delivering = false;                   // the notifications are being delivered
    UInt8 dialogShowing = 0;
    UInt8 legacyOptionsDialogRunning = 0;
    UInt8 rateIsRecommended = 0;
    Handle dialogSavedSettings = nullptr;
    Handle savedSettingsForRestore = nullptr;
    UInt32 preferenceFlags = 0;
    ExtendedProcs extendedProcs{};
    UInt8 windowSettings[12]{};
    std::vector<CodedRates> codedRates;  // the last few temporary converters' answers
    std::optional<CodedRates> outConverterRates;  // the output converter's, until it is replaced
    // The format service's encoder rates of each format asked (it opens an encoder to answer).
    struct EncoderRates {
        OSType format;
        VYStatus sized;  // the size query's status
        VYStatus read;   // the read's
        std::vector<SonorelValueRange> rates;
    };
    std::vector<EncoderRates> encoderRates;
    UInt32 previewMovie = 0;  // the movie's and track's tokens
    UInt32 previewTrack = 0;
};

// Property operations (std_audio_properties.cpp).
VYStatus GetPropertyInfo(StdAudioGlobals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                         ComponentValueType* outType, ByteCount* outSize, UInt32* outFlags);
VYStatus GetProperty(StdAudioGlobals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                     ByteCount bufferSize, void* value, ByteCount* outSizeUsed);
VYStatus SetProperty(StdAudioGlobals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                     ByteCount size, const void* value);
VYStatus AddPropertyListener(StdAudioGlobals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                             ComponentPropertyListenerProc proc, void* refcon);
VYStatus RemovePropertyListener(StdAudioGlobals* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                ComponentPropertyListenerProc proc, void* refcon);
// Queues an 'scda' ID for the listeners (once until delivered).
void QueueNotification(StdAudioGlobals* g, OSType propID);
// Delivers the queued notifications when no set is under way.
void DeliverNotifications(StdAudioGlobals* g);

// The lists (std_audio_lists.cpp).
VYStatus BuildAvailableFormatList(StdAudioGlobals* g);
VYStatus BuildBitDepthLists(StdAudioGlobals* g);
// The rate lists for a description (null: the output and its converter, else a temporary converter
// from the source's rate); a null `available` uses a list of its own.
VYStatus BuildRateLists(StdAudioGlobals* g, Bytes* available, Bytes* applicable,
                        const AudioStreamBasicDescription* description);
// Whether the description's rate is applicable; when not, *rate (if given) gets the nearest
// applicable built-in rate, 0 for none.
bool RateIsValid(StdAudioGlobals* g, const AudioStreamBasicDescription& description, Float64* rate);
// The layout-tag lists of a format (0: the output's).
VYStatus BuildLayoutLists(StdAudioGlobals* g, Bytes* available, Bytes* applicable, OSType format);
// Whether the layout is applicable to the description; when not, a layout of the suggested tag
// and its channel count (tag 0 and 0 channels when nothing applies).
bool ChannelLayoutIsValid(StdAudioGlobals* g, const AudioStreamBasicDescription& description,
                          const std::vector<uint8_t>* layout, std::vector<uint8_t>* suggested, UInt32* channels);
// The intersection of two lists of value ranges, appended to `out`.
VYStatus FilterValueRangeList(const SonorelValueRange* ranges, size_t rangeBytes, const SonorelValueRange* filter,
                              size_t filterBytes, std::vector<SonorelValueRange>* out);
// The format's name for menus and lists (the format service's, or its four characters); the
// caller releases it.
BKStringRef CopyFormatName(OSType format);
// The most compatible variant of a compressed description and its layout tag (0 for none), or the
// richest when `most` is false.
VYStatus MostOrLeastCompatibleFormat(const AudioStreamBasicDescription* description, const void* cookie,
                                     UInt32 cookieSize, AudioStreamBasicDescription* out,
                                     AudioChannelLayoutTag* tag, bool most);

// The compression chain (std_audio_chain.cpp).
VYStatus BuildCompressionChain(StdAudioGlobals* g);
// Switches the output to a format; `keep` keeps the description's fields and rebuilds the chain.
VYStatus SetOutputDescriptionForFormat(StdAudioGlobals* g, OSType format, bool keep);
// Re-reads the source (false) or output (true) description from the converter that uses it.
VYStatus SynchronizeASBDWithAudioConverter(StdAudioGlobals* g, bool output);
// Re-reads the output cookie from the output converter, queuing 'kuki' and 'cdst' when it changed.
VYStatus UpdateMagicCookie(StdAudioGlobals* g);
// Gives a converter the cookie in `slot` (or, compressing, the settings array) and reads its own
// back into the slot.
VYStatus SetAndRefetchMagicCookie(StdAudioGlobals* g, SonorelConverterRef converter,
                                  AudioStreamBasicDescription* description, Bytes* slot, BKArrayRef settings,
                                  bool decompression);
// Whether a cookie plainly belongs to another format than the description's; may clear the
// description's big-endian flag (a little-endian 'enda').
bool MagicCookieObviouslyMismatchesCompressionFormat(const Bytes& cookie, AudioStreamBasicDescription* description,
                                                     bool lpcmAllowed);
// The mixer's coefficients from the channel layouts (0 without a mixer).
VYStatus SetMixerVolumes(StdAudioGlobals* g);
// The codec data of a 'wave' extension or a 'cdec' item: its cookie and codec quality (-1 for none).
void ReadCodecData(const uint8_t* bytes, size_t size, Bytes* cookie, SInt32* quality);
// Whether two data objects are both absent or hold the same bytes.
inline bool DataValuesAreEqual(const Bytes& a, const Bytes& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}
// Whether two layouts (absent or not) name the same channels.
bool LayoutsAreEquivalent(const Bytes& a, const Bytes& b);
// The chain's selectors.
VYStatus FillBuffer(StdAudioGlobals* g, SCAudioInputDataProc inputProc, void* refCon, UInt32* ioPackets,
                    AudioBufferList* outData, SonorelStreamPacketDescription* outPacketDescriptions);
VYStatus ResetChain(StdAudioGlobals* g);

// The settings (std_audio_settings.cpp): the settings state (a handle of records) or the atom
// container, written and applied; as a string and as text.
VYStatus GetSettings(StdAudioGlobals* g, Handle* out, bool asContainer);
VYStatus SetSettings(StdAudioGlobals* g, Handle settings, bool fromContainer);
VYStatus CopySettingsAsString(StdAudioGlobals* g, BKStringRef* out);
VYStatus GetSettingsAsText(StdAudioGlobals* g, Handle* out);
// Sets the "current value" of a converter's parameter in a codec-settings array (-2197 when the
// converter, the parameter or its current value is missing).
VYStatus SettingsSetParameter(BKArrayRef settings, const char* converter, const char* key, UInt32 index);

// What the codec-settings pane shows (the dialog record's flags).
struct SettingsPaneFlags {
    bool dontFilterSettings = false;
    bool showHiddenSettings = false;
    bool showAdvancedSettings = false;
};
// Whether the pane leaves a parameter dictionary out; *advanced (when given) whether it is advanced.
bool SettingsParamShouldBeExcluded(const SettingsPaneFlags* pane, BKTypeRef parameter, bool* advanced);
// Whether the pane shows any of a converter dictionary's parameters; *hasAdvanced (when given)
// whether one of those not left out by its key is advanced.
bool SettingsConverterHasParams(const SettingsPaneFlags* pane, BKTypeRef converter, bool* hasAdvanced);

// The codec's own options dialog (std_audio_options.cpp): whether the output codec has one ('opn?'),
// and SCAudioInvokeLegacyCodecOptionsDialog.
VYStatus OutputCodecHasOptionsDialog(StdAudioGlobals* g, UInt8* has);
VYStatus InvokeLegacyCodecOptionsDialog(StdAudioGlobals* g);

// A property set on the instance itself, through the component manager.
VYStatus SetSelf(StdAudioGlobals* g, OSType propID, ByteCount size, const void* value);
// The set rules of the descriptions, layouts, cookies, codec settings and restrictions
// (std_audio_rules.cpp); kErrUnimplemented for any other ID.
VYStatus ChainRule(StdAudioGlobals* g, OSType propID, ByteCount size, const void* value);

}  // namespace stdaudio
