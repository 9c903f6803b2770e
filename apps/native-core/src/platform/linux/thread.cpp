#include "platform/thread.hpp"

#include <pthread.h>

namespace quorvel::platform {

namespace {

struct Start {
    void (*work)(void*);
    void* argument;
};

void* thread_main(void* start) {
    auto* s = static_cast<Start*>(start);
    s->work(s->argument);
    return nullptr;
}

}  // namespace

int run_on_thread_with_stack(const char* name, std::size_t stack_bytes, void (*work)(void*), void* argument) {
    Start start{work, argument};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &thread_main, &start);
    pthread_attr_destroy(&attr);
    if (rc != 0) return rc;
    pthread_setname_np(thread, name);
    pthread_join(thread, nullptr);
    return 0;
}

}  // namespace quorvel::platform
