// The floor of the tool's start: nothing but the loader's work for the
// shared libraries quarnel links (see startup_bench.cpp).
int main() { return 0; }
