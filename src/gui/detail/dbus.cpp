/*
 * Loads libdbus-1 at run time and offers the few helpers that talking to the desktop portal needs:
 * a function table filled once per process, an owning private session-bus connection, the portal's
 * request object path, and a writer and a reader for a{sv} dictionaries. Every helper takes the
 * Library that library() returned, so library() must give a non-null table first.
 */
#include "gui/detail/dbus.h"

#include <dlfcn.h>


namespace quorvel::gui::detail::dbus {

namespace {

// Loads every function or none; the handle stays open for the life of the process, as the
// library keeps global state.
Library load_library(bool& loaded) {
    Library out;
    // RTLD_NOW resolves every symbol at once and RTLD_LOCAL keeps them out of the process's global
    // namespace; on failure all pointers stay null and `loaded` stays false.
    void* handle = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return out;
    bool complete = true;
// Expanded once per entry of QUORVEL_DBUS_FUNCTIONS: looks the symbol up by its own name, casts it
// to that entry's pointer type, and clears `complete` if it is missing.
#define QUORVEL_DBUS_LOAD(name, result, ...)                                       \
    out.name = reinterpret_cast<result (*)(__VA_ARGS__)>(dlsym(handle, #name));    \
    complete = complete && out.name != nullptr;
    QUORVEL_DBUS_FUNCTIONS(QUORVEL_DBUS_LOAD)
#undef QUORVEL_DBUS_LOAD
    loaded = complete;
    return out;
}

}  // namespace

const Library* library() {
    // Set as a side effect of initialising `dbus` below, which runs only on the first call; a
    // failed load is never retried.
    static bool loaded = false;
    static const Library dbus = load_library(loaded);
    return loaded ? &dbus : nullptr;
}

SessionConnection::SessionConnection(const Library& dbus, std::string& why) : m_dbus{dbus} {
    Error error;
    // The error must be initialised before any call may fill it; it is freed only on the failure
    // path, where it was set.
    dbus.dbus_error_init(&error);
    // A private connection is not shared with other users of the library, which is what allows the
    // destructor to close it.
    m_connection = dbus.dbus_bus_get_private(session_bus, &error);
    if (!m_connection) {
        // The connection stays null, so operator bool reports the object as empty.
        why = error.message ? error.message : "no session bus";
        dbus.dbus_error_free(&error);
        return;
    }
    // The library's default for bus connections is to end the process when the bus goes.
    dbus.dbus_connection_set_exit_on_disconnect(m_connection, 0);
}

SessionConnection::~SessionConnection() {
    if (!m_connection) return;
    // A private connection must be closed before its last reference is dropped.
    m_dbus.dbus_connection_close(m_connection);
    m_dbus.dbus_connection_unref(m_connection);
}

std::string portal_request_path(std::string_view unique_name, std::string_view token) {
    // ":1.42" with token "t1" becomes "1.42", then "1_42", giving ".../request/1_42/t1"; the token
    // is inserted unchanged.
    std::string sender{unique_name.starts_with(':') ? unique_name.substr(1) : unique_name};
    for (char& c : sender)
        if (c == '.') c = '_';
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + std::string{token};
}

void append_options(const Library& dbus, Iter& iter, const std::vector<Option>& options) {
    Iter array{};
    dbus.dbus_message_iter_open_container(&iter, type_array, "{sv}", &array);
    for (const auto& option : options) {
        Iter entry{}, variant{};
        dbus.dbus_message_iter_open_container(&array, type_dict_entry, nullptr, &entry);
        const char* key = option.key.c_str();
        dbus.dbus_message_iter_append_basic(&entry, type_string, &key);
        // When `text` is set, `flag` is ignored; the variant holds a string instead of a boolean.
        if (option.text) {
            dbus.dbus_message_iter_open_container(&entry, type_variant, "s", &variant);
            const char* text = option.text->c_str();
            dbus.dbus_message_iter_append_basic(&variant, type_string, &text);
        } else {
            dbus.dbus_message_iter_open_container(&entry, type_variant, "b", &variant);
            // The library reads a 32-bit boolean through the pointer, so the value is widened into
            // Bool rather than passed as a C++ bool.
            const Bool flag = option.flag ? 1 : 0;
            dbus.dbus_message_iter_append_basic(&variant, type_boolean, &flag);
        }
        // Each container is closed into its parent, innermost first, in the reverse order of
        // opening.
        dbus.dbus_message_iter_close_container(&entry, &variant);
        dbus.dbus_message_iter_close_container(&array, &entry);
    }
    dbus.dbus_message_iter_close_container(&iter, &array);
}

std::vector<std::string> read_uris(const Library& dbus, Iter& dictionary) {
    std::vector<std::string> uris;
    // Anything but an array at `dictionary` gives an empty list.
    if (dbus.dbus_message_iter_get_arg_type(&dictionary) != type_array) return uris;
    Iter entries{};
    dbus.dbus_message_iter_recurse(&dictionary, &entries);
    // At the end of the array the type becomes type_invalid, which ends the loop.
    while (dbus.dbus_message_iter_get_arg_type(&entries) == type_dict_entry) {
        Iter entry{};
        dbus.dbus_message_iter_recurse(&entries, &entry);
        const char* key = nullptr;
        if (dbus.dbus_message_iter_get_arg_type(&entry) == type_string) {
            dbus.dbus_message_iter_get_basic(&entry, &key);
            Iter variant{}, list{};
            // Only a "uris" key whose value is a variant holding an array of strings is read;
            // other keys and mistyped values are skipped, and a repeated "uris" entry appends its
            // strings too.
            if (key && std::string_view{key} == "uris" && dbus.dbus_message_iter_next(&entry) &&
                dbus.dbus_message_iter_get_arg_type(&entry) == type_variant) {
                dbus.dbus_message_iter_recurse(&entry, &variant);
                if (dbus.dbus_message_iter_get_arg_type(&variant) == type_array) {
                    dbus.dbus_message_iter_recurse(&variant, &list);
                    while (dbus.dbus_message_iter_get_arg_type(&list) == type_string) {
                        const char* uri = nullptr;
                        dbus.dbus_message_iter_get_basic(&list, &uri);
                        if (uri) uris.emplace_back(uri);
                        dbus.dbus_message_iter_next(&list);
                    }
                }
            }
        }
        // Advances past every entry, matched or not.
        dbus.dbus_message_iter_next(&entries);
    }
    return uris;
}

}  // namespace quorvel::gui::detail::dbus
