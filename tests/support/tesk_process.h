// Runs the built tesk program as a child process for whole-program tests that
// need what a case directory cannot express: signals sent during a run, pipes
// as inputs, several runs at once, resource limits.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TESK_BINARY
#error "TESK_BINARY must name the built tesk program"
#endif

namespace tesk {

struct TeskResult {
    int exit_code = -1;  // 128 + signal number when a signal ended the run
    std::string out;
    std::string err;
};

class TeskProcess {
public:
    struct Options {
        std::vector<std::string> env;          // KEY=VALUE added to TZ, LC_ALL, TESK_NOW
        int stdin_fd = -1;                     // -1: /dev/null
        std::function<void()> in_child;        // runs in the child just before exec
    };

    // Starts tesk with args in directory cwd; its standard output and error
    // go to files named by log_prefix + ".out" / ".err".
    TeskProcess(const std::vector<std::string>& args, const std::string& cwd, const std::string& log_prefix,
                const Options& options)
        : out_path_(log_prefix + ".out"), err_path_(log_prefix + ".err") {
        std::vector<std::string> argv_text{"tesk"};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<std::string> env_text{"TZ=UTC", "LC_ALL=C", "TESK_NOW=946728000", "PATH=/usr/bin:/bin"};
        env_text.insert(env_text.end(), options.env.begin(), options.env.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            const int in = options.stdin_fd >= 0 ? options.stdin_fd : ::open("/dev/null", O_RDONLY);
            const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) _exit(126);
            ::dup2(in, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            if (options.in_child) options.in_child();
            std::vector<char*> argv_c, envp_c;
            for (auto& a : argv_text) argv_c.push_back(a.data());
            argv_c.push_back(nullptr);
            for (auto& e : env_text) envp_c.push_back(e.data());
            envp_c.push_back(nullptr);
            ::execve(TESK_BINARY, argv_c.data(), envp_c.data());
            _exit(127);
        }
    }
    ~TeskProcess() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TeskProcess(const TeskProcess&) = delete;
    TeskProcess& operator=(const TeskProcess&) = delete;

    pid_t pid() const { return pid_; }
    void send(int sig) const { ::kill(pid_, sig); }

    // Polls (every half millisecond) until condition holds or the run ends;
    // true when the condition held while the run was still going.
    bool wait_until(const std::function<bool()>& condition, double seconds = 60) {
        const long steps = static_cast<long>(seconds * 2000);
        for (long i = 0; i < steps; ++i) {
            if (condition()) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                waited_ = true;
                status_ = status;
                return false;
            }
            timespec pause{0, 500000};
            ::nanosleep(&pause, nullptr);
        }
        return false;
    }

    // Waits for the end (killing the run after the time limit).
    TeskResult finish(double seconds = 60) {
        if (!waited_) {
            const long steps = static_cast<long>(seconds * 1000);
            for (long i = 0; i < steps && !waited_; ++i) {
                if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                    waited_ = true;
                    break;
                }
                timespec pause{0, 1000000};
                ::nanosleep(&pause, nullptr);
            }
            if (!waited_) {
                ADD_FAILURE() << "tesk did not end within " << seconds << " s";
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
                waited_ = true;
            }
        }
        TeskResult result;
        result.exit_code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
        result.out = slurp(out_path_);
        result.err = slurp(err_path_);
        return result;
    }

private:
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string out_path_, err_path_;
    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = 0;
};

// Runs tesk to its end.
inline TeskResult run_tesk(const std::vector<std::string>& args, const std::string& cwd,
                           const std::string& log_prefix, const TeskProcess::Options& options = {}) {
    TeskProcess process(args, cwd, log_prefix, options);
    return process.finish();
}

}  // namespace tesk
