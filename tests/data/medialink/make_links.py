#!/usr/bin/env python3
"""Makes the media-link fixtures: a small movie (clip.mov, by Debian's ffmpeg) with ffprobe's
report of its streams and packets, and link files naming it, written byte for byte.
Run from anywhere: ./make_links.py"""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
os.chdir(HERE)

FF = ['ffmpeg', '-v', 'error', '-y', '-nostdin']
EXACT = ['-map_metadata', '-1', '-fflags', '+bitexact', '-flags:v', '+bitexact', '-flags:a', '+bitexact']
subprocess.run(FF + ['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10:duration=0.5',
                     '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=8000:duration=0.5'] + EXACT +
               ['-c:v', 'libx264', '-threads', '1', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-bf', '0',
                '-c:a', 'pcm_s16be', '-shortest', 'clip.mov'], check=True)
PACKETS = 'packet=stream_index,pts,dts,duration,size,flags,data_hash'
STREAMS = 'stream=index,codec_type,codec_tag_string,width,height,sample_rate,channels,nb_frames'
with open('clip.packets.json', 'w') as out:
    subprocess.run(['ffprobe', '-v', 'error', '-ignore_editlist', '1', '-show_data_hash', 'md5',
                    '-show_entries', PACKETS + ':' + STREAMS, '-of', 'json', 'clip.mov'], stdout=out, check=True)

HEAD = '<?xml version="1.0"?>\r\n<?vistrel type="application/x-vistrel-media-link"?>\r\n\r\n'


def embed(*attributes, tag='embed'):
    return '<' + tag + ''.join('\r\n\t%s="%s"' % a for a in attributes) + '\r\n\t/>'


LINKS = {
    # Every attribute the importer reads, once.
    'every_attribute.vyl': HEAD + embed(
        ('autoplay', 'true'), ('controller', 'false'), ('fullscreen', 'double'), ('href', '#top'),
        ('kioskmode', 'true'), ('loop', 'palindrome'), ('movieid', '42'), ('moviename', 'clip'),
        ('playeveryframe', 'true'), ('vynext', '#after'), ('quitwhendone', 'true'), ('src', 'clip.mov'),
        ('type', 'video/vistrel'), ('volume', '50'), ('cache', 'FALSE')),
    # Repeated attributes: several href, next and plug items, the first src only, the last type.
    'repeated.vyl': HEAD + embed(
        ('src', 'clip.mov'), ('href', '#one'), ('href', '#two'), ('vynext', '#n1'), ('vynext2', '#n2'),
        ('movieid', '1'), ('movieid', '2'), ('src', 'elsewhere.mov'), ('type', 'a/b'), ('type', 'c/d'),
        ('loop', 'true'), ('loop', 'false'), ('fullscreen', 'half'), ('fullscreen', 'normal')),
    # An embed that is not the root, then a second one, never read.
    'nested.vyl': HEAD + '<page>\r\n<p>text</p>\r\n' + embed(('src', 'clip.mov'), ('moviename', 'inner')) +
    '\r\n' + embed(('src', 'elsewhere.mov'), ('moviename', 'second')) + '\r\n</page>',
    # Values with entity references, decoded by the parser.
    'entities.vyl': HEAD + embed(('src', 'clip.mov'),
                                 ('moviename', 'a &amp; b &lt;c&gt; &quot;q&quot; &apos;s')),
    # A src whose ".." climbs out of the link's folder.
    'climbing.vyl': HEAD + embed(('src', '../movies/pcm.mov')),
    # No embed at all, and an XML error before the embed.
    'no_embed.vyl': HEAD + '<page><p>nothing</p></page>',
    'broken.vyl': HEAD + '<page <embed src="clip.mov"/>',
}
for name, text in LINKS.items():
    with open(name, 'wb') as out:
        out.write(text.encode('latin-1'))
