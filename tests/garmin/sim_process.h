// Test helper: runs the Garmin receiver simulator as a child process for a
// test, with its device path read from its first output line, and stops it
// (SIGTERM, then waits for it) when the test is done.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#ifndef TESK_TOOLS_DIR
#error "TESK_TOOLS_DIR must name the directory of the built simulators"
#endif

namespace tesk::garmin_test {

class SimProcess {
public:
    // Starts tools/garmin_sim with the arguments in the directory; false when
    // it did not announce a device.
    bool start(const std::vector<std::string>& arguments, const std::string& directory) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            if (chdir(directory.c_str()) != 0) _exit(127);
            const std::string program = std::string(TESK_TOOLS_DIR) + "/garmin_sim";
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        std::FILE* in = fdopen(out[0], "r");
        char line[256] = {};
        const bool got = in && std::fgets(line, sizeof line, in);
        if (in) std::fclose(in);
        device_ = line;
        while (!device_.empty() && (device_.back() == '\n' || device_.back() == '\r')) device_.pop_back();
        return got && !device_.empty();
    }

    const std::string& device() const { return device_; }

    // Stops the simulator; its exit status (0: it saved its files and ended).
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ~SimProcess() { stop(); }

private:
    pid_t pid_ = -1;
    std::string device_;
};

}  // namespace tesk::garmin_test
