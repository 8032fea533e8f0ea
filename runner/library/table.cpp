/*
 * Turns the rows of a table into registered cases, one for each row whose label is usable.
 * register_table checks the labels in row order and hands the good rows to the registry, while a
 * bad one goes through refuse_label, which records a problem for the start of the run. The loop
 * then carries on, so the remaining rows are still checked and registered.
 */
#include "runner/library/table.hpp"

#include <set>
#include <string>

#include "runner/library/describe.hpp"
#include "runner/library/registry.hpp"

namespace vesk_test::detail {

namespace {

// A bad label stops the run at its start, at the table's declaration.
void refuse_label(const char* table, declared_at where, std::string_view label,
                  std::string_view what) {
    std::string message = "table `";
    message += table;
    message += "` has ";
    message += what;
    if (!label.empty()) {
        message += " `";
        message += label;
        message += '`';
    }
    runner::add_registration_problem(
        {std::move(message), {where.file, where.line, where.name_column}});
}

}  // namespace

void register_table(const char* table, declared_at where, std::vector<table_row> rows,
                    std::initializer_list<attribute> attributes) {
    std::set<std::string_view> labels;
    for (table_row& row : rows) {
        if (row.label.empty()) {
            refuse_label(table, where, row.label, "a row with an empty label");
            continue;
        }
        if (row.label.find_first_of("\r\n") != std::string_view::npos) {
            refuse_label(table, where, row.label, "a label that is not one line:");
            continue;
        }
        // The first row with a label has its case registered; a later row with the same label is
        // refused.
        if (!labels.insert(row.label).second) {
            refuse_label(table, where, row.label, "two rows labelled");
            continue;
        }
        // Row `small` of table `adds` becomes `adds::small`. The string is local, and
        // register_case needs texts that outlive the process, hence keep_text.
        std::string name = table;
        name += "::";
        name += row.label;
        runner::register_case(runner::describe(
            runner::keep_text(std::move(name)), where,
            std::make_shared<const std::function<void()>>(std::move(row.body)), attributes));
    }
}

}  // namespace vesk_test::detail
