/*
 * Plays a text script of timed caption events as a closed-caption decoder component. The script is
 * the one last set by call or, when that is empty, a file named by a user default; it is parsed
 * when an instance opens, so a later change reaches only instances opened after it. Prepare ties
 * the script's time 0 to the capture clock, and Idle then hands over at most one due event a call,
 * updating the screen, text and stamp that the two getters copy out.
 */
#include "host/capture/caption_decoder.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "host/capture/capture_clock.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/interfaces/closedcaption_glue.h"
#include "host/interfaces/component_types.h"
#include "host/settings/host_init.h"
#include "host/settings/settings.h"

namespace {

constexpr SInt64 kMaxScriptMicros = 86400LL * 1000000;
constexpr VYTimeScale kStampScale = 600;

// The result is false in every case, so a parser can return the call directly. error may be null
// when the caller wants no message.
bool Fail(std::string* error, int line, const char* reason) {
    if (error) *error = "line " + std::to_string(line) + ": " + reason;
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted string from s[*at] (the opening quote) to its closing quote, escapes resolved.
bool ReadQuoted(const std::string& s, size_t* at, size_t limit, std::string* out, int line, std::string* error) {
    // *at must be on the opening quote. On success it is left just past the closing one, where
    // ParseLine goes on.
    size_t i = *at + 1;
    out->clear();
    while (true) {
        if (i >= s.size()) return Fail(error, line, "a quote is not closed");
        char c = s[i++];
        if (c == '"') break;
        if (c == '\\') {
            if (i >= s.size()) return Fail(error, line, "a quote is not closed");
            const char e = s[i++];
            if (e == '\\' || e == '"') {
                c = e;
            } else if (e == 'x') {
                const int hi = i < s.size() ? HexDigit(s[i]) : -1;
                const int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
                if (hi < 0 || lo < 0) return Fail(error, line, "\\x needs two hexadecimal digits");
                // \x41 gives 4 * 16 + 1 = 65, the letter A.
                c = static_cast<char>(hi * 16 + lo);
                i += 2;
            } else {
                return Fail(error, line, "unknown escape");
            }
        }
        // The limit counts bytes after escapes are resolved, so \x41 counts as one. A string of
        // exactly limit bytes still passes.
        if (out->size() >= limit) return Fail(error, line, "a row or text is too long");
        out->push_back(c);
    }
    *at = i;
    return true;
}

// "1.5" gives whole 1 and fraction 5, padded to 500000, so 1500000 microseconds. Forms such as
// ".5" and "2." are refused, as is an empty word.
bool ReadSeconds(const std::string& word, SInt64* micros) {
    SInt64 whole = 0, fraction = 0;
    size_t i = 0, digits = 0;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i, ++digits) {
        // Testing before each multiplication keeps whole at 864009 or less however many digits
        // follow, so it cannot overflow.
        if (whole > kMaxScriptMicros / 1000000) return false;
        whole = whole * 10 + (word[i] - '0');
    }
    if (digits == 0) return false;
    if (i < word.size()) {
        if (word[i] != '.') return false;
        ++i;
        size_t places = 0;
        for (; i < word.size(); ++i, ++places) {
            // A seventh decimal place is refused, not rounded.
            if (word[i] < '0' || word[i] > '9' || places >= 6) return false;
            fraction = fraction * 10 + (word[i] - '0');
        }
        if (places == 0) return false;
        for (; places < 6; ++places) fraction *= 10;
    }
    if (whole > kMaxScriptMicros / 1000000) return false;
    *micros = whole * 1000000 + fraction;
    // 86400 passes but 86400.5 fails here, since the whole part alone was within the bound.
    return *micros <= kMaxScriptMicros;
}

bool ReadState(const std::string& word, UInt32* state) {
    // The prefix is skipped only when something follows it; a bare "0x" is read as digits and
    // fails at the x.
    size_t i = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X') ? 2 : 0;
    if (word.size() - i < 1 || word.size() - i > 8) return false;
    UInt32 v = 0;
    for (; i < word.size(); ++i) {
        const int d = HexDigit(word[i]);
        if (d < 0) return false;
        v = v * 16 + static_cast<UInt32>(d);
    }
    *state = v;
    return true;
}

// Reads the time, the state, and then the optional fields in any order. ev must come in fresh,
// because repeated or conflicting fields are detected from what it already holds.
bool ParseLine(const std::string& s, int line, VYCaptionEvent* ev, std::string* error) {
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
    };
    auto word = [&] {
        const size_t from = at;
        while (at < s.size() && s[at] != ' ' && s[at] != '\t') ++at;
        return s.substr(from, at - from);
    };
    skipSpace();
    if (!ReadSeconds(word(), &ev->micros)) return Fail(error, line, "the time is not seconds from 0 to 86400");
    skipSpace();
    if (!ReadState(word(), &ev->state)) return Fail(error, line, "the state is not 1-8 hexadecimal digits");
    while (true) {
        skipSpace();
        if (at >= s.size()) break;
        if (s[at] == '"') {
            if (ev->hasText) return Fail(error, line, "rows and text together");
            if (ev->rowCount >= 4) return Fail(error, line, "more than four rows");
            if (!ReadQuoted(s, &at, kVYCaptionRowCells, &ev->rows[ev->rowCount], line, error)) return false;
            ++ev->rowCount;
        } else if (s.compare(at, 5, "text=") == 0 && at + 5 < s.size() && s[at + 5] == '"') {
            if (ev->hasText || ev->rowCount > 0) return Fail(error, line, "rows and text together");
            // Leaves at on the quote, where ReadQuoted expects it.
            at += 5;
            if (!ReadQuoted(s, &at, kVYCaptionScriptTextMax, &ev->text, line, error)) return false;
            ev->hasText = true;
        } else if (s.compare(at, 4, "row=") == 0) {
            at += 4;
            const std::string n = word();
            if (ev->currentRow >= 0) return Fail(error, line, "row= given twice");
            if (n.size() != 1 || n[0] < '0' || n[0] > '3') return Fail(error, line, "row= is not 0-3");
            ev->currentRow = n[0] - '0';
        } else {
            return Fail(error, line, "unknown field");
        }
        // Without this test "a""b" would pass as two rows.
        if (at < s.size() && s[at] != ' ' && s[at] != '\t') return Fail(error, line, "no space after a field");
    }
    return true;
}

struct ScriptSource {
    std::mutex lock;
    std::string text;
};
// One script serves the whole process. The object is never destroyed, so it stays usable while
// static objects are torn down at exit.
ScriptSource& Source() {
    static ScriptSource* s = new ScriptSource;
    return *s;
}

// The shared text is copied under the lock and parsed outside it. With neither a script nor a path
// the result is success with no events, so a decoder still opens and simply has nothing to play.
VYStatus LoadScript(std::vector<VYCaptionEvent>* events) {
    std::string text;
    {
        ScriptSource& src = Source();
        std::lock_guard<std::mutex> hold(src.lock);
        text = src.text;
    }
    if (text.empty()) {
        const std::optional<std::string> path = VYGetUserDefault("capture.captionScript");
        if (!path || path->empty()) return kErrNone;
        FILE* f = std::fopen(path->c_str(), "rb");
        if (!f) return kErrFileNotFound;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            // Checked before the append, so an oversized file is given up without being read
            // whole.
            if (text.size() + n > kVYCaptionScriptFileMax) {
                std::fclose(f);
                return kErrParam;
            }
            text.append(buf, n);
        }
        // fread returns 0 at the end of the file and on an error alike; the stream has to be asked
        // which it was before it is closed.
        const bool bad = std::ferror(f) != 0;
        std::fclose(f);
        if (bad) return kErrIO;
    }
    return VYParseCaptionScript(text, events);
}

// The state of one open instance. events is in time order and next is the index of the first one
// not yet handed over; pausedAt has a meaning only while paused is true.
struct CaptionDecoder {
    ComponentInstance self = nullptr;
    std::vector<VYCaptionEvent> events;
    size_t next = 0;
    bool playing = false;
    bool paused = false;
    SInt64 start = 0;       // capture clock at the script's time 0
    SInt64 pausedAt = 0;
    UInt32 lastState = 0;
    SInt64 stampMicros = 0;  // the last event handed over
    TimeBase timeBase = nullptr;
    CaptionScreen screen{};
    std::string text;
};

// The storage argument is not used, since the instance's globals are only made here. A script that
// cannot be read or parsed makes the open fail with that status.
VYStatus CDOpen(CaptionDecoder*, ComponentInstance self) {
    CaptionDecoder* d = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &d)) return err;
    d->self = self;
    return LoadScript(&d->events);
}

VYStatus CDClose(CaptionDecoder* d, ComponentInstance self) {
    DisposeComponentGlobals(d, self);
    return kErrNone;
}

VYStatus CDSetTimeBase(CaptionDecoder* d, TimeBase tb) {
    d->timeBase = tb;
    return kErrNone;
}

// Clears what is shown but not the place in the script: next and start stay, so playback goes on
// with the following event.
VYStatus CDReset(CaptionDecoder* d) {
    d->screen = CaptionScreen{};
    d->text.clear();
    d->lastState = 0;
    return kErrNone;
}

// Rewinds as well as starts: a second call plays the script again from its first event, with time
// 0 at the present clock reading.
VYStatus CDPrepare(CaptionDecoder* d, Boolean, Boolean) {
    CDReset(d);
    d->next = 0;
    d->stampMicros = 0;
    d->playing = true;
    d->paused = false;
    d->start = VYCaptureClockMicros();
    return kErrNone;
}

VYStatus CDPause(CaptionDecoder* d, Boolean pause) {
    const SInt64 now = VYCaptureClockMicros();
    if (pause && !d->paused) {
        d->paused = true;
        d->pausedAt = now;
    } else if (!pause && d->paused) {
        d->paused = false;
        // Moving start by the length of the pause keeps script time continuous. With start 1000, a
        // pause at 5000 and a resume at 9000, start becomes 5000 and script time is still 4000.
        d->start += now - d->pausedAt;
    }
    return kErrNone;
}

// The screen, text and stamp stay readable after a stop. Only CDPrepare sets playing again.
VYStatus CDStop(CaptionDecoder* d) {
    d->playing = false;
    d->lastState = 0;
    return kErrNone;
}

VYStatus CDRelease(CaptionDecoder*) { return kErrNone; }

VYStatus CDIdle(CaptionDecoder* d, UInt32* state) {
    if (!state) return kErrParam;
    if (!d->playing) {
        *state = 0;
        return kErrNone;
    }
    // Script time stands still during a pause, yet events already due when it began are still
    // handed over.
    const SInt64 now = (d->paused ? d->pausedAt : VYCaptureClockMicros()) - d->start;
    // One event goes out per call even when several are due, so a caller that falls behind still
    // receives each state in order.
    if (d->next < d->events.size() && d->events[d->next].micros <= now) {
        const VYCaptionEvent& ev = d->events[d->next++];
        if (ev.rowCount > 0) {
            // New rows replace the whole screen, and rows the event does not give become zero. The
            // current row is carried over because it changes only through row=.
            const uint8_t current = d->screen.currentRow;
            d->screen = CaptionScreen{};
            d->screen.currentRow = current;
            // Text starts at cell 1, leaving cell 0 zero. ReadQuoted has already held each row to
            // kVYCaptionRowCells bytes.
            for (int r = 0; r < ev.rowCount; ++r)
                std::memcpy(&d->screen.rows[r][1], ev.rows[r].data(), ev.rows[r].size());
        }
        if (ev.currentRow >= 0) d->screen.currentRow = static_cast<uint8_t>(ev.currentRow);
        if (ev.hasText) d->text = ev.text;
        d->stampMicros = ev.micros;
        // The full state is answered once. Until another event is due, later calls repeat only its
        // kVYCaptionRollUpMask bits.
        d->lastState = ev.state;
        *state = ev.state;
    } else {
        *state = d->lastState & kVYCaptionRollUpMask;
    }
    return kErrNone;
}

// The stamp is the event's time in the script, not the time it was fetched. 2500 microseconds are
// 1.5 units, and (2500 * 600 + 500000) / 1000000 gives 2.
void Stamp(const CaptionDecoder* d, TimeRecord* time) {
    // Rounded to the nearest unit; the script's times are at most a day, so this cannot overflow.
    time->value = Int64ToWide((d->stampMicros * kStampScale + 500000) / 1000000);
    time->scale = kStampScale;
    time->base = d->timeBase;
}

VYStatus CDGetCCData(CaptionDecoder* d, CaptionScreen* screen, TimeRecord* time) {
    if (screen) *screen = d->screen;
    if (time) Stamp(d, time);
    return kErrNone;
}

// Copies at most kVYCaptionTextMax bytes with no terminator, and does not read *length as a
// capacity. *length receives the size of the whole text, so a value above that maximum means the
// copy was cut.
VYStatus CDGetText(CaptionDecoder* d, char* buffer, SInt32* length, TimeRecord* time) {
    if (!buffer || !length) return kErrParam;
    const size_t n = d->text.size() < static_cast<size_t>(kVYCaptionTextMax) ? d->text.size() : kVYCaptionTextMax;
    std::memcpy(buffer, d->text.data(), n);
    *length = static_cast<SInt32>(d->text.size());
    if (time) Stamp(d, time);
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kCaptionSelectors[] = {
    CANDO,
    ROW(ComponentClose, CDClose),
    ROW(ComponentOpen, CDOpen),
    ROW(ClosedCaptionSetTimeBase, CDSetTimeBase),
    ROW(ClosedCaptionResetCaption, CDReset),
    ROW(ClosedCaptionPrepare, CDPrepare),
    ROW(ClosedCaptionPause, CDPause),
    ROW(ClosedCaptionStop, CDStop),
    ROW(ClosedCaptionRelease, CDRelease),
    ROW(ClosedCaptionIdle, CDIdle),
    ROW(ClosedCaptionGetCCData, CDGetCCData),
    ROW(ClosedCaptionGetText, CDGetText),
};
// clang-format on
constexpr SelectorRange kCaptionRanges[] = {{10, kSelectorRefuse}};
constexpr SelectorTable kCaptionTable{kCaptionSelectors, 3, kCaptionRanges};

VYStatus CaptionDecoderEntry(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kCaptionTable>(params, storage);
}

VYStatus RegisterAll() {
    ComponentRegistration r{};
    r.description = {kClosedCaptionDecoderType, kVYVirtualCaptionSubType, kVistrelManufacturer, 0, 0};
    r.entry = CaptionDecoderEntry;
    r.name = "Vistrel Virtual Captions";
    r.info = "A closed-caption decoder that plays a caption script on the capture clock";
    r.version = 0x00010000;
    r.sourceFolder = "host/capture";
    VYStatus err = kErrNone;
    if (!RegisterComponentWithEntry(r, &err)) return err;
    return kErrNone;
}

}  // namespace

// *events is replaced only when the whole text parses; on an error the caller's list is untouched.
VYStatus VYParseCaptionScript(const std::string& text, std::vector<VYCaptionEvent>* events, std::string* error) {
    if (!events) return kErrParam;
    std::vector<VYCaptionEvent> out;
    size_t at = 0;
    int line = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string s = text.substr(at, end - at);
        at = end + 1;
        // Blank and comment lines count too, so the number in a message is the line's place in the
        // text.
        ++line;
        if (!s.empty() && s.back() == '\r') s.pop_back();
        size_t first = s.find_first_not_of(" \t");
        if (first == std::string::npos || s[first] == '#') continue;
        // This refuses raw NUL bytes only; a \x00 escape inside quotes still gives one.
        if (s.find('\0') != std::string::npos) return Fail(error, line, "a NUL byte"), kErrParam;
        VYCaptionEvent ev;
        if (!ParseLine(s, line, &ev, error)) return kErrParam;
        // CDIdle looks only at the next event, so an earlier time further on would be held back.
        // Equal times are allowed and go out in script order.
        if (!out.empty() && ev.micros < out.back().micros) return Fail(error, line, "events out of time order"), kErrParam;
        out.push_back(std::move(ev));
    }
    *events = std::move(out);
    return kErrNone;
}

VYStatus VYVirtualCaptionSetScript(const std::string& text, std::string* error) {
    std::vector<VYCaptionEvent> events;
    // The parse only checks the script here and its events are dropped. A bad script returns
    // before the lock, leaving the previous one in place.
    if (VYStatus err = VYParseCaptionScript(text, &events, error)) return err;
    ScriptSource& src = Source();
    std::lock_guard<std::mutex> hold(src.lock);
    src.text = text;
    return kErrNone;
}

VYStatus VYRegisterHostCaptionDecoders() { return VYHostInitialize(RegisterAll); }
