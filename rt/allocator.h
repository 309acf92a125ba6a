/* The shared allocator: the host and the plug-in allocate and release each other's blocks, so
 * both go through these three entry points, which sit on the process's C allocator. Every block
 * is released with the size and alignment it was allocated (or last resized) with. A request
 * that cannot be met ends the process with a report: no caller ever sees a null block. */
#ifndef QEV_RT_ALLOCATOR_H
#define QEV_RT_ALLOCATOR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* `align` is a power of two. */
void* qev_alloc(size_t size, size_t align);
void* qev_realloc(void* ptr, size_t old_size, size_t align, size_t new_size);
void qev_dealloc(void* ptr, size_t size, size_t align);

#ifdef __cplusplus
}
#endif

#endif /* QEV_RT_ALLOCATOR_H */
