/*
 * Names the calling thread, cut to 15 bytes because Linux refuses longer names outright.
 */
#include <pthread.h>

#include <string>

#include "platform/system/thread.hpp"

namespace vesk_test::platform {

void set_os_thread_name(std::string_view name) {
    const std::string truncated(name.substr(0, 15));
    pthread_setname_np(pthread_self(), truncated.c_str());
}

}  // namespace vesk_test::platform
