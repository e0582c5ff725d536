// The DV compressor component: its selectors, PreCompress's size modes, wanted formats, scaling flag, gamma
// and description extensions, the compression-time levels, BandCompress's refusals (source format, a
// buffer one byte short, a flush procedure that fails, a progress procedure that stops, a pixel map that
// does not hold the picture), the property table with its listeners, the settings container and text, and
// the settings dialog and panel answered by a responder.
#include <gtest/gtest.h>

#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/dialogs/dialogs.h"
#include "host/icm/image_description_properties.h"
#include "tests/codecs/image/dv/dv_compressor_support.h"

namespace {

using dvcomp::Compressor;
using dvcomp::DirectRun;
using dvcomp::Picture;

TEST(DVCompressor, AnswersItsSelectorsAndRefusesTheRest) {
    Compressor c(FourCC("dvc "));
    ASSERT_NE(c.Record(), nullptr);
    // The record must start on a 128-byte boundary, which an ordinary allocation does not promise.
    EXPECT_EQ(0, reinterpret_cast<uintptr_t>(c.Record()) % 128);
    EXPECT_EQ(0x0003003FL, GetComponentVersion(c.Instance()));
    // Negative selectors are the component manager's own requests, the others the codec's. The
    // second list takes gaps next to answered ones, such as 0x05 and 0x06 between 0x04 and 0x07. A
    // selector added to the component has to move to the first list.
    for (SInt16 s : {-1, -2, -3, -4, -6, -11, -12, -13, -14, -15, 0x00, 0x01, 0x02, 0x03, 0x04, 0x07, 0x0B, 0x0C, 0x0D,
                     0x1A, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33})
        EXPECT_EQ(1, CallComponentCanDo(c.Instance(), s)) << s;
    for (SInt16 s : {-5, -7, 0x05, 0x06, 0x08, 0x16, 0x2D, 0x34, 0x100})
        EXPECT_EQ(0, CallComponentCanDo(c.Instance(), s)) << s;
    CodecInfo info{};
    EXPECT_EQ(kErrNone, ImageCodecGetCodecInfo(c.Instance(), &info));
    EXPECT_EQ(kErrParam, ImageCodecGetCodecInfo(c.Instance(), nullptr));
    int32_t size = 0;
    for (const dvtest::SystemCase& s : dvtest::kSystems) {
        Compressor k(s.subtype);
        // No pixel map, no rectangle and quality 0 still give the full answer, since a DV frame's
        // size is fixed by its system and depends on neither picture nor quality.
        EXPECT_EQ(kErrNone, ImageCodecGetMaxCompressionSize(k.Instance(), nullptr, nullptr, 24, 0, &size));
        EXPECT_EQ(static_cast<size_t>(size), DVSystemForSubtype(s.subtype).frameBytes) << s.name;
    }
}

TEST(DVCompressor, CompressionTimeSnapsTheQualityToTheCodersLevels) {
    Compressor c(FourCC("dvcp"));
    // The inputs stand on both sides of each change: 63 goes to 0 and 64 to 127, 191 to 127 and
    // 192 to 256, 894 to 768 and 895 to 1023. A request above the top level, such as 1024, ends at
    // 1023.
    const std::pair<CodecQ, CodecQ> cases[] = {{0, 0},     {63, 0},     {64, 127},   {100, 127}, {191, 127},
                                               {192, 256}, {200, 256},  {383, 256},  {384, 512}, {639, 512},
                                               {640, 768}, {894, 768},  {895, 1023}, {900, 1023}, {1024, 1023}};
    for (auto [in, out] : cases) {
        // The starting values 512 and 99 are ones the call must replace, so the zeros expected
        // below show that it wrote them. Temporal quality becomes 0 because each DV frame is coded
        // on its own.
        CodecQ spatial = in, temporal = 512;
        uint32_t time = 99;
        EXPECT_EQ(kErrNone, ImageCodecGetCompressionTime(c.Instance(), nullptr, nullptr, 24, &spatial, &temporal, &time));
        EXPECT_EQ(spatial, out) << in;
        EXPECT_EQ(temporal, 0u);
        EXPECT_EQ(time, 0u);
    }
}

TEST(DVCompressor, PreCompressAdaptsTheRequestToTheSystem) {
    // The first four fields are the request; the rest is what PreCompress must leave in the
    // description, the record, the capabilities and the parameters.
    struct Case {
        OSType subtype;
        int width, height;
        OSType source;
        int descWidth, descHeight;
        UInt8 sizeMode;
        int band, bufferWidth, bufferHeight;
        OSType wanted;
        bool scaled;
    };
    const OSType k2vuy = FourCC("2vuy"), kARGB = kDVEncARGBFormat;
    // Three outcomes are covered. A picture of the system's size is taken as it is, or asked for
    // in ARGB when the format is 'yuvs'. A reduced one is read directly and described at full
    // size: 360x288 as 720x576 in mode 3, 720x240 as 720x480 in mode 2. Anything else, such as
    // 640x480, keeps its described size, but is requested at the full frame in ARGB with the
    // scaling flag.
    const Case cases[] = {
        {FourCC("dvc "), 720, 480, k2vuy, 720, 480, 0, 480, 720, 480, k2vuy, false},
        {FourCC("dvc "), 640, 480, k2vuy, 640, 480, 0, 480, 720, 480, kARGB, true},
        {FourCC("dvc "), 720, 480, kARGB, 720, 480, 0, 480, 720, 480, kARGB, false},
        {FourCC("dvc "), 720, 480, FourCC("v408"), 720, 480, 0, 480, 720, 480, FourCC("v408"), false},
        {FourCC("dvc "), 720, 480, FourCC("yuvs"), 720, 480, 0, 480, 720, 480, kARGB, false},
        {FourCC("dvcp"), 360, 288, FourCC("r408"), 720, 576, 3, 288, 360, 288, FourCC("r408"), false},
        {FourCC("dvcp"), 720, 480, k2vuy, 720, 480, 0, 576, 720, 576, kARGB, true},
        {FourCC("dv5n"), 720, 240, k2vuy, 720, 480, 2, 240, 720, 240, k2vuy, false},
        {FourCC("dv5p"), 1920, 1080, kARGB, 1920, 1080, 0, 576, 720, 576, kARGB, true},
    };
    for (const Case& t : cases) {
        Compressor c(t.subtype);
        Picture pic(t.source, t.width, t.height);
        // The pixel map has a format and bounds but no base address: PreCompress decides from
        // these alone and reads no pixels.
        PixMap pm{};
        pm.pixelFormat = t.source;
        pm.bounds = Rect{0, 0, static_cast<int16_t>(t.height), static_cast<int16_t>(t.width)};
        DirectRun run;
        ASSERT_EQ(kErrNone, run.PreCompress(c.Instance(), t.subtype, pm, t.width, t.height));
        ImageDescriptionFields f{};
        ASSERT_EQ(kErrNone, GetImageDescriptionFields(run.desc, &f));
        const std::string what = std::to_string(t.width) + "x" + std::to_string(t.height);
        EXPECT_EQ(f.width, t.descWidth) << what;
        EXPECT_EQ(f.height, t.descHeight) << what;
        EXPECT_EQ(c.Record()->comp.pixIOInfo, t.sizeMode) << what;
        // Minimum and increment are both the requested height, so the picture arrives as one band
        // and is not cut up.
        EXPECT_EQ(run.caps.bandMin, t.band) << what;
        EXPECT_EQ(run.caps.bandInc, t.band) << what;
        EXPECT_EQ(run.params.requestedBufferWidth, t.bufferWidth) << what;
        EXPECT_EQ(run.params.requestedBufferHeight, t.bufferHeight) << what;
        EXPECT_EQ(run.params.wantedSourcePixelType, t.wanted) << what;
        // The flags are compared as a whole, so a further bit set by PreCompress fails here as
        // well.
        EXPECT_EQ(run.caps.flags, t.scaled ? 0x00800000 : 0) << what;
    }
}

TEST(DVCompressor, PreCompressTakesTheSourceGammaAndDescribesThePicture) {
    struct Case {
        // Gamma is 16.16 fixed point: 0x23333 is 2.2, 0x1CCCC is 1.8 and 0x10000 is 1.0. Known
        // values pass through unchanged.
        Fixed gamma, taken;
    };
    // No gamma known (0 or -1): the host's default, 2.2 on this sRGB host.
    for (Case t : {Case{0, 0x23333}, Case{-1, 0x23333}, Case{0x23333, 0x23333}, Case{0x1CCCC, 0x1CCCC},
                   Case{0x10000, 0x10000}}) {
        Compressor c(FourCC("dvc "));
        PixMap pm{};
        pm.pixelFormat = FourCC("2vuy");
        pm.gammaLevel = t.gamma;
        DirectRun run;
        ASSERT_EQ(kErrNone, run.PreCompress(c.Instance(), FourCC("dvc "), pm, 720, 480));
        EXPECT_EQ(c.Record()->comp.fxSrcGamma, t.taken) << t.gamma;
    }
    // The extensions for each system and setting.
    struct Described {
        OSType subtype;
        UInt8 progressive, widescreen;
        ImageDescriptionFieldInfo field;
        ImageDescriptionPixelAspectRatio aspect;
        // The width is a fraction because the 625-line one is not whole: 41472/59 is about 702.9
        // pixels.
        UInt32 apertureWidthN, apertureWidthD, apertureHeight;
        UInt16 primaries;
    };
    // Aperture and pixel ratio belong together, and changing one alone breaks the picture's shape.
    // 704 * 10/11 = 640 beside 480 lines is 4:3, and 41472/59 * 59/54 = 768 beside 576 is 4:3 too.
    // With the wide ratio, 41472/59 * 118/81 = 1024 beside 576 is 16:9.
    const Described cases[] = {
        {FourCC("dvc "), 0, 0, {2, 14}, {10, 11}, 704, 1, 480, 6},
        {FourCC("dv5n"), 1, 1, {1, 0}, {40, 33}, 704, 1, 480, 6},
        {FourCC("dvcp"), 0, 1, {2, 14}, {118, 81}, 41472, 59, 576, 5},
        {FourCC("dvpp"), 1, 0, {1, 0}, {59, 54}, 41472, 59, 576, 5},
    };
    for (const Described& t : cases) {
        Compressor c(t.subtype);
        VYSetComponentProperty(c.Instance(), kDVCPropertyClass, kDVCProgressiveProperty, 1, &t.progressive);
        VYSetComponentProperty(c.Instance(), kDVCPropertyClass, kDVCWidescreenProperty, 1, &t.widescreen);
        PixMap pm{};
        pm.pixelFormat = FourCC("2vuy");
        DirectRun run;
        // The height must be the system's own for the picture to pass unscaled. A further 525-line
        // system in the table has to be named in this condition too.
        const int height = (t.subtype == FourCC("dvc ") || t.subtype == FourCC("dv5n")) ? 480 : 576;
        ASSERT_EQ(kErrNone, run.PreCompress(c.Instance(), t.subtype, pm, 720, height));
        ImageDescriptionFieldInfo field{};
        ImageDescriptionPixelAspectRatio aspect{};
        ImageDescriptionCleanAperture clap{};
        ImageDescriptionNCLCColor colour{};
        constexpr OSType kClass = kImageDescriptionPropertyClass;
        // The sizes are those of the whole structures: 'clap' is eight 32-bit values, and 'nclc' a
        // four-byte type and three 16-bit codes.
        ASSERT_EQ(kErrNone, ICMImageDescriptionGetProperty(run.desc, kClass, FourCC("fiel"), 2, &field, nullptr));
        ASSERT_EQ(kErrNone, ICMImageDescriptionGetProperty(run.desc, kClass, FourCC("pasp"), 8, &aspect, nullptr));
        ASSERT_EQ(kErrNone, ICMImageDescriptionGetProperty(run.desc, kClass, FourCC("clap"), 32, &clap, nullptr));
        ASSERT_EQ(kErrNone, ICMImageDescriptionGetProperty(run.desc, kClass, FourCC("nclc"), 10, &colour, nullptr));
        EXPECT_EQ(field.fieldCount, t.field.fieldCount);
        EXPECT_EQ(field.fieldOrderings, t.field.fieldOrderings);
        EXPECT_EQ(aspect.hSpacing, t.aspect.hSpacing);
        EXPECT_EQ(aspect.vSpacing, t.aspect.vSpacing);
        EXPECT_EQ(clap.cleanApertureWidthN, t.apertureWidthN);
        EXPECT_EQ(clap.cleanApertureWidthD, t.apertureWidthD);
        EXPECT_EQ(clap.cleanApertureHeightN, t.apertureHeight);
        // No offset is written as 0/1, since a denominator must not be zero even when the offset
        // is.
        EXPECT_EQ(clap.horizOffN, 0);
        EXPECT_EQ(clap.vertOffD, 1u);
        // The primaries depend on the line count, 6 for 525 lines and 5 for 625, while transfer
        // function and matrix are the same for both.
        EXPECT_EQ(colour.primaries, t.primaries);
        EXPECT_EQ(colour.transferFunction, 1);
        EXPECT_EQ(colour.matrix, 6);
    }
}

// What a progress procedure saw and how it answers updates.
struct Progress {
    std::vector<int16_t> messages;
    VYStatus updateAnswer = kErrNone;
    static VYStatus Proc(int16_t message, Fixed, RefConType refCon) {
        auto* p = reinterpret_cast<Progress*>(refCon);
        p->messages.push_back(message);
        // Only an update can be answered with an error. Open and close are accepted, so a stop
        // reaches the compressor in the middle of its work.
        return message == kCodecProgressUpdatePercent ? p->updateAnswer : kErrNone;
    }
};

// Counts the calls and keeps the byte count of the last one. The data itself is not looked at.
struct Flush {
    VYStatus answer = kErrNone;
    int calls = 0;
    int32_t bytes = 0;
    static VYStatus Proc(Ptr, int32_t bytes, RefConType refCon) {
        auto* f = reinterpret_cast<Flush*>(refCon);
        ++f->calls;
        f->bytes = bytes;
        return f->answer;
    }
};

TEST(DVCompressor, BandCompressRefusesWhatItCannotCodeAndClosesTheProgress) {
    // A 525-line frame at 25 Mbit/s: 10 sequences of 150 blocks of 80 bytes.
    constexpr size_t kFrame = 120000;
    struct Case {
        const char* what;
        OSType format;
        int pixmapWidth, pixmapHeight;
        int rowBytesLess;  // row bytes short of the picture's width by this many
        size_t buffer;
        bool flush;
        VYStatus flushAnswer;
        VYStatus progressAnswer;
        VYStatus result;
        int flushCalls;
    };
    // Each kind of refusal has its own result: -8960 for a format the coder does not read, -8966
    // for a buffer too small or a flush that failed, -8967 for a stop by the progress procedure,
    // -50 for a pixel map that does not hold the picture. A flush procedure does not excuse a
    // short buffer: the whole frame must fit either way. Row bytes 4 too few are one ARGB pixel.
    const Case cases[] = {
        {"coded", FourCC("2vuy"), 720, 480, 0, kFrame, false, kErrNone, kErrNone, kErrNone, 0},
        {"flushed", FourCC("2vuy"), 720, 480, 0, kFrame, true, kErrNone, kErrNone, kErrNone, 1},
        {"'yuvs' source", FourCC("yuvs"), 720, 480, 0, kFrame, false, kErrNone, kErrNone, -8960, 0},
        {"buffer a byte short", FourCC("2vuy"), 720, 480, 0, kFrame - 1, false, kErrNone, kErrNone, -8966, 0},
        {"flush buffer a byte short", FourCC("2vuy"), 720, 480, 0, kFrame - 1, true, kErrNone, kErrNone, -8966, 0},
        {"flush fails", FourCC("2vuy"), 720, 480, 0, kFrame, true, -36, kErrNone, -8966, 1},
        {"progress stops", FourCC("2vuy"), 720, 480, 0, kFrame, false, kErrNone, -128, -8967, 0},
        {"pixel map too short", FourCC("2vuy"), 720, 479, 0, kFrame, false, kErrNone, kErrNone, -50, 0},
        {"pixel map too narrow", kDVEncARGBFormat, 719, 480, 0, kFrame, false, kErrNone, kErrNone, -50, 0},
        {"row bytes too few", kDVEncARGBFormat, 720, 480, 4, kFrame, false, kErrNone, kErrNone, -50, 0},
    };
    for (const Case& t : cases) {
        Compressor c(FourCC("dvc "));
        // 'yuvs' has the same two bytes per pixel, so a '2vuy' picture supplies the memory and
        // only the pixel map says 'yuvs'.
        Picture pic(t.format == FourCC("yuvs") ? FourCC("2vuy") : t.format, 720, 480);
        PixMap pm{};
        pm.baseAddr = reinterpret_cast<Ptr>(pic.pixels.data());
        // The memory behind the pixel map is full size in each case. Only what the map claims is
        // too small, so the refusal has to come from checking the claim against the description.
        pm.rowBytes = static_cast<int32_t>(pic.rowBytes - t.rowBytesLess);
        pm.bounds = Rect{0, 0, static_cast<int16_t>(t.pixmapHeight), static_cast<int16_t>(t.pixmapWidth)};
        pm.pixelFormat = t.format;
        DirectRun run;
        // Succeeds in the refused cases as well, since the description is given 720x480 whatever
        // the map says. The refusals belong to the band call.
        ASSERT_EQ(kErrNone, run.PreCompress(c.Instance(), FourCC("dvc "), pm, 720, 480));
        Progress progress;
        progress.updateAnswer = t.progressAnswer;
        Flush flush;
        flush.answer = t.flushAnswer;
        // Installed only now, because PreCompress begins with empty parameters and would drop
        // them.
        run.params.progressProcRecord = {Progress::Proc, reinterpret_cast<RefConType>(&progress)};
        if (t.flush) run.params.flushProcRecord = {Flush::Proc, reinterpret_cast<RefConType>(&flush)};
        // The buffer is exactly as large as given: a write past it is caught by the address checker, and
        // nothing is written at all when the frame is refused.
        std::vector<UInt8> buffer(t.buffer, 0x5A);
        const VYStatus err = run.Band(c.Instance(), pm, buffer.data(), static_cast<int32_t>(buffer.size()));
        EXPECT_EQ(err, t.result) << t.what;
        EXPECT_EQ(flush.calls, t.flushCalls) << t.what;
        if (t.flushCalls) {
            EXPECT_EQ(flush.bytes, static_cast<int32_t>(kFrame)) << t.what;
        }
        // Open comes first and close last also when the frame is refused, so a host that shows a
        // progress window on open gets to take it down again.
        ASSERT_FALSE(progress.messages.empty()) << t.what;
        EXPECT_EQ(progress.messages.front(), kCodecProgressOpen) << t.what;
        EXPECT_EQ(progress.messages.back(), kCodecProgressClose) << t.what;
        ImageDescriptionFields f{};
        ASSERT_EQ(kErrNone, GetImageDescriptionFields(run.desc, &f));
        // The size is filled in only for a finished frame. After an error it stays 0, so half a
        // frame is not mistaken for a whole one.
        EXPECT_EQ(f.dataSize, t.result == kErrNone ? static_cast<int32_t>(kFrame) : 0) << t.what;
        // Two results are left out because coding has begun by then: a flush fails after the frame
        // is written, and a stop comes part of the way through. The short buffers share -8966 with
        // the failing flush, so they are checked by their size below.
        if (t.result != kErrNone && t.result != -8966 && t.result != -8967) {
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](UInt8 b) { return b == 0x5A; })) << t.what;
        }
        if (t.buffer < kFrame) {
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](UInt8 b) { return b == 0x5A; })) << t.what;
        }
    }
}

TEST(DVCompressor, BandCompressBeforeAnyPreCompressCodesAFullFrameOnTheCallingThread) {
    Compressor c(FourCC("dvc "));
    Picture pic(FourCC("2vuy"), 720, 480);
    DirectRun run;
    ASSERT_EQ(kErrNone, run.PreCompress(c.Instance(), FourCC("dvc "), **pic.PixMap(), 720, 480));
    std::vector<UInt8> reference(120000);
    ASSERT_EQ(kErrNone, run.Band(c.Instance(), **pic.PixMap(), reference.data(), 120000));

    // This instance gets no PreCompress of its own, so it has to set itself up from the band's
    // parameters.
    Compressor fresh(FourCC("dvc "));
    EXPECT_EQ(fresh.Record()->numMPtasks, kDVCTasksNotCreated);
    // The copy still points at the description and capabilities held by run, which must therefore
    // outlive the call. The data pointer is replaced below, or the frame would be written over the
    // reference.
    CodecCompressParams p = run.params;
    p.srcPixMap = **pic.PixMap();
    std::vector<UInt8> frame(120000);
    p.data = reinterpret_cast<Ptr>(frame.data());
    ASSERT_EQ(kErrNone, ImageCodecBandCompress(fresh.Instance(), &p));
    // The bytes must not depend on whether PreCompress came first. The task count, unchanged after
    // the call, shows that no worker tasks were made for it.
    EXPECT_EQ(frame, reference);
    EXPECT_EQ(fresh.Record()->numMPtasks, kDVCTasksNotCreated);
}

// Keeps the property ids in the order they were heard, and the instance named in the latest call.
struct Heard {
    std::vector<OSType> ids;
    ComponentInstance from = nullptr;
    static void Proc(ComponentInstance ci, ComponentPropertyClass, ComponentPropertyID id, void* refcon) {
        auto* h = static_cast<Heard*>(refcon);
        h->ids.push_back(id);
        h->from = ci;
    }
};

TEST(DVCompressor, PropertiesReadTheSettingsAndTheSystem) {
    struct Info {
        OSType cls, id, type;
        ByteCount size;
        UInt32 flags;
    };
    // The flags follow from what each property allows. The two settings can be written and have
    // 10, which is 8 + 2. The 'imco' ones are read-only with 8, and the two that take listeners
    // add 256, giving 264.
    const Info table[] = {
        {FourCC("dvco"), FourCC("prog"), FourCC("bool"), 1, 10},
        {FourCC("dvco"), FourCC("16x9"), FourCC("bool"), 1, 10},
        {FourCC("imco"), FourCC("enwi"), FourCC("long"), 4, 8},
        {FourCC("imco"), FourCC("enhe"), FourCC("long"), 4, 8},
        {FourCC("imco"), FourCC("enpa"), FourCC("pasp"), 8, 264},
        {FourCC("imco"), FourCC("encl"), FourCC("clap"), 32, 8},
        {FourCC("imco"), FourCC("enfi"), FourCC("fiel"), 2, 264},
    };
    Compressor c(FourCC("dvcp"));
    ComponentInstance ci = c.Instance();
    for (const Info& t : table) {
        OSType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        EXPECT_EQ(kErrNone, VYGetComponentPropertyInfo(ci, t.cls, t.id, &type, &size, &flags));
        EXPECT_EQ(type, t.type);
        EXPECT_EQ(size, t.size);
        EXPECT_EQ(flags, t.flags);
        UInt8 small[64] = {};
        // One-byte properties are left out, as one byte less would be an empty buffer and not a
        // short one.
        if (t.size > 1) {
            EXPECT_EQ(-2184, VYGetComponentProperty(ci, t.cls, t.id, t.size - 1, small, nullptr));
        }
        // The size is checked before the permission to write: a read-only property given a wrong
        // size answers -2184, and only with the right size -2191.
        EXPECT_EQ(-2184, VYSetComponentProperty(ci, t.cls, t.id, t.size + 3, small));
        if (t.cls == FourCC("imco")) {
            EXPECT_EQ(-2191, VYSetComponentProperty(ci, t.cls, t.id, t.size, small));
        }
    }
    // An id counts only within its class: 'enwi' is unknown under 'dvco', and 'prog' under 'imco'.
    EXPECT_EQ(-2195, VYGetComponentPropertyInfo(ci, FourCC("dvco"), FourCC("enwi"), nullptr, nullptr, nullptr));
    EXPECT_EQ(-2195, VYGetComponentProperty(ci, FourCC("imco"), FourCC("prog"), 8, &ci, nullptr));
    EXPECT_EQ(-50, VYGetComponentProperty(ci, FourCC("dvco"), FourCC("prog"), 1, nullptr, nullptr));
    EXPECT_EQ(-50, VYSetComponentProperty(ci, FourCC("dvco"), FourCC("prog"), 1, nullptr));
    EXPECT_EQ(-2184, VYSetComponentProperty(ci, FourCC("dvco"), FourCC("prog"), 4, "abcd"));

    // Values: 625/50 with 16:9 and the progressive scan.
    const UInt8 one = 1;
    ASSERT_EQ(kErrNone, VYSetComponentProperty(ci, FourCC("dvco"), FourCC("16x9"), 1, &one));
    ASSERT_EQ(kErrNone, VYSetComponentProperty(ci, FourCC("dvco"), FourCC("prog"), 1, &one));
    UInt8 buffer[64] = {};
    ByteCount used = 0;
    // A buffer larger than the value is accepted, unlike a smaller one, and the count returned is
    // the value's own 32 bytes and not the buffer's 64.
    ASSERT_EQ(kErrNone, VYGetComponentProperty(ci, FourCC("imco"), FourCC("encl"), 64, buffer, &used));
    EXPECT_EQ(used, 32u);
    ImageDescriptionCleanAperture clap{};
    std::memcpy(&clap, buffer, 32);
    EXPECT_EQ(clap.cleanApertureWidthN, 41472u);
    EXPECT_EQ(clap.cleanApertureWidthD, 59u);
    ImageDescriptionPixelAspectRatio aspect{};
    // The description properties are worked out from the settings at the time of reading, so the
    // two writes above show here without any frame having been compressed.
    ASSERT_EQ(kErrNone, VYGetComponentProperty(ci, FourCC("imco"), FourCC("enpa"), 8, &aspect, nullptr));
    EXPECT_EQ(aspect.hSpacing, 118u);
    EXPECT_EQ(aspect.vSpacing, 81u);
    ImageDescriptionFieldInfo field{};
    ASSERT_EQ(kErrNone, VYGetComponentProperty(ci, FourCC("imco"), FourCC("enfi"), 2, &field, nullptr));
    EXPECT_EQ(field.fieldCount, 1);
    EXPECT_EQ(field.fieldOrderings, 0);
    SInt32 width = 0, height = 0;
    // Size comes from the system alone, and is known before any picture is seen.
    ASSERT_EQ(kErrNone, VYGetComponentProperty(ci, FourCC("imco"), FourCC("enwi"), 4, &width, nullptr));
    ASSERT_EQ(kErrNone, VYGetComponentProperty(ci, FourCC("imco"), FourCC("enhe"), 4, &height, nullptr));
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 576);
}

TEST(DVCompressor, ListenersHearTheSettingsTheyDescribe) {
    Compressor c(FourCC("dvc "));
    ComponentInstance ci = c.Instance();
    Heard aspect, fields;
    // Only the aspect and field properties take listeners. The settings behind them and the fixed
    // size answer as if the property were unknown.
    EXPECT_EQ(-2195, VYAddComponentPropertyListener(ci, FourCC("dvco"), FourCC("prog"), Heard::Proc, &aspect));
    EXPECT_EQ(-2195, VYAddComponentPropertyListener(ci, FourCC("imco"), FourCC("enwi"), Heard::Proc, &aspect));
    // Removing a listener before any was ever added succeeds. After one has been added and
    // removed, the same call is an error, as the end of this test shows.
    EXPECT_EQ(kErrNone, VYRemoveComponentPropertyListener(ci, FourCC("imco"), FourCC("enpa"), Heard::Proc, &aspect));
    ASSERT_EQ(kErrNone, VYAddComponentPropertyListener(ci, FourCC("imco"), FourCC("enpa"), Heard::Proc, &aspect));
    ASSERT_EQ(kErrNone, VYAddComponentPropertyListener(ci, FourCC("imco"), FourCC("enfi"), Heard::Proc, &fields));

    // Builds a settings container with both one-byte atoms under id 1. The caller disposes the
    // handle.
    auto settings = [](UInt8 progressive, UInt8 widescreen) {
        VYAtomContainer h = nullptr;
        EXPECT_EQ(kErrNone, VYNewAtomContainer(&h));
        VYInsertChild(h, kParentAtomIsContainer, FourCC("prog"), 1, 0, 1, &progressive, nullptr);
        VYInsertChild(h, kParentAtomIsContainer, FourCC("16x9"), 1, 0, 1, &widescreen, nullptr);
        return reinterpret_cast<Handle>(h);
    };
    Handle h = settings(0, 1);  // 16:9 changes
    ASSERT_EQ(kErrNone, ImageCodecSetSettings(ci, h));
    // Each listener hears only the setting behind its property: 16:9 changes the pixel aspect, the
    // scan changes the field information. Old and new values are compared, so applying the same
    // container again is silent.
    EXPECT_EQ(aspect.ids, std::vector<OSType>{FourCC("enpa")});
    EXPECT_EQ(aspect.from, ci);
    EXPECT_TRUE(fields.ids.empty());
    ASSERT_EQ(kErrNone, ImageCodecSetSettings(ci, h));  // nothing changes
    EXPECT_EQ(aspect.ids.size(), 1u);
    DisposeHandle(h);
    h = settings(1, 1);
    ASSERT_EQ(kErrNone, ImageCodecSetSettings(ci, h));
    EXPECT_EQ(fields.ids, std::vector<OSType>{FourCC("enfi")});
    DisposeHandle(h);
    // A property write stores the byte and tells no one.
    const UInt8 zero = 0;
    // Puts the scan back to 0, so that the container applied further down changes both settings.
    ASSERT_EQ(kErrNone, VYSetComponentProperty(ci, FourCC("dvco"), FourCC("prog"), 1, &zero));
    EXPECT_EQ(fields.ids.size(), 1u);
    // Listeners report the target.
    ComponentInstance outer = reinterpret_cast<ComponentInstance>(&fields);
    ASSERT_EQ(kErrNone, CallComponentTarget(ci, outer));
    h = settings(1, 0);
    ASSERT_EQ(kErrNone, ImageCodecSetSettings(ci, h));
    EXPECT_EQ(aspect.from, outer);
    DisposeHandle(h);
    EXPECT_EQ(kErrNone, VYRemoveComponentPropertyListener(ci, FourCC("imco"), FourCC("enpa"), Heard::Proc, &aspect));
    EXPECT_NE(kErrNone, VYRemoveComponentPropertyListener(ci, FourCC("imco"), FourCC("enpa"), Heard::Proc, &aspect));
}

TEST(DVCompressor, SettingsTravelAsTheirContainerAndAsText) {
    Compressor c(FourCC("dvc "));
    ComponentInstance ci = c.Instance();
    const UInt8 one = 1;
    ASSERT_EQ(kErrNone, VYSetComponentProperty(ci, FourCC("dvco"), FourCC("16x9"), 1, &one));
    // Three bytes are no valid container: whatever size the handle comes with, GetSettings has to
    // give it a new one.
    Handle h = NewHandle(3);
    ASSERT_EQ(kErrNone, ImageCodecGetSettings(ci, h));
    // The root atom's type takes bytes 16 to 19, so 20 bytes are needed before it can be read.
    ASSERT_GE(GetHandleSize(h), 20);
    EXPECT_EQ(LoadBE32(reinterpret_cast<const UInt8*>(*h) + 16), FourCC("sean"));
    // 9 is no value a setting can have, so an atom that was not found or not copied shows in the
    // checks below.
    UInt8 p = 9, w = 9;
    VYCopyAtomDataToPtr(h, VYFindChildByID(h, kParentAtomIsContainer, FourCC("prog"), 1, nullptr), false, 1, &p,
                        nullptr);
    VYCopyAtomDataToPtr(h, VYFindChildByID(h, kParentAtomIsContainer, FourCC("16x9"), 1, nullptr), false, 1, &w,
                        nullptr);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(kErrParam, ImageCodecGetSettings(ci, nullptr));

    // What the reader refuses or passes over.
    struct Case {
        const char* what;
        size_t keep;  // bytes of a valid container kept (0: all)
        bool corruptRoot;
        VYStatus result;
    };
    Compressor other(FourCC("dvc "));
    // 16 bytes end just before the root's type, and 19 hold three of its four bytes. The empty
    // case is told by its name, because keep 0 already means the whole container.
    for (Case t : {Case{"16 bytes", 16, false, kErrParam}, Case{"19 bytes", 19, false, kErrParam},
                   Case{"another root", 0, true, kErrParam}, Case{"empty", 1, false, kErrNone}}) {
        Handle copy = h;
        // HandToHand puts a new handle in place of the one passed, so cutting and damaging the
        // copy leaves h whole for the next rounds.
        ASSERT_EQ(kErrNone, HandToHand(&copy));
        if (t.what == std::string("empty"))
            SetHandleSize(copy, 0);
        else if (t.keep)
            SetHandleSize(copy, static_cast<Size>(t.keep));
        if (t.corruptRoot) (*copy)[16] = 'x';
        EXPECT_EQ(t.result, ImageCodecSetSettings(other.Instance(), copy)) << t.what;
        // The container carries 16:9 switched on, so a 0 here shows that nothing was taken from
        // it, also when the empty handle was accepted.
        EXPECT_EQ(other.Record()->widescreen, 0) << t.what;
        DisposeHandle(copy);
    }
    // A null handle is accepted just as an empty one is.
    EXPECT_EQ(kErrNone, ImageCodecSetSettings(other.Instance(), nullptr));
    ASSERT_EQ(kErrNone, ImageCodecSetSettings(other.Instance(), h));
    EXPECT_EQ(other.Record()->widescreen, 1);
    // A value above 1 leaves the setting as it was.
    const UInt8 two = 2;
    VYSetAtomData(h, VYFindChildByID(h, kParentAtomIsContainer, FourCC("16x9"), 1, nullptr), 1, &two);
    const UInt8 zero = 0;
    // Set to 0 first, because the container applied before left it at 1. From 0, a stored 2 that
    // was taken as "on" would be seen.
    VYSetComponentProperty(other.Instance(), FourCC("dvco"), FourCC("16x9"), 1, &zero);
    ASSERT_EQ(kErrNone, ImageCodecSetSettings(other.Instance(), h));
    EXPECT_EQ(other.Record()->widescreen, 0);
    DisposeHandle(h);

    Handle text = nullptr;
    ASSERT_EQ(kErrNone, ImageCodecGetSettingsAsText(ci, &text));
    // Each line ends with a carriage return, and the handle has no terminating zero, so its size
    // gives the length. The caller disposes it.
    EXPECT_EQ(std::string(*text, static_cast<size_t>(GetHandleSize(text))), "Scan: interlaced\rPicture: 16:9\r");
    DisposeHandle(text);
    EXPECT_EQ(kErrParam, ImageCodecGetSettingsAsText(ci, nullptr));
}

// A person at the dialog: sets the two pop-ups (items 3 and 4) and then clicks the items listed.
struct Person {
    // Control values count from 1, so 0 means that the person leaves the pop-up alone.
    SInt16 scan = 0, picture = 0;
    std::vector<SInt16> clicks;
    size_t next = 0;
    int roundsWithMenus = 0;
    // Called whenever the dialog waits for a hit. The pop-ups are set again in each round before
    // the click is handed out, and once the clicks are used up the answer is 0, which ends the
    // dialog like Cancel.
    static SInt16 Answer(DialogRef dialog, RefConType refCon) {
        auto* p = reinterpret_cast<Person*>(refCon);
        // Counts the rounds in which both menus exist, to show that they are there while the
        // dialog is open.
        p->roundsWithMenus += GetMenuHandle(kDVCScanMenuID) != nullptr && GetMenuHandle(kDVCAspectMenuID) != nullptr;
        VYControlHandle c = nullptr;
        if (p->scan && GetDialogItemAsControl(dialog, 3, &c) == kErrNone) SetControlValue(c, p->scan);
        if (p->picture && GetDialogItemAsControl(dialog, 4, &c) == kErrNone) SetControlValue(c, p->picture);
        return p->next < p->clicks.size() ? p->clicks[p->next++] : 0;
    }
};

TEST(DVCompressor, SettingsDialogKeepsTheChoicesOnOkAndRestoresThemOnCancel) {
    struct Case {
        SInt16 scan, picture;
        std::vector<SInt16> clicks;
        UInt8 progressive, widescreen;
        bool written;
    };
    // Item 1 is OK and 2 is Cancel. The first row hits only the scan pop-up before OK and yet
    // expects 16:9 as well, so both pop-ups must have been read by then. The third row changes
    // both settings and must end with the values from before the dialog.
    const Case cases[] = {
        {2, 2, {3, 1}, 1, 1, true},   // progressive, 16:9, OK
        {1, 2, {4, 1}, 0, 1, true},   // interlaced, 16:9
        {2, 2, {3, 4, 2}, 0, 0, false},  // both changed, then Cancel
        {0, 0, {}, 0, 0, false},       // no answer: Cancel
    };
    for (const Case& t : cases) {
        Compressor c(FourCC("dvcp"));
        Heard aspect;
        ASSERT_EQ(kErrNone,
                  VYAddComponentPropertyListener(c.Instance(), FourCC("imco"), FourCC("enpa"), Heard::Proc, &aspect));
        Person person{t.scan, t.picture, t.clicks};
        VYSetDialogResponder(Person::Answer, reinterpret_cast<RefConType>(&person));
        Handle settings = NewHandle(0);
        EXPECT_EQ(kErrNone, ImageCodecRequestSettings(c.Instance(), settings, nullptr, nullptr));
        // The responder is shared by the whole process and refers to this round's person, so it
        // has to be taken out before that object goes.
        VYSetDialogResponder(nullptr, 0);
        EXPECT_EQ(c.Record()->progressive, t.progressive);
        EXPECT_EQ(c.Record()->widescreen, t.widescreen);
        // The caller's handle is filled on OK only. After Cancel it keeps its size of 0.
        EXPECT_EQ(GetHandleSize(settings) > 0, t.written);
        EXPECT_GT(person.roundsWithMenus, 0);
        // Menus go with the dialog.
        EXPECT_EQ(GetMenuHandle(kDVCScanMenuID), nullptr);
        EXPECT_EQ(GetMenuHandle(kDVCAspectMenuID), nullptr);
        // The cancelled row counts here too: the listener hears of the change when the pop-up is
        // hit, before Cancel takes it back.
        if (t.picture == 2 && !t.clicks.empty()) {  // a pop-up hit told them
            EXPECT_FALSE(aspect.ids.empty());
        }
        DisposeHandle(settings);
    }
}

TEST(DVCompressor, PanelItemsComeFromTheComponent) {
    Compressor c(FourCC("dvc "));
    Handle ditl = nullptr;
    // A size of -1 by -1 asks for the panel's preferred size. It is the one asked for with success
    // here, while a concrete size is turned down as an unsupported selector.
    Point size{-1, -1};
    ASSERT_EQ(kErrNone, ImageCodecGetDITLForSize(c.Instance(), &ditl, &size));
    ASSERT_NE(ditl, nullptr);
    EXPECT_EQ(LoadBE16(reinterpret_cast<const UInt8*>(*ditl)), 2);  // two items
    DisposeHandle(ditl);
    Point other{100, 200};
    EXPECT_EQ(kErrBadComponentSelector, ImageCodecGetDITLForSize(c.Instance(), &ditl, &other));
    // Both start at the opposite of what is expected, so the checks show that the calls wrote
    // them.
    Boolean ok = false, handled = true;
    EXPECT_EQ(kErrNone, ImageCodecDITLValidateInput(c.Instance(), &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(kErrNone, ImageCodecDITLEvent(c.Instance(), nullptr, 0, nullptr, nullptr, &handled));
    EXPECT_FALSE(handled);
}

// The panel in a host's dialog: two items of the host's own, then the panel's two pop-ups as 3 and 4.
TEST(DVCompressor, PanelInAHostsDialogShowsAndReadsTheSettings) {
    Compressor c(FourCC("dv5p"));
    ComponentInstance ci = c.Instance();
    Handle ditl = nullptr;
    Point size{-1, -1};
    ASSERT_EQ(kErrNone, ImageCodecGetDITLForSize(ci, &ditl, &size));
    // The panel's own list also stands in for the host's two items. Appending it once more gives
    // four, with the panel's copies as 3 and 4.
    DialogRef dialog = VYNewDialogFromItems(ditl);
    ASSERT_NE(nullptr, dialog);
    ASSERT_EQ(kErrNone, AppendDITL(dialog, ditl));
    ASSERT_EQ(4, CountDITL(dialog));
    const UInt8 one = 1;
    // Written before the install, because the controls take their values from the settings at that
    // moment: a setting of 0 shows as choice 1, and 1 as choice 2.
    ASSERT_EQ(kErrNone, VYSetComponentProperty(ci, FourCC("dvco"), FourCC("16x9"), 1, &one));
    Heard fields;
    ASSERT_EQ(kErrNone, VYAddComponentPropertyListener(ci, FourCC("imco"), FourCC("enfi"), Heard::Proc, &fields));
    // The number of host items in front of the panel. The panel's item n is the dialog's item
    // offset + n, and each call has to be given the same offset.
    const int16_t offset = 2;
    ASSERT_EQ(kErrNone, ImageCodecDITLInstall(ci, dialog, offset));
    VYControlHandle scan = nullptr, picture = nullptr;
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(dialog, offset + 1, &scan));
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(dialog, offset + 2, &picture));
    EXPECT_EQ(1, GetControlValue(scan));
    EXPECT_EQ(2, GetControlValue(picture));
    EXPECT_EQ(kDVCScanMenuID, GetControlPopupMenuID(scan));
    EXPECT_EQ(kDVCAspectMenuID, GetControlPopupMenuID(picture));
    EXPECT_EQ(2, CountMenuItems(GetControlPopupMenuHandle(scan)));
    SetControlValue(scan, 2);
    // Setting the control does not touch the setting. It is read when the host passes on the hit,
    // and the listener is told then.
    ASSERT_EQ(kErrNone, ImageCodecDITLItem(ci, dialog, offset, offset + 1));
    EXPECT_EQ(c.Record()->progressive, 1);
    EXPECT_EQ(fields.ids, std::vector<OSType>{FourCC("enfi")});
    SetControlValue(picture, 1);
    // No hit was reported for this last change, so Remove has to read the controls once more
    // before it lets go of them.
    ASSERT_EQ(kErrNone, ImageCodecDITLRemove(ci, dialog, offset));
    EXPECT_EQ(c.Record()->widescreen, 0);
    EXPECT_EQ(nullptr, GetMenuHandle(kDVCScanMenuID));
    EXPECT_EQ(nullptr, GetMenuHandle(kDVCAspectMenuID));
    // The controls stay in the dialog after the panel has gone, so they must be cut off from the
    // menus, or they would keep handles to menus that no longer exist.
    EXPECT_EQ(nullptr, GetControlPopupMenuHandle(scan));
    EXPECT_EQ(0, GetControlPopupMenuID(picture));
    // The dialog was built from this item list, so it is closed first and the list disposed after
    // it.
    VYCloseDialog(dialog);
    DisposeHandle(ditl);
}

}  // namespace
