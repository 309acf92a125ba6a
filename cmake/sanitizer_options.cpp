// The sanitizer runtime's options for every program of the sanitizer tree; ASAN_OPTIONS in the
// environment still adds to them and overrides them.
//
// intercept_tls_get_addr=0: the runtime's hook on __tls_get_addr notes where each thread's
// block of a loaded library's thread_local variables lies (the driver's, the module's), for
// the leak scan at exit. Clang 14's hook guesses the bounds: when a block starts 16 bytes into
// a page, it reads them from the two words before it, a header that older C libraries put
// there. The C library here allocates these blocks with malloc, so those words are the
// allocator's own header of the block (its state and size, then the allocating thread and
// call stack), and the scan at exit reads from an address that is none and dies ("Tracer
// caught signal 11"). Where a block lands depends on how the threads' allocations interleave,
// so the failure comes and goes, after a test has passed. Without the hook the scan still
// reaches what the blocks point to, as blocks that the dynamic loader allocated count as live.
// Later runtimes ask the allocator for the bounds instead, and need no such option.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
