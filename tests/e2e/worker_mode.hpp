// What the worker-mode tests share across platforms: the endings each
// platform adds to the table, and how an abort is named there.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// A case of the isolation sample that ends its process: what the report
// shows of it, the captured output and then the note naming the ending.
struct worker_ending {
    std::string name;
    std::string printed;
    std::string ending;
};

// The endings only this platform has (a signal, a fault, a structured exception).
std::vector<worker_ending> platform_worker_endings();

// How an abort's ending is named here.
extern const std::string abort_ending;

// The file's bytes; empty when it cannot be read.
std::string run_file_text(const std::string& path);

}  // namespace e2e
