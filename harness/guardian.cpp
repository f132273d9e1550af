/*
 * Supplies a default link when no guardian is wanted, and recognises a guardian call by its sole
 * argument.
 */
#include "harness/guardian.hpp"

namespace harness {

GuardianStart no_guardian(const process::Environment&, GuardianLink::Notice) {
  return {std::make_unique<GuardianLink>(), {}};
}

bool is_guardian_call(int argc, char** argv) {
  return argc == 2 && argv[1] != nullptr && std::string_view(argv[1]) == guardian_argument;
}

}  // namespace harness
