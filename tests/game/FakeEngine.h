// Small stand-ins for the engine interface that record what the game asks of them,
// so the game's logic runs without a display. Positions are world positions (a node
// with a parent keeps its own position); rotations and scales are summed per axis.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kove/I3DEngine.h"

namespace fake {

// Position setters and moves change the same x, y and z whether world or local, and parent is only
// recorded, so a test reads back exactly what the game set. LookAt, GetMatrix and SetMatrix do
// nothing.
class Node : public virtual kove::ISceneNode {
public:
    float GetX() override { return x; }
    float GetY() override { return y; }
    float GetZ() override { return z; }
    void SetX(float v) override { x = v; }
    void SetY(float v) override { y = v; }
    void SetZ(float v) override { z = v; }
    void SetPosition(float nx, float ny, float nz) override { x = nx, y = ny, z = nz; }
    float GetLocalX() override { return x; }
    float GetLocalY() override { return y; }
    float GetLocalZ() override { return z; }
    void SetLocalX(float v) override { x = v; }
    void SetLocalY(float v) override { y = v; }
    void SetLocalZ(float v) override { z = v; }
    void SetLocalPosition(float nx, float ny, float nz) override { SetPosition(nx, ny, nz); }
    void MoveX(float d) override { x += d; }
    void MoveY(float d) override { y += d; }
    void MoveZ(float d) override { z += d; }
    void Move(float dx, float dy, float dz) override { x += dx, y += dy, z += dz; }
    void MoveLocalX(float d) override { x += d; }
    void MoveLocalY(float d) override { y += d; }
    void MoveLocalZ(float d) override { z += d; }
    void MoveLocal(float dx, float dy, float dz) override { Move(dx, dy, dz); }
    // Resets only the summed rotation angles; position and scale stay as they are.
    void ResetOrientation() override { rotX = rotY = rotZ = 0; }
    void LookAt(float, float, float) override {}
    void LookAt(kove::ISceneNode&) override {}
    void RotateX(float d) override { rotX += d; }
    void RotateY(float d) override { rotY += d; }
    void RotateZ(float d) override { rotZ += d; }
    void RotateLocalX(float d) override { rotX += d; }
    void RotateLocalY(float d) override { rotY += d; }
    void RotateLocalZ(float d) override { rotZ += d; }
    // Scales multiply while rotations add, so two Scale(2) calls leave scaleX at 4.
    void Scale(float f) override { scaleX *= f, scaleY *= f, scaleZ *= f; }
    void ScaleX(float f) override { scaleX *= f; }
    void ScaleY(float f) override { scaleY *= f; }
    void ScaleZ(float f) override { scaleZ *= f; }
    void ResetScale() override { scaleX = scaleY = scaleZ = 1; }
    void GetMatrix(float*) override {}
    void SetMatrix(const float*) override {}
    // Always succeeds, storing the pointer without changing the position.
    bool AttachToParent(kove::ISceneNode* p) override {
        parent = p;
        return true;
    }
    bool DetachFromParent() override {
        parent = nullptr;
        return true;
    }
    // Always returns false, and nothing is stored.
    bool EnableCollisions(kove::IModel*, float, float, float, float) override { return false; }

    float x = 0, y = 0, z = 0;
    float rotX = 0, rotY = 0, rotZ = 0;
    float scaleX = 1, scaleY = 1, scaleZ = 1;
    kove::ISceneNode* parent = nullptr;
};

class Mesh;

// A model made by a Mesh. It has no nodes and records the last skin file set on it.
class Model : public Node, public kove::IModel {
public:
    // The owning mesh, which is not owned here: the Mesh holds this Model in its models vector.
    explicit Model(Mesh* owner) : mesh(owner) {}
    kove::IMesh* GetMesh() override;
    int GetNumNodes() override { return 0; }
    kove::ISceneNode* GetNode(int) override { return nullptr; }
    void SetLighting(bool) override {}
    void SetSkin(const std::string& file, int) override { skin = file; }
    void DoQuakeAnimation(int) override {}

    Mesh* mesh;
    std::string skin;
};

class Mesh : public kove::IMesh {
public:
    explicit Mesh(std::string name) : file(std::move(name)) {}
    // Models are held by unique_ptr, so the returned pointer stays valid as more models are added,
    // until RemoveModel or the mesh's destruction.
    kove::IModel* CreateModel(float x, float y, float z) override {
        models.push_back(std::make_unique<Model>(this));
        models.back()->SetPosition(x, y, z);
        return models.back().get();
    }
    // Destroys the model and counts it in removed. A pointer not held here, including one already
    // removed, throws CKovException, so a double removal shows up in a test.
    void RemoveModel(kove::IModel* model) override {
        for (auto it = models.begin(); it != models.end(); ++it) {
            if (it->get() == model) {
                models.erase(it);
                ++removed;
                return;
            }
        }
        throw kove::CKovException("Not a model of this mesh", __FILE__, __LINE__);
    }
    int GetNumTriangles() override { return 0; }
    void BeginEnumTriangles() override {}
    bool GetTriangle(float*, float*, float*) override { return false; }
    void EndEnumTriangles() override {}
    int GetNumVertices() override { return 0; }
    void BeginEnumVertices() override {}
    bool GetVertex(float*) override { return false; }
    void EndEnumVertices() override {}
    int GetNumNodes() override { return 0; }

    std::string file;
    std::vector<std::unique_ptr<Model>> models;
    int removed = 0;
};

// Defined after Mesh so that Mesh is complete, which the conversion from Mesh* to kove::IMesh*
// needs.
inline kove::IMesh* Model::GetMesh() {
    return mesh;
}

class Camera : public Node, public kove::ICamera {
public:
    int GetType() override { return 0; }
    void SetNearClip(float) override {}
    void SetFarClip(float) override {}
    void SetMovementSpeed(float) override {}
    float GetMovementSpeed() override { return 0; }
    void SetRotationSpeed(float) override {}
    float GetRotationSpeed() override { return 0; }
};

// One recorded Font::Draw call.
struct SText {
    std::string text;
    int x, y;
    unsigned colour;
};

class Font : public kove::IFont {
public:
    Font(std::string f, int s) : face(std::move(f)), size(s) {}
    int MeasureTextWidth(const std::string&) override { return 0; }
    int MeasureTextHeight(const std::string&) override { return 0; }
    // Records each call; the last two arguments are dropped.
    void Draw(const std::string& text, int x, int y, unsigned colour, int, int) override {
        drawn.push_back({text, x, y, colour});
    }
    std::string face;
    int size;
    std::vector<SText> drawn;
};

class Sprite : public kove::ISprite {
public:
    Sprite(std::string f, float nx, float ny) : file(std::move(f)), x(nx), y(ny) {}
    float GetX() override { return x; }
    float GetY() override { return y; }
    void SetX(float v) override { x = v; }
    void SetY(float v) override { y = v; }
    void SetZ(float) override {}
    void SetPosition(float nx, float ny) override { x = nx, y = ny; }
    void MoveX(float d) override { x += d; }
    void MoveY(float d) override { y += d; }
    void Move(float dx, float dy) override { x += dx, y += dy; }
    std::string file;
    float x, y;
};

class Engine : public kove::I3DEngine {
public:
    // Returns fullscreenStarts, which a test can set to false to make the fullscreen start fail.
    bool StartFullscreen(int, int) override { return fullscreenStarts; }
    void StartWindowed(int, int) override {}
    // Counts calls in deletes; nothing is freed.
    void Delete() override { ++deletes; }
    void Stop() override { stopped = true; }
    // True until Stop is called.
    bool IsRunning() override { return !stopped; }
    bool IsActive() override { return true; }
    void* GetWindowHandle() override { return nullptr; }
    int GetWidth() override { return width; }
    int GetHeight() override { return height; }
    void AddMediaFolder(const std::string& folder) override { folders.push_back(folder); }
    bool RemoveMediaFolder(const std::string&) override { return false; }
    void ClearMediaFolders() override {}
    // A file in missing gives null. Otherwise each call makes a new Mesh, even for a file already
    // loaded, so MeshesOf can count the loads.
    kove::IMesh* LoadMesh(const std::string& file) override {
        if (missing.count(file) != 0) return nullptr;
        meshes.push_back(std::make_unique<Mesh>(file));
        return meshes.back().get();
    }
    void RemoveMesh(kove::IMesh*) override {}
    kove::ICamera* CreateCamera(int, float x, float y, float z) override {
        cameras.push_back(std::make_unique<Camera>());
        cameras.back()->SetPosition(x, y, z);
        return cameras.back().get();
    }
    void RemoveCamera(kove::ICamera*) override {}
    void SetAmbientLight(float, float, float) override {}
    kove::ILight* CreatePointLight(float, float, float, float, float, float, float) override {
        return nullptr;
    }
    void RemoveLight(kove::ILight*) override {}
    kove::ISprite* CreateSprite(const std::string& file, float x, float y, float) override {
        spritesAsked.push_back(file);
        if (missing.count(file) != 0) return nullptr;
        // damaged is matched on the part after the last backslash, so media\a.png is looked up as
        // a.png. With no backslash, find_last_of gives npos, npos + 1 wraps to 0, and the whole
        // name is used.
        if (damaged.count(file.substr(file.find_last_of('\\') + 1)) != 0) return nullptr;
        sprites.push_back(std::make_unique<Sprite>(file, x, y));
        return sprites.back().get();
    }
    // Destroys the sprite and counts it in spritesRemoved, so FindSprite no longer finds its file.
    // A pointer not held here throws CKovException.
    void RemoveSprite(kove::ISprite* sprite) override {
        for (auto it = sprites.begin(); it != sprites.end(); ++it) {
            if (it->get() == sprite) {
                sprites.erase(it);
                ++spritesRemoved;
                return;
            }
        }
        throw kove::CKovException("Not a sprite of this engine", __FILE__, __LINE__);
    }
    // Counts the frame and empties every font's drawn list, so drawn holds only text drawn since
    // the last DrawScene.
    void DrawScene(kove::ICamera*) override {
        ++frames;
        for (auto& font : fonts)
            font->drawn.clear();
    }
    void SetWindowCaption(const std::string& text) override { caption = text; }
    // No default font, so text is seen only through fonts made by CreateFont.
    kove::IFont* GetDefaultFont() override { return nullptr; }
    kove::IFont* CreateFont(const std::string& face, int size) override {
        fonts.push_back(std::make_unique<Font>(face, size));
        return fonts.back().get();
    }
    void RemoveFont(kove::IFont*) override {}
    // A key is hit once for every entry in hits; the game's KeyHit takes one.
    bool KeyHit(int key) override {
        auto it = hits.find(key);
        if (it == hits.end()) return false;
        // Erasing by iterator removes one copy of the key, whereas erase(key) would remove all of
        // them.
        hits.erase(it);
        return true;
    }
    bool KeyHeld(int) override { return false; }
    bool AnyKeyHit() override { return false; }
    bool AnyKeyHeld() override { return false; }
    int GetMouseX() override { return 0; }
    int GetMouseY() override { return 0; }
    float GetMouseWheel() override { return 0; }
    int GetMouseMovementX() override { return 0; }
    int GetMouseMovementY() override { return 0; }
    float GetMouseWheelMovement() override { return 0; }
    void StartMouseCapture() override {}
    void StopMouseCapture() override {}
    float GetFrameTime() override { return frameTime; }

    // The sprite of a file still on screen, or null.
    Sprite* FindSprite(const std::string& file) {
        // Returns the first sprite of that file in creation order.
        for (auto& s : sprites)
            if (s->file == file) return s.get();
        return nullptr;
    }
    // Every mesh loaded from a file, in load order.
    std::vector<Mesh*> MeshesOf(const std::string& file) {
        std::vector<Mesh*> found;
        for (auto& m : meshes)
            if (m->file == file) found.push_back(m.get());
        return found;
    }

    // All fields are public so that tests can set them up and inspect them.
    bool fullscreenStarts = true;
    int deletes = 0;
    int width = 1920, height = 1080;
    float frameTime = 1.0f / 60.0f;
    bool stopped = false;
    int frames = 0;
    std::string caption;
    std::vector<std::string> folders;
    // Files that LoadMesh and CreateSprite refuse, matched on the whole name as asked.
    std::set<std::string> missing;
    // Images the engine cannot decode, by file name, wherever they are asked for.
    std::set<std::string> damaged;
    // Every sprite's file asked for, in order, made or not.
    std::vector<std::string> spritesAsked;
    // A key inserted twice here is hit on two calls.
    std::multiset<int> hits;
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<std::unique_ptr<Camera>> cameras;
    std::vector<std::unique_ptr<Sprite>> sprites;
    std::vector<std::unique_ptr<Font>> fonts;
    // Counts successful RemoveSprite calls.
    int spritesRemoved = 0;
};

}  // namespace fake
