#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/log.h"
#include "runtime/console/console_commands.h"
#include "runtime/console/console_fixture.h"

namespace quorvel::console::test {
namespace {

const ConsoleReply handled{"", true};
const ConsoleReply not_handled{};

// Collects what one module logs while it lives, at every level.
class LogCapture {
public:
    explicit LogCapture(std::string_view name)
        : m_logger{base::logger(name)},
          m_sink{std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32)},
          m_level{m_logger->level()} {
        m_logger->sinks().push_back(m_sink);
        m_logger->set_level(spdlog::level::trace);
    }
    ~LogCapture() {
        auto& sinks = m_logger->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
        m_logger->set_level(m_level);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<spdlog::details::log_msg_buffer> records() const {
        return m_sink->last_raw();
    }

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
    spdlog::level::level_enum m_level;
};

std::optional<float> brightness_after_flush(ConsoleFixture& f) {
    EXPECT_EQ(f.run("flush"), handled);
    const auto actions = f.console->take_actions();
    EXPECT_EQ(actions.size(), 1u);
    const auto* apply = std::get_if<Action::ApplyBrightness>(&actions.at(0).kind);
    EXPECT_NE(apply, nullptr);
    return apply ? apply->brightness : std::nullopt;
}

// Each configuration is written at once, keys and sections as recorded (lower case), values
// as typed; the flush then forgets them and reports the brightness.
TEST(ConsoleFlush, WritesLowerCasedKeysPerConfiguration) {
    ConsoleFixture f;
    f.game.system_file("User.ini", "[Engine.Input]\nF1=Help\n");
    for (const char* line : {"set ini:Engine.Engine.ViewportManager Brightness 0.5",
                             "set ini:Engine.Engine.ViewportManager Brightness 0.6",
                             "set Core.System CachePath ../Cache", "set input Jump Space Bar",
                             "set input F1 Fire"})
        ASSERT_EQ(f.run(line), handled) << line;
    EXPECT_EQ(brightness_after_flush(f), 0.6f);

    const auto system = f.user_copy("Quorvel.ini");
    EXPECT_NE(system.find("[Core.System]\nPaths=*.u\ncachepath=../Cache\n"), std::string::npos)
        << system;
    EXPECT_NE(system.find("\n[windrv.windowsclient]\nbrightness=0.6\n"), std::string::npos)
        << system;
    // The game's own key keeps its place, now written as recorded.
    EXPECT_EQ(f.user_copy("User.ini"), "[Engine.Input]\nf1=Fire\njump=Space Bar\n");
    EXPECT_TRUE(f.console->pending_ini_writes().empty());
    EXPECT_EQ(f.run("keybinding Jump"), (ConsoleReply{"Space Bar", true}));
    // Nothing left behind by the atomic writes.
    for (const auto& entry : std::filesystem::directory_iterator{f.game.settings()})
        EXPECT_TRUE(entry.path().extension() == ".ini") << entry.path();
}

TEST(ConsoleFlush, ClampsTheBrightness) {
    struct Case {
        const char* value;
        std::optional<float> brightness;
    };
    const Case cases[] = {
        {"0.5", 0.5f},  {"3", 1.0f},          {"0.05", 0.2f},        {"+0.7", 0.7f},
        {"-1e3", 0.2f}, {"1e-50", 0.2f},      {"abc", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt}, {"1e50", std::nullopt}, {"0.5 1", std::nullopt},
        {"+-1", std::nullopt}, {"0x1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ConsoleFixture f{{}, false};
        ASSERT_EQ(f.run(fmt::format("set ini:Engine.Engine.ViewportManager Brightness {}",
                                    c.value)),
                  handled);
        EXPECT_EQ(brightness_after_flush(f), c.brightness);
    }
}

// The brightness is read where the default viewport manager keeps it, whatever manager the
// game configures.
TEST(ConsoleFlush, BrightnessComesFromTheDefaultViewportSection) {
    ConsoleFixture f{"[Engine.Engine]\nViewportManager=Other.Client\n"};
    ASSERT_EQ(f.run("set ini:Engine.Engine.ViewportManager Brightness 0.5"), handled);
    EXPECT_EQ(f.console->pending_ini_writes().begin()->first.section, "other.client");
    EXPECT_EQ(brightness_after_flush(f), std::nullopt);
    EXPECT_EQ(brightness_after_flush(f), std::nullopt);
}

TEST(ConsoleFlush, WithoutPersistenceDiscards) {
    ConsoleFixture f{{}, false};
    ASSERT_EQ(f.run("set Foo Key 1"), handled);
    ASSERT_EQ(f.run("set input Jump Space"), handled);
    EXPECT_EQ(brightness_after_flush(f), std::nullopt);
    EXPECT_TRUE(f.console->pending_ini_writes().empty());
    EXPECT_FALSE(std::filesystem::exists(f.game.settings()));
    EXPECT_EQ(f.run("get Foo Key"), handled);
}

// A write the disk refuses loses nothing: every pending write stays for the next flush, no
// action is queued, and the reason is logged once however often the flush fails.
TEST(ConsoleFlush, FailedWriteKeepsPendingWritesAndLogsOnce) {
    ConsoleFixture f;
    ASSERT_EQ(f.run("set Foo Key 1"), handled);
    ASSERT_EQ(f.run("set input Jump Space"), handled);
    const auto pending = f.console->pending_ini_writes();
    // A file where the settings folder should be: nothing can be written below it.
    std::ofstream{f.game.settings()} << "not a folder";

    const LogCapture log{"quorvel_console::commands"};
    EXPECT_EQ(f.run("flush"), not_handled);
    EXPECT_EQ(f.run("FLUSH"), not_handled);
    EXPECT_TRUE(f.console->take_actions().empty());
    EXPECT_EQ(f.console->pending_ini_writes(), pending);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    const std::string_view text{records[0].payload.data(), records[0].payload.size()};
    EXPECT_NE(text.find("console ini settings kept unwritten: "), std::string_view::npos) << text;
    EXPECT_NE(text.find("Quorvel.ini"), std::string_view::npos) << text;

    std::filesystem::remove(f.game.settings());
    EXPECT_EQ(brightness_after_flush(f), std::nullopt);
    EXPECT_TRUE(f.console->pending_ini_writes().empty());
    EXPECT_NE(f.user_copy("Quorvel.ini").find("[foo]\nkey=1\n"), std::string::npos);
    EXPECT_EQ(f.user_copy("User.ini"), "[engine.input]\njump=Space\n");
}

}  // namespace
}  // namespace quorvel::console::test
