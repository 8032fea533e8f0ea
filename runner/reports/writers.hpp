// Making the report and listing writer for a report format.
#pragma once

#include <memory>

#include "runner/options/options.hpp"
#include "runner/reports/report.hpp"

namespace vesk_test::runner {

std::unique_ptr<report_writer> make_report_writer(report_format format,
                                                  const writer_context& context);

// `pretty` and `junit` list in the pretty form.
std::unique_ptr<listing_writer> make_listing_writer(report_format format);

// The console writers, also used by the machine-readable forms' factory.
std::unique_ptr<report_writer> make_pretty_writer(const writer_context& context);
std::unique_ptr<report_writer> make_terse_writer(const writer_context& context);
std::unique_ptr<listing_writer> make_console_listing(bool terse);

}  // namespace vesk_test::runner
