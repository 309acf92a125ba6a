/*
 * Splits a loop into chunks that the caller and the worker threads take one by one from a shared
 * Job under mutex_. run holds run_mutex_ for the whole loop and takes it before mutex_, so
 * set_threads and retire wait for a running job to end. Workers start at the first loop that needs
 * them and then sleep between jobs.
 */
#include "platform/driver/kernel_pool.h"

#include <algorithm>
#include <cstdlib>

namespace standin {

namespace {
thread_local bool inside_job = false;
} // namespace

KernelPool::~KernelPool() {
    stop_workers();
}

void KernelPool::parallel_for(void* runtime, std::uint64_t count, std::uint64_t grain, Body body,
                              void* user) {
    static_cast<KernelPool*>(runtime)->run(count, grain, body, user);
}

void KernelPool::set_threads(unsigned threads) {
    std::lock_guard run_lock(run_mutex_);
    stop_workers();
    threads_ = threads;
}

void KernelPool::retire() {
    std::lock_guard run_lock(run_mutex_);
    stop_workers();
    retired_ = true;
}

void KernelPool::start_workers(unsigned threads) {
    // The caller works too, so 4 threads means 3 workers; hardware_concurrency may return 0, hence
    // the floor of 1.
    const unsigned total = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    stopping_ = false;
    for (unsigned i = 1; i < total; ++i)
        workers_.emplace_back([this] { worker_loop(); });
    started_ = true;
}

void KernelPool::stop_workers() {
    {
        // Set under mutex_, or a worker between testing its condition and sleeping could miss the
        // wake and block the join.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
    started_ = false;
}

void KernelPool::run(std::uint64_t count, std::uint64_t grain, Body body, void* user) {
    if (count == 0)
        return;
    grain = std::max<std::uint64_t>(grain, 1);
    // Rounded up: 100 items at grain 64 make 2 chunks, [0, 64) and [64, 100).
    const std::uint64_t chunks = (count + grain - 1) / grain;
    const auto run_here = [&] {
        for (std::uint64_t c = 0; c < chunks; ++c)
            body(user, c * grain, std::min(count, (c + 1) * grain));
    };
    // Tested before locking: the outer loop holds run_mutex_, so a nested loop would deadlock on
    // it.
    if (inside_job || chunks == 1)
        return run_here();
    std::lock_guard run_lock(run_mutex_);
    if (retired_)
        return run_here();
    if (!started_)
        start_workers(threads_);
    Job job{count, grain, chunks, body, user, 0, 0};
    std::unique_lock lock(mutex_);
    job_ = &job;
    wake_.notify_all();
    work_on(lock);
    // The job is on this stack, so every chunk taken must finish before run returns.
    done_.wait(lock, [&] { return job.next == job.chunks && job.pending == 0; });
    job_ = nullptr;
}

void KernelPool::work_on(std::unique_lock<std::mutex>& lock) {
    Job* job = job_;
    while (job && job->next < job->chunks) {
        const std::uint64_t chunk = job->next++;
        ++job->pending;
        // The body runs unlocked; pending, raised beforehand, keeps the job alive until this
        // thread locks again.
        lock.unlock();
        inside_job = true;
        job->body(job->user, chunk * job->grain, std::min(job->count, (chunk + 1) * job->grain));
        inside_job = false;
        lock.lock();
        if (--job->pending == 0 && job->next == job->chunks)
            done_.notify_all();
    }
}

void KernelPool::worker_loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || (job_ && job_->next < job_->chunks); });
        if (stopping_)
            return;
        work_on(lock);
    }
}

KernelPool& kernel_pool() {
    // Never destroyed, like the device state: a kernel may still be running on another thread
    // while the process exits. Its workers are retired at exit instead.
    static auto* const pool = [] {
        auto* made = new KernelPool;
        std::atexit([] { kernel_pool().retire(); });
        return made;
    }();
    return *pool;
}

} // namespace standin
