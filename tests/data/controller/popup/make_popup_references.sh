#!/bin/sh
# The sound pop-up as it should look, composed by ImageMagick from the controller's own artwork
# (controller/resources/volume_slider.ppm, 16 x 60, and volume_thumb.ppm, 12 x 8): the thumb centred
# (x 2) with its top at 8 / 2 + 48 - 48 x volume / max - 2.
#   slider_123.png   volume 123 of 256: top 27
#   slider_768.png   volume 768 of 768 (shift): top 2, and the tick marks at heights 20 and 40 on both edges
set -e
cd "$(dirname "$0")"
ART=../../../../controller/resources
convert "$ART/volume_slider.ppm" "$ART/volume_thumb.ppm" -geometry +2+27 -composite PNG24:slider_123.png
convert "$ART/volume_slider.ppm" -fill black -draw "point 0,20 point 15,20 point 0,40 point 15,40" \
    "$ART/volume_thumb.ppm" -geometry +2+2 -composite PNG24:slider_768.png
convert -version | head -1 > imagemagick.version
