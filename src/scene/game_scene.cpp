#include "scene/game_scene.h"

#include <string>

#include "anim/move_component.h"
#include "anim/scale_component.h"
#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/glyphs.h"
#include "save/playback_data.h"
#include "scene/looks.h"
#include "scene/palette.h"
#include "scene/settings_content.h"
#include "scene/simulated_ad_screen.h"
#include "services/ads_manager.h"
#include "services/analytic_manager.h"
#include "ui/effects.h"
#include "ui/juice.h"
#include "ui/minus_text.h"
#include "ui/number_text.h"
#include "ui/popups.h"
#include "ui/screen_layout.h"
#include "ui/ui_button.h"
#include "ui/ui_manager.h"

namespace mv {

void layout::frameBoard(Camera& cam, int screenWidth, int screenHeight) {
    const float W = static_cast<float>(screenWidth);
    const float H = static_cast<float>(screenHeight);
    const Vec3 up = cam.up();
    // The lowest and the highest things drawn: the "need N stars" line under the boosters, and the
    // header's far edge.
    const Vec3 low(0, UIManager::BUTTON_SHOWN_Y, BUTTON_Z - 0.8f);
    const Vec3 high(0, 0.9f, HEADER_Z + 1.4f);
    const float span = glm::dot(high - low, up);
    const float bottom = static_cast<float>(bannerStripHeight(screenWidth, screenHeight)) + 8.0f;
    const float top = std::max(bottom + 1.0f, H - TOP_RESERVE * cam.layoutScale());
    // 8.6 units (the board and a margin) across the width at most.
    const float perUnit = std::max(1e-3f, std::min((top - bottom) / span, W / 8.6f));
    cam.orthographicSize = H / (2.0f * perUnit);
    // The middle of the content goes to the middle of the band.
    const Vec3 mid = (low + high) * 0.5f;
    const float shift = (H * 0.5f - (bottom + top) * 0.5f) / perUnit;
    cam.position = Vec3(0, mid.y, mid.z) + up * shift - cam.forward() * 30.0f;
    // The board's pieces and effects stay below the header panel's near edge.
    cam.screenWidth = screenWidth;
    cam.screenHeight = screenHeight;
    cam.clipTop = cam.worldToScreenPoint(Vec3(0, HEADER_PANEL_Y, HEADER_PANEL_NEAR_Z)).y;
}

namespace {

constexpr float BOOSTER_FACE_WIDTH = 2.3f;  // the booster buttons stand 2.6 apart
constexpr int BOOSTER_PRICE = 200;  // stars for a bomb or an instant shooter, as the board charges

struct Builder {
    Scene& s;
    Node* glyph = nullptr;  // glyph template of every sprite number

    Node& group(Node* parent, const std::string& name, Vec3 pos = {0, 0, 0}) {
        Node& n = s.createNode(name, parent);
        n.setLocalPosition(pos);
        return n;
    }
    Node& box(Node* parent, const std::string& name, Vec3 pos, Vec3 size, Color c) {
        Node& n = group(parent, name, pos);
        n.render.shape = Shape::Box;
        n.render.size = size;
        n.render.color = c;
        return n;
    }
    Node& text(Node* parent, const std::string& name, Vec3 pos, const std::string& t, float fontSize,
               Color c = palette::TEXT, bool screen = false) {
        Node& n = group(parent, name, pos);
        n.render.shape = Shape::Text;
        n.render.text = t;
        n.render.fontSize = fontSize;
        n.render.color = c;
        n.render.screenSpace = screen;
        return n;
    }
    Node& sprite(Node* parent, const std::string& name, Vec3 pos, int id, float height,
                 Color c = palette::TEXT) {
        Node& n = group(parent, name, pos);
        n.render.shape = Shape::Sprite;
        n.render.sprite = glyphs::sprite(id);
        n.render.size = Vec3(height * n.render.sprite.width / n.render.sprite.height, height, 1);
        n.render.color = c;
        return n;
    }
    // A panel or button rectangle in screen pixels (relative to a screen-space parent).
    Node& rect(Node* parent, const std::string& name, Vec2 pos, Vec2 size, Color c, int order) {
        Node& n = group(parent, name, Vec3(pos, 0));
        n.render.shape = Shape::Box;
        n.render.size = Vec3(size, 1);
        n.render.color = c;
        n.render.screenSpace = true;
        n.render.order = order;
        return n;
    }
    UiButton& button(Node* parent, const std::string& name, Vec2 pos, Vec2 size, const std::string& label,
                     Color c, int order, Callback onClick) {
        Node& n = rect(parent, name, pos, size, c, order);
        Node& t = text(&n, "Label", {0, 0, 0}, label, 30, palette::TEXT, true);
        t.render.order = order + 1;
        n.render.piece = true;
        t.render.textShadow = true;
        auto& b = n.add<UiButton>();
        b.halfSize = size * 0.5f;
        b.onClick = std::move(onClick);
        auto& look = n.add<ButtonLook>();
        look.face = &n;
        look.sink = 4;  // pixels
        return b;
    }
    NumberText& number(Node* parent, const std::string& name, Vec3 pos, float maxWidth, float maxHeight,
                       Color c = palette::TEXT) {
        Node& n = group(parent, name, pos);
        n.render.color = c;
        auto& t = n.add<NumberText>();
        t.spr_0 = glyphs::sprite(glyphs::DIGIT_0 + 0);
        t.spr_1 = glyphs::sprite(glyphs::DIGIT_0 + 1);
        t.spr_2 = glyphs::sprite(glyphs::DIGIT_0 + 2);
        t.spr_3 = glyphs::sprite(glyphs::DIGIT_0 + 3);
        t.spr_4 = glyphs::sprite(glyphs::DIGIT_0 + 4);
        t.spr_5 = glyphs::sprite(glyphs::DIGIT_0 + 5);
        t.spr_6 = glyphs::sprite(glyphs::DIGIT_0 + 6);
        t.spr_7 = glyphs::sprite(glyphs::DIGIT_0 + 7);
        t.spr_8 = glyphs::sprite(glyphs::DIGIT_0 + 8);
        t.spr_9 = glyphs::sprite(glyphs::DIGIT_0 + 9);
        t.spr_K = glyphs::sprite(glyphs::LETTER_K);
        t.spr_M = glyphs::sprite(glyphs::LETTER_M);
        t.spr_B = glyphs::sprite(glyphs::LETTER_B);
        t.spr_E = glyphs::sprite(glyphs::LETTER_E);
        t.spr_DOT = glyphs::sprite(glyphs::DOT);
        t.spr_MINUS = glyphs::sprite(glyphs::MINUS);
        t.spr_PLUS = glyphs::sprite(glyphs::PLUS);
        t.textTemplate = glyph;
        t.maxWidth = maxWidth;
        t.maxHeight = maxHeight;
        return t;
    }
};

// A runner or pickup template: the piece's collider child "Cube" and its number.
Node& runnerTemplate(Builder& b, Node* templates, const std::string& name, Color c, float size, float height,
                     Node& minusLabel, bool boss) {
    // The three runner kinds share this one shape and differ in colour, size and crown. The node's
    // origin lies on the ground, so the body is raised by half its height: a runner 0.6 high has
    // its centre at 0.3 and its number at 0.62, just above the top face.
    Node& n = b.group(templates, name);
    n.add<MoveComponent>();
    Node& cube = b.box(&n, "Cube", {0, height * 0.5f, 0}, {size, height, size}, c);
    cube.render.piece = true;
    cube.addCollider({{0, 0, 0}, {size, height, size}, true});
    cube.add<RunningCube>();
    // The number lies on the top face, which the camera sees best and a nearer runner never covers.
    auto& digits = b.number(&n, "NumberText1", {0, height + 0.02f, 0}, size * 0.95f, 0.5f);
    if (boss) {
        // A gold crown on the back of the top: a boss tells itself apart from a plain runner.
        Node& crown = b.group(&n, "Crown", {0, height, size * 0.36f});
        b.box(&crown, "Band", {0, 0.05f, 0}, {size * 0.7f, 0.1f, 0.12f}, palette::STAR).render.piece = true;
        // Three points centred on the band: i = 0, 1, 2 gives -0.28, 0 and +0.28 times the size,
        // so about 0.24 to either side for a boss of size 0.86.
        for (int i = 0; i < 3; ++i)
            b.box(&crown, "Point" + std::to_string(i), {(static_cast<float>(i) - 1) * size * 0.28f, 0.17f, 0},
                  {0.1f, 0.16f, 0.1f}, palette::STAR);
    }
    Node& label = b.text(&n, "NumberText", {0, height + 0.25f, 0}, "", 0.3f);
    label.render.enabled = false;  // the sprite number is what players read
    // The runners share one damage label template, which lives in the screen layer and therefore
    // has to be made before any runner template.
    auto& rb = n.add<RunningBlock>();
    rb.minusTextTemplate = &minusLabel;
    auto& look = n.add<RunnerLook>();
    look.body = &cube;
    look.number = &digits.node();
    look.ramp = !boss;
    return n;
}

// Shared body of the key and star pickups; T is the component that tells them apart. It is added
// last, once the collider, icon and trail it sits beside are in place.
template <class T>
Node& pickupTemplate(Builder& b, Node* templates, const std::string& name, Color c, int icon) {
    Node& n = b.group(templates, name);
    n.add<MoveComponent>();
    // The collider; the piece itself is the icon, a token in the pickup's shape inside a glass case,
    // which is what flies to its counter once the case breaks.
    Node& cube = b.group(&n, "Cube", {0, 0.3f, 0});
    // The collider is centred with the glass case but slightly smaller, 0.7 against 0.78, so the
    // case reaches 0.04 beyond it on each side.
    cube.addCollider({{0, 0, 0}, {0.7f, 0.7f, 0.7f}, true});
    cube.add<RunningCube>();
    b.box(&n, "Glass", {0, 0.3f, 0}, {0.78f, 0.78f, 0.78f}, palette::GLASS);
    Node& mark = b.sprite(&n, "Icon", {0, 0.36f, 0}, icon, 0.72f, c);
    mark.render.piece = true;
    mark.render.overlay = true;
    auto& trail = n.add<Trail>();
    // The trail takes the icon's own colour, a little transparent, so a key and a star leave
    // different streaks.
    trail.color = {c.r, c.g, c.b, 0.8f};
    n.add<T>();
    return n;
}

Node& shooterTemplate(Builder& b, Node* templates, BoardManager* board, Node* mergeBurst) {
    Node& n = b.group(templates, "Shooter");
    n.add<MoveComponent>();
    Node& container = b.group(&n, "Container");
    container.add<SwitchedAnimation>().idle = true;  // the waiting shooter's idle bob
    const Color gun{0.18f, 0.20f, 0.26f, 1};
    Node& g1 = b.group(&container, "gun1");
    b.box(&g1, "Barrel", {0, 0.75f, 0.25f}, {0.14f, 0.14f, 0.5f}, gun);
    Node& g2 = b.group(&container, "gun2");
    b.box(&g2, "BarrelL", {-0.12f, 0.75f, 0.25f}, {0.12f, 0.12f, 0.5f}, gun);
    b.box(&g2, "BarrelR", {0.12f, 0.75f, 0.25f}, {0.12f, 0.12f, 0.5f}, gun);
    Node& g4 = b.group(&container, "gun4");
    for (int i = 0; i < 4; ++i)
        b.box(&g4, "Barrel" + std::to_string(i), {-0.24f + 0.16f * static_cast<float>(i), 0.75f, 0.25f},
              {0.09f, 0.09f, 0.5f}, gun);
    Node& gb = b.group(&container, "gun1big");
    b.box(&gb, "Barrel", {0, 0.78f, 0.28f}, {0.26f, 0.26f, 0.6f}, gun);
    // The number stands over the front of the top face and is painted over everything in the world,
    // so the barrels of the row in front never hide it.
    Node& label = b.text(&container, "NumberText", {0, 0.66f, -0.2f}, "1", 0.42f, palette::TEXT);
    label.render.order = 2;
    label.render.overlay = true;
    label.render.textShadow = true;
    Node& body = b.box(&n, "TouchCube", {0, 0.3f, 0}, {0.78f, 0.6f, 0.78f}, palette::shooterColor(0));
    body.render.piece = true;
    body.addCollider({{0, 0, 0}, {0.9f, 0.8f, 0.9f}, true});

    Node& bullet = b.box(&n, "BulletTemplate", {0, 0, 0}, {0.12f, 0.12f, 0.3f}, palette::BULLET);
    bullet.addCollider({{0, 0, 0}, {0.16f, 0.16f, 0.36f}, true});
    bullet.addBody();
    bullet.add<BulletNumber>();
    bullet.render.clipped = true;
    bullet.setActive(false);
    Node& big = b.box(&n, "BulletBigTemplate", {0, 0, 0}, {0.22f, 0.22f, 0.4f}, palette::BULLET_BIG);
    big.addCollider({{0, 0, 0}, {0.24f, 0.24f, 0.44f}, true});
    big.addBody();
    big.add<BulletNumber>();
    big.render.clipped = true;
    big.setActive(false);

    auto& sb = n.add<ShootingBlock>();
    sb.boardManager = board;
    sb.listFont = {0, 1};
    auto& look = n.add<PowerColor>();
    look.body = &body;
    look.label = &label;
    look.mergeBurst = mergeBurst;
    return n;
}

// Returns the flash switched off. A caller that nests it inside a larger effect must switch it on
// again, so that activating the effect's own node is enough to show it.
Node& flash(Builder& b, Node* templates, const std::string& name, Color c, float size, float duration) {
    Node& n = b.box(templates, name, {0, 0, 0}, {size, size, size}, c);
    n.render.overlay = true;  // a flash of light over whatever stands there
    auto& f = n.add<FlashEffect>();
    f.duration = duration;
    n.setActive(false);
    return n;
}

// The scene's roots: every section below hangs its nodes under one of them.
struct Roots {
    Node* templates = nullptr;    // inactive: the originals every piece and effect is cloned from
    Node* screenLayer = nullptr;  // layout pixels, scaled and pinned to the screen
    ScreenLayout* screenFit = nullptr;
    Node* board = nullptr;        // the board's node, which carries the managers
};

// Camera: orthographic, looking down the board from behind the slots.
void placeCamera(Scene& scene, const GameSceneOptions& options) {
    Camera& cam = scene.camera();
    cam.orthographic = true;
    cam.screenWidth = options.screenWidth;
    cam.screenHeight = options.screenHeight;
    cam.eulerAngles = Vec3(60, 0, 0);
    layout::frameBoard(cam, options.screenWidth, options.screenHeight);
}

Roots makeRoots(Builder& b) {
    Roots r;
    r.templates = &b.group(nullptr, "Templates");
    r.templates->setActive(false);
    r.screenLayer = &b.group(nullptr, "ScreenLayer");
    r.screenLayer->render.screenSpace = true;
    r.screenFit = &r.screenLayer->add<ScreenLayout>();

    Node& glyph = b.sprite(r.templates, "Glyph", {0, 0, 0}, glyphs::DIGIT_0, 1.1f);
    glyph.render.textShadow = true;
    b.glyph = &glyph;

    r.board = &b.group(nullptr, "Board");
    r.board->add<PlaybackData>();
    return r;
}

// The ground tiles, the slots and cells the board reads its layout from, and the board's containers.
void buildGround(Builder& b, const Roots& r) {
    Node& land = b.group(r.board, "LandScape");
    Node& runTile = b.box(r.templates, "RunTile", {0, 0, 0}, {0.94f, 0.12f, 0.94f}, palette::GROUND);
    Node& shootTile = b.box(r.templates, "ShootTile", {0, 0, 0}, {0.94f, 0.12f, 0.94f}, palette::SLOT_GROUND);
    b.group(&land, "RunningGround", {0, -0.08f, layout::GROUND_Z0});
    b.group(&land, "ShootingGround", {0, -0.08f, 0.4f});
    auto& ls = land.add<LandScape>();
    ls.runBlockTemplate = &runTile;
    ls.shootBlockTemplate = &shootTile;

    // The layout the board reads.
    Node& base = b.group(r.board, "Base");
    b.box(&base, "StartSlot", {0, 0, layout::START_SLOT_Z}, {0.9f, 0.1f, 0.9f}, palette::START_SLOT);
    Node& slots = b.group(&base, "ShootingSlots");
    for (int row = 0; row < 2; ++row) {
        Node& rowNode = b.group(&slots, "Row" + std::to_string(row + 1));
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
            b.box(&rowNode, "Slot" + std::to_string(c), {layout::columnX(c), 0, layout::SLOT_Z[row]},
                  {0.9f, 0.05f, 0.9f}, palette::SLOT_GROUND)
                .render.enabled = false;  // the ground tiles show it; painting both costs a busy frame
    }
    Node& ground = b.group(&base, "RunGround");
    for (int row = 0; row < BoardManager::MAX_HEIGHT; ++row) {
        Node& rowNode = b.group(&ground, "Row" + std::to_string(row + 1));
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
            b.box(&rowNode, "Cell" + std::to_string(c), {layout::columnX(c), 0, layout::rowZ(row)},
                  {0.9f, 0.02f, 0.9f}, palette::GROUND)
                .render.enabled = false;  // as the slots: the ground tiles are what is seen
    }
    // Physics' broad phase over the board: one cell per column and row, from behind the start slot to
    // as far as a bullet flies, so that the bullets past the ground do not crowd one border cell.
    b.s.physics().fitBroadPhase({layout::columnX(0) - 0.5f, 0, layout::START_SLOT_Z - 1.0f},
                                {layout::columnX(BoardManager::MAX_WIDTH - 1) + 0.5f, 0,
                                 layout::rowZ(BoardManager::MAX_HEIGHT - 1) + BulletNumber::MAX_DISTANCE},
                                1.0f);
    // The visible start slot (hidden for the marketing pictures).
    Node& startVisual = b.group(r.board, "Template");
    b.box(&startVisual, "StartSlot", {0, -0.02f, layout::START_SLOT_Z}, {0.95f, 0.1f, 0.95f},
          palette::START_SLOT);

    Node& runners = b.group(r.board, "RunningBlockContainer");
    runners.render.clipped = true;  // those waiting above the top row are hidden under the header
    b.group(&runners, "RunningBlockCache");
    b.group(r.board, "LineContainer");
    b.group(r.board, "TutorialContainer");
}

Node& giftTemplate(Builder& b, Node* templates) {
    Node& gift = b.group(templates, "GiftPickup");
    gift.add<MoveComponent>();
    Node& cube = b.group(&gift, "Cube", {0, 0.3f, 0});
    cube.addCollider({{0, 0, 0}, {0.7f, 0.7f, 0.7f}, true});
    cube.add<RunningCube>();
    Node& hopqua = b.group(&gift, "hopqua");
    for (int i = 0; i < 3; ++i) {
        Node& v = b.box(&hopqua, "Color" + std::to_string(i), {0, 0.3f, 0}, {0.6f, 0.6f, 0.6f},
                        palette::GIFT_VARIANTS[i]);
        v.render.piece = true;
        // A wrapped present: two ribbons round the box and a bow on top.
        b.box(&v, "Ribbon", {0, 0.0f, 0}, {0.64f, 0.64f, 0.12f}, {1, 1, 1, 1});
        b.box(&v, "Ribbon2", {0, 0.0f, 0}, {0.12f, 0.64f, 0.64f}, {1, 1, 1, 1});
        b.box(&v, "BowL", {-0.1f, 0.36f, 0}, {0.16f, 0.12f, 0.1f}, {1, 0.95f, 0.6f, 1})
            .setLocalEulerAngles({0, 0, 25});
        b.box(&v, "BowR", {0.1f, 0.36f, 0}, {0.16f, 0.12f, 0.1f}, {1, 0.95f, 0.6f, 1})
            .setLocalEulerAngles({0, 0, -25});
        v.setActive(i == 0);
    }
    gift.add<RunningGift>();
    return gift;
}

struct PieceTemplates {
    Node* minus = nullptr;  // the damage label every runner clones
    Node* plain = nullptr;
    Node* boss = nullptr;
    Node* bigBoss = nullptr;
    Node* key = nullptr;
    Node* star = nullptr;
    Node* gift = nullptr;
    Node* bomb = nullptr;
    Node* line = nullptr;
};

PieceTemplates buildPieceTemplates(Builder& b, const Roots& r) {
    PieceTemplates p;
    // Damage labels live in the screen layer.
    Node& minus = b.text(r.screenLayer, "MinusLabel", {0, 0, 0}, "", 34, {1.0f, 0.85f, 0.3f, 1}, true);
    minus.render.order = 50;
    minus.render.clipped = true;
    minus.add<MinusText>();
    minus.add<ScaleComponent>();
    minus.add<RiseAndFade>();
    minus.render.textShadow = true;
    minus.setActive(false);
    p.minus = &minus;

    // Their names are no prefixes of one another: the runner cache matches by prefix.
    p.plain = &runnerTemplate(b, r.templates, "NormalRunner", palette::RUNNER, 0.78f, 0.6f, minus, false);
    p.boss = &runnerTemplate(b, r.templates, "BossRunner", palette::BOSS, 0.86f, 0.72f, minus, true);
    p.bigBoss =
        &runnerTemplate(b, r.templates, "BigBossRunner", palette::BIG_BOSS, 0.94f, 0.92f, minus, true);
    p.key = &pickupTemplate<RunningKey>(b, r.templates, "KeyPickup", palette::KEY, glyphs::KEY_ICON);
    p.star = &pickupTemplate<RunningStar>(b, r.templates, "StarPickup", palette::STAR, glyphs::STAR_ICON);
    p.gift = &giftTemplate(b, r.templates);

    Node& bomb = b.box(r.templates, "BombShell", {0, 0, 0}, {0.35f, 0.35f, 0.35f}, palette::BOMB);
    bomb.render.piece = true;
    bomb.render.clipped = true;  // it falls from above the header onto its runner
    bomb.addCollider({{0, 0, 0}, {0.4f, 0.4f, 0.4f}, true});
    bomb.addBody();
    bomb.add<BombObject>();
    p.bomb = &bomb;

    Node& line = b.group(r.templates, "BossLine");
    b.box(&line, "Piece", {0.5f, 0.02f, 0}, {1.0f, 0.03f, 0.12f}, palette::BOSS_LINE);
    p.line = &line;
    return p;
}

// A bomb and a boss defeat: a flash, a burst of sparks and a short shake of the picture (a bomb's
// follows the scene's shake switch).
Node& bigBurst(Builder& b, Node* templates, const std::string& name, Color c, float size, float duration,
               int sparks, float shake, bool honourSwitch) {
    Node& n = b.group(templates, name);
    flash(b, &n, "Flash", c, size, duration).setActive(true);
    auto& burst = n.add<ParticleBurst>();
    burst.count = sparks;
    burst.speed = 4.5f;
    burst.life = std::max(duration, 0.6f);
    burst.size = 0.16f;
    burst.gravity = 7;
    burst.colors = {c, {1, 1, 1, 1}, palette::STAR};
    auto& sh = n.add<CameraShake>();
    sh.amplitude = shake;
    sh.honourSwitch = honourSwitch;
    n.setActive(false);
    return n;
}

// A merge: a white flash and a flat ring of sparks round the new shooter.
Node& mergeBurst(Builder& b, Node* templates) {
    Node& mergeFx = b.group(templates, "MergeBurst");
    flash(b, &mergeFx, "Flash", {1, 1, 1, 0.7f}, 0.95f, 0.25f).setActive(true);
    auto& ring = mergeFx.add<ParticleBurst>();
    ring.ring = true;
    ring.count = 14;
    ring.speed = 3.4f;
    ring.life = 0.45f;
    ring.size = 0.11f;
    ring.gravity = 0;
    mergeFx.setActive(false);
    return mergeFx;
}

// Level cleared and a new power stage: confetti over the board.
Node& confettiBurst(Builder& b, Node* templates) {
    Node& confetti = b.group(templates, "Confetti");
    auto& c = confetti.add<ParticleBurst>();
    c.count = 64;
    c.speed = 7.0f;
    c.life = 1.6f;
    c.size = 0.17f;
    c.gravity = 5.0f;
    c.colors = {palette::STAR,
                palette::GIFT_VARIANTS[0],
                palette::GIFT_VARIANTS[1],
                palette::GIFT_VARIANTS[2],
                palette::BAR_FILL,
                {1, 1, 1, 1}};
    confetti.setActive(false);
    return confetti;
}

// Where a runner broke through: a red flash, then a red frame round the slot and a warning sign over it
// while the game-over popup opens.
Node& jumpEffect(Builder& b, Node* templates) {
    Node& jumpFx = b.group(templates, "JumpEffect");
    Node& burst = flash(b, &jumpFx, "Flash", {1, 0.3f, 0.2f, 0.8f}, 1.0f, 0.6f);
    burst.setActive(true);
    const Color red = palette::ALERT;
    b.box(&jumpFx, "FrameN", {0, 0.02f, 0.5f}, {1.0f, 0.04f, 0.1f}, red);
    b.box(&jumpFx, "FrameS", {0, 0.02f, -0.5f}, {1.0f, 0.04f, 0.1f}, red);
    b.box(&jumpFx, "FrameW", {-0.5f, 0.02f, 0}, {0.1f, 0.04f, 1.0f}, red);
    b.box(&jumpFx, "FrameE", {0.5f, 0.02f, 0}, {0.1f, 0.04f, 1.0f}, red);
    Node& sign = b.text(&jumpFx, "Warning", {0, 1.9f, 0}, "!", 0.9f, red);
    sign.render.overlay = true;
    sign.render.textShadow = true;
    auto& bob = sign.add<SwitchedAnimation>();
    bob.amplitude = 0.25f;
    bob.period = 0.5f;
    sign.render.animatorEnabled = true;
    jumpFx.setActive(false);
    return jumpFx;
}

// A broken runner: fragments flying apart with a few sparks.
Node& brokenEffect(Builder& b, Node* templates) {
    Node& broken = b.group(templates, "BrokenEffect");
    for (int i = 0; i < 6; ++i)
        b.box(&broken, "Fragment" + std::to_string(i), {0, 1, 0}, {0.22f, 0.22f, 0.22f}, palette::RUNNER);
    broken.add<BrokenEffect>();
    auto& sparks = broken.add<ParticleBurst>();  // made after the fragments are collected
    sparks.count = 8;
    sparks.speed = 2.6f;
    sparks.life = 0.45f;
    sparks.size = 0.1f;
    sparks.destroyWhenDone = false;  // the fragment burst removes the node
    sparks.colors = {{1, 0.85f, 0.5f, 1}, {1, 1, 1, 1}};
    broken.add<FadeChildren>();  // the fragments are gone within half a second
    return broken;
}

struct Effects {
    Node* hit = nullptr;
    Node* bomb = nullptr;
    Node* bossDefeat = nullptr;
    Node* merge = nullptr;
    Node* confetti = nullptr;
    Node* jump = nullptr;
    Node* broken = nullptr;
};

Effects buildEffects(Builder& b, Node* templates) {
    Effects fx;
    fx.hit = &flash(b, templates, "HitEffect", {1, 1, 0.8f, 0.8f}, 0.35f, 0.25f);
    fx.bomb = &bigBurst(b, templates, "BombEffect", {1, 0.55f, 0.15f, 0.85f}, 0.9f, 0.5f, 14, 12, true);
    fx.bossDefeat =
        &bigBurst(b, templates, "BossDefeatEffect", {1, 0.9f, 0.4f, 0.8f}, 1.6f, 0.8f, 28, 18, false);
    fx.merge = &mergeBurst(b, templates);
    fx.confetti = &confettiBurst(b, templates);
    fx.jump = &jumpEffect(b, templates);
    fx.broken = &brokenEffect(b, templates);
    BrokenEffect::makeRoom(*fx.broken, 24);  // its pieces, made now instead of in its first frame
    // What happens on the board stays inside it; the confetti celebrates over everything.
    for (Node* n : {fx.hit, fx.bomb, fx.bossDefeat, fx.merge, fx.jump, fx.broken}) n->render.clipped = true;
    return fx;
}

struct Guidance {
    Node* plusIcon = nullptr;
    Node* hand = nullptr;
    Node* rect = nullptr;
    Node* hint = nullptr;
};

// Tutorial and hint visuals.
Guidance buildGuidance(Builder& b, const Roots& r) {
    Guidance g;
    // The board places the marker 0.2 below its slot: the marker's parts stand that much higher.
    Node& plusIcon = b.group(r.templates, "PlusIcon");
    b.sprite(&plusIcon, "Icon", {0, 0.45f, -0.1f}, glyphs::PLUS_ICON, 0.5f, {0.6f, 1, 0.6f, 1}).render.order =
        3;
    b.box(&plusIcon, "Rectange", {0, 0.23f, 0}, {0.9f, 0.02f, 0.9f}, {0.5f, 1, 0.5f, 0.45f});
    g.plusIcon = &plusIcon;
    Node& hand =
        b.sprite(r.board, "TutorialHand", {0, 1.2f, 0}, glyphs::HAND_ICON, 0.8f, {1, 0.92f, 0.8f, 1});
    hand.render.order = 5;
    hand.add<MoveComponent>();
    hand.setActive(false);
    g.hand = &hand;
    Node& rect = b.box(r.board, "RectangleCanmove", {0, 0.04f, 0}, {0.96f, 0.03f, 0.96f}, palette::HIGHLIGHT);
    rect.setActive(false);
    g.rect = &rect;

    Node& hintAnchor = b.group(r.board, "HintAnchor", {0, 1.4f, 0.9f});
    Node& hint = b.group(&hintAnchor, "SuggestText", {7, 0, 0});
    b.box(&hint, "Panel", {0, 0, 0}, {7.2f, 0.05f, 1.6f}, palette::PANEL);
    b.text(&hint, "BoardText", {0, 0.1f, 0.1f}, "", 0.3f).render.wrapWidth = 6.2f;
    hint.add<MoveComponent>();
    hint.setActive(false);
    g.hint = &hint;
    return g;
}

struct Hud {
    Node* hud = nullptr;
    Node* top = nullptr;
    NumberText* currentLevel = nullptr;
    NumberText* nextLevel = nullptr;
    NumberText* currentStep = nullptr;
    NumberText* currentStar = nullptr;
    NumberText* currentKeys = nullptr;
    Node* bar = nullptr;
    Node* starIcon = nullptr;
    Node* tutorialBoard = nullptr;
    Node* tutorialText = nullptr;
    std::vector<NodeRef> alerts;
};

// Head-up display: the two header panels at the far end of the board, and the column alerts.
Hud buildHud(Builder& b, Node* board) {
    Hud h;
    h.hud = &b.group(board, "Hud");
    Node& top = b.group(h.hud, "TopBoard", {0, 0.9f, layout::HEADER_Z - 0.3f});
    b.box(&top, "Panel", {0, layout::HEADER_PANEL_Y - 0.9f, layout::HEADER_PANEL_NEAR_Z + 1.3f - top.localPosition().z},
          {8.2f, 0.1f, 2.6f}, palette::PANEL);
    b.text(&top, "LevelLabel", {-3.0f, 0, 0.9f}, "LEVEL", 0.32f);
    h.currentLevel = &b.number(&top, "CurrentLevel", {-3.0f, 0, 0.3f}, 1.2f, 0.6f);
    b.text(&top, "NextLabel", {3.0f, 0, 0.9f}, "NEXT", 0.32f);
    h.nextLevel = &b.number(&top, "NextLevel", {3.0f, 0, 0.3f}, 1.2f, 0.6f);
    b.text(&top, "TurnLabel", {0, 0, 1.05f}, "TURN", 0.3f);
    h.currentStep = &b.number(&top, "CurrentStep", {0, 0, 0.5f}, 1.0f, 0.5f);
    b.box(&top, "PowerBarBack", {0, -0.1f, -0.35f}, {4.2f, 0.05f, 0.3f}, palette::BAR_BACK);
    Node& bar = b.group(&top, "PowerBar", {-2.0f, 0, -0.35f});
    b.box(&bar, "Fill", {2.2f, 0, 0}, {4.4f, 0.06f, 0.24f}, palette::BAR_FILL);
    bar.setLocalScale({0, 1, 1});
    h.bar = &bar;
    b.text(&top, "PowerLabel", {-2.6f, 0, -0.35f}, "POWER", 0.3f);
    h.starIcon = &b.sprite(&top, "StarIcon", {-3.3f, 0, -0.95f}, glyphs::STAR_ICON, 0.5f, palette::STAR);
    h.currentStar = &b.number(&top, "CurrentStar", {-2.4f, 0, -0.95f}, 1.4f, 0.45f);
    b.sprite(&top, "KeyIcon", {2.2f, 0, -0.95f}, glyphs::KEY_ICON, 0.45f, palette::KEY);
    h.currentKeys = &b.number(&top, "CurrentKeyNeeded", {3.0f, 0, -0.95f}, 0.9f, 0.45f);
    h.top = &top;

    Node& tutorialBoard = b.group(h.hud, "TutorialBoard", {13, 0.9f, layout::HEADER_Z - 0.3f});
    b.box(&tutorialBoard, "Panel", {0, -0.2f, 0.3f}, {8.2f, 0.1f, 2.6f}, palette::PANEL);
    b.text(&tutorialBoard, "Title", {0, 0, 1.1f}, "TUTORIAL", 0.3f, palette::STAR);
    Node& tutorialText = b.text(&tutorialBoard, "Text", {0, 0, 0.1f}, "", 0.34f);
    tutorialText.render.wrapWidth = 7.4f;  // the panel is 8.2 wide
    top.add<MoveComponent>();
    tutorialBoard.add<MoveComponent>();
    h.tutorialBoard = &tutorialBoard;
    h.tutorialText = &tutorialText;

    // Column alerts between the slots and the ground.
    for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) {
        Node& a = b.box(h.hud, "Alert" + std::to_string(c), {layout::columnX(c), 0.02f, 1.55f},
                        {0.8f, 0.03f, 0.18f}, palette::ALERT);
        a.setActive(false);
        h.alerts.emplace_back(&a);
    }
    return h;
}

struct Popups {
    Node* layoutPopup = nullptr;
    Node* wining = nullptr;
    Node* hasAds = nullptr;       // the winning popup's buttons with a video offer
    Node* collectOnly = nullptr;  // and without
    Node* revive = nullptr;
    Node* timeText = nullptr;
    Node* over = nullptr;
    Node* overText = nullptr;
    Node* overSummary = nullptr;
    Node* collect = nullptr;
    Node* mustUse = nullptr;
    Node* toast = nullptr;
};

// Every popup scales in over a dimmed backdrop, in the middle of the screen (unless a behaviour of its
// own places it while it is open).
Node& popup(Builder& b, const Roots& r, Node* layoutPopup, const std::string& name, Vec2 size, Vec2 screen) {
    Node& n = b.rect(layoutPopup, name, screen * 0.5f, size, palette::PANEL, 100);
    // Wide enough for a landscape window too.
    b.rect(&n, "Dim", {0, 0}, Vec2(std::max(screen.x, screen.y) * 3.0f), {0.02f, 0.03f, 0.08f, 0}, 99);
    n.add<PopupMotion>();
    n.add<ModalLayer>().height = ModalLayer::POPUP;
    r.screenFit->pin(n, {0.5f, 0.5f});
    return n;
}

// The popups in layout pixels, the star collection, the notices and the frame counter.
Popups buildPopups(Builder& b, const Roots& r, Node* hud, const GameSceneOptions& options) {
    Popups p;
    const float W = Camera::LAYOUT_WIDTH;
    const float H = Camera::LAYOUT_HEIGHT;
    const Vec2 screen(W, H);
    p.layoutPopup = &b.group(r.screenLayer, "LayoutPopup");
    ModalLayer::makeRoom(b.s);
    p.layoutPopup->render.screenSpace = true;

    Node& wining = popup(b, r, p.layoutPopup, "PopupWining", {560, 420}, screen);
    b.text(&wining, "Title", {0, 130, 0}, "LEVEL CLEARED!", 44, palette::STAR, true).render.order = 101;
    b.text(&wining, "Reward", {0, 55, 0}, "+20 stars", 34, palette::TEXT, true).render.order = 101;
    p.hasAds = &b.group(&wining, "HasAdsLayout");
    p.collectOnly = &b.group(&wining, "CollectButton");
    wining.setActive(false);
    p.wining = &wining;

    // The revive offer and the game-over popup stand clear of the runner that broke through.
    Node& revive = popup(b, r, p.layoutPopup, "PopupRevive", {560, 460}, screen);
    b.text(&revive, "Title", {0, 150, 0}, "REVIVE?", 44, palette::STAR, true).render.order = 101;
    p.timeText = &b.text(&revive, "TimeText", {0, 50, 0}, "5", 90, palette::TEXT, true);
    p.timeText->render.order = 101;
    Node& what =
        b.text(&revive, "What", {0, -22, 0}, "Watch a video: the four rows nearest your shooters are cleared",
               24, palette::TEXT, true);
    what.render.order = 101;
    what.render.wrapWidth = 500;
    revive.setActive(false);
    p.revive = &revive;

    Node& over = popup(b, r, p.layoutPopup, "PopupGameOver", {560, 420}, screen);
    b.text(&over, "Title", {0, 130, 0}, "GAME OVER", 48, palette::ALERT, true).render.order = 101;
    p.overText = &b.text(&over, "Content", {0, 40, 0}, "", 34, palette::TEXT, true);
    p.overText->render.order = 101;
    Node& cause =
        b.text(&over, "Cause", {0, 2, 0}, "A runner got past your shooters", 26, palette::TEXT, true);
    cause.render.order = 101;
    cause.render.wrapWidth = 520;
    Node& summary = b.text(&over, "Summary", {0, -38, 0}, "", 24, palette::STAR, true);
    summary.render.order = 101;
    summary.render.text.reserve(64);
    p.overSummary = &summary;
    over.setActive(false);
    p.over = &over;

    // The star collection bursts in the world, over the board, towards the star counter.
    Node& collect = b.group(hud, "CollectPopup", {0, 2.0f, 4.0f});
    Node& flyingStar =
        b.sprite(&collect, "IconContainer", {0, 0, 0}, glyphs::STAR_ICON, 0.45f, palette::STAR);
    flyingStar.render.overlay = true;
    flyingStar.add<Trail>().color = {1, 0.92f, 0.35f, 0.7f};
    flyingStar.setActive(false);
    collect.setActive(false);
    p.collect = &collect;

    // Below the waiting shooter, above the booster buttons: it covers neither.
    p.mustUse = &b.text(hud, "NotiMustUse", {0, 0.6f, layout::START_SLOT_Z - 1.42f},
                        "Place the new shooter first!", 0.3f, palette::STAR);
    p.mustUse->setActive(false);

    Node& toast = b.text(r.templates, "Toast", {0, 1.5f, 4.5f}, "", 0.38f, palette::TEXT);
    toast.render.order = 60;
    b.box(&toast, "Plate", {0, -0.05f, 0.02f}, {6.4f, 0.04f, 0.75f}, palette::PANEL).render.order = 59;
    toast.add<MoveComponent>();
    toast.setActive(true);  // the template itself stays hidden under "Templates"
    p.toast = &toast;

    Node& fpsNode = b.text(r.screenLayer, "Fps", {W - 60, H - 30, 0}, "", 22, palette::TEXT, true);
    fpsNode.add<FPSShow>().fpsText = &fpsNode;
    r.screenFit->pin(fpsNode, {1, 1}, {-60, -30});
    fpsNode.setActive(options.showFps);
    return p;
}

// The title screen over the loaded game; it holds the board and the buttons beneath it.
void buildTitleScreen(Builder& b, const Roots& r, BestLevel& best) {
    const float W = Camera::LAYOUT_WIDTH;
    const float H = Camera::LAYOUT_HEIGHT;
    Node& title = b.rect(r.screenLayer, "TitleScreen", {W * 0.5f, H * 0.5f}, {W * 3, H * 3},
                         {0.03f, 0.04f, 0.1f, 0.8f}, 200);
    title.add<ModalLayer>().height = ModalLayer::TITLE;
    r.screenFit->pin(title, {0.5f, 0.5f});
    Node& name = b.text(&title, "Name", {0, H * 0.2f, 0}, "MERGE\nVOLLEY", 120, palette::STAR, true);
    name.render.order = 201;
    name.render.textShadow = true;
    Node& tag =
        b.text(&title, "Tagline", {0, H * 0.2f - 150, 0}, "Drag, merge and shoot!", 34, palette::TEXT, true);
    tag.render.order = 201;
    tag.render.wrapWidth = W * 0.9f;
    Node& bestText = b.text(&title, "Best", {0, -H * 0.02f, 0}, "", 40, palette::TEXT, true);
    bestText.render.order = 201;
    bestText.render.textShadow = true;
    best.label = &bestText;
    NodeRef self(&title);
    b.button(&title, "Play", {0, -H * 0.14f}, {380, 120}, "PLAY", palette::BUTTON_GREEN, 202, [self] {
        if (Node* t = self.get()) t->setActive(false);
    });
    if (Node* label = title.find("Play/Label")) label->render.fontSize = 56;
}

// The popups' buttons, bound to the board's public operations.
void buildPopupButtons(Builder& b, const Popups& p, BoardManager* bm, UIManager* uim,
                       const GameSceneOptions& options) {
    b.button(p.hasAds, "CollectX3", {0, -40}, {360, 80}, "Collect x3 (video)", palette::BUTTON_GREEN, 102,
             [bm, uim] {
                 uim->hideAllPopup();
                 bm->reward4X3Collect();
             });
    b.button(p.hasAds, "NoThanks", {0, -140}, {360, 70}, "Collect", palette::BUTTON_GREY, 102, [bm, uim] {
        uim->hideAllPopup();
        bm->collectNormal();
    });
    b.button(p.collectOnly, "Collect", {0, -90}, {360, 90}, "Collect", palette::BUTTON_GREEN, 102, [bm, uim] {
        uim->hideAllPopup();
        bm->collectNormal();
    });
    b.button(p.revive, "ReviveButton", {0, -90}, {360, 90}, "Revive (video)", palette::BUTTON_GREEN, 102,
             [bm] { bm->reward4Revive(); });
    b.button(p.revive, "GiveUp", {0, -180}, {300, 64}, "No thanks", palette::BUTTON_GREY, 102,
             [uim] { uim->showGameOver(); });
    Callback newGame = options.onNewGame;
    b.button(p.over, "NewGame", {0, -110}, {360, 90}, "New game", palette::BUTTON, 102, [newGame] {
        if (newGame) newGame();
    });
}

struct Boosters {
    Node* bomb = nullptr;
    Node* instant = nullptr;
    Node* star = nullptr;
    Node* freeBomb = nullptr;
    std::vector<ButtonLook*> costly;  // the buttons with a price, told the board
};

// A booster button in front of the slots; a priced one says how many stars are missing. Given a
// `videoCaption`, it pays with stars or a rewarded video: while the stars fall short it shows that
// caption and a video mark.
Node& boosterButton(Builder& b, Node* hud, Boosters& boosters, const std::string& name, float x,
                    const std::string& caption, Color c, int cost, Callback onClick,
                    const std::string& videoCaption = "") {
    Node& n = b.group(hud, name, {x, UIManager::BUTTON_HIDDEN_Y, layout::BUTTON_Z});
    // Wide enough for the line under it ("free with a video") at the smallest size it may be read at.
    Node& face = b.box(&n, "Face", {0, 0, 0}, {BOOSTER_FACE_WIDTH, 0.25f, 0.9f}, c);
    face.render.piece = true;
    Node& text = b.text(&n, "Caption", {0, 0.2f, -0.1f}, caption, 0.3f);
    text.render.textShadow = true;
    auto& ub = n.add<UiButton>();
    ub.halfSize = {80, 40};
    ub.onClick = std::move(onClick);
    auto& look = n.add<ButtonLook>();
    look.face = &face;
    look.cost = cost;
    if (cost > 0) {
        Node& missing = b.text(&n, "Missing", {0, 0.2f, -0.7f}, "", 0.3f, {1, 0.75f, 0.7f, 1});
        missing.render.wrapWidth = BOOSTER_FACE_WIDTH;  // never over a neighbour
        missing.render.textShadow = true;
        missing.setActive(false);
        look.missing = &missing;
        boosters.costly.push_back(&look);
    }
    if (!videoCaption.empty()) {
        look.caption = &text;
        look.starsCaption = caption;
        look.videoCaption = videoCaption;
        Node& mark = b.sprite(&n, "VideoMark", {0.5f, 0.2f, -0.1f}, glyphs::VIDEO_ICON, 0.5f, palette::TEXT);
        mark.render.overlay = true;
        mark.setActive(false);
        look.videoMark = &mark;
    }
    return n;
}

// A booster's action: stars when there are enough of them, a rewarded video otherwise.
Callback starsOrVideo(BoardManager* board, void (BoardManager::*withStars)(),
                      void (BoardManager::*withVideo)()) {
    return [=] {
        if (board->star >= BOOSTER_PRICE)
            (board->*withStars)();
        else
            (board->*withVideo)();
    };
}

// The booster buttons and the hint's skip button, bound to the board's public operations.
Boosters buildBoosterButtons(Builder& b, Node* hud, Node* hint, BoardManager* bm) {
    Boosters k;
    k.bomb =
        &boosterButton(b, hud, k, "ButtonBomb", -2.6f, "BOMB  200", {0.85f, 0.35f, 0.25f, 1}, BOOSTER_PRICE,
                       starsOrVideo(bm, &BoardManager::star4Bomb, &BoardManager::reward4Bomb), "BOMB     ");
    auto& pulse = k.bomb->add<SwitchedAnimation>();  // attention when two columns are threatened
    pulse.kind = SwitchedAnimation::Kind::Pulse;
    pulse.amplitude = 0.12f;
    pulse.period = 0.6f;
    k.instant = &boosterButton(
        b, hud, k, "ButtonInstantShooter", 0.0f, "     200", palette::BUTTON, BOOSTER_PRICE,
        starsOrVideo(bm, &BoardManager::star4InstantShooter, &BoardManager::reward4InstantShooter), "      ");
    k.star = &boosterButton(b, hud, k, "ButtonStar", 2.6f, "+50     ", {0.85f, 0.7f, 0.2f, 1}, 0,
                            [bm] { bm->reward4Stars(); });
    // The star gift is always a video: its mark always shows.
    b.sprite(k.star, "VideoMark", {0.45f, 0.2f, -0.1f}, glyphs::VIDEO_ICON, 0.5f, palette::TEXT)
        .render.overlay = true;
    k.freeBomb = &boosterButton(b, hud, k, "SuggestBombButton", -2.6f, "FREE BOMB", palette::BUTTON_GREEN, 0,
                                [bm] { bm->callBomb(); });
    k.freeBomb->setPosition({-2.6f, UIManager::BUTTON_SHOWN_Y + 0.35f, layout::BUTTON_Z + 0.7f});
    k.freeBomb->setActive(false);
    Node& skip = b.group(hint, "Skip", {3.0f, 0.1f, -0.55f});
    b.text(&skip, "Caption", {0, 0, 0}, "SKIP >", 0.3f, palette::STAR);
    skip.add<UiButton>().onClick = [bm] { bm->onClickSkipSuggestText(); };
    skip.get<UiButton>()->halfSize = {60, 30};
    return k;
}

// The shooter shown on the instant-shooter button: a small copy of the template that nothing touches.
Node& shooterOnButton(Scene& scene, Node& shooterTmpl, Node& instantButton) {
    Node& onButton = scene.clone(shooterTmpl, &instantButton);
    onButton.name = "ShooterOnButton";
    onButton.setLocalPosition({-0.62f, 0.12f, -0.1f});
    onButton.setLocalScale({0.5f, 0.5f, 0.5f});
    // Its number as large as a full-sized shooter's: the button says which shooter it brings.
    if (Node* number = onButton.findDeep("NumberText")) number->render.fontSize *= 2.0f;
    if (Node* touch = onButton.find("TouchCube")) touch->collider()->enabled = false;
    onButton.get<ShootingBlock>()->boardManager.reset();
    onButton.setActive(true);
    return onButton;
}

// The HUD manager's references to everything it shows and hides.
void wireHud(UIManager& ui, const Hud& h, const Popups& p, const Boosters& k, CollectPopup& collectPopup,
             const PieceTemplates& pieces, Ref<BoardManager> board) {
    ui.currentLevel = h.currentLevel;
    ui.nextLevel = h.nextLevel;
    ui.currentStep = h.currentStep;
    ui.currentStar = h.currentStar;
    ui.currentKeyNeeded = h.currentKeys;
    ui.progresssPow = h.bar;
    ui.layoutPopup = p.layoutPopup;
    ui.popupWining = p.wining;
    ui.popupRevive = p.revive;
    ui.popupGameOver = p.over;
    ui.notiMustUse = p.mustUse;
    ui.collectPopup = &collectPopup;
    ui.iconStar = h.starIcon;
    ui.buttonStar = k.star;
    ui.buttonBomb = k.bomb;
    ui.buttonInstantShooter = k.instant;
    ui.toastTemplate = p.toast;
    ui.boardManager = board;
    ui.textTutorial = h.tutorialText;
    ui.topBoard = h.top;
    ui.tutorialBoard = h.tutorialBoard;
    ui.minusTextTemplate = pieces.minus;
    ui.alerts = h.alerts;
    // The boosters start hidden below the screen's bottom edge, however tall the screen is.
    ui.hideButtonStar();
    ui.hideButtonBomb();
    ui.hideButtonInstantShooter();
}

// The board's templates and the scene nodes it moves.
void wireBoard(BoardManager& board, const PieceTemplates& pieces, const Effects& fx, const Guidance& g,
               const Hud& h, const Boosters& k, Node& shooterTmpl, Node& onButton) {
    board.shooterTemplate = &shooterTmpl;
    board.runnerTemplate = pieces.plain;
    board.runnerBossTemplate = pieces.boss;
    board.runnerBigBossTemplate = pieces.bigBoss;
    board.keyTemplate = pieces.key;
    board.starTemplate = pieces.star;
    board.giftTemplate = pieces.gift;
    board.brokenTemplate = fx.broken;
    board.bossDefeatEffectTemplate = fx.bossDefeat;
    board.hitEffectTemplate = fx.hit;
    board.bombEffectTemplate = fx.bomb;
    board.jumpEffectTemplate = fx.jump;
    board.bombTemplate = pieces.bomb;
    board.lineTemplate = pieces.line;
    board.iconPlusTemplate = g.plusIcon;
    board.tutorialHand = g.hand;
    board.suggestTextContainer = g.hint;
    board.rectangleCanmove = g.rect;
    board.instantShooterOnButton = Ref<ShootingBlock>(onButton.get<ShootingBlock>());
    board.starIconOnBoard = h.starIcon;
    board.bombButton = k.bomb;
    board.suggestbombButton = k.freeBomb;
}

// The marketing controls' two text inputs; the developer panel edits them.
void addMarketingInputs(Builder& b, Node* boardNode, BoardManager& board) {
    Node& mktLevel = b.text(boardNode, "MktLevelText", {0, 0, 0}, "1", 0.3f);
    Node& mktCount = b.text(boardNode, "MktShooterCountText", {0, 0, 0}, "", 0.3f);
    mktLevel.render.enabled = mktCount.render.enabled = false;
    board.mktLevelText = &mktLevel;
    board.mktShooterCountText = &mktCount;
}

}  // namespace

BoardManager& buildGameScene(Scene& scene, const GameSceneOptions& options) {
    Builder b{scene};
    placeCamera(scene, options);
    const Roots roots = makeRoots(b);
    buildGround(b, roots);
    const PieceTemplates pieces = buildPieceTemplates(b, roots);
    const Effects fx = buildEffects(b, roots.templates);
    const Guidance guidance = buildGuidance(b, roots);
    const Hud hud = buildHud(b, roots.board);
    const Popups popups = buildPopups(b, roots, hud.hud, options);

    // Behaviours of the board's node, the board itself last so that everything it calls is set up.
    Node& boardNode = *roots.board;
    auto& ui = boardNode.add<UIManager>();
    boardNode.add<AdsManager>();
    Node& analytics = b.group(nullptr, "Analytics");
    auto& ana = analytics.add<AnalyticManager>();
    auto& board = boardNode.add<BoardManager>();
    const Ref<BoardManager> boardRef(&board);

    auto& collectPopup = popups.collect->add<CollectPopup>();
    collectPopup.boardManager = boardRef;
    auto& reviveManager = popups.revive->add<ReviveManager>();
    reviveManager.timeText = popups.timeText;
    reviveManager.ui = Ref<UIManager>(&ui);
    popups.over->add<GameOverManager>().contentText = popups.overText;
    // The tutorial panel waits beside the board with nothing on it until the tutorial slides it in.
    for (const auto& c : hud.tutorialBoard->children()) c->setActive(false);
    auto& summary = popups.over->add<GameOverSummary>();
    summary.board = boardRef;
    summary.label = popups.overSummary;
    for (Node* p : {popups.revive, popups.over}) {
        auto& clear = p->add<ClearOfCulprits>();
        clear.board = boardRef;
        clear.size = Vec2(p->render.size);
    }

    auto& best = hud.hud->add<BestLevel>();
    best.board = boardRef;
    if (options.showTitle) buildTitleScreen(b, roots, best);

    buildPopupButtons(b, popups, &board, &ui, options);
    const Boosters boosters = buildBoosterButtons(b, hud.hud, guidance.hint, &board);

    Node& shooterTmpl = shooterTemplate(b, roots.templates, &board, fx.merge);
    for (ButtonLook* look : boosters.costly) look->board = boardRef;
    auto& winParty = popups.wining->add<Celebration>();
    winParty.effect = fx.confetti;
    winParty.at = {0, 1, 8};  // above the popup, falling behind it
    auto& powerParty = hud.hud->add<Celebration>();
    powerParty.effect = fx.confetti;
    powerParty.watchPower = true;
    powerParty.board = boardRef;
    powerParty.at = {0, 2, 8};
    Node& onButton = shooterOnButton(scene, shooterTmpl, *boosters.instant);

    wireHud(ui, hud, popups, boosters, collectPopup, pieces, boardRef);
    board.ui = Ref<UIManager>(&ui);
    board.ana = Ref<AnalyticManager>(&ana);
    wireBoard(board, pieces, fx, guidance, hud, boosters, shooterTmpl, onButton);
    addMarketingInputs(b, &boardNode, board);
    if (auto* ads = boardNode.get<AdsManager>()) ads->gameManager = boardRef;
    addSimulatedAds(scene, boardNode);
    addSettings(scene, *roots.screenLayer, *popups.layoutPopup, options.onNewGame, options.vibration);
    return board;
}

}  // namespace mv
