// vistrel swf --events: a movie on the headless player driven by a script of pointer and key
// events between frame steps.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "bundle/flash_swf.h"
#include "bundle/flash_swf_load.h"
#include "flash/core/engine_strings.h"
#include "flash/player/recording_display.h"
#include "flash/player/splayer.h"
#include "flash/swf/script_player.h"
#include "host/core/status.h"

namespace {

// An object as its timeline's dot path and its depth.
std::string Describe(flash::SPlayer& player, flash::SObject* o) {
    // Climbs from the object itself, so one that has its own thread is named by its own timeline,
    // while others get the nearest ancestor's. The depth printed is the object's own in both
    // cases, and "?" stands in when no path is found.
    if (!o) return "none";
    flash::ScriptThread* t = nullptr;
    for (flash::SObject* a = o; a && !t; a = a->parent) t = a->thread;
    char* path = t ? player.GetTargetPath(t, '.') : nullptr;
    std::string s = path ? path : "?";
    flash::FreeStr(path);
    return s + " depth " + std::to_string(o->depth);
}

// A button's bounds in its own space: its hit-state records' characters through their matrices.
flash::SRECT ButtonBounds(flash::SObject* o) {
    // The result stays empty when the character has no usable data, and the caller then gives the
    // button no hit rectangle.
    flash::SRECT out;
    flash::RectSetEmpty(&out);
    flash::SCharacter* ch = o->character;
    if (!ch || !ch->data || !ch->player || !ch->dataEnd || ch->dataEnd < ch->data) return out;
    flash::ScriptPlayer* movie = ch->player;
    const bool second = ch->tagCode == 34;
    flash::SParser r;
    const int32_t start = static_cast<int32_t>(ch->data - movie->data) + (second ? 2 : 0);
    r.Attach(movie->data, start, static_cast<int32_t>(ch->dataEnd - movie->data));
    // Three things end the walk: a zero state byte, the end of the tag's data, or 256 records,
    // which bounds the work on malformed data.
    for (int guard = 0; guard < 256 && r.position < r.tagEnd; ++guard) {
        const uint8_t states = r.GetByte();
        if (states == 0) break;
        const uint16_t id = r.GetWord();
        r.GetWord();  // its depth
        flash::MATRIX m;
        r.GetMatrix(&m);
        // The transform is not used, but DefineButton2 (tag 34) stores one in each record, and it
        // must be read for the next record to start at the right byte.
        if (second) {
            flash::ColorTransform cx;
            r.GetColorTransform(&cx, 1);
        }
        const flash::SCharacter* shown = movie->FindCharacter(id);
        // Bit 0x08 marks the hit-test state. The test comes after the whole record has been read,
        // so skipping a record still leaves the parser at the next one.
        if (!(states & 0x08) || !shown || flash::RectIsEmpty(&shown->bounds)) continue;
        flash::SRECT b;
        flash::MatrixTransformRect(&m, &shown->bounds, &b);
        flash::RectUnion(&out, &b, &out);
    }
    return out;
}

// The hit rectangles: every shown object's bounds on the stage, in depth order (later on top).
void GiveBounds(flash::SPlayer& player, flash::RecordingDisplay& display) {
    // Rebuilt from nothing on each call, so objects that were removed or hidden since the last
    // event keep no old rectangle.
    display.ClearBounds();
    std::vector<flash::SObject*> work;
    for (flash::SObject* c = player.displayRoot.firstChild; c; c = c->next) work.push_back(c);
    std::vector<flash::SObject*> order;
    while (!work.empty()) {
        // Depth first, each object before its children, siblings in depth order.
        flash::SObject* o = work.front();
        // Children go in at the front of the list, ahead of the remaining siblings. With roots A
        // and B and a child A1 of A, the list goes from A, B to A1, B, and the order comes out as
        // A, A1, B.
        work.erase(work.begin());
        // Skipping here also drops the whole subtree, because the children are never queued.
        if (!o->visible) continue;
        order.push_back(o);
        std::vector<flash::SObject*> kids;
        for (flash::SObject* c = o->firstChild; c; c = c->next) kids.push_back(c);
        work.insert(work.begin(), kids.begin(), kids.end());
    }
    for (flash::SObject* o : order) {
        // A level root gets no rectangle of its own, but its children are already in the order and
        // get theirs.
        if (o->charType == flash::kVYCharLevelRoot) continue;
        flash::SRECT r;
        if (o->charType == flash::kVYCharButton) {
            // The matrices of the button and its ancestors.
            const flash::SRECT own = ButtonBounds(o);
            if (flash::RectIsEmpty(&own)) continue;
            flash::MATRIX m;
            flash::MatrixIdentity(&m);
            // Starts with the button's own matrix and works outward, stopping before the display
            // root, whose matrix is left out.
            for (flash::SObject* a = o; a && a != &player.displayRoot; a = a->parent) flash::MatrixConcat(&m, &a->matrix, &m);
            flash::MatrixTransformRect(&m, &own, &r);
        } else {
            player.LocalToGlobalBoundingBox(o, &r, 0);
        }
        if (!flash::RectIsEmpty(&r)) display.SetBounds(o, r);
    }
}

// Reads decimal integers, of which the last `optional` may be missing; a missing one leaves the
// caller's value as it was. With need 2 and optional 1, "65 97" succeeds and leaves values[2]
// alone, while "65", "65 9x" and "65 97 0 1" fail.
bool ReadInts(std::istringstream& in, int* values, int need, int optional) {
    for (int i = 0; i < need + optional; ++i) {
        std::string word;
        if (!(in >> word)) return i >= need;
        char* end = nullptr;
        const long v = std::strtol(word.c_str(), &end, 10);
        if (*end || end == word.c_str() || v < -0x7FFFFFFFL || v > 0x7FFFFFFFL) return false;
        values[i] = static_cast<int>(v);
    }
    std::string extra;
    return !(in >> extra);
}

}  // namespace

VYStatus VistrelSwfPlayEvents(const uint8_t* bytes, size_t size, const std::vector<std::string>& events,
                              const std::vector<std::string>& paths, std::vector<std::string>* out, std::string* why) {
    // Cleared before the load, so a failed load leaves an empty list.
    out->clear();
    flash::HeadlessPlayer player;
    flash::RecordingDisplay display(&player);
    flash::ScriptPlayer* movie = nullptr;
    if (VYStatus err = VistrelSwfLoadWhole(player, bytes, size, &movie, why, true)) return err;
    display.devViewRect = movie->frame;
    int number = 0;
    for (const std::string& line : events) {
        // Counts blank and comment lines too, so the number in an error message matches the line's
        // place in the script.
        ++number;
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind) || kind[0] == '#') continue;
        int v[3] = {0, 0, 0};
        bool ok = true;
        // Done before the event is dispatched, so that pointer hits are judged against where the
        // previous event or frame left the objects.
        GiveBounds(player, display);
        if (kind == "down" || kind == "move" || kind == "up") {
            ok = ReadInts(in, v, 2, 0);
            flash::SPOINT p{v[0], v[1]};
            if (ok && kind == "down") player.MouseDown(&p);
            if (ok && kind == "move") player.MouseMove(&p, player.mouseState == 1 ? 1 : 0);
            if (ok && kind == "up") player.MouseUp(&p);
        } else if (kind == "key") {
            // The optional third number is the modifier bits; v starts at zero, so leaving it out
            // means no modifiers.
            ok = ReadInts(in, v, 2, 1);
            if (ok) {
                player.KeyDown(flash::KeyEvent{v[0], v[1]});
                player.HandleKeyDown(v[0], v[2]);
            }
        } else if (kind == "keyup") {
            ok = ReadInts(in, v, 2, 0);
            if (ok) {
                player.KeyUp(flash::KeyEvent{v[0], v[1]});
                player.HandleKeyUp(v[0], 0);
            }
        } else if (kind == "frame") {
            ok = ReadInts(in, v, 0, 0);
            if (ok) player.DoPlay(0);
        } else {
            ok = false;
        }
        // The handlers above run only when ok holds, so a bad line has no effect on the player.
        // The output of earlier events stays in *out.
        if (!ok) {
            *why = "event line " + std::to_string(number) + " does not read: " + line;
            return kErrParam;
        }
        // The recorded calls are discarded after each event, since the report below lists only the
        // resulting state.
        display.Take();
        display.ran.clear();
        out->push_back(line);
        out->push_back("  focus " + Describe(player, player.focus.object));
        out->push_back("  edit " + Describe(player, player.focusedEdit));
        out->push_back("  tracked " + Describe(player, display.button));
        out->push_back("  cursor " + std::to_string(display.cursorState));
        out->push_back("  mouse " + std::to_string(player.mouseState));
        for (const std::string& path : paths) {
            flash::ScriptAtom value, where;
            if (!player.GetVariable(nullptr, path.c_str(), value, where)) {
                out->push_back("  " + path + " not found");
                continue;
            }
            char* text = player.ToString(value);
            // A null text prints as empty, so the line then ends in a space after the type. The
            // text is copied into the line before it is freed.
            out->push_back("  " + path + " " + value.TypeOf() + " " + (text ? text : ""));
            flash::FreeStr(text);
        }
    }
    return kErrNone;
}
