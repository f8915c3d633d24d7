#pragma once
// The change notification of the stores: owners register a callback and are called in the order
// their list declares. A callback may unsubscribe itself or others and subscribe new owners; a new
// one first hears the next notification.

#include <cstddef>
#include <functional>
#include <vector>

namespace sparkloom {

enum class TNotifyOrder {
    FirstToLast, // in the order of subscription
    LastToFirst  // the most recently subscribed first
};

template <TNotifyOrder Order, class... TArgs> class TSubscriberList {
public:
    using TCallback = std::function<void(TArgs...)>;

    void Subscribe(const void* owner, TCallback callback) { entries_.push_back({owner, std::move(callback)}); }
    /// Removes the owner's first callback.
    void Unsubscribe(const void* owner) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->Owner == owner) {
                entries_.erase(it);
                return;
            }
    }
    void Notify(TArgs... args) {
        // The list is read afresh at every step: it may change under a callback. Each callback is
        // copied first, so that one that unsubscribes its own owner runs to its end.
        if constexpr (Order == TNotifyOrder::FirstToLast) {
            for (std::size_t i = 0; i < entries_.size(); ++i) {
                TCallback callback = entries_[i].Callback;
                callback(args...);
            }
        } else {
            for (std::size_t i = entries_.size(); i > 0; --i) {
                if (i > entries_.size()) continue;
                TCallback callback = entries_[i - 1].Callback;
                callback(args...);
            }
        }
    }
    std::size_t Count() const { return entries_.size(); }

private:
    struct TEntry {
        const void* Owner;
        TCallback Callback;
    };
    std::vector<TEntry> entries_;
};

} // namespace sparkloom
