// The main of a fuzz program in the ordinary sanitizer build, where there is no libFuzzer:
// it runs every input file it is given, then inputs mutated from them by a seeded generator,
// for a number of runs or a time, whichever ends first. It has no coverage feedback, so it
// finds only shallow faults; it exists so every decoder meets its seeds, its saved
// reproducers and a few thousand damaged inputs in every test run, while scripts/fuzz does the
// long coverage-guided runs.
//
//   quorvel_fuzz_<program> [--runs N] [--seconds S] [--seed S] [--artifact FILE] [PATH...]
//
// A PATH is a file or a directory read recursively; a missing one is reported and skipped (not
// every program has seeds). A crash, a sanitizer report, a fuzz check or an input running
// longer than 10 s stops the program; the input that did it is written to the artifact file
// first, to be replayed by passing that file alone with --runs 0.

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Allocation and resident-size limits as scripts/fuzz gives libFuzzer; ASAN_OPTIONS from the
// environment still override them.
extern "C" const char* __asan_default_options() {
    return "hard_rss_limit_mb=2048:max_allocation_size_mb=2048";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Mutations never grow an input past this, as scripts/fuzz's -max_len; larger seeds keep
// their size.
constexpr std::size_t max_length = 16384;
constexpr unsigned input_time_limit_seconds = 10;

// What the signal handlers write out: the input being run, kept where a handler can reach it
// without allocating.
const Bytes* g_current = nullptr;
std::string g_artifact;
volatile sig_atomic_t g_saved = 0;

void save_current_input() {
    if (g_saved || g_current == nullptr || g_artifact.empty()) return;
    g_saved = 1;
    const int file = ::open(g_artifact.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) return;
    const std::uint8_t* data = g_current->data();
    std::size_t left = g_current->size();
    while (left > 0) {
        const ssize_t written = ::write(file, data, left);
        if (written <= 0) break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(file);
    static constexpr std::string_view note = "the failing input was saved as the artifact file\n";
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, note.data(), note.size());
}

void on_abort(int) {
    save_current_input();
    ::signal(SIGABRT, SIG_DFL);
    ::raise(SIGABRT);
}

void on_alarm(int) {
    static constexpr std::string_view note = "an input ran longer than 10 s\n";
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, note.data(), note.size());
    save_current_input();
    ::_exit(1);
}

void install_handlers() {
    __sanitizer_set_death_callback(save_current_input);
    struct sigaction action {};
    action.sa_handler = on_abort;
    ::sigaction(SIGABRT, &action, nullptr);
    action.sa_handler = on_alarm;
    ::sigaction(SIGALRM, &action, nullptr);
}

void run_one(const Bytes& input) {
    g_current = &input;
    ::alarm(input_time_limit_seconds);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    ::alarm(0);
    g_current = nullptr;
}

bool read_file(const std::filesystem::path& path, Bytes& out) {
    std::ifstream in{path, std::ios::binary};
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{});
    return !in.bad();
}

// Every regular file under the paths, in a fixed order so a seed reproduces a run.
bool collect_inputs(const std::vector<std::filesystem::path>& paths, std::vector<Bytes>& inputs) {
    for (const auto& path : paths) {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            std::fprintf(stderr, "no inputs at %s\n", path.c_str());
            continue;
        }
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator{path, error})
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(path);
        }
        for (const auto& file : files) {
            Bytes bytes;
            if (!read_file(file, bytes)) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return false;
            }
            inputs.push_back(std::move(bytes));
        }
    }
    return true;
}

// A few of libFuzzer's mutations: bit flips, interesting bytes and little-endian integers
// (the counts, offsets and sizes decoders must check), erased, inserted, copied and spliced
// ranges, and truncation.
class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : m_random{seed} {}

    Bytes mutate(const std::vector<Bytes>& inputs) {
        Bytes bytes = inputs.empty() ? Bytes{} : inputs[below(inputs.size())];
        const std::size_t limit = std::max(max_length, bytes.size());
        const std::size_t steps = 1 + below(4);
        for (std::size_t step = 0; step < steps; ++step) apply(bytes, inputs, limit);
        return bytes;
    }

private:
    std::size_t below(std::size_t bound) {
        return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>{0, bound - 1}(m_random);
    }

    void apply(Bytes& bytes, const std::vector<Bytes>& inputs, std::size_t limit) {
        static constexpr std::array<std::uint8_t, 6> interesting_bytes{0, 1, 0x7f, 0x80, 0xfe,
                                                                       0xff};
        static constexpr std::array<std::uint32_t, 10> interesting_words{
            0, 1, 2, 16, 255, 0x7fff, 0xffff, 0x10000, 0x7fffffff, 0xffffffff};
        switch (bytes.empty() ? 4 : below(8)) {
        case 0: bytes[below(bytes.size())] ^= static_cast<std::uint8_t>(1u << below(8)); break;
        case 1: bytes[below(bytes.size())] = interesting_bytes[below(interesting_bytes.size())]; break;
        case 2: {
            if (bytes.size() < 4) break;
            const std::uint32_t word = interesting_words[below(interesting_words.size())];
            const std::size_t at = below(bytes.size() - 3);
            for (std::size_t i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
            break;
        }
        case 3: {
            const std::size_t at = below(bytes.size());
            const std::size_t count = 1 + below(std::min<std::size_t>(bytes.size() - at, 64));
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
            break;
        }
        case 4: {
            const std::size_t count = std::min<std::size_t>(1 + below(16), limit - bytes.size());
            const std::size_t at = below(bytes.size() + 1);
            Bytes inserted(count);
            for (auto& byte : inserted) byte = static_cast<std::uint8_t>(below(256));
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(),
                         inserted.end());
            break;
        }
        case 5: {
            const std::size_t from = below(bytes.size());
            const std::size_t count = 1 + below(std::min<std::size_t>(bytes.size() - from, 64));
            const std::size_t to = below(bytes.size() - count + 1);
            const Bytes part(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                             bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
            std::copy(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(to));
            break;
        }
        case 6: {
            if (inputs.empty()) break;
            const Bytes& other = inputs[below(inputs.size())];
            const std::size_t keep = below(bytes.size() + 1);
            const std::size_t from = below(other.size() + 1);
            bytes.resize(keep);
            const std::size_t count = std::min(other.size() - from, limit - keep);
            bytes.insert(bytes.end(), other.begin() + static_cast<std::ptrdiff_t>(from),
                         other.begin() + static_cast<std::ptrdiff_t>(from + count));
            break;
        }
        default: bytes.resize(below(bytes.size())); break;
        }
    }

    std::mt19937_64 m_random;
};

struct Options {
    std::uint64_t runs = 1000;
    double seconds = 10;
    std::uint64_t seed = 1;
    std::vector<std::filesystem::path> paths;
};

bool parse_number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && out >= 0;
}

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool valued = arg == "--runs" || arg == "--seconds" || arg == "--seed" ||
                            arg == "--artifact";
        if (!valued) {
            if (arg.starts_with("--")) return false;
            options.paths.emplace_back(arg);
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        double number = 0;
        if (arg == "--artifact") {
            g_artifact = value;
        } else if (!parse_number(value, number)) {
            return false;
        } else if (arg == "--runs") {
            options.runs = static_cast<std::uint64_t>(number);
        } else if (arg == "--seconds") {
            options.seconds = number;
        } else {
            options.seed = static_cast<std::uint64_t>(number);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--runs N] [--seconds S] [--seed S] [--artifact FILE] "
                     "[PATH...]\n",
                     argv[0]);
        return 2;
    }
    std::vector<Bytes> inputs;
    if (!collect_inputs(options.paths, inputs)) return 1;
    install_handlers();

    for (const auto& input : inputs) run_one(input);

    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>{options.seconds});
    Mutator mutator{options.seed};
    std::uint64_t runs = 0;
    while (runs < options.runs && Clock::now() < deadline) {
        const Bytes input = mutator.mutate(inputs);
        run_one(input);
        ++runs;
    }
    std::printf("%zu given inputs and %llu mutated inputs ran cleanly\n", inputs.size(),
                static_cast<unsigned long long>(runs));
    return 0;
}
