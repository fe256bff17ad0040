// Host entry of an image executable built on the image's shared object (the
// one the bus hub loads for a run in one process): the same code at the
// same addresses either way, so that every address the firmware writes
// into its logs and records is the same in both.
extern "C" int sim_program_main(int argc, char** argv);

int main(int argc, char** argv) { return sim_program_main(argc, argv); }
