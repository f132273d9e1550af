/*
 * Makes this process, through prctl, the adopter of its orphaned descendants.
 */
#include <sys/prctl.h>

#include "process/group.hpp"

namespace process {

bool become_subreaper() noexcept { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

}  // namespace process
