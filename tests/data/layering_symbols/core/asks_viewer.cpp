// Declares by hand what only the viewer defines: no include names the viewer, only the object
// shows the reach.
int ViewerOnlyHook(int value);
int PlatformHelper(int value);
int Twice(int value);

int CoreAsksViewer(int value) { return ViewerOnlyHook(PlatformHelper(Twice(value))); }
