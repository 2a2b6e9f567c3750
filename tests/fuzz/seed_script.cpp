// Seeds of script records: a class with a state, functions with code, properties of each
// kind and an enumeration, at the versions where records and token forms change; and the
// bare code of those functions for the bytecode program.

#include "fuzz/seed_corpus.h"

#include <cstdint>
#include <string>

#include "support/package_writer.h"
#include "support/script_writer.h"

namespace quorvel::fuzz {
namespace {

using support::FunctionSpec;
using support::PackageWriter;
using support::ScriptAssembler;
using support::ScriptCode;
using support::ScriptWriter;

// The names the bytecode program's fixed table holds, interned first so that name references
// in these scripts mean the same there.
void intern_fixed_names(PackageWriter& w) {
    for (const char* name : {"None", "Core", "Engine", "Tick", "Touch", "Begin", "Loop", "Idle"})
        w.name(name);
}

// A function body touching most token families: variables, calls, constants, jumps, a
// switch, a context, casts and an iterator.
ScriptCode busy_code(PackageWriter& w, std::int32_t property, std::int32_t klass) {
    ScriptAssembler code{w};
    const auto done = code.label();
    const auto loop_end = code.label();
    code.jump_if_not(done).bool_variable().instance_variable(property);
    code.let().local_variable(property).int_const(5);
    code.virtual_function("Tick").float_const(1.5f).end_parms();
    code.global_function("Touch").string_const("hi").name_const("Idle").end_parms();
    code.final_function(0).vector_const(1, 2, 3).rotation_const(1, 2, 3).end_parms();
    code.native(0x81).int_one().int_zero().end_parms();
    code.native(0x200).byte_const(7).end_parms();
    code.switch_statement(
        1, [&] { code.byte_const(2); },
        {{.value = [&] { code.byte_const(1); }, .body = [&] { code.nothing(); }},
         {.value = [&] { code.byte_const(2); },
          .body = [&] { code.stop(); },
          .falls_through = true}},
        [&] { code.nothing(); });
    code.context([&] { code.self(); }, 4, [&] { code.instance_variable(property); });
    code.let().local_variable(property).dynamic_cast_(klass).no_object();
    code.iterator([&] { code.virtual_function("Loop").end_parms(); }, loop_end);
    code.iterator_next();
    code.place(loop_end).iterator_pop();
    code.let().array_element().int_const_byte(1).instance_variable(property);
    code.conversion(0x39).true_();
    code.assert_(12).false_();
    code.place(done).return_().nothing();
    return code.finish();
}

// A state's code: a label table after a goto.
ScriptCode state_code(PackageWriter& w) {
    ScriptAssembler code{w};
    const auto begin = code.label();
    const auto table = code.label();
    code.place(begin).goto_label().name_const("Begin");
    code.stop();
    code.place(table).label_table({{"Begin", begin}});
    return code.finish();
}

// Loops the frame program meets in every script: counters, compound assignments on locals,
// arrays that grow and nest, and a call answered by the host.
void add_frame_seeds(Corpus& corpus, std::uint16_t version) {
    PackageWriter w{version};
    intern_fixed_names(w);
    ScriptAssembler code{w};
    const auto top = code.label();
    const auto end = code.label();
    code.place(top).jump_if_not(end).native(166).local_variable(0).end_parms();
    code.native(161).local_variable(1).int_const_byte(3).end_parms();
    code.native(182).local_variable(2).float_const(1.0001f).end_parms();
    code.let().dyn_array_element().int_zero().local_variable(4).local_variable(4);
    code.let().struct_member(2).local_variable(5).local_variable(5);
    code.let().dyn_array_element().local_variable(1).local_variable(6).string_const("grow");
    code.let().local_variable(7).virtual_function("Tick").local_variable(1).int_const_byte(3)
        .end_parms();
    code.jump(top);
    code.place(end).return_().local_variable(1);
    const ScriptCode script = code.finish();
    Bytes input;
    input.push_back(static_cast<std::byte>(version - 61));
    for (int shift = 0; shift < 32; shift += 8)
        input.push_back(static_cast<std::byte>(script.memory_size >> shift));
    input.insert(input.end(), script.stored.begin(), script.stored.end());
    corpus.add("frame", "loops_v" + std::to_string(version), input);
}

}  // namespace

void add_script_seeds(Corpus& corpus) {
    for (const std::uint16_t version : {61, 63, 64, 69}) {
        PackageWriter w{version};
        intern_fixed_names(w);
        ScriptWriter scripts{w};
        const auto klass = scripts.add_class("Door", {.class_flags = 1,
                                                      .dependencies = {{.class_ref = 0}},
                                                      .package_imports = {1}});
        const auto speed = scripts.add_property("Speed", "IntProperty", {.category = "Door"},
                                                klass);
        const auto physics = scripts.add_enum("EPhysics", {.names = {"PHYS_None", "PHYS_Walking"}},
                                              klass);
        scripts.add_property("Physics", "ByteProperty",
                             {.property_flags = 0x20, .replication_offset = 4,
                              .reference = physics},
                             klass);
        const auto pair = scripts.add_struct("Pair", {.children = speed}, klass);
        scripts.add_property("Where", "StructProperty", {.reference = pair}, klass);
        scripts.add_property("Items", "ArrayProperty", {.reference = speed}, klass);
        const ScriptCode code = busy_code(w, speed, klass);
        scripts.add_function("Open", FunctionSpec{.structure = {.code = code},
                                                  .native_index = 0,
                                                  .function_flags = 0x40,
                                                  .replication_offset = 2},
                             klass);
        const ScriptCode state = state_code(w);
        scripts.add_state("Opening", {.structure = {.code = state},
                                      .state = {.label_table_offset = 0, .state_flags = 2}},
                          klass);
        corpus.add_package("script_metadata", "door_v" + std::to_string(version), w.bytes());

        // The bytecode program's input: version, in-memory size, then the stored code. The
        // frame program runs the same code, the state's as state code.
        for (const auto* script : {&code, &state}) {
            const bool is_state = script == &state;
            Bytes input;
            input.push_back(static_cast<std::byte>(version - 61));
            for (int shift = 0; shift < 32; shift += 8)
                input.push_back(static_cast<std::byte>(script->memory_size >> shift));
            input.insert(input.end(), script->stored.begin(), script->stored.end());
            const std::string name =
                std::string{is_state ? "state" : "function"} + "_v" + std::to_string(version);
            corpus.add("bytecode", name, input);
            if (is_state) input[0] |= std::byte{0x20};
            corpus.add("frame", name, input);
        }
        add_frame_seeds(corpus, version);
    }
}

}  // namespace quorvel::fuzz
