// The machine-readable reports: JSON event lines and the JUnit XML document.
#pragma once

#include <memory>
#include <string>

#include "runner/reports/report.hpp"

namespace vesk_test::runner {

// One JSON object per line for every run event.
std::unique_ptr<report_writer> make_json_writer(const writer_context& context);

// The JSON listing: a discovery line, one discovered line per case, a completed line.
std::unique_ptr<listing_writer> make_json_listing();

// Records every result and writes the whole document, on one line, at the run end.
std::unique_ptr<report_writer> make_junit_writer(const writer_context& context);

// The same document, appended to `document` (which must outlive the writer)
// instead of standard output.
std::unique_ptr<report_writer> make_junit_document_writer(const writer_context& context,
                                                          std::string& document);

}  // namespace vesk_test::runner
