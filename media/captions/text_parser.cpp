/*
 * Finds the factory registered for a media type and format, makes caption parsers and renderers
 * with it, and wraps those objects in flat functions that accept a null object. Both registries
 * fill themselves before the first registration or lookup proceeds, and a factory runs only after
 * the registry's lock is released. Creating a parser passes on ownership of the renderer: the
 * chosen factory takes it, or it is deleted when there is no factory.
 */
#include "media/captions/text_parser.h"

#include <mutex>
#include <new>
#include <vector>

#include "host/bedrock/bkruntime.h"
#include "media/captions/cea608_parser.h"
#include "media/captions/cea608_renderer.h"
#include "media/captions/tx3g_parser.h"
#include "media/captions/tx3g_renderer.h"

const BKStringRef kTextRendererPropertyKey_DoDisplay = BKStringMakeConstant("DoDisplay");
const BKStringRef kTextRendererPropertyKey_RenderCallback = BKStringMakeConstant("RenderCallback");

namespace {

// The two registries: made once per process, filled with the bundle's rows on first use (under a
// once-only guard), and kept until the process ends. A later registration replaces a row; rows and
// lookups meet under the registry's lock.
struct ParserRegistry {
    std::mutex lock;
    std::map<OSType, std::map<OSType, TextParserBase::Factory>> map;
};
struct RendererRegistry {
    std::mutex lock;
    // One level deeper than the parser map: media type, format, then kind, so one format can have
    // several renderers.
    std::map<OSType, std::map<OSType, std::map<OSType, TextRendererBase::Factory>>> map;
};

ParserRegistry& sTextParserFactoryMap() {
    // Held by pointer and not deleted, so no destructor runs at exit while another thread or
    // static object may still use the registry.
    static ParserRegistry* registry = new ParserRegistry;
    return *registry;
}

RendererRegistry& sTextRendererFactoryMap() {
    static RendererRegistry* registry = new RendererRegistry;
    return *registry;
}

// Set on the thread that fills a registry, whose own registrations must not wait for the fill.
thread_local bool tFillingParsers = false;
thread_local bool tFillingRenderers = false;

void FillParsers() {
    static std::once_flag once;
    // A registration made during the fill comes back here through RegisterParserFactory. Entering
    // call_once on the same flag from inside its own callable would deadlock, so it returns and
    // goes straight on to the map.
    if (tFillingParsers) return;
    // Other threads see their own flag as false and wait here until the fill ends, so they don't
    // search a half-filled map.
    std::call_once(once, [] {
        tFillingParsers = true;
        CEA608Parser::RegisterParsers();
        Tx3gParser::RegisterParsers();
        tFillingParsers = false;
    });
}

void FillRenderers() {
    static std::once_flag once;
    // The flag and guard are separate from the parsers' pair, so filling one registry doesn't mark
    // the other as filled.
    if (tFillingRenderers) return;
    std::call_once(once, [] {
        tFillingRenderers = true;
        CEA608Renderer::RegisterRenderers();
        Tx3gRenderer::RegisterRenderers();
        tFillingRenderers = false;
    });
}

}  // namespace

// ---- Renderers ----

void TextRendererBase::SetProperties(BKDictionaryRef properties) {
    const BKIndex count = BKDictionaryGetCount(properties);
    if (count <= 0) return;
    // The arrays run in parallel, keys[i] belonging to values[i], and need room for count entries
    // before the call below writes them.
    std::vector<BKTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    BKDictionaryGetKeysAndValues(properties, keys.data(), values.data());
    // Keys that aren't strings are skipped and each status is dropped, so one unknown key or
    // unsuitable value doesn't keep the remaining properties from being set.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (BKGetTypeID(keys[i]) == BKStringGetTypeID())
            (void)SetProperty(static_cast<BKStringRef>(keys[i]), values[i]);
    }
}

// Handles DoDisplay alone; any other key, RenderCallback included, gets kErrPropertyNotSupported
// here.
VYStatus TextRendererBase::SetProperty(BKStringRef key, BKTypeRef value) {
    if (BKEqual(key, kTextRendererPropertyKey_DoDisplay)) {
        // The type is checked before the cast, and a value of another type leaves the flag as it
        // was.
        if (BKGetTypeID(value) != BKBooleanGetTypeID()) return kErrParam;
        mDoDisplay = BKBooleanGetValue(static_cast<BKBooleanRef>(value)) ? 1 : 0;
        return kErrNone;
    }
    return kErrPropertyNotSupported;
}

void TextRendererBase::RegisterRendererFactory(OSType mediaType, OSType format, OSType kind, Factory factory) {
    // Must come before the lock: the fill registers rows through this same function, and
    // std::mutex can't be locked twice by one thread. It also puts the built-in rows in first, so
    // the caller's row replaces one of them and isn't overwritten later.
    FillRenderers();
    RendererRegistry& r = sTextRendererFactoryMap();
    std::lock_guard<std::mutex> hold(r.lock);
    r.map[mediaType][format][kind] = factory;
}

TextRendererBase* TextRendererBase::CreateTextRenderer(OSType mediaType, OSType format, OSType kind) {
    FillRenderers();
    Factory factory = nullptr;
    {
        RendererRegistry& r = sTextRendererFactoryMap();
        std::lock_guard<std::mutex> hold(r.lock);
        // Uses find at each level because operator[] would add empty maps for types that were
        // merely asked about.
        auto m = r.map.find(mediaType);
        if (m == r.map.end()) return nullptr;
        auto f = m->second.find(format);
        if (f == m->second.end()) return nullptr;
        auto k = f->second.find(kind);
        if (k == f->second.end()) return nullptr;
        factory = k->second;
    }
    // A row can hold a null factory, which gives the same result as having no row.
    return factory ? factory() : nullptr;
}

// ---- Parsers ----

TextParserBase::TextParserBase(SInt32 timeScale, TextParserSampleDataProc callback, void* refCon)
    : mSampleDataProc(callback),
      mSampleDataRefCon(refCon),
      mSampleBuffer(BKDataCreateMutable(kBKAllocatorDefault, 0)),
      mTimeScale(timeScale) {
    // The destructor doesn't run for an object whose constructor throws, so its release isn't
    // reached with this null buffer.
    if (!mSampleBuffer) throw std::bad_alloc();
}

TextParserBase::~TextParserBase() {
    BKRelease(mSampleBuffer);
}

void TextParserBase::RegisterParserFactory(OSType mediaType, OSType format, Factory factory) {
    FillParsers();
    ParserRegistry& r = sTextParserFactoryMap();
    std::lock_guard<std::mutex> hold(r.lock);
    r.map[mediaType][format] = factory;
}

TextParserBase* TextParserBase::CreateTextParser(OSType mediaType, OSType format, SInt32 timeScale,
                                                 TextParserSampleDataProc callback, void* refCon,
                                                 TextRendererBase* renderer) {
    FillParsers();
    Factory factory = nullptr;
    {
        ParserRegistry& r = sTextParserFactoryMap();
        std::lock_guard<std::mutex> hold(r.lock);
        if (auto m = r.map.find(mediaType); m != r.map.end()) {
            if (auto f = m->second.find(format); f != m->second.end()) factory = f->second;
        }
    }
    if (!factory) {
        // The renderer is consumed even on this failure, so the caller must not use or delete it
        // after getting null.
        delete renderer;
        return nullptr;
    }
    return factory(timeScale, callback, refCon, renderer);  // the factory owns the renderer from here
}

// ---- Flat entry points ----

TextParserBase* TextParserCreate(OSType mediaType, OSType format, SInt32 timeScale,
                                 TextParserSampleDataProc callback, void* refCon, TextRendererBase* renderer) {
    try {
        return TextParserBase::CreateTextParser(mediaType, format, timeScale, callback, refCon, renderer);
    } catch (...) {
        return nullptr;  // the factory freed what it had made, the renderer with it
    }
}

void TextParserDestroy(TextParserBase* parser) {
    delete parser;
}

VYStatus TextParserNextInterestingTime(TextParserBase* parser, SInt64 time, SInt64* nextTime, SInt16 direction) {
    if (!parser) return kErrParam;
    try {
        return parser->NextInterestingTime(time, nextTime, direction);
    } catch (const std::bad_alloc&) {
        // Running out of memory keeps its own status; any other exception becomes kErrParam, so
        // none leaves this function.
        return kErrMemFull;
    } catch (...) {
        return kErrParam;
    }
}

VYStatus TextParserAdvanceToTime(TextParserBase* parser, SInt64 time, UInt32 flag) {
    if (!parser) return kErrParam;
    try {
        // Any nonzero flag counts as true, so 2 acts like 1.
        return parser->AdvanceToTime(time, flag != 0);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    } catch (...) {
        return kErrParam;
    }
}

TextRendererBase* TextRendererCreate(OSType mediaType, OSType format, OSType kind, BKDictionaryRef properties) {
    // Declared outside the try so that the handler can free a renderer that was made before
    // SetProperties threw; if creation itself threw, it is still null and the delete does nothing.
    TextRendererBase* renderer = nullptr;
    try {
        renderer = TextRendererBase::CreateTextRenderer(mediaType, format, kind);
        if (renderer && properties) renderer->SetProperties(properties);
        return renderer;
    } catch (...) {
        delete renderer;
        return nullptr;
    }
}

void TextRendererDestroy(TextRendererBase* renderer) {
    delete renderer;
}

Boolean TextRendererIsDisplayDirty(TextRendererBase* renderer) {
    return renderer ? renderer->IsDisplayDirty() : false;
}

VYStatus TextRendererDoRender(TextRendererBase* renderer, ZGContextRef context, ZGRect bounds, ZGRect movieBox) {
    if (!renderer) return kErrParam;
    try {
        return renderer->Render(context, bounds, movieBox);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    } catch (...) {
        return kErrParam;
    }
}

SInt64 TextRendererGetCurrentTime(TextRendererBase* renderer, SInt32* timeScale) {
    if (!renderer) {
        // A scale of 0 marks the null case, since a time of 0 alone could be a real one. With a
        // CEA-608 renderer the scale is 30000, so a time of 60000 means 2 seconds.
        if (timeScale) *timeScale = 0;
        return 0;
    }
    if (timeScale) *timeScale = renderer->GetTimeScale();
    return renderer->GetCurrentTime();
}

VYStatus TextRendererSetProperty(TextRendererBase* renderer, BKStringRef key, BKTypeRef value) {
    if (!renderer) return kErrParam;
    try {
        // A refused key or value comes back as the returned status; an exception of any type is
        // reported as kErrMemFull.
        return renderer->SetProperty(key, value);
    } catch (...) {
        return kErrMemFull;
    }
}
