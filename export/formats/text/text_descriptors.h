// The text descriptor writer's pieces: text media samples read with bounds, the descriptor string
// list, the descriptor forms, time stamps, the style table and the styled text writers. The text
// exporter's export walk is built from these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/core/types.h"

namespace spit_text {

// Keyword list of the text exporter (its 'STR#' -19178): index 1 to kDescriptorStringCount.
inline constexpr int16_t kDescriptorStringListID = -19178;
inline constexpr int kDescriptorStringCount = 57;

// Uses of the list's strings.
enum DescriptorIndex : int {
    kDescHeader = 1,
    kDescFont = 2,
    kDescPlain = 3,
    kDescFaceFirst = 4,  // 4-10: face bits 0x01 to 0x40
    kDescJustifyLeft = 11,
    kDescJustifyRight = 12,
    kDescJustifyCentre = 13,
    kDescJustifyDefault = 14,
    kDescSize = 15,
    kDescTextColour = 16,
    kDescBackColour = 17,
    kDescHeight = 18,
    kDescWidth = 19,
    kDescTimeScale = 20,
    kDescTimeStamps = 21,
    kDescFlagFirst = 22,  // 22-36: display flags 0x1 to 0x8000 but 0x800
    kDescFlagSet = 37,
    kDescFlagCleared = 38,
    kDescJustification = 39,
    kDescRelative = 40,
    kDescAbsolute = 41,
    kDescLanguage = 42,
    kDescTextBox = 45,
    kDescHighlight = 46,
    kDescHighlightColour = 47,
    kDescScrollDelay = 48,
    kDescDropShadowOffset = 49,
    kDescDropShadowTransparency = 50,
    kDescKaraoke = 51,
    kDescFlagContinuousKaraoke = 52,
    kDescFlagTextColourHighlight = 53,
    kDescTextEncoding = 54,
    kDescLinkStart = 55,
    kDescLinkEnd = 56,
    kDescUpdate = 57,
};

// String number `index` of the list, with "{" in front when asked; empty beyond the list.
std::string GetEatSpitTextString(int index, bool withBrace);
// The list's strings in order (the exporter registers them as its list -19178).
extern const char* const kDescriptorStrings[kDescriptorStringCount];

inline constexpr uint32_t kTextEncodingUnicode = 0x100;

struct RGB16 {
    uint16_t red = 0, green = 0, blue = 0;
    bool operator==(const RGB16&) const = default;
};

struct Rect16 {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const Rect16&) const = default;
};

// A style entry (20 bytes where stored: in a 'styl' atom, a description and the style table).
inline constexpr size_t kStyleEntrySize = 20;
struct StyleEntry {
    int32_t startChar = 0;
    int16_t lineHeight = 0;
    int16_t ascent = 0;
    int16_t font = 0;
    uint8_t face = 0;
    int16_t size = 0;
    RGB16 colour;
};
StyleEntry LoadStyleEntry(const uint8_t* p);
void StoreStyleEntry(uint8_t* p, const StyleEntry& e);

struct KaraokeEntry {
    uint32_t endTime = 0;  // media time units
    int16_t startChar = 0;
    int16_t endChar = 0;
};

struct Link {
    uint32_t start = 0;  // byte offsets in the text
    uint32_t end = 0;
    std::string url;  // without its terminating zero
};

// One text sample read: the text (pointing into the sample) and the last value of each atom.
struct TextSample {
    const uint8_t* text = nullptr;
    size_t textLength = 0;
    bool hasStyles = false;
    std::vector<StyleEntry> styles;
    bool hasTextBox = false;
    Rect16 textBox;
    bool hasHighlight = false;
    uint32_t highlightStart = 0, highlightEnd = 0;
    bool hasHighlightColour = false;
    RGB16 highlightColour;
    bool hasScrollDelay = false;
    int32_t scrollDelay = 0;
    bool hasDropShadowOffset = false;
    int16_t dropShadowV = 0, dropShadowH = 0;
    bool hasDropShadowTransparency = false;
    int16_t dropShadowTransparency = 0;
    bool hasKaraoke = false;
    std::vector<KaraokeEntry> karaoke;
    bool hasEncoding = false;
    uint32_t encoding = 0;
    bool hasHypertext = false;
    std::vector<Link> links;
    std::vector<OSType> atomOrder;  // the types of the atoms read, in sample order
};

// Reads a sample of description type 'text' (length, text, atoms) or 'teXt' (text only). A text
// length or an atom that does not fit the sample, a count beyond its atom or an atom too short for
// its fields gives kErrParam; an atom size of 0 ends the atoms. Other types give kErrUnsupported
// semantics to the caller: `*known` false and kErrNone.
VYStatus ReadTextSample(OSType descriptionType, const uint8_t* data, size_t size, TextSample* out,
                        bool* known);

// The fields of a text description the writer uses (by offset), or false when it is too short.
inline constexpr size_t kTextDescriptionMinSize = 58;
struct TextDescription {
    uint32_t displayFlags = 0;
    int32_t justification = 0;
    RGB16 background;
    Rect16 box;
    StyleEntry defaultStyle;
};
bool ReadTextDescription(const uint8_t* data, size_t size, TextDescription* out);

// "[hh:mm:ss.f]": the fraction in units of timeFraction with 1 to 4 digits. Returns the length.
int TimeValueToCode(int64_t time, int32_t timeScale, int32_t timeFraction, char* buffer);
std::string TimeCode(int64_t time, int32_t timeScale, int32_t timeFraction);

// The descriptor forms, appended to `out`.
void WriteDesc(std::string& out, int keyword);
void WriteDescAndString(std::string& out, int keyword, const std::string& value);
void WriteDescAndNum(std::string& out, int keyword, int64_t value);
void WriteDescAndColour(std::string& out, int keyword, const RGB16& c);
void WriteDescAndRect(std::string& out, int keyword, const Rect16& r);
void WriteDescAndTwoNums(std::string& out, int keyword, int64_t a, int64_t b);
// Entry times converted from mediaScale to timeFraction when the two differ.
void WriteDescAndKaraoke(std::string& out, int keyword, const std::vector<KaraokeEntry>& entries,
                         int32_t mediaScale, int32_t timeFraction);
void WriteDisplayFlags(std::string& out, uint32_t flags);
void WriteDisplayFlagDifferences(std::string& out, uint32_t oldFlags, uint32_t newFlags);
// The justification descriptor; nothing for a value outside the four.
void WriteJustification(std::string& out, int32_t justification);
// The face: { plain } for 0, else a keyword per set bit.
void WriteFace(std::string& out, uint8_t face);

// Style table rules: the table is a signed 16-bit count and entries, stored big-endian.
class StyleTable {
public:
    // Appends a sample's entries, their starts moved by `charsBefore`; a single entry equal to the
    // last one (white counting as black) is left out; white is stored as black.
    void Append(const std::vector<StyleEntry>& entries, int32_t charsBefore);
    void Reset() { entries_.clear(); }
    const std::vector<StyleEntry>& Entries() const { return entries_; }
    // The stored form: count then entries (the count stops at 32767 entries).
    std::vector<uint8_t> Stored() const;

private:
    std::vector<StyleEntry> entries_;
};

// The current style of the descriptor writer.
struct WriterStyle {
    int16_t font = 0;
    int16_t size = 0;
    uint8_t face = 0;
    RGB16 colour;
};

// Font family names by ID (GetFontName by default; tests give their own).
using FontNameProc = std::string (*)(int16_t fontID);
std::string HostFontName(int16_t fontID);

// A sample's text with its inline style descriptors, then a CR. In Unicode (encoding 0x100) the
// text is converted to UTF-8 first and the runs' character starts become byte offsets. Links cut
// the runs when `links` is given.
VYStatus WriteDescText(std::string& out, const uint8_t* text, size_t length, const std::vector<StyleEntry>& styles,
                       WriterStyle* current, uint32_t encoding, const std::vector<Link>* links,
                       FontNameProc fontName);

}  // namespace spit_text
