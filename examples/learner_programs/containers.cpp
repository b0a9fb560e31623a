/*
 * Holds Freds through owners, a raw pointer, optionals, shared_ptrs and by value.
 */
#include "Fred.h"
#include "FredPtr.h"
#include <array>
#include <memory>
#include <optional>
#include <vector>
int main() {
    std::vector<FredPtr> many;
    many.emplace_back(new Fred);
    many.emplace_back(new Fred);
    // Taken after the last emplace_back: a growing vector may copy its owners and destroy the old
    // Freds.
    std::array<Fred*, 2> arr{many[0].operator->(), nullptr};
    std::optional<Fred> opt;
    opt.emplace();
    std::optional<Fred> empty_opt;
    std::shared_ptr<Fred> shared = std::make_shared<Fred>();
    std::shared_ptr<Fred> again = shared;
    std::vector<Fred> values(2);
    int done = 1;
    (void)done;
    return 0;
}
