#pragma once
// Tests of device buffers and kernel launches on the stand-in driver with the development
// module. Besides the owning layer's fixture (a reset driver before, nothing left alive after)
// it reads the accounting and names buffers and events in the driver's trace.
#include "devbind/src/driver/safe/buffer_ops.h"
#include "devbind/src/driver/safe/launch.h"
#include "devbind/src/driver/safe/slice.h"
#include "devbind/tests/safe/driver_fixture.h"
#include "metering/counters.h"
#include "platform/module/gpu_budget_client.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devbind::driver::safe::test {

inline const char* kModule = QEV_MODULE_FILE;
inline const char* kModuleWithoutFinalize = QEV_MODULE_WITHOUT_FINALIZE_FILE;

class BuffersTest : public HandlesTest {
protected:
    // The context's tracked device bytes, as the host reads them.
    static std::uint64_t tracked_bytes(const CountedRef<CudaContext>& context) {
        return host_view(context).object.device_memory_in_use;
    }

    static std::uint64_t exported_device_bytes() {
        return std::atomic_ref<std::uint64_t>(__devbind_device_memory_used).load();
    }

    static CountedRef<CudaModule> load_module(const CudaContext& context, const char* file) {
        return context.load_module(Ptx::from_file(file)).unwrap();
    }

    // Labels for the handles and device addresses that the trace shows, so that an expected
    // sequence reads "wait a.read" rather than a number.
    class Names {
    public:
        template <class T>
        Names& buffer(const std::string& name, const CudaSlice<T>& slice) {
            labels_[std::to_string(slice.device_ptr())] = name;
            if (slice.read_event()) {
                labels_[pointer(slice.read_event().driver_event())] = name + ".read";
                labels_[pointer(slice.write_event().driver_event())] = name + ".write";
            }
            return *this;
        }
        Names& event(const std::string& name, const CudaEvent& event) {
            labels_[pointer(event.driver_event())] = name;
            return *this;
        }
        std::string operator()(const std::string& argument) const {
            const auto found = labels_.find(argument);
            return found == labels_.end() ? "?" + argument : found->second;
        }

        static std::string pointer(const void* handle) {
            char text[32];
            std::snprintf(
                text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
            return text;
        }

    private:
        std::map<std::string, std::string> labels_;
    };

    // The calls that order work on streams or move data, with their buffers and events named:
    // "wait a.read", "record a.write", "fill a", "upload a", "download a", "copy a to b",
    // "launch", "free a", "destroy a.read".
    Calls ordering_calls(const Names& names) const {
        Calls shown;
        for (const standin::TracedCall& call : control.trace()) {
            const std::vector<std::string> args = split(call.arguments);
            const std::string& entry = call.entry_point;
            if (entry == "cuStreamWaitEvent") {
                shown.push_back("wait " + names(args.at(1)));
            } else if (entry == "cuEventRecord") {
                shown.push_back("record " + names(args.at(0)));
            } else if (entry == "cuMemsetD8Async") {
                shown.push_back("fill " + names(args.at(0)));
            } else if (entry == "cuMemcpyHtoDAsync_v2") {
                shown.push_back("upload " + names(args.at(0)));
            } else if (entry == "cuMemcpyDtoHAsync_v2") {
                shown.push_back("download " + names(args.at(1)));
            } else if (entry == "cuMemcpyDtoDAsync_v2") {
                shown.push_back("copy " + names(args.at(1)) + " to " + names(args.at(0)));
            } else if (entry == "cuLaunchKernel") {
                shown.push_back("launch");
            } else if (entry == "cuMemFreeAsync") {
                shown.push_back("free " + names(args.at(0)));
            } else if (entry == "cuEventDestroy_v2") {
                shown.push_back("destroy " + names(args.at(0)));
            }
        }
        return shown;
    }

    // How many calls of `entry_point` the trace holds.
    std::size_t count_calls(const std::string& entry_point) const {
        std::size_t n = 0;
        for (const std::string& name : calls()) {
            n += name == entry_point ? 1 : 0;
        }
        return n;
    }

    static std::vector<std::string> split(const std::string& arguments) {
        std::vector<std::string> parts;
        std::size_t begin = 0;
        while (begin <= arguments.size() && !arguments.empty()) {
            const std::size_t comma = arguments.find(", ", begin);
            parts.push_back(arguments.substr(begin, comma - begin));
            if (comma == std::string::npos) {
                break;
            }
            begin = comma + 2;
        }
        return parts;
    }
};

inline constexpr LaunchShape kOneBlock = {1, 1, 1, 32, 1, 1, 0};

// Launches add_one_u32 over every word of `buffer` on `stream`.
inline Result<LaunchEvents>
launch_add_one(const CudaStream& stream, const CudaFunction& add_one,
               CudaSlice<std::uint32_t>& buffer,
               std::optional<sys::CUevent_flags> timing_flags = std::nullopt) {
    std::uint32_t n = static_cast<std::uint32_t>(buffer.len());
    LaunchArgs args(stream, add_one);
    args.push_arg(buffer).push_arg(n);
    if (timing_flags) {
        args.set_timing_flags(*timing_flags);
    }
    return args.launch(kOneBlock);
}

// A context with the development module loaded.
class ModuleTest : public BuffersTest {
protected:
    void SetUp() override {
        BuffersTest::SetUp();
        context = new_context();
        module = load_module(*context, kModule);
    }
    void TearDown() override {
        module.reset();
        context.reset();
        BuffersTest::TearDown();
    }

    CudaFunction kernel(const char* name) const { return module->load_function(name).unwrap(); }

    CountedRef<CudaContext> context = CountedRef<CudaContext>::from_raw(nullptr);
    CountedRef<CudaModule> module = CountedRef<CudaModule>::from_raw(nullptr);
};

} // namespace devbind::driver::safe::test
