// Subcases: a case body that holds subcases runs once for each leaf subcase,
// from the top, taking one path of subcases each time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_test::runner {

// The paths of one case's body on the calling thread: made before the first
// run of the body, it is the thread's while it lives. Each run enters, at
// every level, the first subcase not yet finished; a subcase is finished
// when every subcase found inside it is.
class subcase_paths {
  public:
    subcase_paths();
    ~subcase_paths();
    subcase_paths(const subcase_paths&) = delete;
    subcase_paths& operator=(const subcase_paths&) = delete;

    // Before each run of the body.
    void start_path();
    // After each run of the body: whether another path is left to run.
    bool path_left();
    // The note of the subcase path a run last left by an exception
    // ("\nin subcase: ..."), or empty.
    const std::string& unwound_path_note() const { return unwound_note_; }

    struct node;

  private:
    friend bool enter_subcase(std::string_view name, const char* file, unsigned line);
    friend void leave_subcase(bool unwinding);
    friend std::string subcase_path_note();

    std::unique_ptr<node> root_;
    // The subcases entered in this run, outermost first, the root before them.
    std::vector<node*> entered_;
    std::size_t finished_before_ = 0;
    std::size_t finished_ = 0;
    std::string unwound_note_;
    subcase_paths* previous_;
};

// Whether the subcase `name` declared at file:line is on this run's path;
// when it is, it is entered and leave_subcase must follow. Outside a case
// body with subcase_paths, every subcase is entered.
bool enter_subcase(std::string_view name, const char* file, unsigned line);
// Leaves the subcase entered last; `unwinding` when an exception leaves it.
void leave_subcase(bool unwinding);

// `\nin subcase: "a" / "b"` for the subcases the calling thread is in, or
// empty: the last line of a failure's message inside a subcase.
std::string subcase_path_note();

}  // namespace vesk_test::runner
