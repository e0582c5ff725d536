# The raw codec, driven through the image compression manager's decompression sequences, as given and
# under a matrix, transfer mode and accuracy taken from the frame (fuzz/codecs/codec_fuzz_decoders.cpp).
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "raw=raw " "24BG=24BG" "bgra=BGRA" "rgba=RGBA" "abgr=ABGR")
