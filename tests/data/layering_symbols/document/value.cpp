// Returns a fixed 2 under an unmangled C name, so hand-written declarations link.
extern "C" int zp_document_value(void) { return 2; }
