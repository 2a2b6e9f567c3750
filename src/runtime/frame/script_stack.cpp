#include "runtime/frame/script_stack.h"

#include <pthread.h>

namespace quorvel::runtime {

bool run_on_script_stack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    if (pthread_attr_setstacksize(&attributes, script_stack_size) != 0) {
        pthread_attr_destroy(&attributes);
        return false;
    }
    const auto entry = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, entry,
                                       const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attributes);
    if (created != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace quorvel::runtime
