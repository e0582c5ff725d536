#include "host/files/internet_config.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <new>
#include <string>

#include "host/core/fourcc.h"
#include "host/settings/settings.h"

#include <algorithm>
#include <optional>
#include <vector>

struct ICInstanceRecord {
    OSType signature;
    UInt8 perm = 0;  // the session's permission; 0 outside a session
};

namespace {

struct Row {
    OSType type;
    OSType creator;
    const char* extension;  // with its '.'
    const char* mime;
    const char* name;
    bool binary;
};

// Several extensions may share a type; the first row of a type answers lookups by type.
constexpr Row kRows[] = {
    {FourCC("MooV"), 0, ".mov", "video/vistrel", "Movie", true},
    {FourCC("mpg4"), 0, ".mp4", "video/mp4", "MPEG-4 movie", true},
    {FourCC("M4V "), 0, ".m4v", "video/mp4", "MPEG-4 video", true},
    {FourCC("M4A "), 0, ".m4a", "audio/mp4", "MPEG-4 audio", true},
    {FourCC("3gpp"), 0, ".3gp", "video/3gpp", "3GPP movie", true},
    {FourCC("3gp2"), 0, ".3g2", "video/3gpp2", "3GPP2 movie", true},
    {FourCC("MPEG"), 0, ".mpg", "video/mpeg", "MPEG movie", true},
    {FourCC("MPEG"), 0, ".mpeg", "video/mpeg", "MPEG movie", true},
    {FourCC("MPG3"), 0, ".mp3", "audio/mpeg", "MP3 audio", true},
    {FourCC("MPG3"), 0, ".mpga", "audio/mpeg", "MP3 audio", true},
    {FourCC("VfW "), 0, ".avi", "video/avi", "AVI movie", true},
    {FourCC("dvc!"), 0, ".dv", "video/x-dv", "DV stream", true},
    {FourCC("FLI "), 0, ".flc", "video/flc", "FLC animation", true},
    {FourCC("AIFF"), 0, ".aif", "audio/aiff", "AIFF audio", true},
    {FourCC("AIFF"), 0, ".aiff", "audio/aiff", "AIFF audio", true},
    {FourCC("AIFC"), 0, ".aifc", "audio/aiff", "AIFF-C audio", true},
    {FourCC("WAVE"), 0, ".wav", "audio/wav", "WAVE audio", true},
    {FourCC("ULAW"), 0, ".au", "audio/basic", "Sun audio", true},
    {FourCC("QCP "), 0, ".qcp", "audio/vnd.qcelp", "QCELP audio", true},
    {FourCC("amr "), 0, ".amr", "audio/amr", "AMR audio", true},
    {FourCC("Midi"), 0, ".mid", "audio/midi", "MIDI file", true},
    {FourCC("Midi"), 0, ".midi", "audio/midi", "MIDI file", true},
    {FourCC("Midi"), 0, ".kar", "audio/midi", "Karaoke MIDI file", true},
    {FourCC("JPEG"), 0, ".jpg", "image/jpeg", "JPEG image", true},
    {FourCC("JPEG"), 0, ".jpeg", "image/jpeg", "JPEG image", true},
    {FourCC("jp2 "), 0, ".jp2", "image/jp2", "JPEG 2000 image", true},
    {FourCC("PNGf"), 0, ".png", "image/png", "PNG image", true},
    {FourCC("GIFf"), 0, ".gif", "image/gif", "GIF image", true},
    {FourCC("TIFF"), 0, ".tif", "image/tiff", "TIFF image", true},
    {FourCC("TIFF"), 0, ".tiff", "image/tiff", "TIFF image", true},
    {FourCC("BMPf"), 0, ".bmp", "image/bmp", "BMP image", true},
    {FourCC("PICT"), 0, ".pct", "image/x-pict", "Picture", true},
    {FourCC("PICT"), 0, ".pict", "image/x-pict", "Picture", true},
    {FourCC("8BPS"), 0, ".psd", "image/x-photoshop", "Photoshop image", true},
    {FourCC("TPIC"), 0, ".tga", "image/x-targa", "Targa image", true},
    {FourCC(".SGI"), 0, ".sgi", "image/x-sgi", "SGI image", true},
    {FourCC("PNTG"), 0, ".pnt", "image/x-macpaint", "Paint image", true},
    {FourCC("PNTG"), 0, ".mac", "image/x-macpaint", "Paint image", true},
    {FourCC("PCD "), 0, ".pcd", "image/x-photo-cd", "Photo CD image", true},
    {FourCC("vyif"), 0, ".vyif", "image/x-vistrel-image", "Vistrel image", true},
    {FourCC("SWFL"), 0, ".swf", "application/x-shockwave-flash", "Flash movie", true},
    {FourCC("SMIL"), 0, ".smil", "application/smil", "SMIL presentation", false},
    {FourCC("SMIL"), 0, ".smi", "application/smil", "SMIL presentation", false},
    {FourCC("M3U "), 0, ".m3u", "audio/x-mpegurl", "Playlist", false},
    {FourCC("vylk"), 0, ".vyl", "application/x-vistrel-media-link", "Media link", false},
    {FourCC("SDP "), 0, ".sdp", "application/sdp", "Session description", false},
    {FourCC("TEXT"), 0, ".txt", "text/plain", "Text", false},
};

void CopyPascal(const char* s, StringPtr out) {
    size_t n = std::strlen(s);
    if (n > 255) n = 255;
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, s, n);
}

void Fill(const Row& r, ICMapEntry* entry) {
    std::memset(entry, 0, sizeof *entry);
    entry->fileType = r.type;
    entry->fileCreator = r.creator;
    entry->flags = r.binary ? kVYFileMapBinary : 0;
    CopyPascal(r.extension, entry->extension);
    CopyPascal(r.mime, entry->MIMEType);
    CopyPascal(r.name, entry->entryName);
}

// The extension of a Pascal name, lower-cased, with its '.'; empty when there is none.
std::string Extension(ConstStringPtr filename) {
    if (!filename || filename[0] == 0) return std::string();
    std::string name(reinterpret_cast<const char*>(filename + 1), filename[0]);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return std::string();
    std::string ext = name.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

const Row* ByExtension(const std::string& ext) {
    if (ext.size() < 2) return nullptr;
    for (const Row& r : kRows)
        if (ext == r.extension) return &r;
    return nullptr;
}

}  // namespace

VYStatus ICStart(ICInstance* inst, OSType signature) {
    if (!inst) return kErrParam;
    *inst = new (std::nothrow) ICInstanceRecord{signature};
    return *inst ? kErrNone : kErrMemFull;
}

VYStatus ICStop(ICInstance inst) {
    if (!inst) return kErrParam;
    delete inst;
    return kErrNone;
}

VYStatus ICMapFilename(ICInstance inst, ConstStringPtr filename, ICMapEntry* entry) {
    if (!inst || !entry) return kErrParam;
    const Row* r = ByExtension(Extension(filename));
    if (!r) return kErrICNoMapping;
    Fill(*r, entry);
    return kErrNone;
}

VYStatus ICMapTypeCreator(ICInstance inst, OSType fType, OSType fCreator, ConstStringPtr filename,
                       ICMapEntry* entry) {
    if (!inst || !entry) return kErrParam;
    if (const Row* r = ByExtension(Extension(filename))) {
        Fill(*r, entry);
        return kErrNone;
    }
    const Row* byType = nullptr;
    for (const Row& r : kRows) {
        if (r.type != fType || fType == 0) continue;
        if (r.creator && r.creator == fCreator) {
            byType = &r;
            break;
        }
        if (!byType && !r.creator) byType = &r;
    }
    if (!byType) return kErrICNoMapping;
    Fill(*byType, entry);
    return kErrNone;
}

VYStatus VYGetIndMapEntry(SInt32 index, ICMapEntry* entry) {
    if (!entry) return kErrParam;
    if (index < 1 || static_cast<size_t>(index) > std::size(kRows)) return kErrICNoMapping;
    Fill(kRows[index - 1], entry);
    return kErrNone;
}

VYStatus VYGetMIMETypeInfo(const char* mimeType, OSType infoSelector, void* info, SInt32* infoSize) {
    if (!mimeType || !info || !infoSize) return kErrParam;
    if (infoSelector != kMIMEInfoIsMovieType) return kErrICNoMapping;
    if (*infoSize < static_cast<SInt32>(sizeof(Boolean))) return kErrParam;
    // The movie file types the movie toolbox reads itself, without an importer.
    constexpr OSType kMovieFileTypes[] = {FourCC("MooV"), FourCC("mpg4"), FourCC("M4V "), FourCC("3gpp"),
                                          FourCC("3gp2")};
    const Row* found = nullptr;
    for (const Row& r : kRows) {
        if (strcasecmp(r.mime, mimeType) == 0) {
            found = &r;
            break;
        }
    }
    if (!found) return kErrICNoMapping;
    bool movie = false;
    for (OSType t : kMovieFileTypes)
        movie = movie || t == found->type;
    *static_cast<Boolean*>(info) = movie;
    *infoSize = sizeof(Boolean);
    return kErrNone;
}

namespace {

std::string PrefName(const ICInstanceRecord* inst, ConstStringPtr key) {
    return "IC:" + FourCCString(inst->signature) + ":" + std::string(reinterpret_cast<const char*>(key + 1), key[0]);
}

bool FromHex(const std::string& text, std::vector<uint8_t>* out) {
    if (text.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (size_t k = i; k < i + 2; ++k) {
            const char c = text[k];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out->push_back(static_cast<uint8_t>(v));
    }
    return true;
}

}  // namespace

VYStatus ICBegin(ICInstance inst, UInt8 perm) {
    if (!inst || (perm != kICReadOnlyPerm && perm != kICReadWritePerm)) return kErrParam;
    inst->perm = perm;
    return kErrNone;
}

VYStatus ICGetPref(ICInstance inst, ConstStringPtr key, SInt32* attr, void* buffer, SInt32* size) {
    if (!inst || !key || !size || !inst->perm || (buffer && *size < 0)) return kErrParam;
    if (attr) *attr = 0;
    const std::optional<std::string> text = VYGetUserDefault(PrefName(inst, key).c_str());
    std::vector<uint8_t> value;
    if (!text || !FromHex(*text, &value)) return kErrICPrefNotFound;
    const SInt32 full = static_cast<SInt32>(std::min<size_t>(value.size(), 0x7FFFFFFF));
    if (!buffer) {
        *size = full;
        return kErrICTruncated;
    }
    const SInt32 n = std::min(full, *size);
    if (n > 0) std::memcpy(buffer, value.data(), static_cast<size_t>(n));
    *size = full;
    return n < full ? kErrICTruncated : kErrNone;
}

VYStatus ICSetPref(ICInstance inst, ConstStringPtr key, SInt32, const void* buffer, SInt32 size) {
    if (!inst || !key || size < 0 || (size > 0 && !buffer) || !inst->perm) return kErrParam;
    if (inst->perm != kICReadWritePerm) return kErrPermission;
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(static_cast<size_t>(size) * 2);
    for (SInt32 i = 0; i < size; ++i) {
        const uint8_t b = static_cast<const uint8_t*>(buffer)[i];
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    VYSetUserDefault(PrefName(inst, key).c_str(), text.c_str());
    return kErrNone;
}

VYStatus ICEnd(ICInstance inst) {
    if (!inst || !inst->perm) return kErrParam;
    inst->perm = 0;
    return kErrNone;
}
