// The H.264 decompressor component: its front (the entry family found by name, CanDo, what reaches the
// base), its component properties against ffprobe's report of the same movies, its extended frame options
// alone and through a sequence's decompression frame options (slice reports of usages 1 and 3), and its
// band operations driven directly (capabilities, gamma, frames released when the base drops them, the
// right-edge luma copy kept inside the destination).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/h264/component/deco_globals.h"
#include "codecs/h264/component/jvt_front.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/decode/picture_buffer.h"
#include "codecs/h264/decode/picture_output.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/icm/decompression_frame_options.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/support/golden_frames.h"
#include "tests/support/guarded_pages.h"
#include "tests/support/h264_component.h"

namespace {

std::string Movie(const std::string& name) {
    return VISTREL_TEST_DATA "/codecs/h264/component/" + name + ".mov";
}

std::map<std::string, std::string> Probe(const std::string& name) {
    std::map<std::string, std::string> out;
    std::ifstream in(VISTREL_TEST_DATA "/codecs/h264/component/" + name + ".probe.txt");
    std::string line;
    while (std::getline(in, line))
        if (size_t eq = line.find('='); eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
}

struct Track {
    std::vector<std::vector<uint8_t>> samples;
    Handle desc = nullptr;
    std::vector<uint8_t> avcC;
    explicit Track(const std::string& name) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(vistrel::test::ReadMovieSamples(Movie(name), &samples, &bytes), kErrNone);
        desc = NewHandle(static_cast<Size>(bytes.size()));
        std::memcpy(*desc, bytes.data(), bytes.size());
        Handle ext = nullptr;
        if (GetImageDescriptionExtension(desc, &ext, FourCC("avcC"), 1) == kErrNone) {
            avcC.assign(reinterpret_cast<uint8_t*>(*ext),
                        reinterpret_cast<uint8_t*>(*ext) + GetHandleSize(ext));
            DisposeHandle(ext);
        }
    }
    ~Track() { DisposeHandle(desc); }
};

// A decompression sequence over a track's description into a '2vuy' world of its size.
struct Into2vuy {
    GWorldPtr world = nullptr;
    ImageSequence seq = 0;
    int16_t height = 0;
    VYStatus begun = kErrNone;
    explicit Into2vuy(const Track& t) {
        ImageDescriptionFields f{};
        begun = GetImageDescriptionFields(t.desc, &f);
        height = f.height;
        const Rect bounds{0, 0, f.height, f.width};
        if (begun == kErrNone) begun = VYNewGWorld(&world, FourCC("2vuy"), &bounds, nullptr, nullptr, 0);
        if (begun == kErrNone)
            begun = DecompressSequenceBegin(&seq, t.desc, world, nullptr, nullptr, nullptr, kSrcCopyMode,
                                            nullptr, 0, kCodecNormalQuality, AnyCodec());
    }
    ~Into2vuy() {
        if (seq != 0) CDSequenceEnd(seq);
        if (world != nullptr) DisposeGWorld(world);
    }
    Into2vuy(const Into2vuy&) = delete;
    Into2vuy& operator=(const Into2vuy&) = delete;
};

class H264Decompressor : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ci = OpenDefaultComponent(kImageDecompressorComponentType, FourCC("avc1"));
        ASSERT_NE(ci, nullptr);
    }
    void TearDown() override {
        if (ci != nullptr) CloseComponent(ci);
    }
    ComponentInstance ci = nullptr;
};

TEST(H264DecompressorFront, FamilyNamesMapBySelectorName) {
    const struct {
        const char* name;
        bool vector;
        const char* mapped;
    } cases[] = {
        {"JVTDecoPreflight", false, "JVTDecoScalarPreflight"},
        {"JVTDecoPreflight", true, "JVTDecoAltivecPreflight"},
        {"JVTDecoExtendedFrameOptionsGetPropertyInfo", false,
         "JVTDecoScalarExtendedFrameOptionsGetPropertyInfo"},
        {"JVTLibDecoDispose", false, "JVTDecoScalarLibDecoDispose"},
        {"JVTLibDecoDispose", true, "JVTDecoAltivecLibDecoDispose"},
        {"JVTDecoUnknown", true, "JVTDecoUnknown"},
        {"JVTDecoPreflightX", false, "JVTDecoPreflightX"},
    };
    for (const auto& c : cases) {
        char out[128];
        EXPECT_STREQ(JVTDecoMappedName(c.name, c.vector, out, sizeof out), c.mapped) << c.name;
    }
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    EXPECT_NE(JVTDecoResolveEntry("JVTDecoDrawBand"), nullptr);
}

TEST_F(H264Decompressor, CanDoAndWhatReachesTheBase) {
    EXPECT_EQ(CallComponentCanDo(ci, kImageCodecDecodeBandSelect), 1);
    EXPECT_EQ(CallComponentCanDo(ci, kImageCodecExtendedFrameOptionsSetPropertySelect), 1);
    ComponentInstance base = OpenDefaultComponent(kImageDecompressorComponentType, kImageCodecBaseSubType);
    ASSERT_NE(base, nullptr);
    for (SInt16 s : {SInt16(kImageCodecBusySelect), SInt16(0x207), SInt16(0x300), SInt16(-13)})
        EXPECT_EQ(CallComponentCanDo(ci, s), CallComponentCanDo(base, s)) << s;
    CloseComponent(base);
    EXPECT_EQ(CallComponentVersion(ci), static_cast<VYStatus>(kH264DecompressorVersion));
    CodecInfo info{};
    ASSERT_EQ(ImageCodecGetCodecInfo(ci, &info), kErrNone);
    EXPECT_EQ(LoadBE32(info.bytes + kCodecInfoVendor), FourCC("brnk"));
    EXPECT_EQ(ImageCodecGetCodecInfo(ci, nullptr), kErrParam);
    // The start-code subtype is the same component.
    ComponentInstance other = OpenDefaultComponent(kImageDecompressorComponentType, FourCC("h264"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(CloseComponent(other), kErrNone) << "closed without a frame begun";
}

TEST_F(H264Decompressor, PropertiesMatchFfprobe) {
    for (const char* name :
         {"vui_pal", "vui_sar255", "vui_sar43", "vui_sar32", "vui_sar21", "crop_cavlc", "cavlc_b"}) {
        SCOPED_TRACE(name);
        Track t(name);
        ASSERT_FALSE(t.avcC.empty());
        const std::map<std::string, std::string> probe = Probe(name);
        auto get = [&](OSType cls, OSType id, uint8_t* value, ByteCount* used) {
            const uint8_t* record = t.avcC.data();
            std::memset(value, 0, 16);
            std::memcpy(value, &record, sizeof record);
            return VYGetComponentProperty(ci, cls, id, ByteCount(t.avcC.size()), value, used);
        };
        uint8_t v[16];
        ByteCount used = 0;
        auto word = [&](OSType id) {
            EXPECT_EQ(get(FourCC("avc1"), id, v, &used), kErrNone);
            EXPECT_EQ(used, 4u);
            uint32_t w;
            std::memcpy(&w, v, 4);
            return w;
        };
        EXPECT_EQ(std::to_string(word(FourCC("wdth"))), probe.at("width"));
        EXPECT_EQ(std::to_string(word(FourCC("hght"))), probe.at("height"));
        EXPECT_EQ(word(FourCC("vdfr")), probe.at("color_range") == "pc" ? 1u : 0u);
        ASSERT_EQ(get(FourCC("h264"), FourCC("pasp"), v, &used), kErrNone);
        EXPECT_EQ(used, 8u);
        uint32_t h, vs;
        std::memcpy(&h, v, 4);
        std::memcpy(&vs, v + 4, 4);
        const std::string sar = probe.at("sample_aspect_ratio");
        if (h == 0 && vs == 0)
            EXPECT_EQ(sar, "1:1") << "no aspect ratio in the VUI: ffprobe reports square pixels";
        else
            EXPECT_EQ(std::to_string(h) + ":" + std::to_string(vs), sar);
        const VYStatus nclc = get(FourCC("avc1"), FourCC("nclc"), v, &used);
        if (probe.at("color_primaries") == "unknown") {
            EXPECT_EQ(nclc, kErrNotAvailableYet);
        } else {
            ASSERT_EQ(nclc, kErrNone);
            EXPECT_EQ(used, 10u);
            uint16_t primaries, transfer, matrix;
            std::memcpy(&primaries, v + 4, 2);
            std::memcpy(&transfer, v + 6, 2);
            std::memcpy(&matrix, v + 8, 2);
            // ffprobe's names of the codes: bt470bg primaries 5; smpte170m transfer 6, reported 1;
            // bt470bg matrix 5, reported 6.
            const std::map<std::string, int> primariesOf = {{"bt709", 1}, {"bt470bg", 5}, {"smpte170m", 6}};
            const std::map<std::string, int> transferOf = {{"bt709", 1}, {"smpte170m", 1}};
            const std::map<std::string, int> matrixOf = {{"bt709", 1}, {"bt470bg", 6}, {"smpte170m", 6}};
            EXPECT_EQ(primaries, primariesOf.at(probe.at("color_primaries")));
            EXPECT_EQ(transfer, transferOf.at(probe.at("color_transfer")));
            EXPECT_EQ(matrix, matrixOf.at(probe.at("color_space")));
        }
        EXPECT_EQ(get(FourCC("mp4v"), FourCC("wdth"), v, &used), kErrPropertyNotSupported);
        EXPECT_EQ(get(FourCC("avc1"), FourCC("abcd"), v, &used), kErrPropertyNotSupported);
    }
    // A record that does not decode fails before the class is looked at.
    const uint8_t bad[] = {1, 0x64, 0, 0x1E, 0xFF, 0xE1, 0x01, 0x00};
    uint8_t v[16] = {};
    const uint8_t* p = bad;
    std::memcpy(v, &p, sizeof p);
    EXPECT_EQ(VYGetComponentProperty(ci, FourCC("mp4v"), FourCC("wdth"), sizeof bad, v, nullptr), -1);
    // Property information: class 'avc1' only, and no 'pasp'.
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    ASSERT_EQ(VYGetComponentPropertyInfo(ci, FourCC("avc1"), FourCC("nclc"), &type, &size, &flags), kErrNone);
    EXPECT_EQ(type, FourCC("exte"));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(flags, 0x88u);
    EXPECT_EQ(VYGetComponentPropertyInfo(ci, FourCC("h264"), FourCC("wdth"), &type, &size, &flags),
              kErrPropertyNotSupported);
    EXPECT_EQ(VYGetComponentPropertyInfo(ci, FourCC("avc1"), FourCC("pasp"), &type, &size, &flags),
              kErrPropertyNotSupported);
}

TEST_F(H264Decompressor, ExtendedFrameOptions) {
    void* o = nullptr;
    ASSERT_EQ(ImageCodecNewExtendedFrameOptions(ci, &o), kErrNone);
    const OSType h264 = FourCC("h264");
    const uint16_t mbs[9] = {0, 11, 22, 33, 44, 55, 66, 77, 88};
    EXPECT_EQ(ImageCodecExtendedFrameOptionsSetProperty(ci, o, h264, FourCC("fmbs"), 18, mbs),
              kErrInvalidChannelLayout);
    EXPECT_EQ(ImageCodecExtendedFrameOptionsSetProperty(ci, o, h264, FourCC("fmbs"), 6, mbs + 1), kErrNone);
    uint16_t back[8] = {};
    ByteCount used = 0;
    ASSERT_EQ(ImageCodecExtendedFrameOptionsGetProperty(ci, o, h264, FourCC("fmbs"), 16, back, &used), kErrNone);
    EXPECT_EQ(used, 6u);
    EXPECT_EQ(back[2], 33);
    EXPECT_EQ(ImageCodecExtendedFrameOptionsGetProperty(ci, o, h264, FourCC("fmbs"), 15, back, &used),
              kErrInvalidChannelLayout);
    const struct {
        uint32_t usage;
        VYStatus status;
    } usages[] = {{0, kErrNone}, {3, kErrNone}, {100, kErrNone}, {4, kErrParam}, {99, kErrParam}};
    for (const auto& u : usages)
        EXPECT_EQ(ImageCodecExtendedFrameOptionsSetProperty(ci, o, h264, FourCC("usag"), 4, &u.usage),
                  u.status)
            << u.usage;
    const uint32_t seven = 7;
    ASSERT_EQ(ImageCodecExtendedFrameOptionsSetProperty(ci, o, h264, FourCC("pstp"), 4, &seven), kErrNone);
    uint32_t w = 0;
    ASSERT_EQ(ImageCodecExtendedFrameOptionsGetProperty(ci, o, h264, FourCC("hdcr"), 4, &w, &used), kErrNone);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(ImageCodecExtendedFrameOptionsSetProperty(ci, o, FourCC("avc1"), FourCC("usag"), 4, &seven),
              kErrPropertyNotSupported);
    EXPECT_EQ(ImageCodecExtendedFrameOptionsSetProperty(ci, o, h264, FourCC("usag"), 4, nullptr), kErrParam);
    OSType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    ASSERT_EQ(
        ImageCodecExtendedFrameOptionsGetPropertyInfo(ci, o, h264, FourCC("fmss"), &type, &size, &flags),
        kErrNone);
    EXPECT_EQ(type, FourCC("ui16"));
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(flags, 10u);
    void* copy = nullptr;
    ASSERT_EQ(ImageCodecNewExtendedFrameOptions(ci, &copy), kErrNone);
    ASSERT_EQ(ImageCodecCopyExtendedFrameOptions(ci, o, copy), kErrNone);
    ASSERT_EQ(ImageCodecExtendedFrameOptionsGetProperty(ci, copy, h264, FourCC("usag"), 4, &w, &used), kErrNone);
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(ImageCodecDisposeExtendedFrameOptions(ci, copy), kErrNone);
    EXPECT_EQ(ImageCodecDisposeExtendedFrameOptions(ci, o), kErrNone);
}

// Usage 1 and 3 make the decoder report the first macroblocks of the slices it refreshed and skipped into
// each frame's options; the four-slice movie's key frames refresh all four slices.
TEST(H264DecompressorFrameOptions, UsageReportsSlicesThroughTheSequence) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (uint32_t usage : {0u, 1u, 3u}) {
        SCOPED_TRACE(usage);
        Track t("cavlc_b");
        Into2vuy into(t);
        ASSERT_EQ(into.begun, kErrNone);
        const ImageSequence seq = into.seq;
        ICMDecompressionFrameOptionsRef options = nullptr;
        ASSERT_EQ(ICMDecompressionFrameOptionsCreateForSequence(seq, &options), kErrNone);
        ASSERT_EQ(ICMDecompressionFrameOptionsSetProperty(options, FourCC("h264"), FourCC("usag"), 4, &usage),
                  kErrNone);
        std::vector<int32_t> refreshedCounts;
        for (std::vector<uint8_t>& s : t.samples) {
            const uint16_t none[8] = {};
            ICMDecompressionFrameOptionsSetProperty(options, FourCC("h264"), FourCC("fmbs"), 0, none);
            ASSERT_EQ(DecompressSequenceFrameWhenWithOptions(seq, reinterpret_cast<Ptr>(s.data()),
                                                             int32_t(s.size()), 0, nullptr, nullptr, nullptr,
                                                             options),
                      kErrNone);
            uint16_t mbs[8] = {};
            ByteCount used = 0;
            ASSERT_EQ(ICMDecompressionFrameOptionsGetProperty(options, FourCC("h264"), FourCC("fmbs"), 16,
                                                              mbs, &used),
                      kErrNone);
            refreshedCounts.push_back(int32_t(used / 2));
            if (usage != 0 && refreshedCounts.size() == 1) {
                ASSERT_EQ(used, 8u) << "the key frame's four slices";
                EXPECT_EQ(mbs[0], 0);
                EXPECT_LT(mbs[0], mbs[1]);
                EXPECT_LT(mbs[1], mbs[2]);
                EXPECT_LT(mbs[2], mbs[3]);
                EXPECT_LT(mbs[3], 99);
            }
        }
        if (usage == 0) {
            EXPECT_EQ(refreshedCounts, std::vector<int32_t>(t.samples.size(), 0)) << "nothing reported";
        }
        ICMDecompressionFrameOptionsRelease(options);
    }
}

// A sample that cannot be decoded fails with its status, through the frame call without a completion and
// through the completion with one; the destination keeps the picture drawn before it, and the
// sample after it and those from the next IDR picture on decode (a P picture that predicts from the
// missing picture may fail too). The damage: slice data cut short, a slice of a picture parameter set the
// stream never sent, and a unit's length beyond the sample.
TEST(H264DecompressorFrameStatus, ADamagedSampleFailsAndLeavesTheLastPicture) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // Decode order I P B B P B B P I P: the first P picture, drawn after the IDR picture, and the next IDR.
    constexpr size_t kDamaged = 1, kNextIdr = 8;
    auto unit = [](const std::vector<uint8_t>& s) {
        return size_t(s[0]) << 24 | size_t(s[1]) << 16 | size_t(s[2]) << 8 | s[3];
    };
    auto withUnit = [](const std::vector<uint8_t>&, std::vector<uint8_t> first, size_t claimed) {
        std::vector<uint8_t> out = {uint8_t(claimed >> 24), uint8_t(claimed >> 16), uint8_t(claimed >> 8),
                                    uint8_t(claimed)};
        out.insert(out.end(), first.begin(), first.end());
        return out;
    };
    const struct {
        const char* what;
        std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> damage;
    } kCases[] = {
        {"slice data cut short",
         [&](const std::vector<uint8_t>& s) {
             const std::vector<uint8_t> cut(s.begin() + 4, s.begin() + 4 + ptrdiff_t(unit(s) / 3));
             return withUnit(s, cut, cut.size());
         }},
        {"a slice of picture parameter set 5",
         [&](const std::vector<uint8_t>& s) {
             // first_mb_in_slice 0 ('1'), slice_type 5 ('00110'), pic_parameter_set_id 5 ('00110'), then
             // the rest of the slice as it was.
             std::vector<uint8_t> u(s.begin() + 4, s.begin() + 4 + ptrdiff_t(unit(s)));
             u[1] = 0x8c;
             u[2] = 0xc0 | (u[2] & 0x3f);
             return withUnit(s, u, u.size());
         }},
        {"a unit's length beyond the sample",
         [&](const std::vector<uint8_t>& s) {
             return withUnit(s, std::vector<uint8_t>(s.begin() + 4, s.end()), s.size());
         }},
    };
    for (const auto& c : kCases) {
        for (bool completion : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (completion ? ", with a completion" : ", without one"));
            Track t("cavlc_b");
            t.samples[kDamaged] = c.damage(t.samples[kDamaged]);
            Into2vuy into(t);
            ASSERT_EQ(into.begun, kErrNone);
            const ImageSequence seq = into.seq;
            const PixMap& pm = **GetGWorldPixMap(into.world);
            const size_t bytes = size_t(VYGetPixMapPtrRowBytes(&pm)) * size_t(into.height);
            std::vector<uint8_t> before;
            for (size_t i = 0; i < t.samples.size(); ++i) {
                struct Done {
                    VYStatus err = 1;
                    int16_t flags = 0;
                } done;
                ICMCompletionProcRecord record{[](VYStatus err, int16_t flags, RefConType refCon) {
                                                   if (!(flags & kVYDoneDestination)) return;
                                                   *reinterpret_cast<Done*>(refCon) = {err, flags};
                                               },
                                               reinterpret_cast<RefConType>(&done)};
                std::vector<uint8_t>& s = t.samples[i];
                const VYStatus err =
                    DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(s.data()), int32_t(s.size()), 0,
                                             nullptr, completion ? &record : nullptr);
                const VYStatus status = completion ? done.err : err;
                // A frame that fails before it is queued (its BeginBand) also fails the call.
                if (completion && err != kErrNone) {
                    EXPECT_EQ(err, done.err);
                }
                const std::vector<uint8_t> now(reinterpret_cast<uint8_t*>(pm.baseAddr),
                                               reinterpret_cast<uint8_t*>(pm.baseAddr) + bytes);
                if (i < kDamaged || i == kDamaged + 1 || i >= kNextIdr) {
                    EXPECT_EQ(status, kErrNone) << "sample " << i + 1;
                    if (completion) {
                        EXPECT_FALSE(done.flags & kVYDoneNotDrawn) << "sample " << i + 1;
                    }
                } else if (i == kDamaged) {
                    EXPECT_EQ(status, kErrCodecBadData);
                    EXPECT_TRUE(now == before) << "the last picture stays";
                }
                before = now;
            }
        }
    }
}

// Streams of profiles whose pictures the decoder does not take are refused when a sequence begins, with
// kErrFeatureUnsupported and words on the caller's thread that name the profile as ffprobe names it and
// what is not decoded.
TEST(H264DecompressorRefusals, UndecodedProfilesAreRefusedByName) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const struct {
        const char* name;
        const char* what;
    } kCases[] = {{"high444", "4:4:4 chroma"}, {"high422", "4:2:2 chroma"}, {"high10", "10-bit samples"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Track t(c.name);
        VYClearRefusal();
        Into2vuy into(t);
        EXPECT_EQ(into.begun, kErrFeatureUnsupported);
        const std::string words = VYTakeRefusal(kErrFeatureUnsupported);
        const std::string named = "H.264 " + Probe(c.name)["profile"] + " profile with " + c.what;
        EXPECT_NE(words.find(named), std::string::npos) << words;
    }
}

// ---- Band operations driven directly ---------------------------------------------------------------------

struct Direct {
    JVTDecoGlobals g;
    CodecDecompressParams p{};
    CodecCapabilities caps{};
    Track track;
    explicit Direct(const std::string& name) : track(name) {
        p.imageDescription = track.desc;
        p.capabilities = &caps;
        p.dstPixMap.pixelFormat = FourCC("2vuy");
        p.conditionFlags = kCodecConditionNewDestination;
        p.accuracy = kCodecNormalQuality;
    }
    ~Direct() {
        if (g.library != nullptr) jvt::LibDecoDispose(g.library);
        if (g.wantedPixelTypes != nullptr) DisposeHandle(g.wantedPixelTypes);
        h264::jvtDisposePTR(g.compressedCopy);
        h264::jvtDisposePTR(g.argbStaging);
    }
    // Begins frame i (numbered i + 1) into the band; flags 1 for a frame that will not be displayed.
    VYStatus Begin(size_t i, BaseCodecBandRecord* band, H264FrameRecord* frame, uint8_t* dst,
                          int32_t rowBytes, int16_t rows, uint32_t flags = 0, CodecFlags callerFlags = 0) {
        *band = {};
        *frame = {};
        band->frameStorage = frame;
        band->codecData = reinterpret_cast<Ptr>(track.samples[i].data());
        band->baseAddr = reinterpret_cast<Ptr>(dst);
        band->rowBytes = rowBytes;
        band->destRect = Rect{0, 0, rows, int16_t(rowBytes / 2)};
        p.data = band->codecData;
        p.bufferSize = int32_t(track.samples[i].size());
        p.frameNumber = int32_t(i + 1);
        p.callerFlags = callerFlags;
        return jvt::BeginBand(&g, &p, band, flags, true);
    }
};

TEST(H264DecompressorBands, PreflightAndInitializeAnswerTheirRecords) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Direct d("crop_cavlc");
    ASSERT_EQ(jvt::Preflight(&d.g, &d.p), kErrNone);
    EXPECT_EQ(d.caps.flags, 0x12000) << "a crop from (0, 0)";
    EXPECT_EQ(d.caps.bandMin, 112);
    EXPECT_EQ(d.caps.bandInc, 112);
    EXPECT_EQ(d.caps.extendWidth, 176 - 170);
    EXPECT_EQ(d.caps.extendHeight, 112 - 102);
    EXPECT_EQ(d.caps.wantedPixelSize, 0);
    ASSERT_NE(d.p.wantedDestinationPixelTypes, nullptr);
    const OSType* types = *d.p.wantedDestinationPixelTypes;
    EXPECT_EQ(types[0], FourCC("2vuy"));
    EXPECT_EQ(types[1], FourCC("y420"));
    EXPECT_EQ(types[2], 0u);
    EXPECT_EQ(d.g.complexityLevel, -1) << "no complexity extension";
    EXPECT_EQ(d.g.alphaMode, 0);
    BaseCodecCapabilities caps{};
    caps.recordSize = 32;
    ASSERT_EQ(jvt::Initialize(&d.g, &caps), kErrNone);
    EXPECT_EQ(caps.frameStorageSize, 72);
    EXPECT_EQ(caps.canQueue, 1);
    EXPECT_EQ(caps.drawsIntoPoolBuffers, 1);
    EXPECT_EQ(caps.decodesOutOfOrder, 1);
    EXPECT_EQ(caps.decodeBandForAllFrames, 0);
    EXPECT_EQ(caps.decodeSmoothing, 1);
    BaseCodecCapabilities short26{};
    short26.recordSize = 26;
    ASSERT_EQ(jvt::Initialize(&d.g, &short26), kErrNone);
    EXPECT_EQ(short26.decodeSmoothing, 0);
}

TEST(H264DecompressorBands, GammaRequests) {
    const struct {
        Fixed source, destination;
        int32_t convert;
        Fixed ratio;
    } cases[] = {
        {0x238e4, 0x23333, 1, 0x10000}, {0x10000, 0x40000, 0, 0x4000},
        {0x40000, 0x8000, 0, 0x40000},  {0x23333, 0x1CCCC, 0, Fixed((int64_t{0x23333} << 16) / 0x1CCCC)},
        {0x238e4, 0x238e4, 0, 0x10000},
    };
    for (const auto& c : cases) {
        JVTDecoGlobals g;
        int32_t canMatch = 0;
        ASSERT_EQ(jvt::RequestGammaLevel(&g, c.source, c.destination, &canMatch), kErrNone);
        EXPECT_EQ(canMatch, 1);
        EXPECT_EQ(g.convert709To601, c.convert) << std::hex << c.source;
        EXPECT_EQ(g.gammaRatio, c.ratio) << std::hex << c.source << " " << c.destination;
    }
}

TEST(H264DecompressorBands, FrameTypesAndEquivalence) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Direct d("cavlc_b");
    ASSERT_EQ(jvt::Preflight(&d.g, &d.p), kErrNone);
    std::vector<uint8_t> types;
    for (size_t i = 0; i < d.track.samples.size(); ++i) {
        BaseCodecBandRecord band;
        H264FrameRecord frame;
        ASSERT_EQ(d.Begin(i, &band, &frame, nullptr, 0, 0), kErrNone);
        EXPECT_EQ(band.frameType, frame.frameType);
        types.push_back(frame.frameType);
        jvt::EndBand(&d.g, &band, kErrNone, 0);
    }
    // IDR, then P and non-reference B pictures (two between references), a second IDR at 8.
    ASSERT_EQ(types.size(), 10u);
    EXPECT_EQ(types[0], kCodecFrameTypeKey);
    EXPECT_EQ(types[1], kCodecFrameTypeDifference);
    EXPECT_EQ(types[2], kCodecFrameTypeDroppableDifference);
    EXPECT_EQ(std::count(types.begin(), types.end(), kCodecFrameTypeKey), 2);
    Boolean equivalent = 0;
    ASSERT_EQ(jvt::IsImageDescriptionEquivalent(&d.g, d.track.desc, &equivalent), kErrNone);
    EXPECT_EQ(equivalent, 1);
    Track other("crop_cavlc");
    ASSERT_EQ(jvt::IsImageDescriptionEquivalent(&d.g, other.desc, &equivalent), kErrNone);
    EXPECT_EQ(equivalent, 0);
    EXPECT_EQ(jvt::IsImageDescriptionEquivalent(&d.g, nullptr, &equivalent), kErrParam);
    JVTDecoGlobals fresh;
    EXPECT_EQ(jvt::IsImageDescriptionEquivalent(&fresh, d.track.desc, &equivalent), kErrParam);
}

// A frame decoded and then dropped (no DrawBand) is let go by EndBand; one never ended stays waiting.
TEST(H264DecompressorBands, DroppedFramesAreReleasedByEndBand) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (bool end : {true, false}) {
        Direct d("cavlc_b");
        ASSERT_EQ(jvt::Preflight(&d.g, &d.p), kErrNone);
        BaseCodecBandRecord band;
        H264FrameRecord frame;
        ASSERT_EQ(d.Begin(0, &band, &frame, nullptr, 0, 0), kErrNone);
        ASSERT_EQ(jvt::DecodeBand(&d.g, &band, 0), kErrNone);
        ASSERT_EQ(frame.decoded, 1);
        if (end) {
            ASSERT_EQ(jvt::EndBand(&d.g, &band, kErrNone, 0), kErrNone);
        }
        h264::Frame* f =
            h264::BufMgtGetDecodedPicturePtr(&d.g.library->bufMgt, 1, h264::kBySampleID, 0, 0, 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(h264::WaitsForOutput(f), !end);
    }
}

// The second video handler into a world decodes a P picture ahead of the B pictures shown before it (a
// frame that will not be displayed), draws the B pictures, then hands the P picture over again to be
// shown without a decode. Its picture is drawn by its number from the library, not pushed a second time
// (the library then holds one picture of it, and the frames after it decode as in plain order), a
// non-reference B picture too (held undrawn, so that the pushes after it do not recycle it); a frame the
// host hands over otherwise is decoded anew: a sync sample (no difference flag) and one begun not
// displayable again.
TEST(H264DecompressorBands, AFrameDecodedAheadIsDrawnByItsNumber) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    constexpr int32_t kRowBytes = 2 * 176;
    constexpr int16_t kRows = 144;
    using Picture = std::vector<uint8_t>;
    // Every frame in decode order, each drawn as it is decoded.
    std::vector<Picture> plain;
    {
        Direct d("cavlc_b");
        ASSERT_EQ(jvt::Preflight(&d.g, &d.p), kErrNone);
        for (size_t i = 0; i < d.track.samples.size(); ++i) {
            Picture out(size_t(kRowBytes) * kRows);
            BaseCodecBandRecord band;
            H264FrameRecord frame;
            ASSERT_EQ(d.Begin(i, &band, &frame, out.data(), kRowBytes, kRows), kErrNone);
            ASSERT_EQ(jvt::DrawBand(&d.g, &band), kErrNone);
            ASSERT_EQ(frame.drawn, 1);
            jvt::EndBand(&d.g, &band, kErrNone, 0);
            plain.push_back(out);
        }
    }
    // Frames 1 I, 2 P, 3 and 4 non-reference B pictures shown before 2 (see FrameTypesAndEquivalence).
    constexpr CodecFlags kDifference = kCodecFlagDifferenceFrame;
    struct Case {
        const char* name;
        size_t ahead;    // the frame decoded ahead
        uint32_t flags;  // how it is handed over again
        CodecFlags caller;
        bool drawnByNumber;  // drawn from the library without a decode
    };
    const Case cases[] = {
        {"a P picture shown", 1, 0, kDifference, true},
        {"handed over as a sync sample", 1, 0, 0, false},
        {"begun not displayable again", 1, 1, kDifference, false},
        {"a non-reference B picture", 2, 0, kDifference, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Direct d("cavlc_b");
        ASSERT_EQ(jvt::Preflight(&d.g, &d.p), kErrNone);
        bool begunDecoded = false;  // the frame's picture was in the library before its DrawBand
        auto run = [&](size_t i, uint32_t flags, CodecFlags caller, bool draw, H264FrameRecord* frame) {
            Picture out(size_t(kRowBytes) * kRows);
            BaseCodecBandRecord band;
            EXPECT_EQ(d.Begin(i, &band, frame, out.data(), kRowBytes, kRows, flags, caller), kErrNone);
            begunDecoded = frame->decoded != 0;
            if (draw) {
                EXPECT_EQ(jvt::DrawBand(&d.g, &band), kErrNone);
                EXPECT_EQ(frame->drawn, 1) << "frame " << i + 1;
            } else {
                EXPECT_EQ(jvt::DecodeBand(&d.g, &band, 0), kErrNone);
            }
            jvt::EndBand(&d.g, &band, kErrNone, 0);
            return out;
        };
        H264FrameRecord frame;
        EXPECT_EQ(run(0, 0, 0, true, &frame), plain[0]);
        for (size_t i = 1; i <= c.ahead; ++i)
            run(i, 1, kDifference, false, &frame);
        for (size_t i = c.ahead + 1; i < 4; ++i)
            EXPECT_EQ(run(i, 0, kDifference, true, &frame), plain[i]) << "frame " << i + 1;
        const Picture shown = run(c.ahead, c.flags, c.caller, c.flags == 0, &frame);
        EXPECT_EQ(begunDecoded, c.drawnByNumber);
        if (!c.drawnByNumber) continue;
        EXPECT_EQ(shown, plain[c.ahead]);
        int held = 0;
        const h264::IDR_GOP* gop = d.g.library->bufMgt.currentGop;
        for (uint32_t k = 0; k < gop->frameCount; ++k)
            held += gop->frames[k]->sampleID == int32_t(c.ahead + 1) ? 1 : 0;
        EXPECT_EQ(held, 1) << "pushed once";
        for (size_t i = 4; i < d.track.samples.size(); ++i)
            EXPECT_EQ(run(i, 0, kDifference, true, &frame), plain[i]) << "frame " << i + 1;
    }
}

// The right-edge luma copy of a crop that does not end on a macroblock stays inside the destination's
// rows and row bytes, and a destination smaller than the stream's pictures (a description that does not
// match its parameter sets) is written only inside (the destination ends where the accessible memory
// ends).
TEST(H264DecompressorBands, RightEdgeCopyStaysInsideTheDestination) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Direct d("crop_cavlc");
    ASSERT_EQ(jvt::Preflight(&d.g, &d.p), kErrNone);
    const struct {
        int32_t rowBytes;
        int16_t rows;
    } shapes[] = {{2 * 170, 102}, {2 * 176, 102}, {2 * 176 + 6, 102}, {2 * 16, 16}, {2 * 170, 40}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.rowBytes);
        const size_t bytes = size_t(s.rowBytes) * s.rows;
        GuardedPages pages((bytes + GuardedPages::PageSize() - 1) / GuardedPages::PageSize());
        uint8_t* dst = pages.Tail(bytes);
        std::memset(dst, 0xAA, bytes);
        BaseCodecBandRecord band;
        H264FrameRecord frame;
        ASSERT_EQ(d.Begin(0, &band, &frame, dst, s.rowBytes, s.rows), kErrNone);
        ASSERT_EQ(jvt::DrawBand(&d.g, &band), kErrNone);
        EXPECT_EQ(frame.drawn, 1);
        if (s.rowBytes > 2 * 170 + 1 && s.rows == 102) {
            for (int r = 0; r < s.rows; ++r)
                EXPECT_EQ(dst[r * s.rowBytes + 341], dst[r * s.rowBytes + 337]) << r;
        }
        jvt::EndBand(&d.g, &band, kErrNone, 0);
        // The decoder's instance took the first frame; the next pass starts from a new instance.
        jvt::LibDecoDispose(d.g.library);
        d.g.library = nullptr;
    }
}

}  // namespace

namespace {

// In a process of its own: the processor's vector unit answered as given before the decompressor is first
// used; the golden movie decoded into 'y420'; exits 0 when the family is the one the answer selects and
// every frame is ffmpeg's.
[[noreturn]] void DecodeWithVectorUnit(bool vector) {
    if (VistrelInitialize() != kErrNone) std::_Exit(2);
    SInt32 features = 0;
    Gestalt(FourCC("ppcf"), &features);
    VYSetGestalt(FourCC("ppcf"), vector ? (features | 0x10) : (features & ~0x10));
    VYSetHardwareValue("hw.vectorunit", vector ? 1 : 0);
    if (JVTDecoUsesVectorFamily() != vector) std::_Exit(3);
    vistrel::test::DecodedMovie movie;
    if (vistrel::test::DecodeMovieThroughSequence(Movie("cabac_high"), FourCC("y420"), &movie) != kErrNone)
        std::_Exit(4);
    std::vector<std::string> md5s;
    std::string error;
    if (!ReadFrameChecksums(GoldenRefRoot() + "/codecs/h264_component/cabac_high.md5", &md5s, &error))
        std::_Exit(5);
    if (movie.frames.size() != md5s.size()) std::_Exit(6);
    for (size_t i = 0; i < md5s.size(); ++i)
        if (MD5::Hex(movie.frames[i].data(), movie.frames[i].size()) != md5s[i]) std::_Exit(7);
    std::_Exit(0);
}

TEST(H264DecompressorFamilies, ScalarAndVectorFamiliesDecodeAlike) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DecodeWithVectorUnit(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(DecodeWithVectorUnit(true), ::testing::ExitedWithCode(0), "");
}

}  // namespace
