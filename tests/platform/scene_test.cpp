#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "platform/behaviour.h"
#include "platform/scene.h"

namespace mv {
namespace {

using Events = std::vector<std::string>;

// Writes what happens to it into a shared list, tagged with its own name.
class Probe : public BehaviourT<Probe> {
  public:
    Probe(Events* e, std::string t) : events(e), tag(std::move(t)) {}
    ~Probe() override {
        if (events && logDestruction) events->push_back("destroyed " + tag);
    }
    Events* events;
    std::string tag;
    bool logDestruction = false;
    int value = 0;
    int awakeCount = 0;
    int updates = 0;
    NodeRef target;
    Ref<Probe> peer;

    void awake() override {
        ++awakeCount;
        if (events) events->push_back("awake " + tag);
    }
    void update(float) override {
        ++updates;
        if (events) events->push_back("update " + tag);
    }
    void onContact(Node& other) override {
        if (events) events->push_back("contact " + tag);
    }
    void onCloned(const CloneMap& map) override {
        map.remap(target);
        map.remap(peer);
    }
};

// Destroys another node from inside its own frame update.
class Destroyer : public BehaviourT<Destroyer> {
  public:
    NodeRef victim;
    void update(float) override {
        if (victim) scene().destroy(*victim);
    }
};

TEST(SceneHandles, ReadEmptyOnceTheNodeIsDestroyed) {
    Scene s;
    Node& parent = s.createNode("Parent");
    Node& child = s.createNode("Child", &parent);
    Probe& p = child.add<Probe>(nullptr, "c");
    const NodeRef parentRef(parent);
    const NodeRef childRef(child);
    const Ref<Probe> probeRef(p);
    const Ref<Behaviour> baseRef = probeRef;

    s.destroy(parent);
    // Nothing goes before the end of the frame.
    EXPECT_TRUE(parent.destroyPending());
    EXPECT_EQ(childRef.get(), &child);
    EXPECT_EQ(probeRef.get(), &p);

    s.frame(0.1f);
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(childRef);
    EXPECT_EQ(childRef.get(), nullptr);
    EXPECT_FALSE(probeRef);
    EXPECT_EQ(probeRef.get(), nullptr);
    EXPECT_FALSE(baseRef);
    EXPECT_EQ(s.find("Parent"), nullptr);
    EXPECT_EQ(s.nodeCount(), 1u);  // the root
    EXPECT_EQ(s.behaviourCount(), 0u);
}

TEST(SceneDestroy, IsDeferredToTheEndOfTheFrame) {
    Events ev;
    Scene s;
    Node& killer = s.createNode("Killer");
    Node& victim = s.createNode("Victim");
    killer.add<Destroyer>().victim = victim;
    victim.add<Probe>(&ev, "v");
    const NodeRef ref(victim);

    s.frame(0.1f);
    // The victim was destroyed by a behaviour updated before it, yet still had its update.
    EXPECT_EQ(ev, (Events{"awake v", "update v"}));
    EXPECT_FALSE(ref);
}

TEST(SceneDestroy, TakesChildrenBeforeTheirParent) {
    Events ev;
    Scene s;
    Node& a = s.createNode("A");
    Node& b = s.createNode("B", &a);
    Node& c = s.createNode("C", &b);
    Node& b2 = s.createNode("B2", &a);
    const std::vector<std::pair<Node*, std::string>> all{{&a, "A"}, {&b, "B"}, {&c, "C"}, {&b2, "B2"}};
    for (const auto& [n, tag] : all) n->add<Probe>(&ev, tag).logDestruction = true;
    s.start();
    ev.clear();

    s.destroy(a);
    s.frame(0.1f);
    const Events destroyed(ev.end() - 4, ev.end());
    EXPECT_EQ(destroyed, (Events{"destroyed C", "destroyed B", "destroyed B2", "destroyed A"}));
}

TEST(SceneDestroy, WithADelayWaitsThatMuchGameTime) {
    Scene s;
    Node& n = s.createNode("Later");
    const NodeRef ref(n);
    s.destroy(n, 1.0f);
    for (int i = 0; i < 3; ++i) {
        s.frame(0.25f);
        ASSERT_TRUE(ref) << "frame " << i;
        EXPECT_FALSE(n.destroyPending());
    }
    s.frame(0.25f);
    EXPECT_FALSE(ref);
}

TEST(SceneDestroy, DestroyChildrenKeepsTheParent) {
    Scene s;
    Node& p = s.createNode("P");
    s.createNode("A", &p);
    s.createNode("B", &p);
    s.destroyChildren(p);
    s.frame(0.1f);
    EXPECT_EQ(p.childCount(), 0u);
    EXPECT_EQ(s.find("P"), &p);
}

struct CloneFixture : ::testing::Test {
    Events ev;
    Scene s;
    Node* tmpl = nullptr;
    Node* tmplChild = nullptr;
    Probe* tmplProbe = nullptr;
    Probe* tmplChildProbe = nullptr;

    void SetUp() override {
        tmpl = &s.createNode("Runner");
        tmpl->setLocalPosition({1, 2, 3});
        tmpl->setLocalScale({2, 2, 2});
        tmpl->setActive(false);
        tmplChild = &s.createNode("Cube", tmpl);
        tmplChild->setLocalPosition({0, 1, 0});
        tmplChild->render.color = Color{1, 0, 0, 1};
        tmplChildProbe = &tmplChild->add<Probe>(&ev, "child");
        tmplProbe = &tmpl->add<Probe>(&ev, "tmpl");
        tmplProbe->value = 7;
        tmplProbe->target = tmplChild;
        tmplProbe->peer = tmplChildProbe;
        tmplChild->addCollider(BoxCollider{{0, 0, 0}, {1, 1, 1}, true});
    }
};

TEST_F(CloneFixture, CopiesFieldsNamesAndPartsAndAwakesTheCopy) {
    Node& c = s.clone(*tmpl);
    EXPECT_EQ(c.name, "Runner(Clone)");
    EXPECT_FALSE(c.activeSelf());
    EXPECT_EQ(c.localPosition(), Vec3(1, 2, 3));
    EXPECT_EQ(c.localScale(), Vec3(2, 2, 2));
    ASSERT_EQ(c.childCount(), 1u);
    Node& cc = *c.child(0);
    EXPECT_EQ(cc.name, "Cube");
    EXPECT_EQ(cc.render.color, (Color{1, 0, 0, 1}));
    ASSERT_NE(cc.collider(), nullptr);

    Probe* p = c.get<Probe>();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p, tmplProbe);
    EXPECT_EQ(p->value, 7);
    EXPECT_EQ(p->awakeCount, 1);
    EXPECT_EQ(cc.get<Probe>()->awakeCount, 1);
    EXPECT_EQ(tmplProbe->awakeCount, 0);
    // References into the template's own subtree now point into the copy's.
    EXPECT_EQ(p->target.get(), &cc);
    EXPECT_EQ(p->peer.get(), cc.get<Probe>());
}

TEST_F(CloneFixture, ChangingTheCopyLeavesTheTemplateAlone) {
    Node& root = s.createNode("Container");
    root.setLocalPosition({10, 0, 0});
    Node& c = s.clone(*tmpl, &root);
    EXPECT_EQ(c.parent(), &root);
    Probe& p = *c.get<Probe>();
    p.value = 99;
    p.enabled = false;
    c.setLocalPosition({5, 5, 5});
    c.setLocalEulerAngles({0, 90, 0});
    c.setActive(true);
    c.child(0)->setLocalPosition({0, 9, 0});
    c.child(0)->collider()->size = {3, 3, 3};
    s.createNode("Extra", &c);
    s.destroy(*c.child(0));
    s.frame(0.1f);

    EXPECT_EQ(tmplProbe->value, 7);
    EXPECT_TRUE(tmplProbe->enabled);
    EXPECT_EQ(tmpl->localPosition(), Vec3(1, 2, 3));
    EXPECT_EQ(tmpl->localEulerAngles(), Vec3(0, 0, 0));
    EXPECT_FALSE(tmpl->activeSelf());
    ASSERT_EQ(tmpl->childCount(), 1u);
    EXPECT_EQ(tmplChild->localPosition(), Vec3(0, 1, 0));
    EXPECT_EQ(tmplChild->collider()->size, Vec3(1, 1, 1));
    EXPECT_EQ(tmplProbe->target.get(), tmplChild);
}

TEST(SceneFind, ByNameAndByPath) {
    Scene s;
    Node& base = s.createNode("Base");
    Node& slot = s.createNode("StartSlot", &base);
    Node& rows = s.createNode("ShootingSlots", &base);
    Node& row1 = s.createNode("Row1", &rows);
    Node& deep = s.createNode("Deep", &row1);

    struct Case {
        const Node* from;
        std::string path;
        const Node* expected;
    };
    const Case cases[] = {
        {&s.root(), "Base", &base},
        {&s.root(), "Base/StartSlot", &slot},
        {&s.root(), "Base/ShootingSlots/Row1/Deep", &deep},
        {&base, "ShootingSlots/Row1", &row1},
        {&s.root(), "StartSlot", nullptr},  // not a direct child
        {&s.root(), "Base/Nope", nullptr},
        {&s.root(), "Nope/StartSlot", nullptr},
        {&s.root(), "", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(c.from->find(c.path), c.expected) << c.path;
    EXPECT_EQ(s.find("Base/StartSlot"), &slot);
    EXPECT_EQ(s.root().findDeep("Deep"), &deep);
    EXPECT_EQ(base.findDeep("Row1"), &row1);
    EXPECT_EQ(slot.findDeep("Row1"), nullptr);
}

// A small family of behaviours: a base, two subclasses (one two levels down), an unrelated one, and
// an interface that one of them also implements.
class Talker {
  public:
    virtual ~Talker() = default;
    virtual int word() const = 0;
};
class Animal : public BehaviourT<Animal> {};
class Dog : public BehaviourT<Dog, Animal> {};
class Puppy : public BehaviourT<Puppy, Dog>, public Talker {
  public:
    int word() const override { return 7; }
};
class Rock : public BehaviourT<Rock> {};

// get<T> answers what dynamic_cast would: the first behaviour that is a T, of its class or a subclass.
TEST(SceneFind, BehavioursByClassAsDynamicCastFindsThem) {
    Scene s;
    Node& rock = s.createNode("Rock");
    Rock& r = rock.add<Rock>();
    Node& kennel = s.createNode("Kennel");
    Rock& stone = kennel.add<Rock>();
    Puppy& puppy = kennel.add<Puppy>();
    Dog& dog = kennel.add<Dog>();
    Animal& animal = kennel.add<Animal>();
    (void)dog;
    (void)animal;

    auto first = [](const Node& n, auto* probe) {
        using T = std::remove_pointer_t<decltype(probe)>;
        for (const auto& b : n.behaviours())
            if (auto* t = dynamic_cast<T*>(b.get())) return t;
        return static_cast<T*>(nullptr);
    };
    for (const Node* n : {&rock, &kennel}) {
        SCOPED_TRACE(n->name.str());
        EXPECT_EQ(n->get<Animal>(), first(*n, static_cast<Animal*>(nullptr)));
        EXPECT_EQ(n->get<Dog>(), first(*n, static_cast<Dog*>(nullptr)));
        EXPECT_EQ(n->get<Puppy>(), first(*n, static_cast<Puppy*>(nullptr)));
        EXPECT_EQ(n->get<Rock>(), first(*n, static_cast<Rock*>(nullptr)));
        EXPECT_EQ(n->get<Behaviour>(), first(*n, static_cast<Behaviour*>(nullptr)));
        EXPECT_EQ(n->get<Talker>(), first(*n, static_cast<Talker*>(nullptr)));
    }
    EXPECT_EQ(rock.get<Rock>(), &r);
    EXPECT_EQ(rock.get<Animal>(), nullptr);
    EXPECT_EQ(kennel.get<Rock>(), &stone);
    EXPECT_EQ(kennel.get<Animal>(), &puppy);  // the first one that is an animal
    EXPECT_EQ(kennel.get<Dog>(), &puppy);
    EXPECT_EQ(kennel.get<Talker>()->word(), 7);
    // A copy's behaviours are of the same classes.
    Node& copy = s.clone(kennel, nullptr);
    EXPECT_NE(copy.get<Puppy>(), nullptr);
    EXPECT_EQ(copy.get<Animal>(), copy.get<Puppy>());
    EXPECT_EQ(copy.getInChildren<Dog>(), copy.get<Puppy>());
}

void expectNear(Vec3 a, Vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST(SceneTransform, ChildFollowsItsParentsPositionRotationAndScale) {
    Scene s;
    Node& p = s.createNode("P");
    p.setLocalPosition({1, 2, 3});
    p.setLocalEulerAngles({0, 90, 0});
    p.setLocalScale({2, 2, 2});
    Node& c = s.createNode("C", &p);
    c.setLocalPosition({1, 0, 0});
    c.setLocalEulerAngles({0, 30, 0});
    c.setLocalScale({1, 3, 1});

    // A quarter turn about y takes +x to -z; the parent's scale doubles the offset.
    expectNear(c.position(), {1, 2, 1}, "world position");
    expectNear(c.eulerAngles(), {0, 120, 0}, "world rotation");
    expectNear(c.lossyScale(), {2, 6, 2}, "world scale");
    // Local +z turned by 120 degrees about y is (sin 120, 0, cos 120), then doubled by the parent.
    expectNear(c.transformPoint({0, 0, 1}), {1 + std::sqrt(3.0f), 2, 1 - 1}, "point");

    // Moving the parent moves the child; the child's local values stay.
    p.setLocalPosition({0, 0, 0});
    expectNear(c.position(), {0, 0, -2}, "after the parent moved");
    EXPECT_EQ(c.localPosition(), Vec3(1, 0, 0));

    // Setting a world position under a transformed parent finds the local one.
    c.setPosition({4, 0, 0});
    expectNear(c.position(), {4, 0, 0}, "set world");
    expectNear(c.localPosition(), {0, 0, 2}, "local from world");

    // Re-parenting keeps the world place by default.
    c.setParent(nullptr);
    EXPECT_EQ(c.parent(), &s.root());
    expectNear(c.position(), {4, 0, 0}, "re-parented");
    expectNear(c.eulerAngles(), {0, 120, 0}, "re-parented rotation");
}

std::array<uint32_t, 3> bitsOf(Vec3 v) {
    return {std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y), std::bit_cast<uint32_t>(v.z)};
}

std::array<uint32_t, 16> bitsOf(const Mat4& m) {
    std::array<uint32_t, 16> out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[static_cast<size_t>(c * 4 + r)] = std::bit_cast<uint32_t>(m[c][r]);
    return out;
}

// The world matrix as the whole product makes it, parent by parent from the root: translate * rotate *
// scale for each node. The node's own short ways must give it to the bit (the game's results hang on it).
Mat4 fullProduct(const Node& n) {
    const Vec3 e = n.localEulerAngles();
    const Quat turn = e == Vec3(0.0f) ? Quat(1.0f, 0.0f, 0.0f, 0.0f) : quatFromEuler(e);
    const Mat4 local = glm::translate(Mat4(1.0f), n.localPosition()) * glm::mat4_cast(turn) *
                       glm::scale(Mat4(1.0f), n.localScale());
    return n.parent() ? fullProduct(*n.parent()) * local : local;
}

// A scene with a grandparent, a parent and a child under the root.
struct Chain {
    Scene s;
    Node& grand = s.createNode("G");
    Node& parent = s.createNode("P", &grand);
    Node& child = s.createNode("C", &parent);
    std::tuple<Node&, Node&, Node&> nodes() { return {grand, parent, child}; }
};

// A moving node's world position is worked out without its whole matrix; it must be the matrix's
// last column to the bit, and follow every later change.
TEST(SceneTransform, WorldPositionAloneIsTheMatrixToTheBit) {
    Random random(11);
    auto any = [&](float range) { return random.range(-range, range); };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Chain chain;
        auto [grand, parent, child] = chain.nodes();
        // Turned and scaled ancestors, or (every other round) ones that are only moved, as on the board.
        const bool onlyMoved = round % 2 == 1;
        for (Node* n : {&grand, &parent}) {
            n->setLocalPosition({any(50), any(50), any(50)});
            if (onlyMoved) continue;
            n->setLocalEulerAngles({any(360), any(360), any(360)});
            n->setLocalScale({any(3), any(3), any(3)});
        }
        // Zeros of either sign, as a falling or a still node has them; now and then no number at all.
        const float zero = round % 4 < 2 ? -0.0f : 0.0f;
        Vec3 local = round % 3 ? Vec3(any(20), zero, any(20)) : Vec3(zero, any(1e6f), zero);
        if (round % 50 == 9) local.z = std::numeric_limits<float>::infinity();
        if (round % 50 == 19) grand.setLocalPosition({std::nanf(""), 1, 2});
        child.setLocalPosition(local);
        if (round % 4 != 1) child.setLocalEulerAngles({any(360), 0, any(360)});
        EXPECT_EQ(bitsOf(child.position()), bitsOf(Vec3(fullProduct(child)[3])));
        // Known positions are forgotten when anything above moves.
        grand.setLocalPosition({any(5), zero, any(5)});
        EXPECT_EQ(bitsOf(child.position()), bitsOf(Vec3(fullProduct(child)[3])));
        if (!onlyMoved) parent.setLocalScale({any(2), any(2), any(2)});
        (void)parent.position();  // the parent knows only its position now
        if (!onlyMoved) grand.setLocalEulerAngles({any(90), any(90), any(90)});
        grand.setLocalPosition(grand.localPosition() + Vec3(any(1), 0, 0));
        EXPECT_EQ(bitsOf(child.position()), bitsOf(Vec3(fullProduct(child)[3])));
        EXPECT_EQ(bitsOf(parent.position()), bitsOf(Vec3(fullProduct(parent)[3])));
        EXPECT_EQ(bitsOf(child.localToWorld()), bitsOf(fullProduct(child)));
        EXPECT_EQ(bitsOf(child.position()), bitsOf(Vec3(child.localToWorld()[3])));
    }
}

// A node that is never turned takes a short way to its matrix, and one that is only moved under a
// parent that is only moved a shorter one: both must give the whole product, bit for bit.
TEST(SceneTransform, AnUnturnedNodesMatrixIsTheFullProductToTheBit) {
    Random random(5);
    auto any = [&](float range) { return random.range(-range, range); };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Chain chain;
        auto [grand, parent, child] = chain.nodes();
        const float zero = round % 2 ? -0.0f : 0.0f;
        const float inf = std::numeric_limits<float>::infinity();
        // The parent: untouched, turned and scaled, or only moved (zeros of either sign, and now and
        // then a place that is no finite number).
        switch (round % 4) {
            case 0: break;
            case 1:
                parent.setLocalPosition({any(50), any(50), any(50)});
                parent.setLocalEulerAngles({any(360), any(360), any(360)});
                parent.setLocalScale({any(3), any(3), any(3)});
                break;
            default:
                grand.setLocalPosition({any(50), zero, any(50)});
                parent.setLocalPosition({zero, any(50), round % 40 == 2 ? inf : any(50)});
                break;
        }
        const Vec3 p = round % 3 ? Vec3(any(20), zero, any(20)) : Vec3(zero, any(1e6f), zero);
        // Unscaled, scaled (zeros and negatives too), and now and then a number that is no number.
        const Vec3 scales[] = {Vec3(1.0f), Vec3(any(3), any(3), any(3)), Vec3(zero, -2.0f, 0.5f)};
        Vec3 scale = scales[(round / 4) % 3];
        Vec3 at = p;
        if (round % 50 == 7) at.x = inf;
        if (round % 50 == 17) scale.y = std::nanf("");
        if (round % 50 == 27) at.y = std::nanf("");
        child.setLocalPosition(at);
        child.setLocalScale(scale);
        EXPECT_EQ(bitsOf(child.localToWorld()), bitsOf(fullProduct(child)));
        EXPECT_EQ(bitsOf(parent.localToWorld()), bitsOf(fullProduct(parent)));
        // After the parent moves again, the child follows it.
        parent.setLocalPosition(parent.localPosition() + Vec3(any(3), zero, any(3)));
        EXPECT_EQ(bitsOf(child.localToWorld()), bitsOf(fullProduct(child)));
    }
}

// A node remembers its world scale; every change above it (or a move to another parent) is seen.
TEST(SceneTransform, AKnownWorldScaleFollowsEveryChangeAbove) {
    auto product = [](const Node& n) {
        std::vector<const Node*> chain;
        for (const Node* p = &n; p; p = p->parent()) chain.push_back(p);
        Vec3 s(1.0f);
        bool first = true;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            s = first ? (*it)->localScale() : s * (*it)->localScale();
            first = false;
        }
        return s;
    };
    Random random(3);
    auto any = [&] { return random.range(0.25f, 3.0f); };
    Chain chain;
    auto [grand, parent, child] = chain.nodes();
    Node& other = chain.s.createNode("O");
    Node* nodes[] = {&grand, &parent, &child, &other};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Node& n = *nodes[random.range(0, 4)];
        switch (random.range(0, 4)) {
            case 0: n.setLocalScale({any(), any(), any()}); break;
            case 1: n.setLocalPosition({any(), 0, any()}); break;
            case 2: (void)n.position(); break;  // knows its position alone
            default:
                if (&n == &child) child.setParent(child.parent() == &parent ? &other : &parent, false);
                break;
        }
        // Read in an order that leaves some known and some not.
        if (round % 3 == 0) (void)child.lossyScale();
        EXPECT_EQ(bitsOf(parent.lossyScale()), bitsOf(product(parent)));
        EXPECT_EQ(bitsOf(child.lossyScale()), bitsOf(product(child)));
        EXPECT_EQ(bitsOf(grand.lossyScale()), bitsOf(product(grand)));
    }
}

TEST(SceneActive, DeactivatingAParentDeactivatesTheSubtree) {
    Scene s;
    Node& p = s.createNode("P");
    Node& c = s.createNode("C", &p);
    Node& g = s.createNode("G", &c);
    p.setActive(false);
    EXPECT_FALSE(c.activeInHierarchy());
    EXPECT_FALSE(g.activeInHierarchy());
    EXPECT_TRUE(c.activeSelf());
    EXPECT_EQ(g.deactivationCount(), 1u);

    p.setActive(true);
    EXPECT_TRUE(g.activeInHierarchy());

    // A child switched off itself stays off when its parent comes back.
    c.setActive(false);
    p.setActive(false);
    p.setActive(true);
    EXPECT_FALSE(c.activeInHierarchy());
    EXPECT_FALSE(g.activeInHierarchy());
    EXPECT_EQ(g.deactivationCount(), 2u);

    // A node made under an inactive parent starts inactive in the hierarchy.
    Node& late = s.createNode("Late", &c);
    EXPECT_FALSE(late.activeInHierarchy());
    c.setActive(true);
    EXPECT_TRUE(late.activeInHierarchy());
}

TEST(SceneUpdate, InCreationOrderOnlyWhenEnabledAndActive) {
    Events ev;
    Scene s;
    Node& first = s.createNode("First");
    Node& second = s.createNode("Second");
    Node& parent = s.createNode("Parent");
    Node& inside = s.createNode("Inside", &parent);
    // Creation order differs from tree order on purpose.
    second.add<Probe>(&ev, "s");
    first.add<Probe>(&ev, "f");
    Probe& off = first.add<Probe>(&ev, "off");
    inside.add<Probe>(&ev, "i");
    s.start();
    ev.clear();

    s.frame(0.1f);
    EXPECT_EQ(ev, (Events{"update s", "update f", "update off", "update i"}));

    ev.clear();
    off.enabled = false;
    parent.setActive(false);
    s.frame(0.1f);
    EXPECT_EQ(ev, (Events{"update s", "update f"}));
}

// Adds a new behaviour during its first update.
class Spawner : public BehaviourT<Spawner> {
  public:
    Events* events = nullptr;
    bool spawned = false;
    void update(float) override {
        if (spawned) return;
        spawned = true;
        scene().createNode("Spawned").add<Probe>(events, "new");
    }
};

TEST(SceneUpdate, BehavioursMadeDuringTheUpdatesStartInTheNextFrame) {
    Events ev;
    Scene s;
    s.createNode("S").add<Spawner>().events = &ev;
    s.frame(0.1f);
    EXPECT_TRUE(ev.empty());
    s.frame(0.1f);
    EXPECT_EQ(ev, (Events{"awake new", "update new"}));
}

// Switches other nodes on or off from inside its frame update, once, and logs it.
class Switcher : public BehaviourT<Switcher> {
  public:
    Events* events = nullptr;
    std::vector<std::pair<Node*, bool>> switches;
    void update(float) override {
        events->push_back("update switch");
        for (auto [n, on] : switches) n->setActive(on);
        switches.clear();
    }
};

// The frame sees each behaviour as a walk over all of them in creation order would at the moment it
// comes to it, also when an earlier update switches nodes on or off.
TEST(SceneUpdate, SwitchingNodesDuringTheUpdatesKeepsCreationOrder) {
    struct Case {
        const char* what;
        std::vector<int> startInactive;              // nodes 0..3 switched off before the frame
        std::vector<std::pair<int, bool>> switches;  // what the switcher (made after node 1) does
        Events firstFrame;
        Events secondFrame;
    };
    const std::vector<Case> cases = {
        {"a later node switched on updates in the same frame",
         {3},
         {{3, true}},
         {"update 0", "update 1", "update switch", "update 2", "awake 3", "update 3"},
         {"update 0", "update 1", "update switch", "update 2", "update 3"}},
        {"an earlier node switched on waits for the next frame",
         {0},
         {{0, true}},
         {"update 1", "update switch", "update 2", "update 3"},
         {"awake 0", "update 0", "update 1", "update switch", "update 2", "update 3"}},
        {"a later node switched off is skipped at once",
         {},
         {{2, false}},
         {"update 0", "update 1", "update switch", "update 3"},
         {"update 0", "update 1", "update switch", "update 3"}},
        {"off and on again updates once, in its place",
         {},
         {{2, false}, {2, true}},
         {"update 0", "update 1", "update switch", "update 2", "update 3"},
         {"update 0", "update 1", "update switch", "update 2", "update 3"}},
        {"an earlier node back on keeps its place",
         {},
         {{0, false}, {1, false}, {1, true}, {0, true}},
         {"update 0", "update 1", "update switch", "update 2", "update 3"},
         {"update 0", "update 1", "update switch", "update 2", "update 3"}},
        {"the switcher's own node off ends its turn only",
         {},
         {{4, false}, {3, false}},
         {"update 0", "update 1", "update switch", "update 2"},
         {"update 0", "update 1", "update 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Events ev;
        Scene s;
        std::vector<Node*> nodes;
        for (int i = 0; i < 4; ++i) {
            std::string name = "N";
            name += std::to_string(i);
            nodes.push_back(&s.createNode(name));
            nodes.back()->add<Probe>(&ev, std::to_string(i));
            if (i == 1) {
                Node& sw = s.createNode("Switch");
                sw.add<Switcher>().events = &ev;
            }
        }
        Node* switchNode = s.find("Switch");
        nodes.push_back(switchNode);
        for (int i : c.startInactive) nodes[static_cast<size_t>(i)]->setActive(false);
        s.start();
        auto& sw = *switchNode->get<Switcher>();
        for (auto [i, on] : c.switches) sw.switches.push_back({nodes[static_cast<size_t>(i)], on});
        ev.clear();
        s.frame(0.1f);
        EXPECT_EQ(ev, c.firstFrame);
        ev.clear();
        s.frame(0.1f);
        EXPECT_EQ(ev, c.secondFrame);
    }
}

TEST(SceneUpdate, AwakeRunsOnceWhenAnInactiveNodeFirstBecomesActive) {
    Events ev;
    Scene s;
    Node& n = s.createNode("N");
    n.setActive(false);
    n.add<Probe>(&ev, "n");
    s.start();
    s.frame(0.1f);
    EXPECT_TRUE(ev.empty());
    n.setActive(true);
    s.frame(0.1f);
    s.frame(0.1f);
    EXPECT_EQ(ev, (Events{"awake n", "update n", "update n"}));
}

// Has a creation hook but keeps the empty frame update.
class AwakeOnly : public BehaviourT<AwakeOnly> {
  public:
    Events* events = nullptr;
    std::string tag;
    void awake() override { events->push_back("awake " + tag); }
};

TEST(SceneUpdate, OneWithoutAnUpdateStillAwakesInItsTurn) {
    Events ev;
    Scene s;
    Node& a = s.createNode("A");
    a.add<Probe>(&ev, "a");
    Node& quiet = s.createNode("Quiet");
    quiet.setActive(false);
    auto& hook = quiet.add<AwakeOnly>();
    hook.events = &ev;
    hook.tag = "quiet";
    Node& b = s.createNode("B");
    b.add<Probe>(&ev, "b");
    s.start();
    ev.clear();
    s.frame(0.1f);
    EXPECT_EQ(ev, (Events{"update a", "update b"}));

    // Switched on: it awakes in the next frame, between the two it was made between, and only once,
    // also after going off and on again.
    ev.clear();
    quiet.setActive(true);
    s.frame(0.1f);
    quiet.setActive(false);
    quiet.setActive(true);
    s.frame(0.1f);
    EXPECT_EQ(ev, (Events{"update a", "awake quiet", "update b", "update a", "update b"}));
    EXPECT_FALSE(AwakeOnly().updatesEachFrame());
    EXPECT_TRUE(Probe(nullptr, "").updatesEachFrame());
}

struct DelayedFixture : ::testing::Test {
    Scene s;
    Node* owner = nullptr;
    Probe* probe = nullptr;
    int runs = 0;
    void SetUp() override {
        owner = &s.createNode("Owner");
        probe = &owner->add<Probe>(nullptr, "o");
    }
};

TEST_F(DelayedFixture, RunsOnceAfterItsDelay) {
    probe->doSmthAfter(0.3f, [this] { ++runs; });
    s.frame(0.1f);
    s.frame(0.1f);
    EXPECT_EQ(runs, 0);
    s.frame(0.1f);
    EXPECT_EQ(runs, 1);
    for (int i = 0; i < 5; ++i) s.frame(0.1f);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(s.pendingActionCount(), 0u);
}

TEST_F(DelayedFixture, DueTogetherRunEarliestFirst) {
    std::vector<int> order;
    probe->doSmthAfter(0.2f, [&] { order.push_back(2); });
    probe->doSmthAfter(0.1f, [&] { order.push_back(1); });
    probe->doSmthAfter(0.2f, [&] { order.push_back(3); });
    s.frame(0.5f);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(DelayedFixture, DroppedWhenTheOwnerIsDeactivatedEvenIfReactivatedInTime) {
    probe->doSmthAfter(0.3f, [this] { ++runs; });
    s.frame(0.1f);
    owner->setActive(false);
    s.frame(0.1f);
    owner->setActive(true);
    for (int i = 0; i < 5; ++i) s.frame(0.1f);
    EXPECT_EQ(runs, 0);

    // Deactivating a parent counts as well.
    Node& child = s.createNode("Child", owner);
    Probe& cp = child.add<Probe>(nullptr, "c");
    cp.doSmthAfter(0.2f, [this] { ++runs; });
    owner->setActive(false);
    owner->setActive(true);
    for (int i = 0; i < 5; ++i) s.frame(0.1f);
    EXPECT_EQ(runs, 0);
}

TEST_F(DelayedFixture, DroppedWhenTheOwnerIsDestroyed) {
    probe->doSmthAfter(0.3f, [this] { ++runs; });
    s.frame(0.1f);
    s.destroy(*owner);
    for (int i = 0; i < 5; ++i) s.frame(0.1f);
    EXPECT_EQ(runs, 0);
}

// Updates, then delayed actions, then physics contacts, then destroys, all within one frame.
TEST(SceneFrame, RunsUpdatesActionsPhysicsAndDestroysInThatOrder) {
    Events ev;
    Scene s;
    Node& updater = s.createNode("Updater");
    Probe& up = updater.add<Probe>(&ev, "u");
    Node& doomed = s.createNode("Doomed");
    doomed.add<Probe>(&ev, "d").logDestruction = true;
    doomed.get<Probe>()->enabled = false;

    Node& bullet = s.createNode("Bullet");
    bullet.addCollider(BoxCollider{{0, 0, 0}, {0.2f, 0.2f, 0.2f}, true});
    bullet.addBody(RigidBody{{0, 0, 10}, false});
    Node& wall = s.createNode("Wall");
    wall.setLocalPosition({0, 0, 1});
    wall.addCollider();
    wall.add<Probe>(&ev, "w");
    s.start();
    ev.clear();

    up.doSmthAfter(0.0f, [&] { ev.push_back("action"); });
    s.destroy(doomed);
    s.frame(0.1f);
    EXPECT_EQ(ev, (Events{"update u", "update w", "action", "contact w", "destroyed d"}));
}

// Keeps itself in the scene's list of live ones, as a button does.
class Listed : public BehaviourT<Listed> {
  public:
    int activations = 0;
    int deactivations = 0;
    void onActivated() override {
        ++activations;
        scene().activeList<Listed>().add(this);
    }
    void onDeactivated() override {
        ++deactivations;
        scene().activeList<Listed>().remove(this);
    }
};

std::vector<std::string> listedNames(Scene& s) {
    std::vector<std::string> out;
    for (Listed* l : s.activeList<Listed>().inTreeOrder(s.hierarchyVersion())) out.push_back(l->node().name);
    return out;
}

TEST(SceneActiveList, FollowsActivationDestructionAndCloning) {
    Scene s;
    Node& a = s.createNode("A");
    Node& b = s.createNode("B", &a);
    Listed& la = a.add<Listed>();
    Listed& lb = b.add<Listed>();
    Node& hidden = s.createNode("Hidden");
    hidden.setActive(false);
    Listed& lh = hidden.add<Listed>();
    EXPECT_EQ(listedNames(s), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(lh.activations, 0);

    a.setActive(false);
    EXPECT_TRUE(listedNames(s).empty());
    EXPECT_EQ(lb.deactivations, 1);
    b.setActive(false);  // already out through its parent: nothing more
    a.setActive(true);
    EXPECT_EQ(listedNames(s), (std::vector<std::string>{"A"}));
    EXPECT_EQ(lb.deactivations, 1);
    EXPECT_EQ(la.activations, 2);

    // An inactive template's copy is listed only once it is switched on; an active copy at once.
    Node& copy = s.clone(hidden);
    EXPECT_EQ(listedNames(s), (std::vector<std::string>{"A"}));
    copy.setActive(true);
    EXPECT_EQ(listedNames(s), (std::vector<std::string>{"A", "Hidden(Clone)"}));
    Node& copy2 = s.clone(a);
    EXPECT_EQ(listedNames(s), (std::vector<std::string>{"A", "Hidden(Clone)", "A(Clone)"}));
    EXPECT_EQ(copy2.get<Listed>()->activations, la.activations + 1);  // fields are copied

    s.destroy(copy);
    s.frame(0.1f);
    EXPECT_EQ(listedNames(s), (std::vector<std::string>{"A", "A(Clone)"}));
}

TEST(SceneActiveList, IsInTreeOrderAfterNodesMove) {
    Scene s;
    Node& left = s.createNode("Left");
    Node& right = s.createNode("Right");
    Node& x = s.createNode("X", &right);
    Node& y = s.createNode("Y", &left);
    x.add<Listed>();
    y.add<Listed>();
    right.add<Listed>();
    EXPECT_EQ(listedNames(s), (std::vector<std::string>{"Y", "Right", "X"}));
    x.setParent(&left);  // now after Y under Left
    EXPECT_EQ(listedNames(s), (std::vector<std::string>{"Y", "X", "Right"}));
    y.setParent(&right);
    EXPECT_EQ(listedNames(s), (std::vector<std::string>{"X", "Right", "Y"}));
}

TEST(SceneActiveList, EveryActivationIsPairedWhenTheSceneGoes) {
    int activations = 0, deactivations = 0;
    {
        Scene s;
        Node& a = s.createNode("A");
        Node& b = s.createNode("B", &a);
        Listed& la = a.add<Listed>();
        Listed& lb = b.add<Listed>();
        s.frame(0.1f);
        // The counts outlive the scene, whose behaviours go with it.
        struct Tally : BehaviourT<Tally> {
            Tally(int* on, int* off) : on(on), off(off) {}
            int* on;
            int* off;
            void onActivated() override { ++*on; }
            void onDeactivated() override { ++*off; }
        };
        b.add<Tally>(&activations, &deactivations);
        EXPECT_EQ(la.activations + lb.activations, 2);
    }
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(deactivations, 1);
}

}  // namespace
}  // namespace mv
