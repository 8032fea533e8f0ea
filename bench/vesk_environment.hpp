// What both intake floors give each vesk they start: the process's own
// environment with the home variables pointing at the case's home, and the
// argv/envp arrays that posix_spawn takes.
#pragma once

#include <string>
#include <vector>

extern char** environ;

namespace bench {

inline std::vector<std::string> environment_for(const std::string& home) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("HOME=", 0) != 0 && text.rfind("USERPROFILE=", 0) != 0 &&
            text.rfind("ZEM_HOME=", 0) != 0) {
            env.push_back(text);
        }
    }
    env.push_back("HOME=" + home);
    env.push_back("USERPROFILE=" + home);
    env.push_back("ZEM_HOME=" + home + "/zem");
    return env;
}

// Pointers to `texts`, ended by nullptr; `texts` must outlive them.
inline std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace bench
