// The standard audio compression component's chain: the source converter (to canonical float),
// the matrix mixer between channel counts and the output converter, built whole from the stored
// descriptions, cookies and layouts; the format switch; the mix matrix from the layouts; and the
// pull of SCAudioFillBuffer through the chain.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compression/audio/std_audio_internal.h"
#include "host/bedrock/bkarray.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/interfaces/sound_glue.h"
#include "host/sound/audio_description_helpers.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"

namespace stdaudio {

namespace {

// The largest slice the mixer renders in one call; a pull never asks it for more.
constexpr UInt32 kLargestMixerSlice = 1u << 16;

// Leaves the sample rate out on purpose of its caller: the chain build compares the rate
// separately, because a rate left to the codec is stored as 0 while its converter reports a real
// one.
bool SameShape(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
    return a.mFormatID == b.mFormatID && a.mFormatFlags == b.mFormatFlags && a.mBitsPerChannel == b.mBitsPerChannel &&
           a.mChannelsPerFrame == b.mChannelsPerFrame && a.mBytesPerPacket == b.mBytesPerPacket &&
           a.mFramesPerPacket == b.mFramesPerPacket && a.mBytesPerFrame == b.mBytesPerFrame;
}

// Compares every byte, rate and reserved field included, so a difference anywhere counts as a
// change and leads to a notification where this decides one.
bool SameBytes(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The pointer borrows the vector's storage and ends with it or with its next resize. Nothing is
// checked here; bytes that came from a client go through Usable before their fields are read.
const AudioChannelLayout* LayoutOf(const std::vector<uint8_t>& b) {
    return reinterpret_cast<const AudioChannelLayout*>(b.data());
}

UInt32 SizeOf(const std::vector<uint8_t>& b) {
    return static_cast<UInt32>(b.size());
}

// Whether a layout is well formed for its bytes (the host's validation).
bool Usable(const Bytes& layout) {
    // The length is tested first, so bytes shorter than a layout header never reach the host's
    // validation.
    return layout && layout->size() >= SonorelChannelLayoutSize(0) &&
           ValidateAudioChannelLayout(LayoutOf(*layout), SizeOf(*layout)) == kErrNone;
}

// A converter property of a size not known beforehand; none when it reports none.
Bytes ReadVariable(SonorelConverterRef c, UInt32 id) {
    UInt32 size = 0;
    // A missing converter, a failed query and a size of zero all come out as an absent value, so
    // callers need only one test.
    if (!c || SonorelConverterGetPropertyInfo(c, id, &size, nullptr) != kErrNone || size == 0) return std::nullopt;
    std::vector<uint8_t> b(size);
    if (AudioConverterGetProperty(c, id, &size, b.data()) != kErrNone) return std::nullopt;
    // The second call may write fewer bytes than were announced; the surplus is cut off so that
    // later comparisons don't see padding.
    b.resize(std::min<size_t>(size, b.size()));
    return b;
}

// Goes through ReadVariable for each property, so one the converter doesn't have prints nothing
// and the rest still appear.
void PrintConverterLayouts(SonorelConverterRef c, const char* label, const char* prefix) {
    if (!c) return;
    const std::string in = std::string(label) + " (InputLayout):", out = std::string(label) + " (OutputLayout):";
    if (Bytes l = ReadVariable(c, kSonorelConverterInputChannelLayout))
        PrintAudioChannelLayout(stderr, in.c_str(), prefix, LayoutOf(*l), SizeOf(*l));
    if (Bytes l = ReadVariable(c, kSonorelConverterOutputChannelLayout))
        PrintAudioChannelLayout(stderr, out.c_str(), prefix, LayoutOf(*l), SizeOf(*l));
    if (Bytes m = ReadVariable(c, kSonorelConverterChannelMap)) {
        std::fprintf(stderr, "%s%s (Map): { ", prefix, label);
        // The map is an array of 4-byte signed channel numbers; a remainder is ignored, so 10
        // bytes print two entries. The entries are copied out because the storage is plain bytes.
        const size_t n = m->size() / 4;
        for (size_t i = 0; i < n; ++i) {
            SInt32 v;
            std::memcpy(&v, m->data() + i * 4, 4);
            std::fprintf(stderr, "%ld%s", static_cast<long>(v), i + 1 < n ? ", " : "");
        }
        std::fprintf(stderr, " }\n");
    }
}

void PrintLayout(const char* label, const char* prefix, const Bytes& layout) {
    if (layout) PrintAudioChannelLayout(stderr, label, prefix, LayoutOf(*layout), SizeOf(*layout));
}

void PrintCookie(const char* label, const Bytes& cookie) {
    if (cookie) PrintMagicCookie(stderr, label, cookie->data(), SizeOf(*cookie));
}

// One channel description as a one-channel layout.
std::vector<uint8_t> SingleChannelLayout(const SonorelChannelDescription& d) {
    // The buffer is sized for exactly one description and zeroed, which leaves the header fields
    // not set below at 0. SetMixerVolumes uses this to ask for one matrix row at a time.
    std::vector<uint8_t> b(SonorelChannelLayoutSize(1), 0);
    auto* l = reinterpret_cast<AudioChannelLayout*>(b.data());
    l->mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelDescriptions;
    l->mNumberChannelDescriptions = 1;
    l->mChannelDescriptions[0] = d;
    return b;
}

// A layout of descriptions with these labels.
std::vector<uint8_t> LabelledLayout(const std::vector<UInt32>& labels) {
    const UInt32 n = static_cast<UInt32>(labels.size());
    std::vector<uint8_t> b(SonorelChannelLayoutSize(n), 0);
    auto* l = reinterpret_cast<AudioChannelLayout*>(b.data());
    l->mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelDescriptions;
    l->mNumberChannelDescriptions = n;
    // Only the label is filled in; the flags and coordinates of each description stay 0 from the
    // buffer's initial value.
    for (UInt32 i = 0; i < n; ++i)
        l->mChannelDescriptions[i].mChannelLabel = labels[i];
    return b;
}

// A 32-byte layout carrying only a tag.
std::vector<uint8_t> TagLayout(AudioChannelLayoutTag tag) {
    // Everything behind the tag stays zero, so the layout claims no descriptions although it has
    // room for one.
    std::vector<uint8_t> b(SonorelChannelLayoutSize(1), 0);
    std::memcpy(b.data(), &tag, sizeof tag);
    return b;
}

// The layout the mixer takes for a side that has none: mono, stereo, or a description a channel
// (the source's all centre; the output's left, right, then unlabelled).
std::vector<uint8_t> DefaultMixLayout(UInt32 channels, bool source) {
    if (channels == 1) return TagLayout(kSonorelChannelLayoutTag_Mono);
    if (channels == 2) return TagLayout(kSonorelChannelLayoutTag_Stereo);
    // For six channels a source gets six centres, and an output gets left, right and four
    // unknowns. Counts of 1 and 2 have been answered by their tags above.
    std::vector<UInt32> labels(channels, source ? kSonorelChannelLabel_Center : kSonorelChannelLabel_Unknown);
    if (!source) {
        labels[0] = kSonorelChannelLabel_Left;
        labels[1] = kSonorelChannelLabel_Right;
    }
    return LabelledLayout(labels);
}

VYStatus MixerProperty(ComponentInstance mixer, SonorelUnitPropertyID id, SonorelUnitScope scope, const void* data,
                       UInt32 size) {
    // The element is fixed at 0, which is enough because BuildMixer gives the unit a single bus on
    // each side.
    return SonorelUnitSetProperty(mixer, id, scope, 0, data, size);
}

// Declared ahead because BuildMixer has to store its address, while the body stands with the other
// callbacks of the pull.
VYStatus MixerInputProc(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                        AudioBufferList* ioData);

// Expects mixerInDesc to be filled in already. The output takes its rate from there and its
// channel count from outDesc, so the mixer changes only the number of channels and any rate change
// is left to the output converter. An error after the unit is opened leaves it in g->mixer, where
// the next build closes it.
VYStatus BuildMixer(StdAudioGlobals* g) {
    const ComponentDescription want{kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer, kVistrelManufacturer, 0, 0};
    Component found = FindNextComponent(nullptr, &want);
    if (!found) return kErrStateForbids;
    if (VYStatus err = StreamBasicDescriptionSetCanonical(&g->mixerOutDesc, g->mixerInDesc.mSampleRate,
                                                          g->outDesc.mChannelsPerFrame, false))
        return err;
    // The field is cleared on failure because the rest of the code takes a non-null mixer to mean
    // an open one.
    if (VYStatus err = OpenAComponent(found, &g->mixer)) {
        g->mixer = nullptr;
        return err;
    }
    // One bus on each side carries all the channels; the matrix works on the channels inside the
    // bus.
    const UInt32 one = 1;
    const SonorelUnitRenderCallbackRecord callback{MixerInputProc, g};
    if (VYStatus err = MixerProperty(g->mixer, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, &one, 4))
        return err;
    if (VYStatus err = MixerProperty(g->mixer, kSonorelUnitPropertyElementCount, kSonorelUnitScopeOutput, &one, 4))
        return err;
    if (VYStatus err = MixerProperty(g->mixer, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput,
                                     &g->mixerInDesc, sizeof g->mixerInDesc))
        return err;
    if (VYStatus err = MixerProperty(g->mixer, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput,
                                     &g->mixerOutDesc, sizeof g->mixerOutDesc))
        return err;
    // The unit takes its render callback on its input bus.
    if (VYStatus err = MixerProperty(g->mixer, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput,
                                     &callback, sizeof callback))
        return err;
    // mixerMaxFrames outlives the mixer: once a pull has raised it, a rebuilt mixer starts with
    // the larger slice.
    if (VYStatus err = MixerProperty(g->mixer, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal,
                                     &g->mixerMaxFrames, 4))
        return err;
    // Formats, callback and slice size are set before this call, and the volumes after it; the
    // pull keeps to the same order when it has to enlarge the slice.
    if (VYStatus err = SonorelUnitInitialize(g->mixer)) return err;
    if (VYStatus err = SetMixerVolumes(g)) return err;
    // A new mixer starts its timeline at 0; OutACInputDataProc advances it from there.
    g->mixerSampleTime = 0;
    return kErrNone;
}

// Rebuilds one list, queuing its ID when it changed.
void QueueIfChanged(StdAudioGlobals* g, const Bytes& before, const Bytes& after, OSType id) {
    if (!DataValuesAreEqual(before, after)) QueueNotification(g, id);
}

// The rate, depth and layout lists, each queued when it changed. Without an output converter the
// rates are those a converter from the source would code.
VYStatus RebuildLists(StdAudioGlobals* g) {
    // The old lists are copied first because the build writes into the same fields, and afterwards
    // there would be nothing to compare with. An error returns at once: lists already rebuilt keep
    // their new values and the later ones their old.
    const Bytes avr = g->availableRates, apr = g->applicableRates;
    if (VYStatus err =
            BuildRateLists(g, &g->availableRates, &g->applicableRates, g->outConverter ? nullptr : &g->outDesc))
        return err;
    QueueIfChanged(g, avr, g->availableRates, FourCC("avr#"));
    QueueIfChanged(g, apr, g->applicableRates, FourCC("apr#"));
    const Bytes avb = g->availableBits, apb = g->applicableBits;
    if (VYStatus err = BuildBitDepthLists(g)) return err;
    QueueIfChanged(g, avb, g->availableBits, FourCC("avb#"));
    QueueIfChanged(g, apb, g->applicableBits, FourCC("apb#"));
    const Bytes avl = g->availableLayoutTags, apl = g->applicableLayoutTags;
    if (VYStatus err = BuildLayoutLists(g, &g->availableLayoutTags, &g->applicableLayoutTags, 0)) return err;
    QueueIfChanged(g, avl, g->availableLayoutTags, FourCC("avl#"));
    QueueIfChanged(g, apl, g->applicableLayoutTags, FourCC("apl#"));
    return kErrNone;
}

// The mask says which flags are locked and lpcmFlags which value each is held to; a flag outside
// the mask keeps what the description has. With the float bit in both, 16-bit signed integer
// becomes 32-bit float.
void ApplyLinearPCMLock(StdAudioGlobals* g) {
    AudioStreamBasicDescription& d = g->outDesc;
    const UInt32 mask = g->lpcmFlagsMask, flags = g->lpcmFlags;
    auto lock = [&](UInt32 bit) {
        if (flags & bit) {
            d.mFormatFlags |= bit;
        } else {
            d.mFormatFlags &= ~bit;
        }
    };
    // Signedness is held only at 8 bits. When the integer lock below applies, wider samples are
    // made signed there.
    if ((mask & kSonorelFormatFlagIsSignedInteger) && d.mBitsPerChannel == 8) lock(kSonorelFormatFlagIsSignedInteger);
    if (mask & kSonorelFormatFlagIsBigEndian) lock(kSonorelFormatFlagIsBigEndian);
    if (mask & kSonorelFormatFlagIsFloat) {
        if (flags & kSonorelFormatFlagIsFloat) {
            d.mFormatFlags = (d.mFormatFlags & ~kSonorelFormatFlagIsSignedInteger) | kSonorelFormatFlagIsFloat;
            // Float exists here in two sizes: depths up to 32 become 32, and anything above
            // becomes 64.
            d.mBitsPerChannel = d.mBitsPerChannel <= 32 ? 32 : 64;
        } else {
            d.mFormatFlags &= ~kSonorelFormatFlagIsFloat;
            // 8-bit samples are passed over so that the signedness settled above survives.
            if (d.mBitsPerChannel != 8) d.mFormatFlags |= kSonorelFormatFlagIsSignedInteger;
            // A 64-bit float held to integer comes down to 32 bits, while 16 and 24 stay as they
            // are.
            d.mBitsPerChannel = std::min<UInt32>(d.mBitsPerChannel, 32);
        }
        // Flags and depth have changed, so the description is completed again before the
        // interleaving lock works on it.
        FillOutBasicDescriptionFieldsCompletely(&d, nullptr, 0);
    }
    if (mask & kSonorelFormatFlagIsNonInterleaved) {
        lock(kSonorelFormatFlagIsNonInterleaved);
        FillOutBasicDescriptionFieldsCompletely(&d, nullptr, 0);
    }
}

}  // namespace

// Goes from the cheapest test to the dearest. Two absent layouts are equivalent, and an absent one
// never matches a present one. Identical bytes match even when they aren't well formed, but
// differing bytes are compared by meaning only if both sides pass validation.
bool LayoutsAreEquivalent(const Bytes& a, const Bytes& b) {
    if (!a || !b) return !a && !b;
    if (*a == *b) return true;
    if (!Usable(a) || !Usable(b)) return false;
    return AudioChannelLayoutsAreEquivalent(LayoutOf(*a), LayoutOf(*b));
}

// True means the cookie should not be given to a codec of this format. The answer comes from the
// format alone where that is enough, otherwise from the cookie's atoms, each a big-endian size and
// type followed by its data. The description is not only read: an 'enda' atom can clear its
// big-endian flag.
bool MagicCookieObviouslyMismatchesCompressionFormat(const Bytes& cookie, AudioStreamBasicDescription* description,
                                                     bool lpcmAllowed) {
    const OSType f = description->mFormatID;
    switch (f) {
        // For these formats the answer is true whatever the cookie holds, even if there is none.
        case 0:
        case FourCC("NONE"):
        case FourCC("raw "):
        case FourCC("twos"):
        case FourCC("sowt"):
        case FourCC("ima4"):
        case FourCC("ORV3"):
        case FourCC("ORV6"):
        case FourCC("ulaw"):
        case FourCC("alaw"):
            return true;
        default:
            break;
    }
    if (!lpcmAllowed && f == kSonorelFormatLinearPCM) return true;
    // Besides answering for an absent or tiny cookie, this keeps length - 12 below from wrapping
    // around.
    if (!cookie || cookie->size() < 12) return false;
    const uint8_t* p = cookie->data();
    const size_t length = cookie->size();
    bool sawLinearFormat = false, result = false;
    // Each atom must lie inside what remains; one that does not ends the walk.
    for (size_t at = 0; at < length - 12;) {
        const UInt32 size = LoadBE32(p + at), type = LoadBE32(p + at + 4);
        // A size below 8 can't cover the atom's own header, and a size of 0 would keep the walk in
        // place forever. Comparing with length - at avoids the overflow that at + size could have.
        if (size < 8 || type == 0 || size > length - at) break;
        if (type == FourCC("frma")) {
            // The loop condition guarantees that the four bytes at offset 8 exist, whatever size
            // the atom claims.
            const UInt32 format = LoadBE32(p + at + 8);
            // The first 'frma' decides for every format but linear PCM: the same format clears the
            // cookie, another one rejects it. Linear PCM goes on only with one of the four sample
            // types named below.
            if (format == f) return false;
            if (f != kSonorelFormatLinearPCM) return true;
            if (format != FourCC("fl32") && format != FourCC("fl64") && format != FourCC("in24") &&
                format != FourCC("in32"))
                return true;
            sawLinearFormat = true;
        } else if (type == FourCC("enda")) {
            // The low byte of the value is the little-endian mark: 0x0001 clears the big-endian
            // flag and 0x0000 leaves the description alone.
            if (f == kSonorelFormatLinearPCM && (LoadBE16(p + at + 8) & 0xFF) != 0)
                description->mFormatFlags &= ~kSonorelFormatFlagIsBigEndian;
            // For linear PCM the byte order now stands in the description, and the cookie itself
            // is reported as unsuited.
            result = true;
            break;
        }
        at += size;
    }
    if (sawLinearFormat) return result;
    // Reaching this point with one of these formats means the walk met no 'frma' atom, since a
    // matching one and a differing one have both returned earlier.
    if (f == FourCC("QDM2") || f == FourCC("samr") || f == FourCC("Qclp")) return true;
    return result;
}

// Splits a stored block of codec data into a cookie and a quality. The quality is -1 unless a
// 'srcq' atom gives one. The cookie is the payload of an 'esds' atom or, if the walk finds none,
// the whole block unchanged; null or empty data gives neither.
void ReadCodecData(const uint8_t* p, size_t length, Bytes* cookie, SInt32* quality) {
    *quality = -1;
    *cookie = std::nullopt;
    if (!p || length == 0) return;
    bool esds = false;
    // The length test must come first: with fewer than 12 bytes the unsigned subtraction would
    // wrap and the loop would read past the end.
    for (size_t at = 0; length >= 12 && at < length - 12;) {
        const UInt32 size = LoadBE32(p + at), type = LoadBE32(p + at + 4);
        if (size == 0 || type == 0 || size < 8 || size > length - at) break;
        // A 'frma' atom for anything but 'mp4a' ends the walk, so such data is kept whole as the
        // cookie. A quality read before it still counts.
        if (type == FourCC("frma") && (size != 12 || LoadBE32(p + at + 8) != FourCC("mp4a"))) break;
        if (type == FourCC("srcq") && size == 12) *quality = static_cast<SInt32>(LoadBE32(p + at + 8));
        // An atom of 50 bytes gives a cookie of 42, as the 8 bytes of size and type are dropped.
        // If there are several, the last one read wins.
        if (type == FourCC("esds") && size >= 12) {
            // The host's AAC cookie is the 'esds' payload from its version and flags on (as its
            // sound descriptions and decoders hand it), the descriptor behind them.
            *cookie = std::vector<uint8_t>(p + at + 8, p + at + size);
            esds = true;
        }
        at += size;
    }
    // Without an 'esds' atom the block isn't taken apart, and a 'srcq' atom inside it stays part
    // of the cookie.
    if (!esds) *cookie = std::vector<uint8_t>(p, p + length);
}

// Works in two directions on one slot: it offers the stored cookie or the saved settings to the
// converter, then replaces the slot with what the converter reports. With decompression set it
// concerns the source side, otherwise the output. The description is the one whose format the
// cookie has to fit.
VYStatus SetAndRefetchMagicCookie(StdAudioGlobals*, SonorelConverterRef converter,
                                  AudioStreamBasicDescription* description, Bytes* slot, BKArrayRef settings,
                                  bool decompression) {
    if (!converter) return kErrNone;
    const UInt32 id = decompression ? kSonorelConverterDecompressionMagicCookie : kSonorelConverterCompressionMagicCookie;
    // Saved settings take precedence over the stored cookie, which isn't sent in that case. The
    // property's value is the array reference itself, hence the size of a pointer.
    if (!decompression && settings) {
        // The settings bring the codec's whole state back, its cookie with it.
        AudioConverterSetProperty(converter, kSonorelConverterSettings, sizeof settings, &settings);
    } else if (*slot) {
        // A cookie of the wrong format, or one the converter refuses, is dropped and the build
        // goes on without it. As lpcmAllowed is false here, linear PCM always loses its cookie.
        if (MagicCookieObviouslyMismatchesCompressionFormat(*slot, description, false) ||
            AudioConverterSetProperty(converter, id, SizeOf(**slot), (*slot)->data()) != kErrNone)
            slot->reset();
    }
    UInt32 size = 0;
    // If the converter reports no cookie the slot keeps what it holds, so an accepted cookie isn't
    // lost by reading back nothing.
    if (SonorelConverterGetPropertyInfo(converter, id, &size, nullptr) == kErrNone && size != 0) {
        std::vector<uint8_t> b(size);
        if (VYStatus err = AudioConverterGetProperty(converter, id, &size, b.data())) return SonorelErrToOrvaneErr(err);
        b.resize(std::min<size_t>(size, b.size()));
        *slot = std::move(b);
    }
    return kErrNone;
}

// Brings the stored output cookie in line with the converter's present one and queues the
// notifications only on a real change. Without an output converter the read gives nothing, so a
// stored cookie is dropped and that counts as a change.
VYStatus UpdateMagicCookie(StdAudioGlobals* g) {
    Bytes now = ReadVariable(g->outConverter, kSonorelConverterCompressionMagicCookie);
    if (DataValuesAreEqual(now, g->outMagicCookie)) return kErrNone;
    g->outMagicCookie = std::move(now);
    QueueNotification(g, FourCC("kuki"));
    QueueNotification(g, FourCC("cdst"));
    if (g->debug) {
        if (g->outMagicCookie) {
            PrintCookie("outMagicCookie changed:", g->outMagicCookie);
        } else {
            std::fprintf(stderr, "\t\toutMagicCookie changed to NULL\n");
        }
    }
    return kErrNone;
}

// Replaces the stored description with what the converter actually uses, which may differ from
// what was asked for, and queues a notification if any byte changed. No converter on the wanted
// side is not an error: there is nothing to compare with.
VYStatus SynchronizeASBDWithAudioConverter(StdAudioGlobals* g, bool output) {
    const bool differ = g->inDesc.mChannelsPerFrame != g->outDesc.mChannelsPerFrame;
    // With equal channel counts the output converter reads the source itself, so it answers for
    // the input too. With differing counts only the source converter can, and a source the mixer
    // reads directly has none.
    SonorelConverterRef c = output ? g->outConverter : differ ? g->inConverter : g->outConverter;
    if (!c) return kErrNone;
    AudioStreamBasicDescription& stored = output ? g->outDesc : g->inDesc;
    AudioStreamBasicDescription read{};
    UInt32 size = sizeof read;
    const VYStatus got = AudioConverterGetProperty(
        c, output ? kSonorelConverterCurrentOutputStreamDescription : kSonorelConverterCurrentInputStreamDescription,
        &size, &read);
    // A converter that only decodes to canonical float keeps the descriptions it was made with.
    if (got == kErrPropertyNotSupported) return kErrNone;
    if (got != kErrNone) return SonorelErrToOrvaneErr(got);
    if (read.mFormatID == kSonorelFormatLinearPCM) {
        // With one channel both arrangements are the same bytes; clearing the flag keeps it from
        // showing up as a difference.
        if (read.mChannelsPerFrame == 1) read.mFormatFlags &= ~kSonorelFormatFlagIsNonInterleaved;
    } else {
        const Bytes& cookie = output ? g->outMagicCookie : g->inMagicCookie;
        // One cookie can describe the same stream in several forms, so the entry with the stored
        // rate and channel count is preferred. If the list has a 44100 Hz and a 22050 Hz form and
        // 22050 is stored, the second is taken. With no match the converter's own answer stands.
        SonorelFormatInfo info{read, cookie ? cookie->data() : nullptr, cookie ? SizeOf(*cookie) : 0};
        UInt32 listSize = 0;
        if (AudioFormatGetPropertyInfo(kSonorelFormatProperty_FormatList, sizeof info, &info, &listSize) == kErrNone &&
            listSize >= sizeof(SonorelFormatListItem)) {
            std::vector<SonorelFormatListItem> items(listSize / sizeof(SonorelFormatListItem));
            listSize = static_cast<UInt32>(items.size() * sizeof(SonorelFormatListItem));
            if (AudioFormatGetProperty(kSonorelFormatProperty_FormatList, sizeof info, &info, &listSize,
                                       items.data()) == kErrNone) {
                // The second call may return fewer items than the first announced; the untouched
                // ones must not be searched.
                items.resize(std::min<size_t>(items.size(), listSize / sizeof(SonorelFormatListItem)));
                for (const SonorelFormatListItem& item : items)
                    if (item.mASBD.mSampleRate == stored.mSampleRate &&
                        item.mASBD.mChannelsPerFrame == stored.mChannelsPerFrame) {
                        read = item.mASBD;
                        break;
                    }
            }
        }
    }
    // Unchanged bytes end here, so repeated calls don't queue repeated notifications.
    if (SameBytes(read, stored)) return kErrNone;
    stored = read;
    QueueNotification(g, output ? FourCC("osbd") : FourCC("isbd"));
    if (g->debug) {
        std::fprintf(stderr, "- (SYNCHRONIZE ASBD) ------->\n\t");
        PrintStreamBasicDescriptionWithFormat(stderr, output ? "StdAudio outDesc:" : "StdAudio  inDesc:", &stored);
        std::fprintf(stderr, "<--------\n");
    }
    return kErrNone;
}

// Sets the gains of the matrix: master, inputs and outputs all go to 1, which leaves the level of
// each path to its crosspoint alone. The crosspoints come from the two layouts, one source channel
// at a time. It runs after each initialization of the mixer, in BuildMixer and when the pull
// enlarges the slice.
VYStatus SetMixerVolumes(StdAudioGlobals* g) {
    if (!g->mixer) return kErrNone;
    auto volume = [&](SonorelUnitElement element, Float32 v) {
        return SonorelUnitSetParameter(g->mixer, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, element, v, 0);
    };
    const UInt32 ins = g->mixerInDesc.mChannelsPerFrame, outs = g->mixerOutDesc.mChannelsPerFrame;
    if (VYStatus err = volume(kMatrixMixerMasterElement, 1.0f)) return err;
    for (UInt32 i = 0; i < ins; ++i)
        if (VYStatus err = volume(MatrixMixerInputChannelElement(i), 1.0f)) return err;
    for (UInt32 o = 0; o < outs; ++o)
        if (VYStatus err = volume(MatrixMixerOutputChannelElement(o), 1.0f)) return err;
    // The layouts: the stored ones, or stand-ins of the right channel counts.
    std::vector<uint8_t> in, out;
    const bool haveIn = Usable(g->inChannelLayout) && GetAudioChannelCountFromLayout(LayoutOf(*g->inChannelLayout)) == ins;
    const bool haveOut =
        Usable(g->outChannelLayout) && GetAudioChannelCountFromLayout(LayoutOf(*g->outChannelLayout)) == outs;
    if (haveIn) in = *g->inChannelLayout;
    if (haveOut) out = *g->outChannelLayout;
    // With equal counts and a layout on one side only, both sides become discrete, so channel 0
    // goes to 0, 1 to 1 and so on. The tag carries the channel count in its low bits.
    if (ins == outs && haveIn != haveOut) {
        in = TagLayout(kSonorelChannelLayoutTag_DiscreteInOrder | ins);
        out = TagLayout(kSonorelChannelLayoutTag_DiscreteInOrder | outs);
    } else {
        if (!haveIn) in = DefaultMixLayout(ins, true);
        if (!haveOut) out = DefaultMixLayout(outs, false);
    }
    std::vector<uint8_t> expanded;
    // The loop below needs one description for each source channel, so a layout given as a tag is
    // spelled out first.
    if (VYStatus err = AudioChannelLayoutExpandIfPossible(LayoutOf(in), SizeOf(in), expanded))
        return SonorelErrToOrvaneErr(err);
    if (expanded.size() < SonorelChannelLayoutSize(0) ||
        LayoutOf(expanded)->mChannelLayoutTag != kSonorelChannelLayoutTag_UseChannelDescriptions) {
        // A tag that names no channels (discrete in order): each channel is its own discrete one.
        std::vector<UInt32> labels(ins);
        for (UInt32 i = 0; i < ins; ++i)
            labels[i] = kSonorelChannelLabel_Discrete_0 | i;
        expanded = LabelledLayout(labels);
    }
    const auto* source = LayoutOf(expanded);
    // Three limits apply: the number of descriptions claimed, the mixer's channels, and how many
    // descriptions the bytes can really hold. The last keeps the loop from reading past the buffer
    // if the claimed number is too large.
    const UInt32 rows = std::min<UInt32>(
        {source->mNumberChannelDescriptions, ins,
         static_cast<UInt32>((expanded.size() - kSonorelChannelLayoutHeaderSize) / kSonorelChannelDescriptionSize)});
    // One row for each source channel, one column for each output. With 6 in and 2 out, source 3
    // to output 1 is entry 3 * 2 + 1 = 7. A source channel without a description keeps its zeros
    // and stays silent.
    std::vector<Float32> matrix(static_cast<size_t>(ins) * outs, 0.0f);
    for (UInt32 i = 0; i < rows; ++i) {
        // A copy, because the retry changes the label and the layout itself must stay as it is.
        SonorelChannelDescription d = source->mChannelDescriptions[i];
        Float32* row = matrix.data() + static_cast<size_t>(i) * outs;
        // The second attempt is reached only by an unknown label, after it has been changed to
        // centre; all other cases leave the loop in the first.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::vector<uint8_t> one = SingleChannelLayout(d);
            const AudioMixMapLayouts layouts{LayoutOf(one), LayoutOf(out)};
            // Set anew for each attempt, since the call takes the size by pointer and may change
            // it.
            UInt32 size = outs * 4;
            if (AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size, row) ==
                kErrNone)
                break;
            // A failed call may have written part of the row, so the row is cleared before the
            // fallback sets its single entry.
            std::fill(row, row + outs, 0.0f);
            // An unused channel keeps its row of zeros and isn't heard in the mix.
            if (d.mChannelLabel == kSonorelChannelLabel_Unused) break;
            if (d.mChannelLabel == kSonorelChannelLabel_Unknown && attempt == 0) {
                d.mChannelLabel = kSonorelChannelLabel_Center;  // an unlabelled channel mixes as the centre
                continue;
            }
            // A discrete label names its output in the low 16 bits; any other goes to the output
            // with its own index. With 2 outputs, discrete 1 lands in column 1, while discrete 5
            // has no column and stays silent.
            const UInt32 column =
                (d.mChannelLabel & 0xFFFF0000) == kSonorelChannelLabel_Discrete_0 ? d.mChannelLabel & 0xFFFF : i;
            if (column < outs) row[column] = 1.0f;
            break;
        }
    }
    for (UInt32 i = 0; i < ins; ++i)
        for (UInt32 o = 0; o < outs; ++o) {
            Float32& v = matrix[static_cast<size_t>(i) * outs + o];
            const SonorelUnitElement element = MatrixMixerCrosspointElement(i, o);
            // An entry of -1 is not a gain: that crosspoint keeps its present volume, which is
            // read back into the matrix so that the debug table shows the figure in force.
            VYStatus err = v == -1.0f
                               ? SonorelUnitGetParameter(g->mixer, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                                         element, &v)
                               : volume(element, v);
            if (err) return SonorelErrToOrvaneErr(err);
        }
    if (g->debug) {
        std::fprintf(stderr, "\t\tStdAudio MixMap:\n\t\t\t");
        for (UInt32 o = 0; o < outs; ++o)
            std::fprintf(stderr, "out[%02lu]\t", static_cast<unsigned long>(o));
        std::fprintf(stderr, "\n");
        for (UInt32 i = 0; i < ins; ++i) {
            std::fprintf(stderr, "\t\tin[%02lu]:\t", static_cast<unsigned long>(i));
            for (UInt32 o = 0; o < outs; ++o)
                std::fprintf(stderr, "(%0.3f)\t", static_cast<double>(matrix[static_cast<size_t>(i) * outs + o]));
            std::fprintf(stderr, "\n");
        }
    }
    return kErrNone;
}

// Takes the old chain down and builds a new one from the stored state, in a fixed order: source
// converter, mixer, output converter, then the lists. Later steps use what earlier ones settle,
// such as the mixer's input format or the rate. An error returns at once and leaves the stages
// built so far; until an output converter exists, FillBuffer refuses to run.
VYStatus BuildCompressionChain(StdAudioGlobals* g) {
    BKArrayRef kept = nullptr;
    // Every return from here on has to go through finish, which releases the settings that step 5
    // may have taken from the old converter.
    auto finish = [&](VYStatus err) {
        if (kept) BKRelease(kept);
        return err;
    };
    // 1. The source converter goes first.
    AudioConverterDispose(g->inConverter);
    g->inConverter = nullptr;
    // Open's placeholder source (384 kHz, 128 channels) is wider than the host's converters and
    // mixer take: until a client sets a source there is no chain (a fill answers -2209), only the
    // output's lists.
    if (!g->inDescChosen && g->inDesc.mChannelsPerFrame > kMaxAudioChannels) {
        CloseComponent(g->mixer);
        g->mixer = nullptr;
        AudioConverterDispose(g->outConverter);
        g->outConverter = nullptr;
        g->outConverterRates.reset();
        // (Lists that need a converter from a source this wide stay as they were.)
        RebuildLists(g);
        return finish(kErrNone);
    }
    // This decides the shape of the chain: with equal counts one converter does everything, with
    // differing counts the mixer stands in the middle.
    const bool differ = g->inDesc.mChannelsPerFrame != g->outDesc.mChannelsPerFrame;
    // 2. The mixer takes canonical float, a buffer a channel. A canonical source whose channels
    // are interleaved goes through a source converter as well: the mixer cannot read it as it is.
    if (differ) {
        // Mono passes either way, because a single channel is one buffer whether or not it is
        // called interleaved.
        const bool planar = StreamBasicDescriptionIsCanonical(g->inDesc) &&
                            ((g->inDesc.mFormatFlags & kSonorelFormatFlagIsNonInterleaved) ||
                             g->inDesc.mChannelsPerFrame == 1);
        if (!planar) {
            if (VYStatus err = StreamBasicDescriptionSetCanonical(&g->mixerInDesc, g->inDesc.mSampleRate,
                                                                  g->inDesc.mChannelsPerFrame, false))
                return finish(err);
            if (VYStatus err = AudioConverterNew(&g->inDesc, &g->mixerInDesc, &g->inConverter)) {
                g->inConverter = nullptr;
                return finish(SonorelErrToOrvaneErr(err));
            }
            // The cookie goes in before the description is read back below, so that reading can
            // reflect it.
            if (VYStatus err = SetAndRefetchMagicCookie(g, g->inConverter, &g->inDesc, &g->inMagicCookie, nullptr, true))
                return finish(err);
            // The result isn't examined: a layout the converter refuses doesn't stop the build.
            if (g->inChannelLayout)
                AudioConverterSetProperty(g->inConverter, kSonorelConverterInputChannelLayout,
                                          SizeOf(*g->inChannelLayout), g->inChannelLayout->data());
            if (VYStatus err = SynchronizeASBDWithAudioConverter(g, false)) return finish(err);
        } else {
            // The source already has the mixer's format, so inConverter stays null and the pull
            // has the client fill the mixer's buffers itself. The flag is set for mono too, and 4
            // bytes are one float, the frame size within a single channel's buffer.
            g->mixerInDesc = g->inDesc;
            g->mixerInDesc.mFormatFlags |= kSonorelFormatFlagIsNonInterleaved;
            g->mixerInDesc.mBytesPerFrame = g->mixerInDesc.mBytesPerPacket = 4;
        }
    }
    // 3.
    if (g->debug) {
        std::fprintf(stderr, "-------------------------------->\n\t");
        PrintStreamBasicDescriptionWithFormat(stderr, "StdAudio  inDesc:", &g->inDesc);
        PrintLayout("StdAudio inChannelLayout:", "\t\t", g->inChannelLayout);
        PrintConverterLayouts(g->inConverter, "StdAudio inConverter", "\t\t");
        PrintCookie("StdAudio inMagicCookie:", g->inMagicCookie);
    }
    // 4.
    CloseComponent(g->mixer);
    // The mixer goes even if none replaces it, because OutACInputDataProc takes the direct path to
    // the client only when this field is null.
    g->mixer = nullptr;
    if (differ)
        if (VYStatus err = BuildMixer(g)) return finish(SonorelErrToOrvaneErr(err));
    // 5. An unchanged output keeps the codec's settings.
    if (g->outConverter) {
        AudioStreamBasicDescription current{};
        UInt32 size = sizeof current;
        const VYStatus read =
            AudioConverterGetProperty(g->outConverter, kSonorelConverterCurrentOutputStreamDescription, &size, &current);
        // The settings carry over only if the format is the same apart from the rate, and the rate
        // is either the same fixed one or was and still is left to the codec. rateIsRecommended
        // still holds the previous build's answer here; step 13 updates it.
        if (read == kErrNone && SameShape(current, g->outDesc) &&
            ((current.mSampleRate == g->outDesc.mSampleRate && !g->rateIsRecommended) ||
             (g->rateIsRecommended && g->outDesc.mSampleRate == 0))) {
            UInt32 settingsSize = 0;
            // The value is a single array reference, so a property of any other size is not read.
            // The reference obtained belongs to this function until finish releases it.
            if (SonorelConverterGetPropertyInfo(g->outConverter, kSonorelConverterSettings, &settingsSize, nullptr) ==
                    kErrNone &&
                settingsSize == sizeof kept) {
                if (AudioConverterGetProperty(g->outConverter, kSonorelConverterSettings, &settingsSize, &kept) !=
                    kErrNone)
                    kept = nullptr;
            }
        }
        // A converter that cannot tell its output keeps nothing for the next one; it goes either way,
        // and the build goes on (ending it here would leave the instance without a chain).
        AudioConverterDispose(g->outConverter);
        g->outConverter = nullptr;
    }
    // The rates are cleared wherever this function disposes of the output converter, so they never
    // outlast the converter they stood beside.
    g->outConverterRates.reset();
    // 6. A rate of 0 leaves the rate to the codec: start from the source's.
    const Float64 requestedRate = g->outDesc.mSampleRate;
    // The request is remembered in requestedRate because outDesc gets a real number now, while
    // steps 9 and 13 still have to know that it was 0. If the source's rate isn't valid for the
    // format, the suggested one replaces it, unless that is 0 as well.
    if (requestedRate == 0) {
        g->outDesc.mSampleRate = g->inDesc.mSampleRate;
        Float64 valid = 0;
        if (!RateIsValid(g, g->outDesc, &valid) && valid != 0) g->outDesc.mSampleRate = valid;
    }
    // 7. Lossless output carries the source's depth in its flags.
    const OSType format = g->outDesc.mFormatID;
    if ((format == FourCC("alac") || format == FourCC("flac")) && g->inDescChosen) {
        // From one lossless format to another the flags are copied as they are. Otherwise the
        // depth chooses them: 16 bits give 1, 20 give 2, and 24 or 32 give 3. A source that states
        // 0 bits, as compressed formats commonly do, gives 1.
        if (g->inDesc.mFormatID == FourCC("alac") || g->inDesc.mFormatID == FourCC("flac")) {
            g->outDesc.mFormatFlags = g->inDesc.mFormatFlags;
        } else {
            const UInt32 bits = g->inDesc.mBitsPerChannel;
            g->outDesc.mFormatFlags = bits <= 16 ? 1 : bits <= 20 ? 2 : 3;
        }
    }
    // 8. The client's linear-PCM lock.
    if (format == kSonorelFormatLinearPCM) {
        // Kept for comparison, so that the notification is queued only when the lock really
        // altered something.
        const AudioStreamBasicDescription before = g->outDesc;
        ApplyLinearPCMLock(g);
        if (!SameBytes(before, g->outDesc)) QueueNotification(g, FourCC("osbd"));
    }
    // 9.
    if (VYStatus err = AudioConverterNew(differ ? &g->mixerOutDesc : &g->inDesc, &g->outDesc, &g->outConverter)) {
        g->outConverter = nullptr;
        return finish(SonorelErrToOrvaneErr(err));
    }
    // The converter was made with a real rate; writing 0 to it now hands the choice back to the
    // codec. A refusal is ignored.
    if (requestedRate == 0) {
        const Float64 zero = 0;
        AudioConverterSetProperty(g->outConverter, kSonorelConverterOutputSampleRate, sizeof zero, &zero);
    }
    // 10. Equal channel counts: the output converter reads the source itself.
    if (!differ) {
        // The same converter gets two cookies: the source's here for decoding and the output's in
        // the next step for encoding.
        if (VYStatus err = SetAndRefetchMagicCookie(g, g->outConverter, &g->inDesc, &g->inMagicCookie, nullptr, true))
            return finish(err);
        // The input layout is set only if it is well formed and neither side names a channel
        // twice; otherwise the converter keeps its own channel assignment. An unusable output
        // layout doesn't prevent it.
        if (Usable(g->inChannelLayout) &&
            !AudioChannelLayoutContainsDuplicateDescriptions(LayoutOf(*g->inChannelLayout), SizeOf(*g->inChannelLayout)) &&
            !(Usable(g->outChannelLayout) && AudioChannelLayoutContainsDuplicateDescriptions(
                                                 LayoutOf(*g->outChannelLayout), SizeOf(*g->outChannelLayout))))
            AudioConverterSetProperty(g->outConverter, kSonorelConverterInputChannelLayout, SizeOf(*g->inChannelLayout),
                                      g->inChannelLayout->data());
    }
    // 11, 12.
    if (VYStatus err = SetAndRefetchMagicCookie(g, g->outConverter, &g->outDesc, &g->outMagicCookie, kept, false))
        return finish(err);
    if (g->outChannelLayout)
        AudioConverterSetProperty(g->outConverter, kSonorelConverterOutputChannelLayout, SizeOf(*g->outChannelLayout),
                                  g->outChannelLayout->data());
    // 13.
    const UInt8 recommended = requestedRate == 0 ? 1 : 0;
    // Queued only when the rate passes from fixed to recommended or back, not on every build.
    if (recommended != g->rateIsRecommended) {
        g->rateIsRecommended = recommended;
        QueueNotification(g, FourCC("reco"));
    }
    // 14, 15.
    if (VYStatus err = SynchronizeASBDWithAudioConverter(g, true)) return finish(err);
    // If the packet length is still unknown, a separately opened encoder is asked for it and
    // closed again. If there is none, or it doesn't answer, the field stays 0 and the build
    // continues.
    if (g->outDesc.mFramesPerPacket == 0) {
        if (ComponentInstance encoder = OpenDefaultComponent(kAudioEncoderComponentType, g->outDesc.mFormatID)) {
            UInt32 frames = 0, size = sizeof frames;
            if (SonorelCodecGetProperty(encoder, kSonorelCodecPropertyPacketFrameSize, &size, &frames) == kErrNone)
                g->outDesc.mFramesPerPacket = frames;
            CloseComponent(encoder);
        }
    }
    // 16.
    if (g->debug) {
        std::fprintf(stderr, "\t");
        PrintStreamBasicDescriptionWithFormat(stderr, "StdAudio outDesc:", &g->outDesc);
        PrintLayout("StdAudio outChannelLayout:", "\t\t", g->outChannelLayout);
        PrintConverterLayouts(g->outConverter, "StdAudio outConverter", "\t\t");
        if (g->outMagicCookie) {
            PrintCookie("StdAudio outMagicCookie:", g->outMagicCookie);
        } else {
            std::fprintf(stderr, "\t\tStdAudio outMagicCookie: (NULL)\n");
        }
        std::fprintf(stderr, "<--------------------------------\n");
    }
    // 17.
    if (VYStatus err = RebuildLists(g)) return finish(err);
    // 18. Every stage starts clean; a reset's failure is not the build's.
    ResetChain(g);
    return finish(kErrNone);
}

// Changes the output format and passes the result through SetSelf, so the switch takes the same
// path as a client's own setting. With keep the other fields stay and the chain is built again at
// the end; without it they are derived afresh for the new format. Channels and rate are corrected
// to what the format can do before anything is set.
VYStatus SetOutputDescriptionForFormat(StdAudioGlobals* g, OSType format, bool keep) {
    AudioStreamBasicDescription next = g->outDesc;
    next.mFormatID = format;
    if (!keep) {
        // Must be saved before the fields below read it. Going from 24-bit linear PCM to a
        // compressed format and back thus returns to 24 bits with the same flags.
        if (g->outDesc.mFormatID == kSonorelFormatLinearPCM) g->lastLPCMDesc = g->outDesc;
        // The sizes of the old format do not carry over: completing the fields gives the new ones.
        const bool linear = format == kSonorelFormatLinearPCM;
        next.mFormatFlags = linear ? g->lastLPCMDesc.mFormatFlags : 0;
        next.mBitsPerChannel = linear ? g->lastLPCMDesc.mBitsPerChannel : 0;
        next.mBytesPerPacket = next.mFramesPerPacket = next.mBytesPerFrame = 0;
        FillOutBasicDescriptionFieldsCompletely(&next, nullptr, 0);
    }
    std::vector<uint8_t> suggestion;
    UInt32 channels = 0;
    const std::vector<uint8_t>* layout = g->outChannelLayout ? &*g->outChannelLayout : nullptr;
    bool suggested = false;
    // When the format can't take the present layout, the call supplies another one together with
    // its channel count. That count goes into the description now, and the layout follows once the
    // description has been accepted.
    if (!ChannelLayoutIsValid(g, next, layout, &suggestion, &channels)) {
        if (channels != 0 && channels != next.mChannelsPerFrame) {
            next.mChannelsPerFrame = channels;
            // The frame size depends on the channel count, so the old one is cleared before the
            // fields are completed again.
            if (format == kSonorelFormatLinearPCM) next.mBytesPerFrame = next.mBytesPerPacket = 0;
        }
        FillOutBasicDescriptionFieldsCompletely(&next, nullptr, 0);
        suggested = true;
    }
    if (next.mSampleRate != 0) {
        Float64 valid = 0;
        // The rate is replaced only if a usable one was suggested; otherwise the request goes on
        // unchanged.
        if (!RateIsValid(g, next, &valid) && valid != 0) next.mSampleRate = valid;
    }
    // The nesting is raised around the description and lowered below whether or not that
    // succeeded, so the count always balances.
    if (suggested) ++g->notifyNesting;
    // A recommended rate is passed on as 0, so that the codec chooses again for the new format
    // instead of being held to the number it chose for the old one.
    if (g->rateIsRecommended) next.mSampleRate = 0;
    VYStatus err = SetSelf(g, FourCC("osbd"), sizeof next, &next);
    if (err == kErrNone && keep) {
        // A build stores a real rate in outDesc; without putting 0 back, the next one would take
        // that number for a fixed request.
        if (g->rateIsRecommended) g->outDesc.mSampleRate = 0;
        err = BuildCompressionChain(g);
    }
    if (suggested) {
        --g->notifyNesting;
        // The layout goes last, when the description already has the matching channel count. It
        // isn't tried if the description was refused.
        if (err == kErrNone) err = SetSelf(g, FourCC("clay"), suggestion.size(), suggestion.data());
    }
    return err;
}

// ---- The pull ----

namespace {

// Feeds the source converter straight from the client. The packet descriptions are passed along,
// since a compressed source may need them.
VYStatus InACInputDataProc(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* ioData,
                           SonorelStreamPacketDescription** outDescriptions, void* refCon) {
    auto* g = static_cast<StdAudioGlobals*>(refCon);
    return g->inputProc(g->self, ioPackets, ioData, outDescriptions, g->inputProcRefCon);
}

// Lends the mixer the buffers that OutACInputDataProc has just filled, by pointer and without
// copying the samples. The frame count is ignored because the render is asked for exactly the
// frames delivered. The smaller of the two buffer counts is used, so neither list is overrun.
VYStatus MixerInputProc(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                        AudioBufferList* ioData) {
    auto* g = static_cast<StdAudioGlobals*>(refCon);
    if (g->mixerInBufferList.empty() || !ioData) return kErrStateForbids;
    const auto* from = reinterpret_cast<const AudioBufferList*>(g->mixerInBufferList.data());
    const UInt32 n = std::min(from->mNumberBuffers, ioData->mNumberBuffers);
    for (UInt32 i = 0; i < n; ++i) {
        ioData->mBuffers[i].mNumberChannels = from->mBuffers[i].mNumberChannels;
        ioData->mBuffers[i].mDataByteSize = from->mBuffers[i].mDataByteSize;
        ioData->mBuffers[i].mData = from->mBuffers[i].mData;
    }
    return kErrNone;
}

// Runs whenever the output converter wants input. Without a mixer the client answers directly.
// With one, the function first fills the mixer's input buffers, then renders them into the
// converter's own list; the packet count comes in as the request and goes out as what was
// delivered, one packet being one frame of linear PCM.
VYStatus OutACInputDataProc(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* ioData,
                            SonorelStreamPacketDescription** outDescriptions, void* refCon) {
    auto* g = static_cast<StdAudioGlobals*>(refCon);
    if (!g->mixer) return g->inputProc(g->self, ioPackets, ioData, outDescriptions, g->inputProcRefCon);
    // The mixer renders at most its largest slice at once; the converter asks again for the rest.
    const UInt32 frames = std::min(*ioPackets, kLargestMixerSlice);
    const UInt32 channels = g->mixerInDesc.mChannelsPerFrame;
    // The buffers are reused while they are large enough: after a pull of 1024 frames, one of 512
    // allocates nothing. A new channel count always allocates them again.
    if (frames > g->mixerInBufferFrames || g->mixerInBufferCount != channels) {
        g->mixerInBuffers.assign(channels, std::vector<Float32>(frames, 0.0f));
        g->mixerInBufferList.assign(SonorelBufferListSize(channels), 0);
        g->mixerInBufferCount = channels;
        g->mixerInBufferFrames = frames;
    }
    auto* list = reinterpret_cast<AudioBufferList*>(g->mixerInBufferList.data());
    list->mNumberBuffers = channels;
    // The list is written anew on every pull, because the previous one may have left shorter sizes
    // or the client's own pointers in it. Each size states the buffer's full capacity.
    for (UInt32 c = 0; c < channels; ++c) {
        list->mBuffers[c].mNumberChannels = 1;
        list->mBuffers[c].mDataByteSize = g->mixerInBufferFrames * 4;
        list->mBuffers[c].mData = g->mixerInBuffers[c].data();
    }
    UInt32 delivered = frames;
    // Both ways fill the same list. The client is called directly only when the build found the
    // source already in the mixer's format.
    VYStatus fill = g->inConverter
                        ? AudioConverterFillComplexBuffer(g->inConverter, InACInputDataProc, g, &delivered, list, nullptr)
                        : g->inputProc(g->self, &delivered, list, nullptr, g->inputProcRefCon);
    // The client's procedure may have pointed the list at buffers of its own; never past what was asked.
    delivered = std::min(delivered, frames);
    // Nothing delivered means the end of the input or an error, and the status tells which; the
    // mixer isn't run.
    if (delivered == 0) {
        *ioPackets = 0;
        return fill;
    }
    // Every channel must really hold the frames reported, or the mixer would read beyond its
    // buffer: 512 frames need 2048 bytes in each.
    for (UInt32 c = 0; c < std::min(list->mNumberBuffers, channels); ++c)
        if (list->mBuffers[c].mDataByteSize / 4 < delivered || !list->mBuffers[c].mData) {
            *ioPackets = 0;
            return kErrParam;
        }
    // The slice limit only ever grows. The unit is uninitialized to change it, and the volumes are
    // set again once it is back. If a client fills 8192 frames after a limit of 4096, this runs
    // once and later pulls of that size skip it.
    if (delivered > g->mixerMaxFrames) {
        SonorelUnitUninitialize(g->mixer);
        g->mixerMaxFrames = delivered;
        if (VYStatus err = MixerProperty(g->mixer, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal,
                                         &g->mixerMaxFrames, 4))
            return err;
        if (VYStatus err = SonorelUnitInitialize(g->mixer)) return err;
        if (VYStatus err = SetMixerVolumes(g)) return err;
    }
    AudioTimeStamp stamp{};
    stamp.mFlags = kSonorelTimeStampSampleTimeValid;
    // The time continues from the previous pull, so the mixer sees one unbroken stream across
    // calls.
    stamp.mSampleTime = static_cast<Float64>(g->mixerSampleTime);
    SonorelUnitRenderActionFlags flags = 0;
    // The mixer calls MixerInputProc from within this call, which is why the input list had to be
    // complete beforehand.
    const VYStatus rendered = SonorelUnitRender(g->mixer, &flags, &stamp, 0, delivered, ioData);
    g->mixerSampleTime += delivered;
    *ioPackets = rendered == kErrNone ? delivered : 0;
    return rendered;
}

}  // namespace

// Starts a pull from the far end: the output converter asks OutACInputDataProc for input, which
// goes back through the mixer and the source converter to the client. The client's procedure and
// its reference are put into the globals, where the callbacks find them, and the next call
// replaces them. Nothing is stored until the arguments and the converter have been checked.
VYStatus FillBuffer(StdAudioGlobals* g, SCAudioInputDataProc inputProc, void* refCon, UInt32* ioPackets,
                    AudioBufferList* outData, SonorelStreamPacketDescription* outPacketDescriptions) {
    if (!inputProc || !ioPackets || *ioPackets == 0) return kErrParam;
    if (!g->outConverter) return kErrStateForbids;
    if (!outData) return kErrParam;
    g->inputProc = inputProc;
    g->inputProcRefCon = refCon;
    return AudioConverterFillComplexBuffer(g->outConverter, OutACInputDataProc, g, ioPackets, outData,
                                           outPacketDescriptions);
}

// Clears the stages from the source to the output and skips any that this chain doesn't have. The
// first failure ends it, so later stages are then left as they were.
VYStatus ResetChain(StdAudioGlobals* g) {
    if (g->inConverter)
        if (VYStatus err = SonorelConverterReset(g->inConverter)) return SonorelErrToOrvaneErr(err);
    if (g->mixer)
        if (VYStatus err = SonorelUnitReset(g->mixer, kSonorelUnitScopeGlobal, 0)) return err;
    if (g->outConverter)
        if (VYStatus err = SonorelConverterReset(g->outConverter)) return SonorelErrToOrvaneErr(err);
    return kErrNone;
}

}  // namespace stdaudio
