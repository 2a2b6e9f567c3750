#include "audio/playback/sdl_output.h"

#include <span>
#include <string>

#include <SDL.h>
#include <fmt/format.h>

#include "base/log.h"

namespace quorvel::audio {

namespace {

// One SDL audio device and a counted reference to SDL's audio subsystem, both released with it.
class SdlAudioOutput final : public AudioOutput {
public:
    SdlAudioOutput() = default;
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;
    ~SdlAudioOutput() override {
        // Closing waits for a callback in progress, so the mixer is not used past this.
        if (m_device != 0) SDL_CloseAudioDevice(m_device);
        if (m_subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    [[nodiscard]] std::uint32_t sample_rate() const override { return m_sample_rate; }

    void start(Mixer& mixer) override {
        // The device opened paused; unpausing takes the device lock the callback runs under, so
        // the callback sees the mixer.
        m_mixer = &mixer;
        SDL_PauseAudioDevice(m_device, 0);
    }

    std::expected<void, Error> open(const SdlOutputOptions& options) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return std::unexpected(
                Error{Playback{fmt::format("could not start SDL audio: {}", SDL_GetError())}});
        m_subsystem = true;
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(options.sample_rate);
        wanted.format = AUDIO_F32SYS;
        wanted.channels = 2;
        wanted.samples = options.buffer_frames;
        wanted.callback = &SdlAudioOutput::fill;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        // SDL converts from float stereo to whatever the device plays; only the rate and the
        // buffer size follow the device, and the mixer takes the rate it gets.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE |
                                           SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (m_device == 0)
            return std::unexpected(Error{
                Playback{fmt::format("could not open the audio device: {}", SDL_GetError())}});
        m_sample_rate = obtained.freq > 0 ? static_cast<std::uint32_t>(obtained.freq) : 0;
        if (m_sample_rate == 0)
            return std::unexpected(Error{Playback{"the audio device reports no sample rate"}});
        const char* driver = SDL_GetCurrentAudioDriver();
        base::logger("quorvel_playback::sdl_output")
            ->info("audio output opened: driver {}, {} Hz, {} frames a buffer",
                   driver ? driver : "?", m_sample_rate, obtained.samples);
        return {};
    }

private:
    // SDL's audio thread: the whole buffer comes from the mixer.
    static void SDLCALL fill(void* user, Uint8* stream, int length) {
        auto* self = static_cast<SdlAudioOutput*>(user);
        const std::span<float> frames{reinterpret_cast<float*>(stream),
                                      static_cast<std::size_t>(length) / sizeof(float)};
        if (self->m_mixer)
            self->m_mixer->render(frames);
        else
            SDL_memset(stream, 0, static_cast<std::size_t>(length));
    }

    SDL_AudioDeviceID m_device = 0;
    bool m_subsystem = false;
    std::uint32_t m_sample_rate = 0;
    Mixer* m_mixer = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<AudioOutput>, Error> open_sdl_output(
    const SdlOutputOptions& options) {
    auto output = std::make_unique<SdlAudioOutput>();
    if (auto opened = output->open(options); !opened) return std::unexpected(opened.error());
    return output;
}

}  // namespace quorvel::audio
