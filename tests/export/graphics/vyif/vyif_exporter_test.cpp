// The Vistrel image graphics exporter: the atoms of each path in their order, the transcode's 'idat' equal
// to the input's bytes and its 'idsc' to the input's description with its extensions, the compressor path's
// 'idsc' data size equal to the 'idat' length, an empty input, an output offset, profiles, the copy buffer
// halved when memory is short, and every file read back by the 'vyif' graphics importer and drawn equal to
// the input ('raw ') or to the same JPEG bytes drawn from a JPEG file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/graphics/vyif/vyif_exporter.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/dialogs/dialogs.h"
#include "host/graphics/graphics.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"
#include "tests/export/graphics/formats/format_test_support.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace format_test;
using Bytes = std::vector<UInt8>;

Bytes Jpeg64x48() {
    return ReadBinaryFile(TestDataPath("/export/graphics/jfif/", "baseline.jpg"));
}

ImageDescriptionHandle JpegDescription(size_t size) {
    ImageDescriptionFields f{};
    f.cType = FourCC("jpeg");
    f.width = 64;
    f.height = 48;
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    f.dataSize = static_cast<int32_t>(size);
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    return d;
}

Handle Profile(size_t size, OSType space) {
    Handle h = NewHandleClear(static_cast<Size>(size));
    auto* p = reinterpret_cast<UInt8*>(*h);
    StoreBE32(p, static_cast<UInt32>(size));
    StoreBE32(p + 16, space);
    StoreBE32(p + 36, FourCC("acsp"));
    for (size_t i = 132; i < size; ++i)
        p[i] = static_cast<UInt8>(i * 5);
    return h;
}

struct Atom {
    std::string type;
    size_t at;    // of the header, in the file
    size_t size;  // of the data
};

// The file's atoms from `from` on; an atom that runs past the end fails the test.
std::vector<Atom> Atoms(const Bytes& b, size_t from = 0) {
    std::vector<Atom> atoms;
    for (size_t at = from; at + 8 <= b.size();) {
        const UInt32 size = LoadBE32(b.data() + at);
        EXPECT_GE(size, 8u);
        EXPECT_LE(at + size, b.size());
        if (size < 8 || at + size > b.size()) break;
        atoms.push_back({std::string(reinterpret_cast<const char*>(b.data() + at + 4), 4), at, size - 8});
        at += size;
    }
    return atoms;
}

std::vector<std::string> Types(const std::vector<Atom>& atoms) {
    std::vector<std::string> t;
    for (const Atom& a : atoms)
        t.push_back(a.type);
    return t;
}

const Atom* Find(const std::vector<Atom>& atoms, const std::string& type) {
    for (const Atom& a : atoms)
        if (a.type == type) return &a;
    return nullptr;
}

void UseCompressor(ComponentInstance e, OSType type, UInt32 quality) {
    VYAtomContainer c = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&c), kErrNone);
    VYAtom video = 0;
    ASSERT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("vide"), 1, 0, 0, nullptr, &video), kErrNone);
    UInt8 b[14] = {};
    StoreBE32(b, type);
    StoreBE32(b + 10, quality);
    ASSERT_EQ(VYInsertChild(c, video, FourCC("sptl"), 1, 0, sizeof b, b, nullptr), kErrNone);
    const UInt8 off = 0;
    ASSERT_EQ(VYInsertChild(c, video, FourCC("dntr"), 1, 0, 1, &off, nullptr), kErrNone);
    ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(e, c), kErrNone);
    VYDisposeAtomContainer(c);
}

void Fill(ArgbWorld& w) {
    for (int y = 0; y < w.h; ++y)
        for (int x = 0; x < w.w; ++x) {
            UInt8* p = w.at(x, y);
            p[0] = 0xFF;
            p[1] = static_cast<UInt8>(x * 255 / (w.w - 1));
            p[2] = static_cast<UInt8>(y * 255 / (w.h - 1));
            p[3] = static_cast<UInt8>((x * 7 + y * 3) & 0xFF);
        }
    w.Make();
}

// The file drawn by the graphics importer the lookup finds for it, as RGB bytes.
std::string ImportedRGB(const std::string& path, int w, int h) {
    const FSSpec spec = SpecOf(path);
    ComponentInstance importer = nullptr;
    EXPECT_EQ(GetGraphicsImporterForFile(&spec, &importer), kErrNone);
    if (importer == nullptr) return {};
    ArgbWorld out(w, h);
    out.Make();
    EXPECT_EQ(GraphicsImportSetGWorld(importer, out.world, nullptr), kErrNone);
    EXPECT_EQ(GraphicsImportDraw(importer), kErrNone);
    CloseComponent(importer);
    std::string rgb;
    for (size_t i = 0; i < out.pixels.size(); i += 4)
        rgb.append(reinterpret_cast<const char*>(&out.pixels[i + 1]), 3);
    return rgb;
}

std::string RGBOf(const ArgbWorld& w) {
    std::string rgb;
    for (size_t i = 0; i < w.pixels.size(); i += 4)
        rgb.append(reinterpret_cast<const char*>(&w.pixels[i + 1]), 3);
    return rgb;
}

std::string DjpegRGB(const std::string& path) {
    const ToolRun r = RunCommand("djpeg -pnm " + ShellQuoted(path));
    if (r.status != 0) return {};
    // The header's four fields.
    size_t at = 0;
    for (int fields = 0; fields < 4; ++fields) {
        while (at < r.out.size() && std::isspace(static_cast<unsigned char>(r.out[at])))
            ++at;
        while (at < r.out.size() && !std::isspace(static_cast<unsigned char>(r.out[at])))
            ++at;
    }
    return r.out.substr(at + 1);
}

class VistrelImageExporter : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    void TearDown() override { VYResetMemoryTestHooks(); }
    ScopedTempDir dir;

    // One export into a file; `input` sets the input, `setup` the options.
    struct Result {
        VYStatus status = 0;
        UInt32 written = 0;
        std::string path;
        Bytes file;
    };
    Result Export(const std::string& name, const std::function<void(ComponentInstance)>& input,
                  const std::function<void(ComponentInstance)>& setup = {}) {
        Result r;
        ComponentInstance e = nullptr;
        EXPECT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("vyif"), &e), kErrNone);
        input(e);
        r.path = dir.Join(name);
        const FSSpec spec = SpecOf(r.path);
        EXPECT_EQ(GraphicsExportSetOutputFile(e, &spec), kErrNone);
        if (setup) setup(e);
        r.status = GraphicsExportDoExport(e, &r.written);
        CloseComponent(e);
        r.file = ReadBinaryFile(r.path);
        return r;
    }
};

// A transcode of JPEG data by pointer: 'idsc' (the input's description with its extension, whole), 'idat'
// (the JPEG bytes unchanged), no 'iicc'; an RGB profile goes between them; a grey one is left out. Each
// file is drawn by the 'vyif' importer as the JPEG file of the same bytes is.
TEST_F(VistrelImageExporter, TranscodeCopiesDescriptionAndData) {
    REQUIRE_OR_SKIP(ProgramOnPath("djpeg"), "djpeg missing");
    const Bytes jpeg = Jpeg64x48();
    ImageDescriptionHandle desc = JpegDescription(jpeg.size());
    const UInt8 field[2] = {1, 0};
    Handle ext = nullptr;
    ASSERT_EQ(PtrToHand(field, &ext, 2), kErrNone);
    ASSERT_EQ(AddImageDescriptionExtension(desc, ext, FourCC("fiel")), kErrNone);
    DisposeHandle(ext);
    const auto descSize = static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(desc)));
    ASSERT_GT(descSize, kImageDescriptionFixedSize);
    // This host's JPEG decoder is not libjpeg's (its upsampling and transform round otherwise), so the image
    // drawn from the file is compared with the same bytes drawn from a JPEG file; the bytes themselves are
    // compared with the input's.
    const std::string decoded = ImportedRGB(TestDataPath("/export/graphics/jfif/", "baseline.jpg"), 64, 48);
    ASSERT_EQ(decoded.size(), 64u * 48 * 3);

    struct Case {
        size_t profile;
        OSType space;
        std::vector<std::string> atoms;
    };
    const Case cases[] = {
        {0, 0, {"idsc", "idat"}},
        {3000, FourCC("RGB "), {"idsc", "iicc", "idat"}},
        {3000, FourCC("GRAY"), {"idsc", "idat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile + c.space);
        Handle profile = c.profile ? Profile(c.profile, c.space) : nullptr;
        const Result r = Export(
            "t.vyif",
            [&](ComponentInstance e) {
                ASSERT_EQ(GraphicsExportSetInputPtr(e, reinterpret_cast<Ptr>(const_cast<UInt8*>(jpeg.data())),
                                                    static_cast<UInt32>(jpeg.size()), desc),
                          kErrNone);
            },
            [&](ComponentInstance e) {
                if (profile) {
                    ASSERT_EQ(GraphicsExportSetHuelinkProfile(e, profile), kErrNone);
                }
            });
        ASSERT_EQ(r.status, kErrNone);
        EXPECT_EQ(r.written, r.file.size());
        const std::vector<Atom> atoms = Atoms(r.file);
        EXPECT_EQ(Types(atoms), c.atoms);
        const Atom* idsc = Find(atoms, "idsc");
        const Atom* idat = Find(atoms, "idat");
        ASSERT_TRUE(idsc && idat);
        ASSERT_EQ(idsc->size, descSize);
        EXPECT_EQ(std::memcmp(r.file.data() + idsc->at + 8, *desc, descSize), 0);
        ASSERT_EQ(idat->size, jpeg.size());
        EXPECT_EQ(std::memcmp(r.file.data() + idat->at + 8, jpeg.data(), jpeg.size()), 0);
        if (const Atom* iicc = Find(atoms, "iicc")) {
            ASSERT_EQ(iicc->size, c.profile);
            EXPECT_EQ(std::memcmp(r.file.data() + iicc->at + 8, *profile, c.profile), 0);
        }
        const std::string drawn = ImportedRGB(r.path, 64, 48);
        EXPECT_TRUE(drawn == decoded) << "the 'vyif' importer's pixels differ from the JPEG file's";
        DisposeHandle(profile);
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// The compressor path: 'idat' first (the compressor's data), then 'idsc' (the compressor's description,
// whose data size is the 'idat' length), then a profile; 'jpeg' at 512 drawn back as its 'idat' saved as a
// JPEG file is (which djpeg decodes), the default 'raw ' drawn back equal to the input. An output offset of
// 100 puts the first atom at byte 100.
TEST_F(VistrelImageExporter, CompressorPathWritesDataFirst) {
    REQUIRE_OR_SKIP(ProgramOnPath("djpeg"), "djpeg missing");
    ArgbWorld world(90, 70);
    Fill(world);
    Handle profile = Profile(2000, FourCC("RGB "));
    for (const OSType codec : {FourCC("jpeg"), FourCC("raw ")}) {
        for (const UInt32 offset : {0u, 100u}) {
            SCOPED_TRACE(offset);
            const Result r = Export(
                "c.vyif",
                [&](ComponentInstance e) {
                    ASSERT_EQ(GraphicsExportSetInputGWorld(e, world.world), kErrNone);
                },
                [&](ComponentInstance e) {
                    if (codec == FourCC("jpeg")) UseCompressor(e, codec, 512);
                    ASSERT_EQ(GraphicsExportSetHuelinkProfile(e, profile), kErrNone);
                    if (offset) {
                        ASSERT_EQ(GraphicsExportSetOutputOffsetAndMaxSize(e, offset, 0xFFFFFFFF, true),
                                  kErrNone);
                    }
                });
            ASSERT_EQ(r.status, kErrNone);
            EXPECT_EQ(r.written + offset, r.file.size());
            const std::vector<Atom> atoms = Atoms(r.file, offset);
            EXPECT_EQ(Types(atoms), (std::vector<std::string>{"idat", "idsc", "iicc"}));
            ASSERT_EQ(atoms.size(), 3u);
            EXPECT_EQ(atoms[0].at, offset);
            const UInt8* d = r.file.data() + atoms[1].at + 8;
            EXPECT_EQ(LoadBE32(d + kIDCodecType), codec);
            EXPECT_EQ(LoadBE32(d + kIDDataSize), atoms[0].size);
            if (offset) continue;
            const std::string drawn = ImportedRGB(r.path, 90, 70);
            if (codec == FourCC("raw ")) {
                EXPECT_TRUE(drawn == RGBOf(world)) << "the importer's pixels differ from the input";
            } else {
                const std::string jpg = dir.Join("idat.jpg");
                ASSERT_TRUE(WriteBinaryFile(
                    jpg, Bytes(r.file.begin() + static_cast<long>(atoms[0].at + 8),
                               r.file.begin() + static_cast<long>(atoms[0].at + 8 + atoms[0].size))));
                EXPECT_TRUE(drawn == ImportedRGB(jpg, 90, 70))
                    << "the 'vyif' importer's pixels differ from the JPEG's";
                // The data is a JPEG stream djpeg decodes at the image's size.
                EXPECT_EQ(DjpegRGB(jpg).size(), 90u * 70 * 3);
            }
        }
    }
    DisposeHandle(profile);
}

// An input of no data (its offset at its end) gives an 'idat' of 8 bytes. When a buffer of the whole data
// cannot be had, the copy goes through the largest half that can, its last piece the remainder; below 1024
// bytes it fails with -108.
TEST_F(VistrelImageExporter, TranscodeBuffers) {
    const Bytes jpeg = Jpeg64x48();
    ImageDescriptionHandle desc = JpegDescription(jpeg.size());
    const auto input = [&](ComponentInstance e) {
        ASSERT_EQ(GraphicsExportSetInputPtr(e, reinterpret_cast<Ptr>(const_cast<UInt8*>(jpeg.data())),
                                            static_cast<UInt32>(jpeg.size()), desc),
                  kErrNone);
    };
    Result r = Export("empty.vyif", [&](ComponentInstance e) {
        input(e);
        ASSERT_EQ(GraphicsExportSetInputOffsetAndLimit(e, static_cast<UInt32>(jpeg.size()), 0xFFFFFFFF),
                  kErrNone);
    });
    ASSERT_EQ(r.status, kErrNone);
    std::vector<Atom> atoms = Atoms(r.file);
    ASSERT_EQ(Types(atoms), (std::vector<std::string>{"idsc", "idat"}));
    EXPECT_EQ(atoms[1].size, 0u);
    EXPECT_EQ(LoadBE32(r.file.data() + atoms[1].at), 8u);

    // 1956 bytes: a whole buffer refused, and its half, 978, is below 1024.
    VYSetMemoryTestFailAbove(1500, 0);
    r = Export("small.vyif", input);
    VYResetMemoryTestHooks();
    EXPECT_EQ(r.status, kErrMemFull);

    // 10,001 bytes with no block of more than 9,000 to be had: copied through 5,000 bytes, twice, and the
    // last byte alone (the data is copied as it is, JPEG or not).
    Bytes data(10001);
    for (size_t k = 0; k < data.size(); ++k)
        data[k] = static_cast<UInt8>(k * 31 + k / 256);
    ImageDescriptionHandle dataDesc = JpegDescription(data.size());
    VYSetMemoryTestFailAbove(9000, 0);
    r = Export("halved.vyif", [&](ComponentInstance e) {
        ASSERT_EQ(GraphicsExportSetInputPtr(e, reinterpret_cast<Ptr>(data.data()),
                                            static_cast<UInt32>(data.size()), dataDesc),
                  kErrNone);
    });
    VYResetMemoryTestHooks();
    ASSERT_EQ(r.status, kErrNone);
    atoms = Atoms(r.file);
    ASSERT_EQ(Types(atoms), (std::vector<std::string>{"idsc", "idat"}));
    ASSERT_EQ(atoms[1].size, data.size());
    EXPECT_EQ(std::memcmp(r.file.data() + atoms[1].at + 8, data.data(), data.size()), 0);
    DisposeHandle(reinterpret_cast<Handle>(dataDesc));
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// The settings are the PICT exporter's; a restore that cannot copy its container keeps no settings and
// says why.
TEST_F(VistrelImageExporter, SettingsAsThePICTExporters) {
    ComponentInstance e = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("vyif"), &e), kErrNone);
    VYAtomContainer c = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &c), kErrNone);
    VYSpatialSettings sp;
    ASSERT_TRUE(VYExporterReadSpatial(c, &sp));
    EXPECT_EQ(sp.codecType, FourCC("raw "));
    EXPECT_EQ(sp.quality, 0x200u);
    UInt8 flag = 0;
    EXPECT_TRUE(VYExporterReadOption(c, FourCC("dntr"), &flag, 1));
    EXPECT_EQ(flag, 1);
    Handle text = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsText(e, &text), kErrNone);
    EXPECT_EQ(std::count(*text, *text + GetHandleSize(text), '\r'), 1);
    DisposeHandle(text);
    // A big container whose copy cannot be had.
    std::vector<UInt8> filler(100000, 7);
    VYAtom video = VYFindChildByID(c, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
    ASSERT_EQ(VYInsertChild(c, video, FourCC("fill"), 1, 0, static_cast<int32_t>(filler.size()),
                            filler.data(), nullptr),
              kErrNone);
    VYSetMemoryTestFailAbove(50000, 0);
    const VYStatus restored = GraphicsExportSetSettingsFromAtomContainer(e, c);
    VYResetMemoryTestHooks();
    EXPECT_EQ(restored, kErrMemFull);
    VYAtomContainer back = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &back), kErrNone);
    EXPECT_EQ(VYFindChildByID(back, VYFindChildByID(back, kParentAtomIsContainer, FourCC("vide"), 1, nullptr),
                              FourCC("fill"), 1, nullptr),
              0);
    VYDisposeAtomContainer(back);
    VYDisposeAtomContainer(c);

    // Dialog -19120 over a world input, which cannot be copied: Cancel leaves don't-recompress on, OK
    // stores it off.
    ArgbWorld world(8, 8);
    Fill(world);
    ASSERT_EQ(GraphicsExportSetInputGWorld(e, world.world), kErrNone);
    for (const SInt16 answer : {SInt16{2}, SInt16{1}}) {
        SInt16 given = answer;
        VYSetDialogResponder([](DialogRef, RefConType r) { return *reinterpret_cast<SInt16*>(r); },
                             reinterpret_cast<RefConType>(&given));
        EXPECT_EQ(GraphicsExportRequestSettings(e, nullptr, nullptr), answer == 1 ? kErrNone : kErrUserCanceled);
        VYSetDialogResponder(nullptr, 0);
        Boolean dont = 2;
        EXPECT_EQ(GraphicsExportGetDontRecompress(e, &dont), kErrNone);
        EXPECT_EQ(dont, answer == 1 ? 0 : 1);
    }
    CloseComponent(e);
}

}  // namespace
