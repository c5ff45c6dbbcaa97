/*
 * Exercises CPositionNode both as a parent/child tree and as the holder of a local and an absolute
 * matrix. TestNode exposes the base-class child list and can log each Render call together with
 * the matrix passed down to it. Forest owns four such nodes named a to d, so a hierarchy can be
 * written as a short string and checked from both the child-list side and the GetParent side.
 * Table-driven sequences run one action per step and compare the picture after each step. Other
 * tests cover refused operations, unlinking on destruction, render order, product order, and
 * placement calls matching the same calls on CPositionMatrix.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vrn/common/CFatalException.h"
#include "vrn/engine/CPositionNode.h"

namespace {

using vrn::CMatrix4x4;
using vrn::CPositionMatrix;
using vrn::CPositionNode;
using vrn::CVector3;
using vrn::IPositionNode;

// A node whose child list the tests can read, and that can record its renders.
class TestNode : public CPositionNode {
public:
    TestNode() = default;
    // The given matrix becomes only the local matrix; StartAsIdentity expects the absolute matrix
    // to stay identity until Render or UpdateAbsMatrix computes it.
    explicit TestNode(const CMatrix4x4& m) : CPositionNode(m) {}

    // Gives read-only access to children_ so the list order can be pictured and compared with each
    // child's GetParent.
    const std::list<IPositionNode*>& Children() const { return children_; }

    // Records the visit before delegating, so the log follows the order in which
    // CPositionNode::Render reaches the nodes, and parentAbs holds exactly the matrix handed down
    // by the caller.
    void Render(const CMatrix4x4& parentAbsMatrix) override {
        if (log != nullptr) log->push_back({name, parentAbsMatrix});
        CPositionNode::Render(parentAbsMatrix);
    }

    struct Visit {
        char name;
        CMatrix4x4 parentAbs;
    };
    // '?' marks a node with no name; Forest sets 'a' to 'd'. log stays null, and nothing is
    // recorded, unless a test points it at a vector.
    char name = '?';
    std::vector<Visit>* log = nullptr;
};

// Checks all 16 elements against an absolute tolerance of 1e-5 and names the failing index, since
// products of rotations rarely match bit for bit.
void ExpectMatrixNear(const CMatrix4x4& actual, const CMatrix4x4& expected) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.e[i], expected.e[i], 1e-5f) << "element " << i;
}

// Four nodes a, b, c, d and a textual picture of their hierarchy: "a:bc c:d" lists
// the non-empty child lists in node order.
class Forest {
public:
    // Each node starts as a root with an identity matrix; std::map keeps keys ordered, so a, b, c,
    // d is the iteration order that Picture and ExpectConsistent rely on.
    Forest() {
        for (char n = 'a'; n <= 'd'; ++n) {
            nodes_[n] = std::make_unique<TestNode>();
            nodes_[n]->name = n;
        }
    }
    // std::map::at throws std::out_of_range for a name outside 'a' to 'd' instead of inserting an
    // empty entry.
    TestNode* operator[](char n) { return nodes_.at(n).get(); }

    // Linear search over the four owned nodes; a '?' in a picture means some child list holds a
    // node this forest does not own.
    char NameOf(IPositionNode* node) const {
        for (const auto& [n, p] : nodes_)
            if (p.get() == node) return n;
        return '?';
    }

    // Children lists as seen by each parent.
    std::string Picture() const {
        std::ostringstream out;
        // Leaves are skipped and children are written in list order. For example, with b and d
        // under a and c under b, the result is "a:bd b:c"; with no links at all it is the empty
        // string.
        for (const auto& [n, p] : nodes_) {
            if (p->Children().empty()) continue;
            // tellp is zero only before the first group is written, so the space goes between
            // groups and never at the start.
            if (out.tellp() > 0) out << ' ';
            out << n << ':';
            for (IPositionNode* child : p->Children())
                out << NameOf(child);
        }
        return out.str();
    }

    // Both sides of every relation agree: each child's GetParent names the list holding
    // it, and a node in no list is a root.
    void ExpectConsistent() const {
        // The first pass maps each child to the list holding it and flags a node found in two
        // lists. The second pass checks every node's GetParent against that map, with no entry
        // meaning a root.
        std::map<char, char> parentOf;
        for (const auto& [n, p] : nodes_)
            for (IPositionNode* child : p->Children()) {
                const char c = NameOf(child);
                EXPECT_EQ(parentOf.count(c), 0u) << c << " is in two child lists";
                parentOf[c] = n;
            }
        for (const auto& [n, p] : nodes_) {
            IPositionNode* parent = p->GetParent();
            if (parentOf.count(n)) {
                EXPECT_EQ(parent, nodes_.at(parentOf[n]).get()) << "parent of " << n;
            } else {
                EXPECT_EQ(parent, nullptr) << n << " should be a root";
            }
        }
    }

private:
    std::map<char, std::unique_ptr<TestNode>> nodes_;
};

// One scripted action and the Picture string expected once it has run.
struct Step {
    std::function<void(Forest&)> action;
    std::string picture;  // expected hierarchy afterwards
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// Attach calls the child with its new parent, while Add calls the parent with the child, so the
// argument order differs. Names are captured by value so the actions can sit in a table and run on
// a fresh Forest.
std::function<void(Forest&)> Attach(char node, char parent) {
    return [=](Forest& f) { f[node]->AttachToParent(f[parent]); };
}
std::function<void(Forest&)> Add(char parent, char child) {
    return [=](Forest& f) { f[parent]->AddChild(f[child]); };
}
std::function<void(Forest&)> Detach(char node) {
    return [=](Forest& f) { f[node]->DetachFromParent(); };
}
std::function<void(Forest&)> Remove(char parent, char child) {
    return [=](Forest& f) { f[parent]->RemoveChild(f[child]); };
}
// RemoveChild(nullptr) is expected to change nothing and not throw, unlike AddChild(nullptr),
// which the next test expects to raise.
std::function<void(Forest&)> RemoveNull(char parent) {
    return [=](Forest& f) { f[parent]->RemoveChild(nullptr); };
}
std::function<void(Forest&)> RemoveAll(char parent) {
    return [=](Forest& f) { f[parent]->RemoveAllChildren(); };
}

TEST(PositionNodeHierarchy, SequencesKeepBothSidesInStep) {
    // Every sequence starts from four roots. A step that changes nothing still rechecks the
    // picture, which shows that repeated, self, foreign and already-removed operations are no-ops.
    // In the last sequence, attaching c to a carries d along. Add('d', 'a') is then allowed
    // because, after c was detached, d is not below a.
    const std::vector<Sequence> sequences = {
        {"re-parent through AttachToParent",
         {{Attach('b', 'a'), "a:b"},
          {Attach('c', 'a'), "a:bc"},
          {Attach('b', 'c'), "a:c c:b"},
          {Attach('b', 'c'), "a:c c:b"},  // current parent: nothing changes
          {Attach('b', 'b'), "a:c c:b"},  // itself: nothing changes
          {Attach('b', 'a'), "a:cb"}}},   // back to a: appended at the end
        {"re-parent through AddChild",
         {{Add('a', 'b'), "a:b"},
          {Add('a', 'c'), "a:bc"},
          {Add('d', 'b'), "a:c d:b"},
          {Add('d', 'b'), "a:c d:b"},
          {Add('a', 'a'), "a:c d:b"},
          {Add('a', 'd'), "a:cd d:b"}}},
        {"detach and remove",
         {{Add('a', 'b'), "a:b"},
          {Add('a', 'c'), "a:bc"},
          {Add('a', 'd'), "a:bcd"},
          {Remove('a', 'c'), "a:bd"},
          {Remove('b', 'd'), "a:bd"},  // not a child of b
          {Remove('a', 'c'), "a:bd"},  // no longer a child
          {RemoveNull('a'), "a:bd"},
          {Detach('b'), "a:d"},
          {Detach('b'), "a:d"},  // already a root
          {Add('a', 'c'), "a:dc"},
          {RemoveAll('a'), ""},
          {RemoveAll('a'), ""}}},
        {"subtrees move whole",
         {{Attach('b', 'a'), "a:b"},
          {Attach('c', 'b'), "a:b b:c"},
          {Attach('d', 'c'), "a:b b:c c:d"},
          {Attach('c', 'a'), "a:bc c:d"},
          {Detach('c'), "a:b c:d"},
          {Add('d', 'a'), "a:b c:d d:a"}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        Forest forest;
        // The nested traces name the sequence and step index, so a failure points at the step that
        // broke the picture or the links.
        for (size_t i = 0; i < sequence.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            sequence.steps[i].action(forest);
            EXPECT_EQ(forest.Picture(), sequence.steps[i].picture);
            forest.ExpectConsistent();
        }
    }
}

// Each case starts from "a:bd b:c". It must throw CFatalException with "Invalid parameter" and
// leave the tree unchanged. The cyclic cases try to put a or b under one of its own descendants.
TEST(PositionNodeHierarchy, RefusesNullAndCyclicParentsAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(Forest&)> action;
        // Expected start of the call stack: the innermost function comes first, followed by " <- "
        // and its caller. The AddChild cycle case thus shows AddChild delegating to
        // AttachToParent.
        const char* callStackStart;
    };
    const std::vector<Case> cases = {
        {"attach to null", [](Forest& f) { f['b']->AttachToParent(nullptr); },
         "vrn::CPositionNode::AttachToParent <- "},
        {"add null child", [](Forest& f) { f['a']->AddChild(nullptr); }, "vrn::CPositionNode::AddChild <- "},
        {"root below its grandchild", Attach('a', 'c'), "vrn::CPositionNode::AttachToParent <- "},
        {"attached node below its child", Attach('b', 'c'), "vrn::CPositionNode::AttachToParent <- "},
        {"grandchild adds the root", Add('c', 'a'),
         "vrn::CPositionNode::AttachToParent <- vrn::CPositionNode::AddChild <- "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forest forest;
        forest['b']->AttachToParent(forest['a']);
        forest['c']->AttachToParent(forest['b']);
        forest['d']->AttachToParent(forest['a']);
        try {
            c.action(forest);
            ADD_FAILURE() << "no exception";
        } catch (const vrn::CFatalException& e) {
            EXPECT_EQ(e.GetMessage(), "Invalid parameter");
            // rfind starting at position 0 can only match at the beginning, which makes this a
            // prefix test.
            EXPECT_EQ(e.GetCallStack().rfind(c.callStackStart, 0), 0u) << e.GetCallStack();
        }
        EXPECT_EQ(forest.Picture(), "a:bd b:c");
        forest.ExpectConsistent();
        // The forest still renders (no loop was made).
        forest['a']->Render(vrn::kIdentityMatrix);
    }
}

// Destroying a node that has a parent and children must unlink it on both sides. Destroying a leaf
// must drop it from its parent's list. Deleting through IPositionNode* must also unlink, which
// relies on the interface destructor reaching CPositionNode's.
TEST(PositionNodeHierarchy, DestroyingNodesLeavesNoDanglingLinks) {
    const CMatrix4x4 childLocal = vrn::TranslationMatrix(CVector3(1.0f, 2.0f, 3.0f));
    auto root = std::make_unique<TestNode>();
    auto middle = std::make_unique<TestNode>();
    auto child1 = std::make_unique<TestNode>(childLocal);
    auto child2 = std::make_unique<TestNode>();
    middle->AttachToParent(root.get());
    child1->AttachToParent(middle.get());
    child2->AttachToParent(middle.get());

    middle.reset();  // a node with a parent and two children
    EXPECT_TRUE(root->Children().empty());
    EXPECT_EQ(child1->GetParent(), nullptr);
    EXPECT_EQ(child2->GetParent(), nullptr);
    // Being orphaned leaves the local matrix as constructed: translation (1, 2, 3).
    ExpectMatrixNear(child1->Matrix(), childLocal);

    child1->AttachToParent(root.get());
    child2->AttachToParent(root.get());
    child1.reset();  // a leaf leaves its parent's list
    ASSERT_EQ(root->Children().size(), 1u);
    EXPECT_EQ(root->Children().front(), child2.get());

    // Deleting through the interface, as the scene manager does.
    IPositionNode* owned = root.release();
    delete owned;
    EXPECT_EQ(child2->GetParent(), nullptr);
}

// Each constructor form sets only the local matrix, and the absolute matrix stays identity. The
// component form takes position, Euler angles, an int and a scale, which GetZ and GetScaleY read
// back.
TEST(PositionNodeMatrices, StartAsIdentity) {
    TestNode node;
    EXPECT_TRUE(node.Matrix().IsIdentity());
    EXPECT_TRUE(node.AbsMatrix().IsIdentity());
    TestNode placed(vrn::TranslationMatrix(CVector3(4.0f, 5.0f, 6.0f)));
    EXPECT_TRUE(placed.AbsMatrix().IsIdentity());
    CPositionNode built(CVector3(1.0f, 2.0f, 3.0f), CVector3(0.0f, 0.0f, 0.0f), 4,
                        CVector3(2.0f, 2.0f, 2.0f));
    EXPECT_TRUE(built.AbsMatrix().IsIdentity());
    EXPECT_NEAR(built.GetScaleY(), 2.0f, 1e-6f);
    EXPECT_NEAR(built.GetZ(), 3.0f, 1e-6f);
}

// Render is expected to set each absolute matrix to parentAbs times local and then descend depth
// first in child order. With b and d attached to a in that order and c under b, the visits run a,
// b, c, d, and d receives absA, not absC.
TEST(PositionNodeMatrices, RenderIsDepthFirstAndCombinesParentFirst) {
    // a -> b -> c, a -> d; every node moved and turned so that the product order shows.
    Forest forest;
    std::vector<TestNode::Visit> visits;
    const std::map<char, CMatrix4x4> locals = {
        {'a', vrn::TranslationMatrix(CVector3(10.0f, 0.0f, 0.0f)) * vrn::YRotationMatrix(0.5f)},
        {'b', vrn::TranslationMatrix(CVector3(0.0f, 2.0f, 0.0f)) * vrn::XRotationMatrix(0.3f)},
        {'c', vrn::TranslationMatrix(CVector3(0.0f, 0.0f, 3.0f)) * vrn::ScalingMatrix(2.0f)},
        {'d', vrn::TranslationMatrix(CVector3(-1.0f, 0.0f, 0.0f))},
    };
    for (const auto& [n, m] : locals) {
        // Matrix() yields a writable local matrix, so this replaces it in place; every node logs
        // into the same vector.
        forest[n]->Matrix() = m;
        forest[n]->log = &visits;
    }
    forest['b']->AttachToParent(forest['a']);
    forest['c']->AttachToParent(forest['b']);
    forest['d']->AttachToParent(forest['a']);

    const CMatrix4x4 world = vrn::TranslationMatrix(CVector3(0.0f, 0.0f, -5.0f));
    forest['a']->Render(world);

    // Parents multiply on the left, so absC = world * A * B * C. The reverse order would give
    // different results because the rotations and scaling do not commute.
    const CMatrix4x4 absA = world * locals.at('a');
    const CMatrix4x4 absB = absA * locals.at('b');
    const CMatrix4x4 absC = absB * locals.at('c');
    const CMatrix4x4 absD = absA * locals.at('d');
    ExpectMatrixNear(forest['a']->AbsMatrix(), absA);
    ExpectMatrixNear(forest['b']->AbsMatrix(), absB);
    ExpectMatrixNear(forest['c']->AbsMatrix(), absC);
    ExpectMatrixNear(forest['d']->AbsMatrix(), absD);

    ASSERT_EQ(visits.size(), 4u);
    const char order[] = {'a', 'b', 'c', 'd'};
    const CMatrix4x4 passed[] = {world, absA, absB, absA};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(visits[i].name, order[i]);
        ExpectMatrixNear(visits[i].parentAbs, passed[i]);
    }
}

// UpdateAbsMatrix is expected to recompute only the node it is called on, from its parent's stored
// absolute matrix and its own current local matrix. After Render the parent stores x = 1. Moving
// the parent to x = 6 without rendering still gives the child (1, 0, 0) + (0, 1, 2) = (1, 1, 2).
TEST(PositionNodeMatrices, UpdateAbsMatrixUsesTheParentsLastAbsoluteMatrix) {
    TestNode parent(vrn::TranslationMatrix(CVector3(1.0f, 0.0f, 0.0f)));
    TestNode child(vrn::TranslationMatrix(CVector3(0.0f, 1.0f, 0.0f)));
    child.AttachToParent(&parent);
    parent.Render(vrn::kIdentityMatrix);

    parent.MoveX(5.0f);  // not rendered yet
    child.MoveZ(2.0f);
    child.UpdateAbsMatrix();
    ExpectMatrixNear(child.AbsMatrix(), vrn::TranslationMatrix(CVector3(1.0f, 1.0f, 2.0f)));

    parent.UpdateAbsMatrix();  // a root takes its local matrix
    ExpectMatrixNear(parent.AbsMatrix(), vrn::TranslationMatrix(CVector3(6.0f, 0.0f, 0.0f)));
    // The child was not touched by its parent's update.
    ExpectMatrixNear(child.AbsMatrix(), vrn::TranslationMatrix(CVector3(1.0f, 1.0f, 2.0f)));
}

// Each placement operation of the node must do what the same operation does on the
// local matrix, on the right axis.
TEST(PositionNodePlacement, ForwardsToTheLocalMatrix) {
    // Each op pairs a node call with the identical CPositionMatrix call. Both run from the same
    // start frame, and the resulting local matrices must agree.
    struct Op {
        const char* name;
        std::function<void(IPositionNode&)> onNode;
        std::function<void(CPositionMatrix&)> onMatrix;
    };
    // The components are distinct and of mixed sign, so a swapped or negated axis changes the
    // result.
    const CVector3 v(0.5f, -1.5f, 2.5f);
    const std::vector<Op> ops = {
        {"SetX", [](IPositionNode& n) { n.SetX(7.0f); }, [](CPositionMatrix& m) { m.SetX(7.0f); }},
        {"SetY", [](IPositionNode& n) { n.SetY(7.0f); }, [](CPositionMatrix& m) { m.SetY(7.0f); }},
        {"SetZ", [](IPositionNode& n) { n.SetZ(7.0f); }, [](CPositionMatrix& m) { m.SetZ(7.0f); }},
        {"SetPosition", [&](IPositionNode& n) { n.SetPosition(v); },
         [&](CPositionMatrix& m) { m.SetPosition(v); }},
        {"MoveX", [](IPositionNode& n) { n.MoveX(2.0f); }, [](CPositionMatrix& m) { m.MoveX(2.0f); }},
        {"MoveY", [](IPositionNode& n) { n.MoveY(2.0f); }, [](CPositionMatrix& m) { m.MoveY(2.0f); }},
        {"MoveZ", [](IPositionNode& n) { n.MoveZ(2.0f); }, [](CPositionMatrix& m) { m.MoveZ(2.0f); }},
        {"Move", [&](IPositionNode& n) { n.Move(v); }, [&](CPositionMatrix& m) { m.Move(v); }},
        {"MoveLocalX", [](IPositionNode& n) { n.MoveLocalX(2.0f); },
         [](CPositionMatrix& m) { m.MoveLocalX(2.0f); }},
        {"MoveLocalY", [](IPositionNode& n) { n.MoveLocalY(2.0f); },
         [](CPositionMatrix& m) { m.MoveLocalY(2.0f); }},
        {"MoveLocalZ", [](IPositionNode& n) { n.MoveLocalZ(2.0f); },
         [](CPositionMatrix& m) { m.MoveLocalZ(2.0f); }},
        {"MoveLocal", [&](IPositionNode& n) { n.MoveLocal(v); }, [&](CPositionMatrix& m) { m.MoveLocal(v); }},
        {"SetEulerAngles", [](IPositionNode& n) { n.SetEulerAngles(CVector3(0.1f, 0.2f, 0.3f), 2); },
         [](CPositionMatrix& m) { m.SetEulerAngles(CVector3(0.1f, 0.2f, 0.3f), 2); }},
        {"RotateX", [](IPositionNode& n) { n.RotateX(0.4f); }, [](CPositionMatrix& m) { m.RotateX(0.4f); }},
        {"RotateY", [](IPositionNode& n) { n.RotateY(0.4f); }, [](CPositionMatrix& m) { m.RotateY(0.4f); }},
        {"RotateZ", [](IPositionNode& n) { n.RotateZ(0.4f); }, [](CPositionMatrix& m) { m.RotateZ(0.4f); }},
        {"RotateLocalX", [](IPositionNode& n) { n.RotateLocalX(0.4f); },
         [](CPositionMatrix& m) { m.RotateLocalX(0.4f); }},
        {"RotateLocalY", [](IPositionNode& n) { n.RotateLocalY(0.4f); },
         [](CPositionMatrix& m) { m.RotateLocalY(0.4f); }},
        {"RotateLocalZ", [](IPositionNode& n) { n.RotateLocalZ(0.4f); },
         [](CPositionMatrix& m) { m.RotateLocalZ(0.4f); }},
        {"SetScaleX", [](IPositionNode& n) { n.SetScaleX(4.0f); },
         [](CPositionMatrix& m) { m.SetScaleX(4.0f); }},
        {"SetScaleY", [](IPositionNode& n) { n.SetScaleY(4.0f); },
         [](CPositionMatrix& m) { m.SetScaleY(4.0f); }},
        {"SetScaleZ", [](IPositionNode& n) { n.SetScaleZ(4.0f); },
         [](CPositionMatrix& m) { m.SetScaleZ(4.0f); }},
        {"SetScale(vector)", [&](IPositionNode& n) { n.SetScale(v); },
         [&](CPositionMatrix& m) { m.SetScale(v); }},
        {"SetScale(float)", [](IPositionNode& n) { n.SetScale(4.0f); },
         [](CPositionMatrix& m) { m.SetScale(4.0f); }},
        {"ScaleX", [](IPositionNode& n) { n.ScaleX(3.0f); }, [](CPositionMatrix& m) { m.ScaleX(3.0f); }},
        {"ScaleY", [](IPositionNode& n) { n.ScaleY(3.0f); }, [](CPositionMatrix& m) { m.ScaleY(3.0f); }},
        {"ScaleZ", [](IPositionNode& n) { n.ScaleZ(3.0f); }, [](CPositionMatrix& m) { m.ScaleZ(3.0f); }},
        {"Scale", [](IPositionNode& n) { n.Scale(3.0f); }, [](CPositionMatrix& m) { m.Scale(3.0f); }},
    };
    // A frame whose axes, scales and position all differ, so a wrong axis shows.
    const CPositionMatrix start(CVector3(1.0f, 2.0f, 3.0f), CVector3(0.3f, 0.2f, 0.1f), 4,
                                CVector3(1.0f, 2.0f, 3.0f));
    // A fresh node and a fresh matrix copy per op keep the ops independent of one another.
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        CPositionNode node(start);
        CPositionMatrix expected(start);
        op.onNode(node);
        op.onMatrix(expected);
        ExpectMatrixNear(node.Matrix(), expected);
    }

    // Position getters must return the start values exactly. Scales and angles are checked only
    // within 1e-5.
    CPositionNode node(start);
    EXPECT_FLOAT_EQ(node.GetX(), 1.0f);
    EXPECT_FLOAT_EQ(node.GetY(), 2.0f);
    EXPECT_FLOAT_EQ(node.GetZ(), 3.0f);
    const CVector3 position = node.GetPosition();
    EXPECT_FLOAT_EQ(position.x, 1.0f);
    EXPECT_FLOAT_EQ(position.y, 2.0f);
    EXPECT_FLOAT_EQ(position.z, 3.0f);
    EXPECT_NEAR(node.GetScaleX(), 1.0f, 1e-5f);
    EXPECT_NEAR(node.GetScaleY(), 2.0f, 1e-5f);
    EXPECT_NEAR(node.GetScaleZ(), 3.0f, 1e-5f);
    const CVector3 scale = node.GetScale();
    EXPECT_NEAR(scale.y, 2.0f, 1e-5f);
    EXPECT_NEAR(scale.z, 3.0f, 1e-5f);
    // Scale is reset to 1 before reading the angles back with the same int, 4, that built start;
    // the angles must match the 0.3, 0.2 and 0.1 given there.
    node.SetScale(1.0f);
    const CVector3 angles = node.GetEulerAngles(4);
    EXPECT_NEAR(angles.x, 0.3f, 1e-5f);
    EXPECT_NEAR(angles.y, 0.2f, 1e-5f);
    EXPECT_NEAR(angles.z, 0.1f, 1e-5f);
}

}  // namespace

namespace {

// A point in a node's own space reaches the world through its own matrix first, then
// through each parent's: parent x child, never child x parent. Rotated and unevenly
// scaled parents make the two orders differ (translations alone commute).
TEST(PositionNodeMatrices, AbsoluteMatrixAppliesTheChildBeforeItsParents) {
    TestNode grandparent;
    grandparent.Matrix() = vrn::TranslationMatrix(CVector3(10.0f, -3.0f, 2.0f)) * vrn::YRotationMatrix(0.7f) *
                           vrn::ScalingMatrix(CVector3(1.0f, 2.0f, 3.0f));
    TestNode parent;
    parent.Matrix() = vrn::TranslationMatrix(CVector3(0.0f, 4.0f, 0.0f)) * vrn::XRotationMatrix(-1.1f) *
                      vrn::ScalingMatrix(0.5f);
    TestNode child;
    child.Matrix() = vrn::TranslationMatrix(CVector3(1.0f, 0.0f, -2.0f)) * vrn::ZRotationMatrix(1.3f);
    parent.AttachToParent(&grandparent);
    child.AttachToParent(&parent);

    // Reference mapping: apply the child's local matrix first, then the parent's, then the
    // grandparent's.
    const auto toWorld = [&](const CVector3& p) {
        return grandparent.Matrix().TransformPoint(
            parent.Matrix().TransformPoint(child.Matrix().TransformPoint(p)));
    };
    // The origin checks translation alone, the two unit points check single axes, and the last is
    // a general point.
    const CVector3 points[] = {
        {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.3f, -2.0f, 5.0f}};
    // Both ways of computing absolute matrices must agree with toWorld. For UpdateAbsMatrix this
    // holds only when nodes are updated from the root down, since each node reads its parent's
    // stored result.
    const struct {
        const char* name;
        std::function<void()> update;
    } ways[] = {
        {"Render", [&] { grandparent.Render(vrn::kIdentityMatrix); }},
        {"UpdateAbsMatrix from the root down",
         [&] {
             grandparent.UpdateAbsMatrix();
             parent.UpdateAbsMatrix();
             child.UpdateAbsMatrix();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        grandparent.Matrix().RotateLocalZ(0.2f);  // changed between the ways: each must recompute
        way.update();
        for (const CVector3& p : points) {
            const CVector3 expected = toWorld(p);
            // The child's absolute matrix alone must map the point as toWorld does, within 1e-4.
            const CVector3 actual = child.AbsMatrix().TransformPoint(p);
            EXPECT_NEAR(actual.x, expected.x, 1e-4f);
            EXPECT_NEAR(actual.y, expected.y, 1e-4f);
            EXPECT_NEAR(actual.z, expected.z, 1e-4f);
        }
    }
}

}  // namespace
