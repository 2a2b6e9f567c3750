/*
 * Asks the desktop portal's FileChooser for a folder over the session bus, then waits for the
 * Response signal of its request. It subscribes to the request's predicted object path before
 * calling OpenFile. If the reply names another path, it listens there as well. It then pumps the
 * connection until a matching signal arrives. Failures before the portal replies are
 * NoFolderPicker; later ones are FolderPickerFailed.
 */
#include "gui/folder_picker.h"

#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

#include "gui/detail/dbus.h"

namespace quorvel::gui {

namespace {

constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
constexpr const char* portal_object = "/org/freedesktop/portal/desktop";
constexpr const char* request_interface = "org.freedesktop.portal.Request";

// A match rule for Response signals on a single request path.
std::string response_match(const std::string& path) {
    return fmt::format("type='signal',interface='{}',member='Response',path='{}'",
                       request_interface, path);
}

}  // namespace

FolderChoice PortalFolderPicker::pick_folder(std::string_view title) {
    namespace dbus = detail::dbus;
    // unreachable reports that no portal dialog could start; failed reports that one started but
    // gave no usable answer.
    const auto unreachable = [](std::string why) -> FolderChoice {
        return std::unexpected(Error{failure::NoFolderPicker{std::move(why)}});
    };
    const auto failed = [](std::string why) -> FolderChoice {
        return std::unexpected(
            Error{failure::FolderPickerFailed{"the desktop portal", std::move(why)}});
    };
    const dbus::Library* library = dbus::library();
    if (!library) return unreachable("the D-Bus library libdbus-1.so.3 is not installed");
    const auto& d = *library;
    std::string why;
    dbus::SessionConnection connection{d, why};
    if (!connection) return unreachable(fmt::format("no D-Bus session bus: {}", why));
    // The request's object path is known before the call, so that its answer cannot come
    // before we listen for it.
    static std::atomic<unsigned> requests{0};
    // The process id plus a per-process counter, as in quorvel1234_0 and then quorvel1234_1, keeps
    // the tokens of repeated or concurrent calls apart.
    const std::string token = fmt::format("quorvel{}_{}", ::getpid(), requests++);
    const char* unique = d.dbus_bus_get_unique_name(connection.get());
    std::string handle = dbus::portal_request_path(unique ? unique : "", token);
    dbus::Error error;
    d.dbus_error_init(&error);
    d.dbus_bus_add_match(connection.get(), response_match(handle).c_str(), &error);
    // A set error name is how libdbus reports that the match could not be added.
    if (error.name) {
        const std::string message = error.message ? error.message : error.name;
        d.dbus_error_free(&error);
        return unreachable(fmt::format("cannot listen for the portal's answer: {}", message));
    }

    const dbus::MessageRef call{
        d, d.dbus_message_new_method_call(portal_service, portal_object,
                                          "org.freedesktop.portal.FileChooser", "OpenFile")};
    if (!call) return unreachable("the portal's request could not be made");
    dbus::Iter arguments{};
    d.dbus_message_iter_init_append(call.get(), &arguments);
    const std::string title_text{title};
    // No parent window is given.
    const char* parent_window = "";
    const char* title_pointer = title_text.c_str();
    // append_basic reads a string argument through a pointer to its char pointer.
    d.dbus_message_iter_append_basic(&arguments, dbus::type_string, &parent_window);
    d.dbus_message_iter_append_basic(&arguments, dbus::type_string, &title_pointer);
    // handle_token lets the portal place its request at the predicted path; directory asks for a
    // folder rather than a file.
    dbus::append_options(d, arguments,
                         {{.key = "handle_token", .text = token},
                          {.key = "directory", .flag = true},
                          {.key = "modal", .flag = true}});
    // Blocks until the portal replies or the default timeout passes; the choice itself arrives
    // later, as a signal.
    const dbus::MessageRef reply{
        d, d.dbus_connection_send_with_reply_and_block(connection.get(), call.get(),
                                                        dbus::timeout_default, &error)};
    if (!reply) {
        const std::string message = error.message ? error.message : "no reply";
        d.dbus_error_free(&error);
        return unreachable(fmt::format("the desktop portal did not answer: {}", message));
    }
    dbus::Iter returned{};
    if (d.dbus_message_iter_init(reply.get(), &returned) &&
        d.dbus_message_iter_get_arg_type(&returned) == dbus::type_object_path) {
        const char* path = nullptr;
        d.dbus_message_iter_get_basic(&returned, &path);
        // Older portals choose their own path: listen there too.
        if (path && handle != path) {
            handle = path;
            d.dbus_bus_add_match(connection.get(), response_match(handle).c_str(), nullptr);
        }
    }

    // The dialog is the user's for as long as they need; the wait ends with the answer or when
    // the bus goes away. The answer may already have come in with the reply.
    do {
        // Drains every queued message before blocking again, each one released by its MessageRef;
        // messages for other paths or members are ignored.
        while (dbus::Message* raw = d.dbus_connection_pop_message(connection.get())) {
            const dbus::MessageRef message{d, raw};
            const char* path = d.dbus_message_get_path(raw);
            if (!d.dbus_message_is_signal(raw, request_interface, "Response") || !path ||
                handle != path)
                continue;
            dbus::Iter fields{};
            std::uint32_t response = 2;
            // A Response whose first field is not a uint32 counts as a failure.
            if (!d.dbus_message_iter_init(raw, &fields) ||
                d.dbus_message_iter_get_arg_type(&fields) != dbus::type_uint32)
                return failed("its answer holds no response code");
            d.dbus_message_iter_get_basic(&fields, &response);
            std::vector<std::string> uris;
            // The results field is optional; without it, the URI list stays empty.
            if (d.dbus_message_iter_next(&fields)) uris = dbus::read_uris(d, fields);
            return folder_from_portal_response(response, uris);
        }
    } while (d.dbus_connection_read_write(connection.get(), dbus::timeout_default));
    return failed("the D-Bus session bus went away while the folder dialog was open");
}

}  // namespace quorvel::gui
