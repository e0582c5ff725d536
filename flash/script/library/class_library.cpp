#include "flash/script/library/class_library.h"

#include <memory>
#include <new>

#include "flash/player/splayer.h"
#include "flash/script/action_run.h"
#include "flash/script/zlib_stream.h"
#include "flash/swf/script_player.h"
#include "flash/swf/sparser.h"

namespace flash {

#include "flash/script/library/library_movie.inc"

void LoadClassLibrary(SPlayer* player, ScriptPlayer* library) {
    if (!player || !library || kVYLibraryMovieLength < 8) return;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kVYLibraryMovieLength]);
    if (!buffer) return;
    const long n = InflateAll(kVYLibraryMovie, kVYLibraryMovieSize, buffer.get(), kVYLibraryMovieLength);
    if (n != static_cast<long>(kVYLibraryMovieLength)) return;

    player->loadingLibrary = 1;
    library->PushDataBuf(buffer.get(), n);
    library->SetDataComplete(1);
    // Frame 0's actions run at once on the library timeline. Nothing is placed on the display
    // (the library draws nothing), so there is no display to reset afterwards; and this runs
    // while the player is being made, so the interpreter is called directly.
    if (library->data && library->gotHeader) {
        SParser p;
        p.Attach(library->data, library->startOfTags, library->dataLength);
        for (;;) {
            const int code = p.GetTag(library->dataLength);
            if (code < 0 || code == kVYTagShowFrame) break;
            if (code == 12)  // DoAction
                player->actionList.PushAction(p.data + p.position, p.data + p.tagEnd, library);
            p.position = p.tagEnd;
        }
        RunActions(*player, 0);
        player->actionList.Clear();
    }
    player->loadingLibrary = 0;
}

}  // namespace flash
