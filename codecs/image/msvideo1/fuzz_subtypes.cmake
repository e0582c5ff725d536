#The Microsoft Video 1 decompressor, driven through the image compression manager (depth 8 or 16).
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "msvc=MSVC")
