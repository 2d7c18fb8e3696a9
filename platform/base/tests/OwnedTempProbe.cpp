// A run's owned temporary folder, held or swept from another process (in a
// process-id namespace of its own, say), for the tests of the owner rules.
//
//   owned-temp-probe hold DIR PREFIX   makes a folder, prints its path and
//                                      waits for a line on standard input:
//                                      "leave" ends at once and leaves the
//                                      folder as a killed run would; the
//                                      end of the input removes it first
//   owned-temp-probe sweep DIR PREFIX  prints how many abandoned folders
//                                      it removed
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/base/OwnedTempDir.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: owned-temp-probe hold|sweep DIR PREFIX\n");
    return 2;
  }
  if (std::strcmp(argv[1], "sweep") == 0) {
    std::printf("%d\n", vexa::base::RemoveAbandonedTempDirs(argv[2], argv[3]));
    return 0;
  }
  if (std::strcmp(argv[1], "hold") != 0) return 2;
  const std::string made = vexa::base::MakeOwnedTempDir(argv[2], argv[3]);
  if (made.empty()) {
    std::perror("owned-temp-probe");
    return 1;
  }
  std::printf("%s\n", made.c_str());
  std::fflush(stdout);
  std::string line;
  if (std::getline(std::cin, line) && line == "leave") ::_exit(0);
  return vexa::base::RemoveTreeNoFollow(made) ? 0 : 1;
}
