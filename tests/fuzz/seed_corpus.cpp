// Writes the seed corpora of the fuzz programs: small valid files of every record the
// decoders read, made with the fixture writers the tests use, so fuzzing starts from inputs
// that reach deep into each decoder instead of stopping at the package header.
//
// Usage: quorvel_fuzz_seeds <directory>   writes <directory>/<program>/<seed>

#include "fuzz/seed_corpus.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace quorvel::fuzz {

bool Corpus::write(const std::filesystem::path& root) const {
    for (const auto& [program, seeds] : m_seeds) {
        std::error_code error;
        std::filesystem::create_directories(root / program, error);
        if (error) return false;
        for (const auto& [name, bytes] : seeds) {
            std::ofstream out{root / program / name, std::ios::binary | std::ios::trunc};
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            if (!out) return false;
        }
    }
    return true;
}

}  // namespace quorvel::fuzz

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    quorvel::fuzz::Corpus corpus;
    quorvel::fuzz::add_property_seeds(corpus);
    quorvel::fuzz::add_map_seeds(corpus);
    quorvel::fuzz::add_sound_seeds(corpus);
    quorvel::fuzz::add_mesh_seeds(corpus);
    quorvel::fuzz::add_texture_seeds(corpus);
    quorvel::fuzz::add_script_seeds(corpus);
    quorvel::fuzz::add_ini_seeds(corpus);
    quorvel::fuzz::add_console_seeds(corpus);
    quorvel::fuzz::add_scene_seeds(corpus);
    quorvel::fuzz::add_dds_seeds(corpus);
    quorvel::fuzz::add_save_seeds(corpus);
    quorvel::fuzz::add_menu_seeds(corpus);
    if (!corpus.write(argv[1])) {
        std::fprintf(stderr, "cannot write the seed corpora under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
