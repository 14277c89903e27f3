// The open helper run as a second program on the port.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace serialtest {

class OpenHelper {
public:
    // Starts the helper on `settings` with the current environment and
    // waits for OPENCOM's result. `runAs`, when given, is the command that
    // runs it (setpriv and its options, say) as another user; that user
    // runs a copy that it can read wherever the build tree is.
    explicit OpenHelper(const std::string& settings, const std::vector<std::string>& runAs = {});
    ~OpenHelper();
    OpenHelper(const OpenHelper&) = delete;
    OpenHelper& operator=(const OpenHelper&) = delete;

    int opened() const { return opened_; }
    pid_t pid() const { return pid_; }
    // What STATUS said right after OPENCOM.
    const std::string& status() const { return status_; }

    // Ends the helper (it returns without CLOSECOM) and gives its exit status.
    int finish();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int opened_ = -1;
    std::string status_;
    std::filesystem::path copy_;  // the copy that another user runs, if any
};

}  // namespace serialtest
