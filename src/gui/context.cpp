/*
 * Connects ImGui to the shell without a windowing library. create() sets up one ImGui context and
 * bakes the two font families into an atlas texture; handle_event() then feeds shell input into
 * ImGui and latched key and button sets, and reports whether the GUI claims it. Each frame,
 * begin_frame() copies the latched state, display size and scale into ImGui before widgets are
 * built, and end_frame() renders the draw data for the painter. Every member makes its own context
 * current first, because ImGui acts on one global current context; key_pressed() and key_down()
 * use whichever context is current.
 */
#include "gui/context.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <utility>

#include <imgui.h>

#include "gui/detail/font_data.h"

namespace quorvel::gui {

namespace {

// The window-library-free part of ImGui's keyboard: which of our keys each of its own is.
constexpr std::pair<ImGuiKey, Key> imgui_keys[] = {
    {ImGuiKey_Tab, Key::Tab},
    {ImGuiKey_LeftArrow, Key::ArrowLeft},
    {ImGuiKey_RightArrow, Key::ArrowRight},
    {ImGuiKey_UpArrow, Key::ArrowUp},
    {ImGuiKey_DownArrow, Key::ArrowDown},
    {ImGuiKey_PageUp, Key::PageUp},
    {ImGuiKey_PageDown, Key::PageDown},
    {ImGuiKey_Home, Key::Home},
    {ImGuiKey_End, Key::End},
    {ImGuiKey_Insert, Key::Insert},
    {ImGuiKey_Delete, Key::Delete},
    {ImGuiKey_Backspace, Key::Backspace},
    {ImGuiKey_Space, Key::Space},
    {ImGuiKey_Enter, Key::Enter},
    {ImGuiKey_Escape, Key::Escape},
    {ImGuiKey_KeyPadEnter, Key::NumpadEnter},
    {ImGuiKey_A, Key::KeyA},
    {ImGuiKey_C, Key::KeyC},
    {ImGuiKey_V, Key::KeyV},
    {ImGuiKey_X, Key::KeyX},
    {ImGuiKey_Y, Key::KeyY},
    {ImGuiKey_Z, Key::KeyZ},
};

// Any ImGui cursor without a counterpart here, including its "no cursor" value, falls back to the
// arrow.
Cursor cursor_of(ImGuiMouseCursor cursor) {
    switch (cursor) {
    case ImGuiMouseCursor_TextInput: return Cursor::Text;
    case ImGuiMouseCursor_ResizeAll: return Cursor::ResizeAll;
    case ImGuiMouseCursor_ResizeNS: return Cursor::ResizeNs;
    case ImGuiMouseCursor_ResizeEW: return Cursor::ResizeEw;
    case ImGuiMouseCursor_ResizeNESW: return Cursor::ResizeNesw;
    case ImGuiMouseCursor_ResizeNWSE: return Cursor::ResizeNwse;
    case ImGuiMouseCursor_Hand: return Cursor::PointingHand;
    case ImGuiMouseCursor_NotAllowed: return Cursor::NotAllowed;
    default: return Cursor::Arrow;
    }
}

// Bakes one family at each of its sizes (ascending, duplicates dropped).
bool bake_family(ImFontAtlas& atlas, std::span<const std::uint8_t> ttf, const char* family,
                 std::vector<float>& sizes, std::vector<Fonts::Baked>& out) {
    // Sorting first lets unique() drop every duplicate. The list is edited in place, so the
    // caller's size list ends up matching the fonts that were baked.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    // Written as a negation so that a NaN size fails both comparisons and is dropped too.
    std::erase_if(sizes, [](float size) { return !(size >= 1.0f && size <= 512.0f); });
    for (const float size : sizes) {
        ImFontConfig config;
        // The bytes are ours and static: the atlas must neither free nor copy them.
        config.FontDataOwnedByAtlas = false;
        // Glyphs are rasterised at twice the horizontal resolution for finer horizontal placement,
        // with no vertical oversampling.
        config.OversampleH = 2;
        config.OversampleV = 1;
        // %g keeps names short, e.g. "DejaVu Sans 16 px" or "DejaVu Sans 13.5 px"; snprintf
        // truncates to fit Name.
        std::snprintf(config.Name, sizeof config.Name, "%s %g px", family, size);
        ImFont* font = atlas.AddFontFromMemoryTTF(
            const_cast<std::uint8_t*>(ttf.data()), static_cast<int>(ttf.size()), size, &config,
            reinterpret_cast<const ImWchar*>(baked_glyph_ranges().data()));
        // One unreadable font fails the whole bake, leaving out with the sizes already added.
        if (!font) return false;
        out.push_back({size, font});
    }
    return true;
}

}  // namespace

// Built by move assignment, which releases anything this object holds before taking other's state.
GuiContext::GuiContext(GuiContext&& other) noexcept { *this = std::move(other); }

GuiContext& GuiContext::operator=(GuiContext&& other) noexcept {
    if (this == &other) return *this;
    destroy();
    // Nulling other's context makes its destructor and destroy() do nothing, so the ImGui context
    // is destroyed only once.
    m_context = std::exchange(other.m_context, nullptr);
    m_textures = std::move(other.m_textures);
    m_fonts = std::move(other.m_fonts);
    m_font_texture = std::move(other.m_font_texture);
    m_default_family = other.m_default_family;
    m_default_size = other.m_default_size;
    m_keys = other.m_keys;
    m_buttons = other.m_buttons;
    return *this;
}

GuiContext::~GuiContext() { destroy(); }

void GuiContext::destroy() {
    if (!m_context) return;
    // The font texture's handle goes first: its registry outlives it here.
    m_font_texture = {};
    // Exchanging to null makes a second destroy(), e.g. from the destructor after a move, return
    // early.
    ImGui::DestroyContext(std::exchange(m_context, nullptr));
}

std::expected<GuiContext, Error> GuiContext::create(const GuiOptions& options) {
    // On every early return below, this local's destructor destroys the half-built ImGui context.
    GuiContext gui;
    gui.m_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(gui.m_context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini in the working directory
    io.LogFilename = nullptr;
    io.BackendPlatformName = "quorvel_gui";
    io.BackendRendererName = "quorvel_gui_painter";
    // A vertex offset per draw command lets meshes pass 65536 vertices with 16-bit indices; mouse
    // cursor support means cursor() requests are honoured.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset | ImGuiBackendFlags_HasMouseCursors;
    // Tab and the arrows move between widgets; that alone never claims the keyboard.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavNoCaptureKeyboard;
    // ImGui then reads KeysDown at our Key values, which is how begin_frame() fills it.
    for (const auto& [imgui_key, key] : imgui_keys) io.KeyMap[imgui_key] = static_cast<int>(key);
    ImGui::StyleColorsDark();

    auto fonts = std::make_unique<Fonts>();
    fonts->m_proportional_sizes = options.fonts.proportional_sizes;
    fonts->m_monospace_sizes = options.fonts.monospace_sizes;
    // With no sizes given at all, a single 16-pixel proportional face is baked.
    if (fonts->m_proportional_sizes.empty() && fonts->m_monospace_sizes.empty())
        fonts->m_proportional_sizes.push_back(16.0f);
    ImFontAtlas& atlas = *io.Fonts;
    // No software cursor shapes go into the atlas; the shell shows native cursors through
    // cursor().
    atlas.Flags |= ImFontAtlasFlags_NoMouseCursors;
    if (!bake_family(atlas, detail::dejavu_sans(), "DejaVu Sans", fonts->m_proportional_sizes,
                     fonts->m_proportional) ||
        !bake_family(atlas, detail::dejavu_sans_mono(), "DejaVu Sans Mono",
                     fonts->m_monospace_sizes, fonts->m_monospace))
        return std::unexpected(Error{failure::FontAtlas{"a font could not be read"}});
    // Both lists can end up empty after filtering, e.g. sizes {0, 1000}.
    if (fonts->m_proportional.empty() && fonts->m_monospace.empty())
        return std::unexpected(Error{failure::FontAtlas{"no size between 1 and 512 pixels"}});
    if (!atlas.Build())
        return std::unexpected(Error{failure::FontAtlas{"the glyphs do not fit one texture"}});
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    // A 512×256 atlas copies 512 × 256 × 4 = 524288 bytes; size_t is used so the product cannot
    // overflow int.
    image.pixels.assign(pixels, pixels + std::size_t(width) * std::size_t(height) * 4);
    atlas.ClearTexData();
    // Glyphs are drawn at any size from the nearest larger baked one: filter linearly.
    auto texture = gui.m_textures.add("Quorvel font atlas", std::move(image),
                                      {.filter = TextureFilter::Linear});
    if (!texture) return std::unexpected(std::move(texture.error()));
    gui.m_font_texture = std::move(*texture);
    // Draw commands for text carry this id, which the painter resolves through m_textures.
    atlas.SetTexID(gui.m_font_texture.id());
    gui.m_fonts = std::move(fonts);
    gui.m_default_family = options.fonts.default_family;
    gui.m_default_size = options.fonts.default_size > 0.0f ? options.fonts.default_size : 16.0f;
    return gui;
}

template <std::size_t N>
void GuiContext::Latched<N>::set(std::size_t i, bool down) {
    if (down) {
        next.set(i);
        now.set(i);
        pressed.set(i);
        return;
    }
    now.reset(i);
    if (!pressed.test(i)) next.reset(i);
}

template <std::size_t N>
void GuiContext::Latched<N>::frame_begun() {
    next = now;
    pressed.reset();
}

template <std::size_t N>
void GuiContext::Latched<N>::clear() {
    next.reset();
    now.reset();
}

// Returns true when the GUI takes the event, so the shell should not act on it too.
bool GuiContext::handle_event(const Event& event) {
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    if (const auto* key = std::get_if<KeyInput>(&event)) {
        // Keys without a Key value still deliver their text.
        if (key->key) m_keys.set(static_cast<std::size_t>(*key->key), key->pressed);
        if (!key->text.empty()) io.AddInputCharactersUTF8(key->text.c_str());
        // Typed text is claimed only while a text field wants input, even if the keyboard itself
        // is not captured.
        return io.WantCaptureKeyboard || (!key->text.empty() && io.WantTextInput);
    }
    if (const auto* text = std::get_if<TextInput>(&event)) {
        io.AddInputCharactersUTF8(text->text.c_str());
        return io.WantTextInput;
    }
    if (const auto* button = std::get_if<MouseButtonInput>(&event)) {
        // The press is placed where it happened, not at the last pointer move.
        io.MousePos = {button->x, button->y};
        m_buttons.set(static_cast<std::size_t>(button->button), button->pressed);
        return io.WantCaptureMouse;
    }
    if (const auto* moved = std::get_if<PointerMoved>(&event)) {
        io.MousePos = {moved->x, moved->y};
        return io.WantCaptureMouse;
    }
    if (std::holds_alternative<PointerLeft>(event)) {
        // ImGui reads -FLT_MAX as "no pointer available".
        io.MousePos = {-FLT_MAX, -FLT_MAX};
        return false;
    }
    if (const auto* wheel = std::get_if<MouseWheel>(&event)) {
        // Adding lets several wheel events between two frames accumulate.
        io.MouseWheel += wheel->y;
        io.MouseWheelH += wheel->x;
        return io.WantCaptureMouse;
    }
    if (std::holds_alternative<FocusLost>(event)) {
        // Nothing stays held while another window has the keyboard.
        m_keys.clear();
        m_buttons.clear();
        io.AddFocusEvent(false);
        return false;
    }
    if (std::holds_alternative<FocusGained>(event)) io.AddFocusEvent(true);
    return false;
}

void GuiContext::begin_frame(const FrameInput& input) {
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    // The clamps keep the scale and DeltaTime positive; a zero or negative delta becomes 1e-6 s.
    const float ppp = std::max(input.pixels_per_point, 0.01f);
    io.DisplaySize = {std::max(input.width, 0.0f), std::max(input.height, 0.0f)};
    io.DisplayFramebufferScale = {ppp, ppp};
    io.DeltaTime = input.delta_seconds > 0.0f ? input.delta_seconds : 1e-6f;
    for (std::size_t i = 0; i < key_count; ++i) io.KeysDown[i] = m_keys.next.test(i);
    const auto held = [&](Key a, Key b) {
        return m_keys.next.test(static_cast<std::size_t>(a)) ||
               m_keys.next.test(static_cast<std::size_t>(b));
    };
    // Each modifier counts as held if either its left or its right key is held.
    io.KeyCtrl = held(Key::ControlLeft, Key::ControlRight);
    io.KeyShift = held(Key::ShiftLeft, Key::ShiftRight);
    io.KeyAlt = held(Key::AltLeft, Key::AltRight);
    io.KeySuper = held(Key::MetaLeft, Key::MetaRight);
    for (std::size_t i = 0; i < m_buttons.next.size(); ++i)
        io.MouseDown[i] = m_buttons.next.test(i);

    // The scale is stored before pick() so the font choice can follow the current pixels per
    // point.
    m_fonts->m_pixels_per_point = ppp;
    ImFont* font = m_fonts->pick(m_default_family, m_default_size);
    io.FontDefault = font;
    // Stock widgets draw their text at the default size in points, whatever the baked size.
    io.FontGlobalScale = m_default_size / font->FontSize;

    ImGui::NewFrame();
    m_keys.frame_begun();
    m_buttons.frame_begun();
}

const ImDrawData& GuiContext::end_frame() {
    ImGui::SetCurrentContext(m_context);
    // The draw data stays valid until the next NewFrame().
    ImGui::Render();
    return draw_data();
}

const ImDrawData& GuiContext::draw_data() const {
    // GetDrawData() gives null until a frame has been rendered; a static empty ImDrawData with no
    // command lists stands in.
    static const ImDrawData empty;
    ImGui::SetCurrentContext(m_context);
    const ImDrawData* data = ImGui::GetDrawData();
    return data ? *data : empty;
}

// Reflects the state ImGui computed for the frame built last.
bool GuiContext::wants_keyboard() const {
    ImGui::SetCurrentContext(m_context);
    return ImGui::GetIO().WantCaptureKeyboard;
}

bool GuiContext::wants_pointer() const {
    ImGui::SetCurrentContext(m_context);
    return ImGui::GetIO().WantCaptureMouse;
}

Cursor GuiContext::cursor() const {
    ImGui::SetCurrentContext(m_context);
    return cursor_of(ImGui::GetMouseCursor());
}

// Acts on the current context, so it belongs between begin_frame() and end_frame(); with repeat
// set, a held key reports again at ImGui's key-repeat rate.
bool key_pressed(Key key, bool repeat) {
    return ImGui::IsKeyPressed(static_cast<int>(key), repeat);
}

bool key_down(Key key) { return ImGui::IsKeyDown(static_cast<int>(key)); }

}  // namespace quorvel::gui
