// The target that owns the precompiled headers the test executables share
// (tests/CMakeLists.txt): it is built with only the flags every test unit has, so that its image
// is valid for all of them. The unit itself holds nothing.
