#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The part of the D-Bus client library (libdbus-1) that the folder picker uses, declared here
// and loaded with dlopen when first needed: a desktop without D-Bus still runs the program.
// The struct layouts are those of libdbus-1's stable ABI.
namespace quorvel::gui::detail::dbus {

struct Connection;
struct Message;

using Bool = std::uint32_t;

struct Error {
    const char* name = nullptr;
    const char* message = nullptr;
    unsigned int flags = 0;
    void* padding = nullptr;
};

struct Iter {
    void* dummy1;
    void* dummy2;
    std::uint32_t dummy3;
    int dummy4, dummy5, dummy6, dummy7, dummy8, dummy9, dummy10, dummy11;
    int pad1;
    void* pad2;
    void* pad3;
};

inline constexpr int session_bus = 0;
inline constexpr int type_invalid = 0;
inline constexpr int type_boolean = 'b';
inline constexpr int type_uint32 = 'u';
inline constexpr int type_string = 's';
inline constexpr int type_object_path = 'o';
inline constexpr int type_array = 'a';
inline constexpr int type_variant = 'v';
inline constexpr int type_dict_entry = 'e';
inline constexpr int timeout_default = -1;
inline constexpr int timeout_infinite = 0x7fffffff;
inline constexpr unsigned name_flag_do_not_queue = 4;

// One line per function: X(name, return type, parameter types...).
#define QUORVEL_DBUS_FUNCTIONS(X)                                                             \
    X(dbus_error_init, void, Error*)                                                          \
    X(dbus_error_free, void, Error*)                                                          \
    X(dbus_bus_get_private, Connection*, int, Error*)                                         \
    X(dbus_bus_get_unique_name, const char*, Connection*)                                     \
    X(dbus_bus_add_match, void, Connection*, const char*, Error*)                             \
    X(dbus_bus_request_name, int, Connection*, const char*, unsigned, Error*)                 \
    X(dbus_connection_set_exit_on_disconnect, void, Connection*, Bool)                        \
    X(dbus_connection_close, void, Connection*)                                               \
    X(dbus_connection_unref, void, Connection*)                                               \
    X(dbus_connection_read_write, Bool, Connection*, int)                                     \
    X(dbus_connection_pop_message, Message*, Connection*)                                     \
    X(dbus_connection_send, Bool, Connection*, Message*, std::uint32_t*)                      \
    X(dbus_connection_flush, void, Connection*)                                               \
    X(dbus_connection_send_with_reply_and_block, Message*, Connection*, Message*, int,       \
      Error*)                                                                                 \
    X(dbus_message_new_method_call, Message*, const char*, const char*, const char*,         \
      const char*)                                                                            \
    X(dbus_message_new_method_return, Message*, Message*)                                     \
    X(dbus_message_new_signal, Message*, const char*, const char*, const char*)               \
    X(dbus_message_unref, void, Message*)                                                     \
    X(dbus_message_is_signal, Bool, Message*, const char*, const char*)                       \
    X(dbus_message_is_method_call, Bool, Message*, const char*, const char*)                  \
    X(dbus_message_get_path, const char*, Message*)                                           \
    X(dbus_message_get_sender, const char*, Message*)                                         \
    X(dbus_message_iter_init, Bool, Message*, Iter*)                                          \
    X(dbus_message_iter_init_append, void, Message*, Iter*)                                   \
    X(dbus_message_iter_append_basic, Bool, Iter*, int, const void*)                          \
    X(dbus_message_iter_open_container, Bool, Iter*, int, const char*, Iter*)                 \
    X(dbus_message_iter_close_container, Bool, Iter*, Iter*)                                  \
    X(dbus_message_iter_get_arg_type, int, Iter*)                                             \
    X(dbus_message_iter_get_basic, void, Iter*, void*)                                        \
    X(dbus_message_iter_next, Bool, Iter*)                                                    \
    X(dbus_message_iter_recurse, void, Iter*, Iter*)

// The loaded functions, under their own names.
struct Library {
#define QUORVEL_DBUS_POINTER(name, result, ...) result (*name)(__VA_ARGS__) = nullptr;
    QUORVEL_DBUS_FUNCTIONS(QUORVEL_DBUS_POINTER)
#undef QUORVEL_DBUS_POINTER
};

// The library, loaded on first use and kept for the life of the process; null when it is not
// installed or lacks a function.
[[nodiscard]] const Library* library();

// A private connection to the session bus, closed and released when it goes; empty when no
// session bus can be reached.
class SessionConnection {
public:
    SessionConnection(const Library& dbus, std::string& why);
    SessionConnection(const SessionConnection&) = delete;
    SessionConnection& operator=(const SessionConnection&) = delete;
    ~SessionConnection();
    [[nodiscard]] Connection* get() const { return m_connection; }
    explicit operator bool() const { return m_connection != nullptr; }

private:
    const Library& m_dbus;
    Connection* m_connection = nullptr;
};

// A message reference, released when it goes.
class MessageRef {
public:
    MessageRef(const Library& dbus, Message* message) : m_dbus{dbus}, m_message{message} {}
    MessageRef(const MessageRef&) = delete;
    MessageRef& operator=(const MessageRef&) = delete;
    ~MessageRef() {
        if (m_message) m_dbus.dbus_message_unref(m_message);
    }
    [[nodiscard]] Message* get() const { return m_message; }
    explicit operator bool() const { return m_message != nullptr; }

private:
    const Library& m_dbus;
    Message* m_message;
};

// The request object path the portal uses for a request with `token` from the connection
// named `unique_name` (":1.42" becomes "1_42").
[[nodiscard]] std::string portal_request_path(std::string_view unique_name,
                                              std::string_view token);

// Appends an a{sv} dictionary of string and boolean values.
struct Option {
    std::string key;
    std::optional<std::string> text = std::nullopt;
    bool flag = false;
};
void append_options(const Library& dbus, Iter& iter, const std::vector<Option>& options);

// Reads the `uris` entry (as) of an a{sv} dictionary at `iter`.
[[nodiscard]] std::vector<std::string> read_uris(const Library& dbus, Iter& dictionary);

}  // namespace quorvel::gui::detail::dbus
