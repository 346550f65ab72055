// Starts a receiver simulator of tools/ for a test and stops it afterwards:
// the simulator prints its device path on its first output line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#ifndef TESK_TOOLS_DIR
#error "TESK_TOOLS_DIR must name the directory of the built simulators"
#endif

namespace tesk::test {

class Simulator {
public:
    // Runs TESK_TOOLS_DIR/<program> with the arguments in directory `cwd`.
    Simulator(const std::string& program, std::vector<std::string> args, const std::string& cwd = ".") {
        int out[2];
        if (::pipe(out) != 0) return;
        args.insert(args.begin(), std::string(TESK_TOOLS_DIR) + "/" + program);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            if (::chdir(cwd.c_str()) != 0) _exit(126);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(out[1]);
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            char b[256];
            const ssize_t n = ::read(out[0], b, sizeof b);
            if (n <= 0) break;
            line.append(b, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        if (line.find('\n') != std::string::npos) device_ = line.substr(0, line.find('\n'));
    }
    ~Simulator() { stop(); }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The device path; empty when the simulator did not start.
    const std::string& device() const { return device_; }

    // Stops the simulator; returns its exit code.
    int stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    std::string device_;
};

}  // namespace tesk::test
