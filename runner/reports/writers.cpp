/*
 * Maps a report format to a concrete writer, for runs and for listings, and hands ownership to the
 * caller.
 */
#include "runner/reports/writers.hpp"

#include "runner/reports/machine.hpp"

namespace vesk_test::runner {

std::unique_ptr<report_writer> make_report_writer(report_format format,
                                                  const writer_context& context) {
    switch (format) {
        case report_format::terse:
            return make_terse_writer(context);
        case report_format::json:
            return make_json_writer(context);
        case report_format::junit:
            return make_junit_writer(context);
        case report_format::pretty:
            // Pretty leaves the switch and shares the final return, which also serves a value
            // outside the listed formats.
            break;
    }
    return make_pretty_writer(context);
}

std::unique_ptr<listing_writer> make_listing_writer(report_format format) {
    if (format == report_format::json) {
        return make_json_listing();
    }
    // The flag is true for terse alone, so junit gets the same listing as pretty.
    return make_console_listing(format == report_format::terse);
}

}  // namespace vesk_test::runner
