/*
 * Turns settings words into renderer enums and enums back into their code names. Each parse_*
 * function wraps a constant table of lower-case words in a Setting and hands it to the shared
 * parse template. The template lower-cases the input and returns the value of the first entry that
 * equals it. Otherwise it returns a RendererSettingError with the setting's name, the text as
 * given and the canonical word list. A table may map several words to one value. The name
 * functions are a plain switch per enum.
 */
#include "render/settings.h"

#include <span>
#include <string>

#include "base/ascii.h"

namespace quorvel::render {

namespace {

// One accepted word and the value it stands for; a value may appear under more than one word.
template <typename E>
struct Word {
    std::string_view word;  // lower case
    E value;
};

// What one setting accepts. `expected` lists the canonical words only, not the aliases.
template <typename E>
struct Setting {
    std::string_view setting;
    std::string_view expected;
    std::span<const Word<E>> words;
};

template <typename E>
std::expected<E, Error> parse(const Setting<E>& setting, std::string_view text) {
    // The lowered copy is used only for matching, while the error keeps the text as typed; for
    // example, "GTAO" becomes "gtao" and parses as XeGtao.
    const std::string lower = base::ascii_lower(text);
    for (const auto& word : setting.words)
        if (word.word == lower) return word.value;
    return std::unexpected(
        Error{RendererSettingError{setting.setting, std::string{text}, setting.expected}});
}

// Each table is searched alone, so "classic" here and "classic" as a tone-mapper alias do not
// clash.
constexpr Word<RendererMode> mode_words[] = {
    {"classic", RendererMode::Classic},
    {"modern", RendererMode::Modern},
};
constexpr Word<ToneMapper> tone_mapper_words[] = {
    {"agx", ToneMapper::AgX},
    {"reinhard", ToneMapper::Reinhard},
    {"classic", ToneMapper::Reinhard},
    {"aces", ToneMapper::Aces},
};
constexpr Word<AmbientOcclusion> ambient_occlusion_words[] = {
    {"off", AmbientOcclusion::Off},
    {"ssao", AmbientOcclusion::Ssao},
    {"xegtao", AmbientOcclusion::XeGtao},
    {"gtao", AmbientOcclusion::XeGtao},
};
constexpr Word<Antialiasing> antialiasing_words[] = {
    {"off", Antialiasing::Off},
    {"fxaa", Antialiasing::Fxaa},
    {"smaa", Antialiasing::Smaa},
};

}  // namespace

std::expected<RendererMode, Error> parse_renderer_mode(std::string_view text) {
    // The setting name given here is what an error reports, and the span views the static table
    // without copying it.
    return parse(Setting<RendererMode>{"renderer", "classic, modern", mode_words}, text);
}

std::expected<ToneMapper, Error> parse_tone_mapper(std::string_view text) {
    return parse(Setting<ToneMapper>{"tone mapper", "agx, reinhard, aces", tone_mapper_words},
                 text);
}

std::expected<AmbientOcclusion, Error> parse_ambient_occlusion(std::string_view text) {
    return parse(Setting<AmbientOcclusion>{"ambient occlusion", "off, ssao, xegtao",
                                           ambient_occlusion_words},
                 text);
}

std::expected<Antialiasing, Error> parse_antialiasing(std::string_view text) {
    return parse(Setting<Antialiasing>{"anti-aliasing", "off, fxaa, smaa", antialiasing_words},
                 text);
}

// A switch with no default case, so the fallback after it is reached only for a number outside the
// enumerators, such as a stored value cast to the enum; RendererMode 2 gives "RendererMode?".
std::string_view name(RendererMode value) {
    switch (value) {
    case RendererMode::Classic: return "Classic";
    case RendererMode::Modern: return "Modern";
    }
    return "RendererMode?";
}

std::string_view name(ToneMapper value) {
    switch (value) {
    case ToneMapper::AgX: return "AgX";
    case ToneMapper::Reinhard: return "Reinhard";
    case ToneMapper::Aces: return "Aces";
    }
    return "ToneMapper?";
}

std::string_view name(AmbientOcclusion value) {
    switch (value) {
    case AmbientOcclusion::Off: return "Off";
    case AmbientOcclusion::Ssao: return "Ssao";
    case AmbientOcclusion::XeGtao: return "XeGtao";
    }
    return "AmbientOcclusion?";
}

std::string_view name(Antialiasing value) {
    switch (value) {
    case Antialiasing::Off: return "Off";
    case Antialiasing::Fxaa: return "Fxaa";
    case Antialiasing::Smaa: return "Smaa";
    }
    return "Antialiasing?";
}

}  // namespace quorvel::render
