// Seeds of configuration files: the shapes the game's own files take, with repeated keys,
// repeated sections, comments, quotes, CRLF line ends and Unicode white space.

#include "fuzz/seed_corpus.h"

#include <string_view>

namespace quorvel::fuzz {
namespace {

Bytes text_bytes(std::string_view text) {
    Bytes out;
    for (const char c : text) out.push_back(static_cast<std::byte>(c));
    return out;
}

}  // namespace

void add_ini_seeds(Corpus& corpus) {
    corpus.add("ini", "game",
               text_bytes("[URL]\nProtocol=game\nPort=7777\n\n"
                          "[Engine.Engine]\nGameRenderDevice=SoftDrv.SoftwareRenderDevice\n"
                          "AudioDevice=Audio.GenericAudioSubsystem\n; a comment\n\n"
                          "[Core.System]\nPaths=../System/*.u\nPaths=../Maps/*.map\n"
                          "Paths=\"../Textures/*.utx\"\n"));
    corpus.add("ini", "crlf_repeats",
               text_bytes("k=0\r\n[engine.engine]\r\nGameRenderDevice = \"a\"\r\n"
                          "[Core.System]\r\nPaths=x\r\n[ENGINE.ENGINE]\r\n"
                          "gamerenderdevice=b\r\n\xC2\xA0 Other = 1 \r\n[]\r\nPaths=y"));
    corpus.add("ini", "headers",
               text_bytes("\xEF\xBB\xBF[Core.System]\nPaths=z\n[Engine.Engine] ;no\n"
                          "GameRenderDevice=c\n[ Engine.Engine ]\nGameRenderDevice==d\n"
                          "[Fuzz.New]\nKey\n"));
}

}  // namespace quorvel::fuzz
