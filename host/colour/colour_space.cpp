/*
 * Makes, checks and compares RGB colour spaces and matches float pixels between them with Little
 * CMS. A colour space here is simply a data object holding ICC profile bytes, so every function
 * that takes one first checks its header through BytesOf. The three named spaces are built once,
 * on first use, and shared. Matching goes through TransformFor, which keeps recent transforms
 * behind a lock, and baking a cube is matching applied to a regular grid of colours.
 */
#include "host/colour/colour_space.h"
#include "host/core/system_library.h"

#include <lcms2.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "host/core/status.h"

namespace {

// Little CMS, loaded when a colour space is first made or matched.
#define LCMS_FUNCTIONS(X)                                                                          \
    X(cmsBuildGamma)                                                                               \
    X(cmsBuildParametricToneCurve) X(cmsCloseProfile) X(cmsCreateRGBProfile) X(cmsCreateTransform) \
        X(cmsCreate_sRGBProfile) X(cmsDeleteTransform) X(cmsDoTransform) X(cmsFreeToneCurve)       \
            X(cmsGetColorSpace) X(cmsGetProfileInfoASCII) X(cmsIsIntentSupported) X(cmsMLUalloc)   \
                X(cmsMLUfree) X(cmsMLUsetASCII) X(cmsOpenProfileFromMem) X(cmsSaveProfileToMem)    \
                    X(cmsSetProfileVersion) X(cmsWriteTag)
// One member for each name in the list above; Lcms() expands the same list to load them, so the
// two stay in step.
struct LcmsTable {
    LCMS_FUNCTIONS(VY_LIBRARY_MEMBER)
};

const LcmsTable& Lcms() {
    return VYRequiredLibrary<LcmsTable>("liblcms2.so.2", [](LcmsTable& t) {
        return std::vector<VYLibraryFunction>{LCMS_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

BKStringRef MakeName(const char* text) {
    return BKStringCreateWithCString(kBKAllocatorDefault, text, kBKStringEncodingASCII);
}

constexpr size_t kICCHeaderSize = 128;
// Keeps each accepted length within the 32-bit sizes Little CMS takes.
constexpr size_t kMaxProfileSize = 16u << 20;

// Header checks that need no parsing: size, the 'acsp' signature and an RGB data colour space.
bool LooksLikeRGBProfile(const UInt8* p, size_t n) {
    // Must come first, since the tests below read up to byte 39. Bytes after the declared length
    // are accepted; a declared length beyond the data is not.
    if (n < kICCHeaderSize || n > kMaxProfileSize) return false;
    const uint32_t declared = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return declared <= n && std::memcmp(p + 36, "acsp", 4) == 0 && std::memcmp(p + 16, "RGB ", 4) == 0;
}

// The type is checked before the cast, so any object may be passed. The pointer is borrowed from
// the object and holds only while that object lives. On false the outputs may already be set and
// should not be used.
bool BytesOf(BKTypeRef space, const UInt8** bytes, size_t* size) {
    if (space == nullptr || BKGetTypeID(space) != BKDataGetTypeID()) return false;
    auto data = static_cast<BKDataRef>(space);
    *bytes = BKDataGetBytePtr(data);
    *size = static_cast<size_t>(BKDataGetLength(data));
    return LooksLikeRGBProfile(*bytes, *size);
}

// Null for anything that is not a colour space or that Little CMS cannot open; otherwise the
// caller closes the handle.
cmsHPROFILE OpenProfile(BKTypeRef space) {
    const UInt8* bytes = nullptr;
    size_t size = 0;
    if (!BytesOf(space, &bytes, &size)) return nullptr;
    return Lcms().cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(size));
}

// The profile's bytes as a data object, or null.
BKDataRef Save(cmsHPROFILE profile, const char* description) {
    // Takes over the profile and closes it below whether or not the saving works. Accepting null
    // lets a failed creation pass straight through.
    if (profile == nullptr) return nullptr;
    cmsMLU* mlu = Lcms().cmsMLUalloc(nullptr, 1);
    // Without memory for the text, the profile is still saved, only without this description.
    if (mlu != nullptr) {
        Lcms().cmsMLUsetASCII(mlu, "en", "US", description);
        Lcms().cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
        Lcms().cmsMLUfree(mlu);
    }
    Lcms().cmsSetProfileVersion(profile, 4.3);
    cmsUInt32Number size = 0;
    BKDataRef out = nullptr;
    // The first call, with no buffer, only asks for the size; the second fills a buffer of that
    // size.
    if (Lcms().cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        std::vector<UInt8> bytes(size);
        if (Lcms().cmsSaveProfileToMem(profile, bytes.data(), &size))
            out = BKDataCreate(kBKAllocatorDefault, bytes.data(), static_cast<BKIndex>(size));
    }
    Lcms().cmsCloseProfile(profile);
    return out;
}

// Takes over the curve: the one curve serves all three channels, and it can be freed here because
// the profile keeps its own copies.
cmsHPROFILE RGBProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = Lcms().cmsCreateRGBProfile(&white, &primaries, curves);
    Lcms().cmsFreeToneCurve(curve);
    return p;
}

// Chromaticities x and y, with the luminance Y set to 1; the primaries below are in the order red,
// green, blue.
constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};
constexpr cmsCIExyYTRIPLE kBT709Primaries{{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}};
constexpr cmsCIExyYTRIPLE kGenericPrimaries{{0.630, 0.340, 1.0}, {0.295, 0.605, 1.0}, {0.155, 0.077, 1.0}};

struct NamedSpaces {
    BKDataRef srgb = nullptr, bt709 = nullptr, generic = nullptr;
};

// The static initialiser runs once even when several threads arrive together. The objects are kept
// for the life of the process. A space that could not be built stays null and is not tried again.
const NamedSpaces& Named() {
    static const NamedSpaces spaces = [] {
        NamedSpaces s;
        s.srgb = Save(Lcms().cmsCreate_sRGBProfile(), "sRGB IEC61966-2.1");
        // BT.709's camera curve inverted: linear below 0.081, else ((V + 0.099) / 1.099) ^ (1 / 0.45).
        const cmsFloat64Number p709[5] = {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081};
        // The two branches meet at the switch point: 0.081 / 4.5 = 0.018, and ((0.081 + 0.099) /
        // 1.099) ^ (1 / 0.45) is about 0.018 too.
        s.bt709 =
            Save(RGBProfile(kD65, kBT709Primaries, Lcms().cmsBuildParametricToneCurve(nullptr, 4, p709)),
                 "HDTV Rec. ITU-R BT.709");
        s.generic = Save(RGBProfile(kD65, kGenericPrimaries, Lcms().cmsBuildGamma(nullptr, 1.8)),
                         "Generic RGB Profile");
        return s;
    }();
    return spaces;
}

// Transforms between two spaces, made once per pair of profiles and kept (the last 32 pairs); a caller
// holds its own reference while it uses one, so dropping one from the cache never frees it under a user.
using Transform = std::shared_ptr<void>;

// The key is the full bytes of both profiles, not object addresses, so equal profiles in different
// objects share a transform and a reused address cannot fetch a wrong one.
struct CachedTransform {
    std::string from, to;
    Transform transform;
};

Transform TransformFor(BKTypeRef from, BKTypeRef to) {
    static std::mutex lock;
    static auto* const cache = new std::vector<CachedTransform>;  // kept to the end of the process
    const UInt8 *fb = nullptr, *tb = nullptr;
    size_t fn = 0, tn = 0;
    if (!BytesOf(from, &fb, &fn) || !BytesOf(to, &tb, &tn)) return nullptr;
    // Own copies, because a cache entry may outlive the objects the bytes came from.
    std::string f(reinterpret_cast<const char*>(fb), fn), t(reinterpret_cast<const char*>(tb), tn);
    // Held while a missing transform is made as well, so threads asking for the same pair make it
    // once; others wait meanwhile.
    std::lock_guard<std::mutex> hold(lock);
    for (const CachedTransform& c : *cache)
        if (c.from == f && c.to == t) return c.transform;
    cmsHPROFILE pf = Lcms().cmsOpenProfileFromMem(fb, static_cast<cmsUInt32Number>(fn));
    cmsHPROFILE pt = Lcms().cmsOpenProfileFromMem(tb, static_cast<cmsUInt32Number>(tn));
    cmsHTRANSFORM x = nullptr;
    if (pf != nullptr && pt != nullptr)
        x = Lcms().cmsCreateTransform(pf, TYPE_RGB_FLT, pt, TYPE_RGB_FLT, INTENT_PERCEPTUAL,
                                      cmsFLAGS_NOCACHE);
    // The transform stands on its own once made, so the profiles are closed whether or not it
    // succeeded.
    if (pf != nullptr) Lcms().cmsCloseProfile(pf);
    if (pt != nullptr) Lcms().cmsCloseProfile(pt);
    if (x == nullptr) return nullptr;
    Transform transform(x, [](void* p) { Lcms().cmsDeleteTransform(p); });
    // Drops the entry made first. A hit does not move an entry, so with 32 pairs kept, a 33rd
    // removes the oldest even if it was just used.
    if (cache->size() >= 32) cache->erase(cache->begin());
    cache->push_back({std::move(f), std::move(t), transform});
    return transform;
}

}  // namespace

// These are set while the program starts, so static initialisers in other sources cannot count on
// them.
const BKStringRef kZGColorSpaceSRGB = MakeName("kZGColorSpaceSRGB");
const BKStringRef kZGColorSpaceITUR_709 = MakeName("kZGColorSpaceITUR_709");
const BKStringRef kZGColorSpaceGenericRGB = MakeName("kZGColorSpaceGenericRGB");

// Names are compared by content, so a string built elsewhere with the same text works. Each call
// gives the same shared object with one more reference, which the caller releases; an unknown name
// gives null.
ZGColorSpaceRef ZGColorSpaceCreateWithName(BKStringRef name) {
    if (name == nullptr) return nullptr;
    const NamedSpaces& s = Named();
    BKDataRef d = BKEqual(name, kZGColorSpaceSRGB)         ? s.srgb
                  : BKEqual(name, kZGColorSpaceITUR_709)   ? s.bt709
                  : BKEqual(name, kZGColorSpaceGenericRGB) ? s.generic
                                                           : nullptr;
    return d != nullptr ? BKRetain(d) : nullptr;
}

ZGColorSpaceRef ZGColorSpaceCreateWithICCProfile(BKDataRef profile) {
    cmsHPROFILE p = OpenProfile(profile);
    if (p == nullptr) return nullptr;
    // Opening is not enough: the profile must be RGB and support the perceptual intent both as
    // source and as destination, since TransformFor may use it on either side.
    const bool usable = Lcms().cmsGetColorSpace(p) == cmsSigRgbData &&
                        Lcms().cmsIsIntentSupported(p, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) &&
                        Lcms().cmsIsIntentSupported(p, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT);
    Lcms().cmsCloseProfile(p);
    return usable ? BKDataCreateCopy(kBKAllocatorDefault, profile) : nullptr;
}

// Looks at the header only, without Little CMS, so true does not promise that the profile can be
// opened. Null gives false.
bool ZGColorSpaceIsColorSpace(BKTypeRef object) {
    const UInt8* bytes = nullptr;
    size_t size = 0;
    return BytesOf(object, &bytes, &size);
}

BKDataRef ZGColorSpaceCopyICCProfile(ZGColorSpaceRef space) {
    if (!ZGColorSpaceIsColorSpace(space)) return nullptr;
    return BKDataCreateCopy(kBKAllocatorDefault, static_cast<BKDataRef>(space));
}

// Null when the space cannot be opened or has no description; otherwise the caller releases the
// string.
BKStringRef ZGColorSpaceCopyProfileDescription(ZGColorSpaceRef space) {
    cmsHPROFILE p = OpenProfile(space);
    if (p == nullptr) return nullptr;
    char text[256] = {};
    const cmsUInt32Number n =
        Lcms().cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", text, sizeof text);
    Lcms().cmsCloseProfile(p);
    if (n == 0) return nullptr;
    return BKStringCreateWithCString(kBKAllocatorDefault, text, kBKStringEncodingASCII);
}

// Compares byte for byte: two profiles with the same colours but different descriptions are
// unequal, and so are two nulls.
bool ZGColorSpaceEqual(ZGColorSpaceRef a, ZGColorSpaceRef b) {
    return ZGColorSpaceIsColorSpace(a) && ZGColorSpaceIsColorSpace(b) && BKEqual(a, b);
}

// Works in place on count pixels of three floats each, red first. Results are not clamped here;
// ZGColorSpaceBakeCube does that for itself.
VYStatus ZGColorSpaceMatchPixels(ZGColorSpaceRef from, ZGColorSpaceRef to, float* rgb, size_t count) {
    if (rgb == nullptr || !ZGColorSpaceIsColorSpace(from) || !ZGColorSpaceIsColorSpace(to)) return kErrParam;
    const Transform x = TransformFor(from, to);
    // Stands for any failure to open the profiles or make the transform, not only for lack of
    // memory.
    if (x == nullptr) return kErrMemFull;
    // The transform keeps no state between calls (no cache), so it may serve several threads.
    Lcms().cmsDoTransform(x.get(), rgb, rgb, static_cast<cmsUInt32Number>(count));
    return kErrNone;
}

VYStatus ZGColorSpaceBakeCube(ZGColorSpaceRef from, ZGColorSpaceRef to, int size, std::vector<float>* cube) {
    // At least 2, so that the division by n - 1 below is defined; at 64 the cube holds 64 x 64 x
    // 64 x 3 = 786,432 floats.
    if (cube == nullptr || size < 2 || size > 64) return kErrParam;
    const auto n = static_cast<size_t>(size);
    cube->resize(n * n * n * 3);
    float* p = cube->data();
    // Red runs fastest, so an entry starts at 3 x (r + n x g + n x n x b). With size 2, r = 1, g =
    // 0, b = 1 starts at float 15 and holds 1, 0, 1 before matching.
    for (size_t b = 0; b < n; ++b)
        for (size_t g = 0; g < n; ++g)
            for (size_t r = 0; r < n; ++r) {
                *p++ = static_cast<float>(r) / static_cast<float>(n - 1);
                *p++ = static_cast<float>(g) / static_cast<float>(n - 1);
                *p++ = static_cast<float>(b) / static_cast<float>(n - 1);
            }
    // On failure the cube is left resized and holding the unmatched grid, so callers must check
    // the status.
    if (VYStatus err = ZGColorSpaceMatchPixels(from, to, cube->data(), n * n * n)) return err;
    // A float transform can give values outside 0-1 for colours the destination cannot show.
    for (float& v : *cube)
        v = v < 0 ? 0 : v > 1 ? 1 : v;
    return kErrNone;
}
