/*
 * Reads one movie media sample into a flat struct. The bytes are opened as an atom container, the
 * settings are read from it and copied field by field, and the text of a URL data reference is
 * fetched from its own atom. Once opened, the container is disposed whether or not the settings
 * could be read.
 */
#include "bundle/movie_media_samples.h"

#include <algorithm>
#include <cstring>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "media/movie/movie_media.h"

VYStatus VistrelReadMovieMediaSample(const uint8_t* sample, size_t size, VistrelMovieMediaSampleFacts* facts) {
    if (!facts || (!sample && size)) return kErrParam;
    *facts = VistrelMovieMediaSampleFacts{};
    VYAtomContainer c = nullptr;
    if (VYStatus err = VYNewAtomContainerFromBytes(sample, size, &c)) return err;
    MovieSampleSettings s{};
    VYStatus err = moviemedia::ReadSampleSettings(c, &s);
    // If the settings cannot be read, the facts keep the defaults they were just reset to.
    if (!err) {
        VistrelMovieMediaSampleFacts& f = *facts;
        f.dataRefID = s.dataRefID;
        f.hasDataRef = s.hasDataRef;
        f.dataRefType = s.dataRefType;
        f.dataRefSize = s.dataRefSize;
        f.dataRefCount = VYCountChildrenOfType(c, kParentAtomIsContainer, kMovieMediaDataReferenceAtom);
        if (s.hasDataRef && s.dataRefType == FourCC("url ")) {
            const VYAtom a = VYFindChildByID(c, kParentAtomIsContainer, kMovieMediaDataReferenceAtom, s.dataRefID, nullptr);
            int32_t n = 0;
            Ptr p = nullptr;
            // The pointer obtained below refers to data inside the container, so the lock is held
            // until the text has been copied.
            VYLockContainer(c);
            if (VYGetAtomDataPtr(c, a, &n, &p) == kErrNone && n > 4) {
                // The text starts after 4 bytes, so 20 bytes of data hold at most 16 characters.
                // Stopping at 255 leaves the last byte of the zeroed field as terminator.
                const size_t len = strnlen(p + 4, std::min<size_t>(static_cast<size_t>(n - 4), 255));
                std::memcpy(f.dataRef, p + 4, len);
            }
            VYUnlockContainer(c);
        }
        f.slaveTime = s.slaveTime;
        f.slaveAudio = s.slaveAudio;
        f.slaveGraphics = s.slaveGraphics;
        f.adoptDuration = s.adoptDuration;
        f.autoPlay = s.autoPlay;
        f.loop = s.loop;
        f.enableFrameStepping = s.enableFrameStepping;
        f.prerollSeconds = s.prerollSeconds;
        f.hasClipBegin = s.hasClipBegin;
        f.hasClipDuration = s.hasClipDuration;
        f.clipBegin = s.clipBegin.value;
        f.clipBeginScale = s.clipBegin.scale;
        f.clipDuration = s.clipDuration.value;
        f.clipDurationScale = s.clipDuration.scale;
        f.hasPosition = s.hasPosition;
        f.hasSize = s.hasSize;
        f.regionTop = s.regionTop;
        f.regionLeft = s.regionLeft;
        f.regionHeight = s.regionHeight;
        f.regionWidth = s.regionWidth;
        f.fit = s.fit;
        f.background[0] = s.backgroundColor.red;
        f.background[1] = s.backgroundColor.green;
        f.background[2] = s.backgroundColor.blue;
        // The first byte is the length and the text follows it, so at most 255 bytes are copied
        // and the zeroed field stays terminated.
        std::memcpy(f.mimeType, s.mimeType + 1, s.mimeType[0]);
        std::memcpy(f.altText, s.altText + 1, s.altText[0]);
        f.wrapper = s.wrapper;
    }
    VYDisposeAtomContainer(c);
    return err;
}
