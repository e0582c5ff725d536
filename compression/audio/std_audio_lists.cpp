// The lists the standard audio compression component offers: the output formats with their
// names, the linear-PCM depths, the value-range filter, format names and the most or least
// compatible variant of a compressed description.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "compression/audio/std_audio_internal.h"
#include "host/bedrock/bkstring.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/sound_glue.h"
#include "host/sound/audio_description_helpers.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"

namespace stdaudio {

namespace {

// Copies out whole 32-bit words and drops trailing bytes: 10 bytes give 2 words. An absent object
// and an empty one both come back as an empty vector, so callers test the optional first where "no
// restriction" must differ from "nothing allowed".
std::vector<UInt32> Words(const Bytes& b) {
    std::vector<UInt32> v;
    if (!b) return v;
    v.resize(b->size() / 4);
    if (!v.empty()) std::memcpy(v.data(), b->data(), v.size() * 4);
    return v;
}

// The result is always a present object, even for an empty vector, so a list that was built and
// came out empty stays distinct from one that was not built.
Bytes FromWords(const std::vector<UInt32>& v) {
    std::vector<uint8_t> b(v.size() * 4);
    if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

bool Contains(const std::vector<UInt32>& v, UInt32 x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

// Only the format ID is filled in for the query. When the service fails or gives no name, the four
// characters become the string. Either way the caller owns one reference.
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

// The names array and the format list are parallel: name i belongs to format i. Both are dropped
// before anything can fail and the format list is stored last, so an error return leaves neither
// behind.
VYStatus BuildAvailableFormatList(StdAudioGlobals* g) {
    g->availableFormats.reset();
    if (g->availableFormatNames) BKRelease(g->availableFormatNames);
    g->availableFormatNames = nullptr;
    // Linear PCM is seeded by hand, which is why the loop below skips it when the service reports
    // it too; otherwise it would be listed twice.
    std::vector<UInt32> formats{kSonorelFormatLinearPCM};
    UInt32 size = 0;
    if (VYStatus err = AudioFormatGetPropertyInfo(kSonorelFormatProperty_EncodeFormatIDs, 0, nullptr, &size))
        return SonorelErrToOrvaneErr(err);
    std::vector<UInt32> ids(size / 4);
    size = static_cast<UInt32>(ids.size() * 4);
    if (VYStatus err = AudioFormatGetProperty(kSonorelFormatProperty_EncodeFormatIDs, 0, nullptr, &size, ids.data()))
        return SonorelErrToOrvaneErr(err);
    // The read may return fewer bytes than the size query announced, so the vector is cut to what
    // was written before anyone walks it.
    ids.resize(size / 4);
    const ComponentDescription mp2{kAudioEncoderComponentType, FourCC(".mp2"), kVistrelManufacturer, 0, 0};
    const bool mp2Installed = FindNextComponent(nullptr, &mp2) != nullptr;
    for (UInt32 id : ids) {
        if (id == kSonorelFormatLinearPCM || (id == FourCC(".mp2") && mp2Installed)) continue;
        // Unless variable bit rate is allowed, each remaining format is asked about separately,
        // and one failing query ends the whole build rather than dropping just that format.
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
        // Walking from the end keeps the indices still to be visited valid after an erase. Linear
        // PCM gets no exemption: a restriction that omits it removes it.
        for (size_t i = formats.size(); i-- > 0;)
            if (!Contains(allowed, formats[i])) formats.erase(formats.begin() + static_cast<ptrdiff_t>(i));
    }
    std::vector<BKStringRef> names;
    // Names are fetched only now, after the restriction, so that names and formats have the same
    // length and order going into the sort.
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
    // These releases give up the references CopyFormatName handed over. They come before the null
    // check so that the names are released when the array could not be created too.
    for (BKStringRef n : names)
        BKRelease(n);
    if (!g->availableFormatNames) return kErrMemFull;
    g->availableFormats = FromWords(formats);
    return kErrNone;
}

// For a format other than linear PCM both lists stay absent and the call succeeds. For linear PCM
// both are stored even when the result is an error, so a caller can still read what is available
// after kErrNoApplicableDepth.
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
    // Narrows by sample kind: 64 is never applicable to integer output, nor 8, 16 or 24 to float.
    // With a restriction of {16, 32} and float output, available is {16, 32} and applicable is
    // {32}; with {16} alone, applicable is empty.
    for (UInt32 b : isFloat ? std::vector<UInt32>{32, 64} : std::vector<UInt32>{8, 16, 24, 32})
        if (Contains(available, b)) applicable.push_back(b);
    g->availableBits = FromWords(available);
    g->applicableBits = FromWords(applicable);
    return applicable.empty() ? kErrNoApplicableDepth : kErrNone;
}

// Results are appended and `out` is never cleared, so callers pass an empty vector for a fresh
// list. A null filter copies every range, while a non-null filter with no entries lets nothing
// through. An empty input list is an error, not an empty result.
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
        // `low` is the part of the range not yet covered, and it only moves up, so the filter must
        // be in ascending order. Filtering 8000–48000 by 8000 and then 44100 gives both points;
        // with 44100 first, `low` would already be past 8000 and that entry would be skipped.
        Float64 low = a.mMinimum;
        for (size_t j = 0; j < filters && low <= a.mMaximum; ++j) {
            const SonorelValueRange& b = filter[j];
            if (b.mMaximum < low || b.mMinimum > a.mMaximum) continue;
            out->push_back({std::max(low, b.mMinimum), std::min(a.mMaximum, b.mMaximum)});
            if (b.mMaximum >= a.mMaximum) break;
            // Stepping just past the covered part keeps overlapping filter entries from yielding
            // the same rates twice: 8000–16000 and 12000–24000 against 8000–48000 give 8000–16000
            // and 16000.01–24000.
            low = b.mMaximum + 0.01;
        }
    }
    return kErrNone;
}

// ---- Sample rates ----

namespace {

// Candidates for the rate RateIsValid suggests; they are not added to the rate lists. Their
// ascending order decides ties there.
constexpr Float64 kBuiltInRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000,
                                     44100, 48000, 64000, 88200, 96000, 192000};

std::vector<SonorelValueRange> Ranges(const Bytes& b) {
    std::vector<SonorelValueRange> v;
    if (!b) return v;
    v.resize(b->size() / sizeof(SonorelValueRange));
    if (!v.empty()) std::memcpy(v.data(), b->data(), v.size() * sizeof(SonorelValueRange));
    return v;
}

Bytes FromRanges(const std::vector<SonorelValueRange>& v) {
    std::vector<uint8_t> b(v.size() * sizeof(SonorelValueRange));
    if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// The rates a converter's encoder codes; false when it tells none.
bool ConverterRates(SonorelConverterRef c, std::vector<SonorelValueRange>& out) {
    UInt32 size = 0;
    // A missing converter, a failed query and a size below one range all count as "tells none".
    if (!c || SonorelConverterGetPropertyInfo(c, kSonorelConverterApplicableEncodeSampleRates, &size, nullptr) != kErrNone ||
        size < sizeof(SonorelValueRange))
        return false;
    out.resize(size / sizeof(SonorelValueRange));
    size = static_cast<UInt32>(out.size() * sizeof(SonorelValueRange));
    // A failure here leaves `out` already resized with placeholder entries, so callers must go by
    // the result and not by whether `out` is empty.
    if (AudioConverterGetProperty(c, kSonorelConverterApplicableEncodeSampleRates, &size, out.data()) != kErrNone)
        return false;
    out.resize(size / sizeof(SonorelValueRange));
    return !out.empty();
}

}  // namespace

// Works in two stages. The format service's rates, cut by the client's restriction, become
// `available`; those are then cut by what a converter says it can encode to become `applicable`.
// Both start as present but empty lists, and an error in the second stage leaves `available`
// filled and `applicable` empty.
VYStatus BuildRateLists(StdAudioGlobals* g, Bytes* available, Bytes* applicable,
                        const AudioStreamBasicDescription* description) {
    if (!applicable) return kErrParam;
    Bytes scratch;
    if (!available) available = &scratch;
    *available = std::vector<uint8_t>{};
    *applicable = std::vector<uint8_t>{};
    const UInt32 format = description ? description->mFormatID : g->outDesc.mFormatID;
    // Points into g->encoderRates, so after the push_back below, which may move the elements, it
    // is taken afresh from back(). Failed statuses are kept along with the rates, so a format that
    // failed once is answered from the record the next time.
    const StdAudioGlobals::EncoderRates* asked = nullptr;
    for (const auto& e : g->encoderRates)
        if (e.format == format) asked = &e;
    if (!asked) {
        StdAudioGlobals::EncoderRates e{format, kErrNone, kErrNone, {}};
        UInt32 size = 0;
        e.sized = AudioFormatGetPropertyInfo(kSonorelFormatProperty_AvailableEncodeSampleRates, sizeof format, &format,
                                             &size);
        if (e.sized == kErrNone) {
            e.rates.resize(size / sizeof(SonorelValueRange));
            size = static_cast<UInt32>(e.rates.size() * sizeof(SonorelValueRange));
            e.read = AudioFormatGetProperty(kSonorelFormatProperty_AvailableEncodeSampleRates, sizeof format, &format,
                                            &size, e.rates.data());
            // The smaller of the two counts is used so that a larger returned size cannot grow the
            // vector with entries nobody wrote.
            e.rates.resize(std::min<size_t>(e.rates.size(), size / sizeof(SonorelValueRange)));
        }
        g->encoderRates.push_back(std::move(e));
        asked = &g->encoderRates.back();
    }
    std::vector<SonorelValueRange> rates;
    // This one status is passed on as it is. Any other failure of the size query is not an error:
    // a broad range of 1.5–65535 stands in for the rates.
    if (asked->sized == kErrExpressionKind) return asked->sized;
    if (asked->sized != kErrNone) {
        rates = {{1.5, 65535.0}};
    } else {
        if (asked->read) return SonorelErrToOrvaneErr(asked->read);
        rates = asked->rates;
        // A single 0–0 range is taken as "no limit" and widened; left alone, it would intersect to
        // nothing with any real rate.
        if (rates.size() == 1 && rates[0].mMinimum == 0 && rates[0].mMaximum == 0) rates = {{0, 1e19}};
    }
    // No rates is a success with both lists empty. It has to be caught here because
    // FilterValueRangeList answers an empty input with kErrParam.
    if (rates.empty()) return kErrNone;
    std::vector<SonorelValueRange> allowed;
    const std::vector<SonorelValueRange> restriction = Ranges(g->clientRestrictedRates);
    if (VYStatus err = FilterValueRangeList(rates.data(), rates.size() * sizeof(SonorelValueRange),
                                            g->clientRestrictedRates ? restriction.data() : nullptr,
                                            restriction.size() * sizeof(SonorelValueRange), &allowed))
        return err;
    *available = FromRanges(allowed);
    // What the converter codes from the source.
    SonorelConverterRef converter = g->outConverter, temporary = nullptr;
    std::vector<SonorelValueRange> coded, fit;
    bool told = false;
    const CodedRates* known = nullptr;
    // A remembered answer counts only if the description matches byte for byte and the source rate
    // is the same, since the temporary converter was opened from that rate.
    if (description)
        for (const CodedRates& c : g->codedRates)
            if (std::memcmp(&c.description, description, sizeof *description) == 0 &&
                c.sourceRate == g->inDesc.mSampleRate)
                known = &c;
    if (known) {
        told = known->told;
        coded = known->rates;
    } else if (description) {
        AudioStreamBasicDescription from{};
        // The source side takes the description's own channel count, so the temporary converter is
        // not asked to change the number of channels.
        if (VYStatus err = StreamBasicDescriptionSetCanonical(&from, g->inDesc.mSampleRate, description->mChannelsPerFrame))
            return err;
        AudioStreamBasicDescription to = *description;
        // The description's rate may be the very thing the encoder refuses, and RateIsValid needs
        // an answer for just such rates. The second attempt therefore leaves the rate at 0, and
        // only its failure is reported.
        if (AudioConverterNew(&from, &to, &temporary) != kErrNone) {
            to.mSampleRate = 0;
            if (VYStatus err = AudioConverterNew(&from, &to, &temporary)) return SonorelErrToOrvaneErr(err);
        }
        told = ConverterRates(temporary, coded);
        AudioConverterDispose(temporary);
        // Keeps at most eight answers, dropping the oldest first.
        if (g->codedRates.size() >= 8) g->codedRates.erase(g->codedRates.begin());
        g->codedRates.push_back({*description, g->inDesc.mSampleRate, told, coded});
    } else if (g->outConverterRates) {
        told = g->outConverterRates->told;
        coded = g->outConverterRates->rates;
    } else {
        told = ConverterRates(converter, coded);
        // Without a converter the empty answer is not remembered, so a later call asks again once
        // there is one.
        if (converter) g->outConverterRates = CodedRates{g->outDesc, g->inDesc.mSampleRate, told, coded};
    }
    // When the converter tells nothing, everything available counts as applicable. Otherwise
    // 8000–48000 available and 44100 and 48000 coded give the two points 44100–44100 and
    // 48000–48000.
    if (!allowed.empty() && told) {
        FilterValueRangeList(allowed.data(), allowed.size() * sizeof(SonorelValueRange), coded.data(),
                             coded.size() * sizeof(SonorelValueRange), &fit);
        *applicable = FromRanges(fit);
    } else {
        *applicable = *available;
    }
    return kErrNone;
}

// If the lists cannot be built, the answer is false and *rate is left untouched, so a caller that
// reads it must have set it beforehand.
bool RateIsValid(StdAudioGlobals* g, const AudioStreamBasicDescription& description, Float64* rate) {
    Bytes applicable;
    if (BuildRateLists(g, nullptr, &applicable, &description) != kErrNone) return false;
    const std::vector<SonorelValueRange> ranges = Ranges(applicable);
    // Both ends are inclusive, which is what lets single-rate ranges such as 44100–44100 match.
    auto inside = [&](Float64 r) {
        return std::any_of(ranges.begin(), ranges.end(),
                           [&](const SonorelValueRange& v) { return r >= v.mMinimum && r <= v.mMaximum; });
    };
    if (inside(description.mSampleRate)) {
        if (rate) *rate = description.mSampleRate;
        return true;
    }
    if (rate) {
        Float64 best = 0.0;
        double distance = INFINITY;
        // The strict comparison leaves ties with the lower rate: 46050 lies 1950 from both 44100
        // and 48000, and 44100 is kept. With 8000–48000 applicable, 50000 gets 48000, because
        // 64000 is not inside.
        for (Float64 r : kBuiltInRates)
            if (inside(r) && std::fabs(r - description.mSampleRate) < distance) {
                distance = std::fabs(r - description.mSampleRate);
                best = r;
            }
        *rate = best;
    }
    return false;
}

// ---- Channel layouts ----

namespace {

// The low 16 bits of each tag are its channel count, which TagChannels reads. The order carries
// over into the lists built from this table, and ChannelLayoutIsValid suggests the first tag with
// the right count, so 0x00650002 comes before the other two-channel tags.
constexpr AudioChannelLayoutTag kAllLayoutTags[] = {
    0x00640001, 0x00650002, 0x00660002, 0x00670002, 0x00680002, 0x00690002, 0x006A0002, 0x00850003, 0x00710003,
    0x00720003, 0x00830003, 0x00860004, 0x00880004, 0x006B0004, 0x006C0004, 0x00730004, 0x00740004, 0x00840004,
    0x00870005, 0x00890005, 0x008A0005, 0x006D0005, 0x00750005, 0x00760005, 0x00770005, 0x00780005, 0x00790006,
    0x007A0006, 0x007B0006, 0x007C0006, 0x006E0006, 0x008B0006, 0x008D0006, 0x007D0007, 0x008E0007, 0x008C0007,
    0x008F0007, 0x007E0008, 0x007F0008, 0x00800008, 0x00810008, 0x00820008, 0x006F0008, 0x00900008, 0x00700008,
    0x00910010, 0x00920015};
static_assert(std::size(kAllLayoutTags) == 47);
constexpr AudioChannelLayoutTag kDiscreteInOrder = 0x00930000;

// Compares the high half only, so the count-less 0x00930000 and a six-channel 0x00930006 are both
// discrete.
bool IsDiscrete(AudioChannelLayoutTag t) {
    return (t & 0xFFFF0000) == kDiscreteInOrder;
}

UInt32 TagChannels(AudioChannelLayoutTag t) {
    return t & 0xFFFF;
}

VYStatus LayoutChannels(const std::vector<uint8_t>& layout, UInt32* channels) {
    UInt32 size = sizeof *channels;
    return SonorelErrToOrvaneErr(AudioFormatGetProperty(kSonorelFormatProperty_NumberOfChannelsForLayout,
                                                        static_cast<UInt32>(layout.size()), layout.data(), &size,
                                                        channels));
}

// The tag a layout is (0xFFFFFFFF when the service knows none).
AudioChannelLayoutTag TagOf(const std::vector<uint8_t>& layout) {
    AudioChannelLayoutTag tag = 0;
    UInt32 size = sizeof tag;
    if (AudioFormatGetProperty(kSonorelFormatProperty_TagForChannelLayout, static_cast<UInt32>(layout.size()),
                               layout.data(), &size, &tag) != kErrNone)
        return 0xFFFFFFFF;
    return tag;
}

// Different bytes can still describe the same layout, hence the comparison by tag. Two layouts the
// service has no tag for are not equivalent unless their bytes match, although TagOf gives the
// same value for both.
bool Equivalent(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a == b) return true;
    const AudioChannelLayoutTag ta = TagOf(a), tb = TagOf(b);
    return ta != 0xFFFFFFFF && ta == tb;
}

}  // namespace

// Candidates come from the encoder's own layout tags, else from the built-in table by the
// encoder's channel counts, else mono and stereo. The client's restriction, the extra discrete and
// 0 entries and the source's channel count are then applied in that order. Both lists are filled
// only at the end, so an error leaves them empty.
VYStatus BuildLayoutLists(StdAudioGlobals* g, Bytes* available, Bytes* applicable, OSType format) {
    if (!applicable) return kErrParam;
    Bytes scratch;
    if (!available) available = &scratch;
    *available = std::vector<uint8_t>{};
    *applicable = std::vector<uint8_t>{};
    AudioStreamBasicDescription d{};
    d.mFormatID = format ? format : g->outDesc.mFormatID;
    std::vector<UInt32> tags, counts;
    bool fromEncoder = false, anyCount = false;
    UInt32 size = 0;
    if (AudioFormatGetPropertyInfo(kSonorelFormatProperty_AvailableEncodeChannelLayoutTags, sizeof d, &d, &size) ==
            kErrNone &&
        size >= 4) {
        tags.resize(size / 4);
        size = static_cast<UInt32>(tags.size() * 4);
        if (VYStatus err =
                AudioFormatGetProperty(kSonorelFormatProperty_AvailableEncodeChannelLayoutTags, sizeof d, &d, &size, tags.data()))
            return SonorelErrToOrvaneErr(err);
        tags.resize(size / 4);
        // Tags named by the encoder are taken as complete: this flag keeps the discrete and 0
        // entries below from being added to them.
        fromEncoder = true;
    } else if (AudioFormatGetPropertyInfo(kSonorelFormatProperty_AvailableEncodeNumberChannels, sizeof d, &d, &size) !=
               kErrNone) {
        counts = {1, 2};
        tags = {0x00640001, 0x00650002};
    } else {
        counts.resize(size / 4);
        size = static_cast<UInt32>(counts.size() * 4);
        if (VYStatus err =
                AudioFormatGetProperty(kSonorelFormatProperty_AvailableEncodeNumberChannels, sizeof d, &d, &size, counts.data()))
            return SonorelErrToOrvaneErr(err);
        counts.resize(size / 4);
        // A lone count of 0xFFFFFFFF stands for any number of channels, so the whole table
        // qualifies.
        anyCount = counts.size() == 1 && counts[0] == 0xFFFFFFFF;
        for (AudioChannelLayoutTag t : kAllLayoutTags)
            if (anyCount || Contains(counts, TagChannels(t))) tags.push_back(t);
    }
    bool zeroAllowed = true;
    AudioChannelLayoutTag discrete = 0;
    bool namesDiscrete = false;
    if (g->clientRestrictedLayoutTags) {
        const std::vector<UInt32> allowed = Words(g->clientRestrictedLayoutTags);
        std::erase_if(tags, [&](UInt32 t) { return !Contains(allowed, t); });
        zeroAllowed = Contains(allowed, 0);
        for (UInt32 t : allowed)
            if (IsDiscrete(t)) {
                discrete = t;
                namesDiscrete = true;
                break;
            }
    }
    UInt32 zeroChannels = 0;
    if (!fromEncoder) {
        // The count-less discrete tag is offered when nothing is restricted or when the first
        // discrete tag in the restriction is that one. A restriction to 0x00930006 instead adds
        // that tag only if the encoder takes six channels.
        if (!g->clientRestrictedLayoutTags || (namesDiscrete && discrete == kDiscreteInOrder)) {
            tags.insert(tags.begin(), kDiscreteInOrder);
        } else if (namesDiscrete && TagChannels(discrete) > 0 && (anyCount || Contains(counts, TagChannels(discrete)))) {
            tags.insert(tags.begin(), kDiscreteInOrder | TagChannels(discrete));
        }
        // Tag 0 stands for a layout in its own right: the source's, or the output's while no
        // source description has been chosen.
        const Bytes& own = g->inChannelLayout ? g->inChannelLayout : !g->inDescChosen ? g->outChannelLayout : Bytes{};
        if (zeroAllowed && own) {
            if (VYStatus err = LayoutChannels(*own, &zeroChannels)) return err;
            if (anyCount || Contains(counts, zeroChannels)) {
                const AudioChannelLayoutTag t = TagOf(*own);
                // The 0 entry is needed only when no listed tag already describes that layout.
                // Being inserted last, it ends up ahead of the discrete tag.
                if (t == 0xFFFFFFFF || tags.empty() || !Contains(tags, t)) tags.insert(tags.begin(), 0);
            }
        }
    }
    *available = FromWords(tags);
    // What the source can fill: a mono source counts as two channels.
    const UInt32 limit = std::max<UInt32>(g->inDesc.mChannelsPerFrame, 2);
    std::vector<UInt32> fit;
    for (UInt32 t : tags)
        if (IsDiscrete(t) || (t == 0 ? zeroChannels <= limit : TagChannels(t) <= limit)) fit.push_back(t);
    *applicable = FromWords(fit);
    return kErrNone;
}

// First tries to accept the layout, then looks for a replacement. `suggested` and `channels` are
// written only when the layout is turned down; they stay untouched when it is accepted or when the
// lists cannot be built.
bool ChannelLayoutIsValid(StdAudioGlobals* g, const AudioStreamBasicDescription& description,
                          const std::vector<uint8_t>* layout, std::vector<uint8_t>* suggested, UInt32* channels) {
    Bytes applicable;
    if (BuildLayoutLists(g, nullptr, &applicable, description.mFormatID) != kErrNone) return false;
    const std::vector<UInt32> tags = Words(applicable);
    UInt32 count = 0;
    if (layout && LayoutChannels(*layout, &count) == kErrNone && count == description.mChannelsPerFrame) {
        const AudioChannelLayoutTag t = TagOf(*layout);
        // The count-less discrete tag in the list admits a discrete layout of any size; its count
        // was already checked against the description above.
        if (Contains(tags, t) || (IsDiscrete(t) && Contains(tags, kDiscreteInOrder))) return true;
        // Tag 0 admits a layout equivalent to the source's. With neither a source layout nor a
        // chosen source description there is nothing to compare with, so a matching channel count
        // is enough.
        if (Contains(tags, 0) && ((g->inChannelLayout && Equivalent(*g->inChannelLayout, *layout)) ||
                                  (!g->inChannelLayout && !g->inDescChosen)))
            return true;
    }
    AudioChannelLayoutTag pick = 0;
    UInt32 pickChannels = 0;
    bool found = false;
    // An exact channel count wins, in list order, before any nearest match is considered.
    for (UInt32 t : tags)
        if (TagChannels(t) == description.mChannelsPerFrame) {
            pick = t;
            pickChannels = description.mChannelsPerFrame;
            found = true;
            break;
        }
    if (!found && !tags.empty()) {
        auto distance = [&](UInt32 t) {
            return std::abs(static_cast<long>(TagChannels(t)) - static_cast<long>(description.mChannelsPerFrame));
        };
        pick = tags[0];
        // Takes the nearest channel count, and on a tie moves off a discrete pick. For 4 channels
        // and the tags 0x00930000, 0x00640001 and 0x00650002 the distances are 4, 3 and 2, so
        // stereo is picked. The signed casts in `distance` keep a smaller count from wrapping.
        for (UInt32 t : tags)
            if (distance(t) < distance(pick) || (distance(t) == distance(pick) && IsDiscrete(pick))) pick = t;
        pickChannels = TagChannels(pick);
    }
    if (suggested) {
        // The layout is zeroed before the tag is copied to its start, so it is described by its
        // tag alone.
        suggested->assign(SonorelChannelLayoutSize(1), 0);
        std::memcpy(suggested->data(), &pick, sizeof pick);
    }
    if (channels) *channels = pickChannels;
    return false;
}

// The outputs are first set to the input description and tag 0, so when the format list is
// missing, empty or unreadable the call still succeeds and returns the description unchanged.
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
    // The service's list runs from richest to most compatible, so the last entry is the most
    // compatible. The index comes from the size actually read: with room for 3 items and 2
    // returned, it picks entry 1 and not the unwritten entry 2.
    const SonorelFormatListItem& pick = most ? items[size / sizeof(SonorelFormatListItem) - 1] : items[0];
    *out = pick.mASBD;
    *tag = pick.mChannelLayoutTag;
    return kErrNone;
}

}  // namespace stdaudio
