# The JPEG decompressor's five codec types, through the image compression manager; seeds in
# fuzz/corpus/codec_NAME/ (fuzz/make_jpeg_codec_corpus.py).
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "jpeg=jpeg" "mjpa=mjpa" "mjpb=mjpb" "avr=avr " "dmb1=dmb1")
