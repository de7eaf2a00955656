// What a player must always be able to read on the board, checked on the real scene content drawn
// offscreen: numbers, texts, hidden buttons and the cause of a game over.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "level/level_design.h"
#include "render/offscreen.h"
#include "render/text_wrap.h"
#include "scene/looks.h"
#include "support/game_fixture.h"

namespace mv {
namespace {

using testing::GameFixture;

struct ScreenSize {
    int w, h;
};
constexpr ScreenSize SIZES[] = {{720, 1280}, {1080, 1920}, {1080, 2400}};

// A scene of the real content on a screen of the given size.
struct SizedGame {
    MemoryPreferences prefs;
    Scene scene;
    BoardManager* board;
    SizedGame(ScreenSize size, int playTime) {
        prefs.setInt("playTime", playTime - 1);
        prefs.setInt("finishTutorial", playTime > 1 ? 1 : 0);
        scene.preferences = &prefs;
        GameSceneOptions o;
        o.screenWidth = size.w;
        o.screenHeight = size.h;
        board = &buildGameScene(scene, o);
        scene.start();
        scene.camera().screenWidth = size.w;
        scene.camera().screenHeight = size.h;
    }
};

// Image coordinates (y down) of a world point.
Vec2 image(const Scene& s, Vec3 world) {
    const Vec3 p = s.camera().worldToScreenPoint(world);
    return {p.x, static_cast<float>(s.camera().screenHeight) - p.y};
}

struct Rect {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    void add(Vec2 p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
};

// The picture bounds of every box drawn in a subtree.
Rect boxesOnScreen(const Scene& s, const Node& root) {
    Rect r;
    std::vector<const Node*> todo{&root};
    while (!todo.empty()) {
        const Node* n = todo.back();
        todo.pop_back();
        if (!n->activeInHierarchy()) continue;
        for (const auto& c : n->children()) todo.push_back(c.get());
        if (n->render.shape != Shape::Box || !n->render.enabled) continue;
        const Vec3 half = n->render.size * n->lossyScale() * 0.5f;
        for (int i = 0; i < 8; ++i)
            r.add(image(s, n->position() + Vec3(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y,
                                                i & 4 ? half.z : -half.z)));
    }
    return r;
}

bool bright(Rgba8 c) {
    return c.r > 200 && c.g > 200 && c.b > 200;
}

class ReadableBoard : public GameFixture {};

TEST_F(ReadableBoard, AFarRowShootersNumberIsNotCoveredByTheBarrelsInFrontOfIt) {
    startGame();
    clearBoard();
    // Both powers have four barrels, the most a shooter carries.
    ShootingBlock* far = putShooter(7, 0, 3);
    ShootingBlock* near = putShooter(7, 1, 3);
    ASSERT_TRUE(far && near);
    frame();
    const int W = 720, H = 1280;
    auto picture = [&] {
        OffscreenTarget t(W, H);
        t.render(*scene);
        return t.ok() ? t.image().pixels : std::vector<uint32_t>();
    };
    const std::vector<uint32_t> both = picture();
    // The same board without the near shooter's guns: the far number's pixels must not change.
    near->node().find("Container")->find("gun4")->setActive(false);
    const std::vector<uint32_t> bare = picture();
    ASSERT_EQ(both.size(), static_cast<size_t>(W * H));

    Node& label = *far->node().find("Container/NumberText");
    const Vec2 c = image(*scene, label.position());
    const float px = std::abs(image(*scene, label.position() + scene->camera().up() * 0.42f).y - c.y);
    // Every pixel of the number's ink (white) is the same with the guns in front of it.
    int covered = 0, inked = 0;
    for (int y = static_cast<int>(c.y - px * 0.5f); y <= static_cast<int>(c.y + px * 0.5f); ++y)
        for (int x = static_cast<int>(c.x - px * 0.6f); x <= static_cast<int>(c.x + px * 0.6f); ++x) {
            const size_t i = static_cast<size_t>(y) * W + static_cast<size_t>(x);
            if ((bare[i] & 0xFFFFFF) != 0xFFFFFF) continue;
            ++inked;
            if (both[i] != bare[i]) ++covered;
        }
    EXPECT_EQ(covered, 0);
    EXPECT_GT(inked, 20);  // "128" is drawn there in white
}

TEST(ReadableTexts, TutorialTextsStayInsideTheirPanelOnEveryScreen) {
    const char* texts[] = {"You could swap 2 different Shooters to get a better position",
                           "More Shooter you have, stronger defense you will get",
                           "You are doing great!\nshoot and collect more energy",
                           "Excellent!\n Now defend against a stronger Enemy"};
    for (const ScreenSize size : SIZES) {
        SizedGame g(size, 1);
        UIManager& ui = *g.board->ui;
        ui.showTutorialBoard(false);
        Node& panel = *g.scene.find("Board")->find("Hud/TutorialBoard/Panel");
        const Rect p = boxesOnScreen(g.scene, panel);
        for (const char* text : texts) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " " + text);
            ui.showTutorialText(text);
            OffscreenTarget t(size.w, size.h);
            t.render(g.scene);
            int inside = 0, outside = 0;
            const float margin = (p.x1 - p.x0) * 0.02f;
            for (int y = static_cast<int>(p.y0); y < static_cast<int>(p.y1); ++y)
                for (int x = 0; x < size.w; ++x) {
                    if (!bright(t.pixel(x, y))) continue;
                    const bool inner = x > p.x0 + margin && x < p.x1 - margin;
                    ++(inner ? inside : outside);
                }
            EXPECT_GT(inside, 100);
            EXPECT_EQ(outside, 0);  // nothing of the text reaches the panel's edge or beyond
        }
    }
}

TEST(ReadableButtons, HiddenBoostersAreBelowTheScreensBottomEdgeOnEveryScreen) {
    for (const ScreenSize size : SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        SizedGame g(size, 1);  // the tutorial: every booster is hidden
        UIManager& ui = *g.board->ui;
        for (Node* b : {ui.buttonBomb.get(), ui.buttonInstantShooter.get(), ui.buttonStar.get()}) {
            ASSERT_NE(b, nullptr);
            EXPECT_GT(boxesOnScreen(g.scene, *b).y0, static_cast<float>(size.h)) << b->name;
            ui.showButtonBomb();
            ui.showButtonInstantShooter();
            ui.showButtonStar();
            EXPECT_LT(boxesOnScreen(g.scene, *b).y1, static_cast<float>(size.h)) << b->name;
            ui.hideButtonBomb();
            ui.hideButtonInstantShooter();
            ui.hideButtonStar();
            EXPECT_GT(boxesOnScreen(g.scene, *b).y0, static_cast<float>(size.h)) << b->name;
            EXPECT_LE(b->position().y, UIManager::BUTTON_HIDDEN_Y);
        }
    }
}

TEST(ReadableTexts, TheMustPlaceNoticeLeavesTheWaitingShooterInView) {
    for (const ScreenSize size : SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        SizedGame g(size, 2);
        g.board->addPreShooter(3);
        Node* waiting = g.board->preShooter.get();
        ASSERT_NE(waiting, nullptr);
        UIManager& ui = *g.board->ui;
        ui.showMustUsePre();
        Node& notice = *ui.notiMustUse;
        const Vec2 c = image(g.scene, notice.position());
        const float half =
            std::abs(image(g.scene, notice.position() + g.scene.camera().up() * notice.render.fontSize).y -
                     c.y) *
            0.5f;
        // The shooter bobs: take its highest point too.
        Rect shooter = boxesOnScreen(g.scene, *waiting);
        waiting->setPosition(waiting->position() + Vec3(0, 0.1f, 0));
        const Rect raised = boxesOnScreen(g.scene, *waiting);
        shooter.add({raised.x0, raised.y0});
        EXPECT_GT(c.y - half, shooter.y1);  // the notice is wholly below the shooter
    }
}

TEST_F(ReadableBoard, TheMergedAwayShooterShowsNoNumberWhileItSlidesIn) {
    startGame();
    clearBoard();
    putShooter(1, 0, 2);
    putShooter(1, 0, 3);
    frame();
    drag(GridPos{0, 2}, GridPos{0, 3});
    for (int i = 0; i < 15; ++i) {
        int labels = 0;
        for (const auto& n : board->node().children()) {
            if (!n->activeInHierarchy() || !n->get<ShootingBlock>()) continue;
            const Node* label = n->find("Container/NumberText");
            if (label && label->render.enabled) ++labels;
        }
        EXPECT_EQ(labels, 1) << "frame " << i;
        frame();
    }
    ASSERT_NE(board->shooterAt(0, 3), nullptr);
    EXPECT_EQ(board->shooterAt(0, 3)->getCount(), 4);
}

TEST_F(ReadableBoard, TheRunnerThatBrokeThroughIsDrawnOverTheShooterAndMarked) {
    startGame();
    clearBoard();
    putShooter(0, 0, 3);
    RunningBlock* r = putRunner(0, 3, 50, 5);
    ASSERT_NE(r, nullptr);
    r->path.clear();  // walks off the ground at the next step
    board->nextStep();
    ASSERT_TRUE(runUntil([&] { return !r->jumping; }, 1.0f));
    frames(0.2f);
    auto* look = r->node().get<RunnerLook>();
    ASSERT_NE(look, nullptr);
    EXPECT_TRUE(look->culprit());
    EXPECT_TRUE(r->node().find("Cube")->render.overlay);
    bool warned = false;
    for (const auto& n : scene->root().children())
        if (n->activeInHierarchy() && n->name.starts_with("JumpEffect") && n->find("Warning")) warned = true;
    EXPECT_TRUE(warned);

    // Reused for a new runner far from that slot, it looks like any other runner again.
    board->removeAndCache(r->node());
    r->node().setPosition(board->mapRunningSlot[5][1]->position());
    r->node().setActive(true);
    frame();
    EXPECT_FALSE(look->culprit());
    EXPECT_FALSE(r->node().find("Cube")->render.overlay);
}

TEST(RunnerColours, FiveFiftyAndFiveHundredAreDifferentHues) {
    auto distance = [](Color a, Color b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    const double values[] = {5, 50, 500, 5000, 50000};
    for (size_t i = 0; i + 1 < std::size(values); ++i)
        EXPECT_GT(distance(runnerColor(values[i]), runnerColor(values[i + 1])), 0.35f) << values[i];
    EXPECT_EQ(runnerColor(0), runnerColor(1));  // below 1 (a runner being removed) nothing odd
}

TEST_F(ReadableBoard, ARunnersColourFollowsItsNumber) {
    startGame();
    clearBoard();
    RunningBlock* r = putRunner(3, 3, 500, 1);
    frame();
    const Node& cube = *r->node().find("Cube");
    EXPECT_EQ(cube.render.color, runnerColor(500));
    r->setCount(5);
    frame();
    EXPECT_EQ(cube.render.color, runnerColor(5));
}

TEST(TextWrap, BreaksAtSpacesToFitTheWidth) {
    // One unit per character.
    auto measure = [](std::string_view s) { return static_cast<float>(s.size()); };
    struct Case {
        const char* text;
        float width;
        const char* lines;
    };
    const Case cases[] = {
        {"short", 10, "short"},
        {"one two three", 7, "one two\nthree"},
        {"one two three", 3, "one\ntwo\nthree"},         // a word as wide as the line fits
        {"a verylongword b", 4, "a\nverylongword\nb"},   // a wider word stands alone
        {"kept\nbreaks here", 6, "kept\nbreaks\nhere"},  // existing breaks stay
        {"Excellent!\n Now defend", 20, "Excellent!\nNow defend"},
        {"", 5, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapText(c.text, c.width, measure), c.lines) << c.text;
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

TEST_F(ReadableBoard, APowerBarFilledPastItsStageStaysInsideItsTrack) {
    startGame();
    ui->onUpgradeProgress(-12, 15);  // twelve keys more than the stage asked for
    Node& top = *board->node().find("Hud/TopBoard");
    const Rect fill = boxesOnScreen(*scene, *top.find("PowerBar"));
    const Rect track = boxesOnScreen(*scene, *top.find("PowerBarBack"));
    EXPECT_GE(fill.x0, track.x0);
    EXPECT_LE(fill.x1, track.x1);
    EXPECT_GT(fill.x1 - fill.x0, 0.9f * (track.x1 - track.x0));  // and it does look full
}

// The pickup-coloured pixels (warm and bright: yellow to gold) in a square round a point of the
// picture, as a mask relative to that point, with their brightness.
struct Silhouette {
    std::vector<bool> mask;
    int minLuma = 255, maxLuma = 0, count = 0, bx0 = 1 << 20, by0 = 1 << 20, bx1 = -1, by1 = -1;
};
Silhouette silhouette(const ArgbImage& img, Vec2 at, int half) {
    Silhouette s;
    const int side = 2 * half + 1;
    s.mask.assign(static_cast<size_t>(side * side), false);
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx) {
            const Rgba8 p = img.at(static_cast<int>(at.x) + dx, static_cast<int>(at.y) + dy);
            if (!(p.r > 110 && p.g > 70 && p.b * 10 < p.r * 7 && p.r >= p.g)) continue;
            s.mask[static_cast<size_t>((dy + half) * side + dx + half)] = true;
            const int luma = (p.r * 3 + p.g * 6 + p.b) / 10;
            s.minLuma = std::min(s.minLuma, luma);
            s.maxLuma = std::max(s.maxLuma, luma);
            ++s.count;
            s.bx0 = std::min(s.bx0, dx), s.by0 = std::min(s.by0, dy);
            s.bx1 = std::max(s.bx1, dx), s.by1 = std::max(s.by1, dy);
        }
    return s;
}

TEST_F(ReadableBoard, KeyAndStarPickupsAreLitTokensOfTheirOwnShapes) {
    startGame();
    clearBoard();
    ASSERT_NE(board->generateBlockTo(3, 1, 0, LevelDesign::VALUE_KEY, false), nullptr);
    ASSERT_NE(board->generateBlockTo(3, 5, 0, LevelDesign::VALUE_STAR, false), nullptr);
    frame();
    const ArgbImage img = renderToImage(*scene, 720, 1280);
    const int half = 40;
    const Silhouette key = silhouette(img, image(*scene, board->runnerAt(3, 1)->node().position()), half);
    const Silhouette star = silhouette(img, image(*scene, board->runnerAt(3, 5)->node().position()), half);
    for (const Silhouette* s : {&key, &star}) {
        ASSERT_GT(s->count, 150);
        // Not a cube: a cube's picture fills most of its bounding box, a star or a key far less.
        const int box = (s->bx1 - s->bx0 + 1) * (s->by1 - s->by0 + 1);
        EXPECT_LT(s->count * 10, box * 7);
        // Lit and shaded like the other pieces: a darker side below a lighter face.
        EXPECT_GT(s->maxLuma - s->minLuma, 60);
    }
    // The two shapes differ: they overlap in well under their union.
    int both = 0, either = 0;
    for (size_t i = 0; i < key.mask.size(); ++i) {
        both += key.mask[i] && star.mask[i];
        either += key.mask[i] || star.mask[i];
    }
    EXPECT_LT(both * 10, either * 6);
    // A key is wider than tall; a star about as tall as wide.
    EXPECT_GT(key.bx1 - key.bx0, (key.by1 - key.by0) * 3 / 2);
    EXPECT_LT(std::abs((star.bx1 - star.bx0) - (star.by1 - star.by0)), (star.by1 - star.by0) / 3);
}

// The renderer keeps the picture of what frames open with alike; frames of real play drawn one after
// another by one renderer must be the very pictures a fresh renderer draws of each.
TEST_F(ReadableBoard, FramesOfPlayDrawnOneAfterAnotherAreThePicturesOfEachFrame) {
    startGame();
    drag(GridPos{-1, -1}, GridPos{0, 3});  // a turn: the volley, hits, runners moving on
    OffscreenTarget target(360, 640);
    size_t reused = 0;
    for (int i = 0; i < 90; ++i) {
        frame();
        target.render(*scene);
        reused += target.sceneRenderer().rasteriser().reusedCommands();
        if (i % 3 != 0) continue;
        const ArgbImage fresh = renderToImage(*scene, 360, 640);
        ASSERT_EQ(target.image().pixels, fresh.pixels) << "frame " << i;
    }
    EXPECT_GT(reused, 0u);
}

}  // namespace
}  // namespace mv
