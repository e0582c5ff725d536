// The text media handler ('mhlr'/'text'/'brnk'): plays the text tracks of a movie, text samples
// with modifier atoms described by text sample descriptions and 3GPP timed text ('tx3g'). It keeps
// the current sample and those drawn beside it, and stands on the generic base media handler
// ('mhlr'/'gnrc'): it opens it in Open, makes itself its target and passes on every call it does
// not implement.
#pragma once

#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/textmedia_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/interfaces/wired_actions.h"
#include "media/text/text_media.h"

inline constexpr OSType kTextMediaSubType = FourCC("text");
inline constexpr UInt32 kTextMediaHandlerVersion = 0x0004001C;
inline constexpr SInt16 kTextMediaStringListID = -19152;
// The handler capabilities declared at initialisation (draws, transfer modes, needs a destination).
inline constexpr UInt32 kTextMediaCapabilities = 0x809;
// The hint bits the handler keeps.
inline constexpr SInt32 kTextHintHighQuality = 0x100;
inline constexpr SInt32 kTextHintFlushAfterDraw = 0x400000;
// The input map's atoms of modifier inputs ('in' in the low half).
inline constexpr OSType kTextInputMapInput = 0x0000696E;
// The public information selector of the idle frequency.
inline constexpr OSType kTextPublicIdleFrequency = FourCC("idfq");
inline constexpr UInt32 kTextIdleNever = 0xFFFFFFFF;
inline constexpr Size kTextEventRecordSize = 32;
// PrepareToDraw: work out the depth from the movie's devices.
inline constexpr SInt32 kTextPrepareFindDepth = 8;
inline constexpr GWorldFlags kTextOffscreenFlags = 0x1000;

// The per-sample record: what extraction reads from a sample and its description, and what drawing,
// idle, editing and hit testing keep about it. Kept in a handle, cleared when made.
struct TextSampleData {
    SInt32 sampleNumber;
    Handle editRecord;
    RGBColor backgroundColor;
    UInt32 displayFlags;
    SInt32 hiliteStart;
    SInt32 hiliteEnd;
    RGBColor hiliteColor;
    Point dropShadowOffset;  // v, h
    SInt16 dropShadowTransparency;
    SInt16 justification;
    SInt16 verticalJustification;
    MatrixRecord boxMatrix;
    Fixed textWidth;
    Fixed textHeight;
    Fixed textBox[4];      // left, top, right, bottom
    Fixed drawBox[4];
    Fixed baseDrawBox[4];
    UInt32 characterCount;
    UInt32 selectionStart;
    UInt32 selectionEnd;
    UInt32 selectionAnchor;
    UInt32 lastClickTick;
    Point lastClickPoint;
    UInt8 verticalScroll;
    UInt8 horizontalScroll;
    UInt8 reverseScroll;
    UInt8 continuousScroll;
    UInt8 hasHiliteColor;
    UInt8 hasFocus;
    UInt8 mouseTracking;
    UInt8 dontScale;
    UInt8 drawsImage;
    UInt8 wraps;
    Handle imageDescription;
    Handle imageData;
    VYAtomContainer wiredText;
    UInt8 hasBehaviorStyles;
    UInt8 pointerInLink;
    UInt8 linkPressed;
    UInt32 behaviorFlags;
    SInt32 clickedLink;
    SInt32 activeLink;
    VYAtom activeLinkBehavior;
    Handle lineMetrics;
    Handle characterPositions;
    RGBColor metricsBackground;
    SInt16 metricsOrientation;
    SInt16 metricsTextLength;
    Rect textBoxRect;
    Rect caretRect;
    UInt32 pendingKeyCount;
    UInt8 pendingKeyBytes[4];
    Handle decompressorDescription;
    Handle decompressorData;
    ImageSequence sequence;
    Handle dataSources;
};

// The instance record, fields in their documented order.
struct TextMediaInstance {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance baseHandler;
    Movie movie;
    Track track;
    Media media;
    Fixed trackWidth;
    Fixed trackHeight;
    MatrixRecord displayMatrix;
    MatrixRecord translationMatrix;
    Rect displayBox;
    Rect trackBox;
    Fixed rate;
    IdleManager idleManager;
    UInt32 idleDelay;
    Rect textBoxOverride;
    Rect rawBox;
    Handle textDescription;
    Handle sampleBuffer;
    TextMediaProcPtr textProc;
    RefConType textProcRefCon;
    SInt32 currentSampleNumber;
    SInt32 currentSampleTime;
    SInt32 sampleDuration;
    Handle currentSample;  // one TextSampleData
    Handle otherSamples;   // a signed 32-bit count, then that many TextSampleData handles
    GWorldPtr offscreen;
    Rect offscreenBounds;
    SInt32 offscreenDepth;
    Boolean active;
    Boolean hiliteColorGiven;
    Boolean hidden;
    Boolean boundsChanged;
    Boolean highQuality;
    Boolean antiAliasAllowed;
    Boolean useAntiTextSwitch;
    Boolean useGlypheryAntiAlias;
    Boolean hasHypertext;
    Boolean actionsEnabled;
    Boolean focusEnabled;
    Boolean idleBusy;
    Boolean idleActionsPending;
    UInt8 blinkPhase;
    Boolean karaokeHilite;
    Boolean hiliteDrawn;
    Boolean flushAfterDraw;
    UInt32 scrollDelay;
    SInt32 hiliteStart;
    SInt32 hiliteEnd;
    SInt32 hiliteSampleNumber;
    RGBColor hiliteColor;
    MatrixRecord mediaInfoMatrix;
    Point dropShadowOffset;
    SInt16 dropShadowTransparency;
    SInt16 status;
    SInt32 graphicsMode;
    RGBColor opColor;
    Handle karaokeData;
    SInt32 karaokeStart;
    SInt32 karaokeFirst;
    SInt32 karaokeIndex;
    SInt32 karaokeLast;
    UInt32 textEncoding;
    Handle hypertextData;
    UInt32 displayFlagsOverride;
    Boolean displayFlagsChanged;
    struct {
        UInt32 start;
        UInt32 end;
        RGBColor color;
    } hiliteProperty;
    UInt16 editState;
    VYAtomContainer trackActions;
    VYAtomContainer frameActions;
    UInt32 idleFrequency;
    UInt32 nextIdleTick;
    void* actionsCallback;
    void* actionsCallbackRefCon;
    Handle idleActionQueue;
    CGrafPtr port;
    GDHandle device;
    VYAtomContainer inputMap;
    Handle timedTextDescription;
    Handle blinkList;  // 10-byte entries: start, end, red, green, blue
    UInt32 blinkPeriod;
    BKDataRef propertyListCache;
    BKDictionaryRef interfaceCache;
    Boolean hideBaseProperties;
    BKArrayRef chapterListCache;
    UInt32 chapterTrackSeed;
    UInt32 chapterMediaSeed;
    // The handler's own state beyond the record: karaoke text takes the highlight colour (a 3GPP
    // sample with 'krok' and 'hclr').
    Boolean karaokeTextColorHilite;
    // The track has no size (ffmpeg's text tracks are 0 x 0): its box is the movie's, and 3GPP text
    // whose description gives no box goes in a band across its bottom fifth.
    Boolean sizeless;
};

// What a fresh extraction decodes besides the record: the text in UTF-16 (host order) and its style
// runs as a style scrap (signed 16-bit count, 20-byte big-endian elements), from which the text
// decompressor's input is built.
struct TextSampleContent {
    Handle text = nullptr;    // UTF-16 code units
    Handle styles = nullptr;  // a style scrap
    bool styled = false;      // the sample carries its own style runs
    ~TextSampleContent();
    TextSampleContent() = default;
    TextSampleContent(const TextSampleContent&) = delete;
    TextSampleContent& operator=(const TextSampleContent&) = delete;
};

namespace textmedia {
using G = TextMediaInstance;

// ---- Component frame and small media calls ----
VYStatus Open(G*, ComponentInstance self);
VYStatus Close(G*, ComponentInstance self);
VYStatus Version(G*);
VYStatus Register(G*);
VYStatus Target(G*, ComponentInstance target);
VYStatus Initialize(G*, const UInt8* record);
VYStatus GetMediaInfo(G*, Handle info);
VYStatus PutMediaInfo(G*, Handle info);
VYStatus SetActive(G*, Boolean active);
VYStatus SetRate(G*, Fixed rate);
VYStatus GGetStatus(G*, VYStatus* status);
VYStatus TrackEdited(G*);
VYStatus SetPortAndDevice(G*, CGrafPtr port, GDHandle device);
VYStatus GetTrackOpaque(G*, UInt8* opaque);
VYStatus SetGraphicsMode(G*, SInt32 mode, const RGBColor* color);
VYStatus SampleDescriptionChanged(G*, SInt32 index);
VYStatus HasCharacteristic(G*, OSType characteristic, Boolean* has);
VYStatus GetOffscreenBufferSize(G*, Rect* bounds, SInt16 depth, CTabHandle ctab);
VYStatus SetHints(G*, SInt32 hints);
VYStatus GetName(G*, StringPtr name, SInt32 requestedLanguage, SInt32* actualLanguage);
VYStatus SetNonPrimarySourceData(G*, SInt32 inputIndex, SInt32 dataDescriptionSeed, Handle dataDescription,
                                 void* data, SInt32 dataSize, const MediaSourceDataCompletion* completion,
                                 void* transferProc, RefConType refCon);
VYStatus TrackReferencesChanged(G*);
VYStatus TrackPropertyAtomChanged(G*);
VYStatus SetTrackInputMapReference(G*, VYAtomContainer inputMap);
VYStatus SetActionsCallback(G*, void* proc, void* refcon);
VYStatus DoIdleActions(G*);
VYStatus GetPublicInfo(G*, OSType selector, void* data, Size* ioDataSize);
VYStatus SetPublicInfo(G*, OSType selector, void* data, Size dataSize);
VYStatus GGetIdleManager(G*, IdleManager* manager);
VYStatus GSetIdleManager(G*, IdleManager manager);

// ---- Shared steps ----
// Reads the media property atoms 105, 107 and 'kedt' into the record.
VYStatus LoadMediaProperties(G*);
// Stores one root child (ID 1) of the media's property atom container.
VYStatus WriteMediaPropertyAtom(Media media, OSType type, SInt32 size, const void* data);
// Asks the idle manager for the next idle call by active and idleDelay.
void TextRescheduleIdle(G*);
// MediaForceUpdate on the target, idleDelay 0, then TextRescheduleIdle.
void ForceUpdateAndReschedule(G*);
// Releases what a sample record holds (not the record).
void ClearSampleData(TextSampleData* record);
// Makes or re-makes the offscreen for displayBox; *made (may be null) tells a new one.
VYStatus PrepareToDraw(G*, SInt32 flags, Boolean* made, GDHandle device);

// ---- The sample format ----
// Parses a sample under the current description into the record (fresh: released first, the text
// decoded into *content when given). boxOut and delayOut may be null.
VYStatus ParseTextSample(G*, TextSampleData* record, Handle sample, Size size, Boolean fresh, Rect* boxOut,
                         SInt32* delayOut, TextSampleContent* content);
VYStatus ExtractTextData(G*, TextSampleData* record, Handle sample, Size size, Boolean fresh, Rect* boxOut,
                         SInt32* delayOut);
// A fresh extraction of a sample drawn beside the current one: the instance's karaoke, blink, action
// and hypertext state stays the current sample's.
VYStatus ExtractOtherSample(G*, TextSampleData* record, Handle sample, Size size);
// One 12-byte 3GPP style record as a style scrap element (20 bytes, big-endian) under a 3GPP
// description and a media language.
VYStatus ConvertTx3gStyleToScrpSTElement(Handle description, const UInt8* styleRecord, UInt8* element,
                                         SInt16 language);
// Rewrites UTF-16 names of a 3GPP font table as 8-bit names; -1 without a font table.
VYStatus ConformFontTable(Handle description);
// Whether a sample description holds the 3GPP timed text layout: format 'tx3g', or 'text' with the 3GPP
// font table box in its place (offset 46, 'ftab' at 50, inside the description), as some writers (the
// movie-file muxer of ffmpeg) describe 3GPP samples. A classic 'text' description holds its default
// style's point size and red there, which never read 'ftab'.
bool IsTimedTextDescription(Handle description);
// A new 60-byte text description converted from a 3GPP one (whose font table is conformed first).
VYStatus ConvertTx3gDescription(Handle tx3g, SInt16 language, Handle* textDescription);
// The language of a CJK font name (a counted string) from the built-in table; 0 for none.
SInt16 LanguageOfCJKFontName(ConstStringPtr name);
// Normalises line endings of UTF-16 text in place.
void NormalizeLineEndings(UInt16* text, size_t count, SInt32 justification);
}  // namespace textmedia

// ---- The style set (the decompressor input's 'tosd' payload, big-endian as stored) ----
namespace textstyle {
inline constexpr Size kFlags = 0;                 // 4: bit 0 no wrapping, bit 1 drop shadow
inline constexpr UInt32 kSetNoWrap = 0x1;      // lines break only at CR, LF, U+2028, U+2029
inline constexpr UInt32 kSetDropShadow = 0x2;  // the shadow fields are used
inline constexpr Size kHorizontalAlignment = 4;   // 2: 1 start, 2 centre, 3 end
inline constexpr Size kVerticalAlignment = 6;     // 2
inline constexpr Size kFullJustification = 8;     // 2
inline constexpr Size kVerticalMode = 10;         // 2: 0 horizontal, 1 columns right to left, 2 left to right
inline constexpr Size kBackgroundAlpha = 12;      // 2
inline constexpr Size kBackgroundColor = 14;      // 6
inline constexpr Size kShadowAlpha = 20;          // 2
inline constexpr Size kShadowColor = 22;          // 6
inline constexpr Size kShadowMatrix = 28;         // 36
inline constexpr Size kRunCount = 154;            // 4
inline constexpr Size kHeaderSize = 158;
// A style run (96 bytes).
inline constexpr Size kRunStart = 0;
inline constexpr Size kRunEnd = 4;
inline constexpr Size kRunFont = 8;    // Glyphery font ID
inline constexpr Size kRunSize = 12;   // 16.16 points
inline constexpr Size kRunBold = 20;   // 2: face bit 0x01
inline constexpr Size kRunFace = 22;   // 2: face & 0x66
inline constexpr Size kRunAlpha = 24;  // 2
inline constexpr Size kRunColor = 26;  // 6
inline constexpr Size kRunBytes = 96;
}  // namespace textstyle

namespace textmedia {
// ---- Styles, fonts and metrics ----
// A font family number as a Glyphery font ID, with the script's application font standing in for a
// family that is not installed.
VYStatus FontToFontID(SInt16 fontNumber, SInt16 language, GYFontID* id);
// The set's header background and one empty run from the text description's default style.
VYStatus assignDefaultStyle(G*, Handle styleSet);
// Gives the run's characters the run's style (splitting the runs it meets, never merging).
VYStatus ReplaceStyleInSet(Handle styleSet, const UInt8* run);
// Gives the run holding a hypertext link's start the behaviour style of the index.
VYStatus setBehaviorStyle(Handle record, VYAtomContainer wiredText, VYAtom behaviorStyles, SInt16 linkIndex,
                          SInt16 styleIndex);
// The description's default style: font, size (<= 0: the default size), face, colour (null: black),
// measured in the current port, and the font's name for families above 1.
void SetStyle(Handle description, SInt16 font, SInt16 size, StyleField face, const RGBColor* color);
SInt16 GetLineWidth(SInt16 line, TEHandle record);
void CalcMinimumTEBox(TEHandle record, SInt16 justification, Rect* box);
VYStatus GetMetrics(G*, Handle metrics);

// ---- The decompressor input and preparation ----
// Builds the record's decompressor input and image description and prepares its sequence.
VYStatus PrepareSampleForDrawing(G*, TextSampleData* record, const TextSampleContent& content);
// (Re)starts the record's decompression sequence; with measure the laid-out text is measured too.
VYStatus PrepareSequence(G*, TextSampleData* record, Boolean measure);
// Ends the record's sequence and forgets its data sources.
void EndTextSequence(TextSampleData* record);
// The record's data source of the type, made on its sequence when create and not yet there
// (kErrParam when it is not there and not made).
VYStatus TextDataSource(TextSampleData* record, OSType type, Boolean create, CDSequenceDataSourcePtr* source);
// One frame of the record's input through its sequence.
VYStatus DecompressTextInput(TextSampleData* record, CodecFlags flags);
// The caret rectangle at the selection start, when the record shows a caret.
VYStatus CaretIfShown(G*, TextSampleData* record);
// count 20-byte highlight records (none: every highlight removed) to the 'hlit' source.
VYStatus SendHighlights(TextSampleData* record, const UInt8* records, SInt32 count);
// The record's draw box to the 'todr' source.
VYStatus SendDrawBox(TextSampleData* record);
// The movie's wired action "movie changed", the port's clip region kept.
void RunMovieChangedAction(G*);
}  // namespace textmedia

namespace textmedia {
// ---- Drawing and source regions ----
VYStatus TextMediaDraw(G*, TimeValue mediaTime, const TimeRecord* movieTime, SInt32 flagsIn, SInt32* flagsOut);
// Draws the samples before a continuously scrolling one into the space its text leaves free
// (offsets: the horizontal scroll offset in the low 16 bits, the vertical one in the high 16); the
// records drawn are kept in otherSamples.
VYStatus DrawOtherSamples(G*, SInt32 offsets, const TimeRecord* movieTime);
// Inside box (and bounds, the offscreen's rectangle), every 32-bit pixel of rgba's colour takes its alpha.
void SetTextBoxBackgroundWithAlpha(G*, const Rect& bounds, const Rect& box, const UInt8 rgba[4]);
VYStatus CalcBoundsRgn(G*, TimeValue mediaTime, RgnHandle region, Boolean* shrinkOut, Boolean* alphaOut);
VYStatus GetSrcRgn(G*, RgnHandle region, TimeValue mediaTime);
VYStatus GetNextBoundsChange(G*, TimeValue* nextTime);
VYStatus SetMatrix(G*, const MatrixRecord* matrix);
VYStatus SetDimensions(G*, Fixed width, Fixed height);

// ---- Idle, scrolling, karaoke, blinking and raw drawing ----
VYStatus Idle(G*, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime);
// The scroll offset of the current sample at mediaTime, in pixels.
SInt32 TextScrollOffset(G*, const TextSampleData* record, TimeValue mediaTime);
Boolean CheckBlink(G*, TimeValue mediaTime);
// Karaoke at a time; true when the highlight changed.
bool AdvanceKaraoke(G*, TimeValue time);
// The idle delay (ms) of an idle frequency (ticks), saturated.
UInt32 IdleDelayOfFrequency(UInt32 frequency);
VYStatus RawSetup(G*, GWorldPtr port, GDHandle device, void* data, SInt32 size, Handle description, TimeValue duration);
VYStatus DrawRaw(G*, GWorldPtr port, GDHandle device, void* data, SInt32 size, Handle description);
VYStatus RawIdle(G*, GWorldPtr port, GDHandle device, TimeValue sampleTime, SInt32 flagsIn, SInt32* flagsOut);
}  // namespace textmedia

namespace textmedia {
// ---- Adding samples, hilites and the data held for the next sample ----
// Lays the text out as a sample (16-bit length, text, atoms) and adds it; texts over 32767 bytes are
// refused (kErrParam). Karaoke and wired text held for the next sample go with this one.
VYStatus BuildAndAddTextSample(G*, const void* text, Size size, const RGBColor* backColor, SInt16 justification,
                               const Rect* textBox, const Rect* shrunkBox, UInt32 displayFlags, TimeValue scrollDelay,
                               SInt16 hiliteStart, SInt16 hiliteEnd, const RGBColor* hiliteColor, Handle description,
                               Handle styleScrap, TimeValue duration, TimeValue* sampleTime);
VYStatus AddTextSample(G*, const void* text, UInt32 size, SInt16 fontNumber, SInt16 fontSize, StyleField face,
                       const RGBColor* textColor, const RGBColor* backColor, SInt16 justification, const Rect* textBox,
                       UInt32 displayFlags, TimeValue scrollDelay, SInt16 hiliteStart, SInt16 hiliteEnd,
                       const RGBColor* hiliteColor, TimeValue duration, TimeValue* sampleTime);
VYStatus AddTESample(G*, TEHandle te, const RGBColor* backColor, SInt16 justification, const Rect* textBox,
                     UInt32 displayFlags, TimeValue scrollDelay, SInt16 hiliteStart, SInt16 hiliteEnd,
                     const RGBColor* hiliteColor, TimeValue duration, TimeValue* sampleTime);
// TextMediaAddTextSample and TextMediaAddTESample, read from the call's block.
VYStatus AddSampleCall(G*, const ComponentParameters* params);
VYStatus AddHiliteSample(G*, SInt16 hiliteStart, SInt16 hiliteEnd, const RGBColor* color, TimeValue duration,
                         TimeValue* sampleTime);
VYStatus HiliteTextSample(G*, TimeValue sampleTime, SInt16 start, SInt16 end, const RGBColor* color);
VYStatus SetTextSampleData(G*, void* data, OSType type);
VYStatus SetTextProc(G*, TextMediaProcPtr proc, RefConType refcon);

// ---- Finding text ----
VYStatus FindNextText(G*, Ptr text, SInt32 size, SInt16 flags, TimeValue startTime, TimeValue* foundTime,
                      TimeValue* foundDuration, SInt32* offset);
VYStatus FindNextTextBKString(G*, BKStringRef text, SInt16 flags, TimeValue startTime, TimeValue* foundTime,
                              TimeValue* foundDuration, SInt32* offset);
}  // namespace textmedia

namespace textmedia {
// ---- Editing ----
// editState bits: the text takes mouse and key events for selection; the text can be changed.
inline constexpr UInt16 kTextEditSelect = 1;
inline constexpr UInt16 kTextEditChange = 2;
// One insertion holds at most this many bytes of UTF-16 text (its count is a signed 16-bit value
// on the property and paste paths); longer ones are refused with kErrParam.
inline constexpr Size kMaxInsertBytes = 32767;

// The fields of the host's 32-byte wired event record (eight 32-bit words in host order) that the
// handler reads: the event type (word 1), the point (word 2, vertical in the high half), the
// character code (word 5) and the modifier keys (word 6).
struct WiredEventFields {
    OSType type;
    Point where;
    UInt32 param1;
    UInt32 param2;
};
WiredEventFields ReadWiredEvent(const void* event);

// Inserts UTF-16 units (host order) at the selection start, which must be a caret; the style run
// holding it grows.
VYStatus insertText(G*, TextSampleData* record, const UniChar* units, Size byteCount);
// Removes the selection from the text and its style runs.
VYStatus deleteText(G*, TextSampleData* record);
VYStatus HandleKeyDown(G*, UniChar c, Boolean* handled);
VYStatus HandleMouseClick(G*, Point where);
// The selection to the scrap as 'utxt'.
VYStatus DoCopy(G*);
// The caret rectangle at the selection start (nothing without a sequence).
VYStatus RefreshCaret(TextSampleData* record);
// The record's text, and its selected part, as UTF-16 units in host order.
VYStatus TextUnits(const TextSampleData* record, std::vector<UniChar>* out);
VYStatus SelectedUnits(const TextSampleData* record, std::vector<UniChar>* out);
// Replaces the current sample's selection with the units, restarts its sequence and updates.
VYStatus ReplaceSelectionWith(G*, const UniChar* units, Size byteCount);
// The editing branch of an event: *consumed when editing took it; *keyStatus a failure of the
// key press, which the caller answers when the track has no actions for the event.
VYStatus EditEvent(G*, const WiredEventFields& event, Boolean* consumed, VYStatus* keyStatus);

// ---- Hit testing, hypertext targets and event actions ----
// The records of otherSamples (none when the count does not fit the list).
std::vector<Handle> OtherSampleHandles(const G*);
// The link (from 1) of the sample's hypertext container holding the offset; 0 for none.
VYStatus characterToHyperSelection(VYAtomContainer container, SInt32 offset, SInt32* link);
// A display point into the sample's text space.
void transformPointForScaling(G*, const TextSampleData* record, Point* where);
VYStatus HitTestForTargetRefCon(G*, SInt32 flags, Point where, RefConType* target);
VYStatus HitTestTargetRefCon(G*, RefConType target, SInt32 flags, Point where, Boolean* hit);
VYStatus DisposeTargetRefCon(G*, RefConType target);
VYStatus TargetRefConsEqual(G*, RefConType first, RefConType second, Boolean* equal);
VYStatus NavigateTargetRefCon(G*, SInt32 direction, RefConType* target);
VYStatus RefConGetProperty(G*, RefConType target, SInt32 property, void* value);
VYStatus RefConSetProperty(G*, RefConType target, SInt32 property, void* value);
VYStatus GetActionsForVYEvent(G*, const void* event, RefConType target, VYAtomContainer* actions, VYAtom* atom);
}  // namespace textmedia

namespace textmedia {
// ---- Text properties, component properties and the chapter list ----
VYStatus GetTextProperty(G*, TimeValue mediaTime, SInt32 property, void* data, SInt32 size);
VYStatus SetTextProperty(G*, TimeValue mediaTime, SInt32 property, void* data, SInt32 size);
VYStatus GetComponentPropertyInfo(G*, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                  ComponentValueType* type, ByteCount* size, UInt32* flags);
VYStatus GetComponentProperty(G*, ComponentPropertyClass propClass, ComponentPropertyID propID, ByteCount bufferSize,
                              void* buffer, ByteCount* sizeUsed);
VYStatus SetComponentProperty(G*, ComponentPropertyClass propClass, ComponentPropertyID propID, ByteCount size,
                              const void* value);
// The bytes the handler's own rows add to the property list (17 rows of 20).
Size TrackPropertyListBytes();
// A new copy of the chapter list (one dictionary per chapter), built again when the track's or the
// media's seed changed or the last build met samples not yet loaded.
VYStatus CopyChapterList(G*, BKArrayRef* list);
}  // namespace textmedia
