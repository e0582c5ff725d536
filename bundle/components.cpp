// The bundle's component table. Each component family declares its dispatch entry
// (and its resources, when it has any) in its own folder; this table names them all
// so the host can register the whole bundle at start-up.
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/transfer/blitter.h"
#include "datahandlers/clocks/clocks.h"
#include "datahandlers/file/scheduled_file_dh.h"
#include "datahandlers/memory/memory_data_handlers.h"
#include "datahandlers/readscheduler/sdh_data_handler.h"
#include "host/audio/audio_units.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/settings/host_init.h"
#include "host/sound/audio_decoders.h"
#include "media/generic/generic_globals.h"
#include "media/stmedia/st_properties.h"
#include "media/stmedia/stmedia_globals.h"

namespace {

// The generic media handler's strings: the language of its name (0, English) and the name.
constexpr const char* kGenericStrings[] = {"0", "Generic"};
constexpr ComponentStringListSpec kGenericStringLists[] = {{kGenericStringListID, kGenericStrings}};

}  // namespace

std::span<const ComponentRegistration> VistrelBundleComponents() {
    // Built on first use, after every component's own constant data exists.
    // clang-format off
    static const std::vector<ComponentRegistration> table = {
        // {{FourCC("type"), FourCC("subt"), FourCC("brnk"), flags, mask}, EntryPoint, "Name", "Info",
        // version},
        // Clocks. The microsecond clock comes first: clocks that leave their callbacks to
        // another open the first linear clock with callbacks.
        {{kClockComponentType, kMicrosecondClockSubType, FourCC("brnk"), 3, 0}, MicroClockComponentDispatch,
         "Microsecond Clock", "The host's microsecond counter", 0x0001001A},
        {{kClockComponentType, kTickClockSubType, FourCC("brnk"), 3, 0}, TickClockComponentDispatch, "Tick Clock",
         "The host's tick counter", 0x00010018},
        {{kClockComponentType, kSonorelClockSubType, FourCC("brnk"), 3, 0}, SonorelClockComponentDispatch,
         "Audio Device Clock", "The time of an audio device", 0x00010003},
        {{kClockComponentType, kAudioSampleClockSubType, FourCC("brnk"), 3, 0}, AudioSampleClock_ComponentDispatch,
         "Audio Sample Clock", "The time of the samples an audio stream has played", 0x00010003},
        {{kClockComponentType, kCodecClockSubType, FourCC("brnk"), 2, 0}, CodecClockComponentDispatch, "Codec Clock",
         "A clock set by its owner", 0x00010013},
        // File data handlers; the file-URL handler comes before the data-URL one, so the
        // default 'url ' handler is the one for files.
        {{FourCC("dhlr"), FourCC("alis"), FourCC("brnk"), 0, 0}, ScheduledKFSDataHComponentDispatch,
         "Scheduled File Data Handler", "Reads and writes local files named by aliases", kScheduledKFSDataHVersion},
        {{FourCC("dhlr"), FourCC("url "), FourCC("brnk"), 0, 0}, ScheduledKFSDataHComponentDispatch,
         "Scheduled File URL Data Handler", "Reads and writes local files named by file URLs",
         kScheduledKFSDataHVersion},
        // Data handlers that serve data held in memory.
        {{FourCC("dhlr"), FourCC("hndl"), FourCC("brnk"), 0, 0}, HandleDataHandlerComponentDispatch,
         "Handle Data Handler", "Serves movie data held in a handle", kHandleDataHandlerVersion},
        {{FourCC("dhlr"), FourCC("url "), FourCC("brnk"), 0, 0}, HandleDataHandlerComponentDispatch,
         "Data URL Data Handler", "Serves the bytes of \"data:\" URLs", kHandleDataHandlerVersion},
        {{FourCC("dhlr"), FourCC("rsrc"), FourCC("brnk"), 0, 0}, ResourceDataHandlerComponentDispatch,
         "Resource Data Handler", "Serves one resource of a resource file", kResourceDataHandlerVersion},
        {{FourCC("dhlr"), FourCC("ptr "), FourCC("brnk"), 0, 0}, PointerDataHandlerComponentDispatch,
         "Pointer Data Handler", "Serves movie data at a pointer", kPointerDataHandlerVersion},
        {{FourCC("dhlr"), FourCC("null"), FourCC("brnk"), 0, 0}, PointerDataHandlerComponentDispatch,
         "Null Data Handler", "Serves no data", kPointerDataHandlerVersion},
        // The second file handler comes after the first, so finding a handler for a file
        // picks the cached one; a client that wants reads through the read-scheduler
        // thread asks for the next one.
        {{FourCC("dhlr"), FourCC("alis"), FourCC("brnk"), 0, 0}, SDH_ComponentDispatch,
         "Read Scheduler File Data Handler", "Reads local files named by aliases through the read scheduler",
         kSDHVersion},
        {{FourCC("dhlr"), FourCC("url "), FourCC("brnk"), 0, 0}, SDH_ComponentDispatch,
         "Read Scheduler File Data Handler", "Reads local files named by file URLs through the read scheduler",
         kSDHVersion},
        // Transfer codecs.
        {{FourCC("imdc"), kBlitterCodecSubType, FourCC("brnk"), 0, 0}, Blit_CDComponentDispatch, "Blitter",
         "Copies raw frames of a pixel format to the destination, by mask, over a background or painted",
         kBlitterCodecVersion},
        {{FourCC("mhlr"), FourCC("mhlr"), FourCC("brnk"), 0, 0}, STMediaComponentDispatch,
         "Sample Table Media Handler", "Base of the sample-based media handlers", kSTMediaVersion, {},
         STMediaStringLists()},
        {{FourCC("mhlr"), FourCC("gnrc"), FourCC("brnk"), 0, 0}, GenericComponentDispatch,
         "Generic Media Handler", "Base of the media handlers without a sample table of their own", kGenericVersion,
         {}, kGenericStringLists},
    };
    // clang-format on
    return table;
}

OSErr VistrelRegisterBundleComponents() {
    for (const ComponentRegistration& registration : VistrelBundleComponents()) {
        OSErr err = noErr;
        if (!RegisterComponentWithEntry(registration, &err)) return err;
    }
    return noErr;
}

OSErr VistrelInitialize() {
    // The host's own audio decoders and audio units come first, so the bundle finds them by type.
    if (OSErr err = VYRegisterHostAudioDecoders()) return err;
    if (OSErr err = VYRegisterHostAudioUnits()) return err;
    return VYHostInitialize(VistrelRegisterBundleComponents);
}
