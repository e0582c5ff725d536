// The SMIL vocabulary registered with the XML parser: the extension namespace, 19 elements and
// 52 attributes, each under its fixed number and registered per element.
#include <cstddef>
#include <initializer_list>

#include "host/core/status.h"
#include "host/interfaces/xmlparser_glue.h"
#include "smil/importer/smil_parser.h"

namespace smil {

namespace {

// One row of the vocabulary table. Attribute() looks a row up by its number and hands every field
// to the parser, so adding an attribute means adding a row here and naming its number in the lists
// of the elements that take it.
struct AttributeInfo {
    UInt32 number;
    const char* name;
    // 0 for the plain SMIL attributes, 1 for those in the extension namespace. The 1 has to agree
    // with the number under which CreateXMLParserForSMIL adds that namespace.
    UInt32 nameSpace;
    // Kinds are flags and may be joined: a kNumberOrPercent row is registered with the integer and
    // the percent kind at once.
    UInt32 kinds;
    // Set on the kEnum rows and null on the rest.
    const char* values;  // packed enumeration list
};

constexpr UInt32 kString = kXMLAttributeValueKindCharString;
constexpr UInt32 kInteger = kXMLAttributeValueKindInteger;
constexpr UInt32 kNumberOrPercent = kXMLAttributeValueKindInteger | kXMLAttributeValueKindPercent;
constexpr UInt32 kBoolean = kXMLAttributeValueKindBoolean;
constexpr UInt32 kOnOff = kXMLAttributeValueKindOnOff;
constexpr UInt32 kColor = kXMLAttributeValueKindColor;
constexpr UInt32 kEnum = kXMLAttributeValueKindEnum;

// The enumeration lists stay with the parser for its life: the parser keeps the pointers.
constexpr char kFitValues[] = "hidden\0fill\0meet\0scroll\0slice\0";
// Each name carries its own zero and the literal adds one more, so a list ends with an empty name:
// this one takes 7+1+7+1+1 = 17 bytes. Dropping the last written \0 would take away that empty
// name.
constexpr char kOverdubValues[] = "caption\0overdub\0";
constexpr char kFillValues[] = "remove\0freeze\0";
constexpr char kEndsyncValues[] = "last\0first\0";
constexpr char kShowValues[] = "replace\0new\0pause\0";
constexpr char kChapterModeValues[] = "all\0clip\0";
constexpr char kFullscreenValues[] = "false\0normal\0double\0half\0full\0current\0";

// The order of the rows is part of the contract: the row at index i must hold attribute number i +
// 1, as Attribute() finds rows by position and does not search. A row put in the middle without
// renumbering would register its followers under the wrong names.
constexpr AttributeInfo kAttributes[] = {
    {kSMILAttrID, "id", 0, kString, nullptr},
    {kSMILAttrTitle, "title", 0, kString, nullptr},
    {kSMILAttrSkipContent, "skip-content", 0, kString, nullptr},
    {kSMILAttrAbstract, "abstract", 0, kString, nullptr},
    {kSMILAttrAuthor, "author", 0, kString, nullptr},
    {kSMILAttrCopyright, "copyright", 0, kString, nullptr},
    {kSMILAttrType, "type", 0, kString, nullptr},
    {kSMILAttrHeight, "height", 0, kNumberOrPercent, nullptr},
    {kSMILAttrWidth, "width", 0, kNumberOrPercent, nullptr},
    {kSMILAttrBackgroundColor, "background-color", 0, kColor, nullptr},
    {kSMILAttrLeft, "left", 0, kNumberOrPercent, nullptr},
    {kSMILAttrTop, "top", 0, kNumberOrPercent, nullptr},
    {kSMILAttrZIndex, "z-index", 0, kInteger, nullptr},
    {kSMILAttrFit, "fit", 0, kEnum, kFitValues},
    {kSMILAttrName, "name", 0, kString, nullptr},
    {kSMILAttrContent, "content", 0, kString, nullptr},
    {kSMILAttrBegin, "begin", 0, kString, nullptr},
    {kSMILAttrEnd, "end", 0, kString, nullptr},
    {kSMILAttrSystemBitrate, "system-bitrate", 0, kInteger, nullptr},
    {kSMILAttrSystemLanguage, "system-language", 0, kString, nullptr},
    {kSMILAttrSystemRequired, "system-required", 0, kString, nullptr},
    {kSMILAttrSystemScreenSize, "system-screen-size", 0, kString, nullptr},
    {kSMILAttrSystemScreenDepth, "system-screen-depth", 0, kInteger, nullptr},
    {kSMILAttrCaptions, "captions", 0, kOnOff, nullptr},
    {kSMILAttrSystemOverdubOrCaption, "system-overdub-or-caption", 0, kEnum, kOverdubValues},
    {kSMILAttrSystemMIMETypeSupported, "system-mime-type-supported", 1, kString, nullptr},
    {kSMILAttrFill, "fill", 0, kEnum, kFillValues},
    {kSMILAttrEndsync, "endsync", 0, kEnum, kEndsyncValues},
    {kSMILAttrDur, "dur", 0, kString, nullptr},
    {kSMILAttrRepeat, "repeat", 0, kString, nullptr},
    {kSMILAttrRegion, "region", 0, kString, nullptr},
    {kSMILAttrAlt, "alt", 0, kString, nullptr},
    {kSMILAttrLongdesc, "longdesc", 0, kString, nullptr},
    {kSMILAttrSrc, "src", 0, kString, nullptr},
    {kSMILAttrClipBegin, "clip-begin", 0, kString, nullptr},
    {kSMILAttrClipEnd, "clip-end", 0, kString, nullptr},
    {kSMILAttrHref, "href", 0, kString, nullptr},
    {kSMILAttrShow, "show", 0, kEnum, kShowValues},
    {kSMILAttrCoords, "coords", 0, kString, nullptr},
    {kSMILAttrCompositeMode, "composite-mode", 1, kString, nullptr},
    {kSMILAttrImmediateInstantiation, "immediate-instantiation", 1, kBoolean, nullptr},
    {kSMILAttrBitrate, "bitrate", 1, kInteger, nullptr},
    {kSMILAttrAutoplay, "autoplay", 1, kBoolean, nullptr},
    {kSMILAttrTarget, "target", 1, kString, nullptr},
    {kSMILAttrAttachTimebase, "attach-timebase", 1, kBoolean, nullptr},
    {kSMILAttrNext, "next", 1, kString, nullptr},
    {kSMILAttrChapter, "chapter", 1, kString, nullptr},
    {kSMILAttrTimeSlider, "time-slider", 1, kBoolean, nullptr},
    {kSMILAttrChapterMode, "chapter-mode", 1, kEnum, kChapterModeValues},
    {kSMILAttrStep, "step", 1, kBoolean, nullptr},
    {kSMILAttrFullscreen, "fullscreen", 1, kEnum, kFullscreenValues},
    {kSMILAttrPreroll, "preroll", 1, kInteger, nullptr},
};
// Catches a row added or lost, but not two rows swapped; the order has to be kept by hand. The
// count changes with each new attribute.
static_assert(std::size(kAttributes) == 52);

// The eight test attributes shared by the media objects, par and seq. They are kept in one list so
// that these elements accept the same tests; switch itself does not take them.
constexpr UInt32 kSystemTests[] = {
    kSMILAttrSystemBitrate,     kSMILAttrSystemLanguage,         kSMILAttrSystemRequired,
    kSMILAttrSystemScreenSize,  kSMILAttrSystemScreenDepth,      kSMILAttrCaptions,
    kSMILAttrSystemOverdubOrCaption, kSMILAttrSystemMIMETypeSupported,
};

// Registers elements and attributes with one parser. It borrows the instance and does not close
// it, so it may go out of scope while the parser lives on.
struct Registrar {
    ComponentInstance parser;

    void Element(UInt32 number, const char* name) const {
        // The parser takes the number by address, hence a local to point at.
        UInt32 id = number;
        XMLParseAddElement(parser, const_cast<char*>(name), 0, &id, 0);
    }
    void Attribute(UInt32 element, UInt32 number) const {
        // Number 1 is row 0 and number 52 is row 51. There is no range check: 0 would wrap to a
        // huge index, and anything above 52 reads past the table.
        const AttributeInfo& a = kAttributes[number - 1];
        // A copy again, because the row is const and the call wants a pointer it could write
        // through.
        UInt32 id = a.number;
        XMLParseAddAttributeAndValue(parser, element, a.nameSpace, const_cast<char*>(a.name), &id, a.kinds,
                                     const_cast<char*>(a.values));
    }
    void Attributes(UInt32 element, std::initializer_list<UInt32> numbers) const {
        for (UInt32 n : numbers) Attribute(element, n);
    }
    void SystemTests(UInt32 element) const {
        for (UInt32 n : kSystemTests) Attribute(element, n);
    }
    // The media object attributes; clip times only where the element has them.
    void MediaObject(UInt32 element, const char* name, bool clips, bool composite) const {
        // The element goes in before its attributes, which refer to it by number; the calls below
        // keep the same order.
        Element(element, name);
        // These 21 attributes and the 8 system tests make 29 for every media object. Audio adds
        // the two clip times for 31, text adds the composite mode for 30, and video adds both for
        // 32.
        Attributes(element, {kSMILAttrID, kSMILAttrTitle, kSMILAttrAbstract, kSMILAttrAuthor, kSMILAttrCopyright,
                             kSMILAttrRegion, kSMILAttrAlt, kSMILAttrLongdesc, kSMILAttrSrc, kSMILAttrType, kSMILAttrDur,
                             kSMILAttrRepeat, kSMILAttrImmediateInstantiation, kSMILAttrBitrate,
                             kSMILAttrAttachTimebase, kSMILAttrChapter, kSMILAttrStep, kSMILAttrPreroll, kSMILAttrFill,
                             kSMILAttrBegin, kSMILAttrEnd});
        SystemTests(element);
        if (clips) Attributes(element, {kSMILAttrClipBegin, kSMILAttrClipEnd});
        if (composite) Attribute(element, kSMILAttrCompositeMode);
    }
};

}  // namespace

// Gives an open parser that knows the whole vocabulary, or null when no such component can be
// opened. The caller owns the instance and has to close it.
ComponentInstance CreateXMLParserForSMIL() {
    ComponentInstance parser = nullptr;
    // Both the status and the instance are tested, so the registrations below run with a real
    // parser.
    if (OpenADefaultComponent(kXMLParseComponentType, kXMLParserComponentSubType, &parser) != kErrNone || !parser)
        return nullptr;
    // Must be the number used in the nameSpace column of kAttributes, and the namespace is added
    // before the first attribute that names it: "autoplay" on the smil element already needs it.
    UInt32 nameSpace = 1;
    XMLParseAddNameSpace(parser, const_cast<char*>(kSMILExtensionNameSpace), &nameSpace);
    const Registrar r{parser};
    r.Element(kSMILElementSMIL, "smil");
    r.Attributes(kSMILElementSMIL, {kSMILAttrID, kSMILAttrAutoplay, kSMILAttrImmediateInstantiation,
                                    kSMILAttrTimeSlider, kSMILAttrNext, kSMILAttrChapterMode, kSMILAttrFullscreen});
    r.Element(kSMILElementHead, "head");
    r.Attribute(kSMILElementHead, kSMILAttrID);
    r.Element(kSMILElementLayout, "layout");
    r.Attributes(kSMILElementLayout, {kSMILAttrID, kSMILAttrType});
    r.Element(kSMILElementSwitch, "switch");
    r.Attributes(kSMILElementSwitch, {kSMILAttrID, kSMILAttrTitle});
    // Unlike the other elements, meta has no id; it is a name and content pair.
    r.Element(kSMILElementMeta, "meta");
    r.Attributes(kSMILElementMeta, {kSMILAttrName, kSMILAttrContent, kSMILAttrSkipContent});
    r.Element(kSMILElementRegion, "region");
    r.Attributes(kSMILElementRegion, {kSMILAttrID, kSMILAttrTitle, kSMILAttrHeight, kSMILAttrWidth,
                                      kSMILAttrBackgroundColor, kSMILAttrLeft, kSMILAttrTop, kSMILAttrZIndex,
                                      kSMILAttrFit, kSMILAttrSkipContent});
    r.Element(kSMILElementRootLayout, "root-layout");
    // The region list without left, top, z-index and fit: the root layout has a size and a
    // background but no place of its own.
    r.Attributes(kSMILElementRootLayout, {kSMILAttrID, kSMILAttrTitle, kSMILAttrHeight, kSMILAttrWidth,
                                          kSMILAttrBackgroundColor, kSMILAttrSkipContent});
    r.Element(kSMILElementBody, "body");
    r.Attribute(kSMILElementBody, kSMILAttrID);
    // The two flags are clips and composite. Text and img have no clip times; audio and ref take
    // no composite mode.
    r.MediaObject(kSMILElementAudio, "audio", true, false);
    r.MediaObject(kSMILElementVideo, "video", true, true);
    r.MediaObject(kSMILElementText, "text", false, true);
    r.MediaObject(kSMILElementImg, "img", false, true);
    r.MediaObject(kSMILElementAnimation, "animation", true, true);
    r.MediaObject(kSMILElementTextstream, "textstream", true, true);
    r.MediaObject(kSMILElementRef, "ref", true, false);
    // "ref" is registered with title and alt a second time; the second changes nothing.
    r.Attributes(kSMILElementRef, {kSMILAttrTitle, kSMILAttrAlt});
    r.Element(kSMILElementPar, "par");
    // par and seq differ in one attribute: endsync, which is registered for par alone.
    r.Attributes(kSMILElementPar, {kSMILAttrID, kSMILAttrTitle, kSMILAttrAbstract, kSMILAttrAuthor, kSMILAttrCopyright,
                                   kSMILAttrEndsync, kSMILAttrDur, kSMILAttrRepeat, kSMILAttrRegion, kSMILAttrBegin,
                                   kSMILAttrEnd});
    r.SystemTests(kSMILElementPar);
    r.Element(kSMILElementSeq, "seq");
    r.Attributes(kSMILElementSeq, {kSMILAttrID, kSMILAttrTitle, kSMILAttrAbstract, kSMILAttrAuthor, kSMILAttrCopyright,
                                   kSMILAttrDur, kSMILAttrRepeat, kSMILAttrRegion, kSMILAttrBegin, kSMILAttrEnd});
    r.SystemTests(kSMILElementSeq);
    r.Element(kSMILElementAnchor, "anchor");
    r.Attributes(kSMILElementAnchor, {kSMILAttrID, kSMILAttrTitle, kSMILAttrHref, kSMILAttrShow, kSMILAttrBegin,
                                      kSMILAttrEnd, kSMILAttrCoords, kSMILAttrSkipContent, kSMILAttrTarget});
    r.Element(kSMILElementA, "a");
    // The anchor list without begin, end, coords and skip-content, so a link made with "a" cannot
    // be limited to a time span or an area.
    r.Attributes(kSMILElementA, {kSMILAttrID, kSMILAttrTitle, kSMILAttrHref, kSMILAttrShow, kSMILAttrTarget});
    return parser;
}

// The parser should come from CreateXMLParserForSMIL: the element and attribute numbers in the
// resulting document are those registered there.
VYStatus CreateSMILDocument(ComponentInstance parser, Handle dataRef, OSType dataRefType, XMLDoc* outDocument) {
    return XMLParseDataRef(parser, dataRef, dataRefType, 0, outDocument);
}

}  // namespace smil
