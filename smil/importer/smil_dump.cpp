/*
 * Turns a parsed presentation into text, either as one line of JSON or as indented lines for
 * reading. The work has two steps: the parsed structures are first copied into a tree of generic
 * nodes, then one of two writers walks that tree, so both forms show the same values. Values that
 * are null in the parsed data are left out of the tree instead of being given a default. A build
 * context is optional and adds the outcome of the system attribute tests and switch selection,
 * obtained from the builder's own functions.
 */
#include "smil/importer/smil_dump.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace smil {

namespace {

// A value of the dump: a scalar already written out, or a record of named values, or a list.
struct Node {
    // A fresh Node is a record, so code that wants a list or a scalar has to set the kind itself;
    // the writers look at nothing else to decide which fields count.
    enum Kind { kScalar, kRecord, kList } kind = kRecord;
    std::string text;     // kScalar: the JSON form (numbers as written, strings quoted)
    std::string name;     // kRecord: what it is, for the lines form
    // Runs parallel to values: keys[i] names values[i]. Add is the one place that appends to both,
    // which keeps them the same length.
    std::vector<std::string> keys;  // kRecord: the names of its values
    std::vector<Node> values;
    std::vector<Node> items;        // kList

    static Node Record(std::string name) {
        Node n;
        n.name = std::move(name);
        return n;
    }
    // Insertion order is output order in both forms. There is no lookup of an existing key, so
    // adding a key twice would write it twice.
    void Add(const std::string& key, Node value) {
        keys.push_back(key);
        values.push_back(std::move(value));
    }
    // long long holds the full range of both SInt32 and UInt32, so neither changes sign on the way
    // to text.
    void Int(const std::string& key, long long v) {
        Node n;
        n.kind = kScalar;
        n.text = std::to_string(v);
        Add(key, std::move(n));
    }
    // Nine significant digits are enough to tell any two floats apart, at the price of showing
    // their rounding: 0.1f comes out as 0.100000001, while 2.5 stays 2.5.
    void Float(const std::string& key, double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.9g", v);
        Node n;
        n.kind = kScalar;
        n.text = buf;
        Add(key, std::move(n));
    }
    // Null leaves the key out, whereas an empty string is written as "", so an absent attribute
    // can be told from an empty one.
    void Str(const std::string& key, const char* s) {
        if (!s) return;
        Node n;
        n.kind = kScalar;
        n.text = Quoted(s);
        Add(key, std::move(n));
    }
    static std::string Quoted(const char* s) {
        std::string out = "\"";
        for (const char* p = s; *p; ++p) {
            // Without the cast, a platform with signed char would see bytes above 0x7F as negative
            // and send them to the control character branch.
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    }
};

// Here and in the two helpers below, null means the attribute was not given and writes nothing; a
// given 0 is still written.
void OptInt(Node& n, const char* key, const SInt32* v) {
    if (v) n.Int(key, *v);
}
void OptUInt(Node& n, const char* key, const UInt32* v) {
    if (v) n.Int(key, *v);
}
void OptBool(Node& n, const char* key, const Boolean* v) {
    if (v) n.Int(key, *v ? 1 : 0);
}

// Four hex digits for each component, so full red reads #ffff00000000 and not the six-digit web
// form.
void Color(Node& n, const char* key, const RGBColor* c) {
    if (!c) return;
    char buf[24];
    std::snprintf(buf, sizeof buf, "#%04x%04x%04x", c->red, c->green, c->blue);
    n.Str(key, buf);
}

// A percentage becomes the string "50%" and a plain length the number 50, so the JSON type alone
// tells them apart.
void Percent(Node& n, const char* key, const NumPercent* v) {
    if (!v) return;
    if (v->isPercent) n.Str(key, (std::to_string(v->value) + "%").c_str());
    else n.Int(key, v->value);
}

// A plain time gives only its seconds; an event gives the element it waits for and the kind, with
// the offset added just for the offset kind.
void TimeEvent(Node& n, const char* key, const SMILTimeEvent* e) {
    if (!e) return;
    Node t = Node::Record(key);
    if (!e->isEvent) {
        t.Float("seconds", e->seconds);
    } else {
        t.Str("element", e->elementID);
        static const char* const kKinds[] = {"begin", "end", "offset"};
        // The names are indexed by the kind's value, so their order must follow the constants; a
        // kind above 2 is shown as "?" instead of reading past the table.
        t.Str("event", e->eventKind <= 2 ? kKinds[e->eventKind] : "?");
        if (e->eventKind == kSMILEventOffset) t.Float("offset", e->offset);
    }
    n.Add(key, std::move(t));
}

void ClipTime(Node& n, const char* key, const SMILClipTime* c) {
    if (!c) return;
    Node t = Node::Record(key);
    t.Float("value", c->value);
    t.Float("scale", c->scale);
    n.Add(key, std::move(t));
}

void Timing(Node& n, const float* dur, UInt32 indefinite, UInt32 repeat, const SMILTimeEvent* begin,
            const SMILTimeEvent* end) {
    // Indefinite wins over a stored duration, and when neither is set no "dur" appears. The repeat
    // count is written in every case.
    if (indefinite) n.Str("dur", "indefinite");
    else if (dur) n.Float("dur", *dur);
    n.Int("repeat", repeat);
    TimeEvent(n, "begin", begin);
    TimeEvent(n, "end", end);
}

void System(Node& n, const SMILSystemAttributes& s) {
    // With none of the five attributes set the whole record is dropped, so elements without tests
    // don't carry an empty "system".
    if (!s.systemBitrate && !s.systemLanguage && !s.screenSize && !s.systemScreenDepth && !s.systemMIMETypeSupported)
        return;
    Node t = Node::Record("system");
    OptInt(t, "bitrate", s.systemBitrate);
    t.Str("language", s.systemLanguage);
    // Index 1 is written first: an array of {600, 800} reads "800X600".
    if (s.screenSize) t.Str("screen-size", (std::to_string(s.screenSize[1]) + "X" + std::to_string(s.screenSize[0])).c_str());
    OptInt(t, "screen-depth", s.systemScreenDepth);
    t.Str("mime-type", s.systemMIMETypeSupported);
    n.Add("system", std::move(t));
}

// Indexed by the element number, so the table must keep the order of the parser's constants: 4 is
// "switch", 16 is "par". Numbers from 20 up give "unknown".
const char* ElementName(UInt32 element) {
    static const char* const kNames[] = {"?",     "smil",  "head", "layout",    "switch",     "meta", "region",
                                         "root-layout", "body", "audio", "video", "text", "img", "animation",
                                         "textstream", "ref", "par", "seq", "anchor", "a"};
    return element < std::size(kNames) ? kNames[element] : "unknown";
}

// Declared ahead because Container and Containers call each other to descend the tree.
Node Containers(SMILContainer* list, SInt32 count, const SMILBuildContext* context);

Node Container(SMILContainer* c, const SMILBuildContext* context) {
    Node n = Node::Record(ElementName(c->element));
    n.Int("element", c->element);
    // The verdict is only recorded; a container that fails is still dumped with everything below
    // it.
    if (context) n.Str("test", ContainerPassesSystemAttributeTests(context, c) ? "pass" : "fail");
    // The element number decides which member of body is read below, and each branch dereferences
    // it unchecked, so a null body has to stop here.
    if (!c->body.any) return n;
    if (c->element == kSMILElementSwitch) {
        SMILSwitch* s = c->body.switchElement;
        n.Str("id", s->id);
        // The children that lose the selection are listed as well.
        if (context) n.Int("selected", SelectSwitchChild(context, s));
        n.Add("children", Containers(s->children, s->childCount, context));
    } else if (c->element == kSMILElementPar) {
        SMILPar* p = c->body.par;
        n.Str("id", p->id);
        Timing(n, p->dur, p->durIsIndefinite, p->repeat, p->begin, p->end);
        static const char* const kEndsync[] = {"last", "first", "element"};
        n.Str("endsync", p->endsync <= 2 ? kEndsync[p->endsync] : "?");
        n.Str("endsync-element", p->endsyncID);
        System(n, p->system);
        n.Add("children", Containers(p->children, p->childCount, context));
    } else if (c->element == kSMILElementSeq) {
        SMILSeq* q = c->body.seq;
        n.Str("id", q->id);
        Timing(n, q->dur, q->durIsIndefinite, q->repeat, q->begin, q->end);
        System(n, q->system);
        n.Add("children", Containers(q->children, q->childCount, context));
    } else if (IsSMILMediaElement(c->element)) {
        const SMILMediaObject* m = c->body.mediaObject;
        n.Str("id", m->id);
        n.Str("src", m->src);
        n.Int("region", m->regionIndex);
        n.Str("type", m->type);
        n.Str("title", m->title);
        n.Str("alt", m->alt);
        n.Str("chapter", m->chapter);
        Timing(n, m->dur, m->durIsIndefinite, m->repeat, m->begin, m->end);
        OptUInt(n, "fill", m->fill);
        ClipTime(n, "clip-begin", m->clipBegin);
        ClipTime(n, "clip-end", m->clipEnd);
        OptBool(n, "immediate-instantiation", m->immediateInstantiation);
        OptInt(n, "bitrate", m->bitrate);
        OptBool(n, "attach-timebase", m->attachTimebase);
        OptBool(n, "step", m->step);
        OptInt(n, "preroll", m->preroll);
        if (m->compositeMode) {
            Node t = Node::Record("composite-mode");
            t.Int("mode", m->compositeMode->mode);
            Color(t, "color", m->compositeMode->color);
            t.Str("parameter", m->compositeMode->parameter);
            n.Add("composite-mode", std::move(t));
        }
        // The show and target values are reported only together with an href.
        if (m->href) {
            Node t = Node::Record("link");
            t.Str("href", m->href);
            t.Int("show", m->show);
            t.Str("target", m->target);
            n.Add("link", std::move(t));
        }
        System(n, m->system);
        // Without anchors the key is missing altogether, unlike "children", which is written even
        // when its list is empty.
        if (m->anchorCount) {
            Node list;
            list.kind = Node::kList;
            for (SInt32 i = 0; i < m->anchorCount; ++i) {
                const SMILAnchor& a = m->anchors[i];
                Node t = Node::Record("anchor");
                t.Str("href", a.href);
                OptUInt(t, "show", a.show);
                t.Str("target", a.target);
                TimeEvent(t, "begin", a.begin);
                TimeEvent(t, "end", a.end);
                if (a.coords) {
                    Node r = Node::Record("coords");
                    r.Int("top", a.coords->top);
                    r.Int("left", a.coords->left);
                    r.Int("bottom", a.coords->bottom);
                    r.Int("right", a.coords->right);
                    t.Add("coords", std::move(r));
                }
                list.items.push_back(std::move(t));
            }
            n.Add("anchors", std::move(list));
        }
    }
    return n;
}

// A count of zero or less gives an empty list: [] in JSON, nothing in the lines form.
Node Containers(SMILContainer* list, SInt32 count, const SMILBuildContext* context) {
    Node n;
    n.kind = Node::kList;
    for (SInt32 i = 0; i < count; ++i) n.items.push_back(Container(&list[i], context));
    return n;
}

Node File(SMILFile* f, const SMILBuildContext* context) {
    Node n = Node::Record("smil");
    n.Int("autoplay", f->autoplay);
    n.Int("immediate-instantiation", f->immediateInstantiation);
    n.Int("time-slider", f->timeSlider);
    n.Int("fullscreen", f->fullscreen);
    n.Int("chapter-mode", f->chapterMode);
    n.Str("next", f->next);
    Node head = Node::Record("head");
    OptInt(head, "root-layout-height", f->head.rootLayoutHeight);
    OptInt(head, "root-layout-width", f->head.rootLayoutWidth);
    Color(head, "root-layout-background-color", f->head.rootLayoutBackgroundColor);
    Node regions;
    regions.kind = Node::kList;
    for (SInt32 i = 0; i < f->head.regionCount; ++i) {
        const SMILRegion& r = f->head.regions[i];
        Node t = Node::Record("region");
        t.Str("id", r.id);
        Percent(t, "height", r.height);
        Percent(t, "width", r.width);
        Percent(t, "left", r.left);
        Percent(t, "top", r.top);
        OptInt(t, "z-index", r.zIndex);
        OptUInt(t, "fit", r.fit);
        Color(t, "background-color", r.backgroundColor);
        regions.items.push_back(std::move(t));
    }
    head.Add("regions", std::move(regions));
    Node metas;
    metas.kind = Node::kList;
    for (SInt32 i = 0; i < f->head.metaCount; ++i) {
        Node t = Node::Record("meta");
        t.Str("name", f->head.metas[i].name);
        t.Str("content", f->head.metas[i].content);
        metas.items.push_back(std::move(t));
    }
    head.Add("metas", std::move(metas));
    n.Add("head", std::move(head));
    n.Add("body", Containers(f->containers, f->containerCount, context));
    return n;
}

// Scalars are copied as they stand, since their text was quoted when the node was made. Record
// names are not written here, so a reader of the JSON recognises a par by "element":16.
void Json(const Node& n, std::string* out) {
    if (n.kind == Node::kScalar) {
        *out += n.text;
    } else if (n.kind == Node::kList) {
        *out += '[';
        for (size_t i = 0; i < n.items.size(); ++i) {
            if (i) *out += ',';
            Json(n.items[i], out);
        }
        *out += ']';
    } else {
        *out += '{';
        for (size_t i = 0; i < n.keys.size(); ++i) {
            if (i) *out += ',';
            *out += Node::Quoted(n.keys[i].c_str()) + ':';
            Json(n.values[i], out);
        }
        *out += '}';
    }
}

// A record a line: its name and scalar values, then its records and lists indented below it.
void Lines(const Node& n, const std::string& indent, std::string* out) {
    *out += indent + n.name;
    // Two passes keep a record's scalars together on its own line even when some were added after
    // a nested record, as "endsync" is after "begin".
    for (size_t i = 0; i < n.keys.size(); ++i)
        if (n.values[i].kind == Node::kScalar) *out += " " + n.keys[i] + "=" + n.values[i].text;
    *out += '\n';
    for (size_t i = 0; i < n.keys.size(); ++i) {
        const std::string& key = n.keys[i];
        const Node& value = n.values[i];
        // The nested line shows the record's name and not its key, so whoever adds a record should
        // give both the same word.
        if (value.kind == Node::kRecord) {
            Lines(value, indent + "  ", out);
        } else if (value.kind == Node::kList && !value.items.empty()) {
            *out += indent + "  " + key + ":\n";
            // Items are expected to be records; a scalar in a list would print as a blank indented
            // line, because its text is read only by the parent record.
            for (const Node& item : value.items) Lines(item, indent + "    ", out);
        }
    }
}

}  // namespace

// The file must not be null. A null context is fine and merely leaves out "test" and "selected".
std::string DumpSMILFile(SMILFile* file, const SMILBuildContext* context, bool json) {
    const Node n = File(file, context);
    std::string out;
    if (json) {
        Json(n, &out);
        // Json writes no line end of its own, while Lines ends every record with one.
        out += '\n';
    } else {
        Lines(n, "", &out);
    }
    return out;
}

}  // namespace smil
