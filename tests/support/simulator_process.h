// A receiver simulator of tools/ started for one test: it runs in a given
// directory, its device path is read from its first output line, and it is
// stopped (SIGTERM, then waited for) when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#ifndef TESK_TOOLS_DIR
#error "TESK_TOOLS_DIR must name the directory of the simulators"
#endif

namespace tesk {

class SimulatorProcess {
public:
    // Starts tools/<program> with the arguments in `directory`; device() is
    // empty when it did not announce its device within five seconds.
    SimulatorProcess(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& directory) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(out[0]);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[1]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            if (::chdir(directory.c_str()) != 0) _exit(126);
            const std::string path = std::string(TESK_TOOLS_DIR) + "/" + program;
            std::vector<std::string> words = arguments;
            std::vector<char*> argv {const_cast<char*>(path.c_str())};
            for (auto& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            _exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        pollfd p {out[0], POLLIN, 0};
        while (::poll(&p, 1, 5000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        device_ = line;
    }
    ~SimulatorProcess() { stop(); }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    const std::string& device() const { return device_; }

    // Stops the simulator (it saves its files first); its exit status, or -1.
    int stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    std::string device_;
};

}  // namespace tesk
