#pragma once

// The seed corpora of the fuzz programs, gathered by one adder per record family (each in its
// own file, since some fixture writers' headers cannot share a translation unit).

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::fuzz {

using Bytes = std::vector<std::byte>;

// Every byte of a text literal but its closing NUL (bytes inside it are kept).
template <std::size_t N>
Bytes text_bytes(const char (&text)[N]) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < N; ++i) out.push_back(static_cast<std::byte>(text[i]));
    return out;
}

// Seeds by fuzz program name.
class Corpus {
public:
    void add(const std::string& program, const std::string& name, const Bytes& bytes) {
        m_seeds[program].emplace_back(name, bytes);
    }
    // A package seed also goes to the programs that read any package.
    void add_package(const std::string& program, const std::string& name, const Bytes& bytes) {
        add(program, name, bytes);
        for (const std::string other : {"package", "object_tags"})
            if (other != program) add(other, program + "_" + name, bytes);
    }
    // Writes <root>/<program>/<seed> for every seed; false when a file cannot be written.
    [[nodiscard]] bool write(const std::filesystem::path& root) const;

private:
    std::map<std::string, std::vector<std::pair<std::string, Bytes>>> m_seeds;
};

void add_property_seeds(Corpus& corpus);
void add_map_seeds(Corpus& corpus);
void add_sound_seeds(Corpus& corpus);
void add_mesh_seeds(Corpus& corpus);
void add_texture_seeds(Corpus& corpus);
void add_script_seeds(Corpus& corpus);
void add_ini_seeds(Corpus& corpus);
void add_console_seeds(Corpus& corpus);
void add_scene_seeds(Corpus& corpus);
void add_dds_seeds(Corpus& corpus);
void add_save_seeds(Corpus& corpus);
void add_menu_seeds(Corpus& corpus);

}  // namespace quorvel::fuzz
