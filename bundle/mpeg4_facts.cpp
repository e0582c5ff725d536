/*
 * Wraps the MPEG-4 export code in single calls that map a sound description, read visual headers,
 * translate a movie atom or flatten a whole file. The calls share no state of their own. The two
 * that fill a facts struct reset it first, so fields that are not reached keep their defaults.
 */
#include "bundle/mpeg4_facts.h"

#include "export/mpeg4/atom_translators.h"
#include "export/mpeg4/mp4_finish.h"
#include "export/mpeg4/mp4_structures.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"

VYStatus VistrelMapSoundDescriptionToMP4Entry(Handle description, VistrelMP4AudioEntryFacts* facts) {
    if (!facts) return kErrParam;
    *facts = VistrelMP4AudioEntryFacts{};
    Handle entry = nullptr;
    if (VYStatus err = MP4UtilsMapSoundDescriptionToAudioSampleEntry(description, &entry)) return err;
    const Size size = GetHandleSize(entry);
    const auto* p = reinterpret_cast<const UInt8*>(*entry);
    // An entry shorter than the fixed part leaves the facts at their defaults, and the call still
    // succeeds.
    if (size >= Size(kAudioSampleEntrySize)) {
        facts->size = LoadBE32(p);
        facts->format = LoadBE32(p + 4);
        facts->channels = LoadBE16(p + 24);
        facts->sampleSize = LoadBE16(p + 26);
        // In 16.16 form 44100 Hz reads as 0xAC440000.
        facts->sampleRate = LoadBE32(p + 32);
        facts->copied = IsPCMSoundFormat(facts->format);
        // The 8 further bytes are the size and type of the first atom after the fixed part.
        if (!facts->copied && size >= Size(kAudioSampleEntrySize + 8)) {
            facts->configSize = LoadBE32(p + kAudioSampleEntrySize);
            facts->configAtom = LoadBE32(p + kAudioSampleEntrySize + 4);
        }
    }
    DisposeHandle(entry);
    return kErrNone;
}

VYStatus VistrelReadMP4VisualHeaders(Handle imageDescription, VistrelMP4VisualFacts* facts) {
    if (!facts) return kErrParam;
    *facts = VistrelMP4VisualFacts{};
    int target = 0;  // reports are gathered against this call's own target
    // The local's address is the key for the reports. An earlier call may have used the same stack
    // address, so anything filed under it is cleared first.
    VYClearMovieErrors(&target);
    Handle headers = NewHandle(0);
    if (!headers) return kErrMemFull;
    VYStatus err = MP4GetVideoDecoderSpecificInfo(imageDescription, headers, &target);
    if (err == kErrNone) {
        MP4VVisualHeaderInfo info;
        facts->status = MP4VParseVisualHeadersInfo(headers, &target, &info);
        facts->profileLevel = info.profileLevel;
        facts->hasSize = info.hasSize;
        facts->width = info.width;
        facts->height = info.height;
        facts->aspectRatioInfo = info.aspectRatioInfo;
        facts->parWidth = info.parWidth;
        facts->parHeight = info.parHeight;
        facts->verid = info.verid;
    }
    // Copied before the clearing, and also when the decoder information could not be read, so
    // reports from that step are kept.
    facts->reports = VYCopyMovieErrors(&target);
    VYClearMovieErrors(&target);
    DisposeHandle(headers);
    return err;
}

// The error target is used only when translating back from MPEG-4.
VYStatus VistrelTranslateMovieAtom(Handle* atom, bool toMP4, const void* errorTarget) {
    if (toMP4) return moov_TranslateMovieAtom(atom, nullptr, nullptr, 0, 1, true);
    return mp4_TranslateMovieAtom(atom, errorTarget, nullptr, 0);
}

VYStatus VistrelFlattenToMP4(const char* inPath, const char* outPath, OSType brand) {
    // An unknown brand is refused before anything is opened or written.
    if (!inPath || !outPath || SpitMP4_BrandModeIndex(brand) == 0) return kErrParam;
    Handle in = nullptr, out = nullptr;
    VYStatus err = VYNewFileURLDataRef(inPath, &in);
    if (!err) err = VYNewFileURLDataRef(outPath, &out);
    if (!err) {
        SpitMP4ExportState state;
        state.brandMode = brand;
        state.fileType = FourCC("mpg4");
        state.writeIODS = true;
        // The input is also the exported movie whose metadata the brand's storage receives.
        Movie source = nullptr;
        err = VYNewMovieFromPath(&source, inPath, 0);
        if (!err) err = SpitMP4_FlattenToDataRef(&state, source, brand, in, FourCC("url "), out, FourCC("url "), false);
        if (source) DisposeMovie(source);
    }
    DisposeHandle(in);
    DisposeHandle(out);
    return err;
}
