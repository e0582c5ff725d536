/*
 * Answers an exporter's property calls about the movie that sizes its output. The only state is
 * the caller's Movie variable: the setter stores into it, and the other two functions take its
 * current value. Width and height are worked out from the movie's box at each read, so they follow
 * a newly set movie at once. All three check the class and the property before anything else, so
 * an unknown property gets the same status whatever its buffer.
 */
#include "export/utils/sizing_movie_properties.h"

#include <cstring>

#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/interfaces/movieexport_types.h"

namespace {

constexpr ComponentPropertyID kSizingMovie = FourCC("pfsm");

bool Dimension(ComponentPropertyID id) {
    return id == FourCC("derw") || id == FourCC("dedw") || id == FourCC("derh") || id == FourCC("dedh");
}

}  // namespace

VYStatus SizingMoviePropertyInfo(Movie source, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                 ComponentValueType* type, ByteCount* size, UInt32* flags) {
    if (propClass != kMovieExportPropertyClass) return kErrPropertyNotSupported;
    if (propID == kSizingMovie) {
        // The movie can be set and read at any time, even while it is null; any of the three
        // outputs may be null.
        if (type) *type = FourCC("moov");
        if (size) *size = sizeof(Movie);
        if (flags) *flags = kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow;
        return kErrNone;
    }
    if (!Dimension(propID)) return kErrPropertyNotSupported;
    if (type) *type = FourCC("long");
    if (size) *size = 4;
    if (flags) *flags = source ? kComponentPropertyFlagCanGetNow : kComponentPropertyFlagCanGetLater;
    return kErrNone;
}

VYStatus GetSizingMovieProperty(Movie source, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                ByteCount size, void* value, ByteCount* sizeUsed) {
    if (propClass != kMovieExportPropertyClass) return kErrPropertyNotSupported;
    if (propID != kSizingMovie && !Dimension(propID)) return kErrPropertyNotSupported;
    if (!value) return kErrParam;
    // Four bytes are the least any property here needs; the movie's own size is checked
    // separately.
    if (size < 4) return kErrPropertySizeMismatch;
    if (propID == kSizingMovie) {
        if (size < sizeof(Movie)) return kErrPropertySizeMismatch;  // pointer-sized
        std::memcpy(value, &source, sizeof(Movie));
        if (sizeUsed) *sizeUsed = sizeof(Movie);
        return kErrNone;
    }
    // Matches the can-get-later flag that the info call reports without a movie.
    if (!source) return kErrNotAvailableYet;
    Rect box{};
    GetMovieBox(source, &box);
    const SInt32 v =
        propID == FourCC("derw") || propID == FourCC("dedw") ? box.right - box.left : box.bottom - box.top;
    std::memcpy(value, &v, 4);
    if (sizeUsed) *sizeUsed = 4;
    return kErrNone;
}

VYStatus SetSizingMovieProperty(Movie* source, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                ByteCount size, const void* value) {
    if (propClass != kMovieExportPropertyClass) return kErrPropertyNotSupported;
    if (propID != kSizingMovie && !Dimension(propID)) return kErrPropertyNotSupported;
    if (!value) return kErrParam;
    // Tested before the size, so writing a dimension reports read-only whatever size is passed.
    if (Dimension(propID)) return kErrPropertyReadOnly;
    if (size != sizeof(Movie)) return kErrPropertySizeMismatch;
    // Only the reference is copied. A null movie is accepted and makes the dimensions unavailable
    // again.
    std::memcpy(source, value, sizeof(Movie));
    return kErrNone;
}
