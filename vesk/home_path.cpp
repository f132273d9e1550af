/*
 * Derives places in the home from one another, changing the part below the root and carrying the
 * root along.
 */
#include "vesk/home_path.hpp"

namespace vesk {

HomePath HomePath::operator/(const std::string& name) const { return {root, rel / name}; }

HomePath HomePath::parent() const { return {root, rel.parent_path()}; }

std::string HomePath::name() const { return rel.filename().string(); }

std::filesystem::path HomePath::full() const { return rel.empty() ? root : root / rel; }

}  // namespace vesk
