#include "kove/irrlicht/gate/MediaLoad.h"

#include <iostream>

#include "kove/irrlicht/gate/CheckedMediaFile.h"

namespace kove {

namespace {

bool HasVertices(irr::scene::IAnimatedMesh* mesh) {
    irr::scene::IMesh* frame = mesh->getMesh(0);
    if (!frame) return false;
    for (irr::u32 i = 0; i < frame->getMeshBufferCount(); ++i)
        if (frame->getMeshBuffer(i)->getVertexCount() > 0) return true;
    return false;
}

// True when every index of the frame's buffers names one of the buffer's vertices.
bool IndicesAreWithin(irr::scene::IMesh* frame) {
    for (irr::u32 i = 0; i < frame->getMeshBufferCount(); ++i) {
        const irr::scene::IMeshBuffer* buffer = frame->getMeshBuffer(i);
        const irr::u32 vertices = buffer->getVertexCount(), count = buffer->getIndexCount();
        if (count == 0) continue;
        const irr::u16* indices = buffer->getIndices();
        if (!indices) return false;
        if (buffer->getIndexType() == irr::video::EIT_32BIT) {
            const auto* wide = reinterpret_cast<const irr::u32*>(indices);
            for (irr::u32 j = 0; j < count; ++j)
                if (wide[j] >= vertices) return false;
        } else {
            for (irr::u32 j = 0; j < count; ++j)
                if (indices[j] >= vertices) return false;
        }
    }
    return true;
}

// The frames the engine draws (TouchMesh) name only vertices they have.
bool TrianglesAreWithin(irr::scene::IAnimatedMesh* mesh) {
    const irr::u32 frames = mesh->getFrameCount();
    irr::scene::IMesh* first = mesh->getMesh(0);
    if (!first || !IndicesAreWithin(first)) return false;
    if (frames <= 1) return true;
    irr::scene::IMesh* last = mesh->getMesh(static_cast<irr::s32>(frames - 1));
    return last && IndicesAreWithin(last);
}

}  // namespace

irr::io::IReadFile* OpenMeshFile(irr::io::IFileSystem* fileSystem, const std::string& nativePath,
                                 const std::string& bytes, irr::io::IFileArchive*& archive,
                                 std::string& reason) {
    archive = nullptr;
    const std::string base = BaseOf(nativePath);
    const std::string::size_type dot = base.find_last_of('.');
    if (dot == std::string::npos || base.compare(dot, std::string::npos, ".pk3") != 0)
        return OpenCheckedMesh(fileSystem, nativePath, bytes, reason);
    // A Quake 3 archive holds its level under maps/, named as the archive.
    const std::string levelName = base.substr(0, base.size() - 4) + ".bsp";
    return OpenCheckedLevel(fileSystem, nativePath, bytes, levelName, archive, reason);
}

irr::scene::IAnimatedMesh* ReadMesh(irr::scene::ISceneManager* sceneManager, irr::io::IReadFile* file,
                                    std::string& reason) {
    const irr::io::path& name = file->getFileName();
    bool taken = false;
    irr::scene::IAnimatedMesh* mesh = nullptr;
    // Loaders added later come first, as in Irrlicht's own getMesh.
    for (irr::u32 i = sceneManager->getMeshLoaderCount(); i-- > 0 && !mesh;) {
        irr::scene::IMeshLoader* loader = sceneManager->getMeshLoader(i);
        if (!loader->isALoadableFileExtension(name)) continue;
        taken = true;
        file->seek(0);
        mesh = loader->createMesh(file);
    }
    if (!mesh) {
        reason = taken ? "Irrlicht cannot read it" : "no loader of Irrlicht reads this format";
        return nullptr;
    }
    if (!HasVertices(mesh)) {
        // A damaged file Irrlicht read without complaint: nothing to draw, so not loaded.
        mesh->drop();
        reason = "no vertex in it";
        return nullptr;
    }
    if (!TrianglesAreWithin(mesh)) {
        // Drawn, they would read past the vertices.
        mesh->drop();
        reason = kStrayTriangles;
        return nullptr;
    }
    return mesh;
}

void TouchMesh(irr::scene::IAnimatedMesh* mesh) {
    const irr::u32 frames = mesh->getFrameCount();
    mesh->getMesh(0);
    if (frames > 1) mesh->getMesh(static_cast<irr::s32>(frames - 1));
}

void ReportRefusedFile(const char* what, const std::string& name, const std::string& reason) {
    std::cerr << "Can't load " << what << ' ' << name << ": " << reason << std::endl;
}

void TouchFont(irr::gui::IGUIFont* font) {
    // The engine hands a font the bytes of its text as characters 1 to 255.
    irr::core::stringw text;
    for (int c = 1; c < 256; ++c)
        text.append(static_cast<wchar_t>(c));
    font->getDimension(text.c_str());
    font->draw(text, irr::core::rect<irr::s32>(0, 0, 640, 480), irr::video::SColor(255, 255, 255, 255));
}

}  // namespace kove
