#include <string>
#include <vector>

#include "vesk/commands.hpp"

int main(int argc, char** argv) {
  return vesk::run_vesk(std::vector<std::string>(argv + 1, argv + argc));
}
