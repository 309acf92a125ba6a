#pragma once
// The hyperparameter text that the host hands over: held until it has been read, then given
// back to the shared allocator with its capacity and alignment 1.
#include "host-interface/host_interface.h"
#include "rt/allocator.h"

#include <string_view>

namespace qev {

class HyperparameterText {
public:
    explicit HyperparameterText(const QevHyperparameters& record) noexcept : record_(record) {}
    HyperparameterText(const HyperparameterText&) = delete;
    HyperparameterText& operator=(const HyperparameterText&) = delete;
    ~HyperparameterText() { release(); }

    bool present() const noexcept { return record_.capacity != QEV_NO_HYPERPARAMETERS; }

    std::string_view text() const noexcept {
        return {reinterpret_cast<const char*>(record_.data), record_.length};
    }

    // Gives the buffer back now; a buffer of capacity 0 was never allocated.
    void release() noexcept {
        if (present() && record_.capacity != 0)
            qev_dealloc(record_.data, record_.capacity, 1);
        record_ = {QEV_NO_HYPERPARAMETERS, nullptr, 0};
    }

private:
    QevHyperparameters record_;
};

} // namespace qev
