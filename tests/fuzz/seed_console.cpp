// Seeds of engine console command lines, one command per line: the commands the played
// game's scripts and the shell send, in the forms and cases they use.

#include "fuzz/seed_corpus.h"

namespace quorvel::fuzz {

void add_console_seeds(Corpus& corpus) {
    corpus.add("console_command", "settings",
               text_bytes("set ini:Engine.Engine.AudioDevice MusicVolume 128\n"
                          "get ini:Engine.Engine.AudioDevice MusicVolume\n"
                          "set ini:Engine.Engine.ViewportManager Brightness 0.8\n"
                          "SET INPUT F1 Jump\nkeybinding f1\nFLUSH\nget UDPSERVERUPLINK x\n"
                          "get URL Map\nset Core.System Paths ../x\n"));
    corpus.add("console_command", "queries",
               text_bytes("getres\nsetres 640x480x32\ngetcurrentres\ngetcolordepths\n"
                          "getcurrentcolordepth\ngetping\ngetloss\nkeyname 65\nkeyname +238\n"));
    corpus.add("console_command", "actions",
               text_bytes("SaveGame 99\nopen save99.usa\nstart SAVE03.USA\nshot\nsnap +7\n"
                          "open www.example.com\nstart mailto:someone\n"
                          "open https://example.com/a?b=c%20d\nquit\n"));
}

}  // namespace quorvel::fuzz
