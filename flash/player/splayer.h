// The player core's script side: the display tree records the script code walks (SObject), the
// timelines (ScriptThread), the edit-text table, and the abstract player SPlayer with its
// script stack, action contexts, conversions, variable paths, target paths and function calls.
//
// Only what the script code needs of these records is here: an SObject is a placed object with
// its parent, children (by ascending depth), instance name, character type, timeline, cached
// target paths and bound edit text; a ScriptThread is a timeline with its root object, layer
// number and script object. The display list, the movies and the interpreter fill in the rest.
#pragma once

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "flash/core/display_seam.h"
#include "flash/core/hash_tables.h"
#include "flash/memory/chunk_alloc.h"
#include "flash/player/behaviors.h"
#include "flash/player/url_request.h"
#include "flash/swf/sparser.h"
#include "flash/script/action_context.h"
#include "flash/script/script_natives.h"
#include "flash/script/script_object.h"
#include "flash/script/script_stack.h"
#include "flash/sound/sound_channel.h"
#include "host/atoms/atom_container.h"

namespace flash {

// Character types the script code tells apart.
enum : int32_t {
    kVYCharButton = 2,
    kVYCharSprite = 6,
    kVYCharEditText = 9,
    kVYCharLoadedMovie = 'a',
    kVYCharLevelRoot = 'b',
};

enum : int32_t {
    kVYLibraryLayer = 15999,
    kVYTargetWalkMax = 256,
    kVYPathSegmentMax = 127,
    kVYScopeChainRoom = 24,
    kVYPrototypeWalkMax = 256,
    kVYNativeNestingMax = 200,
    // The nesting a bounding box follows into children.
    kVYBoundsNestingMax = 64,
    // The deepest depth a timeline places at.
    kVYTimelineDepthMax = 16383,
};

// The value of a level's "$version".
inline constexpr char kVYPlayerVersion[] = "ORV 5,0,30,0";

// What a display keeps of an object's drawing (its edges and colours). The display that made it
// owns it; release frees it and tells the display, and runs when the object goes.
struct SObjectCache {
    void (*release)(SObjectCache* cache) = nullptr;
};

struct SObject {
    SObject() = default;
    ~SObject();
    SObject(const SObject&) = delete;
    SObject& operator=(const SObject&) = delete;
    // Whoever deletes an object (the player, the display, a parent), its memory goes back where
    // it came from: the pool it was taken from, or the heap.
    // (A pool's object is made with ::new in its slot.)
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(SObject* obj, std::destroying_delete_t);

    ChunkAllocBase* pool = nullptr;  // the pool the object was taken from, or null (the heap)

    SObject* parent = nullptr;
    SObject* firstChild = nullptr;  // lowest depth first
    SObject* next = nullptr;        // the next sibling, at a greater depth
    int32_t depth = 0;
    int32_t charType = 0;
    char* name = nullptr;  // instance name, or null
    ScriptThread* thread = nullptr;  // owned: sprites, loaded movies and level roots
    char* pathCache[2] = {nullptr, nullptr};  // slash form, dot form
    FlashEditText* editText = nullptr;  // owned only with ownsEditText
    int32_t ownsEditText = 0;  // the display list made the field: deleted with the object
    int32_t modified = 0;

    // ---- What placed it ----
    uint16_t characterId = 0;
    SCharacter* character = nullptr;  // its dictionary entry, or null
    int32_t ownsCharacter = 0;        // character is a private entry, freed with the object
    MATRIX matrix{0x10000, 0, 0, 0x10000, 0, 0};
    ColorTransform cxform{0, 256, 0, 256, 0, 256, 0, 256, 0};
    int32_t ratio = 0;
    int32_t clipDepth = 0;
    int32_t scripted = 0;  // moved by a script: the timeline's placements no longer move it
    unsigned char* clipActions = nullptr;  // the clip-action records it was placed with
    unsigned char* clipActionsEnd = nullptr;
    int32_t held = 0;  // kept from before a rebuild, not yet placed again
    int32_t visible = 1;
    char* dropTarget = nullptr;  // the slash path of what it was dropped on (owned), or null
    int32_t dragLockCenter = 0;  // a drag puts its origin under the pointer
    SRECT dragBounds{kVYRectEmpty, 0, 0, 0};  // a drag's constraint (empty: none)

    // ---- What the display list keeps of it ----
    SRECT deviceBounds{kVYRectEmpty, 0, 0, 0};  // raster sub-pixels, as last computed
    int32_t drawn = 0;       // painted since its bounds were last invalidated
    uint8_t shownState = 0;  // buttons: the state whose records are placed (0: none yet)
    SObjectCache* cache = nullptr;  // the display's drawing of it, or null
};

// A keyboard focus: the object and its bounds when it got the focus.
struct SButton {
    SObject* object = nullptr;
    SRECT bounds{kVYRectEmpty, 0, 0, 0};
};

// The nearest tab stop in each direction (0 up, 1 down, 2 right, 3 left).
struct ButtonOrder {
    SObject* object[4] = {nullptr, nullptr, nullptr, nullptr};
    SRECT bounds[4] = {};
};

// A tab map entry: the tab stop with its bounds, and its reading-order weight.
struct ButtonWeight {
    SButton button;
    int32_t weight = 0;
};

// A key event from the host: the engine's key code and the character.
struct KeyEvent {
    int32_t code = 0;
    int32_t character = 0;
};

// Key codes of button key events.
enum : int32_t {
    kVYKeyLeft = 1,
    kVYKeyRight = 2,
    kVYKeyEnter = 13,
    kVYKeyUp = 14,
    kVYKeyDown = 15,
    kVYKeyTab = 18,
    kVYKeySpace = 32,
    // Modifier bits.
    kVYModShift = 1,
    kVYModControl = 2,
    kVYModCommand = 8,
    // The player's key flags.
    kVYKeyFlagDispatching = 1,  // a keyDown clip event is being dispatched
    kVYKeyFlagFocusMoved = 2,   // a script moved the focus during that dispatch
    // The tab-stop array grows by this many entries.
    kVYAdditionalButtons = 50,
    // The player's chunk allocator (the records of the tab-stop walk): item bytes, items a
    // chunk, and its tag.
    kVYButtonChunkBytes = 36,
    kVYButtonChunkItems = 32,
    kVYButtonChunkTag = 0x42424242,  // 'BBBB'
};

class ScriptPlayer;
struct SCharacter;
// Frees a private character entry (a placement's copy), through its movie's allocator.
void FreeObjectCharacter(SCharacter* ch);

// One timeline: its reader fields (the SParser part) are its read position in its movie's data.
// A movie's main timeline is the ScriptPlayer itself; a sprite's timeline reads its part of the
// movie's data.
class ScriptThread : public SParser {
public:
    ScriptThread(SPlayer* player, int layer);
    virtual ~ScriptThread();
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // The timeline state of a new or emptied timeline: no label, before the first frame, at the
    // start of no data, playing and looping, no error.
    void ClearState();
    // Runs the next tag: 0 a tag ran; 1 the next tag is not complete (or an import waits); 2 at
    // the end; otherwise the error state.
    int DoTag();
    // DoTag while the current frame is below frame and the result is 0; the last result (0 when
    // nothing had to run).
    int DoTags(int frame);
    // Brings the timeline to frame: without seek by running tags forward; with seek the frames
    // before it run without their actions, and a frame behind the current one is rebuilt from
    // the first frame under a display hold.
    int DrawFrame(int frame, int seek);
    // One frame step of playback.
    void DoFrame(int step, int unused);
    void Seek(int frame);
    void Play(int rewind);
    void StopPlay();
    // The frame carrying the label (letters compared as capitals), or -1 (the label is not among
    // the complete tags). The read position is kept.
    int FindLabel(const char* label, int firstFrame);
    // The offset, from data, just past the End tag header of the tag list at data, walking tag
    // headers only and never at or past end; end itself when the list has no complete End tag.
    static long LocalDoTags(const unsigned char* data, const unsigned char* end);
    // Stops the stream channel and drops the timeline's reference on it; a main timeline's next
    // stream buffers again.
    void StopStream();
    // True for a movie's main timeline that only carries assets (it defines, never plays).
    bool AssetsOnlyMain() const;

    // ---- Definition tags (each on the current tag, the position after its header) ----
    void DefineShape();
    void DefineMorphShape();
    void DefineBits();
    void DefineButton();
    // DefineButtonSound (which 0) and DefineButtonCxform (which 1).
    void DefineButtonExtra(int which);
    void DefineFont();
    void DefineFontInfo();
    void DefineFont2();
    void DefineText();
    void DefineEditText();
    void DefineSprite();
    void ExportAssets();
    void ImportAssets();
    // Registers font under its name and style, the position at the name-length byte.
    void AddToFontTable(SCharacter* font);

    // ---- Placement tags and the sprite operations of scripts ----
    void PlaceObject();
    void PlaceObject2();
    // RemoveObject (its character id skipped) and RemoveObject2.
    void RemoveObject();
    // Places a copy of source's object under this timeline's root at depth, named name.
    void CloneSprite(ScriptThread* source, const char* name, int depth);
    // On sprite's parent timeline: removes the sprite's object, or with replace puts an empty
    // sprite in its place that keeps its depth, transform, ratio, name and clip events.
    void RemoveSprite(ScriptThread* sprite, int replace);

    // ---- Scripted geometry ----
    // The geometry from object's matrix, when object is this timeline's root.
    void InitGeometry(SObject* object);
    // Sets x scale (2), y scale (3), width (8), height (9) or rotation (10) and rebuilds the
    // root object's matrix from rotation, scales and the kept skew; the translation stays.
    void SetGeometryProperty(int property, double value);

    double rotation = 0;   // degrees
    int32_t xAxisAngle = 0;  // 16.16 degrees
    int32_t yAxisAngle = 0;
    double xScale = 100;  // percent
    double yScale = 100;

    // ---- Clip events ----
    BehaviorList behaviors;
    EventInfo eventInfo;
    int32_t unloading = 0;  // its object waits for its unload handlers

    SPlayer* player = nullptr;
    SObject* rootObject = nullptr;
    int32_t layerDepth = 0;
    ScriptObject* object = nullptr;  // the timeline's script object (owned)
    ScriptThread* nextLayer = nullptr;
    ScriptThread* nextThread = nullptr;  // the display's chain of timelines
    ScriptThread** threadLink = nullptr;  // the link of that chain that leads here, null off it

    // ---- The timeline ----
    ScriptPlayer* movie = nullptr;  // the movie the timeline belongs to (itself for a main timeline)
    int32_t startOfTags = 0;
    int32_t dataLength = 0;  // valid bytes: the limit of every tag read
    int32_t atEnd = 0;
    int32_t currentFrame = -1;
    int32_t seeking = 0;
    int32_t streamResync = 1;
    int32_t playing = 1;
    int32_t loop = 1;
    int32_t frameCount = 0;
    int32_t errorState = 0;  // 0; -1 bad movie; -2 out of memory
    const char* frameLabel = nullptr;  // points into the data
    int32_t unloaded = 0;

    // ---- Bitmaps (flash/swf/bitmaps.cpp) ----
    // Makes sure the bitmap character has pixels: nothing while they are there; otherwise the
    // defining tag is read again from its header and decoded (JPEG through the host's JPEG
    // graphics importer, zlib through its zlib data decompressor). Silent on failure: the
    // character is left without pixels, or with those decoded before the failure.
    void BuildBits(SCharacter* ch);
    // JPEGTables on the current tag: the movie's first one only.
    void DefineJPEGTables();

    // ---- Sound ----
    // DefineSound, SoundStreamHead(2) and the start of the stream at a SoundStreamBlock, each on
    // the current tag.
    void DefineSound();
    void SoundStreamHead();
    void SoundStreamBlock();
    // Feeds the stream channel the next movie frame's block (the stream procedure): 1 when the
    // scan passed a frame or the end (or the whole movie is present), 0 when nothing came.
    int DoSoundFrame();
    // The MP3 seek of the block just read.
    void AdjustMp3Streaming();
    // An event sound: with tag -1 the id and sound info of the current StartSound tag, otherwise
    // the sound of id tag from seconds in, loops times.
    void StartSound(int tag, double seconds, int loops);

    SoundXform soundXform;
    int32_t streamBuffering = 0;
    int32_t streamEnded = 0;
    int32_t streamPlaybackFormat = 11;
    CSound streamSound{0, 0, nullptr, 0, 0};
    CSoundChannel* streamChannel = nullptr;  // one reference held
    int32_t streamFrame = 0;
    int32_t streamPosition = 0;
    int32_t streamSkipPending = 0;
    // Stepped by DoPlay even while its own stream lags.
    int32_t alwaysStep = 0;
};

// The stream procedure: DoSoundFrame of the channel's stream timeline.
int ScriptStreamProc(CSoundChannel* channel);

// Text fields by canonical variable name (ASCII case ignored); several may share one name, in the
// order they were added.
class EditTextTable {
public:
    EditTextTable();
    ~EditTextTable();
    EditTextTable(const EditTextTable&) = delete;
    EditTextTable& operator=(const EditTextTable&) = delete;
    int Add(const char* name, FlashEditText* edit);
    void Remove(const char* name, FlashEditText* edit);
    // The first field bound to name (the n-th with index n), or null.
    FlashEditText* Lookup(const char* name, int index = 0);

private:
    struct Binding {
        FlashEditText* edit;
        Binding* next;
    };
    struct Chain {
        Binding* first;
    };
    static void FreeChain(void* chain, uintptr_t);
    // Name (an owned copy) to its chain of bindings.
    VarHashTable names_{15};
};

class SPlayer {
public:
    SPlayer();
    virtual ~SPlayer();
    SPlayer(const SPlayer&) = delete;
    SPlayer& operator=(const SPlayer&) = delete;

    // The virtual operations below keep the player's slot order: 0 and 1 the destructors above,
    // 2 TabKeyDown ... 17 CloseStream, then the engine's own hooks.

    // (2) Keyboard focus navigation: the host's slot answers first. The base is the engine's own
    // handler: key codes 1, 2, 13, 14, 15, 18 and 32 move the focus or press the focused button;
    // the answer is whether a focus exists afterwards (or the key was used).
    virtual int TabKeyDown(int key, int modifiers);
    // (3) Runs the pending action queue; the base has no interpreter and runs nothing.
    virtual int DoActions(int flag);

    // ---- Host slots (the concrete player's; the base does nothing) ----
    // (4) Asks the host to redraw what the display marked dirty.
    virtual void CheckUpdate() {}
    // (5) Redraws now.
    virtual void UpdateScreen() {}
    // (6) Starts the frame timer; nonzero on success.
    virtual int StartTimer() { return 1; }
    // (7)
    virtual void StopTimer() {}
    // (8) The destination rectangle in device pixels.
    virtual void ClientRect(SRECT* r) { RectSet(0, 0, 0, 0, r); }
    // (9) Shows (1) or hides (0) the pointer; answers the previous state.
    virtual int ShowMouse(int show);
    // (10) The state of a key (bit 31 down, bit 0 toggled).
    virtual int GetKeyState(int key) {
        (void)key;
        return 0;
    }
    // (11, 12) Begins and ends mouse capture.
    virtual void XSetCapture() {}
    virtual void XReleaseCapture() {}
    // (13) Starts loading a URL into a window, level or variable target.
    virtual void GetURL(const char* url, const char* window, const char* postData, ScriptObject* target,
                        uint16_t flags);
    // (14) A new string with the URL made absolute (the base copies it), or null.
    virtual char* ResolveURL(const char* url);
    // (15) Status text.
    virtual void ShowStatus(const char* text) { (void)text; }
    // (16) Shows the cursor the display's cursor state names.
    virtual void UpdateCursor(int force) { (void)force; }
    // (17) Closes a movie's data stream.
    virtual void CloseStream(ScriptPlayer* movie);

    // ---- The engine's hooks (after slot 17) ----
    // A script moved the root timeline to frame and stopped it: the host stops its movie (action
    // 1025 with 0) and moves it to the frame's time (1027), queued while it collects wired
    // actions, else at once, and keeps the time as the one asked for.
    virtual void RootStopped(int frame);
    // A script plays the root timeline from frame: the host plays its movie at its play rate
    // (1025) and keeps the frame's time as the one asked for.
    virtual void RootPlays(int frame);
    // The host's wired actions a script hands over: whether the host collects them now, the
    // container it collects them in (null: none), and a container of actions performed at once.
    virtual bool CollectingHostActions() { return false; }
    virtual VYAtomContainer HostActionContainer() { return nullptr; }
    virtual void PerformHostActions(VYAtomContainer) {}

    // ---- URL requests ----
    // Queues a copy of r at the tail; the copy takes over r's strings and target reference.
    void AddURLRequest(URLRequest& r);
    // Takes the whole queue: unless discard, each request with a URL and a window or target that
    // the domain rule allows (against level 0's URL) goes to GetURL with the low 16 bits of its
    // flags and passes its target reference on; every other target is released. All is freed.
    void DoURLRequests(int discard);

    // ---- Layers and the display tree ----
    // The timeline of layer N, made (with a level root on the display root at depth N unless
    // withRoot is 0) when absent; null when memory is short. Without keep, a loaded level 0 is
    // first cleared whole (ClearScript) and a found layer with data (or any layer above 0) has its
    // movie cleared. Either way the layer's "$version" is set again.
    ScriptThread* OpenLayer(int layer, int withRoot = 1, int keep = 1);
    // Destroys every layer but level 0 and every asset movie, and clears level 0's movie.
    void FreeLayers();
    ScriptThread* FindLayer(int layer);
    // The movie of level N (every layer is a movie), or null.
    ScriptPlayer* FindMovie(int layer);
    ScriptPlayer* Level0() { return FindMovie(0); }
    // Places a new child under parent at depth (replacing what is there); sprites and loaded
    // movies get a timeline. Null when memory is short.
    SObject* PlaceObject(SObject* parent, int depth, const char* name, int charType);
    void RemoveObject(SObject* obj);
    // Removes every object placed from ch (its drawn area invalidated, no unload handlers), so
    // that ch can be freed.
    void RemoveObjectsOf(const SCharacter* ch);
    // The same for every object placed from an entry of movie's dictionary, before the movie
    // frees them all.
    void RemoveObjectsFrom(const ScriptPlayer* movie);
    ScriptObject* GlobalObject() { return libraryThread ? libraryThread->object : nullptr; }
    // The root of obj's level (the ancestor whose parent is the display root).
    SObject* LevelRoot(SObject* obj);

    // ---- Modes ----
    ScriptModes Modes();
    bool Compat() { return actionContext && actionContext->swf4Compat; }

    // ---- Target paths and names ----
    char* GetTargetPath(ScriptThread* thread, char delimiter);
    const char* LastDelimiter(const char* name);
    ScriptObject* FindScriptObject(ScriptObject* start, const char* path, uint16_t flags);
    ScriptThread* FindTarget(SObject* base, const char* path);
    ScriptThread* FindTargetThread(ScriptThread* base, const char* path);
    // varName receives a new string (the variable part); null when memory is short.
    ScriptThread* ResolveVariable(const char* name, ScriptThread* base, char** varName);
    int GetVariable(ScriptObject* object, const char* name, ScriptAtom& result);
    // The same with the name's hash already computed (StrHashKey(name)), for a caller that reads
    // one name from several objects.
    int GetVariable(ScriptObject* object, const char* name, uint32_t hash, ScriptAtom& result);
    char* CanonicalizeVariableName(ScriptThread* thread, const char* name);
    char* CanonicalizeVariableName2(ScriptThread* thread, const char* name);
    void SetObjectProto(ScriptObject* object, const char* className);
    void PurgeWithList(const unsigned char* ip);
    // Splits a path at LastDelimiter: target receives a new string with the target part (null
    // when there is none; "/" for a path that starts with its only '/'), var the variable name.
    // 0 when memory is short.
    int SplitPath(const char* path, char** target, const char** var);

    // ---- Conversions ----
    int ToPrimitive(ScriptAtom& v, ScriptAtom& out);
    double ToNumber(ScriptAtom& v, int strictNumeric);
    int32_t ToInt(ScriptAtom& v);
    int ToBoolean(ScriptAtom& v);
    char* ToString(ScriptAtom& v);
    int ToObject(ScriptAtom& v, ScriptAtom& out);
    ScriptObject* ToObject(ScriptAtom& v);
    int IsEqual(ScriptAtom& a, ScriptAtom& b);
    int IsLessThan(ScriptAtom& a, ScriptAtom& b);
    char* Pop();
    double PopNum();

    // ---- Calls and variables ----
    int DoCallFunction(ScriptObject* obj, ScriptThread* thread, const char* name, int numArgs, int isConstructor);
    // chain has room for kVYScopeChainRoom entries; returns the count (the list is null-ended).
    int GetScopeChain(ScriptThread* thread, ScriptObject** chain);
    int GetVariable(ScriptThread* thread, const char* path, ScriptAtom& value, ScriptAtom& where);
    char* GetVariable(ScriptThread* thread, const char* path);
    void SetVariable(ScriptThread* thread, const char* path, ScriptAtom& value, int refreshFocused);
    void SetVariable(ScriptThread* thread, const char* path, const char* value, int refreshFocused);

    // ---- Movies, frames and running ----
    // Takes the next asset layer number N, asks for the URL into "_levelN" and returns N.
    int LoadAssets(const char* url);
    // The asset movie of layer N, made (assets only, at the head of the asset list) when absent.
    ScriptPlayer* OpenAssetPlayer(int layer);
    ScriptPlayer* FindAssetPlayer(int layer);
    // The asset movie loaded from url (resolved first), URLs compared without case; or null.
    ScriptPlayer* FindAssetPlayer(const char* url);
    // Seeks level 0; outside actions runs them and asks for an update.
    int GotoFrame(int frame);
    // The timeline and frame index named by spec (a number, a label, or a target path and either
    // after its last delimiter), or null when the target is missing or the index is negative.
    ScriptThread* ResolveFrameNum(const char* spec, ScriptThread* base, int* frame);
    // Queues every DoAction of the frame, runs the actions and redraws; 0 when the frame's data is
    // not there.
    int CallFrame(ScriptThread* thread, int frame);
    void Run();
    void Suspend();
    // Empties every movie: the layers above 0 go, level 0 is cleared, the view is reset.
    void ClearScript();
    void FreeBuffer();
    // Sets the script-aborted flag once the outermost run has gone on for more than 15,000
    // GetTime units (unless a library is being built).
    void CheckScriptStuck();
    // A collection when 60,000 GetTime units have passed since the last one or the object table
    // holds more than the threshold; the threshold then becomes 5/4 of the objects left.
    void GC();
    // Sets the text of the fields bound to each changed variable (the focused one only after a
    // member assignment) and empties the changed-variable table (UpdateEditTextFields), then
    // scrolls the focused field to its caret.
    void UpdateEditText();
    void UpdateEditTextFields();

    // ---- Buttons, keyboard focus and tab order ----
    // Appends the tab stops below parent (visible buttons and editable edit texts, children lowest
    // depth first, each subtree before the next child); the number found.
    int NumButtons(SObject* parent);
    void RemoveAllButtons();
    // Appends obj to the tab stops (dropped when the array cannot grow).
    void AddButton(SObject* obj);
    // xmin / 3 + ymin x 2, saturated to 32 bits (bounds far out would overflow).
    static int CalcButtonWeight(const SRECT* r) {
        const int64_t w = int64_t{r->xmin} / 3 + int64_t{r->ymin} * 2;
        return static_cast<int>(w > INT32_MAX ? INT32_MAX : w < INT32_MIN ? INT32_MIN : w);
    }
    // The tab stops with their bounds and weights, ascending weight, equal weights in collection
    // order (tabMapCount entries; delete[] by the caller); null when there are none.
    ButtonWeight* BuildButtonTabMap();
    static void ButtonSort(ButtonWeight* map, int count);
    void ButtonTab(int backward);
    void ButtonOrdering(SButton* current, ButtonOrder* order);
    static int IsButtonAligned(const SRECT* r, int dir, const SRECT* c);
    static SObject* ButtonCloser(const SRECT* r, SObject* a, const SRECT* ra, SObject* b, const SRECT* rb);
    SObject* ButtonChoose(SObject* current, const SRECT* r, int dir, SObject* candidate, const SRECT* c, SObject* best,
                          const SRECT* b);
    void ButtonGoDirection(int dir);
    int ButtonFind(const SButton* wanted, SButton* found);
    void ButtonFocusSet(SObject* obj);
    void ButtonFocusRemove(SObject* obj);
    void ButtonEnter();
    // The keyboard form of button tracking (state 0 over, 1 down).
    void DoButton(SObject* obj, int state, int redraw);
    static SObject* FindFirstButton(SObject* obj);
    // Takes the keyboard from the focused edit text (cursor off, selection cleared, redrawn).
    void LoseEditFocus();
    // obj is in the display tree (a walk from the root: obj may be a freed object's address).
    bool Attached(const SObject* obj);
    // Drops every input reference (focus, saved focus, neighbours, tab stops, edit focus, drag,
    // the display's tracked button) to removed or an object below it.
    void ForgetObject(SObject* removed);

    // ---- Mouse, keys, drag and capture (points in device twips) ----
    void MouseDown(SPOINT* p);
    void MouseMove(SPOINT* p, int down);
    void MouseUp(SPOINT* p);
    // Mouse tracking of buttons and edit texts; whether p lies inside the display.
    int DoButton(SPOINT* p, int down, int redraw);
    int KeyDown(const KeyEvent& e);
    int KeyUp(const KeyEvent& e);
    // Button key conditions, the host's and the engine's navigation, then the focused edit text
    // with its variable; 1 when the key was used.
    int HandleKeyDown(int key, int modifiers);
    void HandleKeyUp(int, int) {}
    int IsSelecting();
    void CancelCapture(int reset);
    // Moves the dragged object after the pointer; UpdateDropTarget finds what it is over.
    void UpdateDragObject(SPOINT* p);
    void UpdateDropTarget();
    // Starts dragging the object of thread (bounds in twips, or null: unconstrained).
    void StartDrag(ScriptThread* thread, int lockCenter, const SRECT* bounds);
    void EndDrag();
    void BlinkCursor();
    // One step of playback: the frames due (paced by the first live stream, else by the frame
    // timer when wait is set), then the URL requests, the collector, the edit texts, the pointer
    // re-tracked and the screen; automatic quality follows the time the step took.
    void DoPlay(int wait);
    // Every timeline of the display (the tree's order: each object's before its children's).
    void Timelines(std::vector<ScriptThread*>& out);
    // Takes and releases the mouse capture through the host.
    void SetCapture();
    void ReleaseCapture();

    // ---- Camera and quality ----
    void SetCamera(int update);
    void Home();
    void Zoom100();
    void Zoom(SPOINT size, SPOINT centre);
    void Zoom(const SRECT* r);
    void ZoomF(long factor, const SPOINT* centre);
    void Zoom(int percent);
    long ZoomScale(long x) { return x; }
    void Pan(long dx, long dy, int mode);
    void SetZoomRect(long left, long top, long right, long bottom);
    const char* GetQualityStr();
    void SetQualityStr(const char* name);
    // The camera matrix the display is given: the source rectangle fitted into the client
    // rectangle.
    void CameraMatrix(MATRIX* m);

    // ---- Properties (the 22 of a movie clip, by index) ----
    // The index of "_name" (letters compared without case), or -1.
    int GetPropertyFromName(const char* name);
    // 1 and result filled; 0 for a null timeline, and undefined and 0 for an index of 22 or more.
    int GetPropertyAtom(ScriptThread* thread, int index, ScriptAtom& result);
    // Nothing for a null timeline, NaN or an index without a setter.
    void SetProperty(ScriptThread* thread, int index, double value);
    // From any value: _name and _quality by their strings, _target, _droptarget and _url ignored,
    // the others through ToNumber (NaN changes nothing).
    void SetPropertyAtom(ScriptThread* thread, int index, ScriptAtom& value);
    void SetPropertyStr(ScriptThread* thread, int index, const char* value);
    // ToString of the property (the caller's, FreeStr), or null when it cannot be read.
    char* GetPropertyStr(ScriptThread* thread, int index);

    // ---- Coordinates ----
    // p through the matrices of o and its ancestors up to the display root, then the camera when
    // asked; GlobalToLocalPt the inverse.
    void LocalToGlobalPt(SObject* o, SPOINT* p, int withCamera);
    void GlobalToLocalPt(SObject* o, SPOINT* p, int withCamera);
    // o's bounding box with o's matrix replaced by that product (restored after).
    void LocalToGlobalBoundingBox(SObject* o, SRECT* r, int withCamera);

    // ---- Sprite operations of scripts ----
    // Duplicates target under its parent at depth (nothing for null or a level root).
    void CloneSprite(ScriptThread* target, const char* name, int depth);
    // Removes a sprite (with replace: leaves an empty one); a level's root clears the level.
    void RemoveSprite(ScriptThread* target, int replace);
    // Layer 0 clears everything; another layer is unlinked and destroyed.
    void ClearLayer(int layer);
    // Replaces the sprite by a new empty movie timeline (to receive a loaded movie): the new
    // timeline, or null.
    ScriptPlayer* OpenSprite(ScriptThread* target);

    // Places, moves and removes through the display (the player's own tree when no display is
    // attached).
    SObject* DisplayPlace(SObject* parent, const FlashPlaceInfo& info);
    void DisplayMove(SObject* parent, const FlashPlaceInfo& info);
    void DisplayRemove(SObject* parent, int depth);
    // obj's bounding box in its parent's twips, through the display (empty: nothing drawn).
    void BoundingBox(SObject* obj, SRECT* out);
    // The objects at the two depths trade places, through the display.
    void DisplaySwap(SObject* parent1, int depth1, SObject* parent2, int depth2);

    // ---- The player's own tree (what a display without a list of its own places in) ----
    // A placement at a depth holding an object kept by a hold keeps that object when the two
    // agree in character and transform.
    SObject* TreePlace(SObject* parent, const FlashPlaceInfo& info, int* kept = nullptr);
    void TreeMove(SObject* parent, const FlashPlaceInfo& info);
    void TreeRemove(SObject* parent, int depth);
    // The object at depth1 under parent1 goes to depth2 under parent2 and the one there, if any,
    // to depth1 under parent1.
    void TreeSwap(SObject* parent1, int depth1, SObject* parent2, int depth2);
    // The character bounds through the matrices of obj and its descendants.
    void TreeBoundingBox(SObject* obj, SRECT* out);
    static SObject* ChildAt(SObject* parent, int depth);
    // ChildAt, walking on from the last child found when it is under the same parent and at a
    // lower depth (timelines place and move in depth order).
    SObject* FindChild(SObject* parent, int depth);

    // ---- Fields ----
    SObject displayRoot;
    FlashDisplay* display = nullptr;  // the display list's seam; not owned
    ActionList actionList;  // the display's queue of action blocks
    ScriptThread* assetPlayers = nullptr;  // asset movies, newest first
    int32_t nextAssetLayer = 0;
    int32_t quality = 2;
    int32_t autoQuality = 0;
    int32_t framesSinceQualityChange = 1000;
    int32_t bestQuality = 0;
    int32_t scaleMode = 0;
    SRECT zoomRect{kVYRectEmpty, 0, 0, 0};
    int32_t scriptAborted = 0;
    int32_t loadingLibrary = 0;
    // Set while the global object is built: CheckScriptStuck does nothing meanwhile.
    int32_t suppressStuckCheck = 0;
    int32_t actionDepth = 0;
    int32_t nextFrameTime = 0;
    int32_t loaded = 0;
    int32_t started = 0;
    int32_t running = 0;
    int32_t actionStartTime = 0;
    uint16_t actionCounter = 0;  // actions run; each wrap checks for a stuck script
    double createdTimer = 0;     // FlashGetTimer when the player was made (GetTime actions)
    int32_t lastCollectTime = 0;
    int32_t collectThreshold = 0;
    // Each action the interpreter runs (null: not reported).
    void (*actionTrace)(void* data, const ActionTrace& action) = nullptr;
    void* actionTraceData = nullptr;
    ScriptThread* layers = nullptr;  // level 0 first, the others behind it
    ScriptThread* libraryThread = nullptr;
    ScriptStack stack;
    ActionContext* actionContext = nullptr;
    int32_t strict = 0;
    ScriptObjectTable objectTable{127};
    FlashHashTable changedVariables{127};  // ScriptVariable* of timeline objects to refresh
    EditTextTable editTexts;
    int32_t updateAfterEvent = 0;
    int32_t nativeDepth = 0;  // natives running inside one another
    // Keyboard focus: the edit text with the keyboard, the focus (a button or edit text) and the
    // focus rectangle the display shows.
    SObject* focusedEdit = nullptr;
    SButton focus;
    SButton savedFocus;
    ButtonOrder buttonOrder;
    SObject** tabStops = nullptr;
    int32_t tabStopCount = 0;
    int32_t tabStopCapacity = 0;
    int32_t tabMapCount = 0;
    // Fixed-size records of the button paths (kVYButtonChunkBytes each).
    ChunkAllocBase chunkAlloc;
    uint8_t keyFlags = 0;
    int32_t engineTabCalls = 0;  // runs of the engine's TabKeyDown (tells the host's answer apart)
    int32_t cursorVisible = 0;
    SRECT focusRect{kVYRectEmpty, 0, 0, 0};
    int32_t focusRectEnabled = 1;
    int32_t soundBufferTime = 5;  // seconds
    CSoundMix* soundMix = nullptr;  // the mixer, set by whoever owns it
    int32_t timelineMoved = 0;      // a script moved the main timeline this idle
    SoundXform soundXform;          // last of every sound's transform chain
    SPOINT mouse{0, 0};           // the pointer in global twips
    int32_t mouseState = -1;      // 1 down, 0 up, -1 outside the display or not known
    // The button state of the previous pointer DoButton (the host player writes it too).
    int32_t mouseWasDown = 0;
    int32_t captured = 0;  // the mouse is captured
    // The button the host gave the focus to, and the word kept with it; both cleared when the
    // host takes the focus away.
    SObject* hostFocus = nullptr;
    int32_t hostFocusWord = 0;
    SObject* dragObject = nullptr;
    SPOINT dragAnchor{0, 0};
    int32_t panning = 0;
    SPOINT panAnchor{0, 0};
    int32_t lastKeyCode = -1;
    int32_t lastKeyChar = -1;
    SObject* lastChild = nullptr;  // FindChild's last find; cleared by every removal
    uint32_t removals = 0;         // objects removed so far
    // Every movie made for this player (ScriptPlayer links itself in and out), newest first: the
    // movies whose name tables and import aliases may point to another movie's entries.
    ScriptPlayer* movies = nullptr;
    // Automatic quality's counters (never reset).
    int32_t slowFrames = 0;
    int32_t fastFrames = 0;
    int32_t countedFrames = 0;
    URLRequest* firstURLRequest = nullptr;  // the queue of URL requests
    URLRequest* lastURLRequest = nullptr;
    // Property names (without their leading underscore, letters compared without case) to their
    // index, 0-21.
    VarHashTable propertyNames{15};

private:
    // Enters the 22 property names in propertyNames.
    void InitPropertyNames();
    void InitGlobalObject();
    int CallMethod(ScriptObject* obj, const char* name, ScriptAtom& result);
};

// Sets movie's "$version" to kVYPlayerVersion (nothing for a null movie or one without its object).
void SetVersionVariable(SPlayer* player, ScriptPlayer* movie);

// Pushes the names of obj's enumerable slots, then those of its prototypes (repeated names
// pushed again). A prototype walk stops after 256 links or at an object met before.
void EnumerateVariables(SPlayer* player, ScriptObject* obj);
// Drops the canonical names of the slots of obj's and its descendants' timeline objects, and
// their cached target paths.
void FreeTargetCache(SObject* obj);
// Re-registers the variable name of every edit text of obj's subtree, children first.
void RenameTextFields(SObject* obj);
// Marks from the timeline objects of d's subtree, children before their parent, d's own last
// (a root of every collection).
void GCMark(SObject* d);

// The player of the headless tool and the tests: no display output; it counts DoActions calls
// and keeps the pointer's shown state.
class HeadlessPlayer : public SPlayer {
public:
    // Logs the call and the queued blocks, then runs them.
    int DoActions(int flag) override;
    int ShowMouse(int show) override;
    void CheckUpdate() override;
    void UpdateScreen() override;
    int StartTimer() override;
    void StopTimer() override;
    void ClientRect(SRECT* r) override { *r = client; }
    // The key table (keyStates[key & 255]).
    int GetKeyState(int key) override { return keyStates[key & 0xFF]; }
    void XSetCapture() override { Log("XSetCapture"); }
    void XReleaseCapture() override { Log("XReleaseCapture"); }
    void UpdateCursor(int force) override;
    // Logged as "ShowStatus TEXT".
    void ShowStatus(const char* text) override;
    // url made absolute by the host's URL resolution against level 0's URL (a copy of url when
    // level 0 has no URL or url does not parse); null for a null url or without memory.
    char* ResolveURL(const char* url) override;
    // With hostTabSlot set the host's slot answers hostTabAnswer (logged) without the engine.
    int TabKeyDown(int key, int modifiers) override;
    void GetURL(const char* url, const char* window, const char* postData, ScriptObject* target,
                uint16_t flags) override;
    // Appends a line to the log when logging.
    void Log(const char* text);

    int doActionsCalls = 0;
    int mouseShown = 1;
    int32_t keyStates[256] = {};
    int32_t hostTabSlot = 0;
    int32_t hostTabAnswer = 0;
    SRECT client{0, 550, 0, 400};
    // The calls of the player and its display, in order, one line each (null: not kept).
    void (*logSink)(void* data, const char* line) = nullptr;
    void* logData = nullptr;
    // Each queued block DoActions takes (null: not kept).
    void (*actionSink)(void* data, const ActionEntry& entry) = nullptr;

    // The host's side of the root notifications: each host action is logged as
    // "HostAction CODE PARAM collected" or "... performed".
    void RootStopped(int frame) override;
    void RootPlays(int frame) override;
    // Wired actions: collected (while collecting is set) in hostActions, made when first asked
    // for; performed ones logged as "HostActions performed N" (N bytes) and kept in performed.
    ~HeadlessPlayer() override;
    bool CollectingHostActions() override { return collecting != 0; }
    VYAtomContainer HostActionContainer() override;
    void PerformHostActions(VYAtomContainer actions) override;
    VYAtomContainer hostActions = nullptr;  // owned
    std::vector<std::vector<uint8_t>> performed;
    // The host movie's time of a root frame.
    int32_t FrameNumToMovieTime(int frame) const { return frame * hostFrameTime; }
    int32_t collecting = 0;        // the host collects wired actions (its idle and event processing)
    int32_t hostFrameTime = 100;   // host time units a frame
    int32_t hostPlayRate = 0x10000;  // the rate the host last gave (16.16)
    int32_t requestedTime = -1;    // the movie time a script asked for
    // The host actions appended while collecting, as (code, parameter).
    std::vector<std::pair<int, int32_t>> collected;

private:
    void HostAction(int code, int32_t parameter);
};

}  // namespace flash
