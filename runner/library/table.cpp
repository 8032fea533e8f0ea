/*
 * Turns tables of rows into registered cases in two stages. Registration only stores the table,
 * its row maker and its attributes in a process-wide list; expansion later empties that list,
 * calls each row maker and registers a case for each row that passes the label checks. A row that
 * fails them becomes a registration problem instead of a case, so `expand_tables` has to run
 * before the cases are collected.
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
    // An empty label adds no quoted part. A repeated label `small` in table `adds` gives: table
    // `adds` has two rows labelled `small`.
    if (!label.empty()) {
        message += " `";
        message += label;
        message += '`';
    }
    runner::add_registration_problem(
        {std::move(message), {where.file, where.line, where.name_column}});
}

// A table whose rows are read when the run starts.
struct pending_table {
    const char* table;
    declared_at where;
    std::function<std::vector<table_row>()> make_rows;
    std::vector<attribute> attributes;
};

// Process-wide: the tables registered before `main`, expanded once at the run's start.
std::vector<pending_table>& pending_tables() {
    static std::vector<pending_table> tables;
    return tables;
}

void register_rows(const char* table, declared_at where, std::vector<table_row> rows,
                   const std::vector<attribute>& attributes) {
    // Holds views into the rows' labels, which stay valid because `rows` outlives the set's use.
    // It is local, so two tables may share a label.
    std::set<std::string_view> labels;
    if (rows.empty()) {
        refuse_label(table, where, {}, "no rows (an empty table, or rows not made yet)");
        return;
    }
    for (table_row& row : rows) {
        if (row.label.empty()) {
            refuse_label(table, where, row.label, "a row with an empty label");
            continue;
        }
        if (row.label.find_first_of("\r\n") != std::string_view::npos) {
            refuse_label(table, where, row.label, "a label that is not one line:");
            continue;
        }
        // `insert` reports false for a label already seen; the first row with it is registered by
        // then, and only the later one is refused.
        if (!labels.insert(row.label).second) {
            refuse_label(table, where, row.label, "two rows labelled");
            continue;
        }
        // Table `adds` with label `small` gives `adds::small`. The joined string ends with this
        // iteration, so the case gets the copy held by `keep_text`.
        std::string name = table;
        name += "::";
        name += row.label;
        runner::register_case(
            runner::describe(runner::keep_text(std::move(name)), where,
                             std::make_shared<const std::function<void()>>(std::move(row.body)),
                             attributes.data(), attributes.data() + attributes.size()));
    }
}

}  // namespace

void register_table(const char* table, declared_at where,
                    std::function<std::vector<table_row>()> make_rows,
                    std::initializer_list<attribute> attributes) {
    std::vector<attribute> kept;
    for (attribute a : attributes) {
        // The attribute's text is copied: the run reads it after this call.
        if (a.has_text) {
            a.text = runner::keep_text(std::string(a.text.data(), a.text.size()));
        }
        kept.push_back(a);
    }
    pending_tables().push_back({table, where, std::move(make_rows), std::move(kept)});
}

void expand_tables() {
    // The list is taken and emptied before any row maker runs: a table registered meanwhile cannot
    // disturb this loop, and a second call does not register the same tables again.
    std::vector<pending_table> tables = std::move(pending_tables());
    pending_tables().clear();
    for (pending_table& t : tables) {
        register_rows(t.table, t.where, t.make_rows(), t.attributes);
    }
}

}  // namespace vesk_test::detail
