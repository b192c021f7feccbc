#include "huffman_code.hpp"

#include <algorithm>
#include <array>
#include <cassert>

namespace {

constexpr int max_symbols = 288;

// Depth of each of the `n` leaves (sorted by rising count) in a Huffman
// tree built by merging the two lightest of the leaves and the subtrees
// made so far, a leaf first on equal weight.
void leaf_depths(const std::uint32_t* weight, int n, int* depth) {
    std::array<std::uint64_t, max_symbols> tree_weight{};
    std::array<int, 2 * max_symbols> parent{};
    int next_leaf = 0;
    int next_tree = 0;
    const auto take = [&](int made) {
        if (next_leaf < n &&
            (next_tree == made ||
             weight[next_leaf] <= tree_weight[static_cast<std::size_t>(next_tree)])) {
            return next_leaf++;
        }
        return n + next_tree++;
    };
    const auto weight_of = [&](int node) -> std::uint64_t {
        return node < n ? weight[node] : tree_weight[static_cast<std::size_t>(node - n)];
    };
    for (int made = 0; made < n - 1; ++made) {
        const int a = take(made);
        const int b = take(made);
        tree_weight[static_cast<std::size_t>(made)] = weight_of(a) + weight_of(b);
        parent[static_cast<std::size_t>(a)] = n + made;
        parent[static_cast<std::size_t>(b)] = n + made;
    }
    // Subtrees are made in order, so each one's parent comes later: depths
    // follow from the root down.
    std::array<int, 2 * max_symbols> node_depth{};
    const int root = 2 * n - 2;
    node_depth[static_cast<std::size_t>(root)] = 0;
    for (int node = root - 1; node >= 0; --node) {
        node_depth[static_cast<std::size_t>(node)] =
            node_depth[static_cast<std::size_t>(parent[static_cast<std::size_t>(node)])] + 1;
    }
    for (int leaf = 0; leaf < n; ++leaf) {
        depth[leaf] = node_depth[static_cast<std::size_t>(leaf)];
    }
}

} // namespace

void huffman_lengths(const std::uint32_t* counts, int symbol_num, int max_length,
                     std::uint8_t* lengths) {
    assert(symbol_num <= max_symbols && max_length <= 15);
    std::array<int, max_symbols> order{};
    int n = 0;
    for (int s = 0; s < symbol_num; ++s) {
        lengths[s] = 0;
        if (counts[s] > 0) {
            order[static_cast<std::size_t>(n++)] = s;
        }
    }
    if (n == 0) {
        return;
    }
    if (n == 1) {
        lengths[order[0]] = 1;
        return;
    }
    std::stable_sort(order.begin(), order.begin() + n,
                     [&](int a, int b) { return counts[a] < counts[b]; });
    std::array<std::uint32_t, max_symbols> weight{};
    for (int i = 0; i < n; ++i) {
        weight[static_cast<std::size_t>(i)] = counts[order[static_cast<std::size_t>(i)]];
    }
    std::array<int, max_symbols> depth{};
    leaf_depths(weight.data(), n, depth.data());

    // How many leaves lie at each length, those too deep moved up to the
    // longest allowed; the code space they then overfill is freed, one unit
    // of the longest length at a time, by moving a leaf of the longest
    // length and one of the deepest shorter length, below it, one level
    // down: the two share the place the shorter one held.
    std::array<int, 16> at_length{};
    for (int i = 0; i < n; ++i) {
        ++at_length[static_cast<std::size_t>(
            std::min(depth[static_cast<std::size_t>(i)], max_length))];
    }
    std::uint32_t filled = 0;
    for (int l = 1; l <= max_length; ++l) {
        filled += static_cast<std::uint32_t>(at_length[static_cast<std::size_t>(l)])
                  << (max_length - l);
    }
    for (; filled > (1u << max_length); --filled) {
        int l = max_length - 1;
        while (at_length[static_cast<std::size_t>(l)] == 0) {
            --l;
        }
        --at_length[static_cast<std::size_t>(l)];
        at_length[static_cast<std::size_t>(l + 1)] += 2;
        --at_length[static_cast<std::size_t>(max_length)];
    }
    // The rarest symbols take the longest codes.
    int i = 0;
    for (int l = max_length; l >= 1; --l) {
        for (int k = 0; k < at_length[static_cast<std::size_t>(l)]; ++k) {
            lengths[order[static_cast<std::size_t>(i++)]] = static_cast<std::uint8_t>(l);
        }
    }
}

void canonical_codes(const std::uint8_t* lengths, int symbol_num, std::uint16_t* codes) {
    std::array<int, 16> at_length{};
    for (int s = 0; s < symbol_num; ++s) {
        ++at_length[lengths[s]];
    }
    at_length[0] = 0;
    std::array<std::uint32_t, 16> next{};
    std::uint32_t code = 0;
    for (int l = 1; l < 16; ++l) {
        code = (code + static_cast<std::uint32_t>(at_length[static_cast<std::size_t>(l - 1)])) << 1;
        next[static_cast<std::size_t>(l)] = code;
    }
    for (int s = 0; s < symbol_num; ++s) {
        const int l = lengths[s];
        std::uint32_t reversed = 0;
        if (l > 0) {
            const std::uint32_t c = next[static_cast<std::size_t>(l)]++;
            for (int b = 0; b < l; ++b) {
                reversed |= ((c >> b) & 1u) << (l - 1 - b);
            }
        }
        codes[s] = static_cast<std::uint16_t>(reversed);
    }
}
