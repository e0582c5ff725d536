// XML property lists: what our writer makes is read by Python's plistlib into the same values, and
// what plistlib writes is read by ours (outside truth both ways); the deep mutable copy; and
// refusals of hostile or foreign text (entity declarations, depth, unknown elements, keys out of
// place, numbers and base64 that do not parse).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/bedrock/property_list.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

BKStringRef Str(const char* s) {
    return BKStringCreateWithCString(nullptr, s, kBKStringEncodingUTF8);
}

// A settings array like the audio converters report, with every kind of value.
BKTypeRef Sample() {
    BKMutableDictionaryRef parameter = BKDictionaryCreateMutable(nullptr, 0);
    // Takes over the caller's reference to value: the dictionary retains it, then the one passed
    // in is dropped. That lets a fresh object be made right in the call, and it is why the shared
    // booleans are retained first. Something passed here, such as values or parameters, must not
    // be released again by the caller.
    auto set = [](BKMutableDictionaryRef d, const char* key, BKTypeRef value) {
        BKStringRef k = Str(key);
        BKDictionarySetValue(d, k, value);
        BKRelease(k);
        BKRelease(value);
    };
    const SInt32 index = 13;
    const double ratio = -0.125;
    // Seven bytes make two full base64 groups and a last one of a single byte, so padding is
    // covered along with bytes above 0x7F.
    const UInt8 bytes[] = {0, 1, 2, 0xFE, 0xFF, 'x', 'y'};
    BKMutableArrayRef values = BKArrayCreateMutable(nullptr, 0);
    // The third string has a two-byte UTF-8 letter and characters that XML must escape; the last
    // checks that an empty string is kept as a member.
    for (const char* v : {"8", "16", "Caf\xC3\xA9 & <tags>", ""}) {
        BKStringRef s = Str(v);
        BKArrayAppendValue(values, s);
        BKRelease(s);
    }
    set(parameter, "available values", values);
    set(parameter, "current value", BKNumberCreate(nullptr, kBKNumberSInt32Type, &index));
    set(parameter, "ratio", BKNumberCreate(nullptr, kBKNumberFloat64Type, &ratio));
    set(parameter, "hidden", BKRetain(kBKBooleanTrue));
    set(parameter, "advanced", BKRetain(kBKBooleanFalse));
    set(parameter, "blob", BKDataCreate(nullptr, bytes, sizeof bytes));
    set(parameter, "empty", BKArrayCreateMutable(nullptr, 0));
    // The rest of the tree is built from the inside out: list holds stage, which holds parameters,
    // which holds parameter. Each local reference is given up once its container has one, so
    // releasing the returned list frees the whole tree.
    BKMutableArrayRef parameters = BKArrayCreateMutable(nullptr, 0);
    BKArrayAppendValue(parameters, parameter);
    BKRelease(parameter);
    BKMutableDictionaryRef stage = BKDictionaryCreateMutable(nullptr, 0);
    set(stage, "converter", Str("CodecConverter"));
    set(stage, "parameters", parameters);
    BKMutableArrayRef list = BKArrayCreateMutable(nullptr, 0);
    BKArrayAppendValue(list, stage);
    BKRelease(stage);
    return list;
}

// Uses EXPECT because gtest's fatal ASSERT macros only work in functions returning void; hence the
// separate null check, which returns an empty string.
std::string XML(BKTypeRef list) {
    BKDataRef data = nullptr;
    EXPECT_EQ(BKPropertyListCreateXMLData(list, &data), kErrNone);
    if (!data) return {};
    std::string s(reinterpret_cast<const char*>(BKDataGetBytePtr(data)), static_cast<size_t>(BKDataGetLength(data)));
    BKRelease(data);
    return s;
}

// On success the caller owns the returned list. A refusal is expected to leave it null, which may
// be released as well, so callers need no branch.
BKTypeRef Read(const std::string& xml, VYStatus* err = nullptr) {
    BKTypeRef list = nullptr;
    const VYStatus e = BKPropertyListCreateFromXMLData(reinterpret_cast<const UInt8*>(xml.data()), xml.size(), &list);
    if (err) *err = e;
    return list;
}

// Python's reading of a property list, as a canonical repr of its values.
const char kDumpScript[] = R"(
import plistlib, sys
def show(v):
    if isinstance(v, dict):
        return '{' + ','.join(repr(k) + ':' + show(v[k]) for k in sorted(v)) + '}'
    if isinstance(v, list):
        return '[' + ','.join(show(x) for x in v) + ']'
    if isinstance(v, bool):
        return 'B' + str(v)
    return type(v).__name__ + repr(v)
with open(sys.argv[1], 'rb') as f:
    print(show(plistlib.load(f)))
)";

TEST(PropertyList, PythonReadsWhatWeWriteAndWeReadWhatPythonWrites) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    ScopedTempDir dir;
    const std::string script = dir.Join("dump.py"), ours = dir.Join("ours.plist"), theirs = dir.Join("theirs.plist");
    ASSERT_TRUE(WriteFileBytes(script, kDumpScript));
    BKTypeRef sample = Sample();
    const std::string xml = XML(sample);
    ASSERT_TRUE(WriteFileBytes(ours, xml));
    const ToolRun dumped = RunCommand("python3 " + ShellQuoted(script) + " " + ShellQuoted(ours));
    ASSERT_EQ(dumped.status, 0) << dumped.out;
    // The script sorts keys and puts the Python type before each plain value, so member order does
    // not matter and the integer 13 cannot pass for the string '13'. Backslashes are doubled
    // because repr prints unprintable bytes as escapes.
    EXPECT_EQ(dumped.out,
              "[{'converter':str'CodecConverter','parameters':[{'advanced':BFalse,'available values':[str'8',str'16',"
              "str'Café & <tags>',str''],'blob':bytesb'\\x00\\x01\\x02\\xfe\\xffxy','current value':int13,'empty':[],"
              "'hidden':BTrue,'ratio':float-0.125}]}]\n");
    // Python rewrites what it read; ours reads that back into the same values and text.
    const ToolRun rewritten = RunCommand("python3 -c " +
                                         ShellQuoted("import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                                                     "open(sys.argv[2],'wb').write(plistlib.dumps(d))") +
                                         " " + ShellQuoted(ours) + " " + ShellQuoted(theirs));
    ASSERT_EQ(rewritten.status, 0) << rewritten.out;
    const std::string pythonXML = ReadFileBytes(theirs);
    VYStatus err = -1;
    BKTypeRef back = Read(pythonXML, &err);
    ASSERT_EQ(err, kErrNone) << pythonXML;
    // An integer element carries no width, so this match relies on numbers comparing by value and
    // not by stored type.
    EXPECT_TRUE(BKEqual(back, sample));
    // Sample adds its keys unsorted while plistlib.dumps sorts them by default, so equal text also
    // shows that the writer's output does not follow the order in which members were added.
    EXPECT_EQ(XML(back), xml);
    BKRelease(back);
    BKRelease(sample);
}

TEST(PropertyList, TheDeepCopyIsMutableAtEveryDepthAndEqual) {
    BKTypeRef sample = Sample();
    BKTypeRef copy = BKPropertyListCreateDeepMutableCopy(sample);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(BKEqual(copy, sample));
    // Change the copy's innermost dictionary: the original stays as it was.
    auto stage = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(static_cast<BKArrayRef>(copy), 0));
    BKStringRef key = Str("parameters");
    // Lookups hand out borrowed references that live as long as copy does, so stage, parameters
    // and parameter are not released; only the keys made for the lookups are.
    auto parameters = static_cast<BKArrayRef>(BKDictionaryGetValue(stage, key));
    BKRelease(key);
    auto parameter = static_cast<BKMutableDictionaryRef>(const_cast<void*>(BKArrayGetValueAtIndex(parameters, 0)));
    const SInt32 other = 2;
    BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &other);
    key = Str("current value");
    // Replace fails for a missing key, so true means the copy has this member and accepts the
    // change from 13 to 2.
    EXPECT_TRUE(BKDictionaryReplaceValue(parameter, key, n));
    BKRelease(key);
    BKRelease(n);
    // Had the copy shared this dictionary with sample, both would have changed and still compare
    // equal.
    EXPECT_FALSE(BKEqual(copy, sample));
    BKRelease(copy);
    BKRelease(sample);
    EXPECT_EQ(BKPropertyListCreateDeepMutableCopy(nullptr), nullptr);
}

TEST(PropertyList, ForeignAndHostileTextIsRefused) {
    const std::string head = "<?xml version=\"1.0\"?>\n";
    std::string deep = head + "<plist>";
    // Counting up to and including the limit opens one array more than allowed. The second loop
    // closes every one of them, so depth is the sole reason for the refusal.
    for (size_t i = 0; i <= kBKPropertyListMaxDepth; ++i)
        deep += "<array>";
    for (size_t i = 0; i <= kBKPropertyListMaxDepth; ++i)
        deep += "</array>";
    deep += "</plist>";
    struct Case {
        const char* what;
        std::string xml;
    } cases[] = {
        {"an entity declaration",
         head + "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaa\">]><plist><string>&a;</string></plist>"},
        {"nesting past the limit", deep},
        {"an unknown element", head + "<plist><date>2026-01-01T00:00:00Z</date></plist>"},
        {"a value without its key", head + "<plist><dict><string>x</string></dict></plist>"},
        {"a key without its value", head + "<plist><dict><key>x</key></dict></plist>"},
        {"a key in an array", head + "<plist><array><key>x</key></array></plist>"},
        {"an integer that does not parse", head + "<plist><integer>12z</integer></plist>"},
        {"an integer out of range", head + "<plist><integer>99999999999999999999</integer></plist>"},
        {"a real that is not a number", head + "<plist><real>nan</real></plist>"},
        {"base64 with a stray character", head + "<plist><data>AA*A</data></plist>"},
        {"text between members", head + "<plist><array>loose<true/></array></plist>"},
        {"two values in the plist", head + "<plist><true/><false/></plist>"},
        {"an empty plist", head + "<plist></plist>"},
        {"text that is not well formed", head + "<plist><array></plist>"},
        {"nothing", ""},
    };
    for (const Case& k : cases) {
        VYStatus err = 0;
        BKTypeRef got = Read(k.xml, &err);
        EXPECT_EQ(err, kErrParam) << k.what;
        EXPECT_EQ(got, nullptr) << k.what;
        // Releasing null does nothing, so this matters only if a case is accepted after all, and
        // then keeps the failure from leaking as well.
        BKRelease(got);
    }
    // Writing refuses what the form cannot hold.
    BKMutableDictionaryRef numberKeys = BKDictionaryCreateMutable(nullptr, 0);
    const SInt32 one = 1;
    BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &one);
    BKDictionarySetValue(numberKeys, n, n);
    // \a is character 7, which XML 1.0 does not allow even as a character reference, so escaping
    // cannot make this string writable.
    BKStringRef control = Str("bell\a");
    // Shared by the three calls below and still null after them: a refused write hands back
    // nothing to release.
    BKDataRef out = nullptr;
    EXPECT_EQ(BKPropertyListCreateXMLData(numberKeys, &out), kErrParam);
    EXPECT_EQ(BKPropertyListCreateXMLData(control, &out), kErrParam);
    EXPECT_EQ(BKPropertyListCreateXMLData(nullptr, &out), kErrParam);
    EXPECT_EQ(out, nullptr);
    BKRelease(numberKeys);
    BKRelease(n);
    BKRelease(control);
    // A bare value without <plist> around it reads as one.
    VYStatus err = -1;
    // The predefined entity for the ampersand is decoded, unlike an entity declared in the text,
    // which is refused above.
    BKTypeRef bare = Read("<string>a &amp; b</string>", &err);
    EXPECT_EQ(err, kErrNone);
    BKStringRef want = Str("a & b");
    EXPECT_TRUE(BKEqual(bare, want));
    BKRelease(want);
    BKRelease(bare);
}

}  // namespace
