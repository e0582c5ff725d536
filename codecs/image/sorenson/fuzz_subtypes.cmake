# The Sorenson Video decompressors, driven through the image compression manager.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "svq1=SVQ1" "svq3=SVQ3")
