# The blitter, driven through the image compression manager's decompression sequences, and the YUV
# transfer codecs: packed 4:2:2 and the planar formats whose plane headers come from the frame.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "blit=blit" "2vuy=2vuy" "y420=y420" "syv9=syv9")
