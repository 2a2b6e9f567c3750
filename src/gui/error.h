#pragma once

#include <cstdint>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "base/error.h"
#include "gpu/error.h"

// Why the window, GUI or process services failed. Each failure lists its fields once, from
// which its debugging form is made; its message is written by hand in error.cpp.
namespace quorvel::gui::failure {

// A call into the window library failed; `message` is the library's own explanation.
struct Sdl {
    std::string call;
    std::string message;
    QUORVEL_FIELDS(call, message)
};
// The window belongs to a window system the GPU layer cannot present to.
struct WindowSystem {
    std::string driver;
    QUORVEL_FIELDS(driver)
};
// The GPU layer's own failure, shown unchanged.
struct Gpu {
    gpu::Error source;
    QUORVEL_FIELDS(source)
};
// A texture's pixels do not match its size, or its size is zero.
struct InvalidImage {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;
    QUORVEL_FIELDS(name, width, height, bytes)
};
// A texture is larger than the GPU allows on a side.
struct TextureTooLarge {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t limit;
    QUORVEL_FIELDS(name, width, height, limit)
};
// A picture file could not be decoded.
struct ImageDecode {
    std::string reason;
    QUORVEL_FIELDS(reason)
};
// The fonts could not be baked into the GUI's atlas.
struct FontAtlas {
    std::string reason;
    QUORVEL_FIELDS(reason)
};
// A program could not be started; `source` is the system's reason.
struct Spawn {
    std::filesystem::path program;
    std::error_code source;
    QUORVEL_FIELDS(program, source)
};
// A started program's exit could not be waited for, or its output not read.
struct ChildIo {
    std::int32_t pid;
    std::error_code source;
    QUORVEL_FIELDS(pid, source)
};
// No folder dialog could be started: no desktop portal answered and zenity could not be run.
// `why` says what each attempt met.
struct NoFolderPicker {
    std::string why;
    QUORVEL_FIELDS(why)
};
// A folder dialog was started but gave no usable answer: it failed, or chose something that
// is not a local folder. (A cancel is no failure.)
struct FolderPickerFailed {
    std::string picker;  // "the desktop portal" or "zenity"
    std::string why;
    QUORVEL_FIELDS(picker, why)
};

}  // namespace quorvel::gui::failure

namespace quorvel::gui {

// The one error of the GUI platform: one alternative per failure, in this order.
class Error
    : public base::ErrorBase<
          Error, std::variant<failure::Sdl, failure::WindowSystem, failure::Gpu,
                              failure::InvalidImage, failure::TextureTooLarge,
                              failure::ImageDecode, failure::FontAtlas, failure::Spawn,
                              failure::ChildIo, failure::NoFolderPicker,
                              failure::FolderPickerFailed>> {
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

QUORVEL_DECLARE_ERROR(quorvel::gui::Error);
