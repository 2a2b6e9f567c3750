#pragma once

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "package/package.h"
#include "script/bytecode.h"
#include "support/package_fixture.h"
#include "support/package_writer.h"
#include "support/script_writer.h"

namespace quorvel::support {

// Assembles one script and decodes it into the form the interpreter runs:
//
//     AssembledScript s;
//     s.code.let().local_variable(0).int_const(5);
//     const script::Bytecode bytecode = s.decode();
//
// Header-only so that the fixture library needs no script decoder of its own.
struct AssembledScript {
    explicit AssembledScript(std::uint16_t version = 69) : writer{version}, code{writer} {}

    // The decoded script; an empty one (and a test failure) when it does not decode.
    script::Bytecode decode() {
        const ScriptCode script = code.finish();
        if (script.memory_size == 0) return undecoded();  // an export needs a payload
        writer.export_object({.name = "Script", .payload = script.stored});
        const auto package = open_written(writer);
        auto reader = reader_for(package, 0);
        auto decoded =
            script::Bytecode::decode(reader, static_cast<std::uint32_t>(script.memory_size));
        if (!decoded) {
            ADD_FAILURE() << "script does not decode: " << decoded.error().message();
            return {};
        }
        return std::move(*decoded);
    }

    // The assembled bytes taken as they stand, for code the decoder refuses (nesting past its
    // limit). Only for scripts without references, whose stored form is the in-memory one.
    script::Bytecode undecoded() {
        const ScriptCode script = code.finish();
        script::Bytecode bytecode;
        if (script.stored.size() != script.memory_size) {
            ADD_FAILURE() << "script holds compact references; decode it instead";
            return bytecode;
        }
        for (const auto b : script.stored) bytecode.code.push_back(static_cast<std::uint8_t>(b));
        bytecode.package_version = writer.version();
        return bytecode;
    }

    PackageWriter writer;
    ScriptAssembler code;
};

}  // namespace quorvel::support
