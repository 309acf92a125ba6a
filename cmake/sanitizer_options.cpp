// The sanitizer runtime's options for every program of the sanitizer tree; the environment's
// ASAN_OPTIONS still adds to them and overrides them.
//
// intercept_tls_get_addr=0: the runtime's hook on __tls_get_addr notes where each thread's
// block of a loaded library's thread_local variables lies (the driver's, the module's), for
// the leak scan at exit. Clang 14's hook guesses the block's bounds: when the block starts 16
// bytes into a page it reads them from the two words before it, a header that C libraries
// older than 2.25 wrote there. The C library here allocates these blocks with malloc, so those
// words are the allocator's own header of the block (its state and size, then the allocating
// thread and call stack), and the scan at exit reads from an address that is no address and
// dies ("Tracer caught signal 11"). Whether a block starts there depends on how the threads'
// allocations interleave, so it fails at random, after a test has passed. Without the hook the
// scan still reaches what those blocks point to: blocks the dynamic loader allocated count as
// live.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
