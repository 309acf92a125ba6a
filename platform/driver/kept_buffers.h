#pragma once
// Copies of the buffers that chosen kernel arguments point at, taken as each launch has left
// them. A test sees through them a working buffer that its owner frees before returning, with
// no help from the kernels.
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

class State;
struct KernelLaunch;

class KeptBuffers {
public:
    // From now on, keeps argument `argument` (0 first) of every launch of kernel `kernel`.
    void keep(std::string kernel, std::uint32_t argument);

    // After `launch` has run: copies, for every wanted device-pointer argument, the whole
    // allocation that starts at its address (an argument that starts none is not kept).
    void after_run(State& state, const KernelLaunch& launch);

    std::size_t size() const { return kept_.size(); }
    const std::vector<unsigned char>& at(std::size_t index) const { return kept_[index]; }

private:
    struct Wanted {
        std::string kernel;
        std::uint32_t argument;
    };
    std::vector<Wanted> wanted_;
    std::vector<std::vector<unsigned char>> kept_;
};

} // namespace standin
