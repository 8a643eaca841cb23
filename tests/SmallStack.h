#pragma once
// Runs a piece of work on a thread with a small stack and waits for it. A
// chain whose destructor recursed into its next node would overflow this
// stack (and crash the test) long before the end of a long chain, whatever
// the main thread's stack limit is; an iterative destructor needs a few
// frames only.

#include <pthread.h>

#include <cstddef>
#include <functional>

inline constexpr std::size_t SMALL_STACK_BYTES = 256 * 1024;

// False when no such thread could be started (the work did not run).
inline bool RunOnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, SMALL_STACK_BYTES);
    pthread_t thread;
    auto* entry = +[](void* job) -> void* {
        (*static_cast<const std::function<void()>*>(job))();
        return nullptr;
    };
    const int created = pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attributes);
    if (created != 0)
        return false;
    return pthread_join(thread, nullptr) == 0;
}
