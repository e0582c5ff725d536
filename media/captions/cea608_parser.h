// The parser of closed-caption media ('clcp', format 'c608'). It reads the samples' CEA-608 byte
// pairs in time order, decodes characters and control codes, and turns each into a command on its
// CEA608Renderer, which keeps the caption memories. Its clock runs at the NTSC pair rate: every two
// bytes of caption data last 1001/30000 s.
//
// A sample is a 'cdat' atom (32-bit size counting the 8-byte header, then byte pairs) or, when it is
// shorter than 8 bytes or bytes 4-7 are not 'cdat', raw byte pairs. Every byte is masked with 0x7F;
// parity is not checked.
#pragma once

#include "media/captions/cea608_renderer.h"
#include "media/captions/text_parser.h"

class CEA608Parser : public TextParserBase {
  public:
    // The media time scale must be positive (the parser divides by it).
    CEA608Parser(SInt32 timeScale, TextParserSampleDataProc callback, void* refCon, CEA608Renderer* renderer);
    ~CEA608Parser() override;

    // time +/- the length of one pair in media units (at least 1).
    VYStatus NextInterestingTime(SInt64 time, SInt64* nextTime, SInt16 direction) override;
    VYStatus AdvanceToTime(SInt64 time, Boolean flag) override;

    // One pair (or the byte of one) at *position: kErrParam for bad arguments, kErrCodecBadData when a
    // control code's second byte is missing (*position stays at it, except at the end of the data).
    VYStatus ProcessCodePair(const UInt8* data, SInt32* position, SInt32 length);

    CEA608Renderer* Renderer() const { return mRenderer; }
    SInt64 PairClock() const { return mPairClock; }

    static TextParserBase* CreateParser(SInt32 timeScale, TextParserSampleDataProc callback, void* refCon,
                                        TextRendererBase* renderer);
    static void RegisterParsers();

  private:
    void ProcessControlCode(UInt8 b1, UInt8 b2);
    void ProcessCharacterByte(UInt8 byte);
    SInt64 ToPairUnits(SInt64 mediaTime) const;  // media units to 1/30000 s
    VYStatus LoadSample(SInt64 time);

    SInt32 mPosition = 0;    // read position in the sample buffer
    SInt64 mPairClock = 0;   // time of the pair at the read position, 1/30000 s
    SInt64 mLastTarget = 0;  // the last time advanced to, 1/30000 s
    CEA608Renderer* mRenderer;  // owned; may be null
    UInt8 mLastControl[2] = {0, 0};  // the last control code executed (both 0 when none)
};

// The decoding tables (UTF-16 code units and styles given to the renderer).
namespace cea608 {
extern const UniChar kStandardCharacters[96];      // bytes 0x20-0x7F
extern const UniChar kSpecialCharacters[16];       // 0x11/0x19, second bytes 0x30-0x3F
extern const UniChar kExtendedCharacters1[32];     // 0x12/0x1A, second bytes 0x20-0x3F
extern const UniChar kExtendedCharacters2[32];     // 0x13/0x1B, second bytes 0x20-0x3F
extern const CaptionStyle kMidRowCodes[16];        // 0x11/0x19, second bytes 0x20-0x2F
extern const CaptionStyle kAttributeCodes1[16];    // 0x10/0x18, second bytes 0x20-0x2F
extern const CaptionStyle kAttributeCodes2[3];     // 0x17/0x1F, second bytes 0x2D-0x2F
struct PreambleEntry {
    CaptionStyle style;
    UInt8 indent;
};
extern const PreambleEntry kPreambleAddressCodes[32];
// The row of a preamble address code (first byte without the channel bit, second byte), 0 for none.
UInt8 PreambleRow(UInt8 b1, UInt8 b2);
}  // namespace cea608
