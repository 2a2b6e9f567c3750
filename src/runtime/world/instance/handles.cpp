#include "runtime/world/script_runtime.h"

namespace quorvel::world {

std::expected<std::int32_t, DispatchError> ScriptRuntime::object_handle(ObjectId id) {
    if (const auto it = object_handles.find(id); it != object_handles.end()) return it->second;
    if (objects.size() >= std::min(object_limit, max_object_handles))
        return fail(dispatch::ObjectLimit{});
    const auto handle = static_cast<std::int32_t>(objects.size() + 1);
    objects.push_back(id);
    object_handles.emplace(std::move(id), handle);
    return handle;
}

std::expected<ObjectId, DispatchError> ScriptRuntime::object_for_handle(
    std::int32_t handle) const {
    if (handle < 1 || static_cast<std::size_t>(handle) > objects.size())
        return fail(dispatch::InvalidObjectHandle{handle});
    return objects[static_cast<std::size_t>(handle) - 1];
}

std::expected<ActorIndex, DispatchError> ScriptRuntime::actor_for_handle(
    std::int32_t handle) const {
    const ObjectId id = QUORVEL_TRY(object_for_handle(handle));
    const auto it = actor_handles.find(id);
    if (it == actor_handles.end()) return fail(dispatch::InvalidActorHandle{handle});
    return it->second;
}

std::expected<ResolvedObject, DispatchError> ScriptRuntime::resolve_object(const ObjectId& id) {
    // Identities made from a loaded package share its name text: found by that text's address,
    // the package needs no lookup by name, which would allocate on the hot path of every call.
    if (const auto it = m_packages_by_name.find(id.package.get()); it != m_packages_by_name.end())
        return ResolvedObject{it->second, static_cast<std::size_t>(id.export_index)};
    // Only packages the store has scanned or already opened answer: an identity's text never
    // becomes a path to open, so a reserved name such as "<runtime>" is simply missing.
    const auto stem = package::file_stem(std::filesystem::path{id.package_name()});
    if (!stem)
        return fail(package::ResolveError{
            package::resolve::MissingPackage{std::string{id.package_name()}}});
    auto package = QUORVEL_TRY(lift(store.load(*stem)));
    m_packages_by_name.emplace(package->name().get(), package);
    return ResolvedObject{std::move(package), static_cast<std::size_t>(id.export_index)};
}

std::expected<std::shared_ptr<const script::ScriptExport>, DispatchError> ScriptRuntime::script(
    const ResolvedObject& export_object) {
    ObjectId id = object_id(export_object);
    if (const auto it = scripts.find(id); it != scripts.end()) return it->second;
    auto decoded = QUORVEL_TRY(
        lift(script::ScriptExport::decode(*export_object.package, export_object.export_index)));
    auto shared = std::make_shared<const script::ScriptExport>(std::move(decoded));
    scripts.emplace(std::move(id), shared);
    return shared;
}

std::expected<std::optional<ResolvedObject>, DispatchError> ScriptRuntime::base_class(
    const ResolvedObject& class_object) {
    const auto decoded = QUORVEL_TRY(script(class_object));
    if (!decoded->as_class()) return fail(dispatch::InvalidClass{class_object.export_index});
    return lift(store.resolve(class_object.package, decoded->super_field));
}

}  // namespace quorvel::world
