#!/usr/bin/env python3
"""Prints the browser plug-in's MIME property list as python's plistlib reads it, one line a field:

    type MIME enabled=0|1 description=TEXT extensions=A|B|...
    localization NAME
    key NAME            (every other top-level key)
    error TEXT          (the file is not a property list with a dictionary at its root)

With several files, each one's lines follow a line "file PATH"."""
import plistlib
import sys

def show(path):
    try:
        with open(path, "rb") as f:
            root = plistlib.load(f)
        if not isinstance(root, dict):
            raise ValueError("root is not a dictionary")
    except Exception as e:  # the test prints what plistlib said
        print("error", e)
        return
    for mime, entry in sorted(root.get("WebPluginMIMETypes", {}).items()):
        enabled = entry["WebPluginTypeEnabled"]
        assert isinstance(enabled, bool)
        print("type %s enabled=%d description=%s extensions=%s" % (
            mime, enabled, entry["WebPluginTypeDescription"], "|".join(entry["WebPluginExtensions"])))
    if "WebPluginLocalizationName" in root:
        print("localization", root["WebPluginLocalizationName"])
    for key in sorted(root):
        if key not in ("WebPluginMIMETypes", "WebPluginLocalizationName"):
            print("key", key)

for path in sys.argv[1:]:
    if len(sys.argv) > 2:
        print("file", path)
    show(path)
