// Edit text fields: the field record of a placed edit-text character (RichEdit), its text as lines
// of formatted characters, the tables of character and paragraph formats, editing, the binding to a
// script variable, layout (line metrics, x positions, the line breaker with its double-byte rules,
// scrolling) and drawing, and the device that measures and draws (EDevice).
//
// A device-font field is laid out in device pixels and drawn with the host's text calls into the
// current port; an outline field (kVYEditUseOutlines) is laid out in twips from its embedded font.
#pragma once

#include <atomic>
#include <cstdint>

#include "flash/core/display_seam.h"
#include "flash/geom/geometry.h"
#include "flash/raster/color_transform.h"
#include "flash/raster/rgb.h"
#include "host/graphics/graphics.h"

namespace flash {

class SPlayer;
class DisplayList;
class RichEdit;
struct SCharacter;
struct REdge;
struct RColor;

// Field flags, as the edit-text record gives them.
enum : int32_t {
    kVYEditHasFont = 0x0001,
    kVYEditHasMaxLength = 0x0002,
    kVYEditHasTextColor = 0x0004,
    kVYEditPassword = 0x0010,
    kVYEditMultiline = 0x0020,
    kVYEditWordWrap = 0x0040,
    kVYEditHasText = 0x0080,
    kVYEditUseOutlines = 0x0100,
    kVYEditHTML = 0x0200,
    kVYEditBorder = 0x0800,
    kVYEditHasLayout = 0x2000,
};

// Key codes HandleKeyDown acts on (printable keys arrive as their characters) and modifier bits.
enum : int32_t {
    kVYEditKeyLeft = 1,
    kVYEditKeyRight = 2,
    kVYEditKeyHome = 3,
    kVYEditKeyEnd = 4,
    kVYEditKeyInsert = 5,
    kVYEditKeyDelete = 6,
    kVYEditKeyClear = 7,
    kVYEditKeyBackspace = 8,
    kVYEditKeyCut = 9,
    kVYEditKeyCopy = 10,
    kVYEditKeyPaste = 11,
    kVYEditKeySelectAll = 12,
    kVYEditKeyEnter = 13,
    kVYEditKeyUp = 14,
    kVYEditKeyDown = 15,
    kVYEditKeyPageUp = 16,
    kVYEditKeyPageDown = 17,
    kVYEditModShift = 0x01,
    kVYEditModControl = 0x02,
    kVYEditModCommand = 0x08,
    // DoMouse events.
    kVYEditMousePress = 0,
    kVYEditMouseDrag = 1,
    kVYEditMouseRelease = 2,
    kVYEditMouseMove = 3,
    kVYEditMouseDoubleClick = 4,
    kVYEditMouseScrollStep = 5,
    // Two presses at one point closer than this (engine clock units) make a double click.
    kVYEditDoubleClickTime = 250,
    // AutoScroll steps at most this often.
    kVYEditAutoScrollTime = 100,
};

// Character-format flags.
enum : int32_t {
    kVYFormatBold = 0x01,
    kVYFormatItalic = 0x02,
    kVYFormatUnderline = 0x08,
    kVYFormatShiftJIS = 0x40,
    kVYFormatMetricsValid = 0x4000,
};

enum : int32_t {
    // Lines the line array grows by.
    kVYEditLineGrowth = 256,
    // Room a line's characters grow by beyond what an insertion needs.
    kVYEditCharGrowth = 64,
    // A format table holds at most this many entries (EChar keeps 16-bit indexes): past it the
    // last entry answers.
    kVYEditFormatsMax = 65535,
    kVYFontUnresolved = 0xFFFF,
    // The height of a field without a font: 36 points, in tenths of a point.
    kVYEditDefaultHeight = 360,
    // Twips the layout rectangle lies inside the character's bounds on each side.
    kVYEditInset = 40,
};

// Line feed and carriage return end a line.
inline bool IsLineBreak(uint16_t c) { return c == 10 || c == 13; }

struct EChar {
    uint16_t code;        // a byte, or lead x 256 + trail
    uint16_t charFormat;  // index into the field's character formats
    uint16_t paraFormat;  // index into its paragraph formats
};

class EDevice;

struct ECharFormat {
    char faceName[128];
    char target[32];
    int32_t height;  // negative: twips, negated; positive: tenths of a point
    int32_t flags;
    SRGB color;
    char url[128];
    int32_t ascent;
    int32_t descent;
    int32_t charWidth;
    uint16_t fontNumber;

    void Init(const char* face, int32_t height, int32_t flags, SRGB color);
    void SetFont(const char* face);
    void SetLink(const char* link);
    void SetWindow(const char* window);
    // Face, URL, target, height, flags (without the metrics flag) and colour.
    bool IsEqual(const ECharFormat& o) const;
    void FlushCachedMetrics();
    // The device's metrics of the format, computed once.
    void CalcMetrics(EDevice& device);
};

struct EParaFormat {
    int32_t align;  // 0 left, 1 right, 2 centre
    int32_t leftMargin;
    int32_t rightMargin;
    int32_t indent;
    int32_t leading;

    void SetDefaults() { align = leftMargin = rightMargin = indent = leading = 0; }
    bool IsEqual(const EParaFormat& o) const {
        return align == o.align && leftMargin == o.leftMargin && rightMargin == o.rightMargin &&
               indent == o.indent && leading == o.leading;
    }
};

struct ELineMetrics {
    int32_t valid;
    int32_t ascent;
    int32_t descent;
    int32_t leading;
    int32_t height;
};

struct ELine {
    RichEdit* owner;
    EChar* chars;
    int32_t metricsValid;
    int32_t ascent;
    int32_t descent;
    int32_t leading;
    int32_t height;
    int32_t length;  // characters, a final line break included
    int32_t capacity;

    void Init(RichEdit* owner);
    // 1 when the characters went in.
    int Insert(int at, const EChar* text, int n, int overwrite);
    void Delete(int at, int n);
    void Free();
    void FlushCachedMetrics() { metricsValid = 0; }
    // Whether the line ends with a line feed or carriage return.
    bool EndsWithBreak() const;
};

// Edges and their colours (outline mode), returned to the display list's pools by FreeCache.
struct EEdgeList {
    REdge* edges = nullptr;
    RColor* colors = nullptr;
    void FreeCache(DisplayList* display);
};

class EDevice {
public:
    // Locks for an operation (nested); port: where mode 1 draws (null: a 1 x 1 world of its own).
    void Lock(CGrafPtr port);
    void Unlock();
    void SetCharFormat(ECharFormat& f);
    void GetFontMetrics(int& ascent, int& descent, int& third);
    // The embedded font of the format, with the offset of its code table, or null.
    SCharacter* GetFontChar(ECharFormat& f, int& codeTableOffset);
    // The glyph index of code in font (codeTableOffset as GetFontChar gave it); 65535: none.
    int FindGlyph(SCharacter* font, int codeTableOffset, uint16_t code);
    void GetTextWidth(const EChar* chars, int n, int& width);
    void TextOut(int x, int y, const EChar* chars, int n, SRGB color);
    void DrawLine(int x1, int y1, int x2, int y2, SRGB color, int toDecorations);
    void EDFillRect(int x1, int y1, int x2, int y2, SRGB color);
    void DrawBorderAndBackground(int x1, int y1, int x2, int y2);
    void ClipRect(int x1, int y1, int x2, int y2);
    RColor* FindRColor(SRGB color, RColor** list);

    int32_t mode = 0;  // 0 not locked, 1 device port, 2 outlines
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GWorldPtr world = nullptr;
    int32_t ownsWorld = 0;
    RgnHandle savedClip = nullptr;
    RichEdit* owner = nullptr;
    int32_t formatSet = 0;
    ECharFormat format{};
    int32_t lockCount = 0;

private:
    CGrafPtr Port() const;
    // The bytes of chars for the host's text calls (codes above 255 as two bytes, high first),
    // mapped to the host's set unless Shift-JIS; the count.
    int Bytes(const EChar* chars, int n, unsigned char* out, int room);
    // The advance of one code in mode 2 (0 without a glyph).
    int32_t Advance(SCharacter* font, int codeTableOffset, uint16_t code);
};

// The formats in force while HTML is read: each tag that changes them pushes the formats it found.
struct EFormatStack {
    struct Entry {
        Entry* next;  // the entry below
        char* tag;    // owned copy of the tag's name; null for the base entry
        ECharFormat charFormat;
        EParaFormat paraFormat;
    };
    EFormatStack() = default;
    ~EFormatStack() { FreeAll(); }
    EFormatStack(const EFormatStack&) = delete;
    EFormatStack& operator=(const EFormatStack&) = delete;
    // A new top entry with copies of tag and both formats; 0 when memory is short.
    int Push(const char* tag, const ECharFormat& charFormat, const EParaFormat& paraFormat);
    void Pop();
    void FreeAll();
    Entry* top = nullptr;
};

// The formats whose FONT tag is open while HTML is written.
struct ECharFmtStack {
    static constexpr int kMax = 256;
    const ECharFormat* formats[kMax];
    int count = 0;
};

class URLBuilder;
struct XMLTag;
// The tags opening format's style: FONT with the attributes that differ from previous (all of them
// without one), or the closing of the FONT tags above format when it is already open; then A, B,
// I and U.
void BeginHtmlStyle(URLBuilder& out, const ECharFormat* format, const ECharFormat* previous, ECharFmtStack& stack);
// The closings of format's U, I, B and A.
void FinishHtmlStyle(URLBuilder& out, const ECharFormat* format);

// The player's remembered edit focus across a timeline rebuild.
struct SaveFocus {
    char* varName = nullptr;
    int32_t depth = 0;
    int32_t anchor = 0;
    int32_t caret = 0;
    int32_t hscroll = 0;
    int32_t vscroll = 0;
    int32_t selecting = 0;

    SaveFocus() = default;
    ~SaveFocus() { Clear(); }
    SaveFocus(const SaveFocus&) = delete;
    SaveFocus& operator=(const SaveFocus&) = delete;
    void Save(SPlayer* player);
    void Clear();
};

// The remembered edit focus of a player (its display list's), or null.
SaveFocus* PlayerSaveFocus(SPlayer* player);

namespace ELocal {
// Whether a line may break between ch1 and the following ch2.
int LineBreakOK(uint16_t ch1, uint16_t ch2, int doubleByte);
}  // namespace ELocal

// The host scrap as the fields' clipboard.
struct EClipboard {
    // The 'TEXT' flavour as a new engine string (FreeStr) with carriage returns made line feeds;
    // null when there is none.
    static char* GetClipboard();
};
// The size of the current scrap's flavour; with a handle, the handle resized to it and filled
// (locked while filled). A negative status when the scrap has no such flavour or the handle cannot
// take it (the handle then keeps what it held).
long ShimGetScrap(Handle h, uint32_t flavor, long offset);

// 1 when the host knows a font of that name.
int PlayerIsFontAvailable(const char* name);
// The host's serif family and its Japanese face, by name.
const char* EditSerifFontName();
const char* EditJapaneseFontName();

class RichEdit : public FlashEditText {
public:
    // The field of edit-text object o (its character's record read).
    explicit RichEdit(SObject* o);
    ~RichEdit() override;
    RichEdit(const RichEdit&) = delete;
    RichEdit& operator=(const RichEdit&) = delete;

    // ---- The seam ----
    int ScrollLine() override { return vscroll; }
    void SetScrollLine(int line) override;
    int CalcMaxVScrollIndex() override;
    void SetVarName() override;
    void SetBuffer(const char* text) override;
    void Modify() override;
    const char* VariableName() override { return varName; }
    int TextLength() override { return static_cast<int>(length); }
    char* GetBuffer() override;
    void SetSel(int anchor, int caret, int noScroll) override;
    int HandleKeyDown(int key, int modifiers) override;
    void DoMouse(int x, int y, int event) override;
    // The link under (x, y) of an HTML field: 1, *url a new engine string (FreeStr) with its URL.
    int AnchorFromPos(int x, int y, char** url) override;
    void AutoScroll() override;

    // ---- Model ----
    void UpdateFromVariable();
    void Insert(const uint16_t* text, int count, int typed);
    void Insert(const char* text, int count, int typed);
    void Delete(int start, int end);
    void Clear();
    void SetText(const char* text);
    void SelectAll();
    int InsertLine(int at);
    void DeleteLines(int first, int last);
    void IndexToRowCol(int index, int& row, int& col);
    int RowColToIndex(int row, int col);
    int LineIndex(int line);
    int LineLength(int line);
    // A new engine string (FreeStr) of the characters start..end.
    char* GetText(int start, int end, const char* newline, int mapChars);
    // A new engine string (FreeStr) of the characters start..end as HTML.
    char* GetHtmlText(int start, int end);
    int FindCharFormat(const ECharFormat& f);
    int FindParaFormat(const EParaFormat& f);
    void SetSelectionCharFormat(const ECharFormat& f);
    void FreeCache();

    // ---- Layout ----
    void GetFontDesc(ECharFormat& f);
    void CheckTransform();
    void SetBounds(const SRECT* r);
    void FlushCachedMetrics();
    void CalcLineMetrics(int line, ELineMetrics* out);
    int CalcXPos(int line, int col, int* lineEnd, int noAlign);
    void PosToRowCol(int x, int y, int& row, int& col);
    void BreakLine(int line);
    int LineBreakOK_Index(int index);
    int CalcVisibleLines();
    int CalcMaxVScroll();
    int CalcLineY(int line);
    int CalcLineFromY(int y);
    void SetVScroll(int y);
    void LineScroll(int lines);
    int CalcMaxHScroll();
    void FindCursor();
    void Draw(CGrafPtr port);

    // ---- Keys ----
    void KeyDown(uint16_t code);
    void Backspace();
    void DeleteKey();
    void CursorLeft(int word, int shift);
    void CursorRight(int word, int shift);
    void CursorHome(int word, int shift);
    void CursorEnd(int word, int shift);
    void CursorUp(int word, int shift);
    void CursorDown(int word, int shift);
    void CursorPageUp(int word, int shift);
    void CursorPageDown(int word, int shift);
    // The link URL under (x, y) of an HTML field (into the format's own string), its target in
    // *target (null when empty); null when there is none.
    const char* AnchorAt(int x, int y, const char** target);
    // "asfunction:NAME[,ARG]" calls NAME in the field's timeline; any other URL goes to GetURL.
    void OnAnchorPressed(const char* url, const char* target);
    // The edit commands the field offers: select all 32, copy 4, cut 2, clear 16, paste 8.
    int GetEnabledCommands();
    // Word characters: codes above 255, letters, digits and '_'.
    static bool IsWordChar(uint16_t c) {
        return c > 255 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    }
    // The code at index (0 when there is none).
    uint16_t CodeAt(int index);
    // From index over word characters, stopping at a line break, a break position or another
    // character: the end (rightwards) or the start (leftwards) of the word.
    int WordEnd(int index);
    int WordStart(int index);
    // A device point of an outline field in layout units (the supersample factor, then the inverse
    // matrix); other fields' points as they are.
    SPOINT ToLayout(int x, int y);
    // The clipboard ('TEXT' of the host scrap).
    void Copy();
    void Cut();
    void Paste();

    // ---- Helpers ----
    // The paragraph format of a line (its first character's; the typing one when empty).
    const EParaFormat& LinePara(int line);
    // Scaled margins, indent and leading (device fields: by the matrix).
    int32_t ScaleH(int32_t v) const;
    int32_t ScaleV(int32_t v) const;
    bool Uniform() const { return charFormatCount == 1 && paraFormatCount == 1; }
    ECharFormat& CharFormatAt(int index);
    const EParaFormat& ParaFormatAt(int index);
    SPlayer* Player() const { return player; }
    DisplayList* Display() const;
    SCharacter* Character() const;

    // ---- Fields (anchor and caret are the seam's selAnchor and selCaret) ----
    char* varName = nullptr;  // canonical; empty when unbound
    RichEdit* nextBound = nullptr;
    int32_t lastClickTime = 0;
    SPlayer* player = nullptr;
    EEdgeList decorations;
    EEdgeList clip;
    int32_t maxLength = 0;
    const char* initialText = nullptr;  // inside the movie data
    int32_t initialTextLength = 0;      // to its NUL or the tag's end
    MATRIX matrix{0x10000, 0, 0, 0x10000, 0, 0};
    MATRIX inverseMatrix{0x10000, 0, 0, 0x10000, 0, 0};
    SRECT bounds{kVYRectEmpty, 0, 0, 0};
    int32_t transformChecked = 0;  // CheckTransform has laid the field out once
    int32_t vscroll = 0;
    int32_t hscroll = 0;
    ELine** lines = nullptr;
    int32_t lineCount = 0;
    int32_t lineCapacity = 0;
    int32_t pendingLeadByte = -1;
    int32_t lastAutoScroll = 0;
    ECharFormat typingFormat{};
    EParaFormat typingParaFormat{};
    ECharFormat* charFormats = nullptr;
    EParaFormat* paraFormats = nullptr;
    int32_t charFormatCount = 0;
    int32_t paraFormatCount = 0;
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    int32_t showCursor = 0;
    int32_t mouseDown = 0;
    EDevice device;
    int64_t length = 0;
    ColorTransform colorTransform{0, 256, 0, 256, 0, 256, 0, 256, 0};
    // The record's variable name (inside the movie data, to its NUL or the tag's end).
    const char* recordVarName = nullptr;
    int32_t recordVarNameLength = 0;
    // What an outline field draws into the raster: its glyph edges and colours.
    REdge* edges = nullptr;
    RColor* colors = nullptr;

    // Typing replaces characters when 0 (the Insert key toggles it); one value for every field.
    static std::atomic<int> m_insertMode;

private:
    // One locked scope of the device.
    struct Locked {
        explicit Locked(RichEdit* e, CGrafPtr port = nullptr) : edit(e) { e->device.Lock(port); }
        ~Locked() { edit->device.Unlock(); }
        RichEdit* edit;
    };
    void ReadRecord();
    // The HTML form of SetBuffer's filling: text read tag by tag into formats and characters.
    void SetHtmlText(const char* text);
    // One element of HTML text: its effect on the formats and the text.
    void HtmlElement(const XMLTag& tag, EFormatStack& stack, int& paragraphOpen);
    bool GrowLines(int64_t need);
    // Re-breaks from line first on until past line last (the paragraphs they hold).
    void Rebreak(int first, int last);
    // The line's first character index.
    int64_t LineStart(int line);
};

// Makes the field of an edit-text object placed on a display list (freed with the object).
void CreateEditText(SObject* obj);
// Paints a device-font field into the display's bits (the raster flushed before), under the
// colour transform cx, within the display's clip.
void DrawDeviceEditText(DisplayList* display, SObject* obj, const ColorTransform* cx);
// An outline field's drawing as three lists for the raster: lists[0] its background, border,
// selection, caret and underlines, lists[1] its glyphs and thin lines, lists[2] its clip (a clip
// colour and its rectangle, or empty); cx the colour transform it draws under. The lists are the
// caller's (returned to the display's pools after the paint). 0 when it draws nothing.
int BuildEditTextOutline(DisplayList* display, SObject* obj, const ColorTransform* cx, EEdgeList lists[3]);
// The mouse over an edit-text object at p (device units): the button's state now and at the
// previous call (one process-wide memory) make a press (0), drag (1), release (2) or move (3) for
// the field's DoMouse; the object and the display are marked changed.
void EditTextMouse(DisplayList* display, SObject* obj, SPOINT* p, int buttonDown);
// Whether an edit-text object under pt (sub-pixels at factor) takes the hit as a button would: a
// NoSelect field only over a link.
bool EditTextTakesHit(SObject* obj, const SPOINT* pt, int factor);
// Re-reads the fields of obj and its subtree from their variables.
void UpdateEditTextTree(SObject* obj);

}  // namespace flash
