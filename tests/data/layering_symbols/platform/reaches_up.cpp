// The platform layer calling into the engine through a C declaration of its own.
extern "C" int zp_document_value(void);

int PlatformHelper(int value) { return value + zp_document_value(); }
int Twice(int value) { return value * 2; }
