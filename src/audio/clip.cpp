#include "audio/clip.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/playback/decoder.h"
#include "base/ascii.h"
#include "base/try.h"

namespace quorvel::audio {

namespace {

enum class ClipClass { Sound, Music };

// Sound exports gained the skip offset one version later than music exports did.
constexpr std::uint16_t sound_skip_offset_version = 63;
constexpr std::uint16_t music_skip_offset_version = 62;
constexpr std::uint16_t sound_trailing_value_version = 70;

// Class names of sound exports are matched ignoring ASCII case, unlike other decoders.
std::optional<ClipClass> clip_class(std::string_view class_name) {
    if (base::ascii_iequals(class_name, "sound")) return ClipClass::Sound;
    if (base::ascii_iequals(class_name, "music")) return ClipClass::Music;
    return std::nullopt;
}

// Buffers shared or equal in contents; an absent one is empty.
template <typename Shared>
bool same_contents(const Shared& a, const Shared& b) {
    if (a == b) return true;
    if (!a || !b) return (a ? a->empty() : true) && (b ? b->empty() : true);
    return *a == *b;
}

template <typename T>
std::expected<T, Error> lift(std::expected<T, package::Error>&& result) {
    if (!result) return std::unexpected(Error{Package{std::move(result.error())}});
    return std::move(*result);
}

}  // namespace

std::expected<AudioClip, Error> AudioClip::decode(const package::Package& package,
                                                  std::size_t export_index) {
    const auto& summary = package.summary;
    if (export_index >= summary.exports.size())
        return std::unexpected(Error{Package{package::Error{package::InvalidExportIndex{
            summary.package, export_index, summary.exports.size()}}}});

    const auto class_name =
        summary.class_name(summary.exports[export_index]).value_or("<unknown>");
    const auto kind = clip_class(class_name);
    if (!kind)
        return std::unexpected(Error{
            UnsupportedClass{summary.package, export_index, std::string{class_name}}});

    auto in = QUORVEL_TRY(lift(package.export_reader(export_index)));
    // The properties mean nothing to a clip; step over the block to the sound data.
    while (QUORVEL_TRY(lift(in.next_property()))) {
    }

    const auto format_index = QUORVEL_TRY(lift(in.read_name_index("audio format")));
    const auto skip_version =
        *kind == ClipClass::Sound ? sound_skip_offset_version : music_skip_offset_version;
    // The offset past the data is redundant with the data size; nothing checks it.
    if (summary.version >= skip_version) QUORVEL_TRY(lift(in.read_u32()));

    const auto size = QUORVEL_TRY(lift(in.read_compact_index()));
    if (size < 0)
        return std::unexpected(Error{NegativeDataSize{summary.package, export_index}});
    const auto bytes = QUORVEL_TRY(lift(in.read_bytes(static_cast<std::size_t>(size))));

    bool trailing_flag = false;
    if (*kind == ClipClass::Sound && summary.version >= sound_trailing_value_version)
        trailing_flag = QUORVEL_TRY(lift(in.read_u32())) != 0;

    return AudioClip{
        .format = package::make_shared_text(std::string{*summary.name(format_index)}),
        .data = std::make_shared<const std::vector<std::byte>>(bytes.begin(), bytes.end()),
        .trailing_flag = trailing_flag,
    };
}

std::expected<std::chrono::nanoseconds, Error> AudioClip::duration() const {
    return playback::duration(*this);
}

bool operator==(const AudioClip& a, const AudioClip& b) {
    return a.trailing_flag == b.trailing_flag && same_contents(a.format, b.format) &&
           same_contents(a.data, b.data);
}

}  // namespace quorvel::audio
