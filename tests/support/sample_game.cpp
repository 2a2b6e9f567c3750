/*
 * Lays out the sample game folder on disk. The ini and localisation files come from constant
 * texts. The packages come from the sample_classes, sample_art and sample_level builders, each
 * written to the folder and extension that the Core.System Paths entries in Default.ini search.
 * The menu catalogue writer runs last and adds the menu assets and the save-slot pictures for both
 * level names.
 */
#include "support/sample_game.h"

#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/game_files.h"
#include "support/menu_catalogue.h"
#include "support/sample_game/art.h"
#include "support/sample_game/classes.h"
#include "support/sample_game/level.h"

namespace quorvel::support {

namespace {

// System/Default.ini: the language (int, by default), the package folders, the start map (the
// front end) and the audio device with its settings.
constexpr std::string_view default_ini_text = R"([URL]
Protocol=game
Name=Wanderer
Map=Lev_Tut1.unr
LocalMap=Startup.unr
EntryMap=Lev_Tut1.unr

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


}  // namespace

// Text files go through write_game_text and binary packages through write_game_file; both take
// paths under root.
void write_sample_game(const std::filesystem::path& root) {
    const auto system = root / "System";
    write_game_text(system / "Default.ini", default_ini_text);
    write_game_text(system / "DefUser.ini", user_ini_text);
    // User.ini gets the same text as DefUser.ini, so a run starts with the settings a new player
    // gets.
    write_game_text(system / "User.ini", user_ini_text);
    write_game_text(system / "SampleGame.int", english_texts);

    // One call builds all three class packages. Core and Engine have fixed file names, while the
    // game package's file is named by game_package.
    const auto classes = sample_classes::class_package_bytes();
    write_game_file(system / "Core.u", classes.core);
    write_game_file(system / "Engine.u", classes.engine);
    write_game_file(system / (std::string{sample_game::game_package} + ".u"), classes.game);
    write_game_file(system / (std::string{sample_art::model_package} + ".u"),
               sample_art::model_package_bytes());
    write_game_file(root / "Textures" / (std::string{sample_art::texture_package} + ".utx"),
               sample_art::texture_package_bytes());
    write_game_file(root / "Sounds" / (std::string{sample_art::sound_package} + ".uax"),
               sample_art::sound_package_bytes());
    write_game_file(root / "Music" / (std::string{sample_art::music_package} + ".umx"),
               sample_art::music_package_bytes());
    const auto map_file = [&](std::string_view name) {
        return root / "Maps" / (std::string{name} + ".unr");
    };
    // front_end_map gives Startup.unr, the file named by LocalMap in Default.ini.
    write_game_file(map_file(sample_game::front_end_map), sample_level::front_end_package_bytes());
    // The level is written twice from map_package_bytes, once per name. Lev_Tut1 is the Map and
    // EntryMap in Default.ini.
    for (const std::string_view level : {sample_game::first_level_map, sample_game::hall_map})
        write_game_file(map_file(level), sample_level::map_package_bytes(level));
    // The menus' pictures, texts and narration, and the save-slot picture of each level.
    MenuCatalogueWriter{MenuDetail::Full}
        .thumbnails_for({std::string{sample_game::first_level_map},
                         std::string{sample_game::hall_map}})
        .write(root);
}

}  // namespace quorvel::support
