/*
 * Hands the command line to brindal::run and returns its exit status.
 */
#include "lib/shell/application.h"

int main(int argc, char** argv) { return brindal::run(argc, argv); }
