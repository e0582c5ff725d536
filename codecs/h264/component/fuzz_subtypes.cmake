# The H.264 decompressor through the image compression manager, length-prefixed ('avc1') and start-code
# ('h264') samples; seeds in fuzz/corpus/codec_avc1/ and codec_h264/ (fuzz/make_h264_codec_corpus.py).
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "avc1=avc1" "h264=h264")
