// Link texts: the form in which a movie's links are written (text-track links, the movie's
// 'next' user data, link user data of tracks) and its parse into an atom container.
//
// The link-text form, parts separated by white space:
//
//     <URL>          the URL, in angle brackets; it comes first
//     T<name>        the frame or window the link opens in (the target)
//     C<name>        a chapter of the movie to go to
//
// A text that begins neither with "<" nor with "T<" or "C<" is a bare URL: the whole text,
// white space at both ends dropped, with no other part. Each part may stand once; a text of parts needs either a URL or
// a chapter. Examples: "<http://a/b.mov> T<myself>", "C<Act 2>", "clip.mov".
#pragma once

#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

inline constexpr OSType kLinkURLAtomType = FourCC("url ");
inline constexpr OSType kLinkTargetAtomType = FourCC("targ");
inline constexpr OSType kLinkChapterAtomType = FourCC("chap");
// The container form: 'text' the link text, 'burl' the base URL it is taken against (optional),
// 'clik' the click point (optional, not used in the parse), 'rhrf' asks for the resolved text.
inline constexpr OSType kLinkTextAtomType = FourCC("text");
inline constexpr OSType kLinkBaseURLAtomType = FourCC("burl");
inline constexpr OSType kLinkResolvedAtomType = FourCC("href");

// Parses a link. With text (length bytes, no terminator needed): a new container with 'url ',
// 'targ' and 'chap' children (ID 1, each a C text) for the parts present. Without text, from a
// container of the form above: a new container whose 'href' child (ID 1) is the link text with
// its URL made absolute against 'burl' (when the URL is relative and a base is given), in the
// form above. kErrParam for a text that is not of the form (an unclosed "<", an unknown or
// repeated part, no URL or chapter) or a container without 'text'; *outContainer is then null.
VYStatus VYParseTextHREF(const char* text, SInt32 length, VYAtomContainer inContainer,
                         VYAtomContainer* outContainer);
