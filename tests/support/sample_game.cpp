#include "support/sample_game.h"

#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/sample_game/art.h"
#include "support/sample_game/classes.h"
#include "support/sample_game/level.h"

namespace quorvel::support {

namespace {

// System/Default.ini: the language (int, by default), the package folders, the start map and
// the audio device with its settings.
constexpr std::string_view default_ini_text = R"([URL]
Protocol=game
Name=Wanderer
Map=Gatehouse.unr
LocalMap=Gatehouse.unr
EntryMap=Gatehouse.unr

[Engine.Engine]
GameEngine=Engine.GameEngine
AudioDevice=SampleGame.AudioOutput
DefaultGame=Engine.GameInfo

[Core.System]
Paths=../System/*.u
Paths=../Maps/*.unr
Paths=../Textures/*.utx
Paths=../Sounds/*.uax
Paths=../Music/*.umx

[SampleGame.AudioOutput]
Latency=40
MusicVolume=160
SoundVolume=200
)";

// System/DefUser.ini, the user settings a new player starts with, and User.ini, the same.
constexpr std::string_view user_ini_text = R"([DefaultPlayer]
Name=Wanderer
Class=SampleGame.Wanderer

[Engine.PlayerPawn]
MouseSensitivity=3.000000
bAutoJump=False
)";

// System/SampleGame.int: the game's English texts.
constexpr std::string_view english_texts = R"([Public]
Object=(Name=SampleGame.Wanderer,Class=Class,MetaClass=Engine.PlayerPawn)
Title=The Gatehouse

[Gatehouse]
Title=The Gatehouse
Description=A small hall with a door that opens onto a court.

[Gem]
PickupMessage=You found a gem.

[WandererHud]
GemLabel=Gems
)";

void write_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        throw std::runtime_error{"cannot create " + path.parent_path().string() + ": " +
                                 error.message()};
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error{"cannot write " + path.string()};
}

void write_text(const std::filesystem::path& path, std::string_view text) {
    write_file(path, std::as_bytes(std::span{text.data(), text.size()}));
}

}  // namespace

void write_sample_game(const std::filesystem::path& root) {
    const auto system = root / "System";
    write_text(system / "Default.ini", default_ini_text);
    write_text(system / "DefUser.ini", user_ini_text);
    write_text(system / "User.ini", user_ini_text);
    write_text(system / "SampleGame.int", english_texts);

    const auto classes = sample_classes::class_package_bytes();
    write_file(system / "Core.u", classes.core);
    write_file(system / "Engine.u", classes.engine);
    write_file(system / (std::string{sample_game::game_package} + ".u"), classes.game);
    write_file(system / (std::string{sample_art::model_package} + ".u"),
               sample_art::model_package_bytes());
    write_file(root / "Textures" / (std::string{sample_art::texture_package} + ".utx"),
               sample_art::texture_package_bytes());
    write_file(root / "Sounds" / (std::string{sample_art::sound_package} + ".uax"),
               sample_art::sound_package_bytes());
    write_file(root / "Music" / (std::string{sample_art::music_package} + ".umx"),
               sample_art::music_package_bytes());
    write_file(root / "Maps" / (std::string{sample_game::start_map} + ".unr"),
               sample_level::map_package_bytes());
}

}  // namespace quorvel::support
