// The language run-time's entry on the host: the image's data was set up by
// the host process when it started (each boot is a fresh process), so the
// entry only calls the firmware's main.
int firmware_main();

extern "C" void __main(void) { firmware_main(); }
