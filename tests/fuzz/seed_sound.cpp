// Seeds of sound clips: Sound and Music exports of each layout and bare sound files.

#include "fuzz/seed_corpus.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "support/mpeg_encoder.h"
#include "support/package_writer.h"
#include "support/sound_writer.h"

namespace quorvel::fuzz {

using support::PackageWriter;
using support::SoundWriter;
using support::mpeg_tone;
using support::sine_samples;
using support::wave_bytes;

void add_sound_seeds(Corpus& corpus) {
    // One mono wave of 64 samples at 22050 Hz serves the packages and both the decoder and
    // duration targets.
    const auto wave = wave_bytes({.samples = sine_samples(64, 1, 22050, 440)});
    const auto mpeg = mpeg_tone(22050, 1, 1200);
    struct Layout {
        const char* class_name;
        std::uint16_t version;
    };
    // Three Sound and two Music layouts; each package holds a plain wave clip named Tone and an
    // MP3 clip named Song.
    for (const auto& [class_name, version] :
         {Layout{"Sound", 62}, Layout{"Sound", 69}, Layout{"Sound", 70}, Layout{"Music", 61},
          Layout{"Music", 69}}) {
        PackageWriter w{version};
        SoundWriter{w, class_name}.data(wave).add("Tone");
        SoundWriter body{w, class_name};
        body.format("MP3").data(mpeg);
        // Of the listed layouts, only Sound at 70 takes the trailing field.
        if (std::string_view{class_name} == "Sound" && version >= 70) body.trailing(1);
        body.add("Song");
        corpus.add_package("audio_clip",
                           std::string{class_name} + "_v" + std::to_string(version), w.bytes());
    }
    corpus.add("audio_decoder", "wave16_mono", wave);
    // Stereo, 8-bit and 11025 Hz, against the first clip's mono 16-bit at 22050 Hz.
    corpus.add("audio_decoder", "wave8_stereo",
               wave_bytes({.channels = 2, .sample_rate = 11025, .bits = 8,
                           .samples = sine_samples(32, 2, 11025, 440)}));
    // The header declares 4000 data bytes for a clip of only 16 samples.
    corpus.add("audio_decoder", "wave_short_data",
               wave_bytes({.samples = sine_samples(16, 1, 8000, 440), .data_size = 4000}));
    // The MP3 seeds are added only when the encoder returned bytes.
    if (!mpeg.empty()) corpus.add("audio_decoder", "mpeg_mono", mpeg);
    corpus.add("sound_duration", "wave16_mono", wave);
    if (!mpeg.empty()) corpus.add("sound_duration", "mpeg_mono", mpeg);
}

}  // namespace quorvel::fuzz
