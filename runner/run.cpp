#include "runner/run.hpp"

#include <cstdlib>
#include <iostream>

#include "platform/env.hpp"
#include "runner/failure.hpp"

namespace runner {

// Interim entry until the full run driver lands: runs every case in table
// order on the main thread and reports each one.
void run_main(int argc, char** argv, std::span<const case_descriptor* const> cases,
              entry_settings) {
    platform::init_process_streams();
    (void)argc;
    (void)argv;
    std::size_t failed = 0;
    for (const case_descriptor* descriptor : cases) {
        std::cout << "test " << descriptor->name.view() << " ... " << std::flush;
        bool ok = true;
        try {
            std::get<plain_body>(descriptor->body)();
        } catch (const case_failure&) {
            ok = false;
        }
        std::cout << (ok ? "ok" : "FAILED") << std::endl;
        failed += ok ? 0 : 1;
    }
    std::exit(failed == 0 ? 0 : 101);
}

}  // namespace runner
