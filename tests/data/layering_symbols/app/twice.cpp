// A second definition on a higher floor: the core's use of it is met by the platform's.
int Twice(int value) { return value + value; }
