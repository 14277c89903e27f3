// The open helper run as a second program on the port.
#pragma once

#include <sys/types.h>

#include <string>

namespace serialtest {

class OpenHelper {
public:
    // Starts the helper on `settings` with the current environment and
    // waits for OPENCOM's result.
    explicit OpenHelper(const std::string& settings);
    ~OpenHelper();
    OpenHelper(const OpenHelper&) = delete;
    OpenHelper& operator=(const OpenHelper&) = delete;

    int opened() const { return opened_; }

    // Ends the helper (it returns without CLOSECOM) and gives its exit status.
    int finish();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int opened_ = -1;
};

}  // namespace serialtest
