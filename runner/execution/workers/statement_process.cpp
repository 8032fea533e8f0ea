#include "runner/execution/workers/statement_process.hpp"

#include "platform/process/death_child.hpp"
#include "runner/execution/case_process_messages.hpp"
#include "runner/execution/failure.hpp"
#include "runner/execution/workers/case_lookup.hpp"

namespace vesk_test::runner {

namespace {

// What the statement's process runs its case from and with.
case_lookup statement_cases;
execution_settings statement_settings;

std::uint64_t chosen_death_check = 0;

// The case of the request, up to its check: the statement ends the process,
// or the case never gets there.
void run_up_to_check(std::string_view bytes) {
    const auto request = decode_request(bytes);
    const case_descriptor* descriptor = request ? statement_cases.find(request->name) : nullptr;
    if (request && descriptor != nullptr && request->death_check != 0) {
        chosen_death_check = request->death_check;
        set_current_thread_identity({descriptor->name.view(), request->thread_id});
        (void)run_case_uncaptured(*descriptor, statement_settings);
    }
    platform::end_statement_process();
}

}  // namespace

void serve_if_statement_process(std::span<const case_descriptor* const> table,
                                const execution_settings& settings) {
    statement_cases = case_lookup(table);
    statement_settings = settings;
    platform::serve_if_statement_process(run_up_to_check);
}

std::uint64_t death_check_to_run() {
    return chosen_death_check;
}

}  // namespace vesk_test::runner
