#include <cstring>
#include <optional>

#include <gtest/gtest.h>

#include "gpu_fixture.h"

namespace quorvel::gpu::testing {
namespace {

const std::vector<std::uint32_t> values{11, 22, 33, 44};

class Mapping : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_source.emplace(must(device().create_buffer_init({.label = "Quorvel copy source",
                                                           .contents = bytes_of(values),
                                                           .usage = BufferUsage::CopySrc})));
    }
    void TearDown() override {
        m_source.reset();
        GpuTest::TearDown();
    }

    Buffer readback(std::string_view label = "Quorvel readback") {
        return must(device().create_buffer(
            {.label = label, .size = 16, .usage = BufferUsage::MapRead | BufferUsage::CopyDst}));
    }
    CommandEncoder copy_into(const Buffer& destination, std::string_view label = "Quorvel copy") {
        auto encoder = device().create_command_encoder({.label = label});
        encoder.copy_buffer_to_buffer(*m_source, 0, destination, 0, 16);
        return encoder;
    }
    static std::vector<std::uint32_t> read(const Buffer& buffer) {
        std::vector<std::uint32_t> out(4);
        const auto range = buffer.mapped_range(0, 16);
        if (range.size() == 16) std::memcpy(out.data(), range.data(), 16);
        return out;
    }

    std::optional<Buffer> m_source;
};

// What the occlusion read-back does: the copy is recorded, the mapping asked for, and only then
// is the encoder submitted. The mapping must wait for that submission, not for what came before.
TEST_F(Mapping, RequestedBeforeSubmitReadsTheCopy) {
    auto buffer = readback();
    auto encoder = copy_into(buffer);
    std::optional<MapStatus> status;
    buffer.map_async(MapMode::Read, 0, 16, [&](MapStatus s) { status = s; });
    device().poll(PollType::Wait);
    EXPECT_FALSE(status) << "the copy it reads is not submitted yet";

    must(queue().submit(encoder.finish()));
    device().poll(PollType::Wait);
    ASSERT_EQ(status, MapStatus::Success);
    EXPECT_EQ(read(buffer), values);
    buffer.unmap();
}

// An encoder the mapping waits for is dropped unsubmitted, as an unfinished encoder or as a
// finished command buffer: the mapping fails, and the buffer can be mapped again at once.
TEST_F(Mapping, DroppedEncoderFailsItsPendingMap) {
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished ? "finished command buffer" : "open encoder");
        auto buffer = readback();
        std::optional<MapStatus> status;
        {
            auto encoder = copy_into(buffer);
            buffer.map_async(MapMode::Read, 0, 16, [&](MapStatus s) { status = s; });
            if (finished) auto commands = encoder.finish();
        }
        EXPECT_FALSE(status) << "callbacks run from poll only";
        device().poll(PollType::Poll);
        EXPECT_EQ(status, MapStatus::Unsubmitted);

        status.reset();
        buffer.map_async(MapMode::Read, 0, 16, [&](MapStatus s) { status = s; });
        device().poll(PollType::Wait);
        ASSERT_EQ(status, MapStatus::Success);
        EXPECT_EQ(read(buffer), (std::vector<std::uint32_t>{0, 0, 0, 0}));
        buffer.unmap();
    }
}

// A submit that would write a buffer the host holds, or one waiting for a mapping that does
// not wait for this submit, is refused whole: the error names both, nothing runs, queue writes
// stay pending, and the renderer goes on once the buffer is unmapped.
TEST_F(Mapping, SubmitWritingAMappedBufferIsRefused) {
    enum class State { Mapped, PendingOnEarlierWork, PendingOnAnotherEncoder };
    for (const State state :
         {State::Mapped, State::PendingOnEarlierWork, State::PendingOnAnotherEncoder}) {
        SCOPED_TRACE(static_cast<int>(state));
        auto buffer = readback("Quorvel held readback");
        std::optional<CommandEncoder> awaited;
        if (state == State::PendingOnAnotherEncoder) awaited.emplace(copy_into(buffer));
        std::optional<MapStatus> status;
        buffer.map_async(MapMode::Read, 0, 16, [&](MapStatus s) { status = s; });
        if (state == State::Mapped) {
            device().poll(PollType::Wait);
            ASSERT_EQ(status, MapStatus::Success);
        }

        auto other = must(device().create_buffer({.label = "Quorvel other target",
                                                  .size = 16,
                                                  .usage = BufferUsage::MapRead |
                                                           BufferUsage::CopyDst}));
        queue().write_buffer(other, 0, bytes_of(values));
        auto intruder = copy_into(buffer, "Quorvel intruding copy");
        const auto refused = queue().submit(intruder.finish());
        ASSERT_FALSE(refused);
        const auto* failure = refused.error().get_if<BufferMapped>();
        ASSERT_NE(failure, nullptr) << refused.error().message();
        EXPECT_EQ(failure->commands, "Quorvel intruding copy");
        EXPECT_EQ(failure->buffer, "Quorvel held readback");

        if (awaited) must(queue().submit(awaited->finish()));
        device().poll(PollType::Wait);
        ASSERT_EQ(status, MapStatus::Success) << "the mapping is untouched by the refusal";
        EXPECT_EQ(read(buffer), (state == State::PendingOnAnotherEncoder
                                     ? values
                                     : std::vector<std::uint32_t>{0, 0, 0, 0}));
        buffer.unmap();

        // The queue write went with the next submit; the buffer takes copies again.
        auto again = copy_into(buffer);
        must(queue().submit(again.finish()));
        std::optional<MapStatus> other_status;
        status.reset();
        other.map_async(MapMode::Read, 0, 16, [&](MapStatus s) { other_status = s; });
        buffer.map_async(MapMode::Read, 0, 16, [&](MapStatus s) { status = s; });
        device().poll(PollType::Wait);
        ASSERT_EQ(other_status, MapStatus::Success);
        EXPECT_EQ(read(other), values);
        ASSERT_EQ(status, MapStatus::Success);
        EXPECT_EQ(read(buffer), values);
    }
}

// Each request is its own: one unmapped before it completed ends aborted even when the buffer
// is mapped again before the next poll.
TEST_F(Mapping, UnmapAbortsOnlyTheRequestBeforeIt) {
    auto buffer = readback();
    std::optional<MapStatus> first, second;
    buffer.map_async(MapMode::Read, 0, 16, [&](MapStatus s) { first = s; });
    buffer.unmap();
    buffer.map_async(MapMode::Read, 0, 8, [&](MapStatus s) { second = s; });
    device().poll(PollType::Wait);
    EXPECT_EQ(first, MapStatus::Aborted);
    EXPECT_EQ(second, MapStatus::Success);
    EXPECT_EQ(buffer.mapped_range().size(), 8u);
}

TEST_F(Mapping, QueueWriteIntoAMappedBufferIsMisuse) {
    m_expect_messages = true;
    auto buffer = readback("Quorvel mapped readback");
    buffer.map_async(MapMode::Read, 0, 16, {});
    queue().write_buffer(buffer, 0, bytes_of(values));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("Quorvel mapped readback"), std::string::npos) << m_messages[0];
    device().poll(PollType::Wait);
    EXPECT_EQ(read(buffer), (std::vector<std::uint32_t>{0, 0, 0, 0})) << "the write was dropped";
}

}  // namespace
}  // namespace quorvel::gpu::testing
