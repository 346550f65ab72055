#include <string>
#include <vector>

#include "app/run.h"

int main(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    tesk::run_program(words);
}
