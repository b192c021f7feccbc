#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

// Values that items made on different threads hand over to the items after
// them, numbered in the order they are begun. An item asking for an
// earlier one's value while that one is being made waits for it, so that
// the value is made once rather than by both; an item that is not being
// made, or ended without handing one over, gives none, and the asker makes
// its own. Waits end: an item asks only for earlier items, and hands over
// its value before it asks for any. A value is kept while an item `keep`
// or fewer after it may still ask for it.
template <typename value_type> struct handover_board {
    std::int64_t keep = 0;

    // `item` is being made.
    void begin(std::int64_t item) {
        const std::lock_guard<std::mutex> lock(mutex);
        making.insert(item);
        next = std::max(next, item + 1);
    }

    // `item`'s value, for the items after it.
    void hand_over(std::int64_t item, std::shared_ptr<const value_type> value) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            values[item] = std::move(value);
        }
        changed.notify_all();
    }

    // `item` is made, or failed: those waiting for it go on, with its value
    // if it handed one over; values no item being made or to come asks for
    // are dropped.
    void end(std::int64_t item) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            making.erase(item);
            const std::int64_t lowest = making.empty() ? next : *making.begin();
            values.erase(values.begin(), values.lower_bound(lowest - keep));
        }
        changed.notify_all();
    }

    // `item`'s value, waiting while it is being made; null when it gives none.
    std::shared_ptr<const value_type> wait_for(std::int64_t item) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return values.count(item) > 0 || making.count(item) == 0; });
        const auto found = values.find(item);
        return found == values.end() ? nullptr : found->second;
    }

    // `item`'s value if it has been handed over and is kept; null otherwise.
    std::shared_ptr<const value_type> handed(std::int64_t item) {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto found = values.find(item);
        return found == values.end() ? nullptr : found->second;
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::int64_t> making;
    std::map<std::int64_t, std::shared_ptr<const value_type>> values;
    std::int64_t next = 0; // one past the last item begun
};
