// The base graphics exporter under a scripted format exporter: the export driver's choice of path and its
// end step, the colour-profile hand-over from an importer input, the input services over pointer, file and
// handle inputs (reads at the end of the data, offsets past it, depths), and the output (offset, truncation,
// maximum size, type and creator, handle outputs).
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/bedrock/bkruntime.h"
#include "host/colour/colour_space.h"
#include "host/core/endian.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"
#include "tests/support/counting_data_handler.h"
#include "tests/support/scripted_graphics_exporter.h"
#include "tests/support/test_compressors.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/test_data.h"

namespace {

// Checks the base graphics exporter through two kinds of instance: a scripted format exporter,
// whose answers a test sets and whose calls are recorded in `script`, and the bare 'base'
// component. SetUp points ScriptedGraphicsExporter::current at that script, so a test fills in the
// answers before the call that asks for them. A test then sets an input and an output or a drawing
// world, runs an export, read, write or draw call, and compares the outcome with bytes, flags and
// calls known beforehand. Handles kept in fixture members are released in TearDown, the others by
// the test that made them.
class GraphicsExportBase : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        // Runs before each test of the fixture, so registering has to bear being repeated within
        // one process.
        ScriptedGraphicsExporter::Register();
        ScriptedGraphicsExporter::current = &script;
    }
    void TearDown() override {
        // The exporter goes first, while `current` still points to its script and the output
        // handle still exists. A test that closes or disposes one of these members itself puts
        // null or a new object into it, so nothing is released twice.
        CloseComponent(exporter);
        ScriptedGraphicsExporter::current = nullptr;
        DisposeHandle(description);
        DisposeHandle(output);
    }
    // Overwrites `exporter` without closing the old instance, so a test that opens again closes
    // the previous one first.
    void Open() { ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), kScriptedGraphicsExporterSubType, &exporter), kErrNone); }
    // A 'raw ' description of width x height 32-bit pixels.
    ImageDescriptionHandle Raw(int width, int height, UInt32 dataSize) {
        ImageDescriptionFields f{};
        f.cType = FourCC("raw ");
        f.width = static_cast<int16_t>(width);
        f.height = static_cast<int16_t>(height);
        // Resolutions are 16.16 fixed-point numbers, so this is 72 dpi.
        f.hRes = f.vRes = 72 << 16;
        f.frameCount = 1;
        f.depth = 32;
        f.clutID = -1;
        // Given by the caller and not computed from the dimensions, so a test can describe an
        // image its data is too short for, such as 100 x 2 pixels in 16 bytes.
        f.dataSize = static_cast<int32_t>(dataSize);
        ImageDescriptionHandle d = nullptr;
        EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
        return d;
    }
    // The smallest complete job: one 32-bit pixel in, an empty handle out. The description and the
    // output go into fixture members, so a test that calls this in a loop disposes of both between
    // rounds. The pixel is a member as well, because the exporter is given its address and uses it
    // after this method has returned.
    void PointerInputAndHandleOutput() {
        description = Raw(1, 1, 4);
        ASSERT_EQ(GraphicsExportSetInputPtr(exporter, pixel, 4, description), kErrNone);
        output = NewHandle(0);
        ASSERT_EQ(GraphicsExportSetOutputHandle(exporter, output), kErrNone);
    }
    // Reads the handle by its size, as its bytes have no terminating zero.
    std::string Output() const { return std::string(*output, static_cast<size_t>(GetHandleSize(output))); }

    ScriptedGraphicsExporter script;
    ComponentInstance exporter = nullptr;
    ImageDescriptionHandle description = nullptr;
    Handle output = nullptr;
    // One 'raw ' pixel with alpha in the first byte, followed by red, green and blue.
    char pixel[4] = {'\xff', 1, 2, 3};
};

// A spec of the file at path, which need not exist yet.
FSSpec SpecOf(const std::string& path) {
    // The text before the last slash names the folder, which must exist; the text after it is the
    // file's name.
    const size_t slash = path.find_last_of('/');
    FSVolumeRefNum volume = 0;
    SInt32 folder = 0;
    EXPECT_EQ(VYFolderIDForPath(path.substr(0, slash), &volume, &folder), kErrNone);
    Str255 name{};
    const std::string leaf = path.substr(slash + 1);
    // A Pascal string: the length goes into byte 0, which limits the name to 255 bytes.
    name[0] = static_cast<UInt8>(leaf.size());
    std::memcpy(name + 1, leaf.data(), leaf.size());
    FSSpec spec{};
    const VYStatus err = FSMakeFSSpec(volume, folder, name, &spec);
    // Both answers leave a usable spec; the output tests name files that the exporter has yet to
    // create.
    EXPECT_TRUE(err == kErrNone || err == kErrFileNotFound) << err;
    return spec;
}

// Which path the driver takes for what the exporter offers and answers, and what it returns.
TEST_F(GraphicsExportBase, DriverChoosesThePath) {
    // The fields down to pathStatus script the exporter's answers; path, status and written are
    // what the driver should make of them.
    struct Case {
        const char* name;
        bool transcode, dontRecompressOffered;
        Boolean dontRecompress, canTranscode;
        bool compressor;
        VYStatus canUseStatus;
        Boolean canUse;
        bool standalone;
        VYStatus pathStatus;
        const char* path;  // the path run, "" for none
        VYStatus status;
        UInt32 written;
    };
    // Taken together the rows give the order of choice. Transcoding wins if it is offered and
    // possible and don't-recompress is not off; an unanswered don't-recompress counts as on. Next
    // comes the compressor path if CanUseCompressor says yes, and last the stand-alone writer. An
    // unimplemented CanUseCompressor counts as a no, but another error from it, such as kErrIO,
    // ends the export even though a stand-alone writer is there. With nothing left to run the
    // answer is kErrBadComponentSelector.
    const Case cases[] = {
        {"no transcode selector, don't-recompress unanswered", false, false, 1, 0, true, 0, 1, false, 0, "compressor",
         0, 7},
        {"don't-recompress unanswered, transcode offered and possible", true, false, 1, 1, true, 0, 1, false, 0,
         "transcode", 0, 7},
        {"don't-recompress off", true, true, 0, 1, true, 0, 1, false, 0, "compressor", 0, 7},
        {"CanTranscode false", true, true, 1, 0, true, 0, 1, false, 0, "compressor", 0, 7},
        {"CanUseCompressor false, a stand-alone writer", false, false, 1, 0, true, 0, 0, true, 0, "standalone", 0, 7},
        {"CanUseCompressor false, no stand-alone writer", false, false, 1, 0, true, 0, 0, false, 0, "",
         kErrBadComponentSelector, 0},
        {"CanUseCompressor unimplemented: stand-alone", false, false, 1, 0, true, kErrBadComponentSelector, 1, true, 0,
         "standalone", 0, 7},
        {"CanUseCompressor fails", false, false, 1, 0, true, kErrIO, 1, true, 0, "", kErrIO, 0},
        {"no path at all (the base's neutral answers)", false, false, 1, 0, false, 0, 0, false, 0, "",
         kErrBadComponentSelector, 0},
        {"a path failing after it wrote", false, false, 1, 0, true, 0, 1, false, kErrIO, "compressor", kErrIO, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the answers and the recorded calls of the previous row. `current` needs no
        // change, since the object stays the same.
        script = {};
        script.offersTranscode = c.transcode;
        script.offersDontRecompress = c.dontRecompressOffered;
        script.dontRecompress = c.dontRecompress;
        script.canTranscode = c.canTranscode;
        script.offersCompressor = c.compressor;
        script.canUseCompressorStatus = c.canUseStatus;
        script.canUseCompressor = c.canUse;
        script.offersStandalone = c.standalone;
        script.pathStatus = c.pathStatus;
        Open();
        PointerInputAndHandleOutput();
        // No row expects this value, so the driver has to store a size even when no path ran,
        // where 0 is expected.
        UInt32 written = 12345;
        EXPECT_EQ(GraphicsExportDoExport(exporter, &written), c.status);
        EXPECT_EQ(written, c.written) << "actualSizeWritten is the mark";
        // The list must hold the one path named or nothing, so a driver that tried a second path
        // after a failure would be caught.
        EXPECT_EQ(script.calls, c.path[0] ? std::vector<std::string>{c.path} : std::vector<std::string>{});
        // Seven bytes are the length of "written". The row that fails after writing expects them
        // too: an error does not take back what is already in the output.
        EXPECT_EQ(Output(), std::string(c.written ? "written" : ""));
        // A second export rewrites the output from the offset.
        if (c.status == kErrNone) {
            EXPECT_EQ(GraphicsExportDoExport(exporter, nullptr), kErrNone);
            // Seven bytes again and not fourteen, so the mark went back to the start. The null
            // argument shows that the size is optional.
            EXPECT_EQ(Output(), "written");
        }
        CloseComponent(exporter);
        // Set to null so that neither TearDown nor the next round meets a closed instance.
        exporter = nullptr;
        DisposeHandle(description);
        description = nullptr;
        DisposeHandle(output);
        output = nullptr;
    }
}

// Opens the base component by itself, with no format exporter on top, to see what a format
// exporter gets when it leaves a call to the base.
TEST_F(GraphicsExportBase, ComponentAndNeutralAnswers) {
    ComponentInstance base = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("base"), &base), kErrNone);
    EXPECT_EQ(GetComponentVersion(base), 0x00010011);
    EXPECT_EQ(CallComponentCanDo(base, kGraphicsExportSetInputDataReferenceSelect), 1);
    // The base does not offer the stand-alone and transcode calls at all, and the driver's choice
    // of path rests on that: a format exporter that lacks them is passed over.
    EXPECT_EQ(CallComponentCanDo(base, kGraphicsExportDoStandaloneExportSelect), 0);
    EXPECT_EQ(CallComponentCanDo(base, kGraphicsExportDoTranscodeSelect), 0);
    EXPECT_EQ(GraphicsExportDoStandaloneExport(base), kErrBadComponentSelector);
    EXPECT_EQ(GraphicsExportGetDefaultFileNameExtension(base, nullptr), kErrBadComponentSelector);
    // No input, no output: -50 with nothing changed.
    UInt32 written = 77;
    EXPECT_EQ(GraphicsExportDoExport(base, &written), kErrParam);
    // The missing input is found before the size is stored, so 77 survives. In the path test
    // above, an export that had input and output but no path stored 0.
    EXPECT_EQ(written, 77u);
    Boolean can = true;
    EXPECT_EQ(GraphicsExportCanTranscode(base, &can), kErrNone);
    EXPECT_FALSE(can);
    EXPECT_EQ(GraphicsExportCanTranscode(base, nullptr), kErrParam);
    // Not a real container, just a value other than null, to show that the call overwrites it with
    // null when it has no settings to give.
    VYAtomContainer settings = reinterpret_cast<VYAtomContainer>(1);
    can = true;
    EXPECT_EQ(GraphicsExportCanUseCompressor(base, &can, &settings), kErrNone);
    EXPECT_FALSE(can);
    EXPECT_EQ(settings, nullptr);
    EXPECT_EQ(GraphicsExportCanUseCompressor(base, nullptr, nullptr), kErrParam);
    // Accepted even without a container, as the base has no settings of its own to load.
    EXPECT_EQ(GraphicsExportSetSettingsFromAtomContainer(base, nullptr), kErrNone);
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(base, &settings), kErrNone);
    ASSERT_NE(settings, nullptr);
    // No settings means an empty container and not a null one, so a caller can look into it and
    // dispose of it as usual.
    EXPECT_EQ(VYCountChildrenOfType(settings, kParentAtomIsContainer, 0), 0);
    VYDisposeAtomContainer(settings);
    Handle text = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsText(base, &text), kErrNone);
    ASSERT_NE(text, nullptr);
    // The text form follows the same rule: a handle of size 0 and not null.
    EXPECT_EQ(GetHandleSize(text), 0);
    DisposeHandle(text);
    // The progress procedure: null and all ones kept as they are, a record's two words copied.
    ICMProgressProcRecord got{};
    // These two values are markers and not addresses of records, so the setter must not read
    // through them. The getter returns the marker in progressProc with a reference value of 0.
    for (uintptr_t marker : {uintptr_t{0}, ~uintptr_t{0}}) {
        ASSERT_EQ(GraphicsExportSetProgressProc(base, reinterpret_cast<ICMProgressProcRecord*>(marker)), kErrNone);
        ASSERT_EQ(GraphicsExportGetProgressProc(base, &got), kErrNone);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(got.progressProc), marker);
        EXPECT_EQ(got.progressRefCon, 0);
    }
    // A lambda without captures converts to the plain function pointer that the record holds.
    ICMProgressProcRecord proc{[](int16_t, Fixed, RefConType) -> VYStatus { return 0; }, 42};
    ASSERT_EQ(GraphicsExportSetProgressProc(base, &proc), kErrNone);
    ASSERT_EQ(GraphicsExportGetProgressProc(base, &got), kErrNone);
    EXPECT_EQ(got.progressProc, proc.progressProc);
    EXPECT_EQ(got.progressRefCon, 42);
    UInt32 flags = 0;
    ASSERT_EQ(GraphicsExportSetFlags(base, 0x1234), kErrNone);
    ASSERT_EQ(GraphicsExportGetFlags(base, &flags), kErrNone);
    EXPECT_EQ(flags, 0x1234u);
    CloseComponent(base);
}

// A PNG of one pixel carrying `profile` in iCCP (none when empty).
std::vector<UInt8> PNGWithProfile(const std::vector<UInt8>& profile) {
    // The eight bytes of the PNG signature.
    std::vector<UInt8> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Appends one chunk: length, type, data and checksum. The length counts the data alone, while
    // the checksum covers type and data.
    auto chunk = [&](const char* type, const std::vector<UInt8>& data) {
        UInt8 b[4];
        StoreBE32(b, static_cast<UInt32>(data.size()));
        png.insert(png.end(), b, b + 4);
        // Taken after the length was appended, so the checksum below starts at the type.
        const size_t at = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        // The address is formed here, after the insertions, because each of them may move the
        // vector's memory.
        StoreBE32(b, static_cast<UInt32>(crc32(0, png.data() + at, static_cast<uInt>(png.size() - at))));
        png.insert(png.end(), b, b + 4);
    };
    // Makes a zlib stream, the form both iCCP and IDAT need. compress takes the capacity in n and
    // returns the real length there, hence the resize; without it unused bytes would end up in the
    // chunk.
    auto deflate = [](const std::vector<UInt8>& in) {
        uLongf n = compressBound(in.size());
        std::vector<UInt8> out(n);
        compress(out.data(), &n, in.data(), in.size());
        out.resize(n);
        return out;
    };
    // Width 1 and height 1, 8 bits a sample, colour type 2 (RGB without alpha), then the standard
    // compression and filter methods and no interlacing.
    chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});
    if (!profile.empty()) {
        // The profile's name with its closing zero, then 0 for the compression method; the
        // deflated profile follows.
        std::vector<UInt8> iccp{'i', 'c', 'c', 0, 0};
        const std::vector<UInt8> z = deflate(profile);
        iccp.insert(iccp.end(), z.begin(), z.end());
        chunk("iCCP", iccp);
    }
    // The single row: filter type 0, then the pixel 10, 20, 30.
    chunk("IDAT", deflate({0, 10, 20, 30}));
    chunk("IEND", {});
    return png;
}

std::vector<UInt8> ProfileBytes(BKStringRef name) {
    ZGColorSpaceRef space = ZGColorSpaceCreateWithName(name);
    BKDataRef icc = ZGColorSpaceCopyICCProfile(space);
    const UInt8* p = BKDataGetBytePtr(icc);
    // p points into memory that belongs to icc, so the bytes are copied before the release.
    std::vector<UInt8> bytes(p, p + BKDataGetLength(icc));
    BKRelease(icc);
    BKRelease(space);
    return bytes;
}

// The colour-profile hand-over from an importer input.
TEST_F(GraphicsExportBase, ProfileHandOver) {
    const std::vector<UInt8> rec709 = ProfileBytes(kZGColorSpaceITUR_709);
    const std::vector<UInt8> srgb = ProfileBytes(kZGColorSpaceSRGB);
    const std::string rec709s(rec709.begin(), rec709.end()), srgbs(srgb.begin(), srgb.end());
    // The fields down to overrideSource describe the situation; the last two are what the export
    // path sees while it runs. The scripted exporter notes both at that moment, because the driver
    // puts them back afterwards.
    struct Case {
        const char* name;
        bool importerProfile;
        std::string exporterProfile;
        Boolean dontRecompress;
        bool overrideSource;
        std::string profileDuring;
        SInt32 flagsDuring;
    };
    // The importer's profile is handed over if the exporter has none or the same one. If the
    // exporter has a different one, or the importer has none to give, the exporter keeps its own,
    // and the importer's flags change just when don't-recompress is on. An override source profile
    // on the importer rules out the hand-over. Flags of 9 | 0x40 mean that the driver added its
    // bits to the 0x40 set by the test; a plain 0x40 means that it left them alone.
    const Case cases[] = {
        {"importer profile, none in the exporter: handed over", true, "", 0, false, rec709s, 9 | 0x40},
        {"the same profile on both: handed over", true, rec709s, 0, false, rec709s, 9 | 0x40},
        {"different profiles, don't-recompress off: nothing changes", true, srgbs, 0, false, srgbs, 0x40},
        {"different profiles, don't-recompress on: the importer draws unmatched", true, srgbs, 1, false, srgbs,
         9 | 0x40},
        {"an override source profile: no hand-over", true, "", 0, true, "", 0x40},
        {"no importer profile: nothing", false, "", 0, false, "", 0x40},
        {"no importer profile, one in the exporter: the exporter keeps its own", false, srgbs, 0, false, srgbs, 0x40},
        {"no importer profile, one in the exporter, don't-recompress on: drawn unmatched", false, srgbs, 1, false,
         srgbs, 9 | 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = {};
        script.offersCompressor = true;
        script.offersProfile = true;
        script.offersTranscode = true;
        script.offersDontRecompress = true;
        // Transcoding is offered but not possible. Otherwise the rows with don't-recompress on
        // would take the transcode path, and the check for "compressor" below would fail.
        script.canTranscode = false;
        script.dontRecompress = c.dontRecompress;
        script.profile = c.exporterProfile;
        Open();
        const std::vector<UInt8> png = PNGWithProfile(c.importerProfile ? rec709 : std::vector<UInt8>{});
        Handle data = nullptr;
        ASSERT_EQ(PtrToHand(png.data(), &data, static_cast<Size>(png.size())), kErrNone);
        ComponentInstance importer = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grip"), FourCC("PNGf"), &importer), kErrNone);
        ASSERT_EQ(GraphicsImportSetDataHandle(importer, data), kErrNone);
        // A flag of the importer's user. It has to stay set during the export, next to the bits
        // the driver adds, and be the sole one left at the end.
        ASSERT_EQ(GraphicsImportSetFlags(importer, 0x40), kErrNone);
        ZGColorSpaceRef space = nullptr;
        if (c.overrideSource) {
            space = ZGColorSpaceCreateWithName(kZGColorSpaceSRGB);
            // Set on the importer before it becomes the exporter's input, so it is in force when
            // the driver looks for a profile to hand over.
            ASSERT_EQ(GraphicsImportSetOverrideSourceHuelinkProfileRef(importer, space), kErrNone);
        }
        // Importer input and no output: -50, the importer's flags untouched.
        ASSERT_EQ(GraphicsExportSetInputGraphicsImporter(exporter, importer), kErrNone);
        EXPECT_EQ(GraphicsExportDoExport(exporter, nullptr), kErrParam);
        SInt32 flags = 0;
        EXPECT_EQ(GraphicsImportGetFlags(importer, &flags), kErrNone);
        EXPECT_EQ(flags, 0x40);
        // The call without an output got as far as no path, so the entry checked below comes from
        // the second export.
        EXPECT_TRUE(script.calls.empty());
        output = NewHandle(0);
        ASSERT_EQ(GraphicsExportSetOutputHandle(exporter, output), kErrNone);
        ASSERT_EQ(GraphicsExportDoExport(exporter, nullptr), kErrNone);
        EXPECT_EQ(script.calls, std::vector<std::string>{"compressor"});
        // Compared inside EXPECT_TRUE, so a failure prints the message and not the bytes of two
        // profiles.
        EXPECT_TRUE(script.profileDuringPath == c.profileDuring) << "the exporter's profile during the export";
        EXPECT_EQ(script.importerFlagsDuringPath, c.flagsDuring);
        // Afterwards: the exporter's own profile and the importer's flags again.
        EXPECT_TRUE(script.profile == c.exporterProfile) << "the exporter's profile after the export";
        EXPECT_EQ(GraphicsImportGetFlags(importer, &flags), kErrNone);
        EXPECT_EQ(flags, 0x40);
        // Released from user to used: the exporter refers to the importer, and the importer reads
        // from the data handle.
        CloseComponent(exporter);
        exporter = nullptr;
        CloseComponent(importer);
        BKRelease(space);
        DisposeHandle(data);
        DisposeHandle(output);
        output = nullptr;
    }
}

// A failed install of the importer's profile is undone at once: flags and profile as they were.
TEST_F(GraphicsExportBase, FailedProfileInstallIsUndone) {
    script.offersCompressor = true;
    script.offersProfile = true;
    // The scripted exporter will refuse the profile that the driver tries to install.
    script.setProfileStatus = kErrIO;
    Open();
    const std::vector<UInt8> png = PNGWithProfile(ProfileBytes(kZGColorSpaceITUR_709));
    Handle data = nullptr;
    ASSERT_EQ(PtrToHand(png.data(), &data, static_cast<Size>(png.size())), kErrNone);
    ComponentInstance importer = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grip"), FourCC("PNGf"), &importer), kErrNone);
    ASSERT_EQ(GraphicsImportSetDataHandle(importer, data), kErrNone);
    ASSERT_EQ(GraphicsExportSetInputGraphicsImporter(exporter, importer), kErrNone);
    output = NewHandle(0);
    ASSERT_EQ(GraphicsExportSetOutputHandle(exporter, output), kErrNone);
    // The export itself succeeds: a profile that cannot be installed costs the hand-over and not
    // the image.
    ASSERT_EQ(GraphicsExportDoExport(exporter, nullptr), kErrNone);
    // This test sets no importer flags, so 0 means that the bits belonging to the hand-over are
    // gone again before the path runs.
    EXPECT_EQ(script.importerFlagsDuringPath, 0);
    EXPECT_TRUE(script.profileDuringPath.empty());
    CloseComponent(importer);
    DisposeHandle(data);
}

// A pointer input of 1000 bytes: sizes and reads by offset and limit, reads at and past the end.
TEST_F(GraphicsExportBase, PointerInputReads) {
    Open();
    std::vector<char> bytes(1000);
    // Multiples of 7 taken modulo 256 repeat after 256 bytes and not sooner, so a read that starts
    // at a slightly wrong place gives different bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    // 10 x 25 pixels of four bytes are exactly the 1000 bytes given.
    description = Raw(10, 25, 1000);
    ASSERT_EQ(GraphicsExportSetInputPtr(exporter, bytes.data(), 1000, description), kErrNone);
    // readAt counts from offset. limit is an end position in the data and not a length: offset 5
    // with limit 5 leaves nothing, and offset 0 with limit 500 leaves 500 bytes. 0xFFFFFFFF stands
    // for the end of the data.
    struct Case {
        UInt32 offset, limit, readAt, readSize;
        UInt32 size;    // GetInputDataSize
        UInt32 copied;  // bytes of the read that arrive
        VYStatus status;
    };
    // In the first row 1000 - 100 leaves 900 bytes. A read of 500 at 600 finds 300 of them,
    // delivers these and still returns kErrEOF, so a caller must not take that status to mean an
    // empty buffer. In the last row 0xFFFFFF00 + 0x200 is 0x100 in 32 bits, which would pass a
    // careless range check.
    const Case cases[] = {
        {100, 0xFFFFFFFF, 600, 500, 900, 300, kErrEOF},
        {100, 0xFFFFFFFF, 900, 10, 900, 0, kErrEOF},
        {100, 0xFFFFFFFF, 0, 900, 900, 900, kErrNone},
        {5, 5, 0, 1, 0, 0, kErrEOF},
        {0, 500, 400, 200, 500, 100, kErrEOF},
        // An offset past the data: size 0 and nothing read, never "end - offset" wrapped.
        {2000, 0xFFFFFFFF, 0, 10, 0, 0, kErrEOF},
        {100, 0xFFFFFFFF, 0xFFFFFF00, 0x200, 900, 0, kErrEOF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " limit " << c.limit << " read at " << c.readAt);
        ASSERT_EQ(GraphicsExportSetInputOffsetAndLimit(exporter, c.offset, c.limit), kErrNone);
        // No row expects a size of 1, so a getter that leaves the variable alone is noticed.
        UInt32 size = 1;
        ASSERT_EQ(GraphicsExportGetInputDataSize(exporter, &size), kErrNone);
        EXPECT_EQ(size, c.size);
        // The filler shows which bytes the read touched: those behind the delivered part must
        // still be 0x5a.
        std::vector<char> got(c.readSize, '\x5a');
        EXPECT_EQ(GraphicsExportReadInputData(exporter, got.data(), c.readAt, c.readSize), c.status);
        for (UInt32 i = 0; i < c.readSize; ++i) {
            // The index is formed just for bytes that should have arrived. In the row with the
            // huge read position it would lie far outside the vector.
            const char want = i < c.copied ? bytes[c.offset + c.readAt + i] : '\x5a';
            ASSERT_EQ(got[i], want) << "byte " << i;
        }
    }
    // A null buffer is a parameter error, although the position itself is within the data.
    EXPECT_EQ(GraphicsExportReadInputData(exporter, nullptr, 0, 1), kErrParam);
    // (10, 5) is refused and the old values stay.
    ASSERT_EQ(GraphicsExportSetInputOffsetAndLimit(exporter, 3, 9), kErrNone);
    EXPECT_EQ(GraphicsExportSetInputOffsetAndLimit(exporter, 10, 5), kErrParam);
    UInt32 offset = 0, limit = 0;
    ASSERT_EQ(GraphicsExportGetInputOffsetAndLimit(exporter, &offset, &limit), kErrNone);
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(limit, 9u);
    Boolean may = false;
    ASSERT_EQ(GraphicsExportMayExporterReadInputData(exporter, &may), kErrNone);
    EXPECT_TRUE(may);
    // A getter of another kind than the one set.
    PixMapHandle pm = nullptr;
    EXPECT_EQ(GraphicsExportGetInputPixmap(exporter, &pm), kErrParam);
    Ptr p = nullptr;
    UInt32 n = 0;
    ASSERT_EQ(GraphicsExportGetInputPtr(exporter, &p, &n), kErrNone);
    // The getter returns the caller's own address and not that of a copy, so the buffer has to
    // live as long as it serves as input.
    EXPECT_EQ(p, bytes.data());
    EXPECT_EQ(n, 1000u);
    Rect r{};
    ASSERT_EQ(GraphicsExportGetInputImageDimensions(exporter, &r), kErrNone);
    // The dimensions come from the description: right is the width and bottom the height.
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 25);
}

// A file given as input: read through its data handler, with an offset and at the end of the file.
TEST_F(GraphicsExportBase, FileInputReads) {
    Open();
    ScopedTempDir tmp;
    std::vector<UInt8> bytes(3000);
    // Mixing in the high byte makes neighbouring blocks of 256 bytes differ, so a read that is off
    // by 256 is caught as well.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<UInt8>(i ^ (i >> 8));
    const std::string path = tmp.Join("in.raw");
    ASSERT_TRUE(WriteBinaryFile(path, bytes));
    const FSSpec spec = SpecOf(path);
    // The description speaks of 400 bytes, yet the sizes below follow the file: 3000 - 1000 =
    // 2000.
    description = Raw(10, 10, 400);
    ASSERT_EQ(GraphicsExportSetInputFile(exporter, &spec, description), kErrNone);
    FSSpec back{};
    ASSERT_EQ(GraphicsExportGetInputFile(exporter, &back), kErrNone);
    // The spec's name is a Pascal string, length first.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.name + 1), back.name[0]), "in.raw");
    ASSERT_EQ(GraphicsExportSetInputOffsetAndLimit(exporter, 1000, 0xFFFFFFFF), kErrNone);
    UInt32 size = 0;
    ASSERT_EQ(GraphicsExportGetInputDataSize(exporter, &size), kErrNone);
    EXPECT_EQ(size, 2000u);
    std::vector<UInt8> got(300, 0x5a);
    ASSERT_EQ(GraphicsExportReadInputData(exporter, got.data(), 10, 300), kErrNone);
    // Offset 1000 plus read position 10 is byte 1010 of the file.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 1010));
    std::fill(got.begin(), got.end(), 0x5a);
    // Positions 1900 to 2000 exist, the other 200 bytes do not. The first 100 arrive from file
    // position 2900, and got[100] keeps its filler.
    EXPECT_EQ(GraphicsExportReadInputData(exporter, got.data(), 1900, 300), kErrEOF);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100, bytes.begin() + 2900));
    EXPECT_EQ(got[100], 0x5a);
    // A read that starts exactly at the end delivers nothing and reports the end, even for one
    // byte.
    EXPECT_EQ(GraphicsExportReadInputData(exporter, got.data(), 2000, 1), kErrEOF);
    // An offset past the file: size 0 and reads -39, never a wrapped size.
    ASSERT_EQ(GraphicsExportSetInputOffsetAndLimit(exporter, 5000, 0xFFFFFFFF), kErrNone);
    ASSERT_EQ(GraphicsExportGetInputDataSize(exporter, &size), kErrNone);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(GraphicsExportReadInputData(exporter, got.data(), 0, 1), kErrEOF);
    Handle h = nullptr;
    EXPECT_EQ(GraphicsExportGetInputHandle(exporter, &h), kErrParam) << "the input is a file";
}

// Depth of pixel map, pointer and missing inputs; the hostile 'raw ' shapes answer 32 without reading
// outside the data.
TEST_F(GraphicsExportBase, InputDepth) {
    Open();
    SInt32 depth = 0;
    ASSERT_EQ(GraphicsExportGetInputImageDepth(exporter, &depth), kErrNone);
    // Without an input the depth still has an answer, while the description and the dimensions
    // below fail with kErrParam.
    EXPECT_EQ(depth, 24) << "no input";
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(GraphicsExportGetInputImageDescription(exporter, &d), kErrParam);
    Rect r{};
    EXPECT_EQ(GraphicsExportGetInputImageDimensions(exporter, &r), kErrParam);
    struct Case {
        const char* name;
        int poke;     // pixel whose alpha changes, -1 none
        UInt8 alpha;  // of every pixel
        UInt8 poked;
        SInt32 depth;
    };
    // Alpha decides between 24 and 32. If it is 255 in all pixels or 0 in all of them it tells
    // nothing and the depth is 24; a single pixel that differs, or an even 128, makes it 32. The
    // last case changes pixel 11 of the 12, so the scan has to reach the end of the last row.
    const Case cases[] = {
        {"all 255", -1, 255, 0, 24}, {"one 254", 5, 255, 254, 32}, {"all 128", -1, 128, 0, 32},
        {"all 0", -1, 0, 0, 24},     {"last pixel 0", 11, 255, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UInt8> pixels(4 * 3 * 4, 9);
        // Alpha is the first byte of a pixel, so pixel 5 has it at byte 20.
        for (size_t i = 0; i < 12; ++i) pixels[i * 4] = c.alpha;
        if (c.poke >= 0) pixels[static_cast<size_t>(c.poke) * 4] = c.poked;
        // A Rect lists top, left, bottom, right: this one is 3 rows high and 4 pixels wide.
        const Rect bounds{0, 0, 3, 4};
        GWorldPtr world = nullptr;
        // The world works directly on the vector's memory with rows of 16 bytes, so the vector has
        // to outlive it.
        ASSERT_EQ(VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), 16),
                  kErrNone);
        ASSERT_EQ(GraphicsExportSetInputGWorld(exporter, world), kErrNone);
        ASSERT_EQ(GraphicsExportGetInputImageDepth(exporter, &depth), kErrNone);
        EXPECT_EQ(depth, c.depth) << "world";
        // The same pixels under another kind of input. The last input set replaces the one before,
        // which is why asking for the world fails below.
        ASSERT_EQ(GraphicsExportSetInputPixmap(exporter, GetGWorldPixMap(world)), kErrNone);
        ASSERT_EQ(GraphicsExportGetInputImageDepth(exporter, &depth), kErrNone);
        EXPECT_EQ(depth, c.depth) << "pixel map";
        GWorldPtr none = nullptr;
        EXPECT_EQ(GraphicsExportGetInputGWorld(exporter, &none), kErrParam) << "a pixel map is set";
        // The same pixels as a 'raw ' pointer input.
        DisposeHandle(description);
        // 4 x 3 pixels of four bytes are 48, so here description and data agree.
        description = Raw(4, 3, 48);
        ASSERT_EQ(GraphicsExportSetInputPtr(exporter, reinterpret_cast<Ptr>(pixels.data()), 48, description), kErrNone);
        ASSERT_EQ(GraphicsExportGetInputImageDepth(exporter, &depth), kErrNone);
        EXPECT_EQ(depth, c.depth) << "'raw ' pointer";
        // A null pointer is refused as an input, also with a size of 0.
        ASSERT_EQ(GraphicsExportSetInputPtr(exporter, nullptr, 0, nullptr), kErrParam);
        DisposeGWorld(world);
    }
    // Hostile shapes: a height of 0, and rows longer than the data allows.
    std::vector<UInt8> zeros(16, 0);
    // 4 x 0 has no pixel to scan, and 100 x 2 would need 800 bytes where 16 are given. The data is
    // all zeros, so a scan that ran would find an even alpha of 0 and answer 24; the expected 32
    // shows that none took place.
    for (auto [w, h] : {std::pair{4, 0}, std::pair{100, 2}}) {
        DisposeHandle(description);
        description = Raw(w, h, 16);
        ASSERT_EQ(GraphicsExportSetInputPtr(exporter, reinterpret_cast<Ptr>(zeros.data()), 16, description), kErrNone);
        ASSERT_EQ(GraphicsExportGetInputImageDepth(exporter, &depth), kErrNone);
        EXPECT_EQ(depth, 32) << w << "x" << h;
    }
}

// A picture input's description: its frame, and the resolution of an extended version 2 header.
TEST_F(GraphicsExportBase, PictureDescription) {
    Open();
    // The same frame with and without the extended header; without it the resolution falls back to
    // 72 dpi.
    for (auto [extended, dpi] : {std::pair{false, 72}, std::pair{true, 300}}) {
        std::vector<UInt8> pict(64, 0);
        // The first two bytes of a picture are its size, so the frame starts at byte 2.
        StoreBE16(pict.data() + 2, 10), StoreBE16(pict.data() + 4, 20);    // top, left
        StoreBE16(pict.data() + 6, 110), StoreBE16(pict.data() + 8, 220);  // bottom, right
        if (extended) {
            StoreBE16(pict.data() + 12, 0x0300), StoreBE16(pict.data() + 14, 0x0C00);
            StoreBE16(pict.data() + 16, 0xFFFE);
            // Horizontal and then vertical resolution as 16.16 fixed-point numbers, at bytes 20
            // and 24.
            StoreBE32(pict.data() + 20, static_cast<UInt32>(dpi) << 16);
            StoreBE32(pict.data() + 24, static_cast<UInt32>(dpi) << 16);
        }
        Handle h = nullptr;
        ASSERT_EQ(PtrToHand(pict.data(), &h, 64), kErrNone);
        ASSERT_EQ(GraphicsExportSetInputPicture(exporter, reinterpret_cast<PicHandle>(h)), kErrNone);
        ImageDescriptionHandle d = nullptr;
        ASSERT_EQ(GraphicsExportGetInputImageDescription(exporter, &d), kErrNone);
        ImageDescriptionFields f{};
        ASSERT_EQ(GetImageDescriptionFields(d, &f), kErrNone);
        EXPECT_EQ(f.cType, FourCC("pwrw"));
        // Right minus left, 220 - 20; the height is 110 - 10 in the same way.
        EXPECT_EQ(f.width, 200);
        EXPECT_EQ(f.height, 100);
        EXPECT_EQ(f.depth, 24);
        EXPECT_EQ(f.hRes, dpi << 16);
        EXPECT_EQ(f.vRes, dpi << 16);
        Rect r{};
        ASSERT_EQ(GraphicsExportGetInputImageDimensions(exporter, &r), kErrNone);
        // The dimensions are moved to the origin: the frame's left edge of 20 becomes 0 and its
        // right edge the width.
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.right, 200);
        SInt32 depth = 0;
        ASSERT_EQ(GraphicsExportGetInputImageDepth(exporter, &depth), kErrNone);
        EXPECT_EQ(depth, 24);
        // The exporter gives out a description that the caller disposes of.
        DisposeHandle(d);
        ASSERT_EQ(GraphicsExportSetInputPicture(exporter, nullptr), kErrParam);
        DisposeHandle(h);
    }
}


// The image of a still file: its importer's description and the bytes of its image data.
struct Still {
    // Owned by this object and disposed of in its destructor, so a Still is built in place and not
    // copied.
    ImageDescriptionHandle desc = nullptr;
    std::vector<UInt8> file;
    UInt32 offset = 0, size = 0;
    int width = 0, height = 0;
    // Keeps the whole file in memory for the tests that pass it as a pointer or a handle, and asks
    // a temporary importer for the description. The importer is closed here, while the description
    // lives on.
    explicit Still(const std::string& path) {
        file = ReadBinaryFile(path);
        const FSSpec spec = SpecOf(path);
        ComponentInstance gi = nullptr;
        EXPECT_EQ(GetGraphicsImporterForFile(&spec, &gi), kErrNone) << path;
        EXPECT_EQ(GraphicsImportGetImageDescription(gi, &desc), kErrNone);
        EXPECT_EQ(GraphicsImportGetDataOffsetAndSize(gi, &offset, &size), kErrNone);
        CloseGraphicsImporter(gi);
        // The description is kept in big-endian form behind its handle, so its fields are loaded
        // by offset and not through a struct.
        width = LoadBE16(*desc + kIDWidth);
        height = LoadBE16(*desc + kIDHeight);
    }
    ~Still() { DisposeHandle(desc); }
};

// Draws the exporter's input into a 32-bit world of w x h; the pixels packed.
std::vector<UInt8> DrawInput(ComponentInstance exporter, int w, int h, VYStatus* status) {
    // Top, left, bottom, right: the height comes before the width.
    const Rect bounds{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)};
    // Filled with 0x11, so pixels the draw leaves out make the comparison fail instead of passing
    // as black.
    std::vector<UInt8> pixels(static_cast<size_t>(w) * h * 4, 0x11);
    GWorldPtr world = nullptr;
    // Rows of exactly w * 4 bytes without padding, which lets the result be hashed or compared as
    // one block.
    EXPECT_EQ(VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), w * 4),
              kErrNone);
    *status = GraphicsExportDrawInputImage(exporter, world, nullptr, nullptr, &bounds);
    // Disposing of the world leaves the pixels alone, since their memory belongs to the vector.
    DisposeGWorld(world);
    return pixels;
}

// ffmpeg's decode of a PNG (its framemd5 argb line) given as pointer, handle, file, data reference and
// importer input, and ImageMagick's picture of it as picture input, drawn into a world.
TEST_F(GraphicsExportBase, DrawsEveryInputKindAsFfmpegDecodes) {
    Open();
    const std::string path = TestDataPath("/still/png/ff_rgb24.png");
    Still still(path);
    const std::vector<UInt8> md5 = ReadBinaryFile(TestDataPath("/still/png/ff_rgb24.md5"));
    const std::string lines(md5.begin(), md5.end());
    // The expected value is the 32 hex digits that follow "argb " in the text file.
    const std::string want = lines.substr(lines.find("argb ") + 5, 32);
    const FSSpec spec = SpecOf(path);
    Handle data = nullptr;
    ASSERT_EQ(PtrToHand(still.file.data(), &data, static_cast<Size>(still.file.size())), kErrNone);
    ComponentInstance importer = nullptr;
    ASSERT_EQ(GetGraphicsImporterForFile(&spec, &importer), kErrNone);
    AliasHandle alias = nullptr;
    ASSERT_EQ(NewAliasMinimal(&spec, &alias), kErrNone);
    // ImageMagick's picture of the same PNG (tests/data/graphicsexport/make_fixtures.sh), its header skipped.
    const std::vector<UInt8> pct = ReadBinaryFile(TestDataPath("/graphicsexport/picture.pct"));
    // A picture file begins with 512 bytes that are not part of the picture. Behind them at least
    // the size (2 bytes) and the frame (8 bytes) must follow, which makes 522.
    ASSERT_GT(pct.size(), 522u);
    Handle picture = nullptr;
    ASSERT_EQ(PtrToHand(pct.data() + 512, &picture, static_cast<Size>(pct.size() - 512)), kErrNone);
    // The setters run one after another on the same exporter, each replacing the input before it,
    // so nothing of an earlier kind may linger. They capture by reference and rely on the objects
    // above staying alive until the loop is done.
    const std::vector<std::pair<const char*, std::function<VYStatus()>>> inputs = {
        {"pointer", [&] { return GraphicsExportSetInputPtr(exporter, reinterpret_cast<Ptr>(still.file.data()),
                                                           static_cast<UInt32>(still.file.size()), still.desc); }},
        {"handle", [&] { return GraphicsExportSetInputHandle(exporter, data, still.desc); }},
        {"file", [&] { return GraphicsExportSetInputFile(exporter, &spec, still.desc); }},
        {"data reference", [&] { return GraphicsExportSetInputDataReference(exporter, reinterpret_cast<Handle>(alias),
                                                                             FourCC("alis"), still.desc); }},
        {"importer", [&] { return GraphicsExportSetInputGraphicsImporter(exporter, importer); }},
        {"ImageMagick's picture", [&] { return GraphicsExportSetInputPicture(exporter, reinterpret_cast<PicHandle>(picture)); }},
    };
    for (const auto& [name, set] : inputs) {
        SCOPED_TRACE(name);
        ASSERT_EQ(set(), kErrNone);
        // Any value but kErrNone will do: a draw that does not store its status then fails the
        // next check.
        VYStatus status = 1;
        const std::vector<UInt8> drawn = DrawInput(exporter, still.width, still.height, &status);
        ASSERT_EQ(status, kErrNone);
        // The hash covers all four channels in memory order, so a wrong alpha counts as much as a
        // wrong colour.
        EXPECT_EQ(MD5::Hex(drawn.data(), drawn.size()), want);
    }
    CloseGraphicsImporter(importer);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    DisposeHandle(data);
    CloseComponent(exporter);  // the picture input goes before the picture
    exporter = nullptr;
    DisposeHandle(picture);
}

// A JPEG of several 32 KiB windows streamed from a data reference equals its in-memory draw and is read in
// pieces of at most a window, never whole; one shorter than a window is accepted; a 'hndl' input with an
// offset is decompressed whole; an offset past the data is refused.
TEST_F(GraphicsExportBase, StreamedDrawEqualsTheInMemoryDraw) {
    // Registers the data handler that serves the bytes of CountingDataHandler::current and counts
    // the reads made from them.
    CountingDataHandler::Register();
    for (const char* name : {"large.jpg", "small.jpg"}) {
        SCOPED_TRACE(name);
        Open();
        Still still(TestDataPath(std::string("/graphicsexport/") + name));
        ASSERT_EQ(GraphicsExportSetInputPtr(exporter, reinterpret_cast<Ptr>(still.file.data()),
                                            static_cast<UInt32>(still.file.size()), still.desc),
                  kErrNone);
        VYStatus status = 1;
        // The draw from memory is the yardstick for the streamed draws that follow.
        const std::vector<UInt8> memory = DrawInput(exporter, still.width, still.height, &status);
        ASSERT_EQ(status, kErrNone);
        CountingDataHandler counting;
        counting.bytes.assign(still.file.begin(), still.file.end());
        // Has to be in place before the reference is used, since the registered handler finds its
        // bytes through this pointer.
        CountingDataHandler::current = &counting;
        Handle ref = CountingDataRef();
        ASSERT_EQ(GraphicsExportSetInputDataReference(exporter, ref, kCountingDataRefType, still.desc), kErrNone);
        const std::vector<UInt8> streamed = DrawInput(exporter, still.width, still.height, &status);
        ASSERT_EQ(status, kErrNone);
        EXPECT_TRUE(streamed == memory) << "the streamed draw differs";
        if (still.file.size() > 65536) {
            // More than 65536 bytes do not fit into two windows of 32 KiB, so at least three reads
            // are needed. A file read in one piece would count fewer.
            EXPECT_GE(counting.reads, 3) << "read whole";
        }
        // The same bytes behind a prefix, with the input offset: the same picture.
        std::string prefixed = std::string(1000, '\0') + counting.bytes;
        // The bytes change behind a reference that is already set; the input is not set again,
        // just the offset that skips the 1000 bytes of prefix.
        counting.bytes = prefixed;
        ASSERT_EQ(GraphicsExportSetInputOffsetAndLimit(exporter, 1000, 0xFFFFFFFF), kErrNone);
        const std::vector<UInt8> offset = DrawInput(exporter, still.width, still.height, &status);
        ASSERT_EQ(status, kErrNone);
        EXPECT_TRUE(offset == memory) << "the streamed draw with an offset differs";
        // The number has to stay larger than either file with its prefix, or the offset would fall
        // inside the data.
        ASSERT_EQ(GraphicsExportSetInputOffsetAndLimit(exporter, 900000, 0xFFFFFFFF), kErrNone);
        DrawInput(exporter, still.width, still.height, &status);
        EXPECT_EQ(status, kErrParam) << "an offset past the data";
        // The exporter is closed while `current` still points to a live handler, and the pointer
        // is cleared afterwards because `counting` ends with this round.
        CloseComponent(exporter);
        exporter = nullptr;
        CountingDataHandler::current = nullptr;
        DisposeHandle(ref);
    }
    // A 'hndl' input with an offset: the whole handle is decompressed.
    Open();
    Still still(TestDataPath("/graphicsexport/small.jpg"));
    Handle data = nullptr;
    ASSERT_EQ(PtrToHand(still.file.data(), &data, static_cast<Size>(still.file.size())), kErrNone);
    ASSERT_EQ(GraphicsExportSetInputPtr(exporter, reinterpret_cast<Ptr>(still.file.data()),
                                        static_cast<UInt32>(still.file.size()), still.desc),
              kErrNone);
    VYStatus status = 1;
    // Drawn anew, because the loop's exporter and its pictures are gone.
    const std::vector<UInt8> memory = DrawInput(exporter, still.width, still.height, &status);
    ASSERT_EQ(GraphicsExportSetInputHandle(exporter, data, still.desc), kErrNone);
    // A JPEG cut off at byte 100 would lack its start marker. The equal picture below therefore
    // shows that drawing from a handle does not apply the offset.
    ASSERT_EQ(GraphicsExportSetInputOffsetAndLimit(exporter, 100, 0xFFFFFFFF), kErrNone);
    const std::vector<UInt8> whole = DrawInput(exporter, still.width, still.height, &status);
    ASSERT_EQ(status, kErrNone);
    EXPECT_TRUE(whole == memory);
    DisposeHandle(data);
}

// Pixel map and world inputs are copied exactly, also through a source rectangle.
TEST_F(GraphicsExportBase, PixMapAndWorldInputsCopyExactly) {
    Open();
    std::vector<UInt8> pixels(8 * 6 * 4);
    // The pattern runs through alpha too, so a copy that forces alpha to 255 would be noticed.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<UInt8>(i * 13 + 1);
    const Rect bounds{0, 0, 6, 8};
    GWorldPtr world = nullptr;
    ASSERT_EQ(VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), 32),
              kErrNone);
    // A world and its pixel map are two kinds of input over the same memory and must draw alike.
    for (bool asWorld : {true, false}) {
        SCOPED_TRACE(asWorld ? "world" : "pixel map");
        ASSERT_EQ(asWorld ? GraphicsExportSetInputGWorld(exporter, world)
                          : GraphicsExportSetInputPixmap(exporter, GetGWorldPixMap(world)),
                  kErrNone);
        VYStatus status = 1;
        EXPECT_TRUE(DrawInput(exporter, 8, 6, &status) == pixels);
        EXPECT_EQ(status, kErrNone);
        // Top 1, left 2, bottom 4, right 6 is a part of 3 rows and 4 pixels; the target has the
        // same size, so nothing is scaled.
        const Rect part{1, 2, 4, 6}, to{0, 0, 3, 4};
        std::vector<UInt8> out(4 * 3 * 4, 0);
        GWorldPtr dst = nullptr;
        ASSERT_EQ(VYNewGWorldFromPtr(&dst, 32, &to, nullptr, nullptr, 0, reinterpret_cast<Ptr>(out.data()), 16), kErrNone);
        ASSERT_EQ(GraphicsExportDrawInputImage(exporter, dst, nullptr, &part, &to), kErrNone);
        // Row y of the target comes from source row y + 1, with 32 bytes a row, and starts 2
        // pixels or 8 bytes in. For y = 0 that is source byte 40.
        for (int y = 0; y < 3; ++y)
            EXPECT_TRUE(std::equal(out.begin() + y * 16, out.begin() + y * 16 + 16, pixels.begin() + (y + 1) * 32 + 8));
        DisposeGWorld(dst);
    }
    DisposeGWorld(world);
    // There is an input to draw, but without a world the call is refused.
    EXPECT_EQ(GraphicsExportDrawInputImage(exporter, nullptr, nullptr, nullptr, &bounds), kErrParam);
}


// A compressor settings container: 'vide' holding 'sptl' (and 'reso' when given).
VYAtomContainer CompressorSettingsFor(OSType codecType, SInt16 depth, CodecQ quality, Fixed resolution = 0) {
    // Goes to the caller, which disposes of it.
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    VYAtom video = 0;
    EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("vide"), 1, 0, 0, nullptr, &video), kErrNone);
    // 14 bytes, big-endian: the codec type at 0, four zero bytes, the depth at 8 and the quality
    // at 10. The depth takes just two bytes, so the quality starts at an offset that is not a
    // multiple of four.
    UInt8 sptl[14];
    StoreBE32(sptl, codecType);
    StoreBE32(sptl + 4, 0);
    StoreBE16(sptl + 8, static_cast<UInt16>(depth));
    StoreBE32(sptl + 10, quality);
    EXPECT_EQ(VYInsertChild(c, video, FourCC("sptl"), 1, 0, 14, sptl, nullptr), kErrNone);
    // A resolution of 0 leaves the atom out. Otherwise the same value is written twice, for
    // horizontal and vertical.
    if (resolution != 0) {
        UInt8 reso[8];
        StoreBE32(reso, static_cast<UInt32>(resolution));
        StoreBE32(reso + 4, static_cast<UInt32>(resolution));
        EXPECT_EQ(VYInsertChild(c, video, FourCC("reso"), 1, 0, 8, reso, nullptr), kErrNone);
    }
    return c;
}

// The compressor path over a world input: each landed still compressor's file, read back by ffmpeg, equals
// the input (lossless) or comes within 38 dB of it ('jpeg'); 'reso' reaches the description while the
// world keeps its own resolution.
TEST_F(GraphicsExportBase, CompressorPathFilesReadBackByFfmpeg) {
    // ffmpeg is the independent reader here, so without it there is nothing to compare with and
    // the test is skipped.
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const int w = 48, h = 32;
    std::vector<UInt8> pixels(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            UInt8* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            // Opaque pixels with gentle gradients that stay within a byte: x * 5 reaches 235, y *
            // 7 reaches 217, and x ^ y is at most 63, so the last channel ends at 191. A wrap
            // would create hard edges that cost 'jpeg' accuracy.
            p[0] = 255, p[1] = static_cast<UInt8>(x * 5), p[2] = static_cast<UInt8>(y * 7), p[3] = static_cast<UInt8>(128 + (x ^ y));
        }
    const Rect bounds{0, 0, h, w};
    GWorldPtr world = nullptr;
    ASSERT_EQ(VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), w * 4),
              kErrNone);
    ScopedTempDir tmp;
    struct Case {
        OSType codec;
        const char* ext;
        bool lossless;
    };
    // One world serves all four codecs, while exporter, settings and file are made anew in each
    // round.
    for (const Case& c : {Case{FourCC("png "), "png", true}, Case{FourCC("tiff"), "tif", true},
                          Case{FourCC("tga "), "tga", true}, Case{FourCC("jpeg"), "jpg", false}}) {
        SCOPED_TRACE(c.ext);
        ComponentInstance base = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("base"), &base), kErrNone);
        ASSERT_EQ(GraphicsExportSetInputGWorld(base, world), kErrNone);
        const std::string path = tmp.Join(std::string("out.") + c.ext);
        const FSSpec spec = SpecOf(path);
        ASSERT_EQ(GraphicsExportSetOutputFile(base, &spec), kErrNone);
        // 300 dpi differs from the world's 72, so the description shows which of the two was used.
        VYAtomContainer settings = CompressorSettingsFor(c.codec, 24, c.lossless ? 0x200 : 0x3FF, 300 << 16);
        ImageDescriptionHandle desc = nullptr;
        ASSERT_EQ(GraphicsExportDoUseCompressor(base, settings, &desc), kErrNone);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(static_cast<Fixed>(LoadBE32(*desc + kIDHRes)), 300 << 16);
        // The next round uses the same world, so a resolution left changed would carry over.
        EXPECT_EQ((**GetGWorldPixMap(world)).hRes, 72 << 16) << "the world's own resolution again";
        UInt32 mark = 0;
        ASSERT_EQ(GraphicsExportGetOutputMark(base, &mark), kErrNone);
        // The mark starts at 0 and the offset was not set, so after one image it equals the size
        // of the compressed data.
        EXPECT_EQ(mark, LoadBE32(*desc + kIDDataSize));
        DisposeHandle(desc);
        VYDisposeAtomContainer(settings);
        // Closed before ffmpeg opens the path, since closing the component is what closes the
        // file.
        CloseComponent(base);
        const ToolRun rgb = RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -f rawvideo -pix_fmt rgb24 -");
        ASSERT_EQ(rgb.status, 0);
        // rgb24 has three bytes a pixel and no alpha: 48 x 32 x 3 = 4608.
        ASSERT_EQ(rgb.out.size(), static_cast<size_t>(w) * h * 3);
        double squared = 0;
        size_t differ = 0;
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
            for (int k = 0; k < 3; ++k) {
                // The output is a string of char, which may be signed, so it goes through UInt8
                // first; 200 could otherwise count as -56. The + 1 on the input side skips alpha.
                const double d = double(UInt8(rgb.out[i * 3 + k])) - pixels[i * 4 + 1 + k];
                squared += d * d;
                differ += d != 0;
            }
        if (c.lossless) {
            EXPECT_EQ(differ, 0u);
        } else {
            const double mse = squared / (w * h * 3.0);
            // The usual peak signal-to-noise ratio in dB. Equal images have an error of 0 and
            // would divide by it, so 99 stands in. A limit of 38 allows a mean squared error of
            // about 10.3.
            EXPECT_GT(mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse), 38.0);
        }
    }
    DisposeGWorld(world);
    // No 'vide' or no 'sptl': -50.
    ComponentInstance base = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("base"), &base), kErrNone);
    VYAtomContainer empty = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&empty), kErrNone);
    EXPECT_EQ(GraphicsExportDoUseCompressor(base, empty, nullptr), kErrParam);
    EXPECT_EQ(GraphicsExportDoUseCompressor(base, nullptr, nullptr), kErrParam);
    VYDisposeAtomContainer(empty);
    CloseComponent(base);
}


// 'dasz' with a compressor whose frame never gets smaller: qualities q, q - 32, ... until 31 or less or 33
// attempts, the last written; without 'dasz' one attempt. 'copa' reaches the compressor's settings.
TEST_F(GraphicsExportBase, SizeLimitLowersTheQuality) {
    // Makes the test compressors available while this object lives, so it comes before everything
    // that asks for one.
    vistrel::test::RegisteredTestCompressors compressors;
    std::vector<UInt8> pixels(8 * 4 * 4, 0x40);
    const Rect bounds{0, 0, 4, 8};
    GWorldPtr world = nullptr;
    ASSERT_EQ(VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), 32),
              kErrNone);
    // limit is the value for 'dasz' and qualities the attempts expected, in order.
    struct Case {
        CodecQ quality;
        UInt32 limit;  // 0: no 'dasz'
        std::vector<CodecQ> qualities;
    };
    std::vector<CodecQ> long33;
    // From 4096 down in steps of 32; the last is 4096 - 32 * 32 = 3072. That is far above 31, so
    // here the number of attempts ends the search.
    for (int i = 0; i < 33; ++i) long33.push_back(0x1000 - 32 * i);
    // The 8 x 4 world holds 128 bytes of pixels: too many for a limit of 10, well within 100000.
    // Starting from 100, the quality 36 is still above 31 and allows one more attempt, and 4 ends
    // the search.
    const Case cases[] = {
        {0x200, 0, {0x200}},
        {100, 10, {100, 68, 36, 4}},
        {0x200, 100000, {0x200}},
        {0x1000, 10, long33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " limit " << c.limit);
        // The records are shared by all rounds, so those of the previous row have to go.
        vistrel::test::ResetTestCompressors();
        ComponentInstance base = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("base"), &base), kErrNone);
        ASSERT_EQ(GraphicsExportSetInputGWorld(base, world), kErrNone);
        Handle out = NewHandle(0);
        ASSERT_EQ(GraphicsExportSetOutputHandle(base, out), kErrNone);
        VYAtomContainer settings = CompressorSettingsFor(vistrel::test::kCopyCodecType, 32, c.quality);
        VYAtom video = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
        if (c.limit) {
            UInt8 b[4];
            StoreBE32(b, c.limit);
            ASSERT_EQ(VYInsertChild(settings, video, FourCC("dasz"), 1, 0, 4, b, nullptr), kErrNone);
        }
        // Three bytes that no codec format explains: they should arrive unchanged.
        ASSERT_EQ(VYInsertChild(settings, video, FourCC("copa"), 1, 0, 3, "set", nullptr), kErrNone);
        ImageDescriptionHandle desc = nullptr;
        ASSERT_EQ(GraphicsExportDoUseCompressor(base, settings, &desc), kErrNone);
        std::vector<CodecQ> seen;
        for (const auto& call : vistrel::test::CompressorCalls())
            if (!call.preCompress && (seen.empty() || call.startLine == 0)) seen.push_back(call.spatialQuality);
        EXPECT_EQ(seen, c.qualities);
        // The handle holds one frame, so a later attempt replaces the earlier one in the output
        // and is not appended to it.
        EXPECT_EQ(static_cast<UInt32>(GetHandleSize(out)), LoadBE32(*desc + kIDDataSize)) << "the last attempt written";
        {
            // The record is shared and guarded by a lock, held here while the handle is read. The
            // inner block releases it before the clean-up calls below.
            std::lock_guard<std::mutex> guard(vistrel::test::TestCompressors().lock);
            ASSERT_FALSE(vistrel::test::TestCompressors().settingsSeen.empty());
            Handle got = vistrel::test::TestCompressors().settingsSeen.back();
            EXPECT_EQ(std::string(*got, static_cast<size_t>(GetHandleSize(got))), "set");
        }
        DisposeHandle(desc);
        VYDisposeAtomContainer(settings);
        CloseComponent(base);
        DisposeHandle(out);
    }
    DisposeGWorld(world);
}


// A picture input drawn for the compressor path with the grey depth code 40: an 8-bit world with the grey
// table is what the compressor is given.
TEST_F(GraphicsExportBase, GreyPictureWorldForTheCompressor) {
    vistrel::test::RegisteredTestCompressors compressors;
    vistrel::test::ResetTestCompressors();
    // An empty version 2 picture of 8 x 4 at 72 dpi: size, frame, version, header, end.
    const std::vector<UInt8> pict = {0, 0,    0,    0,    0,    0,    0, 4, 0, 8, 0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00,
                                     0xFF, 0xFE, 0, 0,   0,    0x48, 0, 0, 0, 0x48, 0, 0, 0, 0, 0, 0,
                                     0, 4, 0, 8, 0, 0, 0, 0, 0x00, 0xFF};
    Handle h = nullptr;
    ASSERT_EQ(PtrToHand(pict.data(), &h, static_cast<Size>(pict.size())), kErrNone);
    ComponentInstance base = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("base"), &base), kErrNone);
    ASSERT_EQ(GraphicsExportSetInputPicture(base, reinterpret_cast<PicHandle>(h)), kErrNone);
    Handle out = NewHandle(0);
    ASSERT_EQ(GraphicsExportSetOutputHandle(base, out), kErrNone);
    // 40 is 32 plus 8: eight bits a pixel in grey.
    VYAtomContainer settings = CompressorSettingsFor(vistrel::test::kCopyCodecType, 40, 0x200);
    ASSERT_EQ(GraphicsExportDoUseCompressor(base, settings, nullptr), kErrNone);
    const auto calls = vistrel::test::CompressorCalls();
    // Checked first, because back() on an empty list is undefined.
    ASSERT_FALSE(calls.empty());
    // 0x28 is 40, the same number as the depth code asked for.
    EXPECT_EQ(calls.back().sourceFormat, 0x28u) << "an 8-bit grey world (the host names it by its grey format)";
    EXPECT_EQ(calls.back().sourceWidth, 8);
    EXPECT_EQ(calls.back().sourceHeight, 4);
    // 8 x 4 pixels give 32 bytes; a 32-bit world would have given 128.
    EXPECT_EQ(GetHandleSize(out), 8 * 4) << "one byte a pixel";
    VYDisposeAtomContainer(settings);
    // The exporter is closed before the output and the picture it was given are disposed of.
    CloseComponent(base);
    DisposeHandle(out);
    DisposeHandle(h);
}

// The output: a fresh file at an offset with the target's type and creator, truncation on and off over a
// longer file, the maximum size, and a handle grown by writes.
TEST_F(GraphicsExportBase, Output) {
    Open();
    ScopedTempDir tmp;
    const std::string path = tmp.Join("out.bin");
    const FSSpec spec = SpecOf(path);
    ASSERT_EQ(GraphicsExportSetOutputFile(exporter, &spec), kErrNone);
    // The file does not exist yet, so the write has to create it and reach position 1000 in it.
    ASSERT_EQ(GraphicsExportSetOutputOffsetAndMaxSize(exporter, 1000, 0xFFFFFFFF, true), kErrNone);
    UInt32 mark = 1;
    ASSERT_EQ(GraphicsExportGetOutputMark(exporter, &mark), kErrNone);
    // The mark counts from the output offset, so it is 0 here although the file position is 1000.
    EXPECT_EQ(mark, 0u);
    ASSERT_EQ(GraphicsExportWriteOutputData(exporter, "abcd", 4), kErrNone);
    ASSERT_EQ(GraphicsExportGetOutputMark(exporter, &mark), kErrNone);
    EXPECT_EQ(mark, 4u);
    char back[4] = {};
    // Read positions count from the offset as well: 0 is byte 1000 of the file.
    ASSERT_EQ(GraphicsExportReadOutputData(exporter, back, 0, 4), kErrNone);
    EXPECT_EQ(std::string(back, 4), "abcd");
    CloseComponent(exporter);  // closes the file
    exporter = nullptr;
    std::vector<UInt8> file = ReadBinaryFile(path);
    // 1000 bytes of offset and 4 written. What fills the gap is not checked.
    ASSERT_EQ(file.size(), 1004u);
    EXPECT_EQ(std::string(file.begin() + 1000, file.end()), "abcd");
    FSRef ref{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFileInfo, &info, nullptr, nullptr, nullptr), kErrNone);
    // Nothing set a type or creator on this exporter, so the file gets the defaults of the
    // scripted format exporter.
    EXPECT_EQ(info.fileInfo.fileType, script.defaultType);
    EXPECT_EQ(info.fileInfo.fileCreator, script.defaultCreator);

    // Over a longer file, at offset 10: cut there with truncation on, the tail kept with it off.
    for (bool truncate : {true, false}) {
        SCOPED_TRACE(truncate ? "truncate" : "keep");
        // The previous round changed the file, so it is filled again with 100 bytes.
        ASSERT_TRUE(WriteBinaryFile(path, std::vector<UInt8>(100, 'x')));
        Open();
        ASSERT_EQ(GraphicsExportSetOutputFile(exporter, &spec), kErrNone);
        ASSERT_EQ(GraphicsExportSetOutputOffsetAndMaxSize(exporter, 10, 0xFFFFFFFF, truncate), kErrNone);
        ASSERT_EQ(GraphicsExportWriteOutputData(exporter, "yy", 2), kErrNone);
        CloseComponent(exporter);
        exporter = nullptr;
        file = ReadBinaryFile(path);
        // Cut: 10 old bytes and 2 new ones. Kept: the same 12 and the 88 that followed, 100 in
        // all.
        const std::string want = truncate ? std::string(10, 'x') + "yy" : std::string(10, 'x') + "yy" + std::string(88, 'x');
        EXPECT_EQ(std::string(file.begin(), file.end()), want);
    }

    // Maximum 100 at mark 90: 20 bytes refused with the mark kept, 10 written; a 'hndl' output grows.
    Open();
    output = NewHandle(0);
    ASSERT_EQ(GraphicsExportSetOutputHandle(exporter, output), kErrNone);
    Handle again = nullptr;
    ASSERT_EQ(GraphicsExportGetOutputHandle(exporter, &again), kErrNone);
    EXPECT_EQ(again, output);
    ASSERT_EQ(GraphicsExportSetOutputOffsetAndMaxSize(exporter, 0, 100, true), kErrNone);
    // The mark may lie beyond the end of the handle, which is still empty here.
    ASSERT_EQ(GraphicsExportSetOutputMark(exporter, 90), kErrNone);
    const std::string twenty(20, 'z');
    // 90 + 20 is 110 and passes the maximum. The write is refused as a whole; the 10 bytes that
    // would fit are not written either.
    EXPECT_EQ(GraphicsExportWriteOutputData(exporter, twenty.data(), 20), kErrEndOfDataReached);
    ASSERT_EQ(GraphicsExportGetOutputMark(exporter, &mark), kErrNone);
    EXPECT_EQ(mark, 90u);
    // 90 + 10 ends exactly at the maximum, which is allowed.
    EXPECT_EQ(GraphicsExportWriteOutputData(exporter, twenty.data(), 10), kErrNone);
    ASSERT_EQ(GraphicsExportGetOutputMark(exporter, &mark), kErrNone);
    EXPECT_EQ(mark, 100u);
    EXPECT_EQ(GetHandleSize(output), 100);
    // The first 90 bytes were not written by anyone, so just the last ten are compared.
    EXPECT_EQ(std::string(*output + 90, 10), std::string(10, 'z'));
    // Offset and mark summing past 2^32 - 1: -2046, never a wrapped position.
    ASSERT_EQ(GraphicsExportSetOutputOffsetAndMaxSize(exporter, 0xFFFFFFF0, 0xFFFFFFFF, false), kErrNone);
    ASSERT_EQ(GraphicsExportSetOutputMark(exporter, 0x20), kErrNone);
    // 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits, and the byte would land inside the existing
    // handle at position 16.
    EXPECT_EQ(GraphicsExportWriteOutputData(exporter, "a", 1), kErrEndOfDataReached);
    EXPECT_EQ(GetHandleSize(output), 100);

    // Type and creator: one given, the other from the target's defaults.
    CloseComponent(exporter);
    Open();
    // A 0 stands for "not given": the type then comes from the defaults, while the creator given
    // here is kept.
    ASSERT_EQ(GraphicsExportSetOutputFileTypeAndCreator(exporter, 0, FourCC("abcd")), kErrNone);
    OSType type = 0, creator = 0;
    ASSERT_EQ(GraphicsExportGetOutputFileTypeAndCreator(exporter, &type, &creator), kErrNone);
    EXPECT_EQ(type, script.defaultType);
    EXPECT_EQ(creator, FourCC("abcd"));
    // With neither of the two given there is nothing to set, and the call is refused.
    EXPECT_EQ(GraphicsExportSetOutputFileTypeAndCreator(exporter, 0, 0), kErrParam);
}

}  // namespace
