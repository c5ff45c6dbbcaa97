/*
 * Turns a decoded mesh answer into an Irrlicht mesh in a fixed order. First it makes one texture
 * per answer picture, in the answer's order, so a layer's picture number indexes the texture
 * vector directly. Then it makes one material per answer material, again in order, so a buffer's
 * material number indexes the material vector. MD2, MD3 and skinned answers then go to their own
 * builders. Every other kind becomes an SAnimatedMesh with one SMesh per frame, each made of
 * buffers whose vertices BuildBuffer takes over, so an answer is built only once.
 */
#include "kove/irrlicht/gate/engine/MeshBuilding.h"

#include <cstring>

#include "kove/irrlicht/gate/engine/AnimationBuilding.h"
#include "kove/irrlicht/gate/engine/BufferBuilding.h"
#include "kove/irrlicht/gate/engine/TextureBuilding.h"

namespace kove {

namespace {

// An SMesh of buffers; the caller drops it.
irr::scene::SMesh* BuildFrame(std::vector<SBufferAnswer>& buffers,
                              const std::vector<irr::video::SMaterial>& materials,
                              const irr::core::aabbox3df& box) {
    // The caller gets this SMesh with one reference. Each buffer is dropped right after
    // addMeshBuffer grabs it, which leaves the mesh as the buffer's only owner.
    auto* mesh = new irr::scene::SMesh;
    for (SBufferAnswer& buffer : buffers) {
        irr::scene::IMeshBuffer* meshBuffer = BuildBuffer(buffer, materials);
        mesh->addMeshBuffer(meshBuffer);
        meshBuffer->drop();
    }
    // The box comes from the answer, not from the buffers' vertices.
    mesh->setBoundingBox(box);
    return mesh;
}

}  // namespace

irr::video::SMaterial BuildMaterial(const SMaterialAnswer& material,
                                    const std::vector<irr::video::ITexture*>& textures) {
    irr::video::SMaterial out;
    // The enumeration casts rely on DecodeMaterial having already checked each value's range.
    out.MaterialType = static_cast<irr::video::E_MATERIAL_TYPE>(material.materialType);
    out.AmbientColor.color = material.ambient;
    out.DiffuseColor.color = material.diffuse;
    out.EmissiveColor.color = material.emissive;
    out.SpecularColor.color = material.specular;
    out.Shininess = material.shininess;
    out.MaterialTypeParam = material.param1;
    out.MaterialTypeParam2 = material.param2;
    out.Thickness = material.thickness;
    out.ZBuffer = material.zBuffer;
    out.AntiAliasing = material.antiAliasing;
    out.ColorMask = material.colorMask;
    out.ColorMaterial = material.colorMaterial;
    out.BlendOperation = static_cast<irr::video::E_BLEND_OPERATION>(material.blendOperation);
    out.PolygonOffsetFactor = material.polygonOffsetFactor;
    out.PolygonOffsetDirection = static_cast<irr::video::E_POLYGON_OFFSET>(material.polygonOffsetDirection);
    // The flag order is a fixed part of the answer's format: index 0 is Wireframe and index 9 is
    // UseMipMaps, and each flag is 0 or 1.
    out.Wireframe = material.flags[0];
    out.PointCloud = material.flags[1];
    out.GouraudShading = material.flags[2];
    out.Lighting = material.flags[3];
    out.ZWriteEnable = material.flags[4];
    out.BackfaceCulling = material.flags[5];
    out.FrontfaceCulling = material.flags[6];
    out.FogEnable = material.flags[7];
    out.NormalizeNormals = material.flags[8];
    out.UseMipMaps = material.flags[9];
    for (irr::u32 i = 0; i < irr::video::MATERIAL_MAX_TEXTURES; ++i) {
        const SLayerAnswer& layer = material.layers[i];
        irr::video::SMaterialLayer& to = out.TextureLayer[i];
        // A picture of -1 means no texture. Any other number picks a built texture, which can
        // still be null when the driver made none for that picture.
        to.Texture = layer.picture < 0 ? nullptr : textures[static_cast<std::size_t>(layer.picture)];
        to.TextureWrapU = layer.wrapU;
        to.TextureWrapV = layer.wrapV;
        to.BilinearFilter = layer.bilinear;
        to.TrilinearFilter = layer.trilinear;
        to.AnisotropicFilter = layer.anisotropic;
        to.LODBias = layer.lodBias;
        // An identity matrix is what a layer without one answers: none is kept.
        if (std::memcmp(layer.matrix.data(), irr::core::IdentityMatrix.pointer(), sizeof layer.matrix) != 0) {
            // The comparison is by bytes, so an identity holding a -0.0 entry is still set here;
            // it draws the same.
            irr::core::matrix4 matrix;
            matrix.setM(layer.matrix.data());
            to.setTextureMatrix(matrix);
        }
    }
    return out;
}

irr::scene::IAnimatedMesh* BuildMesh(irr::scene::ISceneManager* sceneManager, SMeshAnswer& answer) {
    // Textures and materials have to exist before any buffer, because BuildBuffer looks its
    // material up by index in the materials vector.
    irr::video::IVideoDriver* driver = sceneManager->getVideoDriver();
    std::vector<irr::video::ITexture*> textures;
    textures.reserve(answer.pictures.size());
    for (const SPictureAnswer& picture : answer.pictures)
        textures.push_back(BuildTexture(driver, picture));
    std::vector<irr::video::SMaterial> materials;
    materials.reserve(answer.materials.size());
    for (const SMaterialAnswer& material : answer.materials)
        materials.push_back(BuildMaterial(material, textures));

    // Each animated kind returns from its own builder with the materials built above.
    if (answer.meshType == irr::scene::EAMT_MD2) return BuildMd2(answer, materials);
    if (answer.meshType == irr::scene::EAMT_MD3) return BuildMd3(answer, materials);
    if (answer.meshType == irr::scene::EAMT_SKINNED) return BuildSkin(sceneManager, answer, materials);

    // The mesh gets frame 0 from answer.buffers with frameBox, then one mesh per entry of
    // answer.frames. An answer with two frames therefore ends with three meshes.
    auto* mesh = new irr::scene::SAnimatedMesh(
        nullptr, static_cast<irr::scene::E_ANIMATED_MESH_TYPE>(answer.meshType));
    irr::scene::SMesh* first = BuildFrame(answer.buffers, materials, answer.frameBox);
    mesh->addMesh(first);
    // Dropping here leaves the animated mesh holding frame 0, since addMesh grabbed it.
    first->drop();
    for (SFrameAnswer& frame : answer.frames) {
        irr::scene::SMesh* frameMesh = BuildFrame(frame.buffers, materials, frame.box);
        mesh->addMesh(frameMesh);
        frameMesh->drop();
    }
    // The whole mesh's box and speed are taken from the answer after all frames are added.
    mesh->setBoundingBox(answer.box);
    mesh->setAnimationSpeed(answer.animationSpeed);
    return mesh;
}

}  // namespace kove
