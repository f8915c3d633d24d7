// Publishing: after each iteration the records that every running effect's particles are drawn with
// go into the buffer the thread writes. Both sides of the three buffers are here: the writer's move
// to the next one, and the reader's, which never takes the one being written.

#include "ParticleSystem.h"
#include "ParticleUpdate.h"

#include <algorithm>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace sparkloom {

void* AllocatePages(std::size_t bytes) {
#if defined(_WIN32)
    void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) throw std::bad_alloc();
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#endif
    return p;
}

void FreePages(void* p, std::size_t bytes) noexcept {
#if defined(_WIN32)
    (void)bytes;
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, bytes);
#endif
}

int TParticleSystem::AcquireReadBuffer() {
    std::lock_guard lock(bufferIndexLock_);
    const int c = (readIndex_ + 1) % 3;
    if (c != writeIndex_) readIndex_ = c;
    return readIndex_;
}

int TParticleSystem::AcquireNewestBuffer() {
    std::lock_guard lock(bufferIndexLock_);
    // Held by the reader, the buffer is one the next publish passes by.
    if (!publishing_) {
        readIndex_ = writeIndex_;
    } else {
        const int c = (readIndex_ + 1) % 3;
        if (c != writeIndex_) readIndex_ = c;
    }
    return readIndex_;
}

void TParticleSystem::PublishRenderData() {
    {
        std::lock_guard lock(bufferIndexLock_);
        const int c = (writeIndex_ + 1) % 3;
        if (c != readIndex_) writeIndex_ = c;
        publishing_ = true;
    }
    TRenderBuffer& buffer = buffers_[static_cast<std::size_t>(writeIndex_)];
    {
        std::lock_guard lock(renderEntryLock_);
        std::uint32_t index = 0;
        for (auto& e : renderEntries_) {
            e->Index = index++;
            e->Counts.fill(0);
        }
        buffer.resize(renderEntries_.size());
        for (auto& slot : buffer) {
            slot.Texture = nullptr;
            for (auto& kind : slot.Kinds) kind.Count = 0;
        }
    }
    for (const auto& effect : runningEffects_) {
        if (effect->Stopped) continue;
        for (const auto& g : effect->Groups)
            for (int k = 0; k < kRenderKinds; ++k)
                for (const auto& list : g.Lists[static_cast<std::size_t>(k)])
                    // What the list can publish at most: a cone list gives only its newest.
                    g.Entry->Counts[static_cast<std::size_t>(k)] +=
                        list->IsCone ? std::min<std::uint32_t>(list->Particles.Count(), kMaxConeParticlesDrawn)
                                     : list->Particles.Count();
    }
    {
        std::lock_guard lock(renderEntryLock_);
        for (auto& e : renderEntries_) {
            auto& slot = buffer[e->Index];
            slot.Texture = e->Texture;
            for (int k = 0; k < kRenderKinds; ++k) {
                auto& kind = slot.Kinds[static_cast<std::size_t>(k)];
                kind.Reserve(e->Counts[static_cast<std::size_t>(k)]);
                kind.Count = 0;
            }
        }
    }
    // The runtime nodes of the instances the user selected, whose particles are drawn tinted.
    std::vector<const TBasicNode*> tinted;
    for (const auto& effect : runningEffects_) {
        if (effect.get() != tintRun_ || effect->Stopped || effect->Library == nullptr || effect->EffectIndex < 0 ||
            static_cast<std::size_t>(effect->EffectIndex) >= effect->Library->Effects.size())
            continue;
        const TBasicNode* first = effect->Nodes.data();
        const TBasicNode* end = first + effect->Nodes.size();
        for (const TNodeListData* i : effect->Library->Effects[static_cast<std::size_t>(effect->EffectIndex)].AllInstances()) {
            // Another start of the same effect (a particle's sub-effect) may have taken the instance's slot.
            const auto* node = static_cast<const TBasicNode*>(i->RuntimeData);
            if (node >= first && node < end && std::find(tintIds_.begin(), tintIds_.end(), i->Id) != tintIds_.end())
                tinted.push_back(node);
        }
    }
    auto isTinted = [&](const TBasicNode* node) {
        return node != nullptr && std::find(tinted.begin(), tinted.end(), node) != tinted.end();
    };
    for (const auto& effect : runningEffects_) {
        if (effect->Stopped) continue;
        for (const auto& g : effect->Groups)
            for (int k = 0; k < kRenderKinds; ++k) {
                TParticleRenderBuffer& target = buffer[g.Entry->Index].Kinds[static_cast<std::size_t>(k)];
                for (const auto& list : g.Lists[static_cast<std::size_t>(k)]) {
                    std::uint32_t taken = 0;
                    TParticleRecordWriter writer(*list->Emitter);
                    writer.SetTinted(!tinted.empty() && (isTinted(list->Emitter->EmitterNode) ||
                                                         isTinted(list->Emitter->AppearanceNode)));
                    // The particle published last and its record: a beam's newer neighbour is usually it.
                    const TParticle* last = nullptr;
                    TRenderData lastRecord;
                    // Newest first; false once a cone list has given its share.
                    auto publish = [&](const TParticle* p, const TParticle* newer) {
                        TRenderData r;
                        writer.Write(*p, r);
                        if (list->IsBeam) {
                            // A newer neighbour that died at birth is not drawn: take our own record.
                            // The fields read from the neighbour's record are the ones this fix-up leaves.
                            const TParticle* n = newer != nullptr && !newer->Dead ? newer : p;
                            TRenderData next;
                            if (n != p && n != last) writer.Write(*n, next);
                            const TRenderData& nr = n == p ? r : n == last ? lastRecord : next;
                            std::copy_n(nr.Position, 3, r.Row2);
                            std::copy_n(nr.Color, 3, r.NextColor);
                            r.NextColor[3] = nr.Alpha;
                            std::copy_n(nr.Row0, 3, r.Row1);
                            r.NextSize[0] = nr.Size;
                            r.NextSize[1] = nr.Aspect;
                            r.NextSize[2] = nr.Width;
                            r.Newest = n != p ? 0.0f : 1.0f;
                            last = p;
                            lastRecord = r;
                        }
                        target.Put(target.Count++, r);
                        return !(list->IsCone && ++taken >= kMaxConeParticlesDrawn);
                    };
                    const auto& items = list->Particles.Items;
                    for (std::size_t i = items.size(); i > 0; --i) {
                        const TParticle& p = items[i - 1];
                        if (p.Drawable && !p.Dead && !publish(&p, i < items.size() ? &items[i] : nullptr)) break;
                    }
                }
            }
    }
    std::lock_guard lock(bufferIndexLock_);
    publishing_ = false;
}

} // namespace sparkloom
