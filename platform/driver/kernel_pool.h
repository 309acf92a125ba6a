#pragma once
// The worker threads that run a kernel's chunks of work. The caller of a parallel loop works
// too; a loop started from inside another runs on the calling thread alone.
#include "platform/driver/kit/kernel_abi.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace standin {

class KernelPool {
public:
    using Body = void (*)(void* user, std::uint64_t begin, std::uint64_t end);

    KernelPool() = default;
    KernelPool(const KernelPool&) = delete;
    KernelPool& operator=(const KernelPool&) = delete;
    ~KernelPool();

    void run(std::uint64_t count, std::uint64_t grain, Body body, void* user);
    // 0: one thread per core.
    void set_threads(unsigned threads);
    // Joins the workers for good: every later loop runs on its caller alone. Run at exit, so
    // that no worker is left to the leak checker or to a process image being torn down, while
    // a thread still inside an entry point goes on finding the pool intact.
    void retire();

    // What a kernel receives to reach this pool.
    const qev_kernel_services* services() const { return &services_; }

private:
    struct Job {
        std::uint64_t count = 0;
        std::uint64_t grain = 1;
        std::uint64_t chunks = 0;
        Body body = nullptr;
        void* user = nullptr;
        std::uint64_t next = 0;    // next chunk to take, under the mutex
        std::uint64_t pending = 0; // chunks taken but not done
    };

    static void parallel_for(void* runtime, std::uint64_t count, std::uint64_t grain, Body body,
                             void* user);
    void start_workers(unsigned threads);
    void stop_workers();
    void worker_loop();
    // Runs chunks of the current job until none is left; called with the lock held.
    void work_on(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::mutex run_mutex_; // one job at a time
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
    Job* job_ = nullptr;
    bool stopping_ = false;
    bool started_ = false;
    bool retired_ = false; // under run_mutex_
    unsigned threads_ = 0;
    qev_kernel_services services_{this, &KernelPool::parallel_for};
};

KernelPool& kernel_pool();

} // namespace standin
