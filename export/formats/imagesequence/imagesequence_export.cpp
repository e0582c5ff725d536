// The image sequence exporter's export from procedures: every frame of the newest video source
// written as a numbered file beside the target, through a graphics exporter.
//
// The frame count stays 32-bit, so every name of one export has the same number width; a source
// frame that lasts no time still moves the walk on by one unit, so counting and writing end.
#include <algorithm>
#include <string>

#include "export/formats/imagesequence/imagesequence_internal.h"
#include "host/components/component_kit.h"
#include "host/core/fixmath.h"
#include "host/core/timerecord.h"
#include "host/files/data_reference_paths.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

namespace imagesequence {

namespace {

// Exports the newest video source as numbered image files. The export routine settles a frame
// rate, opens a graphics exporter, derives the base name and directory from the target, and finds
// the frame count before it writes, because the count fixes the number width in the file names.
// Counting is arithmetic when rate and duration are known, otherwise a walk through the source.
// The writing loop then fetches a frame, names its file and runs the exporter, and it ends on the
// source's end-of-data status or on the time limit, not on the count.
constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kAliasType = FourCC("alis");

// Asks the source for the sample at time t, in the source's own time scale. The source's status is
// passed on unchanged, so kErrEOF reaches the caller as the end of the walk; a sample that is not
// video or has no description becomes kErrParam.
VYStatus Fetch(SpitImageSequenceSource* s, TimeValue t, SourceDataRequest* r) {
    *r = SourceDataRequest{};
    r->recordSize = kSourceDataRequestShortSize;
    r->sourceTimeScale = s->timeScale;
    r->requestedTime = t;
    // Preset to 1 so that a source which leaves the field alone still advances the walk.
    r->durationPerSample = 1;
    if (VYStatus err = s->getDataProc(s->refCon, r)) return err;
    return r->descriptionType == kVideoType && r->description ? kErrNone : kErrParam;
}

// Zero counts as one digit; 999 gives 3 and 1000 gives 4.
unsigned Digits(UInt32 v) {
    unsigned d = 1;
    while (v >= 10) {
        v /= 10;
        ++d;
    }
    return d;
}

// The extension as text: lower case, trailing blanks and zero bytes dropped.
std::string ExtensionText(OSType code) {
    std::string text;
    // The high byte comes first, so the code 'PNG ' reads "PNG " and leaves as "png".
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        text += c;
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// Sends nothing until open is set, which happens only after progressProc was found to be set. A
// nonzero status from the callback is handed back so the loops can stop on it.
struct Progress {
    SpitImageSequenceInstance* g;
    bool open = false;
    VYStatus Send(SInt16 message, Fixed fraction) const {
        if (!open) return kErrNone;
        return g->progressProc(nullptr, message, kProgressOpExportMovie, fraction, g->progressRefCon);
    }
};

// Part of the work in 16.16, held at 1.0: 150 of 600 gives 0x4000. A total of zero or less counts
// as complete, which also avoids the division.
Fixed Fraction(SInt64 done, SInt64 total) {
    if (total <= 0) return 0x10000;
    return static_cast<Fixed>(std::min<SInt64>(0x10000, done * 0x10000 / total));
}

}  // namespace

std::string FrameFileName(const std::string& baseName, const std::string& extension, UInt32 count, UInt32 n,
                          bool space) {
    // A count of 1 gives width 0, which drops both number and space; a count of 0 still gives one
    // digit.
    const unsigned width = count == 1 ? 0 : Digits(count);
    const bool withSpace = space && width;
    // 254 leaves one byte for the dot. With "png", four digits and a space, room is 254 - 8 = 246,
    // and 246 + 8 + 1 makes 255.
    const size_t room = 254 - std::min<size_t>(254, extension.size() + width + (withSpace ? 1 : 0));
    size_t cut = std::min(baseName.size(), room);
    // baseName[cut] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx)
    // the cut lies within a character, so it moves back to the lead byte.
    while (cut > 0 && cut < baseName.size() && (static_cast<unsigned char>(baseName[cut]) & 0xC0) == 0x80)
        --cut;  // never inside a character
    std::string name = baseName.substr(0, cut);
    if (width) {
        if (withSpace) name += ' ';
        const std::string number = std::to_string(n);
        // Frame 7 of 120 becomes "007"; a number wider than the count's digits is written whole.
        if (number.size() < width) name.append(width - number.size(), '0');
        name += number;
    }
    if (!extension.empty()) name += "." + extension;
    return name;
}

VYStatus SpitImageSequenceFromProceduresToDataRef(SpitImageSequenceInstance* g, Handle dataRef, OSType dataRefType) {
    if (!dataRef || !dataRefType || dataRefType != kAliasType) return kErrParam;
    SpitImageSequenceSource* s = nullptr;
    // The list is newest first, so the first video source found is the newest. Without one the
    // export succeeds and writes nothing.
    for (SpitImageSequenceSource* r = g->sources; r && !s; r = r->next)
        if (r->mediaType == kVideoType) s = r;
    if (!s) return kErrNone;
    s->getPropertyProc(s->refCon, s->trackID, FourCC("wdth"), &s->width);
    s->getPropertyProc(s->refCon, s->trackID, FourCC("hegt"), &s->height);
    Fixed rate = g->frameRate;
    // An unset rate is asked of the source; if the source cannot answer, 0 selects its own frame
    // timing.
    if (rate == kFrameRateNotSet) {
        struct {
            SInt32 quality;
            Fixed rate;
            SInt32 keyFrameRate;
        } temporal{};
        rate = s->getPropertyProc(s->refCon, s->trackID, FourCC("tprl"), &temporal) ? 0 : temporal.rate;
    }
    if (rate < 0) rate = 0;
    TimeRecord dura{};
    SInt64 duration = 0;
    const bool known = s->getPropertyProc(s->refCon, 1, FourCC("dura"), &dura) == kErrNone;
    // Duration is brought to the source's time scale so it can be compared with the times of the
    // walk.
    if (known) {
        ConvertTimeScale(&dura, s->timeScale);
        duration = WideToInt64(dura.value);
    }
    Progress progress{g};
    if (known && g->progressProc) {
        progress.open = true;
        progress.Send(kProgressOpen, 0);
    }

    OwnedComponentInstance exporter;
    Handle directory = nullptr;
    OSType directoryType = 0;
    VYStatus err = OpenADefaultComponent(kGraphicsExporterComponentType, g->graphicsExporterType, exporter.out());
    if (!err && g->graphicsSettings) err = GraphicsExportSetSettingsFromAtomContainer(exporter.get(), g->graphicsSettings);
    std::string extension, baseName;
    if (!err) {
        OSType code = 0;
        if (GraphicsExportGetDefaultFileNameExtension(exporter.get(), &code) == kErrNone) extension = ExtensionText(code);
        err = VYGetDataReferenceTargetName(dataRef, dataRefType, &baseName);
    }
    if (!err) {
        // Only the last suffix goes: "shot.v2.mov" becomes "shot.v2".
        const size_t dot = baseName.rfind('.');
        if (dot != std::string::npos) baseName.resize(dot);
        err = VYGetDataReferenceDirectoryDataReference(dataRef, dataRefType, 0, &directory, &directoryType);
    }

    UInt32 count = 0;
    SourceDataRequest request;
    if (!err && rate && known) {
        // ceil(rate x duration / scale), rate in 16.16.
        const unsigned __int128 product = static_cast<unsigned __int128>(static_cast<UInt32>(rate)) *
                                          static_cast<UInt64>(std::max<SInt64>(duration, 0));
        // The shift cancels the rate's 16 fraction bits. At 10 frames a second, 1500 units of a
        // 600 scale give 25 frames, and 1501 units give 26.
        const unsigned __int128 divisor = static_cast<unsigned __int128>(s->timeScale) << 16;
        const unsigned __int128 frames = divisor ? (product + divisor - 1) / divisor : 0;
        count = static_cast<UInt32>(std::min<unsigned __int128>(frames, UINT32_MAX));
    } else if (!err) {
        for (SInt64 t = 0;;) {
            if (t > 0x7FFFFFFF) break;
            err = Fetch(s, static_cast<TimeValue>(t), &request);
            if (err) break;
            if (count < UINT32_MAX) ++count;
            t += std::max<TimeValue>(1, request.durationPerSample);
            if (progress.open && (err = progress.Send(kProgressUpdatePercent, Fraction(t, 2 * duration)))) break;
        }
        // End of data is how the count normally stops; left in err it would keep the writing loop
        // from starting.
        if (err == kErrEOF) err = kErrNone;
    }

    SInt64 t = 0;
    for (UInt32 n = 1; !err; ++n) {
        if (t > 0x7FFFFFFF) break;
        OwnedHandle frameRef;
        OSType frameRefType = 0;
        err = VYNewDataReferenceWithDirectory(directory, directoryType,
                                              FrameFileName(baseName, extension, count, n, g->spaceBeforeNumber), 0,
                                              frameRef.out(), &frameRefType);
        if (err) break;
        // Fetched before the exporter is given the new output, so the end of data stops the loop
        // without exporting another file.
        err = Fetch(s, static_cast<TimeValue>(t), &request);
        if (err) break;
        err = GraphicsExportSetOutputDataReference(exporter.get(), frameRef.get(), frameRefType);
        if (!err)
            err = GraphicsExportSetInputPtr(exporter.get(), request.dataPtr, request.dataSize,
                                            reinterpret_cast<ImageDescriptionHandle>(request.description));
        if (!err) err = GraphicsExportDoExport(exporter.get(), nullptr);
        if (err) break;
        const SInt64 before = t;
        if (rate) {
            // Frame n + 1 at n / rate seconds.
            const SInt64 units = static_cast<SInt64>(s->timeScale) * n;
            if (units > 0x7FFFFFFF) break;
            // Worked out from n rather than added up, so rounding does not build up. At scale 600
            // and rate 25.0, n = 1 gives 600 / 25 = 24.
            t = FixDiv(static_cast<Fixed>(units), rate);
        } else {
            t += std::max<TimeValue>(1, request.durationPerSample);
        }
        if (t <= before) break;  // the time no longer moves: the end of what 32 bits hold
        if (progress.open) err = progress.Send(kProgressUpdatePercent, Fraction(t, duration));
    }
    if (err == kErrEOF) err = kErrNone;

    DisposeHandle(directory);
    // Reached after failure as well as success, so a later export starts with work cleared in each
    // source.
    for (SpitImageSequenceSource* r = g->sources; r; r = r->next)
        r->work = 0;
    if (progress.open) progress.Send(kProgressClose, 0);
    return err;
}

}  // namespace imagesequence
