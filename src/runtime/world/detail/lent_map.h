#pragma once

#include "runtime/world/script_runtime.h"

namespace quorvel::world::detail {

// Lends the caller's map of an actor back to the world for one event, and hands it back to
// the caller when it goes out of scope, whatever happened in between.
class LentMap {
public:
    LentMap(ActorMap<PropertyMap>& registry, ActorIndex actor, PropertyMap& caller)
        : m_registry{&registry}, m_actor{actor}, m_caller{&caller} {
        registry.insert_or_assign(actor, std::move(caller));
        caller = {};
    }
    LentMap(const LentMap&) = delete;
    LentMap& operator=(const LentMap&) = delete;
    // Whether the map came back to the registry after the event.
    [[nodiscard]] bool returned() const { return m_registry->contains(m_actor); }
    ~LentMap() {
        auto entry = m_registry->extract(m_actor);
        if (!entry.empty()) *m_caller = std::move(entry.mapped());
    }

private:
    ActorMap<PropertyMap>* m_registry;
    ActorIndex m_actor;
    PropertyMap* m_caller;
};

// Takes a registered actor's map out of the registry while a caller edits it and puts it back
// when it goes out of scope, whatever happened in between. Empty when the map was not at rest.
class TakenMap {
public:
    TakenMap(ActorMap<PropertyMap>& registry, ActorIndex actor)
        : m_registry{&registry}, m_entry{registry.extract(actor)} {}
    TakenMap(const TakenMap&) = delete;
    TakenMap& operator=(const TakenMap&) = delete;
    ~TakenMap() {
        if (!m_entry.empty()) m_registry->insert(std::move(m_entry));
    }
    [[nodiscard]] bool empty() const { return m_entry.empty(); }
    [[nodiscard]] PropertyMap& properties() { return m_entry.mapped(); }

private:
    ActorMap<PropertyMap>* m_registry;
    ActorMap<PropertyMap>::node_type m_entry;
};

}  // namespace quorvel::world::detail
