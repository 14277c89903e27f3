/*
 * Runs the open helper as a child process, joined to the test by two pipes. The constructor forks,
 * then blocks until the child has written its result and a status line, or has closed its output.
 * The input pipe stays open until finish() closes it and reaps the child, which the destructor
 * does if no one else has.
 */
#include "Subprocess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace serialtest {

OpenHelper::OpenHelper(const std::string& settings, const std::vector<std::string>& runAs)
{
    std::vector<std::string> command = runAs;
    command.push_back(OPEN_HELPER);
    command.push_back(settings);
    std::vector<char*> arguments;
    arguments.reserve(command.size() + 1);
    // The pointers reach into the strings of command, so it must not change between here and
    // execv.
    for (std::string& argument : command) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        close(toChild[1]);
        close(fromChild[0]);
        execv(arguments[0], arguments.data());
        // _exit leaves alone the exit handlers and stdio buffers copied from the parent, which
        // then reads end of file and sets opened_ to -1.
        _exit(127);
    }
    close(toChild[0]);
    // If the parent kept this write end, a child that died early would never give it end of file.
    close(fromChild[1]);
    input_ = toChild[1];
    FILE* output = fdopen(fromChild[0], "r");
    if (output == nullptr || std::fscanf(output, "%d ", &opened_) != 1) opened_ = -1;
    char line[512];
    if (output != nullptr && std::fgets(line, sizeof line, output) != nullptr) {
        status_ = line;
        if (!status_.empty() && status_.back() == '\n') status_.pop_back();
    }
    if (output != nullptr) std::fclose(output);
}

OpenHelper::~OpenHelper() { finish(); }

int OpenHelper::finish()
{
    // After the first call pid_ is -1, so the destructor can follow an explicit finish() without
    // waiting twice.
    if (pid_ < 0) return -1;
    close(input_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace serialtest
