/*
 * Puts a line on standard error and flushes it immediately.
 */
#include "vesk/say.hpp"

#include <iostream>

namespace vesk {

void say(const std::string& line) { std::cerr << line << '\n' << std::flush; }

}  // namespace vesk
