#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/try.h"
#include "mesh/error.h"
#include "mesh/types.h"
#include "package/object.h"

// Reading routines shared by the mesh, level-of-detail, skinning and animation readers. A
// failure of the package reader itself comes back as the Package alternative, unchanged.

namespace quorvel::mesh {

using Reader = package::ObjectReader;

// A package read result with its error wrapped as Package.
template <typename T>
[[nodiscard]] std::expected<T, Error> lift(std::expected<T, package::Error>&& result) {
    if (!result) return std::unexpected(Error{Package{std::move(result).error()}});
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

}  // namespace quorvel::mesh

// QUORVEL_TRY for a package reader call inside the mesh library.
#define QUORVEL_MESH_READ(expr) QUORVEL_TRY(::quorvel::mesh::lift(expr))

namespace quorvel::mesh {

// A compact-index count; negative is InvalidCount { field, count }.
[[nodiscard]] std::expected<std::size_t, Error> read_count(Reader& reader, std::string_view field);

// A counted list read element by element; the list grows only as elements actually parse, so
// a count larger than the data ends with the reader's end-of-data error.
template <typename ReadElement>
[[nodiscard]] auto read_vec(Reader& reader, std::string_view field, ReadElement&& element)
    -> std::expected<std::vector<typename std::invoke_result_t<ReadElement&, Reader&>::value_type>,
                     Error> {
    using T = typename std::invoke_result_t<ReadElement&, Reader&>::value_type;
    const std::size_t count = QUORVEL_TRY(read_count(reader, field));
    std::vector<T> out;  // no reserve: the count is not trusted
    for (std::size_t i = 0; i < count; ++i) out.push_back(QUORVEL_TRY(element(reader)));
    return out;
}

// The same, with each element read and dropped.
template <typename ReadElement>
[[nodiscard]] std::expected<void, Error> skip_vec(Reader& reader, std::string_view field,
                                                  ReadElement&& element) {
    const std::size_t count = QUORVEL_TRY(read_count(reader, field));
    for (std::size_t i = 0; i < count; ++i) QUORVEL_TRY(element(reader));
    return {};
}

// The end offset that precedes a lazily loaded array from file version 62 on.
[[nodiscard]] std::expected<std::optional<std::uint32_t>, Error> lazy_end(Reader& reader);
// After such an array the reader's absolute position must equal its end offset.
[[nodiscard]] std::expected<void, Error> check_lazy_end(const Reader& reader,
                                                        std::string_view field,
                                                        std::optional<std::uint32_t> end);
// A lazy array of fixed-size elements stepped over in one bounds-checked read.
[[nodiscard]] std::expected<void, Error> skip_lazy_vec(Reader& reader, std::string_view field,
                                                       std::size_t element_size);

// Six floats and a valid byte; nothing when the byte is 0. Errors: InvalidFloat, InvalidBounds.
[[nodiscard]] std::expected<std::optional<MeshBox>, Error> read_box(Reader& reader);
// A bounding sphere: 12 bytes below version 62, 16 from it.
[[nodiscard]] std::expected<void, Error> skip_sphere(Reader& reader);
[[nodiscard]] std::expected<glm::vec3, Error> read_vec3(Reader& reader);
// A copy of a name-table entry's text; a bad index is the package error labelled `field`.
[[nodiscard]] std::expected<std::string, Error> read_name(Reader& reader, std::string_view field);
[[nodiscard]] std::expected<std::vector<MeshAnimationSequence>, Error> read_anim_sequences(
    Reader& reader);

// Frames of `frame_vertices` must tile the vertex list, and every sequence must fit in the
// frames. Nothing is tested for a mesh without vertices.
[[nodiscard]] std::expected<void, Error> validate_animation(
    std::size_t vertex_count, std::size_t frame_vertices, std::size_t animation_frames,
    const std::vector<MeshAnimationSequence>& sequences);

template <typename T>
[[nodiscard]] std::expected<const T*, Error> checked_ref(const std::vector<T>& list,
                                                         std::size_t index,
                                                         std::string_view field) {
    if (index >= list.size())
        return std::unexpected(Error{InvalidIndex{std::string{field}, index, list.size()}});
    return &list[index];
}

template <typename T>
[[nodiscard]] std::expected<T, Error> checked(const std::vector<T>& list, std::size_t index,
                                              std::string_view field) {
    const T* element = QUORVEL_TRY(checked_ref(list, index, field));
    return *element;
}

[[nodiscard]] inline bool is_finite(float value) { return std::isfinite(value); }

}  // namespace quorvel::mesh
