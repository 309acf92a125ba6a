#pragma once
// Default attributes of a stand-in device: a plausible mid-range GPU of compute capability
// 8.9. Tests change them through the control API.
#include <array>
#include <cstdint>

namespace standin {

constexpr std::uint64_t kDefaultDeviceMemory = 12ull << 30;
constexpr const char* kDefaultDeviceName = "Qev Stand-in GPU";

constexpr int kAttributeSlots = 160;
using Attributes = std::array<int, kAttributeSlots>;

void set_default_attributes(Attributes& attributes, int ordinal);

// Whether `attribute` names an attribute of this driver version.
bool known_attribute(int attribute);

} // namespace standin
