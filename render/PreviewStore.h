#pragma once
// View settings of the preview (camera, zoom, game-controlled parameter) with change notification.

#include <cstdint>
#include <limits>
#include <functional>
#include <vector>

namespace sparkloom {

/// The camera's distance at start and after "Reset Cam": far enough back to see a typical effect whole.
inline constexpr std::int32_t kDefaultCameraZoom = -30;
/// The farthest the camera goes: the zoom box shows the distance as -Zoom, which must fit.
inline constexpr std::int32_t kFarthestZoom = -std::numeric_limits<std::int32_t>::max();

class TPreviewStore {
public:
    using TCallback = std::function<void()>;

    void Subscribe(const void* owner, TCallback callback) {
        subscribers_.push_back({owner, std::move(callback)});
    }
    void Unsubscribe(const void* owner) {
        for (auto it = subscribers_.begin(); it != subscribers_.end(); ++it)
            if (it->Owner == owner) {
                subscribers_.erase(it);
                return;
            }
    }
    /// Calls every subscriber, first to last.
    void Notify() {
        for (std::size_t i = 0; i < subscribers_.size(); ++i) {
            TCallback callback = subscribers_[i].Callback;
            callback();
        }
    }

    std::int32_t LastMouseX = 0;
    std::int32_t LastMouseY = 0;
    float Pitch = 0; // degrees
    float Yaw = 0;   // degrees
    float PanX = 0;
    float PanY = 0;
    std::int32_t Zoom = kDefaultCameraZoom; // at or below 0
    float Time = 0;
    float GameParameter = 0;

private:
    struct TEntry {
        const void* Owner;
        TCallback Callback;
    };
    std::vector<TEntry> subscribers_;
};

} // namespace sparkloom
