// Cases with a fixture, for test authors (reached through <vesk_test/vesk_test.hpp>):
//
//     struct with_home {
//         vesk_test::temp_dir home = vesk_test::check(vesk_test::temp_dir::create());
//     };
//
//     VESK_TEST_F(with_home, starts_empty) {
//         VESK_CHECK(!vesk_test::read_file(vesk_test::join_path(home.path(), "x")));
//     }
#pragma once

#include <new>

#include "vesk_test/vesk_test.hpp"

namespace vesk_test::detail {

// While it lives, a failed check on the calling thread records its failure
// on the case and reports it, but does not end the work by throwing.
class no_ending_scope {
  public:
    no_ending_scope();
    ~no_ending_scope();
    no_ending_scope(const no_ending_scope&) = delete;
    no_ending_scope& operator=(const no_ending_scope&) = delete;
};

// A case's fixture: constructed where it stands, and destroyed with failed
// checks recorded rather than thrown, since an exception cannot leave a
// destructor.
template <class F>
class fixture_holder {
  public:
    fixture_holder() : object_(new (storage_) F) {}
    ~fixture_holder() {
        const no_ending_scope tear_down;
        object_->~F();
    }
    fixture_holder(const fixture_holder&) = delete;
    fixture_holder& operator=(const fixture_holder&) = delete;
    F& operator*() { return *object_; }

  private:
    alignas(F) unsigned char storage_[sizeof(F)];
    F* object_;
};

}  // namespace vesk_test::detail

// Defines and registers a case named `name` whose body runs as a member
// function of a type derived from `fixture` (a default-constructible type), so
// it sees the fixture's members: the fixture is constructed before the body
// and destroyed after it, whether the body passes or fails. Attributes may
// follow the name, as for VESK_TEST: VESK_TEST_F(fixture, name[, attributes...]) { body }.
// (The empty last argument keeps a call without attributes valid C++17.)
#define VESK_TEST_F(fixture, ...) VESK_TEST_DETAIL_F(fixture, __VA_ARGS__, )
#define VESK_TEST_DETAIL_F(fixture, name, ...)                                    \
    namespace {                                                                   \
    struct vesk_test_fixture_##name : fixture {                                   \
        void vesk_test_body();                                                    \
    };                                                                            \
    }                                                                             \
    static void vesk_test_case_##name() {                                         \
        ::vesk_test::detail::fixture_holder<vesk_test_fixture_##name> vesk_test_held; \
        (*vesk_test_held).vesk_test_body();                                       \
    }                                                                             \
    static const ::vesk_test::detail::registration vesk_test_registration_##name{ \
        #name,                                                                    \
        {__FILE__, __LINE__, sizeof("VESK_TEST_F(" #fixture ", ")},               \
        &vesk_test_case_##name,                                                   \
        {__VA_ARGS__}};                                                           \
    void vesk_test_fixture_##name::vesk_test_body()
