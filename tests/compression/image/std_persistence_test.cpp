// The standard image compression component's lasting forms and defaults: the settings atom container
// (round trips, its stored big-endian layout, containers of the other byte order, absent and hostile
// atoms), the settings text and its fixed-point numbers, the default settings per pixel map, and the
// codec depth lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/image/std_image_internal.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

namespace {

using namespace stdimage;

// Opens one instance of the standard compression component for its scope and closes it at the end.
// The constructor uses EXPECT because an ASSERT returns from its function and cannot stand in a
// constructor, so after a failed open the test still runs on. An instance must not be copied: both
// copies would close the same ci.
struct Instance {
    ComponentInstance ci = nullptr;
    Instance() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci), kErrNone);
    }
    ~Instance() { CloseComponent(ci); }
    // Reaches past the component calls into the instance's own storage, for checks such as whether
    // colorTable is null.
    StdCGlobals* g() const { return static_cast<StdCGlobals*>(GetComponentInstanceStorage(ci)); }
};

// Gives the data of the atom with ID 1 and the given type under the 'vide' root. An atom that is
// there but holds no data gives an empty vector, so it cannot be taken for an absent one, which
// gives the single byte 0xEE. The bytes are copied into the vector, so the result outlives the
// container.
std::vector<uint8_t> AtomBytes(VYAtomContainer c, OSType type) {
    const VYAtom root = VYFindChildByID(c, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
    const VYAtom atom = root ? VYFindChildByID(c, root, type, 1, nullptr) : 0;
    if (!atom) return {0xEE};  // marks "absent"
    int32_t size = 0;
    Ptr data = nullptr;
    EXPECT_EQ(VYGetAtomDataPtr(c, atom, &size, &data), kErrNone);
    return {reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + size};
}

// Lists the types of the root's children in stored order, repeats included, so that a test can
// compare the order of writing as well as the presence of atoms.
std::vector<OSType> ChildTypes(VYAtomContainer c) {
    std::vector<OSType> types;
    const VYAtom root = VYFindChildByID(c, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
    VYAtom child = 0;
    // The variable child is both the place to go on from and the result: 0 asks for the first
    // child, and the walk ends at an error or when no further atom is given.
    while (VYNextChildAnyType(c, root, child, &child) == kErrNone && child) {
        VYAtomType type;
        VYAtomID id;
        VYGetAtomTypeAndID(c, child, &type, &id);
        EXPECT_EQ(id, 1);
        types.push_back(type);
    }
    return types;
}

// A container of one 'vide' atom with the given children.
VYAtomContainer MakeContainer(const std::vector<std::pair<OSType, std::vector<uint8_t>>>& children) {
    // Each child gets ID 1, the ID that AtomBytes and ChildTypes expect. The checks here are
    // EXPECT because the function returns a value, which an ASSERT does not allow. The caller
    // disposes of the container.
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    VYAtom root = 0;
    EXPECT_EQ(VYInsertChild(c, 0, FourCC("vide"), 1, 0, 0, nullptr, &root), kErrNone);
    for (const auto& [type, bytes] : children)
        EXPECT_EQ(VYInsertChild(c, root, type, 1, 0, static_cast<int32_t>(bytes.size()), bytes.data(), nullptr),
                  kErrNone);
    return c;
}

// Lays the values end to end, high byte first, whatever the byte order of the machine: 256 becomes
// 00 00 01 00.
std::vector<uint8_t> BE32s(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
        uint8_t b[4];
        StoreBE32(b, v);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

// Builds the 14 bytes of a 'sptl' atom: type at 0, codec at 4, depth at 8 and quality at 10. The
// codec's four bytes stay zero from the vector's construction. The fields are stored one by one
// because quality lies at an offset that is not a multiple of four, where a plain struct could
// have padding.
std::vector<uint8_t> StoredSpatial(CodecType type, int16_t depth, uint32_t quality) {
    std::vector<uint8_t> b(14);
    StoreBE32(b.data(), type);
    StoreBES16(b.data() + 8, depth);
    StoreBE32(b.data() + 10, quality);
    return b;
}

TEST(StdSettingsContainer, RoundTripWritesTheStoredLayoutInOrder) {
    Instance s;
    CompressorComponent jpeg = nullptr;
    ComponentDescription looking{kImageCompressorComponentType, FourCC("jpeg"), 0, 0, 0};
    jpeg = FindNextComponent(nullptr, &looking);
    ASSERT_NE(jpeg, nullptr);
    ComponentDescription jd{};
    ASSERT_EQ(GetComponentInfo(jpeg, &jd, nullptr, nullptr, nullptr), kErrNone);
    uint32_t pref = 1;  // sequence settings
    ASSERT_EQ(SCSetInfo(s.ci, kSCPreferenceFlagsType, &pref), kErrNone);
    SCSpatialSettings spatial{FourCC("jpeg"), jpeg, 24, 768};
    SCTemporalSettings temporal{256, 0x1DF85, 15};
    SCDataRateSettings rate{100000, 33, 128, 64};
    SCDataRateLimits limits{1, {{100000, 2.0f}, {0, 0.0f}}};
    // The container holds no reference to the codec itself, so the manufacturer has to travel
    // beside the type for the reading instance to find the same component again.
    OSType manufacturer = jd.componentManufacturer;
    int32_t ksim = 200;
    ASSERT_EQ(SCSetInfo(s.ci, kSCSpatialSettingsType, &spatial), kErrNone);
    ASSERT_EQ(SCSetInfo(s.ci, kSCTemporalSettingsType, &temporal), kErrNone);
    ASSERT_EQ(SCSetInfo(s.ci, kSCDataRateSettingsType, &rate), kErrNone);
    ASSERT_EQ(SCSetInfo(s.ci, kSCDataRateLimitsType, &limits), kErrNone);
    ASSERT_EQ(SCSetInfo(s.ci, kSCCodecManufacturerType, &manufacturer), kErrNone);
    ASSERT_EQ(SCSetInfo(s.ci, kSCKeyFrameSimilarityType, &ksim), kErrNone);
    Handle codecSettings = NewHandle(3);
    std::memcpy(*codecSettings, "abc", 3);
    ASSERT_EQ(SCSetInfo(s.ci, kSCCodecSettingsType, &codecSettings), kErrNone);
    // The handle is gone before the container is written, yet 'cdec' must still hold "abc" below:
    // the instance may not depend on the caller's handle after the call.
    DisposeHandle(codecSettings);

    VYAtomContainer c = nullptr;
    ASSERT_EQ(SCGetSettingsAsAtomContainer(s.ci, &c), kErrNone);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(VYValidateAtomContainer(c), kErrNone);
    // No 'mpso', 'mfra', 'psfr', 'bfra', 'mpes' or 'ends' was set: they are not written.
    const std::vector<OSType> order = {FourCC("sptl"), FourCC("tprl"), FourCC("drat"), FourCC("hard"),
                                       FourCC("ksim"), FourCC("cflg"), FourCC("cmfr"), FourCC("clut"),
                                       FourCC("cdec"), FourCC("vers")};
    // Comparing whole vectors checks the order too. 'clut' is in the list although no colour table
    // was set; it is written as an atom without data.
    EXPECT_EQ(ChildTypes(c), order);
    EXPECT_EQ(AtomBytes(c, FourCC("sptl")), StoredSpatial(FourCC("jpeg"), 24, 768));  // codec written as 0
    EXPECT_EQ(AtomBytes(c, FourCC("tprl")), BE32s({256, 0x1DF85, 15}));
    EXPECT_EQ(AtomBytes(c, FourCC("drat")), BE32s({100000, 33, 128, 64}));
    // The layout is a count, then a rate and the bits of a float duration for each of two entries.
    // 100000 bytes over 2.0 seconds is a rate of 50000, and 0x40000000 is 2.0f. The second entry
    // is written as zeros even though the count is 1.
    EXPECT_EQ(AtomBytes(c, FourCC("hard")), BE32s({1, 50000, 0x40000000, 0, 0}));  // a rate of 50000 over 2.0
    // Nothing above sets the codec flags, so this value is one the component supplies by itself.
    EXPECT_EQ(AtomBytes(c, FourCC("cflg")), (std::vector<uint8_t>{0, 0x44}));
    EXPECT_EQ(AtomBytes(c, FourCC("clut")), std::vector<uint8_t>{});
    EXPECT_EQ(AtomBytes(c, FourCC("cdec")), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(AtomBytes(c, FourCC("vers")), (std::vector<uint8_t>{0, 3, 0, 0x1C, 0, 0, 0, 0}));

    // A fresh instance is used for reading, so that the values found below come from the container
    // and not from the calls made on s.
    Instance r;
    ASSERT_EQ(SCSetSettingsFromAtomContainer(r.ci, c), kErrNone);
    SCSpatialSettings gotSpatial{};
    ASSERT_EQ(SCGetInfo(r.ci, kSCSpatialSettingsType, &gotSpatial), kErrNone);
    EXPECT_EQ(gotSpatial.codec, jpeg);  // found again by type and manufacturer
    EXPECT_EQ(gotSpatial.depth, 24);
    EXPECT_EQ(gotSpatial.spatialQuality, 768u);
    SCDataRateLimits gotLimits{};
    ASSERT_EQ(SCGetInfo(r.ci, kSCDataRateLimitsType, &gotLimits), kErrNone);
    EXPECT_EQ(gotLimits.count, 1u);
    EXPECT_EQ(gotLimits.entries[0].dataSize, 100000u);
    EXPECT_EQ(gotLimits.entries[0].duration, 2.0f);
    Handle gotCodec = nullptr;
    ASSERT_EQ(SCGetInfo(r.ci, kSCCodecSettingsType, &gotCodec), kErrNone);
    EXPECT_EQ(GetHandleSize(gotCodec), 3);
    // SCGetInfo hands out a handle for the codec settings, and the caller has to dispose of it.
    DisposeHandle(gotCodec);
    // From there on the container is stable: what one instance writes, the next writes again.
    VYAtomContainer again = nullptr;
    ASSERT_EQ(SCGetSettingsAsAtomContainer(r.ci, &again), kErrNone);
    // Against the first container only these two atoms are compared. Equality of the whole
    // container is asked from the second one on, between again and third.
    EXPECT_EQ(AtomBytes(again, FourCC("sptl")), AtomBytes(c, FourCC("sptl")));
    EXPECT_EQ(AtomBytes(again, FourCC("hard")), AtomBytes(c, FourCC("hard")));
    Instance r2;
    ASSERT_EQ(SCSetSettingsFromAtomContainer(r2.ci, again), kErrNone);
    VYAtomContainer third = nullptr;
    ASSERT_EQ(SCGetSettingsAsAtomContainer(r2.ci, &third), kErrNone);
    EXPECT_TRUE(EqualHandles(again, third));
    VYDisposeAtomContainer(third);
    VYDisposeAtomContainer(again);
    VYDisposeAtomContainer(c);
}

TEST(StdSettingsContainer, AbsentAtomsAndColourTables) {
    Instance s;
    // The target has a colour table, codec settings and the three reset items set.
    CTabHandle table = GetCTable(8);
    // The selector takes the address of a Handle variable, not the handle itself, hence the cast
    // copy in a variable of its own.
    Handle th = reinterpret_cast<Handle>(table);
    ASSERT_EQ(SCSetInfo(s.ci, kSCColorTableType, &th), kErrNone);
    Handle cdec = NewHandle(2);
    ASSERT_EQ(SCSetInfo(s.ci, kSCCodecSettingsType, &cdec), kErrNone);
    DisposeHandle(cdec);
    // The frame reordering and source optimisation items are one byte each, while the multi-pass
    // encoding item is two bytes, so it needs the array.
    uint8_t one = 1, mpes[2] = {1, 7};
    ASSERT_EQ(SCSetInfo(s.ci, kSCFrameReorderingType, &one), kErrNone);
    ASSERT_EQ(SCSetInfo(s.ci, kSCMultiPassSourceOptimisationType, &one), kErrNone);
    ASSERT_EQ(SCSetInfo(s.ci, kSCMultiPassEncodingType, mpes), kErrNone);

    // Without 'clut' and 'cdec' those stay; 'mpso', 'bfra' and 'mpes' go back to 0.
    VYAtomContainer c = MakeContainer({{FourCC("sptl"), StoredSpatial(FourCC("jpeg"), 32, 512)}});
    ASSERT_EQ(SCSetSettingsFromAtomContainer(s.ci, c), kErrNone);
    VYDisposeAtomContainer(c);
    EXPECT_NE(s.g()->colorTable, nullptr);
    // With a null destination the codec settings answer kErrParam, not the kErrSCNoSettingsItem
    // that a missing item gives in the defaults test. The next call then reads them with a real
    // destination.
    EXPECT_EQ(SCGetInfo(s.ci, kSCCodecSettingsType, nullptr), kErrParam);
    Handle got = nullptr;
    EXPECT_EQ(SCGetInfo(s.ci, kSCCodecSettingsType, &got), kErrNone);
    DisposeHandle(got);
    // The start value 9 is neither of the flag's values, so reading 0 shows that the call really
    // wrote to b.
    uint8_t b = 9;
    EXPECT_EQ(SCGetInfo(s.ci, kSCFrameReorderingType, &b), kErrNone);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(SCGetInfo(s.ci, kSCMultiPassSourceOptimisationType, &b), kErrNone);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(SCGetInfo(s.ci, kSCMultiPassEncodingType, mpes), kErrNone);
    EXPECT_EQ(mpes[0], 0);

    // The stored table comes back entry for entry; an empty 'clut', or one whose count is more than
    // its bytes hold, clears it.
    VYAtomContainer saved = nullptr;
    ASSERT_EQ(SCGetSettingsAsAtomContainer(s.ci, &saved), kErrNone);
    const std::vector<uint8_t> stored = AtomBytes(saved, FourCC("clut"));
    // A stored table is an 8-byte header followed by 8 bytes for each entry, here 8 + 256 * 8 =
    // 2056 bytes. This is an ASSERT because the reads below index into the vector.
    ASSERT_EQ(stored.size(), 8u + 256 * 8);
    // The header's last two bytes hold the index of the last entry, not the number of entries, so
    // 256 entries are stored as 255.
    EXPECT_EQ(LoadBES16(stored.data() + 6), 255);
    // Entry 1 begins at byte 16, and its red follows a two-byte field, at byte 18.
    EXPECT_EQ(LoadBE16(stored.data() + 8 + 8 * 1 + 2), (*table)->ctTable[1].rgb.red);
    Instance r;
    ASSERT_EQ(SCSetSettingsFromAtomContainer(r.ci, saved), kErrNone);
    ASSERT_NE(r.g()->colorTable, nullptr);
    EXPECT_EQ((*r.g()->colorTable)->ctSize, 255);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ((*r.g()->colorTable)->ctTable[i].rgb.green, (*table)->ctTable[i].rgb.green) << i;
    }
    VYDisposeAtomContainer(saved);

    // The cut keeps the 8-byte header, which still names 255 as the last index, and 16 bytes of
    // entries.
    std::vector<uint8_t> lying(stored.begin(), stored.begin() + 24);  // says 256 entries, holds 2
    // In the last case the eight zero bytes are a header alone. A last index of 0 still means one
    // entry, and that entry would need the data to be 16 bytes long.
    struct Case {
        const char* name;
        std::vector<uint8_t> clut;
    } cases[] = {{"empty", {}}, {"count beyond its bytes", lying}, {"under 16 bytes", {0, 0, 0, 0, 0, 0, 0, 0}}};
    for (const Case& k : cases) {
        // The table is set again for each case because the case before has cleared it. Without
        // this the later cases would find a null colorTable whatever their own atom did.
        Handle again = reinterpret_cast<Handle>(table);
        ASSERT_EQ(SCSetInfo(s.ci, kSCColorTableType, &again), kErrNone);
        VYAtomContainer cc = MakeContainer({{FourCC("clut"), k.clut}});
        EXPECT_EQ(SCSetSettingsFromAtomContainer(s.ci, cc), kErrNone) << k.name;
        EXPECT_EQ(s.g()->colorTable, nullptr) << k.name;
        VYDisposeAtomContainer(cc);
    }
    // The table is kept until here because the entry checks read from it and each case sets it
    // again.
    DisposeCTable(table);
}

TEST(StdSettingsContainer, ByteOrderOfContainersWithoutVersion) {
    struct Case {
        const char* name;
        std::vector<std::pair<OSType, std::vector<uint8_t>>> children;
        uint32_t quality;
        int16_t depth;
    };
    // These are the fields of a 32-bit 'jpeg' setting at quality 512 with each field's bytes
    // turned round: 'jpeg' reads 'gepj', 0x0020 reads 0x2000 and 0x00000200 reads 0x00020000.
    // StoredSpatial writes them high byte first, so the atom ends up in little-endian form.
    std::vector<uint8_t> reversedSpatial = StoredSpatial(FourCC("gepj"), 0x2000, 0x00020000);
    const Case cases[] = {
        {"quality with upper bits: reversed", {{FourCC("sptl"), reversedSpatial}}, 512, 32},
        {"quality 512: as it is", {{FourCC("sptl"), StoredSpatial(FourCC("jpeg"), 32, 512)}}, 512, 32},
        // With a 'vers' atom nothing is reversed, however the numbers look.
        {"versioned",
         {{FourCC("sptl"), StoredSpatial(FourCC("jpeg"), 32, 0x00020000)},
          {FourCC("vers"), {0, 3, 0, 0x1C, 0, 0, 0, 0}}},
         0x00020000,
         32},
    };
    // The first and last cases store the same quality number, 0x00020000. Without 'vers' it is
    // read as 512, and with 'vers' it comes back unchanged, so the difference lies in the version
    // atom.
    for (const Case& c : cases) {
        Instance s;
        VYAtomContainer container = MakeContainer(c.children);
        ASSERT_EQ(SCSetSettingsFromAtomContainer(s.ci, container), kErrNone) << c.name;
        VYDisposeAtomContainer(container);
        SCSpatialSettings spatial{};
        ASSERT_EQ(SCGetInfo(s.ci, kSCSpatialSettingsType, &spatial), kErrNone) << c.name;
        EXPECT_EQ(spatial.codecType, FourCC("jpeg")) << c.name;
        EXPECT_EQ(spatial.spatialQuality, c.quality) << c.name;
        EXPECT_EQ(spatial.depth, c.depth) << c.name;
    }
    // Quality 0 leaves the decision to the codec type: a type only its reverse names is reversed.
    Instance s;
    // Zero is the same in both byte orders, so the quality can give no hint here and only the type
    // is left to decide by.
    std::vector<uint8_t> byType = StoredSpatial(FourCC("gepj"), 0x2000, 0);
    std::vector<uint8_t> temporal = BE32s({0, 0, 0});
    StoreBE32(temporal.data() + 8, 0x0A000000);  // key frame rate 10, reversed
    VYAtomContainer container = MakeContainer({{FourCC("sptl"), byType}, {FourCC("tprl"), temporal}});
    ASSERT_EQ(SCSetSettingsFromAtomContainer(s.ci, container), kErrNone);
    VYDisposeAtomContainer(container);
    SCTemporalSettings t{};
    ASSERT_EQ(SCGetInfo(s.ci, kSCTemporalSettingsType, &t), kErrNone);
    // The 'tprl' atom is read as reversed because of what 'sptl' shows: the order is settled once
    // and holds for the container's other atoms. Read as it stands, the rate would be 0x0A000000
    // instead of 10.
    EXPECT_EQ(t.keyFrameRate, 10);
}

TEST(StdSettingsContainer, HostileAndDegenerateContainers) {
    Instance s;
    // The quality of 700 serves as a marker: it must still be there after a container without a
    // root has been applied.
    SCSpatialSettings mine{FourCC("jpeg"), nullptr, 24, 700};
    ASSERT_EQ(SCSetInfo(s.ci, kSCSpatialSettingsType, &mine), kErrNone);
    // No root atom: nothing restored.
    VYAtomContainer empty = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&empty), kErrNone);
    EXPECT_EQ(SCSetSettingsFromAtomContainer(s.ci, empty), kErrNone);
    VYDisposeAtomContainer(empty);
    SCSpatialSettings got{};
    ASSERT_EQ(SCGetInfo(s.ci, kSCSpatialSettingsType, &got), kErrNone);
    EXPECT_EQ(got.spatialQuality, 700u);
    // An atom of another size than its item fails the call with a status.
    VYAtomContainer shortOne = MakeContainer({{FourCC("sptl"), {1, 2, 3}}});
    // Three bytes stand where the item takes 14. The call must report this and not restore a part
    // of the item.
    EXPECT_EQ(SCSetSettingsFromAtomContainer(s.ci, shortOne), kErrParam);
    VYDisposeAtomContainer(shortOne);
    // Limits: a count above 2 is 2, a duration of 0 gives size 0, and huge rates saturate.
    std::vector<uint8_t> hard = BE32s({7, 0x7FFFFFFF, 0x7F7FFFFF /* FLT_MAX */, 1000, 0});
    VYAtomContainer limits = MakeContainer({{FourCC("hard"), hard}});
    ASSERT_EQ(SCSetSettingsFromAtomContainer(s.ci, limits), kErrNone);
    VYDisposeAtomContainer(limits);
    SCDataRateLimits l{};
    ASSERT_EQ(SCGetInfo(s.ci, kSCDataRateLimitsType, &l), kErrNone);
    // The stored count of 7 is more than the two entries the item has room for, so it is brought
    // down before it reaches a caller who loops by it.
    EXPECT_EQ(l.count, 2u);
    // 0x7FFFFFFF bytes per second over FLT_MAX seconds is far beyond 32 bits. The size must stop
    // at the largest value and not wrap or come from an out-of-range conversion. The second entry
    // is 1000 * 0 = 0.
    EXPECT_EQ(l.entries[0].dataSize, 0xFFFFFFFFu);
    EXPECT_EQ(l.entries[1].dataSize, 0u);
    // Writing a zero duration gives a rate of 0.
    l = SCDataRateLimits{2, {{5000, 0.0f}, {100, 0.5f}}};
    ASSERT_EQ(SCSetInfo(s.ci, kSCDataRateLimitsType, &l), kErrNone);
    VYAtomContainer out = nullptr;
    ASSERT_EQ(SCGetSettingsAsAtomContainer(s.ci, &out), kErrNone);
    const std::vector<uint8_t> stored = AtomBytes(out, FourCC("hard"));
    // Four bytes of count and two entries of eight bytes each make 20, which the reads at 4 and 12
    // rely on.
    ASSERT_EQ(stored.size(), 20u);
    // Offset 4 is the first entry's rate, where 5000 bytes over 0 seconds must not become an
    // infinite quotient. Offset 12 is the second's: 100 / 0.5 = 200.
    EXPECT_EQ(LoadBE32(stored.data() + 4), 0u);
    EXPECT_EQ(LoadBE32(stored.data() + 12), 200u);
    VYDisposeAtomContainer(out);
}

// A limit passes through the container as a rate and comes back as its size, however often: the
// conversions round to nearest through the single-precision duration (2.6 s is stored a little under
// 2.6, and truncation read 249,600 bytes back as 249,599, a byte less on each pass). The stored rate
// keeps its form: a whole number of bytes per second.
TEST(StdSettingsContainer, LimitsSurviveRepeatedRoundTrips) {
    // storedRate is size / duration rounded to nearest. For example 300000 / 3.3 = 90909.09 is
    // stored as 90909, and on the way back 90909 * 3.3 = 299999.7 rounds up to 300000 again. The
    // last case has a size above the signed 32-bit range while its rate still fits.
    const struct {
        uint32_t size;
        float duration;
        int32_t storedRate;
    } cases[] = {
        {249600, 2.6f, 96000}, {100000, 2.0f, 50000},  {300000, 3.3f, 90909},   {12345, 0.3f, 41150},
        {999999, 1.0f, 999999}, {7, 0.7f, 10},         {1000000, 0.1f, 10000000}, {4000000000u, 8.0f, 500000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes over " << c.duration << " s");
        // Both entries carry the same limit, so each of the two slots is put through the
        // conversion.
        SCDataRateLimits limits{2, {{c.size, c.duration}, {c.size, c.duration}}};
        for (int pass = 0; pass < 10; ++pass) {
            Instance w;
            uint32_t pref = 1;  // sequence settings
            SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 24, 768};
            SCTemporalSettings temporal{256, 0xF0000, 15};
            ASSERT_EQ(SCSetInfo(w.ci, kSCPreferenceFlagsType, &pref), kErrNone);
            ASSERT_EQ(SCSetInfo(w.ci, kSCSpatialSettingsType, &spatial), kErrNone);
            ASSERT_EQ(SCSetInfo(w.ci, kSCTemporalSettingsType, &temporal), kErrNone);
            ASSERT_EQ(SCSetInfo(w.ci, kSCDataRateLimitsType, &limits), kErrNone);
            VYAtomContainer container = nullptr;
            ASSERT_EQ(SCGetSettingsAsAtomContainer(w.ci, &container), kErrNone);
            const std::vector<uint8_t> stored = AtomBytes(container, FourCC("hard"));
            ASSERT_EQ(stored.size(), 20u);
            EXPECT_EQ(LoadBES32(stored.data() + 4), c.storedRate) << "pass " << pass;
            Instance r;
            ASSERT_EQ(SCSetSettingsFromAtomContainer(r.ci, container), kErrNone);
            VYDisposeAtomContainer(container);
            SCDataRateLimits got{};
            ASSERT_EQ(SCGetInfo(r.ci, kSCDataRateLimitsType, &got), kErrNone);
            ASSERT_EQ(got.count, 2u);
            EXPECT_EQ(got.entries[0].dataSize, c.size) << "pass " << pass;
            // The duration is compared exactly because it is stored as the bits of the float and
            // not converted.
            EXPECT_EQ(got.entries[0].duration, c.duration);
            EXPECT_EQ(got.entries[1].dataSize, c.size) << "pass " << pass;
            // What was read becomes the input of the next pass, so a loss that shows only on a
            // repeated conversion is caught too, while the checks still compare with the size
            // first given.
            limits = got;
        }
    }
}

TEST(StdSettingsText, FixedPointNumbers) {
    // A Fixed holds the number times 65536, and the text has at most three decimals, rounded,
    // without trailing zeros and without a 0 before the point. 0x5555 / 65536 = 0.33333 gives
    // ".333". 0x1FFFF is 1.99998, which rounds to 2.000, so the carry has to reach the whole part
    // and leave "2". Zero itself still prints as "0".
    const struct {
        Fixed value;
        const char* text;
    } cases[] = {
        {0xF0000, "15"},   {0x1DF852, "29.97"}, {0x8000, ".5"},     {0x5555, ".333"},  {0x17F9DB, "23.976"},
        {0, "0"},          {0x1E0000, "30"},   {-0x8000, "-.5"},   {0x1FFFF, "2"},    {0x7FFF0000, "32767"},
    };
    for (const auto& c : cases) {
        Str255 text{};
        stdCFixedToString(c.value, text);
        // A Str255 keeps its length in byte 0 and its characters from byte 1, without relying on a
        // terminating zero.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), c.text) << std::hex << c.value;
    }
}

// Splits the settings text at carriage returns (13). A return at the very end adds no empty line,
// and a last line without one is still kept.
std::vector<std::string> Lines(Handle text) {
    std::vector<std::string> lines;
    std::string cur;
    for (Size i = 0; i < GetHandleSize(text); ++i) {
        const char ch = (*text)[i];
        if (ch == 13) {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

TEST(StdSettingsText, LinesFollowTheSettings) {
    Instance s;
    uint32_t pref = 1;
    ASSERT_EQ(SCSetInfo(s.ci, kSCPreferenceFlagsType, &pref), kErrNone);
    SCSpatialSettings spatial{FourCC("jpeg"), nullptr, 32, 1023};
    SCTemporalSettings temporal{512, 0x1DF852, 0};
    // The data rate of 0 here and the key frame rate of 0 above are meant to suppress their lines,
    // which makes the line count below exact.
    SCDataRateSettings rate{0, 33, 0, 0};
    ASSERT_EQ(SCSetInfo(s.ci, kSCSpatialSettingsType, &spatial), kErrNone);
    ASSERT_EQ(SCSetInfo(s.ci, kSCTemporalSettingsType, &temporal), kErrNone);
    ASSERT_EQ(SCSetInfo(s.ci, kSCDataRateSettingsType, &rate), kErrNone);
    Handle text = nullptr;
    ASSERT_EQ(SCGetSettingsAsText(s.ci, &text), kErrNone);
    ASSERT_NE(text, nullptr);
    std::vector<std::string> lines = Lines(text);
    DisposeHandle(text);
    ASSERT_GE(lines.size(), 3u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The codec's name after it is not fixed; the next check asks only that there is one.
    EXPECT_EQ(lines[0].rfind("Compressor: ", 0), 0u);
    EXPECT_GT(lines[0].size(), std::string("Compressor: ").size());
    // The depth line comes only when the codec offers more than one depth.
    if (lines.size() == 4) {
        EXPECT_EQ(lines[1].rfind("Depth: ", 0), 0u);
        // With the depth line out of the way, the quality and frame rate lines have the same index
        // whether or not the codec offers several depths.
        lines.erase(lines.begin() + 1);
    }
    ASSERT_EQ(lines.size(), 3u);  // no key-frame line at 0, no data-rate line at 0
    EXPECT_EQ(lines[1], "Quality: Best");
    EXPECT_EQ(lines[2], "Frame rate: 29.97");

    temporal.frameRate = 0xF0000;
    temporal.keyFrameRate = 24;
    ASSERT_EQ(SCSetInfo(s.ci, kSCTemporalSettingsType, &temporal), kErrNone);
    ASSERT_EQ(SCGetSettingsAsText(s.ci, &text), kErrNone);
    const std::vector<std::string> again = Lines(text);
    DisposeHandle(text);
    ASSERT_GE(again.size(), 4u);
    // Counted from the end because the optional depth line, left in place this time, would shift
    // indexes counted from the front.
    EXPECT_EQ(again[again.size() - 2], "Frame rate: 15");
    EXPECT_EQ(again.back(), "Key frame every 24 frames");
}

TEST(StdSettingsText, SubstitutesTheFirstMarkAfterTheFirstCharacter) {
    const struct {
        const char* templ;
        const char* line;
    } cases[] = {{"Rate ^0 fps", "Rate 12 fps"}, {"^0 at ^0", "^0 at 12"}, {"none", "none"}, {"", ""}};
    // The search for "^0" skips the template's first character, so in "^0 at ^0" the first mark
    // stays and the second is replaced, and a mark is replaced once at most. Each call adds a
    // carriage return, even for an empty template.
    for (const auto& c : cases) {
        Str255 templ{}, value{};
        templ[0] = static_cast<uint8_t>(std::strlen(c.templ));
        std::memcpy(templ + 1, c.templ, templ[0]);
        value[0] = 2;
        std::memcpy(value + 1, "12", 2);
        Handle text = NewHandle(0);
        ASSERT_EQ(substituteAndAppend(templ, value, text), kErrNone);
        EXPECT_EQ(std::string(*text, static_cast<size_t>(GetHandleSize(text))), std::string(c.line) + "\r");
        DisposeHandle(text);
    }
}

// Makes a pixel map with just the two fields the defaults are asked to judge by. The others are
// zero from NewHandleClear, and there is no pixel memory behind it. A tableID of 0 means no colour
// table.
PixMapHandle PixMapOf(int16_t depth, int16_t tableID) {
    auto pm = reinterpret_cast<PixMapHandle>(NewHandleClear(sizeof(PixMap)));
    (*pm)->pixelSize = depth;
    (*pm)->pmTable = tableID ? GetCTable(tableID) : nullptr;
    return pm;
}

void DisposePixMapOf(PixMapHandle pm) {
    // The table is reached through the pixel map, so it has to go before the handle that holds it.
    if ((*pm)->pmTable) DisposeCTable((*pm)->pmTable);
    DisposeHandle(reinterpret_cast<Handle>(pm));
}

TEST(StdSettingsDefaults, PerPixelMap) {
    struct Case {
        const char* name;
        int16_t depth;  // 0: no pixel map
        int16_t table;
        int16_t motion;
        uint32_t pref;
        CodecType codec;
        int16_t storedDepth;
        Fixed frameRate;
        int32_t keyFrameRate;
    };
    // A grey pixel map is stored as 32 plus its depth: 8 bits give 40 and 1 bit gives 33. The
    // second and third cases differ only in bit 4 of the preference flags, which turns the frame
    // rate from 0xC0000 (12.0) into 0.
    const Case cases[] = {
        {"none, image", 0, 0, 0, 0x30, FourCC("jpeg"), 32, 0, 0},
        {"16-bit, motion", 16, 0, 1, 0x30, FourCC("rpza"), 16, 0xC0000, 24},
        {"16-bit, motion, rate 0 allowed", 16, 0, 1, 0x34, FourCC("rpza"), 16, 0, 24},
        {"8-bit grey, image", 8, 40, 0, 0x30, FourCC("jpeg"), 40, 0, 0},
        {"8-bit grey, motion", 8, 40, 1, 0x30, FourCC("smc "), 40, 0xC0000, 120},
        {"8-bit colour, image", 8, 8, 0, 0x30, FourCC("smc "), 8, 0, 0},
        {"4-bit colour, image", 4, 4, 0, 0x30, FourCC("smc "), 4, 0, 0},
        {"1-bit grey, motion", 1, 33, 1, 0x30, FourCC("rle "), 33, 0xC0000, 120},
        {"32-bit, image", 32, 0, 0, 0x30, FourCC("jpeg"), 32, 0, 0},
    };
    for (const Case& c : cases) {
        Instance s;
        uint32_t pref = c.pref;
        ASSERT_EQ(SCSetInfo(s.ci, kSCPreferenceFlagsType, &pref), kErrNone);
        // Image defaults remove the sequence items an earlier choice made.
        SCTemporalSettings old{1, 2, 3};
        ASSERT_EQ(SCSetInfo(s.ci, kSCTemporalSettingsType, &old), kErrNone);
        PixMapHandle pm = c.depth ? PixMapOf(c.depth, c.table) : nullptr;
        EXPECT_EQ(SCDefaultPixMapSettings(s.ci, pm, c.motion), kErrNone) << c.name;
        if (pm) DisposePixMapOf(pm);
        SCSpatialSettings spatial{};
        ASSERT_EQ(SCGetInfo(s.ci, kSCSpatialSettingsType, &spatial), kErrNone) << c.name;
        EXPECT_EQ(spatial.codecType, c.codec) << c.name;
        EXPECT_EQ(spatial.codec, nullptr) << c.name;
        EXPECT_EQ(spatial.depth, c.storedDepth) << c.name;
        EXPECT_GT(spatial.spatialQuality, 0u) << c.name;
        SCTemporalSettings temporal{};
        // The status is kept rather than checked at once, because an image case must find the
        // temporal item gone and a motion case must find it filled.
        const VYStatus t = static_cast<VYStatus>(SCGetInfo(s.ci, kSCTemporalSettingsType, &temporal));
        if (!c.motion) {
            EXPECT_EQ(t, kErrSCNoSettingsItem) << c.name;
            // The null destination makes this a question of whether the item exists, without
            // reading it.
            EXPECT_EQ(SCGetInfo(s.ci, kSCDataRateLimitsType, nullptr), kErrSCNoSettingsItem) << c.name;
            continue;
        }
        ASSERT_EQ(t, kErrNone) << c.name;
        EXPECT_EQ(temporal.frameRate, c.frameRate) << c.name;
        EXPECT_EQ(temporal.keyFrameRate, c.keyFrameRate) << c.name;
        SCDataRateSettings rate{};
        ASSERT_EQ(SCGetInfo(s.ci, kSCDataRateSettingsType, &rate), kErrNone) << c.name;
        EXPECT_EQ(rate.dataRate, 92160) << c.name;
        // The duration is in milliseconds and cut to a whole number: 1000 / 12 = 83.3 gives 83. A
        // frame rate of 0 gives 0, so there is no division by it.
        EXPECT_EQ(rate.frameDuration, c.frameRate ? 83 : 0) << c.name;
        EXPECT_EQ(rate.minSpatialQuality, 256u) << c.name;
        uint8_t bfra = 0;
        ASSERT_EQ(SCGetInfo(s.ci, kSCFrameReorderingType, &bfra), kErrNone) << c.name;
        EXPECT_EQ(bfra, 1) << c.name;
    }
}

TEST(StdSettingsDefaults, CodecDepthLists) {
    Instance s;
    struct Entry {
        int32_t depth;
        const char* name;
    };
    struct Case {
        uint32_t flags;
        bool specials;
        std::vector<Entry> entries;
    };
    // Each flag bit offers one depth, for instance 0x8 for 8, 0x20 for 32 and 0x400 for the grey
    // depth 40. "Best Depth" and the "-" separator, both of depth 0, come first when specials are
    // allowed and there is a choice: the list with 16 alone leaves them out. With a single colour
    // depth the names are the general "Color" and "Grayscale"; with several, each depth has its
    // own name.
    const Case cases[] = {
        {0x8 | 0x20 | 0x400,
         true,
         {{0, "Best Depth"}, {0, "-"}, {40, "256 Grays"}, {8, "256 Colors"}, {32, "Millions of Colors+"}}},
        {0x20 | 0x400, true, {{0, "Best Depth"}, {0, "-"}, {32, "Color"}, {40, "Grayscale"}}},
        {0x20 | 0x400, false, {{32, "Color"}, {40, "Grayscale"}}},
        {0x10, true, {{16, "Color"}}},
        {0x400, false, {{40, "Grayscale"}}},
        {0x80 | 0x800, true, {}},  // bits outside the mask count for nothing
        {0x1 | 0x2 | 0x40, false, {{1, "Black & White"}, {2, "4 Colors"}, {24, "Millions of Colors"}}},
    };
    for (const Case& c : cases) {
        SCCodecDepthList* list = nullptr;
        ASSERT_EQ(GetCodecDepthList(&list, c.flags, c.specials, s.ci), kErrNone);
        ASSERT_NE(list, nullptr);
        // The count must match before the loop, which indexes the list by the number of expected
        // entries. Flags that offer no depth still give a list, with a count of 0.
        ASSERT_EQ(list->count, static_cast<int32_t>(c.entries.size())) << std::hex << c.flags;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const int32_t depth = list->entries[i].depth;  // a packed record: read, not bound
            EXPECT_EQ(depth, c.entries[i].depth) << std::hex << c.flags << " entry " << i;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(list->entries[i].name + 1), list->entries[i].name[0]),
                      c.entries[i].name)
                << std::hex << c.flags << " entry " << i;
        }
        // The list belongs to the caller and is released with free, not with delete or a handle
        // call.
        std::free(list);
    }
}

}  // namespace
