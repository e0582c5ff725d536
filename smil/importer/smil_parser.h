// A SMIL presentation read into the importer's own records: the root element's switches, the head
// (root layout, regions, meta data) and the body as a tree of containers (switch, par, seq and the
// media objects with their anchors and inherited links). The text is parsed by the XML parser
// component ('pars'/'xml ') with the SMIL vocabulary registered; every value used is copied into
// the records, so the XML document is released before SMILParser_ReadFile returns. Movie building
// reads only these records, and the system tests (bitrate, language, screen, MIME type) decide
// which containers take part.
//
// Every record is a plain block of the C heap (SMILNewBlock) owned by its SMILFile; strings are
// zero-terminated copies of the attribute text; an absent value is a null pointer (optional
// numbers too, so absence can be told from zero). SMILParse_DisposeSMILFile releases everything.
#pragma once

#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/xmlparser_types.h"
#include "host/movies/movies.h"
#include "smil/importer/smil_values.h"

namespace smil {

// A document whose root is not "smil", or whose head comes after a head or a body.
inline constexpr VYStatus kSMILErrNotSMIL = kErrNotSMIL;
// Body containers (par, seq, switch, "a") nest at most this deep; a deeper document is refused
// with kSMILErrNotSMIL rather than walked on the thread's stack.
inline constexpr int kSMILMostNesting = 256;
// The children of a par list each other's ends as fill entries up to this many ends; a wider par's
// share one record of them (smil_timing.h).
inline constexpr SInt64 kSMILMostDirectFillEntries = 16;
// A presentation whose movie would pass this many bytes of atoms (its tracks' and its element
// times') is refused with kErrSMILTooLarge before they are made.
inline constexpr SInt64 kSMILMostAtomBytes = SInt64{256} << 20;
inline constexpr VYStatus kErrSMILTooLarge = kErrMemFull;

// The extension namespace (number 1) of the attributes this framework adds to SMIL.
inline constexpr char kSMILExtensionNameSpace[] = "http://www.vistrel.com/resources/smilextensions";

// Element numbers.
enum : UInt32 {
    kSMILElementSMIL = 1,
    kSMILElementHead = 2,
    kSMILElementLayout = 3,
    kSMILElementSwitch = 4,
    kSMILElementMeta = 5,
    kSMILElementRegion = 6,
    kSMILElementRootLayout = 7,
    kSMILElementBody = 8,
    kSMILElementAudio = 9,
    kSMILElementVideo = 10,
    kSMILElementText = 11,
    kSMILElementImg = 12,
    kSMILElementAnimation = 13,
    kSMILElementTextstream = 14,
    kSMILElementRef = 15,
    kSMILElementPar = 16,
    kSMILElementSeq = 17,
    kSMILElementAnchor = 18,
    kSMILElementA = 19,
};

inline bool IsSMILMediaElement(UInt32 element) {
    return element >= kSMILElementAudio && element <= kSMILElementRef;
}

// Attribute numbers.
enum : UInt32 {
    kSMILAttrID = 1,
    kSMILAttrTitle = 2,
    kSMILAttrSkipContent = 3,
    kSMILAttrAbstract = 4,
    kSMILAttrAuthor = 5,
    kSMILAttrCopyright = 6,
    kSMILAttrType = 7,
    kSMILAttrHeight = 8,
    kSMILAttrWidth = 9,
    kSMILAttrBackgroundColor = 10,
    kSMILAttrLeft = 11,
    kSMILAttrTop = 12,
    kSMILAttrZIndex = 13,
    kSMILAttrFit = 14,
    kSMILAttrName = 15,
    kSMILAttrContent = 16,
    kSMILAttrBegin = 17,
    kSMILAttrEnd = 18,
    kSMILAttrSystemBitrate = 19,
    kSMILAttrSystemLanguage = 20,
    kSMILAttrSystemRequired = 21,
    kSMILAttrSystemScreenSize = 22,
    kSMILAttrSystemScreenDepth = 23,
    kSMILAttrCaptions = 24,
    kSMILAttrSystemOverdubOrCaption = 25,
    kSMILAttrSystemMIMETypeSupported = 26,
    kSMILAttrFill = 27,
    kSMILAttrEndsync = 28,
    kSMILAttrDur = 29,
    kSMILAttrRepeat = 30,
    kSMILAttrRegion = 31,
    kSMILAttrAlt = 32,
    kSMILAttrLongdesc = 33,
    kSMILAttrSrc = 34,
    kSMILAttrClipBegin = 35,
    kSMILAttrClipEnd = 36,
    kSMILAttrHref = 37,
    kSMILAttrShow = 38,
    kSMILAttrCoords = 39,
    kSMILAttrCompositeMode = 40,
    kSMILAttrImmediateInstantiation = 41,
    kSMILAttrBitrate = 42,
    kSMILAttrAutoplay = 43,
    kSMILAttrTarget = 44,
    kSMILAttrAttachTimebase = 45,
    kSMILAttrNext = 46,
    kSMILAttrChapter = 47,
    kSMILAttrTimeSlider = 48,
    kSMILAttrChapterMode = 49,
    kSMILAttrStep = 50,
    kSMILAttrFullscreen = 51,
    kSMILAttrPreroll = 52,
};

// Enumeration indexes.
enum : UInt32 { kSMILFitHidden = 0, kSMILFitFill, kSMILFitMeet, kSMILFitScroll, kSMILFitSlice };
enum : UInt32 { kSMILFillRemove = 0, kSMILFillFreeze };
enum : UInt32 { kSMILEndsyncLast = 0, kSMILEndsyncFirst, kSMILEndsyncElement };
enum : UInt32 { kSMILShowReplace = 0, kSMILShowNew, kSMILShowPause };
enum : UInt32 { kSMILChapterModeAll = 0, kSMILChapterModeClip };
enum : UInt32 {
    kSMILFullscreenFalse = 0,
    kSMILFullscreenNormal,
    kSMILFullscreenDouble,
    kSMILFullscreenHalf,
    kSMILFullscreenFull,
    kSMILFullscreenCurrent,
};

// A container's system test result.
enum : UInt8 { kSMILTestFails = 0, kSMILTestPasses = 1, kSMILTestNotEvaluated = 2 };

// A number, or a percentage kept as written when its reference dimension is not known
// (isPercent 1); a percentage of a known reference is converted when parsed (isPercent 0).
struct NumPercent {
    SInt32 value;
    UInt32 isPercent;
};

struct SMILRegion {
    char* id;
    NumPercent* height;
    NumPercent* width;
    RGBColor* backgroundColor;
    NumPercent* left;
    NumPercent* top;
    SInt32* zIndex;
    UInt32* fit;
};

struct SMILMeta {
    char* name;
    char* content;
};

struct SMILHead {
    SInt32* rootLayoutHeight;
    SInt32* rootLayoutWidth;
    RGBColor* rootLayoutBackgroundColor;
    SInt32 regionCount;
    SMILRegion* regions;
    SInt32 metaCount;
    SMILMeta* metas;
};

struct SMILSystemAttributes {
    SInt32* systemBitrate;
    char* systemLanguage;
    SInt16* screenSize;  // two values: the number after the X, then the number before it
    SInt32* systemScreenDepth;
    char* systemMIMETypeSupported;
};

struct SMILSwitch;
struct SMILPar;
struct SMILSeq;
struct SMILMediaObject;

struct SMILContainer {
    UInt32 element;  // 4 switch, 9-15 media objects, 16 par, 17 seq; any other: no body
    union {
        SMILSwitch* switchElement;
        SMILPar* par;
        SMILSeq* seq;
        SMILMediaObject* mediaObject;
        void* any;
    } body;
    UInt8 systemTest;  // kSMILTestNotEvaluated until the tests run
};

struct SMILSwitch {
    char* id;
    SInt32 childCount;
    SInt32 selectedChild;  // -1 until a child is selected
    SMILContainer* children;
};

struct SMILPar {
    char* id;
    float* dur;  // seconds
    UInt32 durIsIndefinite;
    SMILTimeEvent* begin;
    SMILTimeEvent* end;
    UInt32 repeat;  // 0 indefinite, else the count
    UInt32 endsync;
    char* endsyncID;  // with kSMILEndsyncElement
    SMILSystemAttributes system;
    SInt32 childCount;
    SMILContainer* children;
    // Movie building's: 1 + the index of the media element record whose end is the end of all the
    // children, which a wide par's children take as their one fill entry; 0 for none.
    SInt32 fillRecord;
};

struct SMILSeq {
    char* id;
    float* dur;
    UInt32 durIsIndefinite;
    UInt32 repeat;
    SMILTimeEvent* begin;
    SMILTimeEvent* end;
    SMILSystemAttributes system;
    SInt32 childCount;
    SMILContainer* children;
};

struct SMILAnchor {
    char* href;
    SMILTimeEvent* begin;
    SMILTimeEvent* end;
    UInt32* show;
    char* target;
    Rect* coords;
};

// The link of an enclosing "a" element: its attribute texts (not owned).
struct SMILLink {
    const char* href;
    UInt32 show;
    const char* target;
};

struct SMILMediaObject {
    UInt32 element;
    char* id;
    char* src;
    SInt32 regionIndex;  // into the head's regions, -1 for none
    SMILCompositeMode* compositeMode;
    char* href;  // the inherited link
    UInt32 show;
    char* target;
    float* dur;
    UInt32 durIsIndefinite;
    char* type;
    char* title;
    char* alt;
    char* chapter;
    UInt32 repeat;
    UInt32* fill;
    SMILTimeEvent* begin;
    SMILTimeEvent* end;
    SMILClipTime* clipBegin;
    SMILClipTime* clipEnd;
    Boolean* immediateInstantiation;
    SInt32* bitrate;
    Boolean* attachTimebase;
    Boolean* step;
    SInt32* preroll;
    SMILSystemAttributes system;
    SInt32 anchorCount;
    SMILAnchor* anchors;
    // Filled by movie building.
    UInt32 trackID;
    Handle anchorTracks;
};

struct SMILFile {
    Boolean autoplay;
    Boolean immediateInstantiation;
    Boolean timeSlider;
    UInt32 fullscreen;   // kSMILFullscreenFalse when absent
    UInt32 chapterMode;  // kSMILChapterModeClip when absent
    SMILHead head;
    SInt32 containerCount;  // the body
    SMILContainer* containers;
    char* next;
};

// What the system tests and the timing read of a movie build: the available bitrate (bits per
// second), the user's language ("en-us", ...), the supported MIME types (a handle of
// zero-terminated strings ended by an empty one, or none) and the movie the tracks are made in
// (its time scale is that of the times written).
struct SMILBuildContext {
    SInt32 availableBitrate;
    const char* userLanguage;
    Handle supportedMIMETypes;
    Movie movie;
    // Movie building's own: the presentation, the reference it was read from and the base URL
    // that relative media and link URLs are taken against (zero-terminated).
    SMILFile* file = nullptr;
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
    Handle baseURL = nullptr;
    // The bytes of atoms the element times will take, summed as the timing makes them (may be null).
    SInt64* timeAtomBytes = nullptr;
};

// The parser with the SMIL vocabulary registered, or null when no parser component opens.
ComponentInstance CreateXMLParserForSMIL();
VYStatus CreateSMILDocument(ComponentInstance parser, Handle dataRef, OSType dataRefType, XMLDoc* outDocument);

// The parser's account of a failed parse, for callers that report it.
struct SMILParseError {
    SInt32 line;
    unsigned char text[256];  // length byte and characters
};

// Reads and parses the document (offset and limit as byte positions); kErrNone with a new file,
// or a status with none: -1 without a parser, the XML parser's status unchanged, kSMILErrNotSMIL.
// When error is given it receives the XML parser's error text and line of a failed parse.
VYStatus SMILParser_ReadFile(Handle dataRef, OSType dataRefType, UInt32 offset, UInt32 limit, SMILFile** outFile,
                             Boolean noPersistentCache, VYSecurityPolicy securityPolicy,
                             SMILParseError* error = nullptr);
void SMILParse_DisposeSMILFile(SMILFile* file);
// One container's body, children, anchors, strings and value blocks (not the record itself).
void DisposeContainer(SMILContainer* container);

// ---- Attribute access: the attribute of that number in an element's list, when its value has
// one of the kinds accepted; null otherwise. Get* point into the document, Copy* make new blocks.
const Boolean* GetBooleanAttribute(const XMLAttributeRecord* attributes, UInt32 number);
const UInt32* GetEnumAttribute(const XMLAttributeRecord* attributes, UInt32 number);
const SInt32* GetSInt32Attribute(const XMLAttributeRecord* attributes, UInt32 number);
const RGBColor* GetRGBColorAttribute(const XMLAttributeRecord* attributes, UInt32 number);
const char* GetAttributeValue(const XMLAttributeRecord* attributes, UInt32 number);
Boolean* CopyBooleanAttribute(const XMLAttributeRecord* attributes, UInt32 number);
UInt32* CopyEnumAttribute(const XMLAttributeRecord* attributes, UInt32 number);
SInt32* CopySInt32Attribute(const XMLAttributeRecord* attributes, UInt32 number);
RGBColor* CopyRGBColorAttribute(const XMLAttributeRecord* attributes, UInt32 number);
// An integer, or a percentage converted against the reference when one is given.
NumPercent* CopyNumPercentAttribute(const XMLAttributeRecord* attributes, UInt32 number, const SInt32* reference);
char* CopyStrAttribute(const XMLAttributeRecord* attributes, UInt32 number);
float* CopyTimeAttribute(const XMLAttributeRecord* attributes, UInt32 number);
SMILClipTime* CopyTimeCodeAttribute(const XMLAttributeRecord* attributes, UInt32 number);
Rect* CopyCoordinatesAttribute(const XMLAttributeRecord* attributes, UInt32 number, const Rect* referenceRect);
SInt16* CopyDimensionsAttribute(const XMLAttributeRecord* attributes, UInt32 number);
// 1 when the attribute's text equals the string exactly.
Boolean CompareAttributeString(const XMLAttributeRecord* attributes, UInt32 number, const char* text);
// The index of the text among the list (null-ended), compared over the text's length; -1 for none.
SInt32 IdentifyEnumAttribute(const char* text, const char* const* list);

// ---- The records' routines (each returns kErrNone; a value that cannot be allocated is absent).
VYStatus ParseHEAD(const XMLElementRecord* element, SMILFile* file);
VYStatus ParseHeadSWITCH(const XMLElementRecord* element, SMILFile* file);
VYStatus ParseLAYOUT(const XMLElementRecord* element, SMILFile* file);
VYStatus ParseROOTLAYOUT(const XMLElementRecord* element, SMILFile* file);
VYStatus ParseREGION(const XMLElementRecord* element, SMILFile* file, SMILRegion* region);
VYStatus ParseMETA(const XMLElementRecord* element, SMILMeta* meta);
// kSMILErrNotSMIL for a body nested deeper than kSMILMostNesting.
VYStatus ParseBODY(const XMLElementRecord* element, SMILFile* file);
VYStatus ParseANCHOR(const XMLElementRecord* element, SMILAnchor* anchor, const Rect* referenceRect);
VYStatus CopySystemAttributes(const XMLAttributeRecord* attributes, SMILSystemAttributes* system);

// The index of the first region whose id equals the name exactly; -1 when none does.
SInt32 FindRegion(const SMILFile* file, const char* name);
// 1 when the type equals an entry of the packed list (zero-terminated strings ended by an empty one).
Boolean MIMETypeSupported(const char* list, const char* type);
// 1 when the container takes part in the presentation (its result kept in the container).
Boolean ContainerPassesSystemAttributeTests(const SMILBuildContext* context, SMILContainer* container);
// The switch's selected child: the one selected before, else the first that passes its tests,
// which is then kept; -1 when none passes.
SInt32 SelectSwitchChild(const SMILBuildContext* context, SMILSwitch* switchElement);

}  // namespace smil
