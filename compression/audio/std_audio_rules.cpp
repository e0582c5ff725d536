// The set rules of the properties the compression chain is built from: the source and output
// descriptions (as records and as sound descriptions), the channel layouts, the magic cookies,
// the codec settings and the client's restrictions. Each keeps the record consistent (what no
// longer fits is dropped, the output follows the source until it was chosen) and queues every
// property whose value changed on the way.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compression/audio/std_audio_internal.h"
#include "host/bedrock/bkarray.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/sound/audio_description_helpers.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"
#include "host/sound/sound_description.h"

namespace stdaudio {

namespace {

// A discrete layout tag carries its channel count in the low 16 bits, so a list can name the whole
// family by this one value. SetOutputLayout masks those bits off before it compares.
constexpr AudioChannelLayoutTag kDiscreteInOrder = kSonorelChannelLayoutTag_DiscreteInOrder;

// A null pointer and a zero size both become "no value", so a set with either one clears the
// property. The rules can therefore take a present Bytes made here as holding at least one byte.
Bytes ValueBytes(ByteCount size, const void* value) {
    if (!value || size == 0) return std::nullopt;
    const auto* p = static_cast<const uint8_t*>(value);
    return std::vector<uint8_t>(p, p + size);
}

// Reads a byte value as a list of 32-bit words. Bytes left over at the end are ignored (10 bytes
// give 2 words), and an absent value gives the same empty list as an empty one. The copy is made
// with memcpy because the byte buffer isn't typed as words.
std::vector<UInt32> Words(const Bytes& b) {
    std::vector<UInt32> v;
    if (!b) return v;
    v.resize(b->size() / 4);
    if (!v.empty()) std::memcpy(v.data(), b->data(), v.size() * 4);
    return v;
}

bool Contains(const std::vector<UInt32>& v, UInt32 x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Compares everything that shapes the stream except the sample rate. SetOutputDescription relies
// on that gap to tell a change of rate alone from one that needs a new chain.
bool SameShape(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
    return a.mFormatID == b.mFormatID && a.mFormatFlags == b.mFormatFlags && a.mBitsPerChannel == b.mBitsPerChannel &&
           a.mChannelsPerFrame == b.mChannelsPerFrame && a.mBytesPerPacket == b.mBytesPerPacket &&
           a.mFramesPerPacket == b.mFramesPerPacket && a.mBytesPerFrame == b.mBytesPerFrame;
}

// The before value has to be a copy taken ahead of the change. A reference into the globals would
// compare the new value with itself and nothing would be queued.
void QueueIfChanged(StdAudioGlobals* g, const Bytes& before, const Bytes& after, OSType id) {
    if (!DataValuesAreEqual(before, after)) QueueNotification(g, id);
}

// The inDescChosen and outDescChosen flags are raised only when this holds. An output that is set
// from inside another rule thus doesn't count as chosen and goes on following the source.
bool Outermost(const StdAudioGlobals* g) {
    return g->notifyNesting <= 1;
}

// Decides which converter takes the source side's settings: with equal counts outConverter reads
// the source directly, with different counts inConverter stands in front and gets the source's
// cookie and layout.
bool ChannelCountsDiffer(const StdAudioGlobals* g) {
    return g->inDesc.mChannelsPerFrame != g->outDesc.mChannelsPerFrame;
}

// Borrows the bytes without a check. The pointer lasts only as long as the vector stays unchanged,
// and the caller must know that a whole layout header is there.
const AudioChannelLayout* LayoutOf(const std::vector<uint8_t>& b) {
    return reinterpret_cast<const AudioChannelLayout*>(b.data());
}

bool HasDuplicates(const Bytes& layout) {
    return layout && AudioChannelLayoutContainsDuplicateDescriptions(LayoutOf(*layout), static_cast<UInt32>(layout->size()));
}

// A layout value: well formed for its bytes (its description count inside them), with its channel count.
VYStatus CheckLayout(const std::vector<uint8_t>& layout, UInt32* channels) {
    // The length test comes first because the validator is handed a pointer to a layout header,
    // which shorter bytes wouldn't fill.
    if (layout.size() < kSonorelChannelLayoutHeaderSize ||
        ValidateAudioChannelLayout(LayoutOf(layout), static_cast<UInt32>(layout.size())) != kErrNone)
        return kErrParam;
    UInt32 size = sizeof *channels;
    return SonorelErrToOrvaneErr(AudioFormatGetProperty(kSonorelFormatProperty_NumberOfChannelsForLayout,
                                                        static_cast<UInt32>(layout.size()), layout.data(), &size,
                                                        channels));
}

// Finds the single tag that means the same as a layout. 0xFFFFFFFF reports failure, since 0 is
// itself a tag value: the one carried by layouts made of descriptions.
AudioChannelLayoutTag EquivalentTag(const std::vector<uint8_t>& layout) {
    AudioChannelLayoutTag tag = 0;
    UInt32 size = sizeof tag;
    if (AudioFormatGetProperty(kSonorelFormatProperty_TagForChannelLayout, static_cast<UInt32>(layout.size()),
                               layout.data(), &size, &tag) != kErrNone)
        return 0xFFFFFFFF;
    return tag;
}

// Completes a description whose channel count or depth changed, its sizes made anew.
void Complete(AudioStreamBasicDescription* d) {
    // The old byte counts belong to the old depth and channel count. Packed 16-bit stereo has 4
    // bytes per frame, which can't hold 24-bit stereo's 6, so they are zeroed before the fill.
    // Compressed formats keep theirs.
    if (d->mFormatID == kSonorelFormatLinearPCM) d->mBytesPerFrame = d->mBytesPerPacket = 0;
    FillOutBasicDescriptionFieldsCompletely(d, nullptr, 0);
}

// Sets the output through the property itself, so the rule for 'osbd' runs in full: stale cookie
// and layout dropped, changes queued, chain built.
VYStatus SetOutput(StdAudioGlobals* g, const AudioStreamBasicDescription& d) {
    return SetSelf(g, FourCC("osbd"), sizeof d, &d);
}

// ---- The client's restrictions ----

VYStatus RestrictFormats(StdAudioGlobals* g, ByteCount size, const void* value) {
    // The value is a list of 32-bit format IDs, so a partial word is refused before anything is
    // touched. A null value passes and lifts the restriction.
    if (value && size % 4) return kErrParam;
    const Bytes restricted = g->clientRestrictedFormats, available = g->availableFormats;
    g->clientRestrictedFormats = ValueBytes(size, value);
    const VYStatus err = BuildAvailableFormatList(g);
    // Both changes are queued before the build's error is looked at, because the new restriction
    // is already stored even if the build failed. The other restriction rules keep the same order.
    QueueIfChanged(g, restricted, g->clientRestrictedFormats, FourCC("crf#"));
    QueueIfChanged(g, available, g->availableFormats, FourCC("acf#"));
    if (err) return err;
    const std::vector<UInt32> formats = Words(g->availableFormats);
    // An output format that fell off the list is replaced by the first one still offered. With an
    // absent or empty list there is nothing to move to, and the output stays.
    if (g->availableFormats && !formats.empty() && !Contains(formats, g->outDesc.mFormatID))
        return SetOutputDescriptionForFormat(g, formats[0], false);
    return kErrNone;
}

VYStatus RestrictBits(StdAudioGlobals* g, ByteCount size, const void* value) {
    if (value && size % 4) return kErrParam;
    // One build remakes both the available and the applicable depths, so both are copied
    // beforehand for the comparison.
    const Bytes restricted = g->clientRestrictedBits, available = g->availableBits, applicable = g->applicableBits;
    g->clientRestrictedBits = ValueBytes(size, value);
    const VYStatus err = BuildBitDepthLists(g);
    QueueIfChanged(g, restricted, g->clientRestrictedBits, FourCC("crb#"));
    QueueIfChanged(g, available, g->availableBits, FourCC("avb#"));
    QueueIfChanged(g, applicable, g->applicableBits, FourCC("apb#"));
    // No depth left to fall back to: the build's -2018 says so and the output stays.
    if (err) return err;
    const std::vector<UInt32> bits = Words(g->applicableBits);
    // Only linear PCM is moved to another depth here; a compressed output is left alone whatever
    // the list says.
    if (g->outDesc.mFormatID != kSonorelFormatLinearPCM || bits.empty() || Contains(bits, g->outDesc.mBitsPerChannel))
        return kErrNone;
    AudioStreamBasicDescription d = g->outDesc;
    // With a 16-bit output and an applicable list of just 24, the depth becomes 24, the signed
    // flag is set and Complete works out new byte counts. A fallback to 8 bits leaves the sign
    // flag as it was.
    d.mBitsPerChannel = bits[0];
    if (bits[0] != 8) d.mFormatFlags |= kSonorelFormatFlagIsSignedInteger;
    Complete(&d);
    // While the rate is a recommended one, outDesc holds the number that was arrived at, not a
    // request. Handing that number back would turn it into an explicit rate; 0 asks for a
    // recommendation again.
    if (g->rateIsRecommended) d.mSampleRate = 0;
    return SetOutput(g, d);
}

VYStatus RestrictRates(StdAudioGlobals* g, ByteCount size, const void* value) {
    // The value is a list of ranges, not of single rates, so its size must be a whole number of
    // range records.
    if (value && size % sizeof(SonorelValueRange)) return kErrParam;
    const Bytes restricted = g->clientRestrictedRates, available = g->availableRates, applicable = g->applicableRates;
    g->clientRestrictedRates = ValueBytes(size, value);
    const VYStatus err = BuildRateLists(g, &g->availableRates, &g->applicableRates, nullptr);
    QueueIfChanged(g, restricted, g->clientRestrictedRates, FourCC("crr#"));
    QueueIfChanged(g, available, g->availableRates, FourCC("avr#"));
    QueueIfChanged(g, applicable, g->applicableRates, FourCC("apr#"));
    if (err) return err;
    AudioStreamBasicDescription d = g->outDesc;
    Float64 rate = 0;
    // When the current rate no longer passes, RateIsValid hands back a replacement through rate.
    // If that stays 0, the set below asks for a recommended rate.
    if (RateIsValid(g, d, &rate)) return kErrNone;
    d.mSampleRate = g->rateIsRecommended ? 0 : rate;
    return SetOutput(g, d);
}

VYStatus RestrictLayouts(StdAudioGlobals* g, ByteCount size, const void* value) {
    if (value && size % 4) return kErrParam;
    const Bytes restricted = g->clientRestrictedLayoutTags, available = g->availableLayoutTags,
                applicable = g->applicableLayoutTags;
    g->clientRestrictedLayoutTags = ValueBytes(size, value);
    const VYStatus err = BuildLayoutLists(g, &g->availableLayoutTags, &g->applicableLayoutTags, 0);
    QueueIfChanged(g, restricted, g->clientRestrictedLayoutTags, FourCC("crl#"));
    QueueIfChanged(g, available, g->availableLayoutTags, FourCC("avl#"));
    QueueIfChanged(g, applicable, g->applicableLayoutTags, FourCC("apl#"));
    if (err) return err;
    AudioStreamBasicDescription d = g->outDesc;
    std::vector<uint8_t> suggested;
    UInt32 channels = 0;
    // On a refusal this also suggests a replacement layout and its channel count; a count of 0
    // means there is no suggestion. Without a stored layout, the description is judged alone.
    if (ChannelLayoutIsValid(g, d, g->outChannelLayout ? &*g->outChannelLayout : nullptr, &suggested, &channels))
        return kErrNone;
    if (channels != 0) d.mChannelsPerFrame = channels;
    Complete(&d);
    Float64 rate = 0;
    // The rate is tested again because the channel count may just have changed, and the answer is
    // worked out for the description as it now stands. A recommended rate overrides the result
    // with 0.
    if (!RateIsValid(g, d, &rate) && rate != 0) d.mSampleRate = rate;
    if (g->rateIsRecommended) d.mSampleRate = 0;
    // The description must be set before the layout, since SetOutputLayout refuses a layout whose
    // channel count differs from outDesc. Going from 6 channels to a suggested stereo layout, 2
    // would be compared with 6 and the result would be kErrStateForbids.
    if (VYStatus e = SetOutput(g, d)) return e;
    // Nothing suggested hands on an empty layout, which 'clay' refuses.
    if (channels == 0) suggested.clear();
    return SetSelf(g, FourCC("clay"), suggested.size(), suggested.empty() ? nullptr : suggested.data());
}

// ---- Codec settings ----

VYStatus SetCodecSettings(StdAudioGlobals* g, const void* value) {
    // The converter judges the settings first. If it refuses them, nothing has been queued or
    // changed yet.
    if (VYStatus err = AudioConverterSetProperty(g->outConverter, kSonorelConverterSettings, sizeof(BKArrayRef), value))
        return SonorelErrToOrvaneErr(err);
    QueueNotification(g, FourCC("cdst"));
    g->outConverterRates.reset();  // the codec's settings may change what it codes
    UpdateMagicCookie(g);
    // Kept because the synchronisation below may write a new rate into outDesc; 'osbd' is queued
    // only if it did.
    const Float64 rateBefore = g->outDesc.mSampleRate;
    if (VYStatus err = SynchronizeASBDWithAudioConverter(g, true)) return err;
    Float64 rate = 0;
    UInt32 size = sizeof rate;
    // An output rate of 0 in the converter means that the settings leave the rate to the codec.
    // The flag follows it, and 'reco' is queued only when the flag flips. If the rate can't be
    // read, the flag keeps its value.
    if (AudioConverterGetProperty(g->outConverter, kSonorelConverterOutputSampleRate, &size, &rate) == kErrNone) {
        const UInt8 recommended = rate == 0 ? 1 : 0;
        if (recommended != g->rateIsRecommended) {
            g->rateIsRecommended = recommended;
            QueueNotification(g, FourCC("reco"));
        }
    }
    if (g->outDesc.mSampleRate != rateBefore) QueueNotification(g, FourCC("osbd"));
    const Bytes available = g->availableRates, applicable = g->applicableRates;
    if (VYStatus err = BuildRateLists(g, &g->availableRates, &g->applicableRates, nullptr)) return err;
    QueueIfChanged(g, available, g->availableRates, FourCC("avr#"));
    QueueIfChanged(g, applicable, g->applicableRates, FourCC("apr#"));
    // Stays absent if the converter reports no layout or reading it fails. The comparison below
    // then works with "no layout" instead of a half-filled buffer.
    Bytes layout;
    UInt32 layoutSize = 0;
    if (SonorelConverterGetPropertyInfo(g->outConverter, kSonorelConverterOutputChannelLayout, &layoutSize, nullptr) ==
            kErrNone &&
        layoutSize != 0) {
        std::vector<uint8_t> b(layoutSize);
        if (AudioConverterGetProperty(g->outConverter, kSonorelConverterOutputChannelLayout, &layoutSize, b.data()) ==
            kErrNone) {
            // The converter may write fewer bytes than it announced, and the rest would be
            // padding. The min keeps a larger reported size from growing the buffer.
            b.resize(std::min<size_t>(layoutSize, b.size()));
            layout = std::move(b);
        }
    }
    // An equivalent layout keeps the stored one's bytes.
    if (!LayoutsAreEquivalent(g->outChannelLayout, layout)) {
        // Stored directly instead of through 'clay', because the layout came from the converter
        // and needn't be checked or handed back to it.
        g->outChannelLayout = std::move(layout);
        QueueNotification(g, FourCC("clay"));
    }
    return kErrNone;
}

// ---- Cookies ----

VYStatus SetSourceCookie(StdAudioGlobals* g, ByteCount size, const void* value) {
    Bytes next = ValueBytes(size, value);
    // Only a cookie can mismatch: clearing it is always allowed.
    AudioStreamBasicDescription probe = g->inDesc;
    // The check gets a copy of the description, so nothing it does to its argument can reach
    // inDesc. A refused cookie leaves the stored one in place and queues nothing.
    if (next && MagicCookieObviouslyMismatchesCompressionFormat(next, &probe, true)) return kErrFormatUnsupported;
    if (DataValuesAreEqual(next, g->inMagicCookie)) return kErrNone;
    // The source cookie belongs to whichever converter reads the source: inConverter when the
    // channel counts differ, otherwise outConverter.
    SonorelConverterRef decoder = ChannelCountsDiffer(g) ? g->inConverter : g->outConverter;
    // The converter gets the cookie before it is stored, so a failure returns with the old cookie
    // still in the record. Without a converter, the cookie is only stored.
    if (next && decoder)
        if (VYStatus err = AudioConverterSetProperty(decoder, kSonorelConverterDecompressionMagicCookie,
                                                     static_cast<UInt32>(next->size()), next->data()))
            return SonorelErrToOrvaneErr(err);
    QueueNotification(g, FourCC("ikki"));
    g->inMagicCookie = std::move(next);
    return kErrNone;
}

VYStatus SetOutputCookie(StdAudioGlobals* g, ByteCount size, const void* value) {
    Bytes next = ValueBytes(size, value);
    AudioStreamBasicDescription probe = g->outDesc;
    if (next && MagicCookieObviouslyMismatchesCompressionFormat(next, &probe, false)) return kErrFormatUnsupported;
    if (DataValuesAreEqual(next, g->outMagicCookie)) return kErrNone;
    if (next && g->outConverter)
        if (VYStatus err = AudioConverterSetProperty(g->outConverter, kSonorelConverterCompressionMagicCookie,
                                                     static_cast<UInt32>(next->size()), next->data()))
            return SonorelErrToOrvaneErr(err);
    g->outMagicCookie = std::move(next);
    // A new cookie can change what the encoder produces, so the output description is brought in
    // line with the converter. If that fails, no cookie is kept and the error is returned.
    if (VYStatus err = SynchronizeASBDWithAudioConverter(g, true)) {
        g->outMagicCookie.reset();
        return err;
    }
    // The codec settings are announced together with the output cookie, here as in the rules that
    // drop or replace it along with the description.
    QueueNotification(g, FourCC("kuki"));
    QueueNotification(g, FourCC("cdst"));
    if (g->debug) {
        if (g->outMagicCookie) {
            PrintMagicCookie(stderr, "StdAudio Set kVYSCAudioPropertyID_MagicCookie changed outMagicCookie:",
                             g->outMagicCookie->data(), static_cast<UInt32>(g->outMagicCookie->size()));
        } else {
            std::fprintf(stderr, "\t\tStdAudio Set kVYSCAudioPropertyID_MagicCookie changed outMagicCookie to NULL\n");
        }
    }
    return kErrNone;
}

// ---- Layouts ----

void DumpLayoutChange(StdAudioGlobals* g, const char* label, const Bytes& layout) {
    // Prints to stderr in debug mode only; an absent layout prints nothing.
    if (!g->debug || !layout) return;
    PrintAudioChannelLayout(stderr, label, "\t\t", LayoutOf(*layout), static_cast<UInt32>(layout->size()));
}

VYStatus SetSourceLayout(StdAudioGlobals* g, ByteCount size, const void* value) {
    const Bytes old = g->inChannelLayout;
    Bytes next = ValueBytes(size, value);
    // Clearing the layout needs no checks. A new one must have exactly as many channels as inDesc,
    // so a caller that changes both sets the description first.
    if (next) {
        UInt32 channels = 0;
        if (VYStatus err = CheckLayout(*next, &channels)) return err;
        if (channels != g->inDesc.mChannelsPerFrame) return kErrStateForbids;
    }
    g->inChannelLayout = next;
    if (next) {
        const UInt32 bytes = static_cast<UInt32>(next->size());
        if (!ChannelCountsDiffer(g)) {
            // A layout that names the same channel twice, on either side, is withheld from
            // outConverter. It is still stored, and SetMixerVolumes runs after it.
            if (g->outConverter && !HasDuplicates(next) && !HasDuplicates(g->outChannelLayout))
                AudioConverterSetProperty(g->outConverter, kSonorelConverterInputChannelLayout, bytes, next->data());
        } else if (g->inConverter) {
            AudioConverterSetProperty(g->inConverter, kSonorelConverterInputChannelLayout, bytes, next->data());
        }
        DumpLayoutChange(g, "StdAudio inChannelLayout CHANGED:", next);
    }
    if (VYStatus err = SetMixerVolumes(g)) return err;
    // A layout that is equivalent but has other bytes is stored without notifications, and the
    // lists aren't rebuilt.
    if (!LayoutsAreEquivalent(old, next)) {
        QueueNotification(g, FourCC("icly"));
        const Bytes available = g->availableLayoutTags, applicable = g->applicableLayoutTags;
        // A failed rebuild doesn't fail the set: the source layout is already stored, and only the
        // list notifications are left out.
        if (BuildLayoutLists(g, &g->availableLayoutTags, &g->applicableLayoutTags, 0) == kErrNone) {
            QueueIfChanged(g, available, g->availableLayoutTags, FourCC("avl#"));
            QueueIfChanged(g, applicable, g->applicableLayoutTags, FourCC("apl#"));
        }
        // The output follows the source's layout; a cleared source layout leaves the output's as it is.
        if (!g->outDescChosen && !ChannelCountsDiffer(g) && next)
            if (VYStatus err = SetSelf(g, FourCC("clay"), next->size(), next->data())) return err;
    }
    if (Outermost(g)) g->inDescChosen = 1;
    return kErrNone;
}

VYStatus SetOutputLayout(StdAudioGlobals* g, ByteCount size, const void* value) {
    // Unlike the source's layout, the output's can't be cleared through its own property. The
    // description rules drop it when it no longer fits.
    if (!value || size == 0) return kErrParam;
    std::vector<uint8_t> next(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    UInt32 channels = 0;
    if (VYStatus err = CheckLayout(next, &channels)) return err;
    if (channels != g->outDesc.mChannelsPerFrame) return kErrStateForbids;
    // Without an applicable list, any well-formed layout with the right channel count is taken.
    if (g->applicableLayoutTags) {
        const std::vector<UInt32> tags = Words(g->applicableLayoutTags);
        const AudioChannelLayoutTag own = LayoutOf(next)->mChannelLayoutTag;
        // A discrete layout also passes if the list holds the family's bare tag: kDiscreteInOrder
        // | 6 masks back to kDiscreteInOrder.
        bool ok = own != 0 && (Contains(tags, own) || ((own & 0xFFFF0000) == kDiscreteInOrder &&
                                                        Contains(tags, kDiscreteInOrder)));
        // A 0 in the list lets the source's own layout through: the new one must be equivalent to
        // it. If the source has no layout, anything passes until a source has been chosen.
        if (!ok && Contains(tags, 0))
            ok = g->inChannelLayout ? LayoutsAreEquivalent(g->inChannelLayout, next) : !g->inDescChosen;
        if (!ok && own == 0) {
            // A layout of descriptions that names a listed tag's channels.
            const AudioChannelLayoutTag t = EquivalentTag(next);
            // Neither the failure mark nor 0 names a concrete layout, so both are ruled out before
            // the list is searched.
            ok = t != 0xFFFFFFFF && t != 0 && Contains(tags, t);
        }
        if (!ok) return kErrFormatUnsupported;
    }
    const Bytes old = g->outChannelLayout;
    g->outChannelLayout = next;
    if (g->outConverter)
        AudioConverterSetProperty(g->outConverter, kSonorelConverterOutputChannelLayout,
                                  static_cast<UInt32>(next.size()), next.data());
    DumpLayoutChange(g, "StdAudio outChannelLayout CHANGED:", g->outChannelLayout);
    if (VYStatus err = SetMixerVolumes(g)) return err;
    // Only a real change is announced and refreshes the cookie; setting an equivalent layout again
    // leaves the cookie alone.
    if (!LayoutsAreEquivalent(old, g->outChannelLayout)) {
        QueueNotification(g, FourCC("clay"));
        UpdateMagicCookie(g);
    }
    return kErrNone;
}

// ---- Descriptions ----

VYStatus SetSourceDescription(StdAudioGlobals* g, const void* value) {
    AudioStreamBasicDescription d;
    std::memcpy(&d, value, sizeof d);
    // A byte comparison, so any difference counts, including the sample rate that SameShape leaves
    // out.
    if (std::memcmp(&d, &g->inDesc, sizeof d) == 0) return kErrNone;
    const AudioStreamBasicDescription before = g->inDesc;
    QueueNotification(g, FourCC("isbd"));
    g->inDesc = d;
    // A cookie was made for one particular stream. It goes if it contradicts the new description,
    // and also if the channel count or rate merely differs from before, since the check may not
    // notice that.
    if (g->inMagicCookie && (MagicCookieObviouslyMismatchesCompressionFormat(g->inMagicCookie, &g->inDesc, true) ||
                             d.mChannelsPerFrame != before.mChannelsPerFrame || d.mSampleRate != before.mSampleRate)) {
        QueueNotification(g, FourCC("ikki"));
        g->inMagicCookie.reset();
    }
    if (g->inChannelLayout &&
        GetAudioChannelCountFromLayout(LayoutOf(*g->inChannelLayout)) != g->inDesc.mChannelsPerFrame) {
        QueueNotification(g, FourCC("icly"));
        g->inChannelLayout.reset();
    }
    if (Outermost(g)) g->inDescChosen = 1;
    // Runs even when the output was chosen, because its settings for the same format may depend on
    // the source. Only the step after the next test is kept for an output that still follows.
    if (VYStatus err = SetOutputDescriptionForFormat(g, g->outDesc.mFormatID, true)) return err;
    if (g->outDescChosen) return kErrNone;
    AudioStreamBasicDescription follow = d;
    // The mask tells which flags are prescribed and lpcmFlags tells their values. Non-interleaved
    // set in the mask but not in the flags thus demands interleaved samples, and the followed
    // description is adapted before it is set.
    if ((g->lpcmFlagsMask & kSonorelFormatFlagIsNonInterleaved) && !(g->lpcmFlags & kSonorelFormatFlagIsNonInterleaved))
        if (VYStatus err = StreamBasicDescriptionSetMovieSafe(&follow)) return err;
    return SetOutput(g, follow);
}

VYStatus SetOutputDescription(StdAudioGlobals* g, const void* value) {
    AudioStreamBasicDescription d;
    std::memcpy(&d, value, sizeof d);
    AudioStreamBasicDescription& out = g->outDesc;
    // Nothing to do if a recommended rate is asked for again, or the same explicit rate. If 44100
    // was only recommended and is now asked for by number, the call goes on: the rates are equal,
    // so the shortcut below is skipped too and the chain is built with 44100 as a request.
    if (SameShape(d, out) && ((g->rateIsRecommended && d.mSampleRate == 0) ||
                              (!g->rateIsRecommended && d.mSampleRate == out.mSampleRate && d.mSampleRate != 0)))
        return kErrNone;
    QueueNotification(g, FourCC("osbd"));
    // Only the rate changes: the running converter takes it. Any other field that changes with it
    // needs the whole chain.
    if (SameShape(d, out) && d.mSampleRate != out.mSampleRate && g->outConverter) {
        const Float64 rate = d.mSampleRate;
        // If the converter refuses the rate, control falls through to the full rebuild instead of
        // returning an error.
        if (AudioConverterSetProperty(g->outConverter, kSonorelConverterOutputSampleRate, sizeof rate, &rate) ==
            kErrNone) {
            g->outConverterRates.reset();
            UpdateMagicCookie(g);
            // This path never assigns outDesc itself; the synchronisation brings it in line with
            // the converter. Asked for 0, the description can so end up with a real rate while
            // rateIsRecommended becomes 1.
            const VYStatus err = SynchronizeASBDWithAudioConverter(g, true);
            const UInt8 recommended = rate == 0 ? 1 : 0;
            if (recommended != g->rateIsRecommended) {
                g->rateIsRecommended = recommended;
                QueueNotification(g, FourCC("reco"));
            }
            if (err == kErrNone && Outermost(g)) g->outDescChosen = 1;
            return err;
        }
    }
    if (d.mFormatID != out.mFormatID) QueueNotification(g, FourCC("opn?"));
    // Saved before it is overwritten, so the last linear PCM settings outlive a switch to a
    // compressed format.
    if (out.mFormatID == kSonorelFormatLinearPCM) g->lastLPCMDesc = out;
    // out is a reference into the globals, so the old values need a real copy for the comparisons
    // that follow the assignment.
    const AudioStreamBasicDescription before = out;
    out = d;
    if (g->outMagicCookie &&
        (d.mFormatID != before.mFormatID || d.mChannelsPerFrame != before.mChannelsPerFrame ||
         d.mSampleRate != before.mSampleRate ||
         MagicCookieObviouslyMismatchesCompressionFormat(g->outMagicCookie, &out, false))) {
        QueueNotification(g, FourCC("kuki"));
        QueueNotification(g, FourCC("cdst"));
        g->outMagicCookie.reset();
    }
    if (g->outChannelLayout &&
        GetAudioChannelCountFromLayout(LayoutOf(*g->outChannelLayout)) != out.mChannelsPerFrame) {
        QueueNotification(g, FourCC("clay"));
        g->outChannelLayout.reset();
    }
    // Comes last, so the chain is built from a description, cookie and layout that agree. If it
    // fails, the new description stays stored but isn't marked as chosen.
    if (VYStatus err = BuildCompressionChain(g)) return err;
    if (Outermost(g)) g->outDescChosen = 1;
    return kErrNone;
}

// What a sound description says: its description, cookie, codec quality and layout.
struct FromSoundDescription {
    AudioStreamBasicDescription description{};
    Bytes cookie;
    // -1 means that no quality was given; only values from 0 up are passed to the converter.
    SInt32 quality = -1;
    Bytes layout;
};

VYStatus ReadSoundDescription(SoundDescriptionHandle sd, FromSoundDescription* out) {
    if (!sd) return kErrParam;
    if (VYStatus err = VYSoundDescriptionGetProperty(sd, kSoundDescriptionPropertyClass,
                                                     kVYSoundDescStoredStreamDescription,
                                                     sizeof out->description, &out->description, nullptr))
        return SonorelErrToOrvaneErr(err);
    Handle wave = nullptr;
    // The extension is optional: without it, cookie and quality stay unset. The handle received is
    // owned here and disposed of after reading.
    if (GetSoundDescriptionExtension(sd, &wave, kSoundExtensionWave) == kErrNone && wave) {
        const Size n = GetHandleSize(wave);
        if (n > 0 && *wave) ReadCodecData(reinterpret_cast<const uint8_t*>(*wave), static_cast<size_t>(n), &out->cookie,
                                          &out->quality);
        DisposeHandle(wave);
    }
    // Cookie and quality were read from the same codec data, so a cookie that contradicts the
    // description takes the quality with it.
    if (out->cookie && MagicCookieObviouslyMismatchesCompressionFormat(out->cookie, &out->description, true)) {
        out->cookie.reset();
        out->quality = -1;
    }
    UInt32 size = 0, flags = 0;
    if (VYSoundDescriptionGetPropertyInfo(sd, kSoundDescriptionPropertyClass, kVYSoundDescChannelLayout,
                                          &size, &flags) == kErrNone &&
        size != 0 && (flags & 0x8)) {
        std::vector<uint8_t> b(size);
        UInt32 used = 0;
        if (VYSoundDescriptionGetProperty(sd, kSoundDescriptionPropertyClass, kVYSoundDescChannelLayout,
                                          size, b.data(), &used) == kErrNone) {
            // Cuts the buffer to the bytes really written. A reported 0 is taken as "not told" and
            // keeps the full size.
            if (used != 0 && used < b.size()) b.resize(used);
            out->layout = std::move(b);
        }
    }
    AudioStreamBasicDescription richest{};
    AudioChannelLayoutTag tag = 0;
    const void* cookie = out->cookie ? out->cookie->data() : nullptr;
    const UInt32 cookieSize = out->cookie ? static_cast<UInt32>(out->cookie->size()) : 0;
    // A cookie can describe more than the plain stream description does, so it is passed along,
    // and the result replaces the description read above.
    if (VYStatus err = MostOrLeastCompatibleFormat(&out->description, cookie, cookieSize, &richest, &tag, false))
        return err;
    out->description = richest;
    // A tag found here overrides the layout read from the sound description. 0 and tags with an
    // upper half of 0xFFFF, such as 0xFFFF0002, name no usable layout and leave the earlier one in
    // place.
    if (tag != 0 && (tag & 0xFFFF0000) != 0xFFFF0000) {
        // Only the tag at the front is filled in. The zeroed rest gives a layout without
        // descriptions, which the tag alone defines.
        std::vector<uint8_t> b(SonorelChannelLayoutSize(1), 0);
        std::memcpy(b.data(), &tag, sizeof tag);
        out->layout = std::move(b);
    }
    return kErrNone;
}

VYStatus SetFromSoundDescription(StdAudioGlobals* g, bool output, const void* value) {
    SoundDescriptionHandle sd;
    std::memcpy(&sd, value, sizeof sd);
    FromSoundDescription read;
    if (VYStatus err = ReadSoundDescription(sd, &read)) return err;
    AudioStreamBasicDescription& stored = output ? g->outDesc : g->inDesc;
    // The parts are compared and written straight into the globals, not set one property at a
    // time. Otherwise each would be checked against a half-updated record, and the chain would be
    // built several times.
    if (std::memcmp(&read.description, &stored, sizeof stored) != 0) {
        QueueNotification(g, output ? FourCC("osbd") : FourCC("isbd"));
        if (output) {
            if (read.description.mFormatID != stored.mFormatID) QueueNotification(g, FourCC("opn?"));
            if (stored.mFormatID == kSonorelFormatLinearPCM) g->lastLPCMDesc = stored;
        }
        stored = read.description;
    }
    Bytes& cookie = output ? g->outMagicCookie : g->inMagicCookie;
    if (!DataValuesAreEqual(read.cookie, cookie)) {
        if (output) {
            QueueNotification(g, FourCC("kuki"));
            QueueNotification(g, FourCC("cdst"));
        } else {
            QueueNotification(g, FourCC("ikki"));
        }
        cookie = read.cookie;
    }
    Bytes& layout = output ? g->outChannelLayout : g->inChannelLayout;
    if (!LayoutsAreEquivalent(read.layout, layout)) {
        QueueNotification(g, output ? FourCC("clay") : FourCC("icly"));
        layout = read.layout;
    }
    if (!output) {
        if (Outermost(g)) g->inDescChosen = 1;
        if (VYStatus err = SetOutputDescriptionForFormat(g, g->outDesc.mFormatID, true)) return err;
        if (g->outDescChosen) return kErrNone;
        AudioStreamBasicDescription follow{};
        // Read again because read.description may have been replaced by the richest format the
        // cookie allows; the output follows the description as it was stored.
        if (VYStatus err = VYSoundDescriptionGetProperty(sd, kSoundDescriptionPropertyClass,
                                                         kVYSoundDescStoredStreamDescription, sizeof follow,
                                                         &follow, nullptr))
            return SonorelErrToOrvaneErr(err);
        if ((g->lpcmFlagsMask & kSonorelFormatFlagIsNonInterleaved) &&
            !(g->lpcmFlags & kSonorelFormatFlagIsNonInterleaved))
            if (VYStatus err = StreamBasicDescriptionSetMovieSafe(&follow)) return err;
        SoundDescriptionHandle made = nullptr;
        const Bytes& l = g->inChannelLayout;
        const Bytes& k = g->inMagicCookie;
        // Packs description, layout and cookie into one sound description, so the output takes all
        // three in a single set. Absent parts are passed as null with size 0.
        if (VYStatus err = VYSoundDescriptionCreate(&follow, l ? LayoutOf(*l) : nullptr,
                                                    l ? static_cast<UInt32>(l->size()) : 0, k ? k->data() : nullptr,
                                                    k ? static_cast<UInt32>(k->size()) : 0,
                                                    kSoundDescriptionKindMovieLowest, &made))
            return SonorelErrToOrvaneErr(err);
        // Comes back into this function with output true. That branch never sets 'osdh' itself, so
        // the recursion ends after one level. The handle made here is disposed of whether or not
        // the set worked.
        const VYStatus err = SetSelf(g, FourCC("osdh"), sizeof made, &made);
        DisposeHandle(reinterpret_cast<Handle>(made));
        return err;
    }
    if (VYStatus err = BuildCompressionChain(g)) return err;
    // Applied after the build, so it reaches the converter that the finished chain uses. The
    // result is ignored: a codec without a quality setting doesn't spoil the set.
    if (read.quality >= 0 && g->outConverter) {
        const UInt32 q = static_cast<UInt32>(read.quality);
        AudioConverterSetProperty(g->outConverter, kSonorelConverterCodecQuality, sizeof q, &q);
    }
    if (Outermost(g)) g->outDescChosen = 1;
    return kErrNone;
}

}  // namespace

// Goes through the component's property interface instead of calling a rule directly, so a value
// set from inside is handled like one set by the client.
VYStatus SetSelf(StdAudioGlobals* g, OSType propID, ByteCount size, const void* value) {
    return VYSetComponentProperty(g->self, kStdAudioPropertyClass, propID, size, value);
}

// Picks the rule for a property. The rules for 'cdst', 'isbd', 'osbd', 'isdh' and 'osdh' aren't
// given the size and read a fixed-size record or handle, so value must be non-null and large
// enough before it gets here. An unlisted ID returns kErrUnimplemented and changes nothing.
VYStatus ChainRule(StdAudioGlobals* g, OSType propID, ByteCount size, const void* value) {
    switch (propID) {
        case FourCC("crf#"):
            return RestrictFormats(g, size, value);
        case FourCC("crb#"):
            return RestrictBits(g, size, value);
        case FourCC("crr#"):
            return RestrictRates(g, size, value);
        case FourCC("crl#"):
            return RestrictLayouts(g, size, value);
        case FourCC("cdst"):
            return SetCodecSettings(g, value);
        case FourCC("ikki"):
            return SetSourceCookie(g, size, value);
        case FourCC("kuki"):
            return SetOutputCookie(g, size, value);
        case FourCC("icly"):
            return SetSourceLayout(g, size, value);
        case FourCC("clay"):
            return SetOutputLayout(g, size, value);
        case FourCC("isbd"):
            return SetSourceDescription(g, value);
        case FourCC("osbd"):
            return SetOutputDescription(g, value);
        case FourCC("isdh"):
            return SetFromSoundDescription(g, false, value);
        case FourCC("osdh"):
            return SetFromSoundDescription(g, true, value);
        default:
            return kErrUnimplemented;
    }
}

}  // namespace stdaudio
