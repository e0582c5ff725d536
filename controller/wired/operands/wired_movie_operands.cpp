// Movie, track and panorama operands: the state of the target movie and its controller, the
// chapters of this controller, the movie's user data as text or as a parameter list, the state of
// a track and of its media handler. The panorama library is not part of this host.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "controller/common/std_bar.h"
#include "controller/wired/operands/wired_operands.h"
#include "host/atoms/xml_list.h"
#include "host/bedrock/bkstring.h"
#include "host/bedrock/text_utils.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/panorama_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace wired_operands {

namespace {

// Bounds the list NamedTypes builds: once it holds this many distinct types, the rest of the name
// list is left unread.
constexpr size_t kMostUserDataTypes = 64;
// The top byte of a user data type whose items hold text. NamedTypes puts it in front of the three
// characters of a name, and UserDataText skips any type that starts with another byte.
constexpr UInt8 kUserDataTextMark = 0xA9;
// The value is -32766, the low 16 bits of a status read as signed. TrackOperand compares a
// narrowed error with it, so a handler's refusal counts whether or not the upper half of the
// status survived.
constexpr VYStatus kBadSelectorAsShort = static_cast<SInt16>(0x8002);
// The panorama services and the view parameters the operands read.
constexpr OSType kPanoramaServicesType = FourCC("vyvr");
constexpr UInt32 kViewParameterFlag = 512;       // a Boolean, read through its 4-byte answer
constexpr UInt32 kViewParameterTwoFloats = 260;  // two floats
constexpr UInt32 kAnyViewState = 0;              // the count of every view state

// Runs a controller action on the target movie: its movie track's procedure, this controller's
// own dispatcher for its own movie, else the target's controller.
void RouteAction(StdPlayerInstance* r, const WiredOperandFrame* frame, SInt16 action, void* param) {
    // The procedure comes first and is used even when the target is this controller's own movie.
    // Its handled answer is dropped. When none of the three routes applies, param stays as the
    // caller set it, so callers must preset their answer.
    if (frame->doActions) {
        Boolean handled = false;
        frame->doActions(frame->doActionsRefCon, action, param, &handled);
    } else if (frame->targetMovie == r->movie) {
        internalDoAction(r, action, param);
    } else if (frame->controller) {
        MCDoAction(frame->controller, action, param);
    }
}

// Sends an action to the target movie's own controller.
void SendToController(const WiredOperandFrame* frame, SInt16 action, void* param) {
    // Unlike RouteAction, this tries neither the procedure nor this controller's dispatcher.
    // Without a controller the param keeps its preset value, which gives operands 1035 and 1037
    // the value 0 and operand 1036 an empty text.
    if (frame->controller) MCDoAction(frame->controller, action, param);
}

// Copies up to the first NUL or to the handle's size, whichever comes first, so the text needs no
// terminator. A null handle gives an empty text. The handle still belongs to the caller.
std::string HandleText(Handle h) {
    if (!h) return {};
    const Size size = GetHandleSize(h);
    size_t len = 0;
    while (static_cast<Size>(len) < size && (*h)[len])
        ++len;
    return std::string(*h, len);
}

// The 0xA9 user data types the name list names ("vy-userdata-" and three characters), in order,
// without repeats, at most 64.
std::vector<OSType> NamedTypes(const std::string& list) {
    // A Pascal string: the leading \x0c is the length 12, and must stay equal to head[0] below for
    // EqualString to match.
    static const unsigned char kPrefix[] = "\x0cvy-userdata-";
    std::vector<OSType> types;
    size_t k = 0;
    const auto separator = [](char ch) { return ch == ',' || ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
    while (k < list.size() && types.size() < kMostUserDataTypes) {
        while (k < list.size() && separator(list[k]))
            ++k;
        size_t e = k;
        while (e < list.size() && list[e] != ' ' && list[e] != ',')
            ++e;
        // 15 is the 12-character prefix plus three characters. A token of any other length is
        // dropped without an error.
        if (e - k == 15) {
            Str255 head;
            head[0] = 12;
            std::memcpy(head + 1, list.data() + k, 12);
            // Both flags are false, so the prefix matches without regard to case or diacritical
            // marks. The three characters after it are taken exactly as written.
            if (EqualString(head, kPrefix, false, false)) {
                // "vy-userdata-nam" becomes 0xA96E616D. The casts to UInt8 keep a character above
                // 0x7F from sign-extending into the bytes to its left.
                const OSType t = static_cast<OSType>(kUserDataTextMark) << 24 |
                                 static_cast<OSType>(static_cast<UInt8>(list[k + 12])) << 16 |
                                 static_cast<OSType>(static_cast<UInt8>(list[k + 13])) << 8 |
                                 static_cast<UInt8>(list[k + 14]);
                // Dropping repeats matters to both users of the list: the single-text form demands
                // exactly one entry, and the XML form would otherwise write the same element
                // twice.
                if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
            }
        }
        k = e;
    }
    return types;
}

// The text of the first item of a type: its language-0 entry, else its first entry (files
// written elsewhere give their text a language code such as 'und'), or empty text when there is
// none.
VYStatus ItemText(UserData ud, OSType type, std::string* out) {
    // Cleared before anything can fail, so the caller never sees text left over from an earlier
    // item.
    out->clear();
    Handle h = NewHandle(0);
    if (!h) return MemErrorOr(kErrMemFull);
    VYStatus err = GetUserDataText(ud, h, type, 1, 0);
    if (err == kErrNone) {
        out->assign(*h, static_cast<size_t>(GetHandleSize(h)));
    } else if (err == kErrUserDataItemNotFound && GetUserData(ud, h, type, 1) == kErrNone) {
        // [u16 length][u16 language][length bytes], the first entry, checked against the item.
        const Size size = GetHandleSize(h);
        const auto* p = reinterpret_cast<const UInt8*>(*h);
        // The stored length must fit behind the 4-byte header. In a 10-byte item a length of 6
        // gives the six bytes from offset 4, while a length of 7 would read past the handle, so
        // the text stays empty.
        if (size >= 4 && LoadBE16(p) <= size - 4) out->assign(reinterpret_cast<const char*>(p + 4), LoadBE16(p));
        // The item exists, so even one that failed the length check counts as success with empty
        // text.
        err = kErrNone;
    }
    DisposeHandle(h);
    // A missing item is no error to the callers, which get empty text. Any other failure is passed
    // on.
    return err == kErrUserDataItemNotFound ? kErrNone : err;
}

// Operand 1043: the movie's user data as one text, or as a parameter list written as XML.
VYStatus UserDataText(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, Movie m, Handle* text) {
    std::string names;
    SInt32 flags = 0;
    // Both parameters are read before the flags are looked at, so a bad one is reported whichever
    // form is asked for.
    if (VYStatus err = Text(r, c, op, 1, &names)) return err;
    if (VYStatus err = Long(r, c, op, 2, &flags)) return err;
    // With neither of the two low bits set the answer is an empty text, and the movie is not asked
    // for its user data.
    if (!(flags & 3)) return GiveText(std::string(), text);
    const std::vector<OSType> named = NamedTypes(names);
    // Bit 0 wins over bit 1: flags 1 and 3 both give the plain text of one item, and flags 2 gives
    // the XML list.
    if (flags & 1) {
        if (named.size() != 1) return kErrParam;
        UserData ud = GetMovieUserData(m);
        if (!ud) return kErrUserDataItemNotFound;
        std::string s;
        if (VYStatus err = ItemText(ud, named[0], &s)) return err;
        return GiveText(s, text);
    }
    UserData ud = GetMovieUserData(m);
    if (!ud) return kErrUserDataItemNotFound;
    std::vector<OSType> types = named;
    // No usable name means every type the movie has. This covers an empty name list and one in
    // which no token passed NamedTypes. The walk starts from 0 and ends when 0 comes back.
    if (types.empty())
        for (OSType t = GetNextUserDataType(ud, 0); t != 0; t = GetNextUserDataType(ud, t))
            types.push_back(t);
    VYListRef list = nullptr;
    VYListElementRef root = nullptr, element = nullptr;
    // Nothing is owned yet if this fails, so it may return at once. From here on errors are kept
    // in err and leave through the disposal calls below.
    if (VYStatus err = VYListNew(&list, 0, 0, &root)) return err;
    // One element reference serves the whole loop, and each insertion points it at the new
    // element. If making it fails, the loop stops before its first insertion.
    VYStatus err = VYListElementRefNew(list, &element, 0);
    UInt32 count = 0;
    for (OSType t : types) {
        if (err) break;
        // The walk above also yields types that hold no text, and a named type may be absent from
        // this movie. Neither gets an element.
        if ((t >> 24) != kUserDataTextMark || CountUserDataType(ud, t) < 1) continue;
        std::string s;
        if ((err = ItemText(ud, t, &s))) break;
        // Turns the type back into its name, the reverse of NamedTypes: 0xA96E616D gives
        // "vy-userdata-nam". The 12 prefix characters fill indexes 0 to 11, the low three bytes of
        // the type go to 12 to 14, and the NUL takes the last place.
        char name[16] = "vy-userdata-";
        name[12] = static_cast<char>(t >> 16);
        name[13] = static_cast<char>(t >> 8);
        name[14] = static_cast<char>(t);
        name[15] = 0;
        // Positions count from 1, so count + 1 appends after the elements already written and
        // keeps the order of types.
        if ((err = VYListInsertNewElement(root, name, count + 1, element))) break;
        // The size includes the terminating NUL of the "str " value.
        if ((err = VYListSetElementDataAs(element, FourCC("str "), s.c_str(), static_cast<UInt32>(s.size() + 1))))
            break;
        // Raised only after both the insertion and the data succeeded, since it is also the last
        // element number given to the XML writer.
        ++count;
    }
    Handle xml = nullptr;
    if (!err) {
        // The handle is made even when no element was written. In that case it stays at size 0 and
        // is still a successful answer, because a range from 1 to 0 is never passed to the writer.
        xml = NewHandle(0);
        if (!xml) err = MemErrorOr(kErrMemFull);
        else if (count) err = VYListWriteToXML(root, 1, count, xml);
    }
    // Success and failure both pass here. The XML is in its own handle by now, so the list is no
    // longer needed, and the references go before the list they came from.
    VYListElementRefDispose(element);
    VYListElementRefDispose(root);
    VYListDispose(list);
    if (err) {
        DisposeHandle(xml);
        return err;
    }
    // The handle passes to the caller. When the caller wants no text it is disposed of here.
    if (text) *text = xml;
    else DisposeHandle(xml);
    return kErrNone;
}

}  // namespace

VYStatus MovieOperand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code,
                      const WiredOperandFrame* frame, float* value, SInt32, Handle* text) {
    // The caller presets *value to 0, and several cases rely on that by returning success without
    // writing it. Text operands leave *value alone and answer through *text.
    Movie m = frame->targetMovie;
    switch (code) {
        case 1024: *value = GetMovieVolume(m); return kErrNone;
        // The rate is a 16.16 fixed-point number: 0x00010000 is 1.0 and 0x00008000 is 0.5.
        case 1025: *value = static_cast<float>(Fix2X(GetMovieRate(m))); return kErrNone;
        case 1026:
        case 1027: {
            // Zeroed because RouteAction may find nobody to ask, and the operand then reads as 0.
            // Only the first byte is used.
            UInt8 answer[4] = {0, 0, 0, 0};
            RouteAction(r, frame, code == 1026 ? kMCActionGetLooping : kMCActionGetLoopIsPalindrome, answer);
            *value = answer[0];
            return kErrNone;
        }
        case 1028: *value = static_cast<float>(GetMovieTime(m, nullptr)); return kErrNone;
        case 1029: *value = static_cast<float>(GetMovieDuration(m)); return kErrNone;
        case 1030: *value = static_cast<float>(GetMovieTimeScale(m)); return kErrNone;
        case 1031:
        case 1032: {
            Rect box{};
            GetMovieBox(m, &box);
            *value = code == 1031 ? box.right - box.left : box.bottom - box.top;
            return kErrNone;
        }
        case 1033: *value = static_cast<float>(GetMovieLoadState(m)); return kErrNone;
        case 1034: *value = static_cast<float>(GetMovieTrackCount(m)); return kErrNone;
        case 1035: {
            Boolean active = false;
            SendToController(frame, kMCActionGetMovieActive, &active);
            *value = active ? 1.0f : 0.0f;
            return kErrNone;
        }
        case 1036: {
            // Starts as an empty Pascal string, so a target without a controller gives an empty
            // name. name[0] is the length and the characters start at name[1].
            Str255 name{};
            SendToController(frame, kMCActionGetMovieName, name);
            return GiveText(std::string(reinterpret_cast<const char*>(name + 1), name[0]), text);
        }
        case 1037: {
            SInt32 id = 0;
            SendToController(frame, kMCActionGetMovieID, &id);
            *value = static_cast<float>(id);
            return kErrNone;
        }
        // Chapter operands 1038 to 1042 read this controller's own chapter list through r, not
        // that of the frame's target movie.
        case 1038: *value = r->chapterCount; return kErrNone;
        case 1039: *value = r->chapterCount > 0 ? getCurrentChapterNumber(r) : 0; return kErrNone;
        case 1040:
        case 1041: {
            SInt16 chapter = 0;
            // The chapter number is fetched before the count is tested, so a bad parameter is
            // reported even for a movie without chapters.
            if (code == 1041) {
                if (VYStatus err = Short(r, c, op, 1, &chapter)) return err;
            }
            if (r->chapterCount <= 0) return code == 1041 ? GiveText(std::string(), text) : kErrNone;
            if (code == 1040) chapter = getCurrentChapterNumber(r);
            Str255 name{};
            if (VYStatus err = getChapterName(r, name, chapter)) return err;
            return GiveText(std::string(reinterpret_cast<const char*>(name + 1), name[0]), text);
        }
        case 1042: {
            std::string name;
            if (VYStatus err = Text(r, c, op, 1, &name)) return err;
            // Without chapters the value stays at its preset 0, and no string has to be made for
            // the lookup.
            if (r->chapterCount <= 0) return kErrNone;
            BKStringRef s = BKStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(name.data()),
                                                    static_cast<BKIndex>(name.size()), kBKStringEncodingUTF8, false);
            if (!s) return kErrMemFull;
            *value = chapterNameToIndex(r, s);
            // The string was created here, so it is released here, once the lookup has its index.
            BKRelease(s);
            return kErrNone;
        }
        case 1043:
            return UserDataText(r, c, op, m, text);
        case 1044:
        case 1045: {
            // Operand 1044 needs only the flags and passes no text handle. Operand 1045 passes an
            // empty handle for the action to fill.
            MCStatusStringOut out{0, code == 1045 ? NewHandle(0) : nullptr};
            if (code == 1045 && !out.text) return MemErrorOr(kErrMemFull);
            RouteAction(r, frame, kMCActionGetStatusString, &out);
            if (code == 1044) {
                *value = out.flags;
                return kErrNone;
            }
            // The text is copied out before its handle goes. GiveText then makes the caller a new
            // handle that is certain to end in a NUL.
            const std::string s = HandleText(out.text);
            DisposeHandle(out.text);
            return GiveText(s, text);
        }
        default:
            return kErrNone;
    }
}

VYStatus TrackOperand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code,
                      const WiredOperandFrame* frame, float* value, SInt32, Handle* text) {
    Track t = nullptr;
    // The track is resolved before the code is looked at, so an operand whose track can't be found
    // fails with the same status for each track code.
    if (VYStatus err = OperandTrack(r, c, op, frame, &t)) return err;
    // May be null. Each use below tests it, and without a handler the operand reads as 0 with
    // success.
    ComponentInstance h = GetMediaHandler(GetTrackMedia(t));
    switch (code) {
        case 2048: *value = GetTrackVolume(t); return kErrNone;
        case 2049: {
            SInt16 balance = 0;
            if (h) MediaGetSoundBalance(h, &balance);
            *value = balance;
            return kErrNone;
        }
        case 2050: *value = GetTrackEnabled(t) ? 1.0f : 0.0f; return kErrNone;
        case 2051: *value = GetTrackLayer(t); return kErrNone;
        case 2052:
        case 2053: {
            // Both dimensions come from one call as 16.16 fixed-point numbers: 0x01400000 is 320.
            Fixed w = 0, hgt = 0;
            GetTrackDimensions(t, &w, &hgt);
            *value = static_cast<float>(Fix2X(code == 2052 ? w : hgt));
            return kErrNone;
        }
        case 2054: *value = static_cast<float>(GetTrackDuration(t)); return kErrNone;
        case 2055: {
            std::string name;
            Handle item = NewHandle(0);
            if (!item) return MemErrorOr(kErrMemFull);
            // The first 'name' item of the track's user data is taken at its full size, with no
            // terminator expected. A track without one gives an empty text, not an error.
            if (GetUserData(GetTrackUserData(t), item, FourCC("name"), 1) == kErrNone)
                name.assign(*item, static_cast<size_t>(GetHandleSize(item)));
            DisposeHandle(item);
            return GiveText(name, text);
        }
        case 2056: *value = static_cast<float>(GetTrackID(t)); return kErrNone;
        case 2057: {
            // The answer is four big-endian bytes read as a signed number: 00 00 01 02 is 258 and
            // FF FF FF FF is -1. The zeros stand when there is no handler to ask.
            UInt8 info[4] = {0, 0, 0, 0};
            Size size = 4;
            const VYStatus err = h ? MediaGetPublicInfo(h, FourCC("idfq"), info, &size) : kErrNone;
            // A handler that doesn't know the request is treated like one with nothing to report:
            // value 0 and success. The second test catches the same refusal when only the low 16
            // bits of the status match.
            if (err == kErrBadComponentSelector || static_cast<SInt16>(err) == kBadSelectorAsShort) return kErrNone;
            if (err) return err;
            *value = static_cast<float>(static_cast<SInt32>(LoadBE32(info)));
            return kErrNone;
        }
        case 2058:
        case 2059: {
            SInt16 bass = 0, treble = 0;
            // One call returns both settings, and the code picks one of them. A failure is still
            // returned as the status beside the value.
            const VYStatus err = h ? MediaGetSoundBassAndTreble(h, &bass, &treble) : kErrNone;
            *value = code == 2058 ? bass : treble;
            return err;
        }
        default:
            return kErrNone;
    }
}

VYStatus PanoramaOperand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code,
                         const WiredOperandFrame* frame, float* value) {
    // Tested before anything else, so without a panorama these operands read as 0 and need neither
    // a track nor the services component.
    if (!r->vrPresent) return kErrNone;
    Track t = nullptr;
    if (VYStatus err = OperandTrack(r, c, op, frame, &t)) return err;
    // The view is asked of the panorama services for the track and the controller showing it:
    // the sender's, else the one the target movie was reached through, else this one.
    ComponentInstance controller = frame->source.controller ? frame->source.controller
                                   : frame->controller      ? frame->controller
                                                            : r->target;
    // Only the type is given, so the first component found of that type is used, whatever its
    // subtype and maker.
    ComponentDescription look{kPanoramaServicesType, 0, 0, 0, 0};
    Component comp = FindNextComponent(nullptr, &look);
    if (!comp) return kErrCantFindHandler;
    ComponentInstance services = nullptr;
    if (OpenAComponent(comp, &services) != kErrNone || !services) return kErrCantOpenHandler;
    // Closes the services on every return below, including the early ones for errors. It must be
    // declared before vr is fetched, and vr may be used only while it is in scope.
    struct Closer {
        ComponentInstance ci;
        ~Closer() { CloseComponent(ci); }
    } closer{services};
    ComponentInstance vr = nullptr;
    VYStatus err = VYVRGetVYVRInstance(services, t, controller, &vr);
    if (err) return err;
    if (!vr) return kErrCantFindHandler;
    float f = 0.0f;
    switch (code) {
        case 4096:
        case 4097:
        case 4098:
            err = code == 4096 ? VYVRGetPanAngle(vr, &f) : code == 4097 ? VYVRGetTiltAngle(vr, &f)
                                                                         : VYVRGetFieldOfView(vr, &f);
            // Stored only on success, so a failing call leaves the caller's 0 in place.
            if (!err) *value = f;
            return err;
        case 4099: {
            UInt32 node = 0;
            if ((err = VYVRGetCurrentNodeID(vr, &node))) return err;
            *value = static_cast<float>(node);
            return kErrNone;
        }
        case 4100: {
            // Zeroed and four bytes wide, as the service may write more than the one byte that is
            // read.
            UInt8 answer[4] = {0, 0, 0, 0};
            if ((err = VYVRGetViewParameter(vr, kViewParameterFlag, answer))) return err;
            *value = answer[0];
            return kErrNone;
        }
        case 4101:
        case 4102: {
            // Both floats arrive together. The code selects one: 4101 is index 0 and 4102 is index
            // 1.
            float pair[2] = {0.0f, 0.0f};
            if ((err = VYVRGetViewParameter(vr, kViewParameterTwoFloats, pair))) return err;
            *value = pair[code - 4101];
            return kErrNone;
        }
        case 4103: {
            UInt16 count = 0;
            if ((err = VYVRGetViewStateCount(vr, kAnyViewState, &count))) return err;
            *value = count;
            return kErrNone;
        }
        case 4104: {
            SInt32 kind = 0;
            // An error here returns with the services already open, and the closer above takes
            // care of them.
            if ((err = Long(r, c, op, 1, &kind))) return err;
            UInt16 state = 0;
            if ((err = VYVRGetViewState(vr, static_cast<UInt32>(kind), &state))) return err;
            *value = state;
            return kErrNone;
        }
        default:
            return kErrNone;
    }
}

}  // namespace wired_operands
