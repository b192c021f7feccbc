#pragma once

#include "worker_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// Items held at once by run_in_order with `worker_num` workers: taken and
// waiting, being made, or made and waiting to be kept.
inline std::size_t max_in_flight(std::size_t worker_num) {
    return worker_num > 1 ? 2 * worker_num : 1;
}

// No limit of an item's own on how many items are in flight with it.
struct no_item_limit {
    template <typename taken_type> std::size_t operator()(const taken_type&) const {
        return SIZE_MAX;
    }
};

// Runs items 0 .. item_num - 1 through three stages: `take(i)` on the calling
// thread in item order (reading; an empty std::optional ends the items
// there, as the end of a stream does), `make(taken, worker)` on `worker_num`
// workers (the costly part; `worker` < worker_num names the one running it),
// and `keep(i, made)` in item order (writing). An item is kept as soon as it
// and every earlier one are made, by the worker that made the last of them,
// so that it never waits for the next item to be taken: take and keep may run
// at the same time, two keeps never do. At most two items per worker are in
// flight, which bounds memory. `limit_of(taken)` may lower that for an item
// whose making needs more memory: no more than that many items, itself
// included, are in flight with it, and the next item is taken only once
// fewer are.
//
// A stage that throws for item i ends the run with that exception after every
// item before i has been kept, and keeps none after it; items already being
// made are finished and dropped. A failure of keep or make is seen by the
// calling thread once its take at hand returns.
// The items in flight of one run_in_order, and its steps.
template <typename taken_type, typename made_type, typename make_stage, typename keep_stage>
struct ordered_items {
    struct pending {
        std::int64_t item = 0;
        std::optional<taken_type> taken;
        std::optional<made_type> made;
        std::exception_ptr failure; // of make
        bool done = false;
    };

    make_stage& make;
    keep_stage& keep;
    std::mutex mutex;
    std::condition_variable kept;
    std::deque<std::shared_ptr<pending>> in_flight; // in item order
    bool keeping = false;
    std::exception_ptr stopped; // the failure that ends the run: nothing more is kept

    // Keeps the made items at the front, unless another thread already is.
    void keep_made(std::unique_lock<std::mutex>& lock) {
        if (keeping) {
            return; // it will find this item made when it looks again
        }
        keeping = true;
        while (!stopped && !in_flight.empty() && in_flight.front()->done) {
            // Stays in flight until kept, so that no item is taken beyond
            // the limit meanwhile.
            pending& oldest = *in_flight.front();
            lock.unlock();
            std::exception_ptr failure = oldest.failure;
            if (!failure) {
                try {
                    keep(oldest.item, std::move(*oldest.made));
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            lock.lock();
            stopped = failure;
            in_flight.pop_front();
            kept.notify_all();
        }
        keeping = false;
    }

    // A worker's part: makes the item, then keeps what is ready.
    void make_and_keep(pending& entry, std::size_t worker) {
        std::optional<made_type> made;
        std::exception_ptr failure;
        try {
            made.emplace(make(std::move(*entry.taken), worker));
        } catch (...) {
            failure = std::current_exception();
        }
        std::unique_lock<std::mutex> lock(mutex);
        entry.taken.reset();
        entry.made = std::move(made);
        entry.failure = failure;
        entry.done = true;
        keep_made(lock);
    }

    // Waits until fewer than `limit` items are in flight; false when the run
    // has stopped.
    bool wait_below(std::size_t limit) {
        std::unique_lock<std::mutex> lock(mutex);
        kept.wait(lock, [&] { return stopped || in_flight.size() < limit; });
        return !stopped;
    }

    // Puts item `item` in flight, to be made by `workers`.
    void hand_to(worker_pool& workers, std::int64_t item, taken_type taken) {
        auto entry = std::make_shared<pending>();
        entry->item = item;
        entry->taken.emplace(std::move(taken));
        {
            const std::lock_guard<std::mutex> lock(mutex);
            in_flight.push_back(entry);
        }
        workers.submit([this, entry](std::size_t worker) { make_and_keep(*entry, worker); });
    }
};

template <typename take_stage, typename make_stage, typename keep_stage,
          typename limit_stage = no_item_limit>
void run_in_order(std::int64_t item_num, std::size_t worker_num, take_stage take, make_stage make,
                  keep_stage keep, limit_stage limit_of = {}) {
    using taken_type = typename decltype(take(std::int64_t{}))::value_type;
    using made_type = decltype(make(std::declval<taken_type>(), std::size_t{}));
    const std::size_t in_flight_limit = max_in_flight(worker_num);
    ordered_items<taken_type, made_type, make_stage, keep_stage> items{make, keep,  {},     {},
                                                                       {},   false, nullptr};
    // Declared after what its tasks use, so that it is destroyed first: its
    // workers finish before the state they touch goes away.
    worker_pool workers(worker_num);
    std::exception_ptr take_failure;
    for (std::int64_t item = 0; item < item_num; ++item) {
        std::optional<taken_type> taken;
        try {
            taken = take(item);
        } catch (...) {
            take_failure = std::current_exception();
            break;
        }
        if (!taken) {
            break;
        }
        const std::size_t limit =
            std::max<std::size_t>(1, std::min(in_flight_limit, limit_of(*taken)));
        if (!items.wait_below(limit)) {
            break;
        }
        items.hand_to(workers, item, std::move(*taken));
        if (!items.wait_below(limit)) {
            break;
        }
    }
    if (!items.wait_below(1)) {
        const std::lock_guard<std::mutex> lock(items.mutex);
        std::rethrow_exception(items.stopped);
    }
    if (take_failure) {
        std::rethrow_exception(take_failure);
    }
}
