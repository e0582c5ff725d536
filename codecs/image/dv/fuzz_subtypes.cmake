# The DV decompressor, one target per system, driven through the image compression manager.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "dvc=dvc " "dvcp=dvcp" "dvpp=dvpp" "dv5n=dv5n" "dv5p=dv5p")
