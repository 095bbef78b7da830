/*
 * Entry point. It passes the arguments to RunProcess, which ends the process itself.
 */
#include "app/Startup.h"

int main(int argc, char** argv) { app::RunProcess(argc, argv); }
