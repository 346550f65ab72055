#include "app/long_options.h"

#include <cstdio>
#include <iterator>

#include "base/messages.h"

namespace tesk {

namespace {

const char* apply_help(const std::string&) { show_usage(); }
const char* apply_version(const std::string&) { show_version(); }

// Every long option of the program, in the order the help lists them.
constexpr LongOption kLongOptions[] = {
    {"help", LongArgument::none, "", "print this help and exit", apply_help},
    {"version", LongArgument::none, "", "print the version and exit", apply_version},
};

[[noreturn]] void long_option_error(const std::string& word, const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "tesk: %s: %s\n", word.c_str(), what);
    std::fputs("tesk --help for the options\n", stderr);
    terminate(kUsageExitCode);
}

}  // namespace

const LongOption* long_options_begin() { return std::begin(kLongOptions); }
const LongOption* long_options_end() { return std::end(kLongOptions); }

const LongOption* find_long_option(const std::string& name) {
    for (const LongOption& option : kLongOptions)
        if (name == option.name) return &option;
    return nullptr;
}

int apply_long_option(const std::vector<std::string>& words, int index) {
    const std::string& word = words[index];
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const LongOption* option = find_long_option(name);
    if (option == nullptr) long_option_error("--" + name, "unknown option");
    std::string argument;
    int next = index + 1;
    if (equals != std::string::npos) {
        if (option->argument == LongArgument::none) long_option_error("--" + name, "takes no argument");
        argument = word.substr(equals + 1);
    } else if (option->argument == LongArgument::required) {
        if (next >= static_cast<int>(words.size()))
            long_option_error("--" + name, (std::string("needs an argument: --") + name + "=" + option->argument_form).c_str());
        argument = words[next++];
    }
    if (const char* expected = option->apply(argument)) {
        std::string what = "expected --";
        what += name;
        if (option->argument != LongArgument::none) what += std::string("=") + option->argument_form;
        if (*expected != '\0') what += std::string(" (") + expected + ")";
        long_option_error("--" + name + (argument.empty() ? "" : "=" + argument), what.c_str());
    }
    return next;
}

}  // namespace tesk
