/*
 * Edits encoder settings held as nested property-list values, answers rate questions from fixed
 * AAC tables and copies format data out of sound descriptions. A settings call goes from the stage
 * array to the codec stage, to its parameter list, to one parameter dictionary, and there changes
 * only the index of the selected entry, not the list of available values. A value that is not on
 * offer gives index -1, which the index setter ignores, so the old selection stands. The rate
 * functions turn values into table indices, limit them by a row picked from bit rate and channels,
 * and turn the result back into a rate.
 */
#include "export/utils/audio_converter_settings.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "host/bedrock/bknumber.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"

namespace {

// A constant string, made once and kept for the process.
BKStringRef Constant(const char* text) { return BKStringCreateWithCString(nullptr, text, kBKStringEncodingASCII); }

// Each use defines a function whose static local is created on the first call, so no string is
// made at program start and later calls return the same object. Callers must not release it.
#define ACU_CONSTANT(name, text)                  \
    BKStringRef name() {                          \
        static const BKStringRef s = Constant(text); \
        return s;                                 \
    }
ACU_CONSTANT(ConverterKey, kACUConverterKey)
ACU_CONSTANT(CodecConverter, kACUCodecConverter)
ACU_CONSTANT(ParametersKey, kACUParametersKey)
ACU_CONSTANT(ParameterKey, kACUParameterKey)
ACU_CONSTANT(AvailableValuesKey, kACUAvailableValuesKey)
ACU_CONSTANT(CurrentValueKey, kACUCurrentValueKey)
ACU_CONSTANT(BitRate, kACUBitRate)
ACU_CONSTANT(Quality, kACUQuality)
ACU_CONSTANT(TargetFormat, kACUTargetFormat)
ACU_CONSTANT(ChannelConfiguration, kACUChannelConfiguration)
ACU_CONSTANT(Good, "Good")
ACU_CONSTANT(Better, "Better")
ACU_CONSTANT(Best, "Best")
ACU_CONSTANT(Mono, "Mono")
ACU_CONSTANT(Stereo, "Stereo")
ACU_CONSTANT(Quadraphonic, "Quadraphonic")
#undef ACU_CONSTANT

template <typename T>
T As(BKTypeRef value, BKTypeID type) {
    // Settings come from outside, so a value's type is checked before the cast; a value of another
    // type is treated like a missing one.
    return value && BKGetTypeID(value) == type ? static_cast<T>(value) : nullptr;
}

BKArrayRef ArrayOf(BKDictionaryRef d, BKStringRef key) {
    return d ? As<BKArrayRef>(BKDictionaryGetValue(d, key), BKArrayGetTypeID()) : nullptr;
}

// The selected entry of a parameter, or null.
BKTypeRef SelectedValue(BKDictionaryRef parameter) {
    BKArrayRef values = ArrayOf(parameter, AvailableValuesKey());
    auto index = parameter ? As<BKNumberRef>(BKDictionaryGetValue(parameter, CurrentValueKey()), BKNumberGetTypeID())
                           : nullptr;
    if (!values || !index) return nullptr;
    // Starts out of range, so an index that could not be read ends in the null return below.
    SInt32 i = -1;
    BKNumberGetValue(index, kBKNumberSInt32Type, &i);
    if (i < 0 || i >= BKArrayGetCount(values)) return nullptr;
    return BKArrayGetValueAtIndex(values, i);
}

// The index of the first available value that `match` accepts, or -1.
template <typename F>
SInt32 FirstIndex(BKDictionaryRef parameter, F match) {
    BKArrayRef values = ArrayOf(parameter, AvailableValuesKey());
    const BKIndex n = values ? BKArrayGetCount(values) : 0;
    // The upper bound keeps the cast to SInt32 from overflowing on a huge array.
    for (BKIndex i = 0; i < n && i <= 0x7FFFFFFF; ++i)
        if (match(BKArrayGetValueAtIndex(values, i))) return static_cast<SInt32>(i);
    return -1;
}

// The codec stage's parameter named `key`, for changing in place; null when missing.
BKMutableDictionaryRef CodecParameter(BKArrayRef settings, BKStringRef key) {
    BKArrayRef parameters = ArrayOf(ACUFindCodecConverterSettingsDict(settings), ParametersKey());
    // The finders are shared with read-only callers and return const references; the cast is valid
    // only because setters require mutable parameter dictionaries.
    return const_cast<BKMutableDictionaryRef>(ACUFindParamDictByKey(parameters, key));
}

// The division drops the remainder: 128000 gives "128" and 44500 gives "44". The longest result,
// "-2147483", fits the buffer. The caller releases the string.
BKStringRef KbitString(SInt32 bitRate) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(bitRate / 1000));
    return BKStringCreateWithCString(nullptr, text, kBKStringEncodingASCII);
}

// A null value means the decoder knew no name for the number; the parameter then keeps its
// selection.
void SetString(BKArrayRef settings, BKStringRef key, BKStringRef value) {
    if (!value) return;
    if (BKMutableDictionaryRef p = CodecParameter(settings, key)) ACUSetParamValueAsBKString(p, value);
}

// Both value tables must stay ascending, because IndexOf bisects them. Entry 0 is the value 0, so
// index 0 doubles as the answer for "no such rate".
constexpr SInt32 kSampleRates[kAACSampleRateCount] = {0,     7350,  8000,  11025, 12000, 16000, 22050,
                                                      24000, 32000, 44100, 48000, 64000, 88200, 96000};
constexpr SInt32 kBitRates[kAACBitRateCount] = {0,  8,  16, 20, 24,  28,  32,  40,  48,  56,
                                                64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
// One row per entry of kBitRates, in the same order; the first two columns are indices into
// kSampleRates. Row 14 (128 kbit/s) is 10, 8, 10: at most 48000 Hz and at least 32000 Hz. Rows of
// zeros lead to an output rate of 0.
constexpr AACSampleRateInfo kStereo[kAACBitRateCount] = {
    {0, 0, 0},  {0, 0, 0},  {2, 2, 3},   {2, 2, 3},   {3, 2, 5},   {3, 2, 5},   {5, 2, 6},
    {6, 3, 7},  {6, 4, 8},  {7, 5, 8},   {8, 5, 9},   {8, 5, 9},   {8, 6, 9},   {8, 7, 10},
    {10, 8, 10}, {10, 9, 13}, {10, 9, 13}, {10, 9, 13}, {10, 9, 13}, {10, 9, 13}};
// Same layout for one channel, where a given range is reached at a lower bit rate: the 48000 to
// 32000 Hz row stands at index 10 (64 kbit/s) here and at 14 in the stereo table.
constexpr AACSampleRateInfo kMono[kAACBitRateCount] = {
    {0, 0, 0},   {2, 2, 3},   {5, 2, 6},   {5, 3, 7},   {6, 4, 8},   {6, 5, 8},  {8, 5, 8},
    {8, 5, 9},   {8, 6, 9},   {8, 7, 10},  {10, 8, 10}, {10, 9, 13}, {10, 9, 13}, {10, 9, 13},
    {10, 9, 13}, {10, 9, 13}, {10, 9, 13}, {10, 9, 13}, {10, 9, 13}, {0, 0, 0}};

// Bisection over an ascending table: an exact entry, else the largest entry below; 0 above the last.
template <size_t N>
SInt32 IndexOf(const SInt32 (&table)[N], SInt32 value) {
    if (value > table[N - 1]) return 0;
    SInt32 lo = 0, hi = static_cast<SInt32>(N) - 1;
    while (lo < hi) {
        // The midpoint is rounded up so that lo = mid moves forward even when only two entries
        // remain; rounded down, the loop would not end. For 23000 in kSampleRates mid is 7 (24000,
        // too high), then 3, 5 and 6, which leaves index 6, 22050. A negative value ends at index
        // 0.
        const SInt32 mid = lo + (hi - lo + 1) / 2;
        if (table[mid] <= value) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}

}  // namespace

BKDictionaryRef ACUFindCodecConverterSettingsDict(BKArrayRef settings) {
    const BKIndex n = settings ? BKArrayGetCount(settings) : 0;
    BKDictionaryRef found = nullptr;
    for (BKIndex i = 0; i < n; ++i) {
        auto d = As<BKDictionaryRef>(BKArrayGetValueAtIndex(settings, i), BKDictionaryGetTypeID());
        // The loop goes on after a match, so a later codec stage takes precedence over an earlier
        // one.
        if (d && BKEqual(BKDictionaryGetValue(d, ConverterKey()), CodecConverter())) found = d;
    }
    return found;
}

BKDictionaryRef ACUFindParamDictByKey(BKArrayRef parameters, BKStringRef key) {
    // A null key counts as an empty list, so no comparison with it takes place.
    const BKIndex n = parameters && key ? BKArrayGetCount(parameters) : 0;
    BKDictionaryRef found = nullptr;
    for (BKIndex i = 0; i < n; ++i) {
        auto d = As<BKDictionaryRef>(BKArrayGetValueAtIndex(parameters, i), BKDictionaryGetTypeID());
        if (d && BKEqual(BKDictionaryGetValue(d, ParameterKey()), key)) found = d;
    }
    return found;
}

// The index is not compared with the number of available values here; reading does that check and
// treats an index outside the list as nothing selected.
void ACUSetParamValueIndex(BKMutableDictionaryRef parameter, SInt32 index) {
    if (!parameter || index == -1) return;
    BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &index);
    if (!n) return;
    BKDictionarySetValue(parameter, CurrentValueKey(), n);
    BKRelease(n);
}

SInt32 ACUGetParamValueAsInteger(BKDictionaryRef parameter) {
    auto n = As<BKNumberRef>(SelectedValue(parameter), BKNumberGetTypeID());
    SInt32 v = 0;
    if (n) BKNumberGetValue(n, kBKNumberSInt32Type, &v);
    return v;
}

void ACUSetParamValueAsInteger(BKMutableDictionaryRef parameter, SInt32 value) {
    BKNumberRef wanted = BKNumberCreate(nullptr, kBKNumberSInt32Type, &value);
    if (!wanted) return;
    // A null parameter needs no test of its own: the search then finds no list and returns -1,
    // which changes nothing.
    ACUSetParamValueIndex(parameter, FirstIndex(parameter, [&](BKTypeRef v) {
                              auto n = As<BKNumberRef>(v, BKNumberGetTypeID());
                              return n && BKNumberCompare(n, wanted) == kBKCompareEqualTo;
                          }));
    BKRelease(wanted);
}

BKStringRef ACUGetParamValueAsBKString(BKDictionaryRef parameter) {
    return As<BKStringRef>(SelectedValue(parameter), BKStringGetTypeID());
}

void ACUSetParamValueAsBKString(BKMutableDictionaryRef parameter, BKStringRef string) {
    if (!string) return;
    ACUSetParamValueIndex(parameter, FirstIndex(parameter, [&](BKTypeRef v) {
                              return As<BKStringRef>(v, BKStringGetTypeID()) && BKEqual(v, string);
                          }));
}

OSType ACUGetSNFormatIDFromSoundCodecType(OSType type) {
    if (type == FourCC("damr") || type == FourCC("amr ") || type == FourCC("samr")) return FourCC("samr");
    if (type == FourCC("mp4a")) return FourCC("aac ");
    return type;
}

// Walks from atom to atom by their sizes, with `at` kept within 0 to size. With a 12-byte atom
// followed by the wanted one, the first step moves `at` from 0 to 12, and 12 is the offset
// returned. A negative size never enters the loop.
VYStatus ACUFindAudioAtomListAtomOffset(const void* list, SInt32 size, OSType type, SInt32* offset) {
    if (!list || !offset) return kErrParam;
    const auto* p = static_cast<const uint8_t*>(list);
    SInt32 at = 0;
    while (size - at >= 8) {
        const UInt32 atomSize = LoadBE32(p + at);
        const OSType atomType = LoadBE32(p + at + 4);
        // A size below 8 cannot even cover the header, and a size of 0 would keep the walk in
        // place for good.
        if (atomSize < 8 || atomType == 0) break;
        if (atomType == type) {
            *offset = at;
            return kErrNone;
        }
        // Checked before the addition, so that `at` cannot pass the end or overflow. An atom that
        // ends exactly at the end is allowed and finishes the loop.
        if (atomSize > static_cast<UInt32>(size - at)) break;
        at += static_cast<SInt32>(atomSize);
    }
    return kErrMalformedAtom;
}

// Works in two phases: everything is gathered in local blocks first, and the caller's pointers are
// filled only when all queries have succeeded. No caller therefore sees a partial set.
VYStatus AACUGetAudioFormatInformation(SoundDescriptionHandle description, AudioStreamBasicDescription** format,
                                    UInt32* formatSize, AudioChannelLayout** layout, UInt32* layoutSize,
                                    void** cookie, UInt32* cookieSize) {
    if (!description) return kErrParam;
    if (format) *format = nullptr;
    if (layout) *layout = nullptr;
    if (cookie) *cookie = nullptr;
    // Host descriptions stay big-endian and are read through the host's accessors, so there is no
    // order to change around the queries.
    struct Item {
        OSType id;
        void** out;
        UInt32* size;
    } const items[] = {
        {kVYSoundDescStoredStreamDescription, reinterpret_cast<void**>(format), formatSize},
        {kVYSoundDescChannelLayout, reinterpret_cast<void**>(layout), layoutSize},
        {kVYSoundDescCodecMagicCookie, cookie, cookieSize},
    };
    // Indexed like items; an entry stays null and 0 when the caller did not ask for that item.
    Ptr made[3] = {};
    UInt32 sizes[3] = {};
    VYStatus err = kErrNone;
    for (int i = 0; i < 3 && err == kErrNone; ++i) {
        if (!items[i].out) continue;
        err = VYSoundDescriptionGetPropertyInfo(description, kSoundDescriptionPropertyClass, items[i].id, &sizes[i],
                                                nullptr);
        if (err != kErrNone) break;
        // At least one byte is requested, so an empty property still gives a block and a null
        // result can only mean lack of memory.
        made[i] = NewPtr(static_cast<Size>(sizes[i] ? sizes[i] : 1));
        if (!made[i]) {
            err = kErrMemFull;
            break;
        }
        // The size is passed in as the block's capacity and replaced by what the call reports.
        err = VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass, items[i].id, sizes[i],
                                            made[i], &sizes[i]);
    }
    // An AC-3 cookie kept behind its 'frma' atom: the payload of the atom after it.
    if (err == kErrNone && made[2] && sizes[2] >= 12 + 8) {
        const auto* c = reinterpret_cast<const uint8_t*>(made[2]);
        // Bytes 0 to 11 are the 'frma' atom, 12 to 19 the next atom's size and type, and its
        // payload starts at 20; this is why at least 20 bytes are needed above.
        const UInt32 next = LoadBE32(c + 12);
        if (LoadBE32(c) == 12 && LoadBE32(c + 4) == FourCC("frma") && LoadBE32(c + 8) == FourCC("ac-3") &&
            next >= 8 && next <= sizes[2] - 12) {
            const UInt32 n = next - 8;
            // memmove, because source and target overlap once the payload is longer than 20 bytes.
            // The block keeps its allocated length; only the reported size shrinks.
            std::memmove(made[2], c + 20, n);
            sizes[2] = n;
        }
    }
    if (err != kErrNone) {
        for (Ptr p : made) DisposePtr(p);
        return err;
    }
    for (int i = 0; i < 3; ++i) {
        if (!items[i].out) continue;
        *items[i].out = made[i];
        if (items[i].size) *items[i].size = sizes[i];
    }
    return kErrNone;
}

VYStatus AMRUtilsSetDataRateInAudioCodecSettings(OSType, BKArrayRef settings, SInt32 bitRate) {
    // The rate must equal an available value exactly; there is no rounding to the nearest one.
    if (BKMutableDictionaryRef p = CodecParameter(settings, BitRate())) ACUSetParamValueAsInteger(p, bitRate);
    return kErrNone;
}

SInt32 AACUtilsGetDataRateFromAudioCodecSettings(OSType, BKArrayRef settings) {
    BKStringRef s = ACUGetParamValueAsBKString(CodecParameter(settings, BitRate()));
    char text[32] = {};
    if (!s || !BKStringGetCString(s, text, sizeof text, kBKStringEncodingASCII)) return 0;
    // Undoes the scaling of KbitString, so a rate set as 44500 reads back as 44000. Text that does
    // not start with a number gives 0.
    return static_cast<SInt32>(std::strtol(text, nullptr, 10) * 1000);
}

VYStatus AACUtilsSetDataRateInAudioCodecSettings(OSType, BKArrayRef settings, SInt32 bitRate) {
    BKStringRef s = KbitString(bitRate);
    SetString(settings, BitRate(), s);
    if (s) BKRelease(s);
    return kErrNone;
}

// Each parameter is set on its own, so one that is missing or has no matching value does not stop
// the others, and the status does not tell which were changed.
VYStatus AACUtilsUpdateAudioCodecSettings(OSType format, BKArrayRef settings, SInt32, Boolean setChannels,
                                       SInt32 targetFormatFlag, SInt32 bitRate, SInt32 channels, SInt32 quality) {
    AACUtilsSetDataRateInAudioCodecSettings(format, settings, bitRate);
    SetString(settings, Quality(), AACUtilsDecodeEncodingQuality(quality));
    // Chosen by position, not by text: the list under "Target Format" must keep its order for the
    // flag to mean the same.
    ACUSetParamValueIndex(CodecParameter(settings, TargetFormat()), targetFormatFlag > 0 ? 1 : 0);
    if (setChannels) SetString(settings, ChannelConfiguration(), AACUtilsDecodeChannelConfiguration(channels));
    return kErrNone;
}

VYStatus QCelpUtilsSetDataRateInAudioCodecSettings(OSType, BKArrayRef, SInt32) { return kErrNone; }

Component AMRUtilsGetPreferredCodecInfo(OSType* type, OSType* manufacturer) {
    // Zero for the manufacturer matches any maker.
    ComponentDescription looking{FourCC("scom"), FourCC("samr"), 0, 0, 0};
    Component c = FindNextComponent(nullptr, &looking);
    // Both outputs are constants, written even when the search found nothing, so only the returned
    // component tells whether a codec is present.
    if (type) *type = FourCC("samr");
    if (manufacturer) *manufacturer = FourCC("brnk");
    return c;
}

BKStringRef AACUtilsDecodeEncodingQuality(SInt32 quality) {
    switch (quality) {
        case 0:
        case 32:
            return Good();
        case 64:
            return Better();
        case 96:
        case 127:
            return Best();
        default:
            return nullptr;
    }
}

BKStringRef AACUtilsDecodeChannelConfiguration(SInt32 channels) {
    switch (channels) {
        case 1:
            return Mono();
        case 2:
            return Stereo();
        case 4:
            return Quadraphonic();
        default:
            return nullptr;
    }
}

SInt32 VYAACSampleRateEnumToValue(SInt32 index) {
    return index >= 0 && index < kAACSampleRateCount ? kSampleRates[index] : 0;
}

SInt32 VYAACBitRateEnumToValue(SInt32 index) { return index >= 0 && index < kAACBitRateCount ? kBitRates[index] : 0; }

SInt32 VYAACSampleRateValueToEnum(SInt32 rate) { return IndexOf(kSampleRates, rate); }

// Scales bit/s to the table's kbit/s first: 130000 becomes 130 and gives index 14 (128), while
// 321000 becomes 321, beyond the last entry, and gives 0.
SInt32 VYAACBitRateValueToEnum(SInt32 bitRate) { return IndexOf(kBitRates, bitRate / 1000); }

const AACSampleRateInfo* rAACSampleRateInfoForBitRateEnum(SInt32 bitRateIndex, SInt32 channels) {
    const AACSampleRateInfo* table = channels == 1 ? kMono : kStereo;
    // An index outside the table falls back to row 0, so the result is never null; it points into
    // a constant table and is not to be freed.
    return &table[bitRateIndex >= 0 && bitRateIndex < kAACBitRateCount ? bitRateIndex : 0];
}

// Limits the requested rate to the range of the row. For 128000 bit/s in stereo the range is index
// 8 to 10: a request of 22050 (index 6) is raised to 32000, 44100 (index 9) stays, and 96000
// (index 13) is lowered to 48000.
UnsignedFixed getPreferredOutputRate(SInt32 bitRate, SInt32 channels, double requestedRate) {
    // Converting a double outside the SInt32 range is undefined, so such requests, and NaN, which
    // fails both comparisons, become 0 and end at the lowest preferred rate.
    const double whole = requestedRate >= 0 && requestedRate < 2147483648.0 ? requestedRate : 0;
    const SInt32 r = VYAACSampleRateValueToEnum(static_cast<SInt32>(whole));
    const AACSampleRateInfo* row = rAACSampleRateInfoForBitRateEnum(VYAACBitRateValueToEnum(bitRate), channels);
    const SInt32 index = r < row->highestPreferred ? std::max(r, row->lowestPreferred) : row->highestPreferred;
    // The shift fits 32 bits because no row prefers an index above 10: 48000 is below 65536,
    // whereas 88200 would not fit. Keep that in mind when changing the rows.
    return static_cast<UnsignedFixed>(VYAACSampleRateEnumToValue(index)) << 16;
}
