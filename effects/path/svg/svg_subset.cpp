// The SVG subset's reader, over expat.
#include "effects/path/svg/svg_subset.h"

#include <dlfcn.h>
#include <expat.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/core/endian.h"

namespace {

// Turns SVG text into a list of shapes whose outlines are big-endian Fixed path blocks.
// ReadSvgSubset feeds the whole text to expat in one call, and expat calls the handlers back with
// a Reader that lives on that function's stack and carries the nesting depth, the output document
// and the first error. The start-element handler builds one shape for each path element and adds
// it only once all its attributes have parsed. Any refusal goes through Reader::Fail, which stops
// the parser, and a failed read leaves the document empty.
#define SVG_EXPAT_FUNCTIONS(X)                                                                         \
    X(XML_ErrorString)                                                                                 \
    X(XML_GetCurrentLineNumber) X(XML_GetErrorCode) X(XML_Parse) X(XML_ParserCreate) X(XML_ParserFree) \
        X(XML_SetCharacterDataHandler) X(XML_SetElementHandler) X(XML_SetEntityDeclHandler)            \
            X(XML_SetUserData) X(XML_StopParser)

// Expat, opened when the first document is read, so that a process that reads none never loads it.
struct SvgExpatTable {
// decltype takes each pointer's type from the declaration in expat.h without using the function,
// so the members need no link to the library.
#define SVG_EXPAT_MEMBER(name) decltype(&::name) name = nullptr;
    SVG_EXPAT_FUNCTIONS(SVG_EXPAT_MEMBER)
#undef SVG_EXPAT_MEMBER
    bool loaded = false;
};

// The static is filled once, on the first call, and a failed load is remembered too: later calls
// see loaded false and do not try again. The library is never closed, so the pointers stay valid
// for the life of the process.
const SvgExpatTable& Expat() {
    static const SvgExpatTable table = [] {
        SvgExpatTable t;
        void* lib = dlopen("libexpat.so.1", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return t;
        bool all = true;
#define SVG_EXPAT_LOAD(name)                                         \
    t.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
    all = all && t.name != nullptr;
        // One list makes both the members and the lookups, so a function added there is declared
        // and loaded together. A single missing symbol leaves loaded false, and no caller then
        // uses a partly filled table.
        SVG_EXPAT_FUNCTIONS(SVG_EXPAT_LOAD)
#undef SVG_EXPAT_LOAD
        t.loaded = all;
        return t;
    }();
    return table;
}

// A point in user units; off marks a quadratic control point, which the curve does not pass
// through.
struct Point {
    double x, y;
    bool off;
};

struct Reader {
    XML_Parser parser;
    SvgSubsetDocument* doc;
    std::string error;
    int depth = 0;
    bool sawSvg = false;

    void Fail(const std::string& why) {
        // Only the first reason is kept, because expat may still deliver a callback after it is
        // told to stop, and a later complaint would hide the real cause.
        if (!error.empty()) return;
        error = "line " + std::to_string(Expat().XML_GetCurrentLineNumber(parser)) + ": " + why;
        // XML_FALSE makes the stop final, so XML_Parse returns an error status instead of a
        // suspended one.
        Expat().XML_StopParser(parser, XML_FALSE);
    }
};

// On "none" only *has changes and *rgb keeps its old value, so the colour means something only
// while *has is true. Names and "none" match in lower case only; hex digits may be either case.
bool ParseColor(const std::string& v, bool* has, uint32_t* rgb) {
    if (v == "none") {
        *has = false;
        return true;
    }
    struct Named {
        const char* name;
        uint32_t rgb;
    };
    static const Named kNames[] = {{"black", 0x000000}, {"white", 0xFFFFFF}, {"red", 0xFF0000},
                                   {"green", 0x008000}, {"blue", 0x0000FF},  {"yellow", 0xFFFF00}};
    for (const Named& n : kNames) {
        if (v == n.name) {
            *has = true;
            *rgb = n.rgb;
            return true;
        }
    }
    if (v.size() != 4 && v.size() != 7) return false;
    if (v[0] != '#') return false;
    for (size_t i = 1; i < v.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(v[i]))) return false;
    }
    // A short colour doubles each digit by multiplying: #f80 gives 0xF * 0x110000 + 0x8 * 0x1100 +
    // 0 = 0xFF8800, the same as #ff8800.
    const uint32_t x = static_cast<uint32_t>(std::strtoul(v.c_str() + 1, nullptr, 16));
    *rgb = v.size() == 7 ? x : ((x >> 8) & 0xF) * 0x110000 + ((x >> 4) & 0xF) * 0x1100 + (x & 0xF) * 0x11;
    *has = true;
    return true;
}

// Skips separators, then reads one number and moves p past it; when no finite number is found p
// stays before it. strtod stops at the first character that cannot continue the number, so "10-5"
// reads as 10 and then -5 with no separator. The text must end in a zero byte.
bool ParseNumber(const char*& p, double* v) {
    while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    if (*p == 0) return false;
    char* end = nullptr;
    *v = std::strtod(p, &end);
    if (end == p || !std::isfinite(*v)) return false;
    p = end;
    return true;
}

// The whole value must be one number: "2 " passes, while "2px" fails because the p is left over.
// *v is written even when the range check fails, so a caller must drop it on false.
bool ParseNumberAttr(const char* s, double lo, double hi, double* v) {
    const char* p = s;
    if (!ParseNumber(p, v)) return false;
    while (*p == ' ')
        ++p;
    return *p == 0 && *v >= lo && *v <= hi;
}

// Coordinates are kept within what a Fixed holds.
constexpr double kLimit = 32767.0;

// Adds one contour to a block: a contour count at the front, then for each contour its point
// count, one flag bit per point in 32-bit words, and the x, y pairs. An empty vector means no
// block at all, so the count is made with the first contour.
void AppendContour(std::vector<uint8_t>* path, const std::vector<Point>& c) {
    if (path->empty()) path->assign(4, 0);
    StoreBE32(path->data(), LoadBE32(path->data()) + 1);
    const size_t at = path->size();
    const size_t words = (c.size() + 31) / 32;
    // For 33 points the flags take 2 words, so the contour adds 4 + 8 + 264 = 276 bytes. The zero
    // fill matters, as the loop only ever sets flag bits. Addresses are taken from data() again
    // afterwards because the resize may move the bytes.
    path->resize(at + 4 + 4 * words + 8 * c.size(), 0);
    StoreBE32(path->data() + at, static_cast<uint32_t>(c.size()));
    for (size_t i = 0; i < c.size(); ++i) {
        if (c[i].off) {
            uint8_t* w = path->data() + at + 4 + 4 * (i / 32);
            // Point 0 is the top bit of the first word; point 33 is bit 0x40000000 of the second.
            StoreBE32(w, LoadBE32(w) | (0x80000000u >> (i % 32)));
        }
        uint8_t* q = path->data() + at + 4 + 4 * words + 8 * i;
        // Fixed is 16.16, so 1.5 is stored as 98304. The limit of 32767 checked in ParsePathData
        // keeps the product within an int32_t.
        StoreBE32(q, static_cast<uint32_t>(static_cast<int32_t>(std::lround(c[i].x * 65536.0))));
        StoreBE32(q + 4, static_cast<uint32_t>(static_cast<int32_t>(std::lround(c[i].y * 65536.0))));
    }
}

// Walks the commands with a current point, collecting one subpath at a time in contour; flush
// moves it to the closed or the open block. An empty d succeeds and leaves both blocks empty. On
// false the shape may already hold earlier subpaths, so the caller must discard it.
bool ParsePathData(const char* d, SvgPathShape* shape, std::string* why) {
    const char* p = d;
    std::vector<Point> contour;
    double cx = 0, cy = 0, startX = 0, startY = 0;
    double lastCtrlX = 0, lastCtrlY = 0;
    bool lastWasQuad = false;
    char cmd = 0;
    auto flush = [&](bool closed) {
        // A lone point draws nothing, so "M 5 5 M 9 9" adds no contour.
        if (contour.size() >= 2) AppendContour(closed ? &shape->closedPath : &shape->openPath, contour);
        contour.clear();
    };
    auto point = [&](double x, double y, bool off) -> bool {
        if (std::abs(x) > kLimit || std::abs(y) > kLimit) {
            *why = "a coordinate beyond 32767";
            return false;
        }
        contour.push_back({x, y, off});
        return true;
    };
    while (true) {
        while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        if (*p == 0) break;
        if (std::isalpha(static_cast<unsigned char>(*p))) {
            cmd = *p++;
            if (std::strchr("MmLlHhVvQqTtZz", cmd) == nullptr) {
                why->assign("the path command '");
                why->push_back(cmd);
                why->append("' is outside the subset");
                return false;
            }
            if (cmd == 'Z' || cmd == 'z') {
                flush(true);
                // Z returns the current point to the subpath's start, and a drawing command that
                // follows without an M begins a new subpath there. The start is not pushed again
                // on closing, since being in closedPath already says so.
                cx = startX, cy = startY;
                lastWasQuad = false;
                continue;
            }
        } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
            *why = "path data that does not start with a command";
            return false;
        }
        const bool rel = std::islower(static_cast<unsigned char>(cmd)) != 0;
        double a, b, c2, d2;
        switch (std::toupper(static_cast<unsigned char>(cmd))) {
            case 'M':
                if (!ParseNumber(p, &a) || !ParseNumber(p, &b)) goto bad;
                // A new M ends the previous subpath without closing it, so this must run before
                // the new start point is pushed.
                flush(false);
                cx = rel ? cx + a : a, cy = rel ? cy + b : b;
                startX = cx, startY = cy;
                if (!point(cx, cy, false)) return false;
                // "m 1 1 2 2" therefore starts at (1, 1) and draws a relative line to (3, 3).
                cmd = rel ? 'l' : 'L';  // later pairs are lines
                lastWasQuad = false;
                break;
            case 'L':
                if (!ParseNumber(p, &a) || !ParseNumber(p, &b)) goto bad;
                // After a Z the contour is empty, so the current point is put in first, before cx
                // and cy move; otherwise the line would lose its start.
                if (contour.empty() && !point(cx, cy, false)) return false;
                cx = rel ? cx + a : a, cy = rel ? cy + b : b;
                if (!point(cx, cy, false)) return false;
                lastWasQuad = false;
                break;
            case 'H':
                if (!ParseNumber(p, &a)) goto bad;
                if (contour.empty() && !point(cx, cy, false)) return false;
                cx = rel ? cx + a : a;
                if (!point(cx, cy, false)) return false;
                lastWasQuad = false;
                break;
            case 'V':
                if (!ParseNumber(p, &a)) goto bad;
                if (contour.empty() && !point(cx, cy, false)) return false;
                cy = rel ? cy + a : a;
                if (!point(cx, cy, false)) return false;
                lastWasQuad = false;
                break;
            case 'Q':
                if (!ParseNumber(p, &a) || !ParseNumber(p, &b) || !ParseNumber(p, &c2) ||
                    !ParseNumber(p, &d2))
                    goto bad;
                if (contour.empty() && !point(cx, cy, false)) return false;
                lastCtrlX = rel ? cx + a : a, lastCtrlY = rel ? cy + b : b;
                cx = rel ? cx + c2 : c2, cy = rel ? cy + d2 : d2;
                if (!point(lastCtrlX, lastCtrlY, true) || !point(cx, cy, false)) return false;
                lastWasQuad = true;
                break;
            // The braces end the scope of qx and qy, as the jump to default may not pass their
            // initialisation.
            case 'T': {
                if (!ParseNumber(p, &a) || !ParseNumber(p, &b)) goto bad;
                if (contour.empty() && !point(cx, cy, false)) return false;
                // T mirrors the last control point through the current point: at (10, 0) with
                // control (5, 5) the new one is (15, -5). After anything but Q or T the control is
                // the current point itself. It must be worked out before cx and cy move, and it is
                // saved so that a run of T commands keeps mirroring.
                const double qx = lastWasQuad ? 2 * cx - lastCtrlX : cx,
                             qy = lastWasQuad ? 2 * cy - lastCtrlY : cy;
                lastCtrlX = qx, lastCtrlY = qy;
                cx = rel ? cx + a : a, cy = rel ? cy + b : b;
                if (!point(qx, qy, true) || !point(cx, cy, false)) return false;
                lastWasQuad = true;
                break;
            }
            default:
                goto bad;
        }
        if (contour.size() > (1u << 20)) {
            *why = "a subpath of more than 2^20 points";
            return false;
        }
    }
    flush(false);
    return true;
bad:
    *why = "path data with a missing or malformed number";
    return false;
}

// Takes exactly six numbers, each within 32767 either way, and nothing but spaces after the
// bracket. m may be partly overwritten on false.
bool ParseMatrix(const char* s, double m[6]) {
    const char* p = s;
    while (*p == ' ')
        ++p;
    if (std::strncmp(p, "matrix(", 7) != 0) return false;
    p += 7;
    for (int i = 0; i < 6; ++i) {
        if (!ParseNumber(p, &m[i]) || std::abs(m[i]) > 32767) return false;
    }
    while (*p == ' ')
        ++p;
    if (*p++ != ')') return false;
    while (*p == ' ')
        ++p;
    return *p == 0;
}

// depth is raised before any check, so the root sees 1 and its children 2. attrs is a run of name
// and value pointers ended by a null, hence the step of 2.
void OnStart(void* user, const XML_Char* name, const XML_Char** attrs) {
    Reader* r = static_cast<Reader*>(user);
    ++r->depth;
    if (std::strcmp(name, "svg") == 0) {
        if (r->depth != 1) return r->Fail("an svg element inside another");
        r->sawSvg = true;
        for (int i = 0; attrs[i] != nullptr; i += 2) {
            const char* k = attrs[i];
            // The parser is made without namespace handling, so xmlns arrives here as an ordinary
            // attribute, and a prefixed name such as "svg:path" is compared whole and refused.
            if (std::strcmp(k, "xmlns") != 0 && std::strcmp(k, "width") != 0 &&
                std::strcmp(k, "height") != 0 && std::strcmp(k, "version") != 0) {
                return r->Fail(std::string("the svg attribute '") + k + "' is outside the subset");
            }
        }
        return;
    }
    if (std::strcmp(name, "path") != 0)
        return r->Fail(std::string("the element '") + name + "' is outside the subset");
    if (r->depth != 2) return r->Fail("a path that is not a child of svg");
    SvgPathShape s;
    bool hasD = false;
    for (int i = 0; attrs[i] != nullptr; i += 2) {
        const std::string k = attrs[i];
        const char* v = attrs[i + 1];
        std::string why;
        if (k == "d") {
            hasD = true;
            // The shape is still local here, so returning on a failure drops whatever was parsed
            // into it.
            if (!ParsePathData(v, &s, &why)) return r->Fail(why);
        } else if (k == "fill") {
            if (!ParseColor(v, &s.hasFill, &s.fill))
                return r->Fail(std::string("the fill '") + v + "' is outside the subset");
        } else if (k == "stroke") {
            if (!ParseColor(v, &s.hasStroke, &s.stroke))
                return r->Fail(std::string("the stroke '") + v + "' is outside the subset");
        } else if (k == "fill-rule") {
            if (std::strcmp(v, "evenodd") == 0) {
                s.evenOdd = true;
            } else if (std::strcmp(v, "nonzero") == 0) {
                s.evenOdd = false;
            } else {
                return r->Fail(std::string("the fill-rule '") + v + "' is outside the subset");
            }
        } else if (k == "stroke-width") {
            if (!ParseNumberAttr(v, 0, 1000, &s.strokeWidth))
                return r->Fail("a stroke-width that is not a number from 0 to 1000");
        } else if (k == "stroke-miterlimit") {
            if (!ParseNumberAttr(v, 1, 1000, &s.miterLimit))
                return r->Fail("a stroke-miterlimit that is not a number from 1 to 1000");
        } else if (k == "stroke-linejoin") {
            if (std::strcmp(v, "round") == 0) {
                s.roundJoin = true;
            } else if (std::strcmp(v, "miter") == 0) {
                s.roundJoin = false;
            } else {
                return r->Fail(std::string("the stroke-linejoin '") + v + "' is outside the subset");
            }
        } else if (k == "transform") {
            if (!ParseMatrix(v, s.matrix)) return r->Fail("a transform that is not matrix(a b c d e f)");
        } else {
            return r->Fail("the path attribute '" + k + "' is outside the subset");
        }
    }
    if (!hasD) return r->Fail("a path without d");
    if (r->doc->shapes.size() >= 100000) return r->Fail("more than 100000 paths");
    r->doc->shapes.push_back(std::move(s));
}

void OnEnd(void* user, const XML_Char*) {
    --static_cast<Reader*>(user)->depth;
}

// Entity declarations are refused: no document of the subset needs one, and their expansion is unbounded.
void OnEntity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
              const XML_Char*, const XML_Char*) {
    static_cast<Reader*>(user)->Fail("an entity declaration");
}

void OnText(void* user, const XML_Char* s, int len) {
    Reader* r = static_cast<Reader*>(user);
    // Expat may split one run of text over several calls; testing each character by itself makes
    // the split harmless. Indentation between elements passes.
    for (int i = 0; i < len; ++i) {
        if (!std::isspace(static_cast<unsigned char>(s[i]))) return r->Fail("text outside the subset");
    }
}

}  // namespace

bool ReadSvgSubset(const char* text, size_t length, SvgSubsetDocument* document, std::string* error) {
    document->shapes.clear();
    if (!Expat().loaded) {
        *error = "the XML library (libexpat.so.1) could not be opened";
        return false;
    }
    Reader r{};
    r.doc = document;
    r.parser = Expat().XML_ParserCreate(nullptr);
    if (r.parser == nullptr) {
        *error = "the XML parser could not be made";
        return false;
    }
    // The handlers get this address back as their user pointer, so r must stay in place until the
    // parser is freed.
    Expat().XML_SetUserData(r.parser, &r);
    Expat().XML_SetElementHandler(r.parser, OnStart, OnEnd);
    Expat().XML_SetCharacterDataHandler(r.parser, OnText);
    Expat().XML_SetEntityDeclHandler(r.parser, OnEntity);
    if (length > static_cast<size_t>(INT32_MAX)) length = 0;
    // XML_TRUE marks this as the last piece, so text that stops inside an element is an error
    // rather than a wait for more.
    const XML_Status st = Expat().XML_Parse(r.parser, text, static_cast<int>(length), XML_TRUE);
    // When a handler has already failed, expat's own message would only say that parsing was
    // aborted, so it is used only if no reason is set. The line and code must be read before the
    // parser is freed.
    if (st != XML_STATUS_OK && r.error.empty()) {
        r.error = "line " + std::to_string(Expat().XML_GetCurrentLineNumber(r.parser)) + ": " +
                  Expat().XML_ErrorString(Expat().XML_GetErrorCode(r.parser));
    }
    Expat().XML_ParserFree(r.parser);
    if (r.error.empty() && !r.sawSvg) r.error = "no svg element";
    if (!r.error.empty()) {
        *error = r.error;
        // Shapes read before the error are dropped, so a caller never sees half a document.
        document->shapes.clear();
        return false;
    }
    return true;
}
