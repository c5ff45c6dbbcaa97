/*
 * Tests CResourceManager on several fronts. It registers resource types by name with a default
 * extension. It finds files as given, then in a type's folders, then in the common folders. It
 * shares resources by type, found path, caps and group under a count that ReleaseResource takes
 * down. FakeResource counts live and made objects in static counters, so tests can tell a reused
 * resource from a new one, while ThrowingResource, FatalResource and NullFactory make creation
 * fail in three ways. Found paths come back with back-slashes, so expected paths are built through
 * Folder and SystemPath. Removing a type with force, or destroying the manager, deletes what is
 * still recorded.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "TempFolder.h"
#include "vrn/common/CFatalException.h"
#include "vrn/render/CResource.h"
#include "vrn/render/CResourceManager.h"

namespace {

using vrn::CResourceManager;
using vrn::IResource;
using vrn::SResourceSpec;

// A resource that counts how many of its kind are alive and remembers its device.
class FakeResource : public vrn::CResource {
public:
    // alive falls in the destructor while made only rises between resets, so made counts creations
    // and alive counts objects not yet deleted.
    FakeResource(vrn::IRenderDevice* device, const SResourceSpec* spec) : CResource(spec), device_(device) {
        ++alive;
        ++made;
    }
    ~FakeResource() override { --alive; }
    vrn::IRenderDevice* Device() const { return device_; }

    static int alive;
    static int made;

private:
    vrn::IRenderDevice* device_;
};
// These counters are shared by every FakeResource. SetUp resets both, and tests that build their
// own managers reset alive.
int FakeResource::alive = 0;
int FakeResource::made = 0;

// Throws a standard exception from the constructor, so GetResource meets a creation failure that
// is not a fatal raise.
class ThrowingResource : public vrn::CResource {
public:
    ThrowingResource(vrn::IRenderDevice*, const SResourceSpec* spec) : CResource(spec) {
        throw std::runtime_error("cannot load");
    }
};

// Raises the engine's fatal exception from the constructor instead.
class FatalResource : public vrn::CResource {
public:
    FatalResource(vrn::IRenderDevice*, const SResourceSpec* spec) : CResource(spec) {
        VRN_RAISE("Cannot read file");
    }
};

// Registered as a factory that returns no resource.
IResource* NullFactory(vrn::IRenderDevice*, const SResourceSpec*) {
    return nullptr;
}

// Native folder path in the system's spelling: separators as back-slashes.
std::string SystemPath(const std::string& native) {
    std::string path = native;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeResource::alive = 0;
        FakeResource::made = 0;
        // Every fixture test starts with Texture registered and no default extension.
        ASSERT_TRUE(manager_.RegisterResourceType<FakeResource>("Texture", ""));
    }
    // Joins with '/' and then converts the whole path, so it matches the back-slashed names
    // FindResourceFile returns.
    std::string Folder(const std::string& relative) const {
        return SystemPath(temp_.Path() + "/" + relative);
    }

    TempFolder temp_;
    vrn::IRenderDevice* device_ = reinterpret_cast<vrn::IRenderDevice*>(0x1234);
    // Declared after device_, so it is built from the pointer already set.
    // SharedByKeyAndCountedDown checks that FakeResource received that pointer.
    CResourceManager manager_{device_};
};

TEST_F(ResourceManagerTest, RegistrationIsOncePerName) {
    // SetUp already registered Texture, so a second registration fails whatever its extension.
    EXPECT_FALSE(manager_.RegisterResourceType<FakeResource>("Texture", ".png"));
    EXPECT_TRUE(manager_.RegisterResourceType<FakeResource>("Mesh", ".x"));
    // Mesh holds no resources, so it goes without force. Once it is gone, removal fails and the
    // name can be registered again.
    EXPECT_TRUE(manager_.RemoveResourceType("Mesh", false));
    EXPECT_FALSE(manager_.RemoveResourceType("Mesh", false));
    EXPECT_TRUE(manager_.RegisterResourceType<FakeResource>("Mesh", ""));
}

TEST_F(ResourceManagerTest, SearchOrderAsGivenThenTypeThenCommonFolders) {
    // a.png is in the working folder and the type folder, b.png in the type and common folders,
    // and c.png only in common. The name as given wins, then the type's folder, then common.
    temp_.Write("work/a.png", "working folder");
    temp_.Write("type/a.png");
    temp_.Write("type/b.png");
    temp_.Write("common/b.png");
    temp_.Write("common/c.png");
    temp_.Write("common/sub/d.png");
    WorkingFolder work(temp_.Path() + "/work");

    ASSERT_TRUE(manager_.AddResourceFolder(Folder("common"), ""));
    // Added with a trailing back-slash, the type folder still gives a single separator in found
    // paths.
    ASSERT_TRUE(manager_.AddResourceFolder(Folder("type") + "\\", "Texture"));
    EXPECT_EQ(manager_.FindResourceFile("Texture", "a.png"), "a.png");
    EXPECT_EQ(manager_.FindResourceFile("Texture", "b.png"), Folder("type") + "\\b.png");
    EXPECT_EQ(manager_.FindResourceFile("Texture", "c.png"), Folder("common") + "\\c.png");
    // A name with a folder part keeps it below every folder.
    EXPECT_EQ(manager_.FindResourceFile("Texture", "sub\\d.png"), Folder("common") + "\\sub\\d.png");
    // A missing file, an unregistered type and an empty name all give an empty path. GetResource
    // with an empty name gives null.
    EXPECT_EQ(manager_.FindResourceFile("Texture", "missing.png"), "");
    EXPECT_EQ(manager_.FindResourceFile("Mesh", "a.png"), "");
    EXPECT_EQ(manager_.FindResourceFile("Texture", ""), "");  // not the folders themselves
    EXPECT_EQ(manager_.GetResource("Texture", "", 0, 0), nullptr);
}

TEST_F(ResourceManagerTest, FoldersAreSearchedInTheOrderAdded) {
    temp_.Write("A/f.png");
    temp_.Write("B/f.png");
    // B is added before A, so B's f.png is found first.
    ASSERT_TRUE(manager_.AddResourceFolder(Folder("B"), ""));
    ASSERT_TRUE(manager_.AddResourceFolder(Folder("A"), ""));
    EXPECT_EQ(manager_.FindResourceFile("Texture", "f.png"), Folder("B") + "\\f.png");

    // Removal matches B given with a trailing back-slash. A second removal finds nothing to take.
    EXPECT_TRUE(manager_.RemoveResourceFolder(Folder("B") + "\\", ""));
    EXPECT_EQ(manager_.FindResourceFile("Texture", "f.png"), Folder("A") + "\\f.png");
    EXPECT_FALSE(manager_.RemoveResourceFolder(Folder("B"), ""));
    // Clears the common list, so f.png is no longer found anywhere.
    EXPECT_TRUE(manager_.RemoveAllResourceFolders(""));
    EXPECT_EQ(manager_.FindResourceFile("Texture", "f.png"), "");
}

TEST_F(ResourceManagerTest, FolderOperationsRefuseUnknownTypesAndEmptyNames) {
    temp_.Write("A/f.png");
    // Sound is never registered, so every folder operation on it fails, and A is never added to
    // any list.
    EXPECT_FALSE(manager_.AddResourceFolder(Folder("A"), "Sound"));
    EXPECT_FALSE(manager_.RemoveResourceFolder(Folder("A"), "Sound"));
    EXPECT_FALSE(manager_.RemoveAllResourceFolders("Sound"));
    EXPECT_EQ(manager_.FindResourceFile("Texture", "f.png"), "");

    // An empty name would become "\", the root.
    EXPECT_FALSE(manager_.AddResourceFolder("", ""));
    EXPECT_FALSE(manager_.AddResourceFolder("", "Texture"));
    EXPECT_FALSE(manager_.RemoveResourceFolder("", ""));

    // Duplicates are kept; a removal takes one of them.
    EXPECT_TRUE(manager_.AddResourceFolder(Folder("A"), "Texture"));
    EXPECT_TRUE(manager_.AddResourceFolder(Folder("A"), "Texture"));
    EXPECT_TRUE(manager_.RemoveResourceFolder(Folder("A"), "Texture"));
    EXPECT_EQ(manager_.FindResourceFile("Texture", "f.png"), Folder("A") + "\\f.png");
}

TEST_F(ResourceManagerTest, DefaultExtensionOnlyForNamesWithoutADot) {
    ASSERT_TRUE(manager_.RegisterResourceType<FakeResource>("Mesh", ".x"));
    temp_.Write("work/cube.x");
    temp_.Write("work/cube.txt");
    temp_.Write("work/dir.v1/ball.x");
    temp_.Write("work/dir.v1/ball.y");
    temp_.Write("models/tree.x");
    WorkingFolder work(temp_.Path() + "/work");
    // The default .x is added only when the file part has no dot. "dir.v1\ball" gets it because
    // its dot is in the folder part, while "cube.txt" and "dir.v1\ball.y" are taken as given.
    EXPECT_EQ(manager_.FindResourceFile("Mesh", "cube"), "cube.x");
    EXPECT_EQ(manager_.FindResourceFile("Mesh", "cube.txt"), "cube.txt");
    EXPECT_EQ(manager_.FindResourceFile("Mesh", "dir.v1\\ball"), "dir.v1\\ball.x");
    EXPECT_EQ(manager_.FindResourceFile("Mesh", "dir.v1\\ball.y"), "dir.v1\\ball.y");
    // The extension also applies below the search folders.
    ASSERT_TRUE(manager_.AddResourceFolder(Folder("models"), "Mesh"));
    EXPECT_EQ(manager_.FindResourceFile("Mesh", "tree"), Folder("models") + "\\tree.x");
}

TEST_F(ResourceManagerTest, SharedByKeyAndCountedDown) {
    temp_.Write("A/t.png");
    ASSERT_TRUE(manager_.AddResourceFolder(Folder("A"), ""));

    // Two gets of one key return the same object, made once. Two releases are therefore needed:
    // after the first, alive is still 1.
    IResource* first = manager_.GetResource("Texture", "t.png", 3, 7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager_.GetResource("Texture", "t.png", 3, 7), first);
    EXPECT_EQ(FakeResource::made, 1);

    const SResourceSpec* spec = first->GetResourceSpec();
    EXPECT_EQ(spec->type, "Texture");
    // The recorded file name is the found path, not the name asked for.
    EXPECT_EQ(spec->fileName, Folder("A") + "\\t.png");
    EXPECT_EQ(spec->caps, 3);
    EXPECT_EQ(spec->group, 7u);
    EXPECT_EQ(static_cast<FakeResource*>(first)->Device(), device_);

    EXPECT_TRUE(manager_.ReleaseResource(first));
    EXPECT_EQ(FakeResource::alive, 1);
    EXPECT_TRUE(manager_.ReleaseResource(first));
    EXPECT_EQ(FakeResource::alive, 0);

    // Released to 0, the key makes a new resource.
    IResource* again = manager_.GetResource("Texture", "t.png", 3, 7);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(FakeResource::made, 2);
    EXPECT_TRUE(manager_.ReleaseResource(again));
}

TEST_F(ResourceManagerTest, OtherCapsGroupOrPathGiveSeparateResources) {
    temp_.Write("work/t.png");
    ASSERT_TRUE(manager_.AddResourceFolder(temp_.Path() + "/work", ""));
    WorkingFolder work(temp_.Path() + "/work");

    // Caps 1, group 1 and a path found another way each form their own key. Four objects are made,
    // and each needs its own release.
    IResource* base = manager_.GetResource("Texture", "t.png", 0, 0);
    IResource* caps = manager_.GetResource("Texture", "t.png", 1, 0);
    IResource* group = manager_.GetResource("Texture", "t.png", 0, 1);
    // The same file by another path: found below the folder, it is another key.
    IResource* path = manager_.GetResource("Texture", "..\\work\\t.png", 0, 0);
    ASSERT_NE(base, nullptr);
    EXPECT_NE(caps, base);
    EXPECT_NE(group, base);
    EXPECT_NE(path, base);
    EXPECT_EQ(FakeResource::made, 4);
    for (IResource* r : {base, caps, group, path})
        EXPECT_TRUE(manager_.ReleaseResource(r));
    EXPECT_EQ(FakeResource::alive, 0);
}

TEST_F(ResourceManagerTest, UnsharedGroupMakesANewResourceEveryTime) {
    temp_.Write("A/t.png");
    ASSERT_TRUE(manager_.AddResourceFolder(Folder("A"), ""));
    // kUnsharedGroup makes a new object on every call, even for one key.
    IResource* a = manager_.GetResource("Texture", "t.png", 0, vrn::kUnsharedGroup);
    IResource* b = manager_.GetResource("Texture", "t.png", 0, vrn::kUnsharedGroup);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Each is released on its own; neither release disturbs the other.
    EXPECT_TRUE(manager_.ReleaseResource(b));
    EXPECT_EQ(FakeResource::alive, 1);
    EXPECT_TRUE(manager_.ReleaseResource(a));
    EXPECT_EQ(FakeResource::alive, 0);
}

// Every unshared twin is the manager's to delete, whichever is released first and
// however the manager ends: a forced type removal or the manager's own destruction.
TEST_F(ResourceManagerTest, UnsharedTwinsAreAllDeletedByTheManager) {
    enum class End { kForcedRemoval, kDestruction };
    struct Case {
        const char* name;
        int releaseFirst;  // -1 none, else the index of the twin released before the end
        End end;
    };
    const Case cases[] = {
        {"none released, forced removal", -1, End::kForcedRemoval},
        {"first released, forced removal", 0, End::kForcedRemoval},
        {"second released, forced removal", 1, End::kForcedRemoval},
        {"none released, destruction", -1, End::kDestruction},
        {"first released, destruction", 0, End::kDestruction},
        {"second released, destruction", 1, End::kDestruction},
    };
    temp_.Write("A/t.png");
    // Each case builds its own manager so no state carries over, and alive is reset for each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeResource::alive = 0;
        {
            CResourceManager manager(device_);
            ASSERT_TRUE(manager.RegisterResourceType<FakeResource>("Texture", ""));
            ASSERT_TRUE(manager.AddResourceFolder(Folder("A"), ""));
            IResource* twins[] = {manager.GetResource("Texture", "t.png", 0, vrn::kUnsharedGroup),
                                  manager.GetResource("Texture", "t.png", 0, vrn::kUnsharedGroup)};
            ASSERT_NE(twins[0], nullptr);
            ASSERT_NE(twins[1], nullptr);
            // A released twin is deleted at once, leaving alive at 1.
            if (c.releaseFirst >= 0) {
                EXPECT_TRUE(manager.ReleaseResource(twins[c.releaseFirst]));
                EXPECT_EQ(FakeResource::alive, 1);
            }
            if (c.end == End::kForcedRemoval) {
                // Without force, the type holding the other twin cannot go; with force, every twin
                // still recorded is deleted. In the destruction cases, the manager's destructor
                // must delete them at the end of the block.
                EXPECT_FALSE(manager.RemoveResourceType("Texture", false));
                EXPECT_TRUE(manager.RemoveResourceType("Texture", true));
                EXPECT_EQ(FakeResource::alive, 0);
            }
        }
        EXPECT_EQ(FakeResource::alive, 0);
    }
}

TEST_F(ResourceManagerTest, FailuresRecordNothing) {
    temp_.Write("A/t.png");
    ASSERT_TRUE(manager_.AddResourceFolder(Folder("A"), ""));
    ASSERT_TRUE(manager_.RegisterResourceType<ThrowingResource>("Throwing", ""));
    ASSERT_TRUE(manager_.RegisterResourceType<FatalResource>("Fatal", ""));
    ASSERT_TRUE(manager_.RegisterResourceFactory("Null", "", &NullFactory));

    // An unregistered type and a missing file give null before any factory runs.
    EXPECT_EQ(manager_.GetResource("Sound", "t.png", 0, 0), nullptr);
    EXPECT_EQ(manager_.GetResource("Texture", "none.png", 0, 0), nullptr);
    // Each failing creation gives null and records nothing, so each type can then be removed
    // without force.
    for (const char* type : {"Throwing", "Fatal", "Null"}) {
        EXPECT_EQ(manager_.GetResource(type, "t.png", 0, 0), nullptr) << type;
        // Nothing recorded: the type can go without force.
        EXPECT_TRUE(manager_.RemoveResourceType(type, false)) << type;
    }
    EXPECT_EQ(FakeResource::made, 0);
}

TEST_F(ResourceManagerTest, TypeRemovalForcedOrNot) {
    temp_.Write("A/t.png");
    temp_.Write("A/u.png");
    ASSERT_TRUE(manager_.AddResourceFolder(Folder("A"), "Texture"));
    // t.png is fetched twice and u.png once, leaving two objects alive, so the Texture type cannot
    // be removed without force.
    IResource* t = manager_.GetResource("Texture", "t.png", 0, 0);
    ASSERT_NE(manager_.GetResource("Texture", "t.png", 0, 0), nullptr);
    ASSERT_NE(manager_.GetResource("Texture", "u.png", 0, 0), nullptr);
    EXPECT_FALSE(manager_.RemoveResourceType("Texture", false));
    EXPECT_EQ(FakeResource::alive, 2);
    EXPECT_TRUE(manager_.RemoveResourceType("Texture", true));
    EXPECT_EQ(FakeResource::alive, 0);
    // The forced removal took the type away, so a third removal fails.
    EXPECT_FALSE(manager_.RemoveResourceType("Texture", true));
    (void)t;

    // Registered again, the type starts without its old folders.
    ASSERT_TRUE(manager_.RegisterResourceType<FakeResource>("Texture", ""));
    EXPECT_EQ(manager_.FindResourceFile("Texture", "t.png"), "");
}

TEST_F(ResourceManagerTest, ReleaseOfUnknownResources) {
    SResourceSpec spec;
    spec.type = "Sound";
    // An unknown type, an unrecorded key and null are each refused with false.
    FakeResource unknownType(nullptr, &spec);
    EXPECT_FALSE(manager_.ReleaseResource(&unknownType));
    spec.type = "Texture";
    spec.fileName = "nowhere.png";
    FakeResource unrecorded(nullptr, &spec);
    EXPECT_FALSE(manager_.ReleaseResource(&unrecorded));
    EXPECT_FALSE(manager_.ReleaseResource(nullptr));

    // An object that claims a recorded key but is not the recorded resource.
    temp_.Write("A/t.png");
    ASSERT_TRUE(manager_.AddResourceFolder(Folder("A"), ""));
    IResource* real = manager_.GetResource("Texture", "t.png", 0, 0);
    ASSERT_NE(real, nullptr);
    // The impostor shares real's spec pointer, so its key matches a recorded one while the object
    // differs. ReleaseResource raises "Data structure error" and leaves real recorded, as the
    // final release shows.
    FakeResource impostor(nullptr, real->GetResourceSpec());
    try {
        manager_.ReleaseResource(&impostor);
        ADD_FAILURE() << "no exception";
    } catch (const vrn::CFatalException& e) {
        EXPECT_EQ(e.GetMessage(), "Data structure error");
        EXPECT_EQ(e.GetCallStack(), "vrn::CResourceManager::ReleaseResource <- ");
    }
    EXPECT_TRUE(manager_.ReleaseResource(real));
}

TEST_F(ResourceManagerTest, TextureFactoryMakesTheClassItIsGiven) {
    SResourceSpec spec;
    spec.type = "Texture";
    spec.fileName = "x.png";
    // The caller owns the returned object and deletes it below.
    IResource* r = vrn::CreateTextureResource<FakeResource>(device_, &spec);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetResourceSpec()->fileName, "x.png");
    EXPECT_EQ(FakeResource::alive, 1);
    delete r;
}

TEST(ResourceManager, DestructionDeletesWhatIsStillRecorded) {
    TempFolder temp;
    temp.Write("t.png");
    FakeResource::alive = 0;
    {
        // A manager over a null device, whose destructor must delete the resource still recorded.
        CResourceManager manager(nullptr);
        ASSERT_TRUE(manager.RegisterResourceType<FakeResource>("Texture", ""));
        ASSERT_TRUE(manager.AddResourceFolder(temp.Path(), ""));
        ASSERT_NE(manager.GetResource("Texture", "t.png", 0, 0), nullptr);
    }
    EXPECT_EQ(FakeResource::alive, 0);
}

}  // namespace
