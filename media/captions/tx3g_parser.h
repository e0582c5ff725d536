// The parser of subtitle media ('sbtl', format 'tx3g': 3GPP timed text). For the time it is advanced
// to it fetches the covering sample and its description and builds an attributed string of the
// sample's text, whose attributes carry the description's defaults and the sample's modifier boxes,
// for its Tx3gRenderer.
//
// Description (big-endian, at least 46 bytes): size, 'tx3g', reserved, data reference index, display
// flags (0x20000 vertical, 0x40000 fill the text region) at 16, horizontal and vertical justification
// (signed bytes) at 20 and 21, background colour at 22, default text box at 26, default style at 34
// (font ID at 38, face at 40, size at 41, colour at 42), then boxes, among them the font table 'ftab'.
// Sample: a 16-bit text length, the text, then modifier boxes.
#pragma once

#include <map>
#include <vector>

#include "host/bedrock/bkdictionary.h"
#include "media/captions/attributed_string.h"
#include "media/captions/text_parser.h"
#include "media/captions/tx3g_renderer.h"

inline constexpr SInt32 kTx3gMinimumDescriptionSize = 46;

class Tx3gParser : public TextParserBase {
  public:
    using ModifierParser = VYStatus (*)(const UInt8* payload, SInt32 length, VYBKMutableAttributedStringRef string,
                                        Tx3gParser* parser);

    Tx3gParser(SInt32 timeScale, TextParserSampleDataProc callback, void* refCon, Tx3gRenderer* renderer);
    ~Tx3gParser() override;

    // No next time is known: -1.
    VYStatus NextInterestingTime(SInt64 time, SInt64* nextTime, SInt16 direction) override;
    VYStatus AdvanceToTime(SInt64 time, Boolean flag) override;

    // The registered parser of the box type; kErrParam for a type without one.
    VYStatus ParseSampleModifier(OSType type, const UInt8* payload, SInt32 length, VYBKMutableAttributedStringRef string);
    // Reads the font table and sets the description's attributes over the whole string.
    VYStatus ParseTx3gDescription(const UInt8* description, SInt32 length, VYBKMutableAttributedStringRef string);
    void RegisterModifierParser(OSType type, ModifierParser parser);

    // The font names of a font ID (an array of strings), or null.
    BKTypeRef FontList(UInt16 fontID) const;
    Tx3gRenderer* Renderer() const { return mRenderer; }

    static TextParserBase* CreateParser(SInt32 timeScale, TextParserSampleDataProc callback, void* refCon,
                                        TextRendererBase* renderer);
    static void RegisterParsers();

  private:
    void RegisterModifierParsers();

    Tx3gRenderer* mRenderer;              // owned; may be null
    BKMutableDictionaryRef mFontTable;    // font ID (number) -> array of names
    // The last description read and the attributes it gave: a track's samples share one description,
    // which is then read once.
    std::vector<UInt8> mDescription;
    BKMutableDataRef mDescriptionBuffer;  // the description the callback fills, kept between samples
    BKMutableDictionaryRef mDescriptionAttributes = nullptr;
    std::map<OSType, ModifierParser> mModifierParsers;
};

// Text of a sample or a font name by the 3GPP rule: a UTF-32 or UTF-16 byte-order mark chooses that
// form (the mark is not part of the string), else UTF-8. Null when the bytes are not valid.
BKStringRef Tx3gCreateString(const UInt8* bytes, SInt32 length);
