#pragma once

#include "worker_pool.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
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
// workers (the costly part; `worker` < worker_num names the one running it), and `keep(i, made)` on
// the calling thread in item order (writing). Results are kept as soon as every earlier one has
// been, and at most two items per worker are in flight, which bounds memory.
// `limit_of(taken)` may lower that for an item whose making needs more
// memory: no more than that many items, itself included, are in flight with
// it, and the next item is taken only once fewer are.
//
// A stage that throws for item i ends the run with that exception after every
// item before i has been kept, and keeps none after it; items already being
// made are finished and dropped.
template <typename take_stage, typename make_stage, typename keep_stage,
          typename limit_stage = no_item_limit>
void run_in_order(std::int64_t item_num, std::size_t worker_num, take_stage take, make_stage make,
                  keep_stage keep, limit_stage limit_of = {}) {
    using taken_type = typename decltype(take(std::int64_t{}))::value_type;
    using made_type = decltype(make(std::declval<taken_type>(), std::size_t{}));
    struct pending {
        std::int64_t item;
        std::future<made_type> made;
    };
    const std::size_t in_flight_limit = max_in_flight(worker_num);
    std::deque<pending> in_flight;
    const auto keep_oldest = [&] {
        pending oldest = std::move(in_flight.front());
        in_flight.pop_front();
        keep(oldest.item, oldest.made.get()); // get() rethrows a failure of make
    };
    const auto keep_ready = [&] {
        while (!in_flight.empty() && in_flight.front().made.wait_for(std::chrono::seconds(0)) ==
                                         std::future_status::ready) {
            keep_oldest();
        }
    };

    // Declared after the queue of futures so that it is destroyed first: its
    // workers finish before the futures they fulfil go away.
    worker_pool workers(worker_num);
    for (std::int64_t item = 0; item < item_num; ++item) {
        std::optional<taken_type> taken;
        try {
            taken = take(item);
        } catch (...) {
            while (!in_flight.empty()) {
                keep_oldest();
            }
            throw;
        }
        if (!taken) {
            break;
        }
        const std::size_t limit =
            std::max<std::size_t>(1, std::min(in_flight_limit, limit_of(*taken)));
        while (in_flight.size() >= limit) {
            keep_oldest();
        }
        auto task = std::make_shared<std::packaged_task<made_type(std::size_t)>>(
            [&make, input = std::move(*taken)](std::size_t worker) mutable {
                return make(std::move(input), worker);
            });
        in_flight.push_back({item, task->get_future()});
        workers.submit([task](std::size_t worker) { (*task)(worker); });
        keep_ready();
        while (in_flight.size() >= limit) {
            keep_oldest();
        }
    }
    while (!in_flight.empty()) {
        keep_oldest();
    }
}
