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
//
// In expected texts a line consisting of {{any}} matches any one line.
//
// With TESK_CLI_REWRITE=1 in the environment (TESK_CLI_REWRITE=1 ctest -R cli)
// every expectation the run does not meet is rewritten from what the run did
// (expect/stdout, stderr, exit and each file of expect/files), for review with
// git diff; the case then passes.
// The run gets TZ=UTC, LC_ALL=C and TESK_NOW=946728000 (2000-01-01 12:00:00
// UTC), and every input file gets that time as its modification time.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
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
    if (argc != 4) {
        std::cerr << "usage: tesk_cli_runner TESK CASE_DIR WORK_DIR\n";
        return 2;
    }
    const fs::path program = fs::absolute(argv[1]);
    const fs::path case_dir = fs::absolute(argv[2]);
    const fs::path work = fs::absolute(argv[3]);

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
    const fs::path stdin_path = fs::exists(case_dir / "stdin") ? case_dir / "stdin" : fs::path("/dev/null");

    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(work.c_str()) != 0) _exit(126);
        std::FILE* in = std::freopen(stdin_path.c_str(), "rb", stdin);
        std::FILE* out = std::freopen(out_path.c_str(), "wb", stdout);
        std::FILE* err = std::freopen(err_path.c_str(), "wb", stderr);
        if (!in || !out || !err) _exit(126);
        std::vector<char*> argv_c, envp_c;
        for (auto& a : args) argv_c.push_back(a.data());
        argv_c.push_back(nullptr);
        for (auto& e : env_lines) envp_c.push_back(e.data());
        envp_c.push_back(nullptr);
        ::execve(program.c_str(), argv_c.data(), envp_c.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    const char* rewrite_env = std::getenv("TESK_CLI_REWRITE");
    const bool rewrite = rewrite_env && std::string(rewrite_env) == "1";
    bool ok = true;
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
    return ok ? 0 : 1;
}
