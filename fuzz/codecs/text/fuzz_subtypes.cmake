# The text decompressor (media/text/decompressor/, outside codecs/): whole frames of its input,
# through the image compression manager's decompression sequences.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "text=text")
