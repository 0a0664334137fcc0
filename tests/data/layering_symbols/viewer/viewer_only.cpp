// Defines what the core reaches up for, and uses the core as a viewer may.
int CoreAsksViewer(int value);

int ViewerOnlyHook(int value) { return value + 1; }
int ViewerUsesCore(int value) { return CoreAsksViewer(value); }
