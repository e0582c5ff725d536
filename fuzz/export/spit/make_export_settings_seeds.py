#!/usr/bin/env python3
"""Writes the seeds of export_settings_fuzz into fuzz/corpus/export_settings/: settings containers
(first byte 0) and settings dictionaries as XML (first byte 1) that `vistrel export --settings-only`
writes for the standard movie exporter, and each again after a dictionary that turns the audio path,
the time scale and the save options around.

    fuzz/export/spit/make_export_settings_seeds.py build/release/tools/vistrel
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
OUT = os.path.join(ROOT, 'fuzz', 'corpus', 'export_settings')

VARIANT = """<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
\t<key>AudioMode</key><string>enbl</string>
\t<key>AudioSettings</key>
\t<dict>
\t\t<key>AudioCodecType</key><string>lpcm</string>
\t\t<key>AudioCodecTypeFlags</key><integer>14</integer>
\t\t<key>AudioSampleRate</key><real>48000.0</real>
\t\t<key>AudioSampleSize</key><integer>24</integer>
\t\t<key>AudioChannels</key><integer>2</integer>
\t</dict>
\t<key>MovieTimeScale</key><real>0.0091552734375</real>
\t<key>SaveOptions</key>
\t<dict>
\t\t<key>InternetFormat</key><real>3.0517578125e-05</real>
\t\t<key>SaveForInternet</key><false/>
\t</dict>
\t<key>Target</key><string>MooV</string>
\t<key>Type</key><string>spit</string>
\t<key>TypeIdentifier</key><string>com.brannick.vistrel.settings.export</string>
\t<key>Version</key><string>1.0</string>
\t<key>Name</key><string>Most Recent Settings</string>
</dict>
</plist>
"""


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build', 'release', 'tools', 'vistrel')
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        variant = os.path.join(tmp, 'variant.plist')
        with open(variant, 'w') as f:
            f.write(VARIANT)
        for name, extra in (('defaults', []), ('pcm_600', ['--dictionary', variant])):
            container = os.path.join(tmp, name + '.bin')
            dictionary = os.path.join(tmp, name + '.plist')
            subprocess.run([tool, 'export', '--settings-only', *extra, '--save-settings', container,
                            '--save-dictionary', dictionary], check=True)
            for kind, path, suffix in ((0, container, 'container'), (1, dictionary, 'dictionary')):
                with open(path, 'rb') as f:
                    data = f.read()
                with open(os.path.join(OUT, f'{name}_{suffix}'), 'wb') as f:
                    f.write(bytes([kind]) + data)


if __name__ == '__main__':
    main()
