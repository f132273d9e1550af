/*
 * Keeps one process-wide list of start tags behind a mutex, so cases on several threads can add to
 * it; readers get a copy.
 */
#include "case_table.hpp"

#include <mutex>

namespace test_common {

namespace {

std::mutex order_lock;
std::vector<std::string> order;

}  // namespace

void note_start(std::string tag) {
  std::lock_guard guard(order_lock);
  order.push_back(std::move(tag));
}

std::vector<std::string> started_order() {
  std::lock_guard guard(order_lock);
  return order;
}

void clear_started() {
  std::lock_guard guard(order_lock);
  order.clear();
}

}  // namespace test_common
