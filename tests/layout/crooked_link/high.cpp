// A high library that calls the low one, closing a circle.
int low_floor_routine();

int high_floor_routine() { return 1; }

int high_floor_caller() { return low_floor_routine(); }
