// Reading a SMIL document into its records: the root's switches, the head and the body tree.
#include "smil/importer/smil_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/interfaces/xmlparser_glue.h"
#include "host/memory/memory.h"
#include "smil/util/smil_utils.h"

namespace smil {

namespace {

// The one layout language the head reads. A layout element without a type counts as this one.
constexpr char kBasicLayout[] = "text/smil-basic-layout";

// Each element child of an element, in order.
template <typename F>
void ForEachElement(const XMLElementRecord* element, F f) {
    // The list ends at an entry whose kind is zero, and a null list has no children. Content other
    // than elements, such as text, is passed over.
    for (const XMLContentRecord* c = element->contents; c && c->kind; ++c)
        if (c->kind == kXMLContentTypeElement) f(c->actualContent.element);
}

void Free(void* p) {
    SMILDisposeBlock(p);
}

// A block holding the entries, or null for none (or when it cannot be made).
template <typename T>
T* ArrayOf(const std::vector<T>& entries) {
    // Null stands for an empty list as well as a failed allocation. On null the callers dispose of
    // their entries, which for an empty list does nothing, and store a count of 0. On success the
    // bytes are copied and the block takes over what the entries point to.
    if (entries.empty()) return nullptr;
    T* block = static_cast<T*>(SMILNewBlock(entries.size() * sizeof(T)));
    if (block) std::memcpy(block, entries.data(), entries.size() * sizeof(T));
    return block;
}

// Rect coordinates have 16 bits: 40000 becomes 32767 here, where a plain cast would wrap to
// -25536.
SInt16 Held16(SInt64 v) {
    return static_cast<SInt16>(std::clamp<SInt64>(v, INT16_MIN, INT16_MAX));
}

// The record sits inside its owner's block, so its contents are released and the record is reset,
// not freed.
void DisposeSystemAttributes(SMILSystemAttributes* s) {
    Free(s->systemBitrate);
    Free(s->systemLanguage);
    Free(s->screenSize);
    Free(s->systemScreenDepth);
    Free(s->systemMIMETypeSupported);
    *s = SMILSystemAttributes{};
}

void DisposeRegion(SMILRegion* r) {
    Free(r->id);
    Free(r->height);
    Free(r->width);
    Free(r->backgroundColor);
    Free(r->left);
    Free(r->top);
    Free(r->zIndex);
    Free(r->fit);
}

// Releases the layout but leaves the metas. The fields are reset because another layout or switch
// in the same head clears again, as does DisposeHead at the end.
void ClearLayout(SMILHead* head) {
    Free(head->rootLayoutHeight);
    Free(head->rootLayoutWidth);
    Free(head->rootLayoutBackgroundColor);
    for (SInt32 i = 0; i < head->regionCount; ++i) DisposeRegion(&head->regions[i]);
    Free(head->regions);
    head->rootLayoutHeight = head->rootLayoutWidth = nullptr;
    head->rootLayoutBackgroundColor = nullptr;
    head->regionCount = 0;
    head->regions = nullptr;
}

void DisposeHead(SMILHead* head) {
    ClearLayout(head);
    for (SInt32 i = 0; i < head->metaCount; ++i) {
        Free(head->metas[i].name);
        Free(head->metas[i].content);
    }
    Free(head->metas);
    *head = SMILHead{};
}

// Recurses through DisposeContainer, which comes back here for the children. The nesting limit of
// the body walk bounds the depth.
void DisposeContainers(SMILContainer* containers, SInt32 count) {
    for (SInt32 i = 0; i < count; ++i) DisposeContainer(&containers[i]);
    Free(containers);
}

void DisposeAnchor(SMILAnchor* a) {
    Free(a->href);
    DisposeTimeEvent(a->begin);
    DisposeTimeEvent(a->end);
    Free(a->show);
    Free(a->target);
    Free(a->coords);
}

// dur: "indefinite", else a clock value.
void ReadDur(const XMLAttributeRecord* attributes, float** dur, UInt32* indefinite) {
    // The two results exclude each other: "indefinite" leaves dur untouched, and anything else
    // leaves the flag untouched. Fields left untouched count on SMILNewBlock giving zeroed blocks,
    // here and in the records below.
    if (CompareAttributeString(attributes, kSMILAttrDur, "indefinite")) *indefinite = 1;
    else *dur = CopyTimeAttribute(attributes, kSMILAttrDur);
}

// repeat: "indefinite" 0, an integer itself (held to 32 bits), anything else 1.
UInt32 ReadRepeat(const XMLAttributeRecord* attributes) {
    const char* text = GetAttributeValue(attributes, kSMILAttrRepeat);
    if (!text || !*text) return 1;
    if (std::strcmp(text, "indefinite") == 0) return 0;
    UInt64 v = 0;
    for (const char* p = text; *p; ++p) {
        // A sign, a point or a space makes the whole value 1, so "2.5" and "-3" both give 1.
        if (*p < '0' || *p > '9') return 1;
        // Held after each digit, v stays at or below 4294967295, so the next v * 10 + 9 fits in 64
        // bits however long the text is. "99999999999" gives 4294967295.
        v = std::min<UInt64>(v * 10 + static_cast<UInt64>(*p - '0'), UINT32_MAX);
    }
    return static_cast<UInt32>(v);
}

// The body walk: containers appended to the array in document order, the link handed down.
struct BodyWalk {
    // Its head must be complete before the walk, since media objects look up their regions in it.
    const SMILFile* file;
    // Once set, it makes every level pass over its remaining children, and ParseBODY returns it.
    VYStatus status = kErrNone;

    void Contents(const XMLElementRecord* element, const SMILLink& link, std::vector<SMILContainer>* out,
                  int depth) {
        // The body is depth 0, and links count as levels too. The test comes before the children
        // are looked at, so even an empty par one level too deep is refused. A media object at
        // that level is not, as its contents are not walked here.
        if (depth > kSMILMostNesting) {
            status = kSMILErrNotSMIL;
            VYNoteRefusal(status, "the body nests containers deeper than %d levels", kSMILMostNesting);
            return;
        }
        ForEachElement(element, [&](const XMLElementRecord& child) {
            if (status) return;
            if (child.identifier == kSMILElementA) {
                // A link makes no container: its children join the surrounding list in place. It
                // replaces the outer link entirely, so an inner link without href leaves its
                // children with none. The strings still belong to the document; MediaObject copies
                // them.
                SMILLink inner{};
                if (const char* href = GetAttributeValue(child.attributes, kSMILAttrHref)) {
                    const UInt32* show = GetEnumAttribute(child.attributes, kSMILAttrShow);
                    inner = SMILLink{href, show ? *show : kSMILShowReplace,
                                     GetAttributeValue(child.attributes, kSMILAttrTarget)};
                }
                Contents(&child, inner, out, depth + 1);
                return;
            }
            // An element that is neither a container nor a media object is kept too, with a null
            // body.
            out->push_back(Container(&child, link, depth + 1));
        });
    }

    // The children of a container as a block of records.
    void Children(const XMLElementRecord* element, const SMILLink& link, int depth, SInt32* count,
                  SMILContainer** children) {
        std::vector<SMILContainer> list;
        // What was gathered before a refusal is still stored, so that disposing of the file
        // releases it.
        Contents(element, link, &list, depth);
        *children = ArrayOf(list);
        if (!*children) {
            for (SMILContainer& c : list) DisposeContainer(&c);
            list.clear();
        }
        *count = static_cast<SInt32>(list.size());
    }

    // The element kind decides which member of body is filled, and DisposeContainer relies on the
    // same pairing. When a block cannot be made the body stays null and no error is raised. The
    // link is handed down unchanged to the children.
    SMILContainer Container(const XMLElementRecord* element, const SMILLink& link, int depth) {
        SMILContainer c{};
        c.element = element->identifier;
        c.systemTest = kSMILTestNotEvaluated;
        const XMLAttributeRecord* at = element->attributes;
        if (c.element == kSMILElementSwitch) {
            auto* s = static_cast<SMILSwitch*>(SMILNewBlock(sizeof(SMILSwitch)));
            if (!s) return c;
            s->id = CopyStrAttribute(at, kSMILAttrID);
            // Nothing is selected yet, and 0 would mean the first child. All children are read,
            // whichever is chosen later.
            s->selectedChild = -1;
            Children(element, link, depth, &s->childCount, &s->children);
            c.body.switchElement = s;
        } else if (c.element == kSMILElementPar) {
            auto* p = static_cast<SMILPar*>(SMILNewBlock(sizeof(SMILPar)));
            if (!p) return c;
            p->id = CopyStrAttribute(at, kSMILAttrID);
            p->begin = CopyTimeEventAttribute(at, kSMILAttrBegin);
            p->end = CopyTimeEventAttribute(at, kSMILAttrEnd);
            // The fixed words are tried first. Other text is read as a reference to an element,
            // such as id(clip), and the name is copied out by its start and length. Text that is
            // neither leaves endsync as the new block had it.
            if (const UInt32* e = GetEnumAttribute(at, kSMILAttrEndsync)) {
                p->endsync = *e;
            } else if (const char* text = GetAttributeValue(at, kSMILAttrEndsync)) {
                SInt32 start = 0, length = 0;
                if (ParseIDRef(text, &start, &length)) {
                    p->endsync = kSMILEndsyncElement;
                    p->endsyncID = SMILStrNCopy(text + start, length);
                }
            }
            ReadDur(at, &p->dur, &p->durIsIndefinite);
            p->repeat = ReadRepeat(at);
            CopySystemAttributes(at, &p->system);
            Children(element, link, depth, &p->childCount, &p->children);
            c.body.par = p;
        } else if (c.element == kSMILElementSeq) {
            auto* q = static_cast<SMILSeq*>(SMILNewBlock(sizeof(SMILSeq)));
            if (!q) return c;
            q->id = CopyStrAttribute(at, kSMILAttrID);
            q->begin = CopyTimeEventAttribute(at, kSMILAttrBegin);
            q->end = CopyTimeEventAttribute(at, kSMILAttrEnd);
            ReadDur(at, &q->dur, &q->durIsIndefinite);
            q->repeat = ReadRepeat(at);
            CopySystemAttributes(at, &q->system);
            Children(element, link, depth, &q->childCount, &q->children);
            c.body.seq = q;
        } else if (IsSMILMediaElement(c.element)) {
            c.body.mediaObject = MediaObject(element, link);
        }
        return c;
    }

    SMILMediaObject* MediaObject(const XMLElementRecord* element, const SMILLink& link) {
        auto* m = static_cast<SMILMediaObject*>(SMILNewBlock(sizeof(SMILMediaObject)));
        if (!m) return nullptr;
        const XMLAttributeRecord* at = element->attributes;
        m->element = element->identifier;
        m->id = CopyStrAttribute(at, kSMILAttrID);
        m->src = CopyStrAttribute(at, kSMILAttrSrc);
        m->compositeMode = CopyCompositeModeAttribute(at, kSMILAttrCompositeMode);
        m->begin = CopyTimeEventAttribute(at, kSMILAttrBegin);
        m->end = CopyTimeEventAttribute(at, kSMILAttrEnd);
        m->type = CopyStrAttribute(at, kSMILAttrType);
        m->fill = CopyEnumAttribute(at, kSMILAttrFill);
        m->title = CopyStrAttribute(at, kSMILAttrTitle);
        m->chapter = CopyStrAttribute(at, kSMILAttrChapter);
        m->alt = CopyStrAttribute(at, kSMILAttrAlt);
        m->clipBegin = CopyTimeCodeAttribute(at, kSMILAttrClipBegin);
        m->clipEnd = CopyTimeCodeAttribute(at, kSMILAttrClipEnd);
        m->immediateInstantiation = CopyBooleanAttribute(at, kSMILAttrImmediateInstantiation);
        m->bitrate = CopySInt32Attribute(at, kSMILAttrBitrate);
        m->attachTimebase = CopyBooleanAttribute(at, kSMILAttrAttachTimebase);
        m->step = CopyBooleanAttribute(at, kSMILAttrStep);
        m->preroll = CopySInt32Attribute(at, kSMILAttrPreroll);
        ReadDur(at, &m->dur, &m->durIsIndefinite);
        m->repeat = ReadRepeat(at);
        const char* region = GetAttributeValue(at, kSMILAttrRegion);
        // The name becomes an index into the head's regions at once, so those must not change
        // afterwards. A missing or unknown region gives -1.
        m->regionIndex = region ? FindRegion(file, region) : -1;
        CopySystemAttributes(at, &m->system);
        // Copied because the link's strings belong to the XML document, which is disposed before
        // the file is handed out.
        if (link.href) m->href = SMILStrCopy(link.href);
        if (link.target) m->target = SMILStrCopy(link.target);
        m->show = link.show;

        // Anchor percentages are of the object's region.
        Rect reference{};
        if (m->regionIndex >= 0) {
            const SMILRegion& r = file->head.regions[m->regionIndex];
            // Missing values count as 0. The sums are made in 64 bits and held to 16 afterwards:
            // left 10 with width 200 gives right 210, and left 32000 with width 1000 gives 32767.
            // Without a region the rectangle stays empty.
            const SInt64 top = r.top ? r.top->value : 0, left = r.left ? r.left->value : 0;
            reference.top = Held16(top);
            reference.left = Held16(left);
            reference.bottom = Held16(top + (r.height ? r.height->value : 0));
            reference.right = Held16(left + (r.width ? r.width->value : 0));
        }
        std::vector<SMILAnchor> anchors;
        ForEachElement(element, [&](const XMLElementRecord& child) {
            if (child.identifier != kSMILElementAnchor) return;
            SMILAnchor a{};
            ParseANCHOR(&child, &a, &reference);
            anchors.push_back(a);
        });
        m->anchors = ArrayOf(anchors);
        if (!m->anchors) {
            for (SMILAnchor& a : anchors) DisposeAnchor(&a);
            anchors.clear();
        }
        m->anchorCount = static_cast<SInt32>(anchors.size());
        return m;
    }
};

}  // namespace

// ---- Head ----

VYStatus ParseMETA(const XMLElementRecord* element, SMILMeta* meta) {
    meta->name = CopyStrAttribute(element->attributes, kSMILAttrName);
    meta->content = CopyStrAttribute(element->attributes, kSMILAttrContent);
    return kErrNone;
}

// Overwrites the three fields without releasing them, so they must be null on entry. ParseLAYOUT
// sees to that by clearing first and calling this at most once.
VYStatus ParseROOTLAYOUT(const XMLElementRecord* element, SMILFile* file) {
    const XMLAttributeRecord* at = element->attributes;
    file->head.rootLayoutHeight = CopySInt32Attribute(at, kSMILAttrHeight);
    file->head.rootLayoutWidth = CopySInt32Attribute(at, kSMILAttrWidth);
    file->head.rootLayoutBackgroundColor = CopyRGBColorAttribute(at, kSMILAttrBackgroundColor);
    return kErrNone;
}

VYStatus ParseREGION(const XMLElementRecord* element, SMILFile* file, SMILRegion* region) {
    const XMLAttributeRecord* at = element->attributes;
    // Height and top are measured against the root layout's height, width and left against its
    // width. With a root 320 wide and 240 high, a left of 25% refers to 320 and a top of 25% to
    // 240. Without a root layout both references are null.
    const SInt32* height = file->head.rootLayoutHeight;
    const SInt32* width = file->head.rootLayoutWidth;
    region->id = CopyStrAttribute(at, kSMILAttrID);
    region->height = CopyNumPercentAttribute(at, kSMILAttrHeight, height);
    region->width = CopyNumPercentAttribute(at, kSMILAttrWidth, width);
    region->backgroundColor = CopyRGBColorAttribute(at, kSMILAttrBackgroundColor);
    region->left = CopyNumPercentAttribute(at, kSMILAttrLeft, width);
    region->top = CopyNumPercentAttribute(at, kSMILAttrTop, height);
    region->zIndex = CopySInt32Attribute(at, kSMILAttrZIndex);
    region->fit = CopyEnumAttribute(at, kSMILAttrFit);
    return kErrNone;
}

VYStatus ParseLAYOUT(const XMLElementRecord* element, SMILFile* file) {
    const char* type = GetAttributeValue(element->attributes, kSMILAttrType);
    // Returns before the clearing below, so a layout in another language does not disturb one
    // already read.
    if (type && std::strcmp(type, kBasicLayout) != 0) return kErrNone;  // another layout language
    // Layouts do not merge: this one replaces what an earlier one left.
    ClearLayout(&file->head);
    // The root layout first, wherever it stands, so that region percentages have their reference.
    bool rooted = false;
    ForEachElement(element, [&](const XMLElementRecord& child) {
        // A second root layout is ignored; reading it would overwrite the first one's blocks
        // without releasing them.
        if (rooted || child.identifier != kSMILElementRootLayout) return;
        ParseROOTLAYOUT(&child, file);
        rooted = true;
    });
    std::vector<SMILRegion> regions;
    ForEachElement(element, [&](const XMLElementRecord& child) {
        if (child.identifier != kSMILElementRegion) return;
        SMILRegion r{};
        ParseREGION(&child, file, &r);
        regions.push_back(r);
    });
    file->head.regions = ArrayOf(regions);
    if (!file->head.regions) {
        for (SMILRegion& r : regions) DisposeRegion(&r);
        regions.clear();
    }
    file->head.regionCount = static_cast<SInt32>(regions.size());
    return kErrNone;
}

VYStatus ParseHeadSWITCH(const XMLElementRecord* element, SMILFile* file) {
    // Cleared even when no child is chosen below, so a switch without a readable layout leaves the
    // head with none.
    ClearLayout(&file->head);
    const XMLElementRecord* chosen = nullptr;
    ForEachElement(element, [&](const XMLElementRecord& child) {
        if (chosen || child.identifier != kSMILElementLayout) return;
        const char* type = GetAttributeValue(child.attributes, kSMILAttrType);
        // Points at the document's own record, not at a copy, so it can still be used after the
        // loop.
        if (!type || std::strcmp(type, kBasicLayout) == 0) chosen = &child;
    });
    if (chosen) ParseLAYOUT(chosen, file);
    return kErrNone;
}

VYStatus ParseHEAD(const XMLElementRecord* element, SMILFile* file) {
    DisposeHead(&file->head);
    std::vector<SMILMeta> metas;
    ForEachElement(element, [&](const XMLElementRecord& child) {
        // Layouts and switches take effect as they are met, so a later one can replace an earlier
        // one. Metas are gathered and stored after the loop.
        if (child.identifier == kSMILElementSwitch) {
            ParseHeadSWITCH(&child, file);
        } else if (child.identifier == kSMILElementMeta) {
            SMILMeta m{};
            ParseMETA(&child, &m);
            metas.push_back(m);
        } else if (child.identifier == kSMILElementLayout) {
            ParseLAYOUT(&child, file);
        }
    });
    file->head.metas = ArrayOf(metas);
    if (!file->head.metas) {
        for (SMILMeta& m : metas) {
            Free(m.name);
            Free(m.content);
        }
        metas.clear();
    }
    file->head.metaCount = static_cast<SInt32>(metas.size());
    return kErrNone;
}

// ---- Body ----

VYStatus ParseANCHOR(const XMLElementRecord* element, SMILAnchor* anchor, const Rect* referenceRect) {
    const XMLAttributeRecord* at = element->attributes;
    anchor->href = CopyStrAttribute(at, kSMILAttrHref);
    // No default is put in here, whereas the show of a link falls back to kSMILShowReplace.
    anchor->show = CopyEnumAttribute(at, kSMILAttrShow);
    anchor->begin = CopyTimeEventAttribute(at, kSMILAttrBegin);
    anchor->end = CopyTimeEventAttribute(at, kSMILAttrEnd);
    anchor->coords = CopyCoordinatesAttribute(at, kSMILAttrCoords, referenceRect);
    anchor->target = CopyStrAttribute(at, kSMILAttrTarget);
    return kErrNone;
}

// Overwrites the fields without releasing them, so the record must be fresh. The callers pass one
// inside a block just made.
VYStatus CopySystemAttributes(const XMLAttributeRecord* attributes, SMILSystemAttributes* system) {
    system->systemBitrate = CopySInt32Attribute(attributes, kSMILAttrSystemBitrate);
    system->systemLanguage = CopyStrAttribute(attributes, kSMILAttrSystemLanguage);
    system->screenSize = CopyDimensionsAttribute(attributes, kSMILAttrSystemScreenSize);
    system->systemScreenDepth = CopySInt32Attribute(attributes, kSMILAttrSystemScreenDepth);
    system->systemMIMETypeSupported = CopyStrAttribute(attributes, kSMILAttrSystemMIMETypeSupported);
    return kErrNone;
}

VYStatus ParseBODY(const XMLElementRecord* element, SMILFile* file) {
    // A second body element takes the place of the first, whose containers are released here.
    DisposeContainers(file->containers, file->containerCount);
    file->containers = nullptr;
    file->containerCount = 0;
    BodyWalk walk{file};
    walk.Children(element, SMILLink{}, 0, &file->containerCount, &file->containers);
    return walk.status;
}

// The match is exact, case included. Regions without an id are passed over, and of two with the
// same id the first in document order is found.
SInt32 FindRegion(const SMILFile* file, const char* name) {
    if (!file || !name) return -1;
    for (SInt32 i = 0; i < file->head.regionCount; ++i) {
        const char* id = file->head.regions[i].id;
        if (id && std::strcmp(id, name) == 0) return i;
    }
    return -1;
}

// ---- The document ----

VYStatus SMILParser_ReadFile(Handle dataRef, OSType dataRefType, UInt32 offset, UInt32 limit, SMILFile** outFile,
                             Boolean noPersistentCache, VYSecurityPolicy securityPolicy, SMILParseError* error) {
    if (error) *error = SMILParseError{};
    if (!outFile) return kErrParam;
    *outFile = nullptr;
    ComponentInstance parser = CreateXMLParserForSMIL();
    if (!parser) return -1;
    // The properties and the range have to be set before CreateSMILDocument, which does the
    // reading.
    if (noPersistentCache) {
        const Boolean allow = false;
        VYSetComponentProperty(parser, FourCC("cach"), FourCC("pers"), sizeof allow, &allow);
    }
    if (securityPolicy)
        VYSetComponentProperty(parser, FourCC("ctxt"), FourCC("cops"), sizeof securityPolicy, &securityPolicy);
    XMLParseSetOffsetAndLimit(parser, offset, limit);
    XMLDoc doc = nullptr;
    VYStatus err = CreateSMILDocument(parser, dataRef, dataRefType, &doc);
    // Fetched while the parser is still open, since it holds the details.
    if (err && error) XMLParseGetDetailedParseError(parser, &error->line, error->text);
    SMILFile* file = nullptr;
    if (!err && (!doc || doc->rootElement.identifier != kSMILElementSMIL)) err = kSMILErrNotSMIL;
    if (!err) {
        file = static_cast<SMILFile*>(SMILNewBlock(sizeof(SMILFile)));
        if (!file) err = kErrMemFull;
    }
    if (!err) {
        // Set before the attributes are read, so that one given there overrides it.
        file->chapterMode = kSMILChapterModeClip;
        const XMLElementRecord& root = doc->rootElement;
        // A root without contents keeps the defaults, its attributes unread, and still succeeds as
        // an empty presentation.
        if (root.contents && root.contents->kind) {
            const XMLAttributeRecord* at = root.attributes;
            if (const Boolean* b = GetBooleanAttribute(at, kSMILAttrAutoplay)) file->autoplay = *b;
            if (const Boolean* b = GetBooleanAttribute(at, kSMILAttrImmediateInstantiation))
                file->immediateInstantiation = *b;
            if (const Boolean* b = GetBooleanAttribute(at, kSMILAttrTimeSlider)) file->timeSlider = *b;
            if (const UInt32* e = GetEnumAttribute(at, kSMILAttrFullscreen)) file->fullscreen = *e;
            if (const UInt32* e = GetEnumAttribute(at, kSMILAttrChapterMode)) file->chapterMode = *e;
            file->next = CopyStrAttribute(at, kSMILAttrNext);
            bool head = false, body = false;
            ForEachElement(&root, [&](const XMLElementRecord& child) {
                // ForEachElement cannot be left early, so after an error the remaining children
                // are passed over.
                if (err) return;
                if (child.identifier == kSMILElementHead) {
                    // The head may stand once, and before the body. Media objects hold indexes
                    // into its regions, and a head read after them would release those regions.
                    if (head || body) err = kSMILErrNotSMIL;
                    else ParseHEAD(&child, file);
                    head = true;
                } else if (child.identifier == kSMILElementBody) {
                    err = ParseBODY(&child, file);
                    body = true;
                }
            });
        }
    }
    // Comes after the head and body are read, since the walk uses the document's strings. The
    // finished records hold copies and do not need it.
    XMLParseDisposeXMLDoc(parser, doc);
    CloseComponent(parser);
    if (err) {
        // Releases whatever was built before the error. The file is null if the failure came
        // earlier, and *outFile stays null in both cases.
        SMILParse_DisposeSMILFile(file);
        return err;
    }
    *outFile = file;
    return kErrNone;
}

void DisposeContainer(SMILContainer* container) {
    // The body is null when the container was disposed before, when its block could not be made,
    // or when the element is of no kind handled below.
    if (!container || !container->body.any) return;
    if (container->element == kSMILElementSwitch) {
        SMILSwitch* s = container->body.switchElement;
        Free(s->id);
        DisposeContainers(s->children, s->childCount);
    } else if (container->element == kSMILElementPar) {
        SMILPar* p = container->body.par;
        Free(p->id);
        Free(p->dur);
        DisposeTimeEvent(p->begin);
        DisposeTimeEvent(p->end);
        Free(p->endsyncID);
        DisposeSystemAttributes(&p->system);
        DisposeContainers(p->children, p->childCount);
    } else if (container->element == kSMILElementSeq) {
        SMILSeq* q = container->body.seq;
        Free(q->id);
        Free(q->dur);
        DisposeTimeEvent(q->begin);
        DisposeTimeEvent(q->end);
        DisposeSystemAttributes(&q->system);
        DisposeContainers(q->children, q->childCount);
    } else if (IsSMILMediaElement(container->element)) {
        SMILMediaObject* m = container->body.mediaObject;
        // These are plain blocks, freed alike. Composite mode, time events, system attributes and
        // anchors have parts of their own and follow below.
        for (void* p : {static_cast<void*>(m->id), static_cast<void*>(m->src), static_cast<void*>(m->href),
                        static_cast<void*>(m->target), static_cast<void*>(m->dur), static_cast<void*>(m->type),
                        static_cast<void*>(m->title), static_cast<void*>(m->alt), static_cast<void*>(m->chapter),
                        static_cast<void*>(m->fill), static_cast<void*>(m->clipBegin),
                        static_cast<void*>(m->clipEnd), static_cast<void*>(m->immediateInstantiation),
                        static_cast<void*>(m->bitrate), static_cast<void*>(m->attachTimebase),
                        static_cast<void*>(m->step), static_cast<void*>(m->preroll)})
            Free(p);
        DisposeCompositeMode(m->compositeMode);
        DisposeTimeEvent(m->begin);
        DisposeTimeEvent(m->end);
        DisposeSystemAttributes(&m->system);
        for (SInt32 i = 0; i < m->anchorCount; ++i) DisposeAnchor(&m->anchors[i]);
        Free(m->anchors);
        // A handle, not a block, so it does not go through Free. The parser leaves it unset.
        DisposeHandle(m->anchorTracks);
    }
    Free(container->body.any);
    // The container itself lives in an array and stays. The null makes a second call return at
    // once.
    container->body.any = nullptr;
}

// Releases all that the file owns and its own block last. Null is accepted, so a caller can pass
// on a file that was not made.
void SMILParse_DisposeSMILFile(SMILFile* file) {
    if (!file) return;
    DisposeHead(&file->head);
    DisposeContainers(file->containers, file->containerCount);
    Free(file->next);
    Free(file);
}

}  // namespace smil
