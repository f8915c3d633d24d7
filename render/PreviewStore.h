#pragma once
// View settings of the preview (camera, zoom, game-controlled parameter) with change notification.

#include "Subscribers.h"

#include <cstdint>
#include <functional>
#include <limits>

namespace sparkloom {

/// The camera's distance at start and after "Reset Cam": far enough back to see a typical effect whole.
inline constexpr std::int32_t kDefaultCameraZoom = -30;
/// The farthest the camera goes: the zoom box shows the distance as -Zoom, which must fit.
inline constexpr std::int32_t kFarthestZoom = -std::numeric_limits<std::int32_t>::max();

class TPreviewStore {
public:
    using TCallback = std::function<void()>;

    void Subscribe(const void* owner, TCallback callback) { subscribers_.Subscribe(owner, std::move(callback)); }
    void Unsubscribe(const void* owner) { subscribers_.Unsubscribe(owner); }
    void Notify() { subscribers_.Notify(); }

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
    TSubscriberList<TNotifyOrder::FirstToLast> subscribers_;
};

} // namespace sparkloom
