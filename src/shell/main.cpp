/*
 * Passes the command line to shell::run, which does not return.
 */
#include "shell/run.hpp"

int main(int argc, char** argv) { shell::run(argc, argv); }
