// The parameter description readers: every registered effect's description against an independent decode
// of the container's bytes (tests/data/dialogitems/decode_parameter_description.py), and hand-made
// descriptions whose records are short, whose texts and enumerations run past their atoms, whose values
// are tweens, and whose groups nest deeper than the walk goes.
#include "common/dialogitems/parameter_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The shifts put the most significant byte first whatever the byte order of the host, so BE32(42)
// gives the bytes 0, 0, 0, 42.
Bytes BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// The parts are joined with no padding between them, so a record that follows a Pascal text may
// start at an odd offset, as the enumeration entries below do.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A length byte, then the characters, with no terminator. The size is narrowed to one byte, so
// callers keep s to at most 255 bytes.
Bytes Pascal(const std::string& s) {
    Bytes out{uint8_t(s.size())};
    out.insert(out.end(), s.begin(), s.end());
    return out;
}
// The length comes from p[0], so the text needs no terminator and may hold zero bytes.
std::string Str(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// A description built atom by atom.
class Description {
  public:
    // The object owns the container from here until its destructor, so atoms returned by Add are
    // of use only while the Description lives. A constructor can't hold an ASSERT, which returns
    // from the function, so the checks here are EXPECTs.
    Description() { EXPECT_EQ(VYNewAtomContainer(&c), kErrNone); }
    ~Description() { VYDisposeAtomContainer(c); }
    // Returns the new atom so that it can be the parent of later ones; parent 0 is the top level.
    // The index passed on is 0, and the walk test relies on atoms then standing in the order they
    // were added. Empty data goes in as a null pointer with size 0, which is how atoms meant to
    // hold children are made.
    VYAtom Add(VYAtom parent, OSType type, VYAtomID id, const Bytes& data) {
        VYAtom a = 0;
        EXPECT_EQ(VYInsertChild(c, parent, type, id, 0, static_cast<int32_t>(data.size()),
                                data.empty() ? nullptr : data.data(), &a),
                  kErrNone);
        return a;
    }
    VYAtomContainer c = nullptr;
};

// Three 32-bit words and a Pascal name, filled with zeros to the full record size. The name
// "first" ends at byte 18 (12 + 1 + 5) and the rest is padding; resize would also cut a name too
// long for the record.
Bytes TypeRecord(OSType value, int32_t id, uint32_t flags, const std::string& name) {
    Bytes r = Cat({BE32(value), BE32(static_cast<uint32_t>(id)), BE32(flags), Pascal(name)});
    r.resize(kVYParamItemTypeBytes, 0);
    return r;
}

// ---- Our readers' view of a description, in the decoder's line form ----

std::string Hex(const unsigned char* p, size_t n) {
    std::string s;
    // Two digits and the terminating zero that snprintf writes.
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}
std::string H8(uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}
// The 64-bit parameter takes both signed and unsigned 32-bit fields without changing their value.
std::string D(int64_t v) { return std::to_string(v); }
// Prints the exact bits, most significant byte first, so the comparison doesn't depend on how
// either side rounds decimals, and a NaN can be compared too. For example 2.5 gives
// 4004000000000000.
std::string RealHex(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    uint8_t be[8];
    StoreBE64(be, bits);
    return Hex(be, 8);
}

// Callback for VYWalkParamItems: appends one line per item to the std::string behind context. Each
// optional part is added only when its reader succeeds, and the order and spelling of the parts
// must stay as the decoder script prints them, since the two outputs are compared whole. It
// returns kErrNone because any other answer would end the walk early.
VYStatus DumpItem(VYAtomContainer c, const VYParamItem& item, int depth, void* context) {
    auto* out = static_cast<std::string*>(context);
    VYParamItemType t;
    EXPECT_EQ(VYReadParamItemType(c, item, &t), kErrNone);
    std::string line = "item " + D(depth) + " " + D(item.itemID) + " type " + H8(t.valueType) + " " + D(t.valueID) + " " +
                       H8(t.flags) + " " + Hex(t.name + 1, t.name[0]);
    OSType dataType = 0;
    const VYStatus dataStatus = VYReadParamDataType(c, item, &dataType);
    // A group prints "group" whatever the data type reader answered; any other item whose data
    // type can't be read prints "-".
    line += " data " + (item.isGroup ? std::string("group") : dataStatus == kErrNone ? H8(dataType) : "-");
    VYParamBehaviour b;
    if (VYReadParamBehaviour(c, item, &b) == kErrNone)
        line += " ditl " + H8(b.kind) + " " + H8(b.flags) + " " + D(b.dependentID) + " " + D(b.comparison) + " " +
                H8(b.customType) + " " + H8(b.customData);
    VYParamRange r;
    // The same range bytes mean different things for different data types, so the type read above
    // has to be passed in, and it also selects which members of r are printed.
    if (VYReadParamRange(c, item, dataType, &r) == kErrNone) {
        switch (dataType) {
            case kVYParamDataLong:
            case kVYParamDataFixed:
                line += " rang " + D(r.minimum) + " " + D(r.maximum) + " " + D(r.scale) + " " + D(r.decimals);
                break;
            case kVYParamDataDouble:
                line += " rang " + RealHex(r.doubleMinimum) + " " + RealHex(r.doubleMaximum) + " " + RealHex(r.doubleScale) +
                        " " + D(r.decimals);
                break;
            case kVYParamDataColour:
                line += " rang " + D(r.colourMinimum.red) + " " + D(r.colourMinimum.green) + " " + D(r.colourMinimum.blue) +
                        " " + D(r.colourMaximum.red) + " " + D(r.colourMaximum.green) + " " + D(r.colourMaximum.blue);
                break;
            case kVYParamDataEnum: {
                line += " rang " + D(r.enumID) + " enum";
                std::vector<VYParamEnumEntry> entries;
                // The status is not needed: a missing enumeration leaves entries empty and the
                // line simply ends after "enum". Names are printed in hex, so spaces or line
                // breaks in them can't disturb the line form.
                VYReadParamEnumeration(c, r.enumID, &entries);
                for (const VYParamEnumEntry& e : entries) line += " " + D(e.value) + ":" + Hex(e.name + 1, e.name[0]);
                break;
            }
            case kVYParamDataBool: line += " rang " + H8(r.mask); break;
            case kVYParamDataText: line += " rang " + D(r.maxCharacters) + " " + D(r.maxLines); break;
            case kVYParamDataImage: line += " rang " + H8(r.imageFlags) + " " + H8(r.imageWord) + " " + D(r.imageSkip); break;
            default: break;
        }
    }
    OSType unit = 0;
    if (VYReadParamUnit(c, item, &unit) == kErrNone) line += " use " + H8(unit);
    *out += line + "\n";
    return kErrNone;
}

// Whoever receives the vector owns each list and has to dispose of it.
struct RegisteredEffect {
    OSType subType;
    VYAtomContainer list;
};

// Every image decompressor that answers a parameter list (the effects, through the base).
std::vector<RegisteredEffect> EffectDescriptions() {
    std::vector<RegisteredEffect> out;
    // Only the type is given; the zero fields match any subtype, manufacturer and flags.
    ComponentDescription want{kImageDecompressorComponentType, 0, 0, 0, 0};
    for (Component comp = FindNextComponent(nullptr, &want); comp; comp = FindNextComponent(comp, &want)) {
        ComponentDescription d{};
        GetComponentInfo(comp, &d, nullptr, nullptr, nullptr);
        ComponentInstance inst = OpenComponent(comp);
        // A component that doesn't open is passed over, and there is no instance to close.
        if (!inst) continue;
        VYAtomContainer list = nullptr;
        // The component is asked whether it knows the selector before the call is made. Success
        // with a null list is also left out, so later code can use every list without checking.
        if (CallComponentCanDo(inst, kImageCodecGetParameterListSelect) == 1 &&
            ImageCodecGetParameterList(inst, &list) == kErrNone && list)
            out.push_back({d.componentSubType, list});
        // The instance is closed while its list is kept, so the list must belong to the caller and
        // not to the instance.
        CloseComponent(inst);
    }
    return out;
}

// Saves each effect's container to a file and dumps it through our readers, then runs the script
// once over all the files and compares the two texts as a whole. Files are named on the command
// line in the same order as their sections are added to ours, which the comparison depends on.
TEST(ParameterDescription, EveryRegisteredEffectReadsAsTheBytesDecode) {
    VistrelInitialize();
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    const std::string script = TestDataPath("/dialogitems/decode_parameter_description.py");
    ScopedTempDir dir;
    const std::vector<RegisteredEffect> effects = EffectDescriptions();
    // Without a lower bound the loop could run over nothing and the test would say little about
    // the effects.
    ASSERT_GE(effects.size(), 20u) << "the registered effects";
    size_t items = 0;
    std::string ours, files;
    for (const RegisteredEffect& e : effects) {
        const std::string path = dir.Join(FourCCString(e.subType) + ".bin");
        {
            // The container is a handle, whose block may move; the lock keeps *e.list valid while
            // it is written. The enclosing block ends the stream's life, so the bytes are flushed
            // to disk before the script opens the file.
            HLock(e.list);
            std::ofstream f(path, std::ios::binary);
            f.write(*e.list, GetHandleSize(e.list));
            HUnlock(e.list);
        }
        files += " " + ShellQuoted(path);
        ours += "== " + path + "\n";
        std::string lines;
        EXPECT_EQ(VYWalkParamItems(e.list, kParentAtomIsContainer, DumpItem, &lines), kErrNone);
        // DumpItem ends each item with exactly one line break and prints names in hex, so the line
        // breaks count the items.
        items += static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
        ours += lines;
        Str255 name;
        EXPECT_EQ(VYReadParamName(e.list, name), kErrNone) << FourCCString(e.subType);
        // Disposed of before the script runs, so a failed ASSERT below doesn't leave the lists
        // behind.
        VYDisposeAtomContainer(e.list);
    }
    const ToolRun r = RunCommand("python3 " + ShellQuoted(script) + files);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(ours, r.out);
    // Equal outputs would also result if neither side listed any item, so a minimum count is
    // needed as well.
    EXPECT_GT(items, 50u);
}

// The rule under test: a short record is not an error. A field cut in the middle keeps the bytes
// it has as its high-order bytes, and a field that is absent reads as zero.
TEST(ParameterDescription, ShortRecordsReadAsFarAsTheyGo) {
    Description d;
    // A type record cut inside its flags, and one whose name length passes the atom.
    d.Add(0, kVYParamTypeAtom, 1, {0x6C, 0x6F, 0x6E, 0x67, 0, 0, 0, 7, 0, 0});
    // The length byte claims 200 characters where only two follow.
    d.Add(0, kVYParamTypeAtom, 2, Cat({BE32(FourCC("pcnt")), BE32(1), BE32(4), Bytes{200, 'A', 'b'}}));
    d.Add(0, kVYParamDataAtom, 1, {0, 0});
    d.Add(0, kVYParamBehaviourAtom, 1, Cat({BE32(FourCC("cntl")), BE32(0x10001)}));  // 8 of 24 bytes
    d.Add(0, kVYParamRangeAtom, 1, Cat({BE32(5), BE32(10), Bytes{0, 1}}));           // scale cut, no decimals
    d.Add(0, kVYParamUnitAtom, 1, {'d', 'e'});
    d.Add(0, kVYParamPropertyAtom, 1, Cat({BE32(FourCC("clss"))}));

    VYParamItem item;
    ASSERT_EQ(VYGetParamItem(d.c, 0, 1, &item), kErrNone);
    VYParamItemType t;
    ASSERT_EQ(VYReadParamItemType(d.c, item, &t), kErrNone);
    EXPECT_EQ(t.valueType, FourCC("long"));
    EXPECT_EQ(t.valueID, 7);
    EXPECT_EQ(t.flags, 0u);
    // The record ends inside the flags, so there is no length byte; the reader must still set an
    // empty name.
    EXPECT_EQ(t.name[0], 0);
    OSType dataType = 0;
    ASSERT_EQ(VYReadParamDataType(d.c, item, &dataType), kErrNone);
    EXPECT_EQ(dataType, 0u) << "two bytes of a data type are its high half";
    VYParamBehaviour b;
    ASSERT_EQ(VYReadParamBehaviour(d.c, item, &b), kErrNone);
    EXPECT_EQ(b.kind, kVYParamKindControl);
    EXPECT_EQ(b.flags, 0x10001u);
    // Eight bytes cover the kind and the flags only, so this and the later fields are zero.
    EXPECT_EQ(b.dependentID, 0);
    EXPECT_EQ(b.customData, 0u);
    VYParamRange r;
    ASSERT_EQ(VYReadParamRange(d.c, item, kVYParamDataLong, &r), kErrNone);
    EXPECT_EQ(r.minimum, 5);
    EXPECT_EQ(r.maximum, 10);
    // The two bytes present, 0 and 1, are the high half of the scale: 0x0001 becomes 0x00010000.
    EXPECT_EQ(r.scale, 0x00010000);
    EXPECT_EQ(r.decimals, 0);
    OSType unit = 0;
    ASSERT_EQ(VYReadParamUnit(d.c, item, &unit), kErrNone);
    // 'd' is 0x64 and 'e' is 0x65; the missing low half is zero.
    EXPECT_EQ(unit, 0x64650000u);
    VYParamProperty p;
    ASSERT_EQ(VYReadParamProperty(d.c, item, &p), kErrNone);
    EXPECT_EQ(p.propertyClass, FourCC("clss"));
    EXPECT_EQ(p.propertyID, 0u);

    // The other atoms carry ID 1 and only this 'type' atom carries ID 2, so the second item has a
    // type record and nothing else. Its dataAtom is 0 and the readers answer kErrAtomNotFound,
    // which differs from the success a short atom gives.
    ASSERT_EQ(VYGetParamItem(d.c, 0, 2, &item), kErrNone);
    ASSERT_EQ(VYReadParamItemType(d.c, item, &t), kErrNone);
    EXPECT_EQ(Str(t.name), "Ab") << "the name cut to the bytes there";
    EXPECT_EQ(item.dataAtom, 0);
    EXPECT_EQ(VYReadParamDataType(d.c, item, &dataType), kErrAtomNotFound);
    EXPECT_EQ(VYReadParamRange(d.c, item, kVYParamDataLong, &r), kErrAtomNotFound);
    EXPECT_EQ(VYGetParamItem(d.c, 0, 3, &item), kErrAtomNotFound);
}

// Calls the decoder directly on byte arrays, with no container. One VYParamRange is reused
// throughout, so values left by an earlier call would show up in the later checks.
TEST(ParameterDescription, RangesByDataType) {
    // The open ends are the largest signed value as minimum and the smallest as maximum, the
    // reverse of what a real range could hold. The last word, 0xFFFFFFFF, is signed and gives -1
    // decimals.
    const Bytes longOpen = Cat({BE32(0x7FFFFFFF), BE32(0x80000000), BE32(0), BE32(0xFFFFFFFF)});
    VYParamRange r;
    VYDecodeParamRange(longOpen.data(), static_cast<int32_t>(longOpen.size()), kVYParamDataFixed, &r);
    EXPECT_EQ(r.minimum, kVYParamNoMinimum);
    EXPECT_EQ(r.maximum, kVYParamNoMaximum);
    EXPECT_EQ(r.decimals, -1);

    // Three doubles at offsets 0, 8 and 16, then the 32-bit decimals at 24, so the last store
    // needs a buffer of at least 28 bytes.
    uint8_t dbl[kVYParamDoubleRangeBytes] = {};
    const double nan = std::nan(""), hi = 2.5, scale = 100.1;
    uint64_t bits;
    std::memcpy(&bits, &nan, 8);
    StoreBE64(dbl, bits);
    std::memcpy(&bits, &hi, 8);
    StoreBE64(dbl + 8, bits);
    std::memcpy(&bits, &scale, 8);
    StoreBE64(dbl + 16, bits);
    StoreBE32(dbl + 24, 3);
    VYDecodeParamRange(dbl, sizeof dbl, kVYParamDataDouble, &r);
    // A NaN is not equal to itself, so EXPECT_EQ can't be used here.
    EXPECT_TRUE(std::isnan(r.doubleMinimum));
    EXPECT_EQ(r.doubleMaximum, 2.5);
    EXPECT_EQ(r.doubleScale, 100.1);
    EXPECT_EQ(r.decimals, 3);
    // The limit of 20 bytes also leaves out the decimals at offset 24, which then read as 0. The
    // scale is 100.1 because its low four bytes are not zero; with 2.5 the cut would change
    // nothing.
    VYDecodeParamRange(dbl, 20, kVYParamDataDouble, &r);  // the scale cut after four bytes
    EXPECT_EQ(r.decimals, 0);
    EXPECT_NE(r.doubleScale, 100.1);

    // Ten bytes of 16-bit parts: the minimum 1, 2, 3, then the maximum's red 0xFFFF and green
    // 0x8000. The maximum's blue is absent and reads as 0.
    const Bytes colour = {0, 1, 0, 2, 0, 3, 0xFF, 0xFF, 0x80, 0};
    VYDecodeParamRange(colour.data(), static_cast<int32_t>(colour.size()), kVYParamDataColour, &r);
    EXPECT_EQ(r.colourMinimum.blue, 3);
    EXPECT_EQ(r.colourMaximum.red, 0xFFFF);
    EXPECT_EQ(r.colourMaximum.green, 0x8000);
    EXPECT_EQ(r.colourMaximum.blue, 0);

    const Bytes image = Cat({BE32(1), BE32(FourCC("PICT")), BE32(2)});
    VYDecodeParamRange(image.data(), static_cast<int32_t>(image.size()), kVYParamDataImage, &r);
    EXPECT_EQ(r.imageFlags, kVYParamImageAsAtoms);
    EXPECT_EQ(r.imageWord, FourCC("PICT"));
    EXPECT_EQ(r.imageSkip, 2);
    VYDecodeParamRange(image.data(), static_cast<int32_t>(image.size()), FourCC("zzzz"), &r);
    // The first decode left 0x7FFFFFFF in minimum, so a zero shows that a later decode cleared it.
    EXPECT_EQ(r.minimum, 0) << "other data types carry no range";
    // A null pointer gives zeros even when the size claims 100 bytes.
    VYDecodeParamRange(nullptr, 100, kVYParamDataLong, &r);
    EXPECT_EQ(r.maximum, 0);
}

// An enumeration is a 32-bit count, then entries of a 32-bit value and a Pascal name. Reading
// stops at the count or at the first entry that isn't wholly inside the atom, whichever comes
// first, and still answers kErrNone.
TEST(ParameterDescription, EnumerationsGiveOnlyTheEntriesInsideTheirAtom) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::pair<int32_t, std::string>> want;
    };
    // In "a name past the atom" the second name claims 9 characters with one present, so that
    // entry is dropped whole, unlike a type record's name, which is cut to what is there. A count
    // of 1000 with one entry present gives that one entry, and a count of -1 gives none.
    const Case cases[] = {
        {"whole", Cat({BE32(2), BE32(1), Pascal("One"), BE32(static_cast<uint32_t>(-4)), Pascal("(Minus")}),
         {{1, "One"}, {-4, "(Minus"}}},
        {"count past the atom", Cat({BE32(1000), BE32(7), Pascal("Seven")}), {{7, "Seven"}}},
        {"negative count", Cat({BE32(0xFFFFFFFF), BE32(7), Pascal("Seven")}), {}},
        {"zero count", Cat({BE32(0), BE32(7), Pascal("Seven")}), {}},
        {"a name past the atom", Cat({BE32(2), BE32(1), Pascal("A"), BE32(2), Bytes{9, 'x'}}), {{1, "A"}}},
        {"an entry cut in its value", Cat({BE32(2), BE32(1), Pascal(""), Bytes{0, 0}}), {{1, ""}}},
        {"no count", Bytes{0, 0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Description d;
        d.Add(0, kVYParamEnumAtom, 5, c.bytes);
        std::vector<VYParamEnumEntry> entries;
        ASSERT_EQ(VYReadParamEnumeration(d.c, 5, &entries), kErrNone);
        ASSERT_EQ(entries.size(), c.want.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].value, c.want[i].first);
            EXPECT_EQ(Str(entries[i].name), c.want[i].second);
            // Searching from position 0 tests only the first character, so "(Minus" is marked and
            // an empty name is not.
            EXPECT_EQ(entries[i].menuDefinition, c.want[i].second.rfind('(', 0) == 0);
        }
        // entries still holds the result from above, so this also checks that a failed read
        // empties the vector.
        EXPECT_EQ(VYReadParamEnumeration(d.c, 6, &entries), kErrAtomNotFound);
        EXPECT_TRUE(entries.empty());
    }
}

TEST(ParameterDescription, TopLevelAtomsAndPresets) {
    Description d;
    // The length byte says 255 and 299 bytes follow it, so the longest Pascal text fills a Str255
    // exactly.
    Bytes longName(300, 'n');
    longName[0] = 255;
    d.Add(0, kVYParamNameAtom, 1, longName);
    d.Add(0, kVYParamWhatAtom, 1, BE32(FourCC("dslv")));
    d.Add(0, kVYParamSourcesAtom, 1, {0, 2});
    d.Add(0, kVYParamAuthorAtom, 1, Pascal("Someone"));
    // The preset's ID is 3 but it is fetched below as number 1, so presets are counted by position
    // and not by ID.
    const VYAtom preset = d.Add(0, kVYParamPresetAtom, 3, {});
    d.Add(preset, kVYParamPresetNameAtom, 1, Pascal("Soft"));
    d.Add(preset, kVYParamPresetSettingsAtom, 1, {});
    Str255 s;
    ASSERT_EQ(VYReadParamName(d.c, s), kErrNone);
    EXPECT_EQ(s[0], 255);
    UInt32 w = 0;
    ASSERT_EQ(VYReadParamWord(d.c, kVYParamWhatAtom, &w), kErrNone);
    EXPECT_EQ(w, FourCC("dslv"));
    ASSERT_EQ(VYReadParamWord(d.c, kVYParamSourcesAtom, &w), kErrNone);
    EXPECT_EQ(w, 0x00020000u) << "two bytes of four";
    EXPECT_EQ(VYReadParamWord(d.c, kVYParamVersionAtom, &w), kErrAtomNotFound);
    ASSERT_EQ(VYReadParamText(d.c, kVYParamAuthorAtom, s), kErrNone);
    EXPECT_EQ(Str(s), "Someone");
    EXPECT_EQ(VYReadParamText(d.c, kVYParamInfoAtom, s), kErrAtomNotFound);
    ASSERT_EQ(VYCountParamPresets(d.c), 1);
    VYParamPreset p;
    ASSERT_EQ(VYGetParamPreset(d.c, 1, &p), kErrNone);
    EXPECT_EQ(Str(p.name), "Soft");
    // The settings atom is empty yet present, so it is non-zero; no picture atom was added, so
    // that one is 0.
    EXPECT_NE(p.settingsAtom, 0);
    EXPECT_EQ(p.pictureAtom, 0);
    EXPECT_EQ(VYGetParamPreset(d.c, 2, &p), kErrAtomNotFound);
}

// All the value atoms share one container. An item's type record leads to its atom through type
// and ID, and the atom's shape then decides the form and where the start and end values come from.
TEST(ParameterDescription, ValueForms) {
    Description v;
    const VYAtom constant = v.Add(0, FourCC("pcnt"), 1, BE32(42));
    // One 'data' child of two longs: the first four bytes start, the last four end.
    const VYAtom tween = v.Add(0, FourCC("pcnt"), 2, {});
    v.Add(tween, kVYParamTweenTypeAtom, 1, BE32(kVYParamDataLong));
    v.Add(tween, kVYParamDataAtom, 1, Cat({BE32(5), BE32(9)}));
    // Three 'data' children: the first and the last.
    const VYAtom many = v.Add(0, FourCC("text"), 1, {});
    // With this tween type each 'data' child is a whole value, so "a" and "ccc" are the ends and
    // "bb" is neither.
    v.Add(many, kVYParamTweenTypeAtom, 1, BE32(kVYParamDataAtomTween));
    v.Add(many, kVYParamDataAtom, 1, Pascal("a"));
    v.Add(many, kVYParamDataAtom, 2, Pascal("bb"));
    v.Add(many, kVYParamDataAtom, 3, Pascal("ccc"));
    // A 'data' child holding one value only.
    const VYAtom single = v.Add(0, FourCC("pcnt"), 3, {});
    // There is no tween type atom here. The first four bytes and the last four are the same ones,
    // so start and end are both 8 while the form is still a tween.
    v.Add(single, kVYParamDataAtom, 1, BE32(8));
    // A tween type without any 'data' child has no value to give, which makes the atom malformed.
    const VYAtom broken = v.Add(0, FourCC("pcnt"), 4, {});
    v.Add(broken, kVYParamTweenTypeAtom, 1, BE32(kVYParamDataLong));

    struct Case {
        const char* what;
        VYAtomID id;
        OSType valueType, dataType;
        VYParamValueForm form;
        Bytes start, end;
    };
    const Case cases[] = {
        {"constant", 1, FourCC("pcnt"), kVYParamDataLong, VYParamValueForm::kConstant, BE32(42), BE32(42)},
        {"tween", 2, FourCC("pcnt"), kVYParamDataLong, VYParamValueForm::kTween, BE32(5), BE32(9)},
        {"atom tween", 1, FourCC("text"), kVYParamDataText, VYParamValueForm::kAtomTween, Pascal("a"), Pascal("ccc")},
        {"one value in the tween", 3, FourCC("pcnt"), kVYParamDataLong, VYParamValueForm::kTween, BE32(8), BE32(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VYParamItemType t{c.valueType, c.id, 0, {}};
        // With zero flags both type and ID must match: the 'pcnt' constant and the 'text' tween
        // both have ID 1, and only the type tells them apart.
        const VYAtom a = VYFindParamValueAtom(v.c, t);
        ASSERT_NE(a, 0);
        VYParamValue value;
        ASSERT_EQ(VYReadParamValueAtom(v.c, a, c.dataType, &value), kErrNone);
        EXPECT_EQ(value.form, c.form);
        EXPECT_EQ(value.start, c.start);
        EXPECT_EQ(value.end, c.end);
    }
    (void)constant;
    VYParamValue value;
    EXPECT_EQ(VYReadParamValueAtom(v.c, broken, kVYParamDataLong, &value), kErrMalformedAtom);
    // The search by type alone with the type flag bit 2; 'none' finds nothing.
    VYParamItemType t{FourCC("pcnt"), 77, 0, {}};
    EXPECT_EQ(VYFindParamValueAtom(v.c, t), 0);
    t.flags = kVYParamTypeManyValueAtoms;
    // ID 77 doesn't exist, but with the flag set the first 'pcnt' atom is taken, which is the
    // constant.
    EXPECT_EQ(VYFindParamValueAtom(v.c, t), constant);
    t.valueType = kVYParamNoValue;
    EXPECT_EQ(VYFindParamValueAtom(v.c, t), 0);
}

// The walk visits in the index order of the 'type' atoms, groups before their items, and stops entering
// groups at the depth limit.
TEST(ParameterDescription, WalkOrderAndDepthLimit) {
    // The IDs 9, 3 and 1 run against the order of insertion, so a walk sorted by ID would fail.
    // The second item becomes a group because its 'data' atom, with the same ID 3, holds further
    // 'type' atoms.
    Description d;
    d.Add(0, kVYParamTypeAtom, 9, TypeRecord(kVYParamNoValue, 0, 0, "first"));
    d.Add(0, kVYParamTypeAtom, 3, TypeRecord(kVYParamNoValue, 0, 0, "second"));
    VYAtom level = d.Add(0, kVYParamDataAtom, 3, {});
    // Each round adds one item and the 'data' atom that holds the next level, giving g1 to g39
    // with "deepest" at depth 40. The nesting has to go deeper than the limit for the limit to
    // show.
    for (int depth = 1; depth < 40; ++depth) {
        d.Add(level, kVYParamTypeAtom, 1, TypeRecord(kVYParamNoValue, 0, 0, "g" + std::to_string(depth)));
        level = d.Add(level, kVYParamDataAtom, 1, {});
    }
    d.Add(level, kVYParamTypeAtom, 1, TypeRecord(kVYParamNoValue, 0, 0, "deepest"));
    d.Add(0, kVYParamTypeAtom, 1, TypeRecord(kVYParamNoValue, 0, 0, "third"));
    struct Seen {
        std::vector<std::string> names;
        int maxDepth = 0;
    } seen;
    auto visit = [](VYAtomContainer c, const VYParamItem& item, int depth, void* ctx) -> VYStatus {
        auto* s = static_cast<Seen*>(ctx);
        VYParamItemType t;
        VYReadParamItemType(c, item, &t);
        s->names.push_back(Str(t.name));
        s->maxDepth = std::max(s->maxDepth, depth);
        return kErrNone;
    };
    ASSERT_EQ(VYWalkParamItems(d.c, 0, visit, &seen), kErrNone);
    ASSERT_GE(seen.names.size(), 3u);
    EXPECT_EQ(seen.names.front(), "first");
    EXPECT_EQ(seen.names[1], "second");
    EXPECT_EQ(seen.names[2], "g1");
    EXPECT_EQ(seen.names.back(), "third");
    EXPECT_EQ(seen.maxDepth, kVYParamMaxGroupDepth - 1);
    // Two top-level items, one item at each depth from 1 to the limit less one, and "third" add up
    // to 2 + (limit - 1) + 1, which is the limit plus 2.
    EXPECT_EQ(seen.names.size(), static_cast<size_t>(kVYParamMaxGroupDepth) + 2);
    // A non-zero answer stops the walk and comes back.
    auto stop = [](VYAtomContainer, const VYParamItem& item, int, void* ctx) -> VYStatus {
        // The visit is counted before the answer is given, so the item that stops the walk is
        // included: ID 9 answers 0, ID 3 answers 1, and the count is 2. The group's own items are
        // not entered after that.
        ++*static_cast<int*>(ctx);
        return item.itemID == 3 ? 1 : 0;
    };
    int visits = 0;
    EXPECT_EQ(VYWalkParamItems(d.c, 0, stop, &visits), 1);
    EXPECT_EQ(visits, 2);
}

}  // namespace
