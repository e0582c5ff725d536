// The media-link exporter's settings record and routines (spit_embed.cpp holds the table).
#pragma once

#include <string>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/types.h"
#include "host/files/file_manager.h"
#include "host/movies/movies.h"

namespace misc {

// The settings; strings are zero-terminated pointer blocks owned by the record (null: none).
struct SpitEmbedGlobals {
    ComponentInstance self = nullptr;
    UInt8 autoplay = 0;
    UInt8 controller = 0;
    SInt16 fullScreenMode = 0;  // 0 none, 1 normal, 2 double, 3 half, 4 full, 5 current
    char* href = nullptr;
    UInt8 kioskMode = 0;
    SInt16 loop = 0;  // -1 no loop, 0 loop, 1 palindrome
    char* movieID = nullptr;
    char* movieName = nullptr;
    UInt8 playEveryFrame = 0;
    char* nextURL = nullptr;
    UInt8 quitWhenDone = 0;
    char* src = nullptr;
    char* type = nullptr;
    SInt16 volume = 0;  // 0..100
    UInt8 writeAll = 0;
    UInt8 settingsValid = 0;
};

VYStatus SpitEmbedOpen(SpitEmbedGlobals*, ComponentInstance self);
VYStatus SpitEmbedClose(SpitEmbedGlobals* g, ComponentInstance self);
VYStatus SpitEmbedVersion(SpitEmbedGlobals*);
VYStatus SpitEmbedToFile(SpitEmbedGlobals* g, const FSSpec* file, Movie movie, Track onlyThisTrack,
                         TimeValue startTime, TimeValue duration);
VYStatus SpitEmbedToDataRef(SpitEmbedGlobals* g, Handle dataRef, OSType dataRefType, Movie movie,
                            Track onlyThisTrack, TimeValue startTime, TimeValue duration);
VYStatus SpitEmbedGetSettingsAsAtomContainer(SpitEmbedGlobals* g, VYAtomContainer* settings);
VYStatus SpitEmbedSetSettingsFromAtomContainer(SpitEmbedGlobals* g, VYAtomContainer settings);
VYStatus SpitEmbedGetFileNameExtension(SpitEmbedGlobals* g, OSType* extension);
VYStatus SpitEmbedDoUserDialog(SpitEmbedGlobals* g, Movie movie, Track onlyThisTrack, TimeValue startTime,
                               TimeValue duration, Boolean* canceled);

// The settings from the movie's user data, volume and anchor (also the dialog's first step).
VYStatus GetMovieEmbedDefaults(SpitEmbedGlobals* g, Movie movie);
// The text of the file for the settings as they stand.
std::string EmbedXMLText(const SpitEmbedGlobals* g);
// A new owned copy of the text (null for null), and the replacement of an owned string.
char* CopyEmbedString(const char* text);
void ReplaceEmbedString(char** field, char* value);

}  // namespace misc
