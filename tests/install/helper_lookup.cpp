// Prints the administrator helper the program would run from the folder this file lies in, and
// what the helper-location check says of it ("trusted" when nothing).
#include <iostream>

#include "disk/admin_delete.hpp"

int main() {
  const std::string helper = disk::elevation().helper;
  std::cout << helper << '\n' << disk::helper_distrust(helper).value_or("trusted") << '\n';
}
