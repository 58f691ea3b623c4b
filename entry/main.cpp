/*
 * Runs the program, then ends the process with its code through _exit, without static destructors.
 */
#include "entry/startup.h"

int main(int argc, char** argv)
{
    end_process(program_entry(argc, argv));
}
