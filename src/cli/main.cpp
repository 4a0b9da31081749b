/*
 * Hands the arguments to pagetxt_main and returns its result.
 */
#include "cli/program.h"

int main(int argc, char** argv)
{
    return pagetxt_main(argc, argv);
}
