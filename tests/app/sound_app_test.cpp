// The app with sound: a headless run written to a WAV is as long as the game played and plays the
// same game as a silent run; the settings popup opens from the gear and draws over the game.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/game.h"
#include "app/headless.h"
#include "audio/audio_engine.h"
#include "audio/wav_file.h"
#include "platform/preferences.h"
#include "render/offscreen.h"
#include "ui/settings_popup.h"

namespace mv {
namespace {

nlohmann::json withoutWall(nlohmann::json j) {
    j.erase("wallSeconds");
    return j;
}

TEST(AudioOut, TheWavLastsTheGameAndTheGameIsTheSame) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("audio_out_" + std::to_string(::getpid()) + ".wav"))
            .string();
    AutoplayOptions o;
    // This run clears a level, and its bot watches the advertisement after the win: time held.
    o.seed = 1;
    o.maxTurns = 60;
    o.playTime = 2;
    const auto silent = runAutoplay(o, std::make_shared<MemoryPreferences>());

    std::string error;
    auto writer = audio::WavWriter::open(path, audio::SAMPLE_RATE, &error);
    ASSERT_TRUE(writer) << error;
    audio::WavWriter* wav = writer.get();
    audio::AudioEngine engine(std::move(writer));
    o.sound = &engine;
    const auto heard = runAutoplay(o, std::make_shared<MemoryPreferences>());
    ASSERT_TRUE(wav->finish());

    // Sound changes nothing in the game.
    EXPECT_EQ(withoutWall(silent), withoutWall(heard));
    const auto data = audio::readWav(path);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->sampleRate, audio::SAMPLE_RATE);
    // As long as the run, held time included (heard as silence).
    const double seconds = heard["gameSeconds"].get<double>();
    EXPECT_NEAR(static_cast<double>(data->samples.size()), seconds * audio::SAMPLE_RATE, 1.0);
    int16_t loudest = 0;
    for (int16_t s : data->samples) loudest = std::max<int16_t>(loudest, static_cast<int16_t>(std::abs(s)));
    EXPECT_GT(loudest, 3000);   // something was heard
    EXPECT_LT(loudest, 32767);  // and nothing hit full scale
    std::filesystem::remove(path);
}

int difference(Rgba8 a, Rgba8 b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

TEST(SettingsScreenshot, TheGearOpensThePopupOverADimmedGame) {
    GameOptions go;
    go.playTime = 2;
    Game game(go, std::make_shared<MemoryPreferences>());
    for (int i = 0; i < 30; ++i) game.frame(1.0f / 60.0f, {});
    OffscreenTarget target(720, 1280);
    ASSERT_TRUE(target.ok());
    target.render(game.scene());
    const Rgba8 cornerBefore = target.pixel(20, 1000);

    // A finger taps the gear in the top right corner.
    const Vec2 gear(720 - 36, 1280 - 30);
    InputSnapshot down, up;
    down.touches.push_back(Touch{TouchPhase::Began, gear, 0});
    up.touches.push_back(Touch{TouchPhase::Ended, gear, 0});
    game.frame(1.0f / 60.0f, down);
    game.frame(1.0f / 60.0f, up);
    const auto* settings = game.scene().find("ScreenLayer/Settings")->get<SettingsPopup>();
    ASSERT_TRUE(settings->isOpen());

    target.render(game.scene());
    const std::string png = std::string(MV_BINARY_DIR) + "/settings_popup.png";
    EXPECT_TRUE(target.savePng(png));
    const Rgba8 cornerAfter = target.pixel(20, 1000);
    EXPECT_LT(cornerAfter.r + cornerAfter.g + cornerAfter.b,
              cornerBefore.r + cornerBefore.g + cornerBefore.b);
    // The sound button in the panel's upper half, in its own colour.
    const Rgba8 soundButton = target.pixel(360 - 150, 640 - 235);
    EXPECT_GT(difference(soundButton, cornerAfter), 60);
}

}  // namespace
}  // namespace mv
