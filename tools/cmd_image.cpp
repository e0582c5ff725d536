// vistrel image FILE [--index N] [--json]: what the host's graphics importers make of a still file: the
// importer the lookup found and how, its Validate answer, the image count and, per image, the description
// and the importer's geometry, graphics mode, profile and data stretch. A file no host importer takes is
// offered to the bundle's FlashPix importer, whose images add their 'indx' and 'fpxt' extensions and whose
// file adds its metadata texts.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/file_manager.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/icm/image_description.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/file_kind.h"
#include "tools/movie_report.h"
#include "tools/tool_output.h"

namespace {

const ToolSyntax kSyntax{
    "image",
    {"FILE [--index N] [--json]"},
    "describe a still image file as the host's graphics importers see it",
    {
        {"index", "N", "describe only image N, from 1 (default: every image)"},
        {"json", nullptr, "one JSON object instead of lines"},
    },
    "The importer is found by the file's type, then its name's extension, then each importer's look at "
    "the bytes; the line 'found' says which. Sizes are in pixels, resolutions in dots per inch."};

// The bundle's FlashPix importer and its descriptions' codec type and extensions.
constexpr OSType kFlashPixImporter = FourCC("FPix");
constexpr OSType kFlashPixCodec = FourCC("fpix");
constexpr SInt16 kFlashPixTextRegion = 128;

std::string FourCCText(OSType t) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((t >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// A FlashPix colour type: a four-char code, or the plain depths 8 and 24 as numbers.
std::string ColourText(OSType t) { return t < 256 ? std::to_string(t) : FourCCText(t); }

std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Fixed2(Fixed v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4g", Fix2X(v));
    return b;
}

std::string FractText(Fract v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4g", Frac2X(v));
    return b;
}

std::string RectText(const Rect& r, bool json) {
    char b[96];
    std::snprintf(b, sizeof b, json ? "[%d, %d, %d, %d]" : "%d %d %d %d", r.left, r.top, r.right, r.bottom);
    return b;
}

// One image's facts as (name, value) pairs; values are already JSON where json is set.
struct Fact {
    std::string name, value;
};

VYStatus ImageFacts(GraphicsImportComponent gi, bool json, std::vector<Fact>* facts, std::string* why) {
    auto text = [&](const std::string& v) { return json ? Quoted(v) : v; };
    ImageDescriptionHandle desc = nullptr;
    if (VYStatus err = GraphicsImportGetImageDescription(gi, &desc)) {
        *why = "no description";
        return err;
    }
    ImageDescriptionFields f{};
    GetImageDescriptionFields(desc, &f);
    std::string extensions;
    OSType ext = 0;
    while (GetNextImageDescriptionExtensionType(desc, &ext) == kErrNone && ext != 0)
        extensions += (extensions.empty() ? "" : json ? ", " : " ") + (json ? Quoted(FourCCText(ext)) : FourCCText(ext));
    facts->push_back({"codec", text(FourCCText(f.cType))});
    facts->push_back({"size", json ? "[" + std::to_string(f.width) + ", " + std::to_string(f.height) + "]"
                                   : std::to_string(f.width) + "x" + std::to_string(f.height)});
    facts->push_back({"depth", std::to_string(f.depth)});
    facts->push_back({"resolution", json ? "[" + Fixed2(f.hRes) + ", " + Fixed2(f.vRes) + "]"
                                         : Fixed2(f.hRes) + "x" + Fixed2(f.vRes)});
    facts->push_back({"extensions", json ? "[" + extensions + "]" : extensions.empty() ? "none" : extensions});
    if (f.cType == kFlashPixCodec) {
        // 'indx': the image index; 'fpxt': the 196-byte spatial info, big-endian (height, width, resolutions,
        // levels, display width and height as singles, ..., the colour type at 184 and the depth at 190).
        Handle indx = nullptr, fpxt = nullptr;
        std::string index = json ? "null" : "none", info = index;
        if (GetImageDescriptionExtension(desc, &indx, FourCC("indx"), 1) == kErrNone && GetHandleSize(indx) >= 4)
            index = std::to_string(LoadBE32(*indx));
        if (GetImageDescriptionExtension(desc, &fpxt, FourCC("fpxt"), 1) == kErrNone && GetHandleSize(fpxt) >= 196) {
            const UInt8* p = reinterpret_cast<const UInt8*>(*fpxt);
            auto single = [&](size_t at) {
                const UInt32 bits = LoadBE32(p + at);
                float v;
                std::memcpy(&v, &bits, 4);
                return static_cast<double>(v);
            };
            char b[256];
            std::snprintf(b, sizeof b,
                          json ? "{\"width\": %u, \"height\": %u, \"resolutions\": %u, \"levels\": %u, "
                                 "\"display\": [%g, %g], \"colour\": \"%s\", \"depth\": %d}"
                               : "%ux%u resolutions %u levels %u display %gx%g colour %s depth %d",
                          LoadBE32(p + 4), LoadBE32(p), LoadBE32(p + 8), LoadBE32(p + 12), single(16), single(20),
                          ColourText(LoadBE32(p + 184)).c_str(), static_cast<SInt16>(LoadBE16(p + 190)));
            info = b;
        }
        DisposeHandle(indx);
        DisposeHandle(fpxt);
        facts->push_back({"indx", index});
        facts->push_back({"fpxt", info});
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    Rect natural{}, source{};
    MatrixRecord m;
    SInt32 mode = 0;
    if (VYStatus err = GraphicsImportGetNaturalBounds(gi, &natural)) {
        *why = "no natural bounds";
        return err;
    }
    GraphicsImportGetDefaultMatrix(gi, &m);
    GraphicsImportGetSourceRect(gi, &source);
    GraphicsImportGetGraphicsMode(gi, &mode, nullptr);
    facts->push_back({"natural-bounds", RectText(natural, json)});
    std::string matrix;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            matrix += (matrix.empty() ? "" : json ? ", " : " ") +
                      (c == 2 ? FractText(m.matrix[r][c]) : Fixed2(m.matrix[r][c]));
    facts->push_back({"default-matrix", json ? "[" + matrix + "]" : matrix});
    facts->push_back({"source-rect", RectText(source, json)});
    facts->push_back({"graphics-mode", std::to_string(mode)});
    Handle profile = nullptr;
    GraphicsImportGetHuelinkProfile(gi, &profile);
    facts->push_back({"profile-size", std::to_string(profile ? GetHandleSize(profile) : 0)});
    DisposeHandle(profile);
    UInt32 offset = 0, size = 0;
    if (VYStatus err = GraphicsImportGetDataOffsetAndSize(gi, &offset, &size)) {
        *why = "no data offset and size";
        return err;
    }
    facts->push_back({"data-offset", std::to_string(offset)});
    facts->push_back({"data-size", std::to_string(size)});
    return kErrNone;
}

// UTF-16 units (big-endian) as UTF-8; a unit of a surrogate pair is shown as '?'.
std::string Utf8(const UInt8* p, size_t units) {
    std::string out;
    for (size_t i = 0; i < units; ++i) {
        const unsigned u = static_cast<unsigned>(p[2 * i] << 8 | p[2 * i + 1]);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u < 0xE000) {
            out += '?';
        } else {
            out += static_cast<char>(0xE0 | u >> 12);
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// The FlashPix importer's texts (GetMetaData's user data), as (type, text) pairs in its table's order.
std::vector<std::pair<std::string, std::string>> FlashPixTexts(GraphicsImportComponent gi) {
    std::vector<std::pair<std::string, std::string>> out;
    UserData ud = nullptr;
    if (NewUserData(&ud) != kErrNone) return out;
    if (GraphicsImportGetMetaData(gi, ud) == kErrNone) {
        static constexpr struct {
            OSType type;
            const char* name;
        } kTexts[] = {{0xA9637079, "cpy"}, {0xA9415254, "ART"}, {0xA96E616D, "nam"},
                      {0xA9776E74, "wnt"}, {0xA96D616E, "man"}, {0xA96D616B, "mak"}};
        for (const auto& t : kTexts) {
            Handle h = NewHandle(0);
            if (h && GetUserDataText(ud, h, t.type, 1, kFlashPixTextRegion) == kErrNone)
                out.push_back({std::string("\xC2\xA9") + t.name,
                               Utf8(reinterpret_cast<const UInt8*>(*h), static_cast<size_t>(GetHandleSize(h)) / 2)});
            DisposeHandle(h);
        }
    }
    DisposeUserData(ud);
    return out;
}

int fail(const std::string& path, const std::string& why, VYStatus err) {
    std::fprintf(stderr, "vistrel image: %s: %s: %s\n", path.c_str(), why.c_str(), StatusText(err).c_str());
    return 1;
}

int runImage(ToolArgs& args) {
    if (args.Operands().size() != 1)
        return ToolUsageError(kSyntax, args.Operands().empty() ? "no FILE given" : "one FILE at a time");
    long long index = 0;
    args.Integer("index", 1, 0x7FFFFFFF, 0, &index);
    const bool json = args.Has("json");
    if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
    const std::string path = args.Operands()[0];
    ToolSetInputs({path});
    const ToolFileKind kind = ToolIdentifyFile(path);
    if (const std::string why = ToolUnreadableInputText(kind); !why.empty()) {
        std::fprintf(stderr, "vistrel image: %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    if (VYStatus err = VistrelInitialize()) return fail(path, "cannot start the host", err);
    FSRef ref{};
    FSSpec spec{};
    VYStatus err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
    if (err == kErrNone) err = FSMakeFSSpecFromRef(&ref, &spec);
    if (err) return fail(path, "cannot name the file", err);
    GraphicsImportComponent gi = nullptr;
    VYGraphicsImporterFoundBy how = VYGraphicsImporterFoundBy::kNone;
    if ((err = GetGraphicsImporterForFile(&spec, &gi)) == kErrNone) {
        how = VYLastGraphicsImporterLookup();
    } else {
        // The bundle's FlashPix importer, which the host's lookup does not know.
        Boolean flashPix = false;
        if (OpenADefaultComponent(kGraphicsImporterComponentType, kFlashPixImporter, &gi) == kErrNone &&
            GraphicsImportSetDataFile(gi, &spec) == kErrNone && GraphicsImportValidate(gi, &flashPix) == kErrNone &&
            flashPix) {
            how = VYGraphicsImporterFoundBy::kContent;
        } else {
            CloseGraphicsImporter(gi);
            gi = nullptr;
            return fail(path, "no graphics importer takes it", err);
        }
    }
    ComponentDescription cd{};
    GetComponentInfo(gi, &cd, nullptr, nullptr, nullptr);
    Boolean valid = false;
    GraphicsImportValidate(gi, &valid);
    UInt32 count = 0;
    if ((err = GraphicsImportGetImageCount(gi, &count)) != kErrNone) {
        CloseGraphicsImporter(gi);
        return fail(path, "no image count", err);
    }
    if (index > count) {
        CloseGraphicsImporter(gi);
        return fail(path, "no image " + std::to_string(index) + " (the file has " + std::to_string(count) + ")",
                    kErrParam);
    }
    const char* found = how == VYGraphicsImporterFoundBy::kFileType    ? "type"
                        : how == VYGraphicsImporterFoundBy::kExtension ? "extension"
                                                                       : "content";
    std::string out;
    if (json) {
        out = "{\"importer\": " + Quoted(FourCCText(cd.componentSubType)) + ", \"found\": " + Quoted(found) +
              ", \"valid\": " + (valid ? "true" : "false") + ", \"images\": " + std::to_string(count) + ", \"image\": [";
    } else {
        out = "importer " + FourCCText(cd.componentSubType) + "\nfound " + found + "\nvalid " + (valid ? "yes" : "no") +
              "\nimages " + std::to_string(count) + "\n";
    }
    bool first = true;
    for (UInt32 n = index ? static_cast<UInt32>(index) : 1; n <= (index ? static_cast<UInt32>(index) : count); ++n) {
        std::vector<Fact> facts;
        std::string why;
        if ((err = GraphicsImportSetImageIndex(gi, n)) == kErrNone) err = ImageFacts(gi, json, &facts, &why);
        if (err) {
            CloseGraphicsImporter(gi);
            return fail(path, "image " + std::to_string(n) + ": " + (why.empty() ? "cannot be chosen" : why), err);
        }
        if (json) {
            out += std::string(first ? "" : ", ") + "{\"index\": " + std::to_string(n);
            for (const Fact& f : facts) out += ", " + Quoted(f.name) + ": " + f.value;
            out += "}";
        } else {
            out += "image " + std::to_string(n) + "\n";
            for (const Fact& f : facts) out += "  " + f.name + " " + f.value + "\n";
        }
        first = false;
    }
    if (json) out += "]";
    if (cd.componentSubType == kFlashPixImporter) {
        const auto texts = FlashPixTexts(gi);
        if (json) {
            out += ", \"texts\": {";
            for (size_t i = 0; i < texts.size(); ++i)
                out += std::string(i ? ", " : "") + Quoted(texts[i].first) + ": " + Quoted(texts[i].second);
            out += "}";
        } else {
            for (const auto& t : texts) out += "text " + t.first + " " + t.second + "\n";
        }
    }
    if (json) out += "}\n";
    CloseGraphicsImporter(gi);
    std::fputs(out.c_str(), stdout);
    return 0;
}

const ToolCommandRegistrar reg({&kSyntax, runImage});

}  // namespace
