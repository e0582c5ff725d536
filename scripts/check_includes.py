#!/usr/bin/env python3
"""Fails when a source file includes a header it may not include.

The host is a stack of layers: a layer includes its own headers and those of the
layers below it, never one above. Component folders include the host, the shared
utilities under common/, their own folder and the folders their family shares
(FAMILY_SHARES); the bundle includes every component's registration header; the
tool includes the host, common/ and the bundle. Tests, benchmarks and fuzz targets
may include anything.

It also fails on a retired name (RETIRED) anywhere in the sources, tests, tables,
scripts or docs: names another platform gave its constants and types, replaced by
this system's own, must not come back.

Run with no arguments from anywhere; exits 1 and names each offending line.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))

# Lowest first. A new host service (image compression manager, sound, dialogs) gets a
# row here at the height of what it calls.
HOST_LAYERS = [
    'core',        # types, status, four-char codes, byte order, fixed point, geometry, MD5, log, processor
    'dsp',         # vector routines on float arrays (multiply, scalar multiply, ramps)
    'memory',      # handles and pointer blocks
    'threads',     # threads, semaphores, mutexes, atomics, timer and deferred tasks
    'settings',    # Gestalt, debug keys, defaults, process properties, start-up
    'atoms',       # atom cursor, reader/writer, containers, metadata, sample-table objects, XML lists
    'files',       # file manager, file layer, forks, aliases, resources, MIME table
    'bedrock',     # strings and their text converter, text comparisons, numbers, collections, URLs
    'net',         # the network policy, URL transfers over libcurl on one I/O thread, host sockets
    'colour',      # colour spaces over ICC profiles, matched through Little CMS
    'components',  # component manager, dispatch, base, properties, kit
    'graphics',    # offscreen worlds, ports, regions, CopyBits, pixel formats, colour lookups
    'drawing',     # Slatework: colours, bitmap drawing contexts and images over cairo, contexts over ports
    'text',        # text encodings and conversions, scripts and their settings, scrap, theme
    'gl',          # OpenGL (the software renderer through EGL), its context interface, the display model
    'pixelbuffer', # counted pixel buffers, attachments, pools, OpenGL buffers, texture caches
    'interfaces',  # the call wrappers and records of each component type
    'midi',        # the host's MIDI components: virtual ports (and the sequencer's)
    'dialogs',     # dialogs, controls and menus without a screen, answered by a responder
    'timebase',    # time bases, callbacks, idle managers
    'visual',      # visual contexts, graphs and image queues, routed to the 'vyvc' and 'vyvu' components
    'icm',         # image compression manager: image descriptions, codec lookup, pixel-format helpers
    'sprites',     # sprite worlds: sprites composed into an offscreen through the image compression manager
    'audio',       # virtual audio devices
    'sound',       # sound descriptions, channel layouts, compression information, audio converter, decoders
    'music',       # music banks: the shared bank model and its DLS and SF2 readers
    'tween',       # tweens: values over a duration, evaluated here or by the tween components
    'movies',      # the movie toolbox
    'capture',     # video input devices: the interface, virtual cameras, the capture clock
    'graphicsimport',  # graphics importers: the generic importer, the format importers, their lookup
]

# Top folders whose sub-folders are components or units of one family. A folder may
# include its own headers and those of the folders listed for it here (prefixes).
FAMILY_SHARES = {
    'media/': [],
    'media/text/': ['media/text/common'],
    'datahandlers/': ['datahandlers/util'],
    'codecs/': ['codecs/common', 'codecs/base'],
    'codecs/h264/': ['codecs/h264'],
    'codecs/image/h26x/': ['codecs/image/h26x/core'],
    'codecs/image/': ['codecs/image/common'],
    'codecs/data/': ['codecs/image/common'],
    'audio/': ['audio/common', 'codecs/common'],
    'music/': ['music/common'],
    # The note allocator's instrument picker works on the allocator's devices and instrument lists.
    'music/noteallocator/picker/': ['music/noteallocator'],
    # The music-to-sound exporter reads the preferred device's bank file from the note allocator's tokens.
    'music/soundexport/': ['music/noteallocator'],
    'render/': [],
    'export/': ['export/engine', 'export/graphics/common', 'export/utils', 'export/formats/sound', 'export/spit'],
    # The video engine reads its sources' records and writes the MPEG-4 headers and trailers.
    'export/engine/': ['export/engine', 'export/utils', 'export/sources', 'export/mpeg4'],
    # The standard exporter hands out source records with the procedures chosen for them.
    'export/spit/': ['export/spit', 'export/engine', 'export/utils', 'export/sources'],
    # The MPEG-4 exporter hands out its own source records, as the standard exporter does.
    'export/mpeg4/': ['export/mpeg4', 'export/engine', 'export/utils', 'export/sources', 'export/spit'],
    # The classic-sound movie exporter hands out source records, as the standard exporter does, and
    # shares the standard exporter's settings and dialog routines.
    'export/classicsound/': ['export/classicsound', 'export/engine', 'export/utils', 'export/sources',
                             'export/spit'],
    # The classic sound-file exporters export sound the classic sound exporter cannot read from the
    # export sound source, which decodes it through the audio converters.
    'export/formats/sound/classic/': ['export/sources'],
    'compression/': ['compression/dialogutil'],
    'effects/': ['effects/framework'],
    # The base effect component offers the standard parameter dialog.
    'effects/base/': ['effects/dialog'],
    # The vector path units share their headers, as the H.264 library's do.
    'effects/path/': ['effects/path'],
    # The frame-reference, device-list and user-data item helpers the grabber's components share, and
    # the thread wrapper of the audio capture path.
    'SeqGrab/': ['SeqGrab/common', 'SeqGrab/threads'],
    # The audio channel reaches its devices through the audio capture contexts.
    'SeqGrab/audio/channel/': ['SeqGrab/common', 'SeqGrab/threads', 'SeqGrab/audio/context'],
    'controller/': ['controller/common', 'controller/wired/engine', 'controller/wired/events', 'controller/input',
                    'controller/editing'],
    'smil/': ['smil/timing', 'smil/util'],
    'flash/': ['flash'],
    'misc/': [],
    # The MIME updaters read the MIME preferences' record flags and extension-list rule.
    'misc/mimeupdater/': ['misc/pluginhelper'],
    # The plug-in helper opens the updaters by their type and asks their signature query.
    'misc/pluginhelper/': ['misc/mimeupdater'],
}

# Direct calls across families that the system's design names (the movie-in-movie
# handler uses the SMIL importer's media element arrays; exporters use the export
# engine's helpers; the audio preparation thread runs on the capture thread wrapper; the MP3
# sound decompressor is built on the sound component frame of its family; the video compression
# component's codec lists use the image component's legacy-codec filter; the image component's dialog,
# in a folder of its own, works on the component's instance record, and so does the audio component's,
# whose format menu uses the legacy-codec filter).
CROSS_FAMILY = {
    'media/movie': ['smil/'],
    'export/': ['export/engine', 'compression/image/legacy_codecs.h'],
    'media/sound': ['SeqGrab/threads'],
    'audio/mp3': ['audio/soundcomponents/sound_component_frame.h'],
    'compression/video': ['compression/image/legacy_codecs.h'],
    # The settings dialog works on the grabber's own record.
    'SeqGrab/grabber/dialog': ['SeqGrab/grabber/sg_internal.h'],
    # The video channel's own pane, in a folder of its own, works on the channel's record.
    'SeqGrab/video/panel': ['SeqGrab/video/sg_video_internal.h'],
    'compression/video/dialog': ['compression/video/std_video_internal.h'],
    'compression/image/dialog': ['compression/image/std_image_internal.h', 'compression/image/legacy_codecs.h'],
    'compression/audio/dialog': ['compression/audio/std_audio_internal.h', 'compression/image/legacy_codecs.h'],
    # The Flash engine's sound decompressors reuse the IMA ADPCM step tables of the sound components.
    'flash/sound': ['audio/soundcomponents/adpcm_kernels.h'],
}

# Includes that break the rules today and are being removed; each entry is
# (including folder, included folder). Keep this list shrinking.
KNOWN_EXCEPTIONS = set()

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def family_dirs():
    """Top folders that declare a component family in their CMakeLists.txt."""
    out = set()
    for name in os.listdir(ROOT):
        lists = os.path.join(ROOT, name, 'CMakeLists.txt')
        if os.path.isfile(lists):
            with open(lists, encoding='utf-8', errors='replace') as f:
                if re.search(r'^\s*vistrel_family\s*\(', f.read(), re.M):
                    out.add(name)
    return out


SOURCE_DIRS = ['host', 'common', 'bundle', 'tools'] + sorted(
    ({k.split('/')[0] for k in FAMILY_SHARES} | family_dirs()) - {'common'})
SUFFIXES = ('.h', '.hpp', '.cpp', '.c', '.inc')


def folder_of(path):
    """The unit folder of a path: host/<layer>, <family>/<unit>[/...], common/<x>, bundle, tools."""
    parts = path.split('/')
    if parts[0] in ('bundle', 'tools'):
        return parts[0]
    return '/'.join(parts[:-1])


def host_layer(path):
    parts = path.split('/')
    if parts[0] != 'host' or len(parts) < 3:
        return None
    return parts[1]


def allowed(src, inc):
    src_dir = folder_of(src)
    inc_dir = folder_of(inc)
    if inc_dir == src_dir or inc_dir.startswith(src_dir + '/'):
        return True
    layer = host_layer(src)
    if src.startswith('host/'):
        if not inc.startswith('host/'):
            return False
        inc_layer = host_layer(inc)
        if layer not in HOST_LAYERS or inc_layer not in HOST_LAYERS:
            return False
        return HOST_LAYERS.index(inc_layer) <= HOST_LAYERS.index(layer)
    if inc.startswith('host/'):
        return True
    if src.startswith('common/'):
        return inc.startswith('common/')
    if inc.startswith('common/'):
        return True
    if src_dir == 'bundle':
        return True
    if src_dir == 'tools':
        return inc.startswith('bundle/')
    for prefix, shares in FAMILY_SHARES.items():
        if src.startswith(prefix):
            if any(inc_dir == s or inc_dir.startswith(s + '/') for s in shares):
                return True
    for prefix, targets in CROSS_FAMILY.items():
        if src_dir.startswith(prefix) and any(inc.startswith(t) for t in targets):
            return True
    return False


# Names of another platform, retired for our own (host/icm/, host/sound/, host/dialogs/ hold
# the replacements): whole families by prefix, types by name.
RETIRED = re.compile(r'\b(?:kICM[A-Z]\w*|kSoundDescriptionPropertyID_\w*|kConverterPrimeMethod_\w*'
                     r'|kPanningMode_\w*|kAudioBalanceFadeType_\w*|kMPEG4Object\w*|kAudioUnitErr\w*'
                     r'|ControlRef|MenuRef|OpaqueControlRef|OpaqueMenuRef|OpaqueDialogPtr)\b')
RETIRED_SUFFIXES = SUFFIXES + ('.tbl', '.py', '.md', '.txt', '.cmake', '.sh', '.in')


def retired_names():
    """Each use of a retired name, as 'file:line: ...'; build trees and hidden folders aside."""
    found = []
    here = os.path.abspath(__file__)
    for dirpath, dirs, files in os.walk(ROOT):
        if dirpath == ROOT:
            dirs[:] = [d for d in dirs if not d.startswith(('.', 'build'))]
        for name in files:
            full = os.path.join(dirpath, name)
            if not name.endswith(RETIRED_SUFFIXES) or full == here:
                continue
            with open(full, encoding='utf-8', errors='replace') as f:
                for lineno, line in enumerate(f, 1):
                    for m in RETIRED.finditer(line):
                        found.append(f'{os.path.relpath(full, ROOT)}:{lineno}: retired name {m.group(0)}')
    return found


def main():
    bad = []
    seen_exceptions = set()
    for top in SOURCE_DIRS:
        base = os.path.join(ROOT, top)
        if not os.path.isdir(base):
            continue
        for dirpath, _, files in os.walk(base):
            for name in files:
                if not name.endswith(SUFFIXES):
                    continue
                full = os.path.join(dirpath, name)
                src = os.path.relpath(full, ROOT)
                with open(full, encoding='utf-8', errors='replace') as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        inc = m.group(1)
                        if '/' not in inc:
                            continue  # a header beside the source
                        if allowed(src, inc):
                            continue
                        key = (folder_of(src), folder_of(inc))
                        if key in KNOWN_EXCEPTIONS:
                            seen_exceptions.add(key)
                            continue
                        bad.append(f'{src}:{lineno}: may not include "{inc}"')
    for key in sorted(KNOWN_EXCEPTIONS - seen_exceptions):
        bad.append(f'scripts/check_includes.py: exception {key} no longer happens; remove it')
    retired = retired_names()
    for line in bad + retired:
        print(line)
    if bad:
        print(f'{len(bad)} include(s) break the layering (see scripts/check_includes.py)')
    if retired:
        print(f'{len(retired)} use(s) of retired names (see RETIRED in scripts/check_includes.py)')
    return 1 if bad or retired else 0


if __name__ == '__main__':
    sys.exit(main())
