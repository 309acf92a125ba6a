/*
 * Turns the end of a scope into one stream operation, with the event pointer choosing between
 * recording and waiting.
 */
#include "devbind/src/driver/safe/core/sync_on_drop.h"

namespace devbind::driver::safe {

SyncOnDrop::~SyncOnDrop() {
    if (stream_ == nullptr) {
        return;
    }
    auto done = event_ != nullptr ? event_->record(*stream_) : stream_->synchronize();
    if (done.is_err()) {
        stream_->context()->record_error(*done.err());
    }
}

} // namespace devbind::driver::safe
