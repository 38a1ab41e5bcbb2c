#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/bytes/byte_order.h"
#include "platform/testing/testing.h"
#include "services/include/hlvacc/hlvacc.h"
#include "services/src/sound_memory.h"
#include "services/src/tunes.h"

namespace vexa::hlvacc {
namespace {

// The tunes are RIFF WAVE files of Microsoft ADPCM, 4-bit mono, that decode to sound.
TEST(Tunes, MicrosoftAdpcmMonoOfTheGivenRatesAndLengths) {
    struct Expected {
        int id;
        uint32_t rate;
        double seconds;
    } expected[] = {{1012, 11025, 1.5}, {1014, 22050, 2.0}};
    ASSERT_EQ(waveResources().size(), 2u);
    for (const auto& e : expected) {
        const WaveResource* r = nullptr;
        for (const auto& candidate : waveResources()) {
            if (candidate.id == e.id) r = &candidate;
        }
        ASSERT_TRUE(r) << e.id;
        ASSERT_GT(r->size, 44u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data), 4), "RIFF");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data) + 8, 8), "WAVEfmt ");
        EXPECT_EQ(bytes::le16(r->data + 20), 2) << "format tag";
        EXPECT_EQ(bytes::le16(r->data + 22), 1) << "channels";
        EXPECT_EQ(bytes::le32(r->data + 24), e.rate);
        EXPECT_EQ(bytes::le16(r->data + 34), 4) << "bits";

        SoundMemory memory{{r->data, r->data + r->size}};
        SF_VIRTUAL_IO io = SoundMemory::io();
        SF_INFO info{};
        SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
        ASSERT_TRUE(file);
        std::vector<short> samples(size_t(info.frames));
        EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
        sf_close(file);
        EXPECT_NEAR(double(info.frames) / e.rate, e.seconds, 0.1) << e.id;
        short peak = 0;
        for (short s : samples) peak = std::max<short>(peak, short(std::abs(s)));
        EXPECT_GT(peak, 3000) << e.id;
    }
}

TEST(SoundATune, PlaysStopsAndRefusesUnknownTunes) {
    EXPECT_EQ(SoundATune(1012), 1);
    EXPECT_EQ(SoundATune(0), 1);
    EXPECT_EQ(SoundATune(0x10000 | 1014), 1);  // the low 16 bits name the tune
    EXPECT_EQ(SoundATune(0), 1);
    EXPECT_EQ(SoundATune(1013), 0);  // no default sound
    EXPECT_EQ(SoundATune(-1), 0);
    EXPECT_EQ(SoundATune(0), 1);
}

TEST(SoundATune, WithoutADeviceBeeps) {
    setenv("VEXA_AUDIO_DEVICE", "no_such_vexa_device", 1);
    EXPECT_EQ(SoundATune(1012), 1);
    setenv("VEXA_AUDIO_DEVICE", "null", 1);
}

// ALSA's file plugin writing into a pipe that is not read keeps a tune playing: another tune
// neither stops it nor starts, until the pipe is read and the first tune is stopped.
TEST(SoundATune, DoesNotStopATunePlaying) {
    testing::TempRoot root;
    std::string fifo = (root.path() / "tune.pcm").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETFL, 0);
    setenv("VEXA_AUDIO_DEVICE", ("file:FILE=" + fifo + ",FORMAT=raw").c_str(), 1);
    EXPECT_EQ(SoundATune(1014), 1);  // 2 s at 22050 Hz: more than a pipe holds
    EXPECT_EQ(SoundATune(1012), 0);
    std::thread drain([reader] {
        char block[4096];
        while (::read(reader, block, sizeof block) > 0) {
        }
    });
    EXPECT_EQ(SoundATune(0), 1);
    drain.join();
    ::close(reader);
    setenv("VEXA_AUDIO_DEVICE", "null", 1);
    EXPECT_EQ(SoundATune(1012), 1);
    EXPECT_EQ(SoundATune(0), 1);
}

}  // namespace
}  // namespace vexa::hlvacc
