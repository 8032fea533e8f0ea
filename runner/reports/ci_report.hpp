// The report writer behind the CI document (XML_OUTPUT_FILE): records every
// case result and renders the document at the run end.
#pragma once

#include <string>
#include <string_view>

#include "runner/reports/ci_document.hpp"
#include "runner/reports/report.hpp"

namespace vesk_test::runner {

class ci_report_writer : public report_writer {
  public:
    // `suite_name`: the executable's file name without extension.
    ci_report_writer(const writer_context& context, std::string suite_name);

    platform::result<void> run_start(std::size_t, std::optional<std::uint64_t>) override;
    platform::result<void> case_start(const case_descriptor&) override { return {}; }
    platform::result<void> long_running(const case_descriptor&) override { return {}; }
    platform::result<void> case_result(const completed_case& done,
                                       const run_counters& before) override;
    platform::result<bool> run_end(const run_counters& counters) override;
    // Each case as skipped, "not run: " and the reason its message.
    platform::result<void> not_run(const std::vector<case_descriptor>& cases,
                                   std::string_view reason) override;

    // The document as it stands.
    std::string document() const { return ci_document(suite_); }

  private:
    ci_case named(const case_descriptor& descriptor) const;
    bool show_output_;
    ci_suite suite_;
};

// The suite name for an executable path: its file name without extension.
std::string suite_name_of(std::string_view executable_path);

}  // namespace vesk_test::runner
