# The ripple effect through the image compression manager: raw ripple records, compressed masks and
# effect descriptions with mask pictures.
list(APPEND VISTREL_CODEC_FUZZ_SUBTYPES "ripple=vrpl")
