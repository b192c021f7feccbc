/*
 * Checks the ordered pipeline, the worker pool and the handover board by running them on small
 * numbered items with real threads. Each pipeline test passes callbacks that take, make and keep
 * an item, and these count the items in flight, sleep or throw while the test records what was
 * kept. A separate test forks a child with little address space to see how the pool works when
 * threads cannot start. The board tests follow the order of calls it expects: begin an item, hand
 * over its value, end it.
 */
#include "handover_board.hpp"
#include "ordered_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class failing_stage { none, take, make, keep, take_ends };

// What one run leaves to be checked: the items kept, in the order of the calls, the text of the
// failure (empty if none), and the largest number of items taken but not yet kept.
struct pipeline_run {
    std::vector<std::int64_t> kept;
    std::string failure;
    int most_in_flight = 0;
};

// Items 0..19; the item `failing_item` fails in `stage`. Making takes longer
// for early items, so later ones finish first and order has to be restored.
pipeline_run run_items(std::size_t worker_num, failing_stage stage, std::int64_t failing_item) {
    pipeline_run run;
    std::atomic<int> in_flight{0};
    std::atomic<int> most{0};
    // A worker's buffers are its own: no two items are made by one worker at once.
    std::vector<std::atomic<bool>> busy(std::max<std::size_t>(worker_num, 1));
    try {
        run_in_order(
            20, worker_num,
            [&](std::int64_t item) {
                // Throwing and ending both come before the count goes up, so an item that was
                // never handed on is not counted as in flight.
                if (stage == failing_stage::take && item == failing_item) {
                    throw std::runtime_error("take " + std::to_string(item));
                }
                if (stage == failing_stage::take_ends && item == failing_item) {
                    return std::optional<std::int64_t>();
                }
                // Loading and storing `most` are two steps, so this count holds only while calls
                // to take do not overlap.
                most = std::max(most.load(), ++in_flight);
                return std::optional<std::int64_t>(item);
            },
            [&](std::int64_t item, std::size_t worker) {
                EXPECT_LT(worker, busy.size());
                // exchange gives the flag's old value, so true means this worker is already making
                // another item. The remainder keeps the index in range even when the check above
                // has failed, as EXPECT does not stop the run.
                EXPECT_FALSE(busy[worker % busy.size()].exchange(true)) << "worker " << worker;
                // Items 0, 3, 6 and so on sleep 6 ms and the others 1 ms, so with several workers
                // 1 and 2 can be made before 0.
                std::this_thread::sleep_for(std::chrono::milliseconds(item % 3 == 0 ? 6 : 1));
                // Cleared before the throw below, so a failing item does not leave its worker
                // marked busy.
                busy[worker % busy.size()] = false;
                if (stage == failing_stage::make && item == failing_item) {
                    throw std::runtime_error("make " + std::to_string(item));
                }
                return item * 10;
            },
            [&](std::int64_t item, std::int64_t made) {
                --in_flight;
                EXPECT_EQ(made, item * 10);
                if (stage == failing_stage::keep && item == failing_item) {
                    throw std::runtime_error("keep " + std::to_string(item));
                }
                // Reached only when keeping did not throw: if item 7 fails here, `kept` ends with
                // 6.
                run.kept.push_back(item);
            });
    } catch (const std::runtime_error& e) {
        run.failure = e.what();
    }
    run.most_in_flight = most;
    return run;
}

std::vector<std::int64_t> first_items(std::int64_t n) {
    std::vector<std::int64_t> items;
    for (std::int64_t i = 0; i < n; ++i) {
        items.push_back(i);
    }
    return items;
}

TEST(ordered_pipeline, keeps_every_item_in_order_whatever_the_worker_count) {
    for (const std::size_t workers : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(workers);
        const pipeline_run run = run_items(workers, failing_stage::none, -1);
        EXPECT_EQ(run.kept, first_items(20));
        EXPECT_EQ(run.failure, "");
        // At most two items a worker may be taken and not yet kept, 6 for three workers. A single
        // worker has one at a time.
        EXPECT_LE(run.most_in_flight, workers > 1 ? static_cast<int>(2 * workers) : 1);
    }
}

TEST(ordered_pipeline, items_end_where_taking_finds_no_more) {
    for (const std::size_t workers : {1u, 3u}) {
        // With 0 the first take already ends the run and nothing is kept; with 19 only the last
        // item is missing.
        for (const std::int64_t end : {0, 7, 19}) {
            const pipeline_run run = run_items(workers, failing_stage::take_ends, end);
            EXPECT_EQ(run.kept, first_items(end));
            EXPECT_EQ(run.failure, "");
        }
    }
}

TEST(ordered_pipeline, a_failure_keeps_everything_before_it_and_nothing_after) {
    for (const std::size_t workers : {1u, 2u, 4u}) {
        for (const auto stage : {failing_stage::take, failing_stage::make, failing_stage::keep}) {
            for (const std::int64_t failing_item : {0, 7, 19}) {
                SCOPED_TRACE(::testing::Message()
                             << workers << " workers, stage " << static_cast<int>(stage)
                             << ", item " << failing_item);
                const pipeline_run run = run_items(workers, stage, failing_item);
                // The same result is expected for each stage and worker count: failing item 7
                // leaves 0 to 6, and failing item 0 leaves nothing, even if later items were
                // already made.
                EXPECT_EQ(run.kept, first_items(failing_item));
                EXPECT_NE(run.failure.find(std::to_string(failing_item)), std::string::npos);
            }
        }
    }
}

TEST(ordered_pipeline, an_item_with_a_limit_of_its_own_shares_the_workers_with_no_more_items) {
    // Items 10 and on need one worker's memory each: none is taken while
    // another is in flight, though four workers are there.
    std::atomic<int> in_flight{0};
    int most_beside_limited = 0;
    std::vector<std::int64_t> kept;
    run_in_order(
        20, 4,
        [&](std::int64_t item) {
            const int now = ++in_flight;
            // The check starts at 11 because the items before 10 have no limit and may still be in
            // flight when 10 is taken.
            if (item >= 11) {
                most_beside_limited = std::max(most_beside_limited, now);
            }
            return std::optional<std::int64_t>(item);
        },
        [&](std::int64_t item, std::size_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return item;
        },
        [&](std::int64_t item, std::int64_t) {
            --in_flight;
            kept.push_back(item);
        },
        [](std::int64_t item) { return item >= 10 ? std::size_t{1} : SIZE_MAX; });
    EXPECT_EQ(kept, first_items(20));
    EXPECT_EQ(most_beside_limited, 1);
}

TEST(ordered_pipeline, an_item_made_is_kept_while_the_next_is_still_being_taken) {
    // Taking item i waits, as a reader of a stream or a list that is still
    // being written does, until item i - 1 is kept; it gives up after 20 s,
    // once, so that a fault shows as a failure, not a hang.
    for (const std::size_t workers : {1u, 2u, 4u}) {
        SCOPED_TRACE(workers);
        std::mutex mutex;
        std::condition_variable kept_one;
        std::int64_t kept_num = 0;
        std::vector<std::int64_t> not_kept_in_time;
        run_in_order(
            6, workers,
            [&](std::int64_t item) {
                std::unique_lock<std::mutex> lock(mutex);
                // Item 0 passes at once, as `kept_num` is 0; item 1 waits for it to become 1.
                // Waiting releases the mutex, which lets keep count. After one timeout the list is
                // no longer empty and later takes skip the wait.
                if (not_kept_in_time.empty() &&
                    !kept_one.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return kept_num == item; })) {
                    not_kept_in_time.push_back(item - 1);
                }
                return std::optional<std::int64_t>(item);
            },
            [](std::int64_t item, std::size_t) { return item; },
            [&](std::int64_t, std::int64_t) {
                const std::lock_guard<std::mutex> lock(mutex);
                ++kept_num;
                kept_one.notify_all();
            });
        EXPECT_EQ(kept_num, 6);
        EXPECT_EQ(not_kept_in_time, std::vector<std::int64_t>{});
    }
}

} // namespace

namespace {

TEST(worker_pool, a_pool_that_cannot_start_every_thread_runs_every_task_with_those_it_has) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than this test leaves";
#endif
    // The limit is set in a child process, so the test program itself keeps its address space.
    const pid_t child = ::fork();
    if (child == 0) {
        // Room for a few thread stacks, not for 64.
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        // The size in use now plus 40 MiB; the first number in statm is the process's total size
        // in pages.
        const rlim_t room = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (40u << 20);
        const struct rlimit limit = {room, room};
        ::setrlimit(RLIMIT_AS, &limit);
        // Declared outside the pool's block, so the counter outlives the workers that add to it.
        std::atomic<int> done{0};
        {
            worker_pool pool(64);
            for (int i = 0; i < 100; ++i) {
                pool.submit([&done](std::size_t) { ++done; });
            }
            // Waits for the tasks before the pool is destroyed, so the test does not depend on
            // what destruction does with queued ones. The count is read again afterwards: a task
            // run twice would make it exceed 100 and the child exit with 3.
            while (done < 100) {
                std::this_thread::yield();
            }
        }
        ::_exit(done == 100 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

} // namespace

TEST(handover_board, a_value_is_waited_for_while_made_and_none_is_given_otherwise) {
    handover_board<int> board;
    board.keep = 2;
    EXPECT_EQ(board.wait_for(0), nullptr); // never begun
    // Both items are begun before the thread starts; otherwise a wait could come first and get the
    // null of an item never begun.
    board.begin(0);
    board.begin(1);
    std::atomic<bool> handed{false};
    std::thread maker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before the value is handed over, so whoever receives the value also sees true.
        handed = true;
        board.hand_over(0, std::make_shared<const int>(10));
        board.end(0);
        board.end(1); // ended without a value: its waiters go on
    });
    const std::shared_ptr<const int> zero = board.wait_for(0);
    const bool waited = handed; // for the value, not for nothing
    const std::shared_ptr<const int> one = board.wait_for(1);
    maker.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(zero ? *zero : -1, 10);
    EXPECT_EQ(one, nullptr);
}

TEST(handover_board, values_are_kept_while_an_item_keep_after_them_may_ask) {
    handover_board<int> board;
    board.keep = 2;
    for (int item = 0; item < 6; ++item) {
        board.begin(item);
        board.hand_over(item, std::make_shared<const int>(item));
        // Item 5 asks for 3 while it is still open; once 5 has ended, 3 is no longer needed and
        // the wait below gets null.
        if (item >= 2) { // the items it may ask for are there
            EXPECT_NE(board.wait_for(item - 2), nullptr) << item;
        }
        board.end(item);
    }
    // The next item, 6, may ask for 4 and 5, not for 3.
    EXPECT_EQ(board.wait_for(3), nullptr);
    ASSERT_NE(board.wait_for(4), nullptr);
    EXPECT_EQ(*board.wait_for(5), 5);
}
