/*
 * Turns a SWF movie held in memory into data a tool can print or compare: its tag list, a decoded
 * sound, bitmap or shape, script variables, the steps of a playback, pictures and mixed audio.
 * Some entry points walk the raw tags with ReadHeader and SParser alone; others push the bytes
 * into a player's level 0, mostly through VistrelSwfLoadWhole, and step that movie. Players,
 * displays and mixers are locals of one call, so their declaration order decides the order in
 * which they are taken down. In playback the usual order is load, switch looping off, build a
 * frame, run the queued actions with DoActions, then read the result. Failures come back as a
 * VYStatus with the reason in *why.
 */
#include "bundle/flash_swf.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "bundle/flash_swf_load.h"
#include "flash/bits/bit_buffer.h"
#include "flash/core/engine_clock.h"
#include "flash/core/engine_strings.h"
#include "flash/display/character_edges.h"
#include "flash/display/character_parser.h"
#include "flash/display/display_list.h"
#include "flash/edittext/rich_edit.h"
#include "flash/display/object_queries.h"
#include "flash/player/recording_display.h"
#include "flash/player/splayer.h"
#include "flash/player/vy_player.h"
#include "flash/script/action_table.h"
#include "flash/swf/script_player.h"
#include "flash/sound/sound_channel.h"
#include "flash/sound/sound_decomp.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/shape_parser.h"
#include "flash/swf/sparser.h"
#include "host/audio/audio_device.h"
#include "host/audio/sound_output.h"
#include "host/core/status.h"
#include "host/text/scrap.h"

// Pushes the whole buffer into level 0 in one piece, after ClearScript has emptied the level's
// script state. *movie is written before the first check, so it is null when the player has no
// level 0, and still points at the refused movie when the data is bad. The movie belongs to the
// player and lives no longer than it does.
VYStatus VistrelSwfLoadWhole(flash::SPlayer& player, const uint8_t* bytes, size_t size, flash::ScriptPlayer** movie,
                             std::string* why, bool markPushed) {
    flash::ScriptPlayer* m = player.Level0();
    *movie = m;
    if (!m) {
        *why = "no memory for the player";
        return kErrMemFull;
    }
    player.ClearScript();
    m->PushDataBuf(bytes, static_cast<long>(size));
    // PushDataComplete is the call VistrelSwfPlayFrames makes after each piece it feeds;
    // markPushed lets a caller here choose whether the single push is closed in the same way.
    if (markPushed) m->PushDataComplete();
    m->SetDataComplete(m->errorState ? 0 : 1);
    // The error state is tested before the header flag, since a refused movie has a more exact
    // message. A movie without an error but with too few bytes for its header falls through to the
    // gotHeader test.
    if (m->errorState) {
        *why = m->errorState == -2 ? "the movie cannot be held (error state -2)"
                                   : "not an uncompressed SWF movie (error state -1)";
        return kErrCodecBadData;
    }
    if (!m->gotHeader) {
        *why = "the header is incomplete";
        return kErrCodecBadData;
    }
    return kErrNone;
}

namespace {

using namespace flash;

// Maps SWF tag codes to the names of the format. A code outside the list, such as 16 or 25, gives
// "Unknown"; VistrelSwfRead stores the number beside the name, so the tag can still be told apart.
const char* TagName(int code) {
    switch (code) {
        case 0: return "End";
        case 1: return "ShowFrame";
        case 2: return "DefineShape";
        case 3: return "FreeCharacter";
        case 4: return "PlaceObject";
        case 5: return "RemoveObject";
        case 6: return "DefineBits";
        case 7: return "DefineButton";
        case 8: return "JPEGTables";
        case 9: return "SetBackgroundColor";
        case 10: return "DefineFont";
        case 11: return "DefineText";
        case 12: return "DoAction";
        case 13: return "DefineFontInfo";
        case 14: return "DefineSound";
        case 15: return "StartSound";
        case 17: return "DefineButtonSound";
        case 18: return "SoundStreamHead";
        case 19: return "SoundStreamBlock";
        case 20: return "DefineBitsLossless";
        case 21: return "DefineBitsJPEG2";
        case 22: return "DefineShape2";
        case 23: return "DefineButtonCxform";
        case 24: return "Protect";
        case 26: return "PlaceObject2";
        case 28: return "RemoveObject2";
        case 32: return "DefineShape3";
        case 33: return "DefineText2";
        case 34: return "DefineButton2";
        case 35: return "DefineBitsJPEG3";
        case 36: return "DefineBitsLossless2";
        case 37: return "DefineEditText";
        case 39: return "DefineSprite";
        case 43: return "FrameLabel";
        case 45: return "SoundStreamHead2";
        case 46: return "DefineMorphShape";
        case 48: return "DefineFont2";
        case 56: return "ExportAssets";
        case 57: return "ImportAssets";
        case 59: return "DoInitAction";
        default: return "Unknown";
    }
}

std::string Num(long long v) { return std::to_string(v); }

std::string Json(const char* s) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(*p));
        } else if (*p < 0x20 || *p >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", *p);
            out += buf;
        } else {
            out.push_back(static_cast<char>(*p));
        }
    }
    return out + "\"";
}

// The order is xmin, xmax, ymin, ymax, the field order of SRECT, and not two corner points. A 550
// by 400 pixel stage at the origin prints as [0,11000,0,8000], in twips.
std::string Rect(const SRECT& r) {
    return "[" + Num(r.xmin) + "," + Num(r.xmax) + "," + Num(r.ymin) + "," + Num(r.ymax) + "]";
}

// The values go out as stored. The first four are 16.16 fixed point, so an unscaled matrix prints
// as [65536,0,0,65536,0,0]; the last two are the translation in twips.
std::string Matrix(const MATRIX& m) {
    return "[" + Num(m.a) + "," + Num(m.b) + "," + Num(m.c) + "," + Num(m.d) + "," + Num(m.tx) + "," + Num(m.ty) + "]";
}

std::string Cxform(const ColorTransform& c) {
    return "{\"flags\":" + Num(c.flags) + ",\"mul\":[" + Num(c.redMul) + "," + Num(c.greenMul) + "," + Num(c.blueMul) +
           "," + Num(c.alphaMul) + "],\"add\":[" + Num(c.redAdd) + "," + Num(c.greenAdd) + "," + Num(c.blueAdd) + "," +
           Num(c.alphaAdd) + "]}";
}

std::string Color(SRGB c) {
    return "[" + Num(SRGBRed(c)) + "," + Num(SRGBGreen(c)) + "," + Num(SRGBBlue(c)) + "," + Num(SRGBAlpha(c)) + "]";
}

// Splits a SWF sound format byte: the coding is in the top four bits, and the rate, sample size
// and channel count are in the lower ones. For 0x2F the shift gives coding 2, "mp3"; a coding of 4
// or more is named "other", which keeps the index inside the four-entry table.
std::string Format(uint32_t f) {
    static const char* const codings[] = {"raw", "adpcm", "mp3", "raw-le"};
    const int coding = static_cast<int>(f >> 4);
    return "{\"coding\":" + Json(coding < 4 ? codings[coding] : "other") + ",\"rate\":" +
           Num(kRateTable[SoundRateIndex(f)]) + ",\"bits\":" + Num((f & kVYSound16Bit) ? 16 : 8) +
           ",\"channels\":" + Num(SoundChannels(f)) + "}";
}

// Peeks at the flags byte before GetSoundInfo consumes it, because the flags decide which optional
// fields are printed. With flags 5, for instance, "in" and "loops" appear while "out" and
// "envelope" are left out. At the end of the tag the flags count as 0, so the byte past it is not
// read here.
std::string SoundInfo(SParser& p) {
    CSoundChannel ch;
    const int32_t at = p.position;
    const uint32_t flags = at < p.tagEnd ? p.data[at] : 0;
    p.GetSoundInfo(&ch);
    std::string s = "{\"sync\":" + Num(ch.syncFlags);
    if (flags & 1) s += ",\"in\":" + Num(ch.inPoint);
    if (flags & 2) s += ",\"out\":" + Num(ch.outPoint);
    if (flags & 4) s += ",\"loops\":" + Num(ch.loops);
    if (flags & 8) {
        s += ",\"envelope\":[";
        for (int i = 0; i < ch.envelope.pointCount; ++i) {
            const SoundEnvelopePoint& e = ch.envelope.points[i];
            s += std::string(i ? "," : "") + "[" + Num(e.mark) + "," + Num(e.leftLevel) + "," + Num(e.rightLevel) + "]";
        }
        s += "]";
    }
    return s + "}";
}

using Records = std::vector<std::pair<std::string, std::string>>;

// Reads the leading fields of a tag into name and value pairs, the values already being JSON text.
// Reads must stay in stored order, since each one moves p forward. A case may stop well before the
// end of the tag, as VistrelSwfRead then jumps to tagEnd itself; a code without a case leaves the
// list empty.
void ReadRecords(SParser& p, int code, Records& r) {
    switch (code) {
        // The shape tags share this start. A morph shape (46) stores two rectangles, and the one
        // read here is the first, that of its start shape.
        case 2:
        case 22:
        case 32:
        case 46: {
            r.emplace_back("id", Num(p.GetWord()));
            SRECT b;
            p.GetRect(&b);
            r.emplace_back("bounds", Rect(b));
            break;
        }
        case 3:
        case 7:
        case 10:
        case 13:
        case 17:
        case 23:
        case 34:
        case 48:
            r.emplace_back("id", Num(p.GetWord()));
            break;
        case 11:
        case 33:
        case 37: {
            r.emplace_back("id", Num(p.GetWord()));
            SRECT b;
            p.GetRect(&b);
            r.emplace_back("bounds", Rect(b));
            // In an edit text (37) the bounds are followed by its flags and not by a matrix, so
            // reading one there would turn unrelated bits into numbers.
            if (code != 37) {
                MATRIX m;
                p.GetMatrix(&m);
                r.emplace_back("matrix", Matrix(m));
            }
            break;
        }
        case 4: {
            r.emplace_back("id", Num(p.GetWord()));
            r.emplace_back("depth", Num(p.GetWord()));
            MATRIX m;
            p.GetMatrix(&m);
            r.emplace_back("matrix", Matrix(m));
            // PlaceObject has no flag for its colour transform: the transform is there when bytes
            // remain after the matrix. The second argument is 0 here and 1 for PlaceObject2, whose
            // transform also carries alpha.
            if (p.position < p.tagEnd) {
                ColorTransform c;
                p.GetColorTransform(&c, 0);
                r.emplace_back("cxform", Cxform(c));
            }
            break;
        }
        case 5:
            r.emplace_back("id", Num(p.GetWord()));
            r.emplace_back("depth", Num(p.GetWord()));
            break;
        case 28:
            r.emplace_back("depth", Num(p.GetWord()));
            break;
        case 9:
            r.emplace_back("color", Color(p.GetColor(0)));
            break;
        case 43:
            r.emplace_back("label", Json(p.GetStringP()));
            break;
        case 26: {
            // The flags byte decides which fields follow the depth, in the order tested below. For
            // flags 0x06 the tag holds depth, id and matrix, and the other records are left out.
            // Bits 0x01 and 0x80 have no test here and show up in the "flags" value alone.
            const int flags = p.GetByte();
            r.emplace_back("flags", Num(flags));
            r.emplace_back("depth", Num(p.GetWord()));
            if (flags & 0x02) r.emplace_back("id", Num(p.GetWord()));
            if (flags & 0x04) {
                MATRIX m;
                p.GetMatrix(&m);
                r.emplace_back("matrix", Matrix(m));
            }
            if (flags & 0x08) {
                ColorTransform c;
                p.GetColorTransform(&c, 1);
                r.emplace_back("cxform", Cxform(c));
            }
            if (flags & 0x10) r.emplace_back("ratio", Num(p.GetWord()));
            if (flags & 0x20) r.emplace_back("name", Json(p.GetStringP()));
            if (flags & 0x40) r.emplace_back("clipDepth", Num(p.GetWord()));
            break;
        }
        case 14: {
            r.emplace_back("id", Num(p.GetWord()));
            const uint32_t f = p.GetByte();
            r.emplace_back("format", Format(f));
            r.emplace_back("samples", Num(p.GetDWord()));
            // The extra word exists for MP3 data alone, so the coding is tested before it is read.
            // The cast keeps its sign: 0xFFFF is reported as -1 and not 65535.
            if ((f & kVYSoundCodingMask) == kVYSoundCodingMP3) r.emplace_back("seek", Num(static_cast<int16_t>(p.GetWord())));
            break;
        }
        case 15:
            r.emplace_back("id", Num(p.GetWord()));
            r.emplace_back("info", SoundInfo(p));
            break;
        case 18:
        case 45: {
            r.emplace_back("playback", Format(p.GetByte()));
            // The playback and stream bytes have the same layout, but it is the stream's coding
            // that decides whether a latency word follows.
            const uint32_t f = p.GetByte();
            r.emplace_back("stream", Format(f));
            r.emplace_back("samplesPerFrame", Num(p.GetWord()));
            if ((f & kVYSoundCodingMask) == kVYSoundCodingMP3) r.emplace_back("latency", Num(static_cast<int16_t>(p.GetWord())));
            break;
        }
        case 19:
            // Nothing has been read from the block at this point, so the count covers the whole
            // body, including whatever leading fields the coding puts there.
            r.emplace_back("bytes", Num(p.tagEnd - p.position));
            break;
        case 6:
        case 21:
        case 35:
        case 20:
        case 36:
            r.emplace_back("id", Num(p.GetWord()));
            break;
        case 39:
            r.emplace_back("id", Num(p.GetWord()));
            r.emplace_back("frames", Num(p.GetWord()));
            break;
        case 56: {
            const int n = p.GetWord();
            std::string list = "[";
            // Two conditions end the loop: the stored count, and the end of the tag. A count of
            // 500 in a tag with room for three entries therefore stops once the bytes are used up.
            for (int i = 0; i < n && p.position < p.tagEnd; ++i) {
                const int id = p.GetWord();
                list += std::string(i ? "," : "") + "[" + Num(id) + "," + Json(p.GetStringP()) + "]";
            }
            r.emplace_back("assets", list + "]");
            break;
        }
        case 57: {
            // An import tag has the same list as an export tag, but the address of the source
            // movie comes first and has to be consumed before the count.
            r.emplace_back("url", Json(p.GetStringP()));
            const int n = p.GetWord();
            std::string list = "[";
            for (int i = 0; i < n && p.position < p.tagEnd; ++i) {
                const int id = p.GetWord();
                list += std::string(i ? "," : "") + "[" + Num(id) + "," + Json(p.GetStringP()) + "]";
            }
            r.emplace_back("assets", list + "]");
            break;
        }
        default:
            break;
    }
}

// The bytes the tags may use: the present ones, no more than the header's length.
long TagLimit(const uint8_t* bytes, size_t size) {
    // The length is little endian in bytes 4 to 7, so the caller must have checked for eight
    // bytes. The top byte is widened to uint32_t before the shift, because a value of 0x80 or more
    // shifted by 24 does not fit a signed int.
    const long declared = static_cast<long>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24);
    // The parser keeps its positions as int32_t, so a larger buffer is cut to the largest position
    // it can express.
    const long present = static_cast<long>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);
    // With 80 bytes present, a declared length of 50 gives 50, while 100 gives 80. A declared
    // length below 8 does not even cover the fields up to the length itself and is ignored, which
    // gives 80 again.
    return declared >= 8 && declared < present ? declared : present;
}

// Checks the signature, fills the header part of the report and leaves p at the first tag, ready
// for GetTag with *limit. The signature, version and lengths are stored before a compressed movie
// is refused, so a failed call can still tell the caller those.
bool ReadHeader(const uint8_t* bytes, size_t size, VistrelSwfReport* report, SParser& p, long* limit, std::string* why) {
    // The size is compared first because the tests and the length fields below reach as far as
    // byte 7. Both FWS and CWS pass here; the compressed kind is turned away further down, with
    // its own message.
    if (size < 8 || bytes[1] != 'W' || bytes[2] != 'S' || (bytes[0] != 'F' && bytes[0] != 'C')) {
        *why = "not a SWF movie";
        return false;
    }
    report->signature.assign(reinterpret_cast<const char*>(bytes), 3);
    report->version = bytes[3];
    report->fileLength = static_cast<long>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24);
    report->size = static_cast<long>(size);
    if (bytes[0] == 'C') {
        *why = "a compressed movie (its tags are not read yet)";
        return false;
    }
    *limit = TagLimit(bytes, size);
    // The header's records: the frame rectangle, the rate and the count.
    p.Attach(const_cast<uint8_t*>(bytes), 8, static_cast<int32_t>(*limit));
    SRECT frame;
    p.GetRect(&frame, *limit);
    // The frame rectangle is bit packed and varies in length, so the place of the rate and the
    // count is known only after it has been read. Those two words need four more bytes.
    if (p.position + 4 > *limit) {
        *why = "the header is cut short";
        return false;
    }
    report->frame[0] = frame.xmin;
    report->frame[1] = frame.xmax;
    report->frame[2] = frame.ymin;
    report->frame[3] = frame.ymax;
    // The rate is kept as the stored 8.8 fixed-point word: 0x0C00 is 3072 in the report and means
    // 12 frames a second.
    report->frameRate = p.GetWord();
    report->frameCount = p.GetWord();
    return true;
}

}  // namespace

// Lists the top-level tags, the End tag included. The body of a sprite is skipped as a unit, so
// its inner tags are not listed. A tag list that stops without an End tag still returns kErrNone,
// with the tags found so far and truncated set.
VYStatus VistrelSwfRead(const uint8_t* bytes, size_t size, VistrelSwfReport* report, std::string* why) {
    *report = VistrelSwfReport{};
    SParser p;
    long limit = 0;
    if (!ReadHeader(bytes, size, report, p, &limit, why)) return kErrCodecBadData;
    for (;;) {
        const int code = p.GetTag(limit);
        if (code < 0) {
            report->truncated = true;
            break;
        }
        VistrelSwfTag t;
        t.offset = p.tagStart;
        t.code = code;
        t.name = TagName(code);
        // The length and the form have to be worked out before ReadRecords, which moves p.position
        // into the body.
        t.length = p.tagEnd - p.position;
        // A tag header is two bytes, or six when a separate four-byte length follows, so a body
        // starting six bytes after tagStart marks the long form. A short tag can use the long form
        // too, and this flag shows it.
        t.longForm = p.position - p.tagStart == 6;
        ReadRecords(p, code, t.records);
        report->tags.push_back(std::move(t));
        // Goes on from the end the tag declares, however much of the body ReadRecords consumed.
        // Without this the next GetTag would start in the middle of a body.
        p.position = p.tagEnd;
        if (code == kVYTagEnd) break;
    }
    return kErrNone;
}

// Walks the tags to the first DefineSound with the id and expands it into interleaved PCM. An id
// that is not found gives kErrParam; a bad header, a coding without a decompressor or an
// impossible frame count gives kErrCodecBadData. The fields of *out are written after those
// checks, so a refused sound leaves them as they were.
VYStatus VistrelSwfDecodeSound(const uint8_t* bytes, size_t size, int id, VistrelSwfSound* out, std::string* why) {
    VistrelSwfReport report;
    SParser p;
    long limit = 0;
    if (!ReadHeader(bytes, size, &report, p, &limit, why)) return kErrCodecBadData;
    for (;;) {
        const int code = p.GetTag(limit);
        if (code <= 0) break;
        // The id is read only when the code is 14, thanks to the order of the two tests. On
        // another id the two bytes are already consumed, which the jump to tagEnd below makes
        // harmless.
        if (code == 14 && p.GetWord() == id) {
            CSound sound;
            sound.Init();
            sound.format = p.GetByte();
            sound.sampleCount = static_cast<int32_t>(p.GetDWord());
            if ((sound.format & kVYSoundCodingMask) == kVYSoundCodingMP3) sound.seekSamples = static_cast<int16_t>(p.GetWord());
            // The samples start where the header fields end, after the seek word in the case of
            // MP3. This points into the caller's buffer, so the bytes must stay alive until
            // Decompress is done.
            sound.samples = p.data + p.position;
            sound.dataLength = p.tagEnd - p.position;
            std::unique_ptr<CSoundDecomp> d(CreateDecompressor(static_cast<int>(sound.format & kVYSoundCodingMask)));
            if (!d) {
                *why = "sound " + std::to_string(id) + " has a coding with no decompressor";
                return kErrCodecBadData;
            }
            // A count is trusted only as far as the stored data could hold it (2-bit ADPCM codes,
            // the shortest MP3 frames), so a hostile count cannot ask for a huge buffer.
            const int64_t stored = sound.dataLength > 0 ? sound.dataLength : 0;
            const int coding = static_cast<int>(sound.format & kVYSoundCodingMask);
            // The most frames the data could hold, by coding. For 100 stored bytes this is 401 for
            // ADPCM, 6400 for MP3, and 25 for raw sound at four bytes a frame.
            const int64_t most = coding == kVYSoundCodingADPCM ? stored * 4 + 1
                                 : coding == kVYSoundCodingMP3 ? stored * 64
                                                               : stored / SoundBytesPerFrame(sound.format);
            // A count over the bound is refused and not cut down. The fixed cap of 2^28 frames
            // applies as well, however much data is stored, and limits the buffer allocated below.
            if (sound.sampleCount < 0 || sound.sampleCount > most || sound.sampleCount > (1 << 28)) {
                *why = "sound " + std::to_string(id) + " claims " + std::to_string(sound.sampleCount) +
                       " frames, more than its " + std::to_string(stored) + " bytes hold";
                return kErrCodecBadData;
            }
            out->rate = kRateTable[SoundRateIndex(sound.format)];
            out->channels = SoundChannels(sound.format);
            out->bits = (sound.format & kVYSound16Bit) ? 16 : 8;
            out->frames = sound.sampleCount;
            // The buffer is sized from the checked count and filled with zeros, so frames the
            // decompressor does not write have a defined value. Setup must come before Decompress,
            // which works on the sound attached there.
            out->pcm.assign(static_cast<size_t>(sound.sampleCount) * static_cast<size_t>(SoundBytesPerFrame(sound.format)), 0);
            d->Setup(&sound, 1);
            d->Decompress(reinterpret_cast<int16_t*>(out->pcm.data()), sound.sampleCount);
            return kErrNone;
        }
        p.position = p.tagEnd;
    }
    *why = "no DefineSound with id " + std::to_string(id);
    return kErrParam;
}

// VistrelSwfRead checks the bytes, and an unreadable header ends the call. The paths are then
// looked up in a newly built player into which the movie has not been pushed, so the answers
// describe the player's own starting state; VistrelSwfPlayFrames is the call that reads variables
// after playing the movie.
VYStatus VistrelSwfGetVariables(const uint8_t* bytes, size_t size, const std::vector<std::string>& paths,
                                std::vector<VistrelSwfVariable>* values, std::string* why) {
    VistrelSwfReport report;
    if (VYStatus err = VistrelSwfRead(bytes, size, &report, why)) return err;
    flash::HeadlessPlayer player;
    values->clear();
    for (const std::string& path : paths) {
        VistrelSwfVariable v;
        v.path = path;
        flash::ScriptAtom value, where;
        if (player.GetVariable(nullptr, path.c_str(), value, where)) {
            v.found = true;
            v.kind = value.TypeOf();
            // ToString hands over a string that has to be given back with FreeStr, so it is copied
            // into v.text first. A null result becomes an empty text, while found stays true.
            char* text = player.ToString(value);
            v.text = text ? text : "";
            flash::FreeStr(text);
        }
        values->push_back(v);
    }
    return kErrNone;
}

namespace {

// Gives one entry per path in the order asked, also for paths that do not exist, whose found flag
// is not set. The caller can therefore match values to paths by index. It must run while the
// player still holds the movie's state.
void ReadVariables(flash::HeadlessPlayer& player, const std::vector<std::string>& paths,
                   std::vector<VistrelSwfVariable>* values) {
    values->clear();
    for (const std::string& path : paths) {
        VistrelSwfVariable v;
        v.path = path;
        flash::ScriptAtom value, where;
        if (player.GetVariable(nullptr, path.c_str(), value, where)) {
            v.found = true;
            v.kind = value.TypeOf();
            char* text = player.ToString(value);
            v.text = text ? text : "";
            flash::FreeStr(text);
        }
        values->push_back(v);
    }
}

// What the step did: the display's calls and the blocks the player took.
void TakeStep(flash::RecordingDisplay& display, flash::ScriptPlayer* movie, const char* labelBefore,
              VistrelSwfFrameStep* step) {
    step->frame = movie->currentFrame;
    // Labels are compared by pointer and not by text: a pointer other than the one before the step
    // means that the step set a label. The first step passes null, so a label on the opening frame
    // counts as new.
    if (movie->frameLabel && movie->frameLabel != labelBefore) {
        step->labelled = true;
        step->label = movie->frameLabel;
    }
    for (const flash::ActionEntry& e : display.ran) {
        // Action blocks are reported as start and end offsets from their thread's data, which stay
        // the same between runs where addresses would not. An entry without a thread or data gives
        // 0, 0.
        const uint8_t* base = e.thread ? e.thread->data : nullptr;
        step->actions.emplace_back(base ? static_cast<long>(e.code - base) : 0, base ? static_cast<long>(e.end - base) : 0);
    }
    // Both records are emptied here, so the next call reports what happened after this one and
    // nothing twice.
    display.ran.clear();
    step->calls = display.Take();
}

// The context passed through the untyped data pointer of the action trace. It borrows both
// pointers: the player is used to name targets, and the lines go to the trace vector of the
// VistrelSwfPlay being filled.
struct TraceSink {
    flash::HeadlessPlayer* player;
    std::vector<std::string>* lines;
};

// Writes one line per action: target path, offset in the thread's data, code in hex, name, operand
// bytes, stack depth. Code 0x96 at offset 20 with operands 07 01 and depth 3 ends in " 20 96 NAME
// 0701 depth 3", NAME being what ActionName returns. Missing parts keep their column: "-" for the
// path, -1 for the offset, "?" for the name, "-" for no operands.
void TraceAction(void* data, const flash::ActionTrace& a) {
    auto* sink = static_cast<TraceSink*>(data);
    std::string line;
    char* path = a.thread ? sink->player->GetTargetPath(a.thread, '.') : nullptr;
    line = path ? path : "-";
    flash::FreeStr(path);
    char b[64];
    const long offset = a.thread && a.thread->data ? static_cast<long>(a.action - a.thread->data) : -1;
    const char* name = flash::ActionName(a.code);
    std::snprintf(b, sizeof b, " %ld %02X %s ", offset, a.code, name ? name : "?");
    line += b;
    if (a.length == 0) line += "-";
    // Operands are appended two digits at a time through the small buffer, so their number is not
    // limited by its 64 bytes.
    for (int i = 0; i < a.length; ++i) {
        std::snprintf(b, sizeof b, "%02x", a.data[i]);
        line += b;
    }
    std::snprintf(b, sizeof b, " depth %d", a.stackDepth);
    line += b;
    sink->lines->push_back(line);
}

}  // namespace

// Lists what a newly built player holds in its global object, without a movie. It goes one level
// down: for a variable holding an object, that object's own variables, and for a function also
// those of its prototype, marked with "prototype.". Only the three lowest flag bits are reported.
// Without a global object the list is empty.
std::vector<VistrelSwfLibraryMember> VistrelSwfLibraryMembers() {
    std::vector<VistrelSwfLibraryMember> out;
    flash::HeadlessPlayer player;
    flash::ScriptObject* global = player.GlobalObject();
    if (!global) return out;
    const auto line = [](flash::ScriptVariable* v, const std::string& prefix) {
        return prefix + v->name + " " + v->value.TypeOf() + " " + std::to_string(v->flags & 7);
    };
    for (flash::ScriptVariable* v = global->firstVariable; v; v = v->next) {
        VistrelSwfLibraryMember m;
        m.name = v->name;
        m.type = v->value.TypeOf();
        m.flags = v->flags & 7;
        if (v->value.kind == flash::kVYAtomObject && v->value.value.object) {
            flash::ScriptObject* o = v->value.value.object;
            for (flash::ScriptVariable* w = o->firstVariable; w; w = w->next) {
                // These two names link objects to each other and would repeat in entry after entry
                // without describing a member of the library.
                if (std::strcmp(w->name, "__proto__") == 0 || std::strcmp(w->name, "constructor") == 0) continue;
                m.members.push_back(line(w, ""));
            }
            flash::ScriptAtom* proto = o->IsFunction() ? o->FindVariable("prototype") : nullptr;
            if (proto && proto->kind == flash::kVYAtomObject && proto->value.object) {
                for (flash::ScriptVariable* w = proto->value.object->firstVariable; w; w = w->next) {
                    if (std::strcmp(w->name, "__proto__") == 0 || std::strcmp(w->name, "constructor") == 0) continue;
                    m.members.push_back(line(w, "prototype."));
                }
            }
        }
        out.push_back(std::move(m));
    }
    return out;
}

// Reports a player straight after construction, before a movie is loaded: its levels, its library
// timeline if there is one, the number of asset movies, and a set of named settings and counts.
// Since the player is destroyed on return, strings are copied into the result.
VistrelSwfPlayerStart VistrelSwfPlayerStartState() {
    VistrelSwfPlayerStart out;
    flash::HeadlessPlayer player;
    const auto timeline = [&](flash::ScriptThread* t, const char* kind) {
        VistrelSwfTimeline l;
        l.kind = kind;
        l.layer = t->layerDepth;
        flash::ScriptAtom* v = t->object ? t->object->FindVariable("$version") : nullptr;
        if (v && v->kind == flash::kVYAtomString && v->value.string) l.version = v->value.string;
        // A timeline counts as on the display when its root object hangs directly below the
        // player's display root; a thread without a root object counts as not on it.
        l.onDisplay = t->rootObject && t->rootObject->parent == &player.displayRoot;
        out.timelines.push_back(l);
    };
    for (flash::ScriptThread* t = player.layers; t; t = t->nextLayer) timeline(t, "level");
    if (player.libraryThread) timeline(player.libraryThread, "library");
    // Asset players are chained through nextLayer just as the levels are, but on a list of their
    // own; they are counted and not described.
    for (flash::ScriptThread* t = player.assetPlayers; t; t = t->nextLayer) ++out.assetMovies;
    out.values = {
        {"quality", player.quality},
        {"autoQuality", player.autoQuality},
        {"framesSinceQualityChange", player.framesSinceQualityChange},
        {"bestQuality", player.bestQuality},
        {"scaleMode", player.scaleMode},
        {"zoomRectEmpty", flash::RectIsEmpty(&player.zoomRect) ? 1 : 0},
        {"loaded", player.loaded},
        {"running", player.running},
        {"soundBufferTime", player.soundBufferTime},
        {"mouseState", player.mouseState},
        {"scriptStack", player.stack.count},
        {"objects", player.objectTable.count},
    };
    return out;
}

namespace {

// The headless player, keeping each request it hands its host with the request's target.
class RequestRecordingPlayer : public flash::HeadlessPlayer {
public:
    // Writes the request down first and then passes it to HeadlessPlayer, so the base behaviour is
    // kept. The target is the path of its thread, "object" for a target without a thread, or "-"
    // when there is none or it has no path. Null or empty address and window become "-"; for post
    // data only null does, so an empty post stays visible as empty.
    void GetURL(const char* url, const char* window, const char* postData, flash::ScriptObject* target,
                uint16_t flags) override {
        std::string t = "-";
        if (target && target->thread) {
            if (char* path = GetTargetPath(target->thread, '.')) {
                t = path;
                flash::FreeStr(path);
            }
        } else if (target) {
            t = "object";
        }
        char f[16];
        std::snprintf(f, sizeof f, "0x%x", flags);
        requests.push_back(std::string("url ") + (url && *url ? url : "-") + " window " +
                           (window && *window ? window : "-") + " post " + (postData ? postData : "-") + " flags " + f +
                           " target " + t);
        HeadlessPlayer::GetURL(url, window, postData, target, flags);
    }
    // Filled by GetURL and emptied by TakeRequests after each step, so it holds the requests of
    // one step at a time.
    std::vector<std::string> requests;
};

// The requests handed over after a step, then the root notifications among its calls.
void TakeRequests(RequestRecordingPlayer& player, VistrelSwfFrameStep* step) {
    // Queued requests reach GetURL through this call, so it has to come before the list is taken.
    // TakeStep must have run already, because the loop below searches the calls it stored in the
    // step.
    player.DoURLRequests(0);
    step->urls = std::move(player.requests);
    // A vector that has been moved from is valid but has no promised content, so it is emptied
    // explicitly before the next step.
    player.requests.clear();
    for (const std::string& c : step->calls) {
        // The prefix "HostAction " is 11 characters long, so the rest starts at index 11:
        // "HostAction play 1" becomes "host play 1".
        if (c.rfind("HostAction ", 0) == 0) step->urls.push_back("host " + c.substr(11));
    }
}

}  // namespace

// Feeds the movie in pieces, as if it were arriving over time, then plays it once through and
// records a step for each frame reached. pushes shows how much data and how many frames were known
// after each piece. The variables are read after the last step, so they hold the movie's final
// values.
VYStatus VistrelSwfPlayFrames(const uint8_t* bytes, size_t size, long feed, const std::vector<std::string>& paths,
                              VistrelSwfPlay* play, std::string* why) {
    if (feed < 1) feed = 2048;
    RequestRecordingPlayer player;
    flash::RecordingDisplay display(&player);
    flash::ScriptPlayer* movie = player.Level0();
    if (!movie) {
        *why = "no memory for the player";
        return kErrMemFull;
    }
    player.ClearScript();  // the level's root comes with its first frame
    // Drops the calls recorded while the player was being set up, which would otherwise be counted
    // to the first frame.
    display.Take();
    TraceSink sink{&player, &play->trace};
    play->trace.clear();
    // The trace is hooked in before data is fed, so actions that run during loading are traced as
    // well.
    if (play->traceActions) {
        player.actionTrace = TraceAction;
        player.actionTraceData = &sink;
    }
    play->pushes.clear();
    play->frames.clear();
    size_t at = 0;
    while (at < size && !movie->errorState) {
        // The last piece is what is left: 5000 bytes with a feed of 2048 go in as 2048, 2048 and
        // 904. The enclosing loop also ends at the first error state, which leaves the remaining
        // bytes unfed.
        const size_t n = size - at < static_cast<size_t>(feed) ? size - at : static_cast<size_t>(feed);
        movie->PushDataBuf(bytes + at, static_cast<long>(n));
        at += n;
        movie->PushDataComplete();
        play->pushes.emplace_back(static_cast<long>(movie->dataLength), movie->framesLoaded);
    }
    movie->SetDataComplete(movie->errorState ? 0 : 1);
    play->errorState = movie->errorState;
    if (movie->errorState) {
        *why = movie->errorState == -2 ? "the movie cannot be held (error state -2)"
                                       : "not an uncompressed SWF movie (error state -1)";
        return kErrCodecBadData;
    }
    if (!movie->gotHeader) {
        *why = "the header is incomplete";
        return kErrCodecBadData;
    }
    // No frame has been asked for yet, so this step gathers what happened while the data was fed.
    VistrelSwfFrameStep first;
    TakeStep(display, movie, nullptr, &first);
    if (play->urls) TakeRequests(player, &first);
    play->frames.push_back(first);
    // Every frame once: no loop back to frame 0.
    movie->loop = 0;
    // Ends when the movie stops playing or no longer advances. The guard limits a movie whose
    // scripts keep jumping between frames to 2^24 steps, where it would otherwise run without end.
    for (long guard = 0; guard < (1L << 24) && movie->playing; ++guard) {
        const int before = movie->currentFrame;
        // Taken before DoFrame so that TakeStep can tell a label set by this step from one left by
        // an earlier frame.
        const char* label = movie->frameLabel;
        movie->DoFrame(1, 0);
        player.DoActions(0);
        // With looping off the last frame stays current, so an unchanged number means that there
        // was nothing further to show. What the attempt recorded is dropped; otherwise the last
        // frame would get a second step.
        if (movie->currentFrame == before) {
            display.ran.clear();
            display.Take();
            break;
        }
        VistrelSwfFrameStep step;
        TakeStep(display, movie, label, &step);
        if (play->urls) TakeRequests(player, &step);
        play->frames.push_back(step);
    }
    ReadVariables(player, paths, &play->variables);
    return kErrNone;
}

namespace {

// The dictionary is an array of chain heads, so walking it gives bucket order. Collecting the
// characters first and sorting them by tag makes the listing independent of how they are hashed.
void AddDictionary(flash::ScriptPlayer* movie, std::vector<std::string>* out) {
    std::vector<const flash::SCharacter*> all;
    for (const flash::SCharacter* head : movie->dictionary) {
        for (const flash::SCharacter* ch = head; ch; ch = ch->next) all.push_back(ch);
    }
    std::sort(all.begin(), all.end(), [](const flash::SCharacter* a, const flash::SCharacter* b) { return a->tag < b->tag; });
    for (const flash::SCharacter* ch : all) {
        char b[200];
        if (flash::RectIsEmpty(&ch->bounds)) {
            std::snprintf(b, sizeof b, "char %u kind %d code %d bounds empty", ch->tag, ch->type, ch->tagCode);
        } else {
            std::snprintf(b, sizeof b, "char %u kind %d code %d bounds %d %d %d %d", ch->tag, ch->type, ch->tagCode,
                          ch->bounds.xmin, ch->bounds.xmax, ch->bounds.ymin, ch->bounds.ymax);
        }
        std::string line = b;
        if (ch->exportName) line += std::string(" export ") + ch->exportName;
        out->push_back(line);
    }
}

}  // namespace

// Lists the tree of objects on the display for one frame, or for the whole movie in order when
// frame is negative. The dictionary is listed last, so it holds the definitions met on the way to
// the final frame shown, which may be fewer than the movie has.
VYStatus VistrelSwfShowDisplay(const uint8_t* bytes, size_t size, int frame, bool withDictionary,
                               VistrelSwfDisplay* out, std::string* why) {
    flash::HeadlessPlayer player;
    flash::RecordingDisplay display(&player);
    out->frames.clear();
    out->dictionary.clear();
    flash::ScriptPlayer* movie = nullptr;
    if (VYStatus err = VistrelSwfLoadWhole(player, bytes, size, &movie, why)) return err;
    movie->loop = 0;
    // The tree is copied before DoActions, so a listing shows the frame as its tags built it, and
    // what its scripts change shows from the next frame on. Take then throws away the recorded
    // calls, which have no use here.
    auto take = [&] {
        VistrelSwfDisplayFrame f;
        f.frame = movie->currentFrame;
        f.objects = flash::RecordingDisplay::Tree(movie->rootObject);
        out->frames.push_back(f);
        player.DoActions(0);
        display.Take();
    };
    if (frame >= 0) {
        movie->Seek(frame);
        // Seek reports nothing that is used here, so success is judged by where the movie stands
        // afterwards. A frame beyond the end leaves another number, which goes into the message.
        if (movie->currentFrame != frame) {
            *why = "the movie has no frame " + std::to_string(frame) + " (its last is " +
                   std::to_string(movie->currentFrame) + ")";
            return kErrParam;
        }
        take();
    } else {
        if (movie->DrawFrame(0, 0) < 0 || movie->currentFrame != 0) {
            *why = "the first frame cannot be built";
            return kErrCodecBadData;
        }
        take();
        for (long guard = 0; guard < (1L << 24); ++guard) {
            const int before = movie->currentFrame;
            // Either a nonzero result or an unchanged frame number means that no further frame was
            // built, so the loop ends without adding the last frame again.
            if (movie->DrawFrame(before + 1, 0) != 0 || movie->currentFrame == before) break;
            take();
        }
    }
    if (withDictionary) AddDictionary(movie, &out->dictionary);
    return kErrNone;
}

namespace {

// The display list with the button transitions it runs written down, each followed by the
// sounds it started on the player's mixer (in the order started).
class ClickDisplay final : public flash::DisplayList {
public:
    explicit ClickDisplay(flash::SPlayer* player) : DisplayList(player), owner_(player) {}
    // Finds the sounds a transition starts by comparing the mixer's channels before and after the
    // base class has handled it. The transition still runs when lines is null; it is just not
    // written down.
    void DoButtonAction(flash::SObject* button, int transition) override {
        if (lines) lines->push_back("  transition " + std::to_string(transition));
        flash::CSoundMix* mix = owner_->soundMix;
        std::vector<const CSoundChannel*> before;
        std::unique_lock<std::recursive_mutex> l;
        if (mix) {
            // The lock is held from the snapshot to the end of the comparison, so no other thread
            // can change the list in between. It is recursive, so the base call on this thread may
            // take it again. Without a mixer, l stays empty and nothing is locked.
            l = std::unique_lock<std::recursive_mutex>(mix->lock);
            for (const CSoundChannel* c = mix->channels; c; c = c->next) before.push_back(c);
        }
        DisplayList::DoButtonAction(button, transition);
        if (!mix || !lines) return;
        for (const CSoundChannel* c = mix->channels; c; c = c->next) {
            // A channel is new when its address was not in the snapshot. One that was started and
            // already removed again within the same transition is passed over.
            if (c->removed || std::find(before.begin(), before.end(), c) != before.end()) continue;
            lines->push_back("  sound " + std::to_string(c->character ? c->character->tag : 0) + " loops " +
                             std::to_string(c->loops));
        }
    }
    // Where the transitions are written. It is borrowed and set for the length of a click in
    // VistrelSwfDrawFrames; null turns the recording off.
    std::vector<std::string>* lines = nullptr;

private:
    flash::SPlayer* owner_;
};

// The movie loaded whole into the player's level 0 (not looping), and its stage: the frame
// rectangle in pixels at the scale, rounded up, 1..4096 each way.
VYStatus LoadForPictures(flash::SPlayer& player, const uint8_t* bytes, size_t size, double scale,
                         flash::ScriptPlayer** out, int* w, int* h, std::string* why) {
    flash::ScriptPlayer* movie = nullptr;
    if (VYStatus err = VistrelSwfLoadWhole(player, bytes, size, &movie, why)) return err;
    movie->loop = 0;
    const flash::SRECT stage = movie->frame;
    const auto pixels = [&](int32_t lo, int32_t hi) {
        // Twenty twips make a pixel, and part of a pixel counts as a whole one: 11000 twips at
        // scale 1 give 550, 11010 give 551. The small subtraction keeps a floating-point result a
        // hair above a whole number from gaining a pixel. Taking the difference in double avoids
        // an int32_t overflow for extreme rectangles.
        return std::ceil((static_cast<double>(hi) - lo) * scale / 20.0 - 1e-9);
    };
    const double pw = pixels(stage.xmin, stage.xmax), ph = pixels(stage.ymin, stage.ymax);
    // Written as a negated range so that a value that is not a number is refused too. The outputs
    // are set after this test, so a failure leaves *out, *w and *h untouched.
    if (!(pw >= 1 && ph >= 1 && pw <= 4096 && ph <= 4096)) {
        char text[160];
        std::snprintf(text, sizeof text, "the stage (%d..%d x %d..%d twips) at scale %g is not 1..4096 pixels each way",
                      stage.xmin, stage.xmax, stage.ymin, stage.ymax, scale);
        *why = text;
        return kErrParam;
    }
    *w = static_cast<int>(pw);
    *h = static_cast<int>(ph);
    *out = movie;
    return kErrNone;
}

}  // namespace

namespace {

// The lines of every edit-text field below root (depth order, each subtree before the next child).
void ListFields(flash::SObject* root, std::vector<std::string>* out) {
    // Walks the tree without recursion, starting at the first child, so root itself is not
    // examined. A null root gives no lines.
    flash::SObject* o = root ? root->firstChild : nullptr;
    char text[256];
    while (o) {
        if (auto* e = dynamic_cast<flash::RichEdit*>(o->editText)) {
            // The scroll values are counted from 0 in the field and printed from 1, so an
            // unscrolled field shows scroll 1.
            std::snprintf(text, sizeof text, "field %s depth %d scroll %d maxscroll %d", o->name ? o->name : "-",
                          o->depth, e->vscroll + 1, e->CalcMaxVScrollIndex() + 1);
            out->push_back(text);
            for (int i = 0; i < e->lineCount; ++i) {
                flash::ELineMetrics m;
                e->CalcLineMetrics(i, &m);
                int end = 0;
                // Asking for the position at the line's length gives the x where its text ends,
                // printed as xend.
                e->CalcXPos(i, e->lines[i]->length, &end, 0);
                std::snprintf(text, sizeof text, "  line %d start %d length %d ascent %d descent %d leading %d xend %d", i,
                              e->LineIndex(i), e->lines[i]->length, m.ascent, m.descent, m.leading, end);
                out->push_back(text);
            }
        }
        // Children come before siblings. At a leaf the loop below climbs until an ancestor has a
        // next sibling; getting back to root, or running out of parents, ends the walk.
        if (o->firstChild) {
            o = o->firstChild;
            continue;
        }
        while (o && o != root && !o->next) o = o->parent;
        if (!o || o == root) break;
        o = o->next;
    }
}

// Keeps a text on one output line. The backslash is doubled so that a backslash followed by n in
// the text stays different from an escaped line break. A null pointer gives an empty string.
std::string EscapedText(const char* s) {
    std::string out;
    for (; s && *s; ++s) {
        if (*s == '\n') out += "\\n";
        else if (*s == '\r') out += "\\r";
        else if (*s == '\\') out += "\\\\";
        else out += *s;
    }
    return out;
}

// The hand clock of a keys script: ticks of 1/60 s that only "wait" moves.
struct ScriptTicks {
    uint32_t ticks = 60;
    // The callback given to EngineTickScope, which gets the clock's address back as d. Time
    // therefore stands still between script lines unless "wait" adds ticks, and runs of the same
    // script see the same times.
    static uint32_t Read(void* d) { return static_cast<ScriptTicks*>(d)->ticks; }
};

// The HandleKeyDown code of a key name, or 0.
int KeyCode(const std::string& name) {
    static const std::pair<const char*, int> kNames[] = {
        {"left", flash::kVYEditKeyLeft}, {"right", flash::kVYEditKeyRight}, {"home", flash::kVYEditKeyHome},
        {"end", flash::kVYEditKeyEnd}, {"insert", flash::kVYEditKeyInsert}, {"delete", flash::kVYEditKeyDelete},
        {"clear", flash::kVYEditKeyClear}, {"backspace", flash::kVYEditKeyBackspace}, {"cut", flash::kVYEditKeyCut},
        {"copy", flash::kVYEditKeyCopy}, {"paste", flash::kVYEditKeyPaste},
        {"selectall", flash::kVYEditKeySelectAll}, {"enter", flash::kVYEditKeyEnter}, {"up", flash::kVYEditKeyUp},
        {"down", flash::kVYEditKeyDown}, {"pageup", flash::kVYEditKeyPageUp},
        {"pagedown", flash::kVYEditKeyPageDown}};
    for (const auto& [n, code] : kNames) {
        if (name == n) return code;
    }
    // Names are matched first and in lower case only. After that a single byte of 32 or more
    // stands for itself, so "a" gives 97. A control character or a character of several bytes
    // gives 0, which the "key" command reports as an error.
    if (name.size() == 1 && static_cast<unsigned char>(name[0]) >= 32) return static_cast<unsigned char>(name[0]);
    return 0;
}

// Runs a keys script (VistrelSwfDrawOptions::keys) on the fields of display's movie.
VYStatus RunKeys(flash::HeadlessPlayer& player, flash::DisplayList& display, const std::vector<std::string>& script,
                 std::vector<std::string>* out, std::string* why) {
    // For each command the output gets the command itself, then the text, selection and scroll of
    // the field in use and the links opened, or "no field". A line that cannot be understood stops
    // the run with its number in *why; the output of earlier lines is kept.
    ScriptTicks clock;
    flash::EngineTickScope scope(ScriptTicks::Read, &clock);
    std::vector<std::string> links;
    auto* const oldSink = player.logSink;
    void* const oldData = player.logData;
    player.logData = &links;
    // Opened links are picked out of the player's log by the seven characters "GetURL ", and the
    // rest of the line is kept. Other log lines are dropped while the script runs.
    player.logSink = [](void* d, const char* line) {
        if (std::strncmp(line, "GetURL ", 7) == 0) static_cast<std::vector<std::string>*>(d)->push_back(line + 7);
    };
    // Puts the player's log back on each way out, including the early returns for bad lines. links
    // is declared earlier, so it still exists when the sink that points to it is taken away.
    struct Restore {
        flash::HeadlessPlayer& p;
        decltype(oldSink) sink;
        void* data;
        ~Restore() {
            p.logSink = sink;
            p.logData = data;
        }
    } restore{player, oldSink, oldData};
    // The field chosen by the last click. It stays in use for the following lines until another
    // click; clicking something that is not a field clears it.
    flash::SObject* field = nullptr;
    for (size_t n = 0; n < script.size(); ++n) {
        const std::string& line = script[n];
        const size_t first = line.find_first_not_of(" \t");
        // Blank lines and comments are skipped but still counted, so the number in an error
        // message is the line's place in the script.
        if (first == std::string::npos || line[first] == '#') continue;
        const size_t space = line.find(' ', first);
        const std::string command = line.substr(first, space == std::string::npos ? std::string::npos : space - first);
        // Everything after the first space is kept as it is, because "type" and "paste" take it
        // literally: "type" followed by two spaces and an "a" types a space and then the "a".
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        const auto bad = [&](const std::string& what) {
            *why = "keys line " + std::to_string(n + 1) + " (\"" + line + "\"): " + what;
            return kErrParam;
        };
        out->push_back("> " + line.substr(first));
        links.clear();
        // Looked up again for each line, since the actions run after the previous line may have
        // given the object another edit text or none.
        auto* e = field ? dynamic_cast<flash::RichEdit*>(field->editText) : nullptr;
        if (command == "click" || command == "drag" || command == "release") {
            int x = 0, y = 0;
            char extra = 0;
            // The extra %c detects trailing characters: "10,20" converts two values and passes,
            // "10,20x" converts three and is refused.
            if (std::sscanf(rest.c_str(), "%d,%d%c", &x, &y, &extra) != 2 || x < 0 || y < 0 || x > 65535 || y > 65535)
                return bad(command + " takes X,Y (pixels)");
            flash::SPOINT p{x, y};
            // Only a click chooses the field. Drag and release go to the field already in use even
            // when the point lies outside it, as happens when a selection is dragged past an edge.
            if (command == "click") {
                flash::SObject* hit = display.HitButton(&p);
                field = hit && dynamic_cast<flash::RichEdit*>(hit->editText) ? hit : nullptr;
                e = field ? dynamic_cast<flash::RichEdit*>(field->editText) : nullptr;
            }
            if (e) flash::EditTextMouse(&display, field, &p, command == "release" ? 0 : 1);
        } else if (command == "key") {
            std::vector<std::string> words;
            // Splits at spaces and drops empty words, so repeated spaces do no harm. It also means
            // that the space character cannot be given to "key"; "type" can send it.
            for (size_t at = 0; at < rest.size();) {
                const size_t next = rest.find(' ', at);
                const std::string w = rest.substr(at, next == std::string::npos ? std::string::npos : next - at);
                if (!w.empty()) words.push_back(w);
                if (next == std::string::npos) break;
                at = next + 1;
            }
            const int code = words.empty() ? 0 : KeyCode(words[0]);
            if (!code) return bad("key takes a key name or one character");
            int modifiers = 0;
            for (size_t k = 1; k < words.size(); ++k) {
                if (words[k] == "shift") modifiers |= flash::kVYEditModShift;
                else if (words[k] == "control") modifiers |= flash::kVYEditModControl;
                else if (words[k] == "command") modifiers |= flash::kVYEditModCommand;
                else return bad("a modifier is shift, control or command, not \"" + words[k] + "\"");
            }
            // The key and its modifiers have been checked by now even if no field is chosen, so a
            // mistake in a script is reported whether or not the click before it hit a field.
            if (e) e->HandleKeyDown(code, modifiers);
        } else if (command == "type") {
            // Goes byte by byte through an unsigned char, so bytes of 0x80 and above arrive as
            // positive codes.
            for (unsigned char c : rest) {
                if (e) e->HandleKeyDown(c, 0);
            }
        } else if (command == "paste") {
            ScrapRef scrap = nullptr;
            // The reference is fetched after the clear, because clearing starts a new scrap. This
            // replaces whatever the host's scrap held, and the field then pastes from there as it
            // would for a user.
            if (ClearCurrentScrap() != kErrNone || GetCurrentScrap(&scrap) != kErrNone ||
                PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, static_cast<Size>(rest.size()), rest.data()) != kErrNone)
                return bad("the host scrap cannot take the text");
            if (e) e->HandleKeyDown(flash::kVYEditKeyPaste, 0);
        } else if (command == "wait") {
            int ms = 0;
            char extra = 0;
            if (std::sscanf(rest.c_str(), "%d%c", &ms, &extra) != 1 || ms < 0 || ms > 3600000)
                return bad("wait takes milliseconds, 0 to 3600000");
            // Milliseconds become ticks of 1/60 s, rounded up: 1 ms gives 1 tick, 17 ms give 2,
            // 1000 ms give exactly 60. A wait above zero therefore moves the clock. AutoScroll is
            // then called once, whatever the length of the wait.
            clock.ticks += static_cast<uint32_t>((static_cast<int64_t>(ms) * 60 + 999) / 1000);
            if (e) e->AutoScroll();
        } else {
            return bad("not click, drag, release, key, type, paste or wait");
        }
        // Runs what the input queued before the field is read, so changes made by scripts and the
        // links they open belong to the line that caused them.
        player.DoActions(0);
        if (!e) {
            out->push_back("  no field");
            continue;
        }
        // GetBuffer's string has to be given back with FreeStr, so it is escaped into the output
        // first.
        char* text = e->GetBuffer();
        out->push_back("  text " + EscapedText(text));
        flash::FreeStr(text);
        char sel[128];
        std::snprintf(sel, sizeof sel, "  selection %d %d scroll %d hscroll %d", e->selAnchor, e->selCaret, e->vscroll,
                      e->hscroll);
        out->push_back(sel);
        for (const std::string& l : links) out->push_back("  link " + l);
    }
    return kErrNone;
}

}  // namespace

// Draws through a DisplayList into a bitmap of its own and passes the pictures to sink one by one:
// a single frame, or the movie from frame 0 when frame is negative. A status other than kErrNone
// from sink ends the drawing and becomes the result. Sizes, rectangles and clicks are in pixels of
// the scaled stage.
VYStatus VistrelSwfDrawFrames(const uint8_t* bytes, size_t size, int frame, int factor, double scale,
                              const std::function<VYStatus(const VistrelSwfPicture&)>& sink, std::string* why,
                              const std::vector<VistrelSwfClick>& clicks, const VistrelSwfDrawOptions& options) {
    // The negated comparison refuses zero, negative scales and a value that is not a number in one
    // test.
    if ((factor != 1 && factor != 2 && factor != 4) || !(scale > 0) || scale > 1000) {
        *why = "a factor of 1, 2 or 4 and a scale above 0";
        return kErrParam;
    }
    flash::InstallCharacterBuilders();
    flash::HeadlessPlayer player;
    ClickDisplay display(&player);
    // A mixer without a device: the sounds the movie and its buttons start stay on its list,
    // none played, for the click lines to name.
    flash::CSoundMix mix;
    mix.player = &player;
    mix.deviceOpen = 1;
    player.soundMix = &mix;
    // Runs before mix and player are destroyed, on early returns too: it empties the channel list
    // and takes the mixer out of the player, which is destroyed after mix and would otherwise hold
    // a pointer to it.
    struct Detach {
        flash::HeadlessPlayer& p;
        flash::CSoundMix& m;
        ~Detach() {
            m.RemoveAll();
            p.soundMix = nullptr;
        }
    } detach{player, mix};
    flash::ScriptPlayer* movie = nullptr;
    int w = 0, h = 0;
    if (VYStatus err = LoadForPictures(player, bytes, size, scale, &movie, &w, &h, why)) return err;
    flash::CBitBuffer bits;
    if (!bits.CreateBits(32, nullptr, w, h)) {
        *why = "no world of " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
        return kErrMemFull;
    }
    if (bits.LockBits()) {
        // Rows are rowBytes apart, which may be more than the width times four, so they are
        // cleared one at a time.
        for (int y = 0; y < h; ++y) std::memset(bits.bits + static_cast<size_t>(bits.rowBytes) * y, 0, static_cast<size_t>(w) * 4);
        bits.UnlockBits();
    }
    display.SetTheBits(&bits);
    // Maps the stage rectangle in twips to the whole bitmap; both rectangles are in xmin, xmax,
    // ymin, ymax order. A factor of 4, 2 or 1 becomes quality 2, 1 or 0.
    display.SetCamera(movie->frame, flash::SRECT{0, w, 0, h}, factor == 4 ? 2 : factor == 2 ? 1 : 0, 2, 0);
    // The variables are set after loading and before a frame is drawn here, so the first picture
    // already shows them. UpdateEditText passes them on to the fields tied to variables.
    for (const auto& [name, text] : options.sets) player.SetVariable(movie, name.c_str(), text.c_str(), 1);
    if (!options.sets.empty()) player.UpdateEditText();
    // One buffer serves all pictures. p.argb points into it, so a sink that wants to keep the
    // pixels has to copy them before it returns.
    std::vector<UInt8> argb(static_cast<size_t>(w) * h * 4);
    bool keysRun = false;
    const auto take = [&]() -> VYStatus {
        // The frame's actions run before the picture is taken, so it shows what the scripts made
        // of the frame. VistrelSwfShowDisplay does it the other way round.
        player.DoActions(0);
        VistrelSwfPicture p;
        p.frame = movie->currentFrame;
        p.width = w;
        p.height = h;
        // The rectangles are worked out in these two calls and copied out below before Update does
        // the painting.
        display.CalcUpdate();
        display.DecomposeDirtyList();
        const int f = display.raster.factor;
        for (int k = 0; k < display.dirtyCount; ++k) {
            const flash::SRECT r = display.dirtyRects[k];
            if (flash::RectIsEmpty(&r)) continue;
            const auto clampTo = [](int32_t v, int hi) { return std::clamp(v, 0, hi); };
            // Dirty rectangles are in the raster's finer grid. The low edges round down and the
            // high edges up so that partly covered pixels are included: at factor 4, 5 to 9
            // becomes 1 to 3. Clamping cuts off what lies outside the stage.
            p.rectangles.insert(p.rectangles.end(), {clampTo(r.xmin / f, w), clampTo(r.ymin / f, h),
                                                     clampTo((r.xmax + f - 1) / f, w), clampTo((r.ymax + f - 1) / f, h)});
        }
        display.Update();
        if (!bits.LockBits()) {
            *why = "the world cannot be locked";
            return kErrMemFull;
        }
        for (int y = 0; y < h; ++y) std::memcpy(argb.data() + static_cast<size_t>(w) * 4 * y,
                                                bits.bits + static_cast<size_t>(bits.rowBytes) * y, static_cast<size_t>(w) * 4);
        bits.UnlockBits();
        p.argb = argb.data();
        // Clicks come after the pixels have been copied, so their effect is seen in later pictures
        // and not in this one.
        for (const VistrelSwfClick& c : clicks) {
            if (c.frame != p.frame) continue;
            flash::SPOINT at{c.x, c.y};
            flash::SObject* hit = display.HitButton(&at);
            p.clicks.push_back("click " + std::to_string(c.x) + "," + std::to_string(c.y) +
                               (hit ? " button " + std::to_string(hit->depth) : std::string(" nothing")));
            // Remembers the length of the action queue, so that the entries added from here on are
            // the ones this click caused.
            const int32_t queued = player.actionList.count;
            display.lines = &p.clicks;
            // One click as three reports of the mouse: over the object with the button up, then
            // down, then up again. lines is set around them, so the transitions they run are
            // written into this picture.
            display.SetButton(hit, 0);
            display.SetButton(hit, 1);
            display.SetButton(hit, 0);
            display.lines = nullptr;
            // The blocks are listed as offsets into the movie's data before DoActions below runs
            // them, while they are still in the queue.
            for (int32_t k = queued; k < player.actionList.count; ++k) {
                const flash::ActionEntry& e = player.actionList.entries[k];
                if (!e.code || !movie->data) continue;
                p.clicks.push_back("  block " + std::to_string(e.code - movie->data) + " " +
                                   std::to_string(e.end - movie->data));
            }
            player.DoActions(0);
        }
        if (options.fields) ListFields(movie->rootObject, &p.fields);
        // The keys script runs once, at the first picture. As with clicks, that picture's pixels
        // were copied before it.
        if (!options.keys.empty() && !keysRun) {
            keysRun = true;
            if (VYStatus err = RunKeys(player, display, options.keys, &p.keys, why)) return err;
        }
        return sink(p);
    };
    if (frame >= 0) {
        movie->Seek(frame);
        if (movie->currentFrame != frame) {
            *why = "the movie has no frame " + std::to_string(frame) + " (its last is " +
                   std::to_string(movie->currentFrame) + ")";
            return kErrParam;
        }
        return take();
    }
    if (movie->DrawFrame(0, 0) < 0 || movie->currentFrame != 0) {
        *why = "the first frame cannot be built";
        return kErrCodecBadData;
    }
    if (VYStatus err = take()) return err;
    for (long guard = 0; guard < (1L << 24); ++guard) {
        const int before = movie->currentFrame;
        if (movie->DrawFrame(before + 1, 0) != 0 || movie->currentFrame == before) break;
        if (VYStatus err = take()) return err;
    }
    return kErrNone;
}

// Draws the same pictures as VistrelSwfDrawFrames by the route of a hosted player: VYPlayer paints
// into its own offscreen, copies that to a port, and the pixels are read from the port. Clicks,
// keys and variables are not offered here.
VYStatus VistrelSwfDrawHostFrames(const uint8_t* bytes, size_t size, int frame, int factor, double scale,
                                  const std::function<VYStatus(const VistrelSwfPicture&)>& sink, std::string* why) {
    if ((factor != 1 && factor != 2 && factor != 4) || !(scale > 0) || scale > 1000) {
        *why = "a factor of 1, 2 or 4 and a scale above 0";
        return kErrParam;
    }
    flash::InstallCharacterBuilders();
    std::unique_ptr<flash::VYPlayer> player(flash::VYPlayer::Create());
    if (!player || !player->Level0()) {
        *why = "no memory for the player";
        return kErrMemFull;
    }
    flash::DisplayList display(player.get());
    flash::ScriptPlayer* movie = nullptr;
    int w = 0, h = 0;
    // Its limit of 4096 pixels each way also guarantees that the size fits the 16-bit coordinates
    // of the port's Rect.
    if (VYStatus err = LoadForPictures(*player, bytes, size, scale, &movie, &w, &h, why)) return err;
    // The port: a 32-bit world of the stage, cleared, clipped to itself.
    const ::Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    GWorldPtr port = nullptr;
    if (NewGWorld(&port, 32, &bounds, nullptr, nullptr, 0) != kErrNone || !port) {
        *why = "no world of " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
        return kErrMemFull;
    }
    // Owns the port and the clip region from here on, so the returns below release both. It is
    // declared after the player and so goes first, which is why the player has to let go of both
    // before the function ends.
    struct Held {
        GWorldPtr port;
        RgnHandle clip;
        ~Held() {
            DisposeRgn(clip);
            DisposeGWorld(port);
        }
    } held{port, NewRgn()};
    if (!held.clip) {
        *why = "no memory for the clip";
        return kErrMemFull;
    }
    RectRgn(held.clip, &bounds);
    PixMapHandle pm = GetGWorldPixMap(port);
    player->clip = held.clip;
    player->quality = factor == 4 ? 2 : factor == 2 ? 1 : 0;
    player->scaleMode = 2;
    player->bestQuality = 1;
    player->SetPortAndDisplayRect(port, &bounds);
    // The screen in place: the player's bits and the sequence that copies them to the port.
    if (!player->UpdateBuffer(1) || !player->offscreenSequence) {
        *why = "the player's offscreen and its copy to the port cannot be made";
        player->FreeBuffer();
        player->clip = nullptr;
        return kErrMemFull;
    }
    player->bits.UnlockBits();
    std::vector<UInt8> argb(static_cast<size_t>(w) * h * 4);
    const auto take = [&]() -> VYStatus {
        player->DoActions(0);
        // Paints what changed and copies it to the port. The actions have to run before it for
        // their changes to be in the picture.
        player->UpdateScreen();
        VistrelSwfPicture p;
        p.frame = movie->currentFrame;
        p.width = w;
        p.height = h;
        if (!LockPixels(pm)) {
            *why = "the port cannot be locked";
            return kErrMemFull;
        }
        const int32_t rowBytes = VYGetPixMapHandleRowBytes(pm);
        const auto* base = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm));
        for (int y = 0; y < h; ++y)
            std::memcpy(argb.data() + static_cast<size_t>(w) * 4 * y, base + static_cast<ptrdiff_t>(rowBytes) * y,
                        static_cast<size_t>(w) * 4);
        UnlockPixels(pm);
        p.argb = argb.data();
        return sink(p);
    };
    // From here the outcome is kept in a variable and not returned at once, so every path reaches
    // FreeBuffer and the reset of the clip at the end.
    VYStatus result = kErrNone;
    if (frame >= 0) {
        movie->Seek(frame);
        if (movie->currentFrame != frame) {
            *why = "the movie has no frame " + std::to_string(frame) + " (its last is " +
                   std::to_string(movie->currentFrame) + ")";
            result = kErrParam;
        } else {
            result = take();
        }
    } else if (movie->DrawFrame(0, 0) < 0 || movie->currentFrame != 0) {
        *why = "the first frame cannot be built";
        result = kErrCodecBadData;
    } else if ((result = take()) == kErrNone) {
        for (long guard = 0; guard < (1L << 24); ++guard) {
            const int before = movie->currentFrame;
            if (movie->DrawFrame(before + 1, 0) != 0 || movie->currentFrame == before) break;
            if ((result = take()) != kErrNone) break;
        }
    }
    // The buffer and its copy sequence refer to the port, and the clip is the region held owns.
    // Both are dropped while port and region still exist.
    player->FreeBuffer();
    player->clip = nullptr;
    return result;
}

namespace {

// Serves as a filter too: VistrelSwfDrawCharacters draws the characters that have a name here and
// leaves out the kinds that give null.
const char* CharacterKindName(int type) {
    switch (type) {
        case kVYCharKindShape: return "shape";
        case kVYCharKindMorphShape: return "morph";
        case kVYCharKindText: return "text";
        case kVYCharKindButton: return "button";
        default: return nullptr;
    }
}

// Edges and colours of obj's subtree built once under m, and the edges their strokers made.
void CountEdges(DisplayList* display, SObject* obj, const MATRIX* parent, long* edges, long* colors, int depthLeft) {
    // The object's matrix is joined to its parent's on the way down, so nested objects are counted
    // at the size at which they are drawn. That matters because the number of edges can depend on
    // the scale.
    MATRIX m;
    MatrixConcat(&obj->matrix, parent, &m);
    // A button is not built itself, but its children are still visited below and counted.
    if (obj->character && obj->character->type != kVYCharKindButton) {
        REdge* e = nullptr;
        RColor* c = nullptr;
        BuildEdges(display, obj, &m, &display->cameraColorTransform, &e, &c);
        for (REdge* k = e; k; k = k->next) ++*edges;
        for (RColor* k = c; k; k = k->next) ++*colors;
        // The lists were built just for counting. They go back to the display that made them, so
        // the count leaves nothing behind in the picture.
        display->FreeEdges(e);
        display->FreeColors(c);
    }
    // Limits the nesting that is followed; the objects below the limit are left out of the count.
    if (depthLeft <= 0) return;
    for (SObject* k = obj->firstChild; k; k = k->next) CountEdges(display, k, &m, edges, colors, depthLeft - 1);
}

}  // namespace

// Draws each shape, morph, text and button of the dictionary on its own, in order of tag, in a
// picture cut to its bounds. sink gets the picture and a text line with the figures. A character
// without a drawable size still gets its line, with a picture that has no pixels set.
VYStatus VistrelSwfDrawCharacters(const uint8_t* bytes, size_t size, int factor, double scale, int ratio,
                                  const std::function<VYStatus(const VistrelSwfPicture&, const std::string&)>& sink,
                                  std::string* why) {
    if ((factor != 1 && factor != 2 && factor != 4) || !(scale > 0) || scale > 1000 || ratio < 0 || ratio > 65535) {
        *why = "a factor of 1, 2 or 4, a scale above 0 and a ratio of 0..65535";
        return kErrParam;
    }
    InstallCharacterBuilders();
    HeadlessPlayer player;
    ScriptPlayer* movie = nullptr;
    if (VYStatus err = VistrelSwfLoadWhole(player, bytes, size, &movie, why)) return err;
    movie->loop = 0;
    // Every frame once: the definitions of all of them.
    movie->DrawFrame(0, 0);
    for (long guard = 0; guard < (1L << 24); ++guard) {
        const int before = movie->currentFrame;
        if (movie->DrawFrame(before + 1, 0) != 0 || movie->currentFrame == before) break;
    }
    std::vector<SCharacter*> chars;
    for (SCharacter* head : movie->dictionary) {
        for (SCharacter* ch = head; ch; ch = ch->next) {
            if (CharacterKindName(ch->type)) chars.push_back(ch);
        }
    }
    std::sort(chars.begin(), chars.end(), [](const SCharacter* a, const SCharacter* b) { return a->tag < b->tag; });
    for (SCharacter* ch : chars) {
        // Cleared for each character so that the flag printed in a line speaks of that character
        // and not of an earlier one.
        allocFailed.store(0);
        DisplayList display(&player);
        FlashPlaceInfo info;
        info.depth = 1;
        info.flags = kVYPlaceCharacter | kVYPlaceMatrix | kVYPlaceRatio;
        info.character = ch->tag;
        info.characterEntry = ch;
        info.characterType = ch->type;
        info.ratio = ratio;
        SObject* obj = display.PlaceObject(&player.displayRoot, info);
        char text[256];
        const int n = std::snprintf(text, sizeof text, "char %d %s", ch->tag, CharacterKindName(ch->type));
        std::string line(text, static_cast<size_t>(n));
        SRECT b;
        GetBoundingBox(obj, &b);
        // A morph's picture covers its end shape as well as the bounds at the ratio asked for, so
        // a stroke or area that only the end reaches still has room.
        if (obj && ch->type == kVYCharKindMorphShape && !RectIsEmpty(&ch->endBounds)) {
            SRECT e;
            MatrixTransformRect(&obj->matrix, &ch->endBounds, &e);
            RectUnion(&b, &e, &b);
        }
        VistrelSwfPicture picture;
        picture.frame = ch->tag;
        // The same rounding as in LoadForPictures: 30 twips at scale 1 are 1.5 pixels and give 2.
        // Empty bounds give 0, and a very small size is raised to one pixel below.
        const double pw = RectIsEmpty(&b) ? 0 : std::ceil((static_cast<double>(b.xmax) - b.xmin) * scale / 20.0 - 1e-9);
        const double ph = RectIsEmpty(&b) ? 0 : std::ceil((static_cast<double>(b.ymax) - b.ymin) * scale / 20.0 - 1e-9);
        CBitBuffer bits;
        std::vector<UInt8> argb;
        if (!obj || RectIsEmpty(&b)) {
            line += " bounds empty";
        } else if (pw > 4096 || ph > 4096) {
            // A character that is too large gets a note in its line and the run goes on, whereas a
            // stage that is too large makes LoadForPictures fail.
            std::snprintf(text, sizeof text, " bounds %d %d %d %d too large", b.xmin, b.xmax, b.ymin, b.ymax);
            line += text;
        } else {
            const int w = std::max(1, static_cast<int>(pw)), h = std::max(1, static_cast<int>(ph));
            if (!bits.CreateBits(32, nullptr, w, h)) {
                *why = "no world of " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
                return kErrMemFull;
            }
            display.SetTheBits(&bits);
            display.SetCamera(b, SRECT{0, w, 0, h}, factor == 4 ? 2 : factor == 2 ? 1 : 0, 2, 0);
            display.CalcUpdate();
            display.DecomposeDirtyList();
            // Reset right before Update and read right after it, so the number holds the stroke
            // edges of this one drawing. CountEdges builds the edges again further down and must
            // not add to it.
            display.strokeEdgesBuilt = 0;
            display.Update();
            const int64_t strokes = display.strokeEdgesBuilt;
            argb.resize(static_cast<size_t>(w) * h * 4);
            if (bits.LockBits()) {
                for (int y = 0; y < h; ++y) std::memcpy(argb.data() + static_cast<size_t>(w) * 4 * y,
                                                        bits.bits + static_cast<size_t>(bits.rowBytes) * y,
                                                        static_cast<size_t>(w) * 4);
                bits.UnlockBits();
            }
            long edges = 0, colors = 0;
            const MATRIX root{0x10000, 0, 0, 0x10000, 0, 0};
            MATRIX camera = display.camera;
            MATRIX m;
            MatrixConcat(&root, &camera, &m);
            CountEdges(&display, obj, &m, &edges, &colors, kVYBoundsNestingMax);
            std::snprintf(text, sizeof text, " bounds %d %d %d %d edges %ld colours %ld strokes %lld allocFailed %d",
                          b.xmin, b.xmax, b.ymin, b.ymax, edges, colors, static_cast<long long>(strokes),
                          allocFailed.load() ? 1 : 0);
            line += text;
            picture.width = w;
            picture.height = h;
            picture.argb = argb.data();
        }
        // The object is taken off the player's display root, which the characters share, so the
        // next one starts from an empty root. The pixels are in argb by now and stay valid for
        // sink.
        if (obj) display.RemoveObject(&player.displayRoot, 1);
        if (VYStatus err = sink(picture, line)) return err;
    }
    return kErrNone;
}

namespace {

// What the virtual device played.
class MixCapture final : public AudioCaptureSink {
public:
    // Brings the device's output to stereo: mono is written to both sides, and of more than two
    // channels the first two are kept. The lock is there because the device may write from another
    // thread than the one that collects the samples.
    void Write(const float* interleaved, UInt32 frames, UInt32 channels, Float64) override {
        std::lock_guard<std::mutex> l(lock);
        for (UInt32 i = 0; i < frames; ++i) {
            samples.push_back(interleaved[i * channels]);
            samples.push_back(interleaved[i * channels + (channels > 1 ? 1 : 0)]);
        }
    }
    std::mutex lock;
    std::vector<float> samples;
};

// The engine's clock while the movie plays: the device's frames stepped, as ticks.
struct DeviceTicks {
    std::atomic<uint64_t> frames{0};
    // Converts frames at 44100 Hz to ticks of 1/60 s, rounded down: 2048 frames give 2, 44100 give
    // 60. The engine's time therefore follows the audio produced and not the wall clock. The
    // counter is atomic so that it can be read from the device's side.
    static uint32_t Ticks(void* data) {
        return static_cast<uint32_t>(static_cast<DeviceTicks*>(data)->frames.load() * 60 / 44100);
    }
};

}  // namespace

// Plays the movie against a virtual device and returns its mix as interleaved stereo floats at
// 44100 Hz. With seconds above zero it produces that length; otherwise it goes on until the movie
// has stopped and its sounds have ended. kMaxFrames, 600 seconds, bounds both. The samples
// captured before an error are still handed over.
VYStatus VistrelSwfMixSound(const uint8_t* bytes, size_t size, double seconds, std::vector<float>* out,
                            std::string* why) {
    constexpr UInt32 kStep = 2048;
    constexpr uint64_t kMaxFrames = 600ull * 44100;
    out->clear();
    char uid[64];
    // The counter gives each call a device name of its own, so two calls running at once do not
    // share a device.
    static std::atomic<int> serial{0};
    std::snprintf(uid, sizeof uid, "VistrelSwfMix%d", serial.fetch_add(1));
    const SonorelDeviceID device = VYAudioAddDevice(uid, 44100);
    if (!device) {
        *why = "no virtual device";
        return kErrMemFull;
    }
    // A hand-stepped device moves only when VYAudioDeviceStep is called, so the loop below decides
    // how time passes and a run does not depend on the machine's speed.
    VYAudioDeviceSetHandStepped(device, true);
    VYAudioDeviceSetBufferFrameSize(device, kStep);
    auto capture = std::make_shared<MixCapture>();
    VYAudioDeviceSetCaptureSink(device, capture);
    // The mixer plays into this device through its output component (the default device stays).
    Component outputComponent = nullptr;
    ComponentInstance output = nullptr;
    if (VYSoundOutputComponentForDevice(device, &outputComponent) == kErrNone && outputComponent)
        output = OpenComponent(outputComponent);
    if (!output) {
        VYAudioDeviceSetCaptureSink(device, nullptr);
        VYAudioRemoveDevice(device);
        *why = "no output component for the virtual device";
        return kErrMemFull;
    }
    VYStatus result = kErrNone;
    {
        // The inner block ends the player, the mixer and the clock before the output component is
        // closed and the device removed, both of which the mixer uses.
        DeviceTicks clock;
        flash::EngineTickScope ticks(DeviceTicks::Ticks, &clock);
        flash::HeadlessPlayer player;
        flash::RecordingDisplay display(&player);
        flash::CSoundMix mix;
        mix.player = &player;
        mix.output = output;
        player.soundMix = &mix;
        flash::ScriptPlayer* movie = player.Level0();
        player.Run();  // from the first frame: its stream block starts the stream
        if (movie) {
            movie->PushDataBuf(bytes, static_cast<long>(size));
            movie->PushDataComplete();
            movie->SetDataComplete(movie->errorState ? 0 : 1);
        }
        if (!movie || movie->errorState || !movie->gotHeader) {
            *why = "not an uncompressed SWF movie";
            result = kErrCodecBadData;
        } else {
            movie->loop = 0;
            // Half a frame is added to round to the nearest: 0.5 seconds give 22050 frames.
            const uint64_t wanted = seconds > 0 ? static_cast<uint64_t>(seconds * 44100 + 0.5) : kMaxFrames;
            const double delay = movie->frameDelay > 0 ? movie->frameDelay : 1000;
            double nextFrameMs = delay;
            uint64_t done = 0;
            while (done < std::min(wanted, kMaxFrames)) {
                // The last step is shortened to fit: 22050 frames are ten steps of 2048 and one of
                // 1570.
                const UInt32 n = static_cast<UInt32>(std::min<uint64_t>(kStep, wanted - done));
                VYAudioDeviceStep(device, n);
                done += n;
                clock.frames = done;
                const double nowMs = static_cast<double>(done) * 1000.0 / 44100.0;
                int32_t target = movie->currentFrame;
                bool paced = false;
                {
                    // The channel is looked at under the mixer's lock, since the device's side
                    // works on it too. The block ends before the movie is advanced, so frames and
                    // their scripts run without the lock.
                    std::lock_guard<std::recursive_mutex> l(mix.lock);
                    CSoundChannel* ch = movie->streamChannel;
                    // A stream that is playing sets the pace: its elapsed frames tell where the
                    // picture should be. A channel without a mixer or one out of data cannot tell,
                    // and the timer takes over.
                    if (ch && ch->mixer && !ch->starved) {
                        target = ch->ElapsedFrames();
                        paced = true;
                    }
                }
                if (paced) {
                    while (movie->playing && movie->currentFrame < target) {
                        const int before = movie->currentFrame;
                        movie->DoFrame(1, 0);
                        player.DoActions(0);
                        // A script may hold the movie on its frame; without this test the loop
                        // would then wait for a target it cannot reach.
                        if (movie->currentFrame == before) break;
                    }
                    // Keeps the timer one delay ahead while the stream leads, so when the stream
                    // ends the movie goes on at its normal rate and does not rush through frames
                    // that seem overdue.
                    nextFrameMs = nowMs + delay;
                } else {
                    // More than one frame can fall due within a step. A step is about 46.4 ms, so
                    // with a delay of 20 ms the first one runs the frames due at 20 and 40 ms and
                    // leaves the next at 60.
                    while (movie->playing && nowMs >= nextFrameMs) {
                        movie->DoFrame(1, 0);
                        player.DoActions(0);
                        nextFrameMs += delay;
                    }
                }
                display.Take();
                // This early end applies only when no length was asked for. The movie has to have
                // stopped, and no channel may be left that is neither removed nor out of data.
                if (seconds <= 0 && !movie->playing) {
                    bool live = false;
                    {
                        std::lock_guard<std::recursive_mutex> l(mix.lock);
                        for (CSoundChannel* c = mix.channels; c; c = c->next)
                            live = live || (!c->removed && !c->starved);
                    }
                    if (!live) {
                        // The two buffers already built still play (stepped without the mixer's
                        // lock, which their completions take).
                        for (int i = 0; i < 2; ++i) VYAudioDeviceStep(device, kStep);
                        break;
                    }
                }
            }
        }
        // The stream and then the other channels are stopped before the mixer is taken apart, and
        // the player lets go of the mixer before mix is destroyed.
        if (movie) movie->StopStream();
        mix.RemoveAll();
        mix.Destruct();
        player.soundMix = nullptr;
    }
    CloseComponent(output);
    VYAudioDeviceSetCaptureSink(device, nullptr);
    VYAudioRemoveDevice(device);
    {
        std::lock_guard<std::mutex> l(capture->lock);
        out->swap(capture->samples);
    }
    return result;
}

namespace {

// A movie loaded whole on a headless player with every tag run (its dictionary complete).
struct WholeMovie {
    // The display is built from the player's address, so the player has to be declared first; it
    // is then also destroyed last. movie points into the player, which means that characters found
    // in it are valid only as long as this object.
    flash::HeadlessPlayer player;
    flash::RecordingDisplay display{&player};
    flash::ScriptPlayer* movie = nullptr;

    VYStatus Load(const uint8_t* bytes, size_t size, std::string* why) {
        if (VYStatus err = VistrelSwfLoadWhole(player, bytes, size, &movie, why)) return err;
        movie->loop = 0;
        // Runs tags straight through, without drawing frames, until DoTag returns something other
        // than 0, so definitions from late frames are in the dictionary too. The guard ends the
        // loop after 2^20 tags at the latest.
        for (int guard = 0; guard < (1 << 20) && movie->DoTag() == 0; ++guard) {
        }
        return kErrNone;
    }
};

std::string Hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

std::string MatrixText(const flash::MATRIX& m) {
    return std::to_string(m.a) + " " + std::to_string(m.b) + " " + std::to_string(m.c) + " " + std::to_string(m.d) +
           " " + std::to_string(m.tx) + " " + std::to_string(m.ty);
}

void StyleLines(flash::SShapeParser& p, std::vector<std::string>* out) {
    using namespace flash;
    // Style tables are used from index 1, because 0 in a shape record means no style. The numbers
    // printed here are the ones the "style" lines of VistrelSwfReadShape refer to.
    for (int i = 1; i <= p.fillCount; ++i) {
        const RColor* c = p.fillTable[i];
        std::string l = "fill " + std::to_string(i) + " ";
        if (c->colorType == kVYColorGradient) {
            l += "gradient " + std::to_string(c->grad.fillType) + " " + MatrixText(c->grad.gradientMatrix) + " " +
                 std::to_string(c->grad.ramp.nColors);
            // Each colour stop is printed as its ratio and RRGGBBAA: opaque red at the far end is
            // 255:FF0000FF. The components are put together again here so that the text does not
            // depend on how SRGB is packed.
            for (int j = 0; j < c->grad.ramp.nColors; ++j) {
                const SRGB k = c->grad.ramp.colors[j];
                l += " " + std::to_string(c->grad.ramp.ratios[j]) + ":" +
                     Hex8(SRGBRed(k) << 24 | SRGBGreen(k) << 16 | SRGBBlue(k) << 8 | SRGBAlpha(k));
            }
        } else if (c->colorType == kVYColorBitmap) {
            l += "bitmap " + std::to_string(c->bm.fillType) + " " + MatrixText(c->bm.bitmapMatrix);
        } else {
            l += "solid " + std::to_string(RGBIRed(c->rgb)) + " " + std::to_string(RGBIGreen(c->rgb)) + " " +
                 std::to_string(RGBIBlue(c->rgb)) + " " + std::to_string(RGBIAlpha(c->rgb));
        }
        if (c->transparent) l += " transparent";
        out->push_back(l);
    }
    for (int i = 1; i <= p.lineCount; ++i) {
        const SLineSlot& s = p.lineTable[i];
        out->push_back("line " + std::to_string(i) + " " + std::to_string(s.width) + " " +
                       std::to_string(RGBIRed(s.color->rgb)) + " " + std::to_string(RGBIGreen(s.color->rgb)) + " " +
                       std::to_string(RGBIBlue(s.color->rgb)) + " " + std::to_string(RGBIAlpha(s.color->rgb)));
    }
}

}  // namespace

// Loads the movie fully, so the bitmap is found wherever it is defined, decodes it with BuildBits
// and copies everything out, because the character disappears with the local movie. An unknown id
// or a character of another kind gives kErrParam; data that yields no pixels gives
// kErrCodecBadData.
VYStatus VistrelSwfDecodeBitmap(const uint8_t* bytes, size_t size, int id, VistrelSwfBitmap* out, std::string* why) {
    WholeMovie w;
    if (VYStatus err = w.Load(bytes, size, why)) return err;
    flash::SCharacter* ch = w.movie->FindCharacter(static_cast<uint16_t>(id));
    if (!ch || ch->type != flash::kVYCharKindBitmap) {
        *why = "the movie has no bitmap " + std::to_string(id);
        return kErrParam;
    }
    w.movie->BuildBits(ch);
    flash::SBitmapCore& bm = ch->bitmap;
    // The pixels sit behind a handle, so both the handle and the pointer in it have to exist.
    if (!bm.pixelHandle || !*bm.pixelHandle) {
        *why = "bitmap " + std::to_string(id) + " decodes to no pixels";
        return kErrCodecBadData;
    }
    out->format = bm.format;
    out->width = bm.width;
    out->height = bm.height;
    out->rowBytes = bm.rowBytes;
    out->transparent = bm.transparent;
    // The pixel pointer is used between lock and unlock only. The copy takes whole rows, padding
    // included, so a reader has to step by rowBytes and not by the width.
    bm.LockBits();
    out->pixels.assign(bm.pixels, bm.pixels + static_cast<size_t>(bm.rowBytes) * static_cast<size_t>(bm.height));
    bm.UnlockBits();
    out->colors.clear();
    // A bitmap without a colour table leaves colors empty, which also clears what an earlier call
    // put there.
    if (bm.colorTable) out->colors.assign(bm.colorTable->colors, bm.colorTable->colors + bm.colorTable->n);
    return kErrNone;
}

// Prints a shape as text: its styles, then moves, style changes and edges in stored order, closed
// by "end". The parser starts with an identity matrix, so the coordinates are the shape's own, in
// twips.
VYStatus VistrelSwfReadShape(const uint8_t* bytes, size_t size, int id, std::vector<std::string>* out,
                             std::string* why) {
    using namespace flash;
    WholeMovie w;
    if (VYStatus err = w.Load(bytes, size, why)) return err;
    SCharacter* ch = w.movie->FindCharacter(static_cast<uint16_t>(id));
    if (!ch || ch->type != kVYCharKindShape || !ch->dataEnd) {
        *why = "the movie has no shape " + std::to_string(id);
        return kErrParam;
    }
    MATRIX m;
    MatrixIdentity(&m);
    SShapeParser p(w.movie, ch->data, 0, &m, ch->dataEnd - ch->data);
    // Colours in a DefineShape3 tag (32) have an alpha byte and those in the older shape tags do
    // not. This must be set before GetStyles, or the style table would be read with the wrong
    // length.
    p.hasAlpha = ch->tagCode == 32;
    out->clear();
    if (!p.GetStyles()) {
        *why = "no memory for the styles";
        return kErrMemFull;
    }
    StyleLines(p, out);
    for (int guard = 0; guard < (1 << 24); ++guard) {
        CURVE c;
        // A result of 0 is an edge held in c. Other results are a set of bits for a change of
        // state, apart from the end record, which ends the loop.
        const int r = p.GetEdge(&c);
        if (r == kVYShapeEndRecord) break;
        const auto pt = [](const SPOINT& q) { return std::to_string(q.x) + " " + std::to_string(q.y); };
        if (r == 0) {
            out->push_back(std::string(c.isLine ? "line " : "curve ") + pt(c.anchor1) + " " + pt(c.control) + " " +
                           pt(c.anchor2));
            continue;
        }
        // One record can carry several changes at once, which give up to three kinds of line in a
        // fixed order: move, style, newstyles. The values come from the parser, which has already
        // taken them over.
        if (r & kVYShapeMoveTo) out->push_back("move " + pt(p.position));
        if (r & (kVYShapeFill0 | kVYShapeFill1 | kVYShapeLine))
            out->push_back("style " + std::to_string(p.fill0Index) + " " + std::to_string(p.fill1Index) + " " +
                           std::to_string(p.lineIndex));
        if (r & kVYShapeNewStyles) {
            out->push_back("newstyles");
            // New styles replace the tables and their numbering starts at 1 again, so they are
            // printed in full for the indices of the records that follow.
            StyleLines(p, out);
        }
    }
    out->push_back("end");
    return kErrNone;
}
