#include <new>
#include <string>
#include <vector>

#include "app/run.h"
#include "base/messages.h"

namespace {

// Memory set aside at start, given back when an allocation fails, so that
// the run can still say so, remove its temporary files and exit.
char* memory_reserve = nullptr;

void on_out_of_memory() {
    delete[] memory_reserve;
    memory_reserve = nullptr;
    // A second failure while ending the run throws instead of coming back here.
    std::set_new_handler(nullptr);
    tesk::out_of_memory("reading or converting the data");
}

}  // namespace

int main(int argc, char** argv) {
    memory_reserve = new char[1 << 20];
    std::set_new_handler(on_out_of_memory);
    std::vector<std::string> words(argv, argv + argc);
    tesk::run_program(words);
}
