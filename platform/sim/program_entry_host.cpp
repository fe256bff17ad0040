// The exported entry of a program (an image or a simulated peer) built as
// a shared object for the bus hub's run in one process (can_hub --run): the
// program's main, compiled under the name program_main_body, then every
// output stream of the program's own C library flushed (the process does
// not end with the program, so nothing else would write them out).
#include <cstdio>

int program_main_body(int argc, char** argv);

extern "C" __attribute__((visibility("default"))) int sim_program_main(int argc, char** argv) {
  const int status = program_main_body(argc, argv);
  std::fflush(nullptr);
  return status;
}
