// The renderers that draw nothing and hand the captions to a client's render callback instead:
// CEA608CustomRenderer describes the changed rows of the displayed caption memory as attributed
// strings at cell positions, SubtitleTx3gCustomRenderer hands over the subtitle's attributed string.
// Both are the 'rcbk' kind of their format. The render-callback property is 16 bytes here: the
// procedure, then its reference constant, each a pointer.
#pragma once

#include <bitset>

#include "host/drawing/slatework.h"
#include "media/captions/cea608_renderer.h"
#include "media/captions/tx3g_renderer.h"

// ---- Closed-caption messages ----
enum : UInt32 {
    kClosedCaptionMessageBeginFrame = 0,  // format, bounds, units
    kClosedCaptionMessageEndFrame = 1,    // no dictionary
    kClosedCaptionMessageEraseRow = 2,    // location (X 1, Y the row), format, bounds, units
    kClosedCaptionMessageDrawString = 3,  // string, location (X the first column, Y the row), format, bounds, units
};
using ClosedCaptionRenderProc = void (*)(UInt32 message, BKDictionaryRef info, void* refCon);
using SubtitleRenderProc = void (*)(VYBKAttributedStringRef subtitle, void* refCon);  // null: remove it

extern const BKStringRef kVYClosedCaptionFormatKey;  // "c608"
extern const BKStringRef kVYClosedCaptionBoundsKey;  // top 1, left 1, height 15, width 32
extern const BKStringRef kVYClosedCaptionBounds_TopKey;
extern const BKStringRef kVYClosedCaptionBounds_LeftKey;
extern const BKStringRef kVYClosedCaptionBounds_HeightKey;
extern const BKStringRef kVYClosedCaptionBounds_WidthKey;
extern const BKStringRef kVYClosedCaptionUnitsKey;  // "cells"
extern const BKStringRef kVYClosedCaptionLocationKey;
extern const BKStringRef kVYClosedCaptionLocation_XKey;
extern const BKStringRef kVYClosedCaptionLocation_YKey;
extern const BKStringRef kVYClosedCaptionStringKey;
// Attributes of the strings, per run of one style.
extern const BKStringRef kVYClosedCaptionStringAttributeDisplayable;     // Boolean
extern const BKStringRef kVYClosedCaptionStringAttributeTextColor;       // a caption colour
extern const BKStringRef kVYClosedCaptionStringAttributeBackgroundColor; // a caption colour
extern const BKStringRef kVYClosedCaptionStringAttributeItalic;          // Boolean
extern const BKStringRef kVYClosedCaptionStringAttributeUnderline;       // Boolean
extern const BKStringRef kVYClosedCaptionStringAttributeFlash;           // Boolean

// A caption colour: a counted Bedrock object holding a Slatework colour of the device RGB space.
BKTypeID VYClosedCaptionColorGetTypeID();
BKTypeRef VYClosedCaptionColorCreate(const CaptionColor& color);
// The colour held (not retained by the call), or null for another object.
ZGColorRef VYClosedCaptionColorGetColor(BKTypeRef color);

class CEA608CustomRenderer : public CEA608Renderer {
  public:
    CEA608CustomRenderer();
    ~CEA608CustomRenderer() override;

    // kTextRendererPropertyKey_RenderCallback: 16 bytes of data (kErrPropertySizeMismatch for others).
    VYStatus SetProperty(BKStringRef key, BKTypeRef value) override;
    VYStatus Render(ZGContextRef context, ZGRect bounds, ZGRect movieBox) override;
    // Tells the client to erase a row it was given and not erased since.
    virtual void EraseRow(UInt8 row);

    static TextRendererBase* CreateRenderer();

  private:
    void Send(UInt32 message, BKDictionaryRef info);
    BKMutableDictionaryRef FrameInfo() const;  // format, bounds, units
    BKDictionaryRef RunAttributes(const CaptionStyle& style, bool displayable) const;

    ClosedCaptionRenderProc mProc = nullptr;
    void* mRefCon = nullptr;
    BKStringRef mFormat;
    BKStringRef mUnits;
    BKMutableDictionaryRef mBounds;
    std::bitset<kCaptionRows + 1> mRowsReported;  // drawn and not erased since
};

class SubtitleTx3gCustomRenderer : public Tx3gRenderer {
  public:
    VYStatus SetProperty(BKStringRef key, BKTypeRef value) override;
    void SetAttributedString(VYBKAttributedStringRef string) override;
    VYStatus Render(ZGContextRef context, ZGRect bounds, ZGRect movieBox) override;

    static TextRendererBase* CreateRenderer();

  private:
    SubtitleRenderProc mProc = nullptr;
    void* mRefCon = nullptr;
    UInt32 mForced = 0;  // the current string is marked forced
    UInt32 mShown = 0;   // the client shows a string it was given
};
