// The caption parser and renderer framework. The caption media handler knows no caption format: it
// asks for a renderer and a parser by media type and sample description format, drives the parser
// with media times and asks the renderer whether the display changed and to draw. Parsers turn timed
// samples into renderer commands or attributed strings; renderers keep the display state.
//
// The flat entry points at the end are what the handler calls; exceptions never cross them.
#pragma once

#include <map>

#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/drawing/slatework.h"

// The sample covering decodeTime: its decode time and duration (media units) and, when the data
// objects are given, its bytes and its sample description (each replacing the object's contents).
using TextParserSampleDataProc = VYStatus (*)(SInt64 decodeTime, SInt64* sampleDecodeTime,
                                              SInt64* sampleDuration, BKMutableDataRef sampleData,
                                              BKMutableDataRef sampleDescription, void* refCon);

inline constexpr OSType kCaptionMediaType = FourCC("clcp");
inline constexpr OSType kSubtitleMediaType = FourCC("sbtl");
inline constexpr OSType kCEA608Format = FourCC("c608");
inline constexpr OSType kTx3gFormat = FourCC("tx3g");
inline constexpr OSType kTextRendererKindDrawing = 0;
inline constexpr OSType kTextRendererKindCallback = FourCC("rcbk");

// Renderer property keys. "DoDisplay": a Boolean, draw or show nothing. "RenderCallback": 8 bytes of
// data, a procedure pointer then its 32-bit reference constant, read by the callback renderers.
extern const BKStringRef kTextRendererPropertyKey_DoDisplay;
extern const BKStringRef kTextRendererPropertyKey_RenderCallback;

class TextRendererBase {
  public:
    TextRendererBase() = default;
    virtual ~TextRendererBase() = default;
    TextRendererBase(const TextRendererBase&) = delete;
    TextRendererBase& operator=(const TextRendererBase&) = delete;

    virtual SInt64 GetCurrentTime() const { return mCurrentTime; }
    virtual void SetCurrentTime(SInt64 time) { mCurrentTime = time; }
    // The scale of the current time; 0 means the media's own.
    virtual SInt32 GetTimeScale() const { return 0; }
    // SetProperty for every pair; the results are not kept.
    virtual void SetProperties(BKDictionaryRef properties);
    // Only kTextRendererPropertyKey_DoDisplay here; kErrPropertyNotSupported for other keys.
    virtual VYStatus SetProperty(BKStringRef key, BKTypeRef value);
    virtual Boolean IsDisplayDirty() const = 0;
    // bounds: the area to draw into; movieBox: the movie's box, at the origin.
    virtual VYStatus Render(ZGContextRef context, ZGRect bounds, ZGRect movieBox) = 0;

    Boolean DoesDisplay() const { return mDoDisplay != 0; }

    using Factory = TextRendererBase* (*)();
    static void RegisterRendererFactory(OSType mediaType, OSType format, OSType kind, Factory factory);
    static TextRendererBase* CreateTextRenderer(OSType mediaType, OSType format, OSType kind);

  protected:
    UInt32 mDoDisplay = 1;   // drawing on (1) or nothing shown (0)
    SInt64 mCurrentTime = 0;  // in GetTimeScale units
};

class TextParserBase {
  public:
    TextParserBase(SInt32 timeScale, TextParserSampleDataProc callback, void* refCon);
    virtual ~TextParserBase();
    TextParserBase(const TextParserBase&) = delete;
    TextParserBase& operator=(const TextParserBase&) = delete;

    // direction +1 forwards, -1 backwards.
    virtual VYStatus NextInterestingTime(SInt64 time, SInt64* nextTime, SInt16 direction) = 0;
    virtual VYStatus AdvanceToTime(SInt64 time, Boolean flag) = 0;

    using Factory = TextParserBase* (*)(SInt32 timeScale, TextParserSampleDataProc callback, void* refCon,
                                        TextRendererBase* renderer);
    static void RegisterParserFactory(OSType mediaType, OSType format, Factory factory);
    // The renderer goes to the parser, which deletes it; when no parser is made (no factory, a refused
    // time scale, no memory) it is deleted all the same. A factory always takes the renderer over.
    static TextParserBase* CreateTextParser(OSType mediaType, OSType format, SInt32 timeScale,
                                            TextParserSampleDataProc callback, void* refCon,
                                            TextRendererBase* renderer);

  protected:
    TextParserSampleDataProc mSampleDataProc;
    void* mSampleDataRefCon;
    BKMutableDataRef mSampleBuffer;  // the current sample's bytes
    SInt64 mSampleTime = 0;          // its decode time, media units
    SInt64 mSampleDuration = 0;
    SInt32 mTimeScale;               // the media's
};

// ---- Flat entry points ----
TextParserBase* TextParserCreate(OSType mediaType, OSType format, SInt32 timeScale,
                                 TextParserSampleDataProc callback, void* refCon, TextRendererBase* renderer);
void TextParserDestroy(TextParserBase* parser);
VYStatus TextParserNextInterestingTime(TextParserBase* parser, SInt64 time, SInt64* nextTime, SInt16 direction);
VYStatus TextParserAdvanceToTime(TextParserBase* parser, SInt64 time, UInt32 flag);
TextRendererBase* TextRendererCreate(OSType mediaType, OSType format, OSType kind, BKDictionaryRef properties);
void TextRendererDestroy(TextRendererBase* renderer);
Boolean TextRendererIsDisplayDirty(TextRendererBase* renderer);
VYStatus TextRendererDoRender(TextRendererBase* renderer, ZGContextRef context, ZGRect bounds, ZGRect movieBox);
SInt64 TextRendererGetCurrentTime(TextRendererBase* renderer, SInt32* timeScale);
VYStatus TextRendererSetProperty(TextRendererBase* renderer, BKStringRef key, BKTypeRef value);
