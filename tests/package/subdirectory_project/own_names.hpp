// The consumer's own namespaces, declared before the runner's header is read.
#pragma once

namespace platform {
struct error {
    int code;
};
int describe(error e);
}  // namespace platform

namespace runner {
struct options {
    int threads;
};
int threads_of(options o);
}  // namespace runner
