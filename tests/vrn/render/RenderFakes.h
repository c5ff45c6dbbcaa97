// Stand-ins for what render buckets and the render manager drive: buffers,
// texture surfaces and processes that write what is done to them into one journal,
// so a test can check the order of binds, starts, draws and finishes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "StubBuffer.h"
#include "vrn/common/CFatalException.h"
#include "vrn/render/CRenderProcess.h"
#include "vrn/render/ITextureSurface.h"

using Journal = std::vector<std::string>;

// A buffer with a layout whose binds are journalled as "stream <name> <stream> <stride> <offset>".
class JournalBuffer : public StubBuffer {
public:
    JournalBuffer(Journal* journal, std::string name, std::vector<vrn::SMeshDataType> layout)
        : StubBuffer(std::move(layout)), journal_(journal), name_(std::move(name)) {}
    void UseAsDataSource(unsigned stream, unsigned stride, unsigned offset) override {
        journal_->push_back("stream " + name_ + " " + std::to_string(stream) + " " + std::to_string(stride) +
                            " " + std::to_string(offset));
    }

private:
    Journal* journal_;
    std::string name_;
};

// A texture surface whose binds are journalled as "texture <name> <stage>".
class JournalSurface : public vrn::ITextureSurface {
public:
    JournalSurface(Journal* journal, std::string name) : journal_(journal), name_(std::move(name)) {}
    unsigned GetCaps() const override { return 0; }
    unsigned GetWidth() const override { return 1; }
    unsigned GetHeight() const override { return 1; }
    vrn::EColourFormat GetFormat() const override { return vrn::EColourFormat(32); }
    bool IsAllocated() const override { return true; }
    int AllocateResources() override { return 0; }
    int ReleaseResources() override { return 0; }
    int LoadFileSource(const std::string&, unsigned, unsigned, unsigned, unsigned) override { return 0; }
    void UseAsTextureSource(unsigned stage) override {
        journal_->push_back("texture " + name_ + " " + std::to_string(stage));
    }

private:
    Journal* journal_;
    std::string name_;
};

// A process journalling "start", "data <node>" and "finish" (and "delete process"
// when destroyed); it keeps the parameters of its last start and can be told to
// raise in SetPrimitiveData.
class JournalProcess : public vrn::CRenderProcess {
public:
    JournalProcess(Journal* journal, const vrn::SRenderProcessSpec& spec) : journal_(journal), spec_(spec) {}
    ~JournalProcess() override { journal_->push_back("delete process"); }

    const vrn::SRenderProcessSpec* GetSpec() const override { return &spec_; }
    void Start(const vrn::SRenderParams& params) override {
        journal_->push_back("start");
        started = params;
    }
    void Finish() override { journal_->push_back("finish"); }
    void SetPrimitiveData(const vrn::CMatrix4x4* const* matrices, const vrn::SDrawCall* drawCall) override {
        if (failData) VRN_RAISE("Process failure");
        journal_->push_back("data " + std::to_string(drawCall->node));
        lastMatrices = matrices;
    }

    vrn::SRenderParams started;
    const vrn::CMatrix4x4* const* lastMatrices = nullptr;
    bool failData = false;

private:
    Journal* journal_;
    vrn::SRenderProcessSpec spec_;
};

// Journals a draw call as "<kind> <node>": kind "indexed" or "draw".
inline std::string DrawEntry(const char* kind, const vrn::SDrawCall& d) {
    return std::string(kind) + " " + std::to_string(d.node);
}
