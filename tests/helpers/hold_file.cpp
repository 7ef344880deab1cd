// The tests' stand-in for a running game: holds a file open (without delete sharing on
// Windows, as the C library opens files there) until its standard input closes.
// Usage: hold_file FILE READY_FILE; READY_FILE is written once FILE is open.
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: hold_file FILE READY_FILE\n";
        return 2;
    }
    std::ifstream held(argv[1], std::ios::binary);
    if (!held) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 1;
    }
    std::ofstream(argv[2]) << "held";
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
