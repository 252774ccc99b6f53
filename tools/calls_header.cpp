// calls_header [OUTPUT]: prints include/zok/zok_calls.h, the driver's calling
// convention as C constants, on standard output, or writes it to OUTPUT.
#include <fstream>
#include <iostream>

#include "tools/calls_header.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: calls_header [OUTPUT]\n";
        return 2;
    }
    const std::string text = zok::tools::calls_header_text();
    if (argc == 1) {
        std::cout << text;
        return 0;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
        std::cerr << "calls_header: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
