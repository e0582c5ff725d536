// Installed profiles, open profiles with their headers, colour worlds over Little CMS, the profile
// comment.
#include "host/colour/colour_management.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkstring.h"
#include "host/colour/colour_space.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/core/system_library.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

// Holds the whole profile twice over in part: bytes is what Little CMS opens, header is a separate
// copy of its first 128 bytes. CMSetProfileHeader changes the copy alone, so the two may differ,
// and NCWNewColorWorld takes the intent from the copy.
struct VYCMProfile {
    std::vector<uint8_t> bytes;
    uint8_t header[kVYICCHeaderBytes];
};

// NCWNewColorWorld makes a world only when both transforms exist, so CWMatchBitmap and
// CWDisposeColorWorld use them without testing for null.
struct VYCMWorld {
    void* argb;  // cmsHTRANSFORM, ARGB 8-bit with the alpha copied
    void* rgb;   // cmsHTRANSFORM, RGB 8-bit (the 5-5-5 pixels widened)
};

namespace {

// The list is expanded twice, as members of the table and as the rows that load them, so a
// function added here gets both.
#define CM_LCMS_FUNCTIONS(X)                                                                          \
    X(cmsCloseProfile) X(cmsCreateTransform) X(cmsDeleteTransform) X(cmsDoTransform) X(cmsGetColorSpace) \
        X(cmsGetProfileInfoASCII) X(cmsOpenProfileFromMem)
struct CMLcmsTable {
    CM_LCMS_FUNCTIONS(VY_LIBRARY_MEMBER)
};

const CMLcmsTable& Lcms() {
    return VYRequiredLibrary<CMLcmsTable>("liblcms2.so.2", [](CMLcmsTable& t) {
        return std::vector<VYLibraryFunction>{CM_LCMS_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}

// The 16 MiB limit also keeps each accepted size within the 32-bit casts made further down.
constexpr size_t kMaxProfileBytes = 16u << 20;

// The size test comes first because the later ones read bytes 0-3 and 36-39. The declared length
// may be shorter than the data but not longer: 600 declared in 640 bytes passes, 700 does not.
bool LooksLikeProfile(const std::vector<uint8_t>& b) {
    if (b.size() < static_cast<size_t>(kVYICCHeaderBytes) || b.size() > kMaxProfileBytes) return false;
    return LoadBE32(b.data()) <= b.size() && std::memcmp(b.data() + 36, "acsp", 4) == 0;
}

// A file that cannot be opened or measured, or is above the limit, gives false. An empty file
// gives true with no bytes and is then turned down by LooksLikeProfile, so CMOpenProfile answers
// kErrParam for it, not kErrFileNotFound.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxProfileBytes) return false;
    in.seekg(0);
    out->resize(static_cast<size_t>(size));
    return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(out->data()), size));
}

// The order matters: the iteration visits them in this order, and CMGetSystemProfile takes the
// first.
const char* const kNamedSpaces[] = {"kZGColorSpaceSRGB", "kZGColorSpaceITUR_709", "kZGColorSpaceGenericRGB"};

// Copies the bytes into out before the data object is released; the name and the space are
// released on every path once they have served.
bool NamedSpaceBytes(const char* name, std::vector<uint8_t>* out) {
    BKStringRef n = BKStringCreateWithCString(kBKAllocatorDefault, name, kBKStringEncodingASCII);
    ZGColorSpaceRef space = ZGColorSpaceCreateWithName(n);
    BKRelease(n);
    if (space == nullptr) return false;
    BKDataRef data = ZGColorSpaceCopyICCProfile(space);
    BKRelease(space);
    if (data == nullptr) return false;
    const UInt8* p = BKDataGetBytePtr(data);
    out->assign(p, p + BKDataGetLength(data));
    BKRelease(data);
    return true;
}

bool LocationBytes(const CMProfileLocation* location, std::vector<uint8_t>* out) {
    const size_t n = strnlen(location->path, sizeof location->path);
    // A path that fills the whole array has no ending 0 and is refused before anything reads it as
    // a C string.
    if (n == sizeof location->path) return false;
    if (location->locType == kVYCMNamedSpaceLocation) return NamedSpaceBytes(location->path, out);
    if (location->locType == kVYCMFileLocation) return ReadFile(location->path, out);
    return false;
}

// The profile's description (as counted text), empty when it has none Little CMS can read.
void Description(const std::vector<uint8_t>& bytes, uint8_t name[256]) {
    // Set first, so each early return leaves a valid empty string.
    name[0] = 0;
    cmsHPROFILE p = Lcms().cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (p == nullptr) return;
    char text[256] = {};
    const cmsUInt32Number got =
        Lcms().cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", text, sizeof text);
    Lcms().cmsCloseProfile(p);
    if (got == 0) return;
    // At most 255 characters, which fits both the count byte and the room after it. "sRGB
    // IEC61966-2.1" gives name[0] = 17 and the text from name[1], without an ending 0 of its own.
    const size_t len = strnlen(text, 255);
    name[0] = static_cast<uint8_t>(len);
    std::memcpy(name + 1, text, len);
}

// Tells proc of one location, or passes over it when its bytes cannot be had or do not look like a
// profile. In that case stop is left as it was, so the caller must set it to false beforehand.
bool Visit(const CMProfileLocation& where, CMProfileIterateProcPtr proc, void* refCon, bool* stop) {
    std::vector<uint8_t> bytes;
    if (!LocationBytes(&where, &bytes) || !LooksLikeProfile(bytes)) return false;
    // Zeroed so that the name bytes beyond the count are 0 when proc sees them.
    CMProfileIterateData data{};
    Description(bytes, data.name);
    data.dataColorSpace = LoadBE32(bytes.data() + 16);
    data.location = where;
    *stop = proc(&data, refCon) != kErrNone;
    return true;
}

}  // namespace

VYStatus CMIterateHuelinkFolder(CMProfileIterateProcPtr proc, void* refCon) {
    if (proc == nullptr) return kErrParam;
    bool stop = false;
    for (const char* name : kNamedSpaces) {
        CMProfileLocation where{};
        where.locType = kVYCMNamedSpaceLocation;
        // Copies one byte less than the array holds; the zeroed struct supplies the ending 0.
        std::strncpy(where.path, name, sizeof where.path - 1);
        Visit(where, proc, refCon, &stop);
        if (stop) return kErrNone;
    }
    const std::optional<std::string> folder = VYGetUserDefault("ProfileFolder");
    if (!folder || folder->empty()) return kErrNone;
    std::vector<std::string> files;
    // A folder that cannot be opened leaves the list empty, and the iteration still answers
    // kErrNone.
    if (DIR* dir = opendir(folder->c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string n = e->d_name;
            // Five characters are the least for a name before a four-character extension, so
            // ".icc" alone is skipped and the subtraction below cannot wrap.
            if (n.size() < 5) continue;
            std::string ext = n.substr(n.size() - 4);
            // Only the copied extension is lowered, so "A.ICC" is found and its path keeps its
            // spelling. The unsigned char parameter matters because tolower is undefined for
            // negative values.
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            if (ext == ".icc" || ext == ".icm") files.push_back(n);
        }
        closedir(dir);
    }
    // readdir promises no order. This one compares bytes, so "B.icc" comes before "a.icc".
    std::sort(files.begin(), files.end());
    for (const std::string& n : files) {
        const std::string path = *folder + "/" + n;
        // A path needs room for its ending 0, so 1023 characters is the longest taken; a longer
        // one is skipped, since a cut path would name another file.
        if (path.size() >= sizeof(CMProfileLocation::path)) continue;
        CMProfileLocation where{};
        where.locType = kVYCMFileLocation;
        std::memcpy(where.path, path.data(), path.size());
        Visit(where, proc, refCon, &stop);
        if (stop) break;
    }
    return kErrNone;
}

// The caller owns the result and gives it back with CMCloseProfile. After the null checks *profile
// is cleared, so it is null on every later failure.
VYStatus CMOpenProfile(CMProfileRef* profile, const CMProfileLocation* location) {
    if (profile == nullptr || location == nullptr) return kErrParam;
    *profile = nullptr;
    std::vector<uint8_t> bytes;
    if (!LocationBytes(location, &bytes)) return kErrFileNotFound;
    if (!LooksLikeProfile(bytes)) return kErrParam;
    auto* p = new (std::nothrow) VYCMProfile;
    if (p == nullptr) return kErrMemFull;
    p->bytes = std::move(bytes);
    // Must follow the move and read from p->bytes, as the local vector no longer holds the data.
    std::memcpy(p->header, p->bytes.data(), kVYICCHeaderBytes);
    *profile = p;
    return kErrNone;
}

VYStatus CMCloseProfile(CMProfileRef profile) {
    delete profile;
    return kErrNone;
}

VYStatus CMGetSystemProfile(CMProfileRef* profile) {
    CMProfileLocation where{};
    where.locType = kVYCMNamedSpaceLocation;
    std::strncpy(where.path, kNamedSpaces[0], sizeof where.path - 1);
    return CMOpenProfile(profile, &where);
}

VYStatus CMGetProfileHeader(CMProfileRef profile, uint8_t header[kVYICCHeaderBytes]) {
    if (profile == nullptr || header == nullptr) return kErrParam;
    std::memcpy(header, profile->header, kVYICCHeaderBytes);
    return kErrNone;
}

// Affects only worlds made afterwards: an existing world keeps its intent, and VYCMProfileBytes
// still gives the bytes as they were read.
VYStatus CMSetProfileHeader(CMProfileRef profile, const uint8_t header[kVYICCHeaderBytes]) {
    if (profile == nullptr || header == nullptr) return kErrParam;
    std::memcpy(profile->header, header, kVYICCHeaderBytes);
    return kErrNone;
}

VYStatus NCWNewColorWorld(CMWorldRef* world, CMProfileRef source, CMProfileRef destination) {
    if (world == nullptr || source == nullptr || destination == nullptr) return kErrParam;
    *world = nullptr;
    uint32_t intent = LoadBE32(source->header + kVYICCRenderingIntentOffset);
    // The value is unsigned, so anything with high bits set also falls back to 0, the perceptual
    // intent.
    if (intent > 3) intent = 0;
    const CMLcmsTable& l = Lcms();
    cmsHPROFILE from =
        l.cmsOpenProfileFromMem(source->bytes.data(), static_cast<cmsUInt32Number>(source->bytes.size()));
    cmsHPROFILE to = l.cmsOpenProfileFromMem(destination->bytes.data(),
                                             static_cast<cmsUInt32Number>(destination->bytes.size()));
    void* argb = nullptr;
    void* rgb = nullptr;
    // The pixel layouts below have three colour channels, so both profiles must be RGB. For others
    // both transforms stay null and the call ends in kErrMemFull.
    if (from != nullptr && to != nullptr && l.cmsGetColorSpace(from) == cmsSigRgbData &&
        l.cmsGetColorSpace(to) == cmsSigRgbData) {
        // Without the copy-alpha flag Little CMS would leave the destination's alpha bytes
        // unwritten.
        argb = l.cmsCreateTransform(from, TYPE_ARGB_8, to, TYPE_ARGB_8, intent, cmsFLAGS_COPY_ALPHA);
        rgb = l.cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, intent, 0);
    }
    // A finished transform no longer needs its profiles, so they are closed here, and the caller
    // may close its own while the world lives.
    if (from != nullptr) l.cmsCloseProfile(from);
    if (to != nullptr) l.cmsCloseProfile(to);
    // Both or nothing: when one transform fails, the other is deleted.
    if (argb == nullptr || rgb == nullptr) {
        if (argb != nullptr) l.cmsDeleteTransform(argb);
        if (rgb != nullptr) l.cmsDeleteTransform(rgb);
        return kErrMemFull;
    }
    *world = new (std::nothrow) VYCMWorld{argb, rgb};
    if (*world == nullptr) {
        l.cmsDeleteTransform(argb);
        l.cmsDeleteTransform(rgb);
        return kErrMemFull;
    }
    return kErrNone;
}

VYStatus CWMatchBitmap(CMWorldRef world, const CMBitmap* source, void*, void*, CMBitmap* destination) {
    if (world == nullptr || source == nullptr || destination == nullptr || source->image == nullptr ||
        destination->image == nullptr)
        return kErrParam;
    if (source->space != destination->space || source->width != destination->width ||
        source->height != destination->height || source->width < 0 || source->height < 0)
        return kErrParam;
    const int32_t w = source->width, h = source->height;
    // The depth follows from space alone; pixelSize is not read.
    const int bytes = source->space == kVYCMARGB32Space ? 4 : source->space == kVYCM16BitSpace ? 2 : 0;
    // Computed in 64 bits because a width of 600,000,000 at 4 bytes exceeds a 32-bit int. As the
    // width is not negative, this also refuses negative rowBytes.
    if (bytes == 0 || int64_t{source->rowBytes} < int64_t{w} * bytes ||
        int64_t{destination->rowBytes} < int64_t{w} * bytes)
        return kErrParam;
    const CMLcmsTable& l = Lcms();
    if (bytes == 4) {
        // Goes row by row because the two bitmaps may have different padding.
        for (int32_t y = 0; y < h; ++y)
            l.cmsDoTransform(world->argb, source->image + static_cast<ptrdiff_t>(y) * source->rowBytes,
                             destination->image + static_cast<ptrdiff_t>(y) * destination->rowBytes,
                             static_cast<cmsUInt32Number>(w));
        return kErrNone;
    }
    // 5-5-5: each row widened to 8 bits (v << 3 | v >> 2), matched, and narrowed with rounding; the top
    // bit passes.
    std::vector<uint8_t> in(static_cast<size_t>(w) * 3), out(in.size());
    for (int32_t y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const uint8_t*>(source->image) + static_cast<ptrdiff_t>(y) * source->rowBytes;
        auto* d = reinterpret_cast<uint8_t*>(destination->image) + static_cast<ptrdiff_t>(y) * destination->rowBytes;
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = LoadBE16(s + 2 * x);
            for (int k = 0; k < 3; ++k) {
                // k = 0, 1, 2 takes red, green and blue from shifts 10, 5 and 0. A value of 16
                // widens to 128 | 4 = 132, and 31 to 255, so full white stays full.
                const uint32_t c = (v >> (10 - 5 * k)) & 31;
                in[3 * x + k] = static_cast<uint8_t>(c << 3 | c >> 2);
            }
        }
        l.cmsDoTransform(world->rgb, in.data(), out.data(), static_cast<cmsUInt32Number>(w));
        for (int32_t x = 0; x < w; ++x) {
            // Takes the top bit from the source pixel, since the 8-bit buffers do not carry it.
            uint32_t v = LoadBE16(s + 2 * x) & 0x8000;
            // Undoes the widening: 132 gives (4092 + 127) / 255 = 16. The largest, 255, gives 31,
            // so no channel spills into its neighbour.
            for (int k = 0; k < 3; ++k) v |= ((out[3 * x + k] * 31u + 127) / 255) << (10 - 5 * k);
            StoreBE16(d + 2 * x, static_cast<uint16_t>(v));
        }
    }
    return kErrNone;
}

void CWDisposeColorWorld(CMWorldRef world) {
    if (world == nullptr) return;
    Lcms().cmsDeleteTransform(world->argb);
    Lcms().cmsDeleteTransform(world->rgb);
    delete world;
}

// The pointer belongs to the profile and holds until CMCloseProfile; size may be null.
const uint8_t* VYCMProfileBytes(CMProfileRef profile, int32_t* size) {
    if (size != nullptr) *size = profile != nullptr ? static_cast<int32_t>(profile->bytes.size()) : 0;
    return profile != nullptr ? profile->bytes.data() : nullptr;
}
