#pragma once
// A process-wide cell filled at most once. Users read its state with one acquire load; the
// first user fills it while later ones wait. A fill that ends in an unrecoverable failure
// leaves the cell empty, so the next user fills it afresh. The waiting and claiming is the
// runtime's one-time gate, metered like the runtime's other system-interface routines; the
// fill is the binding's own code, and is not.
#include "rt/once_gate.h"

#include <memory>
#include <new>

namespace devbind {

template <class T>
class OnceCell {
public:
    OnceCell() = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;
    // The content, once stored, is never destroyed: it lives until the process ends.
    ~OnceCell() = default;

    // The content, or null while the cell is not filled.
    const T* get() const noexcept { return gate_.is_open() ? content() : nullptr; }

    // The content, filling the cell with `fill()` first when it is empty.
    template <class Fill>
    const T& get_or_fill(Fill&& fill) {
        if (const T* stored = get()) [[likely]]
            return *stored;
        return fill_slow(fill);
    }

private:
    template <class Fill>
    struct Filling {
        OnceCell& cell;
        Fill& fill;
        static void run(void* context) {
            Filling& filling = *static_cast<Filling*>(context);
            ::new (static_cast<void*>(filling.cell.storage_)) T(filling.fill());
        }
    };

    template <class Fill>
    [[gnu::noinline]] const T& fill_slow(Fill& fill) {
        Filling<Fill> filling{*this, fill};
        gate_.pass(&Filling<Fill>::run, &filling);
        return *content();
    }

    const T* content() const noexcept { return std::launder(reinterpret_cast<const T*>(storage_)); }

    rt::OnceGate gate_;
    alignas(T) unsigned char storage_[sizeof(T)];
};

} // namespace devbind
