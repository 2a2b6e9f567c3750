/*
 * Tests the desktop-portal folder picker end to end over a private session bus. The suite starts
 * one dbus-daemon on a socket in a temporary folder, and each test points DBUS_SESSION_BUS_ADDRESS
 * at it, so the picker and the fake portal meet on that bus only. FakePortal claims the portal's
 * well-known name and serves OpenFile calls on its own thread. It records the title, token and
 * directory option it was sent, then answers with a chosen response code and URI list. The last
 * two tests leave the name unowned and check the system picker's fall-back to zenity on PATH, and
 * the error when neither can be started.
 */
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "gui/detail/dbus.h"
#include "folder_choice.h"
#include "gui/folder_picker.h"
#include "gui/process.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace quorvel::gui {
namespace {

namespace dbus = detail::dbus;
using testing::outcome;

// A session bus of the test's own: a dbus-daemon started for the suite and stopped after it.
// The suite is skipped where no daemon can be started.
class PortalPicker : public ::testing::Test {
protected:
    // Runs once for the whole suite. Every early return leaves s_address empty, and SetUp turns an
    // empty address into a skip rather than a failure.
    static void SetUpTestSuite() {
        // Without the dbus library nothing is started; SetUp reports that case under its own skip
        // message.
        if (!dbus::library()) return;
        s_folder = std::make_unique<support::TempDir>();
        const auto socket = s_folder->path() / "bus";
        // --nofork keeps the daemon as the direct child, so the pid kept in s_daemon is the
        // process TearDownTestSuite signals and waits for. search_path lets the bare name be found
        // on PATH.
        auto daemon = spawn_process("dbus-daemon",
                                    std::vector<std::string>{"--session", "--nofork",
                                                             "--address=unix:path=" +
                                                                 socket.string()},
                                    {.search_path = true});
        // A daemon that cannot be spawned is no failure here: the address stays empty and the
        // tests skip.
        if (!daemon) return;
        s_daemon = std::make_unique<ChildProcess>(std::move(*daemon));
        // The bus is there once its socket is.
        for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        // The loop above polls up to 200 times at 10 ms, about two seconds. A socket that never
        // appears leaves the address empty.
        if (std::filesystem::exists(socket)) s_address = "unix:path=" + socket.string();
    }
    // Stops the daemon with SIGTERM and reaps it before the temporary folder holding its socket is
    // dropped.
    static void TearDownTestSuite() {
        if (s_daemon) {
            ::kill(s_daemon->pid(), SIGTERM);
            (void)s_daemon->wait();
        }
        s_daemon.reset();
        s_folder.reset();
    }

    // Checked per test because SetUpTestSuite cannot skip; both checks mirror its early returns.
    void SetUp() override {
        if (!dbus::library()) GTEST_SKIP() << "libdbus-1 is not installed";
        if (s_address.empty()) GTEST_SKIP() << "no dbus-daemon could be started";
        // Every picker and FakePortal connection made in the test then reaches the suite's daemon
        // rather than the desktop's session bus.
        m_env.set("DBUS_SESSION_BUS_ADDRESS", s_address);
    }

    // Suite-wide state shared by all tests: the folder holding the bus socket, the daemon process
    // and the address. An empty address means there is no usable bus.
    static inline std::unique_ptr<support::TempDir> s_folder;
    static inline std::unique_ptr<ChildProcess> s_daemon;
    static inline std::string s_address;
    support::EnvGuard m_env;
};

// Owns org.freedesktop.portal.Desktop on the bus and answers one OpenFile call: it replies
// with the request's object path and then sends the Response signal with `response` and
// `uris`. It also keeps what it was asked.
class FakePortal {
public:
    // Connects and claims the portal's name before the serving thread starts, so a picker created
    // after construction finds the name owned. Either failure throws, which fails the test that
    // built the fake.
    FakePortal(std::uint32_t response, std::vector<std::string> uris)
        : m_response{response}, m_uris{std::move(uris)} {
        std::string why;
        m_connection = std::make_unique<dbus::SessionConnection>(d(), why);
        if (!*m_connection) throw std::runtime_error("fake portal: " + why);
        dbus::Error error;
        d().dbus_error_init(&error);
        // With the do-not-queue flag, the fake never waits in line behind another owner of the
        // name.
        d().dbus_bus_request_name(m_connection->get(), "org.freedesktop.portal.Desktop",
                                  dbus::name_flag_do_not_queue, &error);
        if (error.name) throw std::runtime_error(std::string{"fake portal: "} + error.message);
        m_thread = std::thread{[this] { serve(); }};
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;
    // Setting m_stop ends serve at its next read_write timeout, at most about 50 ms later. The
    // join waits for that, so the thread stops using the connection before the object goes away.
    ~FakePortal() {
        m_stop = true;
        m_thread.join();
    }

    // Filled from the OpenFile call on the serving thread. Tests read them after pick_folder
    // returns, and answer sets them before it sends the reply and signal.
    std::string title, token;
    bool directory = false;

private:
    // Dereferences without a check; a FakePortal is only built after SetUp has skipped the test
    // when the library is absent.
    static const dbus::Library& d() { return *dbus::library(); }

    // Drains every queued message before blocking again. read_write waits up to 50 ms for traffic,
    // so a stop request is seen within that time. The loop also ends once read_write reports the
    // connection closed.
    void serve() {
        auto* connection = m_connection->get();
        do {
            while (dbus::Message* raw = d().dbus_connection_pop_message(connection)) {
                const dbus::MessageRef call{d(), raw};
                // Any other message is popped and dropped unanswered.
                if (d().dbus_message_is_method_call(raw, "org.freedesktop.portal.FileChooser",
                                                    "OpenFile"))
                    answer(raw);
            }
        } while (!m_stop && d().dbus_connection_read_write(connection, 50));
    }

    // Reads the arguments in order: the parent-window string is skipped, the title is taken, then
    // the options dictionary is read. The request path is derived from the caller's unique name
    // and handle_token, so the reply and the signal carry the same path.
    void answer(dbus::Message* call) {
        dbus::Iter arguments{};
        d().dbus_message_iter_init(call, &arguments);
        const char* text = nullptr;
        d().dbus_message_iter_next(&arguments);  // the parent window
        d().dbus_message_iter_get_basic(&arguments, &text);
        // A null title is stored as an empty string.
        title = text ? text : "";
        d().dbus_message_iter_next(&arguments);
        read_options(arguments);
        // Without a handle_token option, token keeps its earlier value, which is empty on a first
        // call.
        const std::string path =
            dbus::portal_request_path(d().dbus_message_get_sender(call), token);

        // The method's reply is a single object path: the request handle.
        const dbus::MessageRef reply{d(), d().dbus_message_new_method_return(call)};
        dbus::Iter out{};
        d().dbus_message_iter_init_append(reply.get(), &out);
        const char* handle = path.c_str();
        d().dbus_message_iter_append_basic(&out, dbus::type_object_path, &handle);
        d().dbus_connection_send(m_connection->get(), reply.get(), nullptr);

        // The Response signal goes out after the reply on the same connection, emitted from the
        // request path on the Request interface.
        const dbus::MessageRef signal{
            d(), d().dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request",
                                             "Response")};
        // Reuses out for the signal's arguments: the uint32 response, then an a{sv} results
        // dictionary holding one entry, uris, as a variant of type as.
        d().dbus_message_iter_init_append(signal.get(), &out);
        d().dbus_message_iter_append_basic(&out, dbus::type_uint32, &m_response);
        dbus::Iter results{}, entry{}, variant{}, list{};
        d().dbus_message_iter_open_container(&out, dbus::type_array, "{sv}", &results);
        d().dbus_message_iter_open_container(&results, dbus::type_dict_entry, nullptr, &entry);
        const char* key = "uris";
        d().dbus_message_iter_append_basic(&entry, dbus::type_string, &key);
        d().dbus_message_iter_open_container(&entry, dbus::type_variant, "as", &variant);
        d().dbus_message_iter_open_container(&variant, dbus::type_array, "s", &list);
        // An empty m_uris still sends the uris entry, with an empty list.
        for (const auto& uri : m_uris) {
            const char* value = uri.c_str();
            d().dbus_message_iter_append_basic(&list, dbus::type_string, &value);
        }
        // Containers close in the reverse order they were opened: list into variant, variant into
        // entry, entry into results, results into out.
        d().dbus_message_iter_close_container(&variant, &list);
        d().dbus_message_iter_close_container(&entry, &variant);
        d().dbus_message_iter_close_container(&results, &entry);
        d().dbus_message_iter_close_container(&out, &results);
        d().dbus_connection_send(m_connection->get(), signal.get(), nullptr);
        // Flushed so both messages are written before the loop next blocks in read_write.
        d().dbus_connection_flush(m_connection->get());
    }

    // Walks the a{sv} options entry by entry and keeps only handle_token and directory; every
    // other key is skipped. The loop stops at the first element that is not a dict entry, which is
    // the end of the array.
    void read_options(dbus::Iter& arguments) {
        dbus::Iter entries{};
        d().dbus_message_iter_recurse(&arguments, &entries);
        while (d().dbus_message_iter_get_arg_type(&entries) == dbus::type_dict_entry) {
            dbus::Iter entry{}, variant{};
            d().dbus_message_iter_recurse(&entries, &entry);
            const char* key = nullptr;
            d().dbus_message_iter_get_basic(&entry, &key);
            d().dbus_message_iter_next(&entry);
            d().dbus_message_iter_recurse(&entry, &variant);
            const std::string_view name{key};
            if (name == "handle_token") {
                const char* value = nullptr;
                d().dbus_message_iter_get_basic(&variant, &value);
                token = value;
            } else if (name == "directory") {
                dbus::Bool value = 0;
                d().dbus_message_iter_get_basic(&variant, &value);
                // A D-Bus boolean is a 32-bit value, and any non-zero value counts as true.
                directory = value != 0;
            }
            d().dbus_message_iter_next(&entries);
        }
    }

    std::uint32_t m_response;
    std::vector<std::string> m_uris;
    std::unique_ptr<dbus::SessionConnection> m_connection;
    // Atomic because the destructor writes it on the test's thread while serve reads it on its
    // own.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The %20 in the URI must come back decoded as a space. The portal's fields are checked inside the
// block while it exists. The path is checked after the block, once its thread has been joined.
TEST_F(PortalPicker, AsksTheFileChooserForADirectoryAndTakesItsAnswer) {
    FolderChoice folder;
    {
        FakePortal portal{0, {"file:///games/Pelloran%20Marrowby"}};
        PortalFolderPicker picker;
        folder = picker.pick_folder("Choose the game folder");
        EXPECT_EQ(portal.title, "Choose the game folder");
        EXPECT_TRUE(portal.directory);
        EXPECT_FALSE(portal.token.empty());
    }
    EXPECT_EQ(outcome(folder), "/games/Pelloran Marrowby");
}

// Each case builds and tears down a fresh FakePortal, so every pick gets its own serving thread
// and answer.
TEST_F(PortalPicker, ACancelIsNoFailureButAnUnusableAnswerIs) {
    const std::tuple<std::uint32_t, std::string, std::string> answers[] = {
        {1, "file:///games/pm", "cancel"},     // the user cancelled
        {2, "file:///games/pm", "failed"},     // the dialog ended otherwise
        {0, "https://example/pm", "failed"},   // not a local file
        {0, "file:///games/p%0Am", "failed"},  // a line break in the path
    };
    for (const auto& [response, uri, expected] : answers) {
        SCOPED_TRACE(uri);
        FakePortal portal{response, {uri}};
        // Code 0 with a non-file scheme or an escaped line break still fails, so success needs
        // both a zero code and a usable local path.
        EXPECT_EQ(outcome(PortalFolderPicker{}.pick_folder("t")), expected);
    }
}

// No FakePortal exists here, so nothing owns the portal name on the suite's bus. The first pick
// shows the portal picker alone gives up with no picker. The second shows the system picker then
// turns to zenity.
TEST_F(PortalPicker, WithoutAPortalTheSystemPickerAsksZenity) {
    const auto portal = PortalFolderPicker{}.pick_folder("t");
    EXPECT_EQ(outcome(portal), "no picker") << "nothing owns the portal's name on this bus";

    support::TempDir bin;
    // The script prints a path with a trailing newline, and the expected outcome has none, so the
    // newline is not part of the chosen folder.
    const auto zenity = bin.write("zenity", "#!/bin/sh\nprintf '/from/zenity\\n'\n");
    ::chmod(zenity.c_str(), 0755);
    // Putting the temporary bin first makes this script the zenity that is found, ahead of any
    // other on PATH.
    m_env.set("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    EXPECT_EQ(outcome(make_system_folder_picker()->pick_folder("t")), "/from/zenity");
}

// Neither a portal nor zenity: no folder picker could be started, and the error says why for
// both, where a cancel would have said nothing.
TEST_F(PortalPicker, WithNeitherPortalNorZenityNoPickerCanBeStarted) {
    // PATH names only an empty folder, so zenity cannot be found, and the bus from SetUp still has
    // no portal.
    support::TempDir empty;
    m_env.set("PATH", empty.path().string());
    const auto choice = make_system_folder_picker()->pick_folder("t");
    ASSERT_EQ(outcome(choice), "no picker");
    EXPECT_EQ(choice.error().text(),
              "no folder picker could be started: install zenity or xdg-desktop-portal-gtk");
    // The source gathers the reasons from both attempts. A missing source reads as empty, which
    // would fail both finds below.
    const std::string why = choice.error().source().value_or("");
    EXPECT_NE(why.find("the desktop portal did not answer"), std::string::npos) << why;
    EXPECT_NE(why.find("could not start `zenity`"), std::string::npos) << why;
}

}  // namespace
}  // namespace quorvel::gui
