// The skin media handler. A movie made by `vistrel skin --make` is read back by ffprobe (the track's
// handler type, its packets by size and MD5) and by the handler itself after reopening; the
// handler's own cases run over the real generic base in a movie file of a temporary folder, and
// over a recording base double that stands in for the generic base; stored records that are short
// or claim more entries than they hold are read only as far as their bytes go.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "misc/skin/skin_media.h"
#include "tests/support/bundle_aside.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using misc::kVYSkinMediaType;

constexpr OSType kSkcr = FourCC("skcr");
constexpr OSType kMask = FourCC("mask");
constexpr OSType kWind = FourCC("wind");

Handle HandleOf(const std::string& bytes) {
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

std::string BytesOf(Handle h) {
    return h ? std::string(*h, static_cast<size_t>(GetHandleSize(h))) : std::string();
}

// The handler's record as it would store it (MediaPutMediaInfo).
std::string StoredRecord(ComponentInstance h) {
    Handle info = NewHandle(3);
    EXPECT_EQ(MediaPutMediaInfo(h, info), kErrNone);
    std::string s = BytesOf(info);
    DisposeHandle(info);
    return s;
}

UInt32 WordAt(const std::string& s, size_t at) {
    return at + 4 <= s.size() ? LoadBE32(reinterpret_cast<const UInt8*>(s.data()) + at) : 0xDEADBEEF;
}

// A record built by hand: size word, 'skin', reserved, count, then (selector, time) pairs; cut to
// `cut` bytes when given.
std::string Record(UInt32 count, const std::vector<std::pair<OSType, UInt32>>& entries, size_t cut = SIZE_MAX) {
    std::string s(16 + 8 * entries.size(), '\0');
    auto* p = reinterpret_cast<UInt8*>(s.data());
    StoreBE32(p, 24);
    StoreBE32(p + 4, kVYSkinMediaType);
    StoreBE32(p + 12, count);
    for (size_t i = 0; i < entries.size(); ++i) {
        StoreBE32(p + 16 + 8 * i, entries[i].first);
        StoreBE32(p + 20 + 8 * i, entries[i].second);
    }
    if (cut < s.size()) s.resize(cut);
    return s;
}

VYStatus GetInfo(ComponentInstance h, OSType selector, std::string* bytes, Size* size = nullptr) {
    Handle data = NewHandle(0);
    const VYStatus err = MediaGetPublicInfo(h, selector, data, size);
    if (bytes) *bytes = BytesOf(data);
    DisposeHandle(data);
    return err;
}

VYStatus SetInfo(ComponentInstance h, OSType selector, const std::string& bytes) {
    Handle data = HandleOf(bytes);
    const VYStatus err = MediaSetPublicInfo(h, selector, data, 0);
    DisposeHandle(data);
    return err;
}

// A movie file in a temporary folder with one skin track, its samples in the file.
struct SkinMovie {
    explicit SkinMovie(const std::string& path) {
        EXPECT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
        EXPECT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh, &movie),
                  kErrNone);
        track = movie ? NewMovieTrack(movie, 64 << 16, 48 << 16, 0) : nullptr;
        media = track ? NewTrackMedia(track, kVYSkinMediaType, 600, ref, FourCC("url ")) : nullptr;
        handler = media ? GetMediaHandler(media) : nullptr;
    }
    ~SkinMovie() {
        if (dh) CloseMovieStorage(dh);
        DisposeMovie(movie);
        DisposeHandle(ref);
    }
    VYStatus Save() {
        if (VYStatus err = InsertMediaIntoTrack(track, 0, 0, GetMediaDuration64(media), 0x10000)) return err;
        if (VYStatus err = AddMovieToStorage(movie, dh)) return err;
        const VYStatus err = CloseMovieStorage(dh);
        dh = nullptr;
        return err;
    }
    Handle ref = nullptr;
    DataHandler dh = nullptr;
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ComponentInstance handler = nullptr;
};

class SkinHandler : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    ScopedTempDir dir_;
};

// ---- A movie the tool makes, read by ffprobe and by the handler ----

TEST_F(SkinHandler, ToolMadeMovieAgreesWithFfprobeAndReopens) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    // Three selectors, 'skcr' set twice; the bytes differ in size so that a mix-up shows.
    const std::vector<std::pair<std::string, std::string>> adds = {
        {"skcr", std::string(3000, 'a') + "first"},
        {"mask", "the mask's bytes"},
        {"skcr", std::string(700, 'c') + "second"},
        {"wind", std::string(1, '\0') + "window"},
    };
    std::string args = "skin --make " + ShellQuoted(dir_.Join("skin.mov")) + " --size 320x240";
    for (size_t i = 0; i < adds.size(); ++i) {
        const std::string file = dir_.Join("item" + std::to_string(i));
        ASSERT_TRUE(WriteFileBytes(file, adds[i].second));
        args += " --add " + adds[i].first + "=" + ShellQuoted(file);
    }
    const ToolRun made = RunVistrel(args, true);
    ASSERT_EQ(made.status, 0) << made.out;

    // ffprobe: one data stream whose media handler is 'skin' (its trace of the 'hdlr' atom), the
    // first description's format as its tag. Its reader takes one format per track ("multiple
    // fourcc not supported") and so lists the packets of that format only: every 'skcr' set, in
    // order, each with the size and MD5 of the bytes set.
    const std::string path = ShellQuoted(dir_.Join("skin.mov"));
    const ToolRun trace = RunCommand("ffprobe -v trace " + path + " 2>&1");
    EXPECT_NE(trace.out.find("ctype=mhlr"), std::string::npos);
    EXPECT_NE(trace.out.find("stype=skin"), std::string::npos);
    const ToolRun probe =
        RunCommand("ffprobe -v error -of json -show_streams -show_packets -show_data_hash md5 " + path);
    ASSERT_EQ(probe.status, 0);
    const JsonValue report = ParseJson(probe.out);
    ASSERT_EQ(report["streams"].size(), 1u);
    EXPECT_EQ(report["streams"][0]["codec_type"].asString(), "data");
    EXPECT_EQ(report["streams"][0]["codec_tag_string"].asString(), "skcr");
    std::vector<std::string> setSkcr;
    for (const auto& [sel, bytes] : adds)
        if (sel == "skcr") setSkcr.push_back(bytes);
    ASSERT_EQ(report["packets"].size(), setSkcr.size());
    for (size_t i = 0; i < setSkcr.size(); ++i) {
        const JsonValue& p = report["packets"][i];
        EXPECT_EQ(p["size"].asInt(), static_cast<long long>(setSkcr[i].size()));
        EXPECT_EQ(p["data_hash"].asString(), "MD5:" + MD5::Hex(setSkcr[i].data(), setSkcr[i].size()));
    }

    // Reopened: the stored index finds each selector's newest bytes; each set call is one sample
    // of duration 1, so the media times are the calls' places in the order.
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, dir_.Join("skin.mov").c_str(), 0), kErrNone);
    Track track = GetMovieIndTrackType(movie, 1, kVYSkinMediaType);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(track)), 4);
    ComponentInstance h = GetMediaHandler(GetTrackMedia(track));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetComponentVersion(h), static_cast<SInt32>(misc::kVYSkinMediaHandlerVersion));
    const std::string record = StoredRecord(h);
    EXPECT_EQ(record, Record(3, {{kSkcr, 2}, {kMask, 1}, {kWind, 3}}));
    const struct {
        OSType selector;
        size_t add;
    } newest[] = {{kSkcr, 2}, {kMask, 1}, {kWind, 3}};
    for (const auto& n : newest) {
        std::string bytes;
        EXPECT_EQ(GetInfo(h, n.selector, &bytes), kErrNone);
        EXPECT_EQ(bytes, adds[n.add].second) << FourCCString(n.selector);
    }
    DisposeMovie(movie);

    // The tool lists the same index and writes one item.
    const ToolRun listed = RunVistrel("skin " + path);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "track 1: 3 items\nselector\ttime\tsize\n'skcr'\t2\t706\n'mask'\t1\t16\n'wind'\t3\t7\n");
    const ToolRun json = RunVistrel("skin --json " + path);
    ASSERT_EQ(json.status, 0);
    const JsonValue j = ParseJson(json.out);
    ASSERT_EQ(j["items"].size(), 3u);
    EXPECT_EQ(j["items"][2]["selector"].asString(), "wind");
    EXPECT_EQ(j["items"][2]["size"].asInt(), 7);
    const std::string out = dir_.Join("mask.bin");
    EXPECT_EQ(RunVistrel("skin " + path + " --selector mask --out " + ShellQuoted(out)).status, 0);
    EXPECT_EQ(ReadFileBytes(out), adds[1].second);
    // An item the index lacks is an error naming the status; nothing is written.
    const ToolRun missing = RunVistrel("skin " + path + " --selector none --out " + ShellQuoted(out + "2"), true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("-2164"), std::string::npos) << missing.out;
    EXPECT_TRUE(ReadBinaryFile(out + "2").empty());
}

// ---- The handler over the real generic base ----

TEST_F(SkinHandler, PublicInfoCases) {
    SkinMovie m(dir_.Join("cases.mov"));
    ComponentInstance h = m.handler;
    ASSERT_NE(h, nullptr);
    std::string bytes;

    // Before any sample: no record, so every selector is unknown, and the record given back is empty.
    EXPECT_EQ(GetInfo(h, kSkcr, &bytes), kErrUnsupportedPublicInfo);
    EXPECT_EQ(StoredRecord(h), "");

    ASSERT_EQ(SetInfo(h, kSkcr, "one"), kErrNone);
    EXPECT_EQ(StoredRecord(h), Record(1, {{kSkcr, 0}}));
    ASSERT_EQ(SetInfo(h, kSkcr, "two!"), kErrNone);
    // The same selector twice: one entry, at the second sample.
    EXPECT_EQ(StoredRecord(h), Record(1, {{kSkcr, 1}}));
    EXPECT_EQ(GetInfo(h, kSkcr, &bytes), kErrNone);
    EXPECT_EQ(bytes, "two!");

    ASSERT_EQ(SetInfo(h, kMask, "mask"), kErrNone);
    // Two selectors: 32 bytes, count 2, the size word still 24.
    const std::string two = StoredRecord(h);
    EXPECT_EQ(two.size(), 32u);
    EXPECT_EQ(WordAt(two, 0), 24u);
    EXPECT_EQ(WordAt(two, 4), kVYSkinMediaType);
    EXPECT_EQ(WordAt(two, 12), 2u);
    EXPECT_EQ(two, Record(2, {{kSkcr, 1}, {kMask, 2}}));

    // Bad parameters: the lookup comes first, so a size pointer gives -50 for a known selector and
    // -2164 for an unknown one; no handle is -50 too.
    Size size = 0;
    const struct {
        OSType selector;
        bool sizePointer;
        bool handle;
        VYStatus expected;
    } gets[] = {
        {kSkcr, true, true, kErrParam},
        {kWind, true, true, kErrUnsupportedPublicInfo},
        {kMask, false, false, kErrParam},
        {kWind, false, false, kErrUnsupportedPublicInfo},
    };
    for (const auto& c : gets) {
        Handle data = c.handle ? NewHandle(0) : nullptr;
        EXPECT_EQ(MediaGetPublicInfo(h, c.selector, data, c.sizePointer ? &size : nullptr), c.expected)
            << FourCCString(c.selector);
        DisposeHandle(data);
    }
    Handle data = HandleOf("x");
    EXPECT_EQ(MediaSetPublicInfo(h, kWind, data, 1), kErrParam);
    EXPECT_EQ(MediaSetPublicInfo(h, kWind, nullptr, 0), kErrParam);
    DisposeHandle(data);
    EXPECT_EQ(GetMediaSampleCount(m.media), 3);  // the refused calls added nothing

    // The characteristic is the handler's own; others are the base's ('skin' tracks have no video).
    Boolean has = false;
    EXPECT_EQ(MediaHasCharacteristic(h, kVYSkinMediaType, &has), kErrNone);
    EXPECT_TRUE(has);
    has = true;
    MediaHasCharacteristic(h, FourCC("eyes"), &has);
    EXPECT_FALSE(has);

    // The name: string 2 of the list; the language (string 1) only when asked for.
    Str255 name{};
    EXPECT_EQ(MediaGetName(h, name, 0, nullptr), kErrNone);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Skin");
    SInt32 language = 77;
    std::memset(name, 0, sizeof name);
    EXPECT_EQ(MediaGetName(h, name, 5, &language), kErrNone);
    EXPECT_EQ(language, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Skin");

    // Saved and reopened, the record comes back unchanged and the newest bytes with it.
    ASSERT_EQ(m.Save(), kErrNone);
    Movie again = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&again, dir_.Join("cases.mov").c_str(), 0), kErrNone);
    ComponentInstance h2 = GetMediaHandler(GetTrackMedia(GetMovieIndTrackType(again, 1, kVYSkinMediaType)));
    ASSERT_NE(h2, nullptr);
    EXPECT_EQ(StoredRecord(h2), two);
    EXPECT_EQ(GetInfo(h2, kMask, &bytes), kErrNone);
    EXPECT_EQ(bytes, "mask");
    DisposeMovie(again);
}

// Stored records that a file could hold: each is read only as far as its bytes go, and an addition
// after it is appended after the entries it really holds.
TEST_F(SkinHandler, HostileStoredRecords) {
    SkinMovie m(dir_.Join("hostile.mov"));
    ComponentInstance h = m.handler;
    ASSERT_NE(h, nullptr);
    // Sample 0 holds "zero" under 'skcr'; the stored records below point at it or at nothing.
    ASSERT_EQ(SetInfo(h, kSkcr, "zero"), kErrNone);
    const struct {
        const char* name;
        std::string stored;
        bool skcrFound;  // whether the record's 'skcr' entry (time 0) is read
        std::string afterAdd;  // the record once 'mask' is added at media time 1
    } cases[] = {
        {"empty", "", false, Record(1, {{kMask, 1}})},
        {"shorter than the header", Record(1, {{kSkcr, 0}}, 12), false, Record(1, {{kMask, 1}})},
        {"header alone, count 5", Record(5, {}), false, Record(1, {{kMask, 1}})},
        {"count far past the bytes", Record(0x7FFFFFFF, {{kSkcr, 0}}), true, Record(2, {{kSkcr, 0}, {kMask, 1}})},
        {"count past a cut entry", Record(2, {{kSkcr, 0}, {kWind, 9}}, 28), true, Record(2, {{kSkcr, 0}, {kMask, 1}})},
        {"negative count", Record(0xFFFFFFFF, {{kSkcr, 0}}), false, Record(1, {{kMask, 1}})},
        {"bytes beyond the count", Record(1, {{kSkcr, 0}, {kWind, 9}}), true, Record(2, {{kSkcr, 0}, {kMask, 1}})},
    };
    TimeValue next = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Handle stored = HandleOf(c.stored);
        ASSERT_EQ(MediaGetMediaInfo(h, stored), kErrNone);
        DisposeHandle(stored);  // the handler keeps a copy
        EXPECT_EQ(StoredRecord(h), c.stored);  // handed back as it came
        std::string bytes;
        EXPECT_EQ(GetInfo(h, kSkcr, &bytes), c.skcrFound ? kErrNone : kErrUnsupportedPublicInfo);
        if (c.skcrFound) {
            EXPECT_EQ(bytes, "zero");
        }
        EXPECT_EQ(GetInfo(h, kWind, &bytes), kErrUnsupportedPublicInfo);
        ASSERT_EQ(SetInfo(h, kMask, "mask"), kErrNone);
        std::string expected = c.afterAdd;
        // The new sample's time is the media's next one.
        StoreBE32(reinterpret_cast<UInt8*>(expected.data()) + expected.size() - 4, static_cast<UInt32>(next++));
        // A record kept from the file keeps its own size word.
        if (c.stored.size() >= 16) std::memcpy(expected.data(), c.stored.data(), 12);
        EXPECT_EQ(StoredRecord(h), expected);
        EXPECT_EQ(GetInfo(h, kMask, &bytes), kErrNone);
        EXPECT_EQ(bytes, "mask");
    }
}

// ---- A recording base double in place of the generic base ----

struct BaseLog {
    ComponentInstance target = nullptr;
    int characteristicCalls = 0;
    VYStatus characteristicStatus = kErrNone;
    UInt32 capabilityFlags = 0, capabilityMask = 0;
    int rateCalls = 0;
    TimeValue nextAddTime = 0;
    VYStatus addStatus = kErrNone;
    std::vector<TimeValue> sampleTimes;
    VYStatus sampleStatus = kErrNone;
};
BaseLog gBase;
struct BaseDoubleStorage {};

VYStatus DoubleOpen(BaseDoubleStorage*, ComponentInstance) { return kErrNone; }
VYStatus DoubleClose(BaseDoubleStorage*, ComponentInstance) { return kErrNone; }
VYStatus DoubleVersion(BaseDoubleStorage*) { return 0x00010000; }
VYStatus DoubleTarget(BaseDoubleStorage*, ComponentInstance t) {
    gBase.target = t;
    return kErrNone;
}
VYStatus DoubleGetSample(BaseDoubleStorage*, Handle data, SInt32, SInt32* size, TimeValue time, TimeValue*,
                         TimeValue*, Handle description, SInt32*, SInt32 maxSamples, SInt32*, SInt16*) {
    gBase.sampleTimes.push_back(time);
    EXPECT_EQ(maxSamples, 1);
    EXPECT_EQ(size, nullptr);
    EXPECT_NE(description, nullptr);
    const std::string bytes = "sample at " + std::to_string(time);
    SetHandleSize(data, static_cast<Size>(bytes.size()));
    std::memcpy(*data, bytes.data(), bytes.size());
    return gBase.sampleStatus;
}
VYStatus DoubleAdd(BaseDoubleStorage*, Handle, SInt16, TimeValue* sampleTime, TimeValue*, SInt32, SInt32, void*,
                   SInt32*) {
    if (gBase.addStatus) return gBase.addStatus;
    *sampleTime = gBase.nextAddTime;
    return kErrNone;
}
VYStatus DoubleCapabilities(BaseDoubleStorage*, UInt32 flags, UInt32 mask) {
    gBase.capabilityFlags = flags;
    gBase.capabilityMask = mask;
    return kErrNone;
}
VYStatus DoubleSetRate(BaseDoubleStorage*, Fixed) {
    ++gBase.rateCalls;
    return kErrNone;
}
VYStatus DoubleHasCharacteristic(BaseDoubleStorage*, OSType c, Boolean* has) {
    ++gBase.characteristicCalls;
    *has = c == FourCC("vide");
    return gBase.characteristicStatus;
}

constexpr SelectorEntry kDoubleSelectors[] = {
    ROW(ComponentTarget, DoubleTarget),
    ROW(ComponentVersion, DoubleVersion),
    CANDO,
    ROW(ComponentClose, DoubleClose),
    ROW(ComponentOpen, DoubleOpen),
    ROW(MediaGetSample, DoubleGetSample),
    ROW(MediaSTAddSampleReferencesS64, DoubleAdd),
    ROW(MediaSetHandlerCapabilities, DoubleCapabilities),
    ROW(MediaSetRate, DoubleSetRate),
    ROW(MediaHasCharacteristic, DoubleHasCharacteristic),
};
constexpr SelectorRange kDoubleRanges[] = {{0x21}, {0x00}, {0x00}, {0x22}, {0x00}, {0x1b}};
constexpr SelectorTable kDoubleTable{kDoubleSelectors, 6, kDoubleRanges};
VYStatus DoubleDispatch(ComponentParameters* p, void* storage) { return DispatchFromTable<kDoubleTable>(p, storage); }

class SkinOverDouble : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        gBase = {};
        const ComponentDescription generic{kMediaHandlerComponentType, kGenericMediaHandlerSubType, 0, 0, 0};
        double_ = RegisterComponentWithEntry(
            ComponentRegistration{{kMediaHandlerComponentType, kGenericMediaHandlerSubType, FourCC("test"), 0, 0},
                                  DoubleDispatch, "Recording generic base", nullptr, 0x00010000});
        ASSERT_NE(double_, nullptr);
        aside_ = std::make_unique<vistrel::test::BundleComponentsAside>(generic, double_);
        ASSERT_EQ(OpenADefaultComponent(kMediaHandlerComponentType, kVYSkinMediaType, &h_), kErrNone);
    }
    void TearDown() override {
        CloseComponent(h_);
        aside_.reset();
        if (double_) UnregisterComponent(double_);
    }
    // The handler's own recording of an addition with this description.
    VYStatus Add(const std::string& description, TimeValue at, TimeValue* out = nullptr) {
        gBase.nextAddTime = at;
        Handle d = HandleOf(description);
        const VYStatus err = MediaSTAddSampleReferencesS64(h_, d, 0, out, nullptr, 1, 1, nullptr, nullptr);
        DisposeHandle(d);
        return err;
    }
    static std::string Description(OSType format) {
        std::string d(16, '\0');
        StoreBE32(reinterpret_cast<UInt8*>(d.data()), 16);
        StoreBE32(reinterpret_cast<UInt8*>(d.data()) + 4, format);
        return d;
    }
    Component double_ = nullptr;
    std::unique_ptr<vistrel::test::BundleComponentsAside> aside_;
    ComponentInstance h_ = nullptr;
};

TEST_F(SkinOverDouble, DelegationTargetAndCharacteristics) {
    // Open made the handler the base's target; a new target is passed on.
    EXPECT_EQ(gBase.target, h_);
    ComponentInstance outer = nullptr;
    ASSERT_EQ(OpenADefaultComponent(FourCC("vyno"), FourCC("none"), &outer), kErrNone);
    EXPECT_EQ(ComponentSetTarget(h_, outer), kErrNone);
    EXPECT_EQ(gBase.target, outer);
    EXPECT_EQ(ComponentSetTarget(h_, nullptr), kErrNone);  // cleared: the handler itself again
    EXPECT_EQ(gBase.target, h_);
    CloseComponent(outer);

    // Unlisted selectors go to the base, and CanDo asks it for them.
    EXPECT_EQ(MediaSetRate(h_, 0x10000), kErrNone);
    EXPECT_EQ(gBase.rateCalls, 1);
    const struct {
        SInt16 selector;
        VYStatus canDo;
    } canDo[] = {
        {kMediaGetPublicInfoSelect, 1},   // the handler's own
        {kMediaIdleSelect, 1},            // the handler's own, which the base lacks
        {kMediaSetRateSelect, 1},         // the base's
        {kMediaGetNameSelect, 1},         // the handler's
        {kMediaSetActiveSelect, 0},       // neither
        {0x600, 0},                       // outside the table: the base's answer
    };
    for (const auto& c : canDo) EXPECT_EQ(CallComponentCanDo(h_, c.selector), c.canDo) << c.selector;

    // 'skin' without the base; everything else is the base's answer and status.
    const struct {
        OSType characteristic;
        VYStatus baseStatus;
        bool has;
        int baseCalls;
    } characteristics[] = {
        {kVYSkinMediaType, -1, true, 0},
        {FourCC("vide"), kErrNone, true, 1},
        {FourCC("soun"), -43, false, 1},
    };
    for (const auto& c : characteristics) {
        gBase.characteristicCalls = 0;
        gBase.characteristicStatus = c.baseStatus;
        Boolean has = !c.has;
        const VYStatus r = MediaHasCharacteristic(h_, c.characteristic, &has);
        EXPECT_EQ(r, c.baseCalls ? c.baseStatus : kErrNone);
        EXPECT_EQ(has != 0, c.has);
        EXPECT_EQ(gBase.characteristicCalls, c.baseCalls);
    }

    // Initialize tells the base that no idle time is needed; idle does nothing.
    UInt8 record[kMovieCompleteRecordSize] = {};
    StoreBE32(record + kMCWidth, 0x00400000);
    EXPECT_EQ(MediaInitialize(h_, record), kErrNone);
    EXPECT_EQ(gBase.capabilityFlags, misc::kVYSkinNoIdleCapability);
    EXPECT_EQ(gBase.capabilityMask, misc::kVYSkinNoIdleCapability);
    SInt32 flagsOut = 5;
    EXPECT_EQ(MediaIdle(h_, 0, 0, &flagsOut, nullptr), kErrNone);
    EXPECT_EQ(GetComponentVersion(h_), static_cast<SInt32>(misc::kVYSkinMediaHandlerVersion));
}

TEST_F(SkinOverDouble, RecordingAndReadingThroughTheBase) {
    // The key is the description's data format, the value the time the base gave back, whether the
    // caller wanted it or not.
    TimeValue at = -1;
    ASSERT_EQ(Add(Description(kSkcr), 40, &at), kErrNone);
    EXPECT_EQ(at, 40);
    ASSERT_EQ(Add(Description(kMask), 41), kErrNone);
    ASSERT_EQ(Add(Description(kSkcr), 42), kErrNone);
    EXPECT_EQ(StoredRecord(h_), Record(2, {{kSkcr, 42}, {kMask, 41}}));
    // A failing base records nothing and its status comes back; a description too short to hold a
    // format records nothing.
    gBase.addStatus = -108;
    EXPECT_EQ(Add(Description(kWind), 43), -108);
    gBase.addStatus = kErrNone;
    EXPECT_EQ(Add("short", 44), kErrNone);
    EXPECT_EQ(StoredRecord(h_), Record(2, {{kSkcr, 42}, {kMask, 41}}));

    // Reading asks the base for one sample at the recorded time into the caller's handle; the
    // base's status comes back as a 16-bit status.
    std::string bytes;
    EXPECT_EQ(GetInfo(h_, kSkcr, &bytes), kErrNone);
    EXPECT_EQ(bytes, "sample at 42");
    gBase.sampleStatus = static_cast<VYStatus>(0x1234FFCE);  // low half -50
    EXPECT_EQ(GetInfo(h_, kMask, &bytes), kErrParam);
    EXPECT_EQ(gBase.sampleTimes, (std::vector<TimeValue>{42, 41}));

    // Without a record, the record given back empties the handle.
    Handle none = NewHandle(0);
    EXPECT_EQ(MediaGetMediaInfo(h_, nullptr), kErrParam);  // and drops the record held
    EXPECT_EQ(GetInfo(h_, kSkcr, &bytes), kErrUnsupportedPublicInfo);
    SetHandleSize(none, 9);
    EXPECT_EQ(MediaPutMediaInfo(h_, none), kErrNone);
    EXPECT_EQ(GetHandleSize(none), 0);
    DisposeHandle(none);
}

}  // namespace
