// The script encodings' tables, read out of ICU's converters once per process (see bkconverter.h
// for the table of stand-ins). Every byte and every pair of a lead byte and a trail byte is asked
// of the converter once; the characters they give, and the bytes the converter writes for those
// characters, make the tables the converter uses from then on. Characters ICU does not read it
// does not write either (no fallbacks).
#include <unicode/ucnv.h>

#include <memory>
#include <mutex>
#include <vector>

#include "host/bedrock/bkconverter.h"

namespace bedrock {

namespace {

struct ScriptEncoding {
    BKStringEncoding encoding;
    const char* converter;
};

constexpr ScriptEncoding kScriptEncodings[] = {
    {kBKStringEncodingOrvaneJapanese, "ibm-943_P15A-2003"},
    {kBKStringEncodingOrvaneChineseTrad, "windows-950-2000"},
    {kBKStringEncodingOrvaneKorean, "ibm-970_P110_P110-2006_U2"},
    {kBKStringEncodingOrvaneChineseSimp, "ibm-1383_P110-1999"},
};
constexpr size_t kScriptCount = sizeof kScriptEncodings / sizeof kScriptEncodings[0];

struct BuiltTable {
    DoubleByteTable table{};
    std::vector<uint16_t> pairs;   // 256 entries per lead byte
    std::vector<uint16_t> encode;  // 65536 entries
};

// One character from `n` bytes, or kNoCharacter when the bytes are not exactly one character.
// *cutShort: the bytes begin a character that needs more.
uint16_t ToUnicode(UConverter* cv, const char* bytes, int n, bool* cutShort) {
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(cv);
    UChar out[4];
    const int32_t len = ucnv_toUChars(cv, out, 4, bytes, n, &err);
    if (cutShort) *cutShort = err == U_TRUNCATED_CHAR_FOUND;
    if (U_FAILURE(err) || len != 1 || out[0] == kNoCharacter) return kNoCharacter;
    return out[0];
}

// The bytes ICU writes for a character (1 or 2), or 0 when it writes none.
int FromUnicode(UConverter* cv, uint16_t u, char* out) {
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(cv);
    const UChar in[1] = {u};
    const int32_t len = ucnv_fromUChars(cv, out, 4, in, 1, &err);
    if (U_FAILURE(err) || len < 1 || len > 2) return 0;
    return len;
}

BuiltTable* Build(const char* name) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cv = ucnv_open(name, &err);
    if (U_FAILURE(err)) return nullptr;
    ucnv_setToUCallBack(cv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(cv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    auto* built = new BuiltTable;
    DoubleByteTable& t = built->table;
    int leads = 0;
    for (int b = 0; b < 256; ++b) {
        const char one[1] = {static_cast<char>(b)};
        bool cutShort = false;
        const uint16_t u = ToUnicode(cv, one, 1, &cutShort);
        // ASCII below 0x80, whatever the converter's table says of the control codes.
        t.single[b] = b < 0x80 ? static_cast<uint16_t>(b) : u;
        t.lead[b] = b >= 0x80 && cutShort ? 1 : 0;
        leads += t.lead[b];
    }
    built->pairs.assign(static_cast<size_t>(leads) * 256, kNoCharacter);
    built->encode.assign(65536, 0);
    uint16_t* row = built->pairs.data();
    for (int b = 0; b < 256; ++b) {
        t.pairs[b] = nullptr;
        if (!t.lead[b]) continue;
        for (int trail = 0; trail < 256; ++trail) {
            const char two[2] = {static_cast<char>(b), static_cast<char>(trail)};
            row[trail] = ToUnicode(cv, two, 2, nullptr);
        }
        t.pairs[b] = row;
        row += 256;
    }
    // Writing: the bytes the converter gives a character, when they read back as that character.
    auto decodeBytes = [&](const char* bytes, int n) -> uint16_t {
        const uint8_t b0 = static_cast<uint8_t>(bytes[0]);
        if (n == 1) return t.lead[b0] ? kNoCharacter : t.single[b0];
        return t.lead[b0] ? t.pairs[b0][static_cast<uint8_t>(bytes[1])] : kNoCharacter;
    };
    // A character ICU reads but will not write (its C1 controls, in some tables) is written as the
    // first bytes that read as it, so that what is read is written back.
    auto learn = [&](uint16_t u, uint16_t code) {
        if (u == kNoCharacter || u == 0 || built->encode[u]) return;
        if (u < 0x80) {
            built->encode[u] = u;
            return;
        }
        char bytes[4];
        const int n = FromUnicode(cv, u, bytes);
        if (n && decodeBytes(bytes, n) == u)
            code = n == 1 ? static_cast<uint8_t>(bytes[0])
                          : static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) << 8 | static_cast<uint8_t>(bytes[1]));
        built->encode[u] = code;
    };
    for (int b = 0; b < 256; ++b) {
        if (t.lead[b]) {
            for (int trail = 0; trail < 256; ++trail)
                learn(t.pairs[b][trail], static_cast<uint16_t>(b << 8 | trail));
        } else {
            learn(t.single[b], static_cast<uint16_t>(b));
        }
    }
    t.encode = built->encode.data();
    ucnv_close(cv);
    return built;
}

struct Slot {
    std::once_flag once;
    BuiltTable* built = nullptr;  // made once, kept for the process
};
Slot gSlots[kScriptCount];

}  // namespace

const DoubleByteTable* ScriptTable(BKStringEncoding encoding) {
    for (size_t i = 0; i < kScriptCount; ++i) {
        if (kScriptEncodings[i].encoding != encoding) continue;
        std::call_once(gSlots[i].once, [i] { gSlots[i].built = Build(kScriptEncodings[i].converter); });
        return gSlots[i].built ? &gSlots[i].built->table : nullptr;
    }
    return nullptr;
}

}  // namespace bedrock
