// Image descriptions: ffmpeg-made descriptions read back against ffprobe, the extension and colour-table
// calls on built descriptions, hostile stored forms, and the 'idsc' properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/icm_support.h"
#include "tests/support/json_lite.h"

namespace {

using namespace vistrel::test;

constexpr OSType kIdsc = kImageDescriptionPropertyClass;

// Reads one property into a value of exactly its own size. On success it also checks that the call
// reported that many bytes; on failure the count is not looked at, and the status goes back for
// the caller to judge, since many callers expect an error.
template <class T>
VYStatus Get(ImageDescriptionHandle desc, OSType id, T* value) {
    ByteCount used = 0;
    const VYStatus err = ICMImageDescriptionGetProperty(desc, kIdsc, id, sizeof(T), value, &used);
    if (err == kErrNone) {
        EXPECT_EQ(used, sizeof(T));
    }
    return err;
}

// Passes the value as it lies in memory, in host order. Turning it into the stored big-endian form
// is left to the property call, and the round-trip test checks the bytes.
template <class T>
VYStatus Set(ImageDescriptionHandle desc, OSType id, const T& value) {
    return ICMImageDescriptionSetProperty(desc, kIdsc, id, sizeof(T), &value);
}

// 16.16 fixed point to double, which is exact: 0x00018000 gives 1.5.
double FromFixed(Fixed f) {
    return f / 65536.0;
}

// ISO/IEC 23001-8 code points of the colour names ffprobe prints.
int ColourCode(const std::string& name) {
    if (name == "bt709") return 1;
    if (name == "bt470m") return 4;
    if (name == "smpte170m") return 6;
    // A name outside the list records a failure and goes on with -1, so a new fixture with other
    // colours needs its code added above.
    ADD_FAILURE() << "no code for " << name;
    return -1;
}

// --- ffmpeg's descriptions ----------------------------------------------------------------------------

TEST(ImageDescriptionFixtures, TwoVuyPropertiesMatchFfprobe) {
    FixtureMovie m("2vuy.mov");
    ASSERT_NE(m.description, nullptr);
    // ffprobe's report serves as the independent reading; the values below are compared with its
    // first stream.
    const JsonValue stream = ReadJsonFile(IcmFixturePath("2vuy.probe.json"))["streams"][0];
    ImageDescriptionHandle d = m.description;

    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(d, &f), kErrNone);
    EXPECT_EQ(FourCCString(f.cType), stream["codec_tag_string"].asString());
    EXPECT_EQ(f.width, stream["width"].asInt());
    EXPECT_EQ(f.height, stream["height"].asInt());

    // The extensions, in order and with the sizes the prober read.
    const std::vector<uint8_t> listing = ReadFileBytes(IcmFixturePath("2vuy.extensions.txt"));
    std::istringstream listed(std::string(listing.begin(), listing.end()));
    // Zero asks for the first type. Each later call gets the type found before and moves on from
    // it, so this variable must keep its value between rounds.
    OSType type = 0;
    std::string name;
    size_t atomSize = 0;
    int extensions = 0;
    while (listed >> name >> atomSize) {
        SCOPED_TRACE(name);
        ASSERT_EQ(GetNextImageDescriptionExtensionType(d, &type), kErrNone);
        EXPECT_EQ(FourCCString(type), name);
        Handle ext = nullptr;
        ASSERT_EQ(GetImageDescriptionExtension(d, &ext, type, 1), kErrNone);
        // The listed size covers the whole atom with its 8-byte header, while the returned handle
        // holds the payload alone.
        EXPECT_EQ(static_cast<size_t>(GetHandleSize(ext)), atomSize - 8);
        DisposeHandle(ext);
        ++extensions;
    }
    // Guards the loop above: an empty listing would run it zero times and check nothing.
    EXPECT_EQ(extensions, 5);
    long count = 0;
    // Type 0 counts the extensions of all types.
    ASSERT_EQ(CountImageDescriptionExtensionType(d, 0, &count), kErrNone);
    EXPECT_EQ(count, extensions);

    ImageDescriptionFieldInfo fiel{};
    ASSERT_EQ(Get(d, FourCC("fiel"), &fiel), kErrNone);
    ASSERT_EQ(stream["field_order"].asString(), "tt");
    EXPECT_EQ(fiel.fieldCount, 2);
    EXPECT_EQ(fiel.fieldOrderings, 1);  // top field first

    ImageDescriptionPixelAspectRatio pasp{};
    ASSERT_EQ(Get(d, FourCC("pasp"), &pasp), kErrNone);
    // Joined as ffprobe prints a ratio, for example "10:11".
    EXPECT_EQ(std::to_string(pasp.hSpacing) + ":" + std::to_string(pasp.vSpacing),
              stream["sample_aspect_ratio"].asString());

    ImageDescriptionNCLCColor colour{};
    ASSERT_EQ(Get(d, FourCC("nclc"), &colour), kErrNone);
    EXPECT_EQ(colour.colorParamType, FourCC("nclc"));
    EXPECT_EQ(colour.primaries, ColourCode(stream["color_primaries"].asString()));
    EXPECT_EQ(colour.transferFunction, ColourCode(stream["color_transfer"].asString()));
    EXPECT_EQ(colour.matrix, ColourCode(stream["color_space"].asString()));

    // The transfer function is gamma 2.2, which ffmpeg also writes as the 'gama' extension.
    Fixed gamma = 0;
    ASSERT_EQ(Get(d, FourCC("gama"), &gamma), kErrNone);
    // 0x00023333 is 2 + 13107 / 65536, the 16.16 number nearest to 2.2.
    EXPECT_EQ(gamma, 0x00023333);

    // The clean aperture is the whole image; the apertures scale widths by the aspect ratio.
    ImageDescriptionCleanAperture clap{};
    ASSERT_EQ(Get(d, FourCC("clap"), &clap), kErrNone);
    // The clean aperture is stored as fractions, so the numerator has to be divided before it can
    // be compared with the width.
    EXPECT_EQ(static_cast<double>(clap.cleanApertureWidthN) / clap.cleanApertureWidthD, f.width);
    EXPECT_EQ(static_cast<double>(clap.cleanApertureHeightN) / clap.cleanApertureHeightD, f.height);
    const double aspect = 10.0 / 11.0;
    FixedPoint endi{}, prdi{}, cadi{};
    ASSERT_EQ(Get(d, FourCC("endi"), &endi), kErrNone);
    ASSERT_EQ(Get(d, FourCC("prdi"), &prdi), kErrNone);
    ASSERT_EQ(Get(d, FourCC("cadi"), &cadi), kErrNone);
    // The encoded size is left unscaled; only the production and clean aperture widths below take
    // the aspect ratio.
    EXPECT_EQ(FromFixed(endi.x), f.width);
    EXPECT_EQ(FromFixed(endi.y), f.height);
    // A width times 10 / 11 need not be an exact 16.16 number, so one unit in the last place is
    // allowed. Heights are not scaled and are compared exactly.
    EXPECT_NEAR(FromFixed(prdi.x), f.width * aspect, 1.0 / 65536);
    EXPECT_NEAR(FromFixed(cadi.x), f.width * aspect, 1.0 / 65536);
    EXPECT_EQ(FromFixed(cadi.y), f.height);
    Fixed disw = 0;
    ASSERT_EQ(Get(d, FourCC("disw"), &disw), kErrNone);
    EXPECT_EQ(disw, cadi.x);
}

TEST(ImageDescriptionFixtures, MediaHandlerAnswersImageDescriptionProperties) {
    FixtureMovie m("2vuy.mov");
    ComponentInstance handler = GetMediaHandler(m.media);
    ASSERT_NE(handler, nullptr);
    ImageDescriptionPixelAspectRatio pasp{};
    ByteCount used = 0;
    // The same property class is asked through the media handler, which answers for the
    // description of its media.
    ASSERT_EQ(VYGetComponentProperty(handler, kIdsc, FourCC("pasp"), sizeof pasp, &pasp, &used), kErrNone);
    EXPECT_EQ(pasp.hSpacing, 10u);
    EXPECT_EQ(pasp.vSpacing, 11u);
    UInt32 flags = 0;
    ASSERT_EQ(VYGetComponentPropertyInfo(handler, kIdsc, FourCC("pasp"), nullptr, nullptr, &flags), kErrNone);
    // Neither set flag may be present, in agreement with the refusal of the set call that follows.
    EXPECT_EQ(flags & (kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanSetLater), 0u);
    // Writing back the value just read is refused too, so the handler gives read access only.
    // Changing the property takes a call on the description itself.
    EXPECT_EQ(VYSetComponentProperty(handler, kIdsc, FourCC("pasp"), sizeof pasp, &pasp),
              kErrPropertyReadOnly);
    EXPECT_EQ(VYGetComponentProperty(handler, kIdsc, FourCC("widt"), sizeof pasp, &pasp, &used),
              kErrPropertyNotSupported);
}

TEST(ImageDescriptionFixtures, Pal8TableGivesFfmpegsArgbPixels) {
    FixtureMovie m("pal8.mov");
    const std::vector<uint8_t> argb = ReadFileBytes(IcmFixturePath("pal8.argb"));
    // One index byte in the sample stands for four ARGB bytes in the reference. The check also
    // keeps the indexing of argb in the loop within bounds.
    ASSERT_EQ(m.sample.size() * 4, argb.size());
    CTabHandle table = nullptr;
    ASSERT_EQ(GetImageDescriptionCTable(m.description, &table), kErrNone);
    ASSERT_NE(table, nullptr);
    // ctSize is the number of entries less one, so 255 means 256 entries and any byte of the
    // sample is a valid index.
    EXPECT_EQ((*table)->ctSize, 255);
    for (size_t p = 0; p < m.sample.size(); ++p) {
        const RGBColor& c = (*table)->ctTable[m.sample[p]].rgb;
        // Table colours have 16 bits a component, and the high byte is the 8-bit value: 0x8080
        // gives 0x80. The table holds no alpha, so the first byte is the constant 0xFF.
        const uint8_t want[4] = {0xFF, static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8),
                                 static_cast<uint8_t>(c.blue >> 8)};
        ASSERT_EQ(std::memcmp(want, &argb[4 * p], 4), 0) << "pixel " << p;
    }
    // The table travels: stored back into a fresh description, it reads back the same.
    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(m.description, &f), kErrNone);
    // The new description starts without an inline table (clutID -1) but with an extension, so
    // that storing the table has something behind it to move.
    Handle copy = HandleOf(
        DescriptionBytes({FourCC("raw "), f.width, f.height, 8, -1}, Atom(FourCC("pxfm"), {0, 0, 0, 8})));
    ASSERT_EQ(SetImageDescriptionCTable(copy, table), kErrNone);
    CTabHandle back = nullptr;
    ASSERT_EQ(GetImageDescriptionCTable(copy, &back), kErrNone);
    ASSERT_EQ((*back)->ctSize, (*table)->ctSize);
    // Compares whole entries, the value field as well as the colour.
    for (int i = 0; i <= 255; ++i)
        EXPECT_EQ(std::memcmp(&(*back)->ctTable[i], &(*table)->ctTable[i], sizeof(ColorSpec)), 0) << i;
    Handle pxfm = nullptr;  // the extension after the inserted table is still found
    EXPECT_EQ(GetImageDescriptionExtension(copy, &pxfm, FourCC("pxfm"), 1), kErrNone);
    DisposeHandle(pxfm);
    DisposeCTable(back);
    DisposeCTable(table);
    DisposeHandle(copy);
}

// --- Extensions and colour tables ---------------------------------------------------------------------

TEST(ImageDescriptionExtensions, AddCountGetRemoveByTypeAndIndex) {
    Handle d = HandleOf(DescriptionBytes({FourCC("raw "), 8, 8, 32}));
    const size_t before = static_cast<size_t>(GetHandleSize(d));
    // Payloads of three, one and no bytes. The empty one checks that an extension of a bare header
    // is accepted.
    Handle a = HandleOf({1, 2, 3}), b = HandleOf({4}), c = HandleOf({});
    ASSERT_EQ(AddImageDescriptionExtension(d, a, FourCC("aaaa")), kErrNone);
    ASSERT_EQ(AddImageDescriptionExtension(d, b, FourCC("bbbb")), kErrNone);
    ASSERT_EQ(AddImageDescriptionExtension(d, c, FourCC("aaaa")), kErrNone);
    // Each atom costs 8 header bytes plus its payload, with no padding: 3 + 8, 1 + 8 and 0 + 8.
    EXPECT_EQ(static_cast<size_t>(GetHandleSize(d)), before + 11 + 9 + 8);
    EXPECT_EQ(LoadBE32(*d), GetHandleSize(d));  // the declared size follows

    struct Case {
        OSType type;
        long index;
        VYStatus err;
        std::vector<uint8_t> data;
    };
    // Indexes start at 1 and count within the type asked for. The list is aaaa, bbbb, aaaa, so
    // 'aaaa' 2 is the third atom, while type 0 with index 2 is 'bbbb'. Index 0 is answered as not
    // found.
    const Case cases[] = {
        {FourCC("aaaa"), 1, kErrNone, {1, 2, 3}},     {FourCC("aaaa"), 2, kErrNone, {}},
        {FourCC("bbbb"), 1, kErrNone, {4}},           {0, 2, kErrNone, {4}},  // type 0: any type, in order
        {FourCC("aaaa"), 3, kErrAtomNotFound, {}}, {FourCC("aaaa"), 0, kErrAtomNotFound, {}},
        {FourCC("zzzz"), 1, kErrAtomNotFound, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(FourCCString(k.type) + " " + std::to_string(k.index));
        // Starts as a non-null junk value, so the null check on the failing cases proves that the
        // call itself cleared it.
        Handle ext = reinterpret_cast<Handle>(1);
        EXPECT_EQ(GetImageDescriptionExtension(d, &ext, k.type, k.index), k.err);
        if (k.err != kErrNone) {
            EXPECT_EQ(ext, nullptr);
            continue;
        }
        ASSERT_EQ(static_cast<size_t>(GetHandleSize(ext)), k.data.size());
        if (!k.data.empty()) {
            EXPECT_EQ(std::memcmp(*ext, k.data.data(), k.data.size()), 0);
        }
        DisposeHandle(ext);
    }
    long count = 0;
    EXPECT_EQ(CountImageDescriptionExtensionType(d, FourCC("aaaa"), &count), kErrNone);
    EXPECT_EQ(count, 2);
    // The walk reports each type once. With aaaa, bbbb, aaaa stored it gives 'aaaa', then 'bbbb',
    // then 0 for the end; the second 'aaaa' is not reported again.
    OSType next = 0;
    ASSERT_EQ(GetNextImageDescriptionExtensionType(d, &next), kErrNone);
    EXPECT_EQ(next, FourCC("aaaa"));
    ASSERT_EQ(GetNextImageDescriptionExtensionType(d, &next), kErrNone);
    EXPECT_EQ(next, FourCC("bbbb"));
    ASSERT_EQ(GetNextImageDescriptionExtensionType(d, &next), kErrNone);
    EXPECT_EQ(next, 0u);

    ASSERT_EQ(RemoveImageDescriptionExtension(d, FourCC("aaaa"), 1), kErrNone);
    // One 'aaaa' is left after the removal, so the old index 2 no longer exists. A loop that
    // removes all atoms of a type must therefore keep asking for index 1.
    EXPECT_EQ(RemoveImageDescriptionExtension(d, FourCC("aaaa"), 2), kErrAtomNotFound);
    Handle ext = nullptr;
    ASSERT_EQ(GetImageDescriptionExtension(d, &ext, FourCC("aaaa"), 1), kErrNone);
    EXPECT_EQ(GetHandleSize(ext), 0);  // the second one moved up
    DisposeHandle(ext);
    EXPECT_EQ(LoadBE32(*d), GetHandleSize(d));
    for (Handle h : {a, b, c, d})
        DisposeHandle(h);
}

// A list closed by a 32-bit zero takes a new atom before the zero: the walk stops at a tail too short for
// a header, so an atom behind it would be read from the zero and the whole description refused.
TEST(ImageDescriptionExtensions, AddGoesBeforeAZeroTerminator) {
    const std::vector<uint8_t> zero = {0, 0, 0, 0};
    // Eight bytes of header and eight for the entry. All zeros is a valid table here, because a
    // ctSize of 0 means one entry.
    std::vector<uint8_t> table(8 + 8, 0);  // an inline table of one entry
    std::vector<uint8_t> tableAtomZero = table;
    // Appends in stored order: table first, then the atom, then the zero that closes the list.
    for (const std::vector<uint8_t>& part : {Atom(FourCC("aaaa"), {1, 2}), zero})
        tableAtomZero.insert(tableAtomZero.end(), part.begin(), part.end());
    std::vector<uint8_t> atomZero = Atom(FourCC("aaaa"), {1, 2});
    atomZero.insert(atomZero.end(), zero.begin(), zero.end());
    struct Case {
        const char* what;
        int16_t depth, clutID;
        std::vector<uint8_t> tail;
        long before;      // extensions already there
        size_t keptTail;  // bytes that stay after the new atom
    };
    const Case cases[] = {
        {"no terminator", 32, -1, {}, 0, 0},
        {"terminator alone", 32, -1, zero, 0, 4},
        {"terminator after an atom", 32, -1, atomZero, 1, 4},
        {"terminator after an inline table and an atom", 8, 0, tableAtomZero, 1, 4},
    };
    // Each case adds the same three-byte extension and then looks at the raw bytes as well as the
    // answers of the calls.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle d = HandleOf(DescriptionBytes({FourCC("raw "), 4, 4, c.depth, c.clutID}, c.tail));
        // Checks the starting form first, so that a refusal later can be laid to the add and not
        // to the way the case was built.
        ASSERT_EQ(ImageDescriptionValidate(d), kErrNone);
        const Size before = GetHandleSize(d);
        Handle add = HandleOf({7, 8, 9});
        ASSERT_EQ(AddImageDescriptionExtension(d, add, FourCC("xtra")), kErrNone);
        EXPECT_EQ(ImageDescriptionValidate(d), kErrNone);
        EXPECT_EQ(GetHandleSize(d), before + 11);
        EXPECT_EQ(LoadBE32(*d), GetHandleSize(d));
        const auto* bytes = reinterpret_cast<const uint8_t*>(*d);
        const size_t end = static_cast<size_t>(GetHandleSize(d));
        // The new atom must lie directly before the kept tail. With a terminator alone the
        // description grows from 90 to 101 bytes, and 101 - 4 - 11 = 86 is the end of the fixed
        // part. Without one, keptTail is 0 and the atom is the last thing stored.
        EXPECT_EQ(LoadBE32(bytes + end - c.keptTail - 11), 11u);
        EXPECT_EQ(LoadBE32(bytes + end - c.keptTail - 11 + 4), FourCC("xtra"));
        EXPECT_TRUE(std::all_of(bytes + end - c.keptTail, bytes + end, [](uint8_t b) { return b == 0; }));
        Handle got = nullptr;
        ASSERT_EQ(GetImageDescriptionExtension(d, &got, FourCC("xtra"), 1), kErrNone);
        ASSERT_EQ(GetHandleSize(got), 3);
        EXPECT_EQ(std::memcmp(*got, "\x07\x08\x09", 3), 0);
        long count = 0;
        EXPECT_EQ(CountImageDescriptionExtensionType(d, 0, &count), kErrNone);
        // The terminator is not counted as an extension, before or after the add.
        EXPECT_EQ(count, c.before + 1);
        CTabHandle t = nullptr;  // an inline table in front is left as it was
        EXPECT_EQ(GetImageDescriptionCTable(d, &t), kErrNone);
        // A clutID of 0 marks an inline table. Its one zero-filled entry must still read back as
        // ctSize 0.
        if (c.clutID == 0) {
            EXPECT_EQ((*t)->ctSize, 0);
        }
        DisposeCTable(t);
        for (Handle h : {got, add, d})
            DisposeHandle(h);
    }
}

TEST(ImageDescriptionExtensions, ColourTablesInlineStandardAndEmpty) {
    struct Case {
        const char* what;
        int16_t depth, clutID;
        int32_t seed;  // the table's seed (-1: any fresh one)
        int entries;
    };
    // The seed shows which table was picked. ID 40 wins over depth 8 and gives seed 40, while the
    // unknown ID 77 at depth 4 ends at seed 4 with 16 entries.
    const Case cases[] = {
        {"standard 8-bit by depth", 8, -1, 8, 256},
        {"standard grey by ID", 8, 40, 40, 256},
        {"4-bit grey", 36, -1, 36, 16},
        {"unknown ID falls back to the depth", 4, 77, 4, 16},
        {"direct depth", 32, -1, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle d = HandleOf(DescriptionBytes({FourCC("raw "), 4, 4, c.depth, c.clutID}));
        CTabHandle t = nullptr;
        ASSERT_EQ(GetImageDescriptionCTable(d, &t), kErrNone);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ((*t)->ctSeed, c.seed);
        // A direct depth still yields a table and not null, but an empty one: its ctSize is -1, so
        // the sum is 0.
        EXPECT_EQ((*t)->ctSize + 1, c.entries);
        DisposeCTable(t);
        DisposeHandle(d);
    }
    // Removing an inline table names no table again; a direct depth cannot take one.
    RGBColor colours[2] = {{0xFFFF, 0, 0}, {0, 0, 0xFFFF}};
    CTabHandle two = NewColorTable(colours, 2);
    // The extension is there from the start, so both storing and removing the table have to shift
    // it.
    Handle d = HandleOf(DescriptionBytes({FourCC("raw "), 4, 4, 1}, Atom(FourCC("xtra"), {9})));
    ASSERT_EQ(SetImageDescriptionCTable(d, two), kErrNone);
    // Storing a table also sets the clutID to 0, the value that tells readers an inline table
    // follows the fixed part.
    EXPECT_EQ(LoadBES16(*d + kIDClutID), 0);
    // 86 bytes of fixed part, 8 of table header, two entries of 8 and the 9-byte extension.
    EXPECT_EQ(GetHandleSize(d), 86 + 8 + 16 + 9);
    // A null table means removal: the 24 table bytes go and the clutID returns to -1.
    ASSERT_EQ(SetImageDescriptionCTable(d, nullptr), kErrNone);
    EXPECT_EQ(LoadBES16(*d + kIDClutID), -1);
    EXPECT_EQ(GetHandleSize(d), 86 + 9);
    Handle x = nullptr;
    EXPECT_EQ(GetImageDescriptionExtension(d, &x, FourCC("xtra"), 1), kErrNone);
    DisposeHandle(x);
    Handle direct = HandleOf(DescriptionBytes({FourCC("raw "), 4, 4, 32}));
    // A depth of 32 holds colours directly, so a table is refused.
    EXPECT_EQ(SetImageDescriptionCTable(direct, two), kErrParam);
    DisposeCTable(two);
    DisposeHandle(d);
    DisposeHandle(direct);
}

// A malformed description is refused by every call with kErrParam, and nothing outside it is read (the
// sanitizer build checks that).
TEST(ImageDescriptionExtensions, HostileStoredFormsAreRefused) {
    // Takes the bytes by value, so plain is left as it was and can be used for several cases. Only
    // the declared size at the start changes, not the real length.
    auto withSize = [](std::vector<uint8_t> b, uint32_t size) {
        StoreBE32(b.data(), size);
        return b;
    };
    // The atom has 8 real bytes whatever size it declares. A size of 9 thus reaches one byte past
    // the end.
    auto atomOfSize = [](uint32_t size) {
        std::vector<uint8_t> a(8, 0);
        StoreBE32(a.data(), size);
        StoreBE32(a.data() + 4, FourCC("evil"));
        return a;
    };
    // Exactly the 86-byte fixed part, which makes 85 and 87 the nearest wrong sizes on either
    // side.
    const std::vector<uint8_t> plain = DescriptionBytes({FourCC("raw "), 4, 4, 32});
    std::vector<uint8_t> inlineHeader(8, 0);
    StoreBES16(inlineHeader.data() + 6, 255);  // 256 entries that are not there
    std::vector<uint8_t> negative(8, 0);
    // The entry count is ctSize + 1, so -5 would mean -4 entries. It must be caught before it is
    // used as a length.
    StoreBES16(negative.data() + 6, -5);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Extension sizes below 8 cannot hold their own header, and a walk that trusted 0 would not
    // move forward. The huge sizes would wrap if added to an offset in 32 bits, so they have to be
    // compared with the bytes left.
    const Case cases[] = {
        {"shorter than the fixed part", std::vector<uint8_t>(40, 0)},
        {"declared size past the handle", withSize(plain, 87)},
        {"declared size below the fixed part", withSize(plain, 85)},
        {"declared size huge", withSize(plain, 0xFFFFFFF0u)},
        {"extension size 0", DescriptionBytes({FourCC("raw "), 4, 4, 32}, atomOfSize(0))},
        {"extension size 1", DescriptionBytes({FourCC("raw "), 4, 4, 32}, atomOfSize(1))},
        {"extension size 7", DescriptionBytes({FourCC("raw "), 4, 4, 32}, atomOfSize(7))},
        {"extension size huge", DescriptionBytes({FourCC("raw "), 4, 4, 32}, atomOfSize(0xFFFFFFFFu))},
        {"extension past the declared size", DescriptionBytes({FourCC("raw "), 4, 4, 32}, atomOfSize(9))},
        {"inline table past the end", DescriptionBytes({FourCC("raw "), 4, 4, 8, 0}, inlineHeader)},
        {"inline table header cut", DescriptionBytes({FourCC("raw "), 4, 4, 8, 0}, {0, 0, 0})},
        {"inline table of negative size", DescriptionBytes({FourCC("raw "), 4, 4, 8, 0}, negative)},
    };
    // The calls share one handle within a case, so each of them, the changing ones included, must
    // refuse without altering it for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle d = HandleOf(c.bytes);
        Handle ext = nullptr, add = HandleOf({1});
        long count = 0;
        OSType type = 0;
        CTabHandle t = nullptr;
        ImageDescriptionFields f{};
        EXPECT_EQ(ImageDescriptionValidate(d), kErrParam);
        EXPECT_EQ(GetImageDescriptionFields(d, &f), kErrParam);
        EXPECT_EQ(GetImageDescriptionExtension(d, &ext, 0, 1), kErrParam);
        EXPECT_EQ(AddImageDescriptionExtension(d, add, FourCC("good")), kErrParam);
        EXPECT_EQ(RemoveImageDescriptionExtension(d, 0, 1), kErrParam);
        EXPECT_EQ(CountImageDescriptionExtensionType(d, 0, &count), kErrParam);
        EXPECT_EQ(GetNextImageDescriptionExtensionType(d, &type), kErrParam);
        EXPECT_EQ(GetImageDescriptionCTable(d, &t), kErrParam);
        // Removing a table is refused as well, though no new data comes in: the old table's extent
        // cannot be known in a malformed description.
        EXPECT_EQ(SetImageDescriptionCTable(d, nullptr), kErrParam);
        FixedPoint dims{};
        // The property calls refuse the same forms, a derived value such as 'endi' no less than a
        // stored one.
        EXPECT_EQ(Get(d, FourCC("endi"), &dims), kErrParam);
        EXPECT_EQ(Set(d, FourCC("gama"), Fixed{0x10000}), kErrParam);
        EXPECT_EQ(static_cast<size_t>(GetHandleSize(d)), c.bytes.size());  // untouched
        DisposeHandle(add);
        DisposeHandle(d);
    }
    // A tail too short for an atom header (a 32-bit 0 some writers end with) is not an extension.
    std::vector<uint8_t> tail = DescriptionBytes({FourCC("raw "), 4, 4, 32}, {0, 0, 0, 0});
    Handle d = HandleOf(tail);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    long count = -1;
    EXPECT_EQ(CountImageDescriptionExtensionType(d, 0, &count), kErrNone);
    EXPECT_EQ(count, 0);
    DisposeHandle(d);
    // A null handle gets the same status as a malformed description.
    EXPECT_EQ(ImageDescriptionValidate(nullptr), kErrParam);
}

// --- Properties ---------------------------------------------------------------------------------------

TEST(ImageDescriptionProperties, StoredPropertiesRoundTripAsTheirExtensions) {
    Handle d = HandleOf(DescriptionBytes({FourCC("2vuy"), 720, 486, 24}));
    const ImageDescriptionFieldInfo fiel{2, 14};
    const ImageDescriptionPixelAspectRatio pasp{40, 33};
    // Pairs of numerator and denominator: width 704, height 480, horizontal offset -2 and vertical
    // offset 3 / 2. The offsets move the aperture's centre from the centre of the image.
    const ImageDescriptionCleanAperture clap{704, 1, 480, 1, -2, 1, 3, 2};
    const ImageDescriptionNCLCColor nclc{FourCC("nclc"), 6, 1, 6};
    ASSERT_EQ(Set(d, FourCC("fiel"), fiel), kErrNone);
    ASSERT_EQ(Set(d, FourCC("pasp"), pasp), kErrNone);
    ASSERT_EQ(Set(d, FourCC("clap"), clap), kErrNone);
    ASSERT_EQ(Set(d, FourCC("nclc"), nclc), kErrNone);
    // 0x1CCCC is just under 1.8 in 16.16 fixed point.
    ASSERT_EQ(Set(d, FourCC("gama"), Fixed{0x1CCCC}), kErrNone);
    ASSERT_EQ(Set(d, FourCC("rowb"), int32_t{1440}), kErrNone);
    ASSERT_EQ(Set(d, FourCC("pasp"), ImageDescriptionPixelAspectRatio{10, 11}), kErrNone);  // replaces

    // Stored big-endian under their extension types; 'nclc' lives in 'colr'.
    struct Stored {
        OSType type;
        std::vector<uint8_t> bytes;
    };
    // Worked by hand: 704 is 0x02C0, 480 is 0x01E0, 1440 is 0x05A0, and the offset -2 is stored in
    // two's complement as 0xFFFFFFFE. The pixel ratio is the second one set, 10 to 11.
    const Stored stored[] = {
        {FourCC("fiel"), {2, 14}},
        {FourCC("pasp"), {0, 0, 0, 10, 0, 0, 0, 11}},
        {FourCC("clap"), {0,    0,    2,    0xC0, 0, 0, 0, 1, 0, 0, 1, 0xE0, 0, 0, 0, 1,
                          0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 1, 0, 0, 0, 3,    0, 0, 0, 2}},
        {FourCC("colr"), {'n', 'c', 'l', 'c', 0, 6, 0, 1, 0, 6}},
        {FourCC("gama"), {0, 1, 0xCC, 0xCC}},
        {FourCC("rowb"), {0, 0, 0x05, 0xA0}},
    };
    for (const Stored& s : stored) {
        SCOPED_TRACE(FourCCString(s.type));
        long count = 0;
        ASSERT_EQ(CountImageDescriptionExtensionType(d, s.type, &count), kErrNone);
        // 'pasp' was set twice, so a count of 1 shows that setting replaces the extension and does
        // not add another.
        EXPECT_EQ(count, 1);
        Handle ext = nullptr;
        ASSERT_EQ(GetImageDescriptionExtension(d, &ext, s.type, 1), kErrNone);
        ASSERT_EQ(static_cast<size_t>(GetHandleSize(ext)), s.bytes.size());
        EXPECT_EQ(std::memcmp(*ext, s.bytes.data(), s.bytes.size()), 0);
        DisposeHandle(ext);
    }
    ImageDescriptionNCLCColor readColour{};
    ASSERT_EQ(Get(d, FourCC("nclc"), &readColour), kErrNone);
    // Comparing all bytes checks that the value is turned back to host order on reading, the type
    // code included.
    EXPECT_EQ(std::memcmp(&readColour, &nclc, sizeof nclc), 0);
    ImageDescriptionCleanAperture readClap{};
    ASSERT_EQ(Get(d, FourCC("clap"), &readClap), kErrNone);
    EXPECT_EQ(std::memcmp(&readClap, &clap, sizeof clap), 0);

    // Derived from them: a 704 x 480 aperture at (8 - 2, 3 + 1.5) in the 720 x 486 frame.
    FixedRect cacr{};
    ASSERT_EQ(Get(d, FourCC("cacr"), &cacr), kErrNone);
    // Centred, the aperture would start at (720 - 704) / 2 = 8 and (486 - 480) / 2 = 3. The
    // offsets make that 6 and 4.5, and adding 704 and 480 gives the right and bottom edges of 710
    // and 484.5.
    EXPECT_EQ(FromFixed(cacr.left), 6.0);
    EXPECT_EQ(FromFixed(cacr.top), 4.5);
    EXPECT_EQ(FromFixed(cacr.right), 710.0);
    EXPECT_EQ(FromFixed(cacr.bottom), 484.5);
    FixedPoint cadi{};
    ASSERT_EQ(Get(d, FourCC("cadi"), &cadi), kErrNone);
    EXPECT_EQ(cadi.x, FixRatio(640, 1));  // 704 x 10 / 11
    MatrixRecord camx{};
    ASSERT_EQ(Get(d, FourCC("camx"), &camx), kErrNone);
    // The matrix takes encoded positions to clean aperture ones, so the aperture's top left corner
    // must land on the origin. The point is transformed in place, and two 16.16 units of rounding
    // are allowed.
    FixedPoint corner{cacr.left, cacr.top};
    ASSERT_EQ(TransformFixedPoints(&camx, &corner, 1), kErrNone);
    EXPECT_NEAR(FromFixed(corner.x), 0.0, 2.0 / 65536);
    EXPECT_NEAR(FromFixed(corner.y), 0.0, 2.0 / 65536);
    DisposeHandle(d);
}

TEST(ImageDescriptionProperties, AbsentDerivedDVCPROHDAndRefused) {
    Handle plain = HandleOf(DescriptionBytes({FourCC("avc1"), 1920, 1080, 24}));
    ImageDescriptionPixelAspectRatio pasp{};
    ImageDescriptionFieldInfo fiel{};
    Fixed gamma = 0;
    // An absent extension is reported as an unsupported property, not filled in with a default.
    // Values derived from it can still be read, as 'prdi' shows below.
    EXPECT_EQ(Get(plain, FourCC("pasp"), &pasp), kErrPropertyNotSupported);
    EXPECT_EQ(Get(plain, FourCC("fiel"), &fiel), kErrPropertyNotSupported);
    EXPECT_EQ(Get(plain, FourCC("gama"), &gamma), kErrPropertyNotSupported);
    FixedPoint prdi{};
    ASSERT_EQ(Get(plain, FourCC("prdi"), &prdi), kErrNone);  // square pixels without 'pasp'
    EXPECT_EQ(prdi.x, FixRatio(1920, 1));

    // DVCPRO HD without 'pasp' and 'clap': the values the host computes from codec type and size.
    struct Case {
        OSType type;
        int16_t width, height;
        uint32_t h, v;
    };
    // Each ratio widens the stored frame to its full width: 1440 * 4 / 3 and 1280 * 3 / 2 are
    // 1920, and 960 * 4 / 3 is 1280.
    const Case cases[] = {
        {FourCC("dvh5"), 1440, 1080, 4, 3},
        {FourCC("dvh6"), 1280, 1080, 3, 2},
        {FourCC("dvhp"), 960, 720, 4, 3},
        {FourCC("dvhq"), 960, 720, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FourCCString(c.type));
        Handle d = HandleOf(DescriptionBytes({c.type, c.width, c.height, 24}));
        OSType type = 0;
        ByteCount size = 0;
        // The property info must report the computed value too, with the size of two 32-bit
        // numbers, although no extension is stored yet.
        ASSERT_EQ(ICMImageDescriptionGetPropertyInfo(d, kIdsc, FourCC("pasp"), &type, &size, nullptr), kErrNone);
        EXPECT_EQ(size, 8u);
        ASSERT_EQ(Get(d, FourCC("pasp"), &pasp), kErrNone);
        EXPECT_EQ(pasp.hSpacing, c.h);
        EXPECT_EQ(pasp.vSpacing, c.v);
        ImageDescriptionCleanAperture clap{};
        ASSERT_EQ(Get(d, FourCC("clap"), &clap), kErrNone);
        // With no 'clap' stored, the computed aperture is the whole encoded frame.
        EXPECT_EQ(clap.cleanApertureWidthN, static_cast<uint32_t>(c.width));
        EXPECT_EQ(clap.cleanApertureHeightN, static_cast<uint32_t>(c.height));
        // Setting the computed value back stores it as the description's own extension.
        ASSERT_EQ(Set(d, FourCC("pasp"), pasp), kErrNone);
        // The description was built without extensions, so the one counted here came from the set
        // call.
        long count = 0;
        ASSERT_EQ(CountImageDescriptionExtensionType(d, FourCC("pasp"), &count), kErrNone);
        EXPECT_EQ(count, 1);
        Fixed shown = 0;
        ASSERT_EQ(Get(d, FourCC("pdsw"), &shown), kErrNone);
        // The display width follows from the ratio: 1920 for the two 1080-line types and 1280 for
        // the 720-line ones.
        EXPECT_EQ(shown, FixRatio(c.height == 1080 ? 1920 : 1280, 1));
        DisposeHandle(d);
    }

    uint8_t buffer[64] = {};
    // 8 bytes is the right size for 'cadi', so the refusal comes from the property being derived
    // and not from the length.
    EXPECT_EQ(ICMImageDescriptionSetProperty(plain, kIdsc, FourCC("cadi"), 8, buffer), kErrPropertyReadOnly);
    // 'pasp' takes two 32-bit numbers, 8 bytes in all, so 4 is refused as a wrong size.
    EXPECT_EQ(ICMImageDescriptionSetProperty(plain, kIdsc, FourCC("pasp"), 4, buffer),
              kErrPropertySizeMismatch);
    EXPECT_EQ(ICMImageDescriptionGetProperty(plain, kIdsc, FourCC("cadi"), 4, buffer, nullptr),
              kErrPropertySizeMismatch);
    // The buffer is large enough here, so the status speaks of the unknown ID alone.
    EXPECT_EQ(ICMImageDescriptionGetProperty(plain, kIdsc, FourCC("widt"), 64, buffer, nullptr),
              kErrPropertyNotSupported);
    // The class is checked as well as the ID: 'pasp' under another class is not supported.
    EXPECT_EQ(ICMImageDescriptionGetProperty(plain, FourCC("vide"), FourCC("pasp"), 64, buffer, nullptr),
              kErrPropertyNotSupported);
    UInt32 flags = 0;
    // The type and size pointers may be null when only the flags are wanted.
    ASSERT_EQ(ICMImageDescriptionGetPropertyInfo(plain, kIdsc, FourCC("endi"), nullptr, nullptr, &flags),
              kErrNone);
    EXPECT_EQ(flags & (kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanSetLater), 0u);
    DisposeHandle(plain);
}

// Sides are unsigned 16-bit counts; one above 32767 starts at -32768 so that it fits the plane.
TEST(ImageDescriptionBounds, SidesUpTo65535FitThePlane) {
    // With 32768 the end cannot be 32768, which is beyond a signed 16-bit coordinate, so the range
    // is -32768 to 0. The largest side, 65535, then ends at -32768 + 65535 = 32767.
    const struct {
        uint16_t side;
        int16_t start, end;
    } cases[] = {{1, 0, 1}, {32767, 0, 32767}, {32768, -32768, 0}, {65535, -32768, 32767}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        ImageDescriptionFields f{};
        // The field is signed, so 65535 is held as -1. The bounds call has to read it as unsigned
        // again to get the expected edges.
        f.width = static_cast<int16_t>(c.side);
        f.height = 7;
        const Rect r = VYImageDescriptionBounds(f);
        EXPECT_EQ(r.left, c.start);
        EXPECT_EQ(r.right, c.end);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.bottom, 7);
        // The height follows the same rule as the width, so a tall image starts at -32768 from the
        // top.
        f.height = f.width;
        EXPECT_EQ(VYImageDescriptionBounds(f).top, c.start);
    }
}

}  // namespace
