// An array of a trivially destructible type carries no size: its delete[] is an unsized release.
void release_all(int* values) { delete[] values; }
