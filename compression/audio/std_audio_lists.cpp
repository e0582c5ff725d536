// The lists the standard audio compression component offers: the output formats with their
// names, the linear-PCM depths, the value-range filter, format names and the most or least
// compatible variant of a compressed description.
#include <algorithm>
#include <cstring>

#include "compression/audio/std_audio_internal.h"
#include "host/bedrock/bkstring.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/sound_glue.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"

namespace stdaudio {

namespace {

std::vector<UInt32> Words(const Bytes& b) {
    std::vector<UInt32> v;
    if (!b) return v;
    v.resize(b->size() / 4);
    if (!v.empty()) std::memcpy(v.data(), b->data(), v.size() * 4);
    return v;
}

Bytes FromWords(const std::vector<UInt32>& v) {
    std::vector<uint8_t> b(v.size() * 4);
    if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

bool Contains(const std::vector<UInt32>& v, UInt32 x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

BKStringRef CopyFormatName(OSType format) {
    AudioStreamBasicDescription d{};
    d.mFormatID = format;
    BKStringRef name = nullptr;
    UInt32 size = sizeof name;
    if (AudioFormatGetProperty(kSonorelFormatProperty_FormatName, sizeof d, &d, &size, &name) == kErrNone && name)
        return name;
    const std::string code = FourCCString(format);
    return BKStringCreateWithCString(nullptr, code.c_str(), kBKStringEncodingUTF8);
}

VYStatus BuildAvailableFormatList(StdAudioGlobals* g) {
    g->availableFormats.reset();
    if (g->availableFormatNames) BKRelease(g->availableFormatNames);
    g->availableFormatNames = nullptr;
    std::vector<UInt32> formats{kSonorelFormatLinearPCM};
    UInt32 size = 0;
    if (VYStatus err = AudioFormatGetPropertyInfo(kSonorelFormatProperty_EncodeFormatIDs, 0, nullptr, &size))
        return SonorelErrToOrvaneErr(err);
    std::vector<UInt32> ids(size / 4);
    size = static_cast<UInt32>(ids.size() * 4);
    if (VYStatus err = AudioFormatGetProperty(kSonorelFormatProperty_EncodeFormatIDs, 0, nullptr, &size, ids.data()))
        return SonorelErrToOrvaneErr(err);
    ids.resize(size / 4);
    const ComponentDescription mp2{kAudioEncoderComponentType, FourCC(".mp2"), kVistrelManufacturer, 0, 0};
    const bool mp2Installed = FindNextComponent(nullptr, &mp2) != nullptr;
    for (UInt32 id : ids) {
        if (id == kSonorelFormatLinearPCM || (id == FourCC(".mp2") && mp2Installed)) continue;
        if (!g->allowVBR) {
            AudioStreamBasicDescription d{};
            d.mFormatID = id;
            UInt32 vbr = 0, n = sizeof vbr;
            if (VYStatus err = AudioFormatGetProperty(kSonorelFormatProperty_FormatIsVBR, sizeof d, &d, &n, &vbr))
                return SonorelErrToOrvaneErr(err);
            if (vbr) continue;
        }
        formats.push_back(id);
    }
    if (g->clientRestrictedFormats) {
        const std::vector<UInt32> allowed = Words(g->clientRestrictedFormats);
        for (size_t i = formats.size(); i-- > 0;)
            if (!Contains(allowed, formats[i])) formats.erase(formats.begin() + static_cast<ptrdiff_t>(i));
    }
    std::vector<BKStringRef> names;
    for (UInt32 id : formats)
        names.push_back(CopyFormatName(id));
    // In order of name after a kept-first 'lpcm': an exchange sort, names and IDs moving together.
    const size_t first = !formats.empty() && formats[0] == kSonorelFormatLinearPCM ? 1 : 0;
    for (size_t i = first; i < formats.size(); ++i)
        for (size_t j = i + 1; j < formats.size(); ++j)
            if (BKStringCompare(names[j], names[i], 0) < 0) {
                std::swap(names[i], names[j]);
                std::swap(formats[i], formats[j]);
            }
    g->availableFormatNames =
        BKArrayCreate(nullptr, reinterpret_cast<const BKTypeRef*>(names.data()), static_cast<BKIndex>(names.size()));
    for (BKStringRef n : names)
        BKRelease(n);
    if (!g->availableFormatNames) return kErrMemFull;
    g->availableFormats = FromWords(formats);
    return kErrNone;
}

VYStatus BuildBitDepthLists(StdAudioGlobals* g) {
    g->availableBits.reset();
    g->applicableBits.reset();
    if (g->outDesc.mFormatID != kSonorelFormatLinearPCM) return kErrNone;
    std::vector<UInt32> available{8, 16, 24, 32, 64};
    if (g->clientRestrictedBits) {
        const std::vector<UInt32> allowed = Words(g->clientRestrictedBits);
        std::erase_if(available, [&](UInt32 b) { return !Contains(allowed, b); });
    }
    const bool isFloat = g->outDesc.mFormatFlags & kSonorelFormatFlagIsFloat;
    std::vector<UInt32> applicable;
    for (UInt32 b : isFloat ? std::vector<UInt32>{32, 64} : std::vector<UInt32>{8, 16, 24, 32})
        if (Contains(available, b)) applicable.push_back(b);
    g->availableBits = FromWords(available);
    g->applicableBits = FromWords(applicable);
    return applicable.empty() ? kErrNoApplicableDepth : kErrNone;
}

VYStatus FilterValueRangeList(const SonorelValueRange* ranges, size_t rangeBytes, const SonorelValueRange* filter,
                              size_t filterBytes, std::vector<SonorelValueRange>* out) {
    const size_t count = rangeBytes / sizeof(SonorelValueRange);
    if (!ranges || count == 0 || !out) return kErrParam;
    if (!filter) {
        out->insert(out->end(), ranges, ranges + count);
        return kErrNone;
    }
    const size_t filters = filterBytes / sizeof(SonorelValueRange);
    for (size_t i = 0; i < count; ++i) {
        const SonorelValueRange& a = ranges[i];
        Float64 low = a.mMinimum;
        for (size_t j = 0; j < filters && low <= a.mMaximum; ++j) {
            const SonorelValueRange& b = filter[j];
            if (b.mMaximum < low || b.mMinimum > a.mMaximum) continue;
            out->push_back({std::max(low, b.mMinimum), std::min(a.mMaximum, b.mMaximum)});
            if (b.mMaximum >= a.mMaximum) break;
            low = b.mMaximum + 0.01;
        }
    }
    return kErrNone;
}

VYStatus MostOrLeastCompatibleFormat(const AudioStreamBasicDescription* description, const void* cookie,
                                     UInt32 cookieSize, AudioStreamBasicDescription* out,
                                     AudioChannelLayoutTag* tag, bool most) {
    if (!description || !out || !tag) return kErrParam;
    *tag = 0;
    *out = *description;
    SonorelFormatInfo info{*description, cookie, cookieSize};
    UInt32 size = 0;
    if (AudioFormatGetPropertyInfo(kSonorelFormatProperty_FormatList, sizeof info, &info, &size) != kErrNone ||
        size < sizeof(SonorelFormatListItem))
        return kErrNone;
    std::vector<SonorelFormatListItem> items(size / sizeof(SonorelFormatListItem));
    size = static_cast<UInt32>(items.size() * sizeof(SonorelFormatListItem));
    if (AudioFormatGetProperty(kSonorelFormatProperty_FormatList, sizeof info, &info, &size, items.data()) != kErrNone ||
        size < sizeof(SonorelFormatListItem))
        return kErrNone;
    const SonorelFormatListItem& pick = most ? items[size / sizeof(SonorelFormatListItem) - 1] : items[0];
    *out = pick.mASBD;
    *tag = pick.mChannelLayoutTag;
    return kErrNone;
}

}  // namespace stdaudio
