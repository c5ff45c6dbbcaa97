/*
 * Tests a reader that opens X-file bytes, from memory or from a file, into an enumerator whose
 * top-level objects and their children come back as data handles, each with a type identity, a
 * name and packed bytes. MakeReader registers the template sets first, since a type's identity and
 * data layout come from registered or declared templates. InForm turns each text scene into the
 * binary forms, so the same checks run on every form, and Packed builds the expected bytes value
 * by value. Ref releases each reader, enumerator and handle at the end of its scope. The tests
 * cover references, animation keys, template registration, handle lifetimes, name buffers,
 * malformed and over-deep input, large files, number parsing and error messages.
 */
#include "plat/xfile/CXFileReader.h"

#include "TempFolder.h"
#include "XFileTextToBinary.h"
#include "plat/xfile/CXFileDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace plat::xfile;

namespace {

// Releases a reader object at the end of a scope.
template <class T>
struct Ref {
    // Null until an out-parameter fills it; the destructor releases only a non-null object.
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    // Overloading unary & lets "&ref" go straight to out-parameters such as GetChild(i, &ref).
    // Whatever p held before is overwritten without a release, so each Ref is filled once, or
    // released and nulled by hand before it is reused.
    T** operator&() { return &p; }
};

// Registers the Standard, Skinning and Extension template sets unless told not to. The caller owns
// the reader and must release it. Failures are recorded as non-fatal expectations, so the function
// still returns whatever CreateXFileReader left in reader.
CXFileReader* MakeReader(bool registerSets = true) {
    CXFileReader* reader = nullptr;
    EXPECT_EQ(CreateXFileReader(&reader), kOk);
    if (registerSets)
        for (auto set : {ETemplateSet::Standard, ETemplateSet::Skinning, ETemplateSet::Extension}) {
            const std::string& t = TemplateSetText(set);
            EXPECT_EQ(reader->RegisterTemplates(t.data(), t.size()), kOk);
        }
    return reader;
}

// The memory source points into bytes without copying them here, so bytes must stay alive for the
// whole call.
XResult Open(CXFileReader* reader, const std::string& bytes, CXFileEnum** out) {
    SMemorySource src{bytes.data(), bytes.size()};
    return reader->CreateEnumObject(&src, kLoadFromMemory, out);
}

enum class EForm {
    Text,
    Binary,
    Binary64,
};

// Text comes back unchanged; the binary forms go through the test converter, and passing true
// selects the Binary64 variant.
std::string InForm(const std::string& text, EForm form) {
    switch (form) {
    case EForm::Binary:
        return xfiletest::TextToBinary(text);
    case EForm::Binary64:
        return xfiletest::TextToBinary(text, true);
    default:
        return text;
    }
}

// Two calls: a null buffer asks only for the size, which counts the terminating zero, so the
// string is trimmed by one. "Shared" reports 7 and gives 6 characters. A size of 0 means the
// object has no name.
std::string NameOf(CXFileData* d) {
    size_t size = 0;
    EXPECT_EQ(d->GetName(nullptr, &size), kOk);
    if (size == 0) return "";
    std::string s(size, '\0');
    EXPECT_EQ(d->GetName(s.data(), &size), kOk);
    s.resize(size - 1);
    return s;
}

SGuid TypeOf(CXFileData* d) {
    SGuid g;
    EXPECT_EQ(d->GetType(&g), kOk);
    return g;
}

// The locked bytes are copied out before Unlock, so the returned vector stays valid after the
// handle is released.
std::vector<uint8_t> DataOf(CXFileData* d) {
    size_t size = 0;
    const void* p = nullptr;
    EXPECT_EQ(d->Lock(&size, &p), kOk);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
    EXPECT_EQ(d->Unlock(), kOk);
    return bytes;
}

// Packs values as the locked data of an object is laid out.
struct Packed {
    std::vector<uint8_t> bytes;
    // Each value is appended as its raw bytes in host order: U and F add 4 bytes, W adds 2. Calls
    // chain, so an expected layout reads in the same order as the values in the file.
    Packed& U(uint32_t v) {
        Put(&v, 4);
        return *this;
    }
    Packed& W(uint16_t v) {
        Put(&v, 2);
        return *this;
    }
    Packed& F(float v) {
        Put(&v, 4);
        return *this;
    }
    // The terminating zero is included, so S("Arm") adds 4 bytes.
    Packed& S(const char* s) {
        Put(s, std::strlen(s) + 1);
        return *this;
    }
    void Put(const void* p, size_t n) {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    }
};

// The handle returned is new and the caller must release it, usually by wrapping it in a Ref.
CXFileData* Child(CXFileData* parent, size_t i) {
    CXFileData* c = nullptr;
    EXPECT_EQ(parent->GetChild(i, &c), kOk);
    return c;
}

// The scene mixes both comment styles, a template declared in the file, a top-level material that
// is later referenced by name, and nested frames. It also holds a mesh with ten child objects,
// whose types and packed data are checked one by one.
const char* const kScene = R"(xof 0303txt 0032
// a comment
# another comment
template Unused { <11111111-2222-3333-4444-555555555555> DWORD x; }

Material Shared {
  1.0; 0.5; 0.25; 1.0;;
  12.5;
  0.1; 0.2; 0.3;;
  0.0; 0.0; 0.0;;
  TextureFilename { "tex\\wall vrnmul2.png"; }
}

Frame Body {
  FrameTransformMatrix {
    1.0, 0.0, 0.0, 0.0,
    0.0, 1.0, 0.0, 0.0,
    0.0, 0.0, 1.0, 0.0,
    2.0, 3.0, 4.0, 1.0;;
  }
  Frame Arm {
  }
  Mesh Box {
    4;
    0.0; 0.0; 0.0;,
    1.0; 0.0; 0.0;,
    1.0; 1.0; 0.0;,
    0.0; 1.0; 0.0;;
    2;
    3; 0, 1, 2;,
    4; 0, 1, 2, 3;;
    MeshNormals {
      1;
      0.0; 0.0; -1.0;;
      2;
      3; 0, 0, 0;,
      4; 0, 0, 0, 0;;
    }
    MeshTextureCoords { 4; 0.0; 0.0;, 1.0; 0.0;, 1.0; 1.0;, 0.0; 1.0;; }
    MeshVertexColors { 1; 2; 0.5; 0.25; 0.125; 1.0;;; }
    VertexDuplicationIndices { 4; 3; 0, 1, 2, 0;; }
    FaceAdjacency { 2; 1, 0;; }
    XSkinMeshHeader { 2; 4; 1; }
    SkinWeights { "Arm"; 2; 0, 1; 0.25, 0.75; 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;; }
    DeclData { 1; 2, 0, 3, 0;; 1; 7; }
    Unused { 5; }
    MeshMaterialList {
      1;
      2;
      0, 0;;
      { Shared }
    }
  }
}
)";

// The test is parameterised on the form, so one scene and one set of expectations cover text and
// both binary forms.
class ReaderForms : public ::testing::TestWithParam<EForm> {};

TEST_P(ReaderForms, DeliversObjectsTypesNamesAndPackedData) {
    Ref<CXFileReader> reader{MakeReader()};
    Ref<CXFileEnum> en;
    ASSERT_EQ(Open(reader.p, InForm(kScene, GetParam()), &en), kOk);

    size_t top = 0;
    ASSERT_EQ(en->GetChildren(&top), kOk);
    // Only the material and the frame count as top-level objects; the template declaration is not
    // delivered as an object.
    ASSERT_EQ(top, 2u);

    Ref<CXFileData> material, frame;
    ASSERT_EQ(en->GetChild(0, &material), kOk);
    ASSERT_EQ(en->GetChild(1, &frame), kOk);
    // The out pointer starts as a non-null dummy so the test can see that a failing GetChild sets
    // it to null.
    CXFileData* none = reinterpret_cast<CXFileData*>(1);
    EXPECT_EQ(en->GetChild(2, &none), kErrNoMoreObjects);
    EXPECT_EQ(none, nullptr);

    EXPECT_EQ(TypeOf(material.p), kTidMaterial);
    EXPECT_EQ(NameOf(material.p), "Shared");
    // The material packs four colour floats, one power, then two triples of floats; the double
    // semicolons add no bytes.
    EXPECT_EQ(DataOf(material.p), Packed()
                                      .F(1.0f)
                                      .F(0.5f)
                                      .F(0.25f)
                                      .F(1.0f)
                                      .F(12.5f)
                                      .F(0.1f)
                                      .F(0.2f)
                                      .F(0.3f)
                                      .F(0.0f)
                                      .F(0.0f)
                                      .F(0.0f)
                                      .bytes);
    {
        Ref<CXFileData> tex{Child(material.p, 0)};
        EXPECT_EQ(TypeOf(tex.p), kTidTextureFilename);
        EXPECT_EQ(NameOf(tex.p), "");
        EXPECT_EQ(DataOf(tex.p), Packed().S("tex\\\\wall vrnmul2.png").bytes);  // verbatim, no escapes
    }

    EXPECT_EQ(TypeOf(frame.p), kTidFrame);
    EXPECT_EQ(NameOf(frame.p), "Body");
    // A frame has no data of its own, only the children checked below: the matrix, Arm and Box.
    EXPECT_TRUE(DataOf(frame.p).empty());
    size_t n = 0;
    ASSERT_EQ(frame->GetChildren(&n), kOk);
    ASSERT_EQ(n, 3u);

    Ref<CXFileData> matrix{Child(frame.p, 0)}, arm{Child(frame.p, 1)}, mesh{Child(frame.p, 2)};
    EXPECT_EQ(TypeOf(matrix.p), kTidFrameTransformMatrix);
    Packed m;
    for (float v : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 2.f, 3.f, 4.f, 1.f})
        m.F(v);
    EXPECT_EQ(DataOf(matrix.p), m.bytes);
    EXPECT_EQ(NameOf(arm.p), "Arm");

    EXPECT_EQ(TypeOf(mesh.p), kTidMesh);
    EXPECT_EQ(NameOf(mesh.p), "Box");
    // Mesh data is the vertex count 4, twelve vertex floats and the face count 2, then each face
    // as its index count followed by its indices: 3 then 0, 1, 2, and 4 then 0, 1, 2, 3.
    EXPECT_EQ(DataOf(mesh.p), Packed()
                                  .U(4)
                                  .F(0)
                                  .F(0)
                                  .F(0)
                                  .F(1)
                                  .F(0)
                                  .F(0)
                                  .F(1)
                                  .F(1)
                                  .F(0)
                                  .F(0)
                                  .F(1)
                                  .F(0)
                                  .U(2)
                                  .U(3)
                                  .U(0)
                                  .U(1)
                                  .U(2)
                                  .U(4)
                                  .U(0)
                                  .U(1)
                                  .U(2)
                                  .U(3)
                                  .bytes);
    ASSERT_EQ(mesh->GetChildren(&n), kOk);
    ASSERT_EQ(n, 10u);

    struct Expect {
        SGuid type;
        std::vector<uint8_t> data;
    };
    Packed skin;
    // The name "Arm" with its zero, the weight count 2, two indices and two weights come first.
    // Then follows a 4 by 4 matrix where i % 5 == 0 picks positions 0, 5, 10 and 15, the diagonal.
    skin.S("Arm").U(2).U(0).U(1).F(0.25f).F(0.75f);
    for (int i = 0; i < 16; ++i)
        skin.F(i % 5 == 0 ? 1.f : 0.f);
    // The entries follow the mesh's children in the order written. XSkinMeshHeader holds 16-bit
    // words, hence W. The identity in the tenth entry is the one declared for Unused at the top of
    // the scene, and that object is expected to come with empty data.
    const Expect expect[] = {
        {kTidMeshNormals,
         Packed().U(1).F(0).F(0).F(-1).U(2).U(3).U(0).U(0).U(0).U(4).U(0).U(0).U(0).U(0).bytes},
        {kTidMeshTextureCoords, Packed().U(4).F(0).F(0).F(1).F(0).F(1).F(1).F(0).F(1).bytes},
        {kTidMeshVertexColors, Packed().U(1).U(2).F(0.5f).F(0.25f).F(0.125f).F(1).bytes},
        {kTidVertexDuplicationIndices, Packed().U(4).U(3).U(0).U(1).U(2).U(0).bytes},
        {kTidFaceAdjacency, Packed().U(2).U(1).U(0).bytes},
        {kTidXSkinMeshHeader, Packed().W(2).W(4).W(1).bytes},
        {kTidSkinWeights, skin.bytes},
        {kTidDeclData, {}},  // known identity, data not laid out
        {{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
         {}},  // declared in the file
        {kTidMeshMaterialList, Packed().U(1).U(2).U(0).U(0).bytes},
    };
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        Ref<CXFileData> c{Child(mesh.p, i)};
        EXPECT_EQ(TypeOf(c.p), expect[i].type);
        EXPECT_EQ(DataOf(c.p), expect[i].data);
        // No direct child of the mesh is a reference; only the object inside the material list is.
        EXPECT_FALSE(c->IsReference());
    }

    // the material list's child is a reference, delivered as the named object
    Ref<CXFileData> list{Child(mesh.p, 9)};
    Ref<CXFileData> ref{Child(list.p, 0)};
    EXPECT_TRUE(ref->IsReference());
    EXPECT_EQ(TypeOf(ref.p), kTidMaterial);
    EXPECT_EQ(NameOf(ref.p), "Shared");
    // A reference resolved by name yields the same packed bytes as the top-level Shared material
    // it names.
    EXPECT_EQ(DataOf(ref.p), DataOf(material.p));
}

// The name generator gives readable test names ending in Text, Binary or Binary64 instead of
// numeric indices.
INSTANTIATE_TEST_SUITE_P(Forms, ReaderForms, ::testing::Values(EForm::Text, EForm::Binary, EForm::Binary64),
                         [](const auto& info) {
                             return std::string(info.param == EForm::Text     ? "Text"
                                                : info.param == EForm::Binary ? "Binary"
                                                                              : "Binary64");
                         });

// The enumerator and the reader are released first, then the parent handle, and the child's name
// must still read each time. A handle therefore has to keep alive what it depends on.
TEST(XFileReader, HandlesOutliveTheirEnumeratorAndReader) {
    CXFileReader* reader = MakeReader();
    CXFileEnum* en = nullptr;
    ASSERT_EQ(Open(reader, "xof 0303txt 0032 Frame F { Frame G { } }", &en), kOk);
    CXFileData* f = nullptr;
    ASSERT_EQ(en->GetChild(0, &f), kOk);
    en->Release();
    reader->Release();
    CXFileData* g = nullptr;
    ASSERT_EQ(f->GetChild(0, &g), kOk);
    EXPECT_EQ(NameOf(g), "G");
    f->Release();
    EXPECT_EQ(NameOf(g), "G");
    g->Release();
}

// A reference may name an object defined later in the file, and a GUID reference matches an
// identity written in the other letter case. One reader serves both forms, and en is released and
// nulled by hand at the end of each pass because Ref's & does not release an earlier object.
TEST(XFileReader, ReferencesResolveForwardAndByIdentity) {
    Ref<CXFileReader> reader{MakeReader()};
    Ref<CXFileEnum> en;
    const std::string file = R"(xof 0302txt 0064
Frame A { { Later } { <AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE> } }
Frame Later { }
Frame { <aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee> Frame Inner { } }
)";
    for (EForm form : {EForm::Text, EForm::Binary}) {
        ASSERT_EQ(Open(reader.p, InForm(file, form), &en), kOk);
        Ref<CXFileData> a;
        ASSERT_EQ(en->GetChild(0, &a), kOk);
        Ref<CXFileData> r0{Child(a.p, 0)}, r1{Child(a.p, 1)};
        EXPECT_EQ(NameOf(r0.p), "Later");
        EXPECT_TRUE(r1->IsReference());
        // The frame found by identity has no name, yet it still delivers its child Inner.
        EXPECT_EQ(NameOf(r1.p), "");
        size_t n = 0;
        r1->GetChildren(&n);
        ASSERT_EQ(n, 1u);
        Ref<CXFileData> inner{Child(r1.p, 0)};
        EXPECT_EQ(NameOf(inner.p), "Inner");
        en->Release();
        en.p = nullptr;
    }
}

TEST(XFileReader, AnimationsKeepTheirChildrenReferencesAndKeys) {
    Ref<CXFileReader> reader{MakeReader()};
    const std::string file = R"(xof 0303txt 0032
Frame Arm { }
AnimTicksPerSecond { 24; }
AnimationSet Walk {
  Animation {
    { Arm }
    AnimationKey { 0; 2; 0; 4; 1.0, 0.0, 0.0, 0.0;;, 10; 4; 0.5, 0.5, 0.5, 0.5;;; }
    AnimationKey { 2; 1; 5; 3; 1.5, 2.0, 3.0;;; }
    AnimationOptions { 1; 0; }
  }
}
)";
    for (EForm form : {EForm::Text, EForm::Binary}) {
        SCOPED_TRACE(static_cast<int>(form));
        Ref<CXFileEnum> en;
        ASSERT_EQ(Open(reader.p, InForm(file, form), &en), kOk);
        Ref<CXFileData> ticks, set;
        // Index 1 is AnimTicksPerSecond, because Frame Arm sits at index 0.
        ASSERT_EQ(en->GetChild(1, &ticks), kOk);
        EXPECT_EQ(DataOf(ticks.p), Packed().U(24).bytes);
        ASSERT_EQ(en->GetChild(2, &set), kOk);
        EXPECT_EQ(NameOf(set.p), "Walk");
        EXPECT_TRUE(DataOf(set.p).empty());
        Ref<CXFileData> animation{Child(set.p, 0)};
        EXPECT_EQ(TypeOf(animation.p), kTidAnimation);
        size_t n = 0;
        animation->GetChildren(&n);
        ASSERT_EQ(n, 4u);
        Ref<CXFileData> arm{Child(animation.p, 0)}, rotation{Child(animation.p, 1)},
            position{Child(animation.p, 2)}, options{Child(animation.p, 3)};
        EXPECT_TRUE(arm->IsReference());
        EXPECT_EQ(NameOf(arm.p), "Arm");
        // The key type 0 and the key count 2 come first. Each key is then a time, a value count
        // and its values: time 0 with four values, then time 10 with four.
        EXPECT_EQ(DataOf(rotation.p), Packed()
                                          .U(0)
                                          .U(2)
                                          .U(0)
                                          .U(4)
                                          .F(1)
                                          .F(0)
                                          .F(0)
                                          .F(0)
                                          .U(10)
                                          .U(4)
                                          .F(0.5f)
                                          .F(0.5f)
                                          .F(0.5f)
                                          .F(0.5f)
                                          .bytes);
        // Key type 2 with one key: time 5, three values.
        EXPECT_EQ(DataOf(position.p), Packed().U(2).U(1).U(5).U(3).F(1.5f).F(2).F(3).bytes);
        EXPECT_EQ(DataOf(options.p), Packed().U(1).U(0).bytes);
    }
}

TEST(XFileReader, TemplatesAreKnownOnlyWhenRegisteredOrDeclared) {
    Ref<CXFileReader> bare{MakeReader(false)};
    Ref<CXFileEnum> en;
    ASSERT_EQ(Open(bare.p, "xof 0303txt 0032 Mesh M { 1; 1.0; 2.0; 3.0;; 0;; }", &en), kOk);
    Ref<CXFileData> mesh;
    ASSERT_EQ(en->GetChild(0, &mesh), kOk);
    // With no templates registered, Mesh has no known identity, so its type equals a default SGuid
    // and no data is laid out.
    EXPECT_EQ(TypeOf(mesh.p), SGuid{});
    EXPECT_TRUE(DataOf(mesh.p).empty());

    // a declaration in the file gives the identity and with it the layout
    Ref<CXFileEnum> en2;
    ASSERT_EQ(Open(bare.p,
                   "xof 0303txt 0032 template Mesh { <3D82AB44-62DA-11cf-AB39-0020AF71E433> [...] }"
                   " Mesh M { 1; 1.0; 2.0; 3.0;; 0;; }",
                   &en2),
              kOk);
    Ref<CXFileData> mesh2;
    ASSERT_EQ(en2->GetChild(0, &mesh2), kOk);
    EXPECT_EQ(TypeOf(mesh2.p), kTidMesh);
    // Vertex count 1, three floats, then face count 0.
    EXPECT_EQ(DataOf(mesh2.p), Packed().U(1).F(1).F(2).F(3).U(0).bytes);

    // A null text with a nonzero size is a bad value, while text that does not parse is a parse
    // error.
    EXPECT_EQ(bare->RegisterTemplates(nullptr, 10), kErrBadValue);
    EXPECT_EQ(bare->RegisterTemplates("nonsense", 8), kErrParseError);
    const std::string set = TemplateSetText(ETemplateSet::Extension);
    ASSERT_EQ(bare->RegisterTemplates(set.data(), set.size()), kOk);
    // Extension adds 6 templates. Skinning, given in binary form, brings the total to 22, so
    // binary template text is accepted too. The order of registration is kept: Skinning's first
    // template lands at index 6.
    EXPECT_EQ(bare->GetTemplates().size(), 6u);
    const std::string binarySet = xfiletest::TextToBinary(TemplateSetText(ETemplateSet::Skinning));
    ASSERT_EQ(bare->RegisterTemplates(binarySet.data(), binarySet.size()), kOk);
    EXPECT_EQ(bare->GetTemplates().size(), 22u);
    EXPECT_EQ(bare->GetTemplates()[6].name, "XSkinMeshHeader");
    EXPECT_EQ(bare->GetTemplates()[6].guid, kTidXSkinMeshHeader);
}

TEST(XFileReader, ReadsFromFileAndReportsMissingOnes) {
    Ref<CXFileReader> reader{MakeReader()};
    // The folder name carries the process id, so runs in parallel do not share files.
    const auto dir = std::filesystem::temp_directory_path() / ("xfile_reader_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = (dir / "one.x").string();
    std::ofstream(path, std::ios::binary) << xfiletest::TextToBinary("xof 0303txt 0032 Frame F { }");
    Ref<CXFileEnum> en;
    ASSERT_EQ(reader->CreateEnumObject(path.c_str(), kLoadFromFile, &en), kOk);
    size_t n = 0;
    en->GetChildren(&n);
    EXPECT_EQ(n, 1u);
    CXFileEnum* missing = nullptr;
    EXPECT_EQ(reader->CreateEnumObject((dir / "none.x").string().c_str(), kLoadFromFile, &missing),
              kErrFileNotFound);
    // 7 is not a valid load option, and a null out pointer is refused with kErrPointer.
    EXPECT_EQ(reader->CreateEnumObject(path.c_str(), 7, &missing), kErrBadValue);
    EXPECT_EQ(reader->CreateEnumObject(path.c_str(), kLoadFromFile, nullptr), kErrPointer);
    std::filesystem::remove_all(dir);
}

TEST(XFileReader, NameBufferMustHoldTheName) {
    Ref<CXFileReader> reader{MakeReader()};
    Ref<CXFileEnum> en;
    ASSERT_EQ(Open(reader.p, "xof 0303txt 0032 Frame Name-1.x { }", &en), kOk);
    Ref<CXFileData> f;
    ASSERT_EQ(en->GetChild(0, &f), kOk);
    char small[3];
    size_t size = sizeof small;
    // A 3-byte buffer cannot hold the name, so GetName refuses it.
    EXPECT_EQ(f->GetName(small, &size), kErrBadValue);
    EXPECT_EQ(NameOf(f.p), "Name-1.x");

    // Exactly the 9 bytes of the name and its end, and one byte short. The buffers sit on
    // the heap at their exact size, so a write past the end shows under the sanitizers.
    const struct {
        size_t size;
        XResult expected;
    } cases[] = {{9, kOk}, {8, kErrBadValue}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<char> buffer(c.size, '#');
        size_t given = c.size;
        EXPECT_EQ(f->GetName(buffer.data(), &given), c.expected);
        if (c.expected == kOk) {
            // On success the size is set to the full 9 bytes, terminator included.
            EXPECT_EQ(given, 9u);
            EXPECT_STREQ(buffer.data(), "Name-1.x");
        } else {
            // On failure not one byte of the buffer may be changed.
            EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(c.size, '#'))
                << "written anyway";
        }
    }
}

// Files that must be refused with the parse-error code, and never crash.
struct BadFile {
    const char* what;
    std::string bytes;
};

// Nests depth unnamed frames, each inside the last: Nest(2) appends "Frame {Frame {}}" to the
// header.
std::string Nest(int depth) {
    std::string s = "xof 0303txt 0032 ";
    for (int i = 0; i < depth; ++i)
        s += "Frame {";
    for (int i = 0; i < depth; ++i)
        s += "}";
    return s;
}

// The test expects refusal, not expansion: F40 reaches F0 along 2^40 paths.
std::string ReferenceBomb() {
    // each frame refers to the one before twice: 2^40 objects when walked
    std::string s = "xof 0303txt 0032 Frame F0 { }\n";
    for (int i = 1; i <= 40; ++i)
        s += "Frame F" + std::to_string(i) + " { {F" + std::to_string(i - 1) + "} {F" +
             std::to_string(i - 1) + "} }\n";
    return s;
}

// Frame F(i) refers to F(i-1), so ReferenceChain(2) gives F0, F1 { {F0} } and F2 { {F1} }. Walking
// F(length) passes through length references down to F0.
std::string ReferenceChain(int length) {
    std::string s = "xof 0303txt 0032 Frame F0 { }\n";
    for (int i = 1; i <= length; ++i)
        s += "Frame F" + std::to_string(i) + " { {F" + std::to_string(i - 1) + "} }\n";
    return s;
}

// The marker is located in the converter's output, and its last four bytes are set to 0xFF each.
// The list count then claims far more values than the file holds.
std::string BinaryHugeList() {
    std::string b = xfiletest::TextToBinary("xof 0303txt 0032 Mesh M { 1; 1.0; 2.0; 3.0;; 0;; }");
    // the first list is the vertex count: claim four billion values
    const size_t at = b.find(std::string("\x06\x00\x01\x00\x00\x00", 6));
    b[at + 2] = '\xff';
    b[at + 3] = '\xff';
    b[at + 4] = '\xff';
    b[at + 5] = '\xff';
    return b;
}

// Each case must fail with kErrParseError and give no enumerator. The mesh string, with one vertex
// and one triangle, is the valid base for the truncated cases.
std::vector<BadFile> BadFiles() {
    const std::string mesh = "xof 0303txt 0032 Mesh M { 1; 1.0; 2.0; 3.0;; 1; 3; 0, 0, 0;; }";
    std::vector<BadFile> list = {
        {"empty", ""},
        {"short header", "xof 0303txt"},
        {"not xof", "xif 0303txt 0032 Frame F { }"},
        {"version", "xof 0201txt 0032 Frame F { }"},
        {"compressed text", "xof 0303tzip0032 Frame F { }"},
        {"compressed binary", "xof 0303bzip0032 Frame F { }"},
        {"float size", "xof 0303txt 0016 Frame F { }"},
        {"unclosed object", "xof 0303txt 0032 Frame F { Frame G { }"},
        {"stray brace", "xof 0303txt 0032 }"},
        {"missing brace", "xof 0303txt 0032 Frame F Frame G { }"},
        {"unterminated string", "xof 0303txt 0032 TextureFilename { \"abc }"},
        {"bad guid", "xof 0303txt 0032 Frame F { <1234> }"},
        {"unresolved reference", "xof 0303txt 0032 Frame F { { Nowhere } }"},
        {"unresolved guid reference",
         "xof 0303txt 0032 Frame F { { <11111111-2222-3333-4444-555555555555> } }"},
        {"reference to itself", "xof 0303txt 0032 Frame F { { F } }"},
        {"reference to an ancestor", "xof 0303txt 0032 Frame F { Frame G { Frame H { { F } } } }"},
        {"references in a cycle", "xof 0303txt 0032 Frame A { { B } } Frame B { { A } }"},
        {"nesting too deep", Nest(300)},
        {"reference chain too deep", ReferenceChain(300)},
        {"references multiplying without bound", ReferenceBomb()},
        {"count beyond the data", "xof 0303txt 0032 Mesh M { 4000000000; 1.0; }"},
        {"face size beyond the data", "xof 0303txt 0032 Mesh M { 1; 1.0; 2.0; 3.0;; 1; 99999999; 0; }"},
        {"too few values", "xof 0303txt 0032 Mesh M { 2; 1.0; 2.0; 3.0;; 0; }"},
        {"garbage number", "xof 0303txt 0032 FrameTransformMatrix { 1.0x, 0 }"},
        {"negative count", "xof 0303txt 0032 MeshTextureCoords { -1; }"},
        {"count overflows 32 bits", "xof 0303txt 0032 MeshTextureCoords { 4294967296; }"},
        {"word too large", "xof 0303txt 0032 XSkinMeshHeader { 70000; 1; 1; }"},
        {"extra values",
         "xof 0303txt 0032 FrameTransformMatrix { 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 }"},
        {"truncated after data", mesh.substr(0, mesh.size() - 3)},
        {"binary huge list", BinaryHugeList()},
    };
    // every binary prefix of a valid file is refused
    const std::string bin = xfiletest::TextToBinary(mesh);
    // Only cuts below bin.size() - 1 are kept, so each case loses at least two bytes of the valid
    // file; a longer cut is skipped.
    for (size_t cut : {17u, 20u, 23u, 30u, 40u, 50u})
        if (cut < bin.size() - 1) list.push_back({"binary truncated", bin.substr(0, cut)});
    // A 16-byte binary header followed by two bytes; the explicit length keeps the zero byte
    // inside the string.
    list.push_back({"binary unknown token", std::string("xof 0303bin 0032\x63\x00", 18)});
    return list;
}

TEST(XFileReader, RefusesMalformedFiles) {
    Ref<CXFileReader> reader{MakeReader()};
    for (const auto& bad : BadFiles()) {
        SCOPED_TRACE(bad.what);
        // The out pointer starts as a non-null dummy so the test can see that a refusal sets it to
        // null.
        CXFileEnum* en = reinterpret_cast<CXFileEnum*>(1);
        EXPECT_EQ(Open(reader.p, bad.bytes, &en), kErrParseError);
        EXPECT_EQ(en, nullptr);
    }
}

TEST(XFileReader, AcceptsLenientText) {
    Ref<CXFileReader> reader{MakeReader()};
    Ref<CXFileEnum> en;
    // no separators at all, comments between values, CRLF, '+' signs, exponents
    const std::string file =
        "xof 0303txt 0032\r\n"
        "Mesh M {\r\n 2 # two\r\n 1e0 +2 3.5E-1 // trail\r\n -4 5 6\n 1 3 0 1 1 }";
    ASSERT_EQ(Open(reader.p, file, &en), kOk);
    Ref<CXFileData> mesh;
    ASSERT_EQ(en->GetChild(0, &mesh), kOk);
    // Values without separators still fill the layout in order: 2 vertices, the six floats 1, 2,
    // 0.35, -4, 5, 6, then face count 1 with the face 3 and 0, 1, 1.
    EXPECT_EQ(DataOf(mesh.p),
              Packed().U(2).F(1).F(2).F(0.35f).F(-4).F(5).F(6).U(1).U(3).U(0).U(1).U(1).bytes);
}

}  // namespace

namespace {

// Nesting at the limit is read; one level more is refused, whether the levels are
// written inside each other or reached through references.
TEST(XFileReader, NestingUpToTheLimitAndNotOneLevelMore) {
    // Nest(limit) nests limit frames. Walking ReferenceChain(limit - 1) from its last frame down
    // to F0 also visits limit objects, so each pair of cases sits at the limit and one past it.
    Ref<CXFileReader> reader{MakeReader()};
    const int limit = plat::xfile::CXFileDocument::kMaxDepth;
    const struct {
        const char* what;
        std::string bytes;
        XResult expected;
    } cases[] = {
        {"nested at the limit", Nest(limit), kOk},
        {"nested one past", Nest(limit + 1), kErrParseError},
        {"a reference chain of the limit's length", ReferenceChain(limit - 1), kOk},
        {"a reference chain one longer", ReferenceChain(limit), kErrParseError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (EForm form : {EForm::Text, EForm::Binary}) {
            Ref<CXFileEnum> en;
            EXPECT_EQ(Open(reader.p, InForm(c.bytes, form), &en), c.expected);
            // An enumerator must come back exactly when the open succeeds.
            EXPECT_EQ(en.p != nullptr, c.expected == kOk);
        }
    }
}

// Files of several MiB, read from disk (mapped) in both forms: the document's storage
// grows past its small-block size into mapped memory and keeps every value.
TEST(XFileReader, FilesOfSeveralMegabytesKeepEveryValue) {
    // Each vertex is written as i.0, i.5 and -i.0, which pushes the text past 2 MiB, as the
    // assertion checks.
    constexpr uint32_t kVertices = 120000;
    std::string text = "xof 0303txt 0032\nMesh Big {\n" + std::to_string(kVertices) + ";\n";
    for (uint32_t i = 0; i < kVertices; ++i)
        text += std::to_string(i) + ".0; " + std::to_string(i) + ".5; -" + std::to_string(i) + ".0;" +
                (i + 1 < kVertices ? ",\n" : ";\n");
    text += "0;;\n}\n";
    ASSERT_GT(text.size(), size_t(2) << 20);

    TempFolder folder;
    Ref<CXFileReader> reader{MakeReader()};
    for (EForm form : {EForm::Text, EForm::Binary}) {
        SCOPED_TRACE(form == EForm::Text ? "text" : "binary");
        // The same path serves both passes; trunc makes the binary file replace the text one.
        const std::string path = folder.Path() + "/big.x";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << InForm(text, form);
        Ref<CXFileEnum> en;
        ASSERT_EQ(reader->CreateEnumObject(path.c_str(), kLoadFromFile, &en), kOk);
        Ref<CXFileData> mesh;
        ASSERT_EQ(en->GetChild(0, &mesh), kOk);
        EXPECT_EQ(NameOf(mesh.p), "Big");
        const std::vector<uint8_t> data = DataOf(mesh.p);
        // 4 bytes for the count, 12 per vertex and 4 for the face count 0: 4 + 1,440,000 + 4 =
        // 1,440,008 bytes.
        ASSERT_EQ(data.size(), 4 + 12 * size_t(kVertices) + 4);
        uint32_t count = 0;
        std::memcpy(&count, data.data(), 4);
        EXPECT_EQ(count, kVertices);
        // The first, second, middle and last vertices are checked. Every i here is below 2^23, so
        // i and i + 0.5 are exact floats and plain equality holds.
        for (uint32_t i : {0u, 1u, kVertices / 2, kVertices - 1}) {
            float v[3];
            std::memcpy(v, data.data() + 4 + 12 * size_t(i), sizeof v);
            EXPECT_EQ(v[0], float(i)) << "vertex " << i;
            EXPECT_EQ(v[1], float(i) + 0.5f) << "vertex " << i;
            EXPECT_EQ(v[2], -float(i)) << "vertex " << i;
        }
    }
}

// Every decimal a text file may hold reads as the nearest float, the same as
// the C library reads it: short ones and long ones, with and without exponent.
TEST(XFileReader, DecimalsReadAsTheNearestFloat) {
    // 16777216 is 2^24, above which floats no longer hold every whole number, so 16777217 and
    // 1677721.25 test rounding to the nearest value.
    std::vector<std::string> numbers = {"0",
                                        "-0.0",
                                        "5.",
                                        ".5",
                                        "16777215",
                                        "16777216",
                                        "16777217",
                                        "1677721.5",
                                        "0.1",
                                        "-0.3",
                                        "1e3",
                                        "2.5E-3",
                                        "3.4e38",
                                        "1.17549435e-38",
                                        "0.00000000001",
                                        "123456789.123",
                                        "0.333333333333333333333",
                                        "1677721.25",
                                        "99999.99",
                                        "+7.25"};
    std::mt19937 random(99);
    for (int i = 0; i < 4000; ++i) {
        // The magnitude is 10 to a power from -6 to 7, the value is uniform within plus or minus
        // half of it, and it is printed with 0 to 11 decimals.
        const double magnitude = std::pow(10.0, static_cast<int>(random() % 14) - 6);
        const double value = (static_cast<double>(random()) / random.max() - 0.5) * magnitude;
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", static_cast<int>(random() % 12), value);
        numbers.push_back(text);
    }
    // Texture coordinates take numbers two at a time, so the count is half the list: 20 fixed plus
    // 4000 random numbers give 2010 pairs.
    std::string file = "xof 0303txt 0032 MeshTextureCoords { " + std::to_string(numbers.size() / 2) + ";";
    Packed expect;
    expect.U(static_cast<uint32_t>(numbers.size() / 2));
    for (size_t i = 0; i + 1 < numbers.size(); i += 2) {
        file += " " + numbers[i] + "; " + numbers[i + 1] + ";,";
        // The expected floats come from strtof, and the comparison below is bitwise, so the reader
        // must agree with the C library to the last bit, sign of zero included.
        expect.F(std::strtof(numbers[i].c_str(), nullptr)).F(std::strtof(numbers[i + 1].c_str(), nullptr));
    }
    file += "; }";
    Ref<CXFileReader> reader{MakeReader()};
    Ref<CXFileEnum> en;
    ASSERT_EQ(Open(reader.p, file, &en), kOk);
    Ref<CXFileData> coords;
    ASSERT_EQ(en->GetChild(0, &coords), kOk);
    const auto got = DataOf(coords.p);
    ASSERT_EQ(got.size(), expect.bytes.size());
    // Starting at 4 skips the count, and (i - 4) / 4 names the number that differs.
    for (size_t i = 4; i < got.size(); i += 4)
        ASSERT_EQ(std::memcmp(&got[i], &expect.bytes[i], 4), 0) << numbers[(i - 4) / 4];
    // a lone point or sign is not a number
    for (const char* bad : {".", "-", "+", "-.", "1.2.3", "5x"}) {
        SCOPED_TRACE(bad);
        CXFileEnum* none = nullptr;
        EXPECT_EQ(
            Open(reader.p, std::string("xof 0303txt 0032 MeshTextureCoords { 1; ") + bad + "; 0.0; }", &none),
            kErrParseError);
    }
}

// Whole numbers read exactly, short and long, with leading zeros and a sign, up to the
// largest 32-bit one and at the very end of the text; larger or malformed ones are refused.
TEST(XFileReader, WholeNumbersReadExactlyUpTo32Bits) {
    std::vector<std::string> numbers = {"0",
                                        "7",
                                        "+3",
                                        "0009",
                                        "123456789",
                                        "999999999",
                                        "1000000000",
                                        "1234567890",
                                        "4294967295",
                                        "+4294967295",
                                        "00000000000004294967295"};
    std::mt19937 random(7);
    // Shifting a 32-bit draw right by 0 to 31 bits spreads values over every bit length up to 32.
    for (int i = 0; i < 2000; ++i)
        numbers.push_back(std::to_string(random() >> (random() % 32)));
    std::string file = "xof 0303txt 0032 FaceAdjacency { " + std::to_string(numbers.size()) + ";";
    Packed expect;
    expect.U(static_cast<uint32_t>(numbers.size()));
    for (size_t i = 0; i < numbers.size(); ++i) {
        // Every third number starts a new line and the others follow a comma, so separators vary.
        // The last number is followed straight by ";}", which is the end of the text.
        file += (i % 3 == 0 ? "\n" : ",") + numbers[i];
        expect.U(static_cast<uint32_t>(std::strtoul(numbers[i].c_str(), nullptr, 10)));
    }
    file += ";}";
    Ref<CXFileReader> reader{MakeReader()};
    Ref<CXFileEnum> en;
    ASSERT_EQ(Open(reader.p, file, &en), kOk);
    Ref<CXFileData> adjacency;
    ASSERT_EQ(en->GetChild(0, &adjacency), kOk);
    const auto got = DataOf(adjacency.p);
    ASSERT_EQ(got.size(), expect.bytes.size());
    for (size_t i = 4; i < got.size(); i += 4)
        ASSERT_EQ(std::memcmp(&got[i], &expect.bytes[i], 4), 0) << numbers[(i - 4) / 4];
    for (const char* bad : {"4294967296", "99999999999", "100000000000000000000", "12x", "+", "-1", "1.5"}) {
        SCOPED_TRACE(bad);
        // Each bad value is followed either by more values or directly by the closing brace, so
        // refusal must not depend on what follows. "-1" and "1.5" are refused because these values
        // are whole and unsigned.
        for (const char* after : {"; 5, 6, 7, 8, 9, 10; }", "}"}) {
            CXFileEnum* none = nullptr;
            EXPECT_EQ(
                Open(reader.p, std::string("xof 0303txt 0032 FaceAdjacency { 1; ") + bad + after, &none),
                kErrParseError);
        }
    }
}

// A refused file leaves one line saying where it is malformed and what was expected.
TEST(XFileReader, ParseErrorsSayWhereAndWhatWasExpected) {
    // Header and binary errors give a byte offset; text errors give a line and column, counting
    // CRLF as one line break.
    Ref<CXFileReader> reader{MakeReader()};
    struct Case {
        const char* what;
        std::string bytes;
        std::string line;
    };
    const Case cases[] = {
        {"header", "xof 0303zzz 0032 Frame F { }",
         "X-File parse error at byte 8: expected \"txt \" or \"bin \" (compressed files are not read)"},
        {"brace", "xof 0303txt 0032\nFrame F\n  Frame G { }",
         "X-File parse error at line 3, column 3: expected '{'"},
        {"value", "xof 0303txt 0032\r\nFrameTransformMatrix {\r\n 1, 0, 0, 0, 0, 1, zero",
         "X-File parse error at line 3, column 20: expected a number"},
        {"unknown reference", "xof 0303txt 0032\nFrame A {\n Frame B { }\n   { Nobody } }",
         "X-File parse error at line 4, column 6: expected a reference to an object of the file ('Nobody')"},
        {"cycle", "xof 0303txt 0032\nFrame A {\n  Frame B { { A } } }",
         "X-File parse error at line 3, column 3: expected references that do not lead back to an enclosing "
         "object ('B')"},
        {"binary stray token",
         xfiletest::TextToBinary("xof 0303txt 0032 Frame F { ") + std::string("\x63\x00", 2),
         "X-File parse error at byte 36: expected a child object, a reference or '}'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CXFileEnum* en = nullptr;
        EXPECT_EQ(Open(reader.p, c.bytes, &en), kErrParseError);
        EXPECT_EQ(reader->GetLastError(), c.line);
    }
    Ref<CXFileEnum> en;
    ASSERT_EQ(Open(reader.p, "xof 0303txt 0032 Frame F { }", &en), kOk);
    // A later open that succeeds clears the message to an empty string.
    EXPECT_EQ(reader->GetLastError(), "");
}

}  // namespace
