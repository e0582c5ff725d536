// The helper's own groups and configuration records, serialised at compile time in the published
// layout the store merges (misc/pluginhelper/mime_store.h): big-endian words, length-prefixed
// strings, each entry padded to a multiple of 4 bytes from the start of the resource.
#include "misc/pluginhelper/helper_resources.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/core/fourcc.h"
#include "host/interfaces/component_types.h"
#include "misc/pluginhelper/mime_store.h"

namespace misc {
namespace {

struct OwnGroup {
    UInt32 id;
    std::string_view name, description;
};

constexpr OwnGroup kGroups[] = {
    {1, "Video", "Movies and video streams"},
    {2, "Audio", "Sounds, music and playlists"},
    {3, "Images", "Still pictures"},
    {4, "Other", "Presentations, links and text"},
};

constexpr OSType kGraphicsImporter = FourCC("grip");
constexpr OSType kMovieImporter = FourCC("eat ");
constexpr OSType kPlayerSignature = FourCC("ZVRP");

// Every record stays through a rescan (the framework reads these files itself or through its own
// importers); movies and sounds are the plug-in's by default, pictures and text are the browser's.
// Files the table marks binary are fetched as binary. Flash movies have no record: the store
// retires extension lists of theirs at every rescan.
constexpr UInt32 kOwnFlags = kVYMIMEKeepWithoutImporter;
constexpr UInt32 kBinaryFlags = kOwnFlags | kVYMIMEBinaryTransfer;
constexpr UInt32 kPluginFlags = kBinaryFlags | kVYMIMEDefaultPlugin;
constexpr UInt32 kPluginTextFlags = kOwnFlags | kVYMIMEDefaultPlugin;

struct OwnRecord {
    UInt32 group;
    UInt32 flags;
    OSType fileType;
    OSType importerType;
    OSType importerSubType;
    std::string_view description;
    std::string_view extensions;
    const char* mimeTypes[2];  // null ones are not written
    const char* synonyms[2];
};

constexpr OwnRecord kRecords[] = {
    {1, kPluginFlags, FourCC("MooV"), kMovieImporter, FourCC("MooV"), "Vistrel movie", "mov", {"video/vistrel"}, {"Vistrel movie", "Movie"}},
    {1, kPluginFlags, FourCC("mpg4"), kMovieImporter, FourCC("mpg4"), "MPEG-4 movie", "mp4,m4v", {"video/mp4"}, {"MPEG-4"}},
    {1, kPluginFlags, FourCC("3gpp"), kMovieImporter, FourCC("3gpp"), "3GPP movie", "3gp", {"video/3gpp"}, {"3GPP"}},
    {1, kPluginFlags, FourCC("3gp2"), kMovieImporter, FourCC("3gp2"), "3GPP2 movie", "3g2", {"video/3gpp2"}, {"3GPP2"}},
    {1, kPluginFlags, FourCC("MPEG"), kMovieImporter, FourCC("MPEG"), "MPEG movie", "mpg,mpeg", {"video/mpeg"}, {"MPEG"}},
    {1, kPluginFlags, FourCC("VfW "), kMovieImporter, FourCC("VfW "), "AVI movie", "avi", {"video/avi"}, {"AVI"}},
    {1, kPluginFlags, FourCC("dvc!"), kMovieImporter, FourCC("dvc!"), "DV stream", "dv", {"video/x-dv"}, {"DV"}},
    {1, kPluginFlags, FourCC("FLI "), kMovieImporter, FourCC("FLI "), "FLC animation", "flc", {"video/flc"}, {"FLC"}},
    {2, kPluginFlags, FourCC("M4A "), kMovieImporter, FourCC("M4A "), "MPEG-4 audio", "m4a", {"audio/mp4"}, {"MPEG-4 audio"}},
    {2, kPluginFlags, FourCC("MPG3"), kMovieImporter, FourCC("MP3 "), "MP3 audio", "mp3,mpga", {"audio/mpeg"}, {"MP3"}},
    {2, kPluginFlags, FourCC("AIFF"), kMovieImporter, FourCC("AIFF"), "AIFF audio", "aif,aiff,aifc", {"audio/aiff"}, {"AIFF", "AIFF-C"}},
    {2, kPluginFlags, FourCC("WAVE"), kMovieImporter, FourCC("WAVE"), "WAVE audio", "wav", {"audio/wav"}, {"WAVE"}},
    {2, kPluginFlags, FourCC("ULAW"), kMovieImporter, FourCC("ULAW"), "Sun audio", "au", {"audio/basic"}, {"Sun audio"}},
    {2, kPluginFlags, FourCC("QCP "), kMovieImporter, FourCC("QCP "), "QCELP audio", "qcp", {"audio/vnd.qcelp"}, {"QCELP"}},
    {2, kPluginFlags, FourCC("amr "), kMovieImporter, FourCC("amr "), "AMR audio", "amr", {"audio/amr"}, {"AMR"}},
    {2, kPluginFlags, FourCC("Midi"), kMovieImporter, FourCC("Midi"), "MIDI file", "mid,midi,kar", {"audio/midi"}, {"MIDI"}},
    {2, kPluginTextFlags, FourCC("M3U "), kMovieImporter, FourCC("M3U "), "Playlist", "m3u", {"audio/x-mpegurl"}, {"M3U", "Playlist"}},
    {3, kBinaryFlags, FourCC("JPEG"), kGraphicsImporter, FourCC("JPEG"), "JPEG image", "jpg,jpeg", {"image/jpeg"}, {"JPEG"}},
    {3, kBinaryFlags, FourCC("jp2 "), kGraphicsImporter, FourCC("jp2 "), "JPEG 2000 image", "jp2", {"image/jp2"}, {"JPEG 2000"}},
    {3, kBinaryFlags, FourCC("PNGf"), kGraphicsImporter, FourCC("PNGf"), "PNG image", "png", {"image/png"}, {"PNG"}},
    {3, kBinaryFlags, FourCC("GIFf"), kGraphicsImporter, FourCC("GIFf"), "GIF image", "gif", {"image/gif"}, {"GIF"}},
    {3, kBinaryFlags, FourCC("TIFF"), kGraphicsImporter, FourCC("TIFF"), "TIFF image", "tif,tiff", {"image/tiff"}, {"TIFF"}},
    {3, kBinaryFlags, FourCC("BMPf"), kGraphicsImporter, FourCC("BMPf"), "BMP image", "bmp", {"image/bmp"}, {"BMP"}},
    {3, kBinaryFlags, FourCC("PICT"), kGraphicsImporter, FourCC("PICT"), "Picture", "pct,pict", {"image/x-pict"}, {"Picture"}},
    {3, kBinaryFlags, FourCC("8BPS"), kGraphicsImporter, FourCC("8BPS"), "Photoshop image", "psd", {"image/x-photoshop"}, {"Photoshop"}},
    {3, kBinaryFlags, FourCC("TPIC"), kGraphicsImporter, FourCC("TPIC"), "Targa image", "tga", {"image/x-targa"}, {"Targa"}},
    {3, kBinaryFlags, FourCC(".SGI"), kGraphicsImporter, FourCC(".SGI"), "SGI image", "sgi", {"image/x-sgi"}, {"SGI"}},
    {3, kBinaryFlags, FourCC("PNTG"), kGraphicsImporter, FourCC("PNTG"), "Paint image", "pnt,mac", {"image/x-macpaint"}, {"Paint"}},
    {3, kBinaryFlags, FourCC("PCD "), kGraphicsImporter, FourCC("PCD "), "Photo CD image", "pcd", {"image/x-photo-cd"}, {"Photo CD"}},
    {3, kBinaryFlags, FourCC("vyif"), kGraphicsImporter, FourCC("vyif"), "Vistrel image", "vyif", {"image/x-vistrel-image"}, {"Vistrel image"}},
    {4, kPluginTextFlags, FourCC("SMIL"), kMovieImporter, FourCC("SMIL"), "SMIL presentation", "smil,smi", {"application/smil"}, {"SMIL"}},
    {4, kPluginTextFlags, FourCC("vylk"), kMovieImporter, FourCC("vylk"), "Media link", "vyl", {"application/x-vistrel-media-link"}, {"Media link"}},
    {4, kPluginTextFlags, FourCC("SDP "), kMovieImporter, FourCC("SDP "), "Session description", "sdp", {"application/sdp"}, {"SDP"}},
    {4, kOwnFlags, FourCC("TEXT"), kMovieImporter, FourCC("TEXT"), "Text", "txt", {"text/plain"}, {"Text"}},
};

constexpr std::string_view kCreatorName = "Vistrel Player";

// Writes into a byte array, or only counts when it has none.
template <size_t N>
struct Writer {
    std::array<uint8_t, N>* out = nullptr;
    size_t at = 0;
    constexpr void Byte(uint8_t b) {
        if (out) (*out)[at] = b;
        ++at;
    }
    constexpr void U32(UInt32 v) {
        for (int shift = 24; shift >= 0; shift -= 8) Byte(static_cast<uint8_t>(v >> shift));
    }
    constexpr void PStr(std::string_view s) {
        Byte(static_cast<uint8_t>(s.size()));
        for (char c : s) Byte(static_cast<uint8_t>(c));
    }
    constexpr void Pad() {
        while (at % 4) Byte(0);
    }
};

template <size_t N>
constexpr size_t WriteGroups(Writer<N>& w) {
    w.U32(1);  // version
    w.U32(0);
    w.U32(static_cast<UInt32>(std::size(kGroups)));
    for (const OwnGroup& g : kGroups) {
        w.U32(g.id);
        w.PStr(g.name);
        w.PStr(g.description);
        w.Pad();
    }
    return w.at;
}

template <size_t N>
constexpr size_t WriteConfigs(Writer<N>& w) {
    w.U32(2);  // version
    w.U32(0);
    w.U32(static_cast<UInt32>(std::size(kRecords)));
    for (const OwnRecord& r : kRecords) {
        for (UInt32 v : {r.group, r.flags, r.fileType, kPlayerSignature, r.importerType, r.importerSubType, 0u, 0u, 0u,
                         0u, 0u})
            w.U32(v);
        UInt32 synonyms = 0;
        for (const char* s : r.synonyms) synonyms += s ? 1 : 0;
        w.U32(synonyms);
        for (const char* s : r.synonyms)
            if (s) w.PStr(s);
        w.Pad();
        w.PStr(r.description);
        w.PStr(r.extensions);
        w.PStr(kCreatorName);
        w.PStr("");
        w.PStr("");
        w.Pad();
        UInt32 types = 0;
        for (const char* s : r.mimeTypes) types += s ? 1 : 0;
        w.U32(types);
        for (const char* s : r.mimeTypes)
            if (s) w.PStr(s);
        w.Pad();
    }
    return w.at;
}

constexpr size_t GroupsSize() {
    Writer<1> w;
    return WriteGroups(w);
}
constexpr size_t ConfigsSize() {
    Writer<1> w;
    return WriteConfigs(w);
}

template <size_t N, size_t (*Write)(Writer<N>&)>
constexpr std::array<uint8_t, N> Build() {
    std::array<uint8_t, N> bytes{};
    Writer<N> w{&bytes};
    Write(w);
    return bytes;
}

constexpr auto kGroupBytes = Build<GroupsSize(), WriteGroups<GroupsSize()>>();
constexpr auto kConfigBytes = Build<ConfigsSize(), WriteConfigs<ConfigsSize()>>();

}  // namespace

constinit const ComponentResourceSpec kVYPluginHelperResources[2] = {
    {kVYMIMEGroupAtom, kVYPluginHelperResourceID, kGroupBytes.data(), kGroupBytes.size()},
    {kVYMIMEConfigResource, kVYPluginHelperResourceID, kConfigBytes.data(), kConfigBytes.size()},
};

namespace {
constexpr const char* kStrings[] = {
    "Vistrel ",                 // 1: the application name, "7.5" after it
    "",                         // 2
    "Vistrel Plugin",           // 3: the plug-in
    "", "", "", "",             // 4-7
    "Vistrel media",            // 8: the URL scheme's description
    "Vistrel Player",           // 9: the application that takes it
    "ZVRP",                     // 10: its signature
};
}  // namespace

constinit const ComponentStringListSpec kVYPluginHelperStringLists[1] = {{kVYHelperStringsID, kStrings}};

}  // namespace misc
