#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/byte_writer.h"
#include "support/package_writer.h"

namespace quorvel::support {

// A script as a package stores it: the stored token stream (compact references) and the
// size of its in-memory form (every reference four bytes), which the structure header
// records and which jump targets, skips, case links and label offsets count in.
struct ScriptCode {
    std::vector<std::byte> stored = {};
    std::size_t memory_size = 0;
};

// A position in the in-memory code, usable before it is placed.
struct CodeLabel {
    std::size_t id = 0;
};

// Writes script tokens in stored order, one call per token with its fixed operands; the
// sub-expressions of a token follow as the next calls (prefix order, as the package keeps
// them). Labels are placed where they fall and patched in when the script is finished:
//
//     ScriptAssembler code{package};
//     const auto done = code.label();
//     code.jump_if_not(done).bool_variable().instance_variable(flag);
//     code.let().local_variable(count).int_const(5);
//     code.place(done).return_().nothing();
//     const ScriptCode script = code.finish();
//
// Names are interned in the package writer; its version decides the forms of Return and of
// the byte 0x14.
class ScriptAssembler {
public:
    explicit ScriptAssembler(PackageWriter& package) : m_package{&package} {}

    [[nodiscard]] CodeLabel label();
    ScriptAssembler& place(CodeLabel label);
    // The in-memory offset the next token will have.
    [[nodiscard]] std::size_t offset() const { return m_memory; }

    // Variables and statements (byte order).
    ScriptAssembler& local_variable(std::int32_t property);     // 0x00
    ScriptAssembler& instance_variable(std::int32_t property);  // 0x01
    ScriptAssembler& default_variable(std::int32_t property);   // 0x02
    ScriptAssembler& return_();                                  // 0x04, value follows from v62
    ScriptAssembler& switch_(std::uint8_t size);                 // 0x05, value follows
    ScriptAssembler& jump(CodeLabel target);                     // 0x06
    ScriptAssembler& jump_if_not(CodeLabel target);              // 0x07, condition follows
    ScriptAssembler& stop();                                     // 0x08
    ScriptAssembler& assert_(std::uint16_t line);                // 0x09, condition follows
    ScriptAssembler& case_(CodeLabel next_case);                 // 0x0A, value follows
    ScriptAssembler& default_case();                             // 0x0A with 0xFFFF
    ScriptAssembler& nothing();                                  // 0x0B

    // `if (condition) then_body else else_body` as compiled code lays it out: JumpIfNot past
    // the then-branch, which ends in a Jump past the else-branch when there is one.
    ScriptAssembler& if_statement(const std::function<void()>& condition,
                                  const std::function<void()>& then_body,
                                  const std::function<void()>& else_body = {});
    // `while (condition) body`: JumpIfNot past the loop, the body, a Jump back to the test.
    ScriptAssembler& while_loop(const std::function<void()>& condition,
                                const std::function<void()>& body);

    // One `case` of switch_statement: its value, its body and whether the body runs on into
    // the next case (no `break`).
    struct SwitchCase {
        std::function<void()> value;
        std::function<void()> body;
        bool falls_through = false;
    };
    // A whole switch as compiled code lays it out: Switch and its subject, then each Case
    // linked to the next one, each body ending in a jump past the switch unless it falls
    // through, and always a closing default Case (0xFFFF), with `default_body` when given.
    ScriptAssembler& switch_statement(std::uint8_t size, const std::function<void()>& subject,
                                      std::initializer_list<SwitchCase> cases,
                                      const std::function<void()>& default_body = {});
    // 0x0C: the entries, then the closing "None" entry.
    ScriptAssembler& label_table(
        std::initializer_list<std::pair<std::string_view, CodeLabel>> entries,
        std::string_view closing_name = "None");
    ScriptAssembler& goto_label();         // 0x0D, label name expression follows
    ScriptAssembler& eat_string();         // 0x0E
    ScriptAssembler& let();                // 0x0F, target and value follow
    ScriptAssembler& dyn_array_element();  // 0x10, index and array follow
    ScriptAssembler& new_();               // 0x11, four expressions follow
    // 0x12 / 0x19: object, skip size and result size, member; the skip size is measured.
    ScriptAssembler& class_context(const std::function<void()>& object, std::uint8_t size,
                                   const std::function<void()>& member);
    ScriptAssembler& context(const std::function<void()>& object, std::uint8_t size,
                             const std::function<void()>& member);
    ScriptAssembler& meta_cast(std::int32_t class_ref);  // 0x13, expression follows
    ScriptAssembler& let_bool();                         // 0x14 from version 64
    // 0x14 before version 64: parameter sizes, each followed by a flag, then a 0 size.
    ScriptAssembler& begin_function(
        std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> sizes_and_flags);
    ScriptAssembler& empty();                            // 0x15
    ScriptAssembler& end_parms();                        // 0x16
    ScriptAssembler& self();                             // 0x17
    ScriptAssembler& skip(const std::function<void()>& expression);  // 0x18, size measured
    ScriptAssembler& array_element();                    // 0x1A, index and array follow

    // Calls: arguments follow, closed by end_parms().
    ScriptAssembler& virtual_function(std::string_view name);  // 0x1B
    ScriptAssembler& final_function(std::int32_t function);    // 0x1C
    ScriptAssembler& global_function(std::string_view name);   // 0x38
    // 0x70-0xFF as one byte; other numbers below 4096 as an extended native 0x60-0x6F.
    ScriptAssembler& native(std::uint16_t number);

    // Constants.
    ScriptAssembler& int_const(std::int32_t v);             // 0x1D
    ScriptAssembler& float_const(float v);                  // 0x1E
    ScriptAssembler& string_const(std::string_view text);   // 0x1F
    ScriptAssembler& object_const(std::int32_t reference);  // 0x20
    ScriptAssembler& name_const(std::string_view name);     // 0x21
    ScriptAssembler& rotation_const(std::int32_t pitch, std::int32_t yaw, std::int32_t roll);
    ScriptAssembler& vector_const(float x, float y, float z);
    ScriptAssembler& byte_const(std::uint8_t v);            // 0x24
    ScriptAssembler& int_zero();                            // 0x25
    ScriptAssembler& int_one();                             // 0x26
    ScriptAssembler& true_();                               // 0x27
    ScriptAssembler& false_();                              // 0x28
    ScriptAssembler& native_parm(std::int32_t property);    // 0x29
    ScriptAssembler& no_object();                           // 0x2A
    ScriptAssembler& sized_expression(std::uint8_t size);   // 0x2B, expression follows
    ScriptAssembler& int_const_byte(std::uint8_t v);        // 0x2C
    ScriptAssembler& bool_variable();                       // 0x2D, variable follows
    ScriptAssembler& dynamic_cast_(std::int32_t class_ref); // 0x2E, expression follows
    // 0x2F: the iterator call, then the offset where the loop ends.
    ScriptAssembler& iterator(const std::function<void()>& call, CodeLabel loop_end);
    ScriptAssembler& iterator_pop();                        // 0x30
    ScriptAssembler& iterator_next();                       // 0x31
    ScriptAssembler& struct_cmp_eq(std::int32_t structure); // 0x32, two expressions follow
    ScriptAssembler& struct_cmp_ne(std::int32_t structure); // 0x33
    ScriptAssembler& unicode_string_const(std::span<const std::uint16_t> units);  // 0x34
    ScriptAssembler& struct_member(std::int32_t member);    // 0x36, structure follows
    ScriptAssembler& length();                              // 0x37, array follows
    ScriptAssembler& conversion(std::uint8_t byte);         // 0x39-0x5F, value follows

    // Bytes for damaged scripts, counted as `memory` in-memory bytes (default: their number).
    ScriptAssembler& raw(std::span<const std::byte> bytes, std::optional<std::size_t> memory = {});
    ScriptAssembler& raw(std::initializer_list<std::uint8_t> bytes);

    // The script with every label patched in; throws when a used label was never placed.
    [[nodiscard]] ScriptCode finish() const;

private:
    enum class Fixup : std::uint8_t { Target16, Target32 };  // a label's in-memory offset
    struct Patch {
        std::size_t stored_at;  // where the operand lies in m_out
        CodeLabel label;
        Fixup kind;
    };

    ScriptAssembler& token(std::uint8_t byte);
    ScriptAssembler& u8(std::uint8_t v);
    ScriptAssembler& u16(std::uint16_t v);
    ScriptAssembler& u32(std::uint32_t v);
    ScriptAssembler& index(std::int32_t v);  // compact stored, four bytes in memory
    ScriptAssembler& name(std::string_view text);
    ScriptAssembler& u16_to(CodeLabel label);
    // A u16 holding the in-memory size of `expression` (and a u8 result size when given),
    // then the expression itself.
    ScriptAssembler& measured(const std::function<void()>& expression,
                              std::optional<std::uint8_t> result_size = {});

    PackageWriter* m_package;
    ByteWriter m_out;
    std::size_t m_memory = 0;
    std::vector<std::optional<std::size_t>> m_labels;
    std::vector<Patch> m_patches;
};

// Everything an export's record starts with: the saved script state of objects that have
// one (flag 0x02000000, written by the export helpers when present) and, except for classes,
// the tagged property block (by default an empty one).
struct ObjectHead {
    std::vector<std::byte> stack = {};
    std::optional<std::vector<std::byte>> properties = {};
};

// The header shared by structs, functions, states and classes.
struct StructureSpec {
    ObjectHead head = {};
    std::int32_t super_field = 0;
    std::int32_t next_field = 0;
    std::int32_t script_text = 0;
    std::int32_t children = 0;
    std::string friendly_name = "None";
    std::int32_t line = 0;
    std::int32_t text_pos = 0;
    ScriptCode code = {};
    std::optional<std::uint32_t> script_size = {};  // written instead of code.memory_size
};

struct FunctionSpec {
    StructureSpec structure = {};
    std::int16_t params_size = 0;  // version 63 and older
    std::int16_t native_index = 0;
    std::uint8_t param_count = 0;  // version 63 and older
    std::uint8_t operator_precedence = 0;
    std::int16_t return_value_offset = 0;  // version 63 and older
    std::uint32_t function_flags = 0;
    std::int16_t replication_offset = 0;  // when function_flags has 0x40
};

struct StateFields {
    std::uint64_t probe_mask = 0;
    std::uint64_t ignore_mask = ~std::uint64_t{0};
    std::int16_t label_table_offset = -1;
    std::uint32_t state_flags = 0;
};

struct StateSpec {
    StructureSpec structure = {};
    StateFields state = {};
};

struct DependencySpec {
    std::int32_t class_ref = 0;
    std::int32_t deep = 0;
    std::int32_t script_text_crc = 0;
};

struct ClassSpec {
    StructureSpec structure = {};
    StateFields state = {};
    std::int32_t legacy_word = 0;  // version 61 and older
    std::uint32_t class_flags = 0;
    std::array<std::byte, 16> guid{};
    std::vector<DependencySpec> dependencies = {};
    std::vector<std::int32_t> package_imports = {};
    std::int32_t class_within = 0;       // version 62 and newer
    std::string config_name = "System";  // version 62 and newer
    std::vector<std::byte> defaults = {};  // a tagged property block; empty writes "None"
    std::optional<std::int32_t> dependency_count = {};  // written instead of the real counts
    std::optional<std::int32_t> import_count = {};
};

struct PropertySpec {
    ObjectHead head = {};
    std::int32_t super_field = 0;
    std::int32_t next_field = 0;
    std::int32_t array_dimension = 1;
    std::uint32_t property_flags = 0;
    std::string category = "None";
    std::int16_t replication_offset = 0;  // when property_flags has 0x20
    // The enum, inner or struct type, for the property classes that have one.
    std::optional<std::int32_t> reference = {};
};

struct EnumSpec {
    ObjectHead head = {};
    std::int32_t super_field = 0;
    std::int32_t next_field = 0;
    std::vector<std::string> names = {};
    std::optional<std::int32_t> count = {};  // written instead of names.size()
};

// Writes the records of script exports for the package writer's version, and adds them as
// exports with the right class ("Class" exports have none; the others import it from Core).
class ScriptWriter {
public:
    explicit ScriptWriter(PackageWriter& package) : m_package{&package} {}

    [[nodiscard]] std::vector<std::byte> structure(const StructureSpec& desc,
                                                   bool is_class = false);
    [[nodiscard]] std::vector<std::byte> function(const FunctionSpec& desc);
    [[nodiscard]] std::vector<std::byte> state(const StateSpec& desc);
    [[nodiscard]] std::vector<std::byte> class_(const ClassSpec& desc);
    [[nodiscard]] std::vector<std::byte> property(const PropertySpec& desc);
    [[nodiscard]] std::vector<std::byte> enumeration(const EnumSpec& desc);

    // Each returns the export's stored reference (n > 0: export n-1).
    std::int32_t add_struct(std::string_view name, const StructureSpec& desc,
                            std::int32_t outer = 0);
    std::int32_t add_function(std::string_view name, const FunctionSpec& desc,
                              std::int32_t outer = 0);
    std::int32_t add_state(std::string_view name, const StateSpec& desc, std::int32_t outer = 0);
    std::int32_t add_class(std::string_view name, const ClassSpec& desc,
                           std::int32_t super_class = 0);
    // `property_class` such as "IntProperty", "ByteProperty", "StructProperty".
    std::int32_t add_property(std::string_view name, std::string_view property_class,
                              const PropertySpec& desc, std::int32_t outer = 0);
    std::int32_t add_enum(std::string_view name, const EnumSpec& desc, std::int32_t outer = 0);

private:
    void head(ByteWriter& out, const ObjectHead& head, bool is_class);
    std::int32_t add(std::string_view name, std::string_view class_name, std::int32_t super_ref,
                     std::int32_t outer, const ObjectHead& head, std::vector<std::byte> payload);

    PackageWriter* m_package;
};

}  // namespace quorvel::support
