#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::world {

// What a console command gave back: the reply text and whether anything handled it.
struct ConsoleReply {
    std::string text;
    bool handled = false;
};

// The one host the world asks synchronously: scripts' console commands go through it. The
// engine console implements it over console state it shares with the shell on the main
// thread; tests install a fake. Without one installed the world issues no commands.
class ConsoleCommandHost {
public:
    virtual ~ConsoleCommandHost() = default;

    // `actor` is the calling actor's index, `class_name` its class; an empty command gives an
    // empty, unhandled reply.
    [[nodiscard]] virtual ConsoleReply console_command(std::size_t actor,
                                                       std::string_view class_name,
                                                       std::string_view command) = 0;
};

}  // namespace quorvel::world
