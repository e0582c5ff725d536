/*
 * Reduces any channel layout, whether given by tag, bitmap or descriptions, to one ordered list of
 * channel descriptions, and answers the sound properties about layouts, mixing, panning and
 * balance from that list. A query is first checked and sized by AudioFormatGetPropertyInfo;
 * AudioFormatGetProperty repeats that call itself and only then expands the layout and fills the
 * caller's buffer. Expand relies on ValidateAudioChannelLayout having passed, because it reads as
 * many descriptions as the header claims. Questions about formats rather than layouts are handed
 * on before anything else is looked at. The only shared data are constant tables, so nothing is
 * kept between calls.
 */
#include "host/sound/channel_layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "host/sound/audio_format_info.h"

namespace {

// Short names for the label table below.
constexpr SonorelChannelLabel L = kSonorelChannelLabel_Left, R = kSonorelChannelLabel_Right,
                            C = kSonorelChannelLabel_Center, LFE = kSonorelChannelLabel_LFEScreen,
                            Ls = kSonorelChannelLabel_LeftSurround, Rs = kSonorelChannelLabel_RightSurround,
                            Lc = kSonorelChannelLabel_LeftCenter, Rc = kSonorelChannelLabel_RightCenter,
                            Cs = kSonorelChannelLabel_CenterSurround, Rls = kSonorelChannelLabel_RearSurroundLeft,
                            Rrs = kSonorelChannelLabel_RearSurroundRight, Lw = kSonorelChannelLabel_LeftWide,
                            Rw = kSonorelChannelLabel_RightWide, Lt = kSonorelChannelLabel_LeftTotal,
                            Rt = kSonorelChannelLabel_RightTotal, M = kSonorelChannelLabel_Mono;
constexpr SonorelChannelLabel kHeadphonesLeft = 301, kHeadphonesRight = 302;
// Place lists none of these six, so mid/side and ambisonic channels have no speaker position:
// MixRow passes them only to an output with the same label, Pan gives them nothing and balance
// leaves them at full gain.
constexpr SonorelChannelLabel kMid = 204, kSide = 205, kW = 200, kX = 201, kY = 202, kZ = 203;

// One row of the table of tagged layouts. Rows with fewer than eight channels leave the rest of
// labels zero, so loops must stop at count and not at the array's end.
struct NamedLayout {
    UInt32 name;  // the tag's high 16 bits; the low 16 are the label count
    SonorelChannelLabel labels[8];
    UInt32 count;
};

// Rebuilds the full tag from a row: name 121 with 6 channels gives 0x790006.
constexpr UInt32 Tag(const NamedLayout& n) {
    return (n.name << 16) | n.count;
}

// The layouts known by tag, each with its channels in stored order.
constexpr NamedLayout kLayouts[] = {
    {100, {M}, 1},                                  // mono
    {101, {L, R}, 2},                               // stereo
    {102, {kHeadphonesLeft, kHeadphonesRight}, 2},  // stereo headphones
    {103, {Lt, Rt}, 2},                             // matrix stereo
    {104, {kMid, kSide}, 2},                        // mid/side
    {107, {kW, kX, kY, kZ}, 4},                     // ambisonic B format
    {108, {L, R, Ls, Rs}, 4},                       // quadraphonic
    {109, {L, R, Ls, Rs, C}, 5},                    // pentagonal
    {110, {L, R, Ls, Rs, C, Cs}, 6},                // hexagonal
    {111, {L, R, Ls, Rs, C, Cs, Lw, Rw}, 8},        // octagonal
    {113, {L, R, C}, 3},                            // 3.0 A
    {114, {C, L, R}, 3},                            // 3.0 B
    {115, {L, R, C, Cs}, 4},                        // 4.0 A
    {116, {C, L, R, Cs}, 4},                        // 4.0 B
    {117, {L, R, C, Ls, Rs}, 5},                    // 5.0 A
    {118, {L, R, Ls, Rs, C}, 5},                    // 5.0 B
    {119, {L, C, R, Ls, Rs}, 5},                    // 5.0 C
    {120, {C, L, R, Ls, Rs}, 5},                    // 5.0 D
    {121, {L, R, C, LFE, Ls, Rs}, 6},               // 5.1 A
    {122, {L, R, Ls, Rs, C, LFE}, 6},               // 5.1 B
    {123, {L, C, R, Ls, Rs, LFE}, 6},               // 5.1 C
    {124, {C, L, R, Ls, Rs, LFE}, 6},               // 5.1 D
    {125, {L, R, C, LFE, Ls, Rs, Cs}, 7},           // 6.1 A
    {126, {L, R, C, LFE, Ls, Rs, Lc, Rc}, 8},       // 7.1 A
    {127, {C, Lc, Rc, L, R, Ls, Rs, LFE}, 8},       // 7.1 B
    {128, {L, R, C, LFE, Ls, Rs, Rls, Rrs}, 8},     // 7.1 C
    {129, {L, R, Ls, Rs, C, LFE, Lc, Rc}, 8},       // 7.1 with centres
    {130, {L, R, C, LFE, Ls, Rs, Lt, Rt}, 8},       // 5.1 with matrix stereo
    {131, {L, R, Cs}, 3},                           // 2.1 (back centre)
    {132, {L, R, Ls, Rs}, 4},                       // 2.2
    {133, {L, R, LFE}, 3},
    {134, {L, R, LFE, Cs}, 4},
    {135, {L, R, LFE, Ls, Rs}, 5},
    {136, {L, R, C, LFE}, 4},
    {137, {L, R, C, LFE, Cs}, 5},
    {138, {L, R, Ls, Rs, LFE}, 5},
    {139, {L, R, Ls, Rs, C, Cs}, 6},            // 6.0
    {140, {L, R, Ls, Rs, C, Rls, Rrs}, 7},      // 7.0
    {141, {C, L, R, Ls, Rs, Cs}, 6},            // 6.0, centre first
    {142, {C, L, R, Ls, Rs, Cs, LFE}, 7},       // 6.1, centre first
    {143, {C, L, R, Ls, Rs, Rls, Rrs}, 7},      // 7.0, centre first
    {144, {C, L, R, Ls, Rs, Rls, Rrs, Cs}, 8},  // octagonal, centre first
    {148, {L, R, Ls, Rs, C, Lc, Rc}, 7},        // 7.0 front
    {149, {C, LFE}, 2},
    {150, {L, C, R}, 3},
    {151, {L, C, R, Cs}, 4},
    {152, {L, C, R, LFE}, 4},
    {153, {L, R, Cs, LFE}, 4},
    {154, {L, C, R, Cs, LFE}, 5},
    {155, {L, C, R, Ls, Rs, Cs}, 6},
    {156, {L, C, R, Ls, Rs, Rls, Rrs}, 7},
    {157, {L, C, R, Ls, Rs, LFE, Cs}, 7},
};

// These two names go with whatever channel count the tag's low half holds, so they are compared by
// the high half alone and have no row in the table.
constexpr UInt32 kDiscreteInOrderName = kSonorelChannelLayoutTag_DiscreteInOrder >> 16;
constexpr UInt32 kUnknownName = kSonorelChannelLayoutTag_Unknown >> 16;
// Bitmap bit n names label n + 1 (left, right, centre, LFE, ... top back right).
constexpr UInt32 kKnownBitmapBits = (1u << 18) - 1;

// Compares the whole tag, count included, so a known name with the wrong count (121 with 5
// channels, say) is not found.
const NamedLayout* FindNamed(AudioChannelLayoutTag tag) {
    for (const NamedLayout& n : kLayouts)
        if (Tag(n) == tag) return &n;
    return nullptr;
}

// Flags and coordinates stay zero; SameChannel ignores them for a channel that has a real label.
SonorelChannelDescription Described(SonorelChannelLabel label) {
    SonorelChannelDescription d{};
    d.mChannelLabel = label;
    return d;
}

// The channels a valid layout names, in order. False for an unknown tag.
bool Expand(const AudioChannelLayout* layout, std::vector<SonorelChannelDescription>& out) {
    // Cleared first, so a caller's old contents never mix in and an unknown tag leaves the list
    // empty.
    out.clear();
    const AudioChannelLayoutTag tag = layout->mChannelLayoutTag;
    if (tag == kSonorelChannelLayoutTag_UseChannelDescriptions) {
        // Copies the descriptions whole, coordinates included. The count comes straight from the
        // header, which is why the layout has to be validated against its size beforehand.
        out.assign(layout->mChannelDescriptions,
                   layout->mChannelDescriptions + layout->mNumberChannelDescriptions);
        return true;
    }
    if (tag == kSonorelChannelLayoutTag_UseChannelBitmap) {
        // Channels come out in rising bit order: bitmap 0x7 gives labels 1, 2 and 3, which are
        // left, right and centre.
        for (UInt32 bit = 0; bit < 32; ++bit)
            if (layout->mChannelBitmap & (1u << bit)) out.push_back(Described(bit + 1));
        return true;
    }
    const UInt32 name = tag >> 16, count = tag & 0xFFFF;
    if (name == kDiscreteInOrderName) {
        for (UInt32 i = 0; i < count; ++i)
            out.push_back(Described(kSonorelChannelLabel_Discrete_0 + i));
        return true;
    }
    if (name == kUnknownName) {
        for (UInt32 i = 0; i < count; ++i)
            out.push_back(Described(kSonorelChannelLabel_Unknown));
        return true;
    }
    const NamedLayout* n = FindNamed(tag);
    if (!n) return false;
    for (UInt32 i = 0; i < n->count; ++i)
        out.push_back(Described(n->labels[i]));
    return true;
}

// A label settles the match unless it says the channel is placed by coordinates. Coordinates are
// then compared byte for byte, so 0.0 and -0.0 count as different places.
bool SameChannel(const SonorelChannelDescription& a, const SonorelChannelDescription& b) {
    if (a.mChannelLabel != b.mChannelLabel) return false;
    if (a.mChannelLabel != kSonorelChannelLabel_UseCoordinates) return true;
    return a.mChannelFlags == b.mChannelFlags &&
           std::memcmp(a.mCoordinates, b.mCoordinates, sizeof a.mCoordinates) == 0;
}

// ---------------------------------------------------------------------------------
// Where a labelled speaker stands, for panning and mixing.

enum class Side { kLeft, kCentre, kRight, kNone };
// kMiddle is for speakers straight to the side, which a front/back fade leaves alone.
enum class Depth { kFront, kMiddle, kBack, kNone };

// What Pan, MixRow and BalanceFadeGain need to know of a label. Pan reads azimuth, the fade reads
// depth, and side kNone means the label has no position, in which case the other fields carry
// nothing.
struct Placement {
    Side side;
    Depth depth;
    float azimuth;  // degrees clockwise from front
    bool surround;  // a surround or rear channel (mixed into the front at -3 dB)
};

// Height speakers share the position of the ear-level ones, as elevation plays no part here. LFE,
// discrete, unknown and coordinate labels fall to the default and get no place. A label added here
// takes effect in panning, downmixing and balance at once.
Placement Place(SonorelChannelLabel label) {
    switch (label) {
        case kSonorelChannelLabel_Left:
        case kSonorelChannelLabel_LeftTotal:
        case kSonorelChannelLabel_VerticalHeightLeft:
        case kHeadphonesLeft:
            return {Side::kLeft, Depth::kFront, -30, false};
        case kSonorelChannelLabel_Right:
        case kSonorelChannelLabel_RightTotal:
        case kSonorelChannelLabel_VerticalHeightRight:
        case kHeadphonesRight:
            return {Side::kRight, Depth::kFront, 30, false};
        case kSonorelChannelLabel_Center:
        case kSonorelChannelLabel_Mono:
        case kSonorelChannelLabel_VerticalHeightCenter:
        case kSonorelChannelLabel_TopCenterSurround:
            return {Side::kCentre, Depth::kFront, 0, false};
        case kSonorelChannelLabel_LeftCenter:
            return {Side::kLeft, Depth::kFront, -15, false};
        case kSonorelChannelLabel_RightCenter:
            return {Side::kRight, Depth::kFront, 15, false};
        case kSonorelChannelLabel_LeftWide:
            return {Side::kLeft, Depth::kFront, -60, false};
        case kSonorelChannelLabel_RightWide:
            return {Side::kRight, Depth::kFront, 60, false};
        case kSonorelChannelLabel_LeftSurroundDirect:
            return {Side::kLeft, Depth::kMiddle, -90, true};
        case kSonorelChannelLabel_RightSurroundDirect:
            return {Side::kRight, Depth::kMiddle, 90, true};
        case kSonorelChannelLabel_LeftSurround:
            return {Side::kLeft, Depth::kBack, -110, true};
        case kSonorelChannelLabel_RightSurround:
            return {Side::kRight, Depth::kBack, 110, true};
        case kSonorelChannelLabel_RearSurroundLeft:
        case kSonorelChannelLabel_TopBackLeft:
            return {Side::kLeft, Depth::kBack, -150, true};
        case kSonorelChannelLabel_RearSurroundRight:
        case kSonorelChannelLabel_TopBackRight:
            return {Side::kRight, Depth::kBack, 150, true};
        case kSonorelChannelLabel_CenterSurround:
        case kSonorelChannelLabel_TopBackCenter:
            return {Side::kCentre, Depth::kBack, 180, true};
        default:
            return {Side::kNone, Depth::kNone, 0, false};
    }
}

bool IsLFE(SonorelChannelLabel label) {
    return label == kSonorelChannelLabel_LFEScreen || label == kSonorelChannelLabel_LFE2;
}

constexpr float kMinus3dB = 0.70710677f;  // the float nearest 1 / sqrt(2)

// One input channel's gains onto the output channels.
void MixRow(const SonorelChannelDescription& in, std::span<const SonorelChannelDescription> out, float* row) {
    // The row is cleared first, so each early return below leaves silence for the outputs it has
    // not set.
    const size_t n = out.size();
    std::fill(row, row + n, 0.0f);
    bool matched = false;
    // An output with the same label takes the channel at full gain, and nothing is folded
    // elsewhere. The loop does not stop at the first match, so outputs sharing a label each get
    // 1.0.
    for (size_t o = 0; o < n; ++o)
        if (SameChannel(in, out[o])) row[o] = 1.0f, matched = true;
    // An LFE channel without an LFE output of the same label is dropped here and not folded into
    // the main speakers.
    if (matched || IsLFE(in.mChannelLabel)) return;

    auto find = [&](SonorelChannelLabel label) -> long {
        for (size_t o = 0; o < n; ++o)
            if (out[o].mChannelLabel == label) return static_cast<long>(o);
        return -1;
    };
    const long left = find(kSonorelChannelLabel_Left), right = find(kSonorelChannelLabel_Right);
    // A mono output stands in for the centre, but only when there is no real centre channel.
    long centre = find(kSonorelChannelLabel_Center);
    if (centre < 0) centre = find(kSonorelChannelLabel_Mono);
    const Placement p = Place(in.mChannelLabel);
    if (p.side == Side::kNone) return;  // discrete and unknown channels have no place

    if (left >= 0 && right >= 0) {
        switch (p.side) {
            case Side::kCentre:
                if (centre >= 0 && !p.surround) {
                    // A front centre channel goes whole to a centre output when there is one. A
                    // rear centre never does: it is split between left and right even if a centre
                    // exists.
                    row[centre] = 1.0f;
                } else {
                    // Splitting at 0.7071 each keeps the power the same, since 0.5 + 0.5 = 1. This
                    // is the path of mono into stereo.
                    row[left] = row[right] = kMinus3dB;
                }
                return;
            case Side::kLeft:
                // Left wide into stereo lands on left at 1.0, left surround at 0.7071.
                row[left] = p.surround ? kMinus3dB : 1.0f;
                return;
            case Side::kRight:
                row[right] = p.surround ? kMinus3dB : 1.0f;
                return;
            case Side::kNone:
                return;
        }
    }
    // Reached when left and right are not both there, as with a mono output. Left into mono gives
    // 0.7071, centre into mono gives 1.0.
    if (centre >= 0) {
        row[centre] = p.side == Side::kCentre && !p.surround ? 1.0f : kMinus3dB;
        return;
    }
    // Only one side present: that side takes what is on its side and the centre.
    const long only = left >= 0 ? left : right;
    // With no left, right or centre output there is nowhere to fold to, and the row stays silent.
    if (only < 0) return;
    const Side present = left >= 0 ? Side::kLeft : Side::kRight;
    // A channel from the side that is missing matches neither test and stays silent.
    if (p.side == present) row[only] = p.surround ? kMinus3dB : 1.0f;
    if (p.side == Side::kCentre) row[only] = kMinus3dB;
}

// Azimuth of a channel description: its coordinates when it has any, else its label's place.
bool AzimuthOf(const SonorelChannelDescription& d, float& azimuth) {
    // Coordinates are either spherical, with the azimuth first, or rectangular. The arguments of
    // atan2 are swapped from the usual order so that zero lies along the second axis and angles
    // grow towards the first: (1, 1) gives 45 degrees, (1, 0) gives 90, and (0, 0) gives 0,
    // straight ahead.
    if (d.mChannelLabel == kSonorelChannelLabel_UseCoordinates) {
        if (d.mChannelFlags & kSonorelChannelFlags_SphericalCoordinates) {
            azimuth = d.mCoordinates[0];
        } else {
            azimuth = static_cast<float>(std::atan2(d.mCoordinates[0], d.mCoordinates[1]) * 180.0 / M_PI);
        }
        return true;
    }
    // Returning false leaves azimuth unset, so callers must look at the result before using it,
    // unless they know the channel is placed by coordinates.
    if (IsLFE(d.mChannelLabel)) return false;
    const Placement p = Place(d.mChannelLabel);
    if (p.side == Side::kNone) return false;
    azimuth = p.azimuth;
    return true;
}

// fmod keeps the sign of its input, hence a correction at both ends: 270 becomes -90, -190 becomes
// 170, and -180 becomes 180, so the point behind has one value only.
float Wrap(float degrees) {  // into (-180, 180]
    float a = std::fmod(degrees, 360.0f);
    if (a <= -180.0f) a += 360.0f;
    if (a > 180.0f) a -= 360.0f;
    return a;
}

// Pairwise vector-based panning on the horizontal plane: the two speakers around the
// source share it with gains of unit power.
void Pan(float azimuth, float scale, std::span<const SonorelChannelDescription> out, float* gains) {
    const size_t n = out.size();
    std::fill(gains, gains + n, 0.0f);
    // Keeps the channel's position in the layout, because sorting by azimuth loses it and gains
    // must be written in layout order.
    struct Speaker {
        size_t index;
        float azimuth;
    };
    std::vector<Speaker> speakers;
    // LFE and channels without a place are left out and keep a gain of zero.
    for (size_t o = 0; o < n; ++o) {
        float a;
        if (AzimuthOf(out[o], a)) speakers.push_back({o, Wrap(a)});
    }
    // A layout of discrete channels alone, for example, gets all zeros and no error.
    if (speakers.empty()) return;
    const float source = Wrap(azimuth);
    // A source standing on a speaker plays from it alone. This runs before the sort, so where
    // several speakers share that angle the first in layout order takes it all.
    for (const Speaker& s : speakers)
        if (std::fabs(s.azimuth - source) < 1e-4f) {
            gains[s.index] = scale;
            return;
        }
    // With one speaker both neighbours below would be the same one and its two gains would add up:
    // a source at 90 and a speaker at 0 would give 0.924 + 0.383 = 1.307 times the scale.
    if (speakers.size() == 1) {
        gains[speakers[0].index] = scale;
        return;
    }
    std::sort(speakers.begin(), speakers.end(),
              [](const Speaker& a, const Speaker& b) { return a.azimuth < b.azimuth; });
    // The neighbours clockwise and anticlockwise of the source (wrapping around).
    size_t next = 0;
    // Stops at the first speaker at or past the source. If there is none, next equals the size and
    // the modulo below brings it round to the first speaker.
    while (next < speakers.size() && speakers[next].azimuth < source)
        ++next;
    const Speaker& b = speakers[next % speakers.size()];
    // The size is added before subtracting one because next is unsigned and may be 0.
    const Speaker& a = speakers[(next + speakers.size() - 1) % speakers.size()];
    float span = b.azimuth - a.azimuth;
    // The pair may straddle the rear. For stereo at -30 and 30 with the source at -90, a is the
    // right speaker and b the left: the span is -60 + 360 = 300. A zero span, when the speakers
    // all share one angle, becomes 360 and so never divides by zero.
    if (span <= 0) span += 360.0f;
    // In that example the offset is -120 + 360 = 240, so t is 0.8 of a quarter turn: the right
    // speaker gets 0.309 and the left 0.951.
    float offset = source - a.azimuth;
    if (offset < 0) offset += 360.0f;
    // The clamp holds back rounding at the ends. Cosine and sine of one angle have squares adding
    // up to 1, and a source midway between its two speakers gives 0.7071 to each.
    const double t = std::clamp(offset / span, 0.0f, 1.0f) * M_PI / 2;
    gains[a.index] += static_cast<float>(std::cos(t)) * scale;
    gains[b.index] += static_cast<float>(std::sin(t)) * scale;
}

// One balance or fade gain: 1 on the favoured side, falling on the other.
float Attenuation(float amount, UInt32 type) {
    // An amount of zero or less means this side is the favoured one. The full end is answered
    // exactly, as the cosine of a rounded quarter turn is not quite zero.
    if (amount <= 0.0f) return 1.0f;
    if (amount >= 1.0f) return 0.0f;
    // Halfway, equal power gives 0.7071; a type other than that one takes the linear curve and
    // gives 0.5.
    if (type == kVYBalanceFadeEqualPower) return static_cast<float>(std::cos(amount * M_PI / 2));
    return 1.0f - amount;
}

// Positive balance lowers the left and positive fade lowers the back; negative values lower the
// right and the front. The two multiply: left surround with balance 0.5 and fade 0.5 on the linear
// curve gets 0.25. Centre channels ignore balance, and channels without a place stay at 1.
float BalanceFadeGain(SonorelChannelLabel label, float balance, float fade, UInt32 type) {
    const Placement p = Place(label);
    float g = 1.0f;
    if (p.side == Side::kLeft) g *= Attenuation(balance, type);
    if (p.side == Side::kRight) g *= Attenuation(-balance, type);
    if (p.depth == Depth::kFront) g *= Attenuation(-fade, type);
    if (p.depth == Depth::kBack) g *= Attenuation(fade, type);
    return g;
}

// A caller's layout that must be valid at its header's own size.
bool Usable(const AudioChannelLayout* layout) {
    // For layouts reached through a pointer inside a specifier, which come without a size of their
    // own; the header's description count has to supply it.
    return layout && ValidateAudioChannelLayout(layout, SonorelChannelLayoutByteSize(layout)) == kErrNone;
}

// Writes a layout with its descriptions filled in, whatever tag or bitmap the header carries.
// ioSize is the buffer's capacity on entry and the bytes used on success; a failure leaves both it
// and the buffer untouched.
VYStatus LayoutValue(const std::vector<SonorelChannelDescription>& channels, AudioChannelLayoutTag tag,
                     SonorelChannelBitmap bitmap, UInt32* ioSize, void* value) {
    const UInt32 need = SonorelChannelLayoutSize(static_cast<UInt32>(channels.size()));
    if (!ioSize || !value || *ioSize < need) return kErrParam;
    auto* out = static_cast<AudioChannelLayout*>(value);
    // Only the needed bytes are cleared and written, so a larger buffer keeps its tail.
    std::memset(out, 0, need);
    out->mChannelLayoutTag = tag;
    out->mChannelBitmap = bitmap;
    out->mNumberChannelDescriptions = static_cast<UInt32>(channels.size());
    std::memcpy(out->mChannelDescriptions, channels.data(),
                channels.size() * sizeof(SonorelChannelDescription));
    *ioSize = need;
    return kErrNone;
}

}  // namespace

UInt32 SonorelChannelLayoutByteSize(const AudioChannelLayout* layout) {
    if (!layout) return 0;
    // A count over the limit is answered with the size for one channel more than the limit, which
    // keeps the result bounded whatever the header claims.
    if (layout->mNumberChannelDescriptions > kMaxAudioChannels)
        return SonorelChannelLayoutSize(kMaxAudioChannels + 1);
    return SonorelChannelLayoutSize(layout->mNumberChannelDescriptions);
}

VYStatus ValidateAudioChannelLayout(const AudioChannelLayout* layout, UInt32 size) {
    // The size is tested before any field is read, since a shorter block does not hold a whole
    // header.
    if (!layout || size < kSonorelChannelLayoutHeaderSize) return kErrParam;
    const UInt32 count = layout->mNumberChannelDescriptions;
    // Divides the space left instead of multiplying the count, so a huge count cannot overflow and
    // pass. The test holds for tagged and bitmap layouts too, whose descriptions are otherwise not
    // used.
    if (count > (size - kSonorelChannelLayoutHeaderSize) / kSonorelChannelDescriptionSize) return kErrParam;
    const AudioChannelLayoutTag tag = layout->mChannelLayoutTag;
    UInt32 channels = 0;
    if (tag == kSonorelChannelLayoutTag_UseChannelDescriptions) {
        channels = count;
    } else if (tag == kSonorelChannelLayoutTag_UseChannelBitmap) {
        if (layout->mChannelBitmap & ~kKnownBitmapBits) return kErrParam;
        channels = static_cast<UInt32>(std::popcount(layout->mChannelBitmap));
    } else {
        const UInt32 name = tag >> 16;
        if (name != kDiscreteInOrderName && name != kUnknownName && !FindNamed(tag)) return kErrParam;
        channels = tag & 0xFFFF;
    }
    // Zero channels is an error in all forms: no descriptions, an empty bitmap, or a discrete tag
    // with a count of 0.
    return channels >= 1 && channels <= kMaxAudioChannels ? kErrNone : kErrParam;
}

// Counts without validating: null and unknown tags give 0, but the channel limit and stray bitmap
// bits are not looked at.
UInt32 GetAudioChannelCountFromLayout(const AudioChannelLayout* layout) {
    if (!layout) return 0;
    const AudioChannelLayoutTag tag = layout->mChannelLayoutTag;
    if (tag == kSonorelChannelLayoutTag_UseChannelDescriptions) return layout->mNumberChannelDescriptions;
    if (tag == kSonorelChannelLayoutTag_UseChannelBitmap)
        return static_cast<UInt32>(std::popcount(layout->mChannelBitmap));
    const UInt32 name = tag >> 16;
    if (name == kDiscreteInOrderName || name == kUnknownName || FindNamed(tag)) return tag & 0xFFFF;
    return 0;
}

bool AudioChannelLayoutsAreEquivalent(const AudioChannelLayout* a, const AudioChannelLayout* b) {
    // Two nulls are equivalent, one null is not. A layout that fails validation is equivalent to
    // nothing, itself included.
    if (!a || !b) return a == b;
    if (!Usable(a) || !Usable(b)) return false;
    std::vector<SonorelChannelDescription> ca, cb;
    // Comparing expanded lists lets different forms match: bitmap 0x7 equals tag name 113 with 3
    // channels. Order counts, so 113 and 114 differ although they name the same speakers.
    if (!Expand(a, ca) || !Expand(b, cb) || ca.size() != cb.size()) return false;
    for (size_t i = 0; i < ca.size(); ++i)
        if (!SameChannel(ca[i], cb[i])) return false;
    return true;
}

VYStatus AudioFormatGetPropertyInfo(UInt32 propertyID, UInt32 specifierSize, const void* specifier,
                                    UInt32* outPropertyDataSize) {
    // Goes ahead of the null checks because some of those questions, such as 'acof', take no
    // specifier.
    if (IsAudioFormatInfoProperty(propertyID))
        return SonorelFormatInfoGetPropertyInfo(propertyID, specifierSize, specifier, outPropertyDataSize);
    if (!outPropertyDataSize) return kErrParam;
    *outPropertyDataSize = 0;
    // Comes before the ID is looked at, so an unsupported ID without a specifier gives kErrParam
    // and not kErrPropertyNotSupported. The size has already been set to zero, which is what
    // failing calls from here on leave behind.
    if (!specifier) return kErrParam;
    switch (propertyID) {
        case kSonorelFormatProperty_ChannelLayoutForTag: {
            if (specifierSize != sizeof(AudioChannelLayoutTag)) return kErrParam;
            AudioChannelLayout probe{};
            // Copied by bytes, so the specifier needs no particular alignment. The rest of the
            // probe is zero, meaning no descriptions, so the header size is enough to validate it.
            std::memcpy(&probe.mChannelLayoutTag, specifier, sizeof(AudioChannelLayoutTag));
            // These two tags say the channels are listed elsewhere in the layout, and a bare tag
            // has no such place.
            if (probe.mChannelLayoutTag == kSonorelChannelLayoutTag_UseChannelDescriptions ||
                probe.mChannelLayoutTag == kSonorelChannelLayoutTag_UseChannelBitmap ||
                ValidateAudioChannelLayout(&probe, kSonorelChannelLayoutHeaderSize) != kErrNone)
                return kErrParam;
            *outPropertyDataSize = SonorelChannelLayoutSize(GetAudioChannelCountFromLayout(&probe));
            return kErrNone;
        }
        case kSonorelFormatProperty_ChannelLayoutForBitmap: {
            if (specifierSize != sizeof(SonorelChannelBitmap)) return kErrParam;
            AudioChannelLayout probe{};
            probe.mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelBitmap;
            std::memcpy(&probe.mChannelBitmap, specifier, sizeof(SonorelChannelBitmap));
            if (ValidateAudioChannelLayout(&probe, kSonorelChannelLayoutHeaderSize) != kErrNone) return kErrParam;
            *outPropertyDataSize = SonorelChannelLayoutSize(GetAudioChannelCountFromLayout(&probe));
            return kErrNone;
        }
        case kSonorelFormatProperty_TagForChannelLayout: {
            auto* layout = static_cast<const AudioChannelLayout*>(specifier);
            // Here the specifier is the layout itself, so its real size is checked. Success means
            // only that the layout is valid; whether a tag fits it is found out when the value is
            // fetched.
            if (ValidateAudioChannelLayout(layout, specifierSize) != kErrNone) return kErrParam;
            *outPropertyDataSize = sizeof(AudioChannelLayoutTag);
            return kErrNone;
        }
        case kSonorelFormatProperty_PanningMatrix: {
            if (specifierSize != sizeof(AudioPanningInfo)) return kErrParam;
            auto* info = static_cast<const AudioPanningInfo*>(specifier);
            if (!Usable(info->mOutputChannelMap)) return kErrParam;
            *outPropertyDataSize = 4 * GetAudioChannelCountFromLayout(info->mOutputChannelMap);
            return kErrNone;
        }
        case kSonorelFormatProperty_MatrixMixMap: {
            if (specifierSize != sizeof(AudioMixMapLayouts)) return kErrParam;
            auto* layouts = static_cast<const AudioMixMapLayouts*>(specifier);
            // The matrix holds a 4-byte float for each pair of input and output: six channels into
            // two need 4 * 6 * 2 = 48 bytes.
            if (!Usable(layouts->mInput) || !Usable(layouts->mOutput)) return kErrParam;
            *outPropertyDataSize = 4 * GetAudioChannelCountFromLayout(layouts->mInput) *
                                   GetAudioChannelCountFromLayout(layouts->mOutput);
            return kErrNone;
        }
        case kSonorelFormatProperty_BalanceFade: {
            if (specifierSize != sizeof(AudioBalanceFade)) return kErrParam;
            auto* bf = static_cast<const AudioBalanceFade*>(specifier);
            if (!Usable(bf->mChannelLayout)) return kErrParam;
            *outPropertyDataSize = 4 * GetAudioChannelCountFromLayout(bf->mChannelLayout);
            return kErrNone;
        }
        default:
            return kErrPropertyNotSupported;
    }
}

VYStatus AudioFormatGetProperty(UInt32 propertyID, UInt32 specifierSize, const void* specifier,
                                UInt32* ioSize, void* value) {
    if (IsAudioFormatInfoProperty(propertyID))
        return SonorelFormatInfoGetProperty(propertyID, specifierSize, specifier, ioSize, value);
    UInt32 need = 0;
    // Besides giving the size, this validates the specifier and the layouts it points to, which is
    // why some cases below can ignore what Expand returns. The test depends on kErrNone being
    // zero.
    if (VYStatus err = AudioFormatGetPropertyInfo(propertyID, specifierSize, specifier, &need)) return err;
    if (!ioSize || !value || *ioSize < need) return kErrParam;
    std::vector<SonorelChannelDescription> in, out;
    switch (propertyID) {
        case kSonorelFormatProperty_ChannelLayoutForTag: {
            AudioChannelLayout probe{};
            std::memcpy(&probe.mChannelLayoutTag, specifier, sizeof(AudioChannelLayoutTag));
            Expand(&probe, in);
            return LayoutValue(in, probe.mChannelLayoutTag, 0, ioSize, value);
        }
        case kSonorelFormatProperty_ChannelLayoutForBitmap: {
            AudioChannelLayout probe{};
            probe.mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelBitmap;
            std::memcpy(&probe.mChannelBitmap, specifier, sizeof(SonorelChannelBitmap));
            Expand(&probe, in);
            return LayoutValue(in, kSonorelChannelLayoutTag_UseChannelBitmap, probe.mChannelBitmap, ioSize,
                               value);
        }
        case kSonorelFormatProperty_TagForChannelLayout: {
            auto* layout = static_cast<const AudioChannelLayout*>(specifier);
            if (!Expand(layout, in)) return kSonorelFormatUnsupportedDataFormatError;
            // The first match wins, so the table's order is part of the answer. Names 109 and 118
            // hold the same channels, and a layout tagged 118 comes back as 109; likewise 132
            // comes back as 108. Discrete layouts match no row and end in the error below.
            for (const NamedLayout& n : kLayouts) {
                if (n.count != in.size()) continue;
                bool same = true;
                for (UInt32 i = 0; i < n.count && same; ++i)
                    same = in[i].mChannelLabel == n.labels[i];
                if (!same) continue;
                const AudioChannelLayoutTag tag = Tag(n);
                std::memcpy(value, &tag, sizeof tag);
                *ioSize = sizeof tag;
                return kErrNone;
            }
            return kSonorelFormatUnsupportedDataFormatError;
        }
        case kSonorelFormatProperty_PanningMatrix: {
            auto* info = static_cast<const AudioPanningInfo*>(specifier);
            Expand(info->mOutputChannelMap, out);
            float azimuth;
            SonorelChannelDescription source{};
            source.mChannelLabel = kSonorelChannelLabel_UseCoordinates;
            source.mChannelFlags = info->mCoordinateFlags;
            std::memcpy(source.mCoordinates, info->mCoordinates, sizeof source.mCoordinates);
            // The source is labelled as placed by coordinates, for which AzimuthOf always
            // succeeds, so azimuth is set here. Elevation and distance do not affect the gains.
            AzimuthOf(source, azimuth);
            Pan(azimuth, info->mGainScale, out, static_cast<float*>(value));
            *ioSize = need;
            return kErrNone;
        }
        case kSonorelFormatProperty_MatrixMixMap: {
            auto* layouts = static_cast<const AudioMixMapLayouts*>(specifier);
            if (!Expand(layouts->mInput, in) || !Expand(layouts->mOutput, out)) return kErrParam;
            auto* gains = static_cast<float*>(value);
            // One row per input with a column per output: the gain from input i to output o is at
            // i * outputs + o.
            for (size_t i = 0; i < in.size(); ++i)
                MixRow(in[i], out, gains + i * out.size());
            *ioSize = need;
            return kErrNone;
        }
        case kSonorelFormatProperty_BalanceFade: {
            auto* bf = static_cast<const AudioBalanceFade*>(specifier);
            Expand(bf->mChannelLayout, in);
            const float balance = std::clamp(bf->mLeftRightBalance, -1.0f, 1.0f);
            const float fade = std::clamp(bf->mBackFrontFade, -1.0f, 1.0f);
            auto* gains = static_cast<float*>(value);
            for (size_t i = 0; i < in.size(); ++i)
                gains[i] = BalanceFadeGain(in[i].mChannelLabel, balance, fade, bf->mType);
            *ioSize = need;
            return kErrNone;
        }
        default:
            return kErrPropertyNotSupported;
    }
}

AudioChannelLayoutTag UnmarkedAudioLayoutTag(UInt32 channels) {
    // Indexed by channel count; entry 0 is a filler that the range test below never reads. Six
    // channels give name 121, left, right, centre, LFE and the two surrounds. Counts outside 1 to
    // 8 get discrete channels, which have no speaker positions.
    static constexpr UInt32 kNames[9] = {0, 100, 101, 113, 108, 117, 121, 125, 128};
    if (channels >= 1 && channels <= 8) return (kNames[channels] << 16) | channels;
    return kSonorelChannelLayoutTag_DiscreteInOrder | channels;
}

VYStatus AudioChannelLayoutExpandIfPossible(const AudioChannelLayout* layout, UInt32 size, std::vector<uint8_t>& out) {
    out.clear();
    if (ValidateAudioChannelLayout(layout, size) != kErrNone) return kErrParam;
    std::vector<SonorelChannelDescription> channels;
    const UInt32 used = std::max(SonorelChannelLayoutByteSize(layout), kSonorelChannelLayoutHeaderSize);
    if (!Expand(layout, channels)) {  // a tag without known channels stays as it is
        const auto* bytes = reinterpret_cast<const uint8_t*>(layout);
        out.assign(bytes, bytes + std::min(size, used));
        return kErrNone;
    }
    // Sized exactly for the result, so the capacity check in LayoutValue passes. The new layout
    // lists its channels by description and drops the tag or bitmap it came from.
    out.resize(SonorelChannelLayoutSize(static_cast<UInt32>(channels.size())));
    UInt32 n = static_cast<UInt32>(out.size());
    return LayoutValue(channels, kSonorelChannelLayoutTag_UseChannelDescriptions, 0, &n, out.data());
}

bool AudioChannelLayoutContainsDuplicateDescriptions(const AudioChannelLayout* layout, UInt32 size) {
    std::vector<SonorelChannelDescription> channels;
    // An invalid layout also gives false, so false alone does not show that the layout is usable.
    if (ValidateAudioChannelLayout(layout, size) != kErrNone || !Expand(layout, channels)) return false;
    for (size_t i = 0; i < channels.size(); ++i) {
        const SonorelChannelDescription& a = channels[i];
        // Several channels may be unknown or unused without being the same speaker, so these
        // labels never count as duplicates.
        if (a.mChannelLabel == kSonorelChannelLabel_Unknown || a.mChannelLabel == kSonorelChannelLabel_Unused) continue;
        for (size_t j = i + 1; j < channels.size(); ++j) {
            const SonorelChannelDescription& b = channels[j];
            if (b.mChannelLabel != a.mChannelLabel) continue;
            // Speakers placed by coordinates are the same only where they stand together.
            if (a.mChannelLabel == kSonorelChannelLabel_UseCoordinates &&
                (a.mChannelFlags != b.mChannelFlags || std::memcmp(a.mCoordinates, b.mCoordinates, sizeof a.mCoordinates)))
                continue;
            return true;
        }
    }
    return false;
}
