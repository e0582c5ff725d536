#The H.261 decompressor, driven through the image compression manager (QCIF and CIF pictures).
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "H261=H261")
