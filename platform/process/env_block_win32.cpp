/*
 * Copies the process's environment block into a list of strings and packs such a list back into
 * one sorted block. The sort and the equality test share one ordinal, case-blind comparison, so
 * they agree on which names are the same.
 */
#include "platform/process/env_block_win32.hpp"

#include <windows.h>

#include <algorithm>
#include <memory>

namespace vesk_test::platform::win32 {

namespace {

struct free_environment_strings {
    void operator()(wchar_t* block) const { ::FreeEnvironmentStringsW(block); }
};

// The name part of an entry; the '=' that opens a per-drive name is no separator.
std::wstring_view name_of(std::wstring_view entry) {
    // The search starts at index 1, so "=C:=C:\work" yields "=C:"; an entry with no '=' from there
    // on counts whole as its name.
    return entry.substr(0, entry.find(L'=', 1));
}

int compare_names(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE);
}

}  // namespace

std::vector<std::wstring> environment_entries() {
    std::vector<std::wstring> entries;
    const std::unique_ptr<wchar_t, free_environment_strings> block(::GetEnvironmentStringsW());
    if (!block) {
        return entries;
    }
    for (const wchar_t* entry = block.get(); *entry != L'\0';) {
        entries.emplace_back(entry);
        // Steps over the text and its NUL; the empty entry that ends the block then stops the
        // loop.
        entry += entries.back().size() + 1;
    }
    return entries;
}

std::wstring environment_block(std::vector<std::wstring> entries) {
    // Stable, so entries whose names differ only in case keep the order they were given in.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::wstring& a, const std::wstring& b) {
                         return compare_names(name_of(a), name_of(b)) == CSTR_LESS_THAN;
                     });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    // An empty environment still needs its terminating empty entry: two NULs.
    if (entries.empty()) {
        block += L'\0';
    }
    block += L'\0';
    return block;
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return compare_names(a, b) == CSTR_EQUAL;
}

}  // namespace vesk_test::platform::win32
