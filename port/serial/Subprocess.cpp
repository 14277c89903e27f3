#include "Subprocess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace serialtest {

namespace {

// The build tree may sit under a folder that only its owner may enter
// (/root, a private home, mktemp -d), where another user cannot reach the
// helper or the Port library it loads. This copies both into a folder of
// /tmp that every user may read, and gives the folder's path.
std::filesystem::path readableCopy()
{
    namespace fs = std::filesystem;
    std::string folder = "/tmp/vorlan-helper-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp");
    const fs::perms readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(folder, readable);
    for (const fs::path& file : {fs::path(OPEN_HELPER), fs::path(PORT_LIBRARY)}) {
        const fs::path copy = fs::path(folder) / file.filename();
        fs::copy_file(file, copy);
        fs::permissions(copy, readable);
    }
    return folder;
}

}  // namespace

OpenHelper::OpenHelper(const std::string& settings, const std::vector<std::string>& runAs)
{
    std::vector<std::string> command = runAs;
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
    if (runAs.empty()) {
        command.push_back(OPEN_HELPER);
    } else {
        copy_ = readableCopy();
        command.push_back((copy_ / std::filesystem::path(OPEN_HELPER).filename()).string());
        // Searched before the helper's own RUNPATH, which leads into the build tree.
        environment.push_back("LD_LIBRARY_PATH=" + copy_.string());
    }
    command.push_back(settings);
    std::vector<char*> arguments;
    arguments.reserve(command.size() + 1);
    for (std::string& argument : command) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    std::vector<char*> variables;
    variables.reserve(environment.size() + 1);
    for (std::string& variable : environment) variables.push_back(variable.data());
    variables.push_back(nullptr);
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
        execve(arguments[0], arguments.data(), variables.data());
        _exit(127);
    }
    close(toChild[0]);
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
    if (pid_ < 0) return -1;
    close(input_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (!copy_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(copy_, ignored);
        copy_.clear();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace serialtest
