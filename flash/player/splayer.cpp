/*
 * Keeps the player's tree of placed objects, the chain of layers with their timelines, and the
 * name lookup that runs over both. Placing, moving, removing and swapping enter through the
 * Display functions, which pass the call to an attached display or else to the matching Tree
 * function. Variable paths are split into segments, walked down the tree, and turned into
 * canonical names such as "_level0/a:x" that tie script variables to edit texts. Target paths and
 * canonical names are cached, so code that renames an object or gives it another parent has to
 * drop those caches. Tree changes take the sound mixer's lock when there is a mixer, and clear the
 * remembered child lookup where it could go stale. The headless player adds host slots that log
 * their calls and answer from preset fields.
 */
#include "flash/player/splayer.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/core/numbers.h"
#include "flash/core/url_builder.h"
#include "flash/player/layer_names.h"
#include "flash/script/action_run.h"
#include "flash/script/library/class_library.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"
#include "host/bedrock/bkurl.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace flash {

namespace {

SPlayer* LinkThreadPlayer(ScriptThread* t) { return t ? t->player : nullptr; }
ScriptModes LinkModes(SPlayer* p) { return p->Modes(); }
ScriptObjectTable* LinkTable(SPlayer* p) { return &p->objectTable; }

// Gives the slot its canonical name the first time it is set; later sets keep that name until
// FreeTargetCache clears it. The slot's address is both key and value in changedVariables, so ten
// sets of one slot leave one entry.
void LinkSlotSet(SPlayer* p, ScriptObject* obj, ScriptVariable* slot, int member) {
    if (!slot->value.origin) {
        char* name = p->CanonicalizeVariableName(obj->thread, slot->name);
        if (name) slot->value.SetOrigin(name, 0);
    }
    void* found = nullptr;
    if (!p->changedVariables.LookupItem(slot, &found)) p->changedVariables.InsertItem(slot, slot);
    if (member) slot->flags |= kVYSlotMemberAssigned;
}

void LinkSlotRemoved(SPlayer* p, ScriptObject* obj, ScriptVariable* slot, int deleted) {
    // The table is keyed by the slot's address, so the entry goes even when the variable is not
    // being deleted; left behind, it would name a slot that is gone.
    p->changedVariables.RemoveItem(slot);
    if (!deleted) return;
    char* name = p->CanonicalizeVariableName(obj->thread, slot->name);
    if (!name) return;
    // Several fields can be bound to one name, so the index runs until Lookup answers null. Each
    // of them is blanked and marked changed.
    for (int i = 0; FlashEditText* e = p->editTexts.Lookup(name, i); ++i) {
        e->SetBuffer("");
        e->Modify();
    }
    FreeStr(name);
}

char* LinkTimelinePath(ScriptThread* t) { return t && t->player ? t->player->GetTargetPath(t, '.') : nullptr; }

// The script side reaches the player through this table. The constructor installs it before it
// opens level 0, because opening a layer already creates a script object and sets a variable on
// it.
const ScriptPlayerLink kPlayerLink = {
    LinkThreadPlayer, LinkModes, LinkTable, LinkSlotSet, LinkSlotRemoved, LinkTimelinePath,
};

// Buttons count as clips for path walking although PlaceObject gives them no timeline, so a path
// can pass through a button to a clip inside it.
bool IsClipType(int32_t t) { return t == kVYCharSprite || t == kVYCharLoadedMovie || t == kVYCharButton; }

// The level number of a "_flash"/"_level" segment (-1 for any other).
int SegmentLayer(const char* seg) {
    if (!StripPrefix(seg, "_flash") && !StripPrefix(seg, "_level")) return -1;
    return LayerNumber(seg, 0);
}

// Reads path segments as the variable paths split them.
struct SegmentReader {
    const char* p;
    // While set, '.' separates segments. A '/' or a ".." turns it off for the rest of the path:
    // "a.b" reads as "a" and "b", but "a/b.c" reads as "a" and "b.c".
    bool dots;
    bool colonPlain;  // ':' is an ordinary character
    // One byte longer than the longest segment, for the terminator Next writes. The buffer is
    // reused, so a segment must be copied if it is needed after the following Next.
    char seg[kVYPathSegmentMax + 1];
    int length = 0;

    // The next segment into seg; false at the end of the path. Empty segments are passed over.
    bool Next() {
        // Another round is needed when a separator ended a segment with nothing in it: in "//a"
        // two rounds come up empty before "a" is returned.
        for (;;) {
            if (!*p) return false;
            length = 0;
            while (*p) {
                const char c = *p;
                if (c == '/') {
                    ++p;
                    dots = false;
                    break;
                }
                // A ':' directly before a '/' does not separate but belongs to the segment: "a:/b"
                // gives "a:" and "b".
                if (c == ':' && !colonPlain && p[1] != '/') {
                    ++p;
                    if (length == 0) continue;
                    break;
                }
                if (c == '.' && dots) {
                    if (p[1] == '.') {
                        // The dots are left unread here so that they form a segment of their own
                        // on the following call. "a..b.c" gives "a", then "..", then "b.c", since
                        // the ".." also ends dot separation.
                        if (length > 0) break;
                        seg[length++] = '.';
                        seg[length++] = '.';
                        p += 2;
                        dots = false;
                        break;
                    }
                    ++p;
                    if (length == 0) continue;
                    break;
                }
                if (length >= kVYPathSegmentMax) break;  // the rest is the next segment
                seg[length++] = c;
                ++p;
            }
            seg[length] = 0;
            if (length > 0) return true;
        }
    }
};

// The next object of a post-order walk of the subtree of top (children before their parent),
// starting with First(top).
SObject* Deepest(SObject* o) {
    while (o->firstChild) o = o->firstChild;
    return o;
}
// Top is tested first, so the walk does not run on into top's siblings. The step reads o's next
// and parent links, so a caller may change what o holds but must leave its links alone until it
// has stepped.
SObject* PostNext(SObject* o, SObject* top) {
    if (o == top) return nullptr;
    if (o->next) return Deepest(o->next);
    return o->parent;
}

}  // namespace

// ---- Records ----

void* SObject::operator new(size_t size) { return ::operator new(size); }
void* SObject::operator new(size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }

// A destroying delete receives the object while it is still alive, so the pool pointer can be read
// before the destructor ends its life. The memory then goes back where it came from: to its chunk
// allocator, or to the global heap when pool is null.
void SObject::operator delete(SObject* obj, std::destroying_delete_t) {
    ChunkAllocBase* from = obj->pool;
    obj->~SObject();
    if (from) from->Free(obj);
    else ::operator delete(obj);
}

SObject::~SObject() {
    if (cache && cache->release) cache->release(cache);
    cache = nullptr;
    if (ownsEditText) delete editText;
    editText = nullptr;
    // The descendants go through a work list, each without children when deleted: sprites nest
    // as deep as a movie makes them.
    SObject* work = firstChild;
    firstChild = nullptr;
    // Each object's children are spliced in front of the remaining work before the object is
    // deleted. With A (children C, D) and B, taking A leaves C, D, B. The nested destructor then
    // finds no children, so recursion stays one level deep however deep the sprites nest.
    while (SObject* o = work) {
        work = o->next;
        if (SObject* c = o->firstChild) {
            SObject* last = c;
            while (last->next) last = last->next;
            last->next = work;
            work = c;
            o->firstChild = nullptr;
        }
        o->next = nullptr;
        o->parent = nullptr;
        delete o;
    }
    FreeStr(name);
    FreeStr(pathCache[0]);
    FreeStr(pathCache[1]);
    FreeStr(dropTarget);
    // The timeline's destructor calls the display and the mixer, which must not reach this
    // half-destroyed object through rootObject, so the link is cut before the delete.
    if (thread && thread->rootObject == this) thread->rootObject = nullptr;
    delete thread;
    // The character goes last, and only if this object owns it; characters from a movie's
    // dictionary are shared between placements.
    if (ownsCharacter) FreeObjectCharacter(character);
}

// If the script object cannot be allocated, object stays null and the constructor reports nothing.
// OpenLayer and PlaceObject therefore test it after creating a timeline and give up if it is
// missing.
ScriptThread::ScriptThread(SPlayer* owner, int layer) : player(owner), layerDepth(layer) {
    behaviors.thread = this;
    object = EngineNew<ScriptObject>();
    if (object) {
        object->InitThread(this);
        object->player = owner;
    }
}

ScriptThread::~ScriptThread() {
    if (player && player->display) player->display->RemoveThread(this);
    StopStream();
    if (player && player->soundMix) player->soundMix->ClearXform(this);
    // Blocks still queued for this timeline go with it.
    if (player) {
        // The queue is compacted in place and keeps its order. An entry left behind would point at
        // a destroyed timeline, whose data DoActions reads when it logs the queue.
        ActionList& list = player->actionList;
        int kept = 0;
        for (int i = 0; i < list.count; ++i) {
            if (list.entries[i].thread != this) list.entries[kept++] = list.entries[i];
        }
        list.count = kept;
    }
    if (object) {
        object->ClearVariables();
        object->thread = nullptr;
        object->refCount = 0;
        delete object;
    }
}

// The table owns its key strings, so Add hands it a copy of the name and frees that copy itself
// only when the insert fails.
EditTextTable::EditTextTable() { names_.ownsKeys = 1; }

// Frees the bindings and their chain but not the edit texts they point at, which this table does
// not own.
void EditTextTable::FreeChain(void* value, uintptr_t) {
    Chain* chain = static_cast<Chain*>(value);
    for (Binding* b = chain->first; b;) {
        Binding* next = b->next;
        delete b;
        b = next;
    }
    delete chain;
}

EditTextTable::~EditTextTable() {
    // The chains are freed before the table is cleared, since the table holds the only pointers to
    // them.
    names_.ForEach(FreeChain, 0);
    names_.Clear();
}

// Binds edit to name and answers 1, or 0 for a null name or a failed allocation, with nothing left
// bound. A new binding goes to the end of the name's chain, so Lookup with index 0 answers the
// oldest. Adding the same edit twice makes two bindings, and Remove takes off one at a time.
int EditTextTable::Add(const char* name, FlashEditText* edit) {
    if (!name) return 0;
    Binding* b = EngineNew<Binding>();
    if (!b) return 0;
    b->edit = edit;
    b->next = nullptr;
    void* found = nullptr;
    if (names_.LookupItem(const_cast<char*>(name), &found)) {
        Binding** link = &static_cast<Chain*>(found)->first;
        while (*link) link = &(*link)->next;
        *link = b;
        return 1;
    }
    Chain* chain = EngineNew<Chain>();
    char* key = chain ? CreateStr(name) : nullptr;
    // On failure the key, the chain and the binding are still this function's to free, as none of
    // them has reached the table.
    if (!key || !names_.InsertItem(key, chain)) {
        FreeStr(key);
        delete chain;
        delete b;
        return 0;
    }
    chain->first = b;
    return 1;
}

void EditTextTable::Remove(const char* name, FlashEditText* edit) {
    void* found = nullptr;
    if (!name || !names_.LookupItem(const_cast<char*>(name), &found)) return;
    Chain* chain = static_cast<Chain*>(found);
    for (Binding** link = &chain->first; *link; link = &(*link)->next) {
        Binding* b = *link;
        if (b->edit != edit) continue;
        *link = b->next;
        delete b;
        // A chain that has lost its last binding leaves the table with its name, so a name that is
        // found has at least one edit text.
        if (!chain->first) {
            names_.RemoveItem(const_cast<char*>(name));
            delete chain;
        }
        return;
    }
}

// Answers the index-th edit text bound to name, or null past the last one, which lets callers
// count up from 0 until null. Adding or removing a binding during such a loop shifts the indexes.
FlashEditText* EditTextTable::Lookup(const char* name, int index) {
    void* found = nullptr;
    if (!name || !names_.LookupItem(const_cast<char*>(name), &found)) return nullptr;
    for (Binding* b = static_cast<Chain*>(found)->first; b; b = b->next) {
        if (index-- == 0) return b->edit;
    }
    return nullptr;
}

// ---- The player ----

SPlayer::SPlayer() {
    chunkAlloc.Init(kVYButtonChunkBytes, kVYButtonChunkItems, 0, kVYButtonChunkTag);
    createdTimer = FlashGetTimer();
    SetScriptPlayerLink(&kPlayerLink);
    // Level 0 is opened before the class library loads, because a variable name that comes without
    // a timeline is resolved from level 0.
    OpenLayer(0);
    InitGlobalObject();
    SetVersionVariable(this, Level0());
}

void SetVersionVariable(SPlayer*, ScriptPlayer* movie) {
    if (movie && movie->object) movie->object->SetVariable("$version", kVYPlayerVersion, 0);
}

SPlayer::~SPlayer() {
    // A display still attached frees what it placed and lets go of the player.
    if (display) display->PlayerGone();
    DoURLRequests(1);
    // Contexts are nested, innermost first; the head moves to the enclosing one before the delete,
    // so the player does not point at a freed context.
    while (actionContext) {
        ActionContext* c = actionContext;
        actionContext = c->enclosing;
        delete c;
    }
    stack.Clear();
    changedVariables.Clear();
    while (SObject* c = displayRoot.firstChild) RemoveObject(c);
    // The tree is already empty here. RemoveObject took the timelines off their level roots
    // instead of deleting them, so each layer is deleted once, by this loop.
    while (ScriptThread* t = layers) {
        layers = t->nextLayer;
        delete t;
    }
    while (ScriptThread* t = assetPlayers) {
        assetPlayers = t->nextLayer;
        delete t;
    }
    // The library's timeline was not linked into the layer chain, so the loops above have not
    // reached it.
    delete libraryThread;
    libraryThread = nullptr;
    RemoveAllButtons();
    propertyNames.Clear();
    // The allocator goes after everything that may still hand a chunk back to it.
    chunkAlloc.Destroy();
}

// The base player's host slots do nothing or give a neutral answer; a host overrides them, as
// HeadlessPlayer does below.
int SPlayer::DoActions(int) { return 0; }
int SPlayer::ShowMouse(int) { return 1; }

void SPlayer::GetURL(const char*, const char*, const char*, ScriptObject*, uint16_t) {}
char* SPlayer::ResolveURL(const char* url) { return CreateStr(url); }
void SPlayer::CloseStream(ScriptPlayer* movie) {
    if (movie) movie->streamOpen = 0;
}

void SPlayer::RootStopped(int) {}
void SPlayer::RootPlays(int) {}

// Keeps the action in collected while collecting is on, and logs it either way: code 1025 with
// parameter 0 gives "HostAction 1025 0 performed", or the same line ending in "collected". If the
// text cannot be built the line is dropped, but the action is still kept.
void HeadlessPlayer::HostAction(int code, int32_t parameter) {
    if (collecting) collected.emplace_back(code, parameter);
    URLBuilder b;
    b.AppendString("HostAction ");
    b.AppendInt(code, 10);
    b.AppendString(" ");
    b.AppendInt(parameter, 10);
    b.AppendString(collecting ? " collected" : " performed");
    char* line = b.TakeText();
    if (line) Log(line);
    FreeStr(line);
}

// Sends 0 under the code for which RootPlays sends hostPlayRate, then the frame's movie time. Both
// methods also store that time in requestedTime and raise timelineMoved.
void HeadlessPlayer::RootStopped(int frame) {
    const int32_t t = FrameNumToMovieTime(frame);
    HostAction(1025, 0);
    HostAction(1027, t);
    requestedTime = t;
    timelineMoved = 1;
}

void HeadlessPlayer::RootPlays(int frame) {
    HostAction(1025, hostPlayRate);
    requestedTime = FrameNumToMovieTime(frame);
    timelineMoved = 1;
}

HeadlessPlayer::~HeadlessPlayer() { VYDisposeAtomContainer(hostActions); }

// The container is made at the first call and kept for the later ones; the destructor disposes of
// it. If creation fails the answer is null and the next call tries again.
VYAtomContainer HeadlessPlayer::HostActionContainer() {
    if (!hostActions && VYNewAtomContainer(&hostActions) != kErrNone) hostActions = nullptr;
    return hostActions;
}

void HeadlessPlayer::PerformHostActions(VYAtomContainer actions) {
    const Size n = actions ? GetHandleSize(actions) : 0;
    // A handle points to the pointer to its bytes, hence the extra dereference. The bytes are
    // copied into performed, so the record does not depend on what the caller does with the
    // container later. A null or empty container is recorded as an empty entry.
    const auto* at = n > 0 ? reinterpret_cast<const uint8_t*>(*actions) : nullptr;
    performed.emplace_back(at, at ? at + n : at);
    URLBuilder b;
    b.AppendString("HostActions performed ");
    b.AppendInt(static_cast<int32_t>(n), 10);
    char* line = b.TakeText();
    if (line) Log(line);
    FreeStr(line);
}

void HeadlessPlayer::Log(const char* text) {
    if (logSink) logSink(logData, text);
}

// The queue is logged before it runs, because running consumes it. Each block shows its start and
// end as offsets into its timeline's data: a block from byte 40 to byte 52 with flag 1 gives
// "DoActions(1) [40,52]". A block without a timeline or data shows as "[]".
int HeadlessPlayer::DoActions(int flag) {
    ++doActionsCalls;
    URLBuilder b;
    b.AppendString("DoActions(");
    b.AppendInt(flag, 10);
    b.AppendString(")");
    for (int i = 0; i < actionList.count; ++i) {
        const ActionEntry& e = actionList.entries[i];
        const ScriptThread* t = e.thread;
        b.AppendString(" [");
        if (t && t->data) {
            b.AppendInt(static_cast<int>(e.code - t->data), 10);
            b.AppendString(",");
            b.AppendInt(static_cast<int>(e.end - t->data), 10);
        }
        b.AppendString("]");
        if (actionSink) actionSink(logData, e);
    }
    char* line = b.TakeText();
    if (line) Log(line);
    FreeStr(line);
    if (RunActions(*this, flag)) return 0;
    // Not run: nothing loaded, aborted, or a run already active (which takes the queue).
    if (actionDepth == 0) actionList.Clear();
    // Reached only when RunActions reported no run, so the display's waiting removals are carried
    // out here.
    if (display) display->RemoveUnloadedThreads();
    return 0;
}

void HeadlessPlayer::CheckUpdate() { Log("CheckUpdate"); }
void HeadlessPlayer::UpdateScreen() { Log("UpdateScreen"); }
int HeadlessPlayer::StartTimer() {
    Log("StartTimer");
    return 1;
}
void HeadlessPlayer::StopTimer() { Log("StopTimer"); }
void HeadlessPlayer::GetURL(const char* url, const char* window, const char* postData, ScriptObject* target,
                            uint16_t flags) {
    // The line holds the URL, the window and the flags in hexadecimal, then the post data if there
    // is any. A missing window leaves two spaces before the flags: "GetURL a.html  0x0".
    URLBuilder b;
    b.AppendString("GetURL ");
    b.AppendString(url ? url : "");
    b.AppendString(" ");
    b.AppendString(window ? window : "");
    b.AppendString(" 0x");
    b.AppendInt(flags, 16);
    if (postData) {
        b.AppendString(" post ");
        b.AppendString(postData);
    }
    // The request's reference on its target is the host's: the headless host keeps none.
    if (target) target->HardRelease();
    char* line = b.TakeText();
    if (line) Log(line);
    FreeStr(line);
}

void HeadlessPlayer::UpdateCursor(int) {
    char b[48];
    std::snprintf(b, sizeof b, "UpdateCursor %d", display ? display->cursorState : 0);
    Log(b);
}

int HeadlessPlayer::TabKeyDown(int key, int modifiers) {
    // Without a host slot the key gets the base player's handling; with one, the preset answer is
    // returned and the base is not called.
    if (!hostTabSlot) return SPlayer::TabKeyDown(key, modifiers);
    char b[64];
    std::snprintf(b, sizeof b, "HostTabKeyDown %d %d answers %d", key, modifiers, hostTabAnswer);
    Log(b);
    return hostTabAnswer;
}

void HeadlessPlayer::ShowStatus(const char* text) {
    URLBuilder b;
    b.AppendString("ShowStatus ");
    b.AppendString(text ? text : "");
    if (char* line = b.TakeText()) {
        Log(line);
        FreeStr(line);
    }
}

// Resolves url against level 0's own address: a base ending in "/a/b.swf" and "c.html" give an
// address ending in "/a/c.html". Without such a base the URL is copied unchanged. Each later step
// is skipped when the one before it gave null, so a failure anywhere leaves result null.
char* HeadlessPlayer::ResolveURL(const char* url) {
    if (!url) return nullptr;
    ScriptPlayer* level0 = Level0();
    if (!level0 || !level0->url || !*level0->url) return CreateStr(url);
    BKStringRef baseText = BKStringCreateWithCString(nullptr, level0->url, kBKStringEncodingUTF8);
    BKURLRef base = baseText ? BKURLCreateWithString(nullptr, baseText, nullptr) : nullptr;
    BKStringRef text = BKStringCreateWithCString(nullptr, url, kBKStringEncodingUTF8);
    BKURLRef relative = text ? BKURLCreateWithString(nullptr, text, base) : nullptr;
    BKURLRef absolute = relative ? BKURLCopyAbsoluteURL(relative) : nullptr;
    // This string is not among the references released below; it is read through absolute, so the
    // copy into out has to be made before the release.
    BKStringRef result = absolute ? BKURLGetString(absolute) : nullptr;
    char* out = nullptr;
    if (result) {
        // The size is the most bytes that many characters can take in UTF-8, plus one for the
        // terminator.
        const BKIndex size = BKStringGetMaximumSizeForEncoding(BKStringGetLength(result), kBKStringEncodingUTF8) + 1;
        char* buffer = EngineNewArray<char>(static_cast<size_t>(size));
        if (buffer && BKStringGetCString(result, buffer, size, kBKStringEncodingUTF8)) out = CreateStr(buffer);
        delete[] buffer;
    }
    for (BKTypeRef r : {static_cast<BKTypeRef>(absolute), static_cast<BKTypeRef>(relative), static_cast<BKTypeRef>(text),
                        static_cast<BKTypeRef>(base), static_cast<BKTypeRef>(baseText)}) {
        BKRelease(r);
    }
    // A URL that could not be resolved comes back as it was given. Null means that the resolved
    // text could not be copied, and is not replaced by the unresolved one.
    return out ? out : (result ? nullptr : CreateStr(url));
}

// Answers the previous state, so a caller can restore it; a nonzero argument is stored as 1.
int HeadlessPlayer::ShowMouse(int show) {
    const int previous = mouseShown;
    mouseShown = show ? 1 : 0;
    return previous;
}

void SPlayer::InitGlobalObject() {
    InitPropertyNames();
    ScriptPlayer* library = EngineNew<ScriptPlayer>(this, static_cast<int>(kVYLibraryLayer));
    // The library gets a timeline of its own that is stored here and not linked into the layers,
    // so FindLayer does not find it by its number.
    libraryThread = library;
    ScriptObject* global = GlobalObject();
    if (!global) return;
    // Raised just for the loading of the library. The early return above comes before it, so the
    // flag cannot stay set on that path.
    suppressStuckCheck = 1;
    RegisterNative(this, global, "ASnative", LookupNativeProc, 0);
    global->SetNumber("NaN", FlashNaN(), 0);
    global->SetNumber("Infinity", FlashInf(), 0);
    LoadClassLibrary(this, library);
    suppressStuckCheck = 0;
}

ScriptModes SPlayer::Modes() {
    ScriptModes m;
    m.swf4Compat = Compat() ? 1 : 0;
    m.strict = strict;
    return m;
}

// OpenLayer reuses a layer that exists, so a number occurs once in the chain and the first match
// is the answer.
ScriptThread* SPlayer::FindLayer(int layer) {
    for (ScriptThread* t = layers; t; t = t->nextLayer) {
        if (t->layerDepth == layer) return t;
    }
    return nullptr;
}

// The cast relies on OpenLayer linking ScriptPlayers into the chain; a sprite's plain ScriptThread
// must not be put there.
ScriptPlayer* SPlayer::FindMovie(int layer) { return static_cast<ScriptPlayer*>(FindLayer(layer)); }

// An attached display takes the whole call, including the change to the tree; nothing is placed
// here as well.
SObject* SPlayer::DisplayPlace(SObject* parent, const FlashPlaceInfo& info) {
    if (display) return display->PlaceObject(parent, info);
    return TreePlace(parent, info);
}

void SPlayer::DisplayMove(SObject* parent, const FlashPlaceInfo& info) {
    if (display) {
        display->MoveObject(parent, info);
    } else {
        TreeMove(parent, info);
    }
}

void SPlayer::DisplayRemove(SObject* parent, int depth) {
    // Taken before the display is called, so the whole removal is covered. The lock is recursive
    // because RemoveObject takes it again on the same thread.
    std::unique_lock<std::recursive_mutex> soundLock;
    if (soundMix) soundLock = std::unique_lock<std::recursive_mutex>(soundMix->lock);
    if (display) {
        display->RemoveObject(parent, depth);
    } else {
        TreeRemove(parent, depth);
    }
}

void SPlayer::BoundingBox(SObject* obj, SRECT* out) {
    if (display) {
        display->GetBoundingBox(obj, out);
    } else {
        TreeBoundingBox(obj, out);
    }
}

// Children are kept in rising depth order, so the scan stops at the first one beyond the wanted
// depth. Unlike FindChild it neither uses nor changes the remembered child, and it finds the first
// of several at one depth.
SObject* SPlayer::ChildAt(SObject* parent, int depth) {
    if (!parent) return nullptr;
    for (SObject* c = parent->firstChild; c && c->depth <= depth; c = c->next) {
        if (c->depth == depth) return c;
    }
    return nullptr;
}

SObject* SPlayer::FindChild(SObject* parent, int depth) {
    if (!parent) return nullptr;
    // Starts from the child found last if it has the same parent and does not lie past the wanted
    // depth: after depth 5, a search for 7 starts there, while one for 3 starts at the first
    // child. Whoever unlinks or reorders children must therefore clear lastChild, or the walk may
    // start at a freed or moved object.
    SObject* c = lastChild && lastChild->parent == parent && lastChild->depth <= depth ? lastChild : parent->firstChild;
    for (; c && c->depth <= depth; c = c->next) {
        if (c->depth == depth) {
            lastChild = c;
            return c;
        }
    }
    return nullptr;
}

namespace {

bool SameName(const char* a, const char* b) {
    // Two missing names match, but a missing name and an empty one do not.
    if (!a || !b) return !a && !b;
    return std::strcmp(a, b) == 0;
}

void SetTransform(SObject* obj, const FlashPlaceInfo& info) {
    obj->matrix = info.matrix;
    if (info.identityColorTransform) {
        obj->cxform.Clear();
    } else {
        obj->cxform = info.cxform;
        // The flags are worked out from the copied values, so they must be recomputed whenever
        // cxform is overwritten.
        obj->cxform.CalcFlags();
    }
}

}  // namespace

SObject* SPlayer::TreePlace(SObject* parent, const FlashPlaceInfo& info, int* kept) {
    if (kept) *kept = 0;
    if (!parent) return nullptr;
    // A held object is one waiting to be claimed again. If the new placement matches it in every
    // compared field it stays, together with its timeline and children; if not, PlaceObject below
    // replaces it.
    if (SObject* old = FindChild(parent, info.depth); old && old->held) {
        // The wanted colour transform is prepared as SetTransform prepares a stored one, so the
        // comparison sees equal values for equal placements.
        ColorTransform cx = info.cxform;
        if (info.identityColorTransform) {
            cx.Clear();
        } else {
            cx.CalcFlags();
        }
        if (old->characterId == info.character && old->charType == info.characterType &&
            old->character == info.characterEntry && MatrixEqual(&old->matrix, &info.matrix, 0) &&
            Equal(&old->cxform, &cx) && old->ratio == info.ratio && old->clipDepth == info.clipDepth &&
            SameName(old->name, info.name)) {
            old->held = 0;
            if (kept) *kept = 1;
            return old;
        }
    }
    // This also removes whatever stands at that depth, so after this call old must not be used.
    SObject* obj = PlaceObject(parent, info.depth, info.name, info.characterType);
    if (!obj) return nullptr;
    obj->characterId = info.character;
    obj->character = info.characterEntry;
    SetTransform(obj, info);
    obj->ratio = info.ratio;
    obj->clipDepth = info.clipDepth;
    obj->scripted = info.scripted;
    obj->clipActions = info.clipActions;
    obj->clipActionsEnd = info.clipActionsEnd;
    SCharacter* ch = info.characterEntry;
    // A loaded movie placed as itself is the object's timeline (and goes with it).
    if (ch && obj->charType == kVYCharLoadedMovie && ch->player && ch->player->player == this &&
        !(info.flags & kVYPlaceMovieCopy) && ch->player->rootObject == nullptr && ch->player != obj->thread) {
        // PlaceObject has already made an empty timeline for the object. It is deleted first,
        // because the object owns a single timeline and would otherwise leak this one.
        delete obj->thread;
        obj->thread = ch->player;
        ch->player->rootObject = obj;
    }
    // A sprite's timeline reads the sprite's own tags inside its movie's data.
    if (obj->thread && ch && ch->type == kVYCharKindSprite && ch->player && ch->player->data && ch->data) {
        ScriptThread* t = obj->thread;
        t->movie = ch->player;
        t->data = ch->player->data;
        // The sprite reads its parent movie's bytes through offsets. If its tags start 200 bytes
        // into the data and are 60 long, startOfTags and position become 200 and dataLength
        // becomes 260, which is the offset of the end and not a length.
        t->startOfTags = static_cast<int32_t>(ch->data - ch->player->data);
        t->position = t->startOfTags;
        t->dataLength = t->startOfTags + ch->spriteLength;
        t->frameCount = ch->spriteFrameCount;
    }
    return obj;
}

void SPlayer::TreeMove(SObject* parent, const FlashPlaceInfo& info) {
    SObject* obj = FindChild(parent, info.depth);
    // An object a script moved is no longer moved by its timeline.
    if (!obj || obj->scripted) return;
    // A move claims a held object just as a matching placement does.
    obj->held = 0;
    obj->modified = 1;
    // Sprites and buttons keep their character.
    const bool keeps = obj->charType == kVYCharSprite || obj->charType == kVYCharButton ||
                       info.characterType == kVYCharSprite || info.characterType == kVYCharButton;
    // Both the present and the new type are tested: a shape cannot turn into a sprite here, as
    // that would need a timeline, which PlaceObject makes.
    if ((info.flags & kVYPlaceCharacter) && !keeps) {
        obj->characterId = info.character;
        obj->character = info.characterEntry;
        obj->charType = info.characterType;
    }
    if (info.flags & kVYPlaceMatrix) {
        obj->matrix = info.matrix;
        // The timeline keeps geometry of its own that is taken from the matrix, so it is set up
        // again after the matrix changes.
        if (obj->thread) obj->thread->InitGeometry(obj);
    }
    if (info.flags & kVYPlaceColorTransform) {
        obj->cxform = info.cxform;
        obj->cxform.CalcFlags();
    }
    if (info.flags & kVYPlaceRatio) obj->ratio = info.ratio;
    if (info.flags & kVYPlaceName) {
        // The name flag with a null name takes the name away. The copy is made before the old name
        // is freed, so a failed allocation leaves the old one in place.
        char* name = info.name ? CreateStr(info.name) : nullptr;
        if (info.name && !name) return;
        FreeStr(obj->name);
        obj->name = name;
        // The paths cached in this object and below it contain the old name.
        FreeTargetCache(obj);
    }
    if (info.flags & kVYPlaceClipDepth) obj->clipDepth = info.clipDepth;
}

void SPlayer::TreeRemove(SObject* parent, int depth) { RemoveObject(FindChild(parent, depth)); }

namespace {

// Leaves parent and depth as they were; LinkAt overwrites both when the object goes to its new
// place. The object must have a parent.
void Unlink(SObject* obj) {
    for (SObject** link = &obj->parent->firstChild; *link; link = &(*link)->next) {
        if (*link == obj) {
            *link = obj->next;
            break;
        }
    }
    obj->next = nullptr;
}

// Into parent's children at its depth (after any equal depth: there is none after a swap).
void LinkAt(SObject* parent, SObject* obj, int depth) {
    obj->parent = parent;
    obj->depth = depth;
    SObject** link = &parent->firstChild;
    while (*link && (*link)->depth <= depth) link = &(*link)->next;
    obj->next = *link;
    *link = obj;
}

}  // namespace

void SPlayer::TreeSwap(SObject* parent1, int depth1, SObject* parent2, int depth2) {
    if (!parent1 || !parent2 || (parent1 == parent2 && depth1 == depth2)) return;
    std::unique_lock<std::recursive_mutex> soundLock;
    if (soundMix) soundLock = std::unique_lock<std::recursive_mutex>(soundMix->lock);
    // Both are looked up before either is unlinked, so moving one cannot change what the other
    // lookup finds. Either may be missing, and the swap is then a plain move: with A at depth 2
    // and nothing at 5, A ends up at 5.
    SObject* first = ChildAt(parent1, depth1);
    SObject* second = ChildAt(parent2, depth2);
    // The remembered child may be about to change depth or parent, and a search starting from it
    // would then miss objects.
    lastChild = nullptr;
    if (first) Unlink(first);
    if (second) Unlink(second);
    if (first) LinkAt(parent2, first, depth2);
    if (second) LinkAt(parent1, second, depth1);
    if (parent1 != parent2) {
        // Their paths changed with their parents.
        if (first) FreeTargetCache(first);
        if (second) FreeTargetCache(second);
    }
}

void SPlayer::DisplaySwap(SObject* parent1, int depth1, SObject* parent2, int depth2) {
    if (display) {
        display->SwapObjects(parent1, depth1, parent2, depth2);
    } else {
        TreeSwap(parent1, depth1, parent2, depth2);
    }
}

namespace {

// Adds the bounds of obj and its descendants to out, which the caller must have emptied. m takes
// obj's own coordinates to the target space; each child's matrix is joined with it on the way
// down. Empty bounds add nothing, and depthLeft limits the recursion.
void BoxOf(const SObject* obj, const MATRIX* m, SRECT* out, int depthLeft) {
    if (obj->character && !RectIsEmpty(&obj->character->bounds)) {
        SRECT r;
        MatrixTransformRect(m, &obj->character->bounds, &r);
        RectUnion(out, &r, out);
    }
    if (depthLeft <= 0) return;
    for (const SObject* c = obj->firstChild; c; c = c->next) {
        MATRIX cm;
        MatrixConcat(&c->matrix, m, &cm);
        BoxOf(c, &cm, out, depthLeft - 1);
    }
}

}  // namespace

void SPlayer::TreeBoundingBox(SObject* obj, SRECT* out) {
    RectSetEmpty(out);
    // Starting with the object's own matrix gives the box in its parent's coordinates. A null
    // object leaves the box empty.
    if (obj) BoxOf(obj, &obj->matrix, out, kVYBoundsNestingMax);
}

// Answers the layer's timeline, creating it if needed, or null if an allocation fails. An existing
// layer is reused and its script cleared unless keep is set. With withRoot zero the new timeline
// has no object in the tree, a case that the path functions handle separately.
ScriptThread* SPlayer::OpenLayer(int layer, int withRoot, int keep) {
    if (layer == 0 && loaded && !keep) ClearScript();
    if (ScriptThread* t = FindLayer(layer)) {
        ScriptPlayer* movie = static_cast<ScriptPlayer*>(t);
        if (!keep && (movie->data || layer != 0)) movie->ClearScript();
        // Set for a reused layer as well as for a new one, so $version is present after the script
        // has been cleared.
        SetVersionVariable(this, movie);
        return t;
    }
    ScriptPlayer* t = EngineNew<ScriptPlayer>(this, layer);
    if (!t || !t->object) {
        delete t;
        return nullptr;
    }
    if (withRoot) {
        // The root's depth is the layer number, and LevelRoot and the path functions read the
        // level from it. PlaceObject makes no timeline for this type, so it is joined to the new
        // one below.
        SObject* root = PlaceObject(&displayRoot, layer, nullptr, kVYCharLevelRoot);
        if (!root) {
            delete t;
            return nullptr;
        }
        root->thread = t;
        t->rootObject = root;
    }
    // Level 0 heads the chain; the others go behind it, newest first.
    if (!layers || layer == 0) {
        t->nextLayer = layers;
        layers = t;
    } else {
        // Opening 0, then 3, then 5 gives the chain 0, 5, 3. If another layer was opened first,
        // level 0 still goes to the head when it comes.
        t->nextLayer = layers->nextLayer;
        layers->nextLayer = t;
    }
    SetVersionVariable(this, t);
    return t;
}

// Puts a new object among parent's children at its depth, removing the one already there. The
// object is built completely before the tree is touched, so a failed allocation answers null and
// leaves the tree as it was.
SObject* SPlayer::PlaceObject(SObject* parent, int depth, const char* name, int charType) {
    if (!parent) return nullptr;
    std::unique_lock<std::recursive_mutex> soundLock;
    if (soundMix) soundLock = std::unique_lock<std::recursive_mutex>(soundMix->lock);
    SObject* obj = EngineNew<SObject>();
    if (!obj) return nullptr;
    if (name && !(obj->name = CreateStr(name))) {
        delete obj;
        return nullptr;
    }
    obj->depth = depth;
    obj->charType = charType;
    if (charType == kVYCharSprite || charType == kVYCharLoadedMovie) {
        // The timeline takes its layer number from the parent's timeline, so nested sprites carry
        // the number of the level they are in; under a parent without one, the depth serves.
        obj->thread = EngineNew<ScriptThread>(this, parent->thread ? parent->thread->layerDepth : depth);
        if (!obj->thread || !obj->thread->object) {
            delete obj;
            return nullptr;
        }
        obj->thread->rootObject = obj;
    }
    SObject** link = &parent->firstChild;
    while (*link && (*link)->depth < depth) link = &(*link)->next;
    if (*link && (*link)->depth == depth) RemoveObject(*link);
    // The place is searched for again because the removal has just changed the list.
    link = &parent->firstChild;
    while (*link && (*link)->depth < depth) link = &(*link)->next;
    obj->next = *link;
    *link = obj;
    obj->parent = parent;
    return obj;
}

void SPlayer::RemoveObject(SObject* obj) {
    // An object without a parent is not in the tree, so the call does nothing for it; this covers
    // displayRoot too.
    if (!obj || !obj->parent) return;
    // The mixer's callback walks objects' parents for their sounds' transforms.
    std::unique_lock<std::recursive_mutex> soundLock;
    if (soundMix) soundLock = std::unique_lock<std::recursive_mutex>(soundMix->lock);
    lastChild = nullptr;
    for (SObject** link = &obj->parent->firstChild; *link; link = &(*link)->next) {
        if (*link == obj) {
            *link = obj->next;
            break;
        }
    }
    // A level root's timeline belongs to the layer chain.
    if (obj->charType == kVYCharLevelRoot && obj->thread) {
        // The link is cut on both sides, so the destructor does not delete the timeline, which
        // stays in the layer chain without a root.
        obj->thread->rootObject = nullptr;
        obj->thread = nullptr;
    }
    // Runs while obj still has its parent, its children and, unless it is a level root, its
    // timeline, so that other holders can be told about it before it goes.
    ForgetObject(obj);
    ++removals;
    obj->parent = nullptr;
    obj->next = nullptr;
    // The descendants are deleted by the destructor and do not pass through this method one by
    // one.
    delete obj;
}

namespace {

// Removes every object below top whose character `goes` names (forced: no unload handlers), an
// object's subtree with it.
template <class Goes>
void RemoveObjectsBelow(SPlayer* player, SObject* top, Goes goes) {
    // Depth first; an object that goes takes its subtree with it, so the walk goes on after that
    // subtree (with what follows it, which stays).
    auto after = [top](SObject* o) {
        // Climbs from o until an object has a next sibling, passing over o's own children; null
        // when top is reached.
        for (; o && o != top; o = o->parent) {
            if (o->next) return o->next;
        }
        return static_cast<SObject*>(nullptr);
    };
    for (SObject* o = top->firstChild; o;) {
        if (o->character && o->parent && goes(o->character)) {
            SObject* parent = o->parent;
            const int depth = o->depth;
            // Found before the removal, since afterwards o's links can no longer be read. What
            // follows lies outside o's subtree and therefore survives.
            SObject* nextObj = after(o);
            // A removal by depth takes the first object there: o goes first among its equals.
            SObject** first = &parent->firstChild;
            while (*first && (*first)->depth < depth) first = &(*first)->next;
            if (*first != o) {
                SObject** link = first;
                while (*link && *link != o) link = &(*link)->next;
                if (*link) {
                    *link = o->next;
                    o->next = *first;
                    *first = o;
                    // Equals have changed places, and a remembered child could make the search by
                    // depth start behind the new first one.
                    player->lastChild = nullptr;
                }
            }
            player->DisplayRemove(parent, depth);
            ++player->removals;
            o = nextObj;
        } else {
            o = o->firstChild ? o->firstChild : after(o);
        }
    }
}

// The same over the whole tree and over what a rebuild holds out of it: a held object placed from
// such a character would come back into the tree at the hold's end.
template <class Goes>
void RemoveObjectsWhere(SPlayer* player, Goes goes) {
    FlashDisplay* display = player->display;
    const int savedForce = display ? display->forceRemove : 0;
    // Forced so that unload handlers do not keep an object in the tree while its character is
    // being taken away. The earlier value is put back at the end, so a caller that had set it
    // keeps it.
    if (display) display->forceRemove = 1;
    RemoveObjectsBelow(player, &player->displayRoot, goes);
    for (bool again = display != nullptr; again;) {
        again = false;
        for (SObject* o = display->HeldObjects(); o; o = o->next) {
            if (o->character && goes(o->character)) {
                display->DropHeld(o);
                again = true;  // the list changed: from its head again
                break;
            }
            // A held object that may stay can still have children made from the character, so its
            // subtree is searched as well.
            RemoveObjectsBelow(player, o, goes);
        }
    }
    if (display) display->forceRemove = savedForce;
}

}  // namespace

void SPlayer::RemoveObjectsOf(const SCharacter* ch) {
    if (!ch) return;
    RemoveObjectsWhere(this, [ch](const SCharacter* c) { return c == ch; });
}

void SPlayer::RemoveObjectsFrom(const ScriptPlayer* movie) {
    if (!movie) return;
    // The dictionary's entries only: a loaded movie's own entry and a level root are not in it.
    RemoveObjectsWhere(this, [movie](const SCharacter* c) {
        return c->player == movie && c->type != kVYCharKindLoadedMovie && c->type != kVYCharKindLevelRoot;
    });
}

SObject* SPlayer::LevelRoot(SObject* obj) {
    if (!obj || obj == &displayRoot) return obj;
    // Stops below displayRoot, or at the top of a subtree that is not attached to it. The count
    // ends the climb after 1,048,576 steps, even if the parent links were to form a ring.
    for (int i = 0; obj->parent && obj->parent != &displayRoot && i < (1 << 20); ++i) obj = obj->parent;
    return obj;
}

// ---- Target paths ----

char* SPlayer::GetTargetPath(ScriptThread* thread, char delimiter) {
    if (!thread) return nullptr;
    SObject* obj = thread->rootObject;
    // Each form has its own cache entry, 1 for '.' and 0 for any other delimiter, so '/' should be
    // the only other one passed.
    const int form = delimiter == '.' ? 1 : 0;
    URLBuilder b;
    if (!obj) {
        if (delimiter == '/' && thread->layerDepth == 0) return CreateStr("/");
        b.AppendString("_level");
        b.AppendInt(thread->layerDepth, 10);
        return b.TakeText();
    }
    if (obj->pathCache[form]) return CreateStr(obj->pathCache[form]);
    SObject* chain[kVYTargetWalkMax];
    int n = 0;
    SObject* o = obj;
    // Names are gathered from the object upwards and written out in reverse. The fixed array
    // bounds the climb.
    while (o && o->charType != kVYCharLevelRoot && n < kVYTargetWalkMax) {
        chain[n++] = o;
        o = o->parent;
    }
    if (o && o->charType == kVYCharLevelRoot && o->parent == &displayRoot && (o->depth != 0 || delimiter == '.')) {
        b.AppendString("_level");
        b.AppendInt(o->depth, 10);
    }
    for (int i = n - 1; i >= 0; --i) {
        b.AppendChar(delimiter);
        // An object without a name still takes up a segment, so the depth of the path stays right.
        b.AppendString(chain[i]->name ? chain[i]->name : "?");
    }
    if (b.length == 0) b.AppendString(delimiter == '.' ? "_root" : "/");
    char* path = b.TakeText();
    if (path) {
        char* cached = CreateStr(path);
        // The cache holds a copy of its own, because the caller frees the answer. If that copy
        // fails, the path is simply built again next time.
        if (cached) obj->pathCache[form] = cached;
    }
    return path;
}

void FreeTargetCache(SObject* top) {
    if (!top) return;
    for (SObject* o = Deepest(top); o; o = PostNext(o, top)) {
        if (o->thread && o->thread->object) {
            // A variable's origin is its canonical name and contains the path as well. Once
            // cleared, it is worked out again at the next set or lookup.
            for (ScriptVariable* v = o->thread->object->firstVariable; v; v = v->next) v->value.SetOrigin(nullptr, 0);
        }
        FreeStr(o->pathCache[0]);
        FreeStr(o->pathCache[1]);
        o->pathCache[0] = o->pathCache[1] = nullptr;
    }
}

void RenameTextFields(SObject* top) {
    if (!top) return;
    for (SObject* o = Deepest(top); o; o = PostNext(o, top)) {
        if (o->charType == kVYCharEditText && o->editText) o->editText->SetVarName();
    }
}

void GCMark(SObject* d) {
    if (!d) return;
    for (SObject* o = Deepest(d); o; o = PostNext(o, d)) {
        // This calls the overload for script objects, not this function again. The walk over the
        // clips is a loop, so deep nesting uses no stack.
        if (o->thread && o->thread->object) GCMark(o->thread->object);
    }
}

// ---- Names and scopes ----

const char* SPlayer::LastDelimiter(const char* name) {
    if (!name) return nullptr;
    // A '/' after the last ':' (or '.') ends the target too: "../x" is x of the parent.
    const char* last = nullptr;
    const char* slash = nullptr;
    if (!Compat()) {
        for (const char* p = name; *p; ++p) {
            if (*p == ':' || *p == '.') last = p;
            else if (*p == '/') slash = p;
        }
    } else {
        // In compat mode a '.' is an ordinary character, except before these two endings:
        // "field.scroll" splits at the dot, "a.b" does not split.
        const char* dot = std::strrchr(name, '.');
        if (dot && (StrEqual(dot, ".scroll") || StrEqual(dot, ".maxscroll"))) return dot;
        for (const char* p = name; *p; ++p) {
            if (*p == ':') last = p;
            else if (*p == '/') slash = p;
        }
    }
    // A slash counts only if it follows the last other delimiter and something follows it. "a/b:x"
    // splits at ':' and "../x" at the slash; "a/" has no delimiter, so the whole text is taken as
    // a variable name.
    if (slash && (!last || slash > last) && slash[1]) return slash;
    return last;
}

// Walks path from start and answers the object it ends at, or null. Either clip (a place in the
// tree) or plain (a script object) is set at a time, and each segment moves one of them on. Bit 1
// of flags makes ':' an ordinary character; bit 2 allows clips only and fails where a variable
// would be needed. An empty path answers null, so callers handle it themselves.
ScriptObject* SPlayer::FindScriptObject(ScriptObject* start, const char* path, uint16_t flags) {
    if (!start || !path || !*path) return nullptr;
    const bool compat = Compat();
    SObject* clip = nullptr;
    ScriptObject* plain = nullptr;
    if (start->thread) {
        clip = start->thread->rootObject ? start->thread->rootObject : &displayRoot;
    } else {
        plain = start;
    }
    SegmentReader r{path, !compat, (flags & 1) != 0, {}};
    bool levelAllowed = true;
    // A leading '/' starts from the level's root. It also ends dot separation and stops a "_level"
    // segment from being read as a level.
    if (clip && *r.p == '/') {
        clip = LevelRoot(clip);
        ++r.p;
        r.dots = false;
        levelAllowed = false;
    }
    bool first = true;
    while (r.Next()) {
        const char* seg = r.seg;
        const bool firstSeg = first;
        first = false;
        if (clip) {
            int layer = -1;
            if (firstSeg && levelAllowed && (layer = SegmentLayer(seg)) >= 0) {
                ScriptThread* t = FindLayer(layer);
                clip = t ? t->rootObject : nullptr;
                if (!clip) return nullptr;
                continue;
            }
            if (!compat && StrEqual(seg, "_root")) {
                clip = LevelRoot(clip);
                continue;
            }
            if (StrEqual(seg, "..") || (!compat && StrEqual(seg, "_parent"))) {
                SObject* parent = clip->parent;
                // A parent without a timeline ends the search, so ".." cannot climb out of the
                // level.
                if (!parent || !parent->thread) return nullptr;
                clip = parent;
                continue;
            }
            // A child clip comes before a variable of the same name. Only when no child matches
            // does the walk turn to the variables of the clip's timeline.
            SObject* child = clip->firstChild;
            while (child && !(IsClipType(child->charType) && child->name && StrEqual(child->name, seg))) child = child->next;
            if (child) {
                clip = child;
                continue;
            }
            if (!clip->thread || !clip->thread->object) return nullptr;
            plain = clip->thread->object;
            clip = nullptr;
        }
        // A variable of a plain object (or of a clip's timeline object).
        if (flags & 2) return nullptr;
        ScriptVariable* slot = plain->FindSlot(seg);
        if (!slot) return nullptr;
        ScriptAtom& v = slot->value;
        switch (v.kind) {
        case kVYAtomObject:
            if (!v.value.object) return nullptr;
            plain = v.value.object;
            break;
        case kVYAtomMovieClip: {
            ScriptThread* level0 = FindLayer(0);
            // A movie clip value holds a path and not a pointer, so it is looked up again from
            // level 0 each time and fails once the clip is gone. The clips-only flag returns
            // before any variable is read, so this call cannot call itself again.
            ScriptObject* found = level0 ? FindScriptObject(level0->object, v.value.string, 2) : nullptr;
            if (!found || !found->thread) return nullptr;
            clip = found->thread->rootObject ? found->thread->rootObject : &displayRoot;
            plain = nullptr;
            break;
        }
        case kVYAtomNumber:
        case kVYAtomBoolean:
        case kVYAtomString: {
            // The name is recorded before the conversion, as a timeline variable may not have been
            // given one yet.
            if (plain->thread && !v.origin) {
                char* name = CanonicalizeVariableName(plain->thread, slot->name);
                if (name) v.SetOrigin(name, 0);
            }
            // The wrapper is kept in the slot's cache, which holds it while the walk uses it.
            ScriptAtom wrapped;
            ToObject(v, wrapped);
            slot->cache.Copy(wrapped, 1);
            ScriptObject* o = slot->cache.kind == kVYAtomObject ? slot->cache.value.object : nullptr;
            if (!o) return nullptr;
            plain = o;
            break;
        }
        default:
            return nullptr;
        }
    }
    if (plain) return plain;
    return clip && clip->thread ? clip->thread->object : nullptr;
}

ScriptThread* SPlayer::FindTarget(SObject* base, const char* path) {
    if (!base) {
        ScriptThread* level0 = FindLayer(0);
        base = level0 ? level0->rootObject : nullptr;
        // If level 0 has no root object, only the empty path can be answered, with level 0 itself.
        if (!base) return level0 && (!path || !*path) ? level0 : nullptr;
    }
    if (!path || !*path) return base->thread;
    if (!base->thread) return nullptr;
    ScriptObject* obj = FindScriptObject(base->thread->object, path, Compat() ? 1 : 0);
    // A path that ends at a plain object answers null, as that object has no timeline.
    return obj ? obj->thread : nullptr;
}

ScriptThread* SPlayer::FindTargetThread(ScriptThread* base, const char* path) {
    // A timeline without an object in the tree is searched from its script object, because
    // FindTarget takes its start from the tree.
    if (base && !base->rootObject) {
        if (!path || !*path) return base;
        ScriptObject* obj = FindScriptObject(base->object, path, Compat() ? 1 : 0);
        return obj ? obj->thread : nullptr;
    }
    return FindTarget(base ? base->rootObject : nullptr, path);
}

// Splits name into a target and a variable: "a/b:x" looks for "a/b" from base and gives "x".
// varName receives a copy for the caller to free, and it is set even when the target is not found
// and the answer is null.
ScriptThread* SPlayer::ResolveVariable(const char* name, ScriptThread* base, char** varName) {
    if (varName) *varName = nullptr;
    if (!name) return nullptr;
    if (!base) base = FindLayer(0);
    char* target = nullptr;
    const char* var = name;
    if (!SplitPath(name, &target, &var)) return nullptr;
    ScriptThread* t = target ? FindTargetThread(base, target) : base;
    FreeStr(target);
    if (varName) *varName = CreateStr(var);
    return t;
}

void SPlayer::SetObjectProto(ScriptObject* object, const char* className) {
    ScriptObject* global = GlobalObject();
    if (!object || !global) return;
    ScriptAtom* ctor = global->FindVariable(className);
    if (!ctor || ctor->kind != kVYAtomObject || !ctor->value.object) return;
    ScriptAtom* proto = ctor->value.object->FindVariable("prototype");
    if (!proto) return;
    // Both values are copied before a slot is set, because ctor and proto point into variables of
    // live objects.
    ScriptAtom c, p;
    c.Copy(*ctor, 0);
    p.Copy(*proto, 0);
    object->SetSlot("constructor", c, 0, kVYSlotDontEnum | kVYSlotDontDelete);
    object->SetSlot("__proto__", p, 0, kVYSlotDontEnum | kVYSlotDontDelete);
}

int SPlayer::GetVariable(ScriptObject* object, const char* name, ScriptAtom& result) {
    if (!name) return 0;
    return GetVariable(object, name, StrHashKey(name), result);
}

// Looks in a fixed order: the object's own variables; then, for a timeline outside compat mode,
// "_parent", "_root", levels, child clips and built-in properties; then the scroll names of a
// bound edit text; then the same along the prototype chain. An earlier match hides a later one, so
// a variable named like a child clip wins here. Answers 1 when found, 0 otherwise.
int SPlayer::GetVariable(ScriptObject* object, const char* name, uint32_t hash, ScriptAtom& result) {
    if (!object || !name) return 0;
    ScriptObject* seen[kVYPrototypeWalkMax];
    int links = 0;
    const bool compat = Compat();
    for (ScriptObject* o = object; o;) {
        if (ScriptVariable* slot = o->FindSlot(name, hash)) {
            if (o->thread && !slot->value.origin) {
                char* canon = CanonicalizeVariableName(o->thread, slot->name);
                if (canon) slot->value.SetOrigin(canon, 0);
            }
            result.Copy(slot->value, 1);
            return 1;
        }
        if (!compat && o->thread) {
            ScriptThread* t = o->thread;
            SObject* root = t->rootObject;
            if (StrEqual(name, "_parent")) {
                SObject* parent = root ? root->parent : nullptr;
                if (parent && parent->thread) result.SetScriptObject(parent->thread->object);
                else result.Reset();
                return 1;
            }
            if (StrEqual(name, "_root")) {
                SObject* levelRoot = LevelRoot(root);
                if (levelRoot && levelRoot->thread) result.SetScriptObject(levelRoot->thread->object);
                else result.SetScriptObject(o);
                return 1;
            }
            const int layer = SegmentLayer(name);
            if (layer >= 0) {
                ScriptThread* lt = FindLayer(layer);
                // The name of a level that is not open ends the search instead of going on to the
                // prototypes.
                if (!lt) return 0;
                result.SetScriptObject(lt->object);
                return 1;
            }
            for (SObject* c = root ? root->firstChild : nullptr; c; c = c->next) {
                if (c->thread && c->name && StrEqual(c->name, name)) {
                    result.SetScriptObject(c->thread->object);
                    return 1;
                }
            }
            const int property = GetPropertyFromName(name);
            if (property >= 0) return GetPropertyAtom(t, property, result) ? 1 : 0;
        }
        if (o->origin) {
            if (FlashEditText* e = editTexts.Lookup(o->origin)) {
                if (StrEqual(name, "scroll")) {
                    // Scripts count lines from 1 and the edit text from 0, so a field showing its
                    // top line answers 1.
                    result.SetNumber(e->ScrollLine() + 1);
                    return 1;
                }
                if (StrEqual(name, "maxscroll")) {
                    result.SetNumber(e->CalcMaxVScrollIndex() + 1);
                    return 1;
                }
            }
        }
        if (compat) return 0;
        // The prototype walk stops after 256 links or at an object met before in this walk.
        if (links >= kVYPrototypeWalkMax) return 0;
        seen[links++] = o;
        ScriptAtom* proto = o->FindVariable("__proto__");
        if (!proto && o->thread) {
            // A timeline gets its link to MovieClip here, the first time a lookup misses its own
            // names. If the class is not defined there is still no link, and the search ends.
            SetObjectProto(o, "MovieClip");
            proto = o->FindVariable("__proto__");
        }
        if (!proto || proto->kind != kVYAtomObject || !proto->value.object) return 0;
        ScriptObject* nextObj = proto->value.object;
        for (int i = 0; i < links; ++i) {
            if (seen[i] == nextObj) return 0;
        }
        o = nextObj;
    }
    return 0;
}

// Pushes the names of the enumerable variables onto the player's stack, the object's own first and
// then those of its prototypes. A name present on two of these objects is pushed twice. The walk
// ends at a repeated object or at the link limit.
void EnumerateVariables(SPlayer* player, ScriptObject* obj) {
    if (!player || !obj) return;
    ScriptObject* seen[kVYPrototypeWalkMax];
    int links = 0;
    for (ScriptObject* o = obj; o && links < kVYPrototypeWalkMax;) {
        seen[links++] = o;
        for (ScriptVariable* v = o->firstVariable; v; v = v->next) {
            if (v->flags & kVYSlotDontEnum) continue;
            ScriptAtom name;
            name.SetString(v->name, 1);
            player->stack.Push(name);
        }
        ScriptAtom* proto = o->FindVariable("__proto__");
        if (!proto || proto->kind != kVYAtomObject || !proto->value.object) break;
        ScriptObject* nextObj = proto->value.object;
        for (int i = 0; i < links; ++i) {
            if (seen[i] == nextObj) nextObj = nullptr;
        }
        o = nextObj;
    }
}

// Gives a variable one name however it was written, so that a script variable and an edit text
// bound to it meet under the same key. For a timeline at "/a/b", "x" becomes "_level0/a/b:x". The
// answer is the caller's to free.
char* SPlayer::CanonicalizeVariableName(ScriptThread* thread, const char* name) {
    if (!name) return nullptr;
    if (!thread) thread = FindLayer(0);
    char* part = nullptr;
    const char* var = name;
    if (!SplitPath(name, &part, &var)) return nullptr;
    ScriptThread* target = thread;
    if (part) target = thread ? FindTargetThread(thread, part) : nullptr;
    FreeStr(part);
    if (target) {
        char* path = GetTargetPath(target, '/');
        if (path) {
            URLBuilder b;
            if (path[0] == '/') b.AppendString("_level0");
            b.AppendString(path);
            b.AppendChar(':');
            b.AppendString(var);
            FreeStr(path);
            return b.TakeText();
        }
    }
    // The target does not exist at the moment, so the name is worked out from the text alone.
    return CanonicalizeVariableName2(thread, name);
}

// Works like a directory change on a list of segments, starting from the timeline's own path and
// without looking up the named clips. From clip b in a on level 0, "../c:v" drops b and adds c and
// v, giving "_level0/a/c:v".
char* SPlayer::CanonicalizeVariableName2(ScriptThread* thread, const char* name) {
    if (!name) return nullptr;
    const bool compat = Compat();
    int level = 0;
    const char* segs[kVYTargetWalkMax];
    // segs mixes borrowed object names with copies made here. Just the copies are listed for
    // freeing, since the object names belong to the tree.
    char* owned[kVYTargetWalkMax];
    int n = 0, ownedCount = 0;
    if (thread) {
        SObject* root = thread->rootObject;
        if (root) {
            SObject* chain[kVYTargetWalkMax];
            int m = 0;
            SObject* o = root;
            while (o && o->parent && o->parent != &displayRoot && m < kVYTargetWalkMax) {
                chain[m++] = o;
                o = o->parent;
            }
            level = o ? o->depth : 0;
            for (int i = m - 1; i >= 0; --i) segs[n++] = chain[i]->name ? chain[i]->name : "?";
        } else {
            level = thread->layerDepth;
        }
    }
    SegmentReader r{name, !compat, false, {}};
    bool levelAllowed = true;
    if (*r.p == '/') {
        n = 0;
        ++r.p;
        r.dots = false;
        levelAllowed = false;
    }
    bool first = true;
    while (r.Next()) {
        const bool firstSeg = first;
        first = false;
        int layer = -1;
        if (firstSeg && levelAllowed && (layer = SegmentLayer(r.seg)) >= 0) {
            level = layer;
            n = 0;
        } else if (!compat && StrEqual(r.seg, "_root")) {
            n = 0;
        } else if (StrEqual(r.seg, "..") || (!compat && StrEqual(r.seg, "_parent"))) {
            // At the top of the level there is nothing to drop, so a surplus ".." has no effect.
            if (n > 0) --n;
        } else if (n < kVYTargetWalkMax && ownedCount < kVYTargetWalkMax) {
            // The reader overwrites its buffer at the next segment, so the text has to be copied.
            char* copy = CreateStr(r.seg);
            if (!copy) break;
            owned[ownedCount++] = copy;
            segs[n++] = copy;
        }
    }
    URLBuilder b;
    b.AppendString("_level");
    b.AppendInt(level, 10);
    for (int i = 0; i < n; ++i) {
        // The last segment is the variable and is set off by ':'; the ones before it are clips.
        b.AppendChar(i == n - 1 ? ':' : '/');
        b.AppendString(segs[i]);
    }
    // The copies are freed after the text is built, because segs points into them until then.
    for (int i = 0; i < ownedCount; ++i) FreeStr(owned[i]);
    return b.TakeText();
}

// Cuts path at its last delimiter. "a/b:x" gives target "a/b" and variable "x", "/x" gives "/" and
// "x", and ":x" or "x" gives a null target and "x". target is a copy for the caller to free, while
// var points into path and lasts as long as it does. Answers 0 only if the copy fails.
int SPlayer::SplitPath(const char* path, char** target, const char** var) {
    *target = nullptr;
    *var = path;
    const char* d = LastDelimiter(path);
    if (!d) return 1;
    *var = d + 1;
    if (d > path) *target = CreateStr(path, d - path);
    else if (*d == '/') *target = CreateStr("/");
    else return 1;
    return *target != nullptr;
}

void SPlayer::PurgeWithList(const unsigned char* ip) {
    if (actionContext) actionContext->PurgeWithList(ip);
}

}  // namespace flash
