// A fuzz target's own main where libFuzzer is not at hand (the test build's compiler has none):
// every input of the starting corpus, then, for the seconds given, inputs made from them by small
// random changes. The build's sanitizers stop the program at the first fault; the seed printed
// first, given back as SEED, makes the same inputs again.
//   FUZZER SECONDS CORPUS_FOLDER [SEED]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::string> read_corpus(const std::filesystem::path& folder) {
    std::vector<std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (inputs.empty()) inputs.emplace_back();
    return inputs;
}

// One of libFuzzer's kinds of change: flip a bit, set a byte, insert, erase, repeat a piece,
// or join two inputs.
std::string mutated(const std::vector<std::string>& corpus, std::mt19937_64& random) {
    auto pick = [&](std::size_t below) { return below == 0 ? 0 : static_cast<std::size_t>(random() % below); };
    std::string input = corpus[pick(corpus.size())];
    for (std::size_t changes = 1 + pick(4); changes > 0; --changes) {
        std::size_t at = pick(input.size() + 1);
        switch (pick(6)) {
            case 0: if (at < input.size()) input[at] = static_cast<char>(input[at] ^ (1 << pick(8))); break;
            case 1: if (at < input.size()) input[at] = static_cast<char>(random()); break;
            case 2: input.insert(at, 1 + pick(8), static_cast<char>(random())); break;
            case 3: input.erase(at, pick(16)); break;
            case 4: input.insert(at, input.substr(pick(input.size() + 1), pick(64))); break;
            default: {
                const std::string& other = corpus[pick(corpus.size())];
                input = input.substr(0, at) + other.substr(pick(other.size() + 1));
            }
        }
    }
    return input;
}

void run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s SECONDS CORPUS_FOLDER [SEED]\n", argv[0]);
        return 2;
    }
    const auto seconds = std::chrono::seconds(std::atoi(argv[1]));
    const std::vector<std::string> corpus = read_corpus(argv[2]);
    const std::uint64_t seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : std::random_device{}();
    std::printf("seed %llu, %zu starting inputs\n", static_cast<unsigned long long>(seed), corpus.size());
    std::fflush(stdout);
    for (const auto& input : corpus) run(input);
    std::mt19937_64 random(seed);
    std::uint64_t runs = corpus.size();
    for (auto end = std::chrono::steady_clock::now() + seconds; std::chrono::steady_clock::now() < end; ++runs) {
        run(mutated(corpus, random));
    }
    std::printf("Done %llu runs\n", static_cast<unsigned long long>(runs));
    // The targets' scratch folder (fuzz/support.hpp).
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("morvik_fuzz_" + std::to_string(::getpid())), ignored);
    return 0;
}
