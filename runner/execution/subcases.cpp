#include "runner/execution/subcases.hpp"

#include <utility>

#include "runner/execution/execution.hpp"

namespace vesk_test::runner {

struct subcase_paths::node {
    std::string name;
    const char* file = "";
    unsigned line = 0;
    std::vector<std::unique_ptr<node>> children;
    bool finished = false;
    // Whether this run entered one of the children already.
    bool entered_child = false;
    // Whether a run has left it other than by an exception: every subcase
    // inside it has been found.
    bool completed_once = false;

    bool all_children_finished() const {
        for (const auto& child : children) {
            if (!child->finished) {
                return false;
            }
        }
        return true;
    }
};

namespace {

// The paths of the case body running on this thread, if any.
thread_local subcase_paths* current_paths = nullptr;

void clear_entered(subcase_paths::node& at) {
    at.entered_child = false;
    for (const auto& child : at.children) {
        clear_entered(*child);
    }
}

}  // namespace

subcase_paths::subcase_paths() : root_(std::make_unique<node>()), previous_(current_paths) {
    current_paths = this;
}

subcase_paths::~subcase_paths() {
    current_paths = previous_;
}

void subcase_paths::start_path() {
    clear_entered(*root_);
    entered_.assign(1, root_.get());
    finished_before_ = finished_;
    unwound_note_.clear();
}

bool subcase_paths::path_left() {
    // A run that left by an exception from inside a subcase may not have
    // reached the subcases after it: unless an earlier run went through to
    // the end, the body runs again to find them. A run that finished no
    // subcase makes no progress (a body that takes other paths on other
    // runs): it is the last.
    const bool unwound = !unwound_note_.empty();
    if (!unwound) {
        root_->completed_once = true;
    }
    root_->finished = unwound && root_->entered_child && !root_->completed_once
                          ? false
                          : root_->all_children_finished();
    return !root_->finished && finished_ > finished_before_;
}

bool enter_subcase(std::string_view name, const char* file, unsigned line) {
    subcase_paths* paths = current_paths;
    if (paths == nullptr) {
        return true;
    }
    subcase_paths::node& parent = *paths->entered_.back();
    subcase_paths::node* found = nullptr;
    for (const auto& child : parent.children) {
        if (child->name == name && child->line == line && std::string_view(child->file) == file) {
            found = child.get();
            break;
        }
    }
    if (found == nullptr) {
        parent.children.push_back(std::make_unique<subcase_paths::node>(
            subcase_paths::node{std::string(name), file, line, {}, false, false, false}));
        found = parent.children.back().get();
    }
    if (parent.entered_child || found->finished) {
        return false;
    }
    parent.entered_child = true;
    paths->entered_.push_back(found);
    return true;
}

void leave_subcase(bool unwinding) {
    subcase_paths* paths = current_paths;
    if (paths == nullptr || paths->entered_.size() < 2) {
        return;
    }
    if (unwinding && paths->unwound_note_.empty()) {
        paths->unwound_note_ = subcase_path_note();
    }
    subcase_paths::node& left = *paths->entered_.back();
    paths->entered_.pop_back();
    // Left by an exception after entering a subcase of its own, it may hold
    // subcases that this run did not reach: it is run again, unless an
    // earlier run went through it to its end.
    if (!unwinding) {
        left.completed_once = true;
    }
    left.finished = unwinding && left.entered_child && !left.completed_once
                        ? false
                        : left.all_children_finished();
    if (left.finished) {
        ++paths->finished_;
    }
}

std::string subcase_path_note() {
    const subcase_paths* paths = current_paths;
    if (paths == nullptr || paths->entered_.size() < 2) {
        return {};
    }
    std::string note = "\nin subcase: ";
    for (std::size_t i = 1; i < paths->entered_.size(); ++i) {
        note += (i > 1 ? " / " : "") + quoted_escaped(paths->entered_[i]->name);
    }
    return note;
}

}  // namespace vesk_test::runner
