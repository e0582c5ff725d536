// The 'idsc' properties of image descriptions.
#include "host/icm/image_description_properties.h"

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// Both the "now" and "later" bits are set together, so a caller testing either one gets the same
// answer.
constexpr UInt32 kReadable = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanGetLater;
constexpr UInt32 kWritable = kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanSetLater;

// Selects the branch that converts a property's value. The first six kinds live in an extension;
// the rest are worked out from the geometry and cannot be set.
enum class Kind {
    kField,
    kAspect,
    kAperture,
    kColor,
    kGamma,
    kRowBytes,
    kEncodedDims,
    kProductionDims,
    kCleanDims,
    kEncodedWidth,
    kEncodedHeight,
    kProductionWidth,
    kProductionHeight,
    kCleanWidth,
    kCleanHeight,
    kCleanRect,
    kCleanMatrix,
    kProductionMatrix,
};

// One row per property, and the rest of the code is driven by it. The size is the native record's
// size and also bounds the local buffers: 36 bytes when getting, 32 when setting. A larger
// property needs those buffers enlarged too.
struct Spec {
    OSType id;
    Kind kind;
    OSType type;
    ByteCount size;
    // May differ from the property's ID: 'nclc' is kept in a 'colr' extension. A nonzero value is
    // also what makes a property writable.
    OSType extension;  // 0 for the derived ones
};

constexpr Spec kSpecs[] = {
    {FourCC("fiel"), Kind::kField, FourCC("fiel"), 2, FourCC("fiel")},
    {FourCC("pasp"), Kind::kAspect, FourCC("pasp"), 8, FourCC("pasp")},
    {FourCC("clap"), Kind::kAperture, FourCC("clap"), 32, FourCC("clap")},
    {FourCC("nclc"), Kind::kColor, FourCC("nclc"), 10, FourCC("colr")},
    {FourCC("gama"), Kind::kGamma, FourCC("fixd"), 4, FourCC("gama")},
    {FourCC("rowb"), Kind::kRowBytes, FourCC("si32"), 4, FourCC("rowb")},
    {FourCC("endi"), Kind::kEncodedDims, FourCC("fixp"), 8, 0},
    {FourCC("prdi"), Kind::kProductionDims, FourCC("fixp"), 8, 0},
    {FourCC("cadi"), Kind::kCleanDims, FourCC("fixp"), 8, 0},
    {FourCC("encw"), Kind::kEncodedWidth, FourCC("fixd"), 4, 0},
    {FourCC("ench"), Kind::kEncodedHeight, FourCC("fixd"), 4, 0},
    {FourCC("pdsw"), Kind::kProductionWidth, FourCC("fixd"), 4, 0},
    {FourCC("pdsh"), Kind::kProductionHeight, FourCC("fixd"), 4, 0},
    {FourCC("disw"), Kind::kCleanWidth, FourCC("fixd"), 4, 0},
    {FourCC("dish"), Kind::kCleanHeight, FourCC("fixd"), 4, 0},
    {FourCC("cacr"), Kind::kCleanRect, FourCC("fxrc"), 16, 0},
    {FourCC("camx"), Kind::kCleanMatrix, FourCC("mtrx"), 36, 0},
    {FourCC("pamx"), Kind::kProductionMatrix, FourCC("mtrx"), 36, 0},
};

// Returns a pointer into the static table, so there is nothing to free; null stands for both a
// foreign class and an unknown ID.
const Spec* FindSpec(OSType propClass, OSType id) {
    if (propClass != kImageDescriptionPropertyClass) return nullptr;
    for (const Spec& s : kSpecs)
        if (s.id == id) return &s;
    return nullptr;
}

bool IsDVCPROHD(CodecType t) {
    return t == FourCC("dvh5") || t == FourCC("dvh6") || t == FourCC("dvhp") || t == FourCC("dvhq");
}

// The extension's data when it holds at least `need` bytes.
bool ReadExtension(ImageDescriptionHandle desc, OSType type, size_t need, std::vector<uint8_t>* out) {
    // Looks at the first extension of the type and no further: if that one is too short, the
    // answer is false even when a longer one follows. The whole data is copied, not just the
    // needed bytes, because the colour reader looks at an optional byte past its minimum.
    Handle h = nullptr;
    if (GetImageDescriptionExtension(desc, &h, type, 1) != kErrNone || h == nullptr) return false;
    const size_t size = static_cast<size_t>(GetHandleSize(h));
    const bool ok = size >= need;
    if (ok) out->assign(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + size);
    // The handle is a fresh copy owned here, so it is released whether or not the size was enough.
    DisposeHandle(h);
    return ok;
}

// What the aperture values are derived from.
struct Geometry {
    ImageDescriptionFields fields{};
    bool hasAspect = false;
    ImageDescriptionPixelAspectRatio aspect{1, 1};
    bool hasAperture = false;
    ImageDescriptionCleanAperture aperture{};
};

// Gathers the size, pixel aspect and aperture in one pass, filling in defaults so that the
// arithmetic in Derive needs no special cases. The two "has" flags record separately whether
// 'pasp' and 'clap' may be reported as properties.
VYStatus ReadGeometry(ImageDescriptionHandle desc, Geometry* g) {
    if (VYStatus err = GetImageDescriptionFields(desc, &g->fields)) return err;
    // Sides are unsigned 16-bit counts kept in signed fields: a stored -25536 means 40000. Without
    // the cast through uint16_t it would enter the arithmetic as a negative size.
    const uint32_t w = static_cast<uint16_t>(g->fields.width), h = static_cast<uint16_t>(g->fields.height);
    std::vector<uint8_t> e;
    if (ReadExtension(desc, FourCC("pasp"), 8, &e)) {
        g->hasAspect = true;
        g->aspect = {LoadBE32(e.data()), LoadBE32(e.data() + 4)};
    } else if (IsDVCPROHD(g->fields.cType) && w > 0) {
        // Shown 1920 wide (1080 lines) or 1280 wide (720 lines).
        const uint32_t shown = h >= 1080 ? 1920 : 1280;
        // Reduces shown:encoded width to lowest terms. For 1440x1080 the divisor is gcd(1920,
        // 1440) = 480, giving 4:3; for 960x720 it is 320, again 4:3. The width test above keeps a
        // zero out of the vertical spacing.
        const uint32_t d = std::gcd(shown, w);
        g->hasAspect = true;
        g->aspect = {shown / d, w / d};
    }
    // The whole image with no offset, set before looking for 'clap' so that it stands when there
    // is none. The DVCPRO HD branch below relies on it and just raises the flag.
    g->aperture = {w, 1, h, 1, 0, 1, 0, 1};
    if (ReadExtension(desc, FourCC("clap"), 32, &e)) {
        g->hasAperture = true;
        const uint8_t* p = e.data();
        g->aperture = {LoadBE32(p),       LoadBE32(p + 4),  LoadBE32(p + 8),   LoadBE32(p + 12),
                       LoadBES32(p + 16), LoadBE32(p + 20), LoadBES32(p + 24), LoadBE32(p + 28)};
    } else if (IsDVCPROHD(g->fields.cType)) {
        g->hasAperture = true;
    }
    return kErrNone;
}

// The 64-bit numerator takes both the unsigned sizes and the signed offsets without changing their
// value. A zero denominator yields 0, which for an offset means no shift.
double Ratio(int64_t n, uint32_t d) {
    return d == 0 ? 0.0 : static_cast<double>(n) / d;
}

// Converts to 16.16 fixed point, rounding to nearest: 1.5 becomes 98304. Values outside the range
// are pinned to its ends, so a width of 40000 gives INT32_MAX.
Fixed ToFixed(double v) {
    const double scaled = std::round(v * 65536.0);
    // Written as a negated comparison so that a NaN is caught here as well; casting a NaN or an
    // out-of-range double to an integer is undefined.
    if (!(scaled < 2147483647.0)) return INT32_MAX;
    if (!(scaled > -2147483648.0)) return INT32_MIN;
    return static_cast<Fixed>(scaled);
}

// The pixel aspect ratio as a factor on widths (1 when it cannot be used).
double AspectFactor(const Geometry& g) {
    if (g.aspect.hSpacing == 0 || g.aspect.vSpacing == 0) return 1.0;
    return static_cast<double>(g.aspect.hSpacing) / g.aspect.vSpacing;
}

// The clean aperture in encoded pixels: centred, moved by its offsets.
void CleanRect(const Geometry& g, double* left, double* top, double* width, double* height) {
    const double w = static_cast<uint16_t>(g.fields.width), h = static_cast<uint16_t>(g.fields.height);
    const ImageDescriptionCleanAperture& a = g.aperture;
    *width = a.cleanApertureWidthD ? Ratio(a.cleanApertureWidthN, a.cleanApertureWidthD) : w;
    *height = a.cleanApertureHeightD ? Ratio(a.cleanApertureHeightN, a.cleanApertureHeightD) : h;
    *left = (w - *width) / 2 + Ratio(a.horizOffN, a.horizOffD);
    *top = (h - *height) / 2 + Ratio(a.vertOffN, a.vertOffD);
}

// Computes one value from the geometry and writes its native record to value, which must have room
// for the property's size. For example, 720x480 with 10:11 pixels and a 704x480 aperture gives
// clean dimensions of 704 * 10 / 11 = 640 by 480. The aspect factor touches widths and horizontal
// positions, not heights.
VYStatus Derive(ImageDescriptionHandle desc, const Spec& s, void* value) {
    Geometry g;
    if (VYStatus err = ReadGeometry(desc, &g)) return err;
    const double w = static_cast<uint16_t>(g.fields.width), h = static_cast<uint16_t>(g.fields.height);
    const double aspect = AspectFactor(g);
    double cl, ct, cw, ch;
    CleanRect(g, &cl, &ct, &cw, &ch);
    // The helpers copy through memcpy because value is a plain byte buffer, not an object of the
    // record's type.
    auto point = [&](double x, double y) {
        const FixedPoint p{ToFixed(x), ToFixed(y)};
        std::memcpy(value, &p, sizeof p);
    };
    auto fixed = [&](double v) {
        const Fixed f = ToFixed(v);
        std::memcpy(value, &f, sizeof f);
    };
    // Scales x, then translates. The offset is given in encoded pixels, so it has to be scaled
    // too: with left = 6 and a factor of 4/3 the translation is -8, and x = 6 lands on 8 - 8 = 0.
    auto matrix = [&](double scaleX, double dx, double dy) {
        MatrixRecord m;
        SetIdentityMatrix(&m);
        m.matrix[0][0] = ToFixed(scaleX);
        m.matrix[2][0] = ToFixed(dx * scaleX);
        m.matrix[2][1] = ToFixed(dy);
        std::memcpy(value, &m, sizeof m);
    };
    switch (s.kind) {
        case Kind::kAspect:
            // The 1:1 default still serves the calculations, but it is not reported as if the
            // description carried it.
            if (!g.hasAspect) return kErrPropertyNotSupported;
            std::memcpy(value, &g.aspect, sizeof g.aspect);
            return kErrNone;
        case Kind::kAperture:
            if (!g.hasAperture) return kErrPropertyNotSupported;
            std::memcpy(value, &g.aperture, sizeof g.aperture);
            return kErrNone;
        case Kind::kEncodedDims:
            point(w, h);
            return kErrNone;
        case Kind::kProductionDims:
            point(w * aspect, h);
            return kErrNone;
        case Kind::kCleanDims:
            point(cw * aspect, ch);
            return kErrNone;
        case Kind::kEncodedWidth:
            fixed(w);
            return kErrNone;
        case Kind::kEncodedHeight:
            fixed(h);
            return kErrNone;
        case Kind::kProductionWidth:
            fixed(w * aspect);
            return kErrNone;
        case Kind::kProductionHeight:
            fixed(h);
            return kErrNone;
        case Kind::kCleanWidth:
            fixed(cw * aspect);
            return kErrNone;
        case Kind::kCleanHeight:
            fixed(ch);
            return kErrNone;
        case Kind::kCleanRect: {
            // Stays in encoded pixels, so the aspect factor is left out here, unlike in the clean
            // dimensions.
            const FixedRect r{ToFixed(cl), ToFixed(ct), ToFixed(cl + cw), ToFixed(ct + ch)};
            std::memcpy(value, &r, sizeof r);
            return kErrNone;
        }
        case Kind::kCleanMatrix:
            // The negated origin brings the aperture's top left corner to (0, 0).
            matrix(aspect, -cl, -ct);
            return kErrNone;
        case Kind::kProductionMatrix:
            matrix(aspect, 0, 0);
            return kErrNone;
        default:
            return kErrPropertyNotSupported;
    }
}

// A value kept in an extension, read into its native record.
VYStatus ReadStored(ImageDescriptionHandle desc, const Spec& s, void* value) {
    // ReadExtension reduces every failure to false, so a malformed description has to be told
    // apart first; otherwise it would be answered as an unsupported property.
    if (VYStatus err = ImageDescriptionValidate(desc)) return err;
    std::vector<uint8_t> e;
    if (!ReadExtension(desc, s.extension, s.size, &e)) return kErrPropertyNotSupported;
    const uint8_t* p = e.data();
    switch (s.kind) {
        case Kind::kField: {
            const ImageDescriptionFieldInfo f{p[0], p[1]};
            std::memcpy(value, &f, sizeof f);
            return kErrNone;
        }
        case Kind::kColor: {
            const OSType type = LoadBE32(p);
            // A 'colr' extension can hold other kinds of colour data, whose bytes must not be read
            // as these three codes. For 'nclx' the type is passed on as stored, while its range
            // byte has no place in this record.
            if (type != FourCC("nclc") && type != FourCC("nclx")) return kErrPropertyNotSupported;
            const ImageDescriptionNCLCColor c{type, LoadBE16(p + 4), LoadBE16(p + 6), LoadBE16(p + 8)};
            std::memcpy(value, &c, sizeof c);
            return kErrNone;
        }
        case Kind::kGamma:
        case Kind::kRowBytes: {
            const int32_t v = LoadBES32(p);
            std::memcpy(value, &v, sizeof v);
            return kErrNone;
        }
        default:
            return Derive(desc, s, value);
    }
}

}  // namespace

// Answers from the table once the description proves well formed. It does not check that the
// extension is present, so a get may still answer kErrPropertyNotSupported after this succeeds.
VYStatus ICMImageDescriptionGetPropertyInfo(ImageDescriptionHandle desc, OSType propClass, OSType propID,
                                         OSType* propType, ByteCount* propValueSize, UInt32* propFlags) {
    const Spec* s = FindSpec(propClass, propID);
    if (s == nullptr) return kErrPropertyNotSupported;
    if (VYStatus err = ImageDescriptionValidate(desc)) return err;
    if (propType != nullptr) *propType = s->type;
    if (propValueSize != nullptr) *propValueSize = s->size;
    if (propFlags != nullptr) *propFlags = kReadable | (s->extension != 0 ? kWritable : 0);
    return kErrNone;
}

// Checks the ID, the pointer and the buffer size before touching the description. A larger buffer
// is accepted, and just the property's own bytes are written.
VYStatus ICMImageDescriptionGetProperty(ImageDescriptionHandle desc, OSType propClass, OSType propID,
                                     ByteCount propValueSize, void* propValue, ByteCount* sizeUsed) {
    const Spec* s = FindSpec(propClass, propID);
    if (s == nullptr) return kErrPropertyNotSupported;
    if (propValue == nullptr) return kErrParam;
    if (propValueSize < s->size) return kErrPropertySizeMismatch;
    // Sized for the largest record, the 36-byte matrix. Building the value here leaves the
    // caller's buffer and sizeUsed untouched when reading fails.
    alignas(8) uint8_t value[36];
    // 'pasp' and 'clap' have extensions but go through Derive, since DVCPRO HD descriptions supply
    // them even without one. ReadStored would find no extension and refuse.
    const VYStatus err = s->kind == Kind::kAspect || s->kind == Kind::kAperture || s->extension == 0
                          ? Derive(desc, *s, value)
                          : ReadStored(desc, *s, value);
    if (err != kErrNone) return err;
    std::memcpy(propValue, value, s->size);
    if (sizeUsed != nullptr) *sizeUsed = s->size;
    return kErrNone;
}

// Converts the native record to big-endian bytes, then swaps the extension. Unlike the getter, it
// demands the exact size. The checks and the conversion come before the first removal, so a
// rejected call leaves the description as it was.
VYStatus ICMImageDescriptionSetProperty(ImageDescriptionHandle desc, OSType propClass, OSType propID,
                                     ByteCount propValueSize, const void* propValue) {
    const Spec* s = FindSpec(propClass, propID);
    if (s == nullptr) return kErrPropertyNotSupported;
    if (s->extension == 0) return kErrPropertyReadOnly;
    if (propValue == nullptr) return kErrParam;
    if (propValueSize != s->size) return kErrPropertySizeMismatch;
    if (VYStatus err = ImageDescriptionValidate(desc)) return err;
    // Fits the largest writable value, the 32-byte 'clap'; the 36-byte matrices are turned away
    // above as read only.
    uint8_t stored[32] = {};
    switch (s->kind) {
        case Kind::kField: {
            ImageDescriptionFieldInfo f;
            std::memcpy(&f, propValue, sizeof f);
            stored[0] = f.fieldCount;
            stored[1] = f.fieldOrderings;
            break;
        }
        case Kind::kAspect: {
            ImageDescriptionPixelAspectRatio a;
            std::memcpy(&a, propValue, sizeof a);
            StoreBE32(stored, a.hSpacing);
            StoreBE32(stored + 4, a.vSpacing);
            break;
        }
        case Kind::kAperture: {
            ImageDescriptionCleanAperture a;
            std::memcpy(&a, propValue, sizeof a);
            // The signed offsets are cast to unsigned with their bits kept: -1 is stored as FF FF
            // FF FF, and ReadGeometry loads it back as signed.
            const uint32_t words[8] = {a.cleanApertureWidthN,
                                       a.cleanApertureWidthD,
                                       a.cleanApertureHeightN,
                                       a.cleanApertureHeightD,
                                       static_cast<uint32_t>(a.horizOffN),
                                       a.horizOffD,
                                       static_cast<uint32_t>(a.vertOffN),
                                       a.vertOffD};
            for (int i = 0; i < 8; ++i)
                StoreBE32(stored + 4 * i, words[i]);
            break;
        }
        case Kind::kColor: {
            ImageDescriptionNCLCColor c;
            std::memcpy(&c, propValue, sizeof c);
            StoreBE32(stored, c.colorParamType);
            StoreBE16(stored + 4, c.primaries);
            StoreBE16(stored + 6, c.transferFunction);
            StoreBE16(stored + 8, c.matrix);
            break;
        }
        // Reached by 'gama' and 'rowb', both a 32-bit signed value.
        default: {
            int32_t v;
            std::memcpy(&v, propValue, sizeof v);
            StoreBES32(stored, v);
            break;
        }
    }
    // One extension of the type: the old ones go first.
    long count = 0;
    if (VYStatus err = CountImageDescriptionExtensionType(desc, s->extension, &count)) return err;
    // Index 1 each time, because the remaining matches move down after a removal. Matching goes by
    // extension type, so setting 'nclc' also removes an 'nclx' held in 'colr'.
    for (; count > 0; --count)
        if (VYStatus err = RemoveImageDescriptionExtension(desc, s->extension, 1)) return err;
    Handle h = nullptr;
    if (VYStatus err = PtrToHand(stored, &h, static_cast<Size>(s->size))) return err;
    const VYStatus err = AddImageDescriptionExtension(desc, h, s->extension);
    // The extension's bytes were appended to the description, so this temporary handle is still
    // ours to dispose, on success and on failure.
    DisposeHandle(h);
    return err;
}

// Reports no errors: a malformed description, a missing or short 'colr' and another colour type
// all give the untagged default, with the three codes at 2.
ImageDescriptionColour ICMImageDescriptionColour(ImageDescriptionHandle desc) {
    ImageDescriptionColour c;
    std::vector<uint8_t> e;
    // Ten bytes are enough for 'nclc'; the range byte of an 'nclx' is the eleventh and is tested
    // for separately below.
    if (ImageDescriptionValidate(desc) != kErrNone || !ReadExtension(desc, FourCC("colr"), 10, &e)) return c;
    const OSType type = LoadBE32(e.data());
    if (type != FourCC("nclc") && type != FourCC("nclx")) return c;
    c.tagged = true;
    c.primaries = LoadBE16(e.data() + 4);
    c.transferFunction = LoadBE16(e.data() + 6);
    c.matrix = LoadBE16(e.data() + 8);
    // An 'nclx' of just 10 bytes still counts as tagged, but its range is unknown and fullRange
    // stays false.
    c.rangeTagged = type == FourCC("nclx") && e.size() >= 11;
    c.fullRange = c.rangeTagged && (e[10] & 0x80) != 0;
    return c;
}

// Decides by the matrix code alone, without looking at tagged; an untagged colour carries 2 and so
// falls to the height test. There 576 lines gives false and 720 gives true, as they do for other
// codes not listed, such as 9.
bool ICMColourIsBT709(const ImageDescriptionColour& colour, int32_t height) {
    switch (colour.matrix) {
        case 1:
        case 7:
            return true;
        case 5:
        case 6:
            return false;
        default:
            return height > 576;
    }
}

// Writes the codes as given even when the colour is untagged, so a default colour is stored as 2,
// 2, 2 and reads back as tagged, with its range tagged as well.
VYStatus ICMImageDescriptionSetColour(ImageDescriptionHandle desc, const ImageDescriptionColour& colour) {
    if (VYStatus err = ImageDescriptionValidate(desc)) return err;
    long count = 0;
    if (VYStatus err = CountImageDescriptionExtensionType(desc, FourCC("colr"), &count)) return err;
    for (; count > 0; --count)
        if (VYStatus err = RemoveImageDescriptionExtension(desc, FourCC("colr"), 1)) return err;
    // Four bytes of type, three 16-bit codes and the range byte. Codes 1, 1, 1 in full range are
    // stored after the type as 00 01 00 01 00 01 80.
    uint8_t bytes[11];
    StoreBE32(bytes, FourCC("nclx"));
    StoreBE16(bytes + 4, colour.primaries);
    StoreBE16(bytes + 6, colour.transferFunction);
    StoreBE16(bytes + 8, colour.matrix);
    bytes[10] = colour.fullRange ? 0x80 : 0;
    Handle h = NewHandle(sizeof bytes);
    if (h == nullptr) return kErrMemFull;
    std::memcpy(*h, bytes, sizeof bytes);
    const VYStatus err = AddImageDescriptionExtension(desc, h, FourCC("colr"));
    DisposeHandle(h);
    return err;
}
