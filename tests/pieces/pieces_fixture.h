#pragma once
// A tiny hand-built scene for the pieces: runners, pickups, a shooter with its bullet templates and a
// screen-space damage-label template. No board: the pieces do their own part without one.
#include <gtest/gtest.h>

#include "anim/scale_component.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/scene.h"
#include "ui/minus_text.h"
#include "ui/number_text.h"

namespace mv::test {

class PiecesFixture : public ::testing::Test {
  protected:
    static constexpr float DT = 0.1f;

    Scene scene{7};
    Node* labelLayer = nullptr;
    Node* labelTemplate = nullptr;

    void SetUp() override {
        labelLayer = &scene.createNode("ScreenLayer");
        labelTemplate = &scene.createNode("MinusText", labelLayer);
        labelTemplate->render.shape = Shape::Text;
        labelTemplate->render.screenSpace = true;
        labelTemplate->add<MinusText>();
        labelTemplate->add<ScaleComponent>();
        labelTemplate->setActive(false);
    }

    // The runner's node with its collider child "Cube" (1 x 1 x 1) and its two number children.
    template <class T = RunningBlock>
    T& makeRunner(Vec3 at, double count = 0, const char* name = "Runner") {
        Node& n = scene.createNode(name);
        n.setPosition(at);
        T& runner = n.add<T>();
        runner.minusTextTemplate = NodeRef(labelTemplate);
        Node& cube = scene.createNode("Cube", &n);
        cube.addCollider();
        cube.add<RunningCube>();
        Node& sprites = scene.createNode("NumberText1", &n);
        sprites.add<NumberText>();
        Node& label = scene.createNode("NumberText", &n);
        label.render.shape = Shape::Text;
        if (count != 0) runner.setCount(count);
        return runner;
    }

    Node* labelOf(const RunningBlock& r) const { return r.minusText.get(); }

    // A bullet-like node: BulletNumber, a small collider and a body.
    Node& makeBulletNode(const char* name, double value = 1.0) {
        Node& n = scene.createNode(name);
        n.add<BulletNumber>().value = value;
        n.addCollider(BoxCollider{{0, 0, 0}, {0.2f, 0.2f, 0.2f}, true});
        n.addBody();
        return n;
    }

    // The shooter: "Container" with the guns and the label, "TouchCube", and the two inactive bullet
    // templates.
    ShootingBlock& makeShooter(Vec3 at, std::vector<int> fonts = {0, 1}) {
        Node& n = scene.createNode("Shooter");
        n.setPosition(at);
        Node& container = scene.createNode("Container", &n);
        for (const char* g : {"gun1", "gun2", "gun4", "gun1big"}) scene.createNode(g, &container);
        Node& label = scene.createNode("NumberText", &container);
        label.render.shape = Shape::Text;
        Node& touch = scene.createNode("TouchCube", &n);
        touch.addCollider();
        for (const char* t : {"BulletTemplate", "BulletBigTemplate"}) {
            Node& b = scene.createNode(t, &n);
            b.add<BulletNumber>();
            b.addCollider(BoxCollider{{0, 0, 0}, {0.2f, 0.2f, 0.2f}, true});
            b.addBody();
            b.setActive(false);
        }
        ShootingBlock& s = n.add<ShootingBlock>();
        s.listFont.assign(fonts.begin(), fonts.end());
        scene.start();
        return s;
    }

    void frames(int n, float dt = DT) {
        for (int i = 0; i < n; ++i) scene.frame(dt);
    }

    // Top-level nodes made by cloning `templateName`.
    std::vector<Node*> clonesOf(const std::string& templateName) const {
        std::vector<Node*> out;
        for (const auto& c : scene.root().children())
            if (c->name == templateName + "(Clone)") out.push_back(c.get());
        return out;
    }
};

}  // namespace mv::test
