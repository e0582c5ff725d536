// The class library movie and the XML classes on a headless player that loaded it: the zlib stream
// adapter against python3's zlib (the movie the generator compresses), the committed movie
// against the listing and yaswfp's read-back; parseXML of 200 generated documents against the
// trees python3's xml.dom.minidom builds (tests/data/flash/xml/make_xml_trees.py), toString's
// text parsed again by minidom; the tree operations and parse statuses; load, send and
// sendAndLoad requests; XML sockets against the loopback echo server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"
#include "flash/script/library/class_library.h"
#include "flash/script/script_xml.h"
#include "flash/script/zlib_stream.h"
#include "flash/swf/script_player.h"
#include "host/core/status.h"
#include "host/net/net_policy.h"
#include "tests/support/loopback_server.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace flash {
namespace {

// VISTREL_TEST_DATA has to be a string literal, since it is joined to "/../.." at compile time.
// Two levels up from the data directory is the source root, and the paths to scripts/ and
// tests/data/ handed to python3 start from there.
const std::string kSource = VISTREL_TEST_DATA "/../..";

// Two lower-case digits a byte, so "hi" gives 6869. An empty string gives "-", which keeps a field
// on the line where there would be none. The loop reads unsigned char because a byte above 0x7F in
// a signed char would index before the digit table.
std::string Hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out.empty() ? "-" : out;
}

// Undoes Hex, also for the empty string: "-" has one character, so the loop doesn't run and the
// result is empty. An odd last digit is left out, and std::stoi throws on a pair that isn't
// hexadecimal.
std::string Unhex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// A newline ends a line instead of separating two, so "a\n\nb\n" gives "a", "" and "b" with no
// empty line at the end. A last line without its newline is still taken.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(p, e - p));
        p = e + 1;
    }
    return out;
}

// A script value given from C++.
struct Arg {
    enum Kind { kString, kNumber, kBool, kObject, kNull, kUndefined } kind;
    std::string s;
    // Holds a Boolean too, as 1 or 0; Into turns it back with n != 0.
    double n = 0;
    // A plain pointer that keeps nothing alive: whoever builds the Arg must hold the object
    // through an atom or another object until the call has been made.
    ScriptObject* o = nullptr;
    static Arg S(std::string v) { return {kString, std::move(v), 0, nullptr}; }
    static Arg N(double v) { return {kNumber, {}, v, nullptr}; }
    static Arg B(bool v) { return {kBool, {}, v ? 1.0 : 0.0, nullptr}; }
    static Arg O(ScriptObject* v) { return {kObject, {}, 0, v}; }
    static Arg Null() { return {kNull, {}, 0, nullptr}; }
    static Arg Undefined() { return {kUndefined, {}, 0, nullptr}; }
    // Written once per call into a fresh atom just before it is pushed. The const_cast is there
    // because SetString takes a char*. Undefined has no setter of its own here and is what Reset
    // leaves behind.
    void Into(ScriptAtom& a) const {
        switch (kind) {
        case kString: a.SetString(const_cast<char*>(s.c_str()), 1); break;
        case kNumber: a.SetNumber(n); break;
        case kBool: a.SetBoolean(n != 0); break;
        case kObject: a.SetScriptObject(o); break;
        case kNull: a.SetNull(); break;
        case kUndefined: a.Reset(); break;
        }
    }
};

// A headless player whose log lines are collected and whose script values come back as
// "typeof:text" strings, so a test can compare type and value in one step. Objects come back as
// plain pointers, with the holding left to the caller's atoms or to the object they were read
// from.
class LibraryPlayer : public HeadlessPlayer {
public:
    explicit LibraryPlayer(const char* url = "http://127.0.0.1/movie.swf") {
        // Level 0's URL is the movie's address: the domain checks of loads and the default host of
        // XMLSocket.connect are tested against it. With a null url it stays unset, which the
        // refused-connect test uses.
        if (url) Level0()->url = CreateStr(url);
        logSink = [](void* data, const char* line) { static_cast<LibraryPlayer*>(data)->log.emplace_back(line); };
        // The sink gets this pointer back as data, so the player must stay at one address while it
        // lives; the tests keep it as a local variable.
        logData = this;
    }
    // Calls obj's function name (a constructor with construct) with args; out gets the value.
    void Call(ScriptObject* obj, const char* name, const std::vector<Arg>& args, ScriptAtom& out,
              bool construct = false) {
        // Pushes the last argument first, leaving the first one on top of the stack: for {3, 10,
        // 2} the pushes are 2, 10, 3. The test i-- > 0 lets an unsigned index count down to 0
        // without wrapping, and an empty list pushes nothing.
        for (size_t i = args.size(); i-- > 0;) {
            ScriptAtom a;
            args[i].Into(a);
            stack.Push(a);
        }
        CallOnLevel0(this, obj, name, static_cast<int>(args.size()), construct ? 1 : 0, &out);
    }
    // The new object is held by holder alone as far as the caller is concerned, so the pointer is
    // good while holder keeps it. Passing the same holder to a second New replaces what it held. A
    // constructor that yields no object gives null.
    ScriptObject* New(const char* cls, const std::vector<Arg>& args, ScriptAtom& holder) {
        Call(GlobalObject(), cls, args, holder, true);
        return holder.kind == kVYAtomObject ? holder.value.object : nullptr;
    }
    // ToString hands over a string that must be given back with FreeStr, so the text is copied
    // before that. A null string becomes "<null>", which no test expects and which therefore shows
    // up in a failure message.
    std::string Text(ScriptAtom& v) {
        char* s = ToString(v);
        std::string r = s ? s : "<null>";
        FreeStr(s);
        return r;
    }
    std::string CallText(ScriptObject* obj, const char* name, const std::vector<Arg>& args = {}) {
        ScriptAtom r;
        Call(obj, name, args, r);
        // An undefined result is written out here without asking ToString, so a method that
        // returns nothing reads "undefined:undefined". Other kinds go through Text, as in
        // "boolean:true" or "number:2".
        return std::string(r.TypeOf()) + ":" + (r.kind == kVYAtomUndefined ? "undefined" : Text(r));
    }
    // A member read through prototypes, as "kind:text".
    std::string Get(ScriptObject* obj, const char* name) {
        ScriptAtom v;
        if (!GetVariable(obj, name, v)) return "<none>";
        return std::string(v.TypeOf()) + ":" + Text(v);
    }
    ScriptObject* GetObject(ScriptObject* obj, const char* name) {
        ScriptAtom v;
        // A missing member and one that isn't an object both give null. Functions count as objects
        // here, which is how a class such as XML is reached from the global object before its
        // prototype is read.
        if (!GetVariable(obj, name, v) || v.kind != kVYAtomObject) return nullptr;
        return v.value.object;  // held by obj
    }
    // Lines in the order the sink received them. Tests clear it right before DoURLRequests, so
    // that an exact comparison sees the requests of that step and nothing from earlier.
    std::vector<std::string> log;
};

// The tree under node as make_xml_trees.py writes it.
void Tree(LibraryPlayer& p, ScriptObject* node, std::vector<std::string>& out) {
    // Writes the children, not node itself: an element gives an E line, its own children by
    // recursion and then a U, other nodes a T line. <a x="1">hi</a> gives "E a 783d31", "T 6869",
    // "U". An ASSERT that fails in here leaves just the current call; the callers go on with a
    // shorter list, and the test is already marked failed.
    ScriptObject* kids = p.GetObject(node, "childNodes");
    ASSERT_NE(nullptr, kids);
    for (int i = 0; i < kids->length; ++i) {
        ScriptObject* c = p.GetObject(kids, std::to_string(i).c_str());
        ASSERT_NE(nullptr, c) << i;
        ScriptAtom type;
        p.GetVariable(c, "nodeType", type);
        // nodeType 1 is an element in the DOM; whatever else the parser leaves in the tree is
        // written as text from its nodeValue.
        if (p.ToNumber(type, 0) == 1) {
            std::vector<std::string> attrs;
            if (ScriptObject* a = p.GetObject(c, "attributes")) {
                for (ScriptVariable* v = a->firstVariable; v; v = v->next) {
                    attrs.push_back(std::string(v->name) + "=" + p.Text(v->value));
                }
            }
            // Attribute order carries no meaning in XML, so the pairs are sorted before they are
            // compared. They are joined by a zero byte, which XML text can't contain: a="1" b="2"
            // becomes 613d3100623d32. The byte is made with std::string(1, '\0') because the
            // literal "\0" would convert to an empty string.
            std::sort(attrs.begin(), attrs.end());
            std::string joined;
            for (size_t k = 0; k < attrs.size(); ++k) joined += (k ? std::string(1, '\0') : "") + attrs[k];
            ScriptAtom name;
            p.GetVariable(c, "nodeName", name);
            out.push_back("E " + p.Text(name) + " " + Hex(joined));
            Tree(p, c, out);
            out.push_back("U");
        } else {
            ScriptAtom value;
            p.GetVariable(c, "nodeValue", value);
            out.push_back("T " + Hex(p.Text(value)));
        }
    }
}

class ClassLibrary : public ::testing::Test {
protected:
    // Runs once for each suite, and the socket suite derived from this one inherits it. A process
    // that runs both suites initializes twice, so the second call must answer kErrNone as well.
    static void SetUpTestSuite() { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

// ---- The zlib adapter and the movie ----

TEST_F(ClassLibrary, TheAdapterInflatesWhatPythonsZlibCompressed) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    ScopedTempDir dir;
    const std::string movie = dir.Join("library.swf");
    // One run serves two purposes: its exit status tells whether the committed include still
    // matches the listing, and --movie leaves the uncompressed movie in a file as the reference
    // for the byte comparisons below.
    ToolRun gen = RunCommand("python3 " + ShellQuoted(kSource + "/scripts/gen_flash_library.py") + " --check --movie " +
                             ShellQuoted(movie));
    EXPECT_EQ(0, gen.status) << "library_movie.inc is not what library.asm gives";
    std::ifstream f(movie, std::ios::binary);
    // The parentheses around the first iterator matter: without them the line would declare a
    // function named want. Binary mode keeps the movie's bytes unchanged.
    const std::string want((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(kVYLibraryMovieLength, want.size());

    // Whole, into exactly the stated length.
    std::vector<unsigned char> out(kVYLibraryMovieLength + 16, 0xEE);
    // The result is the number of bytes written. The buffer has 16 bytes more than the stated
    // length, filled with 0xEE, so a write past the capacity changes a byte the test can look at.
    EXPECT_EQ(static_cast<long>(want.size()), InflateAll(kVYLibraryMovie, kVYLibraryMovieSize, out.data(), kVYLibraryMovieLength));
    EXPECT_EQ(0, std::memcmp(want.data(), out.data(), want.size()));
    EXPECT_EQ(0xEE, out[kVYLibraryMovieLength]);  // nothing past the capacity

    // Step by step, 7 bytes of output a call: 0 until the end, then 1; totals kept.
    z_stream_s z;
    // A leftover total set on purpose: inflateInit has to put it back to 0, or the count checked
    // at the end would be 99 too high.
    z.total_out = 99;
    ASSERT_EQ(kErrNone, inflateInit(&z));
    EXPECT_EQ(0u, z.total_out);
    ASSERT_NE(nullptr, z.state);
    z.next_in = const_cast<unsigned char*>(kVYLibraryMovie);
    z.avail_in = kVYLibraryMovieSize;
    std::string got;
    int r = 0;
    // The call limit ends the test should the adapter go on answering 0. At 7 bytes a call it
    // leaves room for a movie of 700,000 bytes.
    for (int calls = 0; r == 0 && calls < 100000; ++calls) {
        unsigned char piece[7];
        z.next_out = piece;
        z.avail_out = sizeof piece;
        r = inflate(&z);
        // avail_out is the room left after the call, so a call that leaves 3 of the 7 bytes unused
        // adds 4. The last piece is usually short, and appending all 7 would add stale bytes to
        // the movie.
        got.append(reinterpret_cast<char*>(piece), sizeof piece - z.avail_out);
    }
    EXPECT_EQ(1, r);
    EXPECT_EQ(want, got);
    // The end was reported with the whole input consumed, so no compressed byte is left over
    // behind it.
    EXPECT_EQ(kVYLibraryMovieSize, z.total_in);
    EXPECT_EQ(want.size(), z.total_out);
    EXPECT_EQ(0, inflateEnd(&z));
    EXPECT_EQ(nullptr, z.state);
    EXPECT_EQ(0, inflateEnd(&z));  // a second end does nothing

    // A capacity short of the stream stops when full; a cut stream or damaged bytes fail
    // (never loop), as does an inflate without an instance.
    EXPECT_EQ(100, InflateAll(kVYLibraryMovie, kVYLibraryMovieSize, out.data(), 100));
    EXPECT_EQ(-1, InflateAll(kVYLibraryMovie, kVYLibraryMovieSize / 2, out.data(), kVYLibraryMovieLength));
    std::vector<unsigned char> bad(kVYLibraryMovie, kVYLibraryMovie + kVYLibraryMovieSize);
    // The first ten bytes stay as they are, so the stream begins normally and the damage is met
    // while inflating. After that one byte in 37 has four of its bits flipped.
    for (size_t i = 10; i < bad.size(); i += 37) bad[i] ^= 0x5A;
    EXPECT_EQ(-1, InflateAll(bad.data(), static_cast<UInt32>(bad.size()), out.data(), kVYLibraryMovieLength));
    z_stream_s none;
    EXPECT_EQ(kErrParam, inflate(&none));
}

TEST_F(ClassLibrary, YaswfpReadsTheMoviesTagsAndConstantPool) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    const std::string check = kSource + "/tests/data/flash/xml/check_library_movie.py";
    // Names the system's interpreter outright, since a distribution package such as python3-yaswfp
    // installs its module for that one and not for another python3 found first on the PATH. 2>&1
    // brings the import error into the output, where the next line looks for it to tell a missing
    // module from a failed check.
    ToolRun r = RunCommand("/usr/bin/python3 " + ShellQuoted(check) + " 2>&1");
    REQUIRE_OR_SKIP(r.out.find("No module named 'yaswfp'") == std::string::npos, "python3-yaswfp not installed");
    EXPECT_EQ(0, r.status) << r.out;
    // The tags are compared as one string, so their order counts as well as their presence.
    EXPECT_NE(std::string::npos, r.out.find("tags SetBackgroundColor DoAction ShowFrame End")) << r.out;
}

TEST_F(ClassLibrary, ThePlayerDefinesTheLibrarysMembers) {
    LibraryPlayer p;
    ScriptObject* g = p.GlobalObject();
    ASSERT_NE(nullptr, g);
    for (const char* name : {"XML", "XMLNode", "XMLSocket", "Array", "Object", "Number", "Boolean", "ASSetNative",
                             "AsClamp", "AsClamp2", "AsInstanceOf", "escape", "isNaN", "ASSetPropFlags"}) {
        // Get returns "kind:text" and the text of a function isn't of interest, so the comparison
        // stops after the 8 letters of "function"; for Math below it stops after the 6 of
        // "object".
        EXPECT_EQ("function", p.Get(g, name).substr(0, 8)) << name;
    }
    EXPECT_EQ("object", p.Get(g, "Math").substr(0, 6));
    // Back to 0 when the constructor has returned: the library movie has run to its end before a
    // test makes its first call.
    EXPECT_EQ(0, p.loadingLibrary);
    EXPECT_EQ(nullptr, p.libraryThread->rootObject);  // nothing placed on the display

    // The prototypes' members are hidden, undeletable, and enumerate nothing.
    ScriptObject* xmlProto = p.GetObject(p.GetObject(g, "XML"), "prototype");
    ASSERT_NE(nullptr, xmlProto);
    for (ScriptVariable* v = xmlProto->firstVariable; v; v = v->next) {
        // The three low bits are hidden, undeletable and read-only. A value of 3 has the first
        // two, so a movie may still overwrite these methods; Math's members carry 7 and refuse
        // that.
        EXPECT_EQ(3, v->flags & 7) << v->name;
    }
    EXPECT_EQ(0, xmlProto->DeleteSlot("parseXML"));
    EXPECT_EQ("string:application/x-www-form-urlencoded", p.Get(xmlProto, "contentType"));
    EXPECT_EQ("boolean:false", p.Get(xmlProto, "ignoreWhite"));
    // Math's constants bit for bit, read-only.
    ScriptObject* math = p.GetObject(g, "Math");
    ScriptAtom pi;
    p.GetVariable(math, "PI", pi);
    // Compared with == and no tolerance, because a constant that went through the movie's bytes
    // must come out as the same double.
    EXPECT_EQ(M_PI, pi.value.number);
    ScriptAtom four;
    four.SetNumber(4);
    // A refused write answers 0. The third argument is 1 in the two places where the tests expect
    // a refusal and 0 where they set up values of their own.
    EXPECT_EQ(0, math->SetSlot("PI", four, 1, 0));
    // Numbers print with 15 significant digits, which is where this text of sin(0.5) ends.
    EXPECT_EQ("number:0.479425538604203", p.CallText(math, "sin", {Arg::N(0.5)}));
    EXPECT_EQ("string:%20", p.CallText(g, "escape", {Arg::S(" ")}));
}

// The two tables' rows: each class's prototype (or object) with the flags its members carry, a
// few of its members by name with their typeof; enumeration lists none of them.
TEST_F(ClassLibrary, EveryRowsMembersCarryTheirFlags) {
    LibraryPlayer p;
    ScriptObject* g = p.GlobalObject();
    struct Row {
        const char* name;
        bool prototype;  // the members are the prototype's (else the object's own)
        int flags;
        std::vector<std::pair<const char*, const char*>> members;
    } rows[] = {
        {"Object", true, 3, {{"valueOf", "function"}, {"toString", "function"}}},
        {"Number", true, 3, {{"valueOf", "function"}, {"toString", "function"}}},
        {"Number", false, 7, {{"NaN", "number"}, {"MAX_VALUE", "number"}, {"MIN_VALUE", "number"}}},
        {"Boolean", true, 3, {{"valueOf", "function"}, {"toString", "function"}}},
        {"String", true, 3, {{"charAt", "function"}, {"split", "function"}, {"toUpperCase", "function"}}},
        {"String", false, 3, {{"fromCharCode", "function"}}},
        {"Array", true, 3, {{"push", "function"}, {"qsort", "function"}, {"reverse", "function"}}},
        {"Date", true, 3, {{"getUTCMilliseconds", "function"}, {"setYear", "function"}, {"valueOf", "function"}}},
        {"Date", false, 7, {{"UTC", "function"}}},
        {"Math", false, 7, {{"pow", "function"}, {"E", "number"}, {"SQRT2", "number"}}},
        {"Sound", true, 7, {{"attachSound", "function"}, {"start", "function"}}},
        {"Color", true, 7, {{"setRGB", "function"}, {"getTransform", "function"}}},
        {"Selection", false, 7, {{"setSelection", "function"}, {"getFocus", "function"}}},
        {"Mouse", false, 7, {{"show", "function"}, {"hide", "function"}}},
        {"Key", false, 7, {{"isToggled", "function"}, {"DELETEKEY", "number"}, {"BACKSPACE", "number"}}},
        {"MovieClip", true, 3, {{"getBytesLoaded", "function"}, {"loadMovie", "function"}, {"meth", "function"}}},
        {"XMLNode", true, 3, {{"cloneNode", "function"}, {"toString", "function"}}},
        {"XML", true, 3, {{"parseXML", "function"}, {"sendAndLoad", "function"}, {"contentType", "string"}}},
        {"XMLSocket", true, 3, {{"connect", "function"}, {"onData", "function"}}},
    };
    // A class can have two rows, one for its prototype and one for the object itself, with
    // different flags: Number's methods carry 3 and its constants 7. The trace tells the two apart
    // in a failure message.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + (r.prototype ? ".prototype" : ""));
        ScriptObject* o = p.GetObject(g, r.name);
        ASSERT_NE(nullptr, o);
        if (r.prototype) o = p.GetObject(o, "prototype");
        ASSERT_NE(nullptr, o);
        for (const auto& m : r.members) {
            ScriptVariable* v = o->FindSlot(m.first);
            ASSERT_NE(nullptr, v) << m.first;
            EXPECT_EQ(std::string(m.second), v->value.TypeOf()) << m.first;
        }
        for (ScriptVariable* v = o->firstVariable; v; v = v->next) {
            // strcmp is nonzero for different names, so this picks the slots that are neither of
            // the two links, whose flags aren't part of the table. A slot named "prototype" isn't
            // exempt: in the rows that look at the object itself it must carry the row's flags
            // too.
            if (std::strcmp(v->name, "__proto__") && std::strcmp(v->name, "constructor")) {
                EXPECT_EQ(r.flags, v->flags & 7) << v->name;
            }
        }
        const int depth = p.stack.count;
        // EnumerateVariables leaves the names it lists on the stack, so an unchanged depth means
        // that none was listed. Names left by a failing row are popped afterwards, because the
        // check doesn't stop the loop and the next row needs its own starting depth.
        EnumerateVariables(&p, o);
        EXPECT_EQ(depth, p.stack.count);  // nothing listed
        while (p.stack.count > depth) p.stack.PopAndDiscard();
    }
}

// ---- Parsing and printing against minidom ----

struct Doc {
    std::string text;
    bool decl = false, doctype = false;
    // The expected lines for one text parsed twice: tree with ignoreWhite false, white with it
    // true.
    std::vector<std::string> tree, white;
};

// A "doc" line opens a document with its text in hex, and the tree lines after it go to tree until
// a "white" line sends them to white. A file that can't be opened gives an empty list, which the
// caller's count of 200 catches.
std::vector<Doc> ReadDocs() {
    std::ifstream f(VISTREL_TEST_DATA "/flash/xml/xml_trees.txt");
    std::vector<Doc> docs;
    std::string line;
    // Points into the last document. Adding another may move the whole vector and leave this
    // pointer dangling, so it is set again right after each emplace_back.
    std::vector<std::string>* into = nullptr;
    while (std::getline(f, line)) {
        if (line.rfind("doc ", 0) == 0) {
            docs.emplace_back();
            docs.back().text = Unhex(line.substr(4));
            into = &docs.back().tree;
        } else if (line.rfind("decl ", 0) == 0) {
            // The line holds two flags, the first right behind "decl " at index 5 and the second
            // as its last character.
            docs.back().decl = line[5] == '1';
            docs.back().doctype = line.back() == '1';
        } else if (line == "white") {
            into = &docs.back().white;
        } else if (line != "end" && into) {
            into->push_back(line);
        }
    }
    return docs;
}

TEST_F(ClassLibrary, ParseXMLBuildsTheTreesMinidomBuildsAndToStringPrintsThemBack) {
    const std::vector<Doc> docs = ReadDocs();
    ASSERT_EQ(200u, docs.size());
    LibraryPlayer p;
    std::string printed;
    for (size_t i = 0; i < docs.size(); ++i) {
        const Doc& d = docs[i];
        SCOPED_TRACE("document " + std::to_string(i) + ": " + d.text);
        for (int white = 0; white < 2; ++white) {
            ScriptAtom holder;
            ScriptObject* x = p.New("XML", {}, holder);
            ASSERT_NE(nullptr, x);
            ScriptAtom w;
            w.SetBoolean(white);
            // The text can't be given to the constructor here: it would be parsed at once, before
            // ignoreWhite is set. The flag goes on the object itself, in front of the false that
            // the prototype carries.
            x->SetSlot("ignoreWhite", w, 0, 0);
            ScriptAtom unused;
            p.Call(x, "parseXML", {Arg::S(d.text)}, unused);
            EXPECT_EQ("number:0", p.Get(x, "status"));
            // Both sides are booleans: the file says whether the document has a declaration, and
            // the member must begin with one exactly then. Its full text isn't compared in this
            // test.
            EXPECT_EQ(d.decl, p.Get(x, "xmlDecl").rfind("string:<?xml", 0) == 0);
            EXPECT_EQ(d.doctype, p.Get(x, "docTypeDecl").rfind("string:<!DOCTYPE", 0) == 0);
            std::vector<std::string> got;
            Tree(p, x, got);
            EXPECT_EQ(white ? d.white : d.tree, got);
            // substr(7) cuts off "string:". The text goes out as hex so that a document with line
            // breaks still takes one line, and just the pass that kept the whitespace is printed,
            // because its tree is the complete one.
            if (!white) printed += Hex(p.CallText(x, "toString").substr(7)) + "\n";
        }
    }
    // What toString printed, read by minidom, is the tree again.
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    ScopedTempDir dir;
    const std::string file = dir.Join("printed.txt");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before python3 opens it.
    std::ofstream(file) << printed;
    ToolRun r = RunCommand("python3 " + ShellQuoted(kSource + "/tests/data/flash/xml/make_xml_trees.py") + " --trees " +
                           ShellQuoted(file));
    ASSERT_EQ(0, r.status);
    // Starts with one empty tree, and each "end" opens the next, so 200 documents leave 201
    // entries. The pop_back after the loop removes the last, empty one; output that broke off
    // early fails the count that follows.
    std::vector<std::vector<std::string>> trees(1);
    for (const std::string& line : Lines(r.out)) {
        if (line == "end") {
            trees.emplace_back();
        } else {
            trees.back().push_back(line);
        }
    }
    trees.pop_back();
    ASSERT_EQ(docs.size(), trees.size());
    // Printed one after another, neighbouring text nodes (text, CDATA, text split by a comment)
    // read back as one.
    const auto joined = [](const std::vector<std::string>& tree) {
        std::vector<std::string> out;
        for (const std::string& line : tree) {
            const bool text = line.rfind("T ", 0) == 0;
            if (text && !out.empty() && out.back().rfind("T ", 0) == 0) {
                // Two digits a byte let hex texts be joined as they stand: "T 61" and "T 62"
                // become "T 6162". "T -" is an empty text, so it adds nothing to a text before it,
                // and when it comes first the next text takes its place. An E or U line ends the
                // run.
                if (line != "T -") out.back() = (out.back() == "T -" ? "T " : out.back()) + line.substr(2);
            } else {
                out.push_back(line);
            }
        }
        return out;
    };
    for (size_t i = 0; i < docs.size(); ++i) EXPECT_EQ(joined(docs[i].tree), trees[i]) << "document " << i;
}

TEST_F(ClassLibrary, ParseStatusesAndTheTreesCases) {
    LibraryPlayer p;
    struct Case {
        const char* text;
        const char* status;
        int children;  // of the document
    } cases[] = {
        {"<?xml version=\"1.0\"?><a>x</a>", "number:0", 1},
        {"<a><b></b>", "number:-9", 1},
        {"<a></b>", "number:-10", 1},
        {"<a x=\"1\n2\"/>", "number:-8", 0},
        {"<a><b/>", "number:-9", 1},
        {"", "number:0", 0},
    };
    // A failure keeps what was built before it. <a><b></b> lacks its last end tag and answers -9,
    // yet a is in the document. A line break inside an attribute value answers -8 before the
    // element is added, so there are no children. Empty text is no error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptAtom holder;
        ScriptObject* x = p.New("XML", {Arg::S(c.text)}, holder);
        ASSERT_NE(nullptr, x);
        EXPECT_EQ(c.status, p.Get(x, "status"));
        EXPECT_EQ(c.children, p.GetObject(x, "childNodes")->length);
    }
    ScriptAtom h;
    ScriptObject* x = p.New("XML", {Arg::S("<?xml version=\"1.0\"?><a>x</a>")}, h);
    EXPECT_EQ("string:<?xml version=\"1.0\"?>", p.Get(x, "xmlDecl"));

    // id="x" names the element on the document; entities; empty elements; CDATA printed as text.
    x = p.New("XML", {Arg::S("<r><e id=\"x\" k='&AMP;&amp;&#65;&unknown;'/><![CDATA[<b>&]]></r>")}, h);
    ScriptObject* r = p.GetObject(x, "firstChild");
    ScriptObject* e = p.GetObject(r, "firstChild");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(e, p.GetObject(x, "x"));
    // Entity names match in either case, &#65; is the letter A, and a name the parser doesn't know
    // stays in the value as written. When printed, each ampersand is escaped anew, so the unknown
    // one comes out as &amp;unknown;, and the single quotes of the source become double ones.
    EXPECT_EQ("string:&&A&unknown;", p.Get(p.GetObject(e, "attributes"), "k"));
    EXPECT_EQ("string:<e id=\"x\" k=\"&amp;&amp;A&amp;unknown;\" />", p.CallText(e, "toString"));
    EXPECT_EQ("string:<r><e id=\"x\" k=\"&amp;&amp;A&amp;unknown;\" />&lt;b&gt;&amp;</r>", p.CallText(x, "toString"));

    // ignoreWhite drops whitespace-only text and keeps other text whole.
    ScriptAtom h2;
    ScriptObject* y = p.New("XML", {}, h2);
    ScriptAtom yes;
    yes.SetBoolean(1);
    y->SetSlot("ignoreWhite", yes, 0, 0);
    ScriptAtom unused;
    p.Call(y, "parseXML", {Arg::S("<a> <b/>  lead</a>")}, unused);
    EXPECT_EQ("string:<a><b />  lead</a>", p.CallText(y, "toString"));
}

TEST_F(ClassLibrary, AppendInsertRemoveAndClone) {
    LibraryPlayer p;
    ScriptAtom h;
    // Text with two top-level elements, which gives two parents to move nodes between without
    // making a second document.
    ScriptObject* x = p.New("XML", {Arg::S("<a><b/><c/></a><d/>")}, h);
    ScriptObject* a = p.GetObject(x, "firstChild");
    ScriptObject* d = p.GetObject(x, "lastChild");
    ScriptObject* b = p.GetObject(a, "firstChild");
    ScriptObject* c = p.GetObject(a, "lastChild");
    ASSERT_TRUE(a && b && c && d);
    // A child of the same parent: nothing changes.
    ScriptAtom r;
    p.Call(a, "appendChild", {Arg::O(b)}, r);
    EXPECT_EQ("string:<a><b /><c /></a><d />", p.CallText(x, "toString"));
    // To another parent: moved, links repaired on both sides.
    p.Call(d, "appendChild", {Arg::O(b)}, r);
    EXPECT_EQ("string:<a><c /></a><d><b /></d>", p.CallText(x, "toString"));
    EXPECT_EQ(c, p.GetObject(a, "firstChild"));
    // With b gone, c has become the first child, so its link backwards must be null and not still
    // lead to b.
    EXPECT_EQ("null:null", p.Get(c, "previousSibling"));
    EXPECT_EQ(d, p.GetObject(b, "parentNode"));
    EXPECT_EQ(1, p.GetObject(a, "childNodes")->length);
    // insertBefore: before a child of this node; refused for a node already here.
    p.Call(a, "insertBefore", {Arg::O(b), Arg::O(c)}, r);
    // insertBefore reports whether it acted. Here b comes from d, so it is moved, and d prints as
    // an empty element again.
    EXPECT_EQ("boolean:true", std::string(r.TypeOf()) + ":" + p.Text(r));
    EXPECT_EQ("string:<a><b /><c /></a><d />", p.CallText(x, "toString"));
    EXPECT_EQ(b, p.GetObject(a, "firstChild"));
    EXPECT_EQ(b, p.GetObject(c, "previousSibling"));
    p.Call(a, "insertBefore", {Arg::O(c), Arg::O(b)}, r);
    EXPECT_EQ("boolean:false", std::string(r.TypeOf()) + ":" + p.Text(r));
    EXPECT_EQ("boolean:false", p.CallText(d, "hasChildNodes"));
    // removeNode, then a deep and a shallow clone.
    p.Call(c, "removeNode", {}, r);
    EXPECT_EQ("string:<a><b /></a><d />", p.CallText(x, "toString"));
    EXPECT_EQ(b, p.GetObject(a, "lastChild"));
    // h now holds the second document and lets go of the first. The nodes a, b, c and d may go
    // with it and aren't used from here on.
    ScriptObject* y = p.New("XML", {Arg::S("<p q=\"1\" r=\"&lt;\"><s>t</s></p>")}, h);
    ScriptObject* pe = p.GetObject(y, "firstChild");
    ScriptAtom deep, shallow;
    // The argument chooses whether the children come along. Either way the copy has its
    // attributes, and it belongs to no parent, so its atom is what holds it.
    p.Call(pe, "cloneNode", {Arg::B(true)}, deep);
    p.Call(pe, "cloneNode", {Arg::B(false)}, shallow);
    ASSERT_EQ(kVYAtomObject, deep.kind);
    // The copy takes the attributes in the order enumeration gives them, the last made first, so
    // a clone prints them the other way round.
    EXPECT_EQ("string:<p r=\"&lt;\" q=\"1\"><s>t</s></p>", p.CallText(deep.value.object, "toString"));
    EXPECT_EQ("string:<p r=\"&lt;\" q=\"1\" />", p.CallText(shallow.value.object, "toString"));
    EXPECT_EQ("null:null", p.Get(deep.value.object, "parentNode"));
}

// ---- Loads ----

TEST_F(ClassLibrary, LoadSendAndSendAndLoadQueueTheirRequests) {
    LibraryPlayer p;
    ScriptAtom h1, h2;
    ScriptObject* x = p.New("XML", {Arg::S("<m>1</m>")}, h1);
    ScriptObject* target = p.New("XML", {}, h2);
    ASSERT_TRUE(x && target);
    // True means that the request was queued. Nothing has been fetched yet, so loaded reads false
    // until data arrives through onData.
    EXPECT_EQ("boolean:true", p.CallText(x, "load", {Arg::S("data.xml")}));
    EXPECT_EQ("boolean:false", p.Get(x, "loaded"));
    EXPECT_EQ("boolean:true", p.CallText(x, "send", {Arg::S("http://127.0.0.1/post"), Arg::S("_blank")}));
    EXPECT_EQ("boolean:true", p.CallText(x, "send", {Arg::S("http://127.0.0.1/post")}));
    EXPECT_EQ("boolean:true", p.CallText(x, "sendAndLoad", {Arg::S("http://127.0.0.1/reply"), Arg::O(target)}));
    EXPECT_EQ("boolean:false", p.CallText(x, "load"));  // no argument
    EXPECT_EQ("boolean:false", p.CallText(x, "sendAndLoad", {Arg::S("a"), Arg::S("b")}));
    // Counted after the sendAndLoad above, so the queue's reference to target is included; handing
    // the request over must bring the count down by exactly one.
    const int hard = target->hardRefCount;
    p.log.clear();
    p.DoURLRequests(0);
    // Each line has the URL, the window or target, the flags and, for a post, the body. An empty
    // window leaves two spaces in a row. load carries 0xc0 and a posted send 0x2, and sendAndLoad
    // has both: 0xc2.
    const std::vector<std::string> want = {
        "GetURL data.xml  0xc0",
        "GetURL http://127.0.0.1/post _blank 0x2 post <m>1</m>",
        // No window and no target: the queue drops it.
        "GetURL http://127.0.0.1/reply  0xc2 post <m>1</m>",
    };
    EXPECT_EQ(want, p.log);
    EXPECT_EQ(hard - 1, target->hardRefCount);  // the host took the target's reference

    // Another domain: onData(undefined), which the default turns into onLoad(false); false.
    static std::vector<std::string> calls;
    // The callbacks below are lambdas without captures, which can reach a static but not a local.
    // A static outlives the test, so it is emptied before use.
    calls.clear();
    RegisterNative(&p, target, "onLoad", [](NativeInfo& info) {
        calls.push_back(info.numArgs ? std::string(info.args[0].TypeOf()) + ":" + (info.args[0].value.boolean ? "true" : "false") : "none");
    }, 0);
    const int before = target->hardRefCount;
    EXPECT_EQ("boolean:false", p.CallText(x, "sendAndLoad", {Arg::S("http://other.example/reply"), Arg::O(target)}));
    EXPECT_EQ(std::vector<std::string>{"boolean:false"}, calls);
    // The refused request leaves no reference on the target, unlike the queued one above, and the
    // log then shows that nothing was queued.
    EXPECT_EQ(before, target->hardRefCount);
    p.log.clear();
    p.DoURLRequests(0);
    EXPECT_TRUE(p.log.empty());

    // A load's data arriving through onData: parsed, loaded, onLoad(true).
    calls.clear();
    ScriptAtom unused;
    // Calls the method directly, in the way a finished load does, so no host is needed. The onLoad
    // registered above takes the place of the default one and is called after parsing.
    p.Call(target, "onData", {Arg::S("<n/>")}, unused);
    EXPECT_EQ(std::vector<std::string>{"boolean:true"}, calls);
    EXPECT_EQ("boolean:true", p.Get(target, "loaded"));
    EXPECT_EQ("string:<n />", p.CallText(target, "toString"));
}

// ---- Variable and text loads ----

TEST_F(ClassLibrary, VariableLoadersHandTheirDataToTheTarget) {
    LibraryPlayer p;
    static std::vector<std::string> calls;
    calls.clear();
    ScriptAtom h;
    ScriptObject* x = p.New("XML", {}, h);
    RegisterNative(&p, x, "onLoad", [](NativeInfo& info) {
        calls.push_back(info.numArgs && info.args[0].value.boolean ? "onLoad true" : "onLoad false");
    }, 0);
    // The end of a load collects: the document is kept where a movie keeps it, in a variable.
    p.FindLayer(0)->object->SetSlot("doc", h, 0, 0);
    // An object: its onData gets the text, collected in pieces (the buffer grows as it needs).
    const int hard = x->hardRefCount;
    // The atom decides where the data goes: an object gets it through onData, a string is the path
    // of a clip and a number is a level. The three kinds are tried in this order below.
    ScriptPlayer* loader = OpenVariableLoader(&p, h);
    ASSERT_NE(nullptr, loader);
    EXPECT_EQ(hard + 1, x->hardRefCount);  // held while loading
    std::string text = "<r>";
    for (int i = 0; i < 1500; ++i) text += "<i n=\"" + std::to_string(i) + "\"/>";
    text += "</r>";
    // The text has 18,397 bytes: 1500 elements of 9 characters plus their number, and 7 for the
    // outer tags. In steps of 7 that makes 2,629 pieces, the last with a single byte, so tags and
    // attributes are cut in many different places.
    for (size_t at = 0; at < text.size(); at += 7) {
        loader->PushDataBuf(reinterpret_cast<const unsigned char*>(text.data()) + at,
                            static_cast<long>(std::min<size_t>(7, text.size() - at)));
    }
    loader->SetDataComplete(1);  // the loader is gone now
    EXPECT_EQ(std::vector<std::string>{"onLoad true"}, calls);
    EXPECT_EQ(hard, x->hardRefCount);
    EXPECT_EQ("boolean:true", p.Get(x, "loaded"));
    ScriptObject* r = p.GetObject(x, "firstChild");
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1500, p.GetObject(r, "childNodes")->length);
    EXPECT_EQ("string:<i n=\"1499\" />", p.CallText(p.GetObject(r, "lastChild"), "toString"));
    // A failed load: onData(undefined), the default turning it into onLoad(false).
    calls.clear();
    loader = OpenVariableLoader(&p, h);
    ASSERT_NE(nullptr, loader);
    // Four bytes of a well-formed document have arrived before the failure, and the target is
    // still told false.
    loader->PushDataBuf(reinterpret_cast<const unsigned char*>("<a/>"), 4);
    loader->SetDataComplete(0);
    EXPECT_EQ(std::vector<std::string>{"onLoad false"}, calls);

    // A target path: the clip's variables; a level number: the level made with its root placed.
    SObject* clip = p.PlaceObject(p.FindLayer(0)->rootObject, 1, "a", kVYCharSprite);
    ScriptAtom path;
    path.SetString(const_cast<char*>("/a"), 1);
    loader = OpenVariableLoader(&p, path);
    ASSERT_NE(nullptr, loader);
    // Three pairs, the last without a name. A plus sign stands for a space, and the values arrive
    // as strings, so x is "1" and not a number. The length passed on leaves out the literal's
    // terminating zero.
    const char vars[] = "x=1&y=two+words&=skipped";
    loader->PushDataBuf(reinterpret_cast<const unsigned char*>(vars), sizeof vars - 1);
    loader->SetDataComplete(1);
    EXPECT_EQ("string:1", p.Get(clip->thread->object, "x"));
    EXPECT_EQ("string:two words", p.Get(clip->thread->object, "y"));
    ScriptAtom three;
    three.SetNumber(3);
    // Level 3 doesn't exist yet; opening the load with its number creates it. In the five bytes
    // that follow, %41 decodes to the letter A.
    loader = OpenVariableLoader(&p, three);
    ASSERT_NE(nullptr, loader);
    loader->PushDataBuf(reinterpret_cast<const unsigned char*>("z=%41"), 5);
    loader->SetDataComplete(1);
    ScriptThread* level3 = p.FindLayer(3);
    ASSERT_NE(nullptr, level3);
    ASSERT_NE(nullptr, level3->rootObject);
    EXPECT_EQ(3, level3->rootObject->depth);
    EXPECT_EQ("string:A", p.Get(level3->object, "z"));
    // Dropped before its end: the target's reference goes with it.
    loader = OpenVariableLoader(&p, h);
    delete loader;
    EXPECT_EQ(hard, x->hardRefCount);
}

// ---- Sockets ----

struct SocketLog {
    // The native callbacks are plain functions with no data of their own, so they share this one
    // list. It is made at first use and lives until the process ends, which is why SetUp empties
    // it.
    static std::vector<std::string>& Calls() {
        static std::vector<std::string> c;
        return c;
    }
    static void OnConnect(NativeInfo& info) {
        Calls().push_back(std::string("connect ") + (info.numArgs && info.args[0].value.boolean ? "true" : "false"));
    }
    static void OnXML(NativeInfo& info) {
        // An argument that isn't an object records nothing, so a test waiting for the message runs
        // to PollUntil's limit and fails there.
        if (!info.numArgs || info.args[0].kind != kVYAtomObject) return;
        ScriptAtom doc;
        doc.Copy(info.args[0], 0);
        char* s = info.player->ToString(doc);
        Calls().push_back(std::string("xml ") + (s ? s : ""));
        FreeStr(s);
    }
    static void OnClose(NativeInfo&) { Calls().push_back("close"); }
};

class ClassLibrarySockets : public ClassLibrary {
protected:
    void SetUp() override {
        // The policy applies to the whole process: the loopback host is allowed for the length of
        // one test, and TearDown switches the network off again so the setting doesn't reach the
        // next one.
        ASSERT_EQ(kErrNone, VYSetNetworkPolicy("127.0.0.1"));
        SocketLog::Calls().clear();
    }
    void TearDown() override { VYSetNetworkPolicy(nullptr); }
    ScriptObject* NewSocket(LibraryPlayer& p, ScriptAtom& holder) {
        ScriptObject* s = p.New("XMLSocket", {}, holder);
        if (!s) return nullptr;
        // The handlers are in place before the test calls connect, so no event can come too early
        // to be recorded.
        RegisterNative(&p, s, "onConnect", SocketLog::OnConnect, 0);
        RegisterNative(&p, s, "onXML", SocketLog::OnXML, 0);
        RegisterNative(&p, s, "onClose", SocketLog::OnClose, 0);
        return s;
    }
    // Polls the player's sockets until done (bounded: 20 s, far beyond any case).
    bool PollUntil(LibraryPlayer& p, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // done is asked before the first poll and once more after the loop, so an event already
        // there costs no wait and one from the very last poll still counts. steady_clock keeps the
        // limit unaffected by changes to the system time. Callbacks run inside the poll step.
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            PollXMLSockets(&p);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
};

TEST_F(ClassLibrarySockets, ConnectToTheMoviesHostSendAndReceiveAndClose) {
    LoopbackXMLServer server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/movie.swf";
    LibraryPlayer p(url.c_str());
    ScriptAtom h;
    ScriptObject* s = NewSocket(p, h);
    ASSERT_NE(nullptr, s);
    auto& calls = SocketLog::Calls();
    // A null host stands for the movie's own host, taken from the URL the player was given. True
    // means the attempt has begun, so the socket is counted at once, while its outcome comes later
    // through onConnect.
    EXPECT_EQ("boolean:true", p.CallText(s, "connect", {Arg::Null(), Arg::N(server.port())}));
    EXPECT_EQ(1, CountXMLSockets(&p));
    ASSERT_TRUE(PollUntil(p, [&] { return !calls.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"connect true"}, calls);
    // Two strings make one message; the echo comes back as a document for onXML.
    EXPECT_EQ("undefined:undefined", p.CallText(s, "send", {Arg::S("<a x=\"1\">"), Arg::S("hi</a>")}));
    ASSERT_TRUE(PollUntil(p, [&] { return calls.size() >= 2; }));
    // The text passed through the parser and toString on its way here, so the comparison covers
    // the joining of the two strings, the echo, the message boundary and the document handed to
    // onXML.
    EXPECT_EQ("xml <a x=\"1\">hi</a>", calls[1]);
    p.CallText(s, "close");
    EXPECT_EQ(0, CountXMLSockets(&p));
    // On a closed socket both send and close return without an error, and neither reaches a
    // callback: the list still holds the connect and the one message.
    EXPECT_EQ("undefined:undefined", p.CallText(s, "send", {Arg::S("x")}));
    EXPECT_EQ("undefined:undefined", p.CallText(s, "close"));
    EXPECT_EQ(2u, calls.size());  // a close by the script calls nothing

    // The connection refused by nothing listening: onConnect(false) at a later step.
    calls.clear();
    EXPECT_EQ("boolean:true", p.CallText(s, "connect", {Arg::S("127.0.0.1"), Arg::N(LoopbackClosedPort())}));
    ASSERT_TRUE(PollUntil(p, [&] { return !calls.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"connect false"}, calls);

    // A player destroyed with a socket open takes it along.
    const int before = CountXMLSockets(nullptr);
    {
        LibraryPlayer q(url.c_str());
        ScriptAtom hq;
        ScriptObject* sq = NewSocket(q, hq);
        EXPECT_EQ("boolean:true", q.CallText(sq, "connect", {Arg::Null(), Arg::N(server.port())}));
        EXPECT_EQ(1, CountXMLSockets(&q));
        // A null player counts the sockets of all players together. Comparing with the number
        // taken before the block keeps whatever p has out of the result. At the closing brace hq
        // is released first and then q, since locals end in reverse order.
        EXPECT_EQ(before + 1, CountXMLSockets(nullptr));
    }
    EXPECT_EQ(before, CountXMLSockets(nullptr));
}

TEST_F(ClassLibrarySockets, RefusedConnectsAnswerFalseWithoutCallbacks) {
    LoopbackXMLServer server;
    LibraryPlayer p("http://127.0.0.1/movie.swf");
    ScriptAtom h;
    ScriptObject* s = NewSocket(p, h);
    ASSERT_NE(nullptr, s);
    // A policy comes with each case because it is one of the things under test. In the last two
    // cases the port is the server's own and the host is the movie's, so the policy alone can be
    // the cause of the refusal.
    struct Case {
        Arg host;
        double port;
        const char* policy;
    } cases[] = {
        {Arg::S("127.0.0.1"), 80, "127.0.0.1"},                        // a low port: before trying
        {Arg::S("127.0.0.1"), 1023, "127.0.0.1"},
        {Arg::S("other.example"), 5000, "127.0.0.1"},                  // another domain
        {Arg::Null(), static_cast<double>(server.port()), nullptr},    // the policy off
        {Arg::Undefined(), static_cast<double>(server.port()), "10.0.0.1"},  // the policy refuses the host
    };
    for (const Case& c : cases) {
        ASSERT_EQ(kErrNone, VYSetNetworkPolicy(c.policy));
        // The refusal is the return value itself, given before a socket exists, so the count stays
        // at 0 and no later step has anything to report.
        EXPECT_EQ("boolean:false", p.CallText(s, "connect", {c.host, Arg::N(c.port)})) << c.port;
        EXPECT_EQ(0, CountXMLSockets(&p));
    }
    EXPECT_EQ("undefined:undefined", p.CallText(s, "connect", {Arg::Null()}));  // not two arguments
    // Gives a callback that was wrongly put off the chance to appear before the list is checked.
    for (int i = 0; i < 5; ++i) PollXMLSockets(&p);
    EXPECT_TRUE(SocketLog::Calls().empty());
    // No level-0 URL: nothing is tried.
    ASSERT_EQ(kErrNone, VYSetNetworkPolicy("127.0.0.1"));
    LibraryPlayer bare(nullptr);
    ScriptAtom h2;
    ScriptObject* s2 = NewSocket(bare, h2);
    EXPECT_EQ("boolean:false", bare.CallText(s2, "connect", {Arg::Null(), Arg::N(server.port())}));
}

TEST_F(ClassLibrarySockets, ACollectedSocketObjectClosesItsSocketAndACallbackMayCloseIt) {
    LoopbackXMLServer server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/movie.swf";
    LibraryPlayer p(url.c_str());
    {
        ScriptAtom h;
        ScriptObject* s = NewSocket(p, h);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ("boolean:true", p.CallText(s, "connect", {Arg::Null(), Arg::N(server.port())}));
        EXPECT_EQ(1, CountXMLSockets(&p));
    }
    // The last reference gone (cycles through the function objects need the collector).
    p.collectThreshold = 0;
    // Together with the zero threshold this makes a collection due at once, whatever time the
    // player has reached.
    p.lastCollectTime = -1000000;
    p.GC();
    EXPECT_EQ(0, CountXMLSockets(&p));

    // onConnect closing its own socket inside the step.
    ScriptAtom h;
    // Made with New and not NewSocket, because this object needs an onConnect of its own.
    ScriptObject* s = p.New("XMLSocket", {}, h);
    RegisterNative(&p, s, "onConnect", [](NativeInfo& info) {
        ScriptAtom self;
        // Copies the atom so that the callback holds its own object while the object's socket is
        // being closed.
        self.Copy(info.thisAtom, 0);
        info.player->DoCallFunction(self.value.object, nullptr, "close", 0, 0);
        // The call leaves its result on the player's stack. It isn't wanted, but it has to be
        // taken off so the stack is as deep after the callback as before. The list entry follows,
        // so the test sees it once close has returned.
        info.player->stack.PopAndDiscard();
        SocketLog::Calls().push_back("closed in the callback");
    }, 0);
    EXPECT_EQ("boolean:true", p.CallText(s, "connect", {Arg::Null(), Arg::N(server.port())}));
    ASSERT_TRUE(PollUntil(p, [&] { return !SocketLog::Calls().empty(); }));
    EXPECT_EQ(0, CountXMLSockets(&p));
}

// ---- Movie clip methods ----

TEST_F(ClassLibrary, MovieClipMethodsActOnTheirClip) {
    LibraryPlayer p;
    SObject* root = p.FindLayer(0)->rootObject;
    SObject* a = p.PlaceObject(root, 1, "a", kVYCharSprite);
    ScriptObject* ao = a->thread->object;
    // A method's locals stay in its activation: the clip has no variables for GET to send.
    EXPECT_EQ("undefined:undefined", p.CallText(ao, "getURL", {Arg::S("http://127.0.0.1/x"), Arg::S("_blank"), Arg::S("GET")}));
    // Slots the clip has anyway must be hidden from enumeration. A method's local variable that
    // leaked into the clip would be visible here and would be sent along by GET.
    for (ScriptVariable* v = ao->firstVariable; v; v = v->next) EXPECT_NE(0, v->flags & kVYSlotDontEnum) << v->name;
    p.CallText(ao, "getURL", {Arg::S("http://127.0.0.1/y"), Arg::S("w"), Arg::S("post")});
    p.CallText(ao, "getURL", {Arg::S("http://127.0.0.1/z")});
    p.CallText(ao, "loadMovie", {Arg::S("m.swf")});
    p.CallText(ao, "loadMovie", {Arg::S("n.swf"), Arg::S("POST")});
    p.CallText(ao, "loadVariables", {Arg::S("v.txt"), Arg::S("GET")});
    p.CallText(ao, "loadVariables", {Arg::S("w.txt")});
    // Unloading is queued as a movie load with an empty URL, which is why the last line expected
    // below has nothing between "GetURL" and the target.
    p.CallText(ao, "unloadMovie");
    p.log.clear();
    p.DoURLRequests(0);
    // The method adds to the flags of the request: GET is 0x1 and POST 0x2, so the loadMovie with
    // 0x40 becomes 0x42 and the loadVariables with 0xc0 becomes 0xc1. The method's name is
    // accepted in lower case too. A posted body is empty because the clip has no visible
    // variables.
    const std::vector<std::string> want = {
        "GetURL http://127.0.0.1/x _blank 0x1", "GetURL http://127.0.0.1/y w 0x2 post ",
        "GetURL http://127.0.0.1/z  0x0",       "GetURL m.swf /a 0x40",
        "GetURL n.swf /a 0x42 post ",           "GetURL v.txt /a 0xc1",
        "GetURL w.txt /a 0xc0",                 "GetURL  /a 0x40",
    };
    EXPECT_EQ(want, p.log);

    // duplicateMovieClip at 16384 + d; removeMovieClip removes a clone, not a placed clip.
    p.CallText(ao, "duplicateMovieClip", {Arg::S("b"), Arg::N(3)});
    // 16384 + 3. Clones get depths from 16384 up, while the clip placed by the test sits at depth
    // 1, and removeMovieClip treats the two differently.
    SObject* b = SPlayer::ChildAt(root, 16387);
    ASSERT_NE(nullptr, b);
    ASSERT_NE(nullptr, b->thread);
    p.CallText(b->thread->object, "removeMovieClip");
    EXPECT_EQ(nullptr, SPlayer::ChildAt(root, 16387));
    p.CallText(ao, "removeMovieClip");
    EXPECT_EQ(a, SPlayer::ChildAt(root, 1));

    // startDrag with bounds (pixels to twips) and lock, without, stopDrag; stop and play.
    p.CallText(ao, "startDrag", {Arg::B(true), Arg::N(1), Arg::N(2), Arg::N(100), Arg::N(50)});
    EXPECT_EQ(a, p.dragObject);
    EXPECT_EQ(1, a->dragLockCenter);
    // Bounds are given in pixels as left, top, right, bottom and kept in twips, 20 to the pixel:
    // 1, 2, 100, 50 become 20, 40, 2000, 1000.
    EXPECT_EQ(20, a->dragBounds.xmin);
    EXPECT_EQ(40, a->dragBounds.ymin);
    EXPECT_EQ(2000, a->dragBounds.xmax);
    EXPECT_EQ(1000, a->dragBounds.ymax);
    p.CallText(ao, "stopDrag");
    EXPECT_EQ(nullptr, p.dragObject);
    // Without arguments nothing may remain from the drag before: the lock goes back to 0 and the
    // bounds to the empty mark in xmin.
    p.CallText(ao, "startDrag");
    EXPECT_EQ(a, p.dragObject);
    EXPECT_EQ(0, a->dragLockCenter);
    EXPECT_EQ(kVYRectEmpty, a->dragBounds.xmin);
    p.CallText(ao, "stop");
    EXPECT_EQ(0, a->thread->playing);
    p.CallText(ao, "play");
    EXPECT_EQ(1, a->thread->playing);
    // The answer for POST in mixed case is 2, the same value that the posted requests above carry
    // in their flags.
    EXPECT_EQ("number:2", p.CallText(ao, "meth", {Arg::S("PoSt")}));
}

TEST_F(ClassLibrary, SortWithAComparatorAndTheRefusedOverwrites) {
    LibraryPlayer p;
    ScriptAtom h;
    // Several arguments are taken as the elements; a single number would set the length instead.
    ScriptObject* a = p.New("Array", {Arg::N(3), Arg::N(10), Arg::N(2)}, h);
    ASSERT_NE(nullptr, a);
    ScriptAtom cmp;
    ScriptObject* holder = p.New("Object", {}, cmp);
    RegisterNative(&p, holder, "f", [](NativeInfo& info) {
        // The numeric difference is negative, zero or positive as a comparator's answer must be,
        // and it gives 2, 3, 10. The sort below without a comparator goes by text, where "10"
        // comes before "2".
        if (info.numArgs == 2) info.result.SetNumber(info.player->ToNumber(info.args[0], 0) - info.player->ToNumber(info.args[1], 0));
    }, 0);
    ScriptAtom r;
    p.Call(a, "sort", {Arg::O(p.GetObject(holder, "f"))}, r);
    EXPECT_EQ("string:2,3,10", p.CallText(a, "join"));
    p.Call(a, "sort", {}, r);
    EXPECT_EQ("string:10,2,3", p.CallText(a, "join"));
    // A comparator that always answers 1 ends (the walk stays inside the array).
    RegisterNative(&p, holder, "g", [](NativeInfo& info) { info.result.SetNumber(1); }, 0);
    p.Call(a, "sort", {Arg::O(p.GetObject(holder, "g"))}, r);
    // An answer of 1 for both orders of a pair fits no ordering, so the test asks just that the
    // sort returns and the array keeps its three elements, not where they end up.
    EXPECT_EQ(3, a->length);

    // Selection's, Key's and Mouse's members are hidden and read-only.
    ScriptObject* g = p.GlobalObject();
    for (const char* name : {"Selection", "Key", "Mouse"}) {
        ScriptObject* o = p.GetObject(g, name);
        ASSERT_NE(nullptr, o) << name;
        for (ScriptVariable* v = o->firstVariable; v; v = v->next) EXPECT_EQ(7, v->flags & 7) << name << "." << v->name;
        ScriptAtom x;
        x.SetNumber(1);
        // The last slot stands for the rest in the write test; the loop above has checked the
        // flags of them all.
        EXPECT_EQ(0, o->SetSlot(o->lastVariable->name, x, 1, 0)) << name;
    }
}

}  // namespace
}  // namespace flash
