/*
 * Runs the swf command, which turns one Flash movie into text, WAVE files, raw pixels or PNGs.
 * runSwf first checks which options may go together, then loads the movie and enters a chain of
 * mode blocks, each ending in a return; the header and tag report is what remains when no mode was
 * asked for. A block hands the movie's bytes to one VistrelSwf call and prints what it fills in,
 * except the PNG modes, which receive their pictures through callbacks. Sound ends in WriteWav or
 * WriteMixWav, which build the file in memory with PutLE and write it in one call.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/flash_swf.h"
#include "host/core/status.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"
#include "tools/tool_output.h"

namespace {
// This table is more than help text: runSwf walks its options to enforce the modes that exclude
// others. An option added here is refused with --png, --bitmap and --shape until those checks name
// it, while the other modes list their conflicts one by one and must be extended by hand. The
// trailing true on get, set and click goes with the options that are read as a list through
// args.Values.
const ToolSyntax kSyntax{
    "swf",
    {"FILE.swf [--tags] [--json]", "FILE.swf --sound ID --wav OUT", "FILE.swf --wav OUT [--duration S] [--float]",
     "FILE.swf --get PATH [--get PATH ...]",
     "FILE.swf --frames [--feed N] [--trace-actions] [--urls] [--get PATH ...]", "FILE.swf --display [--frame N] [--dictionary]",
     "FILE.swf --bitmap ID --out PATH", "FILE.swf --shape ID",
     "FILE.swf --events FILE [--get PATH ...]",
     "FILE.swf --png DIR [--frame N] [--quality low|medium|high] [--scale S] [--dirty | --draw] [--click X,Y@FRAME ...] "
     "[--set NAME=TEXT ...] [--fields] [--keys SCRIPT]",
     "FILE.swf --characters --png DIR [--quality low|medium|high] [--ratio R] [--scale S]"},
    "print a SWF movie's header and tags, decode one of its sounds to a WAVE file, print variables, play "
    "its frames or draw them into PNGs",
    {
        {"tags", nullptr, "one line per tag (offset, code, name, data length, long header or not) with the records "
                          "the reader decodes for it"},
        {"json", nullptr, "the same as one JSON object, with a \"player\" block: the class library's members (name, "
                          "typeof, flags 1 hidden 2 undeletable 4 read-only, own and prototype members), a new player's "
                          "timelines (\"timelines\": kind level or library, layer number, $version, on the display), "
                          "its asset movies and its construction values (\"values\")"},
        {"get", "PATH", "a variable path (a.b.x, /a/b:x, _level0:$version) read after start-up: one line each, "
                        "the path, the value's kind and its text, or the path and \"not found\"", true},
        {"frames", nullptr, "load the movie in pieces into the headless player and step every frame once: a line "
                            "\"push BYTES loaded N\" after each piece (frames loaded: the last complete frame, "
                            "16000 once the whole movie is there), then for each frame \"frame N\" (with "
                            "\"label NAME\" when a FrameLabel ran), its DoAction blocks queued (\"action START "
                            "END\", offsets in the file) and the display and player calls it made (\"call ...\"); "
                            "frame 0 is built by the player's start during the load"},
        {"feed", "N", "the piece size of --frames (2048 by default, as the media handler feeds)"},
        {"urls", nullptr, "with --frames: after each frame the URL requests are handed to the host, as the "
                          "player's frame step does; each frame lists those handed (\"url URL window W post P flags "
                          "0xF target T\", - for none) and the root timeline's host notifications (\"host CODE "
                          "PARAM collected|performed\")"},
        {"trace-actions", nullptr, "with --frames: every action the scripts run, to standard error, one line "
                                   "each: the timeline (dot path), the record's offset in its timeline's data, the "
                                   "code in hexadecimal and its name, the operand bytes in hexadecimal (- for "
                                   "none) and \"depth N\", the stack depth after it"},
        {"display", nullptr, "load the movie whole and print, after each frame, \"frame N\" and the display's "
                             "objects of the main timeline by depth (children indented under their parent): "
                             "\"depth D char ID kind K name NAME matrix A B C D TX TY cxform RM GM BM AM RA GA BA AA "
                             "ratio R clip C events 0xE\" (name - when it has none; colour multipliers in 1/256)"},
        {"frame", "N", "with --display or --png: only frame N, reached by a seek"},
        {"png", "DIR", "load the movie whole, step its frames on the headless player with the display list and "
                       "draw each (after its queued blocks ran) into DIR/frame-NNNN.png, NNNN the frame number, "
                       "each through a temporary file; prints \"stage W x H\" (pixels), then \"frame N\" per "
                       "frame, with its shapes, morphs, texts, buttons and edit-text fields (device fonts through "
                       "the host's text calls, outline fields from their font's glyphs) over the movie's background "
                       "(white until a SetBackgroundColor)"},
        {"characters", nullptr, "with --png: each shape, morph, static text and button (its up state) of the "
                                "dictionary drawn alone into DIR/char-NNNN.png (NNNN its id) on a world fitted to "
                                "its bounds, over white, with a line each: \"char ID KIND bounds XMIN XMAX YMIN YMAX "
                                "edges N colours N strokes N allocFailed 0|1\" (KIND shape, morph, text or button; "
                                "twips; the edges and colours of one build, strokes the edges its lines made), or "
                                "\"bounds empty\" and no picture"},
        {"ratio", "R", "with --characters: the morphs' ratio, 0 to 1 (0 by default)"},
        {"set", "NAME=TEXT", "with --png: sets a level-0 variable before the frames are stepped (fields bound to "
                             "it show the text)", true},
        {"fields", nullptr, "with --png: after each frame line, each edit-text field as \"field NAME depth D "
                            "scroll S maxscroll M\" and its lines as \"  line I start S length L ascent A descent D "
                            "leading G xend X\" (device pixels; twips for outline fields)"},
        {"keys", "SCRIPT", "with --png: after the first frame is drawn, the lines of SCRIPT go to the edit-text "
                           "field under the last click, on a clock only \"wait\" moves: \"click X,Y\", \"drag "
                           "X,Y\", \"release X,Y\" (stage pixels), \"key NAME [shift] [control] [command]\" (left, "
                           "right, home, end, insert, delete, clear, backspace, cut, copy, paste, selectall, enter, "
                           "up, down, pageup, pagedown, or one character), \"type TEXT\", \"paste TEXT\" (through "
                           "the host scrap), \"wait MS\"; each line is printed as \"> LINE\", then \"  text TEXT\" "
                           "(the field's text, HTML for HTML fields; \\n, \\r and \\\\ for line feed, carriage "
                           "return and backslash), \"  selection A C scroll V hscroll H\" and \"  link URL WINDOW "
                           "0xFLAGS\" for each URL a link pressed (\"  no field\" before a click found one)"},
        {"click", "X,Y@FRAME", "with --png: after frame FRAME is drawn, the pointer moves over pixel X,Y of the "
                               "pictures, presses and releases; the frame line is followed by \"click X,Y button "
                               "DEPTH\" (or \"nothing\"), \"  transition T\" for each button transition (0-8), "
                               "each followed by \"  sound ID loops L\" for every sound it started, "
                               "and \"  block START END\" for each action block queued (offsets in the file), "
                               "and the blocks run", true},
        {"quality", "Q", "with --png: low (no anti-aliasing), medium (2 x 2 samples) or high (4 x 4, the "
                         "default)"},
        {"scale", "S", "with --png: pixels per stage pixel (20 twips), 0.01 to 16 (1 by default); the stage's "
                       "size is rounded up and must stay within 1..4096 pixels each way"},
        {"draw", nullptr, "with --png: each frame drawn through the Flash media handler's host player into a "
                          "32-bit world of the stage as its port (its offscreen copied by a decompression sequence)"},
        {"dirty", nullptr, "with --png: each frame line goes on with \"rectangles K\" and the update's repainted "
                           "rectangles, \"X0,Y0-X1,Y1\" in pixels (the whole stage on the first frame drawn)"},
        {"dictionary", nullptr, "with --display: then the dictionary, by id: \"char ID kind K code C bounds XMIN "
                                "XMAX YMIN YMAX\" (or \"bounds empty\") and \"export NAME\" when exported"},
        {"bitmap", "ID", "the bitmap character to decode (with --out): prints \"bitmap ID\", \"format F\" (3: 8-bit "
                         "indices; 4: 16-bit 555 big-endian; 5: 32-bit A, R, G, B), \"size W H\", \"rowbytes N\", "
                         "\"transparent 0|1\" and \"colors N\""},
        {"out", "PATH", "with --bitmap: the decoded pixels, height x row bytes as stored, then for formats 0-3 the "
                        "colour table, 4 bytes an entry (red, green, blue, alpha); through a temporary file, never "
                        "over the input"},
        {"shape", "ID", "the shape character's style tables and records as the shape reader gives them under the "
                        "identity matrix: \"fill I solid R G B A\" (premultiplied), \"fill I gradient TYPE A B C D "
                        "TX TY N RATIO:RRGGBBAA ...\", \"fill I bitmap TYPE A B C D TX TY\" (each may end in "
                        "\"transparent\"), \"line I WIDTH R G B A\", \"move X Y\", \"style FILL0 FILL1 LINE\", "
                        "\"newstyles\", \"line|curve AX AY CX CY BX BY\", \"end\""},
        {"events", "FILE", "load the movie whole and replay the event script FILE through the player's mouse and "
                           "key entries, one event a line: \"down X Y\", \"move X Y\", \"up X Y\" (stage "
                           "twips), \"key CODE CHAR [MODS]\", \"keyup CODE CHAR\" or \"frame\" (one frame "
                           "step); after each, the event, then \"  focus F\", \"  edit F\", \"  tracked F\" "
                           "(the keyboard focus, the edit text with the keyboard and the tracked button, each as "
                           "its timeline's dot path and depth, or none), \"  cursor N\" (0 normal, 1 link, 2 "
                           "text), \"  mouse N\" (1 down, 0 up, -1 outside) and the --get values. The hit "
                           "rectangles are the objects' bounds on the stage"},
        {"sound", "ID", "the DefineSound to decode (with --wav)"},
        {"wav", "OUT", "the WAVE file written (through a temporary file; never over the input): with --sound, the "
                       "sound at its own rate, sample size and channels; without, the movie played from its first "
                       "frame with its event and stream sounds mixed by the engine's mixer into a hand-stepped "
                       "virtual device, 44.1 kHz stereo (the timeline follows its stream while one plays, else its "
                       "frame rate)"},
        {"duration", "S", "with --wav and no --sound: seconds of sound (by default until the last frame has "
                          "played and no sound is left, ten minutes at most)"},
        {"float", nullptr, "with --wav and no --sound: 32-bit float samples (16-bit ones by default)"},
    },
    "The header gives the signature, version, length, frame rectangle (twips), frame rate and frame count. The "
    "records decoded are rectangles, matrices (a b c d tx ty: scale and rotate in 16.16, translation in twips), "
    "colour transforms, colours, sound formats and sound-info records, and the strings of FrameLabel, "
    "ExportAssets and ImportAssets. Compressed (CWS) movies are not read yet.\n"};

// Appends the low n bytes of v, lowest first, by shifting, so the result does not depend on the
// host's byte order. 44100 is 0xAC44 and with n = 4 becomes 44 AC 00 00. n must not exceed 4,
// since v has 32 bits.
void PutLE(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Lays out a 44-byte header and then the samples. The header carries two sizes that depend on the
// sample data, and with the PCM complete in s both are known before the first byte is added, so
// nothing has to be patched afterwards.
int WriteWav(const std::string& out, const VistrelSwfSound& s) {
    std::vector<uint8_t> b;
    const uint32_t dataBytes = static_cast<uint32_t>(s.pcm.size());
    // Bytes for one sample of every channel together: 2 channels of 16 bits give 2 * 16 / 8 = 4.
    const uint32_t blockAlign = static_cast<uint32_t>(s.channels * s.bits / 8);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts what follows its own eight bytes: 4 for WAVE, 24 for the fmt chunk with
    // its header and 8 for the data chunk's header, 36 in all. With 1000 bytes of samples the
    // field holds 1036 and the file is 1044 bytes long.
    PutLE(b, 36 + dataBytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The fmt chunk's body is 16 bytes, the sum of the six fields that follow (2 + 2 + 4 + 4 + 2 +
    // 2). Format 1 is integer PCM.
    PutLE(b, 16, 4);
    PutLE(b, 1, 2);
    PutLE(b, static_cast<uint32_t>(s.channels), 2);
    PutLE(b, static_cast<uint32_t>(s.rate), 4);
    // Bytes per second: 22050 samples a second at 4 bytes each give 88200.
    PutLE(b, static_cast<uint32_t>(s.rate) * blockAlign, 4);
    PutLE(b, blockAlign, 2);
    PutLE(b, static_cast<uint32_t>(s.bits), 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    PutLE(b, dataBytes, 4);
    if (s.bits == 16) {
        // Samples are in the host's order; WAVE's are little-endian.
        for (size_t i = 0; i + 1 < s.pcm.size(); i += 2) {
            // memcpy reads the pair as a host integer without any demand on alignment, and PutLE
            // then emits the low byte first on either kind of host. The loop condition looks one
            // byte ahead so that the read stays inside the buffer.
            uint16_t v;
            std::memcpy(&v, &s.pcm[i], 2);
            PutLE(b, v, 2);
        }
    } else {
        // Other sample sizes are copied byte for byte; with 8-bit samples there is no byte order
        // to change.
        b.insert(b.end(), s.pcm.begin(), s.pcm.end());
    }
    return ToolWriteOutputFile("swf", out, b.data(), b.size());
}

// 44.1 kHz stereo: 16-bit samples rounded from the floats (clamped), or the floats as they are.
int WriteMixWav(const std::string& out, const std::vector<float>& samples, bool asFloat) {
    std::vector<uint8_t> b;
    const uint32_t bytesPerSample = asFloat ? 4 : 2;
    // Each float is one channel's sample, left and right alternating. One second is 88200 floats,
    // which take 176400 bytes as 16-bit samples or 352800 as floats.
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size()) * bytesPerSample;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    PutLE(b, 36 + dataBytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(b, 16, 4);
    // The format tag must agree with the sample type chosen: 3 means IEEE float, 1 integer PCM.
    PutLE(b, asFloat ? 3 : 1, 2);
    PutLE(b, 2, 2);
    PutLE(b, 44100, 4);
    // Bytes per second: 44100 * 2 * 2 = 176400 for 16-bit output and 44100 * 2 * 4 = 352800 for
    // float. The next field, the size of one stereo frame, is 4 or 8 accordingly.
    PutLE(b, 44100 * 2 * bytesPerSample, 4);
    PutLE(b, 2 * bytesPerSample, 2);
    PutLE(b, bytesPerSample * 8, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    PutLE(b, dataBytes, 4);
    for (float x : samples) {
        if (asFloat) {
            // The float's bits are moved into an integer unchanged, so that PutLE can write them
            // in little-endian order on any host.
            uint32_t v;
            std::memcpy(&v, &x, 4);
            PutLE(b, v, 4);
        } else {
            // Full scale is 32768, so 0.5 becomes 16384 and -1.0 becomes -32768 exactly, while 1.0
            // becomes 32768 and is clamped to 32767. The clamp is done on the float, before the
            // conversion to int, because converting a float outside int's range is undefined.
            const float r = std::nearbyint(x * 32768.0f);
            const int v = r > 32767.0f ? 32767 : (r < -32768.0f ? -32768 : static_cast<int>(r));
            // Going through int16_t to uint16_t keeps the two's complement pattern: -2 becomes
            // 0xFFFE and is written as FE FF.
            PutLE(b, static_cast<uint16_t>(static_cast<int16_t>(v)), 2);
        }
    }
    return ToolWriteOutputFile("swf", out, b.data(), b.size());
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// Most option checks come before the movie is opened, so a wrong command line costs no file
// access. The exceptions are the values of --ratio and --click, which are parsed inside the PNG
// block. The order of the mode blocks matters little for clashing modes, because the checks have
// already refused them, but a mode that accepts --get has to stand before the plain --get block.
int runSwf(ToolArgs& args) {
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "takes one FILE.swf");
    const bool sound = args.Has("sound");
    if (sound && !args.Has("wav")) return ToolUsageError(kSyntax, "--sound goes with --wav");
    // --wav means two things: with --sound it is the target for one decoded sound, without it the
    // whole movie is played and mixed. The later checks and blocks use this flag to tell the two
    // apart.
    const bool mixWav = args.Has("wav") && !sound;
    if ((args.Has("duration") || args.Has("float")) && !mixWav)
        return ToolUsageError(kSyntax, "--duration and --float go with --wav without --sound");
    double duration = 0;
    // The default of 0 lies outside the accepted range of 0.001 to 600, so a zero reaching
    // VistrelSwfMixSound can only mean that no duration was given. In that case the mix runs on
    // until the movie has finished, as the help says.
    if (mixWav && !args.Real("duration", 0.001, 600, 0, &duration)) return ToolUsageError(kSyntax, args.Error());
    if (mixWav && (args.Has("tags") || args.Has("json") || args.Has("frames") || args.Has("get") ||
                   args.Has("display")))
        return ToolUsageError(kSyntax, "--wav prints no tags, frames, variables or display");
    if (sound && (args.Has("tags") || args.Has("json"))) return ToolUsageError(kSyntax, "--sound prints no tags");
    long long id = 0;
    // Character IDs in a SWF file are 16-bit numbers, hence the limit of 65535 here and for
    // --bitmap and --shape.
    if (sound && !args.Integer("sound", 0, 65535, 0, &id)) return ToolUsageError(kSyntax, args.Error());
    const bool get = args.Has("get");
    const bool frames = args.Has("frames");
    if (frames && (sound || args.Has("tags") || args.Has("json")))
        return ToolUsageError(kSyntax, "--frames prints only frames and variables");
    if (args.Has("feed") && !frames) return ToolUsageError(kSyntax, "--feed goes with --frames");
    if (args.Has("trace-actions") && !frames) return ToolUsageError(kSyntax, "--trace-actions goes with --frames");
    if (args.Has("urls") && !frames) return ToolUsageError(kSyntax, "--urls goes with --frames");
    long long feed = 2048;
    // The limits rule out an empty piece and keep the value within 31 bits, so the later cast to
    // long loses nothing even where long has 32 bits.
    if (frames && !args.Integer("feed", 1, 1 << 30, 2048, &feed)) return ToolUsageError(kSyntax, args.Error());
    const bool pictures = args.Has("png");
    if (pictures) {
        // This works as a list of what is allowed: each option that was given but is not named in
        // the condition ends the run. With --png and --tags, for example, the walk reaches "tags",
        // finds it unlisted and present, and returns the usage error. A new drawing option has to
        // be added both to the condition and to the message.
        for (const ToolOption& o : kSyntax.options) {
            const std::string name = o.name;
            if (name != "png" && name != "frame" && name != "quality" && name != "scale" && name != "dirty" &&
                name != "characters" && name != "ratio" && name != "draw" && name != "click" && name != "set" &&
                name != "fields" && name != "keys" && args.Has(o.name))
                return ToolUsageError(kSyntax, "--png goes only with --frame, --quality, --scale, --dirty, --draw, --click, "
                                               "--set, --fields, --keys, --characters and --ratio");
        }
        // Characters are drawn alone from the dictionary, not as frames of the movie, so the
        // options that pick, change or report on frames have nothing to act on.
        if (args.Has("characters") && (args.Has("frame") || args.Has("dirty") || args.Has("draw") || args.Has("click") ||
                                       args.Has("set") || args.Has("fields") || args.Has("keys")))
            return ToolUsageError(kSyntax, "--characters goes with --quality, --ratio and --scale, not --frame, --dirty, "
                                           "--draw, --click, --set, --fields or --keys");
        // --draw goes to VistrelSwfDrawHostFrames, which is given neither the clicks nor
        // drawOptions. Without this check and the next one those options would be dropped in
        // silence.
        if (args.Has("click") && args.Has("draw")) return ToolUsageError(kSyntax, "--click goes without --draw");
        if (args.Has("draw") && (args.Has("set") || args.Has("fields") || args.Has("keys")))
            return ToolUsageError(kSyntax, "--set, --fields and --keys go without --draw");
        if (args.Has("ratio") && !args.Has("characters")) return ToolUsageError(kSyntax, "--ratio goes with --characters");
        if (args.Has("dirty") && args.Has("draw"))
            return ToolUsageError(kSyntax, "--draw reports no rectangles (--dirty goes without it)");
    } else if (args.Has("quality") || args.Has("scale") || args.Has("dirty") || args.Has("characters") ||
               args.Has("ratio") || args.Has("draw") || args.Has("click") || args.Has("set") || args.Has("fields") ||
               args.Has("keys")) {
        // Reached when a drawing option was given without --png. --frame is not among those tested
        // here, because --display takes it too; it has its own check further down.
        return ToolUsageError(kSyntax, "--quality, --scale, --dirty, --draw, --click, --set, --fields, --keys, "
                                       "--characters and --ratio go with --png");
    }
    // Gathers what --fields, --keys and --set ask for; the normal frame drawing call further down
    // is its one user. The key script is read here, before the movie is opened, so a script that
    // cannot be read is reported first.
    VistrelSwfDrawOptions drawOptions;
    drawOptions.fields = args.Has("fields");
    if (args.Has("keys")) {
        const std::string script = args.Value("keys");
        if (ToolRefuseUnreadableInput("swf", script)) return 1;
        ToolFileBytes text;
        std::string why;
        if (!text.Open(script, &why)) {
            std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", script.c_str(), why.c_str(), kErrBadName,
                         StatusName(kErrBadName));
            return 1;
        }
        // One empty line has to exist before the loop, as keys.back() on an empty list would be
        // undefined. Each line feed opens another entry, so "wait 5\n" gives two entries, the last
        // one empty. Carriage returns are dropped wherever they stand, which makes CR LF scripts
        // read the same as LF ones.
        drawOptions.keys.emplace_back();
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = static_cast<char>(text.data()[i]);
            if (c == '\n') drawOptions.keys.emplace_back();
            else if (c != '\r') drawOptions.keys.back().push_back(c);
        }
    }
    for (const std::string& v : args.Values("set")) {
        // The split is at the first equals sign: "a=b=c" sets a to "b=c", and "a=" sets a to empty
        // text. "=x" is refused because it has no name.
        const size_t eq = v.find('=');
        if (eq == std::string::npos || eq == 0) return ToolUsageError(kSyntax, "--set takes NAME=TEXT, not \"" + v + "\"");
        drawOptions.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    }
    std::string quality;
    double scale = 1;
    // -1 stands for all frames. It survives unless --frame is given, because the parse below is
    // guarded by args.Has; without that guard the default of 0 would select frame 0.
    long long drawnFrame = -1;
    // The chain stops at the first value that fails to parse, so args.Error() speaks of that one.
    // Without --png none of it runs, and quality stays empty.
    if (pictures && (!args.Choice("quality", {"low", "medium", "high"}, "high", &quality) ||
                     !args.Real("scale", 0.01, 16, 1, &scale) ||
                     (args.Has("frame") && !args.Integer("frame", 0, 0x7FFFFFFF, 0, &drawnFrame))))
        return ToolUsageError(kSyntax, args.Error());
    const bool showDisplay = args.Has("display");
    if (showDisplay && (frames || sound || get || args.Has("tags") || args.Has("json")))
        return ToolUsageError(kSyntax, "--display prints only the display and the dictionary");
    if (args.Has("dictionary") && !showDisplay) return ToolUsageError(kSyntax, "--dictionary goes with --display");
    if (args.Has("frame") && !showDisplay && !pictures)
        return ToolUsageError(kSyntax, "--frame goes with --display or --png");
    // Follows the same convention as drawnFrame, with -1 for no choice, but serves --display.
    long long shownFrame = -1;
    if (showDisplay && args.Has("frame") && !args.Integer("frame", 0, 0x7FFFFFFF, 0, &shownFrame))
        return ToolUsageError(kSyntax, args.Error());
    // --get is missing from this conflict list on purpose of use: the event replay reads those
    // variables itself and reports them after each event.
    const bool events = args.Has("events");
    if (events && (frames || sound || mixWav || showDisplay || args.Has("tags") || args.Has("json")))
        return ToolUsageError(kSyntax, "--events prints only the events and variables");
    if (get && !frames && (sound || args.Has("tags") || args.Has("json")))
        return ToolUsageError(kSyntax, "--get prints only variables");
    const bool bitmap = args.Has("bitmap"), shape = args.Has("shape");
    // The two options are needed together, so a difference between the flags is the error,
    // whichever one is absent.
    if (bitmap != args.Has("out")) return ToolUsageError(kSyntax, "--bitmap goes with --out");
    if (bitmap || shape) {
        // Walks the whole option table, so that these two modes also exclude options that are
        // added later. With --bitmap, --out and --shape all present, the bitmap rule applies and
        // --shape is what gets refused.
        for (const ToolOption& o : kSyntax.options) {
            const std::string name = o.name;
            const bool mine = bitmap ? (name == "bitmap" || name == "out") : name == "shape";
            if (!mine && args.Has(o.name))
                return ToolUsageError(kSyntax, bitmap ? "--bitmap and --out go alone" : "--shape goes alone");
        }
    }
    // One variable can serve both modes because the loop above has already refused --bitmap
    // together with --shape.
    long long objectId = 0;
    if ((bitmap && !args.Integer("bitmap", 0, 65535, 0, &objectId)) || (shape && !args.Integer("shape", 0, 65535, 0, &objectId)))
        return ToolUsageError(kSyntax, args.Error());
    const std::string& path = args.Operands()[0];
    if (ToolRefuseUnreadableInput("swf", path)) return 1;
    ToolFileBytes bytes;
    std::string why;
    if (!bytes.Open(path, &why)) {
        std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), kErrBadName, StatusName(kErrBadName));
        return 1;
    }
    if (bitmap || shape) {
        // The bitmap reader draws through the host's JPEG importer and zlib decompressor.
        if (VYStatus err = VistrelInitialize()) {
            std::fprintf(stderr, "vistrel swf: cannot start the host: %d (%s)\n", err, StatusName(err));
            return 1;
        }
    }
    if (bitmap) {
        const std::string out = args.Value("out");
        // Compared before any decoding starts, so a clash costs no work and leaves the movie as it
        // was.
        if (ToolSameFile(path, out)) {
            std::fprintf(stderr, "vistrel swf: %s: the output is the input: %d (%s)\n", out.c_str(), kErrParam,
                         StatusName(kErrParam));
            return 1;
        }
        VistrelSwfBitmap b;
        if (VYStatus err = VistrelSwfDecodeBitmap(bytes.data(), bytes.size(), static_cast<int>(objectId), &b, &why)) {
            std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err, StatusName(err));
            return 1;
        }
        // The output is the pixel rows as decoded, followed directly by the colour table with no
        // header between them. A reader needs the printed row bytes and height to find where the
        // table begins.
        std::vector<uint8_t> file = b.pixels;
        for (uint32_t e : b.colors) {
            // An entry holds blue in its top byte, then green, then red, with alpha lowest, and
            // the file wants red, green, blue, alpha. The entry 0x332211FF is therefore written as
            // 11 22 33 FF.
            file.insert(file.end(), {static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e >> 16),
                                     static_cast<uint8_t>(e >> 24), static_cast<uint8_t>(e)});
        }
        if (int rc = ToolWriteOutputFile("swf", out, file.data(), file.size())) return rc;
        // Printed only once the file has been written, so a failed write leaves no description
        // behind on standard output.
        std::printf("bitmap %lld\nformat %d\nsize %d %d\nrowbytes %d\ntransparent %d\ncolors %zu\n", objectId, b.format,
                    b.width, b.height, b.rowBytes, b.transparent, b.colors.size());
        return 0;
    }
    if (shape) {
        // The lines are collected in full before any is printed, so a shape that fails to read
        // prints nothing but the error.
        std::vector<std::string> lines;
        if (VYStatus err = VistrelSwfReadShape(bytes.data(), bytes.size(), static_cast<int>(objectId), &lines, &why)) {
            std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err, StatusName(err));
            return 1;
        }
        for (const std::string& l : lines) std::printf("%s\n", l.c_str());
        return 0;
    }
    if (mixWav) {
        const std::string out = args.Value("wav");
        if (ToolSameFile(path, out)) {
            std::fprintf(stderr, "vistrel swf: %s: the output is the input: %d (%s)\n", out.c_str(), kErrParam,
                         StatusName(kErrParam));
            return 1;
        }
        std::vector<float> mixed;
        if (VYStatus err = VistrelSwfMixSound(bytes.data(), bytes.size(), duration, &mixed, &why)) {
            std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err, StatusName(err));
            return 1;
        }
        if (int rc = WriteMixWav(out, mixed, args.Has("float"))) return rc;
        // Two floats make one stereo frame, so 88200 mixed samples are reported as 44100 frames.
        std::printf("rate 44100\nchannels 2\nbits %d\nframes %zu\n", args.Has("float") ? 32 : 16, mixed.size() / 2);
        return 0;
    }
    if (pictures) {
        // The PNG writer compresses through the bundle's codecs.
        if (VYStatus err = VistrelInitialize()) {
            std::fprintf(stderr, "vistrel swf: cannot start the host: %d (%s)\n", err, StatusName(err));
            return 1;
        }
        const std::string dir = args.Value("png");
        const bool dirty = args.Has("dirty");
        // The factor is the number of samples along each side of a pixel, so low, medium and high
        // take 1, 4 and 16 samples per pixel. Choice has already limited quality to these three
        // words, which is why the last branch can stand for high.
        const int factor = quality == "low" ? 1 : quality == "medium" ? 2 : 4;
        if (args.Has("characters")) {
            // The ratio is parsed as 0 to 1 and passed on as 0 to 65535, rounded to the nearest
            // step: 0.5 * 65535 = 32767.5 becomes 32768.
            double ratio = 0;
            if (!args.Real("ratio", 0, 1, 0, &ratio)) return ToolUsageError(kSyntax, args.Error());
            std::string failed;
            // Receives one character at a time, with its finished text line. A null argb means
            // there is no picture, as with empty bounds, and then only the line is printed. On
            // failure the callback stores the output path in failed, so that the message after the
            // call can name that file instead of the movie.
            const auto each = [&](const VistrelSwfPicture& p, const std::string& line) -> VYStatus {
                if (p.argb) {
                    char name[32];
                    // Here p.frame carries the character's ID. Four digits are a minimum, not a
                    // limit: 7 gives char-0007.png and 65535 gives char-65535.png, and even the
                    // longest int fits the 32-byte buffer.
                    std::snprintf(name, sizeof name, "/char-%04d.png", p.frame);
                    const std::string out = dir + name;
                    if (ToolSameFile(path, out)) {
                        why = "the output is the input";
                        failed = out;
                        return kErrParam;
                    }
                    // The fourth argument is the row length in bytes: four bytes a pixel with no
                    // padding between rows.
                    if (VYStatus err = VistrelWriteArgbPng(p.argb, p.width, p.height, p.width * 4, out, &why)) {
                        if (why.empty()) why = "cannot be written";
                        failed = out;
                        return err;
                    }
                }
                std::printf("%s\n", line.c_str());
                return kErrNone;
            };
            if (VYStatus err = VistrelSwfDrawCharacters(bytes.data(), bytes.size(), factor, scale,
                                                        static_cast<int>(std::lround(ratio * 65535)), each, &why)) {
                std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", (failed.empty() ? path : failed).c_str(),
                             why.c_str(), err, StatusName(err));
                return 1;
            }
            return 0;
        }
        // These three variables outlive the single callback calls. stagePrinted limits the stage
        // line to the first picture, failedPath names an output that clashes with the movie, and
        // written turns false when the PNG writer itself fails. The error report below chooses its
        // wording by the last two.
        bool stagePrinted = false;
        std::string failedPath;
        bool written = true;
        // Handles one finished frame: it writes the PNG, then prints the frame line, and after
        // that the click, field and key lines that belong to the frame. As the write comes first,
        // a "frame N" line on standard output means that its picture exists.
        const auto sink = [&](const VistrelSwfPicture& p) -> VYStatus {
            if (!stagePrinted) std::printf("stage %d x %d\n", p.width, p.height);
            stagePrinted = true;
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%04d.png", p.frame);
            const std::string out = dir + name;
            if (ToolSameFile(path, out)) {
                why = "the output is the input";
                failedPath = out;
                return kErrParam;
            }
            // The writer's words name the file.
            if (VYStatus err = VistrelWriteArgbPng(p.argb, p.width, p.height, p.width * 4, out, &why)) {
                if (why.empty()) why = out + ": cannot be written";
                // Marks that the reason in why already speaks of the output file, so the report
                // must not put another path in front of it.
                written = false;
                return err;
            }
            std::printf("frame %d", p.frame);
            if (dirty) {
                // The rectangles lie in one flat list, four numbers each in the order X0, Y0, X1,
                // Y1; a list of 8 numbers is printed as "rectangles 2". The loop looks three
                // places ahead so that it reads complete groups only.
                std::printf(" rectangles %zu", p.rectangles.size() / 4);
                for (size_t k = 0; k + 3 < p.rectangles.size(); k += 4)
                    std::printf(" %d,%d-%d,%d", p.rectangles[k], p.rectangles[k + 1], p.rectangles[k + 2], p.rectangles[k + 3]);
            }
            std::printf("\n");
            for (const std::string& l : p.clicks) std::printf("%s\n", l.c_str());
            for (const std::string& f : p.fields) std::printf("%s\n", f.c_str());
            for (const std::string& k : p.keys) std::printf("%s\n", k.c_str());
            return kErrNone;
        };
        std::vector<VistrelSwfClick> clicks;
        for (const std::string& c : args.Values("click")) {
            VistrelSwfClick k;
            char extra = 0;
            // The extra %c catches trailing text, so exactly three conversions must succeed.
            // "10,20@3" gives 3 and passes, "10,20@3x" gives 4 and "10,20" gives 2, and both are
            // refused. The limit of 4095 is the last pixel of the largest stage that --scale
            // allows.
            if (std::sscanf(c.c_str(), "%d,%d@%d%c", &k.x, &k.y, &k.frame, &extra) != 3 || k.x < 0 || k.y < 0 ||
                k.x > 4095 || k.y > 4095 || k.frame < 0)
                return ToolUsageError(kSyntax, "click is X,Y@FRAME (pixels 0-4095, a frame from 0), not '" + c + "'");
            clicks.push_back(k);
        }
        // Both calls take the same frame choice, factor, scale and callback; only the second is
        // given the clicks and the draw options. The cast to int is lossless, because --frame was
        // limited to 0x7FFFFFFF and the default is -1.
        const VYStatus err = args.Has("draw")
                                 ? VistrelSwfDrawHostFrames(bytes.data(), bytes.size(), static_cast<int>(drawnFrame), factor,
                                                            scale, sink, &why)
                                 : VistrelSwfDrawFrames(bytes.data(), bytes.size(), static_cast<int>(drawnFrame), factor,
                                                        scale, sink, &why, clicks, drawOptions);
        if (err) {
            // There are three wordings, so that nothing is said twice. If the PNG writer failed
            // and its text already contains the status name, the text is printed alone; if the
            // name is absent, the number and name are added. Any other failure is prefixed with
            // the clashing output path, or with the movie's path when there is none.
            if (!written && why.find(StatusName(err)) != std::string::npos) std::fprintf(stderr, "vistrel swf: %s\n", why.c_str());
            else if (!written) std::fprintf(stderr, "vistrel swf: %s: %d (%s)\n", why.c_str(), err, StatusName(err));
            else std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", (failedPath.empty() ? path : failedPath).c_str(),
                              why.c_str(), err, StatusName(err));
            return 1;
        }
        return 0;
    }
    if (showDisplay) {
        // Filled completely before anything is printed, so a failure shows no partial display. The
        // object lines get two more spaces in front to set them under their frame; the dictionary
        // lines are printed without an indent after the last frame.
        VistrelSwfDisplay shown;
        if (VYStatus err = VistrelSwfShowDisplay(bytes.data(), bytes.size(), static_cast<int>(shownFrame),
                                                 args.Has("dictionary"), &shown, &why)) {
            std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err, StatusName(err));
            return 1;
        }
        for (const VistrelSwfDisplayFrame& f : shown.frames) {
            std::printf("frame %d\n", f.frame);
            for (const std::string& o : f.objects) std::printf("  %s\n", o.c_str());
        }
        for (const std::string& c : shown.dictionary) std::printf("%s\n", c.c_str());
        return 0;
    }
    if (events) {
        const std::string script = args.Value("events");
        if (ToolRefuseUnreadableInput("swf", script)) return 1;
        ToolFileBytes text;
        if (!text.Open(script, &why)) {
            std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", script.c_str(), why.c_str(), kErrBadName,
                         StatusName(kErrBadName));
            return 1;
        }
        // Starts with one empty line for lines.back() to work on, and splits in the same way as
        // the --keys script: line feeds separate, carriage returns vanish, and a final line feed
        // leaves an empty last line.
        std::vector<std::string> lines(1);
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = static_cast<char>(text.data()[i]);
            if (c == '\n') lines.emplace_back();
            else if (c != '\r') lines.back().push_back(c);
        }
        std::vector<std::string> report;
        // The --get paths travel with the script, so the variables come back inside the report and
        // the separate --get block below is not reached. Without --get the list is empty.
        if (VYStatus err = VistrelSwfPlayEvents(bytes.data(), bytes.size(), lines, args.Values("get"), &report, &why)) {
            std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err, StatusName(err));
            return 1;
        }
        for (const std::string& l : report) std::printf("%s\n", l.c_str());
        return 0;
    }
    if (frames) {
        // The player's class library is inflated by the host's zlib decompressor.
        if (VYStatus err = VistrelInitialize()) {
            std::fprintf(stderr, "vistrel swf: cannot start the host: %d (%s)\n", err, StatusName(err));
            return 1;
        }
        // Works in both directions: traceActions and urls are set before the call to say what
        // should be recorded, and the trace, pushes, frames and variables are read from it
        // afterwards.
        VistrelSwfPlay play;
        play.traceActions = args.Has("trace-actions");
        play.urls = args.Has("urls");
        if (VYStatus err = VistrelSwfPlayFrames(bytes.data(), bytes.size(), static_cast<long>(feed), args.Values("get"),
                                                &play, &why)) {
            std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err, StatusName(err));
            return 1;
        }
        // The trace goes to standard error, so that standard output keeps only the listing and can
        // be compared or parsed by itself. It is printed whole before the first push line, not
        // interleaved with the frames.
        for (const std::string& t : play.trace) std::fprintf(stderr, "%s\n", t.c_str());
        for (const auto& p : play.pushes) std::printf("push %ld loaded %d\n", p.first, p.second);
        for (const VistrelSwfFrameStep& f : play.frames) {
            std::printf("frame %d", f.frame);
            // The flag is tested rather than the text, so a frame whose label is empty still shows
            // that a label was set.
            if (f.labelled) std::printf(" label %s", f.label.c_str());
            std::printf("\n");
            for (const auto& a : f.actions) std::printf("  action %ld %ld\n", a.first, a.second);
            for (const std::string& c : f.calls) std::printf("  call %s\n", c.c_str());
            for (const std::string& u : f.urls) std::printf("  %s\n", u.c_str());
        }
        // These are the --get paths given along with --frames, read by the same run. A path that
        // is not found prints a line of its own and does not change the exit code.
        for (const VistrelSwfVariable& v : play.variables) {
            if (v.found) std::printf("%s %s %s\n", v.path.c_str(), v.kind.c_str(), v.text.c_str());
            else std::printf("%s not found\n", v.path.c_str());
        }
        return 0;
    }
    // Reached for --get without --frames or --events. No frame is stepped at the user's request
    // here; the values are those after the player's start-up.
    if (get) {
        std::vector<VistrelSwfVariable> values;
        if (VYStatus err = VistrelSwfGetVariables(bytes.data(), bytes.size(), args.Values("get"), &values, &why)) {
            std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err, StatusName(err));
            return 1;
        }
        for (const VistrelSwfVariable& v : values) {
            if (v.found) std::printf("%s %s %s\n", v.path.c_str(), v.kind.c_str(), v.text.c_str());
            else std::printf("%s not found\n", v.path.c_str());
        }
        return 0;
    }
    if (sound) {
        const std::string out = args.Value("wav");
        if (ToolSameFile(path, out)) {
            std::fprintf(stderr, "vistrel swf: %s: the output is the input: %d (%s)\n", out.c_str(), kErrParam,
                         StatusName(kErrParam));
            return 2;
        }
        VistrelSwfSound s;
        if (VYStatus err = VistrelSwfDecodeSound(bytes.data(), bytes.size(), static_cast<int>(id), &s, &why)) {
            std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err, StatusName(err));
            return 1;
        }
        // A nonzero result from the writer becomes the exit code, and the summary below is then
        // not printed.
        if (int rc = WriteWav(out, s)) return rc;
        std::printf("sound %lld\nrate %d\nchannels %d\nbits %d\nframes %ld\n", id, s.rate, s.channels, s.bits, s.frames);
        return 0;
    }
    VistrelSwfReport r;
    const VYStatus err = VistrelSwfRead(bytes.data(), bytes.size(), &r, &why);
    // Gives up at once only when not even the signature was read. If the reader failed later, the
    // fields it did get are still printed, and the error follows at the end with exit code 1.
    if (err && r.signature.empty()) {
        std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err, StatusName(err));
        return 1;
    }
    const bool json = args.Has("json");
    const bool tags = args.Has("tags") || json;
    if (json) {
        // The object is printed piece by piece. The parts that need a complete read are left out
        // on an error, but the closing brace is printed in either case, so the output remains
        // valid JSON.
        std::printf("{\"signature\":%s,\"version\":%d,\"length\":%ld,\"size\":%ld", JsonString(r.signature).c_str(),
                    r.version, r.fileLength, r.size);
        if (!err) {
            // The frame rate is a fixed-point number with 8 fraction bits, so 3072 is printed as
            // 12.0000. The text report divides in the same way.
            std::printf(",\"frame\":[%d,%d,%d,%d],\"rate\":%.4f,\"frameCount\":%d,\"truncated\":%s,\"tags\":[", r.frame[0],
                        r.frame[1], r.frame[2], r.frame[3], r.frameRate / 256.0, r.frameCount, r.truncated ? "true" : "false");
            for (size_t i = 0; i < r.tags.size(); ++i) {
                const VistrelSwfTag& t = r.tags[i];
                std::printf("%s{\"offset\":%ld,\"code\":%d,\"name\":%s,\"length\":%ld,\"long\":%s", i ? "," : "", t.offset,
                            t.code, JsonString(t.name).c_str(), t.length, t.longForm ? "true" : "false");
                // The record's name is escaped here but its value is printed as it stands, so the
                // reader has to supply each value as finished JSON text. The same string follows
                // the equals sign in the text report.
                for (const auto& rec : t.records) std::printf(",%s:%s", JsonString(rec.first).c_str(), rec.second.c_str());
                std::printf("}");
            }
            std::printf("]");
        }
        // The player's block: the class library's members with their flags.
        if (VistrelInitialize() == kErrNone) {
            // Describes the player itself, not this movie, and is therefore printed even when the
            // movie failed to read fully. If the host does not start, the block is left out
            // without an error and the exit code is unaffected.
            std::printf(",\"player\":{\"library\":[");
            const std::vector<VistrelSwfLibraryMember> members = VistrelSwfLibraryMembers();
            for (size_t i = 0; i < members.size(); ++i) {
                const VistrelSwfLibraryMember& m = members[i];
                std::printf("%s{\"name\":%s,\"type\":%s,\"flags\":%d,\"members\":[", i ? "," : "",
                            JsonString(m.name).c_str(), JsonString(m.type).c_str(), m.flags);
                for (size_t k = 0; k < m.members.size(); ++k) {
                    std::printf("%s%s", k ? "," : "", JsonString(m.members[k]).c_str());
                }
                std::printf("]}");
            }
            std::printf("]");
            // Its timelines with their layer numbers, and its construction values.
            const VistrelSwfPlayerStart start = VistrelSwfPlayerStartState();
            std::printf(",\"timelines\":[");
            for (size_t i = 0; i < start.timelines.size(); ++i) {
                const VistrelSwfTimeline& t = start.timelines[i];
                std::printf("%s{\"kind\":%s,\"layer\":%d,\"version\":%s,\"onDisplay\":%s}", i ? "," : "",
                            JsonString(t.kind).c_str(), t.layer, JsonString(t.version).c_str(),
                            t.onDisplay ? "true" : "false");
            }
            std::printf("],\"assetMovies\":%d,\"values\":{", start.assetMovies);
            for (size_t i = 0; i < start.values.size(); ++i) {
                // Seventeen significant digits are enough for a double to be read back as exactly
                // the same value.
                std::printf("%s%s:%.17g", i ? "," : "", JsonString(start.values[i].first).c_str(),
                            start.values[i].second);
            }
            std::printf("}}");
        }
        std::printf("}\n");
    } else {
        std::printf("signature %s\nversion %d\nlength %ld\n", r.signature.c_str(), r.version, r.fileLength);
        if (!err) {
            std::printf("frame %d %d %d %d\nrate %.4f\nframes %d\ntags %zu\n", r.frame[0], r.frame[1], r.frame[2],
                        r.frame[3], r.frameRate / 256.0, r.frameCount, r.tags.size());
            if (tags) {
                for (const VistrelSwfTag& t : r.tags) {
                    std::printf("%ld %d %s %ld%s", t.offset, t.code, t.name.c_str(), t.length, t.longForm ? " long" : "");
                    for (const auto& rec : t.records) std::printf(" %s=%s", rec.first.c_str(), rec.second.c_str());
                    std::printf("\n");
                }
            }
            // A missing End tag is reported as a finding, not as a failure: the tags found so far
            // are printed and the exit code stays 0 unless err is set as well.
            if (r.truncated) std::printf("truncated: the tags end before an End tag\n");
        }
    }
    // The error comes after the report so that the header fields already known are not lost. A
    // caller must look at the exit code, since standard output may hold a partial report.
    if (err) {
        std::fprintf(stderr, "vistrel swf: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err, StatusName(err));
        return 1;
    }
    return 0;
}
// Constructing this object during static initialisation ties the syntax table to runSwf. The
// unnamed namespace keeps reg and kSyntax private to each source file, which lets the storage
// command use the same two names.
const ToolCommandRegistrar reg({&kSyntax, runSwf});
}  // namespace
