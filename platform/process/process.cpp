#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/process.hpp"
#include "platform/system/env.hpp"

namespace vesk_test::platform {

// Shared by both sides: `inherited` is the parent's environment as
// "NAME=value" entries; changed names drop out and come back with their new
// values, the last change of a name winning. The entries are filtered where
// they are, not copied again: a child's start takes one copy of them.
std::vector<std::string> merge_environment(
    std::vector<std::string> inherited,
    const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::pair<std::string, std::string>> final_changes;
    for (const auto& [name, value] : changes) {
        bool replaced = false;
        for (auto& existing : final_changes) {
            if (same_env_name(existing.first, name)) {
                existing.second = value;
                replaced = true;
            }
        }
        if (!replaced) {
            final_changes.emplace_back(name, value);
        }
    }
    std::erase_if(inherited, [&final_changes](const std::string& entry) {
        // Windows keeps per-drive entries such as "=C:=C:\\" whose name starts with '='.
        const std::size_t eq = entry.find('=', 1);
        const std::string_view name = std::string_view(entry).substr(0, eq);
        bool changed = false;
        for (const auto& change : final_changes) {
            changed = changed || same_env_name(change.first, name);
        }
        return changed;
    });
    inherited.reserve(inherited.size() + final_changes.size());
    for (const auto& [name, value] : final_changes) {
        inherited.push_back(name + "=" + value);
    }
    return inherited;
}

// Shared by both sides' output readers: appends, or, when memory runs out,
// frees what was collected so far and returns false.
bool append_or_release(std::string& into, std::string_view bytes) {
    try {
        into.append(bytes);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    std::string().swap(into);
    return false;
}

// Shared by both sides: the error of a run whose output did not fit in memory.
error output_too_large(bool out_fits, bool err_fits) {
    std::string streams = !out_fits && !err_fits ? "standard output and standard error"
                          : !out_fits            ? "standard output"
                                                 : "standard error";
    return out_of_memory_error("the child's " + streams +
                               " did not fit in memory and was discarded");
}

error time_limit_error(std::chrono::milliseconds limit) {
    const auto millis = static_cast<std::uint64_t>(limit.count());
    std::string seconds = std::to_string(millis / 1000);
    if (millis % 1000 != 0) {
        std::string fraction = std::to_string(1000 + millis % 1000).substr(1);
        while (fraction.back() == '0') {
            fraction.pop_back();
        }
        seconds += "." + fraction;
    }
    return error{error_kind::timed_out, std::nullopt,
                 "still running after the time limit of " + seconds +
                     "s; ended with the processes it started",
                 std::nullopt};
}

error time_limit_error(std::chrono::milliseconds limit, std::uint32_t exited_with) {
    error e = time_limit_error(limit);
    e.message += "\nthe program itself had exited, with code " + std::to_string(exited_with) +
                 "; what it started still held its output open";
    return e;
}

}  // namespace vesk_test::platform
