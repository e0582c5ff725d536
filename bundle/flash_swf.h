// What the bundle offers its tools of the Flash readers: a SWF file's header and tags with the
// records the reader decodes for them, and a DefineSound decoded through the decompressors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/types.h"

struct VistrelSwfTag {
    long offset = 0;       // of the tag's header in the (uncompressed) file
    int code = 0;
    std::string name;      // the tag's name, or "Unknown"
    long length = 0;       // of its data
    bool longForm = false;
    // The records read from the tag, in the order read: a name and the value as JSON (a number, a
    // string, an array or an object).
    std::vector<std::pair<std::string, std::string>> records;
};

struct VistrelSwfReport {
    std::string signature;  // "FWS" (read) or "CWS" (compressed: the header's first 8 bytes only)
    int version = 0;
    long fileLength = 0;    // the header's own figure
    long size = 0;          // bytes present
    int32_t frame[4] = {0, 0, 0, 0};  // xmin, xmax, ymin, ymax in twips
    uint32_t frameRate = 0; // 8.8 fixed point
    int frameCount = 0;
    std::vector<VistrelSwfTag> tags;
    bool truncated = false; // the tags ran past the data (or the file's length) before an End tag
};

// kErrCodecBadData (-8969) with *why for data that is no SWF movie, or a compressed one (its header
// is filled as far as read).
VYStatus VistrelSwfRead(const uint8_t* bytes, size_t size, VistrelSwfReport* report, std::string* why);

struct VistrelSwfSound {
    int rate = 0;       // Hz
    int channels = 0;
    int bits = 0;       // 8 (unsigned) or 16 (signed, host order)
    long frames = 0;
    std::vector<uint8_t> pcm;
};

// The DefineSound of the given id decoded at its own rate, size and channels. kErrParam when there
// is no such sound, kErrCodecBadData for a coding without a decompressor.
VYStatus VistrelSwfDecodeSound(const uint8_t* bytes, size_t size, int id, VistrelSwfSound* sound, std::string* why);

struct VistrelSwfBitmap {
    int format = 0;  // 3: 8-bit indices; 4: 16-bit 555, big-endian; 5: 32-bit A, R, G, B
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    int transparent = 0;
    std::vector<uint8_t> pixels;  // height x rowBytes
    std::vector<uint32_t> colors; // formats 0-3: blue << 24 | green << 16 | red << 8 | alpha
};

// The bitmap character of the given id decoded by the engine's bitmap reader (the movie's tags run
// on the headless player first). kErrParam when there is no such bitmap, kErrCodecBadData when it
// decodes to no pixels.
VYStatus VistrelSwfDecodeBitmap(const uint8_t* bytes, size_t size, int id, VistrelSwfBitmap* bitmap,
                                std::string* why);

// The shape character of the given id as the engine's shape reader gives it under the identity
// matrix, one line each: "fill I solid R G B A" (premultiplied; a missing bitmap is the opaque red
// solid), "fill I gradient TYPE A B C D TX TY N RATIO:RRGGBBAA ...", "fill I bitmap TYPE A B C D TX
// TY", each with " transparent" when so marked; "line I WIDTH R G B A"; then the records: "move X Y",
// "style FILL0 FILL1 LINE", "newstyles" (the new tables follow), "line AX AY CX CY BX BY", "curve AX
// AY CX CY BX BY", "end". kErrParam when there is no such shape.
VYStatus VistrelSwfReadShape(const uint8_t* bytes, size_t size, int id, std::vector<std::string>* lines,
                             std::string* why);

// The movie played on the headless player (with the recording display) from its first frame, its
// event and stream sounds mixed by the engine's mixer into a hand-stepped virtual device (through
// its sound output component) a buffer of 2048 frames at a time: while a stream plays the timeline goes to the frame the stream has
// reached, otherwise one frame each frame delay of the device's time. What the device played:
// 44.1 kHz stereo floats, interleaved, for `seconds` (or, with seconds <= 0, until the movie's
// last frame has played and no sound is left, ten minutes at most). kErrCodecBadData with *why for
// data that is no SWF movie.
VYStatus VistrelSwfMixSound(const uint8_t* bytes, size_t size, double seconds, std::vector<float>* out,
                            std::string* why);

struct VistrelSwfVariable {
    std::string path;
    bool found = false;
    std::string kind;  // "number", "boolean", "string", "object", "movieclip", "null", "undefined"
    std::string text;  // the value as the player converts it to a string
};
// The values of variable paths as the player reads them from level 0's frame actions after
// start-up (no frame of the movie has run yet). kErrCodecBadData with *why for data that is no
// SWF movie.
VYStatus VistrelSwfGetVariables(const uint8_t* bytes, size_t size, const std::vector<std::string>& paths,
                                std::vector<VistrelSwfVariable>* values, std::string* why);

struct VistrelSwfFrameStep {
    int frame = -1;        // the timeline's frame after the step
    bool labelled = false; // a FrameLabel ran in this step
    std::string label;
    std::vector<std::pair<long, long>> actions;  // the DoAction blocks queued: start and end offsets
    std::vector<std::string> calls;              // the display's and the player's calls, in order
    // With VistrelSwfPlay::urls: the URL requests the engine handed its host after the step
    // ("url URL window W post P flags 0xF target T", - for none) and the host notifications of the
    // root timeline the headless player recorded ("host CODE PARAM collected|performed").
    std::vector<std::string> urls;
};

struct VistrelSwfPlay {
    // Set by the caller: report every action the scripts run in trace.
    bool traceActions = false;
    // Set by the caller: hand the URL requests to the host after each step (as the player's
    // frame step does) and report them and the root notifications in each step's urls.
    bool urls = false;
    // "TIMELINE OFFSET CODE NAME OPERANDS depth N" per action run: the block's timeline (dot
    // path), the record's offset in its timeline's data, the code in hexadecimal and its name (?
    // for none), the operand bytes in hexadecimal (- for none), the stack depth after it.
    std::vector<std::string> trace;
    std::vector<std::pair<long, int>> pushes;  // bytes present and frames loaded after each push
    int errorState = 0;
    // Frame 0 is built by the level-0 start during the load; the steps after it follow.
    std::vector<VistrelSwfFrameStep> frames;
    std::vector<VistrelSwfVariable> variables;  // read after the last frame
};

// The movie pushed into a headless player's level 0 in pieces of `feed` bytes (each followed by the
// level-0 start check, as the media handler feeds it), then every frame stepped once, with the
// recording display. kErrCodecBadData with *why when the load ends in an error state.
VYStatus VistrelSwfPlayFrames(const uint8_t* bytes, size_t size, long feed, const std::vector<std::string>& paths,
                              VistrelSwfPlay* play, std::string* why);

// One member of the player's global object (the class library's definitions): its name, typeof,
// slot flags (1 hidden, 2 undeletable, 4 read-only), and for an object or function its own members
// and those of its prototype ("prototype.NAME"), each as "NAME TYPE FLAGS".
struct VistrelSwfLibraryMember {
    std::string name;
    std::string type;
    int flags = 0;
    std::vector<std::string> members;
};

// The global object of a new headless player: the class library the player loaded at its start
// (needs VistrelInitialize for the decompressor; without it only "ASnative", "NaN", "Infinity").
std::vector<VistrelSwfLibraryMember> VistrelSwfLibraryMembers();

// The state a new headless player starts from: its timelines (the layer list, level 0 first, then
// the library timeline, which is in no list) with their layer numbers and "$version", and the
// values the player is constructed with.
struct VistrelSwfTimeline {
    std::string kind;  // "level" or "library"
    int layer = 0;
    std::string version;  // the timeline's "$version" ("" when it has none)
    bool onDisplay = false;  // its root object is a child of the display root
};
struct VistrelSwfPlayerStart {
    std::vector<VistrelSwfTimeline> timelines;
    int assetMovies = 0;
    // Name and value, in the player's field order.
    std::vector<std::pair<std::string, double>> values;
};
VistrelSwfPlayerStart VistrelSwfPlayerStartState();

struct VistrelSwfDisplayFrame {
    int frame = -1;
    // The recording display's tree of the main timeline, one line per object (depth order,
    // children indented under their parent): depth, character id and kind, instance name, matrix,
    // colour transform, ratio, clip depth and clip events.
    std::vector<std::string> objects;
};

struct VistrelSwfDisplay {
    std::vector<VistrelSwfDisplayFrame> frames;
    // One line per dictionary entry, by id: id, kind, defining tag code, bounds and export name.
    std::vector<std::string> dictionary;
};

// The movie loaded whole into a headless player with the recording display; then the display's
// tree after each frame (frame < 0), or after only the given frame, reached by a seek; and with
// withDictionary the dictionary after the last frame shown. kErrCodecBadData with *why when the
// movie cannot be loaded, kErrParam when the frame is past the movie's last.
VYStatus VistrelSwfShowDisplay(const uint8_t* bytes, size_t size, int frame, bool withDictionary,
                               VistrelSwfDisplay* out, std::string* why);

// One picture of a movie drawn through the display list (flash/display/display_list.h).
struct VistrelSwfPicture {
    int frame = -1;
    int width = 0, height = 0;
    const UInt8* argb = nullptr;  // width x height A, R, G, B pixels, rows of width x 4 bytes
    std::vector<int> rectangles;  // the update's repainted rectangles: x0, y0, x1, y1 in pixels
    std::vector<std::string> clicks;  // what the frame's clicks did (see VistrelSwfDrawFrames)
    // With fields asked: each edit-text field of the frame (by depth, subtrees in order) as
    // "field NAME depth D scroll S maxscroll M", then its lines, "  line I start S length L ascent A
    // descent D leading G xend X" (layout units: device pixels, or twips for outline fields).
    std::vector<std::string> fields;
    // With keys given: the script's lines, each as "> LINE" and what the field made of it (see
    // VistrelSwfDrawOptions::keys).
    std::vector<std::string> keys;
};

// What VistrelSwfDrawFrames does besides drawing: variables set (NAME, TEXT) on level 0 before the
// first frame is stepped, and the fields listed with each picture.
struct VistrelSwfDrawOptions {
    std::vector<std::pair<std::string, std::string>> sets;
    bool fields = false;
    // A script run once, after the first picture, on the engine's hand clock: "click X,Y" (a press
    // at a stage pixel; the edit-text field under it takes this and the following lines), "drag
    // X,Y", "release X,Y", "key NAME [shift] [control] [command]" (NAME left, right, home, end,
    // insert, delete, clear, backspace, cut, copy, paste, selectall, enter, up, down, pageup,
    // pagedown, or one character), "type TEXT" (a key a byte), "paste TEXT" (TEXT put on the host
    // scrap, then the paste key) and "wait MS"; blank lines and lines from "#" are skipped. After
    // each line: "  text TEXT" (GetBuffer, the HTML of HTML fields; "\n", "\r" and "\\" for line
    // feed, carriage return and backslash), "  selection A C scroll V hscroll H" and
    // "  link URL WINDOW 0xFLAGS" for each URL a link pressed; "  no field" while none was clicked.
    // kErrParam with *why naming the line for a line that is none of these.
    std::vector<std::string> keys;
};

// A press and release at a stage pixel (of the pictures) after a frame was drawn.
struct VistrelSwfClick {
    int x = 0, y = 0;
    int frame = 0;
};

// The movie loaded whole into a headless player with the display list in place of the recording
// display, on a stage of its frame rectangle at `scale` pixels a twentieth of twips (the pixel
// size rounded up, 1..4096 each way) drawn at factor 1, 2 or 4 sub-pixels a pixel; then after each
// frame (frame < 0; the frame's queued blocks run first), or after only the given frame, reached by
// a seek, the list's update and `sink` called with the picture. Shapes draw only once a builder
// for their kind is installed (flash/display/character_edges.h); until then a frame shows its
// background. kErrCodecBadData with *why when the movie cannot be loaded, kErrParam when the frame
// is past the movie's last or the stage is out of range, kErrMemFull when no world could be made;
// a status from the sink stops the walk and is answered.
// With clicks: after a frame is drawn, each click of that frame moves the pointer over its pixel,
// presses and releases it (the display list's SetButton, up then down then up) and runs the
// blocks it queued; the picture's clicks get "click X,Y button DEPTH" (the button under the pixel,
// by its depth, or "click X,Y nothing"), then "  transition T" for each button transition code
// (0-8) in order and "  block START END" (offsets in the movie) for each block queued.
VYStatus VistrelSwfDrawFrames(const uint8_t* bytes, size_t size, int frame, int factor, double scale,
                              const std::function<VYStatus(const VistrelSwfPicture&)>& sink, std::string* why,
                              const std::vector<VistrelSwfClick>& clicks = {},
                              const VistrelSwfDrawOptions& options = {});

// The movie loaded whole (every frame run, so that every definition is in the dictionary), then each
// shape, morph shape (at `ratio`, 0..65535), static text and button (its up state) of the
// dictionary, by id, placed alone on a display list whose world is fitted to its bounds at `scale`
// pixels a twentieth of twips (the size rounded up, 1..4096 each way) and drawn at factor 1, 2 or
// 4; `sink` gets the picture and the character's line: "char ID KIND bounds XMIN XMAX YMIN YMAX
// edges N colours N strokes N allocFailed 0|1" (KIND shape, morph, text or button; edges and
// colours of one build under the world's camera, strokes the edges its lines made). A character
// without bounds, or too large for a world, gets its line with "bounds empty" or "too large" and no
// picture (argb null). Errors as VistrelSwfDrawFrames's.
VYStatus VistrelSwfDrawCharacters(const uint8_t* bytes, size_t size, int factor, double scale, int ratio,
                                  const std::function<VYStatus(const VistrelSwfPicture&, const std::string&)>& sink,
                                  std::string* why);

// The same frames drawn through the host player's screen: the movie on the Flash media handler's
// player with the display list, its port a cleared 32-bit world of the stage clipped to itself;
// each frame's update rendered into the player's offscreen and copied to the port, whose pixels
// are the picture (no rectangles).
VYStatus VistrelSwfDrawHostFrames(const uint8_t* bytes, size_t size, int frame, int factor, double scale,
                                  const std::function<VYStatus(const VistrelSwfPicture&)>& sink, std::string* why);

// The movie loaded whole into a headless player with the recording display (whose hit rectangles
// are the objects' bounds on the stage, in twips, and whose device rectangle is the movie's
// frame), then the event script replayed through the player's mouse and key entries: one line per
// event, "down X Y", "move X Y", "up X Y" (stage twips), "key CODE CHAR [MODS]" (KeyDown, then
// HandleKeyDown with the modifier bits), "keyup CODE CHAR", or "frame" (one DoPlay step). Blank
// lines and lines starting with '#' are skipped. After each event *out gets the event, then
// "  focus F", "  edit F", "  tracked F" (an object as its timeline's dot path and depth, or none),
// "  cursor N", "  mouse N" and, per path, "  PATH KIND TEXT" or "  PATH not found".
// kErrCodecBadData for data that is no SWF movie, kErrParam with *why naming the line for an
// event that does not read.
VYStatus VistrelSwfPlayEvents(const uint8_t* bytes, size_t size, const std::vector<std::string>& events,
                              const std::vector<std::string>& paths, std::vector<std::string>* out, std::string* why);
