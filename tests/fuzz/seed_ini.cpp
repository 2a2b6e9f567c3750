// Seeds of configuration files (the shapes the game's own files take, with repeated keys,
// repeated sections, comments, quotes, CRLF line ends and Unicode white space) and of bare
// texts in UTF-8 and UTF-16.

#include "fuzz/seed_corpus.h"

namespace quorvel::fuzz {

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
    corpus.add("text", "utf8", text_bytes("\u00A0 caf\u00E9 \U0001F600\u3000\u2028"));
    corpus.add("text", "broken_utf8", text_bytes("a\xC3\x28" "b\xE2\x82\xED\xA0\x80\xF4\x90"));
    corpus.add("text", "utf16", text_bytes("h\0i\0=\xD8\x3D\xDE\x00\xDC\x00 \0"));
}

}  // namespace quorvel::fuzz
