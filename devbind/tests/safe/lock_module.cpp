// A second, separately linked copy of the lock's code, as the host's build is to the plug-in's:
// only these two functions are visible from outside.
#include "devbind/src/driver/safe/rw_lock.h"

using devbind::driver::safe::RawRwLock;

extern "C" __attribute__((visibility("default"))) void lock_module_lock(RawRwLock* lock) {
    lock->lock();
}

extern "C" __attribute__((visibility("default"))) void lock_module_unlock(RawRwLock* lock) {
    lock->unlock();
}
