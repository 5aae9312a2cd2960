// Text utilities: see text_utils.h.
