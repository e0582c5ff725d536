#!/bin/sh
# The effects' source frames, made by ffmpeg: testsrc2 and mandelbrot at an even and an odd size, and an
# ARGB frame whose alpha varies across it (geq), as PNG stills; the same frames as 'raw ' 32-bit movies
# (argb) and 16-bit movies (rgb555be), three frames each; and an 8-bit grey PNG ramp (a travelling matte).
# At 320 x 240, where transitions move in larger whole steps, the two stills only.
# frames.md5 lists each still's ARGB MD5 as ffmpeg reads it. The expected outputs are made by ffmpeg at
# test time from these frames.
set -e
cd "$(dirname "$0")"
# testsrc2 draws only even sizes: the odd size is cut from the next even one.
for size in 160x120 161x121; do
  w=${size%x*}; h=${size#*x}
  src="testsrc2=s=$(( (w + 1) / 2 * 2 ))x$(( (h + 1) / 2 * 2 )):r=30,format=rgba,crop=$w:$h:0:0"
  ffmpeg -v error -y -f lavfi -i "$src" -frames:v 1 -pix_fmt rgb24 "testsrc2_$size.png"
  ffmpeg -v error -y -f lavfi -i "mandelbrot=s=$size:r=30" -frames:v 1 -pix_fmt rgb24 "mandelbrot_$size.png"
  ffmpeg -v error -y -f lavfi -i "$src" -frames:v 1 \
    -vf "format=argb,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(3*X+2*Y,256)'" -pix_fmt rgba "alpha_$size.png"
  ffmpeg -v error -y -f lavfi -i "$src" -frames:v 3 -c:v rawvideo -pix_fmt argb "testsrc2_$size.mov"
  ffmpeg -v error -y -f lavfi -i "mandelbrot=s=$size:r=30" -frames:v 3 -c:v rawvideo -pix_fmt argb "mandelbrot_$size.mov"
  ffmpeg -v error -y -f lavfi -i "$src" -frames:v 3 -c:v rawvideo -pix_fmt rgb555be "testsrc2_${size}_555.mov"
  ffmpeg -v error -y -f lavfi -i "$src" -frames:v 1 -vf "format=gray,geq=lum='mod(3*X+2*Y,256)'" -pix_fmt gray "grey_$size.png"
done
for size in 320x240; do
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=$size:r=30" -frames:v 1 -pix_fmt rgb24 "testsrc2_$size.png"
  ffmpeg -v error -y -f lavfi -i "mandelbrot=s=$size:r=30" -frames:v 1 -pix_fmt rgb24 "mandelbrot_$size.png"
done
: > frames.md5
for f in *.png *.mov; do
  printf '%s %s\n' "$f" "$(ffmpeg -v error -i "$f" -f framemd5 -pix_fmt argb - | grep -v '^#' | awk -F', ' '{print $NF}' | tr '\n' ' ')" >> frames.md5
done
