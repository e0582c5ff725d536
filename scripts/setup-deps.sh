#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (ffmpeg is the tests'
# reference tool, x264 makes the H.264 fixtures, libavfilter runs the effects benchmark's filter graphs, libjpeg-turbo is the JPEG tests' and
# benchmark's reference, with its cjpeg for the JPEG fixtures; libmpg123 decodes MPEG audio under
# the host's decoder kit, with mpg123 and lame for the MP3 tests and benchmark; libopencore-amrnb
# is the host's AMR narrowband encoder, and its tests call it beside the converter; libcrypto gives
# the MD5 digests; libyuv is the '2vuy' kernels' reference in their tests and benchmark; sox is
# the ADPCM decoders' reference and makes some of their fixtures; giflib (with its gif2rgb for the whole-command
# benchmark), ImageMagick and libpng are the GIF and PNG references (ImageMagick also makes their fixtures), with the GIF
# test suite's files and pictures from gdk-pixbuf-tests, pngcheck checks the PNG compressor's files; libtiff's tools and python3 make and
# check the TIFF fixtures with ImageMagick, and libtiff is the TIFF benchmarks' reference; exiftool reads back the TIFF
# compressor's Exif and GPS fields; OpenJPEG is the JPEG 2000 codecs' coding kit, and its opj_compress and
# opj_decompress make and check the JPEG 2000 fixtures; netpbm's ppmtopict and macptopbm make a picture fixture and
# read back the paint compressor's pages; Mesa's software OpenGL through EGL (libegl-dev, libgl-dev,
# libgl1-mesa-dri, libegl-mesa0) draws the visual contexts without a screen; Little CMS (liblcms2-dev) matches colour
# spaces, and its transicc checks the matching, with real RGB profiles from icc-profiles-free for the colour-profile
# effect's profile folder; nlohmann-json writes the probe's JSON; Xlib and its shared-memory
# extension (libx11-dev, libxext-dev) show the host's windows on an X display, and the window tests run them on Xvfb,
# read the server back with xwd (x11-apps) and xwininfo (x11-utils) and act as the person with xdotool; libasound2-dev
# is ALSA, the system devices' sound output, whose file and null plugins (in libasound2) take what the tests play;
# ICU (libicu-dev) gives the text converter its script encodings' tables and the text utilities their character
# classes, with iconv from the C library and ICU's uconv (icu-devtools) as the text tests' references; the host's fonts
# are the DejaVu faces (fonts-dejavu-core, and fonts-dejavu-extra for the oblique and italic ones) and Droid Sans
# Fallback (fonts-droid-fallback), found by fontconfig (libfontconfig-dev), read and rendered by FreeType
# (libfreetype-dev) and shaped by HarfBuzz (libharfbuzz-dev), whose hb-shape and hb-view (libharfbuzz-bin) make the
# font tests' references; Slatework's drawing contexts are cairo's (libcairo2-dev), rsvg-convert (librsvg2-bin) the vector path tool's reference; xmllint (libxml2-utils) checks the
# hand-written SMIL presentations; AtomicParsley and mediainfo read the MPEG-4 exporter's files; FluidSynth (libfluidsynth-dev)
# is the voice engine of the host's DLS music synthesizer, fluid-soundfont-gm its built-in bank (FluidR3_GM.sf2), and the
# fluidsynth player, python3-mido (its MIDI input files, and the General MIDI device's expected bytes) and timidity the synthesizer's references, alsa-utils (arecord, the peer of the ALSA capture tests and benchmark; aseqdump, for developers with a sequencer), gigtools (sf2dump, dlsdump)
# the bank readers' reference; libgsf-bin's gsf writes the compound-file fixtures, python3-olefile (under Debian's own
# python3) reads them back as the FlashPix reader's reference, and libgsf-1-dev is its benchmark's peer; lld links the three trees and
# ccache is used when present; libcurl (libcurl4-openssl-dev) carries the host's URL transfers, curl is their benchmark's peer;
# python3-yaswfp reads back every SWF the Flash fixture kit writes, python3-fonttools turns DejaVu Sans into its DefineFont2 glyphs; midicsv is the second reader the Standard MIDI
# fixture script checks mido against, and reads every exported MIDI file; libportsmf-dev (PortSMF) writes the MIDI
# export benchmark's peer files); libv4l-dev gives the V4L2 cameras' format converter (libv4lconvert; v4l-utils' v4l2-ctl
# is worth having for a developer with a camera, no test needs it).
# As root it installs what is missing; otherwise it names what is missing and stops.
set -euo pipefail
packages=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libexpat1-dev zlib1g-dev clang libclang-rt-14-dev lld ffmpeg x264 ccache atomicparsley mediainfo
          libavcodec-dev libavutil-dev libswscale-dev libavfilter-dev libsamplerate0-dev libsoundtouch-dev
          libjpeg62-turbo-dev libturbojpeg0-dev libjpeg-turbo-progs
          libmpg123-dev mpg123 lame libopencore-amrnb-dev libssl-dev libyuv-dev sox libgif-dev giflib-tools imagemagick gdk-pixbuf-tests libpng-dev pngcheck
          libtiff-tools libtiff-dev python3 libimage-exiftool-perl libopenjp2-7-dev libopenjp2-tools netpbm
          libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0 liblcms2-dev liblcms2-utils icc-profiles-free nlohmann-json3-dev
          librsvg2-bin libx11-dev libxext-dev xvfb x11-apps x11-utils xdotool libasound2-dev
          libicu-dev icu-devtools libfreetype-dev libfontconfig-dev libharfbuzz-dev libharfbuzz-bin libcairo2-dev
          fonts-dejavu-core fonts-dejavu-extra fonts-droid-fallback libxml2-utils
          libcurl4-openssl-dev curl libfluidsynth-dev fluidsynth fluid-soundfont-gm python3-mido timidity gigtools alsa-utils
          python3-yaswfp python3-fonttools libgsf-bin libgsf-1-dev python3-olefile midicsv libportsmf-dev libv4l-dev)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
