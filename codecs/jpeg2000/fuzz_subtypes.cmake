# The JPEG 2000 decompressor through the image compression manager; seeds in
# fuzz/corpus/codec_mjp2/ (fuzz/make_jp2_codec_corpus.py).
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "mjp2=mjp2")
