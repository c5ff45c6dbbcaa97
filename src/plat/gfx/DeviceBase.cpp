/*
 * Implements the shared core of a graphics device together with its adapter, buffers, textures,
 * vertex declarations and shaders. Most entry points follow one order: ScriptHooks::Inject may
 * force a scripted failure, then the arguments are validated, then derived classes do the work
 * through hooks such as New*, Do*, MapRange, MapRect and Upload, and Note records the call when a
 * NullScript is attached. Each resource holds a reference on its device and calls Forget as it
 * dies, so bound slots never point at it afterwards. Setters raise bits in dirty_ only when a
 * value really changes. Draw checks that every vertex a draw reads lies inside the bound streams,
 * using index bounds and cached ranges kept by index buffers.
 */
#include "plat/gfx/DeviceBase.h"

#include <cmath>
#include <cstring>
#include <new>

namespace plat::gfx::detail {

namespace {
// Object addresses become signed 64-bit call arguments, so Note records can name resources.
std::int64_t I(const void* p) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Depth formats that carry stencil bits; StoreParams uses this to decide whether Clear may clear
// stencil.
bool HasStencil(Format f) {
    return f == kFmtD15S1 || f == kFmtD24S8 || f == kFmtD24X4S4 || f == kFmtD24FS8;
}
// With IsSixteenBitColour, used by CheckDepthStencilMatch when the adapter requires colour and
// depth bit depths to agree.
bool IsSixteenBitDepth(Format f) {
    return f == kFmtD16 || f == kFmtD16Lockable || f == kFmtD15S1;
}
bool IsSixteenBitColour(Format f) {
    return f == kFmtR5G6B5 || f == kFmtX1R5G5B5 || f == kFmtA1R5G5B5;
}
// Zero is not counted; 256 gives 256 & 255 == 0 and passes, 320 gives 320 & 319 == 256 and fails.
bool IsPow2(std::uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}
}  // namespace

// Maps a render-state slot to the dirty group StoreRenderState raises when that slot's value
// changes; states mapped to 0 never make anything dirty.
std::uint32_t RenderStateDirtyBit(unsigned slot) {
    switch (kRenderStates[slot]) {
    case kRsZEnable:
    case kRsZWriteEnable:
    case kRsZFunc:
        return kDirtyDepth;
    case kRsFillMode:
    case kRsCullMode:
        return kDirtyRaster;
    case kRsSrcBlend:
    case kRsDestBlend:
    case kRsAlphaBlendEnable:
        return kDirtyBlend;
    case kRsDitherEnable:
        return kDirtyDither;
    case kRsAlphaTestEnable:
    case kRsAlphaFunc:
    case kRsAlphaRef:
        return kDirtyAlphaTest;
    default:
        return 0;  // shading and lighting: the shaders decide
    }
}

// ---------------------------------------------------------------------------
Result ScriptHooks::Inject(NullOp op, std::int64_t firstArg) {
    // With no script every call proceeds. Otherwise the first failure entry in list order decides
    // the result, provided its op matches, its count is non-zero and its optional firstArg equals
    // the one given.
    if (!script_) return kOk;
    for (auto it = script_->failures.begin(); it != script_->failures.end(); ++it) {
        if (it->op != op || it->times == 0) continue;
        if (it->firstArg && static_cast<std::int64_t>(*it->firstArg) != firstArg) continue;
        const Result code = it->code;
        // A positive count is used up one call at a time and the entry is dropped at zero;
        // returning right after erase keeps the invalidated iterator unused. Other non-zero counts
        // never run out.
        if (it->times > 0 && --it->times == 0) script_->failures.erase(it);
        return code;
    }
    return kOk;
}

// Records the call with its arguments and text only when a script is attached, and passes result
// back unchanged, so callers can end with return Note(...).
Result ScriptHooks::Note(const char* op, std::initializer_list<std::int64_t> args, Result result,
                         const std::string& text) {
    if (script_) script_->calls.push_back({op, std::vector<std::int64_t>(args), text, result});
    return result;
}

// ---------------------------------------------------------------------------
BufferCore::BufferCore(DeviceBase* dev, std::uint32_t len, std::uint32_t use, Pool p)
    : device(dev), length(len), usage(use), pool(p), definedEnd(len), live_(dev->Script()) {
    // Each buffer holds a device reference, dropped in the destructor, so the device outlives its
    // buffers; definedEnd starts at the full length.
    device->AddRef();
}

BufferCore::~BufferCore() {
    device->Release();
}

Result BufferCore::Allocate() {
    // The store starts zero-filled, one byte per byte of length.
    data.assign(length, 0);
    return kOk;
}

Result BufferCore::MapRange(std::uint32_t offset, std::uint32_t size, std::uint32_t flags, void** out) {
    (void)size;
    // On a discarding lock, as LockDiscards decides from flags and usage, the whole store is
    // refilled with 0xCD before the pointer is handed out, so nothing written earlier survives a
    // discard.
    if (LockDiscards(flags, usage)) std::memset(data.data(), 0xCD, data.size());
    *out = data.data() + offset;
    return kOk;
}

// The injected-failure check comes first and is keyed by offset. The lock is then refused when out
// is null, the buffer is already locked, the offset is past the end, the size runs past the end,
// or a read-only lock also asks to discard or not overwrite. Comparing size with length - offset
// keeps the test from wrapping.
Result BufferCore::DoLock(std::uint32_t offset, std::uint32_t size, void** out, std::uint32_t flags) {
    Result r = device->Inject(NullOp::LockBuffer, offset);
    const bool readOnly = (flags & kLockReadOnly) != 0;
    if (r == kOk) {
        if (out == nullptr || locked || offset >= length || (size != 0 && size > length - offset) ||
            (readOnly && (flags & (kLockDiscard | kLockNoOverwrite)) != 0))
            r = kErrInvalidCall;
    }
    if (r == kOk) {
        // Size 0 locks to the end: length 100 with offset 40 gives size 60.
        if (size == 0) size = length - offset;
        // OnWrite runs before a writable mapping is handed out, and runs again at unlock.
        if (!readOnly) OnWrite();
        r = MapRange(offset, size, flags, out);
    }
    // The lock's range and flags are kept for DoUnlock; on any failure out is cleared, so the
    // caller never holds a pointer from a refused lock.
    if (r == kOk) {
        locked = true;
        lockOffset = offset;
        lockSize = size;
        lockFlags = flags;
    } else if (out != nullptr) {
        *out = nullptr;
    }
    if (device->Script()) device->Note("Lock", {I(Identity()), offset, size, flags}, r);
    return r;
}

Result BufferCore::DoUnlock() {
    // An unlock without an open lock is refused. A read-only lock only calls UnmapRead and leaves
    // the defined range and the index bounds as they were.
    Result r = device->Inject(NullOp::UnlockBuffer);
    if (r == kOk && !locked) r = kErrInvalidCall;
    if (r == kOk) {
        locked = false;
        if ((lockFlags & kLockReadOnly) == 0) {
            OnWrite();  // ranges checked while the lock was open are stale too
            const std::uint32_t end = lockOffset + lockSize;
            // Example: with the defined range 0 to 100, a discarding lock of offset 20 and size 30
            // makes it 20 to 50, while a plain lock of the same range keeps 0 to 100, because a
            // plain lock can only widen the range to cover both.
            const bool discarded = LockDiscards(lockFlags, usage);
            if (discarded) {
                definedBegin = lockOffset;
                definedEnd = end;
            } else {
                definedBegin = std::min(definedBegin, lockOffset);
                definedEnd = std::max(definedEnd, end);
            }
            // The written range is passed on as bytes; index buffers turn it into index bounds
            // before the data is unmapped.
            Written(lockOffset, lockSize, discarded);
            UnmapRange(lockOffset, lockSize, lockFlags);
            if (NullScript* s = device->Script())
                s->uploads.push_back({Identity(), lockOffset, lockSize, lockFlags});
        } else {
            UnmapRead();
        }
    }
    if (device->Script()) device->Note("Unlock", {I(Identity())}, r);
    return r;
}

namespace {
// Slot of the open-addressed range cache: start times a fixed multiplier, xored with count, then
// masked. The mask is the table size minus one, which works because Remember only makes sizes that
// are 64 doubled some number of times.
std::size_t RangeSlot(std::uint32_t start, std::uint32_t count, std::size_t mask) {
    return (static_cast<std::size_t>(start) * 0x9E3779B1u ^ count) & mask;
}
}  // namespace

// Cached answers are found by linear probing from RangeSlot. A slot whose generation differs from
// generation_ ends the search, so any change of generation_ empties the whole cache at once. On a
// miss the range must lie within the defined data and IndexRange must scan it successfully; only
// then is the answer stored.
bool IndexBufferBase::Range(std::uint32_t start, std::uint32_t count, std::uint32_t* lowest,
                            std::uint32_t* highest) {
    if (!ranges_.empty()) {
        const std::size_t mask = ranges_.size() - 1;
        for (std::size_t i = RangeSlot(start, count, mask);; i = (i + 1) & mask) {
            const CheckedRange& r = ranges_[i];
            if (r.generation != generation_) break;
            if (r.start == start && r.count == count) {
                *lowest = r.lowest;
                *highest = r.highest;
                return true;
            }
        }
    }
    if (!Defined(start, count)) return false;
    if (!IndexRange(data.data(), static_cast<std::uint32_t>(data.size()), format, start, count, lowest,
                    highest))
        return false;
    Remember({start, count, *lowest, *highest, generation_});
    return true;
}

void IndexBufferBase::Written(std::uint32_t offset, std::uint32_t size, bool discarded) {
    // The written byte range becomes whole index entries, with the end rounded up and capped at
    // the buffer's entry count: 16-bit indices with offset 6 and size 5 give entries 3 up to but
    // not including 6.
    const std::uint32_t bytes = format == kFmtIndex32 ? 4 : 2;
    const std::uint32_t first = offset / bytes;
    const std::uint32_t end =
        std::min<std::uint64_t>((std::uint64_t{offset} + size + bytes - 1) / bytes, data.size() / bytes);
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    // An empty or unscannable range makes the upper bound unknown, which sends every later indexed
    // draw to the precise check; lowestBound_ is left as it was.
    if (first >= end || !IndexRange(data.data(), static_cast<std::uint32_t>(data.size()), format, first,
                                    end - first, &lo, &hi)) {
        highestBound_ = 0xFFFFFFFFu;  // unknown: every draw gets the precise check
        return;
    }
    // A discard replaces both bounds; a partial write can only widen them, because the older
    // indices outside the written range are still in the buffer.
    if (discarded) {
        lowestBound_ = lo;
        highestBound_ = hi;
    } else {
        lowestBound_ = std::min(lowestBound_, lo);
        highestBound_ = std::max(highestBound_, hi);
    }
}

void IndexBufferBase::Remember(const CheckedRange& range) {
    // The table is grown while the next insert would fill more than half of it: an empty table
    // first becomes 64 slots, 32 entries fit, and the 33rd insert grows it to 128.
    if ((rangeCount_ + 1) * 2 > ranges_.size()) {
        std::vector<CheckedRange> old(std::max<std::size_t>(64, ranges_.size() * 2));
        old.swap(ranges_);
        rangeCount_ = 0;
        // Only entries of the current generation are carried into the new table; the count is
        // rebuilt by these reinserts.
        for (const CheckedRange& r : old)
            if (r.generation == generation_) Remember(r);
    }
    const std::size_t mask = ranges_.size() - 1;
    std::size_t i = RangeSlot(range.start, range.count, mask);
    // Linear probing to the first slot not holding a current entry; the half-full rule above keeps
    // most slots free for this.
    while (ranges_[i].generation == generation_)
        i = (i + 1) & mask;
    ranges_[i] = range;
    ++rangeCount_;
}

VertexBufferBase::~VertexBufferBase() {
    // Each resource unbinds itself from the device as it dies; the cast passes the interface
    // address that the binding slots compare against.
    device->Forget(static_cast<IVertexBuffer*>(this));
}
IndexBufferBase::~IndexBufferBase() {
    device->Forget(static_cast<IIndexBuffer*>(this));
}

// ---------------------------------------------------------------------------
std::uint32_t SurfaceImpl::AddRef() {
    // A surface has no count of its own: its references go to the texture, so a surface from
    // GetSurfaceLevel keeps the whole texture alive.
    return texture_->AddRef();
}
std::uint32_t SurfaceImpl::Release() {
    return texture_->Release();
}
// This and the calls below forward to the texture with this surface's level.
Result SurfaceImpl::GetDesc(SurfaceDesc* desc) {
    return texture_->GetLevelDesc(level_, desc);
}
Result SurfaceImpl::LockRect(LockedRect* locked, const Rect* rect, std::uint32_t flags) {
    return texture_->LockRect(level_, locked, rect, flags);
}
Result SurfaceImpl::UnlockRect() {
    return texture_->UnlockRect(level_);
}
ITexture* SurfaceImpl::GetContainer() {
    return texture_;
}

TextureBase::TextureBase(DeviceBase* dev, std::uint32_t w, std::uint32_t h, std::uint32_t lv,
                         std::uint32_t use, Format f, Pool p)
    : device(dev), width(w), height(h), usage(use), format(f), pool(p), live_(dev->Script()) {
    // A level count of 0 asks for the full mip chain of this size.
    chainLevels = lv == 0 ? FullChainLevels(w, h) : lv;
    // With automatic mips on a chain of more than one level, only level 0 can be locked or reached
    // as a surface; otherwise every level can.
    autoMips = (use & kUsageAutoGenMipmap) != 0 && chainLevels > 1;
    lockableLevels = autoMips ? 1 : chainLevels;
    for (std::uint32_t l = 0; l < lockableLevels; ++l)
        surfaces.push_back(std::make_unique<SurfaceImpl>(this, l));
    // One lock state per lockable level, indexed like surfaces.
    locks.resize(lockableLevels);
    device->AddRef();
}

TextureBase::~TextureBase() {
    // Forget runs first, while this texture's own reference still keeps the device alive.
    device->Forget(static_cast<ITexture*>(this));
    device->Release();
}

Result TextureBase::Allocate() {
    // One zero-filled CPU copy per lockable level, pitch times height bytes; when levels stays
    // empty, LockRect maps through MapRect instead.
    for (std::uint32_t l = 0; l < lockableLevels; ++l)
        levels.emplace_back(static_cast<std::size_t>(Pitch(l)) * LevelHeight(l), 0);
    return kOk;
}

Result TextureBase::GetLevelDesc(std::uint32_t level, SurfaceDesc* desc) {
    // Levels past the lockable ones are refused, so a texture with automatic mips describes level
    // 0 only.
    if (desc == nullptr || level >= lockableLevels) return kErrInvalidCall;
    desc->format = format;
    desc->type = kResSurface;
    desc->usage = usage;
    desc->pool = pool;
    desc->width = LevelWidth(level);
    desc->height = LevelHeight(level);
    return kOk;
}

Result TextureBase::GetSurfaceLevel(std::uint32_t level, ISurface** surface) {
    Result r = device->Inject(NullOp::GetSurfaceLevel, level);
    // The surface stays owned by the texture; the reference handed to the caller is one on the
    // texture.
    if (r == kOk && (surface == nullptr || level >= lockableLevels)) r = kErrInvalidCall;
    if (r == kOk) {
        *surface = surfaces[level].get();
        AddRef();
    } else if (surface != nullptr) {
        *surface = nullptr;
    }
    return device->Note("GetSurfaceLevel", {I(static_cast<ITexture*>(this)), level}, r);
}

Result TextureBase::LockRect(std::uint32_t level, LockedRect* locked, const Rect* rect, std::uint32_t flags) {
    Result r = device->Inject(NullOp::LockRect, level);
    Rect area;
    if (r == kOk) {
        // A level already locked, and a default-pool texture without dynamic usage, cannot be
        // locked.
        if (locked == nullptr || level >= lockableLevels || locks[level].locked)
            r = kErrInvalidCall;
        else if (pool == kPoolDefault && (usage & kUsageDynamic) == 0)
            r = kErrInvalidCall;  // default-pool textures live on the GPU only
    }
    if (r == kOk) {
        const auto w = static_cast<std::int32_t>(LevelWidth(level));
        const auto h = static_cast<std::int32_t>(LevelHeight(level));
        // A null rect locks the whole level; an empty or inverted rect is refused, for example
        // left 4 with right 4.
        area = rect ? *rect : Rect{0, 0, w, h};
        if (area.left < 0 || area.top < 0 || area.right > w || area.bottom > h || area.left >= area.right ||
            area.top >= area.bottom)
            r = kErrInvalidCall;
    }
    if (r == kOk && levels.empty()) {
        r = MapRect(level, area, flags, locked);
    } else if (r == kOk) {
        // A discarding lock refills the whole level copy with 0xCD, not just the rect.
        if (LockDiscards(flags, usage)) std::memset(levels[level].data(), 0xCD, levels[level].size());
        const std::uint32_t pitch = Pitch(level);
        // Pitch is the full row length of the level copy, so the caller steps rows by it even
        // inside a smaller rect.
        locked->pitch = static_cast<std::int32_t>(pitch);
        // bits points at the rect's top-left corner: pitch 256, top 2 and left 4 at 4 bytes per
        // pixel give offset 2 * 256 + 4 * 4 = 528.
        locked->bits = levels[level].data() + static_cast<std::size_t>(area.top) * pitch +
                       static_cast<std::size_t>(area.left) * FormatBytesPerPixel(format);
    }
    if (r == kOk) {
        // The lock's rect and flags are kept for UnlockRect; on failure the caller gets an empty
        // LockedRect.
        locks[level] = {true, area, flags};
    } else if (locked != nullptr) {
        *locked = LockedRect{};
    }
    return device->Note(
        "LockRect",
        {I(static_cast<ITexture*>(this)), level, area.left, area.top, area.right, area.bottom, flags}, r);
}

Result TextureBase::UnlockRect(std::uint32_t level) {
    Result r = device->Inject(NullOp::UnlockRect, level);
    // Unlocking a level that is not locked is refused.
    if (r == kOk && (level >= lockableLevels || !locks[level].locked)) r = kErrInvalidCall;
    if (r == kOk) {
        // The state is copied before the flag is cleared, because the rect and flags are still
        // needed below.
        LockState st = locks[level];
        locks[level].locked = false;
        if ((st.flags & kLockReadOnly) == 0) {
            // Only writable locks upload, and only a write to level 0 rebuilds the automatic mips.
            Upload(level, st.rect);
            if (level == 0 && autoMips) GenerateMips();
            if (NullScript* s = device->Script()) {
                // The logged size is the rect's area in bytes: a 10 by 20 rect at 4 bytes per
                // pixel logs 800.
                const auto bytes = static_cast<std::uint32_t>((st.rect.right - st.rect.left) *
                                                              (st.rect.bottom - st.rect.top)) *
                                   FormatBytesPerPixel(format);
                s->uploads.push_back({static_cast<ITexture*>(this), level, bytes, st.flags});
            }
        }
    }
    return device->Note("UnlockRect", {I(static_cast<ITexture*>(this)), level}, r);
}

// ---------------------------------------------------------------------------
DeclarationBase::DeclarationBase(DeviceBase* dev, std::vector<VertexElement> e)
    : device(dev), elements(std::move(e)), live_(dev->Script()) {
    device->AddRef();
}

DeclarationBase::~DeclarationBase() {
    device->Forget(static_cast<IVertexDeclaration*>(this));
    device->Release();
}

// count always includes the end marker, and a null out only asks for that count: 3 elements give
// count 4 and out[3] = kDeclEnd.
Result DeclarationBase::GetDeclaration(VertexElement* out, std::uint32_t* count) {
    if (count == nullptr) return kErrInvalidCall;
    *count = static_cast<std::uint32_t>(elements.size() + 1);
    if (out != nullptr) {
        for (std::size_t i = 0; i < elements.size(); ++i)
            out[i] = elements[i];
        out[elements.size()] = kDeclEnd;
    }
    return kOk;
}

// The uniform names are read from the source once, at construction, and kept in uniforms.
ShaderCore::ShaderCore(DeviceBase* dev, ShaderStage st, std::string src)
    : device(dev), stage(st), source(std::move(src)), uniforms(UniformNames(source)), live_(dev->Script()) {
    device->AddRef();
}

ShaderCore::~ShaderCore() {
    device->Release();
}
// The derived destructor runs before ShaderCore's, so Forget reaches the device before ShaderCore
// releases it.
VertexShaderBase::~VertexShaderBase() {
    device->Forget(static_cast<IVertexShader*>(this));
}
PixelShaderBase::~PixelShaderBase() {
    device->Forget(static_cast<IPixelShader*>(this));
}

// ---------------------------------------------------------------------------
std::uint32_t AdapterBase::GetModeCount(Format format) {
    // Formats that cannot be displayed have no modes; others count the matching entries of modes.
    if (!IsDisplayFormat(format)) return 0;
    std::uint32_t n = 0;
    for (const DisplayMode& m : modes)
        if (m.format == format) ++n;
    return n;
}

// index counts only the modes of the asked format, in list order: with modes A(f1), B(f2), C(f1),
// format f1 and index 1 give C. An index past the last one is an invalid call.
Result AdapterBase::EnumModes(Format format, std::uint32_t index, DisplayMode* mode) {
    Result r = Inject(NullOp::EnumModes, format);
    if (r == kOk) {
        r = kErrInvalidCall;
        std::uint32_t n = 0;
        if (mode != nullptr && IsDisplayFormat(format)) {
            for (const DisplayMode& m : modes) {
                if (m.format != format) continue;
                if (n++ == index) {
                    *mode = m;
                    r = kOk;
                    break;
                }
            }
        }
    }
    return Note("EnumModes", {format, index}, r);
}

Result AdapterBase::GetDisplayMode(DisplayMode* mode) {
    Result r = Inject(NullOp::GetDisplayMode);
    if (r == kOk && mode == nullptr) r = kErrInvalidCall;
    if (r == kOk) *mode = desktop;
    return Note("GetDisplayMode", {}, r);
}

Result AdapterBase::GetIdentifier(AdapterIdentifier* out) {
    Result r = Inject(NullOp::GetIdentifier);
    if (r == kOk && out == nullptr) r = kErrInvalidCall;
    if (r == kOk) *out = identifier;
    return Note("GetIdentifier", {}, r);
}

bool AdapterBase::IsDepthFormat(Format f) const {
    for (Format d : depthFormats)
        if (d == f) return true;
    return false;
}

bool AdapterBase::IsTextureFormat(Format f) const {
    for (Format t : textureFormats)
        if (t == f) return true;
    return false;
}

Result AdapterBase::CheckDeviceType(DeviceType type, Format display, Format backBuffer, bool windowed) {
    Result r = Inject(NullOp::CheckDeviceType, type);
    if (r == kOk) {
        // The back buffer must match the display format, or be its alpha twin: A8R8G8B8 on
        // X8R8G8B8, A1R5G5B5 on X1R5G5B5.
        const bool bbOk = backBuffer == display || (display == kFmtX8R8G8B8 && backBuffer == kFmtA8R8G8B8) ||
                          (display == kFmtX1R5G5B5 && backBuffer == kFmtA1R5G5B5);
        if (!TypeExists(type) || !IsDisplayFormat(display) || !bbOk)
            r = kErrNotAvailable;
        else if (windowed ? display != desktop.format : GetModeCount(display) == 0)
            r = kErrNotAvailable;
    }
    return Note("CheckDeviceType", {type, display, backBuffer, windowed}, r);
}

Result AdapterBase::CheckDeviceFormat(DeviceType type, Format adapterFormat, std::uint32_t usage,
                                      ResourceType resourceType, Format check) {
    Result r = Inject(NullOp::CheckDeviceFormat, type);
    if (r == kOk) {
        // A format that cannot be displayed is an invalid call; every other refusal below is
        // reported as not available.
        if (!IsDisplayFormat(adapterFormat)) {
            r = kErrInvalidCall;
        } else if (!TypeExists(type)) {
            r = kErrNotAvailable;
        } else if (resourceType == kResSurface && (usage & kUsageDepthStencil) != 0) {
            // Depth-stencil surfaces need a listed depth format and no usage flag besides
            // DepthStencil.
            r = IsDepthFormat(check) && (usage & ~kUsageDepthStencil) == 0 ? kOk : kErrNotAvailable;
        } else if (resourceType == kResTexture) {
            const std::uint32_t allowed = kUsageRenderTarget | kUsageDynamic | kUsageAutoGenMipmap;
            r = IsTextureFormat(check) && (usage & ~allowed) == 0 ? kOk : kErrNotAvailable;
        } else if (resourceType == kResSurface) {
            // Plain surfaces accept display formats plus A8R8G8B8, with render target as the only
            // allowed usage.
            r = (IsDisplayFormat(check) || check == kFmtA8R8G8B8) && (usage & ~kUsageRenderTarget) == 0
                    ? kOk
                    : kErrNotAvailable;
        } else {
            r = kErrNotAvailable;
        }
    }
    return Note("CheckDeviceFormat", {type, adapterFormat, usage, resourceType, check}, r);
}

Result AdapterBase::CheckDepthStencilMatch(DeviceType type, Format adapterFormat, Format renderTarget,
                                           Format depthStencil) {
    Result r = Inject(NullOp::CheckDepthStencilMatch, type);
    if (r == kOk) {
        if (!IsDisplayFormat(adapterFormat))
            r = kErrInvalidCall;
        else if (!TypeExists(type) || !IsDepthFormat(depthStencil))
            r = kErrNotAvailable;
        else if (depthMatchBitDepth && IsSixteenBitColour(renderTarget) != IsSixteenBitDepth(depthStencil))
            r = kErrNotAvailable;
    }
    return Note("CheckDepthStencilMatch", {type, adapterFormat, renderTarget, depthStencil}, r);
}

Result AdapterBase::GetDeviceCaps(DeviceType type, Caps* out) {
    Result r = Inject(NullOp::AdapterGetDeviceCaps, type);
    if (r == kOk && out == nullptr) r = kErrInvalidCall;
    if (r == kOk && !TypeExists(type)) r = kErrNotAvailable;
    if (r == kOk) {
        *out = caps;
        // The caps are the adapter's own, stamped with the asked device type.
        out->deviceType = type;
    }
    return Note("AdapterGetDeviceCaps", {type}, r);
}

Result AdapterBase::CheckParams(DeviceType type, PresentParams* p) {
    (void)type;
    if (p == nullptr) return kErrInvalidCall;
    // Parameters are corrected in place: a count of 0 becomes 1, and a count above maxBackBuffers
    // is lowered to it yet still refused, so the caller sees the usable count.
    if (p->backBufferCount == 0) p->backBufferCount = 1;
    if (p->backBufferCount > maxBackBuffers) {
        p->backBufferCount = maxBackBuffers;
        return kErrInvalidCall;
    }
    // A windowed back buffer of unknown format takes the desktop format.
    if (p->windowed && p->backBufferFormat == kFmtUnknown) p->backBufferFormat = desktop.format;
    if (p->backBufferWidth == 0 || p->backBufferHeight == 0) return kErrInvalidCall;
    // Multisampling is not accepted, and the swap effect must lie between kSwapDiscard and
    // kSwapCopy.
    if (p->multiSampleType != 0 || p->swapEffect < kSwapDiscard || p->swapEffect > kSwapCopy)
        return kErrInvalidCall;
    if (!IsDisplayFormat(p->backBufferFormat) && p->backBufferFormat != kFmtA8R8G8B8 &&
        p->backBufferFormat != kFmtA1R5G5B5)
        return kErrInvalidCall;
    if (p->enableAutoDepthStencil && !IsDepthFormat(p->autoDepthStencilFormat)) return kErrInvalidCall;
    if (p->presentationInterval != kPresentIntervalDefault &&
        p->presentationInterval != kPresentIntervalOne &&
        p->presentationInterval != kPresentIntervalImmediate)
        return kErrInvalidCall;
    if (!p->windowed) {
        // Full screen needs an exact mode for the size, with alpha formats looked up as their X
        // twins: A8R8G8B8 at 1024 by 768 needs an X8R8G8B8 1024 by 768 mode.
        const Format display = p->backBufferFormat == kFmtA8R8G8B8   ? kFmtX8R8G8B8
                               : p->backBufferFormat == kFmtA1R5G5B5 ? kFmtX1R5G5B5
                                                                     : p->backBufferFormat;
        bool found = false;
        for (const DisplayMode& m : modes)
            found = found ||
                    (m.width == p->backBufferWidth && m.height == p->backBufferHeight && m.format == display);
        if (!found) return kErrInvalidCall;
    }
    return kOk;
}

Result AdapterBase::CreateDevice(DeviceType type, void* window, std::uint32_t behaviour,
                                 PresentParams* params, IDevice** device) {
    Result r = Inject(NullOp::CreateDevice, type);
    // The output is cleared first, so every failure leaves null.
    if (device != nullptr) *device = nullptr;
    if (r == kOk) {
        // Exactly one of hardware and software vertex processing must be asked for; hardware also
        // needs the transform-and-lighting cap.
        const std::uint32_t vp =
            behaviour & (kCreateHardwareVertexProcessing | kCreateSoftwareVertexProcessing);
        if (device == nullptr ||
            (vp != kCreateHardwareVertexProcessing && vp != kCreateSoftwareVertexProcessing))
            r = kErrInvalidCall;
        else if (!TypeExists(type))
            r = kErrNotAvailable;
        else if (vp == kCreateHardwareVertexProcessing && (caps.devCaps & kDevCapsHwTransformAndLight) == 0)
            r = kErrInvalidCall;
        else if (Script() && Script()->lost == NullLostState::Lost)
            r = kErrDeviceLost;
        else
            r = CheckParams(type, params);
    }
    if (r == kOk) {
        // Running out of memory while building the device becomes kErrOutOfMemory instead of an
        // exception.
        try {
            r = NewDevice(type, window, behaviour, *params, device);
        } catch (const std::bad_alloc&) {
            r = kErrOutOfMemory;
        }
    }
    // The record tolerates null params, logging zeros for the size and window fields.
    return Note("CreateDevice",
                {type, behaviour, params ? params->backBufferWidth : 0, params ? params->backBufferHeight : 0,
                 params ? params->windowed : 0},
                r);
}

// ---------------------------------------------------------------------------
DeviceBase::DeviceBase(AdapterBase* adapter, DeviceType type, const PresentParams& params)
    : ScriptHooks(adapter->SharedScript()), adapter_(adapter), type_(type), live_(adapter->Script()) {
    // The device holds the adapter, released in the destructor, shares its script, and starts from
    // the adapter's caps stamped with its own type.
    adapter_->AddRef();
    caps = adapter_->caps;
    caps.deviceType = type;
    StoreParams(params);
}

DeviceBase::~DeviceBase() {
    // Constant tables still listed are orphaned before the adapter reference is dropped.
    for (ConstantTable* t : tables_)
        t->Orphan();
    adapter_->Release();
}

void DeviceBase::StoreParams(const PresentParams& params) {
    params_ = params;
    // Stencil counts only with an automatic depth buffer whose format carries stencil bits; the
    // viewport resets to the whole back buffer with depth 0 to 1.
    hasDepth_ = params.enableAutoDepthStencil;
    hasStencil_ = hasDepth_ && HasStencil(params.autoDepthStencilFormat);
    viewport_ = Viewport{0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f};
}

Result DeviceBase::Init() {
    // Z testing starts on only when the device has a depth buffer.
    const std::pair<RenderState, std::uint32_t> defaults[] = {
        {kRsZEnable, hasDepth_ ? 1u : 0u}, {kRsFillMode, kFillSolid},
        {kRsShadeMode, kShadeGouraud},     {kRsZWriteEnable, 1},
        {kRsAlphaTestEnable, 0},           {kRsSrcBlend, kBlendOne},
        {kRsDestBlend, kBlendZero},        {kRsCullMode, kCullCcw},
        {kRsZFunc, kCmpLessEqual},         {kRsAlphaRef, 0},
        {kRsAlphaFunc, kCmpAlways},        {kRsDitherEnable, 0},
        {kRsAlphaBlendEnable, 0},          {kRsLighting, 1}};
    for (const auto& [state, value] : defaults)
        StoreRenderState(static_cast<unsigned>(RenderStateSlot(state)), value);
    // Every sampler stage starts with wrap addressing and point filtering; other sampler states
    // start at kTexfNone.
    for (auto& stage : samplerStates_) {
        for (unsigned i = 0; i < kSamplerStateCount; ++i) {
            switch (kSamplerStates[i]) {
            case kSampAddressU:
            case kSampAddressV:
                stage[i] = kTaddressWrap;
                break;
            case kSampMagFilter:
            case kSampMinFilter:
                stage[i] = kTexfPoint;
                break;
            default:
                stage[i] = kTexfNone;
                break;
            }
        }
    }
    // Everything is marked dirty, so the first draw applies the full state.
    dirty_ = kDirtyAll;
    return ApplyParams(params_);
}

void DeviceBase::StoreRenderState(unsigned slot, std::uint32_t value) {
    // The group is marked dirty only on a real change; the script mirror is updated either way.
    if (renderStates_[slot] != value) dirty_ |= RenderStateDirtyBit(slot);
    renderStates_[slot] = value;
    if (NullScript* s = Script()) s->renderStates[kRenderStates[slot]] = value;
}

Result DeviceBase::TestCooperativeLevel() {
    Result r = Inject(NullOp::TestCooperativeLevel);
    if (r == kOk && Script()) {
        // The script's lost state decides the answer: Lost gives device lost, NotReset gives not
        // reset.
        if (Script()->lost == NullLostState::Lost) r = kErrDeviceLost;
        if (Script()->lost == NullLostState::NotReset) r = kErrDeviceNotReset;
    }
    return Note("TestCooperativeLevel", {}, r);
}

Result DeviceBase::Reset(PresentParams* params) {
    Result r = Inject(NullOp::Reset);
    if (r == kOk && Script() && Script()->lost == NullLostState::Lost) r = kErrDeviceLost;
    // Resetting is refused inside a scene; CheckParams may also adjust *params.
    if (r == kOk && inScene_) r = kErrInvalidCall;
    if (r == kOk) r = adapter_->CheckParams(type_, params);
    if (r == kOk) {
        const PresentParams old = params_;
        StoreParams(*params);
        r = ApplyParams(params_);
        // When the new parameters cannot be applied, the old ones are stored and applied again.
        if (r != kOk) {
            StoreParams(old);
            ApplyParams(params_);
        } else {
            // Z testing follows the new depth buffer, and the script's lost state is cleared.
            StoreRenderState(static_cast<unsigned>(RenderStateSlot(kRsZEnable)), hasDepth_ ? 1u : 0u);
            if (NullScript* s = Script()) s->lost = NullLostState::None;
        }
        // All state is dirty after any attempted reset, whether it succeeded or not.
        dirty_ = kDirtyAll;
    }
    return Note("Reset",
                {params ? params->backBufferWidth : 0, params ? params->backBufferHeight : 0,
                 params ? params->backBufferCount : 0, params ? params->windowed : 0},
                r);
}

Result DeviceBase::GetDeviceCaps(Caps* out) {
    Result r = Inject(NullOp::GetDeviceCaps);
    if (r == kOk && out == nullptr) r = kErrInvalidCall;
    if (r == kOk) *out = caps;
    return Note("GetDeviceCaps", {}, r);
}

Result DeviceBase::SetRenderState(RenderState state, std::uint32_t value) {
    Result r = Inject(NullOp::SetRenderState, state);
    if (r == kOk) {
        // Enumerated states must fall within their ranges; the on/off states accept any value;
        // unknown states are refused.
        switch (state) {
        case kRsFillMode:
            r = value >= kFillPoint && value <= kFillSolid ? kOk : kErrInvalidCall;
            break;
        case kRsShadeMode:
            r = value >= kShadeFlat && value <= kShadeGouraud ? kOk : kErrInvalidCall;
            break;
        case kRsCullMode:
            r = value >= kCullNone && value <= kCullCcw ? kOk : kErrInvalidCall;
            break;
        case kRsZFunc:
        case kRsAlphaFunc:
            r = value >= kCmpNever && value <= kCmpAlways ? kOk : kErrInvalidCall;
            break;
        case kRsSrcBlend:
        case kRsDestBlend:
            r = value >= kBlendZero && value <= kBlendInvDestColor ? kOk : kErrInvalidCall;
            break;
        case kRsAlphaRef:
            r = value <= 0xFF ? kOk : kErrInvalidCall;
            break;
        case kRsZEnable:
        case kRsZWriteEnable:
        case kRsAlphaTestEnable:
        case kRsDitherEnable:
        case kRsAlphaBlendEnable:
        case kRsLighting:
            break;
        default:
            r = kErrInvalidCall;
            break;
        }
    }
    if (r == kOk) StoreRenderState(static_cast<unsigned>(RenderStateSlot(state)), value);
    if (Script()) Note("SetRenderState", {state, value}, r);
    return r;
}

Result DeviceBase::SetSamplerState(std::uint32_t stage, SamplerState state, std::uint32_t value) {
    Result r = Inject(NullOp::SetSamplerState, stage);
    if (r == kOk) {
        // Stages from kMaxTextureStages up are refused.
        if (stage >= kMaxTextureStages) {
            r = kErrInvalidCall;
        } else {
            switch (state) {
            case kSampAddressU:
            case kSampAddressV:
                // Addressing modes are 1 to 5 and filters 0 to 3.
                r = value >= 1 && value <= 5 ? kOk : kErrInvalidCall;
                break;
            case kSampMagFilter:
            case kSampMinFilter:
            case kSampMipFilter:
                r = value <= 3 ? kOk : kErrInvalidCall;
                break;
            default:
                r = kErrInvalidCall;
                break;
            }
        }
    }
    if (r == kOk) {
        std::uint32_t& slot = samplerStates_[stage][static_cast<unsigned>(SamplerStateSlot(state))];
        // Each stage has its own dirty bit, so a change marks only that stage.
        if (slot != value) dirty_ |= kDirtySampler0 << stage;
        slot = value;
        if (NullScript* s = Script()) s->samplerStates[{stage, state}] = value;
    }
    if (Script()) Note("SetSamplerState", {stage, state, value}, r);
    return r;
}

bool DeviceBase::ShowCursor(bool show) {
    // The previous setting is returned, whatever DoShowCursor does.
    const bool previous = cursorShown_;
    cursorShown_ = show;
    DoShowCursor(show);
    if (NullScript* s = Script()) s->cursorShown = show;
    Note("ShowCursor", {show}, kOk);
    return previous;
}

Result DeviceBase::SetViewport(const Viewport* v) {
    Result r = Inject(NullOp::SetViewport);
    if (r == kOk) {
        // The viewport must fit in the back buffer: x 700 with width 200 on an 800-wide buffer
        // gives 900 and is refused. The sums are taken in 64 bits so they cannot wrap, and the
        // negated comparisons also refuse NaN depths.
        if (v == nullptr || v->width == 0 || v->height == 0 ||
            static_cast<std::uint64_t>(v->x) + v->width > params_.backBufferWidth ||
            static_cast<std::uint64_t>(v->y) + v->height > params_.backBufferHeight || !(v->minZ >= 0.0f) ||
            !(v->maxZ <= 1.0f) || !(v->minZ <= v->maxZ))
            r = kErrInvalidCall;
    }
    if (r == kOk) {
        // The viewport is marked dirty only when its bytes change.
        if (std::memcmp(&viewport_, v, sizeof(Viewport)) != 0) dirty_ |= kDirtyViewport;
        viewport_ = *v;
    }
    return Note("SetViewport", {v ? v->x : 0, v ? v->y : 0, v ? v->width : 0, v ? v->height : 0}, r);
}

Result DeviceBase::GetViewport(Viewport* v) {
    if (v == nullptr) return kErrInvalidCall;
    *v = viewport_;
    return kOk;
}

Result DeviceBase::BeginScene() {
    Result r = Inject(NullOp::BeginScene);
    // Begin and end must alternate: a second BeginScene, or an EndScene outside a scene, is
    // refused.
    if (r == kOk && inScene_) r = kErrInvalidCall;
    if (r == kOk) inScene_ = true;
    return Note("BeginScene", {}, r);
}

Result DeviceBase::EndScene() {
    Result r = Inject(NullOp::EndScene);
    if (r == kOk && !inScene_) r = kErrInvalidCall;
    if (r == kOk) inScene_ = false;
    return Note("EndScene", {}, r);
}

Result DeviceBase::Clear(std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil) {
    Result r = Inject(NullOp::Clear, flags);
    if (r == kOk) {
        const std::uint32_t known = kClearTarget | kClearZBuffer | kClearStencil;
        // The flags must be non-zero and known; clearing depth needs a depth buffer and z in 0 to
        // 1, which NaN fails; clearing stencil needs stencil.
        if (flags == 0 || (flags & ~known) != 0)
            r = kErrInvalidCall;
        else if ((flags & kClearZBuffer) != 0 && (!hasDepth_ || !(z >= 0.0f && z <= 1.0f)))
            r = kErrInvalidCall;
        else if ((flags & kClearStencil) != 0 && !hasStencil_)
            r = kErrInvalidCall;
    }
    if (r == kOk) r = DoClear(flags, colour, z, stencil);
    // z is logged in millionths, rounded: 0.5 is logged as 500000.
    return Note("Clear", {flags, colour, static_cast<std::int64_t>(std::lround(z * 1000000.0f)), stencil}, r);
}

Result DeviceBase::Present() {
    Result r = Inject(NullOp::Present);
    // Presenting inside a scene is refused, as is a script that reports the device lost or not
    // reset.
    if (r == kOk && inScene_) r = kErrInvalidCall;
    if (r == kOk && Script()) {
        if (Script()->lost == NullLostState::Lost) r = kErrDeviceLost;
        if (Script()->lost == NullLostState::NotReset) r = kErrDeviceNotReset;
    }
    if (r == kOk) r = DoPresent();
    if (r == kOk && Script()) ++Script()->presents;
    return Note("Present", {}, r);
}

Result DeviceBase::CreateVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf, Pool pool,
                                      IVertexBuffer** out) {
    Result r = Inject(NullOp::CreateVertexBuffer, length);
    if (out != nullptr) *out = nullptr;
    if (r == kOk) {
        // Only write-only and dynamic usage are allowed, the pool may not go past system memory,
        // and dynamic buffers cannot be managed.
        if (out == nullptr || length == 0 || (usage & ~(kUsageWriteOnly | kUsageDynamic)) != 0 ||
            pool > kPoolSystemMem || ((usage & kUsageDynamic) != 0 && pool == kPoolManaged))
            r = kErrInvalidCall;
    }
    if (r == kOk) {
        VertexBufferBase* b = nullptr;
        try {
            b = NewVertexBuffer(length, usage, fvf, pool);
            // Storage comes from Allocate after construction; on failure the half-made buffer is
            // released and out stays null.
            r = b->Allocate();
        } catch (const std::bad_alloc&) {
            r = kErrOutOfMemory;
        }
        if (r == kOk) {
            *out = b;
        } else if (b != nullptr) {
            b->Release();
        }
    }
    return Note("CreateVertexBuffer", {length, usage, fvf, pool, out && *out ? I(*out) : 0}, r);
}

Result DeviceBase::CreateIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format, Pool pool,
                                     IIndexBuffer** out) {
    Result r = Inject(NullOp::CreateIndexBuffer, length);
    if (out != nullptr) *out = nullptr;
    if (r == kOk) {
        // The same rules as vertex buffers, plus a 16- or 32-bit index format.
        if (out == nullptr || length == 0 || (usage & ~(kUsageWriteOnly | kUsageDynamic)) != 0 ||
            pool > kPoolSystemMem || ((usage & kUsageDynamic) != 0 && pool == kPoolManaged) ||
            (format != kFmtIndex16 && format != kFmtIndex32))
            r = kErrInvalidCall;
    }
    if (r == kOk) {
        IndexBufferBase* b = nullptr;
        try {
            b = NewIndexBuffer(length, usage, format, pool);
            r = b->Allocate();
        } catch (const std::bad_alloc&) {
            r = kErrOutOfMemory;
        }
        if (r == kOk) {
            *out = b;
        } else if (b != nullptr) {
            b->Release();
        }
    }
    return Note("CreateIndexBuffer", {length, usage, format, pool, out && *out ? I(*out) : 0}, r);
}

Result DeviceBase::CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                 std::uint32_t usage, Format format, Pool pool, ITexture** out) {
    Result r = Inject(NullOp::CreateTexture, width);
    if (out != nullptr) *out = nullptr;
    if (r == kOk) {
        const std::uint32_t allowed = kUsageRenderTarget | kUsageDynamic | kUsageAutoGenMipmap;
        // A level count of 0 passes and means the full chain; sizes beyond caps, unknown usage
        // flags, formats the adapter does not list, and more levels than the chain holds are
        // refused.
        if (out == nullptr || width == 0 || height == 0 || width > caps.maxTextureWidth ||
            height > caps.maxTextureHeight || (usage & ~allowed) != 0 || pool > kPoolSystemMem ||
            !adapter_->IsTextureFormat(format) || levels > FullChainLevels(width, height))
            r = kErrInvalidCall;
        else if ((caps.textureCaps & kTextureCapsPow2) != 0 && (!IsPow2(width) || !IsPow2(height)))
            r = kErrInvalidCall;
        else if ((caps.textureCaps & kTextureCapsSquareOnly) != 0 && width != height)
            r = kErrInvalidCall;
        else if ((usage & kUsageRenderTarget) != 0 && pool != kPoolDefault)
            r = kErrInvalidCall;
        else if ((usage & kUsageDynamic) != 0 && pool == kPoolManaged)
            r = kErrInvalidCall;
        else if ((usage & kUsageAutoGenMipmap) != 0 && levels > 1)
            r = kErrInvalidCall;
    }
    if (r == kOk) {
        TextureBase* t = nullptr;
        try {
            t = NewTexture(width, height, levels, usage, format, pool);
            r = t->Allocate();
        } catch (const std::bad_alloc&) {
            r = kErrOutOfMemory;
        }
        if (r == kOk) {
            *out = t;
        } else if (t != nullptr) {
            t->Release();
        }
    }
    return Note("CreateTexture", {width, height, levels, usage, format, pool, out && *out ? I(*out) : 0}, r);
}

Result DeviceBase::CreateVertexDeclaration(const VertexElement* elements, IVertexDeclaration** out) {
    Result r = Inject(NullOp::CreateVertexDeclaration);
    if (out != nullptr) *out = nullptr;
    std::vector<VertexElement> parsed;
    if (r == kOk && out == nullptr) r = kErrInvalidCall;
    // ParseDeclaration decides whether the element list is acceptable and fills parsed.
    if (r == kOk) r = ParseDeclaration(elements, &parsed);
    if (r == kOk) {
        try {
            *out = new DeclarationBase(this, std::move(parsed));
        } catch (const std::bad_alloc&) {
            r = kErrOutOfMemory;
        }
    }
    return Note("CreateVertexDeclaration", {out && *out ? I(*out) : 0}, r);
}

Result DeviceBase::CompileShaderFromFile(const char* file, const char* entry, const char* profile,
                                         IBlob** code, IBlob** errors, IConstantTable** constants) {
    // All outputs are cleared first, so the caller sees nulls on any failure.
    if (code != nullptr) *code = nullptr;
    if (errors != nullptr) *errors = nullptr;
    if (constants != nullptr) *constants = nullptr;
    std::string message;
    Result r = Inject(NullOp::CompileShaderFromFile);
    // An injected failure still gives an error text, one that names the file.
    if (r != kOk) message = std::string(file ? file : "") + ": compilation failed\n";
    ShaderStage stage = ShaderStage::Vertex;
    std::string source;
    if (r == kOk) r = LoadShaderSource(file, entry, profile, &stage, &source, &message);
    if (r == kOk) r = CompileCheck(stage, source, file, &message);
    try {
        if (r == kOk) {
            if (code != nullptr) *code = MakeShaderCode(stage, source);
            if (constants != nullptr) {
                // Reserving first means the push_back after new cannot throw, which would leave
                // the new table owned by nobody.
                tables_.reserve(tables_.size() + 1);
                auto* table = new ConstantTable(this, this, UniformNames(source));
                tables_.push_back(table);
                *constants = table;
            }
        } else if (errors != nullptr) {
            *errors = Blob::FromText(message);
        }
    } catch (const std::bad_alloc&) {
        // When memory runs out, the code blob made in this call is released so no half result
        // escapes.
        if (code != nullptr && *code != nullptr) {
            (*code)->Release();
            *code = nullptr;
        }
        r = kErrOutOfMemory;
    }
    return Note("CompileShaderFromFile", {}, r, file ? file : "");
}

Result DeviceBase::CreateVertexShader(const IBlob* code, IVertexShader** out) {
    Result r = Inject(NullOp::CreateVertexShader);
    if (out != nullptr) *out = nullptr;
    ShaderCode sc;
    // The blob must decode as shader code of the vertex stage; a null result from NewVertexShader
    // also counts as an invalid call.
    if (r == kOk && (out == nullptr || !ReadShaderCode(code, &sc) || sc.stage != ShaderStage::Vertex))
        r = kErrInvalidCall;
    if (r == kOk) {
        try {
            *out = NewVertexShader(sc.source);
        } catch (const std::bad_alloc&) {
            r = kErrOutOfMemory;
        }
        if (r == kOk && *out == nullptr) r = kErrInvalidCall;
    }
    return Note("CreateVertexShader", {out && *out ? I(*out) : 0}, r);
}

Result DeviceBase::CreatePixelShader(const IBlob* code, IPixelShader** out) {
    Result r = Inject(NullOp::CreatePixelShader);
    if (out != nullptr) *out = nullptr;
    ShaderCode sc;
    // The same as CreateVertexShader, for the fragment stage.
    if (r == kOk && (out == nullptr || !ReadShaderCode(code, &sc) || sc.stage != ShaderStage::Fragment))
        r = kErrInvalidCall;
    if (r == kOk) {
        try {
            *out = NewPixelShader(sc.source);
        } catch (const std::bad_alloc&) {
            r = kErrOutOfMemory;
        }
        if (r == kOk && *out == nullptr) r = kErrInvalidCall;
    }
    return Note("CreatePixelShader", {out && *out ? I(*out) : 0}, r);
}

Result DeviceBase::LinkShaders(IVertexShader* vertexShader, IPixelShader* pixelShader, IBlob** errors) {
    if (errors != nullptr) *errors = nullptr;
    Result r = Inject(NullOp::LinkShaders);
    std::string log;
    if (r != kOk) log = "link failed\n";
    // Both shaders must be this device's own objects; a null or foreign shader is an invalid call.
    auto* vs = dynamic_cast<VertexShaderBase*>(vertexShader);
    auto* ps = dynamic_cast<PixelShaderBase*>(pixelShader);
    if (r == kOk && (vs == nullptr || ps == nullptr || vs->device != this || ps->device != this))
        r = kErrInvalidCall;
    if (r == kOk) r = DoLinkShaders(vs, ps, &log);
    // An error blob is made only when there is log text; running out of memory while making it
    // leaves errors null and the result unchanged.
    if (r != kOk && errors != nullptr && !log.empty()) {
        try {
            *errors = Blob::FromText(log);
        } catch (const std::bad_alloc&) {
        }
    }
    return Note("LinkShaders", {I(vertexShader), I(pixelShader)}, r);
}

Result DeviceBase::SetVertexDeclaration(IVertexDeclaration* decl) {
    const Result r = Bind(decl, declaration_, kDirtyLayout);
    if (Script()) Note("SetVertexDeclaration", {I(decl)}, r);
    return r;
}

Result DeviceBase::SetVertexShader(IVertexShader* shader) {
    const Result r = Bind(shader, vertexShader_, kDirtyProgram);
    if (Script()) Note("SetVertexShader", {I(shader)}, r);
    return r;
}

Result DeviceBase::SetPixelShader(IPixelShader* shader) {
    const Result r = Bind(shader, pixelShader_, kDirtyProgram);
    if (Script()) Note("SetPixelShader", {I(shader)}, r);
    return r;
}

Result DeviceBase::SetStreamSource(std::uint32_t stream, IVertexBuffer* buffer, std::uint32_t offset,
                                   std::uint32_t stride) {
    Result r = kOk;
    if (stream >= kMaxStreams) {
        r = kErrInvalidCall;
    } else {
        StreamBinding& bound = streams_[stream];
        VertexBufferBase* b = bound.buffer;
        // A buffer equal to the one already bound skips the cast and the device check.
        if (buffer != static_cast<IVertexBuffer*>(b)) {
            b = dynamic_cast<VertexBufferBase*>(buffer);
            if (buffer != nullptr && (b == nullptr || b->device != this)) r = kErrInvalidCall;
        }
        // A bound buffer needs a stride from 1 to 2048 and an offset inside it.
        if (r == kOk && b != nullptr && (stride == 0 || stride > 2048 || offset >= b->length))
            r = kErrInvalidCall;
        if (r == kOk) {
            // Unbinding zeroes offset and stride, so equal unbound slots compare equal and mark
            // nothing dirty.
            const StreamBinding next{b, b ? offset : 0, b ? stride : 0};
            if (next != bound) {
                bound = next;
                dirty_ |= kDirtyLayout;
            }
        }
    }
    if (Script()) Note("SetStreamSource", {stream, I(buffer), offset, stride}, r);
    return r;
}

Result DeviceBase::SetIndices(IIndexBuffer* buffer) {
    const Result r = Bind(buffer, indices_, kDirtyLayout);
    if (Script()) Note("SetIndices", {I(buffer)}, r);
    return r;
}

Result DeviceBase::SetTexture(std::uint32_t stage, ITexture* texture) {
    // Each texture stage has its own dirty bit.
    const Result r = stage < kMaxTextureStages ? Bind(texture, textures_[stage], kDirtyTexture0 << stage)
                                               : kErrInvalidCall;
    if (Script()) Note("SetTexture", {stage, I(texture)}, r);
    return r;
}

Result DeviceBase::Draw(const DrawCall& d) {
    // Drawing needs an open scene, a declaration, both shaders and at least one vertex.
    if (!inScene_ || declaration_ == nullptr || vertexShader_ == nullptr || pixelShader_ == nullptr ||
        d.vertexCount == 0)
        return kErrInvalidCall;
    StreamRange ranges[kMaxStreams];
    for (unsigned i = 0; i < kMaxStreams; ++i) {
        if (streams_[i].buffer != nullptr)
            ranges[i] = StreamRange{true, streams_[i].buffer->length, streams_[i].offset, streams_[i].stride};
    }
    // A plain draw reads vertices baseVertex through baseVertex + vertexCount - 1, reckoned in 64
    // bits.
    if (!d.indexed)
        return CheckVertexRange(declaration_->elements, ranges, d.baseVertex,
                                static_cast<std::int64_t>(d.baseVertex) + d.vertexCount - 1);
    // An indexed draw must read only index data that has been written.
    if (indices_ == nullptr || !indices_->Defined(d.startIndex, d.vertexCount)) return kErrInvalidCall;
    // Every index of the buffer fits: no need to know this draw's own ones.
    const std::int64_t base = d.baseVertex;
    if (CheckVertexRange(declaration_->elements, ranges, base + indices_->LowestBound(),
                         base + indices_->HighestBound()) == kOk)
        return kOk;
    // Precise path: with bounds 0 to 999 but streams holding 100 vertices the fast check fails,
    // and Range finds this draw's own indices, say 0 to 99, which pass.
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    if (!indices_->Range(d.startIndex, d.vertexCount, &lo, &hi)) return kErrInvalidCall;
    return CheckVertexRange(declaration_->elements, ranges, static_cast<std::int64_t>(d.baseVertex) + lo,
                            static_cast<std::int64_t>(d.baseVertex) + hi);
}

void DeviceBase::RecordDraw(const DrawCall& d) {
    NullScript* s = Script();
    if (s == nullptr) return;
    NullDraw n;
    n.indexed = d.indexed;
    n.type = d.type;
    n.baseVertex = d.baseVertex;
    n.minIndex = d.minIndex;
    n.numVertices = d.numVertices;
    n.startIndex = d.startIndex;
    n.primitiveCount = d.primitiveCount;
    // Constants never set keep version 0 and are left out of the record.
    for (std::size_t id = 0; id < constants_.size(); ++id)
        if (constants_[id].version != 0)
            n.constants[ConstantName(static_cast<std::uint32_t>(id))] = constants_[id].value;
    n.renderStates = s->renderStates;
    n.declaration = declaration_ ? static_cast<IVertexDeclaration*>(declaration_) : nullptr;
    n.vertexShader = vertexShader_ ? static_cast<IVertexShader*>(vertexShader_) : nullptr;
    n.pixelShader = pixelShader_ ? static_cast<IPixelShader*>(pixelShader_) : nullptr;
    for (unsigned i = 0; i < kMaxStreams; ++i) {
        n.streams[i] = streams_[i].buffer ? static_cast<IVertexBuffer*>(streams_[i].buffer) : nullptr;
        n.strides[i] = streams_[i].stride;
    }
    n.indices = indices_ ? static_cast<IIndexBuffer*>(indices_) : nullptr;
    for (unsigned i = 0; i < kMaxTextureStages; ++i)
        n.textures[i] = textures_[i] ? static_cast<ITexture*>(textures_[i]) : nullptr;
    s->draws.push_back(std::move(n));
}

Result DeviceBase::DrawPrimitive(PrimitiveType type, std::uint32_t startVertex, std::uint32_t count) {
    Result r = Inject(NullOp::DrawPrimitive, type);
    DrawCall d;
    d.type = type;
    d.baseVertex = static_cast<std::int32_t>(startVertex);
    d.primitiveCount = count;
    d.vertexCount = VertexCountOf(type, count);
    // Start vertices above the largest 32-bit signed value are refused, because baseVertex is
    // signed.
    if (r == kOk && startVertex > 0x7FFFFFFFu) r = kErrInvalidCall;
    if (r == kOk) r = Draw(d);
    if (r == kOk) {
        RecordDraw(d);
        r = DoDraw(d);
    }
    if (Script()) Note("DrawPrimitive", {type, startVertex, count}, r);
    return r;
}

Result DeviceBase::DrawIndexedPrimitive(PrimitiveType type, std::int32_t baseVertex, std::uint32_t minIndex,
                                        std::uint32_t numVertices, std::uint32_t startIndex,
                                        std::uint32_t count) {
    Result r = Inject(NullOp::DrawIndexedPrimitive, type);
    DrawCall d;
    d.indexed = true;
    d.type = type;
    d.baseVertex = baseVertex;
    d.minIndex = minIndex;
    d.numVertices = numVertices;
    d.startIndex = startIndex;
    d.primitiveCount = count;
    d.vertexCount = VertexCountOf(type, count);
    if (r == kOk) r = Draw(d);
    if (r == kOk) {
        RecordDraw(d);
        r = DoDraw(d);
    }
    if (Script())
        Note("DrawIndexedPrimitive", {type, baseVertex, minIndex, numVertices, startIndex, count}, r);
    return r;
}

Result DeviceBase::ReadBackBuffer(std::vector<std::uint8_t>* rgba, std::uint32_t* width,
                                  std::uint32_t* height) {
    if (rgba == nullptr) return kErrInvalidCall;
    Result r = DoReadBack(rgba);
    if (r == kOk) {
        // The size reported is the back buffer's from the stored parameters.
        if (width) *width = params_.backBufferWidth;
        if (height) *height = params_.backBufferHeight;
    }
    return r;
}

Result DeviceBase::SetConstantMatrix(std::uint32_t id, const float* m) {
    Result r = Inject(NullOp::SetMatrix);
    if (r == kOk) {
        // The table grows to id + 1 only when a new, higher id appears.
        if (id >= constants_.size()) constants_.resize(id + 1);  // once per constant name
        ConstantValue& c = constants_[id];
        // m must hold as many floats as value; an equal matrix changes nothing and marks nothing
        // dirty.
        if (c.version == 0 || std::memcmp(c.value.data(), m, sizeof c.value) != 0) {
            std::memcpy(c.value.data(), m, sizeof c.value);
            // On wrap the version skips 0, so 0 keeps meaning never set for RecordDraw.
            if (++c.version == 0) c.version = 1;
            dirty_ |= kDirtyConstants;
        }
        if (NullScript* s = Script()) s->constants[ConstantName(id)] = c.value;
    }
    if (Script()) Note("SetMatrix", {}, r, ConstantName(id));
    return r;
}

void DeviceBase::ForgetTable(ConstantTable* table) {
    // Removes every entry for the table.
    tables_.erase(std::remove(tables_.begin(), tables_.end(), table), tables_.end());
}

// Clears every binding that points at object and marks the matching dirty groups, so nothing bound
// outlives it; OnForget then runs for derived classes.
void DeviceBase::Forget(const void* object) {
    Unbind<IVertexDeclaration>(declaration_, object, kDirtyLayout);
    Unbind<IVertexShader>(vertexShader_, object, kDirtyProgram);
    Unbind<IPixelShader>(pixelShader_, object, kDirtyProgram);
    for (StreamBinding& s : streams_) {
        if (s.buffer && static_cast<const IVertexBuffer*>(s.buffer) == object) {
            s = StreamBinding{};
            dirty_ |= kDirtyLayout;
        }
    }
    Unbind<IIndexBuffer>(indices_, object, kDirtyLayout);
    for (unsigned i = 0; i < kMaxTextureStages; ++i)
        Unbind<ITexture>(textures_[i], object, kDirtyTexture0 << i);
    OnForget(object);
}

}  // namespace plat::gfx::detail
