/*
 * Builds the bytes of script code and of script objects for test packages. ScriptAssembler appends
 * tokens and operands to the byte writer `m_out` and, alongside, keeps `m_memory`, an offset in
 * which every object or name index counts 4 bytes whatever its compact stored length. Labels and
 * measured sizes are kept in that memory offset. Jump operands are written as placeholders and
 * patched by finish() once every label is placed. ScriptWriter lays out the payloads of
 * structures, functions, states, classes, properties and enumerations, with some fields present
 * only for some package versions, and its add_* methods export each one through the package
 * writer.
 */
#include "support/script_writer.h"

#include <bit>
#include <stdexcept>

namespace quorvel::support {

namespace {

// Memory size of an index operand: index() always adds 4 to the memory offset, so a name index
// stored as one compact byte still moves jump targets and measured sizes by 4.
constexpr std::size_t reference_memory_size = 4;
// Export flag that add() sets only when the object head has a non-empty stack block.
constexpr std::uint32_t has_stack_flag = 0x02000000;

}  // namespace

// --- ScriptAssembler ---------------------------------------------------------------------

CodeLabel ScriptAssembler::label() {
    // A new label starts unplaced; its id is its position in `m_labels`, so ids run 0, 1, 2 in the
    // order they are made.
    m_labels.emplace_back();
    return CodeLabel{m_labels.size() - 1};
}

ScriptAssembler& ScriptAssembler::place(CodeLabel label) {
    // Stores the current memory offset, not the stored byte count. Placing a label again
    // overwrites it, so the last place wins; an id this assembler never issued throws from at().
    m_labels.at(label.id) = m_memory;
    return *this;
}

ScriptAssembler& ScriptAssembler::token(std::uint8_t byte) { return u8(byte); }

ScriptAssembler& ScriptAssembler::u8(std::uint8_t v) {
    m_out.u8(v);
    m_memory += 1;
    return *this;
}

ScriptAssembler& ScriptAssembler::u16(std::uint16_t v) {
    m_out.u16(v);
    m_memory += 2;
    return *this;
}

ScriptAssembler& ScriptAssembler::u32(std::uint32_t v) {
    m_out.u32(v);
    m_memory += 4;
    return *this;
}

// The stored compact encoding has a variable length, but the memory offset always grows by
// reference_memory_size.
ScriptAssembler& ScriptAssembler::index(std::int32_t v) {
    m_out.compact(v);
    m_memory += reference_memory_size;
    return *this;
}

// The text becomes a name index of the package, so it is stored as an index and counts 4 in
// memory.
ScriptAssembler& ScriptAssembler::name(std::string_view text) {
    return index(m_package->name(text));
}

ScriptAssembler& ScriptAssembler::u16_to(CodeLabel label) {
    // Records where the 16-bit placeholder is stored, so that finish() can overwrite it with the
    // label's memory offset.
    m_patches.push_back({m_out.size(), label, Fixup::Target16});
    return u16(0);
}

// Writes a 16-bit size placeholder, then the optional result-size byte, then the expression. The
// size is the memory span of the expression alone, placeholder and size byte excluded, and is
// patched in little-endian. For example, an int_const expression (token plus u32) patches 5. Spans
// above 65535 are cut to 16 bits.
ScriptAssembler& ScriptAssembler::measured(const std::function<void()>& expression,
                                           std::optional<std::uint8_t> result_size) {
    const std::size_t at = m_out.size();
    u16(0);
    if (result_size) u8(*result_size);
    const std::size_t from = m_memory;
    expression();
    const auto size = static_cast<std::uint16_t>(m_memory - from);
    m_out.patch(at, std::array{std::byte(size & 0xFF), std::byte(size >> 8)});
    return *this;
}

ScriptAssembler& ScriptAssembler::local_variable(std::int32_t p) { return token(0x00).index(p); }
ScriptAssembler& ScriptAssembler::instance_variable(std::int32_t p) { return token(0x01).index(p); }
ScriptAssembler& ScriptAssembler::default_variable(std::int32_t p) { return token(0x02).index(p); }
ScriptAssembler& ScriptAssembler::return_() { return token(0x04); }
ScriptAssembler& ScriptAssembler::switch_(std::uint8_t size) { return token(0x05).u8(size); }
ScriptAssembler& ScriptAssembler::jump(CodeLabel target) { return token(0x06).u16_to(target); }
ScriptAssembler& ScriptAssembler::jump_if_not(CodeLabel target) {
    return token(0x07).u16_to(target);
}
ScriptAssembler& ScriptAssembler::stop() { return token(0x08); }
ScriptAssembler& ScriptAssembler::assert_(std::uint16_t line) { return token(0x09).u16(line); }
ScriptAssembler& ScriptAssembler::case_(CodeLabel next_case) {
    return token(0x0A).u16_to(next_case);
}
ScriptAssembler& ScriptAssembler::default_case() { return token(0x0A).u16(0xFFFF); }
ScriptAssembler& ScriptAssembler::nothing() { return token(0x0B); }

// The layout puts the jump_if_not token before the condition bytes. With an else body, an
// unconditional jump to `end` follows the then body, so control skips the else body instead of
// falling into it.
ScriptAssembler& ScriptAssembler::if_statement(const std::function<void()>& condition,
                                               const std::function<void()>& then_body,
                                               const std::function<void()>& else_body) {
    const CodeLabel otherwise = label();
    jump_if_not(otherwise);
    condition();
    then_body();
    if (!else_body) return place(otherwise);
    const CodeLabel end = label();
    jump(end);
    place(otherwise);
    else_body();
    return place(end);
}

// `test` sits on the jump_if_not token, so the back jump at the end evaluates the condition again
// on each pass; `end` lies after that back jump.
ScriptAssembler& ScriptAssembler::while_loop(const std::function<void()>& condition,
                                             const std::function<void()>& body) {
    const CodeLabel test = label();
    const CodeLabel end = label();
    place(test).jump_if_not(end);
    condition();
    body();
    return jump(test).place(end);
}

// Each case token carries the memory offset of the next case token, and the last one reaches the
// default case. A case with falls_through set leaves out the jump to `end`, so its body runs
// straight into the next case's code.
ScriptAssembler& ScriptAssembler::switch_statement(std::uint8_t size,
                                                   const std::function<void()>& subject,
                                                   std::initializer_list<SwitchCase> cases,
                                                   const std::function<void()>& default_body) {
    const CodeLabel end = label();
    switch_(size);
    subject();
    for (const auto& c : cases) {
        const CodeLabel next = label();
        case_(next);
        c.value();
        if (c.body) c.body();
        // The jump to `end` is emitted before `next` is placed, so a case that matches never
        // reaches the following case token.
        if (!c.falls_through) jump(end);
        place(next);
    }
    default_case();
    if (default_body) default_body();
    return place(end);
}

// Each entry is a name followed by a 32-bit memory offset, patched in finish(). The closing name
// carries 0xFFFF, which takes the place of an offset.
ScriptAssembler& ScriptAssembler::label_table(
    std::initializer_list<std::pair<std::string_view, CodeLabel>> entries,
    std::string_view closing_name) {
    token(0x0C);
    for (const auto& [text, label] : entries) {
        name(text);
        m_patches.push_back({m_out.size(), label, Fixup::Target32});
        u32(0);
    }
    return name(closing_name).u32(0xFFFF);
}

ScriptAssembler& ScriptAssembler::goto_label() { return token(0x0D); }
ScriptAssembler& ScriptAssembler::eat_string() { return token(0x0E); }
ScriptAssembler& ScriptAssembler::let() { return token(0x0F); }
ScriptAssembler& ScriptAssembler::dyn_array_element() { return token(0x10); }
ScriptAssembler& ScriptAssembler::new_() { return token(0x11); }

ScriptAssembler& ScriptAssembler::class_context(const std::function<void()>& object,
                                                std::uint8_t size,
                                                const std::function<void()>& member) {
    token(0x12);
    object();
    return measured(member, size);
}

ScriptAssembler& ScriptAssembler::context(const std::function<void()>& object, std::uint8_t size,
                                          const std::function<void()>& member) {
    token(0x19);
    object();
    return measured(member, size);
}

ScriptAssembler& ScriptAssembler::meta_cast(std::int32_t class_ref) {
    return token(0x13).index(class_ref);
}
ScriptAssembler& ScriptAssembler::let_bool() { return token(0x14); }

ScriptAssembler& ScriptAssembler::begin_function(
    std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> sizes_and_flags) {
    token(0x14);
    // Each entry writes its size byte and then its flag byte, and a zero byte after the last pair
    // ends the list.
    for (const auto& [size, flag] : sizes_and_flags) u8(size).u8(flag);
    return u8(0);
}

ScriptAssembler& ScriptAssembler::empty() { return token(0x15); }
ScriptAssembler& ScriptAssembler::end_parms() { return token(0x16); }
ScriptAssembler& ScriptAssembler::self() { return token(0x17); }
ScriptAssembler& ScriptAssembler::skip(const std::function<void()>& expression) {
    return token(0x18).measured(expression);
}
ScriptAssembler& ScriptAssembler::array_element() { return token(0x1A); }

ScriptAssembler& ScriptAssembler::virtual_function(std::string_view text) {
    return token(0x1B).name(text);
}
ScriptAssembler& ScriptAssembler::final_function(std::int32_t function) {
    return token(0x1C).index(function);
}
ScriptAssembler& ScriptAssembler::global_function(std::string_view text) {
    return token(0x38).name(text);
}

// Numbers 0x70 to 0xFF are one token byte. Every other number below 0x1000, including those below
// 0x70, takes two bytes: 0x60 plus the high bits, then the low byte. For example, 0x123 becomes
// 0x61 0x23 and 0x45 becomes 0x60 0x45.
ScriptAssembler& ScriptAssembler::native(std::uint16_t number) {
    if (number >= 0x70 && number <= 0xFF) return token(static_cast<std::uint8_t>(number));
    if (number >= 0x1000) throw std::invalid_argument{"native numbers end at 4095"};
    return token(static_cast<std::uint8_t>(0x60 + (number >> 8))).u8(number & 0xFF);
}

ScriptAssembler& ScriptAssembler::int_const(std::int32_t v) {
    return token(0x1D).u32(static_cast<std::uint32_t>(v));
}
ScriptAssembler& ScriptAssembler::float_const(float v) {
    return token(0x1E).u32(std::bit_cast<std::uint32_t>(v));
}

// Each char is one byte, followed by a zero terminator, so "ab" adds 4 bytes to memory with the
// token.
ScriptAssembler& ScriptAssembler::string_const(std::string_view text) {
    token(0x1F);
    for (const char c : text) u8(static_cast<std::uint8_t>(c));
    return u8(0);
}

ScriptAssembler& ScriptAssembler::object_const(std::int32_t reference) {
    return token(0x20).index(reference);
}
ScriptAssembler& ScriptAssembler::name_const(std::string_view text) {
    return token(0x21).name(text);
}
ScriptAssembler& ScriptAssembler::rotation_const(std::int32_t pitch, std::int32_t yaw,
                                                 std::int32_t roll) {
    return token(0x22)
        .u32(static_cast<std::uint32_t>(pitch))
        .u32(static_cast<std::uint32_t>(yaw))
        .u32(static_cast<std::uint32_t>(roll));
}
ScriptAssembler& ScriptAssembler::vector_const(float x, float y, float z) {
    return token(0x23)
        .u32(std::bit_cast<std::uint32_t>(x))
        .u32(std::bit_cast<std::uint32_t>(y))
        .u32(std::bit_cast<std::uint32_t>(z));
}
ScriptAssembler& ScriptAssembler::byte_const(std::uint8_t v) { return token(0x24).u8(v); }
ScriptAssembler& ScriptAssembler::int_zero() { return token(0x25); }
ScriptAssembler& ScriptAssembler::int_one() { return token(0x26); }
ScriptAssembler& ScriptAssembler::true_() { return token(0x27); }
ScriptAssembler& ScriptAssembler::false_() { return token(0x28); }
ScriptAssembler& ScriptAssembler::native_parm(std::int32_t p) { return token(0x29).index(p); }
ScriptAssembler& ScriptAssembler::no_object() { return token(0x2A); }
ScriptAssembler& ScriptAssembler::sized_expression(std::uint8_t size) {
    return token(0x2B).u8(size);
}
ScriptAssembler& ScriptAssembler::int_const_byte(std::uint8_t v) { return token(0x2C).u8(v); }
ScriptAssembler& ScriptAssembler::bool_variable() { return token(0x2D); }
ScriptAssembler& ScriptAssembler::dynamic_cast_(std::int32_t class_ref) {
    return token(0x2E).index(class_ref);
}

ScriptAssembler& ScriptAssembler::iterator(const std::function<void()>& call, CodeLabel loop_end) {
    token(0x2F);
    call();
    return u16_to(loop_end);
}

ScriptAssembler& ScriptAssembler::iterator_pop() { return token(0x30); }
ScriptAssembler& ScriptAssembler::iterator_next() { return token(0x31); }
ScriptAssembler& ScriptAssembler::struct_cmp_eq(std::int32_t s) { return token(0x32).index(s); }
ScriptAssembler& ScriptAssembler::struct_cmp_ne(std::int32_t s) { return token(0x33).index(s); }

// Each UTF-16 unit is 2 bytes and a zero unit ends the string, so two units add 7 bytes to memory
// with the token.
ScriptAssembler& ScriptAssembler::unicode_string_const(std::span<const std::uint16_t> units) {
    token(0x34);
    for (const auto unit : units) u16(unit);
    return u16(0);
}

ScriptAssembler& ScriptAssembler::struct_member(std::int32_t member) {
    return token(0x36).index(member);
}
ScriptAssembler& ScriptAssembler::length() { return token(0x37); }
ScriptAssembler& ScriptAssembler::conversion(std::uint8_t byte) { return token(byte); }

// `memory` lets the memory offset grow by other than the stored length, for raw bytes that hold
// compact indices which count 4 each in memory.
ScriptAssembler& ScriptAssembler::raw(std::span<const std::byte> bytes,
                                      std::optional<std::size_t> memory) {
    m_out.bytes(bytes);
    m_memory += memory.value_or(bytes.size());
    return *this;
}

ScriptAssembler& ScriptAssembler::raw(std::initializer_list<std::uint8_t> bytes) {
    return raw(bytes_of(bytes));
}

// Works on a copy of the output, so the assembler is left unchanged and can be finished again. A
// patch whose label was never placed throws std::logic_error. Target32 patches take the full
// offset; 16-bit patches take only its low 16 bits.
ScriptCode ScriptAssembler::finish() const {
    ByteWriter out = m_out;
    for (const auto& patch : m_patches) {
        const auto& placed = m_labels.at(patch.label.id);
        if (!placed) throw std::logic_error{"script label used but never placed"};
        const std::size_t value = *placed;
        if (patch.kind == Fixup::Target32)
            out.patch_u32(patch.stored_at, static_cast<std::uint32_t>(value));
        else
            out.patch(patch.stored_at,
                      std::array{std::byte(value & 0xFF), std::byte((value >> 8) & 0xFF)});
    }
    return ScriptCode{out.take(), m_memory};
}

// --- ScriptWriter ------------------------------------------------------------------------

void ScriptWriter::head(ByteWriter& out, const ObjectHead& head, bool is_class) {
    // The stack bytes are always written. Classes stop there, and the class payload ends with its
    // defaults instead. Other objects then write their property block, or a "None" name index when
    // they have none, which stands for an empty block.
    out.bytes(head.stack);
    if (is_class) return;
    if (head.properties)
        out.bytes(*head.properties);
    else
        out.compact(m_package->name("None"));
}

std::vector<std::byte> ScriptWriter::structure(const StructureSpec& desc, bool is_class) {
    ByteWriter out;
    head(out, desc.head, is_class);
    out.compact(desc.super_field).compact(desc.next_field);
    out.compact(desc.script_text).compact(desc.children);
    out.compact(m_package->name(desc.friendly_name));
    out.i32(desc.line).i32(desc.text_pos);
    // Unless script_size is given, this stores the code's memory size, which can differ from the
    // number of stored code bytes that follow.
    out.u32(desc.script_size.value_or(static_cast<std::uint32_t>(desc.code.memory_size)));
    out.bytes(desc.code.stored);
    return out.take();
}

std::vector<std::byte> ScriptWriter::function(const FunctionSpec& desc) {
    ByteWriter out;
    out.bytes(structure(desc.structure));
    // Packages of version 63 or below also carry the parameter size, parameter count and return
    // value offset, interleaved with the fields every version has.
    const bool sizes = m_package->version() <= 63;
    if (sizes) out.u16(static_cast<std::uint16_t>(desc.params_size));
    out.u16(static_cast<std::uint16_t>(desc.native_index));
    if (sizes) out.u8(desc.param_count);
    out.u8(desc.operator_precedence);
    if (sizes) out.u16(static_cast<std::uint16_t>(desc.return_value_offset));
    out.u32(desc.function_flags);
    // The replication offset appears only when function flag 0x40 is set.
    if (desc.function_flags & 0x40) out.u16(static_cast<std::uint16_t>(desc.replication_offset));
    return out.take();
}

namespace {

// State fields shared by states and classes, in this order: probe mask, ignore mask, 16-bit label
// table offset, then state flags.
void write_state(ByteWriter& out, const StateFields& state) {
    out.u64(state.probe_mask).u64(state.ignore_mask);
    out.u16(static_cast<std::uint16_t>(state.label_table_offset)).u32(state.state_flags);
}

}  // namespace

std::vector<std::byte> ScriptWriter::state(const StateSpec& desc) {
    ByteWriter out;
    out.bytes(structure(desc.structure));
    write_state(out, desc.state);
    return out.take();
}

std::vector<std::byte> ScriptWriter::class_(const ClassSpec& desc) {
    ByteWriter out;
    // With is_class set, the head holds only the stack, and the defaults block is written last.
    out.bytes(structure(desc.structure, true));
    write_state(out, desc.state);
    // Versions 61 and below store an extra 32-bit word before the class flags.
    if (m_package->version() <= 61) out.i32(desc.legacy_word);
    out.u32(desc.class_flags).bytes(desc.guid);
    // An explicit count can differ from the number of entries actually written, which lets a test
    // store a count that does not match its list.
    out.compact(
        desc.dependency_count.value_or(static_cast<std::int32_t>(desc.dependencies.size())));
    for (const auto& d : desc.dependencies)
        out.compact(d.class_ref).i32(d.deep).i32(d.script_text_crc);
    out.compact(desc.import_count.value_or(static_cast<std::int32_t>(desc.package_imports.size())));
    for (const auto i : desc.package_imports) out.compact(i);
    // Versions 62 and up add the class_within reference and the config name as a name index.
    if (m_package->version() >= 62)
        out.compact(desc.class_within).compact(m_package->name(desc.config_name));
    // Empty defaults are written as a single "None" name index.
    if (desc.defaults.empty())
        out.compact(m_package->name("None"));
    else
        out.bytes(desc.defaults);
    return out.take();
}

std::vector<std::byte> ScriptWriter::property(const PropertySpec& desc) {
    ByteWriter out;
    head(out, desc.head, false);
    out.compact(desc.super_field).compact(desc.next_field);
    out.i32(desc.array_dimension).u32(desc.property_flags);
    out.compact(m_package->name(desc.category));
    // Property flag 0x20 adds a 16-bit replication offset. The reference is then written only when
    // present, as for structure, enumeration and array properties.
    if (desc.property_flags & 0x20) out.u16(static_cast<std::uint16_t>(desc.replication_offset));
    if (desc.reference) out.compact(*desc.reference);
    return out.take();
}

std::vector<std::byte> ScriptWriter::enumeration(const EnumSpec& desc) {
    ByteWriter out;
    head(out, desc.head, false);
    out.compact(desc.super_field).compact(desc.next_field);
    // As with classes, `count` can override the number of names actually written.
    out.compact(desc.count.value_or(static_cast<std::int32_t>(desc.names.size())));
    for (const auto& n : desc.names) out.compact(m_package->name(n));
    return out.take();
}

std::int32_t ScriptWriter::add(std::string_view name, std::string_view class_name,
                               std::int32_t super_ref, std::int32_t outer,
                               const ObjectHead& head, std::vector<std::byte> payload) {
    // Classes are exported with class reference 0. Any other class name becomes an import of that
    // class from the "Core" package.
    const std::int32_t class_ref =
        class_name == "Class" ? 0 : m_package->import_class(class_name, "Core");
    // The export's package is `outer`, so members nest under their class, structure or function.
    // Its flags carry has_stack_flag only when the head has stack bytes.
    return m_package->export_object({.name = std::string{name},
                                     .class_ref = class_ref,
                                     .super_ref = super_ref,
                                     .package = outer,
                                     .flags = head.stack.empty() ? 0u : has_stack_flag,
                                     .payload = std::move(payload)});
}

std::int32_t ScriptWriter::add_struct(std::string_view name, const StructureSpec& desc,
                                      std::int32_t outer) {
    return add(name, "Struct", desc.super_field, outer, desc.head, structure(desc));
}

std::int32_t ScriptWriter::add_function(std::string_view name, const FunctionSpec& desc,
                                        std::int32_t outer) {
    return add(name, "Function", desc.structure.super_field, outer, desc.structure.head,
               function(desc));
}

std::int32_t ScriptWriter::add_state(std::string_view name, const StateSpec& desc,
                                     std::int32_t outer) {
    return add(name, "State", desc.structure.super_field, outer, desc.structure.head, state(desc));
}

std::int32_t ScriptWriter::add_class(std::string_view name, const ClassSpec& desc,
                                     std::int32_t super_class) {
    return add(name, "Class", super_class, 0, desc.structure.head, class_(desc));
}

std::int32_t ScriptWriter::add_property(std::string_view name, std::string_view property_class,
                                        const PropertySpec& desc, std::int32_t outer) {
    return add(name, property_class, desc.super_field, outer, desc.head, property(desc));
}

std::int32_t ScriptWriter::add_enum(std::string_view name, const EnumSpec& desc,
                                    std::int32_t outer) {
    return add(name, "Enum", desc.super_field, outer, desc.head, enumeration(desc));
}

}  // namespace quorvel::support
