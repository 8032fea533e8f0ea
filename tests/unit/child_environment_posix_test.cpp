// The environment a child is started with on POSIX: what this process has,
// with each changed name dropped from where it was and given once, with its
// last value, after the inherited entries, whose order stays as it was.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/process/process.hpp"

namespace {

// Sets `name` in this process for as long as it lives.
class scoped_env {
  public:
    scoped_env(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~scoped_env() { ::unsetenv(name_); }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

  private:
    const char* name_;
};

std::ptrdiff_t position(const std::vector<std::string>& env, const std::string& entry) {
    const auto found = std::find(env.begin(), env.end(), entry);
    return found == env.end() ? -1 : found - env.begin();
}

TEST(ChildEnvironment, ChangesReplaceTheirNamesOnceAndTheRestKeepsItsOrder) {
    const scoped_env first("VESK_ENV_FIRST", "1");
    const scoped_env changed("VESK_ENV_CHANGED", "old");
    const scoped_env longer("VESK_ENV_CHANGED_LONGER", "kept");
    const scoped_env last("VESK_ENV_LAST", "2");
    const std::vector<std::string> env = vesk_test::platform::child_environment(
        {{"VESK_ENV_CHANGED", "new"}, {"VESK_ENV_ADDED", "a"}, {"VESK_ENV_ADDED", "b"}});

    struct expectation {
        const char* entry;
        std::size_t count;
    };
    for (const expectation& e :
         {expectation{"VESK_ENV_FIRST=1", 1}, expectation{"VESK_ENV_CHANGED=old", 0},
          expectation{"VESK_ENV_CHANGED=new", 1}, expectation{"VESK_ENV_CHANGED_LONGER=kept", 1},
          expectation{"VESK_ENV_ADDED=a", 0}, expectation{"VESK_ENV_ADDED=b", 1},
          expectation{"VESK_ENV_LAST=2", 1}}) {
        SCOPED_TRACE(e.entry);
        EXPECT_EQ(static_cast<std::size_t>(std::count(env.begin(), env.end(), e.entry)), e.count);
    }
    // The inherited entries in the order this process has them, the changes after them.
    std::vector<std::ptrdiff_t> inherited;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("VESK_ENV_CHANGED=", 0) != 0) {
            inherited.push_back(position(env, text));
        }
    }
    EXPECT_TRUE(std::is_sorted(inherited.begin(), inherited.end()));
    EXPECT_EQ(std::count(inherited.begin(), inherited.end(), -1), 0);
    EXPECT_GT(position(env, "VESK_ENV_CHANGED=new"), inherited.back());
    EXPECT_GT(position(env, "VESK_ENV_ADDED=b"), position(env, "VESK_ENV_CHANGED=new"));
    EXPECT_EQ(env.size(), inherited.size() + 2);
}

}  // namespace
