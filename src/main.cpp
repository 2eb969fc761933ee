/*
 * Hands the command line to app::run_program and returns its result as exit status.
 */
#include "app/image_splitter.h"

int main(int argc, char** argv) { return app::run_program(argc, argv); }
