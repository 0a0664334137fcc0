// The target that owns the precompiled standard library the engine, the platform libraries and
// the plug-ins share (CMakeLists.txt): it is built with only the flags all their units have, so
// that its image is valid for each of them. The unit itself holds nothing.
