// The host player's URL requests: commands and page requests become wired actions; movies and
// variables are fetched through the host's data handlers and data sources, relative to the
// movie's anchor, and only where the movie's security policy (files) or the network policy
// (network URLs) allows.
#include <cstring>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/core/url_builder.h"
#include "flash/player/flash_media_globals.h"
#include "flash/player/layer_names.h"
#include "flash/player/vy_player.h"
#include "flash/swf/script_player.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/movies/data_sources.h"
#include "host/movies/movie_children.h"
#include "host/movies/movies.h"
#include "host/net/net_policy.h"

void NotifyLoadingTopLevel(FlashMediaGlobals* handler, int flag) {
    if (handler) handler->topLevelReloaded = flag ? 1 : 0;
}

namespace flash {

namespace {

constexpr OSType kVYURLDataRef = FourCC("url ");
constexpr uint16_t kVYURLSpritePath = 0x40;
constexpr uint16_t kVYURLVariables = 0x80;
constexpr uint16_t kVYURLAssets = 0x100;
// Tasks of one load's data source (the source's own limits end a stalled transfer first).
constexpr long kVYLoadTasksMax = 1L << 24;

Handle TextHandle(const char* text) {
    const size_t n = std::strlen(text) + 1;
    Handle h = NewHandle(static_cast<Size>(n));
    if (h) std::memcpy(*h, text, n);
    return h;
}

// The text of a 'url ' reference (NUL-ended within the handle), or null.
char* HandleText(Handle h) {
    if (!h || !*h) return nullptr;
    const Size n = GetHandleSize(h);
    if (n <= 0) return nullptr;
    const char* p = *h;
    const void* nul = std::memchr(p, 0, static_cast<size_t>(n));
    return CreateStr(p, nul ? static_cast<const char*>(nul) - p : static_cast<long>(n));
}

// The absolute 'url ' reference of url against the movie's anchor (the caller disposes it), or
// null.
Handle AbsoluteURL(Movie movie, const char* url) {
    if (!movie || !url) return nullptr;
    Handle anchor = nullptr;
    OSType anchorType = 0;
    if (GetMovieAnchorDataRef(movie, &anchor, &anchorType) != kErrNone || !anchor) return nullptr;
    Handle relative = TextHandle(url);
    Handle absolute = nullptr;
    ComponentInstance dh = nullptr;
    if (relative) {
        if (Component c = GetDataHandler(anchor, anchorType, kDataHCanRead); c && OpenAComponent(c, &dh) != kErrNone) dh = nullptr;
        VYStatus err = dh ? DataHSetDataRefWithAnchor(dh, anchor, kVYURLDataRef, relative) : kErrCouldNotResolveDataRef;
        if (err == kErrCouldNotResolveDataRef) {
            // Not relative to the anchor: the URL on its own.
            if (dh) CloseComponent(dh);
            dh = nullptr;
            if (Component c = GetDataHandler(relative, kVYURLDataRef, kDataHCanRead); c && OpenAComponent(c, &dh) != kErrNone)
                dh = nullptr;
            err = dh ? DataHSetDataRef(dh, relative) : kErrCantFindHandler;
        }
        if (err != kErrNone || DataHGetDataRefAsType(dh, kVYURLDataRef, &absolute) != kErrNone) {
            DisposeHandle(absolute);
            absolute = nullptr;
        }
    }
    if (dh) CloseComponent(dh);
    DisposeHandle(relative);
    DisposeHandle(anchor);
    return absolute;
}

bool IsFileURL(const char* text) { return text && StripPrefix(text, "file:") != nullptr; }

// The anchor's own URL: a 'url ' anchor's text, else what its data handler gives as one; null
// when there is none.
char* AnchorURL(Movie movie) {
    Handle anchor = nullptr;
    OSType type = 0;
    if (!movie || GetMovieAnchorDataRef(movie, &anchor, &type) != kErrNone || !anchor) return nullptr;
    char* text = nullptr;
    if (type == kVYURLDataRef) {
        text = HandleText(anchor);
    } else if (Component c = GetDataHandler(anchor, type, kDataHCanRead)) {
        ComponentInstance dh = nullptr;
        Handle url = nullptr;
        if (OpenAComponent(c, &dh) == kErrNone && DataHSetDataRef(dh, anchor) == kErrNone &&
            DataHGetDataRefAsType(dh, kVYURLDataRef, &url) == kErrNone)
            text = HandleText(url);
        DisposeHandle(url);
        if (dh) CloseComponent(dh);
    }
    DisposeHandle(anchor);
    return text;
}

// Whether the movie may read the reference: a network URL when the network policy allows its
// host; a file only for a movie read from a file, inside that file's folder, and when the movie's
// security policy allows it (following data references); anything else when the policy allows.
bool MayLoad(Movie movie, Handle absolute) {
    char* text = HandleText(absolute);
    if (!text) return false;
    bool ok = false;
    if (VYParseNetworkURL(text, nullptr)) {
        ok = VYNetworkPolicyCheckURL(text) == kErrNone;
    } else {
        VYSecurityPolicy policy = nullptr;
        if (VYGetMovieSecurityPolicy(movie, &policy) == kErrNone && policy) {
            ok = VYSecurityPolicyCanUseDataRef(policy, absolute, kVYURLDataRef) == kErrNone;
            VYReleaseSecurityPolicy(policy);
        }
        if (ok && IsFileURL(text)) {
            char* own = AnchorURL(movie);
            const char* slash = own && IsFileURL(own) ? std::strrchr(own, '/') : nullptr;
            const size_t folder = slash ? static_cast<size_t>(slash - own) + 1 : 0;
            ok = folder > 0 && std::strncmp(text, own, folder) == 0 && !std::strstr(text + folder, "..") &&
                 !std::strstr(text + folder, "/./") && !std::strchr(text + folder, '?');
            FreeStr(own);
        }
    }
    FreeStr(text);
    return ok;
}

}  // namespace

VYStatus DataSourceCallBackDataDone(void* player, SInt32, UInt32 length, const void* data) {
    VYPlayer* p = static_cast<VYPlayer*>(player);
    p->FreeLoadedData();
    if (length != 0 && length <= INT32_MAX && data) {
        p->loadedData = EngineNewArray<char>(length);
        if (p->loadedData) {
            std::memcpy(p->loadedData, data, length);
            p->loadedLength = static_cast<int32_t>(length);
        }
    }
    return kErrNone;
}

char* GetFlashMovieURL(Movie movie) {
    Handle anchor = nullptr;
    OSType type = 0;
    if (!movie || GetMovieAnchorDataRef(movie, &anchor, &type) != kErrNone || !anchor) return nullptr;
    char* url = type == kVYURLDataRef ? HandleText(anchor) : nullptr;
    DisposeHandle(anchor);
    // A movie read from a file (whatever form its anchor takes) is not told the file's path.
    if (!url || IsFileURL(url)) {
        FreeStr(url);
        url = CreateStr("file:///bogusURL");
    }
    return url;
}

char* VYPlayer::ResolveURL(const char* url) {
    Handle absolute = AbsoluteURL(movie, url);
    char* text = HandleText(absolute);
    DisposeHandle(absolute);
    return text;
}

void VYPlayer::GetURL(const char* url, const char* window, const char* postData, ScriptObject* target,
                      uint16_t flags) {
    if (!url) return;
    if (const char* command = StripPrefix(url, "FSCommand:")) {
        const int32_t one = 1;
        AddVistrelAction(kVYActionSendCommand, &one, command, window ? window : "");
        return;
    }
    URLTarget t;
    if (target) {
        t.kind = URLTarget::kObject;
        t.object = target;
    } else if (window && LayerNumber(window, 0) >= 0) {
        t.kind = URLTarget::kLevel;
        t.level = LayerNumber(window, 0);
    } else if (window && (flags & kVYURLSpritePath)) {
        t.kind = URLTarget::kPath;
        t.path = window;
    }
    if (t.kind != URLTarget::kNone) {
        LoadLayer(url, t, postData, flags);
        return;
    }
    char* text = nullptr;
    if (window && *window) {
        URLBuilder b;
        b.AppendChar('<');
        b.AppendString(url);
        b.AppendString("> T<");
        b.AppendString(window);
        b.AppendChar('>');
        text = b.TakeText();
    } else {
        text = CreateStr(url);
    }
    if (!text) return;
    if (collecting) AddVistrelAction(kVYActionGoToURL, text, nullptr, nullptr);
    else performVYAction(kVYActionGoToURL, text);
    FreeStr(text);
}

void VYPlayer::LoadLayer(const char* url, const URLTarget& target, const char* postData, int flags) {
    if (target.kind == URLTarget::kPath) {
        ScriptThread* level0 = FindLayer(0);
        ScriptThread* t = FindTarget(level0 ? level0->rootObject : nullptr, target.path);
        if (!t) return;
        if (!(flags & kVYURLVariables)) RemoveSprite(t, 1);
    }
    if (!*url && !(flags & kVYURLVariables) && target.kind == URLTarget::kLevel) {
        ClearLayer(target.level);
        return;
    }
    HandleLoadVariables(url, target, postData, flags);
}

void VYPlayer::HandleLoadVariables(const char* url, const URLTarget& target, const char*, int flags) {
    Handle absolute = AbsoluteURL(movie, url);
    VYDataSource source = nullptr;
    bool done = false;
    if (absolute && MayLoad(movie, absolute) &&
        VYDataSourceNewWithFlags(&source, 0, 0, kVYURLDataRef, absolute, this, DataSourceCallBackDataDone, nullptr,
                                 kVYDataSourceWholeData) == kErrNone) {
        for (long i = 0; i < kVYLoadTasksMax; ++i) {
            Boolean finished = false;
            if (VYDataSourceTask(source, &finished) != kErrNone) break;
            if (finished) {
                done = true;
                break;
            }
        }
    }
    ScriptThread* found = nullptr;
    if (done && target.kind == URLTarget::kPath) {
        ScriptThread* level0 = FindLayer(0);
        found = FindTarget(level0 ? level0->rootObject : nullptr, target.path);
        if (!found) done = false;
    }
    if (done) {
        char* text = HandleText(absolute);
        const int level = target.kind == URLTarget::kLevel ? target.level : 0;
        ScriptPlayer* receiver = nullptr;
        if (flags & kVYURLVariables) {
            // A variable loader for the target (it goes away once its data is complete).
            ScriptAtom value;
            if (target.kind == URLTarget::kLevel) value.SetNumber(level);
            else if (target.kind == URLTarget::kPath) value.SetString(const_cast<char*>(target.path), 1);
            else if (target.kind == URLTarget::kObject) value.SetScriptObject(target.object);
            receiver = OpenVariableLoader(this, value);
        } else if (flags & kVYURLAssets) {
            receiver = OpenAssetPlayer(level);
        } else if (found) {
            receiver = OpenSprite(found);
        } else if (target.kind == URLTarget::kLevel) {
            ClearLayer(level);
            if (OpenLayer(level)) receiver = FindMovie(level);
            if (level == 0) NotifyLoadingTopLevel(handler, 1);
        }
        if (receiver) {
            FreeStr(receiver->url);
            receiver->url = CreateStr(text ? text : "");
            if (loadedData) receiver->PushDataBuf(reinterpret_cast<const unsigned char*>(loadedData), loadedLength);
            receiver->PushDataComplete();
            receiver->SetDataComplete(1);  // a variable loader is gone after this
        }
        FreeStr(text);
    }
    VYDataSourceDispose(source);
    DisposeHandle(absolute);
    FreeLoadedData();
}

void VYPlayer::FreeLoadedData() {
    delete[] loadedData;
    loadedData = nullptr;
    loadedLength = 0;
}

}  // namespace flash
