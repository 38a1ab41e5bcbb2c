/*
 * Tests the kit end to end: tones made with sox (and lame for MP3) are read by AudioFile, played
 * through WaveOut into a raw capture file and compared with mpg123's own decoding; the equalizer,
 * spectrum, scope, reader, output state bits and helper conversions are also checked alone. The
 * Kit fixture makes sure a Qt application exists and gives each test a temporary folder; tests
 * that pick a device through VEXA_AUDIO_DEVICE set it back to null at the end.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/process/process.h"
#include "platform/testing/qt_application.h"
#include "platform/testing/testing.h"
#include "player/playback/kit/analysers.h"
#include "player/playback/kit/audio_file.h"
#include "player/playback/kit/eq.h"
#include "player/playback/kit/helper.h"
#include "player/playback/kit/wave_out.h"

namespace lumetra::kit {
namespace {

namespace fs = std::filesystem;

// The equalizer's band edges of the player.
constexpr double kEdges[12] = {0, 31.5, 63, 125, 190, 250, 500, 1000, 2200, 4500, 9000, 18000};

void makeTone(const fs::path& path, const std::vector<std::string>& format, const char* seconds,
              const char* frequency) {
    std::vector<std::string> argv = {"sox", "-n"};
    argv.insert(argv.end(), format.begin(), format.end());
    // Amplitude 0.5 keeps the tone at half full scale.
    argv.insert(argv.end(), {path.string(), "synth", seconds, "sine", frequency, "vol", "0.5"});
    ASSERT_EQ(vexa::process::run(argv).exitCode, 0);
}

std::vector<int16_t> readRaw(const fs::path& path) {
    const std::string bytes = vexa::testing::readFile(path);
    // Raw files hold native-order 16-bit samples; an odd trailing byte is dropped by the halving.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class Kit : public ::testing::Test {
  protected:
    void SetUp() override { vexa::testing::qtApplication(); }
    fs::path file(const char* name) const { return root_.path() / name; }

    // Plays the file to its end through the output, captured by ALSA's file plugin.
    std::vector<int16_t> playCaptured(const fs::path& source, int32_t volume, EQ* eq) {
        const fs::path capture = file("capture.raw");
        // ALSA's file plugin writes everything played to capture.raw; the device goes back to null
        // before reading so later outputs write nowhere.
        setenv("VEXA_AUDIO_DEVICE", ("file:'" + capture.string() + "',raw").c_str(), 1);
        AudioFile reader;
        EXPECT_FALSE(reader.setFileName(source.string()));
        reader.setVolume(volume);
        WaveOut out;
        out.connectSource(&reader);
        out.connectEqualizer(eq);
        QSignalSpy stopped(&out, &WaveOut::stopped);
        EXPECT_TRUE(out.open());
        EXPECT_FALSE(out.start());
        EXPECT_TRUE(stopped.wait(30000));
        out.close();
        setenv("VEXA_AUDIO_DEVICE", "null", 1);
        return readRaw(capture);
    }

    vexa::testing::TempRoot root_;
};

TEST_F(Kit, FlatOutputEqualsTheReferenceDecoderScaledByTheVolume) {
    const fs::path wav = file("tone.wav");
    const fs::path mp3 = file("tone.mp3");
    makeTone(wav, {"-r", "44100", "-c", "2", "-b", "16"}, "1.5", "440");
    ASSERT_EQ(
        vexa::process::run({"lame", "--quiet", "-b", "128", wav.string(), mp3.string()}).exitCode,
        0);
    const fs::path reference = file("reference.raw");
    vexa::process::Options toFile;
    toFile.out = vexa::process::Output::kFile;
    toFile.outFile = reference.string();
    // mpg123 -s writes raw decoded samples to standard output, which is sent to the reference
    // file.
    ASSERT_EQ(vexa::process::run({"mpg123", "-q", "-s", mp3.string()}, toFile).exitCode, 0);
    const std::vector<int16_t> expected = readRaw(reference);
    // More than 44100 samples, half a second of stereo, shows the decode produced real content.
    ASSERT_GT(expected.size(), 44100u);

    EQ flat;
    for (int b = 0; b < 11; ++b) flat.addBand(kEdges[b], kEdges[b + 1], 0);
    flat.apply();
    // With every band at 0 dB no filter is built, so at full volume the capture must match mpg123
    // sample for sample.
    EXPECT_EQ(playCaptured(mp3, kFullFileVolume, &flat), expected);

    const std::vector<int16_t> quiet = playCaptured(mp3, 8231, &flat);
    ASSERT_EQ(quiet.size(), expected.size());
    // 8231 is about 12 dB below 32768; every 97th sample is checked to within one rounding step.
    for (size_t i = 0; i < quiet.size(); i += 97) {
        ASSERT_NEAR(quiet[i], expected[i] * 8231.0 / 32768.0, 1.0) << i;
    }
}

// The level in dB of a steady tone after the equalizer, against the tone itself.
double gainAt(EQ& eq, double frequency) {
    constexpr uint32_t kRate = 44100;
    // Mono, so 88200 samples of amplitude 0.25.
    std::vector<float> tone(kRate * 2);  // mono, two seconds
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.25 * std::sin(2 * M_PI * frequency * i / kRate));
    // Clearing filter memory keeps the previous measurement from leaking into this one.
    eq.reset();
    eq.process(tone.data(), tone.size(), 1, kRate);
    double peak = 0;
    // Only the second half is searched for the peak, after the filter has settled.
    for (size_t i = kRate; i < tone.size(); ++i) peak = std::max(peak, double(std::fabs(tone[i])));
    return 20 * std::log10(peak / 0.25);
}

TEST(Equalizer, ABandRaisesItsCentreAndLeavesBandsTwoAwayAlone) {
    for (int band = 0; band < 11; ++band) {
        EQ eq;
        for (int b = 0; b < 11; ++b) eq.addBand(kEdges[b], kEdges[b + 1], 0);
        eq.apply();
        eq.setGain(size_t(band), 12);
        const auto centre = [](int b) {
            // Follows the design's centre rule, including band 0's low edge of half its top.
            const double low = b == 0 ? kEdges[1] / 2 : kEdges[b];
            return std::sqrt(low * kEdges[b + 1]);
        };
        EXPECT_NEAR(gainAt(eq, centre(band)), 12.0, 1.0) << band;
        for (int other : {band - 2, band + 2}) {
            if (other < 0 || other > 10) continue;
            EXPECT_NEAR(gainAt(eq, centre(other)), 0.0, 1.0) << band << " at " << other;
        }
    }
}

TEST(Equalizer, BandsKeepEdgesAndIgnoreUnknownIndexes) {
    EQ eq;
    eq.addBand(250, 500, 3);
    // Index 5 does not exist in a one-band list, so the gain is ignored.
    eq.setGain(5, 9);
    EXPECT_EQ(eq.bandCount(), 1u);
    EXPECT_EQ(eq.band(0).gain, 3);
    EXPECT_DOUBLE_EQ(eq.band(0).high, 500);
    EXPECT_FALSE(eq.flat());
    eq.release();
    EXPECT_EQ(eq.bandCount(), 0u);
    // An empty band list counts as flat.
    EXPECT_TRUE(eq.flat());
}

TEST_F(Kit, AToneSpectrumPeaksInItsBin) {
    for (size_t bin : {5u, 20u, 100u, 230u}) {
        Spectrum spectrum;
        // The tone sits exactly on a bin: bin 20 is 20 × 44100 / 512 ≈ 1722.7 Hz.
        const double frequency = double(bin) * 44100 / Spectrum::kLength;
        std::vector<float> tone(4096 * 2);
        for (size_t i = 0; i < 4096; ++i) {
            tone[2 * i] = tone[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * frequency * i / 44100));
        }
        spectrum.feed(tone.data(), 4096, 2, 44100);
        EXPECT_EQ(spectrum.peakBin(), bin);
        EXPECT_NEAR(spectrum.magnitudes()[bin], -6.0, 1.0);  // half of full scale
        spectrum.reset();
        EXPECT_LT(spectrum.magnitudes()[bin], -60);
    }
}

TEST_F(Kit, DisabledDisplaysIgnoreTheSound) {
    Scope scope;
    // 1024 values are 512 stereo frames of a constant 0.5.
    const std::vector<float> loud(1024, 0.5f);
    scope.feed(loud.data(), 512, 2, 44100);
    EXPECT_FLOAT_EQ(scope.trace().back(), 0.5f);
    scope.setEnabledDisplay(false);
    // Disabling clears the trace at once, and sound fed while disabled is ignored.
    EXPECT_FLOAT_EQ(scope.trace().back(), 0.0f);
    scope.feed(loud.data(), 512, 2, 44100);
    EXPECT_FLOAT_EQ(scope.trace().back(), 0.0f);
}

TEST_F(Kit, ReaderDescribesFilesAndRefusesWhatItCannotPlay) {
    const fs::path wav = file("mono.wav");
    makeTone(wav, {"-r", "22050", "-c", "1", "-b", "8"}, "2", "440");
    std::ofstream(file("text.wav")) << "not a sound";
    AudioFile reader;
    EXPECT_EQ(reader.setFileName(file("missing.mp3").string()).number, kFileNotFound);
    EXPECT_EQ(reader.setFileName(file("text.wav").string()).number, kCannotPlay);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.playLength(), 0);

    ASSERT_FALSE(reader.setFileName(wav.string()));
    const AudioFormat format = reader.format();
    EXPECT_EQ(format.sampleRate, 22050u);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.bitsPerSample, 8);
    EXPECT_EQ(format.formatTag, 1);
    EXPECT_EQ(reader.duration(), 2000);
    EXPECT_FALSE(reader.setPosition(1500));
    // 1500 ms at 22050 Hz is frame 33075, mapping back to 1500 ms exactly; the remaining 44100 −
    // 33075 = 11025 frames are all one read returns.
    EXPECT_EQ(reader.position(), 1500);
    // 2500 ms is frame 55125, past the 44100-frame end.
    EXPECT_EQ(reader.setPosition(2500).number, kCannotPlay);
    int16_t samples[22050];
    EXPECT_EQ(reader.read(samples, 22050), 11025);
    EXPECT_EQ(reader.read(samples, 22050), 0);
}

TEST_F(Kit, OutputStateBitsAndTheStoppedEvent) {
    const fs::path wav = file("long.wav");
    // A 30-second tone keeps playback running while the states are checked.
    makeTone(wav, {"-r", "44100", "-c", "2", "-b", "16"}, "30", "440");
    AudioFile reader;
    ASSERT_FALSE(reader.setFileName(wav.string()));
    WaveOut out;
    out.setBuffers(2048, 10);
    out.connectSource(&reader);
    QSignalSpy stopped(&out, &WaveOut::stopped);
    EXPECT_EQ(out.state(), WaveOut::kClosed);
    ASSERT_TRUE(out.open());
    EXPECT_EQ(out.state(), WaveOut::kOpen);
    ASSERT_FALSE(out.start());
    EXPECT_EQ(out.state(), WaveOut::kOpen | WaveOut::kPlaying);
    out.pause();
    EXPECT_EQ(out.state(), WaveOut::kOpen | WaveOut::kPlaying | WaveOut::kPaused);
    out.restart();
    EXPECT_EQ(out.state(), WaveOut::kOpen | WaveOut::kPlaying);
    out.stop();
    EXPECT_EQ(out.state(), WaveOut::kOpen);
    EXPECT_TRUE(stopped.wait(1000));
    out.close();
    EXPECT_EQ(out.state(), WaveOut::kClosed);
    // An unknown device makes open() fail and leaves the state closed.
    setenv("VEXA_AUDIO_DEVICE", "no-such-device", 1);
    EXPECT_FALSE(out.open());
    EXPECT_EQ(out.state(), WaveOut::kClosed);
    setenv("VEXA_AUDIO_DEVICE", "null", 1);
}

TEST(Helper, TimeTextsNamesAndDecibels) {
    EXPECT_EQ(timeText(125400), "2:05.4");
    EXPECT_EQ(timeText(0), "0:00.0");
    EXPECT_EQ(timeText(3600000), "60:00.0");
    EXPECT_EQ(fileName("C:\\Music\\song.mp3"), "song.mp3");
    EXPECT_EQ(fileName("/tmp/a.wav"), "a.wav");
    // 12 dB above 8231 is full scale 32768; 6 dB above 32846 is about 65535.
    EXPECT_NEAR(volumeFor(12, 8231), 32768, 1);
    EXPECT_NEAR(volumeFor(6, 32846), 65535, 30);
    EXPECT_NEAR(decibels(32768, 8231), 12.0, 0.01);
    EXPECT_TRUE(std::isinf(decibels(0, 8231)));
}

}  // namespace
}  // namespace lumetra::kit
