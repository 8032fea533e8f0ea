// One report writer that answers every run event with two.
#pragma once

#include <memory>

#include "runner/reports/report.hpp"

namespace vesk_test::runner {

// Hands each event to `first`, then to `second`; the run end's verdict is the
// first writer's, and an output error of either stops the run.
std::unique_ptr<report_writer> make_tee_writer(std::unique_ptr<report_writer> first,
                                               std::unique_ptr<report_writer> second);

}  // namespace vesk_test::runner
