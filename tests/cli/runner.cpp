// Runs one whole-program case: a directory holding the command line, the input
// files and what the run must print, exit with and leave behind.
//
//   args            one argument per line (the program name is added as "tesk")
//   in/             files copied into a fresh work directory, the run's cwd
//   in_from         optional "NAME PATH" lines: the file PATH (relative to the
//                   cases directory, e.g. another case's expected output) is
//                   copied into the work directory as NAME, so that cases
//                   share one copy of a file
//   stdin           optional standard input (otherwise /dev/null)
//   env             optional KEY=VALUE lines added to the environment
//   expect/stdout   expected standard output (missing: must be empty)
//   expect/stderr   expected standard error (missing: must be empty)
//   expect/exit     expected exit code (missing: 0)
//   expect/files/   files the run must leave in the work directory, byte for byte
//   expect/absent   names of files that must not exist after the run
//   sim             optional receiver simulator for the run. Its first line is
//                   the simulator program (a file in the tools directory) and
//                   its arguments, split at blanks; it runs in the work
//                   directory, so files of in/ are named by relative path. The
//                   runner starts it before tesk, takes the device path from
//                   the first line of its standard output and sets TESK_COM1
//                   to it; a later line "variable NAME" names another variable.
//                   After tesk has ended the simulator is stopped with
//                   SIGTERM and must exit with code 0; files it saved in the
//                   work directory are checked by expect/files like any other.
//   keys            optional keys typed at tesk: tesk then gets a pseudo-
//                   terminal as its standard input and controlling terminal.
//                   Each line is "<milliseconds after start> <text>"; in the
//                   text ^X stands for the control character (^C interrupts),
//                   \n, \r and \\ for newline, carriage return, backslash.
//                   After the run the terminal's echo and line mode must be
//                   as before.
//
// In expected texts a line consisting of {{any}} matches any one line.
// A run still going after 30 seconds is killed and the case fails.
//
// With TESK_CLI_REWRITE=1 in the environment (TESK_CLI_REWRITE=1 ctest -R cli)
// every expectation the run does not meet is rewritten from what the run did
// (expect/stdout, stderr, exit and each file of expect/files), for review with
// git diff; the case then passes.
// The run gets TZ=UTC, LC_ALL=C and TESK_NOW=946728000 (2000-01-01 12:00:00
// UTC), and every input file gets that time as its modification time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr long kFixedTime = 946728000;
constexpr long kRunLimitMs = 30000;

long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000;
}

std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

struct Simulator {
    pid_t pid = -1;
    std::string device;
    std::string variable = "TESK_COM1";
    std::string error;  // why it could not be started
};

// Starts the simulator named by the case's sim file in the work directory and
// reads its device path from the first line of its standard output.
Simulator start_simulator(const fs::path& sim_file, const fs::path& tools, const fs::path& work,
                          const fs::path& err_path) {
    Simulator sim;
    std::istringstream lines([&] {
        std::ifstream in(sim_file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }());
    std::string command;
    std::getline(lines, command);
    for (std::string line; std::getline(lines, line);) {
        auto words = split_words(line);
        if (words.size() == 2 && words[0] == "variable") sim.variable = words[1];
    }
    std::vector<std::string> args = split_words(command);
    if (args.empty()) {
        sim.error = "empty sim file";
        return sim;
    }
    const fs::path program = tools / args[0];
    int out[2];
    if (::pipe(out) != 0) {
        sim.error = "pipe failed";
        return sim;
    }
    sim.pid = ::fork();
    if (sim.pid == 0) {
        ::close(out[0]);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[1]);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) ::dup2(err, STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        if (::chdir(work.c_str()) != 0) _exit(126);
        std::vector<char*> argv_c;
        for (auto& a : args) argv_c.push_back(a.data());
        argv_c.push_back(nullptr);
        ::execv(program.c_str(), argv_c.data());
        _exit(127);
    }
    ::close(out[1]);
    // The device path, within ten seconds.
    const long until = now_ms() + 10000;
    std::string line;
    while (line.find('\n') == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        const long left = until - now_ms();
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (line.find('\n') == std::string::npos) {
        sim.error = "simulator " + args[0] + " printed no device path";
        return sim;
    }
    sim.device = line.substr(0, line.find('\n'));
    return sim;
}

// Stops the simulator and returns its exit code (128 + signal when killed).
int stop_simulator(Simulator& sim) {
    if (sim.pid <= 0) return 0;
    ::kill(sim.pid, SIGTERM);
    int status = 0;
    const long until = now_ms() + 5000;
    while (::waitpid(sim.pid, &status, WNOHANG) == 0) {
        if (now_ms() > until) {
            ::kill(sim.pid, SIGKILL);
            ::waitpid(sim.pid, &status, 0);
            break;
        }
        ::usleep(5000);
    }
    sim.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Key {
    long at_ms;
    std::string text;
};

std::vector<Key> read_keys(const std::string& text) {
    std::vector<Key> keys;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t blank = line.find(' ');
        if (line.empty() || blank == std::string::npos) continue;
        Key key{std::atol(line.substr(0, blank).c_str()), {}};
        const std::string raw = line.substr(blank + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '^' && i + 1 < raw.size()) {
                key.text += static_cast<char>(raw[++i] & 0x1f);
            } else if (raw[i] == '\\' && i + 1 < raw.size()) {
                const char c = raw[++i];
                key.text += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
            } else {
                key.text += raw[i];
            }
        }
        keys.push_back(key);
    }
    return keys;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, lf - start + 1));
        start = lf + 1;
    }
    return lines;
}

bool matches(const std::string& expected, const std::string& actual) {
    if (expected.find("{{any}}") == std::string::npos) return expected == actual;
    auto e = split_lines(expected), a = split_lines(actual);
    if (e.size() != a.size()) return false;
    for (std::size_t i = 0; i < e.size(); ++i) {
        std::string line = e[i];
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line == "{{any}}") continue;
        if (e[i] != a[i]) return false;
    }
    return true;
}

std::string visible(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n\n";
        else if (c < 32 || c > 126) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else out += static_cast<char>(c);
    }
    return out;
}

bool compare(const char* what, const std::string& expected, const std::string& actual) {
    if (matches(expected, actual)) return true;
    std::cerr << "--- " << what << " differs\n--- expected:\n" << visible(expected) << "\n--- actual:\n"
              << visible(actual) << "\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: tesk_cli_runner TESK CASE_DIR WORK_DIR [TOOLS_DIR]\n";
        return 2;
    }
    const fs::path program = fs::absolute(argv[1]);
    const fs::path case_dir = fs::absolute(argv[2]);
    const fs::path work = fs::absolute(argv[3]);
    const fs::path tools = argc == 5 ? fs::absolute(argv[4]) : program.parent_path() / "tools";

    fs::remove_all(work);
    fs::create_directories(work);
    if (fs::exists(case_dir / "in")) fs::copy(case_dir / "in", work, fs::copy_options::recursive);
    if (fs::exists(case_dir / "in_from")) {
        std::istringstream lines(read_file(case_dir / "in_from"));
        for (std::string name, from; lines >> name >> from;) {
            const fs::path source = case_dir.parent_path() / from;
            if (!fs::is_regular_file(source)) {
                std::cerr << "--- in_from: no file " << source << "\n";
                return 2;
            }
            // The target may lie in a folder of its own (a unit's tree); git keeps
            // no empty folders, so make it here.
            fs::create_directories((work / name).parent_path());
            fs::copy_file(source, work / name, fs::copy_options::overwrite_existing);
        }
    }
    for (auto& entry : fs::recursive_directory_iterator(work)) {
        utimbuf times{kFixedTime, kFixedTime};
        ::utime(entry.path().c_str(), &times);
    }

    std::vector<std::string> args{"tesk"};
    {
        std::istringstream lines(read_file(case_dir / "args"));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            args.push_back(line);
        }
    }
    std::vector<std::string> env_lines{"TZ=UTC", "LC_ALL=C", "TESK_NOW=" + std::to_string(kFixedTime),
                                       "PATH=/usr/bin:/bin"};
    if (fs::exists(case_dir / "env")) {
        std::istringstream lines(read_file(case_dir / "env"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) env_lines.push_back(line);
    }

    const fs::path out_path = work.parent_path() / (work.filename().string() + ".stdout");
    const fs::path err_path = work.parent_path() / (work.filename().string() + ".stderr");
    const fs::path sim_err_path = work.parent_path() / (work.filename().string() + ".sim.stderr");
    const fs::path stdin_path = fs::exists(case_dir / "stdin") ? case_dir / "stdin" : fs::path("/dev/null");

    Simulator sim;
    if (fs::exists(case_dir / "sim")) {
        sim = start_simulator(case_dir / "sim", tools, work, sim_err_path);
        if (!sim.error.empty()) {
            std::cerr << "--- " << sim.error << "\n" << read_file(sim_err_path);
            stop_simulator(sim);
            return 1;
        }
        env_lines.push_back(sim.variable + "=" + sim.device);
    }

    // With keys, standard input is a pseudo-terminal that the runner types on.
    const bool typing = fs::exists(case_dir / "keys");
    const std::vector<Key> keys = typing ? read_keys(read_file(case_dir / "keys")) : std::vector<Key>{};
    int console = -1;
    std::string console_path;
    termios console_before{};
    bool have_console_mode = false;
    if (typing) {
        console = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (console < 0 || ::grantpt(console) != 0 || ::unlockpt(console) != 0) {
            std::cerr << "--- cannot create the console pseudo-terminal\n";
            stop_simulator(sim);
            return 1;
        }
        console_path = ::ptsname(console);
        ::fcntl(console, F_SETFL, ::fcntl(console, F_GETFL) | O_NONBLOCK);
        // The mode the console has before tesk touches it.
        have_console_mode = ::tcgetattr(console, &console_before) == 0;
    }

    const long started = now_ms();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(work.c_str()) != 0) _exit(126);
        if (typing) {
            // A new session whose controlling terminal is the console pty, so
            // that ^C typed on it interrupts tesk as it would at a keyboard.
            ::setsid();
            const int tty = ::open(console_path.c_str(), O_RDWR);
            if (tty < 0 || ::dup2(tty, STDIN_FILENO) < 0) _exit(126);
            if (tty != STDIN_FILENO) ::close(tty);
        } else if (!std::freopen(stdin_path.c_str(), "rb", stdin)) {
            _exit(126);
        }
        std::FILE* out = std::freopen(out_path.c_str(), "wb", stdout);
        std::FILE* err = std::freopen(err_path.c_str(), "wb", stderr);
        if (!out || !err) _exit(126);
        std::vector<char*> argv_c, envp_c;
        for (auto& a : args) argv_c.push_back(a.data());
        argv_c.push_back(nullptr);
        for (auto& e : env_lines) envp_c.push_back(e.data());
        envp_c.push_back(nullptr);
        ::execve(program.c_str(), argv_c.data(), envp_c.data());
        _exit(127);
    }
    const char* rewrite_env = std::getenv("TESK_CLI_REWRITE");
    const bool rewrite = rewrite_env && std::string(rewrite_env) == "1";
    bool ok = true;
    int status = 0;
    std::size_t next_key = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        const long elapsed = now_ms() - started;
        if (elapsed > kRunLimitMs) {
            std::cerr << "--- tesk still running after " << kRunLimitMs / 1000 << " s: killed\n";
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ok = false;
            break;
        }
        if (typing) {
            char drained[256];
            while (::read(console, drained, sizeof drained) > 0) {
            }
            if (next_key < keys.size() && elapsed >= keys[next_key].at_ms) {
                const std::string& text = keys[next_key].text;
                if (::write(console, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                    std::cerr << "--- typing on the console failed\n";
                ++next_key;
            }
        }
        ::usleep(2000);
    }
    const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (typing) {
        termios after{};
        const tcflag_t mode = ICANON | ECHO;
        if (have_console_mode && ::tcgetattr(console, &after) == 0 &&
            (after.c_lflag & mode) != (console_before.c_lflag & mode)) {
            std::cerr << "--- the console's echo and line mode were not restored\n";
            ok = false;
        }
        if (next_key < keys.size()) {
            std::cerr << "--- tesk ended before every key was typed\n";
            ok = false;
        }
        ::close(console);
    }
    if (sim.pid > 0) {
        const int sim_code = stop_simulator(sim);
        if (sim_code != 0) {
            std::cerr << "--- simulator exit code " << sim_code << "\n" << read_file(sim_err_path);
            ok = false;
        }
    }
    const fs::path expect = case_dir / "expect";
    auto expected_text = [&](const char* name) {
        return fs::exists(expect / name) ? read_file(expect / name) : std::string();
    };
    // An expected text the run did not meet; rewritten from the run when asked
    // (a missing file stands for an empty text).
    auto check_text = [&](const char* name, const std::string& actual) {
        if (!rewrite) return compare(name, expected_text(name), actual);
        if (matches(expected_text(name), actual)) return true;
        fs::create_directories(expect);
        if (actual.empty())
            fs::remove(expect / name);
        else
            std::ofstream(expect / name, std::ios::binary) << actual;
        std::cerr << "--- rewrote " << (expect / name) << "\n";
        return true;
    };
    ok &= check_text("stdout", read_file(out_path));
    ok &= check_text("stderr", read_file(err_path));
    const int expected_exit = fs::exists(expect / "exit") ? std::atoi(read_file(expect / "exit").c_str()) : 0;
    if (exit_code != expected_exit) {
        if (rewrite) {
            fs::create_directories(expect);
            if (exit_code == 0)
                fs::remove(expect / "exit");
            else
                std::ofstream(expect / "exit", std::ios::binary) << exit_code << "\n";
            std::cerr << "--- rewrote " << (expect / "exit") << "\n";
        } else {
            std::cerr << "--- exit code " << exit_code << ", expected " << expected_exit << "\n";
            ok = false;
        }
    }
    if (fs::exists(expect / "files")) {
        for (auto& entry : fs::recursive_directory_iterator(expect / "files")) {
            if (!entry.is_regular_file()) continue;
            const fs::path relative = fs::relative(entry.path(), expect / "files");
            const fs::path produced = work / relative;
            if (!fs::exists(produced)) {
                std::cerr << "--- missing output file " << relative << "\n";
                ok = false;
                continue;
            }
            std::string label = "file " + relative.string();
            const std::string actual = read_file(produced);
            if (rewrite && !matches(read_file(entry.path()), actual)) {
                std::ofstream(entry.path(), std::ios::binary) << actual;
                std::cerr << "--- rewrote " << entry.path() << "\n";
                continue;
            }
            ok &= compare(label.c_str(), read_file(entry.path()), actual);
        }
    }
    if (fs::exists(expect / "absent")) {
        std::istringstream lines(read_file(expect / "absent"));
        for (std::string name; std::getline(lines, name);) {
            if (!name.empty() && fs::exists(work / name)) {
                std::cerr << "--- file " << name << " should not exist\n";
                ok = false;
            }
        }
    }
    if (!ok && fs::exists(sim_err_path)) std::cerr << "--- simulator's error stream:\n" << read_file(sim_err_path);
    return ok ? 0 : 1;
}
