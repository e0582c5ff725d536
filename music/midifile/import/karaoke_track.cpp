// The karaoke lyric text track: header lines ('@', '@T' for titles and artists) make a first sample of
// the title; then each run of lyrics up to a '\' is a sample whose 'krok' entries highlight each
// syllable; '/' breaks the line. Each sample's text is assembled from its records' own runs, so
// characters and highlights stay with their records whatever order they arrived in.
#include "music/midifile/import/karaoke_track.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/interfaces/textmedia_types.h"
#include "host/interfaces/textmedia_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/text/text_edit.h"
#include "music/midifile/import/smf_import.h"

namespace smf {
namespace {

constexpr OSType kTextMediaType = FourCC("text");
constexpr OSType kKaraokeData = FourCC("krok");

// Builds a data reference for media kept in memory, laid out by hand. With an 8-byte Handle its 17
// bytes are: 0-7 a zero address, 8 the length of an empty name, 9-12 the atom size 8, 13-16
// 'data'. The size counts only the atom's own header, so the atom is empty. Null when memory runs
// out; the caller disposes the result.
Handle MemoryRef() {
    constexpr size_t kAddress = sizeof(Handle);
    Handle ref = NewHandleClear(static_cast<Size>(kAddress + 1 + 8));
    if (!ref) return nullptr;
    StoreBE32(*ref + kAddress + 1, 8);
    StoreBE32(*ref + kAddress + 5, FourCC("data"));
    return ref;
}

// Widens to 64 bits before multiplying, so a late time in a fine scale does not wrap; the division
// comes last and rounds down.
uint64_t Scaled(uint32_t time, VYTimeScale scale) {
    return uint64_t{time} * static_cast<uint64_t>(scale) / kVYMIDITimeUnitsPerSecond;
}

// A styled text record of the text in the box, all of it in the style; with fit the box's bottom
// becomes its top plus the text's height.
TEHandle MakeTEHandle(const std::string& text, Rect* box, bool fit, const LyricTextSettings& s) {
    TEHandle te = TEStyleNew(box, box);
    if (!te) return nullptr;
    if (TESetText(text.data(), static_cast<SInt32>(text.size()), te) != kErrNone) {
        TEDispose(te);
        return nullptr;
    }
    // The style goes to the selection, so the whole text is selected first. 15 sets font, face,
    // size and color together.
    TESetSelect(0, kVYTEMaxLength, te);
    TextStyle style{};
    style.tsFont = s.font;
    style.tsFace = s.face;
    style.tsSize = s.size;
    style.tsColor = s.color;
    TESetStyle(15, &style, false, te);
    TECalText(te);
    // The height is known only once the lines are broken in the final style, so the text is
    // measured here and laid out again after the rectangles change.
    if (fit) box->bottom = static_cast<int16_t>(box->top + TEGetHeight(kVYTEMaxLength, 1, te));
    (**te).destRect = *box;
    (**te).viewRect = *box;
    TECalText(te);
    return te;
}

struct Record {
    uint32_t time;
    std::string text;
};

}  // namespace

// Works through an instance of the text importer opened just for this call. The steps are chained
// on err, so a failure skips the later ones, while the instance and the handles are still released
// and the settings hold the defaults.
VYStatus GetUserTextSettings(LyricTextSettings* settings, bool showDialog, Handle* saved, Handle extra) {
    Handle dialogData = NewHandleClear(4);
    if (!dialogData) {
        *settings = LyricTextSettings{};
        return MemErrorOr(kErrMemFull);
    }
    const ComponentDescription d{kMovieImportType, FourCC("TEXT"), FourCC("text"), 0, 0};
    const Component c = FindNextComponent(nullptr, &d);
    ComponentInstance ci = nullptr;
    VYStatus err = c ? OpenAComponent(c, &ci) : -1;
    Handle description = nullptr;
    if (!err && saved && *saved) MovieImportSetSettingsFromAtomContainer(ci, *saved);
    if (!err && extra) MovieImportSetSettingsFromAtomContainer(ci, extra);
    if (!err && showDialog) {
        Boolean canceled = false;
        if (MovieImportDoUserDialog(ci, nullptr, dialogData, &canceled) != kErrNone || canceled) err = -1;
    }
    if (!err) {
        // The settings the dialog left, or those given.
        OSType mediaType = 0;
        err = MovieImportGetSampleDescription(ci, &description, &mediaType);
        Handle container = nullptr;
        if (!err && saved && MovieImportGetSettingsAsAtomContainer(ci, &container) == kErrNone && container) {
            // The old container is released only once its replacement is in hand, so *saved stays
            // usable when this step fails.
            DisposeHandle(*saved);
            *saved = container;
        }
    }
    if (ci) CloseComponent(ci);
    DisposeHandle(dialogData);
    *settings = LyricTextSettings{};
    // A description shorter than the fixed layout is not read; it ends as kErrParam with the
    // defaults.
    if (!err && description && GetHandleSize(description) >= static_cast<Size>(kTextDescFixedSize)) {
        const auto* b = reinterpret_cast<const uint8_t*>(*description);
        const uint8_t* style = b + kTextDescDefaultStyle;
        LyricTextSettings& s = *settings;
        s.font = static_cast<int16_t>(LoadBE16(style + kScrpSTFont));
        s.face = style[kScrpSTFace];
        s.size = static_cast<int16_t>(LoadBE16(style + kScrpSTSize));
        s.color = RGBColor{LoadBE16(style + kScrpSTColor), LoadBE16(style + kScrpSTColor + 2),
                           LoadBE16(style + kScrpSTColor + 4)};
        s.justification = static_cast<int16_t>(LoadBE32(b + kTextDescJustification) & 0xFFFF);
        s.displayFlags = LoadBE32(b + kTextDescDisplayFlags) | 0x800 | 0x10000;
        s.box = Rect{static_cast<int16_t>(LoadBE16(b + kTextDescDefaultBox)),
                     static_cast<int16_t>(LoadBE16(b + kTextDescDefaultBox + 2)),
                     static_cast<int16_t>(LoadBE16(b + kTextDescDefaultBox + 4)),
                     static_cast<int16_t>(LoadBE16(b + kTextDescDefaultBox + 6))};
        if (s.box.right == s.box.left) {
            s.box.left = 0;
            s.box.right = 300;
        }
        if (s.box.bottom == s.box.top) s.box.top = s.box.bottom = 0;
        s.background = RGBColor{LoadBE16(b + kTextDescBackground), LoadBE16(b + kTextDescBackground + 2),
                                LoadBE16(b + kTextDescBackground + 4)};
    } else if (!err) {
        err = kErrParam;  // no description of the text layout
    }
    DisposeHandle(description);
    return err;
}

// Runs in three stages: copy the records out and release the handles, make the track and its text
// media, then walk the records once, gathering text and highlights until a sample ends. An error
// stops the walk, and any error after the track exists removes the track again.
VYStatus LyricHandlesToMovie(const LyricTrackInput& in, Track* made) {
    if (made) *made = nullptr;
    Handle lyrics = in.lyrics;
    if (!lyrics) return kErrNone;
    const LyricTextSettings& s = *in.settings;
    const auto head = *reinterpret_cast<const LyricHead*>(*lyrics);
    const Size lyricBytes = GetHandleSize(lyrics);
    const Size textBytes = head.text ? GetHandleSize(head.text) : 0;
    VYStatus err = kErrNone;
    std::vector<Record> records;
    if (head.count > static_cast<uint64_t>(lyricBytes - static_cast<Size>(kLyricHeadSize)) / kLyricRecordSize)
        err = kVYErrBadMIDIFile;
    for (uint32_t i = 0; !err && i < head.count; ++i) {
        const auto* r = reinterpret_cast<const uint8_t*>(*lyrics) + kLyricHeadSize + i * kLyricRecordSize;
        const uint32_t offset = LoadBE32(r + kLROffset), length = LoadBE32(r + kLRLength);
        // Added in 64 bits: offset 0xFFFFFFF0 with length 0x20 gives 0x100000010 and is refused,
        // where a 32-bit sum would wrap to 0x10.
        if (uint64_t{offset} + length > static_cast<uint64_t>(textBytes)) {
            err = kVYErrBadMIDIFile;
            break;
        }
        records.push_back({LoadBE32(r + kLRTime), std::string(*head.text + offset, length)});
    }
    // Both handles go here, after a bad record as well as on success; from now on only the copied
    // strings are used.
    DisposeHandle(head.text);
    DisposeHandle(lyrics);
    if (err || records.empty()) return err;

    const Rect& box = s.box;
    Track track = NewMovieTrack(in.movie, static_cast<Fixed>(box.right - box.left) << 16,
                                static_cast<Fixed>(box.bottom - box.top) << 16, 0);
    if (!track) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    int trackHeight = box.bottom - box.top;
    Handle ref = nullptr;
    OSType refType = kHandleDataRefType;
    if (in.mediaFile) {
        ref = in.mediaFile;
        // HandToHand puts a copy in ref, so the dispose below does not touch the caller's alias; a
        // failed copy leaves ref null and ends in the media error path.
        if (HandToHand(&ref) != kErrNone) ref = nullptr;
        refType = FourCC("alis");
    } else {
        ref = MemoryRef();
    }
    Media media = ref ? NewTrackMedia(track, kTextMediaType, 600, ref, refType) : nullptr;
    DisposeHandle(ref);
    if (!media) {
        err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
        DisposeMovieTrack(track);
        return err;
    }
    ComponentInstance mh = GetMediaHandler(media);
    err = BeginMediaEdits(media);

    std::string title, sampleText;
    std::vector<uint8_t> krok;
    uint32_t krokCount = 0;
    bool haveBlock = false, header = true;
    uint64_t duration = 0;
    uint32_t highest = 0;
    bool stopped = false;
    for (size_t i = 0; !err && !stopped && i < records.size(); ++i) {
        std::string& t = records[i].text;
        // A record lasts until the next one starts, and the last until the music ends. The first
        // counts from 0 whatever its time: scaled starts of 100 and 250 with music of 900 give
        // durations 250 and 650.
        const uint64_t own = i == 0 ? 0 : Scaled(records[i].time, in.timeScale);
        const uint64_t next = i + 1 < records.size() ? Scaled(records[i + 1].time, in.timeScale) : in.musicDuration;
        const uint64_t d = next > own ? next - own : 0;
        if (!haveBlock) {
            // Each block opens with room for a 4-byte count and one all-zero entry, so nothing is
            // highlighted at the sample's start; the count is filled in when the sample ends.
            krok.assign(4 + 8, 0);
            krokCount = 1;
            haveBlock = true;
            highest = 0;
        }
        // Drops the mark that started this sample. Only the first record can still begin with '/',
        // since the look-ahead below turns it into a return in later ones.
        if (sampleText.empty() && !t.empty() && (t[0] == '/' || t[0] == '\\')) t.erase(0, 1);
        if (header) {
            if (t.size() > 1 && t[0] == '@') {
                const bool isTitle = t[1] == 'T';
                // The two tag characters become a return and a space, so '@TMy Song' then '@TThe
                // Band' give 'My Song', a return and ' The Band'; the first title loses both
                // characters.
                t[0] = '\r';
                t[1] = ' ';
                if (isTitle) title += title.empty() ? t.substr(2) : t;
            }
            duration += d;
        } else {
            // A tag line among the lyrics shows nothing, but its time still counts toward the
            // sample.
            if (!t.empty() && t[0] == '@') t.clear();
            duration += d;
            const auto count = static_cast<uint32_t>(sampleText.size());
            const auto length = static_cast<uint32_t>(t.size());
            if (length) {
                // Offsets are bytes in the sample's text. With 'Oh' gathered and ' my ' arriving,
                // count is 2 and length 4; the leading space moves start to 3, one trailing space
                // is dropped and end is 5, which covers just 'my'.
                const uint32_t start = count + (t[0] == ' ' ? 1 : 0);
                uint32_t trailing = 0;
                // Stops one short of the full length, so a record of only blanks or marks keeps
                // one character.
                while (trailing + 1 < length) {
                    const char c = t[length - 1 - trailing];
                    if (c != ' ' && c != '/' && c != '\\') break;
                    ++trailing;
                }
                uint32_t end = count + length - trailing;
                if (end < highest)
                    end = highest;
                else
                    highest = end;
                krok.resize(krok.size() + 8);
                uint8_t* e = &krok[krok.size() - 8];
                // duration already includes this record, so the entry's time is the syllable's
                // end, measured from the start of the sample.
                StoreBE32(e, static_cast<uint32_t>(std::min<uint64_t>(duration, 0x7FFFFFFF)));
                StoreBE16(e + 4, static_cast<uint16_t>(std::min<uint32_t>(start, 0xFFFF)));
                StoreBE16(e + 6, static_cast<uint16_t>(std::min<uint32_t>(end, 0xFFFF)));
                ++krokCount;
            }
        }
        sampleText += t;
        bool endOfSample = i + 1 == records.size();
        if (i + 1 < records.size() && !records[i + 1].text.empty()) {
            // Looks at the next record before it is reached: a '/' becomes a return inside the
            // same sample, a '\' closes this one.
            char& c = records[i + 1].text[0];
            if (c == '/')
                c = '\r';
            else if (c == '\\')
                endOfSample = true;
        }
        // Without any duration no sample is added, and the gathered text carries on into the
        // records that follow.
        if (!endOfSample || duration == 0) continue;
        StoreBE32(krok.data(), krokCount);
        // The data attaches to the sample added next, so it is set first; the title sample gets
        // none.
        if (!header) err = TextMediaSetTextSampleData(mh, krok.data(), kKaraokeData);
        haveBlock = false;
        if (err) break;
        Rect fitted = box;
        TEHandle te = MakeTEHandle(header ? title : sampleText, &fitted, true, s);
        if (!te) {
            // No error is raised here: the samples added so far still go into the track, and the
            // filler below is left out.
            stopped = true;
            break;
        }
        if (fitted.bottom - fitted.top > trackHeight) {
            trackHeight = fitted.bottom - fitted.top;
            SetTrackDimensions(track, static_cast<Fixed>(fitted.right - fitted.left) << 16,
                               static_cast<Fixed>(trackHeight) << 16);
        }
        const Rect* sampleBox = header ? &box : &fitted;
        TimeValue at = 0;
        err = CallComponent(mh, kTextMediaAddTESampleSelect, te, &s.background, s.justification, sampleBox,
                            s.displayFlags, TimeValue{0}, SInt16{0}, SInt16{0}, static_cast<const RGBColor*>(nullptr),
                            static_cast<TimeValue>(std::min<uint64_t>(duration, 0x7FFFFFFF)), &at);
        TEDispose(te);
        sampleText.clear();
        duration = 0;
        header = false;
        highest = 0;
    }
    // Fills the rest of the music with a single space, after clearing the highlight data so that
    // none is attached. Media of 5000 units under music of 6000 gets a sample of 1000.
    if (!err && !stopped && static_cast<uint64_t>(GetMediaDuration(media)) < in.musicDuration) {
        TextMediaSetTextSampleData(mh, nullptr, kKaraokeData);
        const RGBColor black{0, 0, 0};
        TimeValue at = 0;
        const char space = ' ';
        err = CallComponent(mh, kTextMediaAddTextSampleSelect, static_cast<const void*>(&space), UInt32{1}, SInt16{20},
                            SInt16{18}, SInt16{0}, &black, &s.background, s.justification, &box, UInt32{0},
                            TimeValue{0}, SInt16{0}, SInt16{0}, static_cast<const RGBColor*>(nullptr),
                            static_cast<TimeValue>(in.musicDuration - GetMediaDuration(media)), &at);
    }
    const VYStatus endErr = EndMediaEdits(media);
    if (!err) err = endErr;
    if (!err) err = InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000);
    if (err) {
        DisposeMovieTrack(track);
        return err;
    }
    SetTrackEnabled(track, true);
    if (made) *made = track;
    return kErrNone;
}

}  // namespace smf
