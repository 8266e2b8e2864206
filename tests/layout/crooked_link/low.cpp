// A low library that calls up: the link checker must refuse it.
int high_floor_routine();

int low_floor_routine() { return high_floor_routine() + 1; }
