#include <iostream>
#include <string>
#include <vector>

#include "cli/CheckCommand.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return pelmora::cli::RunCheckCommand(arguments, std::cout, std::cerr);
}
