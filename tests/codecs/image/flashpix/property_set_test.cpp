// Property sets and values: a property-set stream written by make_fixtures.py into a compound file, every
// property read back as olefile reads the types it knows (integers, Booleans, strings, wide strings, BLOBs,
// FILETIMEs, class identifiers) and as the script's own table says for the rest (singles, doubles, vectors,
// variants, clipboard data); the bytes each reader consumes; Init's checks; the storage handle's mode retry;
// the FPX value types' conversions, copies and releases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/compound_files.h"
#include "codecs/image/flashpix/fpx_property_set.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "tests/codecs/image/flashpix/flashpix_fixtures.h"

namespace {
using namespace flashpix_test;

// One "prop" row of the report. The first four fields, joined by two spaces, must equal a line of
// the dump; source is only quoted in a failure message.
struct PropLine {
    std::string id, type, size, text, source;
};

// Splits each row at its tabs and keeps "prop" rows of exactly eight fields and a "format" row of
// four; other rows are skipped. std::getline yields no field for an empty last column, so a row
// whose eighth column is empty counts seven fields and is dropped. A report that cannot be opened
// gives an empty list and leaves *format alone.
std::vector<PropLine> ReportedProperties(std::string* format) {
    std::vector<PropLine> out;
    std::ifstream in(TestDataPath("/flashpix/olefile_report.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) f.push_back(field);
        if (f[0] == "prop" && f.size() == 8) out.push_back({f[3], f[4], f[5], f[6], f[7]});
        if (f[0] == "format" && f.size() == 4) *format = f[3];
    }
    return out;
}

TEST(PropertySet, EveryValueAsOlefileAndTheScriptRead) {
    const std::vector<uint8_t> bytes = ReadFixture("props.cf");
    std::string format;
    const std::vector<PropLine> want = ReportedProperties(&format);
    // An unreadable report gives an empty list, and the loop over it below would then compare no
    // property at all.
    ASSERT_GE(want.size(), 30u);
    // "Again" is a separate literal because a hex escape takes every hex digit that follows: in
    // "\x05Again" the A would become part of the escape. The V of "\x05Values" is no hex digit, so
    // that name needs no split.
    for (const char* path : {"\x05Values", "Store/\x05" "Again"}) {
        std::string dump, why;
        ASSERT_EQ(VistrelDumpPropertySet(bytes.data(), bytes.size(), path, false, &dump, &why), kErrNone) << why;
        std::stringstream lines(dump);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "format " + format);
        // Dump and report are walked in step, so their order matters too. A dump that ends early
        // stops the test at the first property without a line.
        for (const PropLine& p : want) {
            ASSERT_TRUE(std::getline(lines, line)) << p.id;
            EXPECT_EQ(line, p.id + "  " + p.type + "  " + p.size + "  " + p.text) << "property " << p.id << " ("
                                                                                   << p.source << ")";
        }
        EXPECT_FALSE(std::getline(lines, line)) << "an ID listed twice is answered once: " << line;
    }
}

// Opens the "\x05Values" stream of a compound file held in memory. set stays null when the file or
// the stream does not open, so tests check it before use. The destructor deletes the set before
// the file member is destroyed, so the storage its stream came from is still there.
struct OpenedSet {
    OpenedFile file;
    TFPX_OLEPropertySet* set = nullptr;
    explicit OpenedSet(std::vector<uint8_t> bytes) : file(std::move(bytes)) {
        if (file.status) return;
        TMS_OLEStream* s = nullptr;
        if (file.root->OpenStream("\x05Values", nullptr, 16, 0, &s) == 0) set = new TFPX_OLEPropertySet(s);
    }
    ~OpenedSet() { delete set; }
    // Turns an ID into the stream position of its value. Table offsets count from the section, so
    // with a section at 48 and an offset of 100 the type word is at 148 and the value at 152. The
    // first entry with the ID wins; an unknown ID gives 0, the start of the stream. The table is
    // taken as it stands, so Init is run first.
    UInt32 ValueAt(UInt32 id) const {
        for (const auto& e : set->GetTable()) {
            if (e.id == id) return set->GetSectionPosition() + e.offset + 4;  // past the type word
        }
        return 0;
    }
};

// The bytes each reader consumes: a VT_I2 four, strings padded to 4 (5 bytes: 3 more; 8: none; 3 wide units:
// 2 more), a string of 2000 read as 1024 with the rest left, a vector of three VT_I2 4 + 6 and no padding.
TEST(PropertySet, BytesEachReaderConsumes) {
    OpenedSet s(ReadFixture("props.cf"));
    ASSERT_NE(s.set, nullptr);
    ASSERT_TRUE(s.set->Init());
    TMS_OLEStream* raw = s.set->GetStream();
    // Seeks through the set but takes the position from the stream beneath it, so the differences
    // computed below are the bytes a reader really moved on, whatever it returns.
    auto at = [&](UInt32 id) {
        EXPECT_TRUE(s.set->Seek(s.ValueAt(id)));
        return raw->GetPosition();
    };
    SInt16 i2 = 0;
    UInt32 from = at(2);
    EXPECT_EQ(s.set->ReadVT_I2(&i2), 2u);
    EXPECT_EQ(i2, -1234);
    EXPECT_EQ(raw->GetPosition() - from, 4u);
    from = at(2);
    // The same value read again without padding: the return is 2 both times, and only the stream
    // position tells the two readers apart.
    EXPECT_EQ(s.set->ReadVT_I2_NoPad(&i2), 2u);
    EXPECT_EQ(raw->GetPosition() - from, 2u);
    // The result is the 4-byte count word plus the units read, without padding; consumed is that
    // rounded up to a multiple of 4. Property 14 has 5 units: the result is 4 + 5 = 9, and 12
    // bytes are passed.
    const struct {
        UInt32 id;
        UInt32 result, consumed;
    } strings[] = {{14, 9, 12}, {15, 12, 12}, {16, 1028, 1028}, {13, 7, 8}};
    for (const auto& c : strings) {
        char* text = nullptr;
        from = at(c.id);
        EXPECT_EQ(s.set->ReadVT_LPSTR(&text), c.result) << c.id;
        EXPECT_EQ(raw->GetPosition() - from, c.consumed) << c.id;
        ASSERT_NE(text, nullptr);
        // The result less the count word is the number of units, so for property 14 this looks at
        // text[5]. The reader's buffer must therefore be one unit longer than what it read.
        EXPECT_EQ(text[c.result - 4], 0) << "a zero after the units read";
        std::free(text);
    }
    UInt16* wide = nullptr;
    from = at(17);
    // Three units of two bytes and the count word make 10, padded to 12; wide[3] is the zero added
    // after them.
    EXPECT_EQ(s.set->ReadVT_LPWSTR(&wide), 10u);
    EXPECT_EQ(raw->GetPosition() - from, 12u);
    EXPECT_EQ(wide[0], 'x');
    EXPECT_EQ(wide[3], 0);
    std::free(wide);
    // A marker that is never dereferenced. With a count of 0 the reader consumes the count word
    // and leaves the caller's pointer as it was, so a caller that may free it has to set it to
    // null first.
    char* untouched = reinterpret_cast<char*>(0x1);
    from = at(12);
    EXPECT_EQ(s.set->ReadVT_LPSTR(&untouched), 4u) << "a count of 0";
    EXPECT_EQ(untouched, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(raw->GetPosition() - from, 4u);
    VECTOR* v = nullptr;
    from = at(22);
    // 0x1002 is the vector flag 0x1000 with the element type VT_I2. The release below takes the
    // element type alone, without the flag.
    EXPECT_EQ(s.set->ReadVT_VECTOR(0x1002, &v), 10u);
    EXPECT_EQ(raw->GetPosition() - from, 10u);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->cElements, 3u);
    EXPECT_EQ(static_cast<SInt16*>(v->prgb)[1], -2);
    DeleteVECTOR(v, kVY_VT_I2);
}

// Overwrites the first match of find in a copy of the bytes. Callers pass a replacement as long as
// the pattern, so nothing in the compound file moves and its offsets stay valid. A missing pattern
// fails the test and returns the bytes unchanged.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, const std::vector<uint8_t>& find,
                             const std::vector<uint8_t>& replace) {
    auto it = std::search(bytes.begin(), bytes.end(), find.begin(), find.end());
    EXPECT_NE(it, bytes.end());
    if (it != bytes.end()) std::copy(replace.begin(), replace.end(), it);
    return bytes;
}

// Lays the words out low byte first, as the file stores them: 48 becomes 30 00 00 00.
std::vector<uint8_t> LE32s(std::initializer_list<UInt32> words) {
    std::vector<uint8_t> b;
    for (UInt32 w : words)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return b;
}

TEST(PropertySet, InitChecksTheSectionAndTheCounts) {
    const std::vector<uint8_t> base = ReadFixture("props.cf");
    // The first section's format identifier and offset (48) as stored.
    const std::vector<uint8_t> fmtid = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                        0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
    std::vector<uint8_t> at48 = fmtid;
    for (uint8_t b : LE32s({48})) at48.push_back(b);
    // The first case replaces the entry by itself, which shows that a refusal in the other two
    // comes from the new offset and not from patching.
    const struct {
        const char* what;
        UInt32 offset;
        bool ok;
    } cases[] = {{"the section where it is", 48, true}, {"an offset below the header", 20, false},
                 {"an offset past the stream", 100000, false}};
    for (const auto& c : cases) {
        std::vector<uint8_t> to = fmtid;
        for (uint8_t b : LE32s({c.offset})) to.push_back(b);
        OpenedSet s(Patched(base, at48, to));
        ASSERT_NE(s.set, nullptr);
        EXPECT_EQ(s.set->Init(), c.ok ? 1 : 0) << c.what;
    }
    // A vector count the stream cannot hold fails its read before anything is allocated.
    OpenedSet s(Patched(base, LE32s({0x1003, 2, 7, 8}), LE32s({0x1003, 0x40000000, 7, 8})));
    ASSERT_NE(s.set, nullptr);
    TFPX_OLEProperty* p = nullptr;
    // The claimed 0x40000000 elements of 4 bytes come to 2^32, which is 0 in 32-bit arithmetic, so
    // a size check multiplied out in 32 bits would let them through. GetProperty still succeeds:
    // the failed value shows only as a size of 0 and a null vector.
    ASSERT_TRUE(s.set->GetProperty(23, &p));
    EXPECT_EQ(p->GetPropSize(), 0u);
    EXPECT_EQ(static_cast<VECTOR*>(*p), nullptr);
    delete p;
}

TEST(PropertySet, PropertiesAreHandedOverAndReadAgain) {
    OpenedSet s(ReadFixture("props.cf"));
    ASSERT_NE(s.set, nullptr);
    TFPX_OLEProperty *a = nullptr, *b = nullptr, *none = nullptr;
    // Each call makes a new object that the caller deletes. Init is not called here first, unlike
    // in the tests above.
    ASSERT_TRUE(s.set->GetProperty(2, &a));
    ASSERT_TRUE(s.set->GetProperty(2, &b));
    EXPECT_NE(a, b);
    EXPECT_EQ(static_cast<short>(*a), -1234);
    EXPECT_EQ(static_cast<short>(*b), -1234);
    EXPECT_FALSE(s.set->GetProperty(999, &none));
    EXPECT_EQ(none, nullptr);
    delete a;
    delete b;
    // Conversions by the form each property is known to have.
    auto get = [&](UInt32 id) {
        // The unique_ptr deletes the property at the end of the statement in which get is used as
        // a temporary. Results read later must therefore be copies, such as the strings released
        // below, or the property must be kept in a variable.
        TFPX_OLEProperty* p = nullptr;
        EXPECT_TRUE(s.set->GetProperty(id, &p)) << id;
        return std::unique_ptr<TFPX_OLEProperty>(p);
    };
    EXPECT_EQ(static_cast<unsigned char>(*get(7)), 1) << "VT_BOOL 0xFFFF";
    // Above 2147483647, so a value passed through a signed 32-bit type would not come back the
    // same.
    EXPECT_EQ(static_cast<unsigned long>(*get(4)), 4000000000ul);
    EXPECT_EQ(static_cast<float>(*get(8)), 2.5f);
    EXPECT_EQ(static_cast<double>(*get(9)), -0.1);
    const tagFILETIME t = *get(11);
    EXPECT_EQ((static_cast<UInt64>(t.dwHighDateTime) << 32) | t.dwLowDateTime, 133800000001234560ull);
    FPXStr str = *get(13);
    EXPECT_EQ(str.length, 3u);  // "ab" and its zero
    EXPECT_STREQ(reinterpret_cast<char*>(str.ptr), "ab");
    DelocateFPXStr(&str);
    FPXWideStr w = *get(17);
    EXPECT_EQ(w.length, 4u);
    DelocateFPXWideStr(&w);
    // Narrow strings inside a vector are counted without their zero, whereas the single string
    // above counts it: "ab" has length 3 there.
    FPXStrArray sa = *get(27);
    ASSERT_EQ(sa.length, 2u);
    EXPECT_EQ(sa.ptr[0].length, 3u) << "no zero counted";
    EXPECT_EQ(sa.ptr[1].length, 0u);
    DelocateFPXStrArray(&sa);
    FPXWideStrArray wa = *get(28);
    ASSERT_EQ(wa.length, 2u);
    EXPECT_EQ(wa.ptr[0].length, 3u);
    EXPECT_EQ(wa.ptr[1].length, 4u);
    DelocateFPXWideStrArray(&wa);
    // The property is kept in a variable while its array is read, and the array is not released on
    // its own; the same goes for the reals and class identifiers below.
    auto shorts = get(22);
    const FPXShortArray sh = *shorts;
    ASSERT_EQ(sh.length, 3u);
    EXPECT_EQ(static_cast<SInt16>(sh.ptr[1]), -2);
    auto reals = get(24);
    const FPXRealArray re = *reals;
    ASSERT_EQ(re.length, 2u);
    EXPECT_EQ(re.ptr[1], 1.25f);
    auto ids = get(29);
    const FPXClsIDArray ca = *ids;
    ASSERT_EQ(ca.length, 1u);
    EXPECT_EQ(ca.ptr[0].data1, 0x56616700u);
    const FPXScannedImageSizeBlock size = *get(30);
    EXPECT_EQ(size.width, 2.5f);
    EXPECT_EQ(size.height, 4.0f);
    EXPECT_EQ(size.unit, 1u);
    auto single = get(31);
    EXPECT_EQ(single->GetPropType(), kVY_VT_VARIANT);
    // A variant outside a vector comes back with its type but a size of 0, so success of
    // GetProperty alone does not mean there is a value.
    EXPECT_EQ(single->GetPropSize(), 0u);
}

// A storage that refuses mode 18, as one opened read-only would.
class ReadOnlyStorage : public TMS_OLEStorage {
public:
    using TMS_OLEStorage::TMS_OLEStorage;
    // Notes the mode before deciding, so refused attempts are recorded too. Every mode but the
    // read-write one goes on to the real storage.
    VYStatus OpenStream(const char* name, void* r1, UInt32 mode, UInt32 r2, TMS_OLEStream** out) override {
        modes.push_back(mode);
        if (mode == kVYStorageModeReadWriteExclusive) {
            *out = nullptr;
            return kVYStorageErrFileNotFound;
        }
        return TMS_OLEStorage::OpenStream(name, r1, mode, r2, out);
    }
    std::vector<UInt32> modes;
};

TEST(PropertySet, StorageHandleRetriesReadOnly) {
    OpenedFile f(ReadFixture("props.cf"));
    ASSERT_EQ(f.status, kErrNone);
    // Built on the header and entry of f.root, so f is declared first and outlives it. The handle
    // takes the object over; the test keeps the pointer only to read modes while the handle
    // exists.
    auto* storage = new ReadOnlyStorage(f.root->GetHeader(), 16, &f.root->GetEntry());
    TFPX_OLEStorage handle(storage);
    TFPX_OLEPropertySet* set = nullptr;
    ASSERT_TRUE(handle.OpenPropertySet(GUID{}, "\x05Values", &set, kVYStorageModeReadWriteExclusive));
    // The refused read-write attempt comes first, then one read-only attempt, and no more.
    EXPECT_EQ(storage->modes, (std::vector<UInt32>{18, 16}));
    TFPX_OLEProperty* p = nullptr;
    EXPECT_TRUE(set->GetProperty(3, &p));
    EXPECT_EQ(static_cast<long>(*p), -5);
    delete p;
    delete set;
    TFPX_OLEStream* missing = nullptr;
    EXPECT_FALSE(handle.OpenStream("\x05Missing", &missing, kVYStorageModeReadExclusive));
    // A missing storage gives a handle without one, on which everything fails.
    TFPX_OLEStorage* sub = nullptr;
    // Unlike OpenStream, OpenStorage reports success for a name that does not exist. Callers learn
    // of it from a null GetStorage or from the first call that fails.
    ASSERT_TRUE(handle.OpenStorage("Nowhere", &sub, 16));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetStorage(), nullptr);
    STATSTG st{};
    EXPECT_FALSE(sub->Stat(&st));
    EXPECT_FALSE(sub->OpenStream("x", &missing, 16));
    delete sub;
    // The parent handle still works after its empty child has failed and been deleted.
    EXPECT_TRUE(handle.Stat(&st));
}

TEST(PropertyValues, StringAndBlockConversions) {
    FPXStr s = LPSTRToFPXStr("abc");
    EXPECT_EQ(s.length, 4u);
    // Four bytes are compared so that the zero counted in the length is checked as well.
    EXPECT_EQ(0, std::memcmp(s.ptr, "abc", 4));
    DelocateFPXStr(&s);
    EXPECT_EQ(LPSTRToFPXStr(nullptr).length, 0u);
    VECTOR* v = AllocVECTOR(kVY_VT_LPSTR, 1);
    ASSERT_NE(v, nullptr);
    // Allocated on its own because DeleteVECTOR releases the strings along with the vector. calloc
    // clears all four bytes, so copying three leaves the terminating zero.
    static_cast<char**>(v->prgb)[0] = static_cast<char*>(std::calloc(4, 1));
    std::memcpy(static_cast<char**>(v->prgb)[0], "abc", 3);
    FPXStrArray a = VectorToFPXStrArray(v);
    ASSERT_EQ(a.length, 1u);
    EXPECT_EQ(a.ptr[0].length, 3u);
    // The array and the vector are released separately, since the conversion copies the strings.
    DelocateFPXStrArray(&a);
    DeleteVECTOR(v, kVY_VT_LPSTR);

    // A vector property that was never given a value converts to an empty array with a null
    // pointer.
    TFPX_OLEProperty plain(nullptr, 1, 0x1003);
    const FPXLongArray none = plain;
    EXPECT_EQ(none.length, 0u);
    EXPECT_EQ(none.ptr, nullptr);

    VECTOR* scanned = FPXScannedImageSizeBlockToVector({2.5f, 4.0f, 1});
    ASSERT_NE(scanned, nullptr);
    ASSERT_EQ(scanned->cElements, 3u);
    const tagVARIANT* e = static_cast<const tagVARIANT*>(scanned->prgb);
    // Variant type 4 is a 32-bit float and 19 an unsigned 32-bit integer: width, height, then
    // unit.
    EXPECT_EQ(e[0].vt, 4);
    EXPECT_EQ(e[1].vt, 4);
    EXPECT_EQ(e[2].vt, 19);
    const FPXScannedImageSizeBlock back = VectorToFPXScannedImageSizeBlock(scanned);
    EXPECT_EQ(back.height, 4.0f);
    DeleteVECTOR(scanned, kVY_VT_VARIANT);

    // The blocks' vectors of variants and back, with their storage types.
    UInt16 name1[] = {'a', 0}, name2[] = {'b', 'c', 0};
    // These lengths count the zero, and the round trip below keeps them: {'b', 'c', 0} comes back
    // as 3.
    FPXWideStr names[] = {{2, name1}, {3, name2}};
    float values[] = {0.25f, 0.5f, 0.75f};
    const FPXSpacialFrequencyResponseBlock sfr{2, 3, {2, names}, {3, values}};
    VECTOR* sv = FPXSpacialFrequencyResponseBlockToVector(sfr);
    ASSERT_NE(sv, nullptr);
    const tagVARIANT* se = static_cast<const tagVARIANT*>(sv->prgb);
    EXPECT_EQ(se[0].vt, 19);
    // 0x101F is a vector of wide strings and 0x1004 a vector of floats, each held inside one
    // variant.
    EXPECT_EQ(se[2].vt, 0x101F);
    EXPECT_EQ(se[3].vt, 0x1004);
    FPXSpacialFrequencyResponseBlock sback = VectorToFPXSpacialFrequencyResponseBlock(sv);
    EXPECT_EQ(sback.number_of_columns, 3u);
    ASSERT_EQ(sback.column_headings.length, 2u);
    EXPECT_EQ(sback.column_headings.ptr[1].length, 3u);
    ASSERT_EQ(sback.data.length, 3u);
    EXPECT_EQ(sback.data.ptr[2], 0.75f);
    DelocateFPXWideStrArray(&sback.column_headings);
    DelocateFPXRealArray(&sback.data);
    // A deep copy of the vector of variants, released on its own.
    VECTOR* copy = DuplicateVECTOR(sv, kVY_VT_VARIANT);
    // The source goes before the copy is read, so a string or array still shared between them
    // would be read after its release.
    DeleteVECTOR(sv, kVY_VT_VARIANT);
    ASSERT_NE(copy, nullptr);
    const FPXOECF_Block oecf = VectorToFPXOECF_Block(copy);  // read as the OECF's form: 16-bit counts
    EXPECT_EQ(oecf.number_of_rows, 2);
    // oecf is const and the release functions take pointers to arrays they can change, so the
    // array structs are copied. The copies share the same storage, which is released once, through
    // them.
    FPXWideStrArray oecfNames = oecf.column_headings;
    FPXRealArray oecfValues = oecf.data;
    DelocateFPXWideStrArray(&oecfNames);
    DelocateFPXRealArray(&oecfValues);
    DeleteVECTOR(copy, kVY_VT_VARIANT);

    UInt8 pattern[] = {1, 2, 3, 4};
    VECTOR* cv = FPXCFA_PatternBlockToVector({2, 2, {4, pattern}});
    ASSERT_NE(cv, nullptr);
    // 18 is an unsigned 16-bit integer and 0x1011 a vector of bytes.
    EXPECT_EQ(static_cast<const tagVARIANT*>(cv->prgb)[0].vt, 18);
    EXPECT_EQ(static_cast<const tagVARIANT*>(cv->prgb)[2].vt, 0x1011);
    FPXCFA_PatternBlock cb = VectorToFPXCFA_PatternBlock(cv);
    ASSERT_EQ(cb.cfa_array.length, 4u);
    EXPECT_EQ(cb.cfa_array.ptr[3], 4);
    DelocateFPXStr(&cb.cfa_array);
    DeleteVECTOR(cv, kVY_VT_VARIANT);

    // An odd length leaves the middle byte in place, and a length of 1 changes nothing.
    UInt8 five[] = {1, 2, 3, 4, 5};
    SwapBytes(five, 5);
    EXPECT_EQ(0, std::memcmp(five, "\x05\x04\x03\x02\x01", 5));
    SwapBytes(five, 1);
    EXPECT_EQ(five[0], 5);
}

TEST(PropertyValues, AssignmentsCopyAndReportSizes) {
    TFPX_OLEProperty p(nullptr, 1, kVY_VT_LPSTR);
    // A string property without a value reports 4. After an assignment the size is the number of
    // characters alone, 5 for "hello", with neither the zero nor a count word.
    EXPECT_EQ(p.GetPropSize(), 4u);
    p = "hello";
    EXPECT_EQ(p.GetPropSize(), 5u);
    EXPECT_STREQ(static_cast<char*>(p), "hello");
    p = FPXStr{3, reinterpret_cast<UInt8*>(const_cast<char*>("xyz"))};
    EXPECT_STREQ(static_cast<char*>(p), "xyz");
    TFPX_OLEProperty blob(nullptr, 2, kVY_VT_BLOB);
    UInt8 data[6] = {1, 2, 3, 4, 5, 6};
    const BLOB b{6, data};
    blob = &b;
    // The 4-byte count and the 6 data bytes. The next check shows that the bytes were copied, so
    // the caller's buffer need not outlive the property.
    EXPECT_EQ(blob.GetPropSize(), 10u);
    EXPECT_NE(static_cast<BLOB*>(blob)->pBlobData, data);
    TFPX_OLEProperty vec(nullptr, 3, 0x1003);
    UInt32 longs[] = {5, 6, 7};
    vec = FPXLongArray{3, longs};
    const FPXLongArray got = vec;
    ASSERT_EQ(got.length, 3u);
    EXPECT_EQ(got.ptr[2], 7u);
    TFPX_OLEProperty notVector(nullptr, 4, kVY_VT_I4);
    notVector = FPXLongArray{3, longs};  // only a vector type takes a vector
    EXPECT_EQ(notVector.GetPropSize(), 0u);
    TFPX_OLEProperty number(nullptr, 5, kVY_VT_I4);
    number = 42l;
    EXPECT_EQ(static_cast<long>(number), 42);
    EXPECT_EQ(number.GetPropSize(), 4u);
}

}  // namespace
