// libzephal.so: the engine library. Its subsystems live in core/, channels/, document/,
// render/, display/, viewer/, palettes/, timeline/ and tracker/, all linked into this one
// shared library over the platform layer.
