/*
 * Turns actor class defaults into an ActorState and merges them down a class's inheritance chain.
 * ActorState::apply overlays decoded properties: plain values replace fields only when present.
 * Object references resolve through the store, and references into missing packages are collected
 * instead of failing; editor icon textures get their own handling. class_state walks superclasses
 * upward, decoding each level's defaults, until it reaches a cached, failed, root or too-deep
 * level. It then applies the levels from base to derived, caching each level's merged state in
 * ClassStateCache so classes sharing ancestors reuse it.
 */
#include "scene/actor/class_state.h"

#include <filesystem>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/log.h"
#include "scene/detail/log.h"
#include "scene/loader/missing_packages.h"
#include "script/metadata.h"

namespace quorvel::scene {

namespace {

using Resolved = std::expected<std::optional<SceneObject>, package::ResolveError>;

// A success that names no object becomes an empty optional rather than an error.
Resolved resolve(package::PackageStore& store, const SceneObject& owner,
                 package::ObjectReference reference) {
    auto found = store.resolve(owner.package, reference);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::optional<SceneObject>{};
    return std::optional<SceneObject>{SceneObject{std::move((*found)->package),
                                                  (*found)->export_index}};
}

// Resolves an optional reference property into `field`; absent properties leave it alone, and
// so does a reference into a package the installation lacks, which is added to `missing`.
std::expected<void, package::ResolveError> resolve_into(
    package::PackageStore& store, const SceneObject& owner, std::string_view property,
    const std::optional<package::ObjectReference>& reference, std::optional<SceneObject>& field,
    std::vector<MissingPackageReference>& missing) {
    // An absent property leaves the inherited field as it is.
    if (!reference) return {};
    auto found = resolve(store, owner, *reference);
    if (!found) {
        const auto* lacking = missing_package_of(found.error());
        // Any other error goes back to apply, which stops there, so the later properties stay
        // unapplied.
        if (!lacking) return std::unexpected(std::move(found.error()));
        missing.push_back({std::string{property}, *lacking});
        return {};
    }
    field = std::move(*found);
    return {};
}

// A present value overwrites the field; an absent one keeps the value inherited from a superclass.
template <typename T>
void take(const std::optional<T>& value, T& field) {
    if (value) field = *value;
}

// The editor's own icon package: its textures only show in the editor, and packages that
// reference them may not ship it at all.
constexpr std::string_view editor_package = "pmedit";

bool is_editor_package(const package::Package& package) {
    // Compares the stem that package::file_stem gives for the package name, ignoring ASCII case.
    const auto stem = package::file_stem(std::filesystem::path{*package.name()});
    return stem && base::ascii_iequals(*stem, editor_package);
}

// An editor icon that cannot be found is no fault: the game does not ship the editor's
// package, so its textures are missing (or the package is) wherever the game is installed.
bool is_missing_editor_texture(const package::ResolveError& error) {
    // A missing object counts only if it is a texture in the editor package; a missing package
    // counts only if it is the editor package itself.
    if (const auto* missing = error.get_if<package::resolve::MissingObject>())
        return base::ascii_iequals(missing->package, editor_package) &&
               base::ascii_iequals(missing->class_name, "texture");
    if (const auto* missing = error.get_if<package::resolve::MissingPackage>())
        return base::ascii_iequals(missing->name, editor_package);
    return false;
}

bool names_light(const SceneObject& klass) { return base::ascii_iequals(klass.name(), "light"); }

}  // namespace

// An empty object means only the package is known. For example, what "Texture" with package `foo`
// gives "Texture lies in package `foo`, which is not installed".
std::string missing_reference_text(const MissingPackageReference& reference) {
    const auto& missing = reference.missing;
    if (missing.object.empty())
        return fmt::format("{} lies in package `{}`, which is not installed", reference.what,
                           missing.name);
    return fmt::format("{} `{}` lies in package `{}`, which is not installed", reference.what,
                       missing.object, missing.name);
}

std::expected<void, package::ResolveError> ActorState::apply(
    package::PackageStore& store, const SceneObject& owner,
    const map::ActorProperties& properties, std::vector<MissingPackageReference>& missing) {
// Stringizes the property name to label a missing reference, and returns on the first other error.
#define QUORVEL_SCENE_RESOLVE(property, field)                                                \
    if (auto done = resolve_into(store, owner, #property, properties.field, field, missing);  \
        !done)                                                                               \
        return std::unexpected(std::move(done.error()));

    take(properties.location, location);
    take(properties.rotation, rotation);
    take(properties.pre_pivot, pre_pivot);
    take(properties.physics, physics);
    take(properties.collision_height, collision_height);
    take(properties.collide_type, collide_type);
    take(properties.collide_world, collide_world);
    take(properties.align_bottom, align_bottom);
    take(properties.draw_scale, draw_scale);
    take(properties.draw_type, draw_type);
    // Values and references are applied in this fixed order, so a failing reference leaves every
    // field after it at its inherited value.
    QUORVEL_SCENE_RESOLVE(Brush, brush);
    take(properties.main_scale, main_scale);
    QUORVEL_SCENE_RESOLVE(Mesh, mesh);
    QUORVEL_SCENE_RESOLVE(SkelAnim, skel_anim);
    QUORVEL_SCENE_RESOLVE(Skin, skin);
    if (properties.texture) {
        auto found = resolve(store, owner, *properties.texture);
        if (!found) {
            // A missing editor texture is no error: the texture is cleared and the actor is marked
            // as an editor icon.
            if (is_missing_editor_texture(found.error())) {
                texture.reset();
                editor_icon = true;
            } else if (const auto* lacking = missing_package_of(found.error())) {
                missing.push_back({"Texture", *lacking});
            } else {
                editor_icon = false;
                return std::unexpected(std::move(found.error()));
            }
        } else {
            texture = std::move(*found);
            editor_icon = false;
            // A texture whose name starts with S_ or that lives in the editor package is an editor
            // icon. A reference that resolves to nothing leaves the texture empty and the flag
            // false.
            if (texture) {
                const std::string name = texture->name();
                editor_icon = name.starts_with("S_") || is_editor_package(*texture->package);
            }
        }
    }
    QUORVEL_SCENE_RESOLVE(DefaultTexture, default_texture);
    QUORVEL_SCENE_RESOLVE(EnvironmentMap, environment_map);
    // skins grows to i + 1 only for a slot that resolves or fails hard. A slot skipped for a
    // missing package does not grow the list, and slots it jumps over are default-filled by
    // resize.
    for (std::size_t i = 0; i < properties.multi_skins.size(); ++i) {
        if (!properties.multi_skins[i]) continue;
        auto found = resolve(store, owner, *properties.multi_skins[i]);
        if (!found) {
            const auto* lacking = missing_package_of(found.error());
            if (!lacking) {
                skins.resize(i + 1);
                return std::unexpected(std::move(found.error()));
            }
            missing.push_back({fmt::format("MultiSkins[{}]", i), *lacking});
            continue;
        }
        skins.resize(i + 1);
        skins[i] = std::move(*found);
    }
#undef QUORVEL_SCENE_RESOLVE
    take(properties.style, style);
    take(properties.ambient_glow, ambient_glow);
    take(properties.scale_glow, scale_glow);
    take(properties.opacity, opacity);
    take(properties.light_brightness, light_brightness);
    take(properties.light_type, light_type);
    take(properties.light_radius, light_radius);
    take(properties.volume_radius, volume_radius);
    if (properties.anim_sequence) anim_sequence = properties.anim_sequence;
    take(properties.anim_frame, anim_frame);
    take(properties.anim_rate, anim_rate);
    take(properties.tex_u_pan_speed, tex_u_pan_speed);
    take(properties.tex_v_pan_speed, tex_v_pan_speed);
    take(properties.light_hue, light_hue);
    take(properties.light_saturation, light_saturation);
    take(properties.corona, corona);
    take(properties.hidden, hidden);
    take(properties.unlit, unlit);
    take(properties.mesh_enviro_map, mesh_enviro_map);
    return {};
}

std::expected<ClassDefaults, Error> decode_class_defaults(const package::Package& package,
                                                          std::size_t export_index) {
    // Errors opening the defaults are wrapped as Script, and errors decoding them as Decode.
    auto opened = script::class_defaults_reader(package, export_index);
    if (!opened) return std::unexpected(Error{Script{std::move(opened.error())}});
    auto properties = map::ActorProperties::decode(opened->reader);
    if (!properties) return std::unexpected(Error{Decode{std::move(properties.error())}});
    // super_field is the superclass reference that class_state follows next.
    return ClassDefaults{opened->script.super_field, std::move(*properties)};
}

ClassState class_state(package::PackageStore& store, const SceneObject& klass,
                       ClassStateCache& cache, std::size_t depth) {
    // The chain is walked upwards with an explicit list, then resolved downwards from the
    // first level whose state is known (cached, failed, the root or the depth cut), so a
    // long or cyclic chain costs no stack.
    struct Level {
        SceneObject klass;
        SceneObjectId key;
        map::ActorProperties defaults;
        std::vector<std::string> diagnostics;  // this level's own
        std::optional<MissingPackageReference> missing_superclass{};
    };
    // Filled from the derived class upward, then read in reverse.
    std::vector<Level> chain;
    ClassState known;
    SceneObject current = klass;
    for (;; ++depth) {
        // depth starts at the caller's value and counts levels. The state at the cut is empty,
        // carries one diagnostic and is not cached.
        if (depth > max_class_depth) {
            known = ClassState{{}, {"class inheritance exceeds 32 levels"}, false};
            break;
        }
        SceneObjectId key = current.id();
        // A cached state covers this class and every ancestor above it.
        if (const auto cached = cache.states.find(key); cached != cache.states.end()) {
            known = cached->second;
            break;
        }
        // Counts each defaults decode the cache did not save.
        ++cache.decodes;
        auto defaults = decode_class_defaults(*current.package, current.export_index);
        // The failed state is cached, so this class is not decoded again. Its light flag comes
        // from its name alone.
        if (!defaults) {
            const std::string name = current.name();
            detail::loader_log().warn("could not decode actor class defaults class={:?} error={:?}",
                                      name, defaults.error().message());
            known = ClassState{{},
                              {fmt::format("class defaults failed for {}: {}", name,
                                           defaults.error().message())},
                              names_light(current)};
            cache.states.insert_or_assign(std::move(key), known);
            break;
        }
        Level level{current, std::move(key), std::move(defaults->properties), {}};
        auto super = resolve(store, current, defaults->super_class);
        if (super && *super) {
            current = **super;
            chain.push_back(std::move(level));
            continue;
        }
        // A root class, or a superclass that failed to resolve, starts from an empty state. A
        // missing package is kept as a missing reference; any other failure becomes this level's
        // diagnostic.
        known = ClassState{};
        if (!super) {
            if (const auto* lacking = missing_package_of(super.error()))
                level.missing_superclass =
                    MissingPackageReference{fmt::format("{}'s superclass", current.name()),
                                            *lacking};
            else
                level.diagnostics.push_back(fmt::format("base class resolution failed for {}: {}",
                                                        current.name(), super.error().message()));
        }
        chain.push_back(std::move(level));
        break;
    }
    ClassState result = std::move(known);
    for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
        // Diagnostics are replaced rather than appended, so each cached state carries only its own
        // level's problems. Missing references, by contrast, accumulate down the chain.
        result.diagnostics = std::move(level->diagnostics);
        const std::string name = level->klass.name();
        if (level->missing_superclass) result.missing.push_back(*level->missing_superclass);
        std::vector<MissingPackageReference> skipped;
        auto applied = result.state.apply(store, level->klass, level->defaults, skipped);
        for (auto& reference : skipped) {
            // The label names the class, for example "Lamp's default Mesh".
            reference.what = fmt::format("{}'s default {}", name, reference.what);
            detail::loader_log().debug("{}", base::log_record("class default passed over",
                                                              {{"class", name},
                                                               {"reason", missing_reference_text(
                                                                              reference)}}));
            result.missing.push_back(std::move(reference));
        }
        // A failing level still counts: the levels below are applied over its partial state.
        if (!applied) {
            const std::string error = applied.error().message();
            detail::loader_log().log(problem_level(applied.error()),
                                     "could not resolve actor class properties error={:?}", error);
            result.diagnostics.push_back(
                fmt::format("class property resolution failed for {}: {}", name, error));
        }
        // Once any level is named light, the flag stays set for every class below it.
        if (names_light(level->klass)) result.light_class = true;
        // Each level's merged state is cached, so a sibling class reuses these ancestors without
        // decoding them.
        cache.states.insert_or_assign(level->key, result);
    }
    return result;
}

}  // namespace quorvel::scene
