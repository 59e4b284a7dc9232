// Prints the administrator helper the program would run from the folder this file lies in, and
// what the helper-location check says of it ("trusted" when nothing).
#include <iostream>

#include "disk/clean/admin_delete.hpp"

int main() {
  const std::string helper = disk::elevation().helper;
  auto trusted = disk::trusted_helper(helper);
  std::cout << helper << '\n' << (trusted ? "trusted" : trusted.error().text()) << '\n';
}
