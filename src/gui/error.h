#pragma once

#include <cstdint>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <variant>

#include "base/error.h"
#include "gpu/error.h"

// Why the window, GUI or process services failed. Each failure lists its fields once in
// `fields`, from which its debugging form is made; its message is written by hand in error.cpp.
namespace quorvel::gui::failure {

#define QUORVEL_GUI_FIELDS(...) \
    auto fields() const { return std::make_tuple(__VA_ARGS__); }

// A call into the window library failed; `message` is the library's own explanation.
struct Sdl {
    static constexpr std::string_view debug_name = "Sdl";
    std::string call;
    std::string message;
    QUORVEL_GUI_FIELDS(std::pair{"call", call}, std::pair{"message", message})
};
// The window belongs to a window system the GPU layer cannot present to.
struct WindowSystem {
    static constexpr std::string_view debug_name = "WindowSystem";
    std::string driver;
    QUORVEL_GUI_FIELDS(std::pair{"driver", driver})
};
// The GPU layer's own failure, shown unchanged.
struct Gpu {
    static constexpr std::string_view debug_name = "Gpu";
    gpu::Error source;
};
// A texture's pixels do not match its size, or its size is zero.
struct InvalidImage {
    static constexpr std::string_view debug_name = "InvalidImage";
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;
    QUORVEL_GUI_FIELDS(std::pair{"name", name}, std::pair{"width", width},
                       std::pair{"height", height}, std::pair{"bytes", bytes})
};
// A texture is larger than the GPU allows on a side.
struct TextureTooLarge {
    static constexpr std::string_view debug_name = "TextureTooLarge";
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t limit;
    QUORVEL_GUI_FIELDS(std::pair{"name", name}, std::pair{"width", width},
                       std::pair{"height", height}, std::pair{"limit", limit})
};
// A picture file could not be decoded.
struct ImageDecode {
    static constexpr std::string_view debug_name = "ImageDecode";
    std::string reason;
    QUORVEL_GUI_FIELDS(std::pair{"reason", reason})
};
// The fonts could not be baked into the GUI's atlas.
struct FontAtlas {
    static constexpr std::string_view debug_name = "FontAtlas";
    std::string reason;
    QUORVEL_GUI_FIELDS(std::pair{"reason", reason})
};
// A program could not be started; `source` is the system's reason.
struct Spawn {
    static constexpr std::string_view debug_name = "Spawn";
    std::filesystem::path program;
    std::error_code source;
    QUORVEL_GUI_FIELDS(std::pair{"program", program.string()},
                       std::pair{"source", source.message()})
};
// A started program's exit could not be waited for, or its output not read.
struct ChildIo {
    static constexpr std::string_view debug_name = "ChildIo";
    std::int32_t pid;
    std::error_code source;
    QUORVEL_GUI_FIELDS(std::pair{"pid", pid}, std::pair{"source", source.message()})
};

#undef QUORVEL_GUI_FIELDS

std::string failure_text(const Sdl&);
std::string failure_text(const WindowSystem&);
std::string failure_text(const Gpu&);
std::string failure_text(const InvalidImage&);
std::string failure_text(const TextureTooLarge&);
std::string failure_text(const ImageDecode&);
std::string failure_text(const FontAtlas&);
std::string failure_text(const Spawn&);
std::string failure_text(const ChildIo&);

// The wrapped GPU failure shows its own debugging form; the others are built from `fields`.
std::string failure_debug(const Gpu&);
template <typename F>
    requires requires(const F& f) { f.fields(); }
std::string failure_debug(const F& failure) {
    base::DebugStruct out{F::debug_name};
    std::apply([&](const auto&... field) { (out.field(field.first, field.second), ...); },
               failure.fields());
    return out.finish();
}

// The operating system's reason, or the wrapped error's own cause.
std::optional<std::string> error_source(const Gpu&);
std::optional<std::string> error_source(const Spawn&);
std::optional<std::string> error_source(const ChildIo&);

}  // namespace quorvel::gui::failure

namespace quorvel::gui {

// The one error of the GUI platform: one alternative per failure, in this order.
class Error
    : public base::ErrorBase<
          Error, std::variant<failure::Sdl, failure::WindowSystem, failure::Gpu,
                              failure::InvalidImage, failure::TextureTooLarge,
                              failure::ImageDecode, failure::FontAtlas, failure::Spawn,
                              failure::ChildIo>> {
public:
    using ErrorBase::ErrorBase;
    // A GPU failure passes through whole, so QUORVEL_TRY(lift(...)) forwards it.
    Error(gpu::Error source)  // NOLINT: implicit
        : ErrorBase{failure::Gpu{std::move(source)}} {}
    template <typename F>
        requires std::is_constructible_v<Kind, F&&>
    Error(F failure) : ErrorBase{Kind{std::move(failure)}} {}  // NOLINT: implicit
};

// A GPU result as a GUI result, so QUORVEL_TRY passes the failure on unchanged.
template <typename T>
[[nodiscard]] std::expected<T, Error> lift(std::expected<T, gpu::Error>&& result) {
    if (!result) return std::unexpected(Error{std::move(result).error()});
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

}  // namespace quorvel::gui
