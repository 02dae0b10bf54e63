/*
 * Hands the command line to wavsift_run and returns its status.
 */
#include "app/driver.h"

int main(int argc, char** argv)
{
    return wavsift_run(argc, argv);
}
