/*
 * Finds a model's sky zone and reads where it sits. Model::sky_zone scans the zones in order and
 * hands the first one whose actor is an export of class SkyZoneInfo to decode_sky_zone.
 * decode_sky_zone walks that actor's tagged properties and keeps the Location vector and Rotation
 * rotator.
 */
#include "map/sky.h"

#include "base/try.h"
#include "map/model.h"

namespace quorvel::map {

std::expected<SkyZone, Error> decode_sky_zone(const package::Package& package,
                                              std::size_t export_index) {
    package::ObjectReader in = QUORVEL_TRY(package.export_reader(export_index));
    QUORVEL_TRY(in.read_object_stack(package.summary.exports[export_index].object_flags));
    SkyZone sky;
    while (const auto tag = QUORVEL_TRY(in.next_property())) {
        // Only struct properties naming a struct type can be Location or Rotation. A repeated
        // property overwrites the earlier value.
        if (tag->kind != package::property_kind_struct || !tag->struct_name) continue;
        const std::string_view name = in.tag_name(*tag);
        const auto struct_name = package.summary.name(*tag->struct_name);
        package::ObjectReader value = in.property_reader(*tag);
        if (name == "Location" && struct_name == "Vector")
            sky.location = QUORVEL_TRY(read_vec3(value));
        else if (name == "Rotation" && struct_name == "Rotator")
            sky.rotation = QUORVEL_TRY(read_rotator(value));
    }
    return sky;
}

std::expected<std::optional<SkyZone>, Error> Model::sky_zone(
    const package::Package& package) const {
    const auto& summary = package.summary;
    for (const Zone& zone : zones) {
        // A zone actor outside the export table is damaged data; it cannot be the sky.
        if (!zone.actor.is_export() || zone.actor.index >= summary.exports.size()) continue;
        if (export_class_name(summary, zone.actor.index) != "SkyZoneInfo") continue;
        // A decode error in the first qualifying zone is returned; later zones are not tried.
        return QUORVEL_TRY(decode_sky_zone(package, zone.actor.index));
    }
    return std::nullopt;
}

}  // namespace quorvel::map
