// The player's frames and running (going to frames, frame names, calling a frame's actions, the
// frame timer, asset movies) and its view: the camera the display is given, zoom, pan and quality.
#include <cstring>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/core/numbers.h"
#include "flash/core/url_builder.h"
#include "flash/geom/fixed.h"
#include "flash/player/splayer.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

// kVYScaleActualSize is a mode value, while kVYScaleOneToOne is a bit laid over the mode.
// ActualSize strips the bit before comparing, so 3 and 0x1003 both count as actual size.
enum : int32_t {
    kVYScaleActualSize = 3,
    kVYScaleOneToOne = 0x1000,
    kVYTwipsPerPixel = 20,
    kVYScriptStuckUnits = 15000,
    kVYLoadAssetsFlags = 0x100,
    kVYTagDoActionCode = 12,
};

struct QualityName {
    const char* name;
    uint8_t flags;  // quality = flags & 3, auto = bit 3, best = bit 4
};

// AUTOHIGH is 0x0A, which gives quality 2 with auto set; BEST is 0x12, which gives quality 2 with
// best set. HIGH and BEST therefore share a quality number, and bestQuality tells them apart.
constexpr QualityName kQualityNames[] = {
    {"LOW", 0x00}, {"MEDIUM", 0x01}, {"HIGH", 0x02}, {"AUTOLOW", 0x08},
    {"AUTOMEDIUM", 0x09}, {"AUTOHIGH", 0x0A}, {"BEST", 0x12},
};

bool ActualSize(int32_t mode) { return (mode & ~kVYScaleOneToOne) == kVYScaleActualSize; }

// Widened before subtracting: the width of a rectangle that spans the 32-bit range does not fit in
// 32 bits.
int64_t Width(const SRECT& r) { return int64_t{r.xmax} - r.xmin; }
int64_t Height(const SRECT& r) { return int64_t{r.ymax} - r.ymin; }
// A long may be wider than 32 bits. Cut to this range, a shift times a width still fits 64 bits in
// Pan.
int64_t ClampShift(long v) { return v > INT32_MAX ? INT32_MAX : v < -INT32_MAX ? -INT32_MAX : v; }

}  // namespace

// ---- Camera ----

void SPlayer::CameraMatrix(MATRIX* m) {
    // The source is picked just as in SetCamera, so zooming, panning and dragging start from the
    // same rectangle that the display is given.
    SRECT client;
    ClientRect(&client);
    ScriptPlayer* level0 = Level0();
    // SRECT lists xmin, xmax, ymin, ymax. Without level 0 the frame is taken as 1440 by 1440
    // twips, 72 pixels a side.
    SRECT source = level0 ? level0->frame : SRECT{0, 1440, 0, 1440};
    if (!RectIsEmpty(&zoomRect) && !ActualSize(scaleMode)) source = zoomRect;
    // An empty side would leave no scale to compute, so callers get the identity, which they can
    // still invert.
    if (Width(source) <= 0 || Height(source) <= 0 || Width(client) <= 0 || Height(client) <= 0) {
        MatrixIdentity(m);
        return;
    }
    MatrixMapAspect(&source, &client, m);
}

// With update 1 the screen is drawn at once, with 2 the decision is left to CheckUpdate, and with
// other values the display just gets the new camera.
void SPlayer::SetCamera(int update) {
    SRECT client;
    ClientRect(&client);
    ScriptPlayer* level0 = Level0();
    const int animating = level0 && level0->frameCount > 1 && !bestQuality ? 1 : 0;
    SRECT source = level0 ? level0->frame : SRECT{0, 1440, 0, 1440};
    if (!RectIsEmpty(&zoomRect) && !ActualSize(scaleMode)) source = zoomRect;
    if (display) display->SetCamera(source, client, quality, scaleMode, animating);
    if (update == 1) UpdateScreen();
    else if (update == 2) CheckUpdate();
}

void SPlayer::Home() {
    if (ActualSize(scaleMode)) scaleMode = 0;
    RectSetEmpty(&zoomRect);
    SetCamera(2);
}

// Without the one-to-one bit this switches to actual size. With it, the zoom rectangle becomes the
// client size in twips: a client 550 wide gives xmax 11000.
void SPlayer::Zoom100() {
    if (!(scaleMode & kVYScaleOneToOne)) {
        RectSetEmpty(&zoomRect);
        scaleMode = kVYScaleActualSize;
    } else {
        SRECT client;
        ClientRect(&client);
        const int64_t w = Width(client) * kVYTwipsPerPixel;
        const int64_t h = Height(client) * kVYTwipsPerPixel;
        zoomRect = SRECT{0, static_cast<int32_t>(w > INT32_MAX ? INT32_MAX : w), 0,
                         static_cast<int32_t>(h > INT32_MAX ? INT32_MAX : h)};
    }
    SetCamera(2);
}

void SPlayer::Zoom(SPOINT size, SPOINT centre) {
    // Actual size has to be left first, because under it the camera ignores zoomRect.
    if (ActualSize(scaleMode)) scaleMode = 0;
    SRECT client;
    ClientRect(&client);
    ScriptPlayer* level0 = Level0();
    const SRECT frame = level0 ? level0->frame : SRECT{0, 1440, 0, 1440};
    // Never beyond one twip per device unit.
    const int64_t w = size.x > Width(client) ? size.x : Width(client);
    const int64_t h = size.y > Height(client) ? size.y : Height(client);
    // Size and centre are in twips. Size 4000 at centre 1000 gives -1000 to 3000, which the shift
    // below turns into 0 to 4000.
    int64_t xmin = int64_t{centre.x} - w / 2, xmax = int64_t{centre.x} + w / 2;
    int64_t ymin = int64_t{centre.y} - h / 2, ymax = int64_t{centre.y} + h / 2;
    // Shifted into the frame (right or down first, then left or up), then cut to it.
    if (xmin < frame.xmin) {
        xmax += frame.xmin - xmin;
        xmin = frame.xmin;
    }
    if (ymin < frame.ymin) {
        ymax += frame.ymin - ymin;
        ymin = frame.ymin;
    }
    // In a frame ending at 11000, a span of 8000 to 12000 moves back to 7000 to 11000 and keeps
    // its size.
    if (xmax > frame.xmax) {
        xmin -= xmax - frame.xmax;
        xmax = frame.xmax;
    }
    if (ymax > frame.ymax) {
        ymin -= ymax - frame.ymax;
        ymax = frame.ymax;
    }
    // The left shift can push a span wider than the frame past the near edge. For a frame of 0 to
    // 11000, 0 to 12000 becomes -1000 to 11000 and is cut here to the frame.
    if (xmin < frame.xmin) xmin = frame.xmin;
    if (ymin < frame.ymin) ymin = frame.ymin;
    const bool empty = xmin >= xmax || ymin >= ymax;
    // A request that covers the frame both ways is the same as no zoom, so the rectangle is
    // emptied and the camera falls back to the frame.
    if (empty || (w >= Width(frame) && h >= Height(frame))) {
        RectSetEmpty(&zoomRect);
        if (ActualSize(scaleMode)) scaleMode = 0;
    } else {
        zoomRect = SRECT{static_cast<int32_t>(xmin), static_cast<int32_t>(xmax), static_cast<int32_t>(ymin),
                         static_cast<int32_t>(ymax)};
    }
    SetCamera(2);
}

// Passing through size and centre gets the rectangle fitted into the frame, which SetZoomRect does
// not do. A null or empty rectangle changes nothing.
void SPlayer::Zoom(const SRECT* r) {
    if (!r || RectIsEmpty(r)) return;
    const SPOINT size{static_cast<int32_t>(int64_t{r->xmax} - r->xmin), static_cast<int32_t>(int64_t{r->ymax} - r->ymin)};
    const SPOINT centre{static_cast<int32_t>((int64_t{r->xmin} + r->xmax) / 2),
                        static_cast<int32_t>((int64_t{r->ymin} + r->ymax) / 2)};
    Zoom(size, centre);
}

// The factor is 16.16 fixed point and scales the visible area, not the picture: 65536 keeps the
// view, 32768 halves the visible width and so magnifies by two.
void SPlayer::ZoomF(long factor, const SPOINT* centre) {
    MATRIX camera, inverse;
    CameraMatrix(&camera);
    MatrixInvert(&camera, &inverse);
    SRECT client, visible;
    ClientRect(&client);
    MatrixTransformRect(&inverse, &client, &visible);
    // Limiting the factor to 31 bits keeps the products below within 64 bits.
    const int64_t f = factor > INT32_MAX ? INT32_MAX : factor < 0 ? 0 : factor;
    const int64_t w = (Width(visible) * f) >> 16;
    const int64_t h = (Height(visible) * f) >> 16;
    SPOINT c;
    if (centre) {
        // The caller's centre is in device units; the inverse camera carries it to twips, the unit
        // Zoom expects.
        MatrixTransformPoint(&inverse, centre, &c);
    } else {
        c = SPOINT{static_cast<int32_t>((int64_t{visible.xmin} + visible.xmax) / 2),
                   static_cast<int32_t>((int64_t{visible.ymin} + visible.ymax) / 2)};
    }
    const auto clamp = [](int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < 0 ? 0 : v); };
    Zoom(SPOINT{clamp(w), clamp(h)}, c);
}

void SPlayer::Zoom(int percent) {
    if (percent == 0) {
        Home();
        return;
    }
    // Widened before multiplying so that a large percentage cannot overflow. 50 becomes 32768,
    // which shows half the width.
    ZoomF(static_cast<long>(int64_t{percent} * 65536 / 100), nullptr);
}

void SPlayer::Pan(long dx, long dy, int mode) {
    // Without a zoom rectangle there is no window inside the frame to move.
    if (RectIsEmpty(&zoomRect)) return;
    SRECT client;
    ClientRect(&client);
    int64_t x = ClampShift(dx), y = ClampShift(dy);
    // In mode 1 the shifts are percentages of the client: 25 with a client 400 wide is 100 device
    // units. Otherwise they are device units already.
    if (mode == 1) {
        x = Width(client) * x / 100;
        y = Height(client) * y / 100;
    }
    MATRIX camera, inverse;
    CameraMatrix(&camera);
    MatrixInvert(&camera, &inverse);
    // The frame on the device: the window shifted by the pan must stay inside it.
    ScriptPlayer* level0 = Level0();
    const SRECT frame = level0 ? level0->frame : SRECT{0, 1440, 0, 1440};
    SRECT onDevice;
    MatrixTransformRect(&camera, &frame, &onDevice);
    // The low limit passes the high one when the frame is narrower on the device than the window;
    // that direction then does not move.
    const auto clampShift = [](int64_t v, int64_t low, int64_t high) {
        if (low > high) return int64_t{0};
        return v < low ? low : v > high ? high : v;
    };
    // With a client of 0 to 550 and the frame at -200 to 1000 on the device, x may run from -200
    // to 450.
    x = clampShift(x, int64_t{onDevice.xmin} - client.xmin, int64_t{onDevice.xmax} - client.xmax);
    y = clampShift(y, int64_t{onDevice.ymin} - client.ymin, int64_t{onDevice.ymax} - client.ymax);
    SRECT shifted = client;
    shifted.xmin = static_cast<int32_t>(int64_t{shifted.xmin} + x);
    shifted.xmax = static_cast<int32_t>(int64_t{shifted.xmax} + x);
    shifted.ymin = static_cast<int32_t>(int64_t{shifted.ymin} + y);
    shifted.ymax = static_cast<int32_t>(int64_t{shifted.ymax} + y);
    SRECT r;
    MatrixTransformRect(&inverse, &shifted, &r);
    // The mapping back rounds; the frame keeps covering the window in twips too.
    const auto keepInside = [](int32_t& lo, int32_t& hi, int32_t flo, int32_t fhi) {
        int64_t l = lo, h = hi;
        if (h - l >= int64_t{fhi} - flo) return;
        if (l < flo) {
            h += flo - l;
            l = flo;
        } else if (h > fhi) {
            l -= h - fhi;
            h = fhi;
        }
        lo = static_cast<int32_t>(l);
        hi = static_cast<int32_t>(h);
    };
    keepInside(r.xmin, r.xmax, frame.xmin, frame.xmax);
    keepInside(r.ymin, r.ymax, frame.ymin, frame.ymax);
    zoomRect = r;
    SetCamera(2);
}

// The rectangle is stored as given, apart from the clamp to 32 bits, and is not moved into the
// frame. Reversed or empty bounds clear the zoom instead.
void SPlayer::SetZoomRect(long left, long top, long right, long bottom) {
    if (left < right && top < bottom) {
        const auto clamp = [](long v) {
            return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN + 1 ? INT32_MIN + 1 : v);
        };
        zoomRect = SRECT{clamp(left), clamp(right), clamp(top), clamp(bottom)};
    } else {
        if (ActualSize(scaleMode)) scaleMode = 0;
        RectSetEmpty(&zoomRect);
    }
    SetCamera(2);
}

// The automatic settings are not told apart: AUTOHIGH reads back as HIGH. The results are string
// literals, so the caller must not free them.
const char* SPlayer::GetQualityStr() {
    switch (quality) {
        case 0:
            return "LOW";
        case 1:
            return "MEDIUM";
        default:
            return bestQuality ? "BEST" : "HIGH";
    }
}

// Null or a name missing from the table leaves all three settings and the camera untouched.
void SPlayer::SetQualityStr(const char* name) {
    if (!name) return;
    for (const QualityName& q : kQualityNames) {
        if (StrEqual(q.name, name)) {
            quality = q.flags & 3;
            autoQuality = (q.flags >> 3) & 1;
            bestQuality = (q.flags >> 4) & 1;
            SetCamera(2);
            return;
        }
    }
}

// ---- Frames ----

int SPlayer::GotoFrame(int frame) {
    ScriptPlayer* level0 = Level0();
    if (!level0) return 0;
    level0->Seek(frame);
    // When called from a running action only the seek happens here, so no second action run is
    // nested inside the first.
    if (!actionDepth) {
        DoActions(0);
        CheckUpdate();
    }
    return 1;
}

// Accepts a frame number or a label, with an optional path to another timeline. Numbers count from
// 1 and *frame from 0; on failure the result is null and *frame stays -1.
ScriptThread* SPlayer::ResolveFrameNum(const char* spec, ScriptThread* base, int* frame) {
    if (frame) *frame = -1;
    if (!spec) return nullptr;
    if (!base) base = FindLayer(0);
    if (!base) return nullptr;
    ScriptThread* target = base;
    const char* part = spec;
    double number = 0;
    char* prefix = nullptr;
    // A numeric spec skips the path split, so part remains the whole text.
    if (!ConvertStringToDouble(spec, &number, true)) {
        if (!SplitPath(spec, &prefix, &part)) return nullptr;
        if (prefix) {
            target = FindTarget(base->rootObject, prefix);
            // part is still read after this, so it must not point into prefix.
            FreeStr(prefix);
            if (!target) return nullptr;
        }
    }
    const char* p = part;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* digits = p;
    int64_t n = 0;
    while (*p >= '0' && *p <= '9') {
        // Growth stops once n reaches INT32_MAX, so n cannot overflow 64 bits however many digits
        // follow; the clamp comes after the loop.
        if (n < INT32_MAX) n = n * 10 + (*p - '0');
        ++p;
    }
    int index;
    if (p > digits && *p == 0) {
        if (n > INT32_MAX) n = INT32_MAX;
        // "1" becomes index 0. "0" and negative numbers become -1, which counts as not found.
        const int64_t v = (negative ? -n : n) - 1;
        index = v < 0 ? -1 : static_cast<int>(v);
    } else {
        // Text with anything besides digits after the sign, such as "12a", is looked up as a
        // label, leading blanks included.
        index = target->FindLabel(part, 0);
    }
    if (index < 0) return nullptr;
    if (frame) *frame = index;
    return target;
}

// Reads the timeline's tags with a parser of its own, so the thread's playing position does not
// move. The frame counts from 0: for frame 2, two ShowFrame tags are passed first.
int SPlayer::CallFrame(ScriptThread* thread, int frame) {
    if (!thread || frame < 0 || !thread->data) return 0;
    SParser p;
    p.Attach(thread->data, thread->startOfTags, thread->dataLength);
    int shown = 0;
    while (shown < frame) {
        const int code = p.GetTag(thread->dataLength);
        if (code < 0) return 0;
        if (code == kVYTagShowFrame) ++shown;
        // The jump to the tag's end skips its body; otherwise the next GetTag would read body
        // bytes as a tag header.
        p.position = p.tagEnd;
    }
    for (;;) {
        const int code = p.GetTag(thread->dataLength);
        if (code < 0 || code == kVYTagShowFrame) break;
        if (code == kVYTagDoActionCode) actionList.PushAction(p.data + p.position, p.data + p.tagEnd, thread);
        p.position = p.tagEnd;
    }
    // The frame's actions are queued first and run together. A frame without actions still counts
    // as called and returns 1.
    DoActions(0);
    UpdateScreen();
    return 1;
}

void SPlayer::Run() {
    if (running || !StartTimer()) return;
    running = 1;
    // Setting the due time to now lets the first waiting DoPlay step at once.
    nextFrameTime = static_cast<int32_t>(FlashGetTimer());
}

void SPlayer::Suspend() {
    if (!running) return;
    StopTimer();
    running = 0;
    for (ScriptThread* t = layers; t; t = t->nextLayer) {
        t->StopStream();
        // A layer's sounds are tagged with its thread's address, so one call removes those of that
        // layer alone.
        if (soundMix) soundMix->RemoveTagged(reinterpret_cast<uintptr_t>(t), nullptr);
    }
}

void SPlayer::CheckScriptStuck() {
    if (loadingLibrary || suppressStuckCheck || scriptAborted) return;
    // This just raises the flag, once more than 15000 units of GetTime have passed since
    // actionStartTime; it does not unwind the script itself.
    if (static_cast<int64_t>(GetTime()) - actionStartTime > kVYScriptStuckUnits) scriptAborted = 1;
}

void SPlayer::FreeBuffer() {
    if (display) display->FreeBuffer();
}

void SPlayer::FreeLayers() {
    // link points at the pointer that leads to t, so unlinking works the same for the head as for
    // a later layer. Level 0 stays in the list and is emptied at the end.
    ScriptThread** link = &layers;
    while (ScriptThread* t = *link) {
        if (t->layerDepth != 0) {
            *link = t->nextLayer;
            // The root object leaves the display while its thread still exists.
            if (t->rootObject) RemoveObject(t->rootObject);
            delete t;
        } else {
            link = &t->nextLayer;
        }
    }
    while (ScriptThread* t = assetPlayers) {
        assetPlayers = t->nextLayer;
        delete t;
    }
    // No asset movie is left, so numbering can restart without a clash.
    nextAssetLayer = 0;
    if (ScriptPlayer* level0 = Level0()) level0->ClearScript();
}

void SPlayer::ClearScript() {
    // Stopping the timer and streams comes before the timelines they serve are deleted.
    Suspend();
    // The layers above 0 and the asset movies go; level 0 is emptied.
    FreeLayers();
    actionList.Clear();
    RectSetEmpty(&zoomRect);
    // These pointers may refer to objects that have just been freed, so they are dropped together
    // with the layers.
    focusedEdit = nullptr;
    dragObject = nullptr;
    panning = 0;
    savedFocus = SButton{};
    loaded = 0;
    started = 0;
    SetCamera(2);
    SetVersionVariable(this, Level0());
}

// ---- Asset movies ----

int SPlayer::LoadAssets(const char* url) {
    // The number is used up and returned even when the window name cannot be built, so the result
    // does not tell whether loading began. The first call asks for "_level0".
    const int n = nextAssetLayer++;
    URLBuilder b;
    b.AppendString("_level");
    b.AppendInt(n, 10);
    char* window = b.TakeText();
    if (!window) return n;
    GetURL(url, window, nullptr, nullptr, kVYLoadAssetsFlags);
    FreeStr(window);
    return n;
}

ScriptPlayer* SPlayer::OpenAssetPlayer(int layer) {
    // Asking twice for the same layer returns the same player, so the list holds one player per
    // layer.
    if (ScriptPlayer* found = FindAssetPlayer(layer)) return found;
    ScriptPlayer* movie = EngineNew<ScriptPlayer>(this, layer);
    if (!movie) return nullptr;
    // A player that came up without its object is unusable and is deleted before it enters the
    // list.
    if (!movie->object) {
        delete movie;
        return nullptr;
    }
    movie->assetsOnly = 1;
    movie->nextLayer = assetPlayers;
    assetPlayers = movie;
    return movie;
}

ScriptPlayer* SPlayer::FindAssetPlayer(int layer) {
    for (ScriptThread* t = assetPlayers; t; t = t->nextLayer) {
        // The cast holds because OpenAssetPlayer puts nothing but ScriptPlayer objects in this
        // list.
        if (t->layerDepth == layer) return static_cast<ScriptPlayer*>(t);
    }
    return nullptr;
}

ScriptPlayer* SPlayer::FindAssetPlayer(const char* url) {
    if (!url) return nullptr;
    // The url is resolved first because the match is against the url stored in each movie; movies
    // that have none are passed over.
    char* resolved = ResolveURL(url);
    if (!resolved) return nullptr;
    ScriptPlayer* found = nullptr;
    for (ScriptThread* t = assetPlayers; t && !found; t = t->nextLayer) {
        ScriptPlayer* m = static_cast<ScriptPlayer*>(t);
        if (m->url && StrEqual(m->url, resolved)) found = m;
    }
    FreeStr(resolved);
    return found;
}

}  // namespace flash
