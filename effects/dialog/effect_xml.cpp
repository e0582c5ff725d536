/*
 * Converts an effect's parameter values between atom containers and XML, in both directions. For
 * writing, EffectIntoXML opens the effect component named by the values' 'what' atom, gets its
 * parameter description and walks it with OutputThisItem, which finds the matching value atoms and
 * hands each to a writer for its data type. Everything is appended to one growing text handle. For
 * reading, EffectXMLIntoAtoms installs three parser handlers that share one VYEffectXMLState:
 * element starts insert atoms into a VYEffectXMLTree, attributes and character data fill them, and
 * Flatten turns the finished tree into a container. The two halves depend on each other's forms,
 * so a change to an attribute name, digit case or nesting limit in one has to be matched in the
 * other.
 */
#include "effects/dialog/effect_xml.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/walk_info_atoms.h"
#include "host/bedrock/text_convert.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/xmlparser_glue.h"
#include "host/memory/memory.h"
#include "host/text/text_encodings.h"

namespace {

// The writer looks inside this entry for the tween atoms, and the reader merges a directly nested
// repeat of it.
constexpr OSType kTweenEntryAtom = FourCC("twen");

// The format attribute lets the compiler check the arguments against the format string, as it does
// for printf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf answers the length the whole text needs, without the closing zero. A text of 511
    // characters still fits the buffer; one of 512 takes the second pass below.
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first pass used up the argument list, so it has to be started again before a second one.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(static_cast<size_t>(n));
    return big;
}

// Text of the application's encoding as UTF-8; bytes that are not text of it are taken one a character as
// Orvane Roman, which has a character for every byte.
std::string ToUTF8(const void* bytes, SInt32 length) {
    std::string out;
    if (VYXConvertBufferToUTF8(bytes, length, GetApplicationTextEncoding(), &out) != kErrNone)
        VYXConvertBufferToUTF8(bytes, length, kBKStringEncodingOrvaneRoman, &out);
    return out;
}
// A Pascal string: the length stands in the first byte and the text follows it.
std::string ToUTF8(ConstStringPtr p) {
    return ToUTF8(p + 1, p[0]);
}

// Markup characters as entity references, for attribute values.
std::string Escape(const std::string& s) {
    // The apostrophe needs no entity because the attributes here are written between double
    // quotes.
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A comment may not hold "--": a dash after a dash is written with a blank before it.
std::string CommentSafe(const std::string& s) {
    // Testing the last character written, not the last one read, handles runs of any length: three
    // dashes become dash, blank, dash, blank, dash. A dash at the very end is harmless as the
    // callers put a blank or other text before the comment's closing mark.
    std::string out;
    for (const char c : s) {
        if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
        out += c;
    }
    return out;
}

std::string TypeText(OSType type) {
    // The bytes are taken from the most significant down, so the code reads in its usual order on
    // a machine of either byte order. The result is escaped because it goes into an attribute.
    const uint8_t b[4] = {uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type)};
    return Escape(ToUTF8(b, 4));
}

// Leaves the tag unfinished on purpose: the caller adds either a value attribute and the closing
// of an empty element, or just the bracket when content follows.
std::string Opening(VYAtomContainer c, VYAtom atom) {
    VYAtomType type = 0;
    VYAtomID id = 0;
    VYGetAtomTypeAndID(c, atom, &type, &id);
    return "<atom type=\"" + TypeText(type) + "\" id=\"" + std::to_string(id) + "\"";
}

VYStatus Append(SInt32 level, Handle text, const std::string& line) {
    return AppendToHandle(level, text, line.c_str());
}

// Copies the data so that a caller can unlock the container before it starts writing. An atom
// without data is a success with an empty vector; false means the data could not be reached.
bool AtomBytes(VYAtomContainer c, VYAtom atom, std::vector<uint8_t>* bytes) {
    bytes->clear();
    int32_t size = 0;
    Ptr p = nullptr;
    if (VYGetAtomDataPtr(c, atom, &size, &p) != kErrNone) return false;
    if (size > 0 && p) bytes->assign(reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(p) + size);
    return true;
}

// The value forms shared by the long, fixed, double and colour writers: the value's attribute and element
// name, its size, and its text.
using ValueText = std::string (*)(const uint8_t*);
std::string LongText(const uint8_t* b) {
    return Format("%ld", static_cast<long>(LoadBES32(b)));
}
std::string FixedText(const uint8_t* b) {
    // The stored word is 16.16 fixed point, written with two decimals: 0x00018000 becomes 1.50.
    return Format("%.2lf", Fix2X(static_cast<Fixed>(LoadBES32(b))));
}
std::string DoubleText(const uint8_t* b) {
    // The eight bytes are put into host order as an integer first and then copied into the double,
    // which avoids reading the double through an incompatible pointer.
    const uint64_t bits = LoadBE64(b);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return Format("%.2lf", d);
}
std::string ColorText(const uint8_t* b) {
    // Three 16-bit components give twelve digits. They have to stay upper-case, since HexBytes on
    // the reading side skips lower-case letters.
    return Format("%04X%04X%04X", unsigned(LoadBE16(b)), unsigned(LoadBE16(b + 2)),
                  unsigned(LoadBE16(b + 4)));
}

// One routine for the fixed-size value types, with three outcomes: plain numbers on the line the
// caller began, a single attribute when the atom holds exactly one value, or an element per value
// when it holds another amount. The write function must read no more than size bytes.
VYStatus DumpValues(SInt32 level, VYAtomContainer c, VYAtom atom, Handle text, bool asText, const char* name,
                    size_t size, ValueText write) {
    VYLockContainer(c);
    std::vector<uint8_t> b;
    const bool ok = AtomBytes(c, atom, &b);
    VYUnlockContainer(c);
    if (!ok) return kErrParam;
    if (asText) {
        // The numbers on the caller's line.
        std::string line;
        // Stops at the last whole value: ten bytes of longs give two numbers, and the two bytes
        // left over are not written.
        for (size_t at = 0; at + size <= b.size(); at += size) {
            if (at) line.push_back(' ');
            line.append(write(b.data() + at));
        }
        line.push_back('\n');
        return PtrAndHand(line.data(), text, Size(line.size()));
    }
    const std::string open = Opening(c, atom);
    // With a size of 4, four bytes of data end here as an attribute, while twelve go on to three
    // child elements one level deeper. The reader appends such elements' values to one atom, which
    // restores the twelve bytes.
    if (b.size() == size) return Append(level, text, open + " " + name + "=\"" + write(b.data()) + "\" />");
    if (const VYStatus err = Append(level, text, open + ">")) return err;
    for (size_t at = 0; at + size <= b.size(); at += size)
        if (const VYStatus err = Append(
                level + 1, text, std::string("<") + name + ">" + write(b.data() + at) + "</" + name + ">"))
            return err;
    return Append(level, text, "</atom>");
}

// The writer's context for the parameter walk.
struct Writer {
    // Passed through WalkInfoAtoms as an untyped pointer and cast back in OutputThisItem. It
    // borrows the text handle and the container; EffectIntoXML creates the handle and disposes of
    // it on failure.
    SInt32 level;
    Handle text;
    VYAtomContainer values;
    // The atom under which the value atoms are looked up; 0 stands for the container's root.
    VYAtom parent;
    bool withComments;
    bool asText;
};

const char* MajorClassName(OSType c) {
    switch (c) {
        case FourCC("genr"):
            return "Generator";
        case FourCC("filt"):
            return "Filter";
        case FourCC("tran"):
            return "Transition";
        case FourCC("comp"):
            return "Compositor";
        default:
            return "Miscellaneous";
    }
}
const char* MinorClassName(OSType c) {
    switch (c) {
        case FourCC("genr"):
            return "Generators";
        case FourCC("rend"):
            return "Render";
        case FourCC("filt"):
            return "Filters";
        case FourCC("arts"):
            return "Artistic";
        case FourCC("blur"):
            return "Blur";
        case FourCC("shrp"):
            return "Sharpen";
        case FourCC("dist"):
            return "Distort";
        case FourCC("nois"):
            return "Noise";
        case FourCC("adst"):
            return "Adjustments";
        case FourCC("tran"):
            return "Transitions";
        case FourCC("wipe"):
            return "Wipes";
        case FourCC("pzre"):
            return "3D Transitions";
        case FourCC("comp"):
            return "Compositors";
        case FourCC("fxfx"):
            return "Special Effects";
        default:
            return "Miscellaneous";
    }
}
// Null means that no line is to be written, which is also the answer when OutputThisItem passes 0
// for a parameter without a unit.
const char* UnitLine(OSType unit) {
    switch (unit) {
        case kVYParamUnitPixels:
            return "<!-- Value represents pixels -->";
        case kVYParamUnitRect:
            return "<!-- Value represents a rectangle -->";
        case kVYParamUnitPoint:
            return "<!-- Value represents a point -->";
        case kVYParamUnitPoint3D:
            return "<!-- Value represents a 3D point -->";
        case kVYParamUnitDegrees:
            return "<!-- Value represents an angle as degrees -->";
        case kVYParamUnitRadians:
            return "<!-- Value represents an angle as radians -->";
        case kVYParamUnitPercent:
            return "<!-- Value represents a percentage -->";
        case kVYParamUnitSeconds:
            return "<!-- Value represents seconds -->";
        case kVYParamUnitMilliseconds:
            return "<!-- Value represents milliseconds -->";
        case kVYParamUnitMicroseconds:
            return "<!-- Value represents microseconds -->";
        case kVYParamUnitMatrix:
            return "<!-- Value represents a 3 by 3 matrix -->";
        case kVYParamUnitCircularDegrees:
            return "<!-- Value represents circular degrees -->";
        case kVYParamUnitCircularRadians:
            return "<!-- Value represents circular radians -->";
        default:
            return nullptr;
    }
}

// Which fields of the range are meaningful depends on the data type: fixed limits are stored as
// 16.16 and converted, and for booleans and enumerations the first word holds the true value or
// the enumeration atom's ID. An empty string means there is no line to write.
std::string RangeLine(OSType dataType, const VYParamRange& r) {
    switch (dataType) {
        case kVYParamDataLong:
            return Format("<!-- Value must be between %ld and %ld -->", long(r.minimum), long(r.maximum));
        case kVYParamDataFixed:
            return Format("<!-- Value must be between %.2lf and %.2lf -->", Fix2X(r.minimum),
                          Fix2X(r.maximum));
        case kVYParamDataDouble:
            return Format("<!-- Value must be between %.2lf and %.2lf -->", r.doubleMinimum, r.doubleMaximum);
        case kVYParamDataColour:
            return Format("<!-- Value must be between (%ld, %ld, %ld) and (%ld, %ld, %ld) -->",
                          long(r.colourMinimum.red), long(r.colourMinimum.green), long(r.colourMinimum.blue),
                          long(r.colourMaximum.red), long(r.colourMaximum.green), long(r.colourMaximum.blue));
        case kVYParamDataBool:
            return Format("<!-- Value must be either 0x00000000 or 0x%08X -->", unsigned(r.firstWord));
        case kVYParamDataEnum:
            return Format("<!-- Value is enumerated from enum atom ID == %ld -->", long(SInt32(r.firstWord)));
        default:
            return {};
    }
}

VYStatus WriteComments(const Writer& w, const VYParamItemType& type, OSType dataType, OSType unit,
                       const VYParamRange& range) {
    // An empty line sets each parameter apart. From here on each step runs only while err is
    // clear, so the first failure is the one returned.
    VYStatus err = Append(w.level, w.text, "");
    if (!err) err = Append(w.level, w.text, "<!-- __" + CommentSafe(ToUTF8(type.name)) + "__ -->");
    if (!err && (type.flags & kVYParamTypeNotInterpolated))
        err = Append(w.level, w.text, "<!-- Cannot be interpolated -->");
    if (!err && (type.flags & kVYParamTypeOptionallyInterpolated))
        err = Append(w.level, w.text, "<!-- May be interpolated, but it is not typical -->");
    if (!err && (type.flags & kVYParamTypeManyValueAtoms))
        err = Append(w.level, w.text, "<!-- There may be more than one atom for this parameter -->");
    if (const char* u = UnitLine(unit); !err && u) err = Append(w.level, w.text, u);
    if (const std::string r = RangeLine(dataType, range); !err && !r.empty())
        err = Append(w.level, w.text, r);
    return err;
}

// Picks the writer for a tween's 'data' atom from the type stored in its 'twnt' atom. Hexadecimal
// is the fallback because it can carry bytes of a type not listed here. The text form is not
// needed, as OutputThisItem leaves out atoms with children in that mode.
VYStatus DumpByTweenType(SInt32 level, VYAtomContainer c, VYAtom atom, Handle text, OSType tweenType) {
    switch (tweenType) {
        case kVYParamDataFixed:
            return DumpFixedAtom(level, c, atom, text, false);
        case kVYParamDataLong:
            return DumpLongAtom(level, c, atom, text, false);
        case kVYParamDataColour:
            return DumpColorAtom(level, c, atom, text);
        case kVYParamDataDouble:
            return DumpDoubleAtom(level, c, atom, text, false);
        default:
            return DumpLongHexAtom(level, c, atom, text);
    }
}

// A value atom with children: its tween atoms ('twnt', the 'data' children, the rest), directly or inside
// its tween entry.
VYStatus WriteTween(SInt32 level, VYAtomContainer c, VYAtom atom, Handle text) {
    if (const VYStatus err = Append(level, text, Opening(c, atom) + ">")) return err;
    VYAtom holder = 0;
    VYAtom entry = 0;
    // The holder is the atom whose direct children are the tween atoms: the value atom itself, or
    // the entry inside it.
    if (VYFindChildByIndex(c, atom, kVYParamTweenTypeAtom, 1, nullptr)) {
        holder = atom;
    } else if ((entry = VYFindChildByIndex(c, atom, kTweenEntryAtom, 1, nullptr)) &&
               VYFindChildByIndex(c, entry, kVYParamTweenTypeAtom, 1, nullptr)) {
        holder = entry;
    }
    if (holder) {
        // With an entry in between, its own tag takes one level and the tween atoms move one
        // deeper: for a value atom at level 1 they stand at level 2 directly, or at level 3 inside
        // an entry.
        SInt32 inner = level + 1;
        if (holder == entry) {
            if (const VYStatus err = Append(inner, text, Opening(c, entry) + ">")) return err;
            ++inner;
        }
        const VYAtom twnt = VYFindChildByIndex(c, holder, kVYParamTweenTypeAtom, 1, nullptr);
        if (const VYStatus err = DumpLongAtom(inner, c, twnt, text, false)) return err;
        // The type is read again as raw bytes because the call above only wrote it. Fewer than
        // four bytes give type 0, which leads to the hexadecimal writer.
        std::vector<uint8_t> b;
        AtomBytes(c, twnt, &b);
        const OSType tweenType = b.size() >= 4 ? LoadBE32(b.data()) : 0;
        const int16_t count = VYCountChildrenOfType(c, holder, kVYParamDataAtom);
        for (int16_t i = 1; i <= count; ++i)
            if (const VYStatus err = DumpByTweenType(
                    inner, c, VYFindChildByIndex(c, holder, kVYParamDataAtom, i, nullptr), text, tweenType))
                return err;
        // A second pass over the children, for those of other types. The two types already written
        // are skipped so that they do not appear twice.
        VYAtom child = 0;
        while (VYNextChildAnyType(c, holder, child, &child) == kErrNone && child) {
            VYAtomType t = 0;
            VYGetAtomTypeAndID(c, child, &t, nullptr);
            if (t == kVYParamDataAtom || t == kVYParamTweenTypeAtom) continue;
            if (const VYStatus err = DumpAtomAndContents(inner, c, child, text)) return err;
        }
        if (holder == entry)
            if (const VYStatus err = Append(level + 1, text, "</atom>")) return err;
    }
    return Append(level, text, "</atom>");
}

// Called by WalkInfoAtoms for an item of the description. It answers no error for an item it has
// nothing to write for, so that the walk goes on; an error comes from a failed write.
VYStatus OutputThisItem(DialogRef, VYAtomContainer, VYAtomContainer d, VYAtom parent, VYAtom, VYAtomID itemID,
                        void* context) {
    auto* w = static_cast<Writer*>(context);
    VYParamItem item{};
    VYParamItemType type{};
    if (VYFindParamItem(d, parent, itemID, &item) != kErrNone ||
        VYReadParamItemType(d, item, &type) != kErrNone)
        return kErrNone;
    // These reads may fail without harm: the variables start at zero, and a zero type or range
    // leads to no range comment below.
    OSType dataType = 0, unit = 0;
    VYReadParamDataType(d, item, &dataType);
    VYParamRange range{};
    VYReadParamRange(d, item, dataType, &range);
    if (VYReadParamUnit(d, item, &unit) != kErrNone) unit = 0;
    if (type.valueType == kVYParamNoValue) return kErrNone;
    if (dataType == kVYParamDataImage && (range.imageFlags & kVYParamImageAsAtoms)) return kErrNone;
    // Tested before the comments are written, so a parameter that has no value atom leaves no
    // comments behind either.
    if (!VYFindChildByID(w->values, w->parent, type.valueType, type.valueID, nullptr)) return kErrNone;
    if (w->withComments)
        if (const VYStatus err = WriteComments(*w, type, dataType, unit, range)) return err;
    // The name's raw bytes, without conversion, used for the text form's line only. The XML form
    // shows the name through ToUTF8 in its comment.
    const std::string name(reinterpret_cast<const char*>(type.name + 1), type.name[0]);
    // The atoms after the parameter's own only for a parameter that may have several: parameters of one
    // type with consecutive IDs would otherwise write each other's atoms again.
    const SInt64 lastID = (type.flags & kVYParamTypeManyValueAtoms) ? std::numeric_limits<VYAtomID>::max()
                                                                    : SInt64(type.valueID);
    // The counter is wider than an atom ID so that stepping past the largest ID cannot overflow.
    // The loop ends at the first gap: starting at ID 1 with atoms 1, 2 and 4, a parameter that
    // allows several writes 1 and 2.
    for (SInt64 id = type.valueID; id <= lastID; ++id) {
        const VYAtom atom = VYFindChildByID(w->values, w->parent, type.valueType, VYAtomID(id), nullptr);
        if (!atom) break;
        VYStatus err = kErrNone;
        // Type 0 counts children of any type. An atom with children is a tweened value, which has
        // no plain text form and is left out of that output.
        if (VYCountChildrenOfType(w->values, atom, 0) > 0) {
            if (!w->asText) err = WriteTween(w->level, w->values, atom, w->text);
        } else if (dataType == kVYParamDataDouble || dataType == kVYParamDataFixed ||
                   dataType == kVYParamDataLong || dataType == kVYParamDataEnum) {
            if (w->asText) {
                // In the text form the line starts here and DumpValues finishes it with the
                // numbers and the line end, so nothing may be appended between the two. At level 1
                // this gives a tab, the name with a colon, and another tab.
                const std::string tabs(static_cast<size_t>(std::max<SInt32>(w->level, 0)), '\t');
                const std::string head = tabs + name + ":" + tabs;
                err = PtrAndHand(head.data(), w->text, Size(head.size()));
            }
            if (!err)
                err = dataType == kVYParamDataDouble
                          ? DumpDoubleAtom(w->level, w->values, atom, w->text, w->asText)
                      : dataType == kVYParamDataFixed
                          ? DumpFixedAtom(w->level, w->values, atom, w->text, w->asText)
                          : DumpLongAtom(w->level, w->values, atom, w->text, w->asText);
        } else if (!w->asText) {
            std::vector<uint8_t> b;
            AtomBytes(w->values, atom, &b);
            if (dataType == kVYParamDataColour) {
                err = DumpColorAtom(w->level, w->values, atom, w->text);
            } else if (dataType == kVYParamDataImage) {
                err = DumpLongHexAtom(w->level, w->values, atom, w->text);
            } else if (dataType == kVYParamDataBool) {
                // The word starts as zeros and takes at most four bytes, so loading it does not
                // read past the end of a shorter atom.
                uint8_t word[4] = {};
                if (!b.empty()) std::memcpy(word, b.data(), std::min<size_t>(4, b.size()));
                err = Append(w->level, w->text,
                             Opening(w->values, atom) + Format(" hex=\"%08X\" />", unsigned(LoadBE32(word))));
            } else if (dataType == kVYParamDataText) {
                // Control characters cannot stand in an attribute (a parser folds tabs and line ends into
                // blanks): such a text is written as hexadecimal, as a long one is.
                bool plain = b.size() < 256;
                for (const uint8_t ch : b)
                    plain = plain && ch >= 0x20;
                if (plain) {
                    err = Append(w->level, w->text,
                                 Opening(w->values, atom) + " string=\"" +
                                     Escape(ToUTF8(b.data(), SInt32(b.size()))) + "\" />");
                } else {
                    err = DumpLongHexAtom(w->level, w->values, atom, w->text);
                }
            }
        }
        if (err) return err;
    }
    return kErrNone;
}

// Writes the effect's facts as comments. The description's atoms are optional: one that cannot be
// read drops its line, except for the two classes, which then show as Miscellaneous.
VYStatus WriteHeader(SInt32 level, Handle text, VYAtomContainer d, const std::string& effectName) {
    VYStatus err = Append(level, text, "<!-- " + CommentSafe(effectName) + " Effect -->");
    UInt32 word = 0;
    if (!err && VYReadParamWord(d, kVYParamVersionAtom, &word) == kErrNone)
        err = Append(level, text, Format("<!-- Effect version: %.2lf -->", Fix2X(static_cast<Fixed>(word))));
    const struct {
        OSType type;
        const char* prefix;
    } texts[] = {
        {kVYParamAuthorAtom, "By: "}, {kVYParamCopyrightAtom, "Copyright: "}, {kVYParamInfoAtom, ""}};
    for (const auto& t : texts) {
        Str255 s{};
        if (!err && VYReadParamText(d, t.type, s) == kErrNone)
            err = Append(level, text, std::string("<!-- ") + t.prefix + CommentSafe(ToUTF8(s)) + " -->");
    }
    if (!err && VYReadParamWord(d, kVYParamSourcesAtom, &word) == kErrNone) {
        err = Append(level, text,
                     word == 0 ? std::string("<!-- This effect takes no sources as input -->")
                     : word == 1
                         ? std::string("<!-- This effect takes one source as input -->")
                         : Format("<!-- This effect takes %ld sources as input -->", long(SInt32(word))));
    }
    // Cleared because word still holds the previous atom's value, and a failed read would
    // otherwise name a class from it. The same is done before the minor class.
    word = 0;
    VYReadParamWord(d, kVYParamMajorClassAtom, &word);
    if (!err)
        err = Append(level, text,
                     std::string("<!-- This effect's major class is: ") + MajorClassName(word) + " -->");
    word = 0;
    VYReadParamWord(d, kVYParamMinorClassAtom, &word);
    if (!err)
        err = Append(level, text,
                     std::string("<!-- This effect's minor class is: ") + MinorClassName(word) + " -->");
    // The line appears only if the atom is there and holds 0; a missing atom says nothing about
    // repeatability.
    if (!err && VYReadParamWord(d, kVYParamRepeatableAtom, &word) == kErrNone && word == 0)
        err = Append(level, text, "<!-- Effect's rendering is NOT repeatable -->");
    return err;
}

}  // namespace

// Appends one line: a tab per level, the text and a line end. A negative level counts as 0 and a
// null line as an empty one.
VYStatus AppendToHandle(SInt32 level, Handle text, const char* line) {
    std::string s(static_cast<size_t>(std::max<SInt32>(level, 0)), '\t');
    s += line ? line : "";
    s += '\n';
    return PtrAndHand(s.data(), text, Size(s.size()));
}

// The thin writers from here on fix the element name, value size and conversion for DumpValues.
// The names are the ones ValueKind knows, so what they write can be read back.
VYStatus DumpLongAtom(SInt32 level, VYAtomContainer c, VYAtom atom, Handle text, bool asText) {
    return DumpValues(level, c, atom, text, asText, "long", 4, LongText);
}
VYStatus DumpFixedAtom(SInt32 level, VYAtomContainer c, VYAtom atom, Handle text, bool asText) {
    return DumpValues(level, c, atom, text, asText, "fixed", 4, FixedText);
}
VYStatus DumpDoubleAtom(SInt32 level, VYAtomContainer c, VYAtom atom, Handle text, bool asText) {
    return DumpValues(level, c, atom, text, asText, "double", 8, DoubleText);
}
VYStatus DumpColorAtom(SInt32 level, VYAtomContainer c, VYAtom atom, Handle text) {
    // Colours have no plain text form, hence the constant false.
    return DumpValues(level, c, atom, text, false, "color", 6, ColorText);
}

// Writes bytes as content without naming a kind, which the reader takes as hexadecimal by default.
// An atom without data gives just the opening and closing lines.
VYStatus DumpLongHexAtom(SInt32 level, VYAtomContainer c, VYAtom atom, Handle text) {
    VYLockContainer(c);
    std::vector<uint8_t> b;
    const bool ok = AtomBytes(c, atom, &b);
    VYUnlockContainer(c);
    if (!ok) return kErrParam;
    if (const VYStatus err = Append(level, text, Opening(c, atom) + ">")) return err;
    static const char kDigits[] = "0123456789ABCDEF";
    // A line holds 32 bytes in four groups of eight. Forty bytes thus make one full line and a
    // second with a single group. HexBytes skips the blanks, tabs and line ends when reading.
    for (size_t at = 0; at < b.size(); at += 32) {
        std::string line;
        for (size_t i = at; i < b.size() && i < at + 32; ++i) {
            if (i > at && (i - at) % 8 == 0) line += ' ';
            line += kDigits[b[i] >> 4];
            line += kDigits[b[i] & 15];
        }
        if (const VYStatus err = Append(level + 1, text, line)) return err;
    }
    return Append(level, text, "</atom>");
}

namespace {
// Containers nest without bound; the reader keeps 32 levels, so the writer goes no deeper either.
VYStatus DumpAtomAndContentsAt(SInt32 level, VYAtomContainer c, VYAtom atom, Handle text, int depth) {
    // A leaf is written at any depth. A container that has reached the limit fails the whole
    // export instead, as its children would lie one level deeper than allowed.
    if (VYCountChildrenOfType(c, atom, 0) == 0) return DumpLongHexAtom(level, c, atom, text);
    if (depth >= kVYEffectXMLMaxDepth) return kErrParam;
    if (const VYStatus err = Append(level, text, Opening(c, atom) + ">")) return err;
    VYAtom child = 0;
    while (VYNextChildAnyType(c, atom, child, &child) == kErrNone && child)
        if (const VYStatus err = DumpAtomAndContentsAt(level + 1, c, child, text, depth + 1)) return err;
    return Append(level, text, "</atom>");
}
}  // namespace

VYStatus DumpAtomAndContents(SInt32 level, VYAtomContainer c, VYAtom atom, Handle text) {
    return DumpAtomAndContentsAt(level, c, atom, text, 1);
}

// Answers a new handle that the caller owns, or null on any error; partial text is not handed out.
// The text form has no place for comments, so asking for it turns them off.
Handle EffectIntoXML(VYAtomContainer values, bool withComments, bool asText) {
    if (asText) withComments = false;
    Handle text = NewHandle(0);
    if (!text) return nullptr;
    VYStatus err = asText ? kErrNone : AppendToHandle(0, text, "<effect>");
    const VYAtom what = values ? VYFindChildByID(values, 0, kVYParamWhatAtom, 1, nullptr) : 0;
    // Values without a 'what' atom, or no values at all, are no error: the result is an empty
    // effect element, or an empty handle in the text form.
    if (!err && !what) {
        if (withComments) err = AppendToHandle(1, text, "<!-- No effect -->");
    } else if (!err) {
        // Zeroed beforehand, so that a failed copy leaves subtype 0 rather than stray bytes.
        uint8_t word[4] = {};
        VYCopyAtomDataToPtr(values, what, true, 4, word, nullptr);
        const OSType subType = LoadBE32(word);
        ComponentInstance effect = OpenDefaultComponent(kImageDecompressorComponentType, subType);
        VYAtomContainer d = nullptr;
        if (!effect || ImageCodecGetParameterList(effect, &d) != kErrNone || !d) {
            err = kErrParam;
        } else {
            // The component's name is needed for the header comment and for the text form's first
            // line; plain XML skips the lookup.
            if (withComments || asText) {
                std::string name;
                Handle nameHandle = NewHandle(0);
                if (nameHandle &&
                    GetComponentInfo(effect, nullptr, nameHandle, nullptr, nullptr) == kErrNone &&
                    GetHandleSize(nameHandle) > 0) {
                    const auto* p = reinterpret_cast<const uint8_t*>(*nameHandle);
                    // The length byte is checked against the handle's size: a byte of 20 in a
                    // handle of 11 bytes yields 10 characters, so the copy stays inside the
                    // handle.
                    const size_t n = std::min<size_t>(p[0], size_t(GetHandleSize(nameHandle) - 1));
                    name.assign(reinterpret_cast<const char*>(p + 1), n);
                }
                DisposeHandle(nameHandle);
                if (asText) {
                    err = AppendToHandle(1, text, name.c_str());
                } else {
                    err = WriteHeader(1, text, d, ToUTF8(name.data(), SInt32(name.size())));
                }
            }
            if (!err && !asText) {
                // Written by hand, with its type code as an ostype attribute, so that reading the
                // XML back gives the atom this function starts from.
                err = AppendToHandle(
                    1, text,
                    ("<atom type=\"what\" id=\"1\" ostype=\"" + TypeText(subType) + "\" />").c_str());
            }
            if (!err) {
                Writer w{1, text, values, 0, withComments, asText};
                err = WalkInfoAtoms(nullptr, values, d, 0, OutputThisItem, &w);
            }
        }
        VYDisposeAtomContainer(d);
        if (effect) CloseComponent(effect);
    }
    if (!err && !asText) err = AppendToHandle(0, text, "</effect>");
    if (err) {
        DisposeHandle(text);
        return nullptr;
    }
    return text;
}

// ---- Reading ----

namespace {

// The atoms read so far. Each keeps its type, ID, parent, children in order (first, last and the next
// sibling) and its data in one shared byte store; the IDs taken under each parent by type, and the largest
// of them, are looked up in two open-addressed tables. The rules are the container's own: an atom holding
// data takes no children and one with children no data; an ID is taken once per parent and type, 0 taking
// the next after the largest (the first free one after INT32_MAX); at most 65535 children a parent; the
// flattened container within INT32_MAX bytes.
constexpr uint32_t kReadContainerLimit = INT32_MAX;

struct ReadAtom {
    // Parent, child and sibling links are indexes into the tree's vector, and the data is an
    // offset into its byte store. Pointers would go stale whenever either vector grows. Index 0
    // can mean none because the root is neither a child nor a sibling.
    OSType type = 0;
    VYAtomID id = 0;
    SInt32 parent = 0;
    SInt32 firstChild = 0;  // 0: none (the container is nobody's child)
    SInt32 lastChild = 0;
    SInt32 next = 0;
    uint32_t childCount = 0;
    uint32_t dataAt = 0;
    uint32_t dataSize = 0;
};

// (parent, type, id) keys with a value, open-addressed with linear probing, at most half full.
class KeyTable {
public:
    // The slot of the key: found, or the free one where it goes.
    struct Slot {
        SInt32 parent;
        OSType type;
        VYAtomID id;
        VYAtomID value;
        bool used;
    };
    // The result points into the table and is valid until the next Fill on the same table, which
    // may move the slots. The search ends because at least half the slots are free, and a free
    // slot proves the key absent since keys are not removed.
    Slot* Find(SInt32 parent, OSType type, VYAtomID id) {
        if (slots_.empty()) slots_.resize(64);
        // The size is a power of two, 64 doubled as needed, so masking replaces the remainder.
        const size_t mask = slots_.size() - 1;
        for (size_t i = Hash(parent, type, id) & mask;; i = (i + 1) & mask) {
            Slot& e = slots_[i];
            if (!e.used || (e.parent == parent && e.type == type && e.id == id)) return &e;
        }
    }
    // Fills a free slot Find gave; the table grows past half full.
    void Fill(Slot* slot, SInt32 parent, OSType type, VYAtomID id, VYAtomID value) {
        *slot = {parent, type, id, value, true};
        // With 64 slots the 32nd key still fits, and the 33rd doubles the table to 128.
        if (++used_ * 2 <= slots_.size()) return;
        std::vector<Slot> old(slots_.size() * 2);
        // After the swap, old holds the previous slots and the table the larger empty one. The
        // keys are placed afresh because their position depends on the size.
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& e : old) {
            if (!e.used) continue;
            size_t i = Hash(e.parent, e.type, e.id) & mask;
            while (slots_[i].used) i = (i + 1) & mask;
            slots_[i] = e;
        }
    }

private:
    static size_t Hash(SInt32 parent, OSType type, VYAtomID id) {
        uint64_t h = (uint64_t(uint32_t(parent)) << 32 | type) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(uint32_t(id)) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        return size_t(h ^ (h >> 32));
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

}  // namespace

// What the parser handlers build up during one parse. Atoms are appended and not removed, so a
// parent has a lower index than its children, which Flatten relies on.
struct VYEffectXMLTree {
    std::vector<ReadAtom> atoms = std::vector<ReadAtom>(1);  // [0]: the container's root
    std::vector<uint8_t> bytes;
    KeyTable taken;    // value unused
    KeyTable largest;  // id 0; value: the largest ID of the type under the parent
    // The size the flattened container would have right now, starting with its header and the
    // root's atom header. Insert and SetData keep it exact and at or below the limit, which makes
    // subtracting it from the limit safe for unsigned numbers.
    uint32_t total = kAtomContainerHeaderSize + kContainerAtomHeaderSize;
    SInt32 asciiAsItself = -1;  // -1: not yet known
    // Reused by the handlers for a value's bytes and a hex value's digits.
    std::vector<uint8_t> value;
    std::string digits;

    // A new last child of parent, or 0 when the container's rules refuse it.
    SInt32 Insert(SInt32 parent, OSType type, VYAtomID id) {
        ReadAtom& p = atoms[size_t(parent)];
        // The tests come before any change to the atoms, so a refused insert leaves them as they
        // were.
        if ((p.childCount == 0 && p.dataSize > 0) || p.childCount == UINT16_MAX) return 0;
        KeyTable::Slot* high = largest.Find(parent, type, 0);
        const VYAtomID highest = high->used ? high->value : 0;
        KeyTable::Slot* slot = nullptr;
        if (id == 0) {
            if (highest < INT32_MAX) {
                // The largest ID plus one needs no test for being taken: with 3 and 7 present, 0
                // becomes 8. The search from 1 upwards is needed once the largest possible ID is
                // in use.
                id = highest + 1;
                slot = taken.Find(parent, type, id);
            } else {
                for (id = 1; (slot = taken.Find(parent, type, id))->used; ++id) {
                }
            }
        } else {
            slot = taken.Find(parent, type, id);
            if (slot->used) return 0;
        }
        // Written as a subtraction because adding to total first could wrap around.
        if (kContainerAtomHeaderSize > kReadContainerLimit - total) return 0;
        total += kContainerAtomHeaderSize;
        const SInt32 n = SInt32(atoms.size());
        ReadAtom a;
        a.type = type;
        a.id = id;
        a.parent = parent;
        atoms.push_back(a);
        ReadAtom& q = atoms[size_t(parent)];  // push_back may have moved it
        if (q.lastChild) atoms[size_t(q.lastChild)].next = n; else q.firstChild = n;
        q.lastChild = n;
        ++q.childCount;
        taken.Fill(slot, parent, type, id, 0);
        // The slots found earlier are still good here: filling taken does not touch largest. A
        // first negative ID is recorded as 0, so the next automatic ID is then 1.
        if (!high->used)
            largest.Fill(high, parent, type, 0, id > 0 ? id : 0);
        else if (id > highest)
            high->value = id;
        return n;
    }

    // The data of a leaf: its present bytes (keep) followed by n more.
    VYStatus SetData(SInt32 atom, bool keep, const uint8_t* add, size_t n) {
        // The caller's bytes must not lie in the tree's own store, which may move while they are
        // added.
        ReadAtom& a = atoms[size_t(atom)];
        // Keeps the rule that an atom with children holds no data; Insert guards the other
        // direction.
        if (a.childCount) return kErrParam;
        const size_t size = (keep ? a.dataSize : 0) + n;
        if (size > size_t(INT32_MAX)) return kErrParam;
        if (size > a.dataSize && size - a.dataSize > kReadContainerLimit - total) return kErrMemFull;
        if (bytes.size() + size > UINT32_MAX) return kErrMemFull;  // offsets in the store stay 32-bit
        if (a.dataAt + a.dataSize == bytes.size() && a.dataSize) {
            // The last data stored: grows or shrinks where it is.
            bytes.resize(a.dataAt + (keep ? a.dataSize : 0));
        } else if (keep && a.dataSize) {
            // Data that is not last in the store cannot grow in place, so it is copied to the end
            // first. The old bytes stay behind unused and Flatten does not copy them.
            const size_t at = bytes.size();
            bytes.resize(at + a.dataSize);
            std::memcpy(bytes.data() + at, bytes.data() + a.dataAt, a.dataSize);
            a.dataAt = uint32_t(at);
        } else {
            a.dataAt = uint32_t(bytes.size());
        }
        bytes.insert(bytes.end(), add, add + n);
        // The old size is taken out and the new one put in: growing from 4 to 12 bytes adds 8 to
        // the total.
        total = total - a.dataSize + uint32_t(size);
        a.dataSize = uint32_t(size);
        return kErrNone;
    }

    // The flattened container.
    VYStatus Flatten(VYAtomContainer* out) {
        // Each atom's size includes its header and everything below it. Running the indexes
        // backwards finishes the children before their parent. For a root with one leaf of 4 bytes
        // and a header size of H, the leaf gets H + 4 and the root 2H + 4.
        std::vector<uint32_t> size(atoms.size());
        for (size_t i = atoms.size(); i-- > 0;) {
            size[i] += kContainerAtomHeaderSize + (atoms[i].childCount ? 0 : atoms[i].dataSize);
            if (i) size[size_t(atoms[i].parent)] += size[i];
        }
        // Filled with zeros because Write leaves some header bytes alone.
        std::vector<uint8_t> flat(kAtomContainerHeaderSize + size[0], 0);
        uint32_t at = kAtomContainerHeaderSize;
        Write(0, size, flat.data(), &at);
        return VYNewAtomContainerFromBytes(flat.data(), flat.size(), out);
    }

private:
    // Writes an atom's header, then either its data or its children in order, moving the shared
    // position along. Numbers are big-endian whatever the machine. The recursion goes as deep as
    // the atoms nest, which StartElementBody limits.
    void Write(SInt32 atom, const std::vector<uint32_t>& size, uint8_t* flat, uint32_t* at) {
        const ReadAtom& a = atoms[size_t(atom)];
        uint8_t* p = flat + *at;
        StoreBE32(p, size[size_t(atom)]);
        StoreBE32(p + 4, atom ? a.type : kAtomContainerRootType);
        StoreBE32(p + 8, uint32_t(atom ? a.id : 1));
        StoreBE16(p + 14, uint16_t(a.childCount));
        *at += kContainerAtomHeaderSize;
        if (!a.childCount) {
            if (a.dataSize) std::memcpy(flat + *at, bytes.data() + a.dataAt, a.dataSize);
            *at += a.dataSize;
        }
        for (SInt32 c = a.firstChild; c; c = atoms[size_t(c)].next) Write(c, size, flat, at);
    }
};

namespace {

// "%ld" saturated at the 32-bit ends; false when the text holds no number.
bool ReadLong(const char* text, SInt32* value) {
    char* end = nullptr;
    errno = 0;
    // Text after the number is ignored. A value such as 3000000000 is cut to 2147483647 below, and
    // one too long even for 64 bits arrives as that type's limit and is cut the same way.
    const long long v = std::strtoll(text, &end, 10);
    if (end == text) return false;
    *value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<SInt32>(v);
    return true;
}
bool ReadDouble(const char* text, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text) return false;
    *value = v;
    return true;
}
// 16.16, rounded, saturated at the Fixed ends (NaN as 0).
Fixed FixedOf(double v) {
    if (std::isnan(v)) return 0;
    // 1.5 gives 98304. 40000 would need 2621440000, above the 32-bit range, and is held at the
    // largest Fixed; converting it directly would be undefined.
    const double scaled = std::nearbyint(v * 65536.0);
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<Fixed>(scaled);
}

// Upper-case hexadecimal digits of text, other characters skipped, two a byte through StuffHex; a last
// single digit is dropped.
void HexBytes(const char* text, std::string* digits, std::vector<uint8_t>* out) {
    digits->clear();
    for (const char* p = text; *p; ++p)
        if ((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F')) *digits += *p;
    // Clearing the lowest bit of the count drops an unpaired digit: from 0A 1F 3 the digits 0A1F
    // remain, which are two bytes.
    digits->resize(digits->size() & ~size_t(1));
    const size_t start = out->size();
    out->resize(start + digits->size() / 2);
    // A Pascal string holds at most 255 characters, so the digits go in pieces of 254. The number
    // is even to keep a byte's two digits together; a full piece fills 127 bytes.
    for (size_t at = 0; at < digits->size(); at += 254) {
        Str255 chunk{};
        const size_t n = std::min<size_t>(254, digits->size() - at);
        chunk[0] = static_cast<uint8_t>(n);
        std::memcpy(chunk + 1, digits->data() + at, n);
        StuffHex(out->data() + start + at / 2, chunk);
    }
}

// UTF-8 text in the application's encoding, or as it is when it is not UTF-8. Printable ASCII is copied
// as it stands when the encoding writes it as itself (found once a parse).
void FromUTF8(const char* text, VYEffectXMLTree* t, std::vector<UInt8>* out) {
    // The test runs once per tree, as asciiAsItself starts at -1 and becomes 0 or 1: all
    // characters from 0x20 to 0x7E are converted together and must come back unchanged.
    const size_t n = std::strlen(text);
    if (t->asciiAsItself < 0) {
        char ascii[0x7F - 0x20];
        for (int c = 0x20; c < 0x7F; ++c) ascii[c - 0x20] = char(c);
        std::vector<UInt8> b;
        t->asciiAsItself = VYXConvertUTF8ToBuffer(ascii, SInt32(sizeof ascii), GetApplicationTextEncoding(), &b) ==
                                   kErrNone &&
                               b.size() == sizeof ascii && std::memcmp(b.data(), ascii, sizeof ascii) == 0;
    }
    if (t->asciiAsItself) {
        size_t i = 0;
        while (i < n && text[i] >= 0x20 && text[i] < 0x7F) ++i;
        if (i == n) {
            out->assign(text, text + n);
            return;
        }
    }
    if (VYXConvertUTF8ToBuffer(text, SInt32(n), GetApplicationTextEncoding(), out) != kErrNone)
        out->assign(text, text + n);
}

// Four bytes of a type from UTF-8 text: its first four characters in the application's encoding, blanks
// after a shorter one.
OSType TypeOf(const char* text, VYEffectXMLTree* t) {
    // Uses the tree's value buffer as working space, so whatever was in it is lost.
    std::vector<UInt8>* b = &t->value;
    FromUTF8(text, t, b);
    uint8_t four[4] = {' ', ' ', ' ', ' '};
    if (!b->empty()) std::memcpy(four, b->data(), std::min<size_t>(4, b->size()));
    return LoadBE32(four);
}

// The bytes of a value of a kind, from an attribute or from character data, in t's value.
bool ValueBytes(SInt32 kind, const char* text, bool characterData, VYEffectXMLTree* t) {
    // The result stays in the tree's buffer until the next conversion overwrites it. False means
    // the text holds no value, and the callers then leave the atom's data as it is.
    std::vector<uint8_t>* out = &t->value;
    out->clear();
    uint8_t b[8];
    switch (kind) {
        case kVYEffectXMLOSType: {
            StoreBE32(b, TypeOf(text, t));
            if (characterData) {
                // Four bytes of the text as they are.
                const size_t n = std::strlen(text);
                if (n == 0) return false;
                std::memcpy(b, "    ", 4);
                std::memcpy(b, text, std::min<size_t>(4, n));
            }
            out->assign(b, b + 4);
            return true;
        }
        case kVYEffectXMLLong: {
            SInt32 v = 0;
            if (!ReadLong(text, &v)) return false;
            StoreBE32(b, uint32_t(v));
            out->assign(b, b + 4);
            return true;
        }
        case kVYEffectXMLFixed:
        case kVYEffectXMLDouble: {
            double v = 0;
            if (!ReadDouble(text, &v)) return false;
            if (kind == kVYEffectXMLFixed) {
                StoreBE32(b, uint32_t(FixedOf(v)));
                out->assign(b, b + 4);
            } else {
                // Copied to an integer of the same size so that the bytes can be stored
                // big-endian, the reverse of DoubleText.
                uint64_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                StoreBE64(b, bits);
                out->assign(b, b + 8);
            }
            return true;
        }
        case kVYEffectXMLColor:
        case kVYEffectXMLHex:
            // Colours need no case of their own, as their twelve digits are simply six bytes.
            HexBytes(text, &t->digits, out);
            return !out->empty();
        case kVYEffectXMLString:
            if (characterData)
                out->assign(text, text + std::strlen(text));
            else
                FromUTF8(text, t, out);
            return !out->empty();
        default:
            return false;
    }
}

SInt32 ValueKind(const char* name) {
    // The order matters: a name's position plus one has to equal its kVYEffectXML constant, so
    // long answers 2. The constant for none must be zero, because callers test the result as a
    // condition.
    static const char* const kNames[] = {"ostype", "long", "fixed", "color", "double", "string", "hex"};
    for (SInt32 i = 0; i < 7; ++i)
        if (std::strcmp(name, kNames[i]) == 0) return i + 1;
    return kVYEffectXMLNone;
}

VYStatus StartElementBody(const char* name, const char** attributes, void* refCon) {
    auto* s = static_cast<VYEffectXMLState*>(refCon);
    if (!s || !s->tree || !name) return kErrNone;
    // The effect element resets the position but not the tree, and elements outside it are
    // ignored.
    if (std::strcmp(name, "effect") == 0) {
        s->insideEffect = 1;
        s->depth = 0;
        s->current = s->parent = 0;
        s->ignored = 0;
        return kErrNone;
    }
    if (!s->insideEffect) return kErrNone;
    // Inside a skipped atom, nested atoms are merely counted so that their end tags can be
    // matched. Other elements are not counted, as EndElementBody does not count them either.
    if (s->ignored > 0) {
        if (std::strcmp(name, "atom") == 0) ++s->ignored;
        return kErrNone;
    }
    if (std::strcmp(name, "atom") == 0) {
        // The open array is indexed by depth, so this test also keeps the write below inside it.
        if (s->depth >= kVYEffectXMLMaxDepth) {
            s->ignored = 1;
            return kErrNone;
        }
        // An atom that names no kind has hexadecimal content, the form DumpLongHexAtom writes.
        SInt32 kind = kVYEffectXMLHex;
        const char* value = nullptr;
        for (const char** a = attributes; a && a[0] && a[1]; a += 2) {
            if (std::strcmp(a[0], "type") == 0) {
                s->pendingType = TypeOf(a[1], s->tree);
            } else if (std::strcmp(a[0], "id") == 0) {
                SInt32 id = 0;
                // Type and ID are kept in the state, so an ID that is no number leaves the one
                // already there.
                if (ReadLong(a[1], &id)) s->pendingID = id;
            } else if (const SInt32 k = ValueKind(a[0])) {
                // The value is noted and converted after the loop: the atom does not exist yet,
                // and TypeOf for a later attribute would overwrite the shared buffer. If several
                // value attributes are given, the last one counts.
                kind = k;
                value = a[1];
            }
        }
        // A tween entry written twice over reads as one.
        VYEffectXMLTree& t = *s->tree;
        // This reference is used up before Insert is called, which may move the atoms.
        const ReadAtom& parent = t.atoms[size_t(s->parent)];
        SInt32 atom = 0;
        if (s->parent && parent.type == kTweenEntryAtom && s->pendingType == kTweenEntryAtom &&
            parent.id == s->pendingID && parent.childCount == 0 && !value) {
            atom = s->parent;
        } else {
            atom = t.Insert(s->parent, s->pendingType, s->pendingID);
        }
        // Pushed even if the atom was merged or refused, so that each end tag takes off one entry.
        // A refused atom is 0, and its character data is then dropped.
        s->open[s->depth] = atom;
        ++s->depth;
        s->kind = kind;
        s->current = s->parent = atom;
        if (atom && value && ValueBytes(kind, value, false, &t))
            t.SetData(atom, false, t.value.data(), t.value.size());
        return kErrNone;
    }
    // A value element inside an atom creates nothing; it sets how the character data that follows
    // is read.
    if (const SInt32 k = ValueKind(name)) s->kind = k;
    return kErrNone;
}

VYStatus EndElementBody(const char* name, void* refCon) {
    auto* s = static_cast<VYEffectXMLState*>(refCon);
    if (!s || !s->tree || !name) return kErrNone;
    if (std::strcmp(name, "effect") == 0) {
        s->insideEffect = 0;
        s->depth = 0;
        s->current = s->parent = 0;
        s->ignored = 0;
        return kErrNone;
    }
    if (!s->insideEffect) return kErrNone;
    if (std::strcmp(name, "atom") == 0) {
        if (s->ignored > 0) {
            --s->ignored;
            return kErrNone;
        }
        if (s->depth <= 0) return kErrNone;
        --s->depth;
        // The enclosing atom becomes current again; with none left, 0 stands for the root.
        s->current = s->parent = s->depth > 0 ? s->open[s->depth - 1] : 0;
        return kErrNone;
    }
    // Without this, blanks and line ends between two value elements would be tried as data of the
    // last kind.
    if (s->ignored == 0 && ValueKind(name)) s->kind = kVYEffectXMLNone;
    return kErrNone;
}

VYStatus CharDataBody(const char* text, void* refCon) {
    auto* s = static_cast<VYEffectXMLState*>(refCon);
    if (!s || !s->tree || !text || !s->insideEffect || s->ignored > 0 || s->depth <= 0 || !s->current ||
        s->kind == kVYEffectXMLNone)
        return kErrNone;
    VYEffectXMLTree& t = *s->tree;
    // Tested before conversion, so that the blanks between child atoms do not reach SetData, which
    // would answer an error for an atom with children.
    if (t.atoms[size_t(s->current)].childCount > 0) return kErrNone;
    if (!ValueBytes(s->kind, text, true, &t)) return kErrNone;
    // Appends rather than replaces: three long elements holding 1, 2 and 3 build up twelve bytes
    // in one atom, and hexadecimal content arriving in several calls is joined.
    return t.SetData(s->current, true, t.value.data(), t.value.size());
}

}  // namespace

// The handlers run inside the parser component: no exception leaves them.
VYStatus StartElementCallback(const char* name, const char** attributes, void* refCon) {
    try {
        return StartElementBody(name, attributes, refCon);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
}
VYStatus EndElementCallback(const char* name, void* refCon) {
    // No guard is needed here, because the body compares names and updates the state without
    // allocating.
    return EndElementBody(name, refCon);
}
VYStatus CharDataCallback(const char* text, void* refCon) {
    try {
        return CharDataBody(text, refCon);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
}

// On success the caller owns the container. It is set to null first, so a failure before
// flattening leaves no stale pointer with the caller.
VYStatus EffectXMLIntoAtoms(Handle text, VYAtomContainer* values) {
    if (!values) return kErrParam;
    *values = nullptr;
    if (!text) return kErrParam;
    ComponentInstance parser = OpenDefaultComponent(kXMLParseComponentType, kXMLParserComponentSubType);
    if (!parser) return kErrNoComponent;
    VYStatus err = kErrNone;
    try {
        VYEffectXMLTree tree;
        // The parser is given this local's address, so the whole parse has to finish inside this
        // block.
        VYEffectXMLState state;
        state.tree = &tree;
        // The handle reference: the text handle's address, big-endian and pointer-sized, and an empty name.
        static_assert(sizeof(Handle) == 8);
        Handle ref = NewHandleClear(sizeof(Handle) + 1);
        err = ref ? kErrNone : kErrMemFull;
        if (!err) {
            StoreBE64(*ref, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text)));
            // The reference value and the three handlers must be in place before the parse starts,
            // as its results come through them alone.
            err = XMLParseSetEventParseRefCon(parser, &state);
        }
        if (!err) err = XMLParseSetStartElementHandler(parser, StartElementCallback);
        if (!err) err = XMLParseSetEndElementHandler(parser, EndElementCallback);
        if (!err) err = XMLParseSetCharDataHandler(parser, CharDataCallback);
        if (!err) err = XMLParseDataRef(parser, ref, FourCC("hndl"), kXMLParseFlagEventParseOnly, nullptr);
        // A cancelled parse counts as finished, and the atoms read up to then are flattened.
        if (err == kErrUserCanceled) err = kErrNone;
        DisposeHandle(ref);
        if (!err) err = tree.Flatten(values);
    } catch (const std::bad_alloc&) {
        err = kErrMemFull;
    }
    CloseComponent(parser);
    return err;
}
